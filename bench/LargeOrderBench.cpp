// One large lab order over a partner link, end to end, with two real service
// processes over TLS on loopback: from the order marked at the practice until
// the practice's client hears of its acknowledgement. Meanwhile a second
// client at each site, of this build, asks its service for its values again
// and again; the longest and the median of those round trips tell how long
// either service's event loop, or the order's news, held the answers. The order's free text is range(0) MiB,
// so that the whole order stays just below the size limit for the largest case.
//
// The laboratory alone: a scripted partner sends the order's frame straight
// to a real laboratory service, and a client of the laboratory asks for its
// values meanwhile; the time to the acknowledgement and the longest and the
// median of those round trips. The partner writes the frame a slice at a time
// as its socket sends it, and the client passes over large frames unread: the
// round trips time the laboratory, not this process's own work.
//
// A large result at the laboratory: a scripted partner asks for the result of
// its order, an LDT and a PDF of range(0) and range(1) KiB, and a client of
// the laboratory asks for its values meanwhile; the time to the answer's end
// and the longest and the median of those round trips.
//
// A large result at the practice: a real practice fetches the result of its
// order, an LDT and a PDF of the same sizes, from a real laboratory by its
// order number, and a second client of the practice asks for its values
// meanwhile; the time until the result is filed and its news heard, and the
// longest and the median of those round trips.
#ifdef QUORVEX_BENCH_PROCESSES
#include "bench/BenchApplication.h"
#include "messaging/ICSUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/SocketEnums.h"
#include "tests/support/service/PracticeAndLab.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSslSocket>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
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
    std::vector<double> Trips;
    double Longest() const { return Trips.empty() ? 0 : *std::max_element(Trips.begin(), Trips.end()); }
    double Median() const
    {
        std::vector<double> sorted = Trips;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
};

// A client of this build: it takes a large row's status news and a new large
// row's news in parts.
ServiceTestSupport::TPeerProperties CurrentClient(const QByteArray& IdentityID, const QByteArray& MacAddress)
{
    ServiceTestSupport::TPeerProperties properties;
    properties.IdentityID = IdentityID;
    properties.MacAddress = MacAddress;
    properties.TakesStatusNews = true;
    properties.TakesNewsParts = true;
    return properties;
}

