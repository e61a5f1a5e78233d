#pragma once
// The program's place and its event loop.
#include <QString>
#include <QtGlobal>

namespace ApplicationUtils {

// Folder of the running executable, without trailing "/".
QString GetApplicationFolder();

// Reads the program-files, common application data and common documents
// folders (the platform's mapping of them) into their FolderDefs variables,
// each with a trailing "/". False when one cannot be had; the ones read before
// it stay set.
bool ReadSpecialFolders();

// When an application object exists and Milliseconds is not 0: handles what
// is pending, then goes on handling events as they come until Milliseconds
// have passed. The wait is a nested event loop, so the caller must expect
// anything an event can do meanwhile.
void WaitProcessingMessages(quint32 Milliseconds);

} // namespace ApplicationUtils
