#include "platform/FileSystem.h"

#include "platform/LargePages.h"

#include "tests/support/FileTestSupport.h"
#include "tests/support/WaitSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

using namespace FileSystem;

TEST(FileSystem, AtomicFileWithoutCommitLeavesTargetAlone)
{
    TTempFolder tree;
    tree.Write("t.bin", "old");
    {
        TAtomicFile file(tree.Path("t.bin"));
        ASSERT_TRUE(file.Open());
        file.Device().write("new");
        EXPECT_EQ(tree.Entries().size(), 2);
    }
    EXPECT_EQ(tree.Read("t.bin"), QByteArray("old"));
    EXPECT_EQ(tree.Entries(), QStringList{"t.bin"});
}

TEST(FileSystem, ReadWholeFileRefusesOversizedFiles)
{
    TTempFolder tree;
    const QString file = tree.Write("big.bin", QByteArray(100, 'x'));
    QByteArray bytes("stale");
    QString error;
    EXPECT_FALSE(ReadWholeFile(file, bytes, &error, 99));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(ReadWholeFile(file, bytes, &error, 100));
    EXPECT_EQ(bytes.size(), 100);
}

// The size a file gives is not trusted: a file of the kernel's says 0 and
// holds more, and the limit holds for it all the same.
TEST(FileSystem, ReadWholeFileReadsPastASizeThatSaysNothing)
{
    const QString status = QStringLiteral("/proc/self/status");
    ASSERT_EQ(QFileInfo(status).size(), 0);
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(ReadWholeFile(status, bytes, &error)) << error.toStdString();
    EXPECT_TRUE(bytes.startsWith("Name:"));
    EXPECT_TRUE(bytes.endsWith('\n'));
    EXPECT_GT(bytes.size(), 100);
    EXPECT_FALSE(ReadWholeFile(status, bytes, &error, 100));
    EXPECT_TRUE(bytes.isEmpty());

    // Read from the current position of an open file, as far as it goes.
    TTempFolder tree;
    QFile file(tree.Write("part.bin", QByteArray("0123456789")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.seek(4));
    ASSERT_TRUE(ReadAll(file, bytes, &error, 6));
    EXPECT_EQ(bytes, QByteArray("456789"));
}

// A file of several large pages is read into memory asked for in large
// pages: every byte comes back, the odd ones at both ends included.
TEST(FileSystem, ReadWholeFileReadsALargeFileWhole)
{
    const qsizetype size = qsizetype(LargePages::PageSize()) * 3 + 4097;
    QByteArray content(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        content[i] = char((i * 131 + i / 4096) & 0xFF);
    TTempFolder tree;
    const QString file = tree.Write("large.bin", content);
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(ReadWholeFile(file, bytes, &error)) << error.toStdString();
    EXPECT_EQ(bytes.size(), size);
    EXPECT_TRUE(bytes == content);
    // Ended as every QByteArray is, and its own to change.
    EXPECT_EQ(bytes.constData()[size], '\0');
    bytes[0] = char(~content[0]);
    EXPECT_NE(bytes[0], content[0]);
}

// A file read a slice per step: no step reads more than its slice, the bytes
// come whole at the end, and what ReadWholeFile refuses fails a step with
// the same text.
TEST(FileSystem, AFileReadInSlicesComesWholeAndNoStepReadsMoreThanItsSlice)
{
    TTempFolder tree;
    QByteArray content(10, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(0xF0 + i);
    tree.Write("empty.bin", {});
    tree.Write("ten.bin", content);
    tree.Write("twelve.bin", content + "AB");
    QDir().mkpath(tree.Path("folder"));
    const struct
    {
        const char* Name;
        QString File;
        qint64 Slice;
        qint64 Limit;
        int Steps;     // until the step that ends it
        QString Error; // its start, when it fails
    } cases[] = {
        {"empty", tree.Path("empty.bin"), 4, 100, 1, {}},
        {"ends within a slice", tree.Path("ten.bin"), 4, 100, 3, {}},
        {"ends with a slice", tree.Path("twelve.bin"), 4, 100, 4, {}},
        {"at the limit", tree.Path("ten.bin"), 64, 10, 1, {}},
        {"beyond the limit", tree.Path("twelve.bin"), 4, 10, 1, QStringLiteral("Cannot read file")},
        {"missing", tree.Path("gone.bin"), 4, 100, 1, QStringLiteral("Cannot open file")},
        {"a folder", tree.Path("folder"), 4, 100, 1, QStringLiteral("Cannot read")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TReadInSlices reading(c.File, c.Limit);
        QString error;
        std::optional<bool> done;
        int steps = 0;
        while (!done && steps < 100) {
            const qint64 before = reading.BytesRead();
            done = reading.Step(c.Slice, &error);
            ++steps;
            EXPECT_LE(reading.BytesRead() - before, c.Slice);
        }
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(steps, c.Steps);
        EXPECT_EQ(*done, c.Error.isEmpty());
        EXPECT_TRUE(error.startsWith(c.Error)) << error.toStdString();
        QByteArray whole;
        QString wholeError;
        EXPECT_EQ(ReadWholeFile(c.File, whole, &wholeError, c.Limit), *done);
        EXPECT_EQ(wholeError, error);
        EXPECT_EQ(reading.Step(c.Slice), done) << "the end stays";
        EXPECT_TRUE(reading.Take() == whole);
    }
}

// A file that grows past the limit between two slices is refused.
TEST(FileSystem, AFileThatGrowsPastTheLimitWhileReadInSlicesIsRefused)
{
    TTempFolder tree;
    const QString name = tree.Write("growing.bin", QByteArray(8, 'a'));
    TReadInSlices reading(name, 10);
    ASSERT_FALSE(reading.Step(4).has_value());
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(QByteArray(6, 'b')), 6);
    file.close();
    QString error;
    std::optional<bool> done;
    for (int steps = 0; !done && steps < 10; ++steps)
        done = reading.Step(4, &error);
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(*done);
    EXPECT_TRUE(error.contains(QStringLiteral("it holds more than 10 bytes"))) << error.toStdString();
    EXPECT_TRUE(reading.Take().isEmpty());
}

TEST(FileSystem, TheTemporaryFileOfAnUnfinishedWriteNamesItsTarget)
{
    const QString n80 = QString(80, QLatin1Char('n'));
    const struct
    {
        QString target;
        QString named;
    } cases[] = {
        {QStringLiteral("SendJobs.bin"), QStringLiteral("SendJobs.bin")},
        {QStringLiteral(".A1B2.part"), QStringLiteral(".A1B2.part")},
        // Long names are cut in the temporary name; a short extension stays,
        // as the clean-up of the result folders looks for it.
        {n80 + QStringLiteral(".pdf"), n80.left(60) + QStringLiteral(".pdf")},
        {n80 + QStringLiteral(".0123456789"), (n80 + QStringLiteral(".0123456789")).left(64)},
        {n80, n80.left(64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        TTempFolder tree;
        TAtomicFile file(tree.Path(c.target));
        ASSERT_TRUE(file.Open());
        const QStringList names = tree.Entries();
        ASSERT_EQ(names.size(), 1);
        EXPECT_EQ(TemporaryTarget(names.first()), c.named);
    }
    const char* notOurs[] = {
        "SendJobs.bin",          "SendJobs.bin.tmp",       ".SendJobs.tmp", ".SendJobs.bin.AB.tmp",
        ".SendJobs.bin.a-b.tmp", ".SendJobs.bin.ab.tmp.x", "..tmp"};
    for (const char* name : notOurs)
        EXPECT_TRUE(TemporaryTarget(QString::fromLatin1(name)).isEmpty()) << name;
}

// A service near its limit of open files must be able to make a long queue
// durable in one batch.
TEST(FileSystem, ABatchHoldsOneHandlePerFileSystemHoweverManyFilesWait)
{
    const auto openHandles = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size();
    };
    // The process's context of kernel sync requests, with its one handle, is
    // made once, by the first batch that uses it.
    TPendingSync::Available();
    TTempFolder tree;
    for (const int files : {1, 300}) {
        const qsizetype before = openHandles();
        TAtomicFileBatch batch;
        for (int i = 0; i < files; ++i)
            ASSERT_TRUE(
                batch.Add(tree.Path(QStringLiteral("%1-%2.bin").arg(files).arg(i)), QByteArray::number(i)));
        EXPECT_LE(openHandles(), before + 1) << files << " files waiting";
        ASSERT_TRUE(batch.Commit());
        EXPECT_EQ(openHandles(), before);
        for (int i = 0; i < files; ++i)
            ASSERT_EQ(tree.Read(QStringLiteral("%1-%2.bin").arg(files).arg(i)), QByteArray::number(i));
    }
    EXPECT_EQ(tree.Entries().size(), 301) << "no temporary file left";
}

// A large file written in pieces asks for write-backs on the way: the file
// still takes its place whole and only at its commit, a discarded one leaves
// the target as it was, and no handle outlives the file.
TEST(FileSystem, AnAtomicFileWrittenBackOnTheWayStaysWholeAndLeavesNoHandle)
{
    const auto openHandles = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size();
    };
    // Pieces of odd sizes, so write-backs start amid a piece's bytes.
    constexpr qint64 Piece = 700001;
    const qint64 pieces = 3 * TAtomicFile::WriteBackBytes / Piece + 1;
    QByteArray expected;
    for (qint64 i = 0; i < pieces; ++i)
        expected += QByteArray(Piece, char('a' + i % 26));
    // The process's one context of asynchronous syncs holds a handle of its own.
    TPendingSync::Available();
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "discarded");
        TTempFolder tree;
        tree.Write("t.bin", "old");
        const qsizetype before = openHandles();
        {
            TAtomicFile file(tree.Path("t.bin"));
            ASSERT_TRUE(file.Open());
            for (qint64 i = 0; i < pieces; ++i) {
                ASSERT_TRUE(file.Write(expected.constData() + i * Piece, Piece));
                file.WriteBack();
                // A write-back moves nothing: the next piece goes on where this one ended.
                ASSERT_EQ(file.Device().pos(), (i + 1) * Piece);
            }
            EXPECT_EQ(tree.Read("t.bin"), QByteArray("old"));
            if (commit) {
                ASSERT_TRUE(file.Commit()) << file.ErrorText().toStdString();
            }
        }
        EXPECT_EQ(openHandles(), before);
        EXPECT_EQ(tree.Entries(), QStringList{"t.bin"});
        EXPECT_EQ(tree.Read("t.bin"), commit ? expected : QByteArray("old"));
    }
    // Not open: nothing to write back, and nothing breaks.
    TTempFolder tree;
    TAtomicFile unopened(tree.Path("u.bin"));
    unopened.WriteBack();
    EXPECT_TRUE(tree.Entries().isEmpty());
}

// A batch's commit in one go, or in steps that never wait, polled as an event
// loop would until it answers: both give the same.
enum class TCommitWay { InOneGo, InSteps };

bool CommitBatch(TAtomicFileBatch& Batch, TCommitWay Way, QString* Error = nullptr,
                 QHash<QString, QString>* Failed = nullptr)
{
    if (Way == TCommitWay::InOneGo)
        return Batch.Commit(Error, Failed);
    Batch.StartCommit();
    for (;;)
        if (const std::optional<bool> done = Batch.CommitStep(false, Error, Failed))
            return *done;
}

class FileBatchCommit : public ::testing::TestWithParam<TCommitWay>
{
};

INSTANTIATE_TEST_SUITE_P(FileSystem, FileBatchCommit,
                         ::testing::Values(TCommitWay::InOneGo, TCommitWay::InSteps), [](const auto& Info) {
                             return std::string(Info.param == TCommitWay::InOneGo ? "InOneGo" : "InSteps");
                         });

TEST_P(FileBatchCommit, ABatchOfFilesTakesTheirPlacesOnlyAtItsCommitAndAFailedOneLeavesTheOthers)
{
    TTempFolder tree;
    tree.Write("a.bin", "old a");
    tree.MakeFolder("sub");
    tree.MakeFolder("gone");
    {
        TAtomicFileBatch batch;
        ASSERT_TRUE(batch.Add(tree.Path("a.bin"), "new a"));
        EXPECT_EQ(tree.Read("a.bin"), QByteArray("old a")) << "not before the commit";
        QString error;
        EXPECT_FALSE(batch.Add(tree.Path("sub"), "x", &error)) << "a folder in the way";
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(tree.Entries(), (QStringList{"a.bin", "gone", "sub"})) << "discarded: nothing left behind";
    EXPECT_EQ(tree.Read("a.bin"), QByteArray("old a"));

    TAtomicFileBatch batch;
    ASSERT_TRUE(batch.Add(tree.Path("a.bin"), "new a"));
    ASSERT_TRUE(batch.Add(tree.Path("gone/b.bin"), "b"));
    ASSERT_TRUE(batch.Add(tree.Path("sub/c.bin"), "c"));
    // The folder of one target disappears before the commit.
    ASSERT_TRUE(QDir(tree.Path("gone")).removeRecursively());
    QString error;
    QHash<QString, QString> failed;
    EXPECT_FALSE(CommitBatch(batch, GetParam(), &error, &failed));
    EXPECT_TRUE(error.contains("b.bin")) << error.toStdString();
    EXPECT_EQ(failed.keys(), QStringList{tree.Path("gone/b.bin")})
        << "only the failed one, by its name as added";
    EXPECT_EQ(failed.value(tree.Path("gone/b.bin")), error);
    EXPECT_TRUE(batch.IsEmpty());
    EXPECT_EQ(tree.Read("a.bin"), QByteArray("new a"));
    EXPECT_EQ(tree.Read("sub/c.bin"), QByteArray("c"));
    EXPECT_EQ(tree.Entries(), (QStringList{"a.bin", "sub"}));
    EXPECT_EQ(tree.Entries("sub"), QStringList{"c.bin"});
}

// A large file goes into the batch a slice per step; whatever comes before
// it is whole (another file, the commit) writes the rest first, and its
// result stays for the step that asks. It takes its place only at the commit.
TEST_P(FileBatchCommit, AFileAddedInSlicesIsWrittenASlicePerStepAndTakesItsPlaceWhole)
{
    const qint64 slice = TAtomicFileBatch::AddSliceBytes;
    QByteArray big(2 * slice + 77, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i % 251);
    const struct
    {
        const char* Then;
        std::function<void(TAtomicFileBatch&, TTempFolder&)> Step;
    } cases[] = {
        {"its steps", [](TAtomicFileBatch&, TTempFolder&) {}},
        {"another file", [](TAtomicFileBatch& Batch,
                            TTempFolder& Tree) { ASSERT_TRUE(Batch.Add(Tree.Path("other.bin"), "o")); }},
        {"another file in slices",
         [](TAtomicFileBatch& Batch, TTempFolder& Tree) {
             ASSERT_TRUE(Batch.StartAdd(Tree.Path("other.bin"), "o"));
             EXPECT_FALSE(Batch.IsAdding()) << "small: written at once";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Then);
        TTempFolder tree;
        tree.Write("big.bin", "old");
        const auto written = [&tree] {
            const QStringList temporary =
                QDir(tree.Path()).entryList({QStringLiteral(".big.bin.*")}, QDir::Files | QDir::Hidden);
            return temporary.size() == 1 ? QFileInfo(tree.Path(temporary.first())).size() : qint64(-1);
        };
        TAtomicFileBatch batch;
        ASSERT_TRUE(batch.Add(tree.Path("small.bin"), "small"));
        ASSERT_TRUE(batch.StartAdd(tree.Path("big.bin"), big));
        EXPECT_TRUE(batch.IsAdding());
        EXPECT_EQ(written(), slice);
        if (std::string(c.Then) == "its steps") {
            EXPECT_EQ(batch.AddStep(), std::nullopt);
            EXPECT_EQ(written(), 2 * slice);
        }
        c.Step(batch, tree);
        EXPECT_EQ(batch.AddStep(), std::optional<bool>(true)) << "the big file's own result";
        EXPECT_FALSE(batch.IsAdding());
        EXPECT_EQ(tree.Read("big.bin"), QByteArray("old")) << "not before the commit";
        ASSERT_TRUE(CommitBatch(batch, GetParam()));
        EXPECT_EQ(tree.Read("big.bin"), big);
        EXPECT_EQ(tree.Read("small.bin"), QByteArray("small"));
        EXPECT_EQ(tree.Entries().size(), std::string(c.Then) == "its steps" ? 2 : 3)
            << "no temporary file left";
    }

    // A commit started while a file is being added takes it whole.
    TTempFolder tree;
    {
        TAtomicFileBatch batch;
        ASSERT_TRUE(batch.StartAdd(tree.Path("big.bin"), big));
        ASSERT_TRUE(CommitBatch(batch, GetParam()));
        EXPECT_EQ(batch.AddStep(), std::optional<bool>(true));
    }
    EXPECT_EQ(tree.Read("big.bin"), big);
    // A batch that goes, or is discarded, while it adds leaves nothing.
    for (const bool discard : {false, true}) {
        TTempFolder left;
        auto batch = std::make_unique<TAtomicFileBatch>();
        ASSERT_TRUE(batch->StartAdd(left.Path("big.bin"), big));
        if (discard)
            batch->Discard();
        else
            batch.reset();
        EXPECT_TRUE(left.Entries().isEmpty()) << discard;
    }
    // A file that cannot be made is refused at once, and its step says so.
    TAtomicFileBatch batch;
    QString error;
    EXPECT_FALSE(batch.StartAdd(tree.Path("missing/big.bin"), big, &error));
    EXPECT_FALSE(error.isEmpty());
    QString again;
    EXPECT_EQ(batch.AddStep(false, &again), std::optional<bool>(false));
    EXPECT_EQ(again, error);
    EXPECT_TRUE(batch.IsEmpty());
}

// More files than have their syncs under way at once, one of which lost its
// temporary file before the commit: only that one fails, by its name.
TEST_P(FileBatchCommit, ABatchLargerThanItsSyncsInFlightReportsOnlyTheFileThatFailed)
{
    TTempFolder tree;
    const int files = int(TAtomicFileBatch::SyncsInFlight) * 2 + 5;
    const int lost = int(TAtomicFileBatch::SyncsInFlight) + 3;
    TAtomicFileBatch batch;
    for (int i = 0; i < files; ++i)
        ASSERT_TRUE(batch.Add(tree.Path(QStringLiteral("f%1.bin").arg(i)), QByteArray::number(i)));
    const QStringList temporary =
        QDir(tree.Path()).entryList({QStringLiteral(".f%1.bin.*").arg(lost)}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(temporary.size(), 1);
    ASSERT_TRUE(QFile::remove(tree.Path(temporary.first())));

    QString error;
    QHash<QString, QString> failed;
    EXPECT_FALSE(CommitBatch(batch, GetParam(), &error, &failed));
    const QString lostName = tree.Path(QStringLiteral("f%1.bin").arg(lost));
    EXPECT_EQ(failed.keys(), QStringList{lostName});
    EXPECT_TRUE(error.contains(QStringLiteral("f%1.bin").arg(lost))) << error.toStdString();
    for (int i = 0; i < files; ++i)
        if (i != lost) {
            ASSERT_EQ(tree.Read(QStringLiteral("f%1.bin").arg(i)), QByteArray::number(i)) << i;
        }
    EXPECT_EQ(tree.Entries().size(), files - 1) << "no temporary file left";
}

// While its files are synced in steps, a batch takes no more; one that goes
// in the middle of its commit finishes it first, and one that commits a
// single file or none answers all the same.
TEST(FileSystem, ABatchCommittedInStepsTakesNoMoreFilesAndIsFinishedWhenItGoes)
{
    for (const int files : {0, 1, int(TAtomicFileBatch::SyncsInFlight) + 1}) {
        SCOPED_TRACE(files);
        TTempFolder tree;
        {
            TAtomicFileBatch batch;
            for (int i = 0; i < files; ++i)
                ASSERT_TRUE(batch.Add(tree.Path(QStringLiteral("f%1.bin").arg(i)), QByteArray::number(i)));
            batch.StartCommit();
            EXPECT_TRUE(batch.IsCommitting());
            QString error;
            EXPECT_FALSE(batch.Add(tree.Path("late.bin"), "late", &error));
            EXPECT_TRUE(error.contains("late.bin")) << error.toStdString();
        }
        EXPECT_EQ(tree.Entries().size(), files) << "every file in place, no temporary one left";
        for (int i = 0; i < files; ++i)
            EXPECT_EQ(tree.Read(QStringLiteral("f%1.bin").arg(i)), QByteArray::number(i));
        // Committed to the end, the batch takes files again.
        TAtomicFileBatch batch;
        ASSERT_TRUE(batch.Add(tree.Path("a.bin"), "a"));
        EXPECT_TRUE(CommitBatch(batch, TCommitWay::InSteps));
        EXPECT_FALSE(batch.IsCommitting());
        ASSERT_TRUE(batch.Add(tree.Path("b.bin"), "b"));
        EXPECT_TRUE(CommitBatch(batch, TCommitWay::InSteps));
        EXPECT_EQ(tree.Read("b.bin"), QByteArray("b"));
    }
}

TEST(FileSystem, ASlicedFileTakesItsPlaceWholeAndOnlyAtItsCommit)
{
    struct TCase
    {
        qsizetype Size;
        qint64 Slice;
    };
    // How the sync and the commit are made: in one go; the sync started and
    // polled, then the folder's sync polled; the sync started and the commit
    // waiting for it.
    enum class TWay { InOneGo, Polled, StartedThenCommitted };
    // Empty, one short slice, whole slices, a short last slice; and enough
    // slices that the kernel syncs what is written several times meanwhile.
    for (const TWay way : {TWay::InOneGo, TWay::Polled, TWay::StartedThenCommitted})
        for (const TCase c : {TCase{0, 4}, TCase{3, 4}, TCase{12, 4}, TCase{1000, 7}, TCase{100000, 512}}) {
            TTempFolder tree;
            tree.Write("t.bin", "old");
            QByteArray bytes(c.Size, '\0');
            for (qsizetype i = 0; i < bytes.size(); ++i)
                bytes[i] = char('a' + i % 26);
            TSlicedFile file(tree.Path("t.bin"), bytes, c.Slice);
            ASSERT_TRUE(file.Open());
            int slices = 0;
            for (; !file.AtEnd(); ++slices) {
                // A caller that does not wait for the kernel's syncs itself
                // has the slices wait for them; one that polls sees each end.
                if (way == TWay::Polled) {
                    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !file.WriteBackWaits(); })) << slices;
                }
                ASSERT_TRUE(file.WriteSlice());
            }
            EXPECT_EQ(slices, (c.Size + c.Slice - 1) / c.Slice) << c.Size;
            EXPECT_EQ(tree.Read("t.bin"), QByteArray("old")) << "not before the commit";
            EXPECT_EQ(tree.Entries().size(), 2);
            if (way == TWay::InOneGo) {
                EXPECT_EQ(file.Commit(), TSlicedFile::TCommitResult::Committed)
                    << file.ErrorText().toStdString();
            } else {
                ASSERT_TRUE(file.StartSync()) << file.ErrorText().toStdString();
                EXPECT_TRUE(file.IsSyncStarted() || file.IsSynced());
                if (way == TWay::Polled) {
                    ASSERT_TRUE(TestSupport::WaitUntil([&] { return file.SyncFinished(); }));
                    ASSERT_TRUE(file.IsSynced()) << file.ErrorText().toStdString();
                    EXPECT_EQ(tree.Read("t.bin"), QByteArray("old")) << "a sync replaces nothing";
                    EXPECT_EQ(file.CommitStartingFolderSync(), TSlicedFile::TCommitResult::Committed);
                    EXPECT_TRUE(TestSupport::WaitUntil([&] { return file.FolderSynced(); }));
                } else {
                    EXPECT_EQ(file.Commit(), TSlicedFile::TCommitResult::Committed)
                        << file.ErrorText().toStdString();
                    EXPECT_TRUE(file.FolderSynced()) << "Commit() waits for the folder";
                }
            }
            EXPECT_EQ(tree.Read("t.bin"), bytes) << c.Size;
            EXPECT_EQ(tree.Entries(), QStringList{"t.bin"});
            // Giving back the old file's space ends and leaves the new one alone.
            int releases = 0;
            while (!file.ReleaseSlice())
                ASSERT_LT(++releases, 10);
            EXPECT_EQ(tree.Read("t.bin"), bytes);
        }
}

// Syncs under way in the kernel at the same time each finish with their own
// result, whatever order they are looked at in.
TEST(FileSystem, PendingSyncsFinishEachWithItsOwnResult)
{
    TTempFolder tree;
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ::close(pipe[1]);
    struct TCase
    {
        const char* What;
        int Handle;
        bool Succeeds;
    };
    const TCase cases[] = {
        {"file", ::open(QFile::encodeName(tree.Write("a.bin", QByteArray(1 << 20, 'a'))).constData(), O_RDWR),
         true},
        {"second file", ::open(QFile::encodeName(tree.Write("b.bin", "b")).constData(), O_RDWR), true},
        {"folder", ::open(QFile::encodeName(tree.Path()).constData(), O_RDONLY | O_DIRECTORY), true},
        // Nothing a sync could make durable: the failure comes with its reason.
        {"pipe", pipe[0], false},
    };
    std::vector<std::unique_ptr<TPendingSync>> syncs;
    for (const TCase& c : cases) {
        ASSERT_GE(c.Handle, 0) << c.What;
        syncs.push_back(std::make_unique<TPendingSync>());
        syncs.back()->Start(c.Handle);
    }
    // Backwards: the later requests' results are kept for them meanwhile.
    for (size_t i = syncs.size(); i-- > 0;) {
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return syncs[i]->Finished(); })) << cases[i].What;
        EXPECT_EQ(syncs[i]->Succeeded(), cases[i].Succeeds) << cases[i].What;
        EXPECT_EQ(syncs[i]->ErrorText().isEmpty(), cases[i].Succeeds) << cases[i].What;
    }
    // A folder by its name; a missing one cannot start.
    TPendingSync folder;
    EXPECT_TRUE(folder.StartFolder(tree.Path()));
    folder.Wait();
    EXPECT_TRUE(folder.Finished() && folder.Succeeded());
    TPendingSync missing;
    EXPECT_FALSE(missing.StartFolder(tree.Path("missing")));
    EXPECT_FALSE(missing.ErrorText().isEmpty());
    // One that goes while under way waits for its sync first.
    for (int i = 0; i < 3; ++i)
        TPendingSync().Start(::open(QFile::encodeName(tree.Path("a.bin")).constData(), O_RDWR));
}

