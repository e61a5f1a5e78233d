// The service commands of logged-in clients and the news the service pushes
// to every client.
#include "core/FolderDefs.h"
#include "core/WMisc.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobStatusUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceValuesUtils.h"
#include "messaging/TCPClientUtils.h"
#include "messaging/TagesProtokollTbl.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "persistence/StreamClassesRecordIO.h"
#include "persistence/TableJournal.h"
#include "platform/CodePage.h"
#include "platform/Folders.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/MyApplicationServiceUtils.h"
#include "tests/service/ClientServerFixture.h"
#include "tests/service/ServiceGlobalsSupport.h"
#include "tests/support/ProtocolCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>
#include <memory>

using ServiceTestSupport::TScriptedClient;

namespace {

// A row of the table class, streamed, and its identifier.
template <class Table> QByteArray NewRow(QByteArray& ID)
{
    Table scratch;
    auto* row = scratch.Add();
    ID = row->ID();
    return row->SaveToString();
}

class CommandTest : public ClientServerTest
{
protected:
    void SetUp() override
    {
        ClientServerTest::SetUp();
        Member = Settled();
    }

    // Sends the command with its fields from Member.
    void Send(TMessageCommand Command, const QByteArray& P1, const QByteArray& Data = {},
              TUpdateAction UpdateAction = UpdateActionChange, const QByteArray& P2 = {})
    {
        auto message = Member->Message(MessageTypeServiceCommand, Command, P1, Data, UpdateAction);
        message->Parameter2 = P2;
        message->MacAdress = Member->Properties.MacAddress;
        Member->Send(*message);
    }

    // The answer to a request of Member.
    TSocketMessage* Ask(TMessageCommand Command, TMessageCommand Answer, const QByteArray& P1 = {})
    {
        const int before = Member->CountOf(Answer);
        Send(Command, P1, {}, UpdateActionEmpty);
        return Member->WaitFor(Answer, before + 1) ? Member->Last(Answer) : nullptr;
    }

    // A client of this build, ready once its client list has come, that
    // takes status news of large rows.
    std::unique_ptr<TScriptedClient> StatusNewsClient(const QByteArray& IdentityID,
                                                      const QByteArray& MacAddress)
    {
        auto client = Connected(IdentityID, MacAddress);
        client->Properties.TakesStatusNews = true;
        EXPECT_TRUE(client->LoginAndOk(DefaultHash()));
        EXPECT_TRUE(client->WaitFor(msTakeClientList));
        return client;
    }

    std::unique_ptr<TScriptedClient> Member;
};

TEST_F(CommandTest, TablesAreHandedOutByNameAndRowsAreMergedAndDeleted)
{
    const struct
    {
        const char* Asked; // as the client writes it
        TMessageCommand Update;
        std::function<TStreamableCollection*()> Table;
        std::function<QByteArray(QByteArray&)> Row;
    } cases[] = {
        {"mandanten", msTakeUpdateMandant, [] { return Mandanten; }, NewRow<TMandanten>},
        {"RECEIVERMANDANTEN", msTakeUpdateReceiverMandant, [] { return ReceiverMandanten; },
         NewRow<TMandanten>},
        {"Teilnehmer", msTakeUpdateTeilnehmer, [] { return Teilnehmers; }, NewRow<TTeilnehmers>},
        {"Patienten", msTakeUpdatePatient, [] { return Patienten; }, NewRow<TPatienten>},
        {"ReceiverPatienten", msTakeUpdateReceiverPatient, [] { return ReceiverPatienten; },
         NewRow<TPatienten>},
        {"sendjobs", msTakeUpdateSendJob, [] { return SendJobs; }, NewRow<TSendJobs>},
        {"ReceiveJobs", msTakeUpdateReceiveJob, [] { return ReceiveJobs; }, NewRow<TReceiveJobs>},
        {"BefundJobs", msTakeUpdateBefundJob, [] { return BefundJobs; }, NewRow<TBefundJobs>},
        {"ReceiverBefundJobs", msTakeUpdateReceiverBefundJob, [] { return ReceiverBefundJobs; },
         NewRow<TBefundJobs>},
        {"Connections", msTakeUpdateConnection, [] { return Connections; }, NewRow<TConnections>},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Asked);
        TStreamableCollection* table = c.Table();
        QByteArray id;
        const QByteArray row = c.Row(id);
        table->Changed = false;
        Send(c.Update, id, row, UpdateActionChange);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return table->Count() == 1; }));
        EXPECT_TRUE(table->Changed);

        // The same row again changes the row, not the count.
        Send(c.Update, id, row, UpdateActionChange);
        auto* request = Member->Message(MessageTypeServiceCommand, msGetTableData, c.Asked).release();
        std::unique_ptr<TSocketMessage> owned(request);
        Member->Send(*request);
        ASSERT_TRUE(Member->WaitFor(msTakeTableData));
        const TSocketMessage* answer = Member->Last(msTakeTableData);
        EXPECT_EQ(answer->Parameter1, QByteArray(c.Asked));
        EXPECT_EQ(answer->MessageID, request->MessageID);
        EXPECT_EQ(answer->ViewID, request->ViewID);
        EXPECT_EQ(answer->UpdateAction, UpdateActionEmpty);
        EXPECT_EQ(answer->Data, table->SaveToString());
        EXPECT_EQ(table->Count(), 1);

        // Any action but a change deletes the row named in Parameter1.
        Send(c.Update, id.toLower(), {}, UpdateActionDelete);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return table->Count() == 0; }));
        Member->ClearReceived();
    }
}

TEST_F(CommandTest, AMergedRowTakesOverTheSentFields)
{
    TPatient* stored = Patienten->Add();
    stored->SetNachname("Alt");
    TPatient sent(nullptr);
    sent.Assign(stored);
    sent.SetNachname("Neu");
    Send(msTakeUpdatePatient, sent.ID(), sent.SaveToString());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return stored->Nachname() == "Neu"; }));
    EXPECT_EQ(Patienten->Count(), 1);
}

TEST_F(CommandTest, AnUnknownTableIsAnsweredEmptyAndReported)
{
    TSocketMessage* answer = Ask(msGetTableData, msTakeTableData, "Abrechnung");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->Parameter1, QByteArray("Abrechnung"));
    EXPECT_TRUE(answer->Data.isEmpty());
    EXPECT_EQ(Capture.Texts(ptError)
                  .filter(QStringLiteral("TMessageHandlerService.GetTableDate... Table Abrechnung unknown!"))
                  .size(),
              1);
}

TEST_F(CommandTest, PracticeChangesReachTheClientsOfEveryOtherInstallation)
{
    auto sameSite = Ready(Member->Properties.IdentityID, "0A0B0C0D0E02");
    auto otherSite = Ready("1000000002", "0A0B0C0D0E03");
    auto stranger = Connected("1000000003", "0A0B0C0D0E04");
    stranger->Send(MessageTypeHandshake, msMyProperties, {}, TPartnerMessage().SaveToString());
    ASSERT_TRUE(otherSite->WaitFor(msTakeClientList) && sameSite->WaitFor(msTakeClientList));
    ASSERT_TRUE(stranger->WaitFor(msAckMyProperties));

    TMandant* practice = Mandanten->Add();
    QByteArray userID;
    const QByteArray user = NewRow<TUsers>(userID);
    QByteArray practiceID;
    const QByteArray newPractice = NewRow<TMandanten>(practiceID);
    QByteArray receiverID;
    const QByteArray receiver = NewRow<TMandanten>(receiverID);
    const struct
    {
        TMessageCommand Sent;
        TMessageCommand Forwarded;
        QByteArray P1, P2, Data;
        std::function<bool()> Stored;
    } cases[] = {
        {msTakeUpdateMandant,
         msBroadCastMandant,
         practiceID,
         {},
         newPractice,
         [&] { return Mandanten->MandantOfID(practiceID) != nullptr; }},
        {msTakeAddMandant,
         msBroadCastMandant,
         practiceID,
         {},
         newPractice,
         [&] { return Mandanten->MandantOfID(practiceID) != nullptr; }},
        {msTakeUpdateUser, msBroadCastUser, practice->ID(), userID, user,
         [&] { return practice->Users()->UserOfID(userID) != nullptr; }},
        {msTakeAddUser, msBroadCastUser, practice->ID(), userID, user,
         [&] { return practice->Users()->UserOfID(userID) != nullptr; }},
        {msTakeUpdateReceiverMandant,
         msBroadCastReceiverMandant,
         receiverID,
         {},
         receiver,
         [&] { return ReceiverMandanten->MandantOfID(receiverID) != nullptr; }},
    };
    for (const auto& c : cases) {
        for (const TUpdateAction action : {UpdateActionChange, UpdateActionDelete}) {
            SCOPED_TRACE(SocketMessagesUtils::MessageCommandToString(c.Sent).toStdString() +
                         (action == UpdateActionChange ? " change" : " delete"));
            Mandanten->LastChangedMacAdress.clear();
            auto request = Member->Message(MessageTypeServiceCommand, c.Sent, c.P1, c.Data, action);
            request->Parameter2 = c.P2;
            request->Parameter3 = "drei";
            request->MacAdress = "0A0B0C0D0E01";
            Member->Send(*request);
            ASSERT_TRUE(otherSite->WaitFor(c.Forwarded));
            EXPECT_EQ(c.Stored(), action == UpdateActionChange);
            const TSocketMessage* forwarded = otherSite->Last(c.Forwarded);
            EXPECT_EQ(forwarded->OriginalMessageCommand, c.Sent);
            EXPECT_EQ(forwarded->UpdateAction, action);
            EXPECT_EQ(forwarded->Parameter1, c.P1);
            EXPECT_EQ(forwarded->Parameter2, c.P2);
            EXPECT_EQ(forwarded->Parameter3, QByteArray("drei"));
            EXPECT_EQ(forwarded->Data, c.Data);
            EXPECT_NE(forwarded->MessageID, request->MessageID);
            if (c.Forwarded != msBroadCastReceiverMandant) {
                EXPECT_EQ(Mandanten->LastChangedMacAdress, QByteArray("0A0B0C0D0E01"));
            }
            otherSite->ClearReceived();
        }
    }
    TestSupport::ProcessEventsFor(50);
    for (const TScriptedClient* client : {Member.get(), sameSite.get()})
        for (const TMessageCommand command :
             {msBroadCastMandant, msBroadCastUser, msBroadCastReceiverMandant})
            EXPECT_EQ(client->CountOf(command), 0) << "the sender's own installation has the change";
    EXPECT_EQ(stranger->Received().size(), 1u) << "only its handshake answer";
}

