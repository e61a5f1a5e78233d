// The list pages: what the search and the caption clicks show, the second
// lines, "Neu", and deleting (asked, raised on the hub before the row leaves
// the table) on every member of the family, logged in to a service; and
// without one, every list refusing what the service would not hear of.
#include "client/model/ClientStartUp.h"
#include "client/model/HubSignals.h"
#include "client/model/PatientEditUtils.h"
#include "client/ui/InfoPanelsUtils.h"
#include "client/ui/PopupHelperUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/views/ConnectionsView.h"
#include "client/views/PatientenView.h"
#include "client/views/ReceiveJobsView.h"
#include "client/views/ReceiverMandantenView.h"
#include "client/views/ReceiverPatientenView.h"
#include "client/views/ServiceGate.h"
#include "client/views/TeilnehmerView.h"
#include "core/DateTimeUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/CodePage.h"
#include "tests/client/ClientServiceFixture.h"
#include "tests/client/ClientShots.h"
#include "tests/client/ListedIDs.h"
#include "tests/client/ScriptedQuestions.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Gives the day as the double the tables store, by way of the same text form the lists show. The
// whole part is the day and the fraction the time, so tests add 0.5 for 12:00 or 0.25 for 06:00; a
// stored 0 stands for no date and is shown as empty text.
double Date(int Year, int Month, int Day)
{
    return DateTimeUtils::TextToDateDef(QDate(Year, Month, Day).toString(QStringLiteral("dd.MM.yyyy")));
}

// The common ground of the list tests: a client that is not logged in, whose yes/no questions and
// messages go to a scripted object instead of a dialog. Tests fill the client's tables directly,
// build a view on Parts() and look at the view's model, at what was asked and at the signals of
// the hub.
class ListViewsTest : public ::testing::Test
{
protected:
    void SetUp() override { Client->SetQuestions(&Questions); }

    const TClientParts& Parts() const { return Client->Parts(); }

    // The texts of one column, top to bottom.
    static QStringList Column(const TListViewBase& View, int C)
    {
        QStringList texts;
        for (int r = 0; r < View.Model()->rowCount(); ++r)
            texts << View.Model()->index(r, C).data().toString();
        return texts;
    }

    // Adds a row to the given table and hands it back, so that a test can use its ID. The texts
    // are bytes of the ANSI code page, not UTF-8: "\xFC" is the letter ü. A Geburtsdatum of 0
    // means that the patient has no birth date.
    TPatient* AddPatient(TPatienten* Table, const char* Vorname, const char* Nachname, double Geburtsdatum,
                         const char* VersNr = "", const char* BSNR = "", const char* LANR = "")
    {
        TPatient* p = Table->Add();
        p->SetVorname(Vorname);
        p->SetNachname(Nachname);
        p->SetGeburtsdatum(Geburtsdatum);
        p->SetVersichertenNummer(VersNr);
        p->SetBSNR(BSNR);
        p->SetLANR(LANR);
        return p;
    }

    // The rows go in as Müller, Zander, Meier, Adler, while the patients page sorts by Nachname
    // and shows Adler, Meier, Müller, Zander as rows 0 to 3. A row number of the view is therefore
    // not an index in the table. Meier has no birth date and Adler no insurance number, BSNR or
    // LANR.
    void AddSamplePatients(TPatienten* Table)
    {
        AddPatient(Table, "J\xFCrgen", "M\xFCller", Date(1961, 3, 14), "A123456789", "381234500",
                   "123456701");
        AddPatient(Table, "Anna", "Zander", Date(1990, 12, 1), "B987654321", "381234500");
        AddPatient(Table, "Bernd", "Meier", 0, "C555000111");
        AddPatient(Table, "Clara", "Adler", Date(1975, 7, 30));
    }

    // Declared before Client because members are destroyed in reverse order: the client holds a
    // pointer to Questions and has to go first.
    TScriptedQuestions Questions;
    std::unique_ptr<TClientStartUp> Client = std::make_unique<TClientStartUp>();
};

// The same, logged in to a real service: what changes the service's rows is
// allowed only then (the rows themselves stay local; the test looks at what
// the views raise).
class ListViewsLoggedInTest : public ListViewsTest
{
protected:
    // Does not call the base SetUp: the client made there is dropped before the service makes its
    // own, which receives Questions directly. The tables are then emptied, so that row numbers and
    // counts in the tests depend only on the rows a test adds.
    void SetUp() override
    {
        Client.reset();
        Client = Service.Client(Questions);
        Parts().Patienten->Clear();
        Parts().Teilnehmers->Clear();
        Parts().ReceiveJobs->Clear();
        Parts().ReceiverMandanten->Clear();
        Parts().ReceiverPatienten->Clear();
        Parts().Connections->Clear();
    }

    // Service is a member of this class and Client one of the base, so without this the service
    // would be destroyed while the client still existed. The client is ended here, after its
    // connect timer has been stopped.
    void TearDown() override
    {
        Parts().Connector->StopConnectTimer();
        Client.reset();
    }

    TLoggedInService Service;
};

// One run of a list: the caption clicks come first, then the search text, which is read as UTF-8.
// Shown holds the expected texts of ShownColumn from top to bottom, so it checks which rows are
// left as well as their order; an empty list means that no row matches.
struct TSearchSortCase
{
    const char* Search;
    QList<int> Clicks; // caption clicks, in order
    int ShownColumn;
    QStringList Shown;
};

TEST_F(ListViewsTest, PatientsListShowsWhatTheSearchAndTheCaptionClicksSelect)
{
    AddSamplePatients(Parts().Patienten);
    // A first click on the column already sorted by reverses it, which is why {3} alone gives
    // descending names. {3, 4} turns the direction on column 3 and carries it over to column 4.
    // Sorted as texts the dates would come as 01.12.1990, 14.03.1961, 30.07.1975; the expected
    // order is by year.
    const TSearchSortCase cases[] = {
        // Default: "Nachname" ascending.
        {"", {}, 3, {"Adler", "Meier", "M\u00fcller", "Zander"}},
        {"", {3}, 3, {"Zander", "M\u00fcller", "Meier", "Adler"}},
        // Another caption keeps the direction; dates sort by value, not by text.
        {"", {4}, 4, {"", "14.03.1961", "30.07.1975", "01.12.1990"}},
        {"", {3, 4}, 4, {"01.12.1990", "30.07.1975", "14.03.1961", ""}},
        // The search looks at Vorname, Nachname, VersichertenNummer, birth date.
        {"er", {}, 3, {"Adler", "Meier", "M\u00fcller", "Zander"}},
        {"ann", {}, 3, {"Zander"}},
        {"c555", {}, 3, {"Meier"}},
        {"1961", {}, 3, {"M\u00fcller"}},
        {"03.1961", {}, 3, {"M\u00fcller"}},
        {"nobody", {}, 3, {}},
        // Wildcards inside the search text.
        {"M*er", {}, 3, {"Meier", "M\u00fcller"}},
    };
    for (const TSearchSortCase& c : cases) {
        // Every case gets a new view, so that it starts from the default order and not from the
        // clicks of the case before.
        TPatientenView view(Parts());
        for (int column : c.Clicks)
            view.ClickColumn(column);
        view.SetSearchText(QString::fromUtf8(c.Search));
        EXPECT_EQ(Column(view, c.ShownColumn), c.Shown) << c.Search << " clicks " << c.Clicks.size();
    }
}

