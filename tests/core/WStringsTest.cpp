/*
 * Pins down the tokenizer, the text helpers and the conversion of older character sets, mostly
 * with tables of input and expected result. Positions and occurrence numbers count from 1, and 0
 * stands for not found or has a meaning of its own as an argument. A tokenizer carries a position
 * which TokenNext moves, Reset sets back and TokenCount leaves alone. The character set tests
 * convert in both directions, since TextToCharCode has to undo CharCodeToText.
 */
#include "core/WStrings.h"
#include "platform/CodePage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Reads on from the current position without a Reset, so tokens taken earlier are missing from the
// result.
QStringList AllTokens(TTokenizer& tokenizer)
{
    QStringList tokens;
    while (!tokenizer.TokenEnd())
        tokens << tokenizer.TokenNext();
    return tokens;
}

} // namespace

TEST(Tokenizer, SplitsFields)
{
    struct Case
    {
        QString text;
        // How many separators in a row make up one gap; 0 or less means no limit.
        int skip;
        QString separators;
        QStringList expected;
    };
    // With a skip of 1, each further separator yields an empty field, but one at the very end only
    // closes the last field: "a;" has one field and "a;;" two. With a skip of 2, the four
    // characters CR LF CR LF are two gaps with one empty token between them.
    const Case cases[] = {
        {"a;;b", 1, ";", {"a", "", "b"}},
        {";a", 1, ";", {"", "a"}},
        {"a;", 1, ";", {"a"}},
        {"a;;", 1, ";", {"a", ""}},
        {"", 1, ";", {}},
        {"a|b||c|", 1, "|", {"a", "b", "", "c"}},
        {"1;2,3", 1, ";,", {"1", "2", "3"}},
        // Skip width 2 over CR LF: a line break is one gap, an empty line one token.
        {"x\r\n\r\ny\r\n", 2, "\r\n", {"x", "", "y"}},
        // No limit: runs collapse and leading separators are skipped.
        {"  a, b.", 0, "", {"a", "b"}},
        {";;a;;;b;;", -5, ";", {"a", "b"}},
    };
    for (const Case& c : cases) {
        TTokenizer tokenizer(c.text, c.skip, c.separators);
        // Counting comes before reading, so the next check also shows that it did not use up any
        // tokens.
        EXPECT_EQ(tokenizer.TokenCount(), c.expected.size()) << c.text.toStdString();
        EXPECT_EQ(AllTokens(tokenizer), c.expected) << c.text.toStdString();
        // An empty result can also be a real empty field, so loops have to ask TokenEnd rather
        // than test the token.
        EXPECT_EQ(tokenizer.TokenNext(), QString()) << "after the end";
    }
}

TEST(Tokenizer, CountingInTheMiddleKeepsThePosition)
{
    TTokenizer tokenizer(QStringLiteral("one|two|three"), 1, QStringLiteral("|"));
    EXPECT_EQ(tokenizer.TokenNext(), QStringLiteral("one"));
    // Counts the whole text, not just what is left: one token is already read and the result is
    // still 3.
    EXPECT_EQ(tokenizer.TokenCount(), 3);
    EXPECT_EQ(tokenizer.TokenNext(), QStringLiteral("two"));
    // The start of the token just read, counted from 1: "one" takes 1 to 3, the separator 4, and
    // "two" begins at 5.
    EXPECT_EQ(tokenizer.TokenAt(), 5);
    tokenizer.Reset();
    EXPECT_EQ(tokenizer.TokenNext(), QStringLiteral("one"));
    EXPECT_EQ(tokenizer.TokenSep(true), QString());
}

TEST(Tokenizer, DefaultSeparators)
{
    const QString set = TTokenizer::DefaultSeparators();
    // The NUL among them counts as a member, so code that treats the set as zero-terminated would
    // lose whatever follows it.
    EXPECT_EQ(set.size(), 24);
    for (const char16_t c : {u' ', u'\0', u'\t', u'\n', u'\r', u'\x1A', u'\x8D', u',', u'\\', u'*', u'#'})
        EXPECT_TRUE(set.contains(QChar(c))) << int(c);
    EXPECT_FALSE(set.contains(u'|'));
    EXPECT_FALSE(set.contains(u'_'));
}

