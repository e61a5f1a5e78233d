/*
 * Checks a table of practices and their nested user lists: look-ups by number and identifier,
 * display texts, the saved byte form, change flags, the running order number and merging of pushed
 * records. The look-up tests share a fixture with three practices and run rows of operation, key
 * and expected text, where Key turns a symbolic key into a real identifier and Row turns a found
 * pointer back into a position. The other tests build their own rows. Adding a row already marks
 * the table as changed, so tests that examine the flags reset them first.
 */
#include "messaging/MandantenTblUtils.h"
#include "tests/messaging/RecordTestSupport.h"
#include "tests/support/ProtocolCapture.h"

#include <gtest/gtest.h>

using namespace RecordTestSupport;

namespace {

// Three practices: a BSNR of digits with a doctor in upper case and one
// without LANR, a practice without BSNR, and one with letters.
class MandantenFixture : public ::testing::Test
{
protected:
    // The order of the additions fixes the positions that the expected texts use, so a new
    // practice or user belongs at the end. "ABC123" in practice 0 and "abc123" in practice 2
    // differ only in case, which makes the order of the search visible.
    void SetUp() override
    {
        TMandant* sued = AddMandant("123456789", "Praxis Süd");
        AddUser(sued, "ABC123", "Dr.", "Jörg", "Müller");
        AddUser(sued, "", "", "Eva", "Ohnenummer");
        AddUser(AddMandant("", "Ohne BSNR"), "999", "", "", "Solo");
        AddUser(AddMandant("XY77", "Labor Nord"), "abc123", "Prof.", "Ute", "Zweite");
    }

    // Returns the new row so that users can be attached to it in the same expression. The name
    // goes through Ansi because it may hold umlauts; the BSNR is stored as given.
    TMandant* AddMandant(const char* BSNR, const char* Name)
    {
        TMandant* m = Table.Add();
        m->SetBSNR(BSNR);
        m->SetInstitutionsname(Ansi(Name));
        return m;
    }

    static TUser* AddUser(TMandant* Mandant, const char* LANR, const char* Titel, const char* Vorname,
                          const char* Nachname)
    {
        TUser* u = Mandant->Users()->Add();
        u->SetLANR(LANR);
        u->SetTitel(Ansi(Titel));
        u->SetVorname(Ansi(Vorname));
        u->SetNachname(Ansi(Nachname));
        return u;
    }

    // "@m" / "@m.u" stand for the identifier of practice m / its user u, "@ml"
    // for practice m's identifier in lower case; other keys are taken as they are.
    QByteArray Key(const char* Text) const
    {
        QByteArray key = Ansi(Text);
        if (!key.startsWith('@'))
            return key;
        // The suffix is looked at only after the '@' test, so a plain key ending in "l" stays
        // whole. For "@1l" the size is 3 and mid(1, 1) leaves "1"; without the suffix, -1 takes
        // the rest, and "@0.1" splits into "0" and "1".
        const bool lower = key.endsWith('l');
        const QList<QByteArray> parts = key.mid(1, lower ? key.size() - 2 : -1).split('.');
        // The position must exist in the fixture, as neither the practice nor the user index is
        // checked here.
        const TMandant* m = Table.GetItem(parts[0].toInt());
        const QByteArray id = parts.size() > 1 ? m->Users()->GetItem(parts[1].toInt())->ID() : m->ID();
        return lower ? id.toLower() : id;
    }

    // A found row as "#m" or "#m.u", nothing found as "none".
    QByteArray Row(const TPersistent* Found) const
    {
        // Rows are recognised by address, not by content, so a copy with equal fields would not
        // count as the row itself.
        for (int m = 0; m < Table.Count(); ++m) {
            const TMandant* mandant = Table.GetItem(m);
            if (mandant == Found)
                return '#' + QByteArray::number(m);
            for (int u = 0; u < mandant->Users()->Count(); ++u)
                if (mandant->Users()->GetItem(u) == Found)
                    return '#' + QByteArray::number(m) + '.' + QByteArray::number(u);
        }
        // A pointer that belongs to no row of the table gives "foreign", which keeps a wrong
        // object apart from a plain miss.
        return Found ? "foreign" : "none";
    }

    // For look-ups that return a user's identifier instead of the user. An empty identifier means
    // a miss and becomes "none" without asking the table; any other is resolved through UserOfID.
    QByteArray RowOfID(const QByteArray& ID) const
    {
        return Row(ID.isEmpty() ? nullptr : Table.UserOfID(ID));
    }

