// Two installations of the service as processes of their own on loopback, a
// practice and a laboratory, set up through the client protocol as an
// operator's client would: lab orders travel from the practice to the
// laboratory's information system and results back, also when the laboratory
// dies in the middle.
#include "core/CryptUtils.h"
#include "core/MemIniFile.h"
#include "core/SecurityUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/Defines.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/TeilnehmerTblUtils.h"

#include "tests/messaging/ScriptedPeer.h"
#include "tests/service/ServiceInstallation.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using ServiceTestSupport::FreePort;
using ServiceTestSupport::TInstallation;
using ServiceTestSupport::TScriptedClient;
using TestSupport::WaitUntil;

namespace {

// Every timer of both services runs 20 times faster: the send pass every
// 500 ms, the result poll every 1.1 s.
constexpr int TimerDivisor = 20;
constexpr int LongWait = 90000;

// A site's TLS set as the set-up script makes it.
TestSupport::TTestPki ScriptMadePki()
{
    TestSupport::TTestPki pki;
    QTemporaryDir folder;
    QProcess script;
    script.start(QStringLiteral("bash"),
                 {QStringLiteral(QUORVEX_SOURCE_DIR "/scripts/make-tls-set.sh"), folder.path()});
    EXPECT_TRUE(script.waitForFinished(120000));
    EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    const auto read = [&](const char* Name) {
        return TestSupport::ReadFile(folder.path() + QLatin1Char('/') + QLatin1String(Name));
    };
    pki.CaCertificate = QSslCertificate(read("cacert.pem"));
    pki.ServerCertificate = QSslCertificate(read("01cert.pem"));
    pki.ServerKey = QSslKey(read("01key.pem"), QSsl::Rsa);
    EXPECT_FALSE(pki.CaCertificate.isNull());
    EXPECT_FALSE(pki.ServerKey.isNull());
    return pki;
}

// One site: an installation with its TLS files, its ini file with ports of
// its own, and its running process.
class TSite
{
public:
    // Trusted, when given, is the partner site's set: its authority is added
    // to this site's cacert.pem, as the README says.
    explicit TSite(const TestSupport::TTestPki& Pki, int Divisor = TimerDivisor,
                   const TestSupport::TTestPki* Trusted = nullptr)
        : FPki(Pki)
    {
        ServiceTestSupport::WriteTlsFiles(Pki, Installation.Program());
        if (Trusted)
            EXPECT_TRUE(TestSupport::WriteFile(Installation.ProgramFile(QStringLiteral("cacert.pem")),
                                               Pki.CaCertificate.toPem() + Trusted->CaCertificate.toPem()));
        Installation.TimerDivisor = Divisor;
        TMemIniFile ini(Installation.ProgramFile(QStringLiteral("QuorvexSrv.ini")));
        ini.WriteString(QStringLiteral("ServiceSocket"), QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
        ini.WriteString(QStringLiteral("ServiceSocket"), QStringLiteral("Port"), QString::number(ClientPort));
        ini.WriteString(QStringLiteral("WebSocket"), QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
        ini.WriteString(QStringLiteral("WebSocket"), QStringLiteral("Port"), QString::number(PartnerPort));
        EXPECT_TRUE(ini.UpdateFile());
    }

    ~TSite()
    {
        FClient.reset();
        if (FProcess && FProcess->state() != QProcess::NotRunning) {
            FProcess->kill();
            FProcess->waitForFinished(30000);
        }
    }

    // Starts the process and logs a client in once the client server listens.
    bool Start()
    {
        FClient.reset();
        FProcess = std::make_unique<QProcess>();
        Installation.Start(*FProcess);
        return WaitUntil(
            [this] {
                auto client = std::make_unique<TScriptedClient>(FPki);
                if (!client->Connect(ClientPort) ||
                    !client->LoginAndOk(OptionsDefaults::DefaultPasswordHash()))
                    return false;
                FClient = std::move(client);
                return true;
            },
            LongWait);
    }

    void Kill()
    {
        FClient.reset();
        ::kill(pid_t(FProcess->processId()), SIGKILL);
        EXPECT_TRUE(FProcess->waitForFinished(30000));
    }

    void Stop()
    {
        FClient.reset();
        ServiceTestSupport::Stop(*FProcess);
    }

    TScriptedClient& Client() { return *FClient; }

    // The answer to a request, or nullptr.
    TSocketMessage* Ask(TMessageCommand Command, TMessageCommand Answer, const QByteArray& P1 = {})
    {
        const int before = FClient->CountOf(Answer);
        FClient->Send(MessageTypeServiceCommand, Command, P1);
        return FClient->WaitFor(Answer, before + 1, LongWait) ? FClient->Last(Answer) : nullptr;
    }

    // The service's table of that name as a client loads it.
    template <class Table> bool Load(const char* Name, Table& Into)
    {
        TSocketMessage* answer = Ask(msGetTableData, msTakeTableData, Name);
        return answer && Into.LoadFromString(answer->Data);
    }

    bool LoadOptions(TServiceOptions& Options)
    {
        TSocketMessage* answer = Ask(msGetServiceOptions, msTakeServiceOptions);
        return answer && Options.LoadFromString(answer->Data);
    }

    void SaveOptions(TServiceOptions& Options)
    {
        FClient->Send(MessageTypeServiceCommand, msTakeServiceOptions, {}, Options.SaveToString());
    }

    // A row sent as the client sends a change.
    template <class Row> void Update(TMessageCommand Command, Row& R)
    {
        FClient->Send(MessageTypeServiceCommand, Command, R.ID(), R.SaveToString(), UpdateActionChange);
    }

    TInstallation Installation;
    const quint16 ClientPort = FreePort();
    const quint16 PartnerPort = FreePort();

private:
    const TestSupport::TTestPki& FPki;
    std::unique_ptr<QProcess> FProcess;
    std::unique_ptr<TScriptedClient> FClient;
};

class TransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KIS.isValid() && Ablage.isValid());
        ASSERT_TRUE(QDir().mkpath(ZumKIS()) && QDir().mkpath(VomKIS()));
        ASSERT_TRUE(Lab.Start());
        ASSERT_TRUE(Practice.Start());
        ConfigureLab();
        ConfigurePractice();
    }

