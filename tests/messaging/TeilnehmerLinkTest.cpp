// The participant's link against a scripted partner over real TLS on the
// loopback interface.
#include "core/CryptUtils.h"
#include "core/GlobalDefines.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/MessagesUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/SocketLinkUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/Folders.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/messaging/RecordTestSupport.h"
#include "tests/messaging/ScriptedPeer.h"
#include "tests/support/TlsTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslSocket>

#include <gtest/gtest.h>

namespace {

using namespace RecordTestSupport;
using TestSupport::WaitUntil;

class TeilnehmerLinkFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceOptions->SetIdentityID("1000000042");
        for (const char* bsnr : {"111111100", "222222200"}) {
            TMandant* mandant = Mandanten->Add();
            mandant->SetBSNR(bsnr);
            mandant->SetInstitutionsname(Ansi("Praxis ") + bsnr);
        }
        T = AddTeilnehmer(Peer.Port());
        Peer.ServeHandshake("geheim");
    }

    TTeilnehmer* AddTeilnehmer(quint16 Port)
    {
        TTeilnehmer* t = Teilnehmers->Add();
        t->SetInstitution(Ansi("Labor Süd"));
        t->SetBSNR("987654300");
        t->SetIP("127.0.0.1");
        t->SetPort(Port);
        t->SetPasswort("geheim");
        t->OnClientSocketStatus = [this](TTeilnehmer*, TConnectionState State, const QString&) {
            States.append(State);
        };
        return t;
    }

    void Connect(TConnectionType Purpose)
    {
        T->SetConnectionType(Purpose);
        T->SetChanged(false);
        T->InitialisizeSocket();
        EXPECT_FALSE(T->DoConnect(T->IP(), T->Port())); // the outcome comes later
    }

    // Connects and waits until the partner has the Ok after the login.
    void Login(TConnectionType Purpose = ConnectionTypeLaborauftragSenden)
    {
        Connect(Purpose);
        ASSERT_TRUE(WaitUntil([&] { return T->LoggedIn() && !Peer.Messages(msOk).empty(); }));
    }

    int Entries(TProtocolType Type, const char* Prefix) const
    {
        return CountEntries(Capture, Type, QString::fromUtf8(Prefix));
    }

    TScopedPracticeData Data{TProgramKind::Service};
    TProtocolCapture Capture;
    TScriptedPeer Peer;
    TTeilnehmer* T = nullptr;
    QList<TConnectionState> States;
};

TEST_F(TeilnehmerLinkFixture, LoginThenOneResultRequestPerPracticeStampedWithThePartnersBSNR)
{
    T->memAuftragsnummer = "4711";
    Login(ConnectionTypeBefundeAnfragen);
    ASSERT_TRUE(WaitUntil([&] { return Peer.Messages(msBefundeAnfragen).size() == 2; }));

    EXPECT_EQ(Peer.Commands(), (QList<TMessageCommand>{msHello, msMyProperties, msLogin, msOk,
                                                       msBefundeAnfragen, msBefundeAnfragen}));
    for (int i = 0; i < int(Peer.Received().size()); ++i) {
        const TSocketMessage& message = *Peer.Received()[std::size_t(i)];
        EXPECT_EQ(message.Counter, i + 1);
        EXPECT_EQ(message.IdentityID, QByteArray("987654300")); // the partner's BSNR, not ours
        EXPECT_FALSE(message.IsViewer);
    }

    TPartnerMessage properties;
    ASSERT_TRUE(properties.LoadFromString(Peer.Messages(msMyProperties).front()->Data));
    EXPECT_EQ(properties.IdentityID, QByteArray("1000000042"));
    EXPECT_TRUE(properties.IsService);
    EXPECT_FALSE(properties.IsViewer);
    EXPECT_EQ(properties.Mandant, QByteArray("Praxis 111111100"));
    EXPECT_EQ(properties.Password, QByteArray("geheim"));
    EXPECT_EQ(Peer.Messages(msLogin).front()->Parameter1, QByteArray("geheim"));

    const std::vector<const TSocketMessage*> requests = Peer.Messages(msBefundeAnfragen);
    for (int i = 0; i < 2; ++i) {
        const TMandant* mandant = Mandanten->GetItem(i);
        TMandant sent(nullptr);
        ASSERT_TRUE(sent.LoadFromString(requests[std::size_t(i)]->Data));
        ExpectSameFields(sent, *mandant);
        EXPECT_EQ(requests[std::size_t(i)]->Parameter1, mandant->ID());
        EXPECT_EQ(requests[std::size_t(i)]->Parameter2, mandant->BSNR());
        EXPECT_EQ(requests[std::size_t(i)]->Parameter3, QByteArray("4711"));
        EXPECT_EQ(requests[std::size_t(i)]->MessageType, MessageTypeServiceCommand);
    }
    EXPECT_TRUE(T->memAuftragsnummer.isEmpty());
    EXPECT_TRUE(T->RealConnected);
    EXPECT_GT(T->LastConnect, 0);
    EXPECT_EQ(T->ConnectionState, ConnectionStateConnected);
    EXPECT_TRUE(States.contains(ConnectionStateConnecting));
    EXPECT_EQ(Entries(ptSocket, "Connect to Labor Süd 127.0.0.1:"), 1);
    EXPECT_EQ(Entries(ptSocket, "TTeilnehmer.OnWSocketSslHandshakeDone"), 1);
    EXPECT_FALSE(T->Changed()); // the link's state is no change of the row
}

TEST_F(TeilnehmerLinkFixture, AWrongPasswordEndsTheLinkWithoutLogin)
{
    T->SetPasswort("falsch");
    Connect(ConnectionTypeBefundeAnfragen);
    ASSERT_TRUE(WaitUntil(
        [&] { return !Peer.Messages(msLogin).empty() && T->ConnectionState == ConnectionStateDisconnect; }));
    TestSupport::ProcessEventsFor(50);
    EXPECT_EQ(Peer.Commands(), (QList<TMessageCommand>{msHello, msMyProperties, msLogin}));
    EXPECT_FALSE(T->Connected());
    EXPECT_FALSE(T->LoggedIn());
    EXPECT_FALSE(T->RealConnected);
    EXPECT_EQ(T->LastConnect, 0);
    EXPECT_EQ(T->ConnectionType(), ConnectionTypeNone);
}

