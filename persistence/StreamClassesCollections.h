#pragma once
// Tables: owned, ordered lists of rows persisted as an int32 row count followed
// by one record per row. Every field change of a row reaches its table's
// Changed flag and OnChange; rows carry identifiers and display marks.
//
// A table of its own rows:
//
//   class TPatienten : public TTypedCollection<TPatient>
//   {
//       QUORVEX_CLASS(TPatienten, TTypedCollection<TPatient>);
//   };
//   QUORVEX_FIELDS(TPatienten) { return {}; }
//
// Row constructors take the collection: explicit TPatient(TStreamableCollection*).
// A parent with a comma in its template arguments goes through an alias, as
// macro arguments split at commas:
//   using TPersonenBase = TTypedCollection<TPerson, TIDCollection>;
#include "persistence/StreamClasses.h"
#include "platform/FileSystem.h"

#include <functional>
#include <memory>
#include <vector>

// Book-keeping a row carries for its table and that a copy of the row does
// not take over: the copy is not in the table.
template <class T> struct TNotCopied
{
    T Value{};
    TNotCopied() = default;
    TNotCopied(const TNotCopied&) {}
    TNotCopied& operator=(const TNotCopied&) { return *this; }
};

// A row's change stamp: unique in the process, new for every row made or
// copied and for every change of it (see ChangeStamp); a copy assigned to a
// row keeps the row's own.
struct TRowStamp
{
    static quint64 Next();
    quint64 Value = Next();
    TRowStamp() = default;
    TRowStamp(const TRowStamp&) {}
    TRowStamp& operator=(const TRowStamp&) { return *this; }
};

class TStreamableCollection;
class TIDCollection;

namespace StreamClassesRecordIO {
class TRecordWriter;
}
class TVisibleCollection;

// Base row: the record form, change propagation to its table, update brackets.
class TStreamableCollectionItem : public TPersistent, private TAllocCounted
{
    QUORVEX_CLASS(TStreamableCollectionItem, TPersistent);

public:
    explicit TStreamableCollectionItem(TStreamableCollection* Collection);
    TStreamableCollectionItem(const TStreamableCollectionItem& Other);
    TStreamableCollectionItem& operator=(const TStreamableCollectionItem&) = default;
    ~TStreamableCollectionItem() override;

    TStreamableCollection* Collection() const { return FCollection; }
    // Position in its table; -1 while it is in none.
    int Index() const;

    // Copies Source's fields of the same names, firing nothing.
    virtual void Assign(const TPersistent* Source);
    void AssignWithNewID(const TPersistent* Source);
    void AssignAndIgnoreClass(const TPersistent* Source, const QByteArray& IgnoreClassName);

    void BeginUpdate() { ++UpdateCount; }
    void EndUpdate()
    {
        if (UpdateCount > 0)
            --UpdateCount;
    }
    // Outside update brackets: Changed := true and OnChange.
    void Change() override;
    // Change handler for nested tables of a row.
    virtual void OnChanged(TPersistent* Sender);

protected:
    // Counts a change of the row, for the process and for its table.
    void NoteChange();

public:
    virtual bool LoadFromStream(QIODevice& F, QByteArrayView IgnoreClass = {});
    virtual bool SaveToStream(QIODevice& F, QByteArrayView IgnoreClass = {},
                              QByteArrayView IgnoreProperty = {});
    bool LoadFromString(const QByteArray& Source, QByteArrayView IgnoreClass = {});
    QByteArray SaveToString(QByteArrayView IgnoreClass = {});
    bool LoadFromFile(const QString& FileName);
    bool SaveToFile(const QString& FileName);
    virtual qint32 Size(QByteArrayView IgnoreClass = {}) const;
    // The XML form below ParentNode; loading reads the row's own element
    // inside an update bracket and clears Changed.
    virtual bool SaveToXML(TXMLLib* XMLLib, TXMLNode* ParentNode);
    virtual bool LoadFromXML(TXMLLib* XMLLib, TXMLNode* RootNode);

    bool Changed() const { return FChanged; }
    void SetChanged(bool Value) { FChanged = Value; }
    // Made anew whenever the row changes as its table's change count sees it:
    // a list that kept texts of the row knows by it whether they still hold,
    // wherever the row moved in its table.
    quint64 ChangeStamp() const { return FStamp.Value; }
    qint32 IntegerA() const { return FIntegerA; }
    void SetIntegerA(qint32 Value) { SetField(FIntegerA, Value); }
    bool IsReadOnly() const { return FIsReadOnly; }