    QString ZumKIS() const { return KIS.path() + QStringLiteral("/zum"); }
    QString VomKIS() const { return KIS.path() + QStringLiteral("/vom"); }
    QString LDTFolder() const { return Ablage.path() + QStringLiteral("/ldt"); }
    QString PDFFolder() const { return Ablage.path() + QStringLiteral("/pdf"); }

    // The laboratory takes partner connections and hands orders to its
    // information system.
    void ConfigureLab()
    {
        TServiceOptions options;
        ASSERT_TRUE(Lab.LoadOptions(options));
        options.SetEingehendeVerbindungenActive(true);
        options.SetPfadZumKIS(ZumKIS());
        options.SetPfadVomKIS(VomKIS());
        // Partners log in only after the operator set the incoming password:
        // stored, like the participant's copy, encrypted under the login key.
        ASSERT_TRUE(CryptUtils::EncryptAES128String(TSecurityManager::CreateIndyHash("Labor-Passwort"),
                                                    Defines::PasswordKey, LabPassword));
        options.SetEingehendeVerbindungenPasswort(LabPassword);
        Lab.SaveOptions(options);
        LabKey = options.MeinSchlüssel().toLatin1();
        // The tests below kill the laboratory: its settings must be on disk
        // first (the service saves changed tables every 30 s, here 1.5 s).
        const QString saved = Lab.Installation.Database(QStringLiteral("ServiceOptions.bin"));
        const QByteArray path(reinterpret_cast<const char*>(ZumKIS().utf16()), ZumKIS().size() * 2);
        ASSERT_TRUE(WaitUntil([&] { return TestSupport::ReadFile(saved).contains(path); }, LongWait));
        ASSERT_TRUE(WaitUntil([this] { return PartnerServerListens(); }, LongWait));
    }

    bool PartnerServerListens()
    {
        TScriptedClient probe(LabPki);
        return probe.Connect(Lab.PartnerPort);
    }

