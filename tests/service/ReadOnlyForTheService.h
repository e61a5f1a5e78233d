#pragma once
// Folders the service may read but not write, as an operator who did not give
// them to the service's user leaves them.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

// Folders below /tmp that every user may look into (the test's own temporary
// folder is its user's only), writable by their owner only.
class TOpenFolders
{
public:
    TOpenFolders() { EXPECT_TRUE(Open(FRoot.path())); }

    // The sub-folder of that name, made now.
    QString Folder(const QString& Name) const
    {
        const QString folder = FRoot.path() + QLatin1Char('/') + Name;
        EXPECT_TRUE(QDir().mkpath(folder) && Open(folder));
        return folder;
    }

private:
    static bool Open(const QString& Folder)
    {
        return QFile::setPermissions(Folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                 QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                 QFile::ExeOther);
    }

    QTemporaryDir FRoot{QStringLiteral("/tmp/quorvex-open-XXXXXX")};
};

// While it lives, Folder is not writable for this process: run as root, the
// process acts as "nobody" meanwhile (root may write anywhere), else the
// folder loses its write right.
class TReadOnlyForTheService
{
public:
    explicit TReadOnlyForTheService(const QString& Folder) : FFolder(Folder)
    {
        if (::geteuid() == 0) {
            FWasRoot = true;
            EXPECT_EQ(::seteuid(65534), 0);
        } else {
            QFile::setPermissions(Folder, QFile::ReadOwner | QFile::ExeOwner);
        }
    }
    ~TReadOnlyForTheService()
    {
        if (FWasRoot)
            EXPECT_EQ(::seteuid(0), 0);
        else
            QFile::setPermissions(FFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    TReadOnlyForTheService(const TReadOnlyForTheService&) = delete;
    TReadOnlyForTheService& operator=(const TReadOnlyForTheService&) = delete;

private:
    QString FFolder;
    bool FWasRoot = false;
};
