#include "persistence/XMLLib.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using TestSupport::Hex;

namespace {

QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// A literal with the NUL bytes it holds.
template <std::size_t N> QByteArray Bytes(const char (&text)[N])
{
    return QByteArray(text, qsizetype(N - 1));
}

const QByteArray kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";

// The message of the exception a read raises, or "" when it raises none.
template <class E> QString ReadError(TXMLLib& doc, const QByteArray& input)
{
    try {
        doc.LoadFromString(input);
    } catch (const E& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

TEST(XMLLibReader, InputWithoutElementReadsAsFalse)
{
    TXMLLib doc;
    EXPECT_FALSE(doc.LoadFromString(""));
    EXPECT_EQ(doc.Root(), nullptr);
    EXPECT_FALSE(doc.LoadFromString("  \r\n "));
    EXPECT_FALSE(doc.LoadFromString("<!-- only a comment -->"));

    // What the header said stays in the prolog objects.
    EXPECT_FALSE(doc.LoadFromString("<?xml version=\"1.1\" encoding=\"utf-8\" standalone='yes'?>"));
    EXPECT_EQ(doc.Root(), nullptr);
    EXPECT_EQ(doc.ProcessingInstructions()->Version(), "1.1");
    EXPECT_EQ(doc.ProcessingInstructions()->Encoding(), "utf-8");
    EXPECT_EQ(doc.ProcessingInstructions()->Standalone(), pisYes);
}

TEST(XMLLibReader, ByteOrderMarks)
{
    TXMLLib doc;
    EXPECT_TRUE(doc.LoadFromString(Hex("ef bb bf") + "<r>\xC3\xA4</r>"));
    EXPECT_EQ(doc.EncodingID(), Q("UTF-8"));
    EXPECT_EQ(doc.Root()->Value()->AsString(), "\xE4");
    for (const char* bom : {"fe ff", "ff fe", "00 00 fe ff", "ff fe 00 00"}) {
        EXPECT_EQ(ReadError<ESAWrongEncodingException>(doc, Hex(bom) + "<r/>"),
                  Q("UTF-16/UTF-32 are not supported by this library"))
            << bom;
        EXPECT_EQ(doc.Root(), nullptr);
    }
}

TEST(XMLLibReader, ElementValues)
{
    struct Case
    {
        QByteArray input;
        QByteArray value;
        bool cdata;
    };
    const Case cases[] = {
        {"<r><a/></r>", "", false},
        {"<r><a /></r>", "", false},
        {"<r><a></a></r>", "", false},
        {"<r><a> \t\r\n </a></r>", "", false},
        {"<r><a> x </a></r>", " x ", false},
        {"<r><a>x\r\ny\n</a></r>", "xy", false},
        {"<r><a>a&amp;b&lt;&#xE4;&#252;</a></r>", "a&b<\xE4\xFC", false},
        {"<r><a>\xC3\xA4\xE2\x82\xAC</a></r>", "\xE4\x80", false},
        // A character the code page lacks becomes "?".
        {"<r><a>\xD0\x96</a></r>", "?", false},
        {"<r><a><![CDATA[x<y]]></a></r>", "x<y", true},
        {"<r><a> <![CDATA[ a&amp;b ]]>ignored</a></r>", " a&amp;b ", true},
        {"<r><a><![cdata[x]]></a></r>", "x", true},
        {"<r><a><![CDATA[x]]&gt;y]]></a></r>", "x]]>y", true},
        {"<r><a>]]&gt;</a></r>", "]]>", false},
        {"<r><a><![CDATA[open</a></r>", "", false},
    };
    for (const Case& c : cases) {
        TXMLLib doc;
        ASSERT_TRUE(doc.LoadFromString(c.input)) << c.input.toStdString();
        const TXMLNode* a = doc.Root()->Nodes()->GetNode("a");
        ASSERT_NE(a, nullptr) << c.input.toStdString();
        EXPECT_EQ(a->Value()->AsString(), c.value) << c.input.toStdString();
        EXPECT_EQ(a->Value()->UseCDATA(), c.cdata) << c.input.toStdString();
    }
}

TEST(XMLLibReader, LineBreaksKeptOnRequestAreWrittenAsCDATA)
{
    TXMLLib doc;
    doc.Options()->KeepCRLFInNodeValues = true;
    ASSERT_TRUE(doc.LoadFromString("<r><a>x\r\ny</a></r>"));
    const TXMLNode* a = doc.Root()->Nodes()->First();
    EXPECT_EQ(a->Value()->AsString(), "x\r\ny");
    EXPECT_TRUE(a->Value()->UseCDATA());
    EXPECT_EQ(doc.ToString(), kHeader + "<r>  <a><![CDATA[x\r\ny]]></a></r>");
}

TEST(XMLLibReader, Attributes)
{
    TXMLLib doc;
    ASSERT_TRUE(
        doc.LoadFromString("<r><a x=\"1\"\ty = \"&lt;2&gt;\" z='3' w=\"4\"/><b V=\"\xC3\xA4\" /></r>"));
    const TXMLNode* a = doc.Root()->Nodes()->First();
    // The attribute in single quotes ends the attribute text, quietly.
    ASSERT_EQ(a->Attributes()->Count(), 2);
    EXPECT_EQ(a->Attributes()->GetAsString("x"), "1");
    EXPECT_EQ(a->Attributes()->GetAsString("y"), "<2>");
    EXPECT_EQ(doc.Root()->Nodes()->Last()->Attributes()->GetAsString("V"), "\xE4");

    doc.Options()->AttributeQuoteChars.set('\'');
    ASSERT_TRUE(doc.LoadFromString("<r><a z='3' w=\"4\"/></r>"));
    EXPECT_EQ(doc.Root()->Nodes()->First()->Attributes()->Count(), 2);
}

TEST(XMLLibReader, ErrorTextsCarryTheLineWhereTheyAreNamed)
{
    TXMLLib doc;
    const QByteArray twice = "<r>\n<a x=\"1\" x=\"2\"/>\n</r>";
    // The counter starts afresh with every read.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ReadError<EXMLNodeAttrNameExists>(doc, twice),
                  Q("TXMLAttribute.SetName(): Attribute with the name (\"x\") already exist! (Line: 2)"));
        EXPECT_EQ(XMLLib::ParseLineCounter(), 0);
        EXPECT_EQ(doc.Root(), nullptr);
    }
    EXPECT_EQ(ReadError<EXMLNodeAttrNameInvalid>(doc, "<r>\n\n<a =\"1\"/></r>"),
              Q("TXMLAttribute.SetName(): Attribute name can not be empty! (Line: 3)"));
    // Each line counts once, also where the reader looks ahead for a closing
    // tag: after earlier elements, in a tag and in comments before it.
    const char* const exists = "TXMLAttribute.SetName(): Attribute with the name (\"x\") already exist! (Line: %1)";
    const struct
    {
        QByteArray input;
        int line;
    } lines[] = {
        {"<r>\n<a/>\n<b/>\n<c x=\"1\" x=\"2\"/></r>", 4},
        {"<r>\n<a \nx=\"1\" x=\"2\"/></r>", 3},
        {"<r><a/><!--\n-->\n<b x=\"1\" x=\"2\"/></r>", 3},
        {"<r>\n<a>\n<b>\n</b>\n</a>\n<c x=\"1\" x=\"2\"/></r>", 6},
    };
    for (const auto& c : lines)
        EXPECT_EQ(ReadError<EXMLNodeAttrNameExists>(doc, c.input), Q(exists).arg(c.line)) << c.input.constData();

    // The tag name check names no line: the two name messages differ only by it.
    doc.Options()->EnableNodeNameValidityCheck = true;
    EXPECT_EQ(ReadError<EXMLNodeNameInvalid>(doc, "<r>\n<1a/></r>"), Q("node name \"1a\" is invalid!"));
    TXMLNode loose;
    loose.SetOptions(doc.Options());
    try {
        loose.SetName("1a");
        FAIL();
    } catch (const EXMLNodeNameInvalid& e) {
        EXPECT_EQ(e.Message(), Q("node name \"1a\" is invalid!"));
    }
}

TEST(XMLLibReader, PrologErrors)
{
    struct Case
    {
        QByteArray input;
        const char* message;
    };
    const Case cases[] = {
        {"<?xml version?><r/>", "xml header: invalid version tag"},
        {"<?xml encoding?><r/>", "xml header: invalid encoding tag"},
        {"<?xml standalone?><r/>", "xml header: invalid standalone tag"},
        {"<?xml standalone=\"maybe\"?><r/>", "xml header: invalid standalone tag value \"maybe\""},
        {"<?xml version=\"1.0\" foo=\"1\"?><r/>", "xml header: unknown identifier \"foo\""},
        {"<?xml-stylesheet href=\"a.xsl\"?><r/>", "xml stylesheet: missing required href and/or type tag"},
        {"<?xml-stylesheet href='a.xsl' type='text/xsl'?><r/>",
         "xml stylesheet: missing required href and/or type tag"},
        {"<?xml-stylesheet href=\"a\" type=\"t\" foo=\"x\"?><r/>",
         "xml stylesheet: unknown identifier \"foo\""},
        {"<?foo a='1'?><r/>", "unknown processing instruction \"foo\""},
        {"<?bar=x?><r/>", "unknown processing instruction \"bar\""},
        {"<r><a><?pi?></a></r>", "invalid processing instructions position"},
        {"<!DOCTYPE r PUBLIC><r/>", "DOCTYPE: invalid public id literal"},
        {"<!DOCTYPE r SYSTEM><r/>", "DOCTYPE: invalid uri literal"},
        {"<!DOCTYPE r PUBLIC \"p\"><r/>", "DOCTYPE: invalid uri literal"},
        {"<r><a><!DOCTYPE x></a></r>", "invalid document type description"},
        {"<r><!-- a--b --></r>", "Comment illegal due containing \"--\"!"},
        {"<r><!-- ab---></r>", "Comment illegal due ending with \"-\" character!"},
    };
    for (const Case& c : cases) {
        TXMLLib doc;
        EXPECT_EQ(ReadError<EXMLLibException>(doc, c.input), Q(c.message)) << c.input.toStdString();
        EXPECT_EQ(doc.Root(), nullptr);
    }
    TXMLLib doc;
    EXPECT_EQ(ReadError<ESAWrongEncodingException>(doc, "<?xml version=\"1.0\" encoding=\"latin1\"?><r/>"),
              Q("Requested encoding type is unknown/unsupported (latin1)!"));
    EXPECT_EQ(doc.Root(), nullptr);
    // The refused encoding does not stick to the document.
    EXPECT_EQ(doc.EncodingID(), Q("UTF-8"));
    EXPECT_TRUE(doc.LoadFromString("<r/>"));
}

TEST(XMLLibReader, BytesAboveAsciiOutsideElementsAreLimited)
{
    TXMLLib doc;
    EXPECT_TRUE(doc.LoadFromString("<r><a/>" + QByteArray(9, '\xE4') + "<b/></r>"));
    EXPECT_EQ(ReadError<EXMLInvalidFile>(doc, "<r><a/>" + QByteArray(10, '\xE4') + "<b/></r>"),
              Q("invalid file!"));
    QByteArray letters;
    for (int i = 0; i < 10; ++i)
        letters += "\xC3\x84";
    EXPECT_EQ(ReadError<EXMLInvalidFile>(doc, "<r><a/>" + letters + "<b/></r>"), Q("invalid file!"));
    ASSERT_TRUE(doc.LoadFromString("<r><a>" + letters + "</a></r>"));
    EXPECT_EQ(doc.Root()->Nodes()->First()->Value()->AsString(), QByteArray(10, '\xC4'));
    doc.Options()->ParserIllegalCharCounter = -1;
    EXPECT_TRUE(doc.LoadFromString("<r><a/>" + QByteArray(1000, '\xE4') + "<b/></r>"));
}

TEST(XMLLibReader, InstructionsAndDeclarationsAroundTheRoot)
{
    TXMLLib doc;
    doc.Options()->AllowUnknownProcessingInstructions = true;
    ASSERT_TRUE(
        doc.LoadFromString("<?xml version=\"1.0\"?>\r\n"
                           "<?xml-stylesheet type=\"text/xsl\" href=\"a&amp;b.xsl\" alternate=\"YES\"?>\r\n"
                           "<?foo a='1' b=\"&lt;\"?>\r\n"
                           "<!DOCTYPE r SYSTEM \"r.dtd\">\r\n"
                           "<r/>\r\n"
                           "<?bar raw text?><!--after-->"));
    const TXMLProcessingInstructions* pi = doc.ProcessingInstructions();
    ASSERT_EQ(pi->StyleSheets()->Count(), 1);
    EXPECT_EQ(pi->StyleSheets()->GetItem(0)->HREF(), "a&b.xsl");
    EXPECT_TRUE(pi->StyleSheets()->GetItem(0)->Alternate());
    ASSERT_EQ(pi->Unknown()->Count(), 2);
    const TXMLUnknownPI* foo = pi->Unknown()->GetItem(0);
    EXPECT_EQ(foo->Position(), uppPrefix);
    EXPECT_EQ(foo->ValueType(), uvtValueList);
    EXPECT_EQ(foo->Values()->GetAsString("b"), "<");
    const TXMLUnknownPI* bar = pi->Unknown()->GetItem(1);
    EXPECT_EQ(bar->Position(), uppSuffix);
    EXPECT_EQ(bar->ValueType(), uvtRawValue);
    EXPECT_EQ(bar->RawValue(), "raw text");
    EXPECT_EQ(doc.DTD()->Location(), delSystem);
    EXPECT_EQ(doc.DTD()->URI(), "r.dtd");
    // A comment after the root belongs before it.
    ASSERT_EQ(doc.Root()->Comments()->Count(), 1);
    EXPECT_EQ(doc.Root()->Comments()->GetComment(0)->Position(), cpPreNode);

    EXPECT_EQ(doc.ToString(),
              kHeader + "<?xml-stylesheet href=\"a&amp;b.xsl\" type=\"text/xsl\" alternate=\"yes\" ?>"
                        "<?foo a='1' b='&lt;'?>"
                        "<!DOCTYPE r SYSTEM \"r.dtd\">"
                        "<!--after--><r />"
                        "<?bar raw text?>");
}

TEST(XMLLibReader, DocumentTypeForms)
{
    struct Case
    {
        QByteArray input;
        TXMLDTDEntityLocation location;
        QByteArray written;
    };
    const Case cases[] = {
        {"<!DOCTYPE r [\r\n <!ELEMENT r ANY>\r\n <!ATTLIST r [x] CDATA #IMPLIED>\r\n]><r/>", delInternal,
         "<!DOCTYPE r [\r\n<!ELEMENT r ANY>\r\n <!ATTLIST r [x] CDATA #IMPLIED>\r\n]>\r\n"},
        {"<!doctype r public \"-//X//EN\" 'x.dtd'><r/>", delPublic,
         "<!DOCTYPE r PUBLIC \"-//X//EN\" \"x.dtd\">\r\n"},
        // A declaration that only names the root is read past and not kept.
        {"<!DOCTYPE r><r/>", delNoDTD, ""},
        {"<!DOCTYPE r[]><r/>", delInternal, "<!DOCTYPE r [\r\n\r\n]>\r\n"},
    };
    for (const Case& c : cases) {
        TXMLLib doc;
        ASSERT_TRUE(doc.LoadFromString(c.input)) << c.input.toStdString();
        EXPECT_EQ(doc.DTD()->Location(), c.location) << c.input.toStdString();
        doc.Options()->WriteEOL = true;
        doc.Options()->WriteXMLHeader = false;
        EXPECT_EQ(doc.ToString(), c.written + "<r />\r\n") << c.input.toStdString();
    }
}

TEST(XMLLibReader, UnmatchedClosingTagOpensAChild)
{
    TXMLLib doc;
    ASSERT_TRUE(doc.LoadFromString("<r><a></b></a></r>"));
    const TXMLNode* a = doc.Root()->Nodes()->First();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->Nodes()->Count(), 1);
    EXPECT_EQ(a->Nodes()->First()->Name(), "/b");
    // The end of the input closes what is open.
    ASSERT_TRUE(doc.LoadFromString("<r><a><b>text"));
    EXPECT_EQ(doc.GetNodeValue(Q("r/a/b")), Q("text"));
}

