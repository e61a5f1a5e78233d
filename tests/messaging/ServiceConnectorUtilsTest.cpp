// The client's link to its service against a scripted service over real TLS
// on the loopback interface.
#include "messaging/ServiceConnectorUtils.h"

#include "core/ComputerUtils.h"
#include "core/DateTimeUtils.h"
#include "core/SecurityUtils.h"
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
#include "messaging/TableUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/CodePage.h"
#include "platform/Folders.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/messaging/RecordTestSupport.h"
#include "tests/messaging/ScriptedPeer.h"
#include "tests/support/TlsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

using namespace RecordTestSupport;
using TestSupport::WaitUntil;

// The options hold this hash, the client sends it in msLogin and the peer compares it byte for
// byte; the plain word appears nowhere else in these tests.
const QByteArray Password = TSecurityManager::CreateIndyHash("Dienst-Passwort");

// What the scripted service holds: one table of each kind with rows of its
// own, sent whole when the client asks for it.
struct TServiceTables
{
    TMandanten Mandanten;
    TMandanten ReceiverMandanten;
    TSendJobs SendJobs;
    TReceiveJobs ReceiveJobs;
    TTeilnehmers Teilnehmers;
    TPatienten ReceiverPatienten;
    TBefundJobs BefundJobs;
    TBefundJobs ReceiverBefundJobs;
    TPatienten Patienten;
    TConnections Connections;

    // The seeds run on from table to table: Mandanten gets 1 and 2, ReceiverMandanten 3 and 4,
    // Connections 19 and 20. Tables of the same type therefore hold different rows, and a table
    // delivered into the wrong place shows up in the comparison.
    TServiceTables()
    {
        int seed = 1;
        for (TStreamableCollection* table : All())
            for (int i = 0; i < 2; ++i)
                FillAllFields(*table->Add(), seed++);
    }

    // The order has to be that of TServiceConnector::TableNames, because Serve finds a table by
    // the index of its name.
    std::vector<TStreamableCollection*> All()
    {
        return {&Mandanten,         &ReceiverMandanten, &SendJobs,           &ReceiveJobs, &Teilnehmers,
                &ReceiverPatienten, &BefundJobs,        &ReceiverBefundJobs, &Patienten,   &Connections};
    }
};

// Reads the global pointers at the time of the call, in the order of TServiceTables::All, so that
// one index means the same table on both sides.
std::vector<TStreamableCollection*> ClientTables()
{
    return {Mandanten,         ReceiverMandanten, SendJobs,           ReceiveJobs, Teilnehmers,
            ReceiverPatienten, BefundJobs,        ReceiverBefundJobs, Patienten,   Connections};
}

// Joins a client made of the global objects with a scripted peer in one thread and one event loop.
// Nothing sent by either side is handled until a test waits, so a test can queue several messages
// and then look at their joint result.
class ServiceConnectorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The members are built by now: the globals exist and the peer is listening, so its port
        // can be entered into the options.
        Options->SetServiceIP("127.0.0.1");
        Options->SetServicePort(Peer.Port());
        Options->SetServicePasswort(Password);
        Options->SetIdentityID("1000000077");
        Options->SetArbeitslplatzName(Ansi("Empfang"));
        Peer.ServeHandshake(Password);
        // Serve sees every message after the handshake script, the handshake's own included, and
        // passes over what it has no answer for.
        Peer.OnMessage = [this](TScriptedPeer& P, TSocketMessage& Message) { Serve(P, Message); };
        // The counter is not reset by a new connection; a test that logs in twice waits for 2.
        MyEventHandler->OnTablesAreLoaded = [this](void* Sender) {
            EXPECT_EQ(Sender, ServiceConnector);
            ++TablesLoaded;
        };
        MyEventHandler->OnServiceOptionsIsLoaded = [this](void*) { ++OptionsLoaded; };
        MyEventHandler->OnUpdateReceiveManagerConnected = [this](void*, bool Connected) {
            ReceiveManager.push_back(Connected);
        };
        MyEventHandler->OnUpdateMainView = [this](void*) { ++MainViewUpdates; };
    }

    // The service's side after the login: Ok brings the options and the
    // receive manager's state, each table request its table.
    void Serve(TScriptedPeer& P, TSocketMessage& Message)
    {
        // msOk is what the client sends once its login is accepted. The \"True\" sent here is the
        // first entry of ReceiveManager, so a test that later waits for another state counts from
        // one.
        if (Message.Command == msOk) {
            TServiceOptions options;
            options.SetIdentityID("1000000001");
            P.Send(MessageTypeServiceCommand, msTakeServiceOptions, {}, {}, {}, {}, options.SaveToString());
            P.Send(MessageTypeServiceCommand, msReceiveManagerConnect, "True");
        }
        if (Message.Command != msGetTableData)
            return;
        // The index found here is the link between the name asked for and the table in
        // TServiceTables::All.
        const auto names = std::begin(TServiceConnector::TableNames);
        const auto found = std::find_if(names, std::end(TServiceConnector::TableNames),
                                        [&](const char* Name) { return Message.Parameter1 == Name; });
        // Ends the handler for an unknown name, before the end iterator could be turned into an
        // index beyond the tables.
        ASSERT_NE(found, std::end(TServiceConnector::TableNames)) << Message.Parameter1.constData();
        // The client compares the names ignoring case.
        const QByteArray name = Message.Parameter1 == "Patienten" ? "patienten" : Message.Parameter1;
        // The answer carries the table's name in Parameter1 and the whole table as its record. The
        // client does not ask for its next table before this one has come, so leaving out an
        // answer would stop the load.
        P.Send(MessageTypeServiceCommand, msTakeTableData, name, {}, {}, {},
               Service.All()[std::size_t(found - names)]->SaveToString());
    }

    // Connects and waits until the tenth table is in.
    void LoginAndLoad(int Loaded = 1)
    {
        // Loaded is the total number of completed loads in the test, so a second login has to pass
        // 2.
        ServiceConnector->InitialisizeSocket();
        // DoConnect gives false here although the link does come up, because connecting goes on in
        // the event loop. Success shows in the loaded tables and not in the return value.
        EXPECT_FALSE(ServiceConnector->DoConnect(Options->ServiceIP(), Options->ServicePort()));
        // A timeout ends only this helper; the calling test runs on and fails at its own checks.
        ASSERT_TRUE(WaitUntil([&] { return TablesLoaded == Loaded; }));
    }

    // Collects the names over all connections in the order of arrival, so a second load appends
    // its ten behind the first ten.
    std::vector<QByteArray> TablesAsked() const
    {
        std::vector<QByteArray> names;
        for (const TSocketMessage* message : Peer.Messages(msGetTableData))
            names.push_back(message->Parameter1);
        return names;
    }

    // Needs at least one received message, which holds for every caller after LoginAndLoad.
    const TSocketMessage& LastReceived() const { return *Peer.Received().back(); }

    int Entries(TProtocolType Type, const char* Prefix) const
    {
        return CountEntries(Capture, Type, QString::fromUtf8(Prefix));
    }

    // Declared first, so that the global tables and options are created before the other members
    // and freed after them. The peer and the capture are thus gone before the globals are.
    TScopedPracticeData Data{TProgramKind::Client};
    TProtocolCapture Capture;
    TScriptedPeer Peer;
    TServiceTables Service;
    int TablesLoaded = 0;
    int OptionsLoaded = 0;
    int MainViewUpdates = 0;
    std::vector<bool> ReceiveManager;
};

