#pragma once
// The sending side of the transfer: every 10 s the lab orders marked for
// sending go to their participants over each participant's own TLS link, the
// patient and the job encrypted with the participant's key, a copy of each
// sent job in "VonPraxis"; links that stay idle are closed; result requests
// are started; and what a partner answers on such a link (the acknowledgement
// of an order, a result, a failed result) is taken in here.
//
// An order goes out only once the partner accepted the login. A job marked
// for sending (VersandStatusAnstoßen) gets a new MessageID and is saved in its
// sending state, with its copy, before it goes out. A job in its sending state
// that has not gone over the participant's current connection (the service
// restarted, or the link dropped before the acknowledgement came) goes out
// again with the same MessageID, by which the partner knows it has it already:
// once more at once, then only after pauses that grow up to BackOffMaxDelay,
// since a partner that refuses an order (wrong key, unreadable order, its
// information system not writable) never acknowledges it. A job that cannot
// go at all opens no link and is reported once per back-off step.
// The operator's "send again" marks the job for sending once more, and so
// delivers a new order under a new MessageID.
#include "core/GlobalDefines.h"
#include "service/BefundFiling.h"
#include "service/FileHandlerServiceUtils.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TBefundJob;
class TMandant;
class TPatient;
class TSendJob;
class TSocketMessage;
class TTeilnehmer;
class TUser;
namespace FileSystem {
class TAtomicFileBatch;
}

class TSendManager : private TAllocCounted
{
public:
    static constexpr int SendAufträgeInterval = 10000;
    static constexpr int CloseSocketInterval = 45000;
    // A link without a send or login for this long is closed, unless the
    // answer to an order sent over it may still come: the partner takes a
    // large order in, and files it, at no less than AnswerBytesPerSecond
    // (a slow line), so it gets that long beyond the idle limit, counted
    // behind the orders sent before it. A partner that does not answer by
    // then has its link closed all the same.
    // A result fetch from a partner that has reported the end of a fetch
    // before (so its answers end so) is awaited alike: the partner reads and
    // frames an answer of up to FetchAnswerBytes before its first byte goes,
    // and may be busy with other work first. Each byte of the answer counts
    // as use of the link again; a partner whose answers never end is awaited
    // for the idle limit only.
    static constexpr int IdleLimit = 120000;
    static constexpr qint64 AnswerBytesPerSecond = 128 * 1024;
    static constexpr qint64 FetchAnswerBytes = 64 * 1024 * 1024;
    // The pause after the first back-off step, doubled with each further
    // step up to the longest: between the reports of a job that cannot go,
    // and between the offers of an order that the partner does not
    // acknowledge (after the first repetition, which goes at once).
    static constexpr int BackOffFirstDelay = 5 * 60000;
    static constexpr int BackOffMaxDelay = 6 * 60 * 60000;
    // The most results of one order number filed beside each other.
    static constexpr int MaxNumberedBefund = 9999;
    // The most copies of marked jobs made durable together; their orders
    // leave before the pass goes on. A pass starts with a part of
    // FirstStagedCopies, each next part twice as large up to the most.
    static constexpr int MaxStagedCopies = 256;
    static constexpr int FirstStagedCopies = 16;

    // A marked order whose job's record has at least this many bytes goes in
    // steps, each in a turn of the event loop of its own, so that the service
    // answers everyone else meanwhile: its copy written and synced, its
    // sending state journaled, the job encrypted a slice at a time, the order
    // sent. It leaves only once its copy and its state are durable, as any
    // other; the passes leave it alone meanwhile. An order delivered again
    // goes in the same steps from its encryption on.
    static constexpr qsizetype StepwiseRecordBytes = qsizetype(2) * 1024 * 1024;
    static constexpr qsizetype EncryptSliceBytes = qsizetype(4) * 1024 * 1024;
    static constexpr int LargeTurnMs = 20;

    TSendManager();
    virtual ~TSendManager();
    TSendManager(const TSendManager&) = delete;
    TSendManager& operator=(const TSendManager&) = delete;

    // Creates and starts both timers, only in the service (IsServiceApplication).
    void InitialisizeTimer();
    // Stops the send pass's timer.
    void StopTimer();

    // The send pass; the timer's tick.
    void TimerSendAufträgeOnTimer();
    // Runs a send pass as soon as the events at hand are handled, while the
    // send timer runs (in the service): for a job marked for sending, and for
    // a link that has just logged in. Calls until then make that one pass, so
    // that marks arriving while a pass runs go together in the next.
    void SendSoon();
    // Closes the links idle for longer than IdleLimit; the timer's tick.
    void TimerCloseSocketOnTimer();

