// Send, receive and result jobs: defaults, display texts, look-ups and counts.
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/Clock.h"
#include "tests/messaging/RecordTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <QRegularExpression>

using namespace RecordTestSupport;
using TestSupport::DateTime;

namespace {

// Passes for exactly 32 characters out of 0-9 and capital A-F, so an empty text, lower-case hex or
// a form with dashes or braces fails. Reading as Latin-1 keeps one character per byte.
bool IsIdentifier(const QByteArray& Text)
{
    return QRegularExpression("^[0-9A-F]{32}$").match(QString::fromLatin1(Text)).hasMatch();
}

// The global tables with one row each in the own and in the received tables,
// so that a display text shows which table it came from.
class JobsFixture : public ::testing::Test
{
protected:
    // Own gets its identifier from Add, so it must exist before Received can copy it; the
    // practices follow the same pattern. With equal identifiers in both tables, only the names
    // (and the BSNR, 111 or 222) can tell which table a look-up used. The fixture keeps plain
    // pointers to the rows and does not delete them.
    void SetUp() override
    {
        Own = Patienten->Add();
        Own->SetNachname(Ansi("Eigen"));
        Own->SetVorname(Ansi("Jürgen"));
        Received = ReceiverPatienten->Add();
        Received->SetID(Own->ID()); // the same identifier in both tables
        Received->SetNachname(Ansi("Fremd"));
        Received->SetVorname(Ansi("Eva"));
        OwnPractice = Mandanten->Add();
        OwnPractice->SetInstitutionsname(Ansi("Eigene Praxis"));
        OwnPractice->SetBSNR("111");
        ReceivedPractice = ReceiverMandanten->Add();
        ReceivedPractice->SetID(OwnPractice->ID());
        ReceivedPractice->SetInstitutionsname(Ansi("Einsender Süd"));
        ReceivedPractice->SetBSNR("222");
        Partner = Teilnehmers->Add();
        Partner->SetInstitution(Ansi("Labor Köln"));
    }

    // Built together with the fixture object, so it is in place before SetUp adds the first row.
    // GoogleTest makes a new fixture object for each test, so no test sees another's rows through
    // these pointers.
    TScopedPracticeData Data;
    TPatient* Own = nullptr;
    TPatient* Received = nullptr;
    TMandant* OwnPractice = nullptr;
    TMandant* ReceivedPractice = nullptr;
    TTeilnehmer* Partner = nullptr;
};

} // namespace

TEST(SendJobs, NewJobDefaults)
{
    // With the clock held still, the creation times can be compared for equality instead of within
    // a tolerance.
    TScopedFixedClock clock(DateTime(2024, 7, 1, 12));
    TSendJobs table;
    TSendJob* a = table.Add();
    TSendJob* b = table.Add();
    EXPECT_EQ(a->Created(), DateTime(2024, 7, 1, 12));
    EXPECT_TRUE(IsIdentifier(a->MessageID()));
    // Both rows were made at the same fixed time, so the identifier cannot be derived from the
    // time alone.
    EXPECT_NE(a->MessageID(), b->MessageID());
    EXPECT_EQ(a->SendJobType(), SendJobTypeLaborauftrag);
    EXPECT_EQ(a->VersandStatus(), VersandStatusNone);
    EXPECT_EQ(a->DisplayVersandstatus(), "Entwurf");
    EXPECT_EQ(a->CreateMode(), CreateModeAutomatic);
    ASSERT_NE(a->Laborauftrag(), nullptr);
    EXPECT_EQ(a->Laborauftrag()->FormularTyp(), "10A");
    // Filling in the defaults does not count as an edit: a new row starts unchanged even though it
    // has a time, an identifier and a form.
    EXPECT_FALSE(a->Changed());
    EXPECT_EQ(a->Parent(), &table);

    // A job made without a table (null parent) gets its identifier and its form just as one made
    // by Add does.
    TReceiveJob r(nullptr);
    EXPECT_TRUE(IsIdentifier(r.MessageID()));
    EXPECT_EQ(r.Laborauftrag()->FormularTyp(), "10A");
    EXPECT_EQ(r.ReceiveJobType(), ReceiveJobTypeLaborauftrag);
    EXPECT_FALSE(r.Changed());

    TBefundJob f(nullptr);
    EXPECT_EQ(f.Created(), DateTime(2024, 7, 1, 12));
    EXPECT_EQ(f.MessageIDFromKIS(), "");
    EXPECT_EQ(f.AbrufStatus(), AbrufStatusNone);
    EXPECT_FALSE(f.Changed());
}

