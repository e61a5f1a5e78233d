/*
 * Runs the server side of a TLS message service: it listens, takes clients through hello,
 * properties and login, then handles their commands and sends to those logged in. Bytes pass from
 * ReadMore through the connection's TSocketRW to ClientReadString. Before login a message is
 * handled at once; afterwards it waits in the connection's inbox until TakeTurn picks it. Failed
 * logins are answered late, and further attempts wait meanwhile. Everything is driven by the event
 * loop and single-shot timers, and a handler may close or delete its own connection, so QPointers
 * are tested again after each such call.
 */
#include "service/ServerSocketUtils.h"

#include "core/ProtocolRepeats.h"
#include "core/ProtocolUtils.h"
#include "core/WMisc.h"
#include "messaging/SendJobStatusUtils.h"
#include "messaging/TCPClientUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/MemoryRelease.h"
#include "platform/TlsSocketServer.h"
#include "service/SSLManagerUtils.h"
#include "service/ServiceIntervals.h"

#include <QHostAddress>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace {

QString A(const QByteArray& Bytes)
{
    return CodePage::AnsiToUnicode(Bytes);
}

QString CommandText(TMessageCommand Command)
{
    return SocketMessagesUtils::MessageCommandToString(Command);
}

// Caps byte counters to what the client list row can hold: 3000000000 becomes 2147483647 instead
// of wrapping to a negative number. Only the upper end is limited, which is enough for counters
// that grow from zero.
qint32 Clamped(qint64 Value)
{
    return qint32(std::min<qint64>(Value, std::numeric_limits<qint32>::max()));
}

} // namespace

TServerSocketBase::TServerSocketBase(QObject* Parent)
    : QObject(Parent), LoginDelayBase(ServiceIntervals::Scaled(LoginDelayBaseMs)),
      LoginDelayMax(ServiceIntervals::Scaled(LoginDelayMaxMs)),
      AlarmDelay(ServiceIntervals::Scaled(AlarmDelayMs)), FTimerSendClientsToViewer(new QTimer(this)),
      FTurnTimer(new QTimer(this)), FReadTimer(new QTimer(this)), FCloseLogWindow(new QTimer(this)),
      FReleaseMemory(new QTimer(this))
{
    FReadTimer->setSingleShot(true);
    connect(FReadTimer, &QTimer::timeout, this, [this] { ReadOn(); });
    FTurnTimer->setSingleShot(true);
    // Interval 0 fires on the next pass of the event loop, so TakeTurn gives up control after each
    // slice and sockets and other timers are served before it continues.
    FTurnTimer->setInterval(0);
    connect(FTurnTimer, &QTimer::timeout, this, [this] { TakeTurn(); });
    FReleaseMemory->setSingleShot(true);
    FReleaseMemory->setInterval(ReleaseDelayMs);
    connect(FReleaseMemory, &QTimer::timeout, this, [] { MemoryRelease::ReturnFreedMemory(); });
    FTimerSendClientsToViewer->setSingleShot(true);
    FTimerSendClientsToViewer->setInterval(ClientListDelayMs);
    connect(FTimerSendClientsToViewer, &QTimer::timeout, this, [this] { SendClientsToAll(); });
    FCloseLogWindow->setSingleShot(true);
    FCloseLogWindow->setInterval(CloseLogWindowMs);
    connect(FCloseLogWindow, &QTimer::timeout, this, [this] { WriteCloseSummary(); });
    // The time base for login failures and known addresses. Both store milliseconds since this
    // start, so they are comparable with each other and don't jump when the system clock is set.
    FClock.start();
}

TServerSocketBase::~TServerSocketBase()
{
    // The connections go with the server, before the rest of this object.
    // What they still hold or report as they close is handled by nobody: the
    // part of this object that interprets messages is gone already.
    if (FWSocketServer)
        for (TTlsServerClient* client : FWSocketServer->Clients())
            QObject::disconnect(client, nullptr, this, nullptr);
    delete FWSocketServer;
}