    // Asks the participant for its results: of the order number, or, when it
    // is empty, all not fetched yet. At once on a logged-in link, else after
    // the login of a link opened for it. A fetch asked while an earlier one
    // over the link is open goes once that has ended (its results filed and
    // confirmed), when the partner reports the ends of its fetches: the
    // partner then offers again what it sent and was not confirmed.
    void BefundeAnfragen(TTeilnehmer* Teilnehmer, const QByteArray& Auftragsnummer);
    // A fetch over the participant's link has ended: the one that waited
    // for it goes now.
    void AskAfterFetch(TTeilnehmer& Teilnehmer);

    // The participant's link could not be made: every client learns of it
    // with the rows of the jobs that wait for it; of each job once per
    // back-off step, and at once for a new reason or after its row went
    // without the hint.
    void PartnerUnreachable(TTeilnehmer& Teilnehmer, const QString& Reason);

    // Opens the participant's link for the purpose its ConnectionType names;
    // the idle check counts the link as in use from now on.
    void ConnectTeilnehmer(TTeilnehmer& Teilnehmer) { LinkConnect(Teilnehmer); }

    // What a partner answers on a participant's link.
    // msAckLaborauftrag: P1 the send job's identifier; the job is sent.
    // msBadLaborauftrag: the partner refuses the order for good (P3 why);
    // the job goes back to its draft state and is not offered again.
    void SameEventHandlerOnAckLaborauftrag(TTeilnehmer* Sender, TSocketMessage* SocketMessage);
    // msBefund: Data the partner's result job, P3 the LDT file, P4 the PDF
    // file (empty when there is none); filed in the result folders. Taken
    // only from the partner its order went to, and not under the identifier
    // of another partner's result; a result for no practice of this site is
    // shown flagged and writes no file. A result whose files have at least
    // StepwiseBefundBytes together is filed in steps (see TBefundFiling),
    // each in a turn of the event loop of its own; what its partner sends
    // meanwhile waits on its link until the result is filed, its row is
    // there and the clients have heard of it. A result is confirmed to the
    // partner once its files and its row are durable (see Keep).
    void SameEventHandlerOnImportBefund(TTeilnehmer* Sender, TSocketMessage* SocketMessage);
    static constexpr qint64 StepwiseBefundBytes = qint64(2) * 1024 * 1024;
    // msCorruptBefund: Data the partner's result job, P3 why it failed; taken
    // as a result is.
    void SameEventHandlerOnCorruptBefund(TTeilnehmer* Sender, TSocketMessage* SocketMessage);

    // Whether a large order is on its way in steps, and the steps it has taken.
    bool IsSendingLarge() const { return !FLarge.empty(); }
    int LargeSteps() const;
    // Whether a result is being filed in steps: any, or the one of that
    // identifier from that participant (any participant when empty).
    bool IsFilingBefund() const { return !FFilings.empty(); }
    bool IsFiling(const QByteArray& BefundJobID, const QByteArray& TeilnehmerID = {}) const;
    // Asked before each further step of a result filed in steps: while it
    // answers true, the filing waits and the loop serves everyone else (for
    // the tests, which look at the service between two steps).
    std::function<bool()> HoldBefund;
    // A partner that sends on while its result is filed in steps has its
    // messages wait in memory; beyond this many bytes the result is filed to
    // its end at once, so that what waits stays bounded.
    qint64 MostHeldBytes = FetchAnswerBytes;
    // Files the results under way at once; the service's stop, before its
    // last save.
    void FinishFilings();

    // Asked before each further step of a large order: while it answers true,
    // the order waits and the loop serves everyone else (for the tests,
    // which look at the service between two steps).
    std::function<bool()> HoldLarge;

    // The pause of back-off step Step (0: none), in the service's timer scale.
    static int BackOffDelayMs(int Step);

    // The file of a sent job's copy in "VonPraxis" below the database folder.
    static QString VonPraxisFileName(const QByteArray& SendJobID);
    // Whether a peer's order number may name a result file: not empty nor
    // blanks alone, not beginning with ".", no folder separator, no "..", no
    // NUL or other control character, and short enough for a numbered result
    // file name.
    static bool IsSafeAuftragsnummer(const QByteArray& AuftragsNummerRaw);

