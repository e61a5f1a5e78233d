// The operator's connection test from this client to a partner's real
// service: the right password, a wrong one, a port nobody listens on, a
// partner without TLS, a certificate this workstation does not trust and a
// partner that never answers, each reported once with its German reason, and
// the link closed after it.
#include "client/model/Verbindungstest.h"
#include "client/mainwindow/MainFrm.h"
#include "client/model/AccessDataUtils.h"
#include "client/model/ClientStartUp.h"
#include "client/model/HubSignals.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/Folders.h"
#include "tests/client/MainWindowSupport.h"
#include "tests/client/ScriptedQuestions.h"
#include "tests/support/service/PracticeAndLab.h"

#include <QFile>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

using TestSupport::WaitUntil;

class VerbindungstestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Sites.StartPracticeAndLab();
        // This workstation trusts the laboratory's authority, as the
        // practice's installation does.
        Trust(OwnAndLab);
        Client = std::make_unique<TClientStartUp>();
        Client->SetQuestions(&Questions);
        // The tests' logins at the laboratory are told from the practice
        // service's own by this identity.
        Client->Parts().ServiceOptions->SetIdentityID(TestIdentity);
    }

    void TearDown() override { Client.reset(); }

    enum TTrust { OwnAndLab, OwnOnly, NoFile };
    // This workstation's cacert.pem: its own site's authority and the
    // laboratory's, only its own, or none at all.
    void Trust(TTrust Which)
    {
        const QString file = Folders::ProgramFolder() + QStringLiteral("/cacert.pem");
        if (Which == NoFile) {
            QFile::remove(file);
            return;
        }
        ASSERT_TRUE(TestSupport::WriteFile(
            file, Sites.Pki.CaCertificate.toPem() +
                      (Which == OwnAndLab ? Sites.LabPki.CaCertificate.toPem() : QByteArray())));
    }

    // The tests' logins the laboratory logged (Open: only those it holds
    // open), -1 when its table cannot be read.
    int LabConnections(bool Open)
    {
        TConnections connections;
        if (!Sites.Lab.Load("Connections", connections))
            return -1;
        int count = 0;
        for (int i = 0; i < connections.Count(); ++i) {
            const TConnection* c = connections.GetItem(i);
            count += c->IdentityID() == TestIdentity && (!Open || c->ConnectEnd() == 0) ? 1 : 0;
        }
        return count;
    }
    int OpenLabConnections() { return LabConnections(true); }

    static constexpr const char* TestIdentity = "7000000001";

    TTeilnehmer* Lab(const QByteArray& Passwort, quint16 Port)
    {
        TTeilnehmer* t = Client->Parts().Teilnehmers->Add();
        t->SetInstitution("Labor am See");
        t->SetIP("127.0.0.1");
        t->SetPort(Port);
        t->SetPasswort(Passwort);
        return t;
    }

    ServiceTestSupport::TPracticeAndLab Sites;
    TScriptedQuestions Questions;
    std::unique_ptr<TClientStartUp> Client;
};

