#include "service/FileHandlerServiceUtils.h"

#include "core/ContentDigest.h"
#include "core/FolderDefs.h"
#include "core/GlobalDefines.h"
#include "core/ProtocolUtils.h"
#include "core/StreamUtils.h"
#include "core/WMisc.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "persistence/StagedFileBytes.h"
#include "persistence/StreamClassesSupport.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "service/DailyRestarterUtils.h"
#include "service/LDTManagerUtils.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

TFileHandlerService* FileHandlerService = nullptr;

QUORVEX_FIELDS(TFileHandlerService)
{
    return {};
}

namespace {

const QString LoadClassesText = QStringLiteral("TFileHandlerService.LoadClasses... ");
const QString JournalText = QStringLiteral("TFileHandlerService.ReceiveJournal... ");

void Report(TProtocolType Type, const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

// The receive job's identifier of a name of the information system's folder:
// "<ID>.xml", the order document, and ".<ID>.part", its staged form.
QByteArray OrderDocumentID(const QString& Name)
{
    if (!Name.endsWith(QLatin1String(".xml")))
        return {};
    const QByteArray id = Name.chopped(4).toLatin1();
    return WMisc::IsGUIDText(id) ? id : QByteArray();
}

QByteArray StagedOrderID(const QString& Name)
{
    if (!Name.startsWith(QLatin1Char('.')) || !Name.endsWith(QLatin1String(".part")))
        return {};
    const QByteArray id = Name.mid(1, Name.size() - 6).toLatin1();
    return WMisc::IsGUIDText(id) ? id : QByteArray();
}

using TFileObject = std::variant<TStreamableCollection*, TStreamableClass*>;

struct TTableFile
{
    const char* Name;
    TFileObject Object;
};

// The twelve files in the order in which they are loaded and saved.
std::vector<TTableFile> TableFiles()
{
    return {
        {"Mandanten.bin", Mandanten},
        {"ReceiverMandanten.bin", ReceiverMandanten},
        {"Teilnehmer.bin", Teilnehmers},
        {"Patienten.bin", Patienten},
        {"ReceiverPatienten.bin", ReceiverPatienten},
        {"SendJobs.bin", SendJobs},
        {"ReceiveJobs.bin", ReceiveJobs},
        {"BefundJobs.bin", BefundJobs},
        {"ReceiverBefundJobs.bin", ReceiverBefundJobs},
        {"Connections.bin", Connections},
        {"ServiceOptions.bin", ServiceOptions},
        {"DailyRestarter.bin", DailyRestarter},
    };
}

QString FileName(const char* Name)
{
    return FolderDefs::DatabaseFolder + QLatin1Char('/') + QString::fromLatin1(Name);
}

TStreamableCollection* TableOf(const TFileObject& Object)
{
    auto* const* table = std::get_if<TStreamableCollection*>(&Object);
    return table ? *table : nullptr;
}

TStreamableClass* ObjectOf(const TFileObject& Object)
{
    auto* const* object = std::get_if<TStreamableClass*>(&Object);
    return object ? *object : nullptr;
}

// The journaled tables in the order of TReceivedCounts, and their files.
std::array<TStreamableCollection*, TFileHandlerService::JournaledTables> ReceivedTables()
{
    return {ReceiverMandanten, ReceiverPatienten, ReceiveJobs,       SendJobs,
            Patienten,         BefundJobs,        ReceiverBefundJobs};
}

constexpr std::array<const char*, TFileHandlerService::JournaledTables> ReceivedFiles = {
    "ReceiverMandanten.bin", "ReceiverPatienten.bin", "ReceiveJobs.bin",       "SendJobs.bin",
    "Patienten.bin",         "BefundJobs.bin",        "ReceiverBefundJobs.bin"};

// The received tables come first and are saved together; each table from
// this index on is a group of its own.
constexpr size_t SendJobsIndex = 3;

// The journal's tag of the journaled table of that index.
quint8 JournalTag(size_t Index)
{
    static_assert(TFileHandlerService::JournalReceiverMandant == 1 &&
                  TFileHandlerService::JournalReceiverPatient == 2 &&
                  TFileHandlerService::JournalReceiveJob == 3 && TFileHandlerService::JournalSendJob == 4 &&
                  TFileHandlerService::JournalPatient == 5 && TFileHandlerService::JournalBefundJob == 6 &&
                  TFileHandlerService::JournalReceiverBefundJob == 7);
    return quint8(Index + 1);
}

// The index of the journaled table of that journal tag, of a row merged or
// deleted; past the tables for a tag that is none of theirs (0 included).
size_t JournalIndex(quint8 Tag)
{
    return size_t(Tag & quint8(~TTableJournal::DeletionFlag)) - 1;
}

int ReceivedIndex(const TStreamableCollection* Table)
{
    const auto tables = ReceivedTables();
    const auto at = std::find(tables.begin(), tables.end(), Table);
    return Table && at != tables.end() ? int(at - tables.begin()) : -1;
}

// The tables whose rows the receive journal holds.
bool IsReceivedTable(const TTableFile& File)
{
    return ReceivedIndex(TableOf(File.Object)) >= 0;
}

// As the table's own save reports it.
void ReportSaveFailure(const TStreamableCollection& Table, const QString& Error)
{
    Report(ptException, CodePage::AnsiToUnicode(Table.ClassName() + ".SaveToFile... ") + Error);
}

bool IsChanged(const TFileObject& Object)
{
    return std::visit([](auto* o) { return o && o->Changed; }, Object);
}

} // namespace

TFileHandlerService::TFileHandlerService() : FSaveSliceBytes(FileSystem::TSlicedFile::DefaultSliceBytes) {}

TFileHandlerService::~TFileHandlerService() = default;

void TFileHandlerService::LoadClasses()
{
    // The tables are replaced: a save of what they held before is dropped.
    // Their files still hold that, as the save had not replaced them yet.
    FSlicedSave.reset();
    FDamagedFiles.clear();
    FOnDisk.clear();
    // A damaged file costs only its own rows: the load sets it aside (or, when
    // it cannot, keeps it from being written over) and the other tables are
    // loaded and saved as usual.
    std::vector<TTableFile> salvaged;
    for (const TTableFile& file : TableFiles()) {
        const QString name = FileName(file.Name);
        const bool existed = QFileInfo::exists(name);
        if (TStreamableCollection* table = TableOf(file.Object); table && existed) {
            const TTableLoad load = LoadTable(*table, name);
            if (load == TTableLoad::Loaded)
                continue;
            if (load == TTableLoad::Salvaged) {
                FDamagedFiles.append(name);
                salvaged.push_back(file);
                continue;
            }
        } else if (TStreamableClass* object = ObjectOf(file.Object); object && existed) {
            if (LoadObjectFile(*object, name))
                continue;
        } else if (!existed) {
            continue;
        }
        FDamagedFiles.append(name);
        Report(ptError, LoadClassesText + name + QStringLiteral(" konnte nicht geladen werden!"));
    }
    ReplayReceiveJournal();
    CloseConnectionsLeftOpen();
    // Indexed before any client is served: building the index of a large
    // table at the first change a client sends would hold up every other
    // client's answer for as long.
    for (const TTableFile& file : TableFiles())
        if (const auto* table = dynamic_cast<const TIDCollection*>(TableOf(file.Object)))
            table->BuildIndex();
    // The rows kept of a damaged table go into a new file at once: its old
    // one lies aside, and without a new one the next start would have none.
    for (const TTableFile& file : salvaged)
        if (IsChanged(file.Object))
            SaveInOneGo(TableOf(file.Object), nullptr, FileName(file.Name));
    // The received tables now hold what their files hold, or are saved as
    // usual; a journal that is still there goes with the next save.
    const auto tables = ReceivedTables();
    for (size_t i = 0; i < tables.size(); ++i) {
        FCoverage[i] = {tables[i] ? tables[i]->ChangeCount() : 0, tables[i] && !tables[i]->Changed};
        FAhead[i] = FCoverage[i].Count;
    }
    FCompactDue = FReceiveJournal->Exists();
    ReportSetAsideFiles();
    // A damaged practice table gets no new practice: that row would be saved
    // in place of the practices the file held.
    if (Mandanten && Mandanten->Count() == 0 && !FDamagedFiles.contains(GetMandantenBinFile()))
        Mandanten->Add();
    const QString options = GetServiceOptionsBinFile();
    FOptionsUnreadable =
        FDamagedFiles.contains(options) || (!QFileInfo::exists(options) && !OptionsSetAside().isEmpty());
    if (ServiceOptions && !FOptionsUnreadable) {
        // A first start saves the new identity and own key, which partners
        // encrypt with, even on a machine whose MAC address is unknown.
        if (!QFileInfo::exists(options))
            ServiceOptions->Change();
        ServiceOptions->SetMacAddress(WMisc::GetMACAddress());
    }
    RemoveLeftovers();
}

bool TFileHandlerService::LoadObjectFile(TStreamableClass& Object, const QString& File)
{
    // The check of a file set aside checks nothing that is there: a copy
    // put back from a backup in its place must load.
    const auto setAside = [&File] {
        if (!QFileInfo::exists(File))
            QFile::remove(TableFileCheck::CheckFileOf(File));
        return false;
    };
    QByteArray bytes;
    QString error;
    bool unchecked = true;
    // One that cannot be read at all is the object's own load's to report.
    if (FileSystem::ReadWholeFile(File, bytes, &error)) {
        const TableFileCheck::TFileSum onDisk = TableFileCheck::SumOf(bytes);
        TableFileCheck::TCheck check;
        switch (TableFileCheck::Read(File, check, &error)) {
        case TableFileCheck::TReadResult::Read:
            // An altered byte may still read as a valid record (another
            // password hash, another folder): only the check tells.
            if (onDisk != check.Written && onDisk != check.Replaced) {
                StreamClassesSupport::KeepUnreadableFile(File, Object.ClassName() + ".LoadFromFile... ");
                Report(ptError,
                       LoadClassesText + File + QStringLiteral(" ist beschädigt (Prüfsumme falsch)!"));
                return setAside();
            }
            FOnDisk.insert(File, onDisk);
            unchecked = false;
            break;
        case TableFileCheck::TReadResult::Unreadable:
            Report(ptWarning, LoadClassesText + TableFileCheck::CheckFileOf(File) +
                                  QStringLiteral(" ist nicht lesbar (") + error + QStringLiteral("), ") +
                                  File + QStringLiteral(" wird ungeprüft geladen."));
            break;
        case TableFileCheck::TReadResult::Missing:
            break;
        }
    }
    if (!Object.LoadFromFile(File))
        return setAside();
    // Written before there were checks, or its check lost: saved with one.
    if (unchecked)
        Object.Change();
    return true;
}

void TFileHandlerService::CloseConnectionsLeftOpen()
{
    if (!Connections)
        return;
    // A partner connection this service did not see end (it was stopped or
    // died meanwhile) ended by this start at the latest: no connection is
    // open before the service runs.
    const double now = Clock::Now();
    for (int i = 0; i < Connections->Count(); ++i) {
        TConnection* row = Connections->GetItem(i);
        if (row->ConnectEnd() <= 1.0)
            row->SetConnectEnd(now);
    }
}

TFileHandlerService::TTableLoad TFileHandlerService::LoadTable(TStreamableCollection& Table,
                                                               const QString& File)
{
    QByteArray bytes;
    QString error;
    // An encrypted table, or one that cannot be read at all, is the table's
    // own load's to handle.
    if (Table.OnGetCryptKey || !FileSystem::ReadWholeFile(File, bytes, &error))
        return Table.LoadFromFile(File) ? TTableLoad::Loaded : TTableLoad::Unreadable;
    const TableFileCheck::TFileSum onDisk = TableFileCheck::SumOf(bytes);
    FOnDisk.insert(File, onDisk);
    TableFileCheck::TCheck check;
    const TableFileCheck::TReadResult read = TableFileCheck::Read(File, check, &error);
    if (read == TableFileCheck::TReadResult::Unreadable)
        Report(ptWarning, LoadClassesText + TableFileCheck::CheckFileOf(File) +
                              QStringLiteral(" ist nicht lesbar (") + error + QStringLiteral("), ") + File +
                              QStringLiteral(" wird ungeprüft geladen."));
    const bool checked = read == TableFileCheck::TReadResult::Read;
    const bool intact = !checked || onDisk == check.Written || onDisk == check.Replaced;
    if (intact) {
        Table.BeginUpdate();
        QBuffer buffer;
        StreamUtils::StringToMemoryStream(bytes, buffer, false);
        const bool loaded = Table.LoadFromStream(buffer);
        Table.EndUpdate();
        if (loaded) {
            Table.Changed = false;
            return TTableLoad::Loaded;
        }
    }
    // The check frames the rows of the file it was written for; a file the
    // size of the one it replaced is framed by its own end positions, and so
    // is one of several rows none of which fits the check: another table
    // (one put back from a backup without its check, say).
    int lost = 0;
    TStreamableCollection::TRows rows;
    bool framed = false;
    if (checked && (onDisk.Size == check.Written.Size || onDisk.Size != check.Replaced.Size)) {
        int altered = 0;
        const TStreamableCollection::TSpans spans = TableFileCheck::IntactRows(bytes, check, altered);
        if (!spans.empty() || check.Rows.size() < 2) {
            rows = Table.SalvageRows(bytes, &spans, lost);
            lost += altered;
            framed = true;
        }
    }
    if (!framed)
        rows = Table.SalvageRows(bytes, nullptr, lost);
    const int kept = int(rows.size());
    Table.ReplaceRows(std::move(rows));
    // Saved anew with what is kept once the file lies aside.
    Table.Changed = true;
    StreamClassesSupport::KeepUnreadableFile(File, Table.ClassName() + ".LoadFromFile... ");
    if (!QFileInfo::exists(File))
        FOnDisk.insert(File, {});
    Report(ptError, LoadClassesText + File +
                        (intact ? QStringLiteral(" ist beschädigt: ")
                                : QStringLiteral(" ist beschädigt (Prüfsumme falsch): ")) +
                        QStringLiteral("%1 Zeilen übernommen, %2 Zeilen verloren.").arg(kept).arg(lost));
    return TTableLoad::Salvaged;
}

TableFileCheck::TFileSum TFileHandlerService::ReplacedFile(const QString& File)
{
    if (const auto known = FOnDisk.constFind(File); known != FOnDisk.constEnd())
        return *known;
    TableFileCheck::TFileSum sum;
    if (QFileInfo::exists(File) && !TContentDigest::OfFile(File, sum.Digest, sum.Size))
        sum = {};
    return sum;
}

bool TFileHandlerService::BeforeTableReplace(const QString& File, TableFileCheck::TCheck Check,
                                             const TJournalPosition& At)
{
    Check.Replaced = ReplacedFile(File);
    QString error;
    if (!TableFileCheck::Write(File, Check, &error)) {
        Report(ptError, QStringLiteral("TFileHandlerService.SaveClasses... ") +
                            TableFileCheck::CheckFileOf(File) +
                            QStringLiteral(" kann nicht geschrieben werden, die Tabelle wird später "
                                           "gespeichert: ") +
                            error);
        return false;
    }
    return At.Records <= 0 || NoteSavedFile(At, Check.Written.Size, Check.Written.Digest);
}

QStringList TFileHandlerService::SetAsideFiles() const
{
    QStringList files;
    const QDir folder(FolderDefs::DatabaseFolder);
    for (const TTableFile& file : TableFiles()) {
        const QStringList names =
            folder.entryList({QString::fromLatin1(file.Name) +
                              QLatin1String(StreamClasses::UnreadableSuffix) + QLatin1Char('*')},
                             QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& name : names)
            files << folder.filePath(name);
    }
    return files;
}

QStringList TFileHandlerService::OptionsSetAside() const
{
    const QString prefix = GetServiceOptionsBinFile() + QLatin1String(StreamClasses::UnreadableSuffix);
    QStringList copies = SetAsideFiles();
    copies.removeIf([&prefix](const QString& File) { return !File.startsWith(prefix); });
    return copies;
}

QString TFileHandlerService::OptionsUnreadableText() const
{
    const QString options = GetServiceOptionsBinFile();
    const QStringList aside = OptionsSetAside();
    const bool inPlace = QFileInfo::exists(options);
    QString text = QStringLiteral("Die Dienstoptionen ") + options + QStringLiteral(" sind nicht lesbar");
    if (!aside.isEmpty())
        text += QStringLiteral(" (beiseitegelegt als ") + aside.join(QStringLiteral(", ")) + QLatin1Char(')');
    text +=
        QStringLiteral(". Ohne sie gälten das bekannte Standardpasswort und ein neuer eigener "
                       "Schlüssel, den die Partner nicht kennen: der Dienst startet nicht. Stellen Sie ") +
        options + QStringLiteral(" aus einer Sicherung wieder her, oder verschieben Sie ") +
        (inPlace ? options : aside.join(QStringLiteral(", "))) + QStringLiteral(" aus dem Ordner ") +
        FolderDefs::DatabaseFolder +
        QStringLiteral(", damit der Dienst wie eine neue Installation startet (neues Passwort, neuer "
                       "Schlüssel).");
    return text;
}

QString TFileHandlerService::SetAsideText(const QString& SetAsideFile)
{
    const QString original =
        SetAsideFile.left(SetAsideFile.lastIndexOf(QLatin1String(StreamClasses::UnreadableSuffix)));
    return QStringLiteral("Die Datei ") + original +
           QStringLiteral(" war nicht lesbar und liegt beiseite als ") + SetAsideFile +
           QStringLiteral(
               ": ihre Daten fehlen dem Dienst. Diese Meldung endet, wenn die beiseitegelegte Datei "
               "entfernt ist.");
}

void TFileHandlerService::ReportSetAsideFiles() const
{
    for (const QString& file : SetAsideFiles())
        Report(ptError, LoadClassesText + SetAsideText(file));
}

void TFileHandlerService::RemoveLeftovers() const
{
    const QString method = QStringLiteral("TFileHandlerService.RemoveLeftovers... ");
    const auto remove = [&method](const QString& File) {
        if (QFile::remove(File))
            Report(ptInfo, method + QStringLiteral("Rest einer abgebrochenen Speicherung entfernt: ") + File);
        else
            Report(ptWarning, method + File + QStringLiteral(" kann nicht entfernt werden!"));
    };
    // The database folder and its subfolders hold only the service's own
    // files: every temporary file of an interrupted save there is ours.
    QStringList folders{FolderDefs::DatabaseFolder};
    const QDir database(FolderDefs::DatabaseFolder);
    for (const QString& sub : database.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        folders << database.filePath(sub);
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (!FileSystem::TemporaryTarget(name).isEmpty())
                remove(dir.filePath(name));
    }

    // The result folders are shared with the practice's software: only the
    // temporary files of fetched results filed there are looked at. Both
    // often are one folder, which may hold many files: it is read once.
    if (ServiceOptions) {
        QMap<QString, QList<QLatin1String>> results;
        for (const auto& [folder, extension] :
             {std::pair{ServiceOptions->LDTAblageFolder(), QLatin1String(".ldt")},
              std::pair{ServiceOptions->PDFAblageFolder(), QLatin1String(".pdf")}})
            if (!folder.isEmpty())
                results[QDir::cleanPath(folder)].append(extension);
        for (auto result = results.cbegin(); result != results.cend(); ++result) {
            const QDir dir(result.key());
            for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                const QString target = FileSystem::TemporaryTarget(name);
                if (std::any_of(result->begin(), result->end(), [&target](QLatin1String Extension) {
                        return target.endsWith(Extension, Qt::CaseInsensitive);
                    }))
                    remove(dir.filePath(name));
            }
        }
    }

