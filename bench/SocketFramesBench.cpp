// Reassembly of framed payloads: one 20 MB payload in socket-sized reads, and
// 100 000 small frames (20-80 bytes) in one buffer and in socket-sized reads;
// and a table's 50 MB message arriving in reads, read as a message.
// The large payload is set against copying the same bytes once, the least any
// reader must do; the small frames against handing each payload over as a byte
// array of its own (an allocation and a copy per frame), the least a reader that
// delivers byte arrays must do. Bytes per second count payload bytes only, so
// the small-frame figure reads directly as payload throughput; "of_floor" is
// the floor's time over the reader's.
#include "bench/BenchFloor.h"
#include "messaging/ICSUtils.h"
#include "messaging/SocketMessagesUtils.h"

#include <QBuffer>
#include <QByteArray>
#include <benchmark/benchmark.h>

#include <cstring>
#include <limits>

namespace {

QByteArray LargeStream()
{
    QByteArray payload(20 * 1024 * 1024, 'x');
    for (qsizetype i = 0; i < payload.size(); i += 4096)
        payload[i] = char(i / 4096);
    return SocketEnums::AddLength(payload);
}

constexpr int kSmallFrames = 100000;

QByteArray SmallFrames(int Count)
{
    QByteArray stream;
    for (int i = 0; i < Count; ++i)
        stream += SocketEnums::AddLength(QByteArray(20 + i % 60, char('a' + i % 26)));
    return stream;
}

qint64 SmallPayloadBytes(int Count)
{
    qint64 bytes = 0;
    for (int i = 0; i < Count; ++i)
        bytes += 20 + i % 60;
    return bytes;
}

// Every payload of the stream handed over as a byte array of its own; the
// lengths are known beforehand, so no prefix is parsed.
void HandOverEach(const QByteArray& Stream, int Count)
{
    QByteArray taken;
    const char* p = Stream.constData();
    for (int i = 0; i < Count; ++i) {
        const int length = 20 + i % 60;
        p += length >= 10 ? 3 : 2; // "nn;"
        taken = QByteArray(p, length);
        p += length;
    }
    benchmark::DoNotOptimize(taken.data());
}

QList<QByteArray> Chunks(const QByteArray& Stream)
{
    QList<QByteArray> chunks;
    for (qsizetype pos = 0; pos < Stream.size(); pos += TSocketRW::ReadChunkSize)
        chunks.append(Stream.mid(pos, TSocketRW::ReadChunkSize));
    return chunks;
}

// One pass of the reader over the chunks; false when frames were lost.
bool ReassembleOnce(QIODevice& Device, const QList<QByteArray>& Chunks, int Frames)
{
    TSocketRW reader(&Device, nullptr);
    reader.SetMaxFrameBytes(TSocketRW::DefaultFrameLimit);
    int delivered = 0;
    QByteArray taken;
    reader.OnReadSocketReady = [&](TSocketRW*, QByteArray& S) {
        taken = std::move(S);
        ++delivered;
    };
    for (const QByteArray& chunk : Chunks)
        reader.ProcessChunk(chunk);
    benchmark::DoNotOptimize(taken.data());
    return delivered == Frames;
}

void Reassemble(benchmark::State& State, const QList<QByteArray>& Chunks, qint64 Bytes, int Frames)
{
    QBuffer device;
    device.open(QIODevice::ReadWrite);
    for (auto _ : State)
        if (!ReassembleOnce(device, Chunks, Frames))
            State.SkipWithError("frames lost");
    State.SetBytesProcessed(State.iterations() * Bytes);
    State.SetItemsProcessed(State.iterations() * Frames);
}

// Small frames against handing each payload over, best of both in one run.
void SmallFramesAgainstFloor(benchmark::State& State, const QByteArray& Stream,
                             const QList<QByteArray>& Chunks)
{
    QBuffer device;
    device.open(QIODevice::ReadWrite);
    const double floor = BenchFloor::BestSeconds([&] { HandOverEach(Stream, kSmallFrames); });
    double best = std::numeric_limits<double>::max();
    for (auto _ : State) {
        bool complete = true;
        best = std::min(
            best, BenchFloor::Seconds([&] { complete = ReassembleOnce(device, Chunks, kSmallFrames); }));
        if (!complete)
            State.SkipWithError("frames lost");
    }
    State.SetBytesProcessed(State.iterations() * SmallPayloadBytes(kSmallFrames));
    State.SetItemsProcessed(State.iterations() * kSmallFrames);
    State.counters["payload_GBps"] = double(SmallPayloadBytes(kSmallFrames)) / best / 1e9;
    BenchFloor::SetCounters(State, floor, best);
}

// Every byte of the chunks copied once, into memory the floor already has
// (fresh pages would make the floor slower than what it bounds).
void CopyInto(const QList<QByteArray>& Chunks, QByteArray& Copy)
{
    char* at = Copy.data();
    for (const QByteArray& chunk : Chunks) {
        std::memcpy(at, chunk.constData(), size_t(chunk.size()));
        at += chunk.size();
    }
    benchmark::DoNotOptimize(Copy.data());
}

// The floor: every byte copied once into a buffer of its own.
void CopyOnce(benchmark::State& State, const QList<QByteArray>& Chunks, qint64 Bytes)
{
    QByteArray copy(Bytes, '\0');
    for (auto _ : State)
        CopyInto(Chunks, copy);
    State.SetBytesProcessed(State.iterations() * Bytes);
}

void BM_LargePayloadInReads(benchmark::State& State)
{
    static const QByteArray stream = LargeStream();
    static const QList<QByteArray> chunks = Chunks(stream);
    Reassemble(State, chunks, stream.size(), 1);
}

void BM_LargePayloadCopyOnce(benchmark::State& State)
{
    static const QByteArray stream = LargeStream();
    static const QList<QByteArray> chunks = Chunks(stream);
    CopyOnce(State, chunks, stream.size());
}

void BM_SmallFramesInOneBuffer(benchmark::State& State)
{
    static const QByteArray stream = SmallFrames(kSmallFrames);
    SmallFramesAgainstFloor(State, stream, {stream});
}

void BM_SmallFramesInReads(benchmark::State& State)
{
    static const QByteArray stream = SmallFrames(kSmallFrames);
    static const QList<QByteArray> chunks = Chunks(stream);
    SmallFramesAgainstFloor(State, stream, chunks);
}

// A table's message of 50 MB arriving in socket-sized reads and read as the
// message it is: with its frame handed over (LoadFromPayload) and read from a
// copy of the frame (LoadFromString), the best of each in one run, against
// the floor of copying the bytes once. handed_of_floor and copied_of_floor
// are the floor's CPU time over each's.
void BM_TableMessageInReads(benchmark::State& State)
{
    auto message = CreateSocketMessage(MessageTypeServiceCommand, msTakeTableData, "SendJobs", {}, {}, {},
                                       QByteArray(50 * 1024 * 1024, 'r'));
    const QByteArray stream = SocketEnums::AddLength(message->SaveToString());
    const QList<QByteArray> chunks = Chunks(stream);
    message.reset();
    QBuffer device;
    device.open(QIODevice::ReadWrite);
    const auto arrive = [&](bool Handed) {
        TSocketRW reader(&device, nullptr);
        reader.SetMaxFrameBytes(TSocketRW::DefaultFrameLimit);
        TSocketMessage read;
        bool ok = false;
        reader.OnReadSocketReady = [&](TSocketRW*, QByteArray& S) {
            ok = Handed ? read.LoadFromPayload(S) : read.LoadFromString(S);
        };
        for (const QByteArray& chunk : chunks)
            reader.ProcessChunk(chunk);
        benchmark::DoNotOptimize(read.Data.data());
        return ok;
    };
    QByteArray copy(stream.size(), '\0');
    const double floor = BenchFloor::BestCpuSeconds([&] { CopyInto(chunks, copy); });
    double handed = std::numeric_limits<double>::max();
    double copied = std::numeric_limits<double>::max();
    for (auto _ : State) {
        bool ok = true;
        handed = std::min(handed, BenchFloor::CpuSeconds([&] { ok = arrive(true) && ok; }));
        copied = std::min(copied, BenchFloor::CpuSeconds([&] { ok = arrive(false) && ok; }));
        if (!ok)
            State.SkipWithError("the message was not read");
    }
    State.counters["floor_ms"] = floor * 1000;
    State.counters["handed_of_floor"] = floor / handed;
    State.counters["copied_of_floor"] = floor / copied;
}

} // namespace

BENCHMARK(BM_TableMessageInReads)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LargePayloadInReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargePayloadCopyOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFramesInOneBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFramesInReads)->Unit(benchmark::kMillisecond);
