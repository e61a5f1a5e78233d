/*
 * Covers identifier texts, the cached adapter address, file stamps and calendar arithmetic on
 * dates held as doubles. The date functions answer unusable input with 0 instead of failing. The
 * adapter address and its query are state shared by the whole process, so a fixture resets them
 * around its tests, and the test that depends on today's date pins the clock.
 */
#include "core/WMisc.h"
#include "platform/Clock.h"
#include "platform/NetworkInfo.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

using TestSupport::DateTime;

TEST(WMisc, NewIdentifiers)
{
    const QRegularExpression hex32(QStringLiteral("^[0-9A-F]{32}$"));
    const QByteArray id = WMisc::NewGUIDText();
    EXPECT_TRUE(hex32.match(QString::fromLatin1(id)).hasMatch()) << id.constData();
    EXPECT_NE(WMisc::NewGUIDText(), id);
    // Memory order: the version nibble of the third field sits in its second
    // (high) byte, the variant bits open the fourth field.
    EXPECT_EQ(id[14], '4') << id.constData();
    // The fourth field begins at byte 8 and so at character 16. Its two top bits are 10, which
    // leaves 8, 9, A or B as the digit.
    EXPECT_TRUE(QByteArray("89AB").contains(id[16])) << id.constData();

    const QByteArray dashed = WMisc::NewGUIDText("-");
    // The separator goes between bytes, not between the usual five groups: 32 digits and 15 dashes
    // make 47.
    EXPECT_EQ(dashed.size(), 47);
    EXPECT_EQ(dashed.count('-'), 15);
    const QByteArray node = WMisc::NewGUIDText(QByteArray(), true);
    // The second argument reduces the result to the 6 bytes of the node field, 12 digits.
    EXPECT_EQ(node.size(), 12);
}

TEST(WMisc, IdentifierTextIsExactlyThirtyTwoHexDigits)
{
    EXPECT_TRUE(WMisc::IsGUIDText(WMisc::NewGUIDText()));
    EXPECT_TRUE(WMisc::IsGUIDText("0123456789abcdefABCDEF0123456789"));
    // Apart from the empty text and the two of wrong length, the entries have exactly 32
    // characters, so that only the check of the characters can refuse them.
    const char* refused[] = {
        "",
        "0123456789ABCDEF0123456789ABCDE",   // 31
        "0123456789ABCDEF0123456789ABCDEF0", // 33
        "0123456789ABCDEF0123456789ABCDEG",
        "../../../../etc/passwd0123456789",
        "0123456789ABCDEF/123456789ABCDEF",
        "0123456789ABCDEF\\123456789ABCDEF",
        "0123456789ABCDEF 123456789ABCDEF",
    };
    for (const char* text : refused)
        EXPECT_FALSE(WMisc::IsGUIDText(text)) << text;
    // The explicit length of 32 takes in the zero byte, at which a plain literal would end. The
    // literal is split because "\0" followed directly by "12" would be read as the octal escape
    // \012.
    EXPECT_FALSE(WMisc::IsGUIDText(QByteArray("0123456789ABCDEF\0"
                                              "123456789ABCDEF",
                                              32)));
}

