#include "service/ReceiveManagerUtils.h"

#include "core/CryptUtils.h"
#include "core/FilesAndFoldersUtils.h"
#include "core/FolderDefs.h"
#include "core/ProtocolRepeats.h"
#include "core/SecurityUtils.h"
#include "core/WMisc.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/Defines.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "persistence/LargeRecords.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/LDTManagerUtils.h"
#include "service/MessageHandlerServiceUtils.h"
#include "service/MyEventHandlerServiceUtils.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

TReceiveManager* ReceiveManager = nullptr;

// An order the frame limit lets through has its rows journaled in one record.
static_assert(SocketEnums::MaxOrderBytes <= TTableJournal::MaxRecordBytes);

namespace {

QString A(const QByteArray& Bytes)
{
    return CodePage::AnsiToUnicode(Bytes);
}

const QString Interpret = QStringLiteral("TReceiveManager.InterpretMessage... ");
const QString Receive = QStringLiteral("TReceiveManager.ReceiveLaborauftrag... ");
const QString Anfragen = QStringLiteral("TReceiveManager.BefundeAnfragen... ");

// How often a batch's syncs are looked at where their end wakes no one.
constexpr int SyncPollMs = 1;

// Equal texts, in a time that does not tell how much of a guess was right.
bool SameSecret(const QByteArray& A, const QByteArray& B)
{
    if (A.size() != B.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < A.size(); ++i)
        difference |= uchar(A[i]) ^ uchar(B[i]);
    return difference == 0;
}

// Taken around the changes of the received tables that a batch journals.
TFileHandlerService::TReceivedCounts ReceivedChangeCounts()
{
    return FileHandlerService ? FileHandlerService->ReceivedChangeCounts()
                              : TFileHandlerService::TReceivedCounts{};
}

bool SameID(const QByteArray& A, const QByteArray& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// The site's own key, which the partners encrypt their orders with.
QByteArray OwnKey()
{
    return ServiceOptions ? CodePage::UnicodeToAnsi(ServiceOptions->MeinSchlüssel()) : QByteArray();
}

// A peer's identifier as it may stand in a log line.
QString Shown(const QByteArray& ID)
{
    return A(ID.left(64).toPercentEncoding());
}

// The file of a result inside the archive folder: only the file name of the
// stored path counts, so no row can make the service read anything else.
// Empty when the name is unusable or no regular file of that name is there.
QString ArchivedFile(const QByteArray& StoredName)
{
    QString name = A(StoredName);
    name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (!FilesAndFoldersUtils::IsPlainFileName(name))
        return {};
    const QString path = TReceiveManager::ZurPraxisFolder() + QLatin1Char('/') + name;
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return {};
    return path;
}

} // namespace

struct TReceiveManager::TOrder
{
    std::unique_ptr<TSendJob> SendJob;
    QByteArray Mandant; // the rows streamed, as they are merged
    QByteArray User;
    QByteArray Patient;
};

struct TReceiveManager::TBefundSending
{
    // The result job, looked up in each step: the table may change between them.
    QByteArray ID;
    bool Started = false;
    // The file being read, and whether it is the PDF.
    std::unique_ptr<FileSystem::TReadInSlices> Reading;
    bool ReadingPDF = false;
    QByteArray LDT;
    QByteArray PDF;
    // Not offered by another answer meanwhile.
    std::shared_ptr<void> OnItsWay;
};

struct TReceiveManager::TAnswer
{
    QPointer<TTCPClientItemEx> Client;
    // What the replies take from the request: its MessageID, ViewID and P1 to P3.
    std::unique_ptr<TSocketMessage> Request;
    bool Started = false;
    int StepsTaken = 0;
    // The results to send, in the table's order: the row where each stood
    // and its identifier, as the table may change between two steps.
    std::vector<std::pair<int, QByteArray>> Results;
    size_t Next = 0;
    int Sent = 0;
    int Withheld = 0;
    bool More = false;
    // What waited on the connection when the answer began, and what the
    // answer has queued since: the bound counts all of it, however fast the
    // partner reads meanwhile.
    qint64 WaitingBefore = 0;
    qint64 Queued = 0;
    // The result under way, from its first step until it went out.
    std::unique_ptr<TBefundSending> Sending;
    // The results to offer again although on their way, by upper-case
    // identifier, with the sending of each that the practice did not confirm.
    QHash<QByteArray, quint64> Again;
    // The answers to further requests of the same connection, given in turn
    // after this one.
    std::deque<std::unique_ptr<TAnswer>> Later;
};

namespace {

std::unique_ptr<TSocketMessage> RequestOfAnswer(const TSocketMessage& SocketMessage)
{
    auto request = std::make_unique<TSocketMessage>();
    request->MessageType = SocketMessage.MessageType;
    request->Command = SocketMessage.Command;
    request->MessageID = SocketMessage.MessageID;
    request->ViewID = SocketMessage.ViewID;
    request->Parameter1 = SocketMessage.Parameter1;
    request->Parameter2 = SocketMessage.Parameter2;
    request->Parameter3 = SocketMessage.Parameter3;
    return request;
}

} // namespace

struct TReceiveManager::TArrival
{
    // Staging and Copy write the order's XML document and its copy into the
    // batch a slice per step.
    enum class TStep { Decrypt, Read, Document, Record, Stage, Staging, Copy, Copying, Batch };
    TStep Step = TStep::Decrypt;
    int StepsTaken = 0;
    QPointer<TTCPClientItemEx> Client;
    // The sender's address: what its steps report is the sender's.
    QByteArray Source;
    // The acknowledgement, with the request's MessageID; the send job's
    // identifier is set once it is read.
    std::unique_ptr<TSocketMessage> Ack;
    std::unique_ptr<CryptUtils::TAES128Decryption> Job;
    QByteArray EncryptedPatient;
    TOrder Order;
    // Around the merge of the sender's rows, for the journal.
    TFileHandlerService::TReceivedCounts BeforeSender{};
    TFileHandlerService::TReceivedCounts AfterSender{};
    std::unique_ptr<TReceiveJob> NewJob;
    bool ToKIS = false;
    // Its XML order for the information system, while it is made and once
    // it is whole, and its record.
    std::unique_ptr<TLDTManager::TDocumentInSlices> Making;
    QByteArray Document;
    // The record, and before it is written the memory for it, of which
    // RecordReady bytes are touched.
    QByteArray Record;
    qsizetype RecordReady = -1;
    // Where the records in Record start, for the table's next save.
    std::vector<qint64> RecordStarts;
};

struct TReceiveManager::TBatch
{
    struct TEntry
    {
        QPointer<TTCPClientItemEx> Client;
        std::unique_ptr<TSocketMessage> Ack;
        QByteArray SendJobID;
        QByteArray ReceiveJobID;
        // Set for an order received now; empty for a repeated delivery.
        std::unique_ptr<TReceiveJob> NewJob;
        // The new job's record, as its copy holds it, and where its records start.
        QByteArray Record;
        std::vector<qint64> RecordStarts;
    };
    std::vector<TEntry> Entries;
    // The copies and staged XML orders of the new jobs.
    FileSystem::TAtomicFileBatch Files;
    // Where its durable step stands: the files synced and renamed, the
    // journal append synced, the information system's folder synced.
    enum class TStep { Files, Journal, Folder };
    TStep Step = TStep::Files;
    // The jobs this batch put into the table, and their records.
    std::vector<QByteArray> Added;
    std::vector<QByteArray> AddedRecords;
    std::vector<bool> Published;
    FileSystem::TPendingSync FolderSync;
    // The received rows the new jobs refer to, journaled with them.
    QSet<QByteArray> Mandanten;
    QSet<QByteArray> Patienten;

    // The new jobs by upper-case identifier.
    QHash<QByteArray, const TReceiveJob*> NewJobs;

