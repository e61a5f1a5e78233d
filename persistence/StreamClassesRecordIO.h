#pragma once
// The byte level of the record reader and writer. A table is read and written
// field by field, and a stream call per field costs more than the field
// itself, so records are read straight from a memory stream's bytes and
// written into a staging buffer that goes to the stream in one piece.
// Everything else (files, sockets) works through the stream as before, with
// the same positions and the same read errors.
#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <atomic>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

class QBuffer;
class QIODevice;

namespace StreamClassesRecordIO {

template <class T> T FromLittleEndian(const char* Data)
{
    if constexpr (std::is_floating_point_v<T>) {
        const quint64 bits = qFromLittleEndian<quint64>(Data);
        T value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    } else {
        return qFromLittleEndian<T>(Data);
    }
}

// While one lives on this thread, a record read from Source's bytes keeps
// its large texts as parts of Source's memory instead of copies of them: a
// large order's text is then not copied once more into fresh memory. Source
// is the caller's, not shared and not changed while it is read; once this
// ends, each text taken is closed with the zero byte every QByteArray has,
// over the byte after it in Source, and Source is left empty. A Source that
// is shared is read as ever.
class TTextsOfSource
{
public:
    explicit TTextsOfSource(QByteArray& Source);
    ~TTextsOfSource();
    TTextsOfSource(const TTextsOfSource&) = delete;
    TTextsOfSource& operator=(const TTextsOfSource&) = delete;

    // Texts of at least this many bytes are taken.
    static constexpr qint64 TakenBytes = 1024 * 1024;
    // Value as the Count bytes at Text, when they are large and lie in the
    // Source of the one living on this thread; false otherwise.
    static bool Take(const char* Text, qint64 Count, QByteArray& Value);

private:
    static thread_local TTextsOfSource* Current;
    TTextsOfSource* FOuter;
    QByteArray& FSource;
    bool FTakes;
    std::vector<char*> FEnds;
};

class TRecordReader
{
public:
    // Reads from F's position; nested records of the same stream share it.
    explicit TRecordReader(QIODevice& F);
    TRecordReader(const TRecordReader&) = delete;
    TRecordReader& operator=(const TRecordReader&) = delete;

    bool Reads(const QIODevice& F) const { return &FDevice == &F; }
    qint64 Pos() const { return FPos; }
    // The stream is a memory stream whose bytes the reader reads in place:
    // they stay where they are while the reader lives.
    bool FromMemory() const { return FMemoryStream; }
    qint64 Size() const { return FSize; }
    void Seek(qint64 Position) { FPos = Position; }

    // Makes the bytes up to End (a record's end position) readable from memory
    // when the stream is not a memory stream already.
    void Window(qint64 End);

    // As the stream primitives: read errors raise "Stream-Lesefehler an
    // Position N"; the string reads return false when the count does not fit.
    qint32 ReadInteger() { return ReadFixed<qint32>(); }
    qint64 ReadInt64() { return ReadFixed<qint64>(); }
    double ReadDouble() { return ReadFixed<double>(); }
    // The same, but a read past the end of a memory stream gives false, the
    // position left where the stream's read leaves it (its end). Damaged
    // input is ordinary there, and a throw per refused record is costly.
    // Other streams still raise their read errors.
    bool TryReadInteger(qint32& Value) { return TryReadFixed(Value); }
    bool TryReadInt64(qint64& Value) { return TryReadFixed(Value); }
    bool TryReadDouble(double& Value) { return TryReadFixed(Value); }
    // The bytes at the position when at least Count of them are in memory,
    // else null; SkipTo takes the position just after what was read there.
    const char* Peek(qint64 Count) const { return InMemory(Count) ? FData + (FPos - FWindowStart) : nullptr; }
    void SkipTo(const char* Next) { FPos = FWindowStart + (Next - FData); }
    bool ReadAnsiString(QByteArray& Value);
    // The same; when the text equals Held (what the field holds already),
    // Value shares Held's bytes instead of a new copy.
    bool ReadAnsiString(QByteArray& Value, const QByteArray* Held);
    bool ReadUnicodeString(QString& Value);
    // Count bytes, all of which must be there.
    bool ReadBytes(qint64 Count, QByteArray& Value);

    // The stream at the reader's position, for objects that read themselves
    // (tables); Resume takes the position they leave.
    QIODevice& Device();
    void Resume();
    // Leaves the stream at the reader's position.
    void Sync();

private:
    bool InMemory(qint64 Count) const { return FData && FPos >= FWindowStart && Count <= FWindowEnd - FPos; }
    QIODevice& DeviceAtPos();
    // A table load reads fields by the million: the memory case stays inline.
    template <class T> T ReadFixed()
    {
        if (!InMemory(sizeof(T)))
            return ReadFixedThroughStream<T>();
        const T value = FromLittleEndian<T>(FData + (FPos - FWindowStart));
        FPos += qint64(sizeof(T));
        return value;
    }
    template <class T> T ReadFixedThroughStream();
    template <class T> bool TryReadFixed(T& Value)
    {
        if (InMemory(sizeof(T))) {
            Value = FromLittleEndian<T>(FData + (FPos - FWindowStart));
            FPos += qint64(sizeof(T));
            return true;
        }
        if (PastMemoryEnd())
            return false;
        Value = ReadFixedThroughStream<T>();
        return true;
    }
    // A memory stream holds fewer bytes than a read wants: the read fails,
    // and the stream's own read would have left the position at its end.
    bool PastMemoryEnd()
    {
        if (!FMemoryStream || FPos > FSize)
            return false;
        FPos = FSize;
        return true;
    }

