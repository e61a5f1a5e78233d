/*
 * Carries notifications from the code that notices something to one receiver, as direct calls
 * through std::function members. A raising method hands its arguments to the matching On member,
 * whose call operator runs the handler and returns its result. All of this happens synchronously
 * in the raiser's thread, with no queue and no lock, so a slow handler holds up the raiser and the
 * passed objects must stay alive until the call returns. The global hub pointers have to be filled
 * by CreateEventHandlers before code assigns or raises, and a handler stays in its hub until it is
 * replaced or the hub is freed.
 */
#pragma once
// The event hubs: plain objects with one assignable callback per notification
// and one raising operation per callback. The parts that notice something
// raise; the owner of the reaction (the client's main window, the service
// module) assigns the callbacks once at start. A hub keeps nothing else and
// decides nothing: a raise without a callback does nothing and an operation
// with a result then gives its default (false, the point (0, 0)).
//
// Sender is whatever object the caller names (a view, the connector, a
// participant); the receiver casts it when it needs it. Where the hub passes
// itself instead, the raiser says so.
#include "core/GlobalDefines.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <type_traits>
#include <utility>

// Forward declarations are enough because the hubs only pass these objects on as pointers and
// never look inside them. A handler that reads one must include the header that defines its class.
class TBefundJob;
class TConnection;
class TMandant;
class TPatient;
class TPerson;
class TReceiveJob;
class TSendJob;
class TSocketMessage;
class TSocketRW;
class TTCPClient;
class TTeilnehmer;
class TUser;

// One callback of a hub. Calling it without a handler is safe: nothing happens
// and a result is its type's default.
template <class Signature> class THubEvent;

// Splits a function type into its result and its parameters: bool(void* Sender) gives R = bool and
// Args = void*. The primary template is declared but not defined, so a hub event over anything
// other than a function type does not compile.
template <class R, class... Args> class THubEvent<R(Args...)>
{
public:
    using THandler = std::function<R(Args...)>;

    THubEvent() = default;
    // Takes the handler by value, so a lambda, a function pointer or nullptr converts to THandler
    // first. The new handler replaces the earlier one, so there is one receiver at a time, and
    // nullptr detaches it. A handler must not reassign its own event while it runs, because that
    // would replace the function object being executed.
    THubEvent& operator=(THandler Handler)
    {
        FHandler = std::move(Handler);
        return *this;
    }
    // Lets a caller tell a missing handler from one that returned the default, which the call
    // result alone cannot show. TEventHandler::GetColor uses it that way. Being explicit, it works
    // in conditions but does not turn an event into a number by accident.
    explicit operator bool() const { return bool(FHandler); }

    // Const because raising does not change the event, although the handler may change whatever it
    // captured or was given by reference. Parameters keep the exact types of the signature: a
    // quint32& reaches the caller's own variable, while an int is a copy.
    R operator()(Args... Arguments) const
    {
        // Calling an empty std::function throws std::bad_function_call, so the test has to come
        // first. The forward moves arguments taken by value into the handler and passes lvalue
        // references on as they are.
        if (FHandler)
            return FHandler(std::forward<Args>(Arguments)...);
        // Reached without a handler. R{} is value-initialised, so bool gives false and QPoint
        // gives (0, 0); a void event simply ends here. A result type used with this template
        // therefore needs a default value.
        if constexpr (!std::is_void_v<R>)
            return R{};
    }

private:
    THandler FHandler;
};

using TNotifyHubEvent = THubEvent<void(void* Sender)>;
// Progress of a long message arriving on a socket reader; the handler may
// change the value the reader goes on with.
using TReadBytesStartEvent = THubEvent<void(TSocketRW* Sender, quint32& BufferSize)>;
using TReadBytesReadEvent = THubEvent<void(TSocketRW* Sender, quint32& Position)>;

