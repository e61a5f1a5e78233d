#pragma once
// The rows of a table by identifier, for passes over many rows of another
// table that refer to them (an order's patient). The table's own look-up
// reads the key, its index's bucket, the indexed key and the row, each in a
// block of its own: on a large table that is several reads from memory per
// row. This keeps each identifier's position in one array of its own, begun
// once the look-ups since the table last changed outnumber a small part of
// its rows and made a few rows with every look-up after, so that neither a
// single row refreshed after a change nor one slice of the event loop pays
// for all of it. Made anew after the table changed (its change count).
// Gives what the table's IndexOfID gives: the first row whose identifier
// equals the key but for the case of a to z, none for an empty key. A key
// not found in the array is looked up in the table, so that the array only
// ever saves time: an order whose patient is gone costs what it cost before.
#include <QByteArrayView>

#include <cstdint>
#include <memory>
#include <type_traits>

class TIDCollection;
class TIDCollectionItem;

class TRowsByID
{
public:
    const TIDCollectionItem* RowOf(const TIDCollection* Table, QByteArrayView ID);
    // The same, typed as the table's rows (Table's GetItem gives Row*).
    template <class Table> auto RowOf(const Table* T, QByteArrayView ID) -> decltype(T->GetItem(0))
    {
        using TRow = std::remove_pointer_t<decltype(T->GetItem(0))>;
        return static_cast<TRow*>(
            const_cast<TIDCollectionItem*>(RowOf(static_cast<const TIDCollection*>(T), ID)));
    }
    // How many of the table's rows are in the array so far.
    int RowsMade() const { return FMade; }

    // Rows added to the array with every look-up until it is whole.
    static constexpr int RowsPerLookUp = 8;

private:
    struct TSlot
    {
        std::uint32_t Hash = 0;
        // The row's position plus one; 0 for an empty slot.
        std::uint32_t Position = 0;
    };
    // The row at a made position with the key, nullptr for none.
    const TIDCollectionItem* Found(const TIDCollection& Table, QByteArrayView ID, std::uint64_t Hash) const;
    // Adds the next rows to the array.
    void MakeMore(const TIDCollection& Table);
    struct TFree
    {
        void operator()(TSlot* Slots) const;
    };

    const TIDCollection* FTable = nullptr;
    std::uint64_t FChanges = 0;
    int FCount = -1;
    // Look-ups by the table's index since the table last changed.
    int FLookUps = 0;
    int FMade = 0;
    // Zeroed by the system as its pages are first written, so that making
    // the array does not write all of it at once.
    std::unique_ptr<TSlot[], TFree> FSlots;
    size_t FSlotCount = 0;
};