// Follows one login without the timer and checks it from both ends: the messages the peer
// received, in their order, and the tables, options and states the client holds afterwards.
TEST_F(ServiceConnectorFixture, LoginWithTheHashThenTheTenTablesOneAfterAnother)
{
    std::vector<TConnectionState> states;
    ServiceConnector->OnClientSocketStatus = [&](TServiceConnector*, TConnectionState State, const QString&) {
        states.push_back(State);
    };
    LoginAndLoad();
    // Time for something surplus to arrive: an eleventh table request or a second end of the load
    // would show in the counts below.
    TestSupport::ProcessEventsFor(50);

    // Four messages of the handshake, then ten requests: the whole traffic of the client in one
    // login, fourteen messages in all.
    QList<TMessageCommand> expected{msHello, msMyProperties, msLogin, msOk};
    for (int i = 0; i < 10; ++i)
        expected.append(msGetTableData);
    EXPECT_EQ(Peer.Commands(), expected);
    EXPECT_EQ(TablesAsked(),
              (std::vector<QByteArray>{"Mandanten", "ReceiverMandanten", "SendJobs", "ReceiveJobs",
                                       "Teilnehmer", "ReceiverPatienten", "BefundJobs", "ReceiverBefundJobs",
                                       "Patienten", "Connections"}));
    EXPECT_EQ(TablesLoaded, 1);
    for (int i = 0; i < int(Peer.Received().size()); ++i) {
        const TSocketMessage& message = *Peer.Received()[std::size_t(i)];
        // The counter begins at 1 and grows by one with each message, so the fourteen messages
        // carry 1 to 14 without a gap.
        EXPECT_EQ(message.Counter, i + 1);
        EXPECT_EQ(message.IdentityID, QByteArray("1000000077"));
        EXPECT_TRUE(message.IsViewer);
    }

    EXPECT_EQ(Peer.Messages(msLogin).front()->Parameter1, Password);
    TPartnerMessage properties;
    // The properties travel as a record of their own in Data, so they are read back into a
    // TPartnerMessage before their fields are checked.
    ASSERT_TRUE(properties.LoadFromString(Peer.Messages(msMyProperties).front()->Data));
    EXPECT_EQ(properties.Password, Password);
    EXPECT_EQ(properties.IdentityID, QByteArray("1000000077"));
    EXPECT_EQ(properties.ArbeitsplatzName, Ansi("Empfang"));
    EXPECT_TRUE(properties.IsViewer);
    EXPECT_FALSE(properties.IsService);
    EXPECT_TRUE(properties.Mandant.isEmpty());

    // Every table, "patienten" included, holds what the service holds.
    const std::vector<TStreamableCollection*> client = ClientTables();
    // Both lists have the same order, so comparing the saved form pair by pair covers all rows and
    // fields of a table at once.
    const std::vector<TStreamableCollection*> service = Service.All();
    for (std::size_t i = 0; i < client.size(); ++i) {
        SCOPED_TRACE(TServiceConnector::TableNames[i]);
        EXPECT_EQ(client[i]->SaveToString(), service[i]->SaveToString());
    }
    EXPECT_EQ(OptionsLoaded, 1);
    EXPECT_EQ(ServiceOptions->IdentityID(), QByteArray("1000000001"));
    EXPECT_EQ(ReceiveManager, std::vector<bool>{true});
    EXPECT_TRUE(ServiceConnector->LoggedIn());
    EXPECT_TRUE(ServiceConnector->RealConnected);
    EXPECT_EQ(ServiceConnector->ConnectionState, ConnectionStateConnected);
    // The callback reports three changes and none of them is the connected state, although
    // ConnectionState holds it at the end. Code that waits for the link has to look at
    // ConnectionState and not wait for this callback.
    EXPECT_EQ(states, (std::vector<TConnectionState>{ConnectionStateNone, ConnectionStateConnecting,
                                                     ConnectionStateConnecting}));
    EXPECT_EQ(Entries(ptSocket, "Connect to Service 127.0.0.1:"), 1);
    // One entry per table taken in, so a table imported twice would show here even if its rows
    // came out right.
    EXPECT_EQ(Entries(ptInfo, "Importiere Tabelle "), 10);
    EXPECT_TRUE(Capture.Texts(ptError).isEmpty()) << Capture.Texts(ptError).join(u'\n').toStdString();
}

// What the client's own handlers throw is reported and the link goes on.
// A workstation nobody named yet is named by its computer and user at its
// first login, so that the service's list of workstations names it.
TEST_F(ServiceConnectorFixture, AnUnnamedWorkstationLogsInUnderItsComputerAndUser)
{
    // Takes back the name that SetUp entered, so that the login has to find one itself.
    Options->SetArbeitslplatzName({});
    LoginAndLoad();
    // For a computer PC1 and a user anna the expected name is \"PC1 (anna)\", in the system code
    // page like the other texts of the options.
    const QByteArray name = CodePage::UnicodeToAnsi(ComputerUtils::GetComputerName() + QStringLiteral(" (") +
                                                    ComputerUtils::GetWindowsUserName() + u')');
    TPartnerMessage properties;
    ASSERT_TRUE(properties.LoadFromString(Peer.Messages(msMyProperties).front()->Data));
    // The peer's copy shows that the name was made before the properties were sent, not after the
    // login.
    EXPECT_EQ(properties.ArbeitsplatzName, name);
    EXPECT_EQ(Options->ArbeitslplatzName(), name) << "the settings page shows it";
}

// Exceptions from the client's own callbacks end as ptException entries under the name of the
// method that made the call; the load must still run through to its end with both callbacks
// throwing every time.
TEST_F(ServiceConnectorFixture, AThrowingHandlerIsReportedAndTheLoadGoesOn)
{
    ServiceConnector->OnClientSocketStatus = [](TServiceConnector*, TConnectionState, const QString&) {
        throw std::runtime_error("Ansicht weg");
    };
    ServiceConnector->OnDatasAvailable = [](TServiceConnector*, TSocketMessage*) {
        throw std::runtime_error("Liste weg");
    };
    LoginAndLoad();
    // Three is the number of state changes reported in one login, as the login test above lists
    // them: each throw leaves an entry and does not keep the next change from being reported.
    EXPECT_EQ(Entries(ptException, "TServiceConnector.OnWSocketChangeState... Ansicht weg"), 3);
    // A lower bound, since the load alone brings ten tables; the other messages of the service may
    // add to it.
    EXPECT_GE(Entries(ptException, "TSocketRW.ReadString"), 10);
    // A throw while a table is handed on must not keep the next table from being asked for.
    EXPECT_EQ(TablesAsked().size(), 10u);
}

// The peer answers msBadPassword and leaves the connection open, so the disconnected state reached
// here is the client's own doing.
TEST_F(ServiceConnectorFixture, AWrongPasswordEndsTheLinkWithoutLoadingTables)
{
    Options->SetServicePasswort(TSecurityManager::CreateIndyHash("falsch"));
    ServiceConnector->InitialisizeSocket();
    ServiceConnector->DoConnect(Options->ServiceIP(), Options->ServicePort());
    // Waits for the login message as well as for the state, so that a disconnected state from
    // before the login cannot end the wait.
    ASSERT_TRUE(WaitUntil([&] {
        return !Peer.Messages(msLogin).empty() &&
               ServiceConnector->ConnectionState == ConnectionStateDisconnect;
    }));
    TestSupport::ProcessEventsFor(50);
    // No msOk and no table request may follow the refusal; the 50 ms above give them time to
    // arrive.
    EXPECT_EQ(Peer.Commands(), (QList<TMessageCommand>{msHello, msMyProperties, msLogin}));
    EXPECT_EQ(Capture.Texts(ptError), QStringList{QStringLiteral("Das Service-Passwort ist falsch!")});
    EXPECT_FALSE(ServiceConnector->Connected());
    EXPECT_FALSE(ServiceConnector->RealConnected);
    EXPECT_EQ(TablesLoaded, 0);
}

// A refused password would be refused at every tick: the timer stops trying
// (and says so once) until the operator types another one.
TEST_F(ServiceConnectorFixture, TheTimerStopsAfterARefusedPasswordUntilItIsChanged)
{
    Options->SetServicePasswort(TSecurityManager::CreateIndyHash("falsch"));
    // The second number is the interval in milliseconds, kept short so that many ticks fit into a
    // test.
    ServiceConnector->StartConnectTimer(0, 20);
    const QString stop =
        QStringLiteral("Das Service-Passwort ist falsch! Keine weiteren Verbindungsversuche, "
                       "bis es in den Einstellungen ge\u00e4ndert ist.");
    ASSERT_TRUE(WaitUntil([&] { return Capture.Texts(ptError).contains(stop); }));
    EXPECT_TRUE(ServiceConnector->PasswordRefused());
    TestSupport::ProcessEventsFor(200); // ten ticks and more
    // Counted at the peer, which sees each attempt that gets as far as a connection: the ticks go
    // on, but after the refusal none of them connects.
    EXPECT_EQ(Peer.Connections(), 1);
    EXPECT_EQ(Capture.Texts(ptError).count(stop), 1);

    // The timer has not been stopped or started again: changing the option is enough, and the next
    // tick connects by itself.
    Options->SetServicePasswort(Password);
    // Already false before any new attempt, because the refusal belongs to the password that was
    // refused and not to the connector.
    EXPECT_FALSE(ServiceConnector->PasswordRefused());
    ASSERT_TRUE(WaitUntil([&] { return TablesLoaded == 1; }));
    ServiceConnector->StopConnectTimer();
    // One refused and one accepted connection: the first password cost a single attempt, and the
    // link that came up is left alone.
    EXPECT_EQ(Peer.Connections(), 2);
}

