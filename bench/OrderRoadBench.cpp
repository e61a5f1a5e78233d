// Lab orders over one partner link, end to end, with two real service
// processes over TLS on loopback (timers 20 times faster, as in the transfer
// tests): orders marked for sending at the practice, sent by its send pass,
// received, kept and handed to the information system as XML files by the
// laboratory, and acknowledged back; timed from the first order marked until
// the practice's client has heard of the last acknowledgement. The laboratory
// has 0, 10,000 or 100,000 receive jobs stored before; the cost per order must
// not grow with them. Reported: orders per second, and that rate against the
// goal of 1,000 per second and against the same run with nothing stored; and
// where the time went: until every order was marked through the client
// protocol, until the first XML order was filed, and the laboratory's rate
// from the first filed order to the last. The floor, measured in the same
// run: the files the road must make durable for as many orders (the sent
// copy at the practice, the received copy and the XML order at the
// laboratory), of the sizes the run wrote, in groups of the laboratory's batch
// with one sync each, and nothing else.
#ifdef QUORVEX_BENCH_PROCESSES
#include "bench/BenchApplication.h"
#include "bench/BenchFloor.h"
#include "bench/BenchRows.h"
#include "platform/FileSystem.h"
#include "service/ReceiveManagerUtils.h"
#include "tests/support/service/PracticeAndLab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

namespace {

using ServiceTestSupport::LongWait;
using ServiceTestSupport::TPracticeAndLab;

constexpr int OrdersPerRun = 1000;
constexpr double GoalPerSecond = 1000;
constexpr qint64 ListEveryNs = 5'000'000;

class TOrderRoad : public TPracticeAndLab
{
public:
    // The laboratory starts with Stored receive jobs in its table file.
    bool Start(int Stored)
    {
        if (Stored > 0) {
            QDir().mkpath(Lab.Installation.Database());
            auto jobs = BenchRows::MakeTable<TReceiveJobs>(Stored, BenchRows::FillReceiveJob);
            if (!jobs->SaveToFile(Lab.Installation.Database(QStringLiteral("ReceiveJobs.bin"))))
                return false;
        }
        StartPracticeAndLab();
        return !::testing::Test::HasFatalFailure();
    }

    struct TTimes
    {
        double Marked = -1;     // every order handed to the practice
        double FirstFiled = -1; // the first XML order in the information system's folder
        double LastFiled = -1;
        double LastAcknowledged = -1;
    };

    // Seconds from the first order marked; LastAcknowledged stays -1 when
    // not every order was acknowledged.
    TTimes Run(int Orders)
    {
        TTimes times;
        const int acks = Practice.Client().CountOf(msAckLaborauftrag);
        const QDir kis(ZumKIS());
        const auto filed = [&kis] { return int(kis.entryList({"*.xml"}, QDir::Files).size()); };
        const int before = filed();
        QElapsedTimer timer;
        timer.start();
        const auto now = [&timer] { return timer.nsecsElapsed() / 1e9; };
        for (int i = 0; i < Orders; ++i)
            Order("R" + QByteArray::number(100000 + i));
        times.Marked = now();
        // The folder is listed at most every few milliseconds: listing it
        // at each message the clients get costs the run's own processes
        // more of the machine than the bench should take.
        QElapsedTimer listed;
        if (!TestSupport::WaitUntil(
                [&] {
                    if (listed.isValid() && listed.nsecsElapsed() < ListEveryNs)
                        return false;
                    listed.start();
                    const int count = filed() - before;
                    if (count > 0 && times.FirstFiled < 0)
                        times.FirstFiled = now();
                    return count >= Orders;
                },
                20 * LongWait))
            return times;
        times.LastFiled = now();
        if (Practice.Client().WaitFor(msAckLaborauftrag, acks + Orders, 20 * LongWait))
            times.LastAcknowledged = now();
        return times;
    }
};

// Seconds to make Orders times the files of one order durable: in groups of
// the laboratory's batch, each group with one sync.
double FloorSeconds(int Orders, const std::vector<qint64>& Sizes)
{
    return BenchFloor::BestSeconds(
        [&] {
            QTemporaryDir folder;
            FileSystem::TAtomicFileBatch batch;
            for (int i = 0; i < Orders; ++i) {
                for (size_t f = 0; f < Sizes.size(); ++f)
                    batch.Add(folder.filePath(QStringLiteral("%1-%2").arg(i).arg(f)),
                              QByteArray(Sizes[f], char('a' + f)));
                if ((i + 1) % TReceiveManager::MaxBatchOrders == 0)
                    batch.Commit();
            }
            batch.Commit();
        },
        3);
}

std::map<int, double> RatesByStored;

void BM_OrdersOverOneLink(benchmark::State& State)
{
    BenchApplication::Ensure();
    const int stored = int(State.range(0));
    TOrderRoad road;
    if (!road.Start(stored)) {
        State.SkipWithError("the practice and the laboratory did not start");
        return;
    }
    TOrderRoad::TTimes times;
    for (auto _ : State) {
        times = road.Run(OrdersPerRun);
        if (times.LastAcknowledged < 0) {
            State.SkipWithError("not every order was acknowledged");
            return;
        }
        State.SetIterationTime(times.LastAcknowledged);
    }
    const double rate = OrdersPerRun / times.LastAcknowledged;
    RatesByStored[stored] = rate;
    State.SetItemsProcessed(State.iterations() * OrdersPerRun);
    State.counters["orders_per_s"] = rate;
    State.counters["ratio_to_goal"] = rate / GoalPerSecond;
    if (RatesByStored.count(0))
        State.counters["ratio_to_empty"] = rate / RatesByStored[0];
    // Where the time went: marking the orders at the practice (the client
    // protocol), and the laboratory filing them once they arrive.
    State.counters["marked_s"] = times.Marked;
    State.counters["first_filed_s"] = times.FirstFiled;
    State.counters["lab_filed_per_s"] = OrdersPerRun / std::max(1e-3, times.LastFiled - times.FirstFiled);
    // The files of one order as the run wrote them.
    const auto sizeOf = [](const QString& Folder) {
        const QFileInfoList files = QDir(Folder).entryInfoList(QDir::Files);
        return files.isEmpty() ? qint64(0) : files.first().size();
    };
    const std::vector<qint64> sizes = {
        sizeOf(road.Practice.Installation.Database(QStringLiteral("VonPraxis"))),
        sizeOf(road.Lab.Installation.Database(QStringLiteral("VonPraxis"))), sizeOf(road.ZumKIS())};
    BenchFloor::SetCounters(State, FloorSeconds(OrdersPerRun, sizes), times.LastAcknowledged);
    road.Practice.Stop();
    road.Lab.Stop();
}
BENCHMARK(BM_OrdersOverOneLink)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
#endif
