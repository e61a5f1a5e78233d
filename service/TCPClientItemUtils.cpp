/*
 * Turns outgoing messages into frames and feeds them to the socket bit by bit, so that a slow
 * reader holds up memory in a counted queue and not in the socket. A message is split into own and
 * shared pieces, framed, charged to a process-wide total and queued; the pump then writes slices,
 * and goes on when the socket reports progress. The list of connections, the holder counts of
 * shared bodies and the total are common to the process and carry no lock, so connections have to
 * be used from one thread. Charging and discharging must stay paired, or the total drifts and the
 * wrong connections are cut.
 */
#include "service/TCPClientItemUtils.h"

#include "core/ProtocolUtils.h"
#include "core/WMisc.h"
#include "platform/CodePage.h"

#include <QHash>

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>
#include <vector>

namespace {

void Report(TProtocolType Type, const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

} // namespace

namespace {

// The open connections of the process, for the total of their queues.
std::vector<TTCPClientItemEx*>& Connections()
{
    // Built on first use, so it does not depend on the initialization order of other globals.
    static std::vector<TTCPClientItemEx*> connections;
    return connections;
}

// How many frames hold each shared body: it counts once in the total.
QHash<const QByteArray*, int>& BodyHolders()
{
    // The key is the bare address. It stays valid because a counted frame holds the shared
    // pointer, and the count goes up once per piece, so two parts of one body in a frame count
    // twice.
    static QHash<const QByteArray*, int> holders;
    return holders;
}

} // namespace

qint64 TTCPClientItemEx::TotalQueueLimit = TTCPClientItemEx::DefaultTotalQueueLimit;
qint64 TTCPClientItemEx::FTotalQueued = 0;

TTCPClientItemEx::TTCPClientItemEx(QObject* Parent) : TTlsServerClient(Parent), ID(WMisc::NewGUIDText())
{
    Connections().push_back(this);
    // The socket passed bytes on: there may be room for more.
    connect(this, &QIODevice::bytesWritten, this, [this] {
        // Without TLS the bytes went to the system itself.
        if (mode() == UnencryptedMode)
            RunWritten(false);
        Pump();
    });
    connect(this, &QSslSocket::encryptedBytesWritten, this, [this](qint64 Written) {
        // Raised before RunWritten, which compares its marks with this total.
        FEncryptedTotal += Written;
        RunWritten(true);
        Pump();
    });
}

TTCPClientItemEx::~TTCPClientItemEx()
{
    // The socket's own destructor may still report; the queue is gone then.
    disconnect(this, &QIODevice::bytesWritten, this, nullptr);
    disconnect(this, &QSslSocket::encryptedBytesWritten, this, nullptr);
    // Takes the frames out of the process-wide total and the holder counts, which outlive this
    // object.
    DropPending();
    // KeepTotal walks this list and would otherwise meet a destroyed connection.
    std::erase(Connections(), this);
}

QByteArray TTCPClientItemEx::DisplayString() const
{
    return ArbeitsplatzName + ' ' + RemoteIP;
}

qint64 TTCPClientItemEx::SendString(TSocketMessage& SocketMessage)
{
    return SendShared(SocketMessage, nullptr);
}

// With SharedData null, PiecesOf drops the part and the message goes out with its own Data.
qint64 TTCPClientItemEx::SendShared(TSocketMessage& SocketMessage,
                                    std::shared_ptr<const QByteArray> SharedData)
{
    return SendParts(SocketMessage, {{&TSocketMessage::Data, std::move(SharedData)}});
}

qint64 TTCPClientItemEx::SendParts(TSocketMessage& SocketMessage, std::vector<TSharedPart> Parts)
{
    std::vector<TPiece> pieces = PiecesOf(SocketMessage, std::move(Parts));
    return pieces.empty() ? 0 : Queue(std::move(pieces));
}

qint64 TTCPClientItemEx::SendBehind(TSocketMessage& SocketMessage, std::vector<TSharedPart> Parts,
                                    const QByteArray& Tag)
{
    std::vector<TPiece> pieces = PiecesOf(SocketMessage, std::move(Parts));
    return pieces.empty() ? 0 : Queue(std::move(pieces), &Tag);
}

std::vector<TTCPClientItemEx::TPiece> TTCPClientItemEx::PiecesOf(TSocketMessage& SocketMessage,
                                                                 std::vector<TSharedPart> Parts)
{
    // The number is used up even when the message is not sent afterwards.
    ++MessageCounter;
    SocketMessage.Counter = MessageCounter;
    try {
        SocketMessage.MacAdress = MacAddress;
        SocketMessage.IdentityID = IdentityID;
        const auto bytesOf = [](const TSharedPart& Part) {
            const QByteArrayView all = QByteArrayView(*Part.Bytes).sliced(Part.From);
            return Part.Size < 0 ? all : all.first(Part.Size);
        };
        // The null check has to come first, since bytesOf dereferences the pointer.
        std::erase_if(Parts, [&](const TSharedPart& Part) { return !Part.Bytes || bytesOf(Part).isEmpty(); });
        std::vector<TSocketMessage::TPartSize> sizes;
        for (const TSharedPart& part : Parts)
            sizes.push_back({part.Field, bytesOf(part).size()});
        std::vector<QByteArray> around;
        std::vector<TPiece> pieces;
        // SaveAroundParts gives the message's own bytes before, between and after the parts, one
        // stretch more than there are parts. Two parts thus make five pieces: own, part, own,
        // part, own.
        if (!Parts.empty() && SocketMessage.SaveAroundParts(sizes, around)) {
            for (size_t i = 0; i < Parts.size(); ++i) {
                pieces.push_back({std::move(around[i]), nullptr});
                // From and Size travel with the pointer, so a part of a large body is sent without
                // cutting out a copy.
                pieces.push_back({{}, std::move(Parts[i].Bytes), Parts[i].From, Parts[i].Size});
            }
            pieces.push_back({std::move(around.back()), nullptr});
        } else {
            // Streamed whole instead: the same bytes, copied once.
            for (const TSharedPart& part : Parts)
                SocketMessage.*part.Field =
                    part.From == 0 && part.Size < 0 ? *part.Bytes : bytesOf(part).toByteArray();
            pieces.push_back({SocketMessage.SaveToString(), nullptr});
        }
        qint64 size = 0;
        for (const TPiece& piece : pieces)
            size += piece.Bytes().size();
        OutputBytes += size;
        if (!SocketRW)
            return {};
        // An empty frame would read as a message that cannot be loaded.
        if (size == 0) {
            Report(ptError, QStringLiteral("TTCPClientItemEx.SendString... Nachricht ") +
                                SocketMessagesUtils::MessageCommandToString(SocketMessage.Command) +
                                QStringLiteral(" konnte nicht geschrieben werden!"));
            return {};
        }
        return pieces;
    } catch (const std::exception& e) {
        Report(ptException, QStringLiteral("TTCPClientItemEx.SendString... ") + QString::fromUtf8(e.what()));
    }
    return {};
}

qint64 TTCPClientItemEx::SocketQueued() const
{
    return bytesToWrite() + encryptedBytesToWrite();
}

// The result says that the frame was queued, not that it went out. The refusals before Charge
// leave all counters as they were.
qint64 TTCPClientItemEx::Queue(std::vector<TPiece> Pieces, const QByteArray* Tag)
{
    if (state() != ConnectedState || IsClosing()) {
        Report(ptError, QStringLiteral("TSocketRW.SendString... Verbindung ist getrennt, Daten können nicht "
                                       "gesendet werden!"));
        return 0;
    }
    // A peer that reads lets little pile up behind the message it is taking
    // (the socket holds at most about SendWindow of it); one that does not
    // is cut off instead of growing without bound.
    const qint64 waiting = WaitingBytes();
    // The new message and the rest of the one going out are not counted, so a single message
    // larger than the limit does not cut the link by itself.
    if (waiting > SocketRW->MaxQueuedBytes()) {
        Report(ptError,
               QStringLiteral("TTCPClientItemEx.SendString... die Gegenstelle nimmt nichts ab (%1 Bytes "
                              "warten), die Verbindung wird getrennt!")
                   .arg(waiting));
        Drop();
        return 0;
    }
    qint64 payload = 0;
    for (const TPiece& piece : Pieces)
        payload += piece.Bytes().size();
    TPiece head;
    TPiece tail;
    if (!SocketRW->FrameAround(payload, head.Own, tail.Own))
        return 0;
    TFrame frame;
    frame.Pieces.reserve(Pieces.size() + 2);
    frame.Pieces.push_back(std::move(head));
    std::move(Pieces.begin(), Pieces.end(), std::back_inserter(frame.Pieces));
    frame.Pieces.push_back(std::move(tail));
    const qint64 size = frame.Size();
    // Has to run before the frame is moved into a queue, because it fills in Cost, which
    // FWaitingCost needs below.
    Charge(frame);
    FPendingBytes += size;
    // A frame behind counts as waiting even when nothing else is queued; PromoteBehind takes its
    // cost off again. FQueuedTotal stays put until then, so WhenWritten marks do not include it.
    if (Tag) {
        FWaitingCost += frame.Cost;
        FBehind.emplace_back(*Tag, std::move(frame));
    } else {
        if (!FPending.empty())
            FWaitingCost += frame.Cost;
        FPending.push_back(std::move(frame));
        FQueuedTotal += size;
    }
    KeepTotal();
    // This connection may have been the one cut.
    if (IsClosing())
        return 0;
    Pump();
    return size;
}

// A shared body is charged whole, even if only a range of it is sent, since the range keeps all of
// it in memory. Leaving own pieces aside, a body of 1000 bytes costs its first frame 128 + 1000
// and a second frame 128.
void TTCPClientItemEx::Charge(TFrame& Frame)
{
    Frame.Cost = FrameCostBytes;
    for (const TPiece& piece : Frame.Pieces)
        if (!piece.Shared)
            Frame.Cost += piece.Own.capacity();
        else if (BodyHolders()[piece.Shared.get()]++ == 0)
            Frame.Cost += piece.Shared->size();
    FTotalQueued += Frame.Cost;
}

// Must not simply subtract Cost: the body leaves the total with its last holder, not with the
// frame that was charged for it. If the first of two frames costing 1128 and 128 goes first, the
// total falls by 128, and by 1128 with the second. Own pieces must keep their capacity while
// queued, as it is read again here.
void TTCPClientItemEx::Discharge(const TFrame& Frame)
{
    FTotalQueued -= FrameCostBytes;
    for (const TPiece& piece : Frame.Pieces) {
        if (!piece.Shared) {
            FTotalQueued -= piece.Own.capacity();
            continue;
        }
        const auto it = BodyHolders().find(piece.Shared.get());
        if (it != BodyHolders().end() && --*it == 0) {
            // A leftover key could match a later body at the same address, which would then not be
            // charged.
            BodyHolders().erase(it);
            FTotalQueued -= piece.Shared->size();
        }
    }
}

void TTCPClientItemEx::PopFront()
{
    Discharge(FPending.front());
    FPending.pop_front();
    // The next frame becomes the one going out and stops waiting. If none is left, PromoteBehind
    // does the same for a frame from behind.
    if (!FPending.empty())
        FWaitingCost -= FPending.front().Cost;
    PromoteBehind();
}

void TTCPClientItemEx::PromoteBehind()
{
    if (!FPending.empty() || FBehind.empty())
        return;
    FPending.push_back(std::move(FBehind.front().second));
    FBehind.pop_front();
    // The first frame is no longer waiting.
    FWaitingCost -= FPending.front().Cost;
    FQueuedTotal += FPending.front().Size();
}

// FQueuedTotal needs no correction, as frames behind have not entered it. A frame already promoted
// is out of reach here.
bool TTCPClientItemEx::DropBehind(const QByteArray& Tag)
{
    bool any = false;
    for (auto it = FBehind.begin(); it != FBehind.end();) {
        if (it->first != Tag) {
            ++it;
            continue;
        }
        Discharge(it->second);
        FWaitingCost -= it->second.Cost;
        FPendingBytes -= it->second.Size();
        it = FBehind.erase(it);
        any = true;
    }
    return any;
}

qint64 TTCPClientItemEx::WaitingCost() const
{
    return FWaitingCost;
}

// Cutting one connection may not be enough: a body it shares with others stays in the total, so
// the loop measures again and picks the next.
void TTCPClientItemEx::KeepTotal()
{
    while (FTotalQueued > TotalQueueLimit) {
        TTCPClientItemEx* largest = nullptr;
        for (TTCPClientItemEx* connection : Connections())
            if (!connection->IsClosing() && (!largest || connection->WaitingCost() > largest->WaitingCost()))
                largest = connection;
        // Only messages going out, each bounded by the frame limit: nobody
        // lets anything pile up.
        if (!largest || largest->WaitingCost() == 0)
            return;
        Report(ptError, QStringLiteral("TTCPClientItemEx.SendString... alle Verbindungen zusammen halten %1 "
                                       "Bytes, %2 nimmt am wenigsten ab (%3 Bytes warten), die Verbindung "
                                       "wird getrennt!")
                            .arg(FTotalQueued)
                            .arg(CodePage::AnsiToUnicode(largest->DisplayString()))
                            .arg(largest->WaitingCost()));
        largest->Drop();
        // Lowers the total before the loop tests it again, and sets this connection's waiting cost
        // to 0 so that it is not chosen twice.
        largest->DropPending();
    }
}

// With 1500 bytes pending and a first frame of 1000 of which 400 are sent, 600 belong to that
// frame and 900 wait.
qint64 TTCPClientItemEx::WaitingBytes() const
{
    return FPendingBytes - (FPending.empty() ? 0 : FPending.front().Size() - FPending.front().Sent);
}

// With pieces of 10, 1000 and 4 bytes, offset 12 gives the last 998 bytes of the second piece. An
// offset at or past the end gives an empty view.
QByteArrayView TTCPClientItemEx::TFrame::Piece(qint64 Offset) const
{
    for (const TPiece& piece : Pieces) {
        const QByteArrayView bytes = piece.Bytes();
        if (Offset < bytes.size())
            return bytes.sliced(Offset);
        Offset -= bytes.size();
    }
    return {};
}

qint64 TTCPClientItemEx::TFrame::Size() const
{
    qint64 size = 0;
    for (const TPiece& piece : Pieces)
        size += piece.Bytes().size();
    return size;
}

void TTCPClientItemEx::Pump()
{
    PromoteBehind();
    // A write may report progress at once; the outer loop goes on then.
    if (FPumping)
        return;
    FPumping = true;
    // Before the login the queue limit is smaller than the window: a peer
    // that reads nothing must reach it with what waits here.
    const qint64 window = std::min(SendWindow, SocketRW ? SocketRW->MaxQueuedBytes() : SendWindow);
    // The window is tested before a slice is written, so the socket may end up holding up to one
    // slice more than the window.
    while (!FPending.empty() && state() == ConnectedState && !IsClosing() && SocketQueued() < window) {
        // The reference survives messages queued during the write, because appending to a deque
        // does not move its elements.
        TFrame& frame = FPending.front();
        const QByteArrayView piece = frame.Piece(frame.Sent);
        const QByteArrayView slice = piece.first(std::min<qint64>(piece.size(), SendSlice));
        const qint64 written = write(slice.data(), slice.size());
        if (written != slice.size()) {
            Report(ptError, QStringLiteral("TSocketRW.SendString... ") + errorString());
            FPumping = false;
            // The frame is broken, so the link goes.
            DropPending();
            abort();
            return;
        }
        // These three move together: FQueuedTotal less FHandedTotal stays the unsent bytes in
        // FPending, and FPendingBytes adds those behind.
        frame.Sent += written;
        FPendingBytes -= written;
        FHandedTotal += written;
        if (frame.Sent == frame.Size())
            PopFront();
    }
    FPumping = false;
}

void TTCPClientItemEx::DropPending()
{
    // With 900 bytes pending, 300 of them behind, FQueuedTotal falls by 600 and so meets
    // FHandedTotal again; later marks then do not wait for bytes that were dropped.
    qint64 behind = 0;
    for (const auto& [tag, frame] : FBehind) {
        Discharge(frame);
        behind += frame.Size();
    }
    FBehind.clear();
    for (const TFrame& frame : FPending)
        Discharge(frame);
    FPending.clear();
    // Frames behind were not counted as queued yet.
    FQueuedTotal -= FPendingBytes - behind;
    FPendingBytes = 0;
    FWaitingCost = 0;
    // Moved out first: what a Done holds may be released into this object.
    std::deque<TWritten> unrun = std::exchange(FWritten, {});
}

// The mark is a running total, so later messages do not delay Done: set at 500, it is still
// reached at 500 when the total has grown to 900. Running it is left to the socket's signals.
void TTCPClientItemEx::WhenWritten(std::function<void()> Done)
{
    FWritten.push_back({FQueuedTotal, -1, std::move(Done)});
}

// Marks are stored in rising order, so the first one not reached ends the search.
void TTCPClientItemEx::RunWritten(bool Encrypted)
{
    // A socket that has closed holds nothing to write any more: that is no
    // sign that anything went out.
    while (!FWritten.empty() && (state() == ConnectedState || state() == ClosingState)) {
        TWritten& next = FWritten.front();
        // First the plain bytes must have left the socket's buffer: with 800 handed over and 200
        // still there, 600 are through, enough for a mark of 500. Then the encrypted mark is fixed
        // once, say 1000 passed on plus 300 buffered, and Done waits for 1300. Without TLS that
        // mark is met at once.
        if (next.Encrypted < 0) {
            if (FHandedTotal - bytesToWrite() < next.Queued)
                return;
            next.Encrypted = FEncryptedTotal + (Encrypted ? encryptedBytesToWrite() : 0);
        }
        if (FEncryptedTotal < next.Encrypted)
            return;
        // Taken out of the queue before the call, so that Done may itself send or call WhenWritten
        // without being run twice.
        std::function<void()> done = std::move(next.Done);
        FWritten.pop_front();
        if (done)
            done();
    }
}
