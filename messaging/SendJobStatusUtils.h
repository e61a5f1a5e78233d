#pragma once
// Status news of a large send job: what the service set of a job (its send
// state, time sent, attempts, message identifier and order number) without
// the order form that makes the row large. Only a client that announced it
// at its login gets them, and only for a row it holds already: an older
// client would merge the light row whole and could later write its empty
// form back.
//
//   service: msLogin Parameter2 == Announcement marks the connection;
//            msBroadCastSendJob with Parameter3 == Mark and Data ==
//            LightRecord(Job) goes to it instead of the full row.
//   client:  TakeStatus(held row, ReadLight(Data)) takes only those fields.
//
// The first news of a large row to such a client goes in parts: each a
// msBroadCastSendJob with Parameter3 == PartMark, Parameter4 the part's
// offset in the record and Parameter5 the record's size (decimal), Data at
// most PartBytes of the record. The service sends a part only when nothing
// else waits for that client, so its answers and other news pass between
// the parts; the client takes the row once its record is whole (TRowParts).
//
// The news of a new large row of another table (msNewReceiverPatient,
// msNewReceiveJob, msNewBefundJob: a received order's patient and job hold
// the order) go in parts the same way, with the news' own command and
// Parameter1 and Parameter2, to a client that announced NewsParts in
// Parameter3 of msLogin; an older client gets them whole.
#include "messaging/SocketMessagesUtils.h"

#include <QByteArray>
#include <QString>

#include <memory>

class TSendJob;
class TSendJobs;

namespace SendJobStatusUtils {

// Sent by a client in Parameter2 of msLogin; an older service ignores it.
inline constexpr char Announcement[] = "StatusNews";
// Sent by a client in Parameter3 of msLogin: it takes a new large row's
// news in parts; an older service ignores it.
inline constexpr char NewsPartsAnnouncement[] = "NewsParts";
// Whether the news of that command may come in parts.
inline bool IsPartedNews(TMessageCommand Command)
{
    return Command == msNewReceiverPatient || Command == msNewReceiveJob || Command == msNewBefundJob;
}
// Parameter3 of a msBroadCastSendJob that holds a light row.
inline constexpr char Mark[] = "Status";
// Parameter3 of a msBroadCastSendJob that holds a part of a row's record.
inline constexpr char PartMark[] = "Part";
// The most bytes of the record in one part.
inline constexpr qint64 PartBytes = 1024 * 1024;

// The job's row without its form; empty when it cannot be written.
QByteArray LightRecord(TSendJob& Job);
// A light row read (made for Jobs, not added to it); nullptr when it cannot
// be read or names another identifier than ID.
std::unique_ptr<TSendJob> ReadLight(TSendJobs& Jobs, const QByteArray& ID, const QByteArray& Record);
// A whole row assembled from parts read (made for Jobs, not added to it),
// its large texts taking Record's bytes instead of copies; nullptr when it
// cannot be read or names another identifier than ID.
std::unique_ptr<TSendJob> ReadWhole(TSendJobs& Jobs, const QByteArray& ID, QByteArray& Record);
// Copies what the service set from Told into Held; Held's form and
// everything else the client holds stay.
void TakeStatus(TSendJob& Held, const TSendJob& Told);

// A client's assembly of a row sent in parts: one row at a time, bounded by
// the largest row a frame holds, each part checked to continue the one
// before. A part at offset 0 begins the row anew (a newer news of it).
class TRowParts
{
public:
    enum class TTaken { Incomplete, Whole, Refused };
    // The part of Parameter1..5 and Data of a part's message. Whole: Record()
    // holds the row's record. Refused: Why says what was wrong; the row
    // being assembled is dropped.
    TTaken Take(const QByteArray& ID, const QByteArray& Offset, const QByteArray& Total,
                const QByteArray& Bytes, QString& Why);
    // The whole record, handed over; the assembly is empty afterwards.
    QByteArray TakeRecord();
    // Drops a half-assembled row: of that identifier only, or any.
    void Drop(const QByteArray& ID);
    void DropAll();
    // The identifier of the row being assembled, empty when none.
    const QByteArray& ID() const { return FID; }
    qint64 Assembled() const { return FRecord.size(); }

private:
    QByteArray FID;
    qint64 FTotal = 0;
    QByteArray FRecord;
};

} // namespace SendJobStatusUtils
