// Merging single pushed rows by identifier into large tables, against reading
// the same row alone (the merge's own parse, its baseline): the gap is the
// identifier look-up. And the heap a row takes: a send job with its lab order
// form, and a patient.
#include "bench/BenchRows.h"
#include "core/ProtocolUtils.h"

#include <QByteArray>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEX_BENCH_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUORVEX_BENCH_ASAN 1
#endif

#ifdef QUORVEX_BENCH_ASAN
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace {

using namespace BenchRows;

size_t HeapInUse()
{
#ifdef QUORVEX_BENCH_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

void EnsureProtocolManager()
{
    static TProtocolManager manager;
    if (!ProtocolManager)
        ProtocolManager = &manager;
}

// Pushed copies of rows spread over the table, newest last (merges of rows
// that are already there: the service's common case).
template <class Table> std::vector<QByteArray> PushedRows(Table& T, int Count)
{
    std::vector<QByteArray> rows;
    for (int i = 0; i < Count; ++i)
        rows.push_back(T.GetItem(int((qint64(i) * 7919) % T.Count()))->SaveToString());
    return rows;
}

void BM_ParsePushedPatient(benchmark::State& state)
{
    EnsureProtocolManager();
    auto table = MakeTable<TPatienten>(1000, FillPatient);
    const std::vector<QByteArray> pushed = PushedRows(*table, 256);
    size_t next = 0;
    for (auto _ : state) {
        TPatient temp(nullptr);
        benchmark::DoNotOptimize(temp.LoadFromString(pushed[next++ % pushed.size()]));
    }
}
BENCHMARK(BM_ParsePushedPatient);

void BM_MergePatientIntoTable(benchmark::State& state)
{
    EnsureProtocolManager();
    auto table = MakeTable<TPatienten>(int(state.range(0)), FillPatient);
    const std::vector<QByteArray> pushed = PushedRows(*table, 256);
    size_t next = 0;
    bool added = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(table->MergeBytes(pushed[next++ % pushed.size()], added));
    state.counters["rows"] = double(table->Count());
}
BENCHMARK(BM_MergePatientIntoTable)->Arg(10000)->Arg(100000);

// Rows the table does not hold yet: the look-up walks every row before it
// may add one. Every timed merge adds a row of its own, so the iterations are
// bounded by the new rows prepared; the table grows by them (rows: its size
// at the end).
constexpr int NewPatientsToMerge = 2000;

void BM_AddNewPatientByMerge(benchmark::State& state)
{
    EnsureProtocolManager();
    auto table = MakeTable<TPatienten>(int(state.range(0)), FillPatient);
    std::vector<QByteArray> pushed;
    for (int i = 0; i < NewPatientsToMerge; ++i) {
        TPatient fresh(nullptr);
        FillPatient(fresh, int(state.range(0)) + i);
        pushed.push_back(fresh.SaveToString());
    }
    size_t next = 0;
    bool added = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table->MergeBytes(pushed[next++], added));
        if (!added) {
            state.SkipWithError("a merge found the row in the table");
            break;
        }
    }
    state.counters["rows"] = double(table->Count());
}
BENCHMARK(BM_AddNewPatientByMerge)->Arg(10000)->Arg(100000)->Iterations(NewPatientsToMerge);

void BM_MergeSendJobIntoTable(benchmark::State& state)
{
    EnsureProtocolManager();
    auto table = MakeTable<TSendJobs>(int(state.range(0)), FillSendJob);
    const std::vector<QByteArray> pushed = PushedRows(*table, 256);
    size_t next = 0;
    bool added = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(table->MergeBytes(pushed[next++ % pushed.size()], added));
}
BENCHMARK(BM_MergeSendJobIntoTable)->Arg(10000)->Arg(100000);

template <class Table, class Fill> void HeapPerRow(benchmark::State& state, Fill FillRow)
{
    const int rows = 10000;
    double perRow = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        auto table = MakeTable<Table>(rows, FillRow);
        perRow = double(HeapInUse() - before) / rows;
        benchmark::DoNotOptimize(table.get());
    }
    state.counters["heap_bytes_per_row"] = perRow;
    state.counters["record_bytes_per_row"] = double(MakeTable<Table>(1, FillRow)->SaveToString().size() - 4);
}

void BM_HeapPerPatient(benchmark::State& state)
{
    HeapPerRow<TPatienten>(state, FillPatient);
}
BENCHMARK(BM_HeapPerPatient)->Iterations(3);

void BM_HeapPerSendJobWithLabOrder(benchmark::State& state)
{
    HeapPerRow<TSendJobs>(state, FillSendJob);
}
BENCHMARK(BM_HeapPerSendJobWithLabOrder)->Iterations(3);

} // namespace