// Control bytes next to a name are no part of it, and a name left starting
// as an instruction or a comment does is refused: otherwise the tree reads,
// but its written form reads back as something else or not at all.
TEST(XMLLibReader, NamesReadAsTheirWrittenFormReadsBack)
{
    struct
    {
        QByteArray input;
        const char* written; // nullptr: refused
    } cases[] = {
        {Bytes("<r><a\0\0 b=\"1\">x</a></r>"), "<r>  <a b=\"1\">x</a></r>"},
        {Bytes("<\x01\0?/><?"), nullptr},
        {Bytes("<r>B<\0?r>></r>"), nullptr},
        {Bytes("<r><\x01!--x></r>"), nullptr},
    };
    for (const auto& c : cases) {
        const std::string hex = TestSupport::ToHex(c.input).toStdString();
        TXMLLib doc;
        bool read = false;
        try {
            read = doc.LoadFromString(c.input);
        } catch (const EXMLNodeNameInvalid&) {
        }
        ASSERT_EQ(read, c.written != nullptr) << hex;
        if (!read)
            continue;
        const QByteArray written = doc.ToString();
        EXPECT_EQ(written.toStdString(), (kHeader + c.written).toStdString()) << hex;
        TXMLLib back;
        ASSERT_TRUE(back.LoadFromString(written)) << hex;
        EXPECT_EQ(back.ToString().toStdString(), written.toStdString()) << hex;
    }
}

