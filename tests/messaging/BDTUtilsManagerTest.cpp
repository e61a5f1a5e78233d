/*
 * Checks the lookups and conversions of the global BDTManager: names and types of field ids, names
 * of record types, billing quarters, splitting of towns and streets, and the scan of a file header
 * for practice, doctor and quarter. Most tests walk a table of inputs and expected results. Wrong
 * input mostly gives a neutral result such as "?", 0 or an empty text, and where a protocol entry
 * is expected too, a TProtocolCapture collects it. The last test compares the fast reading of
 * numbers from bytes with the general reading of text.
 */
#include "messaging/BDTUtils.h"
#include "messaging/BDTUtilsNames.h"

#include "platform/CodePage.h"
#include "platform/NumberFormat.h"
#include "tests/messaging/XdtTestSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using TestSupport::DateTime;

namespace {

// The manager returns bytes in the system code page while the source holds UTF-8, so expected
// texts with umlauts have to be converted before they are compared.
QByteArray A(const char* utf8)
{
    return CodePage::UnicodeToAnsi(QString::fromUtf8(utf8));
}

// An object with two text properties for the street split to fill.
class TAddressProbe : public TStreamableClass
{
    QUORVEX_CLASS(TAddressProbe, TStreamableClass);

public:
    QByteArray Strasse;
    QByteArray Hausnummer;
};

// Publishes the two members under their names. The split is handed the names as text, so they must
// match the strings passed in the test.
QUORVEX_FIELDS(TAddressProbe)
{
    return {
        Field("Strasse", &TAddressProbe::Strasse),
        Field("Hausnummer", &TAddressProbe::Hausnummer),
    };
}

} // namespace

TEST(BDTManager, FieldNames)
{
    // An id of three digits is read with a leading zero, so "101" and "0101" give the same name.
    // Unknown ids and ids that are not numbers give "?", but an empty id gives an empty name.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"3101", A("Familienname Patient")},
        {"101", A("KBV-Prüfnummer")},
        {"0101", A("KBV-Prüfnummer")},
        {"0250", A("Name    1.fr. Kat. SA 0010")},
        {"0263", A("nhalt  7.fr. Kat. SA 0010")},
        {"8433", A("Abnahme-Zeit")},
        {"8439", A("Abnahme-Zeit")},
        {"9911", A("Anzahl der im Quartal abgerechneten Netz-Patienten")},
        {"0000", "?"},
        {"ABCD", "?"},
        {"1234", "?"},
        {"", ""},
    };
    for (const auto& [kennung, name] : cases)
        EXPECT_EQ(BDTManager->FeldKennungToString(kennung), name) << kennung.toStdString();

    // Every id of the vocabulary has its name and type; nothing got lost.
    std::map<TBDTFeldTyp, int> types;
    int named = 0;
    // Goes through all four-digit ids, padded with zeros as in a file: 101 becomes "0101".
    for (int id = 0; id <= 9999; ++id) {
        const QByteArray kennung = QByteArray::number(id).rightJustified(4, '0');
        // The comparison counts as 1 or 0, so the sum is the number of ids with a name.
        named += BDTManager->FeldKennungToString(kennung) != "?";
        ++types[BDTManager->FeldKennungToFeldTyp(kennung)];
    }
    // These totals pin the whole vocabulary. Adding or removing an id, or changing its type, has
    // to change them as well.
    EXPECT_EQ(named, 654);
    EXPECT_EQ(types[BDTFeldTypNumerisch], 171);
    EXPECT_EQ(types[BDTFeldTypDatum], 47);
    EXPECT_EQ(types[BDTFeldTypFliesskommazahl], 10);
}

TEST(BDTManager, FieldTypes)
{
    // Ids close to each other can differ in type, as 0804 and 0808 show. An unknown or empty id
    // counts as alphanumeric and gives no error.
    const std::pair<QByteArray, TBDTFeldTyp> cases[] = {
        {"3103", BDTFeldTypDatum},           {"8420", BDTFeldTypFliesskommazahl},
        {"3101", BDTFeldTypAlphanumerisch},  {"0808", BDTFeldTypNumerisch},
        {"0804", BDTFeldTypAlphanumerisch},  {"8302", BDTFeldTypDatum},
        {"5062", BDTFeldTypFliesskommazahl}, {"abcd", BDTFeldTypAlphanumerisch},
        {"", BDTFeldTypAlphanumerisch},
    };
    for (const auto& [kennung, typ] : cases)
        EXPECT_EQ(BDTManager->FeldKennungToFeldTyp(kennung), typ) << kennung.toStdString();
    // Takes the field id, not the type, and names the type that belongs to it.
    EXPECT_EQ(BDTManager->FeldTypToString("3101"), "Alphanumerisch");
    EXPECT_EQ(BDTManager->FeldTypToString("3000"), "Numerisch");
    EXPECT_EQ(BDTManager->FeldTypToString("3103"), "Datum");
    EXPECT_EQ(BDTManager->FeldTypToString("8420"), A("Fließkommazahl"));
}

