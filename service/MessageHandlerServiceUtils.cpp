/*
 * Takes the messages of the connected workstations, applies their changes to the service's tables
 * and tells the other clients. A change runs inside an open run, which holds back the news it
 * causes; when the turn ends, the run is closed, made durable in the background and only then are
 * its news sent. A request waits for the changes before it by way of EndRun(), unless its answer
 * does not depend on the tables. A large send job takes a path of its own, the intake, which is
 * worked off in steps between which the event loop serves others. The lower half builds the news
 * and chooses for each client whether a large row goes whole, in parts or as its state alone.
 */
#include "service/MessageHandlerServiceUtils.h"

#include "core/DateTimeUtils.h"
#include "core/FormatUtils.h"
#include "core/LoggerUtils.h"
#include "core/WMisc.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobStatusUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/ServiceValuesUtils.h"
#include "messaging/TagesProtokollTbl.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "persistence/StreamClasses.h"
#include "platform/CodePage.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/SendManagerUtils.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>

TMessageHandlerService* MessageHandlerService = nullptr;

namespace {

// Parameters, identifiers and display texts are kept as ANSI bytes; this makes them readable for
// log entries and for the number parser.
QString A(const QByteArray& Bytes)
{
    return CodePage::AnsiToUnicode(Bytes);
}

const QString Interpret = QStringLiteral("TMessageHandlerService.InterpretMessage... ");

// Equal hexadecimal hashes, ignoring case, in a time that does not tell how
// much of a guess was right.
bool SameHash(const QByteArray& A, const QByteArray& B)
{
    // Two empty hashes count as unequal, so an empty value never matches. Differing lengths end
    // the comparison early, which tells the length alone and nothing of the digits.
    if (A.size() != B.size() || A.isEmpty())
        return false;
    // Differences are gathered with OR instead of returning at the first one, so the loop runs
    // over the full length whatever the input. 'a' and 'A' both become 'A' and add 0; '1' (0x31)
    // against '3' (0x33) adds 0x02, which no later byte can clear.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < A.size(); ++i)
        difference |= (QChar::toUpper(uchar(A[i])) ^ QChar::toUpper(uchar(B[i]))) & 0xFF;
    return difference == 0;
}

// The identifier of a row's record as a row of the table reads it; empty
// when it cannot be read or holds none (the merge reports those).
QByteArray RecordID(const TStreamableCollection& Table, const QByteArray& Data)
{
    // The scratch row is owned here and freed on each return, so the table itself is not touched.
    // The guard object lives only while the row is created, not while it is loaded.
    std::unique_ptr<TPersistent> made;
    {
        TRowForReading forReading;
        made = Table.ItemClass().Create(nullptr);
    }
    auto* row = dynamic_cast<TIDCollectionItem*>(made.get());
    // Three cases end as "no identifier": a row class without one, a record that cannot be loaded,
    // and a record that had none, so that the row made one up. A made-up identifier must not pass
    // for the client's.
    if (!row || !row->LoadFromString(Data) || row->IDMadeUp())
        return {};
    return row->ID();
}

// A client's row becomes a key of the service's tables, and may name files,
// only with an identifier of the form every installation makes; false,
// reported, for any other.
bool IdentifierTaken(const TStreamableCollection& Table, const TSocketMessage& SocketMessage)
{
    // An empty identifier passes on purpose: MergeBytes comes next and is the one to report such a
    // record.
    const QByteArray id = RecordID(Table, SocketMessage.Data);
    if (id.isEmpty() || WMisc::IsGUIDText(id))
        return true;
    // The identifier is cut to 64 bytes and percent-encoded because it can hold anything at all,
    // control characters included. With up to three characters per byte, the entry shows at most
    // 192 characters of it.
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(
            ptError, Interpret + SocketMessagesUtils::MessageCommandToString(SocketMessage.Command) +
                         QStringLiteral("... Datensatz mit ungültiger ID ") +
                         QString::fromLatin1(id.left(64).toPercentEncoding()) +
                         QStringLiteral(", die Änderung wird nicht übernommen!"));
    return false;
}

constexpr char TellSendJobText[] = "TMessageHandlerService.SendToAllClientsSendJob ";

// How often the end of a run's sync is looked for while no turn comes.
constexpr int RunsPollMs = 1;

// Requests whose answer tells nothing of the tables: another client's
// changes need not be durable for them.
bool AnswersWithoutTables(TMessageCommand Command)
{
    // A client that has changes of its own under way waits even for these two;
    // InterpretServiceCommand asks HasChangesOnTheirWay for that.
    return Command == msGetServiceValues || Command == msGetClientList;
}

} // namespace

// The state of one large send job between its steps. IntakeStep moves Step forward one value at a
// time, from Read to Tell, and ends early when the table, the decoded row or the stored job is
// gone.
struct TMessageHandlerService::TIntake
{
    enum class TStep { Read, Merge, Record, Durable, Tell };
    TStep Step = TStep::Read;
    // Becomes null by itself when the connection object is destroyed between two turns; the job is
    // still stored and told, then without a known holder.
    QPointer<TTCPClientItemEx> Client;
    // The fields of the client's message the keeper looks at; Data until it is read.
    TSocketMessage Message;
    // The decoded row, made by the Read step and handed over by the Merge step; empty before and
    // after.
    std::unique_ptr<TSendJob> Sent;
    // The change counts from before the read, plus the written record, as MakeDurable wants them.
    TFileHandlerService::TClientChanges Changes;
    // The table's change count before the read. The number of changes that the journal record
    // accounts for is measured from here, not from the merge.
    quint64 SendJobsBefore = 0;
    // What the keeper stored, by identifier: nothing that could go meanwhile
    // is held by pointer across a turn.
    QByteArray JobID;
    // Empty when the merge gave no practice whose running order number has to be told.
    QByteArray CounterID;
    bool TellClients = false;
    // The sender's row is the service's but for what the service set.
    bool SenderHoldsIt = false;
    // Whether the merge itself moved the table's change count. Without it, neither a journal
    // record nor an entry in FUntold is made.
    bool Stored = false;
    QByteArray Record;
    // AdvanceIntake may hold the intake only once this is above zero, so the first step runs as
    // soon as the job has arrived.
    int StepsTaken = 0;
};

TMessageHandlerService::TMessageHandlerService(QObject* Parent)
    : TServerSocketBase(Parent), FIntakeTimer(new QTimer(this)), FRunsPoll(std::make_unique<QTimer>())
{
    // AdvanceIntake starts the timer again as long as steps are left; a repeating timer would go
    // on firing after the intake has ended.
    FIntakeTimer->setSingleShot(true);
    connect(FIntakeTimer, &QTimer::timeout, this, [this] { AdvanceIntake(); });
    // Single shot as well: PollRuns starts it again only while runs are still waiting for their
    // sync.
    FRunsPoll->setSingleShot(true);
    FRunsPoll->setInterval(RunsPollMs);
    connect(FRunsPoll.get(), &QTimer::timeout, this, [this] { PollRuns(); });
}

TMessageHandlerService::~TMessageHandlerService()
{
    // The journal's append under way is taken in: the next server's runs
    // may start their own.
    if (FileHandlerService && !FSyncing.empty())
        FileHandlerService->ClientChangesDurable(true);
}

QString TMessageHandlerService::ClassName() const
{
    return QStringLiteral("TMessageHandlerService");
}

// Parameter1 of the login message is compared as a hash. Without ServiceOptions the expected value
// stays empty too and so ends at the same default as an unset password.
bool TMessageHandlerService::CheckLogin(TTCPClientItemEx*, const TSocketMessage& SocketMessage)
{
    QByteArray expected = ServiceOptions ? ServiceOptions->ServicePasswort() : QByteArray();
    // No password set is the built-in one, never an open door.
    if (expected.isEmpty())
        expected = OptionsDefaults::DefaultPasswordHash();
    return SameHash(SocketMessage.Parameter1, expected);
}

// This only sends the older connection the command to disconnect; nothing here closes it.
void TMessageHandlerService::PushedOut(TTCPClientItemEx* Older)
{
    Older->SendString(CreateSocketMessage(nullptr, MessageTypeServiceCommand, msDisconnectClientFromService));
}

