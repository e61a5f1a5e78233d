#include "messaging/SocketLinkUtils.h"

#include "core/ProtocolUtils.h"
#include "platform/CodePage.h"
#include "platform/SslContext.h"

#include <exception>

TSocketLink::TBusy::TBusy(TSocketLink& Link) : FLink(&Link)
{
    ++Link.FBusy;
}

TSocketLink::TBusy::~TBusy()
{
    if (!FLink)
        return;
    if (--FLink->FBusy == 0)
        FLink->FRetiredReaders.clear();
}

TSocketLink::TSocketLink(const QString& ClassName, TConnectionState& ConnectionState)
    : FClassName(ClassName), FConnectionState(ConnectionState)
{
}

TSocketLink::~TSocketLink()
{
    if (FSocket) {
        // The socket is a child and goes with the link; it must not report
        // its own end to a half-destroyed link.
        FSocket->disconnect(this);
        FSocket->abort();
    }
}

void TSocketLink::Release()
{
    if (FReleased)
        return;
    FReleased = true;
    if (FSocket) {
        FSocket->disconnect(this);
        FSocket->abort();
    }
    if (FSocketRW)
        FSocketRW->OnReadSocketReady = nullptr;
    if (FBusy > 0)
        deleteLater();
    else
        delete this;
}