TEST_F(TeilnehmerLinkFixture, ThePartnersAnswersReachTheSharedHub)
{
    std::vector<TMessageCommand> hub;
    SameEventHandler->OnAckLaborauftrag = [&](void* Sender, TSocketMessage* Message) {
        EXPECT_EQ(Sender, T);
        EXPECT_EQ(Message->Parameter1, QByteArray("JOB-1"));
        hub.push_back(Message->Command);
    };
    QByteArray ldt;
    SameEventHandler->OnImportBefund = [&](void* Sender, TSocketMessage* Message) {
        EXPECT_EQ(Sender, T);
        ldt = Message->Parameter3;
        hub.push_back(Message->Command);
    };
    SameEventHandler->OnCorruptBefund = [&](void* Sender, TSocketMessage* Message) {
        EXPECT_EQ(Sender, T);
        hub.push_back(Message->Command);
    };
    quint32 announced = 0;
    int progress = 0;
    SameEventHandler->OnReadBytesStart = [&](TSocketRW*, quint32& Size) {
        announced = std::max(announced, Size);
    };
    SameEventHandler->OnReadBytesRead = [&](TSocketRW*, quint32&) { ++progress; };
    Login();

    // A result of several megabytes arrives whole once the partner has logged in.
    QByteArray block(4096, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 7);
    const QByteArray big = block.repeated(1536) + "end"; // 6 MB
    Peer.Send(MessageTypeServiceCommand, msAckLaborauftrag, "JOB-1");
    Peer.Send(MessageTypeServiceCommand, msBadLaborauftrag, "JOB-1");
    Peer.Send(MessageTypeServiceCommand, msBefund, "B1", "A1", big);
    Peer.Send(MessageTypeServiceCommand, msCorruptBefund, "B2");
    Peer.Send(MessageTypeServiceCommand, msServiceShutDown);
    ASSERT_TRUE(WaitUntil(
        [&] { return Entries(ptError, "TTeilnehmer.OnReadSocketReady... unbekanntes Command!") == 1; }));

    // A refused order is an answer to an order like its acknowledgement.
    EXPECT_EQ(
        hub, (std::vector<TMessageCommand>{msAckLaborauftrag, msBadLaborauftrag, msBefund, msCorruptBefund}));
    EXPECT_TRUE(ldt == big);
    EXPECT_GT(announced, quint32(big.size()));
    EXPECT_GT(progress, 1);
    EXPECT_EQ(Entries(ptError, "TTeilnehmer.OnReadSocketReady... unbekanntes Command! msServiceShutDown"), 1);
    EXPECT_EQ(Capture.Texts(ptError).size(), 1);

    // The partner may ask for the requests itself.
    Peer.Send(MessageTypeServiceCommand, msBefundeAnfragen);
    EXPECT_TRUE(WaitUntil([&] { return Peer.Messages(msBefundeAnfragen).size() == 2; }));
}

// A handler that flushes the link again and again while more of the partner's
// results are on their way posts one read at a time, not one a flush: the
// event loop is not filled with reads that find nothing.
TEST_F(TeilnehmerLinkFixture, RepeatedFlushesPostOneReadAtATime)
{
    constexpr int Results = 4;
    constexpr int Flushes = 50;
    int handled = 0;
    bool moreWaiting = false;
    SameEventHandler->OnImportBefund = [&](void*, TSocketMessage*) {
        ++handled;
        for (int i = 0; i < Flushes; ++i) {
            T->Flush();
            moreWaiting = moreWaiting || T->WSocket()->bytesAvailable() > 0;
        }
    };
    Login();
    // The link's posted calls, as they are delivered.
    struct TPosted : QObject
    {
        int Count = 0;
        bool eventFilter(QObject*, QEvent* Event) override
        {
            Count += Event->type() == QEvent::MetaCall ? 1 : 0;
            return false;
        }
    } posted;
    QObject* link = T->WSocket()->parent();
    link->installEventFilter(&posted);
    // Each over many records of the encryption and more than one read.
    for (int i = 0; i < Results; ++i)
        Peer.Send(MessageTypeServiceCommand, msBefund, "B" + QByteArray::number(i), "A1",
                  QByteArray(600000, char('a' + i)));
    ASSERT_TRUE(WaitUntil([&] { return handled == Results; }));
    QCoreApplication::sendPostedEvents(link, QEvent::MetaCall);
    link->removeEventFilter(&posted);
    ASSERT_TRUE(moreWaiting) << "no flush met more of the partner's bytes";
    EXPECT_LE(posted.Count, Results);
}

// A partner that floods the link with one kind of message it should not send
// costs the protocol a line and a count, not a line per message: the lines
// and their counts add up to every message.
TEST_F(TeilnehmerLinkFixture, APartnersFloodOfOneEntryIsWrittenOnceWithACount)
{
    Login();
    constexpr int Stray = 400;
    // Folded by the partner's address over a window of a second ("... und N
    // weitere"), however many reads they take.
    for (int i = 0; i < Stray; ++i)
        Peer.Send(MessageTypeServiceCommand, msServiceShutDown);
    const QString entry =
        QStringLiteral("TTeilnehmer.OnReadSocketReady... unbekanntes Command! msServiceShutDown");
    int counted = 0;
    int lines = 0;
    const auto count = [&] { return counted = Capture.Counted(ptError, entry, &lines); };
    EXPECT_TRUE(WaitUntil([&] { return count() >= Stray; })) << counted;
    EXPECT_EQ(counted, Stray);
    EXPECT_LE(lines * 4, Stray) << lines << " lines";
    // Another entry in the same flood is not folded into it.
    Peer.Send(MessageTypeServiceCommand, msServiceShutDown);
    Peer.Send(MessageTypeServiceCommand, msLoadBlob);
    EXPECT_TRUE(WaitUntil([&] {
        return Entries(ptError, "TTeilnehmer.OnReadSocketReady... unbekanntes Command! msLoadBlob") == 1;
    }));
    EXPECT_TRUE(WaitUntil([&] { return count() == Stray + 1; })) << counted;
}

