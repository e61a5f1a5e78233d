/*
 * Places and restyles top-level windows, sets the fonts of their controls and builds a dialog's
 * bottom button bar. The centring functions share CenterOver and fall back to CenterFormFromScreen
 * when there is no window to centre on. Style changes go through SetFormStyle, which compares with
 * FormStyle first, so the window flags themselves are the only record of the style. For the bar,
 * CreateFormControlCenterGroupBox makes the menu first, then the layout object, then the buttons
 * it sorts into the layout's two lists. From then on TBottomBarLayout moves everything when the
 * form or the bar is resized.
 */
#include "client/ui/FormManagerUtils.h"

#include "client/ui/ActionUtils.h"
#include "client/ui/ButtonsEx.h"
#include "client/ui/FontsUtils.h"
#include "client/ui/ThemeUtils.h"
#include "client/ui/WidgetPlacement.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace FormManagerUtils {

void CenterFormFromScreen(QWidget* Form, int XOffset, int YOffset)
{
    if (!Form)
        return;
    QScreen* screen = Form->screen() ? Form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The whole screen counts, including space taken by a task bar, since this is geometry and not
    // availableGeometry.
    const QRect area = screen->geometry();
    // Integer halves truncate towards zero, as the window sizes are whole pixels.
    const int left = area.left() + (area.width() - Form->width()) / 2 + XOffset;
    const int top = area.top() + (area.height() - Form->height()) / 2 + YOffset;
    // The limit applies after the offsets, so a negative offset cannot push the corner out either.
    // A form 2000 wide on a screen 1920 wide starting at 0 would get left = -40 and is put at 0;
    // its right edge may still run off.
    Form->move(std::max(left, area.left()), std::max(top, area.top()));
}

namespace {

// Places the window's frame centred over the area, moved by the offsets.
void CenterOver(QWidget* Form, const QRect& Area, int XOffset, int YOffset)
{
    // move() positions the frame and not the client area, so the size has to include title bar and
    // borders. The result is not limited to the screen.
    const QSize frame = Form->frameGeometry().size();
    Form->move(Area.left() + XOffset + (Area.width() - frame.width()) / 2,
               Area.top() + YOffset + (Area.height() - frame.height()) / 2);
}

// The parent may be a control deep inside a form; window() climbs to the top-level window around
// it. The nullptr result sends both callers to the screen.
const QWidget* MainFormOf(const QWidget* Form, const QWidget* MainForm)
{
    if (MainForm)
        return MainForm;
    return Form->parentWidget() ? Form->parentWidget()->window() : nullptr;
}

} // namespace

void CenterForm(QWidget* Form, const QWidget* MainForm, int XOffset, int YOffset)
{
    if (!Form)
        return;
    if (const QWidget* main = MainFormOf(Form, MainForm))
        CenterOver(Form, main->frameGeometry(), XOffset, YOffset);
    else
        CenterFormFromScreen(Form, XOffset, YOffset);
}

void CenterFormFromMainForm(QWidget* Form, const QWidget* MainForm, int XOffset, int YOffset)
{
    if (!Form)
        return;
    // mapToGlobal of the inner corner leaves out the title bar and borders, which frameGeometry in
    // CenterForm includes.
    if (const QWidget* main = MainFormOf(Form, MainForm))
        CenterOver(Form, QRect(main->mapToGlobal(QPoint(0, 0)), main->size()), XOffset, YOffset);
    else
        CenterFormFromScreen(Form, XOffset, YOffset);
}

QWidget* FindForm(const QMetaObject& FormClass)
{
    // Hidden windows are in this list too, so the result need not be visible. The inherits test is
    // what makes the static_cast in the FindForm template valid.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->metaObject()->inherits(&FormClass))
            return widget;
    return nullptr;
}

namespace {

// The controls of a form whose fonts the house design sets.
QList<QWidget*> DesignedControls(QWidget* Form)
{
    QList<QWidget*> controls;
    // The search is recursive, so controls inside group boxes and tab pages are found as well.
    for (QWidget* w : Form->findChildren<QWidget*>()) {
        if (w->objectName() == QLatin1String("HelpWindow") || qobject_cast<QAbstractItemView*>(w))
            continue;
        // Parts of a composite control (a spin box's line edit, a list's
        // viewport) follow their control.
        if (qobject_cast<QAbstractItemView*>(w->parentWidget()))
            continue;
        controls << w;
    }
    return controls;
}

} // namespace

