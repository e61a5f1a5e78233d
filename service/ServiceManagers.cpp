#include "service/ServiceManagers.h"

#include "core/BaseManagers.h"
#include "core/RunsUtils.h"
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
}

void FreeServiceManagers()
{
    Free(ServicesManager);
    Free(RunsManager);
    Free(FileHandlerService);
    Free(MyEventHandlerService);
    Free(MyApplicationServiceManager);
    Free(DailyRestarter);
}

TServiceParts ServiceParts()
{
    return {};
}