    // The information system's folder is shared: only the names of the
    // service's own order documents are looked at there.
    const QString kis = ServiceOptions ? ServiceOptions->PfadZumKIS() : QString();
    if (kis.isEmpty())
        return;
    const QDir dir(kis);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString target = FileSystem::TemporaryTarget(name);
        if (!target.isEmpty()) {
            if (OrderDocumentID(target).isEmpty() && StagedOrderID(target).isEmpty())
                continue;
            remove(dir.filePath(name));
            continue;
        }
        const QByteArray staged = StagedOrderID(name);
        if (staged.isEmpty())
            continue;
        // A staged order whose receive job was stored had only its hand-over
        // left: it is finished now. One whose job was not stored was never
        // acknowledged: the partner's next delivery stages it anew.
        if (!ReceiveJobs || ReceiveJobs->IndexOfID(staged) < 0) {
            remove(dir.filePath(name));
            continue;
        }
        if (LDTManager && LDTManager->PublishLaborauftragFile(staged) == TKISOrderResult::Written)
            Report(ptWarning, method + QStringLiteral("Auftrag ") + CodePage::AnsiToUnicode(staged) +
                                  QStringLiteral(" war gespeichert, aber nicht übergeben: jetzt an das KIS "
                                                 "übergeben."));
    }
}

