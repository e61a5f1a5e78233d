/*
 * Defines the shared folder paths, each starting as the placeholder NotSet so that IsSet can tell
 * an unfilled one from a real path.
 */
#include "core/FolderDefs.h"

namespace FolderDefs {

QString ProgramFilesFolder = NotSet;
QString CommonDocumentsFolder = NotSet;
QString CommonAppDataFolder = NotSet;
QString DataFolder = NotSet;
QString SystemFolder = NotSet;
QString ImagesFolder = NotSet;
QString DatabaseFolder = NotSet;
QString RegistryFolder = NotSet;
QString ProtocolFolder = NotSet;
QString DownloadsFolder = NotSet;
QString ImportFolder = NotSet;
QString ExportFolder = NotSet;

void Reset()
{
    // A folder defined above must also stand in this list, or it keeps its old path.
    for (QString* folder : {&ProgramFilesFolder, &CommonDocumentsFolder, &CommonAppDataFolder, &DataFolder,
                            &SystemFolder, &ImagesFolder, &DatabaseFolder, &RegistryFolder, &ProtocolFolder,
                            &DownloadsFolder, &ImportFolder, &ExportFolder})
        *folder = NotSet;
}

} // namespace FolderDefs
