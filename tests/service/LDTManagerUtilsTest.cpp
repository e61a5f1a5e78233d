/*
 * Tests how a received laboratory order is turned into an XML document and handed over as a file
 * to an information system's folder. The fixture fills the service tables with one order, its
 * practices and its patient; a test changes some of this, lets the manager make the document and
 * compares bytes, result codes, folder entries and protocol lines. The document is made whole, in
 * slices through Start, Step and TakeDocument, or within a file write, and all ways must agree. As
 * it carries the current time, tests that compare whole documents fix the clock first.
 */
#include "service/LDTManagerUtils.h"

#include "messaging/ServiceOptionsUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

#include "tests/service/ReadOnlyForTheService.h"
#include "tests/service/ServiceTablesSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

using TestSupport::DateTime;

namespace {

// Every test starts with a freshly filled order. The values set here reappear in ExpectedDocument,
// so a change in one place needs the same change in the other.
class LDTManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TMandant* own = Mandanten->Add();
        // The own practice becomes the Receiver block of the document. The ReceiverID in the
        // command and the header is a different value, the order's TeilnehmerID set below.
        own->SetID(RepeatedID('E'));
        own->SetBSNR("987654300");
        // The literal is split because a hex escape takes in every hex digit that follows: \xFCd
        // would be read as one escape. The texts are single-byte Windows code page text, not
        // UTF-8.
        own->SetInstitutionsname("Labor S\xFC"
                                 "d GmbH");
        own->SetStrasse("Laborweg 1");
        own->SetPlz("80331");
        own->SetOrt("M\xFC"
                    "nchen");
        own->SetTelefon("089 1");
        own->SetEmail("labor@example.org");

        // The digit given here runs through the IDs of the records made with the order: the
        // document shows A111..., B111... and D111... for practice, patient and order.
        Job = AddReceivedOrder("1234567001", '1');
        // The sending practice is looked up in the receiver tables, apart from the own practice,
        // which stands in Mandanten.
        TMandant* sender = ReceiverMandanten->MandantOfID(Job->MandantenID());
        sender->SetBSNR("123456700");
        sender->SetInstitutionsname("Praxis Dr. M\xFC"
                                    "ller & Partner");
        sender->SetStrasse("Hauptstra\xDF"
                           "e 5");
        sender->SetPlz("50667");
        sender->SetOrt("K\xF6"
                       "ln");
        sender->SetTelefon("0221 123");
        sender->SetEmail("praxis@example.org");

        TPatient* patient = ReceiverPatienten->PatientOfID(Job->PatientenID());
        patient->SetAISID("4711");
        patient->SetVorname("J\xFC"
                            "rgen");
        // Together with the ampersand in the practice's name this covers the five characters that
        // XML replaces by named entities.
        patient->SetNachname("O'Wei\xDF <\"Sohn\">");
        patient->SetTitel("Dr.");
        patient->SetGeschlecht("M");
        patient->SetGeburtsdatum(DateTime(1960, 2, 29));
        patient->SetVersichertenNummer("A123456789");
        patient->SetStrasse("Gartenstra\xDF"
                            "e 7");
        patient->SetPlz("50668");
        patient->SetOrt("K\xF6"
                        "ln");
        patient->SetTelefon("0221 456");

        Job->SetMessageID(RepeatedID('9'));
        Job->SetTeilnehmerID(RepeatedID('F'));
        Job->SetCreateMode(CreateModeManuel);
        TLaborauftrag* form = Job->Laborauftrag();
        // The document takes its order number from the job, 1234567001, and this text must not
        // appear in it.
        form->SetAuftragsnummer("not written");
        form->SetKrankenkasse("AOK Bayern");
        form->SetKostenträgerkennung("108310400");
        form->SetVersichertenStatus("1000");
        form->SetVersichertenNummer("A123456789");
        form->SetBSNR("123456700");
        form->SetLANR("123456601");
        form->SetAuftragsdatum(DateTime(2024, 3, 5));
        form->SetKurativ(true);
        form->SetUnfallUnfallfolgen(true);
        form->SetGeschlecht("M");
        // The euro sign and the dash exist in the Windows code page only.
        form->SetZusätzlicheAngabenZuUntersuchung("N\xFC"
                                                  "chtern \x80 \x96 5\xB5g");
        form->SetAbnahmeDatum(DateTime(2024, 3, 5));
        // The day 1899-12-30 stands for no day at all: the value carries a time only, written as
        // 10:30:00.
        form->SetAbnahmeZeit(DateTime(1899, 12, 30, 10, 30));
        form->SetBefundEilt(true);
        form->SetGroßesBlutbild(true);
        // This field comes out as the element CH, which is why the expected document has CH at 1.
        form->SetCK(true);
        form->SetSonstiges(true);
    }

    // Declared before the manager, so the tables exist before it is made and outlast it.
    TScopedServiceTables Tables;
    TLDTManager Manager;
    // Set by SetUp and changed in place by the tests; the manager gets it anew with each call and
    // so sees the changes.
    TReceiveJob* Job = nullptr;
};