// Brings a client that has just logged in up to date: first the options, then whether the receive
// manager listens, then a notice for each data file set aside. EndRun comes first because a change
// of the options may still be waiting in a run.
void TMessageHandlerService::ClientIsReady(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage)
{
    // The options it is sent are durable first.
    EndRun();
    if (ServiceOptions) {
        ServiceOptions->UpdateProperties();
        Reply(Client, SocketMessage, msTakeServiceOptions, ServiceOptions->SaveToString());
    }
    // A callback that is not set counts as not listening, so the client gets "False" rather than
    // no answer.
    const bool listening = OnGetReceiveManagerConnectionState && OnGetReceiveManagerConnectionState();
    Reply(Client, SocketMessage, msReceiveManagerConnect, {}, listening ? "True" : "False");
    // The operator hears of data the service had to set aside at every login,
    // until the set-aside file is removed.
    if (FileHandlerService)
        for (const QString& file : FileHandlerService->SetAsideFiles())
            Client->SendString(CreateSocketMessage(
                &SocketMessage, MessageTypeServiceCommand, msProtocol, QByteArray::number(int(ptError)), {},
                CodePage::UnicodeToAnsi(TFileHandlerService::SetAsideText(file))));
    TriggerClientList();
}

// Answers one client directly and at once, past SendNews. The request is handed on to
// CreateSocketMessage, whereas news to all clients are made with nullptr in its place.
void TMessageHandlerService::Reply(TTCPClientItemEx* Client, const TSocketMessage& Request,
                                   TMessageCommand Command, const QByteArray& Data,
                                   const QByteArray& Parameter1)
{
    Client->SendString(CreateSocketMessage(&Request, MessageTypeServiceCommand, Command, Parameter1, {}, {},
                                           {}, Data, UpdateActionEmpty));
}

// True means that the name is known, not that the table exists: Table can still come back null
// while the service has not made it, so a caller that uses the table has to check it.
bool TMessageHandlerService::FindTable(const QByteArray& TableName, const char*& Name,
                                       TStreamableCollection*& Table)
{
    // Built anew on each call, as it copies the global table pointers; a static list would keep
    // the values they had at the first call.
    const struct
    {
        const char* Name;
        TStreamableCollection* Table;
    } tables[] = {
        {"Mandanten", Mandanten},
        {"ReceiverMandanten", ReceiverMandanten},
        {"Teilnehmer", Teilnehmers},
        {"Patienten", Patienten},
        {"ReceiverPatienten", ReceiverPatienten},
        {"SendJobs", SendJobs},
        {"ReceiveJobs", ReceiveJobs},
        {"BefundJobs", BefundJobs},
        {"ReceiverBefundJobs", ReceiverBefundJobs},
        {"Connections", Connections},
    };
    for (const auto& table : tables)
        if (TableUtils::SameText(TableName, table.Name)) {
            // The caller gets the spelling of this list, not the client's, so SharedTableData asks
            // its cache for one name however the client wrote it.
            Name = table.Name;
            Table = table.Table;
            return true;
        }
    Log(ptError, QStringLiteral("TMessageHandlerService.GetTableDate... Table ") + A(TableName) +
                     QStringLiteral(" unknown!"));
    return false;
}

// Empty for an unknown name, for a table that does not exist and for one that writes nothing;
// PushTableData then sends nothing.
QByteArray TMessageHandlerService::GetTableData(const QByteArray& TableName)
{
    const char* name = nullptr;
    TStreamableCollection* table = nullptr;
    if (!FindTable(TableName, name, table) || !table)
        return {};
    return table->SaveToString();
}

// Gives the table's bytes by shared pointer, so that an answer being sent keeps them alive without
// a copy of its own. Null for an unknown name, which FindTable has already reported.
std::shared_ptr<const QByteArray> TMessageHandlerService::SharedTableData(const QByteArray& TableName)
{
    const char* name = nullptr;
    TStreamableCollection* table = nullptr;
    if (!FindTable(TableName, name, table))
        return nullptr;
    return FTableBytes.Get(name, table);
}

// The common path for a message that concerns one row of one table. UpdateActionChange merges the
// record in Data; any other action deletes the row named by Parameter1. The result says whether
// the change was taken, and callers forward it to others only then. A deletion counts as taken
// even if no such row was there.
template <class Table>
bool TMessageHandlerService::DeleteOrMerge(Table* T, const TSocketMessage& SocketMessage)
{
    if (!T)
        return false;
    // Read before the table is touched: the journal functions compare it with the count
    // afterwards. With 7 before and 8 after, the row accounts for one change.
    const quint64 before = T->ChangeCount();
    if (SocketMessage.UpdateAction != UpdateActionChange) {
        T->DeleteItem(SocketMessage.Parameter1);
        JournalDeletion(*T, before, SocketMessage.Parameter1);
        return true;
    }
    bool added = false;
    // The identifier is checked before the merge, so a refused row leaves the table as it was and
    // is not noted in the run.
    if (!IdentifierTaken(*T, SocketMessage) || !T->MergeBytes(SocketMessage.Data, added))
        return false;
    JournalRow(*T, before, SocketMessage.Data);
    return true;
}

void TMessageHandlerService::JournalRow(const TStreamableCollection& Table, quint64 Before,
                                        const QByteArray& Row)
{
    // The record as merged: every field of the row is taken from it, so that
    // merging it again at a replay gives the row as it is now.
    JournalChange(Table, Before, {TFileHandlerService::JournalTagOf(&Table), Row});
}

// Returning without a note leaves the run's Noted count unchanged; that is how HandleChange learns
// that this change cannot be journaled as a row.
void TMessageHandlerService::JournalDeletion(const TStreamableCollection& Table, quint64 Before,
                                             const QByteArray& ID)
{
    // A row without an identifier cannot be named again at a replay: its
    // table is saved whole instead.
    if (ID.isEmpty() || ID.size() > TTableJournal::MaxDeletedIDBytes)
        return;
    JournalChange(Table, Before, TTableJournal::DeletionPart(TFileHandlerService::JournalTagOf(&Table), ID));
}

// Adds one journal part to the open run. Nothing is noted outside a run or for a table whose tag
// is 0, which has no journal; in a run, the latter makes HandleChange clear RowsOnly.
void TMessageHandlerService::JournalChange(const TStreamableCollection& Table, quint64 Before,
                                           const std::pair<quint8, QByteArray>& Part)
{
    const quint8 tag = TFileHandlerService::JournalTagOf(&Table);
    if (!FRun || tag == 0)
        return;
    // Counted before the check for an idle deletion. A deletion that found no row has nothing to
    // save, yet it must still count as one noted change, or the whole run would fall back to
    // saving tables whole.
    ++FRun->Noted;
    const quint64 after = Table.ChangeCount();
    const bool deleted = Part.first & TTableJournal::DeletionFlag;
    // Nothing deleted: nothing to make durable.
    if (deleted && after == Before)
        return;
    // The parts stay in the order of the changes, so a later record of the same row follows the
    // earlier one.
    FRun->Changes.Rows.push_back(Part);
    // Tags start at 1 and slots at 0: tag 3 counts in slot 2. Two rows of one table that move its
    // count from 10 to 11 and from 11 to 12 add up to 2 here, the full difference over the run.
    FRun->Changes.RowChanges[size_t(tag) - 1] += after - Before;
    if (FileHandlerService)
        FileHandlerService->RowOnItsWay(tag, Before, after, deleted);
}

// The entry for each command of a logged-in client. A large send job starts an intake, another
// change goes into the open run, and anything else is answered at once, after EndRun() where the
// answer could depend on changes still under way.
void TMessageHandlerService::InterpretServiceCommand(TTCPClientItemEx* Client, TSocketMessage& SocketMessage)
{
    // The commands that bring a client's change of a table or the options.
    static constexpr TMessageCommand Changes[] = {
        msTakeServiceOptions,
        msTakeUpdateSendJob,
        msTakeUpdatePatient,
        msTakeUpdateReceiverPatient,
        msTakeUpdateReceiverBefundJob,
        msTakeUpdateMandant,
        msTakeAddMandant,
        msTakeUpdateUser,
        msTakeAddUser,
        msTakeUpdateTeilnehmer,
        msTakeUpdatePerson,
        msTakeUpdateConnection,
        msTakeUpdateReceiveJob,
        msTakeUpdateBefundJob,
        msTakeUpdateMandantenAuftragsnummer,
        msTakeUpdateReceiverMandant,
    };
    // What comes after a large send job being taken in waits for it, unless
    // it tells nothing of it.
    if (FIntake && !PassesIntake(Client, SocketMessage))
        FinishIntake();
    if (std::find(std::begin(Changes), std::end(Changes), SocketMessage.Command) != std::end(Changes)) {
        // A deletion, a row below StepwiseRowBytes or a missing table takes the ordinary path
        // through HandleChange.
        if (SocketMessage.Command == msTakeUpdateSendJob &&
            SocketMessage.UpdateAction == UpdateActionChange &&
            SocketMessage.Data.size() >= StepwiseRowBytes && SendJobs) {
            // The changes before it are durable and told first.
            EndRun();
            StartIntake(Client, SocketMessage);
            return;
        }
        HandleChange(Client, SocketMessage);
        return;
    }
    // Its answer comes after the changes before it are durable and told,
    // unless it tells of none of them.
    if (!AnswersWithoutTables(SocketMessage.Command) || HasChangesOnTheirWay(Client))
        EndRun();
    InterpretCommand(Client, SocketMessage);
}

