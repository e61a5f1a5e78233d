#include "client/model/TableListModel.h"

#include "core/StringsAndCharsUtils.h"
#include "messaging/FilterRecordsUtils.h"
#include "persistence/PropClass.h"
#include "platform/CodePage.h"

#include <QColor>

#include <algorithm>
#include <optional>
#include <vector>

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

namespace {

// The search text as the rows' fields are matched against it, prepared once
// per search; no mask when it cannot occur in any row.
std::optional<QString> SearchMask(const QString& SearchText)
{
    // A letter outside the rows' code page occurs in no row; turned into "?"
    // it would match any letter.
    for (QChar c : SearchText)
        if (!CodePage::IsAnsiChar(c))
            return std::nullopt;
    // The search runs on 8-bit text as the rows hold it.
    return StringsAndCharsUtils::FoldWildcardPattern(
        CodePage::AnsiToUnicode(CodePage::UnicodeToAnsi(u'*' + SearchText + u'*')));
}

bool AnyFieldMatches(const QString& Mask, const QStringList& Fields)
{
    for (const QString& field : Fields)
        if (StringsAndCharsUtils::MatchesFoldedWildcard(field, Mask))
            return true;
    return false;
}

} // namespace

bool TTableListModel::Matches(const QString& SearchText, const QStringList& Fields)
{
    if (SearchText.isEmpty())
        return true;
    const std::optional<QString> mask = SearchMask(SearchText);
    return mask && AnyFieldMatches(*mask, Fields);
}

void TTableListModel::KeepTexts(QList<const TSortableCollection*> Sources)
{
    FKeepTexts = true;
    FTextSources = std::move(Sources);
    FSearchTextsStamp.clear();
    FSortTextsStamp.clear();
}

qsizetype TTableListModel::KeptTextsBytes() const
{
    return FSearchTexts.MemoryBytes() + FSortTexts.capacity() +
           qsizetype(FSortTextOffsets.capacity() * sizeof(std::uint32_t));
}

std::vector<quint64> TTableListModel::TextsStamp() const
{
    std::vector<quint64> stamp;
    stamp.reserve(size_t(2 * (FTextSources.size() + 1)));
    const auto add = [&stamp](const TSortableCollection* Table) {
        stamp.push_back(Table ? Table->ChangeCount() : 0);
        stamp.push_back(Table ? quint64(Table->Count()) : 0);
    };
    add(FTable);
    for (const TSortableCollection* source : FTextSources)
        add(source);
    return stamp;
}

const TFoldedSearchTexts& TTableListModel::SearchTexts()
{
    std::vector<quint64> stamp = TextsStamp();
    if (stamp != FSearchTextsStamp || FSearchTexts.Count() != FTable->Count()) {
        FSearchTexts.Clear();
        for (int i = 0; i < FTable->Count(); ++i)
            FSearchTexts.Append(FSearchFields(*FTable->GetItem(i)));
        FSearchTexts.Squeeze();
        FSearchTextsStamp = std::move(stamp);
    }
    return FSearchTexts;
}

void TTableListModel::SortByKeptTexts(std::vector<TVisibleCollectionItem*>& Rows,
                                      const std::vector<int>& Positions, const QByteArray& PropertyName,
                                      bool Ascending)
{
    std::vector<quint64> stamp = TextsStamp();
    if (stamp != FSortTextsStamp || FSortTextsProperty != PropertyName ||
        FSortTextOffsets.size() != size_t(FTable->Count()) + 1) {
        FSortTexts.clear();
        FSortTextOffsets.assign(1, 0);
        FSortTextOffsets.reserve(size_t(FTable->Count()) + 1);
        for (int i = 0; i < FTable->Count(); ++i) {
            FSortTexts.append(PropManager->GetPropertyStrAll(FTable->GetItem(i), PropertyName));
            FSortTextOffsets.push_back(std::uint32_t(FSortTexts.size()));
        }
        FSortTexts.squeeze();
        FSortTextsProperty = PropertyName;
        FSortTextsStamp = std::move(stamp);
    }
    std::vector<QByteArrayView> texts;
    texts.reserve(Positions.size());
    for (const int position : Positions) {
        const std::uint32_t begin = FSortTextOffsets[size_t(position)];
        texts.emplace_back(FSortTexts.constData() + begin, FSortTextOffsets[size_t(position) + 1] - begin);
    }
    TFilterRecords::SortRowsByTexts(Rows, std::move(texts), Ascending);
}

