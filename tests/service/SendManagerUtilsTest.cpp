// The send manager against scripted partners over real TLS on the loopback
// interface: what goes out when, what is kept before it goes, what comes back.
#include "service/SendManagerUtils.h"

#include "core/CryptUtils.h"
#include "core/FilesAndFoldersUtils.h"
#include "core/FolderDefs.h"
#include "messaging/Defines.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/SendJobStatusUtils.h"
#include "messaging/SocketEnums.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "persistence/StreamClassesRecordIO.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Folders.h"
#include "service/MyApplicationServiceUtils.h"
#include "service/ReceiveManagerUtils.h"
#include "service/ServiceIntervals.h"
#include "tests/messaging/ScriptedPeer.h"
#include "tests/service/ReadOnlyForTheService.h"
#include "tests/service/ServiceGlobalsSupport.h"
#include "tests/service/ServiceTablesSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/service/ServiceTestSupport.h"

#include "service/MessageHandlerServiceUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using TestSupport::WaitUntil;

constexpr double MsPerDay = 86400000.0;

// The trace log kept in memory for the lifetime of the object.
class TScopedTraceLog
{
public:
    TScopedTraceLog()
    {
        Logger->SetLogFileMode(LogFileModeStringList);
        Logger->SetWithWriteToFile(true);
        Logger->Active = true;
        Logger->Rows.clear();
    }
    ~TScopedTraceLog()
    {
        Logger->Active = false;
        Logger->SetWithWriteToFile(false);
        Logger->Rows.clear();
    }
    TScopedTraceLog(const TScopedTraceLog&) = delete;
    TScopedTraceLog& operator=(const TScopedTraceLog&) = delete;

    // Some line holds the text.
    static bool Logged(const QString& Text)
    {
        return std::any_of(Logger->Rows.begin(), Logger->Rows.end(),
                           [&](const QString& row) { return row.contains(Text); });
    }
};

class SendManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MyApplicationServiceManager->CheckFolder());
        Mandant = Mandanten->Add();
        Mandant->SetBSNR("111111100");
        Mandant->SetInstitutionsname("Praxis Nord");
        User = Mandant->Users()->Add();
        User->SetNachname("Hausarzt");
        Patient = Patienten->Add();
        Patient->SetNachname("Muster");
        Patient->SetVorname("Erika");
        Peer = std::make_unique<TScriptedPeer>();
        Peer->ServeHandshake("geheim");
        T = AddTeilnehmer("Labor Süd", Peer->Port());

        // As the service module wires the hub to the send manager's part.
        const TServiceParts parts = ServiceParts();
        SameEventHandler->OnAckLaborauftrag = [parts](void* Sender, TSocketMessage* Message) {
            parts.AckLaborauftrag(static_cast<TTeilnehmer*>(Sender), Message);
        };
        SameEventHandler->OnImportBefund = [parts](void* Sender, TSocketMessage* Message) {
            parts.ImportBefund(static_cast<TTeilnehmer*>(Sender), Message);
        };
        SameEventHandler->OnCorruptBefund = [parts](void* Sender, TSocketMessage* Message) {
            parts.CorruptBefund(static_cast<TTeilnehmer*>(Sender), Message);
        };
    }

    void TearDown() override
    {
        SameEventHandler->OnAckLaborauftrag = nullptr;
        SameEventHandler->OnImportBefund = nullptr;
        SameEventHandler->OnCorruptBefund = nullptr;
        Peer.reset();
        delete MessageHandlerService;
        MessageHandlerService = nullptr;
    }

    static TTeilnehmer* AddTeilnehmer(const char* Institution, quint16 Port)
    {
        TTeilnehmer* t = Teilnehmers->Add();
        t->SetInstitution(TableUtils::Ansi(Institution));
        t->SetBSNR("987654300");
        t->SetIP("127.0.0.1");
        t->SetPort(Port);
        t->SetPasswort("geheim");
        return t;
    }

    TSendJob* AddJob(TTeilnehmer* Teilnehmer, TVersandStatus Status = VersandStatusAnstoßen)
    {
        TSendJob* job = SendJobs->Add();
        job->SetTeilnehmerID(Teilnehmer->ID());
        job->SetMandantenID(Mandant->ID());
        job->SetUserID(User->ID());
        job->SetPatientenID(Patient->ID());
        job->SetSendJobType(SendJobTypeLaborauftrag);
        job->SetVersandStatus(Status);
        return job;
    }

    static void Pass() { SendManager->TimerSendAufträgeOnTimer(); }

    // Connects the participant and waits for its login.
    static void LogIn(TTeilnehmer* Teilnehmer)
    {
        SendManager->ConnectTeilnehmer(*Teilnehmer);
        ASSERT_TRUE(WaitUntil([&] { return Teilnehmer->LoggedIn(); }));
    }

    // A pass, and the number of orders the partner has once it has Expected
    // (or after a short while, when nothing more is expected).
    std::size_t PassAndCountOrders(std::size_t Expected)
    {
        const std::size_t before = Peer->Messages(msLaborauftrag).size();
        Pass();
        if (Expected > before)
            WaitUntil([&] { return Peer->Messages(msLaborauftrag).size() >= Expected; });
        else
            TestSupport::ProcessEventsFor(50);
        return Peer->Messages(msLaborauftrag).size();
    }

    // The job of the partner's last order, decrypted with the participant's key.
    std::unique_ptr<TSendJob> LastOrder() const
    {
        QByteArray plain;
        EXPECT_TRUE(CryptUtils::DecryptAES128String(Peer->Messages(msLaborauftrag).back()->Data,
                                                    T->Schlüssel(), plain));
        auto job = std::make_unique<TSendJob>(nullptr);
        EXPECT_TRUE(job->LoadFromString(plain));
        return job;
    }

    static bool Logged(const QString& Text) { return TScopedTraceLog::Logged(Text); }

    // The idle check at At keeps T's link or closes it; a kept link is closed
    // here, so that each case of a table starts with a new one. Closed counts
    // the partner's closed connections.
    void IdleCheckAt(double At, bool Kept, int& Closed)
    {
        Clock::SetFixed(At);
        SendManager->TimerCloseSocketOnTimer();
        EXPECT_EQ(T->LastConnect != 0, Kept);
        if (Kept)
            T->DoDisconnect();
        ASSERT_TRUE(WaitUntil([&] { return Peer->ClosedConnections() == Closed + 1 && !T->Connected(); }));
        ++Closed;
    }

    static QString PassText() { return QStringLiteral("TSendManager.TimerSendAufträgeOnTimer... "); }

    int Entries(TProtocolType Type, const QString& Prefix) const
    {
        const QStringList texts = Capture.Texts(Type);
        return int(std::count_if(texts.begin(), texts.end(),
                                 [&](const QString& t) { return t.startsWith(Prefix); }));
    }

    // The client server with one logged-in client, on the service's TLS
    // context. Its TLS files go where the context reads them, the program
    // folder the partner has set.
    // TakesStatusNews: the client is of this build.
    std::unique_ptr<ServiceTestSupport::TScriptedClient> StartClientServer(bool TakesStatusNews = false)
    {
        const QString authorities = Folders::ProgramFolder() + QStringLiteral("/cacert.pem");
        const QByteArray partner = TestSupport::ReadFile(authorities);
        ServiceTestSupport::WriteTlsFiles(Pki, Folders::ProgramFolder());
        // The scripted partner's authority stays trusted beside the client server's.
        EXPECT_TRUE(TestSupport::WriteFile(authorities, Pki.CaCertificate.toPem() + partner));
        // A client server of its own, not wired to the service module.
        delete MessageHandlerService;
        MessageHandlerService = new TMessageHandlerService;
        EXPECT_TRUE(MessageHandlerService->InitialisizeServerSocket());
        EXPECT_TRUE(MessageHandlerService->ActivateSocketServer("127.0.0.1", 0));
        return ClientOfTheServer(TakesStatusNews);
    }

    // Another client of the client server started.
    std::unique_ptr<ServiceTestSupport::TScriptedClient>
    ClientOfTheServer(bool TakesStatusNews, const QByteArray& IdentityID = "1000000001")
    {
        auto client = std::make_unique<ServiceTestSupport::TScriptedClient>(Pki);
        client->Properties.TakesStatusNews = TakesStatusNews;
        client->Properties.IdentityID = IdentityID;
        EXPECT_TRUE(client->Connect(MessageHandlerService->ListenPort()));
        EXPECT_TRUE(client->LoginAndOk(OptionsDefaults::DefaultPasswordHash()));
        return client;
    }

    TestSupport::TScopedProgramFolder Program;
    ServiceTestSupport::TServiceGlobals Globals;
    TScopedTraceLog TraceLog;
    TestSupport::TTestPki Pki = TestSupport::MakeTestPki();
    TProtocolCapture Capture;
    std::unique_ptr<TScriptedPeer> Peer;
    TMandant* Mandant = nullptr;
    TUser* User = nullptr;
    TPatient* Patient = nullptr;
    TTeilnehmer* T = nullptr;
};

} // namespace

TEST_F(SendManagerTest, AnOrderGoesOutEncryptedOnlyAfterThePartnerAcceptedTheLogin)
{
    // A partner that lets the login wait.
    TScriptedPeer holding;
    holding.OnMessage = [](TScriptedPeer& Peer, TSocketMessage& Message) {
        if (Message.Command == msHello)
            Peer.Send(MessageTypeHandshake, msAckHello);
        if (Message.Command == msMyProperties)
            Peer.Send(MessageTypeHandshake, msAckMyProperties);
    };
    TTeilnehmer* lab = AddTeilnehmer("Labor Ost", holding.Port());
    TSendJob* job = AddJob(lab);
    const QByteArray firstMessageID = job->MessageID();

    Pass();
    ASSERT_TRUE(WaitUntil([&] { return !holding.Messages(msLogin).empty(); }));
    ASSERT_TRUE(lab->Connected());
    Pass(); // connected, not logged in: nothing goes, and no second connection
    TestSupport::ProcessEventsFor(50);
    EXPECT_EQ(job->VersandStatus(), VersandStatusAnstoßen);
    EXPECT_EQ(job->SendAttempts(), 2);
    EXPECT_EQ(holding.Connections(), 1);
    EXPECT_FALSE(QFileInfo::exists(TSendManager::VonPraxisFileName(job->ID())));

    holding.Send(MessageTypeHandshake, msAckLogin);
    ASSERT_TRUE(WaitUntil([&] { return lab->LoggedIn(); }));
    Pass();
    ASSERT_TRUE(WaitUntil([&] { return !holding.Messages(msLaborauftrag).empty(); }));
    EXPECT_EQ(holding.Commands(),
              (QList<TMessageCommand>{msHello, msMyProperties, msLogin, msOk, msLaborauftrag}));

    // The message: plain practice, doctor and participant; patient and job
    // under the participant's key; the job as it stands now, sent.
    const TSocketMessage& order = *holding.Messages(msLaborauftrag).front();
    EXPECT_EQ(order.MessageType, MessageTypeServiceCommand);
    EXPECT_EQ(order.Parameter1, Mandant->SaveToString());
    EXPECT_EQ(order.Parameter2, User->SaveToString());
    EXPECT_EQ(order.Parameter3, lab->SaveToString());
    EXPECT_EQ(order.Parameter5, job->ID());
    QByteArray patient;
    ASSERT_TRUE(CryptUtils::DecryptAES128String(order.Parameter4, lab->Schlüssel(), patient));
    EXPECT_EQ(patient, Patient->SaveToString());
    QByteArray sentJob;
    ASSERT_TRUE(CryptUtils::DecryptAES128String(order.Data, lab->Schlüssel(), sentJob));
    EXPECT_EQ(sentJob, job->SaveToString());
    EXPECT_NE(order.Data, sentJob);

    EXPECT_EQ(job->VersandStatus(), VersandStatusImVersand);
    EXPECT_EQ(job->SendAttempts(), 3);
    EXPECT_GT(job->Sendet(), 1.0);
    EXPECT_NE(job->MessageID(), firstMessageID);
    EXPECT_TRUE(WMisc::IsGUIDText(job->MessageID()));
    EXPECT_TRUE(lab->BefundAnfrageActiv());
    EXPECT_TRUE(Logged(
        QStringLiteral("TSendManager.TimerSendAufträgeOnTimer... send Job to Labor Ost / Muster, Erika")));

    // Kept before it went: the copy holds the sent state, and so does the
    // job a start after a crash finds.
    EXPECT_EQ(TestSupport::ReadFile(TSendManager::VonPraxisFileName(job->ID())), sentJob);
    const QByteArray id = job->ID();
    ServiceTestSupport::RestartFromFiles();
    TSendJob* kept = SendJobs->SendJobOfID(id);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->VersandStatus(), VersandStatusImVersand);
    EXPECT_EQ(kept->SaveToString(), sentJob);
}

TEST_F(SendManagerTest, NothingGoesOutWhoseSendingStateCannotBeKept)
{
    // A folder where the journal or the copies' folder would have to be.
    const QString copies = FolderDefs::DatabaseFolder + QStringLiteral("/VonPraxis");
    const struct
    {
        QString Blocked;
        bool AsFolder;
        const char* Entry;
    } cases[] = {
        {FileHandlerService->GetReceiveJournalFile(), true,
         "TSendManager.TimerSendAufträgeOnTimer... die Sendeaufträge konnten nicht gespeichert werden"},
        {copies, false, "TSendManager.TimerSendAufträgeOnTimer... die Kopie "},
    };
    LogIn(T);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Blocked.toStdString());
        QDir(copies).removeRecursively();
        if (c.AsFolder)
            ASSERT_TRUE(TestSupport::WriteFile(c.Blocked + QStringLiteral("/inside"), "x"));
        else
            ASSERT_TRUE(TestSupport::WriteFile(c.Blocked, "x"));
        TSendJob* job = AddJob(T);
        const QByteArray messageID = job->MessageID();
        Capture.Clear();
        Pass();
        TestSupport::ProcessEventsFor(50);
        EXPECT_TRUE(Peer->Messages(msLaborauftrag).empty());
        EXPECT_EQ(job->VersandStatus(), VersandStatusAnstoßen);
        EXPECT_EQ(job->MessageID(), messageID);
        EXPECT_LE(job->Sendet(), 1.0);
        EXPECT_EQ(Entries(ptError, QString::fromUtf8(c.Entry)), 1);
        QDir(c.Blocked).removeRecursively();
        QFile::remove(c.Blocked);
        SendJobs->Delete(job->Index());
    }
}