// An event loop sleeps on the completion handle until a sync in the kernel
// has finished; cleared, the handle stays quiet until the next one.
TEST(FileSystem, APendingSyncWakesItsCompletionHandleWhenItFinishes)
{
    const int handle = TPendingSync::CompletionHandle();
    if (handle < 0)
        GTEST_SKIP() << "the kernel takes no asynchronous syncs here";
    const auto readable = [handle](int timeoutMs) {
        pollfd wanted{handle, POLLIN, 0};
        return ::poll(&wanted, 1, timeoutMs) == 1 && (wanted.revents & POLLIN);
    };
    TTempFolder tree;
    const QByteArray name = QFile::encodeName(tree.Write("a.bin", QByteArray(1 << 20, 'a')));
    for (int round = 0; round < 2; ++round) {
        TPendingSync::ClearCompletions();
        EXPECT_FALSE(readable(0)) << round;
        TPendingSync sync;
        ASSERT_TRUE(sync.Start(::open(name.constData(), O_RDWR)));
        ASSERT_TRUE(readable(TestSupport::PatientMs)) << round;
        TPendingSync::ClearCompletions();
        EXPECT_FALSE(readable(0)) << round;
        EXPECT_TRUE(sync.Finished()) << "finished before the handle said so";
        EXPECT_TRUE(sync.Succeeded()) << sync.ErrorText().toStdString();
    }
}