    TNotifyEvent OnChange;
    int UpdateCount = 0;

private:
    friend class TSortableCollection;
    friend class TStreamableCollection;
    friend class TIDCollection;
    friend struct StreamClassesAccess;
    struct TPlace
    {
        // The row's position as its table last numbered it; -1 outside a table.
        int Index = -1;
        // Changed since its table's identifier index last looked at it.
        bool Noted = false;
    };
    TStreamableCollection* FCollection;
    TNotCopied<TPlace> FPlace;
    TRowStamp FStamp;
    bool FIsReadOnly = false;
    bool FChanged = false;
    qint32 FIntegerA = 0;
};

// The owned row list and sorting by one field.
class TSortableCollection : public TPersistent, private TAllocCounted
{
    QUORVEX_CLASS(TSortableCollection, TPersistent);

public:
    explicit TSortableCollection(const TClassInfo& ItemClass);
    TSortableCollection(const TSortableCollection&) = delete;
    TSortableCollection& operator=(const TSortableCollection&) = delete;
    ~TSortableCollection() override;

    const TClassInfo& ItemClass() const { return FItemClass; }
    int Count() const { return int(FItems.size()); }
    // A position out of range reports the list-index error and gives no row.
    TStreamableCollectionItem* GetItem(int Index) const;
    // For positions that may lie outside the table (the first row of a
    // possibly empty table, a look-up's -1): no row, without a report.
    TStreamableCollectionItem* ItemOrNone(int Index) const;
    int IndexOf(const TStreamableCollectionItem* Item) const;

    // Sorts the rows ascending and stably by the persisted field aPropName.
    void Sort(const QByteArray& aPropName);
    virtual int CompareItems(TStreamableCollectionItem* Item1, TStreamableCollectionItem* Item2,
                             const QByteArray& aPropName);

    QByteArray PropName;
    TTypeKind SortTypeKind = tkUnknown;

    // How often the rows, their order or one of the rows changed, inside
    // update brackets too: equal counts mean the table holds what it held.
    // A nested table's change within its own bracket is not seen here, as
    // it is not seen by the row's Changed flag either.
    quint64 ChangeCount() const { return FChangeCount; }

    // What became of single rows, for a reader that keeps something of every
    // row by position: it follows a change of a large table through the rows
    // that changed instead of looking at every row.
    enum class TRowEvent : quint8 { Changed, Added, Removed };
    struct TRowChange
    {
        TRowEvent Event = TRowEvent::Changed;
        // The row's position at the time: where it changed, went in, or was.
        int Index = 0;
        bool operator==(const TRowChange&) const = default;
    };
    // The changes of single rows since the change count was Since, oldest
    // first. False when they cannot be told: more of them than the log keeps,
    // rows reordered or replaced at once, rows put in past Add, or Since not
    // a count of this table since the first call (which starts the log); the
    // reader then compares every row.
    bool RowChangesSince(quint64 Since, std::vector<TRowChange>& Changes) const;
    // At least this many changes since a count can be told.
    static constexpr size_t RowLogSize = 1024;

protected:
    // Numbers the rows from position From on; called after every change of
    // the rows' order (derived classes that move rows in FItems call it too).
    // Rows that got another number moved: the log of row changes starts anew.
    void Renumber(int From = 0);
    // Rows moved or replaced at once, counted as a change: readers of the
    // log of row changes compare every row.
    void ForgetRowChanges();
    // Counts a change of one row and logs it while a reader follows the log.
    void LogRowChange(TRowEvent Event, int Index);
    void ReportListIndexError(const char* Method, int Index) const;
    // The position of a row of this table, -1 for none; constant time while
    // the numbering holds.
    int PositionOf(const TStreamableCollectionItem* Item) const;

    // For an index over the rows: rows that changed since it last looked
    // (while WatchRows is set), and the rows added, about to be removed, or
    // all replaced at once.
    virtual void RowAdded(TStreamableCollectionItem*) {}
    virtual void RowRemoving(TStreamableCollectionItem*) {}
    virtual void RowsReplaced() {}
    mutable bool FWatchRows = false;
    mutable std::vector<TStreamableCollectionItem*> FNotedRows;

    const TClassInfo& FItemClass;
    std::vector<std::unique_ptr<TStreamableCollectionItem>> FItems;
    quint64 FChangeCount = 0;

private:
    friend class TStreamableCollectionItem;
    friend class TStreamableCollection;
    // Numbers rows whose moves the caller logs.
    void NumberRows(int From);

