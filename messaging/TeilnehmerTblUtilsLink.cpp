// The participant's outgoing link to the partner's service.
#include "core/LoggerUtils.h"
#include "core/ProtocolRepeats.h"
#include "core/StringsAndCharsUtils.h"
#include "core/WMisc.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/SocketErrorTexts.h"
#include "messaging/SocketLinkUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

#include <QSslSocket>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

const QString LinkClassName = QStringLiteral("TTeilnehmer");

QString CommandText(const TSocketMessage& Message)
{
    return SocketMessagesUtils::MessageCommandToString(Message.Command);
}

// Does nothing while no Logger exists, so callers can trace at any time without testing for it.
void Trace(const QString& Text)
{
    if (Logger)
        Logger->Write(Text);
}

// The last number given to a login, shared by the participants of this process. It is raised
// before use, so the first login gets 1, and 0 can stand for a participant that has not logged in
// yet.
quint64 LastLoginNumber = 0;

} // namespace

QString TTeilnehmer::DisplayText() const
{
    return CodePage::AnsiToUnicode(DisplayString());
}

// The link object is made once, on first use, and kept afterwards; its own InitialisizeSocket runs
// on every call, so an existing link is set up again rather than replaced.
void TTeilnehmer::InitialisizeSocket()
{
    if (!FLink)
        FLink.reset(new TOwnedSocketLink<TTeilnehmer>(LinkClassName, *this));
    FLink->InitialisizeSocket();
}

// The address is tested before the link is touched: a bad IP or port returns false without
// creating a link or disturbing an existing one.
bool TTeilnehmer::DoConnect(const QByteArray& Ip, qint32 Port)
{
    if (!TSocketLink::ValidAddress(LinkClassName, Ip, Port))
        return false;
    InitialisizeSocket();
    return FLink->DoConnect(Ip, Port,
                            QStringLiteral("Connect to ") + DisplayText() + u' ' +
                                CodePage::AnsiToUnicode(Ip) + u':' + QString::number(Port));
}

std::unique_ptr<TSocketMessage> TTeilnehmer::CreateSocketMessage(
    TMessageType MessageType, TMessageCommand Command, const QByteArray& Parameter1,
    const QByteArray& Parameter2, const QByteArray& Parameter3, const QByteArray& Parameter4,
    const QByteArray& Data, TUpdateAction UpdateAction, const QByteArray& Parameter5)
{
    // The leading colons matter: an unqualified name would find this member function first, and it
    // would call itself without end.
    std::unique_ptr<TSocketMessage> message = ::CreateSocketMessage(
        MessageType, Command, Parameter1, Parameter2, Parameter3, Parameter4, Data, UpdateAction, Parameter5);
    if (ServiceOptions)
        message->IdentityID = ServiceOptions->IdentityID();
    message->IsViewer = false;
    return message;
}

// Both overloads end here, so this is where the sender's identity is settled: BSNR() overwrites
// whatever IdentityID the message came with, including the one CreateSocketMessage took from
// ServiceOptions. The caller's message is changed by this.
bool TTeilnehmer::DoSendString(TSocketMessage& SocketMessage)
{
    SocketMessage.IdentityID = BSNR();
    Trace(QStringLiteral("TTeilnehmer.DoSendString... ") + CommandText(SocketMessage));
    const QString disconnected =
        QStringLiteral("TTeilnehmer.DoSendString... Verbindung zum Teilnehmer ist getrennt, "
                       "Daten können nicht gesendet werden!");
    return SendOnLink(SocketMessage, disconnected);
}

// A null message counts as not sent and gives false. The message is owned here and destroyed on
// return, whether the sending worked or not.
bool TTeilnehmer::DoSendString(std::unique_ptr<TSocketMessage> SocketMessage)
{
    return SocketMessage && DoSendString(*SocketMessage);
}

void TTeilnehmer::SendHello()
{
    DoSendString(CreateSocketMessage(MessageTypeHandshake, msHello));
}

