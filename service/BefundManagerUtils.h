#pragma once
// The results of the site's information system: every 22 s the result manager
// looks into the folder PfadVomKIS, matches each LDT file to a received order
// by the order number its name begins with ("<order number>[_...]-<message
// identifier>..."), archives it with its PDF in the service's folder
// "ZurPraxis", files a result job and tells the clients. Also the file listing
// the poll works on.
//
// No result is lost on the way: a file is taken only once its size and time
// have stood still since the previous pass and its last line has its line
// end (a cut file waits until it is whole), a source is deleted only after its
// archive copy is complete, and an LDT file that matches no order goes into the
// quarantine folder "BefundeOhneAuftrag" of the database folder, not away.
// Nothing archived is replaced: a result whose name an earlier one holds is
// archived as "<name> (2).<ext>" and so on, its PDF numbered alike. A copy
// that a run killed before it saved its result job left behind is used again
// when its source is taken anew, not archived a second time.
#include "core/GlobalDefines.h"
#include "persistence/ClassInfo.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QTimer;
class TFilenameItems;
namespace FileSystem {
class TReadInSlices;
class TSlicedFile;
} // namespace FileSystem

// One file of a folder listing.
class TFilenameItem : public TPersistent, private TAllocCounted
{
    QUORVEX_CLASS(TFilenameItem, TPersistent);

public:
    explicit TFilenameItem(TFilenameItems* Collection = nullptr);

    TFilenameItems* Collection() const { return FCollection; }
    void SetCollection(TFilenameItems* Value) { FCollection = Value; }

    // Path with its trailing "/" ensured, then Name.
    QString FullName() const;
    // Name, size, date-time in the short format and attributes, joined by "|".
    QString DisplayValues() const;

    // The file name with its extension, no folder.
    QUORVEX_PROPERTY(QString, Name);
    // The folder as listed, with a trailing "/".
    QUORVEX_PROPERTY(QString, Path);
    // The size in bytes; larger files show the largest value that fits.
    QUORVEX_PROPERTY(qint32, Size);
    // The last-write time, local time.
    QUORVEX_PROPERTY(double, DateTime);
    // Windows attribute bits: 0x20 (archive) for every file, 0x01 when it is
    // read-only for its owner.
    QUORVEX_PROPERTY(qint32, Attr);

private:
    TFilenameItems* FCollection = nullptr;
};

enum TFilenameItemsSortItem { fisiName, fisiDateTime, fisiSize, fisiAttr };

class TFilenameItems : private TAllocCounted
{
public:
    TFilenameItems() = default;
    ~TFilenameItems();
    TFilenameItems(const TFilenameItems&) = delete;
    TFilenameItems& operator=(const TFilenameItems&) = delete;

    // A new empty item at the end, owned by the list.
    TFilenameItem* Add();
    int Count() const { return int(FItems.size()); }
    TFilenameItem* Items(int Index) const { return FItems.at(std::size_t(Index)).get(); }
    // Takes over the properties of Value into the item at Index.
    void SetItems(int Index, const TFilenameItem& Value);
    void Clear() { FItems.clear(); }

    // The first item whose FullName (IndexOfName) or Name (IndexOfShortName)
    // equals the text ignoring case; -1 when none does.
    int IndexOfName(const QString& Name) const;
    int IndexOfShortName(const QString& Name) const;

    // Ascending by the key; names with ASCII letters upper-cased, then by
    // character code. Equal keys keep no particular order.
    void Sort(TFilenameItemsSortItem SortItem);

private:
    std::vector<std::unique_ptr<TFilenameItem>> FItems;
};

// Fills the list with the files of the folder that match the mask (empty means
// "*.*"), in the listing's order, and returns their number. With CreateNew, or
// when List is null, a new list is stored in List; the caller owns it, and a
// list that was there is left to its owner. An empty folder text gives 0.
int GetFilenameItems(TFilenameItems*& List, const QString& Folder, const QString& Mask, bool CreateNew);

// Deletes the file, trying up to 11 times at once, with a ptError entry for each
// of the 10 retries and for the final failure. Whether it was deleted.
bool TryDeleteFile(const QString& FileName);

class TBefundManager : public TPersistent
{
    QUORVEX_CLASS(TBefundManager, TPersistent);

public:
    static constexpr int PollInterval = 22000;
    static constexpr const char* ArchiveFolderName = "ZurPraxis";
    static constexpr const char* QuarantineFolderName = "BefundeOhneAuftrag";
    // An LDT file and its PDF of at least this many bytes together are
    // archived in steps, read and written a slice at a time, each in a turn
    // of the event loop of its own; the passes wait meanwhile. The copies
    // replace nothing and stand under their names only once whole.
    static constexpr qint64 StepwiseArchiveBytes = qint64(2) * 1024 * 1024;
    static constexpr qint64 ArchiveSliceBytes = qint64(2) * 1024 * 1024;