// Applies one change within the current run, which the first change of a turn opens. Client and
// command are noted once each: the clients so that their own requests wait for the run, the
// commands for the error text should saving fail.
void TMessageHandlerService::HandleChange(TTCPClientItemEx* Client, TSocketMessage& SocketMessage)
{
    // The counts are taken before the first change is applied, so that the difference to those
    // taken in CloseRun covers the whole run.
    if (!FRun) {
        FRun = std::make_unique<TRun>();
        if (FileHandlerService) {
            FRun->Changes.Before = FileHandlerService->ChangeCounts();
            FRun->Changes.JournaledBefore = FileHandlerService->ReceivedChangeCounts();
        }
    }
    if (std::find(FRun->Commands.begin(), FRun->Commands.end(), SocketMessage.Command) ==
        FRun->Commands.end())
        FRun->Commands.push_back(SocketMessage.Command);
    if (std::find(FRun->Clients.begin(), FRun->Clients.end(), Client) == FRun->Clients.end())
        FRun->Clients.push_back(Client);
    // From here until it is cleared, SendNews queues into this run instead of sending. Other
    // clients thus hear of the change only after the attempt to save it.
    FHeldNews = &FRun->News;
    // Compared after the command: exactly one more note means that one row of a journaled table
    // accounts for the change. None, as for options or users, or more than one means that it
    // cannot be replayed from a single record.
    const size_t noted = FRun->Noted;
    try {
        InterpretCommand(Client, SocketMessage);
    } catch (...) {
        // Cleared before EndRun, because EndRun gives up the run that this pointer leads into. The
        // run is closed and its news are sent before the exception goes on to the caller.
        FHeldNews = nullptr;
        EndRun();
        throw;
    }
    FHeldNews = nullptr;
    // Anything but one row merged into or deleted from a journaled table is
    // saved whole.
    if (FRun->Noted != noted + 1)
        FRun->Changes.RowsOnly = false;
    // A change handled outside the rounds is a run of its own.
    if (!InTurn())
        EndRun();
}

// Brings all runs to their end before it returns: the open one is closed, an append under way is
// waited for, and the rest is made durable in one go. Runs being synced are older than those in
// FEnded, so finishing them first keeps the news in the order of the changes.
void TMessageHandlerService::EndRun()
{
    CloseRun();
    FinishRuns(true);
    if (FEnded.empty())
        return;
    // Moved out before anything is saved or told, so the member is already empty should a call
    // lead back here.
    TRuns runs = std::move(FEnded);
    // One run of them all, as MakeDurable takes it.
    TFileHandlerService::TClientChanges changes = runs.front()->Changes;
    // The counts of the first run stay as the starting point, rows are appended in order and
    // changes are summed per table: 2 changes in one run and 3 in the next make 5, matching the
    // rows of both.
    for (size_t i = 1; i < runs.size(); ++i) {
        const TFileHandlerService::TClientChanges& more = runs[i]->Changes;
        changes.Rows.insert(changes.Rows.end(), more.Rows.begin(), more.Rows.end());
        for (size_t t = 0; t < changes.RowChanges.size(); ++t)
            changes.RowChanges[t] += more.RowChanges[t];
    }
    // Without a file handler there is nothing to save to; the runs then count as saved and no
    // error is logged.
    TellRuns(std::move(runs), !FileHandlerService || FileHandlerService->MakeDurable(changes));
}

// Called when a round of messages is through. A finished sync is taken in first, since StartRuns
// does nothing while one is still open; neither step waits for the disk, except where StartRuns
// has to fall back to EndRun.
void TMessageHandlerService::TurnEnded()
{
    CloseRun();
    FinishRuns(false);
    StartRuns();
}

// Takes the counts after the last change and queues the run; without an open run it does nothing,
// so it can be called at any time.
void TMessageHandlerService::CloseRun()
{
    if (!FRun)
        return;
    if (FileHandlerService) {
        FRun->Changes.After = FileHandlerService->ChangeCounts();
        FRun->Changes.JournaledAfter = FileHandlerService->ReceivedChangeCounts();
    }
    FEnded.push_back(std::move(FRun));
}

void TMessageHandlerService::StartRuns()
{
    // One append at a time: runs that end during it stay in FEnded and go together with the next.
    if (FEnded.empty() || !FSyncing.empty())
        return;
    std::vector<TFileHandlerService::TClientChanges> changes;
    for (const auto& run : FEnded)
        changes.push_back(run->Changes);
    // When no append can be started, FEnded is still filled and EndRun saves the runs at once, in
    // the foreground.
    if (FileHandlerService && FileHandlerService->StartMakeDurable(changes)) {
        FSyncing = std::move(FEnded);
        FRunsPoll->start();
        return;
    }
    EndRun();
}

// Ends the runs whose append has been started. With Wait false it returns at once if the append is
// still going, and FSyncing stays as it is for the next look.
void TMessageHandlerService::FinishRuns(bool Wait)
{
    if (FSyncing.empty())
        return;
    // Three outcomes: no value means still under way, true means journaled, false means that the
    // append failed. Without a file handler the value is false, and the runs are told as not
    // saved.
    const std::optional<bool> durable =
        FileHandlerService ? FileHandlerService->ClientChangesDurable(Wait) : std::optional<bool>(false);
    if (!durable)
        return;
    // Runs are appended together, so the counts from before the first one cover the changes of all
    // of them when the tables have to be saved whole.
    TRuns runs = std::move(FSyncing);
    // Not journaled: their tables are saved whole instead.
    const bool saved = *durable || (FileHandlerService &&
                                    FileHandlerService->SaveChangedSince(runs.front()->Changes.Before));
    TellRuns(std::move(runs), saved);
}

// The timer's look at the append under way, needed when no further message comes to end a turn. It
// goes on only while FSyncing holds something, so an idle service does not poll.
void TMessageHandlerService::PollRuns()
{
    FinishRuns(false);
    // The runs that ended meanwhile follow; a turn under way ends its own.
    if (!InTurn())
        StartRuns();
    if (!FSyncing.empty())
        FRunsPoll->start();
}

// Sends the held news, run by run and within a run in the order they were made, so a client sees
// the changes in the order the service applied them. Each closure runs here directly and no longer
// passes through SendNews.
void TMessageHandlerService::TellRuns(TRuns Runs, bool Saved)
{
    // A save that failed leaves the change for the save timer; the others
    // hear of it all the same, as the service holds it.
    if (!Saved) {
        // Each command is named once, however many runs contain it.
        QStringList commands;
        for (const auto& run : Runs)
            for (const TMessageCommand command : run->Commands)
                if (!commands.contains(SocketMessagesUtils::MessageCommandToString(command)))
                    commands << SocketMessagesUtils::MessageCommandToString(command);
        Log(ptError, QStringLiteral("TMessageHandlerService.SaveChanges... die Änderung (") +
                         commands.join(QStringLiteral(", ")) +
                         QStringLiteral(") ist noch nicht gespeichert, der Dienst versucht es wieder."));
    }
    for (const auto& run : Runs)
        for (const auto& send : run->News)
            send();
}

// A run passes through three places, open, ended and syncing, and the client's changes may be in
// each of them; one match is enough.
bool TMessageHandlerService::HasChangesOnTheirWay(const TTCPClientItemEx* Client) const
{
    const auto holds = [Client](const std::unique_ptr<TRun>& Run) {
        return std::find(Run->Clients.begin(), Run->Clients.end(), Client) != Run->Clients.end();
    };
    return (FRun && holds(FRun)) || std::any_of(FEnded.begin(), FEnded.end(), holds) ||
           std::any_of(FSyncing.begin(), FSyncing.end(), holds);
}

// A large send job's intake

bool TMessageHandlerService::PassesIntake(const TTCPClientItemEx* Client,
                                          const TSocketMessage& SocketMessage) const
{
    // Only these reads may overtake an intake, and only from other clients: the sender of the job
    // waits, so that its own next request finds the job stored. Changes are not in the list, so an
    // intake is finished before the next change is applied.
    static constexpr TMessageCommand Reads[] = {msGetServiceValues, msGetClientList, msGetServiceOptions,
                                                msGetTagesProtokoll};
    return FIntake && Client != FIntake->Client &&
           std::find(std::begin(Reads), std::end(Reads), SocketMessage.Command) != std::end(Reads);
}

int TMessageHandlerService::IntakeSteps() const
{
    return FIntake ? FIntake->StepsTaken : 0;
}

