/*
 * Checks how a table of participants, each with its own list of people, finds rows, fills in
 * defaults, builds display texts, reports changes and merges serialized rows. The two lookup tests
 * share a fixture with known contents and pass named lambdas plus rows of operation, key and
 * expected text to RunLookupCases. On the way in, Key turns a written key into bytes; on the way
 * out, Row turns a found pointer into a position that can be compared as text. The other tests
 * build their own small tables or parentless rows, and the change test depends on its order,
 * because flags are put back to false between steps.
 */
#include "messaging/TeilnehmerTblUtils.h"
#include "tests/messaging/RecordTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace RecordTestSupport;

namespace {

// Three participants: a laboratory with two people, one without BSNR and one
// whose BSNR holds letters.
class TeilnehmerFixture : public ::testing::Test
{
protected:
    // The order of these additions fixes the positions that the expected texts name: "#0" is the
    // laboratory, "#0.1" its second person, "#2.0" the last person added. Inserting a row in
    // between would shift them. The same LANR occurs in upper case at #0.0 and in lower case at
    // #2.0, which lets the tests tell case-sensitive searches from the others.
    void SetUp() override
    {
        TTeilnehmer* labor = AddTeilnehmer("123456789", "Labor Süd");
        AddPerson(labor, "LANR77", "Herr", "Dr.", "Jörg", "Müller");
        AddPerson(labor, "", "", "", "", "Empfang");
        AddPerson(AddTeilnehmer("", "Ohne BSNR"), "9", "", "", "", "Solo");
        AddPerson(AddTeilnehmer("AbC", "Buchstaben"), "lanr77", "Frau", "", "Ute", "Zweite");
    }

    TTeilnehmer* AddTeilnehmer(const char* BSNR, const char* Name)
    {
        TTeilnehmer* t = Table.Add();
        t->SetBSNR(BSNR);
        t->SetInstitution(Ansi(Name));
        return t;
    }

    static void AddPerson(TTeilnehmer* T, const char* LANR, const char* Anrede, const char* Title,
                          const char* Vorname, const char* Nachname)
    {
        TPerson* p = T->Personen()->Add();
        p->SetLANR(LANR);
        p->SetAnrede(Ansi(Anrede));
        p->SetTitle(Ansi(Title));
        p->SetVorname(Ansi(Vorname));
        p->SetNachname(Ansi(Nachname));
    }

    // "@t" is participant t's identifier, "@tl" the same in lower case.
    QByteArray Key(const char* Text) const
    {
        QByteArray key = Ansi(Text);
        if (!key.startsWith('@'))
            return key;
        // The identifier is read from the table at run time, so the cases need no fixed value.
        // "@0l" ends in l and therefore yields the identifier of participant 0 in lower case.
        const bool lower = key.endsWith('l');
        // Only one digit is read, so positions 0 to 9 can be written, and the position must exist
        // in the table. A character that is no digit counts as 0, because toInt returns 0 on
        // failure.
        const QByteArray id = Table.GetItem(key.mid(1, 1).toInt())->ID();
        return lower ? id.toLower() : id;
    }

    // A found participant "#t" or person "#t.p", else "none".
    QByteArray Row(const TPersistent* Found) const
    {
        // Compares addresses, not contents, so two people with equal fields stay distinguishable.
        // Each participant is tested before its people.
        for (int t = 0; t < Table.Count(); ++t) {
            const TTeilnehmer* teilnehmer = Table.GetItem(t);
            if (teilnehmer == Found)
                return '#' + QByteArray::number(t);
            for (int p = 0; p < teilnehmer->Personen()->Count(); ++p)
                if (teilnehmer->Personen()->GetItem(p) == Found)
                    return '#' + QByteArray::number(t) + '.' + QByteArray::number(p);
        }
        // A pointer to an object outside the table gets its own text, so a lookup that returned a
        // copy would not pass for one that found nothing.
        return Found ? "foreign" : "none";
    }

    // GoogleTest constructs the fixture anew for each test, so no test sees rows changed by
    // another.
    TTeilnehmers Table;
};

} // namespace

