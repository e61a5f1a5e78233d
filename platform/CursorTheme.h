#pragma once
// The pictures of the desktop's mouse cursors: the cursor files of the X
// cursor theme ("left_ptr", "xterm", "watch" ...), found as the X libraries
// find them: in XCURSOR_PATH (else the users' and the system's icon folders),
// in the theme XCURSOR_THEME (else "default") and the themes it inherits.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace CursorTheme {

struct TCursorPicture
{
    int Width = 0;
    int Height = 0;
    int XHot = 0;
    int YHot = 0;
    // Premultiplied ARGB, row by row.
    std::vector<std::uint32_t> Pixels;
    bool IsNull() const { return Pixels.empty(); }
};

// The picture of the first of the names the theme has, in the size nearest
// to Size; null when none is found or its file is not a cursor file.
TCursorPicture LoadCursor(const QStringList& Names, int Size);

// One cursor file's picture nearest to Size; null for anything that is not a
// well-formed cursor file (sizes are checked against the bytes there).
TCursorPicture ReadCursorFile(const QByteArray& Bytes, int Size);

} // namespace CursorTheme
