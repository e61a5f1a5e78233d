/*
 * Checks the conversions between numbers and German text, mostly with tables of input and expected
 * result. The parsers get -1 as the default, so a row expecting -1 means the text was refused.
 */
#include "core/FormatUtils.h"
#include "platform/FormatSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace F = FormatUtils;

TEST(FormatUtils, TextToIntDef)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"15091", 15091},
        {"1.234.567", 1234567},
        {"1.2.3.4", -1},
        {"1.234", 1234},
        {"-42", -42},
        {" 80 ", 80},
        {"", -1},
        {"abc", -1},
        {"12a", -1},
        {"2147483647", 2147483647},
        {"2.147.483.648", -1},
        {"1,5", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(F::TextToIntDef(c.text, -1), c.expected) << c.text;
    EXPECT_EQ(F::IntToText(-1234), QStringLiteral("-1234"));
}

// A single point is a decimal point here: "1.234" is 1.234, while TextToIntDef reads 1234. Several
// points need proper groups. Letters are dropped, which turns "1e5" into 15.
TEST(FormatUtils, TextToFloatDef)
{
    struct Case
    {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"1.234,56", 1234.56},
        {"12,5", 12.5},
        {"12.5", 12.5},
        {"1.234", 1.234},
        {"1.234.567,5", 1234567.5},
        {"-3,25", -3.25},
        {"EUR 7,50", 7.5},
        {"1,5.3", -1},
        {"1.2.3", -1},
        {"", -1},
        {"abc", -1},
        {"1/2", -1},
        {"10+5", -1},
        {"1e5", 15},
        {",5", 0.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(F::TextToFloatDef(QString::fromUtf8(c.text), -1), c.expected) << c.text;
}

// With cut set, trailing zeros go, and the comma with them if nothing follows. Ties go to the even
// digit, so 2.5 gives "2", and -0.0004 rounds to "0" without a sign.
TEST(FormatUtils, FloatToTextDigits)
{
    struct Case
    {
        int digits;
        bool cut;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {2, true, 12.50, "12,5"}, {2, true, 12.00, "12"},  {2, false, 12.00, "12,00"},
        {0, true, 12.0, "12"},    {2, true, 0.05, "0,05"}, {10, true, 0.1, "0,1"},
        {20, true, 0.1, "0,1"},   {2, true, 2.5, "2,5"},   {0, false, 2.5, "2"},
        {1, true, 100.0, "100"},  {3, true, -0.0004, "0"}, {2, true, 1e20, "100000000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(F::FloatToTextDigits(99, c.digits, c.cut, c.value), QString(c.expected))
            << c.value << " / " << c.digits;
}

// Text without any digits gives the default, but "10+5", which has digits and is no number, gives
// 0.
TEST(FormatUtils, CurrencyTextToFloat)
{
    struct Case
    {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"SFR. 1.250,50", 1250.5},
        {"-SFR 20", 20},
        {"sfr 3,5", 3.5},
        {"ÖS 100", 100},
        {"12,50 €", 12.5},
        {"1.250,50", 1250.5},
        {"-7,5", -7.5},
        {"10+5", 0},
        {"", -1},
        {"   ", -1},
        {"€", -1},
        {"abc", -1},
        {"1.234.567,89 €", 1234567.89},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(F::CurrencyTextToFloat(QString::fromUtf8(c.text), -1), c.expected) << c.text;
}

TEST(FormatUtils, CommasAndCounting)
{
    EXPECT_EQ(F::CommasToPoints("1,2,3"), QStringLiteral("1.2.3"));
    EXPECT_EQ(F::CountChar(u'a', "Anna", false), 1);
    // The last argument makes the count ignore case, so the capital "A" is counted too.
    EXPECT_EQ(F::CountChar(u'a', "Anna", true), 2);
    EXPECT_EQ(F::CountChar(u'x', "", true), 0);
}
