#pragma once
// File-system services that Qt leaves out and that the layers above rely on:
// durable whole-file replacement, renames that replace their target in one step,
// fsync of files and folders, and directory listings in a fixed order.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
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

// Whether this process may create and remove entries in the existing folder,
// by the rights of the user it runs as and the mount (read-only or not).
bool MayWriteIn(const QString& folder);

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

// A whole file read a slice per call of Step(), so that a large file does not
// hold an event loop for one long read; it refuses what ReadWholeFile refuses,
// with the same texts.
class TReadInSlices
{
public:
    // Reads the named file; a file that cannot be opened fails the first Step().
    explicit TReadInSlices(const QString& name, qint64 maxSize = MaxWholeFileSize);
    // Reads the open file from its current position (not owned).
    explicit TReadInSlices(QFileDevice& file, qint64 maxSize = MaxWholeFileSize);
    ~TReadInSlices();
    TReadInSlices(const TReadInSlices&) = delete;
    TReadInSlices& operator=(const TReadInSlices&) = delete;

    // Reads up to sliceBytes more: true once the file is read to its end (its
    // bytes in Take()), false with errorText when it cannot be read, nothing
    // while more is left.
    std::optional<bool> Step(qint64 sliceBytes, QString* errorText = nullptr);
    // The bytes read so far.
    qint64 BytesRead() const { return FHave; }
    QByteArray Take();

private:
    std::unique_ptr<QFile> FOwned;
    QFileDevice* FFile = nullptr;
    QString FOpenError;
    qint64 FMaxSize;
    QByteArray FContent;
    qint64 FHave = 0;
    bool FStarted = false;
    std::optional<bool> FDone;
};

// Runs after a new file is durable and before it takes its target's name,
// given the temporary file's name; false keeps the target as it was, so that
// what must be on disk before the new file can be seen (a note that it is
// coming) is written first.
using TBeforeReplace = std::function<bool(const QString& written)>;

class TPendingSync;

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
    // For a large file written in pieces: once WriteBackBytes more have been
    // written since the last request, asks the kernel to put what is written
    // on disk while the writing goes on, so that the sync of Commit() has
    // only the rest to wait for. Only a hint, which never waits: a failed
    // write-back shows in Commit()'s sync.
    void WriteBack();
    static constexpr qint64 WriteBackBytes = qint64(8) * 1024 * 1024;
    bool Commit(const TBeforeReplace& beforeReplace = {});
    void Discard();

    const QString& Target() const { return FTarget; }
    const QString& ErrorText() const { return FErrorText; }

private:
    friend class TAtomicFileBatch;
    friend class TSlicedFile;
    bool Fail(const QString& text);
    // Closes the synced temporary file and renames it over the target.
    bool CloseAndRename(const TBeforeReplace& beforeReplace = {});

    QString FTarget;
    QFile FFile;
    QString FErrorText;
    // The write-back under way, on a handle of its own, and where the next
    // one starts.
    std::unique_ptr<TPendingSync> FWriteBack;
    qint64 FWriteBackFrom = 0;
};

// Files that become durable together, for the price of a batch rather than of
// each file: Add() writes each to its temporary file at once and closes it;
// Commit() syncs them all (their syncs under way together), renames each over
// its target and syncs each folder once. Until then, and for every
// file whose step fails, the target stays as it was. However many files wait,
// the batch holds one open handle per file system, not one per file.
class TAtomicFileBatch
{
public:
    // The most file syncs under way at once, below what the kernel's request
    // context of the process takes.
    static constexpr size_t SyncsInFlight = 32;

    TAtomicFileBatch();
    ~TAtomicFileBatch();
    TAtomicFileBatch(const TAtomicFileBatch&) = delete;
    TAtomicFileBatch& operator=(const TAtomicFileBatch&) = delete;