TEST_F(SendManagerTest, AQueueLongerThanOneBatchGoesWithEveryCopyKeptAndABlockedCopyHoldsOnlyItsJob)
{
    // More marked jobs than are made durable together, one of them in the
    // first part and one in a later one with a folder in the way of its copy.
    const int count = TSendManager::MaxStagedCopies + 3;
    const int blocked[] = {1, TSendManager::MaxStagedCopies + 1};
    std::vector<TSendJob*> jobs;
    for (int i = 0; i < count; ++i)
        jobs.push_back(AddJob(T));
    QList<QByteArray> messageIDs;
    for (const int b : blocked) {
        messageIDs << jobs[b]->MessageID();
        ASSERT_TRUE(QDir().mkpath(TSendManager::VonPraxisFileName(jobs[b]->ID())));
    }
    LogIn(T);
    ASSERT_EQ(PassAndCountOrders(count - 2), std::size_t(count - 2));

    EXPECT_EQ(Entries(ptError, PassText() + QStringLiteral("die Kopie ")), 2);
    // The jobs as they are now, against those a start after a crash finds.
    TSendJobs saved;
    for (TSendJob* job : jobs)
        saved.Add()->Assign(job);
    ServiceTestSupport::RestartFromFiles();
    QSet<QByteArray> ordered;
    for (const auto& order : Peer->Messages(msLaborauftrag))
        ordered.insert(order->Parameter5);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        TSendJob* job = saved.GetItem(i);
        const TSendJob* kept = SendJobs->SendJobOfID(job->ID());
        ASSERT_NE(kept, nullptr);
        const int at = int(std::find(std::begin(blocked), std::end(blocked), i) - std::begin(blocked));
        if (at < int(std::size(blocked))) {
            EXPECT_EQ(job->VersandStatus(), VersandStatusAnstoßen);
            EXPECT_EQ(job->MessageID(), messageIDs[at]);
            EXPECT_EQ(kept->VersandStatus(), VersandStatusAnstoßen);
            EXPECT_FALSE(ordered.contains(job->ID()));
            continue;
        }
        EXPECT_EQ(job->VersandStatus(), VersandStatusImVersand);
        EXPECT_EQ(TestSupport::ReadFile(TSendManager::VonPraxisFileName(job->ID())), job->SaveToString());
        EXPECT_EQ(kept->MessageID(), job->MessageID());
        EXPECT_TRUE(ordered.contains(job->ID()));
    }
    // No unfinished copy is left behind.
    const QStringList left = QDir(FolderDefs::DatabaseFolder + QStringLiteral("/VonPraxis"))
                                 .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left.size(), count - 2);
    for (const QString& name : left)
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
}

// A long queue goes in parts: the first is small, so that its orders leave
// at once, and each next one twice as large. A part makes only its own rows
// durable, whatever number of jobs the table holds.
TEST_F(SendManagerTest, ALongQueueGoesInGrowingPartsThatKeepOnlyTheirOwnRows)
{
    class TCountingCopies : public TSendManager
    {
    public:
        // The copies on disk as each order went.
        std::vector<int> CopiesAtSend;

    protected:
        bool LinkSend(TTeilnehmer& Teilnehmer, std::unique_ptr<TSocketMessage> SocketMessage) override
        {
            CopiesAtSend.push_back(int(QDir(FolderDefs::DatabaseFolder + QStringLiteral("/VonPraxis"))
                                           .entryList(QDir::Files)
                                           .size()));
            return TSendManager::LinkSend(Teilnehmer, std::move(SocketMessage));
        }
    };
    for (int i = 0; i < 500; ++i)
        AddJob(T, VersandStatusVersendet);
    FileHandlerService->SaveClasses();
    const QByteArray table = TestSupport::ReadFile(FileHandlerService->GetSendJobsBinFile());
    ASSERT_FALSE(table.isEmpty());
    constexpr int Orders = 100;
    static_assert(TSendManager::FirstStagedCopies == 16 && TSendManager::MaxStagedCopies >= 64);
    for (int i = 0; i < Orders; ++i)
        AddJob(T);
    LogIn(T);

    TCountingCopies counting;
    counting.TimerSendAufträgeOnTimer();
    // Parts of 16, 32 and the 52 left (of at most 64).
    std::vector<int> expected;
    for (int i = 0; i < Orders; ++i)
        expected.push_back(i < 16 ? 16 : i < 48 ? 48 : Orders);
    EXPECT_EQ(counting.CopiesAtSend, expected);
    ASSERT_TRUE(WaitUntil([&] { return Peer->Messages(msLaborauftrag).size() == std::size_t(Orders); }));

    // The table's file was not written again; a start after a crash finds
    // every order in its sending state all the same.
    EXPECT_EQ(TestSupport::ReadFile(FileHandlerService->GetSendJobsBinFile()), table);
    ServiceTestSupport::RestartFromFiles();
    ASSERT_EQ(SendJobs->Count(), 500 + Orders);
    int sending = 0;
    for (int i = 0; i < SendJobs->Count(); ++i)
        sending += SendJobs->GetItem(i)->VersandStatus() == VersandStatusImVersand ? 1 : 0;
    EXPECT_EQ(sending, Orders);
}

// The orders of a pass are handed to the network as each part goes, not only
// when the event loop next runs: on a long queue the partner takes the first
// parts while the pass makes the next ones durable.
TEST_F(SendManagerTest, TheOrdersOfAPassAreOnTheWireWhenThePassReturns)
{
    for (int i = 0; i < 3; ++i)
        AddJob(T);
    LogIn(T);
    Pass();
    QSslSocket* socket = T->WSocket();
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->bytesToWrite(), 0) << "nothing left unencrypted";
    EXPECT_EQ(socket->encryptedBytesToWrite(), 0) << "nothing left for the event loop to write";
    EXPECT_TRUE(WaitUntil([&] { return Peer->Messages(msLaborauftrag).size() == 3; }));
}

// A large order's job is written once for its copy, the journal, the clients
// and the order alike, not once for each of them; each gets the job as it
// went. So is that of an order large enough to go in steps.
TEST_F(SendManagerTest, ALargeOrdersJobIsWrittenOnceForAllThatTakeIt)
{
    const std::unique_ptr<ServiceTestSupport::TScriptedClient> client = StartClientServer();
    LogIn(T);
    int orders = 0;
    for (const qsizetype size : {qsizetype(1024 * 1024), TSendManager::StepwiseRecordBytes * 3 / 2}) {
        SCOPED_TRACE("free text of " + std::to_string(size) + " bytes");
        TSendJob* job = AddJob(T);
        job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(QByteArray(size, 'x'));
        const qint64 before = StreamClassesRecordIO::TRecordWriter::BytesWritten();
        Pass();
        ++orders;
        ASSERT_TRUE(WaitUntil([&] { return Peer->Messages(msLaborauftrag).size() == size_t(orders); }));
        ASSERT_TRUE(client->WaitFor(msBroadCastSendJob, orders));
        const qint64 written = StreamClassesRecordIO::TRecordWriter::BytesWritten() - before;

        const QByteArray record = job->SaveToString();
        // The job, the clients' message holding it, and the order holding it encrypted.
        const qint64 order = Peer->Messages(msLaborauftrag).back()->Data.size();
        EXPECT_LT(written, 2 * record.size() + order + record.size() / 4);
        EXPECT_EQ(LastOrder()->SaveToString(), record);
        EXPECT_EQ(client->Last(msBroadCastSendJob)->Data, record);
        EXPECT_EQ(TestSupport::ReadFile(TSendManager::VonPraxisFileName(job->ID())), record);
        const QByteArray id = job->ID();
        ServiceTestSupport::RestartFromFiles();
        ASSERT_NE(SendJobs->SendJobOfID(id), nullptr);
        EXPECT_EQ(SendJobs->SendJobOfID(id)->SaveToString(), record);
    }
}

// A large order goes in steps: between any two of them the service's clients
// are answered, and a pass leaves it alone. It leaves once, only after its
// copy and its sending state are on disk, encrypted as a small one is.
TEST_F(SendManagerTest, ALargeOrderGoesInStepsWhileTheClientsAreAnswered)
{
    const std::unique_ptr<ServiceTestSupport::TScriptedClient> client = StartClientServer();
    TSendJob* job = AddJob(T);
    job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(
        QByteArray(TSendManager::StepwiseRecordBytes + TSendManager::EncryptSliceBytes, 'y'));
    const QByteArray id = job->ID();
    LogIn(T);
    int released = 0;
    SendManager->HoldLarge = [&released] {
        if (released == 0)
            return true;
        --released;
        return false;
    };
    const auto cleanUp = qScopeGuard([] { SendManager->HoldLarge = nullptr; });
    Pass();
    ASSERT_TRUE(SendManager->IsSendingLarge());
    EXPECT_EQ(job->VersandStatus(), VersandStatusImVersand);
    int held = 0;
    bool kept = false;
    for (int steps = 1; SendManager->IsSendingLarge(); ++steps) {
        ASSERT_LT(steps, 20);
        ASSERT_TRUE(WaitUntil(
            [steps] { return !SendManager->IsSendingLarge() || SendManager->LargeSteps() == steps; }));
        if (!SendManager->IsSendingLarge())
            break;
        const int answers = client->CountOf(msTakeServiceValues);
        client->Send(MessageTypeServiceCommand, msGetServiceValues);
        ASSERT_TRUE(client->WaitFor(msTakeServiceValues, answers + 1)) << "after step " << steps;
        Pass();
        TestSupport::ProcessEventsFor(10);
        EXPECT_TRUE(Peer->Messages(msLaborauftrag).empty()) << "after step " << steps;
        // Once its state is journaled, a start after a crash finds it being sent.
        kept =
            kept ||
            (QFileInfo::exists(TSendManager::VonPraxisFileName(id)) &&
             TestSupport::ReadFile(FileHandlerService->GetReceiveJournalFile()).contains(job->MessageID()));
        ++held;
        ++released;
    }
    EXPECT_TRUE(kept) << "kept between two steps before it went";
    EXPECT_GE(held, 4)
        << "copy, its sync, the journal and the encryption in slices each in a turn of their own";
    ASSERT_TRUE(WaitUntil([&] { return Peer->Messages(msLaborauftrag).size() == 1; }));
    TestSupport::ProcessEventsFor(50);
    EXPECT_EQ(Peer->Messages(msLaborauftrag).size(), 1u);
    const QByteArray record = job->SaveToString();
    EXPECT_EQ(LastOrder()->SaveToString(), record);
    ASSERT_TRUE(client->WaitFor(msBroadCastSendJob));
    EXPECT_EQ(client->Last(msBroadCastSendJob)->Data, record);
    ServiceTestSupport::RestartFromFiles();
    ASSERT_NE(SendJobs->SendJobOfID(id), nullptr);
    EXPECT_EQ(SendJobs->SendJobOfID(id)->SaveToString(), record);
}

// A change made while a large order waits for its journal step (here another
// job's state, as an acknowledgement sets it, which is not journaled) is not
// in the journal: the next timed save still writes it, so that a start after a
// crash has it.
TEST_F(SendManagerTest, AChangeMadeWhileALargeOrderWaitsForItsJournalIsLeftToTheSave)
{
    TSendJob* job = AddJob(T);
    job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(
        QByteArray(TSendManager::StepwiseRecordBytes, 'y'));
    const QByteArray jobID = job->ID();
    TSendJob* other = AddJob(AddTeilnehmer("Labor West", 1));
    other->SetVersandStatus(VersandStatusImVersand);
    const QByteArray otherID = other->ID();
    FileHandlerService->SaveClasses();
    LogIn(T);
    bool held = true;
    SendManager->HoldLarge = [&held] { return held; };
    const auto cleanUp = qScopeGuard([] { SendManager->HoldLarge = nullptr; });
    Pass();
    ASSERT_TRUE(SendManager->IsSendingLarge());
    ASSERT_TRUE(WaitUntil([] { return SendManager->LargeSteps() == 1; }));
    other->SetVersandStatus(VersandStatusVersendet);
    held = false;
    ASSERT_TRUE(WaitUntil([&] { return Peer->Messages(msLaborauftrag).size() == 1; }));

    FileHandlerService->StartSaveClasses();
    ASSERT_TRUE(WaitUntil([] { return !FileHandlerService->IsSaving(); }));
    ServiceTestSupport::RestartFromFiles();
    ASSERT_NE(SendJobs->SendJobOfID(otherID), nullptr);
    EXPECT_EQ(SendJobs->SendJobOfID(otherID)->VersandStatus(), VersandStatusVersendet);
    ASSERT_NE(SendJobs->SendJobOfID(jobID), nullptr);
    EXPECT_EQ(SendJobs->SendJobOfID(jobID)->VersandStatus(), VersandStatusImVersand) << "journaled";
}

TEST_F(SendManagerTest, TheAcknowledgementMarksTheJobSentAndTellsTheClients)
{
    const std::unique_ptr<ServiceTestSupport::TScriptedClient> client = StartClientServer();
    TSendJob* job = AddJob(T);
    TSendJob* other = AddJob(AddTeilnehmer("Labor West", 1));
    other->SetVersandStatus(VersandStatusImVersand);
    LogIn(T);
    ASSERT_EQ(PassAndCountOrders(1), 1u);

    TScopedFixedClock clock(TestSupport::DateTime(2026, 5, 4, 10, 30));
    Peer->Send(MessageTypeServiceCommand, msAckLaborauftrag, job->ID());
    ASSERT_TRUE(WaitUntil([&] { return job->VersandStatus() == VersandStatusVersendet; }));
    EXPECT_EQ(job->Sendet(), TestSupport::DateTime(2026, 5, 4, 10, 30));
    ASSERT_TRUE(client->WaitFor(msAckLaborauftrag));
    EXPECT_EQ(client->Last(msAckLaborauftrag)->Parameter1, job->ID());
    EXPECT_FALSE(client->Last(msAckLaborauftrag)->Parameter2.isEmpty());

    // Unknown here (a client deleted it), or another participant's job: nothing changes.
    Peer->Send(MessageTypeServiceCommand, msAckLaborauftrag, RepeatedID('9'));
    Peer->Send(MessageTypeServiceCommand, msAckLaborauftrag, other->ID());
    ASSERT_TRUE(WaitUntil([&] {
        return Logged(QStringLiteral("AckLaborauftrag... SendJob-ID ") +
                      QString::fromLatin1(RepeatedID('9')) + QStringLiteral(" lokal unbekannt!")) &&
               Entries(ptError, QStringLiteral("AckLaborauftrag... SendJob-ID ")) == 1;
    }));
    EXPECT_EQ(other->VersandStatus(), VersandStatusImVersand);
    EXPECT_EQ(client->CountOf(msAckLaborauftrag), 1);
}

