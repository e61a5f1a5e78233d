#pragma once
// Where the program lives and where the machine keeps shared data. Folder
// texts are returned without a trailing "/".
#include <QString>

namespace Folders {

// Folder of the running executable. Tests point it elsewhere with
// OverrideProgramFolder so that trigger and marker files never land beside
// the test binary.
QString ProgramFolder();

// While not empty, ProgramFolder() returns this folder instead.
void OverrideProgramFolder(const QString& folder);

// The machine's special folders, mapped onto the XDG base directories (so a
// process with its own HOME/XDG_* variables gets its own set). Empty when
// the location is unknown.
// Program files: XDG data home (~/.local/share).
QString ProgramFilesFolder();
// Documents shared by all users, below which the system keeps its data:
// XDG data home (~/.local/share).
QString CommonDocumentsFolder();
// Application settings shared by all users: XDG config home (~/.config).
QString CommonAppDataFolder();

} // namespace Folders
