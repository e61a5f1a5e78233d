// The overview of the practice's own lab orders and the send-job editor, on
// the client's own tables: rows, filters, the operator's actions and what
// they refuse while the service cannot hear of them (the changes themselves
// are tried logged in to a service, the rows staying local).
#include "client/views/SendJobsView.h"
#include "client/editors/EditSendJobFrm.h"
#include "client/model/ClientStartUp.h"
#include "client/model/HubSignals.h"
#include "client/model/SendJobOrderUtils.h"
#include "client/model/TableListModel.h"
#include "client/ui/ComboPanelUtils.h"
#include "client/ui/ControlCheckerUtils.h"
#include "client/ui/InfoPanelsUtils.h"
#include "client/ui/ListPanelUtils.h"
#include "client/ui/PopupHelperUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/views/ServiceGate.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/OptionsUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "tests/client/ClientServiceFixture.h"
#include "tests/client/ClientShots.h"
#include "tests/client/ListedIDs.h"
#include "tests/client/ScriptedQuestions.h"
#include "tests/support/WaitSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QHeaderView>
#include <QListWidgetItem>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace SendJobOrderUtils;

double Day(int Y, int M, int D)
{
    return DateFormat::FromQDate(QDate(Y, M, D));
}

// The client's tables with a practice, two doctors' practices, a
// laboratory and a patient; no service behind them.
class SendJobsViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Client->SetQuestions(&Questions);
        AddRows();
    }

    void AddRows()
    {
        const TClientParts& p = Parts();
        Mandant = p.Mandanten->Add();
        Mandant->SetBSNR("381234500");
        Mandant->SetInstitutionsname("Praxis Dr. Mustermann");
        Mandant->SetLaufendeAuftragsNummer(100);
        TUser* u = Mandant->Users()->Add();
        u->SetLANR("123456701");
        u->SetNachname("Mustermann");
        Lab = p.Teilnehmers->Add();
        Lab->SetInstitution("Labor am See");
        Patient = p.Patienten->Add();
        Patient->SetVorname("J\xFCrgen");
        Patient->SetNachname("Wei\xDF");
        Patient->SetGeburtsdatum(Day(1970, 4, 2));
        QObject::connect(p.Hubs, &THubSignals::EditSendJobRequested,
                         [this](void*, TSendJob* Job) { Edited << Job->ID(); });
        QObject::connect(p.Hubs, &THubSignals::SendJobActionRequested,
                         [this](void*, TSendJob*, int Status) { Actions << Status; });
        QObject::connect(p.Hubs, &THubSignals::SendJobUpdated, [this](void*, TSendJob* Job, bool Delete) {
            Updates << (Delete ? "-" : "") + Job->ID();
        });
        QObject::connect(p.Hubs, &THubSignals::PatientUpdated,
                         [this](void*, TPatient* P, bool) { PatientUpdates << P->ID(); });
        QObject::connect(p.Hubs, &THubSignals::MandantenAuftragsnummerUpdated,
                         [this](void*, TMandant*) { ++NumberUpdates; });
    }

    const TClientParts& Parts() const { return Client->Parts(); }

    TSendJob* AddJob(double Created, TVersandStatus Status, const QByteArray& Nummer,
                     bool WithTeilnehmer = true)
    {
        // A job is created now: the clock stands at its creation for a moment.
        TSendJob* job = [&] {
            TScopedFixedClock at(Created);
            return Parts().SendJobs->Add();
        }();
        job->SetMandantenID(Mandant->ID());
        job->SetPatientenID(Patient->ID());
        if (WithTeilnehmer)
            job->SetTeilnehmerID(Lab->ID());
        job->SetSendJobType(SendJobTypeLaborauftrag);
        job->SetAuftragsnummer(Nummer);
        job->SetVersandStatus(Status);
        if (Status == VersandStatusVersendet)
            job->SetSendet(Created + 0.01);
        return job;
    }

    QStringList Column(const TSendJobsView& View, int Col) const
    {
        QStringList texts;
        for (int r = 0; r < View.Model()->rowCount(); ++r)
            texts << View.Model()->index(r, Col).data().toString();
        return texts;
    }

    TScriptedQuestions Questions;
    std::unique_ptr<TClientStartUp> Client = std::make_unique<TClientStartUp>();
    TMandant* Mandant = nullptr;
    TTeilnehmer* Lab = nullptr;
    TPatient* Patient = nullptr;
    QByteArrayList Edited;
    QList<int> Actions;
    QByteArrayList Updates;
    QByteArrayList PatientUpdates;
    int NumberUpdates = 0;
};