// The patients page makes its kept search texts from the rows' bytes, not
// from the texts it shows: it must find what the shown texts find, whatever
// bytes the names hold, for patients without a birth date or with one the
// date texts cannot show.
TEST_F(ListViewsTest, PatientSearchFindsWhatTheShownTextsHold)
{
    // No date, a plain day, the same day with a time of 18:00, two values at the edge of what date
    // texts can show, and the last day of a year. The rows take them in turn through b % 6.
    const double dates[] = {0, Date(1970, 4, 2), Date(1970, 4, 2) + 0.75, -700000, 0.005, Date(2001, 12, 31)};
    for (int b = 0; b < 256; ++b) {
        const QByteArray letter(1, char(b));
        // Every byte value goes through the first name and the insurance number, and in the
        // opposite direction through the last name, so one row holds two different bytes. For b =
        // 0 the byte ends the C string: that row becomes "V", "N\xFF" and "A".
        AddPatient(Parts().Patienten, ("V" + letter).constData(),
                   ("N" + QByteArray(1, char(255 - b))).constData(), dates[b % 6],
                   ("A" + letter + "1").constData());
    }
    TPatientenView view(Parts());
    // The yardstick: a second model on the same table that takes its search fields from
    // PatientEditUtils::SearchFields. The view has to list the same rows for each search, whatever
    // it keeps to search faster.
    TTableListModel fresh(Parts().Patienten);
    fresh.SetColumns(view.Model()->Columns());
    fresh.SetSearchFields([](const TVisibleCollectionItem& Row) {
        return PatientEditUtils::SearchFields(static_cast<const TPatient&>(Row));
    });
    // The comparison below includes the order of the rows, so the second model needs the sorting
    // of the view as well.
    fresh.SetSort(view.Model()->SortColumn(), view.Model()->SortDirection());
    QStringList searches = {QStringLiteral("02.04.1970"), QStringLiteral("1970"), QStringLiteral("31.12"),
                            QStringLiteral("a?1"),        QStringLiteral("v*1"),  QStringLiteral("ss"),
                            QStringLiteral("\u00fc"),     QStringLiteral("ue")};
    // Each single character of the code page is searched for too, among them * and ?, which act as
    // wildcards. The zero byte is left out, as no row can hold it.
    for (int b = 1; b < 256; ++b)
        searches << CodePage::AnsiToUnicode(QByteArray(1, char(b)));
    for (const QString& search : searches) {
        view.SetSearchText(search);
        fresh.SetSearchText(search);
        fresh.Refresh();
        // No number of hits is laid down here; the test only demands that both models list the
        // same identifiers in the same order.
        EXPECT_EQ(ListedIDs(*view.Model()), ListedIDs(fresh)) << "search " << search.toStdString();
    }
}

TEST_F(ListViewsTest, PatientRowsShowAnEmptyBirthDateAndTheirCountsInTheSecondLine)
{
    TPatient* mueller = AddPatient(Parts().Patienten, "J\xFCrgen", "M\xFCller", Date(1961, 3, 14));
    AddPatient(Parts().Patienten, "Bernd", "Meier", 0);
    for (int i = 0; i < 2; ++i)
        Parts().SendJobs->Add()->SetPatientenID(mueller->ID());
    TPatientenView view(Parts());
    // Sorted by Nachname, Meier is row 0 and Müller row 1, although Müller was added first. The
    // row numbers in the checks below rest on this.
    EXPECT_EQ(Column(view, 4), (QStringList{"", "14.03.1961"}));
    const auto second = [&](int Row, int C) {
        // The second line of a cell is a text of its own, read from the model through a separate
        // role; the default role gives the first line only.
        return view.Model()->index(Row, C).data(TTableListModel::SecondLineRole).toString();
    };
    EXPECT_EQ(second(0, 4), QStringLiteral("Aufträge: 0"));
    EXPECT_EQ(second(1, 4), QStringLiteral("Aufträge: 2"));
    EXPECT_EQ(second(1, 6), QStringLiteral("Befunde: 0"));
    // Columns without a count have an empty second line, not a zero.
    EXPECT_EQ(second(1, 0), QString());
    // An order or a result arriving shows in the counts at the next draw,
    // without the counts of every patient emptied first.
    Parts().SendJobs->Add()->SetPatientenID(mueller->ID());
    TBefundJob* befund = Parts().ReceiverBefundJobs->Add();
    befund->SetPatientenID(mueller->ID());
    // The tables were changed directly, without a signal, so the view has to be told to look
    // again.
    view.UpdateView();
    EXPECT_EQ(second(1, 4), QStringLiteral("Aufträge: 3"));
    EXPECT_EQ(second(1, 6), QStringLiteral("Befunde: 1"));
    // All three orders belong to Müller, so removing the first one takes the count from 3 to 2. A
    // count that could only grow would fail here.
    Parts().SendJobs->Delete(0);
    view.UpdateView();
    EXPECT_EQ(second(1, 4), QStringLiteral("Aufträge: 2"));
}

// Runs every case on a new view: caption clicks, then the search; compares
// one column top to bottom.
template <class View> void CheckCases(const TClientParts& Parts, std::initializer_list<TSearchSortCase> Cases)
{
    for (const TSearchSortCase& c : Cases) {
        View view(Parts);
        for (int column : c.Clicks)
            view.ClickColumn(column);
        // The search comes after the clicks and has to leave the chosen order as it is.
        view.SetSearchText(QString::fromUtf8(c.Search));
        QStringList shown;
        for (int r = 0; r < view.Model()->rowCount(); ++r)
            shown << view.Model()->index(r, c.ShownColumn).data().toString();
        EXPECT_EQ(shown, c.Shown) << "search '" << c.Search << "' after " << c.Clicks.size() << " clicks";
    }
}

TEST_F(ListViewsTest, ParticipantsAndSendersListsSearchTheirFieldsAndSortByCaption)
{
    const auto addTeilnehmer = [&](const char* Institution, const char* BSNR, const char* Ort) {
        TTeilnehmer* t = Parts().Teilnehmers->Add();
        t->SetInstitution(Institution);
        t->SetBSNR(BSNR);
        t->SetOrt(Ort);
    };
    addTeilnehmer("Labor Nord", "261234500", "Kiel");
    // The literal is split because a hex escape takes all hex digits that follow: in "\xFCbeck"
    // the b, e and c would become part of the number. The same holds for "S\xFCd" below.
    addTeilnehmer("Praxis am Markt", "381234500",
                  "L\xFC"
                  "beck");
    addTeilnehmer("Labor S\xFC"
                  "d",
                  "712345600", "Ulm");
    // {0} reverses the default order by name, while {4} moves to another column and stays
    // ascending. "3812" is found at the start of a BSNR and "ulm" in the town regardless of case.
    // "Telefon" occurs in none of the rows' values, so nothing is listed.
    CheckCases<TTeilnehmerView>(Parts(),
                                {
                                    {"", {}, 0, {"Labor Nord", "Labor S\u00fcd", "Praxis am Markt"}},
                                    {"", {0}, 0, {"Praxis am Markt", "Labor S\u00fcd", "Labor Nord"}},
                                    {"", {4}, 0, {"Labor Nord", "Praxis am Markt", "Labor S\u00fcd"}},
                                    {"labor", {}, 0, {"Labor Nord", "Labor S\u00fcd"}},
                                    {"3812", {}, 0, {"Praxis am Markt"}},
                                    {"ulm", {}, 0, {"Labor S\u00fcd"}},
                                    {"Telefon", {}, 0, {}},
                                });

    const auto addMandant = [&](const char* Name, const char* BSNR, const char* Ort) {
        TMandant* m = Parts().ReceiverMandanten->Add();
        m->SetInstitutionsname(Name);
        m->SetBSNR(BSNR);
        m->SetOrt(Ort);
        return m;
    };
    // This sender has a doctor and one received order that names it through MandantenID; the
    // second sender has neither. That gives one row with both second lines filled and one with
    // only the count.
    TMandant* berg = addMandant("Hausarztpraxis Berg", "111111100", "Bonn");
    TUser* doctor = berg->Users()->Add();
    doctor->SetTitel("Dr.");
    doctor->SetNachname("Berg");
    Parts().ReceiveJobs->Add()->SetMandantenID(berg->ID());
    addMandant("Praxis Adler", "222222200", "Aachen");
    // {1, 1} sorts by BSNR ascending with the first click and turns it round with the second, so
    // 222222200 comes first.
    CheckCases<TReceiverMandantenView>(Parts(), {
                                                    {"", {}, 0, {"Hausarztpraxis Berg", "Praxis Adler"}},
                                                    {"", {1, 1}, 1, {"222222200", "111111100"}},
                                                    {"aachen", {}, 0, {"Praxis Adler"}},
                                                    {"1111", {}, 0, {"Hausarztpraxis Berg"}},
                                                });
    // The doctors under the name, the order count under "Ort"; a sender
    // without doctors shows no doctor line but its count, 0 without orders.
    TReceiverMandantenView senders(Parts());
    const auto second = [&](int Row, int C) {
        return senders.Model()->index(Row, C).data(TTableListModel::SecondLineRole).toString();
    };
    // The doctor has a title and a last name but no first name; the empty first name leaves two
    // spaces between them.
    EXPECT_EQ(second(0, 0), QStringLiteral("Dr.  Berg"));
    EXPECT_EQ(second(0, 4), QStringLiteral("Aufträge: 1"));
    EXPECT_EQ(second(1, 0), QString());
    EXPECT_EQ(second(1, 4), QStringLiteral("Aufträge: 0"));
    // An order received shows at the next draw, without the counts of every
    // sender emptied first.
    Parts().ReceiveJobs->Add()->SetMandantenID(berg->ID());
    senders.UpdateView();
    EXPECT_EQ(second(0, 4), QStringLiteral("Aufträge: 2"));
}

