// The tests' and benchmarks' waits must sleep while nothing happens: a wait
// that spins takes the CPU from the service process it waits for.
#include "tests/support/WaitSupport.h"

#include <gtest/gtest.h>

#include <QTimer>

namespace {

struct TWaitCase
{
    const char* Name;
    bool (*Wait)(const std::function<bool()>&, int);
};

class WaitSupportTest : public ::testing::TestWithParam<TWaitCase>
{
};

TEST_P(WaitSupportTest, LooksAtTheConditionOnlyWhenWokenAndStillSeesItHold)
{
    // Nothing happens for 300 ms: a wait that sleeps wakes a few dozen times,
    // one that spins looks at its condition tens of thousands of times.
    int looks = 0;
    EXPECT_FALSE(GetParam().Wait([&] { return ++looks < 0; }, 300));
    EXPECT_LT(looks, 300);

    // Something that happens later still ends the wait.
    bool fired = false;
    QTimer::singleShot(50, [&] { fired = true; });
    EXPECT_TRUE(GetParam().Wait([&] { return fired; }, TestSupport::PatientMs));
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitSupportTest,
                         ::testing::Values(TWaitCase{"WaitUntil", TestSupport::WaitUntil},
                                           TWaitCase{"TurnUntil", TestSupport::TurnUntil}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
