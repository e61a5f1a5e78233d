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

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TTCPClientItemEx : public TTlsServerClient, private TAllocCounted
{
    Q_OBJECT

public:
    explicit TTCPClientItemEx(QObject* Parent = nullptr);
    ~TTCPClientItemEx() override;

    // ArbeitsplatzName, a blank and the peer address.
    QByteArray DisplayString() const;
    QByteArray DisplayHint() const { return RemoteIP; }

    // What is sent waits in this connection's queue and goes to the socket as
    // the socket takes it, at most SendWindow bytes ahead of what went out
    // on the wire, in slices of at most SendSlice bytes: a large table sent
    // to many slow readers is then not held once more per reader, encrypted.
    static constexpr qint64 SendWindow = 1024 * 1024;
    static constexpr qint64 SendSlice = 256 * 1024;
    // What all connections of the process together may hold queued unsent:
    // each frame counts with the memory it takes (its pieces' allocations
    // and FrameCostBytes for its entry), bytes shared by several connections
    // once. A send that passes it cuts the connection with the most waiting
    // behind the message it is taking: the one that reads least.
    static constexpr qint64 DefaultTotalQueueLimit = 256 * 1024 * 1024;
    static constexpr qint64 FrameCostBytes = 128;
    static qint64 TotalQueueLimit;
    // What all connections hold queued now, counted as above.
    static qint64 TotalQueued() { return FTotalQueued; }

    // Numbers the message (MessageCounter), stamps it with this connection's
    // MacAddress and IdentityID, frames it and queues it behind what waits
    // already. The framed byte count; 0 when nothing is sent (no reader and
    // writer, closed, the peer takes nothing, or the message could not be
    // streamed).
    qint64 SendString(TSocketMessage& SocketMessage);
    // The same, and the message is freed afterwards.
    qint64 SendString(std::unique_ptr<TSocketMessage> SocketMessage) { return SendString(*SocketMessage); }
    // The same with Data taken from SharedData instead of the message: the
    // bytes are held, not copied, until they went out (the same bytes may
    // wait for several connections).
    qint64 SendShared(TSocketMessage& SocketMessage, std::shared_ptr<const QByteArray> SharedData);
    qint64 SendShared(std::unique_ptr<TSocketMessage> SocketMessage,
                      std::shared_ptr<const QByteArray> SharedData)
    {
        return SendShared(*SocketMessage, std::move(SharedData));
    }
    // A byte field of a message whose bytes are held elsewhere: Size bytes
    // of them from From, or all from From when Size is negative.
    struct TSharedPart
    {
        QByteArray TSocketMessage::*Field;
        std::shared_ptr<const QByteArray> Bytes;
        qint64 From = 0;
        qint64 Size = -1;
    };
    // The same for several fields (a result's LDT and PDF): each part's
    // bytes are sent as its field, held and not copied until they went out; a
    // part without bytes leaves the field as the message holds it. Parts in
    // record order, each field once.
    qint64 SendParts(TSocketMessage& SocketMessage, std::vector<TSharedPart> Parts);
    // The same as SendParts, but the frame waits behind every other one: it
    // goes to the socket only when nothing else waits, so that what is sent
    // afterwards passes it (a large row's parts, and the answers between
    // them). Frames sent behind keep their order among themselves. Tag names
    // them for DropBehind. They count as queued (PendingBytes, the total)
    // from now on, but WhenWritten waits for them only once they are
    // queued for the socket.
    qint64 SendBehind(TSocketMessage& SocketMessage, std::vector<TSharedPart> Parts, const QByteArray& Tag);
    // Forgets the frames of that tag waiting behind that have not begun to go
    // out; true when there were any.
    bool DropBehind(const QByteArray& Tag);
    // Frames of that tag wait behind.
    bool HasBehind(const QByteArray& Tag) const
    {
        return std::any_of(FBehind.begin(), FBehind.end(),
                           [&](const auto& Behind) { return Behind.first == Tag; });
    }
    // Bytes queued that have not been handed to the socket yet.
    qint64 PendingBytes() const { return FPendingBytes; }
    // Of them, those behind the message going out.
    qint64 WaitingBytes() const;
    // The memory those take, as the total counts it.
    qint64 WaitingCost() const;
    // Forgets what waits unsent (the connection has closed), and with it
    // every WhenWritten that has not run.
    void DropPending();
    // Runs Done once every byte queued so far has been written to the
    // connection: handed to the socket and, through TLS, passed on to the
    // system. Done never runs when the connection closes first; it is then
    // destroyed unrun, together with what it holds. Done must not close the
    // connection.
    void WhenWritten(std::function<void()> Done);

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
    // The client announced at its login that it takes a large send job's
    // status news (see SendJobStatusUtils) for a row it holds.
    bool TakesStatusNews = false;
    // It announced that it takes a new large row's news in parts.
    bool TakesNewsParts = false;
    bool IsDisconnecting = false;
    TMessageCommand LastMessageCommand = msNone;
    // Set only by an accepted login; everything beyond the handshake needs it.
    bool LoggedIn = false;
    // Messages of a logged-in connection that wait for their turn; nothing
    // more is read from the socket while any wait.
    std::deque<QByteArray> Inbox;
    qint64 InboxBytes = 0;
    // The connection is in the server's round of those with work.
    bool InRound = false;
    // A refused login waits for its answer.
    bool LoginPending = false;
    // A login waits for its address's turn to be checked.
    bool LoginWaiting = false;
    // Runs from the accept on.
    QElapsedTimer AcceptTimer;
    // The steps towards a login, in their order.
    enum TLoginStep { StepAccepted, StepTls, StepHello, StepProperties, StepLogin };
    TLoginStep LoginStep = StepAccepted;
    // Runs from the last step on.
    QElapsedTimer StepTimer;
    // Only a step beyond the last one counts: a peer does not hold its place
    // by saying Hello again and again.
    void Step(TLoginStep Reached)
    {
        if (Reached <= LoginStep && StepTimer.isValid())
            return;
        LoginStep = std::max(LoginStep, Reached);
        StepTimer.start();
    }
    const QByteArray ID;

private:
    // One framed message in the pieces it goes out in: the frame's head, the
    // message's own bytes and the shared parts between them, the frame's
    // tail. Sent bytes of it have been handed to the socket.
    struct TPiece
    {
        QByteArray Own;
        std::shared_ptr<const QByteArray> Shared; // the bytes, when set
        // Of Shared, Size bytes from From (all from From when negative).
        qint64 From = 0;
        qint64 Size = -1;
        QByteArrayView Bytes() const
        {
            if (!Shared)
                return Own;
            const QByteArrayView all = QByteArrayView(*Shared).sliced(From);
            return Size < 0 ? all : all.first(Size);
        }
    };
    struct TFrame
    {
        std::vector<TPiece> Pieces;
        qint64 Sent = 0;
        // What it adds to the total, each shared part included when it was
        // the first to hold it.
        qint64 Cost = 0;
        qint64 Size() const;
        // The bytes from Offset to the end of the piece it falls in.
        QByteArrayView Piece(qint64 Offset) const;
    };

    // The message with its parts in the pieces it goes out in; empty, reported,
    // when it cannot be streamed.
    std::vector<TPiece> PiecesOf(TSocketMessage& SocketMessage, std::vector<TSharedPart> Parts);
    // Frames the message's pieces and queues them, behind every frame or, with
    // Tag, behind the others only.
    qint64 Queue(std::vector<TPiece> Pieces, const QByteArray* Tag = nullptr);
    // Puts the first frame waiting behind in the queue for the socket once
    // nothing else waits there.
    void PromoteBehind();
    // Hands queued bytes to the socket while it holds less than SendWindow.
    void Pump();
    // Bytes the socket holds that have not gone out.
    qint64 SocketQueued() const;
    // Adds the frame to the total, and takes it out again.
    static void Charge(TFrame& Frame);
    static void Discharge(const TFrame& Frame);
    void PopFront();
    // Cuts the connection with the most waiting when the total is passed.
    static void KeepTotal();
    // Runs the WhenWritten whose bytes have all gone out. Encrypted says the
    // socket has just passed encrypted bytes on: only then has TLS moved what
    // it took in on to the socket's own buffer, which the mark counts.
    void RunWritten(bool Encrypted);

    // One WhenWritten: Queued the bytes queued in all up to it; Encrypted,
    // once those have gone into TLS, the encrypted bytes in all that cover
    // them (-1 before).
    struct TWritten
    {
        qint64 Queued = 0;
        qint64 Encrypted = -1;
        std::function<void()> Done;
    };

    std::deque<TFrame> FPending;
    // Frames that go out only once FPending is empty, with their tags.
    std::deque<std::pair<QByteArray, TFrame>> FBehind;
    std::deque<TWritten> FWritten;
    qint64 FQueuedTotal = 0;    // every byte queued, from the start
    qint64 FHandedTotal = 0;    // of them, handed to the socket
    qint64 FEncryptedTotal = 0; // encrypted bytes the socket passed on
    qint64 FPendingBytes = 0;
    qint64 FWaitingCost = 0; // the costs of all frames but the first, those behind too
    bool FPumping = false;
    static qint64 FTotalQueued;
};