    // GoogleTest creates a new fixture object for each test, so changes to the table do not carry
    // over from one test to the next.
    TMandanten Table;
};

} // namespace

// Each look-up has its own rule: BSNR equal, case-sensitive (never for an
// empty key, never a part of a number), LANR equal ignoring case (an empty key finds an empty LANR),
// identifiers equal ignoring case; misses give none, the key or an empty text.
TEST_F(MandantenFixture, LookupsOfThePracticeTable)
{
    // Each lambda turns its result into bytes, so that indexes, pointers, flags and texts can all
    // be compared in one list of cases. MandantenIDOfBSNR is resolved back to a row because the
    // expected identifier cannot be written down as a constant.
    const TLookupOps ops = {
        {"IndexOfBSNR", [&](const QByteArray& k) { return QByteArray::number(Table.IndexOfBSNR(k)); }},
        {"MandantOfBSNR", [&](const QByteArray& k) { return Row(Table.MandantOfBSNR(k)); }},
        {"HasBSNR", [&](const QByteArray& k) { return QByteArray(Table.HasBSNR(k) ? "yes" : "no"); }},
        {"MandantenIDOfBSNR",
         [&](const QByteArray& k) { return Row(Table.MandantOfID(Table.MandantenIDOfBSNR(k))); }},
        {"DisplayMandantOfBSNR", [&](const QByteArray& k) { return Table.DisplayMandantOfBSNR(k); }},
        {"MandantOfID", [&](const QByteArray& k) { return Row(Table.MandantOfID(k)); }},
        {"BSNROfID", [&](const QByteArray& k) { return Table.BSNROfID(k); }},
        {"DisplayMandantOfID", [&](const QByteArray& k) { return Table.DisplayMandantOfID(k); }},
        {"UserOfID", [&](const QByteArray& k) { return Row(Table.UserOfID(k)); }},
        {"UserIDOfLANR", [&](const QByteArray& k) { return RowOfID(Table.UserIDOfLANR(k)); }},
        {"DisplayUserOfLANR", [&](const QByteArray& k) { return Table.DisplayUserOfLANR(k); }},
    };
    // The LANR "abc123" gives #0.0 although practice 2 stores exactly that spelling: the first
    // match ignoring case wins. "@0.0" finds no practice because it is a user's identifier, and
    // "@0" finds no user for the converse reason. "999" displays with two leading spaces, since
    // the blanks after the empty title and first name stay.
    RunLookupCases(ops,
                   {
                       {"IndexOfBSNR", "4567", "-1"},
                       {"IndexOfBSNR", "123456789", "0"},
                       {"IndexOfBSNR", "XY", "-1"},
                       {"IndexOfBSNR", "XY77", "2"},
                       {"IndexOfBSNR", "xy77", "-1"},
                       {"IndexOfBSNR", "", "-1"},
                       {"IndexOfBSNR", "1234567890", "-1"},
                       {"MandantOfBSNR", "XY77", "#2"},
                       {"MandantOfBSNR", "77", "none"},
                       {"MandantOfBSNR", "", "none"},
                       {"HasBSNR", "123456789", "yes"},
                       {"HasBSNR", "9", "no"},
                       {"MandantenIDOfBSNR", "XY77", "#2"},
                       {"MandantenIDOfBSNR", "Y7", "none"},
                       {"MandantenIDOfBSNR", "", "none"},
                       {"DisplayMandantOfBSNR", "123456789", "Praxis Süd"},
                       {"DisplayMandantOfBSNR", "345", "345"},
                       {"DisplayMandantOfBSNR", "nix", "nix"},
                       {"DisplayMandantOfBSNR", "", ""},
                       {"MandantOfID", "@1", "#1"},
                       {"MandantOfID", "@1l", "#1"},
                       {"MandantOfID", "", "none"},
                       {"MandantOfID", "@0.0", "none"},
                       {"BSNROfID", "@2l", "XY77"},
                       {"BSNROfID", "unbekannt", ""},
                       {"DisplayMandantOfID", "@0", "Praxis Süd"},
                       {"DisplayMandantOfID", "unbekannt", "unbekannt"},
                       {"UserOfID", "@2.0", "#2.0"},
                       {"UserOfID", "@0.1", "#0.1"},
                       {"UserOfID", "@0", "none"},
                       {"UserIDOfLANR", "abc123", "#0.0"},
                       {"UserIDOfLANR", "ABC123", "#0.0"},
                       {"UserIDOfLANR", "999", "#1.0"},
                       {"UserIDOfLANR", "", "#0.1"},
                       {"UserIDOfLANR", "ABC12", "none"},
                       {"DisplayUserOfLANR", "abc123", "Dr. Jörg Müller"},
                       {"DisplayUserOfLANR", "999", "  Solo"},
                       {"DisplayUserOfLANR", "000", ""},
                   },
                   [&](const char* k) { return Key(k); });
}

