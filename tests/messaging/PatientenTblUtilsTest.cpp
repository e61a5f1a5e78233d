/*
 * Checks the patient table and its rows: finding a patient by each kind of key, creation and
 * change stamps, display texts, clearing, cached counts and merging a pushed record. The lookup
 * test runs over a fixture of four fixed patients; each key text is first turned into a real key,
 * given to a lookup, and the patient found is turned into its row number for comparison. The other
 * tests build their own small table or a patient without one. Where a stamp is compared, a fixed
 * clock has to be set before the call that takes the time.
 */
#include "messaging/PatientenTblUtils.h"
#include "platform/Clock.h"
#include "tests/messaging/RecordTestSupport.h"

#include <gtest/gtest.h>

using namespace RecordTestSupport;
using TestSupport::DateTime;

namespace {

// The expected results name patients by row number, "#0" to "#3", so the order of the Add calls in
// SetUp is part of every case. New patients belong at the end.
class PatientenFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 0: complete, 1: without birth date and keys, 2: born on day 1.0
        // exactly, 3: the same names as 0 on another day.
        Add("A-17", "X123456789", "Jürgen", "Österreicher", DateTime(1970, 5, 17));
        // The empty keys and the date 0 are what a careless comparison would match, so this row
        // shows that an empty key or a missing birth date finds nobody.
        Add("", "", "Ohne", "Datum", 0);
        Add("A-18", "Y1", "Früh", "Geboren", 1.0);
        // Differs from row 0 only by the case of its keys and by one day, so a lookup that wrongly
        // ignores case or day would return row 0 here.
        Add("a-17", "x123456789", "Jürgen", "Österreicher", DateTime(1970, 5, 18));
    }

    // Only the names pass through Ansi, as they contain umlauts; the keys are plain ASCII.
    void Add(const char* AISID, const char* EGK, const char* Vorname, const char* Nachname,
             double Geburtsdatum)
    {
        TPatient* p = Table.Add();
        p->SetAISID(AISID);
        p->SetVersichertenNummer(EGK);
        p->SetVorname(Ansi(Vorname));
        p->SetNachname(Ansi(Nachname));
        p->SetGeburtsdatum(Geburtsdatum);
    }

    // "@p" is patient p's identifier, "@pl" the same in lower case.
    QByteArray Key(const char* Text) const
    {
        QByteArray key = Ansi(Text);
        if (!key.startsWith('@'))
            return key;
        // Identifiers are made when a row is added and cannot be written into the cases, hence the
        // reference. For "@3l" the one digit "3" picks row 3 and the final "l" asks for lower
        // case; a single digit limits this to rows 0 to 9.
        const QByteArray id = Table.GetItem(key.mid(1, 1).toInt())->ID();
        return key.endsWith('l') ? id.toLower() : id;
    }

    // Turns a lookup result into text, so that hits and misses compare alike: row 3 gives "#3",
    // and a patient not found gives "none".
    QByteArray Row(const TPatient* Found) const
    {
        const int index = Table.IndexOf(Found);
        return index >= 0 ? '#' + QByteArray::number(index) : QByteArray("none");
    }

    TPatienten Table;
};

} // namespace

