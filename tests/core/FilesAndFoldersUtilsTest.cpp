/*
 * Runs the file and folder helpers against real files and checks both the result and what is left
 * on disk. Tests build a small tree with TTempFolder, call the helper, then compare contents,
 * times, permissions and folder listings, so a forgotten temporary file shows up as an extra
 * entry. Where a failure should be reported, a TProtocolCapture created before the call collects
 * the entries, and ExpectOneReport checks and clears them. TFileSizeLimit changes settings of the
 * whole process for as long as it lives, so its scope is kept to the one call that should fail.
 */
#include "core/FilesAndFoldersUtils.h"

#include "tests/support/FileTestSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FilesAndFoldersUtils;

namespace {

// A local time far from now, so a file that got the current time instead cannot match. The 800
// milliseconds reveal a copy or query that drops fractions of a second.
const QDateTime OldTime = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 800));

// The ASSERT macros need a void function and leave just this helper when they fail; the calling
// test goes on with the time unchanged.
void SetModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // QFile sets times through the open handle, so this must come before the file is closed at the
    // end of the scope.
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// A new QFileInfo for each call, since an existing one may answer from cached data after the file
// has changed.
QDateTime Modified(const QString& path)
{
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

// The file's permission bits as the system keeps them.
unsigned Mode(const QString& path)
{
    struct stat st = {};
    EXPECT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
    // The mask removes the file type bits, so a regular file with mode 0100600 gives 0600. The
    // set-id and sticky bits stay in.
    return st.st_mode & 07777;
}

// Checks that exactly one ptException entry came, beginning with the prefix
// and followed by an error text.
void ExpectOneReport(TProtocolCapture& protocol, const QString& prefix)
{
    // An assertion rather than an expectation, because the lines below index entry 0. When it
    // fails, the helper returns before Clear, so the entries are still there for the next check.
    ASSERT_EQ(protocol.Entries().size(), 1u) << protocol.Texts().join('|').toStdString();
    EXPECT_EQ(protocol.Entries()[0].Type, ptException);
    EXPECT_TRUE(protocol.Entries()[0].Text.startsWith(prefix)) << protocol.Entries()[0].Text.toStdString();
    // This also gives an empty prefix a meaning: any text begins with "", but the entry must still
    // hold at least one character.
    EXPECT_GT(protocol.Entries()[0].Text.size(), prefix.size()) << "no error text";
    EXPECT_FALSE(protocol.Entries()[0].Text.contains("Unknown error"))
        << protocol.Entries()[0].Text.toStdString();
    // Emptying the capture lets one test check several failing calls in a row, with the count
    // starting at zero for the next one.
    protocol.Clear();
}

QStringList Names(const TFileList& list)
{
    QStringList names;
    for (const TFileListItem& item : list)
        names.append(item.Name);
    return names;
}

// Lets writes fail with "File too large" beyond the given size while it lives:
// a write that breaks off halfway, which no permission can produce for root.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        // The signal is ignored before the limit is lowered: by default SIGXFSZ ends the process,
        // while an ignored one lets the write return an error.
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        // Lowering the soft limit alone keeps the hard limit, so a process without privileges may
        // raise it again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        // The reverse order of the constructor: the old limit returns while the signal is still
        // ignored, so no write in between can end the process.
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

} // namespace

// The old target is longer than the new content, so a copy that overwrote without truncating would
// leave a visible tail. The listing of "out" shows that no helper file remains beside the target.
TEST(FilesAndFoldersUtils, CopyReplacesTargetAndKeepsSourceTime)
{
    TTempFolder tree;
    const QString source = tree.Write("in/result.ldt", "new content");
    const QString target = tree.Write("out/result.ldt", "old and longer content");
    // Set after the writes, because writing would move the modification time to now.
    SetModified(source, OldTime);

    EXPECT_TRUE(CopyFile(source, target));
    EXPECT_EQ(tree.Read("out/result.ldt"), QByteArray("new content"));
    EXPECT_EQ(tree.Read("in/result.ldt"), QByteArray("new content"));
    EXPECT_EQ(Modified(target), OldTime);
    EXPECT_EQ(tree.Entries("out"), QStringList{"result.ldt"});
}