// The acknowledgement of a large order: a workstation of this build that
// holds the job hears of it without the form, an older one gets the whole
// row; both end with the row the practice holds.
TEST_F(SendManagerTest, TheAcknowledgementOfALargeOrderTellsEachWorkstationWhatItNeeds)
{
    const std::unique_ptr<ServiceTestSupport::TScriptedClient> current = StartClientServer(true);
    const std::unique_ptr<ServiceTestSupport::TScriptedClient> older = ClientOfTheServer(false, "1000000002");
    TSendJob* job = AddJob(T);
    job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(QByteArray(2 * 1024 * 1024, 'x'));
    // Both hear of it, as of a workstation's change.
    MessageHandlerService->SendToAllClientsChangedSendJob(job, {}, nullptr);
    LogIn(T);
    ASSERT_EQ(PassAndCountOrders(1), 1u);
    Peer->Send(MessageTypeServiceCommand, msAckLaborauftrag, job->ID());
    ASSERT_TRUE(WaitUntil([&] { return job->VersandStatus() == VersandStatusVersendet; }));
    const QByteArray record = job->SaveToString();
    ASSERT_TRUE(WaitUntil([&] {
        return ServiceTestSupport::HeldSendJob(*current, job->ID()) == record &&
               ServiceTestSupport::HeldSendJob(*older, job->ID()) == record;
    }));
    EXPECT_EQ(current->Last(msBroadCastSendJob)->Parameter3, SendJobStatusUtils::Mark);
    EXPECT_TRUE(older->Last(msBroadCastSendJob)->Parameter3.isEmpty());
}

// A partner that refuses an order for good names it by the message it
// answers (it did not read the order); a job too large to be taken does not
// go at all. Either job becomes a draft again with the reason, and no later
// pass offers it.
TEST_F(SendManagerTest, AnOrderRefusedForGoodOrTooLargeBecomesADraftAndIsNotOfferedAgain)
{
    const std::unique_ptr<ServiceTestSupport::TScriptedClient> client = StartClientServer();
    TSendJob* refused = AddJob(T);
    LogIn(T);
    ASSERT_EQ(PassAndCountOrders(1), 1u);
    const TSocketMessage& order = *Peer->Messages(msLaborauftrag).back();
    auto answer = CreateSocketMessage(MessageTypeServiceCommand, msBadLaborauftrag, {}, "70000000",
                                      "zu gross fuer den Empfaenger");
    answer->MessageID = order.MessageID;
    Peer->SendRaw(SocketEnums::AddLength(answer->SaveToString()));
    ASSERT_TRUE(WaitUntil([&] { return refused->VersandStatus() == VersandStatusNone; }));
    EXPECT_EQ(Entries(ptError, PassText() + QStringLiteral("der Auftrag ")), 1);
    EXPECT_TRUE(Capture.Texts(ptError).join('\n').contains(QStringLiteral("zu gross fuer den Empfaenger")));
    ASSERT_TRUE(client->WaitFor(msBroadCastSendJob));
    EXPECT_EQ(client->Last(msBroadCastSendJob)->Parameter1, refused->ID());

    TSendJob* large = AddJob(T);
    large->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(
        QByteArray(qsizetype(SocketEnums::MaxOrderBytes) * 3 / 4, 'x'));
    EXPECT_EQ(PassAndCountOrders(1), 1u) << "the large order does not go";
    EXPECT_EQ(large->VersandStatus(), VersandStatusNone);
    EXPECT_EQ(Entries(ptError, PassText() + QStringLiteral("der Auftrag ")), 2);
    EXPECT_TRUE(Capture.Texts(ptError).join('\n').contains(QStringLiteral("größer als die Grenze")));
    // Neither goes again.
    TScopedFixedClock later(Clock::Now() + 1);
    EXPECT_EQ(PassAndCountOrders(1), 1u);
}

TEST_F(SendManagerTest, AJobNotAcknowledgedGoesAgainOverTheNextConnectionAsTheSameOrder)
{
    TSendJob* job = AddJob(T);
    LogIn(T);
    ASSERT_EQ(PassAndCountOrders(1), 1u);
    const QByteArray sentID = job->MessageID();
    ASSERT_EQ(PassAndCountOrders(1), 1u); // same connection: it has gone already

    // The link drops before the acknowledgement: the pass connects again, and
    // after the login the job goes again, the same order.
    Peer->Drop();
    ASSERT_TRUE(WaitUntil([&] { return !T->Connected(); }));
    Pass();
    ASSERT_TRUE(WaitUntil([&] { return T->LoggedIn(); }));
    ASSERT_EQ(PassAndCountOrders(2), 2u);
    EXPECT_EQ(LastOrder()->MessageID(), sentID);
    EXPECT_EQ(job->MessageID(), sentID);
    EXPECT_EQ(job->VersandStatus(), VersandStatusImVersand);
    EXPECT_EQ(job->SendAttempts(), 3);

    // So does a service that starts afresh on a link that is up.
    TSendManager restarted;
    restarted.TimerSendAufträgeOnTimer();
    ASSERT_TRUE(WaitUntil([&] { return Peer->Messages(msLaborauftrag).size() == 3; }));
    EXPECT_EQ(LastOrder()->MessageID(), sentID);

    // The operator's "send again" is a new order.
    job->SetVersandStatus(VersandStatusAnstoßen);
    ASSERT_EQ(PassAndCountOrders(4), 4u);
    const std::unique_ptr<TSendJob> again = LastOrder();
    EXPECT_NE(again->MessageID(), sentID);
    EXPECT_EQ(again->MessageID(), job->MessageID());
    EXPECT_EQ(again->ID(), job->ID());
    EXPECT_EQ(TestSupport::ReadFile(TSendManager::VonPraxisFileName(job->ID())), job->SaveToString());
}

TEST_F(SendManagerTest, AJobThatCannotGoDoesNotHoldUpTheJobsBehindIt)
{
    quint16 closedPort = 0;
    {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        closedPort = server.serverPort();
    }
    TTeilnehmer* unreachable = AddTeilnehmer("Labor Fern", closedPort);
    LogIn(T);

    TSendJob* far1 = AddJob(unreachable);
    TSendJob* far2 = AddJob(unreachable);
    TSendJob* noUser = AddJob(T);
    noUser->SetUserID(RepeatedID('7'));
    TSendJob* noPatient = AddJob(T);
    noPatient->SetPatientenID(RepeatedID('8'));
    TSendJob* draft = AddJob(T, VersandStatusNone);
    TSendJob* sent = AddJob(T, VersandStatusVersendet);
    TSendJob* good = AddJob(T);

    Capture.Clear();
    ASSERT_EQ(PassAndCountOrders(1), 1u);
    EXPECT_EQ(LastOrder()->ID(), good->ID());
    EXPECT_EQ(good->VersandStatus(), VersandStatusImVersand);
    // One connect attempt for the unreachable participant, at its first job.
    EXPECT_EQ(Entries(ptSocket, QStringLiteral("Connect to Labor Fern 127.0.0.1:")), 1);
    EXPECT_EQ(far1->SendAttempts(), 1);
    EXPECT_EQ(far2->SendAttempts(), 0);
    // Its practice's doctor or its patient is gone: counted, and it waits.
    for (const TSendJob* held : {noUser, noPatient}) {
        EXPECT_EQ(held->SendAttempts(), 1);
        EXPECT_EQ(held->VersandStatus(), VersandStatusAnstoßen);
    }
    for (const TSendJob* untouched : {draft, sent})
        EXPECT_EQ(untouched->SendAttempts(), 0);
    EXPECT_EQ(noPatient->VersandStatus(), VersandStatusAnstoßen);
    EXPECT_EQ(draft->VersandStatus(), VersandStatusNone);
    EXPECT_EQ(sent->VersandStatus(), VersandStatusVersendet);
    for (const TSendJob* waiting : {far1, far2})
        EXPECT_EQ(waiting->VersandStatus(), VersandStatusAnstoßen);
}

TEST_F(SendManagerTest, AJobThatCannotGoIsReportedOncePerBackOffStepAndOpensNoLink)
{
    const double start = TestSupport::DateTime(2026, 5, 4, 10, 0);
    const double step1 = TSendManager::BackOffDelayMs(1) / MsPerDay;
    const double step2 = TSendManager::BackOffDelayMs(2) / MsPerDay;
    const double second = 1000 / MsPerDay;
    const struct
    {
        const char* Reason;
        std::function<void(TSendJob&)> Spoil;
    } cases[] = {
        {"der Arzt ", [](TSendJob& J) { J.SetUserID(RepeatedID('7')); }},
        {"der Patient ", [](TSendJob& J) { J.SetPatientenID(RepeatedID('8')); }},
        {"der Mandant ", [](TSendJob& J) { J.SetMandantenID(RepeatedID('6')); }},
        {"der Teilnehmer ", [](TSendJob& J) { J.SetTeilnehmerID(RepeatedID('5')); }},
        {"der Schlüssel von Labor Süd ist leer", [this](TSendJob&) { T->SetSchlüssel(QByteArray()); }},
    };
    const QByteArray key = T->Schlüssel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason);
        TScopedFixedClock clock(start);
        T->SetSchlüssel(key);
        TSendJob* job = AddJob(T);
        c.Spoil(*job);
        Capture.Clear();
        const auto reports = [&] {
            return int(
                Capture.Texts(ptError)
                    .filter(QStringLiteral("kann nicht versendet werden, ") + QString::fromUtf8(c.Reason))
                    .size());
        };

        Pass();
        Pass();
        EXPECT_EQ(reports(), 1);
        EXPECT_EQ(job->SendAttempts(), 1);
        Clock::SetFixed(start + step1 - second);
        Pass();
        EXPECT_EQ(reports(), 1);
        Clock::SetFixed(start + step1 + second);
        Pass();
        EXPECT_EQ(reports(), 2);
        EXPECT_EQ(job->SendAttempts(), 2);
        // The next step is longer.
        Clock::SetFixed(start + step1 + step1 + 2 * second);
        Pass();
        EXPECT_EQ(reports(), 2);
        Clock::SetFixed(start + step1 + step2 + 2 * second);
        Pass();
        EXPECT_EQ(reports(), 3);

        EXPECT_EQ(job->VersandStatus(), VersandStatusAnstoßen);
        TestSupport::ProcessEventsFor(20);
        EXPECT_EQ(Peer->Connections(), 0) << "no link for a job that cannot go";
        SendJobs->Delete(job->Index());
    }
    // The pauses grow up to the longest one.
    EXPECT_EQ(TSendManager::BackOffDelayMs(3), 4 * TSendManager::BackOffDelayMs(1));
    EXPECT_EQ(TSendManager::BackOffDelayMs(1000), TSendManager::BackOffMaxDelay);
}

