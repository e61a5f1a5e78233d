// The practice's main road, end to end: a patient file from the practice
// software, a new lab order in the overview, the editor, "Versenden", the XML
// order in the laboratory's information-system folder and the order shown as
// sent. A practice service and a laboratory service run as processes; the
// client's parts work on the practice.
#include "client/editors/EditSendJobFrm.h"
#include "client/model/ClientStartUp.h"
#include "client/model/ClientSwitchboard.h"
#include "client/model/HubSignals.h"
#include "client/model/SendJobOrderUtils.h"
#include "client/model/TableListModel.h"
#include "client/ui/ComboPanelUtils.h"
#include "client/ui/ListPanelUtils.h"
#include "client/views/SendJobsView.h"
#include "messaging/BDTImportGlobals.h"
#include "messaging/OptionsUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "messaging/WatchManagerUtils.h"
#include "platform/Folders.h"
#include "tests/client/ClientServiceFixture.h"
#include "tests/client/ScriptedQuestions.h"
#include "tests/messaging/XdtTestSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitSupport.h"
#include "tests/support/service/PracticeAndLab.h"

#include <QCheckBox>
#include <QListWidgetItem>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using ServiceTestSupport::LongWait;
using TestSupport::WaitUntil;

class LabOrderRoadTest : public ::testing::Test, protected ServiceTestSupport::TPracticeAndLab
{
protected:
    void SetUp() override
    {
        StartPracticeAndLab();
        // A second participant: the new order gets no recipient by itself.
        TTeilnehmers teilnehmers;
        TTeilnehmer* other = teilnehmers.Add();
        other->SetInstitution("Labor Zwei");
        other->SetIP("127.0.0.1");
        other->SetPort(1);
        Practice.Update(msTakeUpdateTeilnehmer, *other);

        Client = ClientServiceTest::StartClient(Pki, Practice.ClientPort, Questions, TablesLoaded);
        const TClientParts& parts = Client->Parts();
        parts.Options->SetActiveTimeFilter("Gesamter Zeitraum");
        Board = std::make_unique<TClientSwitchboard>(parts);
        // The main window opens the editor; here the test does.
        QObject::connect(parts.Hubs, &THubSignals::EditSendJobRequested, [this](void*, TSendJob* Job) {
            Editor = new TfrmEditSendJob(Client->Parts(), Job->ID());
            Editor->show();
        });

        CreateBDTImportGlobals();
        ImportFolder = Files.MakeFolder(QStringLiteral("bdt"));
        parts.Options->SetBDTImportFolder(ImportFolder);
        parts.Options->SetBDTImportFolderÜberwachen(true);
        WatchManager->InitialisizeTimer();
        WatchManager->TimerPollPatientenwechsel()->setInterval(150);
        WatchManager->InitialisizeWatch();

        const int before = TablesLoaded;
        parts.Connector->StartConnectTimer(0, 200);
        ASSERT_TRUE(WaitUntil([&] { return TablesLoaded > before; }, LongWait));
    }

    void TearDown() override
    {
        delete Editor.data();
        FreeBDTImportGlobals();
        if (Client)
            Client->Parts().Connector->StopConnectTimer();
        Board.reset();
        Client.reset();
    }

    const TClientParts& Parts() const { return Client->Parts(); }

    // The operator opens the combo's list and clicks the row.
    static void Choose(TComboPanel* Combo, const QByteArray& ID)
    {
        Combo->SetExpanded(true);
        TListPanel* list = Combo->ListPanel();
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            if (item->data(TListPanel::IDRole).toByteArray() == ID) {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  list->visualItemRect(item).center());
                return;
            }
        }
        ADD_FAILURE() << "no row " << ID.toStdString();
    }

    TScriptedQuestions Questions;
    std::unique_ptr<TClientStartUp> Client;
    std::unique_ptr<TClientSwitchboard> Board;
    QPointer<TfrmEditSendJob> Editor;
    TTempFolder Files;
    QString ImportFolder;
    int TablesLoaded = 0;
};

