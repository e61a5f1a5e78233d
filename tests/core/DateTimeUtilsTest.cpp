/*
 * Checks the helpers that complete typed dates, show date values, read dates and times in xDT
 * notation and describe durations in German words. They share the day-count doubles of DateFormat,
 * where 0 often stands for "no date". Each test runs a table of inputs through one helper, and the
 * byte and text readings of xDT dates are also compared with each other under several format
 * settings. Completion fills gaps from the current date, so its test fixes the clock first.
 */
#include "core/DateTimeUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/FormatSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using TestSupport::DateTime;
namespace D = DateTimeUtils;

TEST(DateTimeUtils, CompletesTypedDatesAgainstToday)
{
    TScopedFixedClock clock(DateTime(2026, 3, 14, 11, 0));
    struct Case
    {
        const char* typed;
        const char* expected;
    };
    // Missing parts come from the fixed day: "5" takes month and year, "0512" only the year. Three
    // digits are read as a two-digit day and a one-digit month, so "123" is 12 March. Text that
    // cannot be completed comes back unchanged, which lets the user go on correcting it.
    const Case cases[] = {
        {"5", "05.03.2026"},
        {"12", "12.03.2026"},
        {"123", "12.03.2026"},
        {"0512", "05.12.2026"},
        {"051224", "05.12.2024"},
        {"05122024", "05.12.2024"},
        {"5.3", "05.03.2026"},
        {"5.3.24", "05.03.2024"},
        {"05.03.2026", "05.03.2026"},
        {"5a", "5a"},
        {"heute", "heute"},
        {"45", "45"},
        {"31.2", "31.2"},
        {"1234567", "1234567"},
        {"", ""},
        // Steps that only insert separators do not check the result.
        {"993", "99.03.2026"},
        {"3113", "31.13.2026"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(D::CompleteDateText(QString::fromUtf8(c.typed)), QString::fromUtf8(c.expected)) << c.typed;
}

TEST(DateTimeUtils, DisplayTexts)
{
    const double v = DateTime(2026, 3, 14, 9, 5, 7);
    struct Case
    {
        QByteArray format;
        double value;
        const char* expected;
    };
    // Values that are not finite, too large, zero or negative show as an empty text. The empty
    // pattern writes date and time, but leaves out the time when it is midnight.
    const Case cases[] = {
        {"dd/mm/yyyy hh:nn", v, "14.03.2026 09:05"},
        {"dd/mm/yyyy hh:mm", v, "14.03.2026 09:05"},
        {"", v, "14.03.2026 09:05:07"},
        {"", DateTime(1985, 3, 1), "01.03.1985"},
        {"hh:nn", 0.5, "12:00"},
        {"dd/mm/yyyy", 0, ""},
        {"dd/mm/yyyy", 0.01, ""},
        {"dd/mm/yyyy", -5, ""},
        {"dd/mm/yyyy", std::numeric_limits<double>::quiet_NaN(), ""},
        {"dd/mm/yyyy", 1e300, ""},
        {"dddd", v, "Samstag"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(D::DateTimeToText(c.format, c.value), QString::fromUtf8(c.expected))
            << c.format.constData();
    // The limit for "no date" lies between 0.01 and 0.02, roughly 14 and 29 minutes after the
    // start of day 0. Times of day above it, such as 0.5 in the table, can still be shown.
    EXPECT_EQ(D::DateTimeToText("dd/mm/yyyy", 0.02), QStringLiteral("30.12.1899"));
}

TEST(DateTimeUtils, TextToDateDef)
{
    EXPECT_EQ(D::TextToDateDef(QStringLiteral("14.03.2026")), DateTime(2026, 3, 14));
    // Zero is returned for impossible dates as well as for words, so the caller learns only that
    // no date was read.
    EXPECT_EQ(D::TextToDateDef(QStringLiteral("30.02.2026")), 0);
    EXPECT_EQ(D::TextToDateDef(QStringLiteral("gestern")), 0);
}

TEST(DateTimeUtils, XdtDates)
{
    struct Case
    {
        const char* text;
        int pivot;
        bool repair;
        double expected;
    };
    // A two-digit year up to and including the pivot belongs to 2000, a later one to 1900: with
    // 29, "29" gives 2029 and "30" gives 1930. Repair turns a zero day or month into 1, and eight
    // zeros into 1.1.1901. It does not correct other impossible dates, so 31 February stays 0, and
    // without repair the zeros give 0 too.
    const Case cases[] = {
        {"00000000", 29, true, DateTime(1901, 1, 1)},
        {"00031985", 29, true, DateTime(1985, 3, 1)},
        {"15001985", 29, true, DateTime(1985, 1, 15)},
        {"00001985", 29, true, DateTime(1985, 1, 1)},
        {"010229", 29, true, DateTime(2029, 2, 1)},
        {"010230", 29, true, DateTime(1930, 2, 1)},
        {"010249", 50, true, DateTime(2049, 2, 1)},
        {"15031985", 29, true, DateTime(1985, 3, 15)},
        {"15031985 12:30", 29, true, DateTime(1985, 3, 15)},
        {"15.03.85", 29, true, DateTime(1985, 3, 15)},
        {"15.03.1985", 29, true, DateTime(1985, 3, 15)},
        {"00031985", 29, false, 0},
        {"00000000", 29, false, 0},
        {"01022", 29, true, 0},
        {"31021985", 29, true, 0},
        {"abcdefgh", 29, true, 0},
        {"15.031985", 29, true, 0},
        {"", 29, true, 0},
    };
    for (const Case& c : cases) {
        // Both overloads must agree on each row, the one for text and the one for 8-bit data.
        EXPECT_EQ(D::BDTDateToDateTime(QString::fromUtf8(c.text), c.pivot, c.repair), c.expected) << c.text;
        EXPECT_EQ(D::BDTDateToDateTime(QByteArrayView(c.text), c.pivot, c.repair), c.expected) << c.text;
    }
}

// The 8-bit reading takes short cuts for plain digits and for values that
// cannot be dates; it must give what the text reading gives, under the
// German settings and under others where the short cuts do not hold.
TEST(DateTimeUtils, XdtDatesFromBytesReadAsFromText)
{
    // The samples sit around the edges of the short cuts: one digit too few or too many, blanks
    // within or around the digits, control characters and bytes above 127. Some literals are split
    // because a hex escape takes in all hex digits that follow, so "\xB9" and "15031985" in one
    // literal would be a single oversized escape.
    const QByteArray texts[] = {
        "15031985",
        "150385",
        "1503198",
        "00000000",
        "00000000 ",
        "000000001",
        "00001985",
        "15001985",
        "31021985",
        "15031985 12:30",
        "15031985abc",
        "1503198x",
        "x5031985",
        "15 31985",
        " 5031985",
        "150319 5",
        "15.03.85",
        "15.03.1985",
        "15. 3.1985",
        "15.3.",
        "15.03.85x",
        "1.2.3.4",
        "03/15/1985",
        "03/15/85",
        "031585",
        "\xB9"
        "15031985",
        "15031985\xA0",
        "15\xA0"
        "03\xA0"
        "1985",
        "  15  03  ",
        "150\x01"
        "31985",
    };
    TFormatSettings us = FormatSettings::German();
    us.DateSeparator = u'/';
    us.ShortDateFormat = QStringLiteral("mm/dd/yyyy");
    TFormatSettings yearFirst = FormatSettings::German();
    yearFirst.ShortDateFormat = QStringLiteral("yyyy.mm.dd");
    // Each set changes something a short cut could wrongly assume: the second has another
    // separator and puts the month first, the third keeps the dot but puts the year first.
    const TFormatSettings* const all[] = {&FormatSettings::German(), &us, &yearFirst};
    for (const TFormatSettings* settings : all) {
        TScopedFormatSettings scoped(*settings);
        // The results are compared with each other and not with fixed dates, as the right answer
        // differs between the settings.
        for (const QByteArray& text : texts)
            for (const bool repair : {true, false})
                EXPECT_EQ(D::BDTDateToDateTime(QByteArrayView(text), 29, repair),
                          D::BDTDateToDateTime(CodePage::AnsiToUnicode(text), 29, repair))
                    << text.toStdString() << " " << settings->ShortDateFormat.toStdString() << " " << repair;
    }
}

TEST(DateTimeUtils, XdtTimes)
{
    struct Case
    {
        const char* text;
        std::optional<double> expected;
    };
    // There are three outcomes. Text of the wrong length, such as seven digits or none, gives 0.0,
    // the same as midnight. Text of the right length that is no time gives an empty optional.
    // "+1:30" belongs to the second kind: a number conversion that accepts signs would wrongly
    // read it as a time.
    const Case cases[] = {
        {"14:30", DateTime(1899, 12, 30, 14, 30)},
        {"143015", DateTime(1899, 12, 30, 14, 30, 15)},
        {"14.30,15", DateTime(1899, 12, 30, 14, 30, 15)},
        {"0000", 0.0},
        {"1430150", 0.0},
        {"", 0.0},
        {"2530", std::nullopt},
        {"1460", std::nullopt},
        {"143060", std::nullopt},
        {"ab:cd", std::nullopt},
        {"+1:30", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(D::BDTTimeToDateTime(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(DateTimeUtils, Durations)
{
    const double start = DateTime(2026, 3, 14, 4, 20, 1);
    struct Case
    {
        bool daysOnly;
        double a, b;
        const char* expected;
    };
    // The order of the two times does not matter. Without daysOnly, 59 seconds round up to "1
    // Minute" and 1:59:59 to "2 Stunden", while 30 seconds stay seconds. With daysOnly, twelve
    // hours within one date are "ganztägig", but across midnight "1 Tag". Longer halves go to the
    // even number: 2.5 days give 2 and 3.5 give 4. NaN and huge spans give an empty text.
    const Case cases[] = {
        {false, start, start + 1 + 2 * D::OneHour + 5 * D::OneMinute, "1 Tag, 2 Stunden, 5 Minuten"},
        {false, DateTime(2026, 3, 16, 5, 21, 2), start, "2 Tage, 1 Stunde, 1 Minute, 1 Sekunde"},
        {false, start, DateTime(2026, 3, 14, 4, 23, 1), "3 Minuten"},
        {false, start, DateTime(2026, 3, 14, 4, 21, 0), "1 Minute"},
        {false, start, DateTime(2026, 3, 14, 6, 20, 0), "2 Stunden"},
        {false, start, DateTime(2026, 3, 14, 4, 20, 31), "30 Sekunden"},
        {false, start, start, ""},
        {true, DateTime(2026, 3, 14, 10, 0), DateTime(2026, 3, 14, 22, 0), "ganztägig"},
        {true, DateTime(2026, 3, 16, 9, 0), DateTime(2026, 3, 14, 10, 0), "2 Tage"},
        {true, DateTime(2026, 3, 14, 22, 0), DateTime(2026, 3, 15, 10, 0), "1 Tag"},
        {true, DateTime(2026, 3, 14), DateTime(2026, 3, 16, 12, 0), "2 Tage"},
        {true, DateTime(2026, 3, 14), DateTime(2026, 3, 17, 12, 0), "4 Tage"},
        {false, 0, std::numeric_limits<double>::quiet_NaN(), ""},
        {true, 0, 1e300, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(D::DurationText(c.daysOnly, c.a, c.b), QString::fromUtf8(c.expected)) << c.expected;
}

TEST(DateTimeUtils, TimeSpans)
{
    // The constants are fractions of a day, so they can be added to each other and to a date.
    EXPECT_EQ(DateFormat::FormatDateTime(QStringLiteral("hh:nn:ss"), D::LastSecondOfDay),
              QStringLiteral("23:59:59"));
    EXPECT_EQ(DateFormat::FormatDateTime(QStringLiteral("hh:nn:ss.zzz"),
                                         D::OneHour + D::TenMinutes + D::HalfSecond),
              QStringLiteral("01:10:00.500"));
    EXPECT_EQ(D::January1st1900, DateTime(1900, 1, 1));
    EXPECT_EQ(D::December31st2199, DateTime(2199, 12, 31));
    // Compared exactly, so the constant must be the very double that encoding yields.
    EXPECT_EQ(DateFormat::TryEncodeTime(2, 0, 0), D::TwoHours);
    EXPECT_EQ(DateFormat::TryEncodeTime(0, 0, 30), D::ThirtySeconds);
}
