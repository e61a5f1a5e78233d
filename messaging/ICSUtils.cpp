#include "messaging/ICSUtils.h"

#include <QSslSocket>

#include "core/ProtocolUtils.h"
#include "messaging/SocketMessagesUtils.h"
#include "platform/CodePage.h"
#include "platform/LargePages.h"

#include <QLocalSocket>

#include <algorithm>
#include <exception>
#include <limits>

QUORVEX_FIELDS(TSocketRW)
{
    return {
        Field("SocketReadState", &TSocketRW::SocketReadState),
        Field("ExpectedBytes", &TSocketRW::ExpectedBytes),
        Field("ReadBytes", &TSocketRW::ReadBytes),
        Field("ReadBlocks", &TSocketRW::ReadBlocks),
        Field("ReadBlocksProMessage", &TSocketRW::ReadBlocksProMessage),
        Field("ReadBytesTotal", &TSocketRW::ReadBytesTotal),
        Field("WriteBytesTotal", &TSocketRW::WriteBytesTotal),
        Event("OnReadSocketReady"),
        Event("OnReadBytesStart"),
        Event("OnReadBytesRead"),
        Event("OnReadBytesEnd"),
        Event("OnSaveRawBytes"),
    };
}

namespace {

// The first room of a payload buffer that grows with what arrives.
constexpr qsizetype MinReserve = 64 * 1024;

void Report(TProtocolType Type, const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

QString Excerpt(const QByteArray& Bytes, qsizetype Count)
{
    return CodePage::AnsiToUnicode(Bytes.left(Count));
}

// The usual case of a length prefix: all of it (1 to MaxLengthDigits digits
// and ";") at Pos. Read in place, and Pos moved past it; false leaves Pos.
bool WholeLengthPrefix(const char* Data, qsizetype Size, qsizetype& Pos, quint64& Length)
{
    quint64 length = 0;
    qsizetype p = Pos;
    while (p < Size && p - Pos < SocketEnums::MaxLengthDigits && Data[p] >= '0' && Data[p] <= '9')
        length = length * 10 + quint64(Data[p++] - '0');
    if (p == Pos || p >= Size || Data[p] != ';')
        return false;
    Pos = p + 1;
    Length = length;
    return true;
}

void Abort(QIODevice* Device)
{
    if (auto* socket = qobject_cast<QAbstractSocket*>(Device))
        socket->abort();
    else if (auto* local = qobject_cast<QLocalSocket*>(Device))
        local->abort();
    else if (Device)
        Device->close();
}

} // namespace

TSocketRW::TSocketRW(QIODevice* aWSocket, void* aParent)
    : FWSocket(aWSocket), FTcpSocket(qobject_cast<QAbstractSocket*>(aWSocket)),
      FLocalSocket(qobject_cast<QLocalSocket*>(aWSocket)), FParent(aParent)
{
}

TSocketRW::~TSocketRW()
{
    *FAlive = false;
}

bool TSocketRW::IsConnected() const
{
    if (!FWSocket)
        return false;
    if (FTcpSocket)
        return FTcpSocket->state() == QAbstractSocket::ConnectedState;
    if (FLocalSocket)
        return FLocalSocket->state() == QLocalSocket::ConnectedState;
    return FWSocket->isOpen();
}

template <class Handler, class... Args>
TSocketRW::TFlow TSocketRW::Raise(const Handler& Event, const QByteArray& Context, Args&&... Arguments)
{
    if (!Event)
        return TFlow::Go;
    // The handler may replace the event or destroy the reader while it runs;
    // ProcessChunk, below which every event is raised, holds the alive flag.
    const Handler event = Event;
    const bool* const alive = FAlive.get();
    const auto report = [&](const QString& What) {
        Report(ptException, QStringLiteral("TSocketRW.ReadString: ") + Excerpt(Context, 100) +
                                QStringLiteral(" / ") + What);
    };
    try {
        event(this, std::forward<Args>(Arguments)...);
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
    } catch (...) {
        report(QStringLiteral("unbekannte Ausnahme"));
    }
    return *alive ? TFlow::Go : TFlow::Stop;
}

void TSocketRW::ReadString()
{
    const std::shared_ptr<bool> alive = FAlive;
    // readyRead comes only for new data, so everything buffered is read now.
    while (*alive && !FProtocolViolated && FWSocket && FWSocket->bytesAvailable() > 0) {
        // No more than is there: the device would allocate the whole chunk
        // size for every read, however few bytes came.
        const QByteArray chunk = FWSocket->read(std::min(ReadChunkSize, FWSocket->bytesAvailable()));
        if (chunk.isEmpty())
            break;
        ProcessChunk(chunk);
    }
}

void TSocketRW::ProcessChunk(const QByteArray& Chunk)
{
    if (Chunk.isEmpty() || FProtocolViolated)
        return;
    const std::shared_ptr<bool> alive = FAlive;
    try {
        if (Raise(OnSaveRawBytes, Chunk, Chunk) == TFlow::Stop)
            return;
        FReadBytesTotal += Chunk.size();
        switch (FSocketTransferMode) {
        case SocketTransferModeSizeable:
            ProcessSizeable(Chunk);
            break;
        case SocketTransferModeLowerLayer:
            ProcessLowerLayer(Chunk);
            break;
        case SocketTransferModeNone:
            break;
        }
    } catch (const std::exception& e) {
        // Only the reader's own failures reach here (handlers are guarded),
        // such as memory running out. Where the stream stood is lost, so the
        // connection cannot go on.
        Report(ptException, QStringLiteral("TSocketRW.ReadString: ") + Excerpt(Chunk, 100) +
                                QStringLiteral(" / ") + QString::fromUtf8(e.what()));
        if (*alive && !FProtocolViolated)
            GiveUp();
    }
}

void TSocketRW::ReserveFor(qsizetype Needed)
{
    // A frame up to the largest one sent in the ordinary course gets room for
    // all of it at once: that takes address space only, its pages are
    // touched as its bytes arrive, and what was read is never copied again
    // (a doubling buffer copies up to half the frame in one read, a long turn
    // for a large order). A larger announcement grows the room by doubling,
    // with what arrives, so that it costs no more than what is there.
    if (Needed > FReadBuffer.capacity()) {
        const qsizetype room =
            FExpectedBytes <= LargestFrameBytes
                ? qsizetype(FExpectedBytes)
                : std::min<qsizetype>(FExpectedBytes,
                                      std::max({Needed, 2 * FReadBuffer.capacity(), MinReserve}));
        FReadBuffer.reserve(room);
        // The room still to be written: fresh pages of a large payload.
        LargePages::Advise(FReadBuffer.data() + FReadBuffer.size(),
                           std::size_t(FReadBuffer.capacity() - FReadBuffer.size()));
    }
}

TSocketRW::TFlow TSocketRW::PayloadArrived(qsizetype Count, QByteArray& Payload, bool MoreFollows)
{
    if (Count > 0) {
        FReadBytes += quint32(Count);
        ++FReadBlocks;
        ++FReadBlocksProMessage;
    }
    if (FReadBytes < FExpectedBytes) {
        quint32 position = FReadBytes;
        return Raise(OnReadBytesRead, QByteArray(), position);
    }
    if (Payload.isNull() && FExpectedBytes > 0)
        Payload = std::exchange(FReadBuffer, QByteArray());
    return Deliver(Payload, MoreFollows);
}

TSocketRW::TFlow TSocketRW::Violation(const QString& Text)
{
    Report(ptError, QStringLiteral("TSocketRW.ReadString... ") + Text);
    GiveUp();
    return TFlow::Stop;
}

void TSocketRW::GiveUp()
{
    FProtocolViolated = true;
    FReadBuffer = QByteArray();
    FLengthDigits.clear();
    // Aborting may make the owner destroy this reader at once.
    Abort(FWSocket);
}

TSocketRW::TFlow TSocketRW::StartFrame(quint64 Length)
{
    // Refused whatever its length: the sender is answered, as for any frame
    // over its limit, and the bytes are passed over unkept.
    FRefusing = Length > FMaxFrameBytes && OnFrameRefused;
    FRefusalRaised = false;
    if (FRefusing) {
        FRefusedLength = Length;
        FRefusedPassed = 0;
        FSkimmer = std::make_unique<TSocketMessageHeadSkimmer>(qint32(RefusedHeadBytes));
    }
    if (Length > FMaxFrameBytes && !FRefusing)
        return Violation(QStringLiteral("Nachricht mit %1 Bytes überschreitet die Grenze von %2 Bytes, "
                                        "Verbindung wird getrennt!")
                             .arg(Length)
                             .arg(FMaxFrameBytes));
    FExpectedBytes = quint32(std::min<quint64>(Length, std::numeric_limits<quint32>::max()));
    FReadBytes = 0;
    FReadBuffer.clear();
    FReadBlocksProMessage = 0;
    FSocketReadState = SocketReadStateReading;
    if (FRefusing)
        return TFlow::Go;
    quint32 size = FExpectedBytes;
    return Raise(OnReadBytesStart, QByteArray(), size);
}

TSocketRW::TFlow TSocketRW::Passed(const char* Bytes, qsizetype Count)
{
    // Only the head is kept, and only until it is handed on.
    if (FSkimmer)
        FSkimmer->Add(Bytes, Count);
    FRefusedPassed += quint64(Count);
    FReadBytes = quint32(std::min<quint64>(FRefusedPassed, FExpectedBytes));
    const bool ended = FRefusedPassed >= FRefusedLength;
    if (!FRefusalRaised && (ended || (FSkimmer && FSkimmer->Done()))) {
        FRefusalRaised = true;
        const QByteArray head = FSkimmer ? FSkimmer->Head() : QByteArray();
        FSkimmer.reset();
        if (Raise(OnFrameRefused, head, FRefusedLength, head) == TFlow::Stop)
            return TFlow::Stop;
    }
    if (ended) {
        FRefusing = false;
        FSocketReadState = SocketReadStateReaded;
    }
    return IsConnected() ? TFlow::Go : TFlow::Stop;
}

TSocketRW::TFlow TSocketRW::Deliver(QByteArray& Payload, bool MoreFollows)
{
    FSocketReadState = SocketReadStateReaded;
    const bool wasConnected = IsConnected();
    quint32 position = FReadBytes;
    if (MoreFollows && Raise(OnReadBytesRead, QByteArray(), position) == TFlow::Stop)
        return TFlow::Stop;
    if (Raise(OnReadSocketReady, Payload, Payload) == TFlow::Stop)
        return TFlow::Stop;
    if (Raise(OnReadBytesEnd, QByteArray()) == TFlow::Stop)
        return TFlow::Stop;
    // A handler that closed the connection wants nothing more from it.
    if (wasConnected && !IsConnected())
        return TFlow::Stop;
    return TFlow::Go;
}

TSocketRW::TFlow TSocketRW::ProcessSizeable(const QByteArray& Chunk)
{
    const char* data = Chunk.constData();
    const qsizetype size = Chunk.size();
    qsizetype pos = 0;
    while (pos < size) {
        if (FSocketReadState != SocketReadStateReading) {
            quint64 length = 0;
            if (!FLengthDigits.isEmpty() || !WholeLengthPrefix(data, size, pos, length)) {
                // A length prefix cut by the chunk's end, or a broken one.
                const char c = data[pos];
                if (c >= '0' && c <= '9') {
                    if (FLengthDigits.size() >= SocketEnums::MaxLengthDigits)
                        return Violation(QStringLiteral("Längenangabe zu lang, Verbindung wird getrennt: ") +
                                         Excerpt(FLengthDigits + Chunk.mid(pos, 50), 50));
                    FLengthDigits.append(c);
                    ++pos;
                    continue;
                }
                if (c != ';' || FLengthDigits.isEmpty())
                    return Violation(QStringLiteral("Ungültige Längenangabe, Verbindung wird getrennt: ") +
                                     Excerpt(FLengthDigits + Chunk.mid(pos, 50), 50));
                ++pos;
                length = FLengthDigits.toULongLong();
                FLengthDigits.clear();
            }
            if (StartFrame(length) == TFlow::Stop)
                return TFlow::Stop;
            if (FExpectedBytes > 0)
                continue;
        }
        // Payload bytes of the current frame.
        if (FRefusing) {
            const qsizetype take =
                qsizetype(std::min<quint64>(FRefusedLength - FRefusedPassed, quint64(size - pos)));
            const qsizetype at = pos;
            pos += take;
            if (Passed(data + at, take) == TFlow::Stop)
                return TFlow::Stop;
            continue;
        }
        const qsizetype take = std::min<qsizetype>(qsizetype(FExpectedBytes - FReadBytes), size - pos);
        QByteArray payload;
        if (take > 0) {
            if (FReadBuffer.isEmpty() && quint32(take) == FExpectedBytes) {
                payload = Chunk.mid(pos, take); // the whole frame lies in this chunk
            } else {
                ReserveFor(FReadBuffer.size() + take);
                FReadBuffer.append(data + pos, take);
            }
            pos += take;
        }
        if (PayloadArrived(take, payload, pos < size) == TFlow::Stop)
            return TFlow::Stop;
    }
    return TFlow::Go;
}

TSocketRW::TFlow TSocketRW::ProcessLowerLayer(const QByteArray& Chunk)
{
    const qsizetype size = Chunk.size();
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype end; // one past the frame's 0x0D in Chunk, or -1
        if (FReadBuffer.endsWith(SocketEnums::FrameEnd1) && Chunk[pos] == SocketEnums::FrameEnd2) {
            end = pos + 1; // the two end bytes were cut apart
        } else {
            const qsizetype found = Chunk.indexOf(QByteArrayView("\x1C\x0D", 2), pos);
            end = found < 0 ? -1 : found + 2;
        }
        const qsizetype take = (end < 0 ? size : end) - pos;
        if (FReadBuffer.size() + take > qsizetype(FMaxFrameBytes) + 3)
            return Violation(QStringLiteral("Nachricht überschreitet die Grenze von %1 Bytes, "
                                            "Verbindung wird getrennt!")
                                 .arg(FMaxFrameBytes));
        FReadBuffer.append(Chunk.constData() + pos, take);
        pos += take;
        if (end < 0)
            break;
        QByteArray payload = SocketEnums::ExcludeFrame(std::exchange(FReadBuffer, QByteArray()));
        const bool wasConnected = IsConnected();
        if (Raise(OnReadSocketReady, payload, payload) == TFlow::Stop)
            return TFlow::Stop;
        if (wasConnected && !IsConnected())
            return TFlow::Stop;
    }
    return TFlow::Go;
}