// The same kind of look-up limited to the users of practice 0. "999" and "@2.0" are found through
// the table but not here, because they belong to other practices. An unknown LANR displays as the
// key itself ("777"), whereas the table's look-up gives an empty text.
TEST_F(MandantenFixture, LookupsOfTheUserList)
{
    const TUsers& users = *Table.GetItem(0)->Users();
    const TLookupOps ops = {
        {"IndexOfLANR", [&](const QByteArray& k) { return QByteArray::number(users.IndexOfLANR(k)); }},
        {"UserOfLANR", [&](const QByteArray& k) { return Row(users.UserOfLANR(k)); }},
        {"UserOfID", [&](const QByteArray& k) { return Row(users.UserOfID(k)); }},
        {"LANROfID", [&](const QByteArray& k) { return users.LANROfID(k); }},
        {"DisplayUserOfLANR", [&](const QByteArray& k) { return users.DisplayUserOfLANR(k); }},
    };
    RunLookupCases(ops,
                   {
                       {"IndexOfLANR", "abc123", "0"},
                       {"IndexOfLANR", "", "1"},
                       {"IndexOfLANR", "ABC", "-1"},
                       {"UserOfLANR", "Abc123", "#0.0"},
                       {"UserOfLANR", "999", "none"},
                       {"UserOfID", "@0.1", "#0.1"},
                       {"UserOfID", "@2.0", "none"},
                       {"UserOfID", "", "none"},
                       {"LANROfID", "@0.0", "ABC123"},
                       {"LANROfID", "x", ""},
                       {"DisplayUserOfLANR", "ABC123", "Dr. Jörg Müller"},
                       {"DisplayUserOfLANR", "", " Eva Ohnenummer"},
                       {"DisplayUserOfLANR", "777", "777"},
                   },
                   [&](const char* k) { return Key(k); });
    // Eva has no title, so her text starts with a blank; together with the blank in the separator
    // this gives two after the semicolon.
    EXPECT_EQ(users.DisplayString("; "), Ansi("Dr. Jörg Müller;  Eva Ohnenummer"));
    EXPECT_EQ(users.FirstLANR(), "ABC123");
}

// The row form every table shares: the end position, the identified and
// visible row's fields, then the class's own in declaration order.
TEST(Mandanten, UserRecordBytes)
{
    // A user can be saved without a parent list. GUID and ID are set to fixed texts so that the
    // expected bytes can be written out.
    TUser user(nullptr);
    user.SetGUID("G");
    user.SetID("I");
    user.SetLANR("12");
    user.SetNachname(Ansi("Mü"));
    // Numbers are stored with the low byte first, and each text follows its 4-byte length. The end
    // position counts its own four bytes too: 8 + 10 + 9 + 8 + 4 + 6 + 12 + 6 = 63, or 3f. A new
    // or moved field changes these bytes and with them the stored format.
    const QByteArray expected =
        TestSupport::Hex("3f 00 00 00  00 00 00 00"              // end position 63, IntegerA
                         "01 00 00 00 31  01 00 00 00 47"        // Version "1", GUID
                         "01 00 00 00 49  00 00 00 00"           // ID, IntegerB
                         "00 00 00 00  00 00 00 00"              // Marked, UserColor
                         "ff ff ff ff"                           // ImageIndex -1
                         "02 00 00 00 31 32"                     // LANR
                         "00 00 00 00  00 00 00 00  00 00 00 00" // Anrede, Titel, Vorname
                         "02 00 00 00 4d fc");                   // Nachname in the 8-bit code page
    EXPECT_EQ(TestSupport::ToHex(user.SaveToString()), TestSupport::ToHex(expected));
}

// On empty input the pointer look-ups give null and the text functions give empty texts. The
// second half repeats this one level down, for a practice without users, and checks the links from
// row to table and from list to practice.
TEST(Mandanten, EmptyTableAndListGiveEmptyTexts)
{
    TMandanten table;
    EXPECT_EQ(table.FirstMandant(), nullptr);
    EXPECT_EQ(table.FirstBSNR(), "");
    EXPECT_EQ(table.DisplayFirstMandant(), "");
    EXPECT_EQ(table.UserOfID("X"), nullptr);
    TMandant* m = table.Add();
    EXPECT_EQ(m->Parent(), &table);
    EXPECT_EQ(m->Users()->Mandant(), m);
    EXPECT_EQ(m->FirstUser(), nullptr);
    EXPECT_EQ(m->Users()->FirstLANR(), "");
    EXPECT_EQ(m->Users()->DisplayString(", "), "");
}

