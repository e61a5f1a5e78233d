#pragma once
// One accepted connection of the service's socket servers: the peer's
// identity and properties, the progress of its handshake, its counters and its
// framing reader and writer.
#include "core/GlobalDefines.h"
#include "messaging/ICSUtils.h"
#include "messaging/MessagesUtils.h"
#include "messaging/SocketMessagesUtils.h"
#include "platform/TlsSocketServer.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <memory>

class TTCPClientItemEx : public TTlsServerClient, private TAllocCounted
{
    Q_OBJECT

public:
    explicit TTCPClientItemEx(QObject* Parent = nullptr);
    ~TTCPClientItemEx() override;

    // ArbeitsplatzName, a blank and the peer address.
    QByteArray DisplayString() const;
    QByteArray DisplayHint() const { return RemoteIP; }

    // Numbers the message (MessageCounter), stamps it with this connection's
    // MacAddress and IdentityID, frames and sends it. The byte count handed to
    // the socket; 0 when nothing went out (no reader and writer, closed, or
    // the message could not be streamed).
    qint64 SendString(TSocketMessage& SocketMessage);
    // The same, and the message is freed afterwards.
    qint64 SendString(std::unique_ptr<TSocketMessage> SocketMessage) { return SendString(*SocketMessage); }

    // Made when the connection is accepted, freed when it closes.
    std::unique_ptr<TSocketRW> SocketRW;
    QByteArray RemoteIP;
    qint32 RemotePort = 0;
    QByteArray IdentityID;
    QByteArray ArbeitsplatzName;
    QByteArray Mandant; // partner connections only
    QByteArray Description;
    QByteArray Password; // as the peer's properties gave it; never shown to others
    QByteArray ComputerName;
    QByteArray MacAddress;
    double ComputerDateTime = 0;
    QByteArray WindowsUser;
    double ConnectBeginn = 0;
    double ConnectEnd = 0;
    THandshakeState HandshakeState = HandshakeStateNone;
    bool Abort = false;   // refused at accept or closed by the flood check
    bool Stopped = false; // login refused, or the peer announced its stop
    qint32 MessageCounter = 0;
    qint64 InputBytes = 0;
    qint64 OutputBytes = 0;
    bool IsViewer = false;
    bool IsService = false;
    bool IsDisconnecting = false;
    TMessageCommand LastMessageCommand = msNone;
    // Set only by an accepted login; everything beyond the handshake needs it.
    bool LoggedIn = false;
    // A login waits for its check or, refused, for its answer.
    bool LoginPending = false;
    // Runs from the accept on.
    QElapsedTimer AcceptTimer;
    const QByteArray ID;
};
