#pragma once
// Participants: the partner installations of the same system at other sites
// that orders are sent to and results are fetched from, with their doctors and
// contacts. One global table, Teilnehmers. Each participant also owns its
// outgoing TLS link to the partner's service (TeilnehmerTblUtilsLink.cpp).
#include "messaging/MessagesUtils.h"
#include "messaging/SocketLinkOwner.h"
#include "messaging/SocketMessagesUtils.h"
#include "messaging/TableUtils.h"

#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TPersonen;
class TSocketRW;
class TTeilnehmer;
class TTeilnehmers;

// Why a participant's link is opened.
QUORVEX_ENUM(TConnectionType, ConnectionTypeNone, ConnectionTypeLaborauftragSenden,
             ConnectionTypeBefundeAnfragen, ConnectionTypeVerbindungstest);

// "empty", "Laborauftrag senden", "Befunde anfragen", "Verbindungstest"; "?"
// for any other value.
QByteArray ConnectionTypeToString(TConnectionType Value);

class TPerson : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TPerson, TVisibleCollectionItem);

public:
    explicit TPerson(TStreamableCollection* Collection);

    TPersonen* Parent() const;
    // Anrede, Title and Vorname each followed by a blank when not empty, then Nachname.
    QByteArray DisplayString() const;

    QUORVEX_PROPERTY(QByteArray, FachgruppenCode);
    QUORVEX_PROPERTY(QByteArray, Vorname);
    QUORVEX_PROPERTY(QByteArray, Nachname);
    QUORVEX_PROPERTY(QByteArray, Title);
    QUORVEX_PROPERTY(QByteArray, Anrede);
    QUORVEX_PROPERTY(QByteArray, LANR);

public:
    // Stored as FTelefon and FEmail; the records name them Telefonweg and Emailweg.
    const QByteArray& Telefonweg() const { return FTelefon; }
    void SetTelefonweg(const QByteArray& Value) { SetField(FTelefon, Value); }
    const QByteArray& Emailweg() const { return FEmail; }
    void SetEmailweg(const QByteArray& Value) { SetField(FEmail, Value); }

private:
    QByteArray FTelefon;
    QByteArray FEmail;
};

class TPersonen : public TableUtils::TIndexedTable<TPerson>
{
    QUORVEX_CLASS(TPersonen, TableUtils::TIndexedTable<TPerson>);

public:
    explicit TPersonen(TTeilnehmer* Owner = nullptr);

    TTeilnehmer* Teilnehmer() const;
    // A new person; the list is notified once more.
    TPerson* Add();
    // First person whose LANR equals the key ignoring case; an empty key finds
    // the first person without LANR.
    int IndexOfLANR(const QByteArray& LANR) const;
    TPerson* PersonOfLANR(const QByteArray& LANR) const
    {
        return TableUtils::ItemOrNone(*this, IndexOfLANR(LANR));
    }
    // First person whose LANR contains the key (case-sensitive); an empty key finds nothing.
    TPerson* PersonOfLANRPos(const QByteArray& LANR) const;
    // Anrede, Title, Vorname and Nachname joined by blanks (blanks kept); "?"
    // when no person has that LANR.
    QByteArray DisplayStringOfLANR(const QByteArray& LANR) const;
    bool MergeBytes(const QByteArray& Bytes, bool& HasAdded);
};

// How one result fetch over a participant's link ended: one DoBefundeAnfragen,
// which asks once per practice of this site.
struct TBefundabrufEnde
{
    enum TAusgang {
        Gemeldet,      // the partner reported the end of every request
        OhneMeldung,   // the link closed before it did (a partner that never reports)
        NichtGesendet, // no request went out: no practice, or no link
    };
    TAusgang Ausgang = Gemeldet;
    // As the partner reported them; without its report, as they arrived.
    int Befunde = 0;
    // The results that arrived over the link while the fetch was open.
    int Erhalten = 0;
    // The order number asked for; empty: every result not fetched yet.
    QByteArray Auftragsnummer;
    // The partner stopped early: the rest comes with the next request.
    bool WeitereFolgen = false;
    // The workstations (their IdentityID) that asked for the fetch by hand;
    // empty for the automatic one.
    QByteArrayList Anfrager;
    // The results that arrived but are not filed here, and why (each reason
    // once, the first MaxGründe of them; WeitereGründe: there were more).
    int NichtAbgelegt = 0;
    QStringList Gründe;
    bool WeitereGründe = false;
    static constexpr int MaxGründe = 3;
    // A reason is shown, and kept in the result's row, with at most this
    // many characters and no control characters: a partner's text cannot
    // fill the protocol or forge a line of it.
    static constexpr qsizetype MaxGrund = 400;

    // The protocol's and the operator's text, e.g. "Befundabruf bei Labor am
    // See beendet: 2 Befunde, weitere folgen".
    QString Text(const QString& Partner) const;
};

class TTeilnehmer : public TVisibleCollectionItem, public TSocketLinkOwner
{
    QUORVEX_CLASS(TTeilnehmer, TVisibleCollectionItem);

public:
    static constexpr qint32 DefaultPort = 15092;