// A partner that cannot be reached is told to the clients with the row of
// the job waiting for it, but not again at every failed attempt: a large
// order's row sent that often kept the service from its next attempt's login.
// The same hint comes again after the back-off step, another one at once, and
// so does the next failure after the job's row went without a hint.
TEST_F(SendManagerTest, AnUnreachablePartnerIsToldToTheClientsOncePerBackOffStepNotAtEveryAttempt)
{
    const std::unique_ptr<ServiceTestSupport::TScriptedClient> client = StartClientServer();
    quint16 closedPort = 0;
    {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        closedPort = server.serverPort();
    }
    // A partner that takes the connection and cuts it before the login.
    QTcpServer cutting;
    ASSERT_TRUE(cutting.listen(QHostAddress::LocalHost));
    QObject::connect(&cutting, &QTcpServer::newConnection, &cutting, [&cutting] {
        while (QTcpSocket* socket = cutting.nextPendingConnection()) {
            socket->abort();
            socket->deleteLater();
        }
    });
    TTeilnehmer* far = AddTeilnehmer("Labor Fern", closedPort);
    TSendJob* job = AddJob(far);
    const double start = TestSupport::DateTime(2026, 5, 4, 10, 0);
    const double step1 = TSendManager::BackOffDelayMs(1) / MsPerDay;
    const double second = 1000 / MsPerDay;
    TScopedFixedClock clock(start);
    const auto failures = [this] {
        return Capture.Texts(ptSocket).filter(QStringLiteral(" Error = ")).size();
    };
    // The rows of the job the client has once whatever the service told
    // before the answer to its request has come.
    const auto news = [&] {
        const int answers = client->CountOf(msTakeServiceValues);
        client->Send(MessageTypeServiceCommand, msGetServiceValues);
        EXPECT_TRUE(client->WaitFor(msTakeServiceValues, answers + 1));
        return client->CountOf(msBroadCastSendJob);
    };
    // A pass at At whose connect to Port fails; the news then.
    const auto attempt = [&](double At, quint16 Port) {
        Clock::SetFixed(At);
        far->SetPort(Port);
        const qsizetype before = failures();
        Pass();
        EXPECT_TRUE(WaitUntil([&] {
            return failures() > before &&
                   (!far->WSocket() || far->WSocket()->state() == QAbstractSocket::UnconnectedState);
        }));
        return news();
    };
    const QByteArray refused = "Partner nicht erreichbar: Verbindung abgelehnt";
    const struct
    {
        const char* Case;
        double At;
        quint16 Port;
        int News;
    } cases[] = {
        {"the first failure", start, closedPort, 1},
        {"the same failure again", start + second, closedPort, 1},
        {"and once more before the back-off step", start + step1 - second, closedPort, 1},
        {"after the back-off step", start + step1 + second, closedPort, 2},
        {"the next failure within the step", start + step1 + 2 * second, closedPort, 2},
        {"another reason", start + step1 + 3 * second, cutting.serverPort(), 3},
        {"that reason again", start + step1 + 4 * second, cutting.serverPort(), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        EXPECT_EQ(attempt(c.At, c.Port), c.News);
        EXPECT_EQ(client->Last(msBroadCastSendJob)->Parameter1, job->ID());
        const QByteArray hint = client->Last(msBroadCastSendJob)->Parameter2;
        EXPECT_TRUE(hint.startsWith("Partner nicht erreichbar: ")) << hint.data();
        EXPECT_EQ(hint == refused, c.Port == closedPort) << hint.data();
    }
    EXPECT_EQ(job->SendAttempts(), int(std::size(cases))) << "every attempt counts all the same";

    // The partner is back and the order goes: its row reaches the clients
    // without the hint, so the next failure is news again.
    far->SetPort(Peer->Port());
    Pass();
    ASSERT_TRUE(WaitUntil([&] { return far->LoggedIn(); }));
    Pass();
    ASSERT_TRUE(WaitUntil([&] { return Peer->Messages(msLaborauftrag).size() == 1; }));
    ASSERT_EQ(news(), 4);
    EXPECT_TRUE(client->Last(msBroadCastSendJob)->Parameter2.isEmpty());
    Peer->Drop();
    ASSERT_TRUE(WaitUntil([&] { return !far->Connected(); }));
    EXPECT_EQ(attempt(start + step1 + 5 * second, cutting.serverPort()), 5);
    EXPECT_EQ(job->VersandStatus(), VersandStatusImVersand);
}

TEST_F(SendManagerTest, ALinkWhoseJobsCannotGoClosesWhenIdle)
{
    const double start = TestSupport::DateTime(2026, 5, 4, 10, 0);
    const double limit = ServiceIntervals::Scaled(TSendManager::IdleLimit) / MsPerDay;
    TScopedFixedClock clock(start);
    LogIn(T);
    T->SetSchlüssel(QByteArray());
    AddJob(T);
    AddJob(T, VersandStatusImVersand);
    for (double at : {start + limit / 2, start + limit + 1000 / MsPerDay}) {
        Clock::SetFixed(at);
        Pass();
    }
    SendManager->TimerCloseSocketOnTimer();
    ASSERT_TRUE(WaitUntil([&] { return Peer->ClosedConnections() == 1; }));
    Pass();
    TestSupport::ProcessEventsFor(50);
    EXPECT_EQ(Peer->Connections(), 1) << "opened again for jobs that cannot go";
    EXPECT_TRUE(Peer->Messages(msLaborauftrag).empty());
}

TEST_F(SendManagerTest, AnOrderThePartnerNeverAcknowledgesGoesAgainWithGrowingPausesAndIsReported)
{
    const double start = TestSupport::DateTime(2026, 5, 4, 10, 0);
    const double second = 1000 / MsPerDay;
    TScopedFixedClock clock(start);
    TSendJob* job = AddJob(T);
    LogIn(T);
    ASSERT_EQ(PassAndCountOrders(1), 1u);

    // The link ends without an acknowledgement (the partner closes it, or the
    // idle check does); the pass at that moment opens a new one, connecting
    // only for what is due.
    const auto unconnected = [&] {
        return !T->WSocket() || T->WSocket()->state() == QAbstractSocket::UnconnectedState;
    };
    const auto dropAndPass = [&](double At) {
        Peer->Drop();
        EXPECT_TRUE(WaitUntil(unconnected));
        Clock::SetFixed(At);
        const int connections = Peer->Connections();
        Pass();
        // Whether the pass connects shows on the link at once; the partner
        // sees the connection once it has arrived.
        if (unconnected())
            return false;
        EXPECT_TRUE(WaitUntil([&] { return Peer->Connections() > connections; }));
        return true;
    };
    const auto offered = [&](std::size_t Orders) {
        EXPECT_TRUE(WaitUntil([&] { return T->LoggedIn(); }));
        return PassAndCountOrders(Orders) == Orders;
    };
    const auto warnings = [&] { return Entries(ptWarning, PassText() + QStringLiteral("der Auftrag ")); };

    // Once more at once: the link may have dropped before the acknowledgement.
    ASSERT_TRUE(dropAndPass(start));
    ASSERT_TRUE(offered(2));
    EXPECT_EQ(warnings(), 1);
    EXPECT_TRUE(Capture.Texts(ptWarning).last().contains(QStringLiteral("zum 2. Mal")));

    // Then only after a pause, which doubles.
    double last = start;
    for (int step = 1; step <= 2; ++step) {
        const double pause = TSendManager::BackOffDelayMs(step) / MsPerDay;
        EXPECT_FALSE(dropAndPass(last + pause - second)) << step;
        EXPECT_EQ(Peer->Messages(msLaborauftrag).size(), std::size_t(step + 1));
        ASSERT_TRUE(dropAndPass(last + pause + second)) << step;
        ASSERT_TRUE(offered(std::size_t(step + 2))) << step;
        EXPECT_EQ(warnings(), step + 1);
        last += pause + second;
    }
    EXPECT_EQ(job->VersandStatus(), VersandStatusImVersand);
    EXPECT_EQ(LastOrder()->MessageID(), job->MessageID());

    // The acknowledgement ends it; the operator's "send again" starts afresh.
    Peer->Send(MessageTypeServiceCommand, msAckLaborauftrag, job->ID());
    ASSERT_TRUE(WaitUntil([&] { return job->VersandStatus() == VersandStatusVersendet; }));
    job->SetVersandStatus(VersandStatusAnstoßen);
    ASSERT_EQ(PassAndCountOrders(5), 5u);
    ASSERT_TRUE(dropAndPass(last));
    EXPECT_TRUE(offered(6));
}

TEST_F(SendManagerTest, ThePassThatConnectsCountsTheFirstJobAndTheNextSendsThemAll)
{
    TSendJob* first = AddJob(T);
    TSendJob* second = AddJob(T);
    Pass();
    EXPECT_EQ(first->SendAttempts(), 1);
    EXPECT_EQ(second->SendAttempts(), 0);
    ASSERT_TRUE(WaitUntil([&] { return T->LoggedIn(); }));
    ASSERT_EQ(PassAndCountOrders(2), 2u);
    EXPECT_EQ(first->SendAttempts(), 2);
    EXPECT_EQ(second->SendAttempts(), 1);
    EXPECT_EQ(Peer->Connections(), 1);
}

// In the service a job does not wait for the send timer's next tick: the
// client's mark starts a pass, and so does the login of the link that pass
// opened.
TEST_F(SendManagerTest, InTheServiceAJobGoesWhenItIsMarkedAndWhenItsLinkHasLoggedIn)
{
    const std::unique_ptr<ServiceTestSupport::TScriptedClient> client = StartClientServer();
    IsServiceApplication = true;
    SendManager->InitialisizeTimer();
    // No tick comes while the test runs.
    SendManager->TimerSendAufträge()->start(24 * 3600 * 1000);
    const auto mark = [&client](const TSendJob& Job) {
        TSendJob marked(nullptr);
        marked.Assign(&Job);
        marked.SetVersandStatus(VersandStatusAnstoßen);
        auto message = client->Message(MessageTypeServiceCommand, msTakeUpdateSendJob, Job.ID(),
                                       marked.SaveToString(), UpdateActionChange);
        message->Parameter2 = QByteArray::number(int(VersandStatusAnstoßen));
        client->Send(*message);
    };

    // The link is down: the mark's pass connects, the login's pass sends.
    TSendJob* first = AddJob(T, VersandStatusNone);
    mark(*first);
    ASSERT_TRUE(WaitUntil([&] { return Peer->Messages(msLaborauftrag).size() == 1; }));
    EXPECT_EQ(Peer->Messages(msLaborauftrag).back()->Parameter5, first->ID());
    EXPECT_EQ(first->VersandStatus(), VersandStatusImVersand);

    // On the logged-in link the mark's pass sends it, over the same connection.
    TSendJob* second = AddJob(T, VersandStatusNone);
    mark(*second);
    ASSERT_TRUE(WaitUntil([&] { return Peer->Messages(msLaborauftrag).size() == 2; }));
    EXPECT_EQ(Peer->Messages(msLaborauftrag).back()->Parameter5, second->ID());
    EXPECT_EQ(Peer->Connections(), 1);
    SendManager->StopTimer();
}

TEST_F(SendManagerTest, ALinkIdleForTwoMinutesIsClosed)
{
    const double start = TestSupport::DateTime(2026, 5, 4, 10, 0);
    const double limit = ServiceIntervals::Scaled(TSendManager::IdleLimit) / MsPerDay;
    TScopedFixedClock clock(start);
    LogIn(T);
    ASSERT_EQ(T->LastConnect, start);

    Clock::SetFixed(start + limit - 1000 / MsPerDay);
    SendManager->TimerCloseSocketOnTimer();
    TestSupport::ProcessEventsFor(50);
    EXPECT_TRUE(T->LoggedIn());

    Clock::SetFixed(start + limit + 1000 / MsPerDay);
    SendManager->TimerCloseSocketOnTimer();
    ASSERT_TRUE(WaitUntil([&] { return Peer->ClosedConnections() == 1; }));
    EXPECT_FALSE(T->Connected());
    EXPECT_EQ(T->LastConnect, 0);
    EXPECT_TRUE(Logged(QStringLiteral("TSendManager.TimerCloseSocketOnTimer... offene Teilnehmer.Connection "
                                      "wird wegen Leehlauf wieder geschlossen...")));
}

// The partner takes a large order in and files it before it answers: the
// link over which it went is not idle meanwhile, for longer the larger the
// order. A partner that does not answer in that time, and a link whose
// orders are answered, are closed as idle as before.
// A large order is prepared in steps that can take longer than the idle
// limit on a loaded machine: its link stays open for it, and the order goes
// over it once ready.
TEST_F(SendManagerTest, ALinkWhoseLargeOrderIsBeingPreparedIsNotClosedAsIdle)
{
    const double start = TestSupport::DateTime(2026, 5, 4, 10, 0);
    const double limit = ServiceIntervals::Scaled(TSendManager::IdleLimit) / MsPerDay;
    TScopedFixedClock clock(start);
    TSendJob* job = AddJob(T);
    job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(
        QByteArray(TSendManager::StepwiseRecordBytes, 'y'));
    LogIn(T);
    bool held = true;
    SendManager->HoldLarge = [&held] { return held; };
    const auto cleanUp = qScopeGuard([] { SendManager->HoldLarge = nullptr; });
    Pass();
    ASSERT_TRUE(WaitUntil([] { return SendManager->LargeSteps() == 1; }));

    Clock::SetFixed(start + 2 * limit);
    SendManager->TimerCloseSocketOnTimer();
    TestSupport::ProcessEventsFor(50);
    EXPECT_TRUE(T->LoggedIn());
    EXPECT_EQ(Peer->ClosedConnections(), 0);

    held = false;
    ASSERT_TRUE(WaitUntil([&] { return Peer->Messages(msLaborauftrag).size() == 1; }));
    EXPECT_TRUE(T->LoggedIn());
}

TEST_F(SendManagerTest, ALinkAwaitingTheAnswerToAnOrderIsKeptForATimeThatGrowsWithTheOrder)
{
    const double start = TestSupport::DateTime(2026, 5, 4, 10, 0);
    const double limit = ServiceIntervals::Scaled(TSendManager::IdleLimit) / MsPerDay;
    const double second = 1000 / MsPerDay;
    const qsizetype large = 1024 * 1024;
    const struct
    {
        qsizetype Text;
        bool Answered;
        double After;
        bool Kept;
    } cases[] = {
        {0, false, limit - second, true},     {0, false, limit + second, false},
        {large, false, limit + second, true}, {large, false, limit + 60 * second, false},
        {large, true, limit + second, false},
    };
    TScopedFixedClock clock(start);
    int closed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Text << (c.Answered ? " answered " : " ") << c.After / second);
        Clock::SetFixed(start);
        LogIn(T);
        TSendJob* job = AddJob(T);
        job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(QByteArray(c.Text, 'x'));
        const std::size_t orders = Peer->Messages(msLaborauftrag).size();
        Pass();
        ASSERT_TRUE(WaitUntil([&] { return Peer->Messages(msLaborauftrag).size() == orders + 1; }));
        if (c.Answered) {
            Peer->Send(MessageTypeServiceCommand, msAckLaborauftrag, job->ID());
            ASSERT_TRUE(WaitUntil([&] { return job->VersandStatus() == VersandStatusVersendet; }));
        }
        IdleCheckAt(start + c.After, c.Kept, closed);
        SendJobs->Delete(job->Index());
    }
}

// A laboratory may be busy for a while before the first byte of its answer to
// a result fetch goes: the link is kept for that while when the partner ends
// its answers (it did so before), so that its end is still due. A partner
// that never ended an answer, and a link whose fetch has ended, are closed as
// idle as before. The first case runs first: no end has been heard then.
TEST_F(SendManagerTest, ALinkAwaitingTheAnswerToAFetchIsKeptWhileAPartnerThatEndsItsAnswersPreparesIt)
{
    const double start = TestSupport::DateTime(2026, 5, 4, 10, 0);
    const double limit = ServiceIntervals::Scaled(TSendManager::IdleLimit) / MsPerDay;
    const double second = 1000 / MsPerDay;
    const double preparing =
        double(TSendManager::FetchAnswerBytes) * 1000 / TSendManager::AnswerBytesPerSecond / MsPerDay;
    const struct
    {
        const char* Case;
        bool EndedBefore;
        bool Answered;
        double After;
        bool Kept;
    } cases[] = {
        {"no end heard from the partner", false, false, limit + second, false},
        {"an answer is due", true, false, limit + second, true},
        {"the partner may still prepare it", true, false, limit + preparing - second, true},
        {"the partner never answers", true, false, limit + preparing + second, false},
        {"the answer has ended", true, true, limit + second, false},
    };
    TScopedFixedClock clock(start);
    const auto fetch = [&](bool Answer) {
        const std::size_t requests = Peer->Messages(msBefundeAnfragen).size();
        SendManager->BefundeAnfragen(T, {});
        ASSERT_TRUE(WaitUntil([&] { return Peer->Messages(msBefundeAnfragen).size() == requests + 1; }));
        ASSERT_EQ(T->OffeneBefundabrufe(), 1);
        if (!Answer)
            return;
        Peer->Send(MessageTypeServiceCommand, msBefundeAnfragenEnde, Mandant->ID(), Mandant->BSNR(), {}, "0");
        ASSERT_TRUE(WaitUntil([&] { return T->OffeneBefundabrufe() == 0; }));
    };
    int closed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        Clock::SetFixed(start);
        LogIn(T);
        if (c.EndedBefore)
            fetch(true);
        fetch(c.Answered);
        IdleCheckAt(start + c.After, c.Kept, closed);
    }
}

