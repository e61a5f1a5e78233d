/*
 * Keeps the client's connection to the service: it connects and retries by timer, logs in, sends
 * rows and commands, and takes what the service pushes into the global tables. Events of FLink
 * arrive in the Link methods. LinkHandshakeDone sends the hello, HandshakeMessage answers each
 * acknowledgement with the next login step, and the last one asks for the first table.
 * TakeTableData then asks for the tables one after another, while ServiceCommand takes single rows
 * and news. Outgoing rows pass through SendRow and DoSendString. Large rows are collected in
 * FNewsParts and FRowParts, which last no longer than the connection.
 */
#include "messaging/ServiceConnectorUtils.h"

#include "core/ComputerUtils.h"
#include "core/FormatUtils.h"
#include "core/LoggerUtils.h"
#include "core/StringsAndCharsUtils.h"
#include "core/WMisc.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/MessagesUtils.h"
#include "messaging/OptionsUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobStatusUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/ServiceValuesUtils.h"
#include "messaging/SocketLinkUtils.h"
#include "messaging/TCPClientUtils.h"
#include "messaging/TableUtils.h"
#include "messaging/TagesProtokollTbl.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/NetworkInfo.h"

#include <QTimer>

TServiceConnector* ServiceConnector = nullptr;

// The order has two uses: it is the order in which the tables are requested after the login, and
// the position of each name is the index into the tables array of TakeTableData. A name moved or
// added here needs the same change there.
const char* const TServiceConnector::TableNames[10] = {
    "Mandanten",         "ReceiverMandanten", "SendJobs",           "ReceiveJobs", "Teilnehmer",
    "ReceiverPatienten", "BefundJobs",        "ReceiverBefundJobs", "Patienten",   "Connections",
};

namespace {

const QString ConnectorClassName = QStringLiteral("TServiceConnector");
// The most of a text from the service shown to the operator as a message.
constexpr qsizetype MaxShownTextBytes = 2000;

QString CommandText(const TSocketMessage& Message)
{
    return SocketMessagesUtils::MessageCommandToString(Message.Command);
}

QString Text(const QByteArray& Ansi)
{
    return CodePage::AnsiToUnicode(Ansi);
}

void Trace(const QString& Text)
{
    if (Logger)
        Logger->Write(Text);
}

void Report(TProtocolType Type, const QString& Text)
{
    TSocketLink::Report(Type, Text);
}

void UpdateMainView(void* Sender)
{
    if (MyEventHandler)
        MyEventHandler->UpdateMainView(Sender);
}

// A date and time as the service writes it for the client: the short date,
// then the time unless it is midnight, in the client's settings.
double DateTimeOfText(const QByteArray& Ansi)
{
    // The text is split at its first blank. Of "31.12.1999 06:00" the part before the blank is
    // read as the date and the rest as the time, and the result is their sum. Without a blank the
    // date stands alone. If either part cannot be read, the result is 0, so a readable date with a
    // broken time gives 0 as well.
    const QString text = Text(Ansi).trimmed();
    const qsizetype blank = text.indexOf(u' ');
    const std::optional<double> date = DateFormat::TryStrToDate(blank < 0 ? text : text.left(blank));
    if (!date)
        return 0;
    if (blank < 0)
        return *date;
    const std::optional<double> time = DateFormat::TryStrToTime(text.mid(blank + 1).trimmed());
    return time ? *date + *time : 0;
}

// Takes a row pushed by the service into Table: it replaces the row of its
// identifier (a result fetched again, say, is still the service's one row)
// and is added only when none holds it. A record that cannot be read
// changes nothing.
template <class Table> bool MergePushedRow(Table& T, const TSocketMessage& Message)
{
    // Whether the row was added or replaced makes no difference to the callers; they want to know
    // if the record was taken, and refresh the view just in that case.
    bool added = false;
    if (T.MergeBytes(Message.Data, added))
        return true;
    Report(ptError, QStringLiteral("TServiceConnector.OnReadSocketReady... ") + CommandText(Message) +
                        QStringLiteral("... Datensatz nicht lesbar!"));
    return false;
}

// Loads what the service sends whole (client list, options, values, daily
// protocol) into Target; false, reported, when the record cannot be read.
template <class Target> bool LoadPushed(Target* T, const TSocketMessage& Message)
{
    // A target that does not exist is passed over without a report. The callers then skip their
    // event, just as they do for a record that cannot be read.
    if (!T)
        return false;
    if (T->LoadFromString(Message.Data))
        return true;
    Report(ptError, QStringLiteral("TServiceConnector.OnReadSocketReady... ") + CommandText(Message) +
                        QStringLiteral("... nicht lesbar (") + QString::number(Message.Data.size()) +
                        QStringLiteral(" Bytes)!"));
    return false;
}

// A pushed change merges the row in Data; any other action deletes the row
// named by ID.
template <class Table> void ChangeOrDeleteRow(Table& T, const TSocketMessage& Message, const QByteArray& ID)
{
    if (Message.UpdateAction == UpdateActionChange) {
        bool added = false;
        T.MergeBytes(Message.Data, added);
        return;
    }
    // An identifier the table does not hold is no error: there is nothing left to delete.
    const int index = T.IndexOfID(ID);
    if (index >= 0)
        T.Delete(index);
}

} // namespace

// Used twice, for the message shown when the service reports the second login and for the protocol
// entry written by the connect timer, so that the operator reads the same text in both places.
const QString TServiceConnector::PushedOutText = QStringLiteral(
    "Derselbe Arbeitsplatz (dieselbe Kennung auf diesem Rechner, etwa aus einem kopierten "
    "Datenordner) hat sich ein zweites Mal beim Dienst angemeldet. Der Dienst hat diese ältere "
    "Verbindung getrennt. Damit sich die beiden nicht immer wieder gegenseitig abmelden, "
    "verbindet sich dieses Programm erst nach einem Neustart wieder mit dem Dienst.");