// An empty, missing or folder source and an empty target are refused with false and without a
// protocol entry, unlike a copy that starts and then fails.
TEST(FilesAndFoldersUtils, CopyAndMoveRefuseWhatIsNoFile)
{
    TTempFolder tree;
    const QString file = tree.Write("a.txt", "a");
    const QString folder = tree.MakeFolder("sub");
    TProtocolCapture protocol;
    const struct
    {
        QString source, target;
    } cases[] = {
        {"", tree.Path("b.txt")},
        {tree.Path("missing.txt"), tree.Path("b.txt")},
        {folder, tree.Path("b")},
        {file, ""},
    };
    // Both functions can share a row because a refusal changes nothing; the listing after the loop
    // confirms that neither "b.txt" nor "b" came into being and that the sources remain.
    for (const auto& c : cases) {
        EXPECT_FALSE(CopyFile(c.source, c.target)) << c.source.toStdString();
        EXPECT_FALSE(MoveFile(c.source, c.target)) << c.source.toStdString();
    }
    EXPECT_EQ(tree.Entries(), (QStringList{"a.txt", "sub"}));
    EXPECT_TRUE(protocol.Entries().empty()) << protocol.Texts().join('|').toStdString();
}

TEST(FilesAndFoldersUtils, FailedCopyLeavesNothingBehind)
{
    TTempFolder tree;
    const QString source = tree.Write("a.txt", "a");
    tree.Write("target/keep.txt", "keep");
    TProtocolCapture protocol;

    // The parent folder of the target does not exist. CopyFile fails instead of creating it, and
    // the final listing shows no "missing" folder.
    EXPECT_FALSE(CopyFile(source, tree.Path("missing/a.txt")));
    ExpectOneReport(protocol, "CopyFile... " + source + " to " + tree.Path("missing/a.txt") + "... Error: ");
    // A folder of the target's name cannot be replaced by a file.
    EXPECT_FALSE(CopyFile(source, tree.Path("target")));
    ExpectOneReport(protocol, "CopyFile... " + source + " to " + tree.Path("target") + "... Error: ");
    EXPECT_EQ(tree.Entries(), (QStringList{"a.txt", "target"}));
    EXPECT_EQ(tree.Entries("target"), QStringList{"keep.txt"});
}

TEST(FilesAndFoldersUtils, MoveReplacesTarget)
{
    TTempFolder tree;
    const QString source = tree.Write("a/order.xml", "fresh");
    const QString target = tree.Write("b/order.xml", "stale");
    SetModified(source, OldTime);

    EXPECT_TRUE(MoveFile(source, target));
    EXPECT_FALSE(tree.Exists("a/order.xml"));
    EXPECT_EQ(tree.Read("b/order.xml"), QByteArray("fresh"));
    EXPECT_EQ(Modified(target), OldTime);
}

// Moving a file onto its own path counts as success. Deleting the target first, or copying and
// then deleting the source, would lose the content here.
TEST(FilesAndFoldersUtils, MoveOntoItselfKeepsTheFile)
{
    TTempFolder tree;
    const QString file = tree.Write("a.txt", "still here");
    EXPECT_TRUE(MoveFile(file, file));
    EXPECT_EQ(tree.Read("a.txt"), QByteArray("still here"));
}

// The target folder holds a file, so the test can tell that neither the folder nor its content was
// replaced, and that the source survives the failed move.
TEST(FilesAndFoldersUtils, MoveOntoAFolderFailsAndKeepsBoth)
{
    TTempFolder tree;
    const QString source = tree.Write("a.txt", "a");
    tree.Write("b/inside.txt", "b");
    TProtocolCapture protocol;

    EXPECT_FALSE(MoveFile(source, tree.Path("b")));
    ExpectOneReport(protocol, "MoveFile... " + source + " to " + tree.Path("b") + " ");
    EXPECT_EQ(tree.Read("a.txt"), QByteArray("a"));
    EXPECT_EQ(tree.Entries("b"), QStringList{"inside.txt"});
}

