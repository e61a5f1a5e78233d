#pragma once
// Small file trees for tests: write them, read them back, compare them whole.
#include <QByteArray>
#include <QMap>
#include <QString>

#include "tests/support/TestSupport.h" // ReadFile, WriteFile

namespace TestSupport {

// Every file and folder below Root (hidden ones too) by relative path: a file
// maps to its content, a folder to "<folder>", a symbolic link to "<link>".
QMap<QString, QByteArray> FolderTree(const QString& Root);

} // namespace TestSupport
