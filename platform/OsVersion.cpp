/*
 * Describes the running system by combining an os-release file with the answers of uname.
 * Current() takes the first candidate file that can be read, lets ParseOsRelease and then
 * ReadKernel fill one TOsVersion, and gives nullopt if no file can be read. Both of these write
 * into the caller's object and leave fields they have no value for as they were.
 */
#include "platform/OsVersion.h"

#include "platform/FileSystem.h"

#include <QList>

#include <sys/utsname.h>

namespace OsVersion {

namespace {

QString osReleaseOverride;

// An os-release file is a few hundred bytes; anything far larger is not one.
constexpr qint64 MaxOsReleaseSize = 64 * 1024;

QString Unquote(const QByteArray& Raw)
{
    QByteArray value = Raw.trimmed();
    // The length test matters for a lone quote, which is its own first and last character.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        const char quote = value.front();
        value = value.mid(1, value.size() - 2);
        if (quote == '"') {
            QByteArray plain;
            plain.reserve(value.size());
            // A backslash is dropped and the character after it taken as it is, so \" gives a
            // quote. One at the very end stays. Text in single quotes is not unescaped.
            for (qsizetype i = 0; i < value.size(); ++i) {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                plain.append(value[i]);
            }
            value = plain;
        }
    }
    return QString::fromUtf8(value);
}

} // namespace

void ParseOsRelease(const QByteArray& Text, TOsVersion& Version)
{
    const QList<QByteArray> lines = Text.split('\n');
    for (const QByteArray& rawLine : lines) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype equals = line.indexOf('=');
        // Passes over lines without "=" and lines with nothing before it.
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals);
        const QString value = Unquote(line.mid(equals + 1));
        // When a key occurs twice, the later line wins.
        if (key == "NAME")
            Version.Name = value;
        else if (key == "PRETTY_NAME")
            Version.PrettyName = value;
        else if (key == "ID")
            Version.Id = value;
        else if (key == "VERSION_ID")
            Version.VersionId = value;
        else if (key == "VERSION_CODENAME")
            Version.VersionCodename = value;
        else if (key == "VARIANT_ID")
            Version.VariantId = value;
        else if (key == "BUILD_ID")
            Version.BuildId = value;
    }
}

void ReadKernel(TOsVersion& Version)
{
    struct utsname names
    {
    };
    if (uname(&names) != 0)
        return;
    Version.KernelRelease = QString::fromUtf8(names.release);
    Version.KernelVersion = QString::fromUtf8(names.version);
    Version.Machine = QString::fromUtf8(names.machine);
}

std::optional<TOsVersion> Current()
{
    const QStringList candidates =
        osReleaseOverride.isEmpty()
            ? QStringList{QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")}
            : QStringList{osReleaseOverride};
    // The files are alternatives: the second is tried if the first cannot be read, and their
    // values are not merged.
    for (const QString& file : candidates) {
        QByteArray text;
        if (!FileSystem::ReadWholeFile(file, text, nullptr, MaxOsReleaseSize))
            continue;
        TOsVersion version;
        ParseOsRelease(text, version);
        ReadKernel(version);
        return version;
    }
    return std::nullopt;
}

void OverrideOsReleaseFile(const QString& FileName)
{
    osReleaseOverride = FileName;
}

} // namespace OsVersion
