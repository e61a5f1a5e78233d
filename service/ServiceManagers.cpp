#include "service/ServiceManagers.h"

#include "core/BaseManagers.h"
#include "core/RunsUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "service/BefundManagerUtils.h"
#include "service/DailyRestarterUtils.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/LDTManagerUtils.h"
#include "service/MessageHandlerServiceUtils.h"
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
    Parts.ImportBefund = [](TTeilnehmer* Sender, TSocketMessage* SocketMessage) {
        SendManager->SameEventHandlerOnImportBefund(Sender, SocketMessage);
    };
    Parts.CorruptBefund = [](TTeilnehmer* Sender, TSocketMessage* SocketMessage) {
        SendManager->SameEventHandlerOnCorruptBefund(Sender, SocketMessage);
    };
    Parts.TeilnehmerConnected = [](TTeilnehmer* Teilnehmer) { return Teilnehmer->Connected(); };
    Parts.ConnectTeilnehmer = [](TTeilnehmer* Teilnehmer) { SendManager->ConnectTeilnehmer(*Teilnehmer); };
}

// The client server raises its events on the service's hub, which the service
// module answers.
void WireClientServer()
{
    TMessageHandlerService& server = *MessageHandlerService;
    server.OnCheckbombardement = [] {
        if (MyEventHandlerService)
            MyEventHandlerService->Checkbombardement(MessageHandlerService);
    };
    server.OnGetReceiveManagerConnectionState = [] {
        return MyEventHandlerService &&
               MyEventHandlerService->GetReceiveManagerConnectionState(MessageHandlerService);
    };
    server.OnBefundeAnfragen = [](TTeilnehmer* Teilnehmer, const QByteArray& Auftragsnummer) {
        if (MyEventHandlerService)
            MyEventHandlerService->BefundeAnfragen(MessageHandlerService, Teilnehmer, Auftragsnummer);
    };
    server.OnUpdateServiceOptions = [] {
        if (MyEventHandlerService)
            MyEventHandlerService->UpdateServiceOptions(MessageHandlerService);
    };
    server.OnRestartService = [] {
        if (MyEventHandlerService)
            MyEventHandlerService->RestartService();
    };
    // Started by systemd as the installed unit: the folders its sandbox hides
    // are refused when a client sets them.
    ServiceControl::RunningSandbox(QString::fromLatin1(TQuorvexService::ServiceName), server.Sandbox);
}

// The client server's connection by index, oldest first; nullptr past the end.
TTCPClientItemEx* ClientConnection(int Index)
{
    return MessageHandlerService ? MessageHandlerService->Clients().value(Index) : nullptr;
}

// The client socket server's part: listening, the shut-down notice, the
// dead-client and flood checks and the read progress of its connections.
void AddClientServer(TServiceParts& Parts)
{
    Parts.StartClientServer = [](const QByteArray& IP, qint32 Port) {
        if (!MessageHandlerService)
            return false;
        // Both steps report their own failures.
        return MessageHandlerService->InitialisizeServerSocket() &&
               MessageHandlerService->ActivateSocketServer(IP, Port);
    };
    Parts.DeactivateClientServer = [] {
        if (MessageHandlerService)
            MessageHandlerService->DeactivateSocketServer();
    };
    Parts.SendShutDownToAnyClients = [] {
        if (MessageHandlerService)
            MessageHandlerService->SendShutDownToAnyClients();
    };
    Parts.CheckDeadClients = [] {
        if (MessageHandlerService)
            MessageHandlerService->CheckDeadClients();
    };
    Parts.ClientConnectionCount = [] {
        return MessageHandlerService ? MessageHandlerService->ConnectedCount() : 0;
    };
    Parts.ClientHandshakeState = [](int Index) {
        const TTCPClientItemEx* client = ClientConnection(Index);
        // One that is already being closed needs no closing.
        return client && !client->IsClosing() ? client->HandshakeState : HandshakeStateOk;
    };
    Parts.CloseClientConnection = [](int Index) {
        TTCPClientItemEx* client = ClientConnection(Index);
        if (!client || client->IsClosing())
            return;
        client->Abort = true;
        client->Close();
    };
    Parts.ReadBytesStart = [](TSocketRW*, quint32& BufferSize) {
        if (MessageHandlerService)
            MessageHandlerService->OnReadBytesStart(BufferSize);
    };
    Parts.ReadBytesRead = [](TSocketRW*, quint32& Position) {
        if (MessageHandlerService)
            MessageHandlerService->OnReadBytesRead(Position);
    };
    Parts.ReadBytesEnd = [](void*) {
        if (MessageHandlerService)
            MessageHandlerService->OnReadBytesEnd();
    };
}

// The partner receive server's part.
void AddPartnerServer(TServiceParts& Parts)
{
    if (!ReceiveManager)
        return;
    Parts.InitialisizePartnerServer = [] {
        if (ReceiveManager)
            ReceiveManager->InitialisizeServerSocket();
    };
    Parts.PartnerServerListening = [] { return ReceiveManager && ReceiveManager->IsActive(); };
    Parts.ActivatePartnerServer = [](const QByteArray& IP, qint32 Port) {
        return ReceiveManager && ReceiveManager->ActivateSocketServer(IP, Port);
    };
    Parts.DeactivatePartnerServer = [] {
        if (ReceiveManager)
            ReceiveManager->DeactivateSocketServer();
    };
}

// The result manager's part: its polling timer.
void AddResultManager(TServiceParts& Parts)
{
    Parts.StartResultManager = [] {
        if (BefundManager)
            BefundManager->InitialisizeTimer();
    };
    Parts.StopResultManager = [] {
        // A result being archived or a fetched one being filed is put in
        // place before the last save.
        if (BefundManager) {
            BefundManager->StopTimer();
            BefundManager->FinishArchiving();
        }
        if (SendManager)
            SendManager->FinishFilings();
    };
}

} // namespace

void CreateServiceManagers()
{
    CreateOnce(DailyRestarter);
    CreateOnce(MyApplicationServiceManager);
    CreateOnce(MyEventHandlerService);
    CreateOnce(SSLManager);
    CreateOnce(FileHandlerService);
    CreateOnce(MessageHandlerService);
    WireClientServer();
    CreateOnce(RunsManager);
    CreateOnce(ServicesManager);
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
    Free(ServicesManager);
    Free(RunsManager);
    Free(MessageHandlerService);
    Free(FileHandlerService);
    Free(SSLManager);
    Free(MyEventHandlerService);
    Free(MyApplicationServiceManager);
    Free(DailyRestarter);
}

TServiceParts ServiceParts()
{
    TServiceParts parts;
    AddClientServer(parts);
    AddSendManager(parts);
    AddPartnerServer(parts);
    AddResultManager(parts);
    return parts;
}