TEST_F(LabOrderRoadTest, APatientFileBecomesOneSentOrderAtTheLaboratory)
{
    // The practice software drops the patient.
    Files.Write(QStringLiteral("bdt/PATIENT.BDT"), XdtTest::Lines({{"8000", "0020"},
                                                                   {"9218", "02.10"},
                                                                   {"8000", "6100"},
                                                                   {"3000", "4711"},
                                                                   {"3101", "Muster"},
                                                                   {"3102", "Erika"},
                                                                   {"3103", "12031964"},
                                                                   {"3119", "X123456789"}}));
    ASSERT_TRUE(WaitUntil([&] { return !Parts().BDTPatient->IsEmpty(); }, LongWait));
    EXPECT_EQ(Parts().BDTPatient->Nachname(), "Muster");

    // "Neu" with the take-over fills the editor.
    TSendJobsView view(Parts());
    Questions.YesNo = {TModalQuestions::Yes};
    const QByteArray id = view.NewOrder();
    ASSERT_FALSE(Editor.isNull());
    TSendJob* job = Parts().SendJobs->SendJobOfID(id);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(Editor->ComboPatient()->Text(), QStringLiteral("Muster, Erika - 12.03.1964"));
    // The one practice and its one doctor are taken and the number drawn;
    // of two participants the operator chooses.
    EXPECT_EQ(job->MandantenID(), MandantenID);
    EXPECT_EQ(job->UserID(), UserID);
    EXPECT_FALSE(Editor->ComboMandant()->Text().isEmpty());
    EXPECT_TRUE(Editor->ComboTeilnehmer()->Text().isEmpty());
    const QByteArray nummer = job->Auftragsnummer();
    EXPECT_EQ(nummer, "3812345001");
    EXPECT_EQ(job->LANR(), "123456701");

    // Without a recipient nothing goes.
    Editor->CheckBoxOf("HbA1c")->click();
    Questions.Messages.clear();
    Editor->Versenden();
    EXPECT_EQ(Questions.Messages, QStringList{SendJobOrderUtils::EmpfaengerFehlt});
    EXPECT_EQ(job->VersandStatus(), VersandStatusNone);

    Choose(Editor->ComboTeilnehmer(), TeilnehmerID);
    ASSERT_EQ(job->TeilnehmerID(), TeilnehmerID);
    Editor->Versenden();
    EXPECT_EQ(Questions.Messages.last(), QStringLiteral("Der Versand wurde beauftragt"));
    EXPECT_EQ(Board->NotSentCount(), 0);
    ASSERT_TRUE(WaitUntil([&] { return Editor.isNull(); }));
    // The row shows the state the service took (marked, or on its way already).
    ASSERT_TRUE(WaitUntil([&] { return job->VersandStatus() != VersandStatusNone; }, LongWait));
    view.UpdateView();
    const int row = view.Model()->RowOfID(id);
    ASSERT_GE(row, 0);
    EXPECT_NE(view.Model()->index(row, 6).data().toString(), QStringLiteral("Entwurf"));

    // Exactly one XML order with that number and that analysis.
    ASSERT_TRUE(WaitUntil([&] { return XmlOrders().size() == 1; }, LongWait));
    const QByteArray xml = TestSupport::ReadFile(ZumKIS() + QLatin1Char('/') + XmlOrders().first());
    EXPECT_TRUE(xml.contains(nummer)) << xml.toStdString();
    EXPECT_TRUE(xml.contains("Muster"));
    EXPECT_TRUE(xml.contains("<HbA1c V=\"1\" />"));
    EXPECT_TRUE(xml.contains("<Kalium V=\"0\" />"));

    // The row turns "versendet" with its send time, as the service has it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            TSendJob* j = Parts().SendJobs->SendJobOfID(id);
            return j && j->VersandStatus() == VersandStatusVersendet && j->Sendet() > 1.0;
        },
        LongWait));
    view.UpdateView();
    EXPECT_EQ(view.Model()->index(view.Model()->RowOfID(id), 6).data().toString(),
              QStringLiteral("versendet"));
    EXPECT_FALSE(view.Model()
                     ->index(view.Model()->RowOfID(id), 6)
                     .data(TTableListModel::SecondLineRole)
                     .toString()
                     .isEmpty());
    ASSERT_TRUE(WaitUntil(
        [&] {
            TSendJobs service;
            if (!Practice.Load("SendJobs", service))
                return false;
            const TSendJob* s = service.SendJobOfID(id);
            return s && s->VersandStatus() == VersandStatusVersendet && s->Sendet() > 1.0;
        },
        LongWait));
    // Still just one order at the laboratory.
    EXPECT_EQ(XmlOrders().size(), 1);

    // The operator asks for it to go again: the service hears of it.
    Questions.Messages.clear();
    view.MenuAction(QStringLiteral("Noch mal versenden"), id);
    EXPECT_EQ(Questions.Messages, QStringList{SendJobOrderUtils::VersandBeauftragt});
    EXPECT_EQ(Board->NotSentCount(), 0);
}

TEST_F(LabOrderRoadTest, NoSuccessMessageWhileTheServiceIsAway)
{
    TSendJobsView view(Parts());
    Questions.YesNo = {};
    const QByteArray id = view.NewOrder();
    ASSERT_FALSE(Editor.isNull());
    Choose(Editor->ComboTeilnehmer(), TeilnehmerID);
    Choose(Editor->ComboPatient(), PatientenID);

    Parts().Connector->StopConnectTimer();
    Practice.Kill();
    ASSERT_TRUE(WaitUntil([&] { return !Parts().Connector->LoggedIn(); }, LongWait));
    Questions.Messages.clear();
    Editor->Versenden();
    EXPECT_EQ(Questions.Messages, QStringList{SendJobOrderUtils::NichtVerbunden});
    EXPECT_FALSE(Editor.isNull());
    EXPECT_EQ(Parts().SendJobs->SendJobOfID(id)->VersandStatus(), VersandStatusNone);
}

// An order whose laboratory is down says so in the overview, with the
// socket's reason; once the laboratory is back and the order went, the hint
// is gone.
TEST_F(LabOrderRoadTest, AnOrderWhoseLaboratoryIsDownSaysWhyItHasNotGone)
{
    Lab.Stop();
    const QByteArray id = Order("A9000");
    const auto job = [&] { return Parts().SendJobs->SendJobOfID(id); };
    ASSERT_TRUE(WaitUntil([&] { return job() && !job()->Hinweis.isEmpty(); }, LongWait));
    EXPECT_EQ(job()->VersandStatus(), VersandStatusAnstoßen);
    EXPECT_EQ(job()->Hinweis, QStringLiteral("Partner nicht erreichbar: Verbindung abgelehnt"));
    TSendJobsView view(Parts());
    view.UpdateView();
    const int row = view.Model()->RowOfID(id);
    ASSERT_GE(row, 0);
    EXPECT_EQ(view.Model()->index(row, 6).data().toString(), QStringLiteral("vorbereiten"));
    EXPECT_EQ(view.Model()->index(row, 6).data(TTableListModel::SecondLineRole).toString(), job()->Hinweis);

    ASSERT_TRUE(Lab.Start());
    ASSERT_TRUE(
        WaitUntil([&] { return job() && job()->VersandStatus() == VersandStatusVersendet; }, LongWait));
    EXPECT_TRUE(job()->Hinweis.isEmpty());
}

} // namespace
