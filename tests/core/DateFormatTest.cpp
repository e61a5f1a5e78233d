/*
 * Checks how DateFormat turns dates and times into day counts and back, writes them by pattern and
 * reads them from typed text. A value is a double: whole days from 30.12.1899, with the time of
 * day as its fraction. Encoding, decoding and reading return an empty optional for impossible
 * input, whereas the formatter gives an empty text and ToQDate an invalid date. Tests that need
 * the current year fix the clock before they read, and tests that change the settings work on a
 * copy of the German ones.
 */
#include "platform/DateFormat.h"
#include "platform/Clock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using TestSupport::DateTime;

// Day 0 is a Saturday, ISO weekday 6, so 1.1.1900 is day 2 and a Monday, weekday 1. Each row is
// checked in both directions, and the rows include both ends of the calendar, -693593 and 2958465.
TEST(DateFormat, DayCountsOfKnownDates)
{
    struct Case
    {
        int y, m, d;
        double days;
        int isoWeekday;
    };
    const Case cases[] = {
        {1899, 12, 30, 0, 6},      {1900, 1, 1, 2, 1},    {2026, 3, 14, 46095, 6},
        {2199, 12, 31, 109574, 2}, {1, 1, 1, -693593, 1}, {9999, 12, 31, 2958465, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateFormat::TryEncodeDate(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
        const auto p = DateFormat::Decode(c.days);
        // Stops the test here on failure, because the lines below dereference the optional.
        ASSERT_TRUE(p);
        EXPECT_EQ(p->Year, c.y);
        EXPECT_EQ(p->Month, c.m);
        EXPECT_EQ(p->Day, c.d);
        EXPECT_EQ(p->DayOfWeek, c.isoWeekday);
    }
}

TEST(DateFormat, ImpossibleDatesAndTimesDoNotEncode)
{
    EXPECT_FALSE(DateFormat::TryEncodeDate(2026, 2, 29));
    EXPECT_FALSE(DateFormat::TryEncodeDate(2026, 13, 1));
    EXPECT_FALSE(DateFormat::TryEncodeDate(2026, 0, 1));
    // Years run from 1 to 9999, so the neighbours on both sides are refused.
    EXPECT_FALSE(DateFormat::TryEncodeDate(0, 1, 1));
    EXPECT_FALSE(DateFormat::TryEncodeDate(10000, 1, 1));
    // The day limit of February depends on the year: 29 is refused for 2026 above but exists in
    // 2024.
    EXPECT_TRUE(DateFormat::TryEncodeDate(2024, 2, 29));
    // A field at its limit is refused and not carried over, so 24:00 does not become midnight of
    // the next day.
    EXPECT_FALSE(DateFormat::TryEncodeTime(24, 0, 0));
    EXPECT_FALSE(DateFormat::TryEncodeTime(12, 60, 0));
    EXPECT_FALSE(DateFormat::TryEncodeTime(12, 0, 60));
    EXPECT_FALSE(DateFormat::TryEncodeTime(12, 0, 0, 1000));
    EXPECT_EQ(DateFormat::TryEncodeTime(6, 0, 0), 0.25);
}

TEST(DateFormat, DecodeRoundsTheWholeValueToTheMillisecond)
{
    // Just below midnight reads as the next day.
    auto p = DateFormat::Decode(1.0 - 1e-11);
    // 1e-11 of a day is about 0.86 microseconds, less than half a millisecond, so rounding carries
    // into 31.12.1899 at 00:00. Rounding the time of day alone could not move the date.
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Day, 31);
    EXPECT_EQ(p->Hour, 0);
    // Negative days keep their time of day as a positive fraction.
    p = DateFormat::Decode(-1.25);
    ASSERT_TRUE(p);
    // The whole part -1 is 29.12.1899 and the fraction 0.25 is 6:00. Composing must therefore
    // subtract the fraction on negative days: a plain sum of -1 and 0.25 would give -0.75, which
    // reads as 18:00 on day 0.
    EXPECT_EQ(QDate(p->Year, p->Month, p->Day), QDate(1899, 12, 29));
    EXPECT_EQ(p->Hour, 6);
    EXPECT_EQ(DateFormat::ComposeDateTime(-1, 0.25), -1.25);
}

TEST(DateFormat, ValuesOutsideTheCalendarAreRefused)
{
    // The last two values lie one day outside the calendar. NaN, the infinities and 1e300 fit no
    // integer type, and converting them would be undefined in C++, so the range has to be checked
    // before the value is split.
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          1e300,
                          -1e300,
                          -693594.0,
                          2958466.0};
    for (const double v : bad) {
        EXPECT_FALSE(DateFormat::Decode(v)) << v;
        EXPECT_EQ(DateFormat::FormatDateTime(QStringLiteral("yyyy-mm-dd"), v), QString()) << v;
        EXPECT_FALSE(DateFormat::ToQDate(v).isValid()) << v;
    }
}

