/*
 * Builds and tears down the program's global tables, options and connection objects as one set.
 * Creation skips globals that already exist, and freeing runs in exactly the opposite order, so an
 * object can rely on those created before it for its whole life. A new global needs a line in both
 * functions, at mirrored positions.
 */
#include "messaging/PracticeDataGlobals.h"

#include "core/BaseManagers.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/FileHandlerViewUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/OnlineUpdateUtils.h"
#include "messaging/OptionsUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/ServiceValuesUtils.h"
#include "messaging/TCPClientUtils.h"
#include "messaging/TagesProtokollTbl.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "messaging/WSAManagerUtils.h"

using BaseManagers::CreateOnce;
using BaseManagers::Free;

void CreatePracticeDataGlobals(TProgramKind Kind)
{
    // The event hubs come first and are freed last, so they exist while the tables are created and
    // destroyed.
    EventHandlerUtils::CreateEventHandlers();
    CreateOnce(WSAManager);
    CreateOnce(Mandanten);
    CreateOnce(ReceiverMandanten);
    CreateOnce(Teilnehmers);
    CreateOnce(Patienten);
    // Written out because this patient needs a constructor argument: the null collection means
    // that it belongs to no table.
    if (!BDTPatient)
        BDTPatient = new TPatient(nullptr);
    CreateOnce(ReceiverPatienten);
    CreateOnce(SendJobs);
    CreateOnce(ReceiveJobs);
    CreateOnce(BefundJobs);
    CreateOnce(ReceiverBefundJobs);
    CreateOnce(Connections);
    CreateOnce(TCPClients);
    CreateOnce(TagesProtokoll);
    CreateOnce(ServiceValues);
    CreateOnce(ServiceOptions);
    if (Kind == TProgramKind::Client) {
        CreateOnce(Options);
        CreateOnce(UpdateOptions);
        CreateOnce(FileHandlerView);
        CreateOnce(ServiceConnector);
    }
}

// Takes no program kind. In a service the first four globals were not created here, so Free has to
// accept a null pointer.
void FreePracticeDataGlobals()
{
    Free(ServiceConnector);
    Free(FileHandlerView);
    Free(UpdateOptions);
    Free(Options);
    Free(ServiceOptions);
    Free(ServiceValues);
    Free(TagesProtokoll);
    Free(TCPClients);
    Free(Connections);
    Free(ReceiverBefundJobs);
    Free(BefundJobs);
    Free(ReceiveJobs);
    Free(SendJobs);
    Free(ReceiverPatienten);
    Free(BDTPatient);
    Free(Patienten);
    Free(Teilnehmers);
    Free(ReceiverMandanten);
    Free(Mandanten);
    Free(WSAManager);
    EventHandlerUtils::FreeEventHandlers();
}