// An element name closes its element by the options' rule, for names in
// ASCII and in the code page's other letters alike.
TEST(XMLLibReader, ClosingTagsFollowTheNameRule)
{
    struct
    {
        bool caseInsensitive;
        QByteArray input;
        int children; // of the root's one element
    } cases[] = {
        {false, "<r><Ab>x</Ab></r>", 0},
        {false, "<r><Ab>x</ab></r>", 1}, // the other case opens a child instead
        {true, "<r><Ab>x</aB></r>", 0},
        {true, "<r><\xC4" "b>x</\xE4" "B></r>", 0},
        {false, "<r><\xC4" "b>x</\xE4" "b></r>", 1},
    };
    for (const auto& c : cases) {
        TXMLLib doc;
        doc.Options()->NodeNameCaseInsensitive = c.caseInsensitive;
        ASSERT_TRUE(doc.LoadFromString(c.input)) << c.input.constData();
        ASSERT_EQ(doc.Root()->Nodes()->Count(), 1) << c.input.constData();
        EXPECT_EQ(doc.Root()->Nodes()->First()->Nodes()->Count(), c.children) << c.input.constData();
    }
}

// A processing instruction or document type inside the root element is taken
// only before the root's closing tag; before an element it is refused.
TEST(XMLLibReader, InstructionsInsideTheRoot)
{
    TXMLLib doc;
    EXPECT_TRUE(doc.LoadFromString("<r><a/><?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?></r>"));
    EXPECT_EQ(ReadError<EXMLInvalidProcessingInstructions>(doc, "<r><?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?><a/></r>"),
              Q("invalid processing instructions position"));
    EXPECT_EQ(ReadError<EXMLInvalidProcessingInstructions>(doc, "<r><a/><?xml-stylesheet"),
              Q("invalid processing instructions position"));
    EXPECT_EQ(ReadError<EXMLInvalidDTD>(doc, "<r><!DOCTYPE r><a/></r>"), Q("invalid document type description"));
    EXPECT_EQ(ReadError<EXMLInvalidProcessingInstructions>(doc, "<r><a><?xml-stylesheet?></a></r>"),
              Q("invalid processing instructions position"));
}

