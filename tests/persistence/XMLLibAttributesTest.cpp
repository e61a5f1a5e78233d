/*
 * Exercises how attribute lists and comment lists accept, refuse, look up, copy and parse their
 * entries. The fixture gives its tests a fresh document with the element r/n and borrows that
 * node's attribute list, so a document option changed through doc applies to the list at once. The
 * tests of repeated names build their own documents from text, and the comment tests work on
 * free-standing lists. Refusals come in two forms, an exception or a plain return value such as
 * false, null or -1, and the tests pin which call uses which.
 */
#include "persistence/XMLLib.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// E is named by the caller and F is deduced. An empty result means that nothing was thrown, while
// an exception of another type passes through and fails the test.
template <class E, class F> QString ErrorOf(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return QString();
}

class XMLLibAttributes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The element sits below the root because a root refuses Attributes() unless
        // AllowAttrOnRootNode is set. Both pointers are borrowed from doc.
        doc.CreatePathAndNode(QStringLiteral("r/n"), node);
        list = node->Attributes();
    }
    TXMLLib doc;
    TXMLNode* node = nullptr;
    TXMLAttributeList* list = nullptr;
};

} // namespace

TEST_F(XMLLibAttributes, NamesAreUniqueAndNotEmpty)
{
    TXMLAttribute* id = list->Add("ID");
    // The attribute's own current name counts as taken too, so even renaming "ID" to "ID" throws.
    EXPECT_EQ(ErrorOf<EXMLNodeAttrNameExists>([&] { id->SetName("ID"); }),
              Q("TXMLAttribute.SetName(): Attribute with the name (\"ID\") already exist!"));
    EXPECT_EQ(ErrorOf<EXMLNodeAttrNameInvalid>([&] { id->SetName(""); }),
              Q("TXMLAttribute.SetName(): Attribute name can not be empty!"));
    EXPECT_EQ(id->Name(), "ID");
    // Different case is another name, unless the options say otherwise.
    EXPECT_NE(list->Add("id"), nullptr);
    // Removed before the option changes, so that "ID" is the one name left for the lookups below
    // to meet.
    list->Delete("id");
    doc.Options()->AttrNameCaseInsensitive = true;
    EXPECT_THROW(list->Add("id"), EXMLNodeAttrNameExists);
    EXPECT_EQ(list->Count(), 2); // the unnamed attribute stays, as Add by name leaves it
    EXPECT_EQ(list->IndexOf("iD"), 0);
    // SimpleAdd reports a taken or empty name with false and leaves no entry behind, so the count
    // stays at 2.
    EXPECT_FALSE(list->SimpleAdd("Id", "x"));
    EXPECT_FALSE(list->SimpleAdd("", "x"));
    EXPECT_EQ(list->Count(), 2);

    // The writer refuses the unnamed attribute.
    EXPECT_EQ(ErrorOf<EXMLNodeAttrNameInvalid>([&] { doc.ToString(); }),
              Q("Attribute name can not be empty! (node n, attribute number 1)"));
}

TEST_F(XMLLibAttributes, CopiesAndLookups)
{
    list->SimpleAdd("a", "1");
    list->SimpleAdd("b", "x");
    EXPECT_EQ(list->Add(list->GetAttributeByIndex(0)), nullptr); // name taken: nothing added
    // The cast selects the overload that takes an attribute instead of a name.
    EXPECT_EQ(list->Add(static_cast<const TXMLAttribute*>(nullptr)), nullptr);
    EXPECT_EQ(list->Count(), 2);
    // Unlike Add, Assign answers a null source with an exception.
    EXPECT_EQ(ErrorOf<EXMLNodeAttrNameInvalid>([&] { list->GetAttributeByIndex(0)->Assign(nullptr); }),
              Q("can not assign nil to a xml attribute"));
    // ErrorOf cannot be used here, since std::out_of_range offers what() and no Message(). Index 2
    // is one past the last of two entries.
    try {
        list->GetAttributeByIndex(2);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "TXMLAttributesList.GetAttributeByIndex(): Index out of range");
    }

    TXMLNamedList<TXMLAttribute> values;
    // The entry put in beforehand shows that AsValueList appends: "kept" stays at 0 and the
    // attributes follow from 1. Each pair holds "name=value" and a pointer to the list's own
    // attribute.
    values.append({"kept", nullptr});
    list->AsValueList(&values);
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[1].first, "a=1");
    EXPECT_EQ(values[2].first, "b=x");
    EXPECT_EQ(values[2].second, list->GetAttributeByIndex(1));

    EXPECT_EQ(list->GetAttributeByName("c"), nullptr);
    // With this option a lookup that misses changes the list: "c" is appended at index 2 with a
    // null value.
    doc.Options()->AlwaysReturnAttributeNode = true;
    TXMLAttribute* c = list->GetAttributeByName("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(list->IndexOf("c"), 2);
    EXPECT_TRUE(c->Value()->IsNull());

    TXMLAttributeList copy(nullptr);
    copy.Assign(list);
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.GetAsString("b"), "x");
    // The copy holds its own values, so it still reads "x" after the source changes to "y".
    list->SetAsString("b", "y");
    EXPECT_EQ(copy.GetAsString("b"), "x");
    // The last argument false forbids creating a missing attribute, even with
    // AlwaysReturnAttributeNode still on.
    list->SetAsString("none", "z", false);
    EXPECT_FALSE(list->Exists("none"));
    list->SetAsInteger("n", 5);
    EXPECT_EQ(list->GetAsInteger("n"), 5);
    EXPECT_EQ(list->GetAsInteger("none"), 0);
}

