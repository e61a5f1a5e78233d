/*
 * Holds small conversions, file access and gtest printers for the tests, and a guard that
 * redirects the program folder. The guard remembers the previous folder before overriding it, so
 * nested guards must end in reverse order.
 */
#include "tests/support/TestSupport.h"

#include "platform/DateFormat.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace TestSupport {

QByteArray Hex(const char* text)
{
    QByteArray compact(text);
    // Blanks and line feeds go first: "01 ff" becomes "01ff", which decodes to two bytes.
    compact.replace(' ', QByteArray());
    compact.replace('\n', QByteArray());
    return QByteArray::fromHex(compact);
}

QString ToHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

TScopedProgramFolder::TScopedProgramFolder() : FPrevious(Folders::ProgramFolder())
{
    Folders::OverrideProgramFolder(FDir.path());
}

TScopedProgramFolder::~TScopedProgramFolder()
{
    Folders::OverrideProgramFolder(FPrevious);
}

QString TScopedProgramFolder::File(const QString& name) const
{
    return FDir.path() + QLatin1Char('/') + name;
}

QByteArray ReadFile(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& fileName, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(fileName).path());
    QFile file(fileName);
    // A short write counts as failure too, not only a failed open.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

double DateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    const auto date = DateFormat::TryEncodeDate(year, month, day);
    const auto time = DateFormat::TryEncodeTime(hour, minute, second, msec);
    EXPECT_TRUE(date && time) << year << "-" << month << "-" << day << " " << hour << ":" << minute << ":"
                              << second;
    // The expectation above does not end the function, so a missing date or time counts as 0 here
    // instead of being read while empty.
    return DateFormat::ComposeDateTime(date.value_or(0), time.value_or(0));
}

} // namespace TestSupport

// Stands outside the namespace because gtest finds PrintTo by the argument's type, and Qt's
// strings are declared globally.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Shows the hex beside the text, so that unprintable bytes can be told apart.
void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << "\" (" << TestSupport::ToHex(bytes).toStdString() << ')';
}