// Asks the client's service for its values once; the seconds it took, -1
// without an answer. Answers counts the answers the client has had.
double RoundTrip(TScriptedClient& Client, const std::function<int()>& Answers)
{
    const int before = Answers();
    QElapsedTimer timer;
    timer.start();
    Client.Send(MessageTypeServiceCommand, msGetServiceValues);
    if (!TestSupport::WaitUntil([&] { return Answers() > before; }, LongWait))
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

double RoundTrip(TScriptedClient& Client)
{
    return RoundTrip(Client, [&Client] { return Client.CountOf(msTakeServiceValues); });
}

// A client of the laboratory that passes over large frames unread and counts
// the answers to its requests for the values: the news of a new job is as
// large as the order, and decoding it in this process would hold up the
// round trips that this process times, not the laboratory.
class TSkimmingClient
{
public:
    static constexpr quint32 LargestKept = 1024 * 1024;

    explicit TSkimmingClient(TScriptedClient& Client) : FReader(Client.Socket(), nullptr)
    {
        QSslSocket* socket = Client.Socket();
        QObject::disconnect(socket, &QIODevice::readyRead, nullptr, nullptr);
        FReader.SetLoggedIn();
        FReader.SetMaxFrameBytes(LargestKept);
        FReader.OnFrameRefused = [this](TSocketRW*, quint64, const QByteArray&) { ++FPassed; };
        FReader.OnReadSocketReady = [this](TSocketRW*, QByteArray& Payload) {
            TSocketMessage message;
            if (message.LoadFromString(Payload) && message.Command == msTakeServiceValues)
                ++FAnswers;
        };
        QObject::connect(socket, &QIODevice::readyRead, socket, [this] { FReader.ReadString(); });
    }

    int Answers() const { return FAnswers; }
    int Passed() const { return FPassed; }

private:
    TSocketRW FReader;
    int FAnswers = 0;
    int FPassed = 0;
};

// Writes Bytes to the partner's socket a slice at a time, as the socket sends
// them: one write of a whole large order would have this process encrypt it
// in one turn, which holds up the round trips it times.
class TSlicedWrite
{
public:
    static constexpr qint64 Window = 1024 * 1024;
    static constexpr qint64 Slice = 256 * 1024;

    TSlicedWrite(QSslSocket* Socket, QByteArray Bytes) : FSocket(Socket), FBytes(std::move(Bytes))
    {
        FConnections[0] =
            QObject::connect(Socket, &QSslSocket::encryptedBytesWritten, Socket, [this] { Feed(); });
        FConnections[1] = QObject::connect(Socket, &QIODevice::bytesWritten, Socket, [this] { Feed(); });
        Feed();
    }
    ~TSlicedWrite()
    {
        for (const QMetaObject::Connection& connection : FConnections)
            QObject::disconnect(connection);
    }
    TSlicedWrite(const TSlicedWrite&) = delete;
    TSlicedWrite& operator=(const TSlicedWrite&) = delete;

private:
    void Feed()
    {
        while (FSent < FBytes.size() && FSocket->bytesToWrite() + FSocket->encryptedBytesToWrite() < Window) {
            const qint64 slice = std::min(Slice, FBytes.size() - FSent);
            if (FSocket->write(FBytes.constData() + FSent, slice) != slice)
                return;
            FSent += slice;
        }
    }

    QSslSocket* FSocket;
    QByteArray FBytes;
    qint64 FSent = 0;
    QMetaObject::Connection FConnections[2];
};

void BM_LargeOrderAnswerAndRoundTrips(benchmark::State& State)
{
    BenchApplication::Ensure();
    const qint64 bytes = State.range(0) * 1024 * 1024 - 1024 * 1024;
    TPracticeAndLab road;
    // The practice's clients are of this build: they take status news.
    road.Practice.ClientProperties.TakesStatusNews = true;
    road.Practice.ClientProperties.TakesNewsParts = true;
    road.StartPracticeAndLab();
    if (::testing::Test::HasFatalFailure()) {
        State.SkipWithError("the practice and the laboratory did not start");
        return;
    }
    auto labClient = ServiceTestSupport::ReadyClient(road.LabPki, road.Lab.ClientPort,
                                                     CurrentClient("1000000001", "0A0B0C0D0E01"),
                                                     OptionsDefaults::DefaultPasswordHash());
    auto practiceClient = ServiceTestSupport::ReadyClient(road.Pki, road.Practice.ClientPort,
                                                          CurrentClient("1000000002", "0A0B0C0D0E02"),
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
            lab.Trips.push_back(atLab);
            practice.Trips.push_back(atPractice);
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
    State.counters["lab_longest_round_trip_s"] = lab.Longest();
    State.counters["lab_median_round_trip_s"] = lab.Median();
    State.counters["practice_longest_round_trip_s"] = practice.Longest();
    State.counters["practice_median_round_trip_s"] = practice.Median();
    State.counters["round_trips"] = double(lab.Trips.size() + practice.Trips.size());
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

// The laboratory alone, set up, with a client of it and a partner logged in;
// false, the benchmark skipped, when it cannot be.
bool StartLabAlone(benchmark::State& State, TPracticeAndLab& Road, std::unique_ptr<TScriptedClient>& Client,
                   std::unique_ptr<TScriptedClient>& Partner)
{
    if (!QDir().mkpath(Road.ZumKIS()) || !QDir().mkpath(Road.VomKIS()) || !Road.Lab.Start()) {
        State.SkipWithError("the laboratory did not start");
        return false;
    }
    Road.ConfigureLab();
    if (::testing::Test::HasFatalFailure()) {
        State.SkipWithError("the laboratory could not be set up");
        return false;
    }
    Client = ServiceTestSupport::ReadyClient(Road.LabPki, Road.Lab.ClientPort,
                                             CurrentClient("1000000001", "0A0B0C0D0E01"),
                                             OptionsDefaults::DefaultPasswordHash());
    Partner = Road.LabPartner();
    if (!Client || !Partner) {
        State.SkipWithError("no client or no partner logged in");
        return false;
    }
    return true;
}

// The client's round trips, one now and then, until Done or a long wait has
// passed; false, the benchmark skipped, when one was not answered.
bool RoundTripsUntil(benchmark::State& State, TScriptedClient& Client, const TSkimmingClient& Skimmed,
                     const std::function<bool()>& Done, std::vector<double>& Trips)
{
    QElapsedTimer timer;
    timer.start();
    while (!Done() && timer.elapsed() < 4 * LongWait) {
        const double trip = RoundTrip(Client, [&Skimmed] { return Skimmed.Answers(); });
        if (trip < 0) {
            State.SkipWithError("a round trip was not answered");
            return false;
        }
        Trips.push_back(trip);
        TestSupport::ProcessEventsFor(RoundTripPauseMs);
    }
    return true;
}

// RoundTripsUntil, and then the seconds since Started as the iteration's
// time in Took; false, the benchmark skipped with Failure, when Done did not
// come to pass.
bool TimedRoundTrips(benchmark::State& State, TScriptedClient& Client, const TSkimmingClient& Skimmed,
                     const std::function<bool()>& Done, std::vector<double>& Trips,
                     const QElapsedTimer& Started, const char* Failure, double& Took)
{
    if (!RoundTripsUntil(State, Client, Skimmed, Done, Trips))
        return false;
    if (!Done()) {
        State.SkipWithError(Failure);
        return false;
    }
    Took = Started.nsecsElapsed() / 1e9;
    State.SetIterationTime(Took);
    return true;
}

// The longest and the median of the round trips.
void CountTrips(benchmark::State& State, std::vector<double>& Trips)
{
    std::sort(Trips.begin(), Trips.end());
    State.counters["longest_round_trip_s"] = Trips.empty() ? 0 : Trips.back();
    State.counters["median_round_trip_s"] = Trips.empty() ? 0 : Trips[Trips.size() / 2];
    State.counters["round_trips"] = double(Trips.size());
}

void BM_LargeOrderAtTheLab(benchmark::State& State)
{
    BenchApplication::Ensure();
    const qint64 bytes = State.range(0) * 1024 * 1024 - 1024 * 1024;
    TPracticeAndLab road;
    std::unique_ptr<TScriptedClient> client;
    std::unique_ptr<TScriptedClient> partner;
    if (!StartLabAlone(State, road, client, partner))
        return;
    const TSkimmingClient skimmed(*client);
    const QByteArray text = FreeText(bytes);
    std::vector<double> trips;
    double acknowledged = -1;
    for (auto _ : State) {
        auto message = road.OrderMessage(*partner, text);
        if (!message) {
            State.SkipWithError("the order could not be encrypted");
            return;
        }
        QByteArray frame = message->SaveToString();
        frame.prepend(QByteArray::number(frame.size()) + ';');
        message.reset();
        const int acks = partner->CountOf(msAckLaborauftrag);
        QElapsedTimer timer;
        timer.start();
        const TSlicedWrite sending(partner->Socket(), std::move(frame));
        const auto acknowledgedNow = [&] { return partner->CountOf(msAckLaborauftrag) > acks; };
        if (!RoundTripsUntil(State, *client, skimmed, acknowledgedNow, trips))
            return;
        if (!acknowledgedNow()) {
            State.SkipWithError("the order was not acknowledged");
            return;
        }
        acknowledged = timer.nsecsElapsed() / 1e9;
        State.SetIterationTime(acknowledged);
    }
    State.SetBytesProcessed(State.iterations() * text.size());
    State.counters["ack_s"] = acknowledged;
    // The news of the new job, which the client had whole but did not read.
    State.counters["large_news"] = skimmed.Passed();
    CountTrips(State, trips);
    road.Lab.Stop();
}
BENCHMARK(BM_LargeOrderAtTheLab)
    ->Arg(30)
    ->Arg(SocketEnums::MaxOrderBytes * 3 / 4 / (1024 * 1024) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// LDT lines as a laboratory's information system writes them, with a few
// bytes beyond ASCII, to about that many bytes.
QByteArray LDTText(qint64 Bytes)
{
    const QByteArray line = "0298410K\xfc"
                            "rzel Gro\xdf"
                            "es Blutbild\r\n";
    QByteArray text;
    text.reserve(Bytes);
    while (text.size() + line.size() <= Bytes)
        text += line;
    return text;
}

// The result of order L4711, once Orderer has heard that the laboratory took
// the order, as the laboratory's information system files it: an LDT and a
// PDF of range(0) and range(1) KiB; false, the benchmark skipped, when the
// laboratory does not take either.
bool FileResultAtTheLab(benchmark::State& State, TPracticeAndLab& Road, TScriptedClient& Orderer,
                        QByteArray& LDT, QByteArray& PDF)
{
    if (!Orderer.WaitFor(msAckLaborauftrag, 1, LongWait)) {
        State.SkipWithError("the order was not acknowledged");
        return false;
    }
    LDT = LDTText(State.range(0) * 1024);
    PDF = QByteArray(State.range(1) * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < PDF.size(); ++i)
        PDF[i] = char(i * 7 + (i >> 12));
    if (!TestSupport::WriteFile(Road.VomKIS() + QStringLiteral("/L4711-1.LDT"), LDT) ||
        !TestSupport::WriteFile(Road.VomKIS() + QStringLiteral("/L4711-1.PDF"), PDF) ||
        !TestSupport::WaitUntil([&] { return QDir(Road.VomKIS()).isEmpty(); }, LongWait)) {
        State.SkipWithError("the result was not filed at the laboratory");
        return false;
    }
    return true;
}

void BM_LargeResultAtTheLab(benchmark::State& State)
{
    BenchApplication::Ensure();
    TPracticeAndLab road;
    std::unique_ptr<TScriptedClient> client;
    std::unique_ptr<TScriptedClient> partner;
    if (!StartLabAlone(State, road, client, partner))
        return;
    // The partner's order first: only the practice that ordered a result
    // may fetch it.
    auto order = road.OrderMessage(*partner, {});
    TMandant practice(nullptr);
    if (!order || !practice.LoadFromString(order->Parameter1)) {
        State.SkipWithError("no order");
        return;
    }
    partner->Send(*order);
    QByteArray ldt;
    QByteArray pdf;
    if (!FileResultAtTheLab(State, road, *partner, ldt, pdf))
        return;
    // From here on the partner's bytes are counted, not read into messages:
    // decoding a large answer in this process would hold up the round trips
    // measured here. The answer's end carries "False" (nothing more follows).
    QObject::disconnect(partner->Socket(), &QIODevice::readyRead, nullptr, nullptr);
    qint64 received = 0;
    QByteArray tail;
    QObject::connect(partner->Socket(), &QIODevice::readyRead, partner->Socket(), [&] {
        const QByteArray bytes = partner->Socket()->readAll();
        received += bytes.size();
        tail = (tail + bytes).right(512);
    });
    const qint64 files = ldt.size() + pdf.size();
    const TSkimmingClient skimmed(*client);
    std::vector<double> trips;
    double answered = -1;
    for (auto _ : State) {
        received = 0;
        tail.clear();
        auto request = partner->Message(MessageTypeServiceCommand, msBefundeAnfragen, practice.ID());
        request->Parameter2 = practice.BSNR();
        request->Parameter3 = "L4711";
        QElapsedTimer timer;
        timer.start();
        partner->Send(*request);
        const auto ended = [&] { return received > files && tail.contains("False"); };
        if (!TimedRoundTrips(State, *client, skimmed, ended, trips, timer, "the result did not come whole",
                             answered))
            return;
    }
    State.SetBytesProcessed(State.iterations() * (ldt.size() + pdf.size()));
    State.counters["answer_s"] = answered;
    CountTrips(State, trips);
    road.Lab.Stop();
}
// 33.5 MiB together, most of it the PDF, at either site.
void LargeResult(benchmark::internal::Benchmark* Benchmark)
{
    Benchmark->Args({1536, 32768})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_LargeResultAtTheLab)->Apply(LargeResult);

void BM_LargeResultAtThePractice(benchmark::State& State)
{
    BenchApplication::Ensure();
    TPracticeAndLab road;
    road.StartPracticeAndLab();
    if (::testing::Test::HasFatalFailure()) {
        State.SkipWithError("the practice and the laboratory did not start");
        return;
    }
    ServiceTestSupport::TPeerProperties other;
    other.IdentityID = "1000000002";
    other.MacAddress = "0A0B0C0D0E02";
    auto client = ServiceTestSupport::ReadyClient(road.Pki, road.Practice.ClientPort, other,
                                                  OptionsDefaults::DefaultPasswordHash());
    if (!client) {
        State.SkipWithError("no second client");
        return;
    }
    road.Order("L4711");
    QByteArray ldt;
    QByteArray pdf;
    if (!FileResultAtTheLab(State, road, road.Practice.Client(), ldt, pdf))
        return;
    // Each iteration fetches the result by its order number: the first files
    // it, the others find it filed already.
    const QString pdfFiled = road.PDFFolder() + QStringLiteral("/L4711.pdf");
    TScriptedClient& asking = road.Practice.Client();
    const TSkimmingClient skimmed(*client);
    std::vector<double> trips;
    double filed = -1;
    for (auto _ : State) {
        const int news = asking.CountOf(msNewBefundJob);
        QElapsedTimer timer;
        timer.start();
        auto request = asking.Message(MessageTypeServiceCommand, msBefundeAnfragen, road.TeilnehmerID);
        request->Parameter2 = "L4711";
        asking.Send(*request);
        const auto heard = [&] { return asking.CountOf(msNewBefundJob) > news; };
        if (!TimedRoundTrips(State, *client, skimmed, heard, trips, timer,
                             "the result was not heard of at the practice", filed))
            return;
        if (QFileInfo(pdfFiled).size() != pdf.size()) {
            State.SkipWithError("the result was not filed at the practice");
            return;
        }
    }
    State.SetBytesProcessed(State.iterations() * (ldt.size() + pdf.size()));
    State.counters["filed_s"] = filed;
    CountTrips(State, trips);
    road.Practice.Stop();
    road.Lab.Stop();
}
BENCHMARK(BM_LargeResultAtThePractice)->Apply(LargeResult);

} // namespace
#endif
