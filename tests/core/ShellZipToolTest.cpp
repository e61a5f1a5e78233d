/*
 * Packs and unpacks real folders with TShellZip inside a temporary folder. Results are judged by
 * unpacking the archive again and comparing file trees, so neither compression nor the order of
 * entries matters. The refusal test also reads the captured protocol and checks that failed calls
 * leave existing files as they were.
 */
#include "core/ShellZipTool.h"

#include "tests/support/FileTreeSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using TestSupport::FolderTree;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

namespace {

class ShellZipToolTest : public ::testing::Test
{
protected:
    QString Path(const QString& relative) const { return FTemp.filePath(relative); }

    // What the archive holds, unpacked into a fresh folder.
    QMap<QString, QByteArray> Contents(const QString& zipFile, const QString& filter = {})
    {
        // Each unpacking gets a folder of its own by number, so files from an earlier one cannot
        // slip into the result. The folder is made first because Unzip refuses a target that does
        // not exist.
        const QString target = Path(QStringLiteral("unpacked%1").arg(++FUnpacked));
        QDir().mkpath(target);
        EXPECT_TRUE(TShellZip(zipFile, filter).Unzip(target));
        return FolderTree(target);
    }

    QTemporaryDir FTemp;
    TProtocolCapture FProtocol;
    int FUnpacked = 0;
};

} // namespace

TEST_F(ShellZipToolTest, MissingArchiveStartsEmptyAndIsFilled)
{
    QDir().mkpath(Path("empty"));
    ASSERT_TRUE(TShellZip(Path("empty.zip")).ZipFolder(Path("empty")));
    // An archive without entries is just the end record of the zip format: the signature PK 05 06
    // followed by 20 zero bytes, 22 in all.
    EXPECT_EQ(ReadFile(Path("empty.zip")), QByteArray("PK\x05\x06", 4) + QByteArray(20, '\0'));
    EXPECT_TRUE(Contents(Path("empty.zip")).isEmpty());

    ASSERT_TRUE(WriteFile(Path("source/a.txt"), "a"));
    ASSERT_TRUE(WriteFile(Path("source/sub/b.txt"), "b"));
    ASSERT_TRUE(TShellZip(Path("new.zip")).ZipFolder(Path("source")));
    EXPECT_EQ(Contents(Path("new.zip")), FolderTree(Path("source")));
}

TEST_F(ShellZipToolTest, AddingReplacesOnlyItemsOfTheSameName)
{
    ASSERT_TRUE(WriteFile(Path("first/a.txt"), "1"));
    ASSERT_TRUE(WriteFile(Path("first/b.txt"), "1"));
    ASSERT_TRUE(WriteFile(Path("second/b.txt"), "2"));
    ASSERT_TRUE(WriteFile(Path("second/c.txt"), "2"));
    // One object serves both calls, so the second has to build on the archive that the first left
    // on disk: a.txt stays, b.txt goes from "1" to "2" and c.txt is added.
    TShellZip zip(Path("archive.zip"));
    ASSERT_TRUE(zip.ZipFolder(Path("first")));
    ASSERT_TRUE(zip.ZipFolder(Path("second")));
    EXPECT_EQ(Contents(Path("archive.zip")),
              (QMap<QString, QByteArray>{{"a.txt", "1"}, {"b.txt", "2"}, {"c.txt", "2"}}));
}

// Patterns are separated by ";", blanks around them are ignored and case does not count, so
// "*.ldt" takes B.LDT. The folder "ldt" matches neither pattern and is skipped whole, although
// d.txt inside it would match "*.txt". The filter works on unpacking as well.
TEST_F(ShellZipToolTest, FilterPicksTopLevelItems)
{
    ASSERT_TRUE(WriteFile(Path("source/a.txt"), "a"));
    ASSERT_TRUE(WriteFile(Path("source/B.LDT"), "b"));
    ASSERT_TRUE(WriteFile(Path("source/c.pdf"), "c"));
    ASSERT_TRUE(WriteFile(Path("source/ldt/d.txt"), "d"));
    ASSERT_TRUE(TShellZip(Path("archive.zip"), "*.txt; *.ldt").ZipFolder(Path("source")));
    EXPECT_EQ(Contents(Path("archive.zip")), (QMap<QString, QByteArray>{{"a.txt", "a"}, {"B.LDT", "b"}}));
    EXPECT_EQ(Contents(Path("archive.zip"), "b*"), (QMap<QString, QByteArray>{{"B.LDT", "b"}}));
}

TEST_F(ShellZipToolTest, RefusesInvalidFoldersAndArchives)
{
    ASSERT_TRUE(WriteFile(Path("source/a.txt"), "a"));
    ASSERT_TRUE(WriteFile(Path("garbage.zip"), "this is no archive"));
    ASSERT_TRUE(QDir().mkpath(Path("target")));
    ASSERT_TRUE(TShellZip(Path("good.zip")).ZipFolder(Path("source")));
    // Kept for the last check, which shows that the failed unpacking did not alter the archive.
    const QByteArray good = ReadFile(Path("good.zip"));

    EXPECT_FALSE(TShellZip(Path("x.zip")).ZipFolder(Path("missing")));
    // The whole list is compared, so the successful packing before must not have logged an error.
    EXPECT_EQ(FProtocol.Texts(ptError),
              QStringList{"TShellZip.ZipFolder... <" + Path("missing") + "> invalid source"});
    // The source is checked before anything is written, so no empty archive stays behind.
    EXPECT_FALSE(QFile::exists(Path("x.zip")));
    EXPECT_FALSE(TShellZip(QString()).ZipFolder(Path("source")));
    EXPECT_FALSE(TShellZip(Path("garbage.zip")).ZipFolder(Path("source")));
    // A file that is no archive is refused, not replaced by a new one.
    EXPECT_EQ(ReadFile(Path("garbage.zip")), "this is no archive");

    EXPECT_FALSE(TShellZip(Path("missing.zip")).Unzip(Path("target")));
    EXPECT_FALSE(TShellZip(Path("garbage.zip")).Unzip(Path("target")));
    // The earlier refusals may have logged errors of their own; clearing them leaves just the
    // message of the next call.
    FProtocol.Clear();
    EXPECT_FALSE(TShellZip(Path("good.zip")).Unzip(Path("no/such/folder")));
    EXPECT_EQ(FProtocol.Texts(ptError),
              QStringList{"TShellZip.Unzip... <" + Path("no/such/folder") + "> invalid target folder"});
    EXPECT_TRUE(QDir(Path("target")).isEmpty());
    EXPECT_EQ(ReadFile(Path("good.zip")), good);
}