// The desktop client's hub. Views, edit forms and the service connector raise;
// the main window handles.
class TMyEventHandler : private TAllocCounted
{
public:
    // Sender travels as void*, which drops its type. The receiver must cast it back to the same
    // pointer type the raiser passed in; going straight to a different base class can give a wrong
    // address when a class has several bases.
    TNotifyHubEvent OnInfoRestartApp;
    TNotifyHubEvent OnCheckOnlineUpdateNow;
    // The default (0, 0) is also a valid screen position, so a raiser cannot tell from the result
    // whether a handler answered.
    THubEvent<QPoint(void* Sender)> OnMainformPosition;
    TNotifyHubEvent OnUpdateMainBar;
    TNotifyHubEvent OnUpdateMainView;
    TNotifyHubEvent OnMainFormSetFocus;
    THubEvent<void(void* Sender, TPatient* Patient)> OnEditPatient;
    THubEvent<void(void* Sender, TSendJob* SendJob)> OnEditSendJob;
    THubEvent<void(void* Sender, TTeilnehmer* Teilnehmer)> OnEditTeilnehmer;
    // The events with a Delete flag use one callback for both a changed and a deleted object, so a
    // handler has to look at the flag before it treats the object as still present. The pointer is
    // passed in both cases. The Receiver variants are separate callbacks: raising
    // UpdateReceiverMandant does not also raise UpdateMandant.
    THubEvent<void(void* Sender, TMandant* Mandant, bool Delete)> OnUpdateMandant;
    THubEvent<void(void* Sender, TMandant* Mandant, bool Delete)> OnUpdateReceiverMandant;
    THubEvent<void(void* Sender, TMandant* Mandant)> OnAddMandant;
    THubEvent<void(void* Sender, TMandant* Mandant)> OnUpdateMandantenAuftragsnummer;
    THubEvent<void(void* Sender, TUser* User, bool Delete)> OnUpdateUser;
    THubEvent<void(void* Sender, TUser* User)> OnAddUser;
    THubEvent<void(void* Sender, TPatient* Patient, bool Delete)> OnUpdatePatient;
    THubEvent<void(void* Sender, TPatient* Patient, bool Delete)> OnUpdateReceiverPatient;
    THubEvent<void(void* Sender, TSendJob* SendJob, bool Delete)> OnUpdateSendJob;
    THubEvent<void(void* Sender, TReceiveJob* ReceiveJob, bool Delete)> OnUpdateReceiveJob;
    THubEvent<void(void* Sender, TBefundJob* BefundJob, bool Delete)> OnUpdateBefundJob;
    THubEvent<void(void* Sender, TBefundJob* BefundJob, bool Delete)> OnUpdateReceiverBefundJob;
    THubEvent<void(void* Sender, TTeilnehmer* Teilnehmer, bool Delete)> OnUpdateTeilnehmer;
    // Praxis here is the argument that UpdatePerson calls Teilnehmer. It is passed second, before
    // the person, so a handler receives the participant and the person together.
    THubEvent<void(void* Sender, TTeilnehmer* Praxis, TPerson* Person, bool Delete)> OnUpdatePerson;
    THubEvent<void(void* Sender, TConnection* Connection, bool Delete)> OnUpdateConnection;
    THubEvent<void(void* Sender, bool ChangeWatchManager)> OnUpdateOptions;
    TNotifyHubEvent OnUpdateServiceOptions;
    THubEvent<void(void* Sender, TSocketMessage* SocketMessage)> OnBroadCastMandant;
    THubEvent<void(void* Sender, TSocketMessage* SocketMessage)> OnBroadCastUser;
    THubEvent<void(void* Sender, TSendJob* SendJob)> OnVersandAngestoßen;
    // The operator's deliberate change of a job's send state ("Versenden",
    // "Versand stoppen", "Noch mal versenden"); a plain row update never
    // moves the send state at the service.
    THubEvent<void(void* Sender, TSendJob* SendJob, int NewVersandStatus)> OnSendJobAction;
    // SendJob may be null: all results not fetched yet.
    THubEvent<void(void* Sender, TTeilnehmer* Teilnehmer, TSendJob* SendJob)> OnBefundeManuellAbfragen;
    TNotifyHubEvent OnAufNeueUpdatesPrüfen;
    THubEvent<void(void* Sender, TTCPClient* TCPClient)> OnDisconnectClient;
    TNotifyHubEvent OnChangeOptions;
    THubEvent<void(void* Sender, TTeilnehmer* Teilnehmer)> OnVerbindungstestTeilnehmer;
    TNotifyHubEvent OnShutDown;
    // BufferSize and Position are references to the raiser's variables. If Position is 4096 and
    // the handler sets it to 0, the raiser sees 0 when ReadBytesRead returns; without a handler it
    // still sees 4096. A handler that only displays progress must leave them alone.
    TReadBytesStartEvent OnReadBytesStart;
    TReadBytesReadEvent OnReadBytesRead;
    THubEvent<void(TSocketRW* Sender)> OnReadBytesEnd;
    TNotifyHubEvent OnRestartService;
    TNotifyHubEvent OnUpdateServiceConnectionState;
    THubEvent<void(void* Sender, bool Connected)> OnUpdateReceiveManagerConnected;
    // The Get events return nothing, so a request brings no data back through its own call. The
    // matching IsLoaded event is a separate raise, and the hub neither links the two nor remembers
    // that a request is open.
    TNotifyHubEvent OnGetServiceOptions;
    TNotifyHubEvent OnServiceOptionsIsLoaded;
    TNotifyHubEvent OnTakeServiceOptions;
    TNotifyHubEvent OnGetServiceValues;
    TNotifyHubEvent OnServiceValuesIsLoaded;
    TNotifyHubEvent OnGetClientList;
    TNotifyHubEvent OnClientListIsLoaded;
    TNotifyHubEvent OnGetTagesProtokoll;
    TNotifyHubEvent OnTagesProtokollIsLoaded;
    TNotifyHubEvent OnTablesAreLoaded;
    // Without a handler the answer is false, so a missing receiver looks the same as a service
    // that is not connected.
    THubEvent<bool(void* Sender)> OnIsServiceConnected;
    THubEvent<void(void* Sender, int X, int Y)> OnDoMouseMove;
    THubEvent<QPoint(void* Sender)> OnGetCursorPos;
    THubEvent<void(void* Sender, int X, int Y)> OnMouseClick;
    // Has no Sender, unlike the other events of this hub; the handler learns only the two texts.
    THubEvent<void(const QString& FileName, const QString& Parameter)> OnShellExecute;

