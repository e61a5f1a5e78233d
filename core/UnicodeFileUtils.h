#pragma once
// Opening files by the 16-bit open modes that streams and callers pass around.
// The low two bits of a mode select the access, bits 4 to 6 the sharing. Linux
// has no enforced sharing, so a sharing value is checked for validity and
// otherwise has no effect.
#include <QFile>
#include <QString>
#include <memory>

namespace UnicodeFileUtils {

constexpr quint16 fmOpenRead = 0x0000;
constexpr quint16 fmOpenWrite = 0x0001;
constexpr quint16 fmOpenReadWrite = 0x0002;
constexpr quint16 fmShareCompat = 0x0000;
constexpr quint16 fmShareExclusive = 0x0010;
constexpr quint16 fmShareDenyWrite = 0x0020;
constexpr quint16 fmShareDenyRead = 0x0030;
constexpr quint16 fmShareDenyNone = 0x0040;
// High byte 0xFF: create the file (the low byte holds the sharing).
constexpr quint16 fmCreate = 0xFF00;

// A new or emptied file opened for reading and writing; none when the mode's
// sharing is not one of the five values or the file cannot be created.
std::unique_ptr<QFile> FileCreateWide(const QString& name, quint16 mode);

// An existing file opened with the mode's access; none when the mode is not
// valid or the file cannot be opened. Write access opens for reading too, which
// a mapped view needs anyway, and never truncates.
std::unique_ptr<QFile> FileOpenWide(const QString& name, quint16 mode);

// True when the path exists and is a regular file (or a link to one).
bool IsFile(const QString& path);

} // namespace UnicodeFileUtils
