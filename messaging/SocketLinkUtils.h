#pragma once
// The connecting side of a TLS link, as a participant's link to a partner and
// the client's link to its service share it: the socket, its TLS start, the
// reader of each connection, sending one message, and turning the socket's
// events into the link's states and protocol entries. What a side does with
// its events and messages it decides in the hooks.
#include "core/ProtocolUtils.h"
#include "messaging/ICSUtils.h"
#include "messaging/SocketMessagesUtils.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QSslSocket>
#include <QString>

#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class TSocketLink : public QObject
{
public:
    // ClassName begins the protocol texts; ConnectionState is the owner's
    // field the link keeps up to date.
    TSocketLink(const QString& ClassName, TConnectionState& ConnectionState);
    ~TSocketLink() override;
    TSocketLink(const TSocketLink&) = delete;
    TSocketLink& operator=(const TSocketLink&) = delete;

    // The owner lets go: from now on no hook is called. The connection is
    // aborted and the link freed, at once or, while it is handling one of its
    // socket's events, right after that event.
    void Release();

    // Refuses an empty Ip or a port outside 1..65535 with the owner's ptError
    // entry (ClassName begins it).
    static bool ValidAddress(const QString& ClassName, const QByteArray& Ip, qint32 Port);
    // Routes the progress events of a new connection's reader to a hub's
    // ReadBytesStart, ReadBytesRead and ReadBytesEnd; Hub is the global that
    // holds the hub, read when an event comes.
    template <class THub> static void WireReadProgress(TSocketRW& Reader, THub* const& Hub)
    {
        Reader.OnReadBytesStart = [&Hub](TSocketRW* Sender, quint32& BufferSize) {
            if (Hub)
                Hub->ReadBytesStart(Sender, BufferSize);
        };
        Reader.OnReadBytesRead = [&Hub](TSocketRW* Sender, quint32& Position) {
            if (Hub)
                Hub->ReadBytesRead(Sender, Position);
        };
        Reader.OnReadBytesEnd = [&Hub](TSocketRW* Sender) {
            if (Hub)
                Hub->ReadBytesEnd(Sender);
        };
    }

    // Makes the socket once.
    void InitialisizeSocket();
    // Starts a TCP connect to Ip:Port after the entry ConnectText (the socket
    // is made when missing). Always false: the outcome comes through the
    // events. A link that is connecting or connected is left alone. The TLS
    // session that follows needs a peer certificate whose chain leads to an
    // authority of cacert.pem in the program folder; without that file there
    // is no connect (ptError).
    bool DoConnect(const QByteArray& Ip, qint32 Port, const QString& ConnectText);
    // Closes a connected socket; true unless there is no socket.
    bool DoDisconnect();
    // The socket exists and its TCP session is up.
    bool Connected() const;
    // No socket, or a socket that neither connects nor is connected.
    bool Unconnected() const;
    // The TLS session is established.
    bool Encrypted() const;
    // The peer accepted the login on the current connection.
    bool LoggedIn() const { return FLoggedIn && Connected(); }
    // The owner's handshake has ended in a login; cleared when the socket
    // closes. A logged-in peer may send frames of any size the reader takes.
    // Until then only handshake messages reach the owner, and the peer's
    // msAckLogin only after a login was sent on this connection.
    void SetLoggedIn();

    // Sends the message's record in one frame; false when the link is down
    // (ptError DisconnectedText), the record could not be written or the
    // socket took nothing. A frame larger than SendWindow, and what is sent
    // behind it, goes to the socket as the socket passes bytes on, in slices
    // of SendSlice bytes: its encryption then does not hold one turn of the
    // event loop, and it is not held twice. A close asked for hands what
    // waits to the socket first; a connection that ends drops it.
    bool SendMessage(TSocketMessage& Message, const QString& DisconnectedText);
    static constexpr qint64 SendWindow = 1024 * 1024;
    static constexpr qint64 SendSlice = 256 * 1024;
    // Hands what the socket holds to the system now: otherwise it goes only
    // once the event loop runs again, and while the TLS layer hands over one
    // record after another of what arrived, that is after all of them. What
    // the TLS layer takes in meanwhile is read by the read under way, or on
    // the next turn of the event loop, never inside this call.
    void Flush();
    // Bytes of frames not yet handed to the socket.
    qint64 PendingBytes() const { return FPendingBytes; }

    QSslSocket* WSocket() const { return FSocket; }
    // The reader of the current connection; null before the first.
    TSocketRW* SocketRW() const { return FSocketRW.get(); }
    const QString& ClassName() const { return FClassName; }
    // The owner has let go (see Release); after a call into the owner's
    // handlers, nothing of the owner may be touched any more.
    bool Released() const { return FReleased; }

    // Posts a protocol entry when there is a protocol manager. While the
    // link reads, an entry that repeats one of its partner's is counted
    // instead (TProtocolSource).
    static void Report(TProtocolType Type, const QString& Text);
    // The partner's address, the source of the entries its messages cause;
    // empty while not connected.
    QByteArray PeerSource() const;
    // Runs a handler of the owner as a socket event's handler runs (the
    // link's own events, or what the owner held back and takes later): an
    // exception is reported as ptException, and the link lives through it.
    void Guarded(const char* Method, const std::function<void()>& Handler);

protected:
    // Hooks, called on the socket's events. After a hook the link goes on
    // only when it has not been released meanwhile.
    // A new connection's reader, to wire its progress events.
    virtual void NewReader(TSocketRW& Reader) = 0;
    // The socket closed (ConnectionState is Disconnect already).
    virtual void SocketClosed() = 0;
    // Every state change, last (owner's status event).
    virtual void StateChanged(TConnectionState State, const QString& StateText) = 0;
    // The TCP session is up (TLS starts after the hook) or could not be made.
    virtual void SessionConnected(bool Ok) = 0;
    // The TLS handshake ended; when Ok, ConnectionState is Connected.
    virtual void HandshakeDone(bool Ok) = 0;
    // The socket failed after its TCP session was up (ConnectionState is
    // ConnectError already).
    virtual void SocketError(int Error, const QString& ErrorText) = 0;
    // A complete message: the side's dispatcher. An exception is reported.
    virtual void MessageReceived(TSocketMessage& Message) = 0;
    // After the dispatcher, for every message that could be read.
    virtual void DatasAvailable(TSocketMessage& Message) = 0;

    // Text of the protocol entries: ClassName + "." + Method.
    QString Where(const char* Method) const;

private:
    // ConnectClosed: the socket closed while connecting, its reason not yet told.
    enum class TPhase { Idle, Connecting, ConnectClosed, TcpUp, TlsStarted, Encrypted, TlsFailed };

    // Counts the socket events being handled, so that what dies meanwhile is
    // freed only after them.
    class TBusy
    {
    public:
        explicit TBusy(TSocketLink& Link);
        ~TBusy();

    private:
        QPointer<TSocketLink> FLink;
    };

    void OnStateChanged(QAbstractSocket::SocketState State);
    void OnConnected();
    void OnEncrypted();
    void OnErrorOccurred(QAbstractSocket::SocketError Error);
    void OnReadyRead();
    void OnSslErrors(const QList<QSslError>& Errors);
    void OnPayload(QByteArray& Payload);
    // Whether the message may reach the owner now; else it is reported and
    // the connection aborted.
    bool Admitted(const TSocketMessage& Message);
    void SessionFailed();
    void EndHandshake(bool Ok);
    // The socket is closed: the outcome of a connect or TLS start it ends,
    // then the owner's close and status events.
    void SocketUnconnected(const QString& StateText);
    // The socket's reason in words for an entry. Qt's error number is no
    // system error code (0 is "connection refused"), so it is not logged.
    QString SocketErrorText() const;
    void NewConnectionReader();
    // Queues the frame of a record, in pieces, behind what waits; false
    // (reported, the connection aborted) when more than the reader's queue
    // limit waits.
    bool Queue(std::initializer_list<QByteArray> Pieces);
    // Hands waiting bytes to the socket while it holds less than SendWindow.
    void Pump();
    void DropPending();

    QString FClassName;
    TConnectionState& FConnectionState;
    QPointer<QSslSocket> FSocket;
    std::unique_ptr<TSocketRW> FSocketRW;
    // Readers replaced while their connection's events were being handled.
    std::vector<std::unique_ptr<TSocketRW>> FRetiredReaders;
    TPhase FPhase = TPhase::Idle;
    // The state text of a close whose reason is awaited.
    QString FClosedText;
    int FBusy = 0;
    bool FReleased = false;
    bool FLoggedIn = false;
    bool FLoginSent = false;
    // What the TLS layer decrypts meanwhile is read afterwards (see Flush).
    bool FFlushing = false;
    // A read posted by Flush that has not run yet.
    bool FReadPosted = false;
    // The frames waiting for the socket, of which FFrontSent bytes of the
    // first have been handed over already.
    std::deque<QByteArray> FPending;
    qint64 FPendingBytes = 0;
    qint64 FFrontSent = 0;
    bool FPumping = false;
};

