/*
 * Moves integers, doubles and length-prefixed texts between little-endian bytes and a QIODevice,
 * working in memory where it can and through StreamUtils on the device otherwise. The reader
 * advances its own FPos and lets the device's position lag, so the two are brought together before
 * device access and on Sync. The writer stages fields in FStage; they reach the device through
 * Finish, which large texts and Between also call. Its destructor writes nothing, so a caller must
 * finish first or lose what is still staged. The current text source and table reader are
 * per-thread chains linked by FOuter, so such objects must end in reverse order of their creation.
 */
#include "persistence/StreamClassesRecordIO.h"

#include "core/StreamUtils.h"
#include "platform/LargePages.h"

#include <QBuffer>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace StreamClassesRecordIO {

namespace {

// Staging buffers are handed back and reused: writing single records (a
// socket message, a row) would otherwise allocate one each time.
class TStagePool
{
public:
    QByteArray Take()
    {
        if (FFree.empty())
            return {};
        QByteArray stage = std::move(FFree.back());
        FFree.pop_back();
        return stage;
    }
    // Handed back at full size: the writer keeps its own count of the bytes used.
    void Give(QByteArray&& Stage)
    {
        // Keeps at most 8 buffers of up to 1 MiB (1 << 20 bytes) each; a larger one is freed, so
        // one big record does not pin its memory to the thread.
        if (FFree.size() < 8 && !Stage.isEmpty() && Stage.size() <= 1 << 20)
            FFree.push_back(std::move(Stage));
    }

private:
    std::vector<QByteArray> FFree;
};

// One pool per thread needs no lock; a buffer goes to the pool of the thread on which its writer
// is destroyed.
thread_local TStagePool StagePool;

[[noreturn]] void RaiseWriteError(QIODevice& F)
{
    throw StreamUtils::EStreamError("Stream-Schreibfehler an Position " + std::to_string(qint32(F.pos())));
}

} // namespace

// ---------------------------------------------------------------------------
// TTextsOfSource

thread_local constinit TTextsOfSource* TTextsOfSource::Current = nullptr;

// FTakes is settled once, here: the first text taken makes the block shared, so testing again
// later would refuse the second. An array without a block of its own (empty, or over raw data) has
// no reference count to share and is not taken from.
TTextsOfSource::TTextsOfSource(QByteArray& Source)
    : FOuter(std::exchange(Current, this)), FSource(Source),
      FTakes(Source.data_ptr().d_ptr() && !Source.data_ptr()->isShared())
{
}

TTextsOfSource::~TTextsOfSource()
{
    Current = FOuter;
    if (!FTakes)
        return;
    // The byte after a text may be the first byte of the next field, for instance its length, so
    // closing the texts any earlier would corrupt what is still to be read.
    for (char* end : FEnds)
        *end = '\0';
    // Drops only Source's own reference; the block lives on until the last text taken from it is
    // gone.
    FSource = QByteArray();
}

bool TTextsOfSource::Take(const char* Text, qint64 Count, QByteArray& Value)
{
    TTextsOfSource* texts = Current;
    if (!texts || !texts->FTakes || Count < TakenBytes)
        return false;
    QByteArray::DataPointer& source = texts->FSource.data_ptr();
    const char* begin = source.data();
    // A text may end exactly at Source's end, where its closing byte falls on Source's own
    // terminating zero.
    if (Text < begin || Text + Count > begin + source.size)
        return false;
    // The zero byte after it is written once the record is read.
    char* at = const_cast<char*>(Text);
    // The DataPointer built from a header adopts a reference without adding one, so it is counted
    // by hand; otherwise the block would be freed while texts still point into it.
    source.d_ptr()->ref_.ref();
    Value = QByteArray(QByteArray::DataPointer(source.d_ptr(), at, Count));
    texts->FEnds.push_back(at + Count);
    return true;
}

// ---------------------------------------------------------------------------
// TRecordReader

TRecordReader::TRecordReader(QIODevice& F) : FDevice(F), FSize(F.size()), FPos(F.pos())
{
    auto* buffer = qobject_cast<QBuffer*>(&F);
    if (buffer && buffer->isReadable()) {
        FData = buffer->data().constData();
        FWindowStart = 0;
        FWindowEnd = buffer->data().size();
        FMemoryStream = FWindowEnd == FSize;
    }
}