// The send state used to stand at the right end: cut in a window of
// 1300 x 800 ("verse…"), off the screen at 1100 x 700, and its reason cut
// even when scrolled there. It stands after the order number, whole in view
// at those sizes, and the reason runs on whole below the patient and the
// participant; a reason too long even for that shows whole under the mouse.
TEST_F(SendJobsViewTest, TheSendStateAndItsReasonShowWholeInANarrowWindow)
{
    const QString reason = SendJobOrderUtils::PartnerUnreachable + QStringLiteral(": Verbindung abgelehnt");
    const QString endless = SendJobOrderUtils::PartnerUnreachable + QStringLiteral(": ") + QString(200, u'x');
    AddJob(Day(2026, 12, 9), VersandStatusAnstoßen, "381234500101")->Hinweis =
        SendJobOrderUtils::PartnerUnreachable;
    AddJob(Day(2026, 12, 8), VersandStatusAnstoßen, "381234500100")->Hinweis = reason;
    AddJob(Day(2026, 12, 7), VersandStatusAnstoßen, "381234500099")->Hinweis = endless;
    Parts().Options->SetActiveTimeFilter("Gesamter Zeitraum");
    TSendJobsView view(Parts());
    view.show();
    TMultiList* list = view.List();
    EXPECT_EQ(list->horizontalHeader()->visualIndex(view.StateColumn()),
              list->horizontalHeader()->visualIndex(view.PatientColumn()) - 1);
    // The page in windows of 1550 x 907, 1300 x 800 and 1100 x 700 (the bar takes 200).
    for (const QSize size : {QSize(1350, 860), QSize(1100, 750), QSize(900, 650)}) {
        SCOPED_TRACE(size.width());
        view.resize(size);
        QApplication::processEvents();
        ASSERT_EQ(view.Model()->rowCount(), 3);
        const int x = list->columnViewportPosition(view.StateColumn());
        EXPECT_GE(x, 0);
        EXPECT_LE(x + list->columnWidth(view.StateColumn()), list->viewport()->width())
            << "the state column whole in view";
        const auto cut = [&](int Row, int Y) {
            return list->CutText(QPoint(x + 30, list->rowViewportPosition(Row) + Y));
        };
        // Newest first; the states themselves fit, and so do their reasons.
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(cut(row, 10), QString()) << row;
        EXPECT_EQ(cut(0, 30), QString());
        EXPECT_EQ(cut(1, 30), QString()) << "the reason whole";
        EXPECT_EQ(cut(2, 30), endless);
        ClientShots::Save(view, QStringLiteral("SendJobsView-reasons-%1").arg(size.width()));
    }
}

TEST_F(SendJobsViewTest, ShowsOrdersNewestFirstWithStateSquaresAndThePeriodFilter)
{
    TScopedFixedClock clock(Day(2026, 12, 9) + 16.0 / 24); // a Wednesday
    const double today = Day(2026, 12, 9);
    AddJob(today + 8.0 / 24, VersandStatusNone, "381234500101");
    AddJob(today + 9.0 / 24, VersandStatusAnstoßen, "381234500102");
    AddJob(today + 10.0 / 24, VersandStatusImVersand, "381234500103");
    AddJob(today + 11.0 / 24, VersandStatusVersendet, "381234500104");
    AddJob(today + 2, VersandStatusNone, "381234500105");  // Friday, ahead
    AddJob(today - 30, VersandStatusNone, "381234500099"); // last month
    Parts().Options->SetActiveTimeFilter("Heute");

    TSendJobsView view(Parts());
    view.resize(1300, 560);
    EXPECT_EQ(Column(view, 2), QStringList({"381234500104", "381234500103", "381234500102", "381234500101"}))
        << "Heute hides other days, the future among them; newest first";
    EXPECT_EQ(Column(view, 6), QStringList({"versendet", "im Versand", "vorbereiten", "Entwurf"}));
    EXPECT_EQ(Column(view, 0).first(), QStringLiteral("09.12.2026 11:00"));
    EXPECT_EQ(Column(view, 3).first(), QStringLiteral("Weiß, Jürgen - 02.04.1970"));
    QStringList colours;
    for (int r = 0; r < 4; ++r)
        colours << view.Model()->index(r, 6).data(Qt::DecorationRole).value<QColor>().name();
    EXPECT_EQ(colours, QStringList({"#008000", "#a52a2a", "#00ffff", "#c0c0c0"}));
    EXPECT_EQ(view.Model()->index(0, 6).data(TTableListModel::SecondLineRole).toString(),
              QStringLiteral("09.12.2026 11:14"))
        << "the send time under the state";
    EXPECT_TRUE(view.Model()->index(1, 6).data(TTableListModel::SecondLineRole).toString().isEmpty());
    ClientShots::Save(view, QStringLiteral("SendJobsView"));

    // The operator's period choice is kept in the options and shows the week
    // with what lies ahead.
    TComboPanel* period = view.ZeitraumCombo();
    period->SetID("Aktuelle Woche");
    emit period->ItemClicked(period, period->Selected());
    EXPECT_EQ(Parts().Options->ActiveTimeFilter(), "Aktuelle Woche");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return view.Model()->rowCount() == 5; }));
    EXPECT_EQ(Column(view, 2).first(), QStringLiteral("381234500105"));

    // The search looks at patient, participant and type.
    Parts().Options->SetActiveTimeFilter("Gesamter Zeitraum");
    TSendJobsView all(Parts());
    EXPECT_EQ(all.Model()->rowCount(), 6);
    for (const char* text : {"wei", "See", "Laborauf"}) {
        all.Search()->Edit()->setText(QString::fromUtf8(text));
        all.UpdateView();
        EXPECT_EQ(all.Model()->rowCount(), 6) << text;
    }
    all.Search()->Edit()->setText(QStringLiteral("Meier"));
    all.UpdateView();
    EXPECT_EQ(all.Model()->rowCount(), 0);
}

// The page lists send jobs: a received order is never one of its rows, also
// when it carries the identifier of one.
TEST_F(SendJobsViewTest, AReceivedOrderIsNoRowOfThePage)
{
    Parts().Options->SetActiveTimeFilter("Gesamter Zeitraum");
    TSendJob* job = AddJob(Day(2026, 12, 9), VersandStatusNone, "381234500101");
    TSendJobsView view(Parts());
    ASSERT_EQ(view.Model()->rowCount(), 1);
    TReceiveJobs received;
    TReceiveJob* order = received.Add();
    order->SetID(job->ID());
    EXPECT_EQ(view.MultiItemOfReceiveJob(order), -1);
    EXPECT_EQ(view.MultiItemOfReceiveJob(nullptr), -1);
}