    struct TLoggedChange
    {
        quint64 Count;
        TRowChange Change;
    };
    // Kept from the first reader's call on; complete for the counts after FLogFrom.
    mutable bool FLogRows = false;
    mutable quint64 FLogFrom = 0;
    mutable std::vector<TLoggedChange> FRowLog;
};

// Owned rows with their collection form, change flag and copies.
class TStreamableCollection : public TSortableCollection
{
    QUORVEX_CLASS(TStreamableCollection, TSortableCollection);

public:
    explicit TStreamableCollection(const TClassInfo& ItemClass);
    ~TStreamableCollection() override;

    // A new row at the end; fires Change.
    TStreamableCollectionItem* Add();
    // The row, made for this table as its readers make rows and read
    // already, at the end; fires Change. Spares a new row's making and the
    // copy into it.
    TStreamableCollectionItem* AddRow(std::unique_ptr<TStreamableCollectionItem> Row);
    // A new row at Index (0 to Count); out of range reports the list-index
    // error and adds nothing.
    TStreamableCollectionItem* Insert(int Index);
    // Frees the row at Index and fires Change; an index out of range reports
    // the list-index error and deletes nothing.
    void Delete(int Index);
    // Frees all rows without a notification.
    void Clear();
    void ClearAndChange();

    // Only from another collection: its rows copied into new rows.
    void Assign(const TPersistent* Source);
    void AssignWithNewID(const TPersistent* Source);

    void BeginUpdate() { ++UpdateCount; }
    void EndUpdate()
    {
        if (UpdateCount > 0)
            --UpdateCount;
    }
    void Change() override;
    // Where rows report their changes.
    void ItemChanged(TPersistent* Sender);

    // A table that cannot be read completely keeps its rows and reports false.
    virtual bool LoadFromStream(QIODevice& F, QByteArrayView IgnoreClass = {});
    virtual bool SaveToStream(QIODevice& F, QByteArrayView IgnoreProperty = {});
    virtual bool LoadFromString(const QByteArray& Source);
    virtual QByteArray SaveToString();
    virtual bool LoadFromFile(const QString& FileName);
    // BeforeReplace runs as FileSystem::TAtomicFile::Commit runs it. Written,
    // when given, takes in every byte of the new file as it is written, so
    // that BeforeReplace can name the file by its digest without reading it.
    using TOnWritten = std::function<void(QByteArrayView Piece)>;
    virtual bool SaveToFile(const QString& FileName, QByteArrayView IgnoreProperty = {},
                            const FileSystem::TBeforeReplace& BeforeReplace = {},
                            const TOnWritten& Written = {});
    qint32 Size() const;
    // The XML form: below RootNode an element named by the class with the row
    // count in "count" and one element per row. Loading finds that element
    // below RootNode; a missing or damaged one keeps the rows and reports false.
    virtual bool SaveToXML(TXMLLib* XMLLib, TXMLNode* RootNode);
    virtual bool LoadFromXML(TXMLLib* XMLLib, TXMLNode* RootNode);

    // By the kind of the last sort: numbers by value, texts ignoring ASCII case.
    int CompareItems(TStreamableCollectionItem* Item1, TStreamableCollectionItem* Item2,
                     const QByteArray& aPropName) override;

    TNotifyEvent OnChange;
    TNotifyEvent OnAssign;
    TOnGetCryptKey OnGetCryptKey;
    TPersistent* Parent = nullptr;
    bool Changed = false;
    int UpdateCount = 0;

    // For the record reader: rows read into new objects that are not yet part
    // of the table, then put in place of the old rows in one step. The
    // readers adopt each row as they make it (its collection and change
    // handler); ReplaceRows takes only rows made so.
    using TRows = std::vector<std::unique_ptr<TStreamableCollectionItem>>;
    TRows ReadRows(QIODevice& F, bool& Ok);
    // The same from a collection element of the XML form.
    TRows ReadRowsFromXML(TXMLLib* XMLLib, TXMLNode* CollectionNode, bool& Ok);
    void ReplaceRows(TRows Rows);
    // For a damaged file's bytes in the collection form: the rows that can
    // still be read, each on its own at its place (records hold positions
    // in the file). Spans, when given, say where the rows to try lie;
    // otherwise the rows are framed by the row count and their end
    // positions, as far as those are possible. Lost counts the rows given up.
    using TSpans = std::vector<std::pair<qint64, qint64>>;
    TRows SalvageRows(const QByteArray& Bytes, const TSpans* Spans, int& Lost);
    // For the record writer: the collection form staged into W, each row's
    // record written by the record writer (rows do not write themselves).
    bool WriteRows(StreamClassesRecordIO::TRecordWriter& W, QByteArrayView IgnoreProperty);

private:
    // SaveToStream, calling OnPieceWritten with each piece that went to F.
    bool WriteTo(QIODevice& F, QByteArrayView IgnoreProperty,
                 std::function<void(QByteArrayView)> OnPieceWritten);
    // The collection form as bytes in one piece.
    bool Stage(QByteArrayView IgnoreProperty, QByteArray& Bytes);
    void Adopt(TStreamableCollectionItem* Item);
    // A new row of the row class in FItems at the end, not yet adopted.
    TStreamableCollectionItem* NewRowAtEnd();
    // Item, already in FItems at the end, moved to Index and announced.
    TStreamableCollectionItem* Placed(TStreamableCollectionItem* Item, int Index);
    template <class Copy> void AssignRows(const TPersistent* Source, Copy CopyRow);

