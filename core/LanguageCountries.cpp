/*
 * Answers lookups between locale codes, table positions and display names, and starts and ends the
 * two global language managers. The constructor copies the fixed table into a string list; the
 * lookups take a line by its position, split it at the semicolons and build their answer from the
 * parts. Combo box entries carry the same display name that the search by name compares, so a
 * chosen entry can be turned back into its code. CreateLanguageManagers has to run before the
 * global pointers are used.
 */
#include "core/LanguageCountries.h"

#include "core/LanguageUtils.h"
#include "core/PropMannagerUtils.h"

// Null before CreateLanguageManagers and again after FreeLanguageManagers.
TCountriesManager* CountriesManager = nullptr;

namespace {

// The position of a line is the index that the class hands out. The rows are not strictly sorted,
// since Lithuanian (Classic) stands between Chinese and Croatian, so a search cannot stop early.
// The code page is text and not always a number: some rows hold "Unicode only" or "fehlt". A
// semicolon inside a field would shift the fields behind it.
const char* const CountryLines[] = {
    "0436;Afrikaans;South Africa;1252;AFK",
    "041c;Albanian;Albania;1250;SQI",
    "1401;Arabic;Algeria;1256;ARG",
    "3c01;Arabic;Bahrain;1256;ARH",
    "0c01;Arabic;Egypt;1256;ARE",
    "0801;Arabic;Iraq;1256;ARI",
    "2c01;Arabic;Jordan;1256;ARJ",
    "3401;Arabic;Kuwait;1256;ARK",
    "3001;Arabic;Lebanon;1256;ARB",
    "1001;Arabic;Libya;1256;ARL",
    "1801;Arabic;Morocco;1256;ARM",
    "2001;Arabic;Oman;1256;ARO",
    "4001;Arabic;Qatar;1256;ARQ",
    "0401;Arabic;Saudi Arabia;1256;ARA",
    "2801;Arabic;Syria;1256;ARS",
    "1c01;Arabic;Tunisia;1256;ART",
    "3801;Arabic;U.A.E.;1256;ARU",
    "2401;Arabic;Yemen;1256;ARY",
    "042b;Armenian;Armenia;Unicode only;HYE",
    "044d;Assamese;India;Unicode only;ASM",
    "082c;Azeri (Cyrillic);Azerbaijan;1251;AZE",
    "042c;Azeri (Latin);Azerbaijan;1254;AZE",
    "042d;Basque;Spain;1252;EUQ",
    "0423;Belarusian;Belarus;1251;BEL",
    "0445;Bengali;India;fehlt;BNG",
    "0402;Bulgarian;Bulgaria;1251;BGR",
    "0403;Catalan;Spain;1252;CAT",
    "0c04;Chinese;Hong Kong SAR;950;ZHH",
    "1404;Chinese;Macao SAR;950;ZHM",
    "0804;Chinese;PRC;936;CHS",
    "1004;Chinese;Singapore;936;ZHI",
    "0404;Chinese;Taiwan;950;CHT",
    "0827;Lithuanian (Classic);Lithuania;1257;LTC",
    "041a;Croatian;Croatia;1250;HRV",
    "0405;Czech;Czech Republic;1250;CSY",
    "0406;Danish;Denmark;1252;DAN",
    "0465;Divehi;Maldives;Unicode only;DIV",
    "0813;Dutch;Belgium;1252;NLB",
    "0413;Dutch;Netherlands;1252;NLD",
    "0c09;English;Australia;1252;ENA",
    "2809;English;Belize;1252;ENL",
    "1009;English;Canada;1252;ENC",
    "2409;English;Caribbean;1252;ENB",
    "1809;English;Ireland;1252;ENI",
    "2009;English;Jamaica;1252;ENJ",
    "1409;English;New Zealand;1252;ENZ",
    "3409;English;Philippines;1252;ENP",
    "1c09;English;South Africa;1252;ENS",
    "2c09;English;Trinidad;1252;ENT",
    "0809;English;United Kingdom;1252;ENG",
    "0409;English;United States;1252;USA",
    "3009;English;Zimbabwe;1252;ENW",
    "0425;Estonian;Estonia;1257;ETI",
    "0438;Faroese;Faroe Islands;1252;FOS",
    "0429;Farsi;Iran;1256;FAR",
    "040b;Finnish;Finland;1252;FIN",
    "080c;French;Belgium;1252;FRB",
    "0c0c;French;Canada;1252;FRC",
    "040c;French;France;1252;FRA",
    "140c;French;Luxembourg;1252;FRL",
    "180c;French;Monaco;1252;FRM",
    "100c;French;Switzerland;1252;FRS",
    "042f;Macedonian;North Macedonia;1251;MKI",
    "0456;Galician;Spain;1252;GLC",
    "0437;Georgian;Georgia;Unicode only;KAT",
    "0c07;German;Austria;1252;DEA",
    "0407;German;Germany;1252;DEU",
    "1407;German;Liechtenstein;1252;DEC",
    "1007;German;Luxembourg;1252;DEL",
    "0807;German;Switzerland;1252;DES",
    "0408;Greek;Greece;1253;ELL",
    "0447;Gujarati;India;Unicode only;GUJ",
    "040d;Hebrew;Israel;1255;HEB",
    "0439;Hindi;India;Unicode only;HIN",
    "040e;Hungarian;Hungary;1250;HUN",
    "040f;Icelandic;Iceland;1252;ISL",
    "0421;Indonesian;Indonesia;1252;IND",
    "0410;Italian;Italy;1252;ITA",
    "0810;Italian;Switzerland;1252;ITS",
    "0411;Japanese;Japan;932;JPN",
    "044b;Kannada;India;Unicode only;KAN",
    "043f;Kazakh;Kazakhstan;1251;KKZ",
    "0457;Konkani;India;Unicode only;KNK",
    "0412;Korean;Korea;949;KOR",
    "0440;Kyrgyz;Kyrgyzstan;1251;KYR",
    "0426;Latvian;Latvia;1257;LVI",
    "0427;Lithuanian;Lithuania;1257;LTH",
    "083e;Malay;Brunei Darussalam;1252;MSB",
    "043e;Malay;Malaysia;1252;MSL",
    "044c;Malayalam;India;Unicode only;MYM",
    "044e;Marathi;India;Unicode only;MAR",
    "0450;Mongolian;Mongolia;1251;MON",
    "0414;Norwegian (Bokmal);Norway;1252;NOR",
    "0814;Norwegian (Nynorsk);Norway;1252;NON",
    "0448;Oriya;India;fehlt;ORI",
    "0415;Polish;Poland;1250;PLK",
    "0416;Portuguese;Brazil;1252;PTB",
    "0816;Portuguese;Portugal;1252;PTG",
    "0446;Punjabi;India;Unicode only;PAN",
    "0418;Romanian;Romania;1250;ROM",
    "0419;Russian;Russia;1251;RUS",
    "044f;Sanskrit;India;Unicode only;SAN",
    "0c1a;Serbian (Cyrillic);Serbia;1251;SRB",
    "081a;Serbian (Latin);Serbia;1250;SRL",
    "041b;Slovak;Slovakia;1250;SKY",
    "0424;Slovenian;Slovenia;1250;SLV",
    "2c0a;Spanish;Argentina;1252;ESS",
    "400a;Spanish;Bolivia;1252;ESB",
    "340a;Spanish;Chile;1252;ESL",
    "240a;Spanish;Colombia;1252;ESO",
    "140a;Spanish;Costa Rica;1252;ESC",
    "1c0a;Spanish;Dominican Republic;1252;ESD",
    "300a;Spanish;Ecuador;1252;ESF",
    "440a;Spanish;El Salvador;1252;ESE",
    "100a;Spanish;Guatemala;1252;ESG",
    "480a;Spanish;Honduras;1252;ESH",
    "080a;Spanish;Mexico;1252;ESM",
    "4c0a;Spanish;Nicaragua;1252;ESI",
    "180a;Spanish;Panama;1252;ESA",
    "3c0a;Spanish;Paraguay;1252;ESZ",
    "280a;Spanish;Peru;1252;ESR",
    "500a;Spanish;Puerto Rico;1252;ESU",
    "040a;Spanish;Spain (Traditional Sort);1252;ESP",
    "0c0a;Spanish;Spain (International Sort);1252;ESN",
    "380a;Spanish;Uruguay;1252;ESY",
    "200a;Spanish;Venezuela;1252;ESV",
    "0441;Swahili;Kenya;1252;SWK",
    "081d;Swedish;Finland;1252;SVF",
    "041d;Swedish;Sweden;1252;SVE",
    "045a;Syriac;Syria;Unicode only;SYR",
    "0449;Tamil;India;Unicode only;TAM",
    "0444;Tatar;Russia;1251;TTT",
    "044a;Telugu;India;Unicode only;TEL",
    "041e;Thai;Thailand;874;THA",
    "041f;Turkish;Turkey;1254;TRK",
    "0422;Ukrainian;Ukraine;1251;UKR",
    "0420;Urdu;Pakistan;1256;URD",
    "0820;Urdu;India;1256;URI",
    "0843;Uzbek (Cyrillic);Uzbekistan;1251;UZB",
    "0443;Uzbek (Latin);Uzbekistan;1254;UZB",
    "042a;Vietnamese;Vietnam;1258;VIT",
};

} // namespace