void TTeilnehmer::SendStop()
{
    DoSendString(CreateSocketMessage(MessageTypeHandshake, msStop));
}

// Sends one request per entry in Mandanten and gathers those that went out into a single fetch,
// which waits in FBefundabrufe until BefundeAnfragenEnde has seen an end for each of them or the
// link closes. If nothing can be waited for, the outcome is told from here instead.
void TTeilnehmer::DoBefundeAnfragen()
{
    TBefundabruf abruf;
    // Taking the order number and the asker also clears the members, so a later fetch that nobody
    // asked for cannot go out with the values of this one.
    abruf.Ende.Auftragsnummer = std::exchange(memAuftragsnummer, {});
    abruf.Ende.Anfrager = std::exchange(memAnfrager, {});
    // Without Mandanten the loop does not run at all, and the fetch ends below as not sent.
    for (int i = 0; Mandanten && i < Mandanten->Count(); ++i) {
        TMandant* mandant = Mandanten->GetItem(i);
        Trace(QStringLiteral("TTeilnehmer.BefundeAnfragen... ") +
              CodePage::AnsiToUnicode(mandant->DisplayString()) + QStringLiteral(", Auftragsnummer = ") +
              CodePage::AnsiToUnicode(abruf.Ende.Auftragsnummer));
        const QByteArray record = mandant->SaveToString();
        // An entry that cannot be written is left out, and the others are still asked for.
        if (record.isEmpty()) {
            TSocketLink::Report(ptError,
                                QStringLiteral("TTeilnehmer.BefundeAnfragen... der Mandant ") +
                                    CodePage::AnsiToUnicode(mandant->DisplayString()) +
                                    QStringLiteral(" konnte nicht geschrieben werden, nichts gesendet!"));
            continue;
        }
        // Only a request that was really sent is counted and remembered. With three entries, one
        // of them unwritable, OffeneAnfragen becomes 2 and Anfragen holds two pairs, so the fetch
        // waits for exactly two ends. The two must stay in step.
        if (DoSendString(CreateSocketMessage(MessageTypeServiceCommand, msBefundeAnfragen, mandant->ID(),
                                             mandant->BSNR(), abruf.Ende.Auftragsnummer, {}, record))) {
            ++abruf.OffeneAnfragen;
            abruf.Anfragen.emplace_back(mandant->ID(), mandant->BSNR());
        }
    }
    // Sending may succeed for some requests and the link be lost before the loop is through. Such
    // a fetch is not queued, since no end could arrive for it; it is reported below as ended
    // without a closing message.
    if (abruf.OffeneAnfragen > 0 && Connected()) {
        // The link is in use until the answers are in: the idle check
        // leaves it open meanwhile.
        LastConnect = Clock::Now();
        // The login number ties the fetch to this link, so that EndFetchesOfLogin can later tell
        // it from fetches of another login.
        abruf.Login = LoginNumber;
        FBefundabrufe.push_back(std::move(abruf));
        return;
    }
    // Whoever asked hears at once that nothing will come.
    if (abruf.OffeneAnfragen > 0)
        abruf.Ende.Ausgang = TBefundabrufEnde::OhneMeldung;
    else if (!abruf.Ende.Anfrager.isEmpty())
        abruf.Ende.Ausgang = TBefundabrufEnde::NichtGesendet;
    else
        return;
    BefundabrufBeendet(abruf.Ende);
}