TEST_F(VerbindungstestTest, EachOutcomeIsToldWithItsReasonAndTheLinkIsClosedAfterIt)
{
    // A partner that takes the connection and then says nothing.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held << socket;
    });
    // A partner that answers in plain text, without TLS.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    QObject::connect(&plain, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = plain.nextPendingConnection()) {
            socket->write("HTTP/1.0 400 Bad Request\r\n\r\n");
            held << socket;
        }
    });
    enum TPort { LabPort, NobodyPort, SilentPort, PlainPort };
    const struct
    {
        const char* Name;
        bool RightPassword;
        TPort Port;
        TTrust Trust;
        bool Ok;
        const char* Reason;
    } cases[] = {
        {"right password", true, LabPort, OwnAndLab, true, ""},
        {"wrong password", false, LabPort, OwnAndLab, false, "Der Teilnehmer hat das Passwort abgelehnt."},
        {"nobody listening", true, NobodyPort, OwnAndLab, false,
         "nimmt niemand eine Verbindung an (der Port ist geschlossen)."},
        // The reason in German; the TLS library's words only after it.
        {"no TLS", true, PlainPort, OwnAndLab, false,
         "kam keine verschlüsselte Verbindung zustande: TLS-Handshake fehlgeschlagen (technische Meldung: "},
        {"untrusted certificate", true, LabPort, OwnOnly, false,
         "Dem Zertifikat des Teilnehmers wird nicht vertraut: die Zertifizierungsstelle des Teilnehmers "
         "fehlt in "},
        {"no authorities", true, LabPort, NoFile, false, "Ohne lesbare Zertifizierungsstellen in "},
        {"no answer", true, SilentPort, OwnAndLab, false, "hat nicht innerhalb von 2 Sekunden geantwortet"},
    };
    TVerbindungstest test(Client->Parts());
    test.SetTimeoutMs(2000);
    QSignalSpy finished(&test, &TVerbindungstest::Finished);
    QList<std::pair<TTeilnehmer*, bool>> reported;
    QObject::connect(Client->Parts().Hubs, &THubSignals::VerbindungstestDone, &test,
                     [&](TTeilnehmer* T, bool Ok) {
                         reported.append({T, Ok});
                     });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Trust(c.Trust);
        Questions.Messages.clear();
        finished.clear();
        reported.clear();
        const QByteArray password =
            c.RightPassword ? Sites.LabPassword : AccessDataUtils::StoredPassword(QStringLiteral("falsch"));
        const quint16 port = c.Port == LabPort      ? Sites.Lab.PartnerPort
                             : c.Port == SilentPort ? silent.serverPort()
                             : c.Port == PlainPort  ? plain.serverPort()
                                                    : ServiceTestSupport::FreePort();
        TTeilnehmer* lab = Lab(password, port);
        const QByteArray id = lab->ID();
        test.Start(lab);
        // Without authorities nothing is even tried.
        EXPECT_EQ(test.Running(id), c.Trust != NoFile);
        if (test.Running(id))
            test.Start(lab); // a second press while it runs
        ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }, ServiceTestSupport::LongWait));
        EXPECT_EQ(finished.first().at(0).toByteArray(), id);
        EXPECT_EQ(finished.first().at(1).toBool(), c.Ok);
        const QString reason = finished.first().at(2).toString();
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.Reason))) << reason.toStdString();
        // Qt's English texts ("Error during SSL handshake: ...") reach the
        // operator only as the technical detail in brackets.
        EXPECT_FALSE(reason.section(QStringLiteral(" (technische Meldung: "), 0, 0)
                         .contains(QStringLiteral("error"), Qt::CaseInsensitive))
            << reason.toStdString();
        EXPECT_EQ(test.Reason(id), reason);
        EXPECT_EQ(TVerbindungstest::OutcomeText(c.Ok, reason),
                  c.Ok ? QStringLiteral("Der Verbindungstest war erfolgreich")
                       : QStringLiteral("Der Verbindungstest ist fehlgeschlagen:\n") + reason);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported.first().first, lab);
        EXPECT_EQ(reported.first().second, c.Ok);
        // The link is closed again and reports nothing more; the laboratory
        // saw every login end.
        ASSERT_TRUE(WaitUntil([&] { return lab->WSocket()->state() == QAbstractSocket::UnconnectedState; },
                              ServiceTestSupport::LongWait));
        EXPECT_TRUE(WaitUntil([&] { return OpenLabConnections() == 0; }, ServiceTestSupport::LongWait));
        TestSupport::ProcessEventsFor(100);
        EXPECT_EQ(reported.size(), 1);
        EXPECT_TRUE(Questions.Messages.isEmpty());
        EXPECT_FALSE(test.Running(id));
    }
    EXPECT_FALSE(held.isEmpty()) << "the silent partner was reached";
}

