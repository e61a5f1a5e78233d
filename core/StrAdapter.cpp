/*
 * Converts document bytes to text and back in two layers: an encoder picked from a registry
 * handles the bytes, and the entity methods work on the text. Decoding takes bytes first and
 * entities second; encoding goes the other way, so the references pass through the encoder as
 * well. Without an encoder, the ANSI code page and the StrAdapterEntity functions take its place.
 * The options object is shared with the encoder by pointer, and a constant default set serves
 * while there is none.
 */
#include "core/StrAdapter.h"

#include "core/StrAdapterDefault.h"
#include "core/StrAdapterEntity.h"
#include "core/StrAdapterUTF_8.h"
#include "platform/CodePage.h"

#include <vector>

namespace {

// The function-local static is built at the first call, so a static initializer in another source
// file can register an adapter already. The list holds bare pointers: a registered descriptor must
// live as long as the registry is in use.
std::vector<const TStringAdapterClass*>& Registry()
{
    static std::vector<const TStringAdapterClass*> registry{&AdapterClassOf<TUTF_8Adapter>(),
                                                            &AdapterClassOf<TDefaultAdapter>()};
    return registry;
}

const TStringAdapterOptions& DefaultOptions()
{
    static const TStringAdapterOptions options;
    return options;
}

// Accepts ASCII digits only, while QChar::isDigit would also take digits of other scripts, which
// DigitValue cannot convert.
bool IsDigit(QChar c, bool hex)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return true;
    return hex && ((u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f'));
}

// Needs a character that IsDigit accepted. The tests climb in code order, digits, capitals, small
// letters: "b" lies above "F" and gives 98 - 97 + 10 = 11.
unsigned DigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u <= '9')
        return u - '0';
    if (u <= 'F')
        return u - 'A' + 10;
    return u - 'a' + 10;
}

// The numeric value of an entity's digits; they must fit a 32-bit integer
// (signed for decimal, the full 32 bits for hexadecimal).
std::uint32_t EntityNumber(QStringView digits, bool hex)
{
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : 0x7FFFFFFFull;
    std::uint64_t value = 0;
    for (QChar c : digits) {
        // Checking the limit after each digit keeps the 64-bit value from wrapping, however many
        // digits follow. Decimal 2147483648 throws, while hexadecimal 80000000, the same number,
        // passes.
        value = value * (hex ? 16 : 10) + DigitValue(c);
        if (value > limit)
            throw EStringAdapterException(
                QStringLiteral("'%1' is not a valid integer value").arg(digits.toString()));
    }
    return std::uint32_t(value);
}

// Named entities are at most this long between "&" and ";".
constexpr qsizetype kMaxEntityName = 11;

} // namespace

TStringAdapter::TStringAdapter(const QString& AEncoding, TStringAdapterOptions* AOptions)
    : fEncoding(AEncoding), fOptions(AOptions), fEncoder(FindAdapter(AEncoding, AOptions))
{
}

TStringAdapter::~TStringAdapter() = default;

// Descriptors are compared by address. AdapterClassOf returns the same object for a type at each
// call, so registering a type twice adds one entry.
void TStringAdapter::RegisterAdapter(const TStringAdapterClass& AdapterClass)
{
    auto& registry = Registry();
    for (const TStringAdapterClass* c : registry)
        if (c == &AdapterClass)
            return;
    registry.push_back(&AdapterClass);
}

// Appends to the list without clearing it; a null list is ignored.
void TStringAdapter::GetRegisteredAdapters(QStringList* AList)
{
    if (!AList)
        return;
    for (const TStringAdapterClass* c : Registry())
        AList->append(c->EncodingID());
}

