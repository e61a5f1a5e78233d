#pragma once
// Services the record, row and table code shares: reporting, trace lines, the
// global save block, new identifiers and whole-file reads and writes.
#include "core/ProtocolUtils.h"
#include "persistence/StreamClasses.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace StreamClassesSupport {

void Report(TProtocolType Type, const QByteArray& Text);
void Trace(const QByteArray& Text);

// A file load or save: a trace bracket and the wait cursor for its duration.
class TFileOperation
{
public:
    explicit TFileOperation(const QByteArray& Text);
    ~TFileOperation();
    TFileOperation(const TFileOperation&) = delete;
    TFileOperation& operator=(const TFileOperation&) = delete;

private:
    int FIndex = -1;
};

// While true (the global error flag), nothing is saved.
bool SavingBlocked();

// 32 upper-case hexadecimal digits.
QByteArray NewIdentifier();

// The text of a caught exception, as an 8-bit text.
QByteArray ExceptionText(const std::exception& E);

// Whole-file helpers; false with ErrorText filled on failure.
bool ReadFile(const QString& FileName, QByteArray& Bytes, QString& ErrorText);
// Replaces the file only once the new content is complete and on disk.
bool WriteFile(const QString& FileName, const QByteArray& Bytes, QString& ErrorText);

// Asks the hook (when assigned) for a key and encrypts or decrypts Bytes with
// it. False when the hook cancelled or the cipher refused; Method tells which
// cipher ran when Applied is set.
bool RunCryptHook(const TOnGetCryptKey& Hook, TPersistent* Sender, QByteArray& Bytes, bool Encrypt, bool& Applied,
                  TCryptMethode& Method);

} // namespace StreamClassesSupport
