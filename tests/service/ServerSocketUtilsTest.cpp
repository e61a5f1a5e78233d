// The client server's side of a connection: accepting, the handshake and its
// login, what a connection may receive before and after it, the client list
// and the checks that close connections.
#include "core/SecurityUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/MessagesUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/TCPClientUtils.h"
#include "service/ReceiveManagerUtils.h"
#include "tests/service/ClientServerFixture.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <memory>
#include <vector>

using ServiceTestSupport::TScriptedClient;

namespace {

QByteArray Hash(const char* Password)
{
    return TSecurityManager::CreateIndyHash(Password);
}

// Entries that begin with Prefix, a count of repeats as the entries it counts.
int CountStartingWith(const QStringList& Texts, const QString& Prefix)
{
    int count = 0;
    for (const QString& text : Texts)
        count += text.startsWith(Prefix) ? TProtocolCapture::Events(text) : 0;
    return count;
}

TEST_F(ClientServerTest, HandshakeLoginAndReadiness)
{
    bool partnerServerListens = true;
    Server().OnGetReceiveManagerConnectionState = [&] { return partnerServerListens; };
    auto client = Connected();
    client->Properties.Password = "the properties' copy";

    auto hello = client->Message(MessageTypeHandshake, msHello);
    client->Send(*hello);
    ASSERT_TRUE(client->WaitFor(msAckHello));
    const TSocketMessage* ackHello = client->Last(msAckHello);
    EXPECT_EQ(ackHello->MessageType, MessageTypeHandshake);
    EXPECT_EQ(ackHello->UpdateAction, UpdateActionEmpty);
    EXPECT_EQ(ackHello->MessageID, hello->MessageID);
    EXPECT_EQ(ackHello->ViewID, hello->ViewID);
    EXPECT_EQ(ackHello->Counter, 1);

    ASSERT_TRUE(client->LoginAndOk(DefaultHash()));
    TTCPClientItemEx* connection = Server().Clients().value(0);
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(connection->LoggedIn);
    EXPECT_EQ(connection->HandshakeState, HandshakeStateOk);
    EXPECT_EQ(connection->ArbeitsplatzName, QByteArray("Empfang"));
    EXPECT_EQ(connection->RemoteIP, QByteArray("127.0.0.1"));

    TServiceOptions options;
    ASSERT_TRUE(options.LoadFromString(client->Last(msTakeServiceOptions)->Data));
    EXPECT_EQ(options.IdentityID(), ServiceOptions->IdentityID());
    ASSERT_TRUE(client->WaitFor(msReceiveManagerConnect));
    EXPECT_EQ(client->Last(msReceiveManagerConnect)->Parameter1, QByteArray("True"));

    // The client list follows; it names the workstation and keeps passwords out.
    ASSERT_TRUE(client->WaitFor(msTakeClientList));
    TTCPClients list;
    ASSERT_TRUE(list.LoadFromString(client->Last(msTakeClientList)->Data));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetItem(0)->ArbeitsplatzName, QByteArray("Empfang"));
    EXPECT_EQ(list.GetItem(0)->IdentityID, QByteArray("1000000001"));
    EXPECT_EQ(list.GetItem(0)->HandshakeState, HandshakeStateOk);
    EXPECT_TRUE(list.GetItem(0)->Password.isEmpty());
    EXPECT_EQ(connection->Password, QByteArray("the properties' copy"));

    partnerServerListens = false;
    auto second = Ready("1000000002", "0A0B0C0D0E02");
    ASSERT_TRUE(second->WaitFor(msReceiveManagerConnect));
    EXPECT_EQ(second->Last(msReceiveManagerConnect)->Parameter1, QByteArray("False"));
}

TEST_F(ClientServerTest, TheLoginChecksTheHashOfTheServicePassword)
{
    const struct
    {
        const char* Case;
        QByteArray ServicePasswort;
        QByteArray Sent;
        bool Accepted;
    } cases[] = {
        {"default, default sent", DefaultHash(), DefaultHash(), true},
        {"default, other sent", DefaultHash(), Hash("falsch"), false},
        {"default, nothing sent", DefaultHash(), {}, false},
        {"own password, default sent", Hash("geheim"), DefaultHash(), false},
        {"own password sent", Hash("geheim"), Hash("geheim"), true},
        {"own password sent in lower case", Hash("geheim"), Hash("geheim").toLower(), true},
        {"none set, default sent", {}, DefaultHash(), true},
        {"none set, nothing sent", {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        ServiceOptions->SetServicePasswort(c.ServicePasswort);
        auto client = Connected();
        EXPECT_EQ(client->Login(c.Sent), c.Accepted);
        if (c.Accepted) {
            EXPECT_EQ(client->CountOf(msBadPassword), 0);
            EXPECT_TRUE(client->IsConnected());
        } else {
            EXPECT_EQ(client->CountOf(msBadPassword), 1);
            EXPECT_TRUE(client->WaitClosed());
        }
    }
}

TEST_F(ClientServerTest, ARefusedLoginObeysNothingSentAfterIt)
{
    Mandanten->Add()->SetInstitutionsname("Praxis am Markt");
    auto client = Connected();
    client->Send(MessageTypeHandshake, msHello);
    ASSERT_TRUE(client->WaitFor(msAckHello));

    // All in one write, as an attacker would pipeline them.
    QByteArray burst;
    auto frame = [&](TMessageType Type, TMessageCommand Command, const QByteArray& P1 = {}) {
        const QByteArray payload = client->Message(Type, Command, P1)->SaveToString();
        burst += QByteArray::number(payload.size()) + ';' + payload;
    };
    frame(MessageTypeHandshake, msLogin, Hash("falsch"));
    frame(MessageTypeHandshake, msOk);
    frame(MessageTypeServiceCommand, msGetTableData, "Mandanten");
    frame(MessageTypeServiceCommand, msGetClientList);
    frame(MessageTypeHandshake, msLogin, DefaultHash());
    client->SendRaw(burst);

    ASSERT_TRUE(client->WaitClosed());
    EXPECT_EQ(client->CountOf(msBadPassword), 1);
    EXPECT_EQ(client->Received().size(), 2u) << "only the answers to Hello and the refused login";
    EXPECT_EQ(client->CountOf(msAckLogin), 0);
    EXPECT_EQ(client->CountOf(msTakeTableData), 0);
}

TEST_F(ClientServerTest, NothingButTheHandshakeReachesAConnectionBeforeItsLogin)
{
    // The stranger stays until the end, however slowly the test runs.
    Server().LoginTimeout = 2 * TestSupport::PatientMs;
    auto stranger = Connected("1000000009", "0A0B0C0D0E09");
    stranger->Send(MessageTypeHandshake, msHello);
    ASSERT_TRUE(stranger->WaitFor(msAckHello));
    stranger->Send(MessageTypeHandshake, msOk); // ignored before a login
    stranger->Send(MessageTypeServiceCommand, msGetTableData, "Mandanten");
    stranger->Send(MessageTypeServiceCommand, msGetServiceOptions);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return CountStartingWith(Capture.Texts(ptError),
                                 QStringLiteral("TMessageHandlerService.InterpretMessage")) == 2;
    }));
    EXPECT_EQ(Capture.Texts(ptError).filter(QStringLiteral(" has bad State!")).size(), 2);

    // A logged-in client makes news; only logged-in clients hear of it.
    auto member = Ready();
    ASSERT_TRUE(member->WaitFor(msTakeClientList));
    Server().SendToAllClientsReceiveManagerConnect(true);
    Server().SendShutDownToAnyClients();
    Server().SendClientsToAll();
    ASSERT_TRUE(member->WaitFor(msServiceShutDown));
    ASSERT_TRUE(member->WaitFor(msTakeClientList, 2));
    // An answer sent after all that comes behind anything sent with it.
    stranger->Send(MessageTypeHandshake, msHello);
    ASSERT_TRUE(stranger->WaitFor(msAckHello, 2));
    EXPECT_EQ(stranger->Received().size(), 2u);

    // A service command after the accepted login but before msOk is obeyed.
    auto early = Connected("1000000003", "0A0B0C0D0E03");
    ASSERT_TRUE(early->Login(DefaultHash()));
    early->Send(MessageTypeServiceCommand, msGetTableData, "Mandanten");
    EXPECT_TRUE(early->WaitFor(msTakeTableData));
}