// One line of the expected document with its nesting depth, so that the table below stays readable
// without the blanks.
struct TLine
{
    int Level;
    const char* Text;
};

// The document as the information system gets it: no line ends, but each
// element indented by two blanks per level, as the XML library writes it.
QByteArray Join(std::initializer_list<TLine> Lines)
{
    QByteArray text;
    for (const TLine& line : Lines)
        text += QByteArray(2 * line.Level, ' ') + line.Text;
    return text;
}

// What SetUp's order gives at 2024-03-06 14:15:16. Fields that were never set still appear, as
// V="" for texts and V="0" for check boxes, so the list also pins which elements exist and in what
// order.
QByteArray ExpectedDocument()
{
    // The declared encoding decides how characters are written. 0xFC or 0xB5 mean the same in
    // ISO-8859-1 and go out as they are; the Windows bytes 0x80 and 0x96 do not, and become the
    // references &#8364; and &#8211;.
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>" +
           Join({
               {0, "<Quorvex>"},
               {1, "<MessageID V=\"99999999999999999999999999999999\" />"},
               {1, "<MessageMode V=\"Laborauftrag\" />"},
               {1, "<MessageDateTime V=\"2024-03-06T14:15:16\" />"},
               {1, "<ApplicationName V=\"Quorvex\" />"},
               {1, "<Command>"},
               {2, "<CommandText V=\"Laborauftrag\" />"},
               {2, "<SenderID V=\"A1111111111111111111111111111111\" />"},
               {2, "<PatientID V=\"B1111111111111111111111111111111\" />"},
               {2, "<ReceiverID V=\"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\" />"},
               {1, "</Command>"},
               {1, "<Document>"},
               {2, "<CreateMode V=\"manuel\" />"},
               {2, "<Header>"},
               {3, "<DocumentID V=\"D1111111111111111111111111111111\" />"},
               {3, "<SenderID V=\"A1111111111111111111111111111111\" />"},
               {3, "<PatientID V=\"B1111111111111111111111111111111\" />"},
               {3, "<ReceiverID V=\"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\" />"},
               {3, "<Originator>"},
               {4, "<SenderID V=\"A1111111111111111111111111111111\" />"},
               {4, "<Givenname V=\"Praxis Dr. M\xFC"
                   "ller &amp; Partner\" />"},
               {3, "</Originator>"},
               {3, "<Provider>"},
               {4, "<SenderID V=\"A1111111111111111111111111111111\" />"},
               {4, "<BSNR V=\"123456700\" />"},
               {4, "<Name V=\"Praxis Dr. M\xFC"
                   "ller &amp; Partner\" />"},
               {4, "<Address>"},
               {5, "<Street V=\"Hauptstra\xDF"
                   "e 5\" />"},
               {5, "<ZipCode V=\"50667\" />"},
               {5, "<City V=\"K\xF6"
                   "ln\" />"},
               {5, "<Phone V=\"0221 123\" />"},
               {5, "<Email V=\"praxis@example.org\" />"},
               {4, "</Address>"},
               {3, "</Provider>"},
               {3, "<Receiver>"},
               {4, "<ReceiverID V=\"EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE\" />"},
               {4, "<BSNR V=\"987654300\" />"},
               {4, "<Name V=\"Labor S\xFC"
                   "d GmbH\" />"},
               {4, "<Address>"},
               {5, "<Street V=\"Laborweg 1\" />"},
               {5, "<ZipCode V=\"80331\" />"},
               {5, "<City V=\"M\xFC"
                   "nchen\" />"},
               {5, "<Phone V=\"089 1\" />"},
               {5, "<Email V=\"labor@example.org\" />"},
               {4, "</Address>"},
               {3, "</Receiver>"},
               {3, "<Patient>"},
               {4, "<PatientID V=\"B1111111111111111111111111111111\" />"},
               {4, "<PVSID V=\"4711\" />"},
               {4, "<Givenname V=\"J\xFC"
                   "rgen\" />"},
               {4, "<Familyname V=\"O&apos;Wei\xDF &lt;&quot;Sohn&quot;&gt;\" />"},
               {4, "<Prefix V=\"Dr.\" />"},
               {4, "<Sex V=\"M\" />"},
               {4, "<Birthday V=\"1960-02-29\" />"},
               {4, "<PolicyNumber V=\"A123456789\" />"},
               {4, "<Address>"},
               {5, "<Street V=\"Gartenstra\xDF"
                   "e 7\" />"},
               {5, "<ZipCode V=\"50668\" />"},
               {5, "<City V=\"K\xF6"
                   "ln\" />"},
               {5, "<Phone V=\"0221 456\" />"},
               {4, "</Address>"},
               {3, "</Patient>"},
               {2, "</Header>"},
               {2, "<Laborauftrag>"},
               {3, "<FormularTyp V=\"10A\" />"},
               {3, "<AuftragsNummer V=\"1234567001\" />"},
               {3, "<Insurancename V=\"AOK Bayern\" />"},
               {3, "<InsuranceID V=\"108310400\" />"},
               {3, "<InsuranceState V=\"1000\" />"},
               {3, "<PolicyNumber V=\"A123456789\" />"},
               {3, "<BSNR V=\"123456700\" />"},
               {3, "<LANR V=\"123456601\" />"},
               {3, "<AuftragsDatum V=\"2024-03-05\" />"},
               {3, "<Kurativ V=\"1\" />"},
               {3, "<Pr\xE4"
                   "ventiv V=\"0\" />"},
               {3, "<BeiBeleg\xE4"
                   "rtzlicherBehandlung V=\"0\" />"},
               {3, "<UnfallUnfallfolgen V=\"1\" />"},
               {3, "<KnappschaftsKennziffer V=\"\" />"},
               {3, "<Sex V=\"M\" />"},
               {3, "<SSW V=\"\" />"},
               {3, "<Zus\xE4"
                   "tzlicheAngabenZurUntersuchung V=\"N\xFC"
                   "chtern &#8364; &#8211; 5\xB5g\" />"},
               {3, "<AbnahmeDatum V=\"2024-03-05\" />"},
               {3, "<AbnahmeZeit V=\"10:30:00\" />"},
               {3, "<BefundEilt V=\"1\" />"},
               {3, "<Gro\xDF"
                   "esBlutbild V=\"1\" />"},
               {3, "<KleinesBlutbild V=\"0\" />"},
               {3, "<HbA1c V=\"0\" />"},
               {3, "<Retikulozyten V=\"0\" />"},
               {3, "<Blutsenkung V=\"0\" />"},
               {3, "<Harnstreifentest32880 V=\"0\" />"},
               {3, "<N\xFC"
                   "chternPlasmaglukose32881 V=\"0\" />"},
               {3, "<Lipidprofil32882 V=\"0\" />"},
               {3, "<AlkalischePhosphatase V=\"0\" />"},
               {3, "<Amylase V=\"0\" />"},
               {3, "<asl V=\"0\" />"},
               {3, "<BilirubinDirekt V=\"0\" />"},
               {3, "<BilirubinGesamt V=\"0\" />"},
               {3, "<Calcium V=\"0\" />"},
               {3, "<Cholesterin V=\"0\" />"},
               {3, "<Chollinesterase V=\"0\" />"},
               {3, "<CH V=\"1\" />"},
               {3, "<CRP V=\"0\" />"},
               {3, "<Eisen V=\"0\" />"},
               {3, "<Eiwei\xDF"
                   "Elektrophorese V=\"0\" />"},
               {3, "<eiwei\xDF"
                   "gesamt V=\"0\" />"},
               {3, "<GammaGT V=\"0\" />"},
               {3, "<Glukose V=\"0\" />"},
               {3, "<Gotasat V=\"0\" />"},
               {3, "<GPTALAT V=\"0\" />"},
               {3, "<Harns\xE4"
                   "ure V=\"0\" />"},
               {3, "<Harnstoff V=\"0\" />"},
               {3, "<HDLCholesterin V=\"0\" />"},
               {3, "<IgA V=\"0\" />"},
               {3, "<IgG V=\"0\" />"},
               {3, "<IgM V=\"0\" />"},
               {3, "<Kalium V=\"0\" />"},
               {3, "<Kreatinin V=\"0\" />"},
               {3, "<KreatininClearance V=\"0\" />"},
               {3, "<LDH V=\"0\" />"},
               {3, "<LDHCholesterin V=\"0\" />"},
               {3, "<Lipase V=\"0\" />"},
               {3, "<Natrium V=\"0\" />"},
               {3, "<OPVorbereitung32125 V=\"0\" />"},
               {3, "<PhosphatAnorganisch V=\"0\" />"},
               {3, "<Transferrin V=\"0\" />"},
               {3, "<Triglyceride V=\"0\" />"},
               {3, "<TSH V=\"0\" />"},
               {3, "<Glukose1 V=\"0\" />"},
               {3, "<Glukose2 V=\"0\" />"},
               {3, "<Glukose3 V=\"0\" />"},
               {3, "<Glukose4 V=\"0\" />"},
               {3, "<Status V=\"0\" />"},
               {3, "<Mikroalbumin V=\"0\" />"},
               {3, "<GlukoseUrin V=\"0\" />"},
               {3, "<Sediment V=\"0\" />"},
               {3, "<Quick V=\"0\" />"},
               {3, "<QuickUnterMarcumarTherapie V=\"0\" />"},
               {3, "<Thrombinzeit V=\"0\" />"},
               {3, "<PTT V=\"0\" />"},
               {3, "<Sonstiges V=\"1\" />"},
               {2, "</Laborauftrag>"},
               {1, "</Document>"},
               {0, "</Quorvex>"},
           });
}