// The address joins street, postal code and town as "street, code town". A user's parent is the
// list, not the practice, so code that walks upwards meets the list first.
TEST(Mandanten, DisplayTexts)
{
    TMandant m(nullptr);
    m.SetInstitutionsname("Praxis");
    m.SetStrasse(Ansi("Hauptstraße 1"));
    m.SetPlz("12345");
    m.SetOrt(Ansi("Köln"));
    EXPECT_EQ(m.DisplayString(), "Praxis");
    EXPECT_EQ(m.DisplayAnschrift(), Ansi("Hauptstraße 1, 12345 Köln"));
    TUser* u = m.Users()->Add();
    u->SetNachname("Meier");
    EXPECT_EQ(u->DisplayString(), "  Meier");
    EXPECT_EQ(u->Parent(), m.Users());
    EXPECT_EQ(m.FirstUser(), u);
}

// A field change reaches the user, its practice and the table; the same value
// again changes nothing.
TEST(Mandanten, ChangesTravelFromUserToTable)
{
    TMandanten table;
    TMandant* m = table.Add();
    TUser* u = m->Users()->Add();
    u->SetNachname("Alt");
    u->SetChanged(false);
    m->SetChanged(false);
    table.Changed = false;
    // Attached only after the set-up, so the changes made while building the rows are not counted.
    TChangeCounter tableChanges(table);

    u->SetNachname("Alt");
    EXPECT_FALSE(u->Changed());
    EXPECT_FALSE(m->Changed());
    EXPECT_FALSE(table.Changed);
    EXPECT_EQ(tableChanges.Count, 0);

    u->SetNachname("Neu");
    EXPECT_TRUE(u->Changed());
    EXPECT_TRUE(m->Changed());
    EXPECT_TRUE(table.Changed);
    // One field change gives exactly one notification at the table, although it passes through the
    // user's list and the practice on its way.
    EXPECT_EQ(tableChanges.Count, 1);

    // Adding a user marks the practice even before any field of that user is set.
    m->SetChanged(false);
    m->Users()->Add();
    EXPECT_TRUE(m->Changed());
}

// A new row starts out unchanged while the table is marked, so the two flags must not be taken for
// one another.
TEST(Mandanten, NewRowsAreUnchangedWithEmptyDefaults)
{
    TMandanten table;
    TMandant* m = table.Add();
    EXPECT_FALSE(m->Changed());
    EXPECT_EQ(m->Created(), 0);
    EXPECT_EQ(m->LaufendeAuftragsNummer(), 0);
    EXPECT_EQ(m->Users()->Count(), 0);
    EXPECT_TRUE(table.Changed); // the addition itself
}

// The number is the BSNR followed by the raised counter: 41 becomes 42 and gives "987654321" +
// "42". The counter is stored in the row, so the next call goes on with 43.
TEST(Mandanten, CreateAuftragsnummerRaisesTheRunningNumber)
{
    TMandanten table;
    TMandant* m = table.Add();
    m->SetBSNR("987654321");
    m->SetLaufendeAuftragsNummer(41);
    m->SetChanged(false);
    table.Changed = false;

    EXPECT_EQ(m->CreateAuftragsnummer(), "98765432142");
    EXPECT_EQ(m->LaufendeAuftragsNummer(), 42);
    EXPECT_TRUE(m->Changed());
    EXPECT_TRUE(table.Changed);
    // Cleared again to show that every call marks the row, not just the first.
    m->SetChanged(false);
    EXPECT_EQ(m->CreateAuftragsnummer(), "98765432143");
    EXPECT_TRUE(m->Changed());

    // The stored number wraps as a 32-bit number does.
    m->SetLaufendeAuftragsNummer(2147483647);
    // 2147483647 + 1 becomes -2147483648; the minus sign in the text is part of this number and
    // not a separator.
    EXPECT_EQ(m->CreateAuftragsnummer(), "987654321-2147483648");
}

// The count and its flag must be reset together: a flag left true would present the 0 as a
// computed count. Two rows show that the clearing does not stop at the first.
TEST(Mandanten, ClearCacheEmptiesTheOrderCounts)
{
    TMandanten table;
    for (int i = 0; i < 2; ++i) {
        TMandant* m = table.Add();
        m->Aufträge = 5;
        m->AufträgeBerechnet = true;
    }
    table.ClearCache();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(table.GetItem(i)->Aufträge, 0);
        EXPECT_FALSE(table.GetItem(i)->AufträgeBerechnet);
    }
}

