// The patients and participants pages and the patient editor against a real
// service: what the operator makes, types and deletes is at the service as
// typed, also across a service restart with the editor open.
#include "tests/client/ClientServiceFixture.h"
#include "tests/client/TypeKeys.h"

#include "client/editors/EditPatientFrm.h"
#include "client/editors/EditSendJobFrm.h"
#include "client/editors/EditTeilnehmerFrm.h"
#include "client/model/ClientSwitchboard.h"
#include "client/ui/InfoPanelsUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/views/PatientenView.h"
#include "client/views/SendJobsView.h"
#include "client/views/ServiceGate.h"
#include "client/views/TeilnehmerView.h"
#include "core/DateTimeUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/TeilnehmerTblUtils.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

namespace {

using TypeKeys::Type;

using TestSupport::WaitUntil;

// Replaces the edit's text by typing, as the operator does.
void Retype(MyControlsUtils::TEditEx* Edit, const QString& Text)
{
    Edit->setFocus();
    Edit->selectAll();
    Type(Edit, Text);
}

class ListsServiceTest : public ClientServiceTest
{
protected:
    // Opens the patient editor when the view asks for it, as the main window does.
    void OpenEditorsOf(TPatientenView& View, QPointer<TfrmEditPatient>& Editor)
    {
        QObject::connect(Parts().Hubs, &THubSignals::EditPatientRequested, &View,
                         [&](void*, TPatient* P) { Editor = new TfrmEditPatient(Parts(), P->ID()); });
    }