// Besides the known texts, this pins the fallback: a number without a text of its own gives "?",
// above the known values as well as below them (-1).
TEST(SendJobs, EnumerationTexts)
{
    EXPECT_EQ(SendJobTypeToString(SendJobTypeÜberweisung), Ansi("Überweisung"));
    EXPECT_EQ(SendJobTypeToString(SendJobTypeBefundAnfrage), "Befundanfrage");
    EXPECT_EQ(SendJobTypeToString(TSendJobType(4)), "?");
    EXPECT_EQ(VersandStatusToString(VersandStatusAnstoßen), "vorbereiten");
    EXPECT_EQ(VersandStatusToString(VersandStatusImVersand), "im Versand");
    EXPECT_EQ(VersandStatusToString(VersandStatusVersendet), "versendet");
    EXPECT_EQ(VersandStatusToString(TVersandStatus(-1)), "?");
    EXPECT_EQ(ReceiveJobTypeToString(ReceiveJobTypeBefund), "Befund");
    EXPECT_EQ(ReceiveJobTypeToString(ReceiveJobTypeÜberweisung), Ansi("Überweisung"));
    EXPECT_EQ(ReceiveJobTypeToString(TReceiveJobType(3)), "?");
    EXPECT_EQ(BefundJobTypeToString(BefundJobTypeLaborBefund), "Laborbefund");
    EXPECT_EQ(BefundJobTypeToString(TBefundJobType(1)), "?");
    EXPECT_EQ(AbrufStatusToString(AbrufStatusNone), "kein Abruf");
    EXPECT_EQ(AbrufStatusToString(AbrufStatusAbgerufen), "abgerufen");
    EXPECT_EQ(AbrufStatusToString(TAbrufStatus(2)), "?");
}

// Ticking a test on a job's form marks the job and its table.
TEST(SendJobs, FormChangesReachTheTable)
{
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "send job" : "receive job");
        TSendJobs sendJobs;
        TReceiveJobs receiveJobs;
        // The two tables are of different classes, so one branch is cast to the shared base;
        // without it the conditional expression would have no common type.
        TVisibleCollection& table = kind == 0 ? static_cast<TVisibleCollection&>(sendJobs) : receiveJobs;
        TLaborauftrag* form = kind == 0 ? sendJobs.Add()->Laborauftrag() : receiveJobs.Add()->Laborauftrag();
        TVisibleCollectionItem* job = table.GetItem(0);
        // Adding the row may have set flags of its own. Both are cleared first, so the true values
        // checked below can come only from SetHbA1c, passed up from the form to the job and on to
        // the table.
        job->SetChanged(false);
        table.Changed = false;
        form->SetHbA1c(true);
        EXPECT_TRUE(job->Changed());
        EXPECT_TRUE(table.Changed);
    }
}

// Each job looks its rows up in the tables of its side: send jobs in the own
// tables, receive jobs in the received ones, result jobs in both.
TEST_F(JobsFixture, DisplayTextsComeFromTheTablesOfTheirSide)
{
    TSendJob* send = SendJobs->Add();
    EXPECT_EQ(send->DisplayPatient(), "");
    // With no identifiers set both parts are empty, and the separator between them is what
    // remains.
    EXPECT_EQ(send->DisplayString(), " - ");
    // The lower-case identifier must still find the row: this look-up ignores case, unlike the
    // counts in CountsForTheViews.
    send->SetPatientenID(Own->ID().toLower());
    send->SetMandantenID(OwnPractice->ID());
    send->SetTeilnehmerID(Partner->ID());
    EXPECT_EQ(send->DisplayPatient(), Ansi("Eigen, Jürgen - "));
    EXPECT_EQ(send->DisplayMandant(), Ansi("Eigene Praxis"));
    EXPECT_EQ(send->DisplayTeilnehmer(), Ansi("Labor Köln"));
    EXPECT_EQ(send->DisplaySendJobType(), "Laborauftrag");
    // DisplayPatient already ends in " - ", and DisplayString adds its own separator before the
    // partner, hence the two dashes in a row.
    EXPECT_EQ(send->DisplayString(), Ansi("Eigen, Jürgen -  - Labor Köln"));
    // An identifier that matches no row must give an empty text, not the name found a moment ago.
    send->SetPatientenID("unbekannt");
    EXPECT_EQ(send->DisplayPatient(), "");

    TReceiveJob* receive = ReceiveJobs->Add();
    receive->SetPatientenID(Own->ID());
    receive->SetMandantenID(OwnPractice->ID());
    receive->SetTeilnehmerID(Partner->ID());
    // The job was given Own's identifier, yet the name is that of the received row. The partner
    // below is the same as for the send job, since both sides look in the one Teilnehmers table.
    EXPECT_EQ(receive->DisplayPatient(), Ansi("Fremd, Eva - "));
    EXPECT_EQ(receive->DisplayMandant(), Ansi("Einsender Süd"));
    EXPECT_EQ(receive->DisplayTeilnehmer(), Ansi("Labor Köln"));
    EXPECT_EQ(receive->DisplayReceiveJobType(), "Laborauftrag");

    // For result jobs the plain names read the received tables and the names with Receiver read
    // the own tables, so BSNR 222 belongs to DisplayMandantenBSNR and 111 to
    // DisplayReceiverMandantenBSNR.
    TBefundJob* befund = BefundJobs->Add();
    befund->SetPatientenID(Own->ID());
    befund->SetMandantenID(OwnPractice->ID());
    EXPECT_EQ(befund->DisplayPatient(), Ansi("Fremd, Eva - "));
    EXPECT_EQ(befund->DisplayReceiverPatient(), Ansi("Eigen, Jürgen - "));
    EXPECT_EQ(befund->DisplayMandant(), Ansi("Einsender Süd"));
    EXPECT_EQ(befund->DisplayReceiverMandant(), Ansi("Eigene Praxis"));
    EXPECT_EQ(befund->DisplayMandantenBSNR(), "222");
    EXPECT_EQ(befund->DisplayReceiverMandantenBSNR(), "111");
    EXPECT_EQ(befund->DisplayBefundJobType(), "Laborbefund");
    EXPECT_EQ(befund->DisplayAbrufstatus(), "kein Abruf");
}

