#pragma once
// File-system services that Qt leaves out and that the layers above rely on:
// durable whole-file replacement, renames that replace their target in one step,
// fsync of files and folders, and directory listings in a fixed order.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>

#include <memory>
#include <sys/types.h>
#include <vector>

namespace FileSystem {

// Whole-file reads are refused above this size: such files are held in memory at
// once, and nothing the system reads whole comes near it.
constexpr qint64 MaxWholeFileSize = qint64(256) * 1024 * 1024;

// The system's message for an errno value.
QString ErrorText(int error);

// Makes the file's written data durable.
bool SyncFile(QFileDevice& file, QString* errorText = nullptr);

// Makes the folder's entries (names created, renamed or removed) durable. File
// systems that cannot sync a folder count as success.
bool SyncFolder(const QString& folder, QString* errorText = nullptr);

// Creates the folder and every missing parent; true when it exists afterwards.
bool MakePath(const QString& folder, QString* errorText = nullptr);

enum class TRenameResult { Renamed, CrossDevice, Failed };

// Renames a file; a file at the target is replaced in the same step, so the
// target name never stands empty. CrossDevice tells the caller to copy instead.
TRenameResult RenameReplacing(const QString& source, const QString& target, QString* errorText = nullptr);

// Reads an open file from its current position to the end, refusing more than
// maxSize bytes; the size is not trusted, as the file may change meanwhile.
bool ReadAll(QFileDevice& file, QByteArray& bytes, QString* errorText = nullptr,
             qint64 maxSize = MaxWholeFileSize);

// Reads a whole file; refuses a file above maxSize and anything that is not a
// regular file (a FIFO would block, a device never ends).
bool ReadWholeFile(const QString& name, QByteArray& bytes, QString* errorText = nullptr,
                   qint64 maxSize = MaxWholeFileSize);

// A file that replaces its target only when it is complete. Writes go to a new
// temporary file beside the target; Commit() flushes and syncs it, renames it
// over the target and syncs the folder. Until then, and whenever a step fails,
// the target stays as it was and the temporary file is removed. A replaced
// target's permissions are kept; a new one gets the usual permissions of a new
// file. A symbolic link as target is followed, so the link stays.
class TAtomicFile
{
public:
    explicit TAtomicFile(const QString& target);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    bool Open();
    // Appends every byte (going on after a short write, so that a failure
    // comes with the system's reason); a failure discards the file.
    bool Write(const char* data, qint64 size);
    bool Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }
    // The temporary file, open for writing after a successful Open().
    QFile& Device() { return FFile; }
    bool Commit();
    void Discard();

    const QString& Target() const { return FTarget; }
    const QString& ErrorText() const { return FErrorText; }

private:
    friend class TAtomicFileBatch;
    bool Fail(const QString& text);

    QString FTarget;
    QFile FFile;
    QString FErrorText;
};

// Files that become durable together, for the price of a batch rather than of
// each file: Add() writes each to its temporary file at once and closes it;
// Commit() syncs them all (several with one sync of their file system), renames
// each over its target and syncs each folder once. Until then, and for every
// file whose step fails, the target stays as it was. However many files wait,
// the batch holds one open handle per file system, not one per file.
class TAtomicFileBatch
{
public:
    TAtomicFileBatch();
    ~TAtomicFileBatch();
    TAtomicFileBatch(const TAtomicFileBatch&) = delete;
    TAtomicFileBatch& operator=(const TAtomicFileBatch&) = delete;

    bool Add(const QString& target, const QByteArray& bytes, QString* errorText = nullptr);
    // False when any file failed; the error names the first. The files
    // renamed before a failure stay in place. failed, when given, gets each
    // target (as passed to Add) that is not known to be durable, with its
    // reason: its own step failed, or the sync of its folder did.
    bool Commit(QString* errorText = nullptr, QHash<QString, QString>* failed = nullptr);
    void Discard();
    bool IsEmpty() const { return FFiles.empty(); }
    int Count() const { return int(FFiles.size()); }

private:
    struct TEntry
    {
        QString Target;
        std::unique_ptr<TAtomicFile> File;
        dev_t Device;
    };
    // A handle open since the first file of its file system was written, so
    // that its sync reports every failed write-back of the batch's files;
    // for the batch's only file, a handle of that file.
    struct TAnchor
    {
        dev_t Device;
        int Handle;
    };
    void CloseAnchors();
    std::vector<TEntry> FFiles;
    std::vector<TAnchor> FAnchors;
};

// Writes the bytes as the whole file through a TAtomicFile.
bool WriteWholeFile(const QString& target, const QByteArray& bytes, QString* errorText = nullptr);

// The name (without folder) of the file whose new content a temporary file of
// a TAtomicFile with this name was for; empty when the name is not one of
// theirs. What an interrupted write leaves behind is found by it.
QString TemporaryTarget(const QString& fileName);

enum class TEntryKind { Files, Folders };

// The regular files or the folders of a folder, sorted by name ignoring case
// (names equal but for case in code-point order), so every listing comes in the
// same order whatever the file system returns. Hidden entries (names beginning
// with ".") are left out: temporary files of unfinished writes are among them.
QFileInfoList ListFolder(const QString& folder, TEntryKind kind);

} // namespace FileSystem
