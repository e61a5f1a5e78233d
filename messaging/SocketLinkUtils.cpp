#include "messaging/SocketLinkUtils.h"

#include "core/ProtocolRepeats.h"
#include "core/ProtocolUtils.h"
#include "platform/CodePage.h"
#include "platform/Folders.h"
#include "platform/SslContext.h"

#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <vector>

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

QByteArray TSocketLink::PeerSource() const
{
    return FSocket && FSocket->state() == QAbstractSocket::ConnectedState
               ? FSocket->peerAddress().toString().toLatin1()
               : QByteArray();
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
        FSocketRW->SetLoggedIn();
}

bool TSocketLink::Admitted(const TSocketMessage& Message)
{
    QString refused;
    if (Message.MessageType != MessageTypeHandshake && !FLoggedIn)
        refused = QStringLiteral(" vor der Anmeldung");
    else if (Message.MessageType == MessageTypeHandshake && Message.Command == msAckLogin && !FLoginSent)
        refused = QStringLiteral(" ohne Anmeldung");
    if (refused.isEmpty())
        return true;
    // A peer that skips the login would have its messages taken as a
    // partner's: nothing of it is handled.
    Report(ptError, Where("OnReadSocketReady") + QStringLiteral("... ") +
                        SocketMessagesUtils::MessageCommandToString(Message.Command) + refused +
                        QStringLiteral(" empfangen, die Verbindung wird getrennt!"));
    if (FSocket)
        FSocket->abort();
    return false;
}

void TSocketLink::InitialisizeSocket()
{
    if (FSocket || FReleased)
        return;
    auto* socket = new QSslSocket(this);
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
    connect(socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& Errors) {
        Guarded("OnWSocketSslHandshakeDone", [&] { OnSslErrors(Errors); });
    });
    // The socket passed bytes on: there may be room for more.
    connect(socket, &QIODevice::bytesWritten, this, [this] { Pump(); });
    connect(socket, &QSslSocket::encryptedBytesWritten, this, [this] { Pump(); });
    FSocket = socket;
}