qint64 TSocketRW::QueuedBytes() const
{
    if (!FWSocket)
        return 0;
    qint64 queued = FWSocket->bytesToWrite();
    if (const auto* tls = qobject_cast<const QSslSocket*>(FWSocket.data()))
        queued += tls->encryptedBytesToWrite();
    return queued;
}

bool TSocketRW::FrameAround(qint64 PayloadSize, QByteArray& Head, QByteArray& Tail) const
{
    switch (FSocketTransferMode) {
    case SocketTransferModeSizeable:
        Head = SocketEnums::LengthPrefix(PayloadSize);
        Tail.clear();
        return true;
    case SocketTransferModeLowerLayer:
        Head = QByteArray(1, SocketEnums::FrameStart);
        Tail = QByteArray("\x1C\x0D", 2);
        return true;
    case SocketTransferModeNone:
        break;
    }
    return false;
}

qint64 TSocketRW::SendString(const QByteArray& S)
{
    if (!IsConnected()) {
        Report(ptError, QStringLiteral("TSocketRW.SendString... Verbindung ist getrennt, Daten können nicht "
                                       "gesendet werden!"));
        return 0;
    }
    const qint64 queued = QueuedBytes();
    if (queued > FMaxQueuedBytes) {
        Report(ptError, QStringLiteral("TSocketRW.SendString... die Gegenstelle nimmt nichts ab (%1 Bytes "
                                       "warten), die Verbindung wird getrennt!")
                            .arg(queued));
        Abort(FWSocket);
        return 0;
    }
    QByteArray head;
    QByteArray tail;
    if (!FrameAround(S.size(), head, tail))
        return 0;
    // Written in pieces so that a large payload is not copied into a frame.
    qint64 written = 0;
    const QByteArray* const parts[] = {&head, &S, &tail};
    for (const QByteArray* part : parts) {
        if (part->isEmpty())
            continue;
        const qint64 result = FWSocket->write(*part);
        if (result != part->size()) {
            Report(ptError, QStringLiteral("TSocketRW.SendString... ") + FWSocket->errorString());
            // What went out counts; the frame is broken, so the link goes.
            if (result > 0)
                written += result;
            FWriteBytesTotal += written;
            Abort(FWSocket);
            return 0;
        }
        written += result;
    }
    FWriteBytesTotal += written;
    return written;
}

namespace ICSUtils {

QString SocketStateToString(QAbstractSocket::SocketState State)
{
    switch (State) {
    case QAbstractSocket::UnconnectedState:
    case QAbstractSocket::ClosingState:
        return QStringLiteral("Closed");
    case QAbstractSocket::HostLookupState:
        return QStringLiteral("Opened");
    case QAbstractSocket::ConnectingState:
        return QStringLiteral("Connecting");
    case QAbstractSocket::ConnectedState:
        return QStringLiteral("Connected");
    case QAbstractSocket::BoundState:
        return QStringLiteral("Bound");
    case QAbstractSocket::ListeningState:
        return QStringLiteral("Listening");
    }
    return QStringLiteral("unknown State");
}

} // namespace ICSUtils
