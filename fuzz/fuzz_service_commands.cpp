// Feeds one message of a logged-in peer to the service: to the client
// server's interpreter (a workstation's commands: rows written back, tables
// and options asked for, the running order number, the client list), to the
// partner server's (lab orders, result requests) or to the send manager's
// handlers of what a partner answers on a participant's link
// (acknowledgements, results, failed results), with random parameters and a
// random record as Data, over in-memory tables that hold one known row of
// each kind. A message may be refused, never crash, and brings at most one
// row into each table.
//
// Layout of an input:
//   byte 0   bits 0-1: 1 the partner server, 2 a partner's answer on a
//                   participant's link, else the client server
//            bit 2: a protocol takes the reports (their texts are made)
//            bit 3: Data and Parameter4 go encrypted with the site's own
//                   key, as a partner sends an order
//            bits 4-6 all set: a handshake message instead of a command
//                   (to the servers)
//   byte 1   the command: an index into the commands the server handles,
//            else (and for handshake messages) the value modulo the number
//            of commands
//   byte 2   the update action (modulo 4)
//   bytes 3-7 Parameter1 to Parameter5: below 0xF0 the length of the bytes
//            that follow, 0xF0-0xFE the known identifier or number of that
//            index, 0xFF a length of two bytes (big-endian) follows
//   the rest Data
//
// With QUORVEX_FUZZ_WRITE_SEEDS set to a folder, the target writes its seed
// inputs there and ends.
#include "core/CryptUtils.h"
#include "core/FolderDefs.h"
#include "core/ProtocolUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/PracticeDataGlobals.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/CodePage.h"
#include "service/MessageHandlerServiceUtils.h"
#include "service/ReceiveManagerUtils.h"
#include "service/SendManagerUtils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace {

constexpr int CommandCount = msBefundErhalten + 1;
const QByteArray OwnKey = "00112233445566778899AABBCCDDEEFF";
const QByteArray BSNR = "381234500";
const QByteArray SenderBSNR = "721234500";

// The commands each server handles; other values reach its refusal.
constexpr TMessageCommand ClientCommands[] = {
    msBefundeAnfragen,
    msGetClientList,
    msGetServiceOptions,
    msTakeServiceOptions,
    msGetServiceValues,
    msGetTableData,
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
    msGetTagesProtokoll,
    msRestartService,
    msDeleteTCPClient,
    msDisconnectClientFromService,
    msSaveLogger,
    msTakeUpdateMandantenAuftragsnummer,
    msTakeUpdateReceiverMandant,
};
constexpr TMessageCommand PartnerCommands[] = {msLaborauftrag, msBefundeAnfragen, msKeepAlive,
                                               msBefundErhalten};
constexpr TMessageCommand AnswerCommands[] = {msAckLaborauftrag, msBefund, msCorruptBefund,
                                              msBefundeAnfragenEnde};

enum class TPeer { Client, Partner, Answer };

// The identifier of the known row of that number (32 hexadecimal digits, as
// the partner server requires).
QByteArray KnownID(int Number)
{
    return QByteArray(30, '0') + QByteArray::number(0xA0 + Number, 16).toUpper();
}

// What the parameter bytes 0xF0-0xFE stand for.
enum TKnown {
    KnownMandant,
    KnownUser,
    KnownTeilnehmer,
    KnownPerson,
    KnownPatient,
    KnownSendJob,
    KnownReceiveJob,
    KnownBefundJob,
    KnownReceiverMandant,
    KnownReceiverUser,
    KnownReceiverPatient,
    KnownReceiverBefundJob,
    KnownConnection,
    KnownBSNR,
    KnownSenderBSNR,
    KnownCount
};
static_assert(KnownCount == 15);

QByteArray Known(int Index)
{
    switch (Index) {
    case KnownBSNR:
        return BSNR;
    case KnownSenderBSNR:
        return SenderBSNR;
    default:
        return KnownID(Index);
    }
}

template <class Table> auto* Fresh(Table* T, int Known)
{
    T->Clear();
    auto* row = T->Add();
    row->SetID(KnownID(Known));
    return row;
}

