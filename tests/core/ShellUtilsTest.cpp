/*
 * Checks shell functions with Windows-style interfaces against what they do on Linux: folder
 * ordinals become directories, an autostart link becomes a desktop entry, and files are run or
 * handed to xdg-open. Started processes are not waited for by ExecuteFile, so the scripts written
 * here leave a file behind and WaitForFile polls for it. TScopedPath swaps the search path for a
 * while to decide which opener, if any, can be found.
 */
#include "platform/ShellUtils.h"

#include "platform/Folders.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/WaitSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Waits for a file that a started process writes; processes run on their own.
QByteArray WaitForFile(const QString& Path)
{
    // The deadline bounds the wait. When it passes, the empty result makes the caller's comparison
    // fail instead of hanging the test.
    QDeadlineTimer deadline(TestSupport::PatientMs);
    while (!deadline.hasExpired()) {
        QFile file(Path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray content = file.readAll();
            // A file can be opened while its writer is still at work, so only a final line break
            // counts as complete. Scripts used with this helper must therefore end their output
            // with one.
            if (content.endsWith('\n'))
                return content;
        }
        QThread::msleep(20);
    }
    return {};
}

// PATH for the lifetime of the object.
class TScopedPath
{
public:
    // PATH belongs to the whole process and is inherited by the programs it starts. The old value
    // is put back in the destructor, so it returns even when a failed assertion leaves the block
    // early.
    explicit TScopedPath(const QString& Path) : FSaved(qgetenv("PATH"))
    {
        qputenv("PATH", Path.toLocal8Bit());
    }
    ~TScopedPath() { qputenv("PATH", FSaved); }

private:
    QByteArray FSaved;
};

