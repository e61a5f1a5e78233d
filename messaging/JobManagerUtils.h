#pragma once
// Decides which of the files the folder watch names are read as patients.
#include "persistence/ClassInfo.h"

#include <QString>

class TJobManager : public TPersistent
{
    QUORVEX_CLASS(TJobManager, TPersistent);

public:
    // Hands an import file (TMP, GDT, BDT, LDT, INF) to the import; nothing
    // while the program is closing.
    void PollPatientenwechsel(const QString& FileName);
};

extern TJobManager* JobManager;
