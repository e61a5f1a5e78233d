// Lab orders over one partner link, end to end, with two real service
// processes over TLS on loopback (timers 20 times faster, as in the transfer
// tests): orders marked for sending at the practice, sent by its send pass,
// received, kept and handed to the information system as XML files by the
// laboratory, and acknowledged back; timed from the first order marked until
// the practice's client has heard of the last acknowledgement. The laboratory
// has 0, 10,000 or 100,000 receive jobs stored before; the cost per order must
// not grow with them. Reported: orders per second, and that rate against the
// goal of 1,000 per second and against the same run with nothing stored.
#ifdef QUORVEX_BENCH_PROCESSES
#include "bench/BenchRows.h"
#include "tests/support/service/PracticeAndLab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <map>

namespace {

using ServiceTestSupport::LongWait;
using ServiceTestSupport::TPracticeAndLab;

constexpr int OrdersPerRun = 1000;
constexpr double GoalPerSecond = 1000;

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "quorvex_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication application(argc, argv);
}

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

    // Seconds from the first order marked until every one is acknowledged.
    double Run(int Orders)
    {
        const int acks = Practice.Client().CountOf(msAckLaborauftrag);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < Orders; ++i)
            Order("R" + QByteArray::number(100000 + i));
        if (!Practice.Client().WaitFor(msAckLaborauftrag, acks + Orders, 20 * LongWait))
            return -1;
        return timer.nsecsElapsed() / 1e9;
    }
};

std::map<int, double> RatesByStored;

void BM_OrdersOverOneLink(benchmark::State& State)
{
    EnsureApplication();
    const int stored = int(State.range(0));
    TOrderRoad road;
    if (!road.Start(stored)) {
        State.SkipWithError("the practice and the laboratory did not start");
        return;
    }
    double seconds = 0;
    for (auto _ : State) {
        seconds = road.Run(OrdersPerRun);
        if (seconds < 0) {
            State.SkipWithError("not every order was acknowledged");
            return;
        }
        State.SetIterationTime(seconds);
    }
    const double rate = OrdersPerRun / seconds;
    RatesByStored[stored] = rate;
    State.SetItemsProcessed(State.iterations() * OrdersPerRun);
    State.counters["orders_per_s"] = rate;
    State.counters["ratio_to_goal"] = rate / GoalPerSecond;
    if (RatesByStored.count(0))
        State.counters["ratio_to_empty"] = rate / RatesByStored[0];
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
