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

bool PlainLineSplit(const QString& File)
{
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = f.readAll().split('\n');
    benchmark::DoNotOptimize(lines.size());
    return true;
}

void BM_XdtLoadBDTFile(benchmark::State& state)
{
    const QString& file = BenchFile();
    const double floor = BenchFloor::BestSeconds([&] { PlainLineSplit(file); });
    const double floorCpu = BenchFloor::BestCpuSeconds([&] { PlainLineSplit(file); });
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
    for (auto _ : state)
        if (!PlainLineSplit(file))
            state.SkipWithError("open failed");
    state.SetItemsProcessed(state.iterations() * LineCount);
}
BENCHMARK(BM_XdtPlainLineSplitBaseline)->Unit(benchmark::kMillisecond);

} // namespace