TEST_F(ClientServerTest, FramesBeforeTheLoginAreCappedSmall)
{
    TPatient patient(nullptr);
    patient.SetNachname(QByteArray(100 * 1024, 'x'));
    const QByteArray bigRow = patient.SaveToString();

    auto early = Connected();
    early->Send(MessageTypeHandshake, msHello, {}, bigRow);
    EXPECT_TRUE(early->WaitClosed());
    EXPECT_EQ(early->CountOf(msAckHello), 0);

    auto member = Ready("1000000002", "0A0B0C0D0E02");
    member->Send(MessageTypeServiceCommand, msTakeUpdatePatient, patient.ID(), bigRow, UpdateActionChange);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Patienten->Count() == 1; }));
    EXPECT_EQ(Patienten->GetItem(0)->Nachname().size(), 100 * 1024);
    EXPECT_TRUE(member->IsConnected());
}

TEST_F(ClientServerTest, OnlyALoginPushesOutAnOlderConnectionOfTheSameMachine)
{
    Server().LoginTimeout = 2 * TestSupport::PatientMs;
    auto first = Ready("1000000001", "0A0B0C0D0E01");

    // Quoting the address in the properties is not enough.
    auto second = Connected("1000000001", "0A0B0C0D0E01");
    second->Send(MessageTypeHandshake, msHello);
    TPartnerMessage properties;
    properties.FillDefaults();
    properties.IdentityID = "1000000001";
    properties.MacAddress = "0A0B0C0D0E01";
    second->Send(MessageTypeHandshake, msMyProperties, {}, properties.SaveToString());
    ASSERT_TRUE(second->WaitFor(msAckMyProperties));
    first->Send(MessageTypeServiceCommand, msGetTableData, "Mandanten");
    ASSERT_TRUE(first->WaitFor(msTakeTableData));
    EXPECT_TRUE(first->IsConnected());
    EXPECT_EQ(Server().ClientExistCount("0A0B0C0D0E01"), 2);

    // Its login does push the older one out, and the older is told why, so
    // that it does not come back to push the newer out in turn.
    second->Send(MessageTypeHandshake, msLogin, DefaultHash());
    ASSERT_TRUE(second->WaitFor(msAckLogin));
    EXPECT_TRUE(first->WaitClosed());
    EXPECT_EQ(first->CountOf(msDisconnectClientFromService), 1);
    EXPECT_EQ(second->CountOf(msDisconnectClientFromService), 0);
    EXPECT_TRUE(second->IsConnected());
    EXPECT_EQ(Capture.Texts().filter(QStringLiteral("Client ist double connected!")).size(), 1);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server().ClientExistCount("0A0B0C0D0E01") == 1; }));

    // Another user or another client identity on the same machine is another
    // workstation (a terminal server, a shared computer): both stay.
    auto otherUser = Connected("1000000001", "0A0B0C0D0E01");
    otherUser->Properties.WindowsUser = "Zweiter Benutzer";
    ASSERT_TRUE(otherUser->LoginAndOk(DefaultHash()));
    auto otherClient = Ready("1000000005", "0A0B0C0D0E01");
    for (auto* client : {otherUser.get(), otherClient.get()}) {
        client->Send(MessageTypeServiceCommand, msGetTableData, "Mandanten");
        EXPECT_TRUE(client->WaitFor(msTakeTableData));
        EXPECT_TRUE(client->IsConnected());
    }
    EXPECT_TRUE(second->IsConnected()) << "not pushed out by the other user's or identity's login";
    EXPECT_EQ(second->CountOf(msDisconnectClientFromService), 0);
    EXPECT_EQ(Capture.Texts().filter(QStringLiteral("Client ist double connected!")).size(), 1);

    // Machines whose address is unknown are not one machine.
    auto noMac1 = Ready("1000000003", "");
    auto noMac2 = Ready("1000000004", "");
    for (auto* client : {noMac1.get(), noMac2.get()}) {
        client->Send(MessageTypeServiceCommand, msGetTableData, "Mandanten");
        EXPECT_TRUE(client->WaitFor(msTakeTableData));
        EXPECT_TRUE(client->IsConnected());
    }
}

