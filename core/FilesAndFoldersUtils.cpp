/*
 * Works on files and folders and builds the German texts and the size and name strings that go
 * with them. Copy, move, folder creation and whole-file reading and writing rest on FileSystem;
 * when one of these operations fails there, the reason goes through Report to ProtocolManager and
 * the caller gets a plain false or an empty result. Copying, and moving between devices, share
 * CopyContent, which fills a temporary file and commits it last. The name and size helpers work
 * purely on their arguments and touch no disk. The only shared state used directly here is the
 * global ProtocolManager.
 */
#include "core/FilesAndFoldersUtils.h"

#include "core/ProtocolUtils.h"
#include "core/StringsAndCharsUtils.h"
#include "core/UnicodeFileUtils.h"
#include "core/WMisc.h"
#include "platform/FileSystem.h"
#include "platform/SystemInfo.h"

#include <QDir>
#include <QFileInfo>

#include <array>
#include <cmath>

namespace FilesAndFoldersUtils {
namespace {

// Without a ProtocolManager the text is dropped, so the file functions can also run before it
// exists; their return value still tells of the failure.
void Report(const QString& text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(ptException, text);
}

// Avoids a double slash for a folder such as "/". An empty folder would turn "a" into "/a", which
// is why both list functions return before they get here with one.
QString WithFolder(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole text is the name; a
// path ending in a slash gives an empty name.
QString NamePart(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Copies through a temporary file beside the target, so a failed copy leaves the
// target as it was; the copy gets the source's last-write time (and, for a move,
// its permissions).
bool CopyContent(const QString& source, const QString& target, bool keepPermissions, QString& error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
        return false;
    }
    FileSystem::TAtomicFile out(target);
    if (!out.Open()) {
        error = out.ErrorText();
        return false;
    }
    QFile& device = out.Device();
    char chunk[65536];
    for (;;) {
        // Reading in pieces keeps the memory use the same for a file of any size. A negative count
        // is a read error and 0 is the end of the file, so the two must be told apart before the
        // target may be committed.
        const qint64 n = in.read(chunk, sizeof(chunk));
        if (n < 0) {
            error = in.errorString();
            return false;
        }
        if (n == 0)
            break;
        if (!out.Write(chunk, n)) {
            error = out.ErrorText();
            return false;
        }
    }
    // Flushed first: a later write would set the time again.
    if (!device.flush() || !device.setFileTime(in.fileTime(QFileDevice::FileModificationTime),
                                               QFileDevice::FileModificationTime)) {
        error = device.errorString();
        return false;
    }
    // Set on the temporary file before the commit, so the target appears with its permissions
    // already in place. The result is not checked: a file system that refuses them does not make
    // the move fail.
    if (keepPermissions)
        device.setPermissions(in.permissions());
    if (!out.Commit()) {
        error = out.ErrorText();
        return false;
    }
    return true;
}

struct TSizeUnit
{
    const char* Short;
    const char* Long;
};

// Indexed by the power of the base, so the order matters. Seven entries are enough, as the largest
// qint64 is about 9,2 EB. The binary table needs the same length, because ByteSizeToText picks
// between the two by reference.
constexpr std::array<TSizeUnit, 7> DecimalNamedUnits = {{
    {"B", "Byte"},
    {"KB", "Kilobyte"},
    {"MB", "Megabyte"},
    {"GB", "Gigabyte"},
    {"TB", "Terabyte"},
    {"PB", "Petabyte"},
    {"EB", "Exabyte"},
}};

constexpr std::array<TSizeUnit, 7> BinaryNamedUnits = {{
    {"B", "Byte"},
    {"KiB", "Kibibyte"},
    {"MiB", "Mebibyte"},
    {"GiB", "Gibibyte"},
    {"TiB", "Tebibyte"},
    {"PiB", "Pebibyte"},
    {"EiB", "Exbibyte"},
}};

bool MakeFolder(const QString& folder)
{
    QString error;
    if (FileSystem::MakePath(folder, &error))
        return true;
    Report(error);
    return false;
}

} // namespace

// Compares case-folded texts, so "*.TXT" finds "a.txt". "*.*" is taken as everything and so also
// matches names without a dot, such as "README".
bool MatchesFileMask(const QString& Name, const QString& Mask)
{
    if (Mask.isEmpty() || Mask == QLatin1String("*") || Mask == QLatin1String("*.*"))
        return true;
    if (Mask == QLatin1String("?"))
        return Name.size() == 1;
    return StringsAndCharsUtils::WildcardMatch(Name.toCaseFolded(), Mask.toCaseFolded());
}

bool IsPlainFileName(const QString& Name)
{
    if (Name.isEmpty() || Name.startsWith(QLatin1Char('.')) || Name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : Name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    // The limit counts bytes, not characters: an "ä" takes two in UTF-8.
    return Name.toUtf8().size() <= MaxFileNameBytes;
}

QString NotWritableText(const QString& Folder)
{
    return QStringLiteral("der Ordner ") + Folder + QStringLiteral(" ist für den Benutzer ") +
           SystemInfo::UserName() + QStringLiteral(" nicht beschreibbar");
}

// Climbs from the folder to the first existing level and words the message by what is found there.
// If "/a/b" is a file, asking for "/a/b/c" stops at "/a/b" and names it as the obstacle. Detail is
// used only when neither a file in the way nor missing write permission explains the failure.
QString UnusableFolderText(const QString& Folder, const QString& Detail)
{
    // The nearest part of the path that exists tells what is in the way.
    const QString folder = QDir::cleanPath(QDir(Folder).absolutePath());
    QString level = folder;
    while (!QFileInfo::exists(level)) {
        const QString parent = QFileInfo(level).path();
        // The root is its own parent; without this test the loop would not end if even the root
        // were reported as missing.
        if (parent == level)
            break;
        level = parent;
    }
    const QFileInfo info(level);
    if (info.exists() && !info.isDir())
        return level == folder
                   ? QStringLiteral("der Ordner ") + Folder + QStringLiteral(" ist eine Datei, kein Ordner")
                   : QStringLiteral("der Ordner ") + Folder +
                         QStringLiteral(" kann nicht angelegt werden, ") + level +
                         QStringLiteral(" ist eine Datei, kein Ordner");
    if (info.isDir() && !FileSystem::MayWriteIn(level))
        return level == folder ? NotWritableText(Folder)
                               : QStringLiteral("der Ordner ") + Folder +
                                     QStringLiteral(" kann nicht angelegt werden, ") + NotWritableText(level);
    return QStringLiteral("der Ordner ") + Folder + QStringLiteral(" ist nicht nutzbar (") + Detail +
           QLatin1Char(')');
}

// Puts the number before the last extension: "a.tar.gz" with 2 becomes "a.tar (2).gz". Numbers up
// to 1 leave the name as it is, so a caller can count up from 1.
QString NumberedFileName(const QString& Name, int Number)
{
    if (Number <= 1)
        return Name;
    const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? Name : Name.left(dot);
    const QString extension = dot < 0 ? QString() : Name.mid(dot);
    // arg is applied to the number's literal alone, so a "%1" inside the file name stays
    // untouched.
    return base + QStringLiteral(" (%1)").arg(Number) + extension;
}

// Refuses just these five characters; unlike in IsPlainFileName, an empty name passes.
bool IsValidFileName(const QString& Name)
{
    for (const QChar c : Name)
        if (c == QLatin1Char('*') || c == QLatin1Char('/') || c == QLatin1Char('<') ||
            c == QLatin1Char('>') || c == QLatin1Char('?'))
            return false;
    return true;
}

bool CopyFile(const QString& Source, const QString& Target)
{
    // Empty paths and a source that is not a file return false without a report; only a failed
    // copy is reported.
    if (Source.isEmpty() || Target.isEmpty() || !UnicodeFileUtils::IsFile(Source))
        return false;
    QString error;
    if (CopyContent(Source, Target, false, error))
        return true;
    Report(QStringLiteral("CopyFile... ") + Source + QStringLiteral(" to ") + Target +
           QStringLiteral("... Error: ") + error);
    return false;
}

bool MoveFile(const QString& Source, const QString& Target)
{
    if (Source.isEmpty() || Target.isEmpty() || !UnicodeFileUtils::IsFile(Source))
        return false;
    // The target is replaced by the rename itself and not deleted beforehand: a
    // move that fails then still leaves the old target, and moving a file onto
    // itself keeps it.
    QString error;
    switch (FileSystem::RenameReplacing(Source, Target, &error)) {
    case FileSystem::TRenameResult::Renamed:
        // The rename changes an entry in both folders, so both are synced.
        FileSystem::SyncFolder(QFileInfo(Target).path());
        FileSystem::SyncFolder(QFileInfo(Source).path());
        return true;
    case FileSystem::TRenameResult::CrossDevice:
        if (!CopyContent(Source, Target, true, error))
            break;
        // The source goes only after the copy is committed, so the content exists at least once at
        // every moment. If the deletion fails, the result is false although the target already
        // holds the new content.
        if (QFile::remove(Source))
            return true;
        error = QStringLiteral("copied, but the source cannot be deleted");
        break;
    case FileSystem::TRenameResult::Failed:
        break;
    }
    Report(QStringLiteral("MoveFile... ") + Source + QStringLiteral(" to ") + Target + QLatin1Char(' ') +
           error);
    return false;
}

// Folders are refused, and a missing file gives false. Failures are not reported here, unlike in
// CopyFile and MoveFile.
bool DeleteFile(const QString& FileName)
{
    return !FileName.isEmpty() && !QFileInfo(FileName).isDir() && QFile::remove(FileName);
}

int GetFolderList(QStringList& List, const QString& Folder, bool WithPath)
{
    List.clear();
    if (Folder.isEmpty())
        return 0;
    for (const QFileInfo& entry : FileSystem::ListFolder(Folder, FileSystem::TEntryKind::Folders))
        List.append(WithPath ? WithFolder(Folder, entry.fileName()) : entry.fileName());
    return int(List.size());
}

// With Clear false the entries are added to those already in List, and the result counts them all,
// not just the new ones.
int GetFileList(TFileList& List, const QString& Folder, const QString& Mask, bool WithPath, bool Clear,
                bool WithExtension, bool UpperCase)
{
    if (Clear)
        List.clear();
    if (Folder.isEmpty())
        return int(List.size());
    for (const QFileInfo& entry : FileSystem::ListFolder(Folder, FileSystem::TEntryKind::Files)) {
        // The mask is tested on the full name, before the extension is cut or the case changed.
        if (!MatchesFileMask(entry.fileName(), Mask))
            continue;
        QString name = entry.fileName();
        // Cuts at the first dot, as FileBaseName does: "a.tar.gz" becomes "a".
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        if (!WithExtension && dot >= 0)
            name.truncate(dot);
        if (WithPath)
            name = WithFolder(Folder, name);
        // Comes after the folder was put in front, so with WithPath the folder is upper-cased too.
        if (UpperCase)
            name = name.toUpper();
        List.append({name, entry.size()});
    }
    return int(List.size());
}

QString FileBaseName(const QString& Path)
{
    const QString name = NamePart(Path);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// Takes the last dot while FileBaseName takes the first: "a.tar.gz" gives "gz" here and "a" there,
// and "tar" is in neither.
QString FileExtNoDot(const QString& Path)
{
    const QString name = NamePart(Path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// Ext is given without its dot: "txt" matches "a.TXT".
bool HasFileExt(const QString& Path, const QString& Ext)
{
    return FileExtNoDot(Path).compare(Ext, Qt::CaseInsensitive) == 0;
}

// Cuts the decimals instead of rounding and drops them when they are all zero: with two digits
// 1.999 gives "1,99" and 2.001 gives "2".
QString FloatToTextComma(int Digits, double Value)
{
    // Beyond 64-bit integers there is no fraction left to show.
    if (!std::isfinite(Value) || std::fabs(Value) >= 9.0e18)
        return QString::number(Value, 'f', 0);
    const double whole = std::trunc(Value);
    QString text = QString::number(qint64(whole));
    if (Digits > 0) {
        // Ten to the 15th still fits into a qint64, which the conversion of the decimals below
        // needs.
        Digits = std::min(Digits, 15);
        const double decimals = std::trunc((Value - whole) * std::pow(10.0, Digits));
        if (decimals > 0)
            text +=
                QLatin1Char(',') + QString::number(qint64(decimals)).rightJustified(Digits, QLatin1Char('0'));
    }
    return text;
}

// SizeStyle 1 divides by 1024 with binary names, 2 by 1000 with decimal names, any other value by
// 1024 with decimal names. 1500000 bytes give "1,43 MiB", "1,50 MB" and "1,43 MB". Zero and
// negative counts come back as bare numbers without a unit.
QString ByteSizeToText(bool LongName, int SizeStyle, qint64 Count)
{
    if (Count <= 0)
        return QString::number(Count);
    const auto& units = SizeStyle == 1 ? BinaryNamedUnits : DecimalNamedUnits;
    const double base = SizeStyle == 2 ? 1000.0 : 1024.0;
    const double count = double(Count);
    // The largest power of the base not above the count, counted exactly rather
    // than through a logarithm, which can fall just short at exact powers.
    std::size_t power = 0;
    double unitSize = 1;
    while (power + 1 < units.size() && unitSize * base <= count) {
        unitSize *= base;
        ++power;
    }
    double value = count / unitSize;
    // Nearly a whole next unit is shown in that unit: 1000 bytes as "0,97 KB".
    if (power + 1 < units.size() && count / (unitSize * base) >= 0.9) {
        value = count / (unitSize * base);
        ++power;
    }
    const TSizeUnit& unit = units[power];
    return FloatToTextComma(2, value) + QLatin1Char(' ') +
           QString::fromLatin1(LongName ? unit.Long : unit.Short);
}

double GetFileDateTime(const QString& FileName)
{
    return WMisc::FileAgeToDateTime(FileName);
}

bool CreateFolderPath(const QString& Folder)
{
    return MakeFolder(Folder);
}

bool ForceFolder(const QString& Folder)
{
    // An existing folder is accepted without trying to create it; after a creation the folder is
    // looked up again, so true means it was really found.
    return FolderExists(Folder) || (MakeFolder(Folder) && FolderExists(Folder));
}

bool FolderExists(const QString& Folder)
{
    return !Folder.isEmpty() && QFileInfo(Folder).isDir();
}

} // namespace FilesAndFoldersUtils

QByteArray File2Str(const QString& FileName)
{
    QByteArray bytes;
    QString error;
    if (!FileSystem::ReadWholeFile(FileName, bytes, &error)) {
        FilesAndFoldersUtils::Report(QStringLiteral("File2Str... ") + error);
        // An empty file gives the same empty result; only the report tells a failure from it.
        return QByteArray();
    }
    return bytes;
}

bool Str2File(const QByteArray& Bytes, const QString& FileName)
{
    QString error;
    if (FileSystem::WriteWholeFile(FileName, Bytes, &error))
        return true;
    FilesAndFoldersUtils::Report(QStringLiteral("Str2File... ") + error);
    return false;
}