    // The size of the last staged form: the next one is staged into a buffer
    // of about that size instead of one grown and copied again and again.
    qint64 FStagedSize = 0;
};

// While one lives on this thread, the next identified row made is made for
// reading a record into (see TIDCollectionItem::MadeForReading). Tables use it
// for every row they read; so may code that reads a single row.
class TRowForReading
{
public:
    TRowForReading();
    ~TRowForReading();
    TRowForReading(const TRowForReading&) = delete;
    TRowForReading& operator=(const TRowForReading&) = delete;

private:
    bool FWas;
};

// A row with a version text and two identifiers made at creation. A row made
// for reading a record takes them from the record instead (and makes them
// only when the record is too short to hold them), so a row constructor must
// not rely on GUID or ID.
class TIDCollectionItem : public TStreamableCollectionItem
{
    QUORVEX_CLASS(TIDCollectionItem, TStreamableCollectionItem);

public:
    explicit TIDCollectionItem(TStreamableCollection* Collection);
    ~TIDCollectionItem() override;

    bool LoadFromStream(QIODevice& F, QByteArrayView IgnoreClass = {}) override;
    bool LoadFromXML(TXMLLib* XMLLib, TXMLNode* RootNode) override;

    TIDCollection* Parent() const;
    // Takes Version, GUID and ID of the given row, firing nothing.
    void Merge(const TIDCollectionItem* MergeIDCollectionItem);

    const QByteArray& Version() const { return FVersion; }
    void SetVersion(const QByteArray& Value)
    {
        FVersionPending = false;
        SetField(FVersion, Value);
    }
    const QByteArray& GUID() const { return FGUID; }
    void SetGUID(const QByteArray& Value)
    {
        FGUIDPending = false;
        SetField(FGUID, Value);
    }
    const QByteArray& ID() const { return FID; }
    void SetID(const QByteArray& Value)
    {
        FIDPending = false;
        SetField(FID, Value);
    }
    qint32 IntegerB() const { return FIntegerB; }
    void SetIntegerB(qint32 Value) { SetField(FIntegerB, Value); }
    // The record read into this row made for reading held no identifier, so
    // the row carries a new one: another reading of the same record gets
    // another, and a merge by identifier must not take it.
    bool IDMadeUp() const { return FIDMadeUp; }

protected:
    // The row was made for reading a record and has not read it yet. A
    // derived constructor then leaves out what the record gives (the clock,
    // new identifiers): a table load would only overwrite it, row by row.
    bool MadeForReading() const { return FMadeForReading; }
    // Called once the first record has been read into a row made for reading:
    // gives the fields the record did not hold what a new row has. Overrides
    // call their base.
    virtual void FillUnread();

private:
    friend class TIDCollection;
    static const QByteArray& FirstVersion();

    // The key its table's identifier index files the row under.
    TNotCopied<QByteArray> FIndexedKey;
    QByteArray FVersion;
    QByteArray FGUID;
    QByteArray FID;
    qint32 FIntegerB = 0;
    bool FMadeForReading = false;
    // Made for a read and not yet given by the record: a table load
    // would only overwrite what a new row has.
    bool FVersionPending = false;
    bool FGUIDPending = false;
    bool FIDPending = false;
    bool FIDMadeUp = false;
};

class TIDCollection : public TStreamableCollection
{
    QUORVEX_CLASS(TIDCollection, TStreamableCollection);

public:
    explicit TIDCollection(const TClassInfo& ItemClass);
    ~TIDCollection() override;