TEST(WStrings, PiecesAndPadding)
{
    EXPECT_EQ(WStrings::Spaces(3), QStringLiteral("   "));
    // A negative count is treated as 0.
    EXPECT_EQ(WStrings::Spaces(-1), QString());
    EXPECT_EQ(WStrings::RepeatText(QStringLiteral("ab"), 3), QStringLiteral("ababab"));
    EXPECT_EQ(WStrings::RepeatText(QStringLiteral("ab"), 0), QString());
    EXPECT_EQ(WStrings::LeftText(QStringLiteral("abcdef"), 2), QStringLiteral("ab"));
    EXPECT_EQ(WStrings::LeftText(QStringLiteral("ab"), 5), QStringLiteral("ab"));
    EXPECT_EQ(WStrings::RightText(QStringLiteral("abcdef"), 2), QStringLiteral("ef"));
    EXPECT_EQ(WStrings::RightText(QStringLiteral("abcdef"), -2), QString());
    // The result has exactly the given width: shorter text is filled up on the right and longer
    // text is cut, so "12345" loses its last two digits.
    EXPECT_EQ(WStrings::PadRightChar(QStringLiteral("7"), 3, u'0'), QStringLiteral("700"));
    EXPECT_EQ(WStrings::PadRightChar(QStringLiteral("12345"), 3, u'0'), QStringLiteral("123"));
}

TEST(WStrings, ReplaceText)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        const char* replacement;
        // Number of the first occurrence to replace, counted from 1; 0 acts like 1.
        int first;
        // Largest number of replacements, 0 for no limit.
        int max;
        const char* expected;
    };
    const Case cases[] = {
        {"a.b.c.d", ".", "-", 1, 0, "a-b-c-d"}, {"a.b.c.d", ".", "-", 2, 0, "a.b-c-d"},
        {"a.b.c.d", ".", "-", 2, 1, "a.b-c.d"}, {"a.b.c.d", ".", "-", 0, 1, "a-b.c.d"},
        {"a.b.c.d", ".", "-", 4, 0, "a.b.c.d"}, {"aaaa", "aa", "b", 1, 0, "bb"},
        {"aaa", "aa", "x", 1, 0, "xa"},         {"abc", "", "x", 1, 0, "abc"},
        {"abcabc", "bc", "", 1, 0, "aa"},
    };
    // With first 2 and max 1, "a.b.c.d" keeps its first dot, changes the second and leaves the
    // third. The search goes on behind each match, so "aaa" with "aa" becomes "xa". An empty
    // pattern changes nothing.
    for (const Case& c : cases)
        EXPECT_EQ(WStrings::ReplaceText(c.text, c.pattern, c.replacement, c.first, c.max),
                  QString(c.expected))
            << c.text << " " << c.pattern << " " << c.first << " " << c.max;
}

TEST(WStrings, CountingAndFindingOccurrences)
{
    const QString date = QStringLiteral("01.02.2020");
    // The third argument picks the occurrence, with 0 for the last one; the fourth is the number
    // of characters to pass over first. The dots stand at 3 and 6, so passing over 3 characters
    // makes the dot at 6 the first.
    EXPECT_EQ(WStrings::PosOfOccurrence(".", date, 1, 0), 3);
    EXPECT_EQ(WStrings::PosOfOccurrence(".", date, 2, 0), 6);
    EXPECT_EQ(WStrings::PosOfOccurrence(".", date, 0, 0), 6);
    EXPECT_EQ(WStrings::PosOfOccurrence(".", date, 3, 0), 0);
    EXPECT_EQ(WStrings::PosOfOccurrence(".", date, 1, 3), 6);
    EXPECT_EQ(WStrings::PosOfOccurrence("x", date, 0, 0), 0);
    EXPECT_EQ(WStrings::CountSubText(".", date, -1), 2);
    // Passes over "01." and so counts only the second dot; the negative offset above counts from
    // the beginning.
    EXPECT_EQ(WStrings::CountSubText(".", date, 3), 1);
    // Matches do not overlap: two pairs are found and the fifth letter is left over.
    EXPECT_EQ(WStrings::CountSubText("aa", "aaaaa", 0), 2);
    EXPECT_EQ(WStrings::CountSubText("", "abc", 0), 0);
}

TEST(WStrings, CharacterFilters)
{
    // The set of characters comes first and the text second, for both filters. Both are strings,
    // so the compiler would not notice a swap.
    EXPECT_EQ(WStrings::RemoveChars("\r\n", "a\r\nb\n"), QStringLiteral("ab"));
    EXPECT_EQ(WStrings::KeepChars("0123456789", "Tel. 0711/12 34"), QStringLiteral("07111234"));
    EXPECT_TRUE(WStrings::CharInSet(u'ü', QStringLiteral("äöü")));
    EXPECT_FALSE(WStrings::CharInSet(u'u', QStringLiteral("äöü")));
}

TEST(WStrings, TranslateChars)
{
    // Tables work by position: a becomes x, b becomes y and c becomes z.
    EXPECT_EQ(WStrings::TranslateChars("abc", "aabbcc", "xyz", true), QStringLiteral("xxyyzz"));
    // A short to-table is filled up with its last character.
    EXPECT_EQ(WStrings::TranslateChars("abc", "abcd", "x", true), QStringLiteral("xxxd"));
    // Any empty table leaves the text unchanged.
    EXPECT_EQ(WStrings::TranslateChars("abc", "abc", "", true), QStringLiteral("abc"));
    EXPECT_EQ(WStrings::TranslateChars("", "abc", "xyz", true), QStringLiteral("abc"));
    // Without first-match the replacements chain along the table.
    EXPECT_EQ(WStrings::TranslateChars("ab", "a", "bc", false), QStringLiteral("c"));
    // Stops after a has become b; the new b is not looked up again.
    EXPECT_EQ(WStrings::TranslateChars("ab", "a", "bc", true), QStringLiteral("b"));
}

