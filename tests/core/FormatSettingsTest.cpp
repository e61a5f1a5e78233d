/*
 * Checks the German format settings and that a test can replace them for a limited scope.
 */
#include "platform/FormatSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(FormatSettings, TheFixedGermanSettings)
{
    const TFormatSettings& s = FormatSettings::Current();
    EXPECT_EQ(s.DecimalSeparator, u',');
    EXPECT_EQ(s.ThousandSeparator, u'.');
    EXPECT_EQ(s.DateSeparator, u'.');
    EXPECT_EQ(s.TimeSeparator, u':');
    EXPECT_EQ(s.ShortDateFormat, QStringLiteral("dd.mm.yyyy"));
    EXPECT_EQ(s.LongTimeFormat, QStringLiteral("hh:nn:ss"));
    // Both name lists count from 0: index 2 is the third month, and the week starts with Sunday.
    EXPECT_EQ(s.LongMonthNames[2], QStringLiteral("März"));
    EXPECT_EQ(s.LongDayNames[0], QStringLiteral("Sonntag"));
}

TEST(FormatSettings, ATestCanReplaceThemForAWhile)
{
    TFormatSettings other = FormatSettings::German();
    other.DecimalSeparator = u'.';
    {
        // The destructor brings back the previous settings, so the replacement must stay inside
        // this block.
        TScopedFormatSettings scoped(other);
        EXPECT_EQ(FormatSettings::Current().DecimalSeparator, u'.');
    }
    EXPECT_EQ(FormatSettings::Current().DecimalSeparator, u',');
}
