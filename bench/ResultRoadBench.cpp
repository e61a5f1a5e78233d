// Results over one partner link, end to end, with two real service processes
// over TLS on loopback (timers 20 times faster, as in the transfer tests):
// the laboratory's information system has dropped the results (an LDT with
// its PDF each) and the laboratory has archived them; the practice fetches
// them by hand, files each (its files and its row durable) and confirms it;
// timed from the fetch until the laboratory counts the last one as fetched.
// Small results (a few hundred bytes each) and large ones (6 MiB each).
// Reported: results per second; until the practice's workstation heard of the
// last one (filed, kept and confirmed); and the floors, measured in the same
// run: the practice's files of as many results made durable one result after
// the other (the LDT and the PDF synced, renamed, their folders synced), and
// the same with each result's row appended to a journal and synced, which is
// what the confirmation asks of the practice beyond its files. The counter
// "row_share" is the part of the second floor that the rows take.
// Beside it, the results of one fetch while the practice is killed during
// it: how many the laboratory sends again, and how many of those the
// practice had kept already.
#ifdef QUORVEX_BENCH_PROCESSES
#include "bench/BenchApplication.h"
#include "bench/BenchFloor.h"
#include "messaging/BefundJobsTblUtils.h"
#include "persistence/TableJournal.h"
#include "platform/FileSystem.h"
#include "tests/support/service/PracticeAndLab.h"
#include "tests/support/service/ServiceTestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using ServiceTestSupport::LongWait;
using ServiceTestSupport::TPracticeAndLab;

class TResultRoad : public TPracticeAndLab
{
public:
    bool Start()
    {
        StartPracticeAndLab();
        return !::testing::Test::HasFatalFailure();
    }

    // Results of as many orders, archived at the laboratory.
    bool Prepare(int Results, qsizetype Bytes)
    {
        for (int i = 0; i < Results; ++i)
            Order("E" + QByteArray::number(100000 + i));
        if (!Practice.Client().WaitFor(msAckLaborauftrag, Results, 20 * LongWait))
            return false;
        for (int i = 0; i < Results; ++i) {
            const QString name = VomKIS() + QStringLiteral("/E%1-K1").arg(100000 + i);
            // Whole lines: a file whose last line has no end is not taken.
            const QByteArray ldt = "01380008220\r\n" + QByteArray(Bytes / 4, char('a' + i % 26)) + "\r\n";
            if (!TestSupport::WriteFile(name + ".PDF", QByteArray(Bytes - ldt.size(), char('A' + i % 26))) ||
                !TestSupport::WriteFile(name + ".LDT", ldt))
                return false;
        }
        return TestSupport::WaitUntil(
            [&] {
                TBefundJobs jobs;
                return QDir(VomKIS()).isEmpty() && Lab.Load("BefundJobs", jobs) && jobs.Count() == Results;
            },
            20 * LongWait);
    }

    // Seconds from the fetch until the practice's workstation heard of the
    // last result (Filed) and until the laboratory counted the last one as
    // fetched; -1 when that did not happen.
    std::pair<double, double> Run(int Results)
    {
        const int news = Practice.Client().CountOf(msNewBefundJob);
        QElapsedTimer timer;
        timer.start();
        Practice.Client().Send(MessageTypeServiceCommand, msBefundeAnfragen, TeilnehmerID);
        double filed = -1;
        if (Practice.Client().WaitFor(msNewBefundJob, news + Results, 20 * LongWait))
            filed = timer.nsecsElapsed() / 1e9;
        QElapsedTimer listed;
        const bool confirmed = TestSupport::WaitUntil(
            [&] {
                // The table at most every few milliseconds, not at each message.
                if (listed.isValid() && listed.nsecsElapsed() < 5'000'000)
                    return false;
                listed.start();
                TBefundJobs jobs;
                if (!Lab.Load("BefundJobs", jobs))
                    return false;
                for (int i = 0; i < jobs.Count(); ++i)
                    if (!jobs.GetItem(i)->IsAbgerufen())
                        return false;
                return true;
            },
            20 * LongWait);
        return {filed, confirmed ? timer.nsecsElapsed() / 1e9 : -1};
    }
};

// The results of one fetch while the practice is killed three times, each
// time once it has filed a quarter of them since its start; after the last
// start it fetches the rest. The laboratory sends again every result it has
// no confirmation of when the link goes.
class TKilledPractice : public TResultRoad
{
public:
    // Results the laboratory prepared for sending, one time or more each.
    int Sends() const
    {
        return ServiceTestSupport::EventsIn(Lab.Installation.StandardOutput(),
                                            " wird auf Versand vorbereitet...");
    }

    // Summed over the kills: results the practice had kept (their rows) and
    // the laboratory had no confirmation of once it had taken what came
    // before the link went.
    int HeldUnconfirmed = 0;

