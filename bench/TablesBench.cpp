// Merging single pushed rows by identifier into large tables, against reading
// the same row alone (the merge's own parse, its baseline): the gap is the
// identifier look-up. And the heap a row takes: a send job with its lab order
// form, and a patient.
#include "core/ProtocolUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"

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

// A patient as the BDT import fills one.
void FillPatient(TPatient& P, int N)
{
    P.SetAISID(QByteArray::number(100000 + N));
    P.SetAnrede("Frau");
    P.SetVorname("Johanna");
    P.SetNachname("Mustermann-" + QByteArray::number(N));
    P.SetGeburtsdatum(25000 + N % 20000);
    P.SetGeschlecht("W");
    P.SetStrasse("Lindenallee 17");
    P.SetPlz("50667");
    P.SetOrt("K\xF6ln");
    P.SetTelefon("0221 1234567");
    P.SetVersichertenNummer("A" + QByteArray::number(123456789 + N));
    P.SetVersichertenStatus("1000");
    P.SetBSNR("123456700");
    P.SetLANR("987654321");
    P.SetKrankenkasse("AOK Rheinland");
    P.SetKostenträgerkennung("104212505");
}

// A lab order as the send-job editor fills one.
void FillSendJob(TSendJob& J, int N)
{
    J.SetTeilnehmerID("0F3A5C7E9B1D2F4A6C8E0B2D4F6A8C0E");
    J.SetMandantenID("1E2D3C4B5A69788796A5B4C3D2E1F001");
    J.SetBSNR("123456700");
    J.SetUserID("2A4C6E8F0B1D3F5A7C9E1B3D5F7A9C0B");
    J.SetPatientenID("3B5D7F9A1C3E5A7C9E1B3D5F7A9C0B2D");
    J.SetAuftragsnummer("123456700" + QByteArray::number(N));
    J.SetLANR("987654321");
    TLaborauftrag& L = *J.Laborauftrag();
    L.SetAuftragsnummer(J.Auftragsnummer());
    L.SetKrankenkasse("AOK Rheinland");
    L.SetNachname("Mustermann-" + QByteArray::number(N));
    L.SetVorname("Johanna");
    L.SetGeburtsdatum(25000);
    L.SetStrasse("Lindenallee 17");
    L.SetPlz("50667");
    L.SetOrt("K\xF6ln");
    L.SetKostenträgerkennung("104212505");
    L.SetVersichertenNummer("A123456789");
    L.SetVersichertenStatus("1000");
    L.SetBSNR("123456700");
    L.SetLANR("987654321");
    L.SetKurativ(true);
    L.SetGeschlecht("W");
    L.SetGroßesBlutbild(true);
    L.SetCRP(true);
    L.SetTSH(true);
}

template <class Table, class Fill> std::unique_ptr<Table> MakeTable(int Rows, Fill FillRow)
{
    auto table = std::make_unique<Table>();
    for (int i = 0; i < Rows; ++i)
        FillRow(*table->Add(), i);
    return table;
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
// may add one. The table grows by the rows added.
void BM_AddNewPatientByMerge(benchmark::State& state)
{
    EnsureProtocolManager();
    auto table = MakeTable<TPatienten>(int(state.range(0)), FillPatient);
    std::vector<QByteArray> pushed;
    for (int i = 0; i < 20000; ++i) {
        TPatient fresh(nullptr);
        FillPatient(fresh, i);
        pushed.push_back(fresh.SaveToString());
    }
    size_t next = 0;
    bool added = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(table->MergeBytes(pushed[next++ % pushed.size()], added));
}
BENCHMARK(BM_AddNewPatientByMerge)->Arg(10000)->Arg(100000);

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