TEST_F(XMLLibAttributes, ParsedFromText)
{
    // Blanks after the equals sign are skipped, the value runs to the closing quote with its inner
    // blank kept, and the text behind it is ignored.
    TXMLAttribute parsed(list, QByteArray("key=  \"va lue\" rest"));
    EXPECT_EQ(parsed.Name(), "key");
    EXPECT_EQ(parsed.Value()->AsString(), "va lue");
    EXPECT_EQ(list->Count(), 0); // not appended
    // Without an equals sign the whole text is the name and the value stays null, not empty.
    TXMLAttribute bare(list, QByteArray("flag"));
    EXPECT_EQ(bare.Name(), "flag");
    EXPECT_TRUE(bare.Value()->IsNull());
}

// A tag's attribute names are checked against each other: in place for a
// few, through a set of the names for many; either way by the options' rule.
TEST(XMLLibAttributesRead, RepeatedNamesInATagAreRefused)
{
    QByteArray many;
    // Gives a0="0" up to a19="19". Added to these, a7 repeats under either rule, but A19 meets a19
    // only when case is ignored.
    for (int i = 0; i < 20; ++i)
        many += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    struct
    {
        bool caseInsensitive;
        QByteArray attributes;
        bool refused;
    } cases[] = {
        {false, " x=\"1\" X=\"2\"", false},
        {true, " x=\"1\" X=\"2\"", true},
        {true, " \xC4=\"1\" \xE4=\"2\"", true}, // the code page's letters fold too
        {false, " \xC4=\"1\" \xE4=\"2\"", false},
        {true, " x=\"1\" \xE4=\"2\"", false},
        {false, many, false},
        {false, many + " a7=\"x\"", true},
        {true, many + " A19=\"x\"", true},
        {true, many + " \xC4=\"1\" \xE4=\"2\"", true},
        {true, many + " b=\"x\"", false},
    };
    for (const auto& c : cases) {
        TXMLLib doc;
        // Must be set before loading, because the names are checked while the tag is read.
        doc.Options()->AttrNameCaseInsensitive = c.caseInsensitive;
        const QByteArray input = "<r><n" + c.attributes + "/></r>";
        bool refused = false;
        try {
            ASSERT_TRUE(doc.LoadFromString(input));
            // Each attribute in the table has exactly one equals sign, so counting them gives the
            // expected number, for example 21 for the twenty plus b.
            EXPECT_EQ(doc.Root()->Nodes()->First()->Attributes()->Count(), c.attributes.count('='));
        } catch (const EXMLNodeAttrNameExists&) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused) << input.constData();
    }
}

TEST(XMLLibComments, Rules)
{
    struct Case
    {
        // A null error marks a text that must be accepted.
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"a--b", "Comment illegal due containing \"--\"!"},
        {"abc-", "Comment illegal due ending with \"-\" character!"},
        {"abc- ", nullptr},
        {"a-b", nullptr},
    };
    for (const Case& c : cases) {
        // A new list for each case, so the count afterwards is 1 if the text was accepted and 0 if
        // it was refused.
        TXMLCommentList list;
        EXPECT_EQ(ErrorOf<EXMLInvalidComment>([&] { list.Add(Q(c.text)); }), c.error ? Q(c.error) : QString())
            << c.text;
        EXPECT_EQ(list.Count(), c.error ? 0 : 1);
    }
    TXMLCommentList list;
    // Text of nothing but blanks and line breaks is not stored and gives -1; otherwise Add returns
    // the new index.
    EXPECT_EQ(list.Add(Q("  \r\n ")), -1);
    EXPECT_EQ(list.Add(Q("first\r\nsecond")), 0);
    EXPECT_EQ(list.GetComment(0)->Lines, (QStringList{Q("first"), Q("second")}));
    EXPECT_EQ(list.GetComment(0)->Position(), cpPreNode);
    // A comment is compared as its lines with a line break after each one, the last included, so
    // the text as it was added does not match.
    EXPECT_EQ(list.IndexOf(Q("first\r\nsecond"), fmCaseSensitive), -1);
    EXPECT_EQ(list.IndexOf(Q("first\r\nsecond\r\n"), fmCaseSensitive), 0);
    EXPECT_EQ(list.IndexOf(Q("FIRST\r\nSECOND\r\n"), fmCaseInsensitive), 0);
    EXPECT_EQ(list.GetCommentOnText(Q("FIRST\r\nSECOND\r\n")), nullptr);

    // A comment object is checked without its trailing line breaks.
    TXMLComment dash;
    dash.SetText(Q("x-\r\n"));
    EXPECT_THROW(list.Add(&dash), EXMLInvalidComment);
    auto inserted = std::make_unique<TXMLComment>();
    inserted->SetText(Q("a--b"));
    EXPECT_THROW(list.Insert(0, std::move(inserted)), EXMLInvalidComment);
    inserted = std::make_unique<TXMLComment>();
    inserted->SetText(Q("ok"));
    inserted->SetPosition(cpPostNode);
    // Taken before the move, which leaves the unique_ptr empty.
    TXMLComment* kept = inserted.get();
    list.Insert(0, std::move(inserted));
    EXPECT_EQ(list.GetComment(0), kept);
    EXPECT_THROW(list.SetComment(1, &dash), EXMLInvalidComment);
    // Entry 1 takes over the text and position of the comment already at index 0, so the count
    // stays at 2.
    list.SetComment(1, kept);
    EXPECT_EQ(list.GetComment(1)->Position(), cpPostNode);
    EXPECT_EQ(list.Count(), 2);

    TXMLCommentList copy(&list);
    list.Clear();
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.GetComment(0)->Lines, QStringList{Q("ok")});
}
