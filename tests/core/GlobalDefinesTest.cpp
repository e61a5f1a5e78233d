/*
 * Checks the application state set and its manager, the marker files that unlock special modes,
 * the object counters, the folder definitions and some system queries. Much of this rests on
 * process-wide values: the folders in FolderDefs, the SpeicherManager pointer and the current
 * directory. Tests that change them put them back, because later ones, such as the check for the
 * folder placeholder, expect the initial values.
 */
#include "core/GlobalDefines.h"
#include "core/ApplicationUtils.h"
#include "core/ComputerUtils.h"
#include "core/FolderDefs.h"
#include "core/ProcessUtils.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <vector>

using TestSupport::Hex;
using TestSupport::ToHex;

// State n is bit n % 8 of byte n / 8, lowest bit first. asLoading is bit 0 and asFormCreate bit 5,
// which gives 01 + 20 = 21 in the first byte; asFormDestroy is bit 8 and opens the second.
// Changing the order of the states would change these bytes.
TEST(ApplicationStates, ThreeByteLayout)
{
    struct Case
    {
        TApplicationStates states;
        const char* bytes;
    };
    const Case cases[] = {
        {{}, "00 00 00"},
        {{asLoading, asFormCreate}, "21 00 00"},
        {{asFormClose}, "80 00 00"},
        {{asFormDestroy}, "00 01 00"},
        {{asRestart, asExitProcess}, "00 10 08"},
        {{asInitialisize}, "00 00 10"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToHex(c.states.ToBytes()), ToHex(Hex(c.bytes)));
        EXPECT_EQ(TApplicationStates::FromBytes(Hex(c.bytes)), c.states) << c.bytes;
    }
    // Bits above the last state are no states.
    EXPECT_TRUE(TApplicationStates::FromBytes(Hex("00 00 E0")).IsEmpty());
    // Input shorter than three bytes is accepted, and the missing bytes count as no states.
    EXPECT_EQ(TApplicationStates::FromBytes(Hex("01")), TApplicationStates({asLoading}));
}

TEST(ApplicationManager, ShutDownAndProcessingQuestions)
{
    struct Case
    {
        TApplicationStates states;
        bool wantShutDown;
        bool anyProcessing;
    };
    // The first two rows differ in asRestart alone, so that state by itself answers both questions
    // with yes. The row with asShutDownDisconnectClients shows that not every late state counts as
    // a wish to shut down.
    const Case cases[] = {
        {{asLoading, asFormCreate}, false, false},
        {{asLoading, asFormCreate, asRestart}, true, true},
        {{asClosing}, true, false},
        {{asShutDownDeactivateServer}, true, false},
        {{asShutDown}, true, false},
        {{asShutDownDisconnectClients, asFormClose, asExitProcess}, false, false},
        {{asPollingDirectory_}, false, true},
        {{asRunningCriticalProcess}, false, true},
    };
    for (const Case& c : cases) {
        TApplicationManager manager;
        manager.SetApplicationStates(c.states);
        EXPECT_EQ(manager.WantShutDown(), c.wantShutDown) << ToHex(c.states.ToBytes()).toStdString();
        EXPECT_EQ(manager.AnyProcessing(), c.anyProcessing) << ToHex(c.states.ToBytes()).toStdString();
    }
}

TEST(ApplicationManager, StatesComeAndGo)
{
    TApplicationManager manager;
    manager.SetApplicationStates({asLoading, asFormCreate});
    EXPECT_TRUE(manager.HasApplicationState({asLoading}));
    // The question is whether at least one of the given states is set, so an empty set gives
    // false. For the same reason the pair below still gives true after asLoading is gone:
    // asFormCreate remains.
    EXPECT_FALSE(manager.HasApplicationState({}));
    manager.ExcludeApplicationState(asLoading);
    EXPECT_FALSE(manager.HasApplicationState({asLoading}));
    EXPECT_TRUE(manager.HasApplicationState({asLoading, asFormCreate}));
    manager.IncludeApplicationStatePolling();
    EXPECT_TRUE(manager.ApplicationStates().Contains(asPollingDirectory_));
    manager.ExcludeApplicationStatePolling();
    EXPECT_FALSE(manager.AnyProcessing());
}

