/*
 * Turns a row into bytes in memory the caller can hand over for reuse, and reads a row back from
 * such bytes. Saving reports a standard exception and answers it with an empty array, while
 * loading passes on the row's own result.
 */
#include "persistence/LargeRecords.h"

#include "persistence/StreamClassesCollections.h"
#include "persistence/StreamClassesRecordIO.h"
#include "persistence/StreamClassesSupport.h"

#include <QBuffer>

#include <exception>
#include <utility>

namespace LargeRecords {

QByteArray SaveIn(TStreamableCollectionItem& Row, QByteArray Room, QByteArrayView IgnoreClass,
                  std::vector<qint64>* RecordStarts)
{
    try {
        // Emptied, it keeps its memory.
        Room.resize(0);
        {
            // The buffer writes into Room through a pointer, so the inner scope ends it before
            // Room is returned.
            QBuffer buffer(&Room);
            buffer.open(QIODevice::ReadWrite);
            if (!RecordStarts) {
                // Through the row's own SaveToStream, which a class may override.
                if (!Row.SaveToStream(buffer, IgnoreClass))
                    return {};
            } else {
                // As SaveToStream writes it, with the records' starts taken.
                if (StreamClassesSupport::SavingBlocked())
                    return {};
                RecordStarts->clear();
                StreamClassesRecordIO::TRecordWriter w(buffer);
                w.RecordStarts = RecordStarts;
                const bool written = StreamClassesSupport::WriteRecord(&Row, w, IgnoreClass, {});
                w.Finish();
                Row.SetChanged(false);
                if (!written) {
                    // Starts noted before the failure would point into bytes the caller never
                    // gets, as the result is empty.
                    RecordStarts->clear();
                    return {};
                }
            }
        }
        return Room;
    } catch (const std::exception& e) {
        if (RecordStarts)
            RecordStarts->clear();
        StreamClassesSupport::Report(ptException, Row.ClassName() + ".SaveToString... " +
                                                      StreamClassesSupport::ExceptionText(e));
        return {};
    }
}

bool LoadTaking(TStreamableCollectionItem& Row, QByteArray& Source, QByteArrayView IgnoreClass)
{
    // A named local, so it lives until LoadFromString has returned; an unnamed temporary would be
    // destroyed before the load began.
    StreamClassesRecordIO::TTextsOfSource texts(Source);
    return Row.LoadFromString(Source, IgnoreClass);
}

} // namespace LargeRecords