// BSNR: IndexOfBSNR exactly, TeilnehmerOfBSNR ignoring case (an empty key
// finds an empty BSNR), the display texts never for an empty key. LANR of
// people: equal ignoring case or, for the ...Pos variants, contained.
TEST_F(TeilnehmerFixture, LookupsOfTheParticipantTable)
{
    // Each lambda reduces its result to bytes, whether pointer, index or text, so that one runner
    // can compare them all.
    const TLookupOps ops = {
        {"TeilnehmerOfID", [&](const QByteArray& k) { return Row(Table.TeilnehmerOfID(k)); }},
        {"IndexOfBSNR", [&](const QByteArray& k) { return QByteArray::number(Table.IndexOfBSNR(k)); }},
        {"TeilnehmerOfBSNR", [&](const QByteArray& k) { return Row(Table.TeilnehmerOfBSNR(k)); }},
        {"DisplayStringOfBSNR", [&](const QByteArray& k) { return Table.DisplayStringOfBSNR(k); }},
        {"DisplayStringOfBSNRAndLANR",
         [&](const QByteArray& k) {
             // The key must contain a '|', otherwise parts[1] would be out of range. "123456789|"
             // still gives two parts, the second one empty.
             const QList<QByteArray> parts = k.split('|');
             return Table.DisplayStringOfBSNRAndLANR(parts[0], parts[1]);
         }},
        {"PersonOfLANRPos", [&](const QByteArray& k) { return Row(Table.PersonOfLANRPos(k)); }},
    };
    // "NR7" is contained in LANR77 and stops at #0.0, while "nr77" passes over that row because
    // containment respects case, and reaches lanr77 at #2.0. "4567" lies inside a BSNR but yields
    // -1, since a BSNR must match as a whole.
    RunLookupCases(ops,
                   {
                       {"TeilnehmerOfID", "@2", "#2"},
                       {"TeilnehmerOfID", "@0l", "#0"},
                       {"TeilnehmerOfID", "", "none"},
                       {"IndexOfBSNR", "AbC", "2"},
                       {"IndexOfBSNR", "abc", "-1"},
                       {"IndexOfBSNR", "4567", "-1"},
                       {"IndexOfBSNR", "", "1"},
                       {"TeilnehmerOfBSNR", "abc", "#2"},
                       {"TeilnehmerOfBSNR", "123456789", "#0"},
                       {"TeilnehmerOfBSNR", "", "#1"},
                       {"TeilnehmerOfBSNR", "12345678", "none"},
                       {"DisplayStringOfBSNR", "123456789", "Labor Süd"},
                       {"DisplayStringOfBSNR", "abc", "?"},
                       {"DisplayStringOfBSNR", "", "?"},
                       {"DisplayStringOfBSNRAndLANR", "123456789|lanr77", "Herr Dr. Jörg Müller"},
                       {"DisplayStringOfBSNRAndLANR", "123456789|xyz", "?"},
                       {"DisplayStringOfBSNRAndLANR", "123456789|", "?"},
                       {"DisplayStringOfBSNRAndLANR", "|9", "?"},
                       {"DisplayStringOfBSNRAndLANR", "ABC|lanr77", "?"},
                       {"PersonOfLANRPos", "NR7", "#0.0"},
                       {"PersonOfLANRPos", "nr77", "#2.0"},
                       {"PersonOfLANRPos", "9", "#1.0"},
                       {"PersonOfLANRPos", "", "none"},
                   },
                   [&](const char* k) { return Key(k); });
}

TEST_F(TeilnehmerFixture, LookupsOfThePeopleList)
{
    const TPersonen& people = *Table.GetItem(0)->Personen();
    const TLookupOps ops = {
        {"IndexOfLANR", [&](const QByteArray& k) { return QByteArray::number(people.IndexOfLANR(k)); }},
        {"PersonOfLANR", [&](const QByteArray& k) { return Row(people.PersonOfLANR(k)); }},
        {"PersonOfLANRPos", [&](const QByteArray& k) { return Row(people.PersonOfLANRPos(k)); }},
        {"DisplayStringOfLANR", [&](const QByteArray& k) { return people.DisplayStringOfLANR(k); }},
    };
    // The search covers participant 0 alone: "anr" finds nothing here, although participant 2 has
    // a person containing it. An empty LANR matches the person at index 1, whose text keeps a
    // blank for each of the three empty parts before the surname.
    RunLookupCases(ops,
                   {
                       {"IndexOfLANR", "lanr77", "0"},
                       {"IndexOfLANR", "", "1"},
                       {"IndexOfLANR", "LANR7", "-1"},
                       {"PersonOfLANR", "Lanr77", "#0.0"},
                       {"PersonOfLANRPos", "ANR", "#0.0"},
                       {"PersonOfLANRPos", "anr", "none"},
                       {"PersonOfLANRPos", "", "none"},
                       {"DisplayStringOfLANR", "LANR77", "Herr Dr. Jörg Müller"},
                       {"DisplayStringOfLANR", "", "   Empfang"},
                       {"DisplayStringOfLANR", "0", "?"},
                   },
                   [&](const char* k) { return Key(k); });
    EXPECT_EQ(Table.GetItem(0)->PersonOfLANR("lanr77"), people.GetItem(0));
}

TEST(Teilnehmer, DefaultsOfNewRows)
{
    TTeilnehmers table;
    TTeilnehmer* a = table.Add();
    TTeilnehmer* b = table.Add();
    EXPECT_EQ(a->Port(), 15092);
    EXPECT_EQ(a->Passwort(), "vorplank");
    EXPECT_EQ(a->ConnectionType(), ConnectionTypeNone);
    EXPECT_FALSE(a->BefundAnfrageActiv());
    EXPECT_FALSE(a->BefundeAnfragen());
    // The anchors demand exactly 32 upper-case hexadecimal digits. The next check shows that two
    // rows do not share one key.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(QString::fromLatin1(a->Schlüssel())).hasMatch());
    EXPECT_NE(a->Schlüssel(), b->Schlüssel());
    EXPECT_FALSE(a->Changed());
    // These parent links lead from person to list to participant to table, the path along which
    // changes are reported.
    EXPECT_EQ(a->Parent(), &table);
    EXPECT_EQ(a->Personen()->Teilnehmer(), a);
    EXPECT_EQ(a->SocketMessageCounter, 0);
    EXPECT_FALSE(a->RealConnected);

    TPerson* p = a->Personen()->Add();
    EXPECT_EQ(p->FachgruppenCode(), "01");
    EXPECT_FALSE(p->Changed());
    EXPECT_EQ(p->Parent(), a->Personen());
}

