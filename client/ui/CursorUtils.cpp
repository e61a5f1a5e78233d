#include "client/ui/CursorUtils.h"

#include <QCursor>
#include <QGuiApplication>

namespace CursorUtils {

const TVclCursor VclCursors[23] = {
    {"crDefault", 0, Qt::ArrowCursor},        {"crNone", -1, Qt::BlankCursor},
    {"crArrow", -2, Qt::ArrowCursor},         {"crCross", -3, Qt::CrossCursor},
    {"crIBeam", -4, Qt::IBeamCursor},         {"crSize", -22, Qt::SizeAllCursor},
    {"crSizeNESW", -6, Qt::SizeBDiagCursor},  {"crSizeNS", -7, Qt::SizeVerCursor},
    {"crSizeNWSE", -8, Qt::SizeFDiagCursor},  {"crSizeWE", -9, Qt::SizeHorCursor},
    {"crUpArrow", -10, Qt::UpArrowCursor},    {"crHourGlass", -11, Qt::WaitCursor},
    {"crDrag", -12, Qt::DragMoveCursor},      {"crNoDrop", -13, Qt::ForbiddenCursor},
    {"crHSplit", -14, Qt::SplitHCursor},      {"crVSplit", -15, Qt::SplitVCursor},
    {"crMultiDrag", -16, Qt::DragCopyCursor}, {"crSQLWait", -17, Qt::WaitCursor},
    {"crNo", -18, Qt::ForbiddenCursor},       {"crAppStart", -19, Qt::BusyCursor},
    {"crHelp", -20, Qt::WhatsThisCursor},     {"crHandPoint", -21, Qt::PointingHandCursor},
    {"crSizeAll", -22, Qt::SizeAllCursor},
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
    return 0;
}

Qt::CursorShape VclCursorToShape(int VclCursor)
{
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

const TSystemCursor* CurrentSystemCursor()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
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
