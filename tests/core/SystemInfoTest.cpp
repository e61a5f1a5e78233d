/*
 * Compares host name, user name, memory use, tick counters and folder lookups with what Qt, the
 * password database and the environment report. Overrides of the counters and the program folder
 * outlast the call that sets them, so the tests undo them at their end. The folder tests also
 * depend on how the program was started: XDG_DATA_HOME has to be set.
 */
#include "platform/Folders.h"
#include "platform/SystemInfo.h"
#include "platform/SystemTicks.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSysInfo>

#include <cstring>
#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>

TEST(SystemInfo, NamesAndMemoryOfTheRunningProcess)
{
    EXPECT_EQ(SystemInfo::ComputerName(), QSysInfo::machineHostName());
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(SystemInfo::UserName(), QString::fromLocal8Bit(pw->pw_name));

    // Touching 64 MiB of fresh pages must show in the resident size.
    constexpr std::size_t size = 64 << 20;
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    const qint64 before = SystemInfo::ProcessWorkingSetBytes();
    ASSERT_GT(before, 0);
    // Anonymous pages get memory only when written to, so the mapping alone adds almost nothing to
    // the value in before.
    std::memset(block, 1, size);
    const qint64 after = SystemInfo::ProcessWorkingSetBytes();
    munmap(block, size);
    // Asking for 48 of the 64 MiB leaves room for other pages of the process to be released in
    // between.
    EXPECT_GE(after - before, qint64(48) << 20) << before << " -> " << after;
}

TEST(SystemTicks, CountersMoveForwardAndCanBePinned)
{
    const qint64 c1 = SystemTicks::PerformanceCounter();
    const qint64 c2 = SystemTicks::PerformanceCounter();
    EXPECT_GE(c2, c1);
    EXPECT_EQ(SystemTicks::PerformanceFrequency(), 1000000000);

    // Above the signed 32-bit range, so a detour through a signed int would show.
    SystemTicks::OverrideTickCount(0xFFFFFFF0u);
    SystemTicks::OverridePerformanceCounter(42);
    EXPECT_EQ(SystemTicks::TickCount(), 0xFFFFFFF0u);
    EXPECT_EQ(SystemTicks::PerformanceCounter(), 42);
    SystemTicks::OverrideTickCount(std::nullopt);
    SystemTicks::OverridePerformanceCounter(std::nullopt);
    EXPECT_GT(SystemTicks::PerformanceCounter(), 42);
}

TEST(Folders, ProgramFolderIsTheExecutablesUnlessOverridden)
{
    // Kept for the end, as the test program may already run with an override.
    const QString testFolder = Folders::ProgramFolder();
    Folders::OverrideProgramFolder(QString());
    EXPECT_EQ(Folders::ProgramFolder(), QCoreApplication::applicationDirPath());
    Folders::OverrideProgramFolder(QStringLiteral("/tmp/some/where/"));
    // The trailing slash is dropped, so callers can append "/name".
    EXPECT_EQ(Folders::ProgramFolder(), QStringLiteral("/tmp/some/where"));
    Folders::OverrideProgramFolder(testFolder);
    EXPECT_EQ(Folders::ProgramFolder(), testFolder);
}

TEST(Folders, SpecialFoldersFollowTheXdgBaseDirectories)
{
    const QString data = QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME"));
    const QString config = QDir::cleanPath(qEnvironmentVariable("XDG_CONFIG_HOME"));
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(Folders::CommonDocumentsFolder(), data);
    EXPECT_EQ(Folders::ProgramFilesFolder(), data);
    EXPECT_EQ(Folders::CommonAppDataFolder(), config);
}
