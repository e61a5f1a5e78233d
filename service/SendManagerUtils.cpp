#include "service/SendManagerUtils.h"

#include "core/CryptUtils.h"
#include "core/FilesAndFoldersUtils.h"
#include "core/FolderDefs.h"
#include "core/LoggerUtils.h"
#include "core/ProtocolUtils.h"
#include "core/StringsAndCharsUtils.h"
#include "core/WMisc.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ICSUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/SocketEnums.h"
#include "messaging/SocketMessagesUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "service/BefundFiling.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/MessageHandlerServiceUtils.h"
#include "service/MyEventHandlerServiceUtils.h"
#include "service/ServiceIntervals.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <vector>

using StringsAndCharsUtils::Printable;

TSendManager* SendManager = nullptr;

namespace {

constexpr double MsPerDay = 86400000.0;
const QString PassText = QStringLiteral("TSendManager.TimerSendAufträgeOnTimer... ");
const QString ImportText = QStringLiteral("TQuorvexService.SameEventHandlerOnImportBefund... ");

void Log(const QString& Text)
{
    if (Logger)
        Logger->WriteWithLevel(Text);
}

void Report(TProtocolType Type, const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

QString Text(const QByteArray& Ansi)
{
    return CodePage::AnsiToUnicode(Ansi);
}

void AddErrorText(TBefundJob& Job, const QByteArray& Text)
{
    Job.SetIsCorrupted(true);
    Job.SetErrorText(Job.ErrorText().isEmpty() ? Text : Job.ErrorText() + ' ' + Text);
}

// Stops a timer for the time of its tick and starts it again however the tick ends.
class TTickGuard
{
public:
    explicit TTickGuard(QTimer* Timer) : FTimer(Timer)
    {
        if (FTimer)
            FTimer->stop();
    }
    ~TTickGuard()
    {
        if (FTimer)
            FTimer->start();
    }
    TTickGuard(const TTickGuard&) = delete;
    TTickGuard& operator=(const TTickGuard&) = delete;

private:
    QTimer* FTimer;
};

std::unique_ptr<QTimer> MakeTimer(int Interval, std::function<void()> Tick)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(ServiceIntervals::Scaled(Interval));
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(Tick));
    return timer;
}

} // namespace

// One job the pass sends, with the rows its message is made of.
struct TSendManager::TOutgoing
{
    TSendJob* Job;
    TTeilnehmer* Teilnehmer;
    TPatient* Patient;
    TMandant* Mandant;
    TUser* User;
    // Marked for sending by the operator; else a delivery again.
    bool Deliberate;
    // The marked job as it was, to go back to when its state cannot be kept.
    TVersandStatus OldVersandStatus = VersandStatusNone;
    double OldSendet = 0;
    QByteArray OldMessageID;
    // Its copy is written but not yet durable.
    bool CopyStaged = false;
    // The job's record as the copy, the journal, the clients and the order
    // take it: a large order is written once, not once for each of them.
    QByteArray Record{};
    quint64 RecordStamp = 0;

    const QByteArray& JobRecord()
    {
        if (Record.isEmpty() || RecordStamp != Job->ChangeStamp()) {
            Record = SendJobRecord(*Job);
            RecordStamp = Job->ChangeStamp();
        }
        return Record;
    }

    void Unmark() const
    {
        Job->SetVersandStatus(OldVersandStatus);
        Job->SetSendet(OldSendet);
        Job->SetMessageID(OldMessageID);
    }
};

TSendManager::TSendManager() = default;

TSendManager::~TSendManager() = default;

void TSendManager::InitialisizeTimer()
{
    if (!IsServiceApplication)
        return;
    if (!FTimerSendAufträge)
        FTimerSendAufträge = MakeTimer(SendAufträgeInterval, [this] { TimerSendAufträgeOnTimer(); });
    if (!FTimerCloseSocket)
        FTimerCloseSocket = MakeTimer(CloseSocketInterval, [this] { TimerCloseSocketOnTimer(); });
    if (!FTimerSendSoon) {
        FTimerSendSoon = MakeTimer(0, [this] { TimerSendAufträgeOnTimer(); });
        FTimerSendSoon->setInterval(0);
        FTimerSendSoon->setSingleShot(true);
    }
    FTimerSendAufträge->start();
    FTimerCloseSocket->start();
}

void TSendManager::StopTimer()
{
    if (FTimerSendAufträge)
        FTimerSendAufträge->stop();
    if (FTimerSendSoon)
        FTimerSendSoon->stop();
}

void TSendManager::SendSoon()
{
    if (FTimerSendAufträge && FTimerSendAufträge->isActive() && FTimerSendSoon && !FTimerSendSoon->isActive())
        FTimerSendSoon->start();
}

QString TSendManager::VonPraxisFileName(const QByteArray& SendJobID)
{
    return FolderDefs::DatabaseFolder + QStringLiteral("/VonPraxis/") + Text(SendJobID) +
           QStringLiteral(".bin");
}

bool TSendManager::IsSafeAuftragsnummer(const QByteArray& AuftragsNummerRaw)
{
    const QString raw = Text(AuftragsNummerRaw);
    // Also the longest name a result of it may get must fit; blanks alone
    // name no order.
    return FilesAndFoldersUtils::IsPlainFileName(raw) && !raw.trimmed().isEmpty() &&
           FilesAndFoldersUtils::IsPlainFileName(
               FilesAndFoldersUtils::NumberedFileName(raw + QStringLiteral(".ldt"), MaxNumberedBefund));
}

// ---------------------------------------------------------------------------
// The participant's link

bool TSendManager::LinkLoggedIn(TTeilnehmer& Teilnehmer) const
{
    return Teilnehmer.LoggedIn();
}

quint64 TSendManager::LinkLoginNumber(TTeilnehmer& Teilnehmer) const
{
    return Teilnehmer.LoginNumber;
}

bool TSendManager::LinkConnected(TTeilnehmer& Teilnehmer) const
{
    return Teilnehmer.Connected();
}

void TSendManager::LinkConnect(TTeilnehmer& Teilnehmer)
{
    // A link whose login never completes counts as idle from here on, and is
    // closed by the idle check like any other.
    Teilnehmer.LastConnect = Clock::Now();
    // The jobs waiting for this link go as soon as it is logged in, not with
    // the next tick.
    Teilnehmer.OnLoggedIn = [](TTeilnehmer*) {
        if (SendManager)
            SendManager->SendSoon();
    };
    Teilnehmer.OnConnectFailed = [](TTeilnehmer* Sender, const QString& Reason) {
        if (SendManager && Sender)
            SendManager->PartnerUnreachable(*Sender, Reason);
    };
    // The operator who fetched by hand hears when the fetch has ended.
    Teilnehmer.OnBefundabrufEnde = [](TTeilnehmer* Sender, const TBefundabrufEnde& Ende) {
        if (SendManager && Sender && Ende.Ausgang == TBefundabrufEnde::Gemeldet)
            SendManager->FEndsFetches.insert(Sender->ID());
        if (MessageHandlerService && Sender)
            MessageHandlerService->SendToClientsBefundabrufEnde(*Sender, Ende);
        if (SendManager && Sender)
            SendManager->AskAfterFetch(*Sender);
    };
    Teilnehmer.InitialisizeSocket();
    Teilnehmer.DoConnect(Teilnehmer.IP(), Teilnehmer.Port());
}

void TSendManager::PartnerUnreachable(TTeilnehmer& Teilnehmer, const QString& Reason)
{
    if (!SendJobs || !MessageHandlerService)
        return;
    // The lists show why the partner's marked jobs have not gone; the next
    // row of the job without a hint clears it.
    const QString text = QStringLiteral("Partner nicht erreichbar") +
                         (Reason.isEmpty() ? QString() : QStringLiteral(": ") + Reason);
    const QByteArray hint = CodePage::UnicodeToAnsi(text);
    const double now = Clock::Now();
    for (int i = 0; i < SendJobs->Count(); ++i) {
        TSendJob* job = SendJobs->GetItem(i);
        if ((job->VersandStatus() != VersandStatusAnstoßen &&
             job->VersandStatus() != VersandStatusImVersand) ||
            job->TeilnehmerID().compare(Teilnehmer.ID(), Qt::CaseInsensitive) != 0)
            continue;
        // The clients keep the hint until the job's next row. Sent again at
        // every failed attempt, the row of a large order would keep the
        // service busy when the next attempt's login needs it.
        THeld& told = FToldUnreachable[job->ID()];
        if (told.Reports > 0 && told.Reason == text && now < told.NextReport)
            continue;
        ++told.Reports;
        told.Reason = text;
        told.NextReport = now + BackOffDelayMs(told.Reports) / MsPerDay;
        MessageHandlerService->SendToAllClientsSendJob(job, hint);
    }
}

