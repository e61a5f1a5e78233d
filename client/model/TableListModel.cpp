#include "client/model/TableListModel.h"

#include "core/StringsAndCharsUtils.h"
#include "messaging/FilterRecordsUtils.h"
#include "persistence/PropClass.h"
#include "platform/CodePage.h"

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

TTableListModel::TTableListModel(TVisibleCollection* Table, QObject* Parent)
    : QAbstractTableModel(Parent), FTable(Table)
{
}

void TTableListModel::SetColumns(const QList<TListColumn>& Columns)
{
    beginResetModel();
    FColumns = Columns;
    FKept.Keys.clear();
    FKept.OrderKept = false;
    endResetModel();
}

int TTableListModel::ColumnOfProperty(const QByteArray& PropertyName) const
{
    for (int i = 0; i < FColumns.size(); ++i)
        if (FColumns[i].PropertyName == PropertyName)
            return i;
    return -1;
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
    FKept = {};
}

qsizetype TTableListModel::KeptTextsBytes() const
{
    qsizetype bytes = FKept.SearchTexts.MemoryBytes();
    for (const TSortKeys& keys : FKept.Keys)
        bytes += keys.Texts.MemoryBytes() + qsizetype(keys.NumberKeys.capacity() * sizeof(double));
    return bytes;
}

namespace {

// Rows in table order sorted stably: Before compares two rows by their
// positions in Rows; equal rows keep table order.
template <class Before> void SortPositionsStably(std::vector<TVisibleCollectionItem*>& Rows, Before Less)
{
    std::vector<int> order(Rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), Less);
    std::vector<TVisibleCollectionItem*> sorted;
    sorted.reserve(Rows.size());
    for (const int i : order)
        sorted.push_back(Rows[size_t(i)]);
    Rows = std::move(sorted);
}

template <class Key>
void SortStably(std::vector<TVisibleCollectionItem*>& Rows, const std::vector<Key>& Keys, bool Ascending)
{
    SortPositionsStably(Rows, [&](int A, int B) {
        return Ascending ? Keys[size_t(A)] < Keys[size_t(B)] : Keys[size_t(B)] < Keys[size_t(A)];
    });
}

// A number key that orders: a NaN before every number.
double NumberKey(double Value)
{
    return std::isnan(Value) ? -std::numeric_limits<double>::infinity() : Value;
}

// The rows sorted by the property's values, equal values in table order, as a
// kept model orders them.
void SortRowsByProperty(std::vector<TVisibleCollectionItem*>& Rows, const QByteArray& Property,
                        bool Ascending)
{
    if (Rows.empty())
        return;
    switch (TFilterRecords::SortKeyKind(*Rows.front(), Property)) {
    case TFilterRecords::TSortKeyKind::Integer:
    case TFilterRecords::TSortKeyKind::Float: {
        std::vector<double> keys;
        keys.reserve(Rows.size());
        const bool integer =
            TFilterRecords::SortKeyKind(*Rows.front(), Property) == TFilterRecords::TSortKeyKind::Integer;
        for (const TVisibleCollectionItem* row : Rows)
            keys.push_back(integer ? double(PropManager->GetPropertyIntAll(row, Property))
                                   : NumberKey(PropManager->GetPropertyFloatAll(row, Property)));
        SortStably(Rows, keys, Ascending);
        break;
    }
    case TFilterRecords::TSortKeyKind::Text: {
        std::vector<QByteArray> keys;
        keys.reserve(Rows.size());
        for (const TVisibleCollectionItem* row : Rows)
            keys.push_back(PropManager->GetPropertyStrAll(row, Property));
        SortStably(Rows, keys, Ascending);
        break;
    }
    case TFilterRecords::TSortKeyKind::None:
        break;
    }
}

// The rows sorted by their shown texts in a column, case ignored, equal texts
// in table order.
void SortRowsByCellText(std::vector<TVisibleCollectionItem*>& Rows, const TListColumn& Column,
                        const TTableListModel::TCellText& CellText, bool Ascending)
{
    std::vector<QString> texts;
    texts.reserve(Rows.size());
    for (const TVisibleCollectionItem* row : Rows)
        texts.push_back(CellText(*row, Column));
    SortPositionsStably(Rows, [&](int A, int B) {
        const int compared = texts[size_t(A)].compare(texts[size_t(B)], Qt::CaseInsensitive);
        return Ascending ? compared < 0 : compared > 0;
    });
}

// Rows' change stamps and identifiers by position.
void ReadStamps(const TSortableCollection& Table, std::vector<quint64>& Stamps, std::vector<QByteArray>* IDs)
{
    Stamps.resize(size_t(Table.Count()));
    // Rows of a table with identifiers have them.
    const bool identified = IDs && dynamic_cast<const TIDCollection*>(&Table);
    if (IDs)
        IDs->assign(size_t(Table.Count()), QByteArray());
    for (int i = 0; i < Table.Count(); ++i) {
        const TStreamableCollectionItem* row = Table.GetItem(i);
        Stamps[size_t(i)] = row->ChangeStamp();
        if (identified)
            (*IDs)[size_t(i)] = static_cast<const TIDCollectionItem*>(row)->ID();
    }
}

