/*
 * Moves numbers, strings and filler between memory and a QIODevice in a byte order that does not
 * depend on the machine. Fixed-width values pass through ReadLE and WriteLE to ReadExact and
 * WriteExact, which turn a short transfer into EStreamError. The string functions build on the
 * same layer but catch that error and return false. The calls share the device's position, so
 * values must be read in the order they were written.
 */
#include "core/StreamUtils.h"

#include <QBuffer>
#include <QIODevice>
#include <QtEndian>

#include <array>
#include <cstring>
#include <limits>

namespace StreamUtils {
namespace {

[[noreturn]] void RaiseReadError(QIODevice& Stream)
{
    // The position is reported as the 32-bit value the original format knows.
    throw EStreamError("Stream-Lesefehler an Position " + std::to_string(qint32(Stream.pos())));
}

[[noreturn]] void RaiseWriteError(QIODevice& Stream)
{
    throw EStreamError("Stream-Schreibfehler an Position " + std::to_string(qint32(Stream.pos())));
}

// Asks the device once and does not wait, so on a socket the bytes must already have arrived.
// Count must be above 0, because CheckRead takes a read of 0 bytes for a failure.
void ReadExact(QIODevice& Stream, char* Data, qint64 Count)
{
    const qint64 got = Stream.read(Data, Count);
    CheckRead(Stream, got);
    if (got < Count)
        RaiseReadError(Stream);
}

void WriteExact(QIODevice& Stream, const char* Data, qint64 Count)
{
    if (Count > 0 && Stream.write(Data, Count) != Count)
        RaiseWriteError(Stream);
}

template <typename T> T ReadLE(QIODevice& Stream)
{
    std::array<char, sizeof(T)> raw;
    ReadExact(Stream, raw.data(), raw.size());
    return qFromLittleEndian<T>(raw.data());
}

template <typename T> void WriteLE(QIODevice& Stream, T Value)
{
    std::array<char, sizeof(T)> raw;
    qToLittleEndian<T>(Value, raw.data());
    WriteExact(Stream, raw.data(), raw.size());
}

// The count of a length-prefixed string, or -1 when it cannot be honoured: a
// count from a damaged or hostile stream must never size an allocation.
qint64 ReadCount(QIODevice& Stream, int UnitSize)
{
    const qint32 count = ReadInteger(Stream);
    // Multiplied as 64 bits: a count of 2147483647 with 2-byte units is 4294967294 bytes, which
    // would overflow 32 bits and could slip past the test.
    if (count < 0 || qint64(count) * UnitSize > BytesLeft(Stream))
        return -1;
    return count;
}

} // namespace

bool CheckRead(QIODevice& Stream, qint64 Count)
{
    if (Count <= 0)
        RaiseReadError(Stream);
    return true;
}

qint64 BytesLeft(QIODevice& Stream)
{
    // A sequential device has no usable size, so what is buffered counts; a position behind the
    // end gives 0.
    const qint64 left = Stream.isSequential() ? Stream.bytesAvailable() : Stream.size() - Stream.pos();
    return left > 0 ? left : 0;
}

quint8 ReadByte(QIODevice& Stream)
{
    return ReadLE<quint8>(Stream);
}

void WriteByte(QIODevice& Stream, quint8 Value)
{
    WriteLE<quint8>(Stream, Value);
}

qint32 ReadInteger(QIODevice& Stream)
{
    return ReadLE<qint32>(Stream);
}

void WriteInteger(QIODevice& Stream, qint32 Value)
{
    WriteLE<qint32>(Stream, Value);
}

qint64 ReadInt64(QIODevice& Stream)
{
    return ReadLE<qint64>(Stream);
}

void WriteInt64(QIODevice& Stream, qint64 Value)
{
    WriteLE<qint64>(Stream, Value);
}

double ReadDouble(QIODevice& Stream)
{
    const quint64 bits = ReadLE<quint64>(Stream);
    double value;
    // Copying the bits keeps the value exact and avoids a pointer cast between unrelated types;
    // 1.0 travels as six zero bytes, then F0 and 3F.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void WriteDouble(QIODevice& Stream, double Value)
{
    quint64 bits;
    std::memcpy(&bits, &Value, sizeof bits);
    WriteLE<quint64>(Stream, bits);
}

bool ReadAnsiString(QIODevice& Stream, QByteArray& Value)
{
    try {
        const qint64 count = ReadCount(Stream, 1);
        if (count == 0) {
            Value.clear();
            return true;
        }
        if (count > 0) {
            // Read into a separate array, so Value is replaced only once all the bytes are there.
            QByteArray bytes(count, Qt::Uninitialized);
            if (Stream.read(bytes.data(), count) == count) {
                Value = bytes;
                return true;
            }
        }
    } catch (const EStreamError&) {
    }
    // The same text could also be genuine content, so only the return value tells a failure.
    Value = StreamReadErrorText;
    return false;
}

bool WriteAnsiString(QIODevice& Stream, const QByteArray& Value)
{
    try {
        if (Value.size() > std::numeric_limits<qint32>::max())
            return false;
        // "AB" becomes 02 00 00 00 41 42. The count goes out first, so a failure in the text
        // leaves it behind in the stream.
        WriteInteger(Stream, qint32(Value.size()));
        WriteExact(Stream, Value.constData(), Value.size());
        return true;
    } catch (const EStreamError&) {
        return false;
    }
}

bool ReadUnicodeString(QIODevice& Stream, QString& Value)
{
    try {
        const qint64 count = ReadCount(Stream, 2);
        if (count == 0) {
            Value.clear();
            return true;
        }
        if (count > 0) {
            QByteArray bytes(count * 2, Qt::Uninitialized);
            if (Stream.read(bytes.data(), bytes.size()) == bytes.size()) {
                QString text(count, Qt::Uninitialized);
                char16_t* units = reinterpret_cast<char16_t*>(text.data());
                for (qint64 i = 0; i < count; ++i)
                    units[i] = qFromLittleEndian<char16_t>(bytes.constData() + 2 * i);
                Value = text;
                return true;
            }
        }
    } catch (const EStreamError&) {
    }
    Value = QString::fromLatin1(StreamReadErrorText);
    return false;
}

bool WriteUnicodeString(QIODevice& Stream, const QString& Value)
{
    try {
        // The prefix counts 16-bit units, not bytes, and half the 32-bit range keeps the byte
        // length within it too. "Ab" gives the count 2 and 4 bytes of text, 41 00 62 00.
        if (Value.size() > std::numeric_limits<qint32>::max() / 2)
            return false;
        WriteInteger(Stream, qint32(Value.size()));
        QByteArray bytes(Value.size() * 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < Value.size(); ++i)
            qToLittleEndian<char16_t>(Value[i].unicode(), bytes.data() + 2 * i);
        WriteExact(Stream, bytes.constData(), bytes.size());
        return true;
    } catch (const EStreamError&) {
        return false;
    }
}

void SkipBytes(QIODevice& Stream, qint64 Count)
{
    if (Count <= 0)
        return;
    // A count can come from the stream itself, so it is honoured only as far as
    // bytes are there, and in bounded pieces.
    if (Count > BytesLeft(Stream))
        RaiseReadError(Stream);
    std::array<char, 65536> scratch;
    while (Count > 0) {
        // 150000 bytes go as 65536, 65536 and 18928. Reading instead of seeking also works on a
        // sequential device.
        const qint64 piece = std::min<qint64>(Count, qint64(scratch.size()));
        ReadExact(Stream, scratch.data(), piece);
        Count -= piece;
    }
}

void WriteZeros(QIODevice& Stream, qint64 Count)
{
    static const std::array<char, 65536> zeros{};
    while (Count > 0) {
        const qint64 piece = std::min<qint64>(Count, qint64(zeros.size()));
        WriteExact(Stream, zeros.data(), piece);
        Count -= piece;
    }
}

void StringToMemoryStream(const QByteArray& Value, QBuffer& Stream, bool AppendMarker)
{
    // QBuffer ignores setData while it is open, so it is closed first.
    if (Stream.isOpen())
        Stream.close();
    QByteArray content = Value;
    if (AppendMarker)
        content.append(CryptedMarker);
    Stream.setData(content);
    Stream.open(QIODevice::ReadWrite);
    Stream.seek(0);
}

QByteArray MemoryStreamToString(QBuffer* Stream)
{
    if (!Stream)
        return {};
    const QByteArray content = Stream->data();
    // data() does not move the position, so the end is reached by a seek, which needs an open
    // buffer.
    if (Stream->isOpen())
        Stream->seek(content.size());
    return content;
}

} // namespace StreamUtils
