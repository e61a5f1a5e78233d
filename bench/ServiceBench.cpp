// The service's start-up (the start handler and the start-up 3 s later, which
// loads the table files) with an empty database and with 100,000 rows in each
// of the send and receive job tables; and the longest event-loop stall of a
// table save of the 30 s timer with those two tables changed, against writing
// the same bytes as plain files the same durable way, in the same run.
//
// The send pass with 1,000 and 10,000 queued orders for one logged-in
// participant (its link replaced by one that takes every message without a
// network): orders marked for sending (new MessageID, copy, table save,
// encryption), against writing the same copies and table the same durable way;
// and orders in their sending state going again after a restart (encryption
// and messages only), against encrypting the same records.
//
// And, where the test certificates are at hand, twenty clients that load every
// table at once from the client server over TLS on loopback, and one client's
// load while a peer that never reads floods the server, against its load alone.
#include "bench/BenchFloor.h"
#include "core/BaseManagers.h"
#include "core/CryptUtils.h"
#include "core/FolderDefs.h"
#include "messaging/LaborauftragUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/PracticeDataGlobals.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/SocketMessagesUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/FileSystem.h"
#include "platform/Folders.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/MyApplicationServiceUtils.h"
#include "service/QuorvexModule.h"
#include "service/SendManagerUtils.h"
#include "service/ServiceManagers.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <limits>

#ifdef QUORVEX_BENCH_TLS
#include "bench/LoadingClient.h"
#include "service/MessageHandlerServiceUtils.h"
#include "service/SSLManagerUtils.h"
#include "tests/support/TlsTestSupport.h"
#include "tests/support/WaitSupport.h"

#include <QSslSocket>

#include <functional>
#include <sys/resource.h>
#include <vector>
#endif

#include <memory>

namespace {

constexpr int JobRows = 100000;

// One application, one private home and program folder for every benchmark
// here. The base managers live as long as the process.
class TServiceBenchEnvironment
{
public:
    static TServiceBenchEnvironment& Get()
    {
        static TServiceBenchEnvironment environment;
        return environment;
    }

    // Database folder with the job tables of JobRows rows each, made once.
    QString BigDatabase()
    {
        if (FBig.isEmpty()) {
            FBig = FRoot.path() + QStringLiteral("/big");
            QDir().mkpath(FBig);
            CreatePracticeDataGlobals(TProgramKind::Service);
            FillJobs();
            SendJobs->SaveToFile(FBig + QStringLiteral("/SendJobs.bin"));
            ReceiveJobs->SaveToFile(FBig + QStringLiteral("/ReceiveJobs.bin"));
            FreePracticeDataGlobals();
        }
        return FBig;
    }

    static void FillJobs()
    {
        for (int i = 0; i < JobRows; ++i) {
            const QByteArray number = "4711" + QByteArray::number(100000 + i);
            TSendJob* send = SendJobs->Add();
            send->SetPatientenID("0F3A9C1E2B4D6F8091A2B3C4D5E6F7A8");
            send->SetMandantenID("1E2B4D6F8091A2B3C4D5E6F7A80F3A9C");
            send->SetAuftragsnummer(number);
            send->SetBSNR("123456700");
            send->Laborauftrag()->SetNachname("Mustermann");
            send->Laborauftrag()->SetVorname("Johanna");
            send->Laborauftrag()->SetAuftragsnummer(number);
            TReceiveJob* receive = ReceiveJobs->Add();
            receive->SetAuftragsnummer(number);
            receive->SetPatientenID("0F3A9C1E2B4D6F8091A2B3C4D5E6F7A8");
            receive->Laborauftrag()->SetNachname("Musterfrau");
        }
    }

