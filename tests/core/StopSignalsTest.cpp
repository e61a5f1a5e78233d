#include "platform/StopSignals.h"

#include "tests/support/WaitSupport.h"

#include <QList>
#include <gtest/gtest.h>

#include <csignal>

TEST(StopSignals, TermAndIntArriveOnTheEventLoop)
{
    QList<int> received;
    {
        TStopSignals stopSignals;
        ASSERT_TRUE(stopSignals.Installed());
        QObject::connect(&stopSignals, &TStopSignals::StopRequested,
                         [&received](int s) { received.append(s); });
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        // Nothing runs inside the signal handler itself.
        EXPECT_TRUE(received.isEmpty());
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return received.size() == 2; }));
        EXPECT_EQ(received, QList<int>({SIGTERM, SIGINT}));

        // One object at a time holds the signals.
        TStopSignals second;
        EXPECT_FALSE(second.Installed());
    }
    // Given back: the handler in place is the one from before.
    struct sigaction current = {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
    TStopSignals again;
    EXPECT_TRUE(again.Installed());
}
