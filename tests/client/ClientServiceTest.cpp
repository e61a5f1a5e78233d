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
