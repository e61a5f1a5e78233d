/*
 * Translates entity references to 16-bit text units and back. Decoding appends to the caller's
 * string, while encoding returns the reference, or an empty string for a character that needs
 * none. Both directions use the NamedEntities table, so the named references written here can be
 * read back.
 */
#include "core/StrAdapterEntity.h"

#include <string>

namespace StrAdapterEntity {

void DecodeCode(QString& ADestination, std::uint32_t ACode, QChar ADefaultCharacter)
{
    // "&#0;" vanishes, so a reference cannot put a NUL into the text.
    if (ACode == 0)
        return;
    if (ACode <= 0xFFFF) {
        ADestination.append(QChar(char16_t(ACode)));
        return;
    }
    if (ACode <= 0x10FFFF) {
        const char32_t c = ACode;
        // For example, 0x1F600 becomes the units D83D and DE00.
        ADestination.append(QChar(QChar::highSurrogate(c)));
        ADestination.append(QChar(QChar::lowSurrogate(c)));
        return;
    }
    ADestination.append(ADefaultCharacter);
}

bool DecodeName(QString& ADestination, QStringView AName)
{
    for (const TEntityEntry& e : NamedEntities) {
        if (AName == QStringView(e.Name)) {
            ADestination.append(QChar(char16_t(e.Unicode)));
            return true;
        }
    }
    return false;
}

namespace {

// "&#" digits ";" in one allocation: a text of many such characters makes
// one per character.
QString NumericReference(unsigned ACode, bool AHex)
{
    // The sizes rely on 16-bit codes: 65535 takes five digits and eight units in all. A full
    // 32-bit code could need ten decimal digits and would overrun the digit array.
    char16_t buffer[16];
    char16_t digits[8];
    int n = 0;
    const unsigned base = AHex ? 16 : 10;
    // Testing at the end gives code 0 its one digit. Digits arrive lowest first, 160 as 0, 6, 1,
    // and are copied backwards below.
    do {
        digits[n++] = u"0123456789ABCDEF"[ACode % base];
        ACode /= base;
    } while (ACode != 0);
    int length = 0;
    buffer[length++] = u'&';
    buffer[length++] = u'#';
    if (AHex)
        buffer[length++] = u'x';
    while (n > 0)
        buffer[length++] = digits[--n];
    buffer[length++] = u';';
    return QString(reinterpret_cast<const QChar*>(buffer), length);
}

} // namespace

QString EncodeCode(char16_t ACode, TSAEntityCoding AFormat)
{
    switch (AFormat) {
    case saecNamed:
        for (const TEntityEntry& e : NamedEntities)
            if (e.Unicode == ACode)
                return QString::fromRawData(reinterpret_cast<const QChar*>(e.Reference),
                                            std::char_traits<char16_t>::length(e.Reference));
        // Characters from 160 up have no name here and take the decimal form: 233 becomes
        // "&#233;". Below that, a character outside the table gets no entity.
        if (ACode >= 160)
            return NumericReference(ACode, false);
        return {};
    case saecDecimal:
        return NumericReference(ACode, false);
    case saecHexadecimal:
        return NumericReference(ACode, true);
    case saecDisabled:
        break;
    }
    return {};
}

} // namespace StrAdapterEntity
