// The partner server: partner logins, received lab orders and the answers to
// result requests, over real TLS on the loopback interface.
#include "service/ReceiveManagerUtils.h"

#include "core/CryptUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/Defines.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/SocketEnums.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "persistence/StreamClassesRecordIO.h"
#include "service/LDTManagerUtils.h"
#include "service/MessageHandlerServiceUtils.h"
#include "service/MyApplicationServiceUtils.h"
#include "tests/service/ServiceGlobalsSupport.h"
#include "tests/service/ServiceTablesSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/service/ServiceTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

using ServiceTestSupport::TScriptedClient;
using TestSupport::WaitUntil;

namespace {

const QByteArray OwnKey = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
const QByteArray IncomingPassword = "Labor-Zugang";
const QByteArray SenderBSNR = "123456700";

QByteArray Encrypted(const QByteArray& Plain, const QByteArray& Key)
{
    QByteArray cipher;
    EXPECT_TRUE(CryptUtils::EncryptAES128String(Plain, Key, cipher));
    return cipher;
}

QByteArray LoginCredential(const QByteArray& Password = IncomingPassword)
{
    return Encrypted(Password, Defines::PasswordKey);
}

// A lab order as the sending practice's service sends it.
struct TSentOrder
{
    TSentOrder()
    {
        Practice = Practices.Add();
        Practice->SetBSNR(SenderBSNR);
        Practice->SetInstitutionsname("Praxis am Markt");
        User = Practice->Users()->Add();
        User->SetNachname("Hausarzt");
        Patient = Patients.Add();
        Patient->SetNachname("Meier");
        Patient->SetVorname("Anna");
        Lab = Labs.Add();
        Lab->SetInstitution("Labor Nord");
        Job = Jobs.Add();
        Job->SetTeilnehmerID(Lab->ID());
        Job->SetMandantenID(Practice->ID());
        Job->SetUserID(User->ID());
        Job->SetPatientenID(Patient->ID());
        Job->SetBSNR(SenderBSNR);
        Job->SetAuftragsnummer("1234567004711");
        Job->SetVersandStatus(VersandStatusImVersand);
        Job->Laborauftrag()->SetGroßesBlutbild(true);
    }

    std::unique_ptr<TSocketMessage> Message(const TScriptedClient& From, const QByteArray& Key = OwnKey) const
    {
        auto message = From.Message(MessageTypeServiceCommand, msLaborauftrag, Practice->SaveToString(),
                                    Encrypted(Job->SaveToString(), Key));
        message->Parameter2 = User->SaveToString();
        message->Parameter3 = Lab->SaveToString();
        message->Parameter4 = Encrypted(Patient->SaveToString(), Key);
        message->Parameter5 = Job->ID();
        return message;
    }

    TMandanten Practices;
    TPatienten Patients;
    TTeilnehmers Labs;
    TSendJobs Jobs;
    TMandant* Practice;
    TUser* User;
    TPatient* Patient;
    TTeilnehmer* Lab;
    TSendJob* Job;
};

class ReceiveManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Pki = TestSupport::MakeTestPki();
        ServiceTestSupport::WriteTlsFiles(Pki, Program.Path());
        ASSERT_TRUE(MyApplicationServiceManager->CheckFolder());
        ServiceOptions->SetEingehendeVerbindungenPasswort(LoginCredential());
        ServiceOptions->SetMeinSchlüssel(QString::fromLatin1(OwnKey));
        ServiceOptions->SetPfadZumKIS(KIS());
        Mandanten->Add()->SetInstitutionsname("Labor Nord");

        // A workstation of the laboratory, to see what its clients are told.
        // A client server of its own, not wired to the service module.
        delete MessageHandlerService;
        MessageHandlerService = new TMessageHandlerService;
        ASSERT_TRUE(MessageHandlerService->InitialisizeServerSocket());
        ASSERT_TRUE(MessageHandlerService->ActivateSocketServer("127.0.0.1", 0));
        Viewer = std::make_unique<TScriptedClient>(Pki);
        ASSERT_TRUE(Viewer->Connect(MessageHandlerService->ListenPort()));
        ASSERT_TRUE(Viewer->LoginAndOk(OptionsDefaults::DefaultPasswordHash()));

        ASSERT_TRUE(Manager().InitialisizeServerSocket());
        ASSERT_TRUE(Manager().ActivateSocketServer("127.0.0.1", 0));
        PartnerPort = Manager().ListenPort();
        // Wrong passwords are answered without the installation's delays.
        Manager().LoginDelayBase = 1;
        Manager().LoginDelayMax = 4;
    }

    void TearDown() override
    {
        Viewer.reset();
        delete MessageHandlerService;
        MessageHandlerService = nullptr;
    }

    static TReceiveManager& Manager() { return *ReceiveManager; }
    QString KIS() const { return Program.File(QStringLiteral("KIS")); }

    // A partner service connected over TLS, not logged in.
    std::unique_ptr<TScriptedClient> Partner(const QByteArray& MacAddress = "0A0B0C0D0E77")
    {
        auto partner = std::make_unique<TScriptedClient>(Pki);
        partner->Properties.IsService = true;
        partner->Properties.IsViewer = false;
        partner->Properties.IdentityID = "1000000077";
        partner->Properties.MacAddress = MacAddress;
        partner->Properties.ComputerName = "PRAXIS-PC";
        partner->Properties.Mandant = "Praxis am Markt";
        EXPECT_TRUE(partner->Connect(PartnerPort));
        return partner;
    }

    std::unique_ptr<TScriptedClient> LoggedIn(const QByteArray& MacAddress = "0A0B0C0D0E77")
    {
        auto partner = Partner(MacAddress);
        EXPECT_TRUE(partner->Login(LoginCredential()));
        partner->Send(MessageTypeHandshake, msOk);
        return partner;
    }

    // How often an entry holding Part was reported: a repeat written as a
    // count ("... und N weitere") counts as the events it stands for.
    int Entries(TProtocolType Type, const QString& Part) const { return Capture.Counted(Type, Part); }

    // Sends the order; true once it is acknowledged, false once the server
    // reported an error for it instead.
    bool Deliver(TScriptedClient& From, TSocketMessage& Message)
    {
        const int acks = From.CountOf(msAckLaborauftrag);
        const int errors = Entries(ptError, QStringLiteral("TReceiveManager.")) +
                           Entries(ptException, QStringLiteral("TReceiveManager."));
        From.Send(Message);
        EXPECT_TRUE(WaitUntil([&] {
            return From.CountOf(msAckLaborauftrag) > acks ||
                   Entries(ptError, QStringLiteral("TReceiveManager.")) +
                           Entries(ptException, QStringLiteral("TReceiveManager.")) >
                       errors;
        }));
        return From.CountOf(msAckLaborauftrag) > acks;
    }

    static TReceiveJob* JobOfSendJob(const QByteArray& SendJobID)
    {
        for (int i = 0; i < ReceiveJobs->Count(); ++i)
            if (ReceiveJobs->GetItem(i)->SendJobID() == SendJobID)
                return ReceiveJobs->GetItem(i);
        return nullptr;
    }
    static QStringList FilesIn(const QString& Folder)
    {
        return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    static QString VonPraxis() { return TReceiveManager::VonPraxisFolder(); }
    static QString Journal() { return FileHandlerService->GetReceiveJournalFile(); }

    static void Restart() { ServiceTestSupport::RestartFromFiles(); }

    // The frame of a message as the partner's link writes it.
    static QByteArray Frame(TSocketMessage& Message)
    {
        const QByteArray payload = Message.SaveToString();
        return QByteArray::number(payload.size()) + ';' + payload;
    }
    static QString ZurPraxis() { return TReceiveManager::ZurPraxisFolder(); }

    TestSupport::TScopedProgramFolder Program;
    ServiceTestSupport::TServiceGlobals Globals;
    TProtocolCapture Capture;
    TestSupport::TTestPki Pki;
    std::unique_ptr<TScriptedClient> Viewer;
    quint16 PartnerPort = 0;
};

// Logins and connections

TEST_F(ReceiveManagerTest, APartnerLogsInOnlyWithTheIncomingConnectionPassword)
{
    const struct
    {
        const char* Name;
        QByteArray Sent;
        std::optional<QByteArray> Option; // none: the fixture's
        bool Accepted;
    } cases[] = {
        {"the password", LoginCredential(), {}, true},
        {"another password", LoginCredential("Praxis-Zugang"), {}, false},
        {"the password unencrypted", IncomingPassword, {}, false},
        {"nothing", {}, {}, false},
        {"the default that was never set", LoginCredential(), OptionsDefaults::DefaultPasswordHash(), false},
        {"an empty option and an empty password", {}, QByteArray(), false},
    };
    const QByteArray configured = ServiceOptions->EingehendeVerbindungenPasswort();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ServiceOptions->SetEingehendeVerbindungenPasswort(c.Option.value_or(configured));
        auto partner = Partner();
        EXPECT_EQ(partner->Login(c.Sent), c.Accepted);
        if (!c.Accepted) {
            EXPECT_EQ(partner->CountOf(msBadPassword), 1);
            EXPECT_TRUE(partner->WaitClosed());
        }
    }
}

TEST_F(ReceiveManagerTest, EveryPartnerConnectionIsLoggedAsARowTheClientsSee)
{
    const int before = Viewer->CountOf(msConnection);
    auto partner = LoggedIn();
    ASSERT_TRUE(Viewer->WaitFor(msConnection, before + 1));
    ASSERT_EQ(Connections->Count(), 1);
    TConnection* row = Connections->GetItem(0);
    EXPECT_EQ(Viewer->Last(msConnection)->Parameter1, row->ID());
    EXPECT_EQ(row->IP(), QByteArray("127.0.0.1"));
    EXPECT_EQ(row->Port(), partner->Socket()->localPort());
    EXPECT_GT(row->ConnectBegin(), 1.0);
    EXPECT_EQ(row->Mandant(), QByteArray("Praxis am Markt"));
    EXPECT_EQ(row->IdentityID(), QByteArray("1000000077"));
    EXPECT_EQ(row->ComputerName(), QByteArray("PRAXIS-PC"));
    EXPECT_EQ(row->MacAddress(), QByteArray("0A0B0C0D0E77"));
    EXPECT_EQ(row->ConnectEnd(), 0.0);

    partner.reset();
    ASSERT_TRUE(Viewer->WaitFor(msConnection, before + 2));
    EXPECT_GE(row->ConnectEnd(), row->ConnectBegin());
    EXPECT_EQ(Connections->Count(), 1) << "the rows stay until a client deletes them";
    // Partners get no client list: their links do not take one.
    EXPECT_FALSE(Manager().TimerSendClientsToViewer()->isActive());
}

TEST_F(ReceiveManagerTest, PartnersBeyondTheLimitFindNoPlaceAtLoginAndGetNoRow)
{
    ServiceOptions->SetEingehendeVerbindungenMaxConnections(2);
    auto first = Partner("0A0B0C0D0E01");
    auto second = Partner("0A0B0C0D0E02");
    ASSERT_TRUE(first->Login(LoginCredential()));
    ASSERT_TRUE(second->Login(LoginCredential()));

    auto third = Partner("0A0B0C0D0E03");
    EXPECT_FALSE(third->Login(LoginCredential()));
    EXPECT_TRUE(third->WaitClosed());
    EXPECT_EQ(Connections->Count(), 2);

    // A place that becomes free is taken again.
    first.reset();
    ASSERT_TRUE(WaitUntil([] { return Manager().ConnectedCount() == 1; }));
    auto next = Partner("0A0B0C0D0E04");
    EXPECT_TRUE(next->Login(LoginCredential()));
    EXPECT_EQ(Connections->Count(), 3);
}

TEST_F(ReceiveManagerTest, ConnectionsWithoutLoginLeaveNoRowAndTellTheClientsNothing)
{
    const int before = Viewer->CountOf(msConnection);
    // Connect and close, garbage, and a stranger that gives a wrong password.
    for (int i = 0; i < 20; ++i) {
        QSslSocket raw;
        raw.connectToHost(QStringLiteral("127.0.0.1"), PartnerPort);
        ASSERT_TRUE(raw.waitForConnected(TestSupport::PatientMs));
        raw.abort();
    }
    auto garbage = Partner("0A0B0C0D0E05");
    garbage->SendRaw("999999;");
    auto stranger = Partner("0A0B0C0D0E06");
    EXPECT_FALSE(stranger->Login(LoginCredential("geraten")));
    // A partner that logs in gets its row, and the clients hear of it.
    auto partner = Partner("0A0B0C0D0E07");
    ASSERT_TRUE(partner->Login(LoginCredential()));
    ASSERT_TRUE(Viewer->WaitFor(msConnection, before + 1));
    TestSupport::ProcessEventsFor(50);
    EXPECT_EQ(Connections->Count(), 1);
    EXPECT_EQ(Viewer->CountOf(msConnection), before + 1);
}

