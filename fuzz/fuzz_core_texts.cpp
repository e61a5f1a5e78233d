// Texts from files, peers and operators through the tokenizer, the number and
// date readers, the pattern language and the character-set conversions.
#include "core/DateTimeUtils.h"
#include "core/FormatUtils.h"
#include "core/StringsAndCharsUtils.h"
#include "core/WMisc.h"
#include "core/WStrings.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/NumberFormat.h"

#include <cstddef>
#include <cstdint>

// Turns one input into both the text and the parameters of each call, so a mutation can change
// them together. Only the token count and the converted lengths are checked; the other results are
// discarded, and those calls just have to return without crashing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A fixed "today" keeps runs repeatable.
    static const bool fixed = (Clock::SetFixed(46095.5), true);
    (void)fixed;
    if (size > 4096)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = CodePage::AnsiToUnicode(bytes);
    // Ranges from -1 to 2: a first byte of 7 gives 7 % 4 - 1 = 2. Empty input has no data[0] to
    // read and takes 1.
    const int skip = size > 0 ? int(data[0] % 4) - 1 : 1;

    TTokenizer tokenizer(text, skip, text.left(2));
    const int count = tokenizer.TokenCount();
    int read = 0;
    // The bound lets read reach count + 1 at most, so a tokenizer that never reports its end traps
    // below instead of hanging, as does one that ends early.
    while (!tokenizer.TokenEnd() && read <= count) {
        tokenizer.TokenNext();
        ++read;
    }
    if (read != count)
        __builtin_trap();

    FormatUtils::TextToIntDef(text, 0);
    FormatUtils::TextToFloatDef(text, 0);
    FormatUtils::CurrencyTextToFloat(text, 0);
    // The digits argument becomes -7, 0, 7 or 14; text that is no number is formatted as 0.
    FormatUtils::FloatToTextDigits(0, skip * 7, true, NumberFormat::TryStrToFloat(text).value_or(0));
    DateFormat::TryStrToDate(text);
    DateFormat::TryStrToTime(text);
    DateFormat::FormatDateTime(text, 46095.378);
    DateTimeUtils::CompleteDateText(text);
    DateTimeUtils::BDTDateToDateTime(text, 29, true);
    DateTimeUtils::BDTTimeToDateTime(text);
    WMisc::QuarterTextToDate(bytes);
    StringsAndCharsUtils::TextToBool(bytes);

    // Five characters split into two and three.
    const QString half = text.left(text.size() / 2);
    StringsAndCharsUtils::MatchesWildcardText(text.mid(half.size()), half);
    WStrings::ReplaceText(text, half.left(3), QStringLiteral("x"), skip, skip);

    for (const TCharCode code : {ccASCII7, ccASCII8}) {
        // Conversion is character for character, so lengths never change.
        if (WStrings::CharCodeToText(text, code).size() != text.size() ||
            WStrings::TextToCharCode(text, code).size() != text.size())
            __builtin_trap();
    }
    return 0;
}