TEST(BDTManager, RecordTypeNames)
{
    // Names of letters are matched in lower case only: "besa" is known and "BESA" is not. "20" is
    // read as "0020", while "0" stays unknown.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"0020", A("Datenträger-Header")},
        {"20", A("Datenträger-Header")},
        {"6100", "Patienten-Stammdaten"},
        {"0101", A("Ärztliche Behandlung")},
        {"8221", A("Labor-Datenpaket-Abschluß")},
        {"besa", "ADT Praxisdaten"},
        {"prax", "ADT Praxisdaten"},
        {"BESA", "?"},
        {"stat", "stat ?"},
        {"9999", "?"},
        {"0", "?"},
        {"", "?"},
    };
    for (const auto& [type, name] : cases)
        EXPECT_EQ(BDTManager->SatzArtToString(type), name) << type.toStdString();
}

TEST(BDTManager, BillingQuarters)
{
    TProtocolCapture protocol;
    // The first digit is the quarter and the rest is the year, where a year of two digits belongs
    // to the 1900s: "121" is quarter 1 of 1921. The result is the quarter's first day, so quarter
    // 3 starts in month 3 * 2 + 1 = 7.
    EXPECT_DOUBLE_EQ(BDTManager->BDTQuartalToDate("121"), DateTime(1921, 1, 1));
    EXPECT_DOUBLE_EQ(BDTManager->BDTQuartalToDate("32021"), DateTime(2021, 7, 1));
    EXPECT_DOUBLE_EQ(BDTManager->BDTQuartalToDate("42030"), DateTime(2030, 10, 1));
    EXPECT_DOUBLE_EQ(BDTManager->BDTQuartalToDate("1"), 0);
    EXPECT_DOUBLE_EQ(BDTManager->BDTQuartalToDate(""), 0);
    // Values too short for a quarter and a year give 0 silently; a quarter of 5 or a letter,
    // below, gives 0 and an entry.
    EXPECT_TRUE(protocol.Entries().empty());
    EXPECT_DOUBLE_EQ(BDTManager->BDTQuartalToDate("52021"), 0);
    EXPECT_DOUBLE_EQ(BDTManager->BDTQuartalToDate("x2021"), 0);
    // Guards the access by index below.
    ASSERT_EQ(protocol.Entries().size(), 2u);
    EXPECT_EQ(protocol.Entries()[0].Type, ptException);
    EXPECT_TRUE(protocol.Entries()[0].Text.startsWith("TBDTManager.BDTQuartalToDate... "));

    // May lies in the second quarter, so the result is "2" followed by "2021". The time of day
    // does not move the last day of December into the next quarter.
    EXPECT_EQ(BDTManager->DateToBDTQuartal(DateTime(2021, 5, 15)), "22021");
    EXPECT_EQ(BDTManager->DateToBDTQuartal(DateTime(2024, 12, 31, 23, 59)), "42024");
    EXPECT_EQ(BDTManager->BDTQuartalToString("22021", "/"), "2/2021");
    EXPECT_EQ(BDTManager->BDTQuartalToString("398", ". Quartal "), "3. Quartal 1998");
}

TEST(BDTManager, PostcodeAndTown)
{
    const struct
    {
        QByteArray value;
        bool result;
        QByteArray plz;
        QByteArray ort;
    } cases[] = {
        {"12345 Musterstadt", true, "12345", "Musterstadt"},
        {"12345 Bad Muster", true, "12345", "Bad Muster"},
        {"Musterstadt", true, "", "Musterstadt"},
        {"12345", true, "12345", "12345"},
        {"01234", true, "01234", "01234"},
        {"  12345 Musterstadt ", true, "12345", "Musterstadt"},
        {"12345   Musterstadt", true, "12345", "Musterstadt"},
        {"   ", false, "", ""},
        {"", false, "", ""},
        {"12345 " + QByteArray(300, 'x'), true, "12345", QByteArray(256, 'x')},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so that a split that fails without emptying both results is noticed.
        QByteArray plz = "old";
        QByteArray ort = "old";
        EXPECT_EQ(BDTManager->SplitPLZOrt(c.value, plz, ort), c.result) << c.value.toStdString();
        EXPECT_EQ(plz, c.plz) << c.value.toStdString();
        EXPECT_EQ(ort, c.ort) << c.value.toStdString();
    }
}