TEST(XMLLibReader, CommentsFindTheirPlaces)
{
    TXMLLib doc;
    ASSERT_TRUE(doc.LoadFromString("<!--pre--><r><!--in a--><a><!--inside--></a><b/><!--after b--></r>"));
    const TXMLNode* root = doc.Root();
    const TXMLNode* a = root->Nodes()->GetNode("a");
    const TXMLNode* b = root->Nodes()->GetNode("b");
    ASSERT_EQ(root->Comments()->Count(), 1);
    EXPECT_EQ(root->Comments()->GetComment(0)->Lines, QStringList{Q("pre")});
    ASSERT_EQ(a->Comments()->Count(), 2);
    EXPECT_EQ(a->Comments()->GetComment(0)->Position(), cpPreNode);
    EXPECT_EQ(a->Comments()->GetComment(1)->Position(), cpInsideNode);
    ASSERT_EQ(b->Comments()->Count(), 1);
    EXPECT_EQ(b->Comments()->GetComment(0)->Position(), cpPostNode);
    EXPECT_EQ(doc.ToString(),
              kHeader + "<!--pre--><r>  <!--in a-->  <a>    <!--inside-->  </a>  <b />  <!--after b--></r>");
}

TEST(XMLLibReader, MalformedInputIsAClearErrorNeverACrash)
{
    struct Case
    {
        QByteArray input;
        const char* message; // nullptr: read without error
    };
    QByteArray deep;
    for (int i = 0; i < 600; ++i)
        deep += "<a>";
    QByteArray mismatched = "<r>";
    for (int i = 0; i < 600; ++i)
        mismatched += "</x>";
    const Case cases[] = {
        {deep, "invalid file! (elements nested deeper than 512 levels)"},
        {mismatched, "invalid file! (elements nested deeper than 512 levels)"},
        // A UTF-8 sequence cut off by the end of a value.
        {"<r><a>x\xC3</a></r>", "illegal character \"\xC3\x83\" found!"},
        {"<r><a v=\"\xE2\x82\"/></r>", "illegal character \"\xC3\xA2\" found!"},
        {"<r><a>&#99999999999;</a></r>", "'99999999999' is not a valid integer value"},
        {"<r", nullptr},
        {"<", nullptr},
        {"<r><!--", nullptr},
        {"<r><?", "invalid processing instructions position"},
        {"<r><![CDATA[", nullptr},
        {"<r a=\"", nullptr},
        {"<!DOCTYPE r [", "DOCTYPE: internal subset not closed"},
        {"<!DOCTYPE", nullptr},
        {"<r>\0<a\0/>\0</r>", nullptr},
    };
    for (const Case& c : cases) {
        TXMLLib doc;
        // An exact copy, so that a read past the end shows under the sanitizers.
        const QByteArray input(c.input.constData(), c.input.size());
        QString message;
        try {
            doc.LoadFromString(input);
        } catch (const std::exception& e) {
            const auto* xml = dynamic_cast<const EXMLLibException*>(&e);
            const auto* adapter = dynamic_cast<const EStringAdapterException*>(&e);
            message = xml ? xml->Message() : adapter ? adapter->Message() : Q(e.what());
        }
        EXPECT_EQ(message, c.message ? Q(c.message) : QString()) << c.input.left(40).toStdString();
        EXPECT_EQ(XMLLib::ParseLineCounter(), 0);
        // Whatever was read can be written (or is refused with an error).
        try {
            doc.ToString();
        } catch (const EXMLLibException&) {
        }
    }
}