// A partner's burst of stray messages, each in a read of its own: the line of
// each received message is written once and then counted over the whole
// burst, not once a read, and the counts add up to every message.
TEST_F(TeilnehmerLinkFixture, APartnersBurstOverManyReadsIsWrittenOnceWithACount)
{
    Login();
    Capture.Clear();
    constexpr int Stray = 100;
    // Each kind of line: its first and a count a second.
    constexpr int LinesASecond = 4;
    const QString received = QStringLiteral(" receive msBefundeAnfragenEnde");
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Stray; ++i) {
        const qint64 read = T->SocketRW()->ReadBytesTotal();
        Peer.Send(MessageTypeServiceCommand, msBefundeAnfragenEnde);
        // Read before the next one is sent.
        ASSERT_TRUE(WaitUntil([&] { return T->SocketRW()->ReadBytesTotal() > read; })) << i;
    }
    int counted = 0;
    int lines = 0;
    const auto count = [&] { return counted = Capture.Counted(ptInfo, received, &lines); };
    ASSERT_TRUE(WaitUntil([&] { return count() == Stray; })) << counted;
    const qint64 elapsed = clock.elapsed();
    EXPECT_LE(lines, 3 + elapsed / 1000) << elapsed << " ms";
    EXPECT_LE(int(Capture.Entries().size()), LinesASecond * (3 + elapsed / 1000))
        << elapsed << " ms:\n"
        << Capture.Texts().join(QLatin1Char('\n')).toStdString();
}

// One fetch asks once per practice (two here) and ends once the partner has
// ended each answer: the results are with the hub by then, and the count is
// the partner's, or the one that arrived where its count cannot be read.
// Results the hub could not file are told with their reasons, each once.
TEST_F(TeilnehmerLinkFixture, AFetchEndsOnceThePartnerEndedTheAnswerOfEveryPractice)
{
    struct TAnswer
    {
        int Results;
        QByteArray Count; // as the end tells it
        QByteArray More;
    };
    // A partner's reason is shown on one line and up to its limit.
    // Put together by append: g++ takes the concatenation of a literal and
    // a long string for an overflow (-Warray-bounds).
    std::string flooded =
        "Befundabruf bei Labor Süd beendet: 2 Befunde. 2 Befunde nicht abgelegt: Kaputt?[2J??2026-12-15 "
        "Befund abgelegt. ";
    flooded.append(TBefundabrufEnde::MaxGrund - 3, 'x');
    flooded.append("... Das Labor bietet sie erneut an; sie werden abgelegt, sobald das behoben ist.");
    const struct
    {
        const char* Name;
        QByteArray Auftragsnummer;
        TAnswer Answers[2];
        int Befunde;
        bool WeitereFolgen;
        // Why the hub did not file each result, in the order they came;
        // empty: filed.
        QStringList NotFiled;
        const char* Text;
        int Errors;
    } cases[] = {
        {"one result",
         {},
         {{1, "1", "False"}, {0, "0", "False"}},
         1,
         false,
         {},
         "Befundabruf bei Labor Süd beendet: 1 Befund",
         0},
        {"nothing",
         "4711",
         {{0, "0", "False"}, {0, "0", "False"}},
         0,
         false,
         {},
         "Befundabruf bei Labor Süd für Auftragsnummer 4711 beendet: 0 Befunde",
         0},
        {"the queue was full",
         {},
         {{2, "2", "True"}, {1, "1", "False"}},
         3,
         true,
         {},
         "Befundabruf bei Labor Süd beendet: 3 Befunde, weitere folgen",
         0},
        {"a count that cannot be read",
         {},
         {{2, "zwei", "False"}, {0, "0", "False"}},
         2,
         false,
         {},
         "Befundabruf bei Labor Süd beendet: 2 Befunde",
         1},
        {"one result not filed",
         {},
         {{2, "2", "False"}, {0, "0", "False"}},
         2,
         false,
         {{}, "LDT-Datei nicht gespeichert! Der Ordner /ablage/ldt ist eine Datei, kein Ordner."},
         "Befundabruf bei Labor Süd beendet: 2 Befunde. 1 Befund nicht abgelegt: LDT-Datei nicht "
         "gespeichert! Der Ordner /ablage/ldt ist eine Datei, kein Ordner. Das Labor bietet ihn erneut "
         "an; er wird abgelegt, sobald das behoben ist.",
         0},
        {"several not filed, each reason once",
         {},
         {{4, "4", "True"}, {1, "1", "False"}},
         5,
         true,
         {"A.", "Falscher Mandant im Befund! 999999900", "A.", "B!", "C?"},
         "Befundabruf bei Labor Süd beendet: 5 Befunde, weitere folgen. 5 Befunde nicht abgelegt: A. "
         "Falscher Mandant im Befund! 999999900. B! Und weitere Gründe. Das Labor bietet sie erneut an; "
         "sie werden abgelegt, sobald das behoben ist.",
         0},
        {"a partner's reasons: a forged line and a flood",
         {},
         {{2, "2", "False"}, {0, "0", "False"}},
         2,
         false,
         {QStringLiteral("Kaputt\x1b[2J\r\n2026-12-15 Befund abgelegt"),
          QString(TBefundabrufEnde::MaxGrund * 1000, u'x')},
         flooded.c_str(),
         0},
    };
    std::vector<QByteArray> events;
    const QStringList* notFiled = nullptr;
    SameEventHandler->OnImportBefund = [&](void*, TSocketMessage* Message) {
        const size_t arrived = events.size();
        events.push_back(Message->Parameter1);
        if (notFiled && arrived < size_t(notFiled->size()) && !notFiled->at(qsizetype(arrived)).isEmpty())
            T->BefundNichtAbgelegt(notFiled->at(qsizetype(arrived)));
    };
    std::vector<TBefundabrufEnde> ends;
    T->OnBefundabrufEnde = [&](TTeilnehmer* Sender, const TBefundabrufEnde& Ende) {
        EXPECT_EQ(Sender, T);
        ends.push_back(Ende);
        events.push_back("Ende");
    };
    Login();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Capture.Clear();
        events.clear();
        ends.clear();
        notFiled = &c.NotFiled;
        int request = 0;
        // Each end names its request, as the laboratory's does.
        std::vector<std::unique_ptr<TSocketMessage>> requests;
        Peer.OnMessage = [&](TScriptedPeer& P, TSocketMessage& Message) {
            if (Message.Command != msBefundeAnfragen)
                return;
            requests.push_back(std::make_unique<TSocketMessage>(Message));
            const TAnswer& answer = c.Answers[request++];
            for (int i = 0; i < answer.Results; ++i)
                P.Send(MessageTypeServiceCommand, msBefund, "B" + QByteArray::number(i));
            // The first end waits until the second request is in: the fetch
            // must not end before the last practice's answer has.
            if (request == 2)
                for (int r = 0; r < 2; ++r)
                    P.Send(MessageTypeServiceCommand, msBefundeAnfragenEnde, requests[r]->Parameter1,
                           requests[r]->Parameter2, requests[r]->Parameter3, c.Answers[r].Count, {},
                           UpdateActionEmpty, c.Answers[r].More);
        };
        T->memAuftragsnummer = c.Auftragsnummer;
        T->memAnfrager = {"WS-1"};
        T->DoBefundeAnfragen();
        EXPECT_EQ(T->OffeneBefundabrufe(), 1);
        ASSERT_TRUE(WaitUntil([&] { return !ends.empty(); }));
        TestSupport::ProcessEventsFor(50);
        ASSERT_EQ(ends.size(), 1u);
        const TBefundabrufEnde& ende = ends.front();
        EXPECT_EQ(ende.Ausgang, TBefundabrufEnde::Gemeldet);
        EXPECT_EQ(ende.Befunde, c.Befunde);
        EXPECT_EQ(ende.Erhalten, c.Answers[0].Results + c.Answers[1].Results);
        EXPECT_EQ(ende.WeitereFolgen, c.WeitereFolgen);
        EXPECT_EQ(ende.Auftragsnummer, c.Auftragsnummer);
        EXPECT_EQ(ende.Anfrager, QByteArrayList{"WS-1"});
        EXPECT_EQ(events.back(), "Ende") << "after every result";
        EXPECT_EQ(events.size(), size_t(ende.Erhalten) + 1);
        EXPECT_EQ(T->OffeneBefundabrufe(), 0);
        EXPECT_EQ(ende.NichtAbgelegt, int(c.NotFiled.size() - c.NotFiled.count(QString())));
        // What is not filed is worth a warning.
        EXPECT_EQ(Capture.Texts(c.NotFiled.isEmpty() ? ptInfo : ptWarning).count(QString::fromUtf8(c.Text)),
                  1)
            << Capture.Texts(ptWarning).join(u'\n').toStdString();
        EXPECT_EQ(Entries(ptError, "TTeilnehmer.BefundeAnfragenEnde... Labor Süd meldet eine unlesbare Zahl"),
                  c.Errors);
    }

    // An end nobody asked for ends nothing.
    Peer.Send(MessageTypeServiceCommand, msBefundeAnfragenEnde, {}, {}, {}, "5");
    ASSERT_TRUE(WaitUntil([&] {
        return Entries(ptWarning, "TTeilnehmer.BefundeAnfragenEnde... Labor Süd meldet das Ende eines "
                                  "Befundabrufs, der nicht angefragt wurde") == 1;
    }));
    EXPECT_EQ(ends.size(), 1u);
    SameEventHandler->OnImportBefund = nullptr;
    T->OnBefundabrufEnde = nullptr;
}