TEST_F(CommandTest, RowsThatReferToNothingKnownOrCannotBeReadAreDropped)
{
    auto otherSite = Ready("1000000002", "0A0B0C0D0E03");
    ASSERT_TRUE(otherSite->WaitFor(msTakeClientList));
    otherSite->ClearReceived();
    QByteArray userID;
    const QByteArray user = NewRow<TUsers>(userID);
    QByteArray personID;
    const QByteArray person = NewRow<TPersonen>(personID);

    Send(msTakeUpdateUser, "UNKNOWNPRACTICE", user, UpdateActionChange, userID);
    Send(msTakeUpdatePerson, "UNKNOWNPARTICIPANT", person, UpdateActionChange, personID);
    Send(msTakeUpdateMandantenAuftragsnummer, "UNKNOWNPRACTICE", {}, UpdateActionEmpty, "12");
    Send(msTakeUpdateMandant, "BROKEN", "not a record");
    Send(msBefundeAnfragen, "UNKNOWNPARTICIPANT", {}, UpdateActionEmpty, "A-1");
    const QString prefix = QStringLiteral("TMessageHandlerService.InterpretMessage... ");
    const QStringList expected = {
        prefix + QStringLiteral("msUpdateUser... Mandant = nil UNKNOWNPRACTICE"),
        prefix + QStringLiteral("msUpdatePerson... Teilnehmer = nil UNKNOWNPARTICIPANT"),
        prefix + QStringLiteral("msTakeUpdateMandantenAuftragsnummer... Mandant = nil UNKNOWNPRACTICE"),
        prefix + QStringLiteral("msBefundeManuellAbfragen... Teilnehmer = nil UNKNOWNPARTICIPANT"),
    };
    for (const QString& text : expected)
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return Capture.Texts(ptError).contains(text); }))
            << text.toStdString();
    EXPECT_EQ(Capture.Texts(ptError).filter(QStringLiteral("MergeBytes... Datensatz nicht lesbar")).size(),
              1);
    EXPECT_EQ(Mandanten->Count(), 0);
    TestSupport::ProcessEventsFor(50);
    EXPECT_TRUE(otherSite->Received().empty()) << "nothing is forwarded";
}

// A record that ends before its identifier names no row, nor does one whose
// identifier is not of the form the system makes: whatever table it is sent
// for, it is refused with a protocol entry, nothing is added or marked for
// saving, and the service goes on.
TEST_F(CommandTest, ARowWithoutAnIdentifierIsRefusedAndTheServiceGoesOn)
{
    const QString badID = QStringLiteral("Datensatz mit ungültiger ID");
    const QByteArray badIDs[] = {
        QByteArray::fromHex("00ff10e3c4") + QByteArray(27, '\x80'),
        QByteArray("0123456789ABCDEF") + '\0' + QByteArray("123456789ABCDEF"),
        "0123456789",
        "0123456789ABCDEFA",
    };
    const QByteArray noID = QByteArray::fromHex("0800000000000000");
    TMandant* practice = Mandanten->Add();
    TTeilnehmer* participant = Teilnehmers->Add();
    const QString mergeRefusal = QStringLiteral("MergeBytes... Datensatz ohne ID");
    const QString sendJobRefusal = QStringLiteral("msTakeUpdateSendJob... Datensatz ohne ID");
    const struct
    {
        TMessageCommand Command;
        QByteArray P1;
        TStreamableCollection* Table;
        const QString& Refusal;
    } cases[] = {
        {msTakeUpdateSendJob, {}, SendJobs, sendJobRefusal},
        {msTakeUpdateReceiveJob, {}, ReceiveJobs, mergeRefusal},
        {msTakeUpdatePatient, {}, Patienten, mergeRefusal},
        {msTakeUpdateReceiverPatient, {}, ReceiverPatienten, mergeRefusal},
        {msTakeUpdateBefundJob, {}, BefundJobs, mergeRefusal},
        {msTakeUpdateReceiverBefundJob, {}, ReceiverBefundJobs, mergeRefusal},
        {msTakeUpdateTeilnehmer, {}, Teilnehmers, mergeRefusal},
        {msTakeUpdateMandant, {}, Mandanten, mergeRefusal},
        {msTakeAddMandant, {}, Mandanten, mergeRefusal},
        {msTakeUpdateReceiverMandant, {}, ReceiverMandanten, mergeRefusal},
        {msTakeUpdateConnection, {}, Connections, mergeRefusal},
        {msTakeUpdateUser, practice->ID(), practice->Users(), mergeRefusal},
        {msTakeUpdatePerson, participant->ID(), participant->Personen(), mergeRefusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SocketMessagesUtils::MessageCommandToString(c.Command).toStdString());
        const int rows = c.Table->Count();
        for (const auto& [name, table] : ServiceTestSupport::Tables())
            table->Changed = false;
        const int refusals = Capture.Texts(ptError).filter(c.Refusal).size();
        Send(c.Command, c.P1, noID, UpdateActionChange);
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] { return Capture.Texts(ptError).filter(c.Refusal).size() == refusals + 1; }));
        EXPECT_EQ(c.Table->Count(), rows);
        for (const auto& [name, table] : ServiceTestSupport::Tables())
            EXPECT_FALSE(table->Changed) << name.toStdString();
        for (const QByteArray& id : badIDs) {
            SCOPED_TRACE(id.toHex().toStdString());
            std::unique_ptr<TPersistent> made = c.Table->ItemClass().Create(nullptr);
            auto* row = dynamic_cast<TIDCollectionItem*>(made.get());
            ASSERT_NE(row, nullptr);
            row->SetID(id);
            const int refused = Capture.Texts(ptError).filter(badID).size();
            Send(c.Command, c.P1, row->SaveToString(), UpdateActionChange);
            ASSERT_TRUE(TestSupport::WaitUntil(
                [&] { return Capture.Texts(ptError).filter(badID).size() == refused + 1; }));
            EXPECT_EQ(c.Table->Count(), rows);
            for (const auto& [name, table] : ServiceTestSupport::Tables())
                EXPECT_FALSE(table->Changed) << name.toStdString();
        }
    }
    // The form every installation makes is taken in either case, as rows of
    // earlier versions and of partners carry it.
    for (const QByteArray& id : {WMisc::NewGUIDText(), WMisc::NewGUIDText().toLower()}) {
        TPatient patient(nullptr);
        patient.SetID(id);
        Send(msTakeUpdatePatient, {}, patient.SaveToString(), UpdateActionChange);
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return Patienten->IndexOfID(id) >= 0; }));
    }
    TSocketMessage* answer = Ask(msGetServiceValues, msTakeServiceValues);
    ASSERT_NE(answer, nullptr);
}

TEST_F(CommandTest, PersonsOfAParticipantAreMergedAndDeleted)
{
    TTeilnehmer* participant = Teilnehmers->Add();
    QByteArray personID;
    const QByteArray person = NewRow<TPersonen>(personID);
    Send(msTakeUpdatePerson, participant->ID(), person, UpdateActionChange, personID);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return participant->Personen()->Count() == 1; }));
    Send(msTakeUpdatePerson, participant->ID(), {}, UpdateActionDelete, personID);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return participant->Personen()->Count() == 0; }));
}

TEST_F(CommandTest, DeletingAConnectedParticipantEndsItsLinkSafely)
{
    QTcpServer partner;
    ASSERT_TRUE(partner.listen(QHostAddress::LocalHost, 0));
    TTeilnehmer* participant = Teilnehmers->Add();
    participant->InitialisizeSocket();
    participant->DoConnect("127.0.0.1", partner.serverPort());
    ASSERT_TRUE(
        TestSupport::WaitUntil([&] { return participant->Connected() && partner.hasPendingConnections(); }));
    QTcpSocket* link = partner.nextPendingConnection();

    Send(msTakeUpdateTeilnehmer, participant->ID(), {}, UpdateActionDelete);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Teilnehmers->Count() == 0; }));
    // The partner sees the link end; nothing of it reaches the deleted row.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return link->state() == QAbstractSocket::UnconnectedState; }));
    TestSupport::ProcessEventsFor(50);
    EXPECT_TRUE(Member->IsConnected());
}

TEST_F(CommandTest, TheRunningOrderNumberIsReadAsAWholeNumber)
{
    TMandant* practice = Mandanten->Add();
    const struct
    {
        QByteArray Text;
        qint32 Number;
    } cases[] = {{"1.234", 1234}, {"17", 17}, {"1.000.000", 1000000}, {"abc", 0}, {"12,5", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        practice->SetLaufendeAuftragsNummer(-1);
        Send(msTakeUpdateMandantenAuftragsnummer, practice->ID(), {}, UpdateActionEmpty, c.Text);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return practice->LaufendeAuftragsNummer() != -1; }));
        EXPECT_EQ(practice->LaufendeAuftragsNummer(), c.Number);
    }
}

// The service keeps the send state and the order numbers, and every client
// hears what it kept.
TEST_F(CommandTest, SendJobsWrittenBackAreKeptAndEveryClientHearsTheOutcome)
{
    auto second = Ready("1000000002", "0A0B0C0D0E02");
    ASSERT_TRUE(second->WaitFor(msTakeClientList));
    second->ClearReceived();
    TMandant* practice = Mandanten->Add();
    practice->SetBSNR("381234500");
    practice->SetLaufendeAuftragsNummer(7);
    TSendJob* sending = SendJobs->Add();
    sending->SetMandantenID(practice->ID());
    sending->SetAuftragsnummer("3812345007");
    sending->SetVersandStatus(VersandStatusImVersand);
    TSendJob copy(nullptr);
    copy.Assign(sending);
    copy.SetVersandStatus(VersandStatusAnstoßen);

    // A stale copy of a job being sent leaves it as it is; both clients get
    // the service's row.
    Send(msTakeUpdateSendJob, copy.ID(), copy.SaveToString());
    for (TScriptedClient* client : {Member.get(), second.get()}) {
        ASSERT_TRUE(client->WaitFor(msBroadCastSendJob, 1));
        TSendJob told(nullptr);
        ASSERT_TRUE(told.LoadFromString(client->Last(msBroadCastSendJob)->Data));
        EXPECT_EQ(told.VersandStatus(), VersandStatusImVersand);
    }
    EXPECT_EQ(SendJobs->Count(), 1);
    EXPECT_EQ(sending->VersandStatus(), VersandStatusImVersand);

    // A workstation behind reports a running number: it is not taken, and
    // every client hears the service's.
    Send(msTakeUpdateMandantenAuftragsnummer, practice->ID(), {}, UpdateActionChange, "6");
    for (TScriptedClient* client : {Member.get(), second.get()}) {
        ASSERT_TRUE(client->WaitFor(msBroadCastMandantenAuftragsnummer));
        EXPECT_EQ(client->Last(msBroadCastMandantenAuftragsnummer)->Parameter2, "7");
    }
    // Its job with the number it drew gets the next free one.
    TSendJob drawn(nullptr);
    drawn.SetMandantenID(practice->ID());
    drawn.SetAuftragsnummer("3812345006");
    Send(msTakeUpdateSendJob, drawn.ID(), drawn.SaveToString());
    ASSERT_TRUE(second->WaitFor(msBroadCastSendJob, 2));
    EXPECT_EQ(second->Last(msBroadCastSendJob)->Parameter1, drawn.ID());
    ASSERT_TRUE(second->WaitFor(msBroadCastMandantenAuftragsnummer, 2));
    EXPECT_EQ(second->Last(msBroadCastMandantenAuftragsnummer)->Parameter2, "8");
    EXPECT_EQ(SendJobs->SendJobOfID(drawn.ID())->Auftragsnummer(), "3812345008");

    // The operator's "Versand stoppen" on a job being sent is refused; on a
    // marked one it stops it.
    Send(msTakeUpdateSendJob, copy.ID(), copy.SaveToString(), UpdateActionChange, "0");
    ASSERT_TRUE(second->WaitFor(msBroadCastSendJob, 3));
    EXPECT_EQ(sending->VersandStatus(), VersandStatusImVersand);
    sending->SetVersandStatus(VersandStatusAnstoßen);
    Send(msTakeUpdateSendJob, copy.ID(), copy.SaveToString(), UpdateActionChange, "0");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return sending->VersandStatus() == VersandStatusNone; }));
    ASSERT_TRUE(second->WaitFor(msBroadCastSendJob, 4));
    // Deleting it is the operator's own doing.
    Send(msTakeUpdateSendJob, copy.ID(), {}, UpdateActionDelete);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return SendJobs->Count() == 1; }));
}