TEST(XMLLibReader, OversizedInputIsRefused)
{
    TXMLLib doc;
    const QByteArray big(TXMLLib::MaxDocumentSize + 1, ' ');
    EXPECT_THROW(doc.LoadFromString(big), EXMLInvalidFile);
    QBuffer buffer;
    buffer.setData(big);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_THROW(doc.LoadFromStream(buffer), EXMLInvalidFile);
}

TEST(XMLLibReader, FilesAndStreams)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("doc.xml"));
    TXMLLib doc;
    EXPECT_FALSE(doc.LoadFromFile(name));
    EXPECT_FALSE(doc.LoadFromFile(dir.path()));
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<r><a V=\"1\"/></r>");
    }
    ASSERT_TRUE(doc.LoadFromFile(name));
    EXPECT_EQ(doc.GetAttributeValue("r/a", "V"), "1");

    // A memory stream is read in place from its position, which does not move.
    QBuffer buffer;
    buffer.setData("garbage<s/>");
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    buffer.seek(7);
    ASSERT_TRUE(doc.LoadFromStream(buffer));
    EXPECT_EQ(doc.Root()->Name(), "s");
    EXPECT_EQ(buffer.pos(), 7);

    // Any other stream is copied from its position to the end.
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    file.seek(3);
    ASSERT_TRUE(doc.LoadFromStream(file));
    EXPECT_EQ(doc.Root()->Name(), "a");
}