    QString Root() const { return FRoot.path(); }

private:
    TServiceBenchEnvironment()
    {
        qputenv("XDG_DATA_HOME", (FRoot.path() + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (FRoot.path() + QStringLiteral("/config")).toLocal8Bit());
        static int argc = 1;
        static char name[] = "quorvex_bench";
        static char* argv[] = {name, nullptr};
        // Another benchmark of the process may have made it already.
        if (!QCoreApplication::instance())
            FApplication = std::make_unique<QCoreApplication>(argc, argv);
        QDir().mkpath(FRoot.path() + QStringLiteral("/program"));
        Folders::OverrideProgramFolder(FRoot.path() + QStringLiteral("/program"));
        CreateBaseManagers();
    }

    QTemporaryDir FRoot;
    std::unique_ptr<QCoreApplication> FApplication;
    QString FBig;
};

// Starts the service over the given database folder's table files (copied
// into the service's own database folder) and frees it again.
void StartUp(benchmark::State& State, bool Big)
{
    TServiceBenchEnvironment& environment = TServiceBenchEnvironment::Get();
    const QString source = Big ? environment.BigDatabase() : QString();
    for (auto _ : State) {
        State.PauseTiming();
        QDir(environment.Root() + QStringLiteral("/data")).removeRecursively();
        CreatePracticeDataGlobals(TProgramKind::Service);
        CreateServiceManagers();
        MyApplicationServiceManager->CheckFolder();
        for (const QString& name : QDir(source).entryList(QDir::Files))
            QFile::copy(source + QLatin1Char('/') + name,
                        FolderDefs::DatabaseFolder + QLatin1Char('/') + name);
        auto module = std::make_unique<TQuorvexService>(TServiceParts());
        State.ResumeTiming();

        module->ServiceStart();
        module->TimerIniApplicationTimer();

        State.PauseTiming();
        benchmark::DoNotOptimize(SendJobs->Count());
        module.reset();
        FreeServiceManagers();
        FreePracticeDataGlobals();
        State.ResumeTiming();
    }
}

void BM_ServiceStartUpEmpty(benchmark::State& State)
{
    StartUp(State, false);
}
BENCHMARK(BM_ServiceStartUpEmpty)->Unit(benchmark::kMillisecond);

void BM_ServiceStartUp100kJobs(benchmark::State& State)
{
    StartUp(State, true);
}
BENCHMARK(BM_ServiceStartUp100kJobs)->Unit(benchmark::kMillisecond)->Iterations(3);

// The save timer's tick with both job tables changed, while the event loop
// runs: the longest the loop stands still until both files are saved (a 1 ms
// timer notes the largest gap between its ticks), and the whole save, against
// writing the same bytes as two plain files the same durable way in the same
// run. "stall_ms" is the best run's longest stall, "worst_stall_ms" the worst;
// "tiny_file_ms" and "worst_tiny_file_ms" the same for the durable replacement
// of a one-byte file between the runs, the least any one durable step costs.
// Argument 1 is the timer's tick; 0 is the save in one go that the tick made
// before, and that a stop or restart still makes. Arguments 2 and 3 are the
// same while the receive journal holds a row: the received jobs' file is then
// noted in the journal, by a digest of its bytes, before it takes its name.
void BM_SaveTimerStall100kJobs(benchmark::State& State)
{
    TServiceBenchEnvironment::Get();
    CreatePracticeDataGlobals(TProgramKind::Service);
    CreateServiceManagers();
    MyApplicationServiceManager->CheckFolder();
    TServiceBenchEnvironment::FillJobs();
    const QByteArray send = SendJobs->SaveToString();
    const QByteArray receive = ReceiveJobs->SaveToString();
    const QString plain = FolderDefs::DatabaseFolder + QStringLiteral("/plain");
    QDir().mkpath(plain);
    const double floor = BenchFloor::BestSeconds(
        [&] {
            FileSystem::WriteWholeFile(plain + QStringLiteral("/SendJobs.bin"), send);
            FileSystem::WriteWholeFile(plain + QStringLiteral("/ReceiveJobs.bin"), receive);
        },
        3);
    TQuorvexService module{TServiceParts()};
    double bestStall = std::numeric_limits<double>::max();
    double worstStall = 0;
    double bestSave = std::numeric_limits<double>::max();
    double bestTiny = std::numeric_limits<double>::max();
    double worstTiny = 0;
    const bool timer = State.range(0) % 2 == 1;
    const bool journaled = State.range(0) >= 2;
    for (auto _ : State) {
        SendJobs->Change();
        ReceiveJobs->Change();
        if (journaled)
            FileHandlerService->JournalReceived(
                {{TFileHandlerService::JournalReceiveJob, ReceiveJobs->GetItem(0)->SaveToString()}});
        double stall = 0;
        QEventLoop loop;
        QElapsedTimer save;
        QElapsedTimer since;
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, &loop, [&] {
            stall = std::max(stall, since.nsecsElapsed() / 1e9);
            since.start();
            if (!FileHandlerService->IsClassesChanged())
                loop.quit();
        });
        QTimer::singleShot(0, &loop, [&] {
            save.start();
            since.start();
            beat.start();
            if (timer)
                module.TimerSaveTimer();
            else
                FileHandlerService->SaveClasses();
        });
        loop.exec();
        bestSave = std::min(bestSave, save.nsecsElapsed() / 1e9);
        bestStall = std::min(bestStall, stall);
        worstStall = std::max(worstStall, stall);
        // What one durable step costs the disk at this moment: no save can
        // stall less than its sync and its folder's sync.
        for (int i = 0; i < 3; ++i) {
            const double took = BenchFloor::Seconds(
                [&] { FileSystem::WriteWholeFile(plain + QStringLiteral("/tiny.bin"), "x"); });
            bestTiny = std::min(bestTiny, took);
            worstTiny = std::max(worstTiny, took);
        }
    }
    State.SetBytesProcessed(State.iterations() * (send.size() + receive.size()));
    BenchFloor::SetCounters(State, floor, bestSave);
    State.counters["stall_ms"] = bestStall * 1000;
    State.counters["worst_stall_ms"] = worstStall * 1000;
    State.counters["tiny_file_ms"] = bestTiny * 1000;
    State.counters["worst_tiny_file_ms"] = worstTiny * 1000;
    State.counters["file_mb"] = double(send.size() + receive.size()) / 1e6;
    FreeServiceManagers();
    FreePracticeDataGlobals();
}
BENCHMARK(BM_SaveTimerStall100kJobs)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// The same bytes written as two whole files through the same durable path.
void BM_SaveBaselinePlainFiles100kJobs(benchmark::State& State)
{
    TServiceBenchEnvironment& environment = TServiceBenchEnvironment::Get();
    const QString big = environment.BigDatabase();
    QByteArray send;
    QByteArray receive;
    QString error;
    FileSystem::ReadWholeFile(big + QStringLiteral("/SendJobs.bin"), send, &error);
    FileSystem::ReadWholeFile(big + QStringLiteral("/ReceiveJobs.bin"), receive, &error);
    const QString target = environment.Root() + QStringLiteral("/plain");
    QDir().mkpath(target);
    for (auto _ : State) {
        FileSystem::WriteWholeFile(target + QStringLiteral("/SendJobs.bin"), send, &error);
        FileSystem::WriteWholeFile(target + QStringLiteral("/ReceiveJobs.bin"), receive, &error);
    }
    State.SetBytesProcessed(State.iterations() * (send.size() + receive.size()));
}
BENCHMARK(BM_SaveBaselinePlainFiles100kJobs)->Unit(benchmark::kMillisecond)->Iterations(5);

// A participant's link that is logged in and takes every message as the real
// one does (its record written), without a network.
class TOfflineSendManager : public TSendManager
{
public:
    qint64 Sent = 0;

protected:
    bool LinkLoggedIn(TTeilnehmer&) const override { return true; }
    quint64 LinkLoginNumber(TTeilnehmer&) const override { return 1; }
    bool LinkConnected(TTeilnehmer&) const override { return true; }
    void LinkConnect(TTeilnehmer&) override {}
    bool LinkSend(TTeilnehmer&, std::unique_ptr<TSocketMessage> SocketMessage) override
    {
        benchmark::DoNotOptimize(SocketMessage->SaveToString());
        ++Sent;
        return true;
    }
};

// The service's tables with Count orders of one practice, doctor and
// patient for one participant, for the lifetime of the object.
class TQueuedOrders
{
public:
    explicit TQueuedOrders(int Count)
    {
        TServiceBenchEnvironment::Get();
        QDir(TServiceBenchEnvironment::Get().Root() + QStringLiteral("/data")).removeRecursively();
        CreatePracticeDataGlobals(TProgramKind::Service);
        CreateServiceManagers();
        MyApplicationServiceManager->CheckFolder();
        TMandant* mandant = Mandanten->Add();
        mandant->SetBSNR("123456700");
        TUser* user = mandant->Users()->Add();
        user->SetNachname("Hausarzt");
        TPatient* patient = Patienten->Add();
        patient->SetNachname("Mustermann");
        patient->SetVorname("Johanna");
        Teilnehmer = Teilnehmers->Add();
        Teilnehmer->SetInstitution("Labor");
        for (int i = 0; i < Count; ++i) {
            TSendJob* job = SendJobs->Add();
            job->SetTeilnehmerID(Teilnehmer->ID());
            job->SetMandantenID(mandant->ID());
            job->SetUserID(user->ID());
            job->SetPatientenID(patient->ID());
            job->SetAuftragsnummer("4711" + QByteArray::number(100000 + i));
            job->Laborauftrag()->SetNachname("Mustermann");
            job->Laborauftrag()->SetVorname("Johanna");
        }
    }
    ~TQueuedOrders()
    {
        FreeServiceManagers();
        FreePracticeDataGlobals();
    }
    TQueuedOrders(const TQueuedOrders&) = delete;
    TQueuedOrders& operator=(const TQueuedOrders&) = delete;

