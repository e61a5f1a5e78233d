#pragma once
// The service's folder set-up: the program folder (the executable's folder,
// which holds the ini file, the TLS files and the restart script) and the data
// folder below the common documents folder, with the folders the service
// writes into.
class TMyApplicationServiceManager
{
public:
    // Reads the special folders, then sets the system folder (program folder +
    // "/System"), the data folder (common documents + "/Quorva/Zeveza"), the
    // images folder (program folder + "/Images"), the database, registry and
    // protocol folders below the data folder, the import folder (program
    // folder + "/Import") and the export folder (database folder + "/Export").
    // All but the system folder are created. False, reported, when the common
    // documents folder is unknown or a folder cannot be created: the service
    // then has no place for its data.
    bool CheckFolder();
};

// Created and freed by the service's start-up and shut-down.
extern TMyApplicationServiceManager* MyApplicationServiceManager;
