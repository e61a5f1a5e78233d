/*
 * Writes rows, records and tables into XML trees, loads them back and compares the results, both
 * for intact documents and for ones changed on purpose. Most tests fill an object, save it below
 * the root of a TDocument and load it into a second object, either from the same tree or from the
 * text parsed again by Reread. Where a test needs an altered document, Child and SetV edit the
 * tree between saving and loading. A TProtocolCapture is created before a call whose messages
 * matter. Rows and records are loaded from their own element, while a table is given the parent
 * and finds its element below it.
 */
#include "persistence/XMLLib.h"
#include "platform/CodePage.h"
#include "tests/persistence/DemoClasses.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using TestSupport::DateTime;
using TestSupport::ToHex;

namespace {

// The row of the documented example: one text field after the row fields.
class TXmlCustomer : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TXmlCustomer, TVisibleCollectionItem);

public:
    explicit TXmlCustomer(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection) {}
    QByteArray Name;
};

// A table without fields of its own: in the expected text its element holds the count attribute
// and the rows, nothing else.
class TXmlCustomers : public TTypedCollection<TXmlCustomer>
{
    QUORVEX_CLASS(TXmlCustomers, TTypedCollection<TXmlCustomer>);
};

// Two contained records of one class, and one whose class is not "T" + the
// field name.
class TXmlAddresses : public TStreamableClass
{
    QUORVEX_CLASS(TXmlAddresses, TStreamableClass);

public:
    // Both records exist from construction on, so a test can set their streets at once and a load
    // finds objects to fill.
    std::unique_ptr<TDemoAddress> Home = std::make_unique<TDemoAddress>();
    std::unique_ptr<TDemoAddress> Work = std::make_unique<TDemoAddress>();
    qint16 Floor = 0;
};

// A field whose name the strict name rule refuses, inside a contained record.
class TXmlBadName : public TStreamableClass
{
    QUORVEX_CLASS(TXmlBadName, TStreamableClass);

public:
    qint32 Value = 0;
};

class TXmlHoldsBadName : public TStreamableClass
{
    QUORVEX_CLASS(TXmlHoldsBadName, TStreamableClass);

public:
    // Listed before Inner, so the holder has a valid field ahead of the one that makes the save
    // fail.
    QByteArray Text = "vorher";
    std::unique_ptr<TXmlBadName> Inner = std::make_unique<TXmlBadName>();
};

} // namespace

QUORVEX_FIELDS(TXmlCustomer)
{
    return {Field("Name", &TXmlCustomer::Name)};
}

QUORVEX_FIELDS(TXmlCustomers)
{
    return {};
}

QUORVEX_FIELDS(TXmlAddresses)
{
    // The order matters here. Home and Work are both written as elements named TDemoAddress, so
    // their position is what tells them apart when they are read back.
    return {
        Field("Home", &TXmlAddresses::Home),
        Field("Work", &TXmlAddresses::Work),
        Field("Floor", &TXmlAddresses::Floor),
    };
}

QUORVEX_FIELDS(TXmlBadName)
{
    // The space is what makes this an invalid element name. The C++ member behind it is an
    // ordinary integer, so nothing but the name can be refused.
    return {Field("kein Name", &TXmlBadName::Value)};
}

QUORVEX_FIELDS(TXmlHoldsBadName)
{
    return {
        Field("Text", &TXmlHoldsBadName::Text),
        Field("Inner", &TXmlHoldsBadName::Inner),
    };
}

namespace {

// Turns a UTF-8 literal into the ANSI bytes that the byte text fields hold. Passing the literal
// directly would store its UTF-8 bytes, two of them for "ü" and three for "€".
QByteArray Ansi(const char* Utf8)
{
    return CodePage::UnicodeToAnsi(QString::fromUtf8(Utf8));
}

// A document with an empty root element to write objects below.
struct TDocument
{
    TXMLLib XML;
    // Points into the tree of XML and is not deleted here, so it must not be used after the
    // document is gone.
    TXMLNode* Root = nullptr;
    TDocument() { XML.CreatePathAndNode(QStringLiteral("Daten"), Root); }