bool TSendManager::LinkSend(TTeilnehmer& Teilnehmer, std::unique_ptr<TSocketMessage> SocketMessage)
{
    return Teilnehmer.DoSendString(std::move(SocketMessage));
}

void TSendManager::LinkFlush(TTeilnehmer& Teilnehmer)
{
    Teilnehmer.Flush();
}

// ---------------------------------------------------------------------------
// The send pass

void TSendManager::TimerSendAufträgeOnTimer()
{
    // A pass now is the pass that was due soon.
    if (FTimerSendSoon)
        FTimerSendSoon->stop();
    TTickGuard guard(FTimerSendAufträge.get());
    try {
        SendPass();
    } catch (const std::exception& e) {
        Report(ptException, PassText + QString::fromUtf8(e.what()));
    }
}

void TSendManager::SendPass()
{
    if (!SendJobs || !Teilnehmers || !Patienten || !Mandanten)
        return;
    // A large job a client is writing back is merged before it is durable:
    // nothing goes until it is, and the intake asks for a pass then.
    if (MessageHandlerService && MessageHandlerService->IsTakingIn())
        return;
    ForgetClosedLinks();
    ForgetSettledJobs();
    const double now = Clock::Now();
    // Participants that had their connect attempt in this pass.
    QSet<const TTeilnehmer*> waiting;
    std::vector<TOutgoing> outgoing;
    // The copies of the marked jobs, made durable together.
    FileSystem::TAtomicFileBatch copies;
    const auto isDeliberate = [](const TOutgoing& o) { return o.Deliberate; };
    const auto unmark = [&outgoing, &isDeliberate] {
        for (const TOutgoing& o : outgoing)
            if (o.Deliberate)
                o.Unmark();
        outgoing.erase(std::remove_if(outgoing.begin(), outgoing.end(), isDeliberate), outgoing.end());
    };
    // No job stays marked as sent that is not saved so, also when the pass
    // ends in an exception.
    auto unsaved = qScopeGuard(unmark);
    // The jobs this part of the pass changed, and the change counts before
    // them: the journal holds these rows, so it covers those changes.
    std::vector<TSendJob*> changed;
    TFileHandlerService::TReceivedCounts partStart{};
    const auto startPart = [&] {
        changed.clear();
        if (FileHandlerService)
            partStart = FileHandlerService->ReceivedChangeCounts();
    };
    startPart();
    // The first part also keeps every job still marked for sending, as they
    // are: one that a client marked just now is on disk before any order
    // goes, and is delivered after a crash between two parts.
    bool marksKept = false;
    // The first part is small and each next one twice as large: the partner
    // has the first orders of a long queue at once, and the later parts go
    // while it files those.
    int partSize = std::min(FirstStagedCopies, MaxStagedCopies);
    // The jobs so far go out once their copies and their rows are on disk, so
    // that the partner has the first orders of a long queue while the pass
    // goes on with the rest. False when the rows could not be kept.
    const auto dispatch = [&] {
        KeepCopies(copies, outgoing);
        bool saved = true;
        if (std::any_of(outgoing.begin(), outgoing.end(), isDeliberate)) {
            // The sending state must be on disk before the order leaves: after a
            // crash the job is then delivered again, never forgotten.
            std::vector<TSendJob*> rows = changed;
            if (!marksKept) {
                const QSet<TSendJob*> inPart(changed.begin(), changed.end());
                for (int i = 0; i < SendJobs->Count(); ++i) {
                    TSendJob* job = SendJobs->GetItem(i);
                    if (job->VersandStatus() == VersandStatusAnstoßen && !inPart.contains(job))
                        rows.push_back(job);
                }
            }
            QHash<quint64, QByteArray> records;
            for (const TOutgoing& o : outgoing)
                if (!o.Record.isEmpty())
                    records.insert(o.RecordStamp, o.Record);
            saved = JournalChanged(rows, partStart, records);
            marksKept = marksKept || saved;
            if (!saved) {
                Report(ptError,
                       PassText + QStringLiteral("die Sendeaufträge konnten nicht gespeichert werden, "
                                                 "angestoßene Aufträge werden nicht versendet!"));
                unmark();
            }
        }
        std::vector<TOutgoing> going;
        going.swap(outgoing);
        QSet<TTeilnehmer*> links;
        for (TOutgoing& o : going) {
            // Every client sees the job go, so no editor holds it as marked.
            if (o.Deliberate && MessageHandlerService) {
                MessageHandlerService->SendToAllClientsSendJobRecord(o.Job, o.JobRecord());
                FToldUnreachable.remove(o.Job->ID());
            }
            Send(o);
            links.insert(o.Teilnehmer);
        }
        for (TTeilnehmer* teilnehmer : std::as_const(links))
            LinkFlush(*teilnehmer);
        startPart();
        partSize = std::min(partSize * 2, MaxStagedCopies);
        return saved;
    };
    const int count = SendJobs->Count();
    for (int i = 0; i < count && i < SendJobs->Count(); ++i) {
        TSendJob* job = SendJobs->GetItem(i);
        const bool deliberate = job->VersandStatus() == VersandStatusAnstoßen;
        if (!deliberate && job->VersandStatus() != VersandStatusImVersand)
            continue;
        // On its way in steps of its own.
        if (!FLarge.empty() && IsLarge(job->ID()))
            continue;
        TTeilnehmer* teilnehmer = Teilnehmers->TeilnehmerOfID(job->TeilnehmerID());
        TPatient* patient = Patienten->PatientOfID(job->PatientenID());
        TMandant* mandant = Mandanten->MandantOfID(job->MandantenID());
        TUser* user = mandant ? mandant->Users()->UserOfID(job->UserID()) : nullptr;
        // A job that cannot go opens no link and keeps none open: it is
        // reported, and counted, once per back-off step until it can.
        const QString reason = WhyNotSendable(*job, teilnehmer, patient, mandant, user);
        if (!reason.isEmpty()) {
            changed.push_back(job);
            HoldBack(*job, reason, now);
            continue;
        }
        FHeld.remove(job->ID());
        // An order the partner has not acknowledged goes again only when its
        // back-off has passed; until then it opens no link either.
        if (!deliberate && !OfferDue(*job, now))
            continue;
        if (!LinkLoggedIn(*teilnehmer)) {
            // Jobs behind this one, also for the same participant, go on; the
            // participant gets one attempt per pass, counted at its first job.
            if (waiting.contains(teilnehmer))
                continue;
            waiting.insert(teilnehmer);
            changed.push_back(job);
            job->SetSendAttempts(job->SendAttempts() + 1);
            if (!LinkConnected(*teilnehmer))
                LinkConnect(*teilnehmer);
            continue;
        }
        if (!deliberate && SentOnCurrentLink(*teilnehmer, *job))
            continue;
        const TFileHandlerService::TReceivedCounts beforeMark =
            FileHandlerService ? FileHandlerService->ReceivedChangeCounts()
                               : TFileHandlerService::TReceivedCounts{};
        job->SetSendAttempts(job->SendAttempts() + 1);
        teilnehmer->LastConnect = now;
        TOutgoing out{job, teilnehmer, patient, mandant, user, deliberate, VersandStatusNone, 0, {}};
        if (deliberate && !MarkSent(out)) {
            changed.push_back(job);
            continue;
        }
        // A large order would hold the loop for its copy, its row, its
        // encryption and its sending at once: it goes in steps of its own.
        if (const qint64 bytes = out.JobRecord().size(); bytes >= StepwiseRecordBytes) {
            // One whose encrypted job alone passes the size limit is refused
            // at once, as the order would be: the partner would never take it.
            const qint64 cipher = (16 + (bytes / 16 + 1) * 16 + 2) / 3 * 4;
            if (cipher > qint64(SocketEnums::MaxOrderBytes)) {
                changed.push_back(job);
                Refuse(*job, QStringLiteral("der Auftrag ist mit %1 Bytes größer als die Grenze von %2 Bytes")
                                 .arg(cipher)
                                 .arg(SocketEnums::MaxOrderBytes));
                continue;
            }
            StartLarge(out, beforeMark);
            continue;
        }
        changed.push_back(job);
        if (deliberate && !StageCopy(out, copies))
            continue;
        outgoing.push_back(std::move(out));
        // A long queue goes in parts: no sync carries an unbounded amount of
        // written data, and the first orders need not wait for the last.
        if (copies.Count() >= partSize && !dispatch())
            break;
    }
    dispatch();
    unsaved.dismiss();
}

