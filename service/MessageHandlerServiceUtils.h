#pragma once
// The service's server for the desktop clients of its site: the handshake and
// login of each client, the service commands of logged-in clients (whole
// tables, changed and deleted rows, options, values, the daily protocol, the
// client list, result requests, restart) and the news that the service's
// other parts push to every client. One global instance,
// MessageHandlerService, made by the service's start-up after SSLManager:
//
//   MessageHandlerService = new TMessageHandlerService;
//   MessageHandlerService->InitialisizeServerSocket();
//   MessageHandlerService->ActivateSocketServer(ServiceIP, ServicePort);
//   ...
//   MessageHandlerService->SendShutDownToAnyClients();
//   MessageHandlerService->DeactivateSocketServer();
//   delete MessageHandlerService;
#include "platform/ServiceControl.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/SendJobRulesUtils.h"
#include "service/ServerSocketUtils.h"
#include "service/SharedTableBytes.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TBefundJob;
struct TBefundabrufEnde;
class TStreamableCollection;
class TConnection;
class TMandant;
class TPatient;
class TReceiveJob;
class TSendJob;
class TTeilnehmer;
class TUser;

class TMessageHandlerService : public TServerSocketBase
{
public:
    // At most this many client connections are open at a time.
    static constexpr int MaxClientConnections = 20;

    explicit TMessageHandlerService(QObject* Parent = nullptr);
    ~TMessageHandlerService() override;

    // The streamed table of that name (ignoring case; "Teilnehmer" is the
    // participants); empty, and reported, for any other name.
    QByteArray GetTableData(const QByteArray& TableName);
    // The same, as bytes that clients asking for the same table share while
    // its streamed form stays the same: each request streams the table
    // anew, as it is at that moment, but what equals the bytes another
    // client is still being sent is not held twice. nullptr for an unknown
    // table.
    std::shared_ptr<const QByteArray> SharedTableData(const QByteArray& TableName);

    // News for every logged-in client, each with one log line per client. A
    // connection that has not logged in gets none of them, nor any other
    // news: nothing but the handshake reaches it.
    void SendToAllClientsAckLaborauftrag(const TSocketMessage& SocketMessage, TSendJob* SendJob);
    void SendToAllClientsNewReceiverMandant(TMandant* ReceiverMandant);
    void SendToAllClientsNewReceiverUser(TMandant* ReceiverMandant, TUser* ReceiverUser);
    // Record, when given, is the job's record written already.
    void SendToAllClientsNewReceiveJob(TReceiveJob* ReceiveJob, const QByteArray& Record = {});
    // TableName says which table the job is in ("BefundJobs": a result of
    // this site, "ReceiverBefundJobs": one fetched from a partner).
    void SendToAllClientsNewBefundJob(TBefundJob* BefundJob, const QByteArray& TableName);
    void SendToAllClientsNewReceiverPatient(TPatient* ReceiverPatient);
    void SendToAllClientsConnection(TConnection* Connection);
    void SendToAllClientsReceiveManagerConnect(bool Connect);
    // A send job whose send state or order number the service set, and a
    // practice's running order number; the clients take them as they are.
    // Hint, when given, tells the lists why the job has not gone yet (in
    // Parameter2, which older clients do not read).
    void SendToAllClientsSendJob(TSendJob* SendJob, const QByteArray& Hint = {});
    // The same with the job's record as it stands, written already.
    void SendToAllClientsSendJobRecord(TSendJob* SendJob, const QByteArray& Record);
    // A send job as a client's change left it (Record as for the above, or
    // empty). Sender, when given, holds that row already (its change was
    // taken); the other clients do not hold it as it is now.
    void SendToAllClientsChangedSendJob(TSendJob* SendJob, const QByteArray& Record,
                                        const TTCPClientItemEx* Sender);
    void SendToAllClientsAuftragsnummer(TMandant* Mandant);
    // msAckLaborauftrag with the message's Parameter1 to every logged-in
    // client but Except, one log line each.
    void SendToOtherClients(const TTCPClientItemEx* Except, const TSocketMessage& SocketMessage);
    // The table of that name (as for msGetTableData) whole, as
    // msPushTableData, to the logged-in clients of every other workstation
    // than the one of MacAddress; nothing, reported, for an unknown name.
    void PushTableData(const QByteArray& TableName, const QByteArray& MacAddress);
    // A fetch the operator asked for by hand has ended: msBefundeAnfragenEnde
    // to the workstations that asked (Ende.Anfrager), P1 the participant, P3
    // the order number asked for, P4 the results, P5 "True" when more follow,
    // Data the text to show. Kept nowhere: a workstation not logged in then
    // does not hear it. Nothing goes for the automatic fetch.
    void SendToClientsBefundabrufEnde(const TTeilnehmer& Teilnehmer, const TBefundabrufEnde& Ende);
    // msServiceShutDown to every logged-in client, without log lines; a large
    // send job being taken in is kept and told first.
    void SendShutDownToAnyClients();
    // The read-progress messages, without log lines.
    void OnReadBytesStart(quint32 BufferSize);
    void OnReadBytesRead(quint32 Position);
    void OnReadBytesEnd();

