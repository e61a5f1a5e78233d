#pragma once
#include <QString>

namespace ComputerUtils {

// The machine's name; empty when the system gives none.
QString GetComputerName();

// With UseCache true and a name already known, that name; otherwise asks
// again and keeps the answer.
QString GetComputerNameCached(bool UseCache);

// Login name of the user the process runs as; empty when unknown.
QString GetWindowsUserName();

} // namespace ComputerUtils
