/*
 * Exercises the element tree: finding and creating nodes by path, name rules, filters, sorting,
 * moving, copying and ownership. A node constructed with a parent links itself into that parent's
 * child list, which owns it from then on, so many tests drop the pointer that new returns. The
 * constructor's third argument is stored in the attribute "V", and the tests use it to tell nodes
 * of the same name apart. Most checks compare counts, pointers or the complete written text after
 * one change to the tree. The ownership tests also destroy sources early, so that a link left
 * behind would show up in what follows.
 */
#include "persistence/XMLLib.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// The "V" text of a node, or "-" for none.
QByteArray Tag(const TXMLNode* node)
{
    return node ? node->Attributes()->GetAsString("V") : QByteArray("-");
}

// root > a > (b "b0", b "b1", c "c"), root > x
class XMLLibPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TXMLNode* a = nullptr;
        ASSERT_TRUE(doc.CreatePathAndNode(Q("root/a"), a));
        // The order of construction fixes the occurrence numbers: "b0" becomes b[0] and "b1"
        // becomes b[1].
        new TXMLNode(a, "b", "b0");
        new TXMLNode(a, "b", "b1");
        new TXMLNode(a, "c", "c");
        new TXMLNode(doc.Root(), "x");
    }
    TXMLLib doc;
};

} // namespace

