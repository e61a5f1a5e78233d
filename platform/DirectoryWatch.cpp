/*
 * Turns the kernel's inotify records for one folder into calls of OnNotify. Start opens the
 * inotify descriptor and a socket notifier on it; when that fires, ReadEvents drains the
 * descriptor, pairs renames, merges repeats and passes the list to Deliver. Handlers run only
 * after the reading is done and may stop or restart the watch from inside. FGeneration, raised by
 * Stop, and the shared FAlive flag tell the running calls about it, and FDispatching tells Stop
 * that the notifier is still in use.
 */
#include "platform/DirectoryWatch.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// IN_ONLYDIR makes adding the watch fail when the path is not a folder. The two SELF events report
// that the folder itself was removed or moved.
constexpr uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                               IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

TDirectoryWatch::TDirectoryWatch() = default;

// Running calls hold their own reference to the flag, so they can still read it once the object is
// gone. It is cleared before Stop.
TDirectoryWatch::~TDirectoryWatch()
{
    *FAlive = false;
    Stop();
}

bool TDirectoryWatch::Start()
{
    if (Running())
        return true;
    FErrorText.clear();
    if (FDirectory.isEmpty()) {
        FErrorText = QStringLiteral("Kein Verzeichnis angegeben");
        return false;
    }
    // Non-blocking, because ReadEvents reads until nothing is left; a blocking descriptor would
    // hang the event loop there.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        FErrorText = QStringLiteral("Verzeichnis %1 kann nicht überwacht werden: %2")
                         .arg(FDirectory, FileSystem::ErrorText(errno));
        return false;
    }
    if (inotify_add_watch(fd, QFile::encodeName(FDirectory).constData(), WatchMask) < 0) {
        // The text is built before the descriptor is closed, as close may overwrite errno.
        FErrorText = QStringLiteral("Verzeichnis %1 kann nicht überwacht werden: %2")
                         .arg(FDirectory, FileSystem::ErrorText(errno));
        ::close(fd);
        return false;
    }
    // Set only once the watch exists, so Running() stays false after a failed Start.
    FFd = fd;
    FNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(), [this] { ReadEvents(); });
    return true;
}

void TDirectoryWatch::Stop()
{
    // Makes a Deliver loop that is under way drop its remaining events, also when a handler calls
    // Start again right after.
    ++FGeneration;
    if (FNotifier) {
        // Turned off before the descriptor is closed below, since a notifier waiting for
        // deleteLater would otherwise still watch that number.
        FNotifier->setEnabled(false);
        // A handler called from the notifier's own signal must not delete it.
        if (FDispatching)
            FNotifier.release()->deleteLater();
        else
            FNotifier.reset();
    }
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
}

void TDirectoryWatch::ReadEvents()
{
    std::vector<TEvent> events;
    bool overflow = false;
    bool folderGone = false;
    // A rename inside the folder comes as two events sharing a cookie.
    uint32_t pendingCookie = 0;
    QString pendingName;
    const auto flushPending = [&] {
        // A name still waiting has no matching arrival in the folder: the file was moved out and
        // counts as removed.
        if (!pendingName.isNull())
            events.push_back({waRemoved, pendingName});
        pendingName = QString();
        pendingCookie = 0;
    };
    const auto add = [&](TWatchAction action, const QString& name) {
        // Runs of the same notification (a file written block by block) say nothing more than one.
        if (!events.empty() && events.back().Action == action && events.back().FileName == name)
            return;
        events.push_back({action, name});
    };

    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(FFd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            // Copied out, so that the record's alignment in the buffer does not matter.
            std::memcpy(&event, buffer + offset, sizeof event);
            const char* rawName = buffer + offset + sizeof(inotify_event);
            offset += ssize_t(sizeof(inotify_event) + event.len);
            if (offset > n)
                break;
            // event.len counts the zero bytes that pad the name, so the name ends at the first of
            // them.
            const QString name =
                event.len ? QFile::decodeName(QByteArray(rawName, qsizetype(strnlen(rawName, event.len))))
                          : QString();
            // This record and those about the folder itself carry no file name, so they must be
            // handled before nameless records are skipped.
            if (event.mask & IN_Q_OVERFLOW) {
                overflow = true;
                continue;
            }
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                folderGone = true;
                continue;
            }
            if ((event.mask & IN_ISDIR) || name.isEmpty())
                continue;
            if (event.mask & IN_MOVED_TO) {
                // Moving a.txt to b.txt inside the folder gives both records the same cookie and
                // is told as waRenamedOld a.txt, then waRenamedNew b.txt. Without a match the file
                // came from elsewhere and is new.
                if (!pendingName.isNull() && event.cookie == pendingCookie) {
                    add(waRenamedOld, pendingName);
                    add(waRenamedNew, name);
                    pendingName = QString();
                    pendingCookie = 0;
                } else {
                    flushPending();
                    add(waAdded, name);
                }
                continue;
            }
            // Another file's event between the two halves ends the waiting: the old name is then
            // told as removed and the new one as added.
            flushPending();
            if (event.mask & IN_MOVED_FROM) {
                pendingName = name;
                pendingCookie = event.cookie;
            } else if (event.mask & IN_CREATE) {
                add(waAdded, name);
            } else if (event.mask & IN_DELETE) {
                add(waRemoved, name);
            } else if (event.mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)) {
                add(waModified, name);
            }
        }
    }
    flushPending();
    if (overflow) {
        // Events were lost: every file present may have changed.
        for (const QFileInfo& info : FileSystem::ListFolder(FDirectory, FileSystem::TEntryKind::Files))
            add(waModified, info.fileName());
    }
    // Local copies, because a handler may destroy the object during Deliver and no member may be
    // read after that.
    const std::shared_ptr<bool> alive = FAlive;
    const unsigned generation = FGeneration;
    FDispatching = true;
    Deliver(events);
    if (!*alive)
        return;
    // When a handler has stopped or restarted the watch, the loss concerns the old one and must
    // not end the new one.
    if (folderGone && FGeneration == generation) {
        // Stopped before OnError is called, so the handler finds Running() false and its Start is
        // not taken for a running watch.
        Stop();
        if (OnError)
            OnError(this, QStringLiteral(
                              "Verzeichnis %1 wird nicht mehr überwacht: es wurde entfernt oder verschoben")
                              .arg(FDirectory));
    }
    FDispatching = false;
}

void TDirectoryWatch::Deliver(const std::vector<TEvent>& Events)
{
    const std::shared_ptr<bool> alive = FAlive;
    const unsigned generation = FGeneration;
    // The list belongs to ReadEvents, not to the object, so it outlasts a handler that destroys
    // the watch.
    for (const TEvent& event : Events) {
        // A handler may stop, restart or destroy the watch; what was read for
        // the old watch is not told after that.
        if (!*alive || FGeneration != generation || !OnNotify)
            return;
        OnNotify(this, event.Action, event.FileName);
    }
}