TServiceConnector::TServiceConnector() = default;

TServiceConnector::~TServiceConnector() = default;

void TServiceConnector::InitialisizeSocket()
{
    // The link is made at the first connect and kept for later ones. Until then FLink is null,
    // which is why OnConnectTimer tests it before asking for its state.
    if (!FLink)
        FLink.reset(new TOwnedSocketLink<TServiceConnector>(ConnectorClassName, *this));
    FLink->InitialisizeSocket();
}

bool TServiceConnector::DoConnect(const QByteArray& Ip, qint32 Port)
{
    // Checked before the socket is set up, so a wrong address leaves an existing link as it is.
    if (!TSocketLink::ValidAddress(ConnectorClassName, Ip, Port))
        return false;
    InitialisizeSocket();
    return FLink->DoConnect(Ip, Port,
                            QStringLiteral("Connect to Service ") + Text(Ip) + u':' + QString::number(Port));
}

void TServiceConnector::StartConnectTimer(int FirstDelayMs, int IntervalMs)
{
    // Timer and signal connection are made once; a second connection would run OnConnectTimer
    // twice per timeout. The timer is single-shot because the two delays differ: with 500 and
    // 10000 the first attempt comes after half a second, and OnConnectTimer then arms it with ten
    // seconds each time.
    if (!FConnectTimer) {
        FConnectTimer = std::make_unique<QTimer>();
        FConnectTimer->setSingleShot(true);
        QObject::connect(FConnectTimer.get(), &QTimer::timeout, [this] { OnConnectTimer(); });
    }
    FConnectInterval = IntervalMs;
    FConnectTimer->start(FirstDelayMs);
}

void TServiceConnector::StopConnectTimer()
{
    if (FConnectTimer)
        FConnectTimer->stop();
}

bool TServiceConnector::PasswordRefused() const
{
    // A null FRefusedPassword means that no password was refused. The test for null is needed
    // because QByteArray treats null and empty as equal, so an empty password would otherwise
    // count as refused from the start. Comparing with the present setting lifts the block as soon
    // as the operator enters another password.
    return Options && !FRefusedPassword.isNull() && FRefusedPassword == Options->ServicePasswort();
}

void TServiceConnector::OnConnectTimer()
{
    // Armed again first, so that whatever a connect attempt does, the next one comes.
    FConnectTimer->start(FConnectInterval);
    // The timer goes on running while a connection exists or is being made, and its ticks end
    // here. After a loss the next tick finds the link unconnected and connects again without
    // anyone restarting the timer.
    if (!Options || (FLink && !FLink->Unconnected()))
        return;
    if (PasswordRefused()) {
        // Every try would be refused again and fill the service's protocol.
        if (!FRefusedPasswordReported)
            Report(ptError, QStringLiteral("Das Service-Passwort ist falsch! Keine weiteren "
                                           "Verbindungsversuche, bis es in den Einstellungen geändert ist."));
        // Keeps the following ticks quiet. The flag is cleared below once the password in the
        // settings differs from the refused one, so a new refusal is reported again.
        FRefusedPasswordReported = true;
        return;
    }
    FRefusedPasswordReported = false;
    // Set when the service reports that this workstation logged in a second time. The ticks go on
    // but end here, since a reconnect would push out the other program, which would then do the
    // same in turn.
    if (FPushedOut) {
        if (!FPushedOutReported)
            Report(ptError, PushedOutText);
        FPushedOutReported = true;
        return;
    }
    QByteArray ip = Options->ServiceIP();
    if (ip.isEmpty()) {
        // This machine: a service set up with an ini file listens on the
        // loopback address, one without on the machine's first address.
        FTryLoopback = !FTryLoopback;
        // The flag was flipped just before, so the ticks alternate: one tries the loopback
        // address, the next the machine's first address, and so on until one connects. A machine
        // without an address falls back to loopback in both cases.
        ip = FTryLoopback ? QByteArray("127.0.0.1") : NetworkInfo::FirstIPv4Address();
        if (ip.isEmpty())
            ip = "127.0.0.1";
    }
    const qint32 port = Options->ServicePort();
    // Address and port are joined to one key, so a change of either that is still wrong gets its
    // own report.
    const QByteArray address = ip + ':' + QByteArray::number(port);
    if (ip.isEmpty() || port <= 0 || port > 65535) {
        // Said once per address: it stays wrong until the operator changes it.
        if (!FBadAddressReported || FBadAddress != address)
            TSocketLink::ValidAddress(ConnectorClassName, ip, port);
        FBadAddress = address;
        FBadAddressReported = true;
        return;
    }
    // A usable address ends the silence: if the operator later returns to the same wrong one, it
    // is reported again.
    FBadAddressReported = false;
    // The result is not needed here. The timer is already armed, so a failed attempt is followed
    // by another after FConnectInterval.
    DoConnect(ip, port);
}

std::unique_ptr<TSocketMessage> TServiceConnector::CreateSocketMessage(
    TMessageType MessageType, TMessageCommand Command, const QByteArray& Parameter1,
    const QByteArray& Parameter2, const QByteArray& Parameter3, const QByteArray& Parameter4,
    const QByteArray& Data, TUpdateAction UpdateAction, const QByteArray& Parameter5)
{
    // The leading colons choose the free function. Without them the name would find this method,
    // which takes the same arguments, and it would call itself without end.
    std::unique_ptr<TSocketMessage> message = ::CreateSocketMessage(
        MessageType, Command, Parameter1, Parameter2, Parameter3, Parameter4, Data, UpdateAction, Parameter5);
    if (Options)
        message->IdentityID = Options->IdentityID();
    message->IsViewer = true;
    return message;
}

