/*
 * Passes questions about the machine and the user on to SystemInfo and remembers the machine's
 * name.
 */
#include "core/ComputerUtils.h"

#include "platform/SystemInfo.h"

namespace ComputerUtils {

namespace {
QString cachedComputerName;
// A separate flag, so that an empty answer also counts as known.
bool computerNameCached = false;
} // namespace

QString GetComputerName()
{
    return SystemInfo::ComputerName();
}

QString GetComputerNameCached(bool UseCache)
{
    if (UseCache && computerNameCached)
        return cachedComputerName;
    cachedComputerName = GetComputerName();
    computerNameCached = true;
    return cachedComputerName;
}

QString GetWindowsUserName()
{
    return SystemInfo::UserName();
}

} // namespace ComputerUtils
