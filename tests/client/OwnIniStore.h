#pragma once
// A test's own ini-file store: a fresh list of ini files over a temporary
// folder, in place of the store the client's tests share (the main window's
// tests read their positions and first-run flag from it). The shared one
// comes back as it was when this goes, so a test that ran earlier in the same
// process cannot take it away from the ones after it.
#include "core/FileRegistryUtils.h"
#include "core/FolderDefs.h"

#include <QTemporaryDir>

#include <utility>

class TOwnIniStore
{
public:
    TOwnIniStore()
        : FSavedList(std::exchange(RegistriesList, nullptr)), FSavedFolder(FolderDefs::RegistryFolder)
    {
        FolderDefs::RegistryFolder = FFolder.path();
        FileRegistryUtils::CreateRegistriesList();
    }
    ~TOwnIniStore()
    {
        FileRegistryUtils::FreeRegistriesList();
        RegistriesList = FSavedList;
        FolderDefs::RegistryFolder = FSavedFolder;
    }
    TOwnIniStore(const TOwnIniStore&) = delete;
    TOwnIniStore& operator=(const TOwnIniStore&) = delete;

private:
    QTemporaryDir FFolder;
    TRegistriesList* FSavedList;
    QString FSavedFolder;
};