TEST_F(ReceiveManagerTest, GarbageAndCommandsBeforeLoginGetTheQuickCheck)
{
    // Only the quick check closes here: the login time outlasts every wait.
    Manager().LoginTimeout = 2 * TestSupport::PatientMs;
    auto garbage = Partner("0A0B0C0D0E05"); // half a frame, never more
    garbage->SendRaw("999;abc");
    auto commanding = Partner("0A0B0C0D0E06");
    commanding->Send(MessageTypeServiceCommand, msBefundeAnfragen, RepeatedID('E'));
    auto introduced = Partner("0A0B0C0D0E07");
    introduced->Send(MessageTypeHandshake, msHello);
    introduced->Send(MessageTypeHandshake, msMyProperties, {}, TPartnerMessage().SaveToString());
    ASSERT_TRUE(introduced->WaitFor(msAckMyProperties));
    // A second after the last connection, long before the login time is up.
    EXPECT_TRUE(garbage->WaitClosed());
    EXPECT_TRUE(commanding->WaitClosed());
    EXPECT_TRUE(introduced->IsConnected());
    EXPECT_TRUE(introduced->Login(LoginCredential()));
}

TEST_F(ReceiveManagerTest, TheClientsAreToldWhetherThePartnerServerListens)
{
    // The viewer logged in before the partner server listened.
    ASSERT_TRUE(Viewer->WaitFor(msReceiveManagerConnect, 2));
    EXPECT_EQ(Viewer->Last(msReceiveManagerConnect)->Parameter1, QByteArray("True"));
    EXPECT_EQ(
        Entries(ptSocket, QStringLiteral("TReceiveManager.OnWSocketServerChangeState Listening 127.0.0.1:") +
                              QString::number(PartnerPort)),
        1);

    Manager().DeactivateSocketServer();
    EXPECT_FALSE(Manager().IsActive());
    ASSERT_TRUE(Viewer->WaitFor(msReceiveManagerConnect, 3));
    EXPECT_EQ(Viewer->Last(msReceiveManagerConnect)->Parameter1, QByteArray("False"));
    EXPECT_EQ(Entries(ptSocket, QStringLiteral("TReceiveManager.OnWSocketServerChangeState closed")), 1);
}

TEST_F(ReceiveManagerTest, ServiceCommandsNeedALoginAndAPartnerService)
{
    TSentOrder order;
    auto stranger = Partner();
    stranger->Send(MessageTypeHandshake, msHello);
    ASSERT_TRUE(stranger->WaitFor(msAckHello));
    stranger->Send(*order.Message(*stranger));
    ASSERT_TRUE(WaitUntil([&] { return Entries(ptError, QStringLiteral(" has bad State!")) == 1; }));
    EXPECT_EQ(Capture.Texts(ptError).filter(QStringLiteral(" has bad State!")).first(),
              QStringLiteral("TReceiveManager.InterpretMessage...  127.0.0.1 has bad State!"));

    // A desktop client that knows the password is no partner service.
    auto workstation = Partner("0A0B0C0D0E05");
    workstation->Properties.IsService = false;
    workstation->Properties.IsViewer = true;
    ASSERT_TRUE(workstation->Login(LoginCredential()));
    workstation->Send(*order.Message(*workstation));
    ASSERT_TRUE(WaitUntil([&] {
        return Entries(
                   ptError,
                   QStringLiteral(
                       "TReceiveManager.InterpretMessage... unbekannter Client, not View, not Service!")) ==
               1;
    }));
    EXPECT_EQ(ReceiveJobs->Count(), 0);
    EXPECT_EQ(stranger->CountOf(msAckLaborauftrag) + workstation->CountOf(msAckLaborauftrag), 0);
}

// Received orders

TEST_F(ReceiveManagerTest, AnOrderIsFiledHandedToTheKISAndAcknowledgedOnceSaved)
{
    TSentOrder order;
    auto partner = LoggedIn();
    auto message = order.Message(*partner);
    ASSERT_TRUE(Deliver(*partner, *message));

    const TSocketMessage* ack = partner->Last(msAckLaborauftrag);
    EXPECT_EQ(ack->Parameter1, order.Job->ID());
    EXPECT_EQ(ack->MessageID, message->MessageID);

    // The sender, its doctor and the patient.
    TMandant* sender = ReceiverMandanten->MandantOfID(order.Practice->ID());
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->Institutionsname(), QByteArray("Praxis am Markt"));
    ASSERT_NE(sender->Users()->UserOfID(order.User->ID()), nullptr);
    TPatient* patient = ReceiverPatienten->PatientOfID(order.Patient->ID());
    ASSERT_NE(patient, nullptr);
    EXPECT_EQ(patient->Nachname(), QByteArray("Meier"));

    // The receive job.
    ASSERT_EQ(ReceiveJobs->Count(), 1);
    TReceiveJob* job = ReceiveJobs->GetItem(0);
    EXPECT_NE(job->ID(), order.Job->ID());
    EXPECT_EQ(job->SendJobID(), order.Job->ID());
    EXPECT_EQ(job->MessageID(), order.Job->MessageID());
    EXPECT_EQ(job->TeilnehmerID(), order.Lab->ID());
    EXPECT_EQ(job->MandantenID(), order.Practice->ID());
    EXPECT_EQ(job->UserID(), order.User->ID());
    EXPECT_EQ(job->PatientenID(), order.Patient->ID());
    EXPECT_EQ(job->BSNR(), SenderBSNR);
    EXPECT_EQ(job->Auftragsnummer(), QByteArray("1234567004711"));
    EXPECT_EQ(job->ReceiveJobType(), ReceiveJobTypeLaborauftrag);
    EXPECT_GT(job->Received(), 1.0);
    EXPECT_TRUE(job->Laborauftrag()->GroßesBlutbild());

    // Its copy, and its order for the information system, complete.
    const QString copy =
        VonPraxis() + QLatin1Char('/') + QString::fromLatin1(job->ID()) + QStringLiteral(".bin");
    EXPECT_EQ(job->FileName(), copy);
    TReceiveJob copied(nullptr);
    ASSERT_TRUE(copied.LoadFromFile(copy));
    EXPECT_EQ(copied.ID(), job->ID());
    EXPECT_EQ(copied.SendJobID(), order.Job->ID());
    EXPECT_EQ(FilesIn(KIS()), QStringList{QString::fromLatin1(job->ID()) + QStringLiteral(".xml")});
    const QByteArray xml = TestSupport::ReadFile(TLDTManager::LaborauftragFileName(KIS(), job->ID()));
    EXPECT_TRUE(xml.startsWith("<?xml")) << xml.left(60).toStdString();
    EXPECT_TRUE(xml.contains("1234567004711"));

    // The laboratory's clients hear of each new row once.
    const QByteArray id = job->ID();
    ASSERT_TRUE(Viewer->WaitFor(msNewReceiveJob));
    EXPECT_EQ(Viewer->Last(msNewReceiveJob)->Parameter1, id);
    EXPECT_EQ(Viewer->Last(msNewReceiverMandant)->Parameter1, order.Practice->ID());
    EXPECT_EQ(Viewer->Last(msNewReceiverPatient)->Parameter1, order.Patient->ID());
    EXPECT_EQ(Viewer->CountOf(msNewReceiverPatient), 1);

    // On disk before the acknowledgement: a start after a crash finds the
    // rows, takes them into the table files and starts a new journal.
    Restart();
    ASSERT_EQ(ReceiveJobs->Count(), 1);
    EXPECT_EQ(ReceiveJobs->GetItem(0)->ID(), id);
    EXPECT_TRUE(ReceiveJobs->GetItem(0)->Laborauftrag()->GroßesBlutbild());
    ASSERT_NE(ReceiverMandanten->MandantOfID(order.Practice->ID()), nullptr);
    EXPECT_NE(ReceiverMandanten->MandantOfID(order.Practice->ID())->Users()->UserOfID(order.User->ID()),
              nullptr);
    EXPECT_NE(ReceiverPatienten->PatientOfID(order.Patient->ID()), nullptr);
    EXPECT_FALSE(QFileInfo::exists(Journal()));
    TReceiveJobs saved;
    ASSERT_TRUE(saved.LoadFromFile(FileHandlerService->GetReceiveJobsBinFile()));
    ASSERT_EQ(saved.Count(), 1);
    EXPECT_EQ(saved.GetItem(0)->ID(), id);
}

TEST_F(ReceiveManagerTest, ARepeatedDeliveryIsAcknowledgedAgainAndANewSendingMakesANewJob)
{
    TSentOrder order;
    auto partner = LoggedIn();
    auto message = order.Message(*partner);
    ASSERT_TRUE(Deliver(*partner, *message));

    // The sender missed the acknowledgement and delivers the same again.
    auto again = order.Message(*partner);
    ASSERT_TRUE(Deliver(*partner, *again));
    EXPECT_EQ(partner->Last(msAckLaborauftrag)->Parameter1, order.Job->ID());
    EXPECT_EQ(ReceiveJobs->Count(), 1);
    EXPECT_EQ(FilesIn(VonPraxis()).size(), 1);
    EXPECT_EQ(FilesIn(KIS()).size(), 1);

    // The operator sends the order once more: a new MessageID.
    order.Job->SetMessageID(WMisc::NewGUIDText());
    auto resent = order.Message(*partner);
    ASSERT_TRUE(Deliver(*partner, *resent));
    ASSERT_EQ(ReceiveJobs->Count(), 2);
    EXPECT_NE(ReceiveJobs->GetItem(0)->ID(), ReceiveJobs->GetItem(1)->ID());
    EXPECT_EQ(ReceiveJobs->GetItem(1)->MessageID(), order.Job->MessageID());
    EXPECT_EQ(FilesIn(VonPraxis()).size(), 2);
    EXPECT_EQ(FilesIn(KIS()).size(), 2);

    // A known practice and patient are updated, not announced again.
    ASSERT_TRUE(Viewer->WaitFor(msNewReceiveJob, 2));
    EXPECT_EQ(Viewer->CountOf(msNewReceiverMandant), 1);
    EXPECT_EQ(Viewer->CountOf(msNewReceiverPatient), 1);
    EXPECT_EQ(ReceiverMandanten->Count(), 1);
    EXPECT_EQ(ReceiverPatienten->Count(), 1);
}

TEST_F(ReceiveManagerTest, AnOrderThatCannotBeReadIsReportedStoresNothingAndIsNotAcknowledged)
{
    const struct
    {
        const char* Name;
        std::function<void(TSentOrder&)> Before;
        std::function<void(TSocketMessage&)> After;
        QByteArray Key = OwnKey;
    } cases[] = {
        {"another key", {}, {}, "00112233445566778899AABBCCDDEEFF"},
        {"no cipher text", {}, [](TSocketMessage& M) { M.Data = "kein Auftrag"; }},
        {"an unreadable practice", {}, [](TSocketMessage& M) { M.Parameter1 = "kaputt"; }},
        {"no patient", {}, [](TSocketMessage& M) { M.Parameter4.clear(); }},
        {"a send job identifier that is a path", [](TSentOrder& O) { O.Job->SetID("../../etc/passwd"); }, {}},
        {"a participant identifier that is none", [](TSentOrder& O) { O.Job->SetTeilnehmerID("Labor"); }, {}},
        {"an order number that is a path", [](TSentOrder& O) { O.Job->SetAuftragsnummer("..\\4711"); }, {}},
        {"an order number with a control character",
         [](TSentOrder& O) { O.Job->SetAuftragsnummer("4711\n"); },
         {}},
        {"an order number of a hidden file", [](TSentOrder& O) { O.Job->SetAuftragsnummer(".4711"); }, {}},
        {"an order number of one blank", [](TSentOrder& O) { O.Job->SetAuftragsnummer(" "); }, {}},
        {"an order number of blanks only", [](TSentOrder& O) { O.Job->SetAuftragsnummer("  "); }, {}},
        {"an order number too long to name a result file",
         [](TSentOrder& O) {
             O.Job->SetAuftragsnummer(QByteArray(TReceiveManager::MaxAuftragsnummerBytes + 1, '4'));
         },
         {}},
        {"a MessageID that is no identifier", [](TSentOrder& O) { O.Job->SetMessageID("1"); }, {}},
        {"a patient that is not the order's",
         [](TSentOrder& O) { O.Job->SetPatientenID(RepeatedID('9')); },
         {}},
    };
    auto partner = LoggedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSentOrder bad;
        if (c.Before)
            c.Before(bad);
        auto message = bad.Message(*partner, c.Key);
        if (c.After)
            c.After(*message);
        EXPECT_FALSE(Deliver(*partner, *message));

        // The next good order is handled as usual, so the bad one was
        // handled before it and got no acknowledgement.
        TSentOrder good;
        const int acks = partner->CountOf(msAckLaborauftrag);
        ASSERT_TRUE(Deliver(*partner, *good.Message(*partner)));
        EXPECT_EQ(partner->CountOf(msAckLaborauftrag), acks + 1);
        EXPECT_EQ(partner->Last(msAckLaborauftrag)->Parameter1, good.Job->ID());
        EXPECT_EQ(JobOfSendJob(bad.Job->ID()), nullptr);
        EXPECT_EQ(ReceiverPatienten->PatientOfID(bad.Patient->ID()), nullptr);
        EXPECT_EQ(ReceiverMandanten->MandantOfID(bad.Practice->ID()), nullptr);
        EXPECT_TRUE(partner->IsConnected());
    }
    EXPECT_EQ(ReceiveJobs->Count(), int(std::size(cases)));
    EXPECT_EQ(FilesIn(VonPraxis()).size(), std::size(cases));
    EXPECT_EQ(FilesIn(KIS()).size(), std::size(cases));
}

