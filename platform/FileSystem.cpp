#include "platform/FileSystem.h"

#include "platform/LargePages.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <linux/aio_abi.h>
#include <map>
#include <optional>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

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

// Keeps the temporary name within the usual 255-byte limit of a name. A cut
// keeps a short extension: the start's clean-up of a shared folder knows its
// own leftovers by it.
QString TemporaryName(const QString& target)
{
    constexpr qsizetype KeptExtensionLimit = 8;
    const QFileInfo info(target);
    QString base = info.fileName();
    if (base.size() > TemporaryBaseLimit) {
        const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
        const qsizetype extension = dot > 0 ? base.size() - dot : 0;
        if (extension > 1 && extension <= KeptExtensionLimit)
            base = base.left(TemporaryBaseLimit - extension) + base.mid(dot);
        else
            base.truncate(TemporaryBaseLimit);
    }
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

bool MayWriteIn(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    return !folder.isEmpty() && ::faccessat(AT_FDCWD, name.constData(), W_OK | X_OK, AT_EACCESS) == 0;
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

namespace {

// Opens a file for reading whole; false with the error when it is no regular
// file or cannot be opened.
bool OpenWhole(QFile& file, QString* errorText)
{
    const QString name = file.fileName();
    // Checked before opening: opening a FIFO would wait for a writer.
    const QFileInfo info(name);
    if (info.exists() && !info.isFile()) {
        SetError(errorText, QStringLiteral("Cannot read %1: not a regular file").arg(Quoted(name)));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(errorText, QStringLiteral("Cannot open file %1: %2").arg(Quoted(name), file.errorString()));
        return false;
    }
    return true;
}

} // namespace

bool ReadWholeFile(const QString& name, QByteArray& bytes, QString* errorText, qint64 maxSize)
{
    bytes.clear();
    QFile file(name);
    if (!OpenWhole(file, errorText))
        return false;
    return ReadAll(file, bytes, errorText, maxSize);
}

bool ReadAll(QFileDevice& file, QByteArray& bytes, QString* errorText, qint64 maxSize)
{
    bytes.clear();
    TReadInSlices reading(file, maxSize);
    std::optional<bool> done;
    while (!done)
        done = reading.Step(std::numeric_limits<qint64>::max(), errorText);
    if (*done)
        bytes = reading.Take();
    return *done;
}

TReadInSlices::TReadInSlices(const QString& name, qint64 maxSize)
    : FOwned(std::make_unique<QFile>(name)), FMaxSize(maxSize)
{
    if (OpenWhole(*FOwned, &FOpenError))
        FFile = FOwned.get();
}

TReadInSlices::TReadInSlices(QFileDevice& file, qint64 maxSize) : FFile(&file), FMaxSize(maxSize) {}

TReadInSlices::~TReadInSlices() = default;

std::optional<bool> TReadInSlices::Step(qint64 sliceBytes, QString* errorText)
{
    if (FDone)
        return FDone;
    const auto fail = [&](const QString& text) {
        SetError(errorText, text);
        FContent = QByteArray();
        FHave = 0;
        return *(FDone = false);
    };
    if (!FFile)
        return fail(FOpenError);
    const QString name = FFile->fileName();
    const auto tooLarge = [&] {
        return fail(QStringLiteral("Cannot read file %1: it holds more than %2 bytes")
                        .arg(Quoted(name))
                        .arg(FMaxSize));
    };
    constexpr qint64 Step = 65536;
    if (!FStarted) {
        FStarted = true;
        const qint64 expected = std::max<qint64>(FFile->size() - FFile->pos(), 0);
        if (expected > FMaxSize)
            return tooLarge();
        // Read straight into the result, sized as the file says; a file that
        // grows meanwhile, or one whose size says nothing (as in /proc), gets
        // more room as it goes, up to one byte past the limit to notice it.
        FContent = QByteArray(qsizetype(std::min(expected + 1, FMaxSize + 1)), Qt::Uninitialized);
        // A large file (a table of many rows) fills fresh memory page by page,
        // and on a virtual machine each fault of a small page costs more than
        // copying the page; large pages are faulted in once each.
        LargePages::Advise(FContent.data(), size_t(FContent.size()));
    }
    for (qint64 left = sliceBytes; left > 0;) {
        if (FHave == FContent.size()) {
            if (FHave > FMaxSize)
                return tooLarge();
            FContent.resize(qsizetype(std::min(std::max(FHave * 2, FHave + Step), FMaxSize + 1)));
        }
        const qint64 n = FFile->read(FContent.data() + FHave, std::min(FContent.size() - FHave, left));
        if (n < 0)
            return fail(QStringLiteral("Cannot read file %1: %2").arg(Quoted(name), FFile->errorString()));
        if (n == 0) {
            FContent.truncate(qsizetype(FHave));
            // A file that shrank, or grew in steps, leaves no large unused room.
            if (FContent.capacity() - FHave > Step)
                FContent.squeeze();
            return *(FDone = true);
        }
        FHave += n;
        left -= n;
    }
    return std::nullopt;
}

QByteArray TReadInSlices::Take()
{
    FHave = 0;
    return std::exchange(FContent, QByteArray());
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
    FWriteBackFrom = 0;
    if (FTarget.isEmpty())
        return Fail(QStringLiteral("Cannot create a file without a name"));
    // One look at the target tells all: whether a folder is in the way, and
    // the permissions a replaced file keeps.
    struct stat target
    {
    };
    const bool exists = ::stat(QFile::encodeName(FTarget).constData(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode))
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
    if (exists)
        ::fchmod(FFile.handle(), target.st_mode & 0777);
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

void TAtomicFile::WriteBack()
{
    if (!FFile.isOpen() || FFile.pos() - FWriteBackFrom < WriteBackBytes || !FFile.flush())
        return;
    // One at a time: a disk slower than the writing is left its pace.
    if (FWriteBack && !FWriteBack->Finished())
        return;
    const qint64 end = FFile.pos();
    if (TPendingSync::Available()) {
        // A handle of its own: a failure its sync reports is then reported
        // again by the sync of Commit() on the file's own handle.
        const int handle = ::open(QFile::encodeName(FFile.fileName()).constData(), O_RDONLY | O_CLOEXEC);
        if (handle < 0)
            return;
        if (!FWriteBack)
            FWriteBack = std::make_unique<TPendingSync>();
        FWriteBack->Start(handle);
    } else {
        // Starts the write-back without waiting for it, and without taking
        // a failure that the sync of Commit() must see.
        ::sync_file_range(FFile.handle(), FWriteBackFrom, end - FWriteBackFrom, SYNC_FILE_RANGE_WRITE);
    }
    FWriteBackFrom = end;
}

bool TAtomicFile::Commit(const TBeforeReplace& beforeReplace)
{
    if (!FFile.isOpen())
        return Fail(FErrorText.isEmpty()
                        ? QStringLiteral("Cannot write file %1: it is not open").arg(Quoted(FTarget))
                        : FErrorText);
    QString error;
    if (!SyncFile(FFile, &error))
        return Fail(QStringLiteral("Cannot write file %1: %2").arg(Quoted(FTarget), error));
    if (!CloseAndRename(beforeReplace))
        return false;
    SyncFolder(QFileInfo(FTarget).path());
    return true;
}

bool TAtomicFile::CloseAndRename(const TBeforeReplace& beforeReplace)
{
    FFile.close();
    if (FFile.error() != QFileDevice::NoError)
        return Fail(QStringLiteral("Cannot write file %1: %2").arg(Quoted(FTarget), FFile.errorString()));
    if (beforeReplace && !beforeReplace(FFile.fileName()))
        return Fail(QStringLiteral("Cannot replace file %1: it was held back").arg(Quoted(FTarget)));
    QString error;
    if (RenameReplacing(FFile.fileName(), FTarget, &error) != TRenameResult::Renamed)
        return Fail(QStringLiteral("Cannot replace file %1: %2").arg(Quoted(FTarget), error));
    FFile.setFileName(QString());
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
    if (FCommit)
        Step(true);
    CloseAnchors();
}

void TAtomicFileBatch::CloseAnchors()
{
    for (const TAnchor& anchor : FAnchors)
        ::close(anchor.Handle);
    FAnchors.clear();
}

struct TAtomicFileBatch::TAdding
{
    QString Target;
    std::unique_ptr<TAtomicFile> File;
    QByteArray Bytes;
    qint64 Written = 0;
};

bool TAtomicFileBatch::Add(const QString& target, const QByteArray& bytes, QString* errorText)
{
    WriteAdding(true);
    if (FCommit) {
        SetError(errorText,
                 QStringLiteral("Cannot write file %1: its batch is being committed").arg(Quoted(target)));
        return false;
    }
    auto file = std::make_unique<TAtomicFile>(target);
    if (!file->Open() || !file->Write(bytes) || !file->FFile.flush()) {
        SetError(errorText, file->ErrorText().isEmpty() ? file->FFile.errorString() : file->ErrorText());
        return false;
    }
    return Admit(target, std::move(file), errorText);
}

bool TAtomicFileBatch::StartAdd(const QString& target, const QByteArray& bytes, QString* errorText)
{
    WriteAdding(true);
    FAddResult = false;
    FAddError.clear();
    auto file = std::make_unique<TAtomicFile>(target);
    if (FCommit)
        FAddError = QStringLiteral("Cannot write file %1: its batch is being committed").arg(Quoted(target));
    else if (!file->Open())
        FAddError = file->ErrorText().isEmpty() ? file->FFile.errorString() : file->ErrorText();
    if (!FAddError.isEmpty()) {
        SetError(errorText, FAddError);
        return false;
    }
    FAddResult.reset();
    FAdding = std::make_unique<TAdding>(TAdding{target, std::move(file), bytes});
    WriteAdding(false);
    if (FAddResult && !*FAddResult) {
        SetError(errorText, FAddError);
        return false;
    }
    return true;
}

std::optional<bool> TAtomicFileBatch::AddStep(bool all, QString* errorText)
{
    WriteAdding(all);
    if (FAdding)
        return std::nullopt;
    const bool added = FAddResult.value_or(false);
    if (!added)
        SetError(errorText, FAddError);
    return added;
}

void TAtomicFileBatch::WriteAdding(bool all)
{
    if (!FAdding)
        return;
    TAdding& adding = *FAdding;
    const qint64 left = adding.Bytes.size() - adding.Written;
    const qint64 slice = all ? left : std::min(left, AddSliceBytes);
    bool ok = adding.File->Write(adding.Bytes.constData() + adding.Written, slice);
    adding.Written += slice;
    // Put on disk while the rest is written, so that the commit's sync has
    // less to wait for.
    if (ok && adding.Written < adding.Bytes.size()) {
        adding.File->WriteBack();
        return;
    }
    ok = ok && adding.File->FFile.flush();
    const std::unique_ptr<TAdding> done = std::move(FAdding);
    if (!ok) {
        FAddResult = false;
        FAddError =
            done->File->ErrorText().isEmpty() ? done->File->FFile.errorString() : done->File->ErrorText();
        return;
    }
    FAddResult = Admit(done->Target, std::move(done->File), &FAddError);
}

bool TAtomicFileBatch::Admit(const QString& target, std::unique_ptr<TAtomicFile> file, QString* errorText)
{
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

struct TAtomicFileBatch::TCommit
{
    bool Stepping = false;
    // The files whose sync is not started yet begin here.
    size_t Next = 0;
    std::deque<std::pair<TEntry*, std::unique_ptr<TPendingSync>>> Running;
    bool Renamed = false;
    // Folder -> the targets renamed into it, and the folders' syncs.
    std::vector<std::pair<QString, QStringList>> Folders;
    std::vector<std::unique_ptr<TPendingSync>> FolderSyncs;
    QString First;
    QHash<QString, QString> Failed;

    void Fail(TEntry& entry, const QString& text)
    {
        if (First.isEmpty())
            First = text;
        Failed.insert(entry.Target, text);
        entry.File->Fail(text);
    }
};

bool TAtomicFileBatch::Commit(QString* errorText, QHash<QString, QString>* failed)
{
    WriteAdding(true);
    Start(false);
    Step(true);
    return Finish(errorText, failed);
}

void TAtomicFileBatch::StartCommit()
{
    WriteAdding(true);
    Start(true);
}

std::optional<bool> TAtomicFileBatch::CommitStep(bool wait, QString* errorText,
                                                 QHash<QString, QString>* failed)
{
    if (!FCommit) {
        WriteAdding(true);
        Start(true);
    }
    if (!Step(wait))
        return std::nullopt;
    return Finish(errorText, failed);
}

void TAtomicFileBatch::Start(bool stepping)
{
    if (FCommit)
        Step(true);
    FCommit = std::make_unique<TCommit>();
    TCommit& commit = *FCommit;
    commit.Stepping = stepping;
    // All data first. Several files are synced each by a request of its own
    // to the kernel, all under way together: the file system's journal takes
    // them in few commits, where one sync after the other costs a commit
    // each. A sync of the whole file system would also wait for everything
    // other programs have written meanwhile, which on a busy machine took
    // hundreds of milliseconds. Where the kernel takes no such requests, one
    // sync of the file system does (since Linux 5.8 it reports a failed
    // write-back as fsync would). A lone file's anchor is a handle of that
    // file: fsync does, unless the caller must not wait for it.
    if ((FFiles.size() > 1 || stepping) && TPendingSync::Available())
        return;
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
            commit.Fail(entry,
                        QStringLiteral("Cannot write file %1: %2").arg(Quoted(entry.File->FTarget), error));
    }
    commit.Next = FFiles.size();
}

bool TAtomicFileBatch::Step(bool wait)
{
    TCommit& commit = *FCommit;
    if (!commit.Renamed) {
        for (;;) {
            // The files' syncs, at most SyncsInFlight under way.
            while (commit.Next < FFiles.size() && commit.Running.size() < SyncsInFlight) {
                TEntry& entry = FFiles[commit.Next++];
                const int handle =
                    ::open(QFile::encodeName(entry.File->FFile.fileName()).constData(), O_RDONLY | O_CLOEXEC);
                if (handle < 0) {
                    commit.Fail(entry, QStringLiteral("Cannot write file %1: %2")
                                           .arg(Quoted(entry.File->FTarget), ErrorText(errno)));
                    continue;
                }
                auto sync = std::make_unique<TPendingSync>();
                sync->Start(handle);
                commit.Running.emplace_back(&entry, std::move(sync));
            }
            if (commit.Running.empty())
                break;
            auto& [entry, sync] = commit.Running.front();
            if (!wait && !sync->Finished())
                return false;
            sync->Wait();
            if (!sync->Succeeded())
                commit.Fail(*entry, QStringLiteral("Cannot write file %1: %2")
                                        .arg(Quoted(entry->File->FTarget), sync->ErrorText()));
            commit.Running.pop_front();
        }
        SyncsDone();
    }
    for (size_t i = 0; i < commit.Folders.size(); ++i) {
        TPendingSync& sync = *commit.FolderSyncs[i];
        if (!wait && !sync.Finished())
            return false;
        sync.Wait();
    }
    return true;
}

void TAtomicFileBatch::SyncsDone()
{
    TCommit& commit = *FCommit;
    commit.Renamed = true;
    CloseAnchors();
    for (TEntry& entry : FFiles) {
        TAtomicFile& file = *entry.File;
        // Failed already: discarded.
        if (file.FFile.fileName().isEmpty())
            continue;
        QString error;
        if (RenameReplacing(file.FFile.fileName(), file.FTarget, &error) != TRenameResult::Renamed) {
            commit.Fail(entry, QStringLiteral("Cannot replace file %1: %2").arg(Quoted(file.FTarget), error));
            continue;
        }
        file.FFile.setFileName(QString());
        const QString folder = QFileInfo(file.FTarget).path();
        auto it = std::find_if(commit.Folders.begin(), commit.Folders.end(),
                               [&folder](const auto& Folder) { return Folder.first == folder; });
        if (it == commit.Folders.end())
            it = commit.Folders.insert(commit.Folders.end(), {folder, {}});
        it->second << entry.Target;
    }
    // The folders' syncs under way together as well.
    for (const auto& folder : commit.Folders) {
        commit.FolderSyncs.push_back(std::make_unique<TPendingSync>());
        commit.FolderSyncs.back()->StartFolder(folder.first);
    }
}

bool TAtomicFileBatch::Finish(QString* errorText, QHash<QString, QString>* failed)
{
    std::unique_ptr<TCommit> commit = std::move(FCommit);
    for (size_t i = 0; i < commit->Folders.size(); ++i) {
        const auto& [folder, targets] = commit->Folders[i];
        if (commit->FolderSyncs[i]->Succeeded())
            continue;
        const QString text = QStringLiteral("Cannot sync folder %1: %2")
                                 .arg(Quoted(folder), commit->FolderSyncs[i]->ErrorText());
        if (commit->First.isEmpty())
            commit->First = text;
        for (const QString& target : targets)
            commit->Failed.insert(target, text);
    }
    FFiles.clear();
    if (failed)
        failed->insert(commit->Failed);
    if (commit->First.isEmpty())
        return true;
    SetError(errorText, commit->First);
    return false;
}

void TAtomicFileBatch::Discard()
{
    FAdding.reset();
    // The syncs under way refer to the files.
    if (FCommit) {
        Step(true);
        FCommit.reset();
    }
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

namespace {

// One context of the kernel's asynchronous requests for the whole process:
// making and destroying one per sync would cost as much as the sync (the
// kernel waits for a grace period when one is destroyed). Completions are
// taken in as they come and kept until their request asks. Each finished
// request also counts up an eventfd, so that an event loop can sleep until
// one is done instead of looking again and again.
class TSyncContext
{
public:
    static TSyncContext& Get()
    {
        static TSyncContext context;
        return context;
    }
    // False where the kernel takes no asynchronous requests.
    bool Available()
    {
        if (FUnavailable)
            return false;
        if (FContext != 0)
            return true;
        if (::syscall(SYS_io_setup, MaxRequests, &FContext) != 0) {
            FUnavailable = true;
            FContext = 0;
            return false;
        }
        FCompletions = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        return true;
    }
    // A request's number, or 0 when the kernel does not take it.
    quint64 Submit(int handle)
    {
        if (!Available())
            return 0;
        struct iocb request
        {
        };
        request.aio_data = ++FLast;
        request.aio_fildes = quint32(handle);
        request.aio_lio_opcode = IOCB_CMD_FSYNC;
        if (FCompletions >= 0) {
            request.aio_flags = IOCB_FLAG_RESFD;
            request.aio_resfd = quint32(FCompletions);
        }
        struct iocb* requests[1] = {&request};
        if (::syscall(SYS_io_submit, FContext, 1, requests) == 1)
            return FLast;
        // A regular file refused: a kernel without the asynchronous fsync
        // (before Linux 4.18). Other handles may have no fsync at all.
        struct stat info
        {
        };
        if (errno == EINVAL && ::fstat(handle, &info) == 0 && S_ISREG(info.st_mode))
            FUnavailable = true;
        return 0;
    }
    // The eventfd counted up by each finished request, or -1.
    int Completions() { return Available() ? FCompletions : -1; }
    void ClearCompletions()
    {
        quint64 count = 0;
        if (FCompletions >= 0)
            while (::read(FCompletions, &count, sizeof(count)) < 0 && errno == EINTR) {
            }
    }
    // The request's result (0 or -errno) once it has finished.
    std::optional<long> Result(quint64 id, bool wait)
    {
        for (;;) {
            if (const auto it = FResults.find(id); it != FResults.end()) {
                const long result = it->second;
                FResults.erase(it);
                return result;
            }
            struct io_event events[16];
            struct timespec none
            {
            };
            const long got =
                ::syscall(SYS_io_getevents, FContext, wait ? 1 : 0, 16, events, wait ? nullptr : &none);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return std::nullopt;
            for (long i = 0; i < got; ++i)
                FResults[events[i].data] = long(events[i].res);
            if (got == 0 && !wait)
                return std::nullopt;
        }
    }

private:
    static constexpr int MaxRequests = 64;
    aio_context_t FContext = 0;
    int FCompletions = -1;
    bool FUnavailable = false;
    quint64 FLast = 0;
    std::map<quint64, long> FResults;
};

} // namespace

TPendingSync::~TPendingSync()
{
    Wait();
}

bool TPendingSync::Start(int handle)
{
    Wait();
    FErrorText.clear();
    FHandle = handle;
    struct stat info
    {
    };
    FFolder = ::fstat(handle, &info) == 0 && S_ISDIR(info.st_mode);
    // The kernel's asynchronous fsync (Linux 4.18 on); without it, at once.
    FRequest = TSyncContext::Get().Submit(handle);
    if (FRequest != 0)
        return true;
    Done(::fsync(handle) == 0 ? 0 : -errno);
    return FErrorText.isEmpty();
}

bool TPendingSync::StartFolder(const QString& folder)
{
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) {
        FErrorText = FileSystem::ErrorText(errno);
        return false;
    }
    return Start(handle);
}

bool TPendingSync::Finished()
{
    if (FRequest == 0)
        return true;
    const std::optional<long> result = TSyncContext::Get().Result(FRequest, false);
    if (!result)
        return false;
    Done(*result);
    return true;
}

void TPendingSync::Wait()
{
    if (FRequest == 0)
        return;
    const std::optional<long> result = TSyncContext::Get().Result(FRequest, true);
    // The request is lost to us: sync the plain way instead.
    Done(result ? *result : (::fsync(FHandle) == 0 ? 0 : -errno));
}

bool TPendingSync::Available()
{
    return TSyncContext::Get().Available();
}

int TPendingSync::CompletionHandle()
{
    return TSyncContext::Get().Completions();
}

void TPendingSync::ClearCompletions()
{
    TSyncContext::Get().ClearCompletions();
}

void TPendingSync::Done(long result)
{
    FRequest = 0;
    // As SyncFolder: file systems that cannot sync a folder count as success.
    const bool unsupported = FFolder && (result == -EINVAL || result == -ENOTSUP);
    FErrorText = result == 0 || unsupported ? QString() : FileSystem::ErrorText(int(-result));
    if (FHandle >= 0)
        ::close(FHandle);
    FHandle = -1;
}

TSlicedFile::TSlicedFile(const QString& target, QByteArray bytes, qint64 sliceBytes)
    : TSlicedFile(target, TFilePieces{}, sliceBytes)
{
    FSize = bytes.size();
    FPieces.push_back({std::move(bytes), 0, FSize});
}

TSlicedFile::TSlicedFile(const QString& target, TFilePieces pieces, qint64 sliceBytes)
    : FFile(target), FPieces(std::move(pieces)), FSliceBytes(std::max<qint64>(sliceBytes, 1))
{
    for (const TFilePiece& piece : FPieces)
        FSize += piece.Size;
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
    if (!FReleased) {
        FReleased = true;
        FPieces = TFilePieces();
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
    FWritten = FConfirmed = FWriteBackEnd = 0;
    FPiece = 0;
    FPieceOffset = 0;
    FWriteBack.reset();
    FSynced = false;
    FIdentity = Replaces;
    return FFile.Open();
}

bool TSlicedFile::WriteSlice()
{
    // Failed already: the reason stays.
    if (!FFile.FFile.isOpen() && !FFile.ErrorText().isEmpty())
        return false;
    const qint64 size = std::min(FSliceBytes, FSize - FWritten);
    if (size <= 0)
        return FFile.FFile.isOpen();
    // A caller that did not ask WriteBackWaits() waits here.
    if (FWriteBack && FWritten - FConfirmed >= 2 * InFlightBytes() && !TakeWriteBack(true))
        return false;
    if (!WritePieces(size))
        return false;
    if (!FFile.FFile.flush())
        return FFile.Fail(QStringLiteral("Cannot write file %1: %2")
                              .arg(Quoted(FFile.Target()), FFile.FFile.errorString()));
    if (!TPendingSync::Available()) {
        // Without the kernel's asynchronous sync: each slice's write-back
        // starts at once, and the one before it, which had a turn of the
        // event loop to get to the disk, is waited for. Only a hint: a failed
        // write-back is reported by the sync.
        const int fd = FFile.FFile.handle();
        ::sync_file_range(fd, FWritten, size, SYNC_FILE_RANGE_WRITE);
        if (FWritten > FConfirmed)
            ::sync_file_range(fd, FConfirmed, FWritten - FConfirmed,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                  SYNC_FILE_RANGE_WAIT_AFTER);
        FConfirmed = FWritten;
        FWritten += size;
        return true;
    }
    // No write-back is started from here: started by the caller, it
    // allocates the file's blocks in the caller's turn, where the block
    // layer's write-back throttling and the file system's journal can hold
    // it up. The kernel's sync below does it on its own.
    FWritten += size;
    return TakeWriteBack(false);
}

bool TSlicedFile::WritePieces(qint64 size)
{
    while (size > 0 && FPiece < FPieces.size()) {
        const TFilePiece& piece = FPieces[FPiece];
        const qint64 take = std::min(size, piece.Size - FPieceOffset);
        const QByteArrayView bytes = QByteArrayView(piece.Bytes).sliced(piece.From + FPieceOffset, take);
        if (!FFile.Write(bytes.data(), take))
            return false;
        if (FOnWritten)
            FOnWritten(bytes);
        size -= take;
        FPieceOffset += take;
        if (FPieceOffset == piece.Size) {
            ++FPiece;
            FPieceOffset = 0;
        }
    }
    // Pieces given up before they were written: a shorter file is no success.
    if (size > 0)
        return FFile.Fail(QStringLiteral("The bytes to write were released before they were written"));
    return true;
}

qint64 TSlicedFile::InFlightBytes() const
{
    return FSliceBytes * SlicesInFlight;
}

bool TSlicedFile::WriteBackWaits()
{
    // A failure is left for WriteSlice() to report.
    return TakeWriteBack(false) && FWriteBack && FWritten - FConfirmed >= 2 * InFlightBytes();
}

bool TSlicedFile::TakeWriteBack(bool wait)
{
    if (FWriteBack) {
        if (wait)
            FWriteBack->Wait();
        else if (!FWriteBack->Finished())
            return true;
        const std::unique_ptr<TPendingSync> done = std::move(FWriteBack);
        if (!done->Succeeded())
            return FFile.Fail(
                QStringLiteral("Cannot write file %1: %2").arg(Quoted(FFile.Target()), done->ErrorText()));
        FConfirmed = FWriteBackEnd;
    }
    // The sync at the end makes the last bytes durable.
    if (AtEnd() || FWritten - FConfirmed < InFlightBytes())
        return true;
    // The kernel writes and syncs the bytes so far while the slices go on,
    // so that the dirty pages stay few: the kernel holds up no write for
    // them, and neither the sync at the end nor a sync of the whole file
    // system by another save meanwhile has much to do. A handle of its own,
    // as the file's is closed by the rename.
    const int handle = ::fcntl(FFile.FFile.handle(), F_DUPFD_CLOEXEC, 0);
    if (handle < 0)
        return FFile.Fail(QStringLiteral("Cannot write file %1: %2")
                              .arg(Quoted(FFile.Target()), FileSystem::ErrorText(errno)));
    FWriteBack = std::make_unique<TPendingSync>();
    FWriteBackEnd = FWritten;
    FWriteBack->Start(handle);
    return true;
}

bool TSlicedFile::Sync()
{
    if (FSync) {
        FSync->Wait();
        if (FWriteBack)
            FWriteBack->Wait();
        return SyncFinished() && FSynced;
    }
    while (!AtEnd())
        if (!WriteSlice())
            return false;
    if (FWriteBack && !TakeWriteBack(true))
        return false;
    QString error;
    if (!SyncFile(FFile.FFile, &error))
        return FFile.Fail(QStringLiteral("Cannot write file %1: %2").arg(Quoted(FFile.Target()), error));
    FSynced = true;
    return true;
}

bool TSlicedFile::StartSync()
{
    if (FSynced || FSync)
        return true;
    while (!AtEnd())
        if (!WriteSlice())
            return false;
    if (!FFile.FFile.flush())
        return FFile.Fail(QStringLiteral("Cannot write file %1: %2")
                              .arg(Quoted(FFile.Target()), FFile.FFile.errorString()));
    // A handle of its own: the file's is closed by the rename.
    const int handle = ::fcntl(FFile.FFile.handle(), F_DUPFD_CLOEXEC, 0);
    if (handle < 0)
        return FFile.Fail(QStringLiteral("Cannot write file %1: %2")
                              .arg(Quoted(FFile.Target()), FileSystem::ErrorText(errno)));
    FSync = std::make_unique<TPendingSync>();
    FSync->Start(handle);
    return true;
}

bool TSlicedFile::SyncFinished()
{
    if (FSynced)
        return true;
    if (!FSync || !FSync->Finished())
        return false;
    // A write-back sync still under way may have a failure to tell that
    // the last sync, on the same open file, would not report again.
    if (FWriteBack) {
        if (!FWriteBack->Finished())
            return false;
        if (!TakeWriteBack(false)) {
            FSync.reset();
            return true;
        }
    }
    const std::unique_ptr<TPendingSync> sync = std::move(FSync);
    if (!sync->Succeeded()) {
        FFile.Fail(QStringLiteral("Cannot write file %1: %2").arg(Quoted(FFile.Target()), sync->ErrorText()));
        return true;
    }
    FSynced = true;
    return true;
}

TSlicedFile::TCommitResult TSlicedFile::Commit(const TBeforeReplace& beforeReplace)
{
    const TCommitResult result = CommitStartingFolderSync(beforeReplace);
    if (FFolderSync)
        FFolderSync->Wait();
    return result;
}

TSlicedFile::TCommitResult TSlicedFile::CommitStartingFolderSync(const TBeforeReplace& beforeReplace)
{
    // The steps got this far already: their commit stands, and a second
    // would take the file now in place for another's.
    if (FStepResult)
        return *FStepResult;
    const TCommitResult result = Replace(beforeReplace);
    if (result == TCommitResult::Committed) {
        FFolderSync = std::make_unique<TPendingSync>();
        // A folder that cannot be opened for its sync: as for a whole file,
        // the content is durable and the name follows with the file system.
        FFolderSync->StartFolder(QFileInfo(FFile.Target()).path());
    }
    return result;
}

bool TSlicedFile::FolderSynced()
{
    return !FFolderSync || FFolderSync->Finished();
}

std::optional<TSlicedFile::TCommitResult> TSlicedFile::CommitStep()
{
    FStepWaits = false;
    if (!FStepOpened) {
        FStepOpened = true;
        if (!FFile.FFile.isOpen() && !Open())
            return TCommitResult::Failed;
        return std::nullopt;
    }
    if (!FStepResult) {
        if (!AtEnd()) {
            if (WriteBackWaits()) {
                FStepWaits = true;
                return std::nullopt;
            }
            if (!WriteSlice())
                return TCommitResult::Failed;
            return std::nullopt;
        }
        if (!IsSynced()) {
            if (!IsSyncStarted()) {
                if (!StartSync())
                    return TCommitResult::Failed;
                FStepWaits = true;
                return std::nullopt;
            }
            if (!SyncFinished()) {
                FStepWaits = true;
                return std::nullopt;
            }
            if (!IsSynced())
                return TCommitResult::Failed;
        }
        FStepResult = CommitStartingFolderSync();
    }
    // Counted as in place once its name is durable too.
    if (*FStepResult == TCommitResult::Committed && !FolderSynced()) {
        FStepWaits = true;
        return std::nullopt;
    }
    return FStepResult;
}

TSlicedFile::TCommitResult TSlicedFile::Replace(const TBeforeReplace& beforeReplace)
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
    if (FFile.CloseAndRename(beforeReplace))
        return TCommitResult::Committed;
    // The old file is still the target.
    if (FReplaced >= 0)
        ::close(FReplaced);
    FReplaced = -1;
    return TCommitResult::Failed;
}

bool WriteWholeFile(const QString& target, const QByteArray& bytes, QString* errorText,
                    const TBeforeReplace& beforeReplace)
{
    TAtomicFile file(target);
    if (file.Open() && file.Write(bytes) && file.Commit(beforeReplace))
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
