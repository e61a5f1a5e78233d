#pragma once
// File and folder routines of both programs: copy, move and delete, folder
// creation, file and folder listings, extension tests, whole-file reads and
// writes of byte strings, and the size text shown for byte counts. Failures are
// reported as ptException protocol entries and give false or an empty result;
// nothing is raised to the caller.
//
// Every whole-file write replaces its target only when complete (temporary file,
// sync, rename), so a failed write never leaves a partial file. Listings come
// sorted by name ignoring case and leave out hidden names (beginning with ".").
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One file of a listing: the listed text and the file's size in bytes.
struct TFileListItem
{
    QString Name;
    qint64 Size = 0;
};
using TFileList = QList<TFileListItem>;

namespace FilesAndFoldersUtils {

// False when the name holds "*", "/", "<", ">" or "?" (an empty name is valid).
// For single names only: a path holds "/".
bool IsValidFileName(const QString& Name);

// The longest file name, in bytes as the file system stores it (UTF-8).
constexpr int MaxFileNameBytes = 255;

// True when a name taken from a file or a peer may stand as one plain file name
// inside a folder: not empty, not beginning with "." (hidden, or "." itself),
// no "/" or backslash, no "..", no NUL or other control character, and at most
// MaxFileNameBytes long.
bool IsPlainFileName(const QString& Name);

// "der Ordner <Folder> ist für den Benutzer <name> nicht beschreibbar": why a
// folder that this process may not write into is of no use, naming the user
// it runs as, whom the operator gives the folder.
QString NotWritableText(const QString& Folder);
// Why a folder that could not be made, or may not be written, is of no use,
// in the same form: a file standing at its place or at a parent's, a parent
// this process may not write into, or else Detail (the system's reason).
QString UnusableFolderText(const QString& Folder, const QString& Detail);

// Name itself for Number 1, else "<name> (<Number>)<extension>": the names a
// file takes when its own is taken by other bytes.
QString NumberedFileName(const QString& Name, int Number);

// Windows file masks, ignoring case: "*.*" (like "*" and an empty mask) stands
// for every file, also one without a dot, and "?" for exactly one character.
bool MatchesFileMask(const QString& Name, const QString& Mask);

// Copies the whole file, replacing the target, and gives the copy the source's
// last-write time. False without a report for an empty name or a source that is
// not a file; other failures are reported.
bool CopyFile(const QString& Source, const QString& Target);

// Moves the file, replacing the target in one step; across file systems it is
// copied and the source deleted. False without a report for an empty name or a
// source that is not a file; other failures are reported.
bool MoveFile(const QString& Source, const QString& Target);

// True when the file was deleted (folders are not).
bool DeleteFile(const QString& FileName);

// Replaces the list with the subfolders of the folder, as names or, WithPath,
// as folder + "/" + name. The count listed; 0 for an empty folder name.
int GetFolderList(QStringList& List, const QString& Folder, bool WithPath);

// Adds the files of the folder that match the mask (empty means "*.*", every
// file), with their sizes. Clear empties the list first (the callers' new-list
// and clear flags both mean this). Each name loses everything from its first
// "." unless WithExtension, gets the folder in front WithPath, and is
// upper-cased whole with UpperCase. The list's count afterwards.
int GetFileList(TFileList& List, const QString& Folder, const QString& Mask, bool WithPath, bool Clear,
                bool WithExtension, bool UpperCase = false);

// The file name without folder and without everything from its first ".".
QString FileBaseName(const QString& Path);
// The extension (after the file name's last ".") without the dot; empty if none.
QString FileExtNoDot(const QString& Path);
// True when the extension equals Ext (given without ".") ignoring case.
bool HasFileExt(const QString& Path, const QString& Ext);

// The integer part, then, when the fraction cut to Digits decimals is above 0,
// "," and those decimals with leading zeros: 1.5 gives "1,50", 3 gives "3".
QString FloatToTextComma(int Digits, double Value);

// A byte count as a number with its unit: "1,50 KB" for 1536, "500 B", and the
// plain number for 0 or less. SizeStyle 0: KB, MB ... by 1024; 1: KiB, MiB ...
// by 1024; 2: KB, MB ... by 1000. LongName writes "Kilobyte" and so on.
QString ByteSizeToText(bool LongName, int SizeStyle, qint64 Count);
// The form every caller uses: style 0, short unit names.
inline QString ByteSizeToText(qint64 Count)
{
    return ByteSizeToText(false, 0, Count);
}

// The file's last-write time as a day count; 0 when there is no such file.
double GetFileDateTime(const QString& FileName);

// Create the folder with every missing parent. CreateFolderPath gives whether
// that succeeded, ForceFolder whether the folder exists afterwards (the same for
// callers); failures are reported.
bool CreateFolderPath(const QString& Folder);
bool ForceFolder(const QString& Folder);
bool FolderExists(const QString& Folder);

} // namespace FilesAndFoldersUtils

// The file's bytes; empty, with a report, when it cannot be read. Files larger
// than FileSystem::MaxWholeFileSize are refused.
QByteArray File2Str(const QString& FileName);

// Writes the bytes as the whole file, created or replaced; false, with a report,
// when that fails, and then the old file is as it was.
bool Str2File(const QByteArray& Bytes, const QString& FileName);
