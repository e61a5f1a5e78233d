#pragma once
#include <QtGlobal>

namespace ProcessUtils {

// Working-set size of the own process in bytes; -1 when it cannot be read.
qint64 GetProcessMemorySize();

} // namespace ProcessUtils
