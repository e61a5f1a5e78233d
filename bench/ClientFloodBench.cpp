// A real QuorvexSrv process on loopback with two logged-in clients: one adds
// patients as fast as the service takes them (it keeps about 256 KiB of rows
// on their way), the other asks for the service values, one round trip after
// the other, with a short pause between them. The argument is the rows the
// installation's large tables hold before (patients, orders, results).
//
// Reported: the asking client's round trip alone, before the flood
// (alone_median_ms, the baseline of the same run), and during the flood
// (median_ms, p99_ms, max_ms; the goal is below 100 ms), and the rows the
// service took per second meanwhile (rows_per_s: rows sent until the flooding
// client's own round trip after its last row came back, over that time).
//
// QUORVEX_BENCH_SERVICE, when set, names another build of the service to
// measure (an earlier one, for a comparison) with the same clients.
#ifdef QUORVEX_BENCH_PROCESSES
#include "bench/BenchApplication.h"
#include "bench/BenchRows.h"
#include "bench/BenchTableFiles.h"
#include "messaging/PatientenTblUtils.h"
#include "tests/support/service/PracticeAndLab.h"

#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using ServiceTestSupport::TPeerProperties;
using ServiceTestSupport::TScriptedClient;
using ServiceTestSupport::TSite;

constexpr int FloodMs = 10000;
constexpr int PauseMs = 20;
constexpr qint64 InFlightBytes = 256 * 1024;
// The rows the flooding client sends at most.
constexpr int FloodRows = 20000;

TPeerProperties Workstation(const QByteArray& IdentityID, const QByteArray& MacAddress)
{
    TPeerProperties properties;
    properties.IdentityID = IdentityID;
    properties.MacAddress = MacAddress;
    return properties;
}

// One round trip of the service values; its time in ms, negative when no
// answer came. Meanwhile runs on every turn of the wait.
double RoundTrip(TScriptedClient& Client, const std::function<void()>& Meanwhile, int TimeoutMs = 60000)
{
    const int before = Client.CountOf(msTakeServiceValues);
    QElapsedTimer clock;
    clock.start();
    Client.Send(MessageTypeServiceCommand, msGetServiceValues);
    const bool answered = TestSupport::WaitUntil(
        [&] {
            Meanwhile();
            return Client.CountOf(msTakeServiceValues) > before;
        },
        TimeoutMs);
    return answered ? double(clock.nsecsElapsed()) / 1e6 : -1;
}

double At(std::vector<double> Times, double Share)
{
    if (Times.empty())
        return 0;
    std::sort(Times.begin(), Times.end());
    return Times[std::min(Times.size() - 1, size_t(double(Times.size()) * Share))];
}

void BM_RoundTripBesideAClientFlood(benchmark::State& State)
{
    BenchApplication::Ensure();
    const TestSupport::TTestPki pki = TestSupport::MakeTestPki();
    // The service's own timers: its periodic and prompt saves run as installed.
    TSite site(pki, 1);
    const int tableRows = int(State.range(0));
    if (tableRows > 0 && !BenchTableFiles::WriteTables(site.Installation, tableRows)) {
        State.SkipWithError("the tables could not be written");
        return;
    }
    if (const QString other = qEnvironmentVariable("QUORVEX_BENCH_SERVICE"); !other.isEmpty())
        if (!QFile::remove(site.Installation.Executable()) ||
            !QFile::copy(other, site.Installation.Executable())) {
            State.SkipWithError("the other service could not be copied");
            return;
        }
    if (!site.Start()) {
        State.SkipWithError("the service did not start");
        return;
    }
    const QByteArray hash = OptionsDefaults::DefaultPasswordHash();
    auto flooder = ServiceTestSupport::ReadyClient(pki, site.ClientPort,
                                                   Workstation("1000000011", "0A0B0C0D0E11"), hash);
    auto asker = ServiceTestSupport::ReadyClient(pki, site.ClientPort,
                                                 Workstation("1000000012", "0A0B0C0D0E12"), hash);
    if (!flooder || !asker) {
        State.SkipWithError("the clients did not log in");
        return;
    }
    // The rows are framed before the flood: the benchmark's own work must not
    // delay its noticing of an answer.
    std::vector<QByteArray> frames;
    for (int i = 0; i < FloodRows; ++i) {
        TPatient patient(nullptr);
        BenchRows::FillPatient(patient, tableRows + i);
        const QByteArray payload = flooder
                                       ->Message(MessageTypeServiceCommand, msTakeUpdatePatient, patient.ID(),
                                                 patient.SaveToString(), UpdateActionChange)
                                       ->SaveToString();
        frames.push_back(QByteArray::number(payload.size()) + ';' + payload);
    }
    int rows = 0;
    const auto feed = [&] {
        for (int i = 0; i < 64 && rows < FloodRows && flooder->IsConnected() &&
                        flooder->Socket()->bytesToWrite() < InFlightBytes;
             ++i)
            flooder->SendRaw(frames[size_t(rows++)]);
    };
    std::vector<double> alone;
    std::vector<double> during;
    double rowsPerSecond = 0;
    int lost = 0;
    int unfinished = 0;
    for (auto _ : State) {
        for (int i = 0; i < 50; ++i) {
            alone.push_back(RoundTrip(*asker, [] {}));
            TestSupport::ProcessEventsFor(PauseMs);
        }
        QElapsedTimer flood;
        flood.start();
        rows = 0;
        while (flood.elapsed() < FloodMs) {
            const double ms = RoundTrip(*asker, feed);
            if (ms < 0)
                ++lost;
            else
                during.push_back(ms);
            TestSupport::WaitUntil(
                [&] {
                    feed();
                    return false;
                },
                PauseMs);
        }
        // The flooding client's own answer comes after all its rows.
        const int sent = rows;
        const double last = RoundTrip(
            *flooder, [] {}, 120000);
        // A service that cannot catch up within the wait still has its
        // round trips reported; its rate is not known then.
        if (last < 0)
            unfinished = 1;
        else
            rowsPerSecond = sent / (double(flood.nsecsElapsed()) / 1e9);
    }
    State.counters["alone_median_ms"] = At(alone, 0.5);
    State.counters["median_ms"] = At(during, 0.5);
    State.counters["p99_ms"] = At(during, 0.99);
    State.counters["max_ms"] = At(during, 1.0);
    State.counters["round_trips"] = double(during.size());
    State.counters["unanswered"] = lost;
    State.counters["rows_per_s"] = rowsPerSecond;
    State.counters["flood_unanswered"] = unfinished;
}
BENCHMARK(BM_RoundTripBesideAClientFlood)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
#endif
