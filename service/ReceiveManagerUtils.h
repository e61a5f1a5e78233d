#pragma once
// The service's server for partner installations: their services log in with
// the site's incoming-connection password, deliver lab orders encrypted with
// the site's own key and ask for the results of their orders. One global
// instance, ReceiveManager, made by the service's start-up after SSLManager:
//
//   ReceiveManager->InitialisizeServerSocket();
//   ReceiveManager->ActivateSocketServer(IP, Port); // while switched on
//
// An order is acknowledged only once it is safely kept: its receive job and
// the received rows in the receive journal, its copy written and, when the
// site hands orders to its information system, its XML file complete in
// PfadZumKIS. Anything short of that is reported and left unacknowledged, so
// that the sender delivers it again. A delivery that repeats one already kept
// (same send job, same MessageID) is acknowledged again without a second
// receive job.
//
// An order is read in steps that return to the event loop between them
// (decrypted a slice at a time, its XML order and its record each written in
// a step of their own), so that a large one holds no other connection up.
// The orders wait in the order they came, whoever sent them; one whose
// connection closed meanwhile is given up unacknowledged.
//
// Orders that arrive together are kept together: each is read and checked at
// once, and when the messages at hand are through, the whole batch is made
// durable in one step (its files synced together, one journal append) and
// then each order is acknowledged. While the kernel syncs a batch, the orders
// that follow are read into the next one, which is kept once the first is
// through: acknowledgements keep the order of the orders.
#include "core/FilesAndFoldersUtils.h"
#include "service/ServerSocketUtils.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;
class TBefundJob;
class TReceiveJob;
class TSendJob;

class TReceiveManager : public TServerSocketBase
{
public:
    // The limit of logged-in partners when the options hold none.
    static constexpr int DefaultMaxConnections = 19;
    // Connections that have not introduced themselves this long after the
    // last accepted one are closed (the client server's flood check).
    static constexpr int FloodCheckDelayMs = 1000;
    // A partner whose handshake is slow (a loaded machine, a long line) is no
    // flood: while fewer newcomers wait at the tick, those that have sent
    // nothing but a hello are left to the login timeout, so a slow partner is
    // not shut out again at every try.
    static constexpr int FloodCheckConnections = 4;
    // The largest result (LDT and PDF together) sent in one message, below
    // the frame limit of the receiving side.
    static constexpr qint64 MaxBefundBytes = qint64(TSocketRW::DefaultFrameLimit) - 1024 * 1024;
    // The longest order number taken in, in bytes as a file name holds it:
    // the information system names its result files by the order number and
    // adds parts of its own, and the archive may number them.
    static constexpr int MaxAuftragsnummerBytes = FilesAndFoldersUtils::MaxFileNameBytes / 2;
    // The most orders kept in one durable step: a long stream of orders is
    // acknowledged in parts while it arrives.
    static constexpr int MaxBatchOrders = 256;
    // A request is answered while less than this waits unsent for the
    // partner; the rest follows with its next request.
    static constexpr qint64 MaxQueuedBefundBytes = TSocketRW::DefaultQueueLimit / 2;
    // The most requests of one connection that wait behind the answer under
    // way; a partner asks again only once its answer has ended.
    static constexpr int MaxWaitingRequests = 8;
    // The bytes of a result's files read in one step of its answer; a step
    // that reads all of them sends the result at once.
    static constexpr qint64 BefundSliceBytes = qint64(4) * 1024 * 1024;

    explicit TReceiveManager(QObject* Parent = nullptr);
    ~TReceiveManager() override;

