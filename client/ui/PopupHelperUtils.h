#pragma once
// The context menu of the views: entries with an identifier and a menu
// identifier, "-" for a separator, and entries that open a sub-menu, which
// the user fills when it opens (SubMenuEntered). A click on an entry reports
// the helper of the menu it is in; an entry with a sub-menu reports nothing.
// Qt places the menu and closes it on an outside click or Escape.
#include "client/ui/MenuManagerUtils.h"

#include <QByteArray>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>

class TPopupHelper : public QObject
{
    Q_OBJECT

public:
    explicit TPopupHelper(QObject* Owner, int PopupWidth = 220, TPopupHelper* ParentPopupHelper = nullptr);
    ~TPopupHelper() override;

    // Starts a new menu (the old entries go).
    void CreatePopupForm();
    // Adds an entry; "-" adds a separator (nullptr is returned then). An
    // indented entry shows its icon and caption IndentWidth pixels further right.
    static constexpr int IndentWidth = 20;
    QAction* CreateMenuItem(const QString& Text, const QByteArray& ID, const QByteArray& MenuID,
                            const QIcon& Icon = {}, bool HasSubMenu = false, bool Einruecken = false);
    // Opens the menu at the screen position.
    void Show(const QPoint& GlobalPos);

    TPopupMenuEx* Menu() const { return FMenu; }
    TPopupHelper* ParentPopupHelper() const { return FParent; }
    // The entry whose sub-menu this helper shows.
    QAction* SubInfoItem() const { return FSubInfoItem; }
    // The helper of an entry's sub-menu, nullptr for an entry without one.
    TPopupHelper* SubPopupHelper(QAction* Entry) const;

    static QByteArray ID(const QAction* Entry);
    static QByteArray MenuID(const QAction* Entry);
    // Whether the entry's menu identifier is MenuID, ignoring case.
    static bool IsMenu(const QAction* Entry, const QByteArray& MenuID);

signals:
    void Clicked(TPopupHelper* Sender, QAction* Entry);
    // The sub-menu of ParentEntry opens: fill SubPopupHelper with entries.
    void SubMenuEntered(TPopupHelper* Sender, TPopupHelper* SubPopupHelper, QAction* ParentEntry);

private:
    QPointer<TPopupMenuEx> FMenu;
    TPopupHelper* FParent;
    QAction* FSubInfoItem = nullptr;
    int FPopupWidth;
};
