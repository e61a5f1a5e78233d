#include "persistence/RowBytesCache.h"

#include "core/StreamUtils.h"
#include "persistence/StreamClasses.h"
#include "persistence/StreamClassesCollections.h"
#include "persistence/StreamClassesRecordIO.h"
#include "persistence/StreamClassesSupport.h"

#include <QBuffer>
#include <QtEndian>

#include <limits>

using StreamClassesRecordIO::TRecordWriter;

bool TRowBytesCache::Write(TStreamableCollectionItem& Row, QBuffer& F)
{
    if (StreamClassesSupport::SavingBlocked())
        return false;
    const qint64 at = F.pos();
    const auto kept = FRows.find(Row.ChangeStamp());
    if (kept != FRows.end()) {
        WriteMoved(*kept, at, F);
        kept->Written = true;
        Row.SetChanged(false);
        return true;
    }
    FStarts.clear();
    bool written = false;
    {
        TRecordWriter w(F);
        w.RecordStarts = &FStarts;
        written = StreamClassesSupport::WriteRecord(&Row, w, {}, {});
        w.Finish();
    }
    Row.SetChanged(false);
    if (!written)
        return false;
    const quint64 stamp = Row.ChangeStamp();
    Forget(Row, stamp);
    if (Keep(stamp, F.buffer().sliced(at, F.pos() - at), at, FStarts))
        FStampOfRow.insert(&Row, stamp);
    return true;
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
        if (Keep(stamp, bytes, 0, FStarts))
            FStampOfRow.insert(&Row, stamp);
        return bytes;
    } catch (const std::exception&) {
        // As SaveToString reports it.
        return Row.SaveToString();
    }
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

bool TRowBytesCache::Keep(quint64 Stamp, QByteArray Written, qint64 At, const std::vector<qint64>& Starts)
{
    const qint64 size = Written.size();
    if (size < FMinRowBytes || FBytes + size > FMaxBytes)
        return false;
    TRow row;
    row.Bytes = std::move(Written);
    row.Ends.reserve(Starts.size());
    for (const qint64 start : Starts) {
        const qint64 offset = start - At;
        // Written at position 0, the record holds its positions as kept.
        if (At != 0) {
            char* end = row.Bytes.data() + offset;
            qToLittleEndian<qint32>(qint32(qFromLittleEndian<qint32>(end) - At), end);
        }
        row.Ends.push_back(offset);
    }
    row.Written = true;
    FBytes += size;
    FRows.insert(Stamp, std::move(row));
    return true;
}

void TRowBytesCache::WriteMoved(const TRow& Row, qint64 At, QBuffer& F)
{
    const char* bytes = Row.Bytes.constData();
    qint64 from = 0;
    const auto copy = [&](qint64 To) {
        if (F.write(bytes + from, To - from) != To - from)
            throw StreamUtils::EStreamError("Stream-Schreibfehler an Position " + std::to_string(F.pos()));
    };
    for (const qint64 offset : Row.Ends) {
        copy(offset);
        const qint64 end = qFromLittleEndian<qint32>(bytes + offset) + At;
        if (end > std::numeric_limits<qint32>::max())
            throw StreamUtils::EStreamError("Satz groesser als 2 GB");
        char moved[4];
        qToLittleEndian<qint32>(qint32(end), moved);
        if (F.write(moved, 4) != 4)
            throw StreamUtils::EStreamError("Stream-Schreibfehler an Position " + std::to_string(F.pos()));
        from = offset + 4;
    }
    copy(Row.Bytes.size());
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