bool TServiceConnector::DoSendString(TSocketMessage& SocketMessage)
{
    // Identity and viewer mark are set here again, so a message that was not built by
    // CreateSocketMessage above carries them too, and one built earlier gets the identity valid at
    // the time of sending.
    if (Options)
        SocketMessage.IdentityID = Options->IdentityID();
    SocketMessage.IsViewer = true;
    Report(ptInfo, QStringLiteral("TServiceConnector.DoSendString... ") + CommandText(SocketMessage));
    const QString disconnected =
        QStringLiteral("TServiceConnector.DoSendString... Verbindung zum Service ist getrennt, "
                       "Daten können nicht gesendet werden!");
    return SendOnLink(SocketMessage, disconnected);
}

bool TServiceConnector::DoSendString(std::unique_ptr<TSocketMessage> SocketMessage)
{
    // A null pointer gives false and sends nothing. The message is destroyed when this call
    // returns.
    return SocketMessage && DoSendString(*SocketMessage);
}

// ---------------------------------------------------------------------------
// Senders

bool TServiceConnector::SendRow(const char* Sender, TMessageCommand Command, TPersistent* Row,
                                const QByteArray& Parameter1, const QByteArray& Parameter2,
                                TUpdateAction UpdateAction, bool Announce)
{
    const QString where = QStringLiteral("TServiceConnector.") + QString::fromUtf8(Sender);
    if (Announce)
        Report(ptInfo, where);
    // Stays empty for a command without a row, which is then sent with empty Data. With a row, an
    // empty record means that writing it failed, and nothing is sent.
    QByteArray record;
    if (Row) {
        // Rows of a table and free-standing objects such as the options have different base
        // classes, so both are tried. An object of neither kind leaves the record empty and is
        // turned away by the check below.
        if (auto* item = dynamic_cast<TStreamableCollectionItem*>(Row))
            record = item->SaveToString();
        else if (auto* object = dynamic_cast<TStreamableClass*>(Row))
            record = object->SaveToString();
        if (record.isEmpty()) {
            // An empty record would reach the service as a broken row.
            Report(ptError, where + QStringLiteral("... ") +
                                SocketMessagesUtils::MessageCommandToString(Command) +
                                QStringLiteral(" konnte nicht geschrieben werden, nichts gesendet!"));
            return false;
        }
    }
    return DoSendString(CreateSocketMessage(MessageTypeServiceCommand, Command, Parameter1, Parameter2, {},
                                            {}, record, UpdateAction));
}

bool TServiceConnector::SendCommand(const char* Sender, TMessageCommand Command)
{
    return SendRow(Sender, Command, nullptr, {}, {}, UpdateActionEmpty);
}

bool TServiceConnector::SendHello()
{
    return DoSendString(CreateSocketMessage(MessageTypeHandshake, msHello));
}

bool TServiceConnector::SendStop()
{
    return DoSendString(CreateSocketMessage(MessageTypeHandshake, msStop));
}

bool TServiceConnector::SendOptions()
{
    // Does without the line SendRow writes first; DoSendString still reports the command.
    return Options && SendRow("SendOptions", msTakeOptions, Options, {}, {}, UpdateActionEmpty, false);
}

bool TServiceConnector::DoDisconnectClientFromService(TTCPClient* TCPClient)
{
    return TCPClient && SendRow("DoDisconnectClientFromService", msDisconnectClientFromService, TCPClient, {},
                                {}, UpdateActionEmpty);
}

bool TServiceConnector::TakeUpdateMandant(TMandant* Mandant, bool Delete)
{
    // The pattern of the TakeUpdate senders: a null row sends nothing and gives false, and the
    // identifier goes in Parameter1. A deletion carries the whole row just as a change does, and
    // the update action alone tells the two apart.
    return Mandant && SendRow("TakeUpdateMandant", msTakeUpdateMandant, Mandant, Mandant->ID(), {},
                              ChangeOrDelete(Delete));
}

bool TServiceConnector::TakeUpdateReceiverMandant(TMandant* Mandant, bool Delete)
{
    return Mandant && SendRow("TakeUpdateReceiverMandant", msTakeUpdateReceiverMandant, Mandant,
                              Mandant->ID(), {}, ChangeOrDelete(Delete));
}

bool TServiceConnector::TakeAddMandant(TMandant* Mandant)
{
    return Mandant &&
           SendRow("TakeAddMandant", msTakeAddMandant, Mandant, Mandant->ID(), {}, UpdateActionChange);
}

bool TServiceConnector::TakeUpdateMandantenAuftragsnummer(TMandant* Mandant)
{
    // Sends the number without the practice's row, so that drawing a number does not send the
    // other fields along. The layout, identifier in Parameter1 and decimal number in Parameter2,
    // is the one ServiceCommand reads from msBroadCastMandantenAuftragsnummer.
    return Mandant &&
           SendRow("TakeUpdateMandantenAuftragsnummer", msTakeUpdateMandantenAuftragsnummer, nullptr,
                   Mandant->ID(), QByteArray::number(Mandant->LaufendeAuftragsNummer()), UpdateActionChange);
}

bool TServiceConnector::TakeUpdateUser(TMandant* Mandant, TUser* User, bool Delete)
{
    // A user belongs to a practice, so two identifiers are needed: Parameter1 names the practice
    // and Parameter2 the user. msBroadCastUser is read in the same way.
    return Mandant && User &&
           SendRow("TakeUpdateUser", msTakeUpdateUser, User, Mandant->ID(), User->ID(),
                   ChangeOrDelete(Delete));
}

