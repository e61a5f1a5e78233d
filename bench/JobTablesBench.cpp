// The service's real job tables (send and receive jobs with their nested lab
// order form, patients) loaded from and saved to their files, each against its
// floor measured in the same benchmark (see BenchFloor.h): a plain whole-file
// read of the same file for a load, a durable whole-file write of the same
// bytes (temporary file, fsync, rename) for a save. A load is also timed as
// the first one of a fresh process (this program started again), as at the
// service's start: with the file in the page cache (first_load_ms) and with
// it evicted, read from the disk, as after a reboot (first_cold_ms, against
// a plain read of the evicted file: cold_floor_ms, cold_of_floor). The timed
// loads before them run in a heap that earlier runs have warmed.
// The figures are the C library's default settings; the installed service
// runs with GLIBC_TUNABLES=glibc.malloc.hugetlb=1 (see its unit), which this
// benchmark takes from its environment when it is started so.
#include "bench/BenchApplication.h"
#include "bench/BenchFloor.h"
#include "bench/BenchRows.h"
#include "core/ProtocolUtils.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

using namespace BenchRows;
using BenchFloor::BestCpuSeconds;
using BenchFloor::BestSeconds;
using BenchFloor::CpuSeconds;
using BenchFloor::Seconds;

void EnsureProtocolManager()
{
    static TProtocolManager manager;
    if (!ProtocolManager)
        ProtocolManager = &manager;
}

struct TJobFile
{
    QTemporaryDir Dir;
    QString Path;
    QByteArray Bytes;
};

template <class Table, class Fill> void WriteTableFile(TJobFile& File, int Rows, Fill FillRow)
{
    EnsureProtocolManager();
    File.Path = File.Dir.filePath("Jobs.bin");
    auto table = MakeTable<Table>(Rows, FillRow);
    if (!table->SaveToFile(File.Path) || !FileSystem::ReadWholeFile(File.Path, File.Bytes))
        std::abort();
}

void Report(benchmark::State& State, const TJobFile& File, double Floor, double Best)
{
    State.SetBytesProcessed(State.iterations() * File.Bytes.size());
    State.counters["rows"] = double(State.range(0));
    BenchFloor::SetCounters(State, Floor, Best);
}

// The bytes the allocator has handed out and not got back.
double HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

// Drops the file's pages from the page cache, so that the next read comes
// from the disk. The file was written durably, so no page of it is dirty.
void Evict(const QString& Path)
{
    const int handle = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC);
    if (handle < 0 || ::posix_fadvise(handle, 0, 0, POSIX_FADV_DONTNEED) != 0)
        std::abort();
    ::close(handle);
}

// The first load of a table in a process of its own: this program started
// again with these set loads the file once and says "FIRST <seconds>".
const char* const FirstLoadTableVariable = "QUORVEX_BENCH_FIRST_LOAD_TABLE";
const char* const FirstLoadFileVariable = "QUORVEX_BENCH_FIRST_LOAD_FILE";

template <class Table> double LoadOnce(const QString& Path)
{
    EnsureProtocolManager();
    Table table;
    bool loaded = false;
    const double took = Seconds([&] { loaded = table.LoadFromFile(Path); });
    return loaded ? took : -1;
}

void BM_FirstLoadProcess(benchmark::State& State)
{
    const QByteArray table = qgetenv(FirstLoadTableVariable);
    const QString path = qEnvironmentVariable(FirstLoadFileVariable);
    for (auto _ : State) {
        double took = -1;
        if (table == "SendJobs")
            took = LoadOnce<TSendJobs>(path);
        else if (table == "ReceiveJobs")
            took = LoadOnce<TReceiveJobs>(path);
        else if (table == "Patienten")
            took = LoadOnce<TPatienten>(path);
        if (took < 0) {
            State.SkipWithError("load failed");
            break;
        }
        std::printf("FIRST %.6f\n", took);
        std::fflush(stdout);
    }
}
// Only a process started for a first load has it.
const bool FirstLoadProcessRegistered =
    std::getenv(FirstLoadTableVariable) &&
    benchmark::RegisterBenchmark("BM_FirstLoadProcess", BM_FirstLoadProcess)->Iterations(1);

// The best of three first loads, each in a fresh process, with the file
// evicted before each when Cold; -1, told on standard error, when one failed.
double BestFirstLoadSeconds(const char* TableName, const QString& Path, bool Cold)
{
    BenchApplication::Ensure();
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < 3; ++i) {
        if (Cold)
            Evict(Path);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(FirstLoadTableVariable), QString::fromLatin1(TableName));
        environment.insert(QString::fromLatin1(FirstLoadFileVariable), Path);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--benchmark_filter=^BM_FirstLoadProcess")});
        const bool finished = child.waitForFinished(600000);
        const QByteArray said = child.readAll();
        const qsizetype at = said.indexOf("FIRST ");
        if (!finished || child.exitCode() != 0 || at < 0) {
            child.kill();
            child.waitForFinished();
            std::fprintf(stderr, "first load of %s: %s\n", TableName, said.constData());
            return -1;
        }
        best = std::min(best, said.mid(at + 6, said.indexOf('\n', at) - at - 6).toDouble());
    }
    return best;
}