TEST_F(ClientServerTest, AtMostTwentyClientsAreLoggedInAndAnotherLoginFindsNoPlace)
{
    Server().TimerSendClientsToViewer()->setInterval(60000);
    std::vector<std::unique_ptr<TScriptedClient>> clients;
    for (int i = 0; i < TMessageHandlerService::MaxClientConnections; ++i)
        clients.push_back(
            Ready(QByteArray::number(1000000000 + i), "0A0B0C0D0E" + QByteArray::number(10 + i)));
    EXPECT_EQ(Server().ConnectedCount(), 20);

    Server().TimerSendClientsToViewer()->stop();
    auto refused = Connected("1000000099", "0A0B0C0D0E99");
    EXPECT_FALSE(refused->Login(DefaultHash()));
    EXPECT_TRUE(refused->WaitClosed());
    EXPECT_EQ(Server().ConnectedCount(), 20);
    EXPECT_FALSE(Server().TimerSendClientsToViewer()->isActive()) << "a refused connection changes no list";

    clients.pop_back();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server().ConnectedCount() == 19; }));
    auto again = Connected();
    EXPECT_TRUE(again->Login(DefaultHash()));
    EXPECT_EQ(Server().ConnectedCount(), 20);
}

// Accepted connections so far, as the protocol says: the counts of repeats
// waiting are written first.
int Accepts(const TProtocolCapture& Capture)
{
    ProtocolManager->FlushRepeats();
    return CountStartingWith(
        Capture.Texts(ptSocket),
        QStringLiteral("TMessageHandlerService.OnWSocketServerClientConnect... Client "));
}

TEST_F(ClientServerTest, AClientOnItsWayToTheLoginIsNotPushedOutByAFloodOfNewConnections)
{
    // Few places; nobody here idles long enough to count as stalled.
    Server().MaxPending = 3;
    Server().Stall = 2 * TestSupport::PatientMs;
    Server().LoginTimeout = 2 * TestSupport::PatientMs;
    auto member = Ready();
    auto good = Connected("1000000002", "0A0B0C0D0E02");
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    // More new connections than there are places, each taken in by the server.
    const auto wave = [&] {
        const int before = Accepts(Capture);
        for (int i = 0; i < 5; ++i) {
            flood.push_back(std::make_unique<QTcpSocket>());
            flood.back()->connectToHost(QStringLiteral("127.0.0.1"), Port);
        }
        return TestSupport::WaitUntil([&] { return Accepts(Capture) == before + 5; });
    };
    const TMessageCommand steps[][2] = {
        {msHello, msAckHello}, {msMyProperties, msAckMyProperties}, {msLogin, msAckLogin}};
    for (const auto& step : steps) {
        SCOPED_TRACE(SocketMessagesUtils::MessageCommandToString(step[0]).toStdString());
        ASSERT_TRUE(wave());
        ASSERT_NE(ServerSide(*good), nullptr) << "pushed out while logging in";
        if (step[0] == msMyProperties)
            good->Send(MessageTypeHandshake, msMyProperties, {}, TPartnerMessage().SaveToString());
        else
            good->Send(MessageTypeHandshake, step[0], step[0] == msLogin ? DefaultHash() : QByteArray());
        ASSERT_TRUE(good->WaitFor(step[1]));
    }
    EXPECT_TRUE(member->IsConnected());
    // The newcomers beyond the places were closed at once; the first two hold theirs.
    const QList<TTCPClientItemEx*> open = Server().Clients();
    EXPECT_EQ(std::count_if(open.begin(), open.end(),
                            [](const TTCPClientItemEx* Connection) { return !Connection->LoggedIn; }),
              2);
    EXPECT_GE(CountStartingWith(Capture.Texts(ptWarning),
                                QStringLiteral("TMessageHandlerService.CloseUnauthenticated... ")),
              TServerSocketBase::CloseLogLines);
}

TEST_F(ClientServerTest, ANewConnectionPushesOutARefusedLoginFirstThenTheStalledOneWithFewestStepsIdleLongest)
{
    Server().MaxPending = 3;
    Server().Stall = 0; // everybody counts as stalled
    Server().LoginTimeout = 2 * TestSupport::PatientMs;
    // A refusal that does not come during the test.
    Server().LoginDelayBase = Server().LoginDelayMax = 2 * TestSupport::PatientMs;
    const auto tlsDone = [](const TScriptedClient& Client) {
        return TestSupport::WaitUntil([&] {
            const TTCPClientItemEx* connection = ServerSide(Client);
            return connection && connection->LoginStep >= TTCPClientItemEx::StepTls;
        });
    };
    // From an address of its own: its refusal holds up the logins of its
    // address until it is answered.
    auto refused = ConnectedFrom(QStringLiteral("127.0.0.2"), "1000000001", "0A0B0C0D0E01");
    refused->Send(MessageTypeHandshake, msLogin, "0123456789ABCDEF0123456789ABCDEF");
    ASSERT_TRUE(
        TestSupport::WaitUntil([&] { return ServerSide(*refused) && ServerSide(*refused)->LoginPending; }));
    auto introduced = Connected("1000000002", "0A0B0C0D0E02");
    introduced->Send(MessageTypeHandshake, msHello);
    introduced->Send(MessageTypeHandshake, msMyProperties, {}, TPartnerMessage().SaveToString());
    ASSERT_TRUE(introduced->WaitFor(msAckMyProperties));
    auto tlsOnly = Connected("1000000003", "0A0B0C0D0E03");
    ASSERT_TRUE(tlsDone(*tlsOnly));

    // The refused login goes first, without its answer.
    auto first = Connected("1000000004", "0A0B0C0D0E04");
    EXPECT_TRUE(refused->WaitClosed());
    EXPECT_EQ(refused->CountOf(msBadPassword), 0);
    ASSERT_TRUE(tlsDone(*first));
    // Then, of the two with only TLS, the one idle longer.
    auto second = Connected("1000000005", "0A0B0C0D0E05");
    EXPECT_TRUE(tlsOnly->WaitClosed());
    ASSERT_TRUE(tlsDone(*second));
    auto third = Connected("1000000006", "0A0B0C0D0E06");
    EXPECT_TRUE(first->WaitClosed());
    // The one that went furthest is still there and logs in.
    EXPECT_TRUE(second->IsConnected());
    introduced->Send(MessageTypeHandshake, msLogin, DefaultHash());
    EXPECT_TRUE(introduced->WaitFor(msAckLogin));
}

TEST_F(ClientServerTest, AConnectionThatDoesNotLogInWithinItsTimeIsClosedByItsOwnTimer)
{
    // The member logs in with the usual time; only the connection after it
    // gets the short one.
    auto member = Ready();
    Server().LoginTimeout = 1000;
    auto lingering = Connected("1000000002", "0A0B0C0D0E02");
    lingering->Send(MessageTypeHandshake, msHello);
    lingering->Send(MessageTypeHandshake, msMyProperties, {}, TPartnerMessage().SaveToString());
    // Commands before the login keep nothing open either.
    lingering->Send(MessageTypeServiceCommand, msGetTableData, "Mandanten");
    EXPECT_TRUE(lingering->WaitClosed());
    EXPECT_TRUE(member->IsConnected());
    EXPECT_EQ(lingering->CountOf(msTakeTableData), 0);
}

