/*
 * Builds small documents in memory and compares the exact bytes written for them: layout,
 * entities, comments, prolog, and the way strings, files and streams receive the result. Elements
 * created with new attach themselves to the parent passed in, so the tree grows without further
 * calls. Options are read when the document is written, which lets a test change them and write
 * the same tree again; one option also removes elements from the tree during the write. A table of
 * awkward texts is additionally read back with Qt's own XML reader, as an independent check that
 * the output is well formed.
 */
#include "persistence/XMLLib.h"
#include "platform/CodePage.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// The order example: Count, Tests with two Test children, Note with a text value.
void BuildOrder(TXMLLib& doc)
{
    TXMLNode* root = nullptr;
    // A failed ASSERT leaves only this helper, which must return void for it; the calling test
    // runs on.
    ASSERT_TRUE(doc.CreatePathAndNode(QStringLiteral("Order"), root));
    // A value given to the constructor lands in attribute V, while Note below gets its text
    // through Value(). Count is therefore written as an empty element with V set to 2, and Note
    // with ok between its tags.
    new TXMLNode(root, "Count", std::int32_t(2));
    TXMLNode* tests = new TXMLNode(root, "Tests");
    new TXMLNode(tests, "Test", std::int32_t(1));
    new TXMLNode(tests, "Test", std::int32_t(2));
    (new TXMLNode(root, "Note"))->Value()->SetAsString("ok");
}

} // namespace

TEST(XMLLibWriter, OrderExampleWithLineEnds)
{
    TXMLLib doc;
    BuildOrder(doc);
    doc.Options()->WriteEOL = true;
    EXPECT_EQ(doc.ToString(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
                                         "<Order>\r\n"
                                         "  <Count V=\"2\" />\r\n"
                                         "  <Tests>\r\n"
                                         "    <Test V=\"1\" />\r\n"
                                         "    <Test V=\"2\" />\r\n"
                                         "  </Tests>\r\n"
                                         "  <Note>ok</Note>\r\n"
                                         "</Order>\r\n"));
}

TEST(XMLLibWriter, OrderExampleOnOneLine)
{
    TXMLLib doc;
    BuildOrder(doc);
    // Line ends are off by default, but the two blanks of indentation per level are still written,
    // so they appear between the elements.
    EXPECT_EQ(doc.ToString(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"
                                         "<Order>"
                                         "  <Count V=\"2\" />"
                                         "  <Tests>"
                                         "    <Test V=\"1\" />"
                                         "    <Test V=\"2\" />"
                                         "  </Tests>"
                                         "  <Note>ok</Note>"
                                         "</Order>"));
}

namespace {

QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// A document "r" with line ends switched on and no header, so that cases show
// only their element lines.
class XMLLibWriterLines : public ::testing::Test
{
protected:
    // Runs before each test on a fresh document, so options changed in one test do not reach the
    // next.
    void SetUp() override
    {
        doc.CreatePathAndNode(Q("r"), root);
        doc.Options()->WriteEOL = true;
        doc.Options()->WriteXMLHeader = false;
    }
    TXMLLib doc;
    TXMLNode* root = nullptr;
};

} // namespace

TEST_F(XMLLibWriterLines, EmptyElements)
{
    new TXMLNode(root, "a");
    EXPECT_EQ(doc.ToString(), QByteArray("<r>\r\n  <a />\r\n</r>\r\n"));
    doc.Options()->WriteEmptyNodesInFullForm = true;
    EXPECT_EQ(doc.ToString(), QByteArray("<r>\r\n  <a></a>\r\n</r>\r\n"));
    doc.Options()->WriteStandardEOL = true;
    doc.Options()->OutputLevelCharIndent = 3;
    EXPECT_EQ(doc.ToString(), QByteArray("<r>\n   <a></a>\n</r>\n"));
}