// The lists sort by the display texts through the run-time property access.
TEST_F(JobsFixture, DisplayTextsAreReadableByName)
{
    TSendJob* send = SendJobs->Add();
    send->SetTeilnehmerID(Partner->ID());
    const TFieldInfo* field = TSendJob::StaticClassInfo().FindField("DisplayTeilnehmer", true);
    ASSERT_NE(field, nullptr);
    // A display field can be found and read by name, but it is not marked as persisted. Renaming
    // one of these properties breaks the callers that ask for it by text, which the compiler
    // cannot notice.
    EXPECT_FALSE(field->Persisted);
    EXPECT_EQ(field->Accessor().GetAnsi(*send), Ansi("Labor Köln"));
    for (const char* name :
         {"DisplayPatient", "DisplaySendJobType", "DisplayMandant", "DisplayVersandstatus"})
        EXPECT_NE(TSendJob::StaticClassInfo().FindField(name, true), nullptr) << name;
    for (const char* name :
         {"DisplayPatient", "DisplayReceiveJobType", "DisplayTeilnehmer", "DisplayMandant"})
        EXPECT_NE(TReceiveJob::StaticClassInfo().FindField(name, true), nullptr) << name;
    for (const char* name :
         {"DisplayMandant", "DisplayReceiverMandant", "DisplayMandantenBSNR", "DisplayReceiverMandantenBSNR",
          "DisplayPatient", "DisplayReceiverPatient", "DisplayBefundJobType", "DisplayAbrufstatus"})
        EXPECT_NE(TBefundJob::StaticClassInfo().FindField(name, true), nullptr) << name;
}

TEST_F(JobsFixture, CountsForTheViews)
{
    // Rows 0 and 1 belong to Own and row 2 to "X", which gives the count of 2 checked below.
    for (int i = 0; i < 3; ++i)
        SendJobs->Add()->SetPatientenID(i < 2 ? Own->ID() : QByteArray("X"));
    SendJobs->Add()->SetPatientenID(Own->ID().toLower()); // exact comparison: not counted
    EXPECT_EQ(SendJobs->CalcAufträge(Own), 2);
    EXPECT_EQ(SendJobs->CalcAufträge(nullptr), 0);

    // One row has just a sender and the other just a patient, so each count can find only its own
    // row and a mix-up of the two fields would show.
    ReceiveJobs->Add()->SetMandantenID(ReceivedPractice->ID());
    ReceiveJobs->Add()->SetPatientenID(Received->ID());
    EXPECT_EQ(ReceiveJobs->CalcEinsenderAufträge(ReceivedPractice), 1);
    EXPECT_EQ(ReceiveJobs->CalcPatientAufträge(Received), 1);

    BefundJobs->Add()->SetPatientenID(Received->ID());
    EXPECT_EQ(BefundJobs->CalcAufträge(Received), 1);

    // The counts follow the table: a job moved to another patient, one
    // deleted, one added, a table read anew.
    SendJobs->GetItem(2)->SetPatientenID(Own->ID());
    // Row 2 moved from "X" to Own, so rows 0 to 2 now count; row 3 still holds the lower-case
    // identifier and stays out.
    EXPECT_EQ(SendJobs->CalcAufträge(Own), 3);
    SendJobs->Delete(0);
    EXPECT_EQ(SendJobs->CalcAufträge(Own), 2);
    SendJobs->Add()->SetPatientenID(Own->ID());
    EXPECT_EQ(SendJobs->CalcAufträge(Own), 3);
    const QByteArray bytes = SendJobs->SaveToString();
    SendJobs->Clear();
    // Clearing must drop the count to 0 at once, and reading the saved bytes must bring back 3, so
    // a count kept from before either step would fail here.
    EXPECT_EQ(SendJobs->CalcAufträge(Own), 0);
    ASSERT_TRUE(SendJobs->LoadFromString(bytes));
    EXPECT_EQ(SendJobs->CalcAufträge(Own), 3);
    BefundJobs->GetItem(0)->SetPatientenID("Y");
    EXPECT_EQ(BefundJobs->CalcAufträge(Received), 0);
    // Received orders likewise, by sender and by patient; exact comparison.
    ReceiveJobs->Insert(0)->SetMandantenID(ReceivedPractice->ID());
    // After the insertion in front the rows are: 0 and 1 with the sender, 2 with the patient, 3
    // with the lower-case sender. Two of them match.
    ReceiveJobs->Add()->SetMandantenID(ReceivedPractice->ID().toLower());
    EXPECT_EQ(ReceiveJobs->CalcEinsenderAufträge(ReceivedPractice), 2);
    // Row 2 now has a sender as well as its patient, so it adds to the sender count (2 to 3) and
    // stays in the patient count. Deleting it below must lower both: 3 to 2 and 1 to 0.
    ReceiveJobs->GetItem(2)->SetMandantenID(ReceivedPractice->ID());
    EXPECT_EQ(ReceiveJobs->CalcEinsenderAufträge(ReceivedPractice), 3);
    EXPECT_EQ(ReceiveJobs->CalcPatientAufträge(Received), 1);
    ReceiveJobs->Delete(2);
    EXPECT_EQ(ReceiveJobs->CalcEinsenderAufträge(ReceivedPractice), 2);
    EXPECT_EQ(ReceiveJobs->CalcPatientAufträge(Received), 0);
    EXPECT_EQ(ReceiveJobs->CalcPatientAufträge(nullptr), 0);
}