TEST_F(ClientServerTest, WrongPasswordsFromOneAddressAreAnsweredMoreAndMoreSlowlyTheRightOneAtOnce)
{
    Server().LoginDelayBase = 40;
    Server().LoginDelayMax = 160;
    EXPECT_EQ(Server().LoginDelayMs(1), 40);
    EXPECT_EQ(Server().LoginDelayMs(3), 160);
    EXPECT_EQ(Server().LoginDelayMs(30), 160);

    // One guess after the other: each refusal waits for its delay.
    QElapsedTimer clock;
    clock.start();
    int expectedMs = 0;
    for (int i = 1; i <= 5; ++i) {
        auto guess = Connected();
        EXPECT_FALSE(guess->Login("0123456789ABCDEF0123456789ABCDEF"));
        EXPECT_TRUE(guess->WaitClosed());
        expectedMs += Server().LoginDelayMs(i);
    }
    EXPECT_GE(clock.elapsed(), expectedMs);

    // Guesses at once are each refused after their delay.
    std::vector<std::unique_ptr<TScriptedClient>> parallel;
    for (int i = 0; i < 3; ++i) {
        parallel.push_back(
            Connected(QByteArray::number(1000000010 + i), "0A0B0C0D0F0" + QByteArray::number(i)));
        parallel.back()->Send(MessageTypeHandshake, msHello);
        parallel.back()->Send(MessageTypeHandshake, msMyProperties, {}, TPartnerMessage().SaveToString());
        ASSERT_TRUE(parallel.back()->WaitFor(msAckMyProperties));
    }
    clock.restart();
    for (auto& guess : parallel)
        guess->Send(MessageTypeHandshake, msLogin, "0123456789ABCDEF0123456789ABCDEF");
    for (auto& guess : parallel)
        EXPECT_TRUE(guess->WaitFor(msBadPassword));
    EXPECT_GE(clock.elapsed(), 160);

    // The right password is not held up by the failures before it: it is
    // accepted before the frame behind it is read.
    auto right = Connected("1000000002", "0A0B0C0D0E02");
    EXPECT_TRUE(right->LoginAtOnce(DefaultHash()));

    // While a refusal for the same address waits (another workstation of
    // the machine with a wrong stored password), a login of that address
    // waits for it, unchecked. That refusal does not come during the test.
    Server().LoginDelayBase = Server().LoginDelayMax = 2 * TestSupport::PatientMs;
    auto pending = Connected("1000000003", "0A0B0C0D0E03");
    pending->Send(MessageTypeHandshake, msLogin, "0123456789ABCDEF0123456789ABCDEF");
    ASSERT_TRUE(
        TestSupport::WaitUntil([&] { return ServerSide(*pending) && ServerSide(*pending)->LoginPending; }));
    auto welcome = Connected("1000000004", "0A0B0C0D0E04");
    welcome->Send(MessageTypeHandshake, msLogin, DefaultHash());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server().WaitingLogins() == 1; }));
    EXPECT_FALSE(ServerSide(*welcome)->LoggedIn);

    // The login time does not cut a pending refusal off (the refusal closes
    // the connection once it is answered); a waiting login it closes.
    Server().LoginTimeout = 0;
    Server().CheckDeadClients();
    ASSERT_NE(ServerSide(*pending), nullptr);
    EXPECT_FALSE(ServerSide(*pending)->IsClosing());
    EXPECT_TRUE(welcome->WaitClosed());
    EXPECT_EQ(welcome->CountOf(msAckLogin) + welcome->CountOf(msBadPassword), 0);
}

TEST_F(ClientServerTest, ParallelGuessesFromOneAddressAreCheckedOneAtATime)
{
    Server().LoginDelayBase = 40;
    Server().LoginDelayMax = 160;
    Server().LoginTimeout = 2 * TestSupport::PatientMs;
    std::vector<std::unique_ptr<TScriptedClient>> guesses;
    for (int i = 0; i < 6; ++i) {
        guesses.push_back(
            Connected(QByteArray::number(1000000010 + i), "0A0B0C0D0F0" + QByteArray::number(i)));
        guesses.back()->Send(MessageTypeHandshake, msHello);
        guesses.back()->Send(MessageTypeHandshake, msMyProperties, {}, TPartnerMessage().SaveToString());
        ASSERT_TRUE(guesses.back()->WaitFor(msAckMyProperties));
    }
    QElapsedTimer clock;
    clock.start();
    for (auto& guess : guesses)
        guess->Send(MessageTypeHandshake, msLogin, "0123456789ABCDEF0123456789ABCDEF");
    // Each is checked and answered, but only after the refusal before it:
    // the delays add up instead of running side by side.
    int delays = 0;
    for (int failures = 1; failures <= int(guesses.size()); ++failures)
        delays += Server().LoginDelayMs(failures);
    for (auto& guess : guesses)
        EXPECT_TRUE(guess->WaitFor(msBadPassword));
    EXPECT_GE(clock.elapsed(), delays);
    EXPECT_EQ(Server().WaitingLogins(), 0);

    // A guess whose turn would come after its login time is closed
    // unchecked, without an answer.
    Server().LoginDelayBase = Server().LoginDelayMax = 2 * TestSupport::PatientMs;
    auto first = Connected("1000000020", "0A0B0C0D0F20");
    first->Send(MessageTypeHandshake, msLogin, "0123456789ABCDEF0123456789ABCDEF");
    ASSERT_TRUE(
        TestSupport::WaitUntil([&] { return ServerSide(*first) && ServerSide(*first)->LoginPending; }));
    auto late = Connected("1000000021", "0A0B0C0D0F21");
    late->Send(MessageTypeHandshake, msLogin, "0123456789ABCDEF0123456789ABCDEF");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server().WaitingLogins() == 1; }));
    Server().LoginTimeout = 0;
    Server().CheckDeadClients();
    EXPECT_TRUE(late->WaitClosed());
    EXPECT_EQ(late->CountOf(msBadPassword), 0);
}

