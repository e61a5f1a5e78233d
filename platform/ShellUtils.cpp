/*
 * Gives a program the desktop services around its own work: one running instance, autostart
 * entries, launching files and scripts, folder lookup by number, version texts and a window list,
 * built on Qt, freedesktop files and `/proc`. The autostart functions take their folder from the
 * special folder lookup, turn a link name into a `.desktop` path there, and write or remove that
 * file. Launching and autostart failures pass through one helper that stores an errno value per
 * thread, which LastSystemErrorText turns into text. That text belongs to the latest failure only
 * when it is read on the same thread, straight after the failed call.
 */
#include "platform/ShellUtils.h"

#include "platform/FileSystem.h"
#include "platform/Folders.h"
#include "platform/OsVersion.h"
#include "platform/X11Desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

TShellManager* ShellManager = nullptr;

// Returns an instance the caller owns and must release and delete, as ReleaseMutexHandle does.
// Null means that acquiring failed, or that another process holds the name and OnExitProcess came
// back instead of ending the process, so callers must be ready for null in both cases.
TSingleInstance* TShellManager::DoCreateMutex(const QString& aMutexString, const QString& WindowName,
                                              bool ShowMessage)
{
    auto instance = std::make_unique<TSingleInstance>(aMutexString);
    switch (instance->Acquire()) {
    case TSingleInstance::TAcquire::Acquired:
        return instance.release();
    case TSingleInstance::TAcquire::Failed:
        return nullptr;
    case TSingleInstance::TAcquire::HeldByOther:
        break;
    }
    const QString text = QString::fromUtf8(AlreadyRunningText);
    if (ShowMessage) {
        if (OnShowMessage)
            OnShowMessage(text);
        else
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
    // Comes before the exit step, because std::exit does not return and the running instance would
    // never be asked to show itself.
    TSingleInstance::RequestShow(aMutexString, WindowName);
    if (OnExitProcess)
        OnExitProcess(0);
    else
        std::exit(0);
    return nullptr;
}

// Gives up the hold but leaves the object alive: the pointer still belongs to the caller. Null is
// accepted.
void TShellManager::DoReleaseMutex(TSingleInstance* aMutex)
{
    if (aMutex)
        aMutex->Release();
}

namespace ShellUtils {

namespace {

thread_local int lastError = 0;

// Records the error and hands the result back, so a failing path is a single return statement.
// Functions returning bool pass false, which travels as 0 and turns into false again.
int Fail(int Result, int Error)
{
    lastError = Error;
    return Result;
}

bool IsOwnExecutable(const QString& FileName)
{
    // Both paths are resolved through symbolic links, so a link to the running program counts as
    // the program itself. canonicalFilePath is empty for a file that does not exist; without the
    // check for an empty own path, two unresolved paths would compare equal.
    const QString own = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString given = QFileInfo(FileName).canonicalFilePath();
    return !own.isEmpty() && own == given;
}

// Desktop entry values: a backslash starts an escape, and a leading blank
// would be dropped.
QString EscapeValue(const QString& Value)
{
    QString escaped;
    for (const QChar c : Value) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else
            escaped += c;
    }
    // Only the first blank needs the escape: once it is `\s`, the value no longer starts with a
    // blank and those after it are kept.
    if (escaped.startsWith(u' '))
        escaped.replace(0, 1, QStringLiteral("\\s"));
    return escaped;
}

// One argument of an Exec line: quoted when it holds a reserved character,
// "%" doubled so that it is no field code.
QString ExecArgument(const QString& Argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = Argument.isEmpty();
    QString inner;
    for (const QChar c : Argument) {
        if (reserved.contains(c))
            quote = true;
        // These four characters stay special inside double quotes, so each gets a backslash. All
        // four are also in the reserved list, which means an argument with a backslash added is
        // also quoted.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            inner += u'\\';
        inner += c;
    }
    QString argument = quote ? u'"' + inner + u'"' : Argument;
    argument.replace(u'%', QStringLiteral("%%"));
    return argument;
}

} // namespace

QString VersionText(quint8 Major, quint8 Minor, quint8 Release, quint8 Build, bool CutZeros)
{
    QString text = QStringLiteral("%1.%2.%3.%4").arg(Major).arg(Minor).arg(Release).arg(Build);
    if (CutZeros)
        while (text.endsWith(QStringLiteral(".0")))
            text.chop(2);
    return text;
}

// Answers only for the running program, from the version numbers compiled into it; nothing is read
// from the file. For another file the four outputs are 0 and the result is false. Each number
// keeps its low eight bits, so 256 would come out as 0.
bool GetFileVersionNumbers(const QString& FileName, TWindowHandle, quint8& Major, quint8& Minor,
                           quint8& Release, quint8& Build)
{
    Major = Minor = Release = Build = 0;
    if (!IsOwnExecutable(FileName))
        return false;
    Major = quint8(QUORVEX_VERSION_MAJOR & 0xFF);
    Minor = quint8(QUORVEX_VERSION_MINOR & 0xFF);
    Release = quint8(QUORVEX_VERSION_PATCH & 0xFF);
    Build = quint8(QUORVEX_VERSION_BUILD & 0xFF);
    return true;
}

QString GetFileVersionText(const QString& FileName, TWindowHandle Handle, bool CutZeros)
{
    quint8 major, minor, release, build;
    if (!GetFileVersionNumbers(FileName, Handle, major, minor, release, build))
        return {};
    return VersionText(major, minor, release, build, CutZeros);
}

QByteArray AutostartEntry(const QString& ExePath, const QString& Name, const QString& Description,
                          const QString& WorkingFolder)
{
    QString entry = QStringLiteral("[Desktop Entry]\nType=Application\n");
    entry += QStringLiteral("Name=") + EscapeValue(Name) + u'\n';
    if (!Description.isEmpty())
        entry += QStringLiteral("Comment=") + EscapeValue(Description) + u'\n';
    // Two layers of escaping, in this order: first the quoting of the Exec line, then that of
    // entry values. The path `/opt/a$b` becomes `"/opt/a\$b"` and is written as `"/opt/a\\$b"`; a
    // reader undoes the layers in reverse.
    entry += QStringLiteral("Exec=") + EscapeValue(ExecArgument(ExePath)) + u'\n';
    if (!WorkingFolder.isEmpty())
        entry += QStringLiteral("Path=") + EscapeValue(WorkingFolder) + u'\n';
    entry += QStringLiteral("Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    return entry.toUtf8();
}

// Swaps the last suffix for ".desktop": "Viewer.lnk" gives "Viewer.desktop", "a.b.lnk" gives
// "a.b.desktop". Names with a slash are refused, so the result stays inside the start-up folder;
// an empty result tells callers to fail with EINVAL.
QString AutostartLinkPath(const QString& LinkFileName)
{
    const QString folder = GetSpecialFolderPath(7);
    const QString name = QFileInfo(LinkFileName).completeBaseName();
    if (folder.isEmpty() || name.isEmpty() || LinkFileName.contains(u'/'))
        return {};
    return folder + u'/' + name + QStringLiteral(".desktop");
}

// An entry that does not exist counts as removed, so calling this twice succeeds both times.
bool RemoveAutostartLink(const QString& LinkFileName)
{
    const QString target = AutostartLinkPath(LinkFileName);
    if (target.isEmpty())
        return Fail(false, EINVAL);
    QFile entry(target);
    if (entry.exists() && !entry.remove())
        return Fail(false, EACCES);
    return true;
}

bool CreateAutostartLink(const QString& ExePath, const QString& LinkFileName, const QString& Description)
{
    const QString target = AutostartLinkPath(LinkFileName);
    if (target.isEmpty())
        return Fail(false, EINVAL);
    const QString folder = QFileInfo(target).path();
    const QString name = QFileInfo(target).completeBaseName();
    QString error;
    // The start-up folder may not exist yet in a fresh account, so it is made before the entry is
    // written.
    if (!FileSystem::MakePath(folder, &error))
        return Fail(false, EACCES);
    if (!FileSystem::WriteWholeFile(target, AutostartEntry(ExePath, name, Description, folder), &error))
        return Fail(false, EIO);
    return true;
}

int ExecuteFile(TWindowHandle, const QString& File, const QString& Parameters)
{
    if (File.isEmpty())
        return Fail(ExecuteFileNotFound, ENOENT);
    const QUrl url(File, QUrl::StrictMode);
    // A one-letter scheme is taken for a drive letter, as in "C:\x", not for a URL. An existing
    // file whose name merely looks like a URL is treated as the file.
    const bool isUrl = url.isValid() && url.scheme().size() > 1 && !QFileInfo::exists(File);
    const QFileInfo info(File);
    QString program;
    QStringList arguments;
    QString workingFolder;
    // Executable files run directly, in their own folder. A program found on PATH gets no working
    // folder and so inherits that of this process. Parameters are split into arguments without a
    // shell, so wildcards and variables are not expanded; documents, folders and URLs ignore them.
    if (!isUrl && info.exists() && info.isFile() && info.isExecutable()) {
        program = info.absoluteFilePath();
        arguments = QProcess::splitCommand(Parameters);
        workingFolder = info.absolutePath();
    } else if (!isUrl && !info.exists()) {
        // A bare program name is looked up on PATH, as the shell does.
        program = File.contains(u'/') ? QString() : QStandardPaths::findExecutable(File);
        if (program.isEmpty())
            return Fail(ExecuteFileNotFound, ENOENT);
        arguments = QProcess::splitCommand(Parameters);
    } else {
        // Documents, folders and URLs go to the desktop's default application.
        program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (program.isEmpty())
            return Fail(ExecuteNoAssociation, ENOENT);
        arguments = {isUrl ? File : info.absoluteFilePath()};
    }
    if (!QProcess::startDetached(program, arguments, workingFolder))
        return Fail(ExecuteAccessDenied, EACCES);
    lastError = 0;
    return ExecuteStarted;
}

int ExecuteScript(const QString& Script, const QStringList& Arguments)
{
    const QFileInfo info(Script);
    if (Script.isEmpty() || !info.isFile())
        return Fail(ExecuteFileNotFound, ENOENT);
    // The shell is given the script as a file to read, so the script needs no execute permission
    // and its "#!" line has no effect. Arguments are passed on one by one, without further
    // splitting.
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), QStringList{info.absoluteFilePath()} + Arguments,
                                 info.absolutePath()))
        return Fail(ExecuteAccessDenied, EACCES);
    lastError = 0;
    return ExecuteStarted;
}

