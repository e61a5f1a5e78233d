#pragma once
// The machine's system services as the service program sees them (listing,
// state, start, stop, installing and removing its own unit), on top of the
// platform's service control, and the program's packed version number.
#include "persistence/StreamClassesCollections.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

namespace ServicesUtils {

// Major, minor, release and build, each cut to its low 8 bits, packed as
// major << 24 | minor << 16 | release << 8 | build.
quint32 PackFileVersion(quint32 Major, quint32 Minor, quint32 Release, quint32 Build);

// The running program's version as set in the build, packed.
quint32 GetFileVersionNumber();

} // namespace ServicesUtils

// States of a service as the items keep them; 0 = no state read.
enum TServiceStatus : quint32 {
    ServiceStatusNone = 0,
    ServiceStatusStopped = 1,
    ServiceStatusStartPending = 2,
    ServiceStatusStopPending = 3,
    ServiceStatusRunning = 4,
    ServiceStatusContinuePending = 5,
    ServiceStatusPausePending = 6,
    ServiceStatusPaused = 7,
};

class TServiceItem : public TStreamableCollectionItem
{
    QUORVEX_CLASS(TServiceItem, TStreamableCollectionItem);

public:
    explicit TServiceItem(TStreamableCollection* Collection) : TStreamableCollectionItem(Collection) {}

    // "gestoppt", "wird gestartet", "wird gestoppt", "gestartet", "wird
    // fortgesetzt", "pausiert"; empty for any other status.
    QByteArray DisplayState() const;

    QByteArray DisplayName;
    QByteArray ServiceName;
    quint32 Status = ServiceStatusNone;
};

using TServiceItemsBase = TTypedCollection<TServiceItem, TStreamableCollection>;

class TServiceItems : public TServiceItemsBase
{
    QUORVEX_CLASS(TServiceItems, TServiceItemsBase);

public:
    TServiceItem* AddItem(const QByteArray& DisplayName, const QByteArray& ServiceName);
};

// Service names are given with or without ".service". Every operation works
// on this computer; failures are reported as protocol entries.
class TServicesManager : public TStreamableClass
{
    QUORVEX_CLASS(TServicesManager, TStreamableClass);

public:
    TServicesManager();
    ~TServicesManager() override;

    // One line "display name;service name" per service, sorted; empty after a
    // failure.
    QStringList EnumServices();
    // ServiceItems := every service with its display name and status.
    bool EnumServicesEx();
    // ServiceItems := every service with its display name (no status).
    bool ReadLocalServices();
    // EnumServicesEx, then one line "display name;service name;state" per
    // item, each ended by CR LF; empty after a failure.
    QByteArray DisplayServicesList();
    // Whether the machine has the service (names compared ignoring case).
    bool ServiceExist(const QByteArray& ServiceName);
    // Whether ServiceItems holds it (names compared ignoring case).
    bool LocalServiceExist(const QByteArray& ServiceName) const;

    // The service's TServiceStatus; ServiceStatusNone, without a report, for
    // a service that does not exist.
    quint32 GetStatus(const QByteArray& ServiceName);
    bool IsRunning(const QByteArray& ServiceName);
    // Start / stop and wait for it; true when the service then runs / stands.
    bool Start(const QByteArray& ServiceName);
    bool Stop(const QByteArray& ServiceName);

    // Installs a unit for the program that starts with the machine; refreshes
    // ServiceItems on success. Refuses a service that is installed already.
    bool RegisterService(const QByteArray& ProgramFile, const QByteArray& DisplayName,
                         const QByteArray& ServiceName);
    // Removes the unit again; refreshes ServiceItems on success.
    bool UnregisterService(const QByteArray& ServiceName);
    bool InstallLocalService(const QByteArray& ProgramFile, const QByteArray& ServiceName,
                             const QByteArray& DisplayName);
    bool UninstallLocalService(const QByteArray& ServiceName);
    // The service starts with the machine.
    bool ChangeServiceConfig(const QByteArray& ServiceName);
    // The service is restarted 5 s after it failed.
    bool ChangeServiceConfig2(const QByteArray& ServiceName);

    std::unique_ptr<TServiceItems> ServiceItems;

private:
    bool FillServiceItems(const char* Method, bool WithStatus);
};

// The service program's one instance, made and freed by its start-up.
extern TServicesManager* ServicesManager;
