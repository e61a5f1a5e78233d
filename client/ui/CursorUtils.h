#pragma once
// The cursor catalogue: the classic cursor names and numbers of the client's
// stored settings ("crHourGlass" -11 ...) and the system cursor identifiers
// ("OCR_WAIT" 32514 ...), mapped onto Qt's cursor shapes.
#include <QImage>
#include <QString>

#include <Qt>

#include <cstdint>
#include <vector>

namespace CursorUtils {

struct TVclCursor
{
    const char* VclName;
    int VclCursor;
    Qt::CursorShape Shape;
    // The names of its picture in the desktop's cursor theme, the first one
    // the theme has is taken; empty for no picture.
    const char* ThemeNames;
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

// The system identifier of the cursor shown now, 0 when it has none; and its
// name, "Unknown Cursor" then. On an X display that is the cursor under the
// pointer, told by the name its theme gave it; elsewhere, or for a cursor
// without name, the application's override cursor (else the arrow).
int GetCursorNumber();
QString GetCursorName();

} // namespace CursorUtils

// The catalogue of the cursors with their pictures (32 x 32, white where the
// cursor is transparent), so that a cursor picture from elsewhere can be
// told by its look.
class TCursorManager
{
public:
    struct TCursorItem
    {
        QString VclName;
        int VclCursor = 0;
        Qt::CursorShape Shape = Qt::ArrowCursor;
        QImage Bitmap;
        // Who showed this picture last (IndexOfForeignBitmap).
        std::uintptr_t ForeignHandle = 0;
        // The display's handle of this cursor and its name there, once the
        // display showed it (GetCursorHandle); 0 and empty before.
        std::uintptr_t WindowsHandle = 0;
        QString WindowsName;
    };

    // Empty until LoadVclCursors.
    const std::vector<TCursorItem>& CursorItems() const { return FItems; }
    // The 23 cursors in catalogue order, each with its picture from the
    // cursor theme; a cursor the theme lacks (and "crNone") is all white.
    void LoadVclCursors();
    // The first item whose picture looks like Bitmap (the last row and column
    // aside); it remembers ForeignHandle. -1 for a null bitmap, one that is
    // not 32 x 32, or no such item.
    int IndexOfForeignBitmap(std::uintptr_t ForeignHandle, const QImage& Bitmap);
    // Whether the colours of the two 32 x 32 pictures agree in rows and columns 0 to 30.
    static bool SameBitmap(const QImage& A, const QImage& B);

    // The handle of the cursor the pointer shows now, 0 where the display
    // gives none (offscreen, Wayland); on an X display its serial (XFixes),
    // which changes with the cursor. Name and Picture (when given) receive
    // its name (empty without one) and picture (null without one). A named
    // cursor of the catalogue's theme names gives its items the handle.
    std::uintptr_t GetCursorHandle(QString* Name = nullptr, QImage* Picture = nullptr);
    // The first item with that handle, -1 for none (and for 0).
    int IndexOfWindowsCursorHandle(std::uintptr_t WindowsHandle) const;

private:
    std::vector<TCursorItem> FItems;
};