    // The practice knows the laboratory as participant, has a practice with a
    // doctor and a patient, and files fetched results in folders of its own.
    void ConfigurePractice()
    {
        TServiceOptions options;
        ASSERT_TRUE(Practice.LoadOptions(options));
        options.SetLDTAblageFolder(LDTFolder());
        options.SetPDFAblageFolder(PDFFolder());
        Practice.SaveOptions(options);

        TTeilnehmers teilnehmers;
        TTeilnehmer* lab = teilnehmers.Add();
        lab->SetInstitution("Labor am See");
        lab->SetIP("127.0.0.1");
        lab->SetPort(Lab.PartnerPort);
        lab->SetPasswort(LabPassword);
        lab->SetSchlüssel(LabKey);
        TeilnehmerID = lab->ID();
        Practice.Update(msTakeUpdateTeilnehmer, *lab);

        TMandanten mandanten;
        TMandant* mandant = mandanten.Add();
        mandant->SetBSNR("381234500");
        mandant->SetInstitutionsname("Praxis Dr. Mustermann");
        TUser* user = mandant->Users()->Add();
        user->SetLANR("123456701");
        user->SetNachname("Mustermann");
        MandantenID = mandant->ID();
        UserID = user->ID();
        Practice.Update(msTakeUpdateMandant, *mandant);

        TPatienten patienten;
        TPatient* patient = patienten.Add();
        patient->SetVorname("J\xFCrgen");
        patient->SetNachname("Wei\xDF");
        PatientenID = patient->ID();
        Practice.Update(msTakeUpdatePatient, *patient);
    }

    // A lab order marked for sending; its identifier.
    QByteArray Order(const QByteArray& Auftragsnummer, const QByteArray& Teilnehmer = {})
    {
        TSendJobs jobs;
        TSendJob* job = jobs.Add();
        job->SetTeilnehmerID(Teilnehmer.isEmpty() ? TeilnehmerID : Teilnehmer);
        job->SetMandantenID(MandantenID);
        job->SetBSNR("381234500");
        job->SetUserID(UserID);
        job->SetPatientenID(PatientenID);
        job->SetSendJobType(SendJobTypeLaborauftrag);
        job->SetAuftragsnummer(Auftragsnummer);
        job->SetVersandStatus(VersandStatusAnstoßen);
        Practice.Update(msTakeUpdateSendJob, *job);
        return job->ID();
    }

    QStringList XmlOrders() const { return QDir(ZumKIS()).entryList({"*.xml"}, QDir::Files, QDir::Name); }

    // The practice's send jobs by state.
    int SentCount(TVersandStatus Status)
    {
        TSendJobs jobs;
        if (!Practice.Load("SendJobs", jobs))
            return -1;
        int count = 0;
        for (int i = 0; i < jobs.Count(); ++i)
            count += jobs.GetItem(i)->VersandStatus() == Status ? 1 : 0;
        return count;
    }

    // Every receive job of the laboratory has a send job of its own, and every
    // one of them has its XML order.
    void ExpectEachOrderOnceAtTheLab(int Orders)
    {
        TReceiveJobs received;
        ASSERT_TRUE(Lab.Load("ReceiveJobs", received));
        QSet<QByteArray> sendJobs;
        for (int i = 0; i < received.Count(); ++i) {
            TReceiveJob* job = received.GetItem(i);
            EXPECT_FALSE(sendJobs.contains(job->SendJobID()))
                << "a second receive job for " << job->SendJobID().data();
            sendJobs.insert(job->SendJobID());
            EXPECT_TRUE(
                QFileInfo::exists(ZumKIS() + QLatin1Char('/') + QString::fromLatin1(job->ID()) + ".xml"));
        }
        EXPECT_EQ(sendJobs.size(), Orders);
        EXPECT_EQ(XmlOrders().size(), Orders);
    }

    // Each site has the certificate set the set-up script made for it and
    // trusts the other's.
    TestSupport::TTestPki LabPki = ScriptMadePki();
    TestSupport::TTestPki Pki = ScriptMadePki();
    TSite Lab{LabPki, TimerDivisor, &Pki};
    TSite Practice{Pki, TimerDivisor, &LabPki};
    QTemporaryDir KIS;
    QTemporaryDir Ablage;
    QByteArray LabKey;
    QByteArray LabPassword;
    QByteArray TeilnehmerID;
    QByteArray MandantenID;
    QByteArray UserID;
    QByteArray PatientenID;
};