// A partner's flood of orders that cannot be decrypted: each entry they
// cause is written once and then counted, so the protocol gets a few lines a
// second however many come, and the counts add up to every order.
TEST_F(ReceiveManagerTest, AFloodOfOrdersThatCannotBeDecryptedCostsAFewLinesASecond)
{
    constexpr int Orders = 300;
    // Each kind of line: its first and a count a second.
    constexpr int LinesASecond = 8;
    auto partner = LoggedIn();
    TSentOrder bad;
    auto message = bad.Message(*partner);
    message->Data = "kein Auftrag";
    Capture.Clear();
    QElapsedTimer clock;
    clock.start();
    partner->SendRaw(Frame(*message).repeated(Orders));
    // Each order is received, cannot be decrypted and is refused.
    const auto counts = [&] {
        return std::array{
            Capture.Counted(ptInfo, QStringLiteral(" send msLaborauftrag [")),
            Capture.Counted(ptError, QStringLiteral("DecryptAES128String... ")),
            Capture.Counted(ptError,
                            QStringLiteral("TReceiveManager.ReceiveLaborauftrag... der Auftrag lässt "
                                           "sich mit dem eigenen Schlüssel nicht entschlüsseln!"))};
    };
    ASSERT_TRUE(WaitUntil([&] {
        return counts() == std::array{Orders, Orders, Orders};
    })) << counts()[0]
        << ", " << counts()[1] << ", " << counts()[2];
    const qint64 elapsed = clock.elapsed();
    EXPECT_LE(int(Capture.Entries().size()), LinesASecond * (3 + elapsed / 1000))
        << elapsed << " ms:\n"
        << Capture.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(partner->CountOf(msAckLaborauftrag), 0);
    EXPECT_TRUE(partner->IsConnected());
}

TEST_F(ReceiveManagerTest, AnOrderNumberIsTakenUpToHalfAFileNameCountedInStoredBytes)
{
    const struct
    {
        QByteArray Auftragsnummer;
        bool Taken;
    } cases[] = {
        {QByteArray(TReceiveManager::MaxAuftragsnummerBytes, '7'), true},
        {QByteArray(TReceiveManager::MaxAuftragsnummerBytes + 1, '7'), false},
        // "Ä" takes two bytes in a file name.
        {QByteArray(TReceiveManager::MaxAuftragsnummerBytes / 2, '\xC4'), true},
        {QByteArray(TReceiveManager::MaxAuftragsnummerBytes / 2 + 1, '\xC4'), false},
    };
    auto partner = LoggedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Auftragsnummer.size());
        TSentOrder order;
        order.Job->SetAuftragsnummer(c.Auftragsnummer);
        Capture.Clear();
        EXPECT_EQ(Deliver(*partner, *order.Message(*partner)), c.Taken);
        EXPECT_EQ(JobOfSendJob(order.Job->ID()) != nullptr, c.Taken);
        EXPECT_EQ(Entries(ptError, QStringLiteral(" ist zu lang für den Namen einer Befunddatei")),
                  c.Taken ? 0 : 1);
    }
}

TEST_F(ReceiveManagerTest, AnOrderTheKISCannotGetIsNotKeptAndARedeliveryRedoesIt)
{
    const struct
    {
        const char* Name;
        std::function<void()> Spoil;
        std::function<void()> Mend;
    } cases[] = {
        {"a file in the place of the folder",
         [this] { ASSERT_TRUE(TestSupport::WriteFile(KIS(), "kein Ordner")); },
         [this] { ASSERT_TRUE(QFile::remove(KIS())); }},
        {"no own practice to address it to", [] { Mandanten->Delete(0); },
         [] { Mandanten->Add()->SetInstitutionsname("Labor Nord"); }},
    };
    auto partner = LoggedIn();
    int kept = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Spoil();
        TSentOrder order;
        auto message = order.Message(*partner);
        EXPECT_FALSE(Deliver(*partner, *message));
        EXPECT_EQ(Entries(ptError,
                          QStringLiteral("kann nicht an das KIS übergeben werden und wird nicht bestätigt!")),
                  kept + 1);
        EXPECT_EQ(ReceiveJobs->Count(), kept);
        EXPECT_EQ(FilesIn(VonPraxis()).size(), kept);

        c.Mend();
        ASSERT_TRUE(Deliver(*partner, *message));
        ++kept;
        EXPECT_EQ(partner->CountOf(msAckLaborauftrag), kept) << "the failed delivery was not acknowledged";
        EXPECT_EQ(ReceiveJobs->Count(), kept);
        EXPECT_EQ(FilesIn(VonPraxis()).size(), kept);
        EXPECT_EQ(FilesIn(KIS()).size(), kept);
    }
}

// An order whose frame is just below the size limit is taken whole: its rows
// fit the receive journal, its XML order is handed over, and it is
// acknowledged.
TEST_F(ReceiveManagerTest, AnOrderJustBelowTheSizeLimitIsKeptAndAcknowledged)
{
    TSentOrder order;
    order.Job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(
        QByteArray(qsizetype(SocketEnums::MaxOrderBytes) * 3 / 4 - 1024 * 1024, 'y'));
    auto partner = LoggedIn();
    auto message = order.Message(*partner);
    ASSERT_LE(message->StreamedSize(), qint64(SocketEnums::MaxOrderBytes));
    ASSERT_GT(message->StreamedSize(), qint64(SocketEnums::MaxOrderBytes) - 2 * 1024 * 1024);
    ASSERT_TRUE(Deliver(*partner, *message));
    EXPECT_EQ(ReceiveJobs->Count(), 1);
    EXPECT_EQ(QDir(KIS()).entryList({"*.xml"}, QDir::Files).size(), 1);
    EXPECT_EQ(partner->CountOf(msBadLaborauftrag), 0);
}

// Orders are read in steps; between two of them the loop serves everyone
// else. The tests hold an order between its steps to look at the service.
class ReceiveInStepsTest : public ReceiveManagerTest
{
protected:
    void SetUp() override
    {
        ReceiveManagerTest::SetUp();
        Manager().HoldArrivals = [this] {
            Held += Hold ? 1 : 0;
            return Hold;
        };
    }
    void TearDown() override
    {
        Manager().HoldArrivals = nullptr;
        Manager().HoldKeeping = nullptr;
        ReceiveManagerTest::TearDown();
    }

    // More cipher text than one step decrypts, and a journal record of more
    // than one slice.
    static QByteArray LargeText()
    {
        return QByteArray(
            std::max<qint64>(TReceiveManager::DecryptSliceChars, TTableJournal::WriteSliceBytes), 'z');
    }
    static void MakeLarge(TSentOrder& Order)
    {
        Order.Job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(LargeText());
    }
    // The send jobs acknowledged, in the order the acknowledgements came.
    static std::vector<QByteArray> Acknowledged(const TScriptedClient& Partner)
    {
        std::vector<QByteArray> ids;
        for (const auto& received : Partner.Received())
            if (received->Command == msAckLaborauftrag)
                ids.push_back(received->Parameter1);
        return ids;
    }
    static bool Idle()
    {
        return WaitUntil([] { return !Manager().IsKeeping(); });
    }

    bool Hold = false;
    int Held = 0;
};

TEST_F(ReceiveInStepsTest, ClientsAndPartnersAreServedWhileALargeOrderWaitsBetweenItsSteps)
{
    TSentOrder order;
    MakeLarge(order);
    auto partner = LoggedIn();
    Hold = true;
    partner->Send(*order.Message(*partner));
    ASSERT_TRUE(WaitUntil([&] { return Held > 0; }));

    // A workstation's request is answered and another partner logs in.
    const int values = Viewer->CountOf(msTakeServiceValues);
    Viewer->Send(MessageTypeServiceCommand, msGetServiceValues);
    ASSERT_TRUE(Viewer->WaitFor(msTakeServiceValues, values + 1));
    auto other = Partner("0A0B0C0D0E78");
    EXPECT_TRUE(other->Login(LoginCredential()));
    EXPECT_EQ(Manager().ArrivalsWaiting(), 1);
    EXPECT_EQ(partner->CountOf(msAckLaborauftrag), 0);
    EXPECT_EQ(ReceiveJobs->Count(), 0);
    EXPECT_TRUE(FilesIn(KIS()).isEmpty());

    // Let go, the order is kept whole and acknowledged once.
    Hold = false;
    ASSERT_TRUE(partner->WaitFor(msAckLaborauftrag));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(partner->CountOf(msAckLaborauftrag), 1);
    ASSERT_EQ(ReceiveJobs->Count(), 1);
    const TReceiveJob* job = ReceiveJobs->GetItem(0);
    EXPECT_EQ(job->Laborauftrag()->ZusätzlicheAngabenZuUntersuchung(), LargeText());
    TReceiveJob copied(nullptr);
    ASSERT_TRUE(copied.LoadFromFile(job->FileName()));
    EXPECT_EQ(copied.Laborauftrag()->ZusätzlicheAngabenZuUntersuchung(), LargeText());
    EXPECT_TRUE(
        TestSupport::ReadFile(TLDTManager::LaborauftragFileName(KIS(), job->ID())).contains(LargeText()));
    Restart();
    ASSERT_EQ(ReceiveJobs->Count(), 1);
    EXPECT_EQ(ReceiveJobs->GetItem(0)->Laborauftrag()->ZusätzlicheAngabenZuUntersuchung(), LargeText());
}

// Held before each of its steps, a large order lets a workstation be
// answered every time: no step of it, however the order is cut (its cipher
// text, its XML order, the memory of its record, its files), is taken
// without a return to the loop.
TEST_F(ReceiveInStepsTest, AWorkstationIsAnsweredBeforeEveryStepOfALargeOrder)
{
    TSentOrder order;
    MakeLarge(order);
    auto partner = LoggedIn();
    bool release = false;
    int holds = 0;
    int steps = 0;
    Manager().HoldArrivals = [&] {
        if (std::exchange(release, false)) {
            ++steps;
            return false;
        }
        ++holds;
        return true;
    };
    partner->Send(*order.Message(*partner));
    ASSERT_TRUE(WaitUntil([&] { return holds > 0; }));
    while (Manager().ArrivalsWaiting() > 0) {
        SCOPED_TRACE(steps);
        ASSERT_LT(steps, 1000);
        const int values = Viewer->CountOf(msTakeServiceValues);
        Viewer->Send(MessageTypeServiceCommand, msGetServiceValues);
        ASSERT_TRUE(Viewer->WaitFor(msTakeServiceValues, values + 1));
        EXPECT_EQ(partner->CountOf(msAckLaborauftrag), 0);
        // One step, then held again or through.
        const int before = holds;
        release = true;
        ASSERT_TRUE(WaitUntil([&] { return holds > before || Manager().ArrivalsWaiting() == 0; }));
    }
    EXPECT_GT(steps, LargeText().size() / TReceiveManager::DecryptSliceChars) << "cut into many steps";
    ASSERT_TRUE(partner->WaitFor(msAckLaborauftrag));
    ASSERT_TRUE(Idle());
    ASSERT_EQ(ReceiveJobs->Count(), 1);
    EXPECT_EQ(ReceiveJobs->GetItem(0)->Laborauftrag()->ZusätzlicheAngabenZuUntersuchung(), LargeText());
}

// A large order's record, written into memory made ready a slice per step,
// and its journal record, written from the row's bytes in pieces, are the
// row's own bytes, as are its copy and the news to the workstations.
TEST_F(ReceiveInStepsTest, ALargeOrdersRecordIsTheRowsBytesInItsCopyItsJournalRecordAndTheNews)
{
    TSentOrder order;
    MakeLarge(order);
    auto partner = LoggedIn();
    const int news = Viewer->CountOf(msNewReceiveJob);
    ASSERT_TRUE(Deliver(*partner, *order.Message(*partner)));
    ASSERT_TRUE(Idle());
    ASSERT_EQ(ReceiveJobs->Count(), 1);
    TReceiveJob* job = ReceiveJobs->GetItem(0);
    const QByteArray record = job->SaveToString();
    ASSERT_TRUE(record.contains(LargeText()));
    EXPECT_TRUE(TestSupport::ReadFile(job->FileName()) == record) << "the copy";

    std::vector<QByteArray> records;
    ASSERT_TRUE(TTableJournal(Journal()).Read(records));
    int journaled = 0;
    for (const QByteArray& bytes : records) {
        TTableJournal::TParts parts;
        ASSERT_TRUE(TTableJournal::Unpack(bytes, parts));
        for (const auto& [tag, row] : parts)
            if (tag == TFileHandlerService::JournalReceiveJob) {
                ++journaled;
                EXPECT_TRUE(row == record) << "the journal record";
            }
    }
    EXPECT_EQ(journaled, 1);

    ASSERT_TRUE(Viewer->WaitFor(msNewReceiveJob, news + 1));
    EXPECT_TRUE(Viewer->Last(msNewReceiveJob)->Data == record) << "the news";
}

