/*
 * Exercises the deferred calls of TTimerManager: Execute adds an item with interval, context
 * object, callback, tag and identifier, and the event loop runs the callback later. Finished items
 * stay in TimeItems() until Purge, so the tests check Ready() and the item count separately. A
 * nonzero identifier ties a new request to an item still pending, while 0 adds a new item. The
 * tests have to turn the event loop themselves, through WaitUntil or ProcessEventsFor.
 */
#include "core/TimerUtils.h"

#include "core/ProtocolUtils.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/WaitSupport.h"

#include <gtest/gtest.h>

#include <QObject>
#include <memory>
#include <stdexcept>

using TestSupport::ProcessEventsFor;
using TestSupport::WaitUntil;

namespace {

class TimerManagerTest : public ::testing::Test
{
protected:
    TTimerManager manager;
    QObject view; // the view whose method the calls run
    int calls = 0;
    // Ignores the item it is given; tests that check the sender or its tag pass a lambda of their
    // own.
    TTimeEvent Count()
    {
        return [this](TTimeItem*) { ++calls; };
    }
    // Also true for an empty list, so it tells something only where items are known to exist.
    bool AllDone() const
    {
        for (int i = 0; i < manager.TimeItems().Count(); ++i)
            if (!manager.TimeItems().Item(i)->Ready())
                return false;
        return true;
    }
};

TEST_F(TimerManagerTest, EachCallWithoutIdentifierRuns)
{
    QObject tag;
    TTimeItem* sender = nullptr;
    manager.Execute(10, &view, [&](TTimeItem* item) { sender = item; ++calls; }, &tag, 0);
    manager.Execute(10, &view, Count(), nullptr, 0);
    EXPECT_EQ(manager.TimeItems().Count(), 2);
    EXPECT_EQ(calls, 0); // never within the asking call
    ASSERT_TRUE(WaitUntil([&] { return calls == 2; }));
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->TagObject(), &tag);
    EXPECT_EQ(sender, manager.TimeItems().Item(0));
    EXPECT_TRUE(manager.TimeItems().Item(0)->Ready());
    EXPECT_TRUE(manager.TimeItems().Item(1)->Ready());
    // Done items stay until the purge.
    EXPECT_EQ(manager.TimeItems().Count(), 2);
    manager.Purge();
    EXPECT_EQ(manager.TimeItems().Count(), 0);
    // Purging by hand leaves the periodic purge running.
    EXPECT_TRUE(manager.DeleteTimer().isActive());
    EXPECT_EQ(manager.DeleteTimer().interval(), TTimerManager::PurgeInterval);
}

TEST_F(TimerManagerTest, RepeatedIdentifierRestartsThePendingCall)
{
    QObject firstTag, secondTag;
    int second = 0;
    TTimeItem* sender = nullptr;
    // Restarted at half time and checked against half time, so that a loaded
    // machine's late wake-ups cannot blur the difference.
    manager.Execute(2000, &view, [&](TTimeItem* item) { sender = item; ++calls; }, &firstTag, 7);
    // The same QTimer is looked at before and after the second request, which shows that the item
    // is restarted and not replaced.
    QTimer* timer = manager.TimeItems().Item(0)->Timer();
    ASSERT_TRUE(WaitUntil([&] { return timer->remainingTime() < 1000; }));
    // With just under 1000 ms left, a restart brings the timer back to 2000. Ignoring the request,
    // or taking over its 50 ms, would leave it below 1000.
    manager.Execute(50, &view, [&](TTimeItem*) { ++second; }, &secondTag, 7);
    EXPECT_EQ(manager.TimeItems().Count(), 1);
    // The full first interval runs anew; callback and tag stay the first's.
    EXPECT_GT(timer->remainingTime(), 1000);
    EXPECT_EQ(timer->interval(), 2000);
    ASSERT_TRUE(WaitUntil([&] { return calls == 1; }));
    EXPECT_EQ(second, 0);
    EXPECT_EQ(sender->TagObject(), &firstTag);

    // Once done, the identifier makes a new call.
    manager.Execute(10, &view, Count(), nullptr, 7);
    // The finished first item still lies in the list beside the new one.
    EXPECT_EQ(manager.TimeItems().Count(), 2);
    ASSERT_TRUE(WaitUntil([&] { return calls == 2; }));
}