    explicit TTeilnehmer(TStreamableCollection* Collection);
    ~TTeilnehmer() override;

    TTeilnehmers* Parent() const;
    QByteArray DisplayString() const { return FInstitution; }
    TPerson* PersonOfLANR(const QByteArray& LANR) const { return FPersonen->PersonOfLANR(LANR); }

    TPersonen* Personen() const { return FPersonen.get(); }

    QUORVEX_PROPERTY(QByteArray, Institution);
    QUORVEX_PROPERTY(QByteArray, BSNR);
    QUORVEX_PROPERTY(QByteArray, Strasse);
    QUORVEX_PROPERTY(QByteArray, Plz);
    QUORVEX_PROPERTY(QByteArray, Ort);
    QUORVEX_PROPERTY(QByteArray, Telefon);
    QUORVEX_PROPERTY(QByteArray, Fax);
    QUORVEX_PROPERTY(QByteArray, Email);
    QUORVEX_PROPERTY(QByteArray, Vermerk);
    QUORVEX_PROPERTY(QByteArray, IP);
    QUORVEX_PROPERTY(qint32, Port);
    QUORVEX_PROPERTY(QByteArray, Passwort);
    QUORVEX_PROPERTY(QByteArray, Schlüssel);
    QUORVEX_PROPERTY(bool, BefundAnfrageActiv);
    QUORVEX_PROPERTY(bool, BefundeAnfragen);
    QUORVEX_PROPERTY(TConnectionType, ConnectionType);

public:
    // The outgoing link. Connecting runs TCP, TLS, Hello, the properties and
    // the login on its own; ConnectionType says why the link is opened: after
    // the login ConnectionTypeBefundeAnfragen asks for results, and
    // ConnectionTypeVerbindungstest only checks TCP and TLS, reports through
    // TSameEventHandler::VerbindungstestOk and closes. Every event arrives on
    // the main thread; a participant that goes (deleted, or its table
    // reloaded) aborts its link first, so no event reaches it afterwards.
    using TOnClientSocketStatus =
        std::function<void(TTeilnehmer* Sender, TConnectionState ConnectionState, const QString& aText)>;
    using TOnClientSocketErrorEvent =
        std::function<void(TTeilnehmer* Sender, int ErrorCode, const QString& ErrorText)>;
    using TOnDatasAvailable = std::function<void(TTeilnehmer* Sender, TSocketMessage* SocketMessage)>;

    // Makes the socket once.
    void InitialisizeSocket();
    // Starts connecting to Ip:Port; always false, the outcome comes through
    // the events. Refused with a ptError entry for an empty Ip or a port
    // outside 1..65535; a link that is connecting or connected is left alone.
    bool DoConnect(const QByteArray& Ip, qint32 Port);
    // DoDisconnect, Connected, LoggedIn, WSocket and SocketRW: see TSocketLinkOwner.
    // A new message with a new MessageID, this installation's IdentityID and
    // IsViewer false.
    std::unique_ptr<TSocketMessage>
    CreateSocketMessage(TMessageType MessageType, TMessageCommand Command, const QByteArray& Parameter1 = {},
                        const QByteArray& Parameter2 = {}, const QByteArray& Parameter3 = {},
                        const QByteArray& Parameter4 = {}, const QByteArray& Data = {},
                        TUpdateAction UpdateAction = UpdateActionEmpty, const QByteArray& Parameter5 = {});
    // Numbers the message (Counter), stamps this participant's BSNR as its
    // IdentityID and sends it; false when the link is down or nothing could
    // be sent. The second form frees the message afterwards.
    bool DoSendString(TSocketMessage& SocketMessage);
    bool DoSendString(std::unique_ptr<TSocketMessage> SocketMessage);
    void SendHello();
    void SendStop();
    // One msBefundeAnfragen per practice of Mandanten with memAuftragsnummer,
    // which is emptied afterwards, as memAnfrager is. The requests make one
    // fetch, which ends once the partner has reported the end of each
    // (msBefundeAnfragenEnde, taken in the order the requests went) or the
    // link closes; OnBefundabrufEnde tells how, after the protocol entry.
    void DoBefundeAnfragen();
    // The partner's msBefundeAnfragenEnde: P4 the results it sent, P5 "True"
    // when more follow with the next request; P1 to P3 as in the request.
    // Ends that request of the oldest open fetch; one that names no such
    // request is ignored, and reported once per login.
    void BefundeAnfragenEnde(const TSocketMessage& Message);
    // The fetches whose end has not come yet.
    int OffeneBefundabrufe() const { return int(FBefundabrufe.size()); }
    // A result of the oldest open fetch arrived but is not filed here, for
    // that reason (shown as TBefundabrufEnde::MaxGrund allows): the fetch's
    // end says so. Nothing without an open fetch.
    void BefundNichtAbgelegt(const QString& Grund);

