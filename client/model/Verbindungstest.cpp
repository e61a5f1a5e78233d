#include "client/model/Verbindungstest.h"

#include "client/model/AccessDataUtils.h"
#include "client/ui/ModalQuestions.h"
#include "core/ProtocolUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/SocketErrorTexts.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/CodePage.h"
#include "platform/Folders.h"
#include "platform/SslContext.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>

namespace {

QString Address(const TTeilnehmer& T)
{
    return CodePage::AnsiToUnicode(T.IP()) + u':' + QString::number(T.Port());
}

QString TrustFile()
{
    return Folders::ProgramFolder() + QStringLiteral("/cacert.pem");
}

QString UntrustedText()
{
    return QStringLiteral("Dem Zertifikat des Teilnehmers wird nicht vertraut: die Zertifizierungsstelle des "
                          "Teilnehmers fehlt in ") +
           TrustFile() + QStringLiteral(" dieses Arbeitsplatzes.");
}

} // namespace

QString TVerbindungstest::AlreadyConnectedText()
{
    return QStringLiteral("Die Verbindung besteht bereits");
}

QString TVerbindungstest::InvalidAccessDataText()
{
    return QStringLiteral("Ungültige Zugangsdaten!");
}

QString TVerbindungstest::OutcomeText(bool Ok, const QString& Reason)
{
    if (Ok)
        return QStringLiteral("Der Verbindungstest war erfolgreich");
    QString text = QStringLiteral("Der Verbindungstest ist fehlgeschlagen");
    if (!Reason.isEmpty())
        text += QStringLiteral(":\n") + Reason;
    return text;
}

TVerbindungstest::TVerbindungstest(const TClientParts& Parts, QObject* Parent)
    : QObject(Parent), FParts(Parts)
{
}

TVerbindungstest::~TVerbindungstest()
{
    // A link still testing has nobody to report to any more.
    const QList<QByteArray> running = FRunning.keys();
    for (const QByteArray& id : running)
        if (TTeilnehmer* t = FParts.Teilnehmers ? FParts.Teilnehmers->TeilnehmerOfID(id) : nullptr) {
            t->OnDatasAvailable = {};
            t->OnClientSocketStatus = {};
            t->OnClientSocketErrorEvent = {};
            Close(id, false);
        }
}

QString TVerbindungstest::SocketReason(const QByteArray& TeilnehmerID) const
{
    const TTeilnehmer* t = FParts.Teilnehmers ? FParts.Teilnehmers->TeilnehmerOfID(TeilnehmerID) : nullptr;
    const auto found = FRunning.constFind(TeilnehmerID);
    if (!t || found == FRunning.constEnd())
        return {};
    const TRun& run = *found;
    const QString address = Address(*t);
    if (run.Untrusted)
        return UntrustedText();
    const auto error = QAbstractSocket::SocketError(run.Error);
    switch (run.Error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("Unter ") + address +
               QStringLiteral(" nimmt niemand eine Verbindung an (der Port ist geschlossen).");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("Die Adresse ") + CodePage::AnsiToUnicode(t->IP()) +
               QStringLiteral(" wurde nicht gefunden.");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("Der Teilnehmer unter ") + address + QStringLiteral(" antwortet nicht.");
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("Der Teilnehmer unter ") + address + QStringLiteral(" ist nicht erreichbar: ") +
               SocketErrorTexts::German(error);
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        // The TLS library's own words (English) tell an administrator what
        // the partner offered; the operator reads the German before them.
        return QStringLiteral("Mit dem Teilnehmer unter ") + address +
               QStringLiteral(" kam keine verschlüsselte Verbindung zustande: ") +
               SocketErrorTexts::German(error) +
               (run.ErrorText.isEmpty() ? QString()
                                        : QStringLiteral(" (technische Meldung: %1)").arg(run.ErrorText));
    case QAbstractSocket::RemoteHostClosedError:
    case -1:
        return QStringLiteral("Der Teilnehmer unter ") + address +
               QStringLiteral(" hat die Verbindung vor der Anmeldung getrennt.");
    default:
        return QStringLiteral("Die Verbindung zu ") + address + QStringLiteral(" ist nicht möglich: ") +
               SocketErrorTexts::German(error);
    }
}