TEST(BDTManager, StreetAndHouseNumber)
{
    const struct
    {
        QByteArray street;
        QByteArray houseNumber;
        QByteArray expectedStreet;
        QByteArray expectedHouseNumber;
    } cases[] = {
        {"Hauptstr. 12a", "", "Hauptstr.", "12a"},    {"Hauptstr. 12a", "7", "Hauptstr.", "7"},
        {A("Hauptstraße"), "", A("Hauptstraße"), ""}, {"Am Markt", "3", "Am Markt", "3"},
        {"  Hauptstr. 12  ", "", "Hauptstr.", "12"},
    };
    for (const auto& c : cases) {
        TAddressProbe probe;
        EXPECT_TRUE(
            BDTManager->SplitStreetAndHouseNumber(&probe, "Strasse", "Hausnummer", c.street, c.houseNumber));
        EXPECT_EQ(probe.Strasse, c.expectedStreet) << c.street.toStdString();
        EXPECT_EQ(probe.Hausnummer, c.expectedHouseNumber) << c.street.toStdString();
    }
    // Without an object to fill, the split reports failure.
    EXPECT_FALSE(BDTManager->SplitStreetAndHouseNumber(nullptr, "Strasse", "Hausnummer", "Weg 1", ""));
}

TEST(BDTManager, SexToNumber)
{
    // Expects letters in either case. Digits are not passed through: "1" gives "0" like any
    // unknown value.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"M", "1"}, {"m", "1"}, {"W", "2"}, {"w", "2"}, {"F", "2"},
        {"f", "2"}, {"d", "0"}, {"", "0"},  {"1", "0"},
    };
    for (const auto& [token, number] : cases)
        EXPECT_EQ(BDTManager->GeschlechtToNumber(token), number) << token.toStdString();
}

TEST(BDTManager, PracticeDoctorAndQuarterFromTheHeader)
{
    using XdtTest::Lines;
    TTempFolder folder;
    // The first record is never looked at, even when it is a practice record.
    const QByteArray bytes = Lines({{"8000", "besa"},
                                    {"0201", "000"},
                                    {"8000", "adt0"},
                                    {"9204", "12024"},
                                    {"8000", "0010"},
                                    {"0212", "777"},
                                    {"8000", "besa"},
                                    {"0201", "123"},
                                    {"0212", "888"},
                                    {"8000", "adt0"},
                                    {"9204", "22024"},
                                    {"8000", "6100"},
                                    {"0201", "999"}});
    // Values to be replaced, so that an output left untouched would show.
    QByteArray bsnr = "x", lanr = "x", zeitraum = "x";
    EXPECT_TRUE(BDTManager->ScanBSNRFromBDTDatei(folder.Write("h.bdt", bytes), bsnr, lanr, zeitraum));
    // Record 0010 has no 0201, so the practice comes from the later besa record. For the doctor,
    // 777 in 0010 is met before 888 and stays. For the quarter the later 22024 replaces 12024. The
    // 0201 in the patient record 6100 has no effect.
    EXPECT_EQ(bsnr, "123");
    EXPECT_EQ(lanr, "777");
    EXPECT_EQ(zeitraum, "22024");

    // The outputs still hold the results of the scan before. The failed call has to empty them,
    // which the next line checks.
    EXPECT_FALSE(BDTManager->ScanBSNRFromBDTDatei(folder.Path("none.bdt"), bsnr, lanr, zeitraum));
    EXPECT_EQ(bsnr, "");
    EXPECT_FALSE(BDTManager->ScanBSNRFromBDTDatei("", bsnr, lanr, zeitraum));
    // A readable file also gives false when its header records carry none of the values.
    EXPECT_FALSE(BDTManager->ScanBSNRFromBDTDatei(
        folder.Write("n.bdt", Lines({{"8000", "0020"}, {"8000", "0010"}})), bsnr, lanr, zeitraum));
}

// The values sit around the limits of a 32-bit number: nine digits always fit, ten may not, and
// -2147483648 fits while 2147483648 does not. Literals such as "\xA0" "5" are split because the
// digit would otherwise be read as part of the hex escape.
TEST(BDTUtilsNames, ValuesReadAsNumbersAsTheNumberFormatReadsTheirText)
{
    // The byte reading skips the text for plain digits and for values that
    // cannot be numbers; every value must still read as its text would.
    const QByteArray values[] = {
        "",
        "0",
        "007",
        "42",
        "123456789",
        "999999999",
        "1234567890",
        "2147483647",
        "2147483648",
        "-2147483648",
        "-5",
        "+5",
        "-",
        "+",
        " 5",
        "5 ",
        "\t5\r",
        "\xA0"
        "5\xA0",
        "5 5",
        "x",
        "5x",
        "\x85"
        "5",
        "\x81",
        "1e3",
        "0x10",
        "\x1C"
        "5",
    };
    // The expected result is not written down but taken from TryStrToInt, so both readings have to
    // agree on refusing a value as well as on its number. Failures are shown in hex because some
    // values are control characters.
    for (const QByteArray& value : values)
        EXPECT_EQ(BDTUtilsNames::ValueToInt(value), NumberFormat::TryStrToInt(CodePage::AnsiToUnicode(value)))
            << value.toHex().toStdString();
}