bool TStringAdapter::IsCodingAvailable(const QString& ACodingID)
{
    for (const TStringAdapterClass* c : Registry())
        if (c->EncodingID().compare(ACodingID, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The first match wins, so a class registered later under an identifier already in the list is not
// reached. The caller owns the new adapter.
std::unique_ptr<TBaseStringAdapter> TStringAdapter::FindAdapter(const QString& AEncodingID,
                                                                TStringAdapterOptions* AOptions)
{
    for (const TStringAdapterClass* c : Registry())
        if (c->EncodingID().compare(AEncodingID, Qt::CaseInsensitive) == 0)
            return c->Create(AOptions);
    throw ESAWrongEncodingException(
        QStringLiteral("Requested encoding type is unknown/unsupported (%1)!").arg(AEncodingID));
}

void TStringAdapter::SetEncodingID(const QString& AValue)
{
    // Documents name the encoding they already have: the encoder stays.
    if (fEncoder && AValue == fEncoding && fEncoder->Options() == fOptions)
        return;
    // The identifier is assigned last, so it changes only when an adapter was found. It keeps its
    // blanks: " utf-8 " finds the adapter by its trimmed form but is stored as given, and the test
    // above compares with that stored form.
    fEncoder.reset();
    fEncoder = FindAdapter(AValue.trimmed(), fOptions);
    fEncoding = AValue;
}

void TStringAdapter::SetOptions(TStringAdapterOptions* AValue)
{
    if (fOptions || !AValue)
        return;
    fOptions = AValue;
    // An encoder made before the options arrived holds a null pointer and would go on using its
    // built-in defaults.
    if (fEncoder && !fEncoder->Options())
        fEncoder->SetOptions(AValue);
}

const TStringAdapterOptions& TStringAdapter::EffectiveOptions() const
{
    return fOptions ? *fOptions : DefaultOptions();
}

QString TStringAdapter::StringDecode(const QByteArray& ACodedString, TStringDataType ADataType) const
{
    const QString text = fEncoder ? fEncoder->Decode(ACodedString) : CodePage::AnsiToUnicode(ACodedString);
    // A CDATA section is literal text: it is written without entities, so it
    // is read without them too.
    return ADataType == sdtCDATA ? text : DecodeEntities(text);
}

QByteArray TStringAdapter::StringEncode(const QString& AEncodedString, TStringDataType ADataType) const
{
    const QString text = EncodeEntities(AEncodedString, ADataType);
    return fEncoder ? fEncoder->Encode(text) : CodePage::UnicodeToAnsi(text);
}

// One pass from left to right that does not read its own output again: "&amp;lt;" becomes "&lt;"
// and not "<". Text that forms no known reference is kept as it stands, but a number too large for
// EntityNumber throws.
QString TStringAdapter::DecodeEntities(const QString& AText) const
{
    const TStringAdapterOptions& options = EffectiveOptions();
    const qsizetype n = AText.size();
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const QChar c = AText[i];
        if (c != u'&') {
            out.append(c);
            ++i;
            continue;
        }
        if (i + 1 < n && AText[i + 1] == u'#') {
            qsizetype j = i + 2;
            // Only a small "x" marks a hexadecimal number; "&#X41;" has no digit at this point and
            // stays literal.
            const bool hex = j < n && AText[j] == u'x';
            if (hex)
                ++j;
            const qsizetype start = j;
            while (j < n && IsDigit(AText[j], hex))
                ++j;
            if (j > start && j < n && AText[j] == u';') {
                const std::uint32_t code = EntityNumber(QStringView(AText).mid(start, j - start), hex);
                if (fEncoder)
                    fEncoder->DecodeEntity(out, code);
                else
                    StrAdapterEntity::DecodeCode(out, code, options.DefaultCharacter);
                i = j + 1;
                continue;
            }
            // Without digits or the closing semicolon only "&#" is consumed. The rest is read as
            // ordinary text, so "&#12a;" comes out unchanged.
            out.append(u"&#");
            i += 2;
            continue;
        }
        // The window covers eleven name characters and the semicolon after them, i + 1 to i + 12.
        // The bound keeps a lone ampersand from starting a search through the whole remaining
        // text.
        const qsizetype reach = std::min(n, i + 2 + kMaxEntityName);
        qsizetype semicolon = -1;
        for (qsizetype k = i + 1; k < reach; ++k) {
            if (AText[k] == u';') {
                semicolon = k;
                break;
            }
        }
        if (semicolon < 0) {
            out.append(c);
            ++i;
            continue;
        }
        const QStringView name = QStringView(AText).mid(i + 1, semicolon - i - 1);
        const bool known =
            fEncoder ? fEncoder->DecodeEntity(out, name) : StrAdapterEntity::DecodeName(out, name);
        // An unknown name keeps its ampersand and semicolon, so nothing of the text is lost.
        if (!known)
            out.append(QStringView(AText).mid(i, semicolon - i + 1));
        i = semicolon + 1;
    }
    return out;
}

QString TStringAdapter::EncodeEntities(const QString& AText, TStringDataType ADataType) const
{
    const TStringAdapterOptions& options = EffectiveOptions();
    if (ADataType == sdtCDATA || options.EntityCoding == saecDisabled)
        return AText;
    QString out;
    out.reserve(AText.size());
    for (QChar c : AText) {
        // A reader folds line breaks and tabs in an attribute to blanks (and
        // ours strips them from tags): written as references they come back.
        if (ADataType == sdtAttributeValue && (c == u'\n' || c == u'\r' || c == u'\t')) {
            // Decimal whatever form the options name, because the named form has no entry for
            // these characters; a tab becomes "&#9;".
            out.append(StrAdapterEntity::EncodeCode(c.unicode(), saecDecimal));
            continue;
        }
        const QString entity = fEncoder ? fEncoder->EncodeEntity(c.unicode(), options.EntityCoding)
                                        : StrAdapterEntity::EncodeCode(c.unicode(), options.EntityCoding);
        // An empty entity means that the character is written as itself. The apostrophe is tested
        // after the lookup, so the exclusion holds for the named and both numeric forms.
        if (!entity.isEmpty() && !(c == u'\'' && options.ExcludeApostroph))
            out.append(entity);
        else
            out.append(c);
    }
    return out;
}
