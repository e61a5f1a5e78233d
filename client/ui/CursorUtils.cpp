/*
 * Translates between cursor names, numbers, Qt shapes and system identifiers by searching two
 * fixed tables, and finds out which cursor is shown now. The X display's cursor name is looked up
 * among the theme names of VclCursors, and Qt's override cursor stands in when that leads nowhere.
 * TCursorManager keeps one item for each entry of VclCursors, so LoadVclCursors has to run before
 * its searches can find anything. GetCursorHandle then marks the items that match the shown
 * cursor, and IndexOfWindowsCursorHandle finds them by that mark.
 */
#include "client/ui/CursorUtils.h"

#include "client/ui/DesktopDisplay.h"
#include "platform/CursorTheme.h"
#include "platform/X11Desktop.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>

namespace CursorUtils {

// The order carries meaning, since searches take the first match: ArrowCursor gives 0 and not -2,
// WaitCursor gives -11 and not -17, ForbiddenCursor gives -13 and not -18. An entry's index is
// also the index of its item in TCursorManager. The theme names are split at the commas without
// trimming, so they must be written without spaces.
const TVclCursor VclCursors[23] = {
    {"crDefault", 0, Qt::ArrowCursor, "left_ptr,default,arrow"},
    {"crNone", -1, Qt::BlankCursor, ""},
    {"crArrow", -2, Qt::ArrowCursor, "left_ptr,default,arrow"},
    {"crCross", -3, Qt::CrossCursor, "crosshair,cross,tcross"},
    {"crIBeam", -4, Qt::IBeamCursor, "xterm,text,ibeam"},
    {"crSize", -22, Qt::SizeAllCursor, "fleur,size_all,all-scroll"},
    {"crSizeNESW", -6, Qt::SizeBDiagCursor, "size_bdiag,fd_double_arrow,nesw-resize"},
    {"crSizeNS", -7, Qt::SizeVerCursor, "size_ver,sb_v_double_arrow,ns-resize"},
    {"crSizeNWSE", -8, Qt::SizeFDiagCursor, "size_fdiag,bd_double_arrow,nwse-resize"},
    {"crSizeWE", -9, Qt::SizeHorCursor, "size_hor,sb_h_double_arrow,ew-resize"},
    {"crUpArrow", -10, Qt::UpArrowCursor, "up_arrow,sb_up_arrow,center_ptr"},
    {"crHourGlass", -11, Qt::WaitCursor, "watch,wait"},
    {"crDrag", -12, Qt::DragMoveCursor, "dnd-move,move"},
    {"crNoDrop", -13, Qt::ForbiddenCursor, "dnd-no-drop,no-drop"},
    {"crHSplit", -14, Qt::SplitHCursor, "split_h,col-resize,sb_h_double_arrow"},
    {"crVSplit", -15, Qt::SplitVCursor, "split_v,row-resize,sb_v_double_arrow"},
    {"crMultiDrag", -16, Qt::DragCopyCursor, "dnd-copy,copy"},
    {"crSQLWait", -17, Qt::WaitCursor, "watch,wait"},
    {"crNo", -18, Qt::ForbiddenCursor, "crossed_circle,not-allowed,forbidden"},
    {"crAppStart", -19, Qt::BusyCursor, "left_ptr_watch,progress"},
    {"crHelp", -20, Qt::WhatsThisCursor, "question_arrow,help,whats_this"},
    {"crHandPoint", -21, Qt::PointingHandCursor, "hand2,pointer,pointing_hand"},
    {"crSizeAll", -22, Qt::SizeAllCursor, "fleur,size_all,all-scroll"},
};

// The cursor numbers of the system identifiers are those of the stored
// settings; "OCR_NO" among them reads -1 (crNone), while the system cursor
// itself stays the slashed circle, as the shape column says.
const TSystemCursor SystemCursors[14] = {
    {"OCR_NORMAL", 32512, 0, Qt::ArrowCursor},        {"OCR_IBEAM", 32513, -4, Qt::IBeamCursor},
    {"OCR_WAIT", 32514, -11, Qt::WaitCursor},         {"OCR_CROSS", 32515, -3, Qt::CrossCursor},
    {"OCR_UP", 32516, -10, Qt::UpArrowCursor},        {"OCR_SIZENWSE", 32642, -8, Qt::SizeFDiagCursor},
    {"OCR_SIZENESW", 32643, -6, Qt::SizeBDiagCursor}, {"OCR_SIZEWE", 32644, -9, Qt::SizeHorCursor},
    {"OCR_SIZENS", 32645, -7, Qt::SizeVerCursor},     {"OCR_SIZEALL", 32646, -22, Qt::SizeAllCursor},
    {"OCR_NO", 32648, -1, Qt::ForbiddenCursor},       {"OCR_HAND", 32649, -21, Qt::PointingHandCursor},
    {"OCR_APPSTARTING", 32650, -19, Qt::BusyCursor},  {"OCR_HELP", 32651, -20, Qt::WhatsThisCursor},
};

int CursorNameToVclCursor(const QString& Name)
{
    for (const TVclCursor& c : VclCursors)
        if (Name.compare(QLatin1String(c.VclName), Qt::CaseInsensitive) == 0)
            return c.VclCursor;
    for (const TSystemCursor& c : SystemCursors)
        if (Name.compare(QLatin1String(c.Name), Qt::CaseInsensitive) == 0)
            return c.VclCursor;
    // 0 is also the number of "crDefault" and "OCR_NORMAL", so the result alone does not tell an
    // unknown name from these.
    return 0;
}

Qt::CursorShape VclCursorToShape(int VclCursor)
{
    // -22 stands in the table twice, but both entries have the same shape, so it does not matter
    // which one is found.
    for (const TVclCursor& c : VclCursors)
        if (c.VclCursor == VclCursor)
            return c.Shape;
    return Qt::ArrowCursor;
}

int ShapeToVclCursor(Qt::CursorShape Shape)
{
    for (const TVclCursor& c : VclCursors)
        if (c.Shape == Shape)
            return c.VclCursor;
    return 0;
}

namespace {

bool IsThemeName(const char* ThemeNames, const QString& Name)
{
    // Compares whole names and minds the case. Splitting an empty list still yields one empty
    // entry, so an empty name has to be refused first or it would match there.
    return !Name.isEmpty() && QString::fromLatin1(ThemeNames).split(u',').contains(Name);
}

// The system cursor of the X display's current cursor name; nullptr without one.
const TSystemCursor* NamedSystemCursor()
{
    X11Desktop::TCursorImage image;
    if (!X11Desktop::CurrentCursor(DesktopDisplay::X11(), image) || image.Name.isEmpty())
        return nullptr;
    // The shape joins the two tables: "hand2" belongs to crHandPoint, whose PointingHandCursor
    // leads to OCR_HAND. A name whose shape has no system identifier, such as "dnd-copy", ends in
    // nullptr.
    for (const TSystemCursor& c : SystemCursors)
        for (const TVclCursor& v : VclCursors)
            if (v.Shape == c.Shape && IsThemeName(v.ThemeNames, image.Name))
                return &c;
    return nullptr;
}

const TSystemCursor* CurrentSystemCursor()
{
    if (const TSystemCursor* named = NamedSystemCursor())
        return named;
    const QCursor* cursor = QGuiApplication::overrideCursor();
    // Without an override cursor the arrow is assumed, which gives OCR_NORMAL; nullptr remains
    // only for an override shape that SystemCursors lacks.
    const Qt::CursorShape shape = cursor ? cursor->shape() : Qt::ArrowCursor;
    for (const TSystemCursor& c : SystemCursors)
        if (c.Shape == shape)
            return &c;
    return nullptr;
}

} // namespace

int GetCursorNumber()
{
    const TSystemCursor* c = CurrentSystemCursor();
    return c ? c->Number : 0;
}

QString GetCursorName()
{
    const TSystemCursor* c = CurrentSystemCursor();
    return c ? QString::fromLatin1(c->Name) : QStringLiteral("Unknown Cursor");
}

} // namespace CursorUtils

