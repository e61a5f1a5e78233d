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
#include <QByteArray>

#include <memory>

class TSendJob;
class TSendJobs;

namespace SendJobStatusUtils {

// Sent by a client in Parameter2 of msLogin; an older service ignores it.
inline constexpr char Announcement[] = "StatusNews";
// Parameter3 of a msBroadCastSendJob that holds a light row.
inline constexpr char Mark[] = "Status";

// The job's row without its form; empty when it cannot be written.
QByteArray LightRecord(TSendJob& Job);
// A light row read (made for Jobs, not added to it); nullptr when it cannot
// be read or names another identifier than ID.
std::unique_ptr<TSendJob> ReadLight(TSendJobs& Jobs, const QByteArray& ID, const QByteArray& Record);
// Copies what the service set from Told into Held; Held's form and
// everything else the client holds stay.
void TakeStatus(TSendJob& Held, const TSendJob& Told);

} // namespace SendJobStatusUtils
