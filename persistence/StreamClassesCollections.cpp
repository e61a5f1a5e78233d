#include "persistence/StreamClassesCollections.h"

#include "core/ContentDigest.h"
#include "core/GlobalDefines.h"
#include "core/ListIndexErrors.h"
#include "core/SortUtils.h"
#include "core/StreamUtils.h"
#include "persistence/LargeRecords.h"
#include "persistence/PersistentChanges.h"
#include "persistence/PropClass.h"
#include "persistence/StreamClassesRecordIO.h"
#include "persistence/StreamClassesSupport.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QVarLengthArray>
#include <QtEndian>

#include <algorithm>
#include <utility>

using namespace StreamClassesSupport;
using StreamClassesRecordIO::TRecordWriter;

namespace {

// Byte strings compared after folding a to z only.
int CompareAsciiIgnoringCase(const QByteArray& A, const QByteArray& B)
{
    const qsizetype n = std::min(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        char a = A[i];
        char b = B[i];
        if (a >= 'a' && a <= 'z')
            a = char(a - 32);
        if (b >= 'a' && b <= 'z')
            b = char(b - 32);
        if (a != b)
            return static_cast<unsigned char>(a) < static_cast<unsigned char>(b) ? -1 : 1;
    }
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

bool SameIDIgnoringCase(QByteArrayView A, QByteArrayView B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// Set while a row is made to read a record into: the row's identifiers come
// from the record, so making new ones (a random source and two texts per row)
// would be wasted on every row of a table load.
thread_local bool RowMadeForReading = false;

// The row read before the one being read: rows of a table repeat each other's
// texts (practice, participant, doctor, insurer), and a shared text costs
// neither an allocation nor memory. Taken by the next row's read.
thread_local const TStreamableCollectionItem* PreviousRowRead = nullptr;

// The new row a table is reading a record into: nobody sees it before the
// whole table is read, and a refused record throws all new rows away, so its
// fields are set as they are read instead of after the whole record.
thread_local const TStreamableCollectionItem* NewRowRead = nullptr;

} // namespace

quint64 TRowStamp::Next()
{
    static quint64 last = 0;
    return ++last;
}

TRowForReading::TRowForReading() : FWas(std::exchange(RowMadeForReading, true)) {}

TRowForReading::~TRowForReading()
{
    RowMadeForReading = FWas;
}

// ---------------------------------------------------------------------------
// TStreamableCollectionItem

QUORVEX_FIELDS(TStreamableCollectionItem)
{
    return {
        Event("OnChange").Public(),
        Field("IntegerA", &TStreamableCollectionItem::FIntegerA),
    };
}

TStreamableCollectionItem::TStreamableCollectionItem(TStreamableCollection* Collection)
    : FCollection(Collection)
{
}

TStreamableCollectionItem::TStreamableCollectionItem(const TStreamableCollectionItem& Other) = default;

TStreamableCollectionItem::~TStreamableCollectionItem() = default;

int TStreamableCollectionItem::Index() const
{
    return FCollection ? FCollection->IndexOf(this) : -1;
}

void TStreamableCollectionItem::Assign(const TPersistent* Source)
{
    NoteChange();
    BeginUpdate();
    StreamClasses::AssignStreamableClass(Source, this, false);
    EndUpdate();
}

void TStreamableCollectionItem::AssignWithNewID(const TPersistent* Source)
{
    NoteChange();
    BeginUpdate();
    StreamClasses::AssignStreamableClass(Source, this, true);
    EndUpdate();
}

void TStreamableCollectionItem::AssignAndIgnoreClass(const TPersistent* Source,
                                                     const QByteArray& IgnoreClassName)
{
    NoteChange();
    BeginUpdate();
    StreamClasses::AssignStreamableClass(Source, this, false, IgnoreClassName);
    EndUpdate();
}

void TStreamableCollectionItem::NoteChange()
{
    FStamp.Value = TRowStamp::Next();
    PersistentChanges::Note();
    if (FCollection) {
        TPlace& place = FPlace.Value;
        // A row made for the table but not (yet) in it changes no row of it.
        if (place.Index < 0)
            ++FCollection->FChangeCount;
        else if (FCollection->ItemOrNone(place.Index) == this)
            FCollection->LogRowChange(TSortableCollection::TRowEvent::Changed, place.Index);
        else
            FCollection->ForgetRowChanges();
        // Its identifier may be about to change: the table's index looks again.
        if (FCollection->FWatchRows && place.Index >= 0 && !place.Noted) {
            place.Noted = true;
            FCollection->FNotedRows.push_back(this);
        }
    }
}

void TStreamableCollectionItem::Change()
{
    // Counted inside update brackets too: the bracket only defers the notice.
    NoteChange();
    if (UpdateCount > 0)
        return;
    FChanged = true;
    if (OnChange)
        OnChange(this);
}

void TStreamableCollectionItem::OnChanged(TPersistent*)
{
    Change();
}

bool TStreamableCollectionItem::LoadFromStream(QIODevice& F, QByteArrayView IgnoreClass)
{
    NoteChange();
    BeginUpdate();
    const TStreamableCollectionItem* previous = std::exchange(PreviousRowRead, nullptr);
    const bool intoNew = std::exchange(NewRowRead, nullptr) == this;
    const bool result =
        StreamClasses::LoadStreamableClassFromStream(this, F, FIsReadOnly, IgnoreClass, previous, intoNew);
    EndUpdate();
    FChanged = false;
    return result;
}

bool TStreamableCollectionItem::SaveToStream(QIODevice& F, QByteArrayView IgnoreClass,
                                             QByteArrayView IgnoreProperty)
{
    if (SavingBlocked())
        return false;
    const bool result = StreamClasses::SaveStreamableClassToStream(this, F, IgnoreClass, IgnoreProperty);
    FChanged = false;
    return result;
}

bool TStreamableCollectionItem::LoadFromString(const QByteArray& Source, QByteArrayView IgnoreClass)
{
    if (Source.isEmpty())
        return false;
    QBuffer buffer;
    StreamUtils::StringToMemoryStream(Source, buffer, false);
    return LoadFromStream(buffer, IgnoreClass);
}

QByteArray TStreamableCollectionItem::SaveToString(QByteArrayView IgnoreClass)
{
    // Room for the whole record: a large one is not copied as it grows.
    QByteArray room;
    room.reserve(qsizetype(StreamClasses::StreamableClassSize(this, IgnoreClass)) + 1024);
    return LargeRecords::SaveIn(*this, std::move(room), IgnoreClass);
}

bool TStreamableCollectionItem::LoadFromFile(const QString& FileName)
{
    TFileOperation operation(ClassName() +
                             ".LoadFromFile... Filename = " + CodePage::UnicodeToAnsi(FileName));
    if (!QFile::exists(FileName)) {
        Trace("File not found...");
        return false;
    }
    try {
        QByteArray bytes;
        QString error;
        if (!ReadFile(FileName, bytes, error)) {
            Report(ptException, ClassName() + ".LoadFromFile... " + CodePage::UnicodeToAnsi(error));
            RefuseWriting(FileName);
            return false;
        }
        QBuffer buffer;
        StreamUtils::StringToMemoryStream(bytes, buffer, false);
        const bool result = LoadFromStream(buffer);
        FChanged = false;
        if (!result)
            KeepUnreadableFile(FileName, ClassName() + ".LoadFromFile... ");
        return result;
    } catch (const std::exception& e) {
        Report(ptException, ClassName() + ".LoadFromFile... " + ExceptionText(e));
        return false;
    }
}

bool TStreamableCollectionItem::SaveToFile(const QString& FileName)
{
    if (FileWriteRefused(FileName, ClassName() + ".SaveToFile... "))
        return false;
    TFileOperation operation(ClassName() + ".SaveToFile... Filename = " + CodePage::UnicodeToAnsi(FileName));
    try {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        if (!SaveToStream(buffer))
            return false;
        QString error;
        if (!WriteFile(FileName, buffer.data(), error)) {
            Report(ptException, ClassName() + ".SaveToFile... " + CodePage::UnicodeToAnsi(error));
            return false;
        }
        FChanged = false;
        return true;
    } catch (const std::exception& e) {
        Report(ptException, ClassName() + ".SaveToFile... " + ExceptionText(e));
        return false;
    }
}

qint32 TStreamableCollectionItem::Size(QByteArrayView IgnoreClass) const
{
    return StreamClasses::StreamableClassSize(this, IgnoreClass);
}

// ---------------------------------------------------------------------------
// TSortableCollection

QUORVEX_FIELDS(TSortableCollection)
{
    return {};
}

TSortableCollection::TSortableCollection(const TClassInfo& ItemClass) : FItemClass(ItemClass)
{
    if (!ItemClass.InheritsFrom(TStreamableCollectionItem::StaticClassInfo()) || !ItemClass.CanCreate())
        qFatal("%s cannot be the row class of a collection", ItemClass.Name().constData());
}

TSortableCollection::~TSortableCollection() = default;

TStreamableCollectionItem* TSortableCollection::GetItem(int Index) const
{
    if (Index >= 0 && Index < Count())
        return FItems[size_t(Index)].get();
    ReportListIndexError("GetItem", Index);
    return nullptr;
}

TStreamableCollectionItem* TSortableCollection::ItemOrNone(int Index) const
{
    return Index >= 0 && Index < Count() ? FItems[size_t(Index)].get() : nullptr;
}

void TSortableCollection::ReportListIndexError(const char* Method, int Index) const
{
    ListIndexErrors::Report(ClassName() + "." + Method, Index, Count());
}

int TSortableCollection::IndexOf(const TStreamableCollectionItem* Item) const
{
    if (!Item)
        return -1;
    const int index = Item->FPlace.Value.Index;
    if (index >= 0 && index < Count() && FItems[size_t(index)].get() == Item)
        return index;
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == Item)
            return int(i);
    return -1;
}

void TSortableCollection::Renumber(int From)
{
    bool moved = false;
    for (size_t i = size_t(std::max(From, 0)); i < FItems.size(); ++i) {
        int& index = FItems[i]->FPlace.Value.Index;
        moved = moved || index != int(i);
        index = int(i);
    }
    if (moved)
        ForgetRowChanges();
}

void TSortableCollection::NumberRows(int From)
{
    for (size_t i = size_t(std::max(From, 0)); i < FItems.size(); ++i)
        FItems[i]->FPlace.Value.Index = int(i);
}

void TSortableCollection::ForgetRowChanges()
{
    ++FChangeCount;
    FRowLog.clear();
    FLogFrom = FChangeCount;
}

void TSortableCollection::LogRowChange(TRowEvent Event, int Index)
{
    ++FChangeCount;
    if (!FLogRows)
        return;
    // A row's fields change one after the other: one entry for all of them.
    if (Event == TRowEvent::Changed && !FRowLog.empty() &&
        FRowLog.back().Change == TRowChange{TRowEvent::Changed, Index}) {
        FRowLog.back().Count = FChangeCount;
        return;
    }
    if (FRowLog.size() >= 2 * RowLogSize) {
        FLogFrom = FRowLog[RowLogSize - 1].Count;
        FRowLog.erase(FRowLog.begin(), FRowLog.begin() + qsizetype(RowLogSize));
    }
    FRowLog.push_back({FChangeCount, {Event, Index}});
}

bool TSortableCollection::RowChangesSince(quint64 Since, std::vector<TRowChange>& Changes) const
{
    Changes.clear();
    if (!FLogRows) {
        FLogRows = true;
        FRowLog.clear();
        FLogFrom = FChangeCount;
        return Since == FChangeCount;
    }
    if (Since < FLogFrom || Since > FChangeCount)
        return false;
    // Rows put in past Add carry no number, and their changes no entry.
    if (!FItems.empty() && FItems.back()->FPlace.Value.Index != Count() - 1)
        return false;
    const auto first = std::partition_point(FRowLog.begin(), FRowLog.end(),
                                            [Since](const TLoggedChange& L) { return L.Count <= Since; });
    Changes.reserve(size_t(FRowLog.end() - first));
    for (auto at = first; at != FRowLog.end(); ++at)
        Changes.push_back(at->Change);
    return true;
}

int TSortableCollection::PositionOf(const TStreamableCollectionItem* Item) const
{
    const int index = Item->FPlace.Value.Index;
    if (index >= 0 && index < Count() && FItems[size_t(index)].get() == Item)
        return index;
    // Rows were moved without renumbering them: number them now.
    const_cast<TSortableCollection*>(this)->Renumber();
    const int again = Item->FPlace.Value.Index;
    return again >= 0 && again < Count() && FItems[size_t(again)].get() == Item ? again : -1;
}

int TSortableCollection::CompareItems(TStreamableCollectionItem*, TStreamableCollectionItem*,
                                      const QByteArray&)
{
    return 0;
}

void TSortableCollection::Sort(const QByteArray& aPropName)
{
    if (Count() <= 1 || aPropName.isEmpty())
        return;
    PropName = aPropName;
    PersistentChanges::Note();
    ++FChangeCount;
    TStreamableCollectionItem* first = FItems.front().get();
    if (!PropManager->PropertyExists(first, aPropName))
        return;
    SortTypeKind = PropManager->GetPropertyTypeKind(first, aPropName);
    switch (SortTypeKind) {
    case tkClass:
    case tkMethod:
    case tkVariant:
    case tkArray:
    case tkRecord:
    case tkInterface:
    case tkDynArray:
    case tkClassRef:
    case tkPointer:
    case tkProcedure:
        return;
    default:
        break;
    }
    GlobalDefines::HourGlassOn();
    try {
        // Sorted as plain pointers: a comparison that throws leaves the rows
        // where they were. Equal rows keep their order.
        std::vector<TStreamableCollectionItem*> rows;
        rows.reserve(FItems.size());
        for (const auto& row : FItems)
            rows.push_back(row.get());
        std::stable_sort(rows.begin(), rows.end(),
                         [this](TStreamableCollectionItem* A, TStreamableCollectionItem* B) {
                             return CompareItems(A, B, PropName) < 0;
                         });
        for (auto& row : FItems)
            row.release();
        for (size_t i = 0; i < rows.size(); ++i)
            FItems[i].reset(rows[i]);
        NumberRows(0);
        ForgetRowChanges();
    } catch (const std::exception& e) {
        Report(ptException, "TSortableCollection.Sort... " + ExceptionText(e));
    }
    GlobalDefines::HourGlassOff();
}

// ---------------------------------------------------------------------------
// TStreamableCollection

QUORVEX_FIELDS(TStreamableCollection)
{
    return {
        Event("OnChange").Public(),
        Event("OnAssign"),
        Event("OnGetCryptKey"),
    };
}

TStreamableCollection::TStreamableCollection(const TClassInfo& ItemClass) : TSortableCollection(ItemClass) {}

TStreamableCollection::~TStreamableCollection() = default;

void TStreamableCollection::Adopt(TStreamableCollectionItem* Item)
{
    Item->FCollection = this;
    Item->OnChange = [this](TPersistent* Sender) { ItemChanged(Sender); };
}

TStreamableCollectionItem* TStreamableCollection::Add()
{
    // The row is made first: arguments are evaluated in no fixed order.
    TStreamableCollectionItem* item = NewRowAtEnd();
    return Placed(item, Count() - 1);
}

TStreamableCollectionItem* TStreamableCollection::NewRowAtEnd()
{
    std::unique_ptr<TPersistent> created = FItemClass.Create(this);
    auto* item = dynamic_cast<TStreamableCollectionItem*>(created.get());
    if (!item)
        qFatal("%s did not create a row", FItemClass.Name().constData());
    created.release();
    FItems.emplace_back(item);
    return item;
}

TStreamableCollectionItem* TStreamableCollection::AddRow(std::unique_ptr<TStreamableCollectionItem> Row)
{
    TStreamableCollectionItem* item = Row.get();
    FItems.push_back(std::move(Row));
    return Placed(item, Count() - 1);
}

TStreamableCollectionItem* TStreamableCollection::Placed(TStreamableCollectionItem* Item, int Index)
{
    Adopt(Item);
    if (Index < Count() - 1)
        std::rotate(FItems.begin() + Index, FItems.end() - 1, FItems.end());
    NumberRows(Index);
    RowAdded(Item);
    LogRowChange(TRowEvent::Added, Index);
    Change();
    return Item;
}

TStreamableCollectionItem* TStreamableCollection::Insert(int Index)
{
    if (Index < 0 || Index > Count()) {
        ReportListIndexError("Insert", Index);
        return nullptr;
    }
    return Placed(NewRowAtEnd(), Index);
}

void TStreamableCollection::Delete(int Index)
{
    if (Index < 0 || Index >= Count()) {
        ReportListIndexError("Delete", Index);
        return;
    }
    RowRemoving(FItems[size_t(Index)].get());
    FItems.erase(FItems.begin() + Index);
    NumberRows(Index);
    LogRowChange(TRowEvent::Removed, Index);
    Change();
}

void TStreamableCollection::Clear()
{
    // Rows are taken out first so that a row's destructor never sees a half-
    // emptied list.
    TRows rows;
    rows.swap(FItems);
    RowsReplaced();
    PersistentChanges::Note();
    ForgetRowChanges();
}

void TStreamableCollection::ClearAndChange()
{
    Clear();
    Change();
}

template <class Copy> void TStreamableCollection::AssignRows(const TPersistent* Source, Copy CopyRow)
{
    const auto* source = dynamic_cast<const TStreamableCollection*>(Source);
    if (!source || source == this)
        return;
    if (OnAssign)
        OnAssign(this);
    Clear();
    for (int i = 0; i < source->Count(); ++i)
        CopyRow(Add(), source->GetItem(i));
}

void TStreamableCollection::Assign(const TPersistent* Source)
{
    try {
        AssignRows(Source, [](TStreamableCollectionItem* Row, const TStreamableCollectionItem* From) {
            Row->Assign(From);
        });
    } catch (const std::exception& e) {
        Report(ptException, "TStreamableCollection.Assign... " + ExceptionText(e));
    }
}

void TStreamableCollection::AssignWithNewID(const TPersistent* Source)
{
    try {
        AssignRows(Source, [](TStreamableCollectionItem* Row, const TStreamableCollectionItem* From) {
            Row->AssignWithNewID(From);
        });
    } catch (const std::exception& e) {
        Report(ptException, "TStreamableCollection.AssignWithNewID... " + ExceptionText(e));
    }
}

void TStreamableCollection::Change()
{
    PersistentChanges::Note();
    ++FChangeCount;
    if (UpdateCount > 0)
        return;
    Changed = true;
    if (OnChange)
        OnChange(this);
}

void TStreamableCollection::ItemChanged(TPersistent*)
{
    Change();
}

TStreamableCollection::TRows TStreamableCollection::ReadRows(QIODevice& F, bool& Ok)
{
    Ok = false;
    TRows rows;
    try {
        const qint32 count = StreamUtils::ReadInteger(F);
        // Every row record takes at least its 4-byte end position, so a count
        // beyond that is a damaged table, not a reason to build rows.
        if (count < 0 || qint64(count) * 4 > StreamUtils::BytesLeft(F))
            throw StreamUtils::EStreamError("Zeilenanzahl " + std::to_string(count) + " passt nicht in " +
                                            std::to_string(StreamUtils::BytesLeft(F)) + " Bytes");
        rows.reserve(size_t(count));
        const TTableRead tableRead;
        StreamClassesRecordIO::TTableReader tableReader(F);
        for (qint32 i = 0; i < count; ++i) {
            std::unique_ptr<TPersistent> created;
            {
                TRowForReading forReading;
                created = FItemClass.Create(this);
            }
            if (!created)
                throw StreamUtils::EStreamError("keine Zeile erzeugt");
            // The row class was checked to be a row when the table was made,
            // and class descriptions follow the C++ bases, so no run-time cast
            // is needed per row.
            auto* row = static_cast<TStreamableCollectionItem*>(created.release());
            rows.emplace_back(row);
            // Adopted now, while the row is fresh in the cache: a second pass
            // over a large table's rows would fetch every one of them again.
            // Its changes while it is read stay inside its update bracket.
            Adopt(row);
            bool read = false;
            {
                struct TReading
                {
                    TReading(const TStreamableCollectionItem* Row, const TStreamableCollectionItem* Previous)
                    {
                        NewRowRead = Row;
                        PreviousRowRead = Previous;
                    }
                    ~TReading()
                    {
                        NewRowRead = nullptr;
                        PreviousRowRead = nullptr;
                    }
                } reading(row, i > 0 ? rows[size_t(i) - 1].get() : nullptr);
                read = row->LoadFromStream(F);
            }
            if (!read)
                return {}; // the row has reported its record
        }
        Ok = true;
        return rows;
    } catch (const std::exception& e) {
        Report(ptException, ClassName() + ".LoadFromStream... " + ExceptionText(e));
        return {};
    }
}

void TStreamableCollection::ReplaceRows(TRows Rows)
{
    BeginUpdate();
    Clear();
    FItems = std::move(Rows);
    NumberRows(0);
    ForgetRowChanges();
    RowsReplaced();
    Changed = false;
    EndUpdate();
}

TStreamableCollection::TRows TStreamableCollection::SalvageRows(const QByteArray& Bytes, const TSpans* Spans,
                                                                int& Lost)
{
    TRows rows;
    Lost = 0;
    QBuffer buffer;
    buffer.setData(Bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return rows;
    const auto readAt = [&](qint64 Start, qint64 End) {
        std::unique_ptr<TPersistent> created;
        {
            TRowForReading forReading;
            created = FItemClass.Create(this);
        }
        auto* row = static_cast<TStreamableCollectionItem*>(created.release());
        std::unique_ptr<TStreamableCollectionItem> owned(row);
        Adopt(row);
        bool read = false;
        try {
            read = buffer.seek(Start) && row->LoadFromStream(buffer) && buffer.pos() == End;
        } catch (const std::exception& e) {
            Report(ptException, ClassName() + ".LoadFromStream... " + ExceptionText(e));
        }
        if (read)
            rows.push_back(std::move(owned));
        else
            ++Lost;
    };
    if (Spans) {
        for (const auto& [start, end] : *Spans)
            readAt(start, end);
        return rows;
    }
    const qint64 size = Bytes.size();
    if (size < 4)
        return rows;
    const auto endAt = [&Bytes](qint64 At) {
        return qint64(qFromLittleEndian<qint32>(Bytes.constData() + At));
    };
    // A count that cannot be right (each row takes 4 bytes at least) says
    // nothing: the rows are then framed up to the end of the file.
    const qint64 count = endAt(0);
    const bool counted = count >= 0 && count * 4 <= size - 4;
    qint64 start = 4;
    qint64 framed = 0;
    while ((counted ? framed < count : start < size) && start + 4 <= size) {
        const qint64 end = endAt(start);
        // Past here nothing tells where the rows lie.
        if (end < start + 4 || end > size)
            break;
        readAt(start, end);
        ++framed;
        start = end;
    }
    if (counted)
        Lost = int(count - qint64(rows.size()));
    else if (start < size)
        ++Lost;
    return rows;
}

bool TStreamableCollection::LoadFromStream(QIODevice& F, QByteArrayView)
{
    bool ok = false;
    TRows rows = ReadRows(F, ok);
    if (ok)
        ReplaceRows(std::move(rows));
    return ok;
}

bool TStreamableCollection::WriteRows(TRecordWriter& W, QByteArrayView IgnoreProperty)
{
    // The same rule as for single records: while saving is blocked nothing is
    // written, in memory neither, and the caller learns it from the result.
    if (SavingBlocked())
        return false;
    try {
        W.WriteInteger(qint32(Count()));
        for (auto& row : FItems) {
            // A row that could not be written leaves an unfinished record; the
            // table is then refused as a whole rather than stored damaged.
            const bool written = WriteRecord(row.get(), W, {}, IgnoreProperty);
            row->FChanged = false;
            if (!written)
                return false;
            W.Between();
        }
        return true;
    } catch (const std::exception& e) {
        Report(ptException, "TStreamableCollection.SaveToStream... ClassName = " + ClassName() + "... " +
                                ExceptionText(e));
        return false;
    }
}

bool TStreamableCollection::SaveToStream(QIODevice& F, QByteArrayView IgnoreProperty)
{
    return WriteTo(F, IgnoreProperty, {});
}

bool TStreamableCollection::WriteTo(QIODevice& F, QByteArrayView IgnoreProperty,
                                    std::function<void(QByteArrayView)> OnPieceWritten)
{
    try {
        TRecordWriter w(F);
        w.OnPieceWritten = std::move(OnPieceWritten);
        if (!WriteRows(w, IgnoreProperty))
            return false;
        w.Finish();
        return true;
    } catch (const std::exception& e) {
        Report(ptException, "TStreamableCollection.SaveToStream... ClassName = " + ClassName() + "... " +
                                ExceptionText(e));
        return false;
    }
}

bool TStreamableCollection::Stage(QByteArrayView IgnoreProperty, QByteArray& Bytes)
{
    // A first guess for a table not staged before; a larger one only
    // reserves address space, the pages are taken as they are written.
    const qint64 expected = FStagedSize > 0 ? FStagedSize + FStagedSize / 8 : 4 + 256 * qint64(Count());
    TRecordWriter w(std::min<qint64>(expected, FileSystem::MaxWholeFileSize));
    if (!WriteRows(w, IgnoreProperty))
        return false;
    Bytes = w.Take();
    FStagedSize = Bytes.size();
    return true;
}

bool TStreamableCollection::LoadFromString(const QByteArray& Source)
{
    if (Source.isEmpty())
        return false;
    QBuffer buffer;
    StreamUtils::StringToMemoryStream(Source, buffer, false);
    return LoadFromStream(buffer);
}

QByteArray TStreamableCollection::SaveToString()
{
    try {
        QByteArray bytes;
        if (!Stage({}, bytes))
            return {};
        return bytes;
    } catch (const std::exception& e) {
        Report(ptException, "TStreamableCollection.SaveToString... ClassName = " + ClassName() + "... " +
                                ExceptionText(e));
        return {};
    }
}

bool TStreamableCollection::LoadFromFile(const QString& FileName)
{
    TFileOperation operation(ClassName() +
                             ".LoadFromFile... Filename = " + CodePage::UnicodeToAnsi(FileName));
    if (!QFile::exists(FileName)) {
        Trace("File not found...");
        return false;
    }
    BeginUpdate();
    bool result = false;
    try {
        QByteArray bytes;
        QString error;
        if (ReadFile(FileName, bytes, error)) {
            TCryptMethode method = CryptMethodeLbDES;
            const TCryptOutcome crypt = RunCryptHook(OnGetCryptKey, this, bytes, false, method);
            if (crypt != TCryptOutcome::Cancelled) {
                if (crypt != TCryptOutcome::Failed) {
                    QBuffer buffer;
                    StreamUtils::StringToMemoryStream(bytes, buffer, false);
                    // Rows copy their texts out of these bytes, which go when
                    // the load ends: the texts of a table are a small part of
                    // its file, and one text kept would keep the whole file.
                    result = LoadFromStream(buffer);
                }
                if (result)
                    Changed = false;
                else
                    KeepUnreadableFile(FileName, ClassName() + ".LoadFromFile... ");
            }
        } else {
            Report(ptException, ClassName() + ".LoadFromFile... " + CodePage::UnicodeToAnsi(error));
            RefuseWriting(FileName);
        }
    } catch (const std::exception& e) {
        Report(ptException, ClassName() + ".LoadFromFile... " + ExceptionText(e));
    }
    EndUpdate();
    return result;
}

bool TStreamableCollection::SaveToFile(const QString& FileName, QByteArrayView IgnoreProperty,
                                       const FileSystem::TBeforeReplace& BeforeReplace,
                                       const TOnWritten& Written)
{
    if (FileWriteRefused(FileName, ClassName() + ".SaveToFile... "))
        return false;
    try {
        if (!OnGetCryptKey) {
            // A plain table goes into the new file in pieces of one reused
            // buffer, without seeking: staging a large table whole would take
            // fresh memory as large as the file at every save, which costs more
            // than the disk. The disk takes what is written while the rest is
            // staged, so the sync at the end has little left to wait for. The
            // old file stays until the new one is complete and on disk.
            FileSystem::TAtomicFile file(FileName);
            if (!file.Open()) {
                Report(ptException,
                       ClassName() + ".SaveToFile... " + CodePage::UnicodeToAnsi(file.ErrorText()));
                return false;
            }
            const auto pieceWritten = [&file, &Written](QByteArrayView Piece) {
                if (Written)
                    Written(Piece);
                file.WriteBack();
            };
            if (!WriteTo(file.Device(), IgnoreProperty, pieceWritten)) {
                if (file.Device().error() != QFileDevice::NoError)
                    Report(ptException, ClassName() + ".SaveToFile... " +
                                            CodePage::UnicodeToAnsi(file.Device().errorString()));
                return false;
            }
            if (!file.Commit(BeforeReplace)) {
                Report(ptException,
                       ClassName() + ".SaveToFile... " + CodePage::UnicodeToAnsi(file.ErrorText()));
                return false;
            }
            Changed = false;
            return true;
        }
        QByteArray bytes;
        if (!Stage(IgnoreProperty, bytes))
            return false;
        TCryptMethode method = CryptMethodeLbDES;
        const TCryptOutcome crypt = RunCryptHook(OnGetCryptKey, this, bytes, true, method);
        if (crypt == TCryptOutcome::Cancelled || crypt == TCryptOutcome::Failed)
            return false;
        if (Written)
            Written(bytes);
        QString error;
        if (!WriteFile(FileName, bytes, error, BeforeReplace)) {
            Report(ptException, ClassName() + ".SaveToFile... " + CodePage::UnicodeToAnsi(error));
            return false;
        }
        Changed = false;
        return true;
    } catch (const std::exception& e) {
        Report(ptException, ClassName() + ".SaveToFile... " + ExceptionText(e));
        return false;
    }
}

qint32 TStreamableCollection::Size() const
{
    qint64 size = 4;
    for (const auto& row : FItems)
        size += row->Size();
    return qint32(std::min<qint64>(size, std::numeric_limits<qint32>::max()));
}

int TStreamableCollection::CompareItems(TStreamableCollectionItem* Item1, TStreamableCollectionItem* Item2,
                                        const QByteArray& aPropName)
{
    switch (SortTypeKind) {
    case tkInteger:
    case tkEnumeration: {
        // Compared, not subtracted: a difference of far-apart values wraps
        // and would put negative rows behind positive ones.
        const qint32 a = PropManager->GetPropertyInt(Item1, aPropName);
        const qint32 b = PropManager->GetPropertyInt(Item2, aPropName);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    case tkFloat:
        return SortUtils::CompareDouble(PropManager->GetPropertyFloat(Item1, aPropName),
                                        PropManager->GetPropertyFloat(Item2, aPropName));
    default:
        if (IsTextKind(SortTypeKind))
            return CompareAsciiIgnoringCase(PropManager->GetPropertyStr(Item1, aPropName),
                                            PropManager->GetPropertyStr(Item2, aPropName));
        return 0;
    }
}

// ---------------------------------------------------------------------------
// TIDCollectionItem / TIDCollection

QUORVEX_FIELDS(TIDCollectionItem)
{
    return {
        Field("Version", &TIDCollectionItem::FVersion, &TIDCollectionItem::SetVersion, true,
              &TIDCollectionItem::FVersionPending),
        Field("GUID", &TIDCollectionItem::FGUID, &TIDCollectionItem::SetGUID, true,
              &TIDCollectionItem::FGUIDPending),
        Field("ID", &TIDCollectionItem::FID, &TIDCollectionItem::SetID, true, &TIDCollectionItem::FIDPending),
        Field("IntegerB", &TIDCollectionItem::FIntegerB),
    };
}

// One shared text for every new row.
const QByteArray& TIDCollectionItem::FirstVersion()
{
    static const QByteArray first("1");
    return first;
}

TIDCollectionItem::TIDCollectionItem(TStreamableCollection* Collection)
    : TStreamableCollectionItem(Collection)
{
    // Taken here, before a derived constructor could make rows of its own.
    FMadeForReading = std::exchange(RowMadeForReading, false);
    if (FMadeForReading) {
        FVersionPending = true;
        FGUIDPending = true;
        FIDPending = true;
    } else {
        FVersion = FirstVersion();
        FGUID = NewIdentifier();
        FID = NewIdentifier();
    }
    SetChanged(false);
}

bool TIDCollectionItem::LoadFromStream(QIODevice& F, QByteArrayView IgnoreClass)
{
    const bool result = TStreamableCollectionItem::LoadFromStream(F, IgnoreClass);
    if (FMadeForReading) {
        FMadeForReading = false;
        FillUnread();
    }
    return result;
}

void TIDCollectionItem::FillUnread()
{
    // A record that ends before its identifiers leaves them as a new row has them.
    if (FVersionPending)
        FVersion = FirstVersion();
    if (FGUIDPending)
        FGUID = NewIdentifier();
    FIDMadeUp = FIDPending;
    if (FIDPending)
        FID = NewIdentifier();
    FVersionPending = false;
    FGUIDPending = false;
    FIDPending = false;
}

TIDCollectionItem::~TIDCollectionItem() = default;

TIDCollection* TIDCollectionItem::Parent() const
{
    return dynamic_cast<TIDCollection*>(Collection());
}

void TIDCollectionItem::Merge(const TIDCollectionItem* MergeIDCollectionItem)
{
    if (!MergeIDCollectionItem)
        return;
    NoteChange();
    FVersion = MergeIDCollectionItem->FVersion;
    FGUID = MergeIDCollectionItem->FGUID;
    FID = MergeIDCollectionItem->FID;
}

QUORVEX_FIELDS(TIDCollection)
{
    return {};
}

TIDCollection::TIDCollection(const TClassInfo& ItemClass) : TStreamableCollection(ItemClass)
{
    if (!ItemClass.InheritsFrom(TIDCollectionItem::StaticClassInfo()))
        qFatal("%s is not an identified row", ItemClass.Name().constData());
}

TIDCollection::~TIDCollection() = default;

TIDCollectionItem* TIDCollection::Add()
{
    return static_cast<TIDCollectionItem*>(TStreamableCollection::Add());
}

TIDCollectionItem* TIDCollection::GetItem(int Index) const
{
    return static_cast<TIDCollectionItem*>(TStreamableCollection::GetItem(Index));
}

void TIDCollection::SetItem(int Index, const TIDCollectionItem* Value)
{
    if (TIDCollectionItem* row = GetItem(Index))
        row->Assign(Value);
}

// Rows by identifier with a to z folded, as the look-ups compare them. A
// key's rows are few (identifiers are unique; copies of a row may share one
// for a moment), so they are kept unordered and the first is found by position.
struct TIDCollection::TIDIndex
{
    QHash<QByteArray, QVarLengthArray<TIDCollectionItem*, 1>> Rows;
    // How many rows of the table it holds, those without an identifier too.
    qsizetype Size = 0;

    // The key of ID; shares ID's bytes when there is nothing to fold.
    static QByteArray KeyOf(QByteArrayView ID)
    {
        const auto lower = std::find_if(ID.begin(), ID.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        if (lower == ID.end())
            return QByteArray::fromRawData(ID.data(), ID.size());
        QByteArray key = ID.toByteArray();
        for (char& c : key)
            if (c >= 'a' && c <= 'z')
                c = char(c - 32);
        return key;
    }

    void Insert(TIDCollectionItem* Row)
    {
        if (Row->ID().isEmpty()) {
            Row->FIndexedKey.Value.clear();
            return;
        }
        // Stored with bytes of its own: a key shared with the row's ID would
        // change with it.
        QByteArray key = KeyOf(Row->ID());
        key.detach();
        Row->FIndexedKey.Value = key;
        Rows[key].append(Row);
    }

    void Remove(TIDCollectionItem* Row)
    {
        QByteArray& key = Row->FIndexedKey.Value;
        if (key.isEmpty())
            return;
        const auto found = Rows.find(key);
        if (found != Rows.end()) {
            auto& rows = *found;
            const auto at = std::find(rows.begin(), rows.end(), Row);
            if (at != rows.end())
                rows.erase(at);
            if (rows.isEmpty())
                Rows.erase(found);
        }
        key.clear();
    }
};

void TIDCollection::RowAdded(TStreamableCollectionItem* Item)
{
    if (FIndex) {
        FIndex->Insert(static_cast<TIDCollectionItem*>(Item));
        ++FIndex->Size;
    }
}

void TIDCollection::RowRemoving(TStreamableCollectionItem* Item)
{
    if (!FIndex)
        return;
    // The noted rows are settled first, so that no pointer to the row stays behind.
    TIDIndex& index = UpToDateIndex();
    index.Remove(static_cast<TIDCollectionItem*>(Item));
    --index.Size;
}

void TIDCollection::RowsReplaced()
{
    FIndex.reset();
    FWatchRows = false;
    FNotedRows.clear();
}

TIDCollection::TIDIndex& TIDCollection::UpToDateIndex() const
{
    // A derived table that added rows past Add is indexed anew.
    if (!FIndex || FIndex->Size != Count()) {
        FIndex = std::make_unique<TIDIndex>();
        FIndex->Size = Count();
        FIndex->Rows.reserve(Count());
        const_cast<TIDCollection*>(this)->Renumber();
        for (const auto& row : FItems) {
            row->FPlace.Value.Noted = false;
            FIndex->Insert(static_cast<TIDCollectionItem*>(row.get()));
        }
        FNotedRows.clear();
        FWatchRows = true;
        return *FIndex;
    }
    for (TStreamableCollectionItem* noted : FNotedRows) {
        noted->FPlace.Value.Noted = false;
        auto* row = static_cast<TIDCollectionItem*>(noted);
        const QByteArray& key = row->FIndexedKey.Value;
        if (key.size() == row->ID().size() && SameIDIgnoringCase(key, row->ID()) && !key.isEmpty())
            continue;
        FIndex->Remove(row);
        FIndex->Insert(row);
    }
    FNotedRows.clear();
    return *FIndex;
}

TIDCollectionItem* TIDCollection::FirstOfID(QByteArrayView aID, bool ExactCase) const
{
    if (aID.isEmpty())
        return nullptr;
    const TIDIndex& index = UpToDateIndex();
    const auto found = index.Rows.constFind(TIDIndex::KeyOf(aID));
    if (found == index.Rows.cend())
        return nullptr;
    TIDCollectionItem* first = nullptr;
    int firstAt = -1;
    for (TIDCollectionItem* row : *found) {
        if (ExactCase ? row->ID() != aID : !SameIDIgnoringCase(row->ID(), aID))
            continue;
        const int at = PositionOf(row);
        if (at >= 0 && (firstAt < 0 || at < firstAt)) {
            first = row;
            firstAt = at;
        }
    }
    return first;
}

int TIDCollection::IndexOfID(QByteArrayView aID) const
{
    const TIDCollectionItem* row = FirstOfID(aID, false);
    return row ? PositionOf(row) : -1;
}

int TIDCollection::IndexOfGUID(QByteArrayView aGUID) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameIDIgnoringCase(GetItem(i)->GUID(), aGUID))
            return i;
    return -1;
}

namespace {

// Merge by ID: unknown rows are added as copies, known rows take the other
// row's identifiers (and marks) through the row class's own Merge.
template <class Collection, class Row>
void MergeByID(Collection& Self, const Collection* Other, bool& HasAdded, const char* ReportPrefix)
{
    HasAdded = false;
    if (!Other)
        return;
    try {
        for (int i = 0; i < Other->Count(); ++i) {
            const Row* row = Other->GetItem(i);
            const int index = Self.IndexOfID(row->ID());
            if (index < 0) {
                Self.Add()->Assign(row);
                HasAdded = true;
            } else {
                Self.GetItem(index)->Merge(row);
            }
        }
    } catch (const std::exception& e) {
        Report(ptException, ReportPrefix + ExceptionText(e));
    }
    Self.Changed = false;
}

} // namespace

void TIDCollection::Merge(const TIDCollection* MergeIDCollection, bool& HasAdded)
{
    MergeByID<TIDCollection, TIDCollectionItem>(*this, MergeIDCollection, HasAdded,
                                                "TIDCollection.Merge... ");
}

// ---------------------------------------------------------------------------
// TVisibleCollectionItem / TVisibleCollection

QUORVEX_FIELDS(TVisibleCollectionItem)
{
    return {
        Field("Marked", &TVisibleCollectionItem::FMarked),
        Field("UserColor", &TVisibleCollectionItem::FUserColor),
        Field("ImageIndex", &TVisibleCollectionItem::FImageIndex),
    };
}

TVisibleCollectionItem::TVisibleCollectionItem(TStreamableCollection* Collection)
    : TIDCollectionItem(Collection)
{
    SetChanged(false);
}

TVisibleCollectionItem::~TVisibleCollectionItem() = default;

TVisibleCollection* TVisibleCollectionItem::Parent() const
{
    return dynamic_cast<TVisibleCollection*>(Collection());
}

void TVisibleCollectionItem::Merge(const TVisibleCollectionItem* MergeVisibleCollectionItem)
{
    if (!MergeVisibleCollectionItem)
        return;
    TIDCollectionItem::Merge(MergeVisibleCollectionItem);
    FImageIndex = MergeVisibleCollectionItem->FImageIndex;
    FMarked = MergeVisibleCollectionItem->FMarked;
    FUserColor = MergeVisibleCollectionItem->FUserColor;
}

void TVisibleCollectionItem::DrawBackground(qint32& ItemColor, TItemEraseAction& EraseAction) const
{
    if (FMarked) {
        ItemColor = MarkerColor;
        EraseAction = eaColor;
    } else if (FUserColor != 0) {
        ItemColor = FUserColor;
        EraseAction = eaColor;
    }
}

QUORVEX_FIELDS(TVisibleCollection)
{
    return {};
}

TVisibleCollection::TVisibleCollection(const TClassInfo& ItemClass) : TIDCollection(ItemClass)
{
    if (!ItemClass.InheritsFrom(TVisibleCollectionItem::StaticClassInfo()))
        qFatal("%s is not a visible row", ItemClass.Name().constData());
}

TVisibleCollection::~TVisibleCollection() = default;

TVisibleCollectionItem* TVisibleCollection::Add()
{
    return static_cast<TVisibleCollectionItem*>(TIDCollection::Add());
}

TVisibleCollectionItem* TVisibleCollection::Insert(int Index)
{
    return static_cast<TVisibleCollectionItem*>(TIDCollection::Insert(Index));
}

TVisibleCollectionItem* TVisibleCollection::GetItem(int Index) const
{
    return static_cast<TVisibleCollectionItem*>(TIDCollection::GetItem(Index));
}

void TVisibleCollection::SetItem(int Index, const TVisibleCollectionItem* Value)
{
    if (TVisibleCollectionItem* row = GetItem(Index))
        row->Assign(Value);
}

void TVisibleCollection::Merge(const TVisibleCollection* MergeVisibleCollection, bool& HasAdded)
{
    MergeByID<TVisibleCollection, TVisibleCollectionItem>(*this, MergeVisibleCollection, HasAdded,
                                                          "TVisibleCollection.Merge... ");
}

void TVisibleCollection::DeleteItem(QByteArrayView ObjectID)
{
    const int index = IndexOfID(ObjectID);
    if (index >= 0)
        Delete(index);
}

TVisibleCollectionItem* TVisibleCollection::ItemOfID(QByteArrayView aID) const
{
    if (aID.isEmpty()) {
        // Rows without an identifier are not indexed.
        for (int i = 0; i < Count(); ++i)
            if (GetItem(i)->ID().isEmpty())
                return GetItem(i);
        return nullptr;
    }
    return static_cast<TVisibleCollectionItem*>(FirstOfID(aID, true));
}

qint32 TVisibleCollection::ImageIndexOfID(QByteArrayView aID) const
{
    const TVisibleCollectionItem* row = ItemOfID(aID);
    return row ? row->ImageIndex() : -1;
}