class DeveloperMachine : public ::testing::Test
{
protected:
    // The data folder is a global value that outlives the fixture, whereas the temporary folder it
    // names is deleted with it.
    void TearDown() override { FolderDefs::Reset(); }
    TestSupport::TScopedProgramFolder program;
    QTemporaryDir data;
};

TEST_F(DeveloperMachine, MarkerMustHoldExactlyTheCode)
{
    struct Case
    {
        const char* where; // "program", "data" or "" (no marker)
        QByteArray content;
        bool expected;
    };
    const Case cases[] = {
        {"program", "825390", true},
        {"program", "825390\r\n", false},
        {"program", " 825390", false},
        {"program", "82539", false},
        {"program", "", false},
        {"data", "825390", true},
        {"", "", false},
    };
    for (const Case& c : cases) {
        // The two folders serve all rows, so a marker left by the row before would falsify the
        // next one.
        QFile::remove(program.File("TeamFeldrum.txt"));
        QFile::remove(data.filePath("TeamFeldrum.txt"));
        FolderDefs::DataFolder = data.path();
        const QString where = QString::fromLatin1(c.where);
        if (where == u"program")
            ASSERT_TRUE(TestSupport::WriteFile(program.File("TeamFeldrum.txt"), c.content));
        else if (where == u"data") {
            ASSERT_TRUE(TestSupport::WriteFile(data.filePath("TeamFeldrum.txt"), c.content));
        }
        // A new manager for each row, because a manager keeps its first answer.
        TApplicationManager manager;
        EXPECT_EQ(manager.IsTeamFeldrumRechner(), c.expected) << c.where << " " << c.content.toStdString();
    }
}

// The first questions are asked before the files exist, and the manager sticks to its "no" after
// they appear; a new manager sees them. The admin marker may be empty, so its presence is enough,
// unlike the other marker, whose content is compared.
TEST_F(DeveloperMachine, AnswersAreKeptForTheRun)
{
    TApplicationManager manager;
    EXPECT_FALSE(manager.IsTeamFeldrumRechner());
    EXPECT_FALSE(manager.IsAdminModus());
    ASSERT_TRUE(TestSupport::WriteFile(program.File("TeamFeldrum.txt"), "825390"));
    ASSERT_TRUE(TestSupport::WriteFile(program.File("Admin.txt"), ""));
    EXPECT_FALSE(manager.IsTeamFeldrumRechner());
    EXPECT_FALSE(manager.IsAdminModus());
    TApplicationManager fresh;
    EXPECT_TRUE(fresh.IsTeamFeldrumRechner());
    EXPECT_TRUE(fresh.IsAdminModus());
}

TEST_F(DeveloperMachine, UnsetDataFolderIsNotTheWorkingDirectory)
{
    // The placeholder ".:." must not be read as a folder below the current one.
    QTemporaryDir cwd;
    const QString previous = QDir::currentPath();
    // A folder that really bears the placeholder's name, with a valid marker in it. Reading the
    // placeholder as a relative path would find it and answer true.
    ASSERT_TRUE(TestSupport::WriteFile(cwd.filePath(".:./TeamFeldrum.txt"), "825390"));
    QDir::setCurrent(cwd.path());
    TApplicationManager manager;
    const bool answer = manager.IsTeamFeldrumRechner();
    // The current directory belongs to the whole process and this one is about to be deleted, so
    // it is restored right after the question.
    QDir::setCurrent(previous);
    EXPECT_EQ(FolderDefs::DataFolder, FolderDefs::NotSet);
    EXPECT_FALSE(answer);
}