// The page keeps its rows' search and sort texts between refreshes; the
// patient, participant and practice they show live in other tables, and a
// change there must show at the next refresh, not an old name.
TEST_F(SendJobsViewTest, SearchAndSortFollowRenamedPatientsParticipantsAndPractices)
{
    Parts().Options->SetActiveTimeFilter("Gesamter Zeitraum");
    const double day = Day(2026, 12, 9);
    AddJob(day, VersandStatusNone, "381234500101");
    TPatient* other = Parts().Patienten->Add();
    other->SetNachname("Adler");
    TTeilnehmer* otherLab = Parts().Teilnehmers->Add();
    otherLab->SetInstitution("Labor Nord");
    TMandant* otherPractice = Parts().Mandanten->Add();
    otherPractice->SetInstitutionsname("Praxis Adler");
    TSendJob* job = AddJob(day + 1, VersandStatusNone, "381234500102");
    job->SetPatientenID(other->ID());
    job->SetTeilnehmerID(otherLab->ID());
    job->SetMandantenID(otherPractice->ID());

    TSendJobsView view(Parts());
    const auto listed = [&](const char* Search, int SortColumn) {
        view.Search()->Edit()->setText(QString::fromUtf8(Search));
        view.List()->SetSort(SortColumn, SortDirectionAscending);
        view.UpdateView();
        return Column(view, 2);
    };
    const QStringList first = {"381234500101"};
    const QStringList second = {"381234500102"};
    const QStringList both = {"381234500101", "381234500102"};
    const QStringList swapped = {"381234500102", "381234500101"};
    EXPECT_EQ(listed("adler", 3), second);
    EXPECT_EQ(listed("nord", 3), second);
    EXPECT_EQ(listed("", 3), swapped) << "Adler before Weiß";
    EXPECT_EQ(listed("", 5), swapped) << "Praxis Adler before Praxis Dr. Mustermann";

    other->SetNachname("Zimmer");
    otherLab->SetInstitution("Labor S\xFC"
                             "d");
    otherPractice->SetInstitutionsname("Praxis Zentrum");
    EXPECT_EQ(listed("adler", 3), QStringList());
    EXPECT_EQ(listed("zimmer", 3), second);
    EXPECT_EQ(listed("nord", 3), QStringList());
    EXPECT_EQ(listed("sued", 3), second);
    EXPECT_EQ(listed("", 3), both) << "Weiß before Zimmer";
    EXPECT_EQ(listed("", 5), both) << "Praxis Dr. Mustermann before Praxis Zentrum";
}

// The page makes its kept search texts and patient sort keys from the rows'
// bytes, not from the texts it shows, and finds the patients by a look-up of
// its own: both must list what the shown texts list, whatever bytes the names
// hold, for orders without a patient, of a patient without a name or birth
// date, several orders of one patient, orders of other participants and types
// in turn, and after patients went, came, changed their identifier or moved.
TEST_F(SendJobsViewTest, KeptSearchAndPatientSortListAsTheShownTexts)
{
    Parts().Options->SetActiveTimeFilter("Gesamter Zeitraum");
    TTeilnehmer* north = Parts().Teilnehmers->Add();
    north->SetInstitution("Labor N\xF6rd");
    const double day = Day(2026, 12, 9);
    const double dates[] = {0, Day(1970, 4, 2), Day(1970, 4, 2) + 0.25, -700000, Day(2001, 12, 31)};
    for (int b = 0; b < 256; ++b) {
        TPatient* patient = Parts().Patienten->Add();
        // Every seventh without a name; names that differ in one byte only.
        patient->SetNachname(b % 7 == 3 ? QByteArray() : "N" + QByteArray(1, char(b)));
        patient->SetVorname(QByteArray(1, char(255 - b)) + "x");
        patient->SetGeburtsdatum(dates[b % 5]);
        TSendJob* job = AddJob(day + b / 1000.0, VersandStatusNone, QByteArray::number(381234500000LL + b));
        // The patient by its identifier in another case, or by none known.
        job->SetPatientenID(b % 11 == 0  ? QByteArray("unbekannt")
                            : b % 4 == 0 ? patient->ID().toLower()
                                         : patient->ID());
        job->SetTeilnehmerID(b % 3 == 0 ? north->ID() : Lab->ID());
        job->SetSendJobType(TSendJobType(b % 4));
        // More orders of some patients, not next to their first.
        if (b % 16 == 5)
            for (const QByteArray& id : {patient->ID(), patient->ID().toLower()})
                AddJob(day - b / 1000.0, VersandStatusNone, QByteArray::number(381234600000LL + b))
                    ->SetPatientenID(id);
    }
    TSendJobsView view(Parts());
    TTableListModel fresh(Parts().SendJobs);
    fresh.SetColumns(view.Model()->Columns());
    fresh.SetSearchFields([](const TVisibleCollectionItem& Row) {
        const auto& job = static_cast<const TSendJob&>(Row);
        return QStringList{CodePage::AnsiToUnicode(job.DisplayPatient()),
                           CodePage::AnsiToUnicode(job.DisplayTeilnehmer()),
                           CodePage::AnsiToUnicode(job.DisplaySendJobType())};
    });
    const auto expectAsFresh = [&](const QString& Search, int Column, TSortDirection Direction) {
        view.Search()->Edit()->setText(Search);
        view.List()->SetSort(Column, Direction);
        view.UpdateView();
        fresh.SetSearchText(Search);
        fresh.SetSort(Column, Direction);
        fresh.Refresh();
        EXPECT_EQ(ListedIDs(*view.Model()), ListedIDs(fresh))
            << "search " << Search.toStdString() << " column " << Column;
    };
    for (const TSortDirection direction : {SortDirectionAscending, SortDirectionDescending})
        for (const char* search : {"", "n", "n\xC3\xB6", "noe", "x", "?", "laborauftrag", "befund", "1970",
                                   "02.04.1970 06", "31.12", ", ", "-", "\xC3\xBC", "ss"})
            expectAsFresh(QString::fromUtf8(search), 3, direction);
    for (int b = 1; b < 256; ++b)
        expectAsFresh(CodePage::AnsiToUnicode(QByteArray(1, char(b))), 0, SortDirectionDescending);

    // A patient of several orders gone, one new for an order, one known by
    // another identifier now, and every patient moved.
    TPatienten& patienten = *Parts().Patienten;
    TSendJob* some = Parts().SendJobs->GetItem(40);
    patienten.DeleteItem(Parts().SendJobs->GetItem(21)->PatientenID());
    TPatient* added = patienten.Add();
    added->SetNachname("Zander");
    added->SetVorname("Ute");
    some->SetPatientenID(added->ID().toUpper());
    patienten.GetItem(60)->SetID("Anders-60");
    patienten.Sort("Vorname");
    for (const TSortDirection direction : {SortDirectionAscending, SortDirectionDescending})
        for (const char* search : {"", "n", "zander", "x", ", "})
            expectAsFresh(QString::fromUtf8(search), 3, direction);
}

