/*
 * Checks how one XML value converts text to integers, booleans, doubles, date-times and bytes and
 * back, and how node lists and element constructors carry such values in attribute V of child
 * elements. Most value tests run tables of cases through Value(), which attaches the options and
 * replaces the text of a single shared value. The value holds a pointer to the options, so a
 * changed option takes effect on the next conversion. Unreadable text mostly yields zero, false or
 * a given default, while some date-time texts throw.
 */
#include "persistence/XMLLib.h"
#include "platform/FormatSettings.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <limits>

using TestSupport::DateTime;

namespace {

QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// A value with the options of a document, as every value in a tree has.
class XMLLibValue : public ::testing::Test
{
protected:
    // Hands back the member itself, not a copy. A second call therefore changes what an earlier
    // reference shows, and tests may go on using value directly after it.
    TXMLValue& Value(const QByteArray& text)
    {
        value.SetOptions(&options);
        value.SetAsString(text);
        return value;
    }
    TXMLLibConfig options;
    TXMLValue value;
};

QString ErrorOf(const TXMLValue& v)
{
    try {
        v.AsDateTime();
    } catch (const std::exception& e) {
        return Q(e.what());
    }
    return QString();
}

} // namespace

TEST_F(XMLLibValue, Integers)
{
    struct Case
    {
        QByteArray text;
        std::int32_t asInteger;
        std::int32_t withDefault7;
        std::uint32_t asLongWord;
        std::int64_t asInt64;
    };
    // A number outside the signed 32-bit range gives AsInteger 0 and the default 7, while
    // AsLongWord takes the low 32 bits of the 64-bit number: 4294967297 is 2^32 + 1 and becomes 1.
    // 2^63 fits no signed 64-bit integer, so even AsInt64 gives 0. A leading blank or plus sign is
    // accepted, a trailing blank is not.
    const Case cases[] = {
        {"12", 12, 12, 12, 12},
        {"x", 0, 7, 0, 0},
        {"", 0, 7, 0, 0},
        {"-1", -1, -1, 0xFFFFFFFFu, -1},
        {" +5", 5, 5, 5, 5},
        {"5 ", 0, 7, 0, 0},
        {"2147483648", 0, 7, 0x80000000u, 2147483648LL},
        {"4294967297", 0, 7, 1, 4294967297LL},
        {"-9223372036854775808", 0, 7, 0, std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", 0, 7, 0, 0},
        {"0x10", 0, 7, 0, 0},
    };
    for (const Case& c : cases) {
        const TXMLValue& v = Value(c.text);
        EXPECT_EQ(v.AsInteger(), c.asInteger) << c.text.toStdString();
        EXPECT_EQ(v.AsIntegerDefault(7), c.withDefault7) << c.text.toStdString();
        EXPECT_EQ(v.AsLongWord(), c.asLongWord) << c.text.toStdString();
        EXPECT_EQ(v.AsInt64(), c.asInt64) << c.text.toStdString();
    }
    value.SetAsLongWord(0xFFFFFFFFu);
    EXPECT_EQ(value.AsString(), "4294967295");
    value.SetAsInt64(-5);
    EXPECT_EQ(value.AsString(), "-5");
}

TEST_F(XMLLibValue, Booleans)
{
    struct Case
    {
        QByteArray text;
        bool expected;
    };
    // A number is true unless it is zero, so -1 and 2 are true. Text that is neither a known word
    // nor a number reads as false rather than failing.
    const Case cases[] = {{"TRUE", true},   {"Yes", true}, {"1", true},  {"-1", true}, {"2", true},
                          {"false", false}, {"No", false}, {"0", false}, {"", false},  {"abc", false}};
    for (const Case& c : cases)
        EXPECT_EQ(Value(c.text).AsBoolean(), c.expected) << c.text.toStdString();

    struct WriteCase
    {
        int index;
        QByteArray trueText;
        QByteArray falseText;
    };
    const WriteCase writes[] = {{-1, "1", "0"}, {0, "true", "false"}, {1, "yes", "no"}, {2, "1", "0"}};
    for (const WriteCase& w : writes) {
        options.BooleanEvaluationStringIndex = w.index;
        value.SetAsBoolean(true);
        EXPECT_EQ(value.AsString(), w.trueText) << w.index;
        value.SetAsBoolean(false);
        EXPECT_EQ(value.AsString(), w.falseText) << w.index;
    }
}

TEST_F(XMLLibValue, DoublesWithEitherSeparator)
{
    EXPECT_EQ(Value("1.5").AsDouble(), 1.5);
    EXPECT_EQ(Value("1,5").AsDouble(), 1.5);
    EXPECT_EQ(Value("-2,25E2").AsDouble(), -225.0);
    EXPECT_EQ(Value("1.000,5").AsDouble(), 0.0); // thousands separators do not convert
    EXPECT_EQ(Value("x").AsDouble(), 0.0);
    // Strict settings accept only the separator of the options, a comma here, so 1.5 becomes
    // unreadable and gives 0.
    options.UseStrictFormatSettings = true;
    EXPECT_EQ(Value("1,5").AsDouble(), 1.5);
    EXPECT_EQ(Value("1.5").AsDouble(), 0.0);

    value.SetAsDouble(1.5);
    EXPECT_EQ(value.AsString(), "1,5");
    value.SetAsDouble(1.0 / 3);
    EXPECT_EQ(value.AsString(), "0,333333333333333");
    // The separator is that of the settings the options were made with.
    TFormatSettings dot = FormatSettings::German();
    dot.DecimalSeparator = u'.';
    {
        // These settings must be in place before other is constructed, since the options take
        // their separator then. Reading is not strict here, so 2,5 still converts although the
        // separator is a dot.
        TScopedFormatSettings scoped(dot);
        TXMLLibConfig other;
        TXMLValue v;
        v.SetOptions(&other);
        v.SetAsDouble(2.5);
        EXPECT_EQ(v.AsString(), "2.5");
        v.SetAsString("2,5");
        EXPECT_EQ(v.AsDouble(), 2.5);
    }
}

TEST_F(XMLLibValue, DateTimesWritten)
{
    struct Case
    {
        double value;
        QByteArray text;
    };
    // A time of midnight leaves only the date, and day 1899-12-30 leaves only the time.
    // Milliseconds are cut, not rounded: 08:00:00.999 is written as 08:00:00.
    const Case cases[] = {
        {DateTime(2012, 3, 12, 14, 5, 9), "2012-03-12T14:05:09"},
        {DateTime(2012, 3, 12), "2012-03-12"},
        {DateTime(1899, 12, 30, 10, 30), "10:30:00"},
        {DateTime(2024, 3, 5, 8, 0, 0, 999), "2024-03-05T08:00:00"},
    };
    for (const Case& c : cases) {
        value.SetAsString("before");
        value.SetAsDateTime(c.value);
        EXPECT_EQ(value.AsString(), c.text);
    }
    value.SetAsString("before");
    // Zero stands for no date: the call writes nothing, and the old text stays instead of being
    // emptied.
    value.SetAsDateTime(0);
    EXPECT_EQ(value.AsString(), "before");
}

TEST_F(XMLLibValue, DateTimesRead)
{
    const double day = DateTime(2012, 3, 12);
    struct Case
    {
        QByteArray text;
        double expected;
    };
    // Eight digits are tried as year, month, day first: 12032012 would have month 20, so it is
    // read as 12.03.2012 instead. Six digits are day, month and a two-digit year, with 12 giving
    // 2012 and 99 giving 1999. A month or day of 00 counts as 1, but year 0000 gives 0. Fractions
    // of a second and the zone offset are dropped without shifting the time.
    const Case cases[] = {
        {"2012-03-12T14:05", DateTime(2012, 3, 12, 14, 5)},
        {"2012-03-12T14:05:09.250+01:00", DateTime(2012, 3, 12, 14, 5, 9)},
        {"2012-03-12", day},
        {" 12.03.2012 ", day},
        {"120312", day},
        {"20120312", day},
        {"12032012", day},
        {"120399", DateTime(1999, 3, 12)},
        {"2012-00-00", DateTime(2012, 1, 1)},
        {"0000-03-12", 0.0},
        {"12.3.2012", 0.0},
        {"20121312", DateTime(1312, 12, 20)}, // no month 13: read again as day, month, year
        {"99999999", 0.0},                    // neither layout fits
        {"abc", 0.0},
        {"", 0.0},
        // Fewer than 11 characters: a time alone is not read.
        {"10:30:00", 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Value(c.text).AsDateTime(), c.expected) << c.text.toStdString();

    EXPECT_EQ(ErrorOf(Value("2012-03-12 14:05:09")), Q("'14:05:09' ist kein gültiges XML-Zeit-Format"));
    EXPECT_EQ(ErrorOf(Value("2012-03-12T1405")), Q("'1405' ist kein gültiges XML-Zeitformat"));
    EXPECT_EQ(ErrorOf(Value("2012-03-12T24:00")), Q("'24:00' ist kein gültiges XML-Zeitformat"));
    // A dotted or dashed date in a known layout that names an impossible day throws, whereas text
    // in no known layout gave 0.0 above.
    EXPECT_THROW(Value("13.13.2012").AsDateTime(), std::invalid_argument);
    EXPECT_THROW(Value("2012-02-31").AsDateTime(), std::invalid_argument);
}

TEST_F(XMLLibValue, CDATAIsNeededForTabsAndLineBreaks)
{
    struct Case
    {
        QByteArray text;
        bool needs;
    };
    const Case cases[] = {{"a\tb", true}, {"a\r\nb", true}, {"a\n\rb", true}, {"a\nb", true},
                          {"a\rb", true}, {"a b", false},   {"", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(Value(c.text).NeedsCDATA(), c.needs) << c.text.toStdString();
        EXPECT_EQ(value.UseCDATA(), c.needs);
    }
    // An explicit setting outlives new text, so even plain text asks for CDATA, until Clear drops
    // it and leaves the value null.
    value.SetUseCDATA(true);
    EXPECT_TRUE(Value("plain").UseCDATA());
    value.Clear();
    EXPECT_FALSE(value.UseCDATA());
    EXPECT_TRUE(value.IsNull());
}

TEST_F(XMLLibValue, BinaryValues)
{
    QBuffer in;
    in.setData(TestSupport::Hex("01 ab"));
    in.open(QIODevice::ReadOnly);
    Value("");
    ASSERT_TRUE(value.SetBinaryValue(&in));
    EXPECT_EQ(value.AsString(), "01AB");

    struct Case
    {
        QByteArray text;
        TXMLBinaryValueMode mode;
        const char* hex;
    };
    // Hex decoding stops at the first pair that is not hex and drops a lone last digit, yet still
    // reports success. In BASE64, AatC stands for 0, 26, 45 and 2, six bits each, which join to 01
    // ab 42; the five characters of AatC= are no multiple of four and yield no bytes.
    const Case cases[] = {
        {"01ab", bvmHex, "01 ab"},       {"01AB2", bvmHex, "01 ab"}, {"01xy02", bvmHex, "01"},
        {"AatC", bvmBASE64, "01 ab 42"}, {"AatC=", bvmBASE64, ""},   {"", bvmHex, ""},
    };
    for (const Case& c : cases) {
        Value(c.text).SetBinaryMode(c.mode);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(value.GetBinaryValue(&out));
        EXPECT_EQ(out.data(), TestSupport::Hex(c.hex)) << c.text.toStdString();
    }
    // The hex mode set by the last case no longer counts after this: the value goes by the new
    // default and writes 01 ab as Aas=, padded to four characters.
    options.DefaultBinaryValueMode = bvmBASE64;
    Value("");
    in.seek(0);
    ASSERT_TRUE(value.SetBinaryValue(&in));
    EXPECT_EQ(value.AsString(), "Aas=");
    EXPECT_EQ(value.AsBinary(), TestSupport::Hex("01 ab"));
    value.SetAsBinary("abc");
    EXPECT_EQ(value.AsString(), "YWJj");
    EXPECT_FALSE(value.SetBinaryValue(nullptr));
}

TEST(XMLLibVAttributes, ChildValuesByName)
{
    TXMLLib doc;
    TXMLNode* root = nullptr;
    doc.CreatePathAndNode(Q("r"), root);
    TXMLNodeList* list = root->Nodes();
    list->SetNodeVAttrInteger("Count", 3);
    list->SetNodeVAttrBool("Flag", true);
    list->SetNodeVAttrString("Name", "x");
    list->SetNodeVAttrDateTime("When", DateTime(2024, 3, 5));
    list->SetBinary("Blob", "abc");
    EXPECT_EQ(doc.ToString(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><r>  <Count V=\"3\" />  "
                                         "<Flag V=\"1\" />  <Name V=\"x\" />  <When V=\"2024-03-05\" />  "
                                         "<Blob V=\"YWJj\" /></r>"));
    EXPECT_EQ(list->TryGetNodeVAttrIntegerEx("Count"), 3);
    EXPECT_TRUE(list->TryGetNodeVAttrBoolEx("Flag"));
    EXPECT_EQ(list->TryGetNodeVAttrDateTimeEx("When"), DateTime(2024, 3, 5));
    EXPECT_EQ(list->TryGetNodeVAttrBinaryEx("Blob"), "abc");
    // A second set finds the existing child and overwrites its V, so no duplicate appears.
    list->SetNodeVAttrInteger("Count", 4);
    EXPECT_EQ(list->SubNodeCount("Count"), 1);

    // A lower-case "v" serves when there is no "V".
    (new TXMLNode(root, "Lower"))->Attributes()->SimpleAdd("v", "low");
    QByteArray text;
    EXPECT_TRUE(list->TryGetNodeVAttrString("Lower", text));
    EXPECT_EQ(text, "low");

    // Starts at 9 to show that a failed lookup resets the result to 0 instead of leaving it alone.
    std::int32_t number = 9;
    EXPECT_FALSE(list->TryGetNodeVAttrInteger("Missing", number));
    EXPECT_EQ(number, 0);
    double real = 9;
    EXPECT_FALSE(list->TryGetNodeVAttrDouble("Lower", real) && real != 0);
    EXPECT_TRUE(list->TryGetNodeAnyAttrString("Lower", "v", text));
    EXPECT_FALSE(list->TryGetNodeAnyAttrString("Lower", "w", text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(list->TryGetNodeString("Lower", text));

    TXMLNode* count = nullptr;
    std::int32_t n = 0;
    (new TXMLNode(root, "Rows"))->Attributes()->SimpleAdd("Count", "12");
    // The child must carry an attribute named Count: Rows has one and gives 12, while the child
    // named Count has only V and is not accepted.
    EXPECT_TRUE(list->FindNodeAndCountAttribute("Rows", count, n));
    EXPECT_EQ(n, 12);
    EXPECT_FALSE(list->FindNodeAndCountAttribute("Count", count, n));

    // Result lists are views: creating through them is refused.
    TXMLNodeList view;
    TXMLAttribute* attribute = nullptr;
    EXPECT_THROW(view.FindOrAddVAttribute("x", "V", attribute), EXMLInvalidOperation);
}

TEST(XMLLibVAttributes, ConstructorsWithAValue)
{
    TXMLLib doc;
    TXMLNode* root = nullptr;
    doc.CreatePathAndNode(Q("r"), root);
    new TXMLNode(root, "S", "text");
    new TXMLNode(root, "S2", QByteArray("bytes"));
    new TXMLNode(root, "I", std::int32_t(-4));
    new TXMLNode(root, "B", false);
    new TXMLNode(root, "D", 2.5);
    // A date-time is itself a double, so the plain constructor would write it as a number like D;
    // this function selects the date form. A zero date-time still creates V, but with empty text.
    TXMLNode::CreateWithDateTime(root, "T", DateTime(1899, 12, 30, 10, 30));
    TXMLNode::CreateWithDateTime(root, "Z", 0.0);
    EXPECT_EQ(doc.ToString(),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><r>  <S V=\"text\" />  "
                         "<S2 V=\"bytes\" />  <I V=\"-4\" />  <B V=\"0\" />  <D V=\"2,5\" />  "
                         "<T V=\"10:30:00\" />  <Z V=\"\" /></r>"));
}
