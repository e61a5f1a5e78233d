#pragma once
// Watches the client's BDT import folder. A file of an import kind that
// arrives there (written in place, moved in or renamed to its name) is read
// two seconds after the last such notification, so that a file written in
// several steps is read once and whole.
#include "persistence/ClassInfo.h"
#include "platform/DirectoryWatch.h"

#include <QString>

#include <memory>

class QTimer;

class TWatchManager : public TPersistent
{
    QUORVEX_CLASS(TWatchManager, TPersistent);

public:
    static constexpr int DeleteFilesInterval = 3600000;
    static constexpr int PollInterval = 2000;

    TWatchManager();
    ~TWatchManager() override;

    // Creates both timers: the hourly one, running, and the poll timer, which
    // runs only between an arriving file and its import.
    void InitialisizeTimer();
    // Starts, restarts or stops the watch as the client options say
    // (BDTImportFolder, BDTImportFolderÜberwachen).
    void InitialisizeWatch();
    void StopTimer();
    void DirectoryWatchOnNotifyPatientenwechsel(TDirectoryWatch* Sender, TWatchAction Action,
                                                const QString& FileName);

    QTimer* TimerDeleteFiles() const { return FTimerDeleteFiles.get(); }
    QTimer* TimerPollPatientenwechsel() const { return FTimerPollPatientenwechsel.get(); }
    // Made on the first set-up that asks for it; none before.
    TDirectoryWatch* DirectoryWatchPatientenwechsel() const { return FDirectoryWatch.get(); }

    // The full path of the last import file that arrived; empty when none is pending.
    QString ActiveImportFileName;

private:
    void TimerPollPatientenwechselTimer();

    std::unique_ptr<QTimer> FTimerDeleteFiles;
    std::unique_ptr<QTimer> FTimerPollPatientenwechsel;
    std::unique_ptr<TDirectoryWatch> FDirectoryWatch;
};

extern TWatchManager* WatchManager;