// The old position of each new row by the rows' stamps (-1: new or changed).
// Rows before and after a change keep their stamps in order, so only the rows
// between are looked up.
std::vector<int> MatchStamps(const std::vector<quint64>& Old, const std::vector<quint64>& New)
{
    std::vector<int> oldOfNew(New.size(), -1);
    size_t front = 0;
    while (front < Old.size() && front < New.size() && Old[front] == New[front]) {
        oldOfNew[front] = int(front);
        ++front;
    }
    size_t back = 0;
    while (back < Old.size() - front && back < New.size() - front &&
           Old[Old.size() - 1 - back] == New[New.size() - 1 - back]) {
        oldOfNew[New.size() - 1 - back] = int(Old.size() - 1 - back);
        ++back;
    }
    const size_t oldEnd = Old.size() - back;
    const size_t newEnd = New.size() - back;
    if (front == oldEnd || front == newEnd)
        return oldOfNew;
    QHash<quint64, int> oldPositions;
    oldPositions.reserve(qsizetype(oldEnd - front));
    for (size_t i = front; i < oldEnd; ++i)
        oldPositions.insert(Old[i], int(i));
    for (size_t i = front; i < newEnd; ++i)
        oldOfNew[i] = oldPositions.value(New[i], -1);
    return oldOfNew;
}

// Rows whose texts are made anew in the refresh after a change; past them (a
// reload changes every row) the texts are made in slices.
constexpr int RemadeAtOnce = 256;

// How many of the rows after a change keep their texts, of texts made for the
// first Made rows before: those in front of the first row whose texts were not
// made, and of the row past the RemadeAtOnce-th new or changed one.
size_t KeptAfterChange(const std::vector<int>& OldOfNew, int Made)
{
    if (Made == 0)
        return 0;
    int remade = 0;
    size_t kept = 0;
    for (; kept < OldOfNew.size(); ++kept) {
        const int old = OldOfNew[kept];
        if (old >= Made || (old < 0 && ++remade > RemadeAtOnce))
            break;
    }
    return kept;
}

// A row's identifier, empty for a table without them.
QByteArray IDAt(const TSortableCollection& Table, int Row)
{
    const auto* row = dynamic_cast<const TIDCollectionItem*>(Table.GetItem(Row));
    return row ? row->ID() : QByteArray();
}

// From now on the table logs the changes of its rows for this reader.
void FollowRowsFromNow(const TSortableCollection& Table)
{
    std::vector<TSortableCollection::TRowChange> none;
    (void)Table.RowChangesSince(Table.ChangeCount(), none);
}

// The old position of each row now in the table (-1: new or changed) and the
// rows' stamps, from the table's log of row changes since its change count
// Since, when OldStamps were read: only the rows that changed are looked at.
// False when the log cannot tell, or tells more changes than are worth
// following one by one; the caller compares every row then.
bool FollowRowLog(const TSortableCollection& Table, quint64 Since, const std::vector<quint64>& OldStamps,
                  std::vector<int>& OldOfNew)
{
    using TEvent = TSortableCollection::TRowEvent;
    std::vector<TSortableCollection::TRowChange> changes;
    if (!Table.RowChangesSince(Since, changes) || changes.size() > size_t(RemadeAtOnce))
        return false;
    OldOfNew.resize(OldStamps.size());
    for (size_t i = 0; i < OldOfNew.size(); ++i)
        OldOfNew[i] = int(i);
    for (const TSortableCollection::TRowChange& change : changes) {
        const size_t at = size_t(change.Index);
        if (change.Index < 0 || at > OldOfNew.size() ||
            (change.Event != TEvent::Added && at == OldOfNew.size()))
            return false;
        switch (change.Event) {
        case TEvent::Changed:
            OldOfNew[at] = -1;
            break;
        case TEvent::Added:
            OldOfNew.insert(OldOfNew.begin() + qsizetype(at), -1);
            break;
        case TEvent::Removed:
            OldOfNew.erase(OldOfNew.begin() + qsizetype(at));
            break;
        }
    }
    return OldOfNew.size() == size_t(Table.Count());
}

// Values kept by position brought to the rows' new positions (Value(i) for a
// row new or changed). In place where the rows that stay moved one way only
// (rows changed, added or removed, not both of the last two): a large table's
// vectors are then neither made anew (which costs the system fresh pages)
// nor copied.
template <class T, class Fresh>
void Remap(std::vector<T>& Kept, const std::vector<int>& OldOfNew, Fresh Value)
{
    bool forward = true;
    bool backward = true;
    size_t same = 0;
    while (same < OldOfNew.size() && same < Kept.size() && OldOfNew[same] == int(same))
        ++same;
    for (size_t i = same; i < OldOfNew.size() && (forward || backward); ++i) {
        if (OldOfNew[i] < 0)
            continue;
        forward = forward && size_t(OldOfNew[i]) >= i;
        backward = backward && size_t(OldOfNew[i]) <= i;
    }
    const auto take = [&](size_t I) {
        if (OldOfNew[I] < 0)
            Kept[I] = Value(int(I));
        else if (size_t(OldOfNew[I]) != I)
            Kept[I] = std::move(Kept[size_t(OldOfNew[I])]);
    };
    if (forward) {
        // Rows come from further on only: room at the end first, for rows
        // added there.
        Kept.resize(std::max(Kept.size(), OldOfNew.size()));
        for (size_t i = same; i < OldOfNew.size(); ++i)
            take(i);
        Kept.resize(OldOfNew.size());
    } else if (backward) {
        Kept.resize(OldOfNew.size());
        for (size_t i = OldOfNew.size(); i-- > same;)
            take(i);
    } else {
        std::vector<T> made;
        made.reserve(OldOfNew.size());
        for (size_t i = 0; i < OldOfNew.size(); ++i) {
            if (OldOfNew[i] < 0)
                made.push_back(Value(int(i)));
            else
                made.push_back(std::move(Kept[size_t(OldOfNew[i])]));
        }
        Kept = std::move(made);
    }
}

} // namespace

