#include "tests/support/TestSupport.h"

#include "platform/DateFormat.h"

#include <gtest/gtest.h>

namespace TestSupport {

QByteArray Hex(const char* text)
{
    QByteArray compact(text);
    compact.replace(' ', QByteArray());
    compact.replace('\n', QByteArray());
    return QByteArray::fromHex(compact);
}

QString ToHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

double DateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    const auto date = DateFormat::TryEncodeDate(year, month, day);
    const auto time = DateFormat::TryEncodeTime(hour, minute, second, msec);
    EXPECT_TRUE(date && time) << year << "-" << month << "-" << day << " " << hour << ":" << minute << ":"
                              << second;
    return DateFormat::ComposeDateTime(date.value_or(0), time.value_or(0));
}

} // namespace TestSupport

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << "\" (" << TestSupport::ToHex(bytes).toStdString() << ')';
}
