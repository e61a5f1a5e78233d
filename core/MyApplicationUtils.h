#pragma once
// The desktop client's folder set-up: fills the folder variables and creates
// the folders the client writes into, below the common documents folder.
class TMyApplicationManager
{
public:
    // Reads the special folders, then sets, in this order, the system folder
    // (program folder + "/System"), the data folder (common documents +
    // "/Quorva/Zeveza"), the images folder (program folder + "/Images") and the
    // database, downloads, registry and protocol folders below the data folder.
    // All but the system and images folders are created; a folder that cannot
    // be created is reported and the set-up goes on.
    void CheckFolder();
};

// Created and freed by the client's start-up and shut-down.
extern TMyApplicationManager* MyApplicationManager;
