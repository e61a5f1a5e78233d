// The service's start with 100,000 rows in every large table (patients, send
// jobs, receive jobs with their lab orders, both result tables): a real
// QuorvexSrv process, started afresh for each run, timed from its start until
// its client server listens (listen_s) and until it has answered a client's
// login over TLS on loopback (login_s). Both include the 3 s the service waits
// on purpose after its start before it starts up; the rest is mostly the
// loading of its tables.
#ifdef QUORVEX_BENCH_PROCESSES
#include "bench/BenchApplication.h"
#include "bench/BenchTableFiles.h"
#include "bench/LoadingClient.h"
#include "tests/support/WaitSupport.h"
#include "tests/support/service/ServiceInstallation.h"

#include <QElapsedTimer>
#include <QProcess>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>

namespace {

constexpr int Rows = 100000;

void BM_ServiceStartsWithLargeTables(benchmark::State& State)
{
    BenchApplication::Ensure();
    ServiceTestSupport::TInstallation installation;
    if (!BenchTableFiles::WriteTables(installation, Rows)) {
        State.SkipWithError("a table file could not be written");
        return;
    }
    double listen = std::numeric_limits<double>::max();
    double login = std::numeric_limits<double>::max();
    for (auto _ : State) {
        QProcess service;
        QElapsedTimer timer;
        timer.start();
        installation.Start(service);
        const bool listens = installation.WaitForStartUp();
        const double listened = timer.nsecsElapsed() / 1e9;
        TLoadingClient client(0, installation.ClientPort);
        const bool answered = listens && TestSupport::WaitUntil([&] { return client.Ready(); });
        const double loggedIn = timer.nsecsElapsed() / 1e9;
        service.kill();
        service.waitForFinished();
        if (!answered) {
            State.SkipWithError(listens ? "the service did not answer the login"
                                        : "the service did not start");
            return;
        }
        listen = std::min(listen, listened);
        login = std::min(login, loggedIn);
    }
    State.counters["rows"] = Rows;
    State.counters["listen_s"] = listen;
    State.counters["login_s"] = login;
}

} // namespace

BENCHMARK(BM_ServiceStartsWithLargeTables)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
#endif