TEST_F(XMLLibWriterLines, ValuesAndTheirLineBreaks)
{
    struct Case
    {
        QByteArray value;
        bool writeCDATA;
        bool brTags;
        bool lineEnds;
        QByteArray element;
    };
    // A tab or line break makes a value go into CDATA if that is allowed. Inside CDATA the breaks
    // stay as they are, and the last character of ]]> becomes an entity, since it would otherwise
    // end the section. Outside CDATA a lone LF becomes CR LF with line ends on, and a CR LF
    // vanishes with them off, which leaves xy. Values are single bytes: 0xE4 is written as 228 and
    // 0x80 as 8364, the Unicode number of the euro sign.
    const Case cases[] = {
        {"a<b & \"c\"", true, false, true, "<a>a&lt;b &amp; &quot;c&quot;</a>"},
        {"a\tb", true, false, true, "<a><![CDATA[a\tb]]></a>"},
        {"x\r\ny]]>", true, false, true, "<a><![CDATA[x\r\ny]]&gt;]]></a>"},
        {"x\r\ny", false, false, true, "<a>x\r\ny</a>"},
        {"x\r\ny", false, false, false, "<a>xy</a>"},
        // A lone line break is kept as a pair is, with or without line ends.
        {"x\ny", true, false, true, "<a><![CDATA[x\ny]]></a>"},
        {"x\ny\rz", true, false, false, "<a><![CDATA[x\ny\rz]]></a>"},
        {"x\ny", false, false, true, "<a>x\r\ny</a>"},
        {"x\ny<", true, true, true, "<a>x<br />\r\ny&lt;</a>"},
        // With break tags a CDATA value is not wrapped, so it keeps its entities.
        {"x\r\ny<", true, true, true, "<a>x<br />\r\ny&lt;</a>"},
        {"\xE4\x80", true, false, true, "<a>&#228;&#8364;</a>"},
    };
    for (const Case& c : cases) {
        TXMLNode* a = new TXMLNode(root, "a");
        a->Value()->SetAsString(c.value);
        doc.Options()->WriteCDATA = c.writeCDATA;
        doc.Options()->WriteAdditionalBRTagOnValueLF = c.brTags;
        doc.Options()->WriteEOL = c.lineEnds;
        const QByteArray eol = c.lineEnds ? "\r\n" : "";
        const QByteArray indent = "  ";
        EXPECT_EQ(doc.ToString(), "<r>" + eol + indent + c.element + eol + "</r>" + eol)
            << c.value.toStdString();
        // Deleting an element also takes it out of its parent, so each case writes a document with
        // one child.
        delete a;
    }
}

TEST_F(XMLLibWriterLines, CommentsAroundAndInside)
{
    TXMLNode* a = new TXMLNode(root, "a");
    a->Comments()->Add(Q("before"));
    TXMLComment inside;
    inside.SetText(Q("in\r\nside"));
    inside.SetPosition(cpInsideNode);
    a->Comments()->Add(&inside);
    TXMLComment after;
    after.SetText(Q("after & <"));
    after.SetPosition(cpPostNode);
    a->Comments()->Add(&after);
    // An inside comment forces an opening and a closing tag even without children. Its own line
    // break is kept and the second line is not indented. Ampersands and angle brackets are written
    // as entities in comments as well.
    EXPECT_EQ(doc.ToString(), QByteArray("<r>\r\n"
                                         "  <!--before-->\r\n"
                                         "  <a>\r\n"
                                         "    <!--in\r\nside-->\r\n"
                                         "  </a>\r\n"
                                         "  <!--after &amp; &lt;-->\r\n"
                                         "</r>\r\n"));
    // Once the element has a child the inside comment follows that child.
    new TXMLNode(a, "c");
    EXPECT_EQ(doc.ToString(), QByteArray("<r>\r\n"
                                         "  <!--before-->\r\n"
                                         "  <a>\r\n"
                                         "    <c />\r\n"
                                         "    <!--in\r\nside-->\r\n"
                                         "  </a>\r\n"
                                         "  <!--after &amp; &lt;-->\r\n"
                                         "</r>\r\n"));
    doc.Options()->WriteComments = false;
    doc.Options()->WriteEOL = false;
    EXPECT_EQ(doc.ToString(), QByteArray("<r>  <a>    <c />  </a></r>"));
}