void SetDefaultFormDesign(QWidget* Form, const TApplicationFonts& Fonts)
{
    if (!Form)
        return;
    for (QWidget* w : DesignedControls(Form)) {
        // The order decides: whatever is neither label, group box nor TBitBtnEx ends in the last
        // branch, so a plain QPushButton gets the edit font.
        if (qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w))
            w->setFont(Fonts.FormularLabelControlsFont.ToFont());
        else if (dynamic_cast<TBitBtnEx*>(w))
            w->setFont(Fonts.ButtonFont.ToFont());
        else
            w->setFont(Fonts.FormularEditControlsFont.ToFont());
    }
}

void SetControlsBold(QWidget* Form)
{
    if (!Form)
        return;
    for (QWidget* w : DesignedControls(Form)) {
        if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w) && !qobject_cast<QTextEdit*>(w) &&
            !qobject_cast<QPlainTextEdit*>(w) && !qobject_cast<QDateTimeEdit*>(w))
            continue;
        // Changing a copy of the current font keeps its family and size. SetDefaultFormDesign
        // replaces the whole font, so it has to run before this and not after.
        QFont font = w->font();
        font.setBold(true);
        w->setFont(font);
    }
}

bool IsModal(const QWidget* Form)
{
    return Form && Form->isModal();
}

bool HandleStrgTab(Qt::KeyboardModifiers Modifiers)
{
    // Shift only changes the direction, for the tab pages as well as for the windows.
    const bool back = Modifiers.testFlag(Qt::ShiftModifier);
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        auto* tabs = qobject_cast<QTabWidget*>(w);
        if (!tabs)
            continue;
        if (tabs->count() <= 1)
            break;
        const int count = tabs->count();
        // Going back adds count - 1 instead of subtracting 1, which keeps the remainder from
        // turning negative. With 3 pages, back from page 0 gives (0 + 2) % 3 = 2, and forward from
        // page 2 gives 3 % 3 = 0.
        tabs->setCurrentIndex((tabs->currentIndex() + (back ? count - 1 : 1)) % count);
        return true;
    }
    QWidget* active = QApplication::activeWindow();
    if (!active || FormStyle(active) != TFormStyle::StayOnTop)
        return false;
    // The application's windows in the order they were made; only its own
    // are stepped through.
    const QWindowList windows = QGuiApplication::topLevelWindows();
    const int from = int(windows.indexOf(active->windowHandle()));
    const int count = int(windows.size());
    // Steps 1 to count - 1 reach each other window once and never the active one. With 4 windows
    // and from = 1, forward tries 2, 3, 0 and back tries 0, 3, 2. An active window that is not in
    // the list gives from = -1 and the loop does not run.
    for (int step = 1; from >= 0 && step < count; ++step) {
        QWindow* next = windows[(from + (back ? count - step : step)) % count];
        // Open menus and tool tips are top-level windows for Qt as well and must not be activated
        // here.
        if (next->isVisible() && next->type() != Qt::Popup && next->type() != Qt::ToolTip) {
            next->raise();
            next->requestActivate();
            break;
        }
    }
    return true;
}

TFormStyle FormStyle(const QWidget* Form)
{
    // Only the hint flag decides, whatever the window type; a null form counts as Normal.
    return Form && Form->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? TFormStyle::StayOnTop
                                                                          : TFormStyle::Normal;
}

void SetFormStyle(QWidget* Form, TFormStyle Style)
{
    // Leaving early when the style already fits spares the window the hiding and showing that new
    // flags bring.
    if (!Form || FormStyle(Form) == Style)
        return;
    // Both values must be read before setWindowFlags, which hides the window: afterwards isVisible
    // would be false and the window would stay hidden.
    const QRect bounds = Form->geometry();
    const bool shown = Form->isVisible();
    // The type bits have to be cleared first because Qt's window types share bits: Qt::Window
    // combined with a remaining Qt::Tool would still be Qt::Tool. Other hints of the window are
    // kept.
    Qt::WindowFlags flags = Form->windowFlags() & ~(Qt::WindowType_Mask | Qt::WindowStaysOnTopHint);
    if (Style == TFormStyle::StayOnTop)
        flags |= Qt::Tool | Qt::WindowStaysOnTopHint;
    else
        flags |= Qt::Window;
    // New window flags hide the window and may move it.
    Form->setWindowFlags(flags);
    Form->setGeometry(bounds);
    if (shown)
        Form->show();
}

