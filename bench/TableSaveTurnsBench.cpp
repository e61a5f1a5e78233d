// The save timer's save of the receive jobs when one of 10,000 rows holds a
// 47 MiB order, as the event loop sees it: the longest turn it takes (the
// longest a client waits for its answer meanwhile, longest_turn_ms, from
// the gaps of a timer that fires every millisecond) and the whole save's
// time. Against it, in the same run, the same table saved in one go
// (one_go_ms): what one turn cost when nothing was sliced.
// range(0) 0: the large row's record is written for the first time by this
// save (a received order, journaled as its own bytes); 1: it was written
// before (for the clients or by an earlier save) and is kept.
#include "bench/BenchApplication.h"
#include "core/BaseManagers.h"
#include "core/FolderDefs.h"
#include "messaging/PracticeDataGlobals.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "service/FileHandlerServiceUtils.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int SmallRows = 10000;
constexpr qint64 LargeRowBytes = qint64(47) * 1024 * 1024;

class TSaveSite
{
public:
    TSaveSite()
    {
        BenchApplication::Ensure();
        CreateBaseManagers();
        FPreviousDatabase = FolderDefs::DatabaseFolder;
        FolderDefs::DatabaseFolder = FRoot.path() + QStringLiteral("/Database");
        QDir().mkpath(FolderDefs::DatabaseFolder);
        CreatePracticeDataGlobals(TProgramKind::Service);
        BaseManagers::CreateOnce(FileHandlerService);
    }
    ~TSaveSite()
    {
        BaseManagers::Free(FileHandlerService);
        FreePracticeDataGlobals();
        FolderDefs::DatabaseFolder = FPreviousDatabase;
        QCoreApplication::processEvents();
    }

private:
    QTemporaryDir FRoot;
    QString FPreviousDatabase;
};

TReceiveJob* FillWithOneLargeRow()
{
    TReceiveJob* large = nullptr;
    for (int i = 0; i < SmallRows; ++i) {
        TReceiveJob* job = ReceiveJobs->Add();
        job->SetAuftragsnummer("4711" + QByteArray::number(100000 + i));
        job->Laborauftrag()->SetNachname("Musterfrau");
        if (i == SmallRows / 2) {
            job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(QByteArray(LargeRowBytes, 'v'));
            large = job;
        }
    }
    return large;
}

struct TTurns
{
    double LongestMs = 0;
    double TotalMs = 0;
};

// Runs the save timer's save to its end; a timer that fires every
// millisecond measures the gaps between the turns it gets.
TTurns RunSlicedSave()
{
    TTurns turns;
    QElapsedTimer clock;
    QElapsedTimer gap;
    QTimer probe;
    probe.setInterval(1);
    QEventLoop loop;
    QObject::connect(&probe, &QTimer::timeout, &loop, [&] {
        turns.LongestMs = std::max(turns.LongestMs, gap.nsecsElapsed() / 1e6);
        gap.restart();
        if (!FileHandlerService->IsSaving())
            loop.quit();
    });
    clock.start();
    gap.start();
    FileHandlerService->StartSaveClasses();
    probe.start();
    loop.exec();
    turns.TotalMs = clock.nsecsElapsed() / 1e6;
    return turns;
}

void BM_TableSaveWithALargeRowTurns(benchmark::State& State)
{
    const bool kept = State.range(0) == 1;
    TSaveSite site;
    TReceiveJob* large = FillWithOneLargeRow();
    FileHandlerService->SaveClasses();
    // Written once for the clients, as a send job's record is at its intake.
    if (kept)
        FileHandlerService->RowRecord(*ReceiveJobs, *large);
    TTurns longest;
    double oneGo = 0;
    int saves = 0;
    for (auto _ : State) {
        // A received order's row, as its journal record was made: a new
        // record, not one the save has kept.
        if (!kept)
            large->SetReceived(large->Received() + 1);
        ReceiveJobs->GetItem(0)->SetAuftragsnummer("4711" + QByteArray::number(++saves));
        const TTurns turns = RunSlicedSave();
        longest.LongestMs = std::max(longest.LongestMs, turns.LongestMs);
        longest.TotalMs = turns.TotalMs;
        State.SetIterationTime(turns.TotalMs / 1000);

        ReceiveJobs->Change();
        QElapsedTimer clock;
        clock.start();
        FileHandlerService->SaveClasses();
        oneGo = clock.nsecsElapsed() / 1e6;
    }
    State.counters["longest_turn_ms"] = longest.LongestMs;
    State.counters["save_ms"] = longest.TotalMs;
    State.counters["one_go_ms"] = oneGo;
}
BENCHMARK(BM_TableSaveWithALargeRowTurns)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
