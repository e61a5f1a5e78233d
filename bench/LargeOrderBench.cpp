// One large lab order over a partner link, end to end, with two real service
// processes over TLS on loopback: from the order marked at the practice until
// the practice's client hears of its acknowledgement. Meanwhile a second
// client at each site asks its service for its values again and again; the
// longest of those round trips tells how long either service's event loop
// was held by the order. The order's free text is range(0) MiB, so that the
// whole order stays just below the size limit for the largest case.
//
// The laboratory alone: a scripted partner sends the order's frame straight
// to a real laboratory service, and a client of the laboratory asks for its
// values meanwhile; the time to the acknowledgement and the longest and the
// median of those round trips.
#ifdef QUORVEX_BENCH_PROCESSES
#include "bench/BenchApplication.h"
#include "messaging/SocketEnums.h"
#include "tests/support/service/PracticeAndLab.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using ServiceTestSupport::LongWait;
using ServiceTestSupport::TPracticeAndLab;
using ServiceTestSupport::TScriptedClient;

// Free text of about that many bytes, of words as an order's notes have them.
QByteArray FreeText(qint64 Bytes)
{
    const QByteArray word = "Verlaufskontrolle bei Diabetes mellitus Typ 2, ";
    QByteArray text;
    text.reserve(Bytes);
    while (text.size() + word.size() <= Bytes)
        text += word;
    return text;
}

constexpr int RoundTripPauseMs = 50;

struct TRoundTrips
{
    double Longest = 0;
    int Count = 0;
};