namespace {

// An identifier as tables compare them: without regard to case.
QByteArray UpperID(QByteArrayView ID)
{
    QByteArray upper(ID.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < ID.size(); ++i) {
        const char c = ID[i];
        upper[i] = c >= 'a' && c <= 'z' ? char(c - 32) : c;
    }
    return upper;
}

} // namespace

bool TTableListModel::MarkRowsOfChangedSources(std::vector<int>& OldOfNew, std::vector<int>& NewOfOld)
{
    QSet<QByteArray> changed;
    const auto note = [&changed](const QByteArray& ID) {
        if (!ID.isEmpty())
            changed.insert(UpperID(ID));
    };
    bool all = !FShownSourceIDs;
    FKept.SourceStamps.resize(size_t(FTextSources.size()));
    FKept.SourceIDs.resize(size_t(FTextSources.size()));
    for (qsizetype s = 0; s < FTextSources.size(); ++s) {
        const TSortableCollection* source = FTextSources[s];
        const quint64 changes = source ? source->ChangeCount() : 0;
        const quint64 since = FKept.SourceChanges[size_t(s)];
        if (since == changes)
            continue;
        FKept.SourceChanges[size_t(s)] = changes;
        if (all || !source)
            continue;
        std::vector<quint64>& keptStamps = FKept.SourceStamps[size_t(s)];
        std::vector<QByteArray>& keptIDs = FKept.SourceIDs[size_t(s)];
        std::vector<quint64> stamps;
        std::vector<QByteArray> ids;
        std::vector<int> oldOfNew;
        const bool followed = FollowRowLog(*source, since, keptStamps, oldOfNew);
        if (!followed) {
            ReadStamps(*source, stamps, &ids);
            oldOfNew = MatchStamps(keptStamps, stamps);
        }
        // What rows removed or changed were known by.
        std::vector<bool> stays(keptStamps.size(), false);
        for (const int old : oldOfNew)
            if (old >= 0)
                stays[size_t(old)] = true;
        for (size_t i = 0; i < stays.size(); ++i)
            if (!stays[i])
                note(keptIDs[i]);
        if (followed) {
            // In place: a large source's vectors are neither made anew nor copied.
            Remap(keptStamps, oldOfNew, [&](int Row) { return source->GetItem(Row)->ChangeStamp(); });
            Remap(keptIDs, oldOfNew, [&](int Row) { return IDAt(*source, Row); });
        } else {
            keptStamps = std::move(stamps);
            keptIDs = std::move(ids);
        }
        for (size_t i = 0; i < oldOfNew.size(); ++i)
            if (oldOfNew[i] < 0)
                note(keptIDs[i]);
    }
    if (all) {
        std::fill(OldOfNew.begin(), OldOfNew.end(), -1);
        std::fill(NewOfOld.begin(), NewOfOld.end(), -1);
        return false;
    }
    if (changed.isEmpty())
        return false;
    // Made now, the index files the rows at their new positions; one the
    // event loop has not finished is made whole at once.
    const bool made = !FKept.Shown.Whole();
    if (made)
        MakeShownIndex();
    for (const QByteArray& id : std::as_const(changed)) {
        const auto number = FKept.Shown.Numbers.constFind(id);
        if (number == FKept.Shown.Numbers.cend())
            continue;
        for (const int row : FKept.Shown.Rows[size_t(*number)]) {
            const int now = made ? row : NewOfOld[size_t(row)];
            if (now < 0 || OldOfNew[size_t(now)] < 0)
                continue;
            NewOfOld[size_t(OldOfNew[size_t(now)])] = -1;
            OldOfNew[size_t(now)] = -1;
        }
    }
    return made;
}

void TTableListModel::FileShown(int Row)
{
    TKept::TShownIndex& shown = FKept.Shown;
    TShownIDs ids;
    FShownSourceIDs(*FTable->GetItem(Row), ids);
    QVarLengthArray<int, 3>& of = shown.Of[size_t(Row)];
    of.clear();
    for (const QByteArrayView id : std::as_const(ids)) {
        if (id.isEmpty())
            continue;
        const QByteArray key = UpperID(id);
        const auto number = shown.Numbers.constFind(key);
        int n;
        if (number != shown.Numbers.cend()) {
            n = *number;
        } else {
            n = int(shown.Rows.size());
            shown.Numbers.insert(key, n);
            shown.Rows.emplace_back();
        }
        // A row that shows one source row twice is filed once.
        if (of.contains(n))
            continue;
        of.append(n);
        shown.Rows[size_t(n)].push_back(Row);
    }
    if (!shown.Filed.empty())
        shown.Filed[size_t(Row)] = 1;
}

void TTableListModel::UnfileShown(int Row)
{
    TKept::TShownIndex& shown = FKept.Shown;
    for (const int n : std::as_const(shown.Of[size_t(Row)])) {
        std::vector<int>& rows = shown.Rows[size_t(n)];
        const auto at = std::find(rows.begin(), rows.end(), Row);
        if (at != rows.end()) {
            *at = rows.back();
            rows.pop_back();
        }
    }
    shown.Of[size_t(Row)].clear();
}

void TTableListModel::MakeShownIndex()
{
    FKept.Shown = {};
    FKept.Shown.Valid = true;
    FKept.Shown.Of.resize(size_t(FTable->Count()));
    for (int i = 0; i < FTable->Count(); ++i)
        FileShown(i);
}

