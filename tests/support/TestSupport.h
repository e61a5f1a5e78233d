#pragma once
// Small helpers shared by the tests of every layer.
#include <QByteArray>
#include <QString>
#include <ostream>

namespace TestSupport {

// Bytes written as hex in a test ("01 ff 20"); spaces are ignored.
QByteArray Hex(const char* text);

// Lower-case hex with a space between bytes, for readable failure messages.
QString ToHex(const QByteArray& bytes);

// The day-count value of a local date and time (day 0 is 30 December 1899);
// the test fails when the date does not exist.
double DateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);

} // namespace TestSupport

// Readable gtest failure messages for Qt's strings.
void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QByteArray& bytes, std::ostream* os);
