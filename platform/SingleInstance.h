#pragma once
// One running instance per user and name: a lock file in the user's runtime
// folder decides who runs, and a local socket beside it lets a second start ask
// the running instance to show itself.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class TSingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class TAcquire {
        Acquired,    // this process runs as the one instance
        HeldByOther, // another live process holds the lock
        Failed,      // the runtime folder cannot be used; no lock taken
    };

    // Name becomes part of file names, so it is reduced to letters, digits,
    // "-", "_" and ".". Folder empty: the user's runtime folder.
    explicit TSingleInstance(const QString& Name, const QString& Folder = QString(),
                             QObject* Parent = nullptr);
    ~TSingleInstance() override;

    // Takes the lock and, once held, listens for show requests.
    TAcquire Acquire();
    // Gives the lock up and stops listening.
    void Release();
    bool IsHeld() const { return FLock && FLock->isLocked(); }

    // Asks the process that holds the lock of Name to show its window of class
    // WindowName. Blocks for at most TimeoutMs: it is meant for the start of a
    // second instance, before any event loop runs. True when the request was
    // handed over.
    static bool RequestShow(const QString& Name, const QString& WindowName, int TimeoutMs = 2000,
                            const QString& Folder = QString());

    QString LockFileName() const;
    QString ServerName() const;
    const QString& Name() const { return FName; }
    const QString& Folder() const { return FFolder; }

signals:
    // A second start asked this instance to show its window of that class.
    void ShowRequested(const QString& WindowName);

private:
    void OnNewConnection();

    QString FName;
    QString FFolder;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer FServer;
};