TEST_F(SendManagerTest, ResultRequestsGoAtOnceOnALoggedInLinkElseAfterTheLogin)
{
    SendManager->BefundeAnfragen(T, "4711");
    ASSERT_TRUE(WaitUntil([&] { return Peer->Messages(msBefundeAnfragen).size() == 1; }));
    EXPECT_EQ(Peer->Messages(msBefundeAnfragen).back()->Parameter3, QByteArray("4711"));
    EXPECT_EQ(Peer->Messages(msBefundeAnfragen).back()->Parameter2, Mandant->BSNR());

    SendManager->BefundeAnfragen(T, QByteArray());
    ASSERT_TRUE(WaitUntil([&] { return Peer->Messages(msBefundeAnfragen).size() == 2; }));
    EXPECT_TRUE(Peer->Messages(msBefundeAnfragen).back()->Parameter3.isEmpty());
    EXPECT_EQ(Peer->Connections(), 1);
}

namespace {

// A result as the partner's answer carries it.
struct TResult
{
    QByteArray ID = RepeatedID('E');
    QByteArray AuftragsNummerRaw = "111111100123";
    QByteArray BSNR = "111111100";
    QByteArray LDT = "01380008220\r\n";
    QByteArray PDF = "%PDF-1.4 befund";
    // The practice's order it answers; empty: the test's usual one.
    QByteArray SendJobID;
    // Its files' names at the partner, paths on the partner's machine.
    QByteArray LDTDateiname;
    QByteArray PDFDateiname;

    std::unique_ptr<TSocketMessage> Message(TMessageCommand Command = msBefund) const
    {
        TBefundJob job(nullptr);
        job.SetID(ID);
        job.SetAuftragsNummerRaw(AuftragsNummerRaw);
        job.SetAuftragsnummer(AuftragsNummerRaw.split('_').first());
        job.SetBSNR(BSNR);
        job.SetSendJobID(SendJobID);
        job.SetLDTDateiname(LDTDateiname);
        job.SetPDFDateiname(PDFDateiname);
        auto message = std::make_unique<TSocketMessage>();
        message->MessageType = MessageTypeServiceCommand;
        message->Command = Command;
        message->Data = job.SaveToString();
        message->Parameter1 = ID;
        message->Parameter3 = LDT;
        message->Parameter4 = PDF;
        return message;
    }
};

// A small result, told apart by Id, of Order, which gets the result's order
// number Prefix followed by Id.
TResult ResultOf(TSendJob& Order, char Id, const QByteArray& Prefix)
{
    TResult result;
    result.ID = RepeatedID(Id);
    result.AuftragsNummerRaw = Prefix + QByteArray(1, Id);
    Order.SetAuftragsnummer(result.AuftragsNummerRaw);
    result.SendJobID = Order.ID();
    return result;
}

// Filing a large result takes its time while the rest of the answer waits
// unread: the link counts as in use until the result is filed, also with a
// partner whose answers are awaited for the idle limit only.
TEST_F(SendManagerTest, ALinkIsInUseUntilTheResultItBroughtIsFiled)
{
    const double start = TestSupport::DateTime(2026, 5, 4, 10, 0);
    const double limit = ServiceIntervals::Scaled(TSendManager::IdleLimit) / MsPerDay;
    TScopedFixedClock clock(start);
    LogIn(T);
    SendManager->BefundeAnfragen(T, {});
    ASSERT_TRUE(WaitUntil([&] { return Peer->Messages(msBefundeAnfragen).size() == 1; }));
    bool filed = false;
    SameEventHandler->OnImportBefund = [&](void*, TSocketMessage*) {
        Clock::SetFixed(start + limit + 1000 / MsPerDay);
        filed = true;
    };
    const TResult result;
    Peer->Send(MessageTypeServiceCommand, msBefund, result.ID, {}, result.LDT, result.PDF,
               result.Message()->Data);
    ASSERT_TRUE(WaitUntil([&] { return filed; }));
    SendManager->TimerCloseSocketOnTimer();
    EXPECT_NE(T->LastConnect, 0);
    EXPECT_TRUE(T->LoggedIn());
}

class ResultImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MyApplicationServiceManager->CheckFolder());
        Mandanten->Add()->SetBSNR("111111100");
        ServiceOptions->SetLDTAblageFolder(LDTFolder());
        ServiceOptions->SetPDFAblageFolder(PDFFolder());
        Lab = Teilnehmers->Add();
        Lab->SetInstitution("Labor Süd");
        OtherLab = Teilnehmers->Add();
        OtherLab->SetInstitution("Labor Nord");
        UsualOrder = AddOrder(Lab, TResult().AuftragsNummerRaw);
        // As the service module wires the hub to the send manager's part.
        const TServiceParts parts = ServiceParts();
        SameEventHandler->OnImportBefund = [parts](void* Sender, TSocketMessage* Message) {
            parts.ImportBefund(static_cast<TTeilnehmer*>(Sender), Message);
        };
        SameEventHandler->OnCorruptBefund = [parts](void* Sender, TSocketMessage* Message) {
            parts.CorruptBefund(static_cast<TTeilnehmer*>(Sender), Message);
        };
    }

    void TearDown() override
    {
        SameEventHandler->OnImportBefund = nullptr;
        SameEventHandler->OnCorruptBefund = nullptr;
    }

    static QString LDTFolder() { return FolderDefs::DataFolder + QStringLiteral("/Ablage/LDT"); }
    static QString PDFFolder() { return FolderDefs::DataFolder + QStringLiteral("/Ablage/PDF"); }
    static QStringList FilesIn(const QString& Folder)
    {
        return QDir(Folder).entryList(QDir::Files | QDir::Hidden);
    }

    // An order of the practice sent to the participant; its identifier.
    static QByteArray AddOrder(TTeilnehmer* To, const QByteArray& Auftragsnummer)
    {
        TSendJob* job = SendJobs->Add();
        job->SetTeilnehmerID(To->ID());
        job->SetAuftragsnummer(Auftragsnummer);
        job->SetVersandStatus(VersandStatusVersendet);
        return job->ID();
    }

    std::unique_ptr<TSocketMessage> Message(TResult Result, TMessageCommand Command = msBefund) const
    {
        if (Result.SendJobID.isEmpty())
            Result.SendJobID = UsualOrder;
        return Result.Message(Command);
    }

    // The result as the participant's link hands it on; From: the usual laboratory.
    void Import(const TResult& Result, TTeilnehmer* From = nullptr) const
    {
        SameEventHandler->ImportBefund(From ? From : Lab, Message(Result).get());
    }

    static bool Logged(const QString& Text) { return TScopedTraceLog::Logged(Text); }

    ServiceTestSupport::TServiceGlobals Globals;
    TScopedTraceLog TraceLog;
    TProtocolCapture Capture;
    TTeilnehmer* Lab = nullptr;
    TTeilnehmer* OtherLab = nullptr;
    QByteArray UsualOrder;
};

} // namespace

TEST_F(ResultImportTest, AResultIsFiledAsLDTAndPDFUnderItsOrderNumber)
{
    TScopedFixedClock clock(TestSupport::DateTime(2026, 5, 4, 11, 0));
    Import(TResult());
    ASSERT_EQ(ReceiverBefundJobs->Count(), 1);
    const TBefundJob* job = ReceiverBefundJobs->GetItem(0);
    EXPECT_EQ(job->ID(), RepeatedID('E'));
    EXPECT_EQ(job->Eingang(), TestSupport::DateTime(2026, 5, 4, 11, 0));
    EXPECT_FALSE(job->IsCorrupted());
    EXPECT_TRUE(ReceiverBefundJobs->Changed);
    EXPECT_EQ(TestSupport::ReadFile(LDTFolder() + QStringLiteral("/111111100123.ldt")), TResult().LDT);
    EXPECT_EQ(TestSupport::ReadFile(PDFFolder() + QStringLiteral("/111111100123.pdf")), TResult().PDF);
    EXPECT_TRUE(
        Logged(QStringLiteral("TQuorvexService.SameEventHandlerOnImportBefund... speicher LDT-Datei ") +
               LDTFolder() + QStringLiteral("/111111100123.ldt")));

    // Fetched again: the same row, no second file.
    Import(TResult());
    EXPECT_EQ(ReceiverBefundJobs->Count(), 1);
    EXPECT_EQ(FilesIn(LDTFolder()), QStringList{QStringLiteral("111111100123.ldt")});
    EXPECT_EQ(FilesIn(PDFFolder()), QStringList{QStringLiteral("111111100123.pdf")});
}

// The row of a filed result is on disk at once, not with the next save: a
// crash right after it leaves no files without their row.
TEST_F(ResultImportTest, AFiledResultsRowIsKeptBeforeTheNextSave)
{
    Import(TResult());
    ASSERT_EQ(ReceiverBefundJobs->Count(), 1);
    // What a start after a crash finds.
    ReceiverBefundJobs->Clear();
    FileHandlerService->LoadClasses();
    const TBefundJob* job = ReceiverBefundJobs->BefundJobOfID(TResult().ID);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(CodePage::AnsiToUnicode(job->LDTDateiname()),
              LDTFolder() + QStringLiteral("/111111100123.ldt"));
    EXPECT_EQ(CodePage::AnsiToUnicode(job->PDFDateiname()),
              PDFFolder() + QStringLiteral("/111111100123.pdf"));
}

// A filing cut short left the PDF under its name and no LDT: filed again,
// the result takes that PDF as its own and writes only the LDT beside it.
TEST_F(ResultImportTest, AResultWhoseFilingWasCutShortIsFiledAgainWithoutASecondCopy)
{
    ASSERT_TRUE(FileSystem::MakePath(PDFFolder()));
    ASSERT_TRUE(TestSupport::WriteFile(PDFFolder() + QStringLiteral("/111111100123.pdf"), TResult().PDF));
    Import(TResult());
    EXPECT_EQ(FilesIn(LDTFolder()), QStringList{QStringLiteral("111111100123.ldt")});
    EXPECT_EQ(FilesIn(PDFFolder()), QStringList{QStringLiteral("111111100123.pdf")});
    const TBefundJob* job = ReceiverBefundJobs->BefundJobOfID(TResult().ID);
    ASSERT_NE(job, nullptr);
    EXPECT_FALSE(job->IsCorrupted());
    EXPECT_EQ(TestSupport::ReadFile(LDTFolder() + QStringLiteral("/111111100123.ldt")), TResult().LDT);
}

TEST_F(ResultImportTest, ResultsUnderOneOrderNumberEachKeepTheirOwnFiles)
{
    const struct
    {
        char ID;
        QByteArray LDT;
        QByteArray PDF;
        const char* LDTName;
        const char* PDFName; // empty: none written
    } results[] = {
        {'E', "LDT eins", "PDF eins", "111111100123.ldt", "111111100123.pdf"},
        {'D', "LDT zwei", "PDF zwei", "111111100123 (2).ldt", "111111100123 (2).pdf"},
        // The first one's PDF bytes, but an LDT of its own: a pair of its own.
        {'C', "LDT drei", "PDF eins", "111111100123 (3).ldt", "111111100123 (3).pdf"},
        {'B', "LDT vier", "", "111111100123 (4).ldt", ""},
        // The second one fetched again finds its files.
        {'D', "LDT zwei", "PDF zwei", "111111100123 (2).ldt", "111111100123 (2).pdf"},
    };
    for (const auto& r : results) {
        SCOPED_TRACE(r.LDTName);
        TResult result;
        result.ID = RepeatedID(r.ID);
        result.LDT = r.LDT;
        result.PDF = r.PDF;
        Import(result);
        EXPECT_FALSE(ReceiverBefundJobs->BefundJobOfID(result.ID)->IsCorrupted());
    }
    for (const auto& r : results) {
        EXPECT_EQ(TestSupport::ReadFile(LDTFolder() + QLatin1Char('/') + QString::fromUtf8(r.LDTName)),
                  r.LDT);
        if (*r.PDFName) {
            EXPECT_EQ(TestSupport::ReadFile(PDFFolder() + QLatin1Char('/') + QString::fromUtf8(r.PDFName)),
                      r.PDF);
        }
    }
    EXPECT_EQ(ReceiverBefundJobs->Count(), 4);
    EXPECT_EQ(FilesIn(LDTFolder()).size(), 4);
    EXPECT_EQ(FilesIn(PDFFolder()).size(), 3);
}

TEST_F(ResultImportTest, AResultWithoutPDFOrForAnotherPracticeOrWithoutFolders)
{
    TResult noPDF;
    noPDF.PDF.clear();
    Import(noPDF);
    EXPECT_TRUE(FilesIn(PDFFolder()).isEmpty());
    EXPECT_EQ(FilesIn(LDTFolder()), QStringList{QStringLiteral("111111100123.ldt")});
    EXPECT_TRUE(Logged(
        QStringLiteral("TQuorvexService.SameEventHandlerOnImportBefund... kein PDF-Befund vorhanden!")));

    // Shown, but flagged; its files are not this site's to file.
    TResult foreign;
    foreign.ID = RepeatedID('F');
    foreign.BSNR = "999999900";
    foreign.AuftragsNummerRaw = "999999900001";
    foreign.SendJobID = AddOrder(Lab, foreign.AuftragsNummerRaw);
    foreign.LDTDateiname = "/srv/labor/Database/ZurPraxis/999999900001-X1.LDT";
    foreign.PDFDateiname = "/srv/labor/Database/ZurPraxis/999999900001-X1.PDF";
    Capture.Clear();
    Import(foreign);
    const TBefundJob* flagged = ReceiverBefundJobs->BefundJobOfID(foreign.ID);
    ASSERT_NE(flagged, nullptr);
    EXPECT_TRUE(flagged->IsCorrupted());
    EXPECT_EQ(flagged->ErrorText(), QByteArray("Falscher Mandant im Befund! 999999900"));
    EXPECT_TRUE(flagged->LDTDateiname().isEmpty()) << "no file of the partner's machine";
    EXPECT_TRUE(flagged->PDFDateiname().isEmpty());
    EXPECT_EQ(FilesIn(LDTFolder()), QStringList{QStringLiteral("111111100123.ldt")});
    EXPECT_TRUE(FilesIn(PDFFolder()).isEmpty());
    ASSERT_EQ(Capture.Texts(ptError).size(), 1);
    EXPECT_TRUE(Capture.Texts(ptError).first().contains(QStringLiteral("es wird keine Datei gespeichert")));

    ServiceOptions->SetLDTAblageFolder(QString());
    ServiceOptions->SetPDFAblageFolder(QString());
    TResult nowhere;
    nowhere.ID = RepeatedID('A');
    Import(nowhere);
    EXPECT_EQ(ReceiverBefundJobs->Count(), 3);
    for (const char* kind : {"LDT", "PDF"})
        EXPECT_TRUE(
            Logged(QStringLiteral("TQuorvexService.SameEventHandlerOnImportBefund... der Ablageort für ") +
                   QString::fromLatin1(kind) + QStringLiteral("-Dateien ist leer!")));
    // Not filed, and the row says why.
    const TBefundJob* unfiled = ReceiverBefundJobs->BefundJobOfID(nowhere.ID);
    ASSERT_NE(unfiled, nullptr);
    EXPECT_TRUE(unfiled->IsCorrupted());
    EXPECT_EQ(
        CodePage::AnsiToUnicode(unfiled->ErrorText()),
        QStringLiteral("PDF-Datei nicht gespeichert! Für PDF-Dateien ist kein Ablageordner eingestellt. "
                       "LDT-Datei nicht gespeichert! Für LDT-Dateien ist kein Ablageordner eingestellt."));
}