TEST_F(TransferTest, AnOrderReachesTheLabsInformationSystemAndItsResultComesBack)
{
    const QByteArray sendJob = Order("A1000");
    ASSERT_TRUE(WaitUntil([this] { return XmlOrders().size() == 1; }, LongWait));
    ASSERT_TRUE(Practice.Client().WaitFor(msAckLaborauftrag, 1, LongWait));
    EXPECT_EQ(Practice.Client().Last(msAckLaborauftrag)->Parameter1, sendJob);
    EXPECT_EQ(SentCount(VersandStatusVersendet), 1);
    const QByteArray xml = TestSupport::ReadFile(ZumKIS() + QLatin1Char('/') + XmlOrders().first());
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"iso-8859-1\""));
    EXPECT_TRUE(xml.contains("A1000"));
    EXPECT_TRUE(xml.contains("J\xFCrgen")) << "names go to the information system in Latin-1";
    // The practice keeps a copy of what it sent.
    EXPECT_TRUE(QFileInfo::exists(Practice.Installation.Database("VonPraxis/") + sendJob + ".bin"));

    // The laboratory's information system files the result of that order.
    ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/A1000-4711.LDT", "01380008220\r\n"));
    ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/A1000-4711.PDF", "%PDF-1.4 result\n"));
    ASSERT_TRUE(WaitUntil([this] { return QDir(VomKIS()).isEmpty(); }, LongWait));

    Practice.Client().Send(MessageTypeServiceCommand, msBefundeAnfragen, TeilnehmerID);
    ASSERT_TRUE(WaitUntil([this] { return QFileInfo::exists(PDFFolder() + "/A1000.pdf"); }, LongWait));
    EXPECT_EQ(TestSupport::ReadFile(LDTFolder() + "/A1000.ldt"), "01380008220\r\n");
    EXPECT_EQ(TestSupport::ReadFile(PDFFolder() + "/A1000.pdf"), "%PDF-1.4 result\n");
    ASSERT_TRUE(Practice.Client().WaitFor(msNewBefundJob, 1, LongWait));

    Practice.Stop();
    Lab.Stop();
}

TEST_F(TransferTest, EveryOrderArrivesOnceAndIsMarkedSentAlthoughTheLabDiesOnTheWay)
{
    constexpr int Orders = 12;
    for (int i = 0; i < Orders; ++i)
        Order("K" + QByteArray::number(1000 + i));
    // Killed as soon as the first orders arrive: some are acknowledged, some
    // are received but not acknowledged, some not received yet.
    for (int kill = 0; kill < 2; ++kill) {
        const int before = XmlOrders().size();
        ASSERT_TRUE(WaitUntil([&] { return XmlOrders().size() > before || before == Orders; }, LongWait));
        Lab.Kill();
        ASSERT_TRUE(Lab.Start());
    }
    ASSERT_TRUE(WaitUntil([&] { return SentCount(VersandStatusVersendet) == Orders; }, LongWait));
    ExpectEachOrderOnceAtTheLab(Orders);
    Practice.Stop();
    Lab.Stop();
}

TEST_F(TransferTest, AnOrderUnderAWrongKeyIsNeitherReceivedNorMarkedSent)
{
    TTeilnehmers teilnehmers;
    TTeilnehmer* wrong = teilnehmers.Add();
    wrong->SetIP("127.0.0.1");
    wrong->SetPort(Lab.PartnerPort);
    wrong->SetPasswort(LabPassword);
    wrong->SetSchlüssel("00000000000000000000000000000000");
    Practice.Update(msTakeUpdateTeilnehmer, *wrong);
    Order("W1", wrong->ID());
    // An order behind it, to the right key, still gets through.
    Order("R1");
    ASSERT_TRUE(WaitUntil([this] { return SentCount(VersandStatusVersendet) == 1; }, LongWait));
    ASSERT_TRUE(WaitUntil([this] { return SentCount(VersandStatusImVersand) == 1; }, LongWait));
    ExpectEachOrderOnceAtTheLab(1);
    Practice.Stop();
    Lab.Stop();
}

// A laboratory in a process of its own against hostile peers on loopback.
// Its timers run 200 times faster, so that its delays for wrong passwords
// (and nothing else of interest here) are short; the login time of a
// connection keeps its length.
class HostilePeerTest : public ::testing::Test
{
protected:
    static constexpr int Divisor = 200;

