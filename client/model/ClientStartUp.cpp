/*
 * Sets up the client's practice data, palette and hub bridge in the constructor and takes them
 * down in the destructor. Parts hands out plain pointers copied from the globals once, so they
 * must not be used after the destructor has begun.
 */
#include "client/model/ClientStartUp.h"

#include "client/model/ColorRowsUtils.h"
#include "client/model/HubSignals.h"
#include "core/BaseManagers.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/OptionsUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/PracticeDataGlobals.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/ServiceValuesUtils.h"
#include "messaging/TCPClientUtils.h"
#include "messaging/TagesProtokollTbl.h"
#include "messaging/TeilnehmerTblUtils.h"

TClientStartUp::TClientStartUp()
{
    CreatePracticeDataGlobals(TProgramKind::Client);
    // A palette that already exists is kept as it is; the destructor frees it either way.
    if (!ColorUtilsFMX::ColorRows) {
        ColorUtilsFMX::ColorRows = new TColorRows;
        ColorUtilsFMX::ColorRows->Initialisize();
    }
    FHubs = std::make_unique<THubSignals>(MyEventHandler, SameEventHandler);
    // The values are matched to the members by position, so their order must follow the
    // declaration of TClientParts.
    FParts = TClientParts{Mandanten,          ReceiverMandanten, Teilnehmers, Patienten,
                          ReceiverPatienten,  SendJobs,          ReceiveJobs, BefundJobs,
                          ReceiverBefundJobs, Connections,       TCPClients,  TagesProtokoll,
                          ServiceValues,      ServiceOptions,    Options,     ServiceConnector,
                          FHubs.get()};
    // Set by name because Questions lies between Hubs and BDTPatient; Questions stays null until
    // SetQuestions is called.
    FParts.BDTPatient = BDTPatient;
}

TClientStartUp::~TClientStartUp()
{
    // Emptied first, so Parts holds no pointer to an object that is freed below.
    FParts = {};
    // The connector may still report while it goes: the bridge goes after it.
    BaseManagers::Free(ServiceConnector);
    FHubs.reset();
    BaseManagers::Free(ColorUtilsFMX::ColorRows);
    FreePracticeDataGlobals();
}