// Takes over the message and runs the first turn at once. There is room for one intake only;
// InterpretServiceCommand finishes an earlier one first, because the command for a send job never
// passes PassesIntake.
void TMessageHandlerService::StartIntake(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage)
{
    auto intake = std::make_unique<TIntake>();
    intake->Client = Client;
    TSocketMessage& message = intake->Message;
    message.Command = SocketMessage.Command;
    message.UpdateAction = SocketMessage.UpdateAction;
    message.Parameter1 = SocketMessage.Parameter1;
    message.Parameter2 = SocketMessage.Parameter2;
    message.IdentityID = SocketMessage.IdentityID;
    message.MacAdress = SocketMessage.MacAdress;
    // Shared, not copied.
    message.Data = SocketMessage.Data;
    // Before its read, which counts as a change of the table already.
    if (FileHandlerService) {
        intake->Changes.Before = FileHandlerService->ChangeCounts();
        intake->Changes.JournaledBefore = FileHandlerService->ReceivedChangeCounts();
    }
    intake->SendJobsBefore = SendJobs->ChangeCount();
    // From here on the intake is visible to the other commands; the counts above must be complete
    // by then.
    FIntake = std::move(intake);
    AdvanceIntake();
}

// One turn of the intake: as many steps as fit into IntakeTurnMs, then back to the event loop. The
// time is looked at between steps, so one long step can exceed it.
void TMessageHandlerService::AdvanceIntake()
{
    // A step can lead back here through the calls it makes; the flag keeps a second step from
    // running on the same half-changed state.
    if (FAdvancingIntake)
        return;
    FAdvancingIntake = true;
    QElapsedTimer turn;
    turn.start();
    // Remembers why the turn ended: an intake held by HoldIntake is looked at again after 1 ms,
    // one that merely used up its time goes on with the next pass of the event loop.
    bool held = false;
    while (FIntake && turn.elapsed() < IntakeTurnMs) {
        held = FIntake->StepsTaken > 0 && HoldIntake && HoldIntake();
        if (held)
            break;
        TakeIntakeStep();
    }
    FAdvancingIntake = false;
    // Between two turns the loop serves the other connections.
    if (FIntake && !FIntakeTimer->isActive())
        FIntakeTimer->start(held ? 1 : 0);
}

// Runs the remaining steps in one go, without regard to the time limit or HoldIntake, for whoever
// needs the job stored before going on: a later command that may depend on it, or the shutdown.
void TMessageHandlerService::FinishIntake()
{
    if (FAdvancingIntake)
        return;
    FAdvancingIntake = true;
    while (FIntake)
        TakeIntakeStep();
    FAdvancingIntake = false;
    FIntakeTimer->stop();
}

void TMessageHandlerService::TakeIntakeStep()
{
    // Starts as true so that a step that throws ends the intake; repeating it could throw again
    // without end.
    bool through = true;
    try {
        through = IntakeStep(*FIntake);
    } catch (const std::exception& e) {
        // Whatever it stored stays for the save timer.
        Log(ptException, Interpret + QStringLiteral("msTakeUpdateSendJob... ") + QString::fromUtf8(e.what()));
    }
    ++FIntake->StepsTaken;
    if (through)
        FIntake.reset();
}

// Does one step and returns true when nothing is left to do. The pointers are checked anew each
// time, as tables and rows can go between two turns.
bool TMessageHandlerService::IntakeStep(TIntake& Intake)
{
    using TStep = TIntake::TStep;
    if (!SendJobs)
        return true;
    switch (Intake.Step) {
    case TStep::Read:
        Intake.Sent = TSendJobKeeper::ReadUpdate(*SendJobs, Intake.Message);
        // The raw record is no longer needed once it is decoded; letting go of it here keeps a
        // large order from being held twice during the later steps.
        Intake.Message.Data.clear();
        if (!Intake.Sent)
            return true;
        Intake.Step = TStep::Merge;
        return false;
    case TStep::Merge: {
        // Counted again after the read, because only the merge decides whether something was
        // stored. If the count was 40 at the start, 41 after the read and 42 after the merge,
        // Stored is true, and the journal record accounts for 42 - 40 = 2 changes.
        const quint64 before = SendJobs->ChangeCount();
        const TSendJobKeeper::TResult result =
            FSendJobKeeper.TakeRead(*SendJobs, Mandanten, Intake.Message, std::move(Intake.Sent));
        if (!result.Job)
            return true;
        Intake.JobID = result.Job->ID();
        Intake.CounterID = result.Counter ? result.Counter->ID() : QByteArray();
        Intake.TellClients = result.TellClients;
        // When the keeper refused part of the update, the sender's copy differs from the stored
        // row, so it must get the row whole like everyone else.
        Intake.SenderHoldsIt = !result.Refused;
        Intake.Stored = SendJobs->ChangeCount() != before;
        if (Intake.Stored)
            Intake.Changes.RowChanges[TFileHandlerService::JournalSendJob - 1] =
                SendJobs->ChangeCount() - Intake.SendJobsBefore;
        // Marked now, not at the telling step: a state news in the turns
        // between would otherwise bring the others the state alone.
        if (Intake.Stored && !Intake.TellClients)
            FUntold.insert(Intake.JobID);
        Intake.Step = TStep::Record;
        return false;
    }
    case TStep::Record: {
        // Looked up again by identifier: a deletion handled since the merge ends the intake here
        // instead of bringing the job back through the journal.
        TSendJob* job = SendJobs->SendJobOfID(Intake.JobID);
        if (!job)
            return true;
        // Written once, for the journal, every client and the table's next save.
        Intake.Record = SendJobRecord(*job);
        // A row that cannot be written goes to the table file with the next save.
        if (Intake.Stored && !Intake.Record.isEmpty())
            Intake.Changes.Rows.emplace_back(TFileHandlerService::JournalSendJob, Intake.Record);
        Intake.Step = TStep::Durable;
        return false;
    }
    case TStep::Durable:
        // A save that failed leaves the change for the save timer; the others
        // hear of it all the same, as the service holds it.
        if (FileHandlerService && !FileHandlerService->MakeDurable(Intake.Changes))
            Log(ptError,
                QStringLiteral("TMessageHandlerService.SaveChanges... die Änderung (msTakeUpdateSendJob) "
                               "ist noch nicht gespeichert, der Dienst versucht es wieder."));
        // Frees the journal's hold on the record; Intake.Record still keeps the bytes for the
        // news.
        Intake.Changes.Rows.clear();
        Intake.Step = TStep::Tell;
        return false;
    // The running number goes out before the job. If the job has been deleted since, its news is
    // left out, but the send pass is still asked for.
    case TStep::Tell: {
        if (TMandant* counter =
                Mandanten && !Intake.CounterID.isEmpty() ? Mandanten->MandantOfID(Intake.CounterID) : nullptr)
            SendToAllClientsAuftragsnummer(counter);
        TSendJob* job = SendJobs->SendJobOfID(Intake.JobID);
        if (job && Intake.TellClients)
            SendToAllClientsChangedSendJob(job, Intake.Record,
                                           Intake.SenderHoldsIt ? Intake.Client : nullptr);
        // A send pass waits while a large job is taken in.
        if (SendManager)
            SendManager->SendSoon();
        return true;
    }
    }
    return true;
}

// The one gate for news to several clients: held while HandleChange runs a command, sent at once
// otherwise. As the closure may run much later, it must own what it needs, as copies, identifiers
// or QPointers, and must not hold plain pointers to rows or clients.
void TMessageHandlerService::SendNews(std::function<void()> Send)
{
    if (FHeldNews)
        FHeldNews->push_back(std::move(Send));
    else
        Send();
}

