/*
 * Plays the serving side of a link inside the test's own thread. incomingConnection wraps each
 * accepted socket in a new TSocketRW, whose payloads reach OnPayload; there a message is stored,
 * then given to the handshake script and last to the test's OnMessage. One connection is current
 * at a time and a new one replaces it, while the received messages and the counters run on over
 * all connections. Call ServeHandshake before the other side connects, otherwise its handshake
 * messages get no answer from here.
 */
#include "tests/messaging/ScriptedPeer.h"

#include "platform/Folders.h"
#include "platform/SslContext.h"
#include "tests/support/TlsTestSupport.h"

#include <QElapsedTimer>
#include <QSslSocket>

#include <gtest/gtest.h>

namespace {

// The serving side's TLS settings, from files in the program folder.
QSslConfiguration ServerTls(const TestSupport::TTestPki& pki = TestSupport::MakeTestPki())
{
    const QString folder = Folders::ProgramFolder();
    EXPECT_TRUE(TestSupport::WriteFile(folder + QStringLiteral("/cacert.pem"), pki.CaCertificate.toPem()));
    EXPECT_TRUE(
        TestSupport::WriteFile(folder + QStringLiteral("/01cert.pem"), pki.ServerCertificate.toPem()));
    EXPECT_TRUE(TestSupport::WriteFile(folder + QStringLiteral("/01key.pem"), pki.ServerKey.toPem()));
    QString error;
    const std::optional<QSslConfiguration> tls = SslContext::ServerConfiguration(folder, {}, error);
    EXPECT_TRUE(tls) << error.toStdString();
    // EXPECT_TRUE does not end the function, so a failed load goes on with a default configuration
    // instead of reading an empty optional.
    return tls.value_or(QSslConfiguration());
}

} // namespace

TScriptedPeer::TScriptedPeer(TMode Mode) : FMode(Mode)
{
    // The files are there in plain mode too: the connecting side trusts the
    // program folder's authorities and connects only when it has some.
    FTls = ServerTls();
    EXPECT_TRUE(listen(QHostAddress::LocalHost));
}

// FFolder is declared ahead of FTls and therefore exists before ServerTls writes its files.
TScriptedPeer::TScriptedPeer(const TestSupport::TTestPki& Pki) : FMode(TMode::Tls), FTls(ServerTls(Pki))
{
    EXPECT_TRUE(listen(QHostAddress::LocalHost));
}

TScriptedPeer::~TScriptedPeer()
{
    // The socket is a child of this object and outlives its members; once disconnected, its
    // handlers cannot run on members already destroyed.
    if (FSocket)
        FSocket->disconnect(this);
}

void TScriptedPeer::incomingConnection(qintptr Descriptor)
{
    if (FSocket) {
        // The connection ends here. Its own end may not have been noticed yet
        // (the other side closed it, and the new connection's event came
        // first): it counts as closed all the same.
        FSocket->disconnect(this);
        // FSocketClosed tells whether the disconnected handler has counted this end already, so
        // that each connection is counted once.
        if (!FSocketClosed)
            ++FClosed;
        // Comes after the disconnect above, so the signal that abort raises is not counted a
        // second time.
        FSocket->abort();
        FSocket->deleteLater();
    }
    FSocketClosed = false;
    ++FConnections;
    QTcpSocket* socket = nullptr;
    if (FMode == TMode::Tls) {
        auto* tls = new QSslSocket(this);
        tls->setSslConfiguration(FTls);
        connect(tls, &QSslSocket::encrypted, this, [this] { ++FEncrypted; });
        socket = tls;
    } else {
        socket = new QTcpSocket(this);
    }
    EXPECT_TRUE(socket->setSocketDescriptor(Descriptor));
    FSocket = socket;
    // Replaces the previous connection's reader; from here on Send writes to the new socket.
    FReader = std::make_unique<TSocketRW>(socket, this);
    FReader->SetLoggedIn();
    FReader->OnReadSocketReady = [this](TSocketRW*, QByteArray& Payload) { OnPayload(Payload); };
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        FSocketClosed = true;
        ++FClosed;
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (FMode == TMode::Tls) {
            FReader->ReadString();
            return;
        }
        FRawBytes += socket->readAll();
        if (!PlainAnswer.isEmpty())
            socket->write(PlainAnswer);
    });
    // Started last: the descriptor has to be set, and the handlers for encrypted and readyRead
    // have to be in place before TLS begins.
    if (FMode == TMode::Tls)
        static_cast<QSslSocket*>(socket)->startServerEncryption();
}

