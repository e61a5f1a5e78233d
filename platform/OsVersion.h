#pragma once
// What the running system says about itself: the distribution's os-release
// file and the kernel's uname answers.
#include <QString>

#include <optional>

namespace OsVersion {

struct TOsVersion
{
    // From os-release (empty when the file does not name them).
    QString Name;            // NAME
    QString PrettyName;      // PRETTY_NAME
    QString Id;              // ID
    QString VersionId;       // VERSION_ID
    QString VersionCodename; // VERSION_CODENAME
    QString VariantId;       // VARIANT_ID
    QString BuildId;         // BUILD_ID
    // From uname.
    QString KernelRelease; // "6.1.0-18-amd64"
    QString KernelVersion; // "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)"
    QString Machine;       // "x86_64"
};

// The system's description; empty when no os-release file can be read.
std::optional<TOsVersion> Current();

// The kernel's uname answers alone (never needs a file).
void ReadKernel(TOsVersion& Version);

// Parses os-release text: KEY=VALUE lines, values plain or in single or double
// quotes with backslash escapes; comments and malformed lines are passed over.
void ParseOsRelease(const QByteArray& Text, TOsVersion& Version);

// For tests: Current() reads this file instead of /etc/os-release and
// /usr/lib/os-release; an empty name restores those.
void OverrideOsReleaseFile(const QString& FileName);

} // namespace OsVersion