// Order numbers are compared exactly, so "A-1" and "a-1" are different rows, while identifiers are
// found in either case. An empty order number finds the row that has none (#2), but an empty
// identifier finds nothing.
TEST(ReceiveJobs, LookupByOrderNumber)
{
    TReceiveJobs table;
    table.Add()->SetAuftragsnummer("A-1");
    table.Add()->SetAuftragsnummer("a-1");
    table.Add();
    // Turns the found row into its position as text, so that a case can name the expected row; a
    // result that is not in the table reads as "none".
    const auto row = [&](const TReceiveJob* found) {
        const int index = table.IndexOf(found);
        return index >= 0 ? '#' + QByteArray::number(index) : QByteArray("none");
    };
    const TLookupOps ops = {
        {"ReceiveJobOfAuftragsnummer",
         [&](const QByteArray& k) { return row(table.ReceiveJobOfAuftragsnummer(k)); }},
        {"ReceiveJobOfID", [&](const QByteArray& k) { return row(table.ReceiveJobOfID(k)); }},
    };
    const QByteArray id = table.GetItem(1)->ID();
    // Identifiers are made at run time and cannot stand in the list of cases. The last argument
    // therefore replaces "@1l" by the lower-case identifier of row 1 and passes other keys through
    // unchanged.
    RunLookupCases(ops,
                   {
                       {"ReceiveJobOfAuftragsnummer", "a-1", "#1"},
                       {"ReceiveJobOfAuftragsnummer", "A-1", "#0"},
                       {"ReceiveJobOfAuftragsnummer", "A-", "none"},
                       {"ReceiveJobOfAuftragsnummer", "", "#2"},
                       {"ReceiveJobOfID", "@1l", "#1"},
                       {"ReceiveJobOfID", "", "none"},
                   },
                   [&](const char* k) { return QByteArray(k) == "@1l" ? id.toLower() : QByteArray(k); });
}

