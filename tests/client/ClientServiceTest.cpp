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
