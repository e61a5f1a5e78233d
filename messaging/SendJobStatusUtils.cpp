#include "messaging/SendJobStatusUtils.h"

#include "messaging/SendJobsTblUtils.h"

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
    std::unique_ptr<TSendJob> told = [&Jobs] {
        TRowForReading forReading;
        return std::make_unique<TSendJob>(&Jobs);
    }();
    if (ID.isEmpty() || !told->LoadFromString(Record, FormField) || told->IDMadeUp() || told->ID() != ID)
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

} // namespace SendJobStatusUtils