TEST_F(SendJobsViewTest, BearbeitenTakesTheRowTheKeyboardMovedTo)
{
    Parts().Options->SetActiveTimeFilter("Gesamter Zeitraum");
    TSendJob* older = AddJob(Clock::Now() - 1, VersandStatusNone, "A1");
    TSendJob* newer = AddJob(Clock::Now(), VersandStatusNone, "A2");
    TSendJobsView view(Parts());
    view.resize(1300, 560);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.List()->setFocus();
    view.List()->SetCurrentRow(0);
    QTest::keyClick(view.List(), Qt::Key_Down);
    ASSERT_TRUE(view.ButtonBearbeiten()->isEnabled());
    QTest::mouseClick(view.ButtonBearbeiten(), Qt::LeftButton);
    EXPECT_EQ(Edited, QByteArrayList({older->ID()}));

    // A deleted job's row goes at once, and no other job is chosen in its
    // place: "Bearbeiten" then opens none.
    Parts().SendJobs->DeleteItem(older->ID());
    view.UpdateView();
    EXPECT_EQ(view.Model()->rowCount(), 1);
    EXPECT_TRUE(view.List()->SelectedRows().isEmpty());
    EXPECT_FALSE(view.ButtonBearbeiten()->isEnabled());
    Edited.clear();
    view.EditCurrent();
    EXPECT_TRUE(Edited.isEmpty());
    (void)newer;
}

