/*
 * Converts bytes to Base64 and back by way of a 24-bit value that holds three bytes or four 6-bit
 * digits. Sextet is the inverse of kAlphabet, so the two must stay in step.
 */
#include "core/BASE64Codec.h"

namespace BASE64Codec {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for '=' as well, which is how the decoder rejects padding in the wrong place.
int Sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

QByteArray Base64EncodeStr(const QByteArray& AData)
{
    const auto* p = reinterpret_cast<const unsigned char*>(AData.constData());
    const qsizetype n = AData.size();
    QByteArray out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((n + 2) / 3 * 4);
    qsizetype i = 0;
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
    for (; i + 2 < n; i += 3) {
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out.append(kAlphabet[(v >> 18) & 63]);
        out.append(kAlphabet[(v >> 12) & 63]);
        out.append(kAlphabet[(v >> 6) & 63]);
        out.append(kAlphabet[v & 63]);
    }
    // The missing low bytes count as zero: a lone "M" is 0x4D0000, digits 19 and 16, so "TQ==".
    if (n - i == 1) {
        const unsigned v = p[i] << 16;
        out.append(kAlphabet[(v >> 18) & 63]);
        out.append(kAlphabet[(v >> 12) & 63]);
        out.append("==");
    } else if (n - i == 2) {
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8);
        out.append(kAlphabet[(v >> 18) & 63]);
        out.append(kAlphabet[(v >> 12) & 63]);
        out.append(kAlphabet[(v >> 6) & 63]);
        out.append('=');
    }
    return out;
}

// An empty text gives the same empty result as a malformed one, so a caller who cares must tell
// them apart beforehand.
QByteArray Base64DecodeStr(const QByteArray& AText)
{
    const qsizetype n = AText.size();
    if (n == 0 || n % 4 != 0)
        return {};
    // Padding only as "xx==" or "xxx=" at the very end.
    qsizetype padding = 0;
    if (AText[n - 1] == '=')
        padding = AText[n - 2] == '=' ? 2 : 1;
    QByteArray out;
    out.reserve(n / 4 * 3 - padding);
    for (qsizetype g = 0; g < n; g += 4) {
        const bool last = g + 4 == n;
        const int digits = last ? 4 - int(padding) : 4;
        unsigned v = 0;
        // Padding places add zero bits, which keeps the shifts below the same for each group. For
        // "TQ==" digits is 2, v becomes 0x4D0000 and only the top byte is written.
        for (int k = 0; k < 4; ++k) {
            int s = 0;
            if (k < digits) {
                s = Sextet(AText[g + k]);
                if (s < 0)
                    return {};
            }
            v = (v << 6) | unsigned(s);
        }
        out.append(char(v >> 16));
        if (digits > 2)
            out.append(char((v >> 8) & 0xFF));
        if (digits > 3)
            out.append(char(v & 0xFF));
    }
    return out;
}

} // namespace BASE64Codec