// Books one end message against the oldest fetch. The fetch is complete when its last open request
// has been answered; until then the numbers are only added up and nothing is told.
void TTeilnehmer::BefundeAnfragenEnde(const TSocketMessage& Message)
{
    const QString where = QStringLiteral("TTeilnehmer.BefundeAnfragenEnde... ");
    // An end counts only for the request it names (the practice, its BSNR
    // and the order number asked for) among those of the fetch answered now:
    // the partner answers the requests in the order they went.
    const auto named = [&Message](const TBefundabruf& Abruf) {
        if (Message.Parameter3 != Abruf.Ende.Auftragsnummer)
            return Abruf.Anfragen.end();
        return std::find_if(Abruf.Anfragen.begin(), Abruf.Anfragen.end(), [&Message](const auto& Anfrage) {
            return Anfrage.first.compare(Message.Parameter1, Qt::CaseInsensitive) == 0 &&
                   Anfrage.second == Message.Parameter2;
        });
    };
    if (FBefundabrufe.empty() || named(FBefundabrufe.front()) == FBefundabrufe.front().Anfragen.end()) {
        // Once per link: a partner repeating it fills no protocol.
        if (FStrayEndLogin != LoginNumber || LoginNumber == 0) {
            FStrayEndLogin = LoginNumber;
            TSocketLink::Report(ptWarning,
                                where + DisplayText() +
                                    QStringLiteral(" meldet das Ende eines Befundabrufs, der nicht "
                                                   "angefragt wurde; ignoriert."));
        }
        return;
    }
    bool readable = false;
    const int befunde = Message.Parameter4.toInt(&readable);
    // toInt yields 0 with readable false for an empty or non-numeric text. A negative number does
    // parse, so it has to be turned down separately.
    readable = readable && befunde >= 0;
    if (!readable)
        TSocketLink::Report(
            ptError, where + DisplayText() + QStringLiteral(" meldet eine unlesbare Zahl der Befunde: ") +
                         CodePage::AnsiToUnicode(Message.Parameter4.left(20).toPercentEncoding()));
    TBefundabruf& abruf = FBefundabrufe.front();
    // The request is removed as soon as it is answered, so the same end sent twice finds no match
    // the second time and cannot lower OffeneAnfragen again.
    abruf.Anfragen.erase(named(abruf));
    // The sum is formed in 64 bits and capped: 2147483647 plus 5 stays at 2147483647 instead of
    // overflowing.
    if (readable)
        abruf.Ende.Befunde = int(std::min<qint64>(qint64(abruf.Ende.Befunde) + befunde, INT_MAX));
    else
        abruf.ZahlUnlesbar = true;
    // Once one request has announced further results, the flag stays set for the whole fetch,
    // whatever the later ends say.
    abruf.Ende.WeitereFolgen =
        abruf.Ende.WeitereFolgen || StringsAndCharsUtils::TextToBool(Message.Parameter5);
    if (--abruf.OffeneAnfragen > 0)
        return;
    TBefundabrufEnde ende = std::move(abruf.Ende);
    // One unreadable number makes the whole sum useless, so the results counted on arrival are
    // used. If ends told 4 and something unreadable while 6 results came, 6 is reported.
    if (abruf.ZahlUnlesbar)
        ende.Befunde = ende.Erhalten;
    // The fetch leaves the queue before its end is told, because the handler called there may
    // start another fetch or close the link and must not meet this one again. The reference abruf
    // is invalid from here on.
    FBefundabrufe.pop_front();
    BefundabrufBeendet(ende);
}

// Charges a result that could not be filed to the oldest fetch; without an open fetch there is
// nothing to note. Each one is counted, but a reason is kept once: three results failing for the
// same reason give NichtAbgelegt 3 and one entry in the list.
void TTeilnehmer::BefundNichtAbgelegt(const QString& Grund)
{
    if (FBefundabrufe.empty())
        return;
    TBefundabrufEnde& ende = FBefundabrufe.front().Ende;
    ++ende.NichtAbgelegt;
    const QString shown = StringsAndCharsUtils::PrintableLeft(Grund, TBefundabrufEnde::MaxGrund);
    // The shortened form is compared, as that is what the list holds.
    if (ende.Gründe.contains(shown))
        return;
    if (ende.Gründe.size() < TBefundabrufEnde::MaxGründe)
        ende.Gründe.append(shown);
    else
        ende.WeitereGründe = true;
}

