/*
 * Lists, queries, starts, stops, installs and removes system services through ServiceControl, and
 * packs the program's version into one number. Callers pass names and texts as ANSI bytes, which
 * are converted to Unicode for ServiceControl and back again for ServiceItems and for reports.
 * ServiceItems is a snapshot that FillServiceItems replaces: LocalServiceExist searches it, so a
 * fill has to come first, while ServiceExist and GetStatus ask the system afresh. A failed
 * ServiceControl call becomes a protocol entry and an empty, zero or false result.
 */
#include "service/ServicesUtils.h"

#include "core/ProtocolUtils.h"
#include "platform/CodePage.h"
#include "platform/ServiceControl.h"

#include <algorithm>

// Null until CreateServiceManagers makes it, and null again after FreeServiceManagers, so code
// running outside that span has to test it.
TServicesManager* ServicesManager = nullptr;

namespace ServicesUtils {

quint32 PackFileVersion(quint32 Major, quint32 Minor, quint32 Release, quint32 Build)
{
    // The masks keep a large part from spilling into its neighbour: 2, 5, 1, 300 gives 0x0205012C,
    // since 300 is cut to 44 (0x2C). Packed numbers therefore order correctly only while each part
    // stays below 256.
    return (Major & 0xFF) << 24 | (Minor & 0xFF) << 16 | (Release & 0xFF) << 8 | (Build & 0xFF);
}

quint32 GetFileVersionNumber()
{
    return PackFileVersion(QUORVEX_VERSION_MAJOR, QUORVEX_VERSION_MINOR, QUORVEX_VERSION_PATCH,
                           QUORVEX_VERSION_BUILD);
}

} // namespace ServicesUtils

namespace {

// Translates the platform's state into the number that items keep and GetStatus returns. Unknown
// leaves the switch and shares the final return with values outside the enumeration.
quint32 StatusOf(ServiceControl::TServiceState State)
{
    switch (State) {
    case ServiceControl::TServiceState::Stopped:
        return ServiceStatusStopped;
    case ServiceControl::TServiceState::Starting:
        return ServiceStatusStartPending;
    case ServiceControl::TServiceState::Stopping:
        return ServiceStatusStopPending;
    case ServiceControl::TServiceState::Running:
        return ServiceStatusRunning;
    case ServiceControl::TServiceState::Continuing:
        return ServiceStatusContinuePending;
    case ServiceControl::TServiceState::Pausing:
        return ServiceStatusPausePending;
    case ServiceControl::TServiceState::Paused:
        return ServiceStatusPaused;
    case ServiceControl::TServiceState::Unknown:
        break;
    }
    return ServiceStatusNone;
}

// Prefix is already ANSI and goes out unchanged; only Text is converted. Without a ProtocolManager
// the message is dropped, so failures during early start-up or late shut-down do not crash here
// but leave no trace.
void Report(TProtocolType Type, const QByteArray& Prefix, const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Prefix + CodePage::UnicodeToAnsi(Text));
}

QString Name(const QByteArray& ServiceName)
{
    return CodePage::AnsiToUnicode(ServiceName);
}

QByteArray Ansi(const QString& Text)
{
    return CodePage::UnicodeToAnsi(Text);
}

// Service names without the unit suffix, so "x" and "x.service" are one.
QString BaseName(const QString& ServiceName)
{
    // UnitName first brings both spellings to the form with the suffix, so cutting a fixed length
    // fits either: "x" and "x.service" both end as "x".
    const QString unit = ServiceControl::UnitName(ServiceName);
    return unit.chopped(QStringLiteral(".service").size());
}