    void SetUp() override
    {
        ASSERT_TRUE(Lab.Start());
        TServiceOptions options;
        ASSERT_TRUE(Lab.LoadOptions(options));
        options.SetEingehendeVerbindungenActive(true);
        ASSERT_TRUE(CryptUtils::EncryptAES128String(TSecurityManager::CreateIndyHash("Labor-Passwort"),
                                                    Defines::PasswordKey, LabPassword));
        options.SetEingehendeVerbindungenPasswort(LabPassword);
        Lab.SaveOptions(options);
        ASSERT_TRUE(WaitUntil([this] { return Partner()->Login(LabPassword); }, LongWait));
    }

    // A partner's service connected to the laboratory, not logged in.
    std::unique_ptr<TScriptedClient> Partner(const QByteArray& MacAddress = "0A0B0C0D0E77")
    {
        auto partner = std::make_unique<TScriptedClient>(Pki);
        partner->Properties.IsService = true;
        partner->Properties.IsViewer = false;
        partner->Properties.MacAddress = MacAddress;
        partner->Connect(Lab.PartnerPort);
        return partner;
    }

    // Hello and properties, without waiting for the answers.
    static void Introduce(TScriptedClient& Peer)
    {
        Peer.Send(MessageTypeHandshake, msHello);
        TPartnerMessage properties;
        properties.FillDefaults();
        properties.IsService = Peer.Properties.IsService;
        properties.IsViewer = Peer.Properties.IsViewer;
        Peer.Send(MessageTypeHandshake, msMyProperties, {}, properties.SaveToString());
    }

    TestSupport::TTestPki Pki = TestSupport::MakeTestPki();
    TSite Lab{Pki, Divisor};
    QByteArray LabPassword;
};

TEST_F(HostilePeerTest, FortyConnectionsThatHoldLockNeitherAClientNorAPartnerOut)
{
    std::vector<std::unique_ptr<TScriptedClient>> holders;
    for (int i = 0; i < 40; ++i) {
        auto holder = std::make_unique<TScriptedClient>(Pki);
        holder->Properties.MacAddress = "0A0B0C0D0F" + QByteArray::number(10 + i);
        holder->Properties.IsService = i % 2 == 1;
        holder->Properties.IsViewer = i % 2 == 0;
        if (holder->Connect(i % 2 == 0 ? Lab.ClientPort : Lab.PartnerPort))
            Introduce(*holder);
        holders.push_back(std::move(holder));
    }
    TestSupport::ProcessEventsFor(200);

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitUntil(
        [&] {
            TScriptedClient client(Pki);
            return client.Connect(Lab.ClientPort) &&
                   client.LoginAndOk(OptionsDefaults::DefaultPasswordHash());
        },
        LongWait));
    ASSERT_TRUE(WaitUntil([&] { return Partner("0A0B0C0D0E01")->Login(LabPassword); }, LongWait));
    // A few seconds: the time the holders have to log in, and a margin for a
    // loaded machine.
    EXPECT_LT(clock.elapsed(), 30000);
    // The holders are gone once their login time is up.
    for (auto& holder : holders)
        EXPECT_TRUE(holder->WaitClosed(LongWait));
}

