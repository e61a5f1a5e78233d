#pragma once
// Builds xDT file contents for tests: each field as its own line with a
// correct length prefix and CR LF.
#include <QByteArray>

#include <initializer_list>
#include <utility>

namespace XdtTest {

// One line: 3-digit length (the whole line with CR LF), id, value, CR LF.
inline QByteArray Line(const QByteArray& Kennung, const QByteArray& Wert)
{
    return QByteArray::number(Kennung.size() + Wert.size() + 5).rightJustified(3, '0') + Kennung + Wert +
           "\r\n";
}

inline QByteArray Lines(std::initializer_list<std::pair<QByteArray, QByteArray>> Fields)
{
    QByteArray text;
    for (const auto& [kennung, wert] : Fields)
        text += Line(kennung, wert);
    return text;
}

} // namespace XdtTest
