/*
 * Accepts TCP connections, shows each to the owner's handlers while it is still plain, and then
 * starts TLS on it. An accepted client enters FClients, passes OnClientCreate and OnClientConnect,
 * and is encrypted only if neither handler closed it. Its socket signals then lead to one
 * handshake report at most and to one removal from the list. Handlers run synchronously inside
 * these steps, so the code checks its state again after calling them.
 */
#include "platform/TlsSocketServer.h"

#include <QPointer>
#include <QSslCipher>
#include <QTimer>

#include <utility>

TTlsServerClient::TTlsServerClient(QObject* Parent) : QSslSocket(Parent) {}

QByteArray TTlsServerClient::PeerAddr() const
{
    QHostAddress address = peerAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        address = QHostAddress(v4);
    return address.toString().toLatin1();
}

void TTlsServerClient::Close()
{
    // Set before the disconnect, which may signal at once: a handler reached through it then
    // already sees who ended the connection.
    FClosing = true;
    FClosedHere = true;
    if (state() == UnconnectedState)
        return;
    disconnectFromHost();
    // A peer that never reads would keep the connection in its closing state.
    if (state() != UnconnectedState)
        QTimer::singleShot(CloseTimeoutMs, this, [this] {
            // The timer is bound to this socket, so it lapses if the object is deleted first;
            // otherwise the state is looked at again, since the peer may have completed the close.
            if (state() != UnconnectedState)
                abort();
        });
}

void TTlsServerClient::Drop()
{
    FClosing = true;
    FClosedHere = true;
    if (state() != UnconnectedState)
        abort();
}

TTlsSocketServer::TTlsSocketServer(QObject* Parent) : QTcpServer(Parent)
{
    setListenBacklogSize(ListenBacklog);
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        if (OnBgException)
            OnBgException(errorString());
    });
}

TTlsSocketServer::~TTlsSocketServer()
{
    // Emptying the list first means ClientClosed would find nothing to remove, so no disconnect
    // event is raised while the clients are aborted.
    const QList<TTlsServerClient*> clients = std::exchange(FClients, {});
    for (TTlsServerClient* client : clients) {
        client->disconnect(this);
        client->FClosing = true;
        client->abort();
        delete client;
    }
}

bool TTlsSocketServer::Listen(const QHostAddress& Address, quint16 Port, QString& ErrorText)
{
    if (isListening())
        StopListening();
    if (!listen(Address, Port)) {
        ErrorText = errorString();
        return false;
    }
    ErrorText.clear();
    if (OnChangeState)
        OnChangeState(QAbstractSocket::BoundState);
    // The handler called for BoundState may have stopped the server, in which case ListeningState
    // would be wrong.
    if (OnChangeState && isListening())
        OnChangeState(QAbstractSocket::ListeningState);
    return true;
}

void TTlsSocketServer::StopListening()
{
    if (!isListening())
        return;
    close();
    if (OnChangeState)
        OnChangeState(QAbstractSocket::UnconnectedState);
}

void TTlsSocketServer::incomingConnection(qintptr SocketDescriptor)
{
    TTlsServerClient* client = FClientFactory ? FClientFactory() : new TTlsServerClient;
    client->setParent(this);
    if (!client->setSocketDescriptor(SocketDescriptor)) {
        if (OnBgException)
            OnBgException(client->errorString());
        // Can be deleted directly: the client is not in the list yet and none of its signals are
        // connected.
        delete client;
        return;
    }
    client->setSslConfiguration(FSslConfiguration);
    FClients.append(client);
    connect(client, &QAbstractSocket::disconnected, this, [this, client] { ClientClosed(client); });
    connect(client, &QAbstractSocket::stateChanged, this, [this, client](QAbstractSocket::SocketState State) {
        if (State == QAbstractSocket::UnconnectedState)
            ClientClosed(client);
    });
    connect(client, &QSslSocket::encrypted, this, [this, client] {
        client->FHandshakeDone = true;
        const QSslCipher cipher = client->sessionCipher();
        ReportHandshake(client, true,
                        QStringLiteral("SSL Handshake OK: ") + cipher.protocolString() + QLatin1Char(' ') +
                            cipher.name());
    });
    connect(client, &QAbstractSocket::errorOccurred, this, [this, client](QAbstractSocket::SocketError) {
        // Before the handshake completed any error ends it.
        if (!client->FHandshakeDone && client->mode() == QSslSocket::SslServerMode)
            ReportHandshake(client, false, QStringLiteral("SSL Handshake failed: ") + client->errorString());
    });

    // The owner's handlers may close or even delete the client. The guarded pointer is tested
    // first in each condition, before the client is used.
    const QPointer<TTlsServerClient> alive(client);
    if (OnClientCreate)
        OnClientCreate(client);
    if (alive && FClients.contains(client) && OnClientConnect)
        OnClientConnect(client);
    if (alive && FClients.contains(client) && !client->IsClosing())
        client->startServerEncryption();
}

void TTlsSocketServer::ReportHandshake(TTlsServerClient* Client, bool Ok, const QString& Text)
{
    // A failing handshake can raise more than one error; only the first outcome is passed on.
    if (Client->FHandshakeReported)
        return;
    Client->FHandshakeReported = true;
    if (OnSslHandshakeDone)
        OnSslHandshakeDone(Client, Ok, Text);
}

void TTlsSocketServer::ClientClosed(TTlsServerClient* Client)
{
    // Both the disconnect and the state change lead here; the first one counts.
    if (!FClients.removeOne(Client))
        return;
    // The client has left the list before the handler runs, so ClientCount() no longer includes
    // it.
    Client->FClosing = true;
    if (OnClientDisconnect)
        OnClientDisconnect(Client);
    Client->disconnect(this);
    // This runs inside a signal of the client itself, so deleting it here would pull the object
    // away from under its caller.
    Client->deleteLater();
}
