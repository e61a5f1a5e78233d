/*
 * Keeps a list of command items whose values exist apart from the QAction that may show them. The
 * setters store a value first and hand it on only if an action is bound, so an item can be filled
 * before it has one. The searches run through the list in order and take the first match. Import
 * and save use the same order of fields per line.
 */
#include "client/ui/ActionItemsUtils.h"

#include "client/ui/ShortCutItemsUtils.h"
#include "core/FormatUtils.h"

using namespace ShortCutItemsUtils;

void TActionItem::SetCaption(const QString& Value)
{
    FCaption = Value;
    if (Action)
        Action->setText(Value);
}

void TActionItem::SetHint(const QString& Value)
{
    FHint = Value;
    if (Action)
        Action->setToolTip(Value);
}

void TActionItem::SetImageIndex(int Value)
{
    // The image list lives with the views; a bound action gets its icon there.
    FImageIndex = Value;
}

void TActionItem::SetChecked(bool Value)
{
    FChecked = Value;
    if (Action)
        Action->setChecked(Value);
}

void TActionItem::SetEnabled(bool Value)
{
    FEnabled = Value;
    if (Action)
        Action->setEnabled(Value);
}

void TActionItem::SetVisible(bool Value)
{
    FVisible = Value;
    if (Action)
        Action->setVisible(Value);
}

// Value holds key and modifiers in one int, as Qt combines them: Ctrl+S is 0x04000000 + 0x53 =
// 0x04000053.
void TActionItem::SetShortCut(int Value)
{
    FShortCut = Value;
    if (Action)
        Action->setShortcut(QKeySequence(QKeyCombination::fromCombined(Value)));
}

// Brings an action bound after the values were set up to date, since the setters had nothing to
// pass them to.
void TActionItem::ApplyToAction() const
{
    if (!Action)
        return;
    Action->setText(FCaption);
    Action->setToolTip(FHint);
    Action->setChecked(FChecked);
    Action->setEnabled(FEnabled);
    Action->setVisible(FVisible);
    Action->setShortcut(QKeySequence(QKeyCombination::fromCombined(FShortCut)));
}

int TActionItems::IndexOfCaption(const QString& Caption) const
{
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].Caption().compare(Caption, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int TActionItems::IndexOfGUID(const QString& GUID) const
{
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].GUID.compare(GUID, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Compares texts, not key codes, so HotKey must be spelled as ShortCutToText writes it, apart from
// case.
int TActionItems::IndexOfShortCut(const QString& HotKey) const
{
    // An empty text would otherwise match the first item whose key has no text.
    if (HotKey.isEmpty())
        return -1;
    for (size_t i = 0; i < Items.size(); ++i)
        if (ShortCutToText(Items[i].ShortCut()).compare(HotKey, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

const TActionItem* TActionItems::ItemOfGUID(const QString& GUID) const
{
    const int index = IndexOfGUID(GUID);
    return index < 0 ? nullptr : &Items[size_t(index)];
}

QAction* TActionItems::FindActionOverGUID(const QString& GUID) const
{
    const TActionItem* item = ItemOfGUID(GUID);
    return item ? item->Action.data() : nullptr;
}

// The result points into Items: don't keep it across an import, which appends to the list.
TActionItem* TActionItems::FindActionOverAction(const QAction* Action)
{
    if (!Action)
        return nullptr;
    for (TActionItem& item : Items)
        if (item.Action == Action)
            return &item;
    return nullptr;
}

TActionItem* TActionItems::FindActionOverShortCutGUID(const QString& ShortCutGUID)
{
    for (TActionItem& item : Items)
        if (item.ShortCutGUID.compare(ShortCutGUID, Qt::CaseInsensitive) == 0)
            return &item;
    return nullptr;
}

bool TActionItems::ChangeShortCutFromShortCut(const QString& OldShortCut, const QString& NewShortCut)
{
    // Both texts are resolved before anything changes, so a failure leaves the item and Changed as
    // they were. If two items share the old key, only the first gets the new one.
    const int index = IndexOfShortCut(OldShortCut);
    const auto code = TextToShortCut(NewShortCut);
    if (index < 0 || !code)
        return false;
    Items[size_t(index)].SetShortCut(*code);
    Changed = true;
    return true;
}

bool TActionItems::AddNewItemsFromFile(const QString& FileName, const TShortCutItems& ShortCuts,
                                       QString* Error)
{
    if (MissingFile(FileName, Error))
        return false;
    const QString where = QStringLiteral("TActionItems.AddNewItemsFromFile");
    QList<QStringList> lines;
    QString error;
    if (!ReadItemFile(where, FileName, 8, 7, lines, error))
        return FailFile(where, FileName, error, Error);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList& f = lines[i];
        // Items already in the list win over the file. As new ones are appended within this loop,
        // a GUID repeated in the file is taken only the first time.
        if (IndexOfGUID(f[0]) >= 0)
            continue;
        const int shortCutItem = ShortCuts.IndexOfGUID(f[6]);
        // A matching entry in ShortCuts decides the key against the line's own: with HotKey "F5"
        // there and "F6" in f[7], the item gets F5.
        const QString keyText = shortCutItem >= 0 ? ShortCuts.Items[size_t(shortCutItem)].HotKey : f[7];
        // A key text that names no key gives no key; the action stays.
        const auto key = TextToShortCut(keyText);
        if (!key)
            ReportItemLine(where, FileName, i + 1, UnknownKeyText(keyText));
        TActionItem item;
        item.GUID = f[0];
        item.SetCaption(f[1]);
        item.SetHint(f[2]);
        item.Description = f[3];
        item.Methode = f[4];
        item.SetImageIndex(FormatUtils::TextToIntDef(f[5], 0));
        item.SetShortCut(key.value_or(0));
        Items.push_back(item);
    }
    // Reached only once all lines have been gone through; a failed read has returned before.
    ConsumeItemFile(FileName);
    Changed = true;
    return true;
}

bool TActionItems::SaveToFile(const QString& FileName, QString* Error) const
{
    // The lines are gathered first, so a key without a name ends the save before SaveItemFile is
    // called.
    QList<QStringList> lines;
    for (const TActionItem& item : Items) {
        const QString key = ShortCutToText(item.ShortCut());
        // An empty text would read back as no key at all.
        if (key.isEmpty() && item.ShortCut() != 0)
            return FailFile(QStringLiteral("TActionItems.SaveToFile"), FileName,
                            QStringLiteral("Aktion ") + item.GUID +
                                QStringLiteral(": Taste ohne Namen, nicht speicherbar"),
                            Error);
        // This order must stay that of f[0] to f[7] in AddNewItemsFromFile.
        lines.append({item.GUID, item.Caption(), item.Hint(), item.Description, item.Methode,
                      QString::number(item.ImageIndex()), item.ShortCutGUID, key});
    }
    return SaveItemFile(QStringLiteral("TActionItems.SaveToFile"), FileName, lines, Error);
}
