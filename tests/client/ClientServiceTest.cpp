// The client's parts against a real service: the connector logs in, loads the
// tables, and a change of the operator's reaches the service.
#include "tests/client/ClientServiceFixture.h"

#include "messaging/PatientenTblUtils.h"

namespace {

using TestSupport::WaitUntil;

TEST_F(ClientServiceTest, TheConnectorLogsInAndLoadsEveryTableThroughTheBridge)
{
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(Parts().Connector->LoggedIn());
    EXPECT_EQ(TablesLoaded, 1);

    // A patient of the operator's reaches the service's table.
    TPatient patient(nullptr);
    patient.SetNachname("M\xFCller");
    ASSERT_TRUE(Parts().Connector->TakeUpdatePatient(&patient, false));
    TPatienten service;
    ASSERT_TRUE(WaitUntil([&] { return Site.Load("Patienten", service) && service.Count() == 1; },
                          ServiceTestSupport::LongWait));
    EXPECT_EQ(service.GetItem(0)->Nachname(), QByteArray("M\xFCller"));
}

} // namespace

#include "client/model/ClientSwitchboard.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/PracticeDataGlobals.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/SocketMessagesUtils.h"

#include <QSignalSpy>

namespace {

using TestSupport::WaitUntil;

// What a view raises on the hub reaches the service through the switchboard;
// without a connection the operator hears that it did not.
TEST_F(ClientServiceTest, TheSwitchboardHandsHubChangesToTheServiceAndSaysWhenItCannot)
{
    TClientSwitchboard board(Parts());
    QStringList notSent;
    QObject::connect(&board, &TClientSwitchboard::NotSent, [&](const QString& t) { notSent << t; });

    TPatient offline(nullptr);
    offline.SetNachname("Offline");
    MyEventHandler->UpdatePatient(nullptr, &offline, false);
    EXPECT_EQ(board.NotSentCount(), 1);
    ASSERT_EQ(notSent.size(), 1);
    EXPECT_TRUE(notSent[0].startsWith(QStringLiteral("Patient:")));

    ASSERT_TRUE(Connect());
    TPatient patient(nullptr);
    patient.SetNachname("Hub");
    MyEventHandler->UpdatePatient(nullptr, &patient, false);
    EXPECT_EQ(board.NotSentCount(), 1);
    TPatienten service;
    ASSERT_TRUE(WaitUntil([&] { return Site.Load("Patienten", service) && service.Count() == 1; },
                          ServiceTestSupport::LongWait));
    EXPECT_EQ(service.GetItem(0)->Nachname(), QByteArray("Hub"));
}

// The laboratory's acknowledgement shows the job as sent at once, but the
// client writes nothing back: the service owns the send state and sends the
// row to every client, and an echo of a stale row could move it.
TEST_F(ClientServiceTest, AnAcknowledgedOrderShowsAsSentWithoutWritingTheRowBack)
{
    TClientSwitchboard board(Parts());
    TSendJob* job = Parts().SendJobs->Add();
    job->SetVersandStatus(VersandStatusImVersand);
    int viewUpdates = 0;
    QObject::connect(Parts().Hubs, &THubSignals::UpdateMainViewRequested, &board, [&] { ++viewUpdates; });
    QSignalSpy written(Parts().Hubs, &THubSignals::SendJobUpdated);

    // A partner's refusal travels on the same hub and is no acknowledgement.
    TSocketMessage refusal;
    refusal.Command = msBadLaborauftrag;
    refusal.Parameter1 = job->ID();
    emit Parts().Hubs->LaborauftragAcknowledged(&refusal);
    EXPECT_EQ(job->VersandStatus(), VersandStatusImVersand);
    EXPECT_EQ(viewUpdates, 0);

    TSocketMessage ack;
    ack.Command = msAckLaborauftrag;
    ack.Parameter1 = job->ID();
    emit Parts().Hubs->LaborauftragAcknowledged(&ack);
    EXPECT_EQ(job->VersandStatus(), VersandStatusVersendet);
    EXPECT_GT(job->Sendet(), 1.0);
    EXPECT_EQ(viewUpdates, 1);
    EXPECT_EQ(board.NotSentCount(), 0) << "nothing went to the connector";
    EXPECT_EQ(written.count(), 0);

    ack.Parameter1 = "unbekannt";
    emit Parts().Hubs->LaborauftragAcknowledged(&ack);
    EXPECT_EQ(viewUpdates, 1);
}

} // namespace

#include "core/WMisc.h"
#include "platform/CodePage.h"

namespace {

// A copy of this client's data folder started on the same machine is the same
// workstation. Each login used to push the other out, and each came back
// 10 s later to push the newer out in turn, for ever, with neither operator
// told. The newer one now stays; the older is told why and stays away.
TEST_F(ClientServiceTest, TheSameWorkstationStartedTwiceKeepsTheNewerAndTheOlderIsToldAndStaysAway)
{
    WMisc::SetMACAddressQuery([] { return QByteArray::fromHex("0A0B0C0D0E42"); });
    WMisc::ClearMACAddressCache();
    struct TRestore
    {
        ~TRestore()
        {
            WMisc::SetMACAddressQuery(nullptr);
            WMisc::ClearMACAddressCache();
        }
    } restore;
    QByteArrayList shown;
    QObject::connect(Parts().Hubs, &THubSignals::MessageShown, Parts().Hubs,
                     [&](const QByteArray& Info) { shown << Info; });
    // Connect() tries again every 200 ms while the link is down.
    ASSERT_TRUE(Connect());

    ServiceTestSupport::TScriptedClient copy(Pki);
    copy.Properties.IdentityID = Parts().Options->IdentityID();
    copy.Properties.MacAddress = WMisc::GetMACAddress();
    ASSERT_TRUE(copy.Connect(Site.ClientPort));
    ASSERT_TRUE(copy.LoginAndOk(OptionsDefaults::DefaultPasswordHash()));
    ASSERT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }, ServiceTestSupport::LongWait));
    EXPECT_EQ(shown, QByteArrayList{CodePage::UnicodeToAnsi(TServiceConnector::PushedOutText)});
    EXPECT_TRUE(Parts().Connector->PushedOut());
    ASSERT_TRUE(WaitUntil([&] { return !Parts().Connector->LoggedIn(); }, ServiceTestSupport::LongWait));

    // Many of the older one's intervals later the newer is still served.
    TestSupport::ProcessEventsFor(2000);
    EXPECT_FALSE(Parts().Connector->LoggedIn());
    ASSERT_TRUE(copy.IsConnected());
    const int tables = copy.CountOf(msTakeTableData);
    copy.Send(MessageTypeServiceCommand, msGetTableData, "Mandanten");
    EXPECT_TRUE(copy.WaitFor(msTakeTableData, tables + 1, ServiceTestSupport::LongWait));
    EXPECT_EQ(shown.size(), 1);
}

} // namespace