    bool RunKilled(int Results, int Kills)
    {
        const int quarter = std::max(1, Results / 4);
        for (int kill = 0; kill < Kills; ++kill) {
            const QDateTime start = QDateTime::currentDateTime().addMSecs(-1);
            Fetch();
            if (!TestSupport::WaitUntil([&] { return FiledSince(start) >= quarter; }, 20 * LongWait))
                return false;
            const size_t heard = Lab.Client().Received().size();
            Practice.Kill();
            if (!TestSupport::WaitUntil([&] { return LinkEndedAtTheLab(heard); }, 20 * LongWait))
                return false;
            const int fetched = FetchedAtTheLab();
            TBefundJobs kept;
            if (fetched < 0 || !Practice.Start() || !Practice.Load("ReceiverBefundJobs", kept))
                return false;
            HeldUnconfirmed += std::max(0, kept.Count() - fetched);
        }
        Fetch();
        return TestSupport::WaitUntil([&] { return FetchedAtTheLab() == Results; }, 20 * LongWait);
    }

private:
    void Fetch() { Practice.Client().Send(MessageTypeServiceCommand, msBefundeAnfragen, TeilnehmerID); }
    // Results whose LDT file the practice wrote since Start.
    int FiledSince(const QDateTime& Start) const
    {
        int filed = 0;
        for (const QFileInfo& file : QDir(LDTFolder()).entryInfoList({QStringLiteral("*.ldt")}, QDir::Files))
            filed += file.lastModified() >= Start ? 1 : 0;
        return filed;
    }
};

// Seconds to make the files of Results results durable one after the other,
// and with Rows a row of each appended to a journal and synced.
double FloorSeconds(int Results, qsizetype Bytes, bool Rows)
{
    return BenchFloor::BestSeconds(
        [&] {
            QTemporaryDir folder;
            QDir().mkpath(folder.filePath(QStringLiteral("ldt")));
            QDir().mkpath(folder.filePath(QStringLiteral("pdf")));
            TTableJournal journal(folder.filePath(QStringLiteral("rows.journal")));
            const QByteArray row(600, 'r');
            for (int i = 0; i < Results; ++i) {
                FileSystem::TAtomicFileBatch pdf;
                pdf.Add(folder.filePath(QStringLiteral("pdf/%1.pdf").arg(i)), QByteArray(Bytes * 3 / 4, 'p'));
                pdf.Commit();
                FileSystem::TAtomicFileBatch ldt;
                ldt.Add(folder.filePath(QStringLiteral("ldt/%1.ldt").arg(i)), QByteArray(Bytes / 4, 'l'));
                ldt.Commit();
                if (Rows)
                    journal.Append(row);
            }
        },
        3);
}

void BM_ResultsOverOneLink(benchmark::State& State)
{
    BenchApplication::Ensure();
    const int results = int(State.range(0));
    const qsizetype bytes = qsizetype(State.range(1));
    TResultRoad road;
    if (!road.Start() || !road.Prepare(results, bytes)) {
        State.SkipWithError("the results did not reach the laboratory");
        return;
    }
    std::pair<double, double> times{-1, -1};
    for (auto _ : State) {
        times = road.Run(results);
        if (times.second < 0) {
            State.SkipWithError("not every result was confirmed");
            return;
        }
        State.SetIterationTime(times.second);
    }
    State.SetItemsProcessed(State.iterations() * results);
    State.counters["results_per_s"] = results / times.second;
    State.counters["filed_s"] = times.first;
    const double files = FloorSeconds(results, bytes, false);
    const double withRows = FloorSeconds(results, bytes, true);
    State.counters["floor_files_ms"] = files * 1000;
    State.counters["row_share"] = withRows > 0 ? (withRows - files) / withRows : 0;
    BenchFloor::SetCounters(State, withRows, times.second);
    road.Practice.Stop();
    road.Lab.Stop();
}
BENCHMARK(BM_ResultsOverOneLink)
    ->Args({200, 600})
    ->Args({8, 6 << 20})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Results sent again per result when the practice is killed three times
// during one fetch ("sent_again_per_result"; those not yet filed at a kill
// come again in any case), and of them those the practice had kept already
// ("held_again_per_result": each a confirmation that did not reach the
// laboratory before the practice went; at most the one result being kept at
// the instant of a kill is owed to the kill itself).
void BM_ResultsUnderAPracticeKill(benchmark::State& State)
{
    BenchApplication::Ensure();
    const int results = int(State.range(0));
    const qsizetype bytes = qsizetype(State.range(1));
    constexpr int Kills = 3;
    TKilledPractice road;
    if (!road.Start() || !road.Prepare(results, bytes)) {
        State.SkipWithError("the results did not reach the laboratory");
        return;
    }
    for (auto _ : State) {
        QElapsedTimer timer;
        timer.start();
        if (!road.RunKilled(results, Kills)) {
            State.SkipWithError("not every result was confirmed");
            return;
        }
        State.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    State.counters["sent_again_per_result"] = double(road.Sends() - results) / results;
    State.counters["held_again_per_result"] = double(road.HeldUnconfirmed) / results;
    road.Practice.Stop();
    road.Lab.Stop();
}
BENCHMARK(BM_ResultsUnderAPracticeKill)
    ->Args({36, 600})
    ->Args({36, 256 << 10})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
#endif
