/*
 * Runs TTlsSocketServer on the loopback address against real sockets. SetUp installs a test
 * certificate and callbacks that append to Accepted, Handshakes, Closed and States; the tests wait
 * for entries there and compare them with ClientCount(). A connection is counted at accept, then
 * reports its handshake result, carries data and ends in the disconnect callback. Waiting goes
 * through WaitUntil, as both ends make progress through events.
 */
#include "platform/TlsSocketServer.h"

#include "tests/support/TestSupport.h"
#include "tests/support/TlsTestSupport.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class TlsSocketServerTest : public ::testing::Test
{
protected:
    // The callbacks are set before Listen, so that the state changes made by listening are
    // recorded too. Port 0 lets the system choose a free port, which the tests read back from
    // serverPort().
    void SetUp() override
    {
        Pki = TestSupport::MakeTestPki();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        tls.setLocalCertificate(Pki.ServerCertificate);
        tls.setPrivateKey(Pki.ServerKey);
        // On the server side this means that clients are not asked for a certificate.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        Server.SetSslConfiguration(tls);
        Server.OnClientConnect = [this](TTlsServerClient* Client) {
            Accepted.push_back(Client);
            if (CloseAtAccept)
                Client->Drop();
        };
        Server.OnClientDisconnect = [this](TTlsServerClient* Client) { Closed.push_back(Client); };
        Server.OnSslHandshakeDone = [this](TTlsServerClient*, bool Ok, const QString& Text) {
            Handshakes.push_back({Ok, Text});
        };
        Server.OnChangeState = [this](QAbstractSocket::SocketState State) { States.push_back(State); };
        QString error;
        ASSERT_TRUE(Server.Listen(QHostAddress::LocalHost, 0, error)) << error.toStdString();
    }

    // Returns while the connection is still being set up, so the caller has to wait. The client
    // checks the server by default: it accepts only the test authority put in here, and the server
    // certificate must be valid for 127.0.0.1.
    std::unique_ptr<QSslSocket> TlsClient()
    {
        auto client = std::make_unique<QSslSocket>();
        QSslConfiguration tls = client->sslConfiguration();
        tls.setCaCertificates({Pki.CaCertificate});
        client->setSslConfiguration(tls);
        client->connectToHostEncrypted(QStringLiteral("127.0.0.1"), Server.serverPort());
        return client;
    }

    struct THandshake
    {
        bool Ok;
        QString Text;
    };

    TestSupport::TTestPki Pki;
    TTlsSocketServer Server;
    bool CloseAtAccept = false;
    // Plain pointers, to be used only while the connection lives.
    std::vector<TTlsServerClient*> Accepted;
    // QPointer turns null when the client object is destroyed, so a test can watch the deletion
    // without touching the object.
    std::vector<QPointer<TTlsServerClient>> Closed;
    std::vector<THandshake> Handshakes;
    std::vector<QAbstractSocket::SocketState> States;
};

TEST_F(TlsSocketServerTest, CountsAPlainConnectionAtAcceptBeforeAnyHandshake)
{
    EXPECT_EQ(States, (std::vector{QAbstractSocket::BoundState, QAbstractSocket::ListeningState}));
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, Server.serverPort());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server.ClientCount() == 1; }));
    ASSERT_EQ(Accepted.size(), 1u);
    EXPECT_EQ(Accepted[0]->PeerAddr(), QByteArray("127.0.0.1"));
    // The plain socket sends nothing, so the handshake can neither succeed nor fail and the
    // connection is merely counted.
    EXPECT_FALSE(Accepted[0]->HandshakeDone());
    EXPECT_TRUE(Handshakes.empty());

    plain.disconnectFromHost();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Closed.size() == 1; }));
    EXPECT_EQ(Server.ClientCount(), 0);
}

TEST_F(TlsSocketServerTest, CompletesTheHandshakeAndCarriesData)
{
    auto client = TlsClient();
    // The two ends finish at different moments; under TLS 1.3 the client is encrypted before the
    // server has its last message. Both have to be awaited.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return client->isEncrypted() && Handshakes.size() == 1; }));
    EXPECT_TRUE(Handshakes[0].Ok);
    // The text stops after "TLSv1." because 1.2 and 1.3 are both allowed.
    EXPECT_TRUE(Handshakes[0].Text.startsWith(QStringLiteral("SSL Handshake OK: TLSv1.")))
        << Handshakes[0].Text.toStdString();
    ASSERT_EQ(Server.ClientCount(), 1);
    TTlsServerClient* server = Server.Client(0);
    EXPECT_TRUE(server->HandshakeDone());

    client->write("ping");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return server->bytesAvailable() == 4; }));
    EXPECT_EQ(server->readAll(), QByteArray("ping"));
    server->write("pong");
    server->Close(); // what is pending still goes out
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return client->bytesAvailable() == 4; }));
    EXPECT_EQ(client->readAll(), QByteArray("pong"));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Closed.size() == 1; }));
}

TEST_F(TlsSocketServerTest, AConnectionClosedAtAcceptNeverStartsTlsAndIsDeletedLater)
{
    // Has to be set before the client connects, as the connect callback reads it and drops the
    // connection from inside that callback.
    CloseAtAccept = true;
    auto client = TlsClient();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Closed.size() == 1; }));
    EXPECT_EQ(Server.ClientCount(), 0);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return Closed[0].isNull(); }));
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(client->isEncrypted());
    // No report at all is accepted as well as a failed one; only a success would be wrong.
    for (const THandshake& handshake : Handshakes)
        EXPECT_FALSE(handshake.Ok);
}

TEST_F(TlsSocketServerTest, ReportsAFailedHandshake)
{
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, Server.serverPort());
    ASSERT_TRUE(plain.waitForConnected(TestSupport::PatientMs));
    // The first byte, 't', is not a TLS record type. 25 bytes repeated 20 times make 500, more
    // than a record header needs, so the server is not left waiting for the rest of one.
    plain.write(QByteArray("this is no TLS record\r\n\r\n").repeated(20));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Handshakes.empty(); }));
    EXPECT_FALSE(Handshakes[0].Ok);
    EXPECT_TRUE(Handshakes[0].Text.startsWith(QStringLiteral("SSL Handshake failed: ")));
    // A failed handshake also ends the connection, without the client hanging up.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return Closed.size() == 1; }));
}

TEST_F(TlsSocketServerTest, ListeningStopsWhileConnectionsStayAndABusyPortIsRefused)
{
    auto client = TlsClient();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return client->isEncrypted(); }));

    TTlsSocketServer second;
    QString error;
    // The first server still holds the port, so Listen returns false and fills in the error text.
    EXPECT_FALSE(second.Listen(QHostAddress::LocalHost, Server.serverPort(), error));
    EXPECT_FALSE(error.isEmpty());

    // Ends only the listening: the accepted connection stays counted and the client stays
    // connected.
    Server.StopListening();
    EXPECT_EQ(States.back(), QAbstractSocket::UnconnectedState);
    EXPECT_FALSE(Server.isListening());
    EXPECT_EQ(Server.ClientCount(), 1);
    EXPECT_EQ(client->state(), QAbstractSocket::ConnectedState);
}

} // namespace