// The machine's services; a failure is reported for the given method.
bool ListServices(const char* Method, std::vector<ServiceControl::TServiceEntry>& Services)
{
    ServiceControl::TError error;
    if (ServiceControl::ListServices(Services, &error))
        return true;
    Report(ptError, QByteArray("TServicesManager.") + Method + "... ", error.Text);
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// TServiceItem

QByteArray TServiceItem::DisplayState() const
{
    // Status is a plain number that may hold any value, so the default branch also covers items
    // whose status was never read.
    switch (Status) {
    case ServiceStatusStopped:
        return "gestoppt";
    case ServiceStatusStartPending:
        return "wird gestartet";
    case ServiceStatusStopPending:
        return "wird gestoppt";
    case ServiceStatusRunning:
        return "gestartet";
    case ServiceStatusContinuePending:
        return "wird fortgesetzt";
    case ServiceStatusPaused:
        return "pausiert";
    default:
        return {};
    }
}

QUORVEX_FIELDS(TServiceItem)
{
    return {
        Field("DisplayName", &TServiceItem::DisplayName),
        Field("ServiceName", &TServiceItem::ServiceName),
        Field("Status", &TServiceItem::Status),
    };
}

// Status stays ServiceStatusNone here; a caller that knows the state sets it on the returned item.
TServiceItem* TServiceItems::AddItem(const QByteArray& DisplayName, const QByteArray& ServiceName)
{
    TServiceItem* item = Add();
    item->DisplayName = DisplayName;
    item->ServiceName = ServiceName;
    return item;
}

QUORVEX_FIELDS(TServiceItems)
{
    return {};
}

// ---------------------------------------------------------------------------
// TServicesManager

TServicesManager::TServicesManager() : ServiceItems(std::make_unique<TServiceItems>()) {}

TServicesManager::~TServicesManager() = default;

// Works on a local list and leaves ServiceItems as it was.
QStringList TServicesManager::EnumServices()
{
    std::vector<ServiceControl::TServiceEntry> services;
    QStringList lines;
    if (!ListServices("EnumServices", services))
        return lines;
    for (const ServiceControl::TServiceEntry& service : services)
        lines.append(service.Description + QLatin1Char(';') + service.Name);
    // Whole lines are compared, so the display name decides the order and the service name settles
    // equal ones.
    lines.sort(Qt::CaseInsensitive);
    return lines;
}

bool TServicesManager::EnumServicesEx()
{
    return FillServiceItems("EnumServicesEx", true);
}

bool TServicesManager::ReadLocalServices()
{
    return FillServiceItems("ReadLocalServices", false);
}

// Method is the public caller's name, so that a failed listing is reported under the call that was
// made.
bool TServicesManager::FillServiceItems(const char* Method, bool WithStatus)
{
    // Cleared before the listing, so a failure leaves an empty list and not outdated entries. Item
    // pointers taken from an earlier fill must not be used after this.
    ServiceItems->Clear();
    std::vector<ServiceControl::TServiceEntry> services;
    if (!ListServices(Method, services))
        return false;
    for (const ServiceControl::TServiceEntry& service : services) {
        TServiceItem* item = ServiceItems->AddItem(Ansi(service.Description), Ansi(service.Name));
        // Without this step DisplayState gives an empty text for the item.
        if (WithStatus)
            item->Status = StatusOf(service.State);
    }
    return true;
}

// Refills ServiceItems as a side effect, so the states shown are those of this moment and the
// previous snapshot is gone.
QByteArray TServicesManager::DisplayServicesList()
{
    QByteArray text;
    if (!EnumServicesEx())
        return text;
    for (int i = 0; i < ServiceItems->Count(); ++i) {
        const TServiceItem* item = ServiceItems->GetItem(i);
        text += item->DisplayName + ';' + item->ServiceName + ';' + item->DisplayState() + "\r\n";
    }
    return text;
}

// False can also mean that the listing failed; only the protocol entry tells the two apart.
bool TServicesManager::ServiceExist(const QByteArray& ServiceName)
{
    std::vector<ServiceControl::TServiceEntry> services;
    if (!ListServices("ServiceExist", services))
        return false;
    const QString wanted = BaseName(Name(ServiceName));
    return std::any_of(services.begin(), services.end(), [&](const ServiceControl::TServiceEntry& service) {
        return service.Name.compare(wanted, Qt::CaseInsensitive) == 0;
    });
}

bool TServicesManager::LocalServiceExist(const QByteArray& ServiceName) const
{
    const QString wanted = BaseName(Name(ServiceName));
    // Both sides go through BaseName, so an item stored with the suffix still matches a name given
    // without it. Services installed or removed since the last fill are not noticed.
    for (int i = 0; i < ServiceItems->Count(); ++i)
        if (BaseName(Name(ServiceItems->GetItem(i)->ServiceName)).compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

quint32 TServicesManager::GetStatus(const QByteArray& ServiceName)
{
    ServiceControl::TServiceState state = ServiceControl::TServiceState::Unknown;
    ServiceControl::TError error;
    if (!ServiceControl::QueryState(Name(ServiceName), state, &error)) {
        // The numeric error code goes before the text in this report. A query that succeeds but
        // leaves the state Unknown skips this branch and ends as ServiceStatusNone without an
        // entry.
        Report(ptError, "TServicesManager.GetStatus... " + QByteArray::number(error.Code) + ' ', error.Text);
        return ServiceStatusNone;
    }
    return StatusOf(state);
}

// False covers a service that is still starting as well as a failed query, so it does not prove
// that the service is stopped.
bool TServicesManager::IsRunning(const QByteArray& ServiceName)
{
    return GetStatus(ServiceName) == ServiceStatusRunning;
}

bool TServicesManager::Start(const QByteArray& ServiceName)
{
    ServiceControl::TError error;
    if (!ServiceControl::Start(Name(ServiceName), &error)) {
        Report(ptError, "ServicesManager.Start Service " + ServiceName + ": ", error.Text);
        return false;
    }
    // An accepted start is not yet a running service: the state is read again, and one that has
    // already ended or is still starting gives false without a report from Start.
    return GetStatus(ServiceName) == ServiceStatusRunning;
}

bool TServicesManager::Stop(const QByteArray& ServiceName)
{
    ServiceControl::TError error;
    if (!ServiceControl::Stop(Name(ServiceName), &error)) {
        Report(ptError, "ServicesManager.Stop Service " + ServiceName + ": ", error.Text);
        return false;
    }
    // Only the stopped state counts. A service still stopping, or a failed query that yields
    // ServiceStatusNone, gives false.
    return GetStatus(ServiceName) == ServiceStatusStopped;
}

bool TServicesManager::RegisterService(const QByteArray& ProgramFile, const QByteArray& DisplayName,
                                       const QByteArray& ServiceName)
{
    ServiceControl::TError error;
    if (!ServiceControl::Install(Name(ServiceName), CodePage::AnsiToUnicode(DisplayName),
                                 CodePage::AnsiToUnicode(ProgramFile), &error)) {
        Report(ptError, "TServicesManager.RegisterService... ", error.Text);
        return false;
    }
    // The refresh keeps LocalServiceExist in step with the new unit, but resets every item's
    // status to ServiceStatusNone. Its result is not passed on: if the listing fails, ServiceItems
    // is empty and the installation still counts as done.
    ReadLocalServices();
    return true;
}

bool TServicesManager::UnregisterService(const QByteArray& ServiceName)
{
    ServiceControl::TError error;
    if (!ServiceControl::Remove(Name(ServiceName), &error)) {
        Report(ptError, "TServicesManager.UnregisterService... ", error.Text);
        return false;
    }
    // As after an installation, the statuses are lost and a failed refresh does not turn the
    // removal into a failure.
    ReadLocalServices();
    return true;
}

bool TServicesManager::InstallLocalService(const QByteArray& ProgramFile, const QByteArray& ServiceName,
                                           const QByteArray& DisplayName)
{
    // The last two arguments change places here. All three are byte arrays, so the compiler would
    // not notice a wrong order.
    return RegisterService(ProgramFile, DisplayName, ServiceName);
}

bool TServicesManager::UninstallLocalService(const QByteArray& ServiceName)
{
    return UnregisterService(ServiceName);
}

// Changes the start-up setting through Enable and does not read the service's state, so true says
// nothing about whether it runs now.
bool TServicesManager::ChangeServiceConfig(const QByteArray& ServiceName)
{
    ServiceControl::TError error;
    if (!ServiceControl::Enable(Name(ServiceName), &error)) {
        Report(ptError, "ServicesManager.ChangeServiceConfig... ", error.Text);
        return false;
    }
    return true;
}

bool TServicesManager::ChangeServiceConfig2(const QByteArray& ServiceName)
{
    ServiceControl::TError error;
    // The 5 is the delay in seconds before the restart.
    if (!ServiceControl::SetRestartOnFailure(Name(ServiceName), 5, &error)) {
        Report(ptError, "ServicesManager.ChangeServiceConfig... ", error.Text);
        return false;
    }
    return true;
}

QUORVEX_FIELDS(TServicesManager)
{
    return {Field("ServiceItems", &TServicesManager::ServiceItems)};
}
