/*
 * Works out where the client keeps its files and puts the paths into the FolderDefs variables.
 * Special folders are read first, then folders beside the program and below the common documents
 * are derived from them, and those the client writes into are created at once.
 */
#include "core/MyApplicationUtils.h"

#include "core/ApplicationUtils.h"
#include "core/FilesAndFoldersUtils.h"
#include "core/FolderDefs.h"

TMyApplicationManager* MyApplicationManager = nullptr;

namespace {

// Lets a path be joined with a text that brings its own slash: "/srv/docs//" becomes "/srv/docs",
// and "/" becomes empty, so the joined path still starts with a single slash.
QString WithoutTrailingSlash(QString folder)
{
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

void SetFolder(QString& variable, const QString& path, bool create)
{
    variable = path;
    if (create)
        FilesAndFoldersUtils::ForceFolder(path);
}

} // namespace

void TMyApplicationManager::CheckFolder()
{
    // A special folder that cannot be had is not fatal here: the data folder is
    // built from whatever the variable holds.
    ApplicationUtils::ReadSpecialFolders();
    const QString program = ApplicationUtils::GetApplicationFolder();
    SetFolder(FolderDefs::SystemFolder, program + QStringLiteral("/System"), false);
    // Must come before the four folders at the end, whose paths are built from DataFolder as set
    // here.
    SetFolder(FolderDefs::DataFolder,
              WithoutTrailingSlash(FolderDefs::CommonDocumentsFolder) + QStringLiteral("/Quorva/Zeveza"),
              true);
    SetFolder(FolderDefs::ImagesFolder, program + QStringLiteral("/Images"), false);
    SetFolder(FolderDefs::DatabaseFolder, FolderDefs::DataFolder + QStringLiteral("/Database"), true);
    SetFolder(FolderDefs::DownloadsFolder, FolderDefs::DataFolder + QStringLiteral("/Downloads"), true);
    SetFolder(FolderDefs::RegistryFolder, FolderDefs::DataFolder + QStringLiteral("/Registry"), true);
    SetFolder(FolderDefs::ProtocolFolder, FolderDefs::DataFolder + QStringLiteral("/Protocol"), true);
}
