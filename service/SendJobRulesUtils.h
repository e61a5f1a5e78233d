#pragma once
// What the service keeps of the send jobs that clients write back: it owns
// the send state (VersandStatus, Sendet, SendAttempts, MessageID) and the
// order numbers.
//
// Send state: a row a client writes back never moves the state; only the
// operator's action, sent with the new state's number in Parameter2, does,
// and only along the operator's ways: "Versenden" (none -> marked),
// "Versand stoppen" (marked -> none), "Noch mal versenden" (sent -> marked,
// which the send pass delivers as a new order). A job being sent takes no
// change of a client at all: what goes to the partner again must be what
// went before.
//
// Order numbers: no two send jobs carry the same number, and a practice's
// running number never goes back. A client draws "BSNR followed by the
// running number" from its copy of the practice and reports the running
// number first. The service keeps the highest one; a report that is not
// above it came from a copy that was behind, so the number drawn from it is
// taken as given already. A job keeps the number the service gave it while
// its practice stays. A new job's number, or the number drawn for a new
// practice, that another job carries already or that was drawn from a copy
// behind is replaced by the practice's next number no job carries.
#include "messaging/SendJobsTblUtils.h"

#include <QByteArray>
#include <QSet>

#include <memory>
#include <optional>

class TMandant;
class TMandanten;
class TSocketMessage;

namespace SendJobRules {

// Whether the operator may move a job from one send state to the other.
bool IsOperatorAction(TVersandStatus From, TVersandStatus To);
// The state an operator's action asks for: Parameter2 of msTakeUpdateSendJob
// as decimal text; nullopt for a plain row (empty) or anything else.
std::optional<TVersandStatus> ActionOf(const QByteArray& Parameter2);
// The running number of an order number of the practice with that BSNR: the
// BSNR followed by one to ten decimal digits; nullopt otherwise.
std::optional<qint64> RunningNumber(const QByteArray& Auftragsnummer, const QByteArray& BSNR);
// Whether a job other than the one with the identifier ExceptID carries it.
bool IsUsed(const TSendJobs& Jobs, const QByteArray& Auftragsnummer, QByteArrayView ExceptID);
// The practice's next number that no job but ExceptID carries; raises the
// practice's running number to it. Empty when the running number is at its end.
QByteArray NextFreeAuftragsnummer(TMandant& Mandant, const TSendJobs& Jobs, QByteArrayView ExceptID);

} // namespace SendJobRules

class TSendJobKeeper
{
public:
    // At most this many numbers drawn from a copy behind are remembered
    // until their job comes.
    static constexpr int MaxStaleDraws = 1000;

    struct TResult
    {
        // The job as stored; nullptr when nothing was stored.
        TSendJob* Job = nullptr;
        // Every client is to get the job's row: its send state moved, or the
        // sender's copy differs from it in state or number.
        bool TellClients = false;
        // The practice whose running number was raised, for every client.
        TMandant* Counter = nullptr;
        // The client's row was not taken (the job is being sent): its sender
        // holds another row than the service's.
        bool Refused = false;
    };

    // A client's msTakeUpdateSendJob (a change; deletes are the caller's).
    TResult TakeUpdate(TSendJobs& Jobs, TMandanten* Mandanten, const TSocketMessage& Message);
    // The same in two steps, for a large row: the row read and checked
    // (nullptr, reported, when it is refused), then taken.
    static std::unique_ptr<TSendJob> ReadUpdate(TSendJobs& Jobs, const TSocketMessage& Message);
    TResult TakeRead(TSendJobs& Jobs, TMandanten* Mandanten, const TSocketMessage& Message,
                     std::unique_ptr<TSendJob> Sent);
    // A client's report of a practice's running number; true when the
    // client's copy was behind, so every client is to get the service's.
    bool TakeRunningNumber(TMandant& Mandant, qint64 Number, const QByteArray& IdentityID);

private:
    // What the service owns of a stored job, as it was before a client's row.
    struct TOwned
    {
        TVersandStatus VersandStatus = VersandStatusNone;
        double Sendet = 0;
        qint32 SendAttempts = 0;
        QByteArray MessageID;
        QByteArray Auftragsnummer;
        QByteArray MandantenID;
    };

    void TakeNumber(TSendJobs& Jobs, TMandanten* Mandanten, TSendJob& Job,
                    const std::optional<TOwned>& Before, const QByteArray& IdentityID, TResult& Result);
    static QByteArray StaleKey(const QByteArray& MandantenID, const QByteArray& Auftragsnummer,
                               const QByteArray& IdentityID);

    QSet<QByteArray> FStaleDraws;
};