    void InfoRestartApp(void* Sender) { OnInfoRestartApp(Sender); }
    // The hub passes itself because the method takes no Sender. A handler for this event must not
    // cast Sender to a view or another raiser.
    void DoCheckOnlineUpdateNow() { OnCheckOnlineUpdateNow(this); }
    QPoint MainformPosition() { return OnMainformPosition(this); }
    void UpdateMainBar(void* Sender) { OnUpdateMainBar(Sender); }
    void UpdateMainView(void* Sender) { OnUpdateMainView(Sender); }
    void MainFormSetFocus(void* Sender) { OnMainFormSetFocus(Sender); }
    void EditPatient(void* Sender, TPatient* Patient) { OnEditPatient(Sender, Patient); }
    void EditSendJob(void* Sender, TSendJob* SendJob) { OnEditSendJob(Sender, SendJob); }
    void EditTeilnehmer(void* Sender, TTeilnehmer* Teilnehmer) { OnEditTeilnehmer(Sender, Teilnehmer); }
    void UpdateMandant(void* Sender, TMandant* Mandant, bool Delete)
    {
        OnUpdateMandant(Sender, Mandant, Delete);
    }
    void UpdateReceiverMandant(void* Sender, TMandant* Mandant, bool Delete)
    {
        OnUpdateReceiverMandant(Sender, Mandant, Delete);
    }
    void AddMandant(void* Sender, TMandant* Mandant) { OnAddMandant(Sender, Mandant); }
    void UpdateMandantenAuftragsnummer(void* Sender, TMandant* Mandant)
    {
        OnUpdateMandantenAuftragsnummer(Sender, Mandant);
    }
    void UpdateUser(void* Sender, TUser* User, bool Delete) { OnUpdateUser(Sender, User, Delete); }
    void AddUser(void* Sender, TUser* User) { OnAddUser(Sender, User); }
    void UpdatePatient(void* Sender, TPatient* Patient, bool Delete)
    {
        OnUpdatePatient(Sender, Patient, Delete);
    }
    void UpdateReceiverPatient(void* Sender, TPatient* Patient, bool Delete)
    {
        OnUpdateReceiverPatient(Sender, Patient, Delete);
    }
    void UpdateSendJob(void* Sender, TSendJob* SendJob, bool Delete)
    {
        OnUpdateSendJob(Sender, SendJob, Delete);
    }
    void UpdateReceiveJob(void* Sender, TReceiveJob* ReceiveJob, bool Delete)
    {
        OnUpdateReceiveJob(Sender, ReceiveJob, Delete);
    }
    void UpdateBefundJob(void* Sender, TBefundJob* BefundJob, bool Delete)
    {
        OnUpdateBefundJob(Sender, BefundJob, Delete);
    }
    void UpdateReceiverBefundJob(void* Sender, TBefundJob* BefundJob, bool Delete)
    {
        OnUpdateReceiverBefundJob(Sender, BefundJob, Delete);
    }
    void UpdateTeilnehmer(void* Sender, TTeilnehmer* Teilnehmer, bool Delete)
    {
        OnUpdateTeilnehmer(Sender, Teilnehmer, Delete);
    }
    void UpdatePerson(void* Sender, TTeilnehmer* Teilnehmer, TPerson* Person, bool Delete)
    {
        OnUpdatePerson(Sender, Teilnehmer, Person, Delete);
    }
    void UpdateConnection(void* Sender, TConnection* Connection, bool Delete)
    {
        OnUpdateConnection(Sender, Connection, Delete);
    }
    void UpdateOptions(void* Sender, bool ChangeWatchManager) { OnUpdateOptions(Sender, ChangeWatchManager); }
    void UpdateServiceOptions(void* Sender) { OnUpdateServiceOptions(Sender); }
    void BroadCastMandant(void* Sender, TSocketMessage* SocketMessage)
    {
        OnBroadCastMandant(Sender, SocketMessage);
    }
    void BroadCastUser(void* Sender, TSocketMessage* SocketMessage)
    {
        OnBroadCastUser(Sender, SocketMessage);
    }
    void VersandAngestoßen(void* Sender, TSendJob* SendJob) { OnVersandAngestoßen(Sender, SendJob); }
    void SendJobAction(void* Sender, TSendJob* SendJob, int NewVersandStatus)
    {
        // NewVersandStatus is a plain int and is passed on unchecked, so the handler sees exactly
        // the number the raiser gave.
        OnSendJobAction(Sender, SendJob, NewVersandStatus);
    }
    void BefundeManuellAbfragen(void* Sender, TTeilnehmer* Teilnehmer, TSendJob* SendJob)
    {
        OnBefundeManuellAbfragen(Sender, Teilnehmer, SendJob);
    }
    void AufNeueUpdatesPrüfen(void* Sender) { OnAufNeueUpdatesPrüfen(Sender); }
    void DisconnectClient(void* Sender, TTCPClient* TCPClient) { OnDisconnectClient(Sender, TCPClient); }
    void ChangeOptions(void* Sender) { OnChangeOptions(Sender); }
    void VerbindungstestTeilnehmer(void* Sender, TTeilnehmer* Teilnehmer)
    {
        OnVerbindungstestTeilnehmer(Sender, Teilnehmer);
    }
    void ShutDown(void* Sender) { OnShutDown(Sender); }
    // BufferSize has to stay a reference here as well as in the event type. By value, the handler
    // would change a copy and the raiser would go on with its old number.
    void ReadBytesStart(TSocketRW* Sender, quint32& BufferSize) { OnReadBytesStart(Sender, BufferSize); }
    void ReadBytesRead(TSocketRW* Sender, quint32& Position) { OnReadBytesRead(Sender, Position); }
    void ReadBytesEnd(TSocketRW* Sender) { OnReadBytesEnd(Sender); }
    // The argument is unnamed because it is dropped: the handler gets the hub as Sender, whatever
    // the caller passed. The same holds for GetClientList, ClientListIsLoaded, GetTagesProtokoll,
    // TagesProtokollIsLoaded, DoMouseMove and MouseClick. A handler that needs the real raiser
    // cannot get it from these events.
    void RestartService(void*) { OnRestartService(this); }
    void UpdateServiceConnectionState(void* Sender) { OnUpdateServiceConnectionState(Sender); }
    void UpdateReceiveManagerConnected(void* Sender, bool Connected)
    {
        OnUpdateReceiveManagerConnected(Sender, Connected);
    }
    void GetServiceOptions(void* Sender) { OnGetServiceOptions(Sender); }
    void ServiceOptionsIsLoaded(void* Sender) { OnServiceOptionsIsLoaded(Sender); }
    void TakeServiceOptions(void* Sender) { OnTakeServiceOptions(Sender); }
    void GetServiceValues(void* Sender) { OnGetServiceValues(Sender); }
    void ServiceValuesIsLoaded(void* Sender) { OnServiceValuesIsLoaded(Sender); }
    void GetClientList(void*) { OnGetClientList(this); }
    void ClientListIsLoaded(void*) { OnClientListIsLoaded(this); }
    void GetTagesProtokoll(void*) { OnGetTagesProtokoll(this); }
    void TagesProtokollIsLoaded(void*) { OnTagesProtokollIsLoaded(this); }
    void TablesAreLoaded(void* Sender) { OnTablesAreLoaded(Sender); }
    // The handler's answer is returned directly and nothing is cached, so each call asks again.
    bool IsServiceConnected(void* Sender) { return OnIsServiceConnected(Sender); }
    void DoMouseMove(void*, int X, int Y) { OnDoMouseMove(this, X, Y); }
    QPoint GetCursorPos() { return OnGetCursorPos(this); }
    void MouseClick(void*, int X, int Y) { OnMouseClick(this, X, Y); }
    void ShellExecute(const QString& FileName, const QString& Parameter)
    {
        OnShellExecute(FileName, Parameter);
    }
};

