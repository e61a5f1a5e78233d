// The main window with its service stopped: both lights say so, every page
// and edit window refuses or shows read-only what the service owns, and
// nothing typed goes without a message. And the service password: a new one
// is the whole site's only after the operator agreed, and a workstation the
// service then refuses says where to type it.
#include "client/editors/EditPatientFrm.h"
#include "client/editors/EditSendJobFrm.h"
#include "client/editors/EditTeilnehmerFrm.h"
#include "client/mainwindow/MainForm.h"
#include "client/mainwindow/MainFrm.h"
#include "client/model/AccessDataUtils.h"
#include "client/model/ClientSwitchboard.h"
#include "client/model/PatientEditUtils.h"
#include "client/model/SendJobOrderUtils.h"
#include "client/ui/ComboPanelUtils.h"
#include "client/ui/InfoPanelsUtils.h"
#include "client/ui/ListPanelUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/views/BefundListView.h"
#include "client/views/ListViewBase.h"
#include "client/views/SendJobsView.h"
#include "client/views/ServiceGate.h"
#include "client/views/SettingsView.h"
#include "core/CryptUtils.h"
#include "core/ProtocolUtils.h"
#include "core/SecurityUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/Defines.h"
#include "messaging/FileHandlerViewUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "tests/client/ClientServiceFixture.h"
#include "tests/client/ClientShots.h"
#include "tests/client/MainWindowSupport.h"
#include "tests/client/TypingSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QTest>

namespace {

using MyControlsUtils::TEditEx;
using TestSupport::WaitUntil;

QString IconOf(const QLabel* Light)
{
    return Light->property("IconName").toString();
}

class OfflineMainWindowTest : public ClientServiceTest
{
protected:
    void SetUp() override
    {
        MainWindowSupport::PrepareClient();
        ClientServiceTest::SetUp();
        ProtocolManager->ProtocolItems().Clear();
        QFile::remove(TFileHandlerView::GetOptionsBinFile());
    }

    void TearDown() override
    {
        Window.reset();
        ClientServiceTest::TearDown();
    }

    // The window, logged in with every table loaded.
    TfrmMain& StartLoggedIn(const TMainWindowSetup& Setup)
    {
        Window = std::make_unique<TfrmMain>(Parts(), Setup);
        int started = 0;
        QObject::connect(Window.get(), &TfrmMain::Started, [&started] { ++started; });
        const int loaded = TablesLoaded;
        Window->show();
        EXPECT_TRUE(WaitUntil([&] { return started == 1; }));
        EXPECT_TRUE(WaitUntil(
            [&] { return TablesLoaded > loaded && IconOf(Light()) == QStringLiteral("bullet_ball_green"); },
            ServiceTestSupport::LongWait));
        return *Window;
    }

    QLabel* Light() const { return Window->MainForm()->ServiceLight(); }

    // A row in each of the client's tables, kept here only: a walk without
    // the service changes nothing anyway.
    void AddRows()
    {
        const TClientParts& p = Parts();
        TMandant* mandant = p.Mandanten->Count() > 0 ? p.Mandanten->GetItem(0) : p.Mandanten->Add();
        mandant->SetInstitutionsname("Praxis Dr. Mustermann");
        TPatient* patient = p.Patienten->Add();
        patient->SetNachname("Wei\xDF");
        patient->SetVorname("J\xFCrgen");
        PatientID = patient->ID();
        TTeilnehmer* lab = p.Teilnehmers->Add();
        lab->SetInstitution("Labor am See");
        TeilnehmerID = lab->ID();
        TSendJob* job = p.SendJobs->Add();
        job->SetMandantenID(mandant->ID());
        job->SetPatientenID(PatientID);
        job->SetTeilnehmerID(TeilnehmerID);
        job->SetSendJobType(SendJobTypeLaborauftrag);
        job->SetAuftragsnummer("381234500100");
        SendJobID = job->ID();
        p.ReceiverMandanten->Add()->SetInstitutionsname("Hausarztpraxis Berg");
        p.ReceiverPatienten->Add()->SetNachname("Kr\xE4mer");
        p.ReceiveJobs->Add()->SetAuftragsnummer("381234500000123");
        p.BefundJobs->Add()->SetAuftragsnummer("381234500000123");
        p.ReceiverBefundJobs->Add()->SetAuftragsnummer("381234500100");
        p.Connections->Add()->SetMandant("Labor am See");
    }