    // The document written out and read back, so that a round trip goes
    // through the text form.
    std::unique_ptr<TXMLLib> Reread()
    {
        auto back = std::make_unique<TXMLLib>();
        // An EXPECT, because the ASSERT macros need a function that returns void. If parsing
        // fails, the test is marked as failed but the caller still gets a library object.
        EXPECT_TRUE(back->LoadFromString(XML.ToString()));
        return back;
    }
};

// A patient with a value in every field kind the XML form carries.
void Fill(TDemoPatient& Patient, int Number)
{
    // Number goes into the name and into Visits, so two filled patients differ: 1 gives a name
    // ending in "€1" and Visits -8, 2 gives "€2" and -9.
    Patient.SetName(Ansi("Müller-Lüdenscheidt €") + QByteArray::number(Number));
    // Quotes, "&" and angle brackets have a meaning of their own in XML, so this text comes back
    // intact only if the writer escapes them.
    Patient.Note = QString::fromUtf8("Grüße, 5 € & <mehr> \"zitiert\"");
    Patient.Born = DateTime(1961, 2, 3, 4, 5, 6, 789);
    Patient.Visits = -7 - Number;
    Patient.State = DemoStateÜbermittelt;
    Patient.Insured = true;
    // Written as a set of bits by ordinal: DemoStateSent is 1 and DemoStateÜbermittelt is 2, so
    // the value is 2 + 4 = 6.
    Patient.Seen = {DemoStateSent, DemoStateÜbermittelt};
    // This is 2 to the power of 40. A path that cut it to 32 bits would leave 0, so the loss would
    // show.
    Patient.Counter = 1099511627776LL;
    Patient.Address->SetStreet(QString::fromUtf8("Hauptstraße 1"));
    TDemoVisit* first = Patient.VisitList->Add();
    first->Date = DateTime(2024, 2, 29, 23, 59, 59, 999);
    first->Reason = "Kontrolle";
    TDemoVisit* second = Patient.VisitList->Add();
    // One third has no finite binary or decimal form, so a writer that rounds to fewer than 17
    // significant digits could return a different double.
    second->Date = 1.0 / 3;
    second->Reason = Ansi("Ärger");
}

TXMLNode* Child(TXMLNode* Node, const char* Name, int Index = 0)
{
    // Index counts from 0 among the children of that name, so 1 is the second one. A missing child
    // is recorded as a failure and returned as null; callers that use the result in the same
    // expression rely on the element being there.
    TXMLNode* child = Node->Nodes()->GetNode(Name, Index);
    EXPECT_NE(child, nullptr) << Name;
    return child;
}

// A filled patient written into a document of its own.
struct TWrittenPatient
{
    TDemoPatients Patients;
    TDocument Doc;
    TXMLNode* Element = nullptr;

    TWrittenPatient()
    {
        TDemoPatient* patient = Patients.Add();
        Fill(*patient, 1);
        // A constructor cannot use ASSERT, so a failed save just leaves Element null. Tests have
        // to check Element before they use it.
        if (patient->SaveToXML(&Doc.XML, Doc.Root))
            Element = Child(Doc.Root, "TDemoPatient");
    }
};

void SetV(TXMLNode* ObjectElement, const char* Field, const QByteArray& Value)
{
    // Replaces the value alone and leaves TypeKind as written. The field element must already
    // exist, since none is created here.
    Child(ObjectElement, Field)->Attributes()->SetAsString("V", Value);
}

} // namespace

TEST(StreamClassesXML, DocumentedExampleIsWrittenAsShown)
{
    TXmlCustomers customers;
    TXmlCustomer* row = customers.Add();
    row->Name = "abc";
    // A new row has identifiers of its own, so fixed ones are needed to compare the document with
    // a literal text.
    row->SetGUID("0123456789ABCDEF0123456789ABCDEF");
    row->SetID("FEDCBA9876543210FEDCBA9876543210");
    // Set to values other than 0, so their absence from the expected text shows that the spare
    // integers are left out whatever they hold.
    row->SetIntegerA(5);
    row->SetIntegerB(6);
    TDocument doc;
    // The expected text has line ends and indentation. The tests that parse the text again do not
    // need this option.
    doc.XML.Options()->WriteEOL = true;
    ASSERT_TRUE(customers.SaveToXML(&doc.XML, doc.Root));
    EXPECT_EQ(doc.XML.ToString(),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
                         "<Daten>\r\n"
                         "  <TXmlCustomers count=\"1\">\r\n"
                         "    <TXmlCustomer>\r\n"
                         "      <Version TypeKind=\"string\" V=\"1\" />\r\n"
                         "      <GUID TypeKind=\"string\" V=\"0123456789ABCDEF0123456789ABCDEF\" />\r\n"
                         "      <ID TypeKind=\"string\" V=\"FEDCBA9876543210FEDCBA9876543210\" />\r\n"
                         "      <Marked TypeKind=\"enum\" V=\"0\" />\r\n"
                         "      <UserColor TypeKind=\"integer\" V=\"0\" />\r\n"
                         "      <ImageIndex TypeKind=\"integer\" V=\"-1\" />\r\n"
                         "      <Name TypeKind=\"string\" V=\"abc\" />\r\n"
                         "    </TXmlCustomer>\r\n"
                         "  </TXmlCustomers>\r\n"
                         "</Daten>\r\n"));
}

