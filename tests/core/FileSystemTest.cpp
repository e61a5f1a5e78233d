#include "platform/FileSystem.h"

#include "tests/support/FileTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace FileSystem;

TEST(FileSystem, MatchesMaskLikeWindows)
{
    const struct
    {
        const char* name;
        const char* mask;
        bool matches;
    } cases[] = {
        {"README", "*.*", true},
        {"a.b.c", "*.*", true},
        {"x", "", true},
        {"Befund.LDT", "*.ldt", true},
        {"befund.ldt.tmp", "*.ldt", false},
        {"ab.ldt", "a?.ldt", true},
        {"a.ldt", "a?.ldt", false},
        {"Ärger.txt", "ä*", true},
        {"abcabc", "*abc", true},
        {"abcab", "*abc", false},
        {"a[1].txt", "a[1]*", true},
        {"abc", "a*b*c*", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.matches)
            << c.name << " " << c.mask;
}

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
