// The rules of the practice's own lab orders: a new order, the take-over of
// the practice software's patient, the practice choice and its order number,
// the period filter and the context menu by send state.
#include "client/model/SendJobOrderUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/DateFormat.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

using namespace SendJobOrderUtils;

// Gives a calendar date as the day number the tables store, a double whose fraction is the time of
// day: adding 15.0 / 24 means 15:00 on that date.
double Day(int Y, int M, int D)
{
    return DateFormat::FromQDate(QDate(Y, M, D));
}

// One row's worth of patient data, used both to fill the table and to describe an import. Texts
// are bytes in the tables' code page, hence \xFC and \xDF rather than UTF-8.
struct TStored
{
    const char* EGK;
    const char* AISID;
    const char* Vorname;
    const char* Nachname;
    double Geburtsdatum;
};

// Three stored patients, one empty order and one import patient. The tests name the stored
// patients by their index, so the order in which SetUp adds them matters.
class TakeOverTest : public ::testing::Test
{
protected:
    // Only adds and never clears. A test that calls it again must empty both tables first, or the
    // three patients would stand there twice and the expected indexes and counts would no longer
    // hold.
    void SetUp() override
    {
        // Row 1 has no card number and row 2 has no practice number, so a key that is empty in the
        // import must not be taken as equal to an empty one here.
        const TStored stored[] = {
            {"A111", "17", "Anna", "Berg", Day(1960, 3, 1)},
            {"", "42", "J\xFCrgen", "Wei\xDF", Day(1970, 4, 2)},
            {"C333", "", "Max", "Roth", Day(1980, 5, 3)},
        };
        for (const TStored& s : stored) {
            TPatient* p = Patienten.Add();
            p->SetVersichertenNummer(s.EGK);
            p->SetAISID(s.AISID);
            p->SetVorname(s.Vorname);
            p->SetNachname(s.Nachname);
            p->SetGeburtsdatum(s.Geburtsdatum);
            // The same practice and doctor number for all three, unlike any number an order or
            // import brings, so a kept number can be told from one written over it.
            p->SetBSNR("999999900");
            p->SetLANR("888888801");
        }
        Job = Jobs.Add();
    }

    // Refills the one import patient and returns a reference to it, so a second call changes what
    // the first returned. Fields not passed here, such as BSNR or Strasse, keep what an earlier
    // call site set.
    TPatient& Import(const char* EGK, const char* AISID, const char* Vorname, const char* Nachname,
                     double Geburtsdatum)
    {
        ImportPatient.SetVersichertenNummer(EGK);
        ImportPatient.SetAISID(AISID);
        ImportPatient.SetVorname(Vorname);
        ImportPatient.SetNachname(Nachname);
        ImportPatient.SetGeburtsdatum(Geburtsdatum);
        return ImportPatient;
    }

    TPatienten Patienten;
    // Not a row of Patienten: a take-over that finds nobody has to add a row and copy the data
    // there.
    TPatient ImportPatient{nullptr};
    TSendJobs Jobs;
    // Points to the row in Jobs that SetUp added last; after Jobs.Clear() it must be set anew
    // before use.
    TSendJob* Job = nullptr;
};

TEST_F(TakeOverTest, FindsThePatientByCardThenPracticeNumberThenNamesAndBirthDate)
{
    // One import and the stored row it must lead to, with the rule that must have found it.
    struct TCase
    {
        const char* Name;
        TStored Import;
        int Expected; // index in the table, -1: a new patient
        TTakeOverMatch Match;
    };
    const double roth = Day(1980, 5, 3);
    // In the first case every key points to another row: card A111 to row 0, number 42 to row 1,
    // name and birth date to row 2. The index found therefore shows which key won. The last case
    // leaves out first name and birth date, so that only the card number's case could decide.
    const TCase cases[] = {
        {"card number wins over the others",
         {"A111", "42", "Max", "Roth", roth},
         0,
         TTakeOverMatch::VersichertenNummer},
        {"unknown card: practice number", {"Z999", "42", "Max", "Roth", roth}, 1, TTakeOverMatch::AISID},
        {"no numbers: names and birth date", {"", "", "Max", "Roth", roth}, 2, TTakeOverMatch::Stammdaten},
        {"unknown numbers fall through to the names",
         {"Z999", "77", "Max", "Roth", roth},
         2,
         TTakeOverMatch::Stammdaten},
        {"names ignore case", {"", "", "max", "ROTH", roth}, 2, TTakeOverMatch::Stammdaten},
        {"birth time of day ignored", {"", "", "Max", "Roth", roth + 0.5}, 2, TTakeOverMatch::Stammdaten},
        {"another birth date", {"", "", "Max", "Roth", roth + 1}, -1, TTakeOverMatch::NewPatient},
        {"no birth date", {"", "", "Max", "Roth", 0}, -1, TTakeOverMatch::NewPatient},
        {"no first name", {"", "", "", "Roth", roth}, -1, TTakeOverMatch::NewPatient},
        {"card number compared exactly", {"a111", "", "", "Berg", 0}, -1, TTakeOverMatch::NewPatient},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A case that ends in a new patient leaves a fourth row, and each take-over writes into
        // the order. Both tables are emptied before SetUp fills them, so each case starts with
        // three patients and an order without one.
        Patienten.Clear();
        Jobs.Clear();
        SetUp();
        const int before = Patienten.Count();
        const TTakeOver t = TakeOverPatient(
            Patienten,
            Import(c.Import.EGK, c.Import.AISID, c.Import.Vorname, c.Import.Nachname, c.Import.Geburtsdatum),
            *Job);
        EXPECT_EQ(t.Match, c.Match);
        ASSERT_NE(t.Patient, nullptr);
        EXPECT_EQ(Job->PatientenID(), t.Patient->ID());
        if (c.Expected >= 0) {
            // Compares addresses: the result must be the table's own row, not a copy with equal
            // fields.
            EXPECT_EQ(t.Patient, Patienten.GetItem(c.Expected));
            EXPECT_EQ(Patienten.Count(), before);
        } else {
            EXPECT_EQ(Patienten.Count(), before + 1);
            EXPECT_EQ(t.Patient->Nachname(), QByteArray(c.Import.Nachname));
        }
    }
}