bool TServiceConnector::TakeAddUser(TMandant* Mandant, TUser* User)
{
    return Mandant && User &&
           SendRow("TakeAddUser", msTakeAddUser, User, Mandant->ID(), User->ID(), UpdateActionChange);
}

bool TServiceConnector::TakeUpdatePatient(TPatient* Patient, bool Delete)
{
    return Patient && SendRow("TakeUpdatePatient", msTakeUpdatePatient, Patient, Patient->ID(), {},
                              ChangeOrDelete(Delete));
}

bool TServiceConnector::TakeUpdateReceiverPatient(TPatient* Patient, bool Delete)
{
    return Patient && SendRow("TakeUpdateReceiverPatient", msTakeUpdateReceiverPatient, Patient,
                              Patient->ID(), {}, ChangeOrDelete(Delete));
}

bool TServiceConnector::TakeUpdateSendJob(TSendJob* SendJob, bool Delete)
{
    return SendJob && SendRow("TakeUpdateSendJob", msTakeUpdateSendJob, SendJob, SendJob->ID(), {},
                              ChangeOrDelete(Delete));
}

bool TServiceConnector::TakeSendJobAction(TSendJob* SendJob, int NewVersandStatus)
{
    // The range is checked before the cast below, so a number outside the enumeration never
    // becomes a TVersandStatus.
    if (!SendJob || NewVersandStatus < VersandStatusNone || NewVersandStatus > VersandStatusVersendet)
        return false;
    // The row goes with the new state (a service that does not know the
    // marker takes the row as it comes), but this workstation's row keeps
    // the service's state until the service sends the row it holds: a
    // refused or unsent action shows nothing that did not happen.
    TSendJob asked = [] {
        TRowForReading forReading;
        return TSendJob(nullptr);
    }();
    // The copy belongs to no table, so setting the state on it does not touch the row shown in the
    // lists.
    asked.Assign(SendJob);
    asked.SetVersandStatus(static_cast<TVersandStatus>(NewVersandStatus));
    // Parameter2 holds the wanted state as a number and so marks the action. TakeUpdateSendJob
    // uses the same command but leaves Parameter2 empty.
    return SendRow("TakeSendJobAction", msTakeUpdateSendJob, &asked, SendJob->ID(),
                   QByteArray::number(NewVersandStatus), UpdateActionChange);
}

bool TServiceConnector::TakeUpdateReceiveJob(TReceiveJob* ReceiveJob, bool Delete)
{
    return ReceiveJob && SendRow("TakeUpdateReceiveJob", msTakeUpdateReceiveJob, ReceiveJob, ReceiveJob->ID(),
                                 {}, ChangeOrDelete(Delete));
}

bool TServiceConnector::TakeUpdateBefundJob(TBefundJob* BefundJob, bool Delete)
{
    return BefundJob && SendRow("TakeUpdateBefundJob", msTakeUpdateBefundJob, BefundJob, BefundJob->ID(), {},
                                ChangeOrDelete(Delete));
}

bool TServiceConnector::TakeUpdateReceiverBefundJob(TBefundJob* BefundJob, bool Delete)
{
    return BefundJob && SendRow("TakeUpdateReceiverBefundJob", msTakeUpdateReceiverBefundJob, BefundJob,
                                BefundJob->ID(), {}, ChangeOrDelete(Delete));
}

bool TServiceConnector::TakeUpdateTeilnehmer(TTeilnehmer* Teilnehmer, bool Delete)
{
    return Teilnehmer && SendRow("TakeUpdateTeilnehmer", msTakeUpdateTeilnehmer, Teilnehmer, Teilnehmer->ID(),
                                 {}, ChangeOrDelete(Delete));
}

bool TServiceConnector::TakeUpdatePerson(TTeilnehmer* Teilnehmer, TPerson* Person, bool Delete)
{
    return Teilnehmer && Person &&
           SendRow("TakeUpdatePerson", msTakeUpdatePerson, Person, Teilnehmer->ID(), Person->ID(),
                   ChangeOrDelete(Delete));
}

bool TServiceConnector::TakeUpdateConnection(TConnection* Connection, bool Delete)
{
    return Connection && SendRow("TakeUpdateConnection", msTakeUpdateConnection, Connection, Connection->ID(),
                                 {}, ChangeOrDelete(Delete));
}

bool TServiceConnector::BefundeAnfragen(TTeilnehmer* Teilnehmer, TSendJob* SendJob)
{
    // The participant is required, the job is not: without a job the order number in Parameter2 is
    // empty.
    return Teilnehmer && SendRow("BefundeAnfragen", msBefundeAnfragen, Teilnehmer, Teilnehmer->ID(),
                                 SendJob ? SendJob->Auftragsnummer() : QByteArray(), UpdateActionEmpty);
}

bool TServiceConnector::RestartService()
{
    return SendCommand("RestartService", msRestartService);
}

bool TServiceConnector::GetServiceOptions()
{
    return SendCommand("GetServiceOptions", msGetServiceOptions);
}

bool TServiceConnector::TakeServiceOptions()
{
    return ServiceOptions &&
           SendRow("TakeServiceOptions", msTakeServiceOptions, ServiceOptions, {}, {}, UpdateActionEmpty);
}

bool TServiceConnector::GetServiceValues()
{
    return SendCommand("GetServiceValues", msGetServiceValues);
}

bool TServiceConnector::GetClientList()
{
    return SendCommand("GetClientList", msGetClientList);
}