void TSocketLink::OnSslErrors(const QList<QSslError>& Errors)
{
    if (FReleased || !FSocket)
        return;
    const QList<QSslError> ignorable = SslContext::IgnorableErrors(Errors);
    if (ignorable.size() == Errors.size()) {
        FSocket->ignoreSslErrors(ignorable);
        return;
    }
    QStringList texts;
    for (const QSslError& error : Errors)
        if (!ignorable.contains(error))
            texts.append(error.errorString());
    Report(ptError, Where("OnWSocketSslHandshakeDone") +
                        QStringLiteral("... dem Zertifikat der Gegenstelle wird nicht vertraut (") +
                        texts.join(QStringLiteral("; ")) + QStringLiteral("), keine Anmeldung!"));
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
    // The authorities are read at every connect, so that a partner's
    // authority the operator added counts without a restart.
    QString error;
    const std::optional<QList<QSslCertificate>> authorities =
        SslContext::ReadAuthorities(Folders::ProgramFolder(), error);
    if (!authorities) {
        Report(ptError, Where("DoConnect") +
                            QStringLiteral("... ohne vertrauenswürdige Zertifikate keine "
                                           "Verbindung: ") +
                            error);
        return false;
    }
    try {
        Report(ptSocket, ConnectText);
        InitialisizeSocket();
        FSocket->setSslConfiguration(SslContext::ClientConfiguration(*authorities));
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
    if (Connected()) {
        for (; !FPending.empty(); FPending.pop_front(), FFrontSent = 0)
            FSocket->write(FPending.front().constData() + FFrontSent, FPending.front().size() - FFrontSent);
        FPendingBytes = 0;
        FSocket->disconnectFromHost();
    }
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
        // A large Data goes as it is, between the message's two pieces,
        // instead of being copied into one record.
        QByteArray head;
        QByteArray tail;
        if (Message.Data.size() > SendWindow && Message.SaveAroundData(Message.Data.size(), head, tail))
            return Queue({head, Message.Data, tail});
        const QByteArray record = Message.SaveToString();
        if (record.isEmpty()) {
            // An empty frame would read as a broken message on the other side.
            Report(ptError, Where("DoSendString") + QStringLiteral("... ") +
                                SocketMessagesUtils::MessageCommandToString(Message.Command) +
                                QStringLiteral(" konnte nicht geschrieben werden, nichts gesendet!"));
            return false;
        }
        const bool sent = FPending.empty() && record.size() <= SendWindow ? FSocketRW->SendString(record) > 0
                                                                          : Queue({record});
        if (sent && Message.MessageType == MessageTypeHandshake && Message.Command == msLogin)
            FLoginSent = true;
        return sent;
    } catch (const std::exception& e) {
        Report(ptException, Where("DoSendString") + QStringLiteral("... ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool TSocketLink::Queue(std::initializer_list<QByteArray> Pieces)
{
    const qint64 queued = FSocketRW->QueuedBytes() + FPendingBytes;
    if (queued > FSocketRW->MaxQueuedBytes()) {
        Report(ptError, QStringLiteral("TSocketRW.SendString... die Gegenstelle nimmt nichts ab (%1 Bytes "
                                       "warten), die Verbindung wird getrennt!")
                            .arg(queued));
        DropPending();
        FSocket->abort();
        return false;
    }
    qint64 size = 0;
    for (const QByteArray& piece : Pieces)
        size += piece.size();
    QByteArray head;
    QByteArray tail;
    if (!FSocketRW->FrameAround(size, head, tail))
        return false;
    const auto append = [this](const QByteArray& Piece) {
        if (Piece.isEmpty())
            return;
        FPendingBytes += Piece.size();
        FPending.push_back(Piece);
    };
    append(head);
    for (const QByteArray& piece : Pieces)
        append(piece);
    append(tail);
    Pump();
    return Connected();
}

void TSocketLink::Pump()
{
    // A write may report progress at once; the outer loop goes on then.
    if (FPumping || !FSocket)
        return;
    FPumping = true;
    while (!FPending.empty() && Connected() &&
           FSocket->bytesToWrite() + FSocket->encryptedBytesToWrite() < SendWindow) {
        const QByteArray& front = FPending.front();
        const qint64 size = std::min<qint64>(front.size() - FFrontSent, SendSlice);
        if (FSocket->write(front.constData() + FFrontSent, size) != size) {
            Report(ptError, Where("DoSendString") + QStringLiteral("... ") + FSocket->errorString());
            FPumping = false;
            // The frame is broken, so the link goes.
            DropPending();
            FSocket->abort();
            return;
        }
        FFrontSent += size;
        FPendingBytes -= size;
        if (FFrontSent == front.size()) {
            FPending.pop_front();
            FFrontSent = 0;
        }
    }
    FPumping = false;
}

void TSocketLink::Flush()
{
    if (!Connected())
        return;
    // The TLS layer reads while it writes, and reports each record it
    // decrypts at once: a message must not be handled in the middle of the
    // one whose handler flushes, nor in the middle of a send pass.
    const TBusy busy(*this);
    {
        const QScopedValueRollback<bool> flushing(FFlushing, true);
        FSocket->flush();
    }
    // A read under way takes it first, as it reads until nothing is left;
    // one posted read takes all there is, however often the link is flushed
    // before it runs.
    if (!FReleased && FSocket && FSocket->bytesAvailable() > 0 && !FReadPosted) {
        FReadPosted = true;
        QTimer::singleShot(0, this, [this] {
            FReadPosted = false;
            Guarded("OnReadSocketReady", [&] { OnReadyRead(); });
        });
    }
}

void TSocketLink::DropPending()
{
    FPending.clear();
    FPendingBytes = 0;
    FFrontSent = 0;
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
    case QAbstractSocket::UnconnectedState:
        if (FPhase == TPhase::Connecting) {
            // A failed connect closes the socket before it tells why: the
            // failure is reported with its reason when the error comes, at
            // the latest on the next turn of the event loop.
            FPhase = TPhase::ConnectClosed;
            FClosedText = text;
            QTimer::singleShot(0, this, [this] {
                if (FPhase == TPhase::ConnectClosed)
                    Guarded("OnWSocketChangeState", [&] { SocketUnconnected(FClosedText); });
            });
            return;
        }
        SocketUnconnected(text);
        return;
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
    FLoggedIn = false;
    FLoginSent = false;
    // Nothing of an earlier connection goes over this one.
    DropPending();
    FSocketRW = std::make_unique<TSocketRW>(FSocket.data(), this);
    FSocketRW->OnReadSocketReady = [this](TSocketRW*, QByteArray& Payload) { OnPayload(Payload); };
    NewReader(*FSocketRW);
}

void TSocketLink::SocketUnconnected(const QString& StateText)
{
    // A connect or a TLS start that ends in the socket closing has failed;
    // its outcome comes first.
    if (FPhase == TPhase::Connecting || FPhase == TPhase::ConnectClosed)
        SessionFailed();
    else if (FPhase == TPhase::TlsStarted)
        EndHandshake(false);
    FPhase = TPhase::Idle;
    DropPending();
    if (FReleased)
        return;
    FLoggedIn = false;
    FLoginSent = false;
    FConnectionState = ConnectionStateDisconnect;
    SocketClosed();
    if (!FReleased)
        StateChanged(FConnectionState, StateText);
}

void TSocketLink::OnConnected()
{
    if (FReleased)
        return;
    Report(ptSocket, Where("OnWSocketSessionConnected"));
    // A short message (a result's confirmation) goes at once, not after the
    // acknowledgement of the one before.
    FSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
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
    return FSocket->errorString();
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
    case TPhase::ConnectClosed:
        // The reason of a connect whose socket closed already.
        SocketUnconnected(FClosedText);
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
    if (FReleased || !FSocketRW || FFlushing)
        return;
    // What a read brings is the partner's: a flood of one kind of message
    // costs a line and a count.
    const TProtocolSource source(PeerSource());
    FSocketRW->ReadString();
}

void TSocketLink::OnPayload(QByteArray& Payload)
{
    if (FReleased)
        return;
    TBusy busy(*this);
    auto message = std::make_unique<TSocketMessage>();
    if (!message->LoadFromPayload(Payload)) {
        Report(ptError, Where("OnReadSocketReady") + QStringLiteral("... Nachricht nicht lesbar (") +
                            QString::number(Payload.size()) + QStringLiteral(" Bytes)"));
        return;
    }
    if (!Admitted(*message))
        return;
    try {
        MessageReceived(*message);
    } catch (const std::exception& e) {
        Report(ptException,
               Where("OnReadSocketReady") + QStringLiteral("... ") + QString::fromUtf8(e.what()));
    }
    if (!FReleased)
        DatasAvailable(*message);
}