TEST(XMLLibReader, WhatTheWriterWritesReadsBack)
{
    TXMLLib doc;
    TXMLNode* root = nullptr;
    doc.CreatePathAndNode(Q("Quorvex"), root);
    new TXMLNode(root, "Name",
                 "M\xFC"
                 "ller & <S\xF6hne> \"'x'\" \x80");
    new TXMLNode(root, "Pr\xE4ventiv", true);
    (new TXMLNode(root, "Text"))->Value()->SetAsString("a<b>&\tc\r\nd]]>e");
    (new TXMLNode(root, "Plain"))->Value()->SetAsString(" lead & trail ");
    (new TXMLNode(root, "Lines"))->Value()->SetAsString("a\nb\rc");
    TXMLNode* deep = nullptr;
    doc.CreatePathAndNode(Q("Quorvex/A/B/C"), deep);
    deep->Comments()->Add(Q("two\r\nlines & more"));
    root->Comments()->Add(Q("über"));
    for (bool eol : {false, true}) {
        doc.Options()->WriteEOL = eol;
        const QByteArray written = doc.ToString();
        TXMLLib back;
        ASSERT_TRUE(back.LoadFromString(written)) << written.toStdString();
        back.Options()->WriteEOL = eol;
        EXPECT_EQ(back.ToString(), written);
        EXPECT_EQ(back.GetAttributeValue("Quorvex/Name", "V"), "M\xFCller & <S\xF6hne> \"'x'\" \x80");
        EXPECT_EQ(back.GetAttributeValue("Quorvex/Pr\xE4ventiv", "V"), "1");
        EXPECT_EQ(back.GetNodeValue(Q("Quorvex/Text")), Q("a<b>&\tc\r\nd]]>e"));
        EXPECT_EQ(back.GetNodeValue(Q("Quorvex/Plain")), Q(" lead & trail "));
        EXPECT_EQ(back.GetNodeValue(Q("Quorvex/Lines")), Q("a\nb\rc"));
        EXPECT_EQ(back.Root()->Comments()->GetComment(0)->Lines, QStringList{Q("über")});
    }
}