TEST_F(TimerManagerTest, CallIsDroppedWhenItsViewIsGone)
{
    auto form = std::make_unique<QObject>();
    manager.Execute(10, form.get(), Count(), nullptr, 3);
    manager.Execute(10, &view, Count(), nullptr, 0);
    // The item turns ready at once, without a turn of the event loop. Ready therefore means
    // finished with, not that the callback ran.
    form.reset();
    EXPECT_TRUE(manager.TimeItems().Item(0)->Ready());
    // A dropped call no longer absorbs requests with its identifier.
    EXPECT_EQ(manager.TimeItems().TimeItemOfTimerID(3), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return calls == 1; }));
    // Waits well past the 10 ms, so that a dropped call firing late would still be counted.
    ProcessEventsFor(50);
    EXPECT_EQ(calls, 1);
    manager.Purge();
    EXPECT_EQ(manager.TimeItems().Count(), 0);
}

TEST_F(TimerManagerTest, CallWithoutContextRuns)
{
    manager.Execute(0, nullptr, Count());
    ASSERT_TRUE(WaitUntil([&] { return calls == 1; }));
}

TEST_F(TimerManagerTest, FailingCallbackIsReportedAndStaysPending)
{
    TProtocolCapture protocol;
    manager.Execute(0, &view, [](TTimeItem*) { throw std::runtime_error("kaputt"); }, nullptr, 4);
    ASSERT_TRUE(WaitUntil([&] { return !protocol.Entries().empty(); }));
    EXPECT_EQ(protocol.Entries()[0].Type, ptException);
    EXPECT_EQ(protocol.Entries()[0].Text, QStringLiteral("TTimerManager.OnTimer... kaputt"));
    TTimeItem* item = manager.TimeItems().Item(0);
    // An item whose callback threw is not marked ready. Purge therefore keeps it and its
    // identifier still finds it, while its stopped timer prevents a repeat.
    EXPECT_FALSE(item->Ready());
    EXPECT_FALSE(item->Timer()->isActive());
    manager.Purge();
    EXPECT_EQ(manager.TimeItems().Count(), 1);
    EXPECT_EQ(manager.TimeItems().TimeItemOfTimerID(4), item);
}

TEST_F(TimerManagerTest, KilledTimersStartAgainOnTheirIdentifier)
{
    manager.Execute(10, &view, Count(), nullptr, 5);
    manager.Execute(10, &view, Count(), nullptr, 0);
    // Stops the timers but keeps the items, neither run nor ready.
    manager.KillAllTimer();
    ProcessEventsFor(60);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(AllDone());
    // Identifier 5 finds item 0 and starts it again, so the count stays at 2. Item 1 has
    // identifier 0, which no request can match, and remains pending.
    manager.Execute(10, &view, Count(), nullptr, 5);
    EXPECT_EQ(manager.TimeItems().Count(), 2);
    ASSERT_TRUE(WaitUntil([&] { return calls == 1; }));
    EXPECT_TRUE(manager.TimeItems().Item(0)->Ready());
    EXPECT_FALSE(manager.TimeItems().Item(1)->Ready());
}

TEST_F(TimerManagerTest, RequestFromInsideItsOwnCallbackIsNotLost)
{
    // The second request arrives while the first callback is still running under the same
    // identifier. The check for the first run keeps this finite: should the same item run again,
    // this lambda would only count.
    manager.Execute(0, &view, [&](TTimeItem*) {
        if (++calls == 1)
            manager.Execute(0, &view, Count(), nullptr, 9);
    }, nullptr, 9);
    ASSERT_TRUE(WaitUntil([&] { return calls == 2; }));
    manager.Purge();
    EXPECT_EQ(manager.TimeItems().Count(), 0);
}

TEST_F(TimerManagerTest, PendingCallsGoWithTheManager)
{
    auto own = std::make_unique<TTimerManager>();
    own->Execute(10, &view, Count());
    // The view and the counter outlive the manager, so a call that still came would show up in
    // calls.
    own.reset();
    ProcessEventsFor(50);
    EXPECT_EQ(calls, 0);
}

} // namespace
