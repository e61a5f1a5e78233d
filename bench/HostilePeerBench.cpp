// A real QuorvexSrv process on loopback against hostile peers.
//
// Good logins during a flood: Workers peers keep opening connections to the
// client server (port 0) or to the partner server (port 1) that never log in,
// either stopping after TLS (kind 0) or after Hello and properties (kind 1),
// each opening a new one as soon as the service closed its last. Meanwhile a
// good client or partner logs in again and again, each time on a fresh
// connection, with the right password, one step after the other as the real
// ones do. Reported: the share of its tries that were logged in within 5 s
// (good_share; the goal is at least 0.95) and their median time.
//
// Memory after peers that never read: Peers logged-in clients ask for every
// table again and again and read nothing, until the service cuts them off at
// its queue limit. Reported: the service's resident size before them
// (before_MB), its peak meanwhile (peak_MB) and 10 s after the last one was
// cut (after_MB; the goal is within 50 MB of before_MB).
//
// Guessing passwords: Guessers connections try wrong passwords on the client
// server (port 0) or the partner server (port 1), each opening a new
// connection as soon as the service closed its last, either all from one
// address (spread 0) or each from an address of its own (spread 1), for
// GuessMs. Meanwhile a client of an address that logged in before logs in
// with the right password now and then. Reported: the refusals the guessers
// got per second (checks_per_s; the goal is below 1), and the right login's
// median time (right_login_ms).
//
// QUORVEX_BENCH_SERVICE, when set, names another build of the service to
// measure (an earlier one, for a comparison) with the same peers.
#ifdef QUORVEX_BENCH_PROCESSES
#include "bench/BenchApplication.h"
#include "core/CryptUtils.h"
#include "core/SecurityUtils.h"
#include "messaging/Defines.h"
#include "messaging/ServiceOptionsUtils.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/service/PracticeAndLab.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSslSocket>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using ProcessStatus::StatusKB;
using ServiceTestSupport::TScriptedClient;
using ServiceTestSupport::TSite;

constexpr int LoginDeadlineMs = 5000;
constexpr int GoodTries = 40;

QByteArray Frame(TMessageType Type, TMessageCommand Command, const QByteArray& Parameter1 = {},
                 const QByteArray& Data = {})
{
    const QByteArray payload =
        CreateSocketMessage(Type, Command, Parameter1, {}, {}, {}, Data)->SaveToString();
    return QByteArray::number(payload.size()) + ';' + payload;
}

QByteArray Properties(bool IsService, const QByteArray& MacAddress)
{
    TPartnerMessage properties;
    properties.FillDefaults();
    properties.IsService = IsService;
    properties.IsViewer = !IsService;
    properties.MacAddress = MacAddress;
    return properties.SaveToString();
}

// A peer that opens a connection (from Address, when given), writes its
// first bytes once TLS is up, hands what comes back to OnPayload (or drops
// it) and opens a new connection as soon as the service closed the last.
class TReconnectingPeer
{
public:
    TReconnectingPeer(quint16 Port, const QString& Address, const QByteArray& FirstBytes,
                      std::function<void(const TSocketMessage&)> OnMessage = {})
        : FPort(Port), FAddress(Address), FFirstBytes(FirstBytes), FOnMessage(std::move(OnMessage))
    {
        Open();
    }