TEST_F(XMLLibPath, FindsElementsByPathAndOccurrence)
{
    struct Case
    {
        const char* path;
        int subIndex;
        const char* expected;
    };
    // Occurrences count from 0 among children of the same name, and a subIndex of -1 means none is
    // given. An index that is not a number reads as 0, while one past the end finds nothing: there
    // are two b, so b[5] gives "-". An index in the path together with a subIndex of 1 finds
    // nothing here either. A trailing slash and blanks around a step are ignored, and the first
    // step has to name the root.
    const Case cases[] = {
        {"root/a/b[1]", -1, "b1"}, {"root/a/b[0]", -1, "b0"}, {"root/a/b", -1, "b0"},
        {"root/a/b[x]", -1, "b0"}, {"root/a/b[5]", -1, "-"},  {"root/a/b", 1, "b1"},
        {"root/a/b[0]", 1, "-"},   {"root/a/c", -1, "c"},     {"root/a/b[1]/", -1, "b1"},
        {"other/x", -1, "-"},      {"root/y/b", -1, "-"},     {"root/a/ b[1] ", -1, "b1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tag(doc.GetNodeFromPath(Q(c.path), c.subIndex)), QByteArray(c.expected))
            << c.path << " " << c.subIndex;
    EXPECT_EQ(doc.GetNodeFromPath(Q("root")), doc.Root());
}

TEST_F(XMLLibPath, NodeHandlingModes)
{
    TXMLNode* a = doc.GetNodeFromPath(Q("root/a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetNode("b[5]", nhReturnNil), nullptr);
    try {
        a->GetNode("b[5]", nhRaiseException);
        FAIL();
    } catch (const EXMLNodeNotFound& e) {
        EXPECT_EQ(e.Message(), Q("node \"b[5]\" not found!"));
    }
    try {
        // The message starts at the first step that fails: x exists and has no b, so it quotes
        // "b[5]/c" and leaves out x.
        doc.Root()->GetNode("x/b[5]/c", nhRaiseException);
        FAIL();
    } catch (const EXMLNodeNotFound& e) {
        EXPECT_EQ(e.Message(), Q("node \"b[5]/c\" not found!"));
    }
    // Creating ignores the occurrence: exactly one more b.
    TXMLNode* created = a->GetNode("b[5]", nhCreateNode);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Name(), "b");
    EXPECT_EQ(a->Nodes()->SubNodeCount("b"), 3);
    // The new node uses the document's own options object, so later changes to the options reach
    // it.
    EXPECT_EQ(created->Options(), doc.Options());
}

TEST_F(XMLLibPath, CreatePathAndNodeFindsBeforeItCreates)
{
    TXMLNode* first = nullptr;
    TXMLNode* second = nullptr;
    ASSERT_TRUE(doc.CreatePathAndNode(Q("root/n/m"), first));
    // The second call walks the steps the first one made and returns the same node, leaving a
    // single n.
    ASSERT_TRUE(doc.CreatePathAndNode(Q("root/n/m"), second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(doc.Root()->Nodes()->SubNodeCount("n"), 1);
    // Path() names the ancestors without the node itself. Levels count from 0 at the root, which
    // puts m at 2.
    EXPECT_EQ(first->Path(), "root/n");
    EXPECT_EQ(first->Level(), 2);

    TXMLNode* none = nullptr;
    // The leading slash makes the first step an empty name. That does not match "root", so it is
    // refused like any other second root.
    for (const char* path : {"other/x", "/root/a"}) {
        try {
            doc.CreatePathAndNode(Q(path), none);
            FAIL() << path;
        } catch (const EXMLInvalidNodePath& e) {
            EXPECT_EQ(e.Message(), Q("More than one root node is not allowed"));
        }
    }
    // In an empty document the same leading slash creates a root with an empty name and puts x
    // below it.
    TXMLLib empty;
    ASSERT_TRUE(empty.CreatePathAndNode(Q("/x"), none));
    ASSERT_NE(empty.Root(), nullptr);
    EXPECT_EQ(empty.Root()->Name(), "");
    EXPECT_EQ(none->Name(), "x");
}

TEST_F(XMLLibPath, DocumentLevelValueAndAttributeLookups)
{
    // The value is given as a single-byte code page text, where \xFC is the letter ü; GetNodeValue
    // returns it decoded.
    doc.GetNodeFromPath(Q("root/x"))->Value()->SetAsString("M\xFCller");
    EXPECT_EQ(doc.GetNodeValue(Q("root/x"), Q("none")), Q("Müller"));
    EXPECT_EQ(doc.GetNodeValue(Q("root/a"), Q("none")), Q("none")); // has children
    EXPECT_EQ(doc.GetNodeValue(Q("root/q"), Q("none")), Q("none"));
    EXPECT_EQ(doc.GetAttributeValue("root/a/b[1]", "V", "d"), "b1");
    EXPECT_EQ(doc.GetAttributeValue("root/a/b[1]", "W", "d"), "d");
    // The text set on x above is the element's own value, not its "V" attribute, so the default
    // comes back.
    EXPECT_EQ(doc.GetAttributeValue("root/x", "V", "d"), "d");
}

TEST(XMLLibNode, NameMatchingFollowsTheOptions)
{
    TXMLLib doc;
    TXMLNode* root = nullptr;
    doc.CreatePathAndNode(Q("r"), root);
    new TXMLNode(root, "Item", "upper");
    EXPECT_EQ(root->Nodes()->GetNode("item"), nullptr);
    // The options are read at each lookup, so the switch also applies to nodes added before it,
    // and to the root's name in a path.
    doc.Options()->NodeNameCaseInsensitive = true;
    ASSERT_NE(root->Nodes()->GetNode("item"), nullptr);
    EXPECT_EQ(root->Nodes()->GetNode("ITEM")->Attributes()->GetAsString("V"), "upper");
    EXPECT_NE(doc.GetNodeFromPath(Q("R/item")), nullptr);
}

TEST(XMLLibNode, ElementNameRule)
{
    struct Case
    {
        const char* name;
        bool valid;
    };
    // Surrounding blanks are ignored. A name starts with a letter, an underscore or a colon;
    // digits and hyphens may only follow. Dots, inner blanks and letters beyond ASCII are refused,
    // and so are names beginning with xml in any case and names made of colons alone.
    const Case cases[] = {
        {"Item", true}, {"_x", true},   {":a", true},       {"a-1:b_c", true},       {" Item ", true},
        {"", false},    {"   ", false}, {"xmlData", false}, {"XmLx", false},         {"1a", false},
        {"-a", false},  {"a.b", false}, {"a b", false},     {"Pr\xE4ventiv", false}, {":", false},
        {"::", false},  {"/a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TXMLNode::IsValidTagName(c.name), c.valid) << c.name;

    TXMLLib doc;
    TXMLNode* root = nullptr;
    doc.CreatePathAndNode(Q("r"), root);
    // Off by default: any name goes.
    TXMLNode* free = new TXMLNode(root, "1 a.b");
    EXPECT_EQ(free->Name(), "1 a.b");
    doc.Options()->EnableNodeNameValidityCheck = true;
    // The name is checked before it is stored, so the node keeps its old one after the exception.
    try {
        free->SetName("xml1");
        FAIL();
    } catch (const EXMLNodeNameInvalid& e) {
        EXPECT_EQ(e.Message(), Q("node name \"xml1\" is invalid!"));
    }
    EXPECT_EQ(free->Name(), "1 a.b");
    // When a constructor throws, the new expression releases the memory itself, so there is no
    // pointer to clean up.
    EXPECT_THROW(new TXMLNode(root, "9"), EXMLNodeNameInvalid);
    EXPECT_EQ(root->Nodes()->Count(), 1); // the refused node is not left behind
    // SimpleAdd reports the same refusal with false instead of an exception.
    EXPECT_FALSE(root->Nodes()->SimpleAdd("a b", "v"));
    EXPECT_TRUE(root->Nodes()->SimpleAdd("ok", "v"));
    EXPECT_EQ(root->Nodes()->Count(), 2);
    // The second argument of SimpleAdd ends up as the element's value, whereas the constructor's
    // third argument goes to "V".
    EXPECT_EQ(root->Nodes()->Last()->Value()->AsString(), "v");
}

TEST(XMLLibNode, FilterAndMasks)
{
    TXMLLib doc;
    TXMLNode* root = nullptr;
    doc.CreatePathAndNode(Q("r"), root);
    new TXMLNode(root, "Item1");
    new TXMLNode(root, "other");
    new TXMLNode(root, QByteArray(200, 'i'));
    // Both modes must give the same results: "it?m*" finds "Item1" despite the capital letter even
    // under fmCaseSensitive.
    for (TFilterMode mode : {fmCaseSensitive, fmCaseInsensitive}) {
        TXMLNodeList all;
        root->GetChilds(&all, "*", mode);
        EXPECT_EQ(all.Count(), 3);
        TXMLNodeList items;
        root->GetChilds(&items, "it?m*", mode);
        ASSERT_EQ(items.Count(), 1);
        EXPECT_EQ(items[0]->Name(), "Item1");
        TXMLNodeList longNames;
        // The name of 200 letters is returned for "*" but not for this mask.
        root->GetChilds(&longNames, "*i", mode);
        EXPECT_EQ(longNames.Count(), 0);
    }
    // The result list only looks at the nodes: they stay children of root.
    EXPECT_EQ(root->Nodes()->Count(), 3);
}

TEST(XMLLibNode, RootAttributesNeedTheOption)
{
    TXMLLib doc;
    TXMLNode* root = nullptr;
    doc.CreatePathAndNode(Q("r"), root);
    // Asking for the list already throws, before anything is added to it.
    try {
        root->Attributes();
        FAIL();
    } catch (const EXMLInvalidOperation& e) {
        EXPECT_EQ(e.Message(), Q("Root node can not have attributes"));
    }
    // HasAttributes() can be called on such a root without the option; it answers false and does
    // not throw.
    EXPECT_FALSE(root->HasAttributes());
    doc.Options()->AllowAttrOnRootNode = true;
    root->Attributes()->SimpleAdd("id", "7");
    EXPECT_TRUE(root->HasAttributes());
    EXPECT_EQ(doc.ToString(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><r id=\"7\" />"));
}

TEST(XMLLibNode, MovedNodeTakesItsNewPlace)
{
    TXMLLib doc;
    TXMLNode* from = nullptr;
    TXMLNode* to = nullptr;
    doc.CreatePathAndNode(Q("r/from"), from);
    doc.CreatePathAndNode(Q("r/to/deep"), to);
    TXMLNode* moving = new TXMLNode(from, "m");
    TXMLNode* child = new TXMLNode(moving, "c");
    EXPECT_EQ(child->Path(), "r/from/m");
    // Takes the node out of the old parent's list and puts it into the new one with its whole
    // subtree. The levels follow: deep is at 2, so m is at 3 and c at 4.
    moving->SetParent(to);
    EXPECT_EQ(from->Nodes()->Count(), 0);
    EXPECT_EQ(to->Nodes()->First(), moving);
    EXPECT_EQ(moving->Level(), 3);
    EXPECT_EQ(child->Level(), 4);
    EXPECT_EQ(child->Path(), "r/to/deep/m");
    EXPECT_EQ(child->Options(), doc.Options());
    EXPECT_EQ(moving->Nodes()->First(), child);

    // Below itself would make a cycle.
    try {
        // c lies below m. The refusal leaves the tree as it was, so m still has its parent
        // afterwards.
        moving->SetParent(child);
        FAIL();
    } catch (const EXMLInvalidOperation& e) {
        EXPECT_EQ(e.Message(), Q("node \"m\" can not be placed below itself!"));
    }
    EXPECT_EQ(moving->Parent(), to);
}

TEST(XMLLibNode, CopiesNeverShareWithTheirSource)
{
    TXMLLib source;
    TXMLNode* root = nullptr;
    source.CreatePathAndNode(Q("src"), root);
    TXMLNode* a = new TXMLNode(root, "a", "1");
    new TXMLNode(a, "b", "2");
    a->Comments()->Add(Q("note"));

    TXMLLib copy;
    EXPECT_TRUE(copy.LoadFromNode(root));
    // A source from the document's own tree is refused with false, whether it is the root or a
    // node below it, and the loaded tree stays in place.
    EXPECT_FALSE(copy.LoadFromNode(copy.Root()));
    EXPECT_FALSE(copy.LoadFromNode(copy.Root()->Nodes()->First()));
    EXPECT_EQ(copy.Root()->Name(), "src");
    // Emptying the source first means the text below can come only from the copy's own nodes. The
    // comment is written before the element it belongs to.
    source.Clear();
    EXPECT_EQ(copy.ToString(),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><src>  <!--note-->  <a V=\"1\">    "
                         "<b V=\"2\" />  </a></src>"));

    TXMLLib other;
    TXMLNode* target = nullptr;
    other.CreatePathAndNode(Q("t/slot"), target);
    (new TXMLNode(target, "old"))->Value()->SetAsString("x");
    // The target takes over the source's name and children and loses its own: "slot" becomes "src"
    // and "old" is gone. Levels are counted in the new tree, so a is at 2, below t and src.
    EXPECT_TRUE(copy.SaveToNode(target));
    EXPECT_FALSE(copy.SaveToNode(copy.Root()));
    EXPECT_EQ(target->Name(), "src");
    ASSERT_EQ(target->Nodes()->Count(), 1);
    EXPECT_EQ(target->Nodes()->First()->Name(), "a");
    EXPECT_EQ(target->Nodes()->First()->Level(), 2);
    copy.Clear();
    EXPECT_EQ(other.GetAttributeValue("t/src/a/b", "V"), "2");
}

TEST(XMLLibNode, SortsByNameOrByCallersOrder)
{
    TXMLLib doc;
    TXMLNode* root = nullptr;
    doc.CreatePathAndNode(Q("r"), root);
    for (const char* name : {"b", "\xC4pfel", "a", "C"})
        new TXMLNode(root, name);
    root->Nodes()->Sort();
    QByteArrayList names;
    for (const TXMLNode* n : *root->Nodes())
        names << n->Name();
    // The order follows letters, not bytes, and ignores case: the umlaut sorts next to a, and C
    // comes last. By byte value C would come first and \xC4 last.
    EXPECT_EQ(names, (QByteArrayList{"a", "\xC4pfel", "b", "C"}));
    // A caller's function replaces the built-in comparison. Negating the default result reverses
    // the order, which brings C to the front.
    root->Nodes()->Sort(
        [](TXMLNode* x, TXMLNode* y, std::int32_t) { return -TXMLNodeList::CompareNodeNames(x, y, 0); });
    EXPECT_EQ(root->Nodes()->First()->Name(), "C");
}

// Ownership: every way of taking a node out of a tree or putting it into one
// leaves exactly one owner. The sanitizer build turns a mistake into a failure.
TEST(XMLLibOwnership, DeletingANodeUnlinksIt)
{
    TXMLLib doc;
    TXMLNode* root = nullptr;
    doc.CreatePathAndNode(Q("r"), root);
    TXMLNode* a = new TXMLNode(root, "a");
    new TXMLNode(a, "a1");
    TXMLNode* b = new TXMLNode(root, "b");
    delete a;
    // Deleting a also frees a1 below it, so the pointer to b is the one that may still be used.
    ASSERT_EQ(root->Nodes()->Count(), 1);
    EXPECT_EQ(root->Nodes()->First(), b);

    // Deleting the root itself leaves an empty document.
    delete doc.Root();
    // The document's pointer to the root is cleared as well. An empty document is written as
    // nothing at all, without even the XML header.
    EXPECT_EQ(doc.Root(), nullptr);
    EXPECT_EQ(doc.ToString(), QByteArray());
}

TEST(XMLLibOwnership, ANodeHasOneParent)
{
    TXMLLib doc;
    TXMLNode* root = nullptr;
    doc.CreatePathAndNode(Q("r"), root);
    TXMLNode* a = new TXMLNode(root, "a");
    TXMLNode* b = new TXMLNode(root, "b");
    try {
        b->Nodes()->Add(a);
        FAIL();
    } catch (const EXMLNodeIsAlreadyInStructure& e) {
        EXPECT_EQ(e.Message(), Q("node \"a\" already in structure (parent \"r\")!"));
    }
    // Adding it to its own parent again would make it a child twice.
    EXPECT_THROW(root->Nodes()->Add(a), EXMLNodeIsAlreadyInStructure);
    // a is already entry 0, so storing it as entry 1 would list it twice. The refusal leaves b in
    // its place.
    EXPECT_THROW(root->Nodes()->SetXMLNode(1, a), EXMLNodeIsAlreadyInStructure);
    // This is a different error because root has no parent and is therefore not in a structure;
    // putting it below its own child would close a cycle.
    EXPECT_THROW(a->Nodes()->Add(root), EXMLInvalidOperation);
    EXPECT_EQ(root->Nodes()->Count(), 2);

    // Replacing an entry frees the node it replaces.
    root->Nodes()->SetXMLNode(1, new TXMLNode(nullptr, "c"));
    // b was freed by the replacement, so its pointer must not be used from here on.
    EXPECT_EQ(root->Nodes()->Last()->Name(), "c");
    EXPECT_EQ(root->Nodes()->Last()->Parent(), root);

    // A node taken out of the tree is the caller's.
    a->SetParent(nullptr);
    EXPECT_EQ(root->Nodes()->Count(), 1);
    // Without a parent the path is empty, and nothing but the explicit delete below would free the
    // node.
    EXPECT_EQ(a->Path(), "");
    delete a;

    // Shrinking a child list frees what it cuts off; empty entries can be packed away.
    new TXMLNode(root, "d");
    // Growing from c and d to four adds two empty entries, which count until Pack() drops them.
    // The later SetCount(1) then frees d and leaves c.
    root->Nodes()->SetCount(4);
    EXPECT_EQ(root->Nodes()->Count(), 4);
    root->Nodes()->Pack();
    EXPECT_EQ(root->Nodes()->Count(), 2);
    root->Nodes()->SetCount(1);
    EXPECT_EQ(root->Nodes()->Last()->Name(), "c");
}

TEST(XMLLibOwnership, NewRootFromTheOwnTreeSurvivesTheOldRoot)
{
    TXMLLib doc;
    TXMLNode* keep = nullptr;
    doc.CreatePathAndNode(Q("old/keep"), keep);
    new TXMLNode(keep, "child", "1");
    // keep has to leave the old root before that root is freed, or it would be destroyed along
    // with it as its child.
    doc.SetRoot(keep);
    EXPECT_EQ(doc.Root(), keep);
    EXPECT_EQ(keep->Parent(), nullptr);
    EXPECT_EQ(doc.GetAttributeValue("keep/child", "V"), "1");
}

TEST(XMLLibOwnership, NodesMovedBetweenDocumentsOutliveTheirFirstDocument)
{
    // Held by pointer so that this document can be destroyed while the second one lives on.
    auto first = std::make_unique<TXMLLib>();
    TXMLNode* node = nullptr;
    first->CreatePathAndNode(Q("r/a"), node);
    new TXMLNode(node, "b", "1");

    TXMLLib second;
    TXMLNode* target = nullptr;
    second.CreatePathAndNode(Q("s"), target);
    node->SetParent(target);
    // The first document's root moves as a whole into the second one.
    TXMLNode* firstRoot = first->Root();
    // Its child a has already moved, so r arrives without children and is written as an empty
    // element after a.
    firstRoot->SetParent(target);
    EXPECT_EQ(first->Root(), nullptr);
    // Destroyed before the second document is written, so the moved nodes must no longer depend on
    // anything that belonged to the first.
    first.reset();

    EXPECT_EQ(second.ToString(),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><s>  <a>    <b V=\"1\" />  "
                         "</a>  <r /></s>"));

    // A root handed to another document leaves the first one empty.
    TXMLLib third;
    // SetRoot moves the tree and does not copy it: s now belongs to the third document, and the
    // second one lets go of it.
    third.SetRoot(second.Root());
    EXPECT_EQ(second.Root(), nullptr);
    EXPECT_EQ(third.Root()->Name(), "s");
}

TEST(XMLLibOwnership, FreeListsAndAttributeListsLetGoCleanly)
{
    TXMLLib doc;
    TXMLNode* root = nullptr;
    doc.CreatePathAndNode(Q("r"), root);
    TXMLNode* a = new TXMLNode(root, "a", "1");
    TXMLNode* b = new TXMLNode(root, "b", "2");
    {
        // A list filled by a search borrows its nodes. Deleting an entry or clearing the list
        // frees nothing, and b can be added although it already has a parent.
        TXMLNodeList found;
        EXPECT_EQ(root->Nodes()->GetNodes("a", &found), 1);
        found.Delete(0);
        found.Add(b);
        found.Clear();
    }
    EXPECT_EQ(root->Nodes()->Count(), 2);

    // An attribute deleted directly leaves its list.
    delete a->Attributes()->GetAttributeByIndex(0);
    EXPECT_EQ(a->Attributes()->Count(), 0);

    // A node can take over another node's attribute list; that node gets a new, empty one.
    b->SetAttributeList(a->Attributes(), asmAddAttributes);
    // a's list was empty, so adding it left b with V="2". Now a takes over that list, which from
    // then on names a as its node, and b starts again with an empty one.
    a->SetAttributeList(b->Attributes(), asmOverwriteAttributes);
    EXPECT_EQ(a->Attributes()->GetAsString("V"), "2");
    EXPECT_EQ(b->Attributes()->Count(), 0);
    EXPECT_EQ(a->Attributes()->Node(), a);
    auto* loose = new TXMLAttributeList(nullptr);
    loose->SimpleAdd("x", "y");
    // Attaching the list replaces b's current one and hands over ownership, so the test does not
    // free it.
    loose->SetNode(b);
    EXPECT_EQ(b->Attributes()->GetAsString("x"), "y");
}
