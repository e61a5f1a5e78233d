/*
 * Merges a client's change of a send job into the service's table and decides which of its fields
 * the client may determine. ReadUpdate turns the message into a checked row; TakeRead merges it,
 * puts back the sending state the service holds, applies a permitted status change and lets
 * TakeNumber settle the order number. An order number is the practice's BSNR followed by its
 * running number. TakeRunningNumber notes draws from an outdated counter in FStaleDraws and
 * TakeNumber uses these notes up, so a draw has to be reported before its job arrives to have that
 * effect.
 */
#include "service/SendJobRulesUtils.h"

#include "core/ProtocolUtils.h"
#include "core/WMisc.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/SocketMessagesUtils.h"
#include "platform/CodePage.h"

#include <limits>

namespace {

const QString Where = QStringLiteral("TMessageHandlerService.InterpretMessage... msTakeUpdateSendJob... ");

void Report(TProtocolType Type, const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

QString Text(const QByteArray& Ansi)
{
    return CodePage::AnsiToUnicode(Ansi);
}

QString JobText(const TSendJob& Job)
{
    return QStringLiteral("der Auftrag ") + Text(Job.Auftragsnummer()) + QStringLiteral(" (") +
           Text(Job.ID()) + QLatin1Char(')');
}

void SetAuftragsnummer(TSendJob& Job, const QByteArray& Auftragsnummer)
{
    Job.SetAuftragsnummer(Auftragsnummer);
    // The form goes to the laboratory with the job's number.
    Job.Laborauftrag()->SetAuftragsnummer(Auftragsnummer);
}

} // namespace

namespace SendJobRules {

// Lets a user start a sending, withdraw it before it begins, or send a sent job again. Every other
// pair is refused: None to Versendet gives false, and no pair leads into or out of ImVersand.
bool IsOperatorAction(TVersandStatus From, TVersandStatus To)
{
    return (From == VersandStatusNone && To == VersandStatusAnstoßen) ||
           (From == VersandStatusAnstoßen && To == VersandStatusNone) ||
           (From == VersandStatusVersendet && To == VersandStatusAnstoßen);
}

// Accepts exactly one decimal digit, up to the value of VersandStatusVersendet, so the cast yields
// no number beyond it. "12", "x" and an empty text give nullopt; TakeRead tells the empty one,
// which asks for no change, from the unreadable ones.
std::optional<TVersandStatus> ActionOf(const QByteArray& Parameter2)
{
    if (Parameter2.size() != 1 || Parameter2[0] < '0' || Parameter2[0] > '9')
        return std::nullopt;
    const int value = Parameter2[0] - '0';
    if (value > VersandStatusVersendet)
        return std::nullopt;
    return TVersandStatus(value);
}

// With the BSNR "123456789", the order number "12345678942" gives 42; one with another prefix or
// with nothing after it gives nullopt.
std::optional<qint64> RunningNumber(const QByteArray& Auftragsnummer, const QByteArray& BSNR)
{
    if (!Auftragsnummer.startsWith(BSNR))
        return std::nullopt;
    const QByteArray digits = Auftragsnummer.mid(BSNR.size());
    // Ten digits are as many as the largest qint32 has, and they fit a qint64 without overflow.
    // The result may still exceed qint32, so TakeNumber checks that before it narrows.
    if (digits.isEmpty() || digits.size() > 10)
        return std::nullopt;
    // Checked by hand because toLongLong would also accept a sign or surrounding blanks.
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    return digits.toLongLong();
}

// ExceptID leaves out the job being checked, which already stands in the table with this number
// and would otherwise collide with itself.
bool IsUsed(const TSendJobs& Jobs, const QByteArray& Auftragsnummer, QByteArrayView ExceptID)
{
    const QByteArray except = ExceptID.toByteArray();
    return TableUtils::FirstRow(Jobs, [&](const TSendJob& Job) {
               return Job.Auftragsnummer() == Auftragsnummer &&
                      Job.ID().compare(except, Qt::CaseInsensitive) != 0;
           }) != nullptr;
}

QByteArray NextFreeAuftragsnummer(TMandant& Mandant, const TSendJobs& Jobs, QByteArrayView ExceptID)
{
    // With a counter of 41 and the numbers 42 and 43 in use, this returns the BSNR plus "44" and
    // sets the counter to 44. The loop counts in qint64 so that it can step past the qint32
    // maximum and end; then the counter stays and the result is empty.
    for (qint64 number = qint64(Mandant.LaufendeAuftragsNummer()) + 1;
         number <= std::numeric_limits<qint32>::max(); ++number) {
        const QByteArray candidate = Mandant.BSNR() + QByteArray::number(number);
        if (IsUsed(Jobs, candidate, ExceptID))
            continue;
        Mandant.SetLaufendeAuftragsNummer(qint32(number));
        return candidate;
    }
    return {};
}

} // namespace SendJobRules

// An unreadable row ends here with a default result, before anything is merged.
TSendJobKeeper::TResult TSendJobKeeper::TakeUpdate(TSendJobs& Jobs, TMandanten* Mandanten,
                                                   const TSocketMessage& Message)
{
    std::unique_ptr<TSendJob> sent = ReadUpdate(Jobs, Message);
    if (!sent)
        return {};
    return TakeRead(Jobs, Mandanten, Message, std::move(sent));
}

std::unique_ptr<TSendJob> TSendJobKeeper::ReadUpdate(TSendJobs& Jobs, const TSocketMessage& Message)
{
    // Read as the table's own load reads a row, so that it is merged as it is.
    auto sent = [&Jobs] {
        // The guard covers the construction alone: it is gone at the end of the lambda, before
        // LoadFromString runs.
        TRowForReading forReading;
        return std::make_unique<TSendJob>(&Jobs);
    }();
    if (!sent->LoadFromString(Message.Data)) {
        Report(ptError, Where + QStringLiteral("Datensatz nicht lesbar (") +
                            QString::number(Message.Data.size()) + QStringLiteral(" Bytes)!"));
        return nullptr;
    }
    // A row without its own identifier would be merged as a new job under
    // another made-up identifier than the one read here.
    if (sent->ID().isEmpty() || sent->IDMadeUp()) {
        Report(ptError, Where + QStringLiteral("Datensatz ohne ID, die Änderung wird nicht übernommen!"));
        return nullptr;
    }
    // The job's identifier names its copy among the sent orders.
    if (!WMisc::IsGUIDText(sent->ID())) {
        // The identifier is cut to 64 bytes and percent-encoded, so that control characters or a
        // huge value do not reach the log.
        Report(ptError, Where + QStringLiteral("Datensatz mit ungültiger ID ") +
                            QString::fromLatin1(sent->ID().left(64).toPercentEncoding()) +
                            QStringLiteral(", die Änderung wird nicht übernommen!"));
        return nullptr;
    }
    return sent;
}

TSendJobKeeper::TResult TSendJobKeeper::TakeRead(TSendJobs& Jobs, TMandanten* Mandanten,
                                                 const TSocketMessage& Message,
                                                 std::unique_ptr<TSendJob> Sent)
{
    TResult result;
    // Copied now because Sent is moved into the merge below; the status and number are compared at
    // the end with what the service kept.
    const QByteArray id = Sent->ID();
    const TVersandStatus sentStatus = Sent->VersandStatus();
    const QByteArray sentNumber = Sent->Auftragsnummer();
    const std::optional<TVersandStatus> action = SendJobRules::ActionOf(Message.Parameter2);
    // An unknown status drops only the status change; the rest of the row is still merged.
    if (!action && !Message.Parameter2.isEmpty())
        Report(ptError, Where + QStringLiteral("unbekannter Versandstatus ") + Text(Message.Parameter2) +
                            QStringLiteral(", der Versandstatus bleibt!"));

    TSendJob* job = Jobs.SendJobOfID(id);
    // Checked before the merge, so that a job does not change while it is being sent. TellClients
    // is set because the sender's copy now differs from the kept one.
    if (job && job->VersandStatus() == VersandStatusImVersand) {
        Report(ptWarning, Where + JobText(*job) +
                              QStringLiteral(" wird gerade versendet, die Änderung wird nicht übernommen!"));
        result.Job = job;
        result.TellClients = true;
        result.Refused = true;
        return result;
    }
    // Taken before the merge can overwrite these fields. An empty value marks a job new to the
    // service.
    std::optional<TOwned> before;
    if (job)
        before = TOwned{job->VersandStatus(), job->Sendet(),         job->SendAttempts(),
                        job->MessageID(),     job->Auftragsnummer(), job->MandantenID()};

    bool added = false;
    if (!TableUtils::MergeRow(Jobs, std::move(Sent), added))
        return result;
    // Looked up again: for a new job the pointer was null until now, and for a known one the
    // earlier pointer should not be relied on after the merge.
    job = Jobs.SendJobOfID(id);
    if (!job) {
        Report(ptError, Where + QStringLiteral("der Auftrag ") + Text(id) +
                            QStringLiteral(" ist nach der Übernahme nicht zu finden!"));
        return result;
    }
    // The client's copy may be older than the service's: if a job was sent while a client edited
    // its draft, the edit is merged but the job stays Versendet.
    if (before) {
        job->SetVersandStatus(before->VersandStatus);
        job->SetSendet(before->Sendet);
        job->SetSendAttempts(before->SendAttempts);
        job->SetMessageID(before->MessageID);
    } else {
        // A job new to the service starts as a draft: a copy of a job that
        // was sent and deleted since must not go out again.
        job->SetVersandStatus(VersandStatusNone);
    }
    // The wish is judged against the stored status, not the one in the client's row. A stored
    // Versendet with the wish Anstoßen is sent again; a new job with the wish Versendet stays None
    // with a warning.
    const TVersandStatus kept = job->VersandStatus();
    if (action && *action != kept) {
        if (SendJobRules::IsOperatorAction(kept, *action))
            job->SetVersandStatus(*action);
        else
            Report(ptWarning, Where + JobText(*job) + QStringLiteral(" ist ") +
                                  Text(VersandStatusToString(kept)) + QStringLiteral(", \"") +
                                  Text(VersandStatusToString(*action)) +
                                  QStringLiteral("\" ist nicht möglich!"));
    }
    // Runs after the merge because it needs the practice the job now names.
    TakeNumber(Jobs, Mandanten, *job, before, Message.IdentityID, result);

    result.Job = job;
    // True when the status moved or the stored status or number differs from what the client sent.
    // A row with None and the wish Anstoßen gives true, so that the sender too learns the new
    // status.
    result.TellClients = job->VersandStatus() != kept || job->VersandStatus() != sentStatus ||
                         job->Auftragsnummer() != sentNumber;
    return result;
}

// Tries in this order: the number kept from before, no number at all, the client's number if it is
// free, and last a newly drawn one. Result.Counter is set only when the practice's running number
// moved.
void TSendJobKeeper::TakeNumber(TSendJobs& Jobs, TMandanten* Mandanten, TSendJob& Job,
                                const std::optional<TOwned>& Before, const QByteArray& IdentityID,
                                TResult& Result)
{
    // The number the service gave stays while the practice does: the editor
    // draws a new one only for a new practice.
    if (Before && !Before->Auftragsnummer.isEmpty() &&
        Before->MandantenID.compare(Job.MandantenID(), Qt::CaseInsensitive) == 0) {
        if (Job.Auftragsnummer() != Before->Auftragsnummer)
            SetAuftragsnummer(Job, Before->Auftragsnummer);
        return;
    }
    const QByteArray number = Job.Auftragsnummer();
    if (number.isEmpty())
        return;
    TMandant* mandant = Mandanten ? Mandanten->MandantOfID(Job.MandantenID()) : nullptr;
    // remove both asks and uses up the note, so it counts for one job. A noted number is replaced
    // even if no job in the table holds it, since its holder may not have arrived or may be
    // deleted.
    const bool drawnBehind = mandant && FStaleDraws.remove(StaleKey(mandant->ID(), number, IdentityID));
    if (!drawnBehind && !SendJobRules::IsUsed(Jobs, number, Job.ID())) {
        // A number above the practice's running number (a client that did
        // not report its draw) moves the running number on.
        const std::optional<qint64> running =
            mandant ? SendJobRules::RunningNumber(number, mandant->BSNR()) : std::nullopt;
        // With a counter of 41, a number ending in 45 moves it to 45 and the next draw starts at
        // 46. A lower number, or one that does not begin with the BSNR, is accepted and leaves the
        // counter alone.
        if (running && *running > mandant->LaufendeAuftragsNummer() &&
            *running <= std::numeric_limits<qint32>::max()) {
            mandant->SetLaufendeAuftragsNummer(qint32(*running));
            Result.Counter = mandant;
        }
        return;
    }
    if (!mandant) {
        Report(ptError, Where + JobText(Job) +
                            QStringLiteral(": die Auftragsnummer ist schon vergeben und der Mandant ist "
                                           "unbekannt!"));
        return;
    }
    // A number returned here has already moved the practice's counter, hence Result.Counter below;
    // an empty one leaves job and counter as they were.
    const QByteArray next = SendJobRules::NextFreeAuftragsnummer(*mandant, Jobs, Job.ID());
    if (next.isEmpty()) {
        Report(ptError, Where + JobText(Job) +
                            QStringLiteral(": die Auftragsnummer ist schon vergeben, und der Mandant hat "
                                           "keine freie Nummer mehr!"));
        return;
    }
    Report(ptWarning, Where + JobText(Job) +
                          QStringLiteral(": die Auftragsnummer ist schon vergeben, der "
                                         "Auftrag erhält die Nummer ") +
                          Text(next) + QLatin1Char('.'));
    SetAuftragsnummer(Job, next);
    Result.Counter = mandant;
}

// Returns false when the number moved the counter on, true when it did not. With a counter of 50,
// the number 51 is taken over; 50 or 48 leaves it and is noted as a stale draw. Zero, negative or
// too large numbers return true without a note.
bool TSendJobKeeper::TakeRunningNumber(TMandant& Mandant, qint64 Number, const QByteArray& IdentityID)
{
    if (Number > Mandant.LaufendeAuftragsNummer() && Number <= std::numeric_limits<qint32>::max()) {
        Mandant.SetLaufendeAuftragsNummer(qint32(Number));
        return false;
    }
    // The client drew from a copy behind the service's: its number may be
    // another job's, one that has not come yet or that is deleted since.
    if (Number > 0 && Number <= std::numeric_limits<qint32>::max()) {
        // Keeps the set bounded by forgetting all earlier notes at once; a job whose note is gone
        // is then judged by IsUsed alone.
        if (FStaleDraws.size() >= MaxStaleDraws)
            FStaleDraws.clear();
        FStaleDraws.insert(StaleKey(Mandant.ID(), Mandant.BSNR() + QByteArray::number(Number), IdentityID));
    }
    return true;
}

QByteArray TSendJobKeeper::StaleKey(const QByteArray& MandantenID, const QByteArray& Auftragsnummer,
                                    const QByteArray& IdentityID)
{
    // The practice's identifier is lowered so that its spelling does not matter, while the number
    // and IdentityID must match exactly. A stale draw thus affects only jobs sent under the same
    // IdentityID.
    return MandantenID.toLower() + '|' + Auftragsnummer + '|' + IdentityID;
}
