#include "platform/FileSystem.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileSystem {
namespace {

QString Quoted(const QString& path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

void SetError(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
}

constexpr qsizetype TemporaryBaseLimit = 64;

// Keeps the temporary name within the usual 255-byte limit of a name.
QString TemporaryName(const QString& target)
{
    const QFileInfo info(target);
    QString base = info.fileName();
    if (base.size() > TemporaryBaseLimit)
        base.truncate(TemporaryBaseLimit);
    return info.path() + QStringLiteral("/.") + base + QLatin1Char('.') +
           QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp");
}

} // namespace

QString TemporaryTarget(const QString& fileName)
{
    // "." + the target's name (cut at TemporaryBaseLimit) + "." + a 64-bit
    // random number in base 36 + ".tmp", as TemporaryName makes it.
    static const QRegularExpression pattern(
        QStringLiteral("^\\.(.{1,%1})\\.[0-9a-z]{1,13}\\.tmp$").arg(TemporaryBaseLimit),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(fileName);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool SyncFile(QFileDevice& file, QString* errorText)
{
    if (!file.flush()) {
        SetError(errorText, file.errorString());
        return false;
    }
    if (::fsync(file.handle()) != 0) {
        SetError(errorText, ErrorText(errno));
        return false;
    }
    return true;
}

bool SyncFolder(const QString& folder, QString* errorText)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetError(errorText, ErrorText(errno));
        return false;
    }
    bool ok = true;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
        SetError(errorText, ErrorText(errno));
        ok = false;
    }
    ::close(fd);
    return ok;
}

bool MakePath(const QString& folder, QString* errorText)
{
    if (folder.isEmpty()) {
        SetError(errorText, QStringLiteral("Cannot create a folder without a name"));
        return false;
    }
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (QFileInfo(path).isDir())
        return true;
    // Create from the first missing parent down, so each new name can be made
    // durable in its parent and the failing level gives the error.
    QStringList missing;
    QString level = path;
    while (!QFileInfo::exists(level)) {
        missing.prepend(level);
        const QString parent = QFileInfo(level).path();
        if (parent == level)
            break;
        level = parent;
    }
    for (const QString& dir : missing) {
        if (::mkdir(QFile::encodeName(dir).constData(), 0777) != 0 && errno != EEXIST) {
            SetError(errorText,
                     QStringLiteral("Cannot create folder %1: %2").arg(Quoted(dir), ErrorText(errno)));
            return false;
        }
        SyncFolder(QFileInfo(dir).path());
    }
    if (!QFileInfo(path).isDir()) {
        SetError(
            errorText,
            QStringLiteral("Cannot create folder %1: a file of that name is in the way").arg(Quoted(path)));
        return false;
    }
    return true;
}

TRenameResult RenameReplacing(const QString& source, const QString& target, QString* errorText)
{
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return TRenameResult::Renamed;
    const int error = errno;
    SetError(errorText, ErrorText(error));
    return error == EXDEV ? TRenameResult::CrossDevice : TRenameResult::Failed;
}

bool ReadWholeFile(const QString& name, QByteArray& bytes, QString* errorText, qint64 maxSize)
{
    bytes.clear();
    // Checked before opening: opening a FIFO would wait for a writer.
    const QFileInfo info(name);
    if (info.exists() && !info.isFile()) {
        SetError(errorText, QStringLiteral("Cannot read %1: not a regular file").arg(Quoted(name)));
        return false;
    }
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(errorText, QStringLiteral("Cannot open file %1: %2").arg(Quoted(name), file.errorString()));
        return false;
    }
    return ReadAll(file, bytes, errorText, maxSize);
}

bool ReadAll(QFileDevice& file, QByteArray& bytes, QString* errorText, qint64 maxSize)
{
    bytes.clear();
    const QString name = file.fileName();
    const auto tooLarge = [&] {
        SetError(errorText, QStringLiteral("Cannot read file %1: it holds more than %2 bytes")
                                .arg(Quoted(name))
                                .arg(maxSize));
        return false;
    };
    if (file.size() - file.pos() > maxSize)
        return tooLarge();
    QByteArray content;
    content.reserve(std::max<qint64>(file.size() - file.pos(), 0));
    char chunk[65536];
    for (;;) {
        const qint64 n = file.read(chunk, sizeof(chunk));
        if (n < 0) {
            SetError(errorText,
                     QStringLiteral("Cannot read file %1: %2").arg(Quoted(name), file.errorString()));
            return false;
        }
        if (n == 0)
            break;
        if (content.size() + n > maxSize)
            return tooLarge();
        content.append(chunk, n);
    }
    bytes = content;
    return true;
}