    bool Add(const QString& target, const QByteArray& bytes, QString* errorText = nullptr);
    // Add() in slices, for an event loop: StartAdd() opens the file and
    // writes up to AddSliceBytes, and each AddStep() the next slice (the rest
    // when asked). Once all is written the file is in the batch as after
    // Add(): AddStep() gives true, or false (errorText) when the file failed
    // and is not in it; nothing while slices are left. One file at a time:
    // Add(), StartAdd() and a commit write the rest of a file being added
    // first, and its result stays for AddStep(). A failure at once (the file
    // cannot be made) makes StartAdd() false. A slice goes into fresh pages
    // of the page cache, which cost a loaded machine about 10 ms per MiB.
    static constexpr qint64 AddSliceBytes = qint64(1) * 1024 * 1024;
    bool StartAdd(const QString& target, const QByteArray& bytes, QString* errorText = nullptr);
    std::optional<bool> AddStep(bool all = false, QString* errorText = nullptr);
    bool IsAdding() const { return bool(FAdding); }
    // False when any file failed; the error names the first. The files
    // renamed before a failure stay in place. failed, when given, gets each
    // target (as passed to Add) that is not known to be durable, with its
    // reason: its own step failed, or the sync of its folder did.
    bool Commit(QString* errorText = nullptr, QHash<QString, QString>* failed = nullptr);
    // Commit() for an event loop, in steps that do not wait unless asked:
    // StartCommit() sets the syncs going; each CommitStep() takes in what the
    // kernel has finished and goes on (the renames once every file is synced,
    // then the folders' syncs). It gives nothing while the commit is under
    // way, then the result Commit() would have given. Add() is refused until
    // then. A commit under way is finished, waiting, when the batch goes.
    void StartCommit();
    std::optional<bool> CommitStep(bool wait = false, QString* errorText = nullptr,
                                   QHash<QString, QString>* failed = nullptr);
    bool IsCommitting() const { return bool(FCommit); }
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
    // The written file put into the batch; false, the file discarded, when
    // that fails.
    bool Admit(const QString& target, std::unique_ptr<TAtomicFile> file, QString* errorText);
    // The file being added: its next slice written (all of it when asked);
    // once it is whole it is admitted and its result kept.
    struct TAdding;
    void WriteAdding(bool all);
    struct TCommit;
    void Start(bool stepping);
    // One step of the commit under way, waiting for the kernel when asked;
    // true once it is through.
    bool Step(bool wait);
    bool Finish(QString* errorText, QHash<QString, QString>* failed);
    void SyncsDone();
    std::vector<TEntry> FFiles;
    std::vector<TAnchor> FAnchors;
    std::unique_ptr<TAdding> FAdding;
    std::optional<bool> FAddResult;
    QString FAddError;
    std::unique_ptr<TCommit> FCommit;
};

// What tells a regular file from another one that has taken its name since.
struct TFileIdentity
{
    bool Exists = false;
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 ChangeSeconds = 0;
    qint64 ChangeNanoseconds = 0;
    bool operator==(const TFileIdentity&) const = default;
};
// Of the regular file the name leads to; none (Exists false) for anything else.
TFileIdentity FileIdentity(const QString& name);

// An fsync that the kernel carries out while the caller goes on: a sync of a
// large file or of a folder waits for the file system's journal, which on a
// busy disk takes tens of milliseconds that the event loop need not stand
// still for. Where the kernel takes no such request, Start() syncs at once.
// A request under way is waited for when the object goes, so nothing that
// relies on it outlives it unsynced.
class TPendingSync
{
public:
    TPendingSync() = default;
    ~TPendingSync();
    TPendingSync(const TPendingSync&) = delete;
    TPendingSync& operator=(const TPendingSync&) = delete;

    // Syncs the file or folder open as handle, which the object takes over
    // and closes; false when a sync made at once failed (ErrorText() tells).
    bool Start(int handle);
    // Opens the folder and starts its sync; false when it cannot be opened.
    bool StartFolder(const QString& folder);
    // True once no sync is under way: finished, or never started.
    bool Finished();
    // Waits for the sync under way.
    void Wait();
    // Whether syncs go to the kernel as requests; false where they run at once.
    static bool Available();
    // A handle that turns readable when a sync under way finishes, for an
    // event loop to wait on; -1 where there is none. ClearCompletions()
    // makes it unreadable again, and must come before Finished() is asked,
    // so that a sync finishing in between still shows.
    static int CompletionHandle();
    static void ClearCompletions();
    // After Finished(): whether the last sync succeeded.
    bool Succeeded() const { return FErrorText.isEmpty(); }
    const QString& ErrorText() const { return FErrorText; }

private:
    void Done(long result);
    quint64 FRequest = 0;
    int FHandle = -1;
    bool FFolder = false;
    QString FErrorText;
};

// Bytes written as a whole file in slices, one per call of WriteSlice(), so
// that a large file costs the event loop many short turns instead of one long
// one. Goes through a TAtomicFile: the target is replaced only by Commit(),
// and only when it is still the file it was at Open() (or none); a file
// written over it in between came from a later state of the same data and is
// kept. Every SlicesInFlight slices the kernel is asked to sync what is
// written so far while the writing goes on, and WriteBackWaits() tells when
// the next slice had better wait for that: the bytes not yet on disk stay
// few, so the kernel holds up no write for them and the sync at the end has
// little left. StartSync() and CommitStartingFolderSync() let the kernel wait
// for the journal of the file system instead of the caller.
// A stretch of a file's bytes that lies in memory held elsewhere: Size bytes
// of Bytes from From, shared rather than copied, so that a large record kept
// for other readers goes to the file without a copy of its own.
struct TFilePiece
{
    QByteArray Bytes;
    qint64 From = 0;
    qint64 Size = 0;
};
using TFilePieces = std::vector<TFilePiece>;

