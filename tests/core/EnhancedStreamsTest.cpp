/*
 * Checks a file stream that works on the file's content in memory, and the open and create helpers
 * beneath the same file modes. The open mode and the copy-on-write flag decide together what a
 * write does: it reaches the file, stays in memory or is refused. The tests therefore compare the
 * stream's own bytes with what is read back from the file.
 */
#include "core/EnhancedStreams.h"
#include "core/UnicodeFileUtils.h"

#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

using namespace UnicodeFileUtils;

namespace {

// How the XML reader opens a document.
constexpr quint16 ReadShared = fmOpenRead | fmShareDenyWrite;

} // namespace

TEST(TMemoryMappedFileStream, ReadsTheWholeFile)
{
    TTempFolder tree;
    const QString file = tree.Write("doc.xml", "<a>text</a>");
    TMemoryMappedFileStream stream(file, ReadShared, QString(), true);

    EXPECT_EQ(stream.size(), 11);
    // Must hold before the bytes are read. The length is given explicitly, as mapped content has
    // no terminating zero of its own.
    ASSERT_NE(stream.Memory(), nullptr);
    EXPECT_EQ(QByteArray(stream.Memory(), 11), QByteArray("<a>text</a>"));
    EXPECT_TRUE(stream.seek(3));
    EXPECT_EQ(stream.read(4), QByteArray("text"));
    // Asking for more than is left returns the remaining four bytes and is no error.
    EXPECT_EQ(stream.read(100), QByteArray("</a>"));
    EXPECT_TRUE(stream.atEnd());
}

TEST(TMemoryMappedFileStream, EmptyFileHasNoData)
{
    TTempFolder tree;
    TMemoryMappedFileStream stream(tree.Write("empty.xml", ""), ReadShared, QString(), true);
    EXPECT_EQ(stream.size(), 0);
    // A file of length 0 cannot be mapped, so the stream has to manage without memory and still
    // answer reads.
    EXPECT_EQ(stream.Memory(), nullptr);
    EXPECT_EQ(stream.read(10), QByteArray());
}

TEST(TMemoryMappedFileStream, CopyOnWriteChangesMemoryOnly)
{
    TTempFolder tree;
    const QString file = tree.Write("doc.xml", "abcdef");
    TMemoryMappedFileStream stream(file, ReadShared, QString(), true);

    ASSERT_TRUE(stream.seek(2));
    EXPECT_EQ(stream.write("XY"), 2);
    // Moves two bytes past the end of the six. The write then extends the data to nine bytes and
    // the gap at positions 6 and 7 is filled with zeros. The expected literal needs its length,
    // since it would otherwise end at the first zero.
    ASSERT_TRUE(stream.seek(8));
    EXPECT_EQ(stream.write("Z"), 1);
    EXPECT_EQ(stream.Bytes(), QByteArray("abXYef\0\0Z", 9));
    EXPECT_EQ(tree.Read("doc.xml"), QByteArray("abcdef"));
}

TEST(TMemoryMappedFileStream, ReadOnlyWithoutCopyOnWriteRefusesWrites)
{
    TTempFolder tree;
    const QString file = tree.Write("doc.xml", "abcdef");
    TMemoryMappedFileStream stream(file, ReadShared, QString(), false);

    // The two calls fail differently: write returns -1 as QIODevice does, while SetSize throws.
    // Neither changes the content.
    EXPECT_EQ(stream.write("XY"), -1);
    EXPECT_THROW(stream.SetSize(2), EOSError);
    EXPECT_EQ(stream.Bytes(), QByteArray("abcdef"));
    EXPECT_EQ(tree.Read("doc.xml"), QByteArray("abcdef"));
}

