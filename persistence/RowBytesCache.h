#pragma once
// The records of a table's large rows, kept from one staging of the table to
// the next while a row does not change (its change stamp stays), so that a
// table staged again and again (it changed meanwhile, or at every save) refers
// to an unchanged large row's bytes instead of writing it field by field or
// copying it. A record holds its end position in the stream, and those of the
// records nested in it; they are the only bytes that depend on where the row
// lies, and only they are copied, moved with it.
// Small rows are written as ever: keeping them would cost more than it saves.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <vector>

class TStagedFileBytes;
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
    // there, and clears its Changed flag as that does: a kept record is put
    // in by reference, with only its end positions copied, so a large row
    // costs the staging next to nothing. False (reported, or refused while
    // saving is blocked) as SaveToStream; raises a stream error for a record
    // that would end beyond 2 GB.
    bool Write(TStreamableCollectionItem& Row, TStagedFileBytes& F);
    // The row's record as its SaveToString gives it, kept like a staged one
    // when it is large: a row written for other readers (the clients, the
    // journal) is then copied, not written anew, by the next staging while
    // it does not change. Empty when it cannot be written.
    QByteArray Record(TStreamableCollectionItem& Row);
    // Keeps Record, the row's record as it stands, written elsewhere (into
    // memory of its own, a step at a time) with the starts of its records,
    // as Record() would have kept it: the next staging refers to it instead
    // of writing the row anew. False when it is not kept (small, beyond the
    // bound, or without its starts).
    bool Adopt(const TStreamableCollectionItem& Row, const QByteArray& Record,
               const std::vector<qint64>& RecordStarts);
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
    // Puts the end position at Offset as it is for the record put at At
    // into Into's 4 bytes; raises a stream error beyond 2 GB.
    static void MovedEnd(const TRow& Row, qint64 Offset, qint64 At, char* Into);
    // Puts the record in at At by reference, with only its end positions
    // copied.
    static void StageMoved(const TRow& Row, qint64 At, TStagedFileBytes& F);
    // Keeps the record Written, written at position 0; false when it is not
    // kept.
    bool Keep(quint64 Stamp, QByteArray Written, const std::vector<qint64>& Starts);
    // Lets go of the row's record kept under another stamp than Stamp.
    void Forget(const TStreamableCollectionItem& Row, quint64 Stamp);

    QHash<quint64, TRow> FRows;
    // The stamp each row was last kept under: a row's older record is let go
    // as soon as a newer one is kept, as no staging writes it again.
    QHash<const TStreamableCollectionItem*, quint64> FStampOfRow;
    qint64 FBytes = 0;
    qint64 FMinRowBytes;
    qint64 FMaxBytes;
    // Reused between rows: the record starts of the row being written.
    std::vector<qint64> FStarts;
};