    // An incoming lab order (msLaborauftrag): P1 the sending practice, P2 its
    // user, P3 the participant, P4 the encrypted patient, Data the encrypted
    // send job, P5 the send job's identifier.
    void ReceiveLaborauftrag(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage);
    // A result request (msBefundeAnfragen): P1 the requesting practice's
    // identifier, P2 its BSNR, P3 an order number or empty (then the results
    // not fetched yet). Only results of orders that this practice sent are
    // answered: their receive job names it as the sender. A request that
    // names another practice's BSNR gets nothing, as an unknown one does.
    // Every answer ends with msBefundeAnfragenEnde, the reply to the request
    // with its P1 to P3, P4 the results sent (msBefund or msCorruptBefund)
    // and P5 "True" when more follow with the next request, else "False".
    // A result counts as fetched (Abruf) only once the practice confirms
    // (msBefundErhalten) over the connection it went over that it has filed
    // it for good. Queued on that connection, it is on its way until the
    // confirmation comes, which is taken as soon as it comes, or the
    // connection closes; meanwhile no request without order number offers it
    // again, afterwards the next one does. A request over the same connection
    // that comes after the end of the answer it went with offers it again as
    // well: the practice asks again only once it has read the end of its
    // earlier fetches and confirmed what it filed of them, so what it has not
    // confirmed by then it could not file (its folder unusable, say). Written
    // whole to the connection, it is sent (Gesendet). Every client hears of
    // both times.
    // An answer goes out one result per step, back to the event loop between
    // them, a large result's files read over several steps and sent without
    // a copy of them, so that a large result holds no other connection up; the answers
    // to several connections take their steps in turn. A further request on
    // the same connection is answered after the one under way; a connection
    // that closes meanwhile gets nothing more.
    void BefundeAnfragen(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage);
    // A practice's confirmation (msBefundErhalten) that it has filed the
    // result P1 for good. One that names an unknown result, one not sent
    // over this connection or one that came before is logged and changes
    // nothing.
    void BefundErhalten(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage);
    // Answers under way or waiting.
    int AnswersWaiting() const { return int(FAnswers.size()); }
    // Asked with the request before each further step of an answer that has
    // taken a step: while it answers true, that answer waits and the loop
    // serves everyone else (for the tests, which look at the service between
    // two results).
    std::function<bool(const TSocketMessage& Request)> HoldAnswers;
    // msCorruptBefund with the result job, its identifier, its order number
    // and the reason; the reply to Request when one is given. False when
    // nothing went out.
    bool SendCorruptBefund(TTCPClientItemEx* Client, TBefundJob* BefundJob, const QString& ErrorText,
                           const TSocketMessage* Request = nullptr);

    // The Base64 characters of an order's cipher text decrypted in one step:
    // its plain bytes are fresh memory, which is what a step costs most.
    static constexpr qsizetype DecryptSliceChars = qsizetype(512) * 1024;
    // The bytes of an order's free text encoded into its XML document in
    // one step.
    static constexpr qsizetype DocumentSliceBytes = qsizetype(1) * 1024 * 1024;
    // The bytes of memory for an order's record made ready in one step, before
    // the record is written into them in one: fresh memory costs more than
    // writing it.
    static constexpr qsizetype RecordSliceBytes = qsizetype(1) * 1024 * 1024;
    // The steps of waiting orders taken in one turn of the event loop stop
    // once they took this long.
    static constexpr int ArrivalTurnMs = 20;

    // Whether orders are being read, wait for their durable step or are in it.
    bool IsKeeping() const { return FBatch || FKeeping || !FArrivals.empty(); }
    // The orders received and not yet read into a batch.
    int ArrivalsWaiting() const { return int(FArrivals.size()); }
    // Asked before each further step of an order that has taken a step: while
    // it answers true, the orders wait and the loop serves everyone else (for
    // the tests, which look at the service between two steps).
    std::function<bool()> HoldArrivals;
    // The same before each further slice of the journal append of the
    // orders being kept.
    std::function<bool()> HoldKeeping;

    // msServiceShutDown to every logged-in partner.
    void SendShutDownToAnyClients();
    // The read-progress messages, to the logged-in connections of viewers.
    void OnReadBytesStart(quint32 BufferSize);
    void OnReadBytesRead(quint32 Position);
    void OnReadBytesEnd();