// An address that cannot be used stays so until the operator changes it: one
// entry, not one per tick; a changed address is reported again.
TEST_F(ServiceConnectorFixture, TheTimerReportsAnUnusableAddressOnce)
{
    // Port 0 cannot be connected to, so every tick ends before a connection and the peer sees none
    // of them.
    Options->SetServicePort(0);
    ServiceConnector->StartConnectTimer(0, 20);
    const QString port0 = QStringLiteral(
        "TServiceConnector.TTeamServer.DoConnect... Der Port 0 der Zieladresse ist ung\u00fcltig!");
    ASSERT_TRUE(WaitUntil([&] { return Capture.Texts(ptError).contains(port0); }));
    TestSupport::ProcessEventsFor(200);
    // The whole list is compared, so a repeated entry or one with another wording fails too.
    EXPECT_EQ(Capture.Texts(ptError), QStringList{port0});

    // Beyond 65535, the largest port there is, and so unusable like 0. It is another address
    // though, and its first failure is reported once more.
    Options->SetServicePort(70000);
    ASSERT_TRUE(WaitUntil([&] { return Capture.Texts(ptError).size() == 2; }));
    Options->SetServicePort(Peer.Port());
    // A usable port ends the series without a restart of the timer, and the count below shows that
    // the way there adds no third error.
    ASSERT_TRUE(WaitUntil([&] { return TablesLoaded == 1; }));
    ServiceConnector->StopConnectTimer();
    EXPECT_EQ(Capture.Texts(ptError).size(), 2);
}

// A client whose options name no service address looks for it on this machine.
TEST_F(ServiceConnectorFixture, AnEmptyServiceAddressMeansThisMachine)
{
    // The peer listens on the loopback address, so the tables can come only if the timer puts this
    // machine in place of the empty address. DoConnect itself refuses an empty address, as the
    // last test shows.
    Options->SetServiceIP("");
    ServiceConnector->StartConnectTimer(0, 20);
    ASSERT_TRUE(WaitUntil([&] { return TablesLoaded == 1; }));
    ServiceConnector->StopConnectTimer();
    EXPECT_TRUE(Capture.Texts(ptError).isEmpty());
}

// A peer without TLS: the credential never goes out in clear, and the retry
// keeps trying without ever counting the link as connected.
TEST_F(ServiceConnectorFixture, WithoutTlsNothingIsSentAndTheRetryGoesOn)
{
    // A second peer beside the fixture's own; the changed port sends the client to this one.
    TScriptedPeer plain(TScriptedPeer::TMode::Plain);
    // Sent as soon as the client's first TLS bytes arrive, so that the handshake fails at once on
    // an answer that is no TLS.
    plain.PlainAnswer = "no TLS here\r\n";
    Options->SetServicePort(plain.Port());
    std::vector<TConnectionState> states;
    ServiceConnector->OnClientSocketStatus = [&](TServiceConnector*, TConnectionState State, const QString&) {
        states.push_back(State);
    };
    ServiceConnector->StartConnectTimer(0, 20);
    // Two connections show that the timer tried again after a failure; the disconnected state
    // shows that the last attempt has ended, too.
    ASSERT_TRUE(WaitUntil([&] {
        return plain.Connections() >= 2 && ServiceConnector->ConnectionState == ConnectionStateDisconnect;
    }));
    ServiceConnector->StopConnectTimer();
    EXPECT_GE(Entries(ptSocket, "TServiceConnector.OnWSocketSslHandshakeDone Error = "), 2);
    // The socket did connect, so a state taken from the socket alone would say connected. The
    // callback must not report it before TLS is up.
    EXPECT_EQ(std::count(states.begin(), states.end(), ConnectionStateConnected), 0);
    EXPECT_EQ(ServiceConnector->SocketMessageCounter, 0); // no Hello was tried
    // The raw bytes hold all that the client sent on its attempts, so the search covers more than
    // the messages the client counts.
    EXPECT_FALSE(plain.RawBytes().contains(Password));
}

// The peer read its certificate when it was built. Overwriting cacert.pem afterwards therefore
// changes only whom the client trusts and leaves the peer's own TLS as it was.
TEST_F(ServiceConnectorFixture, AServiceWhoseCertificateTheClientDoesNotTrustGetsNoPassword)
{
    // The client's program folder trusts another authority only.
    ASSERT_TRUE(
        TestSupport::WriteFile(Folders::ProgramFolder() + QStringLiteral("/cacert.pem"),
                               TestSupport::MakeTestPki(QStringLiteral("Fremde CA")).CaCertificate.toPem()));
    ServiceConnector->StartConnectTimer(0, 20);
    // The second connection shows that a distrusted certificate does not stop the timer; the state
    // shows that the attempt is no longer under way.
    ASSERT_TRUE(WaitUntil([&] {
        return Peer.Connections() >= 2 && ServiceConnector->ConnectionState != ConnectionStateConnecting;
    }));
    ServiceConnector->StopConnectTimer();
    EXPECT_GE(Entries(ptError,
                      "TServiceConnector.OnWSocketSslHandshakeDone... dem Zertifikat der Gegenstelle "
                      "wird nicht vertraut"),
              1);
    EXPECT_TRUE(Peer.Received().empty()) << "not even Hello";
    // The counter goes up with each message the client makes, so 0 means that none was even
    // prepared, while the empty list above shows that none arrived.
    EXPECT_EQ(ServiceConnector->SocketMessageCounter, 0);
    EXPECT_FALSE(ServiceConnector->LoggedIn());
}

TEST_F(ServiceConnectorFixture, TheTimerReconnectsAfterTheServiceDropsAndTheTablesComeAgain)
{
    ServiceConnector->StartConnectTimer(0, 20);
    ASSERT_TRUE(WaitUntil([&] { return TablesLoaded == 1; }));
    // While the link is up the retry leaves it alone.
    TestSupport::ProcessEventsFor(100);
    EXPECT_EQ(Peer.Connections(), 1);
    // Taken before the link is dropped, as the base for the number that the next Hello has to
    // carry.
    const int sent = ServiceConnector->SocketMessageCounter;
    // Emptied on the client alone, so that the two rows found later can only come from the second
    // load.
    Mandanten->Clear();

    // The peer aborts, so for the client the link ends from outside; reconnecting is left wholly
    // to the timer.
    Peer.Drop();
    ASSERT_TRUE(WaitUntil([&] { return TablesLoaded == 2; }));
    ServiceConnector->StopConnectTimer();
    EXPECT_EQ(Peer.Connections(), 2);
    EXPECT_EQ(Mandanten->Count(), 2);
    const auto hello = Peer.Messages(msHello);
    ASSERT_EQ(hello.size(), 2u);
    EXPECT_EQ(hello.back()->Counter, sent + 1); // the counter runs on over connections
    // Ten requests on each connection: the second load starts from the first table and asks for
    // all of them.
    EXPECT_EQ(TablesAsked().size(), 20u);
}

