/*
 * Records program starts and stops by reading the whole log and rewriting it with the new line in
 * front. Run and Stop first store their arguments in the fields, from which AddLine then builds
 * the path and the line. Stop takes no program name, so it relies on an earlier Run.
 */
#include "core/RunsUtils.h"

#include "core/FilesAndFoldersUtils.h"
#include "core/ProtocolUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/FileSystem.h"

#include <QFileInfo>

TRunsManager* RunsManager = nullptr;

void TRunsManager::Run(const QString& aProtocolFolder, const QString& aProgramName)
{
    FProtocolFolder = aProtocolFolder;
    FProgramName = aProgramName;
    AddLine("Run");
}

void TRunsManager::Stop(const QString& aProtocolFolder)
{
    FProtocolFolder = aProtocolFolder;
    AddLine("Stop");
}

QString TRunsManager::FileName() const
{
    QString folder = FProtocolFolder;
    // Strips repeated slashes too: "logs//" gives "logs/Runs.txt".
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QStringLiteral("/Runs.txt");
}

void TRunsManager::AddLine(const char* operation)
{
    // With an empty folder, FileName would give "/Runs.txt", a path at the root.
    if (FProtocolFolder.isEmpty())
        return;
    FilesAndFoldersUtils::ForceFolder(FProtocolFolder);
    const QString fileName = FileName();
    QByteArray old;
    QString error;
    // A log that exists but cannot be read is left alone rather than replaced by
    // a log of one line.
    if (QFileInfo::exists(fileName) && !FileSystem::ReadWholeFile(fileName, old, &error)) {
        if (ProtocolManager)
            ProtocolManager->SendToMainThread(ptException, QStringLiteral("TRunsManager.") +
                                                               QLatin1String(operation) +
                                                               QStringLiteral("... ") + error);
        return;
    }
    const QString line = DateFormat::FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), Clock::Now()) +
                         QLatin1Char(';') + QLatin1String(operation) + QLatin1Char(';') + FProgramName;
    // Only the new line is converted; the old bytes follow unchanged, and are empty when no log
    // exists yet.
    Str2File(CodePage::UnicodeToAnsi(line) + "\r\n" + old, fileName);
}
