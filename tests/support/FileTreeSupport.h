#pragma once
// Small file trees for tests: write them, read them back, compare them whole.
#include <QByteArray>
#include <QMap>
#include <QString>

namespace TestSupport {

// Writes Bytes to Path, creating the missing folders; false when it cannot.
bool WriteFile(const QString& Path, const QByteArray& Bytes);

// The whole file, or an empty array when it cannot be read.
QByteArray ReadFile(const QString& Path);

// Every file and folder below Root (hidden ones too) by relative path: a file
// maps to its content, a folder to "<folder>", a symbolic link to "<link>".
QMap<QString, QByteArray> FolderTree(const QString& Root);

} // namespace TestSupport