// One known row in every table, each referring to the others as the
// service's own rows do.
void FillTables()
{
    TMandant* mandant = Fresh(Mandanten, KnownMandant);
    mandant->SetBSNR(BSNR);
    mandant->SetLaufendeAuftragsNummer(4);
    mandant->Users()->Add()->SetID(KnownID(KnownUser));
    TTeilnehmer* teilnehmer = Fresh(Teilnehmers, KnownTeilnehmer);
    teilnehmer->Personen()->Add()->SetID(KnownID(KnownPerson));
    Fresh(Patienten, KnownPatient);
    TSendJob* sendJob = Fresh(SendJobs, KnownSendJob);
    sendJob->SetMandantenID(mandant->ID());
    sendJob->SetTeilnehmerID(teilnehmer->ID());
    sendJob->SetAuftragsnummer(BSNR + "4");
    TMandant* sender = Fresh(ReceiverMandanten, KnownReceiverMandant);
    sender->SetBSNR(SenderBSNR);
    sender->Users()->Add()->SetID(KnownID(KnownReceiverUser));
    Fresh(ReceiverPatienten, KnownReceiverPatient);
    TReceiveJob* receiveJob = Fresh(ReceiveJobs, KnownReceiveJob);
    receiveJob->SetMandantenID(sender->ID());
    receiveJob->SetBSNR(SenderBSNR);
    receiveJob->SetReceiveJobType(ReceiveJobTypeLaborauftrag);
    receiveJob->SetSendJobID(KnownID(KnownSendJob));
    receiveJob->SetAuftragsnummer(SenderBSNR + "7");
    TBefundJob* befundJob = Fresh(BefundJobs, KnownBefundJob);
    befundJob->SetMandantenID(sender->ID());
    befundJob->SetBSNR(SenderBSNR);
    befundJob->SetReceiveJobID(receiveJob->ID());
    befundJob->SetAuftragsnummer(receiveJob->Auftragsnummer());
    befundJob->SetLDTDateiname("7212345007.ldt");
    Fresh(ReceiverBefundJobs, KnownReceiverBefundJob)->SetMandantenID(mandant->ID());
    Fresh(Connections, KnownConnection);
}

std::array<TStreamableCollection*, 10> Tables()
{
    return {Mandanten, ReceiverMandanten, Teilnehmers, Patienten,          ReceiverPatienten,
            SendJobs,  ReceiveJobs,       BefundJobs,  ReceiverBefundJobs, Connections};
}

struct TGlobals
{
    TTCPClientItemEx* Client = nullptr;
    TProtocolManager Protocol;
    QByteArray Options;
};

TGlobals& Globals()
{
    static TGlobals* globals = [] {
        static int argc = 1;
        static char name[] = "fuzz_service_commands";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        // Copies of orders cannot be written here: the target stays in memory.
        FolderDefs::DatabaseFolder = QStringLiteral("/proc/quorvex-fuzz-no-folder");
        CreatePracticeDataGlobals(TProgramKind::Service);
        ServiceOptions->SetMeinSchlüssel(QString::fromLatin1(OwnKey));
        auto* made = new TGlobals;
        made->Options = ServiceOptions->SaveToString();
        made->Protocol.SetOnSendProtocol([](TProtocolManager*, std::unique_ptr<TProtocolClass>) {});
        made->Client = new TTCPClientItemEx;
        return made;
    }();
    return *globals;
}

// Cuts the parameters and Data off the input.
class TReader
{
public:
    TReader(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}