// An end of a fetch counts only for the request it names: ends that name
// another practice, another BSNR or another order number end nothing, and
// are reported once however often they come; the real ends then end the
// fetch with their counts.
TEST_F(TeilnehmerLinkFixture, AStrayEndOfAFetchEndsNothingAndIsReportedOnce)
{
    std::vector<TBefundabrufEnde> ends;
    T->OnBefundabrufEnde = [&](TTeilnehmer*, const TBefundabrufEnde& Ende) { ends.push_back(Ende); };
    Login();
    T->memAuftragsnummer = "4711";
    T->DoBefundeAnfragen();
    ASSERT_TRUE(WaitUntil([&] { return Peer.Messages(msBefundeAnfragen).size() == 2; }));
    const TSocketMessage& first = *Peer.Messages(msBefundeAnfragen)[0];
    const TSocketMessage& second = *Peer.Messages(msBefundeAnfragen)[1];
    const struct
    {
        const char* Name;
        QByteArray P1, P2, P3;
    } strays[] = {
        {"nothing named", {}, {}, {}},
        {"another practice", "0123456789ABCDEF0123456789ABCDEF", first.Parameter2, "4711"},
        {"another BSNR", first.Parameter1, "999999900", "4711"},
        {"another order number", first.Parameter1, first.Parameter2, "4712"},
        {"every result", first.Parameter1, first.Parameter2, {}},
    };
    for (int round = 0; round < 3; ++round)
        for (const auto& stray : strays)
            Peer.Send(MessageTypeServiceCommand, msBefundeAnfragenEnde, stray.P1, stray.P2, stray.P3, "7");
    // The first practice's end, with a count, behind them; the same end
    // again names a request already ended; the second practice's end.
    Peer.Send(MessageTypeServiceCommand, msBefundeAnfragenEnde, first.Parameter1, first.Parameter2, "4711",
              "1");
    Peer.Send(MessageTypeServiceCommand, msBefundeAnfragenEnde, first.Parameter1, first.Parameter2, "4711",
              "1");
    Peer.Send(MessageTypeServiceCommand, msBefundeAnfragenEnde, second.Parameter1, second.Parameter2, "4711",
              "2");
    ASSERT_TRUE(WaitUntil([&] { return !ends.empty(); }));
    TestSupport::ProcessEventsFor(50);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends.front().Ausgang, TBefundabrufEnde::Gemeldet);
    EXPECT_EQ(ends.front().Befunde, 3);
    EXPECT_EQ(T->OffeneBefundabrufe(), 0);
    EXPECT_EQ(Entries(ptWarning, "TTeilnehmer.BefundeAnfragenEnde... Labor Süd meldet das Ende eines "
                                 "Befundabrufs, der nicht angefragt wurde"),
              1);
    T->OnBefundabrufEnde = nullptr;
}