TEST(WMisc, JoinPairs)
{
    // Characters are taken two at a time and the separator stands only between pairs. A single
    // character left over is dropped, so "ABC" gives "AB" and "A" gives nothing.
    struct Case
    {
        QByteArray text, separator, expected;
    };
    const Case cases[] = {
        {"A1B2C3", ":", "A1:B2:C3"}, {"A1B2C3", "", "A1B2C3"}, {"", ":", ""},
        {"ABC", "-", "AB"},          {"AB", "-", "AB"},        {"A", "-", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WMisc::JoinPairs(c.text, c.separator), c.expected) << c.text.constData();
}

class WMiscMACAddress : public ::testing::Test
{
protected:
    // An address cached earlier would keep the test's own query from being asked.
    void SetUp() override { WMisc::ClearMACAddressCache(); }
    void TearDown() override
    {
        // Removes the query before the test's local variables, which it may have captured, could
        // be used by a later test.
        WMisc::SetMACAddressQuery(nullptr);
        WMisc::ClearMACAddressCache();
    }
};

TEST_F(WMiscMACAddress, FirstAnswerIsKept)
{
    int queries = 0;
    WMisc::SetMACAddressQuery([&] {
        ++queries;
        return TestSupport::Hex("00 1a 2b 3c 4d 5e");
    });
    EXPECT_EQ(WMisc::GetMACAddress(), QByteArray("001A2B3C4D5E"));
    // The finished text is cached, not the bytes: the separator of this second call has no effect
    // and the query is not asked again.
    EXPECT_EQ(WMisc::GetMACAddress("-"), QByteArray("001A2B3C4D5E"));
    EXPECT_EQ(queries, 1);
}

TEST_F(WMiscMACAddress, SeparatorOfTheFirstCall)
{
    WMisc::SetMACAddressQuery([] { return TestSupport::Hex("00 1a 2b 3c 4d 5e"); });
    EXPECT_EQ(WMisc::GetMACAddress(":"), QByteArray("00:1A:2B:3C:4D:5E"));
}

TEST_F(WMiscMACAddress, NoAdapterIsAskedAgain)
{
    int queries = 0;
    WMisc::SetMACAddressQuery(
        [&] { return ++queries == 1 ? QByteArray() : TestSupport::Hex("0a 0b 0c 0d 0e 0f"); });
    EXPECT_EQ(WMisc::GetMACAddress(), QByteArray());
    EXPECT_EQ(WMisc::GetMACAddress(), QByteArray("0A0B0C0D0E0F"));
    EXPECT_EQ(queries, 2);
}

TEST_F(WMiscMACAddress, MachineAdapters)
{
    const QByteArray raw = NetworkInfo::FirstHardwareAddress();
    ASSERT_TRUE(raw.isEmpty() || raw.size() == 6);
    if (!raw.isEmpty()) {
        // Interfaces such as loopback report six zero bytes, which must not pass for a hardware
        // address.
        EXPECT_NE(raw, QByteArray(6, '\0'));
    }
    // Without an adapter both sides are empty, so this holds on such a machine too.
    EXPECT_EQ(WMisc::GetMACAddress(), raw.toHex().toUpper());
}

TEST(WMisc, FileDates)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("result.ldt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("content");
    file.close();

    const double stamp = DateTime(2020, 5, 6, 7, 8, 9);
    EXPECT_TRUE(WMisc::SetFileDateTime(path, stamp));
    // Seconds are fractions of a day and not exact in a double, hence the comparison with
    // tolerance.
    EXPECT_DOUBLE_EQ(WMisc::FileAgeToDateTime(path), stamp);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Setting the stamp must not truncate or rewrite the file.
    EXPECT_EQ(file.readAll(), QByteArray("content"));

    const QString missing = dir.filePath(QStringLiteral("missing.ldt"));
    EXPECT_FALSE(WMisc::SetFileDateTime(missing, stamp));
    // The failed call must not leave an empty file behind.
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(WMisc::FileAgeToDateTime(missing), 0);
    // A directory is treated like a missing file.
    EXPECT_EQ(WMisc::FileAgeToDateTime(dir.path()), 0);
    EXPECT_FALSE(WMisc::SetFileDateTime(path, std::numeric_limits<double>::quiet_NaN()));
}

TEST(WMisc, DateArithmetic)
{
    struct Case
    {
        double date;
        // 1 for Monday to 7 for Sunday, 0 for an unusable date.
        int isoDay;
        // The first day of each period at 0:00, whatever time of day the date carries.
        double week, month, quarter, year;
        int quarterOf;
    };
    const Case cases[] = {
        // Sunday: the Monday six days before.
        {DateTime(2026, 3, 15), 7, DateTime(2026, 3, 9), DateTime(2026, 3, 1), DateTime(2026, 1, 1),
         DateTime(2026, 1, 1), 1},
        // Monday with a time of day: the same Monday at 0:00.
        {DateTime(2026, 3, 9, 14, 0), 1, DateTime(2026, 3, 9), DateTime(2026, 3, 1), DateTime(2026, 1, 1),
         DateTime(2026, 1, 1), 1},
        {DateTime(2025, 8, 15, 23, 0), 5, DateTime(2025, 8, 11), DateTime(2025, 8, 1), DateTime(2025, 7, 1),
         DateTime(2025, 1, 1), 3},
        {DateTime(2024, 12, 31), 2, DateTime(2024, 12, 30), DateTime(2024, 12, 1), DateTime(2024, 10, 1),
         DateTime(2024, 1, 1), 4},
        {DateTime(2021, 1, 3), 7, DateTime(2020, 12, 28), DateTime(2021, 1, 1), DateTime(2021, 1, 1),
         DateTime(2021, 1, 1), 1},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 0, 0, 0},
        {1e300, 0, 0, 0, 0, 0, 0},
    };
    // Friday 15 August 2025 has ISO day 5, so its week began 4 days earlier, on the 11th; August
    // lies in quarter 3, which began on 1 July. For 3 January 2021 the week starts in the year
    // before, while month, quarter and year start on 1 January. NaN and 1e300 give 0 throughout;
    // they have to be caught before a conversion to an integer, which would be undefined for them.
    for (const Case& c : cases) {
        EXPECT_EQ(WMisc::IsoDayOfWeek(c.date), c.isoDay) << c.date;
        EXPECT_EQ(WMisc::FirstDayOfWeek(c.date), c.week) << c.date;
        EXPECT_EQ(WMisc::FirstDayOfMonth(c.date), c.month) << c.date;
        EXPECT_EQ(WMisc::FirstDayOfQuarter(c.date), c.quarter) << c.date;
        EXPECT_EQ(WMisc::FirstDayOfYear(c.date), c.year) << c.date;
        EXPECT_EQ(WMisc::QuarterOf(c.date), c.quarterOf) << c.date;
    }
    EXPECT_EQ(WMisc::GetYear(DateTime(1985, 3, 1)), 1985);
    EXPECT_EQ(WMisc::GetYear(std::numeric_limits<double>::infinity()), 0);
}