TEST_F(XMLLibWriterLines, EmptyBranchesCanBeRemoved)
{
    TXMLNode* a = new TXMLNode(root, "a");
    // An attribute with empty text does not keep an element alive. Element b holds only c, so once
    // c is gone b is empty as well and goes too; d stays because its V is 1.
    a->Attributes()->SimpleAdd("x", "");
    new TXMLNode(new TXMLNode(root, "b"), "c");
    new TXMLNode(root, "d", "1");
    doc.Options()->RemoveEmptyBranches = true;
    EXPECT_EQ(doc.ToString(), QByteArray("<r>\r\n  <d V=\"1\" />\r\n</r>\r\n"));
    EXPECT_EQ(root->Nodes()->Count(), 1); // the removal stays in the tree
    // The root stays even when empty.
    delete root->Nodes()->First();
    EXPECT_EQ(doc.ToString(), QByteArray("<r />\r\n"));
}

TEST_F(XMLLibWriterLines, NamesAsBytesValuesAsEntities)
{
    // Names are written byte for byte, while characters beyond ASCII in values become numeric
    // entities, such as 252 for 0xFC.
    new TXMLNode(root, "Pr\xE4ventiv", "M\xFCller");
    // The literal is split because the c after 0xFC is itself a hex digit and would be taken into
    // the escape.
    new TXMLNode(root,
                 "N\xFC"
                 "chternPlasmaglukose32881",
                 false);
    EXPECT_EQ(doc.ToString(), QByteArray("<r>\r\n  <Pr\xE4ventiv V=\"M&#252;ller\" />\r\n"
                                         "  <N\xFC"
                                         "chternPlasmaglukose32881 V=\"0\" />\r\n</r>\r\n"));
}

// Plain ASCII takes a shorter way to the document than other text; the
// entity options must apply to it all the same.
TEST_F(XMLLibWriterLines, EntityOptionsApplyToAsciiText)
{
    doc.Options()->WriteEOL = false;
    // Each value is written twice, as attribute V and as element text, and both must follow the
    // same rules. saecDecimal turns even plain letters into references, AB into 65 and 66, while
    // saecDisabled leaves the angle bracket as it is. Excluding the apostrophe affects only that
    // character, so the double quote in the same value still becomes an entity.
    struct
    {
        TSAEntityCoding coding;
        bool excludeApostroph;
        QByteArray value;
        QByteArray written;
    } cases[] = {
        {saecNamed, false, "plain text 1", "<r>  <a V=\"plain text 1\">plain text 1</a></r>"},
        {saecNamed, false, "a<b & 'c'",
         "<r>  <a V=\"a&lt;b &amp; &apos;c&apos;\">a&lt;b &amp; &apos;c&apos;</a></r>"},
        {saecNamed, true, "'q\"", "<r>  <a V=\"'q&quot;\">'q&quot;</a></r>"},
        {saecDecimal, false, "AB", "<r>  <a V=\"&#65;&#66;\">&#65;&#66;</a></r>"},
        {saecDisabled, false, "a<b", "<r>  <a V=\"a<b\">a<b</a></r>"},
    };
    for (const auto& c : cases) {
        doc.Options()->StringAdapter()->EntityCoding = c.coding;
        doc.Options()->StringAdapter()->ExcludeApostroph = c.excludeApostroph;
        root->ClearChildren();
        auto* a = new TXMLNode(root, "a", c.value);
        a->Value()->SetAsString(c.value);
        EXPECT_EQ(doc.ToString(), c.written) << c.value.constData();
    }
}

TEST_F(XMLLibWriterLines, EmptyNamesAreRefused)
{
    TXMLNode* unnamed = new TXMLNode(root);
    try {
        doc.ToString();
        FAIL();
    } catch (const EXMLNodeNameInvalid& e) {
        EXPECT_EQ(e.Message(), Q("Node name can not be empty!"));
    }
    // Written without the preparation the element reports itself.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    try {
        // ToString checks the tree first and reports with a capital N; calling WriteNode directly
        // skips that check, so the element's own message appears, in lower case.
        unnamed->WriteNode(buffer);
        FAIL();
    } catch (const EXMLNodeNameInvalid& e) {
        EXPECT_EQ(e.Message(), Q("node name can not be empty!"));
    }
}

