#pragma once
// The client's popup menus (the tray menu, the extra menu items of the views):
// entries from tables, "-" for a separator, shortcut texts shown in German
// from the client's own key names.
#include <QList>
#include <QMenu>
#include <QString>

#include <functional>

class QMenuBar;
class QPainter;
class QStyle;
class QStyleOptionMenuItem;

// A popup menu whose entries show their key in the client's German words.
class TPopupMenuEx : public QMenu
{
    Q_OBJECT

public:
    explicit TPopupMenuEx(QWidget* Parent = nullptr);
    explicit TPopupMenuEx(const QString& Title, QWidget* Parent = nullptr);

    // The text shown right of the caption for this entry ("" without key).
    static QString ShortCutText(const QAction* Action);
    // The widest key text of the entries, in German or in Qt's words.
    int KeyColumnWidth(const QFontMetrics& Metrics, bool German) const;

    // Pixels an entry is drawn higher than Qt measures it: the entry's
    // "ItemHeight" property, else 2.
    static constexpr int DefaultItemHeight = 2;
    static constexpr const char* ItemHeightProperty = "ItemHeight";
    static int ItemHeightOf(const QAction* Action);
    // Pixels an entry's icon and caption sit further right: the entry's
    // "Indent" property, else 0.
    static constexpr const char* IndentProperty = "Indent";
    static int IndentOf(const QAction* Action);
    // The entry the style measures now.
    const QAction* StyledAction() const { return FStyledAction; }

protected:
    void initStyleOption(QStyleOptionMenuItem* Option, const QAction* Action) const override;

private:
    mutable const QAction* FStyledAction = nullptr;
};

namespace MenuManagerUtils {

// The extra height of entries made by CreatePopupMenuItem from now on (2 at
// start; the main window sets 6).
void SetPopupMenuItemHeight(int Height);
int PopupMenuItemHeight();

// Paints one entry of a client menu: a framed highlight in RGB B6 BD D2 when
// selected, else the window colour with a white-to-button-face gradient in the
// 20-pixel icon column; separators as a line across the text; the caption
// (bold for the default entry, in the button-face colour when disabled) and
// its key text right-aligned; the icon, or a check mark for a checked entry
// without icon.
// Indent moves the icon and the caption right by that many pixels.
void DrawMenuItem(const QStyleOptionMenuItem& Item, QPainter* Painter, const QStyle* Style, int Indent = 0);

// One entry of a menu table: an action, or a caption without action ("-" is
// a separator, any other caption a disabled entry).
struct TMenuEntry
{
    QAction* Action = nullptr;
    QString Caption;
};

// An entry for the action (caption, hint, key, icon and checked state come
// from it) under Parent, else in Menu; "-" without action adds a separator.
// Returns the entry's action.
QAction* CreatePopupMenuItem(QMenu* Menu, QMenu* Parent, QAction* Action, const QString& Caption);
// An entry of its own with a click handler and tag (in the action's data).
QAction* CreateDefaultPopupMenuItem(QMenu* Menu, QMenu* Parent, const QString& Caption,
                                    std::function<void(QAction*)> OnClick, int Tag, bool Enabled,
                                    bool Checked, const QIcon& Icon = {});
// A sub-menu entry under Parent, else in Menu.
TPopupMenuEx* CreateSubMenuItem(QMenu* Menu, QMenu* Parent, const QString& Caption);
// An entry for the action under Parent, enabled as the action is; without
// action a disabled entry with the caption. nullptr without Parent.
QAction* CreateMenuItem(QMenu* Parent, QAction* Action, const QString& Caption);
// A top-level menu of the menu bar, drawn as Qt draws it; nullptr without bar.
QMenu* CreateMainMenuItem(QMenuBar* MainMenu, const QString& Caption);
// An empty entry owned by Owner (else by the menu), for the caller to fill;
// added to Menu when one is given. Both are the same here: an entry is an
// action, whatever menu shows it.
QAction* CreateManualMenuItem(QMenu* Menu, QObject* Owner);
QAction* CreateManualMenuItemEx(QMenu* Menu, QObject* Owner);
// The extra menu of a view: a sub-menu with caption and icon holding each
// given action in this order. nullptr without Menu.
TPopupMenuEx* CreateExtraPopupMenuItems(QMenu* Menu, const QIcon& Icon, QAction* ShowHelpWindow,
                                        QAction* Background, QAction* ClipBoard, QAction* FontTV,
                                        QAction* SwitchRowColor, QAction* FixedColumn,
                                        const QString& Caption = QStringLiteral("Extras"));
// The symbol menu of a view under Parent, else in Menu: change, delete,
// export and show, each when given. While the icons are hidden (ShowIcons
// given and unchecked) changing and deleting are disabled. nullptr without
// Menu and Parent.
TPopupMenuEx* CreateSymbolePopupMenuItems(QMenu* Menu, QMenu* Parent, QAction* ChangeSymbol,
                                          QAction* DeleteSymbol, QAction* ShowIcons, QAction* ExportIcons,
                                          const QString& Caption = QStringLiteral("Symbole"));
// Empties the menu and fills it from the table, in order (the tray menu).
void FillPopupMenu(QMenu* Menu, const QList<TMenuEntry>& Entries);

// The edit entries for an edit, memo or editable combo box: "Rückgängig",
// "Ausschneiden", "Kopieren", "Einfügen", "Löschen" (each enabled when it can
// act: undo available, text selected, text on the clipboard; a read-only
// control offers only copying), then a separator. False, adding nothing, for
// any other control.
bool CreateDefaultEditMenuItems(QMenu* Menu, QWidget* Control);
// Empties the menu; with WantCutCopyPasteMenu then adds the edit entries of
// the control that has the focus, when it is one.
void ClearPopupMenuItems(QMenu* Menu, bool WantCutCopyPasteMenu);
// Empties and deletes the menu and clears the variable.
void FreeAndNilPopupMenu(QMenu*& Menu);
// One entry per IPv4 address of this machine ("127.0.0.1" first), each
// followed by a separator, under Parent, else in Menu, each calling
// OnExecute. Nothing without Menu.
void CreateIPAdressenPopupMenuItems(QMenu* Menu, QMenu* Parent, std::function<void(QAction*)> OnExecute);
// The same for the addresses of a ";"-separated list.
void CreateIPAdressenPopupMenuItems(QMenu* Menu, QMenu* Parent, const QString& Addresses,
                                    std::function<void(QAction*)> OnExecute);

// The caption without its hotkey marker ("&Beenden" -> "Beenden").
QString DeleteHotkey(const QString& Caption);
// The first entry of a menu or menu bar, depth first, whose caption without
// hotkey marker equals Caption ignoring case; nullptr when there is none. The
// menus of a bar are searched, their titles not matched. Container, when
// given, gets the menu that holds the entry.
QAction* FindMenuItem(const QWidget* Menu, const QString& Caption, QWidget** Container = nullptr);
// The same among the top entries only.
QAction* FindPopUpMenuItem(const QWidget* PopupMenu, const QString& Caption);
// The first top entry whose caption without hotkey marker is Caption, case
// counting.
QAction* FindMainMenuItem(const QWidget* MainMenu, const QString& Caption);
// Enables the entry FindMenuItem finds; checks the top entry
// FindPopUpMenuItem finds (making it checkable). Nothing when none is found.
void EnableMenu(const QWidget* MainMenu, const QString& Caption, bool Value);
void SetPopupMenuChecked(const QWidget* PopupMenu, const QString& Caption, bool Checked);

} // namespace MenuManagerUtils