bool TServiceConnector::GetTagesProtokoll()
{
    return SendCommand("GetTagesProtokoll", msGetTagesProtokoll);
}

bool TServiceConnector::SendGetTableData(const QByteArray& TableName)
{
    // The answer comes as msTakeTableData and is handled by TakeTableData, which then asks for the
    // next table. A request for a single table from the middle of the list therefore also loads
    // those after it.
    return DoSendString(CreateSocketMessage(MessageTypeServiceCommand, msGetTableData, TableName));
}

// ---------------------------------------------------------------------------
// The link's events

void TServiceConnector::LinkNewReader(TSocketRW& Reader)
{
    TSocketLink::WireReadProgress(Reader, MyEventHandler);
}

void TServiceConnector::LinkClosed()
{
    // Cleared before the event handler is called, so that the handler finds the new state when it
    // asks this object.
    RealConnected = false;
    // The rest of a row being assembled will not come on another connection.
    if (FRowParts)
        FRowParts->DropAll();
    // This assembly is a plain member, while FRowParts is made at the first news of a send job and
    // may still be null here. Both must be emptied, or a part from the next connection could be
    // held against the remains of this one.
    FNewsParts.DropAll();
    if (MyEventHandler)
        MyEventHandler->UpdateServiceConnectionState(this);
}

void TServiceConnector::LinkError(int ErrorCode, const QString& ErrorText)
{
    if (OnClientSocketErrorEvent)
        OnClientSocketErrorEvent(this, ErrorCode, ErrorText);
}

void TServiceConnector::LinkHandshakeDone(bool Ok)
{
    // Without TLS there is no session to log in on: the credential would go
    // out in clear.
    if (Ok)
        SendHello();
}

void TServiceConnector::LinkMessage(TSocketMessage& Message)
{
    // Protocol lines and read progress are left out. Each msProtocol message becomes a protocol
    // entry of its own in ServiceCommand, so a report of its arrival would double it.
    if (Message.Command != msProtocol && Message.Command != msReadBytesStart &&
        Message.Command != msReadBytesRead && Message.Command != msReadBytesEnd)
        Report(ptInfo, QStringLiteral("Client receive ") + CommandText(Message));
    switch (Message.MessageType) {
    case MessageTypeHandshake:
        HandshakeMessage(Message);
        break;
    case MessageTypeServiceCommand:
        ServiceCommand(Message);
        break;
    default:
        Report(ptError, QStringLiteral("unbekannter MessageType... ") +
                            SocketMessagesUtils::MessageTypeToString(Message.MessageType));
        break;
    }
}

void TServiceConnector::HandshakeMessage(TSocketMessage& Message)
{
    switch (Message.Command) {
    case msAckHello: {
        // Set at the first acknowledgement already, before the password has been checked; a
        // refused password ends in DoDisconnect.
        RealConnected = true;
        TPartnerMessage properties;
        properties.FillDefaults();
        properties.IdentityID = Options ? Options->IdentityID() : QByteArray();
        properties.IsViewer = true;
        properties.IsService = false;
        properties.MacAddress = WMisc::GetMACAddress();
        // A workstation the operator has not named yet goes by its computer
        // and user, so that the service's list names it from the first login
        // on; the settings page shows that name for the operator to change.
        if (Options && Options->ArbeitslplatzName().trimmed().isEmpty())
            Options->SetArbeitslplatzName(
                CodePage::UnicodeToAnsi(ComputerUtils::GetComputerName() + QStringLiteral(" (") +
                                        ComputerUtils::GetWindowsUserName() + u')'));
        properties.ArbeitsplatzName = Options ? Options->ArbeitslplatzName() : QByteArray();
        properties.Password = Options ? Options->ServicePasswort() : QByteArray();
        const QByteArray record = properties.SaveToString();
        // The login stops at this point. msLogin goes out in answer to msAckMyProperties, which is
        // not to be expected when the properties were not sent.
        if (record.isEmpty()) {
            Report(ptError,
                   QStringLiteral("TServiceConnector.OnReadSocketReady... MyProperties konnten nicht "
                                  "geschrieben werden, nichts gesendet!"));
            break;
        }
        DoSendString(CreateSocketMessage(MessageTypeHandshake, msMyProperties, {}, {}, {}, {}, record));
        break;
    }
    // The password goes out a second time here, in Parameter1 of msLogin, after it was part of the
    // properties.
    case msAckMyProperties:
        // Parameter2 announces that this client takes a large row's status
        // news, Parameter3 that it takes a new large row's news in parts; an
        // older service reads neither.
        DoSendString(CreateSocketMessage(
            MessageTypeHandshake, msLogin, Options ? Options->ServicePasswort() : QByteArray(),
            SendJobStatusUtils::Announcement, SendJobStatusUtils::NewsPartsAnnouncement));
        break;
    case msAckLogin:
        RealConnected = true;
        // The service sends whole tables once the client has logged in.
        FLink->SetLoggedIn();
        if (MyEventHandler)
            MyEventHandler->UpdateServiceConnectionState(this);
        // The handler called just above may have let go of the link, so this is asked again before
        // anything more is sent on it.
        if (FLink->Released())
            break;
        DoSendString(CreateSocketMessage(MessageTypeHandshake, msOk));
        // Requests the first table only. Each table that arrives makes TakeTableData request the
        // next one.
        SendGetTableData(TableNames[0]);
        break;
    case msBadPassword:
        StringsAndCharsUtils::Beep();
        Report(ptError, QStringLiteral("Das Service-Passwort ist falsch!"));
        // Stored before the disconnect, so that the next timer tick finds it and does not try the
        // same password again. Without Options an empty but non-null value is kept, because null
        // stands for no refusal in PasswordRefused.
        FRefusedPassword = Options ? Options->ServicePasswort() : QByteArray("");
        DoDisconnect();
        break;
    default:
        Report(ptError, QStringLiteral("TServiceConnector.MessageTypeHandshake... unbekanntes Command! ") +
                            CommandText(Message));
        break;
    }
}

