/*
 * Passes what the hub signals report on to the service connector. The constructor ties the signals
 * to connector calls; calls that return a result go through Sent, which counts and announces
 * failures, while plain commands and list requests are passed on without one. In the other
 * direction AckLaborauftrag brings the laboratory's acknowledgement into the local send job.
 * ChangeServicePassword is called directly and needs a connector that is logged in.
 */
#include "client/model/ClientSwitchboard.h"

#include "client/model/HubSignals.h"
#include "core/ProtocolUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/OptionsUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/SocketMessagesUtils.h"
#include "messaging/TCPClientUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/Clock.h"

TClientSwitchboard::TClientSwitchboard(const TClientParts& Parts, QObject* Parent)
    : QObject(Parent), FParts(Parts)
{
    // Without hubs or a connector nothing is wired: the object exists, but no signal reaches it
    // and its failure count stays 0.
    THubSignals* h = FParts.Hubs;
    TServiceConnector* c = FParts.Connector;
    if (!h || !c)
        return;
    // The lambdas hold the connector as a plain pointer, so it must outlive this object. With this
    // as the context, the connections end when the switchboard is destroyed.
    connect(h, &THubSignals::MandantUpdated, this,
            [this, c](void*, TMandant* m, bool d) { Sent(c->TakeUpdateMandant(m, d), "Praxis"); });
    connect(h, &THubSignals::ReceiverMandantUpdated, this,
            [this, c](void*, TMandant* m, bool d) { Sent(c->TakeUpdateReceiverMandant(m, d), "Einsender"); });
    connect(h, &THubSignals::MandantAdded, this,
            [this, c](void*, TMandant* m) { Sent(c->TakeAddMandant(m), "Praxis"); });
    connect(h, &THubSignals::MandantenAuftragsnummerUpdated, this, [this, c](void*, TMandant* m) {
        Sent(c->TakeUpdateMandantenAuftragsnummer(m), "Auftragsnummer");
    });
    // The connector wants the practice along with the doctor, so it is looked up through the
    // collection the doctor sits in. A doctor without a parent collection is passed on with a null
    // practice.
    connect(h, &THubSignals::UserUpdated, this, [this, c](void*, TUser* u, bool d) {
        TMandant* owner = u && u->Parent() ? u->Parent()->Mandant() : nullptr;
        Sent(c->TakeUpdateUser(owner, u, d), "Arzt");
    });
    connect(h, &THubSignals::UserAdded, this, [this, c](void*, TUser* u) {
        TMandant* owner = u && u->Parent() ? u->Parent()->Mandant() : nullptr;
        Sent(c->TakeAddUser(owner, u), "Arzt");
    });
    connect(h, &THubSignals::PatientUpdated, this,
            [this, c](void*, TPatient* p, bool d) { Sent(c->TakeUpdatePatient(p, d), "Patient"); });
    connect(h, &THubSignals::ReceiverPatientUpdated, this,
            [this, c](void*, TPatient* p, bool d) { Sent(c->TakeUpdateReceiverPatient(p, d), "Patient"); });
    connect(h, &THubSignals::SendJobUpdated, this,
            [this, c](void*, TSendJob* j, bool d) { Sent(c->TakeUpdateSendJob(j, d), "Auftrag"); });
    connect(h, &THubSignals::ReceiveJobUpdated, this,
            [this, c](void*, TReceiveJob* j, bool d) { Sent(c->TakeUpdateReceiveJob(j, d), "Auftrag"); });
    connect(h, &THubSignals::BefundJobUpdated, this,
            [this, c](void*, TBefundJob* j, bool d) { Sent(c->TakeUpdateBefundJob(j, d), "Befund"); });
    connect(h, &THubSignals::ReceiverBefundJobUpdated, this, [this, c](void*, TBefundJob* j, bool d) {
        Sent(c->TakeUpdateReceiverBefundJob(j, d), "Befund");
    });
    connect(h, &THubSignals::TeilnehmerUpdated, this,
            [this, c](void*, TTeilnehmer* t, bool d) { Sent(c->TakeUpdateTeilnehmer(t, d), "Teilnehmer"); });
    connect(h, &THubSignals::PersonUpdated, this, [this, c](void*, TTeilnehmer* t, TPerson* p, bool d) {
        Sent(c->TakeUpdatePerson(t, p, d), "Person");
    });
    connect(h, &THubSignals::ConnectionUpdated, this,
            [this, c](void*, TConnection* x, bool d) { Sent(c->TakeUpdateConnection(x, d), "Verbindung"); });
    connect(h, &THubSignals::ServiceOptionsUpdated, this,
            [this, c](void*) { Sent(c->TakeServiceOptions(), "Dienst-Einstellungen"); });
    // The same call as for ServiceOptionsUpdated: an explicit request sends the options without a
    // change having been reported.
    connect(h, &THubSignals::TakeServiceOptionsRequested, this,
            [this, c](void*) { Sent(c->TakeServiceOptions(), "Dienst-Einstellungen"); });
    // A null job is dropped before Sent, so it neither counts as a failure nor shows the operator
    // a message.
    connect(h, &THubSignals::VersandAngestossenRequested, this, [this, c](void*, TSendJob* j) {
        if (!j)
            return;
        Sent(c->TakeSendJobAction(j, VersandStatusAnstoßen), "Versand");
    });
    // The signal carries the action as an int, which is cast without a range check; whoever raises
    // it must pass a value of TVersandStatus.
    connect(h, &THubSignals::SendJobActionRequested, this, [this, c](void*, TSendJob* j, int v) {
        if (j)
            Sent(c->TakeSendJobAction(j, static_cast<TVersandStatus>(v)), "Versand");
    });
    connect(h, &THubSignals::BefundeManuellAbfragenRequested, this,
            [this, c](void*, TTeilnehmer* t, TSendJob* j) { Sent(c->BefundeAnfragen(t, j), "Befundabruf"); });
    // From here on the connector calls hand no result to Sent, so a failure of theirs does not
    // show in NotSentCount.
    connect(h, &THubSignals::DisconnectClientRequested, this,
            [c](void*, TTCPClient* x) { c->DoDisconnectClientFromService(x); });
    connect(h, &THubSignals::RestartServiceRequested, this, [c] { c->RestartService(); });
    connect(h, &THubSignals::GetServiceOptionsRequested, this, [c](void*) { c->GetServiceOptions(); });
    connect(h, &THubSignals::GetServiceValuesRequested, this, [c](void*) { c->GetServiceValues(); });
    connect(h, &THubSignals::GetClientListRequested, this, [c] { c->GetClientList(); });
    connect(h, &THubSignals::GetTagesProtokollRequested, this, [c] { c->GetTagesProtokoll(); });
    connect(h, &THubSignals::LaborauftragAcknowledged, this, &TClientSwitchboard::AckLaborauftrag);
}