TEST(SpeicherManager, CountsLiveObjectsAndReportsThemWhenSpying)
{
    TSpeicherManager* const global = SpeicherManager;
    TSpeicherManager counters;
    // Counted objects report to whatever manager this pointer names, so a local one keeps the
    // numbers free of objects from elsewhere.
    SpeicherManager = &counters;
    std::vector<const void*> allocated, freed;
    counters.SetOnAllocClass([&](const void* o) { allocated.push_back(o); });
    counters.SetOnFreeClass([&](const void* o) { freed.push_back(o); });
    {
        // Made before spying starts: it is counted but raises no allocation event. Its release
        // comes while spying is on, hence 2 allocations (spied and copy) but 3 releases.
        TAllocCounted quiet;
        EXPECT_EQ(counters.GlobalAllocCounter, 1);
        counters.SetSpyPointer(true);
        TAllocCounted spied;
        TSpecialAllocCounted special;
        // A copy is an object of its own and must be counted, or its destructor would lower the
        // counter once too often.
        TAllocCounted copy(spied);
        EXPECT_EQ(counters.GlobalAllocCounter, 3);
        EXPECT_EQ(counters.GlobalSpecialAllocCounter, 1);
    }
    EXPECT_EQ(counters.GlobalAllocCounter, 0);
    EXPECT_EQ(counters.GlobalSpecialAllocCounter, 0);
    EXPECT_EQ(allocated.size(), 2u); // the special count has no events
    EXPECT_EQ(freed.size(), 3u);

    // An object made while no manager exists is not lowered later.
    SpeicherManager = nullptr;
    // The object has to remember that it was not counted; otherwise its release under the new
    // manager would bring the counter to -1.
    auto early = std::make_unique<TAllocCounted>();
    SpeicherManager = &counters;
    early.reset();
    EXPECT_EQ(counters.GlobalAllocCounter, 0);
    // Needed before the local manager goes out of scope, or the global pointer would refer to a
    // destroyed object.
    SpeicherManager = global;
}

TEST(FolderDefs, FoldersReadPlaceholderUntilSet)
{
    EXPECT_EQ(FolderDefs::DataFolder, QStringLiteral(".:."));
    EXPECT_FALSE(FolderDefs::IsSet(FolderDefs::ProtocolFolder));
    FolderDefs::ProtocolFolder = QStringLiteral("/x/Protocol");
    EXPECT_TRUE(FolderDefs::IsSet(FolderDefs::ProtocolFolder));
    FolderDefs::Reset();
    EXPECT_EQ(FolderDefs::ProtocolFolder, FolderDefs::NotSet);
}

// The values depend on the machine, so the checks compare queries with one another or ask just for
// a plausible result. The cached computer name must match the direct one, whichever flag is
// passed.
TEST(SystemQueries, FollowThePlatform)
{
    TestSupport::TScopedProgramFolder program;
    EXPECT_EQ(ApplicationUtils::GetApplicationFolder(), program.Path());
    EXPECT_GT(ProcessUtils::GetProcessMemorySize(), 0);
    EXPECT_FALSE(ComputerUtils::GetWindowsUserName().isEmpty());
    const QString name = ComputerUtils::GetComputerNameCached(false);
    EXPECT_EQ(name, ComputerUtils::GetComputerName());
    EXPECT_EQ(ComputerUtils::GetComputerNameCached(true), name);
}

TEST(SystemQueries, WaitProcessingMessagesHandlesEventsUntilTheTimeIsOver)
{
    // Timers and event handling need an application object, so without one the test stops here.
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    // Nothing is handled for a wait of no time.
    bool posted = false;
    // Due at once but still waiting for an event loop. A wait of 0 must not run it; the longer
    // wait below does, which is why posted is true in the end.
    QTimer::singleShot(0, [&] { posted = true; });
    ApplicationUtils::WaitProcessingMessages(0);
    EXPECT_FALSE(posted);

    // Events that come during the wait are handled, and the wait is not
    // cut short by them or by the lack of them.
    bool late = false;
    QTimer::singleShot(1, [&] { late = true; });
    QElapsedTimer clock;
    clock.start();
    // The last timer is due after about 1 ms, yet the wait must last the full 150. It also has to
    // outlast both timers, as their functions refer to local variables of this test.
    ApplicationUtils::WaitProcessingMessages(150);
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_TRUE(posted);
    EXPECT_TRUE(late);
}
