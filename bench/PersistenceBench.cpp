// Tables are saved every 30 seconds and loaded whole at start, so their speed
// is measured on a job-like row of twenty mixed fields, against moving the same
// number of bytes without any structure in the same run: the file forms against
// a plain whole-file write (same durable write path) and read (also reported as
// of_floor, see BenchFloor.h), the string forms against a plain memory copy.
// BM_TableMemoryPerRow reports the heap bytes a loaded row takes.
#include "bench/BenchFloor.h"
#include "core/GlobalDefines.h"
#include "persistence/StreamClassesCollections.h"
#include "platform/FileSystem.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <limits>

#include <malloc.h>

namespace {

QUORVEX_ENUM(TBenchState, BenchStateNone, BenchStateQueued, BenchStateSending, BenchStateSent);
QUORVEX_ENUM(TBenchKind, BenchKindOrder, BenchKindResult, BenchKindReferral, BenchKindRequest);
QUORVEX_ENUM(TBenchTest, BenchTestBlood, BenchTestUrine, BenchTestSwab, BenchTestStool, BenchTestOther);

// Shaped like a send job: identifiers and names as 8-bit texts, addresses and
// remarks as Unicode texts, dates as day counts, counters, states and flags.
class TBenchJob : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TBenchJob, TVisibleCollectionItem);

public:
    explicit TBenchJob(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection) {}

    const QByteArray& OrderNumber() const { return FOrderNumber; }
    void SetOrderNumber(const QByteArray& Value) { SetField(FOrderNumber, Value); }
    const QByteArray& LastName() const { return FLastName; }
    void SetLastName(const QByteArray& Value) { SetField(FLastName, Value); }
    const QByteArray& FirstName() const { return FFirstName; }
    void SetFirstName(const QByteArray& Value) { SetField(FFirstName, Value); }
    double BirthDate() const { return FBirthDate; }
    void SetBirthDate(double Value) { SetField(FBirthDate, Value); }
    TBenchState State() const { return FState; }
    void SetState(TBenchState Value) { SetField(FState, Value); }

    QByteArray PatientID;
    QByteArray InsuranceNumber;
    QByteArray BSNR;
    QByteArray LANR;
    QString Street;
    QString City;
    QString Remark;
    double Created = 0;
    double SentAt = 0;
    qint32 Attempts = 0;
    qint32 Pages = 0;
    qint64 Bytes = 0;
    TBenchKind Kind = BenchKindOrder;
    bool Urgent = false;
    TSet<TBenchTest> Tests;

private:
    QByteArray FOrderNumber;
    QByteArray FLastName;
    QByteArray FFirstName;
    double FBirthDate = 0;
    TBenchState FState = BenchStateNone;
};

class TBenchJobs : public TTypedCollection<TBenchJob>
{
    QUORVEX_CLASS(TBenchJobs, TTypedCollection<TBenchJob>);
};

} // namespace

QUORVEX_FIELDS(TBenchJob)
{
    return {
        Field("OrderNumber", &TBenchJob::OrderNumber, &TBenchJob::SetOrderNumber),
        Field("PatientID", &TBenchJob::PatientID),
        Field("LastName", &TBenchJob::LastName, &TBenchJob::SetLastName),
        Field("FirstName", &TBenchJob::FirstName, &TBenchJob::SetFirstName),
        Field("BirthDate", &TBenchJob::BirthDate, &TBenchJob::SetBirthDate),
        Field("InsuranceNumber", &TBenchJob::InsuranceNumber),
        Field("BSNR", &TBenchJob::BSNR),
        Field("LANR", &TBenchJob::LANR),
        Field("Street", &TBenchJob::Street),
        Field("City", &TBenchJob::City),
        Field("Remark", &TBenchJob::Remark),
        Field("Created", &TBenchJob::Created),
        Field("SentAt", &TBenchJob::SentAt),
        Field("Attempts", &TBenchJob::Attempts),
        Field("Pages", &TBenchJob::Pages),
        Field("Bytes", &TBenchJob::Bytes),
        Field("State", &TBenchJob::State, &TBenchJob::SetState),
        Field("Kind", &TBenchJob::Kind),
        Field("Urgent", &TBenchJob::Urgent),
        Field("Tests", &TBenchJob::Tests),
    };
}

QUORVEX_FIELDS(TBenchJobs)
{
    return {};
}