TEST_F(ClientServerTest, WhenManyAddressesFailTheirGuessesAreCheckedOneAtATimeAndKnownAddressesGoOn)
{
    Server().AlarmDelay = 100;
    Server().LoginTimeout = 2 * TestSupport::PatientMs;
    // 127.0.0.1 has logged in before.
    auto member = Ready();
    const auto introduced = [&](int Number) {
        auto guess =
            ConnectedFrom(QStringLiteral("127.0.0.%1").arg(Number), QByteArray::number(1000000000 + Number),
                          "0A0B0C0D0F" + QByteArray::number(10 + Number));
        guess->Send(MessageTypeHandshake, msHello);
        guess->Send(MessageTypeHandshake, msMyProperties, {}, TPartnerMessage().SaveToString());
        EXPECT_TRUE(guess->WaitFor(msAckMyProperties));
        return guess;
    };
    std::vector<std::unique_ptr<TScriptedClient>> guesses;
    const int addresses = TServerSocketBase::AlarmAddresses + 3;
    for (int i = 0; i < addresses; ++i)
        guesses.push_back(introduced(2 + i));
    EXPECT_FALSE(Server().LoginAlarm());
    QElapsedTimer clock;
    clock.start();
    for (auto& guess : guesses)
        guess->Send(MessageTypeHandshake, msLogin, "0123456789ABCDEF0123456789ABCDEF");
    // From the alarm on, each refusal waited for the one before and for the
    // alarm's delay.
    for (auto& guess : guesses)
        EXPECT_TRUE(guess->WaitFor(msBadPassword));
    EXPECT_TRUE(Server().LoginAlarm());
    EXPECT_GE(clock.elapsed(), (addresses - TServerSocketBase::AlarmAddresses + 1) * Server().AlarmDelay);

    // While an alarm's refusal waits (it does not come during the test), a
    // known address logs in at once and a new one waits its turn.
    Server().AlarmDelay = 2 * TestSupport::PatientMs;
    auto guess = introduced(30);
    guess->Send(MessageTypeHandshake, msLogin, "0123456789ABCDEF0123456789ABCDEF");
    ASSERT_TRUE(
        TestSupport::WaitUntil([&] { return ServerSide(*guess) && ServerSide(*guess)->LoginPending; }));
    auto known = Connected("1000000002", "0A0B0C0D0E02");
    EXPECT_TRUE(known->LoginAtOnce(DefaultHash()));
    auto newcomer = introduced(40);
    newcomer->Send(MessageTypeHandshake, msLogin, DefaultHash());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server().WaitingLogins() == 1; }));
    EXPECT_FALSE(ServerSide(*newcomer)->LoggedIn);
}

TEST_F(ClientServerTest, LoggedInClientsTakeTurnsSoOneClientsBacklogDoesNotHoldUpAnothersAnswer)
{
    auto busy = Ready("1000000001", "0A0B0C0D0E01");
    auto other = Ready("1000000002", "0A0B0C0D0E02");
    ASSERT_TRUE(busy->WaitFor(msTakeClientList) && other->WaitFor(msTakeClientList));
    other->ClearReceived();
    // A backlog of changes that every other installation hears of, and the
    // other client's question, both read before either is handled.
    constexpr int Changes = 200;
    QByteArray backlog;
    std::vector<QByteArray> ids;
    for (int i = 0; i < Changes; ++i) {
        TMandanten scratch;
        TMandant* row = scratch.Add();
        ids.push_back(row->ID());
        const QByteArray payload = busy->Message(MessageTypeServiceCommand, msTakeUpdateReceiverMandant,
                                                 row->ID(), row->SaveToString(), UpdateActionChange)
                                       ->SaveToString();
        backlog += QByteArray::number(payload.size()) + ';' + payload;
    }
    const QByteArray question = other->Message(MessageTypeServiceCommand, msGetServiceValues)->SaveToString();
    ServerSide(*busy)->SocketRW->ProcessChunk(backlog);
    ServerSide(*other)->SocketRW->ProcessChunk(QByteArray::number(question.size()) + ';' + question);

    ASSERT_TRUE(other->WaitFor(msBroadCastReceiverMandant, Changes));
    ASSERT_TRUE(other->WaitFor(msTakeServiceValues));
    // The answer came after the first change of the backlog, not after all.
    int before = 0;
    for (const auto& message : other->Received()) {
        if (message->Command == msTakeServiceValues)
            break;
        ++before;
    }
    EXPECT_LE(before, 1);
    // The backlog was handled whole and in order.
    int next = 0;
    for (const auto& message : other->Received())
        if (message->Command == msBroadCastReceiverMandant) {
            EXPECT_EQ(message->Parameter1, ids[next++]);
        }
    EXPECT_EQ(ReceiverMandanten->Count(), Changes);
}

TEST_F(ClientServerTest, WhatAClientSentBeforeItLeftIsHandledAfterItsConnectionClosed)
{
    auto leaving = Ready();
    constexpr int Changes = 300;
    for (int i = 0; i < Changes; ++i) {
        TPatienten scratch;
        TPatient* row = scratch.Add();
        leaving->Send(MessageTypeServiceCommand, msTakeUpdatePatient, row->ID(), row->SaveToString(),
                      UpdateActionChange);
    }
    // Handed to the network whole (the socket's own close may drop what it
    // has not encrypted yet), then the workstation goes at once.
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return leaving->Socket()->bytesToWrite() + leaving->Socket()->encryptedBytesToWrite() == 0; }));
    leaving->Socket()->disconnectFromHost();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server().ConnectedCount() == 0; }));
    EXPECT_EQ(Patienten->Count(), Changes);
}

