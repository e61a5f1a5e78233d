/*
 * Passes on the working-set size the platform layer reads, unchanged.
 */
#include "core/ProcessUtils.h"

#include "platform/SystemInfo.h"

namespace ProcessUtils {

qint64 GetProcessMemorySize()
{
    return SystemInfo::ProcessWorkingSetBytes();
}

} // namespace ProcessUtils