class TSlicedFile
{
public:
    static constexpr qint64 DefaultSliceBytes = qint64(2) * 1024 * 1024;
    static constexpr int SlicesInFlight = 8;

    TSlicedFile(const QString& target, QByteArray bytes, qint64 sliceBytes = DefaultSliceBytes);
    // The file is the pieces one after the other.
    TSlicedFile(const QString& target, TFilePieces pieces, qint64 sliceBytes = DefaultSliceBytes);
    ~TSlicedFile();
    TSlicedFile(const TSlicedFile&) = delete;
    TSlicedFile& operator=(const TSlicedFile&) = delete;

    bool Open();
    // The same, for bytes taken from data whose file was Replaces: a file
    // that has taken its place since is kept.
    bool Open(const TFileIdentity& Replaces);
    // Writes the next slice; a failure discards the file. Waits while
    // WriteBackWaits().
    bool WriteSlice();
    // True while twice SlicesInFlight slices are written and not known to be
    // on disk and the kernel's sync of them is under way.
    bool WriteBackWaits();
    bool AtEnd() const { return FWritten >= FSize; }
    // Given each stretch of bytes as it is written, in the file's order: an
    // owner that sums the file does so a slice per turn as well.
    void SetOnWritten(std::function<void(QByteArrayView)> onWritten) { FOnWritten = std::move(onWritten); }

    // Writes what is left and makes it durable: the longest step, apart from
    // the slices, so a caller that cares gives it a turn of its own.
    bool Sync();
    bool IsSynced() const { return FSynced; }
    // Starts the sync of Sync() without waiting for it, once every slice is
    // written; SyncFinished() polls it and, when it failed, discards the
    // file. Commit() waits for a sync under way.
    bool StartSync();
    bool IsSyncStarted() const { return bool(FSync); }
    bool SyncFinished();

    enum class TCommitResult { Committed, Superseded, Failed };
    // Syncs unless Sync() did, then replaces the target as
    // TAtomicFile::Commit() does; Superseded, and the target untouched, when
    // another file has taken its place since Open().
    TCommitResult Commit(const TBeforeReplace& beforeReplace = {});
    // The same, but only starts the sync of the target's folder: until
    // FolderSynced() is true the new name may still be lost by a crash, the
    // content never. The object waits for that sync when it goes.
    TCommitResult CommitStartingFolderSync(const TBeforeReplace& beforeReplace = {});
    bool FolderSynced();
    void Discard() { FFile.Discard(); }

    // Open() (unless the caller opened it), the slices, the sync, Commit()
    // and the folder's sync for an event loop, a part per call and none of
    // them waiting: nothing while more is left, StepWaits() telling whether
    // the kernel's sync is what is waited for; then what Commit() gives
    // (Failed when Open() failed).
    std::optional<TCommitResult> CommitStep();
    bool StepWaits() const { return FStepWaits; }

    // After Commit(): gives back the memory of the bytes, or a slice of the
    // disk space of the file replaced, which for a large file takes a while;
    // true once nothing is left. What is left is given back when the object
    // goes.
    bool ReleaseSlice();

    const QString& Target() const { return FFile.Target(); }
    const QString& ErrorText() const { return FFile.ErrorText(); }

private:
    // Everything of Commit() but the sync of the folder.
    TCommitResult Replace(const TBeforeReplace& beforeReplace);
    qint64 InFlightBytes() const;
    // Takes in the write-back sync once it has finished (waiting for it when
    // asked) and starts the next when enough is written; false, the file
    // discarded, when one failed.
    bool TakeWriteBack(bool wait);

    // Writes the next size bytes of the pieces.
    bool WritePieces(qint64 size);

    TAtomicFile FFile;
    TFilePieces FPieces;
    qint64 FSize = 0;
    // The piece the next byte lies in, and where in it.
    size_t FPiece = 0;
    qint64 FPieceOffset = 0;
    bool FReleased = false;
    std::function<void(QByteArrayView)> FOnWritten;
    qint64 FSliceBytes;
    qint64 FWritten = 0;
    // The bytes known to be on disk, and those the write-back sync under
    // way will have put there.
    qint64 FConfirmed = 0;
    qint64 FWriteBackEnd = 0;
    std::unique_ptr<TPendingSync> FWriteBack;
    bool FSynced = false;
    std::unique_ptr<TPendingSync> FSync;
    std::unique_ptr<TPendingSync> FFolderSync;
    TFileIdentity FIdentity;
    // The replaced file, held open so that the rename does not free its space
    // at once, and given up by ReleaseSlice().
    int FReplaced = -1;
    // Of CommitStep().
    bool FStepOpened = false;
    bool FStepWaits = false;
    std::optional<TCommitResult> FStepResult;
};

// Writes the bytes as the whole file through a TAtomicFile.
bool WriteWholeFile(const QString& target, const QByteArray& bytes, QString* errorText = nullptr,
                    const TBeforeReplace& beforeReplace = {});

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
