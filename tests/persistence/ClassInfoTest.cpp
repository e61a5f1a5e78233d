/*
 * Checks the field descriptions that the demo classes register: their order, their kinds, lookup
 * by name, and reading and writing through accessors. TDemoPatient serves as the subject because
 * it has a field of every kind and inherits from several levels. A lookup through
 * StaticClassInfo().FindField gives the TFieldInfo, whose Accessor() then works on a row passed to
 * it. Rows are created through a TDemoPatients table so that changes can be followed up to the
 * table.
 */
#include "tests/persistence/DemoClasses.h"

#include <gtest/gtest.h>

namespace {

// Reduces the fields to their names in the given order, so a whole order can be compared as one
// list.
QList<QByteArray> Names(const std::vector<const TFieldInfo*>& Fields)
{
    QList<QByteArray> names;
    for (const TFieldInfo* f : Fields)
        names << f->Name;
    return names;
}

} // namespace

TEST(ClassInfo, RecordOrderIsRootLevelFirstAndSearchOrderOwnLevelFirst)
{
    const TClassInfo& info = TDemoPatient::StaticClassInfo();
    EXPECT_EQ(info.Name(), "TDemoPatient");
    EXPECT_EQ(info.Parent(), &TVisibleCollectionItem::StaticClassInfo());
    // The root's IntegerA comes first, then the fields of each derived level, and last the 12 of
    // TDemoPatient in the order they are listed in its description. Moving an entry there moves it
    // in the record.
    const QList<QByteArray> record = {"IntegerA", "Version", "GUID", "ID", "IntegerB", "Marked",
                                      "UserColor", "ImageIndex", "Name", "Note", "Born", "Visits",
                                      "State", "Insured", "Seen", "Counter", "Lines", "Address",
                                      "VisitList", "Scan"};
    EXPECT_EQ(Names(info.PersistedFields()), record);
    const QList<QByteArray> search = Names(info.SearchOrder(false));
    EXPECT_EQ(search.first(), "Name");
    // Skips the row's own 12 fields. The levels now run from the row back to the root, but within
    // a level the listed order stays: Marked, UserColor, ImageIndex and not the reverse.
    EXPECT_EQ(search.mid(12), QList<QByteArray>({"Marked", "UserColor", "ImageIndex", "Version", "GUID", "ID",
                                                  "IntegerB", "IntegerA"}));
    const QList<QByteArray> all = Names(info.SearchOrder(true));
    EXPECT_EQ(all.size(), search.size() + 2); // DisplayText and the row's OnChange
    EXPECT_EQ(all.last(), "IntegerA");
}

TEST(ClassInfo, KindsFollowTheMemberTypes)
{
    const TClassInfo& info = TDemoPatient::StaticClassInfo();
    struct Case { const char* name; TTypeKind kind; bool persisted; };
    // The text kind follows the member's type: QByteArray gives tkLString, QString gives
    // tkUString. A bool counts as an enumeration. The last two entries are found because the
    // lookup below passes true, but they are not persisted.
    const Case cases[] = {
        {"Name", tkLString, true},    {"Note", tkUString, true},       {"Born", tkFloat, true},
        {"Visits", tkInteger, true},  {"State", tkEnumeration, true},  {"Insured", tkEnumeration, true},
        {"Seen", tkSet, true},        {"Counter", tkInt64, true},      {"Lines", tkClass, true},
        {"Address", tkClass, true},   {"VisitList", tkClass, true},    {"Scan", tkClass, true},
        {"DisplayText", tkLString, false}, {"OnChange", tkMethod, false},
    };
    for (const Case& c : cases) {
        const TFieldInfo* f = info.FindField(c.name, true);
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(f->Kind, c.kind) << c.name;
        EXPECT_EQ(f->Persisted, c.persisted) << c.name;
    }
    // The Ü is held as the single byte DC. The literal is split after it because b and e are hex
    // digits and would be read as part of the escape.
    EXPECT_EQ(info.FindField("State", false)->Enum->Names,
              QList<QByteArray>({"DemoStateNone", "DemoStateSent", "DemoState\xDC" "bermittelt"}));
    EXPECT_EQ(info.FindField("Insured", false)->Enum->Names, QList<QByteArray>({"False", "True"}));
}