TCountriesManager::TCountriesManager()
{
    // Latin-1 decoding takes one byte as one character, which fits these plain ASCII rows; a name
    // with multi-byte characters would come out garbled.
    for (const char* line : CountryLines)
        FCountryList << QString::fromLatin1(line);
}

// Splits the line anew on each call. An index outside the table gives an empty list, which callers
// either test for or read with value(), where a missing field becomes an empty string.
QStringList TCountriesManager::Fields(int Index) const
{
    if (Index < 0 || Index >= FCountryList.size())
        return {};
    return FCountryList[Index].split(u';');
}

// Fields 1 and 2 are language and country, so "0407;German;Germany;1252;DEU" becomes "German
// (Germany)". An empty list would give " ()", so callers pass the fields of a valid index.
QString TCountriesManager::DisplayName(const QStringList& Fields)
{
    return Fields.value(1) + QStringLiteral(" (") + Fields.value(2) + u')';
}

// On a bad index both outputs keep their old values, so check the result before using them.
bool TCountriesManager::CodeAndNameOfIndex(int Index, QString& aCode, QString& aName) const
{
    const QStringList fields = Fields(Index);
    if (fields.isEmpty())
        return false;
    aCode = fields.value(0);
    aName = DisplayName(fields);
    return true;
}

QString TCountriesManager::CodeOfIndex(int Index) const
{
    return Fields(Index).value(0);
}

