/*
 * Tests the definitions of user columns together with the texts a row stores for them, where the
 * value at one position belongs to the field at the same position. Typed input is converted to a
 * stored text, and the stored text to a displayed one, by rules that the field's type, pattern and
 * options decide. Tests add the fields they need first, because their order fixes the positions,
 * and then fill the row. The rest covers callbacks around changes and deletions, looking up names,
 * and the round trip through records and the XML output.
 */
#include "persistence/UserColumnFieldsUtils.h"

#include "core/StringsAndCharsUtils.h"
#include "persistence/XMLLib.h"
#include "platform/Clock.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Google Test builds a new fixture for each test, so both collections start empty and no test sees
// the fields or values of another.
class UserColumnsTest : public ::testing::Test
{
protected:
    TCustomUserColumnFields fields;
    TUserColumnValues values;

    // The new field's position is the number of fields added before it; the tests use that number
    // as index, so reordering the calls changes what they check. The name is read as UTF-8 to keep
    // umlauts as in "Größe".
    TCustomUserColumnField* AddField(const char* name, TUserColumnFieldType type)
    {
        TCustomUserColumnField* field = fields.Add();
        field->SetName(QString::fromUtf8(name));
        field->SetUserColumnFieldType(type);
        return field;
    }

    // Reads the texts as the row holds them, past the display rules of GetValue, so a test can
    // tell what was stored from what would be shown.
    QStringList Stored() const
    {
        QStringList texts;
        for (int i = 0; i < values.Count(); ++i)
            texts << values.GetItem(i)->ColumnValue();
        return texts;
    }
};

TEST_F(UserColumnsTest, NewFieldDefaults)
{
    TCustomUserColumnField* field = fields.Add();
    // A second field is needed to show that the GUID is made anew for each field and is not a
    // fixed default.
    TCustomUserColumnField* other = fields.Add();
    EXPECT_EQ(field->Parent(), &fields);
    EXPECT_TRUE(field->ShowInList());
    EXPECT_TRUE(field->ShowInForm());
    EXPECT_TRUE(field->CanGrouping());
    EXPECT_FALSE(field->Disabled());
    EXPECT_EQ(field->ColumnWidht(), 90);
    EXPECT_EQ(field->Width_weg(), 90);
    EXPECT_EQ(field->Alignment(), taLeftJustify);
    EXPECT_EQ(field->UserColumnFieldType(), uftNone);
    EXPECT_EQ(field->CellHelpComponent(), chcNone);
    EXPECT_EQ(field->GUID().size(), 32);
    EXPECT_NE(field->GUID(), other->GUID());
    EXPECT_EQ(field->UserItems()->Field(), field);
    EXPECT_EQ(UserColumnFieldsUtils::UserColumnFieldTypeName(uftCurrency), QStringLiteral("Währung"));
    // A number without a type name gives an empty text.
    EXPECT_EQ(UserColumnFieldsUtils::UserColumnFieldTypeName(10), QString());
    EXPECT_EQ(UserColumnFieldsUtils::CellHelpComponentName(chcKonten), QStringLiteral("Konten"));
}

