#include "platform/FileSystem.h"

#include "tests/support/FileTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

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

TEST(FileSystem, TheTemporaryFileOfAnUnfinishedWriteNamesItsTarget)
{
    const QString longName = QString(80, QLatin1Char('n')) + QStringLiteral(".bin");
    for (const QString& target : {QStringLiteral("SendJobs.bin"), QStringLiteral(".A1B2.part"), longName}) {
        SCOPED_TRACE(target.toStdString());
        TTempFolder tree;
        TAtomicFile file(tree.Path(target));
        ASSERT_TRUE(file.Open());
        const QStringList names = tree.Entries();
        ASSERT_EQ(names.size(), 1);
        // Long names are cut in the temporary name.
        EXPECT_EQ(TemporaryTarget(names.first()), target.left(64));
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

TEST(FileSystem, ABatchOfFilesTakesTheirPlacesOnlyAtItsCommitAndAFailedOneLeavesTheOthers)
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
    EXPECT_FALSE(batch.Commit(&error, &failed));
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