// Identifiers ignore case; AISID and insurance number match exactly and never
// for an empty key; master data: names ignoring case (umlauts too), the same
// day whatever the time, and never a patient without birth date.
TEST_F(PatientenFixture, LookupsOfThePatientTable)
{
    const TLookupOps ops = {
        {"PatientOfID", [&](const QByteArray& k) { return Row(Table.PatientOfID(k)); }},
        {"PatientOfAISID", [&](const QByteArray& k) { return Row(Table.PatientOfAISID(k)); }},
        {"PatientOfEGK", [&](const QByteArray& k) { return Row(Table.PatientOfEGK(k)); }},
        {"PatientOfStammdaten",
         [&](const QByteArray& k) {
             // "Vorname|Nachname|day count"
             const QList<QByteArray> parts = k.split('|');
             // The text must hold two bars. An empty first name still gives three parts, as in
             // "|Österreicher|...", so the index never runs past the list.
             return Row(Table.PatientOfStammdaten(parts[0], parts[1], parts[2].toDouble()));
         }},
    };
    const QByteArray born = QByteArray::number(DateTime(1970, 5, 17), 'f', 6);
    const QByteArray bornAtNoon = QByteArray::number(DateTime(1970, 5, 17, 12), 'f', 6);
    const std::string jürgenAtNoon = "jÜRGEN|österreicher|" + bornAtNoon.toStdString();
    const std::string jürgenNextDay =
        "Jürgen|Österreicher|" + QByteArray::number(DateTime(1970, 5, 18), 'f', 6).toStdString();
    const std::string jürgen = "Jürgen|Österreicher|" + born.toStdString();
    const std::string noFirstName = "|Österreicher|" + born.toStdString();
    // The cases hold bare pointers from c_str, so the strings above must live until this call
    // returns. Every key passes through Key first, which also converts the umlauts.
    RunLookupCases(ops,
                   {
                       {"PatientOfID", "@3", "#3"},
                       {"PatientOfID", "@3l", "#3"},
                       {"PatientOfID", "", "none"},
                       {"PatientOfAISID", "A-17", "#0"},
                       {"PatientOfAISID", "a-17", "#3"},
                       {"PatientOfAISID", "A-1", "none"},
                       {"PatientOfAISID", "", "none"},
                       {"PatientOfEGK", "x123456789", "#3"},
                       {"PatientOfEGK", "X123456789", "#0"},
                       {"PatientOfEGK", "", "none"},
                       {"PatientOfStammdaten", jürgenAtNoon.c_str(), "#0"},
                       {"PatientOfStammdaten", jürgen.c_str(), "#0"},
                       {"PatientOfStammdaten", jürgenNextDay.c_str(), "#3"},
                       {"PatientOfStammdaten", noFirstName.c_str(), "none"},
                       {"PatientOfStammdaten", "Ohne|Datum|0", "none"},
                       {"PatientOfStammdaten", "Früh|Geboren|1", "none"},
                       {"PatientOfStammdaten", "Früh|Geboren|1.5", "none"},
                   },
                   [&](const char* k) { return Key(k); });
}

TEST(Patienten, NewPatientIsStampedAndUnchanged)
{
    // The clock is fixed before Add, since the row takes its creation time there. The stamp counts
    // neither as a change nor as content: the row is still unchanged and empty.
    TScopedFixedClock clock(DateTime(2024, 3, 1, 9, 30));
    TPatienten table;
    TPatient* p = table.Add();
    EXPECT_EQ(p->Created(), DateTime(2024, 3, 1, 9, 30));
    EXPECT_EQ(p->Modified(), 0);
    EXPECT_FALSE(p->Changed());
    EXPECT_EQ(p->Parent(), &table);
    EXPECT_TRUE(p->IsEmpty());
}

TEST(Patienten, DisplayTexts)
{
    TPatient p(nullptr);
    EXPECT_EQ(p.DisplayString(), "");
    p.SetVorname("Eva");
    // Without a surname the text stays empty, even though a first name is set.
    EXPECT_EQ(p.DisplayString(), "");
    p.SetNachname(Ansi("Müller"));
    EXPECT_EQ(p.DisplayString(), Ansi("Müller, Eva - "));
    // A date below one day counts as no birth date, so the text still ends after the dash.
    p.SetGeburtsdatum(0.01);
    EXPECT_EQ(p.DisplayString(), Ansi("Müller, Eva - "));
    p.SetGeburtsdatum(DateTime(1980, 2, 29));
    EXPECT_EQ(p.DisplayString(), Ansi("Müller, Eva - 29.02.1980"));
    // The time appears only when it is not midnight, and only in DisplayString; DisplayNameGeb
    // shows the bare day.
    p.SetGeburtsdatum(DateTime(1980, 2, 29, 13, 5, 7));
    EXPECT_EQ(p.DisplayString(), Ansi("Müller, Eva - 29.02.1980 13:05:07"));
    EXPECT_EQ(p.DisplayNameGeb(), Ansi("Müller, Eva 29.02.1980"));
    p.SetGeburtsdatum(0);
    // Day 0 of the count is 30.12.1899; this text writes the date without testing whether one is
    // set.
    EXPECT_EQ(p.DisplayNameGeb(), Ansi("Müller, Eva 30.12.1899"));
    p.SetStrasse("Weg 2");
    p.SetPlz("50667");
    p.SetOrt(Ansi("Köln"));
    EXPECT_EQ(p.DisplayAnschrift(), Ansi("Weg 2, 50667 Köln"));
}