bool TServiceConnector::TakeNewsPart(TSocketMessage& Message)
{
    QString why;
    // FNewsParts is shared by the commands of IsPartedNews and holds one row at a time. A part at
    // offset 0 drops whatever another row had collected, so the parts of two such rows must not be
    // mixed.
    switch (FNewsParts.Take(Message.Parameter1, Message.Parameter4, Message.Parameter5, Message.Data, why)) {
    case SendJobStatusUtils::TRowParts::TTaken::Incomplete:
        return false;
    case SendJobStatusUtils::TRowParts::TTaken::Refused:
        Report(ptError, QStringLiteral("TServiceConnector.OnReadSocketReady... ") + CommandText(Message) +
                            QStringLiteral("... ") + why + QStringLiteral("!"));
        return false;
    case SendJobStatusUtils::TRowParts::TTaken::Whole:
        break;
    }
    // The message is turned into what it would have been if sent whole: the full record replaces
    // the last part's bytes and the part's parameters are emptied. Parameter1 and Parameter2 stay,
    // since msNewBefundJob still reads its table name from Parameter2. The caller then goes on as
    // with an undivided message.
    Message.Data = FNewsParts.TakeRecord();
    Message.Parameter3.clear();
    Message.Parameter4.clear();
    Message.Parameter5.clear();
    return true;
}