// The value of attribute V of the element at the path, read by Qt's own XML
// reader: the document must be well-formed and mean what it says in the
// encoding it declares.
QString ReadBack(const QByteArray& Document, const QStringList& Path)
{
    QXmlStreamReader reader(Document);
    // The names of the elements now open, outermost first. Comparing the whole path keeps apart
    // elements of the same name, such as the SenderID in Command, Header and Provider.
    QStringList at;
    QString found;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            at.append(reader.name().toString());
            // If the path occurs more than once the last value wins; if it does not occur the
            // result stays empty.
            if (at == Path)
                found = reader.attributes().value(QStringLiteral("V")).toString();
        } else if (reader.isEndElement()) {
            // The reader also reports an end for an element closed in its own tag, so each name
            // added is taken off again.
            at.removeLast();
        }
    }
    // Malformed text ends the loop as well, since atEnd is true after an error, and is noticed
    // only here. EXPECT is needed because ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return found;
}

} // namespace

TEST_F(LDTManagerTest, OrderDocumentGoldenBytes)
{
    // The 789 milliseconds must not show: MessageDateTime ends with 14:15:16.
    TScopedFixedClock clock(DateTime(2024, 3, 6, 14, 15, 16, 789));
    const QByteArray text = Manager.GenerateLaborauftrag(*Job);
    EXPECT_EQ(text, ExpectedDocument()) << TestSupport::ToHex(text).toStdString();

    // The byte comparison alone would accept a wrong expectation. Reading back shows that
    // entities, raw ISO-8859-1 bytes and number references all give the intended characters.
    EXPECT_EQ(ReadBack(text, {"Quorvex", "Document", "Header", "Patient", "Familyname"}),
              QStringLiteral("O'Weiß <\"Sohn\">"));
    EXPECT_EQ(ReadBack(text, {"Quorvex", "Document", "Laborauftrag", "ZusätzlicheAngabenZurUntersuchung"}),
              QStringLiteral("Nüchtern € – 5µg"));
    EXPECT_EQ(ReadBack(text, {"Quorvex", "Document", "Laborauftrag", "Präventiv"}), QStringLiteral("0"));
}

