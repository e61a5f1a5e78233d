#pragma once
// What the owner of a connecting link (a participant, the client's connector)
// tells about it. The owner holds its link and lets go of it when it goes, so
// that no event of the link reaches a freed owner.
#include "messaging/MessagesUtils.h"
#include "messaging/SocketMessagesUtils.h"

#include <memory>

class QSslSocket;
class TSocketLink;
class TSocketRW;

// The link that hands its events to an owner (SocketLinkUtils.h).
template <class TOwner> class TOwnedSocketLink;

class TSocketLinkOwner
{
public:
    TSocketLinkOwner(const TSocketLinkOwner&) = delete;
    TSocketLinkOwner& operator=(const TSocketLinkOwner&) = delete;

    // Closes a connected link; false when there is no socket.
    bool DoDisconnect();
    // The socket exists and its TCP session is up.
    bool Connected() const;
    // The peer accepted the login on the current connection.
    bool LoggedIn() const;
    QSslSocket* WSocket() const;
    // The reader of the current connection; null before the first.
    TSocketRW* SocketRW() const;
    // Hands what was sent to the system now (see TSocketLink::Flush).
    void Flush();

    // The link's state, kept up to date by the link.
    TConnectionState ConnectionState = ConnectionStateNone;
    // Declared with the link; the connecting side never changes it.
    THandshakeState HandshakeState = HandshakeStateNone;
    // Stamped into each sent message's Counter; never reset.
    qint32 SocketMessageCounter = 0;
    // True after the peer's AckHello and AckLogin, false when the socket closes.
    bool RealConnected = false;

protected:
    TSocketLinkOwner();
    ~TSocketLinkOwner();

    // Stamps the next Counter into the message and sends it on the link;
    // false, with DisconnectedText as ptError entry, when there is no link.
    bool SendOnLink(TSocketMessage& Message, const QString& DisconnectedText);

    struct TRelease
    {
        void operator()(TSocketLink* Link) const;
    };
    std::unique_ptr<TSocketLink, TRelease> FLink;
};
