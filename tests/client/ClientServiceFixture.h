#pragma once
// The client's parts in the test process, logged in to a real service
// process on loopback: the ground of every client test that talks to a
// service. Tests that need a laboratory as well use TPracticeAndLab.
#include "client/model/ClientStartUp.h"
#include "client/model/HubSignals.h"
#include "messaging/OptionsUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "platform/Folders.h"
#include "tests/client/ScriptedQuestions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitSupport.h"
#include "tests/support/service/PracticeAndLab.h"

#include <gtest/gtest.h>

#include <memory>

class ClientServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Site.Start());
        Client = StartClient(Pki, Site.ClientPort, Questions, TablesLoaded);
    }

public:
    // The client's parts, set to log in to the service at Port (whose
    // authority Pki is) and answered by Questions; TablesLoaded counts the
    // loads of every table.
    static std::unique_ptr<TClientStartUp> StartClient(const TestSupport::TTestPki& Pki, quint16 Port,
                                                       TScriptedQuestions& Questions, int& TablesLoaded)
    {
        // The client trusts its service's authority, as an installation's
        // program folder holds it.
        EXPECT_TRUE(TestSupport::WriteFile(Folders::ProgramFolder() + QStringLiteral("/cacert.pem"),
                                           Pki.CaCertificate.toPem()));
        auto client = std::make_unique<TClientStartUp>();
        client->SetQuestions(&Questions);
        const TClientParts& parts = client->Parts();
        QObject::connect(parts.Hubs, &THubSignals::TablesLoaded, [&TablesLoaded] { ++TablesLoaded; });
        parts.Options->SetServiceIP("127.0.0.1");
        parts.Options->SetServicePort(Port);
        parts.Options->SetServicePasswort(OptionsDefaults::DefaultPasswordHash());
        parts.Options->SetIdentityID("1000000042");
        return client;
    }

protected:
    void TearDown() override
    {
        if (Client)
            Client->Parts().Connector->StopConnectTimer();
        Client.reset();
    }

    // Connects at once and waits until every table is loaded.
    bool Connect()
    {
        // A service that did not start left no client: the test fails on it
        // instead of calling through nothing.
        if (!Client)
            return false;
        const int before = TablesLoaded;
        Client->Parts().Connector->StartConnectTimer(0, 200);
        return TestSupport::WaitUntil([&] { return TablesLoaded > before; }, ServiceTestSupport::LongWait);
    }

    const TClientParts& Parts() const { return Client->Parts(); }

    // Answers every modal question of the views and editors under test.
    TScriptedQuestions Questions;
    TestSupport::TTestPki Pki = TestSupport::MakeTestPki();
    ServiceTestSupport::TSite Site{Pki};
    std::unique_ptr<TClientStartUp> Client;
    int TablesLoaded = 0;
};

// A service of a test's own for fixtures that keep their rows locally but
// need the client logged in: what changes the service's rows is refused
// otherwise.
struct TLoggedInService
{
    // A client of this service, logged in with every table loaded (and
    // replaced by the service's).
    std::unique_ptr<TClientStartUp> Client(TScriptedQuestions& Questions)
    {
        EXPECT_TRUE(Site.Start());
        auto client = ClientServiceTest::StartClient(Pki, Site.ClientPort, Questions, TablesLoaded);
        client->Parts().Connector->StartConnectTimer(0, 200);
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return TablesLoaded > 0; }, ServiceTestSupport::LongWait));
        return client;
    }

    TestSupport::TTestPki Pki = TestSupport::MakeTestPki();
    ServiceTestSupport::TSite Site{Pki};
    int TablesLoaded = 0;
};
