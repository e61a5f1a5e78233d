#include "core/BaseManagers.h"

#include "core/GlobalDefines.h"
#include "core/LoggerUtils.h"
#include "core/ProtocolUtils.h"
#include "platform/ShellUtils.h"

void CreateBaseManagers()
{
    if (!SpeicherManager)
        SpeicherManager = new TSpeicherManager;
    if (!ApplicationManager)
        ApplicationManager = new TApplicationManager;
    if (!Logger)
        Logger = new TLogger;
    if (!ProtocolManager)
        ProtocolManager = new TProtocolManager;
    if (!ShellManager)
        ShellManager = new TShellManager;
}

void FreeBaseManagers()
{
    delete ShellManager;
    ShellManager = nullptr;
    delete ProtocolManager;
    ProtocolManager = nullptr;
    delete Logger;
    Logger = nullptr;
    delete ApplicationManager;
    ApplicationManager = nullptr;
    delete SpeicherManager;
    SpeicherManager = nullptr;
}
