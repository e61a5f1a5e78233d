#include "service/ServiceManagers.h"

#include "core/BaseManagers.h"
#include "core/RunsUtils.h"
#include "service/DailyRestarterUtils.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/MessageHandlerServiceUtils.h"
#include "service/MyApplicationServiceUtils.h"
#include "service/MyEventHandlerServiceUtils.h"
#include "service/SSLManagerUtils.h"
#include "service/ServicesUtils.h"

using BaseManagers::CreateOnce;
using BaseManagers::Free;

namespace {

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
}

// The client server's connection by index, oldest first; nullptr past the end.
TTCPClientItemEx* ClientConnection(int Index)
{
    return MessageHandlerService ? MessageHandlerService->Clients().value(Index) : nullptr;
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
}

void FreeServiceManagers()
{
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

    // Client socket server.
    parts.StartClientServer = [](const QByteArray& IP, qint32 Port) {
        if (!MessageHandlerService)
            return;
        // Both steps report their own failures; a server that was not made
        // says so when it is asked to listen.
        MessageHandlerService->InitialisizeServerSocket();
        MessageHandlerService->ActivateSocketServer(IP, Port);
    };
    parts.DeactivateClientServer = [] {
        if (MessageHandlerService)
            MessageHandlerService->DeactivateSocketServer();
    };
    parts.SendShutDownToAnyClients = [] {
        if (MessageHandlerService)
            MessageHandlerService->SendShutDownToAnyClients();
    };
    parts.CheckDeadClients = [] {
        if (MessageHandlerService)
            MessageHandlerService->CheckDeadClients();
    };
    parts.ClientConnectionCount = [] {
        return MessageHandlerService ? MessageHandlerService->ConnectedCount() : 0;
    };
    parts.ClientHandshakeState = [](int Index) {
        const TTCPClientItemEx* client = ClientConnection(Index);
        // One that is already being closed needs no closing.
        return client && !client->IsClosing() ? client->HandshakeState : HandshakeStateOk;
    };
    parts.CloseClientConnection = [](int Index) {
        TTCPClientItemEx* client = ClientConnection(Index);
        if (!client || client->IsClosing())
            return;
        client->Abort = true;
        client->Close();
    };
    parts.ReadBytesStart = [](TSocketRW*, quint32& BufferSize) {
        if (MessageHandlerService)
            MessageHandlerService->OnReadBytesStart(BufferSize);
    };
    parts.ReadBytesRead = [](TSocketRW*, quint32& Position) {
        if (MessageHandlerService)
            MessageHandlerService->OnReadBytesRead(Position);
    };
    parts.ReadBytesEnd = [](void*) {
        if (MessageHandlerService)
            MessageHandlerService->OnReadBytesEnd();
    };

    return parts;
}
