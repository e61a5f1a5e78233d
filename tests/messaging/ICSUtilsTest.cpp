/*
 * Checks how TSocketRW turns a byte stream into messages and messages into frames. A frame is a
 * decimal length, a semicolon and the payload, or in the lower-layer mode a payload between start
 * and end bytes. Many tests push literal chunks through ProcessChunk with a TProbe that records
 * the callbacks; others let ReadString fetch the bytes from a device or a real socket. Streams are
 * replayed with many different cuts, because the payloads delivered must not depend on where the
 * transport splits them. The remaining tests cover size limits, broken framing, handlers that
 * throw or destroy the reader, and sending.
 */
#include "messaging/ICSUtils.h"

#include "messaging/SocketMessagesUtils.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// A reader on a buffer that stands for the connection, with every event
// written down.
struct TProbe
{
    TProbe()
    {
        // The device has to be open from the start, because tests recognise a broken link by
        // finding it closed.
        Device.open(QIODevice::ReadWrite);
        Reader.OnReadSocketReady = [this](TSocketRW*, QByteArray& S) {
            Payloads.append(S);
            // The event text keeps only the first 20 bytes so that failure output stays readable;
            // the full payload is in Payloads.
            Events.append(QStringLiteral("ready ") + QString::fromLatin1(S.left(20)));
        };
        Reader.OnReadBytesStart = [this](TSocketRW*, quint32& Size) {
            Events.append(QStringLiteral("start %1").arg(Size));
        };
        Reader.OnReadBytesRead = [this](TSocketRW*, quint32& Position) {
            Events.append(QStringLiteral("read %1").arg(Position));
        };
        Reader.OnReadBytesEnd = [this](TSocketRW*) { Events.append(QStringLiteral("end")); };
    }

    // Goes past the device and straight into the reader, so each chunk has exactly the size the
    // test chose.
    void Feed(const QList<QByteArray>& Chunks)
    {
        for (const QByteArray& chunk : Chunks)
            Reader.ProcessChunk(chunk);
    }

    QBuffer Device;
    // Declared after Device, whose address it takes, and so destroyed before it. The callbacks
    // hold the probe's own address as well, so a probe must not be copied or moved; tests that
    // keep several hold them by pointer.
    TSocketRW Reader{&Device, nullptr};
    QList<QByteArray> Payloads;
    QStringList Events;
};

QList<QByteArray> Payloads(const QList<QByteArray>& Chunks)
{
    TProbe probe;
    // A new reader starts with the lower login limit, which the larger payloads here would exceed.
    probe.Reader.SetMaxFrameBytes(TSocketRW::DefaultFrameLimit);
    probe.Feed(Chunks);
    return probe.Payloads;
}

// An Offset equal to the stream's size is allowed and gives the whole stream followed by an empty
// chunk.
QList<QByteArray> SplitAt(const QByteArray& Stream, qsizetype Offset)
{
    return {Stream.left(Offset), Stream.mid(Offset)};
}

QList<QByteArray> Bytewise(const QByteArray& Stream)
{
    QList<QByteArray> chunks;
    for (char c : Stream)
        chunks.append(QByteArray(1, c));
    return chunks;
}

// Joins the payloads as they would travel: "a" and "bc" become "1;a2;bc".
QByteArray Framed(const QList<QByteArray>& Payloads)
{
    QByteArray stream;
    for (const QByteArray& p : Payloads)
        stream += SocketEnums::AddLength(p);
    return stream;
}