// Asks the client's service for its values once; the seconds it took, -1
// without an answer.
double RoundTrip(TScriptedClient& Client)
{
    const int before = Client.CountOf(msTakeServiceValues);
    QElapsedTimer timer;
    timer.start();
    Client.Send(MessageTypeServiceCommand, msGetServiceValues);
    if (!Client.WaitFor(msTakeServiceValues, before + 1, LongWait))
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

void BM_LargeOrderAnswerAndRoundTrips(benchmark::State& State)
{
    BenchApplication::Ensure();
    const qint64 bytes = State.range(0) * 1024 * 1024 - 1024 * 1024;
    TPracticeAndLab road;
    // The practice's clients are of this build: they take status news.
    road.Practice.ClientProperties.TakesStatusNews = true;
    road.StartPracticeAndLab();
    if (::testing::Test::HasFatalFailure()) {
        State.SkipWithError("the practice and the laboratory did not start");
        return;
    }
    auto labClient = ServiceTestSupport::ReadyClient(road.LabPki, road.Lab.ClientPort, {},
                                                     OptionsDefaults::DefaultPasswordHash());
    ServiceTestSupport::TPeerProperties other;
    other.IdentityID = "1000000002";
    other.MacAddress = "0A0B0C0D0E02";
    other.TakesStatusNews = true;
    auto practiceClient = ServiceTestSupport::ReadyClient(road.Pki, road.Practice.ClientPort, other,
                                                          OptionsDefaults::DefaultPasswordHash());
    if (!labClient || !practiceClient) {
        State.SkipWithError("no second client");
        return;
    }
    const QByteArray text = FreeText(bytes);
    TRoundTrips lab;
    TRoundTrips practice;
    double answered = -1;
    int number = 0;
    for (auto _ : State) {
        const int acks = road.Practice.Client().CountOf(msAckLaborauftrag);
        QElapsedTimer timer;
        timer.start();
        road.Order("G" + QByteArray::number(100000 + number++), {}, text);
        // Round trips at both sites until the acknowledgement is there.
        while (road.Practice.Client().CountOf(msAckLaborauftrag) <= acks && timer.elapsed() < 4 * LongWait) {
            const double atLab = RoundTrip(*labClient);
            const double atPractice = RoundTrip(*practiceClient);
            if (atLab < 0 || atPractice < 0) {
                State.SkipWithError("a round trip was not answered");
                return;
            }
            lab.Longest = std::max(lab.Longest, atLab);
            practice.Longest = std::max(practice.Longest, atPractice);
            ++lab.Count;
            ++practice.Count;
            // A client asks now and then, not without pause: its requests
            // must not be what keeps the services busy.
            TestSupport::ProcessEventsFor(RoundTripPauseMs);
        }
        if (road.Practice.Client().CountOf(msAckLaborauftrag) <= acks) {
            State.SkipWithError("the order was not acknowledged");
            return;
        }
        answered = timer.nsecsElapsed() / 1e9;
        State.SetIterationTime(answered);
    }
    State.SetBytesProcessed(State.iterations() * text.size());
    State.counters["answer_s"] = answered;
    State.counters["lab_longest_round_trip_s"] = lab.Longest;
    State.counters["practice_longest_round_trip_s"] = practice.Longest;
    State.counters["round_trips"] = lab.Count + practice.Count;
    State.counters["order_limit_MiB"] = double(SocketEnums::MaxOrderBytes) / (1024 * 1024);
    road.Practice.Stop();
    road.Lab.Stop();
}
// 30 MiB of free text, and as much as fits below the limit once encrypted.
BENCHMARK(BM_LargeOrderAnswerAndRoundTrips)
    ->Arg(30)
    ->Arg(SocketEnums::MaxOrderBytes * 3 / 4 / (1024 * 1024) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LargeOrderAtTheLab(benchmark::State& State)
{
    BenchApplication::Ensure();
    const qint64 bytes = State.range(0) * 1024 * 1024 - 1024 * 1024;
    TPracticeAndLab road;
    if (!QDir().mkpath(road.ZumKIS()) || !QDir().mkpath(road.VomKIS()) || !road.Lab.Start()) {
        State.SkipWithError("the laboratory did not start");
        return;
    }
    road.ConfigureLab();
    if (::testing::Test::HasFatalFailure()) {
        State.SkipWithError("the laboratory could not be set up");
        return;
    }
    auto client = ServiceTestSupport::ReadyClient(road.LabPki, road.Lab.ClientPort, {},
                                                  OptionsDefaults::DefaultPasswordHash());
    auto partner = road.LabPartner();
    if (!client || !partner) {
        State.SkipWithError("no client or no partner logged in");
        return;
    }
    const QByteArray text = FreeText(bytes);
    std::vector<double> trips;
    double acknowledged = -1;
    for (auto _ : State) {
        auto message = road.OrderMessage(*partner, text);
        if (!message) {
            State.SkipWithError("the order could not be encrypted");
            return;
        }
        const int acks = partner->CountOf(msAckLaborauftrag);
        QElapsedTimer timer;
        timer.start();
        partner->Send(*message);
        while (partner->CountOf(msAckLaborauftrag) <= acks && timer.elapsed() < 4 * LongWait) {
            const double trip = RoundTrip(*client);
            if (trip < 0) {
                State.SkipWithError("a round trip was not answered");
                return;
            }
            trips.push_back(trip);
            TestSupport::ProcessEventsFor(RoundTripPauseMs);
        }
        if (partner->CountOf(msAckLaborauftrag) <= acks) {
            State.SkipWithError("the order was not acknowledged");
            return;
        }
        acknowledged = timer.nsecsElapsed() / 1e9;
        State.SetIterationTime(acknowledged);
    }
    std::sort(trips.begin(), trips.end());
    State.SetBytesProcessed(State.iterations() * text.size());
    State.counters["ack_s"] = acknowledged;
    State.counters["longest_round_trip_s"] = trips.empty() ? 0 : trips.back();
    State.counters["median_round_trip_s"] = trips.empty() ? 0 : trips[trips.size() / 2];
    State.counters["round_trips"] = double(trips.size());
    road.Lab.Stop();
}
BENCHMARK(BM_LargeOrderAtTheLab)
    ->Arg(30)
    ->Arg(SocketEnums::MaxOrderBytes * 3 / 4 / (1024 * 1024) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
#endif
