/*
 * Determines the program's folders and keeps events flowing while a caller waits.
 * ReadSpecialFolders writes shared FolderDefs variables, so it has to succeed before other code
 * builds paths from them.
 */
#include "core/ApplicationUtils.h"

#include "core/FolderDefs.h"
#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace ApplicationUtils {

QString GetApplicationFolder()
{
    return Folders::ProgramFolder();
}

bool ReadSpecialFolders()
{
    // Pairs each reader with the variable it fills; the row order decides which variables are
    // already set when a later folder fails.
    const struct
    {
        QString (*Read)();
        QString* Variable;
    } folders[] = {
        {Folders::ProgramFilesFolder, &FolderDefs::ProgramFilesFolder},
        {Folders::CommonAppDataFolder, &FolderDefs::CommonAppDataFolder},
        {Folders::CommonDocumentsFolder, &FolderDefs::CommonDocumentsFolder},
    };
    for (const auto& folder : folders) {
        const QString path = folder.Read();
        if (path.isEmpty())
            return false;
        *folder.Variable = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    }
    return true;
}

void WaitProcessingMessages(quint32 Milliseconds)
{
    if (Milliseconds == 0 || !QCoreApplication::instance())
        return;
    QCoreApplication::processEvents();
    // Sleeps in the event loop between events instead of spinning; the
    // monotonic clock makes a wrapped tick count irrelevant.
    QDeadlineTimer deadline(qint64(Milliseconds), Qt::PreciseTimer);
    // A timer that fires early leaves time remaining and leads to another round, while a handler
    // that runs past the deadline ends the wait once it returns.
    while (!deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(deadline.remainingTime()), Qt::PreciseTimer, &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace ApplicationUtils