// A workstation that edits the practice's master data from a copy behind
// takes the running order number back nowhere.
TEST_F(CommandTest, APracticeWrittenBackKeepsItsRunningOrderNumber)
{
    auto otherSite = Ready("1000000002", "0A0B0C0D0E03");
    ASSERT_TRUE(otherSite->WaitFor(msTakeClientList));
    TMandant* practice = Mandanten->Add();
    practice->SetLaufendeAuftragsNummer(9);
    TMandant copy(nullptr);
    copy.Assign(practice);
    copy.SetLaufendeAuftragsNummer(4);
    copy.SetInstitutionsname("Praxis Neu");
    for (TMessageCommand command : {msTakeUpdateMandant, msTakeAddMandant}) {
        SCOPED_TRACE(SocketMessagesUtils::MessageCommandToString(command).toStdString());
        Member->ClearReceived();
        otherSite->ClearReceived();
        Send(command, copy.ID(), copy.SaveToString());
        ASSERT_TRUE(otherSite->WaitFor(msBroadCastMandant));
        EXPECT_EQ(practice->Institutionsname(), "Praxis Neu");
        EXPECT_EQ(practice->LaufendeAuftragsNummer(), 9);
        TMandant forwarded(nullptr);
        ASSERT_TRUE(forwarded.LoadFromString(otherSite->Last(msBroadCastMandant)->Data));
        EXPECT_EQ(forwarded.LaufendeAuftragsNummer(), 9);
        EXPECT_EQ(forwarded.Institutionsname(), "Praxis Neu");
        ASSERT_TRUE(Member->WaitFor(msBroadCastMandantenAuftragsnummer));
        EXPECT_EQ(Member->Last(msBroadCastMandantenAuftragsnummer)->Parameter2, "9");
    }
    // A number ahead is the practice's new one.
    copy.SetLaufendeAuftragsNummer(12);
    Send(msTakeUpdateMandant, copy.ID(), copy.SaveToString());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return practice->LaufendeAuftragsNummer() == 12; }));
}

TEST_F(CommandTest, OptionsValuesAndTheDailyProtocol)
{
    int updates = 0;
    Server().OnUpdateServiceOptions = [&] { ++updates; };
    TSocketMessage* answer = Ask(msGetServiceOptions, msTakeServiceOptions);
    ASSERT_NE(answer, nullptr);
    TServiceOptions options;
    ASSERT_TRUE(options.LoadFromString(answer->Data));
    EXPECT_EQ(options.IdentityID(), ServiceOptions->IdentityID());

    options.SetEingehendeVerbindungenActive(!ServiceOptions->EingehendeVerbindungenActive());
    options.SetPfadZumKIS(QStringLiteral("/srv/kis/aufträge"));
    ServiceOptions->Changed = false;
    Send(msTakeServiceOptions, {}, options.SaveToString(), UpdateActionEmpty);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return updates == 1; }));
    EXPECT_EQ(ServiceOptions->EingehendeVerbindungenActive(), options.EingehendeVerbindungenActive());
    EXPECT_EQ(ServiceOptions->PfadZumKIS(), QStringLiteral("/srv/kis/aufträge"));
    EXPECT_TRUE(ServiceOptions->Changed);

    // Options that cannot be read change nothing.
    Send(msTakeServiceOptions, {}, "kaputt", UpdateActionEmpty);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return !Capture.Texts(ptError)
                    .filter(QStringLiteral("msTakeServiceOptions... die Optionen sind nicht lesbar!"))
                    .isEmpty();
    }));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(ServiceOptions->PfadZumKIS(), QStringLiteral("/srv/kis/aufträge"));

    auto second = Ready("1000000002", "0A0B0C0D0E02");
    answer = Ask(msGetServiceValues, msTakeServiceValues);
    ASSERT_NE(answer, nullptr);
    TServiceValues values;
    ASSERT_TRUE(values.LoadFromString(answer->Data));
    EXPECT_EQ(values.ClientsConnected, 2);

    answer = Ask(msGetTagesProtokoll, msTakeTagesProtokoll);
    ASSERT_NE(answer, nullptr);
    TTagesProtokoll protocol;
    EXPECT_TRUE(protocol.LoadFromString(answer->Data));
}

// In systemd's sandbox a folder below /tmp is the service's own and the home
// folders are hidden or read-only: a folder option set there is refused, with
// the reason, and keeps its value; the rest of the options is taken, and the
// workstation gets the options the service holds. Without a sandbox
// (started by hand) any folder goes.
TEST_F(CommandTest, AFolderTheSandboxHidesIsRefusedWhenItIsSet)
{
    ServiceOptions->SetPfadVomKIS(QStringLiteral("/srv/kis/vom"));
    const struct
    {
        const char* Name;
        ServiceControl::TSandbox Sandbox;
        QString Folder;
        QString Reason; // empty: taken
    } cases[] = {
        {"tmp",
         {true, ServiceControl::TSandbox::THomes::Hidden, {}},
         QStringLiteral("/tmp/kis/vom"),
         QStringLiteral("eigenen /tmp")},
        {"var tmp",
         {true, ServiceControl::TSandbox::THomes::Hidden, {}},
         QStringLiteral("/var/tmp/kis"),
         QStringLiteral("eigenen /tmp")},
        {"home hidden",
         {true, ServiceControl::TSandbox::THomes::Hidden, {}},
         QStringLiteral("/home/praxis/kis"),
         QStringLiteral("verborgen")},
        {"home read-only",
         {true, ServiceControl::TSandbox::THomes::ReadOnly, {QStringLiteral("/home/quorvex")}},
         QStringLiteral("/home/praxis/kis"),
         QStringLiteral("schreibgeschützt")},
        {"writable in a home",
         {true, ServiceControl::TSandbox::THomes::ReadOnly, {QStringLiteral("/home/quorvex")}},
         QStringLiteral("/home/quorvex/kis"),
         {}},
        {"tmp alike",
         {true, ServiceControl::TSandbox::THomes::Hidden, {}},
         QStringLiteral("/tmpdaten/kis"),
         {}},
        {"no sandbox", {}, QStringLiteral("/tmp/kis/vom"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Server().Sandbox = c.Sandbox;
        const QString before = ServiceOptions->PfadVomKIS();
        TServiceOptions options;
        ASSERT_TRUE(options.LoadFromString(ServiceOptions->SaveToString()));
        options.SetPfadVomKIS(c.Folder);
        options.SetLDTAblageFolder(QStringLiteral("/srv/ablage/") + QString::fromLatin1(c.Name));
        Capture.Clear();
        Member->ClearReceived();
        Send(msTakeServiceOptions, {}, options.SaveToString(), UpdateActionEmpty);
        const auto answer = Ask(msGetServiceValues, msTakeServiceValues);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(ServiceOptions->LDTAblageFolder(), options.LDTAblageFolder()) << "the rest is taken";
        if (c.Reason.isEmpty()) {
            EXPECT_EQ(ServiceOptions->PfadVomKIS(), c.Folder);
            EXPECT_EQ(Member->CountOf(msProtocol), 0);
            continue;
        }
        EXPECT_EQ(ServiceOptions->PfadVomKIS(), before);
        const QStringList logged = Capture.Texts(ptError).filter(c.Folder);
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged.first().contains(c.Reason)) << logged.first().toStdString();
        EXPECT_TRUE(logged.first().contains(QStringLiteral("PfadVomKIS")));
        ASSERT_EQ(Member->CountOf(msProtocol), 1);
        EXPECT_TRUE(CodePage::AnsiToUnicode(Member->Last(msProtocol)->Parameter3).contains(c.Reason));
        ASSERT_EQ(Member->CountOf(msTakeServiceOptions), 1);
        TServiceOptions held;
        ASSERT_TRUE(held.LoadFromString(Member->Last(msTakeServiceOptions)->Data));
        EXPECT_EQ(held.PfadVomKIS(), before);
    }
}

TEST_F(CommandTest, RestartAndResultRequestsGoToTheServiceModule)
{
    int restarts = 0;
    Server().OnRestartService = [&] { ++restarts; };
    TTeilnehmer* asked = nullptr;
    QByteArray number;
    Server().OnBefundeAnfragen = [&](TTeilnehmer* Teilnehmer, const QByteArray& Auftragsnummer) {
        asked = Teilnehmer;
        number = Auftragsnummer;
    };
    TTeilnehmer* participant = Teilnehmers->Add();
    participant->SetInstitution("Labor Nord");

    Send(msRestartService, {}, {}, UpdateActionEmpty);
    Send(msBefundeAnfragen, participant->ID(), {}, UpdateActionEmpty, "A-17");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return restarts == 1 && asked; }));
    EXPECT_EQ(asked, participant);
    EXPECT_EQ(number, QByteArray("A-17"));
    EXPECT_EQ(participant->ConnectionType(), ConnectionTypeBefundeAnfragen);
    EXPECT_EQ(Capture.Texts()
                  .filter(QStringLiteral("msBefundeManuellAbfragen... Teilnehmer = Labor Nord, "
                                         "Auftragsnummer = A-17"))
                  .size(),
              1);
}