// Queues eleven messages and lets the client work them off in one go. Each kind of push is checked
// by what it leaves in the tables, so a row touched by two messages has to be right after the
// second.
TEST_F(ServiceConnectorFixture, PushedRowsAreMergedAddedOrDeleted)
{
    LoginAndLoad();
    std::vector<TMessageCommand> broadcasts;
    MyEventHandler->OnBroadCastMandant = [&](void*, TSocketMessage* Message) {
        broadcasts.push_back(Message->Command);
    };
    MyEventHandler->OnBroadCastUser = [&](void*, TSocketMessage* Message) {
        broadcasts.push_back(Message->Command);
    };

    // Built without a collection, so the row stands outside the client's table and changing it
    // does not touch what the client holds. It begins as a copy of the first row, with the name as
    // the one difference.
    TMandant changed(nullptr);
    changed.Assign(Mandanten->GetItem(0));
    changed.SetInstitutionsname(Ansi("Praxis Neu"));
    TUser user(nullptr);
    FillAllFields(user, 50);
    TConnection connection(nullptr);
    FillAllFields(connection, 60);
    TReceiveJob receiveJob(nullptr);
    FillAllFields(receiveJob, 70);
    // The identifiers are noted before the first push, because the rows they belong to may be gone
    // once the messages are handled.
    const QByteArray firstMandant = Mandanten->GetItem(0)->ID();
    const QByteArray secondMandant = Mandanten->GetItem(1)->ID();
    const QByteArray oldUser = Mandanten->GetItem(0)->Users()->GetItem(0)->ID();
    const int connections = Connections->Count();
    const int receiveJobs = ReceiveJobs->Count();

    Peer.Send(MessageTypeServiceCommand, msBroadCastMandant, firstMandant, {}, {}, {}, changed.SaveToString(),
              UpdateActionChange);
    Peer.Send(MessageTypeServiceCommand, msBroadCastMandant, secondMandant, {}, {}, {}, {},
              UpdateActionDelete);
    // The user is unknown to the client, so UpdateActionChange has to add the row. Parameter1
    // names the Mandant that the user belongs to and Parameter2 the user.
    Peer.Send(MessageTypeServiceCommand, msBroadCastUser, firstMandant, user.ID(), {}, {},
              user.SaveToString(), UpdateActionChange);
    Peer.Send(MessageTypeServiceCommand, msBroadCastUser, firstMandant, oldUser, {}, {}, {},
              UpdateActionDelete);
    Peer.Send(MessageTypeServiceCommand, msConnection, connection.ID(), {}, {}, {}, connection.SaveToString(),
              UpdateActionChange);
    // For msConnection it is UpdateActionEmpty that takes the row out, unlike UpdateActionDelete
    // for the other rows here. Together with the row added before, the count stays the same.
    Peer.Send(MessageTypeServiceCommand, msConnection, Connections->GetItem(0)->ID(), {}, {}, {}, {},
              UpdateActionEmpty);
    // A row that is news is added once: the same row pushed again replaces it.
    Peer.Send(MessageTypeServiceCommand, msNewReceiveJob, {}, {}, {}, {}, receiveJob.SaveToString());
    Peer.Send(MessageTypeServiceCommand, msNewReceiveJob, {}, {}, {}, {}, receiveJob.SaveToString());
    // No record at all: it has to end in one error entry and must not add an empty row.
    Peer.Send(MessageTypeServiceCommand, msNewReceiveJob, {}, {}, {}, {}, "garbage");
    const int optionsLoaded = OptionsLoaded;
    Peer.Send(MessageTypeServiceCommand, msTakeServiceOptions, {}, {}, {}, {}, "garbage");
    Peer.Send(MessageTypeServiceCommand, msReceiveManagerConnect, "False");
    // The receive manager's state was sent last and messages are handled in the order sent, so its
    // arrival means that all pushes before it are done. The login brought the first entry, this is
    // the second.
    ASSERT_TRUE(WaitUntil([&] { return ReceiveManager.size() == 2; }));

    // Two rows came with the load and one was deleted; the row that is left must be the changed
    // one and not a copy beside it.
    ASSERT_EQ(Mandanten->Count(), 1);
    EXPECT_EQ(Mandanten->GetItem(0)->Institutionsname(), Ansi("Praxis Neu"));
    const TUsers& users = *Mandanten->GetItem(0)->Users();
    EXPECT_EQ(users.IndexOfID(oldUser), -1);
    ASSERT_NE(users.UserOfID(user.ID()), nullptr);
    ExpectSameFields(*users.UserOfID(user.ID()), user);
    // Deletions are announced as well as changes, one call per message, and in the order in which
    // they were sent.
    EXPECT_EQ(broadcasts, (std::vector<TMessageCommand>{msBroadCastMandant, msBroadCastMandant,
                                                        msBroadCastUser, msBroadCastUser}));
    EXPECT_EQ(Connections->Count(), connections); // one added, one deleted
    EXPECT_GE(Connections->IndexOfID(connection.ID()), 0);
    // Three msNewReceiveJob messages make one row more: the first adds it, the second replaces it
    // and the unreadable third changes nothing.
    EXPECT_EQ(ReceiveJobs->Count(), receiveJobs + 1);
    // The new row is expected at the end of the table, behind the rows that came with the load.
    ExpectSameFields(*ReceiveJobs->GetItem(ReceiveJobs->Count() - 1), receiveJob);
    EXPECT_EQ(ReceiveManager, (std::vector<bool>{true, false}));
    EXPECT_EQ(
        Entries(ptError, "TServiceConnector.OnReadSocketReady... msNewReceiveJob... Datensatz nicht lesbar!"),
        1)
        << Capture.Texts(ptError).join(u'\n').toStdString();
    EXPECT_EQ(OptionsLoaded, optionsLoaded) << "unreadable options are not announced as loaded";
    // The entry gives the length of the record received: \"garbage\" has 7 bytes.
    EXPECT_EQ(Entries(ptError,
                      "TServiceConnector.OnReadSocketReady... msTakeServiceOptions... nicht lesbar (7 "
                      "Bytes)!"),
              1);
}

// Every row the service pushes as news is the service's row of that
// identifier: pushed for a row the client holds already (a result fetched
// again, a job received again), it replaces that row instead of showing a
// second one that a delete would take for the only one.
TEST_F(ServiceConnectorFixture, ANewsRowUnderAKnownIdentifierReplacesThatRow)
{
    LoginAndLoad();
    struct TCase
    {
        // Table and Row are functions, called when the case's turn comes. This matters for the
        // users, whose table hangs on a row of ReceiverMandanten that the case before has just
        // replaced; a pointer taken earlier could be stale by then.
        TMessageCommand Command;
        QByteArray Parameter1, Parameter2;
        std::function<TIDCollection*()> Table;
        std::function<std::unique_ptr<TIDCollectionItem>()> Row;
    };
    // Brings the different row types under the one pointer type of the table and takes over the
    // new row.
    const auto row = [](TIDCollectionItem* Made) { return std::unique_ptr<TIDCollectionItem>(Made); };
    const TCase cases[] = {
        {msNewReceiveJob, {}, {}, [] { return ReceiveJobs; }, [&] { return row(new TReceiveJob(nullptr)); }},
        {msNewReceiverPatient,
         {},
         {},
         [] { return ReceiverPatienten; },
         [&] { return row(new TPatient(nullptr)); }},
        {msNewReceiverMandant,
         {},
         {},
         [] { return ReceiverMandanten; },
         [&] { return row(new TMandant(nullptr)); }},
        {msNewReceiverUser,
         ReceiverMandanten->GetItem(0)->ID(),
         {},
         [] { return ReceiverMandanten->GetItem(0)->Users(); },
         [&] { return row(new TUser(nullptr)); }},
        {msNewBefundJob,
         {},
         "BefundJobs",
         [] { return BefundJobs; },
         [&] { return row(new TBefundJob(nullptr)); }},
        {msNewBefundJob,
         {},
         "ReceiverBefundJobs",
         [] { return ReceiverBefundJobs; },
         [&] { return row(new TBefundJob(nullptr)); }},
    };
    // Far from the seeds 1 to 20 of the service's tables, so the values pushed differ from those
    // the rows hold already.
    int seed = 500;
    for (const TCase& c : cases) {
        // msNewBefundJob stands in the list twice and Parameter2 names the table meant, so the
        // command alone would not tell which case failed.
        SCOPED_TRACE(SocketMessagesUtils::MessageCommandToString(c.Command).toStdString() + " " +
                     c.Parameter2.toStdString());
        TIDCollection* table = c.Table();
        ASSERT_NE(table, nullptr);
        const int count = table->Count();
        // Without a row to replace, the case would test adding instead.
        ASSERT_GT(count, 0);
        const QByteArray id = table->GetItem(0)->ID();
        const std::unique_ptr<TIDCollectionItem> again = c.Row();
        FillAllFields(*again, seed++);
        // Has to come after the filling, so that the known identifier stands whatever the filling
        // wrote into the row.
        again->SetID(id);
        // Read before the push: the main view is told once the row is in, so a higher number shows
        // that this message has been handled.
        const int updates = MainViewUpdates;
        Peer.Send(MessageTypeServiceCommand, c.Command, c.Parameter1, c.Parameter2, {}, {},
                  again->SaveToString());
        ASSERT_TRUE(WaitUntil([&] { return MainViewUpdates > updates; }));
        EXPECT_EQ(table->Count(), count) << "no second row under " << id.toStdString();
        // The row is looked up by its identifier, since replacing it need not leave it at index 0.
        const int index = table->IndexOfID(id);
        ASSERT_GE(index, 0);
        ExpectSameFields(*table->GetItem(index), *again);
    }
}

