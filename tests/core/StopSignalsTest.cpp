#include "platform/StopSignals.h"

#include "tests/support/WaitSupport.h"

#include <QList>
#include <gtest/gtest.h>

#include <csignal>

TEST(StopSignals, TermIntAndHupArriveOnTheEventLoop)
{
    QList<int> received;
    // As a terminal leaves it; a test run under nohup would ignore it.
    struct sigaction hupBefore = {};
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    ASSERT_EQ(::sigaction(SIGHUP, &defaultAction, &hupBefore), 0);
    {
        TStopSignals stopSignals;
        ASSERT_TRUE(stopSignals.Installed());
        QObject::connect(&stopSignals, &TStopSignals::StopRequested,
                         [&received](int s) { received.append(s); });
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_EQ(::raise(SIGHUP), 0);
        // Nothing runs inside the signal handler itself.
        EXPECT_TRUE(received.isEmpty());
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return received.size() == 3; }));
        EXPECT_EQ(received, QList<int>({SIGTERM, SIGINT, SIGHUP}));

        // One object at a time holds the signals.
        TStopSignals second;
        EXPECT_FALSE(second.Installed());
    }
    // Given back: the handler in place is the one from before.
    for (const int s : {SIGTERM, SIGHUP}) {
        struct sigaction current = {};
        ASSERT_EQ(::sigaction(s, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, SIG_DFL) << s;
    }
    ::sigaction(SIGHUP, &hupBefore, nullptr);
    TStopSignals again;
    EXPECT_TRUE(again.Installed());
}

TEST(StopSignals, AHangUpThatWasIgnoredStaysIgnored)
{
    struct sigaction before = {};
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
    {
        TStopSignals stopSignals;
        ASSERT_TRUE(stopSignals.Installed());
        struct sigaction current = {};
        ASSERT_EQ(::sigaction(SIGHUP, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, SIG_IGN);
    }
    struct sigaction after = {};
    ASSERT_EQ(::sigaction(SIGHUP, &before, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}
