#pragma once
// Monotonic counters: a 32-bit millisecond tick count that wraps after about
// 49.7 days, and a high-resolution performance counter with its frequency.
// Both can be pinned to a value so that time-dependent code can be tested
// without waiting.
#include <QtGlobal>
#include <optional>

namespace SystemTicks {

// Milliseconds since an arbitrary start, modulo 2^32.
quint32 TickCount();

// Counts of the performance counter since an arbitrary start.
qint64 PerformanceCounter();

// Counts per second of PerformanceCounter.
qint64 PerformanceFrequency();

// While set, TickCount() / PerformanceCounter() return the given value.
void OverrideTickCount(std::optional<quint32> value);
void OverridePerformanceCounter(std::optional<qint64> value);

} // namespace SystemTicks