    const TReceiveJob* NewJob(const QByteArray& ID) const { return NewJobs.value(ID.toUpper()); }
    void Take(TEntry Entry)
    {
        if (Entry.NewJob)
            NewJobs.insert(Entry.NewJob->ID().toUpper(), Entry.NewJob.get());
        Entries.push_back(std::move(Entry));
    }
};

TReceiveManager::TReceiveManager(QObject* Parent)
    : TServerSocketBase(Parent), FTimerFloodCheck(new QTimer(this)), FTimerKeepBatch(new QTimer(this)),
      FTimerSyncPoll(new QTimer(this)), FTimerArrivals(new QTimer(this)), FTimerAnswers(new QTimer(this))
{
    FTimerAnswers->setSingleShot(true);
    connect(FTimerAnswers, &QTimer::timeout, this, [this] { AdvanceAnswers(); });
    FTimerArrivals->setSingleShot(true);
    connect(FTimerArrivals, &QTimer::timeout, this, [this] { AdvanceArrivals(); });
    FTimerKeepBatch->setSingleShot(true);
    FTimerKeepBatch->setInterval(0);
    connect(FTimerKeepBatch, &QTimer::timeout, this, [this] { KeepBatch(); });
    FTimerSyncPoll->setSingleShot(true);
    FTimerSyncPoll->setInterval(SyncPollMs);
    connect(FTimerSyncPoll, &QTimer::timeout, this, [this] { AdvanceKeeping(false); });
    const int completions = FileSystem::TPendingSync::CompletionHandle();
    if (completions >= 0) {
        FSyncNotifier = std::make_unique<QSocketNotifier>(completions, QSocketNotifier::Read);
        FSyncNotifier->setEnabled(false);
        connect(FSyncNotifier.get(), &QSocketNotifier::activated, this, [this] {
            FSyncNotifier->setEnabled(false);
            FileSystem::TPendingSync::ClearCompletions();
            AdvanceKeeping(false);
        });
    }
    // The module's flood check looks at the client server only; partner
    // connections get the same check here.
    FTimerFloodCheck->setSingleShot(true);
    FTimerFloodCheck->setInterval(FloodCheckDelayMs);
    connect(FTimerFloodCheck, &QTimer::timeout, this,
            [this] { CloseConnectionsWithoutProperties(FloodCheckConnections); });
    OnCheckbombardement = [this] {
        FTimerFloodCheck->start();
        if (MyEventHandlerService)
            MyEventHandlerService->Checkbombardement(this);
    };
}

TReceiveManager::~TReceiveManager()
{
    // The batch under way is finished: its orders are acknowledged if the
    // partners are still there, or else delivered again; so are the orders
    // not read yet. Answers not sent are asked for again.
    FAnswers.clear();
    FArrivals.clear();
    FBatch.reset();
    AdvanceKeeping(true);
}

QString TReceiveManager::ClassName() const
{
    return QStringLiteral("TReceiveManager");
}

QString TReceiveManager::VonPraxisFolder()
{
    return FolderDefs::DatabaseFolder + QStringLiteral("/VonPraxis");
}

QString TReceiveManager::ZurPraxisFolder()
{
    return FolderDefs::DatabaseFolder + QStringLiteral("/ZurPraxis");
}

int TReceiveManager::MaxConnections() const
{
    const int limit = ServiceOptions ? ServiceOptions->EingehendeVerbindungenMaxConnections() : 0;
    return limit > 0 ? limit : DefaultMaxConnections;
}

// The handshake

QString TReceiveManager::SenderText(const TTCPClientItemEx& Client, const TSocketMessage&) const
{
    return QStringLiteral("Service [") + A(Client.ComputerName) + QLatin1Char(']');
}

QString TReceiveManager::ReceivePropertiesText() const
{
    return QStringLiteral("Receive MyProperties, send ");
}

QString TReceiveManager::HandshakeDoneText() const
{
    return QStringLiteral("TReceiveManager.OnSslWSocketServerSslHandshakeDone... ");
}

void TReceiveManager::ServerStateChanged(QAbstractSocket::SocketState State)
{
    switch (State) {
    case QAbstractSocket::ListeningState:
        Log(ptSocket,
            QStringLiteral("TReceiveManager.OnWSocketServerChangeState Listening ") + ListenAddressText());
        if (MessageHandlerService)
            MessageHandlerService->SendToAllClientsReceiveManagerConnect(true);
        break;
    case QAbstractSocket::UnconnectedState:
        Log(ptSocket, QStringLiteral("TReceiveManager.OnWSocketServerChangeState closed"));
        if (MessageHandlerService)
            MessageHandlerService->SendToAllClientsReceiveManagerConnect(false);
        break;
    default:
        TServerSocketBase::ServerStateChanged(State);
        break;
    }
}

bool TReceiveManager::CheckLogin(TTCPClientItemEx*, const TSocketMessage& SocketMessage)
{
    // Both sides hold the password encrypted, each with an IV of its own, so
    // only the plain texts can be compared.
    QByteArray expected;
    const QByteArray stored =
        ServiceOptions ? ServiceOptions->EingehendeVerbindungenPasswort() : QByteArray();
    if (!CryptUtils::DecryptAES128String(stored, Defines::PasswordKey, expected) || expected.isEmpty()) {
        Log(ptError, Interpret + QStringLiteral("das Passwort für eingehende Verbindungen ist nicht gesetzt "
                                                "oder nicht lesbar, die Anmeldung wird abgewiesen!"));
        return false;
    }
    QByteArray sent;
    return CryptUtils::DecryptAES128String(SocketMessage.Parameter1, Defines::PasswordKey, sent) &&
           SameSecret(sent, expected);
}

void TReceiveManager::PropertiesTaken(TTCPClientItemEx* Client, const TPartnerMessage& PartnerMessage)
{
    Client->Mandant = PartnerMessage.Mandant;
    Log(ptInfo, Interpret + QStringLiteral("New Client = ") + A(Client->Mandant) + QLatin1Char('/') +
                    A(Client->MacAddress));
}

void TReceiveManager::ClientLoggedIn(TTCPClientItemEx* Client)
{
    // Not earlier: every stranger's connection would grow the table and be
    // announced to every client.
    if (!Connections)
        return;
    TConnection* row = Connections->Add();
    row->SetTCPClientItemExID(Client->ID);
    row->SetConnectBegin(Client->ConnectBeginn);
    row->SetIP(Client->RemoteIP);
    row->SetPort(Client->RemotePort);
    row->SetMandant(Client->Mandant);
    row->SetIdentityID(Client->IdentityID);
    row->SetComputerName(Client->ComputerName);
    row->SetMacAddress(Client->MacAddress);
    if (MessageHandlerService)
        MessageHandlerService->SendToAllClientsConnection(row);
}

void TReceiveManager::ClientDisconnected(TTCPClientItemEx* Client)
{
    // What went over the connection and was not confirmed is offered again
    // by the next request.
    FUnconfirmed.remove(Client->ID);
    // Only connections that logged in have a row.
    TConnection* row = Connections ? Connections->ConnectionOfTCPClientItemExID(Client->ID) : nullptr;
    if (!row)
        return;
    row->SetConnectEnd(Client->ConnectEnd);
    if (MessageHandlerService)
        MessageHandlerService->SendToAllClientsConnection(row);
}

void TReceiveManager::InterpretServiceCommand(TTCPClientItemEx* Client, TSocketMessage& SocketMessage)
{
    switch (SocketMessage.Command) {
    case msLaborauftrag:
        ReceiveLaborauftrag(Client, SocketMessage);
        break;
    case msBefundeAnfragen:
        BefundeAnfragen(Client, SocketMessage);
        break;
    case msBefundErhalten:
        BefundErhalten(Client, SocketMessage);
        break;
    case msKeepAlive:
        break;
    default:
        ReportUnknownCommand(SocketMessage);
        break;
    }
}

// Incoming lab orders

void TReceiveManager::FrameRefused(TTCPClientItemEx* Client, quint64 Length, const TSocketMessage& Head)
{
    // A partner sends nothing else that large; a head too short to tell is
    // taken for an order as well.
    if (Head.Command != msLaborauftrag && Head.Command != msNone) {
        TServerSocketBase::FrameRefused(Client, Length, Head);
        return;
    }
    const QByteArray sendJobID = WMisc::IsGUIDText(Head.Parameter5) ? Head.Parameter5 : QByteArray();
    const QString text = TooLargeText(Length);
    Log(ptError, Receive + QStringLiteral("Auftrag ") +
                     (sendJobID.isEmpty() ? QStringLiteral("?") : A(sendJobID)) + QStringLiteral(" von ") +
                     A(Client->DisplayString()) + QStringLiteral(": ") + text + QLatin1Char('!'));
    Client->SendString(CreateSocketMessage(&Head, MessageTypeServiceCommand, msBadLaborauftrag, sendJobID,
                                           QByteArray::number(Length), CodePage::UnicodeToAnsi(text)));
}

bool TReceiveManager::ReadOrder(TArrival& Arrival)
{
    TOrder& Order = Arrival.Order;
    QByteArray job = Arrival.Job->TakeResult();
    Arrival.Job.reset();
    if (!CryptUtils::DecryptAES128String(Arrival.EncryptedPatient, OwnKey(), Order.Patient)) {
        Log(ptError, Receive + QStringLiteral("der Auftrag lässt sich mit dem eigenen Schlüssel nicht "
                                              "entschlüsseln!"));
        return false;
    }
    Order.SendJob = std::make_unique<TSendJob>(nullptr);
    TMandant mandant(nullptr);
    TUser user(nullptr);
    TPatient patient(nullptr);
    // A wrong key slips through the decryption now and then: what comes out
    // must still read as the rows.
    // The order's free text keeps the decrypted bytes: a copy would be
    // fresh memory as large as the order.
    if (job.isEmpty() || !LargeRecords::LoadTaking(*Order.SendJob, job) ||
        !mandant.LoadFromString(Order.Mandant) || !user.LoadFromString(Order.User) ||
        Order.Patient.isEmpty() || !patient.LoadFromString(Order.Patient)) {
        Log(ptError, Receive + QStringLiteral("der Auftrag ist nicht lesbar (falscher Schlüssel oder "
                                              "beschädigte Nachricht)!"));
        return false;
    }
    const TSendJob& sendJob = *Order.SendJob;
    // The identifiers become keys of the received tables and name files.
    const struct
    {
        const char* What;
        QByteArray ID;
    } ids[] = {
        {"SendJob", sendJob.ID()},
        {"MessageID", sendJob.MessageID()},
        {"Teilnehmer", sendJob.TeilnehmerID()},
        {"Mandant", mandant.ID()},
        {"User", user.ID()},
        {"Patient", patient.ID()},
    };
    for (const auto& id : ids)
        if (!WMisc::IsGUIDText(id.ID)) {
            Log(ptError, Receive + QStringLiteral("ungültige Kennung (") + QString::fromLatin1(id.What) +
                             QStringLiteral(") ") + Shown(id.ID) + QStringLiteral(", Auftrag abgewiesen!"));
            return false;
        }
    // The information system names its result files by the order number: one
    // that cannot name a file would be acknowledged and never get its result.
    if (!sendJob.Auftragsnummer().isEmpty()) {
        const QString auftragsnummer = A(sendJob.Auftragsnummer());
        // Blanks alone name no order: its result files would be " .ldt".
        if (!FilesAndFoldersUtils::IsPlainFileName(auftragsnummer) || auftragsnummer.trimmed().isEmpty()) {
            Log(ptError, Receive + QStringLiteral("ungültige Auftragsnummer ") +
                             Shown(sendJob.Auftragsnummer()) + QStringLiteral(", Auftrag abgewiesen!"));
            return false;
        }
        if (auftragsnummer.toUtf8().size() > MaxAuftragsnummerBytes) {
            Log(ptError,
                Receive + QStringLiteral("die Auftragsnummer ") + Shown(sendJob.Auftragsnummer()) +
                    QStringLiteral(" ist zu lang für den Namen einer Befunddatei (mehr als %1 Bytes), "
                                   "Auftrag abgewiesen!")
                        .arg(MaxAuftragsnummerBytes));
            return false;
        }
    }
    if (!SameID(sendJob.MandantenID(), mandant.ID()) || !SameID(sendJob.UserID(), user.ID()) ||
        !SameID(sendJob.PatientenID(), patient.ID())) {
        Log(ptError, Receive + QStringLiteral("Auftrag ") + A(sendJob.ID()) +
                         QStringLiteral(": Mandant, Arzt oder Patient passen nicht zum Auftrag, Auftrag "
                                        "abgewiesen!"));
        return false;
    }
    return true;
}

QByteArray TReceiveManager::ReceiveJobIDOf(const QByteArray& TeilnehmerID, const QByteArray& MandantenID,
                                           const QByteArray& SendJobID, const QByteArray& MessageID)
{
    // The same sending gets the same receive job at every delivery: one that
    // a crash cut short before its job was stored names the same order file
    // when the sender repeats it, so the information system gets it once.
    return TSecurityManager::CreateIndyHash(TeilnehmerID + '|' + MandantenID + '|' + SendJobID + '|' +
                                            MessageID);
}

const TReceiveManager::TJobIndex& TReceiveManager::JobIndex()
{
    TJobIndex& index = FJobIndex;
    const int count = ReceiveJobs->Count();
    const auto* first = count > 0 ? ReceiveJobs->GetItem(0) : nullptr;
    const auto* last = count > 0 ? ReceiveJobs->GetItem(count - 1) : nullptr;
    if (index.Count == count && index.First == first && index.Last == last)
        return index;
    index.BySendJob.clear();
    index.BySendJob.reserve(count);
    for (int i = 0; i < count; ++i) {
        const TReceiveJob* job = ReceiveJobs->GetItem(i);
        if (job->ReceiveJobType() == ReceiveJobTypeLaborauftrag && !job->SendJobID().isEmpty())
            index.BySendJob[job->SendJobID().toUpper()].append(job->ID());
    }
    index.Count = count;
    index.First = first;
    index.Last = last;
    return index;
}

bool TReceiveManager::Stored(const QByteArray& ReceiveJobID, const QByteArray& SendJobID)
{
    const QList<QByteArray> ids = JobIndex().BySendJob.value(SendJobID.toUpper());
    return std::any_of(ids.begin(), ids.end(), [&](const QByteArray& ID) {
        return SameID(ID, ReceiveJobID) && ReceiveJobs->IndexOfID(ID) >= 0;
    });
}

void TReceiveManager::Indexed(const TReceiveJob& Job)
{
    if (Job.ReceiveJobType() == ReceiveJobTypeLaborauftrag && !Job.SendJobID().isEmpty())
        FJobIndex.BySendJob[Job.SendJobID().toUpper()].append(Job.ID());
    FJobIndex.Count = ReceiveJobs->Count();
    FJobIndex.First = ReceiveJobs->GetItem(0);
    FJobIndex.Last = &Job;
}

const TReceiveJob* TReceiveManager::DeliveredBefore(const TSendJob& SendJob)
{
    const auto same = [&SendJob](const TReceiveJob* Job) {
        return Job && Job->ReceiveJobType() == ReceiveJobTypeLaborauftrag &&
               SameID(Job->SendJobID(), SendJob.ID()) && SameID(Job->MessageID(), SendJob.MessageID()) &&
               SameID(Job->MandantenID(), SendJob.MandantenID()) &&
               SameID(Job->TeilnehmerID(), SendJob.TeilnehmerID());
    };
    // Every receive job in the table is complete: one whose order could not
    // be kept is removed again at once.
    const QByteArray id =
        ReceiveJobIDOf(SendJob.TeilnehmerID(), SendJob.MandantenID(), SendJob.ID(), SendJob.MessageID());
    if (const TReceiveJob* job = FBatch ? FBatch->NewJob(id) : nullptr; same(job))
        return job;
    if (const TReceiveJob* job = FKeeping ? FKeeping->NewJob(id) : nullptr; same(job))
        return job;
    // Also jobs whose identifier does not come from their sending (stored by
    // earlier versions).
    for (const QByteArray& stored : JobIndex().BySendJob.value(SendJob.ID().toUpper()))
        if (const TReceiveJob* job = TableUtils::RowOfID(*ReceiveJobs, stored); same(job))
            return job;
    return nullptr;
}

bool TReceiveManager::TakeSender(const TOrder& Order)
{
    // The row with the identifier after the merge; the clients hear of a new one.
    const auto merge = [](auto& Table, const QByteArray& Bytes, QByteArrayView ID, const auto& Announce) {
        bool added = false;
        auto* row = Table.MergeBytes(Bytes, added) ? TableUtils::RowOfID(Table, ID) : nullptr;
        if (row && added && MessageHandlerService)
            Announce(row);
        return row;
    };
    TMandant* mandant =
        merge(*ReceiverMandanten, Order.Mandant, Order.SendJob->MandantenID(),
              [](TMandant* Row) { MessageHandlerService->SendToAllClientsNewReceiverMandant(Row); });
    if (!mandant || !merge(*mandant->Users(), Order.User, Order.SendJob->UserID(), [mandant](TUser* Row) {
            MessageHandlerService->SendToAllClientsNewReceiverUser(mandant, Row);
        }))
        return false;
    // The user belongs to the practice row, which its table file holds.
    ReceiverMandanten->Change();
    return merge(*ReceiverPatienten, Order.Patient, Order.SendJob->PatientenID(), [](TPatient* Row) {
               MessageHandlerService->SendToAllClientsNewReceiverPatient(Row);
           }) != nullptr;
}

std::unique_ptr<TReceiveJob> TReceiveManager::CreateReceiveJob(const TSendJob& SendJob)
{
    // Not in the table until the batch is kept: a save of the tables
    // meanwhile must not store a job whose files are not in place yet.
    auto job = std::make_unique<TReceiveJob>(nullptr);
    job->SetID(
        ReceiveJobIDOf(SendJob.TeilnehmerID(), SendJob.MandantenID(), SendJob.ID(), SendJob.MessageID()));
    job->SetCreateMode(SendJob.CreateMode());
    job->SetTeilnehmerID(SendJob.TeilnehmerID());
    job->SetMandantenID(SendJob.MandantenID());
    job->SetBSNR(SendJob.BSNR());
    job->SetUserID(SendJob.UserID());
    job->SetPatientenID(SendJob.PatientenID());
    job->SetReceiveJobType(ReceiveJobTypeLaborauftrag);
    job->SetReceived(Clock::Now());
    job->SetMessageID(SendJob.MessageID());
    job->SetAuftragsnummer(SendJob.Auftragsnummer());
    job->SetSendJobID(SendJob.ID());
    job->Laborauftrag()->Assign(SendJob.Laborauftrag());
    job->SetFileName(VonPraxisFolder() + QLatin1Char('/') + A(job->ID()) + QStringLiteral(".bin"));
    return job;
}

bool TReceiveManager::StageDocument(TArrival& Arrival)
{
    if (!Arrival.ToKIS)
        return true;
    // Staged until the job is stored; published before the acknowledgement.
    // The batch is not kept before the order is in it: its document must not
    // become durable without its job.
    const TKISOrderResult result = LDTManager
                                       ? LDTManager->WriteLaborauftragFile(*Arrival.NewJob, nullptr, true,
                                                                           &Batch().Files, &Arrival.Document)
                                       : TKISOrderResult::Failed;
    Arrival.Document.clear();
    if (result != TKISOrderResult::Failed) {
        FBatchAwaitsOrder = true;
        return true;
    }
    Log(ptError, Receive + QStringLiteral("Auftrag ") + A(Arrival.Order.SendJob->ID()) +
                     QStringLiteral(" kann nicht an das KIS übergeben werden und wird nicht bestätigt!"));
    return false;
}

bool TReceiveManager::StartCopy(TArrival& Arrival)
{
    // The batch is not kept before the order is in it: its copy must not
    // be half in the batch.
    FBatchAwaitsOrder = true;
    TBatch& batch = Batch();
    const QString copy = Arrival.NewJob->FileName();
    QString error = QStringLiteral("Datensatz nicht lesbar");
    const QByteArray& bytes = Arrival.Record;
    // The folder is looked at only when the copy cannot be made in it: one
    // look less for each order. An empty copy would look like a stored job
    // that cannot be read.
    if (!bytes.isEmpty() &&
        (batch.Files.StartAdd(copy, bytes, &error) ||
         (!FilesAndFoldersUtils::FolderExists(VonPraxisFolder()) &&
          FilesAndFoldersUtils::ForceFolder(VonPraxisFolder()) && batch.Files.StartAdd(copy, bytes, &error))))
        return true;
    CopyFailed(Arrival, error);
    return false;
}

void TReceiveManager::CopyFailed(TArrival& Arrival, const QString& Error)
{
    // The copy is for looking up; the job itself is in its table.
    TReceiveJob& job = *Arrival.NewJob;
    Log(ptError, Receive + QStringLiteral("die Kopie ") + job.FileName() +
                     QStringLiteral(" kann nicht geschrieben werden! ") + Error);
    job.SetFileName(QString());
    Arrival.Record = job.SaveToString();
    Arrival.RecordStarts.clear();
}

void TReceiveManager::TakeIntoBatch(TArrival& Arrival)
{
    TReceiveJob& job = *Arrival.NewJob;
    const QByteArray sendJobID = Arrival.Order.SendJob->ID();
    TBatch& batch = Batch();
    FBatchAwaitsOrder = false;
    TBatch::TEntry entry;
    entry.Client = Arrival.Client;
    entry.Ack = std::move(Arrival.Ack);
    entry.SendJobID = sendJobID;
    entry.ReceiveJobID = job.ID();
    entry.NewJob = std::move(Arrival.NewJob);
    entry.Record = std::move(Arrival.Record);
    entry.RecordStarts = std::move(Arrival.RecordStarts);
    batch.Mandanten.insert(Arrival.Order.SendJob->MandantenID());
    batch.Patienten.insert(Arrival.Order.SendJob->PatientenID());
    batch.Take(std::move(entry));
    // The sender's rows go into the journal with the batch, unless anything
    // else changed the received tables since they were merged: then those
    // are saved as usual.
    if (FileHandlerService && ReceivedChangeCounts() == Arrival.AfterSender)
        FileHandlerService->ChangedForJournal(Arrival.BeforeSender);
    if (int(batch.Entries.size()) >= MaxBatchOrders)
        KeepBatch();
}

TReceiveManager::TBatch& TReceiveManager::Batch()
{
    if (!FBatch)
        FBatch = std::make_unique<TBatch>();
    if (!FTimerKeepBatch->isActive())
        FTimerKeepBatch->start();
    return *FBatch;
}

bool TReceiveManager::PublishOrder(const QByteArray& ReceiveJobID, const QByteArray& SendJobID, bool& Renamed)
{
    // Nothing staged: handed over already, or the site has no KIS folder.
    const TKISOrderResult result =
        LDTManager ? LDTManager->PublishLaborauftragFile(ReceiveJobID, false) : TKISOrderResult::NoFolder;
    Renamed = Renamed || result == TKISOrderResult::Written;
    if (result != TKISOrderResult::Failed)
        return true;
    Log(ptError, Receive + QStringLiteral("Auftrag ") + A(SendJobID) +
                     QStringLiteral(" kann nicht an das KIS übergeben werden und wird nicht bestätigt!"));
    return false;
}

void TReceiveManager::KeepBatch()
{
    if (FKeeping) {
        AdvanceKeeping(false);
        if (FKeeping && FBatch && int(FBatch->Entries.size()) >= MaxBatchOrders)
            AdvanceKeeping(true);
        return;
    }
    // Once the order whose document it holds is in it (the order's next step
    // starts the timer again).
    if (FBatchAwaitsOrder)
        return;
    FKeeping = std::move(FBatch);
    if (!FKeeping)
        return;
    FKeeping->Files.StartCommit();
    AdvanceKeeping(false);
}

void TReceiveManager::AdvanceKeeping(bool Wait)
{
    while (FKeeping) {
        bool through = true;
        try {
            through = !ReceiveJobs || !ReceiverMandanten || !ReceiverPatienten || KeepStep(*FKeeping, Wait);
        } catch (const std::exception& e) {
            if (FileHandlerService)
                FileHandlerService->ChangesNotJournaled();
            Log(ptException, Receive + QString::fromUtf8(e.what()));
        }
        if (!through) {
            // Rows still to be written go on with the next turn; else the
            // loop sleeps until the kernel's sync has finished.
            if (FileHandlerService && FileHandlerService->ReceivedJournalWriting())
                FTimerSyncPoll->start(FKeepingHeld ? 1 : 0);
            else if (FSyncNotifier)
                FSyncNotifier->setEnabled(true);
            else
                FTimerSyncPoll->start(SyncPollMs);
            return;
        }
        FKeeping.reset();
        // Only the batch under way was waited for; what was read meanwhile
        // goes next, and is waited for no longer.
        Wait = false;
        if (FBatch && FBatch->Entries.empty() && !FBatchAwaitsOrder)
            FBatch.reset();
        if (FBatch && !FBatchAwaitsOrder) {
            FKeeping = std::move(FBatch);
            FKeeping->Files.StartCommit();
        }
    }
    if (FSyncNotifier)
        FSyncNotifier->setEnabled(false);
}

bool TReceiveManager::KeepStep(TBatch& Batch, bool Wait)
{
    using TStep = TBatch::TStep;
    if (Batch.Step == TStep::Files) {
        // The files first: a job is stored only with its copy and its staged
        // order in place.
        QString error;
        const std::optional<bool> files = Batch.Files.CommitStep(Wait, &error);
        if (!files)
            return false;
        if (!*files) {
            Log(ptError, Receive + error);
            DropBatch(Batch);
            return true;
        }
        TTableJournal::TParts rows;
        const TFileHandlerService::TReceivedCounts before = ReceivedChangeCounts();
        for (const QByteArray& id : std::as_const(Batch.Mandanten))
            if (TMandant* row = TableUtils::RowOfID(*ReceiverMandanten, id))
                rows.emplace_back(TFileHandlerService::JournalReceiverMandant, row->SaveToString());
        for (const QByteArray& id : std::as_const(Batch.Patienten))
            if (TPatient* row = TableUtils::RowOfID(*ReceiverPatienten, id))
                rows.emplace_back(TFileHandlerService::JournalReceiverPatient, row->SaveToString());
        for (TBatch::TEntry& entry : Batch.Entries) {
            // The index is made current first, so that it can follow the addition.
            if (!entry.NewJob || Stored(entry.ReceiveJobID, entry.SendJobID))
                continue;
            TReceiveJob* row = ReceiveJobs->Add();
            row->Assign(entry.NewJob.get());
            Indexed(*row);
            Batch.Added.push_back(entry.ReceiveJobID);
            // The row holds what its copy holds: written once, also for the
            // table's next save.
            if (entry.Record.isEmpty())
                entry.Record = row->SaveToString();
            else if (FileHandlerService)
                FileHandlerService->KeepRowRecord(*ReceiveJobs, *row, entry.Record, entry.RecordStarts);
            Batch.AddedRecords.push_back(entry.Record);
            rows.emplace_back(TFileHandlerService::JournalReceiveJob, entry.Record);
        }
        if (FileHandlerService)
            FileHandlerService->ChangedForJournal(before);
        // A row that could not be written would be journaled as nothing and
        // the orders acknowledged; they stay unconfirmed instead.
        if (std::any_of(rows.begin(), rows.end(), [](const auto& Row) { return Row.second.isEmpty(); })) {
            DropBatch(Batch);
            return true;
        }
        if (rows.empty()) {
            PublishBatch(Batch);
        } else {
            if (!FileHandlerService || !FileHandlerService->StartJournalReceived(rows)) {
                DropBatch(Batch);
                return true;
            }
            Batch.Step = TStep::Journal;
        }
    }
    if (Batch.Step == TStep::Journal) {
        FKeepingHeld = !Wait && HoldKeeping && FileHandlerService &&
                       FileHandlerService->ReceivedJournalWriting() && HoldKeeping();
        if (FKeepingHeld)
            return false;
        const std::optional<bool> journaled =
            FileHandlerService ? FileHandlerService->ReceivedJournaled(Wait) : std::optional<bool>(false);
        if (!journaled)
            return false;
        if (!*journaled) {
            DropBatch(Batch);
            return true;
        }
        PublishBatch(Batch);
    }
    if (!Wait && !Batch.FolderSync.Finished())
        return false;
    Batch.FolderSync.Wait();
    if (!Batch.FolderSync.Succeeded()) {
        Log(ptError,
            Receive + QStringLiteral("der Ordner ") +
                (ServiceOptions ? ServiceOptions->PfadZumKIS() : QString()) +
                QStringLiteral(" kann nicht gesichert werden, die Aufträge werden nicht bestätigt: ") +
                Batch.FolderSync.ErrorText());
        return true;
    }
    for (size_t i = 0; i < Batch.Entries.size(); ++i) {
        TBatch::TEntry& entry = Batch.Entries[i];
        if (Batch.Published[i] && entry.Client && !entry.Client->IsClosing())
            entry.Client->SendString(std::move(entry.Ack));
    }
    return true;
}

void TReceiveManager::PublishBatch(TBatch& Batch)
{
    Batch.Step = TBatch::TStep::Folder;
    if (MessageHandlerService)
        for (size_t i = 0; i < Batch.Added.size(); ++i)
            if (TReceiveJob* row = TableUtils::RowOfID(*ReceiveJobs, Batch.Added[i]))
                MessageHandlerService->SendToAllClientsNewReceiveJob(row, Batch.AddedRecords[i]);
    bool anyPublished = false;
    for (const TBatch::TEntry& entry : Batch.Entries)
        Batch.Published.push_back(PublishOrder(entry.ReceiveJobID, entry.SendJobID, anyPublished));
    const QString kis = ServiceOptions ? ServiceOptions->PfadZumKIS() : QString();
    // A folder that cannot be opened leaves the sync failed, and nothing is acknowledged.
    if (anyPublished && !kis.isEmpty())
        Batch.FolderSync.StartFolder(kis);
}

void TReceiveManager::DropBatch(TBatch& Batch)
{
    if (FileHandlerService)
        FileHandlerService->ChangesNotJournaled();
    // Not stored, not acknowledged: the sender delivers the orders again, and
    // they get the same jobs and files then.
    for (const QByteArray& id : Batch.Added)
        ReceiveJobs->DeleteItem(id);
    // Their staged order documents too: the information system's folder
    // keeps nothing of an order that was not kept.
    const QString kis = ServiceOptions ? ServiceOptions->PfadZumKIS() : QString();
    for (const TBatch::TEntry& entry : Batch.Entries) {
        if (entry.NewJob && !entry.NewJob->FileName().isEmpty())
            QFile::remove(entry.NewJob->FileName());
        if (entry.NewJob && !kis.isEmpty())
            QFile::remove(TLDTManager::StagedFileName(kis, entry.NewJob->ID()));
    }
    // A repeated delivery read meanwhile must not be acknowledged for a job
    // that is not stored after all.
    if (FBatch) {
        auto& next = FBatch->Entries;
        next.erase(std::remove_if(next.begin(), next.end(),
                                  [&Batch](const TBatch::TEntry& Entry) {
                                      return !Entry.NewJob && Batch.NewJob(Entry.ReceiveJobID);
                                  }),
                   next.end());
    }
    Log(ptError, Receive + QStringLiteral("%1 Aufträge können nicht gespeichert werden und werden nicht "
                                          "bestätigt!")
                               .arg(Batch.Entries.size()));
}

void TReceiveManager::ReceiveLaborauftrag(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage)
{
    if (!ReceiverMandanten || !ReceiverPatienten || !ReceiveJobs)
        return;
    const QByteArray key = OwnKey();
    if (key.isEmpty()) {
        Log(ptError, Receive + QStringLiteral("der eigene Schlüssel fehlt, der Auftrag kann nicht "
                                              "entschlüsselt werden!"));
        return;
    }
    // The message's bytes are shared, not copied.
    auto arrival = std::make_unique<TArrival>();
    arrival->Client = Client;
    arrival->Source = Client->RemoteIP;
    arrival->Ack = CreateSocketMessage(&SocketMessage, MessageTypeServiceCommand, msAckLaborauftrag);
    arrival->Job = std::make_unique<CryptUtils::TAES128Decryption>(SocketMessage.Data, key);
    arrival->EncryptedPatient = SocketMessage.Parameter4;
    arrival->Order.Mandant = SocketMessage.Parameter1;
    arrival->Order.User = SocketMessage.Parameter2;
    FArrivals.push_back(std::move(arrival));
    // Read at once when nothing waits before it: orders that arrive together
    // go into one batch.
    if (FArrivals.size() == 1)
        AdvanceArrivals();
}

void TReceiveManager::AdvanceArrivals()
{
    if (FAdvancing)
        return;
    FAdvancing = true;
    QElapsedTimer turn;
    turn.start();
    bool held = false;
    while (!FArrivals.empty() && turn.elapsed() < ArrivalTurnMs) {
        TArrival& arrival = *FArrivals.front();
        const TProtocolSource source(arrival.Source);
        held = arrival.StepsTaken > 0 && HoldArrivals && HoldArrivals();
        if (held)
            break;
        bool through = true;
        try {
            through = ArrivalStep(arrival);
        } catch (const std::exception& e) {
            Log(ptException, Receive + QString::fromUtf8(e.what()));
        }
        ++arrival.StepsTaken;
        if (through) {
            FArrivals.pop_front();
            // Whatever became of it, the batch waits for it no longer.
            FBatchAwaitsOrder = false;
            if (FBatch && !FTimerKeepBatch->isActive())
                FTimerKeepBatch->start();
        }
    }
    FAdvancing = false;
    // Between two turns the loop serves the other connections.
    if (!FArrivals.empty() && !FTimerArrivals->isActive())
        FTimerArrivals->start(held ? 1 : 0);
}

bool TReceiveManager::ArrivalStep(TArrival& Arrival)
{
    using TStep = TArrival::TStep;
    // Nothing of it is on disk yet: the sender delivers it again. Once its
    // document is staged it goes into the batch all the same, kept without
    // an acknowledgement as any order whose connection closed.
    if (Arrival.Step <= TStep::Stage && (!Arrival.Client || Arrival.Client->IsClosing())) {
        Log(ptWarning, Receive + QStringLiteral("die Verbindung wurde geschlossen, bevor der Auftrag gelesen "
                                                "war; er wird nicht bestätigt."));
        return true;
    }
    switch (Arrival.Step) {
    case TStep::Decrypt: {
        const std::optional<bool> decrypted = Arrival.Job->Step(DecryptSliceChars);
        if (!decrypted)
            return false;
        if (!*decrypted) {
            Log(ptError, Receive + QStringLiteral("der Auftrag lässt sich mit dem eigenen Schlüssel nicht "
                                                  "entschlüsseln!"));
            return true;
        }
        Arrival.Step = TStep::Read;
        return false;
    }
    case TStep::Read: {
        if (!ReadOrder(Arrival))
            return true;
        const TSendJob& sendJob = *Arrival.Order.SendJob;
        Arrival.Ack->Parameter1 = sendJob.ID();
        // The sender delivers an order again, with its MessageID, when our
        // acknowledgement did not reach it; a new MessageID is a new sending.
        // The repeat is acknowledged with the batch: the first delivery may
        // be one of it, not yet on disk.
        if (const TReceiveJob* known = DeliveredBefore(sendJob)) {
            Log(ptWarning, Receive + QStringLiteral("Auftrag ") + A(sendJob.ID()) +
                               QStringLiteral(" wurde bereits als ") + A(known->ID()) +
                               QStringLiteral(" empfangen, die Bestätigung wird wiederholt."));
            TBatch::TEntry entry;
            entry.Client = Arrival.Client;
            entry.Ack = std::move(Arrival.Ack);
            entry.SendJobID = sendJob.ID();
            entry.ReceiveJobID = known->ID();
            Batch().Take(std::move(entry));
            return true;
        }
        Arrival.BeforeSender = ReceivedChangeCounts();
        if (!TakeSender(Arrival.Order)) {
            Log(ptError, Receive + QStringLiteral("Auftrag ") + A(sendJob.ID()) +
                             QStringLiteral(": Mandant, Arzt oder Patient können nicht übernommen werden!"));
            return true;
        }
        Arrival.AfterSender = ReceivedChangeCounts();
        Arrival.NewJob = CreateReceiveJob(sendJob);
        Arrival.ToKIS = ServiceOptions && !ServiceOptions->PfadZumKIS().isEmpty();
        Arrival.Step = Arrival.ToKIS ? TStep::Document : TStep::Record;
        return false;
    }
    case TStep::Document:
        if (!Arrival.Making) {
            Arrival.Making = std::make_unique<TLDTManager::TDocumentInSlices>();
            if (!LDTManager || !Arrival.Making->Start(*LDTManager, *Arrival.NewJob)) {
                // One that cannot be made is reported as it is staged, without its record.
                Arrival.Making.reset();
                Arrival.Step = TStep::Stage;
                return false;
            }
        }
        if (!Arrival.Making->Step(DocumentSliceBytes))
            return false;
        Arrival.Document = Arrival.Making->TakeDocument();
        Arrival.Making.reset();
        Arrival.Step = Arrival.Document.isEmpty() ? TStep::Stage : TStep::Record;
        return false;
    case TStep::Record: {
        QByteArray& room = Arrival.Record;
        if (Arrival.RecordReady < 0) {
            room.resize(qsizetype(Arrival.NewJob->Size()) + 1024);
            Arrival.RecordReady = 0;
        }
        if (Arrival.RecordReady < room.size()) {
            const qsizetype slice = std::min(RecordSliceBytes, room.size() - Arrival.RecordReady);
            std::memset(room.data() + Arrival.RecordReady, 0, size_t(slice));
            Arrival.RecordReady += slice;
            return false;
        }
        Arrival.Record = LargeRecords::SaveIn(*Arrival.NewJob, std::move(room), {}, &Arrival.RecordStarts);
        Arrival.Step = TStep::Stage;
        return false;
    }
    case TStep::Stage:
        if (!StageDocument(Arrival))
            return true;
        Arrival.Step = Arrival.ToKIS ? TStep::Staging : TStep::Copy;
        return false;
    case TStep::Staging: {
        QString error;
        const std::optional<bool> staged = Batch().Files.AddStep(false, &error);
        if (!staged)
            return false;
        if (!*staged) {
            Log(ptError,
                Receive + QStringLiteral("Auftrag ") + A(Arrival.Order.SendJob->ID()) +
                    QStringLiteral(" kann nicht an das KIS übergeben werden und wird nicht bestätigt! ") +
                    error);
            return true;
        }
        Arrival.Step = TStep::Copy;
        return false;
    }
    case TStep::Copy:
        Arrival.Step = StartCopy(Arrival) ? TStep::Copying : TStep::Batch;
        return false;
    case TStep::Copying: {
        QString error;
        const std::optional<bool> copied = Batch().Files.AddStep(false, &error);
        if (!copied)
            return false;
        if (!*copied)
            CopyFailed(Arrival, error);
        Arrival.Step = TStep::Batch;
        return false;
    }
    case TStep::Batch:
        TakeIntoBatch(Arrival);
        return true;
    }
    return true;
}

// Result requests

void TReceiveManager::BefundeAnfragen(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage)
{
    Log(ptInfo, QStringLiteral("..."));
    Log(ptInfo, Anfragen + QStringLiteral("für ") + A(SocketMessage.Parameter2) +
                    QStringLiteral(", Auftragsnummer = ") + A(SocketMessage.Parameter3));
    // The practice reads the answers of its connection in the order it asked.
    for (const std::unique_ptr<TAnswer>& answer : FAnswers)
        if (answer->Client == Client) {
            if (answer->Later.size() >= size_t(MaxWaitingRequests)) {
                Log(ptError, Anfragen + QStringLiteral("zu viele Anfragen von ") +
                                 A(Client->DisplayString()) +
                                 QStringLiteral(" warten, die Anfrage wird verworfen!"));
                return;
            }
            answer->Later.push_back(AnswerOf(Client, SocketMessage));
            return;
        }
    FAnswers.push_back(AnswerOf(Client, SocketMessage));
    // Begun at once when nothing else is answered: a request that finds
    // nothing is answered in the same turn.
    if (FAnswers.size() == 1)
        AdvanceAnswers();
    else if (!FTimerAnswers->isActive())
        FTimerAnswers->start(0);
}

void TReceiveManager::AdvanceAnswers()
{
    if (FAnswering)
        return;
    FAnswering = true;
    // One step in a turn, taken by the answers in turn; one that is held
    // lets the next one go.
    bool stepped = false;
    for (size_t n = FAnswers.size(); n > 0 && !stepped && !FAnswers.empty(); --n) {
        std::unique_ptr<TAnswer> answer = std::move(FAnswers.front());
        FAnswers.pop_front();
        if (answer->StepsTaken > 0 && HoldAnswers && HoldAnswers(*answer->Request)) {
            FAnswers.push_back(std::move(answer));
            continue;
        }
        stepped = true;
        bool through = true;
        try {
            through = AnswerStep(*answer);
        } catch (const std::exception& e) {
            Log(ptException, Anfragen + QString::fromUtf8(e.what()));
        }
        ++answer->StepsTaken;
        if (through) {
            // A connection that closed gets nothing more.
            if (answer->Later.empty() || !answer->Client || answer->Client->IsClosing())
                continue;
            std::unique_ptr<TAnswer> next = std::move(answer->Later.front());
            answer->Later.pop_front();
            next->Later = std::move(answer->Later);
            answer = std::move(next);
        }
        FAnswers.push_back(std::move(answer));
    }
    FAnswering = false;
    if (!FAnswers.empty() && !FTimerAnswers->isActive())
        FTimerAnswers->start(stepped ? 0 : 1);
}

bool TReceiveManager::AnswerStep(TAnswer& Answer)
{
    TTCPClientItemEx* client = Answer.Client;
    if (!client || client->IsClosing()) {
        if (Answer.Started)
            Log(ptWarning, Anfragen + QStringLiteral("die Verbindung wurde geschlossen, bevor alle Befunde "
                                                     "gesendet waren; sie folgen mit der nächsten Anfrage."));
        return true;
    }
    const TSocketMessage& request = *Answer.Request;
    const QByteArray& bsnr = request.Parameter2;
    const QByteArray& auftragsnummer = request.Parameter3;
    // Every answer ends so, also one that sends nothing: the practice then
    // knows its fetch is over.
    const auto sendEnd = [&] {
        if (client->IsClosing())
            return;
        std::unique_ptr<TSocketMessage> end = CreateSocketMessage(
            &request, MessageTypeServiceCommand, msBefundeAnfragenEnde, request.Parameter1, bsnr,
            auftragsnummer, QByteArray::number(Answer.Sent), {}, UpdateActionEmpty);
        end->Parameter5 = Answer.More ? "True" : "False";
        client->SendString(std::move(end));
        AnswersEnded(client->ID);
    };
    // What waits unsent for the partner counts from the connection's own
    // queue on: the socket holds only a window of it.
    const auto waiting = [client] {
        return client->PendingBytes() + (client->SocketRW ? client->SocketRW->QueuedBytes() : 0);
    };
    if (!Answer.Started) {
        Answer.Started = true;
        if (!ReceiverMandanten || !ReceiverMandanten->MandantOfBSNR(bsnr)) {
            Log(ptError, Anfragen + QStringLiteral("ReceiverMandant über BSNR ") + A(bsnr) +
                             QStringLiteral(" ist unbekannt!"));
            sendEnd();
            return true;
        }
        if (!BefundJobs) {
            sendEnd();
            return true;
        }
        const QByteArray& mandantenID = request.Parameter1;
        for (int i = 0; i < BefundJobs->Count(); ++i) {
            const TBefundJob* job = BefundJobs->GetItem(i);
            if (job->BSNR() != bsnr)
                continue;
            // One still on its way over another answer is fetched once that
            // has gone, or offered again if it does not; one this connection
            // left unconfirmed after the end of its answer is offered now.
            const bool wanted = auftragsnummer.isEmpty()
                                    ? job->Abruf() <= 1.0 && (!FOnTheirWay->contains(job->ID()) ||
                                                              OffersAgain(Answer, job->ID()))
                                    : job->Auftragsnummer() == auftragsnummer;
            if (!wanted)
                continue;
            // Every partner logs in with the same password: the BSNR alone
            // would let one fetch, and so divert, another practice's results.
            if (!OrderedBy(*job, mandantenID, bsnr)) {
                ++Answer.Withheld;
                continue;
            }
            Answer.Results.emplace_back(i, job->ID());
        }
        Answer.WaitingBefore = waiting();
    }
    while (!Answer.Sending && Answer.Next < Answer.Results.size() && BefundJobs) {
        const auto& [row, id] = Answer.Results[Answer.Next];
        TBefundJob* job = row < BefundJobs->Count() && BefundJobs->GetItem(row)->ID() == id
                              ? BefundJobs->GetItem(row)
                              : BefundJobs->BefundJobOfID(id);
        // Gone, or fetched over another connection since the answer began.
        if (!job || (auftragsnummer.isEmpty() &&
                     (job->Abruf() > 1.0 || (FOnTheirWay->contains(id) && !OffersAgain(Answer, id))))) {
            ++Answer.Next;
            continue;
        }
        // A partner that takes the results slowly gets the rest with its
        // next request, before its queue overflows.
        if (std::max(waiting(), Answer.WaitingBefore + Answer.Queued) > MaxQueuedBefundBytes) {
            Log(ptWarning, Anfragen + QStringLiteral("weitere Befunde für BSNR ") + A(bsnr) +
                               QStringLiteral(" folgen mit der nächsten Anfrage."));
            Answer.More = true;
            break;
        }
        ++Answer.Next;
        if (auftragsnummer.isEmpty() && FOnTheirWay->contains(id))
            Log(ptInfo, Anfragen + QStringLiteral("Befund ") + A(job->AuftragsNummerRaw()) +
                            QStringLiteral(" wurde nicht bestätigt und wird erneut angeboten."));
        Answer.Sending = std::make_unique<TBefundSending>();
        Answer.Sending->ID = id;
        Answer.Sending->OnItsWay = OnItsWay(id);
    }
    if (Answer.Sending) {
        const qint64 before = client->OutputBytes;
        const std::optional<bool> sent = BefundStep(client, *Answer.Sending, request);
        Answer.Queued += client->OutputBytes - before;
        if (!sent)
            return false;
        Answer.Sending.reset();
        if (*sent)
            ++Answer.Sent;
        // A failed send may have closed the connection; the end follows in a
        // step of its own.
        return client->IsClosing();
    }
    if (Answer.Withheld > 0)
        Log(ptWarning, Anfragen + QString::number(Answer.Withheld) + QStringLiteral(" Befunde für BSNR ") +
                           A(bsnr) +
                           QStringLiteral(" gehören zu Aufträgen eines anderen Absenders und werden ") +
                           A(client->DisplayString()) + QStringLiteral(" nicht gesendet!"));
    sendEnd();
    return true;
}

std::unique_ptr<TReceiveManager::TAnswer> TReceiveManager::AnswerOf(TTCPClientItemEx* Client,
                                                                    const TSocketMessage& SocketMessage) const
{
    auto answer = std::make_unique<TAnswer>();
    answer->Client = Client;
    answer->Request = RequestOfAnswer(SocketMessage);
    // Taken now, not when the answer begins: the answers before it, ended
    // meanwhile, were not read by the practice when it asked.
    const auto sent = FUnconfirmed.constFind(Client->ID);
    if (sent != FUnconfirmed.cend())
        for (auto it = sent->cbegin(); it != sent->cend(); ++it)
            if (it->AnswerEnded)
                answer->Again.insert(it.key(), it->Sending);
    return answer;
}

void TReceiveManager::AnswersEnded(const QByteArray& ClientID)
{
    const auto sent = FUnconfirmed.find(ClientID);
    if (sent != FUnconfirmed.end())
        for (TUnconfirmedBefund& befund : *sent)
            befund.AnswerEnded = true;
}

bool TReceiveManager::OffersAgain(const TAnswer& Answer, const QByteArray& ID) const
{
    if (!Answer.Client)
        return false;
    const QByteArray id = ID.toUpper();
    const auto again = Answer.Again.constFind(id);
    if (again == Answer.Again.cend())
        return false;
    const auto sent = FUnconfirmed.constFind(Answer.Client->ID);
    if (sent == FUnconfirmed.cend())
        return false;
    const auto befund = sent->constFind(id);
    return befund != sent->cend() && befund->Sending == *again;
}

bool TReceiveManager::OrderedBy(const TBefundJob& BefundJob, const QByteArray& MandantenID,
                                const QByteArray& BSNR) const
{
    if (MandantenID.isEmpty())
        return false;
    // The sender as its order's receive job recorded it; a result whose job
    // is gone keeps the sender it was filed with.
    const TReceiveJob* receiveJob =
        ReceiveJobs ? TableUtils::RowOfID(*ReceiveJobs, BefundJob.ReceiveJobID()) : nullptr;
    const QByteArray sender = receiveJob ? receiveJob->MandantenID() : BefundJob.MandantenID();
    const QByteArray sentBSNR = receiveJob ? receiveJob->BSNR() : BefundJob.BSNR();
    return SameID(sender, MandantenID) && sentBSNR == BSNR;
}

std::shared_ptr<void> TReceiveManager::OnItsWay(const QByteArray& ID)
{
    ++(*FOnTheirWay)[ID];
    return std::shared_ptr<void>(nullptr, [onTheirWay = FOnTheirWay, ID](void*) {
        const auto it = onTheirWay->find(ID);
        if (it != onTheirWay->end() && --*it <= 0)
            onTheirWay->erase(it);
    });
}

std::optional<bool> TReceiveManager::BefundStep(TTCPClientItemEx* Client, TBefundSending& Sending,
                                                const TSocketMessage& Request)
{
    // Removed since the result's last step: nothing is sent.
    TBefundJob* job = BefundJobs ? TableUtils::RowOfID(*BefundJobs, Sending.ID) : nullptr;
    if (!job) {
        Log(ptWarning, Anfragen + QStringLiteral("Befund ") + A(Sending.ID) +
                           QStringLiteral(" wurde während des Versands entfernt und wird nicht gesendet."));
        return false;
    }
    const QString raw = A(job->AuftragsNummerRaw());
    if (!Sending.Started) {
        Sending.Started = true;
        const QString ldtName = A(job->LDTDateiname());
        const QString ldtFile = ArchivedFile(job->LDTDateiname());
        if (ldtFile.isEmpty()) {
            Log(ptError,
                Anfragen + QStringLiteral("die LDT-Datei ") + ldtName + QStringLiteral(" existiert nicht!"));
            return SendCorruptBefund(
                Client, job, QStringLiteral("Die LDT-Datei ") + ldtName + QStringLiteral(" existiert nicht!"),
                &Request);
        }
        Log(ptInfo,
            Anfragen + QStringLiteral("Befund ") + raw + QStringLiteral(" wird auf Versand vorbereitet..."));
        // Both files go in one message, which must stay below the receiver's
        // frame limit.
        Sending.Reading = std::make_unique<FileSystem::TReadInSlices>(ldtFile, MaxBefundBytes);
    }
    qint64 left = BefundSliceBytes;
    while (Sending.Reading) {
        QString error;
        const qint64 had = Sending.Reading->BytesRead();
        const std::optional<bool> read = Sending.Reading->Step(left, &error);
        if (!read)
            return std::nullopt;
        const QString kind = Sending.ReadingPDF ? QStringLiteral("PDF") : QStringLiteral("LDT");
        if (!*read) {
            const QString name = A(Sending.ReadingPDF ? job->PDFDateiname() : job->LDTDateiname());
            Log(ptError, Anfragen + QStringLiteral("die ") + kind + QStringLiteral("-Datei ") + name +
                             QStringLiteral(" kann nicht gelesen werden: ") + error);
            return SendCorruptBefund(Client, job,
                                     QStringLiteral("Die ") + kind + QStringLiteral("-Datei ") + name +
                                         QStringLiteral(" kann nicht gelesen werden!"),
                                     &Request);
        }
        left -= Sending.Reading->BytesRead() - had;
        (Sending.ReadingPDF ? Sending.PDF : Sending.LDT) = Sending.Reading->Take();
        Sending.Reading.reset();
        Log(ptInfo, Anfragen + QStringLiteral("Befund ") + raw + QStringLiteral(" erhält ") + kind +
                        QStringLiteral("-Datei..."));
        if (Sending.ReadingPDF)
            break;
        Sending.ReadingPDF = true;
        const QString pdfFile = ArchivedFile(job->PDFDateiname());
        if (!pdfFile.isEmpty())
            Sending.Reading =
                std::make_unique<FileSystem::TReadInSlices>(pdfFile, MaxBefundBytes - Sending.LDT.size());
    }
    // The files are sent as the message's parameters, framed around them
    // instead of copied into it.
    std::unique_ptr<TSocketMessage> message =
        CreateSocketMessage(&Request, MessageTypeServiceCommand, msBefund, job->ID(), job->Auftragsnummer(),
                            {}, {}, job->SaveToString(), UpdateActionEmpty);
    const qint64 sent = Client->SendParts(
        *message,
        {{&TSocketMessage::Parameter3, std::make_shared<const QByteArray>(std::move(Sending.LDT))},
         {&TSocketMessage::Parameter4, std::make_shared<const QByteArray>(std::move(Sending.PDF))}});
    if (sent <= 0)
        return false;
    // Fetched only once the practice confirms that it is filed; until then it
    // stays on its way over this connection, and a link that closes before
    // leaves it to the next request. The confirmation is taken from now on:
    // the practice confirms what it has while the connection may still hold
    // what follows, and with it the last bytes of this result.
    FUnconfirmed[Client->ID].insert(Sending.ID.toUpper(), {std::move(Sending.OnItsWay), ++FLastSending});
    // Sent once the partner's connection has taken all of it. The row is
    // looked up then, as the table may have changed meanwhile.
    Client->WhenWritten([client = QPointer<TTCPClientItemEx>(Client), id = Sending.ID] {
        if (!client || client->IsClosing())
            return;
        TBefundJob* written = BefundJobs ? TableUtils::RowOfID(*BefundJobs, id) : nullptr;
        if (!written)
            return;
        written->SetGesendet(Clock::Now());
        if (MessageHandlerService)
            MessageHandlerService->SendToAllClientsNewBefundJob(written, "BefundJobs");
    });
    return true;
}

void TReceiveManager::BefundErhalten(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage)
{
    const QString where = QStringLiteral("TReceiveManager.BefundErhalten... ");
    const QByteArray id = SocketMessage.Parameter1;
    const QString shown = Shown(id);
    TBefundJob* job = BefundJobs && !id.isEmpty() ? TableUtils::RowOfID(*BefundJobs, id) : nullptr;
    if (!job) {
        Log(ptError, where + A(Client->DisplayString()) +
                         QStringLiteral(" bestätigt den unbekannten Befund ") + shown +
                         QStringLiteral("; ignoriert."));
        return;
    }
    // Only the connection the result went over can have filed it; a second
    // word for it finds it settled already.
    const auto sent = FUnconfirmed.find(Client->ID);
    if (sent == FUnconfirmed.end() || !sent->contains(id.toUpper())) {
        Log(ptError, where + A(Client->DisplayString()) + QStringLiteral(" bestätigt den Befund ") + shown +
                         QStringLiteral(", der ihm über diese Verbindung nicht gesendet wurde oder schon "
                                        "bestätigt ist; ignoriert."));
        return;
    }
    sent->remove(id.toUpper());
    // Fetched again by its order number: the first confirmation stays.
    if (job->IsAbgerufen()) {
        Log(ptInfo, where + QStringLiteral("Befund ") + A(job->AuftragsNummerRaw()) +
                        QStringLiteral(" erneut abgelegt, abgerufen bleibt ") +
                        A(TableUtils::ListTimeText(job->Abruf())));
        return;
    }
    job->SetAbruf(Clock::Now());
    Log(ptInfo, where + QStringLiteral("Befund ") + A(job->AuftragsNummerRaw()) +
                    QStringLiteral(" ist abgerufen und abgelegt."));
    if (MessageHandlerService)
        MessageHandlerService->SendToAllClientsNewBefundJob(job, "BefundJobs");
}

bool TReceiveManager::SendCorruptBefund(TTCPClientItemEx* Client, TBefundJob* BefundJob,
                                        const QString& ErrorText, const TSocketMessage* Request)
{
    return Client->SendString(CreateSocketMessage(Request, MessageTypeServiceCommand, msCorruptBefund,
                                                  BefundJob->ID(), BefundJob->Auftragsnummer(),
                                                  CodePage::UnicodeToAnsi(ErrorText), {},
                                                  BefundJob->SaveToString(), UpdateActionEmpty)) > 0;
}

// Messages nothing in the service sends

void TReceiveManager::SendShutDownToAnyClients()
{
    if (!WSocketServer())
        return;
    std::unique_ptr<TSocketMessage> message =
        CreateSocketMessage(nullptr, MessageTypeServiceCommand, msServiceShutDown);
    SendToAllLoggedIn(*message);
}

void TReceiveManager::OnReadBytesStart(quint32 BufferSize)
{
    std::unique_ptr<TSocketMessage> message = CreateSocketMessage(
        nullptr, MessageTypeServiceCommand, msReadBytesStart, QByteArray::number(BufferSize));
    SendToAllLoggedIn(*message, {}, [](const TTCPClientItemEx& Client) { return !Client.IsViewer; });
}

void TReceiveManager::OnReadBytesRead(quint32 Position)
{
    std::unique_ptr<TSocketMessage> message = CreateSocketMessage(
        nullptr, MessageTypeServiceCommand, msReadBytesRead, QByteArray::number(Position));
    SendToAllLoggedIn(*message, {}, [](const TTCPClientItemEx& Client) { return !Client.IsViewer; });
}

void TReceiveManager::OnReadBytesEnd()
{
    std::unique_ptr<TSocketMessage> message =
        CreateSocketMessage(nullptr, MessageTypeServiceCommand, msReadBytesEnd);
    SendToAllLoggedIn(*message, {}, [](const TTCPClientItemEx& Client) { return !Client.IsViewer; });
}
