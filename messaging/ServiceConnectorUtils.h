#pragma once
// The desktop client's link to the transfer service of its own site: it logs
// in as a viewer, loads every table of the service into the client's global
// tables, applies what the service pushes, and sends each change the operator
// makes back as one row. The client keeps no table of its own; this link is
// the only way its data comes and goes. One global instance, ServiceConnector.
#include "core/GlobalDefines.h"
#include "messaging/MessagesUtils.h"
#include "messaging/SendJobStatusUtils.h"
#include "messaging/SocketLinkOwner.h"
#include "messaging/SocketMessagesUtils.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class TBefundJob;
class TConnection;
class TMandant;
class TPatient;
class TPerson;
class TReceiveJob;
class TSendJob;
class TTCPClient;
class TTeilnehmer;
class TUser;

class TServiceConnector : public TSocketLinkOwner, private TAllocCounted
{
public:
    using TOnClientSocketStatus = std::function<void(TServiceConnector* Sender,
                                                     TConnectionState ConnectionState, const QString& aText)>;
    using TOnClientSocketErrorEvent =
        std::function<void(TServiceConnector* Sender, int ErrorCode, const QString& ErrorText)>;
    using TOnDatasAvailable = std::function<void(TServiceConnector* Sender, TSocketMessage* SocketMessage)>;

    // The tables in the order the client asks the service for them after each
    // login.
    static const char* const TableNames[10];

    TServiceConnector();
    ~TServiceConnector();
    TServiceConnector(const TServiceConnector&) = delete;
    TServiceConnector& operator=(const TServiceConnector&) = delete;

    // Makes the socket once.
    void InitialisizeSocket();
    // Starts connecting to Ip:Port; always false, the outcome comes through
    // the events. Refused with a ptError entry for an empty Ip or a port
    // outside 1..65535; a link that is connecting or connected is left alone.
    bool DoConnect(const QByteArray& Ip, qint32 Port);
    // DoDisconnect, Connected, LoggedIn, WSocket and SocketRW: see TSocketLinkOwner.

    // Connects to the options' ServiceIP and ServicePort after FirstDelayMs and
    // then every IntervalMs while the link is unconnected; a link that is
    // coming up or up is left alone. An empty ServiceIP means this machine:
    // the loopback address and the machine's first address by turns. An address that cannot be
    // used is reported once, not at every tick; a password the service refused
    // is not tried again until the options hold another one.
    void StartConnectTimer(int FirstDelayMs = 2000, int IntervalMs = 10000);
    void StopConnectTimer();
    // The service refused the password that the options still hold.
    bool PasswordRefused() const;
    // The service closed this connection because the same workstation (a
    // copy of this client's data folder) logged in again; no further tries
    // until the client is started anew, so that the two do not push each
    // other out for ever.
    bool PushedOut() const { return FPushedOut; }
    // What the operator and the protocol are told then.
    static const QString PushedOutText;

    // A new message with a new MessageID, the client's IdentityID and IsViewer.
    std::unique_ptr<TSocketMessage>
    CreateSocketMessage(TMessageType MessageType, TMessageCommand Command, const QByteArray& Parameter1 = {},
                        const QByteArray& Parameter2 = {}, const QByteArray& Parameter3 = {},
                        const QByteArray& Parameter4 = {}, const QByteArray& Data = {},
                        TUpdateAction UpdateAction = UpdateActionEmpty, const QByteArray& Parameter5 = {});
    static TUpdateAction ChangeOrDelete(bool Delete)
    {
        return Delete ? UpdateActionDelete : UpdateActionChange;
    }
    // Numbers the message (Counter), stamps the client's IdentityID and
    // IsViewer and sends it; false when the link is down or nothing could be
    // sent. The second form frees the message afterwards.
    bool DoSendString(TSocketMessage& SocketMessage);
    bool DoSendString(std::unique_ptr<TSocketMessage> SocketMessage);

