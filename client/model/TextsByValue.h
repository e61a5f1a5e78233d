#pragma once
// The texts of values that many rows of a table share (a date's text: a large
// table holds few dates), each made once. Meant for one pass over the rows, so
// that it never outlives the format settings its texts were made with.
#include <QHash>

#include <bit>
#include <cstdint>

template <class Text> class TTextsByValue
{
public:
    using TMake = Text (*)(double Value);

    explicit TTextsByValue(TMake Make) : FMake(Make) {}

    const Text& operator()(double Value)
    {
        // By the value's bits: 0 and -0 need not give one text.
        const auto key = std::bit_cast<std::uint64_t>(Value);
        auto found = FTexts.constFind(key);
        if (found == FTexts.cend())
            found = FTexts.insert(key, FMake(Value));
        return *found;
    }

private:
    TMake FMake;
    QHash<std::uint64_t, Text> FTexts;
};