// For the practice number the order comes first, then the import, then what is stored; for the
// doctor's number the cases try the order and then what is stored.
TEST_F(TakeOverTest, KeepsThePatientsNumbersWhereOrderAndFileHaveNone)
{
    struct TCase
    {
        const char* Name;
        const char* JobBSNR;
        const char* JobLANR;
        const char* FileBSNR;
        const char* ExpectedBSNR;
        const char* ExpectedLANR;
    };
    const TCase cases[] = {
        {"order numbers win", "381234500", "123456701", "", "381234500", "123456701"},
        {"order without doctor keeps the stored doctor", "381234500", "", "", "381234500", "888888801"},
        {"neither: both stored ones kept", "", "", "", "999999900", "888888801"},
        {"the file's number where the order has none", "", "", "555555500", "555555500", "888888801"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Job->SetBSNR(c.JobBSNR);
        Job->SetLANR(c.JobLANR);
        // Card A111 alone leads to row 0; the missing birth date rules out a match by name.
        TPatient& import = Import("A111", "", "Anna", "Berg", 0);
        import.SetBSNR(c.FileBSNR);
        TPatient* stored = Patienten.GetItem(0);
        // The take-over writes into this row. Without the reset, the second case would find doctor
        // 123456701 left by the first instead of 888888801.
        stored->SetBSNR("999999900");
        stored->SetLANR("888888801");
        EXPECT_EQ(TakeOverPatient(Patienten, import, *Job).Patient, stored);
        EXPECT_EQ(stored->BSNR(), QByteArray(c.ExpectedBSNR));
        EXPECT_EQ(stored->LANR(), QByteArray(c.ExpectedLANR));
    }
}

TEST_F(TakeOverTest, ANewPatientIsACopyWithAnIdentifierOfItsOwn)
{
    Job->SetBSNR("381234500");
    TPatient& import = Import("N1", "501", "Eva", "Neu", Day(1990, 1, 2));
    import.SetStrasse("Seeweg 1");
    const TTakeOver first = TakeOverPatient(Patienten, import, *Job);
    ASSERT_EQ(first.Match, TTakeOverMatch::NewPatient);
    EXPECT_NE(first.Patient->ID(), import.ID());
    EXPECT_EQ(first.Patient->Strasse(), "Seeweg 1");
    EXPECT_EQ(first.Patient->VersichertenNummer(), "N1");
    EXPECT_EQ(first.Patient->BSNR(), "381234500");
    // The new row must be found under its new identifier, since the order refers to the patient by
    // nothing else.
    EXPECT_EQ(Patienten.PatientOfID(first.Patient->ID()), first.Patient);

    // The practice software's next patient arrives in the same import patient.
    Import("N2", "502", "Otto", "Anders", Day(1991, 2, 3));
    TSendJob* second = Jobs.Add();
    const TTakeOver other = TakeOverPatient(Patienten, import, *second);
    ASSERT_EQ(other.Match, TTakeOverMatch::NewPatient);
    EXPECT_NE(other.Patient->ID(), first.Patient->ID());
    // Had the first take-over kept the import patient itself, this name would now read "Anders".
    EXPECT_EQ(first.Patient->Nachname(), "Neu");
}

TEST_F(TakeOverTest, AnEmptyImportTakesNothingOver)
{
    // Card A111 and number 17 both belong to row 0, yet without a last name the import counts as
    // empty and no key is tried for a match.
    const TTakeOver t = TakeOverPatient(Patienten, Import("A111", "17", "Anna", "", 0), *Job);
    EXPECT_EQ(t.Patient, nullptr);
    EXPECT_EQ(t.Match, TTakeOverMatch::None);
    EXPECT_TRUE(Job->PatientenID().isEmpty());
    EXPECT_EQ(Patienten.Count(), 3);
}

TEST(SendJobOrderTest, ANewOrderTakesTheOnlyPracticeDoctorAndParticipant)
{
    struct TCase
    {
        const char* Name;
        int Mandanten;
        bool WithUser;
        int Teilnehmers;
    };
    const TCase cases[] = {
        {"one of each", 1, true, 1},
        {"practice without doctor", 1, false, 1},
        {"two practices", 2, true, 1},
        {"two participants", 1, true, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMandanten mandanten;
        for (int i = 0; i < c.Mandanten; ++i) {
            TMandant* m = mandanten.Add();
            // The practices get 381234500 and 381234501; only the first is ever expected in an
            // order.
            m->SetBSNR("38123450" + QByteArray::number(i));
            m->SetLaufendeAuftragsNummer(41);
            if (c.WithUser)
                m->Users()->Add()->SetLANR("123456701");
        }
        TTeilnehmers teilnehmers;
        for (int i = 0; i < c.Teilnehmers; ++i)
            teilnehmers.Add();
        TSendJobs jobs;
        TSendJob* job = jobs.Add();
        // Returns the practice whose counter was raised, or null when none was chosen.
        TMandant* drawn = PrepareNewOrder(*job, mandanten, teilnehmers);

        EXPECT_EQ(job->CreateMode(), CreateModeManuel);
        EXPECT_EQ(job->SendJobType(), SendJobTypeLaborauftrag);
        EXPECT_EQ(job->TeilnehmerID(), c.Teilnehmers == 1 ? teilnehmers.GetItem(0)->ID() : QByteArray());
        // With two practices the choice is left open, so no number may be drawn: the counter stays
        // at 41.
        if (c.Mandanten != 1) {
            EXPECT_EQ(drawn, nullptr);
            EXPECT_TRUE(job->MandantenID().isEmpty() && job->BSNR().isEmpty() && job->UserID().isEmpty());
            EXPECT_TRUE(job->Auftragsnummer().isEmpty());
            EXPECT_EQ(mandanten.GetItem(0)->LaufendeAuftragsNummer(), 41);
            continue;
        }
        TMandant* m = mandanten.GetItem(0);
        EXPECT_EQ(drawn, m);
        EXPECT_EQ(job->MandantenID(), m->ID());
        EXPECT_EQ(job->BSNR(), "381234500");
        // The practice number followed by the raised counter, without padding: 381234500 and 42.
        EXPECT_EQ(job->Auftragsnummer(), "38123450042");
        EXPECT_EQ(m->LaufendeAuftragsNummer(), 42);
        EXPECT_EQ(job->LANR(), c.WithUser ? QByteArray("123456701") : QByteArray());
        EXPECT_EQ(job->UserID(), c.WithUser ? m->FirstUser()->ID() : QByteArray());
    }
}

TEST(SendJobOrderTest, OnlyAChangeOfPracticeDrawsANumberAndDropsTheDoctor)
{
    TMandanten mandanten;
    TMandant* a = mandanten.Add();
    a->SetBSNR("111111100");
    a->SetLaufendeAuftragsNummer(7);
    TUser* doctor = a->Users()->Add();
    doctor->SetLANR("123456701");
    TMandant* b = mandanten.Add();
    b->SetBSNR("222222200");
    b->SetLaufendeAuftragsNummer(20);
    TSendJobs jobs;
    TSendJob* job = jobs.Add();

    EXPECT_TRUE(ChoosePractice(*job, *a));
    EXPECT_EQ(job->Auftragsnummer(), "1111111008");
    // ChoosePractice sets no doctor, so one is entered here to show when it is kept and when it is
    // dropped.
    job->SetUserID(doctor->ID());
    job->SetLANR(doctor->LANR());

    // The same practice picked again: neither the number nor the doctor moves.
    EXPECT_FALSE(ChoosePractice(*job, *a));
    EXPECT_EQ(job->Auftragsnummer(), "1111111008");
    EXPECT_EQ(a->LaufendeAuftragsNummer(), 8);
    EXPECT_EQ(job->UserID(), doctor->ID());
    EXPECT_EQ(job->LANR(), "123456701");

    EXPECT_TRUE(ChoosePractice(*job, *b));
    EXPECT_EQ(job->MandantenID(), b->ID());
    EXPECT_EQ(job->BSNR(), "222222200");
    EXPECT_EQ(job->Auftragsnummer(), "22222220021");
    EXPECT_TRUE(job->UserID().isEmpty());
    EXPECT_TRUE(job->LANR().isEmpty());
    // Leaving a practice does not give its number back: 8 stays used.
    EXPECT_EQ(a->LaufendeAuftragsNummer(), 8);
}

TEST(SendJobOrderTest, SendingNeedsTheRecipientFirstThenThePatient)
{
    TSendJobs jobs;
    TSendJob* job = jobs.Add();
    EXPECT_EQ(SendRefusal(*job), QStringLiteral("Der Empfänger fehlt!"));
    // With only the patient set, the refusal still names the recipient, which shows the order of
    // the two checks.
    job->SetPatientenID("P");
    EXPECT_EQ(SendRefusal(*job), QStringLiteral("Der Empfänger fehlt!"));
    job->SetPatientenID({});
    job->SetTeilnehmerID("T");
    EXPECT_EQ(SendRefusal(*job), QStringLiteral("Der Patient fehlt!"));
    job->SetPatientenID("P");
    // An empty text means that nothing stands against sending.
    EXPECT_TRUE(SendRefusal(*job).isEmpty());

    // Only an order on its way is locked; one already sent can be edited again.
    for (TVersandStatus s :
         {VersandStatusNone, VersandStatusAnstoßen, VersandStatusImVersand, VersandStatusVersendet}) {
        job->SetVersandStatus(s);
        EXPECT_EQ(CanEdit(*job), s != VersandStatusImVersand) << int(s);
    }
}

TEST(SendJobOrderTest, PeriodsRunFromTheirFirstDayAndOnlyTheDaysAreClosed)
{
    // Wednesday, 9 December 2026, 15:00.
    const double now = Day(2026, 12, 9) + 15.0 / 24;
    struct TCase
    {
        const char* Zeitraum;
        double Created;
        bool Passes;
    };
    // The day filters end at midnight: 0.99 of today passes, 0.1 of tomorrow does not. The week
    // starts on Monday, 7 December, and has no end, so 20 January 2027 passes too. An empty filter
    // lets everything through.
    const TCase cases[] = {
        {"Heute", Day(2026, 12, 9), true},
        {"heute", Day(2026, 12, 9) + 0.99, true},
        {"Heute", Day(2026, 12, 10) + 0.1, false},
        {"Heute", Day(2026, 12, 8) + 0.9, false},
        {"Gestern", Day(2026, 12, 8) + 0.5, true},
        {"Gestern", Day(2026, 12, 9), false},
        {"Aktuelle Woche", Day(2026, 12, 7), true},
        {"Aktuelle Woche", Day(2026, 12, 6) + 0.99, false},
        {"Aktuelle Woche", Day(2027, 1, 20), true},
        {"Aktueller Monat", Day(2026, 12, 1), true},
        {"Aktueller Monat", Day(2026, 11, 30) + 0.5, false},
        {"Aktuelles Jahr", Day(2026, 1, 1), true},
        {"Aktuelles Jahr", Day(2025, 12, 31), false},
        {"Gesamter Zeitraum", Day(2001, 1, 1), true},
        {"", Day(2001, 1, 1), true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(PassesZeitraum(c.Zeitraum, c.Created, now), c.Passes)
            << c.Zeitraum << " " << DateFormat::ToQDate(c.Created).toString().toStdString();
}

TEST(SendJobOrderTest, TheContextMenuFollowsTheSendState)
{
    struct TCase
    {
        TVersandStatus Status;
        int Selected;
        bool HasTeilnehmer;
        // The expected entries in order, joined by "|", with "-" for the separator.
        const char* Entries;
    };
    // The participant matters only for fetching a result of a sent order. With several rows
    // selected only deleting is left, whatever the state, and with none the menu is empty.
    const TCase cases[] = {
        {VersandStatusNone, 1, true, "Versenden|Bearbeiten|-|Löschen|Drucken"},
        {VersandStatusAnstoßen, 1, true, "Versand stoppen|Bearbeiten|-|Löschen|Drucken"},
        {VersandStatusImVersand, 1, true, "Bearbeiten|-|Löschen|Drucken"},
        {VersandStatusVersendet, 1, true,
         "Noch mal versenden|Befund manuell abrufen|Bearbeiten|-|Löschen|Drucken"},
        {VersandStatusVersendet, 1, false, "Noch mal versenden|Bearbeiten|-|Löschen|Drucken"},
        {VersandStatusNone, 3, true, "Löschen"},
        {VersandStatusNone, 0, true, ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MenuEntries(c.Status, c.Selected, c.HasTeilnehmer).join(u'|'), QString::fromUtf8(c.Entries))
            << int(c.Status) << " " << c.Selected;
}

} // namespace