TEST_F(ResultImportTest, AnOrderNumberThatCannotNameAFileIsRefused)
{
    const QByteArray unsafe[] = {"../111111100123",
                                 "..",
                                 "a/b",
                                 "a\\b",
                                 QByteArray("a\0b", 3),
                                 "a\x01"
                                 "b",
                                 "a\x7f",
                                 ".111111100123",
                                 QByteArray(FilesAndFoldersUtils::MaxFileNameBytes - 4, '1'),
                                 "  ",
                                 ""};
    char digit = '0';
    for (const QByteArray& raw : unsafe) {
        SCOPED_TRACE(TestSupport::ToHex(raw).toStdString());
        TResult result;
        result.ID = RepeatedID(digit++);
        result.AuftragsNummerRaw = raw;
        result.SendJobID = AddOrder(Lab, raw.split('_').first());
        Capture.Clear();
        Import(result);
        const TBefundJob* job = ReceiverBefundJobs->BefundJobOfID(result.ID);
        ASSERT_NE(job, nullptr);
        EXPECT_TRUE(job->IsCorrupted());
        EXPECT_TRUE(job->ErrorText().startsWith(TableUtils::Ansi("Ungültige Auftragsnummer im Befund! ")));
        EXPECT_EQ(Capture.Texts(ptError).size(), 1);
    }
    EXPECT_FALSE(QFileInfo::exists(LDTFolder()));
    EXPECT_FALSE(QFileInfo::exists(PDFFolder()));
    EXPECT_TRUE(FilesIn(FolderDefs::DataFolder + QStringLiteral("/Ablage")).isEmpty());
    EXPECT_TRUE(TSendManager::IsSafeAuftragsnummer("111111100123_2.a"));
    // The longest that leaves room for ".ldt" and the numbering.
    EXPECT_TRUE(
        TSendManager::IsSafeAuftragsnummer(QByteArray(FilesAndFoldersUtils::MaxFileNameBytes - 11, '1')));
}

TEST_F(ResultImportTest, AFailedResultIsShownUnlessTheResultIsFiledAlready)
{
    Import(TResult());
    TResult failed;
    failed.ID = RepeatedID('B');
    failed.LDTDateiname = "/srv/labor/Database/ZurPraxis/x.ldt";
    std::unique_ptr<TSocketMessage> message = Message(failed, msCorruptBefund);
    message->Parameter3 = "Die LDT-Datei x.ldt existiert nicht!";
    SameEventHandler->CorruptBefund(Lab, message.get());
    const TBefundJob* job = ReceiverBefundJobs->BefundJobOfID(failed.ID);
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(job->IsCorrupted());
    EXPECT_EQ(job->ErrorText(), QByteArray("Die LDT-Datei x.ldt existiert nicht!"));
    EXPECT_TRUE(job->LDTDateiname().isEmpty()) << "no file of the partner's machine";
    EXPECT_TRUE(
        Logged(QStringLiteral("TQuorvexService.SameEventHandlerOnCorruptBefund... Corrupt Befund...")));

    std::unique_ptr<TSocketMessage> late = Message(TResult(), msCorruptBefund);
    late->Parameter3 = "weg";
    SameEventHandler->CorruptBefund(Lab, late.get());
    EXPECT_FALSE(ReceiverBefundJobs->BefundJobOfID(RepeatedID('E'))->IsCorrupted());
    EXPECT_EQ(ReceiverBefundJobs->Count(), 2);

    // Unreadable, or without the result's identifier: nothing is added.
    for (const QByteArray& data : {QByteArray("kein Datensatz"), QByteArray::fromHex("0800000000000000")}) {
        SCOPED_TRACE(data.toHex().toStdString());
        TSocketMessage garbage;
        garbage.Data = data;
        Capture.Clear();
        SameEventHandler->ImportBefund(Lab, &garbage);
        SameEventHandler->CorruptBefund(Lab, &garbage);
        EXPECT_EQ(ReceiverBefundJobs->Count(), 2);
        EXPECT_EQ(Capture.Texts(ptError).size(), 2);
    }
}

// The partner's reason for a result it could not send is kept in the row as
// one line of a bounded length: it can neither fill the table nor forge a
// line where it is shown.
TEST_F(ResultImportTest, APartnersReasonForAFailedResultIsKeptAsOneBoundedLine)
{
    constexpr qsizetype Max = TBefundabrufEnde::MaxGrund;
    const struct
    {
        const char* Name;
        QByteArray Reason;
        QByteArray Kept;
    } cases[] = {
        {"plain", "Die LDT-Datei fehlt!", "Die LDT-Datei fehlt!"},
        {"line ends and escapes", "fehlt\r\n2026-12-15 abgelegt\x1b[2J\x7f",
         "fehlt??2026-12-15 abgelegt?[2J?"},
        {"NUL", QByteArray("a\0b", 3), "a?b"},
        {"as long as allowed", QByteArray(Max, 'x'), QByteArray(Max, 'x')},
        {"one more", QByteArray(Max + 1, 'y'), QByteArray(Max - 3, 'y') + "..."},
        {"far longer, cut in a line end", QByteArray(Max - 4, 'z') + "\r\n" + QByteArray(100000, 'z'),
         QByteArray(Max - 4, 'z') + "?..."},
    };
    char digit = '1';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TResult failed;
        failed.ID = RepeatedID(digit++);
        std::unique_ptr<TSocketMessage> message = Message(failed, msCorruptBefund);
        message->Parameter3 = c.Reason;
        SameEventHandler->CorruptBefund(Lab, message.get());
        const TBefundJob* job = ReceiverBefundJobs->BefundJobOfID(failed.ID);
        ASSERT_NE(job, nullptr);
        EXPECT_TRUE(job->IsCorrupted());
        EXPECT_EQ(job->ErrorText(), c.Kept);
    }
}

TEST_F(ResultImportTest, AResultFolderItMayNotWriteIsReportedAsSuch)
{
    const TOpenFolders open;
    ServiceOptions->SetLDTAblageFolder(open.Folder(QStringLiteral("LDT")));
    ServiceOptions->SetPDFAblageFolder(open.Folder(QStringLiteral("PDF")));
    {
        const TReadOnlyForTheService readOnly(ServiceOptions->LDTAblageFolder());
        Import(TResult());
    }
    const TBefundJob* job = ReceiverBefundJobs->BefundJobOfID(TResult().ID);
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(job->IsCorrupted());
    EXPECT_TRUE(job->ErrorText().contains("LDT-Datei nicht gespeichert!"));
    const QStringList reported = Capture.Texts(ptError).filter(QStringLiteral("nicht beschreibbar"));
    ASSERT_FALSE(reported.isEmpty()) << Capture.Texts(ptError).join('\n').toStdString();
    EXPECT_FALSE(
        reported.filter(QStringLiteral("der Ordner ") + ServiceOptions->LDTAblageFolder()).isEmpty());
    EXPECT_TRUE(FilesIn(ServiceOptions->LDTAblageFolder()).isEmpty());
}

// A partner is trusted with the results of the orders sent to it, nothing else.
TEST_F(ResultImportTest, AResultIsTakenOnlyFromThePartnerItsOrderWentTo)
{
    // The order the operator deleted after it went is known by its copy.
    const QByteArray deleted = AddOrder(Lab, "111111100777");
    ASSERT_TRUE(FileSystem::MakePath(FolderDefs::DatabaseFolder + QStringLiteral("/VonPraxis")));
    ASSERT_TRUE(TestSupport::WriteFile(TSendManager::VonPraxisFileName(deleted),
                                       SendJobs->SendJobOfID(deleted)->SaveToString()));
    SendJobs->DeleteItem(deleted);
    ASSERT_EQ(SendJobs->SendJobOfID(deleted), nullptr);

    const struct
    {
        const char* Name;
        const char* Raw;
        QByteArray SendJobID; // empty: the usual order
        bool FromOtherLab;
        bool NoSender;
        bool Taken;
    } cases[] = {
        {"an order sent to another partner", "111111100123", {}, true, false, false},
        {"an order unknown here", "111111100123", RepeatedID('6'), false, false, false},
        {"an identifier that names no file", "111111100123", "../x", false, false, false},
        {"on no participant's link", "111111100123", {}, false, true, false},
        {"another order number than its order's", "111111100999", {}, false, false, false},
        {"its order's number with a suffix", "111111100123_2", {}, false, false, true},
        {"an order deleted since it went", "111111100777", deleted, false, false, true},
        {"a deleted order, from another partner", "111111100777", deleted, true, false, false},
    };
    char digit = 'A';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TResult result;
        result.ID = RepeatedID(digit++);
        result.AuftragsNummerRaw = c.Raw;
        result.SendJobID = c.SendJobID;
        Capture.Clear();
        const QStringList before = FilesIn(LDTFolder());
        if (c.NoSender)
            SameEventHandler->ImportBefund(nullptr, Message(result).get());
        else
            Import(result, c.FromOtherLab ? OtherLab : Lab);
        EXPECT_EQ(ReceiverBefundJobs->BefundJobOfID(result.ID) != nullptr, c.Taken);
        EXPECT_EQ(FilesIn(LDTFolder()).size(), before.size() + (c.Taken ? 1 : 0));
        if (c.Taken)
            continue;
        ASSERT_EQ(Capture.Texts(ptError).size(), 1);
        EXPECT_TRUE(Capture.Texts(ptError).first().contains(QStringLiteral("wird abgewiesen")));
        // Nor as a failed result.
        SameEventHandler->CorruptBefund(c.NoSender       ? nullptr
                                        : c.FromOtherLab ? OtherLab
                                                         : Lab,
                                        Message(result, msCorruptBefund).get());
        EXPECT_EQ(ReceiverBefundJobs->BefundJobOfID(result.ID), nullptr);
    }
}

TEST_F(ResultImportTest, AnotherPartnersResultIdentifierIsRefusedAndItsResultStays)
{
    // The usual laboratory's result, once filed and once failed.
    Import(TResult());
    TResult failed;
    failed.ID = RepeatedID('B');
    std::unique_ptr<TSocketMessage> corrupt = Message(failed, msCorruptBefund);
    corrupt->Parameter3 = "Die LDT-Datei fehlt!";
    SameEventHandler->CorruptBefund(Lab, corrupt.get());
    ASSERT_EQ(ReceiverBefundJobs->Count(), 2);
    const QByteArray filedLDT = ReceiverBefundJobs->BefundJobOfID(RepeatedID('E'))->LDTDateiname();

    // The other laboratory answers an order of its own under those identifiers.
    const QByteArray own = AddOrder(OtherLab, "111111100555");
    for (const QByteArray& id : {RepeatedID('E'), RepeatedID('B')}) {
        SCOPED_TRACE(id.toStdString());
        TResult planted;
        planted.ID = id;
        planted.AuftragsNummerRaw = "111111100555";
        planted.SendJobID = own;
        planted.LDT = "untergeschoben";
        Capture.Clear();
        Import(planted, OtherLab);
        std::unique_ptr<TSocketMessage> message = Message(planted, msCorruptBefund);
        message->Parameter3 = "untergeschoben";
        SameEventHandler->CorruptBefund(OtherLab, message.get());
        EXPECT_EQ(Capture.Texts(ptError).size(), 2);
    }
    EXPECT_EQ(ReceiverBefundJobs->Count(), 2);
    const TBefundJob* filed = ReceiverBefundJobs->BefundJobOfID(RepeatedID('E'));
    EXPECT_EQ(filed->LDTDateiname(), filedLDT);
    EXPECT_EQ(filed->SendJobID(), UsualOrder);
    EXPECT_FALSE(filed->IsCorrupted());
    EXPECT_EQ(ReceiverBefundJobs->BefundJobOfID(RepeatedID('B'))->ErrorText(),
              QByteArray("Die LDT-Datei fehlt!"));
    EXPECT_EQ(FilesIn(LDTFolder()), QStringList{QStringLiteral("111111100123.ldt")});

    // Its own result under a fresh identifier is taken.
    TResult fair;
    fair.ID = RepeatedID('C');
    fair.AuftragsNummerRaw = "111111100555";
    fair.SendJobID = own;
    Import(fair, OtherLab);
    EXPECT_NE(ReceiverBefundJobs->BefundJobOfID(fair.ID), nullptr);
    EXPECT_TRUE(QFileInfo::exists(LDTFolder() + QStringLiteral("/111111100555.ldt")));
}

TEST_F(SendManagerTest, AResultOverTheLinkIsFiledAndShownToTheClients)
{
    const std::unique_ptr<ServiceTestSupport::TScriptedClient> client = StartClientServer();
    ServiceOptions->SetLDTAblageFolder(FolderDefs::DataFolder + QStringLiteral("/LDT"));
    LogIn(T);
    TSendJob* order = AddJob(T, VersandStatusVersendet);
    order->SetAuftragsnummer("111111100123");
    TResult result;
    result.SendJobID = order->ID();
    const std::unique_ptr<TSocketMessage> message = result.Message();
    Peer->Send(MessageTypeServiceCommand, msBefund, result.ID, {}, result.LDT, result.PDF, message->Data);
    ASSERT_TRUE(client->WaitFor(msNewBefundJob));
    ASSERT_EQ(ReceiverBefundJobs->Count(), 1);
    EXPECT_EQ(client->Last(msNewBefundJob)->Parameter1, result.ID);
    EXPECT_EQ(client->Last(msNewBefundJob)->Parameter2, "ReceiverBefundJobs");
    EXPECT_EQ(TestSupport::ReadFile(FolderDefs::DataFolder + QStringLiteral("/LDT/111111100123.ldt")),
              result.LDT);
}

