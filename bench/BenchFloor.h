#pragma once
// Timing a case against its floor inside one benchmark: the best of a few
// runs of each, so that a busy machine slows both alike. The counter
// "of_floor" is the floor's time over the case's; 1.0 would be the case as
// fast as its floor.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>

namespace BenchFloor {

template <class Work> double Seconds(Work Do)
{
    const auto start = std::chrono::steady_clock::now();
    Do();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Work> double BestSeconds(Work Do, int Runs = 5)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < Runs; ++i)
        best = std::min(best, Seconds(Do));
    return best;
}

// The CPU seconds this thread spends on the work, its kernel time included:
// on a machine shared with other work, time the thread waited for a core is
// not counted, so a single-threaded case and its floor compare alike however
// busy the machine is.
template <class Work> double CpuSeconds(Work Do)
{
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    const double start = now();
    Do();
    return now() - start;
}

template <class Work> double BestCpuSeconds(Work Do, int Runs = 5)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < Runs; ++i)
        best = std::min(best, CpuSeconds(Do));
    return best;
}

// A floor reads into memory it already has: fresh pages cost more than the
// copy on a machine with slow page faults, and a floor must stay a lower
// bound. Buffer keeps its room from one call to the next; false when the
// file cannot be read whole.
inline bool ReadInto(const QString& Path, QByteArray& Buffer)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (Buffer.size() != size)
        Buffer.resize(size);
    return file.read(Buffer.data(), size) == size;
}

inline void SetCounters(benchmark::State& State, double Floor, double Best)
{
    State.counters["floor_ms"] = Floor * 1000;
    State.counters["of_floor"] = Floor / Best;
}

} // namespace BenchFloor