TEST(BefundJobs, ResultsAndFetchesOfAnOrderNumber)
{
    TBefundJobs table;
    const auto add = [&](const char* Nummer, double Created, double Abruf) {
        TBefundJob* job = table.Add();
        job->SetAuftragsnummer(Nummer);
        job->SetCreated(Created);
        job->SetAbruf(Abruf);
    };
    // The 59 seconds are cut off, not rounded: the expected text is 14:07. The rows "42 " and "4"
    // further down must not match "42", as the whole text is compared.
    add("42", DateTime(2024, 3, 5, 14, 7, 59), 1.0);
    add("43", DateTime(2024, 3, 6), 0);
    add("42", DateTime(2024, 12, 31, 23, 59), DateTime(2025, 1, 2));
    add("42 ", DateTime(2024, 3, 7), DateTime(2025, 1, 2));
    add("4", DateTime(2024, 3, 8), DateTime(2025, 1, 2));

    EXPECT_EQ(table.AnzahlBefundeOfAuftragsnummer("42"), 2);
    EXPECT_EQ(table.BefundeStringOfAuftragsnummer("42", "; "), "05.03.2024 14:07; 31.12.2024 23:59");
    EXPECT_EQ(table.AnzahlAbrufeOfAuftragsnummer("42"), 1); // an Abruf of exactly 1.0 is no fetch
    // The text lists when the fetched result was created, not when it was fetched: the row's Abruf
    // is 02.01.2025, but 31.12.2024 23:59 is expected.
    EXPECT_EQ(table.AbrufeStringOfAuftragsnummer("42", "; "), "31.12.2024 23:59");
    EXPECT_EQ(table.AnzahlBefundeOfAuftragsnummer("99"), 0);
    EXPECT_EQ(table.BefundeStringOfAuftragsnummer("99", "; "), "");

    // A result without creation time still takes its place between delimiters.
    add("42", 0, 0);
    EXPECT_EQ(table.BefundeStringOfAuftragsnummer("42", "|"), "05.03.2024 14:07|31.12.2024 23:59|");

    // The answers follow rows that change or go.
    table.GetItem(1)->SetAuftragsnummer("42");
    // Row 1 changed from "43" to "42" and joins rows 0, 2 and the one added last, which makes
    // four.
    EXPECT_EQ(table.AnzahlBefundeOfAuftragsnummer("42"), 4);
    table.Delete(0);
    // With the first row gone, the former "43" row leads the list; its creation time is a plain
    // date and prints as 00:00. The row without a creation time still leaves the closing
    // delimiter.
    EXPECT_EQ(table.BefundeStringOfAuftragsnummer("42", "|"), "06.03.2024 00:00|31.12.2024 23:59|");
    table.GetItem(0)->SetAbruf(DateTime(2025, 1, 3));
    EXPECT_EQ(table.AnzahlAbrufeOfAuftragsnummer("42"), 2);
}

// The positions of an order number's results follow every kind of change of
// the table, each answered as a fresh walk of the rows would answer it.
TEST(BefundJobs, PositionsOfAnOrderNumberFollowEveryChange)
{
    // "22" is asked for from the start although no row has it until the second step, so an answer
    // of "no rows" must also be given up when one appears. It also checks that "2" does not match
    // "22".
    TBefundJobs table;
    const QList<QByteArray> numbers = {"1", "2", "3", "22"};
    // Each row known by its creation day in the answers.
    int made = 0;
    const auto add = [&](const char* Number) {
        TBefundJob* job = table.Add();
        job->SetAuftragsnummer(Number);
        // Each call of add gives the next day, starting at 45001, so a wrong or misplaced row
        // changes the text even when the number of rows is right.
        job->SetCreated(45000 + ++made);
    };
    for (int i = 0; i < 12; ++i)
        add(numbers[i % 3]);
    // A copy of the table has never been asked: its answers are a fresh walk's.
    const auto expectFresh = [&](const char* Step) {
        // Made anew on each call, so nothing is carried over from earlier steps. The table itself
        // is asked after every step, so the next change always meets a table that has already
        // answered for all four numbers.
        TBefundJobs fresh;
        fresh.Assign(&table);
        for (const QByteArray& number : numbers) {
            EXPECT_EQ(table.BefundeStringOfAuftragsnummer(number, "|"),
                      fresh.BefundeStringOfAuftragsnummer(number, "|"))
                << Step << " " << number.constData();
            EXPECT_EQ(table.AnzahlBefundeOfAuftragsnummer(number),
                      fresh.AnzahlBefundeOfAuftragsnummer(number))
                << Step << " " << number.constData();
        }
    };
    using TStep = std::pair<const char*, std::function<void()>>;
    // The steps run in this order on the same table, and each builds on the rows the earlier ones
    // left. Moving or removing a step changes which rows the later positions mean.
    const TStep steps[] = {
        {"first", [] {}},
        {"one edited", [&] { table.GetItem(4)->SetAuftragsnummer("3"); }},
        {"edited to a new number", [&] { table.GetItem(0)->SetAuftragsnummer("22"); }},
        {"one added", [&] { add("1"); }},
        {"first deleted", [&] { table.Delete(0); }},
        {"last deleted", [&] { table.Delete(table.Count() - 1); }},
        {"deleted and added",
         [&] {
             // One row goes and one comes, so the row count is the same as before; comparing
             // counts would not reveal the change.
             table.Delete(3);
             add("2");
         }},
        {"edited within a bracket",
         [&] {
             // Both edits fall between BeginUpdate and EndUpdate, and the table is next asked
             // after the bracket has closed. Neither edit may be lost on the way.
             table.BeginUpdate();
             table.GetItem(2)->SetAuftragsnummer("1");
             table.GetItem(5)->SetAuftragsnummer("2");
             table.EndUpdate();
         }},
        // Rows edited, added and taken from the end, one after the other.
        {"edited, added and the last deleted",
         [&] {
             // The table is not asked between these changes. The row deleted is the "1" just
             // added, so the last edit turns the added "3" into a "2".
             table.GetItem(1)->SetAuftragsnummer("22");
             add("3");
             add("1");
             table.Delete(table.Count() - 1);
             table.GetItem(table.Count() - 1)->SetAuftragsnummer("2");
         }},
        // Every row after it moves.
        {"inserted in front",
         [&] {
             TBefundJob* job = table.Insert(0);
             job->SetAuftragsnummer("1");
             job->SetCreated(45100);
         }},
        {"sorted", [&] { table.Sort("Auftragsnummer"); }},
        {"reloaded",
         [&] {
             // The three new rows get the days 46001 to 46003, since Count already includes the
             // row just added. No day from before the load can appear in a correct answer.
             TBefundJobs other;
             for (const char* number : {"3", "3", "1"}) {
                 other.Add()->SetAuftragsnummer(number);
                 other.GetItem(other.Count() - 1)->SetCreated(46000 + other.Count());
             }
             ASSERT_TRUE(table.LoadFromString(other.SaveToString()));
         }},
        {"all deleted",
         [&] {
             while (table.Count() > 0)
                 table.Delete(0);
         }},
        {"added to an empty table", [&] { add("2"); }},
    };
    // The first step changes nothing, so the starting rows are checked before any edit.
    for (const auto& [step, change] : steps) {
        change();
        expectFresh(step);
    }
}

