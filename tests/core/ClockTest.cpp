#include "platform/Clock.h"
#include "platform/DateFormat.h"
#include "tests/support/TestSupport.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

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

// The zone's offset is looked up anew as the clock goes on: a change of the
// machine's zone, or of summer time, shows in the running service.
TEST(Clock, FollowsTheLocalZoneWhenItChanges)
{
    const bool had = qEnvironmentVariableIsSet("TZ");
    const QByteArray old = qgetenv("TZ");
    const auto restore = qScopeGuard([&] {
        if (had)
            qputenv("TZ", old);
        else
            qunsetenv("TZ");
        tzset();
    });
    const auto local = [] { return DateFormat::FromQDateTime(QDateTime::currentDateTime()); };
    // POSIX zones: UTC, and five hours ahead of it.
    for (const char* zone : {"UTC0", "XYZ-5", "UTC0"}) {
        SCOPED_TRACE(zone);
        qputenv("TZ", zone);
        tzset();
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return std::abs(Clock::Now() - local()) < 2.0 / 86400; }));
    }
}
