#pragma once
// The service's table files: the ten tables, the service options and the
// daily restarter's settings, each in its own file of the database folder.
// They are loaded once at start-up; afterwards only the objects that changed
// are written back, whole, each replacing its file in one step.
//
// The save timer's save keeps the event loop going: each changed table is
// staged to bytes a few rows per turn (a snapshot; a change after it leaves
// the table changed for the next save), its large rows' records referred to
// rather than copied, and written and summed for its check a slice per turn,
// a large row's bytes too.
// Every other save, the last one at a stop or restart among them, finishes
// such a save first and then saves all the rest at once.
//
// Received orders cannot wait for the next save: their rows are made durable
// at once by an append to the receive journal beside the table files. The
// journal is replayed at start-up and removed once the received tables are
// saved, so each of its rows lands in its table exactly once. While the
// received tables changed only by journaled rows, the save timer leaves them
// and the journal grows: they are saved and the journal removed once it is
// large against their files (so the rewrite costs each order the same at any
// table size), at a stop and at the next start. Any other change of a
// received table is saved as before, and the journal then removed as soon as
// it can be. Until then a replay must not put a row's journaled state back
// over a later one (a job deleted once handed over would come back): before
// a received table's file takes its name, the journal gets a note naming
// that file by size and digest and how many records its content has taken
// in, and a replay leaves those out for that table while the file on disk
// is the one noted.
//
// The send jobs take the same road: the send pass journals the rows it marks
// as being sent, so that making them durable costs each order the same
// whatever number of jobs the practice keeps. The save timer saves the send
// jobs when a change the journal does not hold is among them, and the
// received tables when one is among theirs; the other group waits.
//
// So do the rows a client merges into the patients and the result tables,
// and the rows a client deletes from any journaled table (by identifier): a
// run of client changes costs one append to the journal, whatever the size
// of those tables. Each of them is a group of its own. What a client changes
// otherwise (a practice, the options) is saved whole, once per run.
#include "persistence/RowBytesCache.h"
#include "persistence/StreamClasses.h"
#include "persistence/TableFileCheck.h"
#include "persistence/TableJournal.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
class QTimer;
namespace FileSystem {
class TSlicedFile;
}

class TFileHandlerService : public TStreamableClass
{
    QUORVEX_CLASS(TFileHandlerService, TStreamableClass);

public:
    // Loads the twelve files in their fixed order; a missing file leaves its
    // object as it is. Adds one own practice when there is none. A file that
    // exists but cannot be loaded is set aside by the load and reported; the
    // other objects are saved as usual. A damaged table (one that cannot be
    // read whole, or whose bytes are not those its check file names) keeps
    // the rows that are still intact, is saved with them at once, and the
    // protocol tells how many rows were kept and lost; another damaged file
    // starts its object empty. A damaged file that could not be set aside is
    // never written over. Every file set aside, now or at an earlier start,
    // is reported, and what interrupted saves and hand-overs left behind is
    // tidied up.
    void LoadClasses();
    // Loads an object's file (the options, the restarter's settings) checked
    // against its check file as a table is: false, reported, when it cannot
    // be read or its check says its bytes were altered since its save (it is
    // then set aside). A file written before there were checks loads
    // unchecked and is saved with one soon.
    bool LoadObjectFile(TStreamableClass& Object, const QString& File);
    TFileHandlerService();
    ~TFileHandlerService() override;

    // Saves every object whose Changed flag is set, in the same order; a
    // failed save leaves the flag set for the next call. A save in slices
    // under way is finished first, so everything is on disk on return.
    void SaveClasses();
    // The same save across turns of the event loop, except for received
    // tables that may wait for their journal to grow; returns at once. A call
    // while such a save is under way has another one follow it, so a table is
    // never staged twice at once and a change made meanwhile is not left for
    // a much later save.
    void StartSaveClasses();
    // Each object's change count (a single object's counts its Changed flag),
    // to tell which changed since.
    using TChangeCounts = std::vector<quint64>;
    TChangeCounts ChangeCounts() const;
    // Saves at once, each in one go, the objects that changed since Before,
    // but for a journaled table whose every unsaved change the journal holds:
    // a client's change is on disk before anyone is told of it. False when a
    // save failed (reported; the object stays changed for the next save).
    bool SaveChangedSince(const TChangeCounts& Before);
    bool IsSaving() const { return FSlicedSave != nullptr; }
    // True while an object has changes that are not yet on disk, also those
    // of a save under way.
    bool IsClassesChanged() const;
    // The table the save in slices stages or writes now, if any.
    const TStreamableCollection* SavingTable() const;
    // A row's record as its SaveToString gives it, written once for the
    // clients, the journal and the table's next save alike: a large row is
    // kept, and that save copies it instead of writing it anew.
    QByteArray RowRecord(const TStreamableCollection& Table, TStreamableCollectionItem& Row);
    // Record, the row's record written elsewhere a step at a time with its
    // record starts (LargeRecords::SaveIn), kept as RowRecord keeps one: the
    // table's next save refers to it instead of writing the large row anew
    // in one turn.
    void KeepRowRecord(const TStreamableCollection& Table, const TStreamableCollectionItem& Row,
                       const QByteArray& Record, const std::vector<qint64>& RecordStarts);
    // The bytes each turn of a save in slices stages or writes at most.
    void SetSaveSliceBytes(qint64 Bytes) { FSaveSliceBytes = Bytes; }
    // Asked before each further step of a save in slices: while it answers
    // true, the save waits and the loop serves everyone else (for the tests,
    // which look at the service and its files between two steps).
    std::function<bool()> HoldSave;

