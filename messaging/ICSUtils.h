#pragma once
// Reading and writing framed payloads on one connection, and the socket-state
// texts of the log lines.
#include "messaging/SocketEnums.h"
#include "persistence/StreamClasses.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QIODevice>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLocalSocket;
class TSocketMessageHeadSkimmer;

// Reassembles the payloads of one connection from its byte stream, however
// the stream is cut into reads, and frames what is sent. The owner calls
// ReadString whenever the device has data (readyRead) and takes each complete
// payload in OnReadSocketReady.
//
// A peer that breaks the framing (a length prefix that is not 1 to 10 digits
// and ";", or a frame beyond MaxFrameBytes) gets a protocol entry and its
// connection is aborted; nothing it sends afterwards is delivered. The limit
// starts small for the handshake; the owner raises it once the peer has
// logged in. An owner that handles OnFrameRefused instead answers frames
// beyond MaxFrameBytes (of any length the prefix can give) itself: their
// bytes are passed over unkept and the stream goes on with the next frame.
class TSocketRW : public TStreamableClass
{
    QUORVEX_CLASS(TSocketRW, TStreamableClass);

public:
    // Frame limits: before the login and the usual one after it.
    static constexpr quint32 LoginFrameLimit = 64 * 1024;
    static constexpr quint32 DefaultFrameLimit = 256u * 1024 * 1024;
    // The largest frame a logged-in peer is sent in the ordinary course: an
    // order at its size limit, or a row holding one, with its heads.
    static constexpr qint64 LargestFrameBytes = qint64(SocketEnums::MaxOrderBytes) + 1024 * 1024;
    // What may wait unsent for the peer when the next frame is sent: before
    // the login and after it. A peer that lets more pile up does not read; its
    // connection is aborted instead of growing without bound. After the login
    // one largest frame on its way and one more behind it fit, so that a
    // reader is not cut for rows that come back to back.
    static constexpr qint64 LoginQueueLimit = 64 * 1024;
    static constexpr qint64 DefaultQueueLimit = 2 * LargestFrameBytes;
    // At most this much is taken from the device per read.
    static constexpr qint64 ReadChunkSize = 400000;

    // One complete payload; the handler may take it (std::move).
    using TOnReadSocketReady = std::function<void(TSocketRW* Sender, QByteArray& S)>;
    // A frame announcing BufferSize payload bytes has begun.
    using TOnReadBytesStart = std::function<void(TSocketRW* Sender, quint32& BufferSize)>;
    // Progress: Position payload bytes of the current frame are in.
    using TOnReadBytesRead = std::function<void(TSocketRW* Sender, quint32& Position)>;
    // The current payload has been delivered.
    using TOnReadBytesEnd = std::function<void(TSocketRW* Sender)>;
    // Every chunk exactly as read.
    using TOnSaveRawBytes = std::function<void(TSocketRW* Sender, const QByteArray& Bytes)>;
    // A frame announcing Length bytes, more than MaxFrameBytes, is passed
    // over; Head holds the head of its message record (the fields up to
    // Parameter5), enough to tell which message it was, with each field of
    // more than RefusedHeadBytes left empty. Raised once per frame, as soon
    // as Head is in (or the frame has ended).
    using TOnFrameRefused = std::function<void(TSocketRW* Sender, quint64 Length, const QByteArray& Head)>;
    static constexpr qsizetype RefusedHeadBytes = 4096;

    // A reader and writer for the device (not owned; it may go first). Parent
    // is kept for the owner's use.
    TSocketRW(QIODevice* aWSocket, void* aParent);
    ~TSocketRW() override;
    TSocketRW(const TSocketRW&) = delete;
    TSocketRW& operator=(const TSocketRW&) = delete;

    // Reads everything the device holds, in chunks, and processes it. A handler
    // may close the connection or destroy this reader: the reading stops there.
    void ReadString();
    // Processes one chunk of the byte stream as if it had just been read.
    void ProcessChunk(const QByteArray& Chunk);
    // Frames S in the current mode and writes it. The byte count handed to the
    // device; 0 when nothing was sent (not connected, mode 0, a write error,
    // or more than MaxQueuedBytes still unsent: then the connection is aborted).
    qint64 SendString(const QByteArray& S);
    // The bytes the current mode puts before and after a payload of
    // PayloadSize bytes; false in mode 0, which sends nothing.
    bool FrameAround(qint64 PayloadSize, QByteArray& Head, QByteArray& Tail) const;