// A frame larger than one turn's read is taken over several turns: in its
// middle the server answers another client, and the frame arrives exactly as
// sent, also when its sender leaves before the server has read it all.
TEST_F(ClientServerTest, AFrameLargerThanOneTurnsReadIsTakenInTurnsWhileOthersAreAnswered)
{
    QByteArray zusatz(6 * TServerSocketBase::ReadTurnBytes + 123, Qt::Uninitialized);
    for (qsizetype i = 0; i < zusatz.size(); ++i)
        zusatz[i] = char('a' + (i * 31 + i / 1000) % 26);
    for (const bool leaves : {false, true}) {
        SCOPED_TRACE(leaves ? "the sender leaves mid-frame" : "the sender stays");
        auto sender = Ready("1000000001", "0A0B0C0D0E01");
        auto other = Ready("1000000002", "0A0B0C0D0E02");
        ASSERT_TRUE(sender->WaitFor(msTakeClientList) && other->WaitFor(msTakeClientList));
        TPatienten scratch;
        TPatient* row = scratch.Add();
        row->SetZusatz(zusatz);
        int held = 0;
        bool hold = true;
        Server().HoldReading = [&](const TTCPClientItemEx&) {
            held += hold ? 1 : 0;
            return hold;
        };
        sender->Send(MessageTypeServiceCommand, msTakeUpdatePatient, row->ID(), row->SaveToString(),
                     UpdateActionChange);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return held > 0; }));
        TTCPClientItemEx* side = ServerSide(*sender);
        ASSERT_TRUE(side && side->SocketRW);
        EXPECT_EQ(side->SocketRW->SocketReadState(), SocketReadStateReading);
        EXPECT_LT(side->SocketRW->ReadBytes(), side->SocketRW->ExpectedBytes());

        other->Send(MessageTypeServiceCommand, msGetServiceValues);
        ASSERT_TRUE(other->WaitFor(msTakeServiceValues));
        EXPECT_EQ(Patienten->Count(), 0);
        if (leaves)
            sender->Socket()->disconnectFromHost();
        hold = false;
        ASSERT_TRUE(TestSupport::WaitUntil([] { return Patienten->Count() == 1; }));
        EXPECT_EQ(Patienten->GetItem(0)->Zusatz(), zusatz);
        Server().HoldReading = nullptr;
        sender.reset();
        other.reset();
        ASSERT_TRUE(TestSupport::WaitUntil([] { return Server().ConnectedCount() == 0; }));
        Patienten->Clear();
    }
}

// The service stops while a client's messages still wait for their turn:
// they are handled by nobody, and the stop does not crash on them (the part of
// the server that handles them is gone before its connections close).
TEST_F(ClientServerTest, AServerThatGoesWithMessagesWaitingForTheirTurnLeavesThemUnhandled)
{
    auto client = Ready();
    QByteArray backlog;
    for (int i = 0; i < 50; ++i) {
        TPatienten scratch;
        TPatient* row = scratch.Add();
        const QByteArray payload = client
                                       ->Message(MessageTypeServiceCommand, msTakeUpdatePatient, row->ID(),
                                                 row->SaveToString(), UpdateActionChange)
                                       ->SaveToString();
        backlog += QByteArray::number(payload.size()) + ';' + payload;
    }
    ServerSide(*client)->SocketRW->ProcessChunk(backlog);
    ASSERT_FALSE(ServerSide(*client)->Inbox.empty());
    const int handled = Patienten->Count();
    delete MessageHandlerService;
    MessageHandlerService = nullptr;
    EXPECT_EQ(Patienten->Count(), handled);
}

TEST_F(ClientServerTest, NoRefusalWaitsLongerThanTheLoginTime)
{
    // As the service makes it, not as the fixture shortened it.
    TMessageHandlerService server;
    for (int failures = 1; failures <= 40; ++failures)
        EXPECT_LT(server.LoginDelayMs(failures), server.LoginTimeout) << failures;
}

TEST_F(ClientServerTest, ClosedConnectionsWithoutLoginAreLoggedOneLineEachAndSummedUpUnderAFlood)
{
    // Long enough for the flood below on a loaded machine.
    Server().CloseLogWindow = 8000;
    // Ten places, and whoever holds one without a step makes way.
    Server().MaxPending = 10;
    Server().Stall = 0;
    const auto closeLines = [&] {
        return CountStartingWith(Capture.Texts(ptWarning),
                                 QStringLiteral("TMessageHandlerService.CloseUnauthenticated... "));
    };
    // Plain connections that never start TLS: each beyond the places of
    // those without login pushes out the one idle longest.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 25; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QStringLiteral("127.0.0.1"), Port);
    }
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return std::all_of(silent.begin(), silent.end(), [](const auto& S) {
            return S->state() == QAbstractSocket::ConnectedState ||
                   S->state() == QAbstractSocket::UnconnectedState;
        });
    }));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return closeLines() == TServerSocketBase::CloseLogLines; }));
    Server().CloseConnectionsWithoutProperties();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server().ConnectedCount() == 0; }));
    // Ten lines, then one line for the rest at the end of the window.
    EXPECT_EQ(closeLines(), TServerSocketBase::CloseLogLines);
    ASSERT_TRUE(
        TestSupport::WaitUntil([&] { return closeLines() == TServerSocketBase::CloseLogLines + 1; }, 30000));
    EXPECT_TRUE(Capture.Texts(ptWarning).last().contains(QStringLiteral("weitere 15 nicht angemeldete")))
        << Capture.Texts(ptWarning).last().toStdString();

    // The next window starts afresh.
    QTcpSocket late;
    late.connectToHost(QStringLiteral("127.0.0.1"), Port);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server().ConnectedCount() == 1; }));
    Server().CloseConnectionsWithoutProperties();
    EXPECT_EQ(closeLines(), TServerSocketBase::CloseLogLines + 2);
}