namespace {

// The tree as text: names, attributes and values of the leaves, nested.
QByteArray Described(const TXMLNode* ANode)
{
    QByteArray out = "<" + ANode->Name();
    if (ANode->HasAttributes())
        for (const TXMLAttribute* a : *ANode->Attributes())
            out += " " + a->Name() + "=" + a->Value()->AsString();
    out += ">";
    if (!ANode->HasChildren())
        out += ANode->Value()->AsString();
    for (const TXMLNode* child : *ANode->Nodes())
        out += Described(child);
    return out + "</>";
}

} // namespace

// A document that reads is written in a form that reads back to the same
// tree: a load and save must not damage a stored file.
TEST(XMLLibReader, WrittenFormReadsBackAsTheSameTree)
{
    struct
    {
        QByteArray input;
        QByteArray tree;    // as Described gives it
        QByteArray written; // a part of the written form
    } cases[] = {
        // A comment's last line ending in "-", and lines that meet as "--"
        // once joined without line ends.
        {"<!--a-\r\n--><r/>", "<r></>", "<!--a- -->"},
        {"<r><!--a-\n-b-\n--><c/></r>", "<r><c></></>", "<!--a- -b- -->"},
        // A closing tag with blanks or control bytes before ">", or cut off
        // by the end, closes its element rather than opening a child that
        // would be written as that closing tag.
        {"<r><a>x</a ></r>", "<r><a>x</></>", "<a>x</a>"},
        {Bytes("<a></a\0>-"), "<a></>", "<a />"},
        {"<r><a/></r\xD9", "<r><a></></>", "<r>  <a /></r>"},
        {"<a><\x0E/a>", "<a></>", "<a />"},
        // Control bytes end a name.
        {"<r><a\x01\x02 b=\"2\"/></r>", "<r><a b=2></></>", "<a b=\"2\" />"},
        // A header that names the code page keeps its values.
        {"<?xml version=\"1.0\" encoding=\" \"?><r>\xE4</r>", "<r>\xE4</>", "encoding=\" \""},
    };
    for (const auto& c : cases) {
        const std::string hex = TestSupport::ToHex(c.input).toStdString();
        TXMLLib doc;
        ASSERT_TRUE(doc.LoadFromString(c.input)) << hex;
        EXPECT_EQ(Described(doc.Root()).toStdString(), c.tree.toStdString()) << hex;
        const QByteArray written = doc.ToString();
        EXPECT_TRUE(written.contains(c.written)) << hex << "\n" << written.toStdString();
        TXMLLib back;
        ASSERT_TRUE(back.LoadFromString(written)) << hex << "\n" << written.toStdString();
        EXPECT_EQ(Described(back.Root()).toStdString(), c.tree.toStdString()) << hex;
    }
}