TEST_F(UserColumnsTest, InputBecomesStoredText)
{
    AddField("Text", uftString);
    AddField("Zahl", uftFloat);
    AddField("Betrag", uftCurrency);
    AddField("Ok", uftBoolean);
    AddField("Datum", uftDate);
    AddField("Tag", uftDate)->SetDisplayFormat(QStringLiteral("yyyy-mm-dd"));
    AddField("Zeit", uftTime);
    AddField("Kurz", uftTime)->SetDisplayFormat(QStringLiteral("hh:nn"));
    // Incomplete dates are completed from the clock, so it has to stand still: typed on
    // 14.03.2024, "5" becomes 05.03.2024.
    const TScopedFixedClock clock(TestSupport::DateTime(2024, 3, 14, 9, 0));
    // The first number is the field's position in the calls above. Number fields drop thousands
    // dots and trailing zeros, so "1.234,25" is stored as "1234,25" and "12,500" as "12,5". Input
    // that cannot be read becomes "0" in a number field, no in a boolean field and empty in a date
    // or time field; 31.02.2024 counts as unreadable too. A display pattern also shapes what is
    // stored: with "hh:nn", 14:30:15 loses its seconds. Position 99 has no field, so its text
    // stays as typed.
    const struct
    {
        int field;
        const char* input;
        QString stored;
    } cases[] = {
        {0, " wie getippt ", QStringLiteral(" wie getippt ")},
        {1, "12,500", QStringLiteral("12,5")},
        {1, "3,0", QStringLiteral("3")},
        {1, "1.234,25", QStringLiteral("1234,25")},
        {1, "abc", QStringLiteral("0")},
        {2, "12,50 €", QStringLiteral("12,5")},
        {3, "ja", StringsAndCharsUtils::YesText},
        {3, "Yes", StringsAndCharsUtils::YesText},
        {3, "1", StringsAndCharsUtils::YesText},
        {3, "j", StringsAndCharsUtils::YesText},
        {3, "nein", StringsAndCharsUtils::NoText},
        {3, "0", StringsAndCharsUtils::NoText},
        {3, "", StringsAndCharsUtils::NoText},
        {3, "x", StringsAndCharsUtils::NoText},
        {4, "5.12.2024", QStringLiteral("05.12.2024")},
        {4, "051224", QStringLiteral("05.12.2024")},
        {4, "5", QStringLiteral("05.03.2024")},
        {4, "", QString()},
        {4, "Montag", QString()},
        {5, "5.12.2024", QStringLiteral("2024-12-05")},
        {5, "31.02.2024", QString()},
        {6, "14:30", QStringLiteral("14:30:00")},
        {6, "25:00", QString()},
        {7, "14:30:15", QStringLiteral("14:30")},
        {7, "", QString()},
        {99, "außerhalb", QStringLiteral("außerhalb")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fields.ConvertInputStringToSaveString(c.field, QString::fromUtf8(c.input)), c.stored)
            << c.field << " " << c.input;
}

TEST_F(UserColumnsTest, DisplayTexts)
{
    AddField("Anzahl", uftInteger)->SetShowOnlyNonZerro(true);
    AddField("Summe", uftFloat)->SetDisplayFormat(QStringLiteral("#,##0.00"));
    TCustomUserColumnField* list = AddField("Liste", uftCombo);
    // A combo field stores the entry's ID and not its text; the text is looked up when the value
    // is shown.
    TUserItem* entry = list->UserItems()->Add();
    entry->SetItemText(QStringLiteral("Labor"));
    AddField("Betrag", uftCurrency)->SetDisplayFormat(QStringLiteral("0.00"));
    // Split at the semicolons this fills positions 0 to 3: a zero, 1234,5, the entry's ID and 7.
    fields.EnterValues(
        &values, QStringLiteral("0;1234,5;") + QString::fromLatin1(entry->ID()) + QStringLiteral(";7"), u';');
    const struct
    {
        int index;
        QString text;
    } cases[] = {
        {0, QString()},                  // zero shown empty
        {1, QStringLiteral("1.234,50")}, // in the display pattern
        {2, QStringLiteral("Labor")},    // the entry's text
        {3, QStringLiteral("7")},        // currency keeps its stored text
        {4, QString()},                  // beyond the row
        {-1, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fields.GetValue(&values, c.index), c.text) << c.index;
    // Without a row the result is an empty text.
    EXPECT_EQ(fields.GetValue(nullptr, 0), QString());

    // An ID that matches no entry is shown empty, unlike the unreadable number below, which is
    // shown as stored.
    values.GetItem(2)->SetColumnValue(QStringLiteral("UNBEKANNT"));
    EXPECT_EQ(fields.GetValue(&values, 2), QString());

    // A stored text that is no number is reported and shown as it is.
    TProtocolCapture protocol;
    values.GetItem(1)->SetColumnValue(QStringLiteral("zwölf"));
    EXPECT_EQ(fields.GetValue(&values, 1), QStringLiteral("zwölf"));
    ASSERT_EQ(protocol.Entries().size(), 1u);
    EXPECT_EQ(protocol.Entries()[0].Type, ptException);
    EXPECT_TRUE(protocol.Entries()[0].Text.startsWith(QStringLiteral("TUserColumnFields.GetValue... ")));
    // With 3 in place of the zero, the first field is no longer blanked. The joined text then
    // reads 3, zwölf, nothing for the unknown entry, and 7, so an empty display text still keeps
    // its place between the separators.
    values.GetItem(0)->SetColumnValue(QStringLiteral("3"));
    EXPECT_EQ(fields.DisplayValues(&values, u';'), QStringLiteral("3;zwölf;;7"));
}

// Number fields hold what the operator typed: only a field that must read
// its text (a display pattern) reports a text that is no number.
TEST_F(UserColumnsTest, TextInANumberFieldWithoutPatternIsShownWithoutAnEntry)
{
    AddField("Anzahl", uftInteger);
    // This option has to find out whether the text is a zero, yet a text that is no number must
    // pass without a report.
    AddField("Menge", uftFloat)->SetShowOnlyNonZerro(true);
    AddField("Summe", uftFloat)->SetDisplayFormat(QStringLiteral("0.00"));
    fields.EnterValues(&values, QStringLiteral("ca. 3;viel;etwa"), u';');
    TProtocolCapture protocol;
    EXPECT_EQ(fields.GetValue(&values, 0), QStringLiteral("ca. 3"));
    EXPECT_EQ(fields.GetValue(&values, 1), QStringLiteral("viel"));
    // Checked before the third field is read, so that the single entry counted below can come from
    // the pattern field alone.
    EXPECT_TRUE(protocol.Entries().empty());
    EXPECT_EQ(fields.GetValue(&values, 2), QStringLiteral("etwa"));
    EXPECT_EQ(protocol.Entries().size(), 1u) << "the pattern cannot be applied";
}

TEST_F(UserColumnsTest, PutValueGrowsTheRowAndAsksFirst)
{
    // The row grows to reach the index asked for, here from 0 to 6 values with empty texts at 0 to
    // 4. No fields are defined in this test, so their number does not limit the row.
    fields.PutValue(0, &values, 5, QStringLiteral("x"));
    EXPECT_EQ(Stored(), QStringList({"", "", "", "", "", "x"}));

    std::vector<std::pair<int, int>> asked;
    // The callback gets the value by reference and may rewrite it before it is stored, or refuse
    // it through canChange. The first argument of PutValue arrives here as it was given, the 17
    // below.
    fields.OnChangeValue = [&](int unknown, int index, QString& value, bool& canChange) {
        asked.push_back({unknown, index});
        if (value == QLatin1String("nein"))
            canChange = false;
        // Runs for the refused value as well; position 2 stays empty all the same, so a refusal
        // wins over a rewritten text.
        value = value.toUpper();
    };
    fields.PutValue(17, &values, 1, QStringLiteral("ja"));
    fields.PutValue(17, &values, 2, QStringLiteral("nein"));
    EXPECT_EQ(Stored(), QStringList({"", "JA", "", "", "", "x"}));
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{17, 1}, {17, 2}}));

    // Positions a row cannot hold beep and change nothing.
    int beeps = 0;
    // The handler is set through a static call and refers to the local counter, so it must be
    // taken out again before this test ends. The three calls try an index below the range, one
    // just above it and a missing row.
    StringsAndCharsUtils::SetBeepHandler([&] { ++beeps; });
    fields.PutValue(0, &values, -1, QStringLiteral("y"));
    fields.PutValue(0, &values, TCustomUserColumnFields::MaxValueIndex + 1, QStringLiteral("y"));
    fields.PutValue(0, nullptr, 0, QStringLiteral("y"));
    StringsAndCharsUtils::SetBeepHandler(nullptr);
    EXPECT_EQ(beeps, 3);
    EXPECT_EQ(values.Count(), 6);
}