void TTableListModel::FileShownRows(int Rows)
{
    TKept::TShownIndex& shown = FKept.Shown;
    if (!shown.Valid) {
        const size_t count = size_t(FTable->Count());
        shown = {};
        shown.Valid = true;
        shown.Of.resize(count);
        shown.Filed.assign(count, 0);
        shown.Unfiled = count;
    }
    for (int filed = 0; filed < Rows && shown.Unfiled > 0 && shown.Next < shown.Filed.size(); ++shown.Next) {
        if (shown.Filed[shown.Next])
            continue;
        FileShown(int(shown.Next));
        --shown.Unfiled;
        ++filed;
    }
    if (shown.Unfiled == 0) {
        shown.Filed = {};
        shown.Next = 0;
    }
}

void TTableListModel::UpdateShownIndex(const std::vector<int>& OldOfNew, const std::vector<int>& NewOfOld)
{
    TKept::TShownIndex& shown = FKept.Shown;
    // After many changes (a reload, a source row shown by every row) it is
    // made anew when next needed: counted first, since taking each row out
    // of the long lists one by one is what would cost.
    const size_t remade =
        size_t(std::count_if(NewOfOld.begin(), NewOfOld.end(), [](int New) { return New < 0; }));
    if (remade > size_t(RemadeAtOnce) || OldOfNew.size() > NewOfOld.size() + size_t(RemadeAtOnce)) {
        shown = {};
        return;
    }
    // The rows gone or changed leave the index; the rows that stay and moved
    // take their new positions; the rows new or changed are filed.
    bool moved = false;
    for (size_t old = 0; old < NewOfOld.size(); ++old) {
        if (NewOfOld[old] < 0)
            UnfileShown(int(old));
        else if (size_t(NewOfOld[old]) != old)
            moved = true;
    }
    if (moved) {
        for (std::vector<int>& rows : shown.Rows)
            for (int& row : rows)
                row = NewOfOld[size_t(row)];
        Remap(shown.Of, OldOfNew, [](int) { return QVarLengthArray<int, 3>(); });
        if (!shown.Filed.empty())
            Remap(shown.Filed, OldOfNew, [](int) { return char(0); });
    } else {
        shown.Of.resize(OldOfNew.size());
        if (!shown.Filed.empty())
            shown.Filed.resize(OldOfNew.size(), 0);
    }
    for (size_t i = 0; i < OldOfNew.size(); ++i)
        if (OldOfNew[i] < 0)
            FileShown(int(i));
    // One being made goes on where rows are left, wherever they moved.
    if (!shown.Filed.empty()) {
        shown.Unfiled = size_t(std::count(shown.Filed.begin(), shown.Filed.end(), char(0)));
        shown.Next = 0;
        if (shown.Unfiled == 0)
            shown.Filed = {};
    }
}

bool TTableListModel::SourcesChanged() const
{
    if (FKept.SourceChanges.size() != size_t(FTextSources.size()))
        return true;
    for (qsizetype s = 0; s < FTextSources.size(); ++s)
        if (FKept.SourceChanges[size_t(s)] != (FTextSources[s] ? FTextSources[s]->ChangeCount() : 0))
            return true;
    return false;
}

TFoldedSearchTexts::TWriteFields TTableListModel::SearchFieldsOfRows() const
{
    if (FWriteSearchFields)
        return [this, write = FWriteSearchFields()](int Row, TFoldedSearchTexts::TFieldWriter& Out) {
            write(*FTable->GetItem(Row), Out);
        };
    return [this](int Row, TFoldedSearchTexts::TFieldWriter& Out) {
        for (const QString& field : FSearchFields(*FTable->GetItem(Row)))
            Out.TextField(field);
    };
}