TEST_F(ListViewsTest, SendersPatientsSortByTheShownPracticeAndDoctor)
{
    TMandant* zeta = Parts().ReceiverMandanten->Add();
    zeta->SetInstitutionsname("Zeta Praxis");
    zeta->SetBSNR("100000000");
    TUser* arzt = zeta->Users()->Add();
    arzt->SetLANR("900000001");
    arzt->SetNachname("Zorn");
    TMandant* alpha = Parts().ReceiverMandanten->Add();
    alpha->SetInstitutionsname("Alpha Praxis");
    alpha->SetBSNR("200000000");
    TUser* aerztin = alpha->Users()->Add();
    aerztin->SetLANR("900000002");
    aerztin->SetNachname("Abel");
    // BSNR order and name order disagree, so a sort that leaves the order or
    // sorts by number shows itself.
    AddPatient(Parts().ReceiverPatienten, "Eva", "Erster", 0, "", "100000000", "900000001");
    AddPatient(Parts().ReceiverPatienten, "Udo", "Zweiter", 0, "", "200000000", "900000002");
    // No sender has this BSNR. The practice column then shows the number itself and the doctor
    // column stays empty.
    AddPatient(Parts().ReceiverPatienten, "Ina", "Dritter", 0, "", "300000000", "");
    // By the shown practice the order is 300000000, Alpha, Zeta, because digits come before
    // letters; by BSNR it would be Zeta, Alpha, 300000000. Sorted by doctor, the patient without
    // one comes first, then Abel (Zweiter) and Zorn (Erster). The search for "eva" checks that the
    // found row still shows the practice name.
    CheckCases<TReceiverPatientenView>(Parts(),
                                       {
                                           {"", {}, 3, {"Dritter", "Erster", "Zweiter"}},
                                           {"", {7}, 7, {"300000000", "Alpha Praxis", "Zeta Praxis"}},
                                           {"", {7, 7}, 7, {"Zeta Praxis", "Alpha Praxis", "300000000"}},
                                           {"", {8}, 3, {"Dritter", "Zweiter", "Erster"}},
                                           {"eva", {}, 7, {"Zeta Praxis"}},
                                       });
    TReceiverPatientenView view(Parts());
    // In the default order by Nachname the rows are Dritter, Erster and Zweiter, so the doctors
    // stand beside their patients unsorted.
    EXPECT_EQ(Column(view, 8), (QStringList{"", "Zorn", "Abel"}));
}

TEST_F(ListViewsTest, ReceivedOrdersAndConnectionsShowDatesInTheFixedFormatSortedByValue)
{
    TPatient* patient = AddPatient(Parts().ReceiverPatienten, "Eva", "Berg", 0);
    const auto addJob = [&](const char* Nummer, double Received, const QByteArray& PatientenID) {
        TReceiveJob* j = Parts().ReceiveJobs->Add();
        j->SetAuftragsnummer(Nummer);
        j->SetReceived(Received);
        j->SetPatientenID(PatientenID);
        return j;
    };
    // Half a day is added, so the list has to show 12:00; the other two orders are at midnight.
    // Only this order names a patient.
    addJob("A-2", Date(2024, 1, 2) + 0.5, patient->ID());
    addJob("A-1", Date(2023, 12, 31), {});
    addJob("B-7", Date(2024, 1, 10), {});
    TBefundJob* befund = Parts().BefundJobs->Add();
    // A result belongs to an order through the Auftragsnummer, not through the order's identifier.
    befund->SetAuftragsnummer("A-2");
    // As texts the dates would sort as 02.01.2024, 10.01.2024, 31.12.2023; by value the last day
    // of 2023 comes first. "berg" is in no field of an order itself: it is the last name of the
    // patient that A-2 refers to.
    CheckCases<TReceiveJobsView>(
        Parts(), {
                     {"", {1}, 1, {"31.12.2023 00:00", "02.01.2024 12:00", "10.01.2024 00:00"}},
                     {"", {1, 1}, 2, {"B-7", "A-2", "A-1"}},
                     {"a-", {1}, 2, {"A-1", "A-2"}},
                     {"berg", {}, 2, {"A-2"}},
                 });
    TReceiveJobsView jobs(Parts());
    // Sorted by Auftragsnummer, A-1 is row 0 and A-2 row 1. A-2 keeps row 1 when A-3 is added
    // further down, so the same index can be read again after the update.
    jobs.ClickColumn(2);
    // Only the first 12 characters are compared, up to and including the slash; what follows the
    // count of results is left open.
    EXPECT_EQ(jobs.Model()->index(1, 0).data(TTableListModel::SecondLineRole).toString().left(12),
              QStringLiteral("Befunde: 1 /"));
    // A-1 has no result, and its second line is empty instead of showing a zero.
    EXPECT_EQ(jobs.Model()->index(0, 0).data(TTableListModel::SecondLineRole).toString(), QString());
    // A result or an order arriving shows at the next draw, on the orders
    // and on the patients page, without every row's counts emptied first.
    TReceiverPatientenView patients(Parts());
    const auto patientLine = [&] {
        return patients.Model()->index(0, 4).data(TTableListModel::SecondLineRole).toString();
    };
    EXPECT_EQ(patientLine(), QStringLiteral("Aufträge: 1"));
    Parts().BefundJobs->Add()->SetAuftragsnummer("A-2");
    // The new order names the same patient, so the count on the patients page goes from 1 to 2,
    // while the new result raises the count of A-2 on the orders page.
    addJob("A-3", Date(2024, 1, 11), patient->ID());
    jobs.UpdateView();
    patients.UpdateView();
    EXPECT_EQ(jobs.Model()->index(1, 0).data(TTableListModel::SecondLineRole).toString().left(12),
              QStringLiteral("Befunde: 2 /"));
    EXPECT_EQ(patientLine(), QStringLiteral("Aufträge: 2"));

    const auto addConnection = [&](const char* Mandant, const char* Computer, double Begin, int Port) {
        TConnection* c = Parts().Connections->Add();
        c->SetMandant(Mandant);
        c->SetComputerName(Computer);
        c->SetConnectBegin(Begin);
        c->SetPort(Port);
    };
    addConnection("Labor Nord", "PC-1", Date(2024, 5, 1) + 0.25, 15092);
    addConnection("Praxis Adler", "EMPFANG", Date(2024, 5, 3), 443);
    addConnection("Labor Nord", "PC-2", Date(2023, 1, 1), 8080);
    // Ports sort as numbers: descending gives 15092, 8080, 443, where texts would give 8080, 443,
    // 15092. The list starts with column 6 descending, so one click on that caption turns it to
    // oldest first, with PC-2 from 2023 at the top.
    CheckCases<TConnectionsView>(
        Parts(), {
                     // Newest connection first.
                     {"", {}, 6, {"03.05.2024 00:00", "01.05.2024 06:00", "01.01.2023 00:00"}},
                     // Another caption keeps the direction: still descending.
                     {"", {5}, 5, {"15092", "8080", "443"}},
                     {"", {6}, 1, {"PC-2", "PC-1", "EMPFANG"}},
                     {"empfang", {}, 0, {"Praxis Adler"}},
                     {"nord", {}, 1, {"PC-1", "PC-2"}},
                 });
}

