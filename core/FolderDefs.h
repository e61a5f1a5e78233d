#pragma once
// The folders the programs work in, filled by the folder set-up at start.
// Each holds NotSet until then. None ends with "/" except the three special
// folders.
#include <QLatin1String>
#include <QString>

namespace FolderDefs {

inline constexpr QLatin1String NotSet(".:.");

inline bool IsSet(const QString& folder)
{
    return folder != NotSet;
}

extern QString ProgramFilesFolder;
extern QString CommonDocumentsFolder;
extern QString CommonAppDataFolder;
extern QString DataFolder;
extern QString SystemFolder;
extern QString ImagesFolder;
extern QString DatabaseFolder;
extern QString RegistryFolder;
extern QString ProtocolFolder;
extern QString DownloadsFolder;
extern QString ImportFolder;
extern QString ExportFolder;

// Puts every folder back to NotSet.
void Reset();

} // namespace FolderDefs