// Carries out one command. Durability and the order of news are the callers' concern; a change
// gets here through HandleChange, which watches what is noted for the journal.
void TMessageHandlerService::InterpretCommand(TTCPClientItemEx* Client, TSocketMessage& SocketMessage)
{
    switch (SocketMessage.Command) {
    case msBefundeAnfragen:
        BefundeAnfragen(SocketMessage);
        break;
    case msGetClientList:
        Reply(Client, SocketMessage, msTakeClientList, CreateTCPClientList());
        break;
    case msGetServiceOptions:
        if (ServiceOptions) {
            ServiceOptions->UpdateProperties();
            Reply(Client, SocketMessage, msTakeServiceOptions, ServiceOptions->SaveToString());
        }
        break;
    case msTakeServiceOptions:
        TakeServiceOptions(Client, SocketMessage);
        break;
    case msGetServiceValues:
        if (ServiceValues) {
            ServiceValues->UpdateValues(ConnectedCount());
            Reply(Client, SocketMessage, msTakeServiceValues, ServiceValues->SaveToString());
        }
        break;
    // The message goes without Data, and the table's bytes are handed over separately as shared
    // bytes, so a large table is not copied into each answer.
    case msGetTableData:
        Log(ptInfo, Interpret + QStringLiteral("msGetTableData: ") + A(SocketMessage.Parameter1));
        Client->SendShared(CreateSocketMessage(&SocketMessage, MessageTypeServiceCommand, msTakeTableData,
                                               SocketMessage.Parameter1, {}, {}, {}, {}, UpdateActionEmpty),
                           SharedTableData(SocketMessage.Parameter1));
        break;
    case msTakeUpdateSendJob:
        TakeUpdateSendJob(Client, SocketMessage);
        break;
    case msTakeUpdatePatient:
        DeleteOrMerge(Patienten, SocketMessage);
        break;
    case msTakeUpdateReceiverPatient:
        DeleteOrMerge(ReceiverPatienten, SocketMessage);
        break;
    case msTakeUpdateReceiverBefundJob:
        DeleteOrMerge(ReceiverBefundJobs, SocketMessage);
        break;
    case msTakeUpdateMandant:
    case msTakeAddMandant:
        TakeUpdateMandant(SocketMessage);
        break;
    case msTakeUpdateUser:
    case msTakeAddUser:
        TakeUpdateUser(SocketMessage);
        break;
    case msTakeUpdateTeilnehmer:
        TakeUpdateTeilnehmer(SocketMessage);
        break;
    case msTakeUpdatePerson:
        TakeUpdatePerson(SocketMessage);
        break;
    case msTakeUpdateConnection:
        DeleteOrMerge(Connections, SocketMessage);
        break;
    case msTakeUpdateReceiveJob:
        DeleteOrMerge(ReceiveJobs, SocketMessage);
        break;
    case msTakeUpdateBefundJob:
        DeleteOrMerge(BefundJobs, SocketMessage);
        break;
    case msGetTagesProtokoll:
        if (TagesProtokoll) {
            TagesProtokoll->Update();
            Reply(Client, SocketMessage, msTakeTagesProtokoll, TagesProtokoll->SaveToString());
        }
        break;
    case msRestartService:
        if (OnRestartService)
            OnRestartService();
        break;
    case msDeleteTCPClient:
    case msDisconnectClientFromService:
        DeleteTCPClient(SocketMessage);
        break;
    case msSaveLogger:
        if (Logger)
            Logger->SaveToFile();
        break;
    case msTakeUpdateMandantenAuftragsnummer:
        TakeUpdateMandantenAuftragsnummer(SocketMessage);
        break;
    // Others hear of the row only when it was taken; a refused or unreadable record goes no
    // further.
    case msTakeUpdateReceiverMandant:
        if (DeleteOrMerge(ReceiverMandanten, SocketMessage))
            Forward(SocketMessage, msBroadCastReceiverMandant);
        break;
    default:
        ReportUnknownCommand(SocketMessage);
        break;
    }
}

// Handles deletions and rows too small for an intake. An update is not noted for the journal here,
// so HandleChange sees no note and clears RowsOnly for the run.
void TMessageHandlerService::TakeUpdateSendJob(const TTCPClientItemEx* Sender,
                                               const TSocketMessage& SocketMessage)
{
    if (!SendJobs)
        return;
    // Deleting is the operator's own doing, also for a job that never gets
    // acknowledged; a late acknowledgement of it is only logged.
    if (SocketMessage.UpdateAction != UpdateActionChange) {
        const quint64 before = SendJobs->ChangeCount();
        SendJobs->DeleteItem(SocketMessage.Parameter1);
        JournalDeletion(*SendJobs, before, SocketMessage.Parameter1);
        // The identifier is forgotten here, since no news of the deleted job is to follow that
        // would have to make up for the untold change.
        FUntold.remove(SocketMessage.Parameter1);
        return;
    }
    // The result steers three things: Counter is the practice whose number must be told,
    // TellClients says whether others need the row now, and Refused means that the sender's copy
    // is not the stored one. A change that is not told is remembered in FUntold, so that the next
    // news brings the whole row.
    const TSendJobKeeper::TResult result = FSendJobKeeper.TakeUpdate(*SendJobs, Mandanten, SocketMessage);
    if (result.Counter)
        SendToAllClientsAuftragsnummer(result.Counter);
    if (result.TellClients)
        SendToAllClientsChangedSendJob(result.Job, {}, result.Refused ? nullptr : Sender);
    else if (result.Job)
        FUntold.insert(result.Job->ID());
    // The order asks for sending itself only in this state; a job saved in another one does not
    // start a send pass here.
    if (result.Job && result.Job->VersandStatus() == VersandStatusAnstoßen && SendManager)
        SendManager->SendSoon();
}

void TMessageHandlerService::TakeUpdateMandant(const TSocketMessage& SocketMessage)
{
    // The stored practice is looked up before the merge, since the merge may overwrite its number.
    // It is null for a deletion and for a practice the service does not know yet.
    const TMandant* stored = Mandanten && SocketMessage.UpdateAction == UpdateActionChange
                                 ? Mandanten->MandantOfID(SocketMessage.Parameter1)
                                 : nullptr;
    // The number is kept by value for the comparison after the merge. Service at 120, workstation
    // at 115: the merge gives 115, which is set back to 120. With 125 from the workstation the
    // merged number stays.
    const std::optional<qint32> running =
        stored ? std::optional<qint32>(stored->LaufendeAuftragsNummer()) : std::nullopt;
    if (!DeleteOrMerge(Mandanten, SocketMessage))
        return;
    Mandanten->LastChangedMacAdress = SocketMessage.MacAdress;
    // The practice's master data come from a workstation's copy, whose
    // running order number may be behind: the number never goes back, and
    // everyone hears the service's.
    TMandant* merged = running ? Mandanten->MandantOfID(SocketMessage.Parameter1) : nullptr;
    if (!merged || merged->LaufendeAuftragsNummer() >= *running) {
        Forward(SocketMessage, msBroadCastMandant);
        return;
    }
    merged->SetLaufendeAuftragsNummer(*running);
    // Written again after the correction, because the client's own bytes still carry the lower
    // number and would spread it to the others.
    const QByteArray row = merged->SaveToString();
    Forward(SocketMessage, msBroadCastMandant, &row);
    // Forward leaves out the sender, which is the very one whose number is behind; this news goes
    // to all clients and reaches it too.
    SendToAllClientsAuftragsnummer(merged);
}

// Parameter1 names the practice, Parameter2 the user in it. The change is made inside the
// practice's row and not noted for the journal, so HandleChange has it saved whole. Nothing is
// forwarded when the practice is unknown or the record is refused.
void TMessageHandlerService::TakeUpdateUser(const TSocketMessage& SocketMessage)
{
    TMandant* mandant = Mandanten ? Mandanten->MandantOfID(SocketMessage.Parameter1) : nullptr;
    if (!mandant) {
        Log(ptError,
            Interpret + QStringLiteral("msUpdateUser... Mandant = nil ") + A(SocketMessage.Parameter1));
        return;
    }
    if (SocketMessage.UpdateAction != UpdateActionChange) {
        mandant->Users()->DeleteItem(SocketMessage.Parameter2);
    } else {
        bool added = false;
        if (!IdentifierTaken(*mandant->Users(), SocketMessage) ||
            !mandant->Users()->MergeBytes(SocketMessage.Data, added))
            return;
    }
    Mandanten->LastChangedMacAdress = SocketMessage.MacAdress;
    Forward(SocketMessage, msBroadCastUser);
}

// Merges or deletes a participant. Neither is noted for the journal, so RowsOnly is cleared for
// the run.
void TMessageHandlerService::TakeUpdateTeilnehmer(const TSocketMessage& SocketMessage)
{
    if (!Teilnehmers)
        return;
    if (SocketMessage.UpdateAction == UpdateActionChange) {
        bool added = false;
        if (IdentifierTaken(*Teilnehmers, SocketMessage))
            Teilnehmers->MergeBytes(SocketMessage.Data, added);
        return;
    }
    // Its open link is closed first; the link itself goes later, from the
    // event loop, so none of its events reaches the deleted row.
    if (TTeilnehmer* teilnehmer = Teilnehmers->TeilnehmerOfID(SocketMessage.Parameter1);
        teilnehmer && teilnehmer->Connected())
        teilnehmer->DoDisconnect();
    Teilnehmers->DeleteItem(SocketMessage.Parameter1);
}

// As with users, the person lives inside a parent row: Parameter1 names the participant,
// Parameter2 the person to delete. Other clients are not told from here.
void TMessageHandlerService::TakeUpdatePerson(const TSocketMessage& SocketMessage)
{
    TTeilnehmer* teilnehmer = Teilnehmers ? Teilnehmers->TeilnehmerOfID(SocketMessage.Parameter1) : nullptr;
    if (!teilnehmer) {
        Log(ptError,
            Interpret + QStringLiteral("msUpdatePerson... Teilnehmer = nil ") + A(SocketMessage.Parameter1));
        return;
    }
    if (SocketMessage.UpdateAction != UpdateActionChange) {
        teilnehmer->Personen()->DeleteItem(SocketMessage.Parameter2);
        return;
    }
    bool added = false;
    if (IdentifierTaken(*teilnehmer->Personen(), SocketMessage))
        teilnehmer->Personen()->MergeBytes(SocketMessage.Data, added);
}

