#include "messaging/FilterRecordsUtils.h"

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

} // namespace

class TFilterRecordSorter
{
public:
    TFilterRecordSorter(TFilterRecords& List, const QByteArray& FieldName, TKeyKind Kind, bool Ascending)
        : FList(List), FFieldName(FieldName), FKind(Kind), FAscending(Ascending)
    {
    }

    // Hoare partitioning around the middle entry's row, which is followed as
    // rows move. The smaller side recurses so the depth stays logarithmic.
    void Run(int L, int R)
    {
        while (L < R) {
            int I = L;
            int J = R;
            int P = L + (R - L) / 2;
            do {
                while (Before(I, P))
                    ++I;
                while (Before(P, J))
                    --J;
                if (I <= J) {
                    if (I != J)
                        Exchange(I, J);
                    if (P == I)
                        P = J;
                    else if (P == J)
                        P = I;
                    ++I;
                    --J;
                }
            } while (I <= J);
            if (J - L < R - I) {
                if (L < J)
                    Run(L, J);
                L = I;
            } else {
                if (I < R)
                    Run(I, R);
                R = J;
            }
        }
    }

private:
    const TPersistent* Row(int Index) const { return FList.GetItem(Index)->VisibleCollectionItem(); }

    // Whether the entry A belongs before the entry B in the sort direction.
    bool Before(int A, int B) const
    {
        const int order = Compare(Row(A), Row(B));
        return FAscending ? order < 0 : order > 0;
    }

    int Compare(const TPersistent* A, const TPersistent* B) const
    {
        switch (FKind) {
        case TKeyKind::Integer: {
            const qint32 a = PropManager->GetPropertyIntAll(A, FFieldName);
            const qint32 b = PropManager->GetPropertyIntAll(B, FFieldName);
            return (a > b) - (a < b);
        }
        case TKeyKind::Float: {
            const double a = PropManager->GetPropertyFloatAll(A, FFieldName);
            const double b = PropManager->GetPropertyFloatAll(B, FFieldName);
            return (a > b) - (a < b);
        }
        case TKeyKind::Text: {
            const QByteArray a = PropManager->GetPropertyStrAll(A, FFieldName);
            const QByteArray b = PropManager->GetPropertyStrAll(B, FFieldName);
            return a.compare(b, Qt::CaseSensitive);
        }
        case TKeyKind::None:
            break;
        }
        return 0;
    }

    // Only the references swap, quietly: the view redraws after sorting.
    void Exchange(int A, int B) { FList.ExchangeRows(A, B); }

    TFilterRecords& FList;
    const QByteArray& FFieldName;
    TKeyKind FKind;
    bool FAscending;
};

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
    TFilterRecordSorter(*this, FieldName, kind, Aufsteigend).Run(0, Count() - 1);
}