    void Stop()
    {
        FStopped = true;
        if (FSocket)
            FSocket->abort();
    }

private:
    void Open()
    {
        if (FStopped)
            return;
        auto* socket = new QSslSocket;
        FSocket.reset(socket);
        FReader = std::make_unique<TSocketRW>(socket, this);
        FReader->OnReadSocketReady = [this](TSocketRW*, QByteArray& Payload) {
            TSocketMessage message;
            if (message.LoadFromString(Payload))
                FOnMessage(message);
        };
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        if (!FAddress.isEmpty())
            socket->bind(QHostAddress(FAddress));
        QObject::connect(socket, &QSslSocket::encrypted, socket, [this, socket] {
            if (!FFirstBytes.isEmpty())
                socket->write(FFirstBytes);
        });
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] {
            if (FOnMessage)
                FReader->ReadString();
            else
                socket->readAll();
        });
        QObject::connect(socket, &QAbstractSocket::stateChanged, socket,
                         [this, socket](QAbstractSocket::SocketState State) {
                             if (State != QAbstractSocket::UnconnectedState || FSocket.get() != socket)
                                 return;
                             FSocket.release()->deleteLater();
                             QMetaObject::invokeMethod(
                                 QCoreApplication::instance(), [this] { Open(); }, Qt::QueuedConnection);
                         });
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), FPort);
    }

    const quint16 FPort;
    const QString FAddress;
    const QByteArray FFirstBytes;
    const std::function<void(const TSocketMessage&)> FOnMessage;
    std::unique_ptr<QSslSocket> FSocket;
    std::unique_ptr<TSocketRW> FReader;
    bool FStopped = false;
};

// One flooding peer: a connection that never logs in (stopping after TLS,
// or after Hello and properties), and a new one as soon as the service
// closed it.
std::unique_ptr<TReconnectingPeer> FloodWorker(quint16 Port, bool Introduce, bool IsService)
{
    const QByteArray introduction =
        Introduce ? Frame(MessageTypeHandshake, msHello) +
                        Frame(MessageTypeHandshake, msMyProperties, {}, Properties(IsService, {}))
                  : QByteArray();
    return std::make_unique<TReconnectingPeer>(Port, QString(), introduction);
}

// A laboratory service whose partner server takes logins with LabPassword.
struct TLab
{
    TLab() : Site(Pki, 1)
    {
        // Another build of the service to measure.
        if (const QString other = qEnvironmentVariable("QUORVEX_BENCH_SERVICE"); !other.isEmpty())
            Usable = QFile::remove(Site.Installation.Executable()) &&
                     QFile::copy(other, Site.Installation.Executable());
        Usable = Usable && Site.Start();
        TServiceOptions options;
        Usable = Usable && Site.LoadOptions(options) &&
                 CryptUtils::EncryptAES128String(TSecurityManager::CreateIndyHash("Labor-Passwort"),
                                                 Defines::PasswordKey, LabPassword);
        if (!Usable)
            return;
        options.SetEingehendeVerbindungenActive(true);
        options.SetEingehendeVerbindungenPasswort(LabPassword);
        Site.SaveOptions(options);
    }

    TestSupport::TTestPki Pki = TestSupport::MakeTestPki();
    TSite Site;
    QByteArray LabPassword;
    bool Usable = true;
};

