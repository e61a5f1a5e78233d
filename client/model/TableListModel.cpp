#include "client/model/TableListModel.h"

#include "core/StringsAndCharsUtils.h"
#include "messaging/FilterRecordsUtils.h"
#include "persistence/PropClass.h"
#include "platform/CodePage.h"

#include <QColor>

#include <algorithm>

TTableListModel::TTableListModel(TVisibleCollection* Table, QObject* Parent)
    : QAbstractTableModel(Parent), FTable(Table)
{
}

void TTableListModel::SetColumns(const QList<TListColumn>& Columns)
{
    beginResetModel();
    FColumns = Columns;
    endResetModel();
}

void TTableListModel::SetSort(int Column, TSortDirection Direction)
{
    FSortColumn = Column;
    FSortDirection = Direction;
}

bool TTableListModel::Matches(const QString& SearchText, const QStringList& Fields)
{
    if (SearchText.isEmpty())
        return true;
    // A letter outside the rows' code page occurs in no row; turned into "?"
    // it would match any letter.
    for (QChar c : SearchText)
        if (!CodePage::IsAnsiChar(c))
            return false;
    // The search runs on 8-bit text as the rows hold it.
    const QString mask = CodePage::AnsiToUnicode(CodePage::UnicodeToAnsi(u'*' + SearchText + u'*'));
    for (const QString& field : Fields)
        if (StringsAndCharsUtils::MatchesWildcardText(field, mask))
            return true;
    return false;
}

void TTableListModel::Refresh()
{
    TFilterRecords records;
    if (FTable) {
        for (int i = 0; i < FTable->Count(); ++i) {
            TVisibleCollectionItem* row = FTable->GetItem(i);
            if (FRowFilter && !FRowFilter(*row))
                continue;
            if (!FSearchText.isEmpty() && !(FSearchFields && Matches(FSearchText, FSearchFields(*row))))
                continue;
            records.AddObject(row);
        }
    }
    const bool ascending = FSortDirection == SortDirectionAscending;
    QList<QByteArray> ids;
    ids.reserve(records.Count());
    if (FSortColumn >= 0 && FSortColumn < FColumns.size() && FColumns[FSortColumn].SortByText) {
        const TListColumn& column = FColumns[FSortColumn];
        QList<std::pair<QString, QByteArray>> keyed;
        keyed.reserve(records.Count());
        for (int i = 0; i < records.Count(); ++i) {
            const TVisibleCollectionItem* row = records.GetItem(i)->VisibleCollectionItem();
            keyed.append({FCellText(*row, column), row->ID()});
        }
        std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& A, const auto& B) {
            const int order = A.first.compare(B.first, Qt::CaseInsensitive);
            return ascending ? order < 0 : order > 0;
        });
        for (const auto& entry : keyed)
            ids.append(entry.second);
    } else {
        if (FSortColumn >= 0 && FSortColumn < FColumns.size())
            records.Sort(FColumns[FSortColumn].PropertyName, ascending);
        for (int i = 0; i < records.Count(); ++i)
            ids.append(records.GetItem(i)->VisibleCollectionItem()->ID());
    }
    beginResetModel();
    FIDs = std::move(ids);
    endResetModel();
}

QByteArray TTableListModel::IDOfRow(int Row) const
{
    return Row >= 0 && Row < FIDs.size() ? FIDs[Row] : QByteArray();
}

int TTableListModel::RowOfID(const QByteArray& ID) const
{
    return ID.isEmpty() ? -1 : int(FIDs.indexOf(ID));
}

TVisibleCollectionItem* TTableListModel::RowObject(int Row) const
{
    if (!FTable || Row < 0 || Row >= FIDs.size())
        return nullptr;
    return FTable->ItemOfID(FIDs[Row]);
}

int TTableListModel::rowCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : int(FIDs.size());
}

int TTableListModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : int(FColumns.size());
}

QString TTableListModel::PropertyText(const TVisibleCollectionItem& Row, const TListColumn& Column)
{
    return CodePage::AnsiToUnicode(PropManager->GetPropertyStrAll(&Row, Column.PropertyName));
}

QVariant TTableListModel::data(const QModelIndex& Index, int Role) const
{
    if (!checkIndex(Index, CheckIndexOption::IndexIsValid))
        return {};
    if (Role == IDRole)
        return FIDs[Index.row()];
    const TListColumn& column = FColumns[Index.column()];
    if (Role == Qt::TextAlignmentRole)
        return int(column.TextAlign);
    if (Role != Qt::DisplayRole && Role != SecondLineRole && Role != UserColorRole &&
        Role != Qt::DecorationRole && Role != SecondLineIconRole)
        return {};
    const TVisibleCollectionItem* row = RowObject(Index.row());
    if (!row)
        return {};
    if (Role == Qt::DecorationRole) {
        const quint32 mark = FCellMark ? FCellMark(*row, column) : 0;
        return mark ? QVariant(QColor::fromRgba(mark)) : QVariant();
    }
    if (Role == UserColorRole)
        return row->UserColor();
    if (Role == SecondLineRole)
        return FSecondLine ? FSecondLine(*row, column) : QVariant();
    if (Role == SecondLineIconRole)
        return FSecondLineIcon ? QVariant(FSecondLineIcon(*row, column)) : QVariant();
    return FCellText(*row, column);
}

QVariant TTableListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= FColumns.size())
        return {};
    switch (Role) {
    case Qt::DisplayRole:
        return FColumns[Section].Caption;
    case Qt::ToolTipRole:
        return FColumns[Section].Hint.isEmpty() ? QVariant() : FColumns[Section].Hint;
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}