    QByteArray Parameter()
    {
        if (FPos >= FSize)
            return {};
        const std::uint8_t head = FData[FPos++];
        if (head >= 0xF0 && head < 0xFF)
            return Known(head - 0xF0);
        std::size_t length = head;
        if (head == 0xFF) {
            length = 0;
            for (int i = 0; i < 2 && FPos < FSize; ++i)
                length = length << 8 | FData[FPos++];
        }
        return Take(std::min(length, FSize - FPos));
    }
    QByteArray Rest() { return Take(FSize - FPos); }

private:
    QByteArray Take(std::size_t Length)
    {
        const QByteArray bytes(reinterpret_cast<const char*>(FData) + FPos, qsizetype(Length));
        FPos += Length;
        return bytes;
    }

    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

QByteArray Encrypted(const QByteArray& Plain)
{
    QByteArray cipher;
    return CryptUtils::EncryptAES128String(Plain, OwnKey, cipher) ? cipher : Plain;
}

// The record of a row of the table class with the known identifier.
template <class Row> QByteArray RowBytes(int Known)
{
    Row row(nullptr);
    row.SetID(KnownID(Known));
    return row.SaveToString();
}

std::vector<QByteArray> Seeds();

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Globals();
    const QByteArray folder = qgetenv("QUORVEX_FUZZ_WRITE_SEEDS");
    if (folder.isEmpty())
        return 0;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    for (const QByteArray& seed : Seeds()) {
        QFile file(QString::fromLocal8Bit(folder) + QLatin1Char('/') +
                   QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex()));
        if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size())
            std::abort();
    }
    std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 3)
        return 0;
    TGlobals& globals = Globals();
    const TPeer peer = (Data[0] & 3) == 1   ? TPeer::Partner
                       : (Data[0] & 3) == 2 ? TPeer::Answer
                                            : TPeer::Client;
    const bool partner = peer == TPeer::Partner;
    const bool handshake = peer != TPeer::Answer && (Data[0] & 0x70) == 0x70;
    ProtocolManager = Data[0] & 4 ? &globals.Protocol : nullptr;

    FillTables();
    if (ServiceOptions->Changed) {
        ServiceOptions->LoadFromString(globals.Options);
        ServiceOptions->Changed = false;
    }
    MessageHandlerService = new TMessageHandlerService;
    ReceiveManager = new TReceiveManager;

    TTCPClientItemEx& client = *globals.Client;
    client.LoggedIn = true;
    client.LoginPending = false;
    client.Stopped = false;
    client.IsViewer = !partner;
    client.IsService = partner;
    client.IdentityID = "1000000001";
    client.MacAddress = "0A0B0C0D0E01";
    client.Mandant.clear();
    client.HandshakeState = HandshakeStateOk;

    TSocketMessage message;
    message.MessageType = handshake ? MessageTypeHandshake : MessageTypeServiceCommand;
    const TMessageCommand* commands = peer == TPeer::Partner  ? PartnerCommands
                                      : peer == TPeer::Answer ? AnswerCommands
                                                              : ClientCommands;
    const std::size_t listed = peer == TPeer::Partner  ? std::size(PartnerCommands)
                               : peer == TPeer::Answer ? std::size(AnswerCommands)
                                                       : std::size(ClientCommands);
    if (!handshake && Data[1] < listed)
        message.Command = commands[Data[1]];
    else
        message.Command = TMessageCommand(Data[1] % CommandCount);
    message.UpdateAction = TUpdateAction(Data[2] % 4);
    message.IdentityID = client.IdentityID;
    message.MacAdress = client.MacAddress;
    message.IsViewer = client.IsViewer;
    message.IsService = client.IsService;
    TReader reader(Data + 3, Size - 3);
    message.Parameter1 = reader.Parameter();
    message.Parameter2 = reader.Parameter();
    message.Parameter3 = reader.Parameter();
    message.Parameter4 = reader.Parameter();
    message.Parameter5 = reader.Parameter();
    message.Data = reader.Rest();
    if (Data[0] & 8) {
        message.Data = Encrypted(message.Data);
        message.Parameter4 = Encrypted(message.Parameter4);
    }

    if (peer == TPeer::Answer) {
        TSendManager sendManager;
        switch (message.Command) {
        case msAckLaborauftrag:
            sendManager.SameEventHandlerOnAckLaborauftrag(Teilnehmers->GetItem(0), &message);
            break;
        case msBefund:
            sendManager.SameEventHandlerOnImportBefund(Teilnehmers->GetItem(0), &message);
            break;
        case msCorruptBefund:
            sendManager.SameEventHandlerOnCorruptBefund(Teilnehmers->GetItem(0), &message);
            break;
        case msBefundeAnfragenEnde:
            Teilnehmers->GetItem(0)->BefundeAnfragenEnde(message);
            break;
        default:
            break;
        }
    } else {
        TServerSocketBase* server = partner ? static_cast<TServerSocketBase*>(ReceiveManager)
                                            : static_cast<TServerSocketBase*>(MessageHandlerService);
        server->InterpretMessage(&client, &message);
    }
    // One message brings at most one row of each table.
    for (TStreamableCollection* table : Tables())
        if (table->Count() > 1 + 1)
            std::abort();
    // The orders read go through their durable step (which fails here
    // without a file handler, as a full disk would).
    QCoreApplication::processEvents();
    delete ReceiveManager;
    ReceiveManager = nullptr;
    delete MessageHandlerService;
    MessageHandlerService = nullptr;
    ProtocolManager = nullptr;
    return 0;
}