TEST(Teilnehmer, DisplayStringsOfPeople)
{
    // Without a parent the person stands alone. DisplayString leaves no blanks for empty parts,
    // unlike DisplayStringOfLANR of the list.
    TPerson p(nullptr);
    p.SetNachname("Meier");
    EXPECT_EQ(p.DisplayString(), "Meier");
    p.SetTitle("Dr.");
    EXPECT_EQ(p.DisplayString(), "Dr. Meier");
    p.SetAnrede("Frau");
    p.SetVorname(Ansi("Jürgen"));
    EXPECT_EQ(p.DisplayString(), Ansi("Frau Dr. Jürgen Meier"));
}

TEST(Teilnehmer, ConnectionTypeTexts)
{
    EXPECT_EQ(ConnectionTypeToString(ConnectionTypeNone), "empty");
    EXPECT_EQ(ConnectionTypeToString(ConnectionTypeLaborauftragSenden), "Laborauftrag senden");
    EXPECT_EQ(ConnectionTypeToString(ConnectionTypeBefundeAnfragen), "Befunde anfragen");
    EXPECT_EQ(ConnectionTypeToString(ConnectionTypeVerbindungstest), "Verbindungstest");
    // Values outside the four named types give "?" on both sides of the range.
    EXPECT_EQ(ConnectionTypeToString(TConnectionType(4)), "?");
    EXPECT_EQ(ConnectionTypeToString(TConnectionType(-1)), "?");
}

// A person added through the list marks the list, its participant and the
// table; so does a field of a person; an unchanged value does nothing.
TEST(Teilnehmer, ChangesTravelFromPersonToTable)
{
    TTeilnehmers table;
    TTeilnehmer* t = table.Add();
    // Starting from false flags means that a later true can only come from the person. The
    // counters are attached after the first addition, so it is not counted.
    t->SetChanged(false);
    table.Changed = false;
    TChangeCounter tableChanges(table);
    TChangeCounter listChanges(*t->Personen());

    TPerson* p = t->Personen()->Add();
    EXPECT_TRUE(t->Personen()->Changed);
    EXPECT_TRUE(t->Changed());
    EXPECT_TRUE(table.Changed);
    EXPECT_EQ(listChanges.Count, 2); // the addition, then once more

    t->SetChanged(false);
    table.Changed = false;
    p->SetTelefonweg("0221");
    EXPECT_TRUE(t->Changed());
    EXPECT_TRUE(table.Changed);

    t->SetChanged(false);
    // Repeats the stored number, and the next line sets the type a new row already has; neither
    // may mark the participant.
    p->SetTelefonweg("0221");
    t->SetConnectionType(ConnectionTypeNone);
    EXPECT_FALSE(t->Changed());
    t->SetConnectionType(ConnectionTypeBefundeAnfragen);
    EXPECT_TRUE(t->Changed());

    // Earlier steps have already raised the counter, so only the difference is checked.
    const int before = tableChanges.Count;
    table.Add();
    EXPECT_EQ(tableChanges.Count, before + 2);
}

// The merge keeps the pushed key (the temporary row's own fresh key is replaced).
TEST(Teilnehmer, MergeBytesTakesThePushedKeyAndPeople)
{
    TTeilnehmers table;
    TTeilnehmer* existing = table.Add();
    TTeilnehmer pushed(nullptr);
    // Sharing the identifier makes the merge update the existing row instead of adding one. The
    // flag starts as true, so the false expected below must have been written by the merge.
    pushed.SetID(existing->ID());
    pushed.SetSchlüssel("00112233445566778899AABBCCDDEEFF");
    pushed.Personen()->Add()->SetLANR("1");
    bool added = true;
    ASSERT_TRUE(table.MergeBytes(pushed.SaveToString(), added));
    EXPECT_FALSE(added);
    EXPECT_EQ(existing->Schlüssel(), "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(existing->Personen()->Count(), 1);

    TPerson person(nullptr);
    person.SetNachname("Neu");
    // This person matches no one in the list and is appended at index 1, behind the pushed one.
    // ASSERT ends the test on failure, before GetItem(1) could ask for a missing row.
    ASSERT_TRUE(existing->Personen()->MergeBytes(person.SaveToString(), added));
    EXPECT_TRUE(added);
    EXPECT_EQ(existing->Personen()->GetItem(1)->Nachname(), "Neu");
}