// The two tables clear different things: send jobs lose the count and the flag but keep
// BefundeString, while receive jobs lose both texts and both counts too.
TEST(Jobs, ClearCacheOfEachTable)
{
    TSendJobs sendJobs;
    TSendJob* s = sendJobs.Add();
    s->Befunde = 2;
    s->BefundeString = "x";
    s->BefundeBerechnet = true;
    sendJobs.ClearCache();
    EXPECT_EQ(s->Befunde, 0);
    EXPECT_FALSE(s->BefundeBerechnet);
    EXPECT_EQ(s->BefundeString, "x"); // kept

    TReceiveJobs receiveJobs;
    TReceiveJob* r = receiveJobs.Add();
    r->Befunde = 2;
    r->BefundeString = "x";
    r->BefundeBerechnet = true;
    r->Abrufe = 1;
    r->AbrufeString = "y";
    receiveJobs.ClearCache();
    EXPECT_EQ(r->Befunde, 0);
    EXPECT_EQ(r->BefundeString, "");
    EXPECT_FALSE(r->BefundeBerechnet);
    EXPECT_EQ(r->Abrufe, 0);
    EXPECT_EQ(r->AbrufeString, "");
}

TEST(Jobs, AddNotifiesTheTableOnceMore)
{
    TSendJobs sendJobs;
    TReceiveJobs receiveJobs;
    TBefundJobs befundJobs;
    // The counters are attached before the rows are added. Each Add must then notify its table
    // twice, so whatever reacts to a change runs twice for one new row.
    TChangeCounter sent(sendJobs);
    TChangeCounter received(receiveJobs);
    TChangeCounter results(befundJobs);
    sendJobs.Add();
    receiveJobs.Add();
    befundJobs.Add();
    EXPECT_EQ(sent.Count, 2);
    EXPECT_EQ(received.Count, 2);
    EXPECT_EQ(results.Count, 2);
}

// A pushed job replaces the row with its identifier, lab order included.
TEST(Jobs, MergeBytesCarriesTheLabOrder)
{
    TSendJobs table;
    TSendJob* existing = table.Add();
    TSendJob pushed(nullptr);
    pushed.SetID(existing->ID());
    pushed.SetVersandStatus(VersandStatusAnstoßen);
    pushed.Laborauftrag()->SetNachname(Ansi("Größe"));
    pushed.Laborauftrag()->SetTSH(true);
    // Starts as true, so that the false checked below must have been written by MergeBytes.
    bool added = true;
    ASSERT_TRUE(table.MergeBytes(pushed.SaveToString(), added));
    EXPECT_FALSE(added);
    // The pointer taken before the merge is still used: the row's object is filled with the pushed
    // values, not exchanged for another. Code that holds a row relies on this.
    EXPECT_EQ(existing->VersandStatus(), VersandStatusAnstoßen);
    EXPECT_EQ(existing->Laborauftrag()->Nachname(), Ansi("Größe"));
    EXPECT_TRUE(existing->Laborauftrag()->TSH());

    TReceiveJobs receiveJobs;
    TBefundJobs befundJobs;
    ASSERT_TRUE(receiveJobs.MergeBytes(TReceiveJob(nullptr).SaveToString(), added));
    EXPECT_TRUE(added);
    ASSERT_TRUE(befundJobs.MergeBytes(TBefundJob(nullptr).SaveToString(), added));
    EXPECT_TRUE(added);
}