void TTableListModel::Refresh()
{
    std::vector<TVisibleCollectionItem*> rows;
    // Each listed row's position in the table, for the kept texts.
    std::vector<int> positions;
    const bool searching = !FSearchText.isEmpty();
    const std::optional<QString> mask = searching ? SearchMask(FSearchText) : std::nullopt;
    if (FTable && (!searching || (mask && FSearchFields))) {
        const TFoldedSearchTexts* kept = searching && FKeepTexts ? &SearchTexts() : nullptr;
        const std::optional<TFoldedSearchTexts::TMask> keptMask =
            kept ? std::optional<TFoldedSearchTexts::TMask>(*mask) : std::nullopt;
        const std::vector<bool> matching = kept ? kept->MatchingRows(*keptMask) : std::vector<bool>();
        const TRowFilter filter = FRowFilterMaker ? FRowFilterMaker() : FRowFilter;
        rows.reserve(size_t(FTable->Count()));
        if (FKeepTexts)
            positions.reserve(size_t(FTable->Count()));
        for (int i = 0; i < FTable->Count(); ++i) {
            TVisibleCollectionItem* row = FTable->GetItem(i);
            if (filter && !filter(*row))
                continue;
            if (searching) {
                // A row whose texts are not kept folded is matched as it is.
                const bool found = kept && kept->IsKept(i) ? bool(matching[size_t(i)])
                                                           : AnyFieldMatches(*mask, FSearchFields(*row));
                if (!found)
                    continue;
            }
            rows.push_back(row);
            if (FKeepTexts)
                positions.push_back(i);
        }
    }
    const bool ascending = FSortDirection == SortDirectionAscending;
    QList<QByteArray> ids;
    ids.reserve(qsizetype(rows.size()));
    if (FSortColumn >= 0 && FSortColumn < FColumns.size() && FColumns[FSortColumn].SortByText) {
        const TListColumn& column = FColumns[FSortColumn];
        QList<std::pair<QString, QByteArray>> keyed;
        keyed.reserve(qsizetype(rows.size()));
        for (const TVisibleCollectionItem* row : rows)
            keyed.append({FCellText(*row, column), row->ID()});
        std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& A, const auto& B) {
            const int order = A.first.compare(B.first, Qt::CaseInsensitive);
            return ascending ? order < 0 : order > 0;
        });
        for (const auto& entry : keyed)
            ids.append(entry.second);
    } else {
        if (FSortColumn >= 0 && FSortColumn < FColumns.size()) {
            const QByteArray& property = FColumns[FSortColumn].PropertyName;
            if (FKeepTexts && !rows.empty() && TFilterRecords::SortsAsTexts(*rows.front(), property))
                SortByKeptTexts(rows, positions, property, ascending);
            else
                TFilterRecords::SortRows(rows, property, ascending);
        }
        for (const TVisibleCollectionItem* row : rows)
            ids.append(row->ID());
    }
    beginResetModel();
    FIDs = std::move(ids);
    FRowsOfIDs.clear();
    FRowOfIDCalls = 0;
    endResetModel();
}

QByteArray TTableListModel::IDOfRow(int Row) const
{
    return Row >= 0 && Row < FIDs.size() ? FIDs[Row] : QByteArray();
}

int TTableListModel::RowOfID(const QByteArray& ID) const
{
    if (ID.isEmpty())
        return -1;
    constexpr int PlainLookUps = 8;
    if (FRowOfIDCalls < PlainLookUps) {
        ++FRowOfIDCalls;
        return int(FIDs.indexOf(ID));
    }
    if (FRowsOfIDs.isEmpty() && !FIDs.isEmpty()) {
        FRowsOfIDs.reserve(FIDs.size());
        // Backwards, so that the first of two equal identifiers stays.
        for (qsizetype i = FIDs.size() - 1; i >= 0; --i)
            FRowsOfIDs.insert(FIDs[i], int(i));
    }
    return FRowsOfIDs.value(ID, -1);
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
