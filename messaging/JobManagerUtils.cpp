/*
 * Passes a named file on to the BDT import, after a note in the protocol, unless the application
 * is shutting down.
 */
#include "messaging/JobManagerUtils.h"

#include "core/GlobalDefines.h"
#include "core/ProtocolUtils.h"
#include "messaging/BDTAppManagerUtils.h"
#include "messaging/OptionsUtils.h"

TJobManager* JobManager = nullptr;

QUORVEX_FIELDS(TJobManager)
{
    return {};
}

void TJobManager::PollPatientenwechsel(const QString& FileName)
{
    if (ApplicationManager && ApplicationManager->WantShutDown())
        return;
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(
            ptInfo, QStringLiteral("TJobManager.PollPatientenwechsel... Lese BDT-Datei ") + FileName, true);
    // Another kind of file ends here with only its protocol entry; without Options the folder is a
    // null string.
    if (BDTAppManagerUtils::IsImportFile(FileName) && BDTAppManager)
        BDTAppManager->ImportBDTFile(Options ? Options->BDTImportFolder() : QString(), FileName);
}