// Send and receive job records differ after FileName: one cannot be read as
// the other and keep its lab order.
TEST(Jobs, SendAndReceiveJobRecordsAreNotInterchangeable)
{
    // Either outcome is accepted: the read fails, or it succeeds without carrying the form type
    // across. "XYZ" differs from the default "10A", so a default cannot be mistaken for a value
    // that was read.
    TSendJob send(nullptr);
    send.Laborauftrag()->SetNachname("Abc");
    send.Laborauftrag()->SetFormularTyp("XYZ");
    TReceiveJob receive(nullptr);
    const bool read = receive.LoadFromString(send.SaveToString());
    EXPECT_TRUE(!read || receive.Laborauftrag()->FormularTyp() != "XYZ");
}

// A job record that ends early reads with the later fields at their defaults.
TEST(Jobs, ShorterRecordKeepsTheLaterDefaults)
{
    TBefundJob written(nullptr);
    written.SetAuftragsnummer("77");
    written.SetEingang(45000);
    QByteArray bytes = written.SaveToString();
    bytes.chop(8 + 8 + 4 + 4); // Gesendet, Eingang, ErrorText and IsCorrupted
    // A record begins with the position where it ends, in 4 bytes. After the 24 bytes are cut off,
    // this must be set to the new size, or it would point past the data.
    const qint32 end = qint32(bytes.size());
    bytes.replace(0, 4, QByteArray(reinterpret_cast<const char*>(&end), 4));
    TBefundJob read(nullptr);
    // Set before the read to show that a missing field is left as the object had it: IsCorrupted
    // stays true and is not reset to false.
    read.SetIsCorrupted(true);
    ASSERT_TRUE(read.LoadFromString(bytes));
    EXPECT_EQ(read.Auftragsnummer(), "77");
    EXPECT_EQ(read.Eingang(), 0);
    EXPECT_TRUE(read.IsCorrupted());
}

namespace {

// Bytes cut after Size, with the record starting at At ending there.
QByteArray CutRecord(const QByteArray& Bytes, qsizetype At, qsizetype Size)
{
    QByteArray cut = Bytes.left(Size);
    const qint32 end = qint32(Size);
    cut.replace(At, 4, QByteArray(reinterpret_cast<const char*>(&end), 4));
    return cut;
}

// A job record read by its table or merged as a pushed row: what the record
// holds stays as it was written, even a Created of 0 and an empty MessageID;
// only what a shorter record lacks gets the values of a new job (now, a new
// MessageID, a new form created now).
template <class Table, class Job> void ReadJobsTakeOnlyWhatTheRecordLacks()
{
    // Two different times, so that a stamp shows whether it came from the record (written) or was
    // set during the read (reading).
    const double written = DateTime(2024, 7, 1, 12);
    const double reading = DateTime(2025, 3, 4, 5);
    Job job(nullptr);
    job.SetCreated(0);
    job.SetMessageID(QByteArray());
    job.Laborauftrag()->SetCreated(written);
    job.Laborauftrag()->SetFormularTyp("12B");
    const QByteArray whole = job.SaveToString();
    // The record cut just before MessageID: where it first differs from one
    // with a MessageID (after the end position).
    Job other(nullptr);
    // Assign copies the identifiers and times too, so the two records differ in MessageID and in
    // what follows from its length.
    other.Assign(&job);
    other.SetMessageID("X");
    const QByteArray otherBytes = other.SaveToString();
    // Starts behind the end position, which differs because the other record is one byte longer.
    // The first difference after it is the length of MessageID, 0 against 1, so the cut falls
    // before that field.
    qsizetype cut = 4;
    while (cut < whole.size() && whole[cut] == otherBytes[cut])
        ++cut;
    // If no difference were found, nothing would be cut and the short record would be a complete
    // one.
    ASSERT_LT(cut, whole.size());
    // The same in a table of one row, after its row count.
    Table table;
    table.Add()->Assign(&job);
    const QByteArray wholeTable = table.SaveToString();

    // Set after everything has been saved, so a time equal to reading can only have been given
    // during the read.
    TScopedFixedClock clock(reading);
    for (const bool merged : {false, true}) {
        SCOPED_TRACE(merged ? "merged" : "loaded");
        // MergeBytes takes a single record without a row count, LoadFromString a whole table. In
        // the table the record starts 4 bytes later, so its start and its cut both move by 4.
        const auto read = [&](bool Whole, Table& Into) {
            bool added = false;
            if (merged)
                return Into.MergeBytes(Whole ? whole : CutRecord(whole, 0, cut), added);
            return Into.LoadFromString(Whole ? wholeTable : CutRecord(wholeTable, 4, 4 + cut));
        };
        Table complete;
        ASSERT_TRUE(read(true, complete));
        ASSERT_EQ(complete.Count(), 1);
        const Job& kept = *complete.GetItem(0);
        EXPECT_EQ(kept.ID(), job.ID());
        EXPECT_EQ(kept.GUID(), job.GUID());
        EXPECT_EQ(kept.Created(), 0);
        EXPECT_TRUE(kept.MessageID().isEmpty());
        EXPECT_EQ(kept.Laborauftrag()->Created(), written);
        EXPECT_EQ(kept.Laborauftrag()->FormularTyp(), "12B");

        Table cutShort;
        ASSERT_TRUE(read(false, cutShort));
        ASSERT_EQ(cutShort.Count(), 1);
        const Job& filled = *cutShort.GetItem(0);
        EXPECT_EQ(filled.ID(), job.ID());
        // Created is stored before the cut, so its 0 counts as a stored value and is not replaced.
        // MessageID and the form come after the cut and get the values of a new job.
        EXPECT_EQ(filled.Created(), 0);
        EXPECT_TRUE(IsIdentifier(filled.MessageID()));
        EXPECT_EQ(filled.Laborauftrag()->Created(), reading);
        EXPECT_EQ(filled.Laborauftrag()->FormularTyp(), "10A");
    }
}

} // namespace

