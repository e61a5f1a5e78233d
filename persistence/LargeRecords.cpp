#include "persistence/LargeRecords.h"

#include "persistence/StreamClassesCollections.h"
#include "persistence/StreamClassesRecordIO.h"
#include "persistence/StreamClassesSupport.h"

#include <QBuffer>

#include <exception>
#include <utility>

namespace LargeRecords {

QByteArray SaveIn(TStreamableCollectionItem& Row, QByteArray Room, QByteArrayView IgnoreClass)
{
    try {
        // Emptied, it keeps its memory.
        Room.resize(0);
        {
            QBuffer buffer(&Room);
            buffer.open(QIODevice::ReadWrite);
            // Through the row's own SaveToStream, which a class may override.
            if (!Row.SaveToStream(buffer, IgnoreClass))
                return {};
        }
        return Room;
    } catch (const std::exception& e) {
        StreamClassesSupport::Report(ptException, Row.ClassName() + ".SaveToString... " +
                                                      StreamClassesSupport::ExceptionText(e));
        return {};
    }
}

bool LoadTaking(TStreamableCollectionItem& Row, QByteArray& Source, QByteArrayView IgnoreClass)
{
    StreamClassesRecordIO::TTextsOfSource texts(Source);
    return Row.LoadFromString(Source, IgnoreClass);
}

} // namespace LargeRecords
