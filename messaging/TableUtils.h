#pragma once
// What every table of the practice data shares: merging one streamed row by its
// identifier, the look-up rules and the texts of enumerations. (Fields with
// getter and setter are declared with QUORVEX_PROPERTY of ClassInfo.h.)
#include "persistence/StreamClassesCollections.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

// A property whose new-row value (the clock, a new identifier) a row made for
// reading leaves out (see TIDCollectionItem::MadeForReading): the reader stores
// what the record holds through the setter, which notes that the field was
// read, and the row's FillUnread gives the new-row value to a field that was
// not. Name##Unread is set by the row's constructor.
// clang-format off
#define QUORVEX_READ_PROPERTY(Type, Name)                                                                    \
public:                                                                                                      \
    const Type& Name() const { return F##Name; }                                                             \
    void Set##Name(const Type& Value)                                                                        \
    {                                                                                                        \
        F##Name##Unread = false;                                                                             \
        SetField(F##Name, Value);                                                                            \
    }                                                                                                        \
    /* The setter above only stores and clears F##Name##Unread: see QUORVEX_PROPERTY_FIELD. */             \
    static constexpr bool Name##ClearsUnread = true;                                                         \
                                                                                                             \
private:                                                                                                     \
    Type F##Name {};                                                                                         \
    bool F##Name##Unread = false
// clang-format on

namespace TableUtils {

// Passed to a constructor that makes an object for reading a record into.
struct TForReading
{
};

// The stamps of a new row: now and a new identifier. For a row made for
// reading (ForReading) only the mark that the record has not given them yet.
void NewCreated(bool ForReading, double& Created, bool& Unread);
void NewIdentifier(bool ForReading, QByteArray& Identifier, bool& Unread);
// For FillUnread: a new row's stamp for a field the record did not give.
void FillCreated(double& Created, bool& Unread);
void FillIdentifier(QByteArray& Identifier, bool& Unread);

// Reports refused input of a table as a ptError entry.
void ReportError(const QByteArray& Text);

// Key contained in Text, case-sensitive, byte for byte; an empty key never matches.
inline bool ContainsKey(const QByteArray& Text, const QByteArray& Key)
{
    return !Key.isEmpty() && Text.contains(Key);
}

// Equal ignoring case, umlauts included (both read in the system code page).
bool SameText(const QByteArray& A, const QByteArray& B);

// The text of an enumeration value: Texts[Value] (UTF-8 literals) in the
// system code page, "?" for any other value.
QByteArray EnumText(int Value, std::initializer_list<const char*> Texts);

// A literal of the system's own texts (UTF-8 in the source) in the code page.
QByteArray Ansi(const char* Utf8);

// A time as the lists show it ("dd/mm/yyyy hh:nn" with the date and time
// separators of the settings); empty for a time of 0.01 or less.
QByteArray ListTimeText(double DateTime);

// A table of one row class. (Its identifier look-ups are indexed by the
// collection itself.)
template <class Row> using TIndexedTable = TTypedCollection<Row>;

// The first row of a typed table for which Matches holds, else nullptr.
template <class Table, class Pred> auto FirstRow(const Table& T, Pred Matches) -> decltype(T.GetItem(0))
{
    for (int i = 0; i < T.Count(); ++i)
        if (auto* row = T.GetItem(i); Matches(*row))
            return row;
    return nullptr;
}

template <class Table, class Pred> int IndexOfRow(const Table& T, Pred Matches)
{
    for (int i = 0; i < T.Count(); ++i)
        if (Matches(*T.GetItem(i)))
            return i;
    return -1;
}

template <class Table, class Pred> int CountRows(const Table& T, Pred Matches)
{
    int count = 0;
    for (int i = 0; i < T.Count(); ++i)
        if (Matches(*T.GetItem(i)))
            ++count;
    return count;
}

// The rows of a table by the value of one of their keys, in table order,
// gathered in one pass and brought up to date once the table has changed: a
// list asking about every row it shows would otherwise walk the table per row.
// The key each position was filed under is kept, so that after a change only
// the positions whose key differs move (a pushed row, one row edited), which
// a large table's first repaint after a change would otherwise wait for.
class TRowsByKey
{
public:
    // The positions of the rows whose KeyOf(row) equals Key exactly.
    template <class Table, class KeyOf>
    const QList<int>& RowsOf(const Table& T, const QByteArray& Key, KeyOf Of) const
    {
        if (!FGathered || FChangeCount != T.ChangeCount() || int(FKeys.size()) != T.Count()) {
            if (!FGathered || !FollowRowLog(T, Of)) {
                Update(T, Of);
                // The next change is followed through the table's log of row changes.
                std::vector<TSortableCollection::TRowChange> none;
                (void)T.RowChangesSince(T.ChangeCount(), none);
            }
            FGathered = true;
            FChangeCount = T.ChangeCount();
        }
        static const QList<int> none;
        const auto found = FPositions.constFind(Key);
        return found == FPositions.cend() ? none : *found;
    }

private:
    // The rows the table's log tells as changed filed anew, rows added or
    // removed at the end filed or unfiled: a pushed row or an edit costs the
    // same in a table of any size. False (nothing done) when the log cannot
    // tell, or rows went in or out before the end, which moves the rows
    // after them: then every row is looked at.
    template <class Table, class KeyOf> bool FollowRowLog(const Table& T, KeyOf Of) const
    {
        using TEvent = TSortableCollection::TRowEvent;
        std::vector<TSortableCollection::TRowChange> changes;
        if (!T.RowChangesSince(FChangeCount, changes))
            return false;
        size_t size = FKeys.size();
        size_t least = size;
        std::vector<int> changed;
        for (const TSortableCollection::TRowChange& change : changes) {
            const size_t at = size_t(change.Index);
            if (change.Index < 0 || (change.Event == TEvent::Changed && at >= size) ||
                (change.Event == TEvent::Added && at != size) ||
                (change.Event == TEvent::Removed && at + 1 != size))
                return false;
            if (change.Event == TEvent::Changed)
                changed.push_back(change.Index);
            else if (change.Event == TEvent::Added)
                ++size;
            else
                least = std::min(least, --size);
        }
        if (size != size_t(T.Count()))
            return false;
        while (FKeys.size() > least) {
            Unfile(FKeys.back(), int(FKeys.size()) - 1);
            FKeys.pop_back();
        }
        for (const int i : changed)
            if (size_t(i) < least)
                Refile(i, Of(*T.GetItem(i)));
        for (int i = int(least); i < T.Count(); ++i) {
            FKeys.push_back(Of(*T.GetItem(i)));
            FPositions[FKeys.back()].append(i);
        }
        return true;
    }

    // Position i filed under Key instead of the key it was filed under.
    void Refile(int i, const QByteArray& Key) const
    {
        QByteArray& filed = FKeys[size_t(i)];
        // Unchanged rows share their key's bytes with the kept copy.
        if ((Key.constData() == filed.constData() && Key.size() == filed.size()) || Key == filed)
            return;
        Unfile(filed, i);
        QList<int>& rows = FPositions[Key];
        rows.insert(std::lower_bound(rows.begin(), rows.end(), i), i);
        filed = Key;
    }

    template <class Table, class KeyOf> void Update(const Table& T, KeyOf Of) const
    {
        const int count = T.Count();
        const int kept = std::min(count, int(FKeys.size()));
        // Positions past the end are the last of their keys' lists.
        while (int(FKeys.size()) > count) {
            Unfile(FKeys.back(), int(FKeys.size()) - 1);
            FKeys.pop_back();
        }
        for (int i = 0; i < kept; ++i) {
            // The rows lie apart in memory: a key a few rows ahead is asked
            // for now, so that the walk waits for memory once, not per row.
            constexpr int Ahead = 16;
            if (i + Ahead < kept)
                Prefetch(&Of(*T.GetItem(i + Ahead)));
            Refile(i, Of(*T.GetItem(i)));
        }
        if (FKeys.empty()) {
            FKeys.reserve(size_t(count));
            // Room for a key per row at once: grown row by row it rehashes every key many times.
            FPositions.reserve(count);
        }
        for (int i = kept; i < count; ++i) {
            FKeys.push_back(Of(*T.GetItem(i)));
            FPositions[FKeys.back()].append(i);
        }
    }

    static void Prefetch(const QByteArray* Key)
    {
#if defined(__GNUC__)
        __builtin_prefetch(Key);
#else
        (void)Key;
#endif
    }

    void Unfile(const QByteArray& Key, int Position) const
    {
        const auto found = FPositions.find(Key);
        if (found == FPositions.end())
            return;
        found->removeOne(Position);
        if (found->isEmpty())
            FPositions.erase(found);
    }

    mutable QHash<QByteArray, QList<int>> FPositions;
    // The key each position is filed under.
    mutable std::vector<QByteArray> FKeys;
    mutable bool FGathered = false;
    mutable quint64 FChangeCount = 0;
};

// The row at a position a look-up gave, nullptr for its -1 ("none"): a
// table reports a position out of range as a fault.
template <class Table> auto ItemOrNone(const Table& T, int Index) -> decltype(T.GetItem(0))
{
    return static_cast<decltype(T.GetItem(0))>(T.ItemOrNone(Index));
}

// The row with this identifier, ignoring case; nullptr for none or an empty key.
template <class Table> auto RowOfID(const Table& T, QByteArrayView ID) -> decltype(T.GetItem(0))
{
    return ItemOrNone(T, T.IndexOfID(ID));
}

template <class Row, class Table> bool MergeRow(Table& T, std::unique_ptr<Row> Read, bool& HasAdded);

// Merges one row streamed in the record form into the table: the row with the
// same identifier (ignoring case) takes over every field, an unknown one is
// added. A record that cannot be read or carries no identifier changes nothing
// and gives false; otherwise the table is marked changed.
template <class Row, class Table> bool MergeRowBytes(Table& T, const QByteArray& Bytes, bool& HasAdded)
{
    HasAdded = false;
    // Read as the table's own load reads a row, so that a new one goes in
    // as it is, without a copy.
    auto read = [&T] {
        TRowForReading forReading;
        return std::make_unique<Row>(&T);
    }();
    if (!read->LoadFromString(Bytes)) {
        ReportError(T.ClassName() + ".MergeBytes... Datensatz nicht lesbar (" +
                    QByteArray::number(Bytes.size()) + " Bytes)");
        return false;
    }
    return MergeRow(T, std::move(read), HasAdded);
}

// The same for a row read already, as the table's own load reads one (made
// for the table under TRowForReading): a large row is then read only once.
template <class Row, class Table> bool MergeRow(Table& T, std::unique_ptr<Row> Read, bool& HasAdded)
{
    HasAdded = false;
    if (!Read || Read->ID().isEmpty() || Read->IDMadeUp()) {
        ReportError(T.ClassName() + ".MergeBytes... Datensatz ohne ID");
        return false;
    }
    if (Row* row = ItemOrNone(T, T.IndexOfID(Read->ID())))
        row->Assign(Read.get());
    else {
        T.AddRow(std::move(Read));
        HasAdded = true;
    }
    T.Change();
    return true;
}

} // namespace TableUtils
