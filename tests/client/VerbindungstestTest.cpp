// The operator's connection test from this client to a partner's real
// service: the right password, a wrong one and a port nobody listens on, each
// reported once to the hub whose handler shows "Der Verbindungstest war
// erfolgreich" or "Der Verbindungstest ist fehlgeschlagen".
#include "client/model/Verbindungstest.h"
#include "client/model/AccessDataUtils.h"
#include "client/model/ClientStartUp.h"
#include "client/model/HubSignals.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/Folders.h"
#include "tests/client/ScriptedQuestions.h"
#include "tests/support/service/PracticeAndLab.h"

#include <QSignalSpy>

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
        ASSERT_TRUE(
            TestSupport::WriteFile(Folders::ProgramFolder() + QStringLiteral("/cacert.pem"),
                                   Sites.Pki.CaCertificate.toPem() + Sites.LabPki.CaCertificate.toPem()));
        Client = std::make_unique<TClientStartUp>();
        Client->SetQuestions(&Questions);
    }

    void TearDown() override { Client.reset(); }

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

TEST_F(VerbindungstestTest, RightPasswordWrongPasswordAndNobodyListening)
{
    const struct
    {
        const char* Name;
        bool RightPassword;
        bool Reachable;
        bool Ok;
    } cases[] = {
        {"right password", true, true, true},
        {"wrong password", false, true, false},
        {"nobody listening", true, false, false},
    };
    TVerbindungstest test(Client->Parts());
    QSignalSpy finished(&test, &TVerbindungstest::Finished);
    QList<std::pair<TTeilnehmer*, bool>> reported;
    QObject::connect(Client->Parts().Hubs, &THubSignals::VerbindungstestDone, &test,
                     [&](TTeilnehmer* T, bool Ok) {
                         reported.append({T, Ok});
                     });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Questions.Messages.clear();
        finished.clear();
        reported.clear();
        const QByteArray password =
            c.RightPassword ? Sites.LabPassword : AccessDataUtils::StoredPassword(QStringLiteral("falsch"));
        TTeilnehmer* lab =
            Lab(password, c.Reachable ? Sites.Lab.PartnerPort : ServiceTestSupport::FreePort());
        const QByteArray id = lab->ID();
        test.Start(lab);
        EXPECT_TRUE(test.Running(id));
        test.Start(lab); // a second press while it runs
        ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }, ServiceTestSupport::LongWait));
        EXPECT_EQ(finished.first().at(0).toByteArray(), id);
        EXPECT_EQ(finished.first().at(1).toBool(), c.Ok);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported.first().first, lab);
        EXPECT_EQ(reported.first().second, c.Ok);
        // The link is closed again and reports nothing more.
        ASSERT_TRUE(WaitUntil([&] { return !lab->Connected(); }, ServiceTestSupport::LongWait));
        TestSupport::ProcessEventsFor(100);
        EXPECT_EQ(reported.size(), 1);
        EXPECT_TRUE(Questions.Messages.isEmpty());
        EXPECT_FALSE(test.Running(id));
    }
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