namespace {

// What a reader that is not ours makes of a document: the first error, or the
// value of attribute V of element "a", the text of "e" and of "c" and the
// comment.
struct TReadBack
{
    QString Error;
    QString Attribute;
    QString Element;
    QString CDATA;
    QString Comment;
};

// Attributes must be taken while the reader stands on the start element; readElementText then
// moves it on to the end tag. If a name occurs twice, the last one wins.
TReadBack ReadBack(const QByteArray& ADocument)
{
    TReadBack back;
    QXmlStreamReader reader(ADocument);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isComment())
            back.Comment = reader.text().toString();
        if (!reader.isStartElement())
            continue;
        if (reader.name() == u"a")
            back.Attribute = reader.attributes().value(QLatin1String("V")).toString();
        else if (reader.name() == u"e")
            back.Element = reader.readElementText();
        else if (reader.name() == u"c")
            back.CDATA = reader.readElementText();
    }
    // atEnd is also true after an error, so a broken document ends the loop and shows up here with
    // its position.
    if (reader.hasError())
        back.Error =
            reader.errorString() + QStringLiteral(" at ") + QString::number(reader.characterOffset());
    return back;
}

} // namespace

// Whatever a text holds, the document is XML 1.0 that any reader takes: a
// character XML cannot hold, not even as a reference, is left out and
// counted; tab and line breaks in an attribute stay references and come back.
TEST(XMLLibWriter, CharactersXMLCannotHoldAreLeftOutAndTheDocumentStaysReadable)
{
    // The adjacent literals keep a hex escape from taking in a following B or C, and the NUL case
    // passes its length because the text would otherwise end at the NUL. In the control character
    // case 1 + 3 + 1 characters go, leaving ABC.
    const struct
    {
        const char* name;
        QByteArray text;
        QString read;      // what the attribute gives back
        qsizetype leftOut; // in each of the four places
    } cases[] = {
        {"plain", "A B", Q("A B"), 0},
        {"control characters",
         "A\x01"
         "B\x08\x0B\x0C"
         "C\x1F",
         Q("ABC"), 5},
        {"NUL", QByteArray("A\0B", 3), Q("AB"), 1},
        {"tab and line breaks stay", "A\tB\nC\r\nD", Q("A\tB\nC\r\nD"), 0},
        {"pasted into a name",
         "A\tB\x01"
         "C\nD",
         Q("A\tBC\nD"), 1},
        {"beside umlauts", "M\xFC\x01ller \x80", Q("Müller €"), 1},
        {"only control characters", "\x01\x02\x03", QString(), 3},
    };
    for (const TSAEntityCoding coding : {saecNamed, saecDecimal}) {
        for (const auto& c : cases) {
            const std::string name = std::string(c.name) + (coding == saecNamed ? "" : ", decimal entities");
            TXMLLib doc;
            TXMLNode* root = nullptr;
            doc.CreatePathAndNode(Q("r"), root);
            doc.Options()->StringAdapter()->EntityCoding = coding;
            new TXMLNode(root, "a", c.text);
            TXMLNode* element = new TXMLNode(root, "e");
            element->Value()->SetAsString(c.text);
            TXMLNode* cdata = new TXMLNode(root, "c");
            cdata->Value()->SetAsString(c.text);
            // Forces a CDATA section even for texts without tab or line break, such as A B, so
            // every case covers that way of writing too.
            cdata->Value()->SetUseCDATA(true);
            root->Comments()->Add(CodePage::AnsiToUnicode(c.text));

            const QByteArray written = doc.ToString();
            const TReadBack back = ReadBack(written);
            EXPECT_EQ(back.Error, QString()) << name << ": " << written.toStdString();
            EXPECT_EQ(back.Attribute, c.read) << name;
            // The same text stands in attribute, element text, CDATA and comment, and each place
            // counts for itself: 5 control characters give 20.
            EXPECT_EQ(doc.LeftOutCharacters(), 4 * c.leftOut) << name;
            // Element text and comments lose their line breaks without line
            // ends, as always; what stays of the rest is there.
            const auto withoutBreaks = [](QString Text) {
                return Text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
            };
            EXPECT_EQ(withoutBreaks(back.Element), withoutBreaks(c.read)) << name;
            EXPECT_EQ(withoutBreaks(back.CDATA), withoutBreaks(c.read)) << name;
        }
    }
    // Each write counts afresh.
    TXMLLib doc;
    TXMLNode* root = nullptr;
    doc.CreatePathAndNode(Q("r"), root);
    new TXMLNode(root, "a", "x\x01");
    doc.ToString();
    EXPECT_EQ(doc.LeftOutCharacters(), 1);
    root->ClearChildren();
    doc.ToString();
    EXPECT_EQ(doc.LeftOutCharacters(), 0);
}