// Reports the outcome and then calls the handler. False means that the link was released during
// that call; the caller must then return without touching the participant any more.
bool TTeilnehmer::BefundabrufBeendet(const TBefundabrufEnde& Ende)
{
    // An automatic fetch from a partner that never reports its end is no
    // cause for a warning every few minutes; a result that is not filed is.
    const bool warn =
        (Ende.Ausgang != TBefundabrufEnde::Gemeldet && !Ende.Anfrager.isEmpty()) || Ende.NichtAbgelegt > 0;
    TSocketLink::Report(warn ? ptWarning : ptInfo, Ende.Text(DisplayText()));
    if (!OnBefundabrufEnde)
        return true;
    // The pointer is fetched before the handler runs, because afterwards the member FLink may no
    // longer be there to read.
    TSocketLink* link = FLink.get();
    OnBefundabrufEnde(this, Ende);
    return !link || !link->Released();
}

QString TBefundabrufEnde::Text(const QString& Partner) const
{
    QString abruf = QStringLiteral("Befundabruf bei ") + Partner;
    if (!Auftragsnummer.isEmpty())
        abruf += QStringLiteral(" für Auftragsnummer ") + CodePage::AnsiToUnicode(Auftragsnummer);
    const QString befunde =
        StringsAndCharsUtils::CountWithNoun(Befunde, QStringLiteral("Befund"), QStringLiteral("Befunde"));
    // What came but is not filed here stands at the laboratory as not
    // fetched: it comes again.
    QString nichtAbgelegt;
    if (NichtAbgelegt > 0) {
        nichtAbgelegt = QStringLiteral(". ") +
                        StringsAndCharsUtils::CountWithNoun(NichtAbgelegt, QStringLiteral("Befund"),
                                                            QStringLiteral("Befunde")) +
                        QStringLiteral(" nicht abgelegt:");
        for (const QString& grund : Gründe) {
            // A reason that already ends a sentence keeps its own mark, others get a full stop:
            // "Datei fehlt" is shown as "Datei fehlt.", while "Datei fehlt!" stays as it is.
            const bool ended = grund.endsWith(u'.') || grund.endsWith(u'!') || grund.endsWith(u'?');
            nichtAbgelegt += u' ' + grund + (ended ? QString() : QStringLiteral("."));
        }
        if (WeitereGründe)
            nichtAbgelegt += QStringLiteral(" Und weitere Gründe.");
        nichtAbgelegt += NichtAbgelegt == 1
                             ? QStringLiteral(" Das Labor bietet ihn erneut an; er wird abgelegt, sobald das "
                                              "behoben ist.")
                             : QStringLiteral(" Das Labor bietet sie erneut an; sie werden abgelegt, sobald "
                                              "das behoben ist.");
    }
    // The first two outcomes return their own sentence. NichtGesendet leaves the switch for the
    // last line, which names no number, since no request went out.
    switch (Ausgang) {
    case Gemeldet:
        return abruf + QStringLiteral(" beendet: ") + befunde +
               (WeitereFolgen ? QStringLiteral(", weitere folgen") : QString()) + nichtAbgelegt;
    case OhneMeldung:
        return abruf + QStringLiteral(" ohne Abschlussmeldung beendet: ") + befunde +
               QStringLiteral(" erhalten") + nichtAbgelegt;
    case NichtGesendet:
        break;
    }
    return abruf + QStringLiteral(" nicht möglich, die Anfrage wurde nicht gesendet!");
}

// ---------------------------------------------------------------------------
// The link's events

void TTeilnehmer::LinkNewReader(TSocketRW& Reader)
{
    TSocketLink::WireReadProgress(Reader, SameEventHandler);
    // A large result arriving keeps the link in use: the idle check must not
    // cut a fetch that takes longer than its limit to come over.
    Reader.OnReadBytesRead = [this, hub = std::move(Reader.OnReadBytesRead)](TSocketRW* Sender,
                                                                             quint32& Position) {
        if (!FBefundabrufe.empty())
            LastConnect = Clock::Now();
        if (hub)
            hub(Sender, Position);
    };
}

