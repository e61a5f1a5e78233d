/*
 * Checks the conversion between one-byte ANSI text and QString in both directions: all byte values
 * survive a round trip, chosen bytes map to fixed characters, and characters that have no byte
 * become question marks.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, EveryByteRoundTrips)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = CodePage::AnsiToUnicode(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(CodePage::UnicodeToAnsi(text), all);
}

TEST(CodePage, KnownCharacters)
{
    struct Case { unsigned char byte; char16_t ch; };
    // 0x81 has no character of its own in Windows-1252 and maps to the control character of the
    // same number, so it too can be turned back into its byte.
    const Case cases[] = {
        {0x41, u'A'}, {0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x8A, u'\u0160'},
        {0x9F, u'\u0178'}, {0xA0, u'\u00A0'}, {0xC4, u'\u00C4'}, {0xDF, u'\u00DF'},
        {0xFC, u'\u00FC'}, {0xFF, u'\u00FF'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodePage::AnsiToChar(c.byte).unicode(), c.ch) << int(c.byte);
        EXPECT_EQ(static_cast<unsigned char>(CodePage::CharToAnsi(QChar(c.ch))), c.byte) << int(c.byte);
    }
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarks)
{
    // Cyrillic, a CJK character and one outside the BMP (a surrogate pair: one '?').
    const QString text = QString::fromUtf8("a\xD0\x96\xE4\xB8\xAD\xF0\x9F\x98\x80z");
    EXPECT_EQ(CodePage::UnicodeToAnsi(text), QByteArray("a???z"));
    EXPECT_FALSE(CodePage::IsAnsiChar(QChar(0x0416)));
    EXPECT_TRUE(CodePage::IsAnsiChar(QChar(0x20AC)));
}