// The timed save that writes the received jobs' table takes a large order's
// record as it was written a step at a time for its copy and its journal:
// none of the row is written anew in one turn, and the table's file holds
// the order whole.
TEST_F(ReceiveInStepsTest, TheTimedSaveTakesALargeOrdersRecordInsteadOfWritingItAnew)
{
    // The received tables are saved by every timed save, the journal folded into them.
    FileHandlerService->SetMinJournalBytes(0);
    TSentOrder order;
    MakeLarge(order);
    auto partner = LoggedIn();
    ASSERT_TRUE(Deliver(*partner, *order.Message(*partner)));
    ASSERT_TRUE(Idle());
    const qint64 before = StreamClassesRecordIO::TRecordWriter::BytesWritten();
    FileHandlerService->StartSaveClasses();
    ASSERT_TRUE(WaitUntil([] { return !FileHandlerService->IsSaving(); }));
    EXPECT_LT(StreamClassesRecordIO::TRecordWriter::BytesWritten() - before, LargeText().size())
        << "the large row written anew";
    ASSERT_TRUE(QFileInfo::exists(FileHandlerService->GetReceiveJobsBinFile()));
    ASSERT_FALSE(QFileInfo::exists(Journal())) << "a start reads the order from the table's file";
    Restart();
    ASSERT_EQ(ReceiveJobs->Count(), 1);
    EXPECT_EQ(ReceiveJobs->GetItem(0)->Laborauftrag()->ZusätzlicheAngabenZuUntersuchung(), LargeText());
    EXPECT_EQ(ReceiveJobs->GetItem(0)->SendJobID(), order.Job->ID());
}

// The journal record of a large order is appended a slice per turn: between
// two slices the service answers everyone, and the order counts (stored,
// acknowledged) only once its record is whole and durable.
TEST_F(ReceiveInStepsTest, ClientsAndPartnersAreServedWhileALargeOrderIsAppendedToTheJournal)
{
    TSentOrder order;
    MakeLarge(order);
    ASSERT_GE(LargeText().size(), TTableJournal::WriteSliceBytes) << "its record takes more than one slice";
    auto partner = LoggedIn();
    int heldSlices = 0;
    bool holdSlices = true;
    Manager().HoldKeeping = [&] {
        heldSlices += holdSlices ? 1 : 0;
        return holdSlices;
    };
    const qint64 journalBefore = QFileInfo(Journal()).size();
    partner->Send(*order.Message(*partner));
    ASSERT_TRUE(WaitUntil([&] { return heldSlices > 0; }));
    EXPECT_LE(QFileInfo(Journal()).size() - journalBefore, TTableJournal::WriteSliceBytes)
        << "a slice of the record is written, not all of it";

    const int values = Viewer->CountOf(msTakeServiceValues);
    Viewer->Send(MessageTypeServiceCommand, msGetServiceValues);
    ASSERT_TRUE(Viewer->WaitFor(msTakeServiceValues, values + 1));
    auto other = Partner("0A0B0C0D0E79");
    EXPECT_TRUE(other->Login(LoginCredential()));
    EXPECT_EQ(partner->CountOf(msAckLaborauftrag), 0);
    std::vector<QByteArray> records;
    TTableJournal written(Journal());
    ASSERT_TRUE(written.Read(records));
    EXPECT_TRUE(std::none_of(records.begin(), records.end(), [](const QByteArray& Record) {
        return Record.contains(LargeText());
    })) << "the record does not count before it is whole";
    EXPECT_GT(written.IgnoredBytes(), 0);

    holdSlices = false;
    ASSERT_TRUE(partner->WaitFor(msAckLaborauftrag));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(partner->CountOf(msAckLaborauftrag), 1);
    ASSERT_TRUE(TTableJournal(Journal()).Read(records));
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const QByteArray& Record) { return Record.contains(LargeText()); }),
              1);
    Restart();
    ASSERT_EQ(ReceiveJobs->Count(), 1);
    EXPECT_EQ(ReceiveJobs->GetItem(0)->Laborauftrag()->ZusätzlicheAngabenZuUntersuchung(), LargeText());
}

// A large order does not let a later one of its sender pass it, nor holds a
// small one up that came first.
TEST_F(ReceiveInStepsTest, OrdersOfOnePartnerAreKeptAndAcknowledgedInTheOrderTheyCame)
{
    const struct
    {
        const char* Name;
        bool FirstLarge;
        bool SecondLarge;
    } cases[] = {
        {"a large order, then a small one", true, false},
        {"a small order, then a large one", false, true},
    };
    auto partner = LoggedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        partner->ClearReceived();
        TSentOrder first;
        TSentOrder second;
        if (c.FirstLarge)
            MakeLarge(first);
        if (c.SecondLarge)
            MakeLarge(second);
        partner->SendRaw(Frame(*first.Message(*partner)) + Frame(*second.Message(*partner)));
        ASSERT_TRUE(partner->WaitFor(msAckLaborauftrag, 2));
        EXPECT_EQ(Acknowledged(*partner), (std::vector<QByteArray>{first.Job->ID(), second.Job->ID()}));
        const TReceiveJob* kept = JobOfSendJob(first.Job->ID());
        const TReceiveJob* next = JobOfSendJob(second.Job->ID());
        ASSERT_TRUE(kept && next);
        EXPECT_LT(kept->Index(), next->Index());
    }
}

// A partner that goes while its order waits between two steps leaves nothing
// behind; its next delivery of the order is kept and acknowledged once.
TEST_F(ReceiveInStepsTest, AnOrderWhoseConnectionClosesBetweenItsStepsIsDroppedAndKeptWhenDeliveredAgain)
{
    TSentOrder order;
    MakeLarge(order);
    {
        auto partner = LoggedIn();
        Hold = true;
        partner->Send(*order.Message(*partner));
        ASSERT_TRUE(WaitUntil([&] { return Held > 0; }));
        partner->Socket()->abort();
        ASSERT_TRUE(WaitUntil(
            [] { return Connections->Count() == 1 && Connections->GetItem(0)->ConnectEnd() > 1.0; }));
    }
    Hold = false;
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Entries(ptWarning, QStringLiteral("die Verbindung wurde geschlossen")), 1);
    EXPECT_EQ(ReceiveJobs->Count(), 0);
    EXPECT_TRUE(FilesIn(KIS()).isEmpty());
    EXPECT_TRUE(FilesIn(VonPraxis()).isEmpty());

    auto partner = LoggedIn();
    ASSERT_TRUE(Deliver(*partner, *order.Message(*partner)));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(partner->CountOf(msAckLaborauftrag), 1);
    EXPECT_EQ(ReceiveJobs->Count(), 1);
    EXPECT_EQ(FilesIn(KIS()).size(), 1);
}

TEST_F(ReceiveManagerTest, WithoutAKISFolderTheOrderIsReceivedAndAcknowledged)
{
    ServiceOptions->SetPfadZumKIS(QString());
    TSentOrder order;
    auto partner = LoggedIn();
    ASSERT_TRUE(Deliver(*partner, *order.Message(*partner)));
    EXPECT_EQ(ReceiveJobs->Count(), 1);
    EXPECT_FALSE(QFileInfo::exists(KIS()));
}

TEST_F(ReceiveManagerTest, AnOrderCutOffMidMessageLeavesNothingAndComesWholeNextTime)
{
    TSentOrder order;
    {
        auto partner = LoggedIn();
        auto message = order.Message(*partner);
        const QByteArray payload = message->SaveToString();
        const QByteArray frame = QByteArray::number(payload.size()) + ';' + payload;
        partner->SendRaw(frame.left(frame.size() / 2));
        ASSERT_TRUE(WaitUntil([&] { return partner->Socket()->bytesToWrite() == 0; }));
        partner->Socket()->abort();
        ASSERT_TRUE(WaitUntil(
            [] { return Connections->Count() == 1 && Connections->GetItem(0)->ConnectEnd() > 1.0; }));
    }
    EXPECT_EQ(ReceiveJobs->Count(), 0);
    EXPECT_TRUE(FilesIn(KIS()).isEmpty());
    EXPECT_TRUE(FilesIn(VonPraxis()).isEmpty());

    auto partner = LoggedIn();
    auto message = order.Message(*partner);
    ASSERT_TRUE(Deliver(*partner, *message));
    EXPECT_EQ(ReceiveJobs->Count(), 1);
    EXPECT_EQ(FilesIn(KIS()).size(), 1);
}

TEST_F(ReceiveManagerTest, AnOrderIsHandedToTheKISOnlyOnceItsJobIsStoredAndThenOnlyOnce)
{
    // A folder where the journal goes: the order cannot be stored.
    auto partner = LoggedIn();
    ASSERT_TRUE(QDir().mkpath(Journal()));
    TSentOrder order;
    auto message = order.Message(*partner);
    EXPECT_FALSE(Deliver(*partner, *message));
    EXPECT_EQ(Entries(ptError, QStringLiteral("werden nicht bestätigt!")), 1);
    // Not stored, so nothing for the information system: its staged document
    // goes with it (the redelivery stages it anew), and no job is left in
    // memory that a table save could store without its order.
    EXPECT_TRUE(FilesIn(KIS()).isEmpty());
    EXPECT_EQ(JobOfSendJob(order.Job->ID()), nullptr);
    EXPECT_TRUE(FilesIn(VonPraxis()).isEmpty());
    EXPECT_EQ(Viewer->CountOf(msNewReceiveJob), 0);

    // The sender delivers it again: stored now, handed over once, acknowledged once.
    ASSERT_TRUE(QDir(Journal()).removeRecursively());
    ASSERT_TRUE(Deliver(*partner, *message));
    EXPECT_EQ(partner->CountOf(msAckLaborauftrag), 1);
    ASSERT_NE(JobOfSendJob(order.Job->ID()), nullptr);
    const QByteArray id = JobOfSendJob(order.Job->ID())->ID();
    EXPECT_EQ(FilesIn(KIS()), QStringList{QString::fromLatin1(id) + QStringLiteral(".xml")})
        << "nothing staged is left behind";
    Restart();
    EXPECT_EQ(ReceiveJobs->Count(), 1);
}

// A repeated delivery is known by the job of its first one, also when that
// job was stored under an identifier of its own (by an earlier version) or
// the table changed meanwhile otherwise than by orders.
TEST_F(ReceiveManagerTest, ARepeatIsKnownWhateverTheStoredJobIsCalledAndHoweverTheTableChanged)
{
    const struct
    {
        const char* Name;
        bool StoredBefore; // under an identifier not made from the sending
        bool RowsAddedMeanwhile;
    } cases[] = {
        {"stored by an earlier version", true, false},
        {"kept here, other rows added since", false, true},
    };
    auto partner = LoggedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ReceiveJobs->Clear();
        TSentOrder order;
        if (c.StoredBefore) {
            TReceiveJob* old = ReceiveJobs->Add();
            old->SetReceiveJobType(ReceiveJobTypeLaborauftrag);
            old->SetSendJobID(order.Job->ID().toLower());
            old->SetMessageID(order.Job->MessageID());
            old->SetMandantenID(order.Practice->ID());
            old->SetTeilnehmerID(order.Lab->ID());
        } else {
            ASSERT_TRUE(Deliver(*partner, *order.Message(*partner)));
        }
        if (c.RowsAddedMeanwhile)
            for (int i = 0; i < 3; ++i)
                ReceiveJobs->Add()->SetSendJobID(order.Job->ID());
        const int rows = ReceiveJobs->Count();
        const int xml = int(QDir(KIS()).entryList({"*.xml"}, QDir::Files).size());
        ASSERT_TRUE(Deliver(*partner, *order.Message(*partner)));
        EXPECT_EQ(ReceiveJobs->Count(), rows) << "no second job";
        EXPECT_EQ(QDir(KIS()).entryList({"*.xml"}, QDir::Files).size(), xml);

        // A new sending of the same job is a new order.
        order.Job->SetMessageID(WMisc::NewGUIDText());
        ASSERT_TRUE(Deliver(*partner, *order.Message(*partner)));
        EXPECT_EQ(ReceiveJobs->Count(), rows + 1);
    }
}

// Orders that arrive together (here in one write, with a repeat of the first
// among them) are kept in one step and each is acknowledged once it is kept.
TEST_F(ReceiveManagerTest, OrdersArrivingTogetherAreEachKeptOnceAndAcknowledged)
{
    auto partner = LoggedIn();
    std::vector<std::unique_ptr<TSentOrder>> orders;
    QByteArray frames;
    for (int i = 0; i < 6; ++i) {
        orders.push_back(std::make_unique<TSentOrder>());
        frames += Frame(*orders.back()->Message(*partner));
    }
    frames += Frame(*orders.front()->Message(*partner));
    partner->SendRaw(frames);
    ASSERT_TRUE(WaitUntil([&] { return partner->CountOf(msAckLaborauftrag) == 7; }));
    QSet<QByteArray> acked;
    for (const auto& received : partner->Received())
        if (received->Command == msAckLaborauftrag)
            acked.insert(received->Parameter1);
    EXPECT_EQ(acked.size(), 6);
    EXPECT_EQ(ReceiveJobs->Count(), 6);
    EXPECT_EQ(QDir(KIS()).entryList({"*.xml"}, QDir::Files).size(), 6);
    std::vector<QByteArray> records;
    TTableJournal journal(Journal());
    ASSERT_TRUE(journal.Read(records));
    EXPECT_GE(records.size(), 1u);
    EXPECT_LT(records.size(), 6u) << "orders that arrive together are kept together";

    // Replayed at a start, the journal adds each job once; had the start
    // died before removing it, the next start adds none again.
    const QByteArray kept = TestSupport::ReadFile(Journal());
    Restart();
    ASSERT_TRUE(TestSupport::WriteFile(Journal(), kept));
    Restart();
    EXPECT_EQ(ReceiveJobs->Count(), 6);
    EXPECT_EQ(ReceiverPatienten->Count(), 6);
    for (const auto& order : orders)
        EXPECT_NE(JobOfSendJob(order->Job->ID()), nullptr);
}

