#pragma once
// The fixed tables of the xDT vocabulary behind TBDTManager (BDTUtils.h), and
// the reading of numbers in xDT values that BDTUtils' sources share.
#include "platform/CodePage.h"
#include "platform/NumberFormat.h"

#include <QByteArrayView>

#include <algorithm>
#include <optional>

namespace BDTUtilsNames {

// A value as a whole number, read as NumberFormat::TryStrToInt reads its
// text. Plain digits, nearly every id, date and quarter, are read without
// making a text for them: every field read would cost several otherwise.
inline std::optional<qint32> ValueToInt(QByteArrayView Value)
{
    if (!Value.isEmpty() && Value.size() <= 9 &&
        std::all_of(Value.begin(), Value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        qint32 number = 0;
        for (char c : Value)
            number = number * 10 + (c - '0');
        return number;
    }
    // Anything but blanks, a sign and digits is no number; random values are
    // refused here without a text.
    const auto mayBeNumber = [](char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == ' ' || (c >= '\t' && c <= '\r') ||
               c == '\xA0';
    };
    if (!std::all_of(Value.begin(), Value.end(), mayBeNumber))
        return std::nullopt;
    return NumberFormat::TryStrToInt(CodePage::AnsiToUnicode(Value.toByteArray()));
}

struct TFeldName
{
    int Kennung;
    const char* Name; // UTF-8
};

// An id range, both ends included.
struct TFeldBereich
{
    int Von;
    int Bis;
};

extern const TFeldName FeldNamen[];
extern const int FeldNamenCount;
extern const TFeldBereich NumerischeFelder[];
extern const int NumerischeFelderCount;
extern const TFeldBereich DatumsFelder[];
extern const int DatumsFelderCount;
extern const TFeldBereich FliesskommaFelder[];
extern const int FliesskommaFelderCount;

} // namespace BDTUtilsNames
