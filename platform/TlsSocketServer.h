#pragma once
// A TLS socket server that hands every accepted connection to its owner at
// once, before the TLS handshake, so that connection limits and checks act on
// plain connections. Each connection is an object of the owner's class
// (derived from TTlsServerClient), made by the owner's factory; the server
// keeps the open ones in accept order and deletes each one later, from the
// event loop, once it has closed.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>

#include <functional>

// The server side of one accepted connection.
class TTlsServerClient : public QSslSocket
{
    Q_OBJECT

public:
    // A graceful close that the peer does not complete is cut off after this.
    static constexpr int CloseTimeoutMs = 10000;

    explicit TTlsServerClient(QObject* Parent = nullptr);

    // The peer's address as dotted text (IPv4-mapped addresses as IPv4).
    QByteArray PeerAddr() const;
    // Sends what is pending, then closes; nothing more is read from the peer.
    void Close();
    // Closes at once, dropping what is pending.
    void Drop();
    // Close or Drop was called, or the connection is closed.
    bool IsClosing() const { return FClosing || state() == UnconnectedState; }
    // Close or Drop was called (this side ended the connection, not the peer).
    bool ClosedHere() const { return FClosedHere; }
    // The TLS handshake has completed.
    bool HandshakeDone() const { return FHandshakeDone; }

private:
    friend class TTlsSocketServer;
    bool FClosing = false;
    bool FClosedHere = false;
    bool FHandshakeDone = false;
    bool FHandshakeReported = false;
};

class TTlsSocketServer : public QTcpServer
{
    Q_OBJECT

public:
    using TClientFactory = std::function<TTlsServerClient*()>;
    using TClientEvent = std::function<void(TTlsServerClient* Client)>;
    // Ok false: the handshake failed; Text says how it ended either way.
    using THandshakeEvent = std::function<void(TTlsServerClient* Client, bool Ok, const QString& Text)>;
    using TStateEvent = std::function<void(QAbstractSocket::SocketState State)>;
    using TErrorEvent = std::function<void(const QString& Message)>;

    // Connections the system holds for the server until it takes them: a
    // burst (a flood, many workstations at once) waits there instead of
    // having its peers try again a second later.
    static constexpr int ListenBacklog = 256;

    explicit TTlsSocketServer(QObject* Parent = nullptr);
    // Aborts every open connection without raising OnClientDisconnect.
    ~TTlsSocketServer() override;

    // Used for the connections accepted from now on.
    void SetSslConfiguration(const QSslConfiguration& Configuration) { FSslConfiguration = Configuration; }
    const QSslConfiguration& SslConfiguration() const { return FSslConfiguration; }
    // Makes the object of each new connection; a plain TTlsServerClient without one.
    void SetClientFactory(TClientFactory Factory) { FClientFactory = std::move(Factory); }

    // Binds and listens (port 0: a free port); reports BoundState and
    // ListeningState through OnChangeState. False with ErrorText when it cannot.
    bool Listen(const QHostAddress& Address, quint16 Port, QString& ErrorText);
    // Stops listening (reporting UnconnectedState); open connections stay.
    void StopListening();

    int ClientCount() const { return int(FClients.size()); }
    TTlsServerClient* Client(int Index) const { return FClients.value(Index); }
    // The open connections in accept order (a copy: handlers may close some).
    QList<TTlsServerClient*> Clients() const { return FClients; }

    // Made, the peer known; before anything else.
    TClientEvent OnClientCreate;
    // Accepted and counted, before TLS starts; the handler may close it.
    TClientEvent OnClientConnect;
    // Closed and no longer counted; the object is deleted later.
    TClientEvent OnClientDisconnect;
    THandshakeEvent OnSslHandshakeDone;
    TStateEvent OnChangeState;
    // A failure of the listening socket; the server goes on.
    TErrorEvent OnBgException;

protected:
    void incomingConnection(qintptr SocketDescriptor) override;

private:
    void ClientClosed(TTlsServerClient* Client);
    void ReportHandshake(TTlsServerClient* Client, bool Ok, const QString& Text);

    QSslConfiguration FSslConfiguration;
    TClientFactory FClientFactory;
    QList<TTlsServerClient*> FClients;
};