// A fetch asked for by hand ends with a message to the workstations that
// asked for it, and to no other; the automatic fetch tells nobody.
TEST_F(CommandTest, TheEndOfAFetchByHandReachesTheWorkstationsThatAsked)
{
    Server().OnBefundeAnfragen = [](TTeilnehmer*, const QByteArray&) {};
    TTeilnehmer* participant = Teilnehmers->Add();
    participant->SetInstitution("Labor Nord");
    auto second = Ready("1000000002", "0A0B0C0D0E02");
    auto bystander = Ready("1000000003", "0A0B0C0D0E03");
    for (TScriptedClient* client : {Member.get(), second.get(), Member.get()}) {
        auto request = client->Message(MessageTypeServiceCommand, msBefundeAnfragen, participant->ID());
        request->Parameter2 = "A-17";
        client->Send(*request);
    }
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return participant->memAnfrager.size() == 2; }));
    TestSupport::ProcessEventsFor(50);
    EXPECT_EQ(participant->memAnfrager, (QByteArrayList{"1000000001", "1000000002"})) << "each once";

    TBefundabrufEnde automatic;
    automatic.Befunde = 5;
    Server().SendToClientsBefundabrufEnde(*participant, automatic);
    TBefundabrufEnde byHand;
    byHand.Befunde = 3;
    byHand.Auftragsnummer = "A-17";
    byHand.WeitereFolgen = true;
    byHand.Anfrager = participant->memAnfrager;
    Server().SendToClientsBefundabrufEnde(*participant, byHand);
    // News for everyone after it: whoever did not have the end by then never gets it.
    Server().SendToAllClientsReceiveManagerConnect(true);
    for (TScriptedClient* client : {Member.get(), second.get()}) {
        ASSERT_TRUE(client->WaitFor(msReceiveManagerConnect));
        ASSERT_EQ(client->CountOf(msBefundeAnfragenEnde), 1);
        const TSocketMessage& end = *client->Last(msBefundeAnfragenEnde);
        EXPECT_EQ(end.Parameter1, participant->ID());
        EXPECT_EQ(end.Parameter3, "A-17");
        EXPECT_EQ(end.Parameter4, "3");
        EXPECT_EQ(end.Parameter5, "True");
        EXPECT_EQ(CodePage::AnsiToUnicode(end.Data),
                  QStringLiteral("Befundabruf bei Labor Nord für Auftragsnummer A-17 beendet: 3 Befunde, "
                                 "weitere folgen"));
    }
    ASSERT_TRUE(bystander->WaitFor(msReceiveManagerConnect));
    EXPECT_EQ(bystander->CountOf(msBefundeAnfragenEnde), 0);
}

TEST_F(CommandTest, AWorkstationIsDisconnectedOnRequest)
{
    for (const TMessageCommand command : {msDeleteTCPClient, msDisconnectClientFromService}) {
        SCOPED_TRACE(SocketMessagesUtils::MessageCommandToString(command).toStdString());
        auto target = Ready("1000000002", "0A0B0C0D0E02");
        ASSERT_TRUE(target->WaitFor(msTakeClientList));
        TSocketMessage* answer = Ask(msGetClientList, msTakeClientList);
        ASSERT_NE(answer, nullptr);
        TTCPClients list;
        ASSERT_TRUE(list.LoadFromString(answer->Data));
        ASSERT_EQ(list.Count(), 2);
        TTCPClient* row = list.TTCPClientOfIdentityID("1000000002");
        ASSERT_NE(row, nullptr);

        const int lists = Member->CountOf(msTakeClientList);
        Send(command, {}, row->SaveToString(), UpdateActionEmpty);
        EXPECT_TRUE(target->WaitClosed());
        ASSERT_TRUE(Member->WaitFor(msTakeClientList, lists + 1));
        ASSERT_TRUE(list.LoadFromString(Member->Last(msTakeClientList)->Data));
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.GetItem(0)->IdentityID, Member->Properties.IdentityID);
    }

    // An identity the last list does not hold changes nothing.
    auto bystander = Ready("1000000005", "0A0B0C0D0E05");
    TTCPClient unknown(nullptr);
    unknown.IdentityID = "999";
    Send(msDeleteTCPClient, {}, unknown.SaveToString(), UpdateActionEmpty);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return Capture.Texts(ptError).contains(
            QStringLiteral("TMessageHandlerService.DeleteTCPClient... IdentityID 999 not found!"));
    }));
    EXPECT_TRUE(bystander->IsConnected());
}

TEST_F(CommandTest, UnknownCommandsAndClientsThatAreNoViewers)
{
    Send(msLaborauftrag, {}, {}, UpdateActionEmpty);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return Capture.Texts(ptError).contains(
            QStringLiteral("TMessageHandlerService.InterpretMessage... Unbekanntes Command bei "
                           "MessageTypeServiceCommand (msLaborauftrag)!"));
    }));

    auto service = Connected("1000000002", "0A0B0C0D0E02");
    service->Properties.IsViewer = false;
    service->Properties.IsService = true;
    ASSERT_TRUE(service->LoginAndOk(DefaultHash()));
    service->Send(MessageTypeServiceCommand, msGetTableData, "Mandanten");
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return Capture.Texts(ptError).contains(QStringLiteral(
            "TMessageHandlerService.InterpretMessage... unbekannter Client, not View, not Service!"));
    }));
    EXPECT_EQ(service->CountOf(msTakeTableData), 0);
}

// A flood of stray messages from one connection (sent in one write, read in
// as many reads as the socket makes): each entry they cause is written once
// and then counted for the connection's address over a window of a second
// ("... und N weitere"), so that the count is whole and the lines are few.
// One client logged in, one that has not.
TEST_F(CommandTest, TheSameEntryRepeatedByOneConnectionIsWrittenOnceWithACount)
{
    constexpr int Stray = 400;
    auto early = Connected("1000000002", "0A0B0C0D0E02");
    const struct
    {
        const char* Name;
        TScriptedClient* Client;
        QString Entry;
    } cases[] = {
        {"logged in", Member.get(),
         QStringLiteral("TMessageHandlerService.InterpretMessage... Unbekanntes Command bei "
                        "MessageTypeServiceCommand (msLoadBlob)!")},
        {"not logged in", early.get(), QStringLiteral(" has bad State!")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Capture.Clear();
        QByteArray flood;
        for (int i = 0; i < Stray; ++i) {
            const auto message = c.Client->Message(MessageTypeServiceCommand, msLoadBlob);
            message->MacAdress = c.Client->Properties.MacAddress;
            QByteArray frame = message->SaveToString();
            flood += QByteArray::number(frame.size()) + ';' + frame;
        }
        c.Client->SendRaw(flood);
        // Every message counted: the lines and their counts add up.
        int counted = 0;
        int lines = 0;
        const auto count = [&] { return counted = Capture.Counted(ptError, c.Entry, &lines); };
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return count() >= Stray; })) << counted;
        EXPECT_EQ(counted, Stray);
        EXPECT_LE(lines * 4, Stray) << lines << " lines";
    }
}

// A logged-in workstation that floods the service with rows whose record
// cannot be read: each entry they cause is written once and then counted, so
// the protocol gets a few lines a second however many come, and the counts
// add up to what one such row costs times their number.
TEST_F(CommandTest, AFloodOfUnreadableRowsCostsAFewLinesASecond)
{
    constexpr int Rows = 300;
    // Each kind of line: its first and a count a second.
    constexpr int LinesASecond = 8;
    const QByteArray unreadable = "kaputt";
    const TMessageCommand commands[] = {msTakeUpdatePatient,    msTakeUpdateMandant,   msTakeUpdateTeilnehmer,
                                        msTakeUpdateReceiveJob, msTakeUpdateBefundJob, msTakeUpdateSendJob};
    const auto frame = [&](TMessageCommand Command) {
        const auto message =
            Member->Message(MessageTypeServiceCommand, Command, "ID", unreadable, UpdateActionChange);
        const QByteArray record = message->SaveToString();
        return QByteArray::number(record.size()) + ';' + record;
    };
    const auto events = [&] {
        int sum = 0;
        for (const QString& text : Capture.Texts())
            sum += TProtocolCapture::Events(text);
        return sum;
    };
    for (const TMessageCommand command : commands) {
        const QString name = SocketMessagesUtils::MessageCommandToString(command);
        SCOPED_TRACE(name.toStdString());
        const QString received = QStringLiteral(" send ") + name + QStringLiteral(" [");
        // What one row costs.
        Capture.Clear();
        Member->SendRaw(frame(command));
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return Capture.Counted(ptInfo, received) == 1; }));
        // An entry may repeat within one row: its count is written now.
        ProtocolManager->FlushRepeats();
        const int each = events();
        EXPECT_GE(each, 2) << "the row is reported";

        Capture.Clear();
        QElapsedTimer clock;
        clock.start();
        Member->SendRaw(frame(command).repeated(Rows));
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return events() == each * Rows; })) << events();
        const qint64 elapsed = clock.elapsed();
        EXPECT_EQ(Capture.Counted(ptInfo, received), Rows);
        EXPECT_LE(int(Capture.Entries().size()), LinesASecond * (3 + elapsed / 1000))
            << elapsed << " ms:\n"
            << Capture.Texts().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(Member->IsConnected());
    }
}