    // A client's send job row of at least this many bytes (a large order) is
    // taken in steps, each in a turn of the event loop of its own, so that
    // the other clients are answered meanwhile: read, merged, written, made
    // durable in the journal, told. Until it is durable nobody hears of it;
    // a change of any client, a table asked for, and any further message of
    // its sender take the steps left at once first, so that what anyone is
    // told or answered after it comes after it.
    static constexpr qsizetype StepwiseRowBytes = 1024 * 1024;
    // Whether a large send job is being taken in.
    bool IsTakingIn() const { return FIntake != nullptr; }
    // The steps it has taken.
    int IntakeSteps() const;
    // Takes the steps left of a large send job at once (a stop, a send pass).
    void FinishIntake();
    // Asked before each further step of a large send job: while it answers
    // true, the job waits and the loop serves everyone else (for the tests,
    // which look at the service between two steps).
    std::function<bool()> HoldIntake;

    // What the service module answers; unset, nothing happens (and the
    // partner server counts as not listening).
    std::function<bool()> OnGetReceiveManagerConnectionState;
    std::function<void(TTeilnehmer* Teilnehmer, const QByteArray& Auftragsnummer)> OnBefundeAnfragen;
    std::function<void()> OnUpdateServiceOptions;
    std::function<void()> OnRestartService;
    // The sandbox the service runs in: a folder option it hides from the
    // information system and the practice software is refused when set.
    ServiceControl::TSandbox Sandbox;

protected:
    QString ClassName() const override;
    int MaxConnections() const override { return MaxClientConnections; }
    // The credential is the hash of the service password of the service
    // options (out of the box the hash of the built-in default password).
    bool CheckLogin(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage) override;
    // Options, partner-server state and, a little later, the client list.
    void ClientIsReady(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage) override;
    // Tells the older workstation that the same one logged in again, so that
    // it stops reconnecting: else each would push the other out for ever.
    void PushedOut(TTCPClientItemEx* Older) override;
    bool MayCommand(const TTCPClientItemEx& Client) const override { return Client.IsViewer; }
    void InterpretServiceCommand(TTCPClientItemEx* Client, TSocketMessage& SocketMessage) override;

private:
    // The table of a name of msGetTableData (ignoring case) and its name as
    // listed; false, reported, for any other name.
    static bool FindTable(const QByteArray& TableName, const char*& Name, TStreamableCollection*& Table);
    // A reply to the request on its connection.
    void Reply(TTCPClientItemEx* Client, const TSocketMessage& Request, TMessageCommand Command,
               const QByteArray& Data, const QByteArray& Parameter1 = {});
    // The row Parameter1 deleted, or the row in Data merged, by UpdateAction.
    template <class Table> bool DeleteOrMerge(Table* T, const TSocketMessage& SocketMessage);
    void TakeUpdateSendJob(const TTCPClientItemEx* Sender, const TSocketMessage& SocketMessage);
    void TakeUpdateMandant(const TSocketMessage& SocketMessage);
    void TakeUpdateUser(const TSocketMessage& SocketMessage);
    void TakeUpdateTeilnehmer(const TSocketMessage& SocketMessage);
    void TakeUpdatePerson(const TSocketMessage& SocketMessage);
    void TakeUpdateMandantenAuftragsnummer(const TSocketMessage& SocketMessage);
    void TakeServiceOptions(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage);
    void BefundeAnfragen(const TSocketMessage& SocketMessage);
    // A change forwarded to the clients of every other installation; Data,
    // when given, instead of the message's.
    void Forward(const TSocketMessage& SocketMessage, TMessageCommand Command,
                 const QByteArray* Data = nullptr);
    void SendToAllClients(TMessageCommand Command, TUpdateAction UpdateAction, const QByteArray& Data,
                          const QByteArray& Parameter1, const QByteArray& Parameter2, const char* LogText);
    // A client's change is on disk before anyone hears of it, and before any
    // other message is answered: what the service has told, or answered after
    // it, outlives a crash. The changes of a turn's rounds make one run, made
    // durable once (the merged rows of journaled tables in one append, every
    // other table changed saved once) when the turn ends or another message
    // comes; the news they cause wait in the run meanwhile.
    //
    // A run of merged rows only is journaled without holding up the event
    // loop: its append's sync goes on in the kernel while the next turns
    // serve the clients, and the runs ending meanwhile follow in one append
    // once it is through. Their news wait for it. A client's request is
    // answered after its own changes are durable; any other client's
    // request waits only when its answer may tell of the tables.
    void HandleChange(TTCPClientItemEx* Client, TSocketMessage& SocketMessage);
    void TurnEnded() override;
    // Makes every change durable at once and sends the news.
    void EndRun();
    // The open run ends: its counts are taken, it waits for the append.
    void CloseRun();
    // The ended runs are journaled, the sync going on in the kernel when
    // they allow it, else at once.
    void StartRuns();
    // Sends the news of the runs whose sync has finished (or waits for it).
    void FinishRuns(bool Wait);
    void PollRuns();
    // The client has changes that are not yet durable.
    bool HasChangesOnTheirWay(const TTCPClientItemEx* Client) const;
    // A row merged by the run's change goes into its journal record, when its
    // table is journaled; Before is the table's change count before the merge.
    void JournalRow(const TStreamableCollection& Table, quint64 Before, const QByteArray& Row);
    // The same for a row deleted by its identifier.
    void JournalDeletion(const TStreamableCollection& Table, quint64 Before, const QByteArray& ID);
    // Whichever of them the change counts tell, when the table is journaled.
    void JournalChange(const TStreamableCollection& Table, quint64 Before,
                       const std::pair<quint8, QByteArray>& Part);
    void InterpretCommand(TTCPClientItemEx* Client, TSocketMessage& SocketMessage);
    void SendNews(std::function<void()> Send);
    // SendToAllClients with the row's record as a change; a row that cannot
    // be written is reported and not sent.
    void SendRowToAllClients(TMessageCommand Command, TStreamableCollectionItem* Row,
                             const QByteArray& Parameter1, const QByteArray& Parameter2, const char* LogText);
    // A send job's row (Record, or written now when empty) for every client.
    // A large row goes as status news (see SendJobStatusUtils) to the clients
    // that take them and hold the row: every one when EveryoneHoldsIt (what
    // the service set of a job they have heard of), else only Holder.
    // Its full record is written only when some client needs it: one of an
    // older build, one that does not hold the row, or one whose earlier
    // parts of it were not all sent. A client of this build that does not
    // hold the row gets it in parts (see SendJobStatusUtils).
    void TellSendJob(TSendJob* SendJob, const QByteArray& Record, const QByteArray& Hint,
                     bool EveryoneHoldsIt, const TTCPClientItemEx* Holder);
    // The news of a large row for each client as it is when the news goes
    // out; Record is written here when still empty and a client needs it.
    void TellLargeSendJob(const QByteArray& ID, const QByteArray& Hint, QByteArray& Record,
                          const QByteArray& Light, bool EveryoneHoldsIt, const TTCPClientItemEx* Holder);
    // The record queued for the client in parts behind everything else, as
    // that command's news with Parameter1 and Parameter2.
    void SendInParts(TTCPClientItemEx& Client, TMessageCommand Command, const QByteArray& ID,
                     const QByteArray& Parameter2, const std::shared_ptr<const QByteArray>& Record);
    // A new row's record as that command's news for every client: a large
    // one in parts to the clients that take them (see SendJobStatusUtils),
    // whole to the others.
    void SendNewRowToAllClients(TMessageCommand Command, const QByteArray& Record,
                                const QByteArray& Parameter1, const QByteArray& Parameter2,
                                const char* LogText);