// A partner that never reports the end (an older one), and a link that never
// logs in: whoever asked hears how the fetch ended all the same, and the next
// fetch asks for everything again.
TEST_F(TeilnehmerLinkFixture, AFetchWhoseLinkClosesFirstEndsWithoutTheReport)
{
    std::vector<TBefundabrufEnde> ends;
    T->OnBefundabrufEnde = [&](TTeilnehmer*, const TBefundabrufEnde& Ende) { ends.push_back(Ende); };
    const struct
    {
        const char* Name;
        const char* Password;
        QByteArrayList Anfrager;
        TBefundabrufEnde::TAusgang Ausgang;
        TProtocolType Type;
        const char* Text;
    } cases[] = {
        {"by hand",
         "geheim",
         {"WS-1"},
         TBefundabrufEnde::OhneMeldung,
         ptWarning,
         "Befundabruf bei Labor Süd für Auftragsnummer 4711 ohne Abschlussmeldung beendet: 1 Befund "
         "erhalten"},
        {"automatic",
         "geheim",
         {},
         TBefundabrufEnde::OhneMeldung,
         ptInfo,
         "Befundabruf bei Labor Süd für Auftragsnummer 4711 ohne Abschlussmeldung beendet: 1 Befund "
         "erhalten"},
        {"never logged in",
         "falsch",
         {"WS-1", "WS-2"},
         TBefundabrufEnde::NichtGesendet,
         ptWarning,
         "Befundabruf bei Labor Süd für Auftragsnummer 4711 nicht möglich, die Anfrage wurde nicht "
         "gesendet!"},
    };
    // One result for the first practice, then nothing: the partner closes.
    int filed = 0;
    SameEventHandler->OnImportBefund = [&](void*, TSocketMessage*) { ++filed; };
    Peer.OnMessage = [&](TScriptedPeer& P, TSocketMessage& Message) {
        if (Message.Command == msBefundeAnfragen && Peer.Messages(msBefundeAnfragen).size() % 2 == 1)
            P.Send(MessageTypeServiceCommand, msBefund, "B1");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Capture.Clear();
        ends.clear();
        filed = 0;
        T->SetPasswort(c.Password);
        T->memAuftragsnummer = "4711";
        T->memAnfrager = c.Anfrager;
        Connect(ConnectionTypeBefundeAnfragen);
        if (c.Ausgang == TBefundabrufEnde::OhneMeldung) {
            ASSERT_TRUE(WaitUntil([&] { return filed == 1; }));
            EXPECT_TRUE(ends.empty());
            Peer.Drop();
        }
        ASSERT_TRUE(WaitUntil([&] { return !ends.empty(); }));
        ASSERT_TRUE(WaitUntil([&] { return !T->Connected(); }));
        TestSupport::ProcessEventsFor(50);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends.front().Ausgang, c.Ausgang);
        EXPECT_EQ(ends.front().Anfrager, c.Anfrager);
        EXPECT_EQ(Capture.Texts(c.Type).count(QString::fromUtf8(c.Text)), 1);
        EXPECT_TRUE(T->memAuftragsnummer.isEmpty());
        EXPECT_TRUE(T->memAnfrager.isEmpty());
        EXPECT_EQ(T->OffeneBefundabrufe(), 0);
    }
    SameEventHandler->OnImportBefund = nullptr;
    T->OnBefundabrufEnde = nullptr;
}

TEST_F(TeilnehmerLinkFixture, APartnerWhoseCertificateTheSiteDoesNotTrustGetsNoLogin)
{
    // The site trusts another authority only (the partner's certificate is
    // its own making), or has no authorities at all.
    const struct
    {
        const char* Name;
        QByteArray Authorities;
        const char* Entry;
    } cases[] = {
        {"foreign authority", TestSupport::MakeTestPki(QStringLiteral("Fremde CA")).CaCertificate.toPem(),
         "TTeilnehmer.OnWSocketSslHandshakeDone... dem Zertifikat der Gegenstelle wird nicht vertraut"},
        {"no authorities",
         {},
         "TTeilnehmer.DoConnect... ohne vertrauenswürdige Zertifikate keine Verbindung"},
    };
    const QString file = Folders::ProgramFolder() + QStringLiteral("/cacert.pem");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Authorities.isEmpty())
            QFile::remove(file);
        else
            ASSERT_TRUE(TestSupport::WriteFile(file, c.Authorities));
        Connect(ConnectionTypeBefundeAnfragen);
        ASSERT_TRUE(WaitUntil([&] { return Entries(ptError, c.Entry) == 1; }));
        ASSERT_TRUE(WaitUntil([&] { return !T->Connected(); }));
        TestSupport::ProcessEventsFor(50);
        EXPECT_TRUE(Peer.Received().empty()) << "not even Hello";
        EXPECT_FALSE(T->LoggedIn());
        EXPECT_NE(T->ConnectionState, ConnectionStateConnected);
    }
}