// Orders kept by the journal leave the received tables to it at the save
// timer; an operator's change of a received row is saved as before, takes the
// journal with it and outlives a crash.
TEST_F(ReceiveManagerTest, OrdersStayInTheJournalUntilAChangeItDoesNotHoldIsSaved)
{
    Restart();
    const auto timerSave = [] {
        FileHandlerService->StartSaveClasses();
        return WaitUntil([] { return !FileHandlerService->IsSaving(); });
    };
    auto partner = LoggedIn();
    TSentOrder first;
    TSentOrder second;
    ASSERT_TRUE(Deliver(*partner, *first.Message(*partner)));
    ASSERT_TRUE(timerSave());
    ASSERT_TRUE(Deliver(*partner, *second.Message(*partner)));
    ASSERT_TRUE(timerSave());
    EXPECT_FALSE(QFileInfo::exists(FileHandlerService->GetReceiveJobsBinFile()));
    EXPECT_FALSE(QFileInfo::exists(FileHandlerService->GetReceiverPatientenBinFile()));
    ASSERT_TRUE(QFileInfo::exists(Journal()));

    ReceiverPatienten->PatientOfID(first.Patient->ID())->SetNachname("Schulze");
    ASSERT_TRUE(timerSave());
    EXPECT_FALSE(QFileInfo::exists(Journal()));
    Restart();
    EXPECT_EQ(ReceiveJobs->Count(), 2);
    ASSERT_NE(ReceiverPatienten->PatientOfID(first.Patient->ID()), nullptr);
    EXPECT_EQ(ReceiverPatienten->PatientOfID(first.Patient->ID())->Nachname(), QByteArray("Schulze"));
    EXPECT_NE(ReceiverPatienten->PatientOfID(second.Patient->ID()), nullptr);
}

// A crash in the middle of an append leaves a torn record at the end of the
// journal: the start takes the complete records, ignores the torn one whole
// and reports it; the next order is appended behind the complete ones.
TEST_F(ReceiveManagerTest, AJournalCutAnywhereInItsLastRecordKeepsTheRecordsBeforeIt)
{
    auto partner = LoggedIn();
    TSentOrder first;
    TSentOrder second;
    ASSERT_TRUE(Deliver(*partner, *first.Message(*partner)));
    const qint64 before = QFileInfo(Journal()).size();
    ASSERT_TRUE(Deliver(*partner, *second.Message(*partner)));
    const QByteArray whole = TestSupport::ReadFile(Journal());
    ASSERT_GT(whole.size(), before);

    // Every length short of the whole second record; a step keeps it quick.
    const qint64 step = std::max<qint64>(1, (whole.size() - before) / 40);
    for (qint64 cut = before; cut < whole.size(); cut += step) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(TestSupport::WriteFile(Journal(), whole.left(cut)));
        QFile::remove(FileHandlerService->GetReceiveJobsBinFile());
        Restart();
        ASSERT_EQ(ReceiveJobs->Count(), 1);
        EXPECT_NE(JobOfSendJob(first.Job->ID()), nullptr);
        EXPECT_EQ(ReceiverPatienten->PatientOfID(second.Patient->ID()), nullptr) << "nothing of it applied";
        EXPECT_EQ(Entries(ptWarning, QStringLiteral("werden ignoriert")), cut > before ? 1 : 0);
        Capture.Clear();
    }

    // A torn tail that stays because the start could not save the tables
    // hides nothing appended after it.
    ASSERT_TRUE(TestSupport::WriteFile(Journal(), whole.left(whole.size() - 1)));
    QFile::remove(FileHandlerService->GetReceiveJobsBinFile());
    SpeicherManager->GlobalApplicationError = true;
    Restart();
    SpeicherManager->GlobalApplicationError = false;
    ASSERT_TRUE(QFileInfo::exists(Journal()));
    ASSERT_TRUE(Deliver(*partner, *second.Message(*partner)));
    Restart();
    EXPECT_EQ(ReceiveJobs->Count(), 2);
    EXPECT_FALSE(QFileInfo::exists(Journal()));
}

// Result requests

class BefundeAnfragenTest : public ReceiveManagerTest
{
protected:
    void SetUp() override
    {
        ReceiveManagerTest::SetUp();
        ReceiverMandanten->Add()->SetBSNR(SenderBSNR);
        Requester = LoggedIn();
    }

    // A result job of this site with its archived files; an empty content
    // leaves the file out.
    TBefundJob* AddBefund(const QByteArray& BSNR, const QByteArray& Auftragsnummer, const QByteArray& LDTName,
                          const QByteArray& LDT, const QByteArray& PDF = {}, double Abruf = 0)
    {
        TBefundJob* job = BefundJobs->Add();
        job->SetBSNR(BSNR);
        // An order of the requesting practice.
        job->SetMandantenID(RepeatedID('E'));
        job->SetAuftragsnummer(Auftragsnummer);
        job->SetAuftragsNummerRaw(Auftragsnummer + "_1");
        job->SetAbruf(Abruf);
        // Stored the way the archive names them, with backslashes.
        const QByteArray archive = CodePage::UnicodeToAnsi(FolderDefs::DatabaseFolder) + "\\ZurPraxis\\";
        job->SetLDTDateiname(LDTName.contains('/') || LDTName.contains('\\') ? LDTName : archive + LDTName);
        const QByteArray pdfName = QByteArray(LDTName).replace(".LDT", ".PDF");
        job->SetPDFDateiname(archive + pdfName);
        if (!LDT.isEmpty()) {
            EXPECT_TRUE(
                TestSupport::WriteFile(ZurPraxis() + QLatin1Char('/') + QString::fromLatin1(LDTName), LDT));
        }
        if (!PDF.isEmpty()) {
            EXPECT_TRUE(
                TestSupport::WriteFile(ZurPraxis() + QLatin1Char('/') + QString::fromLatin1(pdfName), PDF));
        }
        return job;
    }

    // Asks for the results of the practice; the answers that came before the
    // answer's end, in order. The end is in LastEnd.
    std::vector<const TSocketMessage*> Ask(const QByteArray& BSNR, const QByteArray& Auftragsnummer)
    {
        const size_t before = Requester->Received().size();
        auto request = Requester->Message(MessageTypeServiceCommand, msBefundeAnfragen, RepeatedID('E'));
        request->Parameter2 = BSNR;
        request->Parameter3 = Auftragsnummer;
        Requester->Send(*request);
        LastRequestID = request->MessageID;
        LastEnd = nullptr;
        std::vector<const TSocketMessage*> answers;
        EXPECT_TRUE(WaitUntil([&] {
            answers.clear();
            for (size_t i = before; i < Requester->Received().size() && !LastEnd; ++i) {
                const TSocketMessage* message = Requester->Received()[i].get();
                if (message->Command == msBefundeAnfragenEnde)
                    LastEnd = message;
                else
                    answers.push_back(message);
            }
            return LastEnd != nullptr;
        }));
        return answers;
    }

    // The practice's word that it filed the results of these answers, as
    // its service sends it once they are durable; waits until the laboratory
    // counts them as fetched.
    void Confirm(const std::vector<const TSocketMessage*>& Answers)
    {
        QByteArrayList ids;
        for (const TSocketMessage* answer : Answers)
            if (answer->Command == msBefund) {
                Requester->Send(MessageTypeServiceCommand, msBefundErhalten, answer->Parameter1);
                ids.append(answer->Parameter1);
            }
        EXPECT_TRUE(WaitUntil([&] {
            return std::all_of(ids.begin(), ids.end(), [](const QByteArray& ID) {
                const TBefundJob* job = BefundJobs->BefundJobOfID(ID);
                return job && job->IsAbgerufen();
            });
        }));
    }

    std::unique_ptr<TScriptedClient> Requester;
    QByteArray LastRequestID;
    const TSocketMessage* LastEnd = nullptr;
};

TEST_F(BefundeAnfragenTest, AnOrderNumberAsksForItsResultsFetchedOrNot)
{
    // A PDF of the size laboratories send.
    // Two of them pass the queue's bound for results, whatever it is set to.
    QByteArray pdf(TReceiveManager::MaxQueuedBefundBytes / 2 + 1024 * 1024, '\0');
    for (qsizetype i = 0; i < pdf.size(); ++i)
        pdf[i] = char(i * 7 + (i >> 12));
    TBefundJob* fresh = AddBefund(SenderBSNR, "4711", "4711_1-K1.LDT", "8000 LDT\r\n\x84", pdf);
    TBefundJob* fetched = AddBefund(SenderBSNR, "4711", "4711_2-K2.LDT", "zweiter Befund", {}, 45000.5);
    AddBefund("999999900", "4711", "4711_3-K3.LDT", "andere Praxis");
    AddBefund(SenderBSNR, "4712", "4712_1-K4.LDT", "anderer Auftrag");

    const auto answers = Ask(SenderBSNR, "4711");
    ASSERT_EQ(answers.size(), 2u);
    const struct
    {
        TBefundJob* Job;
        QByteArray LDT;
        QByteArray PDF;
    } expected[] = {{fresh, "8000 LDT\r\n\x84", pdf}, {fetched, "zweiter Befund", {}}};
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        const TSocketMessage& answer = *answers[i];
        EXPECT_EQ(answer.Command, msBefund);
        EXPECT_EQ(answer.MessageID, LastRequestID);
        EXPECT_EQ(answer.Parameter1, expected[i].Job->ID());
        EXPECT_EQ(answer.Parameter2, QByteArray("4711"));
        EXPECT_TRUE(answer.Parameter3 == expected[i].LDT);
        EXPECT_EQ(answer.Parameter4.size(), expected[i].PDF.size());
        EXPECT_TRUE(answer.Parameter4 == expected[i].PDF);
        TBefundJob streamed(nullptr);
        ASSERT_TRUE(streamed.LoadFromString(answer.Data));
        EXPECT_EQ(streamed.ID(), expected[i].Job->ID());
        EXPECT_TRUE(WaitUntil([&] { return expected[i].Job->Gesendet() > 1.0; }));
    }
    // Fetched once the practice confirms; a result fetched before keeps the
    // time of its first confirmation.
    EXPECT_LE(fresh->Abruf(), 1.0);
    Confirm(answers);
    EXPECT_GT(fresh->Abruf(), 45000.5);
    EXPECT_EQ(fetched->Abruf(), 45000.5);

    // A practice this site never got an order from is not answered; the
    // next request is.
    EXPECT_TRUE(Ask("555555500", "4711").empty());
    const auto next = Ask(SenderBSNR, "4712");
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0]->Parameter2, QByteArray("4712"));
    EXPECT_EQ(Entries(ptError, QStringLiteral("TReceiveManager.BefundeAnfragen... ReceiverMandant über BSNR "
                                              "555555500 ist unbekannt!")),
              1);
}

TEST_F(BefundeAnfragenTest, APartnerGetsOnlyTheResultsOfOrdersItsOwnPracticeSent)
{
    // Two results for the same BSNR: one of an order of the requesting
    // practice, one of another installation's practice that quotes it.
    TBefundJob* own = AddBefund(SenderBSNR, "4711", "4711_1-K1.LDT", "eigener Befund");
    TBefundJob* foreign = AddBefund(SenderBSNR, "4711", "4711_2-K2.LDT", "fremder Befund");
    foreign->SetMandantenID(RepeatedID('F'));
    // What the receive job recorded as the sender counts over the result's copy.
    TReceiveJob* received = ReceiveJobs->Add();
    received->SetMandantenID(RepeatedID('F'));
    received->SetBSNR(SenderBSNR);
    TBefundJob* divertedCopy = AddBefund(SenderBSNR, "4711", "4711_3-K3.LDT", "umgeleiteter Befund");
    divertedCopy->SetReceiveJobID(received->ID());

    const auto answers = Ask(SenderBSNR, "4711");
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(Requester->CountOf(msBefund) + Requester->CountOf(msCorruptBefund), 1);
    EXPECT_EQ(answers.front()->Parameter1, own->ID());
    Confirm(answers);
    EXPECT_GT(own->Abruf(), 1.0);
    EXPECT_EQ(foreign->Abruf(), 0.0);
    EXPECT_EQ(divertedCopy->Abruf(), 0.0);
    EXPECT_EQ(Entries(ptWarning, QStringLiteral("TReceiveManager.BefundeAnfragen... 2 Befunde für BSNR ")),
              1);

    // A second partner that names the first one's BSNR, with a practice of
    // its own or none, gets nothing at all.
    for (const QByteArray& practice : {RepeatedID('A'), QByteArray()}) {
        auto second = LoggedIn("0A0B0C0D0E78");
        const size_t before = second->Received().size();
        auto request = second->Message(MessageTypeServiceCommand, msBefundeAnfragen, practice);
        request->Parameter2 = SenderBSNR;
        request->Parameter3 = "4711";
        second->Send(*request);
        ASSERT_TRUE(WaitUntil([&] {
            return Entries(ptWarning, QStringLiteral("TReceiveManager.BefundeAnfragen... 3 Befunde")) >= 1;
        }));
        // Only the end of the answer, with nothing sent.
        ASSERT_TRUE(second->WaitFor(msBefundeAnfragenEnde));
        EXPECT_EQ(second->Received().size(), before + 1);
        EXPECT_EQ(second->Last(msBefundeAnfragenEnde)->Parameter4, "0");
        Capture.Clear();
    }
    EXPECT_EQ(foreign->Abruf(), 0.0);
}

