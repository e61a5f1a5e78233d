#pragma once
// The thin layer over the desktop shell: the one-instance guard, starting files
// and programs, the log-in autostart entry, the program's version numbers, the
// special folders and the system's error texts.
#include "platform/SingleInstance.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <utility>
#include <vector>

// A window handle as the shell routines take it; no routine here uses one.
using TWindowHandle = quintptr;

class TShellManager
{
public:
    static constexpr const char* AlreadyRunningText = "Diese Applikation kann nur einmal gestartet werden!";

    // The one-instance guard. Takes the lock aMutexString for this user and
    // returns it. When another process holds it: with ShowMessage the text
    // above goes to OnShowMessage, the running instance is asked to show its
    // window of class WindowName, and the process ends with exit code 0
    // through OnExitProcess. Returns nullptr when the lock could not be taken
    // for another reason (the program then runs unguarded) or when
    // OnExitProcess returned.
    TSingleInstance* DoCreateMutex(const QString& aMutexString, const QString& WindowName, bool ShowMessage);
    // Gives the lock up; the object stays.
    void DoReleaseMutex(TSingleInstance* aMutex);

    // Shows the message of a second start. Default: a line on standard error;
    // the client shows a dialog.
    std::function<void(const QString& Text)> OnShowMessage;
    // Ends the process. Default: std::exit.
    std::function<void(int ExitCode)> OnExitProcess;
};

extern TShellManager* ShellManager;

namespace ShellUtils {

// Results of ExecuteFile: above MaxExecuteError means started.
constexpr int MaxExecuteError = 32;
constexpr int ExecuteStarted = 42;
constexpr int ExecuteOutOfResources = 0;
constexpr int ExecuteFileNotFound = 2;
constexpr int ExecuteAccessDenied = 5;
constexpr int ExecuteNoAssociation = 31;

// Major, Minor, Release and Build of an executable's version, each cut to 8
// bits. Linux executables carry no version resource: the program's own
// executable has the version set in the build, any other file none (false and
// all four 0). The window handle has no effect.
bool GetFileVersionNumbers(const QString& FileName, TWindowHandle Handle, quint8& Major, quint8& Minor,
                           quint8& Release, quint8& Build);
// "Major.Minor.Release.Build"; with CutZeros every trailing ".0" goes (2.7.0.0
// gives "2.7"). Empty when there are no numbers.
QString GetFileVersionText(const QString& FileName, TWindowHandle Handle, bool CutZeros);
QString VersionText(quint8 Major, quint8 Minor, quint8 Release, quint8 Build, bool CutZeros);

// Writes the log-in autostart entry for the executable into the user's
// autostart folder: LinkFileName with its extension replaced by ".desktop".
// False when the entry cannot be written.
bool CreateAutostartLink(const QString& ExePath, const QString& LinkFileName, const QString& Description);
// Removes that entry; true when there is none afterwards (also when there
// was none).
bool RemoveAutostartLink(const QString& LinkFileName);
// The path of that entry; empty when there is no autostart folder or the
// name is not a plain file name.
QString AutostartLinkPath(const QString& LinkFileName);
// The autostart entry's content.
QByteArray AutostartEntry(const QString& ExePath, const QString& Name, const QString& Description,
                          const QString& WorkingFolder);

// Starts an executable (a path or a name on PATH) with Parameters split like a
// command line, or opens any other file or URL with the desktop's default
// application. Returns ExecuteStarted, or one of the error values above, which
// LastSystemErrorText then describes. The process is not waited for.
int ExecuteFile(TWindowHandle Handle, const QString& File, const QString& Parameters);

// Runs a shell script (any name, executable or not) with /bin/sh and the
// arguments in its own folder, detached: it goes on when this process ends, so it may stop and start
// this very program. Returns ExecuteStarted or ExecuteFileNotFound /
// ExecuteAccessDenied, which LastSystemErrorText then describes.
int ExecuteScript(const QString& Script, const QStringList& Arguments = {});

// The system's message text for the last error a routine of this unit ran
// into on this thread; empty when there was none.
QString LastSystemErrorText();

// Gives the lock up, frees it and empties the handle.
void ReleaseMutexHandle(TSingleInstance*& Handle);

// The folder of a special-folder ordinal (0 to 45) without a trailing "/";
// empty for a folder that has no counterpart here.
QString GetSpecialFolderPath(int Ordinal);
// The shell's folder number an ordinal stands for (any other ordinal: 0).
int SpecialFolderNumber(int Ordinal);

// Notification-area icons are not addressed by window handle here: false.
bool DeleteTrayIcon(TWindowHandle Handle);

// The top-level windows of the X display in $DISPLAY, each with its class
// name (WM_CLASS) and handle; without an X display the list stays empty.
// False only without a list.
bool ListTopLevelWindows(std::vector<std::pair<QString, TWindowHandle>>* List);

// Describes the running system the way the Windows version call was read:
// VersionText "Version <major>.<minor>, Build " from the kernel release; the
// result 0 and ShortName "unknown", since the system is no Windows.
int GetWindowsVersionName(QString& VersionText, QString& ShortName);

} // namespace ShellUtils