// Parameter2 carries the number as text; text that is not a number is read as 0.
void TMessageHandlerService::TakeUpdateMandantenAuftragsnummer(const TSocketMessage& SocketMessage)
{
    TMandant* mandant = Mandanten ? Mandanten->MandantOfID(SocketMessage.Parameter1) : nullptr;
    if (!mandant) {
        Log(ptError, Interpret + QStringLiteral("msTakeUpdateMandantenAuftragsnummer... Mandant = nil ") +
                         A(SocketMessage.Parameter1));
        return;
    }
    // The counter never goes back; a client whose copy was behind, and every
    // other, hears the service's.
    if (FSendJobKeeper.TakeRunningNumber(*mandant, FormatUtils::TextToIntDef(A(SocketMessage.Parameter2), 0),
                                         SocketMessage.IdentityID))
        SendToAllClientsAuftragsnummer(mandant);
}

// Takes the options as a whole and then looks at the four shared folders one by one. A refused
// folder does not refuse the rest: the other options stay as sent, and the client gets both the
// reason and the options that now hold.
void TMessageHandlerService::TakeServiceOptions(TTCPClientItemEx* Client, const TSocketMessage& SocketMessage)
{
    if (!ServiceOptions)
        return;
    using TGet = const QString& (TServiceOptions::*)() const;
    using TSet = void (TServiceOptions::*)(const QString&);
    // Getter and setter of each folder side by side, so that saving, checking and restoring run
    // over the same list. A further shared folder needs only a line here.
    const struct
    {
        const char* Name;
        TGet Get;
        TSet Set;
    } folders[] = {
        {"PfadZumKIS", &TServiceOptions::PfadZumKIS, &TServiceOptions::SetPfadZumKIS},
        {"PfadVomKIS", &TServiceOptions::PfadVomKIS, &TServiceOptions::SetPfadVomKIS},
        {"LDTAblageFolder", &TServiceOptions::LDTAblageFolder, &TServiceOptions::SetLDTAblageFolder},
        {"PDFAblageFolder", &TServiceOptions::PDFAblageFolder, &TServiceOptions::SetPDFAblageFolder},
    };
    // The values from before the load, in the order of the list above, because LoadFromString
    // overwrites them.
    QStringList before;
    for (const auto& folder : folders)
        before << (ServiceOptions->*folder.Get)();
    // A record that cannot be read leaves the options as they are.
    if (!ServiceOptions->LoadFromString(SocketMessage.Data)) {
        Log(ptError, Interpret + QStringLiteral("msTakeServiceOptions... die Optionen sind nicht lesbar!"));
        return;
    }
    // These folders are shared with the information system and the practice
    // software: one the sandbox hides from them (or from the service) would
    // take orders and results where nobody finds them. It keeps its value.
    QStringList refused;
    for (size_t i = 0; i < std::size(folders); ++i) {
        // A copy, not a reference: the getter gives a reference to the option itself, and
        // restoring the old value below would change the text that the message is about to quote.
        const QString set = (ServiceOptions->*folders[i].Get)();
        // Only a folder that was changed is checked. One that was set already stays, even if it
        // would be refused today, so saving some other option never fails on it.
        const QString reason =
            set == before[qsizetype(i)] ? QString() : ServiceControl::HiddenFolderReason(Sandbox, set);
        if (reason.isEmpty())
            continue;
        (ServiceOptions->*folders[i].Set)(before[qsizetype(i)]);
        refused << QStringLiteral("der Ordner ") + set + QStringLiteral(" (") +
                       QString::fromLatin1(folders[i].Name) + QStringLiteral(") wird nicht übernommen: ") +
                       reason + QStringLiteral(". Wählen Sie einen Ordner außerhalb davon, etwa unter /srv.");
    }
    for (const QString& text : refused) {
        Log(ptError, Interpret + QStringLiteral("msTakeServiceOptions... ") + text);
        if (Client)
            Client->SendString(CreateSocketMessage(&SocketMessage, MessageTypeServiceCommand, msProtocol,
                                                   QByteArray::number(int(ptError)), {},
                                                   CodePage::UnicodeToAnsi(text)));
    }
    // The workstation shows what the service holds, not what it refused.
    if (!refused.isEmpty() && Client)
        Reply(Client, SocketMessage, msTakeServiceOptions, ServiceOptions->SaveToString());
    // Comes after the restoring, so that whoever reacts to the change sees the values that hold
    // and not a refused folder.
    ServiceOptions->Change();
    if (OnUpdateServiceOptions)
        OnUpdateServiceOptions();
}

// Starts a fetch of results from one participant; Parameter2 names the order. The asking
// workstation is noted once, and the list is kept to MaxClientConnections entries; the fetch goes
// ahead even if it was not noted.
void TMessageHandlerService::BefundeAnfragen(const TSocketMessage& SocketMessage)
{
    TTeilnehmer* teilnehmer = Teilnehmers ? Teilnehmers->TeilnehmerOfID(SocketMessage.Parameter1) : nullptr;
    if (!teilnehmer) {
        Log(ptError, Interpret + QStringLiteral("msBefundeManuellAbfragen... Teilnehmer = nil ") +
                         A(SocketMessage.Parameter1));
        return;
    }
    teilnehmer->SetConnectionType(ConnectionTypeBefundeAnfragen);
    // The workstation hears when its fetch has ended.
    if (!SocketMessage.IdentityID.isEmpty() && !teilnehmer->memAnfrager.contains(SocketMessage.IdentityID) &&
        teilnehmer->memAnfrager.size() < MaxClientConnections)
        teilnehmer->memAnfrager.append(SocketMessage.IdentityID);
    Log(ptInfo, Interpret + QStringLiteral("msBefundeManuellAbfragen... Teilnehmer = ") +
                    A(teilnehmer->DisplayString()) + QStringLiteral(", Auftragsnummer = ") +
                    A(SocketMessage.Parameter2));
    if (OnBefundeAnfragen)
        OnBefundeAnfragen(teilnehmer, SocketMessage.Parameter2);
}

// Passes a client's change on to the others under a broadcast command, with the original command
// as the last argument. Data replaces the client's record where the service has corrected the row.
void TMessageHandlerService::Forward(const TSocketMessage& SocketMessage, TMessageCommand Command,
                                     const QByteArray* Data)
{
    // Shared ownership because std::function needs a closure that can be copied, which one holding
    // a unique_ptr cannot be.
    std::shared_ptr<TSocketMessage> message = CreateSocketMessage(
        nullptr, MessageTypeServiceCommand, Command, SocketMessage.Parameter1, SocketMessage.Parameter2,
        SocketMessage.Parameter3, SocketMessage.Parameter4, Data ? *Data : SocketMessage.Data,
        SocketMessage.UpdateAction, SocketMessage.Command);
    // The sender's own installation has the change already.
    SendNews([this, message, sender = SocketMessage.IdentityID] {
        // The condition names the clients to leave out, not those to reach. The same holds for the
        // other calls with a condition.
        SendToAllLoggedIn(*message, {},
                          [&](const TTCPClientItemEx& Client) { return Client.IdentityID == sender; });
    });
}

// News for every client

void TMessageHandlerService::SendToAllClients(TMessageCommand Command, TUpdateAction UpdateAction,
                                              const QByteArray& Data, const QByteArray& Parameter1,
                                              const QByteArray& Parameter2, const char* LogText)
{
    // Built at the time of the call, so news held in a run carry the values of that moment, even
    // if the table has changed again by the time they go out.
    std::shared_ptr<TSocketMessage> message = CreateSocketMessage(
        nullptr, MessageTypeServiceCommand, Command, Parameter1, Parameter2, {}, {}, Data, UpdateAction);
    SendNews([this, message, text = LogText ? QString::fromUtf8(LogText) : QString()] {
        SendToAllLoggedIn(*message, text);
    });
}

void TMessageHandlerService::SendRowToAllClients(TMessageCommand Command, TStreamableCollectionItem* Row,
                                                 const QByteArray& Parameter1, const QByteArray& Parameter2,
                                                 const char* LogText)
{
    const QByteArray record = Row->SaveToString();
    // A row that cannot be written would reach the clients as a broken one.
    if (record.isEmpty()) {
        Log(ptError, QString::fromUtf8(LogText).trimmed() + QStringLiteral("... ") +
                         SocketMessagesUtils::MessageCommandToString(Command) +
                         QStringLiteral(" konnte nicht geschrieben werden, nichts gesendet!"));
        return;
    }
    SendNewRowToAllClients(Command, record, Parameter1, Parameter2, LogText);
}