// A failed ASSERT inside the template leaves only that call, so the receive jobs are still checked
// when the send jobs fail. The blocks end each trace before the next begins.
TEST(Jobs, ReadJobsTakeOnlyWhatTheRecordLacks)
{
    {
        SCOPED_TRACE("send jobs");
        ReadJobsTakeOnlyWhatTheRecordLacks<TSendJobs, TSendJob>();
    }
    {
        SCOPED_TRACE("receive jobs");
        ReadJobsTakeOnlyWhatTheRecordLacks<TReceiveJobs, TReceiveJob>();
    }
}

// Rows of the other tables whose new rows are stamped with the clock keep the
// stored stamp, even 0, when read.
TEST(Jobs, ReadRowsKeepTheirStoredCreated)
{
    // The clock gives a time other than 0, so a row stamped again while being read would not show
    // the stored 0.
    TScopedFixedClock clock(DateTime(2025, 3, 4, 5));
    const auto check = [](auto& Written, auto& Read) {
        auto* row = Written.Add();
        row->SetCreated(0);
        ASSERT_TRUE(Read.LoadFromString(Written.SaveToString()));
        ASSERT_EQ(Read.Count(), 1);
        EXPECT_EQ(Read.GetItem(0)->Created(), 0);
        EXPECT_EQ(Read.GetItem(0)->ID(), row->ID());
    };
    TPatienten patients, readPatients;
    check(patients, readPatients);
    TBefundJobs results, readResults;
    check(results, readResults);
}

// Rows read one after another share a text equal to the previous row's, in
// the job and in its form, and keep their own where it differs (also in
// length only or in content only).
TEST(Jobs, ReadRowsShareTextsEqualToThePreviousRow)
{
    // Each row differs from the one before in a chosen way: row 2 in the last digit of BSNR, row 3
    // in the length of Krankenkasse, row 4 in both. Row 5 repeats the BSNR of row 3, not of row 4,
    // so it must not share it with its neighbour.
    const struct
    {
        const char* BSNR;
        const char* Krankenkasse;
    } rows[] = {
        {"123456700", "AOK Rheinland"},
        {"123456700", "AOK Rheinland"},
        {"123456701", "AOK Rheinland"},
        {"123456701", "AOK Rheinlan"},
        {"", "BKK Mitte"},
        {"123456701", "BKK Mitte"},
    };
    TSendJobs written;
    for (const auto& r : rows) {
        TSendJob* job = written.Add();
        job->SetBSNR(r.BSNR);
        job->Laborauftrag()->SetKrankenkasse(r.Krankenkasse);
    }
    TSendJobs read;
    ASSERT_TRUE(read.LoadFromString(written.SaveToString()));
    ASSERT_EQ(read.Count(), int(std::size(rows)));
    for (int i = 0; i < read.Count(); ++i) {
        SCOPED_TRACE(i);
        const TSendJob& job = *read.GetItem(i);
        EXPECT_EQ(job.BSNR(), rows[i].BSNR);
        EXPECT_EQ(job.Laborauftrag()->Krankenkasse(), rows[i].Krankenkasse);
        EXPECT_EQ(job.ID(), written.GetItem(i)->ID());
        if (i == 0)
            continue;
        const TSendJob& previous = *read.GetItem(i - 1);
        const bool sameBSNR = qstrcmp(rows[i].BSNR, rows[i - 1].BSNR) == 0 && *rows[i].BSNR;
        // Equal addresses mean that both rows use one buffer, not just equal text. The check works
        // both ways: rows 1 and 3 must share BSNR, and rows 2, 4 and 5 must not.
        EXPECT_EQ(job.BSNR().constData() == previous.BSNR().constData(), sameBSNR);
        const bool sameKasse = qstrcmp(rows[i].Krankenkasse, rows[i - 1].Krankenkasse) == 0;
        EXPECT_EQ(job.Laborauftrag()->Krankenkasse().constData() ==
                      previous.Laborauftrag()->Krankenkasse().constData(),
                  sameKasse);
    }
}
