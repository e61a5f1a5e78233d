#include "core/ApplicationUtils.h"

#include "core/FolderDefs.h"
#include "platform/Folders.h"

#include <QCoreApplication>

namespace ApplicationUtils {

QString GetApplicationFolder()
{
    return Folders::ProgramFolder();
}

bool ReadSpecialFolders()
{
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
}

} // namespace ApplicationUtils