TEST(XMLLibWriter, PrologPieces)
{
    TXMLLib doc;
    TXMLNode* root = nullptr;
    doc.CreatePathAndNode(Q("r"), root);
    doc.Options()->WriteUnicodeBOM = true;
    doc.ProcessingInstructions()->SetStandalone(pisNo);
    auto sheet = std::make_unique<TXMLStyleSheet>();
    sheet->SetHREF("s.xsl");
    sheet->SetDataType("text/xsl");
    sheet->SetTitle("T");
    // The list takes over the style sheet and leaves sheet empty, so its fields must be set before
    // this.
    doc.ProcessingInstructions()->StyleSheets()->Add(std::move(sheet));
    auto second = std::make_unique<TXMLStyleSheet>();
    second->SetHREF("t.css");
    second->SetDataType("text/css");
    second->SetMedia("print");
    second->SetCharset("utf-8");
    doc.ProcessingInstructions()->StyleSheets()->Add(std::move(second));
    // A public DTD is written with both its literal and its URI; the name after DOCTYPE is that of
    // the root element.
    doc.DTD()->SetLocation(delPublic);
    doc.DTD()->SetPublicLiteral("-//Q//DTD//EN");
    doc.DTD()->SetURI("q.dtd");
    // The byte order mark comes before everything else. Of a style sheet only the pieces that were
    // set appear, plus alternate, which is written as no without having been set.
    EXPECT_EQ(doc.ToString(),
              QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>"
                         "<?xml-stylesheet href=\"s.xsl\" type=\"text/xsl\" title=\"T\" "
                         "alternate=\"no\" ?>"
                         "<?xml-stylesheet href=\"t.css\" type=\"text/css\" media=\"print\" "
                         "charset=\"utf-8\" alternate=\"no\" ?>"
                         "<!DOCTYPE r PUBLIC \"-//Q//DTD//EN\" \"q.dtd\"><r />"));
    // The style sheets and the DTD stay in the document; the options only keep them out of the
    // output. An empty encoding name falls back to UTF-8.
    doc.Options()->WriteUnicodeBOM = false;
    doc.Options()->WriteXMLStyleSheets = false;
    doc.Options()->WriteDTD = false;
    doc.SetEncodingID(Q(""));
    EXPECT_EQ(doc.ToString(),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><r />"));

    // The document's encoding decides the bytes of text that is not an entity.
    (new TXMLNode(root, "c"))->Value()->SetAsString("\xE4");
    // With entities off the byte 0xE4 must be encoded for the document, which in UTF-8 gives C3
    // A4.
    doc.Options()->StringAdapter()->EntityCoding = saecDisabled;
    EXPECT_TRUE(doc.ToString().endsWith("<c>\xC3\xA4</c></r>"));
    doc.SetEncodingID(Q(""));
    EXPECT_EQ(doc.EncodingID(), Q("UTF-8"));
    // An encoding that is not supported throws and leaves the old name in force, so the document
    // goes on with UTF-8.
    EXPECT_THROW(doc.SetEncodingID(Q("latin1")), ESAWrongEncodingException);
    EXPECT_EQ(doc.EncodingID(), Q("UTF-8"));
    EXPECT_TRUE(doc.ToString().endsWith("<c>\xC3\xA4</c></r>"));
    // The name is matched without regard to case and surrounding blanks, but kept and written as
    // given.
    doc.SetEncodingID(Q(" utf-8 "));
    EXPECT_EQ(doc.EncodingID(), Q(" utf-8 "));
    EXPECT_TRUE(doc.ToString().startsWith("<?xml version=\"1.0\" encoding=\" utf-8 \" standalone=\"no\" ?>"));
}