// The hub both programs carry, for what a partner link reports.
class TSameEventHandler : private TAllocCounted
{
public:
    // A partner's answer to an order: msAckLaborauftrag or msBadLaborauftrag.
    THubEvent<void(void* Sender, TSocketMessage* SocketMessage)> OnAckLaborauftrag;
    // The result events name the participant's link they came on as Sender:
    // only the partner an order went to may answer it.
    THubEvent<void(void* Sender, TSocketMessage* SocketMessage)> OnCorruptBefund;
    THubEvent<void(void* Sender, TSocketMessage* SocketMessage)> OnImportBefund;
    // Despite its name it can report both outcomes: Ok tells them apart, so a handler must not
    // take the raise itself as success.
    THubEvent<void(void* Sender, TTeilnehmer* Teilnehmer, bool Ok)> OnVerbindungstestOk;
    THubEvent<bool(void* Sender)> OnServiceConnected;
    THubEvent<void(void* Sender, TReceiveJob* ReceiveJob)> OnNewReceiveJob;
    THubEvent<void(void* Sender, const QString& Text)> OnShowWarten;
    // Info is a byte array while OnShowWarten takes a QString. The hub converts neither, so raiser
    // and handler must agree on the encoding of Info.
    THubEvent<void(void* Sender, const QByteArray& Info)> OnShowMessageFMX;
    // These three are independent of the members of the same names in TMyEventHandler. A handler
    // assigned on one hub is not called by a raise on the other.
    TReadBytesStartEvent OnReadBytesStart;
    TReadBytesReadEvent OnReadBytesRead;
    THubEvent<void(TSocketRW* Sender)> OnReadBytesEnd;

