/*
 * Reads and sets a top-level widget's geometry and window state for the ini-file store, and runs
 * that store for edit windows. Restore creates the registry object over the placement, and Save
 * goes through that same object, so a window that was never restored writes nothing.
 */
#include "client/ui/WidgetPlacement.h"

#include "client/ui/FormManagerUtils.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

QRect Available(const QWidget* Widget)
{
    const QScreen* screen = Widget->screen() ? Widget->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
}

} // namespace

int TWidgetPlacement::WindowState() const
{
    // Tested first: a window that is both minimised and maximised reports 1.
    if (FWidget->isMinimized())
        return 1;
    return FWidget->isMaximized() ? 2 : 0;
}

bool TWidgetPlacement::SetWindowState(int State)
{
    // Indexed by the numbers WindowState gives; any other number is refused before the lookup.
    static const Qt::WindowStates states[] = {Qt::WindowNoState, Qt::WindowMinimized, Qt::WindowMaximized};
    if (State < 0 || State > 2)
        return false;
    // A window that starts minimised would be hard to find: it opens normal.
    FWidget->setWindowState(State == 1 ? Qt::WindowNoState : states[State]);
    return true;
}

QRect TWidgetPlacement::Bounds() const
{
    return FWidget->geometry();
}

void TWidgetPlacement::SetBounds(const QRect& Bounds)
{
    FWidget->setGeometry(Bounds);
}

QSize TWidgetPlacement::PlacementArea() const
{
    return Available(FWidget).size();
}

QSize TWidgetPlacement::DesktopSize() const
{
    QRect all;
    for (const QScreen* screen : QGuiApplication::screens())
        all |= screen->availableGeometry();
    // Two areas of 1920 x 1040 side by side give 3840 x 1040.
    return all.isEmpty() ? Available(FWidget).size() : all.size();
}

TEditorPlacement::TEditorPlacement(QWidget* Widget, const QString& Name, const QSize& DefaultSize, TSize Size)
    : FWidget(Widget), FPlacement(Widget, Name), FDefaultSize(DefaultSize), FSize(Size)
{
}

TEditorPlacement::~TEditorPlacement() = default;

void TEditorPlacement::Restore()
{
    // The object stays even when Open fails, so a second call still returns here.
    if (FRegistry)
        return;
    FRegistry = std::make_unique<TFileRegistry>(&FPlacement, true, false);
    // Whether a place was stored is known only once it was read.
    if (FRegistry->Open()) {
        FRegistry->LoadWindow();
        if (FRegistry->WindowPosExist()) {
            // Resizing after the load leaves the restored position as it is.
            if (FSize == TSize::AlwaysDefault)
                FWidget->resize(FDefaultSize);
            return;
        }
    }
    FWidget->resize(FDefaultSize);
    FormManagerUtils::CenterFormFromScreen(FWidget);
}

void TEditorPlacement::Save()
{
    if (FRegistry)
        FRegistry->SaveWindow();
}
