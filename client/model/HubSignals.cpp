/*
 * Puts a lambda into each hub event that it handles and turns every call into a Qt signal with the
 * same payload. The constructor fills the events and the destructor empties them, so the callbacks
 * live just as long as the object whose address they hold. Take and GiveBack must therefore name
 * the same events. Data flows one way, from hub call through lambda to signal, and nothing is
 * stored or copied for later.
 */
#include "client/model/HubSignals.h"

#include "messaging/EventHandlerUtils.h"

#include <type_traits>

// Keeps plain pointers to both hubs and owns neither. A hub that is not null has to outlive this
// object, because the destructor writes to it again.
THubSignals::THubSignals(TMyEventHandler* MyHub, TSameEventHandler* SameHub, QObject* Parent)
    : QObject(Parent), FMyHub(MyHub), FSameHub(SameHub)
{
    // Nothing can be connected to the signals yet at this point, so an event raised before the
    // first connect is emitted to nobody and is not repeated.
    Take();
}

THubSignals::~THubSignals()
{
    // Runs while this object is still whole. Afterwards a lambda left in a hub would emit through
    // a dangling this.
    GiveBack();
}

// Assigning replaces whatever callback a hub event held before, and that one is neither chained
// nor remembered. Code that sets one of these events later silences its signal in the same way.
void THubSignals::Take()
{
    if (TMyEventHandler* h = FMyHub) {
        // The row travels as a bare pointer. Direct connections run before the emit returns, so
        // they see the row as the hub's caller passed it; a queued slot would get the pointer
        // later, when the row may be gone. The last flag tells a deletion (true) from a change
        // (false).
        h->OnUpdateMandant = [this](void* s, TMandant* m, bool d) { emit MandantUpdated(s, m, d); };
        h->OnUpdateReceiverMandant = [this](void* s, TMandant* m, bool d) {
            emit ReceiverMandantUpdated(s, m, d);
        };
        h->OnAddMandant = [this](void* s, TMandant* m) { emit MandantAdded(s, m); };
        h->OnUpdateMandantenAuftragsnummer = [this](void* s, TMandant* m) {
            emit MandantenAuftragsnummerUpdated(s, m);
        };
        h->OnUpdateUser = [this](void* s, TUser* u, bool d) { emit UserUpdated(s, u, d); };
        h->OnAddUser = [this](void* s, TUser* u) { emit UserAdded(s, u); };
        h->OnUpdatePatient = [this](void* s, TPatient* p, bool d) { emit PatientUpdated(s, p, d); };
        h->OnUpdateReceiverPatient = [this](void* s, TPatient* p, bool d) {
            emit ReceiverPatientUpdated(s, p, d);
        };
        h->OnUpdateSendJob = [this](void* s, TSendJob* j, bool d) { emit SendJobUpdated(s, j, d); };
        h->OnUpdateReceiveJob = [this](void* s, TReceiveJob* j, bool d) { emit ReceiveJobUpdated(s, j, d); };
        h->OnUpdateBefundJob = [this](void* s, TBefundJob* j, bool d) { emit BefundJobUpdated(s, j, d); };
        h->OnUpdateReceiverBefundJob = [this](void* s, TBefundJob* j, bool d) {
            emit ReceiverBefundJobUpdated(s, j, d);
        };
        h->OnUpdateTeilnehmer = [this](void* s, TTeilnehmer* t, bool d) { emit TeilnehmerUpdated(s, t, d); };
        h->OnUpdatePerson = [this](void* s, TTeilnehmer* t, TPerson* p, bool d) {
            emit PersonUpdated(s, t, p, d);
        };
        h->OnUpdateConnection = [this](void* s, TConnection* c, bool d) { emit ConnectionUpdated(s, c, d); };
        // The flag here is not a deletion mark as in the row events above, but says whether the
        // watch manager is to change.
        h->OnUpdateOptions = [this](void* s, bool w) { emit OptionsUpdated(s, w); };
        h->OnUpdateServiceOptions = [this](void* s) { emit ServiceOptionsUpdated(s); };

        h->OnEditPatient = [this](void* s, TPatient* p) { emit EditPatientRequested(s, p); };
        h->OnEditSendJob = [this](void* s, TSendJob* j) { emit EditSendJobRequested(s, j); };
        h->OnEditTeilnehmer = [this](void* s, TTeilnehmer* t) { emit EditTeilnehmerRequested(s, t); };
        h->OnVersandAngestoßen = [this](void* s, TSendJob* j) { emit VersandAngestossenRequested(s, j); };
        h->OnSendJobAction = [this](void* s, TSendJob* j, int v) { emit SendJobActionRequested(s, j, v); };
        h->OnBefundeManuellAbfragen = [this](void* s, TTeilnehmer* t, TSendJob* j) {
            emit BefundeManuellAbfragenRequested(s, t, j);
        };
        h->OnVerbindungstestTeilnehmer = [this](void* s, TTeilnehmer* t) {
            emit VerbindungstestRequested(s, t);
        };
        h->OnDisconnectClient = [this](void* s, TTCPClient* c) { emit DisconnectClientRequested(s, c); };
        // Where the signal has no Sender parameter the lambda drops it, so slots of these signals
        // cannot tell who asked.
        h->OnRestartService = [this](void*) { emit RestartServiceRequested(); };
        h->OnGetServiceOptions = [this](void* s) { emit GetServiceOptionsRequested(s); };
        h->OnTakeServiceOptions = [this](void* s) { emit TakeServiceOptionsRequested(s); };
        h->OnGetServiceValues = [this](void* s) { emit GetServiceValuesRequested(s); };
        h->OnGetClientList = [this](void*) { emit GetClientListRequested(); };
        h->OnGetTagesProtokoll = [this](void*) { emit GetTagesProtokollRequested(); };
        h->OnChangeOptions = [this](void* s) { emit ChangeOptionsRequested(s); };
        h->OnUpdateMainBar = [this](void* s) { emit UpdateMainBarRequested(s); };
        h->OnUpdateMainView = [this](void* s) { emit UpdateMainViewRequested(s); };
        h->OnMainFormSetFocus = [this](void* s) { emit MainFormSetFocusRequested(s); };
        h->OnAufNeueUpdatesPrüfen = [this](void* s) { emit AufNeueUpdatesPruefenRequested(s); };
        h->OnCheckOnlineUpdateNow = [this](void*) { emit CheckOnlineUpdateNowRequested(); };
        h->OnInfoRestartApp = [this](void* s) { emit InfoRestartAppRequested(s); };
        h->OnShutDown = [this](void* s) { emit ShutDownRequested(s); };
        h->OnShellExecute = [this](const QString& f, const QString& p) { emit ShellExecuteRequested(f, p); };

        h->OnTablesAreLoaded = [this](void*) { emit TablesLoaded(); };
        h->OnUpdateServiceConnectionState = [this](void*) { emit ServiceConnectionStateChanged(); };
        h->OnUpdateReceiveManagerConnected = [this](void*, bool c) {
            emit ReceiveManagerConnectedChanged(c);
        };
        h->OnServiceOptionsIsLoaded = [this](void*) { emit ServiceOptionsLoaded(); };
        h->OnServiceValuesIsLoaded = [this](void*) { emit ServiceValuesLoaded(); };
        h->OnClientListIsLoaded = [this](void*) { emit ClientListLoaded(); };
        h->OnTagesProtokollIsLoaded = [this](void*) { emit TagesProtokollLoaded(); };
        h->OnBroadCastMandant = [this](void*, TSocketMessage* m) { emit MandantBroadcast(m); };
        h->OnBroadCastUser = [this](void*, TSocketMessage* m) { emit UserBroadcast(m); };
        // Passed as a reference, since h has just been tested for null.
        TakeReadBytes(*h);
    }
    // Independent of the block above: with only one hub given, just that hub's signals are ever
    // raised from here.
    if (TSameEventHandler* h = FSameHub) {
        h->OnAckLaborauftrag = [this](void*, TSocketMessage* m) { emit LaborauftragAcknowledged(m); };
        h->OnCorruptBefund = [this](void*, TSocketMessage* m) { emit BefundCorrupt(m); };
        h->OnImportBefund = [this](void*, TSocketMessage* m) { emit BefundImported(m); };
        h->OnVerbindungstestOk = [this](void*, TTeilnehmer* t, bool ok) { emit VerbindungstestDone(t, ok); };
        h->OnNewReceiveJob = [this](void*, TReceiveJob* j) { emit NewReceiveJob(j); };
        h->OnShowWarten = [this](void*, const QString& t) { emit WartenShown(t); };
        h->OnShowMessageFMX = [this](void*, const QByteArray& i) { emit MessageShown(i); };
        TakeReadBytes(*h);
    }
}