// Sends one message of each kind in a row and compares the complete logs afterwards, so that a
// surplus entry fails the test as much as one that does not come.
TEST_F(ServiceConnectorFixture, ServiceNewsAndWhatTheClientRefuses)
{
    LoginAndLoad();
    QList<QByteArray> shown;
    SameEventHandler->OnShowMessageFMX = [&](void*, const QByteArray& Info) { shown.append(Info); };
    TSendJob* job = SendJobs->GetItem(0);
    // A state other than the one expected, so that the acknowledgement has something to change.
    job->SetVersandStatus(VersandStatusAnstoßen);
    // Day 45000 at half past ten, since 10.5 / 24 is the share of the day gone by then. It goes to
    // the client as text, in the form that DateTimeToText gives it.
    const double sent = 45000 + 10.5 / 24;
    const QByteArray sentText = CodePage::UnicodeToAnsi(DateTimeUtils::DateTimeToText({}, sent));

    Peer.Send(MessageTypeServiceCommand, msAckLaborauftrag, job->ID(), sentText);
    // The job counts as sent even when the time cannot be read; the time itself is then left at 0,
    // as checked below, and no error is reported.
    Peer.Send(MessageTypeServiceCommand, msAckLaborauftrag, SendJobs->GetItem(1)->ID(), "kein Datum");
    Peer.Send(MessageTypeServiceCommand, msAckLaborauftrag, "UNBEKANNT", sentText);
    Peer.Send(MessageTypeServiceCommand, msNewReceiverUser, "UNBEKANNT");
    // The text in Parameter3 comes out in the client's own log as an error, with \"Service... \"
    // put in front of it.
    Peer.Send(MessageTypeServiceCommand, msProtocol, "5", {}, "Festplatte voll");
    Peer.Send(MessageTypeServiceCommand, msServiceShutDown);
    Peer.Send(MessageTypeServiceCommand, msReadBytesStart);
    // The record is a readable table, so it is the unknown name alone that makes the client refuse
    // it.
    Peer.Send(MessageTypeServiceCommand, msTakeTableData, "Abrechnung", {}, {}, {},
              Service.Mandanten.SaveToString());
    // A command that the client does not handle, sent last: its error entry ends the wait and
    // shows that the messages before it have been worked off.
    Peer.Send(MessageTypeServiceCommand, msKeepAlive);
    ASSERT_TRUE(WaitUntil(
        [&] { return Entries(ptError, "TServiceConnector.OnReadSocketReady... unbekanntes") == 1; }));

    EXPECT_EQ(job->VersandStatus(), VersandStatusVersendet);
    // One second of tolerance, 1/86400 of a day, for what the text form rounds away.
    EXPECT_NEAR(job->Sendet(), sent, 1.0 / 86400);
    EXPECT_EQ(SendJobs->GetItem(1)->VersandStatus(), VersandStatusVersendet);
    EXPECT_EQ(SendJobs->GetItem(1)->Sendet(), 0);
    // Five entries in the order of their messages. The unreadable date, the shutdown and
    // msReadBytesStart leave none here; the shutdown appears as a warning instead.
    EXPECT_EQ(
        Capture.Texts(ptError).join(u'\n').toStdString(),
        (QStringList{QStringLiteral("msAckLaborauftrag... SendJob-ID UNBEKANNT = unbekannt!"),
                     QStringLiteral("msNewReceiverUser... Mandant-ID UNBEKANNT = unbekannt!"),
                     QStringLiteral("Service... Festplatte voll"),
                     QStringLiteral("msTableData... Tabelle Abrechnung wird ignoriert!"),
                     QStringLiteral("TServiceConnector.OnReadSocketReady... unbekanntes Command! KeepAlive")})
            .join(u'\n')
            .toStdString());
    EXPECT_EQ(Capture.Texts(ptWarning), QStringList{QStringLiteral("Der Service beendet sich!")});
    // Of all these refusals only the ignored table is also shown to the user as a message.
    EXPECT_EQ(shown, QList<QByteArray>{"msTableData... Tabelle Abrechnung wird ignoriert!"});
    TestSupport::ProcessEventsFor(50);
    EXPECT_EQ(TablesAsked().size(), 10u); // an unknown table ends the chain
    // Still the 1 from the first load: the refused table neither counts as an end of loading nor
    // starts a new one.
    EXPECT_EQ(TablesLoaded, 1);
}

// The end of a fetch this workstation asked for is shown as the service wrote
// it, as much of it as a message holds.
TEST_F(ServiceConnectorFixture, TheEndOfAFetchIsShownAsAMessage)
{
    LoginAndLoad();
    QList<QByteArray> shown;
    SameEventHandler->OnShowMessageFMX = [&](void*, const QByteArray& Info) { shown.append(Info); };
    // The literal is split behind \\xfc because the d that follows is a hexadecimal digit too and
    // would otherwise be read as part of the escape.
    const QByteArray text = "Befundabruf bei Labor S\xfc"
                            "d beendet: 2 Befunde"; // Windows-1252
    // Far longer than a message holds: of the 100000 bytes the first 2000 are shown, without an
    // error entry.
    const QByteArray endless(100000, 'x');
    Peer.Send(MessageTypeServiceCommand, msBefundeAnfragenEnde, "T1", {}, {}, "2", text);
    Peer.Send(MessageTypeServiceCommand, msBefundeAnfragenEnde, "T1", {}, {}, "0", endless);
    ASSERT_TRUE(WaitUntil([&] { return shown.size() == 2; }));
    // Compared byte for byte: the umlaut has to come through in its 8-bit form, neither converted
    // nor replaced.
    EXPECT_EQ(shown.first(), text);
    EXPECT_EQ(shown.last(), endless.left(2000));
    EXPECT_TRUE(Capture.Texts(ptError).isEmpty());
}

// The service sets send states and order numbers; the client takes them as
// they come and sends nothing back, and the operator's action on a job
// travels marked with the state asked for.
TEST_F(ServiceConnectorFixture, SendStatesAndOrderNumbersOfTheServiceAreTakenWithoutEcho)
{
    LoginAndLoad();
    // Counts the calls of the two handlers that announce changed jobs and order numbers. It has to
    // stay 0, because a client that announced what it had just been sent would start a loop with
    // the service.
    int echoes = 0;
    MyEventHandler->OnUpdateSendJob = [&](void*, TSendJob*, bool) { ++echoes; };
    MyEventHandler->OnUpdateMandantenAuftragsnummer = [&](void*, TMandant*) { ++echoes; };
    TSendJob* job = SendJobs->GetItem(0);
    // A copy outside the table, so the row held by the client keeps its old state until the pushed
    // record is merged into it.
    TSendJob sending(nullptr);
    sending.Assign(job);
    sending.SetVersandStatus(VersandStatusImVersand);
    sending.SetAuftragsnummer("38123450017");
    // A row the client does not hold: the same command that changes a known row has to add this
    // one.
    TSendJob fresh(nullptr);
    FillAllFields(fresh, 80);
    TMandant* mandant = Mandanten->GetItem(0);
    // Starts the traced case: from 5 the 9 is taken, the lower 7 and the unreadable text are not,
    // and the 12 names an unknown Mandant. So 9 is left.
    mandant->SetLaufendeAuftragsNummer(5);
    const int jobs = SendJobs->Count();
    const int views = MainViewUpdates;

    // Parameter1 names the Mandant and Parameter2 the order number, sent as text and without a
    // record.
    const struct
    {
        QByteArray Parameter1;
        QByteArray Parameter2;
    } counters[] = {
        {mandant->ID(), "9"}, {mandant->ID(), "7"}, {mandant->ID(), "kaputt"}, {"UNBEKANNT", "12"}};
    Peer.Send(MessageTypeServiceCommand, msBroadCastSendJob, job->ID(), {}, {}, {}, sending.SaveToString(),
              UpdateActionChange);
    Peer.Send(MessageTypeServiceCommand, msBroadCastSendJob, fresh.ID(), {}, {}, {}, fresh.SaveToString(),
              UpdateActionChange);
    for (const auto& c : counters)
        Peer.Send(MessageTypeServiceCommand, msBroadCastMandantenAuftragsnummer, c.Parameter1, c.Parameter2,
                  {}, {}, {}, UpdateActionChange);
    // Sent last, so its error entry shows that the rows and numbers before it have been handled.
    Peer.Send(MessageTypeServiceCommand, msBroadCastSendJob, "garbage", {}, {}, {}, "garbage",
              UpdateActionChange);
    ASSERT_TRUE(WaitUntil([&] {
        return Entries(ptError, "TSendJobs.MergeBytes... Datensatz nicht lesbar") == 1;
    })) << Capture.Texts(ptError).join(u'\n').toStdString();

    // Read through the pointer taken before the push: a merge writes into the row held and does
    // not put a new object in its place.
    EXPECT_EQ(job->VersandStatus(), VersandStatusImVersand);
    EXPECT_EQ(job->Auftragsnummer(), "38123450017");
    EXPECT_EQ(SendJobs->Count(), jobs + 1);
    ExpectSameFields(*SendJobs->SendJobOfID(fresh.ID()), fresh);
    EXPECT_EQ(mandant->LaufendeAuftragsNummer(), 9) << "a lower or unreadable number takes none back";
    // Three of the pushes change something, the two job rows and the 9. More updates are allowed,
    // fewer are not.
    EXPECT_GE(MainViewUpdates, views + 3);
    EXPECT_EQ(echoes, 0);
    TestSupport::ProcessEventsFor(50);
    EXPECT_TRUE(Peer.Messages(msTakeUpdateSendJob).empty()) << "nothing goes back to the service";
    EXPECT_TRUE(Peer.Messages(msTakeUpdateMandantenAuftragsnummer).empty());

    // The operator's action: the new state on the row sent and, as the
    // marker, in Parameter2; this workstation's row keeps the service's
    // state until the service sends its row.
    ASSERT_TRUE(ServiceConnector->TakeSendJobAction(job, VersandStatusAnstoßen));
    ASSERT_TRUE(WaitUntil([&] { return Peer.Messages(msTakeUpdateSendJob).size() == 1; }));
    const TSocketMessage& action = *Peer.Messages(msTakeUpdateSendJob).back();
    EXPECT_EQ(action.Parameter1, job->ID());
    // The state asked for as a number in text form, here for VersandStatusAnstoßen.
    EXPECT_EQ(action.Parameter2, "1");
    EXPECT_EQ(action.UpdateAction, UpdateActionChange);
    TSendJob sent(nullptr);
    ASSERT_TRUE(sent.LoadFromString(action.Data));
    EXPECT_EQ(sent.VersandStatus(), VersandStatusAnstoßen);
    // Puts back the one field in which the row sent may differ, so that the comparison after it
    // covers all the others.
    sent.SetVersandStatus(VersandStatusImVersand);
    ExpectSameFields(sent, *job);
    EXPECT_EQ(job->VersandStatus(), VersandStatusImVersand);
    // A plain row carries no marker; a state that is none is not sent.
    ASSERT_TRUE(ServiceConnector->TakeUpdateSendJob(job, false));
    ASSERT_TRUE(WaitUntil([&] { return Peer.Messages(msTakeUpdateSendJob).size() == 2; }));
    EXPECT_TRUE(Peer.Messages(msTakeUpdateSendJob).back()->Parameter2.isEmpty());
    for (int bad : {-1, 4})
        EXPECT_FALSE(ServiceConnector->TakeSendJobAction(job, bad)) << bad;
    EXPECT_EQ(job->VersandStatus(), VersandStatusImVersand);
    // An action that cannot be sent leaves the row as the service holds it.
    ServiceConnector->DoDisconnect();
    ASSERT_TRUE(WaitUntil([&] { return !ServiceConnector->LoggedIn(); }));
    // The link is down, so the call has to fail; the next check shows that the state asked for is
    // not entered ahead of the sending.
    EXPECT_FALSE(ServiceConnector->TakeSendJobAction(job, VersandStatusNone));
    EXPECT_EQ(job->VersandStatus(), VersandStatusImVersand);
}