// The operator presses the button again and again: each test logs in anew,
// succeeds and ends its connection.
TEST_F(VerbindungstestTest, ATestRightAfterASuccessfulOneSucceedsToo)
{
    TVerbindungstest test(Client->Parts());
    QSignalSpy finished(&test, &TVerbindungstest::Finished);
    TTeilnehmer* lab = Lab(Sites.LabPassword, Sites.Lab.PartnerPort);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        test.Start(lab);
        ASSERT_TRUE(WaitUntil([&] { return finished.count() == round; }, ServiceTestSupport::LongWait));
        EXPECT_TRUE(finished.last().at(1).toBool()) << finished.last().at(2).toString().toStdString();
    }
    EXPECT_TRUE(Questions.Messages.isEmpty()) << Questions.Messages.join(u'|').toStdString();
    ASSERT_TRUE(WaitUntil([&] { return lab->WSocket()->state() == QAbstractSocket::UnconnectedState; },
                          ServiceTestSupport::LongWait));
    EXPECT_TRUE(WaitUntil([&] { return OpenLabConnections() == 0; }, ServiceTestSupport::LongWait));
    EXPECT_EQ(LabConnections(false), 3) << "one login per test";
}

// The editor's button reaches the main window's test, and the operator reads
// why it failed.
TEST_F(VerbindungstestTest, TheMainWindowTellsTheOperatorWhyATestFailed)
{
    MainWindowSupport::PrepareClient();
    TfrmMain window(Client->Parts(), MainWindowSupport::OfflineSetup());
    TTeilnehmer* lab = Lab(AccessDataUtils::StoredPassword(QStringLiteral("falsch")), Sites.Lab.PartnerPort);
    MyEventHandler->VerbindungstestTeilnehmer(nullptr, lab);
    ASSERT_TRUE(WaitUntil([&] { return !Questions.Messages.isEmpty(); }, ServiceTestSupport::LongWait));
    EXPECT_EQ(Questions.Messages, QStringList{QStringLiteral("Der Verbindungstest ist fehlgeschlagen:\n"
                                                             "Der Teilnehmer hat das Passwort abgelehnt.")});
}

TEST_F(VerbindungstestTest, ALinkThatIsUpAlreadyIsNotTestedAgain)
{
    TTeilnehmer* lab = Lab(Sites.LabPassword, Sites.Lab.PartnerPort);
    lab->InitialisizeSocket();
    lab->DoConnect(lab->IP(), lab->Port());
    ASSERT_TRUE(WaitUntil([&] { return lab->LoggedIn(); }, ServiceTestSupport::LongWait));
    TVerbindungstest test(Client->Parts());
    int reported = 0;
    QObject::connect(Client->Parts().Hubs, &THubSignals::VerbindungstestDone, &test,
                     [&](TTeilnehmer*, bool) { ++reported; });
    test.Start(lab);
    EXPECT_FALSE(test.Running(lab->ID()));
    EXPECT_EQ(Questions.Messages, QStringList{QStringLiteral("Die Verbindung besteht bereits")});
    TestSupport::ProcessEventsFor(100);
    EXPECT_EQ(reported, 0);
    EXPECT_TRUE(lab->LoggedIn());
}

TEST_F(VerbindungstestTest, MissingAccessDataAreRefusedAndNothingIsTried)
{
    TVerbindungstest test(Client->Parts());
    TTeilnehmer* noPort = Lab(Sites.LabPassword, 0);
    noPort->SetPort(0);
    TTeilnehmer* noAddress = Lab(Sites.LabPassword, Sites.Lab.PartnerPort);
    noAddress->SetIP({});
    for (TTeilnehmer* t : {noPort, noAddress}) {
        test.Start(t);
        EXPECT_FALSE(test.Running(t->ID()));
        EXPECT_FALSE(t->Connected());
    }
    EXPECT_EQ(Questions.Messages, QStringList({QStringLiteral("Ungültige Zugangsdaten!"),
                                               QStringLiteral("Ungültige Zugangsdaten!")}));
}

} // namespace