// The document made a slice of the free text at a time is the document made
// whole, however the text is cut: entities, characters beyond ISO-8859-1,
// line breaks cut apart, every byte value. A text without entities takes a
// step per slice; one whose entities outgrow the document's room takes more,
// as the document moves into larger room a slice per step.
TEST_F(LDTManagerTest, ADocumentMadeInSlicesIsTheDocumentMadeWhole)
{
    // All documents below are compared with each other, so they need the same time stamp.
    TScopedFixedClock clock(DateTime(2024, 3, 6, 14, 15, 16, 789));
    // Kept before the text is cleared, as it is one of the texts tried below.
    const QByteArray own = Job->Laborauftrag()->ZusätzlicheAngabenZuUntersuchung();
    Job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung({});
    // The size of everything around the free text. A document longer than this by exactly the
    // text's length is taken as one whose text did not grow.
    const qsizetype withoutText = Manager.GenerateLaborauftrag(*Job).size();
    QByteArray everyByte;
    // Three rounds through all 256 byte values, so each value is met in the middle of the text as
    // well as near its ends.
    for (int i = 0; i < 3 * 256; ++i)
        everyByte += char(i % 256);
    QByteArray lines;
    // Every third line ends with a line feed alone, the others with carriage return and line feed,
    // which short slices cut in two.
    for (int i = 0; i < 200; ++i)
        lines += "Zeile " + QByteArray::number(i) + (i % 3 ? "\r\n" : "\n") + "\t<&>\"'";
    // The last two texts are the large ones. The first of them has 47 * 5000 = 235000 bytes and
    // nothing to replace; the other has 18 * 4000 + 6 * 3000 = 90000 bytes, with the characters to
    // replace in its last 18000.
    const QByteArray texts[] = {
        own,
        QByteArray(),
        everyByte,
        lines,
        CodePage::UnicodeToAnsi(QStringLiteral("Nüchtern € – 5µg, „Kontrolle“ ")).repeated(300),
        QByteArray("Verlaufskontrolle bei Diabetes mellitus Typ 2, ").repeated(5000),
        // Entities from far into the text on: the room runs short late.
        QByteArray("Verlaufskontrolle ").repeated(4000) + QByteArray("<&>\"\r\n").repeated(3000),
    };
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        Job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(text);
        const QByteArray whole = Manager.GenerateLaborauftrag(*Job);
        ASSERT_FALSE(whole.isEmpty());
        // From a cut after every byte to a slice longer than the text, which takes it in one
        // piece.
        for (const qsizetype slice :
             {qsizetype(1), qsizetype(2), qsizetype(7), qsizetype(4096), text.size() + 1}) {
            SCOPED_TRACE(slice);
            TLDTManager::TDocumentInSlices document;
            ASSERT_TRUE(document.Start(Manager, *Job));
            // Starts at 1 because the step that returns true ends the loop without being counted.
            qsizetype steps = 1;
            while (!document.Step(slice))
                ++steps;
            // A large text's document has room for the text as it is and no
            // more: its entities make it move. A small one may fit in what
            // the document had to spare.
            const qsizetype slices = std::max<qsizetype>(1, (text.size() + slice - 1) / slice);
            if (whole.size() == withoutText + text.size())
                EXPECT_EQ(steps, slices);
            else if (text.size() >= 64 * 1024)
                EXPECT_GT(steps, slices);
            else
                EXPECT_GE(steps, slices);
            // Room grows by at least half each time: a move copies the
            // document, and late entities must not make one at every slice.
            // All moves together copy it about twice at most.
            if (slice == 4096) {
                EXPECT_LT(steps - slices, 2 * (whole.size() / slice) + 8);
            }
            // The document is taken only after Step has returned true.
            EXPECT_EQ(document.TakeDocument(), whole);
        }
    }
    // No document without its patient, as made whole.
    Job->SetPatientenID(RepeatedID('0'));
    TLDTManager::TDocumentInSlices document;
    EXPECT_FALSE(document.Start(Manager, *Job));
}