TEST_F(SendJobsViewTest, ARightClickOffersWhatTheJobsStateAllows)
{
    Parts().Options->SetActiveTimeFilter("Gesamter Zeitraum");
    TSendJob* sent = AddJob(Clock::Now(), VersandStatusVersendet, "A1");
    AddJob(Clock::Now() - 0.1, VersandStatusImVersand, "A2");
    TSendJobsView view(Parts());
    const auto entries = [&] {
        QStringList texts;
        for (QAction* a : view.PopupHelper()->Menu()->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        view.PopupHelper()->Menu()->close();
        return texts.join(u'|');
    };
    const int sentRow = view.Model()->RowOfID(sent->ID());
    view.OpenContextMenu(sentRow, QPoint(100, 100));
    EXPECT_EQ(entries(),
              QStringLiteral("Noch mal versenden|Befund manuell abrufen|Bearbeiten|-|Löschen|Drucken"));
    EXPECT_EQ(TPopupHelper::ID(view.PopupHelper()->Menu()->actions().first()), sent->ID());
    EXPECT_EQ(view.List()->SelectedRows(), QList<int>{sentRow});

    // The participant is gone: no result request for it.
    Parts().Teilnehmers->DeleteItem(Lab->ID());
    view.OpenContextMenu(sentRow, QPoint(100, 100));
    EXPECT_EQ(entries(), QStringLiteral("Noch mal versenden|Bearbeiten|-|Löschen|Drucken"));

    view.OpenContextMenu(1 - sentRow, QPoint(100, 100));
    EXPECT_EQ(entries(), QStringLiteral("Bearbeiten|-|Löschen|Drucken"));

    // A right click inside a selection of several rows keeps it.
    view.List()->SelectAllRows();
    view.OpenContextMenu(sentRow, QPoint(100, 100));
    EXPECT_EQ(entries(), QStringLiteral("Löschen"));
    EXPECT_EQ(view.List()->SelectedRows().size(), 2);
}

TEST_F(SendJobsViewTest, ActionsThatCannotReachTheServiceShowTheFailureInstead)
{
    Parts().Options->SetActiveTimeFilter("Gesamter Zeitraum");
    TSendJob* sent = AddJob(Clock::Now(), VersandStatusVersendet, "A1");
    TSendJob* draft = AddJob(Clock::Now() - 0.1, VersandStatusNone, "A2", false);
    TSendJob* ready = AddJob(Clock::Now() - 0.2, VersandStatusNone, "A3");
    TSendJobsView view(Parts());
    ASSERT_FALSE(Parts().Connector->LoggedIn());

    struct TCase
    {
        const char* Entry;
        TSendJob* Job;
        QString Message;
    };
    const TCase cases[] = {
        {"Versenden", draft, EmpfaengerFehlt}, // the recipient is checked before the connection
        {"Versenden", ready, NichtVerbunden},       {"Noch mal versenden", sent, NichtVerbunden},
        {"Versand stoppen", ready, NichtVerbunden}, {"Befund manuell abrufen", sent, NichtVerbunden},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Entry);
        Questions.Messages.clear();
        const TVersandStatus before = c.Job->VersandStatus();
        view.MenuAction(QString::fromUtf8(c.Entry), c.Job->ID());
        EXPECT_EQ(Questions.Messages, QStringList{c.Message});
        EXPECT_EQ(c.Job->VersandStatus(), before);
    }
    EXPECT_TRUE(Actions.isEmpty());

    // The delete icon at the row's right end takes that job alone; while the
    // service is away it is refused at once, not after a question.
    view.resize(1300, 560);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QWidget* viewport = view.List()->viewport();
    const int sentRow = view.Model()->RowOfID(sent->ID());
    QTest::mouseMove(viewport, QPoint(viewport->width() - 8, view.List()->rowViewportPosition(sentRow) + 18));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return view.DeleteImage()->isVisible(); }));
    Questions.Messages.clear();
    QTest::mouseClick(view.DeleteImage(), Qt::LeftButton);
    // A delete is refused in the words every list uses.
    EXPECT_EQ(Questions.Messages, QStringList{TServiceGate::RefusedText});
    EXPECT_EQ(view.List()->SelectedRows(), QList<int>{sentRow});
    EXPECT_NE(Parts().SendJobs->SendJobOfID(sent->ID()), nullptr);

    // Deleting while disconnected keeps the row: the service still has it.
    view.List()->ClearSelections();
    view.List()->SetCurrentRow(view.Model()->RowOfID(ready->ID()));
    view.DeleteSelected();
    EXPECT_EQ(Questions.Messages.size(), 2);
    EXPECT_TRUE(Questions.Asked.isEmpty()) << "refused before any question";
    EXPECT_NE(Parts().SendJobs->SendJobOfID(ready->ID()), nullptr);
    EXPECT_TRUE(Updates.isEmpty());
}

// An order the service never heard of would be gone at the next reload, and
// its number with it: while the service is away "Neu" says so and makes nothing.
TEST_F(SendJobsViewTest, NeuIsRefusedWhileTheServiceIsAway)
{
    Parts().BDTPatient->SetNachname("Muster");
    TSendJobsView view(Parts());
    const int before = Parts().SendJobs->Count();
    EXPECT_TRUE(view.NewOrder().isEmpty());
    EXPECT_EQ(Questions.Messages, QStringList{NichtVerbunden});
    EXPECT_TRUE(Questions.Asked.isEmpty()) << "no take-over question";
    EXPECT_EQ(Parts().SendJobs->Count(), before);
    EXPECT_EQ(Mandant->LaufendeAuftragsNummer(), 100);
    EXPECT_EQ(NumberUpdates, 0);
    EXPECT_TRUE(Updates.isEmpty());
    EXPECT_TRUE(Edited.isEmpty());
}

// The same rows, held by a client that is logged in to a real service (the
// rows themselves stay local: the test looks at what the view raises).
class SendJobsViewLoggedInTest : public SendJobsViewTest
{
protected:
    void SetUp() override
    {
        Client.reset();
        Client = Service.Client(Questions);
        Parts().Mandanten->Clear();
        Parts().Teilnehmers->Clear();
        Parts().Patienten->Clear();
        AddRows();
    }

    void TearDown() override
    {
        Parts().Connector->StopConnectTimer();
        Client.reset();
    }

    TLoggedInService Service;
};

TEST_F(SendJobsViewLoggedInTest, NeuDrawsTheNumberTakesThePatientOverAndOpensTheEditor)
{
    TPatient& import = *Parts().BDTPatient;
    import.SetNachname("Muster");
    import.SetVorname("Erika");
    import.SetVersichertenNummer("X123456789");
    TSendJobsView view(Parts());

    Questions.YesNo = {TModalQuestions::Yes};
    const QByteArray id = view.NewOrder();
    TSendJob* job = Parts().SendJobs->SendJobOfID(id);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(Questions.Asked, QStringList{TakeOverQuestion(import)});
    EXPECT_EQ(job->Auftragsnummer(), "381234500101");
    EXPECT_EQ(NumberUpdates, 1);
    EXPECT_EQ(job->TeilnehmerID(), Lab->ID());
    TPatient* taken = Parts().Patienten->PatientOfID(job->PatientenID());
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->Nachname(), "Muster");
    EXPECT_EQ(taken->BSNR(), "381234500");
    EXPECT_EQ(PatientUpdates, QByteArrayList({taken->ID()}));
    EXPECT_EQ(Updates, QByteArrayList({id}));
    EXPECT_EQ(Edited, QByteArrayList({id}));

    // Declined: the order goes without patient, no patient is sent.
    Questions.YesNo = {TModalQuestions::No};
    const QByteArray second = view.NewOrder();
    EXPECT_TRUE(Parts().SendJobs->SendJobOfID(second)->PatientenID().isEmpty());
    EXPECT_EQ(PatientUpdates.size(), 1);
    EXPECT_EQ(Parts().SendJobs->SendJobOfID(second)->Auftragsnummer(), "381234500102");
}

