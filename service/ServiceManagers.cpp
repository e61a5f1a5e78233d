#include "service/ServiceManagers.h"

#include "core/BaseManagers.h"
#include "core/RunsUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "service/BefundManagerUtils.h"
#include "service/DailyRestarterUtils.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/LDTManagerUtils.h"
#include "service/MyApplicationServiceUtils.h"
#include "service/MyEventHandlerServiceUtils.h"
#include "service/ReceiveManagerUtils.h"
#include "service/SSLManagerUtils.h"
#include "service/SendManagerUtils.h"
#include "service/ServicesUtils.h"

using BaseManagers::CreateOnce;
using BaseManagers::Free;

namespace {

// The send manager's part: its timers, result requests, the partner's
// answers, and the participants' links as the module's result requests use them.
void AddSendManager(TServiceParts& Parts)
{
    if (!SendManager)
        return;
    Parts.StartSendManager = [] { SendManager->InitialisizeTimer(); };
    Parts.BefundeAnfragen = [](TTeilnehmer* Teilnehmer, const QByteArray& Auftragsnummer) {
        SendManager->BefundeAnfragen(Teilnehmer, Auftragsnummer);
    };
    Parts.AckLaborauftrag = [](TTeilnehmer* Sender, TSocketMessage* SocketMessage) {
        SendManager->SameEventHandlerOnAckLaborauftrag(Sender, SocketMessage);
    };
    Parts.ImportBefund = [](TSocketMessage* SocketMessage) {
        SendManager->SameEventHandlerOnImportBefund(SocketMessage);
    };
    Parts.CorruptBefund = [](TSocketMessage* SocketMessage) {
        SendManager->SameEventHandlerOnCorruptBefund(SocketMessage);
    };
    Parts.TeilnehmerConnected = [](TTeilnehmer* Teilnehmer) { return Teilnehmer->Connected(); };
    Parts.ConnectTeilnehmer = [](TTeilnehmer* Teilnehmer) { SendManager->ConnectTeilnehmer(*Teilnehmer); };
}

} // namespace

void CreateServiceManagers()
{
    CreateOnce(DailyRestarter);
    CreateOnce(MyApplicationServiceManager);
    CreateOnce(MyEventHandlerService);
    CreateOnce(FileHandlerService);
    CreateOnce(RunsManager);
    CreateOnce(ServicesManager);
    CreateOnce(SSLManager);
    CreateOnce(SendManager);
    CreateOnce(LDTManager);
    CreateOnce(ReceiveManager);
    CreateOnce(BefundManager);
}

void FreeServiceManagers()
{
    Free(BefundManager);
    Free(ReceiveManager);
    Free(LDTManager);
    Free(SendManager);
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
    AddSendManager(parts);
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
