#pragma once
// Text helpers shared by the XML library's units: byte text (system code page)
// against wide text, the document adapter's conversions, blanks.
#include "core/StrAdapterBase.h"

#include <QByteArray>
#include <QString>

class TStringAdapter;

namespace XMLLib {

// Byte text as wide text, and back (characters the code page lacks become "?").
QString Text(const QByteArray& AByteText);
QByteArray ByteText(const QString& AText);

// Equal ignoring case (Unicode case folding of the code page's characters).
bool SameText(QByteArrayView A, QByteArrayView B);
// Every byte below 128.
bool IsAscii(QByteArrayView AText);

// Document bytes to byte text, and byte text to document bytes, through the
// document's adapter (a UTF-8 adapter with default options when there is none).
// Encoding leaves out what XML 1.0 cannot hold (WithoutNonXMLChars), so no
// text makes a written document unreadable.
QByteArray DecodeText(const TStringAdapter* AAdapter, const QByteArray& ABytes, TStringDataType AType);
QByteArray EncodeText(const TStringAdapter* AAdapter, const QByteArray& AByteText, TStringDataType AType);

// Whether XML 1.0 lets a document hold the character, as itself or as a
// character reference: tab, line feed, carriage return and everything from the
// blank on, but surrogates, U+FFFE and U+FFFF.
bool IsXMLChar(char32_t ACode);

// While one exists on this thread (a document being written), it counts the
// characters that the writer left out because XML 1.0 cannot hold them. The
// innermost one counts.
class TLeftOutCount
{
public:
    TLeftOutCount();
    ~TLeftOutCount();
    TLeftOutCount(const TLeftOutCount&) = delete;
    TLeftOutCount& operator=(const TLeftOutCount&) = delete;

    qsizetype Count() const { return fCount; }
    // Adds to the current one's count, when there is one.
    static void Add(qsizetype ACount);

private:
    TLeftOutCount* fOuter;
    qsizetype fCount = 0;
};

// AText without the characters XML 1.0 cannot hold (a surrogate pair stays,
// a lone surrogate goes); what goes is counted by the current TLeftOutCount.
QString WithoutNonXMLChars(const QString& AText);

// Bytes up to 32 count as blanks.
QByteArray TrimBlanks(const QByteArray& AText);
// The first byte from ABegin on that is no blank (AEnd if none), and the end of
// [ABegin, AEnd) without its trailing blanks.
const char* SkipBlanks(const char* ABegin, const char* AEnd);
const char* SkipBlanksBack(const char* ABegin, const char* AEnd);
QByteArrayView TrimBlanks(QByteArrayView AText);
QByteArray TrimRightBlanks(const QByteArray& AText);
// Every byte of AChars removed.
QByteArray RemoveChars(const QByteArray& AText, const char* AChars);
// Case-insensitive (ASCII) search.
qsizetype IndexOfNoCase(const QByteArray& AText, QByteArrayView AWhat, qsizetype AFrom = 0);
QByteArray ReplaceNoCase(const QByteArray& AText, QByteArrayView AWhat, QByteArrayView AWith);
bool StartsWithNoCase(const char* APos, const char* AEnd, const char* AWhat);

// While one exists on this thread (a document being read), names read again
// share the bytes of an equal name read before, in this document or in an
// earlier one on this thread: documents repeat a few element and attribute
// names many times, and a program reads the same kinds of documents again.
// Without one, every name is a copy.
class TNameCacheScope
{
public:
    TNameCacheScope();
    ~TNameCacheScope();
    TNameCacheScope(const TNameCacheScope&) = delete;
    TNameCacheScope& operator=(const TNameCacheScope&) = delete;

private:
    TNameCacheScope* fOuter;
};

// AName as a byte array of its own, shared with an equal name read before.
QByteArray SharedName(QByteArrayView AName);

} // namespace XMLLib

namespace XMLLib {

// Skips blanks; with AEqualsRequired the next byte must be "="; then moves to
// the first double quote (or apostrophe, when allowed) and reads up to the same
// quote, NUL or the end. False when there is no "=" or no opening quote.
bool ReadQuotedValue(const char*& APos, const char* AEnd, QByteArray& AValue, bool AEqualsRequired,
                     bool AApostropheAllowed);

} // namespace XMLLib
