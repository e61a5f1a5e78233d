#include "platform/Clock.h"
#include "platform/DateFormat.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using TestSupport::DateTime;

TEST(Clock, RunsOnTheLocalWallClock)
{
    ASSERT_FALSE(Clock::IsFixed());
    const double before = DateFormat::FromQDateTime(QDateTime::currentDateTime());
    const double now = Clock::Now();
    const double after = DateFormat::FromQDateTime(QDateTime::currentDateTime());
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
    EXPECT_EQ(Clock::Today(), std::trunc(Clock::Now()));
}

TEST(Clock, StandsStillWhereATestPutsItAndComesBack)
{
    {
        TScopedFixedClock outer(DateTime(2026, 3, 14, 10, 30));
        EXPECT_EQ(Clock::Now(), DateTime(2026, 3, 14, 10, 30));
        EXPECT_EQ(Clock::Today(), DateTime(2026, 3, 14));
        {
            TScopedFixedClock inner(DateTime(2000, 1, 1));
            EXPECT_EQ(Clock::Now(), DateTime(2000, 1, 1));
        }
        EXPECT_EQ(Clock::Now(), DateTime(2026, 3, 14, 10, 30));
    }
    EXPECT_FALSE(Clock::IsFixed());
}
