#pragma once
// Primitive values of the binary record format on any byte stream: fixed-width
// little-endian numbers and length-prefixed 8-bit and UTF-16 strings. Every
// table file, options file and socket payload is built from these.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>

class QBuffer;
class QIODevice;

namespace StreamUtils {

// Raised by the fixed-width readers and writers; the record reader and writer
// catch it and report it.
class EStreamError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The 7 bytes appended behind an encrypted file image.
inline constexpr char CryptedMarker[] = "Crypted";

// The text a failed string read yields.
inline constexpr char StreamReadErrorText[] = "StreamReadError";

// Raises "Stream-Lesefehler an Position N" when a read delivered no byte.
bool CheckRead(QIODevice& Stream, qint64 Count);

// The bytes a reader may still take from the stream.
qint64 BytesLeft(QIODevice& Stream);

// Fixed-width values. A reader raises the read error unless the whole value
// arrives; a writer raises when the stream refuses the bytes.
quint8 ReadByte(QIODevice& Stream);
void WriteByte(QIODevice& Stream, quint8 Value);
qint32 ReadInteger(QIODevice& Stream);
void WriteInteger(QIODevice& Stream, qint32 Value);
qint64 ReadInt64(QIODevice& Stream);
void WriteInt64(QIODevice& Stream, qint64 Value);
double ReadDouble(QIODevice& Stream);
void WriteDouble(QIODevice& Stream, double Value);

// Length-prefixed strings. A read never raises: a count that is negative or
// larger than the bytes left, or a stream that ends early, yields the text
// "StreamReadError" and false; a count of 0 is the empty string. The stream
// stays wherever the failed read left it.
bool ReadAnsiString(QIODevice& Stream, QByteArray& Value);
bool WriteAnsiString(QIODevice& Stream, const QByteArray& Value);
bool ReadUnicodeString(QIODevice& Stream, QString& Value);
bool WriteUnicodeString(QIODevice& Stream, const QString& Value);

// Drops N bytes (the read error unless all of them arrive) / writes N zeros.
void SkipBytes(QIODevice& Stream, qint64 Count);
void WriteZeros(QIODevice& Stream, qint64 Count);

// Empties the memory stream, fills it with Value (and "Crypted" when asked) and
// rewinds it; the buffer is left open for reading and writing.
void StringToMemoryStream(const QByteArray& Value, QBuffer& Stream, bool AppendMarker);

// The whole content of the memory stream; an absent stream gives the empty
// string. The stream is left at its end.
QByteArray MemoryStreamToString(QBuffer* Stream);

} // namespace StreamUtils
