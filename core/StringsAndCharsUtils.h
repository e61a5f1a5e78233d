#pragma once
// Tests and small transformations of texts, and the global yes/no/and/or words
// (the language manager may replace them with translated words).
#include <QByteArray>
#include <QString>
#include <functional>

namespace StringsAndCharsUtils {

extern QString YesUpperText;
extern QString NoUpperText;
extern QString YesText;
extern QString NoText;
extern QString AndText;
extern QString OrText;
extern QString AndCapitalText;
extern QString OrCapitalText;
extern const QString LineBreak;

// Does nothing; handlers call it where an error is to be ignored.
void NOOP();

// The default system beep. Only a program with a user interface can sound one:
// it installs the handler; without one the call does nothing.
void Beep();
// Returns the handler it replaces.
std::function<void()> SetBeepHandler(std::function<void()> handler);

// Equal ignoring case, both read in the system code page.
bool SameTextA(const QByteArray& a, const QByteArray& b);
// The text cut to count characters, or filled on the left with c up to count.
QString PadLeftChar(QChar c, int count, const QString& text);
bool HasLetter(const QString& text);
// True for the true words: YesUpperText, "JA", "WAHR", "YES", "JAU", "J",
// "VONMIRAUS", "TRUE", "AKTIV" and "1", in any letter case.
bool TextToBool(const QByteArray& text);
QString BoolToText(bool value);
// "1 Auftrag", "0 Aufträge", "2 Aufträge".
QString CountWithNoun(int count, const QString& singular, const QString& plural);
// Only digits, "+", "-", "." and the decimal separator (true for an empty text).
bool IsNumberText(const QString& text);
// Only the digits 0 to 9 (true for an empty text).
bool IsDigitText(const QString& text);

// Without one trailing CR LF, or without the trailing character; a text of one
// character stays as it is.
QByteArray CutTrailingCRLF(const QByteArray& text);
QString CutTrailingChar(const QString& text, QChar c);
QByteArray CutTrailingCharA(const QByteArray& text, char c);

// A text from outside (a peer's, a file name) as it may stand in a report or
// a message: its control characters (below 0x20, and 0x7F) shown as "?", so
// that it cannot break or forge a line.
QString Printable(QString text);
QByteArray Printable(QByteArray text);
// Printable, and at most Max characters (Max >= 3): a longer text is cut and
// ends in "...", so that a peer cannot fill a row or a message with it.
QString PrintableLeft(const QString& text, qsizetype Max);
QByteArray PrintableLeft(const QByteArray& text, qsizetype Max);

// "*" matches any run of characters, "?" one character; the whole text must
// match; case-sensitive. The pattern "?" alone asks whether the text holds a "?".
bool WildcardMatch(const QString& text, const QString& pattern);
// The matcher of WildcardMatch over the letters of any code: Star and Any
// are that code's "*" and "?". Single backtracking point: on a mismatch the
// last Star swallows one more letter; linear in practice, never worse than
// text x pattern.
template <class Ch>
bool WildcardMatchUnits(const Ch* Text, qsizetype TextSize, const Ch* Pattern, qsizetype PatternSize, Ch Star,
                        Ch Any)
{
    qsizetype t = 0, p = 0;
    qsizetype starPattern = -1, starText = 0;
    while (t < TextSize) {
        if (p < PatternSize && Pattern[p] == Star) {
            starPattern = p++;
            starText = t;
        } else if (p < PatternSize && (Pattern[p] == Any || Pattern[p] == Text[t])) {
            ++p;
            ++t;
        } else if (starPattern >= 0) {
            p = starPattern + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < PatternSize && Pattern[p] == Star)
        ++p;
    return p == PatternSize;
}
// The wildcard test ignoring case, with Ä, Ö and Ü matching AE, OE and UE; an
// empty pattern matches everything.
bool MatchesWildcardText(const QString& text, const QString& pattern);
// The same for many texts and one pattern: the pattern is prepared once by
// FoldWildcardPattern.
QString FoldWildcardPattern(const QString& pattern);
bool MatchesFoldedWildcard(QStringView text, const QString& foldedPattern);

} // namespace StringsAndCharsUtils