bool TSendManager::JournalChanged(const std::vector<TSendJob*>& Changed,
                                  const TFileHandlerService::TReceivedCounts& Before,
                                  const QHash<quint64, QByteArray>& Records)
{
    if (!FileHandlerService)
        return false;
    TTableJournal::TParts rows;
    rows.reserve(Changed.size());
    bool whole = true;
    for (TSendJob* job : Changed) {
        QByteArray record = Records.value(job->ChangeStamp());
        if (record.isEmpty())
            record = job->SaveToString();
        // A row that cannot be written stays to the save timer, and so do the
        // other changes of the part.
        if (record.isEmpty())
            whole = false;
        else
            rows.emplace_back(TFileHandlerService::JournalSendJob, std::move(record));
    }
    if (!FileHandlerService->JournalReceived(rows))
        return false;
    if (whole)
        FileHandlerService->ChangedForJournal(Before);
    return true;
}

void TSendManager::ForgetClosedLinks()
{
    for (auto it = FSent.begin(); it != FSent.end();) {
        TTeilnehmer* teilnehmer = Teilnehmers->TeilnehmerOfID(it.key());
        if (teilnehmer && LinkLoggedIn(*teilnehmer) && LinkLoginNumber(*teilnehmer) == it->LoginNumber)
            ++it;
        else
            it = FSent.erase(it);
    }
}

bool TSendManager::SentOnCurrentLink(TTeilnehmer& Teilnehmer, const TSendJob& Job) const
{
    const auto it = FSent.constFind(Teilnehmer.ID());
    return it != FSent.constEnd() && it->LoginNumber == LinkLoginNumber(Teilnehmer) &&
           it->SendJobIDs.contains(Job.ID());
}

void TSendManager::RememberSent(TTeilnehmer& Teilnehmer, const TSendJob& Job, const QByteArray& MessageID,
                                qint64 Bytes)
{
    TSentOnLink& sent = FSent[Teilnehmer.ID()];
    const quint64 login = LinkLoginNumber(Teilnehmer);
    if (sent.LoginNumber != login)
        sent = TSentOnLink{login, {}, {}, {}, 0};
    sent.SendJobIDs.insert(Job.ID());
    sent.SendJobOfMessage.insert(MessageID, Job.ID());
    // The orders before it on the connection go first.
    const double now = Clock::Now();
    sent.BusyUntil = std::max(sent.BusyUntil, now) + double(Bytes) * 1000 / AnswerBytesPerSecond / MsPerDay;
    sent.AnswerDue.insert(Job.ID(), sent.BusyUntil + ServiceIntervals::Scaled(IdleLimit) / MsPerDay);
}

void TSendManager::AnswerCame(const TTeilnehmer* Sender, const TSocketMessage& SocketMessage)
{
    if (!Sender)
        return;
    const auto sent = FSent.find(Sender->ID());
    if (sent == FSent.end())
        return;
    const QByteArray id = SocketMessage.Parameter1.isEmpty()
                              ? sent->SendJobOfMessage.value(SocketMessage.MessageID)
                              : SocketMessage.Parameter1;
    sent->AnswerDue.remove(id);
}

bool TSendManager::AwaitsAnswer(TTeilnehmer& Teilnehmer, double Now) const
{
    const auto sent = FSent.constFind(Teilnehmer.ID());
    if (sent == FSent.constEnd() || sent->LoginNumber != LinkLoginNumber(Teilnehmer))
        return false;
    return std::any_of(sent->AnswerDue.cbegin(), sent->AnswerDue.cend(),
                       [Now](double Due) { return Now <= Due; });
}

bool TSendManager::AwaitsBefunde(const TTeilnehmer& Teilnehmer, double Now) const
{
    if (Teilnehmer.OffeneBefundabrufe() == 0 || !FEndsFetches.contains(Teilnehmer.ID()))
        return false;
    const double due =
        ServiceIntervals::Scaled(IdleLimit) + double(FetchAnswerBytes) * 1000 / AnswerBytesPerSecond;
    return Now - Teilnehmer.LastConnect <= due / MsPerDay;
}

bool TSendManager::MarkSent(TOutgoing& Outgoing)
{
    TSendJob& job = *Outgoing.Job;
    // The identifier names the copy's file.
    if (!WMisc::IsGUIDText(job.ID())) {
        Report(ptError, PassText + QStringLiteral("die SendJob-ID ") + Text(Printable(job.ID())) +
                            QStringLiteral(" ist ungültig, der Auftrag wird nicht versendet!"));
        return false;
    }
    Outgoing.OldVersandStatus = job.VersandStatus();
    Outgoing.OldSendet = job.Sendet();
    Outgoing.OldMessageID = job.MessageID();
    // A new order for the partner, also when the operator sends a job again.
    job.SetMessageID(WMisc::NewGUIDText());
    job.SetVersandStatus(VersandStatusImVersand);
    job.SetSendet(Clock::Now());
    Outgoing.JobRecord();
    return true;
}

bool TSendManager::StageCopy(TOutgoing& Outgoing, FileSystem::TAtomicFileBatch& Copies)
{
    const QString file = VonPraxisFileName(Outgoing.Job->ID());
    const QByteArray& record = Outgoing.JobRecord();
    QString error = QStringLiteral("Datensatz nicht lesbar");
    if (!record.isEmpty() &&
        FileSystem::MakePath(FolderDefs::DatabaseFolder + QStringLiteral("/VonPraxis"), &error) &&
        Copies.Add(file, record, &error)) {
        Outgoing.CopyStaged = true;
        return true;
    }
    CopyFailed(Outgoing, error);
    return false;
}

void TSendManager::CopyFailed(const TOutgoing& Outgoing, const QString& Error)
{
    Report(ptError,
           PassText + QStringLiteral("die Kopie ") + VonPraxisFileName(Outgoing.Job->ID()) +
               QStringLiteral(" konnte nicht geschrieben werden, der Auftrag wird nicht versendet: ") +
               Error);
    Outgoing.Unmark();
}

void TSendManager::KeepCopies(FileSystem::TAtomicFileBatch& Copies, std::vector<TOutgoing>& Outgoing)
{
    if (Copies.IsEmpty())
        return;
    QHash<QString, QString> failed;
    Copies.Commit(nullptr, &failed);
    // A job whose copy is not on disk goes back to its mark and does not go.
    const auto lost = [&failed](TOutgoing& o) {
        if (!o.CopyStaged)
            return false;
        o.CopyStaged = false;
        const auto it = failed.constFind(VonPraxisFileName(o.Job->ID()));
        if (it == failed.constEnd())
            return false;
        CopyFailed(o, *it);
        return true;
    };
    Outgoing.erase(std::remove_if(Outgoing.begin(), Outgoing.end(), lost), Outgoing.end());
}

void TSendManager::Send(TOutgoing& Outgoing, const QByteArray& EncryptedJob)
{
    TSendJob& job = *Outgoing.Job;
    TTeilnehmer& teilnehmer = *Outgoing.Teilnehmer;
    if (job.SendJobType() == SendJobTypeLaborauftrag)
        teilnehmer.SetBefundAnfrageActiv(true);
    QByteArray patient;
    QByteArray data = EncryptedJob;
    const QByteArray patientRecord = Outgoing.Patient->SaveToString();
    const QByteArray jobRecord = Outgoing.JobRecord();
    // An order without its records would reach the laboratory as an empty one.
    if (patientRecord.isEmpty() || jobRecord.isEmpty() ||
        !CryptUtils::EncryptAES128String(patientRecord, teilnehmer.Schlüssel(), patient) ||
        (data.isEmpty() && !CryptUtils::EncryptAES128String(jobRecord, teilnehmer.Schlüssel(), data))) {
        Report(ptError, PassText + QStringLiteral("der Auftrag an ") + Text(teilnehmer.DisplayString()) +
                            QStringLiteral(" konnte nicht verschlüsselt werden!"));
        return;
    }
    Log(PassText + QStringLiteral("send Job to ") + Text(teilnehmer.DisplayString()) + QStringLiteral(" / ") +
        Text(Outgoing.Patient->DisplayString()));
    std::unique_ptr<TSocketMessage> message = teilnehmer.CreateSocketMessage(
        MessageTypeServiceCommand, msLaborauftrag, Outgoing.Mandant->SaveToString(),
        Outgoing.User->SaveToString(), teilnehmer.SaveToString(), patient, data, UpdateActionEmpty, job.ID());
    // The partner refuses a larger order unread; it would never be taken.
    const qint64 size = message->StreamedSize();
    if (size > qint64(SocketEnums::MaxOrderBytes)) {
        Refuse(job, QStringLiteral("der Auftrag ist mit %1 Bytes größer als die Grenze von %2 Bytes")
                        .arg(size)
                        .arg(SocketEnums::MaxOrderBytes));
        return;
    }
    const QByteArray messageID = message->MessageID;
    // A job that did not go out stays in its sending state and goes with a
    // later pass over this or the next connection.
    if (!LinkSend(teilnehmer, std::move(message)))
        return;
    RememberSent(teilnehmer, job, messageID, size);
    Offered(Outgoing);
}

