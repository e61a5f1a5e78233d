#pragma once
// The client's popup menus (the tray menu, the extra menu items of the views):
// entries from tables, "-" for a separator, shortcut texts shown in German
// from the client's own key names.
#include <QList>
#include <QMenu>
#include <QString>

#include <functional>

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

protected:
    void initStyleOption(QStyleOptionMenuItem* Option, const QAction* Action) const override;
};

namespace MenuManagerUtils {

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
// Empties the menu and fills it from the table, in order (the tray menu).
void FillPopupMenu(QMenu* Menu, const QList<TMenuEntry>& Entries);

// The caption without its hotkey marker ("&Beenden" -> "Beenden").
QString DeleteHotkey(const QString& Caption);
// The first entry, depth first, whose caption without hotkey marker equals
// Caption ignoring case; nullptr when there is none.
QAction* FindMenuItem(const QMenu* Menu, const QString& Caption);

} // namespace MenuManagerUtils