// Clears what belongs to the closed link and ends the fetches still waiting on it. If a result is
// being filed or messages are held, that ending is queued behind them, so that results already
// received still count.
void TTeilnehmer::LinkClosed()
{
    // Not a change of the row: the purpose only lives as long as the link.
    const bool requestWaited = FConnectionType == ConnectionTypeBefundeAnfragen;
    FConnectionType = ConnectionTypeNone;
    RealConnected = false;
    // A request that was to go after the login goes no more; the next fetch
    // must not ask for its order number.
    TBefundabrufEnde notSent;
    notSent.Ausgang = TBefundabrufEnde::NichtGesendet;
    notSent.Auftragsnummer = std::exchange(memAuftragsnummer, {});
    notSent.Anfrager = std::exchange(memAnfrager, {});
    // The answers held back for a result being filed come first.
    if (FHolding || !FHeld.empty())
        FHeld.push_back({nullptr, LoginNumber});
    else if (!EndFetchesOfLogin(LoginNumber))
        return;
    if (requestWaited && !notSent.Anfrager.isEmpty())
        BefundabrufBeendet(notSent);
}

// Ends the open fetches up to and including the given login and leaves newer ones alone: with
// fetches of logins 3, 3 and 5, a call with 4 ends the first two. False means that the link was
// released by a handler, and the loop stops at once.
bool TTeilnehmer::EndFetchesOfLogin(quint64 Login)
{
    // What arrived counts; the rest of an older partner's answer is not told.
    while (!FBefundabrufe.empty() && FBefundabrufe.front().Login <= Login) {
        TBefundabrufEnde ende = std::move(FBefundabrufe.front().Ende);
        FBefundabrufe.pop_front();
        ende.Ausgang = TBefundabrufEnde::OhneMeldung;
        ende.Befunde = ende.Erhalten;
        if (!BefundabrufBeendet(ende))
            return false;
    }
    return true;
}

// Marks of a closed link carry no message and add nothing.
qint64 TTeilnehmer::HeldBytes() const
{
    qint64 bytes = 0;
    for (const THeld& held : FHeld)
        if (held.Message)
            bytes += held.Message->StreamedSize();
    return bytes;
}

// Takes at most one held entry per call, as handling it may start the next filing and set FHolding
// again. False means that nothing could be taken now.
bool TTeilnehmer::TakeHeldMessage()
{
    if (FHolding || FHeld.empty())
        return false;
    // The entry is moved out of the queue before it is handled, so that the queue may change
    // meanwhile without affecting it.
    THeld held = std::move(FHeld.front());
    FHeld.pop_front();
    // Filing took its time; the link was in use meanwhile.
    if (!FBefundabrufe.empty())
        LastConnect = Clock::Now();
    const auto take = [&] {
        if (!held.Message)
            EndFetchesOfLogin(held.ClosedLogin);
        else
            LinkServiceCommand(*held.Message);
    };
    // Taken in a timer's turn, not in the link's read: guarded alike, and
    // what it causes is the partner's.
    const TProtocolSource source(FLink ? FLink->PeerSource() : QByteArray());
    if (FLink)
        FLink->Guarded("TakeHeldMessage", take);
    else
        take();
    return true;
}

bool TTeilnehmer::ReportVerbindungstest(bool Ok)
{
    TSocketLink::Report(ptSocket,
                        Ok ? QStringLiteral("Verbindungstest zu ") + DisplayText() + QStringLiteral(" ist ok")
                           : QStringLiteral("Verbindungstest  zu ") + DisplayText() +
                                 QStringLiteral(" ist fehlgeschlagen!"));
    TSocketLink* link = FLink.get();
    if (SameEventHandler)
        SameEventHandler->VerbindungstestOk(this, this, Ok);
    return !link->Released();
}

