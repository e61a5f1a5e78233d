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

// A file that exists but could not be loaded is renamed in its folder to
// "<name>.unreadable-yyyymmdd-hhnnss-zzz" (never over an earlier one), so that
// the next save writes a fresh file while the damaged one stays for the
// operator. Reported as ptError after Prefix ("Class.LoadFromFile... ").
void KeepUnreadableFile(const QString& FileName, const QByteArray& Prefix);

enum class TCryptOutcome {
    Plain,     // no hook, or no key: the bytes stay as they are
    Applied,   // encrypted or decrypted with the method the hook chose
    Cancelled, // the hook said stop
    Failed,    // the cipher refused the bytes (a wrong key, damaged data)
};

// Asks the hook (when assigned) for a key and encrypts or decrypts Bytes with
// it; Method tells which cipher ran.
TCryptOutcome RunCryptHook(const TOnGetCryptKey& Hook, TPersistent* Sender, QByteArray& Bytes, bool Encrypt,
                           TCryptMethode& Method);

} // namespace StreamClassesSupport
