/*
 * Drives a TDailyRestarter by hand: the clock is fixed at a chosen moment, CheckRestart is called,
 * and the outcome is read from a counter in the OnDoRestartApp handler, the stored last restart
 * and the application states. Times are doubles counting days, so a time of day is a fraction. A
 * decision to restart writes to the global ApplicationManager and stops the restarter, so a test
 * that wants a second decision has to clear the states and call Run again. Further tests cover the
 * run mode, the protocol file and the stored settings.
 */
#include "service/DailyRestarterUtils.h"

#include "core/GlobalDefines.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using TestSupport::DateTime;

namespace {

const double RestartTime = *DateFormat::TryEncodeTime(4, 20, 1, 1);

// The restarter starts with a restart time but neither active nor running; a test calls Run itself
// before it expects a decision.
class DailyRestarterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The states are global and outlive a test: a restart leaves asRestart and asExitProcess
        // set, which would distort the next test.
        ApplicationManager->SetApplicationStates({});
        Restarter.OnDoRestartApp = [this](TDailyRestarter*) { ++Restarts; };
        Restarter.SetRestartTime(RestartTime);
    }
    void TearDown() override { ApplicationManager->SetApplicationStates({}); }

    // Runs one check with the clock standing at Now.
    void CheckAt(double Now)
    {
        TScopedFixedClock clock(Now);
        Restarter.CheckRestart();
    }

    TDailyRestarter Restarter;
    int Restarts = 0;
};

// One check and its expected outcome. A LastRestart of 0 means there was none yet, a RestartTime
// of 0 means none is set.
struct TDecisionCase
{
    const char* Name;
    double Now;
    double LastRestart;
    double RestartTime;
    bool Active;
    bool Restarts;
};

} // namespace

// A restart is due once today's restart time has passed and the last restart lies before it. A
// last restart at day + 0.181, about 04:20:38, is already past 04:20:01.001 and blocks the rest of
// that day; one at day - 1 + 0.19, about 04:33 the day before, does not, so a missed time is made
// up at 09:15.
TEST_F(DailyRestarterTest, RestartsOnceADayAfterTheRestartTime)
{
    const double day = DateTime(2024, 3, 5);
    const TDecisionCase cases[] = {
        {"fresh installation after the time", DateTime(2024, 3, 5, 10), 0, RestartTime, true, true},
        {"one millisecond after the time", DateTime(2024, 3, 5, 4, 20, 1, 2), day - 1 + 0.2, RestartTime,
         true, true},
        {"one millisecond before the time", DateTime(2024, 3, 5, 4, 20, 1, 0), 0, RestartTime, true, false},
        {"early morning before the time", DateTime(2024, 3, 5, 1), day - 1 + 0.2, RestartTime, true, false},
        {"down at the time, up later that day", DateTime(2024, 3, 5, 9, 15), day - 1 + 0.19, RestartTime,
         true, true},
        {"restarted today already", DateTime(2024, 3, 5, 23, 59, 59), day + 0.181, RestartTime, true, false},
        {"last restart in the future", DateTime(2024, 3, 5, 12), day + 2.5, RestartTime, true, false},
        {"switched off", DateTime(2024, 3, 5, 10), 0, RestartTime, false, false},
        {"no restart time", DateTime(2024, 3, 5, 10), 0, 0, true, false},
    };
    for (const TDecisionCase& c : cases) {
        TDailyRestarter restarter;
        int restarts = 0;
        restarter.OnDoRestartApp = [&restarts](TDailyRestarter*) { ++restarts; };
        restarter.SetRestartTime(c.RestartTime);
        restarter.SetLastRestart(c.LastRestart);
        restarter.Run();
        // Must follow Run, which sets Active itself; the other way round the switched-off case
        // would be active again.
        restarter.SetActive(c.Active);
        // Clears what a restart in the previous case left, or WantShutDown would still be true for
        // a case that expects no restart.
        ApplicationManager->SetApplicationStates({});
        {
            TScopedFixedClock clock(c.Now);
            restarter.CheckRestart();
        }
        EXPECT_EQ(restarts, c.Restarts ? 1 : 0) << c.Name;
        // The moment of the check is stored, not the planned time; without a restart the old value
        // stays.
        EXPECT_EQ(restarter.LastRestart(), c.Restarts ? c.Now : c.LastRestart) << c.Name;
        EXPECT_EQ(ApplicationManager->WantShutDown(), c.Restarts) << c.Name;
        // Only a decision ends running: the switched-off case still counts as running, though it
        // never restarts.
        EXPECT_EQ(restarter.Running(), !c.Restarts) << c.Name;
    }
}

TEST_F(DailyRestarterTest, ADecisionSetsTheRestartingStatesAndIsSavedAsChanged)
{
    Restarter.Run();
    // Cleared after the setup so that the flag seen below comes from the decision alone.
    Restarter.Changed = false;
    CheckAt(DateTime(2024, 3, 5, 4, 20, 30));
    ASSERT_EQ(Restarts, 1);
    EXPECT_TRUE(ApplicationManager->HasApplicationState({asRestart}));
    EXPECT_TRUE(ApplicationManager->HasApplicationState({asExitProcess}));
    EXPECT_TRUE(Restarter.Changed);
    EXPECT_FALSE(Restarter.Running());

    // The next restart is due the following day at the first check after the time.
    ApplicationManager->SetApplicationStates({});
    // Needed because the decision stopped the restarter. The check at 23:59 finds today's restart
    // done, the one at 04:20:00 comes 1.001 s too early, and 04:21 is due.
    Restarter.Run();
    CheckAt(DateTime(2024, 3, 5, 23, 59));
    CheckAt(DateTime(2024, 3, 6, 4, 20, 0));
    EXPECT_EQ(Restarts, 1);
    CheckAt(DateTime(2024, 3, 6, 4, 21));
    EXPECT_EQ(Restarts, 2);
    EXPECT_EQ(Restarter.LastRestart(), DateTime(2024, 3, 6, 4, 21));
}