// Rows below StepwiseRowBytes, and commands that have no form in parts, go as one message to all.
// Otherwise the choice is made client by client, when the news is really sent.
void TMessageHandlerService::SendNewRowToAllClients(TMessageCommand Command, const QByteArray& Record,
                                                    const QByteArray& Parameter1,
                                                    const QByteArray& Parameter2, const char* LogText)
{
    if (Record.size() < StepwiseRowBytes || !SendJobStatusUtils::IsPartedNews(Command)) {
        SendToAllClients(Command, UpdateActionChange, Record, Parameter1, Parameter2, LogText);
        return;
    }
    // A received order's patient or job holds the order: sent whole, it would
    // hold every client's answers until it is through.
    SendNews([this, Command, whole = std::make_shared<const QByteArray>(Record), Parameter1, Parameter2,
              text = QString::fromUtf8(LogText)] {
        // Only the frame of the message, with Data left empty: the row is handed over beside it
        // and shared by all clients.
        const std::unique_ptr<TSocketMessage> full =
            CreateSocketMessage(nullptr, MessageTypeServiceCommand, Command, Parameter1, Parameter2, {}, {},
                                {}, UpdateActionChange);
        for (TTCPClientItemEx* client : LoggedInClients()) {
            if (client->IsClosing())
                continue;
            if (client->TakesNewsParts)
                SendInParts(*client, Command, Parameter1, Parameter2, whole);
            else
                client->SendShared(*full, whole);
            Log(ptInfo, text + A(client->IdentityID));
        }
    });
}

// Parameter2 carries the time of sending as text; it stays empty when the job is no longer known,
// and the acknowledgement is told all the same.
void TMessageHandlerService::SendToAllClientsAckLaborauftrag(const TSocketMessage& SocketMessage,
                                                             TSendJob* SendJob)
{
    const QByteArray sendet =
        SendJob ? CodePage::UnicodeToAnsi(DateTimeUtils::DateTimeToText({}, SendJob->Sendet()))
                : QByteArray();
    SendToAllClients(msAckLaborauftrag, UpdateActionChange, {}, SocketMessage.Parameter1, sendet,
                     "TMessageHandlerService.SendToAllClientsAckLaborauftrag  ");
}

void TMessageHandlerService::SendToAllClientsNewReceiverMandant(TMandant* ReceiverMandant)
{
    SendRowToAllClients(msNewReceiverMandant, ReceiverMandant, ReceiverMandant->ID(), {},
                        "TMessageHandlerService.SendToAllClientsNewReceiverMandant ");
}

// The practice goes in Parameter1 and the user in Parameter2, the same places in which
// TakeUpdateUser reads them.
void TMessageHandlerService::SendToAllClientsNewReceiverUser(TMandant* ReceiverMandant, TUser* ReceiverUser)
{
    SendRowToAllClients(msNewReceiverUser, ReceiverUser, ReceiverMandant->ID(), ReceiverUser->ID(),
                        "TMessageHandlerService.SendToAllClientsNewReceiverUser ");
}

// A caller that has already written the row passes it as Record, which saves writing a large order
// a second time; an empty Record has it written here.
void TMessageHandlerService::SendToAllClientsNewReceiveJob(TReceiveJob* ReceiveJob, const QByteArray& Record)
{
    if (!Record.isEmpty())
        SendNewRowToAllClients(msNewReceiveJob, Record, ReceiveJob->ID(), {},
                               "TMessageHandlerService.SendToAllClientsNewReceiveJob ");
    else
        SendRowToAllClients(msNewReceiveJob, ReceiveJob, ReceiveJob->ID(), {},
                            "TMessageHandlerService.SendToAllClientsNewReceiveJob ");
}

void TMessageHandlerService::SendToAllClientsNewBefundJob(TBefundJob* BefundJob, const QByteArray& TableName)
{
    SendRowToAllClients(msNewBefundJob, BefundJob, BefundJob->ID(), TableName,
                        "TMessageHandlerService.SendToAllClientsNewBefundJob ");
}

void TMessageHandlerService::SendToAllClientsNewReceiverPatient(TPatient* ReceiverPatient)
{
    SendRowToAllClients(msNewReceiverPatient, ReceiverPatient, ReceiverPatient->ID(), {},
                        "TMessageHandlerService.SendToAllClientsNewReceiverPatient ");
}

void TMessageHandlerService::SendToAllClientsConnection(TConnection* Connection)
{
    SendRowToAllClients(msConnection, Connection, Connection->ID(), {},
                        "TMessageHandlerService.SendToAllClientsConnection  ");
}

void TMessageHandlerService::SendToAllClientsReceiveManagerConnect(bool Connect)
{
    SendToAllClients(msReceiveManagerConnect, UpdateActionEmpty, {}, Connect ? "True" : "False", {},
                     "TMessageHandlerService.SendToAllClientsReceiveManagerConnect  ");
}

// For changes the service made itself: all clients are taken to hold the row already, so for a
// large one the state alone can do.
void TMessageHandlerService::SendToAllClientsSendJob(TSendJob* SendJob, const QByteArray& Hint)
{
    TellSendJob(SendJob, {}, Hint, true, nullptr);
}

void TMessageHandlerService::SendToAllClientsSendJobRecord(TSendJob* SendJob, const QByteArray& Record)
{
    TellSendJob(SendJob, Record, {}, true, nullptr);
}

// For a change that came from a client: only Sender is taken to hold the new row. With a null
// Sender no client is, and each gets it whole.
void TMessageHandlerService::SendToAllClientsChangedSendJob(TSendJob* SendJob, const QByteArray& Record,
                                                            const TTCPClientItemEx* Sender)
{
    TellSendJob(SendJob, Record, {}, false, Sender);
}

// Decides how the news of a send job goes out. A small row, or one without a light record, goes
// whole to everyone; a large one is left to TellLargeSendJob, which chooses per client. Record is
// the row if it is already written, Holder the one client known to have it.
void TMessageHandlerService::TellSendJob(TSendJob* SendJob, const QByteArray& Record, const QByteArray& Hint,
                                         bool EveryoneHoldsIt, const TTCPClientItemEx* Holder)
{
    if (!SendJob)
        return;
    // A change told to nobody: no client but its sender holds the row as the
    // service does, so a news of its state alone would leave them the old one.
    if (FUntold.remove(SendJob->ID()))
        EveryoneHoldsIt = false;
    // Sized without writing it: a large row is written only for a client
    // that needs it whole.
    const qint64 size = Record.isEmpty() ? StreamClasses::StreamableClassSize(SendJob) : Record.size();
    // Empty for a small row, which by itself selects the path that sends it whole.
    const QByteArray light =
        size >= StepwiseRowBytes ? SendJobStatusUtils::LightRecord(*SendJob) : QByteArray();
    if (light.isEmpty()) {
        // Parts of an older news of the row, still waiting, would come after
        // this one and put the older row back.
        SendNews([this, id = SendJob->ID()] {
            for (TTCPClientItemEx* client : LoggedInClients())
                client->DropBehind(id);
        });
        const QByteArray record = Record.isEmpty() ? SendJobRecord(*SendJob) : Record;
        if (record.isEmpty())
            // Written again, and reported.
            SendRowToAllClients(msBroadCastSendJob, SendJob, SendJob->ID(), Hint, TellSendJobText);
        else
            SendToAllClients(msBroadCastSendJob, UpdateActionChange, record, SendJob->ID(), Hint,
                             TellSendJobText);
        return;
    }
    QByteArray record = Record;
    if (record.isEmpty()) {
        // Looks ahead for a client that will need the whole row: one that does not take status
        // news, one with parts still waiting, or one that does not hold the row. If all take
        // status news, have nothing waiting and hold the row, it is not written at all.
        const QList<TTCPClientItemEx*> clients = LoggedInClients();
        if (std::any_of(clients.begin(), clients.end(), [&](const TTCPClientItemEx* Client) {
                return !Client->IsClosing() &&
                       !(Client->TakesStatusNews && !Client->HasBehind(SendJob->ID()) &&
                         (EveryoneHoldsIt || Client == Holder));
            }))
            record = SendJobRecord(*SendJob);
    }
    // The job goes along by identifier, not by pointer, as it may be deleted before the news is
    // sent. The closure is mutable because TellLargeSendJob may still fill in the record; a holder
    // that has disconnected becomes null and matches no client.
    SendNews([this, id = SendJob->ID(), Hint, record, light, EveryoneHoldsIt,
              holder = QPointer<const TTCPClientItemEx>(Holder)]() mutable {
        TellLargeSendJob(id, Hint, record, light, EveryoneHoldsIt, holder.data());
    });
}

