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

QString AnsiToUnicode(const QByteArray& bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        d[i] = AnsiToChar(static_cast<unsigned char>(bytes[i]));
    return out;
}

QByteArray UnicodeToAnsi(const QString& text)
{
    // A surrogate pair is one character: it becomes one '?', as the system API would.
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        out.append(CharToAnsi(c));
    }
    return out;
}

} // namespace CodePage
