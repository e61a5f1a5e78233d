#pragma once
// A throw-away folder tree for tests that work on real files.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TTempFolder
{
public:
    TTempFolder();

    // The folder itself, or a path below it.
    QString Path(const QString& relative = QString()) const;

    // Writes a file (creating its folders) and returns its path.
    QString Write(const QString& relative, const QByteArray& bytes) const;
    // Creates a folder (with parents) and returns its path.
    QString MakeFolder(const QString& relative) const;
    // The file's bytes; the test fails when it cannot be read.
    QByteArray Read(const QString& relative) const;
    bool Exists(const QString& relative) const;

    // Every entry of a folder below the tree, hidden ones included, sorted: what
    // a test checks to see that nothing was left behind.
    QStringList Entries(const QString& relative = QString()) const;

private:
    QTemporaryDir FDir;
};
