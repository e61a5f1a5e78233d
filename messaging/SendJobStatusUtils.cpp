/*
 * Turns send job records into TSendJob rows and back, copies the service's fields from one row to
 * another, and puts together a record that arrives in parts. For parts, TRowParts::Take is called
 * until it answers Whole, TakeRecord hands over the bytes, and ReadWhole reads them. A light
 * record goes through ReadLight, and TakeStatus then copies from its result into the row held.
 */
#include "messaging/SendJobStatusUtils.h"

#include "messaging/ICSUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "persistence/LargeRecords.h"

#include <utility>

namespace SendJobStatusUtils {

namespace {
// The form is left out of the record on both sides alike.
constexpr char FormField[] = "Laborauftrag";
} // namespace

QByteArray LightRecord(TSendJob& Job)
{
    return Job.SaveToString(FormField);
}

std::unique_ptr<TSendJob> ReadLight(TSendJobs& Jobs, const QByteArray& ID, const QByteArray& Record)
{
    // TRowForReading lives just for the constructor call, so the row is made for reading; the
    // record is loaded after it is gone.
    std::unique_ptr<TSendJob> told = [&Jobs] {
        TRowForReading forReading;
        return std::make_unique<TSendJob>(&Jobs);
    }();
    // The identifier inside the record must equal the one named beside it, so a record cannot end
    // up on another row.
    if (ID.isEmpty() || !told->LoadFromString(Record, FormField) || told->IDMadeUp() || told->ID() != ID)
        return nullptr;
    return told;
}

std::unique_ptr<TSendJob> ReadWhole(TSendJobs& Jobs, const QByteArray& ID, QByteArray& Record)
{
    std::unique_ptr<TSendJob> told = [&Jobs] {
        TRowForReading forReading;
        return std::make_unique<TSendJob>(&Jobs);
    }();
    if (ID.isEmpty() || !LargeRecords::LoadTaking(*told, Record) || told->IDMadeUp() || told->ID() != ID)
        return nullptr;
    return told;
}

void TakeStatus(TSendJob& Held, const TSendJob& Told)
{
    Held.SetVersandStatus(Told.VersandStatus());
    Held.SetSendet(Told.Sendet());
    Held.SetSendAttempts(Told.SendAttempts());
    Held.SetMessageID(Told.MessageID());
    // The service gives the job and its form the same number.
    if (Held.Auftragsnummer() != Told.Auftragsnummer()) {
        Held.SetAuftragsnummer(Told.Auftragsnummer());
        Held.Laborauftrag()->SetAuftragsnummer(Told.Auftragsnummer());
    }
}

TRowParts::TTaken TRowParts::Take(const QByteArray& ID, const QByteArray& Offset, const QByteArray& Total,
                                  const QByteArray& Bytes, QString& Why)
{
    // After a refusal FID is empty, so later parts of that row are refused too until one at offset
    // 0 starts again.
    const auto refuse = [&](const QString& Text) {
        Why = Text;
        DropAll();
        return TTaken::Refused;
    };
    bool offsetRead = false;
    bool totalRead = false;
    const qint64 offset = Offset.toLongLong(&offsetRead);
    const qint64 total = Total.toLongLong(&totalRead);
    if (ID.isEmpty() || !offsetRead || !totalRead || offset < 0 || total <= 0 ||
        total > TSocketRW::LargestFrameBytes)
        return refuse(QStringLiteral("Teil mit ungültiger Angabe (Position %1, Größe %2)")
                          .arg(QString::fromLatin1(Offset.left(20)), QString::fromLatin1(Total.left(20))));
    // Subtracting instead of adding offset and size cannot overflow. With a total of 10 and 4
    // bytes, offset 6 fits and 7 is refused.
    if (Bytes.isEmpty() || Bytes.size() > PartBytes || offset > total - Bytes.size())
        return refuse(QStringLiteral("Teil mit %1 Bytes an Position %2 passt nicht in %3 Bytes")
                          .arg(Bytes.size())
                          .arg(offset)
                          .arg(total));
    if (offset == 0) {
        // A newer news of a row, or another row: what was assembled is old.
        DropAll();
        FID = ID;
        FTotal = total;
        // Room for the whole record at once: it is not copied as it grows.
        FRecord.reserve(total);
    } else if (ID != FID || total != FTotal || offset != FRecord.size()) {
        return refuse(QStringLiteral("Teil an Position %1 folgt nicht auf %2 Bytes des Auftrags")
                          .arg(offset)
                          .arg(ID == FID ? FRecord.size() : 0));
    }
    FRecord.append(Bytes);
    // A record of 2500000 bytes comes as parts at 0, 1048576 and 2097152; the last holds 402848
    // bytes and makes it Whole.
    return FRecord.size() == FTotal ? TTaken::Whole : TTaken::Incomplete;
}

QByteArray TRowParts::TakeRecord()
{
    QByteArray record = std::exchange(FRecord, {});
    FID.clear();
    FTotal = 0;
    return record;
}

void TRowParts::Drop(const QByteArray& ID)
{
    // An empty FID means that nothing is being assembled.
    if (!FID.isEmpty() && ID == FID)
        DropAll();
}

void TRowParts::DropAll()
{
    FID.clear();
    FTotal = 0;
    FRecord = QByteArray();
}

} // namespace SendJobStatusUtils