TEST(ClassInfo, NamesAreFoundIgnoringCase)
{
    const TClassInfo& info = TDemoPatient::StaticClassInfo();
    // Compares pointers: both spellings have to lead to the same description, not just to an equal
    // one.
    EXPECT_EQ(info.FindField("nAmE", false), info.FindField("Name", false));
    EXPECT_EQ(info.FindField("imageindex", false)->Name, "ImageIndex");
    EXPECT_EQ(info.FindField("displaytext", false), nullptr); // public only
    EXPECT_NE(info.FindField("displaytext", true), nullptr);
    EXPECT_EQ(info.FindField("Nothing", true), nullptr);
}

TEST(ClassInfo, MemberFieldsStoreOnlyDifferingValuesThenChange)
{
    TDemoPatients table;
    TDemoPatient* row = table.Add();
    // Cleared after Add, so that a true value further down can come from the field write alone.
    table.Changed = false;
    const TFieldAccessor& visits = TDemoPatient::StaticClassInfo().FindField("Visits", false)->Accessor();

    // The result tells whether the value was accepted, not whether it changed anything, hence true
    // for an equal value.
    EXPECT_TRUE(visits.SetOrd(*row, 0)); // same value: no change
    EXPECT_FALSE(row->Changed());
    EXPECT_TRUE(visits.SetOrd(*row, 5));
    EXPECT_EQ(row->Visits, 5);
    EXPECT_TRUE(row->Changed());
    EXPECT_TRUE(table.Changed);

    // Values outside a field's type are refused and change nothing.
    const TFieldAccessor& state = TDemoPatient::StaticClassInfo().FindField("State", false)->Accessor();
    // The three states are 0 to 2, so 3 is refused.
    EXPECT_FALSE(state.SetOrd(*row, 3));
    EXPECT_TRUE(state.SetOrd(*row, 2));
    EXPECT_EQ(row->State, DemoStateÜbermittelt);
    const TFieldAccessor& seen = TDemoPatient::StaticClassInfo().FindField("Seen", false)->Accessor();
    // A set is passed as a bit mask. Three states use bits 0 to 2, values up to 7; 8 would be a
    // fourth bit. 5 is 4 + 1, thus bits 2 and 0: DemoStateÜbermittelt and DemoStateNone.
    EXPECT_FALSE(seen.SetOrd(*row, 8));
    EXPECT_TRUE(seen.SetOrd(*row, 5));
    EXPECT_TRUE(row->Seen.Contains(DemoStateNone) && row->Seen.Contains(DemoStateÜbermittelt));

    // A read-only field reads but never writes.
    const TFieldAccessor& display = TDemoPatient::StaticClassInfo().FindField("DisplayText", true)->Accessor();
    row->SetName("Huber");
    EXPECT_EQ(display.GetAnsi(*row), "Patient Huber");
    EXPECT_FALSE(display.SetAnsi(*row, "x"));
}

TEST(ClassInfo, TextFieldsOfferBothViewsWithoutLoss)
{
    TDemoPatients table;
    TDemoPatient* row = table.Add();
    const TFieldAccessor& name = TDemoPatient::StaticClassInfo().FindField("Name", false)->Accessor();
    const TFieldAccessor& note = TDemoPatient::StaticClassInfo().FindField("Note", false)->Accessor();

    // Name holds Windows-1252 bytes, where ü is FC and € is 80; the accessor converts on the way
    // in.
    name.SetText(*row, QString::fromUtf8("Müller€"));
    EXPECT_EQ(row->Name(), QByteArray("M\xFCller\x80"));
    note.SetAnsi(*row, "Stra\xDF" "e");
    EXPECT_EQ(row->Note, QString::fromUtf8("Straße"));
    // Ж does not exist in Windows-1252. The byte view shows a question mark, but that is made
    // while reading, so the stored text keeps the letter.
    note.SetText(*row, QString::fromUtf8("Ж"));
    EXPECT_EQ(note.GetAnsi(*row), "?");
    EXPECT_EQ(note.GetText(*row), QString::fromUtf8("Ж"));
}
