#pragma once
// A position outside a list is the caller's fault: it is named in a protocol
// entry, and the caller gets no item instead of a crash.
#include <QByteArray>

namespace ListIndexErrors {

// The text every such entry carries, after the class and method.
inline constexpr char Text[] = "List index out of bounds";

// A ptError entry "Where... List index out of bounds (Index), Count = Count".
void Report(const QByteArray& Where, int Index, int Count);
// How many were reported in this process, so that a run can tell whether
// any caller asked outside a list.
quint64 Reported();

} // namespace ListIndexErrors
