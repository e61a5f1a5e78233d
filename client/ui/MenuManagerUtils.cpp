/*
 * Draws popup menus in the client's own look and offers functions that build, fill, search and
 * empty them. TPopupMenuEx installs a TMenuStyle on itself; for each entry Qt first calls
 * initStyleOption, which remembers the action, and the style then reads that action's extra height
 * and indent while measuring or drawing. The building functions share a pattern: the entry goes
 * into Parent if there is one, otherwise into Menu, and without either they give nullptr. The edit
 * entries capture the state of a text control when the menu is built and act on the control when
 * clicked. The searches compare captions with their hotkey marks removed.
 */
#include "client/ui/MenuManagerUtils.h"

#include "client/ui/ActionUtils.h"
#include "client/ui/ShortCutUtils.h"

#include "core/WStrings.h"
#include "messaging/WSAManagerUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <optional>

namespace {

// The client's menu look: a gradient icon column, a framed highlight, the
// German key text right-aligned, separators as lines, entries a few pixels
// higher than Qt measures them.
class TMenuStyle : public QProxyStyle
{
public:
    QSize sizeFromContents(ContentsType Type, const QStyleOption* Option, const QSize& Size,
                           const QWidget* Widget) const override
    {
        // Qt's own measure comes first and is only ever enlarged for width, so icons, captions and
        // submenu arrows keep the room Qt gave them.
        QSize size = QProxyStyle::sizeFromContents(Type, Option, Size, Widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(Option);
        if (Type != CT_MenuItem || !item)
            return size;
        const auto* menu = qobject_cast<const TPopupMenuEx*>(Widget);
        if (!menu)
            return size;
        // Qt measures the key column with its own key texts; an entry whose
        // German text is wider is made wider by the difference.
        const QFontMetrics metrics(item->font);
        // If the widest German key text takes 95 pixels and the widest native one 80, each entry
        // grows by 15; if the German one is narrower, nothing is taken away.
        size.rwidth() += qMax(0, menu->KeyColumnWidth(metrics, true) - menu->KeyColumnWidth(metrics, false));
        // Separators keep Qt's height and get no indent.
        if (item->menuItemType != QStyleOptionMenuItem::Separator) {
            size.rheight() += menu->ItemHeightOf(menu->StyledAction());
            size.rwidth() += menu->IndentOf(menu->StyledAction());
        }
        return size;
    }

    void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(Option);
        // The cast test makes the static_cast below valid. Other elements and other widgets go to
        // the underlying style unchanged.
        if (Element != CE_MenuItem || !item || !qobject_cast<const TPopupMenuEx*>(Widget)) {
            QProxyStyle::drawControl(Element, Option, Painter, Widget);
            return;
        }
        // Qt describes each entry right before drawing it.
        const auto* menu = static_cast<const TPopupMenuEx*>(Widget);
        MenuManagerUtils::DrawMenuItem(*item, Painter, this, menu->IndentOf(menu->StyledAction()));
    }
};

} // namespace

TPopupMenuEx::TPopupMenuEx(QWidget* Parent) : TPopupMenuEx(QString(), Parent) {}

TPopupMenuEx::TPopupMenuEx(const QString& Title, QWidget* Parent) : QMenu(Title, Parent)
{
    auto* style = new TMenuStyle;
    // setStyle does not take ownership, so the menu is made the parent and the style is destroyed
    // with it.
    style->setParent(this);
    setStyle(style);
}

QString TPopupMenuEx::ShortCutText(const QAction* Action)
{
    return Action ? ShortCutUtils::ShortCutToText(Action->shortcut()) : QString();
}

int TPopupMenuEx::ItemHeightOf(const QAction* Action)
{
    // An unset property gives an invalid value and so the default height, while a property of 0 is
    // respected and adds nothing.
    const QVariant height = Action ? Action->property(ItemHeightProperty) : QVariant();
    return height.isValid() ? height.toInt() : DefaultItemHeight;
}

int TPopupMenuEx::IndentOf(const QAction* Action)
{
    // An unset property reads as 0, and a negative one is raised to 0 so that text cannot slide
    // into the icon column.
    return Action ? qMax(0, Action->property(IndentProperty).toInt()) : 0;
}