    TIDCollectionItem* Add();
    TIDCollectionItem* GetItem(int Index) const;
    TIDCollectionItem* ItemOrNone(int Index) const
    {
        return static_cast<TIDCollectionItem*>(TStreamableCollection::ItemOrNone(Index));
    }
    // Copies Value into the row at Index.
    void SetItem(int Index, const TIDCollectionItem* Value);
    // First row whose ID equals aID ignoring case; -1 for none or an empty aID.
    // Constant time: an index by identifier follows the rows' changes.
    int IndexOfID(QByteArrayView aID) const;
    // First row whose GUID equals aGUID ignoring case; -1 for none.
    int IndexOfGUID(QByteArrayView aGUID) const;
    // Adds copies of unknown rows, takes the identifiers of known ones; clears Changed.
    void Merge(const TIDCollection* MergeIDCollection, bool& HasAdded);
    // Builds the index by identifier now: the first lookup in a large table
    // just loaded would otherwise pay for it, with a client waiting.
    void BuildIndex() const { UpToDateIndex(); }

protected:
    // The first row whose ID equals aID, exactly or ignoring ASCII case; null for none.
    TIDCollectionItem* FirstOfID(QByteArrayView aID, bool ExactCase) const;

private:
    struct TIDIndex;
    void RowAdded(TStreamableCollectionItem* Item) override;
    void RowRemoving(TStreamableCollectionItem* Item) override;
    void RowsReplaced() override;
    // Builds the index, or brings it up to date with the rows changed since.
    TIDIndex& UpToDateIndex() const;
    mutable std::unique_ptr<TIDIndex> FIndex;
};

// What a tree view does with a row's background.
enum TItemEraseAction { eaColor, eaDefault, eaNone };

// Base of every table row: mark flag, user colour and image index.
class TVisibleCollectionItem : public TIDCollectionItem
{
    QUORVEX_CLASS(TVisibleCollectionItem, TIDCollectionItem);

public:
    static constexpr qint32 MarkerColor = 255; // red as a blue-green-red colour word

    explicit TVisibleCollectionItem(TStreamableCollection* Collection);
    ~TVisibleCollectionItem() override;

    TVisibleCollection* Parent() const;
    void Merge(const TVisibleCollectionItem* MergeVisibleCollectionItem);
    void ToggleMarker() { SetMarked(!FMarked); }
    void DrawBackground(qint32& ItemColor, TItemEraseAction& EraseAction) const;

    bool Marked() const { return FMarked; }
    void SetMarked(bool Value) { SetField(FMarked, Value); }
    qint32 UserColor() const { return FUserColor; }
    void SetUserColor(qint32 Value) { SetField(FUserColor, Value); }
    qint32 ImageIndex() const { return FImageIndex; }
    void SetImageIndex(qint32 Value) { SetField(FImageIndex, Value); }
    qint32 IntegerC() const { return FIntegerC; }
    void SetIntegerC(qint32 Value) { FIntegerC = Value; }

private:
    bool FMarked = false;
    qint32 FUserColor = 0;
    qint32 FIntegerC = 0;
    qint32 FImageIndex = -1;
};

// Base of every table.
class TVisibleCollection : public TIDCollection
{
    QUORVEX_CLASS(TVisibleCollection, TIDCollection);

public:
    explicit TVisibleCollection(const TClassInfo& ItemClass);
    ~TVisibleCollection() override;

    TVisibleCollectionItem* Add();
    TVisibleCollectionItem* Insert(int Index);
    TVisibleCollectionItem* GetItem(int Index) const;
    TVisibleCollectionItem* ItemOrNone(int Index) const
    {
        return static_cast<TVisibleCollectionItem*>(TIDCollection::ItemOrNone(Index));
    }
    void SetItem(int Index, const TVisibleCollectionItem* Value);
    void Merge(const TVisibleCollection* MergeVisibleCollection, bool& HasAdded);
    // Deletes the row with that ID (ignoring case) when there is one.
    void DeleteItem(QByteArrayView ObjectID);
    // First row whose ID equals aID exactly (case-sensitive); constant time.
    TVisibleCollectionItem* ItemOfID(QByteArrayView aID) const;
    qint32 ImageIndexOfID(QByteArrayView aID) const;
};

// Typed access for a table of one row class.
template <class Row, class Base = TVisibleCollection> class TTypedCollection : public Base
{
    static_assert(std::is_base_of_v<TStreamableCollectionItem, Row>);

public:
    TTypedCollection() : Base(Row::StaticClassInfo()) {}
    Row* Add() { return static_cast<Row*>(Base::Add()); }
    Row* Insert(int Index) { return static_cast<Row*>(Base::Insert(Index)); }
    Row* GetItem(int Index) const { return static_cast<Row*>(Base::GetItem(Index)); }
    Row* ItemOrNone(int Index) const { return static_cast<Row*>(Base::ItemOrNone(Index)); }
};
