#pragma once
// The serving side of a link for tests: a server on 127.0.0.1 that starts TLS
// with a certificate made for the test (read from the program folder as a
// service reads its own), reads and writes socket messages with the system's
// framing, and answers as the test scripts it. In plain mode it speaks no TLS
// and keeps what arrives as raw bytes.
#include "messaging/ICSUtils.h"
#include "messaging/SocketMessagesUtils.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TlsTestSupport.h"

#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <vector>

class TScriptedPeer : public QTcpServer
{
public:
    enum class TMode { Tls, Plain };

    // A reply to a message: the peer's answer is sent when the handler returns.
    using TOnMessage = std::function<void(TScriptedPeer& Peer, TSocketMessage& Message)>;

    explicit TScriptedPeer(TMode Mode = TMode::Tls);
    // A TLS peer that presents the server certificate of Pki.
    explicit TScriptedPeer(const TestSupport::TTestPki& Pki);
    ~TScriptedPeer() override;

    quint16 Port() const { return serverPort(); }

    // Answers the handshake as a serving side does: Hello, MyProperties and
    // Login (accepted when its Parameter1 equals Password, else msBadPassword;
    // the peer leaves closing to the connecting side).
    void ServeHandshake(const QByteArray& Password);

    // Called for every message after the handshake script.
    TOnMessage OnMessage;

    // A message to the current connection, with the serving side's framing.
    void Send(TMessageType MessageType, TMessageCommand Command, const QByteArray& Parameter1 = {},
              const QByteArray& Parameter2 = {}, const QByteArray& Parameter3 = {},
              const QByteArray& Parameter4 = {}, const QByteArray& Data = {},
              TUpdateAction UpdateAction = UpdateActionEmpty, const QByteArray& Parameter5 = {});
    // Raw bytes to the current connection.
    void SendRaw(const QByteArray& Bytes);
    // Aborts the current connection.
    void Drop();
    // Reads the current connection without the event loop, so also while the
    // other side is inside a handler of its own, until Count messages with
    // that command have come or TimeoutMs have passed; whether they came.
    bool ReadUntil(TMessageCommand Command, size_t Count, int TimeoutMs);

    // Every message received, over all connections, in order.
    const std::vector<std::unique_ptr<TSocketMessage>>& Received() const { return FReceived; }
    QList<TMessageCommand> Commands() const;
    // The messages with that command.
    std::vector<const TSocketMessage*> Messages(TMessageCommand Command) const;
    int Connections() const { return FConnections; }
    int EncryptedConnections() const { return FEncrypted; }
    // Connections that have ended, a connection replaced by the next one included.
    int ClosedConnections() const { return FClosed; }
    // Plain mode: every byte received.
    const QByteArray& RawBytes() const { return FRawBytes; }
    // Plain mode: sent to each new connection as soon as it sends something.
    QByteArray PlainAnswer;
    bool Connected() const { return FSocket && FSocket->state() == QAbstractSocket::ConnectedState; }

protected:
    void incomingConnection(qintptr Descriptor) override;

private:
    void OnPayload(QByteArray& Payload);

    TMode FMode;
    TestSupport::TScopedProgramFolder FFolder;
    QSslConfiguration FTls;
    QPointer<QTcpSocket> FSocket;
    std::unique_ptr<TSocketRW> FReader;
    TOnMessage FHandshake;
    std::vector<std::unique_ptr<TSocketMessage>> FReceived;
    QByteArray FRawBytes;
    int FConnections = 0;
    int FEncrypted = 0;
    int FClosed = 0;
    bool FSocketClosed = false; // the current connection's end is counted
};
