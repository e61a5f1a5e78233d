#include "platform/CodePage.h"

#include <array>

namespace CodePage {
namespace {

// Bytes 0x80..0x9F; the rest of the code page equals ISO-8859-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98
};

// Reverse look-up for the 27 characters outside Latin-1; the table is tiny, so a
// linear scan beats any map.
int HighIndexOf(char16_t c)
{
    for (size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == c)
            return int(i);
    return -1;
}

} // namespace

QChar AnsiToChar(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return QChar(kHigh[byte - 0x80]);
    return QChar(char16_t(byte));
}

bool IsAnsiChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return true;
    return HighIndexOf(u) >= 0;
}

char CharToAnsi(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return char(u);
    const int i = HighIndexOf(u);
    return i >= 0 ? char(0x80 + i) : '?';
}

// Every report text and every value shown passes through these conversions.
// They run over the raw characters, the common ASCII text through Qt's own
// scans, so that no comparison is made per character that need not be.
QString AnsiToUnicode(const QByteArray& bytes)
{
    static const std::array<char16_t, 256> chars = [] {
        std::array<char16_t, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[std::size_t(b)] = AnsiToChar(static_cast<unsigned char>(b)).unicode();
        return t;
    }();
    QString out(bytes.size(), Qt::Uninitialized);
    auto* d = reinterpret_cast<char16_t*>(out.data());
    const char* const last = bytes.constData() + bytes.size();
    for (const char* s = bytes.constData(); s != last; ++s)
        *d++ = chars[static_cast<unsigned char>(*s)];
    return out;
}

QByteArray UnicodeToAnsi(const QString& text)
{
    if (!text.isEmpty() && QtPrivate::isAscii(QStringView(text)))
        return text.toLatin1();
    // A surrogate pair is one character: it becomes one '?', as the system API would.
    QByteArray out;
    const qsizetype n = text.size();
    out.reserve(n);
    if (n == 0)
        return out;
    out.resize(n); // within the room reserved: no copy
    char* const first = out.data();
    char* d = first;
    const auto* s = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i];
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]))
            ++i;
        *d++ = CharToAnsi(QChar(u));
    }
    out.truncate(d - first);
    return out;
}

} // namespace CodePage
