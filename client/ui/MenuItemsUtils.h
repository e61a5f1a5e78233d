#pragma once
// The user-editable menu tree: top-level menus holding entries, entries holding
// sub-entries, each identified by GUID and referring to actions and shortcuts by
// their GUIDs. Extended from menu files and written to them.
#include "client/ui/ActionItemsUtils.h"

#include <QMenu>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class TSubMenuItem;

// The entries of one menu or sub-menu.
class TSubMenuItems : public std::vector<std::unique_ptr<TSubMenuItem>>
{
public:
    // The first entry of this list (not of the entries' sub-menus) with that
    // text, ignoring case; -1 when none has it.
    int IndexOfCaption(const QString& Caption) const;
    int IndexOfGUID(const QString& GUID) const;
    int IndexOfActionGUID(const QString& ActionGUID) const;
};

class TSubMenuItem
{
public:
    QString GUID;
    QString Caption;
    QString Hint;
    QString Description;
    QString Methode;
    int ImageIndex = -1;
    bool Checked = false;
    bool Default = false;
    bool Enabled = true;
    bool Visible = true;
    int ShortCut = 0;
    QString ShortCutGUID;
    QString ActionGUID;
    bool UserMenu = false;
    TSubMenuItems ChildSubMenuItems;
};

class TMainMenuItem
{
public:
    QString GUID;
    QString Caption;
    QString Description;
    int ImageIndex = -1;
    bool Enabled = true;
    bool UserMenu = false;
    TSubMenuItems SubMenuItems;
    // The menu that shows the item; set from outside.
    QPointer<QMenu> MenuItem;

    bool Visible() const { return FVisible; }
    // Also shows or hides the bound menu.
    void SetVisible(bool Value);

private:
    bool FVisible = true;
};

class TMainMenuItems
{
public:
    std::vector<std::unique_ptr<TMainMenuItem>> Items;
    bool Changed = false;

    // Texts compared ignoring case; -1 or nullptr when nothing matches.
    int IndexOfCaption(const QString& Caption) const;
    int IndexOfGUID(const QString& GUID) const;
    TMainMenuItem* MainMenuItemOfGUID(const QString& GUID) const;

    // The first entry of the tree (menus in order, each entry before its
    // sub-entries) whose value matches exactly.
    TSubMenuItem* FindSubMenuItemOverGUID(const QString& GUID) const;
    TSubMenuItem* FindSubMenuItemOverActionGUID(const QString& ActionGUID) const;
    TSubMenuItem* FindSubMenuItemOverShortCut(int ShortCut) const;
    TSubMenuItem* FindSubMenuItemOverShortCutGUID(const QString& ShortCutGUID) const;

    // The entry with that shortcut GUID gets NewShortCut; false when there is
    // none or the text names no key combination.
    bool ChangeShortOverShortCutGUID(const QString& ShortCutGUID, const QString& NewShortCut);
    // The entry bound to the action takes the named value from it
    // (awvShortCut: the key and the shortcut GUID; awvDescription: nothing).
    void ChangeActionValue(const TActionItem& ActionItem, TActionWatValue Wat);

    // Adds from a menu file. Two kinds of line, told apart by the first field:
    //   true  | position | Caption | Description | ImageIndex   (a new menu)
    //   false | menu GUID | menu caption | entry GUID | action GUID   (an entry)
    // An entry goes into the menu of that GUID; when there is none, into a
    // new menu with that caption and a fresh GUID (so each such line makes a
    // menu of its own). An entry GUID already in the tree is skipped. The action's caption, hint, image and
    // shortcut come from Actions. The file is consumed: it goes after a
    // complete reading unless it was written today. Control characters are
    // left out of the fields (with a protocol entry). A malformed file keeps
    // the lines before the fault added and stays on disk: false, Error says
    // why, and a protocol entry; the list is not marked changed. A file that
    // is not there gives false without a protocol entry.
    bool AddNewItemsFromFile(const QString& FileName, const TActionItems& Actions, QString* Error = nullptr);
    // Writes every menu that has entries as its entry lines (the top level
    // only: the format has no place for sub-entries), an empty menu as a menu
    // line. Entry lines name their menu by GUID, so they land in it when the
    // reading model holds that menu already.
    bool SaveToFile(const QString& FileName, QString* Error = nullptr) const;
};