QString LastSystemErrorText()
{
    return lastError == 0 ? QString() : FileSystem::ErrorText(lastError);
}

// Takes the pointer by reference and leaves it null, so a second call on the same variable does
// nothing.
void ReleaseMutexHandle(TSingleInstance*& Handle)
{
    if (Handle)
        Handle->Release();
    delete Handle;
    Handle = nullptr;
}

// Maps a gapless ordinal to the folder numbers GetSpecialFolderPath switches on, which have gaps:
// 12 gives 13, 24 gives 26 (0x1A), 42 gives 46 (0x2E). Both 33 and 45 lead to 35. Ordinals outside
// 0 to 45 give 0, which is the desktop and not an error.
int SpecialFolderNumber(int Ordinal)
{
    if (Ordinal >= 0 && Ordinal <= 11)
        return Ordinal;
    if (Ordinal == 12 || Ordinal == 13)
        return Ordinal + 1;
    if (Ordinal >= 14 && Ordinal <= 39)
        return Ordinal + 2;
    if (Ordinal == 40)
        return 43;
    if (Ordinal >= 41 && Ordinal <= 44)
        return Ordinal + 4;
    if (Ordinal == 45)
        return 35;
    return 0;
}

// Takes the ordinal, not the folder number in the case labels. Empty when the number has no
// counterpart here or no location is known.
QString GetSpecialFolderPath(int Ordinal)
{
    const auto location = [](QStandardPaths::StandardLocation Location) {
        QString folder = QStandardPaths::writableLocation(Location);
        // Callers append "/name", so trailing slashes go; the length check keeps the root folder
        // "/" from becoming empty.
        while (folder.size() > 1 && folder.endsWith(u'/'))
            folder.chop(1);
        return folder;
    };
    switch (SpecialFolderNumber(Ordinal)) {
    case 0x00: // desktop
    case 0x10: // desktop folder
        return location(QStandardPaths::DesktopLocation);
    case 0x02: // programs of the start menu
    case 0x0B: // start menu
        return location(QStandardPaths::ApplicationsLocation);
    case 0x05: // own documents
        return location(QStandardPaths::DocumentsLocation);
    case 0x07: { // the user's start-up folder
        const QString config = location(QStandardPaths::GenericConfigLocation);
        return config.isEmpty() ? QString() : config + QStringLiteral("/autostart");
    }
    case 0x0D:
        return location(QStandardPaths::MusicLocation);
    case 0x0E:
        return location(QStandardPaths::MoviesLocation);
    case 0x14:
        return location(QStandardPaths::FontsLocation);
    case 0x1A: // roaming application data
        return location(QStandardPaths::GenericConfigLocation);
    case 0x1C: // local application data
        return location(QStandardPaths::GenericDataLocation);
    case 0x20: // internet cache
        return location(QStandardPaths::GenericCacheLocation);
    case 0x23:
        return Folders::CommonAppDataFolder();
    case 0x26:
        return Folders::ProgramFilesFolder();
    case 0x27:
        return location(QStandardPaths::PicturesLocation);
    case 0x28: // the user's profile
        return location(QStandardPaths::HomeLocation);
    case 0x2E:
        return Folders::CommonDocumentsFolder();
    default:
        return {};
    }
}

