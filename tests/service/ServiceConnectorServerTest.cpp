// The client's connector against the service's own client server: both sides
// of the protocol as the two programs speak it, over TLS on the loopback
// interface. In one process they share the global tables.
#include "core/BaseManagers.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/OptionsUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "tests/service/ClientServerFixture.h"
#include "tests/support/WaitSupport.h"

namespace {

using TestSupport::WaitUntil;

class ServiceConnectorServerTest : public ClientServerTest
{
protected:
    void SetUp() override
    {
        ClientServerTest::SetUp();
        BaseManagers::CreateOnce(Options);
        Options->SetServiceIP("127.0.0.1");
        Options->SetServicePort(Port);
        Options->SetServicePasswort(DefaultHash());
        Options->SetIdentityID("1000000009");
        BaseManagers::CreateOnce(ServiceConnector);
        MyEventHandler->OnTablesAreLoaded = [this](void*) { ++TablesLoaded; };
        TMandant* mandant = Mandanten->Add();
        mandant->SetBSNR("123456700");
        mandant->Users()->Add()->SetLANR("999999901");
    }

    void TearDown() override
    {
        BaseManagers::Free(ServiceConnector);
        BaseManagers::Free(Options);
        ClientServerTest::TearDown();
    }

    int TablesLoaded = 0;
};

TEST_F(ServiceConnectorServerTest, TheClientLogsInLoadsEveryTableAndItsChangesReachTheService)
{
    ServiceConnector->StartConnectTimer(0, 50);
    ASSERT_TRUE(WaitUntil([&] { return TablesLoaded == 1; }))
        << Capture.Texts(ptError).join(u'\n').toStdString();
    EXPECT_TRUE(ServiceConnector->LoggedIn());
    ASSERT_EQ(Mandanten->Count(), 1);
    EXPECT_EQ(Mandanten->GetItem(0)->Users()->Count(), 1);
    EXPECT_EQ(Server().Clients().size(), 1);

    // A new patient of the operator's goes to the service, which takes it up.
    TPatient patient(nullptr);
    patient.SetNachname("Muster");
    ASSERT_TRUE(ServiceConnector->TakeUpdatePatient(&patient, false));
    ASSERT_TRUE(WaitUntil([&] { return Patienten->IndexOfID(patient.ID()) >= 0; }));
    ASSERT_TRUE(ServiceConnector->TakeUpdatePatient(Patienten->GetItem(0), true));
    ASSERT_TRUE(WaitUntil([&] { return Patienten->Count() == 0; }));
    ServiceConnector->StopConnectTimer();
    EXPECT_TRUE(Capture.Texts(ptError).isEmpty()) << Capture.Texts(ptError).join(u'\n').toStdString();
}

} // namespace
