/*
 * Collects the state of the running service into one record and gives its fields names for
 * streaming. UpdateValues overwrites the record in place from the service options, the folder
 * settings and the process, and FreeDiskBytes supplies the disk figure. The global pointer starts
 * out null, so an instance must be assigned before it is used.
 */
#include "messaging/ServiceValuesUtils.h"

#include "core/FolderDefs.h"
#include "core/ProcessUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "platform/Folders.h"

#include <QDir>
#include <QStorageInfo>

#include <limits>

TServiceValues* ServiceValues = nullptr;

namespace {

// The free space where the service keeps its data: the database folder, or
// the current folder before the folders are set up.
qint64 FreeDiskBytes()
{
    const QString folder =
        FolderDefs::IsSet(FolderDefs::DatabaseFolder) && !FolderDefs::DatabaseFolder.isEmpty()
            ? FolderDefs::DatabaseFolder
            : QDir::currentPath();
    const QStorageInfo storage(folder);
    // A folder that does not exist gives an invalid storage; -1 keeps that apart from a full disk,
    // which gives 0.
    if (!storage.isValid() || !storage.isReady())
        return -1;
    return storage.bytesAvailable();
}

} // namespace

QUORVEX_FIELDS(TServiceValues)
{
    return {
        Field("ServerIP", &TServiceValues::ServerIP),
        Field("ServerPort", &TServiceValues::ServerPort),
        Field("ServerPasswort", &TServiceValues::ServerPasswort),
        Field("InternetIP", &TServiceValues::InternetIP),
        Field("ExePath", &TServiceValues::ExePath),
        Field("DatabasePath", &TServiceValues::DatabasePath),
        Field("DiskSize", &TServiceValues::DiskSize),
        Field("MemorySize", &TServiceValues::MemorySize),
        Field("ClientsConnected", &TServiceValues::ClientsConnected),
    };
}

void TServiceValues::UpdateValues(qint32 Clients)
{
    // Without options these four fields keep what they held before, at first empty texts and port
    // 0.
    if (ServiceOptions) {
        ServerIP = ServiceOptions->ServiceIP();
        ServerPort = ServiceOptions->ServicePort();
        ServerPasswort = ServiceOptions->ServicePasswort();
        InternetIP = ServiceOptions->InternetIP();
    }
    ExePath = Folders::ProgramFolder();
    DatabasePath = FolderDefs::IsSet(FolderDefs::DatabaseFolder) ? FolderDefs::DatabaseFolder : QString();
    DiskSize = FreeDiskBytes();
    // The record holds 32 bits: a working set beyond them shows as the largest value.
    const qint64 memory = ProcessUtils::GetProcessMemorySize();
    // A working set of 3221225472 bytes (3 GiB) is stored as 2147483647; a negative size passes
    // through unchanged.
    MemorySize = qint32(std::min<qint64>(memory, std::numeric_limits<qint32>::max()));
    ClientsConnected = Clients;
}