// ---------------------------------------------------------------------------
// Large orders in steps

struct TSendManager::TLarge
{
    enum class TStep { Copy, Synced, Journal, Encrypt, Send };
    TStep Step = TStep::Copy;
    // Looked up anew at each step: the operator may delete the job meanwhile.
    QByteArray JobID;
    // Its link is in use while the order is prepared.
    QByteArray TeilnehmerID;
    bool Deliberate = true;
    // The mark's MessageID, and the job as it was before, to go back to
    // while the sending state is not durable.
    QByteArray MessageID;
    TVersandStatus OldVersandStatus = VersandStatusNone;
    double OldSendet = 0;
    QByteArray OldMessageID;
    QByteArray Record;
    quint64 RecordStamp = 0;
    TFileHandlerService::TReceivedCounts Before{};
    // The counts right after the mark: a table changed since then has a
    // change the order's journal record does not hold.
    TFileHandlerService::TReceivedCounts AfterMark{};
    FileSystem::TAtomicFileBatch Copy;
    std::unique_ptr<CryptUtils::TAES128Encryption> Encryption;
    int StepsTaken = 0;
};

int TSendManager::LargeSteps() const
{
    return FLarge.empty() ? 0 : FLarge.front()->StepsTaken;
}

bool TSendManager::IsLarge(const QByteArray& SendJobID) const
{
    return std::any_of(FLarge.begin(), FLarge.end(), [&SendJobID](const std::unique_ptr<TLarge>& Large) {
        return Large->JobID.compare(SendJobID, Qt::CaseInsensitive) == 0;
    });
}

bool TSendManager::PreparesLarge(const TTeilnehmer& Teilnehmer) const
{
    return std::any_of(FLarge.begin(), FLarge.end(), [&Teilnehmer](const std::unique_ptr<TLarge>& Large) {
        return Large->TeilnehmerID == Teilnehmer.ID();
    });
}

void TSendManager::StartLarge(TOutgoing& Outgoing, const TFileHandlerService::TReceivedCounts& Before)
{
    auto large = std::make_unique<TLarge>();
    large->JobID = Outgoing.Job->ID();
    large->TeilnehmerID = Outgoing.Teilnehmer->ID();
    large->Deliberate = Outgoing.Deliberate;
    large->MessageID = Outgoing.Job->MessageID();
    large->OldVersandStatus = Outgoing.OldVersandStatus;
    large->OldSendet = Outgoing.OldSendet;
    large->OldMessageID = Outgoing.OldMessageID;
    large->Record = Outgoing.JobRecord();
    large->RecordStamp = Outgoing.RecordStamp;
    large->Before = Before;
    if (FileHandlerService)
        large->AfterMark = FileHandlerService->ReceivedChangeCounts();
    // An order delivered again has its copy and its state on disk already.
    if (!Outgoing.Deliberate)
        large->Step = TLarge::TStep::Encrypt;
    FLarge.push_back(std::move(large));
    if (!FTimerLarge) {
        FTimerLarge = std::make_unique<QTimer>();
        FTimerLarge->setSingleShot(true);
        QObject::connect(FTimerLarge.get(), &QTimer::timeout, FTimerLarge.get(), [this] { AdvanceLarge(); });
    }
    // Its first step comes once the pass has handed the loop back.
    if (!FTimerLarge->isActive())
        FTimerLarge->start(0);
}

void TSendManager::Unmark(const TLarge& Large)
{
    TSendJob* job = SendJobs ? SendJobs->SendJobOfID(Large.JobID) : nullptr;
    if (!job || !Large.Deliberate || job->MessageID() != Large.MessageID)
        return;
    job->SetVersandStatus(Large.OldVersandStatus);
    job->SetSendet(Large.OldSendet);
    job->SetMessageID(Large.OldMessageID);
}

void TSendManager::AdvanceLarge()
{
    if (FAdvancingLarge)
        return;
    FAdvancingLarge = true;
    QElapsedTimer turn;
    turn.start();
    bool wait = false;
    while (!FLarge.empty() && turn.elapsed() < LargeTurnMs) {
        TLarge& large = *FLarge.front();
        wait = large.StepsTaken > 0 && HoldLarge && HoldLarge();
        if (wait)
            break;
        const TLarge::TStep step = large.Step;
        bool through = true;
        try {
            through = LargeStep(large);
        } catch (const std::exception& e) {
            Report(ptException, PassText + QString::fromUtf8(e.what()));
            if (large.Step < TLarge::TStep::Encrypt)
                Unmark(large);
        }
        ++large.StepsTaken;
        if (through) {
            FLarge.pop_front();
            continue;
        }
        // The copy's sync runs in the kernel: it is looked at again shortly.
        wait = step == TLarge::TStep::Synced && large.Step == step;
        if (wait)
            break;
    }
    FAdvancingLarge = false;
    // Between two turns the loop serves everyone else.
    if (!FLarge.empty() && !FTimerLarge->isActive())
        FTimerLarge->start(wait ? 1 : 0);
}

