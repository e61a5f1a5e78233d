#include "service/ServiceManagers.h"

#include "core/BaseManagers.h"
#include "core/RunsUtils.h"
#include "service/BefundManagerUtils.h"
#include "service/DailyRestarterUtils.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/MyApplicationServiceUtils.h"
#include "service/MyEventHandlerServiceUtils.h"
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
    CreateOnce(BefundManager);
}

void FreeServiceManagers()
{
    Free(BefundManager);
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
    return parts;
}