// Results that come together are filed one after the other, all taken from
// what one read of the link brought: each one's confirmation is on its way
// to the partner before the next one is filed, so a practice that goes
// meanwhile has confirmed every result it kept.
TEST_F(SendManagerTest, EachResultIsConfirmedBeforeTheNextOneThatCameWithItIsFiled)
{
    ServiceOptions->SetLDTAblageFolder(FolderDefs::DataFolder + QStringLiteral("/LDT"));
    ServiceOptions->SetPDFAblageFolder(FolderDefs::DataFolder + QStringLiteral("/PDF"));
    LogIn(T);
    std::vector<TResult> results;
    for (char id : {'1', '2', '3', '4', '5', '6'}) {
        results.push_back(ResultOf(*AddJob(T, VersandStatusVersendet), id, "11111110030"));
        // Each over several records of the encryption.
        results.back().PDF = "%PDF-1.4 " + QByteArray(20000, id);
    }
    // As each result is taken in: whether the partner had the confirmations
    // of those before it, and what of them the practice still held.
    std::vector<bool> confirmedBefore;
    std::vector<qint64> held;
    const auto import = SameEventHandler->OnImportBefund;
    SameEventHandler->OnImportBefund = [&](void* Sender, TSocketMessage* Message) {
        const QSslSocket* socket = T->WSocket();
        held.push_back(socket->bytesToWrite() + socket->encryptedBytesToWrite());
        // Nothing held back can arrive while this handler runs.
        confirmedBefore.push_back(
            held.back() == 0 &&
            Peer->ReadUntil(msBefundErhalten, confirmedBefore.size(), TestSupport::PatientMs));
        import(Sender, Message);
    };
    // Written in one go, they reach the practice together.
    for (const TResult& result : results)
        Peer->Send(MessageTypeServiceCommand, msBefund, result.ID, {}, result.LDT, result.PDF,
                   result.Message()->Data);
    const bool all = WaitUntil([&] { return Peer->Messages(msBefundErhalten).size() == results.size(); });
    SameEventHandler->OnImportBefund = import;
    ASSERT_TRUE(all);
    EXPECT_EQ(held, std::vector<qint64>(results.size(), 0));
    EXPECT_EQ(confirmedBefore, std::vector<bool>(results.size(), true));
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(Peer->Messages(msBefundErhalten)[i]->Parameter1, results[i].ID);
}

namespace {

// A large result of its order as the usual partner sends it: an LDT of one and
// a PDF of three slices of varied bytes.
TResult LargeResult(const QByteArray& SendJobID)
{
    TResult result;
    result.SendJobID = SendJobID;
    result.LDT = QByteArray("01380008220\r\n").repeated(80000);
    result.PDF = QByteArray(3 * TBefundFiling::SliceBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < result.PDF.size(); ++i)
        result.PDF[i] = char(i * 7 + (i >> 12));
    return result;
}

// The practice's result folders; the usual partner logged in and asked for its
// results, with an order of its own answered by a large result that is held
// after its first step until Hold is false.
class LargeResultTest : public SendManagerTest
{
protected:
    void SetUp() override
    {
        SendManagerTest::SetUp();
        Client = StartClientServer();
        ServiceOptions->SetLDTAblageFolder(LDTFolder());
        ServiceOptions->SetPDFAblageFolder(PDFFolder());
        TSendJob* order = AddJob(T, VersandStatusVersendet);
        order->SetAuftragsnummer("111111100123");
        Result = LargeResult(order->ID());
        SendManager->HoldBefund = [this] { return Hold; };
        LogIn(T);
        Fetch();
    }

    void TearDown() override
    {
        SendManager->HoldBefund = nullptr;
        Client.reset();
        SendManagerTest::TearDown();
    }

    static QString LDTFolder() { return FolderDefs::DataFolder + QStringLiteral("/LDT"); }
    static QString PDFFolder() { return FolderDefs::DataFolder + QStringLiteral("/PDF"); }
    static QString LDTFile() { return LDTFolder() + QStringLiteral("/111111100123.ldt"); }
    static QString PDFFile() { return PDFFolder() + QStringLiteral("/111111100123.pdf"); }
    // The files under their final names; temporary ones are hidden.
    static QStringList Filed()
    {
        return QDir(LDTFolder()).entryList(QDir::Files) + QDir(PDFFolder()).entryList(QDir::Files);
    }

    // Asks the partner for its results, once per practice of this site.
    void Fetch()
    {
        const size_t before = Peer->Messages(msBefundeAnfragen).size();
        SendManager->BefundeAnfragen(T, {});
        ASSERT_TRUE(WaitUntil(
            [&] { return Peer->Messages(msBefundeAnfragen).size() == before + size_t(Mandanten->Count()); }));
    }

    void SendResult() const
    {
        Peer->Send(MessageTypeServiceCommand, msBefund, Result.ID, {}, Result.LDT, Result.PDF,
                   Result.Message()->Data);
    }

    // The end of each request's answer, as the partner reports it: naming
    // the request it ends.
    void SendEnds() const
    {
        const std::vector<const TSocketMessage*> requests = Peer->Messages(msBefundeAnfragen);
        const size_t first = requests.size() - size_t(Mandanten->Count());
        for (int i = 0; i < Mandanten->Count(); ++i) {
            const TSocketMessage& request = *requests[first + size_t(i)];
            Peer->Send(MessageTypeServiceCommand, msBefundeAnfragenEnde, request.Parameter1,
                       request.Parameter2, request.Parameter3, i == 0 ? "1" : "0", {}, UpdateActionEmpty,
                       "False");
        }
    }

    // The results the practice confirmed to the partner, in order.
    QByteArrayList Confirmed() const
    {
        QByteArrayList ids;
        for (const TSocketMessage* message : Peer->Messages(msBefundErhalten))
            ids.append(message->Parameter1);
        return ids;
    }

    // The client asks the service for its values and is answered.
    bool ClientAnswered() const
    {
        const int answers = Client->CountOf(msTakeServiceValues);
        Client->Send(MessageTypeServiceCommand, msGetServiceValues);
        return Client->WaitFor(msTakeServiceValues, answers + 1);
    }

    void ExpectFiledOnce() const
    {
        EXPECT_EQ(Filed(),
                  (QStringList{QStringLiteral("111111100123.ldt"), QStringLiteral("111111100123.pdf")}));
        EXPECT_TRUE(TestSupport::ReadFile(LDTFile()) == Result.LDT);
        EXPECT_TRUE(TestSupport::ReadFile(PDFFile()) == Result.PDF);
        ASSERT_EQ(ReceiverBefundJobs->Count(), 1);
        const TBefundJob* job = ReceiverBefundJobs->GetItem(0);
        EXPECT_EQ(job->ID(), Result.ID);
        EXPECT_FALSE(job->IsCorrupted()) << job->ErrorText().data();
        EXPECT_EQ(CodePage::AnsiToUnicode(job->LDTDateiname()), LDTFile());
        EXPECT_EQ(CodePage::AnsiToUnicode(job->PDFDateiname()), PDFFile());
    }

    std::unique_ptr<ServiceTestSupport::TScriptedClient> Client;
    TResult Result;
    bool Hold = true;
};

} // namespace

// The result is filed a slice per turn while the client is answered; the end
// of the partner's answer waits behind it, and the clients hear of the result
// only once its files are there. Another partner's result under its
// identifier is refused meanwhile.
TEST_F(LargeResultTest, IsFiledInStepsWhileClientsAreAnsweredAndTheRestOfTheAnswerWaits)
{
    TTeilnehmer* other = AddTeilnehmer("Labor Nord", Peer->Port());
    TSendJob* otherOrder = AddJob(other, VersandStatusVersendet);
    otherOrder->SetAuftragsnummer("111111100123");
    SendResult();
    SendEnds();
    ASSERT_TRUE(WaitUntil([&] { return T->HeldMessages() == Mandanten->Count(); }));
    for (int turn = 0; turn < 3; ++turn) {
        ASSERT_TRUE(ClientAnswered());
        EXPECT_TRUE(SendManager->IsFilingBefund());
        EXPECT_TRUE(Filed().isEmpty());
        EXPECT_EQ(T->OffeneBefundabrufe(), 1);
        EXPECT_EQ(ReceiverBefundJobs->Count(), 0);
        EXPECT_EQ(Client->CountOf(msNewBefundJob), 0);
        EXPECT_TRUE(Confirmed().isEmpty());
    }
    TResult forged = Result;
    forged.SendJobID = otherOrder->ID();
    forged.PDF = "%PDF-1.4 untergeschoben";
    SameEventHandler->ImportBefund(other, forged.Message().get());
    EXPECT_EQ(Entries(ptError,
                      QStringLiteral("TQuorvexService.SameEventHandlerOnImportBefund... der Befund ") +
                          QString::fromLatin1(Result.ID) + QStringLiteral(" von Labor Nord wird abgewiesen")),
              1);
    EXPECT_EQ(ReceiverBefundJobs->Count(), 0);

    Hold = false;
    ASSERT_TRUE(Client->WaitFor(msNewBefundJob));
    EXPECT_EQ(Client->Last(msNewBefundJob)->Parameter1, Result.ID);
    ExpectFiledOnce();
    ASSERT_TRUE(WaitUntil([&] { return T->OffeneBefundabrufe() == 0; }));
    EXPECT_EQ(T->HeldMessages(), 0);
    EXPECT_EQ(Entries(ptInfo, QStringLiteral("Befundabruf bei Labor Süd beendet: 1 Befund")), 1);
    ASSERT_TRUE(WaitUntil([&] { return !Confirmed().isEmpty(); }));
    EXPECT_EQ(Confirmed(), QByteArrayList{Result.ID});
}

// The results the partner sends behind the large one wait at the practice
// while it is filed; none of them is confirmed before its own files and row
// are kept, each once, in the order they came.
TEST_F(LargeResultTest, ResultsBehindItAreConfirmedEachOnlyOnceItIsKept)
{
    std::vector<TResult> behind;
    for (char id : {'1', '2'})
        behind.push_back(ResultOf(*AddJob(T, VersandStatusVersendet), id, "11111110020"));
    SendResult();
    for (const TResult& small : behind)
        Peer->Send(MessageTypeServiceCommand, msBefund, small.ID, {}, small.LDT, small.PDF,
                   small.Message()->Data);
    SendEnds();
    ASSERT_TRUE(WaitUntil([&] { return T->HeldMessages() == 2 + Mandanten->Count(); }));
    ASSERT_TRUE(ClientAnswered());
    EXPECT_TRUE(Confirmed().isEmpty());
    EXPECT_EQ(ReceiverBefundJobs->Count(), 0);

    Hold = false;
    ASSERT_TRUE(WaitUntil([&] { return Confirmed().size() == 3; }));
    EXPECT_EQ(Confirmed(), (QByteArrayList{Result.ID, behind[0].ID, behind[1].ID}));
    for (const TResult& small : behind) {
        const TBefundJob* job = ReceiverBefundJobs->BefundJobOfID(small.ID);
        ASSERT_NE(job, nullptr);
        EXPECT_TRUE(TestSupport::ReadFile(CodePage::AnsiToUnicode(job->LDTDateiname())) == small.LDT);
        EXPECT_TRUE(TestSupport::ReadFile(CodePage::AnsiToUnicode(job->PDFDateiname())) == small.PDF);
    }
    ASSERT_TRUE(WaitUntil([&] { return T->OffeneBefundabrufe() == 0; }));
}

// Another partner's small result under the same order number, while the
// large one is filed: it waits its turn and is filed beside it, numbered,
// instead of taking the name the large one chose.
TEST_F(LargeResultTest, ASmallResultMeanwhileWaitsItsTurnAndTakesNoNameFromIt)
{
    TTeilnehmer* other = AddTeilnehmer("Labor Nord", Peer->Port());
    TSendJob* otherOrder = AddJob(other, VersandStatusVersendet);
    otherOrder->SetAuftragsnummer("111111100123");
    SendResult();
    ASSERT_TRUE(WaitUntil([&] { return SendManager->IsFilingBefund(); }));
    TResult small;
    small.ID = RepeatedID('F');
    small.SendJobID = otherOrder->ID();
    SameEventHandler->ImportBefund(other, small.Message().get());
    EXPECT_TRUE(Filed().isEmpty());

    Hold = false;
    ASSERT_TRUE(Client->WaitFor(msNewBefundJob, 2));
    EXPECT_TRUE(TestSupport::ReadFile(LDTFile()) == Result.LDT);
    EXPECT_TRUE(TestSupport::ReadFile(PDFFile()) == Result.PDF);
    ASSERT_EQ(ReceiverBefundJobs->Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const TBefundJob* job = ReceiverBefundJobs->GetItem(i);
        EXPECT_FALSE(job->IsCorrupted()) << job->ErrorText().data();
        if (job->ID() == small.ID) {
            EXPECT_TRUE(TestSupport::ReadFile(CodePage::AnsiToUnicode(job->LDTDateiname())) == small.LDT);
        }
    }
    EXPECT_EQ(Filed().size(), 4) << Filed().join(u' ').toStdString();
}

// A partner that sends on while its result is filed has what it sends wait
// in memory only up to a bound: past it the result is filed at once, though
// the test still holds it, and what waited is taken in after it.
TEST_F(LargeResultTest, WhatWaitsBehindItPastTheBoundHasItFiledAtOnce)
{
    SendManager->MostHeldBytes = 0;
    SendResult();
    ASSERT_TRUE(WaitUntil([&] { return SendManager->IsFilingBefund(); }));
    EXPECT_TRUE(Filed().isEmpty());
    SendEnds();
    ASSERT_TRUE(Client->WaitFor(msNewBefundJob));
    ExpectFiledOnce();
    ASSERT_TRUE(WaitUntil([&] { return T->OffeneBefundabrufe() == 0; }));
    EXPECT_EQ(T->HeldMessages(), 0);
    EXPECT_FALSE(SendManager->IsFilingBefund());
}