    QTimer* TimerSendAufträge() const { return FTimerSendAufträge.get(); }
    QTimer* TimerCloseSocket() const { return FTimerCloseSocket.get(); }

protected:
    // The participant's link, as the send pass uses it; the benchmark replaces
    // it with one that needs no network.
    virtual bool LinkLoggedIn(TTeilnehmer& Teilnehmer) const;
    virtual quint64 LinkLoginNumber(TTeilnehmer& Teilnehmer) const;
    virtual bool LinkConnected(TTeilnehmer& Teilnehmer) const;
    virtual void LinkConnect(TTeilnehmer& Teilnehmer);
    virtual bool LinkSend(TTeilnehmer& Teilnehmer, std::unique_ptr<TSocketMessage> SocketMessage);
    // Hands what was sent to the network at once, without waiting for the
    // event loop: the partner takes the first orders of a long pass while the
    // pass goes on with the rest.
    virtual void LinkFlush(TTeilnehmer& Teilnehmer);

private:
    struct TOutgoing;
    // The jobs sent over one connection of a participant.
    struct TSentOnLink
    {
        quint64 LoginNumber = 0;
        QSet<QByteArray> SendJobIDs;
        // The send job of each order message, by the message's MessageID:
        // a refusal of an order the partner did not read names only that.
        QHash<QByteArray, QByteArray> SendJobOfMessage;
        // The orders whose answer may still come, by send job identifier,
        // with the time by which it is due; and when what was sent over the
        // connection has gone, at the rate assumed for a slow line.
        QHash<QByteArray, double> AnswerDue;
        double BusyUntil = 0;
    };

    // A job that cannot go, reported once per back-off step.
    struct THeld
    {
        int Reports = 0;
        double NextReport = 0;
        QString Reason;
    };
    // The offers of an order not acknowledged yet.
    struct TOffered
    {
        int Count = 0;
        double NextDue = 0;
    };