    // Which table a journaled row belongs to.
    enum TJournalTable : quint8 {
        JournalReceiverMandant = 1,
        JournalReceiverPatient = 2,
        JournalReceiveJob = 3,
        JournalSendJob = 4,
        JournalPatient = 5,
        JournalBefundJob = 6,
        JournalReceiverBefundJob = 7
    };
    static constexpr size_t JournaledTables = 7;
    // The tag of a table whose merged rows the journal may hold; 0 for any other.
    static quint8 JournalTagOf(const TStreamableCollection* Table);
    // Makes the rows (streamed records, tagged with their table) durable in
    // one append; the tables in memory hold them already. False, reported,
    // when the append fails.
    bool JournalReceived(const TTableJournal::TParts& Rows);
    // The same for an event loop: the rows are written a slice per call of
    // ReceivedJournaled() and their sync set going; ReceivedJournaled()
    // tells, once it is through, whether they are durable (false reported),
    // and nothing while it runs, unless asked to wait.
    bool StartJournalReceived(const TTableJournal::TParts& Rows);
    std::optional<bool> ReceivedJournaled(bool Wait = false);
    // Rows of the append started are still to be written: the caller comes
    // back with the next turn rather than wait for a sync.
    bool ReceivedJournalWriting() const { return FReceiveJournal && FReceiveJournal->AppendWriting(); }

    // The change counts of the journaled tables (received practices,
    // patients and jobs, send jobs, patients, results, received results).
    using TReceivedCounts = std::array<quint64, JournaledTables>;
    TReceivedCounts ReceivedChangeCounts() const;
    // The received tables changed since Before (taken in the same turn of the
    // event loop) only in rows that the next JournalReceived holds whole. A
    // change made otherwise, before or after, is saved by the save timer as
    // before.
    void ChangedForJournal(const TReceivedCounts& Before);
    // Those rows are not journaled after all: the received tables are saved
    // by the save timer as before.
    void ChangesNotJournaled();
    // The journal size from which the save timer saves the received tables
    // and removes the journal even when only journaled rows changed them; it
    // waits longer while the tables' files are larger than twice that.
    void SetMinJournalBytes(qint64 Bytes) { FMinJournalBytes = Bytes; }
    static constexpr qint64 DefaultMinJournalBytes = qint64(8) * 1024 * 1024;
    // The journal size from which it saves them whatever the tables' size:
    // a start reads the journal back whole.
    static constexpr qint64 MaxJournalBytes = qint64(64) * 1024 * 1024;

    // A run of client changes, to be made durable before anyone hears of it.
    struct TClientChanges
    {
        // Taken before the first change of the run.
        TChangeCounts Before;
        TReceivedCounts JournaledBefore{};
        // The rows merged, tagged with their table, and the rows deleted (see
        // TTableJournal::DeletionPart), in the order of the changes, and how
        // much of each journaled table's change count they account for.
        TTableJournal::TParts Rows;
        TReceivedCounts RowChanges{};
        // Every change of the run merged or deleted one row that Rows holds
        // (or deleted nothing).
        bool RowsOnly = true;
        // Taken when the run ended, for a run made durable later.
        TChangeCounts After;
        TReceivedCounts JournaledAfter{};
    };
    // The rows in one append to the journal; a journaled table that changed
    // only by them is durable with it. Every other object that changed since
    // Before is saved whole, once. False when a change is not yet durable
    // (reported; the object stays changed for the next save).
    bool MakeDurable(const TClientChanges& Changes);
    // How often MakeDurable found something to make durable.
    quint64 DurableRuns() const { return FDurableRuns; }
    // Runs that ended one after the other, in one append whose sync goes on
    // in the kernel, so that the event loop serves other clients meanwhile:
    // only when each run changed nothing but merged rows of journaled tables
    // whose earlier changes are durable. False, with nothing done, for any
    // other (MakeDurable then makes them durable at once) and while runs
    // started so are not through.
    bool StartMakeDurable(const std::vector<TClientChanges>& Runs);
    // Nothing while their sync goes on, unless asked to wait; then whether
    // they are durable. False is reported; their tables then stay changed
    // for a save in one go (SaveChangedSince) or the save timer.
    std::optional<bool> ClientChangesDurable(bool Wait);
    // A client's row merged into a journaled table (its change count went
    // from Before to After), or Deleted from it, on its way to the journal
    // with its run: the save timer leaves a table whose every unsaved change
    // is durable or such a row.
    void RowOnItsWay(quint8 Tag, quint64 Before, quint64 After, bool Deleted = false);