void TServerSocketBase::Log(TProtocolType Type, const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

// Has to succeed before ActivateSocketServer can listen. A second call initialises the TLS context
// again but keeps the existing server object and its callbacks, and returns true.
bool TServerSocketBase::InitialisizeServerSocket()
{
    Log(ptSocket, ClassName() + QStringLiteral(".InitialisizeServerSocket..."));
    if (!SSLManager || !SSLManager->Initialisize()) {
        if (!SSLManager)
            Log(ptError, ClassName() + QStringLiteral(".InitialisizeServerSocket... kein TLS-Kontext!"));
        return false;
    }
    if (FWSocketServer)
        return true;
    FWSocketServer = new TTlsSocketServer(this);
    FWSocketServer->SetSslConfiguration(SSLManager->SslContext());
    // Every connection the server creates is a TTCPClientItemEx. The static_casts from
    // TTlsServerClient all over this class rely on this factory.
    FWSocketServer->SetClientFactory([] { return new TTCPClientItemEx; });
    FWSocketServer->OnClientCreate = [this](TTlsServerClient* Socket) {
        const TProtocolSource source(Socket->PeerAddr());
        Log(ptSocket,
            ClassName() + QStringLiteral(".OnWSocketServerClientCreate... ") + A(Socket->PeerAddr()));
    };
    FWSocketServer->OnClientConnect = [this](TTlsServerClient* Socket) { ClientConnect(Socket); };
    FWSocketServer->OnClientDisconnect = [this](TTlsServerClient* Socket) { ClientDisconnect(Socket); };
    FWSocketServer->OnChangeState = [this](QAbstractSocket::SocketState State) { ServerStateChanged(State); };
    FWSocketServer->OnBgException = [this](const QString& Message) {
        Log(ptException, ClassName() + QStringLiteral(".OnWSocketServerBgException... ") + Message);
    };
    FWSocketServer->OnSslHandshakeDone = [this](TTlsServerClient* Socket, bool Ok, const QString& Text) {
        const TProtocolSource source(Socket->PeerAddr());
        if (Ok)
            static_cast<TTCPClientItemEx*>(Socket)->Step(TTCPClientItemEx::StepTls);
        Log(Ok ? ptSocket : ptError, HandshakeDoneText() + Text);
    };
    return true;
}

QString TServerSocketBase::ListenAddressText() const
{
    return FWSocketServer ? FWSocketServer->serverAddress().toString() + QLatin1Char(':') +
                                QString::number(FWSocketServer->serverPort())
                          : QString();
}

void TServerSocketBase::ServerStateChanged(QAbstractSocket::SocketState State)
{
    if (State == QAbstractSocket::BoundState)
        Log(ptSocket,
            ClassName() + QStringLiteral(".OnWSocketServerChangeState bound ") + ListenAddressText());
    else
        Log(ptSocket, ClassName() + QStringLiteral(".OnWSocketServerChangeState... ") +
                          ICSUtils::SocketStateToString(State));
}

// Checks the address and the port before it tries to listen; each failure is logged and returns
// false. The server object must exist already, so InitialisizeServerSocket comes first.
bool TServerSocketBase::ActivateSocketServer(const QByteArray& IP, qint32 Port)
{
    Log(ptSocket, ClassName() + QStringLiteral(".ActivateSocketServer"));
    const QString prefix = ClassName() + QStringLiteral(".ActivateSocketServer... ");
    if (!FWSocketServer) {
        Log(ptError, prefix + QStringLiteral("der Server wurde nicht erzeugt!"));
        return false;
    }
    // QHostAddress parses literal addresses only. Blanks around the address are accepted, but a
    // host name leaves it null and is refused, as no lookup takes place.
    const QHostAddress address(A(IP).trimmed());
    if (address.isNull()) {
        Log(ptError, prefix + QStringLiteral("ungültige IP-Adresse \"") + A(IP) + QStringLiteral("\"!"));
        return false;
    }
    // The range is tested while the port is still a qint32: cast to quint16 first, 65537 would
    // turn into port 1 and pass.
    if (Port < 0 || Port > 65535) {
        Log(ptError, prefix + QStringLiteral("ungültiger Port ") + QString::number(Port) + QLatin1Char('!'));
        return false;
    }
    QString error;
    if (!FWSocketServer->Listen(address, quint16(Port), error)) {
        Log(ptError, prefix + error);
        return false;
    }
    return true;
}

// Cancels a client list that is still due and stops listening. The server object stays, so
// ActivateSocketServer can be called again without a new InitialisizeServerSocket.
void TServerSocketBase::DeactivateSocketServer()
{
    Log(ptSocket, ClassName() + QStringLiteral(".DeactivateSocketServer"));
    if (!FWSocketServer)
        return;
    FTimerSendClientsToViewer->stop();
    FWSocketServer->StopListening();
}

bool TServerSocketBase::IsActive() const
{
    return FWSocketServer && FWSocketServer->isListening();
}

quint16 TServerSocketBase::ListenPort() const
{
    return IsActive() ? FWSocketServer->serverPort() : 0;
}

// Builds a new list on each call, so a caller may close connections while it walks the result. The
// pointers are borrowed: they must not be deleted or kept without a QPointer.
QList<TTCPClientItemEx*> TServerSocketBase::Clients() const
{
    QList<TTCPClientItemEx*> connections;
    if (FWSocketServer)
        for (TTlsServerClient* socket : FWSocketServer->Clients())
            connections.append(static_cast<TTCPClientItemEx*>(socket));
    return connections;
}

// Counts as pending whoever is neither logged in nor closing. That includes connections whose
// refusal is still to be sent (LoginPending) and those queued for a check (LoginWaiting), so both
// take up room under MaxPending.
QList<TTCPClientItemEx*> TServerSocketBase::PendingClients() const
{
    QList<TTCPClientItemEx*> connections = Clients();
    connections.removeIf(
        [](const TTCPClientItemEx* Client) { return Client->LoggedIn || Client->IsClosing(); });
    return connections;
}

QList<TTCPClientItemEx*> TServerSocketBase::LoggedInClients() const
{
    QList<TTCPClientItemEx*> connections = Clients();
    connections.removeIf(
        [](const TTCPClientItemEx* Client) { return !Client->LoggedIn || Client->IsClosing(); });
    return connections;
}

// Unlike PendingClients and LoggedInClients this applies no filter of its own, neither for login
// nor for connections that are closing.
int TServerSocketBase::ConnectedCount() const
{
    return FWSocketServer ? FWSocketServer->ClientCount() : 0;
}

int TServerSocketBase::ClientExistCount(const QByteArray& aMacAddress) const
{
    const QList<TTCPClientItemEx*> connections = Clients();
    return int(std::count_if(connections.begin(), connections.end(), [&](const TTCPClientItemEx* Client) {
        return Client->MacAddress == aMacAddress;
    }));
}

// Returns the first match or null. One machine may hold several connections with the same MAC
// address, so the result need not be the only one; ClientExistCount tells how many there are.
TTCPClientItemEx* TServerSocketBase::TCPClientItemExOfMacAddress(const QByteArray& aMacAddress) const
{
    for (TTCPClientItemEx* client : Clients())
        if (client->MacAddress == aMacAddress)
            return client;
    return nullptr;
}

TTCPClientItemEx* TServerSocketBase::TCPClientItemExOfIdenityID(const QByteArray& IdentityID) const
{
    for (TTCPClientItemEx* client : Clients())
        if (client->IdentityID == IdentityID)
            return client;
    return nullptr;
}

std::unique_ptr<TSocketMessage>
TServerSocketBase::CreateSocketMessage(const TSocketMessage* Request, TMessageType MessageType,
                                       TMessageCommand Command, const QByteArray& Parameter1,
                                       const QByteArray& Parameter2, const QByteArray& Parameter3,
                                       const QByteArray& Parameter4, const QByteArray& Data,
                                       TUpdateAction UpdateAction, TMessageCommand OriginalMessageCommand)
{
    // The leading :: selects the free function. Without it the name would refer to this member,
    // which hides the free one.
    std::unique_ptr<TSocketMessage> message = ::CreateSocketMessage(
        MessageType, Command, Parameter1, Parameter2, Parameter3, Parameter4, Data, UpdateAction);
    message->OriginalMessageCommand = OriginalMessageCommand;
    // An answer repeats the MessageID and ViewID of its request, which ties it to that request for
    // the sender. Messages sent without a request, such as the client list, pass null and keep the
    // IDs they were created with.
    if (Request) {
        message->MessageID = Request->MessageID;
        message->ViewID = Request->ViewID;
    }
    return message;
}

// Accepting and closing

void TServerSocketBase::ClientConnect(TTlsServerClient* Socket)
{
    auto* client = static_cast<TTCPClientItemEx*>(Socket);
    const TProtocolSource source(Socket->PeerAddr());
    client->AcceptTimer.start();
    client->Step(TTCPClientItemEx::StepAccepted);
    client->ConnectBeginn = Clock::Now();
    client->RemoteIP = Socket->PeerAddr();
    client->RemotePort = Socket->peerPort();
    client->HandshakeState = HandshakeStateNone;
    client->LastMessageCommand = msNone;
    Log(ptSocket, ClassName() + QStringLiteral(".OnWSocketServerClientConnect... Client ") +
                      A(Socket->PeerAddr()) + QStringLiteral(" connect"));
    // The newcomer is already in the list here. With a limit of 100, the 101st pending connection
    // pushes out a stalled one, or is closed itself if nobody has stalled.
    if (PendingClients().size() > MaxPending) {
        TTCPClientItemEx* stalled = PendingToPushOut(client);
        if (!stalled) {
            CloseUnauthenticated(client, QStringLiteral("findet keinen Platz neben Verbindungen, die sich "
                                                        "gerade anmelden"));
            return;
        }
        CloseUnauthenticated(stalled, QStringLiteral("kommt mit der Anmeldung nicht voran und macht einer "
                                                     "neuen Verbindung Platz"));
    }
    client->SocketRW = std::make_unique<TSocketRW>(client, client);
    // The plain client pointer is enough in this callback, because the reader belongs to the
    // client and is destroyed with it at the latest.
    client->SocketRW->OnReadSocketReady = [this, client](TSocketRW*, QByteArray& Payload) {
        ClientReadString(client, Payload);
    };
    connect(client, &QIODevice::readyRead, this, [this, client] { ClientDataAvailable(client); });
    // The TLS layer decrypts what the peer sent last only when it reports
    // the disconnect, after the state change that closed the connection.
    connect(client, &QAbstractSocket::disconnected, this, [this, client] {
        HandleRest(client);
        client->SocketRW.reset();
    });
    // The TLS layer takes in everything read from the network before it
    // sends anything: without a bound, a peer that streams (a long queue of
    // orders) would get no answer, no acknowledgement, until it pauses.
    client->setReadBufferSize(ReadTurnBytes);
    // Lets the system notice peers that vanished without closing.
    client->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const QPointer<TTCPClientItemEx> alive(client);
    // With the client as context object the timer ends with the connection. LoginWaiting is not
    // exempt: a login still queued when the time is up is closed like one that never came.
    QTimer::singleShot(LoginTimeout, client, [this, alive] {
        // A refused login closes the connection itself once it is answered.
        if (alive && !alive->LoggedIn && !alive->LoginPending && !alive->IsClosing())
            CloseUnauthenticated(alive, QStringLiteral("hat sich nicht rechtzeitig angemeldet"));
    });
    ClientAccepted(client);
    // Comes last because the callback may close connections, perhaps this one; the client is not
    // touched afterwards.
    if (OnCheckbombardement)
        OnCheckbombardement();
}

// Chooses who makes room for a newcomer. A connection with a refusal pending goes at once;
// otherwise only those whose StepTimer has reached Stall qualify, the least advanced first and, at
// the same step, the longest waiting. If two at one step have waited 4000 and 9000 ms and both are
// past Stall, the second goes. Null means that everyone is still making progress.
TTCPClientItemEx* TServerSocketBase::PendingToPushOut(const TTCPClientItemEx* Newcomer) const
{
    TTCPClientItemEx* chosen = nullptr;
    for (TTCPClientItemEx* client : PendingClients()) {
        if (client == Newcomer)
            continue;
        // A refused login has nothing more to gain here.
        if (client->LoginPending)
            return client;
        if (client->StepTimer.elapsed() < Stall)
            continue;
        if (!chosen || client->LoginStep < chosen->LoginStep ||
            (client->LoginStep == chosen->LoginStep &&
             client->StepTimer.elapsed() > chosen->StepTimer.elapsed()))
            chosen = client;
    }
    return chosen;
}

// Drops a connection that never logged in. The first CloseLogLines closings in a window get a line
// each, the others are only counted for WriteCloseSummary. With a limit of 10, 25 closings give 10
// lines and a summary of 15.
void TServerSocketBase::CloseUnauthenticated(TTCPClientItemEx* Client, const QString& Reason)
{
    if (Client->IsClosing())
        return;
    // Set before Drop, because ClientDisconnect reads it: a connection that never logged in must
    // not cause a new client list for everyone.
    Client->Abort = true;
    Client->Drop();
    // These lines have a limit of their own, over every address.
    const TProtocolSource unsourced({});
    if (FCloseLines < CloseLogLines) {
        ++FCloseLines;
        Log(ptWarning, ClassName() + QStringLiteral(".CloseUnauthenticated... ") +
                           A(Client->DisplayString()) + QLatin1Char(' ') + Reason +
                           QStringLiteral(", die Verbindung wird getrennt!"));
    } else {
        ++FCloseSummed;
    }
    // The window starts with the first closing and is not extended by later ones, so the summary
    // appears in time even while closings keep coming.
    if (!FCloseLogWindow->isActive())
        FCloseLogWindow->start(CloseLogWindow);
}

void TServerSocketBase::WriteCloseSummary()
{
    if (FCloseSummed > 0)
        Log(ptWarning, ClassName() + QStringLiteral(".CloseUnauthenticated... weitere ") +
                           QString::number(FCloseSummed) +
                           QStringLiteral(" nicht angemeldete Verbindungen getrennt (in ") +
                           QString::number(CloseLogWindow) + QStringLiteral(" ms)"));
    // Both counters start again even if there was nothing to summarise. The next closing then
    // opens a new window with its full number of lines.
    FCloseLines = 0;
    FCloseSummed = 0;
}

// Handles what the peer sent last, releases what still waited to be sent and tells the others. For
// a logged-in connection ended by the peer, the reader is kept: the disconnected handler set up in
// ClientConnect calls HandleRest once more and removes it then.
void TServerSocketBase::ClientDisconnect(TTlsServerClient* Socket)
{
    auto* client = static_cast<TTCPClientItemEx*>(Socket);
    const TProtocolSource source(client->RemoteIP);
    client->IsDisconnecting = true;
    Log(ptSocket, ClassName() + QStringLiteral(".OnWSocketServerClientDisconnect... Client disconnect ") +
                      A(client->RemoteIP));
    client->ConnectEnd = Clock::Now();
    HandleRest(client);
    // The reader may be the caller (a handler closed the connection): it
    // stops reading once it is gone. A peer's last bytes may still be
    // undecrypted here; the reader takes them at the disconnect signal.
    if (client->ClosedHere() || !client->LoggedIn)
        client->SocketRW.reset();
    // What still waited for it may be large (a table): it goes now, not when
    // the connection object is deleted, and back to the system soon after.
    if (client->PendingBytes() >= ReleaseAfterBytes && !FReleaseMemory->isActive())
        FReleaseMemory->start();
    client->DropPending();
    if (!client->Abort)
        TriggerClientList();
    ClientDisconnected(client);
}

// Collects changes: the first one starts the timer, and later ones don't restart it. Ten
// disconnects within ClientListDelayMs lead to one list, sent no later than if there had been only
// the first.
void TServerSocketBase::TriggerClientList()
{
    if (!SendsClientList())
        return;
    if (!FTimerSendClientsToViewer->isActive())
        FTimerSendClientsToViewer->start();
}

// Closes connections that have not sent their properties yet and returns how many. With AtLeast at
// 20, 20 such connections are a flood and all are closed. With 19, only those go that sent
// something other than a hello or are stuck inside a frame.
int TServerSocketBase::CloseConnectionsWithoutProperties(int AtLeast)
{
    const auto unintroduced = [](const TTCPClientItemEx* Client) {
        // The comparison relies on the order of the handshake states: everything before
        // HandshakeStateSendMyProperties counts as not introduced.
        return Client->HandshakeState < HandshakeStateSendMyProperties && !Client->IsClosing() &&
               !Client->LoggedIn;
    };
    // Still in its handshake and so far as the handshake expects: nothing
    // but a hello, and no frame begun that did not come whole.
    const auto onItsWay = [](const TTCPClientItemEx* Client) {
        return (Client->LastMessageCommand == msNone || Client->LastMessageCommand == msHello) &&
               !(Client->SocketRW && Client->SocketRW->SocketReadState() == SocketReadStateReading);
    };
    const QList<TTCPClientItemEx*> connections = Clients();
    const bool flood = std::count_if(connections.begin(), connections.end(), unintroduced) >= AtLeast;
    int closed = 0;
    for (auto it = connections.rbegin(); it != connections.rend(); ++it) {
        if (!unintroduced(*it) || (!flood && onItsWay(*it)))
            continue;
        CloseUnauthenticated(*it, QStringLiteral("hat sich nicht rechtzeitig vorgestellt"));
        ++closed;
    }
    return closed;
}

// A sweep over the same condition as the timer set in ClientConnect, measured by AcceptTimer.
// LoginPending is left out because the refusal timer closes those connections after their answer.
void TServerSocketBase::CheckDeadClients()
{
    for (TTCPClientItemEx* client : Clients()) {
        if (client->LoggedIn || client->LoginPending || client->IsClosing() ||
            client->AcceptTimer.elapsed() < LoginTimeout)
            continue;
        CloseUnauthenticated(client, QStringLiteral("hat sich nicht rechtzeitig angemeldet"));
    }
}

// Receiving

void TServerSocketBase::ClientDataAvailable(TTCPClientItemEx* Client)
{
    // A connection whose inbox is full reads on once its messages are
    // handled; meanwhile the socket's bounded buffer holds the peer back.
    ReadMore(Client);
}

// Reads until the socket is empty, the inbox is full, the protocol is violated or the turn is used
// up. ProcessChunk can run handlers that delete the client or remove its reader, so every pass
// tests them again. The inbox limit is tested before a read, so the messages completed by the last
// chunk may exceed it.
void TServerSocketBase::ReadMore(TTCPClientItemEx* Client)
{
    const TProtocolSource source(Client->RemoteIP);
    const QPointer<TTCPClientItemEx> alive(Client);
    qint64 taken = 0;
    try {
        while (alive && Client->SocketRW && !Client->SocketRW->ProtocolViolated() &&
               Client->InboxBytes < InboxLimitBytes && Client->bytesAvailable() > 0) {
            // HoldReading is asked only in the middle of a frame. A connection between frames may
            // always begin the next one, up to its limits.
            const bool held = Client->SocketRW->SocketReadState() == SocketReadStateReading && HoldReading &&
                              HoldReading(*Client);
            if (held || taken >= ReadTurnBytes) {
                // Taken up again once the others had their turn; the data
                // waiting is no news, so no readyRead would say so.
                ReadLater(Client, held);
                break;
            }
            // No more than is there: the device would allocate the whole
            // chunk size for every read, however few bytes came.
            const QByteArray chunk = Client->read(
                std::min({TSocketRW::ReadChunkSize, Client->bytesAvailable(), ReadTurnBytes - taken}));
            if (chunk.isEmpty())
                break;
            taken += chunk.size();
            Client->SocketRW->ProcessChunk(chunk);
        }
    } catch (const std::exception& e) {
        Log(ptException, ClassName() + QStringLiteral(".ClientBgException ") + QString::fromUtf8(e.what()));
        if (alive)
            Client->Close();
    }
}

// Notes the client once, however often it is asked for, and starts the timer if it isn't running.
// A held connection waits 1 ms, because with 0 the event loop would spin while the hold lasts.
void TServerSocketBase::ReadLater(TTCPClientItemEx* Client, bool Held)
{
    if (std::find(FReadLater.begin(), FReadLater.end(), Client) == FReadLater.end())
        FReadLater.emplace_back(Client);
    if (!FReadTimer->isActive())
        FReadTimer->start(Held ? 1 : 0);
}

void TServerSocketBase::ReadOn()
{
    // The list is taken away before the loop because ReadMore may call ReadLater and append to it.
    // Whoever is added now waits for the next timer, so a busy connection can't keep this loop
    // going.
    const std::vector<QPointer<TTCPClientItemEx>> waiting = std::exchange(FReadLater, {});
    for (const QPointer<TTCPClientItemEx>& client : waiting)
        if (client && !client->IsClosing())
            ReadMore(client);
}

// Receives each complete payload from the reader. Before login it is interpreted within this call;
// after it, the payload is moved to the inbox and the connection joins the round.
void TServerSocketBase::ClientReadString(TTCPClientItemEx* Client, QByteArray& Payload)
{
    // A connection that this side is closing (a refused login, a double
    // connection) gets nothing more handled.
    if (Client->ClosedHere() || !Client->SocketRW)
        return;
    Client->InputBytes += Client->SocketRW->ReadBytes();
    // The handshake is handled as it comes: a login must be accepted before
    // the reader takes the larger frames behind it. After the login the
    // connection takes turns with the others.
    if (!Client->LoggedIn) {
        HandlePayload(Client, Payload);
        return;
    }
    // The size is added before the move, which leaves Payload without its contents. TakeTurn and
    // HandleRest subtract the same size when they take the message out, so InboxBytes stays the
    // sum of the inbox.
    Client->InboxBytes += Payload.size();
    Client->Inbox.push_back(std::move(Payload));
    JoinRound(Client);
}

// InRound ensures that a connection has one place in the round, no matter how many messages it has
// waiting. Otherwise a peer with a long queue would get more turns than the others.
void TServerSocketBase::JoinRound(TTCPClientItemEx* Client)
{
    if (!Client->InRound) {
        Client->InRound = true;
        FRound.emplace_back(Client);
    }
    if (!FTurnTimer->isActive())
        FTurnTimer->start();
}

// Takes one message per connection in rotation. If A has three messages and B has one, the order
// is A, B, A, A. The time is checked before each message only, so a slow handler can run past
// TurnSliceMs; what is left goes on with the next timer.
void TServerSocketBase::TakeTurn()
{
    QElapsedTimer slice;
    slice.start();
    ++FTurnsTaken;
    FInTurn = true;
    while (!FRound.empty() && slice.elapsed() < TurnSliceMs) {
        const QPointer<TTCPClientItemEx> client = FRound.front();
        FRound.pop_front();
        if (!client)
            continue;
        // Cleared before the message is handled, so that a message arriving through ReadMore can
        // put the connection into the round again.
        client->InRound = false;
        if (client->Inbox.empty() || client->IsClosing()) {
            client->Inbox.clear();
            client->InboxBytes = 0;
            continue;
        }
        QByteArray payload = std::move(client->Inbox.front());
        client->Inbox.pop_front();
        client->InboxBytes -= payload.size();
        HandlePayload(client, payload);
        if (!client)
            continue;
        // Taking out a message may have made room in the inbox. Data already waiting in the socket
        // sends no new readyRead, so reading has to be resumed here.
        ReadMore(client);
        if (client && !client->Inbox.empty() && !client->IsClosing())
            JoinRound(client);
    }
    FInTurn = false;
    // Called after FInTurn is false again, so whatever it does no longer counts as part of the
    // turn.
    TurnEnded();
    if (!FRound.empty() && !FTurnTimer->isActive())
        FTurnTimer->start();
}

// Empties inbox and socket in one go, without the limits of ReadMore and TakeTurn, as the
// connection won't get another turn. It alternates: waiting messages first, and when none are
// left, one more chunk for the reader. Bytes of a frame that never became complete are lost.
void TServerSocketBase::HandleRest(TTCPClientItemEx* Client)
{
    // The peer ended the connection: what it sent before is handled now, as
    // it would have been while connected (a change sent just before the
    // workstation closes). A connection this side closed gets nothing more.
    if (Client->ClosedHere() || !Client->LoggedIn) {
        Client->Inbox.clear();
        Client->InboxBytes = 0;
        return;
    }
    const TProtocolSource source(Client->RemoteIP);
    const QPointer<TTCPClientItemEx> alive(Client);
    while (alive && !Client->ClosedHere() && Client->SocketRW) {
        if (Client->Inbox.empty()) {
            if (Client->SocketRW->ProtocolViolated() || Client->bytesAvailable() <= 0)
                break;
            // A completed message reaches the inbox through ClientReadString, which also enters
            // the client in the round. TakeTurn later finds the inbox empty and passes over that
            // entry.
            Client->SocketRW->ProcessChunk(
                Client->read(std::min(TSocketRW::ReadChunkSize, Client->bytesAvailable())));
            continue;
        }
        QByteArray payload = std::move(Client->Inbox.front());
        Client->Inbox.pop_front();
        Client->InboxBytes -= payload.size();
        HandlePayload(Client, payload);
    }
    if (alive) {
        Client->Inbox.clear();
        Client->InboxBytes = 0;
    }
}

// Turns a payload into a message and interprets it. An unreadable one ends the connection; the
// caller must test its client again afterwards.
void TServerSocketBase::HandlePayload(TTCPClientItemEx* Client, QByteArray& Payload)
{
    const TProtocolSource source(Client->RemoteIP);
    TSocketMessage message;
    if (!message.LoadFromPayload(Payload)) {
        Log(ptError, ClassName() + QStringLiteral(".ClientReadString... ") + A(Client->DisplayString()) +
                         QStringLiteral(" sendet eine unlesbare Nachricht, die Verbindung wird getrennt!"));
        Client->Drop();
        return;
    }
    InterpretMessage(Client, &message);
}

// Sorts messages by type. Handshake messages are accepted at any time, service commands only from
// a logged-in client that MayCommand allows. A refused or unknown message is logged and the
// connection stays open. Exceptions from handlers end here, so one bad message doesn't stop the
// turn of the other connections.
void TServerSocketBase::InterpretMessage(TTCPClientItemEx* Client, TSocketMessage* SocketMessage)
{
    if (!SocketMessage || !Client)
        return;
    const QString prefix = ClassName() + QStringLiteral(".InterpretMessage... ");
    try {
        Client->LastMessageCommand = SocketMessage->Command;
        if (SocketMessage->Command != msProtocol)
            LogMessage(Client, *SocketMessage);
        switch (SocketMessage->MessageType) {
        case MessageTypeHandshake:
            InterpretHandshake(Client, *SocketMessage);
            break;
        case MessageTypeServiceCommand:
            if (!Client->LoggedIn) {
                Log(ptError, prefix + A(Client->DisplayString()) + QStringLiteral(" has bad State!"));
                break;
            }
            if (!MayCommand(*Client)) {
                Log(ptError, prefix + QStringLiteral("unbekannter Client, not View, not Service!"));
                break;
            }
            InterpretServiceCommand(Client, *SocketMessage);
            break;
        default:
            Log(ptError, prefix + QStringLiteral("Unbekannter Nachrichtentyp (") +
                             QString::number(int(SocketMessage->MessageType)) + QStringLiteral(") !"));
            break;
        }
    } catch (const std::exception& e) {
        Log(ptException, prefix + QString::fromUtf8(e.what()));
    }
}

void TServerSocketBase::LogMessage(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage)
{
    Log(ptInfo, ClassName() + QStringLiteral(".InterpretMessage... ") + SenderText(*Client, SocketMessage) +
                    QStringLiteral(" send ") + CommandText(SocketMessage.Command) + QStringLiteral(" [") +
                    A(SocketMessage.IdentityID) + QLatin1Char(']'));
}

void TServerSocketBase::ReportUnknownCommand(const TSocketMessage& SocketMessage) const
{
    Log(ptError,
        ClassName() +
            QStringLiteral(".InterpretMessage... Unbekanntes Command bei MessageTypeServiceCommand (") +
            CommandText(SocketMessage.Command) + QStringLiteral(")!"));
}

// The handshake

QString TServerSocketBase::SenderText(const TTCPClientItemEx& Client,
                                      const TSocketMessage& SocketMessage) const
{
    return (SocketMessage.IsViewer ? QStringLiteral("Viewer") : QStringLiteral("Service")) +
           QStringLiteral(" [") + A(Client.ArbeitsplatzName) + QLatin1Char(']');
}

QString TServerSocketBase::ReceivePropertiesText() const
{
    return QStringLiteral("Receive MyProperties, i send ");
}

QString TServerSocketBase::HandshakeDoneText() const
{
    return ClassName() + QStringLiteral("... ");
}

void TServerSocketBase::PropertiesTaken(TTCPClientItemEx* Client, const TPartnerMessage&)
{
    Log(ptInfo, ClassName() + QStringLiteral(".InterpretMessage... New Client = ") +
                    A(Client->ArbeitsplatzName) + QLatin1Char('/') + A(Client->MacAddress));
}

void TServerSocketBase::ReplyHandshake(TTCPClientItemEx* Client, const TSocketMessage& Request,
                                       TMessageCommand Command)
{
    Client->SendString(CreateSocketMessage(&Request, MessageTypeHandshake, Command));
}

// The usual path is msHello, msMyProperties, msLogin and msOk, with all but the last answered.
// HandshakeState is set before and after each answer, so the client list and the sweeps can tell
// where a connection stands.
void TServerSocketBase::InterpretHandshake(TTCPClientItemEx* Client, TSocketMessage& SocketMessage)
{
    const QString prefix = ClassName() + QStringLiteral(".InterpretMessage... ");
    switch (SocketMessage.Command) {
    case msHello:
        Client->Step(TTCPClientItemEx::StepHello);
        Client->HandshakeState = HandshakeStateSendHello;
        Log(ptInfo, prefix + QStringLiteral("Receive Hello, Send \"Ack Hello\""));
        ReplyHandshake(Client, SocketMessage, msAckHello);
        Client->HandshakeState = HandshakeStateAckHello;
        break;
    case msMyProperties: {
        Client->Step(TTCPClientItemEx::StepProperties);
        Client->HandshakeState = HandshakeStateSendMyProperties;
        TPartnerMessage properties;
        // The properties are read into a local object first. If that fails, none of the
        // connection's fields have been changed.
        if (!properties.LoadFromString(SocketMessage.Data)) {
            Log(ptError,
                prefix + A(Client->DisplayString()) +
                    QStringLiteral(" sendet unlesbare Eigenschaften, die Verbindung wird getrennt!"));
            Client->Drop();
            break;
        }
        Log(ptInfo, prefix + ReceivePropertiesText() + QStringLiteral("\"Ack MyProperties\""));
        // From here on the connection can be found by identity and MAC address. The fields are
        // filled before PropertiesTaken, which reads the name and the MAC address from the client
        // rather than from the message.
        Client->IdentityID = properties.IdentityID;
        Client->IsViewer = properties.IsViewer;
        Client->IsService = properties.IsService;
        Client->ComputerName = properties.ComputerName;
        Client->WindowsUser = properties.WindowsUser;
        Client->MacAddress = properties.MacAddress;
        Client->ComputerDateTime = properties.ComputerDateTime;
        Client->ArbeitsplatzName = properties.ArbeitsplatzName;
        Client->Description = properties.Description;
        Client->Password = properties.Password;
        PropertiesTaken(Client, properties);
        Log(ptInfo, prefix + QStringLiteral("Send \"Ack MyProperties\""));
        ReplyHandshake(Client, SocketMessage, msAckMyProperties);
        Client->HandshakeState = HandshakeStateAckMyProperties;
        break;
    }
    case msLogin:
        Log(ptInfo, prefix + QStringLiteral("Receive Login from ") + A(Client->Description) +
                        QLatin1Char('/') + A(Client->ComputerName) + QStringLiteral(" [") +
                        A(SocketMessage.IdentityID) + QLatin1Char(']'));
        // One login per connection is checked; a second one meanwhile is noise.
        if (Client->LoggedIn || Client->LoginPending || Client->LoginWaiting)
            break;
        Client->Step(TTCPClientItemEx::StepLogin);
        // Both announcements are read before TryLogin. A login that has to wait keeps only its IDs
        // and Parameter1, so later these parameters would no longer be available.
        Client->TakesStatusNews = SocketMessage.Parameter2 == SendJobStatusUtils::Announcement;
        Client->TakesNewsParts = SocketMessage.Parameter3 == SendJobStatusUtils::NewsPartsAnnouncement;
        TryLogin(Client, SocketMessage);
        break;
    case msOk:
        // An msOk before the login was accepted is ignored; otherwise ClientIsReady would run for
        // a client that isn't logged in.
        if (!Client->LoggedIn)
            break;
        Log(ptInfo, prefix + QStringLiteral("Receive \"Ok\", Client-Connection is ready..."));
        Client->HandshakeState = HandshakeStateOk;
        ClientIsReady(Client, SocketMessage);
        break;
    case msClientShutDown:
        // Only notes the announcement. The connection itself isn't closed here.
        Client->Stopped = true;
        Log(ptInfo, prefix + QStringLiteral("Receive \"Stop\""));
        break;
    case msKeepAlive:
        break;
    default:
        Log(ptError, prefix + QStringLiteral("Unbekanntes Command bei MessageTypeHandshakeService (") +
                         CommandText(SocketMessage.Command) + QStringLiteral(")!"));
        break;
    }
}

// Doubles the base delay for each further failure, up to LoginDelayMax. With a base of 1000 and a
// maximum of 30000, failure 1 gives 1000, failure 5 gives 16000 and failure 6 gives 30000 instead
// of 32000. The loop stops at the maximum, so a high count can't overflow.
int TServerSocketBase::LoginDelayMs(int Failures) const
{
    qint64 delay = LoginDelayBase;
    for (int i = 1; i < Failures && delay < LoginDelayMax; ++i)
        delay *= 2;
    return int(std::min<qint64>(delay, LoginDelayMax));
}

// Counts a failure for the address and returns how long its refusal has to wait. After more than
// LoginFailureMemoryMs without a failure the count begins again at 1.
int TServerSocketBase::LoginFailed(const QByteArray& Address)
{
    const qint64 now = FClock.elapsed();
    auto it = FLoginFailures.find(Address);
    if (it == FLoginFailures.end()) {
        // Addresses quiet for long are forgotten; a full table loses its
        // oldest that has no refusal waiting.
        FLoginFailures.removeIf([now](const auto& Entry) {
            return !Entry.value().Refusing && now - Entry.value().LastFailure > LoginFailureMemoryMs;
        });
        if (FLoginFailures.size() >= MaxThrottledAddresses) {
            auto oldest = std::min_element(FLoginFailures.begin(), FLoginFailures.end(),
                                           [](const TLoginFailures& L, const TLoginFailures& R) {
                                               return L.LastFailure < R.LastFailure;
                                           });
            FLoginFailures.erase(oldest);
        }
        it = FLoginFailures.insert(Address, {});
    } else if (now - it->LastFailure > LoginFailureMemoryMs) {
        it->Failures = 0;
    }
    ++it->Failures;
    it->LastFailure = now;
    return LoginDelayMs(it->Failures);
}

// An address is known for KnownAddressMemoryMs after a correct credential came from it. Known
// addresses are exempt from the alarm, so regular users can still log in during one.
bool TServerSocketBase::KnownAddress(const QByteArray& Address) const
{
    const auto it = FKnownAddresses.constFind(Address);
    return it != FKnownAddresses.cend() && FClock.elapsed() - *it <= KnownAddressMemoryMs;
}

// Counts addresses, not attempts, since each address has one entry: ten recent failures from one
// address count once. It returns as soon as AlarmAddresses is reached.
bool TServerSocketBase::LoginAlarm() const
{
    const qint64 now = FClock.elapsed();
    int failing = 0;
    for (const TLoginFailures& failures : FLoginFailures)
        if (now - failures.LastFailure <= AlarmWindowMs && ++failing >= AlarmAddresses)
            return true;
    return false;
}

// Two things can make a login wait: a refusal still due for the same address, or one due under the
// alarm if the address isn't known. The first also applies to known addresses.
bool TServerSocketBase::MayCheckLogin(const QByteArray& Address) const
{
    const auto it = FLoginFailures.constFind(Address);
    if (it != FLoginFailures.cend() && it->Refusing)
        return false;
    return !FAlarmRefusing || KnownAddress(Address);
}

// Checks the login now or queues it. LoginWaiting makes InterpretHandshake ignore further logins
// of this connection while it is in the queue.
void TServerSocketBase::TryLogin(TTCPClientItemEx* Client, const TSocketMessage& Request)
{
    if (MayCheckLogin(Client->RemoteIP)) {
        CheckLoginNow(Client, Request);
        return;
    }
    // Its turn comes when the refusal before it has been answered; the
    // login time still closes it if that is too late.
    auto request = std::make_shared<TSocketMessage>();
    request->MessageID = Request.MessageID;
    request->ViewID = Request.ViewID;
    request->Parameter1 = Request.Parameter1;
    Client->LoginWaiting = true;
    FWaitingLogins.push_back({Client, std::move(request)});
}

// Runs after each refusal and checks the queue in order of arrival. If a login fails, its address
// is refusing again and the others from there stay queued, so one wrong attempt per address is
// checked for each delay. Starting over comes to an end because every check has removed an entry.
void TServerSocketBase::CheckWaitingLogins()
{
    for (auto it = FWaitingLogins.begin(); it != FWaitingLogins.end();) {
        TTCPClientItemEx* client = it->Client;
        if (!client || client->IsClosing()) {
            it = FWaitingLogins.erase(it);
            continue;
        }
        if (!MayCheckLogin(client->RemoteIP)) {
            ++it;
            continue;
        }
        // Held by its own pointer, as the erase below destroys the queue entry while the request
        // is still needed.
        const std::shared_ptr<TSocketMessage> request = it->Request;
        it = FWaitingLogins.erase(it);
        client->LoginWaiting = false;
        // The check may close connections and change the list: start over.
        CheckLoginNow(client, *request);
        it = FWaitingLogins.begin();
    }
}

// A correct credential is accepted immediately. For a wrong one the answer is delayed: the
// connection becomes LoginPending, the address is marked as refusing, and a timer sends the
// refusal and lets the waiting logins go on.
void TServerSocketBase::CheckLoginNow(TTCPClientItemEx* Client, const TSocketMessage& Request)
{
    // The right credential is answered at once: failures of others from the
    // same address (one machine, one router) must not lock it out.
    if (CheckLogin(Client, Request)) {
        FKnownAddresses.insert(Client->RemoteIP, FClock.elapsed());
        if (FKnownAddresses.size() > MaxThrottledAddresses) {
            // The values are times of the last success, so the smallest belongs to the address
            // that has gone longest without one.
            auto oldest = std::min_element(FKnownAddresses.begin(), FKnownAddresses.end());
            FKnownAddresses.erase(oldest);
        }
        AcceptLogin(Client, Request);
        return;
    }
    Client->LoginPending = true;
    Client->HandshakeState = HandshakeStateAckBadPassword;
    const QByteArray address = Client->RemoteIP;
    int delay = LoginFailed(address);
    FLoginFailures[address].Refusing = true;
    // Under an alarm an unknown address also waits for every other unknown
    // one: guesses spread over many addresses are not faster.
    const bool alarm = !KnownAddress(address) && LoginAlarm();
    if (alarm) {
        FAlarmRefusing = true;
        // The alarm can only lengthen the wait: a delay of 1000 with an AlarmDelay of 5000 becomes
        // 5000, while one of 8000 stays.
        delay = std::max(delay, AlarmDelay);
    }
    // What the answer needs of the request.
    auto request = std::make_shared<TSocketMessage>();
    request->MessageID = Request.MessageID;
    request->ViewID = Request.ViewID;
    const QPointer<TTCPClientItemEx> alive(Client);
    // The timer belongs to the server, not to the client. If the peer leaves before its answer,
    // the marks must still be removed, otherwise logins from this address would wait on.
    QTimer::singleShot(delay, this, [this, alive, request, address, alarm] {
        if (alive && !alive->IsClosing())
            RefuseLogin(alive, *request);
        if (const auto it = FLoginFailures.find(address); it != FLoginFailures.end())
            it->Refusing = false;
        if (alarm)
            FAlarmRefusing = false;
        // Has to come after both marks are cleared, since MayCheckLogin reads them and would leave
        // the logins in the queue.
        CheckWaitingLogins();
    });
}

// Completes a login whose credential was correct. It can still fail for lack of room, in which
// case the connection is closed without an answer.
void TServerSocketBase::AcceptLogin(TTCPClientItemEx* Client, const TSocketMessage& Request)
{
    // Tested before LoggedIn is set, so the newcomer isn't counted itself. With a maximum of 50,
    // the 50th is accepted and the 51st is turned away.
    if (LoggedInClients().size() >= MaxConnections()) {
        Log(ptWarning, ClassName() + QStringLiteral(".InterpretMessage... ") +
                           QString::number(LoggedInClients().size()) +
                           QStringLiteral(" Verbindungen sind angemeldet, kein Platz für ") +
                           A(Client->DisplayString()) + QLatin1Char('!'));
        Client->Abort = true;
        Client->Close();
        return;
    }
    Client->HandshakeState = HandshakeStateSendLogin;
    Client->LoggedIn = true;
    if (Client->SocketRW) {
        Client->SocketRW->SetLoggedIn();
        // Nothing a peer sends may be larger than an order, which the
        // receive journal must be able to hold; a larger frame is answered.
        Client->SocketRW->SetMaxFrameBytes(SocketEnums::MaxOrderBytes);
        const QPointer<TTCPClientItemEx> alive(Client);
        Client->SocketRW->OnFrameRefused = [this, alive](TSocketRW*, quint64 Length, const QByteArray& Head) {
            // The head of the refused frame is enough to name its command and to repeat its
            // MessageID in the answer, so the sender learns which message was refused.
            TSocketMessage head;
            head.LoadHead(Head);
            if (alive && !alive->IsClosing())
                FrameRefused(alive, Length, head);
        };
    }
    // Only a login may push out an older connection of the same workstation,
    // so that quoting a MAC address is not enough to throw one out. One
    // machine may carry several workstations (a terminal server, a shared
    // practice computer: one client per user): a workstation is the
    // machine's address, the user and the client's identity together.
    if (!Client->MacAddress.isEmpty())
        for (TTCPClientItemEx* other : LoggedInClients())
            if (other != Client && SameWorkstation(*other, *Client)) {
                Log(ptWarning,
                    ClassName() + QStringLiteral(".InterpretMessage... Client ist double connected!"));
                // Called while the old connection is still open, before Close starts its
                // disconnect handling.
                PushedOut(other);
                other->Close();
            }
    // Runs before msAckLogin is sent, so the server's own preparation for this client is done when
    // the peer learns that it is logged in.
    ClientLoggedIn(Client);
    ReplyHandshake(Client, Request, msAckLogin);
    Client->HandshakeState = HandshakeStateAckLogin;
}

// All three parts must match. The user is compared without regard to case, as Windows does:
// "Admin" and "ADMIN" are the same user, while two users on one terminal server remain two
// workstations.
bool TServerSocketBase::SameWorkstation(const TTCPClientItemEx& A, const TTCPClientItemEx& B)
{
    return A.MacAddress == B.MacAddress && A.IdentityID == B.IdentityID &&
           A.WindowsUser.compare(B.WindowsUser, Qt::CaseInsensitive) == 0;
}

QString TServerSocketBase::TooLargeText(quint64 Length)
{
    return QStringLiteral("die Nachricht ist mit %1 Bytes größer als die Grenze von %2 Bytes und wird "
                          "abgewiesen")
        .arg(Length)
        .arg(SocketEnums::MaxOrderBytes);
}

// Answers an oversized frame with a log line for the peer instead of closing the connection.
// Parameter1 carries the type ptError as a number and Parameter3 the text in the ANSI code page.
void TServerSocketBase::FrameRefused(TTCPClientItemEx* Client, quint64 Length, const TSocketMessage& Head)
{
    const QString text = TooLargeText(Length);
    Log(ptError, ClassName() + QStringLiteral(".ClientReadString... ") + A(Client->DisplayString()) +
                     QStringLiteral(" sendet ") + CommandText(Head.Command) + QStringLiteral(": ") + text +
                     QLatin1Char('!'));
    Client->SendString(CreateSocketMessage(
        &Head, MessageTypeServiceCommand, msProtocol, QByteArray::number(int(ptError)), {},
        CodePage::UnicodeToAnsi(CommandText(Head.Command) + QStringLiteral(": ") + text + '!')));
}

// Sends the delayed refusal and then closes. LoginPending stays set, so a further login on this
// connection is not checked any more.
void TServerSocketBase::RefuseLogin(TTCPClientItemEx* Client, const TSocketMessage& Request)
{
    Client->HandshakeState = HandshakeStateAckBadPassword;
    Client->LoggedIn = false;
    Log(ptError, ClassName() + QStringLiteral(".InterpretMessage... Login von ") +
                     A(Client->DisplayString()) + QStringLiteral(" abgewiesen!"));
    ReplyHandshake(Client, Request, msBadPassword);
    Client->HandshakeState = HandshakeStateCancelLogin;
    Client->Stopped = true;
    Client->Close();
}

// Sending to many

void TServerSocketBase::SendToAllLoggedIn(TSocketMessage& SocketMessage, const QString& LogText,
                                          const std::function<bool(const TTCPClientItemEx&)>& Skip)
{
    // A large body (a row holding an order) is held once for every client,
    // not streamed and queued once per client.
    std::shared_ptr<const QByteArray> shared;
    if (SocketMessage.Data.size() >= SharedDataBytes)
        shared = std::make_shared<const QByteArray>(SocketMessage.Data);
    // Closed connections are deleted only from the event loop, so the list
    // stays valid; an earlier send may have closed one, though.
    for (TTCPClientItemEx* client : LoggedInClients()) {
        if (client->IsClosing() || (Skip && Skip(*client)))
            continue;
        if (shared)
            client->SendShared(SocketMessage, shared);
        else
            client->SendString(SocketMessage);
        if (!LogText.isEmpty())
            Log(ptInfo, LogText + A(client->IdentityID));
    }
}

// Refills TCPClients from the present connections and returns it as text. The table keeps these
// rows until the next call, and DeleteTCPClient looks its entries up there. The result is empty if
// there is no table or an exception occurred.
QByteArray TServerSocketBase::CreateTCPClientList()
{
    if (!TCPClients)
        return {};
    try {
        TCPClients->Clear();
        for (const TTCPClientItemEx* client : Clients()) {
            // One that is being closed is as good as gone.
            if (client->IsClosing())
                continue;
            TTCPClient* row = TCPClients->Add();
            row->RemoteIP = client->RemoteIP;
            row->RemotePort = client->RemotePort;
            row->IdentityID = client->IdentityID;
            row->ArbeitsplatzName = client->ArbeitsplatzName;
            row->ComputerName = client->ComputerName;
            row->MacAddress = client->MacAddress;
            row->WindowsUser = client->WindowsUser;
            row->ConnectBeginn = client->ConnectBeginn;
            row->MessageCounter = client->MessageCounter;
            row->InputBytes = Clamped(client->InputBytes);
            row->OutputBytes = Clamped(client->OutputBytes);
            row->HandshakeState = client->HandshakeState;
            row->IsViewer = client->IsViewer;
            row->IsService = client->IsService;
            row->Description = client->Description;
            // The password stays out: the list goes to every workstation.
        }
        return TCPClients->SaveToString();
    } catch (const std::exception& e) {
        Log(ptException,
            QStringLiteral("TMessageHandler.CreateTCPClientList... ") + QString::fromUtf8(e.what()));
    }
    return {};
}

// The list is built anew for each recipient, so a connection that closes during the loop is
// missing from the lists sent after it.
void TServerSocketBase::SendClientsToAll()
{
    for (TTCPClientItemEx* client : LoggedInClients()) {
        if (client->IsClosing())
            continue;
        client->SendString(CreateSocketMessage(nullptr, MessageTypeServiceCommand, msTakeClientList, {}, {},
                                               {}, {}, CreateTCPClientList(), UpdateActionEmpty));
        Log(ptInfo, ClassName() + QStringLiteral(".SendClientsToAll  ") + A(client->IdentityID));
    }
}

// Closes every connection with this identity, not only the first one found.
void TServerSocketBase::DoClientDisconnect(const TSocketMessage& SocketMessage)
{
    for (TTCPClientItemEx* client : Clients())
        if (client->IdentityID == SocketMessage.IdentityID && !client->IsClosing()) {
            Log(ptInfo,
                ClassName() + QStringLiteral(".DoClientDisconnect disconnect ") + A(client->IdentityID));
            client->Close();
        }
}

// Data holds a serialised row, of which only the IdentityID is used. The entry is looked up in the
// table as CreateTCPClientList last filled it, so a client that connected since then is reported
// as not found.
void TServerSocketBase::DeleteTCPClient(const TSocketMessage& SocketMessage)
{
    TTCPClient requested(nullptr);
    if (!requested.LoadFromString(SocketMessage.Data)) {
        Log(ptError, ClassName() + QStringLiteral(".DeleteTCPClient... unlesbarer Eintrag!"));
        return;
    }
    const QByteArray identity = requested.IdentityID;
    TTCPClient* row = TCPClients ? TCPClients->TTCPClientOfIdentityID(identity) : nullptr;
    if (!row) {
        Log(ptError, ClassName() + QStringLiteral(".DeleteTCPClient... IdentityID ") + A(identity) +
                         QStringLiteral(" not found!"));
        return;
    }
    for (TTCPClientItemEx* client : Clients())
        if (client->IdentityID == identity && !client->IsClosing()) {
            Log(ptInfo, ClassName() + QStringLiteral(".DeleteTCPClient disconnect ") + A(identity));
            client->Close();
        }
    // The row pointer has to remain valid up to here, so the table must not be refilled between
    // the lookup and this line. Closing connections only starts the list timer through
    // TriggerClientList, and that fires later.
    TCPClients->DeleteItem(row->ID());
    // Sent at once rather than through the timer. The list is rebuilt for it and omits the
    // connections that are now closing.
    SendClientsToAll();
}