// A patient row can come with control characters from anywhere (a BDT import,
// a partner, an older client): the file the information system gets is XML
// all the same. What XML cannot hold is left out with one warning naming the
// order; tab and line breaks stay, as references, whole or made in slices.
TEST_F(LDTManagerTest, ControlCharactersInTheTextsLeaveTheOrderFileReadable)
{
    TTempFolder folder;
    // The folder kis does not exist yet; the write has to make it.
    ServiceOptions->SetPfadZumKIS(folder.Path(QStringLiteral("kis")));
    TScopedFixedClock clock(DateTime(2024, 3, 6, 14, 15, 16, 789));
    TPatient* patient = ReceiverPatienten->PatientOfID(Job->PatientenID());
    // Tab and line feed must survive while 0x01 goes. The literal is split before the C, which
    // would otherwise belong to the escape.
    patient->SetVorname("A\tB\x01"
                        "C\nD");
    // The length is given because the last of the 8 bytes is a zero, where a plain C string would
    // end.
    patient->SetNachname(QByteArray("M\xFC\x1Bller\0", 8));
    patient->SetOrt("K\xF6ln\r\n");
    // Two more to leave out. With 0x01 in the first name and 0x1B and 0x00 in the family name that
    // makes the five the warning reports; the line break after the city is kept and not counted.
    Job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung("n\xFC\x07"
                                                             "chtern\x0C");
    const QStringList patientPath{"Quorvex", "Document", "Header", "Patient"};

    TProtocolCapture protocol;
    QString name;
    ASSERT_EQ(Manager.WriteLaborauftragFile(*Job, &name), TKISOrderResult::Written);
    const QByteArray written = TestSupport::ReadFile(name);
    // An XML reader turns a raw tab or line break in an attribute into a blank. They come back
    // unchanged only because they were written as references.
    EXPECT_EQ(ReadBack(written, patientPath + QStringList{"Givenname"}), QStringLiteral("A\tBC\nD"));
    EXPECT_EQ(ReadBack(written, patientPath + QStringList{"Familyname"}), QStringLiteral("Müller"));
    EXPECT_EQ(ReadBack(written, patientPath + QStringList{"Address", "City"}), QStringLiteral("Köln\r\n"));
    EXPECT_EQ(ReadBack(written, {"Quorvex", "Document", "Laborauftrag", "ZusätzlicheAngabenZurUntersuchung"}),
              QStringLiteral("nüchtern"));
    EXPECT_TRUE(written.contains("V=\"A&#9;BC&#10;D\""));
    const QStringList warnings = protocol.Texts(ptWarning);
    // One warning for the order, although three of its texts had characters removed.
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(
        warnings[0].startsWith(QStringLiteral("TLDTManager.GenerateLaborauftrag... Auftrag 1234567001 (") +
                               QString::fromLatin1(Job->ID()) + QStringLiteral("): 5 Steuerzeichen")))
        << warnings[0].toStdString();
    EXPECT_TRUE(protocol.Texts(ptError).isEmpty());

    // Made in slices: the same bytes, and again one warning.
    protocol.Clear();
    TLDTManager::TDocumentInSlices document;
    ASSERT_TRUE(document.Start(Manager, *Job));
    // The free text has 10 bytes, so slices of 3 cut it into four, with 0x07 and 0x0C in different
    // ones. The count has to be carried from step to step to reach 5 in a single warning.
    while (!document.Step(3)) {
    }
    EXPECT_EQ(document.TakeDocument(), written);
    EXPECT_EQ(protocol.Texts(ptWarning).size(), 1);
    EXPECT_TRUE(protocol.Texts(ptWarning).value(0).contains(QStringLiteral(": 5 Steuerzeichen")));

    // An order without them says nothing.
    patient->SetVorname("Anna");
    patient->SetNachname("M\xFCller");
    patient->SetOrt("K\xF6ln");
    Job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung("n\xFC"
                                                             "chtern");
    // From here on silence is expected: all texts with control characters have been replaced.
    protocol.Clear();
    ASSERT_EQ(Manager.WriteLaborauftragFile(*Job), TKISOrderResult::Written);
    EXPECT_TRUE(protocol.Texts().isEmpty()) << protocol.Texts().join('\n').toStdString();
}

