#pragma once
// Bytes of each row of a table by position, in one buffer, each row's after
// the previous row's. After the table changed, Update keeps the bytes of the
// rows that did not change and makes only the others anew, so that a change
// of one row of a large table costs a copy of bytes, not a making of texts.
#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

class TRowTexts
{
public:
    // Appends the bytes of the row at a (new) position to Out.
    using TMake = std::function<void(int Row, QByteArray& Out)>;

    void Clear();
    // Every row made anew.
    void Build(int Count, const TMake& Make);
    // The rows from Count() up to Rows made and appended, so that a table's
    // texts can be made a slice at a time.
    void Extend(int Rows, const TMake& Make);
    // The rows after a change of the table: row i keeps the bytes of the old
    // row OldOfNew[i], or has them made when that is -1. Rows beyond
    // OldOfNew's end are not kept (a table made in part keeps its front).
    void Update(std::span<const int> OldOfNew, const TMake& Make);
    // Room for Rows rows as long as those made so far, so that texts made a
    // slice at a time are not moved to a larger buffer again and again.
    void Reserve(int Rows);
    // Whether Rows rows as long as those so far fit without a larger buffer.
    bool HasRoomFor(int Rows) const;

    int Count() const { return int(FOffsets.size()) - 1; }
    QByteArrayView At(int Row) const
    {
        const std::uint32_t begin = FOffsets[size_t(Row)];
        return {FBytes.constData() + begin, qsizetype(FOffsets[size_t(Row) + 1] - begin)};
    }
    // All rows' bytes in order, and where each row's begin (one more than rows).
    const QByteArray& Bytes() const { return FBytes; }
    const std::vector<std::uint32_t>& Offsets() const { return FOffsets; }
    qsizetype MemoryBytes() const;

private:
    QByteArray FBytes;
    std::vector<std::uint32_t> FOffsets{0};
};

// Gathers the small pieces a maker writes of one row (anything that takes
// 8-bit texts by +=) and appends them to the row's bytes at once, when it
// goes: an append per piece would cost more than the copying.
class TRowBytesWriter
{
public:
    explicit TRowBytesWriter(QByteArray& Out) : FOut(Out) {}
    TRowBytesWriter(const TRowBytesWriter&) = delete;
    TRowBytesWriter& operator=(const TRowBytesWriter&) = delete;
    ~TRowBytesWriter() { Flush(); }

    TRowBytesWriter& operator+=(QByteArrayView Bytes)
    {
        if (FUsed + Bytes.size() > BufferSize) {
            Flush();
            if (Bytes.size() > BufferSize) {
                FOut.append(Bytes);
                return *this;
            }
        }
        if (!Bytes.isEmpty())
            std::memcpy(FBuffer + FUsed, Bytes.data(), size_t(Bytes.size()));
        FUsed += Bytes.size();
        return *this;
    }

private:
    void Flush()
    {
        if (FUsed > 0)
            FOut.append(FBuffer, FUsed);
        FUsed = 0;
    }

    static constexpr qsizetype BufferSize = 256;
    QByteArray& FOut;
    qsizetype FUsed = 0;
    char FBuffer[BufferSize];
};