// Every answer ends with the end message, the request's reply: the practice
// knows its fetch is over also when nothing came. The practice confirms what
// it gets before it asks again.
TEST_F(BefundeAnfragenTest, EveryAnswerEndsWithTheCountOfResultsSent)
{
    AddBefund(SenderBSNR, "4711", "4711_1-K1.LDT", "erster Befund");
    AddBefund(SenderBSNR, "4711", "4711_2-K2.LDT", {}); // its file is gone: sent as failed
    AddBefund(SenderBSNR, "4712", "4712_1-K3.LDT", "anderer Auftrag");
    const struct
    {
        const char* Case;
        QByteArray BSNR;
        QByteArray Auftragsnummer;
        size_t Results;
    } cases[] = {
        {"results of an order, one failed", SenderBSNR, "4711", 2},
        {"an order without results", SenderBSNR, "4799", 0},
        {"a practice never heard of", "555555500", "4711", 0},
        {"everything not fetched yet", SenderBSNR, {}, 2},
        {"nothing left to fetch", SenderBSNR, {}, 1}, // the failed one stays unfetched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const auto answers = Ask(c.BSNR, c.Auftragsnummer);
        ASSERT_NE(LastEnd, nullptr);
        EXPECT_EQ(answers.size(), c.Results);
        EXPECT_EQ(LastEnd->MessageID, LastRequestID);
        EXPECT_EQ(LastEnd->Parameter1, RepeatedID('E'));
        EXPECT_EQ(LastEnd->Parameter2, c.BSNR);
        EXPECT_EQ(LastEnd->Parameter3, c.Auftragsnummer);
        EXPECT_EQ(LastEnd->Parameter4, QByteArray::number(qulonglong(c.Results)));
        EXPECT_EQ(LastEnd->Parameter5, "False");
        Confirm(answers);
    }
    // The laboratory takes the end from nobody.
    Requester->Send(MessageTypeServiceCommand, msBefundeAnfragenEnde, RepeatedID('E'));
    EXPECT_TRUE(WaitUntil([&] {
        return Entries(ptError, QStringLiteral("TReceiveManager.InterpretMessage... Unbekanntes Command bei "
                                               "MessageTypeServiceCommand (msBefundeAnfragenEnde)!")) == 1;
    }));
}

// A partner that has more waiting than half its queue gets the rest with its
// next request, and hears so.
TEST_F(BefundeAnfragenTest, AnAnswerThatFillsTheQueueSaysMoreFollow)
{
    // Two of them pass the queue's bound for results, whatever it is set to.
    QByteArray pdf(TReceiveManager::MaxQueuedBefundBytes / 2 + 1024 * 1024, '\0');
    for (qsizetype i = 0; i < pdf.size(); ++i)
        pdf[i] = char(i * 13 + (i >> 10));
    TBefundJob* first = AddBefund(SenderBSNR, "4711", "4711_1-K1.LDT", "eins", pdf);
    TBefundJob* second = AddBefund(SenderBSNR, "4712", "4712_1-K2.LDT", "zwei", pdf);
    TBefundJob* third = AddBefund(SenderBSNR, "4713", "4713_1-K3.LDT", "drei");

    auto answers = Ask(SenderBSNR, {});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]->Parameter1, first->ID());
    EXPECT_EQ(answers[1]->Parameter1, second->ID());
    EXPECT_EQ(LastEnd->Parameter4, "2");
    EXPECT_EQ(LastEnd->Parameter5, "True");
    EXPECT_EQ(third->Abruf(), 0.0);
    EXPECT_EQ(
        Entries(ptWarning, QStringLiteral("TReceiveManager.BefundeAnfragen... weitere Befunde für BSNR ")),
        1);
    Confirm(answers);

    answers = Ask(SenderBSNR, {});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->Parameter1, third->ID());
    EXPECT_EQ(LastEnd->Parameter4, "1");
    EXPECT_EQ(LastEnd->Parameter5, "False");
}

// A result counts as fetched once its answer has gone out whole: one whose
// answer a closing link cut is offered again by the next request without
// order number, and meanwhile not a second time; one that went out is not.
TEST_F(BefundeAnfragenTest, AResultWhoseAnswerALinkCutIsOfferedAgainAndADeliveredOneIsNot)
{
    TBefundJob* delivered = AddBefund(SenderBSNR, "4710", "4710_1-K0.LDT", "geliefert");
    auto answers = Ask(SenderBSNR, {});
    ASSERT_EQ(answers.size(), 1u);
    Confirm(answers);
    EXPECT_GT(delivered->Abruf(), 1.0);

    // A result larger than what the system buffers on its way, asked for by a
    // practice that takes nothing of the answer.
    QByteArray pdf(TReceiveManager::MaxQueuedBefundBytes / 2, '\0');
    for (qsizetype i = 0; i < pdf.size(); ++i)
        pdf[i] = char(i * 11 + (i >> 9));
    TBefundJob* cut = AddBefund(SenderBSNR, "4711", "4711_1-K1.LDT", "abgeschnitten", pdf);
    Requester->Socket()->setReadBufferSize(64 * 1024);
    Requester->Socket()->blockSignals(true);
    auto request = Requester->Message(MessageTypeServiceCommand, msBefundeAnfragen, RepeatedID('E'));
    request->Parameter2 = SenderBSNR;
    Requester->Send(*request);
    const auto queued = [&] {
        const QList<TTCPClientItemEx*> clients = Manager().Clients();
        return std::any_of(clients.begin(), clients.end(),
                           [](const TTCPClientItemEx* C) { return C->PendingBytes() > 0; });
    };
    ASSERT_TRUE(WaitUntil(queued));

    // Another link of the practice asks meanwhile: the result is on its way.
    auto second = std::exchange(Requester, LoggedIn("0A0B0C0D0E78"));
    answers = Ask(SenderBSNR, {});
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(LastEnd->Parameter4, "0");

    // The first link closes with the result in its queue.
    second->Socket()->abort();
    ASSERT_TRUE(WaitUntil([&] { return Manager().ConnectedCount() == 1; }));
    EXPECT_LE(cut->Abruf(), 1.0) << "not fetched";
    answers = Ask(SenderBSNR, {});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->Parameter1, cut->ID());
    EXPECT_TRUE(answers[0]->Parameter4 == pdf);
    EXPECT_EQ(LastEnd->Parameter4, "1");
    // On its way until the practice confirms it: another link is not
    // offered it meanwhile.
    auto third = LoggedIn("0A0B0C0D0E79");
    std::swap(Requester, third);
    EXPECT_TRUE(Ask(SenderBSNR, {}).empty());
    std::swap(Requester, third);
    Confirm(answers);
    EXPECT_GT(cut->Abruf(), 1.0);
    EXPECT_TRUE(Ask(SenderBSNR, {}).empty());
}

// A result sent is fetched only once the practice confirms it over the
// connection it went over: until then it is on its way and not offered
// again; a word for an unknown result, from another connection or a second
// time is logged and changes nothing. The clients hear of both times.
TEST_F(BefundeAnfragenTest, AResultIsFetchedOnlyOnceThePracticeConfirmsItOverItsConnection)
{
    TBefundJob* result = AddBefund(SenderBSNR, "4711", "4711_1-K1.LDT", "Befund");
    const auto answers = Ask(SenderBSNR, {});
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return result->Gesendet() > 1.0; }));
    EXPECT_LE(result->Abruf(), 1.0);
    // The row the clients were told last, and how many times they were told.
    const auto told = [this, &result](int& Count) {
        TBefundJob row(nullptr);
        Count = 0;
        for (const auto& message : Viewer->Received())
            if (message->Command == msNewBefundJob && message->Parameter1 == result->ID() &&
                message->Parameter2 == "BefundJobs") {
                ++Count;
                EXPECT_TRUE(row.LoadFromString(message->Data));
            }
        return std::pair(row.Gesendet(), row.Abruf());
    };
    int news = 0;
    ASSERT_TRUE(WaitUntil([&] { return told(news).first == result->Gesendet(); }));
    EXPECT_LE(told(news).second, 1.0) << "sent, not yet confirmed";

    auto other = LoggedIn("0A0B0C0D0E78");
    std::swap(Requester, other);
    EXPECT_TRUE(Ask(SenderBSNR, {}).empty()) << "on its way over the other link";
    std::swap(Requester, other);
    other->Send(MessageTypeServiceCommand, msBefundErhalten, result->ID());
    Requester->Send(MessageTypeServiceCommand, msBefundErhalten, RepeatedID('9'));
    const QString notSent = QStringLiteral("der ihm über diese Verbindung nicht gesendet wurde");
    ASSERT_TRUE(WaitUntil([&] {
        return Entries(ptError, notSent) == 1 &&
               Entries(ptError, QStringLiteral("bestätigt den unbekannten Befund ") +
                                    QString::fromLatin1(RepeatedID('9'))) == 1;
    }));
    EXPECT_LE(result->Abruf(), 1.0);

    Confirm(answers);
    const double abruf = result->Abruf();
    ASSERT_TRUE(WaitUntil([&] { return told(news).second == abruf; }));
    const int newsConfirmed = news;
    Requester->Send(MessageTypeServiceCommand, msBefundErhalten, result->ID());
    ASSERT_TRUE(WaitUntil([&] { return Entries(ptError, notSent) == 2; }));
    EXPECT_EQ(result->Abruf(), abruf);
    EXPECT_TRUE(Ask(SenderBSNR, {}).empty());
    told(news);
    EXPECT_EQ(news, newsConfirmed) << "a word that changes nothing tells nobody";
}

// The practice confirms the first result of a long answer as soon as it has
// filed it, and reads on only afterwards: the laboratory takes the
// confirmation while the rest of the answer still waits to be written, and
// so the result is not offered again when the link goes before the end.
TEST_F(BefundeAnfragenTest, AConfirmationIsTakenWhileTheRestOfTheAnswerStillWaits)
{
    // Together far more than the system buffers between the two sides.
    QByteArray pdf(4 << 20, '\0');
    for (qsizetype i = 0; i < pdf.size(); ++i)
        pdf[i] = char(i * 5 + (i >> 11));
    std::vector<TBefundJob*> results;
    for (int i = 0; i < 5; ++i) {
        const QByteArray number = QByteArray::number(4711 + i);
        results.push_back(AddBefund(SenderBSNR, number, number + "_1-K1.LDT", "Befund " + number, pdf));
    }
    // Over a long way the system holds much less on its way than on loopback.
    Requester->Socket()->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    for (TTCPClientItemEx* client : Manager().Clients())
        client->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
    auto request = Requester->Message(MessageTypeServiceCommand, msBefundeAnfragen, RepeatedID('E'));
    request->Parameter2 = SenderBSNR;
    Requester->Send(*request);
    ASSERT_TRUE(Requester->WaitFor(msBefund));
    // Filing it, the practice takes nothing more from the link.
    Requester->Socket()->setReadBufferSize(64 * 1024);
    Requester->Socket()->blockSignals(true);
    const auto& received = Requester->Received();
    const auto first = std::find_if(received.begin(), received.end(),
                                    [](const auto& Message) { return Message->Command == msBefund; });
    ASSERT_EQ((*first)->Parameter1, results.front()->ID());
    Requester->Send(MessageTypeServiceCommand, msBefundErhalten, (*first)->Parameter1);
    const auto waiting = [&] {
        const QList<TTCPClientItemEx*> clients = Manager().Clients();
        return std::any_of(clients.begin(), clients.end(),
                           [](const TTCPClientItemEx* C) { return C->PendingBytes() > 0; });
    };
    ASSERT_TRUE(WaitUntil([&] {
        return results.front()->IsAbgerufen() ||
               Entries(ptError, QStringLiteral("TReceiveManager.BefundErhalten... ")) > 0;
    }));
    EXPECT_TRUE(results.front()->IsAbgerufen());
    EXPECT_TRUE(waiting()) << "the rest of the answer still waits";
    EXPECT_LE(results.back()->Gesendet(), 1.0);
    EXPECT_EQ(Entries(ptError, QStringLiteral("TReceiveManager.BefundErhalten... ")), 0);

    // The link goes: only the results not confirmed come again.
    Requester->Socket()->abort();
    ASSERT_TRUE(WaitUntil([&] { return Manager().ConnectedCount() == 0; }));
    Requester = LoggedIn();
    const auto answers = Ask(SenderBSNR, {});
    ASSERT_EQ(answers.size(), results.size() - 1);
    EXPECT_EQ(answers.front()->Parameter1, results[1]->ID());
}

