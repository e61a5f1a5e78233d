#pragma once
// Whole folder trees for tests that compare what was packed and unpacked.
#include <QByteArray>
#include <QMap>
#include <QString>

#include "tests/support/TestSupport.h" // ReadFile, WriteFile

namespace TestSupport {

// Every file and folder below Root (hidden ones too) by relative path: a file
// maps to its content, a folder to "<folder>", a symbolic link to "<link>".
QMap<QString, QByteArray> FolderTree(const QString& Root);

} // namespace TestSupport