void TTeilnehmer::ConnectFailed()
{
    if (!OnConnectFailed)
        return;
    // Without a socket there is no error to translate, and the handler gets an empty reason.
    const QSslSocket* socket = WSocket();
    // The reason reaches the operators' lists: in their words, not Qt's.
    OnConnectFailed(this, socket ? SocketErrorTexts::German(socket->error()) : QString());
}

// A connection that succeeds outside a connection test needs nothing here: the login starts in
// LinkHandshakeDone.
void TTeilnehmer::LinkSessionConnected(bool Ok)
{
    if (FConnectionType == ConnectionTypeVerbindungstest)
        ReportVerbindungstest(Ok);
    else if (!Ok)
        ConnectFailed();
}

void TTeilnehmer::LinkHandshakeDone(bool Ok)
{
    if (FConnectionType == ConnectionTypeVerbindungstest) {
        // The result is told before disconnecting, and the link is only closed if it was not
        // released while telling it. After a failed handshake there is no disconnect from here.
        if (ReportVerbindungstest(Ok && Connected()) && Ok)
            DoDisconnect();
        return;
    }
    // Without TLS there is no session to log in on.
    if (Ok)
        SendHello();
    else
        ConnectFailed();
}

void TTeilnehmer::LinkError(int ErrorCode, const QString& ErrorText)
{
    TSocketLink* link = FLink.get();
    if (FConnectionType == ConnectionTypeVerbindungstest) {
        if (SameEventHandler)
            SameEventHandler->VerbindungstestOk(this, this, false);
        if (link->Released())
            return;
        // The test has been answered, so its purpose is dropped; otherwise a later event on this
        // link would be taken for part of it and reported again.
        SetConnectionType(ConnectionTypeNone);
    }
    if (OnClientSocketErrorEvent)
        OnClientSocketErrorEvent(this, ErrorCode, ErrorText);
}

void TTeilnehmer::LinkMessage(TSocketMessage& Message)
{
    if (Message.Command != msProtocol && Message.Command != msReadBytesStart &&
        Message.Command != msReadBytesRead && Message.Command != msReadBytesEnd)
        TSocketLink::Report(ptInfo, QStringLiteral("TTeilnehmer.OnReadSocketReady... ") + DisplayText() +
                                        QStringLiteral(" receive ") + CommandText(Message));
    // Only service commands can be held back. Handshake messages are handled at once, even while a
    // result is being filed.
    switch (Message.MessageType) {
    case MessageTypeHandshake:
        LinkHandshakeMessage(Message);
        break;
    case MessageTypeServiceCommand:
        // Behind a result being filed, or behind what waits for it.
        if (FHolding || !FHeld.empty()) {
            // A copy is stored because the message belongs to the caller and the entry has to
            // outlive this call. The login number is 0 as it is read only for entries without a
            // message.
            FHeld.push_back({std::make_unique<TSocketMessage>(Message), 0});
            break;
        }
        LinkServiceCommand(Message);
        break;
    default:
        TSocketLink::Report(ptError, QStringLiteral("TTeilnehmer.... unbekannter MessageType... ") +
                                         SocketMessagesUtils::MessageTypeToString(Message.MessageType));
        break;
    }
}