// A result whose practice has not confirmed it when its connection closes
// (the practice died while filing it) is offered again by the next request.
TEST_F(BefundeAnfragenTest, AResultNotConfirmedBeforeItsConnectionClosesIsOfferedAgain)
{
    TBefundJob* result = AddBefund(SenderBSNR, "4711", "4711_1-K1.LDT", "Befund");
    ASSERT_EQ(Ask(SenderBSNR, {}).size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return result->Gesendet() > 1.0; }));
    Requester->Socket()->abort();
    ASSERT_TRUE(WaitUntil([&] { return Manager().ConnectedCount() == 0; }));
    EXPECT_LE(result->Abruf(), 1.0);

    Requester = LoggedIn();
    const auto answers = Ask(SenderBSNR, {});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->Parameter1, result->ID());
    Confirm(answers);
    EXPECT_TRUE(Ask(SenderBSNR, {}).empty());
}

// The practice asks again over its link only once it has read the end of
// its earlier fetch and confirmed what it filed of it: a result it has not
// confirmed by then (its folder unusable, say) is offered again, to each such
// request, and is fetched once confirmed. Another link of the practice is
// not offered it meanwhile: it is on its way.
TEST_F(BefundeAnfragenTest, AResultNotConfirmedWhenItsLinkAsksAgainIsOfferedAgain)
{
    TBefundJob* filed = AddBefund(SenderBSNR, "4710", "4710_1-K0.LDT", "abgelegt");
    TBefundJob* notFiled = AddBefund(SenderBSNR, "4711", "4711_1-K1.LDT", "nicht abgelegt");
    auto answers = Ask(SenderBSNR, {});
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_EQ(answers[0]->Parameter1, filed->ID());
    Confirm({answers[0]});
    for (int request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        answers = Ask(SenderBSNR, {});
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0]->Command, msBefund);
        EXPECT_EQ(answers[0]->Parameter1, notFiled->ID());
        EXPECT_EQ(LastEnd->Parameter4, "1");
        EXPECT_LE(notFiled->Abruf(), 1.0);
    }
    // The second telling is a repeat, counted once its second has passed.
    EXPECT_TRUE(WaitUntil([&] {
        return Entries(ptInfo, QStringLiteral("TReceiveManager.BefundeAnfragen... Befund 4711_1 wurde nicht "
                                              "bestätigt und wird erneut angeboten.")) == 2;
    }));

    auto other = LoggedIn("0A0B0C0D0E78");
    std::swap(Requester, other);
    EXPECT_TRUE(Ask(SenderBSNR, {}).empty()) << "on its way over the first link";
    std::swap(Requester, other);

    Confirm(answers);
    EXPECT_TRUE(Ask(SenderBSNR, {}).empty());
    EXPECT_EQ(Entries(ptError, QStringLiteral("TReceiveManager.BefundErhalten... ")), 0);
}

// A site with two practices asks once per practice, one request right behind
// the other, each after the end of its earlier fetch: each practice is
// offered again what it left unconfirmed, whether its request came while the
// other's answer was under way or not.
TEST_F(BefundeAnfragenTest, EachPracticeOfASiteIsOfferedAgainWhatItLeftUnconfirmed)
{
    const QByteArray otherBSNR = "765432100";
    ReceiverMandanten->Add()->SetBSNR(otherBSNR);
    const QByteArray ids[] = {AddBefund(SenderBSNR, "4711", "4711_1-K1.LDT", "erste Praxis")->ID(),
                              AddBefund(otherBSNR, "4712", "4712_1-K2.LDT", "zweite Praxis")->ID()};
    const auto fetch = [&] {
        const size_t before = Requester->Received().size();
        const int ends = Requester->CountOf(msBefundeAnfragenEnde);
        for (const QByteArray& bsnr : {SenderBSNR, otherBSNR}) {
            auto request = Requester->Message(MessageTypeServiceCommand, msBefundeAnfragen, RepeatedID('E'));
            request->Parameter2 = bsnr;
            Requester->Send(*request);
        }
        EXPECT_TRUE(Requester->WaitFor(msBefundeAnfragenEnde, ends + 2));
        QByteArrayList got;
        for (size_t i = before; i < Requester->Received().size(); ++i)
            if (Requester->Received()[i]->Command == msBefund)
                got.append(Requester->Received()[i]->Parameter1);
        return got;
    };
    for (int fetches = 0; fetches < 2; ++fetches) {
        SCOPED_TRACE(fetches);
        EXPECT_EQ(fetch(), (QByteArrayList{ids[0], ids[1]}));
    }
}

TEST_F(BefundeAnfragenTest, WithoutOrderNumberOnlyResultsNotFetchedAreSentAndMissingFilesAreReported)
{
    const QString outside = Program.File(QStringLiteral("geheim.LDT"));
    ASSERT_TRUE(TestSupport::WriteFile(outside, "GEHEIM"));
    TBefundJob* fresh = AddBefund(SenderBSNR, "4711", "4711_1-K1.LDT", "erster Befund");
    AddBefund(SenderBSNR, "4711", "4711_2-K2.LDT", "schon abgerufen", {}, 45000.5);
    TBefundJob* gone = AddBefund(SenderBSNR, "4712", "4712_1-K3.LDT", {});
    TBefundJob* elsewhere = AddBefund(SenderBSNR, "4713", CodePage::UnicodeToAnsi(outside), {});
    TBefundJob* climbing = AddBefund(SenderBSNR, "4714", "..\\..\\..\\geheim.LDT", {});
    const double abruf = gone->Abruf();

    const auto answers = Ask(SenderBSNR, {});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0]->Command, msBefund);
    EXPECT_EQ(answers[0]->Parameter1, fresh->ID());
    EXPECT_EQ(answers[0]->Parameter3, QByteArray("erster Befund"));
    EXPECT_TRUE(answers[0]->Parameter4.isEmpty()) << "its PDF is missing";
    const TBefundJob* corrupt[] = {gone, elsewhere, climbing};
    for (size_t i = 1; i < answers.size(); ++i) {
        const TSocketMessage& answer = *answers[i];
        const TBefundJob* job = corrupt[i - 1];
        SCOPED_TRACE(job->LDTDateiname().toStdString());
        EXPECT_EQ(answer.Command, msCorruptBefund);
        EXPECT_EQ(answer.Parameter1, job->ID());
        EXPECT_EQ(answer.Parameter2, job->Auftragsnummer());
        EXPECT_EQ(answer.Parameter3, "Die LDT-Datei " + job->LDTDateiname() + " existiert nicht!");
        TBefundJob streamed(nullptr);
        ASSERT_TRUE(streamed.LoadFromString(answer.Data));
        EXPECT_EQ(streamed.ID(), job->ID());
        EXPECT_EQ(job->Abruf(), abruf);
    }
    for (const auto& message : Requester->Received())
        EXPECT_FALSE(message->Parameter3.contains("GEHEIM") || message->Parameter4.contains("GEHEIM"));

    // Sent once, fetched since: the next request leaves it out.
    Confirm(answers);
    EXPECT_GT(fresh->Abruf(), 1.0);
    const auto again = Ask(SenderBSNR, {});
    ASSERT_EQ(again.size(), 3u);
    for (const TSocketMessage* answer : again)
        EXPECT_EQ(answer->Command, msCorruptBefund);
}

// An answer goes out one result per step. The tests hold an answer between
// two of its results to look at the service meanwhile.
class BefundeInStepsTest : public BefundeAnfragenTest
{
protected:
    void SetUp() override
    {
        BefundeAnfragenTest::SetUp();
        Manager().HoldAnswers = [this](const TSocketMessage& Request) { return Request.MessageID == Held; };
    }
    void TearDown() override
    {
        Manager().HoldAnswers = nullptr;
        BefundeAnfragenTest::TearDown();
    }

    // Sends a request without waiting for its answer; its MessageID.
    static QByteArray Request(TScriptedClient& From, const QByteArray& Auftragsnummer)
    {
        auto request = From.Message(MessageTypeServiceCommand, msBefundeAnfragen, RepeatedID('E'));
        request->Parameter2 = SenderBSNR;
        request->Parameter3 = Auftragsnummer;
        From.Send(*request);
        return request->MessageID;
    }
    // The answers the partner received: command, request and result or count.
    static std::vector<std::tuple<TMessageCommand, QByteArray, QByteArray>>
    Answers(const TScriptedClient& From)
    {
        std::vector<std::tuple<TMessageCommand, QByteArray, QByteArray>> answers;
        for (const auto& message : From.Received())
            if (message->Command == msBefund || message->Command == msBefundeAnfragenEnde)
                answers.emplace_back(message->Command, message->MessageID,
                                     message->Command == msBefund ? message->Parameter1
                                                                  : message->Parameter4);
        return answers;
    }

    // The request whose answer waits after each result.
    QByteArray Held;
};

TEST_F(BefundeInStepsTest, AnotherPartnerIsAnsweredBetweenTwoResultsAndALaterRequestAfterTheAnswer)
{
    TBefundJob* first = AddBefund(SenderBSNR, "4711", "4711_1-K1.LDT", "erster Befund");
    TBefundJob* second = AddBefund(SenderBSNR, "4711", "4711_2-K2.LDT", "zweiter Befund");
    TBefundJob* other = AddBefund(SenderBSNR, "4712", "4712_1-K3.LDT", "anderer Auftrag");

    Held = Request(*Requester, "4711");
    ASSERT_TRUE(Requester->WaitFor(msBefund));
    // The same link asks again meanwhile: answered after the first answer.
    const QByteArray later = Request(*Requester, "4712");
    ASSERT_TRUE(WaitUntil([&] { return Entries(ptInfo, QStringLiteral("Auftragsnummer = 4712")) == 1; }));

    // Another link of the laboratory is served while the answer waits.
    auto another = LoggedIn("0A0B0C0D0E78");
    const QByteArray meanwhile = Request(*another, "4712");
    ASSERT_TRUE(another->WaitFor(msBefundeAnfragenEnde));
    EXPECT_EQ(Answers(*another),
              (std::vector<std::tuple<TMessageCommand, QByteArray, QByteArray>>{
                  {msBefund, meanwhile, other->ID()}, {msBefundeAnfragenEnde, meanwhile, "1"}}));
    EXPECT_EQ(Requester->CountOf(msBefund), 1);
    EXPECT_EQ(Requester->CountOf(msBefundeAnfragenEnde), 0);
    EXPECT_GT(Manager().AnswersWaiting(), 0);

    const QByteArray held = std::exchange(Held, {});
    ASSERT_TRUE(Requester->WaitFor(msBefundeAnfragenEnde, 2));
    EXPECT_EQ(Answers(*Requester), (std::vector<std::tuple<TMessageCommand, QByteArray, QByteArray>>{
                                       {msBefund, held, first->ID()},
                                       {msBefund, held, second->ID()},
                                       {msBefundeAnfragenEnde, held, "2"},
                                       {msBefund, later, other->ID()},
                                       {msBefundeAnfragenEnde, later, "1"},
                                   }));
    EXPECT_EQ(Requester->Last(msBefundeAnfragenEnde)->Parameter5, "False");
    EXPECT_TRUE(WaitUntil([&] { return first->Gesendet() > 1.0 && second->Gesendet() > 1.0; }));
    EXPECT_EQ(Manager().AnswersWaiting(), 0);
}

// A partner that keeps asking while its answer goes out has only a few
// requests kept waiting; the rest are refused and reported.
TEST_F(BefundeInStepsTest, OnlyAFewRequestsWaitBehindAnAnswer)
{
    AddBefund(SenderBSNR, "4711", "4711_1-K1.LDT", "erster Befund");
    AddBefund(SenderBSNR, "4711", "4711_2-K2.LDT", "zweiter Befund");
    Held = Request(*Requester, "4711");
    ASSERT_TRUE(Requester->WaitFor(msBefund));
    const int asked = TReceiveManager::MaxWaitingRequests + 2;
    for (int i = 0; i < asked; ++i)
        Request(*Requester, "4799");
    ASSERT_TRUE(WaitUntil([&] {
        return Entries(ptError,
                       QStringLiteral("TReceiveManager.BefundeAnfragen... zu viele Anfragen von ")) ==
               asked - TReceiveManager::MaxWaitingRequests;
    }));
    Held.clear();
    ASSERT_TRUE(Requester->WaitFor(msBefundeAnfragenEnde, 1 + TReceiveManager::MaxWaitingRequests));
    ASSERT_TRUE(WaitUntil([&] { return Manager().AnswersWaiting() == 0; }));
    EXPECT_EQ(Requester->CountOf(msBefundeAnfragenEnde), 1 + TReceiveManager::MaxWaitingRequests);
    EXPECT_EQ(Requester->Last(msBefundeAnfragenEnde)->Parameter4, "0");
}