// A file of pieces held elsewhere (part of a larger buffer, a few bytes of
// their own, an empty one) is their bytes in order, whatever the slices cut
// through; each slice hands on what it wrote, no more than a slice.
TEST(FileSystem, ASlicedFileOfPiecesIsTheirBytesInOrder)
{
    const QByteArray held = "0123456789abcdefghij";
    const TFilePieces pieces = {{held, 5, 10}, {"WXYZ", 0, 4}, {held, 0, 0}, {held, 0, 20}, {"!", 0, 1}};
    const QByteArray expected = held.mid(5, 10) + "WXYZ" + held + "!";
    for (const qint64 slice : {1, 3, 4, 7, 1000}) {
        TTempFolder tree;
        TSlicedFile file(tree.Path("t.bin"), pieces, slice);
        QByteArray handed;
        qint64 mostInASlice = 0;
        qint64 inThisSlice = 0;
        file.SetOnWritten([&](QByteArrayView Bytes) {
            handed += Bytes;
            inThisSlice += Bytes.size();
        });
        ASSERT_TRUE(file.Open());
        while (!file.AtEnd()) {
            inThisSlice = 0;
            ASSERT_TRUE(file.WriteSlice());
            mostInASlice = std::max(mostInASlice, inThisSlice);
        }
        EXPECT_EQ(file.Commit(), TSlicedFile::TCommitResult::Committed) << file.ErrorText().toStdString();
        EXPECT_EQ(tree.Read("t.bin"), expected) << slice;
        EXPECT_EQ(handed, expected) << slice;
        EXPECT_EQ(mostInASlice, std::min<qint64>(slice, expected.size())) << slice;
    }
    EXPECT_EQ(held, QByteArray("0123456789abcdefghij"));
}

