/*
 * Checks access to the fields of a streamable row by name, through PropManager. Each test gets a
 * new row in its own table, sets or reads fields by a name held as text, and compares the result
 * with the row's typed members. Reading comes first, then the order in which fields are counted,
 * then the setters that convert text or numbers. The last test covers an older setter for
 * enumerations that throws on a bad value where SetProperty leaves the field alone.
 */
#include "persistence/PropClass.h"
#include "tests/persistence/DemoClasses.h"

#include <gtest/gtest.h>

namespace {

struct PropFixture : ::testing::Test
{
    // Must stand before row, whose initializer calls Add on it.
    TDemoPatients table;
    TDemoPatient* row = table.Add();
};

} // namespace

TEST_F(PropFixture, GettersByNameIgnoringCase)
{
    row->SetName("Huber");
    row->Insured = true;
    row->Born = 1.5;
    row->State = DemoStateSent;
    row->Seen = {DemoStateSent};
    row->Counter = -7;
    struct Case { const char* name; QByteArray text; };
    // Every value comes back as text: 1.5 with a decimal comma, an enumeration as its ordinal, and
    // a set as a bit mask, so the sole member with ordinal 1 gives 1 << 1 = 2. An unknown name
    // gives an empty text, not an error.
    const Case cases[] = {
        {"insured", "1"}, {"BORN", "1,5"}, {"state", "1"}, {"Seen", "2"}, {"counter", "-7"},
        {"name", "Huber"}, {"ImageIndex", "-1"}, {"nothing", ""}, {"DisplayText", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PropManager->GetProperty(row, c.name), c.text) << c.name;

    EXPECT_EQ(PropManager->GetPropertyInt(row, "state"), 1);
    // "Huber" is no number, so the integer getter falls back to 0.
    EXPECT_EQ(PropManager->GetPropertyInt(row, "name"), 0);
    EXPECT_EQ(PropManager->GetPropertyFloat(row, "born"), 1.5);
    EXPECT_TRUE(PropManager->GetPropertyBool(row, "insured"));
    // DisplayText is visible only to the getters ending in All; the plain ones treat it like an
    // unknown name, with an empty text and tkUnknown.
    EXPECT_EQ(PropManager->GetPropertyStr(row, "displaytext"), "");
    EXPECT_EQ(PropManager->GetPropertyStrAll(row, "displaytext"), "Patient Huber");
    EXPECT_EQ(PropManager->GetPropertyTypeKind(row, "DisplayText"), tkUnknown);
    EXPECT_EQ(PropManager->GetPropertyTypeKindAll(row, "DisplayText"), tkLString);
    EXPECT_EQ(PropManager->GetPropertyTypeKind(row, "note"), tkUString);
    EXPECT_EQ(PropManager->GetClass(row, QStringLiteral("address")), row->Address.get());
    EXPECT_TRUE(PropManager->PropertyExists(row, "visitlist"));
    EXPECT_FALSE(PropManager->PropertyExists(nullptr, "visitlist"));
}

TEST_F(PropFixture, PositionsCountPersistedFieldsOwnLevelFirst)
{
    const int count = PropManager->GetPropertyCount(row);
    EXPECT_EQ(count, 20);
    EXPECT_EQ(PropManager->GetPropertyName(row, 0), "Name");
    EXPECT_EQ(PropManager->GetPropertyName(row, count - 1), "IntegerA");
    // Valid positions run from 0 to count - 1; the one after them gives an empty name.
    EXPECT_EQ(PropManager->GetPropertyName(row, count), "");
    row->SetName("X");
    EXPECT_EQ(PropManager->GetPropertyOfIndex(row, 0), "X");

    TStreamableClass plain;
    // Each name is ended by a line break, the last one too.
    EXPECT_EQ(PropManager->GetPropertyNames(&plain), "OnChange\r\nOnGetCryptKey\r\nInteger1\r\n");

    // The list holds only fields of the given kinds and has its own numbering: Version is at 0
    // here, while position 0 above is Name. An index past its end gives null.
    TPropInfoList texts(row, {tkLString, tkUString});
    ASSERT_EQ(texts.Count(), 5);
    EXPECT_EQ(texts.Get(0)->Name, "Version");
    EXPECT_EQ(texts.Get(4)->Name, "Note");
    EXPECT_EQ(texts.Get(5), nullptr);
}

TEST_F(PropFixture, SettersConvertTextAndFollowPaths)
{
    // The text wins over the number: "42" with 0 sets 42. Only an empty text lets the number
    // through, as the 7 below shows.
    PropManager->SetProperty(row, "visits", "42", 0, 0);
    EXPECT_EQ(row->Visits, 42);
    PropManager->SetProperty(row, "visits", "", 7, 0);
    EXPECT_EQ(row->Visits, 7);
    PropManager->SetProperty(row, "visits", "kein", 0, 0); // not a number: unchanged
    EXPECT_EQ(row->Visits, 7);
    PropManager->SetProperty(row, "born", "2,5", 0, 0);
    EXPECT_EQ(row->Born, 2.5);
    PropManager->SetProperty(row, "state", "demostatesent", 0, 0);
    EXPECT_EQ(row->State, DemoStateSent);
    PropManager->SetProperty(row, "state", "abc", 0, 0); // swallowed
    EXPECT_EQ(row->State, DemoStateSent);
    PropManager->SetProperty(row, "address", "", 1234, 0); // no object from a number
    EXPECT_NE(row->Address, nullptr);

    // The path leads into the nested record, and the single byte DF arrives as the Unicode letter.
    // The literal is split because the hex escape would otherwise take the following e as another
    // digit.
    PropManager->SetPropertyStr(row, "Address.Street", QByteArray("Hauptstra\xDF" "e"));
    EXPECT_EQ(row->Address->Street(), QString::fromUtf8("Hauptstraße"));
    // Name is no object to descend into, so the rest of the path is dropped and Name itself is
    // set, here from Unicode to single bytes.
    PropManager->SetPropertyStr(row, "Name.Ignored", QString::fromUtf8("Müller"));
    EXPECT_EQ(row->Name(), QByteArray("M\xFCller"));
    PropManager->SetPropertyInt(row, "State", 2);
    EXPECT_EQ(row->State, DemoStateÜbermittelt);
    PropManager->SetPropertyInt(row, "State", 9); // outside the enumeration
    EXPECT_EQ(row->State, DemoStateÜbermittelt);
    PropManager->SetPropertyBool(row, "insured", true);
    EXPECT_TRUE(row->Insured);
    PropManager->SetPropertyFloat(row, "born", 3.25);
    EXPECT_EQ(row->Born, 3.25);

    // The last argument decides whether the named member is put into the set or removed from it.
    PropManager->SetPropertySet(row, "seen", "demostatesent", "true");
    EXPECT_TRUE(row->Seen.Contains(DemoStateSent));
    PropManager->SetPropertySet(row, "seen", "DEMOSTATESENT", "no");
    EXPECT_FALSE(row->Seen.Contains(DemoStateSent));

    EXPECT_TRUE(row->Changed());
    EXPECT_TRUE(table.Changed);
}

TEST_F(PropFixture, OldEnumerationMethode)
{
    PropManager->SetOldEnumerationMethode(row, "State", "DEMOSTATE\xDC" "BERMITTELT");
    EXPECT_EQ(row->State, DemoStateÜbermittelt);
    PropManager->SetOldEnumerationMethode(row, "State", "1");
    EXPECT_EQ(row->State, DemoStateSent);
    // Only a to z fold: a lower-case umlaut names no value.
    EXPECT_THROW(PropManager->SetOldEnumerationMethode(row, "State", "demostate\xFC" "bermittelt"),
                 EPropertyError);
    // Caught by hand because the message is compared too: it must name both the property and the
    // row's class.
    try {
        PropManager->SetOldEnumerationMethode(row, "State", "abc");
        FAIL() << "no error";
    } catch (const EPropertyError& e) {
        EXPECT_STREQ(e.what(), "TPropManager.SetOldEnumerationMethode...\r\n"
                               "Property State kann in Klasse TDemoPatient nicht gesetzt werden!");
    }
    // The failed call leaves the value set by "1" before it.
    EXPECT_EQ(row->State, DemoStateSent);
}