// A template because the two hubs are different types with equally named read events. Both feed
// the same three signals, so a listener cannot tell which hub a progress report came from.
template <class Hub> void THubSignals::TakeReadBytes(Hub& H)
{
    // The hub hands over Size by reference, but the signal carries a copy, so no slot can alter
    // the hub's value. The same holds for Position below.
    H.OnReadBytesStart = [this](TSocketRW*, quint32& Size) { emit ReadBytesStarted(Size); };
    H.OnReadBytesRead = [this](TSocketRW*, quint32& Position) { emit ReadBytesProgressed(Position); };
    H.OnReadBytesEnd = [this](TSocketRW*) { emit ReadBytesEnded(); };
}

namespace {

// Takes the events as pointers to members, so that one call can empty callbacks of different
// signatures.
template <class Hub, class... Events> void Reset(Hub* H, Events Hub::*... E)
{
    // The fold assigns a value-initialised object of each member's own type, from left to right.
    // H->*E is an lvalue, so decltype yields a reference type, and the reference must be removed
    // before an empty value can be made. A null hub is skipped.
    if (H)
        ((H->*E = std::remove_reference_t<decltype(H->*E)>{}), ...);
}

} // namespace

// Leaves the events empty instead of restoring what they held before Take.
void THubSignals::GiveBack()
{
    using M = TMyEventHandler;
    // Has to list each event that Take sets on this hub, including the three from TakeReadBytes.
    // The compiler does not notice a forgotten one: its lambda would stay in the hub and be called
    // after this object is gone. A new event therefore needs its signal, its lambda in Take and
    // its entry here.
    Reset(FMyHub, &M::OnUpdateMandant, &M::OnUpdateReceiverMandant, &M::OnAddMandant,
          &M::OnUpdateMandantenAuftragsnummer, &M::OnUpdateUser, &M::OnAddUser, &M::OnUpdatePatient,
          &M::OnUpdateReceiverPatient, &M::OnUpdateSendJob, &M::OnUpdateReceiveJob, &M::OnUpdateBefundJob,
          &M::OnUpdateReceiverBefundJob, &M::OnUpdateTeilnehmer, &M::OnUpdatePerson, &M::OnUpdateConnection,
          &M::OnUpdateOptions, &M::OnUpdateServiceOptions, &M::OnEditPatient, &M::OnEditSendJob,
          &M::OnEditTeilnehmer, &M::OnVersandAngestoßen, &M::OnSendJobAction, &M::OnBefundeManuellAbfragen,
          &M::OnVerbindungstestTeilnehmer, &M::OnDisconnectClient, &M::OnRestartService,
          &M::OnGetServiceOptions, &M::OnTakeServiceOptions, &M::OnGetServiceValues, &M::OnGetClientList,
          &M::OnGetTagesProtokoll, &M::OnChangeOptions, &M::OnUpdateMainBar, &M::OnUpdateMainView,
          &M::OnMainFormSetFocus, &M::OnAufNeueUpdatesPrüfen, &M::OnCheckOnlineUpdateNow,
          &M::OnInfoRestartApp, &M::OnShutDown, &M::OnShellExecute, &M::OnTablesAreLoaded,
          &M::OnUpdateServiceConnectionState, &M::OnUpdateReceiveManagerConnected,
          &M::OnServiceOptionsIsLoaded, &M::OnServiceValuesIsLoaded, &M::OnClientListIsLoaded,
          &M::OnTagesProtokollIsLoaded, &M::OnBroadCastMandant, &M::OnBroadCastUser, &M::OnReadBytesStart,
          &M::OnReadBytesRead, &M::OnReadBytesEnd);
    using S = TSameEventHandler;
    // The same rule for the second hub, whose read events are separate members and need their own
    // reset.
    Reset(FSameHub, &S::OnAckLaborauftrag, &S::OnCorruptBefund, &S::OnImportBefund, &S::OnVerbindungstestOk,
          &S::OnNewReceiveJob, &S::OnShowWarten, &S::OnShowMessageFMX, &S::OnReadBytesStart,
          &S::OnReadBytesRead, &S::OnReadBytesEnd);
}
