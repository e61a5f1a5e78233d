#pragma once
// The tokenizer every line-oriented reader uses, the conversion between the xDT
// character sets and the program's text, and small routines on texts.
// Positions are 1-based, as in the files and fields they describe.
#include <QByteArray>
#include <QString>
#include <cstdint>

// The character sets an xDT file may declare.
enum TCharCode : std::uint8_t {
    ccASCII7 = 0,
    ccASCII8 = 1,
    ccISO8859 = 2,
    ccAutoDetect = 3,
};

// Splits a text into tokens at separator characters. After a token at most
// lSkipWidth separators are stepped over, so with skip width 1 every separator
// ends one field and empty fields are kept.
class TTokenizer
{
public:
    // An empty separator set means DefaultSeparators(); a skip width of 0 or less
    // means no limit (runs of separators collapse).
    TTokenizer(const QString& sQuell, int lSkipWeite, const QString& sTrenn);
    virtual ~TTokenizer() = default;

    static QString DefaultSeparators();

    // Back to the start; at most skip width - 1 leading separators are skipped.
    void Reset();
    // The next token (empty after the end); moves past it and its separators.
    QString TokenNext();
    bool TokenEnd() const { return lSrcLen < lTokenZeiger; }

    // The next token without stepping over the separators after it.
    virtual QString ReadToken();
    // The number of tokens of the whole text; the read position stays.
    virtual int TokenCount();
    virtual QString TokenSep(bool bHinter);

    // 1-based start of the last token read.
    int TokenAt() const { return lTokAt; }

protected:
    void Skip(int allowance);
    bool IsSeparator(QChar c) const { return sSeparators.contains(c); }

    QString sSource;
    QString sSeparators;
    int lSkipWidth;
    int lTokenZeiger = 1;
    int lTokAt = 1;
    int lSrcLen;
};

namespace WStrings {

QString Spaces(int count);
QString RepeatText(const QString& pattern, int count);
QString LeftText(const QString& text, int count);
QString RightText(const QString& text, int count);
// The text cut to count characters, or filled on the right with c up to count.
QString PadRightChar(const QString& text, int count, QChar c);

// Replaces the occurrences of pattern from the firstOccurrence-th on (below 1
// counts as 1), at most maximum of them (0 or less: all). Occurrences do not
// overlap. An empty pattern leaves the text unchanged.
QString ReplaceText(const QString& text, const QString& pattern, const QString& replacement,
                    int firstOccurrence, int maximum);
// Non-overlapping occurrences after position start (below 0: from the beginning).
int CountSubText(const QString& pattern, const QString& text, int start);
// The position of the n-th occurrence after position start, of the last one for
// n of 0 or less; 0 when there are fewer.
int PosOfOccurrence(const QString& pattern, const QString& text, int n, int start);

QString RemoveChars(const QString& set, const QString& text);
QString KeepChars(const QString& set, const QString& text);
// Replaces every character found in fromTable by the one at the same position in
// toTable (filled up with its own last character when shorter). With firstMatch
// each character is replaced at most once; without it, replacements chain along
// the rest of the table. Any empty argument leaves the text unchanged.
QString TranslateChars(const QString& fromTable, const QString& text, const QString& toTable,
                       bool firstMatch);

// Text read in an xDT character set to the program's text, and back. Only the
// characters of the set's table change; ccISO8859 and ccAutoDetect leave the
// text as it is (the program's code page agrees with ISO 8859-1 on every
// printable character).
QString CharCodeToText(const QString& text, TCharCode charCode);
QString TextToCharCode(const QString& text, TCharCode charCode);

bool CharInSet(QChar c, const QString& set);

} // namespace WStrings
