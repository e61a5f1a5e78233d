#pragma once
// What the service's two TLS socket servers share: listening, accepting with a
// connection limit, the framing of each connection, the handshake with its
// login, the client list and sending to every logged-in connection. The
// client server and the partner server derive from it and say what differs:
// their log texts, the limit, the login check and the commands they obey.
//
// Nothing but the handshake reaches a connection that has not logged in: its
// frames and what waits for it unsent are capped small, its service commands
// are dropped, and it gets no broadcast and no client list. It has a few
// seconds to log in and places of its own beside the logged-in connections.
// A refused login closes the connection and nothing it sent after the login is
// handled; the logins of one address are checked one at a time, and wrong
// credentials are answered more and more slowly.
//
// The messages of logged-in connections take turns: one of each connection
// that has some, round after round, so that one busy client does not hold up
// the answers to the others.
#include "core/GlobalDefines.h"
#include "core/ProtocolUtils.h"
#include "messaging/MessagesUtils.h"
#include "messaging/SocketMessagesUtils.h"
#include "service/TCPClientItemUtils.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TTlsSocketServer;
class TTlsServerClient;

class TServerSocketBase : public QObject, private TAllocCounted
{
public:
    // The client list goes out this long after a trigger.
    static constexpr int ClientListDelayMs = 5000;
    // A connection that has not logged in after this long is closed. It is
    // the peer's time for TLS and three small round trips, not a wait of the
    // service, so it keeps its length when the service's timers are scaled.
    static constexpr qint64 LoginTimeoutMs = 5000;
    // Connections that have not logged in (yet) have places of their own,
    // apart from those of the logged-in ones, enough for a flood of a few
    // hundred peers that only hold a place. A new connection beyond them
    // pushes out one that is not getting anywhere: first one whose login was
    // refused, else, among those that made no step towards their login (TLS,
    // Hello, properties, login) for StallMs, the one with the fewest steps
    // and, among those, the one idle longest. A peer that is logging in is
    // never pushed out; when every place is held by such peers, the new
    // connection is closed at once.
    static constexpr int MaxPendingConnections = 256;
    static constexpr qint64 StallMs = 2000;
    // At most this much of a connection's stream is taken from the network
    // per turn of the event loop, so that what the service sends on it goes
    // out between the turns and a large frame arriving fast does not hold
    // the loop: the rest is read on with a later turn.
    static constexpr qint64 ReadTurnBytes = 512 * 1024;
    // The messages of logged-in connections are handled in rounds, one
    // message of each connection with work per round, for at most
    // TurnSliceMs per turn of the event loop; then the loop runs its other
    // work (sockets, timers) before the next turn.
    static constexpr int TurnSliceMs = 5;
    // A connection's messages waiting for their turn: while they take this
    // much, nothing more is read from its socket.
    static constexpr qint64 InboxLimitBytes = 4 * 1024 * 1024;
    // A wrong credential is answered only after a delay that doubles with
    // each failure from the same address, from LoginDelayBaseMs up to
    // LoginDelayMaxMs, which is shorter than the login time. While a refusal
    // of an address waits, no further login of that address is checked: it
    // waits its turn, within its login time, so that parallel connections do
    // not multiply the guesses. A right credential is accepted at once when
    // it is checked. An address is forgotten after LoginFailureMemoryMs
    // without failures; at most MaxThrottledAddresses are remembered. The
    // delays are service waits: they shrink with the service's timers.
    static constexpr int LoginDelayBaseMs = 500;
    static constexpr int LoginDelayMaxMs = 4000;
    static_assert(LoginDelayMaxMs < LoginTimeoutMs);
    static constexpr qint64 LoginFailureMemoryMs = 15 * 60 * 1000;
    static constexpr int MaxThrottledAddresses = 4096;
    // When AlarmAddresses or more addresses failed within AlarmWindowMs,
    // guesses are spread over many addresses: then the logins of every
    // address without an accepted login in the last KnownAddressMemoryMs are
    // checked one at a time across all of them, each refusal waiting at
    // least AlarmDelayMs. Addresses that logged in before go on as usual.
    static constexpr int AlarmAddresses = 3;
    static constexpr qint64 AlarmWindowMs = 60 * 1000;
    static constexpr int AlarmDelayMs = 1500;
    static constexpr qint64 KnownAddressMemoryMs = 24 * 60 * 60 * 1000;
    // At most this many lines about closed connections that had not logged
    // in are written per CloseLogWindowMs; the rest are summed up in one line
    // at the end of the window.
    static constexpr int CloseLogLines = 10;
    static constexpr int CloseLogWindowMs = 10000;
    // A connection that closes with at least ReleaseAfterBytes waiting for
    // it has the freed memory handed back to the system ReleaseDelayMs
    // later, once the connection object is gone too.
    static constexpr qint64 ReleaseAfterBytes = 1024 * 1024;
    static constexpr int ReleaseDelayMs = 500;

