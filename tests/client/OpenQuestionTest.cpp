// Modal questions that are still open when the service acts: the connection
// drops (the page is switched away), every table is reloaded (the page's
// controls are rebuilt), a row is deleted at another workstation (its editor
// closes). Every question of the pages and editors is asked with a page
// hosted as the client hosts it, the service event comes while the question
// runs its event loop, and then the operator answers. Nothing that went
// meanwhile may be touched, and what is still there is acted on as answered.
#include "client/ui/OpenQuestion.h"
#include "client/editors/EditSendJobFrm.h"
#include "client/editors/EditTeilnehmerFrm.h"
#include "client/mainwindow/MainForm.h"
#include "client/model/SendJobOrderUtils.h"
#include "client/ui/CardFormUtils.h"
#include "client/ui/FormQuestions.h"
#include "client/ui/ImageControlsUtils.h"
#include "client/ui/InfoPanelsUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/ui/TabSheetsUtils.h"
#include "client/ui/YesNoFrm.h"
#include "client/views/BefundeView.h"
#include "client/views/EingehendeBefundeView.h"
#include "client/views/PatientenView.h"
#include "client/views/SendJobsView.h"
#include "client/views/ServiceGate.h"
#include "client/views/ServiceView.h"
#include "client/views/SettingsView.h"
#include "client/views/TeilnehmerView.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/Clock.h"
#include "tests/client/MainWindowSupport.h"
#include "tests/client/SwitchboardFixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using TestSupport::WaitUntil;

const QByteArray Uebersicht("\xc3\x9c"
                            "bersicht");

// --- The hold itself, with the client's own question forms ---------------

TEST(OpenQuestionHoldTest, AWidgetDeletedWhileAQuestionIsOpenGoesAfterTheAnswerAndCountsAsGone)
{
    auto* page = new QWidget;
    auto* child = new QWidget(page);
    const QPointer<QWidget> watched(page);
    const QPointer<QWidget> watchedChild(child);
    {
        const TOpenQuestion outer;
        {
            // Nested questions: the page waits for the outer one too.
            const TOpenQuestion inner;
            page->deleteLater();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(watched.isNull());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(watched.isNull());
        EXPECT_EQ(TOpenQuestion::Count(), 1);
    }
    EXPECT_EQ(TOpenQuestion::Count(), 0);
    ASSERT_FALSE(watched.isNull());
    EXPECT_TRUE(TOpenQuestion::Gone(watched));
    EXPECT_TRUE(TOpenQuestion::Gone(watchedChild)) << "a widget inside a page that goes goes too";
    ASSERT_TRUE(WaitUntil([&] { return watched.isNull(); }));
    EXPECT_TRUE(TOpenQuestion::Gone(watched));

    // Without an open question a deferred delete is done as always.
    QWidget* other = new QWidget;
    const QPointer<QWidget> otherWatched(other);
    EXPECT_FALSE(TOpenQuestion::Gone(otherWatched));
    other->deleteLater();
    ASSERT_TRUE(WaitUntil([&] { return otherWatched.isNull(); }));
}

// The real forms: the page that asked is replaced while the question is
// open. The question is no child of the page, the page goes after the
// answer, and the answer still counts for nothing on a page that went.
TEST(OpenQuestionHoldTest, TheClientsQuestionFormsOutliveThePageThatAsked)
{
    struct TCase
    {
        const char* Name;
        bool YesNo;
        bool DeleteNow; // the page deleted at once instead of deferred
    };
    const TCase cases[] = {
        {"yes/no, page replaced", true, false},
        {"yes/no, page deleted", true, true},
        {"message, page replaced", false, false},
        {"message, page deleted", false, true},
    };
    TFormQuestions questions;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto* page = new QWidget;
        page->show();
        const QPointer<QWidget> watched(page);
        bool answered = false;
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(
                WaitUntil([] { return qobject_cast<TCardForm*>(QApplication::activeModalWidget()); }));
            QPointer<TCardForm> form = qobject_cast<TCardForm*>(QApplication::activeModalWidget());
            EXPECT_EQ(form->parent(), nullptr);
            if (c.DeleteNow)
                delete page;
            else
                page->deleteLater();
            // The operator answers once the loop has turned.
            QTimer::singleShot(0, [&, form] {
                ASSERT_FALSE(form.isNull());
                QTest::keyClick(form, c.YesNo ? Qt::Key_J : Qt::Key_Return);
                answered = true;
            });
        });
        if (c.YesNo)
            EXPECT_FALSE(questions.Confirmed(page, QStringLiteral("Patient wirklich löschen?")));
        else
            EXPECT_FALSE(questions.Acknowledged(page, QStringLiteral("Gespeichert.")));
        EXPECT_TRUE(answered);
        ASSERT_TRUE(WaitUntil([&] { return watched.isNull(); }));
    }
    // A page that stays: the answer counts.
    QWidget page;
    QTimer::singleShot(0, [] {
        ASSERT_TRUE(WaitUntil([] { return qobject_cast<TCardForm*>(QApplication::activeModalWidget()); }));
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_J);
    });
    EXPECT_TRUE(questions.Confirmed(&page, QStringLiteral("Wirklich?")));
}