void TFileHandlerService::SaveClasses()
{
    FinishSlicedSave();
    for (const TTableFile& file : TableFiles())
        if (IsChanged(file.Object))
            SaveInOneGo(TableOf(file.Object), ObjectOf(file.Object), FileName(file.Name));
    CompactReceiveJournal();
}

TFileHandlerService::TChangeCounts TFileHandlerService::ChangeCounts() const
{
    TChangeCounts counts;
    for (const TTableFile& file : TableFiles()) {
        const TStreamableCollection* table = TableOf(file.Object);
        counts.push_back(table ? table->ChangeCount() : quint64(IsChanged(file.Object)));
    }
    return counts;
}

QByteArray TFileHandlerService::RowRecord(const TStreamableCollection& Table, TStreamableCollectionItem& Row)
{
    return FStagedRows[&Table].Record(Row);
}

QByteArray SendJobRecord(TSendJob& Job)
{
    return FileHandlerService && SendJobs ? FileHandlerService->RowRecord(*SendJobs, Job)
                                          : Job.SaveToString();
}

void TFileHandlerService::KeepRowRecord(const TStreamableCollection& Table,
                                        const TStreamableCollectionItem& Row, const QByteArray& Record,
                                        const std::vector<qint64>& RecordStarts)
{
    FStagedRows[&Table].Adopt(Row, Record, RecordStarts);
}

