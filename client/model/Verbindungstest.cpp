#include "client/model/Verbindungstest.h"

#include "client/model/AccessDataUtils.h"
#include "client/ui/ModalQuestions.h"
#include "core/ProtocolUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/CodePage.h"

#include <QPointer>
#include <QTimer>

QString TVerbindungstest::AlreadyConnectedText()
{
    return QStringLiteral("Die Verbindung besteht bereits");
}

QString TVerbindungstest::InvalidAccessDataText()
{
    return QStringLiteral("Ungültige Zugangsdaten!");
}

TVerbindungstest::TVerbindungstest(const TClientParts& Parts, QObject* Parent)
    : QObject(Parent), FParts(Parts)
{
}

TVerbindungstest::~TVerbindungstest()
{
    // A link still testing has nobody to report to any more.
    for (const QByteArray& id : std::as_const(FRunning))
        if (TTeilnehmer* t = FParts.Teilnehmers ? FParts.Teilnehmers->TeilnehmerOfID(id) : nullptr)
            t->DoDisconnect();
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
    FRunning.insert(id);
    QPointer<TVerbindungstest> self(this);
    // The test runs the link's ordinary login: the login's answer is its
    // outcome; a link that closes before it has failed.
    t->OnDatasAvailable = [self, id](TTeilnehmer* Sender, TSocketMessage* Message) {
        if (!self || !self->Running(id) || !Message)
            return;
        if (Message->Command == msAckLogin) {
            self->Finish(id, true);
            Sender->DoDisconnect();
        } else if (Message->Command == msBadPassword) {
            self->Finish(id, false);
        }
    };
    t->OnClientSocketStatus = [self, id](TTeilnehmer*, TConnectionState State, const QString&) {
        if (self && self->Running(id) &&
            (State == ConnectionStateDisconnect || State == ConnectionStateConnectError))
            self->Finish(id, false);
    };
    t->OnClientSocketErrorEvent = [self, id](TTeilnehmer*, int, const QString&) {
        if (self && self->Running(id))
            self->Finish(id, false);
    };
    QTimer::singleShot(TimeoutMs, this, [this, id] {
        if (!Running(id))
            return;
        Finish(id, false);
        if (TTeilnehmer* late = FParts.Teilnehmers ? FParts.Teilnehmers->TeilnehmerOfID(id) : nullptr)
            late->DoDisconnect();
    });
    t->SetConnectionType(ConnectionTypeNone);
    t->InitialisizeSocket();
    t->DoConnect(t->IP(), t->Port());
}

void TVerbindungstest::Finish(const QByteArray& TeilnehmerID, bool Ok)
{
    if (!FRunning.remove(TeilnehmerID))
        return;
    if (ProtocolManager) {
        const TTeilnehmer* t =
            FParts.Teilnehmers ? FParts.Teilnehmers->TeilnehmerOfID(TeilnehmerID) : nullptr;
        const QString name =
            t ? CodePage::AnsiToUnicode(t->DisplayString()) : QString::fromLatin1(TeilnehmerID);
        ProtocolManager->SendToMainThread(
            Ok ? ptInfo : ptWarning,
            QStringLiteral("Verbindungstest zu ") + name +
                (Ok ? QStringLiteral(" ist ok") : QStringLiteral(" ist fehlgeschlagen!")));
    }
    // Not inside the link's event: the handler's message waits for the operator.
    QTimer::singleShot(0, this, [this, TeilnehmerID, Ok] {
        TTeilnehmer* t = FParts.Teilnehmers ? FParts.Teilnehmers->TeilnehmerOfID(TeilnehmerID) : nullptr;
        if (SameEventHandler)
            SameEventHandler->VerbindungstestOk(this, t, Ok);
        emit Finished(TeilnehmerID, Ok);
    });
}

void TVerbindungstest::Tell(const QString& Text)
{
    if (FParts.Questions)
        FParts.Questions->ShowMessageModal(nullptr, Text);
}