TEST_F(CommandTest, NewsReachEveryLoggedInClient)
{
    auto second = Ready("1000000002", "0A0B0C0D0E02");
    auto stranger = Connected("1000000003", "0A0B0C0D0E03");
    stranger->Send(MessageTypeHandshake, msHello);
    ASSERT_TRUE(second->WaitFor(msTakeClientList) && stranger->WaitFor(msAckHello));
    Member->ClearReceived();
    second->ClearReceived();

    TMandant* practice = ReceiverMandanten->Add();
    TUser* user = practice->Users()->Add();
    TReceiveJob* receiveJob = ReceiveJobs->Add();
    TBefundJob* befundJob = BefundJobs->Add();
    TPatient* patient = ReceiverPatienten->Add();
    TConnection* connection = Connections->Add();
    TSendJob* sendJob = SendJobs->Add();
    sendJob->SetSendet(TestSupport::DateTime(2024, 3, 5, 14, 30, 15));
    TSocketMessage ack;
    ack.Parameter1 = sendJob->ID();
    TMandant* counted = Mandanten->Add();
    counted->SetLaufendeAuftragsNummer(4711);

    const struct
    {
        std::function<void()> Call;
        TMessageCommand Command;
        TUpdateAction UpdateAction;
        QByteArray P1, P2, Data;
        const char* Log; // empty: no log lines
    } cases[] = {
        {[&] { Server().SendToAllClientsAckLaborauftrag(ack, sendJob); },
         msAckLaborauftrag,
         UpdateActionChange,
         sendJob->ID(),
         "05.03.2024 14:30:15",
         {},
         "TMessageHandlerService.SendToAllClientsAckLaborauftrag  "},
        {[&] { Server().SendToAllClientsNewReceiverMandant(practice); },
         msNewReceiverMandant,
         UpdateActionChange,
         practice->ID(),
         {},
         practice->SaveToString(),
         "TMessageHandlerService.SendToAllClientsNewReceiverMandant "},
        {[&] { Server().SendToAllClientsNewReceiverUser(practice, user); }, msNewReceiverUser,
         UpdateActionChange, practice->ID(), user->ID(), user->SaveToString(),
         "TMessageHandlerService.SendToAllClientsNewReceiverUser "},
        {[&] { Server().SendToAllClientsNewReceiveJob(receiveJob); },
         msNewReceiveJob,
         UpdateActionChange,
         receiveJob->ID(),
         {},
         receiveJob->SaveToString(),
         "TMessageHandlerService.SendToAllClientsNewReceiveJob "},
        {[&] { Server().SendToAllClientsNewBefundJob(befundJob, "BefundJobs"); }, msNewBefundJob,
         UpdateActionChange, befundJob->ID(), "BefundJobs", befundJob->SaveToString(),
         "TMessageHandlerService.SendToAllClientsNewBefundJob "},
        {[&] { Server().SendToAllClientsNewReceiverPatient(patient); },
         msNewReceiverPatient,
         UpdateActionChange,
         patient->ID(),
         {},
         patient->SaveToString(),
         "TMessageHandlerService.SendToAllClientsNewReceiverPatient "},
        {[&] { Server().SendToAllClientsConnection(connection); },
         msConnection,
         UpdateActionChange,
         connection->ID(),
         {},
         connection->SaveToString(),
         "TMessageHandlerService.SendToAllClientsConnection  "},
        {[&] { Server().SendToAllClientsReceiveManagerConnect(true); },
         msReceiveManagerConnect,
         UpdateActionEmpty,
         "True",
         {},
         {},
         "TMessageHandlerService.SendToAllClientsReceiveManagerConnect  "},
        {[&] { Server().SendToAllClientsReceiveManagerConnect(false); },
         msReceiveManagerConnect,
         UpdateActionEmpty,
         "False",
         {},
         {},
         "TMessageHandlerService.SendToAllClientsReceiveManagerConnect  "},
        {[&] { Server().SendToAllClientsSendJob(sendJob); },
         msBroadCastSendJob,
         UpdateActionChange,
         sendJob->ID(),
         {},
         sendJob->SaveToString(),
         "TMessageHandlerService.SendToAllClientsSendJob "},
        {[&] { Server().SendToAllClientsAuftragsnummer(counted); },
         msBroadCastMandantenAuftragsnummer,
         UpdateActionChange,
         counted->ID(),
         "4711",
         {},
         "TMessageHandlerService.SendToAllClientsAuftragsnummer "},
        {[&] { Server().SendShutDownToAnyClients(); }, msServiceShutDown, UpdateActionEmpty, {}, {}, {}, ""},
        {[&] { Server().OnReadBytesStart(4096); }, msReadBytesStart, UpdateActionEmpty, "4096", {}, {}, ""},
        {[&] { Server().OnReadBytesRead(512); }, msReadBytesRead, UpdateActionEmpty, "512", {}, {}, ""},
        {[&] { Server().OnReadBytesEnd(); }, msReadBytesEnd, UpdateActionEmpty, {}, {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SocketMessagesUtils::MessageCommandToString(c.Command).toStdString() + " " +
                     c.P1.toStdString());
        Capture.Clear();
        c.Call();
        for (TScriptedClient* client : {Member.get(), second.get()}) {
            ASSERT_TRUE(client->WaitFor(c.Command));
            const TSocketMessage* news = client->Last(c.Command);
            EXPECT_EQ(news->MessageType, MessageTypeServiceCommand);
            EXPECT_EQ(news->UpdateAction, c.UpdateAction);
            EXPECT_EQ(news->Parameter1, c.P1);
            EXPECT_EQ(news->Parameter2, c.P2);
            EXPECT_EQ(news->Data, c.Data);
            // Stamped for the receiving connection.
            EXPECT_EQ(news->IdentityID, client->Properties.IdentityID);
            EXPECT_EQ(news->MacAdress, client->Properties.MacAddress);
            client->ClearReceived();
        }
        const QString log = QString::fromUtf8(c.Log);
        if (log.isEmpty()) {
            EXPECT_TRUE(Capture.Texts().filter(QStringLiteral("SendToAllClients")).isEmpty());
        } else {
            EXPECT_EQ(Capture.Texts(ptInfo),
                      (QStringList{log + QStringLiteral("1000000001"), log + QStringLiteral("1000000002")}));
        }
    }
    TestSupport::ProcessEventsFor(50);
    EXPECT_EQ(stranger->Received().size(), 1u);
}

// The news meant for the other connections: an order's acknowledgement to
// every logged-in client but one, a whole table to the clients of every other
// workstation. A connection that has not logged in gets neither.
TEST_F(CommandTest, NewsForTheOthersSkipTheNamedConnectionOrWorkstation)
{
    auto second = Ready("1000000002", "0A0B0C0D0E02");
    auto sameMachine = Ready("1000000003", "0A0B0C0D0E01");
    auto stranger = Connected("1000000004", "0A0B0C0D0E04");
    stranger->Send(MessageTypeHandshake, msHello);
    ASSERT_TRUE(second->WaitFor(msTakeClientList) && sameMachine->WaitFor(msTakeClientList) &&
                stranger->WaitFor(msAckHello));
    for (TScriptedClient* client : {Member.get(), second.get(), sameMachine.get()})
        client->ClearReceived();
    TTCPClientItemEx* memberSide = ServerSide(*Member);
    ASSERT_NE(memberSide, nullptr);

    Capture.Clear();
    TSocketMessage ack;
    ack.Parameter1 = "4D2A0B5E7F8C9D1E2F3A4B5C6D7E8F90";
    Server().SendToOtherClients(memberSide, ack);
    for (TScriptedClient* client : {second.get(), sameMachine.get()}) {
        ASSERT_TRUE(client->WaitFor(msAckLaborauftrag));
        EXPECT_EQ(client->Last(msAckLaborauftrag)->Parameter1, ack.Parameter1);
        EXPECT_EQ(client->Last(msAckLaborauftrag)->UpdateAction, UpdateActionChange);
    }
    const QString text = QStringLiteral("TMessageHandlerService.SendToAllClientsAckLaborauftrag  ");
    EXPECT_EQ(Capture.Texts(ptInfo), (QStringList{text + "1000000002", text + "1000000003"}));

    Mandanten->Add()->SetInstitutionsname("Praxis am Markt");
    const QByteArray practices = Mandanten->SaveToString();
    Server().PushTableData("mandanten", "0A0B0C0D0E01");
    ASSERT_TRUE(second->WaitFor(msPushTableData));
    EXPECT_EQ(second->Last(msPushTableData)->Parameter1, "mandanten");
    EXPECT_EQ(second->Last(msPushTableData)->Data, practices);
    // An unknown table is reported and goes to no one.
    Server().PushTableData("Unbekannt", "0A0B0C0D0E01");
    EXPECT_FALSE(Capture.Texts(ptError).filter(QStringLiteral("Unbekannt unknown!")).isEmpty());

    // What has come before an answer to a later request is all that comes.
    for (TScriptedClient* client : {Member.get(), second.get(), sameMachine.get()}) {
        const int before = client->CountOf(msTakeServiceValues);
        client->Send(MessageTypeServiceCommand, msGetServiceValues);
        ASSERT_TRUE(client->WaitFor(msTakeServiceValues, before + 1));
    }
    EXPECT_EQ(Member->CountOf(msAckLaborauftrag) + Member->CountOf(msPushTableData), 0);
    EXPECT_EQ(sameMachine->CountOf(msPushTableData), 0);
    EXPECT_EQ(second->CountOf(msPushTableData), 1);
    EXPECT_EQ(stranger->Received().size(), 1u);
}

// A large send job's news: a client that announced status news at its login
// and holds the row gets only what the service set, without the form that
// makes it large; the row's first news to any other such client comes in
// parts, and every news to an older client is the whole row. Small rows go
// whole to everyone.
TEST_F(CommandTest, ALargeSendJobsNewsSpareItsFormOnlyToClientsThatHoldItAndAnnounced)
{
    const auto ready = [this](const QByteArray& IdentityID, const QByteArray& MacAddress) {
        auto client = Connected(IdentityID, MacAddress);
        client->Properties.TakesStatusNews = true;
        EXPECT_TRUE(client->LoginAndOk(DefaultHash()));
        return client;
    };
    auto sender = ready("1000000002", "0A0B0C0D0E02");
    auto holder = ready("1000000003", "0A0B0C0D0E03");
    TScriptedClient* older = Member.get();
    const std::vector<TScriptedClient*> clients{sender.get(), holder.get(), older};
    for (TScriptedClient* client : clients) {
        ASSERT_TRUE(client->WaitFor(msTakeClientList));
        client->ClearReceived();
    }
    TSendJobs mine;
    TSendJob* job = mine.Add();
    const QByteArray form(TMessageHandlerService::StepwiseRowBytes * 3 / 2, 'v');
    job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(form);

    // Whole, light (the row's identifier, the hint and the service's fields,
    // without the form) or in parts of the whole row.
    enum class TForm { Whole, Light, Parts };
    const auto expectNews = [&](TScriptedClient& Client, int Count, TForm Form, TVersandStatus Status,
                                const QByteArray& Hint) {
        // Stored once it is taken in.
        const auto stored = [&] { return SendJobs->SendJobOfID(job->ID()); };
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            return stored() && ServiceTestSupport::SendJobNews(Client, job->ID()) >= Count &&
                   (Form != TForm::Parts ||
                    ServiceTestSupport::HeldSendJob(Client, job->ID()) == stored()->SaveToString());
        }));
        const QByteArray record = stored()->SaveToString();
        EXPECT_EQ(ServiceTestSupport::SendJobNews(Client, job->ID()), Count);
        const TSocketMessage& news = *Client.Last(msBroadCastSendJob);
        EXPECT_EQ(news.Parameter1, job->ID());
        EXPECT_EQ(news.Parameter2, Hint);
        EXPECT_EQ(news.UpdateAction, UpdateActionChange);
        if (Form == TForm::Parts) {
            EXPECT_EQ(news.Parameter3, SendJobStatusUtils::PartMark);
            EXPECT_LE(news.Data.size(), SendJobStatusUtils::PartBytes);
            return;
        }
        if (Form == TForm::Whole) {
            EXPECT_TRUE(news.Parameter3.isEmpty());
            EXPECT_EQ(news.Data, record);
            return;
        }
        EXPECT_EQ(news.Parameter3, SendJobStatusUtils::Mark);
        EXPECT_LT(news.Data.size(), 64 * 1024);
        std::unique_ptr<TSendJob> told = SendJobStatusUtils::ReadLight(mine, job->ID(), news.Data);
        ASSERT_NE(told, nullptr);
        EXPECT_EQ(told->VersandStatus(), Status);
        EXPECT_EQ(told->Sendet(), stored()->Sendet());
        EXPECT_EQ(told->SendAttempts(), stored()->SendAttempts());
        EXPECT_EQ(told->MessageID(), stored()->MessageID());
        EXPECT_EQ(told->Auftragsnummer(), stored()->Auftragsnummer());
    };

    // The sender's change, taken in steps: the sender holds its row, the
    // others hear of it for the first time.
    auto marked = sender->Message(MessageTypeServiceCommand, msTakeUpdateSendJob, job->ID(),
                                  job->SaveToString(), UpdateActionChange);
    marked->Parameter2 = QByteArray::number(int(VersandStatusAnstoßen));
    sender->Send(*marked);
    expectNews(*sender, 1, TForm::Light, VersandStatusAnstoßen, {});
    expectNews(*holder, 1, TForm::Parts, VersandStatusAnstoßen, {});
    expectNews(*older, 1, TForm::Whole, VersandStatusAnstoßen, {});

    // What the service sets afterwards, every client holds the row.
    TSendJob* stored = SendJobs->SendJobOfID(job->ID());
    stored->SetVersandStatus(VersandStatusImVersand);
    stored->SetSendet(TestSupport::DateTime(2024, 3, 5, 14, 30, 15));
    stored->SetSendAttempts(2);
    Server().SendToAllClientsSendJobRecord(stored, stored->SaveToString());
    for (TScriptedClient* client : clients)
        expectNews(*client, 2, client != older ? TForm::Light : TForm::Whole, VersandStatusImVersand, {});
    Server().SendToAllClientsSendJob(stored, "Partner nicht erreichbar");
    for (TScriptedClient* client : clients)
        expectNews(*client, 3, client != older ? TForm::Light : TForm::Whole, VersandStatusImVersand,
                   "Partner nicht erreichbar");

    // A change of a job being sent is not taken: its sender holds another
    // form than the service and gets the whole row back.
    job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(form + "nachgetragen");
    sender->Send(MessageTypeServiceCommand, msTakeUpdateSendJob, job->ID(), job->SaveToString(),
                 UpdateActionChange);
    for (TScriptedClient* client : clients)
        expectNews(*client, 4, client != older ? TForm::Parts : TForm::Whole, VersandStatusImVersand, {});
    EXPECT_EQ(stored->Laborauftrag()->ZusätzlicheAngabenZuUntersuchung(), form);
    for (TScriptedClient* client : clients)
        EXPECT_TRUE(ServiceTestSupport::HeldSendJob(*client, job->ID()) == stored->SaveToString());

    // A small row is whole for everyone.
    TSendJob* small = SendJobs->Add();
    Server().SendToAllClientsSendJob(small);
    for (TScriptedClient* client : clients) {
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] { return ServiceTestSupport::SendJobNews(*client, small->ID()) == 1; }));
        EXPECT_EQ(client->Last(msBroadCastSendJob)->Parameter1, small->ID());
        EXPECT_TRUE(client->Last(msBroadCastSendJob)->Parameter3.isEmpty());
        EXPECT_EQ(client->Last(msBroadCastSendJob)->Data, small->SaveToString());
    }
}