TEST_F(HostilePeerTest, APeerThatNeverReadsIsDisconnectedAndTheClientsRepliesStayFast)
{
    auto flooder = Partner("0A0B0C0D0E02");
    // It reads nothing from now on.
    QObject::disconnect(flooder->Socket(), &QIODevice::readyRead, nullptr, nullptr);
    flooder->Socket()->setReadBufferSize(1);
    TPartnerMessage properties;
    properties.FillDefaults();
    auto message = flooder->Message(MessageTypeHandshake, msMyProperties, {}, properties.SaveToString());
    const QByteArray frame = flooder->Send(*message);
    for (int i = 0; i < 20000 && flooder->IsConnected(); ++i) {
        flooder->SendRaw(frame);
        if (i % 500 == 0)
            TestSupport::ProcessEventsFor(1);
    }
    EXPECT_TRUE(flooder->WaitClosed(LongWait));

    QElapsedTimer clock;
    clock.start();
    Lab.Client().Send(MessageTypeServiceCommand, msGetServiceValues);
    EXPECT_TRUE(Lab.Client().WaitFor(msTakeServiceValues, 1, LongWait));
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST_F(HostilePeerTest, TwoHundredWrongPasswordsTakeTheThrottledTimeAndTheRightOneWorksAtOnce)
{
    QByteArray wrong;
    ASSERT_TRUE(CryptUtils::EncryptAES128String(TSecurityManager::CreateIndyHash("geraten"),
                                                Defines::PasswordKey, wrong));
    // The delays as the laboratory scales them: 500 ms doubling up to 8 s.
    qint64 throttledMs = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= 200; ++i) {
        auto guess = Partner("0A0B0C0D0E03");
        ASSERT_FALSE(guess->Login(wrong)) << i;
        ASSERT_EQ(guess->CountOf(msBadPassword), 1) << i;
        throttledMs += std::max(1, std::min(500 << std::min(i - 1, 5), 8000) / Divisor);
    }
    EXPECT_GE(clock.elapsed(), throttledMs);

    clock.restart();
    EXPECT_TRUE(Partner("0A0B0C0D0E04")->Login(LabPassword));
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(HostilePeerTest, AThousandConnectAndCloseCyclesLeaveTheConnectionsTableAndTheClientsAlone)
{
    const int before = Lab.Client().CountOf(msConnection);
    for (int i = 0; i < 1000; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), Lab.PartnerPort);
        ASSERT_TRUE(probe.waitForConnected(10000)) << i;
        probe.abort();
    }
    TestSupport::ProcessEventsFor(500);
    TConnections connections;
    ASSERT_TRUE(Lab.Load("Connections", connections));
    // Only the partner that logged in at the start.
    EXPECT_EQ(connections.Count(), 1);
    EXPECT_LE(Lab.Client().CountOf(msConnection) - before, 2);
}

// A fake laboratory that the practice is sent to: with a certificate of its
// own making it gets no login, with one of the trusted set it gets no result
// filed that it sends before the login.
TEST_F(TransferTest, AFakeLabGetsNoLoginAndPlantsNoResult)
{
    const TestSupport::TTestPki foreign = TestSupport::MakeTestPki(QStringLiteral("Fremde CA"));
    for (const TestSupport::TTestPki* pki :
         std::initializer_list<const TestSupport::TTestPki*>{&foreign, &Pki}) {
        SCOPED_TRACE(pki == &Pki ? "trusted certificate" : "certificate of its own");
        TScriptedPeer fake(*pki);
        fake.OnMessage = [&](TScriptedPeer& Peer, TSocketMessage& Message) {
            if (Message.Command != msHello)
                return;
            TBefundJobs jobs;
            TBefundJob* job = jobs.Add();
            job->SetBSNR("381234500");
            job->SetAuftragsNummerRaw("F1");
            Peer.Send(MessageTypeServiceCommand, msBefund, job->ID(), "F1", "01380008220\r\n", "%PDF-1.4",
                      job->SaveToString());
            Peer.Send(MessageTypeServiceCommand, msCorruptBefund, job->ID(), "F1", "kaputt", {},
                      job->SaveToString());
            Peer.Send(MessageTypeHandshake, msAckHello);
            Peer.Send(MessageTypeHandshake, msAckLogin);
        };
        TTeilnehmers teilnehmers;
        TTeilnehmer* lab = teilnehmers.Add();
        lab->SetIP("127.0.0.1");
        lab->SetPort(fake.Port());
        lab->SetPasswort(LabPassword);
        lab->SetSchlüssel(LabKey);
        Practice.Update(msTakeUpdateTeilnehmer, *lab);
        const QByteArray job = Order("F1", lab->ID());
        // The practice tries again and again.
        ASSERT_TRUE(WaitUntil([&] { return fake.Connections() >= 3; }, LongWait));
        TestSupport::ProcessEventsFor(200);
        EXPECT_TRUE(fake.Messages(msLogin).empty());
        EXPECT_TRUE(fake.Messages(msLaborauftrag).empty());
        if (pki == &foreign)
            EXPECT_TRUE(fake.Received().empty()) << "not even Hello";
        TBefundJobs filed;
        ASSERT_TRUE(Practice.Load("ReceiverBefundJobs", filed));
        EXPECT_EQ(filed.Count(), 0);
        EXPECT_FALSE(QFileInfo::exists(LDTFolder() + "/F1.ldt"));
        // The order goes, so that it holds up no other.
        Practice.Client().Send(MessageTypeServiceCommand, msTakeUpdateSendJob, job, {}, UpdateActionDelete);
    }
    Practice.Stop();
    Lab.Stop();
}

} // namespace
