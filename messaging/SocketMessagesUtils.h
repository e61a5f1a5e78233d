#pragma once
// The one message of every socket link: a client to its service, a service to
// a partner's service, and a client to a partner for the connection test. Its
// binary record is the wire format; command numbers are wire values.
#include "messaging/SameDefines.h"
#include "persistence/StreamClasses.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

QUORVEX_ENUM(TMessageType, MessageTypeUnknown, MessageTypeHandshake, MessageTypeServiceCommand);

// The state of a connecting side's link.
QUORVEX_ENUM(TConnectionState, ConnectionStateNone, ConnectionStateConnecting, ConnectionStateConnected,
             ConnectionStateSend, ConnectionStateCanDisconnect, ConnectionStateDisconnect,
             ConnectionStateConnectError, ConnectionStateUnknownServer, ConnectionStateAckError);

// Ordinals travel in Command and OriginalMessageCommand: never reorder.
QUORVEX_ENUM(TMessageCommand,
             msNone, // 0
             msLaborauftrag, msAckLaborauftrag, msBadLaborauftrag, msTakeReceiverListe, msNewReceiveJob,
             msReceiveManagerConnect, msConnection, msBefundeAnfragen, msNewReceiverPatient,
             msNewReceiverMandant, // 10
             msNewReceiverUser, msNewBefundJob, msGetClientList, msTakeClientList, msCorruptBefund, msBefund,
             msGetServiceOptions, msTakeServiceOptions, msGetServiceValues,
             msTakeServiceValues, // 20
             msHello, msAckHello, msMyProperties, msAckMyProperties, msLogin, msAckLogin, msBadPassword, msOk,
             msStop,
             msGetTableData, // 30
             msTakeTableData, msLoadBlob, msSaveBlob, msUnLoadBlob, msPushTableData, msProtocol,
             msTakeOptions, msTakeUpdateSendJob, msTakeUpdateQuartalBlob,
             msTakeUpdatePatient, // 40
             msTakeUpdateReceiverPatient, msTakeUpdateReceiverBefundJob, msTakeUpdateAbrechnungsPraxis,
             msTakeUpdateAbrechnungsArzt, msTakeUpdateAbrechnungsPatient, msTakeUpdateZiffer,
             msTakeUpdateDiagnose, msTakeUpdateVertretung, msTakeUpdateMandant,
             msTakeUpdateUser, // 50
             msTakeUpdateTeilnehmer, msTakeUpdatePerson, msTakeUpdateConnection, msTakeUpdateReceiveJob,
             msTakeUpdateBefundJob, msGetTagesProtokoll, msTakeTagesProtokoll, msRestartService,
             msServiceShutDown,
             msClientShutDown, // 60
             msInfoFromReceiver_weg, msDeleteTCPClient, msSaveLogger, msDisconnectClientFromService,
             msTakeClientListQIRN, msGetClientListQIRN, msTakeAbrechnungsQuartalFromPraxis,
             msDownloadTeilnehmerverzeichnis, msDownloadICD10Catalog,
             msReadBytesStart, // 70
             msReadBytesRead, msReadBytesEnd, msTakeUpdateMandantenAuftragsnummer,
             msBroadCastAbrechnungsPatient, msBroadCastAbrechnungsPraxis, msBroadCastAbrechnungsArzt,
             msBroadCastAbrechnungsVertretung, msBroadCastMandant, msBroadCastUser,
             msTakeAddMandant, // 80
             msTakeAddUser, msTakeAddQuartalsPraxis, msTakeAddQuartalsArzt, msTakeAddQuartalsPatient,
             msTakeAddQuartalsVertretung, msKeepAlive, msTakeUpdateReceiverMandant,
             msBroadCastReceiverMandant, // 88
             // The service's news of a send job whose send state or order
             // number it set, and of a practice's running order number.
             msBroadCastSendJob, msBroadCastMandantenAuftragsnummer, // 90
             // The end of a laboratory's answer to msBefundeAnfragen; from a
             // practice's service also the news of a manual fetch's end to
             // the workstations that asked.
             msBefundeAnfragenEnde, // 91
             // A practice's word to the laboratory that a result it was sent
             // is filed for good: its files and its row are durable.
             msBefundErhalten); // 92

class TSocketMessage : public TStreamableClass
{
    QUORVEX_CLASS(TSocketMessage, TStreamableClass);

public:
    // DateTime is now, MessageID a new identifier; everything else empty, 0,
    // false or the first enumeration value.
    TSocketMessage();

    // A message is sent or handled once and never saved as a changed object:
    // writing its fields, also by loading, leaves Changed false.
    void Change() override {}

    // The streamed message as if Data held the DataSize bytes that are sent
    // apart, in two pieces around them, so that a large Data is not copied
    // into the message: Head + those bytes + Tail equals SaveToString() with
    // them in Data. The message's own Data is left out. False when the
    // message cannot be streamed so.
    bool SaveAroundData(qint64 DataSize, QByteArray& Head, QByteArray& Tail);