TEST(StreamClassesXML, FieldKindsAndContainedObjectsAsElements)
{
    TDemoPatients patients;
    TDemoPatient* patient = patients.Add();
    Fill(*patient, 1);
    // Replaces the date from Fill with a number that has a short exact decimal form, so the
    // attribute can be compared as text.
    patient->Born = 1.5;
    // The list has an entry on purpose: an empty element for it then means that the content is not
    // carried, not that there was none.
    patient->Lines = QStringList{QStringLiteral("Zeile")};
    TDocument doc;
    ASSERT_TRUE(patient->SaveToXML(&doc.XML, doc.Root));
    TXMLNode* element = Child(doc.Root, "TDemoPatient");
    ASSERT_NE(element, nullptr);

    struct Case
    {
        const char* Field;
        const char* TypeKind; // nullptr: an empty element
        QByteArray V;
    };
    // Visits follows from Fill with Number 1: -7 - 1 = -8. Yes/no fields share the kind "enum"
    // with State and are written as 0 or 1.
    const Case cases[] = {
        {"Name", "string", Ansi("Müller-Lüdenscheidt €1")},
        {"Note", "string", Ansi("Grüße, 5 € & <mehr> \"zitiert\"")},
        {"Born", "float", "1,5"}, // the library's decimal separator
        {"Visits", "integer", "-8"},
        {"State", "enum", "2"},
        {"Insured", "enum", "1"},
        {"Seen", "set", "6"},
        {"Counter", "int64", "1099511627776"},
        {"Lines", nullptr, {}}, // string lists and byte streams are not carried
        {"Address", nullptr, {}},
        {"VisitList", nullptr, {}},
        {"Scan", nullptr, {}},
    };
    for (const Case& c : cases) {
        const TXMLNode* field = Child(element, c.Field);
        ASSERT_NE(field, nullptr);
        const TXMLAttributeList* attributes = field->Attributes();
        if (!c.TypeKind) {
            // An empty element still marks the place of its field. For Address and VisitList the
            // content stands in the sibling element that follows.
            EXPECT_EQ(attributes->Count(), 0) << c.Field;
            continue;
        }
        ASSERT_EQ(attributes->Count(), 2) << c.Field;
        EXPECT_EQ(attributes->GetAttributeByIndex(0)->Name(), "TypeKind");
        EXPECT_EQ(attributes->GetAttributeByIndex(0)->Value()->AsString(), c.TypeKind) << c.Field;
        EXPECT_EQ(attributes->GetAttributeByIndex(1)->Name(), "V");
        EXPECT_EQ(attributes->GetAttributeByIndex(1)->Value()->AsString(), c.V) << c.Field;
    }
    // The spare integers are left out; contained objects follow their field.
    QByteArrayList names;
    // Compares the whole sequence of names, so a surplus element or a changed order fails here
    // even if the single lookups above succeed.
    for (const TXMLNode* node : *element->Nodes())
        names << node->Name();
    EXPECT_EQ(names, QByteArrayList({"Version",    "GUID",         "ID",        "Marked",      "UserColor",
                                     "ImageIndex", "Name",         "Note",      "Born",        "Visits",
                                     "State",      "Insured",      "Seen",      "Counter",     "Lines",
                                     "Address",    "TDemoAddress", "VisitList", "TDemoVisits", "Scan"}));
    EXPECT_EQ(Child(element, "TDemoVisits")->Attributes()->GetAsString("count"), "2");
    EXPECT_EQ(Child(element, "TDemoVisits")->Nodes()->SubNodeCount("TDemoVisit"), 2);
}

