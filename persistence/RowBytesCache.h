#pragma once
// The records of a table's large rows, kept from one staging of the table to
// the next while a row does not change (its change stamp stays), so that a
// table staged again and again (it changed meanwhile, or at every save) copies
// an unchanged large row instead of writing it field by field. A record holds
// its end position in the stream, and those of the records nested in it; they
// are the only bytes that depend on where the row lies, and are moved with it.
// Small rows are written as ever: keeping them would cost more than it saves.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <vector>

class QBuffer;
class TStreamableCollectionItem;

class TRowBytesCache
{
public:
    // Rows whose record has fewer bytes are not kept; nor are more rows than
    // MaxBytes of them in all.
    static constexpr qint64 DefaultMinRowBytes = 64 * 1024;
    static constexpr qint64 DefaultMaxBytes = qint64(256) * 1024 * 1024;

    explicit TRowBytesCache(qint64 MinRowBytes = DefaultMinRowBytes, qint64 MaxBytes = DefaultMaxBytes)
        : FMinRowBytes(MinRowBytes), FMaxBytes(MaxBytes)
    {
    }

    // Writes Row's record at F's position, the bytes its SaveToStream writes
    // there, and clears its Changed flag as that does. False (reported, or
    // refused while saving is blocked) as SaveToStream; raises a stream error
    // for a record that would end beyond 2 GB.
    bool Write(TStreamableCollectionItem& Row, QBuffer& F);
    // A staging of the table is complete: rows not written since the last
    // one are gone or changed, and their records are let go.
    void StagingDone();

    // The rows kept and their bytes.
    int Count() const { return int(FRows.size()); }
    qint64 Bytes() const { return FBytes; }

private:
    struct TRow
    {
        // The record as if it began at position 0.
        QByteArray Bytes;
        // Where the end positions lie in Bytes.
        std::vector<qint64> Ends;
        bool Written = false;
    };
    static void WriteMoved(const TRow& Row, qint64 At, QBuffer& F);
    // Keeps the record Written, which was written at position At.
    void Keep(quint64 Stamp, QByteArrayView Written, qint64 At, const std::vector<qint64>& Starts);

    QHash<quint64, TRow> FRows;
    qint64 FBytes = 0;
    qint64 FMinRowBytes;
    qint64 FMaxBytes;
    // Reused between rows: the record starts of the row being written.
    std::vector<qint64> FStarts;
};