// A message held behind the result whose handler fails is reported, and
// what was held after it is still taken in: the partner's answer ends.
TEST_F(LargeResultTest, AHeldMessageThatFailsIsReportedAndWhatFollowsItIsTaken)
{
    int acks = 0;
    SameEventHandler->OnAckLaborauftrag = [&acks](void*, TSocketMessage*) {
        ++acks;
        throw std::runtime_error("Bestätigung nicht lesbar");
    };
    SendResult();
    ASSERT_TRUE(WaitUntil([&] { return SendManager->IsFilingBefund(); }));
    Peer->Send(MessageTypeServiceCommand, msAckLaborauftrag, "0123456789ABCDEF0123456789ABCDEF");
    SendEnds();
    ASSERT_TRUE(WaitUntil([&] { return T->HeldMessages() == 1 + Mandanten->Count(); }));

    Hold = false;
    ASSERT_TRUE(Client->WaitFor(msNewBefundJob));
    ExpectFiledOnce();
    ASSERT_TRUE(WaitUntil([&] { return T->OffeneBefundabrufe() == 0; }));
    EXPECT_EQ(acks, 1);
    EXPECT_EQ(T->HeldMessages(), 0);
    EXPECT_EQ(Capture.Texts(ptException)
                  .filter(QStringLiteral("TakeHeldMessage... Bestätigung nicht lesbar"))
                  .size(),
              1)
        << Capture.Texts(ptException).join(u'\n').toStdString();
    EXPECT_EQ(Entries(ptInfo, QStringLiteral("Befundabruf bei Labor Süd beendet: 1 Befund")), 1);
}

// A result whose LDT folder cannot be used (a file stands in its place) is
// kept as a row that names no file of the partner's machine and says why; the
// end of its fetch says so, and it is not confirmed. Once the folder is back
// the next fetch files it once and confirms it. Filed at once or in steps alike.
TEST_F(LargeResultTest, AResultItsFolderCannotTakeStandsAsNotFiledUntilTheFolderIsBack)
{
    Hold = false;
    TSendJob* order = AddJob(T, VersandStatusVersendet);
    TResult small;
    small.ID = RepeatedID('S');
    small.AuftragsNummerRaw = "111111100124";
    order->SetAuftragsnummer(small.AuftragsNummerRaw);
    small.SendJobID = order->ID();
    const struct
    {
        const char* Name;
        TResult* Result;
    } cases[] = {{"filed at once", &small}, {"filed in steps", &Result}};
    const auto send = [this](const TResult& R) {
        Peer->Send(MessageTypeServiceCommand, msBefund, R.ID, {}, R.LDT, R.PDF, R.Message()->Data);
        SendEnds();
        ASSERT_TRUE(WaitUntil([&] { return T->OffeneBefundabrufe() == 0; }));
    };
    const auto pdf = [](const TResult& R) {
        return PDFFolder() + QLatin1Char('/') + QString::fromLatin1(R.AuftragsNummerRaw) +
               QStringLiteral(".pdf");
    };
    ASSERT_TRUE(TestSupport::WriteFile(LDTFolder(), "kein Ordner"));
    const QString why = QStringLiteral("LDT-Datei nicht gespeichert! Der Ordner ") + LDTFolder() +
                        QStringLiteral(" ist eine Datei, kein Ordner.");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TResult& result = *c.Result;
        result.LDTDateiname = "/srv/labor/Database/ZurPraxis/" + result.AuftragsNummerRaw + "-X1.LDT";
        result.PDFDateiname = "/srv/labor/Database/ZurPraxis/" + result.AuftragsNummerRaw + "-X1.PDF";
        if (T->OffeneBefundabrufe() == 0)
            Fetch();
        Capture.Clear();
        const int told = Client->CountOf(msNewBefundJob);
        send(result);
        EXPECT_TRUE(Client->WaitFor(msNewBefundJob, told + 1)) << "the clients hear of it";
        const TBefundJob* job = ReceiverBefundJobs->BefundJobOfID(result.ID);
        ASSERT_NE(job, nullptr);
        EXPECT_TRUE(job->LDTDateiname().isEmpty()) << job->LDTDateiname().data();
        EXPECT_EQ(CodePage::AnsiToUnicode(job->PDFDateiname()), pdf(result));
        EXPECT_TRUE(job->IsCorrupted());
        EXPECT_EQ(CodePage::AnsiToUnicode(job->ErrorText()), why);
        EXPECT_EQ(Entries(ptWarning, QStringLiteral("Befundabruf bei Labor Süd beendet: 1 Befund. 1 Befund "
                                                    "nicht abgelegt: ") +
                                         why +
                                         QStringLiteral(" Das Labor bietet ihn erneut an; er wird abgelegt, "
                                                        "sobald das behoben ist.")),
                  1)
            << Capture.Texts(ptWarning).join(u'\n').toStdString();
        EXPECT_TRUE(Confirmed().isEmpty());
    }

    ASSERT_TRUE(QFile::remove(LDTFolder()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fetch();
        send(*c.Result);
        const TBefundJob* job = ReceiverBefundJobs->BefundJobOfID(c.Result->ID);
        ASSERT_NE(job, nullptr);
        EXPECT_FALSE(job->IsCorrupted()) << job->ErrorText().data();
        EXPECT_TRUE(job->ErrorText().isEmpty());
        EXPECT_EQ(CodePage::AnsiToUnicode(job->LDTDateiname()),
                  LDTFolder() + QLatin1Char('/') + QString::fromLatin1(c.Result->AuftragsNummerRaw) +
                      QStringLiteral(".ldt"));
        EXPECT_TRUE(TestSupport::ReadFile(CodePage::AnsiToUnicode(job->LDTDateiname())) == c.Result->LDT);
        EXPECT_EQ(CodePage::AnsiToUnicode(job->PDFDateiname()), pdf(*c.Result));
    }
    ASSERT_TRUE(WaitUntil([&] { return Confirmed().size() == 2; }));
    EXPECT_EQ(Confirmed(), (QByteArrayList{small.ID, Result.ID}));
    EXPECT_EQ(Filed(), (QStringList{QStringLiteral("111111100123.ldt"), QStringLiteral("111111100124.ldt"),
                                    QStringLiteral("111111100123.pdf"), QStringLiteral("111111100124.pdf")}))
        << "each filed once";
    EXPECT_EQ(ReceiverBefundJobs->Count(), 2);
}

// A fetch asked while an earlier one over the link is open goes once that
// has ended, behind the confirmations of what it brought: the partner takes a
// request after the end of its answer for the word that the practice has
// confirmed what it filed, and offers again what it did not. Asked while a
// result of the open fetch is filed in steps, it would have the partner send
// that result again. A link that goes meanwhile tells whoever asked that the
// request did not go.
TEST_F(LargeResultTest, AFetchAskedWhileAnEarlierOneIsOpenGoesOnceThatHasEnded)
{
    // The partner reports the ends of its fetches.
    SendEnds();
    ASSERT_TRUE(WaitUntil([&] { return T->OffeneBefundabrufe() == 0; }));
    const auto fetchWhileFiling = [&] {
        Hold = true;
        Fetch();
        SendResult();
        SendEnds();
        ASSERT_TRUE(WaitUntil([&] { return SendManager->IsFilingBefund(); }));
        ASSERT_TRUE(ClientAnswered());
        T->memAnfrager = {"1000000042"};
        SendManager->BefundeAnfragen(T, {});
        EXPECT_EQ(T->OffeneBefundabrufe(), 1) << "asked once the fetch under way has ended";
    };

    fetchWhileFiling();
    const size_t requests = Peer->Messages(msBefundeAnfragen).size();
    Hold = false;
    ASSERT_TRUE(WaitUntil(
        [&] { return Peer->Messages(msBefundeAnfragen).size() == requests + size_t(Mandanten->Count()); }));
    EXPECT_EQ(T->OffeneBefundabrufe(), 1);
    size_t asked = 0;
    bool confirmedBefore = false;
    for (const auto& message : Peer->Received()) {
        if (message->Command == msBefundeAnfragen && ++asked > requests)
            break;
        confirmedBefore = confirmedBefore || message->Command == msBefundErhalten;
    }
    EXPECT_TRUE(confirmedBefore) << "the result is confirmed before the next request";
    EXPECT_EQ(Confirmed(), QByteArrayList{Result.ID});
    ExpectFiledOnce();
    SendEnds();
    ASSERT_TRUE(WaitUntil([&] { return T->OffeneBefundabrufe() == 0; }));

    fetchWhileFiling();
    const size_t before = Peer->Messages(msBefundeAnfragen).size();
    Peer->Drop();
    ASSERT_TRUE(WaitUntil([&] { return !T->Connected(); }));
    EXPECT_EQ(Entries(ptWarning, QStringLiteral("Befundabruf bei Labor Süd nicht möglich, die Anfrage wurde "
                                                "nicht gesendet!")),
              1);
    Hold = false;
    ASSERT_TRUE(WaitUntil([&] { return T->OffeneBefundabrufe() == 0 && !SendManager->IsFilingBefund(); }));
    LogIn(T);
    ASSERT_TRUE(ClientAnswered());
    EXPECT_EQ(Peer->Messages(msBefundeAnfragen).size(), before) << "the request that did not go stays so";
    ExpectFiledOnce();
}

// The link goes while the result is filed: the result is filed all the same,
// its fetch ends after it, and fetched again it is found filed, not filed twice.
TEST_F(LargeResultTest, ALinkLostMeanwhileEndsItsFetchAfterTheResultAndAFetchAgainFilesNothingTwice)
{
    SendResult();
    ASSERT_TRUE(WaitUntil([&] { return SendManager->IsFilingBefund(); }));
    Peer->Drop();
    ASSERT_TRUE(WaitUntil([&] { return !T->Connected(); }));
    EXPECT_EQ(T->OffeneBefundabrufe(), 1);
    EXPECT_TRUE(Filed().isEmpty());

    Hold = false;
    ASSERT_TRUE(Client->WaitFor(msNewBefundJob));
    ExpectFiledOnce();
    ASSERT_TRUE(WaitUntil([&] { return T->OffeneBefundabrufe() == 0; }));
    EXPECT_EQ(
        Entries(ptInfo, QStringLiteral("Befundabruf bei Labor Süd ohne Abschlussmeldung beendet: 1 Befund")),
        1);

    // No link to confirm it over: the partner offers it again.
    EXPECT_TRUE(Confirmed().isEmpty());
    LogIn(T);
    Fetch();
    SendResult();
    SendEnds();
    ASSERT_TRUE(Client->WaitFor(msNewBefundJob, 2));
    ExpectFiledOnce();
    ASSERT_TRUE(WaitUntil([&] { return T->OffeneBefundabrufe() == 0; }));
    ASSERT_TRUE(WaitUntil([&] { return !Confirmed().isEmpty(); }));
    EXPECT_EQ(Confirmed(), QByteArrayList{Result.ID});
}

namespace {

// This system's own partner server as the laboratory, in the same process.
class SendToPartnerServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceTestSupport::WriteTlsFiles(TestSupport::MakeTestPki(), Program.Path());
        ASSERT_TRUE(MyApplicationServiceManager->CheckFolder());
        QByteArray credential;
        ASSERT_TRUE(CryptUtils::EncryptAES128String("Labor-Zugang", Defines::PasswordKey, credential));
        ServiceOptions->SetEingehendeVerbindungenPasswort(credential);
        ServiceOptions->SetMeinSchlüssel(QString::fromLatin1(Key));
        ASSERT_TRUE(ReceiveManager->InitialisizeServerSocket());
        ASSERT_TRUE(ReceiveManager->ActivateSocketServer("127.0.0.1", 0));

        TMandant* mandant = Mandanten->Add();
        mandant->SetBSNR("123456700");
        TUser* user = mandant->Users()->Add();
        TPatient* patient = Patienten->Add();
        patient->SetNachname("Meier");
        Lab = Teilnehmers->Add();
        Lab->SetIP("127.0.0.1");
        Lab->SetPort(ReceiveManager->ListenPort());
        Lab->SetPasswort(credential);
        Lab->SetSchlüssel(Key);
        Job = SendJobs->Add();
        Job->SetTeilnehmerID(Lab->ID());
        Job->SetMandantenID(mandant->ID());
        Job->SetUserID(user->ID());
        Job->SetPatientenID(patient->ID());
        Job->SetBSNR(mandant->BSNR());
        Job->SetAuftragsnummer("1234567004711");
        Job->SetVersandStatus(VersandStatusAnstoßen);

        const TServiceParts parts = ServiceParts();
        SameEventHandler->OnAckLaborauftrag = [parts](void* Sender, TSocketMessage* Message) {
            parts.AckLaborauftrag(static_cast<TTeilnehmer*>(Sender), Message);
        };
    }

    void TearDown() override { SameEventHandler->OnAckLaborauftrag = nullptr; }

    // Passes until the job is acknowledged.
    bool SentAndAcknowledged(TSendManager& Manager)
    {
        return WaitUntil([&] {
            if (Job->VersandStatus() != VersandStatusVersendet)
                Manager.TimerSendAufträgeOnTimer();
            TestSupport::ProcessEventsFor(10);
            return Job->VersandStatus() == VersandStatusVersendet;
        });
    }

    int ReceiveJobsOfTheJob() const
    {
        int count = 0;
        for (int i = 0; i < ReceiveJobs->Count(); ++i)
            if (ReceiveJobs->GetItem(i)->SendJobID() == Job->ID())
                ++count;
        return count;
    }

    const QByteArray Key = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
    TestSupport::TScopedProgramFolder Program;
    ServiceTestSupport::TServiceGlobals Globals;
    TProtocolCapture Capture;
    TTeilnehmer* Lab = nullptr;
    TSendJob* Job = nullptr;
};

} // namespace

TEST_F(SendToPartnerServerTest, AnOrderArrivesOnceAndIsAcknowledgedAlsoWhenItGoesAgain)
{
    ASSERT_TRUE(SentAndAcknowledged(*SendManager));
    ASSERT_EQ(ReceiveJobsOfTheJob(), 1);
    EXPECT_EQ(ReceiveJobs->GetItem(0)->MessageID(), Job->MessageID());

    // The acknowledgement was lost: the same order goes again after a
    // restart, and the laboratory keeps one receive job.
    Job->SetVersandStatus(VersandStatusImVersand);
    TSendManager restarted;
    ASSERT_TRUE(SentAndAcknowledged(restarted));
    EXPECT_EQ(ReceiveJobsOfTheJob(), 1);

    // Sent again on purpose: a second order.
    Job->SetVersandStatus(VersandStatusAnstoßen);
    ASSERT_TRUE(SentAndAcknowledged(*SendManager));
    EXPECT_EQ(ReceiveJobsOfTheJob(), 2);
}
