#pragma once
// The rows a list view shows: a filter list points to the table rows that pass
// the view's filter, in the order the view sorts them. The rows stay their
// tables'; a filter list never owns or writes them.
#include "persistence/StreamClassesCollections.h"

#include <QByteArray>

#include <vector>

class TFilterRecords;

class TFilterRecord : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TFilterRecord, TVisibleCollectionItem);

public:
    explicit TFilterRecord(TStreamableCollection* Collection);
    ~TFilterRecord() override;

    TFilterRecords* Parent() const;
    // Copies the fields and the row reference.
    void Assign(const TPersistent* Source) override;

    // The shown row; not owned.
    TVisibleCollectionItem* VisibleCollectionItem() const { return FVisibleCollectionItem; }
    void SetVisibleCollectionItem(TVisibleCollectionItem* Value);
    bool Deleted() const { return FDeleted; }
    void SetDeleted(bool Value) { SetField(FDeleted, Value); }

private:
    friend class TFilterRecords;
    TVisibleCollectionItem* FVisibleCollectionItem = nullptr;
    bool FDeleted = false;
};

class TFilterRecords : public TTypedCollection<TFilterRecord>
{
    QUORVEX_CLASS(TFilterRecords, TTypedCollection<TFilterRecord>);

public:
    ~TFilterRecords() override;

    // A new entry at the end pointing to Row.
    TFilterRecord* AddObject(TVisibleCollectionItem* Row);
    // A new entry at Index (clamped to the list) pointing to Row.
    TFilterRecord* InsertObject(int Index, TVisibleCollectionItem* Row);
    // Copies Value's fields and row reference into the entry at Index.
    void SetItem(int Index, const TFilterRecord* Value);
    // The first entry pointing to this very row; nullptr if none.
    TFilterRecord* FilterRecordOfObject(const TVisibleCollectionItem* Row) const;

    // Sorts the entries by the field FieldName of their rows (public display
    // fields included), ascending when Aufsteigend. Numbers, enumerations and
    // sets compare by value, floats (dates) by value, texts by their 8-bit
    // bytes (upper-case before lower-case). A name the rows do not have, or
    // an object-typed field, leaves the order as it is. Entries keep their
    // places; the rows they point to move. Not stable.
    void Sort(const QByteArray& FieldName, bool Aufsteigend);
    // The same order for rows held elsewhere (no row may be null).
    static void SortRows(std::vector<TVisibleCollectionItem*>& Rows, const QByteArray& FieldName,
                         bool Aufsteigend);
    // How SortRows compares the field (rows of Row's class): as whole
    // numbers, floating numbers, 8-bit texts, or not at all.
    enum class TSortKeyKind { None, Integer, Float, Text };
    static TSortKeyKind SortKeyKind(const TVisibleCollectionItem& Row, const QByteArray& FieldName);
};
