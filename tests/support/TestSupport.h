#pragma once
// Small helpers shared by the tests of every layer.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <ostream>

#include "tests/support/WaitSupport.h" // WaitUntil, ProcessEventsFor

namespace TestSupport {

// Bytes written as hex in a test ("01 ff 20"); spaces are ignored.
QByteArray Hex(const char* text);

// Lower-case hex with a space between bytes, for readable failure messages.
QString ToHex(const QByteArray& bytes);

// A fresh, empty program folder for the lifetime of the object, so that
// trigger and marker files of one test never meet another test.
class TScopedProgramFolder
{
public:
    TScopedProgramFolder();
    ~TScopedProgramFolder();
    TScopedProgramFolder(const TScopedProgramFolder&) = delete;
    TScopedProgramFolder& operator=(const TScopedProgramFolder&) = delete;

    QString Path() const { return FDir.path(); }
    // Path() + "/" + name.
    QString File(const QString& name) const;

private:
    QTemporaryDir FDir;
    QString FPrevious;
};

// Whole content of a file; empty when it cannot be read.
QByteArray ReadFile(const QString& fileName);
// Writes the bytes as the whole file, creating missing folders; false on failure.
bool WriteFile(const QString& fileName, const QByteArray& bytes);
// The day-count value of a local date and time (day 0 is 30 December 1899);
// the test fails when the date does not exist.
double DateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);

} // namespace TestSupport

// Readable gtest failure messages for Qt's strings.
void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QByteArray& bytes, std::ostream* os);