void BM_GuessingPasswords(benchmark::State& State)
{
    BenchApplication::Ensure();
    const bool partner = State.range(0) == 1;
    const bool spread = State.range(1) == 1;
    const int guessers = int(State.range(2));
    constexpr int GuessMs = 20000;
    TLab lab;
    if (!lab.Usable) {
        State.SkipWithError("the service did not start");
        return;
    }
    const quint16 port = partner ? lab.Site.PartnerPort : lab.Site.ClientPort;
    const QByteArray password = partner ? lab.LabPassword : OptionsDefaults::DefaultPasswordHash();
    QByteArray wrong = "0123456789ABCDEF0123456789ABCDEF";
    if (partner)
        CryptUtils::EncryptAES128String(TSecurityManager::CreateIndyHash("geraten"), Defines::PasswordKey,
                                        wrong);
    const auto login = [&] {
        TScriptedClient client(lab.Pki);
        client.Properties.IsService = partner;
        client.Properties.IsViewer = !partner;
        return client.Connect(port) && client.Login(password);
    };
    // 127.0.0.1 logs in before the guessing: a known address. The partner
    // server listens once the options have come.
    if (!TestSupport::WaitUntil(login)) {
        State.SkipWithError("no login before the guessing");
        return;
    }
    double checks = 0;
    std::vector<double> rightTimes;
    int rightFailed = 0;
    for (auto _ : State) {
        // One wrong password per connection.
        const QByteArray guess = Frame(MessageTypeHandshake, msHello) +
                                 Frame(MessageTypeHandshake, msMyProperties, {}, Properties(partner, {})) +
                                 Frame(MessageTypeHandshake, msLogin, wrong);
        int refusals = 0;
        std::vector<std::unique_ptr<TReconnectingPeer>> guessing;
        for (int i = 0; i < guessers; ++i)
            guessing.push_back(std::make_unique<TReconnectingPeer>(
                port, QStringLiteral("127.0.0.%1").arg(spread ? 10 + i : 5), guess,
                [&refusals](const TSocketMessage& Message) {
                    refusals += Message.Command == msBadPassword;
                }));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < GuessMs) {
            TestSupport::ProcessEventsFor(1000);
            QElapsedTimer right;
            right.start();
            if (login())
                rightTimes.push_back(double(right.nsecsElapsed()) / 1e6);
            else
                ++rightFailed;
        }
        for (auto& guesser : guessing)
            guesser->Stop();
        checks = refusals / (double(clock.nsecsElapsed()) / 1e9);
        TestSupport::ProcessEventsFor(100);
    }
    std::sort(rightTimes.begin(), rightTimes.end());
    State.counters["checks_per_s"] = checks;
    State.counters["right_login_ms"] = rightTimes.empty() ? 0 : rightTimes[rightTimes.size() / 2];
    State.counters["right_failed"] = rightFailed;
}
BENCHMARK(BM_GuessingPasswords)
    ->ArgNames({"partner", "spread", "guessers"})
    ->Args({0, 0, 30})
    ->Args({0, 1, 20})
    ->Args({1, 0, 30})
    ->Args({1, 1, 20})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GoodLoginsDuringAFlood(benchmark::State& State)
{
    BenchApplication::Ensure();
    const bool partner = State.range(0) == 1;
    const bool introduce = State.range(1) == 1;
    const int workers = int(State.range(2));
    TLab lab;
    if (!lab.Usable) {
        State.SkipWithError("the service did not start");
        return;
    }
    const quint16 port = partner ? lab.Site.PartnerPort : lab.Site.ClientPort;
    const QByteArray password = partner ? lab.LabPassword : OptionsDefaults::DefaultPasswordHash();
    // The partner server listens once the options have come.
    if (!TestSupport::WaitUntil([&] {
            TScriptedClient probe(lab.Pki);
            probe.Properties.IsService = partner;
            probe.Properties.IsViewer = !partner;
            return probe.Connect(port) && probe.Login(password);
        })) {
        State.SkipWithError("no login without a flood");
        return;
    }
    int good = 0;
    int tries = 0;
    std::map<std::string, int> lost;
    std::vector<double> times;
    for (auto _ : State) {
        std::vector<std::unique_ptr<TReconnectingPeer>> flood;
        for (int i = 0; i < workers; ++i)
            flood.push_back(FloodWorker(port, introduce, partner));
        // The flood is under way before the first try.
        TestSupport::ProcessEventsFor(1000);
        for (int i = 0; i < GoodTries; ++i) {
            // Spread over more than the login time of the flood's
            // connections, so that the tries also meet their closing and
            // reopening.
            TestSupport::ProcessEventsFor(250);
            QElapsedTimer clock;
            clock.start();
            TScriptedClient client(lab.Pki);
            client.Properties.IsService = partner;
            client.Properties.IsViewer = !partner;
            client.Properties.MacAddress = "0A0B0C0D" + QByteArray::number(1000 + i);
            const bool connected = client.Connect(port);
            const bool in = connected && client.Login(password);
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            ++tries;
            // Where the tries that failed ended.
            if (!in)
                ++lost[!connected                               ? "lost_at_tls"
                       : client.CountOf(msAckHello) == 0        ? "lost_at_hello"
                       : client.CountOf(msAckMyProperties) == 0 ? "lost_at_properties"
                                                                : "lost_at_login"];
            if (in && ms <= LoginDeadlineMs) {
                ++good;
                times.push_back(ms);
            }
        }
        for (auto& worker : flood)
            worker->Stop();
        TestSupport::ProcessEventsFor(100);
    }
    std::sort(times.begin(), times.end());
    State.counters["good_share"] = tries ? double(good) / tries : 0;
    State.counters["median_login_ms"] = times.empty() ? 0 : times[times.size() / 2];
    for (const auto& [where, count] : lost)
        State.counters[where] = count;
}
BENCHMARK(BM_GoodLoginsDuringAFlood)
    ->ArgNames({"partner", "introduced", "workers"})
    ->ArgsProduct({{0, 1}, {0, 1}, {10, 200}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A logged-in client that asks for every table again and again and reads
// nothing.
class TNonReadingClient
{
public:
    explicit TNonReadingClient(quint16 Port, int Number)
    {
        FSocket.setPeerVerifyMode(QSslSocket::VerifyNone);
        FSocket.setReadBufferSize(1);
        for (const char* table :
             {"Mandanten", "ReceiverMandanten", "Teilnehmer", "Patienten", "ReceiverPatienten", "SendJobs",
              "ReceiveJobs", "BefundJobs", "ReceiverBefundJobs", "Connections"})
            FRequests += Frame(MessageTypeServiceCommand, msGetTableData, table);
        QObject::connect(&FSocket, &QSslSocket::encrypted, &FSocket, [this, Number] {
            FSocket.write(Frame(MessageTypeHandshake, msHello) +
                          Frame(MessageTypeHandshake, msMyProperties, {},
                                Properties(false, "0A0B0C0D" + QByteArray::number(2000 + Number))) +
                          Frame(MessageTypeHandshake, msLogin, OptionsDefaults::DefaultPasswordHash()) +
                          Frame(MessageTypeHandshake, msOk));
        });
        FSocket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), Port);
    }

    bool Closed() const { return FSocket.state() == QAbstractSocket::UnconnectedState; }
    // Keeps requests on their way while the connection lasts.
    void Feed()
    {
        if (FSocket.isEncrypted() && FSocket.bytesToWrite() < 4 * FRequests.size())
            FSocket.write(FRequests);
    }

private:
    QSslSocket FSocket;
    QByteArray FRequests;
};

