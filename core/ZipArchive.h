#pragma once
// ZIP archives on minizip, read from and written to any seekable QIODevice.
// Archives come from elsewhere, so the reader checks every entry name (relative,
// no "..", no drive, no control characters) and bounds the unpacked sizes before
// a byte is written; the writer stores names as UTF-8.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;

// Why an archive operation failed. Refused marks input turned away on purpose
// (unsafe names, sizes over the limit), as against damaged data or I/O errors.
struct TZipFailure
{
    QString Text;
    bool Refused = false;
};

struct TZipEntry
{
    QString Path; // checked relative path with "/" separators, no trailing "/"
    bool IsFolder = false;
    bool Encrypted = false;
    qint64 Size = 0; // unpacked size as the archive declares it
    qint64 PackedSize = 0;
    QDateTime Modified; // local time, as ZIP archives keep it
};

class TZipWriter;

class TZipReader
{
public:
    static constexpr int MaxEntries = 100000;

    explicit TZipReader(QIODevice& Archive);
    ~TZipReader();
    TZipReader(const TZipReader&) = delete;
    TZipReader& operator=(const TZipReader&) = delete;

    // Reads the central directory; refuses the archive when an entry name is
    // unsafe, there are more than MaxEntries entries or the declared unpacked sizes
    // add up to more than MaxUnpackedSize.
    bool Open(qint64 MaxUnpackedSize, TZipFailure& Failure);
    const std::vector<TZipEntry>& Entries() const { return FEntries; }

    // Unpacks entry Index into Target; fails on encrypted entries, on data that
    // ends early or runs long, and on a checksum mismatch.
    bool ReadEntry(int Index, QIODevice& Target, TZipFailure& Failure);

    // Copies entry Index into Writer as it is stored (compressed, possibly
    // encrypted), without unpacking it.
    bool CopyEntry(int Index, TZipWriter& Writer, TZipFailure& Failure);

private:
    struct TState;
    bool GoTo(int Index, TZipFailure& Failure);
    std::unique_ptr<TState> FState;
    std::vector<TZipEntry> FEntries;
};

class TZipWriter
{
public:
    // Starts a new archive at the device's current end (the device is empty).
    explicit TZipWriter(QIODevice& Archive);
    ~TZipWriter();
    TZipWriter(const TZipWriter&) = delete;
    TZipWriter& operator=(const TZipWriter&) = delete;

    bool Open(TZipFailure& Failure);
    bool AddFolder(const QString& Path, const QDateTime& Modified, TZipFailure& Failure);
    // Deflates Source from its position to its end; a non-empty Password encrypts
    // the entry with the traditional PKWARE cipher (Password taken as bytes), for
    // which Source must be seekable and at its start.
    bool AddFile(const QString& Path, QIODevice& Source, const QDateTime& Modified,
                 const QByteArray& Password, TZipFailure& Failure);
    // Writes the central directory; the archive is complete only after this.
    bool Close(TZipFailure& Failure);

private:
    friend class TZipReader;
    struct TState;
    std::unique_ptr<TState> FState;
};

namespace ZipArchive {

// What unpacking may produce at most, unless a caller sets its own bound.
constexpr qint64 DefaultMaxUnpackedSize = qint64(1) << 30;

// How much to read from Source at a time: what is left of it, at most 1 MiB
// (small inputs do not pay for a large buffer).
qint64 ReadPiece(const QIODevice& Source);

// Sends a failure of Operation ("TZipManager.UnZip") on File (may be empty) as a
// protocol entry: refused input as ptError, damaged data and I/O errors as
// ptException.
void Report(const char* Operation, const QString& File, const TZipFailure& Failure);

// The checked relative form of an entry name ("a/b.txt"), or an empty text when
// the name is unsafe to unpack. A trailing "/" (a folder) is dropped; "\" counts
// as a separator.
QString SafeEntryPath(const QString& Name);

// Whether the top-level name of an item matches a filter of wildcard masks
// separated by ";" (letter case is ignored); an empty filter matches everything.
bool MatchesFilter(const QString& Name, const QString& Filter);

// Unpacks every entry whose top-level name matches Filter into TargetFolder,
// replacing files of the same name. Every name and size is checked before
// anything is written; a folder inside the target that is a symbolic link is
// refused, so nothing lands outside TargetFolder.
bool ExtractAll(QIODevice& Archive, const QString& TargetFolder, const QString& Filter,
                qint64 MaxUnpackedSize, TZipFailure& Failure);

struct TPackOptions
{
    bool Recursive = true;     // subfolders with their paths; false: the folder's own files, no paths
    QString Filter;            // top-level items to take (see MatchesFilter)
    QByteArray Password;       // non-empty: traditional PKWARE encryption
    bool KeepExisting = false; // keep the entries of an existing archive that no new entry replaces
};

// Packs the items of Folder into the archive ZipFile, which is replaced as a
// whole (temporary file, then rename); with KeepExisting and nothing to add, an
// existing archive is only checked and left as it is. Symbolic links are not
// followed.
bool PackFolder(const QString& ZipFile, const QString& Folder, const TPackOptions& Options,
                TZipFailure& Failure);

} // namespace ZipArchive