// News of a large row back to back, none read in between: a newer one
// drops the parts of an older one not sent yet, and every client ends with
// exactly the row the service holds, one that logs in meanwhile with the
// row its table brought. What waited for a client that left goes with it.
// Once every client holds the row and takes status news, the whole row is
// not written for a news at all.
TEST_F(CommandTest, EveryClientEndsWithTheRowTheServiceHoldsWhenNewerNewsOvertakeItsParts)
{
    const qint64 queued = TTCPClientItemEx::TotalQueued();
    auto fresh = StatusNewsClient("1000000002", "0A0B0C0D0E02");
    auto leaving = StatusNewsClient("1000000003", "0A0B0C0D0E03");
    TScriptedClient* older = Member.get();
    TSendJob* stored = SendJobs->Add();
    const auto change = [&](char Letter, TVersandStatus Status) {
        stored->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(
            QByteArray(3 * SendJobStatusUtils::PartBytes + 77, Letter));
        stored->SetVersandStatus(Status);
    };
    change('a', VersandStatusAnstoßen);
    Server().SendToAllClientsChangedSendJob(stored, {}, nullptr);
    change('b', VersandStatusImVersand);
    Server().SendToAllClientsChangedSendJob(stored, {}, nullptr);
    stored->SetSendAttempts(1);
    Server().SendToAllClientsSendJob(stored, "Partner nicht erreichbar");
    // A request meanwhile is answered before the parts not sent yet.
    auto request = fresh->Message(MessageTypeServiceCommand, msGetServiceValues);
    Server().InterpretMessage(ServerSide(*fresh), request.get());
    leaving->Socket()->abort();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server().ConnectedCount() == 2; }));

    const QByteArray record = stored->SaveToString();
    for (TScriptedClient* client : {fresh.get(), older}) {
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            return ServiceTestSupport::HeldSendJob(*client, stored->ID()) == record;
        })) << client->Properties.IdentityID.constData();
        EXPECT_EQ(client->Last(msBroadCastSendJob)->Parameter2, QByteArray("Partner nicht erreichbar"));
    }
    EXPECT_EQ(ServiceTestSupport::SendJobNews(*older, stored->ID()), 3)
        << "an older client gets every news whole";
    int firstParts = 0;
    for (const auto& message : fresh->Received())
        firstParts += message->Parameter3 == SendJobStatusUtils::PartMark && message->Parameter4 == "0";
    EXPECT_EQ(firstParts, 2) << "the first news' first part, then the last news' parts";
    const auto& received = fresh->Received();
    const auto answer = std::find_if(received.begin(), received.end(), [](const auto& Message) {
        return Message->Command == msTakeServiceValues;
    });
    ASSERT_NE(answer, received.end());
    EXPECT_EQ(std::count_if(received.begin(), answer,
                            [](const auto& Message) { return Message->Command == msBroadCastSendJob; }),
              1)
        << "only the part on its way came before the answer";

    // A client that logs in now loads the row, then hears of what the service sets.
    auto late = StatusNewsClient("1000000004", "0A0B0C0D0E04");
    late->Send(MessageTypeServiceCommand, msGetTableData, "SendJobs");
    ASSERT_TRUE(late->WaitFor(msTakeTableData));
    TSendJobs table;
    ASSERT_TRUE(table.LoadFromString(late->Last(msTakeTableData)->Data));
    ASSERT_NE(table.SendJobOfID(stored->ID()), nullptr);
    const QByteArray loaded = table.SendJobOfID(stored->ID())->SaveToString();
    EXPECT_TRUE(loaded == record);

    // Only clients of this build that hold the row: its form is not written.
    older->Socket()->abort();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server().ConnectedCount() == 2; }));
    stored->SetSendAttempts(2);
    stored->SetVersandStatus(VersandStatusVersendet);
    const qint64 written = StreamClassesRecordIO::TRecordWriter::BytesWritten();
    Server().SendToAllClientsSendJob(stored);
    EXPECT_LT(StreamClassesRecordIO::TRecordWriter::BytesWritten() - written, record.size() / 4);
    const QByteArray last = stored->SaveToString();
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return ServiceTestSupport::HeldSendJob(*fresh, stored->ID()) == last; }));
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return ServiceTestSupport::HeldSendJob(*late, stored->ID(), loaded) == last; }));
    EXPECT_EQ(late->Last(msBroadCastSendJob)->Parameter3, SendJobStatusUtils::Mark);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return TTCPClientItemEx::TotalQueued() == queued; }));
}

// A large row's parts wait behind another row's; then the row shrinks and
// is told whole. The older parts, which would come after it, are dropped.
TEST_F(CommandTest, OlderPartsOfARowDoNotOvertakeItsNewsToldWhole)
{
    const qint64 queued = TTCPClientItemEx::TotalQueued();
    auto fresh = StatusNewsClient("1000000002", "0A0B0C0D0E02");
    TSendJob* other = SendJobs->Add();
    other->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(
        QByteArray(3 * SendJobStatusUtils::PartBytes, 'o'));
    TSendJob* stored = SendJobs->Add();
    stored->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(
        QByteArray(3 * SendJobStatusUtils::PartBytes, 'a'));
    Server().SendToAllClientsChangedSendJob(other, {}, nullptr);
    Server().SendToAllClientsChangedSendJob(stored, {}, nullptr);
    stored->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung("klein");
    stored->SetVersandStatus(VersandStatusAnstoßen);
    Server().SendToAllClientsSendJob(stored);
    const QByteArray record = stored->SaveToString();
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return ServiceTestSupport::HeldSendJob(*fresh, other->ID()) == other->SaveToString(); }));
    // Nothing waits for the client any more, and what went before the answer
    // to its request has come.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return TTCPClientItemEx::TotalQueued() == queued; }));
    const int answers = fresh->CountOf(msTakeServiceValues);
    fresh->Send(MessageTypeServiceCommand, msGetServiceValues);
    ASSERT_TRUE(fresh->WaitFor(msTakeServiceValues, answers + 1));
    EXPECT_TRUE(ServiceTestSupport::HeldSendJob(*fresh, stored->ID()) == record)
        << "held " << ServiceTestSupport::HeldSendJob(*fresh, stored->ID()).size() << " bytes, service "
        << record.size();
}

// An edit that changes neither the state nor the order number is told to no
// one. The next news of the row's state brings the others the whole row, not
// the state alone on top of their older form.
TEST_F(CommandTest, AStateNewsAfterAnEditToldToNoOneBringsTheOthersTheWholeRow)
{
    auto editor = StatusNewsClient("1000000002", "0A0B0C0D0E02");
    auto viewer = StatusNewsClient("1000000003", "0A0B0C0D0E03");
    TSendJobs mine;
    TSendJob* job = mine.Add();
    const QByteArray form(TMessageHandlerService::StepwiseRowBytes * 3 / 2, 'v');
    job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(form);
    auto marked = editor->Message(MessageTypeServiceCommand, msTakeUpdateSendJob, job->ID(),
                                  job->SaveToString(), UpdateActionChange);
    marked->Parameter2 = QByteArray::number(int(VersandStatusAnstoßen));
    editor->Send(*marked);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        TSendJob* s = SendJobs->SendJobOfID(job->ID());
        return s && ServiceTestSupport::HeldSendJob(*viewer, job->ID()) == s->SaveToString();
    }));
    job->SetVersandStatus(VersandStatusAnstoßen);
    job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(form + "geändert");
    editor->Send(MessageTypeServiceCommand, msTakeUpdateSendJob, job->ID(), job->SaveToString(),
                 UpdateActionChange);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        TSendJob* s = SendJobs->SendJobOfID(job->ID());
        return s && s->Laborauftrag()->ZusätzlicheAngabenZuUntersuchung() == form + "geändert";
    }));
    // Told while the edit may still be on its way through the intake's steps:
    // the state news must bring the whole row all the same.
    TSendJob* stored = SendJobs->SendJobOfID(job->ID());
    stored->SetVersandStatus(VersandStatusImVersand);
    Server().SendToAllClientsSendJob(stored);
    const QByteArray record = stored->SaveToString();
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        return ServiceTestSupport::HeldSendJob(*viewer, job->ID()) == record;
    })) << "the viewer holds another form than the service";
}

// A row whose record cannot be written goes to no client as an empty one.
TEST_F(CommandTest, ARowThatCannotBeWrittenIsReportedAndNotSent)
{
    TReceiveJob* receiveJob = ReceiveJobs->Add();
    Member->ClearReceived();
    Capture.Clear();
    SpeicherManager->GlobalApplicationError = true;
    Server().SendToAllClientsNewReceiveJob(receiveJob);
    SpeicherManager->GlobalApplicationError = false;
    EXPECT_EQ(
        Capture.Texts(ptError),
        QStringList{QStringLiteral("TMessageHandlerService.SendToAllClientsNewReceiveJob... msNewReceiveJob "
                                   "konnte nicht geschrieben werden, nichts gesendet!")});
    // Written again, the row goes out whole.
    Server().SendToAllClientsNewReceiveJob(receiveJob);
    ASSERT_TRUE(Member->WaitFor(msNewReceiveJob));
    EXPECT_EQ(Member->Last(msNewReceiveJob)->Data, receiveJob->SaveToString());
}

} // namespace

