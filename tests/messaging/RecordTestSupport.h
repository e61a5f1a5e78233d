#pragma once
// Helpers of the practice-data tests: describing a class's record in one
// line, filling every persisted field of an object with non-default values
// (non-ASCII texts included) and comparing two objects field by field.
#include "messaging/PracticeDataGlobals.h"
#include "persistence/StreamClassesCollections.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>

namespace RecordTestSupport {

// The persisted fields a class adds to its base class's record, in record
// order, as "Name:K" joined by blanks. K: A 8-bit text, U Unicode text,
// I 32-bit integer, B yes/no, E other enumeration, F day count or float,
// L 64-bit integer, O nested table or record.
QByteArray FieldSignature(const TClassInfo& Class, const TClassInfo& Base);

// Every persisted field gets a value that differs from a new object's; texts
// carry umlauts and the euro sign (Unicode texts also a letter outside the
// 8-bit code page); nested tables get two rows. Seed makes values differ
// between objects.
void FillAllFields(TPersistent& Object, int Seed);

// Every persisted field of A equals B's, nested tables and records included
// (failures name the field).
void ExpectSameFields(const TPersistent& A, const TPersistent& B, const QByteArray& Path = {});

// The global tables and records of one program for the lifetime of the object.
class TScopedPracticeData
{
public:
    explicit TScopedPracticeData(TProgramKind Kind = TProgramKind::Service);
    ~TScopedPracticeData();
    TScopedPracticeData(const TScopedPracticeData&) = delete;
    TScopedPracticeData& operator=(const TScopedPracticeData&) = delete;
};

// Counts the change notifications of a table or record; a handler already
// wired (an owner's) still gets them.
struct TChangeCounter
{
    int Count = 0;
    template <class T> explicit TChangeCounter(T& Object)
    {
        Object.OnChange = [this, previous = Object.OnChange](TPersistent* Sender) {
            ++Count;
            if (previous)
                previous(Sender);
        };
    }
};

// One case of a table of look-ups: the operation, its key and the expected
// result, all written as texts (UTF-8, compared in the system code page).
struct TLookupCase
{
    const char* Operation;
    const char* Key;
    const char* Expected;
};

// The look-ups under test by name, each taking a key and giving its result as text.
using TLookupOps = std::map<std::string, std::function<QByteArray(const QByteArray&)>>;

// Runs every case; Key turns a case's key text into the key passed on.
void RunLookupCases(const TLookupOps& Ops, std::initializer_list<TLookupCase> Cases,
                    const std::function<QByteArray(const char*)>& Key);

// A text in the system code page from a UTF-8 literal.
QByteArray Ansi(const char* Utf8);

} // namespace RecordTestSupport