namespace {

thread_local constinit TTableReader* CurrentTable = nullptr;

} // namespace

TTableReader::TTableReader(QIODevice& F) : FReader(F), FOuter(CurrentTable), FShared(FReader.FromMemory())
{
    // A table on any other stream is not registered, so it neither serves Of nor hides an outer
    // table.
    if (FShared)
        CurrentTable = this;
}

TTableReader::~TTableReader()
{
    if (!FShared)
        return;
    CurrentTable = FOuter;
    FReader.Sync();
}

TRecordReader* TTableReader::Of(const QIODevice& F)
{
    // Looks at the innermost registered table only: if that one reads another stream the answer is
    // null, even when an outer one reads F.
    TTableReader* table = CurrentTable;
    return table && table->FReader.Reads(F) ? &table->FReader : nullptr;
}

QIODevice& TRecordReader::DeviceAtPos()
{
    if (FDevice.pos() != FPos)
        FDevice.seek(FPos);
    return FDevice;
}

QIODevice& TRecordReader::Device()
{
    return DeviceAtPos();
}

void TRecordReader::Resume()
{
    // Between Device and this call FPos is stale if the object read has moved the stream.
    FPos = FDevice.pos();
}

void TRecordReader::Sync()
{
    DeviceAtPos();
}

void TRecordReader::Window(qint64 End)
{
    End = std::min(End, FSize);
    if (End <= FPos || (FData && FPos >= FWindowStart && End <= FWindowEnd))
        return;
    // The new window starts at FPos and replaces the old one. With FPos 100 and End 300 it covers
    // 100 to 300; a short read gives a smaller window, and fields beyond it go through the device.
    // FPos itself does not move, though the device now stands after the window.
    FOwned = DeviceAtPos().read(End - FPos);
    FData = FOwned.constData();
    FWindowStart = FPos;
    FWindowEnd = FPos + FOwned.size();
}

namespace {

// A read through the stream itself, for what memory does not hold: the
// stream primitives give the very errors and positions of a plain read.
template <class Read> auto ThroughDevice(QIODevice& Device, qint64& Pos, Read ReadIt)
{
    // The reader takes the stream's position also when the read raises.
    struct TTakePosition
    {
        QIODevice& Device;
        qint64& Pos;
        ~TTakePosition() { Pos = Device.pos(); }
    } take{Device, Pos};
    return ReadIt(Device);
}

} // namespace

template <class T> T TRecordReader::ReadFixedThroughStream()
{
    if constexpr (std::is_same_v<T, qint32>)
        return ThroughDevice(DeviceAtPos(), FPos, &StreamUtils::ReadInteger);
    else if constexpr (std::is_same_v<T, qint64>)
        return ThroughDevice(DeviceAtPos(), FPos, &StreamUtils::ReadInt64);
    else
        return ThroughDevice(DeviceAtPos(), FPos, &StreamUtils::ReadDouble);
}

// The header's inline reads call this template from other source files, so each type needs its
// instantiation here; a further type also needs its own branch above.
template qint32 TRecordReader::ReadFixedThroughStream<qint32>();
template qint64 TRecordReader::ReadFixedThroughStream<qint64>();
template double TRecordReader::ReadFixedThroughStream<double>();

bool TRecordReader::ReadBytes(qint64 Count, QByteArray& Value)
{
    // Neither case moves the position: zero is a successful empty read, a negative count a failed
    // one.
    if (Count <= 0) {
        Value.clear();
        return Count == 0;
    }
    if (!InMemory(Count)) {
        return ThroughDevice(DeviceAtPos(), FPos, [&](QIODevice& D) {
            Value = D.read(Count);
            return Value.size() == Count;
        });
    }
    const char* at = FData + (FPos - FWindowStart);
    if (Count < TTextsOfSource::TakenBytes || !TTextsOfSource::Take(at, Count, Value))
        Value = QByteArray(at, Count);
    FPos += Count;
    return true;
}