// A caller that stops stepping once the file is in place, while the sync of
// its name is still under way, and commits at once gets the steps' result.
TEST(FileSystem, ACommitAfterTheStepsPutTheFileInPlaceIsTheirs)
{
    TTempFolder tree;
    int caught = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString target = tree.Path(QStringLiteral("t%1.bin").arg(attempt));
        ASSERT_TRUE(WriteWholeFile(target, "old"));
        TSlicedFile file(target, QByteArray("new bytes"), 4);
        ASSERT_TRUE(file.Open(FileIdentity(target)));
        std::optional<TSlicedFile::TCommitResult> step;
        while (!(step = file.CommitStep()) && tree.Read(QFileInfo(target).fileName()) != "new bytes") {
        }
        if (step)
            continue;
        // In place, its name not yet durable.
        ++caught;
        EXPECT_EQ(file.Commit(), TSlicedFile::TCommitResult::Committed) << file.ErrorText().toStdString();
        EXPECT_EQ(tree.Read(QFileInfo(target).fileName()), "new bytes");
    }
    RecordProperty("caught", caught);
}

// Bytes given back before they were all written leave the target as it was:
// a shorter file is never put in its place.
TEST(FileSystem, ASlicedFileWhoseBytesWereGivenBackEarlyFails)
{
    TTempFolder tree;
    ASSERT_TRUE(WriteWholeFile(tree.Path("t.bin"), "old"));
    TSlicedFile file(tree.Path("t.bin"), TFilePieces{{"0123456789", 0, 10}}, 4);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.WriteSlice());
    file.ReleaseSlice();
    EXPECT_FALSE(file.WriteSlice());
    EXPECT_EQ(file.Commit(), TSlicedFile::TCommitResult::Failed);
    EXPECT_FALSE(file.ErrorText().isEmpty());
    EXPECT_EQ(tree.Read("t.bin"), "old");
}