    // Senders: each sends one service command, a row as its record with its
    // identifier in Parameter1; Delete asks the service to delete the row.
    // False when nothing went out.
    bool SendHello();
    bool SendStop();
    bool SendOptions();
    bool DoDisconnectClientFromService(TTCPClient* TCPClient);
    bool TakeUpdateMandant(TMandant* Mandant, bool Delete);
    bool TakeUpdateReceiverMandant(TMandant* Mandant, bool Delete);
    bool TakeAddMandant(TMandant* Mandant);
    bool TakeUpdateMandantenAuftragsnummer(TMandant* Mandant);
    bool TakeUpdateUser(TMandant* Mandant, TUser* User, bool Delete);
    bool TakeAddUser(TMandant* Mandant, TUser* User);
    bool TakeUpdatePatient(TPatient* Patient, bool Delete);
    bool TakeUpdateReceiverPatient(TPatient* Patient, bool Delete);
    bool TakeUpdateSendJob(TSendJob* SendJob, bool Delete);
    // The operator's deliberate change of the job's send state: sets it on
    // the local row and sends the row with the new state's number in
    // Parameter2, by which the service tells the operator's action from a
    // row written back; it applies only the changes the operator may make
    // and tells every client. False, nothing sent, for a state that is none.
    bool TakeSendJobAction(TSendJob* SendJob, int NewVersandStatus);
    bool TakeUpdateReceiveJob(TReceiveJob* ReceiveJob, bool Delete);
    bool TakeUpdateBefundJob(TBefundJob* BefundJob, bool Delete);
    bool TakeUpdateReceiverBefundJob(TBefundJob* BefundJob, bool Delete);
    bool TakeUpdateTeilnehmer(TTeilnehmer* Teilnehmer, bool Delete);
    bool TakeUpdatePerson(TTeilnehmer* Teilnehmer, TPerson* Person, bool Delete);
    bool TakeUpdateConnection(TConnection* Connection, bool Delete);
    // Asks the service to fetch the participant's results; SendJob (may be
    // null) names the order.
    bool BefundeAnfragen(TTeilnehmer* Teilnehmer, TSendJob* SendJob);
    bool RestartService();
    bool GetServiceOptions();
    bool TakeServiceOptions();
    bool GetServiceValues();
    bool GetClientList();
    bool GetTagesProtokoll();

    TOnClientSocketStatus OnClientSocketStatus;
    TOnClientSocketErrorEvent OnClientSocketErrorEvent;
    TOnDatasAvailable OnDatasAvailable;

private:
    friend class TOwnedSocketLink<TServiceConnector>;

    // The link's events.
    void LinkNewReader(TSocketRW& Reader);
    void LinkClosed();
    void LinkSessionConnected(bool) {}
    void LinkHandshakeDone(bool Ok);
    void LinkError(int ErrorCode, const QString& ErrorText);
    void LinkMessage(TSocketMessage& Message);
    void HandshakeMessage(TSocketMessage& Message);
    void ServiceCommand(TSocketMessage& Message);
    void TakeTableData(TSocketMessage& Message);
    // A msBroadCastSendJob: a whole row, a large row's status or a part of it.
    void TakeSendJobNews(TSocketMessage& Message);
    // A part of a new large row's news: true once the row is whole, its
    // record then in Message.Data as if it had come in one piece.
    bool TakeNewsPart(TSocketMessage& Message);

    bool SendGetTableData(const QByteArray& TableName);
    // Sends a row's record (none for a null Row) after the entry naming the
    // Sender when Announce; a record that cannot be written is reported and
    // nothing is sent.
    bool SendRow(const char* Sender, TMessageCommand Command, TPersistent* Row, const QByteArray& Parameter1,
                 const QByteArray& Parameter2, TUpdateAction UpdateAction, bool Announce = true);
    bool SendCommand(const char* Sender, TMessageCommand Command);
    void OnConnectTimer();

    std::unique_ptr<QTimer> FConnectTimer;
    int FConnectInterval = 10000;
    // What the timer reported last, so that it says it once.
    QByteArray FRefusedPassword;
    bool FRefusedPasswordReported = false;
    QByteArray FBadAddress;
    bool FBadAddressReported = false;
    bool FTryLoopback = false;
    bool FPushedOut = false;
    bool FPushedOutReported = false;
    // A large row's first news being assembled from its parts.
    std::unique_ptr<SendJobStatusUtils::TRowParts> FRowParts;
    // And a new large row of another table (a received order's patient or job).
    SendJobStatusUtils::TRowParts FNewsParts;
};

extern TServiceConnector* ServiceConnector;