bool TRecordReader::ReadAnsiString(QByteArray& Value, const QByteArray* Held)
{
    // A held "abc" matches the bytes 3, 0, 0, 0, 'a', 'b', 'c' and moves the position by 7. On a
    // mismatch FPos is untouched, so the ordinary read starts again at the count.
    if (Held && !Held->isEmpty() && InMemory(4)) {
        const qint64 count = FromLittleEndian<qint32>(FData + (FPos - FWindowStart));
        if (count == Held->size() && InMemory(4 + count) &&
            std::memcmp(FData + (FPos - FWindowStart) + 4, Held->constData(), size_t(count)) == 0) {
            Value = *Held;
            FPos += 4 + count;
            return true;
        }
    }
    return ReadAnsiString(Value);
}

bool TRecordReader::ReadAnsiString(QByteArray& Value)
{
    // A truncated count in a memory stream is reported by false and the error text, with the
    // position moved to the end, where ReadInteger would raise.
    if (!InMemory(4) && PastMemoryEnd()) {
        Value = StreamUtils::StreamReadErrorText;
        return false;
    }
    if (!InMemory(4))
        return ThroughDevice(DeviceAtPos(), FPos,
                             [&](QIODevice& D) { return StreamUtils::ReadAnsiString(D, Value); });
    // FPos is past the count from here on, so the check below compares with the bytes that remain:
    // in a stream of 20 bytes with the count at 10, a text may have at most 6.
    const qint32 count = ReadInteger();
    // A count that the stream cannot honour must never size an allocation.
    if (count < 0 || count > FSize - FPos) {
        Value = StreamUtils::StreamReadErrorText;
        return false;
    }
    return ReadBytes(count, Value);
}

