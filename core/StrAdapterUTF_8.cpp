/*
 * Converts UTF-8 bytes to 16-bit text and back. Decode takes the length of each sequence from its
 * lead byte and appends one unit per sequence; bytes it rejects either raise an exception or are
 * read as ANSI characters, depending on the options. Encode works out the size first and then
 * writes one to three bytes per unit.
 */
#include "core/StrAdapterUTF_8.h"

#include "platform/CodePage.h"

namespace {

[[noreturn]] void RaiseIllegal(unsigned char byte)
{
    throw ESAIllegalCharacterException(
        QStringLiteral("illegal character \"%1\" found!").arg(CodePage::AnsiToChar(byte)));
}

} // namespace

QString TUTF_8Adapter::Decode(const QByteArray& ACodedString) const
{
    const auto* p = reinterpret_cast<const unsigned char*>(ACodedString.constData());
    const qsizetype n = ACodedString.size();
    // Without an options object decoding is strict.
    const bool ignoreIllegal = fOptions && fOptions->IgnoreIllegalCharacter;
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        // Stays 0 when the byte cannot start a sequence.
        qsizetype length = 0;
        if (lead < 0x80)
            length = 1;
        else if ((lead & 0xE0) == 0xC0)
            length = 2;
        else if ((lead & 0xF0) == 0xE0)
            length = 3;
        else if ((lead & 0xF8) == 0xF0)
            length = 4;
        // A continuation byte where a lead belongs, 0xF8..0xFF, or a sequence cut
        // off by the end of the data: never read past the end. An overlong
        // form is no character either: it would decode to NUL or to markup
        // characters that the bytes do not show.
        const bool overlong = (length == 2 && lead < 0xC2) ||
                              (length == 3 && length <= n - i && lead == 0xE0 && p[i + 1] < 0xA0);
        // With E2 82 at the end of the data, length 3 exceeds the 2 bytes left. When errors are
        // ignored only the lead is consumed, so the next byte is examined as a lead of its own.
        if (length == 0 || length > n - i || overlong) {
            if (!ignoreIllegal)
                RaiseIllegal(lead);
            out.append(CodePage::AnsiToChar(lead));
            ++i;
            continue;
        }
        char16_t c = 0;
        switch (length) {
        case 1:
            c = lead;
            break;
        case 2:
            // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
            c = char16_t(((lead & 0x1F) << 6) | (p[i + 1] & 0x3F));
            break;
        case 3:
            // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
            c = char16_t(((lead & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
            if (c == 0xFFFF)
                c = DefaultCharacter().unicode();
            break;
        default:
            // A four-byte sequence becomes a single default character, and all four of its bytes
            // are skipped.
            c = DefaultCharacter().unicode();
            break;
        }
        out.append(QChar(c));
        i += length;
    }
    return out;
}

QByteArray TUTF_8Adapter::Encode(const QString& AText) const
{
    // One byte per unit, one more above 0x7F and another above 0x7FF: 0x20AC counts three. These
    // bounds must match the branches below, or the reserved size is no longer exact.
    qsizetype length = AText.size();
    for (QChar ch : AText) {
        if (ch.unicode() > 0x7F)
            ++length;
        if (ch.unicode() > 0x7FF)
            ++length;
    }
    QByteArray out;
    out.reserve(length);
    for (QChar ch : AText) {
        const char16_t c = ch.unicode();
        if (c < 0x80) {
            out.append(char(c));
        } else if (c < 0x800) {
            out.append(char(0xC0 | (c >> 6)));
            out.append(char(0x80 | (c & 0x3F)));
        } else {
            out.append(char(0xE0 | (c >> 12)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
            out.append(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}