TEST(WMisc, QuarterOfZeroIsTodaysQuarter)
{
    TScopedFixedClock march(DateTime(2026, 3, 14, 10, 0));
    EXPECT_EQ(WMisc::QuarterOf(0), 1);
    // Takes effect while the March clock still exists. The two are destroyed in reverse order at
    // the end of the test.
    TScopedFixedClock august(DateTime(2026, 8, 15));
    EXPECT_EQ(WMisc::QuarterOf(0), 3);
}

TEST(WMisc, QuarterTexts)
{
    struct Case
    {
        QByteArray text;
        double expected;
    };
    // One digit for the quarter and four for the year, in either order. Quarter 3 begins in month
    // (3 - 1) * 3 + 1 = 7, hence 1 July. A quarter outside 1 to 4, a year of three digits or 0000,
    // and any other character give 0.
    const Case cases[] = {
        {"3/2024", DateTime(2024, 7, 1)},
        {"2024/3", DateTime(2024, 7, 1)},
        {"1.2025", DateTime(2025, 1, 1)},
        {"2025-4", DateTime(2025, 10, 1)},
        {"5/2024", 0},
        {"0/2024", 0},
        {"3/202", 0},
        {"2024/31", 0},
        {"", 0},
        {"x/2024", 0},
        {"3/20a4", 0},
        {"3/0000", 0},
        {"2024/x", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WMisc::QuarterTextToDate(c.text), c.expected) << c.text.constData();
}

TEST(WMisc, ProcessMessagesRunsPendingEvents)
{
    bool ran = false;
    // The queued connection matters: a direct one would run the lambda at once on this thread, and
    // the test would pass without ProcessMessages doing anything.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
    WMisc::ProcessMessages();
    EXPECT_TRUE(ran);
}