bool TRecordReader::ReadUnicodeString(QString& Value)
{
    if (!InMemory(4) && PastMemoryEnd()) {
        Value = QString::fromLatin1(StreamUtils::StreamReadErrorText);
        return false;
    }
    if (!InMemory(4))
        return ThroughDevice(DeviceAtPos(), FPos,
                             [&](QIODevice& D) { return StreamUtils::ReadUnicodeString(D, Value); });
    const qint32 count = ReadInteger();
    // The count is in UTF-16 units, two bytes each. It is widened before doubling because
    // 1073741824 units would already overflow qint32.
    if (count < 0 || qint64(count) * 2 > FSize - FPos) {
        Value = QString::fromLatin1(StreamUtils::StreamReadErrorText);
        return false;
    }
    if (count == 0) {
        Value.clear();
        return true;
    }
    QByteArray bytes;
    const char* units = nullptr;
    // In memory the units are copied straight from the stream's bytes; otherwise they lie in
    // bytes, which must stay alive until the copy below is done.
    if (InMemory(qint64(count) * 2)) {
        units = FData + (FPos - FWindowStart);
        FPos += qint64(count) * 2;
    } else {
        if (!ReadBytes(qint64(count) * 2, bytes))
            return false;
        units = bytes.constData();
    }
    QString text(count, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
        std::memcpy(out, units, size_t(count) * 2);
    else
        for (qint32 i = 0; i < count; ++i)
            out[i] = FromLittleEndian<char16_t>(units + 2 * i);
    Value = std::move(text);
    return true;
}

// ---------------------------------------------------------------------------
// TRecordWriter

TRecordWriter::TRecordWriter(QIODevice& F)
    : FDevice(&F), FBuffer(qobject_cast<QBuffer*>(&F)), FStart(F.pos()), FStage(StagePool.Take())
{
    // A pooled buffer arrives at its full size, so its size, not its capacity, is the room
    // available. FData must be fetched again after every resize, which may move the bytes.
    FData = FStage.data();
    FCapacity = size_t(FStage.size());
}

TRecordWriter::TRecordWriter(qint64 Expected) : FDevice(nullptr), FStart(0)
{
    // With nothing expected FData stays null and FCapacity 0, and the first field makes Grow
    // allocate.
    if (Expected > 0) {
        FStage.resize(qsizetype(Expected));
        FData = FStage.data();
        FCapacity = size_t(FStage.size());
        // A large table's bytes: fresh pages, each one a fault of its own otherwise.
        LargePages::Advise(FData, FCapacity);
    }
}

TRecordWriter::~TRecordWriter()
{
    if (FDevice)
        StagePool.Give(std::move(FStage));
}

void TRecordWriter::Grow(size_t Count)
{
    // At least doubles, so that many small fields cause few reallocations: from empty, a 4-byte
    // field gives 260 bytes, and the next growth for a small field gives 520. Pointers obtained
    // from Ensure before this are no longer valid.
    FStage.resize(qsizetype(std::max(FCapacity * 2, FUsed + Count + 256)));
    FData = FStage.data();
    FCapacity = size_t(FStage.size());
}

bool TRecordWriter::WriteAnsiString(const QByteArray& Value)
{
    // Refused before anything is staged, since the length is stored as a qint32.
    if (Value.size() > std::numeric_limits<qint32>::max())
        return false;
    WriteInteger(qint32(Value.size()));
    // Not when the pieces are handed on as they go: an end position filled
    // in afterwards would not reach them.
    if (Value.size() >= DirectBytes && FBuffer && !OnPieceWritten) {
        // The length just staged, and all before it, must reach the stream ahead of the text.
        Finish();
        if (FDevice->write(Value) != Value.size())
            RaiseWriteError(*FDevice);
        // Keeps Pos in step with the stream: 104 bytes finished and a text of 2097152 put the next
        // byte at 2097256.
        FStart += Value.size();
        FBytesWritten.fetch_add(Value.size(), std::memory_order_relaxed);
        return true;
    }
    if (!Value.isEmpty())
        std::memcpy(Room(size_t(Value.size())), Value.constData(), size_t(Value.size()));
    return true;
}

bool TRecordWriter::WriteUnicodeString(const QString& Value)
{
    if (Value.size() > std::numeric_limits<qint32>::max() / 2)
        return false;
    WriteInteger(qint32(Value.size()));
    if (Value.isEmpty())
        return true;
    char* out = Room(size_t(Value.size()) * 2);
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
        std::memcpy(out, Value.utf16(), size_t(Value.size()) * 2);
    else
        for (qsizetype i = 0; i < Value.size(); ++i)
            qToLittleEndian<char16_t>(Value[i].unicode(), out + 2 * i);
    return true;
}

void TRecordWriter::Finish()
{
    if (!FDevice || FUsed == 0)
        return;
    const qint64 written = FDevice->write(FData, qint64(FUsed));
    if (written != qint64(FUsed))
        RaiseWriteError(*FDevice);
    // FStart gains what FUsed loses, so Pos is the same before and after. The bytes remain in the
    // buffer for the callback, whose view holds only until the next field is staged over them.
    FStart += written;
    FUsed = 0;
    FBytesWritten.fetch_add(written, std::memory_order_relaxed);
    if (OnPieceWritten)
        OnPieceWritten(QByteArrayView(FData, written));
}

std::atomic<qint64> TRecordWriter::FBytesWritten{0};

QByteArray TRecordWriter::Take()
{
    FBytesWritten.fetch_add(qint64(FUsed), std::memory_order_relaxed);
    FStage.resize(qsizetype(FUsed));
    // The buffer now belongs to the caller; cleared like this, a later field would allocate anew
    // instead of writing into it.
    FData = nullptr;
    FCapacity = 0;
    FUsed = 0;
    return std::move(FStage);
}

void TRecordWriter::EndRecord(qint64 RecordStart)
{
    const qint64 end = Pos();
    // The limit applies to the end position, which is stored as a qint32, not to the record's own
    // length.
    if (end > std::numeric_limits<qint32>::max())
        throw StreamUtils::EStreamError("Satz groesser als 2 GB");
    // A record begun at 100 with FStart 0 and ending at 160 gets 160, an absolute position and not
    // a length, at offset 100 of the staging buffer.
    if (RecordStart >= FStart) {
        qToLittleEndian<qint32>(qint32(end), FData + (RecordStart - FStart));
    } else {
        // Gone to the memory stream ahead of a text written straight to it.
        char bytes[4];
        qToLittleEndian<qint32>(qint32(end), bytes);
        // The stream must return here, not to Pos: bytes still staged belong at this position and
        // are written by the next Finish.
        const qint64 at = FDevice->pos();
        if (!FBuffer || !FDevice->seek(RecordStart) || FDevice->write(bytes, 4) != 4 || !FDevice->seek(at))
            RaiseWriteError(*FDevice);
    }
    // Once the outermost record is closed the count is back at 0, which lets Between write out the
    // stage.
    --FOpenRecords;
}

} // namespace StreamClassesRecordIO
