/*
 * Gives a test a folder with a unique name that goes, with its content, when the object is
 * destroyed. The methods take paths relative to that folder and resolve them through Path.
 * Failures are reported as non-fatal gtest expectations, so the test runs on after one.
 */
#include "tests/support/FileTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

TTempFolder::TTempFolder() : FDir(QDir::tempPath() + QStringLiteral("/quorvex-files-XXXXXX"))
{
    EXPECT_TRUE(FDir.isValid());
}

QString TTempFolder::Path(const QString& relative) const
{
    return relative.isEmpty() ? FDir.path() : FDir.path() + QLatin1Char('/') + relative;
}

QString TTempFolder::Write(const QString& relative, const QByteArray& bytes) const
{
    const QString path = Path(relative);
    // QFile creates no folders, so the parents must exist before the open; "a/b.txt" needs "a"
    // first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
}

QString TTempFolder::MakeFolder(const QString& relative) const
{
    const QString path = Path(relative);
    EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
    return path;
}

QByteArray TTempFolder::Read(const QString& relative) const
{
    QFile file(Path(relative));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return file.readAll();
}

bool TTempFolder::Exists(const QString& relative) const
{
    return QFileInfo::exists(Path(relative));
}

QStringList TTempFolder::Entries(const QString& relative) const
{
    QStringList entries =
        QDir(Path(relative)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Sorted by the strings themselves, so that a comparison does not depend on the directory's
    // own sorting rules.
    entries.sort();
    return entries;
}
