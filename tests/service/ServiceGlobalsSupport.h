#pragma once
// What the service tests share: the service's globals in a fresh data folder
// of their own, and the twelve table objects by file name.
#include "core/BaseManagers.h"
#include "core/FolderDefs.h"
#include "core/GlobalDefines.h"
#include "core/LoggerUtils.h"
#include "core/WMisc.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/PracticeDataGlobals.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/Folders.h"
#include "service/DailyRestarterUtils.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/MyEventHandlerServiceUtils.h"
#include "service/ServiceManagers.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitSupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QString>

#include <utility>
#include <vector>

namespace ServiceTestSupport {

inline const QByteArray TestMAC = QByteArray::fromHex("0012a3b4c5d6");

// The ten tables by their file names, in the handler's order.
inline std::vector<std::pair<QString, TStreamableCollection*>> Tables()
{
    return {
        {QStringLiteral("Mandanten.bin"), Mandanten},
        {QStringLiteral("ReceiverMandanten.bin"), ReceiverMandanten},
        {QStringLiteral("Teilnehmer.bin"), Teilnehmers},
        {QStringLiteral("Patienten.bin"), Patienten},
        {QStringLiteral("ReceiverPatienten.bin"), ReceiverPatienten},
        {QStringLiteral("SendJobs.bin"), SendJobs},
        {QStringLiteral("ReceiveJobs.bin"), ReceiveJobs},
        {QStringLiteral("BefundJobs.bin"), BefundJobs},
        {QStringLiteral("ReceiverBefundJobs.bin"), ReceiverBefundJobs},
        {QStringLiteral("Connections.bin"), Connections},
    };
}

// A row kept as the receive manager keeps a new order's: added to its
// received table, filled, then journaled; null when the journal refused it.
template <class Table, class Fill>
auto Journaled(Table* Rows, TFileHandlerService::TJournalTable Tag, const Fill& Filled)
{
    const TFileHandlerService::TReceivedCounts before = FileHandlerService->ReceivedChangeCounts();
    auto* row = Rows->Add();
    Filled(*row);
    FileHandlerService->ChangedForJournal(before);
    return FileHandlerService->JournalReceived({{Tag, row->SaveToString()}}) ? row : nullptr;
}

inline TReceiveJob* JournaledJob(const QByteArray& Auftragsnummer)
{
    return Journaled(ReceiveJobs, TFileHandlerService::JournalReceiveJob,
                     [&](TReceiveJob& Row) { Row.SetAuftragsnummer(Auftragsnummer); });
}

inline TPatient* JournaledPatient(const QByteArray& Nachname)
{
    return Journaled(ReceiverPatienten, TFileHandlerService::JournalReceiverPatient,
                     [&](TPatient& Row) { Row.SetNachname(Nachname); });
}

// The files of the database folder as a crash leaves them.
inline QHash<QString, QByteArray> DatabaseFiles()
{
    QHash<QString, QByteArray> files;
    const QDir folder(FolderDefs::DatabaseFolder);
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
        files.insert(name, TestSupport::ReadFile(folder.filePath(name)));
    return files;
}

// Puts such files back in place of what the folder holds; false when that fails.
inline bool PutBackDatabase(const QHash<QString, QByteArray>& Files)
{
    const QDir folder(FolderDefs::DatabaseFolder);
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
        if (!QFile::remove(folder.filePath(name)))
            return false;
    for (auto it = Files.begin(); it != Files.end(); ++it)
        if (!TestSupport::WriteFile(folder.filePath(it.key()), it.value()))
            return false;
    return true;
}

// Holds the save in slices before each further step while it lives, for a
// test that looks at the service and its files between two steps.
class THeldSave
{
public:
    THeldSave()
    {
        FileHandlerService->HoldSave = [this] {
            FHeld = FReleased == 0;
            if (!FHeld)
                --FReleased;
            return FHeld;
        };
    }
    ~THeldSave() { FileHandlerService->HoldSave = nullptr; }
    THeldSave(const THeldSave&) = delete;
    THeldSave& operator=(const THeldSave&) = delete;

    // Runs the loop until the save holds before its next step (true) or has
    // ended (false).
    bool Held()
    {
        const bool done = TestSupport::TurnUntil([this] { return FHeld || !FileHandlerService->IsSaving(); });
        return done && FHeld && FileHandlerService->IsSaving();
    }
    // Lets it take one more step.
    void Release()
    {
        FHeld = false;
        ++FReleased;
    }

private:
    bool FHeld = false;
    int FReleased = 0;
};

// What a start after a crash has: the files, not the journaled rows in memory.
inline void RestartFromFiles()
{
    for (TStreamableCollection* table : std::initializer_list<TStreamableCollection*>{
             ReceiveJobs, ReceiverMandanten, ReceiverPatienten, SendJobs})
        table->Clear();
    FileHandlerService->LoadClasses();
}

// The service's globals, made fresh, and a data folder of their own below the
// test's private home; the machine's address is a fixed one.
class TServiceGlobals
{
public:
    TServiceGlobals()
    {
        QDir(DataRoot()).removeRecursively();
        FolderDefs::Reset();
        WMisc::SetMACAddressQuery([] { return TestMAC; });
        WMisc::ClearMACAddressCache();
        Create();
    }
    ~TServiceGlobals()
    {
        Free();
        WMisc::SetMACAddressQuery(nullptr);
        WMisc::ClearMACAddressCache();
        SpeicherManager->GlobalApplicationError = false;
        ApplicationManager->SetApplicationStates({});
        Logger->SetLogFileMode(LogFileModeStringList);
        IsServiceApplication = false;
        FolderDefs::Reset();
    }
    TServiceGlobals(const TServiceGlobals&) = delete;
    TServiceGlobals& operator=(const TServiceGlobals&) = delete;

    // The XDG data folder below which the service keeps its data.
    static QString DataRoot()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/Quorva");
    }

    static void Create()
    {
        CreatePracticeDataGlobals(TProgramKind::Service);
        CreateServiceManagers();
    }
    static void Free()
    {
        FreeServiceManagers();
        FreePracticeDataGlobals();
    }
    // Everything in memory goes; the files stay.
    static void Recreate()
    {
        Free();
        Create();
    }
};

} // namespace ServiceTestSupport