TEST(TMemoryMappedFileStream, ReadWriteModeWritesTheFile)
{
    TTempFolder tree;
    const QString file = tree.Write("data.bin", "abcdef");
    {
        TMemoryMappedFileStream stream(file, fmOpenReadWrite | fmShareExclusive);
        ASSERT_TRUE(stream.seek(4));
        // Starts at 4 in a file of six bytes, so it overwrites two and appends two. The file shows
        // the result while the stream is still open.
        EXPECT_EQ(stream.write("EFGH"), 4);
        EXPECT_EQ(tree.Read("data.bin"), QByteArray("abcdEFGH"));
        stream.SetSize(3);
        EXPECT_EQ(stream.size(), 3);
        stream.Flush();
        EXPECT_EQ(tree.Read("data.bin"), QByteArray("abc"));
    }
    // Closing the stream must not bring back the longer content.
    EXPECT_EQ(tree.Read("data.bin"), QByteArray("abc"));
}

TEST(TMemoryMappedFileStream, CreateModeEmptiesOrCreatesTheFile)
{
    TTempFolder tree;
    const QString file = tree.Write("data.bin", "old content");
    {
        TMemoryMappedFileStream stream(file, fmCreate);
        EXPECT_EQ(stream.size(), 0);
        // The low two bits hold the access mode. Creating yields a stream for reading and writing.
        EXPECT_EQ(stream.FileMode() & 0x0003, fmOpenReadWrite);
        EXPECT_EQ(stream.write("new"), 3);
    }
    EXPECT_EQ(tree.Read("data.bin"), QByteArray("new"));
    TMemoryMappedFileStream created(tree.Path("fresh.bin"), fmCreate | 0x00FF);
    // The sharing bits passed here name no valid mode, and the stream falls back to exclusive use.
    EXPECT_EQ(created.FileMode() & 0x00F0, fmShareExclusive);
    EXPECT_TRUE(tree.Exists("fresh.bin"));
}

TEST(TMemoryMappedFileStream, OpenAndCreateFailuresRaise)
{
    TTempFolder tree;
    const QString missing = tree.Path("missing.xml");
    try {
        TMemoryMappedFileStream stream(missing, ReadShared, QString(), true);
        // FAIL returns from the test and does not throw, so the handler below cannot swallow it.
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Datei " + missing + " kann nicht geöffnet werden");
    }
    // The parent folder is missing as well; creating a file does not create folders.
    const QString unreachable = tree.Path("no/such/folder.bin");
    try {
        TMemoryMappedFileStream stream(unreachable, fmCreate);
        FAIL() << "created a file in a missing folder";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Datei " + unreachable + " kann nicht erstellt werden");
    }
    EXPECT_THROW(TMemoryMappedFileStream(tree.MakeFolder("folder"), ReadShared), EFOpenError);
}

TEST(UnicodeFileUtils, OpenModesAreChecked)
{
    TTempFolder tree;
    const QString file = tree.Write("a.bin", "content");

    // An unknown sharing mode is refused before anything is touched, so no empty file may be left
    // behind.
    EXPECT_EQ(FileCreateWide(tree.Path("b.bin"), 0x50), nullptr);
    EXPECT_FALSE(tree.Exists("b.bin"));
    EXPECT_NE(FileCreateWide(tree.Path("b.bin"), fmShareDenyNone), nullptr);

    EXPECT_EQ(FileOpenWide(file, fmOpenRead | 0x70), nullptr);
    EXPECT_EQ(FileOpenWide(file, 0x0003), nullptr);
    EXPECT_EQ(FileOpenWide(tree.Path("missing"), fmOpenRead), nullptr);
    const auto reader = FileOpenWide(file, fmOpenRead | fmShareDenyWrite);
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->isWritable());
    // Opening for writing keeps the content.
    const auto writer = FileOpenWide(file, fmOpenWrite);
    ASSERT_NE(writer, nullptr);
    // Seven bytes are the whole of "content". Qt truncates a file opened with WriteOnly alone, so
    // this would be 0 if the mode were passed on plainly.
    EXPECT_EQ(writer->size(), 7);

    EXPECT_TRUE(IsFile(file));
    // A folder exists but does not count as a file.
    EXPECT_FALSE(IsFile(tree.Path()));
    EXPECT_FALSE(IsFile(tree.Path("missing")));
    EXPECT_FALSE(IsFile(""));
}