void TTableListModel::SyncKept()
{
    const bool sourcesChanged = SourcesChanged();
    if (!FKept.Valid) {
        FKept = {};
        FListedKept = false;
        FKept.Valid = true;
        FKept.TableChanges = FTable->ChangeCount();
        ReadStamps(*FTable, FKept.Stamps, &FKept.IDs);
        FollowRowsFromNow(*FTable);
        for (const TSortableCollection* source : FTextSources) {
            FKept.SourceChanges.push_back(source ? source->ChangeCount() : 0);
            FKept.SourceStamps.emplace_back();
            FKept.SourceIDs.emplace_back();
            if (source && FShownSourceIDs) {
                ReadStamps(*source, FKept.SourceStamps.back(), &FKept.SourceIDs.back());
                FollowRowsFromNow(*source);
            }
        }
        return;
    }
    if (FKept.TableChanges == FTable->ChangeCount() && !sourcesChanged &&
        FKept.Stamps.size() == size_t(FTable->Count()))
        return;
    std::vector<int>& oldOfNew = FKept.OldOfNew;
    std::optional<std::vector<quint64>> stamps;
    if (!FollowRowLog(*FTable, FKept.TableChanges, FKept.Stamps, oldOfNew)) {
        stamps.emplace();
        ReadStamps(*FTable, *stamps, nullptr);
        oldOfNew = MatchStamps(FKept.Stamps, *stamps);
    }
    const auto rowOf = [this](int Row) -> const TVisibleCollectionItem& { return *FTable->GetItem(Row); };
    const size_t oldCount = FKept.Stamps.size();
    const size_t count = oldOfNew.size();
    // The new position of every old row; a row gone or changed at none.
    std::vector<int>& newOfOld = FKept.NewOfOld;
    newOfOld.assign(oldCount, -1);
    for (size_t i = 0; i < count; ++i)
        if (oldOfNew[i] >= 0)
            newOfOld[size_t(oldOfNew[i])] = int(i);
    const bool shownMade = sourcesChanged && MarkRowsOfChangedSources(oldOfNew, newOfOld);
    if (FKept.Shown.Valid && !shownMade)
        UpdateShownIndex(oldOfNew, newOfOld);
    if (FListedKept)
        for (int& row : FListed)
            if (row >= 0)
                row = newOfOld[size_t(row)];
    // Each old row is matched at most once (stamps are unique): its stamp
    // and identifier move, not copied (a copy would touch every
    // identifier's bytes in memory).
    if (stamps)
        FKept.Stamps = std::move(*stamps);
    else
        Remap(FKept.Stamps, oldOfNew, [&](int Row) { return rowOf(Row).ChangeStamp(); });
    Remap(FKept.IDs, oldOfNew, [&](int Row) { return rowOf(Row).ID(); });
    const std::span<const int> allRows(oldOfNew);
    FKept.SearchTexts.Update(allRows.first(KeptAfterChange(oldOfNew, FKept.SearchTexts.Count())),
                             SearchFieldsOfRows());
    if (FKept.MatchKept && size_t(FKept.SearchTexts.Count()) == count) {
        const std::optional<QString> mask = SearchMask(FKept.MatchedSearch);
        const std::optional<TFoldedSearchTexts::TMask> keptMask =
            mask ? std::optional<TFoldedSearchTexts::TMask>(*mask) : std::nullopt;
        std::vector<bool> matching(count, false);
        for (size_t i = 0; i < matching.size(); ++i)
            matching[i] = oldOfNew[i] >= 0 ? bool(FKept.Matching[size_t(oldOfNew[i])])
                                           : keptMask && FKept.SearchTexts.Matches(int(i), *keptMask);
        FKept.Matching = std::move(matching);
    } else {
        FKept.MatchKept = false;
    }
    for (TSortKeys& keys : FKept.Keys) {
        const size_t kept = KeptAfterChange(oldOfNew, keys.Made());
        if (keys.Numbers && kept == count) {
            Remap(keys.NumberKeys, oldOfNew, [&](int Row) { return keys.Number(rowOf(Row)); });
        } else if (keys.Numbers) {
            std::vector<double> numbers(kept);
            for (size_t i = 0; i < kept; ++i)
                numbers[i] =
                    oldOfNew[i] >= 0 ? keys.NumberKeys[size_t(oldOfNew[i])] : keys.Number(rowOf(int(i)));
            keys.NumberKeys = std::move(numbers);
        } else {
            keys.Texts.Update(allRows.first(kept), KeyTexts(keys));
        }
    }
    FKept.TableChanges = FTable->ChangeCount();
    if (FKept.OrderKept && size_t(FKept.Keys[FKept.OrderKeys].Made()) == count)
        UpdateOrder(oldOfNew, newOfOld);
    else
        FKept.OrderKept = false;
}

void TTableListModel::UpdateOrder(const std::vector<int>& OldOfNew, const std::vector<int>& NewOfOld)
{
    // The rows that stay keep their order among each other while they keep
    // their order in the table; the others are sorted in.
    const auto before = [this](int A, int B) { return SortsBefore(A, B); };
    bool inOrder = true;
    bool inPlace = true;
    int last = -1;
    std::vector<int> added;
    for (size_t i = 0; i < OldOfNew.size(); ++i) {
        const int old = OldOfNew[i];
        if (old < 0) {
            added.push_back(int(i));
            continue;
        }
        inPlace = inPlace && size_t(old) == i;
        inOrder = inOrder && old > last;
        last = old;
    }
    if (!inOrder || added.size() > OldOfNew.size() / 8 + 16) {
        SortAll();
        return;
    }
    std::sort(added.begin(), added.end(), before);
    // A row edited or added at the end, as most changes are: the rows that
    // stay keep their positions, so the order loses the rows that went or
    // changed and takes the others where they sort, without a new order.
    constexpr size_t FewRows = 16;
    if (inPlace && added.size() <= FewRows) {
        const size_t count = OldOfNew.size();
        if (NewOfOld.size() > count ||
            std::any_of(added.begin(), added.end(), [&](int Row) { return size_t(Row) < NewOfOld.size(); }))
            std::erase_if(FKept.Order,
                          [&](int Row) { return size_t(Row) >= count || OldOfNew[size_t(Row)] < 0; });
        for (const int row : added)
            FKept.Order.insert(std::lower_bound(FKept.Order.begin(), FKept.Order.end(), row, before), row);
        return;
    }
    std::vector<int>& order = FKept.Stayed;
    order.clear();
    order.reserve(OldOfNew.size());
    for (const int old : FKept.Order)
        if (const int now = NewOfOld[size_t(old)]; now >= 0)
            order.push_back(now);
    FKept.Order.clear();
    FKept.Order.reserve(OldOfNew.size());
    std::merge(order.begin(), order.end(), added.begin(), added.end(), std::back_inserter(FKept.Order),
               before);
}

void TTableListModel::MakeSearchTexts(int Rows)
{
    if (!FSearchFields || FKept.SearchTexts.Count() >= Rows)
        return;
    FKept.SearchTexts.Extend(Rows, SearchFieldsOfRows());
    // Room for every row, and the rows to come (see RoomLeft).
    FKept.SearchTexts.Reserve(FTable->Count());
}

double TTableListModel::TSortKeys::Number(const TVisibleCollectionItem& Row) const
{
    return Integers ? double(PropManager->GetPropertyIntAll(&Row, Property))
                    : NumberKey(PropManager->GetPropertyFloatAll(&Row, Property));
}

