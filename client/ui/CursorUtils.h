#pragma once
// The cursor catalogue: the classic cursor names and numbers of the client's
// stored settings ("crHourGlass" -11 ...) and the system cursor identifiers
// ("OCR_WAIT" 32514 ...), mapped onto Qt's cursor shapes.
#include <QString>

#include <Qt>

namespace CursorUtils {

struct TVclCursor
{
    const char* VclName;
    int VclCursor;
    Qt::CursorShape Shape;
};
// The 23 cursors in catalogue order ("crDefault" 0 to "crSizeAll" -22).
extern const TVclCursor VclCursors[23];

struct TSystemCursor
{
    const char* Name;
    int Number;
    // The cursor number the identifier stands for in stored settings.
    int VclCursor;
    // What the system cursor looks like.
    Qt::CursorShape Shape;
};
extern const TSystemCursor SystemCursors[14];

// The number of a cursor name ("crHourGlass") or system identifier
// ("OCR_WAIT"), ignoring case; 0 for any other text.
int CursorNameToVclCursor(const QString& Name);
// The Qt shape of a cursor number; the arrow for an unknown number.
Qt::CursorShape VclCursorToShape(int VclCursor);
// The cursor number of a Qt shape (the first catalogue entry with it); 0
// when the catalogue has none.
int ShapeToVclCursor(Qt::CursorShape Shape);

// The system identifier of the cursor the application shows now (its
// override cursor, else the arrow), 0 when it has none; and its name,
// "Unknown Cursor" then.
int GetCursorNumber();
QString GetCursorName();

} // namespace CursorUtils