// A file written over the target after Open() holds a later state of the
// same data: the slices, staged before it, must not replace it.
TEST(FileSystem, ASlicedFileLeavesATargetWrittenMeanwhile)
{
    // Also while the slices' sync is under way.
    for (const bool synced : {false, true})
        for (const bool existed : {true, false}) {
            TTempFolder tree;
            if (existed)
                tree.Write("t.bin", "old");
            TSlicedFile file(tree.Path("t.bin"), "staged", 2);
            ASSERT_TRUE(file.Open());
            ASSERT_TRUE(file.WriteSlice());
            if (synced) {
                ASSERT_TRUE(file.StartSync());
            }
            ASSERT_TRUE(WriteWholeFile(tree.Path("t.bin"), "later"));
            // Commit writes the slices left first.
            EXPECT_EQ(synced ? file.CommitStartingFolderSync() : file.Commit(),
                      TSlicedFile::TCommitResult::Superseded)
                << existed;
            EXPECT_EQ(tree.Read("t.bin"), QByteArray("later"));
            EXPECT_EQ(tree.Entries(), QStringList{"t.bin"}) << "nothing left behind";
        }

    // Without a file in between (the old one there or removed meanwhile), an
    // unfinished one is written whole.
    TTempFolder tree;
    for (const bool removed : {false, true}) {
        tree.Write("t.bin", "old");
        TSlicedFile file(tree.Path("t.bin"), "staged", 2);
        ASSERT_TRUE(file.Open());
        ASSERT_TRUE(file.WriteSlice());
        if (removed) {
            ASSERT_TRUE(QFile::remove(tree.Path("t.bin")));
        }
        EXPECT_EQ(file.Commit(), TSlicedFile::TCommitResult::Committed) << removed;
        EXPECT_EQ(tree.Read("t.bin"), QByteArray("staged"));
    }

    // Given up halfway while the kernel syncs its slices: nothing is left
    // behind and the target is untouched.
    {
        TSlicedFile file(tree.Path("t.bin"), QByteArray(100000, 'n'), 512);
        ASSERT_TRUE(file.Open());
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(file.WriteSlice());
    }
    EXPECT_EQ(tree.Read("t.bin"), QByteArray("staged"));
    EXPECT_EQ(tree.Entries(), QStringList{"t.bin"});

    // The space given back is only ever that of a file without a name: one
    // still reached by another name keeps its content.
    tree.Write("old.bin", QByteArray(100, 'o'));
    ASSERT_EQ(::link(QFile::encodeName(tree.Path("old.bin")).constData(),
                     QFile::encodeName(tree.Path("linked.bin")).constData()),
              0);
    {
        TSlicedFile replacing(tree.Path("old.bin"), "new", 2);
        ASSERT_TRUE(replacing.Open());
        EXPECT_EQ(replacing.Commit(), TSlicedFile::TCommitResult::Committed);
        while (!replacing.ReleaseSlice()) {
        }
    }
    EXPECT_EQ(tree.Read("old.bin"), QByteArray("new"));
    EXPECT_EQ(tree.Read("linked.bin"), QByteArray(100, 'o'));

    // A failure comes with its reason and leaves the target.
    tree.MakeFolder("sub");
    TSlicedFile blocked(tree.Path("sub"), "x");
    EXPECT_FALSE(blocked.Open());
    EXPECT_EQ(blocked.Commit(), TSlicedFile::TCommitResult::Failed);
    EXPECT_FALSE(blocked.ErrorText().isEmpty());
    EXPECT_TRUE(QFileInfo(tree.Path("sub")).isDir());
}

