// Feeds an arbitrary byte stream to the frame reader twice: in one piece and
// cut into pieces that the input itself chooses. The payloads delivered, and
// whether the framing was found broken, must not depend on the cuts. The first
// payloads are then read as the record the first byte picks, a socket message
// or a handshake record: a read may fail, never crash, and what it accepts must
// save to the same bytes again. (The record readers on their own have a target
// of their own; here they only see what the framing lets through, and a few
// payloads per stream reach them as well as a hundred would, at a fraction of
// the time.)
#include "messaging/ICSUtils.h"
#include "messaging/MessagesUtils.h"
#include "messaging/SocketMessagesUtils.h"

#include <QBuffer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

struct TRun
{
    QList<QByteArray> Payloads;
    bool Violated = false;
};

TRun Read(TSocketTransferMode Mode, const QList<QByteArray>& Chunks)
{
    QBuffer device;
    device.open(QIODevice::ReadWrite);
    TSocketRW reader(&device, nullptr);
    reader.SetSocketTransferMode(Mode);
    reader.SetMaxFrameBytes(1024 * 1024);
    TRun run;
    reader.OnReadSocketReady = [&](TSocketRW*, QByteArray& S) { run.Payloads.append(S); };
    for (const QByteArray& chunk : Chunks)
        reader.ProcessChunk(chunk);
    run.Violated = reader.ProtocolViolated();
    return run;
}

template <class T> void ReadRecord(const QByteArray& Bytes)
{
    T first;
    if (!first.LoadFromString(Bytes))
        return;
    const QByteArray saved = first.SaveToString();
    T second;
    if (!second.LoadFromString(saved) || second.SaveToString() != saved)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 2)
        return 0;
    // First byte: the framing mode, the record type and a seed for the cuts.
    const TSocketTransferMode mode = Data[0] & 1 ? SocketTransferModeLowerLayer : SocketTransferModeSizeable;
    const bool partner = Data[0] & 2;
    quint32 seed = Data[0] >> 2;
    const QByteArray stream(reinterpret_cast<const char*>(Data) + 1, qsizetype(Size - 1));

    QList<QByteArray> chunks;
    chunks.reserve(stream.size() / 9 + 1);
    for (qsizetype pos = 0; pos < stream.size();) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype size = 1 + qsizetype((seed >> 16) % 17);
        // Views into the stream, which outlives both reads: the reader copies
        // what it keeps, and a copy per chunk would cost more than the reading.
        chunks.append(QByteArray::fromRawData(stream.constData() + pos, std::min(size, stream.size() - pos)));
        pos += size;
    }
    const TRun whole = Read(mode, {stream});
    const TRun cut = Read(mode, chunks);
    if (whole.Payloads != cut.Payloads || whole.Violated != cut.Violated)
        std::abort();

    constexpr qsizetype kRecordsRead = 4;
    for (const QByteArray& payload : whole.Payloads.first(std::min(kRecordsRead, whole.Payloads.size()))) {
        if (partner)
            ReadRecord<TPartnerMessage>(payload);
        else
            ReadRecord<TSocketMessage>(payload);
    }
    return 0;
}