// --- Every question of the pages and editors ------------------------------

class OpenQuestionTest;

// What the service does while the question is open.
enum class TEvent {
    // The connection drops; the page behind the question stays.
    Disconnect,
    // A reconnect: every table is loaded again and the pages rebuilt.
    Reload,
    // Another workstation deletes the row, then every table is reloaded.
    DeletedElsewhere,
    // Another workstation deletes the practice; the service tells this one.
    Broadcast,
    // The service process stops and starts again; the client logs in anew.
    Restart,
};

struct TSiteCase
{
    const char* Name;
    TEvent Event;
    int Answer;
    // Makes the rows and the page, and asks; returns after the answer.
    std::function<void(OpenQuestionTest&)> Ask;
    // What must hold after the answer.
    std::function<void(OpenQuestionTest&)> Check;
};

// Cases are named by their Name in the test's output.
void PrintTo(const TSiteCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class OpenQuestionTest : public ClientSwitchboardTest, public ::testing::WithParamInterface<TSiteCase>
{
public:
    // The cases reach the fixture's service, rows and answers.
    using ClientServiceTest::Parts;
    using ClientServiceTest::Questions;
    using ClientServiceTest::Site;
    using ClientSwitchboardTest::NotSent;

    void SetUp() override
    {
        MainWindowSupport::PrepareClient();
        ClientSwitchboardTest::SetUp();
        ASSERT_TRUE(Connect());
        // The overview shows orders of any day.
        Parts().Options->SetActiveTimeFilter("Gesamter Zeitraum");
    }

    void FreeWidgets() override
    {
        delete Editor.data();
        Standalone.reset();
        Form.reset();
    }

    // --- The events ---

    void Disconnect()
    {
        Parts().Connector->StopConnectTimer();
        Parts().Connector->DoDisconnect();
        // Closed: the client heard of it and the pages reacted.
        EXPECT_TRUE(
            WaitUntil([&] { return !Parts().Connector->LoggedIn() && !Parts().Connector->RealConnected; }));
    }

    void Reload()
    {
        Disconnect();
        EXPECT_TRUE(Connect());
    }

    // The service deletes the row for another workstation; Table is read
    // back so that the delete is done before the reload.
    void DeleteAtService(TMessageCommand Command, const QByteArray& ID, const char* Table)
    {
        Site.Client().Send(MessageTypeServiceCommand, Command, ID, {}, UpdateActionDelete);
        EXPECT_NE(Site.Ask(msGetTableData, msTakeTableData, Table), nullptr);
    }

    void Deliver(TEvent Event)
    {
        switch (Event) {
        case TEvent::Disconnect:
            Disconnect();
            break;
        case TEvent::Reload:
            Reload();
            break;
        case TEvent::DeletedElsewhere:
            ASSERT_TRUE(DeleteElsewhere);
            DeleteElsewhere();
            Reload();
            break;
        case TEvent::Restart:
            Site.Stop();
            EXPECT_TRUE(WaitUntil([&] { return !Parts().Connector->LoggedIn(); }));
            ASSERT_TRUE(Site.Start());
            EXPECT_TRUE(Connect());
            break;
        case TEvent::Broadcast:
            ASSERT_TRUE(DeleteElsewhere);
            DeleteElsewhere();
            ASSERT_TRUE(BroadcastDone);
            EXPECT_TRUE(WaitUntil(BroadcastDone, ServiceTestSupport::LongWait));
            break;
        }
    }

    // Asks through Ask with the case's event delivered while the question is open.
    void Run(const TSiteCase& Case)
    {
        Questions.YesNo = {Case.Answer};
        Questions.WhileOpen = [this, &Case](const QString&) {
            ++EventsDelivered;
            Deliver(Case.Event);
        };
        Case.Ask(*this);
        EXPECT_EQ(EventsDelivered, 1) << "the question was asked once, with the event inside";
        Case.Check(*this);
    }

    // --- Rows, made here and sent to the service as the views send them ---

    template <class Table> bool ServiceHas(const char* Name, const QByteArray& ID)
    {
        return WaitUntil(
            [&] {
                Table table;
                return Site.Load(Name, table) && table.ItemOfID(ID);
            },
            ServiceTestSupport::LongWait);
    }

    QByteArray NewPatient()
    {
        TPatient* p = Parts().Patienten->Add();
        p->SetNachname("Fragemann");
        MyEventHandler->UpdatePatient(nullptr, p, false);
        const QByteArray id = p->ID();
        EXPECT_TRUE(ServiceHas<TPatienten>("Patienten", id));
        return id;
    }

    QByteArray NewTeilnehmer(int Persons)
    {
        TTeilnehmer* t = Parts().Teilnehmers->Add();
        t->SetInstitution("Labor Frage");
        t->SetIP("127.0.0.1");
        t->SetPort(15092);
        for (int i = 0; i < Persons; ++i)
            t->Personen()->Add()->SetNachname("Person");
        MyEventHandler->UpdateTeilnehmer(nullptr, t, false);
        const QByteArray id = t->ID();
        EXPECT_TRUE(ServiceHas<TTeilnehmers>("Teilnehmer", id));
        return id;
    }

    QByteArray NewSentJob()
    {
        TSendJob* job = Parts().SendJobs->Add();
        job->SetTeilnehmerID("T-1");
        job->SetPatientenID("P-1");
        job->SetAuftragsnummer("381234500100");
        job->SetVersandStatus(VersandStatusVersendet);
        job->SetSendet(Clock::Now() - 1);
        MyEventHandler->UpdateSendJob(nullptr, job, false);
        const QByteArray id = job->ID();
        EXPECT_TRUE(ServiceHas<TSendJobs>("SendJobs", id));
        return id;
    }

    // A practice with one doctor, at the service before the page is built.
    std::pair<QByteArray, QByteArray> NewMandant()
    {
        TMandant* m = Parts().Mandanten->Add();
        m->SetInstitutionsname("Praxis Frage");
        m->SetBSNR("381234500");
        MyEventHandler->UpdateMandant(nullptr, m, false);
        TUser* u = m->Users()->Add();
        u->SetNachname("Doktor");
        MyEventHandler->UpdateUser(nullptr, u, false);
        const std::pair<QByteArray, QByteArray> ids{m->ID(), u->ID()};
        EXPECT_TRUE(WaitUntil(
            [&] {
                TMandanten table;
                return Site.Load("Mandanten", table) && table.UserOfID(ids.second);
            },
            ServiceTestSupport::LongWait));
        return ids;
    }

    // --- The page hosted in the main form, as the client shows it ---

    template <class View> View* ShowPage(const QByteArray& ID)
    {
        Form = std::make_unique<TMainForm>(Parts());
        Form->resize(1200, 800);
        Form->Initialisize();
        Form->ShowView(ID);
        Page = Form->ActiveView();
        return dynamic_cast<View*>(Form->ActiveView());
    }

    // The operator's delete icon of a new patient on the hosted patients page.
    void AskToDeleteAPatientOnItsPage()
    {
        ID = NewPatient();
        auto* view = ShowPage<TPatientenView>("Patienten");
        ASSERT_NE(view, nullptr);
        view->UpdateView();
        view->DeleteRowAsked(view->Model()->RowOfID(ID));
    }

    // The operator's click on "Dienst neu starten" of View's service tab;
    // SecondID tells whether the restart went out. Page is the button.
    void AskToRestartTheServiceOn(TServiceView* View)
    {
        ASSERT_NE(View, nullptr);
        QObject::connect(Parts().Hubs, &THubSignals::RestartServiceRequested, Parts().Hubs,
                         [this] { SecondID = "restart"; });
        View->TabSheets()->SetTabIndex(1);
        ASSERT_TRUE(WaitUntil([&] { return View->RestartButton() != nullptr; }));
        if (!Page)
            Page = View->RestartButton();
        QTest::mouseClick(View->RestartButton(), Qt::LeftButton);
    }

    // The same on the page hosted in the main form; Page is the page.
    void AskToRestartTheServiceOnItsPage() { AskToRestartTheServiceOn(ShowPage<TServiceView>("Dienst")); }

    // The page behind the question stayed where the operator answered it; it
    // used to jump to the overview while the question was open.
    void ExpectPageStayed(const QByteArray& ID)
    {
        EXPECT_EQ(Form->ActiveViewID(), ID);
        TestSupport::ProcessEventsFor(100);
        EXPECT_FALSE(Page.isNull()) << "the page the operator answered on is still there";
    }

    // The patient ID is deleted here and at the service.
    void ExpectPatientDeleted()
    {
        EXPECT_EQ(Parts().Patienten->PatientOfID(ID), nullptr);
        EXPECT_TRUE(WaitUntil(
            [&] {
                TPatienten table;
                return Site.Load("Patienten", table) && !table.ItemOfID(ID);
            },
            ServiceTestSupport::LongWait));
    }

    // A yes that could not reach the service was not dropped without a word.
    void ExpectToldRefused() { EXPECT_EQ(Questions.Messages, QStringList{TServiceGate::RefusedText}); }

    // Clicks the delete icon of a list as if on the row with that identifier.
    static void ClickDeleteIcon(TImageEx* Icon, const QByteArray& ID)
    {
        ASSERT_NE(Icon, nullptr);
        Icon->TagString = QString::fromLatin1(ID);
        QTest::mouseClick(Icon, Qt::LeftButton);
    }

    template <class T> T* Find(QWidget* In, const QString& Name)
    {
        return In ? In->findChild<T*>(Name) : nullptr;
    }

    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<QWidget> Standalone;
    QPointer<QWidget> Editor;
    QPointer<QWidget> Page;
    QByteArray ID;
    QByteArray SecondID;
    int EventsDelivered = 0;
    std::function<void()> DeleteElsewhere;
    std::function<bool()> BroadcastDone;
};

TEST_P(OpenQuestionTest, TheAnswerTouchesOnlyWhatIsStillThere)
{
    Run(GetParam());
}

const TSiteCase SiteCases[] = {
    {"ListDeleteIconWhenTheConnectionDrops", TEvent::Disconnect, TModalQuestions::Yes,
     [](OpenQuestionTest& T) { T.AskToDeleteAPatientOnItsPage(); },
     [](OpenQuestionTest& T) {
         T.ExpectPageStayed("Patienten");
         EXPECT_NE(T.Parts().Patienten->PatientOfID(T.ID), nullptr) << "nothing deleted without the service";
         T.ExpectToldRefused();
     }},
    {"ListDeleteIconWhileTheServiceRestarts", TEvent::Restart, TModalQuestions::Yes,
     [](OpenQuestionTest& T) { T.AskToDeleteAPatientOnItsPage(); },
     [](OpenQuestionTest& T) {
         // Logged in again at the answer on the page that stayed: the
         // reloaded patient is the one deleted, here and at the service.
         T.ExpectPageStayed("Patienten");
         EXPECT_TRUE(T.Parts().Connector->LoggedIn());
         T.ExpectPatientDeleted();
         EXPECT_TRUE(T.Questions.Messages.isEmpty()) << T.Questions.Messages.join(u'|').toStdString();
     }},
    {"ListDeleteSelectedWhenTheConnectionDrops", TEvent::Disconnect, TModalQuestions::Yes,
     [](OpenQuestionTest& T) {
         T.ID = T.NewTeilnehmer(0);
         auto* view = T.ShowPage<TTeilnehmerView>("Teilnehmer");
         ASSERT_NE(view, nullptr);
         view->UpdateView();
         view->List()->SetCurrentRow(view->Model()->RowOfID(T.ID));
         view->DeleteAllSelectedItems();
     },
     [](OpenQuestionTest& T) {
         T.ExpectPageStayed("Teilnehmer");
         EXPECT_NE(T.Parts().Teilnehmers->TeilnehmerOfID(T.ID), nullptr);
         T.ExpectToldRefused();
     }},
    {"ListDeleteIconAfterAReload", TEvent::Reload, TModalQuestions::Yes,
     [](OpenQuestionTest& T) {
         T.ID = T.NewPatient();
         T.Standalone = std::make_unique<TPatientenView>(T.Parts());
         auto* view = static_cast<TPatientenView*>(T.Standalone.get());
         view->DeleteRowAsked(view->Model()->RowOfID(T.ID));
     },
     [](OpenQuestionTest& T) {
         // The page stayed: the reloaded row is the one deleted, here and at the service.
         T.ExpectPatientDeleted();
     }},
    {"IncomingResultDeleteIconWhenTheConnectionDrops", TEvent::Disconnect, TModalQuestions::Yes,
     [](OpenQuestionTest& T) {
         TBefundJob* job = T.Parts().ReceiverBefundJobs->Add();
         job->SetAuftragsnummer("A1000");
         job->SetEingang(Clock::Now());
         T.ID = job->ID();
         auto* view = T.ShowPage<TEingehendeBefundeView>("EingehendeBefunde");
         ASSERT_NE(view, nullptr);
         view->UpdateView();
         ASSERT_GE(view->Model()->RowOfID(T.ID), 0);
         OpenQuestionTest::ClickDeleteIcon(view->DeleteImage(), T.ID);
     },
     [](OpenQuestionTest& T) {
         T.ExpectPageStayed("EingehendeBefunde");
         EXPECT_NE(T.Parts().ReceiverBefundJobs->BefundJobOfID(T.ID), nullptr);
         T.ExpectToldRefused();
     }},
    {"LabResultDeleteSelectedWhenTheConnectionDrops", TEvent::Disconnect, TModalQuestions::Yes,
     [](OpenQuestionTest& T) {
         TBefundJob* job = T.Parts().BefundJobs->Add();
         job->SetAuftragsnummer("B2000");
         job->SetEingang(Clock::Now());
         T.ID = job->ID();
         auto* view = T.ShowPage<TBefundeView>("Befunde");
         ASSERT_NE(view, nullptr);
         view->UpdateView();
         view->MultiList()->SetCurrentRow(view->Model()->RowOfID(T.ID));
         view->DeleteAllSelectedItems();
     },
     [](OpenQuestionTest& T) {
         T.ExpectPageStayed("Befunde");
         EXPECT_NE(T.Parts().BefundJobs->BefundJobOfID(T.ID), nullptr);
         T.ExpectToldRefused();
     }},
    {"ServiceRestartWhenTheConnectionDrops", TEvent::Disconnect, TModalQuestions::Yes,
     [](OpenQuestionTest& T) { T.AskToRestartTheServiceOnItsPage(); },
     [](OpenQuestionTest& T) {
         T.ExpectPageStayed("Dienst");
         EXPECT_TRUE(T.SecondID.isEmpty()) << "no restart without the service";
         T.ExpectToldRefused();
     }},
    {"ServiceRestartWhileTheServiceRestarts", TEvent::Restart, TModalQuestions::Yes,
     [](OpenQuestionTest& T) { T.AskToRestartTheServiceOnItsPage(); },
     [](OpenQuestionTest& T) {
         // Logged in again at the answer on the page that stayed: carried out.
         T.ExpectPageStayed("Dienst");
         EXPECT_TRUE(T.Parts().Connector->LoggedIn());
         EXPECT_EQ(T.SecondID, "restart");
         EXPECT_TRUE(T.Questions.Messages.isEmpty()) << T.Questions.Messages.join(u'|').toStdString();
     }},
    {"ServiceRestartOnAPageThatStayedWhileTheServiceRestarted", TEvent::Restart, TModalQuestions::Yes,
     [](OpenQuestionTest& T) {
         T.Standalone = std::make_unique<TServiceView>(T.Parts());
         T.AskToRestartTheServiceOn(static_cast<TServiceView*>(T.Standalone.get()));
     },
     [](OpenQuestionTest& T) {
         // The service is back and the page stayed: the yes is carried out.
         EXPECT_EQ(T.SecondID, "restart");
         EXPECT_TRUE(T.Questions.Messages.isEmpty()) << T.Questions.Messages.join(u'|').toStdString();
     }},
    {"ServiceRestartAfterAReloadRebuiltTheButton", TEvent::Reload, TModalQuestions::No,
     [](OpenQuestionTest& T) {
         T.Standalone = std::make_unique<TServiceView>(T.Parts());
         T.AskToRestartTheServiceOn(static_cast<TServiceView*>(T.Standalone.get()));
     },
     [](OpenQuestionTest& T) {
         // The button the operator clicked was rebuilt by the reload.
         EXPECT_TRUE(WaitUntil([&] { return T.Page.isNull(); }));
         EXPECT_NE(static_cast<TServiceView*>(T.Standalone.get())->RestartButton(), nullptr);
         EXPECT_TRUE(T.SecondID.isEmpty()) << "no restart after a no";
     }},
    {"PracticeDeleteAfterAReloadRebuiltTheIcon", TEvent::Reload, TModalQuestions::Yes,
     [](OpenQuestionTest& T) {
         std::tie(T.ID, T.SecondID) = T.NewMandant();
         T.Standalone = std::make_unique<TSettingsView>(T.Parts());
         static_cast<TSettingsView*>(T.Standalone.get())
             ->SetSectionExpanded(TSettingsView::SectionMandanten, true);
         QWidget* icon = T.Find<QWidget>(T.Standalone.get(),
                                         QStringLiteral("DeleteMandant:") + QString::fromLatin1(T.ID));
         ASSERT_NE(icon, nullptr);
         T.Page = icon;
         QTest::mouseClick(icon, Qt::LeftButton);
     },
     [](OpenQuestionTest& T) {
         EXPECT_TRUE(WaitUntil([&] { return T.Page.isNull(); })) << "the reload rebuilt the page";
         EXPECT_EQ(T.Parts().Mandanten->MandantOfID(T.ID), nullptr) << "the reloaded practice is deleted";
         EXPECT_TRUE(WaitUntil(
             [&] {
                 TMandanten table;
                 return T.Site.Load("Mandanten", table) && !table.MandantOfID(T.ID);
             },
             ServiceTestSupport::LongWait));
     }},
    {"DoctorDeleteWhileItsPracticeIsDeletedElsewhere", TEvent::Broadcast, TModalQuestions::Yes,
     [](OpenQuestionTest& T) {
         std::tie(T.ID, T.SecondID) = T.NewMandant();
         T.Standalone = std::make_unique<TSettingsView>(T.Parts());
         static_cast<TSettingsView*>(T.Standalone.get())
             ->SetSectionExpanded(TSettingsView::SectionMandanten, true);
         T.DeleteElsewhere = [&T] {
             T.Site.Client().Send(MessageTypeServiceCommand, msTakeUpdateMandant, T.ID, {},
                                  UpdateActionDelete);
         };
         T.BroadcastDone = [&T] {
             return !T.Find<QWidget>(T.Standalone.get(),
                                     QStringLiteral("DeleteUser:") + QString::fromLatin1(T.SecondID));
         };
         QWidget* icon = T.Find<QWidget>(T.Standalone.get(),
                                         QStringLiteral("DeleteUser:") + QString::fromLatin1(T.SecondID));
         ASSERT_NE(icon, nullptr);
         QTest::mouseClick(icon, Qt::LeftButton);
     },
     [](OpenQuestionTest& T) {
         EXPECT_EQ(T.Parts().Mandanten->MandantOfID(T.ID), nullptr);
         EXPECT_EQ(T.Parts().Mandanten->UserOfID(T.SecondID), nullptr);
         EXPECT_TRUE(T.NotSent.isEmpty()) << "nothing sent for a doctor that is gone";
     }},
    {"FolderChoiceAfterAReloadRebuiltTheField", TEvent::Reload, TModalQuestions::Yes,
     [](OpenQuestionTest& T) {
         T.Questions.Directories = {QStringLiteral("/tmp/bdt-gewaehlt")};
         T.Standalone = std::make_unique<TSettingsView>(T.Parts());
         static_cast<TSettingsView*>(T.Standalone.get())
             ->SetSectionExpanded(TSettingsView::SectionBDTImport, true);
         auto* edit = T.Find<QLineEdit>(T.Standalone.get(), QStringLiteral("FolderEditBDTImportFolder"));
         ASSERT_NE(edit, nullptr);
         ASSERT_FALSE(edit->actions().isEmpty());
         T.Page = edit;
         edit->actions().constFirst()->trigger();
     },
     [](OpenQuestionTest& T) {
         // The operator's choice is kept although its field was rebuilt meanwhile.
         EXPECT_EQ(T.Parts().Options->BDTImportFolder(), QStringLiteral("/tmp/bdt-gewaehlt"));
         EXPECT_TRUE(WaitUntil([&] { return T.Page.isNull(); }));
     }},
    {"TakeOverQuestionOfANewOrderAfterAReload", TEvent::Reload, TModalQuestions::Yes,
     [](OpenQuestionTest& T) {
         T.Parts().BDTPatient->SetNachname("Muster");
         auto* view = T.ShowPage<TSendJobsView>(Uebersicht);
         ASSERT_NE(view, nullptr);
         T.SecondID = QByteArray::number(T.Parts().SendJobs->Count());
         T.ID = view->NewOrder();
     },
     [](OpenQuestionTest& T) {
         // The reload took the order the service had not heard of yet: no
         // half-made order is left, and nothing was taken over into it.
         EXPECT_TRUE(T.ID.isEmpty());
         EXPECT_EQ(QByteArray::number(T.Parts().SendJobs->Count()), T.SecondID);
         EXPECT_EQ(T.Form->ActiveViewID(), Uebersicht);
     }},
    {"OrderDeleteIconWhileTheOrderIsDeletedElsewhere", TEvent::DeletedElsewhere, TModalQuestions::Yes,
     [](OpenQuestionTest& T) {
         T.ID = T.NewSentJob();
         T.DeleteElsewhere = [&T] { T.DeleteAtService(msTakeUpdateSendJob, T.ID, "SendJobs"); };
         auto* view = T.ShowPage<TSendJobsView>(Uebersicht);
         ASSERT_NE(view, nullptr);
         view->UpdateView();
         ASSERT_GE(view->Model()->RowOfID(T.ID), 0);
         OpenQuestionTest::ClickDeleteIcon(view->DeleteImage(), T.ID);
     },
     [](OpenQuestionTest& T) {
         EXPECT_EQ(T.Parts().SendJobs->SendJobOfID(T.ID), nullptr);
         auto* view = dynamic_cast<TSendJobsView*>(T.Form->ActiveView());
         ASSERT_NE(view, nullptr);
         EXPECT_LT(view->Model()->RowOfID(T.ID), 0);
     }},
    {"SendAgainWhileTheOrderIsDeletedElsewhere", TEvent::DeletedElsewhere, TModalQuestions::Yes,
     [](OpenQuestionTest& T) {
         T.ID = T.NewSentJob();
         T.DeleteElsewhere = [&T] { T.DeleteAtService(msTakeUpdateSendJob, T.ID, "SendJobs"); };
         QObject::connect(T.Parts().Hubs, &THubSignals::SendJobActionRequested, T.Parts().Hubs,
                          [&T](void*, TSendJob*, int) { T.SecondID = "sent"; });
         auto* editor = new TfrmEditSendJob(T.Parts(), T.ID);
         T.Editor = editor;
         editor->show();
         editor->Versenden();
     },
     [](OpenQuestionTest& T) {
         EXPECT_TRUE(T.SecondID.isEmpty()) << "nothing sent for an order that is gone";
         EXPECT_TRUE(T.Questions.Messages.contains(QStringLiteral("Der Auftrag wurde gelöscht!")));
         EXPECT_TRUE(WaitUntil([&] { return T.Editor.isNull(); })) << "the editor goes after the answer";
     }},
    {"PersonDeleteWhileTheParticipantIsDeletedElsewhere", TEvent::DeletedElsewhere, TModalQuestions::Yes,
     [](OpenQuestionTest& T) {
         T.ID = T.NewTeilnehmer(1);
         T.SecondID = T.Parts().Teilnehmers->TeilnehmerOfID(T.ID)->Personen()->GetItem(0)->ID();
         T.DeleteElsewhere = [&T] { T.DeleteAtService(msTakeUpdateTeilnehmer, T.ID, "Teilnehmer"); };
         auto* editor = new TfrmEditTeilnehmer(T.Parts(), T.ID);
         T.Editor = editor;
         editor->show();
         QWidget* icon =
             T.Find<QWidget>(editor, QStringLiteral("DeletePerson:") + QString::fromLatin1(T.SecondID));
         ASSERT_NE(icon, nullptr);
         QTest::mouseClick(icon, Qt::LeftButton);
     },
     [](OpenQuestionTest& T) {
         EXPECT_EQ(T.Parts().Teilnehmers->TeilnehmerOfID(T.ID), nullptr);
         EXPECT_TRUE(WaitUntil([&] { return T.Editor.isNull(); }));
         EXPECT_TRUE(T.NotSent.isEmpty());
     }},
    {"PersonDeleteAfterAReloadRebuiltTheIcon", TEvent::Reload, TModalQuestions::Yes,
     [](OpenQuestionTest& T) {
         T.ID = T.NewTeilnehmer(2);
         T.SecondID = T.Parts().Teilnehmers->TeilnehmerOfID(T.ID)->Personen()->GetItem(1)->ID();
         auto* editor = new TfrmEditTeilnehmer(T.Parts(), T.ID);
         T.Editor = editor;
         editor->show();
         QWidget* icon =
             T.Find<QWidget>(editor, QStringLiteral("DeletePerson:") + QString::fromLatin1(T.SecondID));
         ASSERT_NE(icon, nullptr);
         T.Page = icon;
         QTest::mouseClick(icon, Qt::LeftButton);
     },
     [](OpenQuestionTest& T) {
         EXPECT_TRUE(WaitUntil([&] { return T.Page.isNull(); })) << "the reload rebuilt the editor";
         const TTeilnehmer* row = T.Parts().Teilnehmers->TeilnehmerOfID(T.ID);
         ASSERT_NE(row, nullptr);
         EXPECT_EQ(row->Personen()->Count(), 1) << "the reloaded person is deleted";
         EXPECT_TRUE(WaitUntil(
             [&] {
                 TTeilnehmers table;
                 const TTeilnehmer* t =
                     T.Site.Load("Teilnehmer", table) ? table.TeilnehmerOfID(T.ID) : nullptr;
                 return t && t->Personen()->Count() == 1;
             },
             ServiceTestSupport::LongWait));
     }},
    {"ConnectionTestMessageWhileTheParticipantIsDeletedElsewhere", TEvent::DeletedElsewhere,
     TModalQuestions::Yes,
     [](OpenQuestionTest& T) {
         T.ID = T.NewTeilnehmer(0);
         T.DeleteElsewhere = [&T] { T.DeleteAtService(msTakeUpdateTeilnehmer, T.ID, "Teilnehmer"); };
         QObject::connect(T.Parts().Hubs, &THubSignals::VerbindungstestRequested, T.Parts().Hubs,
                          [&T](void*, TTeilnehmer*) { T.SecondID = "started"; });
         auto* editor = new TfrmEditTeilnehmer(T.Parts(), T.ID);
         T.Editor = editor;
         editor->show();
         QWidget* button = T.Find<QWidget>(editor, QStringLiteral("ButtonVerbindungstest"));
         ASSERT_NE(button, nullptr);
         QTest::mouseClick(button, Qt::LeftButton);
     },
     [](OpenQuestionTest& T) {
         EXPECT_TRUE(T.SecondID.isEmpty()) << "no test of a participant that is gone";
         EXPECT_TRUE(WaitUntil([&] { return T.Editor.isNull(); }));
     }},
};

INSTANTIATE_TEST_SUITE_P(EveryQuestion, OpenQuestionTest, ::testing::ValuesIn(SiteCases),
                         [](const ::testing::TestParamInfo<TSiteCase>& Info) {
                             return std::string(Info.param.Name);
                         });

} // namespace
