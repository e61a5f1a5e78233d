/*
 * Runs tables of inputs through the byte-text helpers that search, replace and test prefixes in
 * either ASCII case, and through the one that trims blanks. A row pairs an input with its expected
 * result, and EXPECT lets the remaining rows run after one fails.
 */
#include "persistence/XMLLibText.h"

#include <gtest/gtest.h>

TEST(XMLLibText, SearchAndReplaceIgnoreAsciiCase)
{
    struct Case
    {
        const char* text;
        const char* what;
        // Byte offset where the search begins; a match lying before it is passed over.
        qsizetype from;
        // Counted from the start of the text, not from the offset: "]]>]]>" searched from 1 gives
        // 3. No match gives -1. An empty pattern matches at the offset itself, but only inside the
        // text: in "abc", 2 gives 2 and 4 gives -1.
        qsizetype at;
    };
    const Case cases[] = {
        {"a]]&gt;b", "]]&gt;", 0, 1},
        {"a]]&GT;b", "]]&gt;", 0, 1},
        // Candidates for the first byte that do not go on to a match.
        {"]]]]&gt;", "]]&gt;", 0, 2},
        {"]]>]]>", "]]>", 1, 3},
        {"x]]", "]]>", 0, -1},
        {"\r\n\r", "\r\n", 1, -1},
        // Letters are matched in either case, wherever they start.
        {"aAbAB", "ab", 0, 1},
        {"xyzAB", "ab", 0, 3},
        {"ab", "abc", 0, -1},
        {"", "a", 0, -1},
        {"abc", "", 2, 2},
        {"abc", "", 4, -1},
        {"abc", "c", 3, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XMLLib::IndexOfNoCase(QByteArray(c.text), QByteArrayView(c.what), c.from), c.at)
            << c.text << " / " << c.what;

    // Both matches are replaced, including the one in capitals that ends the text.
    EXPECT_EQ(XMLLib::ReplaceNoCase("a]]&gt;b]]&GT;", "]]&gt;", "]]>"), QByteArray("a]]>b]]>"));
    EXPECT_EQ(XMLLib::ReplaceNoCase("a\r\nb\r\n", "\r\n", "\n"), QByteArray("a\nb\n"));
    EXPECT_EQ(XMLLib::ReplaceNoCase("nothing", "]]>", "x"), QByteArray("nothing"));
}

TEST(XMLLibText, BlanksAreTrimmedFromBothEnds)
{
    const struct
    {
        // A view rather than a C string, so a row can give its length and hold NUL bytes.
        QByteArrayView text;
        // Bytes 0x00 to 0x20 count as blanks. Bytes above 127 must stay, though they are negative
        // where char is signed.
        QByteArrayView trimmed;
    } cases[] = {
        {"", ""}, {" \t\r\n", ""}, {"a", "a"}, {" a b\x01", "a b"}, {QByteArrayView("\0x\0", 3), "x"},
        // Runs longer than a word, and the bytes right above a blank, right
        // below a letter and above 127 inside them.
        {"                  ", ""},
        {"         \x20\x20\x1F!          ", "!"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17 x", "x"},
        {"        \xA0        ", "\xA0"},
        {"       \xFF\x80            ", "\xFF\x80"},
        {"                \x7F", "\x7F"},
        {"a                 b", "a                 b"},
        {"\x21       \x21", "\x21       \x21"},
    };
    // Printed as hex because many rows hold control bytes.
    for (const auto& c : cases)
        EXPECT_EQ(XMLLib::TrimBlanks(c.text), c.trimmed) << c.text.toByteArray().toHex().constData();
}

TEST(XMLLibText, PrefixesMatchInEitherAsciiCase)
{
    const struct
    {
        QByteArrayView text;
        const char* what;
        // A text shorter than the prefix is no match, and an empty prefix matches even an empty
        // text.
        bool starts;
    } cases[] = {
        {"<!DOCTYPE x>", "<!DOCTYPE", true},
        {"<!doctype x>", "<!DOCTYPE", true},
        {"<!DOCTYP", "<!DOCTYPE", false},
        {"XML-stylesheet", "xml-stylesheet", true},
        {"xmk", "xml", false},
        // Latin-1 letters never fold to an ASCII one.
        {"\xCDml", "iml", false},
        {"\xEDml", "Iml", false},
        {QByteArrayView("<!\0-", 4), "<!--", false},
        {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XMLLib::StartsWithNoCase(c.text.data(), c.text.data() + c.text.size(), c.what), c.starts)
            << c.text.toByteArray().toHex().constData() << " / " << c.what;
}