// Compares the whole display name, so "german (germany)" gives "0407" while "German" alone gives
// an empty string.
QString TCountriesManager::CodeOfName(const QString& aName) const
{
    for (int i = 0; i < FCountryList.size(); ++i) {
        const QStringList fields = Fields(i);
        if (DisplayName(fields).compare(aName, Qt::CaseInsensitive) == 0)
            return fields.value(0);
    }
    return {};
}

// The exact comparison finds "040c" but not "040C"; a miss gives -1, which Fields treats as out of
// range.
int TCountriesManager::IndexOfCountyCode(const QString& aCode) const
{
    for (int i = 0; i < FCountryList.size(); ++i)
        if (Fields(i).value(0) == aCode)
            return i;
    return -1;
}

// Complete is the opposite of OnlyName in NameOfIndex, hence the negation: for "0407", true gives
// "German (Germany)" and false gives "German".
QString TCountriesManager::NameOfCode(const QString& aCode, bool Complete) const
{
    const int index = IndexOfCountyCode(aCode);
    return index < 0 ? QString() : NameOfIndex(index, !Complete);
}

QString TCountriesManager::NameOfIndex(int Index, bool OnlyName) const
{
    const QStringList fields = Fields(Index);
    if (fields.isEmpty())
        return {};
    return OnlyName ? fields.value(1) : DisplayName(fields);
}

// Keeps table order, so splitting the result at the semicolons puts each name back at its table
// index.
QString TCountriesManager::Names() const
{
    QStringList names;
    for (int i = 0; i < FCountryList.size(); ++i)
        names << NameOfIndex(i, false);
    return names.join(u';');
}

QString TCountriesManager::NamesAndCodesToString() const
{
    QStringList items;
    for (int i = 0; i < FCountryList.size(); ++i)
        items << NameOfIndex(i, false) + u'|' + CodeOfIndex(i);
    return items.join(u';');
}

// Appends to Items without clearing it. The selected index is a table position, so it fits the
// combo box only if Items was empty before the call.
void TCountriesManager::FillCombobox(QObject* aCombobox, QStringList* Items, const QString& ActiveCountryCode) const
{
    if (!aCombobox || !Items)
        return;
    for (int i = 0; i < FCountryList.size(); ++i)
        *Items << NameOfIndex(i, false);
    // An unknown code gives -1, which a Qt combo box takes as no selection.
    const int index = IndexOfCountyCode(ActiveCountryCode);
    const TPublishedPropManager* props = PropMannagerUtils::PropManager;
    if (!props->SetPropertyInt(aCombobox, QStringLiteral("ItemIndex"), index))
        props->SetPropertyInt(aCombobox, QStringLiteral("currentIndex"), index);
}

namespace LanguageUtils {

// Each pointer is tested on its own, so a repeated call keeps a manager that exists and makes only
// a missing one.
void CreateLanguageManagers()
{
    if (!LanguageManager)
        LanguageManager = new TLanguageManager;
    if (!CountriesManager)
        CountriesManager = new TCountriesManager;
}

// Resetting the pointers makes a second call harmless, as deleting null does nothing, and lets
// CreateLanguageManagers build new objects later.
void FreeLanguageManagers()
{
    delete CountriesManager;
    CountriesManager = nullptr;
    delete LanguageManager;
    LanguageManager = nullptr;
}

} // namespace LanguageUtils
