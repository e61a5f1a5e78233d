/*
 * Searches, changes, loads and saves a tree of menus and their entries. The lookups run on two
 * helpers: IndexOf scans a single list ignoring case, while SearchTree walks all levels with a
 * test supplied by the caller. The changing methods find their entry through these lookups and set
 * Changed once something was altered. AddNewItemsFromFile turns lines of five fields into menus
 * and entries, filling the entries from the action list, and SaveToFile writes the same line forms
 * back.
 */
#include "client/ui/MenuItemsUtils.h"

#include "client/ui/ShortCutItemsUtils.h"
#include "core/FormatUtils.h"
#include "core/StringsAndCharsUtils.h"
#include "core/WMisc.h"

#include <functional>

using namespace ShortCutItemsUtils;

namespace {

using TMatch = std::function<bool(const TSubMenuItem&)>;

TSubMenuItem* SearchList(const TSubMenuItems& List, const TMatch& Match)
{
    for (const auto& entry : List) {
        if (Match(*entry))
            return entry.get();
        if (TSubMenuItem* found = SearchList(entry->ChildSubMenuItems, Match))
            return found;
    }
    return nullptr;
}

TSubMenuItem* SearchTree(const std::vector<std::unique_ptr<TMainMenuItem>>& Menus, const TMatch& Match)
{
    for (const auto& menu : Menus)
        if (TSubMenuItem* found = SearchList(menu->SubMenuItems, Match))
            return found;
    return nullptr;
}

} // namespace