namespace {

// The client server over the service's globals, whose tables save into a data
// folder of the test's own; no service module, so no periodic save.
class SaveAfterChangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceTestSupport::WriteTlsFiles(Pki, Folders::ProgramFolder());
        ASSERT_TRUE(MyApplicationServiceManager->CheckFolder());
        delete MessageHandlerService;
        MessageHandlerService = new TMessageHandlerService;
        ASSERT_TRUE(MessageHandlerService->InitialisizeServerSocket());
        ASSERT_TRUE(MessageHandlerService->ActivateSocketServer("127.0.0.1", 0));
        // Started as the service starts: the tables loaded, the first start saved.
        FileHandlerService->LoadClasses();
        FileHandlerService->SaveClasses();
        Member = std::make_unique<TScriptedClient>(Pki);
        ASSERT_TRUE(Member->Connect(MessageHandlerService->ListenPort()));
        ASSERT_TRUE(Member->LoginAndOk(OptionsDefaults::DefaultPasswordHash()));
    }

    void TearDown() override
    {
        Member.reset();
        delete MessageHandlerService;
        MessageHandlerService = nullptr;
    }

    // The patients as a start after a crash has them: the table in memory is
    // lost, its file and the journal are taken in.
    static TPatienten* AfterACrash()
    {
        Patienten->Clear();
        FileHandlerService->LoadClasses();
        return Patienten;
    }

    // The patient's change, as a client sends it; framed, when asked, to go
    // with others in one write.
    QByteArray PatientChange(const TPatient& Patient, bool Send = true)
    {
        auto message = Member->Message(MessageTypeServiceCommand, msTakeUpdatePatient, Patient.ID(),
                                       const_cast<TPatient&>(Patient).SaveToString(), UpdateActionChange);
        return Send ? Member->Send(*message) : Framed(*message);
    }

    static QByteArray Framed(TSocketMessage& Message)
    {
        const QByteArray payload = Message.SaveToString();
        return QByteArray::number(payload.size()) + ';' + payload;
    }

    void SendPatient()
    {
        TPatienten scratch;
        PatientChange(*scratch.Add());
    }

    // The answer to a read, which comes after every change sent before it
    // is durable.
    bool Ask()
    {
        const int before = Member->CountOf(msTakeServiceValues);
        Member->Send(MessageTypeServiceCommand, msGetServiceValues);
        return Member->WaitFor(msTakeServiceValues, before + 1);
    }

    static bool JournalExists() { return QFileInfo::exists(FileHandlerService->GetReceiveJournalFile()); }

    TestSupport::TScopedProgramFolder Program;
    ServiceTestSupport::TServiceGlobals Globals;
    TestSupport::TTestPki Pki = TestSupport::MakeTestPki();
    std::unique_ptr<TScriptedClient> Member;
};

} // namespace

// A change is durable before the client's next request is answered; asking
// is no change and writes nothing. A patient is journaled: its table file is
// not rewritten for it.
TEST_F(SaveAfterChangeTest, AClientsChangeIsSavedBeforeItsNextRequestIsAnsweredAndAReadIsNoChange)
{
    const auto ask = [this] {
        const int before = Member->CountOf(msTakeTableData);
        Member->Send(MessageTypeServiceCommand, msGetTableData, "Patienten");
        return Member->WaitFor(msTakeTableData, before + 1);
    };
    ASSERT_TRUE(ask());
    EXPECT_FALSE(QFileInfo::exists(FileHandlerService->GetPatientenBinFile()));
    EXPECT_FALSE(JournalExists());

    int sent = 0;
    // One change, then a burst.
    for (const int patients : {1, 4}) {
        for (; sent < patients; ++sent)
            SendPatient();
        ASSERT_TRUE(ask());
        EXPECT_TRUE(JournalExists());
        EXPECT_EQ(AfterACrash()->Count(), patients);
    }
    EXPECT_FALSE(FileHandlerService->IsClassesChanged());
    EXPECT_FALSE(JournalExists()) << "taken into the table file at the start";
}

// The journal's rows are merged over an older table file at the start, and a
// deletion is journaled behind them, so that no journaled row of it comes
// back.
TEST_F(SaveAfterChangeTest, AJournaledChangeIsTakenInOverAnOlderTableFileAndADeletionStays)
{
    TPatienten mine;
    TPatient* kept = mine.Add();
    kept->SetNachname("Alt");
    TPatient* deleted = mine.Add();
    PatientChange(*kept);
    PatientChange(*deleted);
    ASSERT_TRUE(Ask());
    // The table file holds the first state of both.
    FileHandlerService->SaveClasses();
    ASSERT_FALSE(JournalExists());

    kept->SetNachname("Neu");
    PatientChange(*kept);
    TPatient* added = mine.Add();
    PatientChange(*added);
    ASSERT_TRUE(Ask());
    ASSERT_TRUE(JournalExists());
    TPatienten inFile;
    ASSERT_TRUE(inFile.LoadFromFile(FileHandlerService->GetPatientenBinFile()));
    EXPECT_EQ(inFile.Count(), 2) << "journaled, the file is not rewritten";

    TPatienten* after = AfterACrash();
    ASSERT_EQ(after->Count(), 3);
    ASSERT_NE(after->PatientOfID(kept->ID()), nullptr);
    EXPECT_EQ(after->PatientOfID(kept->ID())->Nachname(), QByteArray("Neu"));
    EXPECT_NE(after->PatientOfID(added->ID()), nullptr);

    // Journaled again, then deleted: the deletion is journaled too.
    const QByteArray file = TestSupport::ReadFile(FileHandlerService->GetPatientenBinFile());
    kept->SetNachname("Neuer");
    PatientChange(*kept);
    Member->Send(MessageTypeServiceCommand, msTakeUpdatePatient, deleted->ID(), {}, UpdateActionDelete);
    ASSERT_TRUE(Ask());
    EXPECT_EQ(TestSupport::ReadFile(FileHandlerService->GetPatientenBinFile()), file)
        << "journaled, the file is not rewritten";
    after = AfterACrash();
    EXPECT_EQ(after->Count(), 2);
    EXPECT_EQ(after->PatientOfID(deleted->ID()), nullptr) << "no journaled row brings it back";
    ASSERT_NE(after->PatientOfID(kept->ID()), nullptr);
    EXPECT_EQ(after->PatientOfID(kept->ID())->Nachname(), QByteArray("Neuer"));
}

// Changes that come together are one run: made durable once, the rows of the
// patients in one journal record, the practice saved once, the protocol's
// lines for them few; all of it is there after a crash.
TEST_F(SaveAfterChangeTest, ARunOfChangesIsMadeDurableOnce)
{
    constexpr int Changes = 40;
    QByteArray burst;
    QByteArray practiceID;
    for (int i = 0; i < Changes; ++i) {
        TPatient patient(nullptr);
        patient.SetNachname("Flut-" + QByteArray::number(i));
        burst += PatientChange(patient, false);
        // A practice, which the journal does not hold, in the middle of them.
        if (i == Changes / 2) {
            TMandant* practice = Mandanten->GetItem(0);
            ASSERT_NE(practice, nullptr);
            TMandant changed(nullptr);
            ASSERT_TRUE(changed.LoadFromString(practice->SaveToString()));
            changed.SetInstitutionsname("Praxis in der Flut");
            practiceID = changed.ID();
            burst += Framed(*Member->Message(MessageTypeServiceCommand, msTakeUpdateMandant, changed.ID(),
                                             changed.SaveToString(), UpdateActionChange));
        }
    }

    const quint64 runs = FileHandlerService->DurableRuns();
    const quint64 turns = MessageHandlerService->TurnsTaken();
    TProtocolCapture protocol;
    Member->SendRaw(burst);
    ASSERT_TRUE(Ask());
    // Every message is in the protocol, the further ones counted in a later
    // line for them.
    const QString received = QStringLiteral(" send msTakeUpdatePatient [");
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return protocol.Counted(ptInfo, received) == Changes; }))
        << protocol.Counted(ptInfo, received);
    // Made durable once per turn that took changes (the practice's may have
    // had one of its own), not once per change.
    const quint64 made = FileHandlerService->DurableRuns() - runs;
    EXPECT_GE(made, 1u);
    EXPECT_LE(made, MessageHandlerService->TurnsTaken() - turns + 1);
    EXPECT_LT(made, quint64(Changes));
    TTableJournal journal(FileHandlerService->GetReceiveJournalFile());
    std::vector<QByteArray> records;
    ASSERT_TRUE(journal.Read(records));
    EXPECT_LE(records.size(), size_t(made));

    EXPECT_EQ(AfterACrash()->Count(), Changes);
    ASSERT_NE(Mandanten->MandantOfID(practiceID), nullptr);
    EXPECT_EQ(Mandanten->MandantOfID(practiceID)->Institutionsname(), QByteArray("Praxis in der Flut"));
}

// The save timer's save of a table with a large row gives the loop back
// between its turns, within the row too: a client's read is answered between
// any two of them while the table is staged and written.
TEST_F(SaveAfterChangeTest, AClientIsAnsweredBetweenTheTurnsOfALargeRowsSave)
{
    FileHandlerService->SetSaveSliceBytes(64 * 1024);
    TSendJob* job = SendJobs->Add();
    job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(QByteArray(16 * 64 * 1024, 'v'));
    ServiceTestSupport::THeldSave held;
    FileHandlerService->StartSaveClasses();
    int turnsOfTheTable = 0;
    for (int steps = 1; held.Held(); ++steps) {
        ASSERT_TRUE(Ask()) << "between steps " << steps << " and " << steps + 1;
        turnsOfTheTable += FileHandlerService->SavingTable() == SendJobs;
        held.Release();
    }
    ASSERT_FALSE(FileHandlerService->IsSaving());
    EXPECT_GE(turnsOfTheTable, 16);
    TSendJobs saved;
    ASSERT_TRUE(saved.LoadFromFile(FileHandlerService->GetSendJobsBinFile()));
    EXPECT_EQ(saved.SaveToString(), SendJobs->SaveToString());
}

namespace {

// A large send job that a client marks for sending, taken in while another
// client of another installation works; the intake holds between two steps
// until the test lets it take one more.
class LargeSendJobTest : public SaveAfterChangeTest
{
protected:
    void SetUp() override
    {
        SaveAfterChangeTest::SetUp();
        Other = ServiceTestSupport::SecondWorkstation(Pki, MessageHandlerService->ListenPort());
        ASSERT_NE(Other, nullptr);
        ASSERT_TRUE(Ask());
        MessageHandlerService->HoldIntake = [this] {
            if (Released == 0)
                return true;
            --Released;
            return false;
        };
    }

    void TearDown() override
    {
        MessageHandlerService->HoldIntake = nullptr;
        MessageHandlerService->FinishIntake();
        Other.reset();
        SaveAfterChangeTest::TearDown();
    }

    // The job, marked for sending, as its client writes it back.
    void MarkJob(TSendJob& Job, TScriptedClient& From)
    {
        auto message = From.Message(MessageTypeServiceCommand, msTakeUpdateSendJob, Job.ID(),
                                    Job.SaveToString(), UpdateActionChange);
        message->Parameter2 = QByteArray::number(int(VersandStatusAnstoßen));
        From.Send(*message);
    }