    explicit TServerSocketBase(QObject* Parent = nullptr);
    ~TServerSocketBase() override;

    // Makes the server once, with the shared TLS context (SSLManager); false,
    // reported, when there is no usable context.
    bool InitialisizeServerSocket();
    // Binds to IP (dotted text) and Port (0: a free port) and listens; false,
    // reported, when it cannot or the server was not made.
    bool ActivateSocketServer(const QByteArray& IP, qint32 Port);
    // Stops listening; open connections stay.
    void DeactivateSocketServer();
    bool IsActive() const;
    // The port listened on, 0 when not listening.
    quint16 ListenPort() const;

    // Open connections in accept order.
    QList<TTCPClientItemEx*> Clients() const;
    int ConnectedCount() const;
    // Connections whose MacAddress equals the text exactly.
    int ClientExistCount(const QByteArray& aMacAddress) const;
    TTCPClientItemEx* TCPClientItemExOfMacAddress(const QByteArray& aMacAddress) const;
    // The first connection with that IdentityID, else nullptr.
    TTCPClientItemEx* TCPClientItemExOfIdenityID(const QByteArray& IdentityID) const;

    // Rebuilds the global TCPClients from the open connections that are not
    // being closed (no passwords)
    // and returns it streamed.
    QByteArray CreateTCPClientList();
    // msTakeClientList, built anew for each, to every logged-in connection.
    void SendClientsToAll();
    // The client list after ClientListDelayMs; a further trigger meanwhile
    // does not postpone it.
    void TriggerClientList();
    // Closes every connection whose IdentityID equals the message's.
    void DoClientDisconnect(const TSocketMessage& SocketMessage);
    // Closes the connections of the TTCPClient row in Data (found in the list
    // as last built), deletes the row and sends the list to everyone.
    void DeleteTCPClient(const TSocketMessage& SocketMessage);
    // Flood check: closes, from the last to the first, every connection that
    // has not sent its properties; the number closed. While fewer than
    // AtLeast wait, one that has sent nothing but a hello is left to the
    // login timeout (a slow handshake), and only the others are closed.
    int CloseConnectionsWithoutProperties(int AtLeast = 1);
    // Closes connections that have not logged in within LoginTimeout (each
    // connection is also closed by a timer of its own when its time is up).
    void CheckDeadClients();
    // The delay of the refusal of the Failures-th wrong credential from one
    // address.
    int LoginDelayMs(int Failures) const;
    // The places of connections without login, and how long one may make no
    // step before a new connection may push it out.
    int MaxPending = MaxPendingConnections;
    qint64 Stall = StallMs;

    // A new message; a reply (Request given) carries the request's MessageID
    // and ViewID, anything else a new MessageID.
    static std::unique_ptr<TSocketMessage>
    CreateSocketMessage(const TSocketMessage* Request, TMessageType MessageType, TMessageCommand Command,
                        const QByteArray& Parameter1 = {}, const QByteArray& Parameter2 = {},
                        const QByteArray& Parameter3 = {}, const QByteArray& Parameter4 = {},
                        const QByteArray& Data = {}, TUpdateAction UpdateAction = UpdateActionEmpty,
                        TMessageCommand OriginalMessageCommand = msNone);
    static TUpdateAction ChangeOrDelete(bool Delete)
    {
        return Delete ? UpdateActionDelete : UpdateActionChange;
    }

    // Handles one message received on Client.
    void InterpretMessage(TTCPClientItemEx* Client, TSocketMessage* SocketMessage);

    TTlsSocketServer* WSocketServer() const { return FWSocketServer; }
    QTimer* TimerSendClientsToViewer() const { return FTimerSendClientsToViewer; }

