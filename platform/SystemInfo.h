#pragma once
// Facts about the machine and the running process.
#include <QString>
#include <QtGlobal>

namespace SystemInfo {

// The machine's host name; empty when the system gives none.
QString ComputerName();

// Login name of the user the process runs as (effective user); empty when unknown.
QString UserName();

// Resident set size of the own process in bytes; -1 when it cannot be read.
qint64 ProcessWorkingSetBytes();

} // namespace SystemInfo