TAtomicFile::TAtomicFile(const QString& target) : FTarget(target)
{
    const QFileInfo info(target);
    if (info.isSymLink())
        FTarget = info.symLinkTarget();
}

TAtomicFile::~TAtomicFile()
{
    Discard();
}

bool TAtomicFile::Open()
{
    Discard();
    FErrorText.clear();
    if (FTarget.isEmpty())
        return Fail(QStringLiteral("Cannot create a file without a name"));
    if (QFileInfo(FTarget).isDir())
        return Fail(QStringLiteral("Cannot create file %1: a folder of that name is in the way")
                        .arg(Quoted(FTarget)));
    for (int attempt = 0; attempt < 16; ++attempt) {
        FFile.setFileName(TemporaryName(FTarget));
        if (FFile.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (FFile.error() != QFileDevice::OpenError || !QFileInfo::exists(FFile.fileName()))
            return Fail(
                QStringLiteral("Cannot create file %1: %2").arg(Quoted(FTarget), FFile.errorString()));
    }
    if (!FFile.isOpen())
        return Fail(QStringLiteral("Cannot create file %1: no free temporary name").arg(Quoted(FTarget)));
    if (QFileInfo::exists(FTarget))
        FFile.setPermissions(QFile::permissions(FTarget));
    return true;
}

bool TAtomicFile::Write(const char* data, qint64 size)
{
    if (!FFile.isOpen())
        return Fail(QStringLiteral("Cannot write file %1: it is not open").arg(Quoted(FTarget)));
    for (qint64 done = 0; done < size;) {
        const qint64 n = FFile.write(data + done, size - done);
        if (n <= 0)
            return Fail(QStringLiteral("Cannot write file %1: %2").arg(Quoted(FTarget), FFile.errorString()));
        done += n;
    }
    return true;
}

bool TAtomicFile::Commit()
{
    if (!FFile.isOpen())
        return Fail(FErrorText.isEmpty()
                        ? QStringLiteral("Cannot write file %1: it is not open").arg(Quoted(FTarget))
                        : FErrorText);
    QString error;
    if (!SyncFile(FFile, &error))
        return Fail(QStringLiteral("Cannot write file %1: %2").arg(Quoted(FTarget), error));
    FFile.close();
    if (FFile.error() != QFileDevice::NoError)
        return Fail(QStringLiteral("Cannot write file %1: %2").arg(Quoted(FTarget), FFile.errorString()));
    if (RenameReplacing(FFile.fileName(), FTarget, &error) != TRenameResult::Renamed)
        return Fail(QStringLiteral("Cannot replace file %1: %2").arg(Quoted(FTarget), error));
    FFile.setFileName(QString());
    SyncFolder(QFileInfo(FTarget).path());
    return true;
}

void TAtomicFile::Discard()
{
    if (FFile.fileName().isEmpty())
        return;
    FFile.close();
    QFile::remove(FFile.fileName());
    FFile.setFileName(QString());
}

bool TAtomicFile::Fail(const QString& text)
{
    FErrorText = text;
    Discard();
    return false;
}

TAtomicFileBatch::TAtomicFileBatch() = default;

TAtomicFileBatch::~TAtomicFileBatch()
{
    CloseAnchors();
}

void TAtomicFileBatch::CloseAnchors()
{
    for (const TAnchor& anchor : FAnchors)
        ::close(anchor.Handle);
    FAnchors.clear();
}

bool TAtomicFileBatch::Add(const QString& target, const QByteArray& bytes, QString* errorText)
{
    auto file = std::make_unique<TAtomicFile>(target);
    if (!file->Open() || !file->Write(bytes) || !file->FFile.flush()) {
        SetError(errorText, file->ErrorText().isEmpty() ? file->FFile.errorString() : file->ErrorText());
        return false;
    }
    bool anchored = false;
    const auto failed = [&](const QString& reason) {
        // An anchor belongs to a file of the batch.
        if (anchored) {
            ::close(FAnchors.back().Handle);
            FAnchors.pop_back();
        }
        file->Fail(QStringLiteral("Cannot write file %1: %2").arg(Quoted(file->FTarget), reason));
        SetError(errorText, file->ErrorText());
        return false;
    };
    struct stat info
    {
    };
    if (::fstat(file->FFile.handle(), &info) != 0)
        return failed(ErrorText(errno));
    if (std::none_of(FAnchors.begin(), FAnchors.end(),
                     [&info](const TAnchor& Anchor) { return Anchor.Device == info.st_dev; })) {
        const int handle = ::fcntl(file->FFile.handle(), F_DUPFD_CLOEXEC, 0);
        if (handle < 0)
            return failed(ErrorText(errno));
        FAnchors.push_back({info.st_dev, handle});
        anchored = true;
    }
    // Written data waits in the page cache; the file's handle is not needed
    // until the sync.
    file->FFile.close();
    if (file->FFile.error() != QFileDevice::NoError)
        return failed(file->FFile.errorString());
    FFiles.push_back({target, std::move(file), info.st_dev});
    return true;
}

bool TAtomicFileBatch::Commit(QString* errorText, QHash<QString, QString>* failed)
{
    QString first;
    const auto fail = [&first, failed](TEntry& entry, const QString& text) {
        if (first.isEmpty())
            first = text;
        if (failed)
            failed->insert(entry.Target, text);
        entry.File->Fail(text);
    };
    // All data first. Several files are synced with one sync of their file
    // system: a sync per file costs a journal commit each, which made the
    // batch as slow as writing the files one by one. Since Linux 5.8 the
    // file system's sync reports a failed write-back as fsync would. A lone
    // file's anchor is a handle of that file: fsync does.
    std::vector<std::pair<dev_t, QString>> synced; // device, error
    for (const TAnchor& anchor : FAnchors) {
        const int result = FFiles.size() == 1 ? ::fsync(anchor.Handle) : ::syncfs(anchor.Handle);
        synced.push_back({anchor.Device, result == 0 ? QString() : ErrorText(errno)});
    }
    CloseAnchors();
    for (TEntry& entry : FFiles) {
        const auto done = std::find_if(synced.begin(), synced.end(),
                                       [&entry](const auto& Device) { return Device.first == entry.Device; });
        const QString error = done == synced.end() ? QStringLiteral("not synced") : done->second;
        if (!error.isEmpty())
            fail(entry, QStringLiteral("Cannot write file %1: %2").arg(Quoted(entry.File->FTarget), error));
    }
    // Folder -> the targets renamed into it.
    std::vector<std::pair<QString, QStringList>> folders;
    for (TEntry& entry : FFiles) {
        TAtomicFile& file = *entry.File;
        // Failed already: discarded.
        if (file.FFile.fileName().isEmpty())
            continue;
        QString error;
        if (RenameReplacing(file.FFile.fileName(), file.FTarget, &error) != TRenameResult::Renamed) {
            fail(entry, QStringLiteral("Cannot replace file %1: %2").arg(Quoted(file.FTarget), error));
            continue;
        }
        file.FFile.setFileName(QString());
        const QString folder = QFileInfo(file.FTarget).path();
        auto it = std::find_if(folders.begin(), folders.end(),
                               [&folder](const auto& Folder) { return Folder.first == folder; });
        if (it == folders.end())
            it = folders.insert(folders.end(), {folder, {}});
        it->second << entry.Target;
    }
    for (const auto& [folder, targets] : folders) {
        QString error;
        if (SyncFolder(folder, &error))
            continue;
        const QString text = QStringLiteral("Cannot sync folder %1: %2").arg(Quoted(folder), error);
        if (first.isEmpty())
            first = text;
        if (failed)
            for (const QString& target : targets)
                failed->insert(target, text);
    }
    FFiles.clear();
    if (first.isEmpty())
        return true;
    SetError(errorText, first);
    return false;
}

void TAtomicFileBatch::Discard()
{
    FFiles.clear();
    CloseAnchors();
}

TFileIdentity FileIdentity(const QString& name)
{
    struct stat info
    {
    };
    // Only a regular file can be a later save; anything else in its place is
    // left for the rename to report.
    if (::stat(QFile::encodeName(name).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return {true, quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_ctim.tv_sec),
            qint64(info.st_ctim.tv_nsec)};
}

TSlicedFile::TSlicedFile(const QString& target, QByteArray bytes, qint64 sliceBytes)
    : FFile(target), FBytes(std::move(bytes)), FSliceBytes(std::max<qint64>(sliceBytes, 1))
{
}

TSlicedFile::~TSlicedFile()
{
    if (FReplaced >= 0)
        ::close(FReplaced);
}

bool TSlicedFile::ReleaseSlice()
{
    // The space of a file is given back a slice at a time by cutting it
    // shorter: the file has no name any more, nobody else sees it.
    if (!FBytes.isNull()) {
        FBytes = QByteArray();
        return FReplaced < 0;
    }
    if (FReplaced < 0)
        return true;
    struct stat info
    {
    };
    // Only a file without a name: never a target still in use.
    if (::fstat(FReplaced, &info) == 0 && info.st_nlink == 0 && info.st_size > FSliceBytes &&
        ::ftruncate(FReplaced, info.st_size - FSliceBytes) == 0)
        return false;
    ::close(FReplaced);
    FReplaced = -1;
    return true;
}

bool TSlicedFile::Open()
{
    return Open(FileIdentity(FFile.Target()));
}

bool TSlicedFile::Open(const TFileIdentity& Replaces)
{
    FWritten = 0;
    FPendingStart = FPendingSize = 0;
    FSynced = false;
    FIdentity = Replaces;
    return FFile.Open();
}

bool TSlicedFile::WriteSlice()
{
    const qint64 size = std::min(FSliceBytes, qint64(FBytes.size()) - FWritten);
    if (size <= 0)
        return FFile.FFile.isOpen();
    if (!FFile.Write(FBytes.constData() + FWritten, size))
        return false;
    if (!FFile.FFile.flush())
        return FFile.Fail(
            QStringLiteral("Cannot write file %1: %2").arg(Quoted(FFile.Target()), FFile.FFile.errorString()));
    // The slice's write-back starts now; the one before it had a turn of the
    // event loop to get to the disk and is waited for, so the dirty pages stay
    // few and the sync of Commit() finds little to do. Only a hint: a failed
    // write-back is reported by that sync.
    const int fd = FFile.FFile.handle();
    ::sync_file_range(fd, FWritten, size, SYNC_FILE_RANGE_WRITE);
    if (FPendingSize > 0)
        ::sync_file_range(fd, FPendingStart, FPendingSize,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    FPendingStart = FWritten;
    FPendingSize = size;
    FWritten += size;
    // The last slice is waited for at once: the sync then has only the file's
    // metadata left.
    if (AtEnd()) {
        ::sync_file_range(fd, FPendingStart, FPendingSize,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        FPendingSize = 0;
    }
    return true;
}

bool TSlicedFile::Sync()
{
    while (!AtEnd())
        if (!WriteSlice())
            return false;
    QString error;
    if (!SyncFile(FFile.FFile, &error))
        return FFile.Fail(QStringLiteral("Cannot write file %1: %2").arg(Quoted(FFile.Target()), error));
    FSynced = true;
    return true;
}

TSlicedFile::TCommitResult TSlicedFile::Commit()
{
    // The sync of the target's replacement finds nothing left to write.
    if (!FSynced && !Sync())
        return TCommitResult::Failed;
    const TFileIdentity now = FileIdentity(FFile.Target());
    if (now.Exists && now != FIdentity) {
        FFile.Discard();
        return TCommitResult::Superseded;
    }
    if (now.Exists && FReplaced < 0) {
        const QByteArray name = QFile::encodeName(FFile.Target());
        FReplaced = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        if (FReplaced < 0)
            FReplaced = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (FFile.Commit())
        return TCommitResult::Committed;
    // The old file is still the target.
    if (FReplaced >= 0)
        ::close(FReplaced);
    FReplaced = -1;
    return TCommitResult::Failed;
}

bool WriteWholeFile(const QString& target, const QByteArray& bytes, QString* errorText)
{
    TAtomicFile file(target);
    if (file.Open() && file.Write(bytes) && file.Commit())
        return true;
    SetError(errorText, file.ErrorText());
    return false;
}

QFileInfoList ListFolder(const QString& folder, TEntryKind kind)
{
    const QDir dir(folder);
    const QDir::Filters filters =
        (kind == TEntryKind::Files ? QDir::Files : QDir::Dirs) | QDir::NoDotAndDotDot;
    QFileInfoList entries = dir.entryInfoList(filters, QDir::NoSort);
    std::sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const int order = a.fileName().compare(b.fileName(), Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.fileName() < b.fileName();
    });
    return entries;
}

} // namespace FileSystem