TEST(XMLLibWriter, FilesAreReplacedWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("out.xml"));
    TXMLLib doc;
    // Without a root the file is empty.
    ASSERT_TRUE(doc.SaveToFile(name));
    EXPECT_EQ(TestSupport::ReadFile(name), QByteArray());
    TXMLNode* root = nullptr;
    doc.CreatePathAndNode(Q("r/a"), root);
    ASSERT_TRUE(doc.SaveToFile(name));
    EXPECT_EQ(TestSupport::ReadFile(name),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><r>  <a /></r>"));

    // A failed write leaves the old file as it was and no temporary file behind.
    new TXMLNode(doc.Root());
    // SaveToFile reports the unnamed element by returning false, where ToString would throw.
    EXPECT_FALSE(doc.SaveToFile(name));
    EXPECT_EQ(TestSupport::ReadFile(name),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><r>  <a /></r>"));
    // Hidden files are listed too, so a leftover temporary file would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.xml")});
    EXPECT_FALSE(doc.SaveToFile(dir.filePath(QStringLiteral("missing/out.xml"))));

    QString wide;
    // Removes the unnamed element, the second child, which would make the next write fail.
    doc.Root()->Nodes()->Delete(1);
    (new TXMLNode(doc.Root(), "Pr\xE4ventiv"));
    // The result is Unicode text, in which the name byte 0xE4 appears as ä.
    doc.SaveToStringW(wide);
    EXPECT_TRUE(wide.endsWith(Q("<Präventiv /></r>")));
}

TEST(XMLLibWriter, StreamsGetTheWholeDocumentOrNothing)
{
    TXMLLib doc;
    TXMLNode* root = nullptr;
    doc.CreatePathAndNode(Q("r/a"), root);
    doc.Options()->WriteEOL = true;
    doc.Options()->AllowUnknownProcessingInstructions = true;
    // The flag decides the place: true puts the instruction before the DTD, false after the root
    // element. Double quotes in its text are written as single quotes.
    doc.ProcessingInstructions()->Unknown()->Add(std::make_unique<TXMLUnknownPI>("pre x=\"1\"", true));
    doc.ProcessingInstructions()->Unknown()->Add(std::make_unique<TXMLUnknownPI>("post", false));
    doc.DTD()->SetLocation(delSystem);
    doc.DTD()->SetURI("r.dtd");
    const QByteArray expected("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
                              "<?pre x='1'?>\r\n"
                              "<!DOCTYPE r SYSTEM \"r.dtd\">\r\n"
                              "<r>\r\n  <a />\r\n</r>\r\n"
                              "<?post?>\r\n");
    EXPECT_EQ(doc.ToString().toStdString(), expected.toStdString());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    doc.SaveToStream(buffer);
    EXPECT_EQ(bytes.toStdString(), expected.toStdString());

    // A stream that takes nothing is an error, not a short document.
    QByteArray closed;
    QBuffer readOnly(&closed);
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_THROW(doc.SaveToStream(readOnly), EXMLInvalidOperation);

    // An element that cannot be written leaves the stream without the prolog.
    new TXMLNode(doc.Root());
    QByteArray partial;
    QBuffer failing(&partial);
    failing.open(QIODevice::WriteOnly);
    // Unlike SaveToFile, saving to a stream lets the exception through to the caller.
    EXPECT_THROW(doc.SaveToStream(failing), EXMLNodeNameInvalid);
    EXPECT_TRUE(partial.isEmpty());
}