namespace {

// The programs run with the live-object counters switched on.
void EnsureManagers()
{
    static TSpeicherManager counters;
    SpeicherManager = &counters;
}

void Fill(TBenchJobs& Table, int Rows)
{
    static const char* const last[] = {"Müller", "Schmidt", "Schneider", "Fischer",
                                       "Weber",  "Meyer",   "Wagner"};
    static const char* const first[] = {"Anna", "Lukas", "Marie", "Jonas", "Sophie", "Maximilian"};
    static const char* const cities[] = {"Köln", "München", "Frankfurt am Main", "Düsseldorf", "Leipzig"};
    Table.BeginUpdate();
    for (int i = 0; i < Rows; ++i) {
        TBenchJob* job = Table.Add();
        job->SetOrderNumber(QByteArray::number(4100000000LL + i));
        job->PatientID = QByteArray::number(100000 + i * 7);
        job->SetLastName(CodePage::UnicodeToAnsi(QString::fromUtf8(last[i % 7])));
        job->SetFirstName(first[i % 6]);
        job->SetBirthDate(20000 + (i * 37) % 25000);
        job->InsuranceNumber = "A" + QByteArray::number(123456789 + i);
        job->BSNR = QByteArray::number(710000000 + i % 500);
        job->LANR = QByteArray::number(123456600 + i % 90);
        job->Street = QStringLiteral("Hauptstraße %1").arg(1 + i % 200);
        job->City = QString::fromUtf8(cities[i % 5]);
        job->Remark = i % 3 == 0 ? QStringLiteral("Bitte nüchtern abnehmen") : QString();
        job->Created = 45000.0 + i / 1000.0;
        job->SentAt = i % 2 ? 45000.5 + i / 1000.0 : 0.0;
        job->Attempts = i % 4;
        job->Pages = 1 + i % 3;
        job->Bytes = 2048LL * (i % 100);
        job->SetState(TBenchState(i % 4));
        job->Kind = TBenchKind(i % 4);
        job->Urgent = i % 10 == 0;
        job->Tests = TSet<TBenchTest>(quint32(i % 32));
    }
    Table.EndUpdate();
}

// The table form of a table of that many rows, made once per size.
const QByteArray& TableBytes(int Rows)
{
    static QHash<int, QByteArray> cache;
    auto it = cache.find(Rows);
    if (it == cache.end()) {
        EnsureManagers();
        TBenchJobs table;
        Fill(table, Rows);
        it = cache.insert(Rows, table.SaveToString());
    }
    return *it;
}

void SetBytes(benchmark::State& State, qint64 Bytes)
{
    State.SetBytesProcessed(State.iterations() * Bytes);
    State.counters["rows"] = double(State.range(0));
}

void BM_TableSaveToString(benchmark::State& State)
{
    EnsureManagers();
    TBenchJobs table;
    Fill(table, int(State.range(0)));
    qint64 size = 0;
    for (auto _ : State) {
        const QByteArray bytes = table.SaveToString();
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    SetBytes(State, size);
}

// Loads into an empty table, as at program start; freeing it is not timed.
template <class Load> void TimeLoadsIntoNewTables(benchmark::State& State, Load LoadInto)
{
    for (auto _ : State) {
        auto table = std::make_unique<TBenchJobs>();
        if (!LoadInto(*table))
            State.SkipWithError("load failed");
        State.PauseTiming();
        table.reset();
        State.ResumeTiming();
    }
}

void BM_TableLoadFromString(benchmark::State& State)
{
    EnsureManagers();
    const QByteArray& bytes = TableBytes(int(State.range(0)));
    TimeLoadsIntoNewTables(State, [&bytes](TBenchJobs& Table) { return Table.LoadFromString(bytes); });
    SetBytes(State, bytes.size());
}

// Into a table that holds the rows of the last load, as a client does on
// every login: the old rows are freed once the new ones are read.
void BM_TableReloadFromString(benchmark::State& State)
{
    EnsureManagers();
    const QByteArray& bytes = TableBytes(int(State.range(0)));
    TBenchJobs table;
    for (auto _ : State) {
        if (!table.LoadFromString(bytes))
            State.SkipWithError("load failed");
        benchmark::DoNotOptimize(table.Count());
    }
    SetBytes(State, bytes.size());
}

// Raw: the same bytes written into a fresh memory stream in one piece.
void BM_RawMemoryWrite(benchmark::State& State)
{
    const QByteArray& bytes = TableBytes(int(State.range(0)));
    for (auto _ : State) {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        buffer.write(bytes);
        benchmark::DoNotOptimize(buffer.data().constData());
    }
    SetBytes(State, bytes.size());
}

// Raw: the same bytes read out of a memory stream in one piece.
void BM_RawMemoryRead(benchmark::State& State)
{
    const QByteArray& bytes = TableBytes(int(State.range(0)));
    QByteArray source = bytes;
    source.detach();
    for (auto _ : State) {
        QBuffer buffer(&source);
        buffer.open(QIODevice::ReadOnly);
        QByteArray out(source.size(), Qt::Uninitialized);
        buffer.read(out.data(), out.size());
        benchmark::DoNotOptimize(out.constData());
    }
    SetBytes(State, bytes.size());
}

// Also against its floor in the same run: the same bytes written whole the
// same durable way (see BenchFloor.h).
void BM_TableSaveToFile(benchmark::State& State)
{
    EnsureManagers();
    QTemporaryDir dir;
    TBenchJobs table;
    Fill(table, int(State.range(0)));
    const QString path = dir.filePath("Jobs.bin");
    const QByteArray& bytes = TableBytes(int(State.range(0)));
    const QString raw = dir.filePath("Raw.bin");
    const double floor = BenchFloor::BestSeconds([&] {
        if (!FileSystem::WriteWholeFile(raw, bytes))
            std::abort();
    });
    double best = std::numeric_limits<double>::max();
    for (auto _ : State)
        best = std::min(best, BenchFloor::Seconds([&] {
                            if (!table.SaveToFile(path))
                                State.SkipWithError("save failed");
                        }));
    SetBytes(State, bytes.size());
    BenchFloor::SetCounters(State, floor, best);
}

void BM_RawFileWrite(benchmark::State& State)
{
    QTemporaryDir dir;
    const QByteArray& bytes = TableBytes(int(State.range(0)));
    const QString path = dir.filePath("Jobs.bin");
    for (auto _ : State)
        if (!FileSystem::WriteWholeFile(path, bytes))
            State.SkipWithError("write failed");
    SetBytes(State, bytes.size());
}

// Also against its floor in the same run: a plain whole-file read of the same
// file.
void BM_TableLoadFromFile(benchmark::State& State)
{
    EnsureManagers();
    QTemporaryDir dir;
    const QByteArray& bytes = TableBytes(int(State.range(0)));
    const QString path = dir.filePath("Jobs.bin");
    FileSystem::WriteWholeFile(path, bytes);
    QByteArray read;
    const double floor = BenchFloor::BestSeconds([&] {
        if (!BenchFloor::ReadInto(path, read))
            std::abort();
        benchmark::DoNotOptimize(read.constData());
    });
    double best = std::numeric_limits<double>::max();
    TimeLoadsIntoNewTables(State, [&](TBenchJobs& Table) {
        bool loaded = false;
        best = std::min(best, BenchFloor::Seconds([&] { loaded = Table.LoadFromFile(path); }));
        return loaded;
    });
    SetBytes(State, bytes.size());
    BenchFloor::SetCounters(State, floor, best);
}

void BM_RawFileRead(benchmark::State& State)
{
    QTemporaryDir dir;
    const QByteArray& bytes = TableBytes(int(State.range(0)));
    const QString path = dir.filePath("Jobs.bin");
    FileSystem::WriteWholeFile(path, bytes);
    for (auto _ : State) {
        QByteArray read;
        if (!FileSystem::ReadWholeFile(path, read))
            State.SkipWithError("read failed");
        benchmark::DoNotOptimize(read.constData());
    }
    SetBytes(State, bytes.size());
}

// Heap bytes held per loaded row (allocator bookkeeping included), and the
// record bytes per row for comparison.
void BM_TableMemoryPerRow(benchmark::State& State)
{
    EnsureManagers();
    const int rows = int(State.range(0));
    const QByteArray& bytes = TableBytes(rows);
    double perRow = 0;
    for (auto _ : State) {
        const size_t before = mallinfo2().uordblks;
        auto table = std::make_unique<TBenchJobs>();
        table->LoadFromString(bytes);
        const size_t after = mallinfo2().uordblks;
        perRow = (double(after) - double(before)) / rows;
        State.PauseTiming();
        table.reset();
        State.ResumeTiming();
    }
    State.counters["heap_bytes_per_row"] = perRow;
    State.counters["record_bytes_per_row"] = double(bytes.size() - 4) / rows;
}

BENCHMARK(BM_TableSaveToString)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMemoryWrite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableLoadFromString)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableReloadFromString)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMemoryRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableSaveToFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawFileWrite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TableLoadFromFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawFileRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TableMemoryPerRow)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
