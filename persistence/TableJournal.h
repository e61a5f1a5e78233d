#pragma once
// An append-only file of records beside a table file: rows that must be on
// disk at once are appended and synced as one record, far cheaper than
// rewriting the whole table; the table file takes them in later and the
// journal is removed. Each record is framed with its length and a checksum, so
// that a record cut short by a crash (a torn tail) is recognised and left
// out, never applied in part.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace FileSystem {
class TPendingSync;
}

class TTableJournal
{
public:
    // A record larger than this is refused on writing and ends the read.
    static constexpr qint64 MaxRecordBytes = qint64(64) * 1024 * 1024;

    explicit TTableJournal(const QString& FileName);
    ~TTableJournal();
    TTableJournal(const TTableJournal&) = delete;
    TTableJournal& operator=(const TTableJournal&) = delete;

    const QString& FileName() const { return FFileName; }
    bool Exists() const;

    // The complete records in the order they were appended; a missing file
    // has none. What follows the last complete record (a torn or damaged
    // tail) is left out, counted by IgnoredBytes, and cut off by the next
    // Append. False only when the file is there but cannot be read.
    bool Read(std::vector<QByteArray>& Records, QString* ErrorText = nullptr);
    qint64 IgnoredBytes() const { return FIgnoredBytes; }
    // The complete records at the start of a journal's bytes, as Read takes
    // them from its file; gives how many bytes they take, the rest being a
    // torn or damaged tail.
    static qint64 ReadRecords(const QByteArray& Bytes, std::vector<QByteArray>& Records);
    // How many complete records the file holds (reading it when that is not
    // known); -1 when it cannot be read.
    qint64 RecordCount(QString* ErrorText = nullptr);

    // Appends one record and makes it durable (the file's name too, when the
    // append created it: the folder's sync goes on in the kernel beside the
    // file's, and the append is through only once both are). On failure nothing of the record counts: a
    // partly written frame is cut off again or fails its checksum at the next read.
    bool Append(const QByteArray& Record, QString* ErrorText = nullptr);
    // Append() for an event loop: up to WriteSliceBytes of the record are
    // written at once, and each AppendDone() without waiting writes the next
    // slice, so that a large record does not hold the loop; once all of it is
    // written its sync is set going, and AppendDone() tells, once the sync is
    // through, whether the record is durable (writing and waiting for the
    // rest when asked). A record counts only once it is whole and synced: a
    // crash between its slices leaves a tail that reads as torn. Anything else
    // done with the journal meanwhile finishes the append first; the result
    // is kept for AppendDone() all the same, until the next StartAppend().
    bool StartAppend(const QByteArray& Record, QString* ErrorText = nullptr);
    // Several records in one append and one sync: a crash keeps a whole
    // prefix of them.
    bool StartAppend(const std::vector<QByteArray>& Records, QString* ErrorText = nullptr);
    // A record given as pieces that follow each other, so that a large row
    // goes into it without a copy.
    using TPieces = std::vector<QByteArray>;
    bool StartAppend(const std::vector<TPieces>& Records, QString* ErrorText = nullptr);
    std::optional<bool> AppendDone(bool Wait, QString* ErrorText = nullptr);
    // The append started has bytes left to write: its caller comes back to
    // AppendDone() with the next turn, as there is no sync to wake it yet.
    bool AppendWriting() const { return FWrite != nullptr; }
    // Small enough that the file's new pages of one slice cost a moment.
    static constexpr qint64 WriteSliceBytes = qint64(1) * 1024 * 1024;
    // Asked when the folder's sync of a new journal has finished, unless
    // AppendDone() was asked to wait: while it answers true, the append is
    // not through (for the tests, which look at what is told before).
    static inline std::function<bool()> HoldFolderSync;

    // Removes the file once its records are in the table files.
    bool Remove(QString* ErrorText = nullptr);

    // A record of parts, each tagged with a small number (which table a row
    // belongs to), and its reading; false for a record that does not parse.
    using TParts = std::vector<std::pair<quint8, QByteArray>>;
    // What Pack adds to each part.
    static constexpr qint64 PartHeaderBytes = 5;
    static QByteArray Pack(const TParts& Parts);
    // Pack's bytes in pieces: each part's head, and its bytes shared.
    static TPieces PackPieces(const TParts& Parts);
    static bool Unpack(const QByteArray& Record, TParts& Parts);

    // A part that tells of a row deleted from a table rather than merged into
    // it: its tag is the table's with this bit set, its bytes the row's
    // identifier. Table tags stay below it.
    static constexpr quint8 DeletionFlag = 0x80;
    static constexpr qint64 MaxDeletedIDBytes = 1024;
    static std::pair<quint8, QByteArray> DeletionPart(quint8 Table, const QByteArray& ID);
    // The table and identifier of such a part; false for any other part and
    // for one whose table or identifier is out of bounds.
    static bool ReadDeletion(const std::pair<quint8, QByteArray>& Part, quint8& Table, QByteArray& ID);

    // A record that tells which table file took in the records before it:
    // appended before that file takes its name, it names the file by size
    // and digest, so a reader sees whether the file on disk is that one (the
    // rename may not have happened). Its tag is never a table's.
    static constexpr quint8 SavedFileTag = 0xFF;
    struct TSavedFile
    {
        quint8 Table = 0;
        // The file holds the rows of this table of the records before this
        // index, or rows that replaced them.
        qint64 Records = 0;
        qint64 Size = 0;
        QByteArray Digest;
        bool operator==(const TSavedFile&) const = default;
    };
    static QByteArray PackSavedFile(const TSavedFile& Saved);
    // False for a record that is not such a note or does not parse.
    static bool UnpackSavedFile(const QByteArray& Record, TSavedFile& Saved);

private:
    // The records of the append under way and how far they are written.
    struct TWrite;
    bool OpenForAppend(QString* ErrorText);
    // Writes the next slice of the append under way (all of it when asked)
    // and sets its sync going once it is written; false on a failure, which
    // ends the append.
    bool WriteSlice(bool All);
    bool StartSync();
    // Takes in the sync of the record under way, waiting for it when asked;
    // false while it runs.
    bool Settle(bool Wait);
    // After a failed write or sync: whatever reached the file is cut off
    // again; the next append starts at the last complete record in any case.
    void Failed();
    // Failed() in the append under way: its result is false with Error.
    bool Failed(const QString& Error);

    QString FFileName;
    QFile FFile;
    // Where the last complete record ends; -1 until the file was read.
    qint64 FValidBytes = -1;
    qint64 FValidRecords = 0;
    qint64 FIgnoredBytes = 0;
    // The sync of the last record written, its frame's size, and how the
    // last append that was started ended.
    std::unique_ptr<TWrite> FWrite;
    std::unique_ptr<FileSystem::TPendingSync> FSync;
    // The file was created and its name is not yet durable; the folder's
    // sync under way beside the record's.
    bool FFolderUnsynced = false;
    std::unique_ptr<FileSystem::TPendingSync> FFolderSync;
    qint64 FSyncedFrame = 0;
    qint64 FSyncedRecords = 0;
    std::optional<bool> FAppendResult;
    QString FAppendError;
};
