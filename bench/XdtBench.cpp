// Reading an xDT file of 100 000 lines into records and fields, next to a
// plain split of the same file's bytes into lines as the baseline: the
// difference is what building the rows costs. The load case measures that
// split itself as its floor (see BenchFloor.h), in elapsed time (of_floor)
// and in the thread's CPU time (cpu_of_floor).
#include "bench/BenchFloor.h"
#include "messaging/BDTUtils.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int LineCount = 100000;

QByteArray XdtLine(const QByteArray& Kennung, const QByteArray& Wert)
{
    return QByteArray::number(Kennung.size() + Wert.size() + 5).rightJustified(3, '0') + Kennung + Wert +
           "\r\n";
}

// Patient records of ten lines each, as practice software exports them.
const QString& BenchFile()
{
    static QTemporaryDir dir;
    static const QString name = [] {
        QByteArray bytes;
        for (int i = 0; i < LineCount / 10; ++i) {
            bytes += XdtLine("8000", "6100");
            bytes += XdtLine("3000", QByteArray::number(i));
            bytes += XdtLine("3101", "Mustermann");
            bytes += XdtLine("3102", "Erika");
            bytes += XdtLine("3103", "12031970");
            bytes += XdtLine("3105", "A123456789");
            bytes += XdtLine("3106", "12345 Musterstadt");
            bytes += XdtLine("3107", "Hauptstr. 12a");
            bytes += XdtLine("3110", "2");
            bytes += XdtLine("3626", "0171 1234567");
        }
        const QString path = dir.path() + QStringLiteral("/bench.bdt");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
        return path;
    }();
    return name;
}

// The file's bytes split into lines, each a byte array of its own, in memory
// kept from the last call: the file's buffer and each line's array keep
// their room (see BenchFloor::ReadInto).
class TPlainLineSplit
{
public:
    bool operator()(const QString& File)
    {
        if (!BenchFloor::ReadInto(File, FBytes))
            return false;
        size_t count = 0;
        const QByteArrayView all(FBytes);
        for (qsizetype at = 0; at <= all.size(); ++count) {
            qsizetype end = all.indexOf('\n', at);
            if (end < 0)
                end = all.size();
            if (count == FLines.size())
                FLines.emplace_back();
            QByteArray& line = FLines[count];
            line.resize(end - at);
            std::memcpy(line.data(), all.data() + at, size_t(end - at));
            at = end + 1;
        }
        benchmark::DoNotOptimize(FLines.data());
        return count > 0;
    }

private:
    QByteArray FBytes;
    std::vector<QByteArray> FLines;
};

void BM_XdtLoadBDTFile(benchmark::State& state)
{
    const QString& file = BenchFile();
    TPlainLineSplit split;
    const double floor = BenchFloor::BestSeconds([&] { split(file); });
    const double floorCpu = BenchFloor::BestCpuSeconds([&] { split(file); });
    const auto load = [&] {
        // Freed within the time, as the split's lines are.
        TBDTDatei datei;
        if (!datei.LoadBDTFile(file, false, ccAutoDetect) || datei.BDTSaetze()->Count() != LineCount / 10)
            state.SkipWithError("load failed");
    };
    double best = floor * 1e6;
    double bestCpu = floorCpu * 1e6;
    for (auto _ : state) {
        best = std::min(best, BenchFloor::Seconds(load));
        bestCpu = std::min(bestCpu, BenchFloor::CpuSeconds(load));
    }
    state.SetItemsProcessed(state.iterations() * LineCount);
    BenchFloor::SetCounters(state, floor, best);
    // The same in this thread's CPU time, which a busy machine does not stretch.
    state.counters["cpu_of_floor"] = floorCpu / bestCpu;
}
BENCHMARK(BM_XdtLoadBDTFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XdtPlainLineSplitBaseline(benchmark::State& state)
{
    const QString& file = BenchFile();
    TPlainLineSplit split;
    for (auto _ : state)
        if (!split(file))
            state.SkipWithError("open failed");
    state.SetItemsProcessed(state.iterations() * LineCount);
}
BENCHMARK(BM_XdtPlainLineSplitBaseline)->Unit(benchmark::kMillisecond);

} // namespace
