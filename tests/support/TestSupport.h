#pragma once
// Small helpers shared by the tests of every layer.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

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

} // namespace TestSupport