    // The files whose load failed at the last LoadClasses although they were there.
    const QStringList& DamagedFiles() const { return FDamagedFiles; }
    // The set-aside copies of damaged files still in the database folder.
    QStringList SetAsideFiles() const;
    // The service options could not be loaded at the last LoadClasses: their
    // file is there but damaged, or it is gone while a set-aside copy of it
    // lies in the database folder. The service must not run then: it would
    // accept the well-known default password and make a new own key, which
    // partners' orders are not encrypted with. The options are left unchanged
    // by the load, so that nothing writes a fresh file in their place.
    bool OptionsUnreadable() const { return FOptionsUnreadable; }
    // What the operator is told then: the file, its set-aside copies and what
    // to do.
    QString OptionsUnreadableText() const;
    // What the operator is told of one of them, at start and at a client's login.
    static QString SetAsideText(const QString& SetAsideFile);

    QString GetMandantenBinFile() const;
    QString GetReceiverMandantenBinFile() const;
    QString GetTeilnehmerBinFile() const;
    QString GetPatientenBinFile() const;
    QString GetReceiverPatientenBinFile() const;
    QString GetSendJobsBinFile() const;
    QString GetReceiveJobsBinFile() const;
    QString GetBefundJobsBinFile() const;
    QString GetReceiverBefundJobsBinFile() const;
    QString GetConnectionsBinFile() const;
    QString GetServiceOptionsBinFile() const;
    QString GetDailyRestarterBinFile() const;
    QString GetReceiveJournalFile() const;

private:
    // Loads a table file checked against its check file; a damaged one keeps
    // its intact rows and is set aside. Unreadable: the file could not be
    // read at all, and the table's own load has reported it.
    enum class TTableLoad { Loaded, Salvaged, Unreadable };
    TTableLoad LoadTable(TStreamableCollection& Table, const QString& File);
    // The file a table's save replaces, as its check names it: known since
    // the load or the last save, else taken from the disk.
    TableFileCheck::TFileSum ReplacedFile(const QString& File);
    void ReportSetAsideFiles() const;
    // The set-aside copies of the service options.
    QStringList OptionsSetAside() const;
    // Ends the connections the last run left open, at this start.
    void CloseConnectionsLeftOpen();
    // Merges the journal's complete records into the received tables and
    // saves them, then removes the journal. A table's rows from before the
    // last note of its file as it is on disk are in that file already, or
    // were replaced or deleted there since, and are left out.
    void ReplayReceiveJournal();
    // Per received table: the journal's records before this index are in
    // its file as it is on disk now.
    std::array<qint64, JournaledTables> RecordsInFiles(const std::vector<QByteArray>& Records) const;
    // Where the journal stood when a received table's content was taken for
    // its file: the rows of the records before Records are in that content.
    struct TJournalPosition
    {
        int Table = -1;
        qint64 Records = 0;
        quint64 Generation = 0;
    };
    TJournalPosition JournalPosition(const TStreamableCollection* Table);
    // Writes the table's check before the new file takes its name, then the
    // journal's note; false, reported, keeps the old file.
    bool BeforeTableReplace(const QString& File, TableFileCheck::TCheck Check, const TJournalPosition& At);
    // Appends the note that the file of these bytes takes the table's name
    // now, unless nothing before it need be left out; false, reported, when
    // the note cannot be written, and the file must then not take its name.
    bool NoteSavedFile(const TJournalPosition& At, qint64 Size, const QByteArray& Digest);
    // The journal is there to be written to, unless the application's error
    // flag holds every write back (reported).
    bool JournalWritable();
    void ReportJournalFailure(const QString& Error) const;
    // Appends the rows in as few records as they fit, each synced; false,
    // reported, when an append failed.
    bool AppendRows(const TTableJournal::TParts& Rows);
    void NoteInJournal(const TTableJournal::TParts& Rows);
    // Removes the journal once every received table is saved.
    void CompactReceiveJournal();
    // The received table of that index holds nothing unsaved but journaled rows.
    bool OnlyJournaled(size_t Index) const;
    // Or rows on their way to the journal with a client's run.
    bool OnlyJournaledOrOnItsWay(size_t Index) const;
    // So does every table of its group: the received tables, or the send jobs.
    bool GroupOnlyJournaled(size_t Index) const;
    // Takes the result of the runs' append, when it is through (or waits
    // for it): the journal's next append would take its place.
    void SettleClientRuns(bool Wait);
    // The save timer saves every journaled table now, also those changed only
    // by journaled rows: the journal is large, or it must go soon.
    bool ReceivedTablesDue() const;
    // Before and after a save of a table takes its content: what it means
    // for the journal.
    void NoteSnapshot(const TStreamableCollection* Table);
    void NoteSaveFailed(const TStreamableCollection* Table);
    // A save in one go of a table or of another object, with its
    // bookkeeping for the journal.
    bool SaveInOneGo(TStreamableCollection* Table, TStreamableClass* Object, const QString& File);
    // One turn of the save in slices: one step, then the next turn is due.
    void SaveSlice();
    // Rows staged, one small object saved, one slice written, one file's
    // sync started or put in place; false while it waits for a sync in the
    // kernel, and the next step is then not due at once.
    bool SaveStep();
    // Starts the snapshot of the table: its row count, then its rows over the
    // next turns.
    void BeginStaging();
    void StageRows();
    // Drops the table being staged or written; it stays changed.
    void AbandonTable();
    // Commits the file being written, at once, and ends the save in slices.
    void FinishSlicedSave();
    // Replaces the table's file by the staged bytes unless a later save took
    // its place; a failure leaves the table changed.
    void CommitSlicedFile();
    // The table is being staged or written by the save in slices.
    bool IsInSlicedSave(const TStreamableCollection* Table) const;
    // Removes the temporary files of interrupted saves and finishes the
    // hand-over of orders whose receive job was stored.
    void RemoveLeftovers() const;

