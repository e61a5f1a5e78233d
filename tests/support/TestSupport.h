#pragma once
// Small helpers shared by the tests of every layer.
#include <QByteArray>
#include <QString>

namespace TestSupport {

// Bytes written as hex in a test ("01 ff 20"); spaces are ignored.
QByteArray Hex(const char* text);

// Lower-case hex with a space between bytes, for readable failure messages.
QString ToHex(const QByteArray& bytes);

} // namespace TestSupport
