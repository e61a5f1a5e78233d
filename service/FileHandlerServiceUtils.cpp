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
#include "service/DailyRestarterUtils.h"

#include <QDir>
#include <QFileInfo>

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

void TFileHandlerService::SaveClasses()
{
    for (const TTableFile& file : TableFiles())
        if (IsChanged(file.Object))
            Save(file.Object, FileName(file.Name));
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