void TVerbindungstest::Start(TTeilnehmer* Teilnehmer)
{
    if (!Teilnehmer || !FParts.Teilnehmers)
        return;
    const QByteArray id = Teilnehmer->ID();
    // Only a row of the table: the row is looked up again at every event.
    TTeilnehmer* t = FParts.Teilnehmers->TeilnehmerOfID(id);
    if (!t || FRunning.contains(id))
        return;
    if (t->Connected()) {
        Tell(AlreadyConnectedText());
        return;
    }
    if (!AccessDataUtils::ValidAccessData(t->IP(), t->Port())) {
        Tell(InvalidAccessDataText());
        return;
    }
    t->InitialisizeSocket();
    QSslSocket* socket = t->WSocket();
    // What is left of an earlier test's link (still closing) goes first.
    if (socket && socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
    TRun& run = FRunning[id];
    run.Number = ++FLastRun;
    run.Watch = new QObject(this);
    FReasons.remove(id);
    QPointer<TVerbindungstest> self(this);
    const auto current = [self, id, number = run.Number] {
        return self && self->FRunning.contains(id) && self->FRunning.value(id).Number == number;
    };
    if (socket) {
        connect(socket, &QAbstractSocket::stateChanged, run.Watch, [this, id] {
            if (FRunning.contains(id))
                FRunning[id].Began = true;
        });
        connect(socket, &QSslSocket::sslErrors, run.Watch, [this, id](const QList<QSslError>& Errors) {
            if (SslContext::IgnorableErrors(Errors).size() < Errors.size() && FRunning.contains(id))
                FRunning[id].Untrusted = true;
        });
        connect(socket, &QAbstractSocket::errorOccurred, run.Watch,
                [this, id, socket](QAbstractSocket::SocketError Error) {
                    if (!FRunning.contains(id))
                        return;
                    FRunning[id].Error = int(Error);
                    FRunning[id].ErrorText = socket->errorString();
                });
    }
    // The test runs the link's ordinary login: the login's answer is its
    // outcome; a link that closes or fails before it has failed.
    t->OnDatasAvailable = [self, id, current](TTeilnehmer*, TSocketMessage* Message) {
        if (!current() || !Message)
            return;
        if (Message->Command == msAckLogin)
            self->Finish(id, true);
        else if (Message->Command == msBadPassword)
            self->Finish(id, false, QStringLiteral("Der Teilnehmer hat das Passwort abgelehnt."));
    };
    // The socket's own report of a closing comes after the link's; and the
    // refused password closes the link before its answer reaches the test:
    // the closing counts once both have had their turn.
    const auto failLater = [self, id, current] {
        QTimer::singleShot(0, self, [self, id, current] {
            if (current())
                self->Finish(id, false, self->SocketReason(id));
        });
    };
    // A new connect reports the last connection's Disconnect until it is
    // under way: only a socket that is closed has ended the test.
    t->OnClientSocketStatus = [current, failLater](TTeilnehmer* Sender, TConnectionState State,
                                                   const QString&) {
        if (current() && State == ConnectionStateDisconnect &&
            (!Sender->WSocket() || Sender->WSocket()->state() == QAbstractSocket::UnconnectedState))
            failLater();
    };
    t->OnClientSocketErrorEvent = [current, failLater](TTeilnehmer*, int, const QString&) {
        if (current())
            failLater();
    };
    QTimer::singleShot(FTimeoutMs, this, [this, id, current] {
        if (!current())
            return;
        const TTeilnehmer* late = FParts.Teilnehmers ? FParts.Teilnehmers->TeilnehmerOfID(id) : nullptr;
        Finish(
            id, false,
            QStringLiteral("Der Teilnehmer") +
                (late ? QStringLiteral(" unter ") + Address(*late) : QString()) +
                QStringLiteral(" hat nicht innerhalb von %1 Sekunden geantwortet.").arg(FTimeoutMs / 1000));
    });
    t->SetConnectionType(ConnectionTypeNone);
    t->DoConnect(t->IP(), t->Port());
    // A connect that could not even begin leaves the socket as it was.
    if (current() && !FRunning.value(id).Began)
        Finish(id, false,
               QStringLiteral("Ohne lesbare Zertifizierungsstellen in ") + TrustFile() +
                   QStringLiteral(" baut dieser Arbeitsplatz keine Verbindung auf."));
}

void TVerbindungstest::Close(const QByteArray& TeilnehmerID, bool InOrder)
{
    TTeilnehmer* t = FParts.Teilnehmers ? FParts.Teilnehmers->TeilnehmerOfID(TeilnehmerID) : nullptr;
    if (!t)
        return;
    // A login ends in order, so the partner logs its end; anything else is
    // dropped, also a session that never answered.
    if (InOrder && t->Connected())
        t->DoDisconnect();
    else if (QSslSocket* socket = t->WSocket();
             socket && socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
}

void TVerbindungstest::Finish(const QByteArray& TeilnehmerID, bool Ok, const QString& Reason)
{
    const auto found = FRunning.find(TeilnehmerID);
    if (found == FRunning.end())
        return;
    delete found->Watch;
    FRunning.erase(found);
    if (Ok)
        FReasons.remove(TeilnehmerID);
    else
        FReasons.insert(TeilnehmerID, Reason);
    const TTeilnehmer* t = FParts.Teilnehmers ? FParts.Teilnehmers->TeilnehmerOfID(TeilnehmerID) : nullptr;
    if (ProtocolManager) {
        const QString name =
            t ? CodePage::AnsiToUnicode(t->DisplayString()) : QString::fromLatin1(TeilnehmerID);
        ProtocolManager->SendToMainThread(
            Ok ? ptInfo : ptWarning,
            QStringLiteral("Verbindungstest zu ") + name +
                (Ok ? QStringLiteral(" ist ok") : QStringLiteral(" ist fehlgeschlagen! ") + Reason));
    }
    // Not inside the link's event: the handler's message waits for the
    // operator, and the link may be closed only once its event is over.
    QTimer::singleShot(0, this, [this, TeilnehmerID, Ok, Reason] {
        if (!FRunning.contains(TeilnehmerID))
            Close(TeilnehmerID, Ok);
        TTeilnehmer* t = FParts.Teilnehmers ? FParts.Teilnehmers->TeilnehmerOfID(TeilnehmerID) : nullptr;
        if (SameEventHandler)
            SameEventHandler->VerbindungstestOk(this, t, Ok);
        emit Finished(TeilnehmerID, Ok, Reason);
    });
}

void TVerbindungstest::Tell(const QString& Text)
{
    if (FParts.Questions)
        FParts.Questions->ShowMessageModal(nullptr, Text);
}