bool TFileHandlerService::SaveChangedSince(const TChangeCounts& Before)
{
    const std::vector<TTableFile> files = TableFiles();
    const TChangeCounts now = ChangeCounts();
    bool saved = true;
    for (size_t i = 0; i < files.size(); ++i) {
        TStreamableCollection* table = TableOf(files[i].Object);
        const bool changed = i >= Before.size() || now[i] != Before[i] || !table;
        if (!changed || !IsChanged(files[i].Object))
            continue;
        // Durable already: the journal holds every change it has not saved.
        if (const int index = ReceivedIndex(table); index >= 0 && OnlyJournaled(size_t(index)))
            continue;
        // A snapshot of it under way would miss the change: this save takes its place.
        if (IsInSlicedSave(table))
            AbandonTable();
        saved = SaveInOneGo(table, ObjectOf(files[i].Object), FileName(files[i].Name)) && saved;
    }
    CompactReceiveJournal();
    return saved;
}

bool TFileHandlerService::SaveInOneGo(TStreamableCollection* Table, TStreamableClass* Object,
                                      const QString& File)
{
    if (Object) {
        TableFileCheck::TFileSum written;
        const bool saved = Object->SaveToFile(File, [this, &File, &written](QByteArrayView Bytes) {
            TableFileCheck::TCheck check;
            check.Written = written = TableFileCheck::SumOf(Bytes);
            return BeforeTableReplace(File, std::move(check), {});
        });
        if (saved)
            FOnDisk.insert(File, written);
        else
            FOnDisk.remove(File);
        return saved;
    }
    if (!Table)
        return false;
    NoteSnapshot(Table);
    const TJournalPosition at = JournalPosition(Table);
    // The bytes are summed as they are written: the file need not be read
    // back to be named in its check and the journal's note.
    TableFileCheck::TSummer summer;
    TableFileCheck::TFileSum written;
    const auto checkFirst = [this, at, &summer, &written, &File](const QString&) {
        TableFileCheck::TCheck check = summer.Result({});
        written = check.Written;
        return BeforeTableReplace(File, std::move(check), at);
    };
    if (Table->SaveToFile(File, {}, checkFirst, [&summer](QByteArrayView Piece) { summer.Add(Piece); })) {
        FOnDisk.insert(File, written);
        return true;
    }
    // Whether the new file took its name is not known.
    FOnDisk.remove(File);
    NoteSaveFailed(Table);
    return false;
}

struct TFileHandlerService::TSlicedSave
{
    // The next object of the fixed order to look at.
    size_t Next = 0;
    // The table being staged or written, and its file.
    TStreamableCollection* Table = nullptr;
    QString FileName;
    // The snapshot so far: the row count, then the rows before NextRow; the
    // large rows' kept records are referred to, not copied.
    std::unique_ptr<TStagedFileBytes> Staged;
    // The table's file when the snapshot began: one saved over it since, in
    // one go, holds a later state and stays.
    FileSystem::TFileIdentity Replaces;
    int Rows = 0;
    int NextRow = 0;
    // How often the table changed while it was staged.
    int Restarts = 0;
    // Where the receive journal stood at the snapshot, and the sums of the
    // bytes written so far, a slice at a time, for the check and the note.
    TJournalPosition Journal;
    TableFileCheck::TSummer Summer;
    std::unique_ptr<FileSystem::TSlicedFile> File;
    // The file put in place last, whose bytes and the space of the file it
    // replaced are given back over the next turns.
    std::unique_ptr<FileSystem::TSlicedFile> Done;
    // Asked for again while under way.
    bool Again = false;
    // A row was deleted from the table since its staging began.
    bool RowsMoved = false;
    // Per journaled table: saved also when only journaled rows changed it
    // (see ReceivedTablesDue).
    std::array<bool, JournaledTables> Due{};
};

namespace {

// How long one turn of the event loop stages rows.
constexpr qint64 StagingNanoseconds = 20 * 1000 * 1000;
// Rows staged between two looks at the clock.
constexpr int RowsPerClockCheck = 32;
// A table that changes while it is staged is staged anew, as the rows
// already staged may no longer be what it holds. After this many fresh starts
// it is staged in one turn, so that a table that changes all the time is
// saved all the same.
constexpr int SlicedStagingStarts = 2;
// How often a save that waits for a sync in the kernel looks whether it
// has finished, where the kernel gives no handle to wait on.
constexpr int SyncPollMs = 1;

} // namespace

void TFileHandlerService::StartSaveClasses()
{
    if (FSlicedSave) {
        FSlicedSave->Again = true;
        return;
    }
    if (!FSliceTimer) {
        FSliceTimer = std::make_unique<QTimer>();
        FSliceTimer->setSingleShot(true);
        FSliceTimer->setInterval(0);
        QObject::connect(FSliceTimer.get(), &QTimer::timeout, FSliceTimer.get(), [this] { SaveSlice(); });
    }
    const int completions = FileSystem::TPendingSync::CompletionHandle();
    if (!FSyncNotifier && completions >= 0) {
        FSyncNotifier = std::make_unique<QSocketNotifier>(completions, QSocketNotifier::Read);
        FSyncNotifier->setEnabled(false);
        QObject::connect(FSyncNotifier.get(), &QSocketNotifier::activated, FSyncNotifier.get(), [this] {
            FSyncNotifier->setEnabled(false);
            FileSystem::TPendingSync::ClearCompletions();
            SaveSlice();
        });
    }
    FSlicedSave = std::make_unique<TSlicedSave>();
    // Decided now: a table's snapshot counts its changes as saved, which
    // must not let the rest of its group off.
    const bool all = ReceivedTablesDue();
    for (size_t i = 0; i < JournaledTables; ++i)
        FSlicedSave->Due[i] = all || !GroupOnlyJournaled(i);
    FSliceTimer->start();
}

void TFileHandlerService::SaveSlice()
{
    if (FSlicedSave && HoldSave && HoldSave()) {
        FSliceTimer->start(1);
        return;
    }
    const bool busy = SaveStep();
    // Armed after the step: whatever fell due meanwhile goes first. While the
    // disk works, the loop sleeps until a sync has finished.
    if (!FSlicedSave)
        return;
    if (busy)
        FSliceTimer->start(0);
    else if (FSyncNotifier)
        FSyncNotifier->setEnabled(true);
    else
        FSliceTimer->start(SyncPollMs);
}