    void SendPass();
    // Why the job cannot go; empty when it can.
    static QString WhyNotSendable(const TSendJob& Job, const TTeilnehmer* Teilnehmer, const TPatient* Patient,
                                  const TMandant* Mandant, const TUser* User);
    void HoldBack(TSendJob& Job, const QString& Reason, double Now);
    bool OfferDue(const TSendJob& Job, double Now) const;
    // Counts the offer that went out and reports a repeated one.
    void Offered(const TOutgoing& Outgoing);
    // Lets go of the back-off of jobs that are gone, sent or no longer marked.
    void ForgetSettledJobs();
    // Lets go of what was sent over connections that are gone.
    void ForgetClosedLinks();
    bool SentOnCurrentLink(TTeilnehmer& Teilnehmer, const TSendJob& Job) const;
    // Remembers the order of Bytes bytes that went over the participant's
    // connection, whose answer it awaits.
    void RememberSent(TTeilnehmer& Teilnehmer, const TSendJob& Job, const QByteArray& MessageID,
                      qint64 Bytes);
    // The partner answered the order of the message (taken or refused).
    void AnswerCame(const TTeilnehmer* Sender, const TSocketMessage& SocketMessage);
    // An answer to an order sent over the participant's connection may still come.
    bool AwaitsAnswer(TTeilnehmer& Teilnehmer, double Now) const;
    // The answer to an open result fetch of a partner that ends its answers
    // may still come.
    bool AwaitsBefunde(const TTeilnehmer& Teilnehmer, double Now) const;
    // The job refused for good, by the partner or before it went: back to
    // its draft state, reported with Why, offered no more.
    void Refuse(TSendJob& Job, const QString& Why);
    // msBadLaborauftrag.
    void OrderRefused(TTeilnehmer* Sender, const TSocketMessage& SocketMessage);
    // Marks a job for sending as sent with a new MessageID and writes its
    // record; false (reported, the job as it was) when its identifier cannot
    // name its copy.
    bool MarkSent(TOutgoing& Outgoing);
    // Writes the marked job's copy into Copies; false (reported, the job as
    // it was) when that fails. The job must not go before KeepCopies made
    // the copy durable.
    bool StageCopy(TOutgoing& Outgoing, FileSystem::TAtomicFileBatch& Copies);
    // Makes the copies written so far durable together; the jobs whose copy
    // failed are reported, go back to their mark and leave Outgoing.
    static void KeepCopies(FileSystem::TAtomicFileBatch& Copies, std::vector<TOutgoing>& Outgoing);
    // Makes the rows the pass changed durable in one journal append, each
    // whole as it is now (taken from Records, by change stamp, where it was
    // written already); false (reported) when the append fails.
    static bool JournalChanged(const std::vector<TSendJob*>& Changed,
                               const TFileHandlerService::TReceivedCounts& Before,
                               const QHash<quint64, QByteArray>& Records);
    static void CopyFailed(const TOutgoing& Outgoing, const QString& Error);
    // The order of the job; EncryptedJob, when given, is its record encrypted already.
    void Send(TOutgoing& Outgoing, const QByteArray& EncryptedJob = {});
    // A large order on its way in steps (see StepwiseRecordBytes).
    struct TLarge;
    // Before are the change counts of the journaled tables before its mark.
    void StartLarge(TOutgoing& Outgoing, const TFileHandlerService::TReceivedCounts& Before);
    // Steps of the large orders for up to LargeTurnMs; the rest on a timer.
    void AdvanceLarge();
    // The next step of the order; true once it is through.
    bool LargeStep(TLarge& Large);
    // The order's job back to its mark, while its sending state is not durable.
    static void Unmark(const TLarge& Large);
    bool IsLarge(const QByteArray& SendJobID) const;
    // Whether a large order for the participant is on its way to its link.
    bool PreparesLarge(const TTeilnehmer& Teilnehmer) const;
    // Whether Sender may answer with the result job of the message, read
    // into Received: it is readable, answers an order sent to Sender, and no
    // other partner's result holds its identifier. False (reported) else.
    bool TakeBefundJob(const TTeilnehmer* Sender, const TSocketMessage& SocketMessage, const char* Method,
                       TBefundJob& Received) const;
    // The participant and order number of a send job of this site: from its
    // row, else from the copy kept when it went (the operator may have
    // deleted the row since). False when neither is there.
    static bool SentOrder(const QByteArray& SendJobID, QByteArray& TeilnehmerID, QByteArray& Auftragsnummer);
    // Received merged into ReceiverBefundJobs by its identifier.
    static TBefundJob* MergeBefundJob(const TBefundJob& Received);
    // The result's LDT and PDF file that go into their folders, named by its
    // raw order number; a file without bytes is left out, and one without a
    // usable folder marks the job corrupted (reported).
    static std::vector<TBefundFiling::TFile> ResultFiles(TBefundJob& Job,
                                                         const TSocketMessage& SocketMessage);
    // Reports that the job's file of that kind is not filed and adds why
    // (Why: "der Ordner ... ist ...") to its error text.
    static void FilingFailed(TBefundJob& Job, const QString& Kind, const QString& Why);
    // The filed files' names into the job; each failed one marks it corrupted.
    static void Filed(TBefundJob& Job, const TBefundFiling& Filing);
    // The result merged into its row, the row made durable in the journal,
    // and every client told. Filed (not corrupted): its files are durable in
    // their folders; only then, with its row, is it confirmed to the partner
    // over the link of that login (msBefundErhalten, P1 its identifier, P2
    // its order number). Anything short of that leaves the result to the
    // partner's next answer, and filing it again writes no second file or
    // row; a result not filed is told to the end of its fetch.
    void Keep(const QByteArray& TeilnehmerID, quint64 Login, const TBefundJob& Received);
    void Confirm(const QByteArray& TeilnehmerID, quint64 Login, const TBefundJob& Job);
    void NotFiled(const QByteArray& TeilnehmerID, quint64 Login, const TBefundJob& Job) const;
    // The participant while its link's last login is that one, else nullptr.
    TTeilnehmer* TeilnehmerOfLogin(const QByteArray& TeilnehmerID, quint64 Login) const;
    // A result filed in steps, with the participant it came from.
    struct TFiling;
    void StartFiling(TTeilnehmer& Sender, const TBefundJob& Received, std::unique_ptr<TBefundFiling> Files);
    // Steps of the results under way for up to LargeTurnMs; the rest on a timer.
    void AdvanceFiling();
    void FilingDone(TFiling& Filing);

    std::unique_ptr<QTimer> FTimerSendAufträge;
    std::unique_ptr<QTimer> FTimerCloseSocket;
    std::unique_ptr<QTimer> FTimerSendSoon;
    // By participant identifier.
    QHash<QByteArray, TSentOnLink> FSent;
    // The participants that have reported the end of a result fetch.
    QSet<QByteArray> FEndsFetches;
    // The participants whose next fetch waits for the end of the fetches
    // open over their link, with the login of that link.
    QHash<QByteArray, quint64> FAskAfterFetch;
    // By send job identifier; in memory only, so a new start offers at once.
    QHash<QByteArray, TOffered> FOffered;
    QHash<QByteArray, THeld> FHeld;
    // The hint of an unreachable partner told to the clients, by send job.
    QHash<QByteArray, THeld> FToldUnreachable;
    std::deque<std::unique_ptr<TLarge>> FLarge;
    std::unique_ptr<QTimer> FTimerLarge;
    std::deque<std::unique_ptr<TFiling>> FFilings;
    std::unique_ptr<QTimer> FTimerFiling;
    bool FAdvancingLarge = false;
};

// Created and freed by the service's start-up and shut-down.
extern TSendManager* SendManager;
