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

// Lets the event loop handle what is pending now, once, when an application
// object exists and Milliseconds is not 0. It does not wait out the time:
// code that must wait uses a timer and comes back, it never spins a loop of
// its own.
void WaitProcessingMessages(quint32 Milliseconds);

} // namespace ApplicationUtils