void TScriptedPeer::OnPayload(QByteArray& Payload)
{
    auto message = std::make_unique<TSocketMessage>();
    EXPECT_TRUE(message->LoadFromString(Payload));
    // The reference stays good after the move and while the vector grows, because the message
    // itself lives on the heap.
    TSocketMessage& received = *message;
    FReceived.push_back(std::move(message));
    // Runs before OnMessage, so the script's answer goes out ahead of anything the test sends for
    // the same message.
    if (FHandshake)
        FHandshake(*this, received);
    if (OnMessage)
        OnMessage(*this, received);
}

void TScriptedPeer::ServeHandshake(const QByteArray& Password)
{
    // The password is copied into the handler, which outlives this call.
    FHandshake = [Password](TScriptedPeer& Peer, TSocketMessage& Message) {
        if (Message.MessageType != MessageTypeHandshake)
            return;
        switch (Message.Command) {
        case msHello:
            Peer.Send(MessageTypeHandshake, msAckHello);
            break;
        case msMyProperties:
            Peer.Send(MessageTypeHandshake, msAckMyProperties);
            break;
        case msLogin:
            Peer.Send(MessageTypeHandshake, Message.Parameter1 == Password ? msAckLogin : msBadPassword);
            break;
        default:
            break;
        }
    };
}

void TScriptedPeer::Send(TMessageType MessageType, TMessageCommand Command, const QByteArray& Parameter1,
                         const QByteArray& Parameter2, const QByteArray& Parameter3,
                         const QByteArray& Parameter4, const QByteArray& Data, TUpdateAction UpdateAction,
                         const QByteArray& Parameter5)
{
    ASSERT_TRUE(FReader);
    const std::unique_ptr<TSocketMessage> message = CreateSocketMessage(
        MessageType, Command, Parameter1, Parameter2, Parameter3, Parameter4, Data, UpdateAction, Parameter5);
    message->IsService = true;
    EXPECT_GT(FReader->SendString(message->SaveToString()), 0);
}

void TScriptedPeer::SendRaw(const QByteArray& Bytes)
{
    ASSERT_TRUE(FSocket);
    FSocket->write(Bytes);
}

bool TScriptedPeer::ReadUntil(TMessageCommand Command, size_t Count, int TimeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    // Counts all messages with the command since the peer was made, not just those that come
    // during the call.
    while (Messages(Command).size() < Count) {
        const qint64 left = TimeoutMs - waited.elapsed();
        // waitForReadyRead raises readyRead itself, which runs OnPayload and so fills the list
        // that the loop looks at. When the socket is gone or the time is up, what has come by then
        // decides.
        if (!FSocket || left <= 0 || !FSocket->waitForReadyRead(int(left)))
            return Messages(Command).size() >= Count;
    }
    return true;
}

void TScriptedPeer::Drop()
{
    if (FSocket)
        FSocket->abort();
}

QList<TMessageCommand> TScriptedPeer::Commands() const
{
    QList<TMessageCommand> commands;
    for (const auto& message : FReceived)
        commands.append(message->Command);
    return commands;
}

// The pointers stay valid as long as the peer, since received messages are not removed before
// that.
std::vector<const TSocketMessage*> TScriptedPeer::Messages(TMessageCommand Command) const
{
    std::vector<const TSocketMessage*> messages;
    for (const auto& message : FReceived)
        if (message->Command == Command)
            messages.push_back(message.get());
    return messages;
}
