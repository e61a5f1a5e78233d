#include "platform/FileSystem.h"

#include "tests/support/FileTestSupport.h"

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