// Deleting in every list: the question names the row (the laboratory's
// lists used to ask "1 Auftrag wirklich löschen?" and the like), nothing on
// "no", and on "yes" the hub's delete event while the row is still in the
// table, then the row gone.
TEST_F(ListViewsLoggedInTest, EveryListAsksThenRaisesItsDeleteBeforeTheRowLeavesTheTable)
{
    // Adds two rows; gives each one's single question by its identifier.
    using TAdded = QHash<QByteArray, QString>;
    // What one list needs for the shared steps below. AddTwo is called twice for each list, so it
    // has to create new rows each time. Table is the collection behind the view, used to see
    // whether a row is still there, and Two is the question for two selected rows.
    struct TCase
    {
        const char* Name;
        std::function<std::unique_ptr<TListViewBase>()> Make;
        std::function<TAdded()> AddTwo;
        TVisibleCollection* Table;
        QString Two;
    };
    THubSignals* hubs = Parts().Hubs;
    // Needed for the received order whose question names its patient. The row stays in
    // ReceiverPatienten, so the senders' patients page starts with three rows instead of two.
    TPatient* einsenderPatient =
        AddPatient(Parts().ReceiverPatienten, "Erika", "Musterfrau", Date(1960, 2, 1));
    const TCase cases[] = {
        {"Patienten", [&] { return std::make_unique<TPatientenView>(Parts()); },
         [&] {
             return TAdded{
                 {AddPatient(Parts().Patienten, "A", "Eins", 0)->ID(), "Patient „Eins, A“ wirklich löschen?"},
                 {AddPatient(Parts().Patienten, "B", "Zwei", 0)->ID(),
                  "Patient „Zwei, B“ wirklich löschen?"}};
         },
         Parts().Patienten, "2 Patienten wirklich löschen?"},
        {"Teilnehmer", [&] { return std::make_unique<TTeilnehmerView>(Parts()); },
         [&] {
             TTeilnehmer* eins = Parts().Teilnehmers->Add();
             eins->SetInstitution("Eins");
             TTeilnehmer* zwei = Parts().Teilnehmers->Add();
             zwei->SetInstitution("Zwei");
             return TAdded{{eins->ID(), "Teilnehmer „Eins“ wirklich löschen?"},
                           {zwei->ID(), "Teilnehmer „Zwei“ wirklich löschen?"}};
         },
         Parts().Teilnehmers, "2 Teilnehmer wirklich löschen?"},
        {"Aufträge", [&] { return std::make_unique<TReceiveJobsView>(Parts()); },
         [&] {
             TReceiveJob* eins = Parts().ReceiveJobs->Add();
             eins->SetAuftragsnummer("381234500100");
             eins->SetPatientenID(einsenderPatient->ID());
             TReceiveJob* zwei = Parts().ReceiveJobs->Add();
             zwei->SetAuftragsnummer("381234500101");
             return TAdded{
                 {eins->ID(), "Auftrag „Nr. 381234500100, Musterfrau, Erika 01.02.1960“ wirklich löschen?"},
                 {zwei->ID(), "Auftrag „Nr. 381234500101“ wirklich löschen?"}};
         },
         Parts().ReceiveJobs, "2 Aufträge wirklich löschen?"},
        {"Einsender", [&] { return std::make_unique<TReceiverMandantenView>(Parts()); },
         [&] {
             TMandant* berg = Parts().ReceiverMandanten->Add();
             berg->SetInstitutionsname("Hausarztpraxis Berg");
             berg->SetBSNR("381234500");
             TMandant* ohneName = Parts().ReceiverMandanten->Add();
             ohneName->SetBSNR("222222200");
             return TAdded{{berg->ID(), "Einsender „Hausarztpraxis Berg, BSNR 381234500“ wirklich löschen?"},
                           {ohneName->ID(), "Einsender „BSNR 222222200“ wirklich löschen?"}};
         },
         Parts().ReceiverMandanten, "2 Einsender wirklich löschen?"},
        {"Patienten der Einsender", [&] { return std::make_unique<TReceiverPatientenView>(Parts()); },
         [&] {
             return TAdded{{AddPatient(Parts().ReceiverPatienten, "A", "Eins", 0)->ID(),
                            "Patient „Eins, A“ wirklich löschen?"},
                           {AddPatient(Parts().ReceiverPatienten, "B", "Zwei", 0)->ID(),
                            "Patient „Zwei, B“ wirklich löschen?"}};
         },
         Parts().ReceiverPatienten, "2 Patienten wirklich löschen?"},
        {"Verbindungen", [&] { return std::make_unique<TConnectionsView>(Parts()); },
         [&] {
             TConnection* nord = Parts().Connections->Add();
             nord->SetMandant("Labor Nord");
             nord->SetComputerName("LAB-SRV");
             nord->SetConnectBegin(Date(2024, 6, 3) + 0.5);
             TConnection* leer = Parts().Connections->Add();
             return TAdded{
                 {nord->ID(), "Verbindung „Labor Nord, LAB-SRV, 03.06.2024 12:00“ wirklich löschen?"},
                 {leer->ID(), "Verbindung wirklich löschen?"}};
         },
         Parts().Connections, "2 Verbindungen wirklich löschen?"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The questions are kept by identifier because the view sorts its rows: the position at
        // which a new row appears is not known here.
        const TAdded single = c.AddTwo();
        auto view = c.Make();
        // The senders' patients list holds the patient of the received order too.
        const int shown = view->Model()->rowCount();
        ASSERT_GE(shown, 2);
        // Raised events: the identifier, and whether the row was still in its table then.
        QList<std::pair<QByteArray, bool>> raised;
        // One generic lambda serves six signals whose row types differ. It runs directly inside
        // the raise, so the lookup in the table tells whether the row was still there at that
        // moment. It also checks that the view names itself as the sender and that the event is a
        // delete.
        const auto record = [&](void* Sender, auto* Row, bool Delete) {
            EXPECT_EQ(Sender, view.get());
            EXPECT_TRUE(Delete);
            raised.append({Row->ID(), c.Table->ItemOfID(Row->ID()) != nullptr});
        };
        // These connections have no receiver object that would end them. They refer to locals of
        // this loop pass and are therefore cut at its end; otherwise the next list would call into
        // variables that are gone.
        QList<QMetaObject::Connection> links{
            QObject::connect(hubs, &THubSignals::PatientUpdated, record),
            QObject::connect(hubs, &THubSignals::TeilnehmerUpdated, record),
            QObject::connect(hubs, &THubSignals::ReceiveJobUpdated, record),
            QObject::connect(hubs, &THubSignals::ReceiverMandantUpdated, record),
            QObject::connect(hubs, &THubSignals::ReceiverPatientUpdated, record),
            QObject::connect(hubs, &THubSignals::ConnectionUpdated, record)};

        // Each row's icon names that row; "no" keeps everything.
        Questions.YesNo = {TModalQuestions::No, TModalQuestions::No};
        for (const auto& [id, question] : single.asKeyValueRange()) {
            Questions.Asked.clear();
            view->DeleteRowAsked(view->Model()->RowOfID(id));
            EXPECT_EQ(Questions.Asked, QStringList{question});
        }
        EXPECT_TRUE(raised.isEmpty());
        EXPECT_EQ(view->Model()->rowCount(), shown);

        Questions.YesNo = {TModalQuestions::Yes};
        // The hash has no fixed order, so this may be either of the two rows; the checks hold for
        // both.
        const QByteArray first = single.keys().first();
        view->DeleteRowAsked(view->Model()->RowOfID(first));
        ASSERT_EQ(raised.size(), 1);
        // The pair says that the event carried the identifier of the deleted row and that the
        // table still held the row when it was raised.
        EXPECT_EQ(raised[0], std::make_pair(first, true));
        EXPECT_EQ(c.Table->ItemOfID(first), nullptr);
        EXPECT_EQ(view->Model()->rowCount(), shown - 1);
        EXPECT_EQ(view->ActiveRow(), nullptr);

        // The counting question for the selection; Delete with every row selected.
        c.AddTwo();
        view->UpdateView();
        view->List()->SelectAllRows();
        Questions.Asked.clear();
        Questions.YesNo = {TModalQuestions::No};
        view->DeleteAllSelectedItems();
        // The question begins with the number of selected rows, for example "3 " when two were
        // shown at first. Two characters are enough because the lists stay below ten rows;
        // value(0) gives an empty text if nothing was asked.
        EXPECT_EQ(Questions.Asked.value(0).left(2), QString::number(shown + 1) + u' ');
        view->List()->ClearSelections();
        // SetCurrentRow adds the row to the selection, so after these two calls rows 0 and 1 are
        // both selected.
        view->List()->SetCurrentRow(0);
        view->List()->SetCurrentRow(1);
        Questions.Asked.clear();
        Questions.YesNo = {TModalQuestions::Yes};
        raised.clear();
        const int before = c.Table->Count();
        view->DeleteAllSelectedItems();
        EXPECT_EQ(Questions.Asked, QStringList{c.Two});
        // One question covers both rows, but each row raises its own event, again while it is
        // still in the table.
        EXPECT_EQ(raised.size(), 2);
        for (const auto& [id, present] : raised)
            EXPECT_TRUE(present) << id.constData();
        EXPECT_EQ(c.Table->Count(), before - 2);
        // From shown + 1 rows two are gone.
        EXPECT_EQ(view->Model()->rowCount(), shown - 1);
        for (const auto& link : links)
            QObject::disconnect(link);
    }
}

// After a delete the first row used to be highlighted and the Delete key
// asked to delete it ("Musterfrau, Erika"), while "Bearbeiten" and "Löschen"
// were off. After a delete, as on a fresh page, nothing is chosen: no row is
// highlighted, both buttons are off, and the Delete key asks nothing until
// the operator chooses a row.
TEST_F(ListViewsLoggedInTest, AfterADeleteNothingIsChosenAndTheDeleteKeyAsksNothing)
{
    AddSamplePatients(Parts().Patienten);
    // Each list loses three rows below, by the icon, by the key and by the button. With three
    // rows, the lists other than the patients page end empty, so the last check also covers a list
    // without rows.
    for (int i = 0; i < 3; ++i) {
        const QByteArray n = QByteArray::number(i);
        Parts().Teilnehmers->Add()->SetInstitution("Labor " + n);
        Parts().ReceiveJobs->Add()->SetAuftragsnummer("38123450010" + n);
        Parts().ReceiverMandanten->Add()->SetInstitutionsname("Praxis " + n);
        AddPatient(Parts().ReceiverPatienten, "Eva", ("Muster" + n).constData(), 0);
        Parts().Connections->Add()->SetMandant("Labor " + n);
    }
    struct TCase
    {
        const char* Name;
        std::function<std::unique_ptr<TListViewBase>()> Make;
        TVisibleCollection* Table;
    };
    const TCase cases[] = {
        {"Patienten", [&] { return std::make_unique<TPatientenView>(Parts()); }, Parts().Patienten},
        {"Teilnehmer", [&] { return std::make_unique<TTeilnehmerView>(Parts()); }, Parts().Teilnehmers},
        {"Aufträge", [&] { return std::make_unique<TReceiveJobsView>(Parts()); }, Parts().ReceiveJobs},
        {"Einsender", [&] { return std::make_unique<TReceiverMandantenView>(Parts()); },
         Parts().ReceiverMandanten},
        {"Patienten der Einsender", [&] { return std::make_unique<TReceiverPatientenView>(Parts()); },
         Parts().ReceiverPatienten},
        {"Verbindungen", [&] { return std::make_unique<TConnectionsView>(Parts()); }, Parts().Connections},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto view = c.Make();
        // The view is shown and its events are handled first, so that the rows have their places
        // before the mouse clicks are aimed at them.
        view->resize(1000, 400);
        view->show();
        QApplication::processEvents();
        TMultiList* list = view->List();
        // The key event is sent straight to the list and handled before sendEvent returns, so the
        // results can be checked in the next statement and the event may live on the stack.
        const auto press = [&](int Key) {
            list->setFocus();
            QKeyEvent event(QEvent::KeyPress, Key, Qt::NoModifier);
            QCoreApplication::sendEvent(list, &event);
        };
        // Chooses a row as the operator does, with a real click, 20 pixels below the top of the
        // row. An ASSERT inside a lambda leaves only the lambda; the callers wrap it in
        // ASSERT_NO_FATAL_FAILURE so that the test stops as well.
        const auto choose = [&](int Row) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(40, list->rowViewportPosition(Row) + 20));
            ASSERT_EQ(list->SelectedRows(), QList<int>{Row});
            EXPECT_TRUE(view->ToolButton(QStringLiteral("Löschen"))->isEnabled());
        };
        const auto nothingChosen = [&](const char* When) {
            SCOPED_TRACE(When);
            EXPECT_TRUE(list->SelectedRows().isEmpty());
            EXPECT_EQ(list->CurrentRow(), -1);
            EXPECT_EQ(view->ActiveRow(), nullptr);
            EXPECT_FALSE(view->ToolButton(QStringLiteral("Löschen"))->isEnabled());
            // Not every list has this button; ToolButton gives null where it is missing.
            if (TButtonControl* edit = view->ToolButton(QStringLiteral("Bearbeiten"))) {
                EXPECT_FALSE(edit->isEnabled());
            }
            const int rows = c.Table->Count();
            Questions.Asked.clear();
            Questions.Messages.clear();
            // A yes is kept ready on purpose: should the key ask after all, the row would be
            // deleted and the count below would differ.
            Questions.YesNo = {TModalQuestions::Yes};
            press(Qt::Key_Delete);
            EXPECT_TRUE(Questions.Asked.isEmpty()) << Questions.Asked.join(u'|').toStdString();
            EXPECT_TRUE(Questions.Messages.isEmpty());
            EXPECT_EQ(c.Table->Count(), rows);
            // Nothing opens either.
            int edits = 0;
            const QMetaObject::Connection patients =
                QObject::connect(Parts().Hubs, &THubSignals::EditPatientRequested, [&] { ++edits; });
            const QMetaObject::Connection teilnehmer =
                QObject::connect(Parts().Hubs, &THubSignals::EditTeilnehmerRequested, [&] { ++edits; });
            // Return opens the current row when there is one; with nothing chosen neither kind of
            // editor may be requested.
            press(Qt::Key_Return);
            EXPECT_EQ(edits, 0);
            QObject::disconnect(patients);
            QObject::disconnect(teilnehmer);
        };
        nothingChosen("a fresh page");

        ASSERT_NO_FATAL_FAILURE(choose(1));
        Questions.YesNo = {TModalQuestions::Yes};
        // This row was chosen by the click before, so the delete has a selection and an active row
        // to clear.
        view->DeleteRowAsked(1);
        // nothingChosen emptied the list of questions before, so this one comes from the icon's
        // delete.
        ASSERT_EQ(Questions.Asked.size(), 1);
        nothingChosen("after the row's icon");

        ASSERT_NO_FATAL_FAILURE(choose(0));
        Questions.Asked.clear();
        Questions.YesNo = {TModalQuestions::Yes};
        const int before = c.Table->Count();
        press(Qt::Key_Delete);
        ASSERT_EQ(Questions.Asked.size(), 1);
        EXPECT_EQ(c.Table->Count(), before - 1);
        nothingChosen("after the Delete key");

        ASSERT_NO_FATAL_FAILURE(choose(0));
        Questions.YesNo = {TModalQuestions::Yes};
        view->ToolButtonClicked(QStringLiteral("Löschen"));
        nothingChosen("after the tool button");
    }
}