TEST_F(TeilnehmerLinkFixture, NothingButTheHandshakeIsTakenBeforeThePartnerAcceptedTheLogin)
{
    // A partner with a trusted certificate that sends results, or claims a
    // login nobody asked for, before it answers the handshake.
    const struct
    {
        const char* Name;
        TMessageCommand SentOnHello[2];
    } cases[] = {
        {"results before AckHello", {msBefund, msAckHello}},
        {"AckLogin before any login", {msAckHello, msAckLogin}},
    };
    int filed = 0;
    SameEventHandler->OnImportBefund = [&](void*, TSocketMessage*) { ++filed; };
    SameEventHandler->OnCorruptBefund = [&](void*, TSocketMessage*) { ++filed; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Capture.Clear();
        Peer.OnMessage = [&](TScriptedPeer& P, TSocketMessage& Message) {
            if (Message.Command != msHello)
                return;
            for (const TMessageCommand command : c.SentOnHello)
                P.Send(command == msBefund ? MessageTypeServiceCommand : MessageTypeHandshake, command, "B1",
                       "A1", "LDT");
            P.Send(MessageTypeServiceCommand, msCorruptBefund, "B2");
        };
        Connect(ConnectionTypeBefundeAnfragen);
        ASSERT_TRUE(WaitUntil([&] { return Capture.Texts(ptError).size() == 1 && !T->Connected(); }));
        TestSupport::ProcessEventsFor(50);
        EXPECT_EQ(filed, 0);
        EXPECT_FALSE(T->LoggedIn());
        EXPECT_EQ(T->LastConnect, 0);
        EXPECT_TRUE(Peer.Messages(msLogin).empty());
        EXPECT_TRUE(Peer.Messages(msBefundeAnfragen).empty());
        EXPECT_TRUE(Capture.Texts(ptError).front().contains(QStringLiteral("die Verbindung wird getrennt")));
    }
}

TEST_F(TeilnehmerLinkFixture, ALabOrderTravelsEncryptedAndDecryptsOnlyUnderTheRightKey)
{
    T->SetSchlüssel("0123456789ABCDEF0123456789ABCDEF");
    TPatient* patient = Patienten->Add();
    FillAllFields(*patient, 3);
    TSendJob* job = SendJobs->Add();
    FillAllFields(*job, 5);
    Login();

    QByteArray patientText, jobText;
    ASSERT_TRUE(CryptUtils::EncryptAES128String(patient->SaveToString(), T->Schlüssel(), patientText));
    ASSERT_TRUE(CryptUtils::EncryptAES128String(job->SaveToString(), T->Schlüssel(), jobText));
    ASSERT_TRUE(T->DoSendString(T->CreateSocketMessage(
        MessageTypeServiceCommand, msLaborauftrag, Mandanten->GetItem(0)->SaveToString(), {},
        T->SaveToString(), patientText, jobText, UpdateActionEmpty, job->ID())));
    ASSERT_TRUE(WaitUntil([&] { return !Peer.Messages(msLaborauftrag).empty(); }));
    const TSocketMessage& order = *Peer.Messages(msLaborauftrag).front();

    QByteArray plain;
    ASSERT_TRUE(CryptUtils::DecryptAES128String(order.Parameter4, T->Schlüssel(), plain));
    TPatient receivedPatient(nullptr);
    ASSERT_TRUE(receivedPatient.LoadFromString(plain));
    ExpectSameFields(receivedPatient, *patient);
    ASSERT_TRUE(CryptUtils::DecryptAES128String(order.Data, T->Schlüssel(), plain));
    TSendJob receivedJob(nullptr);
    ASSERT_TRUE(receivedJob.LoadFromString(plain));
    ExpectSameFields(receivedJob, *job);
    EXPECT_EQ(order.Parameter5, job->ID());

    // A partner holding another key gets nothing it could take for the order.
    QByteArray wrong;
    const bool decrypted =
        CryptUtils::DecryptAES128String(order.Data, "FEDCBA9876543210FEDCBA9876543210", wrong);
    TSendJob garbage(nullptr);
    EXPECT_FALSE(decrypted && garbage.LoadFromString(wrong) && garbage.ID() == job->ID());
}

TEST_F(TeilnehmerLinkFixture, ConnectionTestReportsTcpAndTlsAndSendsNoHello)
{
    std::vector<bool> outcomes;
    SameEventHandler->OnVerbindungstestOk = [&](void* Sender, TTeilnehmer* Teilnehmer, bool Ok) {
        EXPECT_EQ(Sender, T);
        EXPECT_EQ(Teilnehmer, T);
        outcomes.push_back(Ok);
    };
    Connect(ConnectionTypeVerbindungstest);
    ASSERT_TRUE(
        WaitUntil([&] { return outcomes.size() == 2 && T->ConnectionState == ConnectionStateDisconnect; }));
    EXPECT_EQ(outcomes, (std::vector<bool>{true, true}));
    EXPECT_EQ(Entries(ptSocket, "Verbindungstest zu Labor Süd ist ok"), 2);
    EXPECT_EQ(T->ConnectionType(), ConnectionTypeNone);
    EXPECT_TRUE(WaitUntil([&] { return Peer.ClosedConnections() == 1; }));
    EXPECT_EQ(Peer.EncryptedConnections(), 1);
    EXPECT_TRUE(Peer.Received().empty());
}