    // Raised at every accepted connection (it restarts the flood check).
    std::function<void()> OnCheckbombardement;
    // Connections not logged in after this long are closed.
    qint64 LoginTimeout = LoginTimeoutMs;
    // The first and the longest delay of a refusal, and the least one under
    // an alarm (scaled with the service's timers).
    int LoginDelayBase;
    int LoginDelayMax;
    int AlarmDelay;
    // Whether so many addresses failed lately that the logins of unknown
    // addresses are checked one at a time across all of them.
    bool LoginAlarm() const;
    // Logins that wait for their address's turn to be checked.
    int WaitingLogins() const { return int(FWaitingLogins.size()); }
    // Turns of the rounds taken so far.
    quint64 TurnsTaken() const { return FTurnsTaken; }
    // The window of the lines about closed connections without login.
    int CloseLogWindow = CloseLogWindowMs;
    // Asked before a connection's stream is read on while a frame of it is
    // partly read: while it answers true, the connection waits and the loop
    // serves everyone else (for the tests, which look at the service in the
    // middle of a large frame).
    std::function<bool(const TTCPClientItemEx&)> HoldReading;

protected:
    // The class name that begins every log text.
    virtual QString ClassName() const = 0;
    // Connections beyond this are closed at accept.
    virtual int MaxConnections() const = 0;
    // Whether the login message carries the right credential.
    virtual bool CheckLogin(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage) = 0;
    // Whether the connections get the client list after a disconnect.
    virtual bool SendsClientList() const { return true; }
    // Whether a logged-in connection may send service commands at all.
    virtual bool MayCommand(const TTCPClientItemEx& Client) const = 0;
    // A service command of a logged-in connection that may send them.
    virtual void InterpretServiceCommand(TTCPClientItemEx* Client, TSocketMessage& SocketMessage) = 0;
    // The log line of a service command that is not handled.
    void ReportUnknownCommand(const TSocketMessage& SocketMessage) const;

    virtual void ClientAccepted(TTCPClientItemEx*) {}
    // The login was accepted (the peer has not been told yet).
    virtual void ClientLoggedIn(TTCPClientItemEx*) {}
    virtual void ClientDisconnected(TTCPClientItemEx*) {}
    // The workstation logged in again on another connection: Older is about
    // to be closed. Its last chance to be told why.
    virtual void PushedOut(TTCPClientItemEx* Older) { (void)Older; }
    // The properties were copied into the connection; logs the new client.
    virtual void PropertiesTaken(TTCPClientItemEx* Client, const TPartnerMessage& PartnerMessage);
    // msOk after an accepted login.
    virtual void ClientIsReady(TTCPClientItemEx*, const TSocketMessage&) {}
    // A logged-in peer sent a frame beyond the size limit, which is passed
    // over unkept; Head holds the fields of its message that came first.
    // Reported, and answered as a protocol entry, which a client shows.
    virtual void FrameRefused(TTCPClientItemEx* Client, quint64 Length, const TSocketMessage& Head);
    // The text of both sides' entries about such a frame.
    static QString TooLargeText(quint64 Length);
    // Who sent a message, for the log line of every message.
    virtual QString SenderText(const TTCPClientItemEx& Client, const TSocketMessage& SocketMessage) const;
    virtual QString ReceivePropertiesText() const;
    virtual QString HandshakeDoneText() const;
    // The listening socket changed its state; logs it.
    virtual void ServerStateChanged(QAbstractSocket::SocketState State);
    // The bound address and port as "address:port".
    QString ListenAddressText() const;

