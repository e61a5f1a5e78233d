#include "core/BASE64Codec.h"

#include <gtest/gtest.h>

TEST(BASE64Codec, EncodesAndDecodesStandardForm)
{
    struct Case
    {
        QByteArray data;
        QByteArray text;
    };
    const Case cases[] = {
        {"", ""},        {"a", "YQ=="},        {"ab", "YWI="},
        {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {QByteArray("\xFB\xFF\xBF\x00", 4), "+/+/AA=="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BASE64Codec::Base64EncodeStr(c.data), c.text);
        EXPECT_EQ(BASE64Codec::Base64DecodeStr(c.text), c.data) << c.text.toStdString();
    }
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(BASE64Codec::Base64DecodeStr(BASE64Codec::Base64EncodeStr(all)), all);
}

TEST(BASE64Codec, AnythingMalformedDecodesToNothing)
{
    const char* bad[] = {
        "YWJjZ",    // not a multiple of four
        "YWJ",      //
        "YW=j",     // "=" followed by a digit
        "Y===",     // three padding characters
        "====",     //
        "YQ==YWJj", // padding inside the text
        "YW J",     // a blank
        "YWJ\n",    // a line break
        "YW-_",     // URL-safe alphabet
        "YWJ\xC3",  // a byte outside ASCII
    };
    for (const char* text : bad)
        EXPECT_TRUE(BASE64Codec::Base64DecodeStr(text).isEmpty()) << text;
}