// The check before the replacement sees the new file complete under its
// temporary name while the target is still the old one; a false result keeps
// the old target and leaves nothing behind, whichever writer runs it.
TEST(FileSystem, ACheckBeforeTheReplacementSeesTheNewFileAndCanHoldItBack)
{
    using TWriter =
        std::function<bool(const QString& target, const QByteArray& bytes, const TBeforeReplace&)>;
    const struct
    {
        const char* Name;
        TWriter Write;
    } writers[] = {
        {"a whole file",
         [](const QString& target, const QByteArray& bytes, const TBeforeReplace& check) {
             return WriteWholeFile(target, bytes, nullptr, check);
         }},
        {"an atomic file",
         [](const QString& target, const QByteArray& bytes, const TBeforeReplace& check) {
             TAtomicFile file(target);
             return file.Open() && file.Write(bytes) && file.Commit(check);
         }},
        {"a sliced file",
         [](const QString& target, const QByteArray& bytes, const TBeforeReplace& check) {
             TSlicedFile file(target, bytes, 3);
             if (!file.Open())
                 return false;
             while (!file.AtEnd())
                 if (!file.WriteSlice())
                     return false;
             return file.Commit(check) == TSlicedFile::TCommitResult::Committed;
         }},
        {"a sliced file whose folder's sync is started",
         [](const QString& target, const QByteArray& bytes, const TBeforeReplace& check) {
             TSlicedFile file(target, bytes, 3);
             const bool committed =
                 file.Open() && file.CommitStartingFolderSync(check) == TSlicedFile::TCommitResult::Committed;
             return committed && TestSupport::WaitUntil([&] { return file.FolderSynced(); });
         }},
    };
    for (const auto& w : writers)
        for (const bool allowed : {true, false}) {
            SCOPED_TRACE(std::string(w.Name) + (allowed ? ", allowed" : ", held back"));
            TTempFolder tree;
            tree.Write("t.bin", "old");
            int calls = 0;
            const auto check = [&](const QString& written) {
                ++calls;
                EXPECT_NE(written, tree.Path("t.bin"));
                EXPECT_EQ(QFileInfo(written).path(), tree.Path()) << "beside its target";
                QFile file(written);
                EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_EQ(file.readAll(), QByteArray("the new content"));
                EXPECT_EQ(tree.Read("t.bin"), QByteArray("old"));
                return allowed;
            };
            EXPECT_EQ(w.Write(tree.Path("t.bin"), "the new content", check), allowed);
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(tree.Read("t.bin"), allowed ? QByteArray("the new content") : QByteArray("old"));
            EXPECT_EQ(tree.Entries(), QStringList{"t.bin"}) << "nothing left behind";
        }
}
