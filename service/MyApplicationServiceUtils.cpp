/*
 * Works out the folders the service lives in and puts them into the global FolderDefs variables,
 * where the rest of the service reads them. The program paths hang on the executable's folder, the
 * data paths on the special folders read first. The result tells the caller whether start-up may
 * go on, so it has to be checked before the paths are used.
 */
#include "service/MyApplicationServiceUtils.h"

#include "core/ApplicationUtils.h"
#include "core/FilesAndFoldersUtils.h"
#include "core/FolderDefs.h"
#include "core/LoggerUtils.h"
#include "core/ProtocolUtils.h"

TMyApplicationServiceManager* MyApplicationServiceManager = nullptr;

bool TMyApplicationServiceManager::CheckFolder()
{
    const int logIndex =
        Logger ? Logger->EnterMethode(QStringLiteral("TMyApplicationManager.CheckFolder...")) : -1;
    bool ok = ApplicationUtils::ReadSpecialFolders();
    if (!ok && ProtocolManager)
        ProtocolManager->SendToMainThread(ptError, "TMyApplicationManager.CheckFolder... Der Ordner für "
                                                   "gemeinsame Dokumente ist unbekannt!");
    QString documents = FolderDefs::CommonDocumentsFolder;
    // Trailing slashes are cut so that "/docs/" and "/docs" both give "/docs/Quorva/Zeveza".
    while (documents.endsWith(QLatin1Char('/')))
        documents.chop(1);
    const QString program = ApplicationUtils::GetApplicationFolder();

    // Every variable is set, but after the first failure nothing more is
    // created: a folder below an unknown or missing one would land elsewhere.
    // ForceFolder reports what it cannot create.
    const auto set = [&ok](QString& variable, const QString& path, bool create) {
        variable = path;
        // ok is captured by reference, while create is a copy of ok made before the call. If the
        // registry folder fails, the calls for protocol, import and export arrive with create
        // false.
        if (create && !FilesAndFoldersUtils::ForceFolder(path))
            ok = false;
    };
    set(FolderDefs::SystemFolder, program + QStringLiteral("/System"), false);
    set(FolderDefs::DataFolder, documents + QStringLiteral("/Quorva/Zeveza"), ok);
    set(FolderDefs::ImagesFolder, program + QStringLiteral("/Images"), ok);
    set(FolderDefs::DatabaseFolder, FolderDefs::DataFolder + QStringLiteral("/Database"), ok);
    set(FolderDefs::RegistryFolder, FolderDefs::DataFolder + QStringLiteral("/Registry"), ok);
    set(FolderDefs::ProtocolFolder, FolderDefs::DataFolder + QStringLiteral("/Protocol"), ok);
    set(FolderDefs::ImportFolder, program + QStringLiteral("/Import"), ok);
    set(FolderDefs::ExportFolder, FolderDefs::DatabaseFolder + QStringLiteral("/Export"), ok);
    if (Logger)
        Logger->LeaveMethode(logIndex);
    return ok;
}
