// A real QuorvexSrv process on loopback with two logged-in clients: one
// floods the service with changes as fast as it takes them (it keeps about
// 256 KiB of messages on their way): new patients (BM_RoundTripBesideAClientFlood)
// or deletions of the patients the tables hold (BM_RoundTripBesideADeletionFlood).
// The other asks for the service values, one round trip after the other,
// with a short pause between them. The argument is the rows the
// installation's large tables hold before (patients, orders, results).
//
// Reported: the asking client's round trip alone, before the flood
// (alone_median_ms, the baseline of the same run), and during the flood
// (median_ms, p99_ms, max_ms; the goal is below 100 ms), and the changes the
// service took per second meanwhile (rows_per_s: changes sent until the
// flooding client's own round trip after its last one came back, over that
// time). So that a long round trip can be told apart from the benchmark's own
// delay and from the machine's load, the times the scheduler counted during
// the longest round trip: own_at_max_ms, the processor time of this thread
// (sending the flood, reading the answers), service_at_max_ms, that of the
// service's event loop, and own_waiting_at_max_ms / service_waiting_at_max_ms,
// how long each was ready to run but waited for a processor. And
// max_ms_beside_new_journal / max_ms_otherwise: the longest round trip while
// the service's journal was made anew (at the first change, and after its
// rows were taken into the tables; new_journals counts those round trips),
// and the longest of the rest.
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
#include <QFileInfo>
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

// A thread's time on a processor and its time waiting for one (runnable but
// not run), in ms, as the kernel's scheduler counts them; zero where it does
// not tell.
struct TThreadTimes
{
    double RunMs = 0;
    double WaitMs = 0;
    TThreadTimes operator-(const TThreadTimes& Before) const
    {
        return {RunMs - Before.RunMs, WaitMs - Before.WaitMs};
    }
};

TThreadTimes ThreadTimes(const QString& Thread)
{
    QFile file(QStringLiteral("/proc/") + Thread + QStringLiteral("/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return {};
    return {fields[0].toDouble() / 1e6, fields[1].toDouble() / 1e6};
}

// One round trip of the service values; its time in ms, negative when no
// answer came. Meanwhile runs on every turn of the wait.
double RoundTrip(TScriptedClient& Client, const std::function<void()>& Meanwhile, int TimeoutMs = 60000)
{
    // What came before is not looked through again on every turn.
    Client.ClearReceived();
    const int before = 0;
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

enum class TFlood { Patients, Deletions };

void RoundTripBesideAFlood(benchmark::State& State, TFlood Kind)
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
    // The patients a deletion flood deletes, the first ones of the table.
    std::vector<QByteArray> deleted;
    if (Kind == TFlood::Deletions) {
        TPatienten patients;
        if (!patients.LoadFromFile(site.Installation.Database(QStringLiteral("Patienten.bin")))) {
            State.SkipWithError("the patients to delete could not be read");
            return;
        }
        for (int i = 0; i < std::min(patients.Count(), FloodRows); ++i)
            deleted.push_back(patients.GetItem(i)->ID());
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
    // The changes are framed before the flood: the benchmark's own work must
    // not delay its noticing of an answer.
    std::vector<QByteArray> frames;
    const int changes = Kind == TFlood::Deletions ? int(deleted.size()) : FloodRows;
    for (int i = 0; i < changes; ++i) {
        std::unique_ptr<TSocketMessage> message;
        if (Kind == TFlood::Deletions) {
            message = flooder->Message(MessageTypeServiceCommand, msTakeUpdatePatient, deleted[size_t(i)], {},
                                       UpdateActionDelete);
        } else {
            TPatient patient(nullptr);
            BenchRows::FillPatient(patient, tableRows + i);
            message = flooder->Message(MessageTypeServiceCommand, msTakeUpdatePatient, patient.ID(),
                                       patient.SaveToString(), UpdateActionChange);
        }
        const QByteArray payload = message->SaveToString();
        frames.push_back(QByteArray::number(payload.size()) + ';' + payload);
    }
    int rows = 0;
    const auto feed = [&] {
        for (int i = 0; i < 64 && rows < changes && flooder->IsConnected() &&
                        flooder->Socket()->bytesToWrite() < InFlightBytes;
             ++i)
            flooder->SendRaw(frames[size_t(rows++)]);
    };
    // The service's journal goes when its rows are taken into the tables,
    // and comes anew with the next change: it was not there before, or it is
    // smaller than before.
    const QString journal = site.Installation.Database(QStringLiteral("ReceiveJobs.journal"));
    const auto journalBytes = [&journal] {
        const QFileInfo info(journal);
        return info.exists() ? info.size() : qint64(-1);
    };
    // The benchmark's own thread and the service's main thread, whose event
    // loop answers.
    const QString own = QStringLiteral("thread-self");
    const QString service = QStringLiteral("%1/task/%1").arg(site.ProcessId());
    std::vector<double> alone;
    std::vector<double> during;
    double rowsPerSecond = 0;
    TThreadTimes ownAtMax;
    TThreadTimes serviceAtMax;
    double besideNewJournal = 0;
    double otherwise = 0;
    int newJournals = 0;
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
        qint64 bytesBefore = journalBytes();
        while (flood.elapsed() < FloodMs) {
            const bool missing = journalBytes() < 0;
            const TThreadTimes ownBefore = ThreadTimes(own);
            const TThreadTimes serviceBefore = ThreadTimes(service);
            const double ms = RoundTrip(*asker, feed);
            const qint64 bytesAfter = journalBytes();
            const bool renewed = bytesAfter >= 0 && (missing || bytesAfter < bytesBefore);
            bytesBefore = bytesAfter;
            if (ms < 0) {
                ++lost;
            } else {
                if (during.empty() || ms > *std::max_element(during.begin(), during.end())) {
                    ownAtMax = ThreadTimes(own) - ownBefore;
                    serviceAtMax = ThreadTimes(service) - serviceBefore;
                }
                during.push_back(ms);
                newJournals += renewed;
                (renewed ? besideNewJournal : otherwise) =
                    std::max(renewed ? besideNewJournal : otherwise, ms);
            }
            flooder->ClearReceived();
            TestSupport::WaitUntil(
                [&] {
                    feed();
                    return false;
                },
                PauseMs);
        }
        // The flooding client's own answer comes after all its changes.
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
    State.counters["own_at_max_ms"] = ownAtMax.RunMs;
    State.counters["own_waiting_at_max_ms"] = ownAtMax.WaitMs;
    State.counters["service_at_max_ms"] = serviceAtMax.RunMs;
    State.counters["service_waiting_at_max_ms"] = serviceAtMax.WaitMs;
    State.counters["max_ms_beside_new_journal"] = besideNewJournal;
    State.counters["max_ms_otherwise"] = otherwise;
    State.counters["new_journals"] = newJournals;
    State.counters["round_trips"] = double(during.size());
    State.counters["unanswered"] = lost;
    State.counters["rows_per_s"] = rowsPerSecond;
    State.counters["flood_unanswered"] = unfinished;
}

void BM_RoundTripBesideAClientFlood(benchmark::State& State)
{
    RoundTripBesideAFlood(State, TFlood::Patients);
}
BENCHMARK(BM_RoundTripBesideAClientFlood)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The patients of the table deleted one by one (at most FloodRows of them).
void BM_RoundTripBesideADeletionFlood(benchmark::State& State)
{
    RoundTripBesideAFlood(State, TFlood::Deletions);
}
BENCHMARK(BM_RoundTripBesideADeletionFlood)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
#endif