void BM_MemoryAfterPeersThatNeverRead(benchmark::State& State)
{
    BenchApplication::Ensure();
    TLab lab;
    if (!lab.Usable) {
        State.SkipWithError("the service did not start");
        return;
    }
    double before = 0;
    double peak = 0;
    double after = 0;
    for (auto _ : State) {
        const qint64 service = lab.Site.ProcessId();
        ProcessStatus::ResetPeak(service);
        before = double(StatusKB(service, "VmRSS")) / 1024;
        std::vector<std::unique_ptr<TNonReadingClient>> peers;
        for (int i = 0; i < State.range(0); ++i)
            peers.push_back(std::make_unique<TNonReadingClient>(lab.Site.ClientPort, i));
        const bool cut = TestSupport::WaitUntil(
            [&] {
                bool all = true;
                for (auto& peer : peers) {
                    peer->Feed();
                    all = all && peer->Closed();
                }
                return all;
            },
            600000);
        if (!cut) {
            State.SkipWithError("the service did not cut the peers off");
            break;
        }
        TestSupport::ProcessEventsFor(10000);
        peak = double(StatusKB(service, "VmHWM")) / 1024;
        after = double(StatusKB(service, "VmRSS")) / 1024;
    }
    State.counters["before_MB"] = before;
    State.counters["peak_MB"] = peak;
    State.counters["after_MB"] = after;
}
BENCHMARK(BM_MemoryAfterPeersThatNeverRead)
    ->ArgName("peers")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
#endif
