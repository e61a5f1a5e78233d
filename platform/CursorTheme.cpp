/*
 * Finds a mouse cursor's file in the icon themes on disk and decodes one picture from it.
 * LoadCursor takes folders and theme from the environment and tries the names in order; for each,
 * FindFile searches the theme and then its parents, and ReadCursorFile picks the nearest size from
 * the bytes. A failure at any step only moves on to the next name, and an empty picture is the
 * answer when none is left. Sizes and offsets in the file are checked against its length before
 * they are used. Nothing is cached between calls.
 */
#include "platform/CursorTheme.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QtEndian>

#include <algorithm>

namespace CursorTheme {

namespace {

constexpr std::uint32_t ImageType = 0xFFFD0002;
// Cursor files hold a few small pictures; the X libraries refuse pictures
// above 32767 pixels a side, we refuse far less.
constexpr std::uint32_t MaxSide = 1024;
constexpr std::uint32_t MaxEntries = 4096;
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;
// Inheritance chains are short; a loop or a long chain ends the search.
constexpr int MaxThemeDepth = 8;

// Does no bounds check: the caller must know that four bytes exist at Offset. The offset need not
// be aligned.
std::uint32_t At(const QByteArray& Bytes, qint64 Offset)
{
    return qFromLittleEndian<std::uint32_t>(Bytes.constData() + Offset);
}

// Order is priority, as FindFile takes the first match. A set variable replaces the default
// folders entirely.
QStringList SearchPath()
{
    const QByteArray env = qgetenv("XCURSOR_PATH");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env).split(u':', Qt::SkipEmptyParts);
    const QString home = QDir::homePath();
    return {home + QStringLiteral("/.local/share/icons"), home + QStringLiteral("/.icons"),
            QStringLiteral("/usr/share/icons"), QStringLiteral("/usr/share/pixmaps")};
}

// The cursor file of the name in the theme or the themes it inherits.
QString FindFile(const QStringList& Folders, const QString& Theme, const QString& Name, QSet<QString>& Seen,
                 int Depth)
{
    if (Depth > MaxThemeDepth || Seen.contains(Theme))
        return {};
    Seen.insert(Theme);
    // The theme itself is tried in all folders before any parent, since its files may be spread
    // over several folders.
    for (const QString& folder : Folders) {
        const QString file = folder + u'/' + Theme + QStringLiteral("/cursors/") + Name;
        if (QFileInfo(file).isFile())
            return file;
    }
    for (const QString& folder : Folders) {
        const QString index = folder + u'/' + Theme + QStringLiteral("/index.theme");
        if (!QFileInfo(index).isFile())
            continue;
        const QSettings settings(index, QSettings::IniFormat);
        // A comma-separated entry arrives as a list; the parents are searched depth first in that
        // order.
        const QStringList inherits = settings.value(QStringLiteral("Icon Theme/Inherits")).toStringList();
        for (const QString& parent : inherits) {
            const QString found = FindFile(Folders, parent.trimmed(), Name, Seen, Depth + 1);
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

} // namespace

TCursorPicture ReadCursorFile(const QByteArray& Bytes, int Size)
{
    const qint64 total = Bytes.size();
    if (total < 16 || !Bytes.startsWith("Xcur"))
        return {};
    const std::uint32_t headerSize = At(Bytes, 4);
    const std::uint32_t entries = At(Bytes, 12);
    // Each table entry takes 12 bytes, so a 16-byte header with 2 entries needs 40. The sum is
    // taken in 64 bits, as a huge header size would wrap in 32.
    if (headerSize < 16 || entries > MaxEntries || qint64(headerSize) + qint64(entries) * 12 > total)
        return {};
    // The picture whose nominal size is nearest to the one asked for.
    qint64 best = -1;
    std::uint32_t bestDistance = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const qint64 entry = qint64(headerSize) + qint64(i) * 12;
        if (At(Bytes, entry) != ImageType)
            continue;
        const std::uint32_t nominal = At(Bytes, entry + 4);
        // The smaller is subtracted from the larger because unsigned values would wrap. On a tie
        // the earlier entry stays: for 28, entries of 24 and 32 are both 4 away.
        const std::uint32_t distance = nominal > std::uint32_t(Size) ? nominal - Size : Size - nominal;
        if (best < 0 || distance < bestDistance) {
            best = At(Bytes, entry + 8);
            bestDistance = distance;
        }
    }
    if (best < 0 || best + 36 > total)
        return {};
    const std::uint32_t chunkHeader = At(Bytes, best);
    const std::uint32_t width = At(Bytes, best + 16);
    const std::uint32_t height = At(Bytes, best + 20);
    // The side limits come before the size calculation and the allocation, which caps the pixels
    // at 4 MiB.
    if (chunkHeader < 36 || At(Bytes, best + 4) != ImageType || width == 0 || height == 0 ||
        width > MaxSide || height > MaxSide)
        return {};
    const qint64 pixels = best + chunkHeader;
    if (pixels + qint64(width) * height * 4 > total)
        return {};
    TCursorPicture picture;
    picture.Width = int(width);
    picture.Height = int(height);
    // Keeps the hot spot inside the picture: 40 in a width of 32 becomes 31. Width and height are
    // at least 1 here, so the subtraction cannot wrap.
    picture.XHot = int(std::min(At(Bytes, best + 24), width - 1));
    picture.YHot = int(std::min(At(Bytes, best + 28), height - 1));
    picture.Pixels.resize(std::size_t(width) * height);
    for (std::size_t i = 0; i < picture.Pixels.size(); ++i)
        picture.Pixels[i] = At(Bytes, pixels + qint64(i) * 4);
    return picture;
}

TCursorPicture LoadCursor(const QStringList& Names, int Size)
{
    const QStringList folders = SearchPath();
    QString theme = QString::fromLocal8Bit(qgetenv("XCURSOR_THEME"));
    if (theme.isEmpty())
        theme = QStringLiteral("default");
    for (const QString& name : Names) {
        // A name is a file name in the theme, never a path.
        if (name.isEmpty() || name.contains(u'/'))
            continue;
        // Fresh for each name; a shared set would skip the themes already visited for an earlier
        // name.
        QSet<QString> seen;
        const QString file = FindFile(folders, theme, name, seen, 0);
        if (file.isEmpty())
            continue;
        QByteArray bytes;
        if (!FileSystem::ReadWholeFile(file, bytes, nullptr, MaxFileSize))
            continue;
        TCursorPicture picture = ReadCursorFile(bytes, Size);
        // A file that was found but holds no usable picture does not end the search.
        if (!picture.IsNull())
            return picture;
    }
    return {};
}

} // namespace CursorTheme