// The same seed gives the same bytes, so a test can build a stream and its expected payloads in
// separate calls. All 256 values occur as candidates, digits and semicolons included, so a payload
// may look like a length prefix.
QByteArray RandomBytes(qsizetype Size, quint32 Seed)
{
    QByteArray bytes(Size, Qt::Uninitialized);
    QRandomGenerator random(Seed);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

QList<QByteArray> ManyPayloads()
{
    QList<QByteArray> payloads;
    // i % 29 gives lengths from 0 to 28: empty payloads at i = 0, 29 and 58, and prefixes of one
    // and two digits.
    for (int i = 0; i < 80; ++i)
        payloads.append(RandomBytes(i % 29, quint32(i)));
    return payloads;
}

// A connection whose bytes arrive as the test puts them in, and are handed out
// at most MaxRead at a time, as a socket's reads may be shorter than what it
// announced.
class TDripDevice : public QIODevice
{
public:
    explicit TDripDevice(qint64 aMaxRead) : MaxRead(aMaxRead) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // The base class may hold bytes it has already read ahead; without them the count would be too
    // low.
    qint64 bytesAvailable() const override { return Pending.size() + QIODevice::bytesAvailable(); }
    void Put(const QByteArray& Bytes) { Pending += Bytes; }

protected:
    // With nothing pending it returns 0, which means no data for now, and not -1, which would
    // report an error.
    qint64 readData(char* Data, qint64 Size) override
    {
        // With MaxRead 7 and 12 bytes pending, a request for 65536 gets 7, and the other 5 wait
        // for the next read.
        const qint64 n = std::min({Size, MaxRead, qint64(Pending.size())});
        if (n > 0)
            std::memcpy(Data, Pending.constData(), size_t(n));
        Pending.remove(0, n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 MaxRead;
    QByteArray Pending;
};

// The payloads a reader delivers when Stream arrives in the given pieces, each
// read from the device as a socket's readyRead would.
QList<QByteArray> PayloadsFromDevice(const QByteArray& Stream, const QList<qsizetype>& Cuts, qint64 MaxRead,
                                     qint64* Total = nullptr)
{
    TDripDevice device(MaxRead);
    TSocketRW reader(&device, nullptr);
    reader.SetMaxFrameBytes(TSocketRW::DefaultFrameLimit);
    QList<QByteArray> payloads;
    reader.OnReadSocketReady = [&](TSocketRW*, QByteArray& S) { payloads.append(S); };
    qsizetype from = 0;
    // Cuts are ascending offsets, and the stream's end is added as the last one. For 7 bytes and a
    // cut at 3 the pieces are 0 to 3 and 3 to 7.
    for (qsizetype cut : Cuts + QList<qsizetype>{Stream.size()}) {
        device.Put(Stream.mid(from, cut - from));
        from = cut;
        // Called once per piece, so the reader has to go on until the device is empty, even if a
        // single read hands out only 7 bytes.
        reader.ReadString();
    }
    if (Total)
        *Total = reader.ReadBytesTotal();
    return payloads;
}

} // namespace

using TestSupport::WaitUntil;

TEST(SocketRW, ReadsFromTheDeviceHoweverItIsCut)
{
    // Beyond one read chunk, so that its payload is read in several pieces.
    const QByteArray big = RandomBytes(TSocketRW::ReadChunkSize * 2 + 17, 5);
    const struct
    {
        const char* Name;
        QByteArray Stream;
        QList<QByteArray> Expected;
    } cases[] = {
        {"one frame", "5;hello", {"hello"}},
        {"empty payloads", "0;0;3;abc0;", {"", "", "abc", ""}},
        {"ten-digit length", "0000000012;abcdefghijkl1;d", {"abcdefghijkl", "d"}},
        {"many frames", Framed(ManyPayloads()), ManyPayloads()},
        {"large frame between small ones", Framed({"a", big, "bc"}), {"a", big, "bc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const qsizetype size = c.Stream.size();
        // Cuts at every offset of a small stream; around each frame's edges
        // and the read chunk's size in the large one.
        QList<qsizetype> offsets;
        // A small stream can be cut at every inner offset, which includes the places inside a
        // prefix and just before or after its semicolon.
        if (size < 2000) {
            for (qsizetype offset = 1; offset < size; ++offset)
                offsets.append(offset);
        } else {
            // The first frame, "1;a", takes 3 bytes, so offset 4 lies in the large frame's prefix;
            // the last one, "2;bc", takes 4 and starts at size - 4. Three offsets on either side
            // of each place are tried, never 0 or the end, where nothing would be cut.
            for (qsizetype at : {qsizetype(0), qsizetype(2 + 1 + 1), qsizetype(size - 4),
                                 TSocketRW::ReadChunkSize, size / 2})
                for (qsizetype offset = std::max<qsizetype>(1, at - 3); offset <= at + 3 && offset < size;
                     ++offset)
                    offsets.append(offset);
        }
        // The first value is in effect no bound, the second splits even short frames over several
        // reads, and the third lies between them.
        for (qint64 maxRead : {qint64(1) << 40, qint64(7), qint64(65536)}) {
            if (maxRead < 100 && size > 2000)
                continue; // byte-sized reads of megabytes say nothing more
            SCOPED_TRACE(maxRead);
            qint64 total = 0;
            ASSERT_EQ(PayloadsFromDevice(c.Stream, {}, maxRead, &total), c.Expected);
            // The total counts prefixes as well as payloads: 7 for "5;hello".
            EXPECT_EQ(total, size);
            for (qsizetype offset : offsets)
                ASSERT_EQ(PayloadsFromDevice(c.Stream, {offset}, maxRead), c.Expected)
                    << "split at " << offset;
            // Equal pieces of every small size, the length prefixes included.
            for (qsizetype piece = 1; piece <= 5; ++piece) {
                QList<qsizetype> cuts;
                for (qsizetype cut = piece; cut < size && cuts.size() < 5000; cut += piece)
                    cuts.append(cut);
                // A list that reached 5000 cuts was stopped early and would leave one long last
                // piece, so that piece size is passed over.
                if (cuts.size() < 5000) {
                    ASSERT_EQ(PayloadsFromDevice(c.Stream, cuts, maxRead), c.Expected)
                        << "pieces of " << piece;
                }
            }
        }
    }
}

// Repeats the cutting with ProcessChunk alone, without a device whose reads could join or split
// the chunks again.
TEST(SocketRW, ReassemblesHoweverTheStreamIsCut)
{
    auto hello = CreateSocketMessage(MessageTypeHandshake, msHello);
    const QByteArray helloRecord = hello->SaveToString();
    // Only the length decides where a payload ends. In "0;0;4;12;;2;;;" two empty frames come
    // first, then 4 bytes "12;;", then 2 bytes ";;", although both payloads contain separators.
    const struct
    {
        const char* Name;
        QByteArray Stream;
        QList<QByteArray> Expected;
    } cases[] = {
        {"one frame", "5;hello", {"hello"}},
        {"empty payload", "0;", {""}},
        {"two frames", "5;hello3;abc", {"hello", "abc"}},
        {"digits and separators inside", "0;0;4;12;;2;;;", {"", "", "12;;", ";;"}},
        {"ten-digit length", "0000000003;abc1;d", {"abc", "d"}},
        {"a client's hello", SocketEnums::AddLength(helloRecord), {helloRecord}},
        // An old special case cut 32 bytes off any chunk holding this text.
        {"server banner in a payload",
         SocketEnums::AddLength("220 Welcome to OverByte ICS TCP/IP server\r\nrest of the payload"),
         {"220 Welcome to OverByte ICS TCP/IP server\r\nrest of the payload"}},
        {"many frames", Framed(ManyPayloads()), ManyPayloads()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Payloads({c.Stream}), c.Expected);
        EXPECT_EQ(Payloads(Bytewise(c.Stream)), c.Expected);
        for (qsizetype offset = 1; offset < c.Stream.size(); ++offset)
            ASSERT_EQ(Payloads(SplitAt(c.Stream, offset)), c.Expected) << "split at " << offset;
    }
}

TEST(SocketRW, MultiMegabytePayload)
{
    const QByteArray big = RandomBytes(5 * 1024 * 1024 + 3, 7);
    const QByteArray stream = Framed({"a", big, "b"});
    // Random cuts, and reads of the device as a socket would deliver them.
    QList<QByteArray> chunks;
    QRandomGenerator random(11);
    for (qsizetype pos = 0; pos < stream.size();) {
        // The upper bound is exclusive and the lower one is 1, so every step moves forward by 1 to
        // 69999 bytes. The last chunk is simply shorter, because mid stops at the end.
        const qsizetype size = random.bounded(1, 70000);
        chunks.append(stream.mid(pos, size));
        pos += size;
    }
    EXPECT_EQ(Payloads(chunks), QList<QByteArray>({"a", big, "b"}));

    TProbe probe;
    probe.Reader.SetMaxFrameBytes(TSocketRW::DefaultFrameLimit);
    QList<qsizetype> reads;
    // Notes the size of each raw read, which shows how the reader divides up a long stretch of
    // buffered data.
    probe.Reader.OnSaveRawBytes = [&](TSocketRW*, const QByteArray& Bytes) { reads.append(Bytes.size()); };
    probe.Device.write(stream);
    // Writing left the position at the end of the buffer, where there would be nothing to read.
    probe.Device.seek(0);
    probe.Reader.ReadString(); // everything buffered, not one read
    ASSERT_EQ(probe.Payloads, QList<QByteArray>({"a", big, "b"}));
    // Division rounded up: 10 bytes in chunks of 4 would need (10 + 3) / 4 = 3 reads.
    EXPECT_EQ(reads.size(), (stream.size() + TSocketRW::ReadChunkSize - 1) / TSocketRW::ReadChunkSize);
    EXPECT_EQ(*std::max_element(reads.begin(), reads.end()), TSocketRW::ReadChunkSize);
    EXPECT_EQ(probe.Reader.ReadBytesTotal(), stream.size());
    EXPECT_EQ(probe.Reader.ReadBytes(), 1u); // of the last frame
}

TEST(SocketRW, ProgressEvents)
{
    // A frame completed by the last byte of a chunk gives no "read" event. One still incomplete
    // gives the number of payload bytes so far, as "read 3" after "5;hel". One with more bytes
    // behind it in the same chunk gives its full length, hence "read 5" in the case with two
    // frames. A prefix alone brings just the start.
    const struct
    {
        const char* Name;
        QList<QByteArray> Chunks;
        QStringList Events;
        TSocketReadState State;
    } cases[] = {
        {"whole frame", {"5;hello"}, {"start 5", "ready hello", "end"}, SocketReadStateReaded},
        {"split payload",
         {"5;hel", "lo"},
         {"start 5", "read 3", "ready hello", "end"},
         SocketReadStateReaded},
        // One byte short is not complete: it waits for the last byte.
        {"one byte short", {"5;hell"}, {"start 5", "read 4"}, SocketReadStateReading},
        {"last byte later",
         {"5;hell", "o"},
         {"start 5", "read 4", "ready hello", "end"},
         SocketReadStateReaded},
        {"frame followed by another",
         {"5;hello3;abc"},
         {"start 5", "read 5", "ready hello", "end", "start 3", "ready abc", "end"},
         SocketReadStateReaded},
        {"prefix cut in two",
         {"1", "3;abcdefghijklm"},
         {"start 13", "ready abcdefghijklm", "end"},
         SocketReadStateReaded},
        {"empty payload", {"0;"}, {"start 0", "ready ", "end"}, SocketReadStateReaded},
        {"prefix only", {"5;"}, {"start 5"}, SocketReadStateReading},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TProbe probe;
        probe.Feed(c.Chunks);
        EXPECT_EQ(probe.Events, c.Events);
        EXPECT_EQ(probe.Reader.SocketReadState(), c.State);
    }
}

// Three chunks of 5, 5 and 2 bytes make 12. The middle one belongs to both frames and counts for
// each, so the blocks are "hel", "lo", "a" and "bc": four in all, two of them for the last
// message.
TEST(SocketRW, CountersFollowTheStream)
{
    TProbe probe;
    probe.Feed({"5;hel", "lo3;a", "bc"});
    EXPECT_EQ(probe.Reader.ReadBytesTotal(), 12);
    EXPECT_EQ(probe.Reader.ExpectedBytes(), 3u);
    EXPECT_EQ(probe.Reader.ReadBytes(), 3u);
    EXPECT_EQ(probe.Reader.ReadBlocks(), 4u);
    EXPECT_EQ(probe.Reader.ReadBlocksProMessage(), 2u);
}

TEST(SocketRW, BrokenFramingClosesTheConnection)
{
    // After "3;abc" the next prefix begins with "d", so a payload that is too long is noticed only
    // at the following frame. 4294967296 is 2 to the power of 32 and would become 0 in a 32-bit
    // number. Ten digits are still accepted, eleven are not, whatever their value.
    const struct
    {
        const char* Name;
        QByteArray Stream;
        QList<QByteArray> Delivered;
        const char* Entry;
    } cases[] = {
        {"no digits", "x5;abc", {}, "TSocketRW.ReadString... Ungültige Längenangabe"},
        {"sign", "-5;abcde", {}, "TSocketRW.ReadString... Ungültige Längenangabe"},
        {"blank", " 5;hello", {}, "TSocketRW.ReadString... Ungültige Längenangabe"},
        {"empty prefix", ";abc", {}, "TSocketRW.ReadString... Ungültige Längenangabe"},
        {"payload longer than announced",
         "3;abcd;4;wxyz",
         {"abc"},
         "TSocketRW.ReadString... Ungültige Längenangabe"},
        {"eleven digits", "12345678901;", {}, "TSocketRW.ReadString... Längenangabe zu lang"},
        {"beyond 32 bits",
         "2;ab4294967296;",
         {"ab"},
         "TSocketRW.ReadString... Nachricht mit 4294967296 Bytes"},
        {"beyond the login limit", "65537;", {}, "TSocketRW.ReadString... Nachricht mit 65537 Bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Here the offset runs up to the full size, so the uncut stream is tried as well.
        for (qsizetype offset = 1; offset <= c.Stream.size(); ++offset) {
            // A new capture for each cut, so that the count of one entry below holds for a single
            // run.
            TProtocolCapture capture;
            TProbe probe;
            probe.Feed(SplitAt(c.Stream, offset));
            ASSERT_EQ(probe.Payloads, c.Delivered) << "split at " << offset;
            EXPECT_TRUE(probe.Reader.ProtocolViolated());
            EXPECT_FALSE(probe.Device.isOpen());
            // The fault is logged once, even when more bytes of the broken stream follow it.
            EXPECT_EQ(CountEntries(capture, ptError, QString::fromUtf8(c.Entry)), 1);
            // Nothing after the fault is taken, even a good frame.
            probe.Feed({"2;ok"});
            EXPECT_EQ(probe.Payloads, c.Delivered);
        }
    }
}

TEST(SocketRW, FrameLimitIsRaisedAfterLogin)
{
    const QByteArray large(100000, 'x');
    TProbe probe;
    EXPECT_EQ(probe.Reader.MaxFrameBytes(), TSocketRW::LoginFrameLimit);
    // A payload of exactly the limit is still accepted; the limit itself is included.
    probe.Feed({SocketEnums::AddLength(QByteArray(TSocketRW::LoginFrameLimit, 'y'))});
    EXPECT_EQ(probe.Payloads.size(), 1);
    // Takes effect on a reader already in use, from its next frame onwards.
    probe.Reader.SetMaxFrameBytes(TSocketRW::DefaultFrameLimit);
    probe.Feed({SocketEnums::AddLength(large)});
    ASSERT_EQ(probe.Payloads.size(), 2);
    EXPECT_EQ(probe.Payloads[1], large);
    EXPECT_FALSE(probe.Reader.ProtocolViolated());
}

namespace {

// The resident anonymous memory of this process, in bytes; -1 where the
// system does not tell.
qint64 ResidentAnonymousBytes()
{
    // This file exists on Linux; elsewhere opening it fails and the caller skips its test.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The label has 8 characters, so mid(8) leaves the number and its unit, which is kB: "RssAnon:
    // 1234 kB" gives 1234 * 1024 = 1263616.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

} // namespace

// Frames announced at the largest size a logged-in peer is sent, whose bytes
// come only in part, cost the memory of what arrived, on every connection at
// once, not that of what they announce; a frame whose rest arrives is
// delivered whole.
TEST(SocketRW, AnAnnouncedFrameCostsOnlyTheMemoryOfWhatArrived)
{
    const qint64 announced = TSocketRW::LargestFrameBytes;
    const QByteArray arrived = RandomBytes(256 * 1024, 3);
    const QByteArray rest(announced - arrived.size(), 'r');
    // Measured after the two large test buffers are built, so their memory does not count as
    // growth.
    const qint64 before = ResidentAnonymousBytes();
    if (before < 0)
        GTEST_SKIP() << "the system tells no resident memory";
    std::vector<std::unique_ptr<TProbe>> probes;
    for (int i = 0; i < 8; ++i) {
        auto probe = std::make_unique<TProbe>();
        // Raises the frame limit; under the login limit the announced length would be refused at
        // once.
        probe->Reader.SetLoggedIn();
        // Each probe receives 256 KiB in two chunks, so the eight together hold about 2 MiB of
        // data, far below the bound checked after the loop.
        probe->Feed({SocketEnums::LengthPrefix(announced) + arrived.left(1000), arrived.mid(1000)});
        EXPECT_TRUE(probe->Payloads.isEmpty());
        probes.push_back(std::move(probe));
    }
    // Eight times the announced size would be half a gigabyte.
    EXPECT_LT(ResidentAnonymousBytes() - before, 64 * 1024 * 1024);

    // One frame is completed to show that the sparing use of memory loses nothing of the payload.
    TProbe& whole = *probes.front();
    for (qsizetype at = 0; at < rest.size(); at += TSocketRW::ReadChunkSize)
        whole.Feed({rest.mid(at, TSocketRW::ReadChunkSize)});
    ASSERT_EQ(whole.Payloads.size(), 1);
    EXPECT_EQ(whole.Payloads[0].size(), announced);
    EXPECT_TRUE(whole.Payloads[0].startsWith(arrived));
    // Compares through views, which avoids another copy of a payload this large.
    EXPECT_EQ(QByteArrayView(whole.Payloads[0]).sliced(arrived.size()), QByteArrayView(rest));
    EXPECT_FALSE(whole.Reader.ProtocolViolated());
}

// An owner that answers frames beyond the limit itself gets the head of each
// at once, however the stream is cut; the rest is passed over unkept and the
// next frame is delivered as usual. Beyond the hard limit it still breaks.
TEST(SocketRW, AFrameBeyondTheLimitIsPassedOverAndItsHeadHandedOn)
{
    // Three times the size of a head, so most of the frame has to be skipped after the head has
    // been handed on.
    const QByteArray refused = RandomBytes(3 * TSocketRW::RefusedHeadBytes, 7);
    const QByteArray stream = Framed({"ab", refused, "cd", "ef"});
    // "2;ab" takes 4 bytes, so a cut at 5 falls inside the refused frame's prefix. The last value
    // leaves the stream whole.
    for (const qsizetype offset :
         {qsizetype(1), qsizetype(5), qsizetype(4000), qsizetype(9000), stream.size()}) {
        SCOPED_TRACE(offset);
        TProbe probe;
        probe.Reader.SetMaxFrameBytes(100);
        QList<QPair<quint64, QByteArray>> heads;
        // Exactly one payload must have been delivered by now: "ab" came before the refused frame,
        // and "cd" still lies behind it.
        probe.Reader.OnFrameRefused = [&](TSocketRW*, quint64 Length, const QByteArray& Head) {
            heads.append({Length, Head});
            // At once: no byte after the head needs to be there yet.
            EXPECT_TRUE(probe.Payloads.size() == 1);
        };
        probe.Feed(SplitAt(stream, offset));
        EXPECT_EQ(probe.Payloads, (QList<QByteArray>{"ab", "cd", "ef"}));
        ASSERT_EQ(heads.size(), 1);
        EXPECT_EQ(heads[0].first, quint64(refused.size()));
        // The head as the message record's head is read from it.
        TSocketMessageHeadSkimmer skimmer{qint32{TSocketRW::RefusedHeadBytes}};
        // The skimmer is given the whole payload, while the reader may have seen it in two pieces;
        // both must arrive at the same head.
        skimmer.Add(refused.constData(), refused.size());
        EXPECT_EQ(heads[0].second, skimmer.Head());
        EXPECT_FALSE(probe.Reader.ProtocolViolated());
        // The owner hears of a refused frame only through OnFrameRefused; it gets no start event
        // that would never be followed by an end.
        EXPECT_FALSE(probe.Events.contains(QStringLiteral("start %1").arg(refused.size())));
    }
    // Answered from the message's head alone, before the rest is sent,
    // whatever length the frame announces.
    TSocketMessage message;
    message.Command = msLaborauftrag;
    message.Parameter5 = "0123456789ABCDEF0123456789ABCDEF";
    const QByteArray record = message.SaveToString();
    // 5 GiB does not fit into 32 bits, so the length has to reach the handler as a 64-bit number.
    for (const qint64 length :
         {qint64(200000000), qint64(TSocketRW::DefaultFrameLimit) + 1, qint64(5) * 1024 * 1024 * 1024}) {
        SCOPED_TRACE(length);
        TProbe probe;
        probe.Reader.SetMaxFrameBytes(100);
        QList<QPair<quint64, QByteArray>> heads;
        probe.Reader.OnFrameRefused = [&](TSocketRW*, quint64 Length, const QByteArray& Head) {
            heads.append({Length, Head});
        };
        // Only the record follows the prefix, far less than announced, so the handler cannot be
        // waiting for the frame to be complete.
        probe.Feed({SocketEnums::LengthPrefix(length) + record});
        ASSERT_EQ(heads.size(), 1);
        EXPECT_EQ(heads[0].first, quint64(length));
        TSocketMessage head;
        ASSERT_TRUE(head.LoadHead(heads[0].second));
        EXPECT_EQ(head.Parameter5, message.Parameter5);
        EXPECT_FALSE(probe.Reader.ProtocolViolated());
    }
    // Without a handler for refused frames, a frame over the limit still breaks the link.
    TProtocolCapture capture;
    TProbe beyond;
    beyond.Reader.SetMaxFrameBytes(100);
    // The prefix is enough: 101 is one above the limit, and no payload byte has been sent.
    beyond.Feed({SocketEnums::LengthPrefix(101)});
    EXPECT_TRUE(beyond.Reader.ProtocolViolated());
}

TEST(SocketRW, AFailingHandlerCostsOnlyItsOwnPayload)
{
    TProtocolCapture capture;
    TProbe probe;
    QList<QByteArray> seen;
    probe.Reader.OnReadSocketReady = [&](TSocketRW*, QByteArray& S) {
        seen.append(S);
        if (S == "b")
            throw std::runtime_error("boom");
    };
    probe.Reader.OnReadBytesEnd = [&](TSocketRW*) {
        // True only after "c": the handler for "b" threw with two entries in the list, and "d"
        // makes four.
        if (seen.size() == 3)
            throw 42; // not even a std::exception
    };
    probe.Feed({"1;a1;b1;c1;d"});
    EXPECT_EQ(seen, QList<QByteArray>({"a", "b", "c", "d"}));
    EXPECT_EQ(CountEntries(capture, ptException, QStringLiteral("TSocketRW.ReadString: b / boom")), 1);
    // Both failures carry this beginning: the exception for "b" and the thrown number, which has
    // no message text.
    EXPECT_EQ(CountEntries(capture, ptException, QStringLiteral("TSocketRW.ReadString: ")), 2);
    EXPECT_FALSE(probe.Reader.ProtocolViolated());
}

TEST(SocketRW, AHandlerMayTakeThePayload)
{
    TProbe probe;
    QByteArray taken;
    // The payload is passed by a reference that can be changed, so a handler may move it out. The
    // reader must not use its content afterwards, and the second frame shows that it can still
    // collect a new one.
    probe.Reader.OnReadSocketReady = [&](TSocketRW*, QByteArray& S) { taken = std::move(S); };
    probe.Feed({"5;hel", "lo"});
    EXPECT_EQ(taken, "hello");
    probe.Feed({"3;abc"});
    EXPECT_EQ(taken, "abc");
}

TEST(SocketRW, AHandlerMayDestroyTheReader)
{
    QBuffer device;
    device.open(QIODevice::ReadWrite);
    device.write("1;a1;b1;c");
    device.seek(0);
    auto reader = std::make_unique<TSocketRW>(&device, nullptr);
    QList<QByteArray> seen;
    reader->OnReadSocketReady = [&](TSocketRW*, QByteArray& S) {
        seen.append(S);
        // The callback was stored in the reader that is destroyed here, so this has to stay its
        // last statement. ReadString is still running at this point and must return without
        // touching its object or the two frames left.
        reader.reset();
    };
    reader->ReadString();
    EXPECT_EQ(seen, QList<QByteArray>({"a"}));
    EXPECT_FALSE(reader);
}

TEST(SocketRW, AClosedConnectionDeliversNothingMore)
{
    TProbe probe;
    probe.Reader.OnReadSocketReady = [&](TSocketRW*, QByteArray& S) {
        probe.Payloads.append(S);
        // All three frames are already in the reader's hands, so it has to look at the device
        // again after each delivery.
        probe.Device.close();
    };
    probe.Feed({"1;a1;b1;c"});
    EXPECT_EQ(probe.Payloads, QList<QByteArray>({"a"}));
}

TEST(SocketRW, LowerLayerFrames)
{
    const struct
    {
        const char* Name;
        // The literals are broken up because a hex escape takes in every hex digit after it:
        // written in one piece, "\x0b" and "abc" would be read as a single number.
        QByteArray Stream;
        QList<QByteArray> Expected;
        // The number of error entries expected. A frame without its start byte is still delivered,
        // end bytes included, but brings one complaint.
        int Complaints;
    } cases[] = {
        {"one frame",
         "\x0b"
         "abc\x1c\x0d",
         {"abc"},
         0},
        {"two frames",
         "\x0b"
         "abc\x1c\x0d\x0b"
         "de\x1c\x0d",
         {"abc", "de"},
         0},
        {"end bytes apart",
         "\x0b"
         "a\x1c"
         "b\x1c\x0d",
         {"a\x1c"
          "b"},
         0},
        {"no start byte", "abc\x1c\x0d", {"abc\x1c\x0d"}, 1},
        {"unfinished",
         "\x0b"
         "abc",
         {},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (qsizetype offset = 1; offset <= c.Stream.size(); ++offset) {
            TProtocolCapture capture;
            TProbe probe;
            probe.Reader.SetSocketTransferMode(SocketTransferModeLowerLayer);
            probe.Feed(SplitAt(c.Stream, offset));
            ASSERT_EQ(probe.Payloads, c.Expected) << "split at " << offset;
            EXPECT_EQ(CountEntries(capture, ptError, QStringLiteral("ExcludeFrame... ")), c.Complaints);
            // This mode tells no progress.
            EXPECT_EQ(probe.Events.filter(QStringLiteral("ready")).size(), probe.Events.size());
        }
    }

    // An endless frame is cut off at the limit.
    TProtocolCapture capture;
    TProbe probe;
    probe.Reader.SetSocketTransferMode(SocketTransferModeLowerLayer);
    probe.Reader.SetMaxFrameBytes(10);
    // Ten payload bytes are still within the limit; the next four exceed it and no end mark has
    // come, so the reader gives up instead of collecting further.
    probe.Feed({"\x0b"
                "0123456789",
                "ABCD"});
    EXPECT_TRUE(probe.Reader.ProtocolViolated());
    EXPECT_FALSE(probe.Device.isOpen());
}

TEST(SocketRW, SendStringFramesEachMode)
{
    const struct
    {
        TSocketTransferMode Mode;
        QByteArray Written;
    } cases[] = {
        {SocketTransferModeSizeable, "5;hello"},
        {SocketTransferModeLowerLayer, "\x0bhello\x1c\x0d"},
        {SocketTransferModeNone, ""},
    };
    for (const auto& c : cases) {
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        TSocketRW writer(&device, nullptr);
        writer.SetSocketTransferMode(c.Mode);
        // The result counts the framing too: 7 bytes for "5;hello", and 1 + 5 + 2 = 8 in the
        // lower-layer mode. Without a mode nothing is written and the result is 0.
        EXPECT_EQ(writer.SendString("hello"), c.Written.size());
        EXPECT_EQ(device.data(), c.Written);
        EXPECT_EQ(writer.WriteBytesTotal(), c.Written.size());
    }
}

TEST(SocketRW, SendingOnAClosedConnectionIsRefused)
{
    TProtocolCapture capture;
    QBuffer device;
    // The buffer was never opened, which counts as a closed connection.
    TSocketRW writer(&device, nullptr);
    EXPECT_EQ(writer.SendString("hello"), 0);
    EXPECT_EQ(CountEntries(capture, ptError,
                           QStringLiteral("TSocketRW.SendString... Verbindung ist getrennt, Daten "
                                          "können nicht gesendet werden!")),
              1);
    auto gone = std::make_unique<QBuffer>();
    gone->open(QIODevice::WriteOnly);
    TSocketRW orphan(gone.get(), nullptr);
    // The device is destroyed while the writer still refers to it. The following calls must notice
    // this and not use the old pointer.
    gone.reset();
    EXPECT_EQ(orphan.SendString("hello"), 0);
    orphan.ReadString(); // nothing to read from a device that went
    EXPECT_EQ(writer.WriteBytesTotal(), 0);
}

namespace {

// Fifty messages one way, then a frame beyond the login limit: the receiving
// side aborts the link, and its owner drops the reader while it is at work.
template <class Socket> void ExchangeAndBreak(Socket* Client, Socket* Server)
{
    TSocketRW sender(Client, nullptr);
    auto receiver = std::make_unique<TSocketRW>(Server, nullptr);
    QList<QByteArray> parameters;
    receiver->OnReadSocketReady = [&](TSocketRW*, QByteArray& S) {
        TSocketMessage message;
        ASSERT_TRUE(message.LoadFromString(S));
        parameters.append(message.Parameter1);
    };
    QObject::connect(Server, &Socket::readyRead, [&] {
        // The signal stays connected after the receiver has been dropped, so a late readyRead may
        // find it gone.
        if (receiver)
            receiver->ReadString();
    });
    for (int i = 0; i < 50; ++i) {
        auto message = CreateSocketMessage(MessageTypeServiceCommand, msGetTableData, QByteArray::number(i));
        EXPECT_GT(sender.SendString(message->SaveToString()), 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return parameters.size() == 50; }));
    // The numbers 0 to 49 travel in Parameter1; the first and the last one show that the order was
    // kept.
    EXPECT_EQ(parameters.front(), "0");
    EXPECT_EQ(parameters.back(), "49");

    // Begins only after the good messages, so it holds nothing but what the oversized frame
    // causes.
    TProtocolCapture capture;
    QObject::connect(Server, &Socket::disconnected, [&] { receiver.reset(); });
    // One byte above what the receiver accepts before a login. The sender does not apply that
    // limit to its own frames, so sending succeeds.
    EXPECT_GT(sender.SendString(QByteArray(TSocketRW::LoginFrameLimit + 1, 'x')), 0);
    ASSERT_TRUE(WaitUntil([&] { return !receiver; }));
    EXPECT_EQ(CountEntries(capture, ptError, QStringLiteral("TSocketRW.ReadString... Nachricht mit")), 1);
    // The client learns of the break only through the event loop; sending before that could still
    // succeed.
    ASSERT_TRUE(WaitUntil([&] { return Client->state() == Socket::UnconnectedState; }));
    EXPECT_EQ(sender.SendString("late"), 0);
}

} // namespace

TEST(SocketRW, MessagesTravelOverALocalSocket)
{
    TLocalSocketPair pair;
    ExchangeAndBreak(pair.Client(), pair.Server());
}

TEST(SocketRW, MessagesTravelOverTcp)
{
    TTcpSocketPair pair;
    // The base class is named explicitly, since the state and the disconnected signal used in the
    // template are declared there.
    ExchangeAndBreak<QAbstractSocket>(pair.Client(), pair.Server());
}

TEST(SocketRW, SocketStateTexts)
{
    using ICSUtils::SocketStateToString;
    EXPECT_EQ(SocketStateToString(QAbstractSocket::UnconnectedState), QStringLiteral("Closed"));
    // A host lookup has no text of its own name; it is reported as "Opened".
    EXPECT_EQ(SocketStateToString(QAbstractSocket::HostLookupState), QStringLiteral("Opened"));
    EXPECT_EQ(SocketStateToString(QAbstractSocket::ConnectingState), QStringLiteral("Connecting"));
    EXPECT_EQ(SocketStateToString(QAbstractSocket::ConnectedState), QStringLiteral("Connected"));
    EXPECT_EQ(SocketStateToString(QAbstractSocket::BoundState), QStringLiteral("Bound"));
    EXPECT_EQ(SocketStateToString(QAbstractSocket::ListeningState), QStringLiteral("Listening"));
}

namespace {

TEST(SocketRWQueue, APeerThatDoesNotReadIsCutOffOnceTooMuchWaitsForIt)
{
    TProtocolCapture capture;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpSocket sender;
    sender.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return server.hasPendingConnections(); }));
    // The peer's side is accepted and never read.
    std::unique_ptr<QTcpSocket> silent(server.nextPendingConnection());
    // Sending must not begin earlier, because it would be refused on a connection that is not yet
    // open.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return sender.state() == QAbstractSocket::ConnectedState; }));

    TSocketRW writer(&sender, nullptr);
    EXPECT_EQ(writer.MaxQueuedBytes(), TSocketRW::LoginQueueLimit);
    const QByteArray payload(256 * 1024, 'x');
    int sent = 0;
    // However much the system buffers, the writer gives up within a bounded
    // number of frames instead of keeping them all.
    while (sent < 10000 && writer.SendString(payload) > 0) {
        ++sent;
        // The limit can be exceeded by the one frame that was just accepted. The extra 16 bytes
        // leave room for its prefix, here "262144;" with 7.
        EXPECT_LE(writer.QueuedBytes(), TSocketRW::LoginQueueLimit + payload.size() + 16);
    }
    // Shows that the loop ended because a send was refused and not because the counter ran out.
    EXPECT_LT(sent, 10000);
    EXPECT_EQ(sender.state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(CountEntries(capture, ptError,
                           QStringLiteral("TSocketRW.SendString... die Gegenstelle nimmt nichts ab")),
              1);

    // After the login the bound is the usual one.
    writer.SetLoggedIn();
    EXPECT_EQ(writer.MaxQueuedBytes(), TSocketRW::DefaultQueueLimit);
    EXPECT_EQ(writer.MaxFrameBytes(), TSocketRW::DefaultFrameLimit);
}

} // namespace