TRowTexts::TMake TTableListModel::KeyTexts(const TSortKeys& Keys) const
{
    if (Keys.Write)
        return [this, write = Keys.Write()](int Row, QByteArray& Out) { write(*FTable->GetItem(Row), Out); };
    return [this, &Keys](int Row, QByteArray& Out) {
        Out.append(PropManager->GetPropertyStrAll(FTable->GetItem(Row), Keys.Property));
    };
}

void TTableListModel::SetWriteSortKey(const QByteArray& PropertyName, TWriteSortKeyMaker Maker)
{
    FWriteSortKeys.removeIf([&](const auto& Entry) { return Entry.first == PropertyName; });
    if (Maker)
        FWriteSortKeys.append({PropertyName, std::move(Maker)});
    // Keys made the other way are made anew.
    std::erase_if(FKept.Keys, [&](const TSortKeys& Keys) { return Keys.Property == PropertyName; });
    FKept.OrderKept = false;
}

TTableListModel::TSortKeys* TTableListModel::KeysOf(const QByteArray& PropertyName)
{
    if (FTable->Count() == 0)
        return nullptr;
    const TFilterRecords::TSortKeyKind kind = TFilterRecords::SortKeyKind(*FTable->GetItem(0), PropertyName);
    if (kind == TFilterRecords::TSortKeyKind::None)
        return nullptr;
    TSortKeys made;
    made.Property = PropertyName;
    made.Numbers = kind != TFilterRecords::TSortKeyKind::Text;
    made.Integers = kind == TFilterRecords::TSortKeyKind::Integer;
    if (!made.Numbers)
        for (const auto& [property, write] : FWriteSortKeys)
            if (property == PropertyName)
                made.Write = write;
    for (TSortKeys& keys : FKept.Keys) {
        if (keys.Property != PropertyName)
            continue;
        if (keys.Numbers != made.Numbers || keys.Integers != made.Integers) {
            keys = std::move(made);
            FKept.OrderKept = false;
        }
        return &keys;
    }
    FKept.Keys.push_back(std::move(made));
    return &FKept.Keys.back();
}

void TTableListModel::MakeKeys(TSortKeys& Keys, int Rows)
{
    if (Keys.Made() >= Rows)
        return;
    if (Keys.Numbers) {
        Keys.NumberKeys.reserve(size_t(FTable->Count()));
        for (int i = Keys.Made(); i < Rows; ++i)
            Keys.NumberKeys.push_back(Keys.Number(*FTable->GetItem(i)));
        return;
    }
    Keys.Texts.Extend(Rows, KeyTexts(Keys));
    Keys.Texts.Reserve(FTable->Count());
}

bool TTableListModel::SortsBefore(int A, int B) const
{
    const TSortKeys& keys = FKept.Keys[FKept.OrderKeys];
    int order;
    if (keys.Numbers) {
        const double a = keys.NumberKeys[size_t(A)];
        const double b = keys.NumberKeys[size_t(B)];
        order = (a > b) - (a < b);
    } else {
        order = keys.Texts.At(A).compare(keys.Texts.At(B));
    }
    if (order == 0)
        return A < B;
    return FKept.OrderAscending ? order < 0 : order > 0;
}

void TTableListModel::SortAll()
{
    FKept.OrderKept = true;
    FKept.Order.resize(size_t(FTable->Count()));
    for (size_t i = 0; i < FKept.Order.size(); ++i)
        FKept.Order[i] = int(i);
    std::sort(FKept.Order.begin(), FKept.Order.end(), [this](int A, int B) { return SortsBefore(A, B); });
}

bool TTableListModel::KeepSortOrder(const QByteArray& PropertyName, bool Ascending)
{
    TSortKeys* keys = KeysOf(PropertyName);
    if (!keys)
        return false;
    MakeKeys(*keys, FTable->Count());
    const size_t index = size_t(keys - FKept.Keys.data());
    if (!FKept.OrderKept || FKept.OrderKeys != index || FKept.OrderAscending != Ascending) {
        FKept.OrderKeys = index;
        FKept.OrderAscending = Ascending;
        SortAll();
    }
    return true;
}

bool TTableListModel::KeptTextsMade() const
{
    if (!FKeepTexts || !FTable)
        return true;
    const int rows = FTable->Count();
    if (rows == 0)
        return true;
    if (!FKept.Valid || FKept.TableChanges != FTable->ChangeCount() || SourcesChanged() ||
        (FSearchFields && FKept.SearchTexts.Count() < rows))
        return false;
    for (const TListColumn& column : FColumns) {
        if (column.SortByText)
            continue;
        const auto keys = std::find_if(FKept.Keys.begin(), FKept.Keys.end(), [&](const TSortKeys& Keys) {
            return Keys.Property == column.PropertyName;
        });
        if (keys != FKept.Keys.end()
                ? keys->Made() < rows
                : TFilterRecords::SortKeyKind(*FTable->GetItem(0), column.PropertyName) !=
                      TFilterRecords::TSortKeyKind::None)
            return false;
    }
    return (!ShownIndexWanted() || FKept.Shown.Whole()) && RoomLeft(*this, false);
}