// After deleting a draft the remaining sent order used to be chosen by
// itself, with "Löschen" on and the Delete key asking to delete it: after a
// delete, as on a fresh page, nothing is chosen.
TEST_F(SendJobsViewLoggedInTest, AfterADeleteNothingIsChosenAndTheDeleteKeyAsksNothing)
{
    Parts().Options->SetActiveTimeFilter("Gesamter Zeitraum");
    AddJob(Clock::Now(), VersandStatusVersendet, "A1");
    TSendJob* draft = AddJob(Clock::Now() - 0.1, VersandStatusNone, "A2");
    AddJob(Clock::Now() - 0.2, VersandStatusNone, "A3");
    TSendJobsView view(Parts());
    view.resize(1300, 560);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    TMultiList* list = view.List();
    const auto nothingChosen = [&](const char* When) {
        SCOPED_TRACE(When);
        EXPECT_TRUE(list->SelectedRows().isEmpty());
        EXPECT_EQ(list->CurrentRow(), -1);
        EXPECT_FALSE(view.ButtonLoeschen()->isEnabled());
        EXPECT_FALSE(view.ButtonBearbeiten()->isEnabled());
        const int jobs = Parts().SendJobs->Count();
        Questions.Asked.clear();
        Questions.YesNo = {TModalQuestions::Yes};
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Delete);
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_TRUE(Questions.Asked.isEmpty());
        EXPECT_EQ(Parts().SendJobs->Count(), jobs);
    };
    nothingChosen("a fresh page");
    const auto choose = [&](int Row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(40, list->rowViewportPosition(Row) + 20));
        ASSERT_EQ(list->SelectedRows(), QList<int>{Row});
        EXPECT_TRUE(view.ButtonLoeschen()->isEnabled());
    };
    ASSERT_NO_FATAL_FAILURE(choose(view.Model()->RowOfID(draft->ID())));
    Questions.YesNo = {TModalQuestions::Yes};
    QTest::mouseClick(view.ButtonLoeschen(), Qt::LeftButton);
    ASSERT_EQ(Questions.Asked.size(), 1);
    EXPECT_EQ(Parts().SendJobs->Count(), 2);
    nothingChosen("after deleting the draft");

    ASSERT_NO_FATAL_FAILURE(choose(1));
    Questions.YesNo = {TModalQuestions::Yes};
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Parts().SendJobs->Count(), 1);
    nothingChosen("after the Delete key");
    EXPECT_TRUE(Edited.isEmpty()) << "Enter opened nothing";
}

// The editor of a client logged in to a service: only then may a job change.
class EditSendJobTest : public SendJobsViewLoggedInTest
{
protected:
    void SetUp() override
    {
        SendJobsViewLoggedInTest::SetUp();
        Other = Parts().Mandanten->Add();
        Other->SetBSNR("999888700");
        Other->SetInstitutionsname("Praxis am Markt");
        Other->SetLaufendeAuftragsNummer(5);
        Other->Users()->Add()->SetNachname("Marktmann");
        Job = AddJob(Clock::Now(), VersandStatusNone, "381234500100");
        Job->SetUserID(Mandant->FirstUser()->ID());
        Job->SetCreateMode(CreateModeManuel);
        Editor = new TfrmEditSendJob(Parts(), Job->ID());
    }
    void TearDown() override
    {
        delete Editor.data();
        SendJobsViewLoggedInTest::TearDown();
    }

    // The operator picks the row with that identifier from the combo's list.
    static void Choose(TComboPanel* Combo, const QByteArray& ID)
    {
        Combo->SetID(ID);
        emit Combo->ItemClicked(Combo, Combo->Selected());
    }

    TMandant* Other = nullptr;
    TSendJob* Job = nullptr;
    QPointer<TfrmEditSendJob> Editor;
};

TEST_F(EditSendJobTest, EveryAnalysisBoxEditsItsOwnFlagAndSendsTheJob)
{
    int boxes = 0;
    for (QCheckBox* box : Editor->Content()->findChildren<QCheckBox*>())
        boxes += box->objectName().startsWith(QStringLiteral("Chk")) ? 1 : 0;
    EXPECT_EQ(boxes, 4 + 57) << "four order flags and the form's 57 boxes";
    ASSERT_NE(Editor->CheckBoxOf("Glukose"), nullptr);
    ASSERT_NE(Editor->CheckBoxOf("GlukoseUrin"), nullptr);
    EXPECT_EQ(Editor->CheckBoxOf("Glukose")->text(), Editor->CheckBoxOf("GlukoseUrin")->text());
    EXPECT_EQ(Editor->CheckBoxOf("UnfallUnfallfolgen")->objectName(), QStringLiteral("ChkUnfall"));

    Editor->CheckBoxOf("GlukoseUrin")->click();
    EXPECT_TRUE(Job->Laborauftrag()->GlukoseUrin());
    EXPECT_FALSE(Job->Laborauftrag()->Glukose());
    EXPECT_EQ(Updates, QByteArrayList({Job->ID()}));
    // Every change copies the number and the patient into the form.
    EXPECT_EQ(Job->Laborauftrag()->Auftragsnummer(), "381234500100");
    EXPECT_EQ(Job->Laborauftrag()->Nachname(), "Wei\xDF");

    struct TCase
    {
        const char* Property;
        const char* Typed;
        double Stored;
    };
    const TCase cases[] = {
        {"AbnahmeDatum", "1", 0},
        {"AbnahmeDatum", "03.02.2026", Day(2026, 2, 3)},
        {"AbnahmeZeit", "7:3", 0},
        {"AbnahmeZeit", "07:30", 7.5 / 24},
    };
    for (const TCase& c : cases) {
        MyControlsUtils::TEditEx* edit = Editor->EditOf(c.Property);
        ASSERT_NE(edit, nullptr) << c.Property;
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, QString::fromLatin1(c.Typed));
        const double stored = QByteArray(c.Property) == "AbnahmeDatum" ? Job->Laborauftrag()->AbnahmeDatum()
                                                                       : Job->Laborauftrag()->AbnahmeZeit();
        EXPECT_NEAR(stored, c.Stored, 1e-6) << c.Property << " " << c.Typed;
    }
}

