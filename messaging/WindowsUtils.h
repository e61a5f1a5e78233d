#pragma once
// The record that describes a computer's operating system in the handshake,
// and the manager that fills it from the running system.
#include "core/GlobalDefines.h"
#include "persistence/StreamClasses.h"

#include <QByteArray>

// Field names and order are part of the handshake record. On Linux they hold:
// BuildLab the kernel's build text (uname -v), BuildLabEx the kernel release
// and machine, CurrentBuildNumber the kernel release, CurrentVersion,
// EditionId, ProductName and ReleaseId the os-release VERSION_ID, VARIANT_ID,
// PRETTY_NAME and VERSION_CODENAME; the service-pack fields stay empty and UBR
// 0. Texts are 8-bit (Windows-1252).
class TWindowsVersion : public TStreamableClass
{
    QUORVEX_CLASS(TWindowsVersion, TStreamableClass);

public:
    QByteArray BuildLab;
    QByteArray BuildLabEx;
    QByteArray CSDBuildNumber;
    QByteArray CSDVersion;
    QByteArray CurrentBuildNumber;
    QByteArray CurrentVersion;
    QByteArray EditionId;
    QByteArray ProductName;
    QByteArray ReleaseId;
    qint32 UBR = 0;
};

class TWindowsManager : private TAllocCounted
{
public:
    // Fills all ten fields from the running system. False, leaving the record
    // untouched, when the system does not describe itself (no os-release file).
    bool GetWindowsVersion(TWindowsVersion& WindowsVersion);
};

extern TWindowsManager* WindowsManager;

namespace WindowsUtils {

void CreateWindowsManager();
void FreeWindowsManager();

} // namespace WindowsUtils
