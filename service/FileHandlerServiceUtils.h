#pragma once
// The service's table files: the ten tables, the service options and the
// daily restarter's settings, each in its own file of the database folder.
// They are loaded once at start-up; afterwards only the objects that changed
// are written back, whole, each replacing its file in one step.
//
// Received orders cannot wait for the next save: their rows are made durable
// at once by an append to the receive journal beside the table files. The
// journal is replayed at start-up and removed once the received tables are
// saved, so each of its rows lands in its table exactly once.
#include "persistence/StreamClasses.h"
#include "persistence/TableJournal.h"

#include <QString>
#include <QStringList>

#include <memory>

class TFileHandlerService : public TStreamableClass
{
    QUORVEX_CLASS(TFileHandlerService, TStreamableClass);

public:
    // Loads the twelve files in their fixed order; a missing file leaves its
    // object as it is. Adds one own practice when there is none. A file that
    // exists but cannot be loaded is set aside by the load and reported; only
    // its object starts empty, and the other objects are saved as usual. A
    // damaged file that could not be set aside is never written over. Every
    // file set aside, now or at an earlier start, is reported, and what
    // interrupted saves and hand-overs left behind is tidied up.
    void LoadClasses();
    // Saves every object whose Changed flag is set, in the same order; a
    // failed save leaves the flag set for the next call.
    void SaveClasses();
    bool IsClassesChanged() const;

    // Which table a journaled row belongs to.
    enum TJournalTable : quint8 {
        JournalReceiverMandant = 1,
        JournalReceiverPatient = 2,
        JournalReceiveJob = 3
    };
    // Makes the rows (streamed records, tagged with their table) durable in
    // one append; the tables in memory hold them already. False, reported,
    // when the append fails.
    bool JournalReceived(const TTableJournal::TParts& Rows);

    // The files whose load failed at the last LoadClasses although they were there.
    const QStringList& DamagedFiles() const { return FDamagedFiles; }
    // The set-aside copies of damaged files still in the database folder.
    QStringList SetAsideFiles() const;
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
    void ReportSetAsideFiles() const;
    // Merges the journal's complete records into the received tables and
    // saves them, then removes the journal.
    void ReplayReceiveJournal();
    // Removes the journal once every received table is saved.
    void CompactReceiveJournal();
    // Removes the temporary files of interrupted saves and finishes the
    // hand-over of orders whose receive job was stored.
    void RemoveLeftovers() const;

    QStringList FDamagedFiles;
    std::unique_ptr<TTableJournal> FReceiveJournal;
    // A journal that could not be read is kept for the operator, never removed.
    bool FKeepReceiveJournal = false;
};

// Created and freed by the service's start-up and shut-down.
extern TFileHandlerService* FileHandlerService;