// A burst of connections from one address that never log in, on the client
// port and on the partner port, plain TCP opened and closed or a TLS
// handshake that fails: each kind of line is written once and then counted,
// so the protocol gets a few lines a second, not four per connection, and the
// counts add up to every connection.
TEST_F(ClientServerTest, ABurstOfConnectionsThatNeverLogInCostsAFewLinesASecond)
{
    TReceiveManager partnerServer;
    ASSERT_TRUE(partnerServer.InitialisizeServerSocket());
    ASSERT_TRUE(partnerServer.ActivateSocketServer("127.0.0.1", 0));
    constexpr int Connections = 200;
    // Opened together, so that the burst is quick.
    constexpr int Wave = 20;
    // Each kind of line: its first and a count a second; and the lines about
    // closed connections, which have a limit of their own.
    constexpr int LinesASecond = 16;
    const struct
    {
        const char* Name;
        TServerSocketBase* Server;
        QString ClassName;
    } servers[] = {
        {"client port", &Server(), QStringLiteral("TMessageHandlerService")},
        {"partner port", &partnerServer, QStringLiteral("TReceiveManager")},
    };
    const struct
    {
        const char* Name;
        QByteArray Sent; // empty: closed by the peer
    } bursts[] = {
        {"opened and closed", {}},
        {"a TLS handshake that fails", "GET / HTTP/1.0\r\n\r\n"},
    };
    for (const auto& server : servers)
        for (const auto& burst : bursts) {
            SCOPED_TRACE(std::string(server.Name) + ", " + burst.Name);
            Capture.Clear();
            QElapsedTimer clock;
            clock.start();
            for (int done = 0; done < Connections; done += Wave) {
                std::vector<std::unique_ptr<QTcpSocket>> wave;
                for (int i = 0; i < Wave; ++i) {
                    wave.push_back(std::make_unique<QTcpSocket>());
                    wave.back()->connectToHost(QStringLiteral("127.0.0.1"), server.Server->ListenPort());
                }
                ASSERT_TRUE(TestSupport::WaitUntil([&] {
                    return std::all_of(wave.begin(), wave.end(), [](const auto& S) {
                        return S->state() == QAbstractSocket::ConnectedState;
                    });
                }));
                for (const auto& socket : wave)
                    if (burst.Sent.isEmpty())
                        socket->disconnectFromHost();
                    else
                        socket->write(burst.Sent);
                // The server closes a connection whose handshake failed.
                ASSERT_TRUE(TestSupport::WaitUntil([&] {
                    return std::all_of(wave.begin(), wave.end(), [](const auto& S) {
                        return S->state() == QAbstractSocket::UnconnectedState;
                    });
                }));
            }
            const QString connected =
                server.ClassName +
                QStringLiteral(".OnWSocketServerClientConnect... Client 127.0.0.1 connect");
            const QString gone =
                server.ClassName +
                QStringLiteral(".OnWSocketServerClientDisconnect... Client disconnect 127.0.0.1");
            ASSERT_TRUE(TestSupport::WaitUntil([&] {
                return Capture.Counted(ptSocket, connected) == Connections &&
                       Capture.Counted(ptSocket, gone) == Connections;
            })) << Capture.Counted(ptSocket, connected)
                << " connected, " << Capture.Counted(ptSocket, gone) << " gone";
            const qint64 elapsed = clock.elapsed();
            EXPECT_LE(int(Capture.Entries().size()), LinesASecond * (3 + elapsed / 1000))
                << elapsed << " ms:\n"
                << Capture.Texts().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(server.Server->ConnectedCount(), 0);
        }
}

TEST_F(ClientServerTest, TheFloodCheckClosesConnectionsThatSentNoProperties)
{
    Server().TimerSendClientsToViewer()->setInterval(60000);
    auto silent1 = Connected();
    auto helloOnly = Connected();
    helloOnly->Send(MessageTypeHandshake, msHello);
    ASSERT_TRUE(helloOnly->WaitFor(msAckHello));
    auto talking = Connected();
    talking->Send(MessageTypeHandshake, msMyProperties, {}, TPartnerMessage().SaveToString());
    ASSERT_TRUE(talking->WaitFor(msAckMyProperties));
    TScriptedClient plain(Pki); // never even starts TLS
    ASSERT_TRUE(plain.ConnectPlain(Port));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server().ConnectedCount() == 4; }));

    EXPECT_EQ(Server().CloseConnectionsWithoutProperties(), 3);
    EXPECT_TRUE(silent1->WaitClosed());
    EXPECT_TRUE(helloOnly->WaitClosed());
    EXPECT_TRUE(plain.WaitClosed());
    EXPECT_TRUE(talking->IsConnected());
    EXPECT_EQ(Server().ConnectedCount(), 1);
    EXPECT_FALSE(Server().TimerSendClientsToViewer()->isActive()) << "closed by the check: no list";

    // One that its client closes brings the list to the others.
    auto member = Ready("1000000002", "0A0B0C0D0E02");
    Server().TimerSendClientsToViewer()->stop();
    talking.reset();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server().ConnectedCount() == 1; }));
    EXPECT_TRUE(Server().TimerSendClientsToViewer()->isActive());
}

TEST_F(ClientServerTest, AFewSlowNewcomersAreLeftToTheLoginTimeoutAndManyAreClosed)
{
    // The partner server's check: a partner whose handshake is slow must not
    // be cut at every try; garbage and a flood still are.
    Server().TimerSendClientsToViewer()->setInterval(60000);
    auto silent = Connected();
    auto helloOnly = Connected();
    helloOnly->Send(MessageTypeHandshake, msHello);
    ASSERT_TRUE(helloOnly->WaitFor(msAckHello));
    auto garbage = Connected(); // half a frame, never more
    garbage->SendRaw("999;abc");
    auto commanding = Connected();
    commanding->Send(MessageTypeServiceCommand, msGetClientList);
    auto talking = Connected();
    talking->Send(MessageTypeHandshake, msMyProperties, {}, TPartnerMessage().SaveToString());
    ASSERT_TRUE(talking->WaitFor(msAckMyProperties));
    const auto anyClient = [&](auto Test) {
        const QList<TTCPClientItemEx*> clients = Server().Clients();
        return std::any_of(clients.begin(), clients.end(), Test);
    };
    // Both have been read before the check looks.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return Server().ConnectedCount() == 5 && anyClient([](const TTCPClientItemEx* C) {
                   return C->LastMessageCommand == msGetClientList;
               }) &&
               anyClient([](const TTCPClientItemEx* C) {
                   return C->SocketRW && C->SocketRW->SocketReadState() == SocketReadStateReading;
               });
    }));

    EXPECT_EQ(Server().CloseConnectionsWithoutProperties(5), 2);
    EXPECT_TRUE(garbage->WaitClosed());
    EXPECT_TRUE(commanding->WaitClosed());
    EXPECT_TRUE(silent->IsConnected());
    EXPECT_TRUE(helloOnly->IsConnected());

    // Five at once are a flood: every one without properties goes.
    std::vector<std::unique_ptr<ServiceTestSupport::TScriptedClient>> more;
    for (int i = 0; i < 3; ++i)
        more.push_back(Connected());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server().ConnectedCount() == 6; }));
    EXPECT_EQ(Server().CloseConnectionsWithoutProperties(5), 5);
    EXPECT_TRUE(silent->WaitClosed());
    EXPECT_TRUE(helloOnly->WaitClosed());
    for (const auto& client : more)
        EXPECT_TRUE(client->WaitClosed());
    EXPECT_TRUE(talking->IsConnected());
}

TEST_F(ClientServerTest, AFurtherTriggerDoesNotPostponeTheClientList)
{
    QTimer* timer = Server().TimerSendClientsToViewer();
    timer->setInterval(60000);
    Server().TriggerClientList();
    ASSERT_TRUE(timer->isActive());
    TestSupport::ProcessEventsFor(30);
    const int remaining = timer->remainingTime();
    Server().TriggerClientList();
    EXPECT_LE(timer->remainingTime(), remaining);
}

