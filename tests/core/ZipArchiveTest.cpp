/*
 * Tests reading and writing ZIP archives, mostly on archives built in memory. An archive comes
 * from the writer, has some of its bytes changed where a test needs damage, or is made with
 * minizip directly where the stored name must be raw bytes. It is then unpacked into a temporary
 * folder or read entry by entry. The tests expect names to stay inside the target, the unpacked
 * size to keep to its bound, and data to agree with what the headers declare.
 */
#include "core/ZipArchive.h"

#include "tests/support/FileTreeSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <zip.h>

using TestSupport::FolderTree;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

namespace {

struct Entry
{
    QString name; // stored exactly so; a trailing "/" makes a folder
    QByteArray data;
};

// An archive that holds the entries under exactly the given names, safe or not.
QByteArray MakeArchive(const std::vector<Entry>& entries)
{
    QBuffer archive;
    archive.open(QIODevice::ReadWrite);
    TZipWriter writer(archive);
    TZipFailure failure;
    EXPECT_TRUE(writer.Open(failure));
    for (const Entry& e : entries) {
        if (e.name.endsWith(QLatin1Char('/'))) {
            // The slash only marks a folder here: "dir/" reaches AddFolder as "dir".
            EXPECT_TRUE(writer.AddFolder(e.name.chopped(1), QDateTime(), failure));
            continue;
        }
        QBuffer source;
        source.setData(e.data);
        source.open(QIODevice::ReadOnly);
        EXPECT_TRUE(writer.AddFile(e.name, source, QDateTime(), {}, failure)) << qPrintable(failure.Text);
    }
    // Closed before the bytes are taken, because a ZIP file ends with its directory.
    EXPECT_TRUE(writer.Close(failure));
    return archive.data();
}

// Overwrites four bytes in the byte order of ZIP headers, lowest first: 0x01020304 becomes 04 03
// 02 01. The array has to reach at least to at + 3.
void PutLE32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

quint32 LE32(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    // Goes through unsigned char, because a plain char may be signed: a byte of 0x80 or more would
    // then widen to a negative number and set the bits above it.
    for (int i = 0; i < 4; ++i)
        value |= quint32(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

class ZipArchiveTest : public ::testing::Test
{
protected:
    QString Path(const QString& relative) const { return FTemp.filePath(relative); }

    bool Extract(const QByteArray& archive, const QString& target, qint64 maxSize, TZipFailure& failure)
    {
        QBuffer device;
        device.setData(archive);
        device.open(QIODevice::ReadOnly);
        return ZipArchive::ExtractAll(device, target, QString(), maxSize, failure);
    }

    // Made anew for each test and deleted with its content afterwards, so no test sees another's
    // files.
    QTemporaryDir FTemp;
    TProtocolCapture FProtocol;
};

} // namespace

TEST(ZipArchive, SafeEntryPath)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };
    // An empty result means refused. Backslashes count as separators and a trailing one is
    // dropped. Refused are the parts "." and "..", empty parts, a leading separator, a drive
    // letter and control characters. Dots inside a longer part, as in "a..b/...", are fine.
    const Case cases[] = {
        {"a.txt", "a.txt"},
        {"dir/", "dir"},
        {"dir\\sub\\b.txt", "dir/sub/b.txt"},
        {"\u00C4rger/Stra\u00DFe.ldt", "\u00C4rger/Stra\u00DFe.ldt"},
        {"a..b/...", "a..b/..."},
        {"../evil.txt", ""},
        {"a/../../evil.txt", ""},
        {"..\\evil.txt", ""},
        {"..", ""},
        {"./a.txt", ""},
        {"/etc/passwd", ""},
        {"\\evil.txt", ""},
        {"C:/evil.txt", ""},
        {"C:evil.txt", ""},
        {"a//b.txt", ""},
        {"a/\x01.txt", ""},
        {"", ""},
        {"/", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZipArchive::SafeEntryPath(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected))
            << c.name;
}

TEST_F(ZipArchiveTest, UnsafeNamesRefuseTheWholeArchive)
{
    const char* unsafe[] = {"../evil.txt",           "a/../../evil.txt", "..\\evil.txt",
                            "/tmp/quorvex-evil.txt", "C:/evil.txt",      "a/\x01.txt"};
    const QString target = Path("target");
    QDir().mkpath(target);
    for (const char* name : unsafe) {
        // The harmless entry stands first, so an unpacker that checks names only while it writes
        // would leave first.txt behind.
        const QByteArray archive =
            MakeArchive({{"first.txt", "harmless"}, {QString::fromUtf8(name), "evil"}});
        TZipFailure failure;
        // The bound of 1 MiB is far above these few bytes, so the size cannot be the reason for
        // the refusal.
        EXPECT_FALSE(Extract(archive, target, 1 << 20, failure)) << name;
        EXPECT_TRUE(failure.Refused) << name;
        // Nothing at all is written, not even the harmless entry before it.
        EXPECT_TRUE(FolderTree(FTemp.path()) == (QMap<QString, QByteArray>{{"target", "<folder>"}})) << name;
    }
    // The absolute name points outside the temporary folder, where the tree comparison above does
    // not look.
    EXPECT_FALSE(QFile::exists("/tmp/quorvex-evil.txt"));
}

TEST_F(ZipArchiveTest, LinksInTheTargetAreNotFollowed)
{
    const QString target = Path("target");
    QDir().mkpath(target);
    QDir().mkpath(Path("outside"));
    ASSERT_TRUE(QFile::link(Path("outside"), target + "/folderlink"));
    // This link dangles, as outside/file.txt does not exist. QFile::exists follows links and calls
    // it absent, yet opening it for writing would create the file outside.
    ASSERT_TRUE(QFile::link(Path("outside/file.txt"), target + "/filelink"));
    for (const char* name : {"folderlink/x.txt", "filelink"}) {
        TZipFailure failure;
        EXPECT_FALSE(Extract(MakeArchive({{name, "evil"}}), target, 1 << 20, failure)) << name;
        EXPECT_TRUE(failure.Refused) << name;
        // The folder outside must stay empty, whether the link is a folder on the way or the file
        // itself.
        EXPECT_TRUE(QDir(Path("outside")).isEmpty()) << name;
    }
}

TEST_F(ZipArchiveTest, UnpackedSizeIsBounded)
{
    // 150,000 + 50,000 bytes make 200,000 in all. Each entry alone is within both bounds used
    // below, so it is the sum that has to be checked.
    const QByteArray archive =
        MakeArchive({{"a.bin", QByteArray(150'000, '\0')}, {"b.bin", QByteArray(50'000, 'b')}});
    const QString target = Path("target");
    QDir().mkpath(target);

    TZipFailure failure;
    EXPECT_FALSE(Extract(archive, target, 199'999, failure));
    EXPECT_TRUE(failure.Refused);
    // The first entry would have fitted, but a refused archive must not leave even that one
    // behind.
    EXPECT_TRUE(QDir(target).isEmpty());

    // A total that is exactly the bound is still allowed.
    EXPECT_TRUE(Extract(archive, target, 200'000, failure)) << qPrintable(failure.Text);
    EXPECT_EQ(ReadFile(target + "/a.bin").size(), 150'000);
}

TEST_F(ZipArchiveTest, EntryDataMustMatchItsDirectory)
{
    const QByteArray content(1000, 'x');
    const QByteArray good = MakeArchive({{"a.txt", content}});
    // The local header starts at offset 0, so its fields can be changed at their fixed offsets.
    // Those of the directory entry count from central.
    ASSERT_TRUE(good.startsWith("PK\x03\x04"));
    const qsizetype central = good.indexOf("PK\x01\x02");
    ASSERT_GT(central, 0);

    // Sizes sit at offset 22 of the local header and 24 of the directory entry;
    // both are changed, so only the data itself can tell.
    auto declare = [&](qint64 delta) {
        // Captures by value, because the function is called from the table long after delta has
        // gone out of scope.
        return [=](QByteArray& bytes) {
            // For content of 1000 bytes this declares 1010 or 990. The sum is done in 64 bits so
            // that a negative delta works.
            const quint32 size = quint32(qint64(LE32(bytes, 22)) + delta);
            PutLE32(bytes, 22, size);
            PutLE32(bytes, central + 24, size);
        };
    };
    struct Case
    {
        const char* name;
        std::function<void(QByteArray&)> change;
    };
    const Case cases[] = {
        {"declared longer than the data", declare(+10)},
        {"declared shorter than the data", declare(-10)},
        {"checksum wrong",
         [&](QByteArray& bytes) {
             // The checksum is at offset 14 of the local header and 16 of the directory entry.
             // Flipping the same bit in both keeps them in agreement, so that comparing the
             // headers finds nothing.
             PutLE32(bytes, 14, LE32(bytes, 14) ^ 1);
             PutLE32(bytes, central + 16, LE32(bytes, central + 16) ^ 1);
         }},
        {"data damaged", [](QByteArray& bytes) { bytes[30 + 5 + 2] = char(bytes[30 + 5 + 2] ^ 0x55); }},
    };
    // The last case changes byte 37: 30 bytes of fixed header, 5 for the name "a.txt", then 2
    // further on.
    for (const Case& c : cases) {
        QByteArray bytes = good;
        c.change(bytes);
        QBuffer device;
        device.setData(bytes);
        device.open(QIODevice::ReadOnly);
        TZipReader reader(device);
        TZipFailure failure;
        // Opening must succeed, since the headers still look consistent. The fault may show only
        // when the entry is read.
        ASSERT_TRUE(reader.Open(1 << 20, failure)) << c.name;
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        EXPECT_FALSE(reader.ReadEntry(0, target, failure)) << c.name;
        EXPECT_FALSE(failure.Text.isEmpty()) << c.name;
    }
}

TEST_F(ZipArchiveTest, PackedFolderUnpacksToTheSameTree)
{
    const QString source = Path("source");
    ASSERT_TRUE(WriteFile(source + "/a.txt", "Befund\r\n"));
    ASSERT_TRUE(WriteFile(source + "/.hidden", "h"));
    ASSERT_TRUE(WriteFile(source + QString::fromUtf8("/\u00DCberweisung/Stra\u00DFe.ldt"), "LDT"));
    QByteArray binary;
    // All 256 byte values, so a conversion of text or line ends on the way would show.
    for (int b = 0; b < 256; ++b)
        binary.append(char(b));
    ASSERT_TRUE(WriteFile(source + "/sub/deeper/b.bin", binary));
    ASSERT_TRUE(QDir().mkpath(source + "/empty"));
    // The time in a ZIP entry counts in steps of two seconds, so the 30 survives where an odd
    // second would not.
    const QDateTime stamp(QDate(2020, 5, 17), QTime(10, 20, 30));
    {
        // The time is set after the content is written, since writing would change it again. The
        // block closes the file before it is packed.
        QFile file(source + "/a.txt");
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    // Taken before the link is made, so the comparison at the end fails if the link gets packed.
    const auto expected = FolderTree(source);
    // A link is left out: it could point anywhere.
    ASSERT_TRUE(QFile::link(source + "/a.txt", source + "/link.txt"));

    TZipFailure failure;
    QDir().mkpath(Path("out"));
    ASSERT_TRUE(ZipArchive::PackFolder(Path("out/archive.zip"), source, {}, failure))
        << qPrintable(failure.Text);
    QDir().mkpath(Path("target"));
    ASSERT_TRUE(Extract(ReadFile(Path("out/archive.zip")), Path("target"), 1 << 20, failure))
        << qPrintable(failure.Text);
    EXPECT_EQ(FolderTree(Path("target")), expected);
    EXPECT_EQ(QFileInfo(Path("target/a.txt")).lastModified(), stamp);
}

TEST_F(ZipArchiveTest, ArchiveInsideTheFolderDoesNotPackItself)
{
    const QString source = Path("source");
    ASSERT_TRUE(WriteFile(source + "/a.txt", "a"));
    // An archive already stands where the new one goes. Neither the old file nor the one being
    // written may become an entry.
    ASSERT_TRUE(WriteFile(source + "/self.zip", "old archive"));
    TZipFailure failure;
    ASSERT_TRUE(ZipArchive::PackFolder(source + "/self.zip", source, {}, failure))
        << qPrintable(failure.Text);

    QFile archive(source + "/self.zip");
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    TZipReader reader(archive);
    ASSERT_TRUE(reader.Open(1 << 20, failure));
    ASSERT_EQ(reader.Entries().size(), 1u);
    EXPECT_EQ(reader.Entries()[0].Path, "a.txt");
}

TEST_F(ZipArchiveTest, NamesWithoutTheUtf8FlagAreReadInTheOemCodePage)
{
    // As older Windows tools write them: "Ärger.txt" in code page 850, no flag.
    const QByteArray path = QFile::encodeName(Path("windows.zip"));
    // minizip stores the name bytes as given, and this call leaves the UTF-8 flag clear.
    zipFile zip = zipOpen64(path.constData(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip64(zip, "\x8Erger.txt", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, "x", 1), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);

    QDir().mkpath(Path("target"));
    TZipFailure failure;
    ASSERT_TRUE(Extract(ReadFile(Path("windows.zip")), Path("target"), 1 << 20, failure))
        << qPrintable(failure.Text);
    // Byte 0x8E in code page 850 is the letter that UTF-8 writes as C3 84, so the file has to
    // appear under its real name.
    EXPECT_EQ(ReadFile(Path(QString::fromUtf8("target/\xC3\x84rger.txt"))), "x");
}