TEST(DateFormat, QtTypesRoundTrip)
{
    const QDateTime dt(QDate(2026, 3, 14), QTime(9, 5, 7, 89));
    const double v = DateFormat::FromQDateTime(dt);
    // Compared with a small tolerance, since both sides may add up days and fraction differently.
    // The way back is compared exactly, because decoding rounds to the millisecond.
    EXPECT_DOUBLE_EQ(v, DateTime(2026, 3, 14, 9, 5, 7, 89));
    EXPECT_EQ(DateFormat::ToQDateTime(v), dt);
    EXPECT_EQ(DateFormat::ToQDate(v), QDate(2026, 3, 14));
    EXPECT_EQ(DateFormat::ToQTime(v), QTime(9, 5, 7, 89));
    // An invalid Qt date becomes 0, the same value as 30.12.1899, so a caller cannot tell the two
    // apart.
    EXPECT_EQ(DateFormat::FromQDate(QDate()), 0);
    EXPECT_EQ(DateFormat::FromQDateTime(QDateTime()), 0);
}

TEST(DateFormat, PatternLanguage)
{
    const double morning = DateTime(2026, 3, 14, 9, 5, 7, 89); // a Saturday
    const double evening = DateTime(2026, 3, 14, 21, 5, 0);
    const double midnight = DateTime(2026, 3, 14);
    const double afterMidnight = DateTime(2026, 3, 14, 0, 30);
    const double noon = DateTime(2026, 3, 14, 12, 0);
    struct Case
    {
        const char* format;
        double value;
        const char* expected;
    };
    // "/" and ":" stand for the separators of the settings, so "/" prints a dot here. "mm" means
    // minutes after an hour field, even with quoted text between them, but the month again once
    // another field such as "dd" has come in between. An am/pm mark switches the hours to the
    // 12-hour clock although it stands behind them: 21:05 gives 9:05 pm and 00:30 gives 12:30 AM.
    // An open quote runs to the end, unknown letters are copied, and "c" leaves out the time at
    // midnight.
    const Case cases[] = {
        {"yyyy-mm-dd hh-nn-ss-zzz", morning, "2026-03-14 09-05-07-089"},
        {"yyyy-mm-dd-hh-nn-ss", morning, "2026-03-14-09-05-07"},
        {"yyyy_mm_dd-hh_nn_ss_zzz", morning, "2026_03_14-09_05_07_089"},
        {"yyyy-mm-dd", morning, "2026-03-14"},
        {"yyyy-mm-dd hh:nn:ss", morning, "2026-03-14 09:05:07"},
        {"dd/mm/yyyy hh:nn", morning, "14.03.2026 09:05"},
        {"dd/mm/yyyy hh:mm", morning, "14.03.2026 09:05"},
        {"d.m.yy", morning, "14.3.26"},
        {"y", morning, "26"},
        {"ddd dddd", morning, "Sa Samstag"},
        {"mmm mmmm", morning, "Mrz März"},
        {"h:n:s z", morning, "9:5:7 89"},
        {"zz", morning, "89"},
        {"hh 'mm' mm", morning, "09 mm 05"},
        {"hh dd mm", morning, "09 14 03"},
        {"yyyy\"-x-\"mm", morning, "2026-x-03"},
        {"yyyy 'open", morning, "2026 open"},
        {"'Datum:' dd", morning, "Datum: 14"},
        {"dd, xq", morning, "14, xq"},
        {"c", morning, "14.03.2026 09:05:07"},
        {"c", midnight, "14.03.2026"},
        {"", morning, "14.03.2026 09:05:07"},
        {"t", morning, "09:05"},
        {"tt", morning, "09:05:07"},
        {"ddddd", morning, "14.03.2026"},
        {"dddddd", morning, "Samstag, 14. März 2026"},
        {"h:nn am/pm", morning, "9:05 am"},
        {"h:nn am/pm", evening, "9:05 pm"},
        {"hh:nn AM/PM", afterMidnight, "12:30 AM"},
        {"h a/p", noon, "12 p"},
        {"hh ampm", morning, "09 AM"},
        {"hh ampm", evening, "09 PM"},
        {"hh", evening, "21"},
        {"yyyy", DateTime(812, 1, 1), "0812"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateFormat::FormatDateTime(QString::fromUtf8(c.format), c.value),
                  QString::fromUtf8(c.expected))
            << c.format;
}

TEST(DateFormat, SeparatorsComeFromTheSettings)
{
    TFormatSettings s = FormatSettings::German();
    s.DateSeparator = u'/';
    s.TimeSeparator = u'-';
    s.ShortDateFormat = QStringLiteral("mm/dd/yyyy");
    const double v = DateTime(2026, 3, 14, 9, 5);
    // Only "/" and ":" in a pattern are replaced by the separators; which date order is used
    // depends on the pattern alone.
    EXPECT_EQ(DateFormat::FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), v, s),
              QStringLiteral("14/03/2026 09-05"));
    EXPECT_EQ(DateFormat::DateToStr(v, s), QStringLiteral("03/14/2026"));
    // The settings in force are the ones used when none are passed.
    TScopedFormatSettings scoped(s);
    EXPECT_EQ(DateFormat::FormatDateTime(QStringLiteral("hh:nn"), v), QStringLiteral("09-05"));
}