    // One protocol entry; the text is prefixed with nothing.
    static void Log(TProtocolType Type, const QString& Text);
    // True while a turn of the rounds handles messages; at its end
    // TurnEnded() runs, once what the turn held back may go out.
    bool InTurn() const { return FInTurn; }
    virtual void TurnEnded() {}
    // Connections that take more than the handshake: logged in and not closing.
    QList<TTCPClientItemEx*> LoggedInClients() const;
    // Open connections that have not logged in, in accept order.
    QList<TTCPClientItemEx*> PendingClients() const;
    // Closes a connection that has not logged in, at once, with one log line
    // (Reason says why) or, under a flood, a line in the window's summary.
    void CloseUnauthenticated(TTCPClientItemEx* Client, const QString& Reason);
    // Sends the message to every logged-in connection but those Skip names,
    // with one log line (LogText and the IdentityID) per connection when
    // LogText is not empty. Data of SharedDataBytes or more is shared by the
    // connections' queues.
    static constexpr qsizetype SharedDataBytes = 64 * 1024;
    void SendToAllLoggedIn(TSocketMessage& SocketMessage, const QString& LogText = {},
                           const std::function<bool(const TTCPClientItemEx&)>& Skip = {});

private:
    void ClientConnect(TTlsServerClient* Socket);
    void ClientDisconnect(TTlsServerClient* Socket);
    void ClientDataAvailable(TTCPClientItemEx* Client);
    // Reads from the socket until the connection's inbox is full, nothing
    // more is there or ReadTurnBytes are read; then the rest waits for a
    // later turn.
    void ReadMore(TTCPClientItemEx* Client);
    void ReadLater(TTCPClientItemEx* Client, bool Held);
    void ReadOn();
    void ClientReadString(TTCPClientItemEx* Client, QByteArray& Payload);
    void HandlePayload(TTCPClientItemEx* Client, QByteArray& Payload);
    // Puts a connection with waiting messages into the round.
    void JoinRound(TTCPClientItemEx* Client);
    // One turn of the rounds (see TurnSliceMs).
    void TakeTurn();
    // The log line of a message. The entries of a connection are those of
    // its address (TProtocolSource): a flood of one kind costs a line and a
    // count, not a line each.
    void LogMessage(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage);
    // What a connection's peer sent before it closed is handled still.
    void HandleRest(TTCPClientItemEx* Client);
    // The connection without login that makes way for Newcomer; nullptr
    // when every other one is getting somewhere.
    TTCPClientItemEx* PendingToPushOut(const TTCPClientItemEx* Newcomer) const;
    void InterpretHandshake(TTCPClientItemEx* Client, TSocketMessage& SocketMessage);
    void ReplyHandshake(TTCPClientItemEx* Client, const TSocketMessage& Request, TMessageCommand Command);
    // Checks the login when its address may have one checked now, else it
    // waits for its turn.
    void TryLogin(TTCPClientItemEx* Client, const TSocketMessage& Request);
    // Whether a login of the address may be checked now.
    bool MayCheckLogin(const QByteArray& Address) const;
    // Checks the login; a refusal goes out after the address's delay.
    void CheckLoginNow(TTCPClientItemEx* Client, const TSocketMessage& Request);
    // Checks the waiting logins whose turn has come.
    void CheckWaitingLogins();
    void AcceptLogin(TTCPClientItemEx* Client, const TSocketMessage& Request);
    void RefuseLogin(TTCPClientItemEx* Client, const TSocketMessage& Request);
    // The same machine, user and client identity: one workstation connected twice.
    static bool SameWorkstation(const TTCPClientItemEx& A, const TTCPClientItemEx& B);
    // Counts a wrong credential from the address; the delay of its refusal.
    int LoginFailed(const QByteArray& Address);
    bool KnownAddress(const QByteArray& Address) const;
    void WriteCloseSummary();

    // The failed logins of one address.
    struct TLoginFailures
    {
        int Failures = 0;
        qint64 LastFailure = 0; // on FClock
        // A refusal of this address waits for its answer.
        bool Refusing = false;
    };
    // A login that waits for its address's turn; Request holds what its
    // answer needs.
    struct TWaitingLogin
    {
        QPointer<TTCPClientItemEx> Client;
        std::shared_ptr<TSocketMessage> Request;
    };

    TTlsSocketServer* FWSocketServer = nullptr; // a child
    QTimer* FTimerSendClientsToViewer;          // a child
    QElapsedTimer FClock;
    QHash<QByteArray, TLoginFailures> FLoginFailures;
    // Addresses with an accepted login, and when it was.
    QHash<QByteArray, qint64> FKnownAddresses;
    std::deque<TWaitingLogin> FWaitingLogins;
    // Under an alarm, a refusal of an unknown address waits for its answer.
    bool FAlarmRefusing = false;
    // Connections with messages waiting, in the order of their turns.
    std::deque<QPointer<TTCPClientItemEx>> FRound;
    QTimer* FTurnTimer; // a child
    // Connections with more to read than their last turn took.
    std::vector<QPointer<TTCPClientItemEx>> FReadLater;
    QTimer* FReadTimer; // a child
    bool FInTurn = false;
    quint64 FTurnsTaken = 0;
    int FCloseLines = 0;     // lines written in the current window
    int FCloseSummed = 0;    // closes left for the window's summary
    QTimer* FCloseLogWindow; // a child; runs while a window is open
    QTimer* FReleaseMemory;  // a child; runs while freed memory is to go back
};