    static void SetVersandStatus(TVersandStatus Status)
    {
        for (int i = 0; i < SendJobs->Count(); ++i)
            SendJobs->GetItem(i)->SetVersandStatus(Status);
    }

    TTeilnehmer* Teilnehmer = nullptr;
};

// The least the pass must do for its orders: encrypt patient and job of
// each, write each copy, make the copies durable together (in the parts the
// pass uses, as each waiting copy holds a file open) and save the table.
double SendPassFloorSeconds()
{
    const QByteArray key = Teilnehmers->GetItem(0)->Schlüssel();
    const QByteArray patient = Patienten->GetItem(0)->SaveToString();
    QDir().mkpath(FolderDefs::DatabaseFolder + QStringLiteral("/VonPraxis"));
    return BenchFloor::BestSeconds(
        [&] {
            FileSystem::TAtomicFileBatch copies;
            for (int i = 0; i < SendJobs->Count(); ++i) {
                TSendJob* job = SendJobs->GetItem(i);
                const QByteArray record = job->SaveToString();
                QByteArray cipher;
                CryptUtils::EncryptAES128String(patient, key, cipher);
                CryptUtils::EncryptAES128String(record, key, cipher);
                benchmark::DoNotOptimize(cipher);
                copies.Add(TSendManager::VonPraxisFileName(job->ID()), record);
                if (copies.Count() >= TSendManager::MaxStagedCopies)
                    copies.Commit();
            }
            copies.Commit();
            SendJobs->SaveToFile(FileHandlerService->GetSendJobsBinFile());
        },
        3);
}

void BM_SendPassMarkedOrders(benchmark::State& State)
{
    TQueuedOrders orders(int(State.range(0)));
    TOfflineSendManager manager;
    double best = std::numeric_limits<double>::max();
    for (auto _ : State) {
        State.PauseTiming();
        TQueuedOrders::SetVersandStatus(VersandStatusAnstoßen);
        State.ResumeTiming();
        best = std::min(best, BenchFloor::Seconds([&manager] { manager.TimerSendAufträgeOnTimer(); }));
    }
    State.SetItemsProcessed(manager.Sent);
    TQueuedOrders::SetVersandStatus(VersandStatusImVersand);
    BenchFloor::SetCounters(State, SendPassFloorSeconds(), best);
}
// The best of three passes, the later ones over copies that exist already, as the floor's.
BENCHMARK(BM_SendPassMarkedOrders)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The durable writes of that pass alone: one copy per order and the table.
void BM_SendPassBaselineCopies(benchmark::State& State)
{
    TQueuedOrders orders(int(State.range(0)));
    TQueuedOrders::SetVersandStatus(VersandStatusImVersand);
    const QString folder = FolderDefs::DatabaseFolder + QStringLiteral("/VonPraxis");
    QDir().mkpath(folder);
    QString error;
    for (auto _ : State) {
        for (int i = 0; i < SendJobs->Count(); ++i) {
            TSendJob* job = SendJobs->GetItem(i);
            FileSystem::WriteWholeFile(TSendManager::VonPraxisFileName(job->ID()), job->SaveToString(),
                                       &error);
        }
        SendJobs->SaveToFile(FileHandlerService->GetSendJobsBinFile());
    }
    State.SetItemsProcessed(State.iterations() * SendJobs->Count());
}
BENCHMARK(BM_SendPassBaselineCopies)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SendPassOrdersAgainAfterRestart(benchmark::State& State)
{
    TQueuedOrders orders(int(State.range(0)));
    TQueuedOrders::SetVersandStatus(VersandStatusImVersand);
    qint64 sent = 0;
    for (auto _ : State) {
        TOfflineSendManager manager;
        manager.TimerSendAufträgeOnTimer();
        sent += manager.Sent;
    }
    State.SetItemsProcessed(sent);
}
BENCHMARK(BM_SendPassOrdersAgainAfterRestart)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The encryption of that pass alone: patient and job of every order.
void BM_SendPassBaselineEncryption(benchmark::State& State)
{
    TQueuedOrders orders(int(State.range(0)));
    TQueuedOrders::SetVersandStatus(VersandStatusImVersand);
    const QByteArray key = orders.Teilnehmer->Schlüssel();
    const QByteArray patient = Patienten->GetItem(0)->SaveToString();
    for (auto _ : State) {
        for (int i = 0; i < SendJobs->Count(); ++i) {
            QByteArray cipher;
            CryptUtils::EncryptAES128String(patient, key, cipher);
            CryptUtils::EncryptAES128String(SendJobs->GetItem(i)->SaveToString(), key, cipher);
            benchmark::DoNotOptimize(cipher);
        }
    }
    State.SetItemsProcessed(State.iterations() * SendJobs->Count());
}
BENCHMARK(BM_SendPassBaselineEncryption)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

#ifdef QUORVEX_BENCH_TLS
// Twenty clients at once load every table, with 100,000 rows in each job
// table: the time until the last of them holds all ten, and the process's
// peak memory (kilobytes, clients and service together).
// The certificate files of a test authority in the program folder, for the
// client server's TLS.
void WriteTlsFiles()
{
    TServiceBenchEnvironment& environment = TServiceBenchEnvironment::Get();
    const TestSupport::TTestPki pki = TestSupport::MakeTestPki();
    const QString program = environment.Root() + QStringLiteral("/program/");
    FileSystem::WriteWholeFile(program + QStringLiteral("cacert.pem"), pki.CaCertificate.toPem(), nullptr);
    FileSystem::WriteWholeFile(program + QStringLiteral("01cert.pem"), pki.ServerCertificate.toPem(),
                               nullptr);
    FileSystem::WriteWholeFile(program + QStringLiteral("01key.pem"), pki.ServerKey.toPem(), nullptr);
}

void BM_TwentyClientsLoadTables100kJobs(benchmark::State& State)
{
    WriteTlsFiles();
    CreatePracticeDataGlobals(TProgramKind::Service);
    CreateServiceManagers();
    TServiceBenchEnvironment::FillJobs();
    if (!MessageHandlerService->InitialisizeServerSocket() ||
        !MessageHandlerService->ActivateSocketServer("127.0.0.1", 0)) {
        State.SkipWithError("the client server does not listen");
    } else {
        std::vector<std::unique_ptr<TLoadingClient>> clients;
        const auto all = [&clients](bool (TLoadingClient::*Done)() const) {
            return std::all_of(clients.begin(), clients.end(),
                               [Done](const auto& c) { return (*c.*Done)(); });
        };
        // The server lets only so many connections wait for their login, so
        // the clients come in groups of that many.
        bool loggedIn = true;
        for (int i = 0; i < TMessageHandlerService::MaxClientConnections && loggedIn; ++i) {
            clients.push_back(std::make_unique<TLoadingClient>(i, MessageHandlerService->ListenPort()));
            if (clients.size() % TServerSocketBase::MaxPendingConnections == 0 ||
                i + 1 == TMessageHandlerService::MaxClientConnections)
                loggedIn = TestSupport::WaitUntil([&] { return all(&TLoadingClient::Ready); }, 120000);
        }
        if (!loggedIn)
            State.SkipWithError("not every client logged in");
        qint64 bytes = 0;
        for (auto _ : State) {
            for (const auto& client : clients)
                client->LoadTables();
            if (!TestSupport::WaitUntil([&] { return all(&TLoadingClient::TablesAreLoaded); }, 600000)) {
                State.SkipWithError("not every client loaded its tables");
                break;
            }
        }
        for (const auto& client : clients)
            bytes += client->Bytes();
        State.SetBytesProcessed(bytes);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        State.counters["PeakMemoryKB"] = double(usage.ru_maxrss);
    }
    FreeServiceManagers();
    FreePracticeDataGlobals();
}
BENCHMARK(BM_TwentyClientsLoadTables100kJobs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A connection that has not logged in and reads nothing, sending its
// properties again and again; each answer carries back the request's large
// view identifier, so that answers pile up for it quickly.
class TNonReadingPeer
{
public:
    explicit TNonReadingPeer(quint16 Port)
    {
        FSocket.setPeerVerifyMode(QSslSocket::VerifyNone);
        FSocket.setReadBufferSize(1);
        TPartnerMessage properties;
        properties.FillDefaults();
        const std::unique_ptr<TSocketMessage> message = CreateSocketMessage(
            MessageTypeHandshake, msMyProperties, {}, {}, {}, {}, properties.SaveToString());
        message->ViewID = QByteArray(48 * 1024, 'v');
        const QByteArray payload = message->SaveToString();
        FFrame = QByteArray::number(payload.size()) + ';' + payload;
        FSocket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), Port);
    }