bool DeleteTrayIcon(TWindowHandle)
{
    return false;
}

// Replaces what the list held with pairs of window class name (not title) and handle. False only
// for a null list; an empty list is still a success.
bool ListTopLevelWindows(std::vector<std::pair<QString, TWindowHandle>>* List)
{
    if (!List)
        return false;
    List->clear();
    X11Desktop::TDisplay display = X11Desktop::OpenDisplay();
    std::vector<X11Desktop::TTopLevelWindow> windows;
    X11Desktop::ListTopLevelWindows(display, windows);
    X11Desktop::CloseDisplay(display);
    for (const X11Desktop::TTopLevelWindow& window : windows)
        List->emplace_back(window.ClassName, TWindowHandle(window.Handle));
    return true;
}

int GetWindowsVersionName(QString& VersionText, QString& ShortName)
{
    OsVersion::TOsVersion version;
    OsVersion::ReadKernel(version);
    // "6.1.0-18-amd64": the first two numbers are major and minor.
    const QStringList parts = version.KernelRelease.section(u'-', 0, 0).split(u'.');
    // A part that is absent or no number counts as 0, so an empty release text yields "Version
    // 0.0".
    const auto number = [&](int Index) { return Index < parts.size() ? parts[Index].toUInt() : 0u; };
    VersionText = QStringLiteral("Version %1.%2, Build ").arg(number(0)).arg(number(1));
    ShortName = QStringLiteral("unknown");
    return 0;
}

} // namespace ShellUtils
