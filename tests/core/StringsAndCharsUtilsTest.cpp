/*
 * Checks the text helpers for truth words, counts, number tests, padding and cutting, display of
 * raw text, comparison and wildcard search. Most tests run a table of inputs through one function,
 * and several put the byte and the QString overload through the same cases. The yes word, the
 * format settings and the beep handler are shared state outside the tests. A test that changes one
 * of them must put it back, or later tests see the change.
 */
#include "core/StringsAndCharsUtils.h"
#include "platform/FormatSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace S = StringsAndCharsUtils;

TEST(StringsAndCharsUtils, TrueWords)
{
    struct Case
    {
        QByteArray text;
        bool expected;
    };
    // Case is ignored but nothing is trimmed, so "ja " is false. A number counts only as "1"; "-1"
    // is false although it is not zero.
    const Case cases[] = {
        {"ja", true},   {"Yes", true},   {"1", true},    {"vonmiraus", true}, {"J", true},
        {"wahr", true}, {"Aktiv", true}, {"TRUE", true}, {"jau", true},       {"nein", false},
        {"0", false},   {"", false},     {"ja ", false}, {"y", false},        {"-1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S::TextToBool(c.text), c.expected) << c.text.constData();
}

TEST(StringsAndCharsUtils, TranslatedYesWordCountsToo)
{
    // The word is a changeable variable of the namespace, so its old value is kept for the tests
    // that follow.
    const QString saved = S::YesUpperText;
    // Given in upper case, while the text asked about may be in any case: "oui" matches "OUI".
    S::YesUpperText = QStringLiteral("OUI");
    EXPECT_TRUE(S::TextToBool("oui"));
    EXPECT_TRUE(S::TextToBool("ja"));
    // EXPECT failures do not leave the test, so this line is reached even if a check above fails.
    S::YesUpperText = saved;
    EXPECT_FALSE(S::TextToBool("oui"));
}

TEST(StringsAndCharsUtils, CountWithNoun)
{
    // Only exactly 1 takes the singular; 0 and -1 take the plural.
    EXPECT_EQ(S::CountWithNoun(1, "Auftrag", QString::fromUtf8("Aufträge")), QStringLiteral("1 Auftrag"));
    EXPECT_EQ(S::CountWithNoun(0, "Auftrag", QString::fromUtf8("Aufträge")), QString::fromUtf8("0 Aufträge"));
    EXPECT_EQ(S::CountWithNoun(12, "Patient", "Patienten"), QStringLiteral("12 Patienten"));
    EXPECT_EQ(S::CountWithNoun(-1, "Tag", "Tage"), QStringLiteral("-1 Tage"));
}

TEST(StringsAndCharsUtils, NumberAndDigitTexts)
{
    struct Case
    {
        QString text;
        bool number;
        bool digits;
    };
    // An empty text passes both checks, so a caller that needs a value must test for emptiness
    // itself. Signs, comma and dot are fine for a number but not for digits; an exponent or a
    // leading blank is refused by both.
    const Case cases[] = {
        {"", true, true},
        {"0123", true, true},
        {"-1,5", true, false},
        {"+1.000", true, false},
        {"1e5", false, false},
        {" 1", false, false},
        {QString::fromUtf8("١٢"), false, false}, // Arabic-Indic digits are no digits here
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S::IsNumberText(c.text), c.number) << c.text.toStdString();
        EXPECT_EQ(S::IsDigitText(c.text), c.digits) << c.text.toStdString();
    }
    // A copy of the German settings with one changed separator, so a different answer can only
    // come from that character.
    TFormatSettings other = FormatSettings::German();
    other.DecimalSeparator = u'#';
    TScopedFormatSettings scoped(other);
    // The separator is looked up when the function is called: with "#" in force, "1#5" is a number
    // and "1,5" no longer is.
    EXPECT_TRUE(S::IsNumberText(QStringLiteral("1#5")));
    EXPECT_FALSE(S::IsNumberText(QStringLiteral("1,5")));
}

TEST(StringsAndCharsUtils, PaddingAndCutting)
{
    EXPECT_EQ(S::PadLeftChar(u'0', 3, "7"), QStringLiteral("007"));
    // The width is a limit too: a longer text loses its end, so "12345" at width 3 becomes "123",
    // and width 0 leaves nothing.
    EXPECT_EQ(S::PadLeftChar(u'0', 3, "12345"), QStringLiteral("123"));
    EXPECT_EQ(S::PadLeftChar(u'0', 0, "7"), QString());
    EXPECT_EQ(S::CutTrailingCRLF("abc\r\n"), QByteArray("abc"));
    // One pair is removed per call, and only the full pair; a lone line feed stays.
    EXPECT_EQ(S::CutTrailingCRLF("abc\r\n\r\n"), QByteArray("abc\r\n"));
    EXPECT_EQ(S::CutTrailingCRLF("abc\n"), QByteArray("abc\n"));
    EXPECT_EQ(S::CutTrailingCRLF("\r\n"), QByteArray(""));
    EXPECT_EQ(S::CutTrailingChar("a;b;", u';'), QStringLiteral("a;b"));
    // A text that is nothing but the character is kept, so ";" does not turn into an empty string.
    // The byte version below follows the same rule.
    EXPECT_EQ(S::CutTrailingChar(";", u';'), QStringLiteral(";"));
    EXPECT_EQ(S::CutTrailingChar("", u';'), QString());
    EXPECT_EQ(S::CutTrailingCharA("a|", '|'), QByteArray("a"));
    EXPECT_EQ(S::CutTrailingCharA("|", '|'), QByteArray("|"));
}

// Control characters become "?"; everything else, umlauts and the 8-bit
// letters of the code page among it, stays as it is.
TEST(StringsAndCharsUtils, PrintableMasksControlCharactersOnly)
{
    // The NUL case passes its length of 9 because the literal would otherwise end at the NUL. Of
    // the escape sequence only the ESC byte is masked; "[2J" is ordinary text and remains.
    const struct
    {
        const char* Name;
        QByteArray Raw;
        QByteArray Shown;
    } cases[] = {
        {"plain", "4711-A", "4711-A"},
        {"line ends and tab", "a\r\nb\tc", "a??b?c"},
        {"NUL, ESC and DEL", QByteArray("a\0b\x1b[2Jc\x7f", 9), "a?b?[2Jc?"},
        {"8-bit letters", "M\xfcller \x80 \xa0", "M\xfcller \x80 \xa0"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(S::Printable(c.Raw), c.Shown);
        // Latin-1 turns each byte into the character of the same code, so the QString overload
        // meets the same values, 0x80 included, and must let them pass too.
        EXPECT_EQ(S::Printable(QString::fromLatin1(c.Raw)), QString::fromLatin1(c.Shown));
    }
}

// A text up to its limit stays whole; a longer one is cut and ends in "...",
// within the limit, and never in half of a character.
TEST(StringsAndCharsUtils, PrintableLeftCutsToItsLimit)
{
    const struct
    {
        const char* Name;
        QByteArray Raw;
        // The limit includes the three dots. With 8, "abcdefghi" keeps 5 characters plus the dots;
        // with 3, only the dots are left.
        qsizetype Max;
        QByteArray Shown;
    } cases[] = {
        {"shorter", "abc", 8, "abc"},
        {"as long as the limit", "abcdefgh", 8, "abcdefgh"},
        {"longer", "abcdefghi", 8, "abcde..."},
        {"a control character in the kept part", "a\nbcdefghi", 8, "a?bcd..."},
        {"the smallest limit", "abcd", 3, "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(S::PrintableLeft(c.Raw, c.Max), c.Shown);
        EXPECT_EQ(S::PrintableLeft(QString::fromLatin1(c.Raw), c.Max), QString::fromLatin1(c.Shown));
    }
    // "𝄞" is two UTF-16 units: it goes whole or not at all.
    const QString clefs = QStringLiteral("a\U0001D11E\U0001D11Eb");
    // The text is 1 + 2 + 2 + 1 = 6 units long and just fits.
    EXPECT_EQ(S::PrintableLeft(clefs, 6), clefs);
    // Limit 5 leaves 2 units beside the dots. After "a" only half a clef would fit, so it is
    // dropped and the result is 4 units long, one below the limit.
    EXPECT_EQ(S::PrintableLeft(clefs, 5), QStringLiteral("a..."));
    EXPECT_EQ(S::PrintableLeft(clefs, 4), QStringLiteral("a..."));
}

TEST(StringsAndCharsUtils, SameTextAndLetters)
{
    EXPECT_TRUE(S::SameTextA("M\xdcLLER", "m\xfcller")); // MÜLLER / müller in the system code page
    // Case folds here but umlauts are not spelled out: "ue" and "ü" differ, whereas the wildcard
    // text search further down treats them as equal.
    EXPECT_FALSE(S::SameTextA("Mueller", "M\xfcller"));
    EXPECT_TRUE(S::HasLetter(QString::fromUtf8("12ä")));
    EXPECT_FALSE(S::HasLetter(QStringLiteral("12.03.")));
    EXPECT_EQ(S::BoolToText(true), QStringLiteral("True"));
    EXPECT_EQ(S::BoolToText(false), QStringLiteral("False"));
}

TEST(StringsAndCharsUtils, WildcardMatch)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        bool expected;
    };
    // Case counts, and "*" may stand for nothing. A pattern of just "?" is not a one-character
    // wildcard: "what?" matches it and "what" does not. The mississippi cases need a retry:
    // "m*issip*i" fails at the first "iss" and matches only once the star has taken "iss".
    const Case cases[] = {
        {"Mueller", "M*r", true},
        {"Mueller", "M*", true},
        {"Mueller", "*", true},
        {"", "*", true},
        {"", "", true},
        {"abc", "", false},
        {"abc", "a?c", true},
        {"abc", "a?", false},
        {"abc", "*b*", true},
        {"abc", "*B*", false},
        {"aXbXc", "a*b*c", true},
        {"ab", "a*b*c", false},
        {"mississippi", "*sip*", true},
        {"mississippi", "m*issip*i", true},
        {"what?", "?", true},
        {"what", "?", false},
        {"a", "??", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S::WildcardMatch(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
}

TEST(StringsAndCharsUtils, WildcardTextFoldsCaseAndUmlauts)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        bool expected;
    };
    // Both sides are folded, so "ü" meets "ue" and "ß" meets "ss" in either direction. Other
    // accents fold in case only: "É" finds "é", but "e" does not. An empty pattern matches any
    // text here, while WildcardMatch refuses "abc" for it.
    const Case cases[] = {
        {"Müller", "*MUE*", true}, {"Mueller", "*mü*", true}, {"Müller", "", true}, {"Öztürk", "oez*", true},
        {"Ärzte", "*rzt*", true},  {"Meier", "*mü*", false},  {"", "", true},       {"", "*", true},
        {"müller", "*MUE*", true}, {"jürgen", "*ÜR*", true},  {"Straße", "*strasse*", true},
        {"Café Nord", "*CAFÉ*", true}, {"Café Nord", "*cafe*", false}, {"what?", "?", true},
        {"Müller-Lüdenscheidt", "m*l?e*", true}, {"Schulz", "*müller*", false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // Kept unfolded for the first call. MatchesFoldedWildcard expects only its pattern folded
        // beforehand; the text goes in as it is.
        const QString pattern = QString::fromUtf8(c.pattern);
        EXPECT_EQ(S::MatchesWildcardText(text, pattern), c.expected) << c.text << " / " << c.pattern;
        // The pattern prepared once for many texts gives the same answers.
        EXPECT_EQ(S::MatchesFoldedWildcard(text, S::FoldWildcardPattern(pattern)), c.expected)
            << c.text << " / " << c.pattern;
    }
}

TEST(StringsAndCharsUtils, BeepGoesToTheInstalledHandler)
{
    S::Beep(); // without a handler: nothing happens
    int beeps = 0;
    // The handler holds a reference to the local counter, so it must be removed before the test
    // ends, or a later Beep would write to a dead variable.
    S::SetBeepHandler([&] { ++beeps; });
    S::Beep();
    S::SetBeepHandler(nullptr);
    S::Beep();
    // Of three calls only the middle one had a handler, so 1 also proves that nullptr removed it.
    EXPECT_EQ(beeps, 1);
}