void CheckStayOnTopMode(QWidget* Form, bool Local, const QString& IniFileName)
{
    if (!Form)
        return;
    // The registry gets the address of placement, so placement is declared first and thus
    // destroyed last.
    TWidgetPlacement placement(Form, Form->objectName());
    TFileRegistry registry(&placement, Local, false, IniFileName, -1, true, true);
    // ReadBool runs only after a successful Open. A stored false does not turn a window that
    // already stays on top back into a normal one.
    if (registry.Open() && registry.ReadBool(QStringLiteral("StayOnTop"), false))
        SetFormStyle(Form, TFormStyle::StayOnTop);
}

void CheckStayOnTopModeEx(QWidget* Form, bool StayOnTop, bool ElseMDI)
{
    // With both flags false nothing happens; this function does not lead back to Normal.
    if (StayOnTop)
        SetFormStyle(Form, TFormStyle::StayOnTop);
    else if (ElseMDI)
        CheckCanMDI(Form, FormStyle(Form));
}

bool CheckCanMDI(QWidget*, TFormStyle)
{
    return false;
}

void ToggleWindowFormStyle(QWidget* Form)
{
    // A null form needs no check of its own: FormStyle reports Normal for it and SetFormStyle
    // returns at once.
    SetFormStyle(Form, FormStyle(Form) == TFormStyle::StayOnTop ? TFormStyle::Normal : TFormStyle::StayOnTop);
}

void SetMDIMainFormColor(QWidget* Form, const QColor& Color)
{
    if (!Form)
        return;
    QPalette palette = Form->palette();
    palette.setColor(QPalette::Window, Color);
    Form->setPalette(palette);
    // Without this a form used as a child widget would not paint its Window colour.
    Form->setAutoFillBackground(true);
    Form->update();
}

namespace {

void Stretch(const QList<QWidget*>& Controls, int DefaultLeftBorder, int NearLeft, int Fill)
{
    for (QWidget* control : Controls) {
        // Controls earlier in the list have already been widened when a null entry or one without
        // parent stops the loop.
        if (!control || !control->parentWidget())
            return;
        const int parent = control->parentWidget()->width();
        const int left = control->x();
        // With a parent 400 wide, a border of 10 and the limits 21 and 52, a control at x = 12 and
        // 300 wide becomes 400 - 22 = 378, since 300 <= 348. At 360 wide it counts as filling the
        // parent and becomes 400 - 24 = 376. A control at x = 30 gets 400 - 40 = 360 whatever its
        // width.
        const int width = left >= NearLeft || control->width() <= parent - Fill
                              ? parent - (left + DefaultLeftBorder)
                              : parent - 2 * left;
        control->resize(width, control->height());
    }
}

} // namespace

void StretchControls(const QList<QWidget*>& Controls, int DefaultLeftBorder)
{
    // "Left > 20" of whole pixels is "Left >= 21".
    Stretch(Controls, DefaultLeftBorder, 21, 52);
}

void StretchGraficControls(const QList<QWidget*>& Controls, int DefaultLeftBorder)
{
    Stretch(Controls, DefaultLeftBorder, 16, 42);
}

namespace {

// Place computes the buttons' top from both constants, but its numbers 51 and 47 are fixed and
// have to be adapted by hand when the bar's height changes.
constexpr int BarHeight = 41;
constexpr int ButtonHeight = 25;

bool IsRightButton(const TActionEx* Action)
{
    static const QStringList names{QStringLiteral("actClose"), QStringLiteral("actCancel"),
                                   QStringLiteral("actTake"), QStringLiteral("actQuickHelp")};
    // The tag lets an action join the right-hand group without a listed name. Names are compared
    // exactly, including case, and Action must not be null.
    return Action->Tag == 99 || names.contains(Action->objectName());
}

// Keeps the bar along the form's lower edge and its right-hand buttons at
// the bar's right edge when either is resized.
class TBottomBarLayout : public QObject
{
public:
    // The bar is the QObject parent, so this object lives as long as the bar, and Qt drops the
    // event filters when it is destroyed.
    TBottomBarLayout(QWidget* Bar, QWidget* Form, QWidget* MoveTop)
        : QObject(Bar), FBar(Bar), FForm(Form), FMoveTop(MoveTop)
    {
        // CreateFormControlCenterGroupBox finds the old layout by this name when it empties a bar
        // for reuse.
        setObjectName(QStringLiteral("BottomBarLayout"));
        Form->installEventFilter(this);
        Bar->installEventFilter(this);
    }