TEST_F(UserColumnsTest, ValuesAsOneText)
{
    fields.EnterValues(&values, QStringLiteral("a;;b"), u';');
    EXPECT_EQ(Stored(), QStringList({"a", "", "b"}));
    // ToString puts the separator behind each value, the last one included, while DisplayValues
    // below puts it only between values. An empty separator falls back to "|".
    EXPECT_EQ(values.ToString(QStringLiteral(";")), QStringLiteral("a;;b;"));
    EXPECT_EQ(values.ToString(QString()), QStringLiteral("a||b|"));
    TUserColumnValues two;
    // The separator used for entering is not kept with the row: split at commas, the values are
    // joined with semicolons.
    fields.EnterValues(&two, QStringLiteral("a,b"), u',');
    EXPECT_EQ(fields.DisplayValues(&two, u';'), QStringLiteral("a;b"));
    TUserColumnValues one;
    fields.EnterValues(&one, QStringLiteral("a"), u';');
    EXPECT_EQ(fields.DisplayValues(&one, u';'), QStringLiteral("a"));
}

TEST_F(UserColumnsTest, DefaultsAndCounting)
{
    AddField("A", uftString)->SetDefaultValue(QStringLiteral("neu"));
    AddField("B", uftInteger);
    AddField("C", uftString)->SetDefaultValue(QStringLiteral("auch"));
    // A field without a default still gets an empty text, which keeps the default of C at position
    // 2.
    fields.FillDefaultValues(0, &values);
    EXPECT_EQ(Stored(), QStringList({"neu", "", "auch"}));

    // The index is 1, the integer field. Its empty text counts as 0, so two steps up give 1 and
    // then 2.
    fields.IncDecInteger(&values, 0, 1, nullptr, u'+');
    EXPECT_EQ(values.GetItem(1)->ColumnValue(), QStringLiteral("1"));
    fields.IncDecInteger(&values, 0, 1, nullptr, u'+');
    EXPECT_EQ(values.GetItem(1)->ColumnValue(), QStringLiteral("2"));
    // A row without values is extended up to the index first, and counting down from nothing gives
    // -1.
    TUserColumnValues fresh;
    fields.IncDecInteger(&fresh, 0, 1, nullptr, u'-');
    EXPECT_EQ(fresh.GetItem(1)->ColumnValue(), QStringLiteral("-1"));
}

