/*
 * Creates and deletes the global manager objects, with a null pointer meaning "not there", so
 * repeating either call does no harm. An instance set beforehand is kept and later deleted here,
 * so it must come from new.
 */
#include "core/BaseManagers.h"

#include "core/DebugUtils.h"
#include "core/GlobalDefines.h"
#include "core/LoggerUtils.h"
#include "core/ProgressManagerUtils.h"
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
    if (!ProgressManager)
        ProgressManager = new TProgressManager;
    if (!DebugManager)
        DebugManager = new TDebugManager;
    if (!ShellManager)
        ShellManager = new TShellManager;
}

// Each global is emptied before the next delete, so a destructor that runs later and tests it
// finds null instead of a dangling pointer.
void FreeBaseManagers()
{
    delete ShellManager;
    ShellManager = nullptr;
    delete DebugManager;
    DebugManager = nullptr;
    delete ProgressManager;
    ProgressManager = nullptr;
    delete ProtocolManager;
    ProtocolManager = nullptr;
    delete Logger;
    Logger = nullptr;
    delete ApplicationManager;
    ApplicationManager = nullptr;
    delete SpeicherManager;
    SpeicherManager = nullptr;
}