    bool Encrypted() const { return FSocket.isEncrypted(); }
    bool Closed() const { return FSocket.state() == QAbstractSocket::UnconnectedState; }
    // Keeps a few frames on their way while the connection lasts.
    void Feed()
    {
        if (FSocket.isEncrypted() && FSocket.bytesToWrite() < 4 * FFrame.size())
            FSocket.write(FFrame);
    }

private:
    QSslSocket FSocket;
    QByteArray FFrame;
};

// One client loads the ten tables (one request after the other) while a peer
// that never reads floods the client server until the server cuts it,
// against the same load with no other connection, in the same run: of_floor
// 1.0 means the peer cost the client nothing. cut_ms is the best time from
// the peer's first frame until the server had cut it.
void BM_ClientLoadBesideAPeerThatNeverReads(benchmark::State& State)
{
    WriteTlsFiles();
    CreatePracticeDataGlobals(TProgramKind::Service);
    CreateServiceManagers();
    if (!MessageHandlerService->InitialisizeServerSocket() ||
        !MessageHandlerService->ActivateSocketServer("127.0.0.1", 0)) {
        State.SkipWithError("the client server does not listen");
    } else {
        const quint16 port = MessageHandlerService->ListenPort();
        TLoadingClient client(0, port);
        const auto load = [&client](const std::function<void()>& Meanwhile) {
            client.LoadTables();
            return TestSupport::WaitUntil(
                [&] {
                    Meanwhile();
                    return client.TablesAreLoaded();
                },
                600000);
        };
        if (!TestSupport::WaitUntil([&] { return client.Ready(); }, 120000))
            State.SkipWithError("the client did not log in");
        for (auto _ : State) {
            const double floor = BenchFloor::BestSeconds([&] { load([] {}); });
            double beside = std::numeric_limits<double>::max();
            double cut = std::numeric_limits<double>::max();
            for (int run = 0; run < 5; ++run) {
                TNonReadingPeer peer(port);
                if (!TestSupport::WaitUntil([&] { return peer.Encrypted() || peer.Closed(); }, 120000) ||
                    peer.Closed()) {
                    State.SkipWithError("the peer did not get its connection");
                    break;
                }
                QElapsedTimer flood;
                flood.start();
                peer.Feed();
                beside = std::min(beside, BenchFloor::Seconds([&] { load([&] { peer.Feed(); }); }));
                if (!TestSupport::WaitUntil(
                        [&] {
                            peer.Feed();
                            return peer.Closed();
                        },
                        120000)) {
                    State.SkipWithError("the peer that never reads was not cut");
                    break;
                }
                cut = std::min(cut, flood.nsecsElapsed() / 1e6);
            }
            BenchFloor::SetCounters(State, floor, beside);
            State.counters["cut_ms"] = cut;
        }
    }
    FreeServiceManagers();
    FreePracticeDataGlobals();
}
BENCHMARK(BM_ClientLoadBesideAPeerThatNeverReads)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
#endif

} // namespace