void TPopupMenuEx::initStyleOption(QStyleOptionMenuItem* Option, const QAction* Action) const
{
    QMenu::initStyleOption(Option, Action);
    // Qt measures each entry right after describing it: the style reads the
    // entry's extra height from here.
    FStyledAction = Action;
    // Qt appends its own key text after a tab; ours replaces it.
    if (Option->menuItemType == QStyleOptionMenuItem::Separator || Action->shortcut().isEmpty())
        return;
    // Qt delivers the text as caption, tab and key. Only the part after the tab is replaced, so
    // "Save", tab, "Ctrl+S" keeps "Save" and gets the German key text; without a tab the whole
    // text is the caption.
    const qsizetype tab = Option->text.indexOf(QLatin1Char('\t'));
    const QString caption = tab < 0 ? Option->text : Option->text.left(tab);
    Option->text = caption + QLatin1Char('\t') + ShortCutText(Action);
    // The reserved width is only raised, so it covers both Qt's measure and the widest German text
    // of the menu.
    Option->reservedShortcutWidth =
        qMax(Option->reservedShortcutWidth, KeyColumnWidth(QFontMetrics(Option->font), true));
}

int TPopupMenuEx::KeyColumnWidth(const QFontMetrics& Metrics, bool German) const
{
    int width = 0;
    // All actions of the menu take part, even invisible ones, because the key column is common to
    // the whole menu and not a matter of one entry.
    for (const QAction* action : actions()) {
        if (action->isSeparator() || action->shortcut().isEmpty())
            continue;
        const QString text =
            German ? ShortCutText(action) : action->shortcut().toString(QKeySequence::NativeText);
        width = qMax(width, Metrics.horizontalAdvance(text));
    }
    return width;
}