TEST(StreamClassesXML, TableRoundTripKeepsEveryValueExactly)
{
    TDemoPatients patients;
    Fill(*patients.Add(), 1);
    Fill(*patients.Add(), 2);
    patients.GetItem(1)->Born = 45429.573059548611; // needs all 17 digits
    TDocument doc;
    ASSERT_TRUE(patients.SaveToXML(&doc.XML, doc.Root));
    const std::unique_ptr<TXMLLib> back = doc.Reread();

    TDemoPatients target;
    // An old row in the target shows that loading replaces the rows: with appending, the count
    // below would be 3 instead of 2.
    target.Add()->SetName("alt");
    int notifications = 0;
    // Connected after the old row was added and named, so the counter covers the load and what
    // follows it.
    target.OnChange = [&](TPersistent*) { ++notifications; };
    // Set beforehand so that the false expected below proves that loading clears the mark.
    target.Changed = true;
    // A table takes the parent node, here the root, and looks for its TDemoPatients element below
    // it.
    ASSERT_TRUE(target.LoadFromXML(back.get(), back->Root()));
    ASSERT_EQ(target.Count(), 2);
    // The record form holds every field: equal records, equal rows (GUIDs,
    // dates to the last bit, the euro sign and the umlauts included).
    EXPECT_EQ(ToHex(target.SaveToString()), ToHex(patients.SaveToString()));
    EXPECT_EQ(target.GetItem(0)->Note, QString::fromUtf8("Grüße, 5 € & <mehr> \"zitiert\""));
    EXPECT_EQ(target.GetItem(0)->Address->Street(), QString::fromUtf8("Hauptstraße 1"));
    EXPECT_EQ(target.GetItem(1)->VisitList->GetItem(1)->Reason, Ansi("Ärger"));
    EXPECT_FALSE(target.Changed);
    EXPECT_FALSE(target.GetItem(0)->Changed());
    EXPECT_EQ(notifications, 0);
    // The rows belong to the table: their changes reach it again.
    target.GetItem(0)->SetName("neu");
    // One setter call gives one notification, which also shows that the silence during the load
    // did not last beyond it.
    EXPECT_EQ(notifications, 1);
}

// An attribute's line breaks and tabs were written as they are and lost when
// the document was read again: a note with two lines came back as one.
TEST(StreamClassesXML, LineBreaksAndTabsInTextsSurviveTheTextForm)
{
    // Covers a line feed, the pair CR LF, a tab in front, a line break at the end and a carriage
    // return alone. An XML parser turns such characters in an attribute into spaces unless they
    // are written as character references.
    const char* texts[] = {"a\nb", "Zeile 1\r\nZeile 2", "\tTab", "ende\n", "\r", "Ärger\nGrüße\t€"};
    for (const char* text : texts) {
        // The trace shows the bytes in hex because control characters would be invisible or break
        // up the output.
        SCOPED_TRACE(QByteArray(text).toHex().toStdString());
        TDemoPatients patients;
        TDemoPatient* patient = patients.Add();
        patient->SetName(Ansi(text)); // byte text, ASCII or not
        patient->Note = QString::fromUtf8(text);
        TDocument doc;
        ASSERT_TRUE(patients.SaveToXML(&doc.XML, doc.Root));
        const std::unique_ptr<TXMLLib> back = doc.Reread();
        TDemoPatients target;
        ASSERT_TRUE(target.LoadFromXML(back.get(), back->Root()));
        ASSERT_EQ(target.Count(), 1);
        EXPECT_EQ(target.GetItem(0)->Name(), Ansi(text));
        EXPECT_EQ(target.GetItem(0)->Note, QString::fromUtf8(text));
    }
}

// Rows read from a document take their identifiers from it; a row element
// without them still gets identifiers of its own, as a new row has.
TEST(StreamClassesXML, RowsWithoutIdentifiersInTheDocumentGetNewOnes)
{
    TDemoPatients patients;
    Fill(*patients.Add(), 1);
    Fill(*patients.Add(), 2);
    TDocument doc;
    ASSERT_TRUE(patients.SaveToXML(&doc.XML, doc.Root));
    const std::unique_ptr<TXMLLib> back = doc.Reread();
    TXMLNode* table = Child(back->Root(), "TDemoPatients");
    ASSERT_NE(table, nullptr);
    TXMLNode* second = Child(table, "TDemoPatient", 1);
    ASSERT_NE(second, nullptr);
    // Removed from the parsed copy, so the rows in patients keep their identifiers and can serve
    // for the comparison below.
    for (const char* field : {"GUID", "ID"})
        second->Nodes()->Delete(Child(second, field));

    TDemoPatients target;
    ASSERT_TRUE(target.LoadFromXML(back.get(), back->Root()));
    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(target.GetItem(0)->ID(), patients.GetItem(0)->ID());
    EXPECT_EQ(target.GetItem(0)->GUID(), patients.GetItem(0)->GUID());
    const TDemoPatient* fresh = target.GetItem(1);
    EXPECT_FALSE(fresh->ID().isEmpty());
    EXPECT_FALSE(fresh->GUID().isEmpty());
    // The first row must match its source and the second must not: its old ID was no longer in the
    // document. The equal name further down shows that it is still the same row.
    EXPECT_NE(fresh->ID(), patients.GetItem(1)->ID());
    EXPECT_NE(fresh->ID(), target.GetItem(0)->ID());
    EXPECT_EQ(fresh->Name(), patients.GetItem(1)->Name());
}