// Both refusals leave the restarter running with its last restart untouched, so a later check can
// still decide.
TEST_F(DailyRestarterTest, NoRestartWhileTheApplicationShutsDownOrTheVetoSaysNo)
{
    Restarter.Run();
    ApplicationManager->IncludeApplicationState(asClosing);
    CheckAt(DateTime(2024, 3, 5, 10));
    EXPECT_EQ(Restarts, 0);
    ApplicationManager->SetApplicationStates({});

    Restarter.OnCanRestartApp = [](TDailyRestarter*, bool& CanRestart) { CanRestart = false; };
    CheckAt(DateTime(2024, 3, 5, 10));
    EXPECT_EQ(Restarts, 0);
    EXPECT_EQ(Restarter.LastRestart(), 0);
    EXPECT_TRUE(Restarter.Running());
    EXPECT_FALSE(ApplicationManager->WantShutDown());
}

// Run sets both flags, Stop clears only Running, and CheckRunMode starts the restarter again only
// where Active is set.
TEST_F(DailyRestarterTest, RunAndStop)
{
    EXPECT_FALSE(Restarter.Active());
    Restarter.CheckRunMode();
    EXPECT_FALSE(Restarter.Running());
    Restarter.Run();
    EXPECT_TRUE(Restarter.Active());
    EXPECT_TRUE(Restarter.Running());
    Restarter.Stop();
    EXPECT_FALSE(Restarter.Running());
    EXPECT_TRUE(Restarter.Active());
    Restarter.CheckRunMode();
    EXPECT_TRUE(Restarter.Running());
}

TEST_F(DailyRestarterTest, TheProtocolFileGetsOneLinePerRestart)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("DailyRestart.txt"));
    // An earlier line without its line end keeps its text.
    ASSERT_TRUE(TestSupport::WriteFile(file, "2024-03-04 04-20-30 earlier"));
    Restarter.SetProtocolEvents(true);
    Restarter.SetProtocolFileName(CodePage::UnicodeToAnsi(file));
    // The delay in the line counts from here: to 10:00:00 the next day it is 1 day, 5 hours, 39
    // minutes and 59 seconds, written rounded as 40 minutes.
    Restarter.SetLastRestart(DateTime(2024, 3, 4, 4, 20, 1));
    Restarter.Run();
    CheckAt(DateTime(2024, 3, 5, 10, 0, 0));
    ASSERT_EQ(Restarts, 1);
    EXPECT_EQ(
        TestSupport::ReadFile(file),
        QByteArray("2024-03-04 04-20-30 earlier\r\n"
                   "2024-03-05 10-00-00 Daily-Restart... Restart-Time: 04:20:01 Delay: 1 Tag, 5 Stunden, "
                   "40 Minuten Last Restart: 04.03.2024 04:20:01\r\n"));
}

TEST_F(DailyRestarterTest, AProtocolFileThatCannotBeWrittenDoesNotStopTheRestart)
{
    QTemporaryDir folder;
    // A folder where the file should be: it can be neither read nor replaced.
    const QString file = folder.filePath(QStringLiteral("DailyRestart.txt"));
    ASSERT_TRUE(QDir().mkpath(file));
    Restarter.SetProtocolEvents(true);
    Restarter.SetProtocolFileName(CodePage::UnicodeToAnsi(file));
    Restarter.Run();
    CheckAt(DateTime(2024, 3, 5, 10));
    EXPECT_EQ(Restarts, 1);
    EXPECT_TRUE(QFileInfo(file).isDir());
}

TEST_F(DailyRestarterTest, PersistsItsSettingsInOrder)
{
    QByteArrayList names;
    // The events are published too, but hold no data.
    for (const TFieldInfo* field : StreamClasses::GetStreamableProperties(TDailyRestarter::StaticClassInfo()))
        if (field->Kind != tkMethod)
            names.append(field->Name);
    // Compares just the last five names, so properties listed ahead of them do not matter.
    EXPECT_EQ(names.mid(names.size() - 5),
              QByteArrayList({"Active", "RestartTime", "LastRestart", "ProtocolEvents", "ProtocolFileName"}));

    Restarter.SetActive(true);
    Restarter.SetLastRestart(DateTime(2024, 3, 5, 4, 20, 30, 7));
    Restarter.SetProtocolEvents(true);
    Restarter.SetProtocolFileName("C:/Protokoll/DailyRestart.txt");
    TDailyRestarter loaded;
    ASSERT_TRUE(loaded.LoadFromString(Restarter.SaveToString()));
    EXPECT_TRUE(loaded.Active());
    EXPECT_EQ(loaded.RestartTime(), RestartTime);
    EXPECT_EQ(loaded.LastRestart(), Restarter.LastRestart());
    EXPECT_TRUE(loaded.ProtocolEvents());
    EXPECT_EQ(loaded.ProtocolFileName(), QByteArray("C:/Protokoll/DailyRestart.txt"));
    // Active is stored but the running state is not: after loading, a restarter still has to be
    // started.
    EXPECT_FALSE(loaded.Running());
    // The default of 04:15 differs from the fixture's time, so the restart time compared above can
    // only have come from the saved string.
    EXPECT_EQ(TDailyRestarter().RestartTime(), *DateFormat::TryEncodeTime(4, 15, 0));
}
