#pragma once
// The main window's view actions "Ansicht" and "Export" (Umsch+Strg+E) and
// the extra sub-menu that offers them in a popup menu. Both hand the focused
// control to the tree-view hooks of the event hub (Ansicht any control,
// Export only a tree view); nothing in the client assigns those hooks, so
// they run without effect unless a caller does.
#include <QObject>
#include <QPointer>

class QMenu;
class QWidget;
class TActionEx;

class TExtraMenuItemsManager : public QObject
{
    Q_OBJECT

public:
    explicit TExtraMenuItemsManager(QObject* Parent = nullptr);
    ~TExtraMenuItemsManager() override;

    // Creates both actions in Owner's window (their keys work there).
    void CreateActions(QWidget* Owner);
    TActionEx* actAnsicht() const;
    TActionEx* actExport() const;

    void actAnsichtExecute();
    void actExportExecute();

    // A separator, the sub-menu (word 203 of the word library, "Extras"
    // without one) with the actions that exist, and a closing separator.
    // Zeitsprung goes with "Ansicht" to its hook. nullptr without menu.
    QMenu* CreateExtraPopupMenuItems(QMenu* Menu, QObject* Zeitsprung);

private:
    QPointer<TActionEx> FactAnsicht;
    QPointer<TActionEx> FactExport;
    QPointer<QObject> FZeitsprung;
};
