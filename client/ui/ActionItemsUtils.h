#pragma once
// The user-editable action list: actions identified by GUID with caption, hint,
// handler name, image index and shortcut, optionally bound to a QAction that
// follows the item's values. Extended from action files and written to them.
#include <QAction>
#include <QPointer>
#include <QString>

#include <vector>

class TShortCutItems;

// Which value of an action changed, for the menu entries bound to it.
enum TActionWatValue {
    awvCaption,
    awvHint,
    awvDescription,
    awvMethode,
    awvImageIndex,
    awvChecked,
    awvEnabled,
    awvVisible,
    awvShortCut
};

class TActionItem
{
public:
    QString GUID;
    QString Description;
    QString Methode; // the name of the handler the action runs
    QString ShortCutGUID;
    bool UserAction = false;
    // The QAction that shows the item; set from outside.
    QPointer<QAction> Action;

    const QString& Caption() const { return FCaption; }
    const QString& Hint() const { return FHint; }
    int ImageIndex() const { return FImageIndex; }
    bool Checked() const { return FChecked; }
    bool Enabled() const { return FEnabled; }
    bool Visible() const { return FVisible; }
    int ShortCut() const { return FShortCut; }

    // These pass the value on to the bound action.
    void SetCaption(const QString& Value);
    void SetHint(const QString& Value);
    void SetImageIndex(int Value);
    void SetChecked(bool Value);
    void SetEnabled(bool Value);
    void SetVisible(bool Value);
    void SetShortCut(int Value);
    // Gives the bound action all values at once.
    void ApplyToAction() const;

private:
    QString FCaption;
    QString FHint;
    int FImageIndex = 0;
    bool FChecked = false;
    bool FEnabled = true;
    bool FVisible = true;
    int FShortCut = 0;
};

class TActionItems
{
public:
    std::vector<TActionItem> Items;
    bool Changed = false;

    // Texts are compared ignoring case; -1 or nullptr when nothing matches.
    int IndexOfCaption(const QString& Caption) const;
    int IndexOfGUID(const QString& GUID) const;
    // The first item whose shortcut, as text, is HotKey; -1 for an empty text.
    int IndexOfShortCut(const QString& HotKey) const;
    QAction* FindActionOverGUID(const QString& GUID) const;
    TActionItem* FindActionOverAction(const QAction* Action);
    TActionItem* FindActionOverShortCutGUID(const QString& ShortCutGUID);
    const TActionItem* ItemOfGUID(const QString& GUID) const;

    // The item with the shortcut OldShortCut gets NewShortCut; false when none
    // has it or NewShortCut names no key combination.
    bool ChangeShortCutFromShortCut(const QString& OldShortCut, const QString& NewShortCut);

    // Adds the actions of an action file ("GUID|Caption|Hint|Description|
    // Methode|ImageIndex|shortcut GUID|shortcut text"), skipping GUIDs already
    // held (an empty GUID too, once one is held). The key is that of the named
    // shortcut item when ShortCuts has it, else the line's shortcut text; the
    // shortcut GUID itself is not kept. False without a protocol entry for a
    // file that is not there. The file is consumed: it goes after a
    // complete reading unless it was written today. A key text that names
    // no key, or a control character, costs only that action its key (with
    // a protocol entry); a file that cannot be read stays on disk: false,
    // Error says why, and a protocol entry; the list is not marked changed.
    bool AddNewItemsFromFile(const QString& FileName, const TShortCutItems& ShortCuts,
                             QString* Error = nullptr);
    // Writes an action file; refuses (false, Error, protocol entry) a key
    // that has no text to read back from, leaving the file as it was.
    bool SaveToFile(const QString& FileName, QString* Error = nullptr) const;
};
