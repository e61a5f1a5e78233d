/*
 * Checks that TDirectoryWatch reports what happens to the files directly inside one folder, and
 * how it starts, stops and fails. Most tests use TWatched, which collects each notification as a
 * line of text; they change files, wait for the expected line and then examine the list.
 * Notifications arrive with a delay, so the list is cleared only after the last line of a step has
 * come in.
 */
#include "platform/DirectoryWatch.h"

#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitSupport.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

using TestSupport::ProcessEventsFor;
using TestSupport::WaitUntil;

namespace {

QString ActionText(TWatchAction action)
{
    // Without a default branch, compilers can warn when an action is added to the enumeration but
    // not here.
    switch (action) {
    case waAdded:
        return "added";
    case waRemoved:
        return "removed";
    case waModified:
        return "modified";
    case waRenamedOld:
        return "renamed-old";
    case waRenamedNew:
        return "renamed-new";
    }
    return "?";
}

// A running watch on a fresh folder that notes every notification as "action name".
struct TWatched
{
    // Members are destroyed in reverse order, so the watch ends before its folder is deleted.
    TTempFolder Folder;
    TDirectoryWatch Watch;
    QStringList Seen;

    TWatched()
    {
        Watch.SetDirectory(Folder.MakeFolder("watched"));
        // The handler is set before Start so that it misses nothing. It captures this, so a
        // TWatched must stay where it was created.
        Watch.OnNotify = [this](TDirectoryWatch* sender, TWatchAction action, const QString& name) {
            EXPECT_EQ(sender, &Watch);
            Seen << ActionText(action) + " " + name;
        };
        // EXPECT and not ASSERT, since ASSERT returns from the function with a value-less return
        // that a constructor does not allow in GoogleTest.
        EXPECT_TRUE(Watch.Start()) << Watch.ErrorText().toStdString();
    }
    QString Path(const QString& name) const { return Folder.Path("watched/" + name); }
    bool WaitFor(const QString& entry)
    {
        // Searches everything noted so far, so an old entry would satisfy it at once; this is why
        // steps clear Seen first.
        return WaitUntil([&] { return Seen.contains(entry); });
    }
};

} // namespace

TEST(DirectoryWatch, StartNeedsAFolderItCanWatch)
{
    TTempFolder folder;
    TDirectoryWatch watch;
    EXPECT_FALSE(watch.Start());
    EXPECT_FALSE(watch.ErrorText().isEmpty());
    EXPECT_FALSE(watch.Running());

    // Neither a missing path nor a plain file can be watched, and the error text has to name the
    // path. The same object starts normally afterwards, so a failed start leaves it usable.
    for (const QString& path : {folder.Path("missing"), folder.Write("file.txt", "x")}) {
        watch.SetDirectory(path);
        EXPECT_FALSE(watch.Start()) << path.toStdString();
        EXPECT_TRUE(watch.ErrorText().contains(path)) << watch.ErrorText().toStdString();
        EXPECT_FALSE(watch.Running());
    }
    watch.SetDirectory(folder.Path());
    EXPECT_TRUE(watch.Start());
    EXPECT_TRUE(watch.Running());
    EXPECT_TRUE(watch.Start()) << "starting a running watch changes nothing";
    watch.Stop();
    EXPECT_FALSE(watch.Running());
}

TEST(DirectoryWatch, FilesWrittenRemovedAndRenamedInTheFolder)
{
    TWatched w;
    TestSupport::WriteFile(w.Path("a.bdt"), "data");
    // Writing a new file reports "added" and then "modified". Waiting for the second keeps it from
    // arriving after the list is cleared, where it would spoil the exact comparison below.
    ASSERT_TRUE(w.WaitFor("modified a.bdt")) << w.Seen.join('|').toStdString();
    EXPECT_EQ(w.Seen.first(), "added a.bdt");

    w.Seen.clear();
    ASSERT_TRUE(QFile::rename(w.Path("a.bdt"), w.Path("b.gdt")));
    ASSERT_TRUE(w.WaitFor("renamed-new b.gdt")) << w.Seen.join('|').toStdString();
    EXPECT_EQ(w.Seen, (QStringList{"renamed-old a.bdt", "renamed-new b.gdt"}));

    w.Seen.clear();
    ASSERT_TRUE(QFile::remove(w.Path("b.gdt")));
    ASSERT_TRUE(w.WaitFor("removed b.gdt")) << w.Seen.join('|').toStdString();
}