    TSocketReadState SocketReadState() const { return FSocketReadState; }
    quint32 ExpectedBytes() const { return FExpectedBytes; }
    quint32 ReadBytes() const { return FReadBytes; }
    quint32 ReadBlocks() const { return FReadBlocks; }
    quint32 ReadBlocksProMessage() const { return FReadBlocksProMessage; }
    qint64 ReadBytesTotal() const { return FReadBytesTotal; }
    qint64 WriteBytesTotal() const { return FWriteBytesTotal; }

    TSocketTransferMode SocketTransferMode() const { return FSocketTransferMode; }
    void SetSocketTransferMode(TSocketTransferMode Value) { FSocketTransferMode = Value; }
    quint32 MaxFrameBytes() const { return FMaxFrameBytes; }
    void SetMaxFrameBytes(quint32 Value) { FMaxFrameBytes = Value; }
    qint64 MaxQueuedBytes() const { return FMaxQueuedBytes; }
    void SetMaxQueuedBytes(qint64 Value) { FMaxQueuedBytes = Value; }
    // The peer has logged in: the usual frame and queue limits from now on.
    void SetLoggedIn()
    {
        FMaxFrameBytes = DefaultFrameLimit;
        FMaxQueuedBytes = DefaultQueueLimit;
    }
    // Bytes handed to the device that have not gone out yet.
    qint64 QueuedBytes() const;
    // The framing broke (or the reader itself failed) and the connection was
    // aborted.
    bool ProtocolViolated() const { return FProtocolViolated; }

    QIODevice* WSocket() const { return FWSocket; }
    void* Parent() const { return FParent; }

    TOnReadSocketReady OnReadSocketReady;
    TOnReadBytesStart OnReadBytesStart;
    TOnReadBytesRead OnReadBytesRead;
    TOnReadBytesEnd OnReadBytesEnd;
    TOnSaveRawBytes OnSaveRawBytes;
    TOnFrameRefused OnFrameRefused;

private:
    enum class TFlow { Go, Stop };

    bool IsConnected() const;
    TFlow ProcessSizeable(const QByteArray& Chunk);
    TFlow ProcessLowerLayer(const QByteArray& Chunk);
    TFlow StartFrame(quint64 Length);
    // Count bytes of a refused frame have been passed over, Bytes the first
    // of them; raises OnFrameRefused once its head is in.
    TFlow Passed(const char* Bytes, qsizetype Count);
    void ReserveFor(qsizetype Needed);
    // Count payload bytes of the current frame have been taken in; delivers it
    // when complete (Payload, or the collected buffer when Payload is null).
    TFlow PayloadArrived(qsizetype Count, QByteArray& Payload, bool MoreFollows);
    TFlow Deliver(QByteArray& Payload, bool MoreFollows);
    TFlow Violation(const QString& Text);
    // Drops what was collected and aborts the connection; nothing more is read.
    void GiveUp();
    // Raises one event; an exception of its handler is reported and does not
    // stop the stream. Stop when the handler destroyed the reader.
    template <class Handler, class... Args>
    TFlow Raise(const Handler& Event, const QByteArray& Context, Args&&... Arguments);

    QPointer<QIODevice> FWSocket;
    // FWSocket's kind, found once: the connection state is asked for twice
    // per delivered frame. Used only while FWSocket is still there.
    QAbstractSocket* FTcpSocket = nullptr;
    QLocalSocket* FLocalSocket = nullptr;
    void* FParent;
    TSocketTransferMode FSocketTransferMode = SocketTransferModeSizeable;
    TSocketReadState FSocketReadState = SocketReadStateNone;
    quint32 FExpectedBytes = 0;
    quint32 FReadBytes = 0;
    quint32 FReadBlocks = 0;
    quint32 FReadBlocksProMessage = 0;
    qint64 FReadBytesTotal = 0;
    qint64 FWriteBytesTotal = 0;
    quint32 FMaxFrameBytes = LoginFrameLimit;
    qint64 FMaxQueuedBytes = LoginQueueLimit;
    bool FProtocolViolated = false;
    // The current frame is refused: its bytes are passed over.
    bool FRefusing = false;
    bool FRefusalRaised = false;
    // Of the frame being refused: its length and the bytes passed over, and
    // its head as far as it is read.
    quint64 FRefusedLength = 0;
    quint64 FRefusedPassed = 0;
    std::unique_ptr<TSocketMessageHeadSkimmer> FSkimmer;
    QByteArray FReadBuffer;   // the payload being collected
    QByteArray FLengthDigits; // a length prefix read so far
    // Cleared when the reader dies, so that a handler may destroy it.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

namespace ICSUtils {

// "Closed", "Opened" (host look-up), "Connecting", "Connected", "Bound",
// "Listening"; "unknown State" for any other value.
QString SocketStateToString(QAbstractSocket::SocketState State);

} // namespace ICSUtils