bool TSendManager::LargeStep(TLarge& Large)
{
    using TStep = TLarge::TStep;
    TSendJob* job = SendJobs ? SendJobs->SendJobOfID(Large.JobID) : nullptr;
    // Deleted, or sent another way meanwhile: nothing is left to do.
    if (!job || job->VersandStatus() != VersandStatusImVersand || job->MessageID() != Large.MessageID)
        return true;
    const QString file = VonPraxisFileName(Large.JobID);
    const auto failed = [&](const QString& Error) {
        Report(ptError,
               PassText + QStringLiteral("die Kopie ") + file +
                   QStringLiteral(" konnte nicht geschrieben werden, der Auftrag wird nicht versendet: ") +
                   Error);
        Unmark(Large);
        return true;
    };
    switch (Large.Step) {
    case TStep::Copy: {
        QString error = QStringLiteral("Datensatz nicht lesbar");
        if (Large.Record.isEmpty() ||
            !FileSystem::MakePath(FolderDefs::DatabaseFolder + QStringLiteral("/VonPraxis"), &error) ||
            !Large.Copy.Add(file, Large.Record, &error))
            return failed(error);
        Large.Copy.StartCommit();
        Large.Step = TStep::Synced;
        return false;
    }
    case TStep::Synced: {
        QString error;
        QHash<QString, QString> lost;
        const std::optional<bool> kept = Large.Copy.CommitStep(false, &error, &lost);
        if (!kept)
            return false;
        if (!*kept)
            return failed(lost.value(file, error));
        Large.Step = TStep::Journal;
        return false;
    }
    case TStep::Journal: {
        // The sending state must be on disk before the order leaves: after a
        // crash the job is then delivered again, never forgotten.
        // Only a table nobody changed since the mark is covered by this
        // record; another change (an acknowledgement meanwhile) stays to the
        // save timer.
        TFileHandlerService::TReceivedCounts covered = Large.Before;
        if (FileHandlerService) {
            const TFileHandlerService::TReceivedCounts now = FileHandlerService->ReceivedChangeCounts();
            for (size_t i = 0; i < covered.size(); ++i)
                if (now[i] != Large.AfterMark[i])
                    covered[i] = std::numeric_limits<quint64>::max();
        }
        if (!JournalChanged({job}, covered, {{Large.RecordStamp, Large.Record}})) {
            Report(ptError, PassText + QStringLiteral("die Sendeaufträge konnten nicht gespeichert werden, "
                                                      "angestoßene Aufträge werden nicht versendet!"));
            Unmark(Large);
            return true;
        }
        Large.Step = TStep::Encrypt;
        return false;
    }
    case TStep::Encrypt: {
        TTeilnehmer* teilnehmer = Teilnehmers ? Teilnehmers->TeilnehmerOfID(job->TeilnehmerID()) : nullptr;
        // What cannot go now goes with a later pass, which reports why.
        if (!teilnehmer)
            return true;
        if (job->ChangeStamp() != Large.RecordStamp) {
            Large.Record = SendJobRecord(*job);
            Large.RecordStamp = job->ChangeStamp();
            Large.Encryption.reset();
        }
        if (!Large.Encryption)
            Large.Encryption =
                std::make_unique<CryptUtils::TAES128Encryption>(Large.Record, teilnehmer->Schlüssel());
        const std::optional<bool> encrypted = Large.Encryption->Step(EncryptSliceBytes);
        if (!encrypted)
            return false;
        if (!*encrypted) {
            Report(ptError, PassText + QStringLiteral("der Auftrag an ") + Text(teilnehmer->DisplayString()) +
                                QStringLiteral(" konnte nicht verschlüsselt werden!"));
            return true;
        }
        Large.Step = TStep::Send;
        return false;
    }
    case TStep::Send: {
        TTeilnehmer* teilnehmer = Teilnehmers ? Teilnehmers->TeilnehmerOfID(job->TeilnehmerID()) : nullptr;
        TPatient* patient = Patienten ? Patienten->PatientOfID(job->PatientenID()) : nullptr;
        TMandant* mandant = Mandanten ? Mandanten->MandantOfID(job->MandantenID()) : nullptr;
        TUser* user = mandant ? mandant->Users()->UserOfID(job->UserID()) : nullptr;
        // The job changed, or its link went, meanwhile: a later pass sends it.
        if (job->ChangeStamp() != Large.RecordStamp ||
            !WhyNotSendable(*job, teilnehmer, patient, mandant, user).isEmpty() ||
            !LinkLoggedIn(*teilnehmer)) {
            SendSoon();
            return true;
        }
        TOutgoing out{job, teilnehmer, patient, mandant, user, Large.Deliberate, VersandStatusNone, 0, {}};
        out.Record = Large.Record;
        out.RecordStamp = Large.RecordStamp;
        // Every client sees the job go, so no editor holds it as marked.
        if (Large.Deliberate && MessageHandlerService) {
            MessageHandlerService->SendToAllClientsSendJobRecord(job, out.Record);
            FToldUnreachable.remove(job->ID());
        }
        Send(out, Large.Encryption->TakeResult());
        LinkFlush(*teilnehmer);
        return true;
    }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Back-off

int TSendManager::BackOffDelayMs(int Step)
{
    if (Step <= 0)
        return 0;
    qint64 delay = BackOffFirstDelay;
    for (int i = 1; i < Step && delay < BackOffMaxDelay; ++i)
        delay *= 2;
    return ServiceIntervals::Scaled(int(std::min<qint64>(delay, BackOffMaxDelay)));
}

namespace {

QString DelayText(int Ms)
{
    return Ms >= 60000 ? QStringLiteral("%1 Minuten").arg(qRound(Ms / 60000.0))
                       : QStringLiteral("%1 Sekunden").arg(qRound(Ms / 1000.0));
}

} // namespace

QString TSendManager::WhyNotSendable(const TSendJob& Job, const TTeilnehmer* Teilnehmer,
                                     const TPatient* Patient, const TMandant* Mandant, const TUser* User)
{
    if (!WMisc::IsGUIDText(Job.ID()))
        return QStringLiteral("die SendJob-ID ") + Text(Printable(Job.ID())) +
               QStringLiteral(" ist ungültig");
    const auto unknown = [](const char* What, const QByteArray& ID) {
        return QString::fromUtf8(What) + Text(Printable(ID)) + QStringLiteral(" ist unbekannt");
    };
    if (!Teilnehmer)
        return unknown("der Teilnehmer ", Job.TeilnehmerID());
    if (!Patient)
        return unknown("der Patient ", Job.PatientenID());
    if (!Mandant)
        return unknown("der Mandant ", Job.MandantenID());
    if (!User)
        return unknown("der Arzt ", Job.UserID());
    if (Teilnehmer->Schlüssel().isEmpty())
        return QStringLiteral("der Schlüssel von ") + Text(Teilnehmer->DisplayString()) +
               QStringLiteral(" ist leer");
    return {};
}

void TSendManager::HoldBack(TSendJob& Job, const QString& Reason, double Now)
{
    THeld& held = FHeld[Job.ID()];
    if (held.Reports > 0 && held.Reason == Reason && Now < held.NextReport)
        return;
    ++held.Reports;
    held.Reason = Reason;
    const int delay = BackOffDelayMs(held.Reports);
    held.NextReport = Now + delay / MsPerDay;
    // The operator sees the attempts on the job.
    Job.SetSendAttempts(Job.SendAttempts() + 1);
    Report(ptError, PassText + QStringLiteral("der Auftrag ") + Text(Job.DisplayString()) +
                        QStringLiteral(" (") + Text(Job.ID()) +
                        QStringLiteral(") kann nicht versendet werden, ") + Reason +
                        QStringLiteral("! Nächste Meldung in ") + DelayText(delay) + QLatin1Char('.'));
}

bool TSendManager::OfferDue(const TSendJob& Job, double Now) const
{
    const auto it = FOffered.constFind(Job.ID());
    return it == FOffered.constEnd() || Now >= it->NextDue;
}

void TSendManager::Offered(const TOutgoing& Outgoing)
{
    const TSendJob& job = *Outgoing.Job;
    // Sent on purpose: a new order, whose offers count afresh.
    if (Outgoing.Deliberate)
        FOffered.remove(job.ID());
    TOffered& offered = FOffered[job.ID()];
    ++offered.Count;
    // The next connection may carry an order once more at once (the last one
    // may have dropped before the acknowledgement); after that the pauses grow.
    const int delay = BackOffDelayMs(offered.Count - 1);
    offered.NextDue = Clock::Now() + delay / MsPerDay;
    if (offered.Count < 2)
        return;
    Report(ptWarning,
           PassText + QStringLiteral("der Auftrag ") + Text(job.DisplayString()) + QStringLiteral(" (") +
               Text(job.ID()) +
               QStringLiteral(") ist nicht bestätigt worden (falscher Schlüssel, unlesbarer Auftrag oder "
                              "Fehler beim Partner) und geht zum %1. Mal; ")
                   .arg(offered.Count) +
               QStringLiteral("ohne Bestätigung der nächste Versuch in ") +
               DelayText(BackOffDelayMs(offered.Count)) + QLatin1Char('.'));
}

void TSendManager::ForgetSettledJobs()
{
    const auto forget = [](auto& ByJob) {
        for (auto it = ByJob.begin(); it != ByJob.end();) {
            const TSendJob* job = SendJobs->SendJobOfID(it.key());
            const bool settled = !job || (job->VersandStatus() != VersandStatusAnstoßen &&
                                          job->VersandStatus() != VersandStatusImVersand);
            it = settled ? ByJob.erase(it) : std::next(it);
        }
    };
    forget(FOffered);
    forget(FHeld);
    forget(FToldUnreachable);
}

// ---------------------------------------------------------------------------
// Idle links and result requests

void TSendManager::TimerCloseSocketOnTimer()
{
    TTickGuard guard(FTimerCloseSocket.get());
    if (!Teilnehmers)
        return;
    try {
        const double limit = ServiceIntervals::Scaled(IdleLimit) / MsPerDay;
        const double now = Clock::Now();
        for (int i = 0; i < Teilnehmers->Count(); ++i) {
            TTeilnehmer* teilnehmer = Teilnehmers->GetItem(i);
            if (!LinkConnected(*teilnehmer) || now - teilnehmer->LastConnect <= limit ||
                AwaitsAnswer(*teilnehmer, now) || AwaitsBefunde(*teilnehmer, now) ||
                PreparesLarge(*teilnehmer))
                continue;
            Log(QStringLiteral(
                "TSendManager.TimerCloseSocketOnTimer... offene Teilnehmer.Connection wird wegen "
                "Leehlauf wieder geschlossen..."));
            teilnehmer->LastConnect = 0;
            teilnehmer->DoDisconnect();
        }
    } catch (const std::exception& e) {
        Report(ptException,
               QStringLiteral("TSendManager.TimerCloseSocketOnTimer... ") + QString::fromUtf8(e.what()));
    }
}

void TSendManager::BefundeAnfragen(TTeilnehmer* Teilnehmer, const QByteArray& Auftragsnummer)
{
    if (!Teilnehmer)
        return;
    Teilnehmer->memAuftragsnummer = Auftragsnummer;
    if (LinkLoggedIn(*Teilnehmer)) {
        // The partner offers again what this link was sent and did not
        // confirm once the practice asks after the end of that answer; asked
        // before it, it would send again what is being filed here.
        if (Teilnehmer->OffeneBefundabrufe() > 0 && FEndsFetches.contains(Teilnehmer->ID())) {
            FAskAfterFetch.insert(Teilnehmer->ID(), LinkLoginNumber(*Teilnehmer));
            // A link that closes meanwhile tells whoever asked that the
            // request did not go.
            Teilnehmer->SetConnectionType(ConnectionTypeBefundeAnfragen);
            return;
        }
        Teilnehmer->DoBefundeAnfragen();
        return;
    }
    // A link still logging in asks right after its login.
    Teilnehmer->SetConnectionType(ConnectionTypeBefundeAnfragen);
    if (!LinkConnected(*Teilnehmer))
        LinkConnect(*Teilnehmer);
}

void TSendManager::AskAfterFetch(TTeilnehmer& Teilnehmer)
{
    const auto waiting = FAskAfterFetch.constFind(Teilnehmer.ID());
    if (waiting == FAskAfterFetch.cend() || Teilnehmer.OffeneBefundabrufe() > 0)
        return;
    const quint64 login = *waiting;
    FAskAfterFetch.erase(waiting);
    // A link closed meanwhile has told whoever asked.
    if (LinkLoggedIn(Teilnehmer) && LinkLoginNumber(Teilnehmer) == login)
        Teilnehmer.DoBefundeAnfragen();
}

// ---------------------------------------------------------------------------
// The partner's answers

void TSendManager::Refuse(TSendJob& Job, const QString& Why)
{
    FOffered.remove(Job.ID());
    Job.SetVersandStatus(VersandStatusNone);
    Report(ptError, PassText + QStringLiteral("der Auftrag ") + Text(Job.DisplayString()) +
                        QStringLiteral(" (") + Text(Job.ID()) + QStringLiteral(") wird nicht versendet, ") +
                        Why + QStringLiteral("! Er ist wieder ein Entwurf."));
    if (MessageHandlerService)
        MessageHandlerService->SendToAllClientsSendJob(&Job);
}

void TSendManager::OrderRefused(TTeilnehmer* Sender, const TSocketMessage& SocketMessage)
{
    // The partner names the job when it could read that far; else the
    // message it answers tells which order that was.
    QByteArray id = SocketMessage.Parameter1;
    if (id.isEmpty() && Sender) {
        const auto sent = FSent.constFind(Sender->ID());
        if (sent != FSent.constEnd())
            id = sent->SendJobOfMessage.value(SocketMessage.MessageID);
    }
    TSendJob* job = id.isEmpty() ? nullptr : SendJobs->SendJobOfID(id);
    const QString why = CodePage::AnsiToUnicode(SocketMessage.Parameter3.left(1000));
    if (!job || (Sender && job->TeilnehmerID().compare(Sender->ID(), Qt::CaseInsensitive) != 0)) {
        Report(ptError, QStringLiteral("BadLaborauftrag... ") +
                            (Sender ? Text(Sender->DisplayString()) : QString()) +
                            QStringLiteral(" weist einen unbekannten Auftrag ab: ") + why);
        return;
    }
    // Marked for sending once more since: that is a new order.
    if (job->VersandStatus() != VersandStatusImVersand)
        return;
    Refuse(*job, QStringLiteral("der Partner ") + (Sender ? Text(Sender->DisplayString()) : QString()) +
                     QStringLiteral(" weist ihn ab: ") + why);
}

void TSendManager::SameEventHandlerOnAckLaborauftrag(TTeilnehmer* Sender, TSocketMessage* SocketMessage)
{
    if (!SocketMessage || !SendJobs)
        return;
    AnswerCame(Sender, *SocketMessage);
    if (SocketMessage->Command == msBadLaborauftrag) {
        OrderRefused(Sender, *SocketMessage);
        return;
    }
    const QByteArray id = SocketMessage->Parameter1;
    TSendJob* job = SendJobs->SendJobOfID(id);
    if (!job) {
        Log(QStringLiteral("AckLaborauftrag... SendJob-ID ") + Text(Printable(id)) +
            QStringLiteral(" lokal unbekannt!"));
        return;
    }
    // Only the partner the job went to can have it.
    if (Sender && job->TeilnehmerID().compare(Sender->ID(), Qt::CaseInsensitive) != 0) {
        Report(ptError, QStringLiteral("AckLaborauftrag... SendJob-ID ") + Text(Printable(id)) +
                            QStringLiteral(" gehört nicht zu ") + Text(Sender->DisplayString()) +
                            QStringLiteral("!"));
        return;
    }
    // The operator has asked for the job to go once more since: that order
    // is still to be delivered.
    if (job->VersandStatus() == VersandStatusAnstoßen) {
        Log(QStringLiteral("AckLaborauftrag... SendJob-ID ") + Text(id) +
            QStringLiteral(" ist erneut zum Versand angestoßen."));
        return;
    }
    job->SetVersandStatus(VersandStatusVersendet);
    job->SetSendet(Clock::Now());
    FOffered.remove(job->ID());
    if (MessageHandlerService) {
        MessageHandlerService->SendToAllClientsAckLaborauftrag(*SocketMessage, job);
        // The row too: the clients then hold the service's time of sending.
        // Written only for a client that needs it whole.
        MessageHandlerService->SendToAllClientsSendJob(job);
    }
}

namespace {

// Made for reading, so that a record without an identifier is told from one
// with: it would be filed as a new row under a made-up one.
TBefundJob BefundJobForReading()
{
    TRowForReading forReading;
    return TBefundJob(nullptr);
}

bool SameID(const QByteArray& A, const QByteArray& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// The partner's name for a report.
QString Shown(const TTeilnehmer* Teilnehmer)
{
    return Teilnehmer ? Text(Printable(Teilnehmer->DisplayString())) : QStringLiteral("?");
}

} // namespace

bool TSendManager::SentOrder(const QByteArray& SendJobID, QByteArray& TeilnehmerID,
                             QByteArray& Auftragsnummer)
{
    if (const TSendJob* job = SendJobs ? SendJobs->SendJobOfID(SendJobID) : nullptr) {
        TeilnehmerID = job->TeilnehmerID();
        Auftragsnummer = job->Auftragsnummer();
        return true;
    }
    // The identifier names the copy's file.
    if (!WMisc::IsGUIDText(SendJobID))
        return false;
    QByteArray record;
    TSendJob copy(nullptr);
    if (!FileSystem::ReadWholeFile(VonPraxisFileName(SendJobID), record, nullptr,
                                   TSocketRW::DefaultFrameLimit) ||
        !copy.LoadFromString(record) || !SameID(copy.ID(), SendJobID))
        return false;
    TeilnehmerID = copy.TeilnehmerID();
    Auftragsnummer = copy.Auftragsnummer();
    return true;
}

bool TSendManager::TakeBefundJob(const TTeilnehmer* Sender, const TSocketMessage& SocketMessage,
                                 const char* Method, TBefundJob& Received) const
{
    const QString prefix =
        QStringLiteral("TQuorvexService.") + QString::fromUtf8(Method) + QStringLiteral("... ");
    if (!Received.LoadFromString(SocketMessage.Data) || Received.ID().isEmpty() || Received.IDMadeUp()) {
        Report(ptError, prefix + QStringLiteral("der Befund ist nicht lesbar (") +
                            QString::number(SocketMessage.Data.size()) + QStringLiteral(" Bytes)!"));
        return false;
    }
    const auto refuse = [&](const QString& Why) {
        Report(ptError, prefix + QStringLiteral("der Befund ") + Text(Printable(Received.ID())) +
                            QStringLiteral(" von ") + Shown(Sender) + QStringLiteral(" wird abgewiesen, ") +
                            Why + QStringLiteral("!"));
        return false;
    };
    if (!Sender)
        return refuse(QStringLiteral("er kam über keine Teilnehmer-Verbindung"));
    // A partner answers only the orders sent to it.
    QByteArray teilnehmerID;
    QByteArray auftragsnummer;
    if (!SentOrder(Received.SendJobID(), teilnehmerID, auftragsnummer))
        return refuse(QStringLiteral("sein Auftrag (SendJob-ID ") + Text(Printable(Received.SendJobID())) +
                      QStringLiteral(") ist hier unbekannt"));
    if (!SameID(teilnehmerID, Sender->ID()))
        return refuse(QStringLiteral("sein Auftrag ") + Text(Printable(Received.SendJobID())) +
                      QStringLiteral(" ging an einen anderen Teilnehmer"));
    // The order number names the result's files, which the information
    // system files under that order: it is the number of the order answered.
    const QByteArray raw = Received.AuftragsNummerRaw();
    if (Received.Auftragsnummer() != auftragsnummer ||
        (raw != auftragsnummer && !raw.startsWith(auftragsnummer + '_')))
        return refuse(QStringLiteral("die Auftragsnummer ") + Text(Printable(raw)) +
                      QStringLiteral(" ist nicht die seines Auftrags ") + Text(Printable(auftragsnummer)));
    // Fetched again, a result updates its row; another partner's row is not
    // its to replace.
    if (const TBefundJob* filed = ReceiverBefundJobs->BefundJobOfID(Received.ID())) {
        QByteArray owner;
        if (!SentOrder(filed->SendJobID(), owner, auftragsnummer) || !SameID(owner, Sender->ID()))
            return refuse(QStringLiteral("seine Befund-ID gehört zum Befund eines anderen Auftrags"));
    }
    // Nor a result of another partner's that is being filed: its row comes
    // once its files are there.
    if (IsFiling(Received.ID()) && !IsFiling(Received.ID(), Sender->ID()))
        return refuse(QStringLiteral("seine Befund-ID gehört zum Befund eines anderen Auftrags"));
    return true;
}

TBefundJob* TSendManager::MergeBefundJob(const TBefundJob& Received)
{
    TBefundJob* job = ReceiverBefundJobs->BefundJobOfID(Received.ID());
    if (!job)
        job = ReceiverBefundJobs->Add();
    job->Assign(&Received);
    ReceiverBefundJobs->Change();
    return job;
}

void TSendManager::SameEventHandlerOnImportBefund(TTeilnehmer* Sender, TSocketMessage* SocketMessage)
{
    if (!SocketMessage || !ReceiverBefundJobs)
        return;
    Log(ImportText + QStringLiteral("importiere Befund..."));
    TBefundJob received = BefundJobForReading();
    if (!TakeBefundJob(Sender, *SocketMessage, "SameEventHandlerOnImportBefund", received))
        return;
    received.SetEingang(Clock::Now());
    // The partner's file names are paths on its machine: the row names only
    // the files filed here, and a result not filed names none.
    received.SetLDTDateiname({});
    received.SetPDFDateiname({});
    // Results for this site name one of its own practices; the files of
    // another's are not this site's to hand to its information system.
    const bool ownPractice = Mandanten && Mandanten->MandantOfBSNR(received.BSNR());
    if (!ownPractice) {
        received.SetIsCorrupted(true);
        received.SetErrorText(
            "Falscher Mandant im Befund! " +
            StringsAndCharsUtils::PrintableLeft(received.BSNR(), TBefundabrufEnde::MaxGrund));
        Report(ptError,
               ImportText + QStringLiteral("der Befund ") + Text(Printable(received.ID())) +
                   QStringLiteral(" von ") + Shown(Sender) + QStringLiteral(" ist für BSNR ") +
                   Text(Printable(received.BSNR())) +
                   QStringLiteral(", keinen Mandanten dieses Standorts; es wird keine Datei gespeichert!"));
    }
    // The order number names the files; it comes from the partner.
    if (!IsSafeAuftragsnummer(received.AuftragsNummerRaw())) {
        const QByteArray raw = Printable(received.AuftragsNummerRaw());
        Report(ptError, ImportText + QStringLiteral("ungültige Auftragsnummer ") + Text(raw) +
                            QStringLiteral(", es wird keine Datei gespeichert!"));
        AddErrorText(received, TableUtils::Ansi("Ungültige Auftragsnummer im Befund! ") + raw);
    } else if (ownPractice) {
        std::vector<TBefundFiling::TFile> files = ResultFiles(received, *SocketMessage);
        qint64 bytes = 0;
        for (const TBefundFiling::TFile& file : files)
            bytes += file.Content.size();
        auto filing = std::make_unique<TBefundFiling>(std::move(files), MaxNumberedBefund);
        // Behind a filing under way any result waits its turn: a name that
        // filing chose must not be taken from under it.
        if ((bytes >= StepwiseBefundBytes || IsFilingBefund()) && Sender) {
            StartFiling(*Sender, received, std::move(filing));
            return;
        }
        while (!filing->Step(true)) {
        }
        Filed(received, *filing);
    }
    // A result not filed whole is not confirmed: the laboratory keeps
    // offering it, and the row shows why.
    Keep(Sender ? Sender->ID() : QByteArray(), Sender ? LinkLoginNumber(*Sender) : 0, received);
}

std::vector<TBefundFiling::TFile> TSendManager::ResultFiles(TBefundJob& Job,
                                                            const TSocketMessage& SocketMessage)
{
    const QString raw = Text(Job.AuftragsNummerRaw());
    // The PDF goes first: a practice system that takes each LDT as it
    // appears then finds its PDF beside it.
    TBefundFiling::TFile files[] = {
        {QStringLiteral("PDF"),
         ServiceOptions ? ServiceOptions->PDFAblageFolder() : QString(),
         raw + QStringLiteral(".pdf"),
         SocketMessage.Parameter4,
         {},
         {}},
        {QStringLiteral("LDT"),
         ServiceOptions ? ServiceOptions->LDTAblageFolder() : QString(),
         raw + QStringLiteral(".ldt"),
         SocketMessage.Parameter3,
         {},
         {}},
    };
    std::vector<TBefundFiling::TFile> toWrite;
    for (TBefundFiling::TFile& file : files) {
        QString error;
        if (file.Folder.isEmpty()) {
            Log(ImportText + QStringLiteral("der Ablageort für ") + file.Kind +
                QStringLiteral("-Dateien ist leer!"));
            // A file without a place is not filed.
            if (!file.Content.isEmpty())
                FilingFailed(Job, file.Kind,
                             QStringLiteral("für ") + file.Kind +
                                 QStringLiteral("-Dateien ist kein Ablageordner eingestellt"));
        } else if (file.Content.isEmpty())
            Log(ImportText + QStringLiteral("kein ") + file.Kind + QStringLiteral("-Befund vorhanden!"));
        else if (!FileSystem::MakePath(file.Folder, &error) || !FileSystem::MayWriteIn(file.Folder))
            FilingFailed(Job, file.Kind, FilesAndFoldersUtils::UnusableFolderText(file.Folder, error));
        else
            toWrite.push_back(std::move(file));
    }
    return toWrite;
}

void TSendManager::FilingFailed(TBefundJob& Job, const QString& Kind, const QString& Why)
{
    Report(ptError, ImportText + Kind + QStringLiteral("-Datei nicht gespeichert, ") + Why + u'!');
    // The row tells the operator which folder and what is wrong with it.
    QString sentence = Why;
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toUpper();
    AddErrorText(
        Job, CodePage::UnicodeToAnsi(Kind + QStringLiteral("-Datei nicht gespeichert! ") + sentence + u'.'));
}

void TSendManager::Filed(TBefundJob& Job, const TBefundFiling& Filing)
{
    for (const TBefundFiling::TFile& file : Filing.Files()) {
        if (file.Target.isEmpty()) {
            FilingFailed(Job, file.Kind, file.Error);
            continue;
        }
        Log(ImportText + QStringLiteral("speicher ") + file.Kind + QStringLiteral("-Datei ") + file.Target);
        // The partner's names are paths on its machine: this site's clients
        // open the files filed here.
        if (file.Kind == QLatin1String("LDT"))
            Job.SetLDTDateiname(CodePage::UnicodeToAnsi(file.Target));
        else
            Job.SetPDFDateiname(CodePage::UnicodeToAnsi(file.Target));
    }
}

void TSendManager::Keep(const QByteArray& TeilnehmerID, quint64 Login, const TBefundJob& Received)
{
    // Each file it brought is in its folder.
    const bool filed = !Received.IsCorrupted();
    const TFileHandlerService::TReceivedCounts before = FileHandlerService
                                                            ? FileHandlerService->ReceivedChangeCounts()
                                                            : TFileHandlerService::TReceivedCounts{};
    TBefundJob* job = MergeBefundJob(Received);
    // The row is on disk before the laboratory hears that the result is here:
    // after a crash it then offers only what this site has not kept.
    bool kept = false;
    if (FileHandlerService) {
        QByteArray record = FileHandlerService->RowRecord(*ReceiverBefundJobs, *job);
        if (!record.isEmpty()) {
            TTableJournal::TParts rows;
            rows.emplace_back(TFileHandlerService::JournalReceiverBefundJob, std::move(record));
            kept = FileHandlerService->JournalReceived(rows);
            if (kept)
                FileHandlerService->ChangedForJournal(before);
        }
    }
    if (!filed)
        NotFiled(TeilnehmerID, Login, *job);
    else if (kept)
        Confirm(TeilnehmerID, Login, *job);
    else
        Report(ptError, ImportText + QStringLiteral("der Befund ") +
                            Text(Printable(job->AuftragsNummerRaw())) +
                            QStringLiteral(" ist abgelegt, seine Zeile aber nicht gespeichert; er wird beim "
                                           "nächsten Abruf erneut geholt."));
    if (MessageHandlerService)
        MessageHandlerService->SendToAllClientsNewBefundJob(job, "ReceiverBefundJobs");
}

TTeilnehmer* TSendManager::TeilnehmerOfLogin(const QByteArray& TeilnehmerID, quint64 Login) const
{
    TTeilnehmer* teilnehmer =
        Teilnehmers && !TeilnehmerID.isEmpty() ? Teilnehmers->TeilnehmerOfID(TeilnehmerID) : nullptr;
    return teilnehmer && LinkLoginNumber(*teilnehmer) == Login ? teilnehmer : nullptr;
}

void TSendManager::NotFiled(const QByteArray& TeilnehmerID, quint64 Login, const TBefundJob& Job) const
{
    Log(ImportText + QStringLiteral("der Befund ") + Text(Printable(Job.AuftragsNummerRaw())) +
        QStringLiteral(" ist nicht abgelegt und wird nicht bestätigt; das Labor bietet ihn erneut an."));
    // The end of the fetch it came with tells the operator; a link closed
    // meanwhile ends that fetch only after it.
    if (TTeilnehmer* teilnehmer = TeilnehmerOfLogin(TeilnehmerID, Login))
        teilnehmer->BefundNichtAbgelegt(Text(Job.ErrorText()));
}

void TSendManager::Confirm(const QByteArray& TeilnehmerID, quint64 Login, const TBefundJob& Job)
{
    // Only over the connection the result came by: the laboratory takes the
    // word of no other.
    TTeilnehmer* teilnehmer = TeilnehmerOfLogin(TeilnehmerID, Login);
    if (!teilnehmer || !LinkLoggedIn(*teilnehmer) ||
        !LinkSend(*teilnehmer, teilnehmer->CreateSocketMessage(MessageTypeServiceCommand, msBefundErhalten,
                                                               Job.ID(), Job.Auftragsnummer()))) {
        Log(ImportText + QStringLiteral("der Befund ") + Text(Printable(Job.AuftragsNummerRaw())) +
            QStringLiteral(
                " ist abgelegt, die Verbindung aber geschlossen; das Labor bietet ihn erneut an."));
        return;
    }
    // On its way before the next result is filed: results that came together
    // are otherwise all filed before any confirmation leaves, and a practice
    // that goes meanwhile has them all sent again.
    LinkFlush(*teilnehmer);
    Log(ImportText + QStringLiteral("Befund ") + Text(Printable(Job.AuftragsNummerRaw())) +
        QStringLiteral(" abgelegt und bestätigt."));
}

// ---------------------------------------------------------------------------
// Large results in steps

struct TSendManager::TFiling
{
    QByteArray TeilnehmerID;
    // The login of the link it came by, which carries its confirmation.
    quint64 Login = 0;
    TBefundJob Job{nullptr};
    std::unique_ptr<TBefundFiling> Files;
};

void TSendManager::StartFiling(TTeilnehmer& Sender, const TBefundJob& Received,
                               std::unique_ptr<TBefundFiling> Files)
{
    auto filing = std::make_unique<TFiling>();
    filing->TeilnehmerID = Sender.ID();
    filing->Login = LinkLoginNumber(Sender);
    filing->Job.Assign(&Received);
    filing->Files = std::move(Files);
    // What the partner sends after the result (the end of the fetch above
    // all) is taken in once the result is filed.
    Sender.HoldMessages();
    FFilings.push_back(std::move(filing));
    if (!FTimerFiling) {
        FTimerFiling = std::make_unique<QTimer>();
        FTimerFiling->setSingleShot(true);
        QObject::connect(FTimerFiling.get(), &QTimer::timeout, FTimerFiling.get(),
                         [this] { AdvanceFiling(); });
    }
    if (!FTimerFiling->isActive())
        FTimerFiling->start(0);
}

bool TSendManager::IsFiling(const QByteArray& BefundJobID, const QByteArray& TeilnehmerID) const
{
    return std::any_of(FFilings.begin(), FFilings.end(), [&](const std::unique_ptr<TFiling>& Filing) {
        return SameID(Filing->Job.ID(), BefundJobID) &&
               (TeilnehmerID.isNull() || SameID(Filing->TeilnehmerID, TeilnehmerID));
    });
}

void TSendManager::AdvanceFiling()
{
    QElapsedTimer turn;
    turn.start();
    bool wait = false;
    while (!FFilings.empty() && turn.elapsed() < LargeTurnMs) {
        TFiling& filing = *FFilings.front();
        const TTeilnehmer* sender = Teilnehmers ? Teilnehmers->TeilnehmerOfID(filing.TeilnehmerID) : nullptr;
        const bool atOnce = sender && sender->HeldBytes() > MostHeldBytes;
        wait = !atOnce && filing.Files->StepsTaken() > 0 && HoldBefund && HoldBefund();
        if (wait)
            break;
        bool through = true;
        try {
            do
                through = filing.Files->Step(atOnce);
            while (atOnce && !through);
        } catch (const std::exception& e) {
            Report(ptException, ImportText + QString::fromUtf8(e.what()));
        }
        if (!through) {
            wait = filing.Files->Waits();
            if (wait)
                break;
            continue;
        }
        const std::unique_ptr<TFiling> done = std::move(FFilings.front());
        FFilings.pop_front();
        FilingDone(*done);
    }
    // Between two turns the loop serves everyone else.
    if (!FFilings.empty() && !FTimerFiling->isActive())
        FTimerFiling->start(wait ? 1 : 0);
}

void TSendManager::FilingDone(TFiling& Filing)
{
    // Whatever befalls this result, the partner's messages held behind it
    // are taken.
    try {
        Filed(Filing.Job, *Filing.Files);
        Keep(Filing.TeilnehmerID, Filing.Login, Filing.Job);
    } catch (const std::exception& e) {
        Report(ptException, ImportText + QString::fromUtf8(e.what()));
    }
    // The partner's messages that came meanwhile, in their order; one of
    // them may be a large result again, which holds the rest anew. Looked up
    // each time: a message's handler may take the participant away.
    const auto teilnehmer = [&Filing] {
        return Teilnehmers ? Teilnehmers->TeilnehmerOfID(Filing.TeilnehmerID) : nullptr;
    };
    if (TTeilnehmer* sender = teilnehmer())
        sender->EndHold();
    for (TTeilnehmer* sender = teilnehmer(); sender && sender->TakeHeldMessage(); sender = teilnehmer()) {
    }
}

void TSendManager::FinishFilings()
{
    while (!FFilings.empty()) {
        const std::unique_ptr<TFiling> filing = std::move(FFilings.front());
        FFilings.pop_front();
        while (!filing->Files->Step(true)) {
        }
        FilingDone(*filing);
    }
}

void TSendManager::SameEventHandlerOnCorruptBefund(TTeilnehmer* Sender, TSocketMessage* SocketMessage)
{
    if (!SocketMessage || !ReceiverBefundJobs)
        return;
    Log(QStringLiteral("TQuorvexService.SameEventHandlerOnCorruptBefund... Corrupt Befund..."));
    TBefundJob received = BefundJobForReading();
    if (!TakeBefundJob(Sender, *SocketMessage, "SameEventHandlerOnCorruptBefund", received))
        return;
    // A result already filed here stays as it is: its files are there.
    const TBefundJob* filed = ReceiverBefundJobs->BefundJobOfID(received.ID());
    if (filed && !filed->IsCorrupted()) {
        Log(QStringLiteral("TQuorvexService.SameEventHandlerOnCorruptBefund... Befund ") + Text(filed->ID()) +
            QStringLiteral(" liegt bereits vor und bleibt erhalten."));
        return;
    }
    // Nothing of it is filed here: no row names the partner's files.
    received.SetLDTDateiname({});
    received.SetPDFDateiname({});
    TBefundJob* job = MergeBefundJob(received);
    job->SetIsCorrupted(true);
    // The partner's reason: one line of a bounded length in the row.
    job->SetErrorText(
        StringsAndCharsUtils::PrintableLeft(SocketMessage->Parameter3, TBefundabrufEnde::MaxGrund));
    if (Sender)
        Sender->BefundNichtAbgelegt(Text(job->ErrorText()));
    if (MessageHandlerService)
        MessageHandlerService->SendToAllClientsNewBefundJob(job, "ReceiverBefundJobs");
}