// The partner's answers drive the login step by step: hello is answered with the properties, the
// accepted properties with the login, and the accepted login with msOk. Each step is sent only on
// the answer to the one before.
void TTeilnehmer::LinkHandshakeMessage(TSocketMessage& Message)
{
    switch (Message.Command) {
    case msAckHello: {
        RealConnected = true;
        TPartnerMessage properties;
        properties.FillDefaults();
        properties.IdentityID = ServiceOptions ? ServiceOptions->IdentityID() : QByteArray();
        properties.MacAddress = WMisc::GetMACAddress();
        properties.IsService = true;
        properties.IsViewer = false;
        properties.Mandant = Mandanten && Mandanten->FirstMandant()
                                 ? Mandanten->FirstMandant()->DisplayString()
                                 : QByteArray();
        properties.Password = Passwort();
        const QByteArray record = properties.SaveToString();
        if (record.isEmpty()) {
            TSocketLink::Report(ptError,
                                "TTeilnehmer.OnReadSocketReady... MyProperties konnten nicht geschrieben "
                                "werden, nichts gesendet!");
            break;
        }
        DoSendString(CreateSocketMessage(MessageTypeHandshake, msMyProperties, {}, {}, {}, {}, record));
        break;
    }
    case msAckMyProperties:
        DoSendString(CreateSocketMessage(MessageTypeHandshake, msLogin, Passwort()));
        break;
    case msAckLogin: {
        RealConnected = true;
        // A partner that has logged in may send messages of any size.
        FLink->SetLoggedIn();
        // The number must be set before DoBefundeAnfragen runs below, which stamps it on the
        // fetch.
        LoginNumber = ++LastLoginNumber;
        LastConnect = Clock::Now();
        DoSendString(CreateSocketMessage(MessageTypeHandshake, msOk));
        Trace(QStringLiteral("TTeilnehmer.OnReadSocketReady... receive msAckLogin... ConnectionType = ") +
              CodePage::AnsiToUnicode(ConnectionTypeToString(FConnectionType)));
        // This is the request that waited for the login. It goes out before OnLoggedIn is called,
        // so that handler finds the fetch already under way.
        if (FConnectionType == ConnectionTypeBefundeAnfragen)
            DoBefundeAnfragen();
        if (OnLoggedIn)
            OnLoggedIn(this);
        break;
    }
    case msBadPassword:
        StringsAndCharsUtils::Beep();
        Trace(QStringLiteral("Das Passwort ist falsch!"));
        DoDisconnect();
        break;
    default:
        TSocketLink::Report(ptError,
                            QStringLiteral("TTeilnehmer.MessageTypeHandshake... unbekanntes Command! ") +
                                CommandText(Message));
        break;
    }
}

// Handles a service command either straight from LinkMessage or later from TakeHeldMessage, so
// nothing here may assume that the message has just arrived or that its link is still open.
void TTeilnehmer::LinkServiceCommand(TSocketMessage& Message)
{
    switch (Message.Command) {
    // The partner's answer to an order: taken, or refused for good.
    case msAckLaborauftrag:
    case msBadLaborauftrag:
        if (SameEventHandler)
            SameEventHandler->AckLaborauftrag(this, &Message);
        break;
    // The partner can ask for a fetch itself; it then runs like one started after the login.
    case msBefundeAnfragen:
        DoBefundeAnfragen();
        break;
    case msCorruptBefund:
    case msBefund:
        if (!FBefundabrufe.empty()) {
            // Corrupt results are counted too. This is the number told when the partner gives no
            // readable count or the link closes before the end.
            ++FBefundabrufe.front().Ende.Erhalten;
            // A long answer keeps the link in use.
            LastConnect = Clock::Now();
        }
        if (!SameEventHandler)
            break;
        {
            // Kept before the import, because the handler may release the link; only if it did not
            // may the members be used again below.
            TSocketLink* link = FLink.get();
            if (Message.Command == msBefund)
                SameEventHandler->ImportBefund(this, &Message);
            else
                SameEventHandler->CorruptBefund(this, &Message);
            // Filing a large result takes its time, while the rest of the
            // answer waits unread: the link was in use meanwhile.
            if (link && !link->Released() && !FBefundabrufe.empty())
                LastConnect = Clock::Now();
        }
        break;
    // Comes after the results of its request on this link, so they are
    // filed before the end is told.
    case msBefundeAnfragenEnde:
        BefundeAnfragenEnde(Message);
        break;
    default:
        TSocketLink::Report(ptError,
                            QStringLiteral("TTeilnehmer.OnReadSocketReady... unbekanntes Command! ") +
                                CommandText(Message));
        break;
    }
}
