/*
 * Shows popup menus and closes the different kinds of popup together: two menus, a hint, the
 * expanded combo and the shown drop-down. The free functions work out what is open from the shared
 * pointers and the controls themselves, so no separate open flag has to be kept in step. A menu
 * shows its list through Open(), which then makes the help control watch the application. From
 * there eventFilter() sees presses and keys, closes popups on a press outside or on Escape, and
 * stops watching at the first event that finds nothing open.
 */
#include "client/ui/OrvelControlsUtils.h"

#include "client/ui/ComboPanelUtils.h"
#include "client/ui/HintControlUtils.h"
#include "client/ui/ListPanelUtils.h"
#include "client/ui/MyControlsUtils.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidgetItem>
#include <QMouseEvent>

namespace OrvelControlsUtils {

// These do not own the popups. A QPointer turns null when its object is destroyed, so the
// functions below test for null instead of relying on whoever destroys a popup to reset it.
QPointer<TFMXPopupMenu> GlobalFMXPopupMenu;
QPointer<TFMXPopupMenu> GlobalFMXPopupMenu2;
QPointer<THintControl> GlobalHintControl;

TOrvelHelpControl* GlobalHelpControl()
{
    // Lives as long as the program; made on first use, after the application.
    static TOrvelHelpControl* control = new TOrvelHelpControl;
    return control;
}

void CloseAllPopups()
{
    for (TFMXPopupMenu* menu : {GlobalFMXPopupMenu.data(), GlobalFMXPopupMenu2.data()})
        if (menu)
            menu->SetVisible(false);
    if (GlobalHintControl)
        GlobalHintControl->SetVisible(false);
    if (TComboPanel* combo = TComboPanel::ExpandedComboPanel())
        combo->SetExpanded(false);
    MyControlsUtils::HideShownDropDown();
}

bool AnyPopupOpen()
{
    for (TFMXPopupMenu* menu : {GlobalFMXPopupMenu.data(), GlobalFMXPopupMenu2.data()})
        if (menu && menu->Visible())
            return true;
    return (GlobalHintControl && GlobalHintControl->Visible()) || TComboPanel::ExpandedComboPanel() ||
           MyControlsUtils::TDropDownButton::Shown();
}

// The combo counts together with its list, so a press on its own edit line or arrow does not close
// it before the combo has handled the press. The hint is represented by its rectangle, or by its
// label when it has none. A popup on a hidden page fails isVisible() and does not count.
bool IsInOpenPopup(const QWidget* Widget)
{
    auto inside = [Widget](const QWidget* Popup) {
        return Popup && Popup->isVisible() && (Widget == Popup || Popup->isAncestorOf(Widget));
    };
    for (TFMXPopupMenu* menu : {GlobalFMXPopupMenu.data(), GlobalFMXPopupMenu2.data()})
        if (menu && inside(menu->ListPanel()))
            return true;
    if (GlobalHintControl &&
        inside(GlobalHintControl->Rectangle() ? GlobalHintControl->Rectangle() : GlobalHintControl->Label()))
        return true;
    if (TComboPanel* combo = TComboPanel::ExpandedComboPanel())
        return inside(combo) || inside(combo->ListPanel());
    return false;
}

bool IsPopupWindow(const QWidget* Window)
{
    auto in = [Window](const QWidget* Popup) {
        return Popup && Popup->isVisible() && Popup->window() == Window;
    };
    for (TFMXPopupMenu* menu : {GlobalFMXPopupMenu.data(), GlobalFMXPopupMenu2.data()})
        if (menu && in(menu->ListPanel()))
            return true;
    if (GlobalHintControl &&
        in(GlobalHintControl->Rectangle() ? GlobalHintControl->Rectangle() : GlobalHintControl->Label()))
        return true;
    const TComboPanel* combo = TComboPanel::ExpandedComboPanel();
    return combo && in(combo);
}

} // namespace OrvelControlsUtils

using namespace OrvelControlsUtils;

void TOrvelHelpControl::Click()
{
    CloseAllPopups();
}

void TOrvelHelpControl::MouseDown()
{
    CloseAllPopups();
}

// Qt keeps one entry per filter object, so watching the same widget twice does not run the filter
// twice. The filter also ends by itself when the widget is destroyed.
void TOrvelHelpControl::Watch(QWidget* Widget)
{
    if (Widget)
        Widget->installEventFilter(this);
}

// Must be called after the popup is visible: eventFilter() drops the watch at the first event for
// which AnyPopupOpen() is false. The flag mirrors whether the filter is installed on the
// application.
void TOrvelHelpControl::PopupOpened()
{
    if (FWatchingApplication || !qApp)
        return;
    qApp->installEventFilter(this);
    FWatchingApplication = true;
}

