#pragma once
// Start-up and shut-down of the global tables and records of the practice
// data, the event hubs that report on them and the address helper. Each
// program calls CreatePracticeDataGlobals() once after CreateBaseManagers()
// and FreePracticeDataGlobals() before FreeBaseManagers(). Tests create only
// the globals they need.

enum class TProgramKind {
    Service,
    // The desktop client also keeps its own options.
    Client,
};

// Creates the missing ones, empty or with their defaults, in dependency order.
void CreatePracticeDataGlobals(TProgramKind Kind);

// Frees them in reverse order and leaves the globals empty.
void FreePracticeDataGlobals();