// What is the subject put before the message: "Praxis" gives "Praxis: Die Änderung konnte nicht an
// den Dienst gesendet werden!". It is read as Latin-1, so a label must stay plain ASCII to come
// out right whatever the source encoding.
void TClientSwitchboard::Sent(bool Ok, const char* What)
{
    if (Ok)
        return;
    // Raised before the signal goes out, so a directly connected slot that asks NotSentCount
    // already sees this failure.
    ++FNotSent;
    const QString text = QStringLiteral("%1: Die \u00c4nderung konnte nicht an den Dienst gesendet werden!")
                             .arg(QString::fromLatin1(What));
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(ptError, text);
    emit NotSent(text);
}

// The order is what keeps service and workstation on one password: the service options first, then
// the sending, and this workstation's own options last. An empty Hash is turned away, as it stands
// for an operator who typed nothing.
bool TClientSwitchboard::ChangeServicePassword(const QByteArray& Hash)
{
    TServiceConnector* connector = FParts.Connector;
    if (Hash.isEmpty() || !connector || !connector->LoggedIn() || !FParts.ServiceOptions || !FParts.Options)
        return false;
    // Kept for the way back, because the new hash has to be in the service options before they are
    // sent.
    const QByteArray before = FParts.ServiceOptions->ServicePasswort();
    FParts.ServiceOptions->SetServicePasswort(Hash);
    if (!connector->TakeServiceOptions()) {
        // The service keeps its password: so does this workstation.
        FParts.ServiceOptions->SetServicePasswort(before);
        return false;
    }
    // Reached only when the options were handed over. Set earlier, a failed sending would leave
    // this workstation logging in with a hash the service does not have.
    FParts.Options->SetServicePasswort(Hash);
    return true;
}

void TClientSwitchboard::AckLaborauftrag(TSocketMessage* SocketMessage)
{
    // The hub also carries a partner's refusal of an order, which is no
    // acknowledgement; the service reports it with the job's row.
    if (!SocketMessage || SocketMessage->Command != msAckLaborauftrag || !FParts.SendJobs)
        return;
    // Parameter1 of the acknowledgement is the send job's ID; a job that is not in the local table
    // gets a debug entry and nothing else.
    TSendJob* job = FParts.SendJobs->SendJobOfID(SocketMessage->Parameter1);
    if (!job) {
        if (ProtocolManager)
            ProtocolManager->SendToMainThread(ptDebug, QStringLiteral("AckLaborauftrag... SendJob-ID ") +
                                                           QString::fromLatin1(SocketMessage->Parameter1) +
                                                           QStringLiteral(" lokal unbekannt!"));
        return;
    }
    // Shown at once; the service owns the send state and sends the row to
    // every client itself, so nothing is written back from here.
    job->SetVersandStatus(VersandStatusVersendet);
    // The send time is this workstation's clock at the moment the acknowledgement is handled.
    job->SetSendet(Clock::Now());
    // Emitted after state and time are set, so a listener that looks up the job finds both already
    // changed.
    emit SendJobAcknowledged(SocketMessage->Parameter1);
    if (FParts.Hubs)
        emit FParts.Hubs->UpdateMainViewRequested(this);
}