template <class Self> bool TTableListModel::RoomLeft(Self& Model, bool Grow)
{
    // Made from the event loop before it is needed, so that the first rows
    // added after a page was filled do not move every row's bytes at once;
    // given again, in idle time, once most of it is taken.
    const size_t rows = size_t(Model.FTable->Count());
    const size_t low = rows + rows / 32 + 16;
    const size_t high = rows + rows / 8 + 64;
    const auto vector = [&](auto& Kept) {
        if (size_t(Kept.capacity()) >= low)
            return false;
        if constexpr (!std::is_const_v<Self>) {
            if (Grow)
                Kept.reserve(decltype(Kept.capacity())(high));
        }
        return true;
    };
    const auto texts = [&](auto& Kept) {
        if (Kept.HasRoomFor(int(low)))
            return false;
        if constexpr (!std::is_const_v<Self>) {
            if (Grow)
                Kept.Reserve(int(high));
        }
        return true;
    };
    auto& kept = Model.FKept;
    if (vector(kept.Stamps) || vector(kept.IDs) || vector(kept.OldOfNew) || vector(kept.NewOfOld) ||
        vector(kept.Listing) || (kept.Shown.Whole() && vector(kept.Shown.Of)) ||
        (kept.OrderKept && vector(kept.Order)) ||
        (Model.FListedKept && (vector(Model.FListed) || vector(Model.FIDs))))
        return false;
    if (Model.FSearchFields && size_t(kept.SearchTexts.Count()) == rows && texts(kept.SearchTexts))
        return false;
    for (auto& keys : kept.Keys) {
        if (size_t(keys.Made()) != rows)
            continue;
        if (keys.Numbers ? vector(keys.NumberKeys) : texts(keys.Texts))
            return false;
    }
    return true;
}

bool TTableListModel::MakeKeptTexts(int Rows)
{
    if (!FKeepTexts || !FTable)
        return false;
    SyncKept();
    const int count = FTable->Count();
    if (FSearchFields && FKept.SearchTexts.Count() < count) {
        MakeSearchTexts(std::min(count, FKept.SearchTexts.Count() + Rows));
        return !KeptTextsMade();
    }
    for (const TListColumn& column : FColumns) {
        TSortKeys* keys = column.SortByText ? nullptr : KeysOf(column.PropertyName);
        if (keys && keys->Made() < count) {
            MakeKeys(*keys, std::min(count, keys->Made() + Rows));
            return !KeptTextsMade();
        }
    }
    // The first change of a source then finds the rows that show it
    // without a pass over every row.
    if (ShownIndexWanted() && !FKept.Shown.Whole()) {
        FileShownRows(Rows);
        return !KeptTextsMade();
    }
    if (!RoomLeft(*this, true))
        return !KeptTextsMade();
    return false;
}

namespace {

// The kept models with texts left to make, in the order they asked, and the
// one whose timer is set: one slice of the event loop serves them in turn, so
// that pages filled together hold the window up no longer than one page.
// Never freed: a model may go after the statics do.
std::vector<TTableListModel*>& GWaiting = *new std::vector<TTableListModel*>;
TTableListModel* GArmed = nullptr;

} // namespace

TTableListModel::~TTableListModel()
{
    std::erase(GWaiting, this);
    if (GArmed == this) {
        GArmed = nullptr;
        ArmFirstWaiting();
    }
}

void TTableListModel::ArmFirstWaiting()
{
    while (!GWaiting.empty()) {
        TTableListModel* model = GWaiting.front();
        if (model->KeptTextsMade()) {
            GWaiting.erase(GWaiting.begin());
            continue;
        }
        if (!model->FSliceTimer) {
            model->FSliceTimer = new QTimer(model);
            model->FSliceTimer->setSingleShot(true);
            model->FSliceTimer->setInterval(0);
            connect(model->FSliceTimer, &QTimer::timeout, model, &TTableListModel::MakeKeptTextsSlice);
        }
        GArmed = model;
        model->FSliceTimer->start();
        return;
    }
}

void TTableListModel::MakeKeptTextsLater()
{
    if (KeptTextsMade())
        return;
    if (std::find(GWaiting.begin(), GWaiting.end(), this) == GWaiting.end())
        GWaiting.push_back(this);
    if (!GArmed)
        ArmFirstWaiting();
}

void TTableListModel::MakeKeptTextsSlice()
{
    // A few milliseconds, made of steps short enough to stop soon after:
    // a step starts at a few rows and grows while it takes a small part of
    // what is left of the slice (rows of another table take longer).
    constexpr qint64 SliceNanoseconds = 4'000'000;
    constexpr int FirstStep = 4;
    constexpr int LongestStep = 1024;
    GArmed = nullptr;
    QElapsedTimer clock;
    clock.start();
    bool left = false;
    while (!GWaiting.empty() && clock.nsecsElapsed() < SliceNanoseconds) {
        TTableListModel* model = GWaiting.front();
        int rows = FirstStep;
        left = true;
        while (left) {
            const qint64 start = clock.nsecsElapsed();
            if (start >= SliceNanoseconds)
                break;
            left = model->MakeKeptTexts(rows);
            const qint64 end = clock.nsecsElapsed();
            if ((end - start) * 16 < SliceNanoseconds - end)
                rows = std::min(2 * rows, LongestStep);
            else
                rows = std::max(rows / 2, 1);
        }
        if (left)
            break;
        GWaiting.erase(GWaiting.begin());
    }
    ArmFirstWaiting();
}

namespace {

// Rows are most often changed one at a time: the run of rows listed now that
// differs from the rows listed before (Shown identifiers for them), as its
// start and its lengths before and now; none when it is too long to be worth
// replacing, or the rows listed before are not those shown.
struct TListedRun
{
    size_t Start = 0;
    size_t Before = 0;
    size_t Now = 0;
};

std::optional<TListedRun> DifferingRun(const std::vector<int>& Before, qsizetype Shown,
                                       const std::vector<int>& Now)
{
    constexpr size_t LongestRun = 64;
    if (Before.size() != size_t(Shown))
        return std::nullopt;
    size_t front = 0;
    while (front < Before.size() && front < Now.size() && Before[front] == Now[front])
        ++front;
    size_t back = 0;
    while (back < Before.size() - front && back < Now.size() - front &&
           Before[Before.size() - 1 - back] == Now[Now.size() - 1 - back])
        ++back;
    const TListedRun run{front, Before.size() - front - back, Now.size() - front - back};
    if (run.Before > LongestRun || run.Now > LongestRun)
        return std::nullopt;
    return run;
}

} // namespace

