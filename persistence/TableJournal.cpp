/*
 * Appends checksummed records to a journal file without holding up an event loop, and reads back
 * the complete ones. StartAppend opens the file, cuts it to FValidBytes and writes a first slice;
 * AppendDone goes through Settle, which writes further slices while FWrite exists and then takes
 * in the sync that StartSync began. FValidBytes moves on only when that sync has succeeded, and a
 * failure sets it to -1, so that the next append reads the file anew. Other operations that touch
 * the file's state settle a running append first. The static functions at the end pack and parse
 * what goes into a record.
 */
#include "persistence/TableJournal.h"

#include "platform/FileSystem.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <zlib.h>

namespace {

constexpr char Magic[4] = {'Q', 'T', 'J', '1'};
constexpr qint64 HeaderBytes = 12; // magic, length, checksum

// Goes on from Crc, the checksum of the bytes before.
quint32 Checksum(const char* Data, qint64 Size, uLong Crc = crc32(0, nullptr, 0))
{
    // zlib takes its length as uInt, so longer data goes in steps of at most 1 GiB.
    uLong crc = Crc;
    while (Size > 0) {
        const uInt n = uInt(std::min<qint64>(Size, 1 << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(Data), n);
        Data += n;
        Size -= n;
    }
    return quint32(crc);
}

void SetError(QString* ErrorText, const QString& Text)
{
    if (ErrorText)
        *ErrorText = Text;
}

// Calls Take with Size bytes of Record from At on, a piece at a time.
template <class TTake>
void ForBytes(const TTableJournal::TPieces& Record, qint64 At, qint64 Size, const TTake& Take)
{
    // With pieces of 5 and 100 bytes, At 20 and Size 50, the first piece is passed over, At
    // becomes 15, and Take gets 50 bytes of the second. Empty pieces are passed over as well, so
    // Take is never called with nothing.
    for (const QByteArray& piece : Record) {
        if (Size <= 0)
            break;
        if (At >= piece.size()) {
            At -= piece.size();
            continue;
        }
        const qint64 n = std::min<qint64>(piece.size() - At, Size);
        Take(piece.constData() + At, n);
        At = 0;
        Size -= n;
    }
}

} // namespace

// Lives only while an append has bytes left to write; Record, Done and HeaderAt say where the next
// slice goes on.
struct TTableJournal::TWrite
{
    std::vector<TPieces> Records;
    std::vector<qint64> Sizes;
    qint64 Frame = 0; // the bytes of all their frames
    size_t Record = 0;
    // The bytes of that record written, and where its header waits for its
    // magic and checksum (-1 when it went out whole).
    qint64 Done = 0;
    // -1 also tells WriteSlice that the record at Record has not been begun.
    qint64 HeaderAt = -1;
    quint32 Crc = 0;
};

TTableJournal::TTableJournal(const QString& FileName) : FFileName(FileName) {}

TTableJournal::~TTableJournal()
{
    // An append under way is written and synced to its end before the file closes, though its
    // result can no longer be asked for.
    Settle(true);
}

bool TTableJournal::Exists() const
{
    return QFileInfo::exists(FFileName);
}

bool TTableJournal::Read(std::vector<QByteArray>& Records, QString* ErrorText)
{
    Settle(true);
    Records.clear();
    FIgnoredBytes = 0;
    // The next append opens the file again and cuts off the tail found here.
    FFile.close();
    if (!Exists()) {
        FValidBytes = 0;
        FValidRecords = 0;
        return true;
    }
    QByteArray bytes;
    QString error;
    if (!FileSystem::ReadWholeFile(FFileName, bytes, &error)) {
        SetError(ErrorText, error);
        return false;
    }
    const qint64 at = ReadRecords(bytes, Records);
    FValidBytes = at;
    FValidRecords = qint64(Records.size());
    FIgnoredBytes = bytes.size() - at;
    return true;
}

// A frame is 12 bytes and the record, so a 5-byte record followed by 10 stray bytes gives 17. The
// first frame that fails ends the read, even if good ones lie behind it, since nothing else tells
// where the next begins.
qint64 TTableJournal::ReadRecords(const QByteArray& Bytes, std::vector<QByteArray>& Records)
{
    Records.clear();
    qint64 at = 0;
    while (Bytes.size() - at >= HeaderBytes) {
        const char* header = Bytes.constData() + at;
        if (memcmp(header, Magic, sizeof Magic) != 0)
            break;
        const qint64 size = qFromLittleEndian<quint32>(header + 4);
        // The length is tested against the bytes that are left before the checksum reads them; in
        // 64 bits the sums cannot wrap.
        if (size > MaxRecordBytes || size > Bytes.size() - at - HeaderBytes)
            break;
        if (Checksum(header + HeaderBytes, size) != qFromLittleEndian<quint32>(header + 8))
            break;
        Records.push_back(Bytes.mid(at + HeaderBytes, size));
        at += HeaderBytes + size;
    }
    return at;
}

bool TTableJournal::OpenForAppend(QString* ErrorText)
{
    if (FFile.isOpen())
        return true;
    if (FValidBytes < 0) {
        std::vector<QByteArray> records;
        if (!Read(records, ErrorText))
            return false;
    }
    // Asked before the open, as ReadWrite creates a missing file.
    const bool created = !Exists();
    FFile.setFileName(FFileName);
    if (!FFile.open(QIODevice::ReadWrite)) {
        SetError(ErrorText, FFile.errorString());
        return false;
    }
    // A torn tail would hide every record appended behind it.
    if (FFile.size() != FValidBytes && !FFile.resize(FValidBytes)) {
        SetError(ErrorText, FFile.errorString());
        FFile.close();
        return false;
    }
    // The new name goes to disk with the first record's sync, in the kernel
    // like it: an append is through only once both are.
    if (created)
        FFolderUnsynced = true;
    return true;
}

bool TTableJournal::Append(const QByteArray& Record, QString* ErrorText)
{
    // The result of an append started before stays for its caller.
    Settle(true);
    const std::optional<bool> started = FAppendResult;
    const QString startedError = FAppendError;
    // Settle always comes to an end when it waits, so the optional has a value here.
    const bool appended = StartAppend(Record, ErrorText) && *AppendDone(true, ErrorText);
    FAppendResult = started;
    FAppendError = startedError;
    return appended;
}

bool TTableJournal::StartAppend(const QByteArray& Record, QString* ErrorText)
{
    return StartAppend(std::vector<QByteArray>{Record}, ErrorText);
}

bool TTableJournal::StartAppend(const std::vector<QByteArray>& Records, QString* ErrorText)
{
    std::vector<TPieces> records;
    records.reserve(Records.size());
    for (const QByteArray& record : Records)
        records.push_back({record});
    return StartAppend(records, ErrorText);
}

bool TTableJournal::StartAppend(const std::vector<TPieces>& Records, QString* ErrorText)
{
    Settle(true);
    // Set before any test, so that AppendDone reports a refused append as failed rather than
    // giving the result of an earlier one.
    FAppendResult = false;
    FAppendError.clear();
    const auto fail = [&](const QString& Text) {
        FAppendError = Text;
        SetError(ErrorText, Text);
        return false;
    };
    std::vector<qint64> sizes;
    // All sizes are tested before the file is touched: one record too large refuses the whole
    // append with nothing written.
    for (const TPieces& record : Records) {
        qint64 size = 0;
        for (const QByteArray& piece : record)
            size += piece.size();
        if (size > MaxRecordBytes)
            return fail(QStringLiteral("record of %1 bytes is too large").arg(size));
        sizes.push_back(size);
    }
    if (!OpenForAppend(&FAppendError)) {
        SetError(ErrorText, FAppendError);
        return false;
    }
    if (!FFile.seek(FValidBytes)) {
        const QString error = FFile.errorString();
        Failed();
        return fail(error);
    }
    FWrite = std::make_unique<TWrite>();
    FWrite->Records = Records; // shared, not copied
    for (const qint64 size : sizes)
        FWrite->Frame += HeaderBytes + size;
    FWrite->Sizes = std::move(sizes);
    // No result from here on: the append is under way until Settle or Failed sets one.
    FAppendResult.reset();
    if (WriteSlice(false))
        return true;
    SetError(ErrorText, FAppendError);
    return false;
}

// A record that fits the rest of the budget goes out at once behind its finished header; a larger
// one starts with a blank header, filled in after its last byte. A 3 MiB record takes four slices:
// 1048564 bytes after the 12 of the header, twice 1048576, then the last 12 and the header.
bool TTableJournal::WriteSlice(bool All)
{
    TWrite& w = *FWrite;
    qint64 budget = All ? std::numeric_limits<qint64>::max() : WriteSliceBytes;
    bool ok = true;
    const auto write = [&](const char* Bytes, qint64 Size) {
        // A write may take fewer bytes than asked, so it goes on with the rest; 0 or an error ends
        // it and clears ok.
        for (qint64 done = 0; ok && done < Size;) {
            const qint64 n = FFile.write(Bytes + done, Size - done);
            ok = n > 0;
            done += std::max<qint64>(n, 0);
        }
        return ok;
    };
    const auto header = [](char* Header, qint64 Size, quint32 Crc) {
        memcpy(Header, Magic, sizeof Magic);
        qToLittleEndian<quint32>(quint32(Size), Header + 4);
        qToLittleEndian<quint32>(Crc, Header + 8);
    };
    // Some bytes of the record, written and taken into its checksum.
    const auto writeBytes = [&](const TPieces& Record, qint64 At, qint64 Size) {
        // After a failure ForBytes still runs through the pieces, but write does nothing once ok
        // is false.
        ForBytes(Record, At, Size, [&](const char* Bytes, qint64 N) {
            write(Bytes, N);
            w.Crc = Checksum(Bytes, N, w.Crc);
        });
    };
    while (ok && w.Record < w.Records.size() && budget > 0) {
        const TPieces& record = w.Records[w.Record];
        const qint64 size = w.Sizes[w.Record];
        char head[HeaderBytes];
        if (w.HeaderAt < 0) {
            // Each record after its own header, without copying it into a frame.
            if (HeaderBytes + size <= budget) {
                // The data is gone through twice, first for the checksum, because the header that
                // holds it is written before the data.
                w.Crc = Checksum(nullptr, 0);
                ForBytes(record, 0, size,
                         [&](const char* Bytes, qint64 N) { w.Crc = Checksum(Bytes, N, w.Crc); });
                header(head, size, w.Crc);
                write(head, HeaderBytes);
                ForBytes(record, 0, size, write);
                budget -= HeaderBytes + size;
                ++w.Record;
                continue;
            }
            // Until the record is whole its header has no magic: what a crash
            // leaves of it reads as a torn tail.
            memset(head, 0, sizeof head);
            // The blank header's place is kept across slices, so that the magic and checksum can
            // be put there at the end.
            w.HeaderAt = FFile.pos();
            w.Done = 0;
            w.Crc = Checksum(nullptr, 0);
            write(head, HeaderBytes);
            budget -= HeaderBytes;
        }
        // The header may have taken more than was left: 5 bytes less 12 gives -7, which the clamp
        // turns into 0.
        const qint64 n = std::clamp<qint64>(budget, 0, size - w.Done);
        writeBytes(record, w.Done, n);
        w.Done += n;
        budget -= n;
        if (w.Done < size)
            break;
        // The position goes back to the end after the header is filled in, or the next record
        // would overwrite this one.
        const qint64 end = FFile.pos();
        header(head, size, w.Crc);
        ok = ok && FFile.seek(w.HeaderAt) && write(head, HeaderBytes) && FFile.seek(end);
        w.HeaderAt = -1;
        ++w.Record;
    }
    // What is written goes to the kernel between the slices.
    if (ok && w.Record < w.Records.size() && FFile.flush())
        return true;
    // A failed flush with records left also arrives here and goes to Failed. Both calls drop
    // FWrite, so w must not be used after them.
    return ok && w.Record == w.Records.size() ? StartSync() : Failed(FFile.errorString());
}

bool TTableJournal::StartSync()
{
    // The sync goes to the kernel on a handle of its own, which the request
    // takes over; without one, the record is synced at once.
    FSyncedFrame = FWrite->Frame;
    // Taken out of FWrite before it goes, as Settle needs both numbers once the sync is through.
    FSyncedRecords = qint64(FWrite->Records.size());
    FWrite.reset();
    // Bytes still in QFile's buffer are unknown to the kernel, and a sync on the other handle
    // would miss them.
    if (!FFile.flush())
        return Failed(FFile.errorString());
    // The copy refers to the same open file, so syncing it covers what was written through FFile.
    const int handle = ::fcntl(FFile.handle(), F_DUPFD_CLOEXEC, 0);
    QString error;
    if (handle < 0 && (!FileSystem::SyncFile(FFile, &error) ||
                       (FFolderUnsynced && !FileSystem::SyncFolder(QFileInfo(FFileName).path(), &error))))
        return Failed(error);
    if (handle < 0)
        FFolderUnsynced = false;
    // Set even when the sync was done above, because Settle books the append only when there is an
    // FSync.
    FSync = std::make_unique<FileSystem::TPendingSync>();
    if (handle >= 0 && !FSync->Start(handle)) {
        error = FSync->ErrorText();
        FSync.reset();
        return Failed(error);
    }
    if (handle >= 0 && FFolderUnsynced) {
        FFolderSync = std::make_unique<FileSystem::TPendingSync>();
        if (!FFolderSync->StartFolder(QFileInfo(FFileName).path())) {
            error = FFolderSync->ErrorText();
            FFolderSync.reset();
            FSync.reset(); // waits for the file's sync
            return Failed(error);
        }
    }
    return true;
}

// Gives no value while the append runs. Afterwards each call repeats the same result until another
// append starts, and false if none was ever started.
std::optional<bool> TTableJournal::AppendDone(bool Wait, QString* ErrorText)
{
    if (!Settle(Wait))
        return std::nullopt;
    if (FAppendResult && !*FAppendResult)
        SetError(ErrorText, FAppendError);
    return FAppendResult.value_or(false);
}

// True means that nothing is under way any more, not that the append succeeded; FAppendResult
// tells that.
bool TTableJournal::Settle(bool Wait)
{
    if (FWrite && !WriteSlice(Wait))
        return true; // failed, and the result says so
    if (FWrite)
        return false;
    if (!FSync)
        return true;
    // Without waiting, the append stays open until both syncs have finished; HoldFolderSync is
    // asked only then.
    if (!Wait && (!FSync->Finished() ||
                  (FFolderSync && (!FFolderSync->Finished() || (HoldFolderSync && HoldFolderSync())))))
        return false;
    FSync->Wait();
    bool ok = FSync->Succeeded();
    FAppendError = FSync->ErrorText();
    FSync.reset();
    if (FFolderSync) {
        FFolderSync->Wait();
        // When both syncs fail, the file's error is the one kept.
        if (ok && !FFolderSync->Succeeded()) {
            ok = false;
            FAppendError = FFolderSync->ErrorText();
        }
        // Otherwise the flag stays set, and the next append syncs the folder again although the
        // file exists by then.
        if (ok)
            FFolderUnsynced = false;
        FFolderSync.reset();
    }
    FAppendResult = ok;
    if (!ok) {
        Failed();
        return true;
    }
    // Only now do the records count: FValidBytes is where the next append starts, and both numbers
    // must move together.
    FValidBytes += FSyncedFrame;
    FValidRecords += FSyncedRecords;
    return true;
}

// With -1 the next append or RecordCount reads the file again to find where its complete records
// end, instead of relying on a position from before the failure.
void TTableJournal::Failed()
{
    FWrite.reset();
    FFile.close();
    FValidBytes = -1;
}

bool TTableJournal::Failed(const QString& Error)
{
    FAppendResult = false;
    FAppendError = Error;
    Failed();
    return false;
}

// Settle keeps FValidRecords up to date, so the file is read only before its first use or after a
// failure.
qint64 TTableJournal::RecordCount(QString* ErrorText)
{
    Settle(true);
    if (FValidBytes < 0) {
        std::vector<QByteArray> records;
        if (!Read(records, ErrorText))
            return -1;
    }
    return FValidRecords;
}

// A file that is already gone counts as removed. Zero rather than -1 lets the next append start a
// new journal without reading; if the removal fails, -1 makes it look at the file again.
bool TTableJournal::Remove(QString* ErrorText)
{
    Settle(true);
    FFile.close();
    FValidBytes = 0;
    FValidRecords = 0;
    FIgnoredBytes = 0;
    FFolderUnsynced = false;
    if (!Exists() || QFile::remove(FFileName))
        return true;
    SetError(ErrorText, QStringLiteral("cannot remove %1").arg(FFileName));
    FValidBytes = -1;
    return false;
}

// Each part is its tag in one byte, its length in four, then its bytes: a part of 10 bytes takes
// 15. The length has 32 bits, so a part must stay below 4 GiB.
QByteArray TTableJournal::Pack(const TParts& Parts)
{
    QByteArray record;
    for (const auto& [tag, bytes] : Parts) {
        char head[PartHeaderBytes];
        head[0] = char(tag);
        qToLittleEndian<quint32>(quint32(bytes.size()), head + 1);
        record.append(head, sizeof head);
        record += bytes;
    }
    return record;
}

// Must give the same bytes as Pack, since Unpack reads both. A part without bytes leaves an empty
// piece, which ForBytes passes over.
TTableJournal::TPieces TTableJournal::PackPieces(const TParts& Parts)
{
    TPieces pieces;
    pieces.reserve(2 * Parts.size());
    for (const auto& [tag, bytes] : Parts) {
        QByteArray head(PartHeaderBytes, Qt::Uninitialized);
        head[0] = char(tag);
        qToLittleEndian<quint32>(quint32(bytes.size()), head.data() + 1);
        pieces.push_back(std::move(head));
        pieces.push_back(bytes);
    }
    return pieces;
}

// An empty record parses as no parts. On false, Parts may hold the parts read before the bad one,
// so callers must not use it then.
bool TTableJournal::Unpack(const QByteArray& Record, TParts& Parts)
{
    Parts.clear();
    qint64 at = 0;
    while (at < Record.size()) {
        if (Record.size() - at < 5)
            return false;
        const quint8 tag = quint8(Record[at]);
        const qint64 size = qFromLittleEndian<quint32>(Record.constData() + at + 1);
        at += 5;
        // A record of 9 bytes whose part claims 6 is refused here, as only 4 follow the head.
        if (size > Record.size() - at)
            return false;
        Parts.emplace_back(tag, Record.mid(at, size));
        at += size;
    }
    return true;
}

// Table 3 becomes the tag 0x83, and ReadDeletion clears the bit to get 3 back.
std::pair<quint8, QByteArray> TTableJournal::DeletionPart(quint8 Table, const QByteArray& ID)
{
    return {quint8(Table | DeletionFlag), ID};
}

// 0x80 is refused because it leaves table 0, and 0xFF because it leaves 0x7F, so a table numbered
// 0x7F could not have its deletions read. Table and ID change only on true.
bool TTableJournal::ReadDeletion(const std::pair<quint8, QByteArray>& Part, quint8& Table, QByteArray& ID)
{
    const quint8 table = Part.first & quint8(~DeletionFlag);
    // The notes' tag has the bit too, and is no table's.
    if (!(Part.first & DeletionFlag) || table == 0 || table == (SavedFileTag & ~DeletionFlag) ||
        Part.second.isEmpty() || Part.second.size() > MaxDeletedIDBytes)
        return false;
    Table = table;
    ID = Part.second;
    return true;
}

namespace {

// Table, record index, file size, digest.
constexpr qint64 SavedFileBytes = 1 + 8 + 8 + 32;

} // namespace

// The fixed fields take 17 bytes: table at 0, records at 1, size at 9. Digest must have 32 bytes,
// since UnpackSavedFile accepts only a part of 49.
QByteArray TTableJournal::PackSavedFile(const TSavedFile& Saved)
{
    QByteArray bytes(SavedFileBytes - 32, Qt::Uninitialized);
    bytes[0] = char(Saved.Table);
    qToLittleEndian<qint64>(Saved.Records, bytes.data() + 1);
    qToLittleEndian<qint64>(Saved.Size, bytes.data() + 9);
    bytes += Saved.Digest;
    return Pack({{SavedFileTag, bytes}});
}

bool TTableJournal::UnpackSavedFile(const QByteArray& Record, TSavedFile& Saved)
{
    TParts parts;
    if (!Unpack(Record, parts) || parts.size() != 1 || parts[0].first != SavedFileTag ||
        parts[0].second.size() != SavedFileBytes)
        return false;
    const char* bytes = parts[0].second.constData();
    // Checked in a copy first, so that Saved keeps its old value when the note is refused.
    TSavedFile saved;
    saved.Table = quint8(bytes[0]);
    saved.Records = qFromLittleEndian<qint64>(bytes + 1);
    saved.Size = qFromLittleEndian<qint64>(bytes + 9);
    saved.Digest = parts[0].second.mid(17);
    if (saved.Table == SavedFileTag || saved.Records < 0 || saved.Size < 0)
        return false;
    Saved = saved;
    return true;
}