// A pushed practice replaces the row with its identifier (in any letter case)
// with all its fields and users, or is added; the table is told.
TEST(Mandanten, MergeBytesUpdatesOrAdds)
{
    TMandanten table;
    TMandant* existing = table.Add();
    existing->SetInstitutionsname("Alt");
    existing->Users()->Add()->SetLANR("1");
    existing->Users()->Add()->SetLANR("2");

    TMandant pushed(nullptr);
    // The lower-case identifier has to find the existing row; a comparison that respects case
    // would add a second practice.
    pushed.SetID(existing->ID().toLower());
    pushed.SetInstitutionsname(Ansi("Neu Ä €"));
    pushed.Users()->Add()->SetLANR("3");
    table.Changed = false;
    TChangeCounter changes(table);

    // Starts with the opposite of the expected value, so the check proves that MergeBytes sets it.
    bool added = true;
    ASSERT_TRUE(table.MergeBytes(pushed.SaveToString(), added));
    EXPECT_FALSE(added);
    ASSERT_EQ(table.Count(), 1);
    // The row object itself stays and only its contents are replaced, so pointers to the practice
    // remain usable after a merge.
    EXPECT_EQ(table.GetItem(0), existing);
    EXPECT_EQ(existing->Institutionsname(), Ansi("Neu Ä €"));
    // The users "1" and "2" are gone and only "3" is left: the pushed list replaces the old one
    // and is not joined to it.
    ASSERT_EQ(existing->Users()->Count(), 1);
    EXPECT_EQ(existing->Users()->GetItem(0)->LANR(), "3");
    EXPECT_TRUE(table.Changed);
    // Only a lower limit, since replacing several fields and users may notify more than once.
    EXPECT_GE(changes.Count, 1);

    TMandant other(nullptr);
    other.SetBSNR("555");
    ASSERT_TRUE(table.MergeBytes(other.SaveToString(), added));
    EXPECT_TRUE(added);
    ASSERT_EQ(table.Count(), 2);
    // The added row keeps the identifier it was sent with, so a later push of the same practice
    // finds it again.
    EXPECT_EQ(table.GetItem(1)->ID(), other.ID());
    EXPECT_EQ(table.GetItem(1)->BSNR(), "555");
    EXPECT_EQ(table.GetItem(1)->Parent(), &table);

    // A user pushed alone merges into its practice's list.
    TUser user(nullptr);
    user.SetLANR("77");
    ASSERT_TRUE(existing->Users()->MergeBytes(user.SaveToString(), added));
    EXPECT_TRUE(added);
    EXPECT_EQ(existing->Users()->UserOfLANR("77")->ID(), user.ID());
}

// Bytes that are no complete record, or a record without identifier, change
// nothing: no phantom row with a fresh identifier.
TEST(Mandanten, MergeBytesRefusesDamagedRecords)
{
    TMandanten table;
    table.Add()->SetBSNR("1");
    // Adding the row has marked the table; without this reset the checks in the loop would fail at
    // once.
    table.Changed = false;
    TMandant pushed(nullptr);
    pushed.SetBSNR("2");
    const QByteArray good = pushed.SaveToString();
    // The complete record has to be saved before the identifier is emptied, because both byte
    // strings come from the same object.
    pushed.SetID("");
    const QByteArray withoutID = pushed.SaveToString();
    TProtocolCapture capture;

    // The four inputs are no bytes at all, a record cut by three bytes, an end position of
    // 2147483647 with nothing behind it, and a well-formed record with an empty identifier.
    for (const QByteArray& bytes :
         {QByteArray(), good.left(good.size() - 3), QByteArray("\xff\xff\xff\x7f"), withoutID}) {
        bool added = true;
        EXPECT_FALSE(table.MergeBytes(bytes, added));
        EXPECT_FALSE(added);
        EXPECT_EQ(table.Count(), 1);
        EXPECT_FALSE(table.Changed);
    }
    for (const QString& text : capture.Texts(ptError))
        EXPECT_TRUE(text.startsWith(QStringLiteral("TMandanten.MergeBytes... "))) << text.toStdString();
    // One error entry for each of the four refused inputs, so none is dropped silently and none is
    // reported twice.
    EXPECT_EQ(capture.Texts(ptError).size(), 4);
}
