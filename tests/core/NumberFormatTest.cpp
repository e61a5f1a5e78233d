/*
 * Pins down how numbers become text with a decimal comma, how float and integer texts are read,
 * and how ties are rounded. Most tests walk a table of inputs and expected results. The readers
 * return an optional that is empty for bad text, so a refused text differs from a valid zero. Two
 * tests chain writer and reader: the short form must come back within a tolerance, the exact form
 * bit for bit.
 */
#include "platform/NumberFormat.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

TEST(NumberFormat, FixedDecimals)
{
    struct Case
    {
        double value;
        int decimals;
        const char* expected;
    };
    // Odd counts of decimals are pulled into range: -3 acts as 0, and 20 yields 18 places. A value
    // that rounds to zero loses its minus sign, as -0.001 does. 123456789012345.67 is first cut to
    // 15 digits, which gives 123456789012346, and then filled up with two zeros.
    const Case cases[] = {
        {0.05, 2, "0,05"},
        {12.5, 2, "12,50"},
        {1234567.891, 2, "1234567,89"},
        {-1.5, 1, "-1,5"},
        {7, 0, "7"},
        // Ties go to the even neighbour; 2.675 lies below its tie in binary.
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {0.125, 2, "0,12"},
        {2.675, 2, "2,67"},
        {-0.001, 2, "0,00"},
        // Only 15 significant digits are real; the rest are written as zeros.
        {0.1, 20, "0,100000000000000000"},
        {1.0 / 3, 17, "0,33333333333333300"},
        {1e20, 0, "100000000000000000000"},
        {1e20, 2, "100000000000000000000,00"},
        {123456789012345.67, 2, "123456789012346,00"},
        {5, -3, "5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberFormat::FormatFixed(c.value, c.decimals), QString::fromUtf8(c.expected))
            << c.value << " / " << c.decimals;
    // Neither value has digits, so the requested two decimals leave no trace in the text.
    EXPECT_EQ(NumberFormat::FormatFixed(std::numeric_limits<double>::quiet_NaN(), 2), QStringLiteral("NAN"));
    EXPECT_EQ(NumberFormat::FormatFixed(-std::numeric_limits<double>::infinity(), 2), QStringLiteral("-INF"));
}

TEST(NumberFormat, GeneralForm)
{
    struct Case
    {
        double value;
        const char* expected;
    };
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 is slightly above 0.3 but is written
    // as 0,3. The pairs of neighbours mark where the exponent form begins: fifteen integer digits
    // are still plain and 1e15 is not; 0.00001 is plain and 0.000001 is not.
    const Case cases[] = {
        {0, "0"},
        {1.5, "1,5"},
        {-0.25, "-0,25"},
        {100, "100"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3, "0,333333333333333"},
        {123456789012345, "123456789012345"},
        {1e15, "1E15"},
        {1.5e20, "1,5E20"},
        {0.00001, "0,00001"},
        {0.000001, "1E-6"},
        {-1.5e-7, "-1,5E-7"},
        {1e300, "1E300"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberFormat::FloatToStr(c.value), QString::fromUtf8(c.expected)) << c.value;
}

TEST(NumberFormat, FloatTextsAreReadWithTheGivenSeparator)
{
    struct Case
    {
        const char* text;
        std::optional<double> expected;
    };
    // Outer blanks are dropped, inner ones refused. Digits may be missing on one side of the comma
    // but not on both. A dot is refused even as a thousands mark, and 1e400 is refused instead of
    // becoming infinity.
    const Case cases[] = {
        {"1,5", 1.5},
        {" -2,5e3 ", -2500},
        {",5", 0.5},
        {"5,", 5},
        {"+7", 7},
        {"1E-2", 0.01},
        {"1.5", std::nullopt},
        {"1.234,5", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {",", std::nullopt},
        {"1e", std::nullopt},
        {"INF", std::nullopt},
        {"NAN", std::nullopt},
        {"1e400", std::nullopt},
        {"1 5", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberFormat::TryStrToFloat(QString::fromUtf8(c.text)), c.expected) << c.text;
    // The given separator replaces the comma and does not join it, so the comma text fails once
    // the dot is chosen.
    EXPECT_EQ(NumberFormat::TryStrToFloat(QStringLiteral("1.5"), u'.'), 1.5);
    EXPECT_FALSE(NumberFormat::TryStrToFloat(QStringLiteral("1,5"), u'.'));
}

TEST(NumberFormat, FormattedNumbersReadBack)
{
    const double values[] = {0.05, -1234.5678, 1e-7, 6.02214076e23, 1.0 / 7};
    for (const double v : values) {
        const auto back = NumberFormat::TryStrToFloat(NumberFormat::FloatToStr(v));
        // Stops the test before an empty optional is dereferenced.
        ASSERT_TRUE(back) << v;
        // The tolerance grows with the value. 1/7 comes back as 0.142857142857143, about 1.4e-16
        // off, where 1.4e-15 is allowed.
        EXPECT_NEAR(*back, v, std::fabs(v) * 1e-14) << v;
    }
}

TEST(NumberFormat, ExactFormReadsBackTheSameDouble)
{
    // Values that 15 digits identify keep the short form of FloatToStr.
    EXPECT_EQ(NumberFormat::FloatToStrExact(1.5), QStringLiteral("1,5"));
    EXPECT_EQ(NumberFormat::FloatToStrExact(0.1), QStringLiteral("0,1"));
    EXPECT_EQ(NumberFormat::FloatToStrExact(1e20), QStringLiteral("1E20"));
    // The sign of zero is kept, because the exact form must restore every bit.
    EXPECT_EQ(NumberFormat::FloatToStrExact(-0.0), QStringLiteral("-0"));
    EXPECT_EQ(NumberFormat::FloatToStrExact(std::nan("")), QStringLiteral("NAN"));
    // A date with milliseconds and a seventh needs more than 15 digits.
    EXPECT_EQ(NumberFormat::FloatToStrExact(1.0 / 7), QStringLiteral("0,14285714285714285"));
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kTiny = std::numeric_limits<double>::denorm_min();
    // The largest double is a hard case, as a text rounded upwards would overflow when read. The
    // smallest denormal must not collapse to zero.
    const double values[] = {45429.573059548611,    1.0 / 3, -2.0 / 3 * 1e-9, 6.02214076e23,
                             1.2345678901234568e17, kMax,    kTiny,           -0.0};
    for (const double v : values) {
        const QString text = NumberFormat::FloatToStrExact(v);
        const auto back = NumberFormat::TryStrToFloat(text);
        ASSERT_TRUE(back) << text.toStdString();
        // Bytes are compared because == treats -0.0 and 0.0 as equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&*back, &v, sizeof v), 0) << text.toStdString();
    }
}

TEST(NumberFormat, IntegerTexts)
{
    struct Case
    {
        const char* text;
        std::optional<qint32> expected;
    };
    // The values on both sides of the upper 32-bit limit show that overflow gives an empty result
    // and does not wrap. Leading zeros do not switch the base: 007 is 7.
    const Case cases[] = {
        {"42", 42},
        {" -7 ", -7},
        {"+3", 3},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<qint32>::min()},
        {"2147483648", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"1.0", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"1 2", std::nullopt},
        {"$10", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberFormat::TryStrToInt(QString::fromUtf8(c.text)), c.expected) << c.text;
    // The 64-bit reader must reach both ends of its range and refuse the first number beyond the
    // upper one.
    EXPECT_EQ(NumberFormat::TryStrToInt64(QStringLiteral("-9223372036854775808")),
              std::numeric_limits<qint64>::min());
    EXPECT_EQ(NumberFormat::TryStrToInt64(QStringLiteral("9223372036854775807")),
              std::numeric_limits<qint64>::max());
    EXPECT_FALSE(NumberFormat::TryStrToInt64(QStringLiteral("9223372036854775808")));
}

TEST(NumberFormat, RoundingGoesToEven)
{
    struct Case
    {
        double value;
        double expected;
    };
    // 1.5 and 2.5 both become 2, the even neighbour, while 2.51 is past the tie and becomes 3. The
    // sign of the last result is not checked, since -0.0 equals 0.
    const Case cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {2.51, 3}, {-0.4, -0}};
    for (const Case& c : cases)
        EXPECT_EQ(NumberFormat::RoundHalfEven(c.value), c.expected) << c.value;
}