    TBefundManager();
    ~TBefundManager() override;

    // Only in the service (IsServiceApplication): creates and starts the poll
    // timer.
    void InitialisizeTimer();
    // Only in the service: stops the poll timer.
    void StopTimer();
    // One poll pass; the timer is off meanwhile, so passes never overlap.
    void TimerPollBefundeOnTimer();

    QTimer* TimerPollBefunde() const { return FTimerPollBefunde.get(); }
    // Whether a large pair is being archived in steps.
    bool IsArchiving() const { return bool(FArchiving); }
    // Archives the pair under way at once; the service's stop, before its
    // last save keeps the pair's result job (its sources go only then).
    void FinishArchiving();

    static QString ArchiveFolder();
    static QString QuarantineFolder();

private:
    // What a file looked like when a pass saw it.
    struct TFileState
    {
        qint32 Size = 0;
        double DateTime = 0;
        bool operator==(const TFileState&) const = default;
    };
    // An LDT file whose result job is filed, with its PDF (empty when none).
    struct TTaken
    {
        QString LDTSource;
        QString PDFSource;
        TFileState State;
    };

    // A pair being archived, with what its result job is made of.
    struct TArchiving
    {
        QString LDTSource;
        QString PDFSource; // empty: none
        QString ExpectedPDF;
        QString KISFolder;
        QString LDTTarget;
        QString PDFTarget;
        TFileState State;
        QByteArray ReceiveJobID;
        QString AuftragsNummerRaw;
        QString MessageIDFromKIS;
        QByteArray Auftragsnummer;
        // In steps: the file being read, then written.
        bool CopyingPDF = false;
        QDateTime Modified;
        std::unique_ptr<FileSystem::TReadInSlices> Reading;
        std::unique_ptr<FileSystem::TSlicedFile> Writing;
        bool Waits = false;
    };

    void PollFolder(const QString& KISFolder);
    // Reports the copy that failed; a failed PDF takes its LDT's copy away.
    static void ArchiveFailed(const TArchiving& Archiving, bool PDF);
    // The archived pair's result job, told to the clients; its sources go
    // with DeleteTakenSources().
    void FileArchived(const TArchiving& Archiving);
    void StartArchiving(TArchiving Archiving);
    // The next step: true once the pair is archived, false (reported) when
    // a copy failed, nothing while more is left. Wait: a copy's commit waits
    // for the kernel's syncs instead of coming back to them.
    static std::optional<bool> ArchiveStep(TArchiving& Archiving, bool Wait);
    void AdvanceArchiving(bool Wait = false);
    bool IsSettled(const TFilenameItem& Item) const;
    void TakeLDTFile(const TFilenameItem& Item, const TFilenameItems& List, const QString& KISFolder);
    void Quarantine(const TFilenameItem& Item, const QString& PDFSource, const QString& Reason);
    void DeleteTakenSources();
    // What the archive holds of the result file Source: Filed when a result
    // job of the receive job names a copy of Name (under its own name or
    // numbered) with Source's bytes; else Leftover, the number of such a
    // copy that no result job names (and whose PDF, when PDFSource is given,
    // is missing or PDFSource's bytes, named by none either), 0 when none.
    struct TArchived
    {
        bool Filed = false;
        int Leftover = 0;
    };
    TArchived FindArchived(const QByteArray& ReceiveJobID, const QString& Source, const QString& Name,
                           const QString& PDFSource) const;

    std::unique_ptr<QTimer> FTimerPollBefunde;
    std::unique_ptr<TArchiving> FArchiving;
    std::unique_ptr<QTimer> FTimerArchiving;
    // The poll timer ran when a pass met the pair being archived.
    bool FResumePolling = false;
    // The information system's folder last reported as not writable: told
    // once, not with every pass.
    QString FNotWritable;
    // The files the previous pass saw and left, by full name.
    QHash<QString, TFileState> FLastSeen;
    // LDT files whose result job exists but whose deletion failed: they are
    // only deleted again, never announced a second time.
    QHash<QString, TFileState> FAnnounced;
    // LDT files that end in the middle of a line, told once: they wait
    // until they are whole.
    QSet<QString> FCut;
    // The PDFs that went with their LDT file in this pass.
    QSet<QString> FDone;
    // The LDT files of this pass whose sources go once the jobs are saved.
    std::vector<TTaken> FTaken;
};

extern TBefundManager* BefundManager;