    // A byte field of the message sent apart, and how many bytes it is sent
    // with.
    struct TPartSize
    {
        QByteArray TSocketMessage::*Field;
        qint64 Size;
    };
    // The same for several fields: Around gets one more piece than Parts, so
    // that Around[0], the first part's bytes, Around[1], ..., the last part's
    // bytes and Around[n] are SaveToString() with those bytes in the fields.
    // Parts in record order, each field once; their own values are left out
    // and kept. False when the message cannot be streamed so.
    bool SaveAroundParts(const std::vector<TPartSize>& Parts, std::vector<QByteArray>& Around);

    // LoadFromString for a received frame that the caller hands over: a
    // large parameter or Data shares Payload's own memory instead of a copy
    // of it (a table of 100,000 rows, a result's LDT and PDF would otherwise
    // be copied once more and their pages touched anew). Payload is left
    // empty when its bytes were taken and as it was otherwise, also when the
    // message cannot be read.
    bool LoadFromPayload(QByteArray& Payload);

    // The byte count of SaveToString(), without streaming the message.
    qint64 StreamedSize() const;

    // The fields before Data that lie whole in Head, the first bytes of a
    // streamed message that is not kept (a refused frame): Counter,
    // MessageType, MessageID, MacAdress, IdentityID, Command and the
    // parameters that fit. False when Head does not reach Command.
    bool LoadHead(const QByteArray& Head);

    // A parameter or Data of at least this many bytes is taken from the payload.
    static constexpr qint32 TakenDataSize = 64 * 1024;

    // The fields in record order.
    qint32 Counter = 0;  // stamped by the sending side, first message 1
    double DateTime = 0; // creation time on the sender's clock
    TMessageType MessageType = MessageTypeUnknown;
    QByteArray MessageID;  // 32 hex digits; a reply carries the request's
    QByteArray MacAdress;  // from the service: the receiving client's MAC address
    QByteArray IdentityID; // the sending installation or workstation
    TMessageCommand Command = msNone;
    QByteArray Parameter1; // as a rule the identifier of the row in Data
    QByteArray Parameter2;
    QByteArray Parameter3;
    QByteArray Parameter4;
    QByteArray Parameter5;
    QByteArray Data;       // as a rule a row's, table's or record's binary form
    QByteArray Error;      // carried, never given a value
    qint32 CRC = 0;        // carried, never given a value
    QByteArray ViewID;     // a reply copies the request's
    bool IsViewer = false; // set by a desktop client
    bool IsService = false;
    TUpdateAction UpdateAction = UpdateActionChange;
    TMessageCommand OriginalMessageCommand = msNone; // on broadcasts: the request's command
};

// Reads the head of a streamed message as its bytes pass by, without keeping
// the rest: the fields that LoadHead reads, each text of more than KeepBytes
// left empty (its bytes passed over), so that a parameter behind a large one
// is still read. Head() then loads with TSocketMessage::LoadHead.
class TSocketMessageHeadSkimmer
{
public:
    explicit TSocketMessageHeadSkimmer(qint32 KeepBytes) : FKeepBytes(KeepBytes) {}
    // Takes up to Count bytes; how many it took. It takes none once Done.
    qsizetype Add(const char* Bytes, qsizetype Count);
    // Every field of the head is read, or what came cannot be one.
    bool Done() const { return FDone; }
    const QByteArray& Head() const { return FHead; }

private:
    qint32 FKeepBytes;
    QByteArray FHead;
    // The field being read, a number's bytes read so far, and the bytes of a
    // large text still to pass over.
    int FField = 0;
    QByteArray FNumber;
    qint64 FTextLeft = 0;
    bool FKeepText = false;
    bool FDone = false;
};

// A new message with the arguments in the fields of the same names and a new
// MessageID. The connecting sides wrap it and stamp IdentityID and IsViewer.
std::unique_ptr<TSocketMessage>
CreateSocketMessage(TMessageType MessageType, TMessageCommand Command, const QByteArray& Parameter1 = {},
                    const QByteArray& Parameter2 = {}, const QByteArray& Parameter3 = {},
                    const QByteArray& Parameter4 = {}, const QByteArray& Data = {},
                    TUpdateAction UpdateAction = UpdateActionEmpty, const QByteArray& Parameter5 = {});

namespace SocketMessagesUtils {

// "Unknown", "Handshake", "ServiceCommand"; "unknown MessageType" otherwise.
QString MessageTypeToString(int MessageType);

// The log text of a command: empty for msNone, the identifier for 1 to 76
// and from 87 on, the identifier without "ms" for 77 to 86, and "unknown
// Value " with the number for anything else.
QString MessageCommandToString(int MessageCommand);

} // namespace SocketMessagesUtils