    // The service's row of that table with that identifier, once it satisfies Check.
    template <class Table, class Row>
    bool ServiceHas(const char* Name, const QByteArray& ID, std::function<bool(const Row*)> Check)
    {
        return WaitUntil(
            [&] {
                Table table;
                return Site.Load(Name, table) && Check(static_cast<const Row*>(table.ItemOfID(ID)));
            },
            ServiceTestSupport::LongWait);
    }
};

TEST_F(ListsServiceTest, APatientMadeWithNeuAndTypedIsAtTheServiceAsTypedAndADeleteRemovesIt)
{
    ASSERT_TRUE(Connect());
    TClientSwitchboard board(Parts());
    TPatientenView view(Parts());
    QPointer<TfrmEditPatient> editor;
    OpenEditorsOf(view, editor);
    view.ToolButtonClicked(QStringLiteral("Neu"));
    ASSERT_FALSE(editor.isNull());
    const QByteArray id = editor->RowID();
    // Sent before the editor was touched.
    ASSERT_TRUE((ServiceHas<TPatienten, TPatient>(
        "Patienten", id, [](const TPatient* P) { return P && P->Nachname() == "Neuer Patient"; })));

    editor->show();
    Retype(editor->Edit("Vorname"), QStringLiteral("Jürgen"));
    Retype(editor->Edit("Nachname"), QStringLiteral("Müller-Lüdenscheidt"));
    Retype(editor->Edit("Plz"), QStringLiteral("24103"));
    ASSERT_TRUE((ServiceHas<TPatienten, TPatient>("Patienten", id, [](const TPatient* P) {
        return P && P->Vorname() == "J\xFCrgen" &&
               P->Nachname() == "M\xFCller-L\xFC"
                                "denscheidt" &&
               P->Plz() == "24103";
    })));
    TPatienten service;
    ASSERT_TRUE(Site.Load("Patienten", service));
    EXPECT_EQ(service.PatientOfID(id)->Geburtsdatum(), 0.0) << "no birth date until one is typed";

    Retype(editor->Edit("Geburtsdatum"), QStringLiteral("14.03.1961"));
    const double expected = DateTimeUtils::TextToDateDef(QStringLiteral("14.03.1961"));
    ASSERT_TRUE((ServiceHas<TPatienten, TPatient>(
        "Patienten", id, [&](const TPatient* P) { return P && P->Geburtsdatum() == expected; })));
    EXPECT_EQ(board.NotSentCount(), 0);

    // Deleting in the list removes it at the service; the editor closes.
    view.UpdateView();
    const int row = view.Model()->RowOfID(id);
    ASSERT_GE(row, 0);
    Questions.YesNo = {TModalQuestions::Yes};
    view.DeleteRowAsked(row);
    EXPECT_EQ(Parts().Patienten->PatientOfID(id), nullptr);
    ASSERT_TRUE(
        (ServiceHas<TPatienten, TPatient>("Patienten", id, [](const TPatient* P) { return P == nullptr; })));
    ASSERT_TRUE(WaitUntil([&] { return editor.isNull(); }, ServiceTestSupport::LongWait));
}

TEST_F(ListsServiceTest, ANewParticipantReachesTheServiceAndADeletedOneDoesNotComeBack)
{
    ASSERT_TRUE(Connect());
    TClientSwitchboard board(Parts());
    TTeilnehmerView view(Parts());
    view.ToolButtonClicked(QStringLiteral("Neuer Teilnehmer"));
    const QByteArray id = view.ActiveID();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE((ServiceHas<TTeilnehmers, TTeilnehmer>(
        "Teilnehmer", id, [](const TTeilnehmer* T) { return T && T->Institution() == "Neuer Teilnehmer"; })));

    view.UpdateView();
    Questions.YesNo = {TModalQuestions::Yes};
    view.DeleteRowAsked(view.Model()->RowOfID(id));
    ASSERT_TRUE((ServiceHas<TTeilnehmers, TTeilnehmer>("Teilnehmer", id,
                                                       [](const TTeilnehmer* T) { return T == nullptr; })));
    // A reconnect loads the tables again: the participant stays gone.
    Parts().Connector->StopConnectTimer();
    Parts().Connector->DoDisconnect();
    ASSERT_TRUE(Connect());
    EXPECT_EQ(Parts().Teilnehmers->ItemOfID(id), nullptr);
    EXPECT_EQ(board.NotSentCount(), 0);
}

// The operator chose a row, made a new one with "Neu", closed its editor
// (Esc) and pressed "Löschen": the new row alone goes, named in the question,
// and the row chosen before stays, also at the service after a restart.
// "Neu" used to leave the earlier row chosen, and that row was deleted.
TEST_F(ListsServiceTest, LoeschenAfterNeuDeletesTheNewRowAndTheEarlierOneStaysAfterARestart)
{
    ASSERT_TRUE(Connect());
    TClientSwitchboard board(Parts());
    struct TPage
    {
        QWidget* View;
        TMultiList* List;
        QWidget* Neu;
        QWidget* Bearbeiten;
        QWidget* Loeschen;
    };
    struct TCase
    {
        const char* Name;
        // The earlier row, sent to the service; its identifier.
        std::function<QByteArray()> AddEarlier;
        std::function<TPage()> Open;
        // The delete question about the new row.
        std::function<QString(const QByteArray& Made)> Question;
        // The rows the service holds.
        std::function<QByteArrayList()> ServiceIDs;
        TVisibleCollection* Table;
    };
    std::unique_ptr<QWidget> view;
    QByteArrayList edited;
    QPointer<QWidget> editor;
    // Opens the row's editor when the page asks for it, as the main window does.
    const auto opened = [&](const QByteArray& ID, QWidget* Editor) {
        edited << ID;
        delete editor.data();
        editor = Editor;
        editor->show();
    };
    const auto ids = [this](auto Table, const char* Name) {
        QByteArrayList result;
        if (Site.Load(Name, Table))
            for (int i = 0; i < Table.Count(); ++i)
                result << Table.GetItem(i)->ID();
        return result;
    };
    const auto listPage = [&](TListViewBase* List, const QString& Neu) {
        view.reset(List);
        return TPage{List, List->List(), List->ToolButton(Neu),
                     List->ToolButton(QStringLiteral("Bearbeiten")),
                     List->ToolButton(QStringLiteral("Löschen"))};
    };
    const TCase cases[] = {
        {"Patienten",
         [&] {
             TPatient* patient = Parts().Patienten->Add();
             patient->SetNachname("Adler");
             patient->SetVorname("Anna");
             MyEventHandler->UpdatePatient(nullptr, patient, false);
             return patient->ID();
         },
         [&] {
             TPage page = listPage(new TPatientenView(Parts()), QStringLiteral("Neu"));
             QObject::connect(
                 Parts().Hubs, &THubSignals::EditPatientRequested, page.View,
                 [&](void*, TPatient* P) { opened(P->ID(), new TfrmEditPatient(Parts(), P->ID())); });
             return page;
         },
         [](const QByteArray&) { return QStringLiteral("Patient „Neuer Patient“ wirklich löschen?"); },
         [&] { return ids(TPatienten(), "Patienten"); }, Parts().Patienten},
        {"Teilnehmer",
         [&] {
             TTeilnehmer* teilnehmer = Parts().Teilnehmers->Add();
             teilnehmer->SetInstitution("Labor am See");
             MyEventHandler->UpdateTeilnehmer(nullptr, teilnehmer, false);
             return teilnehmer->ID();
         },
         [&] {
             TPage page = listPage(new TTeilnehmerView(Parts()), QStringLiteral("Neuer Teilnehmer"));
             QObject::connect(
                 Parts().Hubs, &THubSignals::EditTeilnehmerRequested, page.View,
                 [&](void*, TTeilnehmer* T) { opened(T->ID(), new TfrmEditTeilnehmer(Parts(), T->ID())); });
             return page;
         },
         [](const QByteArray&) { return QStringLiteral("Teilnehmer „Neuer Teilnehmer“ wirklich löschen?"); },
         [&] { return ids(TTeilnehmers(), "Teilnehmer"); }, Parts().Teilnehmers},
        {"Übersicht",
         [&] {
             TSendJob* job = Parts().SendJobs->Add();
             job->SetAuftragsnummer("A1000");
             job->SetVersandStatus(VersandStatusVersendet);
             MyEventHandler->UpdateSendJob(nullptr, job, false);
             return job->ID();
         },
         [&] {
             // The overview shows orders of any day.
             Parts().Options->SetActiveTimeFilter("Gesamter Zeitraum");
             auto* overview = new TSendJobsView(Parts());
             view.reset(overview);
             QObject::connect(
                 Parts().Hubs, &THubSignals::EditSendJobRequested, overview,
                 [&](void*, TSendJob* J) { opened(J->ID(), new TfrmEditSendJob(Parts(), J->ID())); });
             return TPage{overview, overview->List(), overview->ButtonNeu(), overview->ButtonBearbeiten(),
                          overview->ButtonLoeschen()};
         },
         // The service's only practice draws the new order's number.
         [&](const QByteArray& Made) {
             const QByteArray number = Parts().SendJobs->SendJobOfID(Made)->Auftragsnummer();
             EXPECT_FALSE(number.isEmpty());
             return QStringLiteral("Auftrag „Nr. %1“ wirklich löschen?").arg(QString::fromLatin1(number));
         },
         [&] { return ids(TSendJobs(), "SendJobs"); }, Parts().SendJobs},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray earlier = c.AddEarlier();
        ASSERT_TRUE(
            WaitUntil([&] { return c.ServiceIDs().contains(earlier); }, ServiceTestSupport::LongWait));
        edited.clear();
        const TPage page = c.Open();
        ASSERT_TRUE(page.Neu && page.Bearbeiten && page.Loeschen);
        page.View->resize(1300, 600);
        page.View->show();
        // The operator clicks the earlier row.
        const int row = page.List->ListModel()->RowOfID(earlier);
        ASSERT_GE(row, 0);
        QTest::mouseClick(page.List->viewport(), Qt::LeftButton, {},
                          QPoint(20, page.List->rowViewportPosition(row) + 10));
        ASSERT_EQ(page.List->SelectedRows(), QList<int>{row});

        QTest::mouseClick(page.Neu, Qt::LeftButton);
        ASSERT_EQ(edited.size(), 1);
        const QByteArray made = edited.first();
        ASSERT_NE(made, earlier);
        ASSERT_TRUE(WaitUntil([&] { return c.ServiceIDs().contains(made); }, ServiceTestSupport::LongWait));
        // Esc: the editor goes, the page's later refreshes come.
        editor->close();
        TestSupport::ProcessEventsFor(400);
        const int madeRow = page.List->ListModel()->RowOfID(made);
        EXPECT_EQ(page.List->SelectedRows(), QList<int>{madeRow}) << "the new row alone is chosen";
        EXPECT_EQ(page.List->CurrentRow(), madeRow);
        QTest::mouseClick(page.Bearbeiten, Qt::LeftButton);
        EXPECT_EQ(edited.last(), made) << "Bearbeiten opens what Löschen deletes";
        editor->close();

        Questions.Asked.clear();
        Questions.YesNo = {TModalQuestions::Yes};
        const QString question = c.Question(made);
        QTest::mouseClick(page.Loeschen, Qt::LeftButton);
        EXPECT_EQ(Questions.Asked, QStringList{question});
        EXPECT_EQ(c.Table->ItemOfID(made), nullptr);
        EXPECT_NE(c.Table->ItemOfID(earlier), nullptr);
        ASSERT_TRUE(WaitUntil([&] { return !c.ServiceIDs().contains(made); }, ServiceTestSupport::LongWait));
        delete editor.data();
        view.reset();

        // After a restart the service still holds the earlier row, and the
        // client loads it again.
        const int loaded = TablesLoaded;
        Site.Stop();
        ASSERT_TRUE(Site.Start());
        ASSERT_TRUE(WaitUntil([&] { return TablesLoaded > loaded && Parts().Connector->LoggedIn(); },
                              ServiceTestSupport::LongWait));
        const QByteArrayList held = c.ServiceIDs();
        EXPECT_TRUE(held.contains(earlier));
        EXPECT_FALSE(held.contains(made));
        EXPECT_NE(c.Table->ItemOfID(earlier), nullptr);
        EXPECT_EQ(c.Table->ItemOfID(made), nullptr);
    }
    EXPECT_EQ(board.NotSentCount(), 0);
}

// Logged in: the new patient takes the only practice and doctor and reaches
// the hub before its editor opens (the practices here are local rows).
TEST_F(ListsServiceTest, NewPatientTakesTheOnlyPracticeAndDoctorAndIsSentBeforeItsEditorOpens)
{
    ASSERT_TRUE(Connect());
    struct TCase
    {
        int Mandanten;
        int Users;
        QByteArray BSNR;
        QByteArray LANR;
    };
    const TCase cases[] = {
        {0, 0, "", ""}, {1, 1, "381234500", "123456701"}, {1, 2, "381234500", ""}, {2, 1, "", ""}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mandanten * 10 + c.Users);
        Parts().Mandanten->Clear();
        Parts().Patienten->Clear();
        for (int m = 0; m < c.Mandanten; ++m) {
            TMandant* mandant = Parts().Mandanten->Add();
            mandant->SetBSNR(m == 0 ? "381234500" : "381234599");
            for (int u = 0; u < c.Users; ++u)
                mandant->Users()->Add()->SetLANR(u == 0 ? "123456701" : "123456702");
        }
        TPatientenView view(Parts());
        QStringList order;
        TPatient* edited = nullptr;
        QObject::connect(Parts().Hubs, &THubSignals::PatientUpdated, &view,
                         [&](void*, TPatient* P, bool Delete) {
                             order << (Delete ? "delete" : "update");
                             EXPECT_EQ(P->Nachname(), QByteArray("Neuer Patient"));
                             EXPECT_EQ(P->Geburtsdatum(), 0.0);
                         });
        QObject::connect(Parts().Hubs, &THubSignals::EditPatientRequested, &view, [&](void*, TPatient* P) {
            order << "edit";
            edited = P;
        });
        view.ToolButtonClicked(QStringLiteral("Neu"));
        EXPECT_EQ(order, (QStringList{"update", "edit"}));
        ASSERT_NE(edited, nullptr);
        EXPECT_EQ(edited->BSNR(), c.BSNR);
        EXPECT_EQ(edited->LANR(), c.LANR);
        EXPECT_EQ(view.ActiveRow(), edited);
        view.UpdateView();
        ASSERT_EQ(view.Model()->rowCount(), 1);
        EXPECT_EQ(view.Model()->index(0, 3).data().toString(), QStringLiteral("Neuer Patient"));
    }
}