TEST_F(EditSendJobTest, OnlyAChangedPracticeDrawsANumberAndRefillsTheDoctors)
{
    Choose(Editor->ComboMandant(), Mandant->ID());
    EXPECT_EQ(Job->Auftragsnummer(), "381234500100");
    EXPECT_EQ(Mandant->LaufendeAuftragsNummer(), 100);
    EXPECT_EQ(NumberUpdates, 0);
    EXPECT_EQ(Job->UserID(), Mandant->FirstUser()->ID());

    Choose(Editor->ComboMandant(), Other->ID());
    EXPECT_EQ(Job->Auftragsnummer(), "9998887006");
    EXPECT_EQ(Editor->EditAuftragsnummer()->text(), QStringLiteral("9998887006"));
    EXPECT_EQ(NumberUpdates, 1);
    EXPECT_TRUE(Job->UserID().isEmpty());
    ASSERT_EQ(Editor->ComboUser()->Count(), 1);
    EXPECT_EQ(Editor->ComboUser()->ListPanel()->item(0)->data(TListPanel::IDRole).toByteArray(),
              Other->FirstUser()->ID());
    EXPECT_TRUE(Editor->ComboUser()->Text().isEmpty());
}

TEST_F(EditSendJobTest, VersendenChecksRecipientPatientConnectionAndTheEarlierSending)
{
    Job->SetTeilnehmerID({});
    Job->SetPatientenID({});
    Editor->Versenden();
    EXPECT_EQ(Questions.Messages, QStringList{EmpfaengerFehlt});
    Job->SetTeilnehmerID(Lab->ID());
    Editor->Versenden();
    EXPECT_EQ(Questions.Messages.last(), PatientFehlt);
    Job->SetPatientenID(Patient->ID());

    // Sent before: asked once more; No leaves it.
    Job->SetSendet(Day(2026, 3, 4) + 0.5);
    Questions.YesNo = {TModalQuestions::No};
    Editor->Versenden();
    EXPECT_EQ(
        Questions.Asked.last(),
        QStringLiteral(
            "Dieser Auftrag wurde bereits am \r\n04.03.2026 12:00\r\nversendet\r\nJetzt nochmal versenden?"));
    EXPECT_TRUE(Actions.isEmpty());

    // Yes, but no service: the failure, no success, the window stays.
    Service.Site.Stop();
    ASSERT_TRUE(
        TestSupport::WaitUntil([&] { return !Parts().Connector->LoggedIn(); }, ServiceTestSupport::LongWait));
    Questions.YesNo = {TModalQuestions::Yes};
    Editor->Versenden();
    EXPECT_EQ(Questions.Messages.last(), NichtVerbunden);
    EXPECT_FALSE(Questions.Messages.contains(QStringLiteral("Der Versand wurde beauftragt")));
    EXPECT_TRUE(Actions.isEmpty());
    EXPECT_EQ(Job->VersandStatus(), VersandStatusNone);
    EXPECT_FALSE(Editor.isNull());
}

TEST_F(EditSendJobTest, FollowsTheRowsSendStateAndClosesWhenTheRowIsGone)
{
    Editor->show();
    // The service took the job on its way: nothing can be changed now.
    Job->SetVersandStatus(VersandStatusImVersand);
    emit Parts().Hubs->UpdateMainViewRequested(nullptr);
    EXPECT_FALSE(Editor->ButtonVersenden()->isEnabled());
    EXPECT_FALSE(Editor->CheckBoxOf("HbA1c")->isEnabled());
    EXPECT_FALSE(Editor->ComboTeilnehmer()->isEnabled());
    Editor->CheckBoxOf("HbA1c")->click();
    Editor->Versenden();
    EXPECT_FALSE(Job->Laborauftrag()->HbA1c());
    EXPECT_TRUE(Updates.isEmpty() && Actions.isEmpty());

    // Sent: the time shows, and a corrected number too.
    Job->SetVersandStatus(VersandStatusVersendet);
    Job->SetSendet(Day(2026, 3, 4) + 0.25);
    Job->SetAuftragsnummer("381234500777");
    emit Parts().Hubs->UpdateMainViewRequested(nullptr);
    EXPECT_TRUE(Editor->ButtonVersenden()->isEnabled());
    EXPECT_EQ(Editor->EditVersendet()->text(), QStringLiteral("04.03.2026 06:00"));
    EXPECT_EQ(Editor->EditAuftragsnummer()->text(), QStringLiteral("381234500777"));

    ASSERT_TRUE(QTest::qWaitForWindowExposed(Editor));
    ClientShots::Save(*Editor, QStringLiteral("EditSendJob"));

    // Deleted elsewhere: a message, and the window goes.
    Parts().SendJobs->DeleteItem(Job->ID());
    emit Parts().Hubs->TablesLoaded();
    EXPECT_EQ(Questions.Messages.last(), QStringLiteral("Der Auftrag wurde gelöscht!"));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Editor.isNull(); }));
}