namespace {

constexpr int CursorSize = 32;

QImage CursorBitmap(const char* ThemeNames)
{
    // The format has no alpha, so painting over the white ground settles every transparent pixel
    // as a plain colour that SameBitmap can compare.
    QImage bitmap(CursorSize, CursorSize, QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    const QStringList names = QString::fromLatin1(ThemeNames).split(u',', Qt::SkipEmptyParts);
    const CursorTheme::TCursorPicture picture = CursorTheme::LoadCursor(names, CursorSize);
    if (picture.IsNull())
        return bitmap;
    // This image only borrows the pixels of picture, which therefore has to outlive it.
    const QImage image(reinterpret_cast<const uchar*>(picture.Pixels.data()), picture.Width, picture.Height,
                       picture.Width * 4, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&bitmap);
    // A smaller picture keeps its size in the top left corner: one of 24 x 24 leaves 8 white
    // columns at the right and 8 white rows at the bottom.
    if (picture.Width > CursorSize || picture.Height > CursorSize)
        painter.drawImage(
            QRect(0, 0, CursorSize, CursorSize),
            image.scaled(CursorSize, CursorSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        painter.drawImage(0, 0, image);
    return bitmap;
}

} // namespace

void TCursorManager::LoadVclCursors()
{
    // Loading again also drops the foreign and display handles remembered so far. The items are
    // added in table order, which GetCursorHandle relies on when it uses one index for both.
    FItems.clear();
    for (const CursorUtils::TVclCursor& c : CursorUtils::VclCursors)
        FItems.push_back(
            {QString::fromLatin1(c.VclName), c.VclCursor, c.Shape, CursorBitmap(c.ThemeNames), 0, 0, {}});
}

bool TCursorManager::SameBitmap(const QImage& A, const QImage& B)
{
    // A null image has the size 0 x 0 and is refused here, so two null images do not count as the
    // same.
    if (A.size() != QSize(CursorSize, CursorSize) || B.size() != A.size())
        return false;
    // The mask drops the top byte, so pixels that differ in alpha alone are equal.
    for (int y = 0; y < CursorSize - 1; ++y)
        for (int x = 0; x < CursorSize - 1; ++x)
            if ((A.pixel(x, y) & 0xFFFFFF) != (B.pixel(x, y) & 0xFFFFFF))
                return false;
    return true;
}

int TCursorManager::IndexOfForeignBitmap(std::uintptr_t ForeignHandle, const QImage& Bitmap)
{
    if (Bitmap.isNull() || Bitmap.size() != QSize(CursorSize, CursorSize))
        return -1;
    // Items with equal pictures are told apart by their order only. crDefault and crArrow share
    // their theme names, so an arrow is reported as index 0 and crArrow does not receive the
    // handle.
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (SameBitmap(FItems[i].Bitmap, Bitmap)) {
            FItems[i].ForeignHandle = ForeignHandle;
            return int(i);
        }
    return -1;
}

std::uintptr_t TCursorManager::GetCursorHandle(QString* Name, QImage* Picture)
{
    X11Desktop::TCursorImage image;
    const bool shown = X11Desktop::CurrentCursor(DesktopDisplay::X11(), image);
    if (Name)
        *Name = image.Name;
    // Cleared first, so that the caller does not keep an older picture when the display gives
    // none.
    if (Picture) {
        *Picture = QImage();
        // QImage does not check the length of the buffer it is given, so the number of pixels must
        // fit the size before it is wrapped. The copy is needed because the buffer belongs to the
        // local image and ends with this call.
        if (shown && image.Width > 0 && image.Height > 0 &&
            image.Pixels.size() == std::size_t(image.Width) * std::size_t(image.Height))
            *Picture = QImage(reinterpret_cast<const uchar*>(image.Pixels.data()), image.Width, image.Height,
                              image.Width * 4, QImage::Format_ARGB32_Premultiplied)
                           .copy();
    }
    const auto handle = std::uintptr_t(image.Serial);
    // The loop is bounded by both lists, as the items are empty before loading. It does not stop
    // at the first match: "watch" marks crHourGlass at 11 and crSQLWait at 17, and a search by
    // handle then returns 11. Items that do not match keep the handle from the last time they were
    // shown.
    if (handle != 0 && !image.Name.isEmpty())
        for (std::size_t i = 0; i < FItems.size() && i < std::size(CursorUtils::VclCursors); ++i)
            if (CursorUtils::IsThemeName(CursorUtils::VclCursors[i].ThemeNames, image.Name)) {
                FItems[i].WindowsHandle = handle;
                FItems[i].WindowsName = image.Name;
            }
    return handle;
}

int TCursorManager::IndexOfWindowsCursorHandle(std::uintptr_t WindowsHandle) const
{
    // 0 marks an item the display has not shown yet, so searching for it would return the first
    // such item.
    if (WindowsHandle == 0)
        return -1;
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].WindowsHandle == WindowsHandle)
            return int(i);
    return -1;
}
