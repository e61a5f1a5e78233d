#include "messaging/FilterRecordsUtils.h"

#include "core/SortUtils.h"
#include "persistence/PropClass.h"

#include <algorithm>

TFilterRecord::TFilterRecord(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection) {}

TFilterRecord::~TFilterRecord() = default;

TFilterRecords* TFilterRecord::Parent() const
{
    return static_cast<TFilterRecords*>(Collection());
}

void TFilterRecord::SetVisibleCollectionItem(TVisibleCollectionItem* Value)
{
    if (FVisibleCollectionItem == Value)
        return;
    FVisibleCollectionItem = Value;
    Change();
}

void TFilterRecord::Assign(const TPersistent* Source)
{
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
    const int at = std::clamp(Index, 0, Count() - 1);
    std::rotate(FItems.begin() + at, FItems.end() - 1, FItems.end());
    return entry;
}

void TFilterRecords::SetItem(int Index, const TFilterRecord* Value)
{
    if (TFilterRecord* entry = GetItem(Index))
        entry->Assign(Value);
}

// Only the references swap, quietly: the view redraws after sorting.
void TFilterRecords::ExchangeRows(int A, int B)
{
    std::swap(GetItem(A)->FVisibleCollectionItem, GetItem(B)->FVisibleCollectionItem);
}

TFilterRecord* TFilterRecords::FilterRecordOfObject(const TVisibleCollectionItem* Row) const
{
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

// Three-way comparison of two rows by the field.
int CompareRows(const TPersistent* A, const TPersistent* B, const QByteArray& FieldName, TKeyKind Kind)
{
    switch (Kind) {
    case TKeyKind::Integer: {
        const qint32 a = PropManager->GetPropertyIntAll(A, FieldName);
        const qint32 b = PropManager->GetPropertyIntAll(B, FieldName);
        return (a > b) - (a < b);
    }
    case TKeyKind::Float: {
        const double a = PropManager->GetPropertyFloatAll(A, FieldName);
        const double b = PropManager->GetPropertyFloatAll(B, FieldName);
        return (a > b) - (a < b);
    }
    case TKeyKind::Text:
        return PropManager->GetPropertyStrAll(A, FieldName).compare(PropManager->GetPropertyStrAll(B, FieldName));
    case TKeyKind::None:
        break;
    }
    return 0;
}

} // namespace

void TFilterRecords::Sort(const QByteArray& FieldName, bool Aufsteigend)
{
    if (Count() == 0)
        return;
    const TVisibleCollectionItem* first = GetItem(0)->VisibleCollectionItem();
    if (!first)
        return;
    const TKeyKind kind = KeyKindOf(PropManager->GetPropertyTypeKindAll(first, FieldName));
    if (kind == TKeyKind::None)
        return;
    // Entries without a row cannot be compared: leave such a list alone.
    for (int i = 0; i < Count(); ++i)
        if (!GetItem(i)->VisibleCollectionItem())
            return;
    SortUtils::QuickSortRange(
        0, Count() - 1,
        [&](int A, int B) {
            const int order = CompareRows(GetItem(A)->VisibleCollectionItem(), GetItem(B)->VisibleCollectionItem(),
                                          FieldName, kind);
            return Aufsteigend ? order < 0 : order > 0;
        },
        [this](int A, int B) { ExchangeRows(A, B); });
}