TEST(WStrings, SevenBitGermanCharacterSet)
{
    struct Case
    {
        const char* sevenBit;
        const char* text;
    };
    // Brackets, backslash, braces, bar and tilde share their codes with the umlauts and ß, so a
    // real "[" in such a text is read as "Ä". The neighbours ^, _ and ` lie between the two groups
    // and must stay as they are.
    const Case cases[] = {
        {"Gr}~e", "Grüße"},
        {"[\\]{|}~", "ÄÖÜäöüß"},
        {"^_`", "^_`"},
        {"plain text 123", "plain text 123"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WStrings::CharCodeToText(QString::fromUtf8(c.sevenBit), ccASCII7),
                  QString::fromUtf8(c.text));
        EXPECT_EQ(WStrings::TextToCharCode(QString::fromUtf8(c.text), ccASCII7),
                  QString::fromUtf8(c.sevenBit));
    }
}

TEST(WStrings, DosCharacterSetConvertsOnlyItsListedPositions)
{
    // The file's bytes arrive read as the program's code page.
    auto read = [](unsigned char byte) { return CodePage::AnsiToUnicode(QByteArray(1, char(byte))); };
    struct Case
    {
        unsigned char dos;
        const char* text;
    };
    // Known pairs checked against literal characters. The loop over all bytes further down shows
    // only that something changes and comes back, not that it is the right character.
    const Case spots[] = {{0x15, "§"}, {0x80, "Ç"}, {0x81, "ü"}, {0x84, "ä"}, {0x8E, "Ä"},
                          {0x94, "ö"}, {0x99, "Ö"}, {0x9A, "Ü"}, {0x9C, "£"}, {0xA8, "¿"},
                          {0xAF, "»"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xF8, "°"}};
    for (const Case& c : spots) {
        EXPECT_EQ(WStrings::CharCodeToText(read(c.dos), ccASCII8), QString::fromUtf8(c.text)) << int(c.dos);
        EXPECT_EQ(WStrings::TextToCharCode(QString::fromUtf8(c.text), ccASCII8), read(c.dos)) << int(c.dos);
    }
    // The positions expected to change: 1 + 27 + 1 + 9 + 6 + 3 = 47, the number checked at the
    // end.
    auto listed = [](int b) {
        return b == 0x15 || (b >= 0x80 && b <= 0x9A) || b == 0x9C || (b >= 0xA0 && b <= 0xA8) ||
               (b >= 0xAA && b <= 0xAF) || b == 0xE1 || b == 0xE6 || b == 0xF8;
    };
    int converted = 0;
    // A listed byte must change and convert back to itself, which rules out two listed bytes
    // sharing one character. The others, such as 0x9B and 0xA9 in the gaps between the ranges,
    // must come through unchanged.
    for (int b = 0; b < 256; ++b) {
        const QString text = WStrings::CharCodeToText(read(b), ccASCII8);
        if (listed(b)) {
            ++converted;
            EXPECT_NE(text, read(b)) << b;
            EXPECT_EQ(WStrings::TextToCharCode(text, ccASCII8), read(b)) << b;
        } else {
            EXPECT_EQ(text, read(b)) << b;
        }
    }
    EXPECT_EQ(converted, 47);
}

TEST(WStrings, OtherCharacterSetsAndForeignCharactersPassThrough)
{
    // The emoji takes two UTF-16 units, so a conversion working unit by unit has to leave both
    // halves intact.
    const QString text = QString::fromUtf8("Müller € Жук 😀");
    EXPECT_EQ(WStrings::CharCodeToText(text, ccISO8859), text);
    EXPECT_EQ(WStrings::TextToCharCode(text, ccISO8859), text);
    // Automatic detection does not convert here: the text comes back as it was.
    EXPECT_EQ(WStrings::CharCodeToText(text, ccAutoDetect), text);
    // Characters outside the program's code page are not in any table and stay.
    EXPECT_EQ(WStrings::CharCodeToText(QString::fromUtf8("Жук 😀"), ccASCII8), QString::fromUtf8("Жук 😀"));
    // Only ü has a seven-bit code and becomes "}"; Ж has none and is kept rather than replaced by
    // a question mark.
    EXPECT_EQ(WStrings::TextToCharCode(QString::fromUtf8("Жük"), ccASCII7), QString::fromUtf8("Ж}k"));
}