// The client announces status news with its login; a service that does not
// know the announcement (the peer here checks only the credential) lets it
// in all the same. A large row's status news then takes only what the
// service set into the row held here: its form and the other fields stay.
// A status for a row not held, one that cannot be read or names another row
// changes nothing; a whole row is still merged whole.
TEST_F(ServiceConnectorFixture, AStatusNewsTakesOnlyWhatTheServiceSetIntoTheRowHeld)
{
    LoginAndLoad();
    ASSERT_FALSE(Peer.Messages(msLogin).empty());
    // The login carries the announcement in Parameter2, next to the password hash in Parameter1;
    // the peer compares Parameter1 alone.
    EXPECT_EQ(Peer.Messages(msLogin).back()->Parameter2, SendJobStatusUtils::Announcement);
    int echoes = 0;
    MyEventHandler->OnUpdateSendJob = [&](void*, TSendJob*, bool) { ++echoes; };
    TSendJob* job = SendJobs->GetItem(0);
    // A text that a status news must leave standing; told has it emptied, so a client that took
    // the whole form would lose it.
    job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung("Verlaufskontrolle");
    // The row as it was, for two uses: nothing may differ from it after the refused news, and the
    // fields a status does not carry are compared with it at the end.
    TSendJob before(nullptr);
    before.Assign(job);
    TSendJob told(nullptr);
    told.Assign(job);
    // A state the row does not have yet.
    told.SetVersandStatus(before.VersandStatus() == VersandStatusVersendet ? VersandStatusImVersand
                                                                           : VersandStatusVersendet);
    told.SetSendet(TestSupport::DateTime(2024, 3, 5, 14, 30, 15));
    // Counted up from the row's own value, so it is sure to differ from what the client holds.
    told.SetSendAttempts(before.SendAttempts() + 2);
    told.SetMessageID("{5E1D0000-0000-0000-0000-000000000001}");
    told.SetAuftragsnummer("38123450099");
    // A counter-check: a status news made from this row must not bring this value to the client,
    // while the whole row sent at the end must.
    told.SetPatientenID("NICHT-VOM-DIENST");
    told.Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung({});
    TSendJob stranger(nullptr);
    stranger.SetVersandStatus(VersandStatusVersendet);
    const int jobs = SendJobs->Count();

    // Builds a status news: Parameter1 names the row, Parameter2 carries the hint and the mark in
    // Parameter3 tells the client that the record is a light one.
    const auto status = [&](const QByteArray& ID, const QByteArray& Record, const QByteArray& Hint = {}) {
        Peer.Send(MessageTypeServiceCommand, msBroadCastSendJob, ID, Hint, SendJobStatusUtils::Mark, {},
                  Record, UpdateActionChange);
    };
    status(stranger.ID(), SendJobStatusUtils::LightRecord(stranger));
    status(job->ID(), "garbage");
    // The record is readable but belongs to another row than Parameter1 says, so it must reach
    // neither of the two.
    status(stranger.ID(), SendJobStatusUtils::LightRecord(told));
    ASSERT_TRUE(WaitUntil([&] { return Entries(ptError, "TServiceConnector.OnReadSocketReady") == 2; }))
        << Capture.Texts(ptError).join(u'\n').toStdString();
    EXPECT_EQ(SendJobs->Count(), jobs);
    // The first three news must leave every persisted field of the held row as it was, although
    // the third carried a record of this very row.
    ExpectSameFields(*job, before);

    status(job->ID(), SendJobStatusUtils::LightRecord(told), "Partner nicht erreichbar");
    // The message identifier is among the fields a status sets, so its change shows that this news
    // has been taken.
    ASSERT_TRUE(WaitUntil([&] { return job->MessageID() == told.MessageID(); }));
    EXPECT_EQ(job->VersandStatus(), told.VersandStatus());
    EXPECT_EQ(job->Sendet(), told.Sendet());
    EXPECT_EQ(job->SendAttempts(), told.SendAttempts());
    EXPECT_EQ(job->MessageID(), told.MessageID());
    EXPECT_EQ(job->Auftragsnummer(), "38123450099");
    // The order number is kept twice, in the job and in its form; both have to follow, although
    // the rest of the form stays as it is.
    EXPECT_EQ(job->Laborauftrag()->Auftragsnummer(), "38123450099");
    EXPECT_EQ(job->Laborauftrag()->ZusätzlicheAngabenZuUntersuchung(), "Verlaufskontrolle");
    EXPECT_EQ(job->PatientenID(), before.PatientenID());
    EXPECT_EQ(job->Hinweis, QStringLiteral("Partner nicht erreichbar"));
    EXPECT_EQ(SendJobs->Count(), jobs);

    // Without the mark the row is the service's whole row, as before.
    Peer.Send(MessageTypeServiceCommand, msBroadCastSendJob, job->ID(), {}, {}, {}, told.SaveToString(),
              UpdateActionChange);
    // PatientenID is waited for because the status news has left it alone; it changes only when
    // the record is merged as a whole row.
    ASSERT_TRUE(WaitUntil([&] { return job->PatientenID() == "NICHT-VOM-DIENST"; }));
    EXPECT_TRUE(job->Laborauftrag()->ZusätzlicheAngabenZuUntersuchung().isEmpty());
    // The whole row came with an empty Parameter2, so the hint of the earlier status must not stay
    // behind.
    EXPECT_TRUE(job->Hinweis.isEmpty());
    EXPECT_EQ(echoes, 0) << "nothing goes back to the service";
}