TEST_F(EditSendJobTest, ViewAndEditorFindTheirRowsAfterATableReload)
{
    Parts().Options->SetActiveTimeFilter("Gesamter Zeitraum");
    TSendJobsView view(Parts());
    Editor->show();
    // Every reconnect loads every table anew: new row objects, same
    // identifiers; the chosen row stays chosen.
    const QByteArray id = Job->ID();
    view.List()->ChooseOnlyRow(view.Model()->RowOfID(id));
    Job->SetAuftragsnummer("381234500555");
    const QByteArray bytes = Parts().SendJobs->SaveToString();
    Parts().SendJobs->Clear();
    ASSERT_TRUE(Parts().SendJobs->LoadFromString(bytes));
    emit Parts().Hubs->TablesLoaded();
    TSendJob* reloaded = Parts().SendJobs->SendJobOfID(id);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(view.Model()->index(view.Model()->RowOfID(id), 2).data().toString(),
              QStringLiteral("381234500555"));
    EXPECT_EQ(Editor->EditAuftragsnummer()->text(), QStringLiteral("381234500555"));
    Editor->CheckBoxOf("TSH")->click();
    EXPECT_TRUE(reloaded->Laborauftrag()->TSH());
    view.EditCurrent();
    EXPECT_EQ(Edited, QByteArrayList({id}));
}

TEST_F(EditSendJobTest, AnEditorForAMissingRowSaysSoAndCloses)
{
    QPointer<TfrmEditSendJob> lost = new TfrmEditSendJob(Parts(), "no such job");
    lost->show();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return lost.isNull(); }));
    EXPECT_EQ(Questions.Messages, QStringList{QStringLiteral("Der Auftrag wurde gelöscht!")});
}

TEST_F(EditSendJobTest, AnotherOrderTypeShowsAnEmptyFormSection)
{
    Choose(Editor->ComboSendJobType(), QByteArray::number(int(SendJobTypeÜberweisung)));
    EXPECT_EQ(Job->SendJobType(), SendJobTypeÜberweisung);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Editor->CheckBoxOf("HbA1c") == nullptr; }));
    Choose(Editor->ComboSendJobType(), QByteArray::number(int(SendJobTypeLaborauftrag)));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Editor->CheckBoxOf("HbA1c") != nullptr; }));
}

// Tab follows the editor's screen: the header's fields row by row, left to
// right, then the order form's boxes column by column, as their headings
// group them.
TEST_F(EditSendJobTest, TabFollowsTheFieldsAsTheyStand)
{
    Editor->show();
    Editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Editor, TestSupport::PatientMs));
    const auto place = [&](QWidget* W) { return QRect(W->mapTo(Editor, QPoint(0, 0)), W->size()); };
    const int gridTop = place(Editor->CheckBoxOf("BefundEilt")).top();
    QList<QWidget*> header;
    QList<QWidget*> grid;
    for (QWidget* w : Editor->findChildren<QWidget*>())
        if (ControlCheckerUtils::IsInput(w) && w->isVisible() && w->isEnabled())
            (place(w).top() < gridTop ? header : grid) << w;
    // A combo's edit sits a pixel or two lower in its frame than a plain edit of its row.
    const auto rowMajor = [&](QWidget* A, QWidget* B) {
        return std::abs(place(A).top() - place(B).top()) > 10 ? place(A).top() < place(B).top()
                                                              : place(A).left() < place(B).left();
    };
    const auto columnMajor = [&](QWidget* A, QWidget* B) {
        return place(A).left() != place(B).left() ? place(A).left() < place(B).left()
                                                  : place(A).top() < place(B).top();
    };
    std::sort(header.begin(), header.end(), rowMajor);
    std::sort(grid.begin(), grid.end(), columnMajor);
    const QList<QWidget*> expected = header + grid;
    ASSERT_EQ(expected.first(), Editor->ComboMandant()->Edit());

    QWidget* at = expected.first();
    at->setFocus(Qt::OtherFocusReason);
    QList<QWidget*> walk{at};
    for (;;) {
        QTest::keyClick(at, Qt::Key_Tab);
        if (Editor->focusWidget() == at)
            break;
        at = Editor->focusWidget();
        walk << at;
    }
    EXPECT_EQ(walk, expected);
}

} // namespace

TEST_F(SendJobsViewTest, AnOpenPeriodListClosesWhenTheOperatorClicksTheJobList)
{
    Parts().Options->SetActiveTimeFilter("Gesamter Zeitraum");
    AddJob(Clock::Now(), VersandStatusNone, "381234500101");
    TSendJobsView view(Parts());
    view.resize(1300, 560);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    TComboPanel* period = view.ZeitraumCombo();
    QWidget* arrow = period->childAt(period->width() - 12, period->height() / 2);
    ASSERT_NE(arrow, nullptr);
    QTest::mouseClick(arrow, Qt::LeftButton);
    ASSERT_TRUE(period->Expanded());
    ASSERT_TRUE(period->ListPanel()->isVisible());

    TMultiList* jobs = view.List();
    QTest::mouseClick(jobs->viewport(), Qt::LeftButton, {}, QPoint(jobs->viewport()->width() - 20, 10));
    EXPECT_FALSE(period->Expanded());
    EXPECT_FALSE(period->ListPanel()->isVisible()) << "the list no longer covers the jobs";
}