TEST(StreamClassesXML, ObjectReadKeepsSpareIntegersAndUncarriedFields)
{
    TDemoPatients patients;
    TDemoPatient* source = patients.Add();
    Fill(*source, 1);
    // Given values that differ from the target's 42 and 0, so a load that touched the spare
    // integers would be noticed.
    source->SetIntegerA(11);
    source->SetIntegerB(12);
    TDocument doc;
    ASSERT_TRUE(source->SaveToXML(&doc.XML, doc.Root));
    const std::unique_ptr<TXMLLib> back = doc.Reread();

    TDemoPatients others;
    TDemoPatient* target = others.Add();
    target->SetIntegerA(42);
    target->Lines = QStringList{QStringLiteral("eigen")};
    // A single row is loaded from its own element, not from the parent as a table is.
    ASSERT_TRUE(target->LoadFromXML(back.get(), Child(back->Root(), "TDemoPatient")));
    EXPECT_EQ(target->IntegerA(), 42);
    // This is the value the new row had before the load, not the 12 of the source.
    EXPECT_EQ(target->IntegerB(), 0);
    EXPECT_EQ(target->Lines, QStringList{QStringLiteral("eigen")});
    EXPECT_FALSE(target->Changed());
    // Levels out the parts that the document does not carry, so the record forms can be compared
    // as a whole. Lines is cleared because Fill leaves it empty in the source.
    target->SetIntegerA(11);
    target->SetIntegerB(12);
    target->Lines.clear();
    EXPECT_EQ(ToHex(target->SaveToString()), ToHex(source->SaveToString()));

    // A record (not a row) reads through its setters and is marked changed.
    TDemoRecord record;
    record.Text = Ansi("Größe");
    record.Flag = true;
    record.Child = std::make_unique<TStreamableClass>();
    TDocument recordDoc;
    ASSERT_TRUE(record.SaveToXML(&recordDoc.XML, recordDoc.Root));
    TDemoRecord read;
    read.Child = std::make_unique<TStreamableClass>();
    ASSERT_TRUE(read.LoadFromXML(&recordDoc.XML, Child(recordDoc.Root, "TDemoRecord")));
    EXPECT_EQ(read.Text, record.Text);
    EXPECT_TRUE(read.Flag);
    EXPECT_TRUE(read.Changed);
}

TEST(StreamClassesXML, ContainedRecordsOfOneClassReadBackInFieldOrder)
{
    TXmlAddresses addresses;
    // The two streets differ, so a mix-up of the equally named elements would be seen.
    addresses.Home->SetStreet(QStringLiteral("Am Markt 1"));
    addresses.Work->SetStreet(QStringLiteral("Werkstr. 9"));
    addresses.Floor = -3;
    TDocument doc;
    ASSERT_TRUE(addresses.SaveToXML(&doc.XML, doc.Root));
    const std::unique_ptr<TXMLLib> back = doc.Reread();
    TXmlAddresses read;
    ASSERT_TRUE(read.LoadFromXML(back.get(), Child(back->Root(), "TXmlAddresses")));
    EXPECT_EQ(read.Home->Street(), QStringLiteral("Am Markt 1"));
    EXPECT_EQ(read.Work->Street(), QStringLiteral("Werkstr. 9"));
    EXPECT_EQ(read.Floor, -3);
}

TEST(StreamClassesXML, FloatsReadWithEitherDecimalSeparator)
{
    TDemoPatients patients;
    TDemoPatient* patient = patients.Add();
    patient->Born = 1.5;
    TDocument doc;
    ASSERT_TRUE(patient->SaveToXML(&doc.XML, doc.Root));
    TXMLLib back;
    ASSERT_TRUE(back.LoadFromString(doc.XML.ToString()));
    // Changed on the reading side after parsing. The attribute keeps the text "1,5", so the load
    // has to cope with a separator other than the one set.
    back.Options()->FormatSettings.DecimalSeparator = u'.';
    TXMLNode* element = Child(back.Root(), "TDemoPatient");
    EXPECT_EQ(Child(element, "Born")->Attributes()->GetAsString("V"), "1,5");

    struct Case
    {
        QByteArray Text;
        double Expected;
    };
    // Surrounding blanks and an exponent are accepted as well, and an empty text reads as 0.
    const Case cases[] = {{"1,5", 1.5}, {"1.5", 1.5}, {" -2.25 ", -2.25}, {"1E3", 1000.0}, {"", 0.0}};
    for (const Case& c : cases) {
        SetV(element, "Born", c.Text);
        TDemoPatient* target = patients.Add();
        // None of the expected results is 99, so a load that skipped the field would fail, also in
        // the case that expects 0.
        target->Born = 99;
        ASSERT_TRUE(target->LoadFromXML(&back, element)) << c.Text.constData();
        EXPECT_EQ(target->Born, c.Expected) << c.Text.constData();
    }
}