    // The folder of the order copies and of the archived results, below the
    // database folder.
    static QString VonPraxisFolder();
    static QString ZurPraxisFolder();

protected:
    QString ClassName() const override;
    int MaxConnections() const override;
    bool CheckLogin(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage) override;
    bool MayCommand(const TTCPClientItemEx& Client) const override { return Client.IsService; }
    // A partner's link does not take the list (it would report it as an
    // unknown command), and the list would show it the other practices'
    // connections.
    bool SendsClientList() const override { return false; }
    void InterpretServiceCommand(TTCPClientItemEx* Client, TSocketMessage& SocketMessage) override;
    // A partner's connection gets its row once it has logged in.
    void ClientLoggedIn(TTCPClientItemEx* Client) override;
    void ClientDisconnected(TTCPClientItemEx* Client) override;
    void PropertiesTaken(TTCPClientItemEx* Client, const TPartnerMessage& PartnerMessage) override;
    QString SenderText(const TTCPClientItemEx& Client, const TSocketMessage& SocketMessage) const override;
    QString ReceivePropertiesText() const override;
    QString HandshakeDoneText() const override;
    void ServerStateChanged(QAbstractSocket::SocketState State) override;
    // An order beyond the size limit: msBadLaborauftrag with the request's
    // MessageID, P1 the send job's identifier when the head holds it, P2 the
    // announced size and P3 why, so that the sender stops offering it.
    void FrameRefused(TTCPClientItemEx* Client, quint64 Length, const TSocketMessage& Head) override;

private:
    // The order's rows as the sender streamed them, decrypted and checked.
    struct TOrder;
    // The orders read since the last durable step, waiting for it.
    struct TBatch;
    // A received order on its way into a batch.
    struct TArrival;
    // The answer to a result request, and the requests of its connection
    // that wait behind it.
    struct TAnswer;
    // A result of an answer on its way out: its files read a slice per step.
    struct TBefundSending;
    // The decrypted send job and patient read and checked.
    bool ReadOrder(TArrival& Arrival);
    // Steps of the waiting orders, first come first served, for up to
    // ArrivalTurnMs; the rest on a zero timer.
    void AdvanceArrivals();
    // The next step of the order; true once it is through: in the batch, or
    // given up.
    bool ArrivalStep(TArrival& Arrival);
    // The order's XML document staged in the batch; false, reported, when
    // that fails.
    bool StageDocument(TArrival& Arrival);
    // The order's copy started into the batch; false, reported, the copy
    // left out, when it cannot be made.
    bool StartCopy(TArrival& Arrival);
    // The job without its copy, which could not be written.
    void CopyFailed(TArrival& Arrival, const QString& Error);
    // The order put into the batch.
    void TakeIntoBatch(TArrival& Arrival);
    // The receive job of the send job's order: every delivery of one sending
    // gets the same identifier.
    static QByteArray ReceiveJobIDOf(const QByteArray& TeilnehmerID, const QByteArray& MandantenID,
                                     const QByteArray& SendJobID, const QByteArray& MessageID);
    // A complete receive job of an earlier delivery of the same order, stored
    // or in the batch, else nullptr.
    const TReceiveJob* DeliveredBefore(const TSendJob& SendJob);
    // The sending practice, its user and the patient into the received tables.
    bool TakeSender(const TOrder& Order);
    // A new receive job from the send job, its copy named.
    std::unique_ptr<TReceiveJob> CreateReceiveJob(const TSendJob& SendJob);
    TBatch& Batch();
    // Starts the durable step of the batch read so far unless one is under
    // way; a full batch waits for that one first, so that what is read
    // meanwhile stays bounded.
    void KeepBatch();
    // Takes the batch being kept on as far as the kernel's syncs allow
    // (waiting for them when asked), then the next one without waiting; the
    // loop is woken when a sync finishes.
    void AdvanceKeeping(bool Wait);
    // One step of the batch being kept; true once it is through: durable and
    // acknowledged, or given up.
    bool KeepStep(TBatch& Batch, bool Wait);
    // The batch's jobs, rows and files given up, unacknowledged.
    void DropBatch(TBatch& Batch);
    // After the syncs: the order documents put in place, their folder's sync
    // started.
    void PublishBatch(TBatch& Batch);
    // Puts the job's staged order document in place for the information
    // system, without syncing its folder; false, reported, when that fails
    // (the order is then not acknowledged, and a repeated delivery tries again).
    // Renamed is set when a document was put in place.
    bool PublishOrder(const QByteArray& ReceiveJobID, const QByteArray& SendJobID, bool& Renamed);
    // One step of each answer in turn, then back to the event loop.
    void AdvanceAnswers();
    // The next step of the answer: its start and first result, a further
    // result, or its end; true once it is through.
    bool AnswerStep(TAnswer& Answer);
    // The next step of a result: its files read up to BefundSliceBytes
    // further, and once they are in, the result sent with them (or
    // msCorruptBefund when they cannot be read). Nothing while more is left
    // to read, else whether either went out.
    std::optional<bool> BefundStep(TTCPClientItemEx* Client, TBefundSending& Sending,
                                   const TSocketMessage& Request);
    // Counts the result as on its way until the token is released.
    std::shared_ptr<void> OnItsWay(const QByteArray& ID);