QString WriteScript(const TTempFolder& Folder, const QString& Name, const QByteArray& Body)
{
    const QString path = Folder.Write(Name, "#!/bin/sh\n" + Body);
    // The script is started directly by its path, which needs the execute bit for the owner.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

// An ordinal is a position in a list, while the folder numbers have gaps: ordinal 11 gives 11, but
// 12 gives 13 and 14 gives 16. Two ordinals may share a number, as 33 and 45 do with 35. Ordinals
// outside the list, here -1 and 46, give 0.
TEST(ShellUtils, SpecialFolderOrdinals)
{
    const struct
    {
        int Ordinal;
        int Number;
    } map[] = {
        {0, 0},   {7, 7},   {11, 11}, {12, 13}, {13, 14}, {14, 16}, {33, 35}, {36, 38},
        {39, 41}, {40, 43}, {41, 45}, {42, 46}, {44, 48}, {45, 35}, {46, 0},  {-1, 0},
    };
    for (const auto& m : map)
        EXPECT_EQ(ShellUtils::SpecialFolderNumber(m.Ordinal), m.Number) << m.Ordinal;

    using ShellUtils::GetSpecialFolderPath;
    // GetSpecialFolderPath takes the ordinal, not the folder number: 33 stands for number 35, and
    // so does 45, hence the same path for both.
    EXPECT_EQ(GetSpecialFolderPath(33), Folders::CommonAppDataFolder());
    EXPECT_EQ(GetSpecialFolderPath(45), GetSpecialFolderPath(33));
    EXPECT_EQ(GetSpecialFolderPath(36), Folders::ProgramFilesFolder());
    EXPECT_EQ(GetSpecialFolderPath(42), Folders::CommonDocumentsFolder());
    // The test run has to set XDG_CONFIG_HOME; without it the expected text would shrink to
    // "/autostart".
    EXPECT_EQ(GetSpecialFolderPath(7), QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/autostart");
    EXPECT_EQ(GetSpecialFolderPath(12), QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
    EXPECT_EQ(GetSpecialFolderPath(35), QString()); // the Windows system folder
}

TEST(ShellUtils, VersionTexts)
{
    const struct
    {
        quint8 Major, Minor, Release, Build;
        bool Cut;
        const char* Text;
    } cases[] = {
        {2, 7, 0, 0, true, "2.7"},     {2, 0, 0, 0, true, "2"},        {2, 7, 0, 10, true, "2.7.0.10"},
        {10, 0, 0, 0, true, "10"},     {2, 7, 0, 0, false, "2.7.0.0"}, {0, 0, 0, 0, true, "0"},
        {1, 0, 20, 0, true, "1.0.20"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellUtils::VersionText(c.Major, c.Minor, c.Release, c.Build, c.Cut),
                  QString::fromUtf8(c.Text));

    // Only the program's own executable has a version.
    const QString own = QCoreApplication::applicationFilePath();
    EXPECT_EQ(ShellUtils::GetFileVersionText(own, 0, false),
              ShellUtils::VersionText(QUORVEX_VERSION_MAJOR, QUORVEX_VERSION_MINOR, QUORVEX_VERSION_PATCH,
                                      QUORVEX_VERSION_BUILD, false));
    // The numbers start at 9 to show that a failed lookup sets them to zero. They are unsigned and
    // added as int, so the sum is 0 only if all four are.
    quint8 major = 9, minor = 9, release = 9, build = 9;
    EXPECT_FALSE(
        ShellUtils::GetFileVersionNumbers(QStringLiteral("/bin/sh"), 0, major, minor, release, build));
    EXPECT_EQ(major + minor + release + build, 0);
    EXPECT_EQ(ShellUtils::GetFileVersionText(QStringLiteral("/no/such/file"), 0, true), QString());
}

// The ending ".lnk" is dropped from the link name: the rest names the ".desktop" file and also
// fills its Name line.
TEST(ShellUtils, AutostartEntry)
{
    ASSERT_TRUE(ShellUtils::CreateAutostartLink(QStringLiteral("/opt/quorvex/Quorvex"),
                                                QStringLiteral("Quorvex.lnk"),
                                                QStringLiteral("Quorvex starten")));
    QFile entry(ShellUtils::GetSpecialFolderPath(7) + QStringLiteral("/Quorvex.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = entry.readAll().split('\n');
    EXPECT_EQ(lines.front(), "[Desktop Entry]");
    EXPECT_TRUE(lines.contains("Exec=/opt/quorvex/Quorvex"));
    EXPECT_TRUE(lines.contains("Name=Quorvex"));
    EXPECT_TRUE(lines.contains("Comment=Quorvex starten"));
    EXPECT_TRUE(lines.contains("Type=Application"));

    // Blanks, quotes, backslashes and "%" in the path survive the Exec rules.
    const QList<QByteArray> odd =
        ShellUtils::AutostartEntry(QStringLiteral("/opt/my app/100%/a\"b\\c"), QStringLiteral(" Name"),
                                   QStringLiteral("two\nlines"), QString())
            .split('\n');
    // Two layers of escaping add up. Inside the quotes of Exec a quote becomes \" and a backslash
    // \\, then the string rules of desktop entries double each backslash. So a"b\c is written as
    // a\\"b\\\\c, and "%" as "%%" because a single one starts a field code.
    EXPECT_TRUE(odd.contains("Exec=\"/opt/my app/100%%/a\\\\\"b\\\\\\\\c\"")) << odd.join('|').constData();
    // A leading blank would be lost when the entry is read, so it is written as \s. A line break
    // becomes \n, which keeps the value on its own line.
    EXPECT_TRUE(odd.contains("Name=\\sName"));
    EXPECT_TRUE(odd.contains("Comment=two\\nlines"));

    // The link name must be a plain file name; "../" would put the entry outside the autostart
    // folder.
    EXPECT_FALSE(
        ShellUtils::CreateAutostartLink(QStringLiteral("/x"), QStringLiteral("../evil.lnk"), QString()));
}

TEST(ShellUtils, ExecuteFileStartsProgramsAndOpensDocuments)
{
    TTempFolder folder;
    const QString marker = folder.Path(QStringLiteral("marker"));
    // The script reports its first two arguments and its working directory. This shows that quoted
    // words stay one argument without their quotes, and that a program starts in its own folder
    // when none is given.
    const QString script =
        WriteScript(folder, QStringLiteral("run.sh"),
                    "printf '%s|%s|%s\\n' \"$1\" \"$2\" \"$(pwd)\" > '" + marker.toUtf8() + "'\n");
    EXPECT_EQ(ShellUtils::ExecuteFile(0, script, QStringLiteral("one \"two words\"")),
              ShellUtils::ExecuteStarted);
    EXPECT_EQ(WaitForFile(marker), "one|two words|" + folder.Path().toUtf8() + "\n");
    EXPECT_EQ(ShellUtils::LastSystemErrorText(), QString());

    // A document goes to the desktop's opener, found on PATH.
    const QString opened = folder.Path(QStringLiteral("opened"));
    TTempFolder bin;
    // The fake opener uses nothing but the shell's echo, because PATH names only its own folder
    // while it runs.
    WriteScript(bin, QStringLiteral("xdg-open"), "echo \"$1\" > '" + opened.toUtf8() + "'\n");
    const QString document = folder.Write(QStringLiteral("Befund.pdf"), "%PDF");
    {
        TScopedPath path(bin.Path());
        EXPECT_EQ(ShellUtils::ExecuteFile(0, document, QString()), ShellUtils::ExecuteStarted);
        EXPECT_EQ(WaitForFile(opened), document.toUtf8() + "\n");
    }
    {
        // This folder was never created, so nothing is found on PATH. A document then lacks an
        // opener, while the bare name "true" counts as a missing file.
        TScopedPath path(folder.Path(QStringLiteral("empty")));
        EXPECT_EQ(ShellUtils::ExecuteFile(0, document, QString()), ShellUtils::ExecuteNoAssociation);
        EXPECT_EQ(ShellUtils::ExecuteFile(0, QStringLiteral("true"), QString()),
                  ShellUtils::ExecuteFileNotFound);
    }

    EXPECT_EQ(ShellUtils::ExecuteFile(0, folder.Path(QStringLiteral("missing.sh")), QString()),
              ShellUtils::ExecuteFileNotFound);
    EXPECT_FALSE(ShellUtils::LastSystemErrorText().isEmpty());
    // Results up to and including MaxExecuteError mean failure, so an empty file name must land in
    // that range.
    EXPECT_LE(ShellUtils::ExecuteFile(0, QString(), QString()), ShellUtils::MaxExecuteError);
}

TEST(ShellUtils, NeutralAnswersWhereLinuxHasNoCounterpart)
{
    EXPECT_FALSE(ShellUtils::DeleteTrayIcon(1));
    // The windows of an X display are listed where there is one (X11DesktopTest).
    EXPECT_FALSE(ShellUtils::ListTopLevelWindows(nullptr));

    QString text, shortName;
    // The return value is 0 and the short name "unknown", yet the long text keeps its frame, with
    // nothing after "Build".
    EXPECT_EQ(ShellUtils::GetWindowsVersionName(text, shortName), 0);
    EXPECT_EQ(shortName, QStringLiteral("unknown"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Version "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(", Build "))) << text.toStdString();
}
