#include "client/model/RowsByID.h"

#include "persistence/StreamClassesCollections.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::uint64_t Ones = 0x0101010101010101ULL;
constexpr std::uint64_t Highs = 0x8080808080808080ULL;

// Up to eight bytes of Text from At, a to z as A to Z (other bytes as they are).
std::uint64_t FoldedWord(QByteArrayView Text, qsizetype At)
{
    std::uint64_t word = 0;
    // A whole word is one load; only the last bytes of a key are copied one by one.
    if (Text.size() - At >= 8)
        std::memcpy(&word, Text.data() + At, 8);
    else
        for (qsizetype i = At; i < Text.size(); ++i)
            word |= std::uint64_t(static_cast<unsigned char>(Text[i])) << (8 * (i - At));
    // Per byte, without carries between bytes: a high bit for 'a' <= b <= 'z'.
    const std::uint64_t low = word & ~Highs;
    const std::uint64_t fromA = (low + (0x80 - 'a') * Ones) & Highs;
    const std::uint64_t pastZ = (low + (0x80 - 'z' - 1) * Ones) & Highs;
    const std::uint64_t lower = fromA & ~pastZ & ~word;
    return word - (lower >> 2);
}

std::uint64_t HashOf(QByteArrayView ID)
{
    std::uint64_t hash = std::uint64_t(ID.size()) * 0x9E3779B97F4A7C15ULL;
    for (qsizetype at = 0; at < ID.size(); at += 8) {
        hash = (hash ^ FoldedWord(ID, at)) * 0xBF58476D1CE4E5B9ULL;
        hash ^= hash >> 31;
    }
    return hash;
}

bool SameFolded(QByteArrayView A, QByteArrayView B)
{
    if (A.size() != B.size())
        return false;
    for (qsizetype at = 0; at < A.size(); at += 8)
        if (FoldedWord(A, at) != FoldedWord(B, at))
            return false;
    return true;
}

} // namespace

const TIDCollectionItem* TRowsByID::RowOf(const TIDCollection* Table, QByteArrayView ID)
{
    if (!Table || ID.isEmpty() || Table->Count() == 0)
        return nullptr;
    if (Table != FTable || Table->ChangeCount() != FChanges || Table->Count() != FCount) {
        FTable = Table;
        FChanges = Table->ChangeCount();
        FCount = Table->Count();
        FLookUps = 0;
        FMade = 0;
        FSlots.reset();
        FSlotCount = 0;
    }
    // Begun once the table's own look-ups would have cost about as much.
    if (FMade == 0 && ++FLookUps <= FCount / 16 + 16)
        return Table->ItemOrNone(Table->IndexOfID(ID));
    const std::uint64_t hash = HashOf(ID);
    if (FMade < FCount)
        MakeMore(*Table);
    if (const TIDCollectionItem* row = Found(*Table, ID, hash))
        return row;
    // Not among the rows made so far; and a table that went, with another
    // one in its place that looks the same by its counts, must not answer
    // for the rows of the new one.
    return Table->ItemOrNone(Table->IndexOfID(ID));
}

const TIDCollectionItem* TRowsByID::Found(const TIDCollection& Table, QByteArrayView ID,
                                          std::uint64_t Hash) const
{
    const size_t mask = FSlotCount - 1;
    for (size_t slot = size_t(Hash) & mask;; slot = (slot + 1) & mask) {
        const TSlot& at = FSlots[slot];
        if (at.Position == 0)
            return nullptr;
        if (at.Hash != std::uint32_t(Hash >> 32))
            continue;
        const TIDCollectionItem* row = Table.GetItem(int(at.Position - 1));
        if (SameFolded(row->ID(), ID))
            return row;
    }
}

void TRowsByID::TFree::operator()(TSlot* Slots) const
{
    std::free(Slots);
}

void TRowsByID::MakeMore(const TIDCollection& Table)
{
    // At most half full, so that a look-up of a key not there ends soon.
    if (!FSlots) {
        FSlotCount = std::bit_ceil(size_t(FCount) * 2 + 2);
        FSlots.reset(static_cast<TSlot*>(std::calloc(FSlotCount, sizeof(TSlot))));
        if (!FSlots)
            throw std::bad_alloc();
    }
    const size_t mask = FSlotCount - 1;
    const int end = std::min(FCount, FMade + RowsPerLookUp);
    for (int i = FMade; i < end; ++i) {
        const QByteArray& id = Table.GetItem(i)->ID();
        if (id.isEmpty())
            continue;
        const std::uint64_t hash = HashOf(id);
        for (size_t slot = size_t(hash) & mask;; slot = (slot + 1) & mask) {
            TSlot& at = FSlots[slot];
            if (at.Position == 0) {
                at = {std::uint32_t(hash >> 32), std::uint32_t(i + 1)};
                break;
            }
            // The first of rows with one identifier is the one found.
            if (at.Hash == std::uint32_t(hash >> 32) &&
                SameFolded(Table.GetItem(int(at.Position - 1))->ID(), id))
                break;
        }
    }
    FMade = end;
}