TEST_F(LDTManagerTest, DatesTimesAndMissingDates)
{
    // A birth date that carries a time of day still gives the date only, a
    // collection time that carries a day the time only.
    struct TCase
    {
        // Dates are plain numbers here, and 0 means that none is known.
        double Geburtsdatum, AbnahmeZeit;
        const char *Birthday, *Zeit;
    };
    // A missing date leaves its element in place with an empty value; it is neither dropped nor
    // written as the zero day.
    const TCase cases[] = {
        {0, 0, "<Birthday V=\"\" />", "<AbnahmeZeit V=\"\" />"},
        {DateTime(2001, 1, 2, 13, 14, 15), DateTime(2024, 3, 5, 10, 30), "<Birthday V=\"2001-01-02\" />",
         "<AbnahmeZeit V=\"10:30:00\" />"},
        {DateTime(1999, 12, 31), DateTime(1899, 12, 30, 23, 59, 59), "<Birthday V=\"1999-12-31\" />",
         "<AbnahmeZeit V=\"23:59:59\" />"},
    };
    for (const TCase& c : cases) {
        // Each case sets both fields, so nothing is carried over from the case before.
        ReceiverPatienten->PatientOfID(Job->PatientenID())->SetGeburtsdatum(c.Geburtsdatum);
        Job->Laborauftrag()->SetAbnahmeZeit(c.AbnahmeZeit);
        const QByteArray text = Manager.GenerateLaborauftrag(*Job);
        EXPECT_TRUE(text.contains(c.Birthday)) << c.Birthday;
        EXPECT_TRUE(text.contains(c.Zeit)) << c.Zeit;
    }
}