void TTableListModel::RefreshKept()
{
    QList<QByteArray> ids;
    if (!FTable) {
        beginResetModel();
        FIDs.clear();
        FListedKept = false;
        FRowsOfIDs.clear();
        FRowOfIDCalls = 0;
        endResetModel();
        return;
    }
    SyncKept();
    const bool searching = !FSearchText.isEmpty();
    const std::optional<QString> mask = searching ? SearchMask(FSearchText) : std::nullopt;
    const bool listsAny = !searching || (mask && FSearchFields);
    if (searching && listsAny) {
        MakeSearchTexts(FTable->Count());
        if (!FKept.MatchKept || FKept.MatchedSearch != FSearchText) {
            FKept.Matching = FKept.SearchTexts.MatchingRows(TFoldedSearchTexts::TMask(*mask));
            FKept.MatchedSearch = FSearchText;
            FKept.MatchKept = true;
        }
    }
    const bool ascending = FSortDirection == SortDirectionAscending;
    const bool sortColumn = FSortColumn >= 0 && FSortColumn < FColumns.size();
    const bool byCellText = sortColumn && FColumns[FSortColumn].SortByText;
    const bool ordered =
        sortColumn && !byCellText && KeepSortOrder(FColumns[FSortColumn].PropertyName, ascending);
    const TRowFilter filter = FRowFilterMaker ? FRowFilterMaker() : FRowFilter;
    const int count = FTable->Count();
    // Into the room the listing before last had: a large list's refresh
    // would otherwise ask the system for fresh pages every time.
    std::vector<int>& listed = FKept.Listing;
    listed.clear();
    if (listsAny) {
        listed.reserve(size_t(count));
        for (int n = 0; n < count; ++n) {
            const int i = ordered ? FKept.Order[size_t(n)] : n;
            if (searching) {
                // A row whose texts are not kept folded is matched as it is.
                const bool found = FKept.SearchTexts.IsKept(i)
                                       ? bool(FKept.Matching[size_t(i)])
                                       : AnyFieldMatches(*mask, FSearchFields(*FTable->GetItem(i)));
                if (!found)
                    continue;
            }
            if (filter && !filter(*FTable->GetItem(i)))
                continue;
            listed.push_back(i);
        }
    }
    if (byCellText) {
        std::vector<TVisibleCollectionItem*> rows;
        rows.reserve(listed.size());
        for (const int i : listed)
            rows.push_back(FTable->GetItem(i));
        SortRowsByCellText(rows, FColumns[FSortColumn], FCellText, ascending);
        ids.reserve(qsizetype(listed.size()));
        for (const TVisibleCollectionItem* row : rows)
            ids.append(row->ID());
    }
    const std::optional<TListedRun> run =
        byCellText || !FListedKept ? std::nullopt : DifferingRun(FListed, FIDs.size(), listed);
    if (!byCellText && !run) {
        ids.reserve(qsizetype(listed.size()));
        for (const int i : listed)
            ids.append(FKept.IDs[size_t(i)]);
    }
    beginResetModel();
    if (run) {
        FIDs.remove(qsizetype(run->Start), qsizetype(run->Before));
        FIDs.insert(qsizetype(run->Start), qsizetype(run->Now), QByteArray());
        for (size_t i = run->Start; i < run->Start + run->Now; ++i)
            FIDs[qsizetype(i)] = FKept.IDs[size_t(listed[i])];
    } else {
        FIDs = std::move(ids);
    }
    FListedKept = !byCellText;
    if (byCellText)
        FListed.clear();
    else
        std::swap(FListed, listed);
    FRowsOfIDs.clear();
    FRowOfIDCalls = 0;
    endResetModel();
    MakeKeptTextsLater();
}

void TTableListModel::Refresh()
{
    if (FKeepTexts) {
        RefreshKept();
        return;
    }
    std::vector<TVisibleCollectionItem*> rows;
    const bool searching = !FSearchText.isEmpty();
    const std::optional<QString> mask = searching ? SearchMask(FSearchText) : std::nullopt;
    if (FTable && (!searching || (mask && FSearchFields))) {
        const TRowFilter filter = FRowFilterMaker ? FRowFilterMaker() : FRowFilter;
        rows.reserve(size_t(FTable->Count()));
        for (int i = 0; i < FTable->Count(); ++i) {
            TVisibleCollectionItem* row = FTable->GetItem(i);
            if (filter && !filter(*row))
                continue;
            if (searching && !AnyFieldMatches(*mask, FSearchFields(*row)))
                continue;
            rows.push_back(row);
        }
    }
    const bool ascending = FSortDirection == SortDirectionAscending;
    if (FSortColumn >= 0 && FSortColumn < FColumns.size()) {
        if (FColumns[FSortColumn].SortByText)
            SortRowsByCellText(rows, FColumns[FSortColumn], FCellText, ascending);
        else
            SortRowsByProperty(rows, FColumns[FSortColumn].PropertyName, ascending);
    }
    QList<QByteArray> ids;
    ids.reserve(qsizetype(rows.size()));
    for (const TVisibleCollectionItem* row : rows)
        ids.append(row->ID());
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