    QStringList FDamagedFiles;
    // Per table file: what is on disk, as far as this process knows.
    QHash<QString, TableFileCheck::TFileSum> FOnDisk;
    bool FOptionsUnreadable = false;
    std::unique_ptr<TTableJournal> FReceiveJournal;
    // A journal that could not be read is kept for the operator, never removed.
    bool FKeepReceiveJournal = false;
    // Counts the journals removed, so that a position in a journal since
    // removed is not taken for one in the journal that followed it.
    quint64 FJournalGeneration = 0;
    // Per received table: up to which change count every unsaved change of
    // it is a journaled row; nothing when Covered is false.
    struct TJournalCoverage
    {
        quint64 Count = 0;
        bool Covered = false;
    };
    std::array<TJournalCoverage, JournaledTables> FCoverage;
    // Per journaled table: the journal holds rows of it (once they are
    // written, or were being written). Only then does a save of the table
    // concern the journal.
    std::array<bool, JournaledTables> FInJournal{};
    // A received table went to its file with changes the journal does not
    // hold while the journal had older rows, which a replay would put back:
    // the journal must go with the next save.
    bool FCompactDue = false;
    qint64 FMinJournalBytes = DefaultMinJournalBytes;
    quint64 FDurableRuns = 0;
    // Per journaled table: up to which change count every change is covered
    // or a client's row on its way (see RowOnItsWay).
    std::array<quint64, JournaledTables> FAhead{};
    // The runs whose append's sync is under way, and once it is through, its result.
    struct TClientRuns
    {
        std::vector<std::pair<TReceivedCounts, TReceivedCounts>> Spans;
        std::optional<bool> Result;
    };
    std::unique_ptr<TClientRuns> FClientRuns;
    // A receive's append was started and its result not yet taken.
    bool FReceiveAppendStarted = false;

    struct TSlicedSave;
    std::unique_ptr<TSlicedSave> FSlicedSave;
    // Per table, its large rows as the last staging wrote them.
    std::map<const TStreamableCollection*, TRowBytesCache> FStagedRows;
    std::unique_ptr<QTimer> FSliceTimer;
    // Wakes the save when a sync in the kernel has finished.
    std::unique_ptr<QSocketNotifier> FSyncNotifier;
    qint64 FSaveSliceBytes;
};

// Created and freed by the service's start-up and shut-down.
extern TFileHandlerService* FileHandlerService;

class TSendJob;
// A send job's record through the service's RowRecord, or written as its
// SaveToString when there is no service.
QByteArray SendJobRecord(TSendJob& Job);
