/*
 * Keeps a list of references to table rows and sorts it by a field chosen by name. Sort collects
 * the row pointers, SortRows picks a key type from the field's kind, and the helpers read one key
 * per row and sort keys and rows together. The sorted pointers then go back into the existing
 * entries, so neither the entries nor the tables are rearranged.
 */
#include "messaging/FilterRecordsUtils.h"

#include "core/SortUtils.h"
#include "persistence/PropClass.h"

#include <algorithm>
#include <type_traits>
#include <vector>

TFilterRecord::TFilterRecord(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection) {}

TFilterRecord::~TFilterRecord() = default;

TFilterRecords* TFilterRecord::Parent() const
{
    return static_cast<TFilterRecords*>(Collection());
}

void TFilterRecord::SetVisibleCollectionItem(TVisibleCollectionItem* Value)
{
    // Setting the same row again reports no change.
    if (FVisibleCollectionItem == Value)
        return;
    FVisibleCollectionItem = Value;
    Change();
}

void TFilterRecord::Assign(const TPersistent* Source)
{
    // The base call does not know the row reference, so it is copied separately below. A source of
    // another class leaves the reference as it was.
    TVisibleCollectionItem::Assign(Source);
    if (const auto* other = dynamic_cast<const TFilterRecord*>(Source))
        FVisibleCollectionItem = other->FVisibleCollectionItem;
}

// The row reference is public only: as a persisted object field, copies would
// write into the row it points to.
QUORVEX_FIELDS(TFilterRecord)
{
    return {
        Field("VisibleCollectionItem", &TFilterRecord::VisibleCollectionItem).Public(),
        Field("Deleted", &TFilterRecord::FDeleted),
    };
}

TFilterRecords::~TFilterRecords() = default;

QUORVEX_FIELDS(TFilterRecords)
{
    return {};
}

TFilterRecord* TFilterRecords::AddObject(TVisibleCollectionItem* Row)
{
    TFilterRecord* entry = Add();
    entry->SetVisibleCollectionItem(Row);
    return entry;
}

TFilterRecord* TFilterRecords::InsertObject(int Index, TVisibleCollectionItem* Row)
{
    TFilterRecord* entry = AddObject(Row);
    // The list now holds at least the new entry, so the upper bound is never negative. With four
    // entries, Index 9 becomes 3 and -2 becomes 0.
    const int at = std::clamp(Index, 0, Count() - 1);
    // Moves the last entry to its place and shifts the others back by one: A B C with D added and
    // Index 1 turns from A B C D into A D B C. Positions from there on have changed, hence the
    // renumbering.
    std::rotate(FItems.begin() + at, FItems.end() - 1, FItems.end());
    Renumber(at);
    return entry;
}

void TFilterRecords::SetItem(int Index, const TFilterRecord* Value)
{
    if (TFilterRecord* entry = GetItem(Index))
        entry->Assign(Value);
}

TFilterRecord* TFilterRecords::FilterRecordOfObject(const TVisibleCollectionItem* Row) const
{
    // Compares addresses, not contents. A null Row finds the first entry without a row.
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->VisibleCollectionItem() == Row)
            return GetItem(i);
    return nullptr;
}