bool TFileHandlerService::SaveStep()
{
    if (!FSlicedSave)
        return true;
    TSlicedSave& save = *FSlicedSave;
    if (save.Done) {
        // The file's new name is durable before anything goes on: the
        // receive journal may be removed only after that.
        if (!save.Done->FolderSynced())
            return false;
        if (save.Done->ReleaseSlice())
            save.Done.reset();
        return true;
    }
    if (save.File) {
        // The slices, then the sync and the replacement of the file, each in
        // a turn of its own; the syncs go on in the kernel meanwhile.
        bool written = true;
        if (!save.File->AtEnd()) {
            // Too much is not yet on disk: the kernel's sync of it goes first.
            if (save.File->WriteBackWaits())
                return false;
            written = save.File->WriteSlice();
        } else if (!save.File->IsSyncStarted() && !save.File->IsSynced())
            written = save.File->StartSync();
        else if (!save.File->SyncFinished())
            return false;
        else if (!save.File->IsSynced())
            written = false;
        else
            CommitSlicedFile();
        if (!written) {
            ReportSaveFailure(*save.Table, save.File->ErrorText());
            AbandonTable();
        }
        return true;
    }
    if (save.Table) {
        StageRows();
        return true;
    }
    const std::vector<TTableFile> files = TableFiles();
    const auto due = [&save](const TTableFile& File) {
        const int index = ReceivedIndex(TableOf(File.Object));
        return IsChanged(File.Object) && (index < 0 || save.Due[size_t(index)]);
    };
    while (save.Next < files.size() && !due(files[save.Next]))
        ++save.Next;
    if (save.Next == files.size()) {
        const bool again = save.Again;
        FSlicedSave.reset();
        CompactReceiveJournal();
        if (again)
            StartSaveClasses();
        return true;
    }
    const TTableFile& file = files[save.Next++];
    const QString name = FileName(file.Name);
    auto* const* table = std::get_if<TStreamableCollection*>(&file.Object);
    // The small objects, and a table whose file is encrypted as a whole, are
    // saved in one go.
    if (!table || (*table)->OnGetCryptKey) {
        SaveInOneGo(TableOf(file.Object), ObjectOf(file.Object), name);
        return true;
    }
    if (StreamClassesSupport::FileWriteRefused(name, (*table)->ClassName() + ".SaveToFile... "))
        return true;
    save.Table = *table;
    save.FileName = name;
    save.Restarts = 0;
    BeginStaging();
    StageRows();
    return true;
}

void TFileHandlerService::BeginStaging()
{
    TSlicedSave& save = *FSlicedSave;
    save.Staged = std::make_unique<TStagedFileBytes>();
    // From here on a change of the table marks it changed again, and a save
    // of it elsewhere (which clears that mark) replaces its file.
    save.Replaces = FileSystem::FileIdentity(save.FileName);
    NoteSnapshot(save.Table);
    save.Journal = JournalPosition(save.Table);
    save.Summer.Reset();
    save.Table->Changed = false;
    save.Rows = save.Table->Count();
    save.NextRow = 0;
    save.RowsMoved = false;
    StreamUtils::WriteInteger(*save.Staged, qint32(save.Rows));
}

void TFileHandlerService::StageRows()
{
    TSlicedSave& save = *FSlicedSave;
    TStreamableCollection& table = *save.Table;
    // Each row as the table's own save writes it, at its place in the stream
    // (records hold positions within it). Rows merged into a journaled table
    // since the snapshot began need no fresh start: they are journaled after
    // the snapshot's place in the journal, which a start replays over the
    // file, whether their row was staged before the merge or was added
    // behind the snapshot's rows. (A table that takes a client's rows all
    // the time would otherwise be staged whole in one turn.)
    const int index = ReceivedIndex(save.Table);
    const bool onlyRows =
        index >= 0 && !save.RowsMoved && table.Count() >= save.Rows && OnlyJournaledOrOnItsWay(size_t(index));
    if ((table.Changed || table.Count() != save.Rows) && !onlyRows) {
        ++save.Restarts;
        BeginStaging();
    }
    const bool inOneTurn = save.Restarts >= SlicedStagingStarts;
    // A large row that has not changed since the table was last staged is
    // referred to, not written anew nor copied: a staging that starts again,
    // or the next save, costs it next to nothing.
    TRowBytesCache& kept = FStagedRows[save.Table];
    const qint64 start = save.Staged->CopiedBytes();
    QElapsedTimer clock;
    clock.start();
    try {
        while (save.NextRow < save.Rows) {
            if (!kept.Write(*table.GetItem(save.NextRow), *save.Staged)) {
                AbandonTable();
                return;
            }
            ++save.NextRow;
            // A turn stages at most a slice's bytes or its time.
            if (!inOneTurn && save.NextRow < save.Rows &&
                (save.Staged->CopiedBytes() - start >= FSaveSliceBytes ||
                 (save.NextRow % RowsPerClockCheck == 0 && clock.nsecsElapsed() > StagingNanoseconds)))
                return;
        }
    } catch (const std::exception& e) {
        ReportSaveFailure(table, QString::fromUtf8(e.what()));
        AbandonTable();
        return;
    }
    kept.StagingDone();
    // Written a slice per turn, each summed as it goes; the pieces share the
    // kept records, so the cache may let go of one meanwhile.
    save.File =
        std::make_unique<FileSystem::TSlicedFile>(save.FileName, save.Staged->TakePieces(), FSaveSliceBytes);
    save.Staged.reset();
    save.File->SetOnWritten([&summer = save.Summer](QByteArrayView Bytes) { summer.Add(Bytes); });
    if (!save.File->Open(save.Replaces)) {
        ReportSaveFailure(table, save.File->ErrorText());
        AbandonTable();
    }
}

void TFileHandlerService::AbandonTable()
{
    TSlicedSave& save = *FSlicedSave;
    if (!save.Table)
        return;
    save.Table->Changed = true;
    NoteSaveFailed(save.Table);
    save.Table = nullptr;
    save.File.reset();
    save.Staged.reset();
}

void TFileHandlerService::CommitSlicedFile()
{
    TSlicedSave& save = *FSlicedSave;
    std::unique_ptr<FileSystem::TSlicedFile> file = std::move(save.File);
    TStreamableCollection* table = std::exchange(save.Table, nullptr);
    // Held back like every save while the application's error flag is set.
    if (StreamClassesSupport::FileWriteRefused(file->Target(), table->ClassName() + ".SaveToFile... ")) {
        table->Changed = true;
        NoteSaveFailed(table);
        return;
    }
    const TJournalPosition at = save.Journal;
    const QString target = file->Target();
    // The check sums every byte: a save finished at once writes what is
    // left first. A failure shows in the commit.
    while (!file->AtEnd() && file->WriteSlice()) {
    }
    const TableFileCheck::TCheck check = save.Summer.Result({});
    const auto checkFirst = [this, at, &target, &check](const QString&) {
        return BeforeTableReplace(target, check, at);
    };
    switch (file->CommitStartingFolderSync(checkFirst)) {
    case FileSystem::TSlicedFile::TCommitResult::Committed:
        // The table stays changed when it changed after the snapshot.
        FOnDisk.insert(target, check.Written);
        break;
    case FileSystem::TSlicedFile::TCommitResult::Superseded:
        // Saved meanwhile, with everything the snapshot held, by another save.
        break;
    case FileSystem::TSlicedFile::TCommitResult::Failed:
        ReportSaveFailure(*table, file->ErrorText());
        table->Changed = true;
        FOnDisk.remove(target);
        NoteSaveFailed(table);
        break;
    }
    save.Done = std::move(file);
}

void TFileHandlerService::FinishSlicedSave()
{
    if (!FSlicedSave)
        return;
    // A file being written is finished; a table still being staged is saved
    // with the others.
    if (FSlicedSave->File)
        CommitSlicedFile();
    else
        AbandonTable();
    FSlicedSave.reset();
    if (FSliceTimer)
        FSliceTimer->stop();
    if (FSyncNotifier)
        FSyncNotifier->setEnabled(false);
}

const TStreamableCollection* TFileHandlerService::SavingTable() const
{
    return FSlicedSave ? FSlicedSave->Table : nullptr;
}

bool TFileHandlerService::IsInSlicedSave(const TStreamableCollection* Table) const
{
    return Table && SavingTable() == Table;
}