// Deleting a patient whom orders or results still name leaves them without
// their patient: the question says how many, on both patient pages.
TEST_F(ListViewsLoggedInTest, DeletingAPatientSaysHowManyOrdersAndResultsNameThePatient)
{
    TPatient* own = AddPatient(Parts().Patienten, "Erika", "Musterfrau", Date(1960, 2, 1));
    AddPatient(Parts().Patienten, "Otto", "Ohne", 0);
    // On the own patients page the orders are counted in SendJobs and the results in
    // ReceiverBefundJobs. The senders' page below counts in ReceiveJobs and BefundJobs instead, so
    // each page gets rows in its own two tables.
    for (int i = 0; i < 2; ++i)
        Parts().SendJobs->Add()->SetPatientenID(own->ID());
    Parts().ReceiverBefundJobs->Add()->SetPatientenID(own->ID());
    TPatient* received = AddPatient(Parts().ReceiverPatienten, "Eva", "Kr\xE4mer", 0);
    Parts().ReceiveJobs->Add()->SetPatientenID(received->ID());
    for (int i = 0; i < 3; ++i)
        Parts().BefundJobs->Add()->SetPatientenID(received->ID());

    TPatientenView patients(Parts());
    Questions.YesNo = {TModalQuestions::No, TModalQuestions::No, TModalQuestions::No};
    patients.DeleteRowAsked(patients.Model()->RowOfID(own->ID()));
    // The second patient in the table, Otto, has neither orders nor results; the question then has
    // no second sentence.
    patients.DeleteRowAsked(patients.Model()->RowOfID(Parts().Patienten->GetItem(1)->ID()));
    // With both patients selected the numbers are totals over the selection. Otto adds nothing, so
    // they equal those of Erika, but the text changes to the plural "diesen Patienten".
    patients.List()->SelectAllRows();
    patients.DeleteAllSelectedItems();
    TReceiverPatientenView senders(Parts());
    Questions.YesNo = {TModalQuestions::No};
    senders.DeleteRowAsked(0);
    // All four questions of both pages in the order they were asked. They also cover singular and
    // plural: "1 Befund" beside "2 Aufträge", and "1 Auftrag" beside "3 Befunde".
    EXPECT_EQ(Questions.Asked,
              (QStringList{"Patient „Musterfrau, Erika 01.02.1960“ wirklich löschen?\r\n"
                           "Zu diesem Patienten gibt es 2 Aufträge und 1 Befund; sie bleiben ohne Patient "
                           "stehen.",
                           "Patient „Ohne, Otto“ wirklich löschen?",
                           "2 Patienten wirklich löschen?\r\n"
                           "Zu diesen Patienten gibt es 2 Aufträge und 1 Befund; sie bleiben ohne Patient "
                           "stehen.",
                           "Patient „Krämer, Eva“ wirklich löschen?\r\n"
                           "Zu diesem Patienten gibt es 1 Auftrag und 3 Befunde; sie bleiben ohne Patient "
                           "stehen."}));
    EXPECT_EQ(Parts().Patienten->Count(), 2);
}