    // Whether the result answers the practice that P1 and P2 name.
    bool OrderedBy(const TBefundJob& BefundJob, const QByteArray& MandantenID, const QByteArray& BSNR) const;

    QTimer* FTimerFloodCheck; // a child
    QTimer* FTimerKeepBatch;  // a child, zero delay: runs once the messages at hand are read
    QTimer* FTimerSyncPoll;   // a child: where no sync wakes the loop
    QTimer* FTimerArrivals;   // a child: the next steps of the waiting orders
    QTimer* FTimerAnswers;    // a child: the next steps of the answers to result requests
    std::deque<std::unique_ptr<TAnswer>> FAnswers;
    bool FAnswering = false;
    std::deque<std::unique_ptr<TArrival>> FArrivals;
    bool FAdvancing = false;
    bool FKeepingHeld = false;
    // The batch read into holds the staged document of the order that comes
    // next, so it is not kept yet.
    bool FBatchAwaitsOrder = false;
    std::unique_ptr<QSocketNotifier> FSyncNotifier;
    std::unique_ptr<TBatch> FBatch;
    // The batch whose durable step is under way.
    std::unique_ptr<TBatch> FKeeping;
    // The stored receive jobs of lab orders by their send job, so that a new
    // order is told from a repeated one without a look at every job; made
    // anew when the table changed otherwise than by the orders kept here.
    // Made from the stored fields alone, so that making it costs little per
    // stored job.
    struct TJobIndex
    {
        // Upper-case send job identifier -> receive job identifiers.
        QHash<QByteArray, QList<QByteArray>> BySendJob;
        int Count = -1;
        const void* First = nullptr;
        const void* Last = nullptr;
    };
    // The index, current for the table.
    const TJobIndex& JobIndex();
    // Whether the table holds the receive job of this identifier made for
    // that send job.
    bool Stored(const QByteArray& ReceiveJobID, const QByteArray& SendJobID);
    // Takes the job just appended to the table into the current index.
    void Indexed(const TReceiveJob& Job);
    TJobIndex FJobIndex;
    // The results on their way to a partner, by identifier: queued on a
    // connection and not confirmed yet. Shared with the pending notices,
    // which may outlive this manager in a connection closing late.
    std::shared_ptr<QHash<QByteArray, int>> FOnTheirWay = std::make_shared<QHash<QByteArray, int>>();
    // The results queued whole on a connection and not confirmed yet, by the
    // connection's and the result's (upper-case) identifier, each holding
    // its token of FOnTheirWay.
    struct TUnconfirmedBefund
    {
        std::shared_ptr<void> OnItsWay;
        // Tells this sending of the result from a later one.
        quint64 Sending = 0;
        // The answer it went with has ended.
        bool AnswerEnded = false;
    };
    using TUnconfirmed = QHash<QByteArray, QHash<QByteArray, TUnconfirmedBefund>>;
    TUnconfirmed FUnconfirmed;
    quint64 FLastSending = 0;
    // The answers to the connection's requests have all ended: what they sent
    // and was not confirmed is offered again to a further request.
    void AnswersEnded(const QByteArray& ClientID);
    // A request of the connection has come: its answer is made ready, with
    // the results to offer again (see BefundeAnfragen).
    std::unique_ptr<TAnswer> AnswerOf(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage) const;
    // Whether the answer offers the result, on its way or not: it was sent
    // over the answer's connection before the request came, with an answer
    // that had ended, and has been neither confirmed nor sent anew since.
    bool OffersAgain(const TAnswer& Answer, const QByteArray& ID) const;
};

extern TReceiveManager* ReceiveManager;