// Loads into a new table, as at the service's start; freeing it is not timed.
template <class Table, class Fill>
void LoadFromFile(benchmark::State& State, const char* TableName, Fill FillRow)
{
    TJobFile file;
    WriteTableFile<Table>(file, int(State.range(0)), FillRow);
    QByteArray read;
    const auto readRaw = [&] {
        if (!BenchFloor::ReadInto(file.Path, read))
            std::abort();
        benchmark::DoNotOptimize(read.constData());
    };
    const double floor = BestSeconds(readRaw);
    const double floorCpu = BestCpuSeconds(readRaw);
    double best = std::numeric_limits<double>::max();
    double bestCpu = std::numeric_limits<double>::max();
    double heap = 0;
    for (auto _ : State) {
        auto table = std::make_unique<Table>();
        double cpu = 0;
        const double heapBefore = HeapInUse();
        const double took = Seconds([&] {
            cpu = CpuSeconds([&] {
                if (!table->LoadFromFile(file.Path))
                    State.SkipWithError("load failed");
            });
        });
        best = std::min(best, took);
        bestCpu = std::min(bestCpu, cpu);
        State.PauseTiming();
        heap = HeapInUse() - heapBefore;
        if (table->Count() != State.range(0))
            State.SkipWithError("rows lost");
        table.reset();
        State.ResumeTiming();
    }
    Report(State, file, floor, best);
    // The same in this thread's CPU time, which a busy machine does not stretch.
    State.counters["cpu_of_floor"] = floorCpu / bestCpu;
    // What the loaded table holds, against its file: fresh memory is what a
    // load at the service's start pays for page by page.
    State.counters["heap_per_row"] = heap / double(State.range(0));
    State.counters["file_per_row"] = double(file.Bytes.size()) / double(State.range(0));
    // The first load of a fresh process, from the page cache and from the
    // disk, against a plain read from the disk.
    double coldFloor = std::numeric_limits<double>::max();
    for (int i = 0; i < 3; ++i) {
        Evict(file.Path);
        coldFloor = std::min(coldFloor, Seconds(readRaw));
    }
    const double first = BestFirstLoadSeconds(TableName, file.Path, false);
    const double firstCold = BestFirstLoadSeconds(TableName, file.Path, true);
    if (first < 0 || firstCold < 0)
        State.SkipWithError("a first load in a fresh process failed");
    State.counters["first_load_ms"] = first * 1000;
    State.counters["first_cold_ms"] = firstCold * 1000;
    State.counters["cold_floor_ms"] = coldFloor * 1000;
    State.counters["cold_of_floor"] = coldFloor / firstCold;
}

template <class Table, class Fill> void SaveToFile(benchmark::State& State, Fill FillRow)
{
    TJobFile file;
    WriteTableFile<Table>(file, int(State.range(0)), FillRow);
    auto table = MakeTable<Table>(int(State.range(0)), FillRow);
    const QString raw = file.Dir.filePath("Raw.bin");
    const auto writeRaw = [&] {
        if (!FileSystem::WriteWholeFile(raw, file.Bytes))
            std::abort();
    };
    const double floor = BestSeconds(writeRaw);
    const double floorCpu = BestCpuSeconds(writeRaw);
    double best = std::numeric_limits<double>::max();
    double bestCpu = std::numeric_limits<double>::max();
    for (auto _ : State) {
        double cpu = 0;
        const double took = Seconds([&] {
            cpu = CpuSeconds([&] {
                if (!table->SaveToFile(file.Path))
                    State.SkipWithError("save failed");
            });
        });
        best = std::min(best, took);
        bestCpu = std::min(bestCpu, cpu);
    }
    Report(State, file, floor, best);
    // The CPU part alone, in this thread's CPU time, which a busy machine
    // does not stretch as it stretches the wait for the disk.
    State.counters["cpu_of_floor"] = floorCpu / bestCpu;
}

void BM_SendJobsLoadFromFile(benchmark::State& State)
{
    LoadFromFile<TSendJobs>(State, "SendJobs", FillSendJob);
}

void BM_ReceiveJobsLoadFromFile(benchmark::State& State)
{
    LoadFromFile<TReceiveJobs>(State, "ReceiveJobs", FillReceiveJob);
}

void BM_PatientsLoadFromFile(benchmark::State& State)
{
    LoadFromFile<TPatienten>(State, "Patienten", FillPatient);
}

void BM_SendJobsSaveToFile(benchmark::State& State)
{
    SaveToFile<TSendJobs>(State, FillSendJob);
}

void BM_ReceiveJobsSaveToFile(benchmark::State& State)
{
    SaveToFile<TReceiveJobs>(State, FillReceiveJob);
}

void BM_PatientsSaveToFile(benchmark::State& State)
{
    SaveToFile<TPatienten>(State, FillPatient);
}

} // namespace

BENCHMARK(BM_SendJobsLoadFromFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReceiveJobsLoadFromFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PatientsLoadFromFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendJobsSaveToFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReceiveJobsSaveToFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PatientsSaveToFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
