#pragma once
// Start-up and shut-down of the BDT import's managers (desktop client only):
// BDTAppManager, JobManager and WatchManager. The client calls
// CreateBDTImportGlobals() after CreatePracticeDataGlobals() and
// FreeBDTImportGlobals() before FreePracticeDataGlobals().

// Creates the missing ones in dependency order.
void CreateBDTImportGlobals();

// Frees them in reverse order and leaves the globals empty.
void FreeBDTImportGlobals();