TEST_F(UserColumnsTest, NamesAndLookUps)
{
    TCustomUserColumnField* a = AddField("Preis", uftFloat);
    TCustomUserColumnField* b = AddField("Menge", uftInteger);
    b->SetCellHelpComponent(chcNumber);
    // A name passes when it occurs exactly once in the collection that is asked, so the field's
    // own entry does not count as a duplicate.
    EXPECT_TRUE(fields.CheckFieldName(a));
    EXPECT_EQ(fields.IndexOfName(QStringLiteral("MENGE")), 1);
    EXPECT_EQ(fields.IndexOfName(QStringLiteral("Mengen")), -1);
    AddField("preis", uftString);
    EXPECT_FALSE(fields.CheckFieldName(a)); // twice, ignoring case
    // A field from another collection is judged by the same rule: "Menge" occurs once in fields
    // and passes, "Neu" does not occur there and fails. An empty name fails even in the field's
    // own collection.
    TCustomUserColumnFields others;
    TCustomUserColumnField* outside = others.Add();
    outside->SetName(QStringLiteral("Menge"));
    EXPECT_TRUE(fields.CheckFieldName(outside));
    outside->SetName(QStringLiteral("Neu"));
    EXPECT_FALSE(fields.CheckFieldName(outside));
    outside->SetName(QString());
    EXPECT_FALSE(others.CheckFieldName(outside));
    EXPECT_EQ(fields.GetCellHelpComponent(1), chcNumber);
    // A position without a field gives chcNone.
    EXPECT_EQ(fields.GetCellHelpComponent(7), chcNone);
    EXPECT_TRUE(TCustomUserColumnFields::CheckRange(&values, -1) == false);
}

TEST_F(UserColumnsTest, DeleteAndFireAndChanges)
{
    AddField("A", uftString);
    TCustomUserColumnField* b = AddField("B", uftString);
    std::vector<std::string> calls;
    // Called while the field is still in the collection, hence the count of 2; the second callback
    // sees it gone.
    fields.OnBeforeDelete = [&](TCustomUserColumnFields* s, int i) {
        EXPECT_EQ(s, &fields);
        EXPECT_EQ(s->Count(), 2);
        calls.push_back("before " + std::to_string(i));
    };
    fields.OnAfterDelete = [&](TCustomUserColumnFields* s) {
        EXPECT_EQ(s->Count(), 1);
        calls.push_back("after");
    };
    // Cleared after the fields were added, so that the flag checked below can only come from the
    // entry's change, passed up from entry to field to collection.
    fields.Changed = false;
    b->UserItems()->Add()->SetItemText(QStringLiteral("x")); // an entry's change is the field's
    EXPECT_TRUE(b->Changed());
    EXPECT_TRUE(fields.Changed);
    fields.DeleteAndFire(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"before 0", "after"}));
    // B moves up to position 0 and its pointer stays valid, though its index has changed.
    EXPECT_EQ(fields.GetItem(0), b);
}

