/*
 * Turns change notices for one import folder into a delayed import. InitialisizeWatch connects the
 * directory watch to the handler, which stores the path of a matching file in ActiveImportFileName
 * and restarts the poll timer; when that runs out, the path goes to JobManager. InitialisizeTimer
 * has to come first, since without a poll timer an arriving file is remembered but not handed on.
 * There is one slot and no queue, so a later arrival replaces the stored path.
 */
#include "messaging/WatchManagerUtils.h"

#include "core/ProtocolUtils.h"
#include "messaging/BDTAppManagerUtils.h"
#include "messaging/JobManagerUtils.h"
#include "messaging/OptionsUtils.h"

#include <QFileInfo>
#include <QTimer>

TWatchManager* WatchManager = nullptr;

namespace {

void Report(TProtocolType Type, const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text, false);
}

QString WithoutTrailingSlash(QString Folder)
{
    // The size test keeps the root folder "/" from becoming empty; "/import//" becomes "/import".
    while (Folder.size() > 1 && Folder.endsWith(u'/'))
        Folder.chop(1);
    return Folder;
}

} // namespace

QUORVEX_FIELDS(TWatchManager)
{
    return {};
}

// Constructor and destructor are defined here because the header only forward-declares QTimer, and
// unique_ptr needs the complete type to delete it.
TWatchManager::TWatchManager() = default;

TWatchManager::~TWatchManager() = default;

void TWatchManager::InitialisizeTimer()
{
    FTimerDeleteFiles = std::make_unique<QTimer>();
    FTimerDeleteFiles->setInterval(DeleteFilesInterval);
    QObject::connect(FTimerDeleteFiles.get(), &QTimer::timeout, FTimerDeleteFiles.get(), [this] {
        FTimerDeleteFiles->stop();
        FTimerDeleteFiles->start();
    });
    FTimerDeleteFiles->start();

    FTimerPollPatientenwechsel = std::make_unique<QTimer>();
    FTimerPollPatientenwechsel->setInterval(PollInterval);
    // The timer is also the context object, so the connection ends with it. It is not started
    // here; an arriving import file does that.
    QObject::connect(FTimerPollPatientenwechsel.get(), &QTimer::timeout, FTimerPollPatientenwechsel.get(),
                     [this] { TimerPollPatientenwechselTimer(); });
}

void TWatchManager::StopTimer()
{
    // Stops the timers only: a running directory watch goes on, and the next import file starts
    // the poll timer again.
    if (FTimerDeleteFiles)
        FTimerDeleteFiles->stop();
    if (FTimerPollPatientenwechsel)
        FTimerPollPatientenwechsel->stop();
}

void TWatchManager::InitialisizeWatch()
{
    const QString folder = Options ? Options->BDTImportFolder() : QString();
    if (folder.isEmpty()) {
        if (FDirectoryWatch)
            FDirectoryWatch->Stop();
        return;
    }
    // Options cannot be null here, because without it the folder is empty and the method has
    // already returned.
    if (!Options->BDTImportFolderÜberwachen()) {
        if (FDirectoryWatch)
            FDirectoryWatch->Stop();
        Report(ptInfo, QStringLiteral("Verzeichnis ") + folder + QStringLiteral(" wird nicht überwacht..."));
        return;
    }
    // Ends a countdown begun under the previous set-up, so that it does not fire after the folder
    // has changed.
    if (FTimerPollPatientenwechsel)
        FTimerPollPatientenwechsel->stop();
    if (!FDirectoryWatch)
        FDirectoryWatch = std::make_unique<TDirectoryWatch>();
    else
        FDirectoryWatch->Stop();
    FDirectoryWatch->SetDirectory(folder);
    FDirectoryWatch->OnNotify = [this](TDirectoryWatch* Sender, TWatchAction Action,
                                       const QString& FileName) {
        DirectoryWatchOnNotifyPatientenwechsel(Sender, Action, FileName);
    };
    // The folder removed or moved away while watched.
    FDirectoryWatch->OnError = [](TDirectoryWatch*, const QString& ErrorText) {
        Report(ptError, QStringLiteral("CheckFolderMonitoring... ") + ErrorText);
    };
    if (!FDirectoryWatch->Start()) {
        Report(ptException, QStringLiteral("CheckFolderMonitoring... ") + FDirectoryWatch->ErrorText());
        return;
    }
    Report(ptInfo, QStringLiteral("Verzeichnis ") + folder + QStringLiteral(" wird überwacht..."));
}

void TWatchManager::DirectoryWatchOnNotifyPatientenwechsel(TDirectoryWatch* Sender, TWatchAction Action,
                                                           const QString& FileName)
{
    // Keeps what follows the last slash: "sub/x" gives "x", and a text ending in a slash gives an
    // empty name, which is ignored.
    const QString name = QFileInfo(FileName).fileName();
    if (name.isEmpty())
        return;
    const QString folder = Sender ? Sender->Directory() : (Options ? Options->BDTImportFolder() : QString());
    // A removal is recognised by comparing this text with ActiveImportFileName, so both must be
    // built in the same way.
    const QString path = WithoutTrailingSlash(folder) + u'/' + name;
    // A rename to the file's final name brings it as much as a new file does.
    const bool arrived = Action == waAdded || Action == waModified || Action == waRenamedNew;
    if (!arrived) {
        // The pending file went away and can no longer be read; other files
        // leave the pending import alone.
        if (path == ActiveImportFileName)
            ActiveImportFileName.clear();
        return;
    }
    Report(ptInfoDetail, QStringLiteral("TWatchManager.DirectoryWatchOnNotifyPatientenwechsel... ") + path);
    if (!BDTAppManagerUtils::IsImportFile(name))
        return;
    ActiveImportFileName = path;
    if (FTimerPollPatientenwechsel) {
        // Restarting begins the full interval again: notices at 0 and 1500 ms lead to one import
        // at 3500 ms.
        FTimerPollPatientenwechsel->stop();
        FTimerPollPatientenwechsel->start();
    }
}

void TWatchManager::TimerPollPatientenwechselTimer()
{
    // A QTimer repeats by default; stopping it gives one import per countdown. The path may be
    // empty by now, as a removal clears it without stopping the timer.
    FTimerPollPatientenwechsel->stop();
    if (JobManager)
        JobManager->PollPatientenwechsel(ActiveImportFileName);
}
