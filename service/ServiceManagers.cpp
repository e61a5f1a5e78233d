#include "service/ServiceManagers.h"

#include "core/BaseManagers.h"
#include "core/RunsUtils.h"
#include "service/BefundManagerUtils.h"
#include "service/DailyRestarterUtils.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/LDTManagerUtils.h"
#include "service/MyApplicationServiceUtils.h"
#include "service/MyEventHandlerServiceUtils.h"
#include "service/ReceiveManagerUtils.h"
#include "service/SSLManagerUtils.h"
#include "service/ServicesUtils.h"

using BaseManagers::CreateOnce;
using BaseManagers::Free;

void CreateServiceManagers()
{
    CreateOnce(DailyRestarter);
    CreateOnce(MyApplicationServiceManager);
    CreateOnce(MyEventHandlerService);
    CreateOnce(FileHandlerService);
    CreateOnce(RunsManager);
    CreateOnce(ServicesManager);
    CreateOnce(SSLManager);
    CreateOnce(LDTManager);
    CreateOnce(ReceiveManager);
    CreateOnce(BefundManager);
}

void FreeServiceManagers()
{
    Free(BefundManager);
    Free(ReceiveManager);
    Free(LDTManager);
    Free(SSLManager);
    Free(ServicesManager);
    Free(RunsManager);
    Free(FileHandlerService);
    Free(MyEventHandlerService);
    Free(MyApplicationServiceManager);
    Free(DailyRestarter);
}

TServiceParts ServiceParts()
{
    TServiceParts parts;
    parts.StartResultManager = [] {
        if (BefundManager)
            BefundManager->InitialisizeTimer();
    };
    parts.StopResultManager = [] {
        if (BefundManager)
            BefundManager->StopTimer();
    };
    if (ReceiveManager) {
        parts.InitialisizePartnerServer = [] {
            if (ReceiveManager)
                ReceiveManager->InitialisizeServerSocket();
        };
        parts.PartnerServerListening = [] { return ReceiveManager && ReceiveManager->IsActive(); };
        parts.ActivatePartnerServer = [](const QByteArray& IP, qint32 Port) {
            if (ReceiveManager)
                ReceiveManager->ActivateSocketServer(IP, Port);
        };
        parts.DeactivatePartnerServer = [] {
            if (ReceiveManager)
                ReceiveManager->DeactivateSocketServer();
        };
    }
    return parts;
}