// What a request offers again is what the answers ended before it came left
// unconfirmed: a request that came before the end of an answer (the practice
// had not read it, and may still be filing what came) does not offer that
// answer's results again, nor a result that an answer between offered again.
TEST_F(BefundeInStepsTest, ARequestMadeBeforeTheEndOfAnAnswerDoesNotOfferItsResultsAgain)
{
    TBefundJob* fetchedBefore = AddBefund(SenderBSNR, "4710", "4710_1-K0.LDT", "erneut", {}, 45000.5);
    TBefundJob* result = AddBefund(SenderBSNR, "4711", "4711_1-K1.LDT", "Befund");
    using TAnswers = std::vector<std::tuple<TMessageCommand, QByteArray, QByteArray>>;
    const auto asked = [&](int Requests) {
        return WaitUntil([&] {
            return Entries(ptInfo, QStringLiteral("TReceiveManager.BefundeAnfragen... für ")) == Requests;
        });
    };

    Held = Request(*Requester, {});
    const QByteArray first = Held;
    ASSERT_TRUE(Requester->WaitFor(msBefund));
    const QByteArray early = Request(*Requester, {});
    ASSERT_TRUE(asked(2));
    Held.clear();
    ASSERT_TRUE(Requester->WaitFor(msBefundeAnfragenEnde, 2));
    EXPECT_EQ(Answers(*Requester), (TAnswers{{msBefund, first, result->ID()},
                                             {msBefundeAnfragenEnde, first, "1"},
                                             {msBefundeAnfragenEnde, early, "0"}}));

    // The laboratory lets the other result be fetched again; the answer to
    // the next request waits after it, and a request comes meanwhile.
    fetchedBefore->SetAbruf(0);
    Held = Request(*Requester, {});
    const QByteArray third = Held;
    ASSERT_TRUE(Requester->WaitFor(msBefund, 2));
    const QByteArray behind = Request(*Requester, {});
    ASSERT_TRUE(asked(4));
    Held.clear();
    ASSERT_TRUE(Requester->WaitFor(msBefundeAnfragenEnde, 4));
    EXPECT_EQ(Answers(*Requester), (TAnswers{{msBefund, first, result->ID()},
                                             {msBefundeAnfragenEnde, first, "1"},
                                             {msBefundeAnfragenEnde, early, "0"},
                                             {msBefund, third, fetchedBefore->ID()},
                                             {msBefund, third, result->ID()},
                                             {msBefundeAnfragenEnde, third, "2"},
                                             {msBefundeAnfragenEnde, behind, "0"}}));

    // Asked after reading every end: both come again.
    const auto answers = Ask(SenderBSNR, {});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]->Parameter1, fetchedBefore->ID());
    EXPECT_EQ(answers[1]->Parameter1, result->ID());
}

// A link that closes between two results gets nothing more: what it was not
// sent, and what it asked for behind it, stays to be fetched.
TEST_F(BefundeInStepsTest, ALinkClosedBetweenTwoResultsLeavesTheRestUnfetched)
{
    TBefundJob* first = AddBefund(SenderBSNR, "4711", "4711_1-K1.LDT", "erster Befund");
    TBefundJob* second = AddBefund(SenderBSNR, "4712", "4712_1-K2.LDT", "zweiter Befund");
    TBefundJob* behind = AddBefund(SenderBSNR, "4713", "4713_1-K3.LDT", "dritter Befund");

    Held = Request(*Requester, {});
    ASSERT_TRUE(Requester->WaitFor(msBefund));
    EXPECT_EQ(Requester->Received().back()->Parameter1, first->ID());
    Confirm({Requester->Received().back().get()});
    Request(*Requester, "4713");
    ASSERT_TRUE(WaitUntil([&] { return Entries(ptInfo, QStringLiteral("Auftragsnummer = 4713")) == 1; }));
    Requester->Socket()->abort();
    ASSERT_TRUE(WaitUntil([&] { return Manager().ConnectedCount() == 0; }));

    Held.clear();
    ASSERT_TRUE(WaitUntil([&] { return Manager().AnswersWaiting() == 0; }));
    EXPECT_EQ(second->Abruf(), 0.0);
    EXPECT_EQ(behind->Abruf(), 0.0);
    EXPECT_EQ(Entries(ptWarning, QStringLiteral("TReceiveManager.BefundeAnfragen... die Verbindung wurde "
                                                "geschlossen, bevor alle Befunde gesendet waren")),
              1);

    // The practice's next request gets them.
    Requester = LoggedIn();
    const auto answers = Ask(SenderBSNR, {});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]->Parameter1, second->ID());
    EXPECT_EQ(answers[1]->Parameter1, behind->ID());
    EXPECT_EQ(LastEnd->Parameter4, "2");
}

// A PDF of that many bytes, each different from its neighbours.
QByteArray PDFOfSize(qint64 Size)
{
    QByteArray pdf(Size, Qt::Uninitialized);
    for (qsizetype i = 0; i < pdf.size(); ++i)
        pdf[i] = char(i * 31 + (i >> 11));
    return pdf;
}

// A few slices of a result's files.
constexpr qint64 SlicesBytes = 2 * TReceiveManager::BefundSliceBytes + 12345;

// A result larger than what is read in one step goes out over several
// steps: until its files are in, nothing of it is queued, and another
// partner is answered meanwhile; then it comes whole.
TEST_F(BefundeInStepsTest, ALargeResultIsReadOverSeveralStepsWhileAnotherPartnerIsAnswered)
{
    const QByteArray pdf = PDFOfSize(SlicesBytes);
    const QByteArray line = "01380008220 M\xFC"
                            "ller\r\n";
    const QByteArray ldt = line.repeated(50000);
    TBefundJob* large = AddBefund(SenderBSNR, "4711", "4711_1-K1.LDT", ldt, pdf);
    TBefundJob* small = AddBefund(SenderBSNR, "4712", "4712_1-K2.LDT", "kleiner Befund");
    const qint64 queued = TTCPClientItemEx::TotalQueued();

    Held = Request(*Requester, "4711");
    ASSERT_TRUE(WaitUntil(
        [&] { return Entries(ptInfo, QStringLiteral("Befund 4711_1 wird auf Versand vorbereitet")) == 1; }));
    ASSERT_LT(TTCPClientItemEx::TotalQueued() - queued, TReceiveManager::BefundSliceBytes)
        << "nothing of the large result is queued yet";
    auto another = LoggedIn("0A0B0C0D0E78");
    const QByteArray meanwhile = Request(*another, "4712");
    ASSERT_TRUE(another->WaitFor(msBefundeAnfragenEnde));
    EXPECT_EQ(Answers(*another),
              (std::vector<std::tuple<TMessageCommand, QByteArray, QByteArray>>{
                  {msBefund, meanwhile, small->ID()}, {msBefundeAnfragenEnde, meanwhile, "1"}}));
    EXPECT_EQ(Requester->CountOf(msBefund), 0);
    EXPECT_EQ(Entries(ptInfo, QStringLiteral("Befund 4711_1 erhält PDF-Datei")), 0);

    const QByteArray held = std::exchange(Held, {});
    ASSERT_TRUE(Requester->WaitFor(msBefundeAnfragenEnde));
    EXPECT_EQ(Answers(*Requester), (std::vector<std::tuple<TMessageCommand, QByteArray, QByteArray>>{
                                       {msBefund, held, large->ID()}, {msBefundeAnfragenEnde, held, "1"}}));
    const TSocketMessage& result = *Requester->Last(msBefund);
    EXPECT_EQ(result.Parameter2, QByteArray("4711"));
    EXPECT_TRUE(result.Parameter3 == ldt);
    EXPECT_EQ(result.Parameter4.size(), pdf.size());
    EXPECT_TRUE(result.Parameter4 == pdf);
    TBefundJob streamed(nullptr);
    ASSERT_TRUE(streamed.LoadFromString(result.Data));
    EXPECT_EQ(streamed.ID(), large->ID());
    for (const QString& told :
         {QStringLiteral("Befund 4711_1 erhält LDT-Datei"), QStringLiteral("Befund 4711_1 erhält PDF-Datei")})
        EXPECT_EQ(Entries(ptInfo, told), 1) << told.toStdString();
    EXPECT_TRUE(WaitUntil([&] { return large->Gesendet() > 1.0; }));
}

// A link that closes while a large result is read, or while it waits to be
// written, frees what was queued for it, has nothing counted as fetched, and
// the result is offered to the practice's next request.
TEST_F(BefundeInStepsTest, ALinkClosedWhileALargeResultIsReadOrQueuedLeavesItToBeFetched)
{
    const struct
    {
        const char* Name;
        QByteArray Auftragsnummer;
        bool Reading; // else queued, the partner taking nothing
        qint64 PDF;
    } cases[] = {
        {"while its files are read", "4711", true, SlicesBytes},
        // More than the system buffers on its way.
        {"while it waits to be written", "4712", false, TReceiveManager::MaxQueuedBefundBytes / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Capture.Clear();
        const QByteArray pdf = PDFOfSize(c.PDF);
        TBefundJob* large = AddBefund(SenderBSNR, c.Auftragsnummer, c.Auftragsnummer + "_1-K1.LDT",
                                      "gro\xDF"
                                      "er Befund",
                                      pdf);
        const qint64 queued = TTCPClientItemEx::TotalQueued();
        if (!c.Reading) {
            Requester->Socket()->setReadBufferSize(64 * 1024);
            Requester->Socket()->blockSignals(true);
        }
        const QByteArray request = Request(*Requester, {});
        const auto told = [&](const QString& What) {
            return Entries(ptInfo, QStringLiteral("Befund ") + QLatin1String(c.Auftragsnummer) +
                                       QStringLiteral("_1 ") + What) == 1;
        };
        if (c.Reading) {
            Held = request;
            ASSERT_TRUE(WaitUntil([&] { return told(QStringLiteral("wird auf Versand vorbereitet")); }));
        } else {
            ASSERT_TRUE(WaitUntil(
                [&] { return told(QStringLiteral("erhält PDF-Datei")) && Manager().AnswersWaiting() == 0; }));
            EXPECT_GT(TTCPClientItemEx::TotalQueued() - queued, pdf.size() / 2);
        }
        Requester->Socket()->abort();
        ASSERT_TRUE(WaitUntil([&] { return Manager().ConnectedCount() == 0; }));
        Held.clear();
        ASSERT_TRUE(WaitUntil([&] { return Manager().AnswersWaiting() == 0; }));
        EXPECT_LT(TTCPClientItemEx::TotalQueued() - queued, 64 * 1024) << "what waited is freed";
        EXPECT_EQ(large->Abruf(), 0.0);
        EXPECT_EQ(Entries(ptWarning, QStringLiteral("die Verbindung wurde geschlossen, bevor alle Befunde")),
                  c.Reading ? 1 : 0);

        Requester = LoggedIn();
        const auto answers = Ask(SenderBSNR, {});
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0]->Parameter1, large->ID());
        EXPECT_TRUE(answers[0]->Parameter4 == pdf);
        Confirm(answers);
    }
}

} // namespace

namespace {

// The participant link of this system, as the sending site's service uses it:
// its login, an order and a result request reach the partner server as sent.
TEST_F(ReceiveManagerTest, TheParticipantLinkOfThisSystemDeliversOrdersAndFetchesResults)
{
    TTeilnehmer* lab = Teilnehmers->Add();
    lab->SetIP("127.0.0.1");
    lab->SetPort(PartnerPort);
    lab->SetPasswort(LoginCredential());
    lab->SetSchlüssel(OwnKey);
    // One process plays both sites: the practice asks for its own BSNR.
    Mandanten->GetItem(0)->SetBSNR(SenderBSNR);
    ReceiverMandanten->Add()->SetBSNR(SenderBSNR);
    const QString archived = ZurPraxis() + QStringLiteral("/4711_1-K1.LDT");
    ASSERT_TRUE(TestSupport::WriteFile(archived, "8000 Befund"));
    TBefundJob* result = BefundJobs->Add();
    result->SetBSNR(SenderBSNR);
    result->SetAuftragsnummer("4711");
    result->SetMandantenID(Mandanten->GetItem(0)->ID()); // the practice that ordered it
    result->SetLDTDateiname(CodePage::UnicodeToAnsi(archived));

    QByteArrayList acknowledged;
    QByteArrayList imported;
    SameEventHandler->OnAckLaborauftrag = [&](void*, TSocketMessage* Message) {
        acknowledged.append(Message->Parameter1);
    };
    SameEventHandler->OnImportBefund = [&](void*, TSocketMessage* Message) {
        imported.append(Message->Parameter3);
    };

    lab->memAuftragsnummer = "4711";
    lab->SetConnectionType(ConnectionTypeBefundeAnfragen);
    lab->InitialisizeSocket();
    lab->DoConnect(lab->IP(), lab->Port());
    ASSERT_TRUE(WaitUntil([&] { return imported.size() == 1; }));
    EXPECT_EQ(imported.first(), QByteArray("8000 Befund"));
    EXPECT_TRUE(WaitUntil([&] { return result->Gesendet() > 1.0; }));

    TSentOrder order;
    ASSERT_TRUE(lab->DoSendString(lab->CreateSocketMessage(
        MessageTypeServiceCommand, msLaborauftrag, order.Practice->SaveToString(), order.User->SaveToString(),
        order.Lab->SaveToString(), Encrypted(order.Patient->SaveToString(), lab->Schlüssel()),
        Encrypted(order.Job->SaveToString(), lab->Schlüssel()), UpdateActionEmpty, order.Job->ID())));
    ASSERT_TRUE(WaitUntil([&] { return acknowledged.size() == 1; }));
    EXPECT_EQ(acknowledged.first(), order.Job->ID());
    ASSERT_NE(JobOfSendJob(order.Job->ID()), nullptr);
    lab->DoDisconnect();
    SameEventHandler->OnAckLaborauftrag = nullptr;
    SameEventHandler->OnImportBefund = nullptr;
}

} // namespace
