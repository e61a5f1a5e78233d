#pragma once
// Start-up and shut-down of the service program's own managers, after the
// base managers and the practice data: the daily restarter, the folder set-up,
// the service's event hub, the TLS context, the table-file handler, the client
// server, the run log, the service manager, the send manager, the XML order
// hand-over, the partner server and the result manager. And the parts of the
// service that the service module starts, as far as this program has them.
#include "service/QuorvexModule.h"

// Creates the missing ones, in dependency order.
void CreateServiceManagers();

// Frees them in reverse order and leaves the globals empty.
void FreeServiceManagers();

// The parts of the service made from the managers that exist.
TServiceParts ServiceParts();