    // While held, the partner's service commands wait in the order they came,
    // each taken in by one call of TakeHeldMessage() once EndHold() ended
    // the hold: a result filed in steps is filed before what came after it
    // (the end of its fetch above all). A close of the link meanwhile ends
    // its fetches only after the messages that came before it.
    void HoldMessages() { FHolding = true; }
    void EndHold() { FHolding = false; }
    bool HoldsMessages() const { return FHolding; }
    int HeldMessages() const { return int(FHeld.size()); }
    // The bytes of the messages waiting.
    qint64 HeldBytes() const;
    // Takes the next waiting message in; false when none waits or the hold
    // is on (again). After true the participant may be gone (a message's
    // handler may take it away): look it up again.
    bool TakeHeldMessage();

    TOnClientSocketStatus OnClientSocketStatus;
    TOnClientSocketErrorEvent OnClientSocketErrorEvent;
    TOnDatasAvailable OnDatasAvailable;
    // Raised once the partner accepted the login, after the link's own
    // follow-up (msOk, a pending result request).
    std::function<void(TTeilnehmer* Sender)> OnLoggedIn;
    // Raised when a link opened for anything but the connection test could
    // not be made (no TCP session or no TLS), with the socket's reason.
    std::function<void(TTeilnehmer* Sender, const QString& Reason)> OnConnectFailed;
    // Raised once per fetch when it has ended (see DoBefundeAnfragen).
    std::function<void(TTeilnehmer* Sender, const TBefundabrufEnde& Ende)> OnBefundabrufEnde;

    // Run-time state of the outgoing link besides TSocketLinkOwner's; empty
    // for every new or loaded participant.
    double LastConnect = 0;
    QByteArray memAuftragsnummer;
    // The workstations that asked for the next fetch by hand.
    QByteArrayList memAnfrager;
    // Tells one accepted login from every other in this process: each login
    // gets a new number (0 before the first), so what went over one
    // connection can be told from what went over an earlier one.
    quint64 LoginNumber = 0;

private:
    friend class TOwnedSocketLink<TTeilnehmer>;

    // The link's events.
    void LinkNewReader(TSocketRW& Reader);
    void LinkClosed();
    void LinkSessionConnected(bool Ok);
    void LinkHandshakeDone(bool Ok);
    void LinkError(int ErrorCode, const QString& ErrorText);
    void LinkMessage(TSocketMessage& Message);
    void LinkHandshakeMessage(TSocketMessage& Message);
    void LinkServiceCommand(TSocketMessage& Message);
    // The outcome of a connection test; false when the participant went meanwhile.
    bool ReportVerbindungstest(bool Ok);
    // Raises OnConnectFailed with the socket's reason.
    void ConnectFailed();
    QString DisplayText() const;
    // Writes the fetch's protocol entry and raises OnBefundabrufEnde; false
    // when the participant went meanwhile.
    bool BefundabrufBeendet(const TBefundabrufEnde& Ende);

    std::unique_ptr<TPersonen> FPersonen;
    // An open fetch and its requests without an end yet.
    struct TBefundabruf
    {
        TBefundabrufEnde Ende;
        int OffeneAnfragen = 0;
        // The practice identifier and BSNR of each request without its end.
        std::vector<std::pair<QByteArray, QByteArray>> Anfragen;
        bool ZahlUnlesbar = false;
        // The login it was asked on.
        quint64 Login = 0;
    };
    // Ends the open fetches asked on that login: their link closed.
    // False when the participant went meanwhile.
    bool EndFetchesOfLogin(quint64 Login);
    // A held service command, or (without one) the close of the link of
    // that login.
    struct THeld
    {
        std::unique_ptr<TSocketMessage> Message;
        quint64 ClosedLogin = 0;
    };
    std::deque<THeld> FHeld;
    bool FHolding = false;
    // The login on which a stray end of a fetch was reported.
    quint64 FStrayEndLogin = 0;
    // Open fetches, oldest first: the partner answers the requests in turn.
    std::deque<TBefundabruf> FBefundabrufe;
};

class TTeilnehmers : public TableUtils::TIndexedTable<TTeilnehmer>
{
    QUORVEX_CLASS(TTeilnehmers, TableUtils::TIndexedTable<TTeilnehmer>);

public:
    // A new participant; the table is notified once more.
    TTeilnehmer* Add();
    TTeilnehmer* TeilnehmerOfID(QByteArrayView ID) const { return TableUtils::RowOfID(*this, ID); }
    // First participant whose BSNR equals the key exactly.
    int IndexOfBSNR(const QByteArray& BSNR) const;
    // First participant whose BSNR equals the key ignoring case; an empty key
    // finds the first participant without BSNR.
    TTeilnehmer* TeilnehmerOfBSNR(const QByteArray& BSNR) const;
    // "?" for an empty key or no participant (IndexOfBSNR), else its display string.
    QByteArray DisplayStringOfBSNR(const QByteArray& BSNR) const;
    // "?" for an empty key or no participant, else the person's text of
    // TPersonen::DisplayStringOfLANR.
    QByteArray DisplayStringOfBSNRAndLANR(const QByteArray& BSNR, const QByteArray& LANR) const;
    // Over the participants in table order and their people in list order.
    TPerson* PersonOfLANRPos(const QByteArray& LANR) const;
    bool MergeBytes(const QByteArray& Bytes, bool& HasAdded);
};

extern TTeilnehmers* Teilnehmers;