    // A nullptr in this list stands for a gap.
    QList<QWidget*> Left;
    // The first entry sits furthest right. Place uses the entries unchecked, so no nullptr may be
    // added here.
    QList<QWidget*> Right;

    void Place()
    {
        // The QPointers turn null when their widget is deleted, which can happen before this
        // object goes.
        if (!FForm || !FBar)
            return;
        const int width = FForm->width();
        const int height = FForm->height();
        // The bar ends 10 above the form's lower edge (51 - 41). MoveTop ends at height - 59,
        // which leaves 8 between it and the bar.
        FBar->setGeometry(12, height - 51, width - 24, BarHeight);
        if (FMoveTop)
            FMoveTop->setGeometry(12, 12, width - 24, height - 12 - 12 - 47);
        // The buttons start at 8 + 1 = 9 with themes in use and one pixel lower without.
        const int top = (BarHeight - ButtonHeight) / 2 + 1 + (ThemeUtils::ThemesInUse() ? 0 : 1);
        int left = 8;
        for (QWidget* b : Left) {
            if (!b) {
                // The gap adds to the normal spacing of 4: after a button 96 wide at 8, the next
                // one stands at 108, or at 116 with a nullptr in between.
                left += 8;
                continue;
            }
            b->move(left, top);
            left += b->width() + 4;
        }
        // Runs from the right edge inwards. In a form 500 wide the bar is 476 wide, so a first
        // button of 104 stands at 468 - 104 = 364 and the next one ends at 360.
        int right = FBar->width() - 8;
        for (QWidget* b : Right) {
            b->move(right - b->width(), top);
            right -= b->width() + 4;
        }
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // The widget already has its new size when the event arrives. Place may resize the bar and
        // so get here again, but the second pass sets the same geometry, which causes no further
        // resize.
        if (Event->type() == QEvent::Resize && (Watched == FForm || Watched == FBar))
            Place();
        // The form and the bar still have to handle the event themselves.
        return false;
    }

private:
    QPointer<QWidget> FBar;
    QPointer<QWidget> FForm;
    QPointer<QWidget> FMoveTop;
};

TBitBtnEx* CreateBarButton(QWidget* Bar, TActionEx* Action)
{
    auto* button = new TBitBtnEx(Bar);
    button->setObjectName(QStringLiteral("btn") + Action->objectName());
    ActionUtils::SetButtonAction(button, Action);
    // Copies the action's state to the button, but not its size: a caption changed later does not
    // widen the button.
    auto follow = [button, Action] {
        button->setText(Action->text());
        if (Action->Images)
            button->SetActionImageIndex(Action->Images, Action->ImageIndex());
        else
            button->setIcon(Action->icon());
        button->setToolTip(Action->toolTip());
        button->setEnabled(Action->isEnabled());
        button->setVisible(Action->isVisible());
    };
    follow();
    // The changed signal reports later changes only, hence the direct call before. With the button
    // as context the connection ends when either side is deleted, so the captured pointers are
    // valid in each call.
    QObject::connect(Action, &QAction::changed, button, follow);
    QObject::connect(button, &QPushButton::clicked, Action, &QAction::trigger);
    return button;
}

QMenu* CreateBarMenu(QWidget* Bar, const QList<TActionEx*>& Actions, const TBottomBarMenuEvent& OnMenu)
{
    auto* menu = new QMenu(Bar);
    menu->setObjectName(QStringLiteral("PopupMenuBottomBar"));
    QMenu* buttons = menu->addMenu(QStringLiteral("Schaltflächen"));
    buttons->setToolTip(QStringLiteral("Schaltflächen der unteren Leiste ein- und ausblenden"));
    for (TActionEx* action : Actions) {
        if (!action || !action->CanShowInBottomBar)
            continue;
        QAction* entry = buttons->addAction(action->icon(), action->text());
        entry->setToolTip(action->toolTip());
        entry->setCheckable(true);
        entry->setChecked(action->ShowInBottomBar);
        // The action may be deleted while the menu lives. Without the check its entry would pass
        // on nullptr, which OnMenu takes as the request for the default buttons.
        QPointer<TActionEx> target = action;
        QObject::connect(entry, &QAction::triggered, menu, [target, OnMenu] {
            if (target)
                OnMenu(target);
        });
    }
    QAction* defaults = menu->addAction(QStringLiteral("Standardschaltflächen"));
    defaults->setToolTip(QStringLiteral("Die Schaltflächen der unteren Leiste wie zu Beginn zeigen"));
    QObject::connect(defaults, &QAction::triggered, menu, [OnMenu] { OnMenu(nullptr); });
    return menu;
}

} // namespace