TEST_F(LDTManagerTest, MissingPracticeOrPatientGivesNoDocumentAndNoFile)
{
    TTempFolder folder;
    ServiceOptions->SetPfadZumKIS(folder.Path(QStringLiteral("kis")));
    struct TCase
    {
        const char* What;
        // Takes away one of the records the document needs.
        std::function<void()> Break;
    };
    const TCase cases[] = {
        {"patient", [this] { Job->SetPatientenID(RepeatedID('0')); }},
        {"sending practice", [this] { Job->SetMandantenID(RepeatedID('0')); }},
        {"own practice", [] { Mandanten->Clear(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        c.Break();
        EXPECT_TRUE(Manager.GenerateLaborauftrag(*Job).isEmpty());
        // Created after the call above, so the one error counted below is that of the file write.
        TProtocolCapture protocol;
        EXPECT_EQ(Manager.WriteLaborauftragFile(*Job), TKISOrderResult::Failed);
        EXPECT_EQ(protocol.Texts(ptError).size(), 1);
        EXPECT_EQ(folder.Entries(QStringLiteral("kis")), QStringList());
    }
}

TEST_F(LDTManagerTest, OrderFileIsNamedByTheJobAndReplacedWhole)
{
    TTempFolder folder;
    // Three folder levels that do not exist yet, all to be made by the first write.
    const QString kis = folder.Path(QStringLiteral("a/b/kis"));
    ServiceOptions->SetPfadZumKIS(kis);
    TScopedFixedClock clock(DateTime(2024, 3, 6, 14, 15, 16, 789));
    const QString expectedName =
        kis + QLatin1Char('/') + QString::fromLatin1(Job->ID()) + QStringLiteral(".xml");

    QString name;
    EXPECT_EQ(Manager.WriteLaborauftragFile(*Job, &name), TKISOrderResult::Written);
    EXPECT_EQ(name, expectedName);
    // Holds only with the clock set to the time in ExpectedDocument.
    EXPECT_EQ(TestSupport::ReadFile(expectedName), ExpectedDocument());

    // Written again after a change: the file is replaced, nothing else stays.
    Job->SetMessageID(RepeatedID('8'));
    EXPECT_EQ(Manager.WriteLaborauftragFile(*Job), TKISOrderResult::Written);
    // The first document has no run of 32 eights, so finding one proves that the new content is in
    // the file.
    EXPECT_TRUE(TestSupport::ReadFile(expectedName).contains(RepeatedID('8')));
    // A single entry also shows that no temporary file remained.
    EXPECT_EQ(folder.Entries(QStringLiteral("a/b/kis")),
              QStringList{QString::fromLatin1(Job->ID()) + ".xml"});
}

TEST_F(LDTManagerTest, NoFolderMeansNothingToHandOver)
{
    TTempFolder folder;
    ServiceOptions->SetPfadZumKIS(QString());
    TProtocolCapture protocol;
    // A result of its own, apart from Failed, and without a protocol line: an installation without
    // such a folder is no error.
    EXPECT_EQ(Manager.WriteLaborauftragFile(*Job), TKISOrderResult::NoFolder);
    EXPECT_TRUE(protocol.Texts().isEmpty());
}

TEST_F(LDTManagerTest, HostileIdentifiersWriteNothing)
{
    TTempFolder folder;
    ServiceOptions->SetPfadZumKIS(folder.Path(QStringLiteral("kis")));
    // Made beforehand, so that the listing of the outer folder has a known content to compare
    // with.
    folder.MakeFolder(QStringLiteral("kis"));
    // The ID becomes part of the file name, so separators and parent folders must not get through.
    // Length alone is no test: the last entry has the 32 characters of a real ID, one of them a
    // line feed.
    const QByteArray hostile[] = {
        "../../../../../../../../tmp/evil",
        "../11111111111111111111111111111",
        "1111111111111111/111111111111111",
        "1111111111111111\\111111111111111",
        "..",
        "",
        QByteArray("11111111111111111111111111111\n11", 32),
    };
    for (const QByteArray& id : hostile) {
        SCOPED_TRACE(id.toStdString());
        Job->SetID(id);
        TProtocolCapture protocol;
        EXPECT_EQ(Manager.WriteLaborauftragFile(*Job), TKISOrderResult::Failed);
        EXPECT_EQ(protocol.Texts(ptError).size(), 1);
        // An ID starting with ../ would land next to kis, not in it, so the outer folder is
        // checked too.
        EXPECT_EQ(folder.Entries(), QStringList{QStringLiteral("kis")});
        EXPECT_EQ(folder.Entries(QStringLiteral("kis")), QStringList());
    }
}

TEST_F(LDTManagerTest, FailuresAreNotReportedAsWritten)
{
    TTempFolder folder;
    // A file where the folder should be: the folder cannot be made.
    folder.Write(QStringLiteral("blocked"), "x");
    // The path runs through the file just written, so no folder can be made below it.
    ServiceOptions->SetPfadZumKIS(folder.Path(QStringLiteral("blocked/kis")));
    EXPECT_EQ(Manager.WriteLaborauftragFile(*Job), TKISOrderResult::Failed);

    // A folder where the file should be: the write cannot replace it, and no
    // temporary file is left behind for the information system to trip over.
    const QString kis = folder.MakeFolder(QStringLiteral("kis"));
    folder.MakeFolder(QStringLiteral("kis/") + QString::fromLatin1(Job->ID()) + QStringLiteral(".xml"));
    ServiceOptions->SetPfadZumKIS(kis);
    EXPECT_EQ(Manager.WriteLaborauftragFile(*Job), TKISOrderResult::Failed);
    // The folder in the way is still there, and nothing has been put beside it.
    EXPECT_EQ(folder.Entries(QStringLiteral("kis")), QStringList{QString::fromLatin1(Job->ID()) + ".xml"});
}

// An order for a folder the service may not write fails, and the protocol says
// why, whether it goes alone or staged into a batch.
TEST_F(LDTManagerTest, AnInformationSystemFolderItMayNotWriteFailsTheOrderWithThatReason)
{
    const TOpenFolders open;
    const QString kis = open.Folder(QStringLiteral("kis"));
    ServiceOptions->SetPfadZumKIS(kis);
    // Both ways of writing must give the same result and the same message.
    for (const bool staged : {false, true}) {
        SCOPED_TRACE(staged ? "staged into a batch" : "alone");
        FileSystem::TAtomicFileBatch batch;
        TProtocolCapture protocol;
        {
            // The block limits the read-only state to the write itself; it is over before the
            // folder is listed and before the next round.
            const TReadOnlyForTheService readOnly(kis);
            // The batch goes along only when the order is staged; alone, the write works without
            // one.
            EXPECT_EQ(Manager.WriteLaborauftragFile(*Job, nullptr, staged, staged ? &batch : nullptr),
                      TKISOrderResult::Failed);
        }
        const QStringList reported = protocol.Texts(ptError);
        ASSERT_EQ(reported.size(), 1) << reported.join('\n').toStdString();
        // The message names the user, which depends on the machine, so it is checked in two parts
        // around that name.
        EXPECT_TRUE(reported.first().contains(QStringLiteral("der Ordner ") + kis +
                                              QStringLiteral(" ist f\u00fcr den Benutzer ")))
            << reported.first().toStdString();
        EXPECT_TRUE(reported.first().contains(
            QStringLiteral("nicht beschreibbar, Auftrag wird nicht \u00fcbergeben!")));
        // Hidden files are listed as well, since a leftover temporary file might be one.
        EXPECT_TRUE(QDir(kis).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// Into a batch the folder is looked at only when the staged order cannot be
// made: a missing folder is made then, one that cannot be made fails the
// order, reported; once the batch is committed the order is put in place,
// and asked again there is nothing left to put in place.
TEST_F(LDTManagerTest, AnOrderStagedIntoABatchMakesItsFolderOnlyWhenItIsMissing)
{
    struct TCase
    {
        const char* What;
        // The last case leads through the file named blocked, made below in every round.
        const char* Folder; // below the temporary folder
        TKISOrderResult Result;
    };
    const TCase cases[] = {
        {"folder there", "kis", TKISOrderResult::Written},
        {"folder missing", "new/kis", TKISOrderResult::Written},
        {"a file in the way", "blocked/kis", TKISOrderResult::Failed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TScopedFixedClock clock(DateTime(2024, 3, 6, 14, 15, 16, 789));
        TTempFolder folder;
        // Each round starts from the same layout in a new temporary folder, whichever of the three
        // paths it uses.
        folder.MakeFolder(QStringLiteral("kis"));
        folder.Write(QStringLiteral("blocked"), "x");
        const QString kis = folder.Path(QString::fromLatin1(c.Folder));
        ServiceOptions->SetPfadZumKIS(kis);
        FileSystem::TAtomicFileBatch batch;
        TProtocolCapture protocol;
        ASSERT_EQ(Manager.WriteLaborauftragFile(*Job, nullptr, true, &batch), c.Result);
        EXPECT_EQ(protocol.Texts(ptError).size(), c.Result == TKISOrderResult::Failed ? 1 : 0);
        if (c.Result == TKISOrderResult::Failed) {
            // A failed order must leave nothing behind that a later commit would write.
            EXPECT_TRUE(batch.IsEmpty());
            continue;
        }
        ASSERT_TRUE(batch.Commit());
        // Commit alone does not finish the job: it completes the staged file, and only this call
        // puts the order in place.
        EXPECT_EQ(Manager.PublishLaborauftragFile(Job->ID()), TKISOrderResult::Written);
        // The document is made again for the comparison, which works because the clock stands
        // still.
        EXPECT_EQ(TestSupport::ReadFile(kis + QLatin1Char('/') + QString::fromLatin1(Job->ID()) + ".xml"),
                  Manager.GenerateLaborauftrag(*Job));
        // Here NoFolder means that nothing is waiting to be put in place, although a folder is
        // set. Asking twice is therefore harmless.
        EXPECT_EQ(Manager.PublishLaborauftragFile(Job->ID()), TKISOrderResult::NoFolder);
        EXPECT_EQ(protocol.Texts(ptError).size(), 0) << "nothing left to put in place is no failure";
        // Only the final file is left; the staged one has gone from the folder.
        EXPECT_EQ(folder.Entries(QString::fromLatin1(c.Folder)),
                  QStringList{QString::fromLatin1(Job->ID()) + ".xml"});
    }
}