// The editor holds its patient's identifier: a service restart reloads every
// table, and typing afterwards changes the reloaded row and reaches the
// service. While the service is away the editor and the list refuse changes.
TEST_F(ListsServiceTest, TypingAfterAServiceRestartUpdatesTheReloadedRow)
{
    ASSERT_TRUE(Connect());
    TClientSwitchboard board(Parts());
    TPatientenView view(Parts());
    QPointer<TfrmEditPatient> editor;
    OpenEditorsOf(view, editor);
    view.NewPatient();
    ASSERT_FALSE(editor.isNull());
    editor->show();
    const QByteArray id = editor->RowID();
    Retype(editor->Edit("Nachname"), QStringLiteral("Vorher"));
    ASSERT_TRUE((ServiceHas<TPatienten, TPatient>(
        "Patienten", id, [](const TPatient* P) { return P && P->Nachname() == "Vorher"; })));

    const int loaded = TablesLoaded;
    Site.Stop();
    ASSERT_TRUE(WaitUntil([&] { return !Parts().Connector->LoggedIn(); }, ServiceTestSupport::LongWait));
    // While the service is away the editor is read-only and says why: typing
    // it could not hear used to be taken, dropped at the next reload.
    MyControlsUtils::TEditEx* nachname = editor->Edit("Nachname");
    EXPECT_FALSE(nachname->isEnabled());
    ASSERT_NE(editor->NotConnectedNote(), nullptr);
    EXPECT_TRUE(editor->NotConnectedNote()->isVisibleTo(editor));
    Type(nachname, QStringLiteral("Offline"));
    EXPECT_EQ(nachname->text(), QStringLiteral("Vorher"));
    EXPECT_EQ(Parts().Patienten->PatientOfID(id)->Nachname(), QByteArray("Vorher"));
    // A delete in the list is refused with a message; the row stays, it
    // used to leave and come back with the next load.
    view.UpdateView();
    Questions.YesNo = {TModalQuestions::Yes};
    view.DeleteRowAsked(view.Model()->RowOfID(id));
    EXPECT_EQ(Questions.Messages, QStringList{TServiceGate::RefusedText});
    EXPECT_TRUE(Questions.Asked.filter(QStringLiteral("löschen")).isEmpty()) << "refused before asking";
    EXPECT_NE(Parts().Patienten->PatientOfID(id), nullptr);
    EXPECT_EQ(board.NotSentCount(), 0);

    ASSERT_TRUE(Site.Start());
    ASSERT_TRUE(WaitUntil([&] { return TablesLoaded > loaded && Parts().Connector->LoggedIn(); },
                          ServiceTestSupport::LongWait));
    TPatient* reloaded = Parts().Patienten->PatientOfID(id);
    ASSERT_NE(reloaded, nullptr);
    ASSERT_FALSE(editor.isNull());
    EXPECT_EQ(reloaded->Nachname(), QByteArray("Vorher"));
    EXPECT_EQ(editor->Edit("Nachname")->text(), QStringLiteral("Vorher"));
    EXPECT_TRUE(editor->Edit("Nachname")->isEnabled());
    EXPECT_FALSE(editor->NotConnectedNote()->isVisibleTo(editor));

    Retype(editor->Edit("Nachname"), QStringLiteral("Nachher"));
    EXPECT_EQ(Parts().Patienten->PatientOfID(id)->Nachname(), QByteArray("Nachher"));
    ASSERT_TRUE((ServiceHas<TPatienten, TPatient>(
        "Patienten", id, [](const TPatient* P) { return P && P->Nachname() == "Nachher"; })));
    delete editor;
}

} // namespace