namespace {

enum class TKeyKind { None, Integer, Float, Text };

TKeyKind KeyKindOf(TTypeKind Kind)
{
    switch (Kind) {
    case tkInteger:
    case tkEnumeration:
    case tkSet:
        return TKeyKind::Integer;
    case tkFloat:
        return TKeyKind::Float;
    case tkChar:
    case tkWChar:
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
        return TKeyKind::Text;
    default:
        return TKeyKind::None;
    }
}

// Sorts the rows by their keys, Keys[i] the key of Rows[i]; the keys move
// with their rows.
template <class Key>
void SortByReadKeys(std::vector<TVisibleCollectionItem*>& Rows, std::vector<Key>& Keys, bool Aufsteigend)
{
    // The sort works on positions, so each swap must exchange the row and its key together;
    // otherwise later comparisons would use another row's key.
    SortUtils::QuickSortRange(
        0, int(Rows.size()) - 1,
        [&](int A, int B) {
            int order;
            if constexpr (std::is_same_v<Key, QByteArray> || std::is_same_v<Key, QByteArrayView>)
                order = Keys[size_t(A)].compare(Keys[size_t(B)]);
            else
                order = (Keys[size_t(A)] > Keys[size_t(B)]) - (Keys[size_t(A)] < Keys[size_t(B)]);
            // Both directions are strict, so equal keys never count as smaller.
            return Aufsteigend ? order < 0 : order > 0;
        },
        [&](int A, int B) {
            std::swap(Rows[size_t(A)], Rows[size_t(B)]);
            std::swap(Keys[size_t(A)], Keys[size_t(B)]);
        });
}

// The field's value of every row, read once: reading a field by name (and
// making a shown text) at every comparison would cost more than the sort.
template <class Key, class Read>
void SortByKeys(std::vector<TVisibleCollectionItem*>& Rows, bool Aufsteigend, Read ReadKey)
{
    std::vector<Key> keys;
    keys.reserve(Rows.size());
    for (const TVisibleCollectionItem* row : Rows)
        keys.push_back(ReadKey(row));
    SortByReadKeys(Rows, keys, Aufsteigend);
}

} // namespace

void TFilterRecords::Sort(const QByteArray& FieldName, bool Aufsteigend)
{
    if (Count() == 0)
        return;
    // Entries without a row cannot be compared: leave such a list alone.
    std::vector<TVisibleCollectionItem*> rows;
    rows.reserve(size_t(Count()));
    for (int i = 0; i < Count(); ++i) {
        if (!GetItem(i)->VisibleCollectionItem())
            return;
        rows.push_back(GetItem(i)->VisibleCollectionItem());
    }
    SortRows(rows, FieldName, Aufsteigend);
    // Written directly to the member, so no Change is raised per entry. Deleted stays with the
    // entry and does not follow the row.
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->FVisibleCollectionItem = rows[size_t(i)];
}

void TFilterRecords::SortRows(std::vector<TVisibleCollectionItem*>& Rows, const QByteArray& FieldName,
                              bool Aufsteigend)
{
    if (Rows.empty())
        return;
    // The first row decides the kind for the whole list, so the rows should share a class.
    switch (KeyKindOf(PropManager->GetPropertyTypeKindAll(Rows.front(), FieldName))) {
    case TKeyKind::Integer:
        SortByKeys<qint32>(Rows, Aufsteigend, [&](const TVisibleCollectionItem* Row) {
            return PropManager->GetPropertyIntAll(Row, FieldName);
        });
        break;
    case TKeyKind::Float:
        SortByKeys<double>(Rows, Aufsteigend, [&](const TVisibleCollectionItem* Row) {
            return PropManager->GetPropertyFloatAll(Row, FieldName);
        });
        break;
    case TKeyKind::Text:
        SortByKeys<QByteArray>(Rows, Aufsteigend, [&](const TVisibleCollectionItem* Row) {
            return PropManager->GetPropertyStrAll(Row, FieldName);
        });
        break;
    case TKeyKind::None:
        break;
    }
}

TFilterRecords::TSortKeyKind TFilterRecords::SortKeyKind(const TVisibleCollectionItem& Row,
                                                         const QByteArray& FieldName)
{
    // Uses the same classification as SortRows, so the two cannot disagree about a field.
    switch (KeyKindOf(PropManager->GetPropertyTypeKindAll(&Row, FieldName))) {
    case TKeyKind::Integer:
        return TSortKeyKind::Integer;
    case TKeyKind::Float:
        return TSortKeyKind::Float;
    case TKeyKind::Text:
        return TSortKeyKind::Text;
    case TKeyKind::None:
        break;
    }
    return TSortKeyKind::None;
}
