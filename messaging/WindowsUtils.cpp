/*
 * Fills a version record from the running system's description and declares the record's fields
 * for the persistence code. GetWindowsVersion fetches the description once, then converts its
 * Unicode texts to 8-bit as it stores them. The manager itself holds no data; one global instance
 * is made and released by the two functions at the end.
 */
#include "messaging/WindowsUtils.h"

#include "platform/CodePage.h"
#include "platform/OsVersion.h"

TWindowsManager* WindowsManager = nullptr;

QUORVEX_FIELDS(TWindowsVersion)
{
    return {
        Field("BuildLab", &TWindowsVersion::BuildLab),
        Field("BuildLabEx", &TWindowsVersion::BuildLabEx),
        Field("CSDBuildNumber", &TWindowsVersion::CSDBuildNumber),
        Field("CSDVersion", &TWindowsVersion::CSDVersion),
        Field("CurrentBuildNumber", &TWindowsVersion::CurrentBuildNumber),
        Field("CurrentVersion", &TWindowsVersion::CurrentVersion),
        Field("EditionId", &TWindowsVersion::EditionId),
        Field("ProductName", &TWindowsVersion::ProductName),
        Field("ReleaseId", &TWindowsVersion::ReleaseId),
        Field("UBR", &TWindowsVersion::UBR),
    };
}

bool TWindowsManager::GetWindowsVersion(TWindowsVersion& WindowsVersion)
{
    const std::optional<OsVersion::TOsVersion> system = OsVersion::Current();
    if (!system)
        return false;
    const auto ansi = [](const QString& Text) { return CodePage::UnicodeToAnsi(Text); };
    // The plain name stands in when there is no descriptive one.
    QString product = system->PrettyName;
    if (product.isEmpty())
        product = system->Name;
    QString buildLabEx = system->KernelRelease;
    // Release "6.1" and machine "x86_64" give "6.1 x86_64"; the space is left out when the release
    // is empty.
    if (!system->Machine.isEmpty())
        buildLabEx += (buildLabEx.isEmpty() ? QString() : QStringLiteral(" ")) + system->Machine;
    WindowsVersion.BuildLab = ansi(system->KernelVersion);
    WindowsVersion.BuildLabEx = ansi(buildLabEx);
    // Cleared explicitly, so that a record used before does not keep old values.
    WindowsVersion.CSDBuildNumber.clear();
    WindowsVersion.CSDVersion.clear();
    WindowsVersion.CurrentBuildNumber = ansi(system->KernelRelease);
    WindowsVersion.CurrentVersion = ansi(system->VersionId);
    WindowsVersion.EditionId = ansi(system->VariantId);
    WindowsVersion.ProductName = ansi(product);
    WindowsVersion.ReleaseId = ansi(system->VersionCodename);
    WindowsVersion.UBR = 0;
    return true;
}

namespace WindowsUtils {

void CreateWindowsManager()
{
    // A repeated call keeps the existing manager, and pointers to it stay valid.
    if (!WindowsManager)
        WindowsManager = new TWindowsManager;
}

void FreeWindowsManager()
{
    delete WindowsManager;
    // The reset lets a later create make a new manager and makes a second free harmless.
    WindowsManager = nullptr;
}

} // namespace WindowsUtils