// Without the service a new patient would stay here and be gone at the next
// reload: "Neu" says so and makes nothing.
TEST_F(ListViewsTest, NewPatientIsRefusedWhileTheServiceIsAway)
{
    TPatientenView view(Parts());
    // The spies watch both steps of a new patient, the report to the hub and the request for the
    // editor; neither may happen.
    QSignalSpy updated(Parts().Hubs, &THubSignals::PatientUpdated);
    QSignalSpy edited(Parts().Hubs, &THubSignals::EditPatientRequested);
    view.ToolButtonClicked(QStringLiteral("Neu"));
    EXPECT_EQ(Questions.Messages, QStringList{PatientEditUtils::NeuNichtVerbunden});
    EXPECT_EQ(Parts().Patienten->Count(), 0);
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(edited.count(), 0);
}

// Without the service a new or deleted row would be undone by the next
// reload: every list disables what changes the service's rows, says why
// below the list, and refuses a delete asked another way (the row's icon,
// the Delete key, the menu) before any question; the rows stay.
TEST_F(ListViewsTest, WhileTheServiceIsAwayEveryListRefusesNewRowsAndDeletes)
{
    AddSamplePatients(Parts().Patienten);
    Parts().Teilnehmers->Add()->SetInstitution("Labor Nord");
    Parts().ReceiveJobs->Add();
    Parts().ReceiverMandanten->Add();
    AddPatient(Parts().ReceiverPatienten, "Eva", "Kr\xE4mer", 0);
    Parts().Connections->Add();
    // Disabled and Enabled are the captions of the tool buttons expected to be off and on while a
    // row is chosen. What only reads or opens a row, such as "Bearbeiten" and "Drucken", stays
    // usable without the service.
    struct TCase
    {
        const char* Name;
        std::function<std::unique_ptr<TListViewBase>()> Make;
        TVisibleCollection* Table;
        QStringList Disabled;
        QStringList Enabled;
    };
    const TCase cases[] = {
        {"Patienten",
         [&] { return std::make_unique<TPatientenView>(Parts()); },
         Parts().Patienten,
         {"Neu", "Löschen"},
         {"Bearbeiten", "Drucken"}},
        {"Teilnehmer",
         [&] { return std::make_unique<TTeilnehmerView>(Parts()); },
         Parts().Teilnehmers,
         {"Neuer Teilnehmer", "Löschen"},
         {"Bearbeiten", "Drucken"}},
        {"Aufträge",
         [&] { return std::make_unique<TReceiveJobsView>(Parts()); },
         Parts().ReceiveJobs,
         {"Löschen"},
         {"Drucken"}},
        {"Einsender",
         [&] { return std::make_unique<TReceiverMandantenView>(Parts()); },
         Parts().ReceiverMandanten,
         {"Löschen"},
         {"Drucken"}},
        {"Patienten der Einsender",
         [&] { return std::make_unique<TReceiverPatientenView>(Parts()); },
         Parts().ReceiverPatienten,
         {"Löschen"},
         {"Drucken"}},
        {"Verbindungen",
         [&] { return std::make_unique<TConnectionsView>(Parts()); },
         Parts().Connections,
         {"Löschen"},
         {"Drucken"}},
    };
    int raised = 0;
    QObject::connect(Parts().Hubs, &THubSignals::PatientUpdated, Parts().Hubs, [&] { ++raised; });
    QObject::connect(Parts().Hubs, &THubSignals::TeilnehmerUpdated, Parts().Hubs, [&] { ++raised; });
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto view = c.Make();
        view->resize(1000, 400);
        // A row has to be chosen first. Without one "Löschen" would be off anyway, and the check
        // would say nothing about the service.
        view->List()->SetCurrentRow(0);
        view->SelectRow(0);
        ASSERT_NE(view->ActiveRow(), nullptr);
        ASSERT_NE(view->NotConnectedNote(), nullptr);
        // The view itself is never shown, so isVisible would be false; isVisibleTo asks whether
        // the note would appear once the view does.
        EXPECT_TRUE(view->NotConnectedNote()->isVisibleTo(view.get()));
        EXPECT_EQ(view->NotConnectedNote()->text(), TServiceGate::NoteText);
        for (const QString& caption : c.Disabled)
            EXPECT_FALSE(view->ToolButton(caption)->isEnabled()) << caption.toStdString();
        for (const QString& caption : c.Enabled)
            EXPECT_TRUE(view->ToolButton(caption)->isEnabled()) << caption.toStdString();
        // The menu still opens without the service; only its delete entry is off.
        ASSERT_TRUE(view->OpenPopup(0));
        for (QAction* entry : view->PopupHelper()->Menu()->actions())
            if (entry->text() == QStringLiteral("Löschen")) {
                EXPECT_FALSE(entry->isEnabled());
            }

        const int rows = c.Table->Count();
        Questions.Asked.clear();
        Questions.Messages.clear();
        // Yes is ready for any question that might come up, so a delete that got past the refusal
        // would show in the row counts.
        Questions.YesNo = {TModalQuestions::Yes, TModalQuestions::Yes, TModalQuestions::Yes};
        view->DeleteRowAsked(0);
        view->List()->setFocus();
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(view->List(), &del);
        // The handlers are called directly, past the disabled entry and the disabled buttons, so
        // that the refusal inside them is tested and not only the greyed-out controls.
        view->PopupClicked("Löschen");
        for (const QString& caption : c.Disabled)
            view->ToolButtonClicked(caption);
        EXPECT_TRUE(Questions.Asked.isEmpty());
        // Every refusal has to say why. The patients page has two disabled buttons, so at least
        // four messages are expected there.
        EXPECT_GE(Questions.Messages.size(), 2 + c.Disabled.size());
        for (const QString& message : std::as_const(Questions.Messages))
            EXPECT_TRUE(message == TServiceGate::RefusedText ||
                        message == PatientEditUtils::NeuNichtVerbunden)
                << message.toStdString();
        EXPECT_EQ(c.Table->Count(), rows);
        EXPECT_EQ(view->Model()->rowCount(), rows);
    }
    EXPECT_EQ(raised, 0);
}