// A large row's first news comes in parts: the row is taken once its record
// is whole, as the whole row's news would give it, with its hint. A bad part
// is refused with an entry and changes nothing; a newer news of the row or
// a lost link drops the half row, whose later parts are then refused.
TEST_F(ServiceConnectorFixture, ALargeRowInPartsIsTakenOnceWholeAndAHalfOneNever)
{
    using SendJobStatusUtils::PartBytes;
    LoginAndLoad();
    // Not in the client's table, so its appearance there shows that the parts have been put
    // together.
    TSendJob told(nullptr);
    told.SetVersandStatus(VersandStatusImVersand);
    // A text 100 bytes longer than two parts, so the record is cut at 0, PartBytes and 2 *
    // PartBytes and needs three messages.
    told.Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(QByteArray(2 * PartBytes + 100, 'v'));
    const QByteArray record = told.SaveToString();
    TSendJob newer(nullptr);
    // The copy keeps the identifier, as the check below makes sure; its other letter and its other
    // length let the two records be told apart.
    newer.Assign(&told);
    newer.SetVersandStatus(VersandStatusVersendet);
    newer.Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(QByteArray(2 * PartBytes + 200, 'n'));
    const QByteArray newerRecord = newer.SaveToString();
    ASSERT_EQ(newer.ID(), told.ID());
    const auto part = [&](const QByteArray& Record, qint64 From, const QByteArray& Hint = {},
                          const QByteArray& Size = {}) {
        // Parameter4 holds the offset and Parameter5 the size of the whole record. Size replaces
        // that number when given, which is how a part with an unreadable size is made.
        Peer.Send(MessageTypeServiceCommand, msBroadCastSendJob, told.ID(), Hint,
                  SendJobStatusUtils::PartMark, QByteArray::number(From), Record.mid(From, PartBytes),
                  UpdateActionChange, Size.isEmpty() ? QByteArray::number(Record.size()) : Size);
    };
    // Everything sent before it has been handled once the client has this.
    const auto handled = [&] {
        // Messages are handled in the order sent, so the state sent here arrives behind the parts.
        // The count is taken anew on each call, so it can be used again and again.
        const size_t before = ReceiveManager.size();
        Peer.Send(MessageTypeServiceCommand, msReceiveManagerConnect, "True");
        return WaitUntil([&] { return ReceiveManager.size() > before; });
    };
    // Counts all refusals since the start of the test, so the expected numbers below add up: 3,
    // then 5, then 7.
    const auto refused = [&] { return Entries(ptError, "TServiceConnector.OnReadSocketReady"); };
    const int jobs = SendJobs->Count();

    part(record, 0);
    part(record, PartBytes);
    ASSERT_TRUE(handled());
    EXPECT_EQ(SendJobs->SendJobOfID(told.ID()), nullptr) << "not whole yet";
    // The hint comes with the last part alone, and the row has to have it all the same.
    part(record, 2 * PartBytes, "Partner nicht erreichbar");
    ASSERT_TRUE(WaitUntil([&] { return SendJobs->SendJobOfID(told.ID()) != nullptr; }));
    TSendJob* held = SendJobs->SendJobOfID(told.ID());
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both records of several megabytes
    // on a failure.
    EXPECT_TRUE(held->SaveToString() == record);
    EXPECT_EQ(held->Hinweis, QStringLiteral("Partner nicht erreichbar"));
    EXPECT_EQ(SendJobs->Count(), jobs + 1);
    EXPECT_EQ(refused(), 0);

    // Bad parts: a part without its beginning, a size that is no number, a
    // whole record that names another row.
    part(newerRecord, PartBytes);
    part(newerRecord, 0, {}, "viel");
    TSendJob stranger(nullptr);
    // Small enough for a single part: with offset 0 and its own length as the size it is whole at
    // once. What is wrong with it shows only when the identifier inside is compared with
    // Parameter1.
    const QByteArray strangerRecord = stranger.SaveToString();
    Peer.Send(MessageTypeServiceCommand, msBroadCastSendJob, told.ID(), {}, SendJobStatusUtils::PartMark, "0",
              strangerRecord, UpdateActionChange, QByteArray::number(strangerRecord.size()));
    ASSERT_TRUE(handled());
    // Repeats of a refusal are counted and written a little later.
    EXPECT_TRUE(WaitUntil([&] { return refused() == 3; })) << refused();
    // None of the three refused parts may have touched the row that was taken before.
    EXPECT_TRUE(held->SaveToString() == record);
    EXPECT_EQ(SendJobs->SendJobOfID(stranger.ID()), nullptr);

    // A newer news of the row while its parts come: the half row is dropped.
    part(newerRecord, 0);
    // The light record overtakes the half row: once it is in, the parts still to come belong to an
    // older beginning and must not complete anything.
    Peer.Send(MessageTypeServiceCommand, msBroadCastSendJob, told.ID(), {}, SendJobStatusUtils::Mark, {},
              SendJobStatusUtils::LightRecord(newer), UpdateActionChange);
    part(newerRecord, PartBytes);
    part(newerRecord, 2 * PartBytes);
    ASSERT_TRUE(handled());
    // The two parts after the status news are refused one by one, which makes 5 with the 3 from
    // before.
    EXPECT_TRUE(WaitUntil([&] { return refused() == 5; })) << refused();
    EXPECT_EQ(held->VersandStatus(), VersandStatusVersendet) << "the status news is taken";
    EXPECT_EQ(held->Laborauftrag()->ZusätzlicheAngabenZuUntersuchung(),
              told.Laborauftrag()->ZusätzlicheAngabenZuUntersuchung());

    // A link lost while the parts come: the rest on the next link is refused.
    part(newerRecord, 0);
    // Makes sure that the first part has reached the client before the link is cut; otherwise it
    // might be lost on the way and the test would prove nothing.
    ASSERT_TRUE(handled());
    Peer.Drop();
    ASSERT_TRUE(WaitUntil([&] { return !ServiceConnector->LoggedIn(); }));
    // The second load of this test, hence the 2. It replaces the rows of SendJobs, so held must
    // not be used from here on.
    LoginAndLoad(2);
    ASSERT_EQ(SendJobs->SendJobOfID(told.ID()), nullptr) << "the service's tables hold no such row";
    part(newerRecord, PartBytes);
    part(newerRecord, 2 * PartBytes);
    ASSERT_TRUE(handled());
    // Two more refusals, 7 in all: the first part from the old link must not count for the new
    // one.
    EXPECT_TRUE(WaitUntil([&] { return refused() == 7; })) << refused();
    EXPECT_EQ(SendJobs->SendJobOfID(told.ID()), nullptr);
    // From the beginning and in order, the same record is taken: the refusals before leave nothing
    // behind that would block the row.
    for (const qint64 from : {qint64(0), PartBytes, 2 * PartBytes})
        part(newerRecord, from);
    ASSERT_TRUE(WaitUntil([&] { return SendJobs->SendJobOfID(told.ID()) != nullptr; }));
    EXPECT_TRUE(SendJobs->SendJobOfID(told.ID())->SaveToString() == newerRecord);
}