void TServiceConnector::ServiceCommand(TSocketMessage& Message)
{
    // TakeNewsPart is reached just for messages marked as parts. While it returns false, because
    // parts are outstanding or one was refused, the message ends here; when it returns true,
    // Message holds the whole record and the switch handles it as usual.
    if (SendJobStatusUtils::IsPartedNews(Message.Command) &&
        Message.Parameter3 == SendJobStatusUtils::PartMark && Message.UpdateAction == UpdateActionChange &&
        !TakeNewsPart(Message))
        return;
    switch (Message.Command) {
    case msAckLaborauftrag: {
        TSendJob* job = SendJobs ? SendJobs->SendJobOfID(Message.Parameter1) : nullptr;
        if (!job) {
            Report(ptError, QStringLiteral("msAckLaborauftrag... SendJob-ID ") + Text(Message.Parameter1) +
                                QStringLiteral(" = unbekannt!"));
            break;
        }
        job->SetVersandStatus(VersandStatusVersendet);
        // A date the client's settings cannot read gives 0, and the job still counts as sent.
        job->SetSendet(DateTimeOfText(Message.Parameter2));
        UpdateMainView(this);
        break;
    }
    case msNewReceiveJob:
        if (ReceiveJobs && MergePushedRow(*ReceiveJobs, Message))
            UpdateMainView(this);
        break;
    case msReceiveManagerConnect:
        if (MyEventHandler)
            MyEventHandler->UpdateReceiveManagerConnected(
                this, StringsAndCharsUtils::TextToBool(Message.Parameter1));
        break;
    case msConnection:
        if (Connections) {
            ChangeOrDeleteRow(*Connections, Message, Message.Parameter1);
            UpdateMainView(this);
        }
        break;
    case msNewReceiverPatient:
        if (ReceiverPatienten && MergePushedRow(*ReceiverPatienten, Message))
            UpdateMainView(this);
        break;
    case msNewReceiverMandant:
        if (ReceiverMandanten && MergePushedRow(*ReceiverMandanten, Message))
            UpdateMainView(this);
        break;
    case msNewReceiverUser: {
        // Users are kept inside their practice, so a user whose practice is not held here has no
        // table to go into and is reported instead.
        TMandant* mandant = ReceiverMandanten ? ReceiverMandanten->MandantOfID(Message.Parameter1) : nullptr;
        if (!mandant) {
            Report(ptError, QStringLiteral("msNewReceiverUser... Mandant-ID ") + Text(Message.Parameter1) +
                                QStringLiteral(" = unbekannt!"));
            break;
        }
        if (MergePushedRow(*mandant->Users(), Message))
            UpdateMainView(this);
        break;
    }
    case msNewBefundJob: {
        // The service names the table the result went into, as the table load
        // does: a laboratory's own result is no result fetched from a partner.
        // A row without a name is taken as a fetched one.
        TBefundJobs* table = Message.Parameter2.compare("BefundJobs", Qt::CaseInsensitive) == 0
                                 ? BefundJobs
                                 : ReceiverBefundJobs;
        if (table && MergePushedRow(*table, Message))
            UpdateMainView(this);
        break;
    }
    case msTakeClientList:
        // Loading stands first in the condition, so the list is taken even when there is no event
        // handler to tell.
        if (LoadPushed(TCPClients, Message) && MyEventHandler)
            MyEventHandler->ClientListIsLoaded(this);
        break;
    case msTakeServiceOptions:
        if (LoadPushed(ServiceOptions, Message) && MyEventHandler)
            MyEventHandler->ServiceOptionsIsLoaded(this);
        break;
    case msTakeServiceValues:
        if (LoadPushed(ServiceValues, Message) && MyEventHandler)
            MyEventHandler->ServiceValuesIsLoaded(this);
        break;
    case msTakeTableData:
        TakeTableData(Message);
        break;
    case msProtocol: {
        // Text that is not a number becomes 0. The range is tested below before the cast, and a
        // number outside ptUnknown to ptFirewall is shown as ptUnknown, so the line itself is kept
        // in either case.
        const int type = FormatUtils::TextToIntDef(Text(Message.Parameter1), 0);
        if (ProtocolManager)
            ProtocolManager->SendToMainThread(
                type >= ptUnknown && type <= ptFirewall ? TProtocolType(type) : ptUnknown,
                QStringLiteral("Service... ") + Text(Message.Parameter3), true, false, 1);
        break;
    }
    case msTakeTagesProtokoll:
        if (LoadPushed(TagesProtokoll, Message) && MyEventHandler)
            MyEventHandler->TagesProtokollIsLoaded(this);
        break;
    case msServiceShutDown:
        Report(ptWarning, QStringLiteral("Der Service beendet sich!"));
        break;
    case msDisconnectClientFromService: {
        // The same workstation logged in again; the service closes this
        // connection. Shown once the socket's handler has returned: a modal
        // message must not run the event loop inside it.
        FPushedOut = true;
        // The function captures nothing, so it does not depend on this object still existing when
        // it runs. The event handler is likewise tested at that moment and not when the timer is
        // set.
        QTimer::singleShot(0, [] {
            if (SameEventHandler)
                SameEventHandler->ShowMessageFMX(nullptr, CodePage::UnicodeToAnsi(PushedOutText));
        });
        break;
    }
    case msBroadCastMandant:
        if (!Mandanten)
            break;
        ChangeOrDeleteRow(*Mandanten, Message, Message.Parameter1);
        // Stored before the event handler is called, so that the handler finds the address
        // belonging to this change in the table.
        Mandanten->LastChangedMacAdress = Message.MacAdress;
        if (MyEventHandler)
            MyEventHandler->BroadCastMandant(this, &Message);
        break;
    case msBroadCastReceiverMandant:
        // The twin of msBroadCastMandant for the practices that sent orders.
        if (!ReceiverMandanten)
            break;
        ChangeOrDeleteRow(*ReceiverMandanten, Message, Message.Parameter1);
        ReceiverMandanten->LastChangedMacAdress = Message.MacAdress;
        UpdateMainView(this);
        break;
    case msBroadCastUser: {
        TMandant* mandant = Mandanten ? Mandanten->MandantOfID(Message.Parameter1) : nullptr;
        if (!mandant) {
            Trace(QStringLiteral("msBroadCastUser... Mandant = nil ") + Text(Message.Parameter1));
            break;
        }
        // Parameter1 names the practice and Parameter2 the user, and a deletion looks for the
        // latter in the practice's own user table. The address of the change is then kept at the
        // table of practices, since the users have no global table.
        ChangeOrDeleteRow(*mandant->Users(), Message, Message.Parameter2);
        Mandanten->LastChangedMacAdress = Message.MacAdress;
        if (MyEventHandler)
            MyEventHandler->BroadCastUser(this, &Message);
        break;
    }
    case msBroadCastSendJob:
        TakeSendJobNews(Message);
        break;
    case msBroadCastMandantenAuftragsnummer: {
        TMandant* mandant = Mandanten ? Mandanten->MandantOfID(Message.Parameter1) : nullptr;
        if (!mandant) {
            Trace(QStringLiteral("msBroadCastMandantenAuftragsnummer... Mandant = nil ") +
                  Text(Message.Parameter1));
            break;
        }
        // The next number drawn here follows the service's; a number this
        // workstation drew meanwhile is not taken back.
        bool ok = false;
        const qint32 number = Message.Parameter2.toInt(&ok);
        // With 120 held here, a 125 from the service is taken and a 118 is passed over, so the
        // counter moves only upwards. Text that is not a number changes nothing.
        if (ok && number > mandant->LaufendeAuftragsNummer()) {
            mandant->SetLaufendeAuftragsNummer(number);
            UpdateMainView(this);
        }
        break;
    }
    case msBefundeAnfragenEnde: {
        // The end of a fetch this workstation asked for. Shown once the
        // socket's handler has returned: a modal message must not run the
        // event loop inside it. The results' rows came before it.
        const QByteArray text = Message.Data.left(MaxShownTextBytes);
        // The text is captured by value because the message may be gone by the time the function
        // runs.
        QTimer::singleShot(0, [text] {
            if (SameEventHandler)
                SameEventHandler->ShowMessageFMX(nullptr, text);
        });
        break;
    }
    case msReadBytesStart:
    case msReadBytesRead:
    case msReadBytesEnd:
        // The service's progress in reading a large message from this client:
        // nothing to do here.
        break;
    default:
        Report(ptError, QStringLiteral("TServiceConnector.OnReadSocketReady... unbekanntes Command! ") +
                            CommandText(Message));
        break;
    }
}

