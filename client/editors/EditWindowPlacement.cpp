/*
 * Puts an edit window back where it last stood and records its place again. The registry reaches
 * the window only through the overrides below, which pass on its object name and geometry. Restore
 * opens the registry; Store saves only while it is active.
 */
#include "client/editors/EditWindowPlacement.h"

#include "client/ui/FormManagerUtils.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

TEditWindowPlacement::TEditWindowPlacement(QWidget* Window, const QSize& Size)
    : FWindow(Window), FSize(Size), FRegistry(this, true, false)
{
}

void TEditWindowPlacement::Restore()
{
    FWindow->resize(FSize);
    FRegistry.Open();
    if (FRegistry.Active())
        FRegistry.LoadWindow();
    if (!FRegistry.WindowPosExist())
        FormManagerUtils::CenterFormFromScreen(FWindow);
    // SetBounds applies a whole rectangle, so a loaded one may have changed the size.
    FWindow->resize(FSize);
}

void TEditWindowPlacement::Store()
{
    if (FRegistry.Active())
        FRegistry.SaveWindow();
}

QString TEditWindowPlacement::Name() const
{
    return FWindow->objectName();
}

QRect TEditWindowPlacement::Bounds() const
{
    return FWindow->geometry();
}

void TEditWindowPlacement::SetBounds(const QRect& Bounds)
{
    FWindow->setGeometry(Bounds);
}

QSize TEditWindowPlacement::PlacementArea() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the window's own size stands in.
    return screen ? screen->availableSize() : FSize;
}

QSize TEditWindowPlacement::DesktopSize() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableVirtualSize() : FSize;
}
