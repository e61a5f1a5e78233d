#include "service/FileHandlerServiceUtils.h"

#include "core/FolderDefs.h"
#include "core/GlobalDefines.h"
#include "core/ProtocolUtils.h"
#include "core/WMisc.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "persistence/StreamClassesSupport.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "service/DailyRestarterUtils.h"
#include "service/LDTManagerUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <variant>

TFileHandlerService* FileHandlerService = nullptr;

QUORVEX_FIELDS(TFileHandlerService)
{
    return {};
}

namespace {

const QString LoadClassesText = QStringLiteral("TFileHandlerService.LoadClasses... ");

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

bool Load(const TFileObject& Object, const QString& File)
{
    return std::visit([&File](auto* o) { return o && o->LoadFromFile(File); }, Object);
}

bool Save(const TFileObject& Object, const QString& File)
{
    return std::visit([&File](auto* o) { return o && o->SaveToFile(File); }, Object);
}

// The tables whose rows the receive journal holds.
bool IsReceivedTable(const TTableFile& File)
{
    const QLatin1String name(File.Name);
    return name == QLatin1String("ReceiverMandanten.bin") || name == QLatin1String("ReceiverPatienten.bin") ||
           name == QLatin1String("ReceiveJobs.bin");
}

bool IsChanged(const TFileObject& Object)
{
    return std::visit([](auto* o) { return o && o->Changed; }, Object);
}

} // namespace

void TFileHandlerService::LoadClasses()
{
    FDamagedFiles.clear();
    // A damaged file costs only its own rows: the load sets it aside (or, when
    // it cannot, keeps it from being written over) and the other tables are
    // loaded and saved as usual.
    for (const TTableFile& file : TableFiles()) {
        const QString name = FileName(file.Name);
        const bool existed = QFileInfo::exists(name);
        if (Load(file.Object, name) || !existed)
            continue;
        FDamagedFiles.append(name);
        Report(ptError, LoadClassesText + name + QStringLiteral(" konnte nicht geladen werden!"));
    }
    ReplayReceiveJournal();
    ReportSetAsideFiles();
    // A damaged practice table gets no new practice: that row would be saved
    // in place of the practices the file held.
    if (Mandanten && Mandanten->Count() == 0 && !FDamagedFiles.contains(GetMandantenBinFile()))
        Mandanten->Add();
    if (ServiceOptions) {
        // A first start saves the new identity and own key, which partners
        // encrypt with, even on a machine whose MAC address is unknown.
        if (!QFileInfo::exists(GetServiceOptionsBinFile()))
            ServiceOptions->Change();
        ServiceOptions->SetMacAddress(WMisc::GetMACAddress());
    }
    RemoveLeftovers();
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
        // left: it is finished now. One whose job was not stored stays for the
        // partner's next delivery, which stages it again and acknowledges it.
        if (!ReceiveJobs || ReceiveJobs->IndexOfID(staged) < 0) {
            Report(ptInfo,
                   method + QStringLiteral("Auftrag ") + dir.filePath(name) +
                       QStringLiteral(" ist nicht gespeichert und wartet auf die erneute Lieferung."));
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
    for (const TTableFile& file : TableFiles())
        if (IsChanged(file.Object))
            Save(file.Object, FileName(file.Name));
    CompactReceiveJournal();
}

namespace {

const QString JournalText = QStringLiteral("TFileHandlerService.ReceiveJournal... ");

// A journaled row read back into a row of its own, so that a record is
// checked whole before any of it is applied.
bool Readable(quint8 Table, const QByteArray& Bytes)
{
    TRowForReading forReading;
    switch (Table) {
    case TFileHandlerService::JournalReceiverMandant:
        return TMandant(nullptr).LoadFromString(Bytes);
    case TFileHandlerService::JournalReceiverPatient:
        return TPatient(nullptr).LoadFromString(Bytes);
    case TFileHandlerService::JournalReceiveJob:
        return TReceiveJob(nullptr).LoadFromString(Bytes);
    default:
        return false;
    }
}

bool Merge(quint8 Table, const QByteArray& Bytes)
{
    bool added = false;
    switch (Table) {
    case TFileHandlerService::JournalReceiverMandant:
        return ReceiverMandanten && ReceiverMandanten->MergeBytes(Bytes, added);
    case TFileHandlerService::JournalReceiverPatient:
        return ReceiverPatienten && ReceiverPatienten->MergeBytes(Bytes, added);
    case TFileHandlerService::JournalReceiveJob:
        return ReceiveJobs && ReceiveJobs->MergeBytes(Bytes, added);
    default:
        return false;
    }
}

} // namespace

bool TFileHandlerService::JournalReceived(const TTableJournal::TParts& Rows)
{
    if (!FReceiveJournal)
        FReceiveJournal = std::make_unique<TTableJournal>(GetReceiveJournalFile());
    // Held back like every save while the application's error flag is set.
    if (StreamClassesSupport::FileWriteRefused(GetReceiveJournalFile(),
                                               "TFileHandlerService.ReceiveJournal... "))
        return false;
    QString error;
    if (FReceiveJournal->Append(TTableJournal::Pack(Rows), &error))
        return true;
    Report(ptError, JournalText + GetReceiveJournalFile() +
                        QStringLiteral(" kann nicht geschrieben werden: ") + error);
    return false;
}

void TFileHandlerService::ReplayReceiveJournal()
{
    FKeepReceiveJournal = false;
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
    int applied = 0;
    for (const QByteArray& record : records) {
        TTableJournal::TParts rows;
        const bool whole = TTableJournal::Unpack(record, rows) &&
                           std::all_of(rows.begin(), rows.end(),
                                       [](const auto& Row) { return Readable(Row.first, Row.second); });
        if (!whole) {
            Report(ptError, JournalText + file +
                                QStringLiteral(": ein Eintrag ist nicht lesbar und wird übergangen!"));
            continue;
        }
        for (const auto& [table, bytes] : rows)
            Merge(table, bytes);
        ++applied;
    }
    if (applied > 0)
        Report(ptInfo, JournalText + QStringLiteral("%1 Einträge aus ").arg(applied) + file +
                           QStringLiteral(" übernommen."));
    // Into the table files at once: the journal then starts empty.
    for (const TTableFile& table : TableFiles())
        if (IsReceivedTable(table) && IsChanged(table.Object))
            Save(table.Object, FileName(table.Name));
    CompactReceiveJournal();
}

void TFileHandlerService::CompactReceiveJournal()
{
    if (FKeepReceiveJournal || !FReceiveJournal)
        return;
    const bool saved = !(ReceiverMandanten && ReceiverMandanten->Changed) &&
                       !(ReceiverPatienten && ReceiverPatienten->Changed) &&
                       !(ReceiveJobs && ReceiveJobs->Changed);
    if (!saved || !FReceiveJournal->Exists())
        return;
    QString error;
    if (!FReceiveJournal->Remove(&error))
        Report(ptWarning, JournalText + error);
}

bool TFileHandlerService::IsClassesChanged() const
{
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