    void AckLaborauftrag(void* Sender, TSocketMessage* SocketMessage)
    {
        OnAckLaborauftrag(Sender, SocketMessage);
    }
    void CorruptBefund(void* Sender, TSocketMessage* SocketMessage)
    {
        OnCorruptBefund(Sender, SocketMessage);
    }
    void ImportBefund(void* Sender, TSocketMessage* SocketMessage) { OnImportBefund(Sender, SocketMessage); }
    void VerbindungstestOk(void* Sender, TTeilnehmer* Teilnehmer, bool Ok)
    {
        OnVerbindungstestOk(Sender, Teilnehmer, Ok);
    }
    // False without a handler, as with TMyEventHandler::IsServiceConnected, but answered by this
    // hub's own callback.
    bool ServiceConnected(void* Sender) { return OnServiceConnected(Sender); }
    void NewReceiveJob(void* Sender, TReceiveJob* ReceiveJob) { OnNewReceiveJob(Sender, ReceiveJob); }
    void ShowWarten(void* Sender, const QString& Text) { OnShowWarten(Sender, Text); }
    void ShowMessageFMX(void* Sender, const QByteArray& Info) { OnShowMessageFMX(Sender, Info); }
    void ReadBytesStart(TSocketRW* Sender, quint32& BufferSize) { OnReadBytesStart(Sender, BufferSize); }
    void ReadBytesRead(TSocketRW* Sender, quint32& Position) { OnReadBytesRead(Sender, Position); }
    void ReadBytesEnd(TSocketRW* Sender) { OnReadBytesEnd(Sender); }
};

// Hooks for optional user-interface dialogs. Neither program assigns them;
// the tree-view menu items raise two of them, which then do nothing. The
// objects are user-interface controls the receiver would cast.
class TEventHandler : private TAllocCounted
{
public:
    using TOnChangeFarbauswahl = std::function<void(void* Sender, int Color)>;