    // A large send job's intake (see StepwiseRowBytes).
    struct TIntake;
    void StartIntake(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage);
    // Steps of the intake for up to IntakeTurnMs; the rest on a zero timer.
    void AdvanceIntake();
    // The next step, counted; the intake ends once it is through.
    void TakeIntakeStep();
    // The next step; true once it is through.
    bool IntakeStep(TIntake& Intake);
    // Whether a message may be handled while a large send job is being taken
    // in: a read that tells nothing of it, of another client.
    bool PassesIntake(const TTCPClientItemEx* Client, const TSocketMessage& SocketMessage) const;
    static constexpr int IntakeTurnMs = 20;
    std::unique_ptr<TIntake> FIntake;
    QTimer* FIntakeTimer; // a child
    bool FAdvancingIntake = false;

    TSharedTableBytes FTableBytes;
    std::vector<std::function<void()>>* FHeldNews = nullptr;
    // Send jobs whose stored change no client was told of.
    QSet<QByteArray> FUntold;
    struct TRun
    {
        TFileHandlerService::TClientChanges Changes;
        std::vector<std::function<void()>> News;
        // The commands of the run's changes, for a report.
        std::vector<TMessageCommand> Commands;
        // The connections whose changes it holds.
        std::vector<const TTCPClientItemEx*> Clients;
        // The changes of journaled tables noted for it, those that changed
        // nothing (a deletion of a row that is not there) among them.
        size_t Noted = 0;
    };
    using TRuns = std::vector<std::unique_ptr<TRun>>;
    // Tells the news of the runs, once durable or reported; Saved false reports them.
    void TellRuns(TRuns Runs, bool Saved);
    std::unique_ptr<TRun> FRun;
    // Ended and waiting for the append; journaled, their sync under way.
    TRuns FEnded;
    TRuns FSyncing;
    // Looks for the end of that sync while no turn comes.
    std::unique_ptr<QTimer> FRunsPoll;
    TSendJobKeeper FSendJobKeeper;
};

extern TMessageHandlerService* MessageHandlerService;
