/*
 * Checks the run log that TRunsManager keeps as Runs.txt in the protocol folder, with the newest
 * line on top. Run remembers the program's name and Stop, which gets just the folder, writes that
 * name again, so the order of the calls shows in the lines. Fixed clocks make the content
 * comparable byte for byte.
 */
#include "core/RunsUtils.h"

#include "platform/Clock.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(TRunsManager, NewestLineFirst)
{
    TTempFolder tree;
    const QString folder = tree.Path("data/Protocol");
    TRunsManager runs;
    {
        TScopedFixedClock clock(TestSupport::DateTime(2024, 1, 2, 3, 4, 5));
        runs.Run(folder, "Quorvex");
    }
    {
        TScopedFixedClock clock(TestSupport::DateTime(2024, 1, 2, 13, 14, 15));
        // The trailing slash must not lead to another file. The new name replaces the first one
        // and is what Stop writes later.
        runs.Run(folder + "/", QString::fromUtf8("Quorvex Zürich"));
    }
    {
        TScopedFixedClock clock(TestSupport::DateTime(2024, 12, 31, 23, 59, 59));
        runs.Stop(folder);
    }
    EXPECT_EQ(runs.FileName(), folder + "/Runs.txt");
    EXPECT_EQ(tree.Read("data/Protocol/Runs.txt"), QByteArray("2024-12-31 23:59:59;Stop;Quorvex Z\xFCrich\r\n"
                                                              "2024-01-02 13:14:15;Run;Quorvex Z\xFCrich\r\n"
                                                              "2024-01-02 03:04:05;Run;Quorvex\r\n"));
    EXPECT_EQ(tree.Entries("data/Protocol"), QStringList{"Runs.txt"});
}

TEST(TRunsManager, StopBeforeRunHasNoName)
{
    TTempFolder tree;
    TScopedFixedClock clock(TestSupport::DateTime(2023, 5, 6, 7, 8, 9));
    TRunsManager runs;
    runs.Stop(tree.Path());
    // The separator stays even without a name, so a line keeps its three fields.
    EXPECT_EQ(tree.Read("Runs.txt"), QByteArray("2023-05-06 07:08:09;Stop;\r\n"));
}

TEST(TRunsManager, EmptyProtocolFolderWritesNothing)
{
    TTempFolder tree;
    TRunsManager runs;
    runs.Run("", "Quorvex");
    runs.Stop("");
    // The name is remembered although no line could be written.
    EXPECT_EQ(runs.ProgramName(), QString("Quorvex"));
    EXPECT_TRUE(tree.Entries().isEmpty());
}

TEST(TRunsManager, UnreadableLogIsNotReplaced)
{
    TTempFolder tree;
    // A log that cannot be read must not be overwritten by a one-line log.
    ASSERT_EQ(mkfifo(tree.Path("Runs.txt").toLocal8Bit().constData(), 0600), 0);
    TRunsManager runs;
    // Must exist before Run, whose failure it collects.
    TProtocolCapture protocol;
    runs.Run(tree.Path(), "Quorvex");
    ASSERT_EQ(protocol.Entries().size(), 1u);
    EXPECT_EQ(protocol.Entries()[0].Type, ptException);
    EXPECT_TRUE(protocol.Entries()[0].Text.startsWith("TRunsManager.Run... "))
        << protocol.Texts()[0].toStdString();
    struct stat st = {};
    ASSERT_EQ(stat(tree.Path("Runs.txt").toLocal8Bit().constData(), &st), 0);
    // Replacing the log by a new file would have left a regular one here.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(tree.Entries(), QStringList{"Runs.txt"});
}