// A peer without TLS, one that answers in plain text and one that is not there.
TEST_F(TeilnehmerLinkFixture, ConnectionTestFailsWhereTlsOrTcpFails)
{
    struct TCase
    {
        const char* Name;
        bool Listening;
        std::vector<bool> Outcomes;
    };
    const TCase cases[] = {
        {"plain peer", true, {true, false}},
        {"nobody listening", false, {false}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Capture.Clear();
        TScriptedPeer plain(TScriptedPeer::TMode::Plain);
        plain.PlainAnswer = "HTTP/1.0 400 Bad Request\r\n\r\n";
        quint16 port = plain.Port();
        if (!c.Listening)
            plain.close();
        TTeilnehmer* t = AddTeilnehmer(port);
        std::vector<bool> outcomes;
        SameEventHandler->OnVerbindungstestOk = [&](void*, TTeilnehmer*, bool Ok) { outcomes.push_back(Ok); };
        t->SetConnectionType(ConnectionTypeVerbindungstest);
        t->InitialisizeSocket();
        t->DoConnect(t->IP(), t->Port());
        ASSERT_TRUE(WaitUntil([&] {
            return outcomes.size() == c.Outcomes.size() && t->ConnectionState == ConnectionStateDisconnect;
        }));
        TestSupport::ProcessEventsFor(50);
        EXPECT_EQ(outcomes, c.Outcomes);
        EXPECT_EQ(Entries(ptSocket, "Verbindungstest  zu Labor Süd ist fehlgeschlagen!"), 1);
        EXPECT_FALSE(plain.RawBytes().contains("987654300")); // no Hello went out in clear
        EXPECT_EQ(t->ConnectionType(), ConnectionTypeNone);
        Teilnehmers->Delete(Teilnehmers->Count() - 1);
    }
}

// A connect that nobody answers is logged with the socket's own reason (the
// socket tells it only after it closed), and the link's owner learns it in
// the operator's words (the lists showed Qt's "Connection refused").
TEST_F(TeilnehmerLinkFixture, AConnectNobodyAnswersIsReportedWithTheSocketsReason)
{
    TScriptedPeer closed(TScriptedPeer::TMode::Plain);
    T->SetPort(closed.Port());
    closed.close();
    QStringList reasons;
    T->OnConnectFailed = [&](TTeilnehmer*, const QString& Reason) { reasons << Reason; };
    Connect(ConnectionTypeLaborauftragSenden);
    ASSERT_TRUE(
        WaitUntil([&] { return !reasons.isEmpty() && T->ConnectionState == ConnectionStateDisconnect; }));
    TestSupport::ProcessEventsFor(50);
    EXPECT_EQ(reasons, QStringList{QStringLiteral("Verbindung abgelehnt")});
    const QStringList failed =
        Capture.Texts(ptSocket).filter(QStringLiteral("TTeilnehmer.OnWSocketSessionConnected Error = "));
    ASSERT_EQ(failed.size(), 1) << Capture.Texts(ptSocket).join(u'\n').toStdString();
    // Qt's number of this reason is 0, which would read as "no error".
    EXPECT_EQ(failed[0], QStringLiteral("TTeilnehmer.OnWSocketSessionConnected Error = Connection refused"));
    EXPECT_EQ(States.last(), ConnectionStateDisconnect);
}

TEST_F(TeilnehmerLinkFixture, AFailedTlsHandshakeIsNotConnectedAndSendsNothing)
{
    TScriptedPeer plain(TScriptedPeer::TMode::Plain);
    plain.PlainAnswer = "no TLS here\r\n";
    T->SetPort(plain.Port());
    Connect(ConnectionTypeLaborauftragSenden);
    ASSERT_TRUE(WaitUntil([&] {
        return Entries(ptSocket, "TTeilnehmer.OnWSocketSslHandshakeDone Error = ") == 1 &&
               T->ConnectionState == ConnectionStateDisconnect;
    }));
    EXPECT_FALSE(States.contains(ConnectionStateConnected));
    EXPECT_FALSE(T->Connected());
    EXPECT_EQ(Entries(ptError, "TTeilnehmer.DoSendString"), 0); // no Hello was tried
    EXPECT_EQ(T->SocketMessageCounter, 0);
}

TEST_F(TeilnehmerLinkFixture, ALinkReconnectsAfterThePartnerDropsItAndKeepsCounting)
{
    Login();
    const int sent = T->SocketMessageCounter;
    const quint64 firstLogin = T->LoginNumber;
    EXPECT_GT(firstLogin, 0u);
    Peer.Drop();
    ASSERT_TRUE(WaitUntil([&] { return T->ConnectionState == ConnectionStateDisconnect; }));
    EXPECT_FALSE(T->RealConnected);
    EXPECT_FALSE(T->LoggedIn());
    EXPECT_FALSE(T->DoSendString(T->CreateSocketMessage(MessageTypeServiceCommand, msKeepAlive)));
    EXPECT_EQ(Entries(ptError,
                      "TTeilnehmer.DoSendString... Verbindung zum Teilnehmer ist getrennt, Daten können "
                      "nicht gesendet werden!"),
              1);

    const std::size_t before = Peer.Received().size();
    Login();
    EXPECT_EQ(Peer.Connections(), 2);
    EXPECT_EQ(Peer.Received()[before]->Command, msHello);
    EXPECT_EQ(Peer.Received()[before]->Counter, sent + 2); // the refused send counted too
    EXPECT_GT(T->LoginNumber, firstLogin);                 // another connection
}

// A large order goes to the socket as the socket passes it on, so that its
// encryption does not hold one turn: the socket holds about a window of it,
// and what is sent behind it arrives after it. A close asked for meanwhile
// lets it go out whole first.
TEST_F(TeilnehmerLinkFixture, ALargeMessageGoesToTheSocketAsItTakesItAndWhatFollowsComesAfterIt)
{
    const QByteArray data(8 * 1024 * 1024, 'd');
    std::size_t logins = 0;
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed at once" : "kept open");
        Login();
        ++logins;
        ASSERT_TRUE(WaitUntil([&] { return Peer.Messages(msOk).size() == logins; }));
        const std::size_t before = Peer.Received().size();
        ASSERT_TRUE(T->DoSendString(
            T->CreateSocketMessage(MessageTypeServiceCommand, msLaborauftrag, {}, {}, {}, {}, data)));
        const QSslSocket* socket = T->WSocket();
        EXPECT_LE(socket->bytesToWrite() + socket->encryptedBytesToWrite(),
                  TSocketLink::SendWindow + 2 * TSocketLink::SendSlice);
        ASSERT_TRUE(T->DoSendString(T->CreateSocketMessage(MessageTypeServiceCommand, msKeepAlive)));
        if (closed)
            T->DoDisconnect();
        ASSERT_TRUE(WaitUntil([&] { return Peer.Received().size() == before + 2; }));
        EXPECT_EQ(Peer.Received()[before]->Command, msLaborauftrag);
        EXPECT_EQ(Peer.Received()[before]->Data, data);
        EXPECT_EQ(Peer.Received()[before + 1]->Command, msKeepAlive);
        T->DoDisconnect();
        ASSERT_TRUE(WaitUntil([&] { return T->ConnectionState == ConnectionStateDisconnect; }));
    }
}