// A rename cannot cross file systems, so the move has to copy and then delete the source. Time and
// permissions, which a rename keeps by itself, must be carried over in that case.
TEST(FilesAndFoldersUtils, MoveAcrossFileSystemsCopiesAndDeletes)
{
    struct stat shm = {};
    struct stat tmp = {};
    TTempFolder tree;
    // Equal device numbers mean both folders lie on one file system; a plain rename would then
    // succeed and the copying path would go untested.
    if (stat("/dev/shm", &shm) != 0 || stat(tree.Path().toLocal8Bit().constData(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    QTemporaryDir other(QStringLiteral("/dev/shm/quorvex-move-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    const QString source = tree.Write("report.pdf", "%PDF-1.4 ...");
    // A mode narrower than new files usually get, so that the check on the target shows the mode
    // was carried over.
    ASSERT_EQ(chmod(source.toLocal8Bit().constData(), 0600), 0);
    SetModified(source, OldTime);
    const QString target = other.path() + "/report.pdf";

    EXPECT_TRUE(MoveFile(source, target));
    EXPECT_FALSE(QFileInfo::exists(source));
    QFile moved(target);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray("%PDF-1.4 ..."));
    EXPECT_EQ(Modified(target), OldTime);
    EXPECT_EQ(Mode(target), 0600u);
    // Hidden entries are listed too, so a temporary file with a leading dot would also be found.
    EXPECT_EQ(QDir(other.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"report.pdf"});
}

// The second delete of the same file returns false because it is already gone. The folder is
// empty, so its survival is not owed to content that would block its removal.
TEST(FilesAndFoldersUtils, DeleteFileDeletesFilesOnly)
{
    TTempFolder tree;
    const QString file = tree.Write("a.txt", "a");
    const QString folder = tree.MakeFolder("empty");

    EXPECT_TRUE(DeleteFile(file));
    EXPECT_FALSE(tree.Exists("a.txt"));
    EXPECT_FALSE(DeleteFile(file));
    EXPECT_FALSE(DeleteFile(folder));
    EXPECT_FALSE(DeleteFile(""));
    EXPECT_TRUE(tree.Exists("empty"));
}

// The list is replaced, not extended: "stale" disappears. "Alpha" and "alpha" are equal when case
// is ignored, and the upper-case one comes first. The hidden folder and the plain file are not
// counted, which leaves 4 of the 6 entries.
TEST(FilesAndFoldersUtils, FolderListIsSortedIgnoringCaseWithoutHiddenFolders)
{
    TTempFolder tree;
    for (const char* name : {"beta", "Alpha", "alpha", ".hidden", "Gamma"})
        tree.MakeFolder(QString::fromUtf8(name));
    tree.Write("file.txt", "not a folder");

    QStringList list{"stale"};
    EXPECT_EQ(GetFolderList(list, tree.Path(), false), 4);
    EXPECT_EQ(list, (QStringList{"Alpha", "alpha", "beta", "Gamma"}));

    // With true the entries carry the full path; the slash at the end of the folder must not be
    // doubled in them.
    EXPECT_EQ(GetFolderList(list, tree.Path() + "/", true), 4);
    EXPECT_EQ(list.first(), tree.Path("Alpha"));

    // An empty path gives 0 and an empty list rather than the folders of the current directory.
    EXPECT_EQ(GetFolderList(list, "", true), 0);
    EXPECT_TRUE(list.isEmpty());
}

// The flags after the mask choose, in order, names with their folder, clearing the list first,
// names with their extension and, as an optional last one, upper case.
TEST(FilesAndFoldersUtils, FileListNamesAndSizes)
{
    TTempFolder tree;
    tree.Write("b.tar.gz", "12345");
    tree.Write("a.txt", "1");
    tree.MakeFolder("sub.dir");

    TFileList list;
    // Without extensions the name is cut at its first dot, so "b.tar.gz" becomes "b", not "b.tar".
    // The size is in bytes: "12345" gives 5. The folder "sub.dir" fits the mask but is not a file.
    EXPECT_EQ(GetFileList(list, tree.Path(), "*.*", false, true, false), 2);
    EXPECT_EQ(Names(list), (QStringList{"a", "b"}));
    EXPECT_EQ(list[1].Size, 5);

    // An empty mask finds the same files as "*.*".
    EXPECT_EQ(GetFileList(list, tree.Path(), "", false, true, true), 2);
    EXPECT_EQ(Names(list), (QStringList{"a.txt", "b.tar.gz"}));

    // Upper case applies to the folder part as well, so on a case-sensitive file system these
    // texts are for comparing or showing, not for opening.
    EXPECT_EQ(GetFileList(list, tree.Path(), "*.*", true, true, true, true), 2);
    EXPECT_EQ(Names(list),
              (QStringList{(tree.Path() + "/A.TXT").toUpper(), (tree.Path() + "/B.TAR.GZ").toUpper()}));

    // Without clearing, the files are added after what the list holds.
    EXPECT_EQ(GetFileList(list, tree.Path(), "a*", false, false, true), 3);
    EXPECT_EQ(list.last().Name, QString("a.txt"));

    // An empty folder path adds nothing, and as the list is not cleared, the 3 entries from before
    // are still counted.
    EXPECT_EQ(GetFileList(list, "", "*.*", false, false, true), 3);
}

TEST(FilesAndFoldersUtils, FileListMasksAndOrder)
{
    TTempFolder tree;
    for (const char* name :
         {"README", "x.LDT", "b.ldt", "B.pdf", "a1.ldt", "a22.ldt", ".partial.ldt.tmp", "Ärger[1].txt", "z"})
        tree.Write(QString::fromUtf8(name), "x");

    // "*.*" also finds names without a dot, such as "README" and "z". Case is ignored in matching
    // and sorting, even for "ä" and "Ä", and "Ä" sorts after "z". A "?" stands for exactly one
    // character, so "a?.ldt" finds "a1.ldt" but not "a22.ldt". Square brackets are ordinary
    // characters, not a set. The dot file is missing even from "*".
    const struct
    {
        const char* mask;
        QStringList names;
    } cases[] = {
        {"*.*", {"a1.ldt", "a22.ldt", "b.ldt", "B.pdf", "README", "x.LDT", "z", "Ärger[1].txt"}},
        {"*", {"a1.ldt", "a22.ldt", "b.ldt", "B.pdf", "README", "x.LDT", "z", "Ärger[1].txt"}},
        {"*.ldt", {"a1.ldt", "a22.ldt", "b.ldt", "x.LDT"}},
        {"a?.ldt", {"a1.ldt"}},
        {"?", {"z"}},
        {"b.*", {"b.ldt", "B.pdf"}},
        {"*e", {"README"}},
        {"ä*[1].*", {"Ärger[1].txt"}},
        {"*a*b*", {}},
        {"*.xml", {}},
    };
    for (const auto& c : cases) {
        TFileList list;
        GetFileList(list, tree.Path(), QString::fromUtf8(c.mask), false, true, true);
        EXPECT_EQ(Names(list), c.names) << c.mask;
    }
}

// The base name ends at the first dot and the extension begins after the last one, so
// "report.final.pdf" gives "report" and "pdf", and "final" is in neither. Dots in the folder part,
// as in "/x.y/file", do not count.
TEST(FilesAndFoldersUtils, FileNameParts)
{
    const struct
    {
        const char* path;
        const char* base;
        const char* ext;
    } cases[] = {
        {"/x/report.final.pdf", "report", "pdf"},
        {"/x.y/file", "file", ""},
        {"name.", "name", ""},
        {"archive.tar.GZ", "archive", "GZ"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileBaseName(c.path), QString(c.base)) << c.path;
        EXPECT_EQ(FileExtNoDot(c.path), QString(c.ext)) << c.path;
    }
    // The extension is passed without its dot, case is ignored, and just the last one counts:
    // "order.ldt.bak" is no "ldt" file.
    EXPECT_TRUE(HasFileExt("/in/ORDER.Ldt", "ldt"));
    EXPECT_FALSE(HasFileExt("/in/order.ldt.bak", "ldt"));
    EXPECT_FALSE(HasFileExt("/in/order", "ldt"));
}

// The looser of the two name checks: an empty name, a backslash and a colon pass here, while
// IsPlainFileName turns away the empty name and the backslash.
TEST(FilesAndFoldersUtils, IsValidFileName)
{
    for (const char* name : {"", "Befund 1.ldt", "a\\b", "x:y"})
        EXPECT_TRUE(IsValidFileName(name)) << name;
    for (const char* name : {"a*", "a/b", "<a", "a>", "a?"})
        EXPECT_FALSE(IsValidFileName(name)) << name;
}

TEST(FilesAndFoldersUtils, IsPlainFileName)
{
    for (const char* name : {"4711-K12.LDT", "4711_2-X.ldt", "a.b.c", "Ärger (2).pdf", "a."})
        EXPECT_TRUE(IsPlainFileName(QString::fromUtf8(name))) << name;
    // Besides separators and control characters, two dots in a row are refused anywhere in the
    // name, and so is a leading dot. A single dot at the end, as in "a." above, is accepted.
    for (const char* name : {"", ".", "..", "../x.LDT", "a..b", "a/b", "a\\b", "a\tb", "a\x7f", "\x01",
                             ".hidden", ".4711-K12.LDT", ". "})
        EXPECT_FALSE(IsPlainFileName(QString::fromUtf8(name))) << name;
    // Built from parts because a C string literal would end at the zero character, leaving just
    // "a", which is a plain name.
    EXPECT_FALSE(IsPlainFileName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
    // The limit is in bytes as stored: "Ä" takes two.
    EXPECT_TRUE(IsPlainFileName(QString(MaxFileNameBytes, QLatin1Char('a'))));
    EXPECT_FALSE(IsPlainFileName(QString(MaxFileNameBytes + 1, QLatin1Char('a'))));
    // Halving rounds down, so this many two-byte characters fit for an odd limit too. One more
    // goes over it: by one byte if the limit is odd, by two if it is even.
    EXPECT_TRUE(IsPlainFileName(QString(MaxFileNameBytes / 2, QChar(0xC4))));
    EXPECT_FALSE(IsPlainFileName(QString(MaxFileNameBytes / 2 + 1, QChar(0xC4))));
}

// Number 1 returns the name unchanged; from 2 on the number goes before the last dot, so "a.b.pdf"
// with 10 becomes "a.b (10).pdf". This differs from FileBaseName, which cuts at the first dot.
TEST(FilesAndFoldersUtils, NumberedFileName)
{
    const struct
    {
        const char* Name;
        int Number;
        const char* Expected;
    } cases[] = {
        {"4711-K12.LDT", 1, "4711-K12.LDT"},
        {"4711-K12.LDT", 2, "4711-K12 (2).LDT"},
        {"a.b.pdf", 10, "a.b (10).pdf"},
        {"ohne", 3, "ohne (3)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberedFileName(QString::fromUtf8(c.Name), c.Number), QString::fromUtf8(c.Expected))
            << c.Name;
}

// Digits are cut off, not rounded: 0.97656 gives "0,97" and 7.9 without decimals gives "7".
// Decimals are filled with zeros, as in "12,250", but disappear when the value is whole after
// cutting, so 0.004 gives "0".
TEST(FilesAndFoldersUtils, FloatToTextComma)
{
    const struct
    {
        int digits;
        double value;
        const char* text;
    } cases[] = {
        {2, 1.5, "1,50"}, {2, 1.05, "1,05"},    {2, 3, "3"},          {2, 0.004, "0"},
        {0, 7.9, "7"},    {3, 12.25, "12,250"}, {2, 0.97656, "0,97"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToTextComma(c.digits, c.value), QString(c.text)) << c.value;
}

// Styles 0 and 1 divide by 1024 and differ in the unit names; style 2 divides by 1000. With style
// 0 the next unit begins at nine tenths of it: 0.9 * 1024 is 921.6, so 921 stays "921 B" and 922
// becomes "0,90 KB". Zero and the negative count get no unit.
TEST(FilesAndFoldersUtils, ByteSizeToText)
{
    const struct
    {
        bool longName;
        int style;
        qint64 count;
        const char* text;
    } cases[] = {
        {false, 0, 0, "0"},
        {false, 0, -5, "-5"},
        {false, 0, 500, "500 B"},
        {false, 0, 921, "921 B"},
        {false, 0, 922, "0,90 KB"},
        {false, 0, 1000, "0,97 KB"},
        {false, 0, 1024, "1 KB"},
        {false, 0, 1536, "1,50 KB"},
        {false, 0, 1048576, "1 MB"},
        {true, 0, 1536, "1,50 Kilobyte"},
        {false, 1, 1536, "1,50 KiB"},
        {true, 1, 3 * 1048576, "3 Mebibyte"},
        {false, 2, 1000, "1 KB"},
        {false, 2, 1500000, "1,50 MB"},
        {false, 0, std::numeric_limits<qint64>::max(), "8 EB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ByteSizeToText(c.longName, c.style, c.count), QString(c.text)) << c.count;
    // The short form gives the same text as short unit names with style 0.
    EXPECT_EQ(ByteSizeToText(1536), QString("1,50 KB"));
}

// A missing file and a folder both give 0, so a caller cannot tell the two apart by the result.
// Milliseconds are kept.
TEST(FilesAndFoldersUtils, GetFileDateTime)
{
    TTempFolder tree;
    const QString file = tree.Write("a.txt", "a");
    SetModified(file, OldTime);
    EXPECT_EQ(GetFileDateTime(file), TestSupport::DateTime(2021, 3, 4, 5, 6, 7, 800));
    EXPECT_EQ(GetFileDateTime(tree.Path("missing.txt")), 0);
    EXPECT_EQ(GetFileDateTime(tree.Path()), 0);
}

// Both functions create missing parents and return true when the folder is already there, so
// callers may repeat them.
TEST(FilesAndFoldersUtils, FolderCreation)
{
    TTempFolder tree;
    EXPECT_FALSE(FolderExists(tree.Path("a")));
    EXPECT_TRUE(ForceFolder(tree.Path("a/b/c")));
    EXPECT_TRUE(FolderExists(tree.Path("a/b/c")));
    EXPECT_TRUE(ForceFolder(tree.Path("a/b/c")));
    EXPECT_TRUE(CreateFolderPath(tree.Path("a/x/y")));
    EXPECT_TRUE(CreateFolderPath(tree.Path("a/x/y")));

    tree.Write("file", "in the way");
    TProtocolCapture protocol;
    // A file blocks the way, first as the parent of the wanted folder and then at its very place.
    // Both must fail with one report, as must an empty path.
    EXPECT_FALSE(ForceFolder(tree.Path("file/sub")));
    ExpectOneReport(protocol, "");
    EXPECT_FALSE(CreateFolderPath(tree.Path("file")));
    ExpectOneReport(protocol, "");
    EXPECT_FALSE(ForceFolder(""));
    ExpectOneReport(protocol, "");
    EXPECT_FALSE(FolderExists(""));
    EXPECT_FALSE(FolderExists(tree.Path("file")));
}

// Why a folder is of no use names what stands in the way: a file at its
// place or at a parent's; else the system's reason.
TEST(FilesAndFoldersUtils, UnusableFolderTextNamesWhatIsInTheWay)
{
    TTempFolder tree;
    tree.Write("file", "in the way");
    QDir().mkpath(tree.Path("folder"));
    // The second row shows the search going upwards: "file/a/b" and "file/a" do not exist, "file"
    // does and is named as the obstacle. The reason passed in appears just in the last row, where
    // no file blocks the path.
    const struct
    {
        QString Folder;
        QString Text;
    } cases[] = {
        {tree.Path("file"), "der Ordner " + tree.Path("file") + " ist eine Datei, kein Ordner"},
        {tree.Path("file/a/b"), "der Ordner " + tree.Path("file/a/b") + " kann nicht angelegt werden, " +
                                    tree.Path("file") + " ist eine Datei, kein Ordner"},
        {tree.Path("folder/new"), "der Ordner " + tree.Path("folder/new") + " ist nicht nutzbar (Grund)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnusableFolderText(c.Folder, QStringLiteral("Grund")).toStdString(), c.Text.toStdString());
}

// The 256 values include zero, carriage return and line feed, so text conversion or stopping at a
// zero would change the result. An empty file and a failed read both return an empty array; the
// protocol entry is what distinguishes them.
TEST(FilesAndFoldersUtils, File2StrReadsEveryByte)
{
    TTempFolder tree;
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    TProtocolCapture protocol;
    EXPECT_EQ(File2Str(tree.Write("all.bin", all)), all);
    EXPECT_EQ(File2Str(tree.Write("empty.bin", "")), QByteArray());
    EXPECT_TRUE(protocol.Entries().empty());
    EXPECT_EQ(File2Str(tree.Path("missing.bin")), QByteArray());
    ExpectOneReport(protocol, "File2Str... ");
    EXPECT_EQ(File2Str(tree.Path()), QByteArray());
    ExpectOneReport(protocol, "File2Str... ");
}

// Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
// regression shows as a hanging test rather than a failed one.
TEST(FilesAndFoldersUtils, File2StrDoesNotWaitOnAPipe)
{
    TTempFolder tree;
    ASSERT_EQ(mkfifo(tree.Path("pipe").toLocal8Bit().constData(), 0600), 0);
    EXPECT_EQ(File2Str(tree.Path("pipe")), QByteArray());
}

TEST(FilesAndFoldersUtils, Str2FileCreatesAndReplaces)
{
    TTempFolder tree;
    const QString file = tree.Path("order.xml");
    EXPECT_TRUE(Str2File("first, longer content", file));
    // The explicit length of 16 (6 + 1 + 9) carries the zero byte into the array; without it the
    // array would end after "second". The content is shorter than the first one, so leftovers
    // would show.
    EXPECT_TRUE(Str2File(QByteArray("second\0with zero", 16), file));
    EXPECT_EQ(tree.Read("order.xml"), QByteArray("second\0with zero", 16));
    EXPECT_TRUE(Str2File("", file));
    EXPECT_EQ(tree.Read("order.xml"), QByteArray());
    EXPECT_EQ(tree.Entries(), QStringList{"order.xml"});
}

TEST(FilesAndFoldersUtils, Str2FileKeepsPermissionsOfReplacedFile)
{
    TTempFolder tree;
    const QString file = tree.Write("shared.txt", "old");
    ASSERT_EQ(chmod(file.toLocal8Bit().constData(), 0604), 0);
    EXPECT_TRUE(Str2File("new", file));
    EXPECT_EQ(Mode(file), 0604u);
    // A new file gets the permissions any new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_TRUE(Str2File("new", tree.Path("fresh.txt")));
    EXPECT_EQ(Mode(tree.Path("fresh.txt")), 0666u & ~mask);
}

// Replacing the link itself would leave a plain file in its place and the old text in "real.txt";
// both are checked.
TEST(FilesAndFoldersUtils, Str2FileWritesThroughALink)
{
    TTempFolder tree;
    const QString real = tree.Write("real.txt", "old");
    ASSERT_TRUE(QFile::link(real, tree.Path("link.txt")));
    EXPECT_TRUE(Str2File("new", tree.Path("link.txt")));
    EXPECT_TRUE(QFileInfo(tree.Path("link.txt")).isSymLink());
    EXPECT_EQ(tree.Read("real.txt"), QByteArray("new"));
}

TEST(FilesAndFoldersUtils, FailedStr2FileLeavesOldFileWhole)
{
    TTempFolder tree;
    const QByteArray old(1000, 'o');
    const QString file = tree.Write("data/table.bin", old);
    TProtocolCapture protocol;
    {
        // 100000 bytes cannot fit under 4096, so the write breaks off partway. The block ends
        // before the checks, which lifts the limit again for later writes.
        TFileSizeLimit limit(4096);
        EXPECT_FALSE(Str2File(QByteArray(100000, 'n'), file));
    }
    ExpectOneReport(protocol, "Str2File... ");
    EXPECT_EQ(tree.Read("data/table.bin"), old);
    EXPECT_EQ(tree.Entries("data"), QStringList{"table.bin"});

    // A missing parent folder, a folder as the target and an empty path each fail with one report,
    // and the missing folder is not created on the way.
    for (const QString& target : {tree.Path("missing/table.bin"), tree.Path("data"), QString()}) {
        EXPECT_FALSE(Str2File("x", target));
        ExpectOneReport(protocol, "Str2File... ");
    }
    EXPECT_EQ(tree.Entries(), QStringList{"data"});
}

TEST(FilesAndFoldersUtils, Str2FileIntoReadOnlyFolderFails)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    TTempFolder tree;
    const QString folder = tree.MakeFolder("ro");
    tree.Write("ro/old.txt", "old");
    // The file inside keeps its own write permission, so a direct overwrite would succeed. The
    // expected failure comes from the folder, which accepts no new entries.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(Str2File("new", tree.Path("ro/old.txt")));
    // Write permission returns before the checks, since the temporary tree cannot be removed while
    // its folder is read-only.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(tree.Read("ro/old.txt"), QByteArray("old"));
    EXPECT_EQ(tree.Entries("ro"), QStringList{"old.txt"});
}