TEST_F(ListViewsLoggedInTest, NewParticipantReachesTheHubBeforeItsEditorOpens)
{
    TTeilnehmerView view(Parts());
    QStringList order;
    // Both handlers write into one list, so the check sees the order of the two signals and not
    // only that they came. The text of the first shows that the row already bears its name when
    // the hub hears of it.
    QObject::connect(Parts().Hubs, &THubSignals::TeilnehmerUpdated, &view,
                     [&](void*, TTeilnehmer* T, bool Delete) {
                         order << (Delete ? "delete" : "update:" + QString::fromLatin1(T->Institution()));
                     });
    QObject::connect(Parts().Hubs, &THubSignals::EditTeilnehmerRequested, &view,
                     [&](void*, TTeilnehmer*) { order << "edit"; });
    view.ToolButtonClicked(QStringLiteral("Neuer Teilnehmer"));
    EXPECT_EQ(order, (QStringList{"update:Neuer Teilnehmer", "edit"}));
    EXPECT_EQ(Parts().Teilnehmers->Count(), 1);
}

// The menu and the tool buttons follow the active row and the selection;
// a row whose table row is gone gets no menu and opens nothing.
TEST_F(ListViewsLoggedInTest, MenuAndButtonsFollowTheActiveRowAndIgnoreRowsThatAreGone)
{
    // With no rows at all "Neu" is still on, since it needs no active row; the two buttons that
    // act on a row are off.
    TPatientenView empty(Parts());
    EXPECT_TRUE(empty.ToolButton(QStringLiteral("Neu"))->isEnabled());
    EXPECT_FALSE(empty.ToolButton(QStringLiteral("Bearbeiten"))->isEnabled());
    EXPECT_FALSE(empty.ToolButton(QStringLiteral("Löschen"))->isEnabled());

    AddSamplePatients(Parts().Patienten);
    TPatientenView view(Parts());
    const auto entries = [&] {
        QStringList texts;
        for (QAction* a : view.PopupHelper()->Menu()->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    };
    // Opening the menu on a row makes that row the active one, and the tool buttons follow it.
    ASSERT_TRUE(view.OpenPopup(1));
    EXPECT_EQ(entries(), (QStringList{"Bearbeiten", "-", "Löschen", "Drucken"}));
    EXPECT_EQ(view.ActiveID(), view.Model()->IDOfRow(1));
    EXPECT_TRUE(view.ToolButton(QStringLiteral("Bearbeiten"))->isEnabled());
    view.List()->SelectAllRows();
    ASSERT_TRUE(view.OpenPopup(2));
    // With several rows selected the entry for editing is left out along with its separator,
    // because it applies to a single row.
    EXPECT_EQ(entries(), (QStringList{"Löschen", "Drucken"}));

    int edits = 0;
    QObject::connect(Parts().Hubs, &THubSignals::EditPatientRequested, &view, [&] { ++edits; });
    // The entry is recognised in lower case too. It opens the active row.
    view.PopupClicked("bearbeiten");
    ASSERT_EQ(edits, 1);

    // The row goes from the table behind the view's back (a reload).
    const QByteArray gone = view.Model()->IDOfRow(0);
    // The model keeps listing the row until UpdateView, so row 0 of the view now stands for an
    // identifier the table no longer has. The menu, ShowRow and ActiveRow have to notice this by
    // looking the identifier up.
    Parts().Patienten->DeleteItem(gone);
    EXPECT_FALSE(view.OpenPopup(0));
    view.ShowRow(0);
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(view.ActiveRow(), nullptr);
    view.UpdateView();
    // After the update the identifier is gone from the model as well; -1 means not found.
    EXPECT_EQ(view.Model()->RowOfID(gone), -1);

    TTeilnehmerView teilnehmer(Parts());
    Parts().Teilnehmers->Add()->SetInstitution("Labor");
    // The view was made while the table was empty and learns of the new participant only through
    // this call.
    teilnehmer.UpdateView();
    ASSERT_TRUE(teilnehmer.OpenPopup(0));
    QStringList texts;
    for (QAction* a : teilnehmer.PopupHelper()->Menu()->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"Bearbeiten", "Verbindungstest", "-", "Löschen", "Drucken"}));
    int tests = 0;
    QObject::connect(Parts().Hubs, &THubSignals::VerbindungstestRequested, &teilnehmer, [&] { ++tests; });
    teilnehmer.PopupClicked("Verbindungstest");
    EXPECT_EQ(tests, 1);
}