TEST(DateFormat, PatternsThatNameThemselvesStop)
{
    TFormatSettings s = FormatSettings::German();
    s.ShortDateFormat = QStringLiteral("ddddd|");
    s.LongTimeFormat = QStringLiteral("c");
    // Two levels of named patterns are expanded, deeper ones are dropped.
    const QString text = DateFormat::FormatDateTime(QStringLiteral("c"), DateTime(2026, 3, 14, 9, 5), s);
    // "c" joins the short date and the long time with a space. The date half gives "||", one bar
    // for each expanded level. The time half is "c" again and gives one bar, its joining space and
    // the space of the innermost "c", whose own halves are dropped. The time must not be midnight,
    // or "c" would have no time half.
    EXPECT_EQ(text, QStringLiteral("|| |  "));
}

TEST(DateFormat, ShortDatesAreRead)
{
    TScopedFixedClock clock(DateTime(2026, 3, 14, 10, 0));
    struct Case
    {
        const char* text;
        double expected;
    };
    // A missing year is taken from the clock. Two-digit years fall into the hundred years that
    // start 50 years before it: with 2026 these are 1976 to 2075, so 76 gives 1976 and 75 gives
    // 2075. A year typed with four digits is taken as it stands, so 0026 is the year 26.
    const Case cases[] = {
        {"14.03.2026", DateTime(2026, 3, 14)},    {"5.3.2026", DateTime(2026, 3, 5)},
        {" 5 . 3 . 2026 ", DateTime(2026, 3, 5)}, {"5.3", DateTime(2026, 3, 5)},
        {"5.3.", DateTime(2026, 3, 5)},           {"05.12.24", DateTime(2024, 12, 5)},
        {"05.12.80", DateTime(1980, 12, 5)},      {"05.12.76", DateTime(1976, 12, 5)},
        {"05.12.75", DateTime(2075, 12, 5)},      {"1.1.0026", DateTime(26, 1, 1)},
        {"29.02.2024", DateTime(2024, 2, 29)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateFormat::TryStrToDate(QString::fromUtf8(c.text)), c.expected) << c.text;

    // The whole text must be a date: trailing characters, a time, an empty part, a foreign
    // separator or a five-digit year make it fail.
    const char* bad[] = {"",          "5",         "31.02.2026", "29.02.2026",
                         "5.3.2026x", "05122024",  "5..3",       "14.03.2026 10:00",
                         "0.3.2026",  "5.13.2026", "14/03/2026", "12345.1.2026",
                         "a.b.c"};
    for (const char* text : bad)
        EXPECT_FALSE(DateFormat::TryStrToDate(QString::fromUtf8(text))) << text;
}

TEST(DateFormat, TheDateOrderFollowsTheShortDatePattern)
{
    TScopedFixedClock clock(DateTime(2026, 3, 14));
    TFormatSettings s = FormatSettings::German();
    s.DateSeparator = u'-';
    s.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    EXPECT_EQ(DateFormat::TryStrToDate(QStringLiteral("2024-12-05"), s), DateTime(2024, 12, 5));
    EXPECT_EQ(DateFormat::TryStrToDate(QStringLiteral("24-12-05"), s), DateTime(2024, 12, 5));
    // With two parts the year is left out and the others keep their order, so 12-05 is month and
    // day under this pattern.
    EXPECT_EQ(DateFormat::TryStrToDate(QStringLiteral("12-05"), s), DateTime(2026, 12, 5));
    s.DateSeparator = u'/';
    s.ShortDateFormat = QStringLiteral("m/d/yyyy");
    EXPECT_EQ(DateFormat::TryStrToDate(QStringLiteral("12/5/2024"), s), DateTime(2024, 12, 5));
}

TEST(DateFormat, TimesAreRead)
{
    struct Case
    {
        const char* text;
        std::optional<double> expected;
    };
    // Times are fractions of day 0, hence the date 30.12.1899 in the expected values. Digits after
    // the comma are a decimal fraction of a second, so ",5" is 500 and not 5 milliseconds. Hours
    // and minutes are both required, and a trailing colon is an error.
    const Case cases[] = {
        {"14:30", DateTime(1899, 12, 30, 14, 30)},
        {"14:30:15", DateTime(1899, 12, 30, 14, 30, 15)},
        {"14:30:15,5", DateTime(1899, 12, 30, 14, 30, 15, 500)},
        {" 7:05 ", DateTime(1899, 12, 30, 7, 5)},
        {"24:00", std::nullopt},
        {"14:60", std::nullopt},
        {"14", std::nullopt},
        {"1430", std::nullopt},
        {"14:30:", std::nullopt},
        {"14.30", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateFormat::TryStrToTime(QString::fromUtf8(c.text)), c.expected) << c.text;
}
