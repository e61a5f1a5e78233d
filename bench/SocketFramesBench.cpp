// Reassembly of framed payloads: one 20 MB payload in socket-sized reads, and
// 100 000 small frames in one buffer. Each is set against copying the same
// bytes once, the least any reader must do; a reader that re-copied the rest
// of its buffer per frame would fall behind by orders of magnitude.
#include "messaging/ICSUtils.h"

#include <QBuffer>
#include <QByteArray>
#include <benchmark/benchmark.h>

#include <cstring>

namespace {

QByteArray LargeStream()
{
    QByteArray payload(20 * 1024 * 1024, 'x');
    for (qsizetype i = 0; i < payload.size(); i += 4096)
        payload[i] = char(i / 4096);
    return SocketEnums::AddLength(payload);
}

QByteArray SmallFrames(int Count)
{
    QByteArray stream;
    for (int i = 0; i < Count; ++i)
        stream += SocketEnums::AddLength(QByteArray(20 + i % 60, char('a' + i % 26)));
    return stream;
}

QList<QByteArray> Chunks(const QByteArray& Stream)
{
    QList<QByteArray> chunks;
    for (qsizetype pos = 0; pos < Stream.size(); pos += TSocketRW::ReadChunkSize)
        chunks.append(Stream.mid(pos, TSocketRW::ReadChunkSize));
    return chunks;
}

void Reassemble(benchmark::State& State, const QList<QByteArray>& Chunks, qint64 Bytes, int Frames)
{
    QBuffer device;
    device.open(QIODevice::ReadWrite);
    for (auto _ : State) {
        TSocketRW reader(&device, nullptr);
        reader.SetMaxFrameBytes(TSocketRW::DefaultFrameLimit);
        int delivered = 0;
        QByteArray taken;
        reader.OnReadSocketReady = [&](TSocketRW*, QByteArray& S) {
            taken = std::move(S);
            ++delivered;
        };
        for (const QByteArray& chunk : Chunks)
            reader.ProcessChunk(chunk);
        if (delivered != Frames)
            State.SkipWithError("frames lost");
        benchmark::DoNotOptimize(taken.data());
    }
    State.SetBytesProcessed(State.iterations() * Bytes);
    State.SetItemsProcessed(State.iterations() * Frames);
}

// The floor: every byte copied once into a buffer of its own.
void CopyOnce(benchmark::State& State, const QList<QByteArray>& Chunks, qint64 Bytes)
{
    for (auto _ : State) {
        QByteArray copy;
        copy.reserve(Bytes);
        for (const QByteArray& chunk : Chunks)
            copy.append(chunk);
        benchmark::DoNotOptimize(copy.data());
    }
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
    static const QByteArray stream = SmallFrames(100000);
    Reassemble(State, {stream}, stream.size(), 100000);
}

void BM_SmallFramesInReads(benchmark::State& State)
{
    static const QByteArray stream = SmallFrames(100000);
    static const QList<QByteArray> chunks = Chunks(stream);
    Reassemble(State, chunks, stream.size(), 100000);
}

void BM_SmallFramesCopyOnce(benchmark::State& State)
{
    static const QByteArray stream = SmallFrames(100000);
    CopyOnce(State, {stream}, stream.size());
}

} // namespace

BENCHMARK(BM_LargePayloadInReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargePayloadCopyOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFramesInOneBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFramesInReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFramesCopyOnce)->Unit(benchmark::kMillisecond);
