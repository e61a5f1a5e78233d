#include "platform/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

namespace {

// A request is one line: the window class name. Nothing longer is read.
constexpr qint64 MaxRequestSize = 1024;

QString SafeName(const QString& Name)
{
    QString safe;
    for (const QChar c : Name)
        safe.append(c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.' ? c : QChar(u'_'));
    if (safe.isEmpty() || safe.startsWith(u'.'))
        safe.prepend(u'_');
    return safe;
}

QString RuntimeFolder(const QString& Folder)
{
    if (!Folder.isEmpty())
        return Folder;
    // Qt checks that the folder belongs to the user and is private, and makes
    // one when XDG_RUNTIME_DIR is not set.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString ServerPath(const QString& Folder, const QString& Name)
{
    return RuntimeFolder(Folder) + u'/' + SafeName(Name) + QStringLiteral(".instance");
}

} // namespace

TSingleInstance::TSingleInstance(const QString& Name, const QString& Folder, QObject* Parent)
    : QObject(Parent), FName(Name), FFolder(Folder)
{
    connect(&FServer, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
}

TSingleInstance::~TSingleInstance()
{
    Release();
}

QString TSingleInstance::LockFileName() const
{
    return RuntimeFolder(FFolder) + u'/' + SafeName(FName) + QStringLiteral(".lock");
}

QString TSingleInstance::ServerName() const
{
    return ServerPath(FFolder, FName);
}

TSingleInstance::TAcquire TSingleInstance::Acquire()
{
    if (IsHeld())
        return TAcquire::Acquired;
    const QString folder = RuntimeFolder(FFolder);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return TAcquire::Failed;
    auto lock = std::make_unique<QLockFile>(LockFileName());
    // Only a dead holder makes the lock stale, never its age: an instance may
    // run for weeks.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return lock->error() == QLockFile::LockFailedError ? TAcquire::HeldByOther : TAcquire::Failed;
    FLock = std::move(lock);
    // The lock is ours, so a socket file left there belongs to a dead instance.
    const QString server = ServerName();
    QLocalServer::removeServer(server);
    FServer.setSocketOptions(QLocalServer::UserAccessOption);
    // Without the socket a second start still ends; it only cannot raise us.
    FServer.listen(server);
    return TAcquire::Acquired;
}

void TSingleInstance::Release()
{
    if (FServer.isListening())
        FServer.close();
    if (FLock) {
        FLock->unlock();
        FLock.reset();
    }
}

void TSingleInstance::OnNewConnection()
{
    while (QLocalSocket* socket = FServer.nextPendingConnection()) {
        const QPointer<QLocalSocket> guarded(socket);
        auto take = [this, guarded] {
            if (!guarded || guarded->property("handled").toBool())
                return;
            if (!guarded->canReadLine()) {
                // A peer that never ends its line gets no more than the limit.
                if (guarded->bytesAvailable() > MaxRequestSize)
                    guarded->abort();
                return;
            }
            guarded->setProperty("handled", true);
            const QByteArray line = guarded->readLine(MaxRequestSize).trimmed();
            emit ShowRequested(QString::fromUtf8(line));
            if (guarded)
                guarded->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, take);
        // A peer that wrote and went at once leaves its line in the buffer.
        connect(socket, &QLocalSocket::disconnected, this, [take, guarded] {
            take();
            if (guarded)
                guarded->deleteLater();
        });
        take();
    }
}

bool TSingleInstance::RequestShow(const QString& Name, const QString& WindowName, int TimeoutMs,
                                  const QString& Folder)
{
    QLocalSocket socket;
    socket.connectToServer(ServerPath(Folder, Name));
    if (!socket.waitForConnected(TimeoutMs))
        return false;
    QByteArray line = WindowName.toUtf8().left(MaxRequestSize - 1);
    line.replace('\n', ' ');
    line.append('\n');
    socket.write(line);
    const bool written = socket.waitForBytesWritten(TimeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(TimeoutMs);
    return written;
}