// Clear keeps the insurer, the identifiers and the change flag as they were.
TEST(Patienten, ClearEmptiesMasterDataOnly)
{
    TPatienten table;
    TPatient* p = table.Add();
    FillAllFields(*p, 3);
    const QByteArray id = p->ID();
    const QByteArray guid = p->GUID();
    const QByteArray kasse = p->Krankenkasse();
    const QByteArray kennung = p->Kostenträgerkennung();
    for (bool changed : {false, true}) {
        p->SetChanged(changed);
        // Reset after SetChanged, so that the check below sees only what Clear does to the table.
        table.Changed = false;
        p->Clear();
        EXPECT_EQ(p->Changed(), changed);
        EXPECT_FALSE(table.Changed);
    }
    EXPECT_EQ(p->ID(), id);
    EXPECT_EQ(p->GUID(), guid);
    EXPECT_EQ(p->Krankenkasse(), kasse);
    EXPECT_EQ(p->Kostenträgerkennung(), kennung);
    // A new patient serves as the measure of an emptied one. Its creation time is set to 0 because
    // Clear empties that field too instead of stamping it anew.
    TPatient empty(nullptr);
    empty.SetCreated(0);
    for (const char* name : {"AISID",
                             "Anrede",
                             "Titel",
                             "Vorname",
                             "Nachname",
                             "Zusatz",
                             "Geburtsdatum",
                             "Geschlecht",
                             "Strasse",
                             "Plz",
                             "Ort",
                             "Land",
                             "Telefon",
                             "Mobil",
                             "Email",
                             "VersichertenNummer",
                             "VersichertenStatus",
                             "Privat",
                             "Created",
                             "Modified",
                             "BSNR",
                             "LANR"}) {
        SCOPED_TRACE(name);
        const TFieldInfo* field = TPatient::StaticClassInfo().FindField(name, false);
        // An unknown name ends the test here, before the null pointer is used below.
        ASSERT_NE(field, nullptr);
        // Each field is compared as text, as floating-point number and as ordinal, so the loop
        // needs no knowledge of its kind.
        EXPECT_EQ(field->Accessor().GetAnsi(*p), field->Accessor().GetAnsi(empty));
        EXPECT_EQ(field->Accessor().GetFloat(*p), field->Accessor().GetFloat(empty));
        EXPECT_EQ(field->Accessor().GetOrd(*p), field->Accessor().GetOrd(empty));
    }
}

// Only the change handler of nested objects stamps Modified; a setter marks
// the patient changed without touching it.
TEST(Patienten, ChangeHandlerStampsModified)
{
    TPatienten table;
    TPatient* p = table.Add();
    // Cleared because adding the row may already have marked the table.
    table.Changed = false;
    p->SetNachname("X");
    EXPECT_TRUE(p->Changed());
    EXPECT_EQ(p->Modified(), 0);

    TScopedFixedClock clock(DateTime(2024, 6, 1, 8));
    p->SetChanged(false);
    table.Changed = false;
    // Called directly, as a nested object would do it. Both flags were reset just before, so the
    // checks show that the change reaches the patient and its table.
    p->OnChanged(nullptr);
    EXPECT_TRUE(p->Changed());
    EXPECT_TRUE(table.Changed);
    EXPECT_EQ(p->Modified(), DateTime(2024, 6, 1, 8));
}

TEST(Patienten, ClearCacheEmptiesTheCounts)
{
    TPatienten table;
    TPatient* p = table.Add();
    p->Aufträge = 3;
    p->AufträgeBerechnet = true;
    p->Befunde = 2;
    p->BefundeBerechnet = true;
    // The table resets its rows' counts together with the flag beside each; a flag left true would
    // go on vouching for a count that is gone.
    table.ClearCache();
    EXPECT_EQ(p->Aufträge, 0);
    EXPECT_FALSE(p->AufträgeBerechnet);
    EXPECT_EQ(p->Befunde, 0);
    EXPECT_FALSE(p->BefundeBerechnet);
}

TEST(Patienten, MergeBytesUpdatesByIdentifierIgnoringCase)
{
    TPatienten table;
    TPatient* existing = table.Add();
    TPatient pushed(nullptr);
    pushed.SetID(existing->ID().toLower());
    pushed.SetNachname(Ansi("Weiß"));
    // Starts as true so that the false expected below must have been written by the call.
    bool added = true;
    ASSERT_TRUE(table.MergeBytes(pushed.SaveToString(), added));
    EXPECT_FALSE(added);
    EXPECT_EQ(table.Count(), 1);
    // The pointer taken before the merge shows the new name, so the row was updated in place and
    // not replaced.
    EXPECT_EQ(existing->Nachname(), Ansi("Weiß"));
}
