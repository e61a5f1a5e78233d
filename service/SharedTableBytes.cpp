#include "service/SharedTableBytes.h"

#include "persistence/PersistentChanges.h"
#include "persistence/StreamClassesCollections.h"

namespace {

// Whether the object holds a table, directly or in a record it holds. Rows of
// one table are of one class, so the first row tells for all of them.
bool HoldsTables(const TPersistent& Object, int Depth = 0)
{
    if (Depth > 16)
        return true;
    for (const TFieldInfo* field : Object.ClassInfo().PersistedFields()) {
        if (field->Kind != tkClass)
            continue;
        const TObjectRef ref = field->Accessor().GetObject(Object);
        if (!ref.Object)
            continue;
        if (dynamic_cast<const TStreamableCollection*>(ref.Object) || HoldsTables(*ref.Object, Depth + 1))
            return true;
    }
    return false;
}

} // namespace

std::shared_ptr<const QByteArray> TSharedTableBytes::Get(const QByteArray& Name, TStreamableCollection* Table)
{
    TEntry& held = FEntries[Name];
    std::shared_ptr<const QByteArray> same = held.Bytes.lock();
    // The process's count moves with every message read and every log entry,
    // so it cannot be what tells whether the table changed: the table's own
    // counts do, which every change of its rows and of their records moves.
    if (same && Table && held.Table == Table && held.TableChanges == Table->ChangeCount() &&
        held.Rows == Table->Count() && (!held.Nested || held.AllChanges == PersistentChanges::Count()))
        return same;
    held.Table = Table;
    held.TableChanges = Table ? Table->ChangeCount() : 0;
    held.Rows = Table ? Table->Count() : 0;
    held.AllChanges = PersistentChanges::Count();
    held.Nested = Table && Table->Count() > 0 && HoldsTables(*Table->GetItem(0));
    QByteArray bytes = Table ? Table->SaveToString() : QByteArray();
    // Equal bytes are not held twice while the earlier ones still go out.
    if (same && *same == bytes)
        return same;
    auto fresh = std::make_shared<const QByteArray>(std::move(bytes));
    held.Bytes = fresh;
    return fresh;
}