namespace {

// A journaled row read back into a row of its own, so that a record is
// checked whole before any of it is applied; a deletion names a table that
// deletes by identifier.
bool Readable(quint8 Table, const QByteArray& Bytes)
{
    const size_t index = JournalIndex(Table);
    const auto tables = ReceivedTables();
    if (index >= tables.size() || !tables[index])
        return false;
    quint8 deleted = 0;
    QByteArray id;
    if (Table & TTableJournal::DeletionFlag)
        return TTableJournal::ReadDeletion({Table, Bytes}, deleted, id) &&
               dynamic_cast<TVisibleCollection*>(tables[index]);
    std::unique_ptr<TPersistent> made;
    {
        TRowForReading forReading;
        made = tables[index]->ItemClass().Create(nullptr);
    }
    auto* row = dynamic_cast<TStreamableCollectionItem*>(made.get());
    return row && row->LoadFromString(Bytes);
}

// A journaled row merged into its table again, or deleted from it again.
bool Apply(quint8 Table, const QByteArray& Bytes)
{
    if (Table & TTableJournal::DeletionFlag) {
        const size_t index = JournalIndex(Table);
        const auto tables = ReceivedTables();
        auto* table = index < tables.size() ? dynamic_cast<TVisibleCollection*>(tables[index]) : nullptr;
        if (!table)
            return false;
        // A row that is not there was deleted already, or never reached the file.
        table->DeleteItem(Bytes);
        return true;
    }
    bool added = false;
    switch (Table) {
    case TFileHandlerService::JournalReceiverMandant:
        return ReceiverMandanten && ReceiverMandanten->MergeBytes(Bytes, added);
    case TFileHandlerService::JournalReceiverPatient:
        return ReceiverPatienten && ReceiverPatienten->MergeBytes(Bytes, added);
    case TFileHandlerService::JournalReceiveJob:
        return ReceiveJobs && ReceiveJobs->MergeBytes(Bytes, added);
    case TFileHandlerService::JournalSendJob:
        return SendJobs && SendJobs->MergeBytes(Bytes, added);
    case TFileHandlerService::JournalPatient:
        return Patienten && Patienten->MergeBytes(Bytes, added);
    case TFileHandlerService::JournalBefundJob:
        return BefundJobs && BefundJobs->MergeBytes(Bytes, added);
    case TFileHandlerService::JournalReceiverBefundJob:
        return ReceiverBefundJobs && ReceiverBefundJobs->MergeBytes(Bytes, added);
    default:
        return false;
    }
}

// The rows in records that each fit the journal's limit, each made by Pack.
template <class TPack> auto RowRecords(const TTableJournal::TParts& Rows, const TPack& Pack)
{
    std::vector<decltype(Pack(Rows))> records;
    TTableJournal::TParts part;
    qint64 partBytes = 0;
    for (const auto& row : Rows) {
        const qint64 bytes = TTableJournal::PartHeaderBytes + row.second.size();
        if (!part.empty() && partBytes + bytes > TTableJournal::MaxRecordBytes) {
            records.push_back(Pack(part));
            part.clear();
            partBytes = 0;
        }
        part.push_back(row);
        partBytes += bytes;
    }
    if (!part.empty() || records.empty())
        records.push_back(Pack(part));
    return records;
}

} // namespace

quint8 TFileHandlerService::JournalTagOf(const TStreamableCollection* Table)
{
    const int index = ReceivedIndex(Table);
    return index < 0 ? 0 : JournalTag(size_t(index));
}

bool TFileHandlerService::JournalReceived(const TTableJournal::TParts& Rows)
{
    return StartJournalReceived(Rows) && *ReceivedJournaled(true);
}

bool TFileHandlerService::JournalWritable()
{
    if (!FReceiveJournal)
        FReceiveJournal = std::make_unique<TTableJournal>(GetReceiveJournalFile());
    // Held back like every save while the application's error flag is set.
    return !StreamClassesSupport::FileWriteRefused(GetReceiveJournalFile(),
                                                   "TFileHandlerService.ReceiveJournal... ");
}

void TFileHandlerService::ReportJournalFailure(const QString& Error) const
{
    Report(ptError, JournalText + GetReceiveJournalFile() +
                        QStringLiteral(" kann nicht geschrieben werden: ") + Error);
}

bool TFileHandlerService::StartJournalReceived(const TTableJournal::TParts& Rows)
{
    SettleClientRuns(true);
    if (!JournalWritable())
        return false;
    NoteInJournal(Rows);
    // Rows of many orders may together exceed what one record holds: they go
    // in records of their own, in one append.
    QString error;
    // A large order's row goes in as it is, not copied into its record.
    if (FReceiveJournal->StartAppend(RowRecords(Rows, TTableJournal::PackPieces), &error)) {
        FReceiveAppendStarted = true;
        return true;
    }
    ReportJournalFailure(error);
    return false;
}

std::optional<bool> TFileHandlerService::ReceivedJournaled(bool Wait)
{
    if (!FReceiveJournal)
        return false;
    QString error;
    const std::optional<bool> done = FReceiveJournal->AppendDone(Wait, &error);
    if (done && !*done)
        ReportJournalFailure(error);
    if (done)
        FReceiveAppendStarted = false;
    return done;
}

void TFileHandlerService::ReplayReceiveJournal()
{
    // The journal is replaced: what an append under way holds is on disk first.
    SettleClientRuns(true);
    FKeepReceiveJournal = false;
    ++FJournalGeneration;
    FInJournal = {};
    FReceiveJournal = std::make_unique<TTableJournal>(GetReceiveJournalFile());
    if (!FReceiveJournal->Exists())
        return;
    const QString file = GetReceiveJournalFile();
    std::vector<QByteArray> records;
    QString error;
    if (!FReceiveJournal->Read(records, &error)) {
        FKeepReceiveJournal = true;
        Report(ptError,
               JournalText + file + QStringLiteral(" kann nicht gelesen werden und bleibt liegen: ") + error);
        return;
    }
    if (FReceiveJournal->IgnoredBytes() > 0)
        Report(ptWarning,
               JournalText + file +
                   QStringLiteral(": %1 Bytes am Ende sind unvollständig (abgebrochenes Schreiben) "
                                  "und werden ignoriert.")
                       .arg(FReceiveJournal->IgnoredBytes()));
    const std::array<qint64, JournaledTables> inFiles = RecordsInFiles(records);
    int applied = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const QByteArray& record = records[i];
        TTableJournal::TSavedFile note;
        if (TTableJournal::UnpackSavedFile(record, note))
            continue;
        TTableJournal::TParts rows;
        const bool unpacked = TTableJournal::Unpack(record, rows);
        NoteInJournal(rows);
        const bool whole = unpacked && std::all_of(rows.begin(), rows.end(), [](const auto& Row) {
                               return Readable(Row.first, Row.second);
                           });
        if (!whole) {
            Report(ptError, JournalText + file +
                                QStringLiteral(": ein Eintrag ist nicht lesbar und wird übergangen!"));
            continue;
        }
        bool merged = false;
        for (const auto& [table, bytes] : rows) {
            const size_t index = JournalIndex(table);
            if (index < inFiles.size() && qint64(i) < inFiles[index])
                continue;
            Apply(table, bytes);
            merged = true;
        }
        applied += merged;
    }
    if (applied > 0)
        Report(ptInfo, JournalText + QStringLiteral("%1 Einträge aus ").arg(applied) + file +
                           QStringLiteral(" übernommen."));
    // Into the table files at once: the journal then starts empty.
    for (const TTableFile& table : TableFiles())
        if (IsReceivedTable(table) && IsChanged(table.Object))
            SaveInOneGo(TableOf(table.Object), nullptr, FileName(table.Name));
    CompactReceiveJournal();
}

