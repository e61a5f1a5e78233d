#pragma once
// Services the record, row and table code shares: reporting, trace lines, the
// global save block, new identifiers and whole-file reads and writes.
#include "core/ProtocolUtils.h"
#include "persistence/StreamClasses.h"
#include "persistence/StreamClassesCollections.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <vector>

class QBuffer;

namespace StreamClassesRecordIO {
class TRecordWriter;
}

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

// While true (the global error flag), no data file is written. Records are
// still written into memory: the wire and the string forms go on working.
bool SavingBlocked();

// A file that exists but could not be read, and could not be set aside, is
// never written over by this process: its content may still be rescued.
void RefuseWriting(const QString& FileName);
// True (and reported once, after Prefix) when the global error flag is set or
// FileName may not be written over.
bool FileWriteRefused(const QString& FileName, const QByteArray& Prefix);

// 32 upper-case hexadecimal digits.
QByteArray NewIdentifier();

// The text of a caught exception, as an 8-bit text.
QByteArray ExceptionText(const std::exception& E);

// Whole-file helpers; false with ErrorText filled on failure.
bool ReadFile(const QString& FileName, QByteArray& Bytes, QString& ErrorText);
// Replaces the file only once the new content is complete and on disk.
bool WriteFile(const QString& FileName, const QByteArray& Bytes, QString& ErrorText,
               const FileSystem::TBeforeReplace& BeforeReplace = {});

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

// Thrown once a failure has been reported, so that enclosing records and
// tables fail without reporting it again.
struct EAlreadyReported
{
};

// What an object field holds, sorted by how the record forms treat it.
enum class THeld { None, Lines, Bytes, Collection, Streamable, Other };

THeld Classify(const TObjectRef& Ref, TStreamableCollection*& Collection, TStreamableClass*& Streamable);

// Replaces the whole content of a contained byte stream and leaves it at 0.
void SetBufferContent(QBuffer& Buffer, const QByteArray& Bytes);

// A record read completely and checked, not yet stored. The readers fill it
// and store it with Apply only once everything could be read, so that damaged
// input never leaves an object half overwritten.
struct TPendingRecord;

// What an object field will hold; only object fields carry one.
struct TPendingObject
{
    QStringList* Lines = nullptr;
    QStringList LinesValue;
    QBuffer* Bytes = nullptr;
    QByteArray BytesValue;
    TStreamableCollection* Collection = nullptr;
    TStreamableCollection::TRows Rows;
    std::unique_ptr<TPendingRecord> Nested;
};

// Kept small: a table load holds one per field of every row it reads.
struct TPendingValue
{
    const TFieldInfo* Field = nullptr;
    union {
        qint64 Ord = 0;
        double Float;
    };
    QByteArray Ansi;
    QString Text;
    std::unique_ptr<TPendingObject> Object;
};

// Its value list is taken from and handed back to a pool of this thread, so
// that a table load does not allocate one per row.
struct TPendingRecord
{
    TPendingRecord();
    ~TPendingRecord();
    TPendingRecord(const TPendingRecord&) = delete;
    TPendingRecord& operator=(const TPendingRecord&) = delete;

    TPersistent* Target = nullptr;
    std::vector<TPendingValue> Values;
    bool Newer = false;
};

// Writes Instance's record into W, the records and tables it holds included;
// false, reported, when it or something it holds could not be written.
bool WriteRecord(TPersistent* Instance, StreamClassesRecordIO::TRecordWriter& W, QByteArrayView IgnoreClass,
                 QByteArrayView IgnoreProperty);

// While one lives on this thread, rows read into new objects share a text
// equal to the previous row's through references taken in bulk instead of
// one atomic increment each (a table load makes millions of them); the last
// one to end gives back the references left over. Tables hold one while they
// read their rows.
class TTableRead
{
public:
    TTableRead();
    ~TTableRead();
    TTableRead(const TTableRead&) = delete;
    TTableRead& operator=(const TTableRead&) = delete;
};

// Sets the newer-record flag of a record or row (read-only for everyone else).
void MarkNewer(TPersistent* Object);

// Stores the values through the setters (rows replace a table's rows in one
// step) and marks a newer record read-only.
void Apply(TPendingRecord& Record);

} // namespace StreamClassesSupport