TEST_F(ClientServerTest, ABrokenFrameClosesOnlyItsConnection)
{
    const struct
    {
        const char* Case;
        QByteArray Bytes;
    } cases[] = {
        {"length prefix with a letter", "12x;abcdefghijkl"},
        {"length prefix without digits", ";abc"},
        {"payload that is no message", "5;abcde"},
    };
    auto bystander = Ready("1000000002", "0A0B0C0D0E02");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        auto breaker = Ready();
        breaker->SendRaw(c.Bytes);
        EXPECT_TRUE(breaker->WaitClosed());
        bystander->Send(MessageTypeServiceCommand, msGetTableData, "Mandanten");
        EXPECT_TRUE(bystander->WaitFor(msTakeTableData));
        bystander->ClearReceived();
    }
    EXPECT_TRUE(bystander->IsConnected());
}

TEST_F(ClientServerTest, ConnectionsThatDoNotLogInAreClosedByTheDeadClientCheck)
{
    // Within its time however long the test takes, until the time is cut.
    Server().LoginTimeout = 2 * TestSupport::PatientMs;
    auto member = Ready();
    auto lingering = Connected("1000000002", "0A0B0C0D0E02");
    lingering->Send(MessageTypeHandshake, msMyProperties, {}, TPartnerMessage().SaveToString());
    ASSERT_TRUE(lingering->WaitFor(msAckMyProperties));

    Server().CheckDeadClients();
    // Answered after the check: it was left open.
    lingering->Send(MessageTypeHandshake, msHello);
    EXPECT_TRUE(lingering->WaitFor(msAckHello)) << "still within its time";
    EXPECT_TRUE(lingering->IsConnected());

    Server().LoginTimeout = 0;
    Server().CheckDeadClients();
    EXPECT_TRUE(lingering->WaitClosed());
    EXPECT_TRUE(member->IsConnected());
}

TEST_F(ClientServerTest, KeepAliveAndStopAnnouncementsAreOnlyNoted)
{
    auto client = Ready();
    ASSERT_TRUE(client->WaitFor(msTakeClientList));
    client->ClearReceived();
    client->Send(MessageTypeHandshake, msKeepAlive);
    client->Send(MessageTypeHandshake, msClientShutDown);
    client->Send(MessageTypeHandshake, msGetTableData); // no handshake command
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return !Capture.Texts(ptError)
                    .filter(QStringLiteral(
                        "Unbekanntes Command bei MessageTypeHandshakeService (msGetTableData)!"))
                    .isEmpty();
    }));
    TTCPClientItemEx* connection = Server().Clients().value(0);
    EXPECT_TRUE(connection->Stopped);
    EXPECT_EQ(connection->LastMessageCommand, msGetTableData);
    EXPECT_TRUE(client->Received().empty());
    EXPECT_EQ(Capture.Texts().filter(QStringLiteral("send KeepAlive [1000000001]")).size(), 1);
}

// A message whose record cannot be written.
class TUnwritableMessage : public TSocketMessage
{
public:
    bool SaveToStream(QIODevice&) override { return false; }
};

TEST_F(ClientServerTest, SendStringCountsEveryMessageAndNeverSendsAnEmptyFrame)
{
    TTCPClientItemEx unconnected;
    TSocketMessage message;
    EXPECT_EQ(unconnected.SendString(message), 0);
    EXPECT_EQ(unconnected.MessageCounter, 1);
    EXPECT_EQ(message.Counter, 1);
    EXPECT_GT(unconnected.OutputBytes, 0);

    auto client = Ready();
    ASSERT_TRUE(client->WaitFor(msTakeClientList));
    client->ClearReceived();
    TTCPClientItemEx* connection = Server().Clients().value(0);
    const qint32 counter = connection->MessageCounter;
    TUnwritableMessage unwritable;
    unwritable.Command = msTakeTableData;
    EXPECT_EQ(connection->SendString(unwritable), 0);
    EXPECT_EQ(connection->MessageCounter, counter + 1);
    EXPECT_EQ(Capture.Texts(ptError)
                  .filter(QStringLiteral("TTCPClientItemEx.SendString... Nachricht msTakeTableData"))
                  .size(),
              1);

    // Nothing reached the client: the next message is read as the next one.
    auto next = TServerSocketBase::CreateSocketMessage(nullptr, MessageTypeServiceCommand, msServiceShutDown);
    EXPECT_GT(connection->SendString(std::move(next)), 0);
    ASSERT_TRUE(client->WaitFor(msServiceShutDown));
    EXPECT_EQ(client->Received().size(), 1u);
    EXPECT_TRUE(client->IsConnected());
}

TEST_F(ClientServerTest, TheServerDoesNotStartWithoutItsTlsFiles)
{
    delete MessageHandlerService;
    delete SSLManager;
    SSLManager = new TSSLManager;
    MessageHandlerService = new TMessageHandlerService;
    ASSERT_TRUE(QFile::remove(Program.File(QStringLiteral("01cert.pem"))));
    Capture.Clear();
    EXPECT_FALSE(Server().InitialisizeServerSocket());
    EXPECT_FALSE(Server().ActivateSocketServer("127.0.0.1", 0));
    EXPECT_FALSE(Server().IsActive());
    EXPECT_EQ(Capture.Texts(ptError).filter(QStringLiteral("01cert.pem fehlt")).size(), 1);
    EXPECT_EQ(Capture.Texts(ptError).filter(QStringLiteral("der Server wurde nicht erzeugt!")).size(), 1);
}

TEST_F(ClientServerTest, ListeningStopsAndStartsAgain)
{
    auto client = Ready();
    Server().DeactivateSocketServer();
    EXPECT_FALSE(Server().IsActive());
    EXPECT_EQ(Server().ListenPort(), 0);
    EXPECT_TRUE(client->IsConnected()) << "open connections stay";
    TScriptedClient late(Pki);
    late.Socket()->connectToHost(QStringLiteral("127.0.0.1"), Port);
    EXPECT_TRUE(late.WaitClosed());

    EXPECT_FALSE(Server().ActivateSocketServer("no address", Port));
    EXPECT_FALSE(Server().ActivateSocketServer("127.0.0.1", 70000));
    ASSERT_TRUE(Server().ActivateSocketServer("127.0.0.1", Port));
    auto again = Ready("1000000002", "0A0B0C0D0E02");
    EXPECT_TRUE(again->IsConnected());
}

} // namespace