std::array<qint64, TFileHandlerService::JournaledTables>
TFileHandlerService::RecordsInFiles(const std::vector<QByteArray>& Records) const
{
    std::array<qint64, JournaledTables> inFiles{};
    // Each file's size and digest, taken once and only for a table with notes.
    std::array<std::optional<std::pair<qint64, QByteArray>>, JournaledTables> onDisk;
    for (size_t i = 0; i < Records.size(); ++i) {
        TTableJournal::TSavedFile note;
        if (!TTableJournal::UnpackSavedFile(Records[i], note))
            continue;
        const size_t index = JournalIndex(note.Table);
        // A note tells only of records before it.
        if (index >= inFiles.size() || note.Records > qint64(i))
            continue;
        if (!onDisk[index]) {
            const QString file = FileName(ReceivedFiles[index]);
            QByteArray digest;
            qint64 size = -1;
            // A file that did not load is not the one noted, whatever its bytes.
            if (FDamagedFiles.contains(file) || !TContentDigest::OfFile(file, digest, size))
                size = -1;
            onDisk[index].emplace(size, digest);
        }
        if (onDisk[index]->first == note.Size && onDisk[index]->second == note.Digest)
            inFiles[index] = std::max(inFiles[index], note.Records);
    }
    return inFiles;
}

TFileHandlerService::TJournalPosition TFileHandlerService::JournalPosition(const TStreamableCollection* Table)
{
    TJournalPosition at;
    at.Table = ReceivedIndex(Table);
    at.Generation = FJournalGeneration;
    // A journal that could not be read takes no note: its rows were not
    // taken in, and nothing is to be left out of them.
    if (at.Table < 0 || FKeepReceiveJournal || !FReceiveJournal || !FReceiveJournal->Exists())
        return at;
    // Nor does a table none of whose rows the journal holds.
    if (!FInJournal[size_t(at.Table)])
        return at;
    at.Records = std::max<qint64>(FReceiveJournal->RecordCount(), 0);
    return at;
}

bool TFileHandlerService::NoteSavedFile(const TJournalPosition& At, qint64 Size, const QByteArray& Digest)
{
    // The journal of the snapshot is gone: every record now in it came later.
    if (At.Records <= 0 || At.Generation != FJournalGeneration || !FReceiveJournal)
        return true;
    TTableJournal::TSavedFile note;
    note.Table = JournalTag(size_t(At.Table));
    note.Records = At.Records;
    note.Size = Size;
    note.Digest = Digest;
    QString error;
    if (Digest.size() == TContentDigest::Bytes &&
        FReceiveJournal->Append(TTableJournal::PackSavedFile(note), &error))
        return true;
    Report(ptError,
           JournalText + GetReceiveJournalFile() +
               QStringLiteral(" kann nicht geschrieben werden, die Tabelle wird später gespeichert: ") +
               error);
    return false;
}

void TFileHandlerService::CompactReceiveJournal()
{
    if (FKeepReceiveJournal || !FReceiveJournal)
        return;
    // On disk from a snapshot that holds every journaled row: the rows are
    // in the tables when they are journaled, and a table journaled into after
    // its snapshot is changed again.
    const auto saved = [this](const TStreamableCollection* Table) {
        return !Table || (!Table->Changed && !IsInSlicedSave(Table));
    };
    const auto tables = ReceivedTables();
    if (!std::all_of(tables.begin(), tables.end(), saved))
        return;
    if (!FReceiveJournal->Exists()) {
        FCompactDue = false;
        FInJournal = {};
        return;
    }
    QString error;
    if (FReceiveJournal->Remove(&error)) {
        ++FJournalGeneration;
        FInJournal = {};
        FCompactDue = false;
    } else {
        Report(ptWarning, JournalText + error);
    }
}

TFileHandlerService::TReceivedCounts TFileHandlerService::ReceivedChangeCounts() const
{
    TReceivedCounts counts{};
    const auto tables = ReceivedTables();
    for (size_t i = 0; i < tables.size(); ++i)
        counts[i] = tables[i] ? tables[i]->ChangeCount() : 0;
    return counts;
}

void TFileHandlerService::ChangedForJournal(const TReceivedCounts& Before)
{
    const TReceivedCounts now = ReceivedChangeCounts();
    for (size_t i = 0; i < FCoverage.size(); ++i) {
        TJournalCoverage& coverage = FCoverage[i];
        // A change between the last covered one and Before stays uncovered.
        if (coverage.Covered && coverage.Count == Before[i])
            coverage.Count = now[i];
    }
}

void TFileHandlerService::ChangesNotJournaled()
{
    for (TJournalCoverage& coverage : FCoverage)
        coverage.Covered = false;
}

void TFileHandlerService::NoteInJournal(const TTableJournal::TParts& Rows)
{
    for (const auto& row : Rows)
        if (const size_t index = JournalIndex(row.first); index < FInJournal.size())
            FInJournal[index] = true;
}

bool TFileHandlerService::AppendRows(const TTableJournal::TParts& Rows)
{
    SettleClientRuns(true);
    if (!JournalWritable())
        return false;
    NoteInJournal(Rows);
    // Appended one by one and not started: the result of a receive's append
    // under way stays its own.
    QString error;
    for (const QByteArray& record : RowRecords(Rows, TTableJournal::Pack))
        if (!FReceiveJournal->Append(record, &error)) {
            ReportJournalFailure(error);
            return false;
        }
    return true;
}

bool TFileHandlerService::MakeDurable(const TClientChanges& Changes)
{
    const TReceivedCounts now = ReceivedChangeCounts();
    if (Changes.Before != ChangeCounts())
        ++FDurableRuns;
    if (!Changes.Rows.empty() && AppendRows(Changes.Rows)) {
        for (size_t i = 0; i < FCoverage.size(); ++i) {
            TJournalCoverage& coverage = FCoverage[i];
            // Only a table whose every change of the run is a journaled row,
            // and whose earlier changes are covered already, is durable by it.
            if (Changes.RowChanges[i] > 0 && now[i] - Changes.JournaledBefore[i] == Changes.RowChanges[i] &&
                coverage.Covered && coverage.Count == Changes.JournaledBefore[i])
                coverage.Count = now[i];
        }
    }
    return SaveChangedSince(Changes.Before);
}

bool TFileHandlerService::OnlyJournaled(size_t Index) const
{
    const TStreamableCollection* table = ReceivedTables()[Index];
    const TJournalCoverage& coverage = FCoverage[Index];
    return !table || !table->Changed || (coverage.Covered && coverage.Count == table->ChangeCount());
}

bool TFileHandlerService::GroupOnlyJournaled(size_t Index) const
{
    // The received tables go together, as they did before the send jobs
    // were journaled; the send jobs go on their own, so that a site that is
    // practice and laboratory in one does not rewrite the received tables for
    // a marked order, nor the send jobs for a received one.
    if (Index >= SendJobsIndex)
        return OnlyJournaledOrOnItsWay(Index);
    for (size_t i = 0; i < SendJobsIndex; ++i)
        if (!OnlyJournaledOrOnItsWay(i))
            return false;
    return true;
}

bool TFileHandlerService::OnlyJournaledOrOnItsWay(size_t Index) const
{
    if (OnlyJournaled(Index))
        return true;
    const TJournalCoverage& coverage = FCoverage[Index];
    return coverage.Covered && FAhead[Index] >= coverage.Count &&
           FAhead[Index] == ReceivedTables()[Index]->ChangeCount();
}

