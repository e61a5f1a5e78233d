#pragma once
// A client server of the service listening on 127.0.0.1 with a certificate
// made for the test, over the practice tables of a fresh service, and scripted
// clients to talk to it.
#include "messaging/PracticeDataGlobals.h"
#include "messaging/ServiceOptionsUtils.h"
#include "service/MessageHandlerServiceUtils.h"
#include "service/SSLManagerUtils.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/service/ServiceTestSupport.h"

#include <QHostAddress>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

class ClientServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Pki = TestSupport::MakeTestPki();
        ServiceTestSupport::WriteTlsFiles(Pki, Program.Path());
        CreatePracticeDataGlobals(TProgramKind::Service);
        SSLManager = new TSSLManager;
        MessageHandlerService = new TMessageHandlerService;
        // The client list comes at once instead of 5 s later.
        Server().TimerSendClientsToViewer()->setInterval(1);
        ASSERT_TRUE(Server().InitialisizeServerSocket());
        ASSERT_TRUE(Server().ActivateSocketServer("127.0.0.1", 0));
        Port = Server().ListenPort();
        // Wrong passwords are answered without the installation's delays.
        Server().LoginDelayBase = 1;
        Server().LoginDelayMax = 4;
    }

    void TearDown() override
    {
        delete MessageHandlerService;
        MessageHandlerService = nullptr;
        delete SSLManager;
        SSLManager = nullptr;
        FreePracticeDataGlobals();
    }

    static TMessageHandlerService& Server() { return *MessageHandlerService; }
    static QByteArray DefaultHash() { return OptionsDefaults::DefaultPasswordHash(); }

    // A client connected over TLS, not logged in yet.
    std::unique_ptr<ServiceTestSupport::TScriptedClient>
    Connected(const QByteArray& IdentityID = "1000000001", const QByteArray& MacAddress = "0A0B0C0D0E01")
    {
        auto client = std::make_unique<ServiceTestSupport::TScriptedClient>(Pki);
        client->Properties.IdentityID = IdentityID;
        client->Properties.MacAddress = MacAddress;
        EXPECT_TRUE(client->Connect(Port));
        return client;
    }

    // A client connected over TLS from another loopback address (127.0.0.2
    // and on), not logged in yet.
    std::unique_ptr<ServiceTestSupport::TScriptedClient>
    ConnectedFrom(const QString& Address, const QByteArray& IdentityID, const QByteArray& MacAddress)
    {
        auto client = std::make_unique<ServiceTestSupport::TScriptedClient>(Pki);
        client->Properties.IdentityID = IdentityID;
        client->Properties.MacAddress = MacAddress;
        EXPECT_TRUE(client->Socket()->bind(QHostAddress(Address)));
        EXPECT_TRUE(client->Connect(Port));
        return client;
    }

    // A client logged in with the default password and ready (msOk answered).
    std::unique_ptr<ServiceTestSupport::TScriptedClient> Ready(const QByteArray& IdentityID = "1000000001",
                                                               const QByteArray& MacAddress = "0A0B0C0D0E01")
    {
        auto client = Connected(IdentityID, MacAddress);
        EXPECT_TRUE(client->LoginAndOk(DefaultHash()));
        return client;
    }

    // A ready client once the client list that follows its login has come,
    // with nothing it received kept.
    std::unique_ptr<ServiceTestSupport::TScriptedClient> Settled()
    {
        auto client = Ready();
        EXPECT_TRUE(client->WaitFor(msTakeClientList));
        client->ClearReceived();
        return client;
    }

    // The server's side of a scripted client's connection, nullptr when there is none.
    static TTCPClientItemEx* ServerSide(const ServiceTestSupport::TScriptedClient& Client)
    {
        for (TTCPClientItemEx* connection : MessageHandlerService->Clients())
            if (connection->RemotePort == Client.Socket()->localPort() && !connection->IsClosing())
                return connection;
        return nullptr;
    }

    TestSupport::TScopedProgramFolder Program;
    TestSupport::TTestPki Pki;
    TProtocolCapture Capture;
    quint16 Port = 0;
};
