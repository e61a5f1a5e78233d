#include "client/model/RowTexts.h"

#include <algorithm>

void TRowTexts::Clear()
{
    FBytes.clear();
    FOffsets.assign(1, 0);
}

void TRowTexts::Build(int Count, const TMake& Make)
{
    Clear();
    FOffsets.reserve(size_t(Count) + 1);
    Extend(Count, Make);
}

void TRowTexts::Extend(int Rows, const TMake& Make)
{
    // Many rows at once: once the first few are made, room for all of them
    // as long as those, so that the buffer is not moved again and again.
    constexpr int Sample = 64;
    const int sampled = Rows - Count() > 2 * Sample ? Count() + Sample : -1;
    for (int row = Count(); row < Rows; ++row) {
        if (row == sampled)
            Reserve(Rows);
        Make(row, FBytes);
        FOffsets.push_back(std::uint32_t(FBytes.size()));
    }
}

void TRowTexts::Update(std::span<const int> OldOfNew, const TMake& Make)
{
    const int oldCount = Count();
    // The rows at the front that kept their place keep their bytes where they are.
    size_t same = 0;
    while (same < OldOfNew.size() && int(same) < oldCount && OldOfNew[same] == int(same))
        ++same;
    if (same == OldOfNew.size() && int(same) == oldCount)
        return;
    const std::uint32_t kept = FOffsets[same];
    // The old bytes behind them, for the rows further on that keep theirs.
    const QByteArray tail(FBytes.constData() + kept, FBytes.size() - kept);
    const std::vector<std::uint32_t> tailOffsets(FOffsets.begin() + std::ptrdiff_t(same), FOffsets.end());
    FBytes.truncate(kept);
    FOffsets.resize(same + 1);
    // Grown by half at least: a table that gains a row at a time would
    // otherwise move every offset at every change.
    if (FOffsets.capacity() < OldOfNew.size() + 1)
        FOffsets.reserve(std::max(OldOfNew.size() + 1, FOffsets.capacity() + FOffsets.capacity() / 2));
    for (size_t row = same; row < OldOfNew.size(); ++row) {
        const int old = OldOfNew[row];
        if (old >= int(same) && old < oldCount) {
            // Rows that follow each other as before (after one row changed,
            // all of them): their bytes in one piece, their ends moved by as
            // much as the piece moved.
            size_t run = 1;
            while (row + run < OldOfNew.size() && old + int(run) < oldCount &&
                   OldOfNew[row + run] == old + int(run))
                ++run;
            const size_t first = size_t(old) - same;
            const std::uint32_t begin = tailOffsets[first] - kept;
            const std::uint32_t end = tailOffsets[first + run] - kept;
            const std::uint32_t moved = std::uint32_t(FBytes.size()) - begin;
            FBytes.append(tail.constData() + begin, qsizetype(end - begin));
            for (size_t n = 1; n <= run; ++n)
                FOffsets.push_back(tailOffsets[first + n] - kept + moved);
            row += run - 1;
            continue;
        } else if (old >= 0 && old < int(same)) {
            // A row that moved behind rows that kept their place: its bytes
            // are in the buffer being appended to.
            const QByteArray bytes = At(old).toByteArray();
            FBytes.append(bytes);
        } else {
            Make(int(row), FBytes);
        }
        FOffsets.push_back(std::uint32_t(FBytes.size()));
    }
}

void TRowTexts::Reserve(int Rows)
{
    if (Rows <= Count())
        return;
    FOffsets.reserve(size_t(Rows) + 1);
    if (Count() == 0)
        return;
    const qsizetype bytes = FBytes.size() / Count() * Rows;
    // An eighth more: the rows to come may be longer.
    if (FBytes.capacity() < bytes)
        FBytes.reserve(bytes + bytes / 8);
}

bool TRowTexts::HasRoomFor(int Rows) const
{
    if (FOffsets.capacity() <= size_t(Rows))
        return false;
    return Count() == 0 || FBytes.capacity() >= FBytes.size() / Count() * Rows;
}

qsizetype TRowTexts::MemoryBytes() const
{
    return FBytes.capacity() + qsizetype(FOffsets.capacity() * sizeof(std::uint32_t));
}
