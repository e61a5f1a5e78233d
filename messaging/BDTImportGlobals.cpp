/*
 * Creates and frees the import's three managers; existing ones survive a repeated create, and the
 * pointers reset on freeing let a later create start anew.
 */
#include "messaging/BDTImportGlobals.h"

#include "messaging/BDTAppManagerUtils.h"
#include "messaging/JobManagerUtils.h"
#include "messaging/WatchManagerUtils.h"

void CreateBDTImportGlobals()
{
    if (!BDTAppManager)
        BDTAppManager = new TBDTAppManager;
    if (!JobManager)
        JobManager = new TJobManager;
    if (!WatchManager)
        WatchManager = new TWatchManager;
}

void FreeBDTImportGlobals()
{
    delete WatchManager;
    WatchManager = nullptr;
    delete JobManager;
    JobManager = nullptr;
    delete BDTAppManager;
    BDTAppManager = nullptr;
}