QWidget* CreateFormControlCenterGroupBox(QWidget* Form, const QList<TActionEx*>& Actions,
                                         QWidget* MoveTopComponent, QWidget* ExistParent,
                                         TBottomBarMenuEvent OnMenu, bool ShowDefaultButtons)
{
    if (!Form)
        return nullptr;
    QWidget* bar = ExistParent;
    if (bar) {
        const QObjectList children = bar->children();
        // Deleting a child changes bar->children(), so the loop runs over a copy. The old layout
        // must go along with the buttons, because its lists hold plain pointers to them.
        for (QObject* child : children)
            if (child->isWidgetType() || child->objectName() == QLatin1String("BottomBarLayout") ||
                child->objectName() == QLatin1String("PopupMenuBottomBar"))
                delete child;
        bar->setParent(Form);
    } else {
        bar = new QGroupBox(Form);
        bar->setObjectName(QStringLiteral("GroupBoxBottomBar"));
    }

    QList<TActionEx*> actions = Actions;
    if (actions.isEmpty())
        actions = Form->findChildren<TActionEx*>();

    // The menu has to exist before the buttons, whose context menu connections use it as receiver.
    // Without OnMenu there is none.
    QMenu* menu = OnMenu ? CreateBarMenu(bar, actions, OnMenu) : nullptr;
    auto showMenu = [menu](QWidget* Source, const QPoint& At) {
        if (menu)
            menu->popup(Source->mapToGlobal(At));
    };
    if (menu) {
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        // With the menu as context the connection ends when the menu is deleted, so a reused bar
        // does not call into its former menu.
        QObject::connect(bar, &QWidget::customContextMenuRequested, menu,
                         [bar, showMenu](const QPoint& At) { showMenu(bar, At); });
    }

    auto* layout = new TBottomBarLayout(bar, Form, MoveTopComponent);
    // Captions are measured once, in the form's font, so that font should be set before the bar is
    // built.
    const QFontMetrics metrics(Form->font());
    for (TActionEx* action : actions) {
        if (!action) {
            layout->Left << nullptr;
            continue;
        }
        if (ShowDefaultButtons) {
            if (!action->DefaultShowInBottomBar) {
                // Taking the mark away keeps the action out of a later call without
                // ShowDefaultButtons too.
                action->ShowInBottomBar = false;
                continue;
            }
        } else if (!action->ShowInBottomBar)
            continue;
        TBitBtnEx* button = CreateBarButton(bar, action);
        if (menu) {
            button->setContextMenuPolicy(Qt::CustomContextMenu);
            QObject::connect(button, &QWidget::customContextMenuRequested, menu,
                             [button, showMenu](const QPoint& At) { showMenu(button, At); });
        }
        int width = action->ExtraWidth > 0 ? action->ExtraWidth : 96;
        if (action->icon().isNull())
            width -= 18;
        if (action->objectName() == QLatin1String("actQuickHelp"))
            width = 20;
        // A caption needs 33 more than its text. With an icon and no ExtraWidth, a text of 60 fits
        // the 96, while one of 70 makes a left-hand button 103 wide; on the right 96 + 8 = 104 is
        // already enough.
        const int text = metrics.horizontalAdvance(action->text());
        if (IsRightButton(action)) {
            // A caption is never cut off, on the right as on the left.
            button->resize(std::max(width + 8, action->text().isEmpty() ? 0 : text + 33), ButtonHeight);
            layout->Right << button;
        } else {
            if (text > width - 33)
                width = text + 33;
            button->resize(width, ButtonHeight);
            layout->Left << button;
        }
    }
    // Tab order by position: the left-hand buttons, then the right-hand ones
    // from left to right.
    QList<QWidget*> order;
    for (QWidget* b : layout->Left)
        if (b)
            order << b;
    // The right-hand list starts with the outermost button, so it is read backwards.
    for (auto it = layout->Right.crbegin(); it != layout->Right.crend(); ++it)
        order << *it;
    // setTabOrder links pairs, which have to be set from front to back to form one chain.
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // The buttons were added after the event filters, so without this call they would stay
    // unplaced until the next resize.
    layout->Place();
    // setParent hides a reused bar, and a new child of a visible form starts hidden as well.
    bar->show();
    return bar;
}

} // namespace FormManagerUtils