void TFileHandlerService::RowOnItsWay(quint8 Tag, quint64 Before, quint64 After, bool Deleted)
{
    const size_t index = JournalIndex(Tag);
    if (index >= FAhead.size())
        return;
    // A deletion moves the rows behind it to places already staged: a table
    // being staged is staged anew, journaled or not.
    if (Deleted && IsInSlicedSave(ReceivedTables()[index]))
        FSlicedSave->RowsMoved = true;
    // A chain of rows from the covered changes on; a change between breaks
    // it until a save covers that one.
    const TJournalCoverage& coverage = FCoverage[index];
    if (!coverage.Covered)
        return;
    if (FAhead[index] < coverage.Count)
        FAhead[index] = coverage.Count;
    if (FAhead[index] == Before)
        FAhead[index] = After;
}

bool TFileHandlerService::StartMakeDurable(const std::vector<TClientChanges>& Runs)
{
    // A receive's append keeps its own result, and only one append is under
    // way at a time.
    if (Runs.empty() || FClientRuns || FReceiveAppendStarted)
        return false;
    const std::vector<TTableFile> files = TableFiles();
    // Each run's rows must make its tables durable in the order of the runs,
    // from what is covered now: the same test as MakeDurable's, run by run.
    std::array<TJournalCoverage, JournaledTables> coverage = FCoverage;
    auto runs = std::make_unique<TClientRuns>();
    TTableJournal::TParts rows;
    for (const TClientChanges& run : Runs) {
        if (!run.RowsOnly || run.Before.size() != files.size() || run.After.size() != files.size())
            return false;
        for (size_t i = 0; i < files.size(); ++i) {
            // Any other table the run changed is saved whole, at once. (A
            // single object's count cannot tell a change made while it was
            // changed already: the run's changes, all rows, tell instead.)
            const TStreamableCollection* table = TableOf(files[i].Object);
            if (!table || ReceivedIndex(table) >= 0)
                continue;
            if (run.After[i] != run.Before[i])
                return false;
        }
        for (size_t i = 0; i < JournaledTables; ++i) {
            const quint64 changes = run.JournaledAfter[i] - run.JournaledBefore[i];
            if (changes != run.RowChanges[i])
                return false;
            if (changes == 0)
                continue;
            // Durable up to the run's start, or saved since with its rows in.
            TJournalCoverage& covered = coverage[i];
            if (!covered.Covered)
                return false;
            if (covered.Count == run.JournaledBefore[i])
                covered.Count = run.JournaledAfter[i];
            else if (covered.Count < run.JournaledAfter[i])
                return false;
        }
        rows.insert(rows.end(), run.Rows.begin(), run.Rows.end());
        runs->Spans.emplace_back(run.JournaledBefore, run.JournaledAfter);
    }
    if (rows.empty() || !JournalWritable())
        return false;
    NoteInJournal(rows);
    QString error;
    if (!FReceiveJournal->StartAppend(RowRecords(rows, TTableJournal::PackPieces), &error)) {
        ReportJournalFailure(error);
        return false;
    }
    FDurableRuns += Runs.size();
    FClientRuns = std::move(runs);
    return true;
}

void TFileHandlerService::SettleClientRuns(bool Wait)
{
    if (!FClientRuns || FClientRuns->Result)
        return;
    QString error;
    const std::optional<bool> done =
        FReceiveJournal ? FReceiveJournal->AppendDone(Wait, &error) : std::optional<bool>(false);
    if (!done)
        return;
    FClientRuns->Result = *done;
    if (!*done) {
        ReportJournalFailure(error);
        return;
    }
    // As MakeDurable does once its append is through.
    for (const auto& [before, after] : FClientRuns->Spans)
        for (size_t i = 0; i < FCoverage.size(); ++i) {
            TJournalCoverage& coverage = FCoverage[i];
            if (after[i] != before[i] && coverage.Covered && coverage.Count == before[i])
                coverage.Count = after[i];
        }
}

std::optional<bool> TFileHandlerService::ClientChangesDurable(bool Wait)
{
    if (!FClientRuns)
        return true;
    SettleClientRuns(Wait);
    if (!FClientRuns->Result)
        return std::nullopt;
    const bool durable = *FClientRuns->Result;
    FClientRuns.reset();
    return durable;
}

bool TFileHandlerService::ReceivedTablesDue() const
{
    if (FKeepReceiveJournal || FCompactDue || !FReceiveJournal)
        return true;
    // A group changed otherwise than by journaled rows is due on its own
    // (see StartSaveClasses); its files get a note, the other group waits.
    // The rewrite of the tables is paid for by a journal of a good part of
    // their size: the cost per order then does not grow with the tables.
    qint64 tableBytes = 0;
    for (const char* name : ReceivedFiles)
        tableBytes += QFileInfo(FileName(name)).size();
    const qint64 journalBytes = QFileInfo(FReceiveJournal->FileName()).size();
    // Never larger than a start reads back whole, with room to spare.
    return journalBytes >= std::min(std::max(FMinJournalBytes, tableBytes / 2), MaxJournalBytes);
}

void TFileHandlerService::NoteSnapshot(const TStreamableCollection* Table)
{
    const int index = ReceivedIndex(Table);
    if (index < 0)
        return;
    // The file will hold changes that journaled rows from before may overwrite at a replay.
    if (!OnlyJournaled(size_t(index)) &&
        (FKeepReceiveJournal || (FReceiveJournal && FReceiveJournal->Exists() && FInJournal[size_t(index)])))
        FCompactDue = true;
    FCoverage[size_t(index)] = {Table->ChangeCount(), true};
}

void TFileHandlerService::NoteSaveFailed(const TStreamableCollection* Table)
{
    const int index = ReceivedIndex(Table);
    if (index >= 0)
        FCoverage[size_t(index)].Covered = false;
}

bool TFileHandlerService::IsClassesChanged() const
{
    if (SavingTable())
        return true;
    for (const TTableFile& file : TableFiles())
        if (IsChanged(file.Object))
            return true;
    return false;
}

QString TFileHandlerService::GetMandantenBinFile() const
{
    return FileName("Mandanten.bin");
}
QString TFileHandlerService::GetReceiverMandantenBinFile() const
{
    return FileName("ReceiverMandanten.bin");
}
QString TFileHandlerService::GetTeilnehmerBinFile() const
{
    return FileName("Teilnehmer.bin");
}
QString TFileHandlerService::GetPatientenBinFile() const
{
    return FileName("Patienten.bin");
}
QString TFileHandlerService::GetReceiverPatientenBinFile() const
{
    return FileName("ReceiverPatienten.bin");
}
QString TFileHandlerService::GetSendJobsBinFile() const
{
    return FileName("SendJobs.bin");
}
QString TFileHandlerService::GetReceiveJobsBinFile() const
{
    return FileName("ReceiveJobs.bin");
}
QString TFileHandlerService::GetBefundJobsBinFile() const
{
    return FileName("BefundJobs.bin");
}
QString TFileHandlerService::GetReceiverBefundJobsBinFile() const
{
    return FileName("ReceiverBefundJobs.bin");
}
QString TFileHandlerService::GetConnectionsBinFile() const
{
    return FileName("Connections.bin");
}
QString TFileHandlerService::GetServiceOptionsBinFile() const
{
    return FileName("ServiceOptions.bin");
}
QString TFileHandlerService::GetDailyRestarterBinFile() const
{
    return FileName("DailyRestarter.bin");
}
QString TFileHandlerService::GetReceiveJournalFile() const
{
    return FileName("ReceiveJobs.journal");
}
