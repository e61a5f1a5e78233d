#pragma once
// What the service's two TLS socket servers share: listening, accepting with a
// connection limit, the framing of each connection, the handshake with its
// login, the client list and sending to every logged-in connection. The
// client server and the partner server derive from it and say what differs:
// their log texts, the limit, the login check and the commands they obey.
//
// Nothing but the handshake reaches a connection that has not logged in: its
// frames are capped small, its service commands are dropped, and it gets no
// broadcast and no client list. A refused login closes the connection and
// nothing it sent after the login is handled.
#include "core/GlobalDefines.h"
#include "core/ProtocolUtils.h"
#include "messaging/MessagesUtils.h"
#include "messaging/SocketMessagesUtils.h"
#include "service/TCPClientItemUtils.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class TTlsSocketServer;
class TTlsServerClient;

class TServerSocketBase : public QObject, private TAllocCounted
{
public:
    // The client list goes out this long after a trigger.
    static constexpr int ClientListDelayMs = 5000;
    // A connection that has not logged in after this long is closed by CheckDeadClients.
    static constexpr qint64 LoginTimeoutMs = 60000;

    explicit TServerSocketBase(QObject* Parent = nullptr);
    ~TServerSocketBase() override;

    // Makes the server once, with the shared TLS context (SSLManager); false,
    // reported, when there is no usable context.
    bool InitialisizeServerSocket();
    // Binds to IP (dotted text) and Port (0: a free port) and listens; false,
    // reported, when it cannot or the server was not made.
    bool ActivateSocketServer(const QByteArray& IP, qint32 Port);
    // Stops listening; open connections stay.
    void DeactivateSocketServer();
    bool IsActive() const;
    // The port listened on, 0 when not listening.
    quint16 ListenPort() const;

    // Open connections in accept order.
    QList<TTCPClientItemEx*> Clients() const;
    int ConnectedCount() const;
    // Connections whose MacAddress equals the text exactly.
    int ClientExistCount(const QByteArray& aMacAddress) const;
    TTCPClientItemEx* TCPClientItemExOfMacAddress(const QByteArray& aMacAddress) const;
    // The first connection with that IdentityID, else nullptr.
    TTCPClientItemEx* TCPClientItemExOfIdenityID(const QByteArray& IdentityID) const;

    // Rebuilds the global TCPClients from the open connections that are not
    // being closed (no passwords)
    // and returns it streamed.
    QByteArray CreateTCPClientList();
    // msTakeClientList, built anew for each, to every logged-in connection.
    void SendClientsToAll();
    // The client list after ClientListDelayMs; a further trigger meanwhile
    // does not postpone it.
    void TriggerClientList();
    // Closes every connection whose IdentityID equals the message's.
    void DoClientDisconnect(const TSocketMessage& SocketMessage);
    // Closes the connections of the TTCPClient row in Data (found in the list
    // as last built), deletes the row and sends the list to everyone.
    void DeleteTCPClient(const TSocketMessage& SocketMessage);
    // Flood check: closes, from the last to the first, every connection that
    // has not sent its properties; the number closed.
    int CloseConnectionsWithoutProperties();
    // Closes connections that have not logged in within LoginTimeoutMs.
    void CheckDeadClients();

    // A new message; a reply (Request given) carries the request's MessageID
    // and ViewID, anything else a new MessageID.
    static std::unique_ptr<TSocketMessage>
    CreateSocketMessage(const TSocketMessage* Request, TMessageType MessageType, TMessageCommand Command,
                        const QByteArray& Parameter1 = {}, const QByteArray& Parameter2 = {},
                        const QByteArray& Parameter3 = {}, const QByteArray& Parameter4 = {},
                        const QByteArray& Data = {}, TUpdateAction UpdateAction = UpdateActionEmpty,
                        TMessageCommand OriginalMessageCommand = msNone);
    static TUpdateAction ChangeOrDelete(bool Delete)
    {
        return Delete ? UpdateActionDelete : UpdateActionChange;
    }

    // Handles one message received on Client.
    void InterpretMessage(TTCPClientItemEx* Client, TSocketMessage* SocketMessage);

    TTlsSocketServer* WSocketServer() const { return FWSocketServer; }
    QTimer* TimerSendClientsToViewer() const { return FTimerSendClientsToViewer; }

    // Raised at every accepted connection (it restarts the flood check).
    std::function<void()> OnCheckbombardement;
    // CheckDeadClients closes connections not logged in after this long.
    qint64 LoginTimeout = LoginTimeoutMs;

protected:
    // The class name that begins every log text.
    virtual QString ClassName() const = 0;
    // Connections beyond this are closed at accept.
    virtual int MaxConnections() const = 0;
    // Whether the login message carries the right credential.
    virtual bool CheckLogin(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage) = 0;
    // Whether the connections get the client list after a disconnect.
    virtual bool SendsClientList() const { return true; }
    // Whether a logged-in connection may send service commands at all.
    virtual bool MayCommand(const TTCPClientItemEx& Client) const = 0;
    // A service command of a logged-in connection that may send them.
    virtual void InterpretServiceCommand(TTCPClientItemEx* Client, TSocketMessage& SocketMessage) = 0;
    // The log line of a service command that is not handled.
    void ReportUnknownCommand(const TSocketMessage& SocketMessage) const;

    virtual void ClientAccepted(TTCPClientItemEx*) {}
    virtual void ClientDisconnected(TTCPClientItemEx*) {}
    // The properties were copied into the connection; logs the new client.
    virtual void PropertiesTaken(TTCPClientItemEx* Client, const TPartnerMessage& PartnerMessage);
    // msOk after an accepted login.
    virtual void ClientIsReady(TTCPClientItemEx*, const TSocketMessage&) {}
    // Who sent a message, for the log line of every message.
    virtual QString SenderText(const TTCPClientItemEx& Client, const TSocketMessage& SocketMessage) const;
    virtual QString ReceivePropertiesText() const;
    virtual QString HandshakeDoneText() const;
    // The listening socket changed its state; logs it.
    virtual void ServerStateChanged(QAbstractSocket::SocketState State);
    // The bound address and port as "address:port".
    QString ListenAddressText() const;

    // One protocol entry; the text is prefixed with nothing.
    static void Log(TProtocolType Type, const QString& Text);
    // Connections that take more than the handshake: logged in and not closing.
    QList<TTCPClientItemEx*> LoggedInClients() const;
    // Sends the message to every logged-in connection but those Skip names,
    // with one log line (LogText and the IdentityID) per connection when
    // LogText is not empty.
    void SendToAllLoggedIn(TSocketMessage& SocketMessage, const QString& LogText = {},
                           const std::function<bool(const TTCPClientItemEx&)>& Skip = {});

private:
    void ClientConnect(TTlsServerClient* Socket);
    void ClientDisconnect(TTlsServerClient* Socket);
    void ClientDataAvailable(TTCPClientItemEx* Client);
    void ClientReadString(TTCPClientItemEx* Client, QByteArray& Payload);
    void InterpretHandshake(TTCPClientItemEx* Client, TSocketMessage& SocketMessage);
    void ReplyHandshake(TTCPClientItemEx* Client, const TSocketMessage& Request, TMessageCommand Command);
    void AcceptLogin(TTCPClientItemEx* Client, const TSocketMessage& Request);
    void RefuseLogin(TTCPClientItemEx* Client, const TSocketMessage& Request);

    TTlsSocketServer* FWSocketServer = nullptr; // a child
    QTimer* FTimerSendClientsToViewer;          // a child
};