bool TOrvelHelpControl::eventFilter(QObject* Watched, QEvent* Event)
{
    const QEvent::Type type = Event->type();
    // The second press of a double-click arrives as MouseButtonDblClick, not as another press, so
    // both types count.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    auto* widget = qobject_cast<QWidget*>(Watched);
    if (press && widget) {
        // A press that a control ignored travels on to its parents; what
        // counts is the control it was meant for.
        const QWidget* hit = widget->childAt(static_cast<QMouseEvent*>(Event)->position().toPoint());
        if (!IsInOpenPopup(widget) && !(hit && IsInOpenPopup(hit)))
            CloseAllPopups();
    }
    if (!FWatchingApplication)
        return false;
    // Also reached right after the press above closed the popups, so the watch ends within the
    // same event. Returning false lets that press go on to the control it was aimed at.
    if (!AnyPopupOpen()) {
        // Nothing left to close: the application's events go unwatched again.
        qApp->removeEventFilter(this);
        FWatchingApplication = false;
        return false;
    }
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    // Escape in another window (a question asked meanwhile) is that window's.
    if (static_cast<QKeyEvent*>(Event)->key() != Qt::Key_Escape || !widget ||
        !IsPopupWindow(widget->window()))
        return false;
    // Escape closes the popup before it closes the window.
    if (type == QEvent::ShortcutOverride)
        Event->accept();
    else
        CloseAllPopups();
    // Escape arrives twice, first as ShortcutOverride and then as KeyPress. Accepting the first
    // keeps it from triggering a shortcut. The popup must stay open until the second, otherwise
    // AnyPopupOpen() would be false by then and the key press would reach the window and could
    // close it.
    return true;
}

// An empty family falls back to Calibri and a size of 0 or less to 14. The list is a child of
// Parent, not of this object, so it may be destroyed first; FList is then null.
TFMXPopupMenu::TFMXPopupMenu(QWidget* Parent, bool WithShadow, const QString& FontFamily, int FontSize)
    : QObject(Parent), FParent(Parent),
      FFamily(FontFamily.isEmpty() ? QStringLiteral("Calibri") : FontFamily),
      FSize(FontSize > 0 ? FontSize : 14)
{
    FList = new TListPanel(Parent, 0, 0, 120, 80, 0xFFFFFFFF, 0xFFF0FFFF, 0xFFC0C0C0);
    // Opening or clicking the list leaves the keyboard focus where it was, which is why Escape is
    // caught by the help control and not here.
    FList->setFocusPolicy(Qt::NoFocus);
    // Its height holds its rows exactly (a frame of 1 and 3 pixels of air
    // above and below), so only more than MaxItems rows scroll.
    FList->setStyleSheet(
        QStringLiteral("QListWidget { border: 1px solid #808080; background: white; padding: 3px 0px; }"));
    FList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (WithShadow)
        MyControlsUtils::AddShadowEffect(FList, false);
    FList->hide();
    FList->OnClick = [this](QListWidgetItem* Item) {
        // value() gives an empty function for a row without a handler. The handler is copied out
        // of the hash, so it survives a call to Clear() made while it runs.
        const TOnClick click = FClicks.value(Item);
        if (click)
            click(Item);
    };
}

TFMXPopupMenu::~TFMXPopupMenu()
{
    delete FList;
}

QListWidgetItem* TFMXPopupMenu::AddItem(int X, int Y, const QString& Caption, const QByteArray& ID, int Tag,
                                        TOnClick OnClick, const QString& ImageFileName)
{
    QListWidgetItem* item = AddItemSmall(Caption, ID, Tag, std::move(OnClick));
    // The label width is taken from the list's width at the time of the call.
    FList->AddRowLabel(item, Caption, X, Y, FList->width() - 24, FFamily, FSize, ImageFileName);
    return item;
}

QListWidgetItem* TFMXPopupMenu::AddItemSmall(const QString& Caption, const QByteArray& ID, int Tag,
                                             TOnClick OnClick)
{
    QListWidgetItem* item = FList->AddItem(ItemHeight, Caption, ID);
    item->setData(TListPanel::CaptionRole, Caption);
    item->setData(TListPanel::TagRole, Tag);
    FClicks.insert(item, std::move(OnClick));
    return item;
}

void TFMXPopupMenu::Clear()
{
    // The keys are pointers to rows that clear() destroys, so the handlers go together with them.
    FClicks.clear();
    FList->clear();
}

int TFMXPopupMenu::Count() const
{
    return FList->count();
}

// Expects coordinates of the parent widget. The width stays as it is. PopupOpened() comes last
// because the list has to be visible by then.
void TFMXPopupMenu::Open(int Left, int Top, int Height)
{
    FList->move(Left, Top);
    FList->resize(FList->width(), Height);
    FList->show();
    FList->raise();
    GlobalHelpControl()->PopupOpened();
}

void TFMXPopupMenu::Popup()
{
    if (!FParent)
        return;
    const QPoint at = FParent->mapFromGlobal(QCursor::pos());
    // The 8 is twice the frame of 1 plus the 3 pixels of air. With the default sizes 3 rows give 3
    // * 30 + 8 = 98, while 20 rows are capped at 16 * 30 + 8 = 488 and scroll.
    Open(at.x() + OffsetX, at.y() + OffsetY, std::min(Count(), MaxItems) * ItemHeight + 8);
}

void TFMXPopupMenu::ChildPopup(int X)
{
    if (!FParent)
        return;
    Open(X, FParent->mapFromGlobal(QCursor::pos()).y(), std::min(Count(), MaxItems) * ItemHeight + 2);
}

TListPanel* TFMXPopupMenu::ListPanel() const
{
    return FList;
}

bool TFMXPopupMenu::Visible() const
{
    return FList && FList->isVisible();
}

void TFMXPopupMenu::SetVisible(bool Value)
{
    if (!FList)
        return;
    // Shows the list again at its last place and height; rows added since then do not make it
    // taller. Going through Open() also raises it and restarts the watch.
    if (Value)
        Open(FList->x(), FList->y(), FList->height());
    else
        FList->hide();
}
