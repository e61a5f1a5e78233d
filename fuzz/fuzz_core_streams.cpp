// Feeds arbitrary bytes to the stream readers: no read may crash, allocate
// beyond the input, or move past the end of the stream.
#include "core/StreamUtils.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    QBuffer buffer;
    StreamUtils::StringToMemoryStream(QByteArray(reinterpret_cast<const char*>(Data), qsizetype(Size)), buffer,
                                      false);
    // Each input byte in turn picks the next value to read, from the same stream.
    qint64 step = 0;
    while (!buffer.atEnd() && step++ < 4096) {
        const quint8 pick = StreamUtils::ReadByte(buffer);
        try {
            switch (pick % 6) {
            case 0: {
                QByteArray value;
                if (!StreamUtils::ReadAnsiString(buffer, value) && value != StreamUtils::StreamReadErrorText)
                    std::abort();
                break;
            }
            case 1: {
                QString value;
                if (!StreamUtils::ReadUnicodeString(buffer, value) && value != QLatin1String("StreamReadError"))
                    std::abort();
                break;
            }
            case 2:
                StreamUtils::ReadInteger(buffer);
                break;
            case 3:
                StreamUtils::ReadInt64(buffer);
                break;
            case 4:
                StreamUtils::ReadDouble(buffer);
                break;
            default:
                StreamUtils::SkipBytes(buffer, pick);
                break;
            }
        } catch (const StreamUtils::EStreamError&) {
        }
        if (buffer.pos() > buffer.size())
            std::abort();
    }
    return 0;
}