void TMessageHandlerService::TellLargeSendJob(const QByteArray& ID, const QByteArray& Hint,
                                              QByteArray& Record, const QByteArray& Light,
                                              bool EveryoneHoldsIt, const TTCPClientItemEx* Holder)
{
    // Made at the first client that needs it and then shared by the rest, so the row is in memory
    // once however many clients there are.
    std::shared_ptr<const QByteArray> whole;
    // Remembers a failed attempt, so that it is neither repeated nor logged again for each further
    // client.
    bool unwritten = false;
    const auto wholeRecord = [&] {
        if (!whole && !unwritten) {
            // A client turned up that needs it whole after all.
            if (TSendJob* job = Record.isEmpty() && SendJobs ? SendJobs->SendJobOfID(ID) : nullptr)
                Record = SendJobRecord(*job);
            if (Record.isEmpty()) {
                unwritten = true;
                Log(ptError, QString::fromLatin1(TellSendJobText).trimmed() +
                                 QStringLiteral("... msBroadCastSendJob konnte nicht geschrieben werden, "
                                                "nichts gesendet!"));
            } else {
                whole = std::make_shared<const QByteArray>(Record);
            }
        }
        return whole;
    };
    const std::unique_ptr<TSocketMessage> full = CreateSocketMessage(
        nullptr, MessageTypeServiceCommand, msBroadCastSendJob, ID, Hint, {}, {}, {}, UpdateActionChange);
    // The light row is marked in Parameter3, which is how a client can tell it from a whole one.
    const std::unique_ptr<TSocketMessage> status =
        CreateSocketMessage(nullptr, MessageTypeServiceCommand, msBroadCastSendJob, ID, Hint,
                            SendJobStatusUtils::Mark, {}, Light, UpdateActionChange);
    const QString text = QString::fromLatin1(TellSendJobText);
    // Three outcomes per client: the whole row in one message, the state alone, or the whole row
    // in parts. DropBehind is asked before the question of who holds the row, so that outdated
    // parts are dropped in any case.
    for (TTCPClientItemEx* client : LoggedInClients()) {
        if (client->IsClosing())
            continue;
        if (!client->TakesStatusNews) {
            // An older client merges whatever row it gets: only the whole row will do.
            if (!wholeRecord())
                continue;
            client->SendShared(*full, whole);
        } else if (!client->DropBehind(ID) && (EveryoneHoldsIt || client == Holder)) {
            // It holds the row: only what the service set. Parts of an older
            // news of the row that it has not got yet were dropped above,
            // and it does not hold the row whole then.
            client->SendString(*status);
        } else {
            // Its first news of the row, in parts that let what it waits for pass.
            if (!wholeRecord())
                continue;
            SendInParts(*client, msBroadCastSendJob, ID, Hint, whole);
        }
        // Reached only by clients that something was sent to; those skipped for want of a written
        // row are not logged.
        Log(ptInfo, text + A(client->IdentityID));
    }
}

// Cuts the record into slices of PartBytes and queues them under the row's identifier. Each part
// names its offset in Parameter4 and the total size in Parameter5, so the receiver can tell when
// the row is complete. If PartBytes were 100 and the row 250 bytes, the parts would start at 0,
// 100 and 200 and the last would hold 50.
void TMessageHandlerService::SendInParts(TTCPClientItemEx& Client, TMessageCommand Command,
                                         const QByteArray& ID, const QByteArray& Parameter2,
                                         const std::shared_ptr<const QByteArray>& Record)
{
    const qint64 total = Record->size();
    const QByteArray size = QByteArray::number(total);
    for (qint64 from = 0; from < total; from += SendJobStatusUtils::PartBytes) {
        std::unique_ptr<TSocketMessage> part = CreateSocketMessage(
            nullptr, MessageTypeServiceCommand, Command, ID, Parameter2, SendJobStatusUtils::PartMark,
            QByteArray::number(from), {}, UpdateActionChange);
        part->Parameter5 = size;
        // A result of 0 means that the part was not taken. The slice points into the shared
        // record, so queuing the parts does not multiply a large row.
        if (Client.SendBehind(*part,
                              {{&TSocketMessage::Data, Record, from,
                                std::min(SendJobStatusUtils::PartBytes, total - from)}},
                              ID) == 0) {
            // A part not sent leaves the rest useless.
            Client.DropBehind(ID);
            return;
        }
    }
}

// The practice goes in Parameter1 and its current number in Parameter2. The number is read now, so
// news held in a run tell the value as it was at this change.
void TMessageHandlerService::SendToAllClientsAuftragsnummer(TMandant* Mandant)
{
    if (Mandant)
        SendToAllClients(msBroadCastMandantenAuftragsnummer, UpdateActionChange, {}, Mandant->ID(),
                         QByteArray::number(Mandant->LaufendeAuftragsNummer()),
                         "TMessageHandlerService.SendToAllClientsAuftragsnummer ");
}

// Tells the acknowledgement of an order to all clients but one. If that client has gone by the
// time of sending, the QPointer is null and nobody is left out.
void TMessageHandlerService::SendToOtherClients(const TTCPClientItemEx* Except,
                                                const TSocketMessage& SocketMessage)
{
    std::shared_ptr<TSocketMessage> message =
        CreateSocketMessage(nullptr, MessageTypeServiceCommand, msAckLaborauftrag, SocketMessage.Parameter1,
                            {}, {}, {}, {}, UpdateActionChange);
    SendNews([this, message, except = QPointer<const TTCPClientItemEx>(Except)] {
        SendToAllLoggedIn(*message,
                          QStringLiteral("TMessageHandlerService.SendToAllClientsAckLaborauftrag  "),
                          [&](const TTCPClientItemEx& Client) { return &Client == except.data(); });
    });
}

// Sends a whole table to all clients but those with this MAC address. An unknown, missing or
// unwritten table sends nothing, so no client gets an empty table in place of its own.
void TMessageHandlerService::PushTableData(const QByteArray& TableName, const QByteArray& MacAddress)
{
    const QByteArray data = GetTableData(TableName);
    if (data.isEmpty())
        return;
    std::shared_ptr<TSocketMessage> message = CreateSocketMessage(
        nullptr, MessageTypeServiceCommand, msPushTableData, TableName, {}, {}, {}, data, UpdateActionEmpty);
    SendNews([this, message, MacAddress] {
        SendToAllLoggedIn(*message, {},
                          [&](const TTCPClientItemEx& Client) { return Client.MacAddress == MacAddress; });
    });
}

// Goes only to the workstations that asked for the fetch, so the condition leaves out each client
// not in the list. The list is copied into the closure, as Ende may be gone when the news is sent.
void TMessageHandlerService::SendToClientsBefundabrufEnde(const TTeilnehmer& Teilnehmer,
                                                          const TBefundabrufEnde& Ende)
{
    if (Ende.Anfrager.isEmpty())
        return;
    std::shared_ptr<TSocketMessage> message = CreateSocketMessage(
        nullptr, MessageTypeServiceCommand, msBefundeAnfragenEnde, Teilnehmer.ID(), {}, Ende.Auftragsnummer,
        QByteArray::number(Ende.Befunde), CodePage::UnicodeToAnsi(Ende.Text(A(Teilnehmer.DisplayString()))),
        UpdateActionEmpty);
    message->Parameter5 = Ende.WeitereFolgen ? "True" : "False";
    SendNews([this, message, anfrager = Ende.Anfrager] {
        SendToAllLoggedIn(
            *message, QStringLiteral("TMessageHandlerService.SendToClientsBefundabrufEnde "),
            [&](const TTCPClientItemEx& Client) { return !anfrager.contains(Client.IdentityID); });
    });
}

// The order matters: finishing the intake may itself produce news, which must go out before the
// notice of the stop and the final flush.
void TMessageHandlerService::SendShutDownToAnyClients()
{
    // A large send job being taken in is kept, and told, before the stop.
    FinishIntake();
    if (!WSocketServer())
        return;
    SendToAllClients(msServiceShutDown, UpdateActionEmpty, {}, {}, {}, nullptr);
    // The process ends before the event loop would write it out: hand it to
    // the system now, which delivers it after the sockets are gone.
    for (TTCPClientItemEx* client : LoggedInClients())
        client->flush();
}

// This and the two methods below tell the progress of a reception, with the number in Parameter1.
// They pass no log text, as the position can come many times for one reception.
void TMessageHandlerService::OnReadBytesStart(quint32 BufferSize)
{
    SendToAllClients(msReadBytesStart, UpdateActionEmpty, {}, QByteArray::number(BufferSize), {}, nullptr);
}

void TMessageHandlerService::OnReadBytesRead(quint32 Position)
{
    SendToAllClients(msReadBytesRead, UpdateActionEmpty, {}, QByteArray::number(Position), {}, nullptr);
}

void TMessageHandlerService::OnReadBytesEnd()
{
    SendToAllClients(msReadBytesEnd, UpdateActionEmpty, {}, {}, {}, nullptr);
}
