/*
 * Derives both counters from the same monotonic clock, which wall-clock changes do not move; an
 * override, while set, replaces the reading.
 */
#include "platform/SystemTicks.h"

#include <ctime>

namespace SystemTicks {

namespace {
std::optional<quint32> tickOverride;
std::optional<qint64> counterOverride;

qint64 MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}
} // namespace

quint32 TickCount()
{
    if (tickOverride)
        return *tickOverride;
    // The narrowing keeps the low 32 bits, which makes the wrap: 4294967301 ms comes out as 5.
    return quint32(quint64(MonotonicNanoseconds() / 1000000));
}

qint64 PerformanceCounter()
{
    if (counterOverride)
        return *counterOverride;
    return MonotonicNanoseconds();
}

qint64 PerformanceFrequency()
{
    return 1000000000;
}

void OverrideTickCount(std::optional<quint32> value)
{
    tickOverride = value;
}

void OverridePerformanceCounter(std::optional<qint64> value)
{
    counterOverride = value;
}

} // namespace SystemTicks
