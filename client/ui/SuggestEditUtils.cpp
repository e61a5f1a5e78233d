/*
 * Filters the suggestions by what is typed into an edit and keeps one of them as the choice.
 * Typing runs TextEdited, Update and ShowRows, while a row picked from the popup or an exact match
 * runs TakeEntry and SetItemIndex, which emits ItemChanged. FRows ties the listed rows to
 * positions in FItems and must change together with the model's rows. FDontTrack is set while
 * SetItemIndex works, so a handler of ItemChanged that opens the list again is ignored.
 */
#include "client/ui/SuggestEditUtils.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QStringListModel>

TSuggestEdit::TSuggestEdit(QLineEdit* Edit)
    : QObject(Edit), FEdit(Edit), FModel(new QStringListModel(this)), FCompleter(new QCompleter(FModel, this))
{
    // The rows are filtered here, so that an exactly typed suggestion can leave
    // the list; Qt's completer shows them, sizes the popup and runs the keys.
    FCompleter->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    FCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    FCompleter->setMaxVisibleItems(DropDownCount);
    FCompleter->setWrapAround(false);
    FCompleter->setWidget(Edit);
    connect(Edit, &QLineEdit::textEdited, this, &TSuggestEdit::TextEdited);
    connect(FCompleter, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& Index) {
                if (Index.isValid() && Index.row() < FRows.size())
                    TakeEntry(FRows[Index.row()], true);
            });
}

void TSuggestEdit::AssignItems(const QStringList& Items, const QVariantList& Data)
{
    FItems = Items;
    FData = Data;
    FItemIndex = -1;
    FLastClickedIndex = -1;
}

void TSuggestEdit::ForceDropDown()
{
    Update(QString());
}

void TSuggestEdit::PressEnter()
{
    const QModelIndex current = FCompleter->popup()->currentIndex();
    if (FCompleter->popup()->isVisible() && current.isValid() && current.row() < FRows.size())
        TakeEntry(FRows[current.row()], true);
}

void TSuggestEdit::SetItemIndex(int Index)
{
    // An unchanged index gives no signal, and one out of range is ignored; -1 clears the choice,
    // leaves the edit's text alone and still emits.
    if (Index < -1 || Index >= FItems.size() || Index == FItemIndex)
        return;
    FDontTrack = true;
    FItemIndex = Index;
    if (Index >= 0 && FEdit && FEdit->text() != FItems[Index])
        FEdit->setText(FItems[Index]);
    emit ItemChanged(FEdit);
    FDontTrack = false;
}

TSelectedItem TSuggestEdit::SelectedItem() const
{
    if (FItemIndex < 0)
        return {};
    // Data may be shorter than the suggestions; the missing entries read as an invalid QVariant.
    return {FItems[FItemIndex], FItemIndex < FData.size() ? FData[FItemIndex] : QVariant()};
}

QStringList TSuggestEdit::ListedItems() const
{
    return FModel->stringList();
}

void TSuggestEdit::TextEdited(const QString& Text)
{
    // While the text still equals the choice TakeEntry made, the edit changes nothing; the first
    // difference drops the choice without a signal.
    if (FItemIndex < 0 || Text != FItems[FItemIndex])
        FLastClickedIndex = -1;
    if (FDontTrack || FLastClickedIndex != -1)
        return;
    FItemIndex = -1;
    Update(Text);
}

void TSuggestEdit::Update(const QString& Text)
{
    if (FDontTrack)
        return;
    FRows.clear();
    QStringList rows;
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems[i].startsWith(Text, Qt::CaseInsensitive)) {
            FRows.append(i);
            rows.append(FItems[i]);
        }
    ShowRows(rows);
    if (FItemIndex != -1 || Text.isEmpty())
        return;
    for (int row = 0; row < rows.size(); ++row)
        if (rows[row].compare(Text, Qt::CaseInsensitive) == 0) {
            // Typing "ab" with "AB" and "Abc" on offer: row 0 leaves both lists, the edit then
            // reads "AB" and the popup keeps only "Abc".
            const int index = FRows[row];
            FRows.removeAt(row);
            rows.removeAt(row);
            TakeEntry(index, false);
            ShowRows(rows);
            return;
        }
}

void TSuggestEdit::ShowRows(const QStringList& Rows)
{
    FModel->setStringList(Rows);
    if (Rows.isEmpty() || !FEdit)
        FCompleter->popup()->hide();
    else {
        FCompleter->complete();
        // Nothing is highlighted until the operator moves into the list.
        FCompleter->popup()->setCurrentIndex(QModelIndex());
    }
}

void TSuggestEdit::TakeEntry(int Index, bool FromList)
{
    FLastClickedIndex = Index;
    SetItemIndex(Index);
    if (FromList)
        FCompleter->popup()->hide();
    if (FEdit)
        FEdit->setFocus();
}