TEST_F(TeilnehmerLinkFixture, ASecondConnectLeavesTheLinkComingUpAlone)
{
    Connect(ConnectionTypeLaborauftragSenden);
    T->DoConnect(T->IP(), T->Port());
    ASSERT_TRUE(WaitUntil([&] { return T->LoggedIn(); }));
    T->DoConnect(T->IP(), T->Port());
    TestSupport::ProcessEventsFor(50);
    EXPECT_TRUE(T->LoggedIn());
    EXPECT_EQ(Peer.Connections(), 1);
    EXPECT_EQ(Peer.Messages(msHello).size(), 1u);
}

TEST_F(TeilnehmerLinkFixture, DoConnectRefusesAMissingAddressOrPort)
{
    struct TCase
    {
        const char* Ip;
        qint32 Port;
        const char* Entry;
    };
    const TCase cases[] = {
        {"", 0, "TTeilnehmer.DoConnect... Die IP-Adresse der Zieladresse ist leer!"},
        {"", 15092, "TTeilnehmer.DoConnect... Die IP-Adresse der Zieladresse ist leer!"},
        {"127.0.0.1", 0, "TTeilnehmer.TTeamServer.DoConnect... Der Port 0 der Zieladresse ist ungültig!"},
        {"127.0.0.1", -5, "TTeilnehmer.TTeamServer.DoConnect... Der Port 0 der Zieladresse ist ungültig!"},
        {"127.0.0.1", 70000,
         "TTeilnehmer.TTeamServer.DoConnect... Der Port 70000 der Zieladresse ist ungültig!"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Entry);
        Capture.Clear();
        EXPECT_FALSE(T->DoConnect(c.Ip, c.Port));
        EXPECT_EQ(Capture.Texts(ptError), QStringList{QString::fromUtf8(c.Entry)});
    }
    TestSupport::ProcessEventsFor(50);
    EXPECT_EQ(Peer.Connections(), 0);
    EXPECT_FALSE(T->DoDisconnect()); // no socket was ever made
}

TEST_F(TeilnehmerLinkFixture, AMessageThatCannotBeWrittenIsReportedAndNothingGoesOut)
{
    Login();
    const int loggedIn = Peer.Commands().size();
    // While the global error flag refuses every save, no message can be
    // written: each send reports it instead of putting an empty frame out.
    SpeicherManager->GlobalApplicationError = true;
    const bool sent = T->DoSendString(T->CreateSocketMessage(MessageTypeServiceCommand, msKeepAlive));
    T->memAuftragsnummer = "1";
    T->DoBefundeAnfragen();
    SpeicherManager->GlobalApplicationError = false;
    EXPECT_FALSE(sent);
    const int practices = Mandanten->Count();
    ASSERT_GT(practices, 0);
    EXPECT_EQ(Entries(ptError, "TTeilnehmer.BefundeAnfragen... der Mandant "), practices);
    int unwritten = 0;
    for (const QString& text : Capture.Texts(ptError))
        unwritten += text.contains(QStringLiteral("konnte nicht geschrieben werden")) ? 1 : 0;
    EXPECT_EQ(unwritten, 1 + practices) << "the keep-alive and each request";

    // The link stays usable: the next message reaches the partner whole.
    ASSERT_TRUE(T->DoSendString(T->CreateSocketMessage(MessageTypeServiceCommand, msKeepAlive)));
    ASSERT_TRUE(WaitUntil([&] { return Peer.Commands().size() == loggedIn + 1; }));
    EXPECT_EQ(Peer.Commands().at(loggedIn), msKeepAlive);
}

// The row owns its link: a participant that goes in the middle of its own
// events leaves no event behind for it, and closing a link from its own read
// handler keeps it usable.
TEST_F(TeilnehmerLinkFixture, AParticipantMayGoOrDisconnectInsideItsOwnEvents)
{
    Login();
    T->OnDatasAvailable = [&](TTeilnehmer* Sender, TSocketMessage* Message) {
        EXPECT_EQ(Message->Command, msBadLaborauftrag);
        Sender->DoDisconnect();
    };
    Peer.Send(MessageTypeServiceCommand, msBadLaborauftrag, "JOB-1");
    Peer.Send(MessageTypeServiceCommand, msBadLaborauftrag, "JOB-1");
    ASSERT_TRUE(WaitUntil([&] { return T->ConnectionState == ConnectionStateDisconnect; }));
    T->OnDatasAvailable = nullptr;
    Login();

    int afterDelete = 0;
    T->OnDatasAvailable = [&](TTeilnehmer* Sender, TSocketMessage*) {
        Teilnehmers->Delete(Teilnehmers->IndexOfID(Sender->ID()));
        T = nullptr;
    };
    T->OnClientSocketStatus = [&](TTeilnehmer*, TConnectionState, const QString&) { ++afterDelete; };
    Peer.Send(MessageTypeServiceCommand, msBadLaborauftrag, "JOB-1");
    Peer.Send(MessageTypeServiceCommand, msAckLaborauftrag, "late");
    ASSERT_TRUE(WaitUntil([&] { return T == nullptr && Peer.ClosedConnections() == 2; }))
        << "closed " << Peer.ClosedConnections() << " of " << Peer.Connections();
    TestSupport::ProcessEventsFor(50);
    EXPECT_EQ(afterDelete, 0);
    EXPECT_EQ(Teilnehmers->Count(), 0);
}

TEST_F(TeilnehmerLinkFixture, ReloadingTheTableAbortsOpenLinks)
{
    Login();
    const QByteArray table = Teilnehmers->SaveToString();
    ASSERT_TRUE(Teilnehmers->LoadFromString(table));
    T = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return Peer.ClosedConnections() == 1; }));
    EXPECT_FALSE(Teilnehmers->GetItem(0)->Connected());
}

} // namespace
