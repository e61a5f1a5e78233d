// TBDTManager: the names and value types of xDT field ids and record types and
// the small conversions of xDT values.
#include "messaging/BDTUtils.h"
#include "messaging/BDTUtilsNames.h"

#include "core/ProtocolUtils.h"
#include "persistence/PropClass.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/NumberFormat.h"

#include <QHash>

#include <algorithm>
#include <array>

namespace {

using namespace BDTUtilsNames;

// The one instance, in static storage. BDTManager below only points to it, so it must not be
// deleted through that pointer.
TBDTManager GlobalBDTManager;

// The literals in these sources are UTF-8, but the names are handed out in the ANSI code page.
// Without this step an "ß" or an umlaut would reach the caller as two bytes.
QByteArray FromUtf8(const char* Text)
{
    return CodePage::UnicodeToAnsi(QString::fromUtf8(Text));
}

// An id or record type as a whole number, 0 when it is none (as "0000" is).
int KennungToInt(QByteArrayView Kennung)
{
    // Leading zeros are lost, so "0201" gives 201 and "0010" gives the same as "10". Text with
    // letters such as "besa" gives 0.
    return ValueToInt(Kennung).value_or(0);
}

// The ranges are searched one after the other, so they need no sorting. Count must match the
// table, since the pointer carries no length.
bool InRanges(int Kennung, const TFeldBereich* Bereiche, int Count)
{
    return std::any_of(Bereiche, Bereiche + Count,
                       [Kennung](const TFeldBereich& b) { return Kennung >= b.Von && Kennung <= b.Bis; });
}

// Keyed by number, so a record type finds its name with or without leading zeros: "0010" is read
// as 10. The table is built at the first call and the same one is returned afterwards.
const QHash<int, QByteArray>& SatzArtNummern()
{
    static const QHash<int, QByteArray> names = [] {
        const std::pair<int, const char*> rows[] = {
            {10, "Praxis-Stammdaten"},
            {20, "Datenträger-Header"},
            {21, "Datenträger-Ende"},
            {22, "Datenpaket-Anfang"},
            {23, "Datenpaket-Ende"},
            {80, "xBDT Stamm-Adressen"},
            {81, "xBDT Stamm-Diagnosen"},
            {82, "xBDT Stamm-Bausteine"},
            {83, "xBDT Stamm-Leistungsketten"},
            {84, "xBDT Stamm-Rezepturen"},
            {85, "xBDT Stamm-Terminplan"},
            {101, "Ärztliche Behandlung"},
            {102, "Überweisungsfall"},
            {103, "Belegärztliche Behandlung"},
            {104, "Notfalldienst/Vertretung"},
            {190, "Privatabrechnung"},
            {191, "BG Unfalldaten"},
            {199, "Unstrukturierter Fall"},
            {6100, "Patienten-Stammdaten"},
            {6200, "Behandlungsdaten"},
            {6300, "Stammdaten anfordern"},
            {6301, "Patienten-Stammdaten übermitteln"},
            {6302, "Neue Untersuchung anfordern"},
            {6310, "Daten einer Untersuchung übermitteln"},
            {6311, "Daten einer Untersuchung zeigen"},
            {8200, "Labor-Bericht"},
            {8201, "Labor-Facharzt-Bericht"},
            {8202, "Laborgemeinschaft-Bericht"},
            {8203, "Mikrobiologie-Bericht"},
            {8204, "Facharzt-Bericht sonstige Einsendepraxen"},
            {8218, "Elektronische Überweisung"},
            {8219, "Auftrag an eine Laborgemeinschaft"},
            {8220, "Labor-Datenpaket-Header"},
            {8221, "Labor-Datenpaket-Abschluß"},
        };
        QHash<int, QByteArray> h;
        for (const auto& [number, name] : rows)
            h.insert(number, FromUtf8(name));
        return h;
    }();
    return names;
}

// Record types written with letters. The keys are compared byte for byte, so "besa" is found and
// "BESA" is not.
const QHash<QByteArray, QByteArray>& SatzArtTexte()
{
    static const QHash<QByteArray, QByteArray> names = [] {
        const std::pair<const char*, const char*> rows[] = {
            {"stat", "stat ?"},
            {"con0", "ADT Container-Header"},
            {"adt0", "ADT Datenträger-Header"},
            {"besa", "ADT Praxisdaten"},
            {"rvsa", "Ringversuchszertifikate"},
            {"prax", "ADT Praxisdaten"},
            {"con9", "ADT Container-Abschluß"},
            {"adt9", "ADT Datenträger-Abschluß"},
            {"kate", "Freie Felder"},
            {"spec", "Referenzierte Datensatzbeschreibung"},
            {"iden", "BDT interne Identifikatoren"},
            {"aoh0", "AODT-Hessen-Datenpaket-Header"},
            {"aoh9", "AODT-Hessen-Datenpaket-Abschluß"},
            {"kad0", "KADT-Datenpaket-Header"},
            {"kad9", "KADT-Datenpaket-Abschluß"},
            {"std0", "STDT-Datenpaket-Header"},
            {"std9", "STDT-Datenpaket-Abschluß"},
            {"adrs", "Adressen"},
        };
        QHash<QByteArray, QByteArray> h;
        for (const auto& [type, name] : rows)
            h.insert(type, FromUtf8(name));
        return h;
    }();
    return names;
}

// The value type of an id from the ranges of the table, numbers before dates
// before decimals.
TBDTFeldTyp TypeInRanges(int Kennung)
{
    // The order of these three tests decides when ranges overlap: an id in both a numeric and a
    // date range counts as numeric.
    if (InRanges(Kennung, NumerischeFelder, NumerischeFelderCount))
        return BDTFeldTypNumerisch;
    if (InRanges(Kennung, DatumsFelder, DatumsFelderCount))
        return BDTFeldTypDatum;
    if (InRanges(Kennung, FliesskommaFelder, FliesskommaFelderCount))
        return BDTFeldTypFliesskommazahl;
    // An id outside the ranges of all three tables is plain text.
    return BDTFeldTypAlphanumerisch;
}

bool HasDigit(const QByteArray& Text)
{
    return std::any_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

TBDTManager* const BDTManager = &GlobalBDTManager;

QUORVEX_FIELDS(TBDTManager)
{
    return {};
}

QByteArray TBDTManager::FeldKennungToString(const QByteArray& FeldKennung) const
{
    // An empty id has an empty name. Without this test it would be looked up as 0, like an id that
    // is no number.
    if (FeldKennung.isEmpty())
        return QByteArray();
    static const QHash<int, QByteArray> names = [] {
        QHash<int, QByteArray> h;
        h.reserve(FeldNamenCount);
        // Should a number occur twice in FeldNamen, the later row replaces the earlier one.
        for (int i = 0; i < FeldNamenCount; ++i)
            h.insert(FeldNamen[i].Kennung, FromUtf8(FeldNamen[i].Name));
        return h;
    }();
    return names.value(KennungToInt(FeldKennung), QByteArrayLiteral("?"));
}

TBDTFeldTyp TBDTManager::FeldKennungToFeldTyp(const QByteArray& FeldKennung) const
{
    const int kennung = KennungToInt(FeldKennung);
    // 0 stands for an empty id, an unreadable one and "0000" alike. They are text whatever the
    // ranges say, so entry 0 of the table below is not used.
    if (kennung == 0)
        return BDTFeldTypAlphanumerisch;
    // Every field shown asks for its type: the four-digit ids are looked up in
    // a table made once from the ranges.
    static const std::array<TBDTFeldTyp, 10000> types = [] {
        std::array<TBDTFeldTyp, 10000> t;
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = TypeInRanges(int(i));
        return t;
    }();
    // The test for a positive number must come before the cast, which would turn a negative id
    // into a huge index.
    if (kennung > 0 && kennung < int(types.size()))
        return types[std::size_t(kennung)];
    // Ids outside the table, such as 12345, are still found, by searching the ranges directly.
    return TypeInRanges(kennung);
}

QByteArray TBDTManager::FeldTypToString(const QByteArray& FeldKennung) const
{
    switch (FeldKennungToFeldTyp(FeldKennung)) {
    case BDTFeldTypNumerisch:
        return "Numerisch";
    case BDTFeldTypDatum:
        return "Datum";
    case BDTFeldTypFliesskommazahl:
        // The one name here with a letter beyond ASCII, hence the conversion; the others are the
        // same bytes in both encodings.
        return FromUtf8("Fließkommazahl");
    default:
        return "Alphanumerisch";
    }
}

// The number is tried first, then the text. "6100" is found among the numbers; "con0" becomes 0,
// which is no key there, and is then found among the texts. A type in neither table gives "?".
QByteArray TBDTManager::SatzArtToString(const QByteArray& SatzArt) const
{
    const auto number = SatzArtNummern().constFind(KennungToInt(SatzArt));
    if (number != SatzArtNummern().cend())
        return *number;
    return SatzArtTexte().value(SatzArt, QByteArrayLiteral("?"));
}

// Gives the first day of a quarter written as QYY or QYYYY. "399" is quarter 3 of 1999 and gives 1
// July 1999; "22024" gives 1 April 2024.
double TBDTManager::BDTQuartalToDate(const QByteArray& S) const
{
    int quarter = 0;
    int year = 0;
    const QByteArrayView s(S);
    if (s.size() == 3) {
        quarter = KennungToInt(s.first(1));
        year = 1900 + KennungToInt(s.sliced(1, 2));
    } else if (s.size() == 5) {
        quarter = KennungToInt(s.first(1));
        year = KennungToInt(s.sliced(1, 4));
    } else {
        // Any other length gives 0 without a message.
        return 0;
    }
    // Quarters 1 to 4 become months 1, 4, 7 and 10. Quarter 0 gives month -2 and quarter 5 gives
    // 13, so the encoding also serves as the range check.
    const auto date = DateFormat::TryEncodeDate(year, 3 * quarter - 2, 1);
    if (!date) {
        // The message is left out when there is no ProtocolManager; the result is 0 either way.
        if (ProtocolManager)
            ProtocolManager->SendToMainThread(
                ptException, QStringLiteral("TBDTManager.BDTQuartalToDate... kein gültiges Quartal \"%1\"")
                                 .arg(CodePage::AnsiToUnicode(S)));
        return 0;
    }
    return *date;
}

QByteArray TBDTManager::DateToBDTQuartal(double aDate) const
{
    const auto parts = DateFormat::Decode(aDate);
    if (!parts)
        return QByteArray();
    // August gives (8 - 1) / 3 + 1 = 3. The year is padded to four digits, so the result keeps the
    // five-character form that BDTQuartalToDate reads.
    return QByteArray::number((parts->Month - 1) / 3 + 1) +
           QByteArray::number(parts->Year).rightJustified(4, '0');
}

// The way through a date brings both notations to a four-digit year: "399" with "/" as Delimiter
// becomes "3/1999".
QByteArray TBDTManager::BDTQuartalToString(const QByteArray& S, const QByteArray& Delimiter) const
{
    const QByteArray quartal = DateToBDTQuartal(BDTQuartalToDate(S));
    return quartal.left(1) + Delimiter + quartal.mid(1);
}

bool TBDTManager::ScanBSNRFromBDTDatei(const QString& aFileName, QByteArray& aBSNR, QByteArray& aLANR,
                                       QByteArray& aZeitraum) const
{
    // Cleared before anything can fail, so no values of an earlier call remain in the results.
    aBSNR.clear();
    aLANR.clear();
    aZeitraum.clear();
    if (aFileName.isEmpty())
        return false;
    try {
        // The constructor wants a pointer that is not const, while this method is const; hence the
        // cast.
        TBDTDatei datei(const_cast<TBDTManager*>(this));
        if (!datei.LoadBDTFile(aFileName, true, ccASCII8))
            return false;
        const TBDTSaetze* saetze = datei.BDTSaetze();
        // The first record is the data carrier's header, never the practice's.
        for (int s = 1; s < saetze->Count(); ++s) {
            const TBDTSatz* satz = saetze->GetItem(s);
            // Only records that open with field 8000 count, as its value is the record type tested
            // below.
            if (satz->Kennung() != "8000")
                continue;
            const TBDTFelder* felder = satz->BDTFelder();
            // Compared as text, not as a number, so "0010" needs its leading zeros here.
            const bool praxis = satz->Wert() == "besa" || satz->Wert() == "0010";
            const bool quartal = satz->Wert() == "adt0";
            for (int f = 0; f < felder->Count(); ++f) {
                const TBDTFeld* feld = felder->GetItem(f);
                // The first BSNR that is not empty is kept, even across several practice records,
                // and the LANR likewise. The period from 9204 has no such test, so a later one
                // replaces it.
                if (praxis && feld->Kennung() == "0201" && aBSNR.isEmpty())
                    aBSNR = feld->Wert();
                else if (praxis && feld->Kennung() == "0212" && aLANR.isEmpty())
                    aLANR = feld->Wert();
                else if (quartal && feld->Kennung() == "9204")
                    aZeitraum = feld->Wert();
            }
        }
        // Only the BSNR decides about success; aLANR and aZeitraum may be empty although the
        // result is true.
        return !aBSNR.isEmpty();
    } catch (const std::exception&) {
        // A file that cannot be read ends as false here instead of an exception for the caller.
        // What was found before may already be in the results.
        return false;
    }
}

bool TBDTManager::SplitPLZOrt(const QByteArray& Value, QByteArray& aPlz, QByteArray& aOrt) const
{
    aPlz.clear();
    aOrt.clear();
    // Blanks around the whole value would otherwise put the postcode into the town.
    const QByteArray value = Value.trimmed();
    if (value.isEmpty())
        return false;
    // The first blank divides, so a town of several words stays whole: "12345 Bad Ems" gives
    // "12345" and "Bad Ems".
    const qsizetype blank = value.indexOf(' ');
    if (blank >= 0) {
        aPlz = value.left(blank).trimmed();
        // At most 256 bytes are taken for the town; trimming afterwards removes further blanks
        // after the postcode.
        aOrt = value.mid(blank + 1, 256).trimmed();
    } else {
        // A single word is the town, and also the postcode when it is a positive number. "01067"
        // is tested as 1067 but stored with its zero.
        aOrt = value;
        if (KennungToInt(value) > 0)
            aPlz = value;
    }
    return true;
}

bool TBDTManager::SplitStreetAndHouseNumber(TPersistent* Obj, const QByteArray& PropStreet,
                                            const QByteArray& PropHouseNumber,
                                            const QByteArray& BDTStreetValue,
                                            const QByteArray& BDTHouseNumberValue) const
{
    if (!Obj)
        return false;
    QByteArray street = BDTStreetValue.trimmed();
    QByteArray houseNumber = BDTHouseNumberValue;
    // The last blank divides, so "Am Markt 5" gives the street "Am Markt" and the number "5".
    const qsizetype blank = street.lastIndexOf(' ');
    if (blank >= 0) {
        if (houseNumber.isEmpty()) {
            houseNumber = street.mid(blank + 1);
            street = street.left(blank);
        } else if (HasDigit(street.mid(blank + 1))) {
            // A separate house number takes precedence, and the street loses its last word only if
            // that holds a digit. With "5" given separately, "Am Markt 5" becomes "Am Markt",
            // while "Am Markt" stays whole.
            street = street.left(blank);
        }
    }
    // Both properties are set each time, the house number also when it is empty.
    PropManager->SetPropertyStr(Obj, PropStreet, street);
    PropManager->SetPropertyStr(Obj, PropHouseNumber, houseNumber);
    return true;
}

// The token is compared whole: "1" for male, "2" for female in German or English, "0" for anything
// else, the empty token included.
QByteArray TBDTManager::GeschlechtToNumber(const QByteArray& Token) const
{
    if (Token == "M" || Token == "m")
        return "1";
    if (Token == "W" || Token == "w" || Token == "F" || Token == "f")
        return "2";
    return "0";
}