    // The site's partner server listens, so that its light is green.
    void OpenIncomingConnections()
    {
        TServiceOptions options;
        ASSERT_TRUE(Site.LoadOptions(options));
        options.SetEingehendeVerbindungenVerwalten(true);
        options.SetEingehendeVerbindungenActive(true);
        QByteArray password;
        ASSERT_TRUE(CryptUtils::EncryptAES128String(TSecurityManager::CreateIndyHash("Labor-Passwort"),
                                                    Defines::PasswordKey, password));
        options.SetEingehendeVerbindungenPasswort(password);
        Site.SaveOptions(options);
    }

    // Every text the operator was shown is one of these.
    void ExpectOnlyMessages(const QStringList& Allowed)
    {
        for (const QString& message : std::as_const(Questions.Messages))
            EXPECT_TRUE(Allowed.contains(message)) << message.toStdString();
    }

    std::unique_ptr<TfrmMain> Window;
    QByteArray PatientID;
    QByteArray TeilnehmerID;
    QByteArray SendJobID;
};

// What each page shows without the service, walked as the operator does.
TEST_F(OfflineMainWindowTest, WithTheServiceStoppedEveryPageAndEditWindowRefusesWhatTheServiceOwns)
{
    OpenIncomingConnections();
    // No reconnect during the walk: a failed attempt would send a list page
    // back to the overview.
    TfrmMain& window = StartLoggedIn(MainWindowSupport::FastSetup(3600000));
    TMainForm* form = window.MainForm();
    QLabel* partner = form->PartnerLight();
    ASSERT_TRUE(WaitUntil([&] { return IconOf(partner) == QStringLiteral("bullet_ball_green"); },
                          ServiceTestSupport::LongWait));
    EXPECT_EQ(partner->toolTip(), QStringLiteral("Eingehende Verbindungen sind geöffnet"));
    AddRows();

    using K = TfrmMain::TEditorKind;
    window.OpenEditor(K::Patient, PatientID);
    window.OpenEditor(K::SendJob, SendJobID);
    window.OpenEditor(K::Teilnehmer, TeilnehmerID);
    auto* patient = qobject_cast<TfrmEditPatient*>(window.EditorOf(K::Patient, PatientID));
    auto* sendJob = qobject_cast<TfrmEditSendJob*>(window.EditorOf(K::SendJob, SendJobID));
    QPointer<QWidget> teilnehmer = window.EditorOf(K::Teilnehmer, TeilnehmerID);
    ASSERT_TRUE(patient && sendJob && teilnehmer);
    EXPECT_TRUE(patient->Edit("Nachname")->isEnabled());
    EXPECT_FALSE(patient->NotConnectedNote()->isVisibleTo(patient));
    EXPECT_TRUE(sendJob->ButtonVersenden()->isEnabled());
    // A password typed and not yet finished when the service goes.
    auto* password = teilnehmer->findChild<TEditEx*>(QStringLiteral("EditPasswort"));
    ASSERT_NE(password, nullptr);
    TypingSupport::Type(password, QStringLiteral("geheim"), false);
    Questions.Messages.clear();

    Site.Stop();
    ASSERT_TRUE(WaitUntil([&] { return IconOf(Light()) == QStringLiteral("bullet_ball_red"); },
                          ServiceTestSupport::LongWait));
    // Both lights say that the service is away; the partner light used to
    // stay green.
    EXPECT_EQ(IconOf(partner), QStringLiteral("bullet_ball_grey"));
    EXPECT_EQ(partner->toolTip(), QStringLiteral("keine Verbindung zum Service"));
    EXPECT_EQ(Light()->toolTip(), QStringLiteral("keine Verbindung zum Service"));

    // The patient window: read-only with its note; typing reaches nothing.
    EXPECT_TRUE(patient->NotConnectedNote()->isVisibleTo(patient));
    EXPECT_EQ(patient->NotConnectedNote()->text(), TServiceGate::NoteText);
    for (TEditEx* edit : patient->findChildren<TEditEx*>())
        EXPECT_FALSE(edit->isEnabled()) << edit->objectName().toStdString();
    EXPECT_FALSE(patient->ComboMandant()->isEnabled());
    EXPECT_FALSE(patient->ComboUser()->isEnabled());
    EXPECT_FALSE(patient->SliderPrivat()->isEnabled());
    TypeKeys::Type(patient->Edit("Nachname"), QStringLiteral("Offline"));
    EXPECT_EQ(Parts().Patienten->PatientOfID(PatientID)->Nachname(), QByteArray("Wei\xDF"));
    ClientShots::Save(*patient, QStringLiteral("offline-edit-patient"));

    // The send-job window: nothing to choose, tick or send.
    EXPECT_TRUE(sendJob->NotConnectedNote()->isVisibleTo(sendJob));
    EXPECT_FALSE(sendJob->ButtonVersenden()->isEnabled());
    for (TComboPanel* combo : {sendJob->ComboMandant(), sendJob->ComboUser(), sendJob->ComboPatient(),
                               sendJob->ComboTeilnehmer(), sendJob->ComboSendJobType()})
        EXPECT_FALSE(combo->isEnabled());
    ASSERT_NE(sendJob->CheckBoxOf("HbA1c"), nullptr);
    EXPECT_FALSE(sendJob->CheckBoxOf("HbA1c")->isEnabled());
    sendJob->CheckBoxOf("HbA1c")->click();
    EXPECT_FALSE(Parts().SendJobs->SendJobOfID(SendJobID)->Laborauftrag()->HbA1c());
    ClientShots::Save(*sendJob, QStringLiteral("offline-edit-sendjob"));

    // The participant window: read-only with its note; the unfinished
    // password could not be sent, and closing the window says so instead of
    // dropping it.
    auto* note = teilnehmer->findChild<QLabel*>(QStringLiteral("NotConnectedNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisibleTo(teilnehmer));
    EXPECT_FALSE(teilnehmer->findChild<TEditEx*>(QStringLiteral("EditInstitution"))->isEnabled());
    ClientShots::Save(*teilnehmer, QStringLiteral("offline-edit-teilnehmer"));
    teilnehmer->close();
    ASSERT_TRUE(WaitUntil([&] { return teilnehmer.isNull() && !Questions.Messages.isEmpty(); }));
    TestSupport::ProcessEventsFor(100);
    EXPECT_EQ(Questions.Messages,
              QStringList{QStringLiteral("Teilnehmer: Die \u00c4nderung konnte nicht an den Dienst gesendet "
                                         "werden!")});
    const int notSent = window.Switchboard()->NotSentCount();

    // Every page of the bar, as the operator clicks through it.
    Questions.Messages.clear();
    const QList<QByteArray> pages = TMainForm::BarPageIDs(true, true);
    ASSERT_EQ(pages.size(), 12);
    // Each page is built anew, with the rows added above.
    form->ShowView("Protokoll");
    for (const QByteArray& id : pages) {
        const TMainForm::TPage* page = TMainForm::PageOfID(id);
        SCOPED_TRACE(page->HeaderCaption.toStdString());
        form->ShowView(id);
        QWidget* view = form->ActiveView();
        ASSERT_NE(view, nullptr);
        // A list page has the keys at once; nothing is chosen on it, so
        // Delete asks nothing; with a row chosen by the keys it is refused
        // before any question.
        if (auto* list = view->findChild<TMultiList*>(); list && view->focusProxy() == list) {
            EXPECT_EQ(window.focusWidget(), list);
            const qsizetype messages = Questions.Messages.size();
            QTest::keyClick(window.windowHandle(), Qt::Key_Delete);
            EXPECT_EQ(Questions.Messages.size(), messages);
            QTest::keyClick(window.windowHandle(), Qt::Key_Down);
            ASSERT_EQ(list->SelectedRows().size(), 1);
            QTest::keyClick(window.windowHandle(), Qt::Key_Delete);
            EXPECT_EQ(Questions.Messages.size(), messages + 1);
            // One text on every page: the overview used to say the order was not sent.
            EXPECT_EQ(Questions.Messages.value(messages), TServiceGate::RefusedText);
            EXPECT_TRUE(Questions.Asked.isEmpty());
        }
        if (auto* list = qobject_cast<TListViewBase*>(view)) {
            ASSERT_NE(list->NotConnectedNote(), nullptr);
            EXPECT_TRUE(list->NotConnectedNote()->isVisibleTo(list));
            for (const char* caption : {"Neu", "Neuer Teilnehmer", "Löschen"})
                if (TButtonControl* button = list->ToolButton(QString::fromUtf8(caption))) {
                    EXPECT_FALSE(button->isEnabled()) << caption;
                }
            ASSERT_GT(list->Model()->rowCount(), 0);
            const int rows = list->Model()->rowCount();
            list->List()->SetCurrentRow(0);
            list->SelectRow(0);
            const int messages = int(Questions.Messages.size());
            list->DeleteAllSelectedItems();
            EXPECT_EQ(Questions.Messages.size(), messages + 1);
            list->UpdateView();
            EXPECT_EQ(list->Model()->rowCount(), rows);
        } else if (auto* overview = qobject_cast<TSendJobsView*>(view)) {
            EXPECT_TRUE(overview->NotConnectedNote()->isVisibleTo(overview));
            EXPECT_FALSE(overview->ButtonNeu()->isEnabled());
            EXPECT_FALSE(overview->ButtonLoeschen()->isEnabled());
            EXPECT_TRUE(overview->NewOrder().isEmpty());
            EXPECT_EQ(Questions.Messages.last(), SendJobOrderUtils::NichtVerbunden);
        } else if (auto* results = qobject_cast<TBefundListView*>(view)) {
            EXPECT_TRUE(results->NotConnectedNote()->isVisibleTo(results));
            EXPECT_FALSE(results->ButtonLoeschen()->isEnabled());
            results->MultiList()->SetCurrentRow(0);
            const int messages = int(Questions.Messages.size());
            results->DeleteAllSelectedItems();
            EXPECT_EQ(Questions.Messages.size(), messages + 1);
        } else if (auto* settings = qobject_cast<TSettingsView*>(view)) {
            EXPECT_TRUE(settings->NotConnectedNote()->isVisibleTo(settings));
            auto* plus = settings->findChild<QWidget*>(QStringLiteral("LabelMandantPlus"));
            ASSERT_NE(plus, nullptr);
            EXPECT_FALSE(plus->isEnabled());
        }
        // The protocol and the service page change nothing of the service's rows.
        ClientShots::Save(window, QStringLiteral("offline-page-") + QString::number(int(page->Kind)));
        EXPECT_EQ(form->ActiveViewID(), id) << "the page stays where the operator is";
    }
    EXPECT_TRUE(Questions.Asked.isEmpty()) << "refused before any question";
    ExpectOnlyMessages({TServiceGate::RefusedText, SendJobOrderUtils::NichtVerbunden});
    TestSupport::ProcessEventsFor(100);
    EXPECT_EQ(window.Switchboard()->NotSentCount(), notSent) << "nothing went towards the service";
}

// The service logs every workstation of the site in with one password.
TEST_F(OfflineMainWindowTest,
       ANewServicePasswordIsTheSitesOnlyAfterTheQuestionAndARefusedWorkstationSaysWhereToTypeIt)
{
    TfrmMain& window = StartLoggedIn(MainWindowSupport::FastSetup());
    TMainForm* form = window.MainForm();
    form->ShowView("Einstellungen");
    const auto field = [&] {
        auto* settings = qobject_cast<TSettingsView*>(form->ActiveView());
        EXPECT_NE(settings, nullptr);
        settings->SetSectionExpanded(TSettingsView::SectionPraxisServer, true);
        return settings->findChild<TEditEx*>(QStringLiteral("EditServicePasswort"));
    };
    const QByteArray before = Parts().Options->ServicePasswort();
    const QByteArray hash = TSecurityManager::CreateIndyHash("Neues-Geheimnis");
    const auto serviceHas = [&](const QByteArray& Expected) {
        TServiceOptions service;
        return Site.LoadOptions(service) && service.ServicePasswort() == Expected;
    };

    // "No": nothing changes, here or at the service.
    Questions.YesNo = {TModalQuestions::No};
    TypingSupport::Type(field(), QStringLiteral("Neues-Geheimnis"));
    ASSERT_TRUE(
        WaitUntil([&] { return Questions.Asked.contains(AccessDataUtils::ServicePasswordQuestion); }));
    EXPECT_EQ(Parts().Options->ServicePasswort(), before);
    EXPECT_TRUE(serviceHas(before));

    // "Yes", but the connection drops while the question is open: nothing
    // changes, and the operator is told.
    Questions.YesNo = {TModalQuestions::Yes};
    Questions.WhileOpen = [&](const QString&) { Parts().Connector->DoDisconnect(); };
    TypingSupport::Type(field(), QStringLiteral("Neues-Geheimnis"));
    ASSERT_TRUE(
        WaitUntil([&] { return Questions.Messages.contains(AccessDataUtils::ServicePasswordNotChanged); }));
    EXPECT_EQ(Parts().Options->ServicePasswort(), before);
    EXPECT_TRUE(serviceHas(before));
    ASSERT_TRUE(WaitUntil([&] { return Parts().Connector->LoggedIn(); }, ServiceTestSupport::LongWait));

    // "Yes": the service and this workstation take it.
    Questions.YesNo = {TModalQuestions::Yes};
    TypingSupport::Type(field(), QStringLiteral("Neues-Geheimnis"));
    ASSERT_TRUE(WaitUntil([&] { return Parts().Options->ServicePasswort() == hash; }));
    ASSERT_TRUE(WaitUntil([&] { return serviceHas(hash); }, ServiceTestSupport::LongWait));
    EXPECT_EQ(Questions.Asked.count(AccessDataUtils::ServicePasswordQuestion), 3);
    EXPECT_TRUE(Parts().Connector->LoggedIn());

    // Another workstation still holds the old password: the service refuses
    // it at its next login, and it says where the new one goes, once.
    Questions.Messages.clear();
    Parts().Options->SetServicePasswort(before);
    Parts().Connector->DoDisconnect();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Parts().Connector->PasswordRefused() &&
                   Questions.Messages.contains(AccessDataUtils::ServicePasswordRefused);
        },
        ServiceTestSupport::LongWait));
    TestSupport::ProcessEventsFor(1000);
    EXPECT_EQ(Questions.Messages, QStringList{AccessDataUtils::ServicePasswordRefused});
    EXPECT_EQ(IconOf(Light()), QStringLiteral("bullet_ball_red"));
    ClientShots::Save(window, QStringLiteral("offline-password-refused"));

    // Typed there without a connection it is this workstation's, asked
    // nothing, and the workstation logs in with it.
    const qsizetype asked = Questions.Asked.size();
    form->ShowView("Protokoll");
    form->ShowView("Einstellungen");
    TypingSupport::Type(field(), QStringLiteral("Neues-Geheimnis"));
    EXPECT_EQ(Parts().Options->ServicePasswort(), hash);
    ASSERT_TRUE(WaitUntil([&] { return Parts().Connector->LoggedIn(); }, ServiceTestSupport::LongWait));
    EXPECT_EQ(Questions.Asked.size(), asked);
    EXPECT_EQ(Questions.Messages, QStringList{AccessDataUtils::ServicePasswordRefused});
}

} // namespace