void TSocketLink::Report(TProtocolType Type, const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

void TSocketLink::Guarded(const char* Method, const std::function<void()>& Handler)
{
    // The link stays alive through its handlers (a release meanwhile is deferred).
    TBusy busy(*this);
    try {
        Handler();
    } catch (const std::exception& e) {
        Report(ptException, Where(Method) + QStringLiteral("... ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Report(ptException, Where(Method) + QStringLiteral("... unbekannte Ausnahme"));
    }
}

QString TSocketLink::Where(const char* Method) const
{
    return FClassName + u'.' + QString::fromUtf8(Method);
}

bool TSocketLink::ValidAddress(const QString& ClassName, const QByteArray& Ip, qint32 Port)
{
    if (Ip.isEmpty()) {
        Report(ptError, ClassName + QStringLiteral(".DoConnect... Die IP-Adresse der Zieladresse ist leer!"));
        return false;
    }
    if (Port <= 0) {
        Report(ptError,
               ClassName +
                   QStringLiteral(".TTeamServer.DoConnect... Der Port 0 der Zieladresse ist ungültig!"));
        return false;
    }
    if (Port > 65535) {
        Report(ptError, ClassName + QStringLiteral(".TTeamServer.DoConnect... Der Port ") +
                            QString::number(Port) + QStringLiteral(" der Zieladresse ist ungültig!"));
        return false;
    }
    return true;
}

void TSocketLink::SetLoggedIn()
{
    FLoggedIn = true;
    if (FSocketRW)
        FSocketRW->SetMaxFrameBytes(TSocketRW::DefaultFrameLimit);
}

void TSocketLink::InitialisizeSocket()
{
    if (FSocket || FReleased)
        return;
    auto* socket = new QSslSocket(this);
    socket->setSslConfiguration(SslContext::ClientConfiguration());
    // What an owner's handler throws must not escape into the event loop.
    connect(socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState State) {
        Guarded("OnWSocketChangeState", [&] { OnStateChanged(State); });
    });
    connect(socket, &QAbstractSocket::connected, this,
            [this] { Guarded("OnWSocketSessionConnected", [&] { OnConnected(); }); });
    connect(socket, &QSslSocket::encrypted, this,
            [this] { Guarded("OnWSocketSslHandshakeDone", [&] { OnEncrypted(); }); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError Error) {
        Guarded("OnWSocketError", [&] { OnErrorOccurred(Error); });
    });
    connect(socket, &QIODevice::readyRead, this,
            [this] { Guarded("OnReadSocketReady", [&] { OnReadyRead(); }); });
    FSocket = socket;
}

bool TSocketLink::DoConnect(const QByteArray& Ip, qint32 Port, const QString& ConnectText)
{
    if (FReleased)
        return false;
    if (!Unconnected()) {
        // A second connect would tear down the connection that is coming up.
        Report(ptSocket, Where("DoConnect") + QStringLiteral("... die Verbindung besteht bereits (") +
                             ICSUtils::SocketStateToString(FSocket->state()) + u')');
        return false;
    }
    try {
        Report(ptSocket, ConnectText);
        InitialisizeSocket();
        FPhase = TPhase::Connecting;
        FSocket->connectToHost(CodePage::AnsiToUnicode(Ip), quint16(Port));
    } catch (const std::exception& e) {
        Report(ptException, Where("DoConnect") + QStringLiteral("... ") + QString::fromUtf8(e.what()));
    }
    return false;
}

bool TSocketLink::DoDisconnect()
{
    if (!FSocket)
        return false;
    if (Connected())
        FSocket->disconnectFromHost();
    return true;
}

bool TSocketLink::Connected() const
{
    return FSocket && FSocket->state() == QAbstractSocket::ConnectedState;
}

bool TSocketLink::Unconnected() const
{
    return !FSocket || FSocket->state() == QAbstractSocket::UnconnectedState;
}

bool TSocketLink::Encrypted() const
{
    return Connected() && FSocket->isEncrypted();
}

bool TSocketLink::SendMessage(TSocketMessage& Message, const QString& DisconnectedText)
{
    if (!Connected() || !FSocketRW) {
        Report(ptError, DisconnectedText);
        return false;
    }
    try {
        const QByteArray record = Message.SaveToString();
        if (record.isEmpty()) {
            // An empty frame would read as a broken message on the other side.
            Report(ptError, Where("DoSendString") + QStringLiteral("... ") +
                                SocketMessagesUtils::MessageCommandToString(Message.Command) +
                                QStringLiteral(" konnte nicht geschrieben werden, nichts gesendet!"));
            return false;
        }
        return FSocketRW->SendString(record) > 0;
    } catch (const std::exception& e) {
        Report(ptException, Where("DoSendString") + QStringLiteral("... ") + QString::fromUtf8(e.what()));
        return false;
    }
}

void TSocketLink::OnStateChanged(QAbstractSocket::SocketState State)
{
    if (FReleased)
        return;
    const QString text = ICSUtils::SocketStateToString(State);
    Report(ptSocket, Where("OnWSocketChangeState ") + text);
    switch (State) {
    case QAbstractSocket::ConnectingState:
        FConnectionState = ConnectionStateConnecting;
        break;
    case QAbstractSocket::ConnectedState:
        FConnectionState = ConnectionStateConnecting;
        FPhase = TPhase::TcpUp;
        NewConnectionReader();
        break;
    case QAbstractSocket::UnconnectedState: {
        // A connect or a TLS start that ends in the socket closing has
        // failed; its outcome comes first.
        if (FPhase == TPhase::Connecting)
            SessionFailed();
        else if (FPhase == TPhase::TlsStarted)
            EndHandshake(false);
        FPhase = TPhase::Idle;
        if (FReleased)
            return;
        FLoggedIn = false;
        FConnectionState = ConnectionStateDisconnect;
        SocketClosed();
        break;
    }
    default:
        break;
    }
    if (!FReleased)
        StateChanged(FConnectionState, text);
}

void TSocketLink::NewConnectionReader()
{
    if (FSocketRW) {
        FSocketRW->OnReadSocketReady = nullptr;
        // The old reader may be the one whose event is being handled.
        if (FBusy > 0)
            FRetiredReaders.push_back(std::move(FSocketRW));
        FSocketRW.reset();
    }
    FSocketRW = std::make_unique<TSocketRW>(FSocket.data(), this);
    FSocketRW->OnReadSocketReady = [this](TSocketRW*, QByteArray& Payload) { OnPayload(Payload); };
    NewReader(*FSocketRW);
}

void TSocketLink::OnConnected()
{
    if (FReleased)
        return;
    Report(ptSocket, Where("OnWSocketSessionConnected"));
    SessionConnected(true);
    if (FReleased || !FSocket || FSocket->state() != QAbstractSocket::ConnectedState)
        return;
    FPhase = TPhase::TlsStarted;
    FSocket->startClientEncryption();
}

void TSocketLink::OnEncrypted()
{
    if (FReleased)
        return;
    EndHandshake(true);
}

QString TSocketLink::SocketErrorText() const
{
    return QString::number(int(FSocket->error())) + QStringLiteral(" (") + FSocket->errorString() + u')';
}

void TSocketLink::SessionFailed()
{
    FPhase = TPhase::Idle;
    Report(ptSocket, Where("OnWSocketSessionConnected Error = ") + SocketErrorText());
    SessionConnected(false);
}

void TSocketLink::EndHandshake(bool Ok)
{
    FPhase = Ok ? TPhase::Encrypted : TPhase::TlsFailed;
    QString text = Where("OnWSocketSslHandshakeDone");
    if (!Ok)
        text += QStringLiteral(" Error = ") + SocketErrorText();
    Report(ptSocket, text);
    if (Ok)
        FConnectionState = ConnectionStateConnected;
    HandshakeDone(Ok);
}

void TSocketLink::OnErrorOccurred(QAbstractSocket::SocketError Error)
{
    if (FReleased || !FSocket)
        return;
    const QString errorText = FSocket->errorString();
    switch (FPhase) {
    case TPhase::Idle:
    case TPhase::TlsFailed:
        // Reported with the state change or the handshake already.
        return;
    case TPhase::Connecting: {
        // A failed connect closes the socket, which reports it; a failure
        // with the socket still open is reported here.
        if (FSocket->state() != QAbstractSocket::UnconnectedState)
            SessionFailed();
        return;
    }
    case TPhase::TlsStarted:
        EndHandshake(false);
        // A link without TLS must not stay open as if it were connected.
        if (!FReleased && FSocket && FSocket->state() != QAbstractSocket::UnconnectedState)
            FSocket->abort();
        return;
    case TPhase::TcpUp:
    case TPhase::Encrypted:
        break;
    }
    // The partner closing the session is its end, not a failure.
    if (Error == QAbstractSocket::RemoteHostClosedError)
        return;
    Report(ptSocket, Where("OnWSocketException... ") + QString::number(int(Error)) + u' ' + errorText);
    FConnectionState = ConnectionStateConnectError;
    SocketError(int(Error), errorText);
}

void TSocketLink::OnReadyRead()
{
    if (FReleased || !FSocketRW)
        return;
    FSocketRW->ReadString();
}

void TSocketLink::OnPayload(QByteArray& Payload)
{
    if (FReleased)
        return;
    TBusy busy(*this);
    auto message = std::make_unique<TSocketMessage>();
    if (!message->LoadFromString(Payload)) {
        Report(ptError, Where("OnReadSocketReady") + QStringLiteral("... Nachricht nicht lesbar (") +
                            QString::number(Payload.size()) + QStringLiteral(" Bytes)"));
        return;
    }
    try {
        MessageReceived(*message);
    } catch (const std::exception& e) {
        Report(ptException,
               Where("OnReadSocketReady") + QStringLiteral("... ") + QString::fromUtf8(e.what()));
    }
    if (!FReleased)
        DatasAvailable(*message);
}