// What the writer could not write so that it reads back is refused when it
// is read, with a message that names it.
TEST(XMLLibReader, WhatCannotBeWrittenBackIsRefused)
{
    struct
    {
        QByteArray input;
        const char* message;
    } cases[] = {
        // Element names the writer would turn into markup.
        {"<r>t<![CDATA[x]]></r>", "a CDATA section after text or an element is not supported (Line: 1)"},
        {"<r><a/>\n<![CDATA[x]]></r>", "a CDATA section after text or an element is not supported (Line: 2)"},
        {"<r>< !x>y</!x></r>", "node name \"!x\" is invalid!"},
        {"<r><a/ =>v</a/></r>", "node name \"a/\" is invalid!"},
        // A document type is written with the root's name, which it reads up to "[".
        {"<!DOCTYPE r SYSTEM \"r.dtd\"><r[1]/>", "document type for a root named \"r[1]\" is not supported"},
        {"<r/><!DOCTYPE r [ <!ELEMENT r ANY>", "DOCTYPE: internal subset not closed"},
        // Header values are written as they are, before the encoding is known.
        {"<?xml version='\"1'?><r/>", "xml header: invalid version value \"\"1\""},
        {"<?xml version=\"1&#46;0&#233;\"?><r/>", "xml header: invalid version value \"1.0\xC3\xA9\""},
        {"<?xml encoding=\"\xC2\xA0\"?><r/>", "xml header: invalid encoding value \"\xC2\xA0\""},
        // Written back, these would read as the header or a style sheet.
        {Bytes("<?xml\0 a?><r/>"), "processing instruction \"xml\" is neither a header nor a style sheet"},
        {Bytes("<?XML-Stylesheet\0?><r/>"),
         "processing instruction \"XML-Stylesheet\" is neither a header nor a style sheet"},
        // An overlong UTF-8 form of NUL, which would end the attribute when read again.
        {"<r><a v=\"x\xC0\x80\"/></r>", "illegal character \"\xC3\x80\" found!"},
    };
    for (const auto& c : cases) {
        const std::string hex = TestSupport::ToHex(c.input).toStdString();
        TXMLLib doc;
        doc.Options()->AllowUnknownProcessingInstructions = true;
        QString message;
        try {
            doc.LoadFromString(c.input);
        } catch (const EXMLLibException& e) {
            message = e.Message();
        } catch (const EStringAdapterException& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, Q(c.message)) << hex;
        EXPECT_EQ(doc.Root(), nullptr) << hex;
    }
}

// Names in an unknown instruction are read as the writer writes them: saved
// again and again, a name holding markup characters stays as it was.
TEST(XMLLibReader, InstructionNamesStayAcrossSaves)
{
    TXMLLib doc;
    doc.Options()->AllowUnknownProcessingInstructions = true;
    ASSERT_TRUE(doc.LoadFromString("<?a&amp;b c&lt;d='1'?><?e&gt; raw 'text?><r/>"));
    const TXMLUnknownPIList* unknown = doc.ProcessingInstructions()->Unknown();
    ASSERT_EQ(unknown->Count(), 2);
    EXPECT_EQ(unknown->GetItem(0)->Identifier(), "a&b");
    EXPECT_EQ(unknown->GetItem(0)->Values()->GetAsString("c<d"), "1");
    EXPECT_EQ(unknown->GetItem(1)->Identifier(), "e>");
    const QByteArray written = doc.ToString();
    EXPECT_EQ(written, kHeader + "<?a&amp;b c&lt;d='1'?><?e&gt; raw &apos;text?><r />");
    ASSERT_TRUE(doc.LoadFromString(written));
    EXPECT_EQ(doc.ToString(), written);
}
