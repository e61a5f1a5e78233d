/*
 * Resolves the program's own folder and the user's data and configuration folders, as paths
 * without a trailing slash. An override kept for the whole process takes precedence for the
 * program folder alone.
 */
#include "platform/Folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Folders {

namespace {
QString programFolderOverride;

QString WithoutTrailingSlash(QString folder)
{
    // The size check keeps the root folder "/" from becoming an empty path.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString Writable(QStandardPaths::StandardLocation location)
{
    return WithoutTrailingSlash(QStandardPaths::writableLocation(location));
}
} // namespace

QString ProgramFolder()
{
    if (!programFolderOverride.isEmpty())
        return programFolderOverride;
    // The link names the executable even before a Qt application exists.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    // With no link to read, the current folder stands in for the executable's.
    if (executable.isEmpty())
        return WithoutTrailingSlash(QDir::currentPath());
    return WithoutTrailingSlash(QFileInfo(executable).absolutePath());
}

void OverrideProgramFolder(const QString& folder)
{
    // An empty folder clears the override, so ProgramFolder() looks up the executable again.
    programFolderOverride = folder.isEmpty() ? QString() : WithoutTrailingSlash(QDir::cleanPath(folder));
}

QString ProgramFilesFolder()
{
    return Writable(QStandardPaths::GenericDataLocation);
}

QString CommonDocumentsFolder()
{
    return Writable(QStandardPaths::GenericDataLocation);
}

QString CommonAppDataFolder()
{
    return Writable(QStandardPaths::GenericConfigLocation);
}

} // namespace Folders
