#include "persistence/RowBytesCache.h"

#include "core/StreamUtils.h"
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
    if (written)
        Keep(Row.ChangeStamp(), QByteArrayView(F.buffer()).sliced(at, F.pos() - at), at, FStarts);
    return written;
}

void TRowBytesCache::Keep(quint64 Stamp, QByteArrayView Written, qint64 At, const std::vector<qint64>& Starts)
{
    const qint64 size = Written.size();
    if (size < FMinRowBytes || FBytes + size > FMaxBytes)
        return;
    TRow row;
    row.Bytes = Written.toByteArray();
    row.Ends.reserve(Starts.size());
    for (const qint64 start : Starts) {
        const qint64 offset = start - At;
        char* end = row.Bytes.data() + offset;
        qToLittleEndian<qint32>(qint32(qFromLittleEndian<qint32>(end) - At), end);
        row.Ends.push_back(offset);
    }
    row.Written = true;
    FBytes += size;
    FRows.insert(Stamp, std::move(row));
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
}