    // Waits until the intake holds after Steps steps (true) or has ended.
    static bool HeldOrEnded(int Steps)
    {
        EXPECT_TRUE(TestSupport::WaitUntil([Steps] {
            return !MessageHandlerService->IsTakingIn() || MessageHandlerService->IntakeSteps() == Steps;
        }));
        return MessageHandlerService->IsTakingIn() && MessageHandlerService->IntakeSteps() == Steps;
    }

    // Waits until the intake holds after Steps steps.
    static bool HeldAfter(int Steps)
    {
        return TestSupport::WaitUntil([Steps] {
            return MessageHandlerService->IsTakingIn() && MessageHandlerService->IntakeSteps() == Steps;
        });
    }

    // The other client's read, answered.
    bool OtherAsks()
    {
        const int before = Other->CountOf(msTakeServiceValues);
        Other->Send(MessageTypeServiceCommand, msGetServiceValues);
        return Other->WaitFor(msTakeServiceValues, before + 1);
    }

    static TSendJob* NewLargeJob(TSendJobs& Into)
    {
        TSendJob* job = Into.Add();
        job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(
            QByteArray(TMessageHandlerService::StepwiseRowBytes * 3 / 2, 'v'));
        return job;
    }

    // The position of the first message with the command among those received.
    static int Position(const TScriptedClient& Client, TMessageCommand Command)
    {
        const auto& received = Client.Received();
        for (size_t i = 0; i < received.size(); ++i)
            if (received[i]->Command == Command)
                return int(i);
        return -1;
    }

    std::unique_ptr<TScriptedClient> Other;
    int Released = 0;
};

} // namespace

// A large send job is taken in over several turns: between any two of them
// the other client's read is answered, and nobody hears of the job. Once it
// is durable both clients get it, written once for the journal and for them
// alike; its table file is not rewritten for it, and a start after a crash
// has it.
TEST_F(LargeSendJobTest, ItIsTakenInStepsWhileAnotherClientIsAnswered)
{
    TSendJobs mine;
    TSendJob* job = NewLargeJob(mine);
    const qint64 tableFile = QFileInfo(FileHandlerService->GetSendJobsBinFile()).size();
    const qint64 written = StreamClassesRecordIO::TRecordWriter::BytesWritten();
    MarkJob(*job, *Member);
    ASSERT_TRUE(TestSupport::WaitUntil([] { return MessageHandlerService->IsTakingIn(); }));
    int held = 0;
    for (int steps = 1; MessageHandlerService->IsTakingIn(); ++steps) {
        ASSERT_LT(steps, 10);
        if (!HeldOrEnded(steps))
            break;
        ASSERT_TRUE(OtherAsks()) << "between steps " << steps << " and " << steps + 1;
        EXPECT_EQ(MessageHandlerService->IntakeSteps(), steps);
        EXPECT_EQ(Member->CountOf(msBroadCastSendJob) + Other->CountOf(msBroadCastSendJob), 0);
        ++held;
        ++Released;
    }
    EXPECT_GE(held, 4) << "read, merged, written and made durable each in a turn of its own";
    ASSERT_FALSE(MessageHandlerService->IsTakingIn());

    for (TScriptedClient* client : {Member.get(), Other.get()}) {
        ASSERT_TRUE(client->WaitFor(msBroadCastSendJob));
        TSendJob told(nullptr);
        ASSERT_TRUE(told.LoadFromString(client->Last(msBroadCastSendJob)->Data));
        EXPECT_EQ(told.VersandStatus(), VersandStatusAnstoßen);
        EXPECT_EQ(told.Laborauftrag()->ZusätzlicheAngabenZuUntersuchung(),
                  job->Laborauftrag()->ZusätzlicheAngabenZuUntersuchung());
    }
    const QByteArray record = Member->Last(msBroadCastSendJob)->Data;
    // The row once, and the message holding it once per client.
    EXPECT_LT(StreamClassesRecordIO::TRecordWriter::BytesWritten() - written,
              3 * record.size() + record.size() / 4)
        << "the row is written once, not again for the table file";
    EXPECT_EQ(QFileInfo(FileHandlerService->GetSendJobsBinFile()).size(), tableFile);
    EXPECT_TRUE(JournalExists());

    ServiceTestSupport::RestartFromFiles();
    ASSERT_NE(SendJobs->SendJobOfID(job->ID()), nullptr);
    EXPECT_EQ(SendJobs->SendJobOfID(job->ID())->SaveToString(), record);
}

// A crash between two steps of the intake: a start afterwards has the job
// only once it was durable, and nobody heard of it before.
TEST_F(LargeSendJobTest, ACrashBetweenItsStepsKeepsItOnlyOnceItIsDurable)
{
    TSendJobs mine;
    TSendJob* job = NewLargeJob(mine);
    MarkJob(*job, *Member);
    ASSERT_TRUE(TestSupport::WaitUntil([] { return MessageHandlerService->IsTakingIn(); }));
    struct TCrash
    {
        bool Told;
        QHash<QString, QByteArray> Files;
    };
    std::vector<TCrash> crashes;
    for (int steps = 1; MessageHandlerService->IsTakingIn(); ++steps) {
        ASSERT_LT(steps, 10);
        if (!HeldOrEnded(steps))
            break;
        crashes.push_back({Member->CountOf(msBroadCastSendJob) + Other->CountOf(msBroadCastSendJob) > 0,
                           ServiceTestSupport::DatabaseFiles()});
        ++Released;
    }
    ASSERT_TRUE(Member->WaitFor(msBroadCastSendJob));
    ASSERT_GE(crashes.size(), 4u);
    for (size_t i = 0; i < crashes.size(); ++i) {
        SCOPED_TRACE("a crash after step " + std::to_string(i + 1));
        EXPECT_FALSE(crashes[i].Told);
        ASSERT_TRUE(ServiceTestSupport::PutBackDatabase(crashes[i].Files));
        ServiceTestSupport::RestartFromFiles();
        EXPECT_EQ(SendJobs->SendJobOfID(job->ID()) != nullptr, i + 1 == crashes.size())
            << "durable with the last step before it is told";
    }
}

// What the sender asks next, and any change of another client, waits for
// the job: the sender hears of its job before its answer, and the other
// client's change is made durable after it.
TEST_F(LargeSendJobTest, TheSendersNextRequestAndAnotherClientsChangeComeAfterIt)
{
    TSendJobs mine;
    TSendJob* first = NewLargeJob(mine);
    Member->ClearReceived();
    MarkJob(*first, *Member);
    ASSERT_TRUE(HeldAfter(1));
    ASSERT_TRUE(Ask());
    EXPECT_FALSE(MessageHandlerService->IsTakingIn());
    ASSERT_GE(Position(*Member, msBroadCastSendJob), 0);
    EXPECT_LT(Position(*Member, msBroadCastSendJob), Position(*Member, msTakeServiceValues));

    Other->ClearReceived();
    TSendJob* second = NewLargeJob(mine);
    MarkJob(*second, *Member);
    ASSERT_TRUE(HeldAfter(1));
    TPatienten patients;
    TPatient* patient = patients.Add();
    Other->Send(MessageTypeServiceCommand, msTakeUpdatePatient, patient->ID(), patient->SaveToString(),
                UpdateActionChange);
    ASSERT_TRUE(OtherAsks());
    EXPECT_FALSE(MessageHandlerService->IsTakingIn());
    ASSERT_GE(Position(*Other, msBroadCastSendJob), 0);
    EXPECT_LT(Position(*Other, msBroadCastSendJob), Position(*Other, msTakeServiceValues));
    ServiceTestSupport::RestartFromFiles();
    EXPECT_NE(SendJobs->SendJobOfID(second->ID()), nullptr);
    EXPECT_NE(Patienten->PatientOfID(patient->ID()), nullptr);
}

TEST_F(CommandTest, ATableChangedWhileAClientLoadsItReachesThatClientAsItWasAsked)
{
    // Logged in before: a login while a large table goes out takes long
    // on a slow machine.
    auto other = Ready("1000000002", "0A0B0C0D0E02");
    for (int i = 0; i < 1200; ++i)
        SendJobs->Add()->SetFileName(QString(2000, QLatin1Char('a' + i % 26)));
    const QByteArray asked = SendJobs->SaveToString();
    TTCPClientItemEx* connection = Server().Clients().front();
    auto request = Member->Message(MessageTypeServiceCommand, msGetTableData, "SendJobs");
    Server().InterpretMessage(connection, request.get());
    ASSERT_GT(connection->PendingBytes(), 0);
    // Clients asking for an unchanged table share its bytes.
    const std::shared_ptr<const QByteArray> held = Server().SharedTableData("sendjobs");
    EXPECT_EQ(*held, asked);

    SendJobs->GetItem(0)->SetAuftragsnummer("4711");
    SendJobs->Delete(1);
    const QByteArray changed = SendJobs->SaveToString();
    auto otherRequest = other->Message(MessageTypeServiceCommand, msGetTableData, "SendJobs");
    other->Send(*otherRequest);
    ASSERT_TRUE(other->WaitFor(msTakeTableData));
    EXPECT_EQ(other->Last(msTakeTableData)->Data, changed);
    ASSERT_TRUE(Member->WaitFor(msTakeTableData));
    EXPECT_EQ(Member->Last(msTakeTableData)->Data, asked);
    EXPECT_EQ(*held, asked);
    EXPECT_NE(Server().SharedTableData("SendJobs").get(), held.get());
}

TEST_F(CommandTest, ClientsLoadingTogetherShareOneStreamingUntilAnythingChanges)
{
    for (int i = 0; i < 3; ++i)
        SendJobs->Add()->SetFileName(QStringLiteral("job%1").arg(i));
    // Changes made in ways that notify the table late or not at all must still
    // reach the next client that asks.
    const struct
    {
        const char* Name;
        std::function<void()> Change;
    } changes[] = {
        {"a field within the row's bracket",
         [] {
             TSendJob* job = SendJobs->GetItem(0);
             job->BeginUpdate();
             job->SetFileName(QStringLiteral("renamed"));
             job->EndUpdate();
         }},
        {"the nested lab order", [] { SendJobs->GetItem(1)->Laborauftrag()->SetNachname("Huber"); }},
        {"a row added within the table's bracket",
         [] {
             SendJobs->BeginUpdate();
             SendJobs->Add();
             SendJobs->EndUpdate();
         }},
    };
    std::shared_ptr<const QByteArray> held = Server().SharedTableData("SendJobs");
    ASSERT_TRUE(held);
    EXPECT_EQ(*held, SendJobs->SaveToString());
    // Unchanged and still going out to a client: the same bytes, not streamed again.
    EXPECT_EQ(Server().SharedTableData("SendJobs").get(), held.get());
    for (const auto& change : changes) {
        SCOPED_TRACE(change.Name);
        const QByteArray before = *held;
        change.Change();
        std::shared_ptr<const QByteArray> next = Server().SharedTableData("SendJobs");
        ASSERT_TRUE(next);
        EXPECT_NE(*next, before);
        EXPECT_EQ(*next, SendJobs->SaveToString());
        held = next;
    }
    // Bytes nobody holds any more are streamed anew.
    const QByteArray last = *held;
    held.reset();
    EXPECT_EQ(*Server().SharedTableData("SendJobs"), last);
}