namespace MenuManagerUtils {

namespace {
// One value for all menus. CreatePopupMenuItem stamps it on each action it is given, so a change
// affects actions added afterwards and leaves the earlier ones as they are.
int ItemHeight = TPopupMenuEx::DefaultItemHeight;
}

void SetPopupMenuItemHeight(int Height)
{
    ItemHeight = Height;
}

int PopupMenuItemHeight()
{
    return ItemHeight;
}

// Paints in layers: background, then captions and keys, then icon or check mark, then the submenu
// arrow. Later steps rely on the background being there, and the painter's state is restored on
// both ways out.
void DrawMenuItem(const QStyleOptionMenuItem& Item, QPainter* Painter, const QStyle* Style, int Indent)
{
    const QRect r = Item.rect;
    const QRect icons(r.left(), r.top(), 20, r.height());
    // Text starts 4 pixels after the 20 pixel icon column, moved right by the indent.
    const QRect text = r.adjusted(24 + Indent, 0, -2, 0);
    const QColor face = Item.palette.color(QPalette::Button);
    const bool enabled = Item.state & QStyle::State_Enabled;
    const bool selected =
        (Item.state & QStyle::State_Selected) && Item.menuItemType != QStyleOptionMenuItem::Separator;
    Painter->save();
    if (selected) {
        Painter->setBrush(QColor(0xB6, 0xBD, 0xD2));
        Painter->setPen(Qt::black);
        // With a one-pixel pen, drawRect covers one pixel more than the rectangle's width and
        // height, so it is made smaller by one to keep the frame inside the entry.
        Painter->drawRect(r.adjusted(0, 0, -1, -1));
    } else {
        Painter->fillRect(r, Item.palette.color(QPalette::Base));
        // One-pixel columns from white towards the button face.
        const int w = icons.width();
        for (int d = 1; d <= w; ++d) {
            // Mixes in whole numbers. For a width of 20 and a face value of 240, column 1 gives
            // 255, column 10 gives 255 - 7 = 248 and column 20 gives exactly 240, so the gradient
            // ends in the face colour.
            const auto mix = [&](int White, int Face) { return White + (Face - White) * d / w; };
            Painter->setPen(QColor(mix(255, face.red()), mix(255, face.green()), mix(255, face.blue())));
            Painter->drawLine(icons.left() + d - 1, icons.top(), icons.left() + d - 1, icons.bottom());
        }
    }
    if (Item.menuItemType == QStyleOptionMenuItem::Separator) {
        Painter->setPen(face.darker(115));
        const int middle = text.top() + text.height() / 2;
        Painter->drawLine(text.left(), middle, text.right(), middle);
        // The early way out needs its own restore to match the save above.
        Painter->restore();
        return;
    }
    QFont font = Item.font;
    font.setBold(Item.menuItemType == QStyleOptionMenuItem::DefaultItem);
    Painter->setFont(font);
    Painter->setPen(enabled ? Item.palette.color(QPalette::ButtonText) : face.darker(150));
    const qsizetype tab = Item.text.indexOf(QLatin1Char('\t'));
    const QString caption = tab < 0 ? Item.text : Item.text.left(tab);
    // TextShowMnemonic draws the letter after an "&" underlined instead of printing the "&".
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    Painter->drawText(text, flags | Qt::AlignLeft, caption);
    // The key text ends 14 pixels before the entry's right edge, which leaves the place of the 8
    // pixel arrow free.
    if (tab >= 0)
        Painter->drawText(text.adjusted(0, 0, -12, 0), flags | Qt::AlignRight, Item.text.mid(tab + 1));
    const bool checked = Item.checkType != QStyleOptionMenuItem::NotCheckable && Item.checked;
    if (!Item.icon.isNull()) {
        const QPixmap pixmap = Item.icon.pixmap(16, 16, enabled ? QIcon::Normal : QIcon::Disabled);
        // The icon is centred vertically: in an entry 22 high it starts 3 pixels down. It moves
        // with the indent, while the column behind it stays.
        Painter->drawPixmap(icons.left() + 2 + Indent, icons.top() + (icons.height() - 16) / 2, pixmap);
        // With an icon there is no room for a check mark in the column, so a frame around it shows
        // the checked state instead.
        if (checked) {
            Painter->setPen(face.darker(160));
            Painter->drawRect(icons.adjusted(0, 1, -1, -2));
        }
    } else if (checked) {
        // The style draws into the option's rectangle, so a copy gets the small one: in the 20
        // wide column the 12 pixel mark starts at 4 + 1 = 5.
        QStyleOptionMenuItem mark = Item;
        mark.rect = QRect(icons.left() + (icons.width() - 12) / 2 + 1,
                          icons.top() + (icons.height() - 12) / 2 + 1, 12, 12);
        Style->drawPrimitive(QStyle::PE_IndicatorMenuCheckMark, &mark, Painter);
    }
    if (Item.menuItemType == QStyleOptionMenuItem::SubMenu) {
        QStyleOption arrow = Item;
        arrow.rect = QRect(r.right() - 12, r.top() + (r.height() - 8) / 2, 8, 8);
        Style->drawPrimitive(QStyle::PE_IndicatorArrowRight, &arrow, Painter);
    }
    Painter->restore();
}

// Adds an existing action or, without one, a separator for "-" or a plain disabled entry, disabled
// because nothing is bound to it. The menu does not become the owner of a passed action.
QAction* CreatePopupMenuItem(QMenu* Menu, QMenu* Parent, QAction* Action, const QString& Caption)
{
    QMenu* target = Parent ? Parent : Menu;
    if (!target)
        return nullptr;
    if (Action) {
        // Caption only fills in for an action without text. The text belongs to the action, so it
        // then appears wherever else that action is shown.
        if (!Caption.isEmpty() && Action->text().isEmpty())
            Action->setText(Caption);
        // The height must be set before the menu measures the entry. It too sits on the action, so
        // an action used in several menus has the height of the last call.
        Action->setProperty(TPopupMenuEx::ItemHeightProperty, ItemHeight);
        target->addAction(Action);
        return Action;
    }
    if (Caption == QLatin1String("-"))
        return target->addSeparator();
    QAction* entry = target->addAction(Caption);
    entry->setEnabled(false);
    return entry;
}

QAction* CreateDefaultPopupMenuItem(QMenu* Menu, QMenu* Parent, const QString& Caption,
                                    std::function<void(QAction*)> OnClick, int Tag, bool Enabled,
                                    bool Checked, const QIcon& Icon)
{
    QMenu* target = Parent ? Parent : Menu;
    if (!target)
        return nullptr;
    if (Caption == QLatin1String("-"))
        return target->addSeparator();
    QAction* entry = target->addAction(Icon, Caption);
    // Tag travels in the action's data, where OnClick can read it from the action it receives.
    entry->setData(Tag);
    entry->setEnabled(Enabled);
    // Only an entry that starts checked becomes checkable. Clicking it switches the mark before
    // OnClick runs, while other entries never show one.
    if (Checked) {
        entry->setCheckable(true);
        entry->setChecked(true);
    }
    // An empty function is not connected, since calling it would throw. With the entry as context,
    // the connection ends when the entry is destroyed.
    if (OnClick)
        QObject::connect(entry, &QAction::triggered, entry, [entry, OnClick] { OnClick(entry); });
    return entry;
}

TPopupMenuEx* CreateSubMenuItem(QMenu* Menu, QMenu* Parent, const QString& Caption)
{
    QMenu* target = Parent ? Parent : Menu;
    if (!target)
        return nullptr;
    // addMenu does not take ownership; it is the parent given here that destroys the submenu
    // together with target.
    auto* sub = new TPopupMenuEx(Caption, target);
    target->addMenu(sub);
    return sub;
}

QAction* CreateMenuItem(QMenu* Parent, QAction* Action, const QString& Caption)
{
    if (!Parent)
        return nullptr;
    if (Action) {
        // Unlike CreatePopupMenuItem, this neither fills in a missing text nor sets a height, and
        // below it makes no separator for "-".
        Parent->addAction(Action);
        return Action;
    }
    QAction* entry = Parent->addAction(Caption);
    entry->setEnabled(false);
    return entry;
}

QMenu* CreateMainMenuItem(QMenuBar* MainMenu, const QString& Caption)
{
    return MainMenu ? MainMenu->addMenu(Caption) : nullptr;
}

QAction* CreateManualMenuItem(QMenu* Menu, QObject* Owner)
{
    // The menu owns the action when no owner is named. With neither, the action has no parent and
    // the caller has to delete it.
    if (!Owner)
        Owner = Menu;
    auto* entry = new QAction(Owner);
    if (Menu)
        Menu->addAction(entry);
    return entry;
}

QAction* CreateManualMenuItemEx(QMenu* Menu, QObject* Owner)
{
    return CreateManualMenuItem(Menu, Owner);
}

TPopupMenuEx* CreateExtraPopupMenuItems(QMenu* Menu, const QIcon& Icon, QAction* ShowHelpWindow,
                                        QAction* Background, QAction* ClipBoard, QAction* FontTV,
                                        QAction* SwitchRowColor, QAction* FixedColumn, const QString& Caption)
{
    TPopupMenuEx* extras = CreateSubMenuItem(Menu, nullptr, Caption);
    if (!extras)
        return nullptr;
    extras->setIcon(Icon);
    for (QAction* action : {ShowHelpWindow, Background, ClipBoard, FontTV, SwitchRowColor, FixedColumn})
        if (action)
            CreatePopupMenuItem(Menu, extras, action, {});
    return extras;
}

TPopupMenuEx* CreateSymbolePopupMenuItems(QMenu* Menu, QMenu* Parent, QAction* ChangeSymbol,
                                          QAction* DeleteSymbol, QAction* ShowIcons, QAction* ExportIcons,
                                          const QString& Caption)
{
    TPopupMenuEx* symbols = CreateSubMenuItem(Menu, Parent, Caption);
    if (!symbols)
        return nullptr;
    // The entries follow this order, not that of the parameters: exporting stands before the
    // switch that shows the icons.
    for (QAction* action : {ChangeSymbol, DeleteSymbol, ExportIcons, ShowIcons})
        if (action)
            CreatePopupMenuItem(Menu, symbols, action, {});
    // While icons are not shown, changing and deleting them is turned off. The actions themselves
    // are disabled, so this holds wherever they appear, and this function does not enable them
    // again.
    if (ShowIcons && !ShowIcons->isChecked())
        for (QAction* action : {ChangeSymbol, DeleteSymbol})
            if (action)
                action->setEnabled(false);
    return symbols;
}

void FillPopupMenu(QMenu* Menu, const QList<TMenuEntry>& Entries)
{
    if (!Menu)
        return;
    // The old entries go first, so filling the menu again does not add to it. Entries without an
    // action follow CreatePopupMenuItem's rules, "-" giving a separator.
    Menu->clear();
    for (const TMenuEntry& entry : Entries)
        CreatePopupMenuItem(Menu, nullptr, entry.Action, entry.Caption);
}

namespace {

// What the edit entries act on, for the three kinds of text control.
struct TEditTarget
{
    // The three flags are a snapshot taken when the menu is built, whereas the functions act on
    // the control's state at the time of the click.
    bool ReadOnly = false;
    bool CanUndo = false;
    bool HasSelection = false;
    std::function<void()> Undo, Cut, Copy, Paste, Delete;
};

std::optional<TEditTarget> EditTarget(QWidget* Control)
{
    if (auto* combo = qobject_cast<QComboBox*>(Control)) {
        // A drop-down list has no text of its own.
        if (!combo->isEditable())
            return std::nullopt;
        // An editable combo box is handled through its line edit, which the QLineEdit branch below
        // then picks up.
        Control = combo->lineEdit();
    }
    // The control may be destroyed between building the menu and the click. The guard then turns
    // null and the stored function does nothing instead of using the raw pointer beside it.
    QPointer<QWidget> guard = Control;
    if (auto* edit = qobject_cast<QLineEdit*>(Control)) {
        auto on = [guard, edit](auto Do) {
            return [guard, edit, Do] {
                if (guard)
                    Do(edit);
            };
        };
        return TEditTarget{edit->isReadOnly(),
                           edit->isUndoAvailable(),
                           edit->hasSelectedText(),
                           on([](QLineEdit* E) { E->undo(); }),
                           on([](QLineEdit* E) { E->cut(); }),
                           on([](QLineEdit* E) { E->copy(); }),
                           on([](QLineEdit* E) { E->paste(); }),
                           on([](QLineEdit* E) { E->del(); })};
    }
    // QPlainTextEdit and QTextEdit offer these calls under the same names but share no base class
    // that declares them, so a generic lambda is instantiated for each.
    auto fromText = [guard](auto* Edit) {
        auto on = [guard, Edit](auto Do) {
            return [guard, Edit, Do] {
                if (guard)
                    Do(Edit);
            };
        };
        using T = std::remove_pointer_t<decltype(Edit)>;
        return TEditTarget{Edit->isReadOnly(),
                           Edit->document()->isUndoAvailable(),
                           Edit->textCursor().hasSelection(),
                           on([](T* E) { E->undo(); }),
                           on([](T* E) { E->cut(); }),
                           on([](T* E) { E->copy(); }),
                           on([](T* E) { E->paste(); }),
                           on([](T* E) {
                               // textCursor gives a copy: removing the selection changes the
                               // document, and setting the cursor back makes the control take over
                               // the new position.
                               QTextCursor cursor = E->textCursor();
                               cursor.removeSelectedText();
                               E->setTextCursor(cursor);
                           })};
    };
    if (auto* memo = qobject_cast<QPlainTextEdit*>(Control))
        return fromText(memo);
    if (auto* rich = qobject_cast<QTextEdit*>(Control))
        return fromText(rich);
    return std::nullopt;
}

} // namespace

bool CreateDefaultEditMenuItems(QMenu* Menu, QWidget* Control)
{
    if (!Menu || !Control)
        return false;
    const std::optional<TEditTarget> target = EditTarget(Control);
    // Nothing has been added to the menu up to here, so false means that it is unchanged.
    if (!target)
        return false;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Checked when the menu is built; text copied while it is open does not enable the entry for
    // pasting.
    const bool clipboardText = clipboard && !clipboard->text().isEmpty();
    const bool writable = !target->ReadOnly;
    const struct
    {
        const char* Caption;
        bool Enabled;
        std::function<void()> Do;
    } entries[] = {
        {"Rückgängig", writable && target->CanUndo, target->Undo},
        {"Ausschneiden", writable && target->HasSelection, target->Cut},
        {"Kopieren", target->HasSelection, target->Copy},
        {"Einfügen", writable && clipboardText, target->Paste},
        {"Löschen", writable && target->HasSelection, target->Delete},
    };
    for (const auto& e : entries) {
        QAction* entry = Menu->addAction(QString::fromUtf8(e.Caption));
        entry->setEnabled(e.Enabled);
        // The function is copied into the connection, so it outlives both target and this table.
        QObject::connect(entry, &QAction::triggered, entry, e.Do);
    }
    Menu->addSeparator();
    return true;
}

void ClearPopupMenuItems(QMenu* Menu, bool WantCutCopyPasteMenu)
{
    if (!Menu)
        return;
    Menu->clear();
    // The control with the focus at this moment decides the edit entries, so the call has to come
    // before the focus moves elsewhere. With no focus or no text control the menu stays empty.
    if (WantCutCopyPasteMenu)
        CreateDefaultEditMenuItems(Menu, QApplication::focusWidget());
}

void CreateIPAdressenPopupMenuItems(QMenu* Menu, QMenu* Parent, std::function<void(QAction*)> OnExecute)
{
    if (!Menu)
        return;
    // Hands the local addresses as one text to the overload below, which splits them at
    // semicolons.
    CreateIPAdressenPopupMenuItems(Menu, Parent, QString::fromLatin1(TWSAManager().GetLocalIps()),
                                   std::move(OnExecute));
}

void CreateIPAdressenPopupMenuItems(QMenu* Menu, QMenu* Parent, const QString& Addresses,
                                    std::function<void(QAction*)> OnExecute)
{
    // Menu is required even when Parent receives the entries.
    if (!Menu)
        return;
    QMenu* target = Parent ? Parent : Menu;
    TTokenizer tokens(Addresses, 1, QStringLiteral(";"));
    // The count is taken once before any token is read, and i only counts down: the order of the
    // entries comes from TokenNext.
    for (int i = tokens.TokenCount(); i > 0; --i) {
        const QString address = tokens.TokenNext();
        QAction* entry = target->addAction(address);
        if (OnExecute)
            QObject::connect(entry, &QAction::triggered, entry, [entry, OnExecute] { OnExecute(entry); });
        // Each address is followed by a separator, the last one included; an empty token gives a
        // blank entry without one.
        if (!address.isEmpty())
            target->addSeparator();
    }
}

void FreeAndNilPopupMenu(QMenu*& Menu)
{
    // A null menu passes through all three steps without effect. Taking the pointer by reference
    // lets the caller's own variable become null.
    ClearPopupMenuItems(Menu, false);
    delete Menu;
    Menu = nullptr;
}

QString DeleteHotkey(const QString& Caption)
{
    QString result;
    for (qsizetype i = 0; i < Caption.size(); ++i) {
        if (Caption.at(i) == QLatin1Char('&')) {
            // "&&" stands for one "&".
            if (i + 1 < Caption.size() && Caption.at(i + 1) == QLatin1Char('&'))
                result += Caption.at(++i);
            continue;
        }
        result += Caption.at(i);
    }
    return result;
}

namespace {

bool CaptionIs(const QAction* Action, const QString& Caption)
{
    // Caption must come without hotkey marks; the callers strip it once before their loops, and
    // only the action's text is stripped here.
    return !Action->isSeparator() && DeleteHotkey(Action->text()).compare(Caption, Qt::CaseInsensitive) == 0;
}

} // namespace

// Searches depth first: an entry is tested before its submenu, and that submenu before the next
// entry. Container is written only on a hit and then names the menu that directly holds the entry.
QAction* FindMenuItem(const QWidget* Menu, const QString& Caption, QWidget** Container)
{
    if (!Menu)
        return nullptr;
    const QString caption = DeleteHotkey(Caption);
    // The entries of a menu bar are its menus: searched, not found.
    const bool bar = qobject_cast<const QMenuBar*>(Menu);
    for (QAction* action : Menu->actions()) {
        if (!bar && CaptionIs(action, caption)) {
            if (Container)
                *Container = const_cast<QWidget*>(Menu);
            return action;
        }
        // The unstripped Caption is passed on because each call strips it itself. Stripping twice
        // would turn "A && B" first into "A & B" and then lose the "&". Entries without a submenu
        // pass null, which ends the search there.
        if (QAction* found = FindMenuItem(action->menu(), Caption, Container))
            return found;
    }
    return nullptr;
}

QAction* FindPopUpMenuItem(const QWidget* PopupMenu, const QString& Caption)
{
    if (!PopupMenu)
        return nullptr;
    const QString caption = DeleteHotkey(Caption);
    // Only the menu's own entries are compared; submenus are not entered, unlike in FindMenuItem.
    for (QAction* action : PopupMenu->actions())
        if (CaptionIs(action, caption))
            return action;
    return nullptr;
}

QAction* FindMainMenuItem(const QWidget* MainMenu, const QString& Caption)
{
    if (!MainMenu)
        return nullptr;
    // This comparison respects case and takes Caption as it stands: an entry "&Datei" is found by
    // "Datei", but neither by "datei" nor by "&Datei".
    for (QAction* action : MainMenu->actions())
        if (!action->isSeparator() && DeleteHotkey(action->text()) == Caption)
            return action;
    return nullptr;
}

void EnableMenu(const QWidget* MainMenu, const QString& Caption, bool Value)
{
    // The first match at any depth is switched, and an unknown caption changes nothing. The titles
    // of a menu bar are out of reach, since FindMenuItem only searches through them.
    if (QAction* entry = FindMenuItem(MainMenu, Caption))
        entry->setEnabled(Value);
}

void SetPopupMenuChecked(const QWidget* PopupMenu, const QString& Caption, bool Checked)
{
    // Reaches only entries directly in PopupMenu, while EnableMenu also finds those in submenus.
    ActionUtils::SetActionChecked(FindPopUpMenuItem(PopupMenu, Caption), Checked);
}

} // namespace MenuManagerUtils