// A link whose events go to its owner (see SocketLinkOwner.h): the owner's
// status, error and data events, and its handlers LinkNewReader, LinkClosed,
// LinkSessionConnected, LinkHandshakeDone, LinkError and LinkMessage.
template <class TOwner> class TOwnedSocketLink final : public TSocketLink
{
public:
    TOwnedSocketLink(const QString& ClassName, TOwner& Owner)
        : TSocketLink(ClassName, Owner.ConnectionState), FOwner(Owner)
    {
    }

protected:
    void NewReader(TSocketRW& Reader) override { FOwner.LinkNewReader(Reader); }
    void SocketClosed() override { FOwner.LinkClosed(); }
    void StateChanged(TConnectionState State, const QString& StateText) override
    {
        if (FOwner.OnClientSocketStatus)
            FOwner.OnClientSocketStatus(&FOwner, State, StateText);
    }
    void SessionConnected(bool Ok) override { FOwner.LinkSessionConnected(Ok); }
    void HandshakeDone(bool Ok) override { FOwner.LinkHandshakeDone(Ok); }
    void SocketError(int ErrorCode, const QString& ErrorText) override
    {
        FOwner.LinkError(ErrorCode, ErrorText);
    }
    void MessageReceived(TSocketMessage& Message) override { FOwner.LinkMessage(Message); }
    void DatasAvailable(TSocketMessage& Message) override
    {
        if (FOwner.OnDatasAvailable)
            FOwner.OnDatasAvailable(&FOwner, &Message);
    }

private:
    TOwner& FOwner;
};