// Practice software writes elsewhere and moves the finished file in: that is
// a new file of the folder, and one moved out is gone from it.
TEST(DirectoryWatch, FilesMovedInAreAddedAndMovedOutAreRemoved)
{
    TWatched w;
    // The other folder lies beside the watched one in the same temporary tree, so the move is a
    // plain rename and not a copy that would also report writing.
    const QString outside = w.Folder.Write("elsewhere/p.bdt", "data");
    ProcessEventsFor(50);
    w.Seen.clear();
    ASSERT_TRUE(QFile::rename(outside, w.Path("p.bdt")));
    ASSERT_TRUE(w.WaitFor("added p.bdt")) << w.Seen.join('|').toStdString();
    // Exactly one entry: a file moved in is complete and must not be reported as modified too.
    EXPECT_EQ(w.Seen, QStringList{"added p.bdt"});

    w.Seen.clear();
    ASSERT_TRUE(QFile::rename(w.Path("p.bdt"), w.Folder.Path("elsewhere/back.bdt")));
    ASSERT_TRUE(w.WaitFor("removed p.bdt")) << w.Seen.join('|').toStdString();
    EXPECT_EQ(w.Seen, QStringList{"removed p.bdt"});
}

TEST(DirectoryWatch, SubfoldersAndTheirFilesAreNotReported)
{
    TWatched w;
    w.Folder.MakeFolder("watched/sub");
    w.Folder.Write("watched/sub/inner.bdt", "x");
    // Written last as a marker: once it is reported, entries for the subfolder made earlier should
    // have arrived as well.
    TestSupport::WriteFile(w.Path("marker.txt"), "x");
    ASSERT_TRUE(w.WaitFor("modified marker.txt"));
    for (const QString& entry : std::as_const(w.Seen))
        EXPECT_TRUE(entry.endsWith(" marker.txt")) << entry.toStdString();
}

TEST(DirectoryWatch, StoppedWatchTellsNothingAndRestartsOnANewFolder)
{
    TWatched w;
    w.Watch.Stop();
    TestSupport::WriteFile(w.Path("late.bdt"), "x");
    // Silence gives nothing to wait for, so a fixed time has to pass before the list is checked.
    ProcessEventsFor(200);
    EXPECT_TRUE(w.Seen.isEmpty()) << w.Seen.join('|').toStdString();

    w.Watch.SetDirectory(w.Folder.MakeFolder("other"));
    ASSERT_TRUE(w.Watch.Start());
    // Goes into the old folder before the new one gets its file, so a leftover watch would have
    // had the chance to report it. The handler set before the stop is still in use.
    TestSupport::WriteFile(w.Path("ignored.bdt"), "x");
    TestSupport::WriteFile(w.Folder.Path("other/new.bdt"), "x");
    ASSERT_TRUE(w.WaitFor("added new.bdt")) << w.Seen.join('|').toStdString();
    EXPECT_FALSE(w.Seen.join('|').contains("ignored.bdt"));
}

TEST(DirectoryWatch, RemovedFolderEndsTheWatchWithAnError)
{
    TWatched w;
    QString error;
    w.Watch.OnError = [&](TDirectoryWatch*, const QString& text) { error = text; };
    ASSERT_TRUE(QDir(w.Folder.Path("watched")).removeRecursively());
    ASSERT_TRUE(WaitUntil([&] { return !error.isEmpty(); }));
    EXPECT_TRUE(error.contains(w.Folder.Path("watched"))) << error.toStdString();
    // The watch has ended by itself, without a call to Stop.
    EXPECT_FALSE(w.Watch.Running());
}

// A handler may stop or destroy the watch while a batch is being told.
TEST(DirectoryWatch, HandlerMayStopOrDestroyTheWatch)
{
    TTempFolder folder;
    auto watch = std::make_unique<TDirectoryWatch>();
    watch->SetDirectory(folder.Path());
    int told = 0;
    // Two new files cause several notifications. The first one stops the watch, so the rest must
    // be dropped even if they were already collected.
    watch->OnNotify = [&](TDirectoryWatch* sender, TWatchAction, const QString&) {
        ++told;
        sender->Stop();
    };
    ASSERT_TRUE(watch->Start());
    folder.Write("1.bdt", "x");
    folder.Write("2.bdt", "x");
    ASSERT_TRUE(WaitUntil([&] { return told > 0; }));
    ProcessEventsFor(100);
    EXPECT_EQ(told, 1);

    told = 0;
    watch->OnNotify = [&](TDirectoryWatch*, TWatchAction, const QString&) {
        // Counted before the reset, because destroying the watch also destroys the OnNotify member
        // that holds this handler.
        ++told;
        watch.reset();
    };
    ASSERT_TRUE(watch->Start());
    folder.Write("3.bdt", "x");
    folder.Write("4.bdt", "x");
    ASSERT_TRUE(WaitUntil([&] { return told > 0; }));
    // Leaves time for a further call, which would raise the count above 1 or touch the destroyed
    // watch.
    ProcessEventsFor(100);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(watch, nullptr);
}