// A received order's news in parts (its patient, its job): the login says the
// client takes them; each row is merged once whole, as its whole news would
// merge it, and a part that does not follow is refused with an entry.
TEST_F(ServiceConnectorFixture, ANewLargeRowsNewsInPartsIsMergedOnceWhole)
{
    using SendJobStatusUtils::PartBytes;
    LoginAndLoad();
    ASSERT_FALSE(Peer.Messages(msLogin).empty());
    // A second announcement in the same login message, in Parameter3 and apart from the one for
    // status news in Parameter2.
    EXPECT_EQ(Peer.Messages(msLogin).back()->Parameter3, SendJobStatusUtils::NewsPartsAnnouncement);
    // The two scratch tables own the rows that the cases point to, so they have to live until the
    // loop is done.
    TPatienten scratchPatients;
    TPatient* patient = scratchPatients.Add();
    // Ten bytes more than a part, so the patient's record comes in two parts, while the job's text
    // of two full parts makes its record need three.
    patient->SetNachname(QByteArray(PartBytes + 10, 'm'));
    TReceiveJobs scratchJobs;
    TReceiveJob* job = scratchJobs.Add();
    job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(QByteArray(2 * PartBytes, 'z'));
    const auto send = [&](TMessageCommand Command, const QByteArray& ID, const QByteArray& Record,
                          qint64 From) {
        // The same layout as for the parts of a job row: the identifier in Parameter1, the mark in
        // Parameter3, the offset in Parameter4 and the whole size in Parameter5.
        Peer.Send(MessageTypeServiceCommand, Command, ID, {}, SendJobStatusUtils::PartMark,
                  QByteArray::number(From), Record.mid(From, PartBytes), UpdateActionChange,
                  QByteArray::number(Record.size()));
    };
    const auto handled = [&] {
        const size_t before = ReceiveManager.size();
        Peer.Send(MessageTypeServiceCommand, msReceiveManagerConnect, "True");
        return WaitUntil([&] { return ReceiveManager.size() > before; });
    };
    const auto refused = [&] { return Entries(ptError, "TServiceConnector.OnReadSocketReady"); };
    const struct
    {
        TMessageCommand Command;
        TIDCollectionItem* Row;
        // Looks the row up afresh on each call and gives null as long as the client has no such
        // row.
        std::function<TIDCollectionItem*()> Held;
    } cases[] = {
        {msNewReceiverPatient, patient,
         [&] { return TableUtils::RowOfID(*ReceiverPatienten, patient->ID()); }},
        {msNewReceiveJob, job, [&] { return TableUtils::RowOfID(*ReceiveJobs, job->ID()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SocketMessagesUtils::MessageCommandToString(c.Command).toStdString());
        const QByteArray record = c.Row->SaveToString();
        const QByteArray id = c.Row->ID();
        // The refusals of the case before are still in the log, so each case counts from its own
        // start.
        const int before = refused();
        // The part sent after this one skips the middle. For the job that is a gap; the patient's
        // record ends before that offset, so mid gives no bytes at all. Both have to be refused.
        send(c.Command, id, record, 0);
        // Not the next part: refused, and the half row dropped.
        send(c.Command, id, record, 2 * PartBytes);
        ASSERT_TRUE(handled());
        EXPECT_EQ(refused(), before + 1);
        EXPECT_EQ(c.Held(), nullptr);
        // Starts again at offset 0, which has to work right after a refusal. Waiting after every
        // part lets the check at the top of the loop see the client's state before the next one is
        // sent.
        for (qint64 from = 0; from < record.size(); from += PartBytes) {
            EXPECT_EQ(c.Held(), nullptr) << "not whole yet";
            send(c.Command, id, record, from);
            ASSERT_TRUE(handled());
        }
        ASSERT_NE(c.Held(), nullptr);
        EXPECT_TRUE(c.Held()->SaveToString() == record);
        // Still the one refusal from the skipped part: the complete run of parts must not add
        // another.
        EXPECT_EQ(refused(), before + 1);
    }
}

// Every change goes to the service as one message: the row's record, its
// identifier and whether to change or delete it.
TEST_F(ServiceConnectorFixture, AChangeGoesBackAsOneRow)
{
    LoginAndLoad();
    // The rows come from the client's own tables, filled by the load, so the sent records can be
    // compared with the live objects.
    TMandant* mandant = Mandanten->GetItem(0);
    TUser* user = mandant->Users()->GetItem(0);
    TTeilnehmer* teilnehmer = Teilnehmers->GetItem(0);
    TSendJob* job = SendJobs->GetItem(0);
    struct TCase
    {
        const char* Name;
        // Called once in the loop below; the expected identifiers are worked out beforehand, when
        // the table of cases is built.
        std::function<bool()> Send;
        TMessageCommand Command;
        // Null where the message carries no record; Data has to be empty then.
        TPersistent* Row;
        QByteArray Parameter1;
        QByteArray Parameter2;
        TUpdateAction Action;
    };
    // A row inside another one takes two identifiers: the owner's in Parameter1 and its own in
    // Parameter2, as for users and persons. BefundeAnfragen uses the second place for the job's
    // order number and sends the participant's record.
    const TCase cases[] = {
        {"TakeUpdatePatient",
         [&] { return ServiceConnector->TakeUpdatePatient(Patienten->GetItem(0), false); },
         msTakeUpdatePatient,
         Patienten->GetItem(0),
         Patienten->GetItem(0)->ID(),
         {},
         UpdateActionChange},
        {"TakeUpdateSendJob",
         [&] { return ServiceConnector->TakeUpdateSendJob(job, true); },
         msTakeUpdateSendJob,
         job,
         job->ID(),
         {},
         UpdateActionDelete},
        {"TakeUpdateUser", [&] { return ServiceConnector->TakeUpdateUser(mandant, user, true); },
         msTakeUpdateUser, user, mandant->ID(), user->ID(), UpdateActionDelete},
        {"TakeAddMandant",
         [&] { return ServiceConnector->TakeAddMandant(mandant); },
         msTakeAddMandant,
         mandant,
         mandant->ID(),
         {},
         UpdateActionChange},
        {"TakeUpdateMandantenAuftragsnummer",
         [&] { return ServiceConnector->TakeUpdateMandantenAuftragsnummer(mandant); },
         msTakeUpdateMandantenAuftragsnummer, nullptr, mandant->ID(),
         QByteArray::number(mandant->LaufendeAuftragsNummer()), UpdateActionChange},
        {"BefundeAnfragen", [&] { return ServiceConnector->BefundeAnfragen(teilnehmer, job); },
         msBefundeAnfragen, teilnehmer, teilnehmer->ID(), job->Auftragsnummer(), UpdateActionEmpty},
        {"TakeUpdatePerson",
         [&] {
             // The person is fetched when the call is made and again for the expected values; both
             // are the first one of the same participant.
             return ServiceConnector->TakeUpdatePerson(teilnehmer, teilnehmer->Personen()->GetItem(0), false);
         },
         msTakeUpdatePerson, teilnehmer->Personen()->GetItem(0), teilnehmer->ID(),
         teilnehmer->Personen()->GetItem(0)->ID(), UpdateActionChange},
        {"TakeServiceOptions",
         [&] { return ServiceConnector->TakeServiceOptions(); },
         msTakeServiceOptions,
         ServiceOptions,
         {},
         {},
         UpdateActionEmpty},
        {"GetTagesProtokoll",
         [&] { return ServiceConnector->GetTagesProtokoll(); },
         msGetTagesProtokoll,
         nullptr,
         {},
         {},
         UpdateActionEmpty},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Emptied for each case, so that the entry counts at the end of the loop belong to this
        // call alone.
        Capture.Clear();
        const std::size_t before = Peer.Received().size();
        ASSERT_TRUE(c.Send());
        // Exactly one message more: a call that sent two at once would go past this number and
        // fail the wait.
        ASSERT_TRUE(WaitUntil([&] { return Peer.Received().size() == before + 1; }));
        const TSocketMessage& message = LastReceived();
        EXPECT_EQ(message.MessageType, MessageTypeServiceCommand);
        EXPECT_EQ(message.Command, c.Command);
        EXPECT_EQ(message.Parameter1, c.Parameter1);
        EXPECT_EQ(message.Parameter2, c.Parameter2);
        EXPECT_EQ(message.UpdateAction, c.Action);
        // Rows of a collection and single records are saved through different classes, so the cast
        // picks the one that fits. A null row fails both casts and comes to the last branch.
        if (auto* row = dynamic_cast<TStreamableCollectionItem*>(c.Row))
            EXPECT_EQ(message.Data, row->SaveToString());
        else if (auto* record = dynamic_cast<TStreamableClass*>(c.Row))
            EXPECT_EQ(message.Data, record->SaveToString());
        else
            EXPECT_TRUE(message.Data.isEmpty());
        // The number fixes how much a call writes to the log, and the next check makes sure that
        // one of the two entries names the method called.
        EXPECT_EQ(Entries(ptInfo, "TServiceConnector."), 2); // its name, then DoSendString
        EXPECT_EQ(Entries(ptInfo, (QByteArray("TServiceConnector.") + c.Name).constData()), 1);
    }

    // Down, nothing goes out and the operator's change is reported as not sent.
    ServiceConnector->DoDisconnect();
    // Waits until the link is really down, since the disconnect is finished in the event loop.
    ASSERT_TRUE(WaitUntil([&] { return !ServiceConnector->Connected(); }));
    // The caller learns from the return value that the change did not go out; the entry below
    // tells the operator.
    EXPECT_FALSE(ServiceConnector->TakeUpdatePatient(Patienten->GetItem(0), false));
    EXPECT_EQ(Entries(ptError, "TServiceConnector.DoSendString... Verbindung zum Service ist getrennt, Daten "
                               "können nicht gesendet werden!"),
              1);
}

// Tables and rows of several megabytes travel whole in both directions.
TEST_F(ServiceConnectorFixture, PayloadsOfSeveralMegabytes)
{
    // A repeating alphabet instead of one letter, so that bytes shifted or swapped on the way show
    // up in the comparison.
    QByteArray block(4096, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char('A' + i % 26);
    // Set before the login, so that the large row is part of the table the client loads: 1536
    // blocks of 4096 bytes.
    Service.Patienten.GetItem(0)->SetAISID(block.repeated(1536)); // 6 MB
    quint32 announced = 0;
    MyEventHandler->OnReadBytesStart = [&](TSocketRW*, quint32& Size) {
        // The size may be announced for more than one payload, so the largest is kept; a small one
        // after it would otherwise hide the table's.
        announced = std::max(announced, Size);
    };
    LoginAndLoad();
    EXPECT_EQ(Patienten->SaveToString(), Service.Patienten.SaveToString());
    // More than the 6 MB of the one field, because the table's other fields and the framing are
    // counted with it.
    EXPECT_GT(announced, quint32(6 * 1024 * 1024));

    TPatient* patient = Patienten->GetItem(1);
    // The way back: 1280 blocks of 4096 bytes in one row, sent from the client to the peer.
    patient->SetAISID(block.repeated(1280)); // 5 MB
    ASSERT_TRUE(ServiceConnector->TakeUpdatePatient(patient, false));
    // The last message received after the load was a table request, so the changed command marks
    // the arrival of the whole row.
    ASSERT_TRUE(WaitUntil([&] { return LastReceived().Command == msTakeUpdatePatient; }));
    EXPECT_TRUE(LastReceived().Data == patient->SaveToString());
}

// The address checks are the participant's (see its link test); the
// connector's entries carry its own name.
TEST_F(ServiceConnectorFixture, DoConnectRefusesAMissingAddressOrPort)
{
    // Both the address and the port are unusable here, but only the address is reported, as the
    // list below shows: the port is looked at once there is an address.
    EXPECT_FALSE(ServiceConnector->DoConnect("", 0));
    EXPECT_FALSE(ServiceConnector->DoConnect("127.0.0.1", 0));
    EXPECT_EQ(Capture.Texts(ptError),
              (QStringList{
                  QStringLiteral("TServiceConnector.DoConnect... Die IP-Adresse der Zieladresse ist leer!"),
                  QStringLiteral("TServiceConnector.TTeamServer.DoConnect... Der Port 0 der Zieladresse "
                                 "ist ungültig!")}));
    EXPECT_FALSE(ServiceConnector->DoDisconnect()); // no socket was ever made
    // The refusals happen before a socket is made, so the peer, which is listening all the time,
    // sees no connection.
    EXPECT_EQ(Peer.Connections(), 0);
}

} // namespace