// A reload replaces every row under a shown list: the selection follows the
// identifiers, and acting on a row finds the reloaded one.
TEST_F(ListViewsTest, AReloadKeepsTheSelectionByIdentifierAndActsOnTheReloadedRows)
{
    AddSamplePatients(Parts().Patienten);
    TPatientenView view(Parts());
    // Both calls are needed for the checks: one sets the current row of the list widget, the other
    // the active row of the view. Row 2 is Müller.
    view.List()->SetCurrentRow(2);
    view.SelectRow(2);
    const QByteArray active = view.ActiveID();
    // Saving, clearing and loading gives new row objects with the old identifiers. Pointers to the
    // former rows are no longer valid, which is why only the identifier is kept across the reload.
    const QByteArray saved = Parts().Patienten->SaveToString();
    Parts().Patienten->Clear();
    ASSERT_TRUE(Parts().Patienten->LoadFromString(saved));
    view.UpdateView();
    EXPECT_EQ(view.ActiveID(), active);
    EXPECT_EQ(view.Model()->IDOfRow(view.List()->CurrentRow()), active);
    QList<TPatient*> edits;
    QObject::connect(Parts().Hubs, &THubSignals::EditPatientRequested, &view,
                     [&](void*, TPatient* P) { edits << P; });
    view.ToolButtonClicked(QStringLiteral("Bearbeiten"));
    ASSERT_EQ(edits.size(), 1);
    // Comparing pointers shows that the request carries the object now in the table, not one from
    // before the reload.
    EXPECT_EQ(edits[0], Parts().Patienten->PatientOfID(active));
}

// Draws each list once with rows that refer to one another, so that the second lines and the
// practice and doctor names have something to show. It saves pictures and checks no values.
TEST_F(ListViewsTest, ScreensOfEveryListWithSampleRows)
{
    AddSamplePatients(Parts().Patienten);
    TMandant* sender = Parts().ReceiverMandanten->Add();
    sender->SetInstitutionsname("Hausarztpraxis Berg");
    sender->SetBSNR("381234500");
    sender->SetStrasse("Marktplatz 3");
    sender->SetPlz("23552");
    sender->SetOrt("L\xFC"
                   "beck");
    sender->SetTelefon("0451 123456");
    TUser* doctor = sender->Users()->Add();
    doctor->SetTitel("Dr.");
    doctor->SetVorname("Jana");
    doctor->SetNachname("Berg");
    doctor->SetLANR("123456701");
    // The BSNR and LANR are those of the sender and the doctor above, so the page can show their
    // names in place of the numbers.
    TPatient* rp = AddPatient(Parts().ReceiverPatienten, "Eva", "Kr\xE4mer", Date(1984, 2, 29), "X112233445",
                              "381234500", "123456701");
    TReceiveJob* job = Parts().ReceiveJobs->Add();
    job->SetAuftragsnummer("381234500000123");
    job->SetReceived(Date(2024, 6, 3) + 0.4);
    job->SetBSNR("381234500");
    job->SetMandantenID(sender->ID());
    job->SetPatientenID(rp->ID());
    TBefundJob* befund = Parts().BefundJobs->Add();
    // The same number as the order's, which makes it that order's result.
    befund->SetAuftragsnummer("381234500000123");
    TTeilnehmer* lab = Parts().Teilnehmers->Add();
    lab->SetInstitution("Labor Nord");
    lab->SetBSNR("261234500");
    lab->SetStrasse("Hafenstra\xDF"
                    "e 12");
    lab->SetPlz("24103");
    lab->SetOrt("Kiel");
    lab->SetTelefon("0431 99887");
    lab->SetEmail("info@labor-nord.example");
    TConnection* c = Parts().Connections->Add();
    c->SetMandant("Labor Nord");
    c->SetComputerName("LAB-SRV");
    c->SetIdentityID("1000000042");
    c->SetMacAddress("00-1A-2B-3C-4D-5E");
    c->SetIP("192.168.10.7");
    c->SetPort(15092);
    // The fractions are times of the day: 0.41 is about 09:50 and 0.42 about 10:04.
    c->SetConnectBegin(Date(2024, 6, 3) + 0.41);
    c->SetConnectEnd(Date(2024, 6, 3) + 0.42);

    // One size for every list, and the first row both current and active, so that the pictures
    // also show the selection and the enabled buttons.
    const auto shoot = [](TListViewBase& View, const char* Name) {
        View.resize(1280, 420);
        View.List()->SetCurrentRow(0);
        View.SelectRow(0);
        ClientShots::Save(View, QString::fromLatin1(Name));
    };
    TPatientenView patienten(Parts());
    shoot(patienten, "view-patienten");
    TTeilnehmerView teilnehmer(Parts());
    shoot(teilnehmer, "view-teilnehmer");
    TReceiveJobsView auftraege(Parts());
    shoot(auftraege, "view-auftraege");
    TReceiverMandantenView einsender(Parts());
    shoot(einsender, "view-einsender");
    TReceiverPatientenView einsenderPatienten(Parts());
    shoot(einsenderPatienten, "view-einsender-patienten");
    TConnectionsView verbindungen(Parts());
    shoot(verbindungen, "view-verbindungen");
}

// The delete icon shows on the right end of the row under the mouse and
// deletes that row after the single question; Enter opens the current row,
// the Delete key asks about the selection.
TEST_F(ListViewsLoggedInTest, TheHoverIconAndTheKeysActOnTheRowTheyAreAt)
{
    AddSamplePatients(Parts().Patienten);
    TPatientenView view(Parts());
    view.resize(1000, 400);
    view.show();
    QWidget* viewport = view.List()->viewport();
    // Sends the move to the viewport as an event, so the test does not depend on where the real
    // mouse pointer is.
    const auto move = [&](int X, int Y) {
        QMouseEvent event(QEvent::MouseMove, QPointF(X, Y), viewport->mapToGlobal(QPointF(X, Y)),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    };
    // Row 1 is Meier in the order by Nachname.
    const int secondRowTop = view.List()->rowViewportPosition(1);
    move(20, secondRowTop + 15);
    EXPECT_FALSE(view.DeleteIcon()->isVisible()) << "only at the row's right end";
    move(viewport->width() - 12, secondRowTop + 15);
    ASSERT_TRUE(view.DeleteIcon()->isVisible());
    // The icon sits 12 pixels below the top of the row, so its position tells which row it belongs
    // to.
    EXPECT_EQ(view.DeleteIcon()->y(), secondRowTop + 12);
    // Taken before the click, because afterwards row 1 is another patient.
    const QByteArray second = view.Model()->IDOfRow(1);
    Questions.YesNo = {TModalQuestions::Yes};
    QTest::mouseClick(view.DeleteIcon(), Qt::LeftButton);
    // The question names the row, so that a wrong one is seen before the yes.
    EXPECT_EQ(Questions.Asked, QStringList{"Patient „Meier, Bernd“ wirklich löschen?"});
    EXPECT_EQ(Parts().Patienten->ItemOfID(second), nullptr);
    // The row under the icon is gone, so the icon may not stay and offer to delete the row that
    // moved up.
    EXPECT_FALSE(view.DeleteIcon()->isVisible());

    QList<TPatient*> edits;
    QObject::connect(Parts().Hubs, &THubSignals::EditPatientRequested, &view,
                     [&](void*, TPatient* P) { edits << P; });
    view.List()->setFocus();
    view.List()->ClearSelections();
    // With Meier deleted the rows are Adler, Müller and Zander, so row 2 is Zander. Return opens
    // it, and the Delete key further down asks about the same row.
    view.List()->SetCurrentRow(2);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(view.List(), &enter);
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits[0]->ID(), view.Model()->IDOfRow(2));

    Questions.Asked.clear();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(view.List(), &del);
    // The birth date is part of the question when the patient has one; the question for Meier
    // above had none.
    EXPECT_EQ(Questions.Asked, QStringList{"Patient „Zander, Anna 01.12.1990“ wirklich löschen?"});
    // Only the icon's delete got a yes: four patients less Meier leave three, and Zander stays.
    EXPECT_EQ(Parts().Patienten->Count(), 3) << "no answered no";
}

} // namespace
