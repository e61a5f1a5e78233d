#include "persistence/RowBytesCache.h"

#include "core/StreamUtils.h"
#include "persistence/StagedFileBytes.h"
#include "persistence/StreamClasses.h"
#include "persistence/StreamClassesCollections.h"
#include "persistence/StreamClassesRecordIO.h"
#include "persistence/StreamClassesSupport.h"

#include <QtEndian>

#include <limits>

using StreamClassesRecordIO::TRecordWriter;

bool TRowBytesCache::Write(TStreamableCollectionItem& Row, TStagedFileBytes& F)
{
    if (StreamClassesSupport::SavingBlocked())
        return false;
    const qint64 at = F.pos();
    const auto kept = FRows.find(Row.ChangeStamp());
    if (kept != FRows.end()) {
        StageMoved(*kept, at, F);
        kept->Written = true;
        Row.SetChanged(false);
        return true;
    }
    // A row large by its fields' sizes is written as Record() writes it,
    // into a buffer of its size, and kept from there: the staging refers to
    // it as to any kept row, and nothing copies it.
    if (const qint64 expected = StreamClasses::StreamableClassSize(&Row, {});
        expected >= FMinRowBytes && FBytes + expected <= FMaxBytes) {
        if (Record(Row).isEmpty())
            return false;
        if (const auto now = FRows.find(Row.ChangeStamp()); now != FRows.end()) {
            StageMoved(*now, at, F);
            now->Written = true;
            return true;
        }
        // Not kept after all (smaller than it looked): written where it lies.
    }
    bool written = false;
    {
        TRecordWriter w(F);
        written = StreamClassesSupport::WriteRecord(&Row, w, {}, {});
        w.Finish();
    }
    Row.SetChanged(false);
    return written;
}

QByteArray TRowBytesCache::Record(TStreamableCollectionItem& Row)
{
    if (StreamClassesSupport::SavingBlocked())
        return {};
    // Kept already: its bytes as they lie at position 0, shared.
    const quint64 stamp = Row.ChangeStamp();
    if (const auto kept = FRows.constFind(stamp); kept != FRows.constEnd()) {
        Row.SetChanged(false);
        return kept->Bytes;
    }
    try {
        // Staged into one buffer of the record's size and handed out as it is.
        FStarts.clear();
        TRecordWriter w(qint64(StreamClasses::StreamableClassSize(&Row, {})) + 1024);
        w.RecordStarts = &FStarts;
        const bool written = StreamClassesSupport::WriteRecord(&Row, w, {}, {});
        QByteArray bytes = w.Take();
        Row.SetChanged(false);
        if (!written)
            return {};
        Forget(Row, stamp);
        if (Keep(stamp, bytes, FStarts))
            FStampOfRow.insert(&Row, stamp);
        return bytes;
    } catch (const std::exception&) {
        // As SaveToString reports it.
        return Row.SaveToString();
    }
}

bool TRowBytesCache::Adopt(const TStreamableCollectionItem& Row, const QByteArray& Record,
                           const std::vector<qint64>& RecordStarts)
{
    // The row's own record starts at 0; starts beyond the record are not its.
    if (Record.isEmpty() || RecordStarts.empty() || RecordStarts.front() != 0 ||
        RecordStarts.back() + 4 > Record.size())
        return false;
    const quint64 stamp = Row.ChangeStamp();
    Forget(Row, stamp);
    if (FRows.contains(stamp))
        return true;
    if (!Keep(stamp, Record, RecordStarts))
        return false;
    FStampOfRow.insert(&Row, stamp);
    return true;
}

void TRowBytesCache::Forget(const TStreamableCollectionItem& Row, quint64 Stamp)
{
    const auto before = FStampOfRow.constFind(&Row);
    if (before == FStampOfRow.constEnd() || *before == Stamp)
        return;
    if (const auto old = FRows.constFind(*before); old != FRows.constEnd()) {
        FBytes -= old->Bytes.size();
        FRows.erase(old);
    }
    FStampOfRow.erase(before);
}

bool TRowBytesCache::Keep(quint64 Stamp, QByteArray Written, const std::vector<qint64>& Starts)
{
    const qint64 size = Written.size();
    if (size < FMinRowBytes || FBytes + size > FMaxBytes)
        return false;
    TRow row;
    row.Bytes = std::move(Written);
    row.Ends = Starts;
    row.Written = true;
    FBytes += size;
    FRows.insert(Stamp, std::move(row));
    return true;
}

void TRowBytesCache::MovedEnd(const TRow& Row, qint64 Offset, qint64 At, char* Into)
{
    const qint64 end = qFromLittleEndian<qint32>(Row.Bytes.constData() + Offset) + At;
    if (end > std::numeric_limits<qint32>::max())
        throw StreamUtils::EStreamError("Satz groesser als 2 GB");
    qToLittleEndian<qint32>(qint32(end), Into);
}

void TRowBytesCache::StageMoved(const TRow& Row, qint64 At, TStagedFileBytes& F)
{
    // At the stream's start the record is put in whole.
    if (At == 0) {
        F.AddShared(Row.Bytes, 0, Row.Bytes.size());
        return;
    }
    qint64 from = 0;
    for (const qint64 offset : Row.Ends) {
        F.AddShared(Row.Bytes, from, offset - from);
        char moved[4];
        MovedEnd(Row, offset, At, moved);
        if (F.write(moved, 4) != 4)
            throw StreamUtils::EStreamError("Stream-Schreibfehler an Position " + std::to_string(F.pos()));
        from = offset + 4;
    }
    F.AddShared(Row.Bytes, from, Row.Bytes.size() - from);
}

void TRowBytesCache::StagingDone()
{
    for (auto it = FRows.begin(); it != FRows.end();) {
        if (it->Written) {
            it->Written = false;
            ++it;
        } else {
            FBytes -= it->Bytes.size();
            it = FRows.erase(it);
        }
    }
    for (auto it = FStampOfRow.begin(); it != FStampOfRow.end();)
        it = FRows.contains(*it) ? std::next(it) : FStampOfRow.erase(it);
}