    // aColor is the starting colour and ResultColor receives the choice. The last parameter is a
    // function the dialog can call while the selection changes; it may be empty, as it is when
    // GetColor raises the event, so a handler must test it before calling. It arrives as a
    // reference that may be to a temporary, so a handler that needs it after returning must keep a
    // copy.
    THubEvent<bool(void* Sender, int aColor, int& ResultColor,
                   const TOnChangeFarbauswahl& aOnChangeFarbauswahl)>
        OnExecuteColorDialog;
    // Controls are passed as void* to keep user-interface types out of this header. The compiler
    // cannot check them, so swapping aTv and aZeitsprung in a raise would go unnoticed until the
    // handler casts them.
    THubEvent<void(void* Sender, void* aTv, void* aZeitsprung)> OnExecuteTvAnsicht;
    THubEvent<void(void* Sender, void* aTv)> OnExecuteTvBackground;
    THubEvent<void(void* Sender, void* aTv)> OnExecuteTvExport;
    THubEvent<void(void* Sender, void* aTv)> OnExecuteTvColumns;
    TNotifyHubEvent OnShowfrmOnlineUpdate;
    THubEvent<void(void* Sender, void* UpdateInfo)> OnUpdatefrmOnlineUpdate;
    TNotifyHubEvent OnClosefrmOnlineUpdate;
    // Starts with ParentForm in the place where the other events have Sender. aCellText goes both
    // ways: the handler reads the current text and may replace it in the caller's string. Without
    // a handler the result is false and the text stays unchanged.
    THubEvent<bool(void* ParentForm, void* UserForm, void* aWinControl, void* aUserBaseObj, bool IsCell,
                   int aCellType, QString& aCellText)>
        OnOpenfrmAutoFill;
    THubEvent<void(void* Sender, void* SynGeneralSynEx)> OnFillSyntaxParser;
    THubEvent<void(void* Sender, void* SynEditControl, void* SynCompletionProposal,
                   const QString& PreviousToken)>
        OnSynCompletionProposalOnBeforeDropDown;

    bool ExecuteColorDialog(void* Sender, int aColor, int& ResultColor,
                            const TOnChangeFarbauswahl& aOnChangeFarbauswahl)
    {
        return OnExecuteColorDialog(Sender, aColor, ResultColor, aOnChangeFarbauswahl);
    }
    // The colour dialog started at aColor; the chosen colour lands in aColor
    // (unchanged without a handler).
    bool GetColor(int& aColor);
    // The four tree-view operations take no Sender and pass the hub instead, so the control itself
    // is reached through aTv.
    void ExecuteTvAnsicht(void* aTv, void* aZeitsprung) { OnExecuteTvAnsicht(this, aTv, aZeitsprung); }
    void ExecuteTvBackground(void* aTv) { OnExecuteTvBackground(this, aTv); }
    void ExecuteTvExport(void* aTv) { OnExecuteTvExport(this, aTv); }
    void ExecuteTvColumns(void* aTv) { OnExecuteTvColumns(this, aTv); }
    void ShowfrmOnlineUpdate(void* Sender) { OnShowfrmOnlineUpdate(Sender); }
    void UpdatefrmOnlineUpdate(void* Sender, void* UpdateInfo)
    {
        OnUpdatefrmOnlineUpdate(Sender, UpdateInfo);
    }
    void ClosefrmOnlineUpdate(void* Sender) { OnClosefrmOnlineUpdate(Sender); }
    bool OpenfrmAutoFill(void* ParentForm, void* UserForm, void* aWinControl, void* aUserBaseObj, bool IsCell,
                         int aCellType, QString& aCellText)
    {
        return OnOpenfrmAutoFill(ParentForm, UserForm, aWinControl, aUserBaseObj, IsCell, aCellType,
                                 aCellText);
    }
    void FillSyntaxParser(void* Sender, void* SynGeneralSynEx)
    {
        OnFillSyntaxParser(Sender, SynGeneralSynEx);
    }
    void SynCompletionProposalOnBeforeDropDown(void* Sender, void* SynEditControl,
                                               void* SynCompletionProposal, const QString& PreviousToken)
    {
        OnSynCompletionProposalOnBeforeDropDown(Sender, SynEditControl, SynCompletionProposal, PreviousToken);
    }
};

// Null before CreateEventHandlers and again after FreeEventHandlers. The default behaviour of an
// event without a handler does not cover a missing hub: raising through a null pointer is
// undefined. Handlers are lost with their hub and must be assigned again after it is created anew.
extern TMyEventHandler* MyEventHandler;
extern TSameEventHandler* SameEventHandler;
extern TEventHandler* EventHandler;

namespace EventHandlerUtils {

// Creates the missing hubs, all three in either program.
void CreateEventHandlers();
// Frees them and leaves the globals empty.
void FreeEventHandlers();

} // namespace EventHandlerUtils