    QIODevice& FDevice;
    qint64 FSize;
    qint64 FPos;
    const char* FData = nullptr; // byte of position FWindowStart
    qint64 FWindowStart = 0;
    qint64 FWindowEnd = 0;
    QByteArray FOwned;
    bool FMemoryStream = false; // FData is the whole of a QBuffer's bytes
};

// While one lives on this thread, the rows of a table read from a memory
// stream read their records through its reader instead of one reader each,
// and leave the stream's position to it: a reader made and a stream sought
// per row cost more than a small row's fields. It leaves the stream at its
// reader's position when it ends.
class TTableReader
{
public:
    explicit TTableReader(QIODevice& F);
    ~TTableReader();
    TTableReader(const TTableReader&) = delete;
    TTableReader& operator=(const TTableReader&) = delete;

    // The reader of the innermost table being read from F, if any.
    static TRecordReader* Of(const QIODevice& F);

private:
    TRecordReader FReader;
    TTableReader* FOuter;
    bool FShared;
};

// Stages records, nested records and tables included, and writes them to the
// stream in one piece, or hands them out as bytes; an end position is filled
// in while its record is still staged, so nothing is sought back.
class TRecordWriter
{
public:
    // Writes at F's position once finished.
    explicit TRecordWriter(QIODevice& F);
    // Stages bytes of their own, starting at position 0, for Take; Expected
    // is the size they are likely to reach (0 when unknown).
    explicit TRecordWriter(qint64 Expected);
    ~TRecordWriter();
    TRecordWriter(const TRecordWriter&) = delete;
    TRecordWriter& operator=(const TRecordWriter&) = delete;

    qint64 Start() const { return FStart; }
    // The stream position the next byte will have.
    qint64 Pos() const { return FStart + qint64(FUsed); }

    void WriteInteger(qint32 Value) { qToLittleEndian<qint32>(Value, Room(4)); }
    bool WriteAnsiString(const QByteArray& Value);
    bool WriteUnicodeString(const QString& Value);

    // Room for at least Count bytes at the next position; Advance takes the
    // position just after what was put there.
    char* Ensure(size_t Count)
    {
        if (FCapacity - FUsed < Count)
            Grow(Count);
        return FData + FUsed;
    }
    void Advance(const char* Next) { FUsed = size_t(Next - FData); }

    // Opens a record (its end position, filled in by EndRecord) and gives
    // its start position.
    qint64 BeginRecord()
    {
        const qint64 start = Pos();
        std::memset(Room(4), 0, 4);
        ++FOpenRecords;
        if (RecordStarts)
            RecordStarts->push_back(start);
        return start;
    }
    // Fills in the end position of the record opened at RecordStart. Raises a
    // write error for a record beyond 2 GB.
    void EndRecord(qint64 RecordStart);

    // Writes what is staged to the stream and leaves the stream just after
    // it. Raises a write error.
    void Finish();
    // Between two records of a table: writes what is staged once it fills a
    // piece, so that a large table goes out in pieces of a reused buffer
    // instead of growing one as large as the file. Every end position staged
    // is filled in by then, so the stream is never sought back.
    void Between()
    {
        if (FDevice && FOpenRecords == 0 && FUsed >= PieceSize)
            Finish();
    }
    // The staged bytes of a writer without a stream.
    QByteArray Take();
    // The record bytes all writers of the process have written to their
    // streams or handed out so far: what writing rows field by field cost.
    static qint64 BytesWritten() { return FBytesWritten.load(std::memory_order_relaxed); }

    // Texts of at least this many bytes go straight to a memory stream
    // rather than through the staging buffer: staged, a large order's text
    // would take fresh memory as large as itself, which costs more than
    // writing it.
    static constexpr qsizetype DirectBytes = 1024 * 1024;

    // Called with each piece once it has gone to the stream: a file's owner
    // may start putting it on disk while the next piece is staged, or take
    // in its bytes.
    std::function<void(QByteArrayView Piece)> OnPieceWritten;
    // When set, takes the start of every record opened, in stream order: its
    // end position is stored there, the only bytes that depend on where the
    // record lies in the stream.
    std::vector<qint64>* RecordStarts = nullptr;

private:
    // The next Count bytes in the staging buffer. The buffer is kept at its
    // full size and only FUsed bytes of it count, so that a field costs a
    // bounds check and a copy.
    char* Room(size_t Count)
    {
        char* at = Ensure(Count);
        FUsed += Count;
        return at;
    }
    void Grow(size_t Count);

    static constexpr size_t PieceSize = 256 * 1024;
    static std::atomic<qint64> FBytesWritten;

    QIODevice* FDevice;
    // The memory stream written to, when it is one; its bytes may be
    // sought back to fill in an end position.
    QBuffer* FBuffer = nullptr;
    int FOpenRecords = 0;
    qint64 FStart;
    QByteArray FStage;
    char* FData = nullptr; // FStage's bytes
    size_t FCapacity = 0;
    size_t FUsed = 0;
};

} // namespace StreamClassesRecordIO