void TServiceConnector::TakeSendJobNews(TSocketMessage& Message)
{
    // The service's row of a job whose send state or number it set: taken
    // as it is, and not sent back (it is the service's already).
    if (!SendJobs)
        return;
    // Made at the first news and kept from then on, so the code below can use it without a test.
    if (!FRowParts)
        FRowParts = std::make_unique<SendJobStatusUtils::TRowParts>();
    // Three kinds of news come with this command: a part of a whole row, the light row of a large
    // job, and a full row or a deletion. The first is handled here, the other two in the else
    // branch, where an unfinished assembly of the same row is dropped first.
    if (Message.Parameter3 == SendJobStatusUtils::PartMark && Message.UpdateAction == UpdateActionChange) {
        // A part of a large row's first news: the row is taken once whole.
        QString why;
        switch (
            FRowParts->Take(Message.Parameter1, Message.Parameter4, Message.Parameter5, Message.Data, why)) {
        case SendJobStatusUtils::TRowParts::TTaken::Incomplete:
            // Ends before the note and the view are touched. For a row in parts, the Parameter2
            // that counts is therefore the one of its last part.
            return;
        case SendJobStatusUtils::TRowParts::TTaken::Refused:
            Report(ptError, QStringLiteral("TServiceConnector.OnReadSocketReady... ") + CommandText(Message) +
                                QStringLiteral("... ") + why + QStringLiteral("!"));
            return;
        case SendJobStatusUtils::TRowParts::TTaken::Whole: {
            // Read taking the assembled bytes: the large form is not copied once more.
            QByteArray record = FRowParts->TakeRecord();
            // The identifier in Parameter1 must match the one in the record. ReadWhole may use up
            // the bytes, so record is not to be read after this call.
            std::unique_ptr<TSendJob> read =
                SendJobStatusUtils::ReadWhole(*SendJobs, Message.Parameter1, record);
            if (!read) {
                Report(ptError, QStringLiteral("TServiceConnector.OnReadSocketReady... ") +
                                    CommandText(Message) +
                                    QStringLiteral("... Auftrag aus Teilen nicht lesbar!"));
                return;
            }
            bool added = false;
            // Ownership passes to the merge, which replaces the row of that identifier or adds it.
            TableUtils::MergeRow(*SendJobs, std::move(read), added);
            break;
        }
        }
    } else {
        // A newer news of a row being assembled: the parts of the older are old.
        FRowParts->Drop(Message.Parameter1);
        if (Message.Parameter3 == SendJobStatusUtils::Mark && Message.UpdateAction == UpdateActionChange) {
            // A large row's status only: the form held here stays.
            const std::unique_ptr<TSendJob> told =
                SendJobStatusUtils::ReadLight(*SendJobs, Message.Parameter1, Message.Data);
            if (!told) {
                Report(ptError, QStringLiteral("TServiceConnector.OnReadSocketReady... ") +
                                    CommandText(Message) + QStringLiteral("... Status nicht lesbar!"));
                return;
            }
            // A status for a job not held here is noted in the log and dropped. Adding the light
            // row would create a job with an empty form, which could later be taken for the real
            // one.
            TSendJob* held = SendJobs->SendJobOfID(Message.Parameter1);
            if (!held) {
                Trace(QStringLiteral("msBroadCastSendJob... Status ohne Auftrag ") +
                      Text(Message.Parameter1));
                return;
            }
            SendJobStatusUtils::TakeStatus(*held, *told);
            // The setters worked on a single row, so the table is told once after all fields are
            // in place.
            SendJobs->Change();
        } else {
            ChangeOrDeleteRow(*SendJobs, Message, Message.Parameter1);
        }
    }
    // With the row comes why it has not gone (or nothing, which clears it).
    if (TSendJob* job = SendJobs->SendJobOfID(Message.Parameter1))
        job->Hinweis = Text(Message.Parameter2);
    // Reached after a row was merged, a status was taken or a deletion was handled. After a
    // deletion the lookup above finds no job, and the note is skipped.
    UpdateMainView(this);
}

void TServiceConnector::TakeTableData(TSocketMessage& Message)
{
    Report(ptInfo, QStringLiteral("Importiere Tabelle ") + Text(Message.Parameter1));
    // The entries must stand in the order of TableNames, because the position found by name is
    // used as the index here. An entry may be null when its table does not exist.
    TStreamableCollection* tables[] = {Mandanten,   ReceiverMandanten, SendJobs,   ReceiveJobs,
                                       Teilnehmers, ReceiverPatienten, BefundJobs, ReceiverBefundJobs,
                                       Patienten,   Connections};
    // Compares the lengths alone. Two entries swapped in one of the lists would still compile and
    // load records into the wrong table.
    static_assert(std::size(tables) == std::size(TableNames));
    int index = -1;
    // The loop ends at the first match, and index stays -1 for a name that is not in the list.
    // Upper and lower case do not matter.
    for (int i = 0; i < int(std::size(TableNames)) && index < 0; ++i)
        if (Message.Parameter1.compare(TableNames[i], Qt::CaseInsensitive) == 0)
            index = i;
    if (index < 0) {
        const QByteArray text = "msTableData... Tabelle " + Message.Parameter1 + " wird ignoriert!";
        Report(ptError, Text(text));
        if (SameEventHandler)
            SameEventHandler->ShowMessageFMX(this, text);
        // Leaving here also ends the sequence: without an index there is no next table to ask for,
        // and TablesAreLoaded is not called.
        return;
    }
    // A table that does not exist is skipped, and one that cannot be read is emptied and reported.
    // The sequence goes on in both cases, so a single bad table does not keep the others from
    // loading.
    if (TStreamableCollection* table = tables[index]; table && !table->LoadFromString(Message.Data)) {
        // A table that cannot be read must not be shown as the service's.
        table->ClearAndChange();
        Report(ptError, QStringLiteral("msTakeTableData... Tabelle ") + Text(Message.Parameter1) +
                            QStringLiteral(" nicht lesbar (") + QString::number(Message.Data.size()) +
                            QStringLiteral(" Bytes)!"));
    }
    // After "Mandanten" at index 0 the request for "ReceiverMandanten" at index 1 follows, and so
    // on up to "Connections" at index 9. Then nothing is left to request, and the event handler is
    // told that the tables are loaded. Asking one by one means that a request goes out after the
    // previous table has been handled.
    if (index + 1 < int(std::size(TableNames))) {
        SendGetTableData(TableNames[index + 1]);
        return;
    }
    if (MyEventHandler)
        MyEventHandler->TablesAreLoaded(this);
}