TEST_F(UserColumnsTest, RecordsKeepEverything)
{
    // The values set here differ from a new field's defaults, for example 77 against 90 for the
    // width, so that one lost on the way would be noticed.
    TCustomUserColumnField* field = AddField("Status", uftCombo);
    field->SetDescription(QStringLiteral("Stand der Probe"));
    field->SetAlignment(taCenter);
    field->SetCellHelpComponent(chcAdressen);
    field->SetTabOrder(3);
    field->SetWidth_weg(77);
    TUserItem* entry = field->UserItems()->Add();
    entry->SetItemText(QStringLiteral("geprüft"));
    entry->SetImageIndex(4);

    TCustomUserColumnFields copy;
    ASSERT_TRUE(copy.LoadFromString(fields.SaveToString()));
    ASSERT_EQ(copy.Count(), 1);
    const TCustomUserColumnField* read = copy.GetItem(0);
    EXPECT_EQ(read->Name(), QStringLiteral("Status"));
    EXPECT_EQ(read->Description(), QStringLiteral("Stand der Probe"));
    EXPECT_EQ(read->UserColumnFieldType(), uftCombo);
    EXPECT_EQ(read->Alignment(), taCenter);
    EXPECT_EQ(read->CellHelpComponent(), chcAdressen);
    // Loading takes over the stored GUID in place of the one a new field gets.
    EXPECT_EQ(read->GUID(), field->GUID());
    EXPECT_EQ(read->Width_weg(), 77);
    ASSERT_EQ(read->UserItems()->Count(), 1);
    // An entry is written as text, ID and image index. The ID must survive, because the rows of a
    // combo field refer to it.
    EXPECT_EQ(read->UserItems()->ToString(),
              QStringLiteral("geprüft|") + QString::fromLatin1(entry->ID()) + QStringLiteral("|4;"));

    fields.EnterValues(&values, QStringLiteral("a;b"), u';');
    TUserColumnValues valuesCopy;
    ASSERT_TRUE(valuesCopy.LoadFromString(values.SaveToString()));
    EXPECT_EQ(valuesCopy.ToString(QStringLiteral(";")), QStringLiteral("a;b;"));
}

TEST_F(UserColumnsTest, FieldsAsXML)
{
    TCustomUserColumnField* field = AddField("Größe", uftFloat);
    field->SetShowInForm(false);
    field->SetShowOnlyNonZerro(true);
    field->SetDisplayFormat(QStringLiteral("0.0"));
    // The expected text below contains no trace of this entry: the entries of a field are not part
    // of the XML.
    field->UserItems()->Add();
    TXMLLib doc;
    TXMLNode* root = nullptr;
    ASSERT_TRUE(doc.CreatePathAndNode(QStringLiteral("Settings"), root));
    EXPECT_TRUE(fields.ToXML(root));
    doc.Options()->WriteEOL = true;
    // The comparison is exact, so it fixes the order and spelling of the elements, the indent and
    // the line ends. Characters outside ASCII are written as numeric references, ö as 246 and ß as
    // 223, booleans as 1 or 0, and the field type as its number, 3 for uftFloat.
    EXPECT_EQ(doc.ToString(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
                                         "<Settings>\r\n"
                                         "  <UserFields>\r\n"
                                         "    <UserField>\r\n"
                                         "      <Name V=\"Gr&#246;&#223;e\" />\r\n"
                                         "      <Description V=\"\" />\r\n"
                                         "      <FieldType V=\"3\" />\r\n"
                                         "      <ShowInList V=\"1\" />\r\n"
                                         "      <ShowInForm V=\"0\" />\r\n"
                                         "      <Alignment V=\"0\" />\r\n"
                                         "      <Disabled V=\"0\" />\r\n"
                                         "      <ReadOnly V=\"0\" />\r\n"
                                         "      <NoSort V=\"0\" />\r\n"
                                         "      <TabOrder V=\"0\" />\r\n"
                                         "      <ColumnWidht V=\"90\" />\r\n"
                                         "      <ColumnPosition V=\"0\" />\r\n"
                                         "      <DefaultValue V=\"\" />\r\n"
                                         "      <CanGrouping V=\"1\" />\r\n"
                                         "      <DisplayFormat V=\"0.0\" />\r\n"
                                         "      <ShowIfNonZerro V=\"1\" />\r\n"
                                         "      <ShowSum V=\"0\" />\r\n"
                                         "    </UserField>\r\n"
                                         "  </UserFields>\r\n"
                                         "</Settings>\r\n"));
}

} // namespace
