#pragma once
// Watches one folder (not its subfolders) for files that are added, removed,
// modified or renamed, and tells OnNotify on the thread whose event loop runs
// the watch (the main thread). A file moved into the folder from elsewhere is
// added, one moved out is removed; a rename inside the folder comes as the old
// name (waRenamedOld) followed by the new one (waRenamedNew). Folders inside
// the watched folder are not reported.
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

enum TWatchAction { waAdded, waRemoved, waModified, waRenamedOld, waRenamedNew };

class TDirectoryWatch
{
public:
    // FileName is the file's name within the folder.
    using TOnNotify =
        std::function<void(TDirectoryWatch* Sender, TWatchAction Action, const QString& FileName)>;
    // The watch ended by itself: the folder was removed or moved away.
    using TOnError = std::function<void(TDirectoryWatch* Sender, const QString& ErrorText)>;

    TDirectoryWatch();
    ~TDirectoryWatch();
    TDirectoryWatch(const TDirectoryWatch&) = delete;
    TDirectoryWatch& operator=(const TDirectoryWatch&) = delete;

    // Takes effect at the next Start.
    const QString& Directory() const { return FDirectory; }
    void SetDirectory(const QString& Value) { FDirectory = Value; }

    // Starts watching Directory; a running watch goes on unchanged. False, with
    // ErrorText, when no folder is set or it cannot be watched (missing, not a
    // folder, no access, the system's watch limit reached).
    bool Start();
    void Stop();
    bool Running() const { return FFd >= 0; }
    const QString& ErrorText() const { return FErrorText; }

    TOnNotify OnNotify;
    TOnError OnError;

private:
    struct TEvent
    {
        TWatchAction Action;
        QString FileName;
    };

    void ReadEvents();
    void Deliver(const std::vector<TEvent>& Events);

    QString FDirectory;
    QString FErrorText;
    int FFd = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
    // Let a delivery loop notice that a handler stopped or destroyed the watch.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    unsigned FGeneration = 0;
    bool FDispatching = false;
};