namespace {

// The member pointer names the text to compare, so one loop serves captions, GUIDs and action
// GUIDs alike.
int IndexOf(const TSubMenuItems& List, QString TSubMenuItem::*Text, const QString& Value)
{
    for (size_t i = 0; i < List.size(); ++i)
        if (((*List[i]).*Text).compare(Value, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

} // namespace

int TSubMenuItems::IndexOfCaption(const QString& Caption) const
{
    return IndexOf(*this, &TSubMenuItem::Caption, Caption);
}

int TSubMenuItems::IndexOfGUID(const QString& GUID) const
{
    return IndexOf(*this, &TSubMenuItem::GUID, GUID);
}

int TSubMenuItems::IndexOfActionGUID(const QString& ActionGUID) const
{
    return IndexOf(*this, &TSubMenuItem::ActionGUID, ActionGUID);
}

void TMainMenuItem::SetVisible(bool Value)
{
    // The value is kept even while no menu is bound. Binding a menu later does not apply it; that
    // takes another call.
    FVisible = Value;
    if (MenuItem)
        MenuItem->menuAction()->setVisible(Value);
}

int TMainMenuItems::IndexOfCaption(const QString& Caption) const
{
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i]->Caption.compare(Caption, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int TMainMenuItems::IndexOfGUID(const QString& GUID) const
{
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i]->GUID.compare(GUID, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

TMainMenuItem* TMainMenuItems::MainMenuItemOfGUID(const QString& GUID) const
{
    const int index = IndexOfGUID(GUID);
    return index < 0 ? nullptr : Items[size_t(index)].get();
}

TSubMenuItem* TMainMenuItems::FindSubMenuItemOverGUID(const QString& GUID) const
{
    // The comparison is exact here, whereas IndexOfGUID ignores case: a GUID in other letter case
    // is found there but not here.
    return SearchTree(Items, [&](const TSubMenuItem& e) { return e.GUID == GUID; });
}

TSubMenuItem* TMainMenuItems::FindSubMenuItemOverActionGUID(const QString& ActionGUID) const
{
    return SearchTree(Items, [&](const TSubMenuItem& e) { return e.ActionGUID == ActionGUID; });
}

TSubMenuItem* TMainMenuItems::FindSubMenuItemOverShortCut(int ShortCut) const
{
    // Entries without a key hold 0, so a search for 0 gives the first entry that has no shortcut.
    return SearchTree(Items, [&](const TSubMenuItem& e) { return e.ShortCut == ShortCut; });
}

TSubMenuItem* TMainMenuItems::FindSubMenuItemOverShortCutGUID(const QString& ShortCutGUID) const
{
    return SearchTree(Items, [&](const TSubMenuItem& e) { return e.ShortCutGUID == ShortCutGUID; });
}

bool TMainMenuItems::ChangeShortOverShortCutGUID(const QString& ShortCutGUID, const QString& NewShortCut)
{
    TSubMenuItem* entry = FindSubMenuItemOverShortCutGUID(ShortCutGUID);
    const auto code = TextToShortCut(NewShortCut);
    // Both the entry and the key are checked before anything is written, so a failure leaves the
    // entry and Changed as they were.
    if (!entry || !code)
        return false;
    entry->ShortCut = *code;
    Changed = true;
    return true;
}

void TMainMenuItems::ChangeActionValue(const TActionItem& ActionItem, TActionWatValue Wat)
{
    // Only the first entry bound to the action is updated; further entries with the same action
    // GUID keep their values.
    TSubMenuItem* entry = FindSubMenuItemOverActionGUID(ActionItem.GUID);
    if (!entry)
        return;
    switch (Wat) {
    case awvCaption:
        entry->Caption = ActionItem.Caption();
        break;
    case awvHint:
        entry->Hint = ActionItem.Hint();
        break;
    case awvDescription:
        // Returning instead of breaking keeps Changed untouched, since nothing was copied.
        return;
    case awvMethode:
        entry->Methode = ActionItem.Methode;
        break;
    case awvImageIndex:
        entry->ImageIndex = ActionItem.ImageIndex();
        break;
    case awvChecked:
        entry->Checked = ActionItem.Checked();
        break;
    case awvEnabled:
        entry->Enabled = ActionItem.Enabled();
        break;
    case awvVisible:
        entry->Visible = ActionItem.Visible();
        break;
    case awvShortCut:
        entry->ShortCut = ActionItem.ShortCut();
        entry->ShortCutGUID = ActionItem.ShortCutGUID;
        break;
    }
    Changed = true;
}

bool TMainMenuItems::AddNewItemsFromFile(const QString& FileName, const TActionItems& Actions, QString* Error)
{
    if (MissingFile(FileName, Error))
        return false;
    const QString where = QStringLiteral("TMainMenuItems.AddNewItemsFromFile");
    QList<QStringList> lines;
    QString error;
    // The result is not tested until after the loop, so lines delivered before a reading fault are
    // still added.
    bool ok = ReadItemFile(where, FileName, 5, -1, lines, error);
    for (const QStringList& f : std::as_const(lines)) {
        if (StringsAndCharsUtils::TextToBool(f[0].trimmed().toUtf8())) {
            const int position = FormatUtils::TextToIntDef(f[1], 0);
            // Position counts from 0. With three menus, 0 puts the new one first, 3 puts it last
            // and 4 stops the reading with an error; a negative position also appends.
            if (position > int(Items.size())) {
                error = QStringLiteral("Menü \"") + f[2] + QStringLiteral("\": Position ") +
                        QString::number(position) + QStringLiteral(" hinter dem letzten Menü");
                ok = false;
                break;
            }
            auto menu = std::make_unique<TMainMenuItem>();
            // A menu line carries no GUID of its own, so entry lines in the same file cannot name
            // the menu made here.
            menu->GUID = QString::fromLatin1(WMisc::NewGUIDText());
            menu->Caption = f[2];
            menu->Description = f[3];
            menu->ImageIndex = FormatUtils::TextToIntDef(f[4], 0);
            Items.insert(position >= 0 ? Items.begin() + position : Items.end(), std::move(menu));
            continue;
        }
        const QString& entryGUID = f[3];
        // This test comes before the menu is looked up, so a skipped line does not create a menu
        // either. It covers entries added by earlier lines of the same file.
        if (FindSubMenuItemOverGUID(entryGUID))
            continue;
        TMainMenuItem* menu = MainMenuItemOfGUID(f[1]);
        if (!menu) {
            // A menu is only ever named by its own GUID, made here: a further
            // line naming the same unknown menu makes a menu of its own too.
            auto made = std::make_unique<TMainMenuItem>();
            made->GUID = QString::fromLatin1(WMisc::NewGUIDText());
            made->Caption = f[2];
            // The plain pointer is taken before ownership moves into Items; the menu itself stays
            // at the same address.
            menu = made.get();
            Items.push_back(std::move(made));
        }
        auto entry = std::make_unique<TSubMenuItem>();
        entry->GUID = entryGUID;
        // An entry with an unknown action is added all the same, but only with its GUID: caption
        // and ActionGUID stay empty. For a known one the values are copies, which later follow the
        // action only through ChangeActionValue.
        if (const TActionItem* action = Actions.ItemOfGUID(f[4])) {
            entry->ActionGUID = f[4];
            entry->Caption = action->Caption();
            entry->Hint = action->Hint();
            entry->ImageIndex = action->ImageIndex();
            entry->ShortCut = action->ShortCut();
            entry->ShortCutGUID = action->ShortCutGUID;
        }
        menu->SubMenuItems.push_back(std::move(entry));
    }
    // Failing here, before the file is consumed and Changed is set, keeps the file on disk
    // although some lines may already be in the tree.
    if (!ok)
        return FailFile(where, FileName, error, Error);
    ConsumeItemFile(FileName);
    Changed = true;
    return true;
}

bool TMainMenuItems::SaveToFile(const QString& FileName, QString* Error) const
{
    QList<QStringList> lines;
    for (size_t i = 0; i < Items.size(); ++i) {
        const TMainMenuItem& menu = *Items[i];
        // The position is the index among all menus, including those that get no menu line. With A
        // holding one entry and B empty, the lines are A's entry and then B with position 1.
        if (menu.SubMenuItems.empty())
            lines.append({QStringLiteral("1"), QString::number(i), menu.Caption, menu.Description,
                          QString::number(menu.ImageIndex)});
        // Only GUIDs are written for an entry. Its caption, hint, image and shortcut come back
        // from the action on reading, so changes made to the entry alone are not kept. Changed is
        // left as it is.
        for (const auto& entry : menu.SubMenuItems)
            lines.append({QStringLiteral("0"), menu.GUID, menu.Caption, entry->GUID, entry->ActionGUID});
    }
    return SaveItemFile(QStringLiteral("TMainMenuItems.SaveToFile"), FileName, lines, Error);
}