TEST(StreamClassesXML, DamagedDocumentsChangeNothingAndSayWhy)
{
    struct Case
    {
        const char* Name;
        std::function<void(TXMLNode* Patient)> Damage;
        // A part of the expected message, not all of it. It names the property or the table and
        // the rejected value.
        const char* Reported;
    };
    // The cases below capture this by reference, so it has to be declared before them and live as
    // long as they do.
    const auto visits = [](TXMLNode* patient) { return Child(patient, "TDemoVisits"); };
    // The values lie just outside what is allowed where that is possible. State ends at 2, so 3 is
    // the first one beyond it; in the set, 8 is bit 3 while the members use bits 0 to 2. The
    // integer 1099511627776 has 32 zero bits at its low end, so cutting it off would quietly give
    // 0 instead of an error.
    const Case cases[] = {
        {"enum beyond its values", [](TXMLNode* p) { SetV(p, "State", "3"); },
         "(ClassName = TDemoPatient, Property = State) Wert 3 ausserhalb des Wertebereichs"},
        {"negative enum", [](TXMLNode* p) { SetV(p, "State", "-1"); }, "Property = State) Wert -1"},
        {"yes/no beyond 1", [](TXMLNode* p) { SetV(p, "Insured", "2"); }, "Property = Insured) Wert 2"},
        {"set with a bit of no member", [](TXMLNode* p) { SetV(p, "Seen", "8"); }, "Property = Seen) Wert 8"},
        {"integer beyond 32 bits", [](TXMLNode* p) { SetV(p, "Visits", "1099511627776"); },
         "Property = Visits) Wert 1099511627776 ausserhalb"},
        {"text in an integer", [](TXMLNode* p) { SetV(p, "Visits", Ansi("zwölf")); },
         "Property = Visits) V \"zwölf\" ist keine ganze Zahl"},
        {"decimal in an int64", [](TXMLNode* p) { SetV(p, "Counter", "1,5"); },
         "Property = Counter) V \"1,5\""},
        {"text in a float", [](TXMLNode* p) { SetV(p, "Born", "gestern"); },
         "Property = Born) V \"gestern\" ist keine Zahl"},
        {"more rows than elements", [&](TXMLNode* p) { visits(p)->Attributes()->SetAsString("count", "5"); },
         "TDemoVisits.LoadFromXML... Zeilenanzahl 5 passt nicht zu 2 Elementen TDemoVisit"},
        {"huge row count", [&](TXMLNode* p) { visits(p)->Attributes()->SetAsString("count", "2147483647"); },
         "Zeilenanzahl 2147483647 passt nicht"},
        {"negative row count", [&](TXMLNode* p) { visits(p)->Attributes()->SetAsString("count", "-1"); },
         "Zeilenanzahl -1"},
        {"row count no number", [&](TXMLNode* p) { visits(p)->Attributes()->SetAsString("count", "zwei"); },
         "TDemoVisits.LoadFromXML... count \"zwei\" ist keine ganze Zahl"},
        {"row count missing", [&](TXMLNode* p) { visits(p)->Attributes()->Delete(QByteArray("count")); },
         "TDemoVisits.LoadFromXML... Element TDemoVisits ohne count"},
        {"bad value in a nested row",
         [&](TXMLNode* p) { SetV(Child(visits(p), "TDemoVisit", 1), "Date", "morgen"); },
         "(ClassName = TDemoVisit, Property = Date) V \"morgen\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Written anew for each case, because the damage stays in the tree.
        TWrittenPatient written;
        TXMLNode* element = written.Element;
        ASSERT_NE(element, nullptr);
        // Fields before and after the damage must not be taken either.
        SetV(element, "Name", "Anders");
        SetV(Child(element, "TDemoAddress"), "Street", "Anderswo");
        c.Damage(element);

        TDemoPatients others;
        TDemoPatient* target = others.Add();
        // Number 2 makes the target differ from the document, which was filled with 1, so a value
        // taken over before the error was found would change the record form.
        Fill(*target, 2);
        const QByteArray before = target->SaveToString();
        TProtocolCapture capture;
        EXPECT_FALSE(target->LoadFromXML(&written.Doc.XML, element));
        EXPECT_EQ(ToHex(target->SaveToString()), ToHex(before));
        // One problem gives exactly one error message. This has to be an ASSERT because the next
        // line reads the first entry.
        ASSERT_EQ(capture.Texts(ptError).size(), 1) << capture.Texts().join(u'|').toStdString();
        EXPECT_TRUE(capture.Texts(ptError).at(0).contains(QString::fromUtf8(c.Reported)))
            << capture.Texts(ptError).at(0).toStdString();
    }
}

TEST(StreamClassesXML, MissingPartsKeepValuesWhereTheDocumentIsSilent)
{
    struct Case
    {
        const char* Name;
        std::function<void(TXMLNode* Patient)> Change;
        std::function<void(const TDemoPatient& Read)> Check;
    };
    const Case cases[] = {
        {"missing field element keeps the field", [](TXMLNode* p) { p->Nodes()->Delete(Child(p, "Visits")); },
         [](const TDemoPatient& r) {
             // 99 is the target's own value; the document would have brought -8.
             EXPECT_EQ(r.Visits, 99);
             EXPECT_EQ(r.Name(), Ansi("Müller-Lüdenscheidt €1"));
         }},
        {"field element without V reads 0 and empty text",
         [](TXMLNode* p) {
             // An element that is present counts as a value even without V, so the 99 is
             // overwritten with 0. Name loses TypeKind as well and still reads as empty text.
             Child(p, "Visits")->Attributes()->Delete(QByteArray("V"));
             Child(p, "Name")->Attributes()->Clear();
             Child(p, "State")->Attributes()->Delete(QByteArray("V"));
         },
         [](const TDemoPatient& r) {
             EXPECT_EQ(r.Visits, 0);
             EXPECT_EQ(r.Name(), QByteArray());
             EXPECT_EQ(r.State, DemoStateNone);
         }},
        {"lower-case v",
         [](TXMLNode* p) { Child(p, "Visits")->Attributes()->GetAttributeByName("V")->SetName("v"); },
         [](const TDemoPatient& r) { EXPECT_EQ(r.Visits, -8); }},
        {"missing table element keeps the rows",
         [](TXMLNode* p) { p->Nodes()->Delete(Child(p, "TDemoVisits")); },
         [](const TDemoPatient& r) {
             // The document still has the VisitList field element, but without the table element
             // the target's single row stays. Filled from the document, it would have two.
             ASSERT_EQ(r.VisitList->Count(), 1);
             EXPECT_EQ(r.VisitList->GetItem(0)->Reason, "eigen");
         }},
        {"missing field element of a table: not read",
         [](TXMLNode* p) { p->Nodes()->Delete(Child(p, "VisitList")); },
         [](const TDemoPatient& r) { EXPECT_EQ(r.VisitList->Count(), 1); }},
        {"fewer rows counted than written: the first ones",
         [](TXMLNode* p) { Child(p, "TDemoVisits")->Attributes()->SetAsString("count", "1"); },
         [](const TDemoPatient& r) {
             // A count below the number of elements is accepted, unlike one above it. With count 1
             // the visit "Kontrolle" replaces the target's own row and the second visit is
             // ignored.
             ASSERT_EQ(r.VisitList->Count(), 1);
             EXPECT_EQ(r.VisitList->GetItem(0)->Reason, "Kontrolle");
         }},
        {"missing nested record keeps it", [](TXMLNode* p) { p->Nodes()->Delete(Child(p, "TDemoAddress")); },
         [](const TDemoPatient& r) { EXPECT_EQ(r.Address->Street(), QStringLiteral("eigen")); }},
        {"a kind that disagrees with the field does not matter",
         [](TXMLNode* p) { Child(p, "Visits")->Attributes()->SetAsString("TypeKind", "string"); },
         [](const TDemoPatient& r) { EXPECT_EQ(r.Visits, -8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TWrittenPatient written;
        TXMLNode* element = written.Element;
        ASSERT_NE(element, nullptr);
        c.Change(element);

        TDemoPatients others;
        TDemoPatient* target = others.Add();
        // These values occur nowhere in the written patient, so the checks can tell what was kept
        // from what was read.
        target->Visits = 99;
        target->Address->SetStreet(QStringLiteral("eigen"));
        target->VisitList->Add()->Reason = "eigen";
        TProtocolCapture capture;
        EXPECT_TRUE(target->LoadFromXML(&written.Doc.XML, element));
        c.Check(*target);
        // Asks for messages of all kinds: missing parts are no error and are not reported either.
        EXPECT_TRUE(capture.Texts().isEmpty()) << capture.Texts().join(u'|').toStdString();
    }
}

TEST(StreamClassesXML, TableWithoutItsElementKeepsItsRows)
{
    TDemoPatients patients;
    patients.Add()->SetName("bleibt");
    int notifications = 0;
    patients.OnChange = [&](TPersistent*) { ++notifications; };
    TDocument doc;
    TProtocolCapture capture;

    // A null argument is refused without a message, whereas the call with a root that lacks the
    // table's element reports an error.
    EXPECT_FALSE(patients.LoadFromXML(&doc.XML, nullptr));
    EXPECT_FALSE(patients.LoadFromXML(nullptr, doc.Root));
    EXPECT_TRUE(capture.Texts().isEmpty());
    EXPECT_FALSE(patients.LoadFromXML(&doc.XML, doc.Root));
    EXPECT_EQ(capture.Texts(ptError),
              QStringList{QStringLiteral("TDemoPatients.LoadFromXML... kein Element TDemoPatients")});
    ASSERT_EQ(patients.Count(), 1);
    EXPECT_EQ(patients.GetItem(0)->Name(), "bleibt");
    // No update bracket was left open.
    patients.Add();
    patients.Delete(0);
    // One comes from Add and one from Delete, so the refused loads before them sent none.
    EXPECT_EQ(notifications, 2);

    // An empty table reads back empty.
    TDemoPatients empty;
    ASSERT_TRUE(empty.SaveToXML(&doc.XML, doc.Root));
    // One row is left in the table at this point, so the count of 0 shows that it was removed by
    // the load.
    EXPECT_TRUE(patients.LoadFromXML(&doc.XML, doc.Root));
    EXPECT_EQ(patients.Count(), 0);
}

TEST(StreamClassesXML, ArgumentsAndTheSaveBlock)
{
    TDemoRecord record;
    TDocument doc;
    EXPECT_FALSE(StreamClasses::SaveStreamableClassToXML(nullptr, &doc.XML, doc.Root));
    EXPECT_FALSE(StreamClasses::SaveStreamableClassToXML(&record, nullptr, doc.Root));
    EXPECT_FALSE(StreamClasses::SaveStreamableClassToXML(&record, &doc.XML, nullptr));
    EXPECT_FALSE(StreamClasses::LoadStreamableClassFromXML(&record, &doc.XML, nullptr));
    // None of the refused calls above may leave a partly written element behind.
    EXPECT_FALSE(doc.Root->HasChildren());

    TDemoPatients patients;
    TDemoPatient* row = patients.Add();
    // Both elements must be written before the flag is set, because the loads below need something
    // to read and saving is refused from then on.
    ASSERT_TRUE(record.SaveToXML(&doc.XML, doc.Root));
    ASSERT_TRUE(row->SaveToXML(&doc.XML, doc.Root));
    const int written = doc.Root->Nodes()->Count();

    ASSERT_NE(SpeicherManager, nullptr);
    // The flag is shared by the whole process and stays set until it is reset below. The checks in
    // between are EXPECTs so that a failure cannot leave the test early and block saving for the
    // tests after it.
    SpeicherManager->GlobalApplicationError = true;
    EXPECT_FALSE(record.SaveToXML(&doc.XML, doc.Root));
    EXPECT_FALSE(row->SaveToXML(&doc.XML, doc.Root));
    EXPECT_FALSE(patients.SaveToXML(&doc.XML, doc.Root));
    // A plain record is refused for loading too, which sets it apart from rows.
    EXPECT_FALSE(record.LoadFromXML(&doc.XML, Child(doc.Root, "TDemoRecord")));
    // Rows and tables may still be read.
    EXPECT_TRUE(row->LoadFromXML(&doc.XML, Child(doc.Root, "TDemoPatient")));
    SpeicherManager->GlobalApplicationError = false;
    EXPECT_EQ(doc.Root->Nodes()->Count(), written);
}

TEST(StreamClassesXML, FailedWriteLeavesTheDocumentAsItWas)
{
    TXmlHoldsBadName holder;
    TDocument doc;
    // The name rule is an option of the document and has to be switched on before saving.
    doc.XML.Options()->EnableNodeNameValidityCheck = true;
    TProtocolCapture capture;
    EXPECT_FALSE(holder.SaveToXML(&doc.XML, doc.Root));
    // The holder's own element and its valid Text field must be gone as well, not just the record
    // that failed.
    EXPECT_FALSE(doc.Root->HasChildren());
    // The refusal is logged as an exception, and once only. The message names TXmlBadName, the
    // contained class, so the holder around it does not report the same failure again.
    ASSERT_EQ(capture.Texts(ptException).size(), 1);
    EXPECT_TRUE(capture.Texts(ptException)
                    .at(0)
                    .startsWith(QStringLiteral("SaveStreamableClassToXML... (TXmlBadName) ")))
        << capture.Texts(ptException).at(0).toStdString();
}
