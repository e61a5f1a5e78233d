/*
 * Packs a folder into a ZIP file and unpacks a ZIP file into a folder, with ZipArchive doing the
 * archive work. Both operations check their paths first, so a rejected path never reaches the
 * archive code. A rejected path is reported through Refuse, a failure while packing or extracting
 * through ZipArchive::Report, and either way the caller gets false.
 */
#include "core/ShellZipTool.h"

#include "core/ProtocolUtils.h"
#include "core/ZipArchive.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

namespace {

// An archive without entries: the end-of-central-directory signature and
// twenty zero bytes.
QByteArray EmptyZip()
{
    return QByteArray("PK\x05\x06", 4) + QByteArray(20, '\0');
}

// Always returns false, so a caller can report and leave in one return statement.
bool Refuse(const char* Operation, const QString& What)
{
    ProtocolManager->SendToMainThread(ptError, QString::fromUtf8(Operation) + QStringLiteral("... ") + What);
    return false;
}

} // namespace

TShellZip::TShellZip(const QString& Zipfile, const QString& Filter) : FFilter(Filter), FZipfile(Zipfile) {}

bool TShellZip::ZipFolder(const QString& SourceFolder)
{
    static const char kOperation[] = "TShellZip.ZipFolder";
    if (!QFileInfo(SourceFolder).isDir())
        return Refuse(kOperation, QStringLiteral("<%1> invalid source").arg(SourceFolder));
    // A path that does not exist yet passes this test, since the next step creates the file.
    if (FZipfile.isEmpty() || QFileInfo(FZipfile).isDir())
        return Refuse(kOperation, QStringLiteral("<%1> invalid zipfile").arg(FZipfile));

    if (!QFileInfo::exists(FZipfile) && !FileSystem::WriteWholeFile(FZipfile, EmptyZip()))
        return Refuse(kOperation, QStringLiteral("<%1> invalid zipfile").arg(FZipfile));
    TZipFailure failure;
    ZipArchive::TPackOptions options;
    options.Filter = FFilter;
    options.KeepExisting = true;
    if (!ZipArchive::PackFolder(FZipfile, SourceFolder, options, failure)) {
        ZipArchive::Report(kOperation, FZipfile, failure);
        return false;
    }
    return true;
}

bool TShellZip::Unzip(const QString& TargetFolder)
{
    static const char kOperation[] = "TShellZip.Unzip";
    QFile archive(FZipfile);
    // A missing ZIP file is an error here, unlike in ZipFolder. The file stays open because
    // ExtractAll reads from it; the QFile closes it on each way out.
    if (FZipfile.isEmpty() || !QFileInfo(FZipfile).isFile() || !archive.open(QIODevice::ReadOnly))
        return Refuse(kOperation, QStringLiteral("<%1> invalid zipfile").arg(FZipfile));
    if (!QFileInfo(TargetFolder).isDir())
        return Refuse(kOperation, QStringLiteral("<%1> invalid target folder").arg(TargetFolder));

    TZipFailure failure;
    if (!ZipArchive::ExtractAll(archive, TargetFolder, FFilter, ZipArchive::DefaultMaxUnpackedSize,
                                failure)) {
        ZipArchive::Report(kOperation, FZipfile, failure);
        return false;
    }
    return true;
}