namespace {

// One input: the flags, the command's index or value, the update action, the
// five parameters and Data.
QByteArray Input(std::uint8_t Flags, std::uint8_t Command, TUpdateAction Action,
                 std::initializer_list<QByteArray> Parameters, const QByteArray& Data)
{
    QByteArray input;
    input.append(char(Flags)).append(char(Command)).append(char(Action));
    int given = 0;
    for (const QByteArray& parameter : Parameters) {
        ++given;
        if (parameter.size() == 1 && uchar(parameter[0]) >= 0xF0 && uchar(parameter[0]) < 0xFF) {
            input.append(parameter); // a known one
        } else if (parameter.size() < 0xF0) {
            input.append(char(parameter.size())).append(parameter);
        } else {
            input.append(char(0xFF))
                .append(char(parameter.size() >> 8))
                .append(char(parameter.size() & 0xFF));
            input.append(parameter);
        }
    }
    for (; given < 5; ++given)
        input.append(char(0));
    return input + Data;
}

QByteArray Ref(int Known)
{
    return QByteArray(1, char(0xF0 + Known));
}

int ClientIndex(TMessageCommand Command)
{
    for (std::size_t i = 0; i < std::size(ClientCommands); ++i)
        if (ClientCommands[i] == Command)
            return int(i);
    std::abort();
}

std::vector<QByteArray> Seeds()
{
    std::vector<QByteArray> seeds;
    // A record that ends before the row's identifier.
    const QByteArray noID = QByteArray::fromHex("0800000000000000");
    for (TMessageCommand command :
         {msTakeUpdateSendJob, msTakeUpdateReceiveJob, msTakeUpdatePatient, msTakeUpdateBefundJob,
          msTakeUpdateTeilnehmer, msTakeUpdateMandant, msTakeUpdateUser, msTakeUpdatePerson})
        seeds.push_back(Input(0, ClientIndex(command), UpdateActionChange,
                              {command == msTakeUpdateUser     ? Ref(KnownMandant)
                               : command == msTakeUpdatePerson ? Ref(KnownTeilnehmer)
                                                               : QByteArray()},
                              noID));

    // Rows written back, new and known ones, and their deletion.
    TSendJob job(nullptr);
    job.SetMandantenID(KnownID(KnownMandant));
    job.SetTeilnehmerID(KnownID(KnownTeilnehmer));
    job.SetAuftragsnummer(BSNR + "5");
    job.Laborauftrag()->SetAuftragsnummer(BSNR + "5");
    seeds.push_back(
        Input(0, ClientIndex(msTakeUpdateSendJob), UpdateActionChange, {job.ID(), "1"}, job.SaveToString()));
    job.SetID(KnownID(KnownSendJob));
    job.SetAuftragsnummer(BSNR + "4");
    seeds.push_back(Input(4, ClientIndex(msTakeUpdateSendJob), UpdateActionChange, {Ref(KnownSendJob), "2"},
                          job.SaveToString()));
    seeds.push_back(Input(0, ClientIndex(msTakeUpdateSendJob), UpdateActionDelete, {Ref(KnownSendJob)}, {}));
    seeds.push_back(Input(0, ClientIndex(msTakeUpdatePatient), UpdateActionChange, {Ref(KnownPatient)},
                          RowBytes<TPatient>(KnownPatient)));
    seeds.push_back(Input(0, ClientIndex(msTakeUpdateMandant), UpdateActionChange, {Ref(KnownMandant)},
                          RowBytes<TMandant>(KnownMandant)));
    seeds.push_back(Input(0, ClientIndex(msTakeUpdateUser), UpdateActionChange,
                          {Ref(KnownMandant), Ref(KnownUser)}, RowBytes<TUser>(KnownUser)));
    seeds.push_back(Input(0, ClientIndex(msTakeUpdatePerson), UpdateActionDelete,
                          {Ref(KnownTeilnehmer), Ref(KnownPerson)}, {}));
    seeds.push_back(Input(0, ClientIndex(msTakeUpdateTeilnehmer), UpdateActionChange, {Ref(KnownTeilnehmer)},
                          RowBytes<TTeilnehmer>(KnownTeilnehmer)));
    seeds.push_back(Input(0, ClientIndex(msTakeUpdateReceiveJob), UpdateActionChange, {},
                          RowBytes<TReceiveJob>(KnownReceiveJob)));
    seeds.push_back(Input(0, ClientIndex(msTakeUpdateReceiverMandant), UpdateActionChange,
                          {Ref(KnownReceiverMandant)}, RowBytes<TMandant>(KnownReceiverMandant)));
    seeds.push_back(Input(0, ClientIndex(msTakeUpdateConnection), UpdateActionChange, {},
                          RowBytes<TConnection>(KnownConnection)));
    seeds.push_back(Input(0, ClientIndex(msTakeUpdateMandantenAuftragsnummer), UpdateActionEmpty,
                          {Ref(KnownMandant), "3"}, {}));
    seeds.push_back(Input(0, ClientIndex(msGetTableData), UpdateActionEmpty, {"SendJobs"}, {}));
    seeds.push_back(
        Input(0, ClientIndex(msBefundeAnfragen), UpdateActionEmpty, {Ref(KnownTeilnehmer), BSNR + "4"}, {}));
    {
        TServiceOptions options;
        seeds.push_back(
            Input(0, ClientIndex(msTakeServiceOptions), UpdateActionEmpty, {}, options.SaveToString()));
    }
    seeds.push_back(Input(0, ClientIndex(msGetClientList), UpdateActionEmpty, {}, {}));
    // A handshake message after the login.
    seeds.push_back(Input(0x70, msOk, UpdateActionEmpty, {}, {}));

    // A lab order from a partner, and one with an order number of blanks.
    for (const QByteArray& number : {SenderBSNR + "8", QByteArray("  ")}) {
        TMandant sender(nullptr);
        sender.SetID(QByteArray(30, '0') + "C1");
        sender.SetBSNR(SenderBSNR);
        TUser user(nullptr);
        user.SetID(QByteArray(30, '0') + "C2");
        TPatient patient(nullptr);
        patient.SetID(QByteArray(30, '0') + "C3");
        TSendJob order(nullptr);
        order.SetID(QByteArray(30, '0') + "C4");
        order.SetMessageID(QByteArray(30, '0') + "C5");
        order.SetTeilnehmerID(QByteArray(30, '0') + "C6");
        order.SetMandantenID(sender.ID());
        order.SetUserID(user.ID());
        order.SetPatientenID(patient.ID());
        order.SetBSNR(SenderBSNR);
        order.SetAuftragsnummer(number);
        order.SetSendJobType(SendJobTypeLaborauftrag);
        seeds.push_back(Input(1 | 8, 0, UpdateActionEmpty,
                              {sender.SaveToString(), user.SaveToString(), {}, patient.SaveToString()},
                              order.SaveToString()));
    }
    seeds.push_back(Input(1, 1, UpdateActionEmpty, {Ref(KnownReceiverMandant), Ref(KnownSenderBSNR)}, {}));
    seeds.push_back(Input(1, 1, UpdateActionEmpty,
                          {Ref(KnownReceiverMandant), Ref(KnownSenderBSNR), SenderBSNR + "7"}, {}));

    // A practice's confirmation of a known result that did not go over its
    // connection, and of one that does not exist.
    seeds.push_back(Input(1, 3, UpdateActionEmpty, {Ref(KnownBefundJob), BSNR + "4"}, {}));
    seeds.push_back(Input(1, 3, UpdateActionEmpty, {QByteArray(32, 'F')}, {}));

    // A partner's answers on the participant's link: an acknowledgement, a
    // result, and a failed result without its identifier.
    seeds.push_back(Input(2, 0, UpdateActionEmpty, {Ref(KnownSendJob)}, {}));
    {
        TBefundJob result(nullptr);
        result.SetBSNR(BSNR);
        result.SetAuftragsNummerRaw(BSNR + "4");
        result.SetAuftragsnummer(BSNR + "4");
        seeds.push_back(Input(2, 1, UpdateActionEmpty, {result.ID(), {}, "01380008220\r\n", "%PDF-1.4"},
                              result.SaveToString()));
    }
    seeds.push_back(Input(2, 2, UpdateActionEmpty, {{}, {}, "kaputt"}, noID));
    // The end of an answer, with a count and with none that can be read.
    seeds.push_back(Input(2, 3, UpdateActionEmpty, {Ref(KnownMandant), Ref(KnownBSNR), {}, "2", "True"}, {}));
    seeds.push_back(Input(2, 3, UpdateActionEmpty, {{}, {}, {}, "-7x"}, {}));
    return seeds;
}

} // namespace
