#include "persistence/XMLLibText.h"

#include <gtest/gtest.h>

TEST(XMLLibText, SearchAndReplaceIgnoreAsciiCase)
{
    struct Case
    {
        const char* text;
        const char* what;
        qsizetype from;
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

    EXPECT_EQ(XMLLib::ReplaceNoCase("a]]&gt;b]]&GT;", "]]&gt;", "]]>"), QByteArray("a]]>b]]>"));
    EXPECT_EQ(XMLLib::ReplaceNoCase("a\r\nb\r\n", "\r\n", "\n"), QByteArray("a\nb\n"));
    EXPECT_EQ(XMLLib::ReplaceNoCase("nothing", "]]>", "x"), QByteArray("nothing"));
}

TEST(XMLLibText, BlanksAreTrimmedFromBothEnds)
{
    const struct
    {
        QByteArrayView text;
        QByteArrayView trimmed;
    } cases[] = {
        {"", ""}, {" \t\r\n", ""}, {"a", "a"}, {" a b\x01", "a b"}, {QByteArrayView("\0x\0", 3), "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XMLLib::TrimBlanks(c.text), c.trimmed) << c.text.toByteArray().toHex().constData();
}
