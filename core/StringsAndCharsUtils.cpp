/*
 * Tests and reshapes short texts and matches them against wildcard patterns. The case-blind match
 * folds text and pattern to the same form, upper case with umlauts spelled as two letters, and
 * then takes a plain search or the backtracking matcher. Byte texts compared by their letters are
 * first decoded through CodePage. The replaceable words and the beep handler are global state
 * without a lock.
 */
#include "core/StringsAndCharsUtils.h"

#include "platform/CodePage.h"
#include "platform/FormatSettings.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <utility>

namespace StringsAndCharsUtils {

// TextToBool compares upper-cased input with YesUpperText, so a replacement must be in upper case
// to match.
QString YesUpperText = QStringLiteral("JA");
QString NoUpperText = QStringLiteral("NEIN");
QString YesText = QStringLiteral("Ja");
QString NoText = QStringLiteral("Nein");
QString AndText = QStringLiteral("und");
QString OrText = QStringLiteral("oder");
QString AndCapitalText = QStringLiteral("Und");
QString OrCapitalText = QStringLiteral("Oder");
const QString LineBreak = QStringLiteral("\r\n");

namespace {

// A static inside the function exists from the first call on, so a handler can be set even while
// other globals are being constructed.
std::function<void()>& BeepHandler()
{
    static std::function<void()> handler;
    return handler;
}

} // namespace

void NOOP() {}

void Beep()
{
    if (BeepHandler())
        BeepHandler()();
}

std::function<void()> SetBeepHandler(std::function<void()> handler)
{
    return std::exchange(BeepHandler(), std::move(handler));
}

bool SameTextA(const QByteArray& a, const QByteArray& b)
{
    // Compared as characters, since the case of letters above 0x7F depends on the code page.
    return CodePage::AnsiToUnicode(a).compare(CodePage::AnsiToUnicode(b), Qt::CaseInsensitive) == 0;
}

// Cuts from the right: "12345" to 3 gives "123", while "42" filled with "0" to 5 gives "00042".
QString PadLeftChar(QChar c, int count, const QString& text)
{
    if (count <= 0)
        return QString();
    if (text.size() >= count)
        return text.left(count);
    return QString(count - text.size(), c) + text;
}

bool HasLetter(const QString& text)
{
    for (const QChar c : text)
        if (c.isLetter())
            return true;
    return false;
}

bool TextToBool(const QByteArray& text)
{
    static const std::array<QString, 9> trueWords = {
        QStringLiteral("JA"),   QStringLiteral("WAHR"),  QStringLiteral("YES"),
        QStringLiteral("JAU"),  QStringLiteral("J"),     QStringLiteral("VONMIRAUS"),
        QStringLiteral("TRUE"), QStringLiteral("AKTIV"), QStringLiteral("1"),
    };
    const QString upper = CodePage::AnsiToUnicode(text).toUpper();
    if (upper.isEmpty())
        return false;
    // Asked besides the fixed list, so a translated word counts and the German and English ones
    // still do.
    if (upper == YesUpperText)
        return true;
    for (const QString& word : trueWords)
        if (upper == word)
            return true;
    return false;
}

// Fixed words, not the replaceable ones. TextToBool can read both back, "False" simply by not
// being in its list.
QString BoolToText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString CountWithNoun(int count, const QString& singular, const QString& plural)
{
    return QString::number(count) + u' ' + (count == 1 ? singular : plural);
}

bool IsNumberText(const QString& text)
{
    const QChar decimal = FormatSettings::Current().DecimalSeparator;
    for (const QChar c : text) {
        // Comes first, so a decimal separator above 0xFF is refused as well. Only the characters
        // are checked, not their order: "1-2+" passes.
        if (c.unicode() > 0xFF)
            return false;
        if (!((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == decimal))
            return false;
    }
    return true;
}

bool IsDigitText(const QString& text)
{
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QByteArray CutTrailingCRLF(const QByteArray& text)
{
    // Removes one pair: "a\r\n\r\n" keeps its first, and "\r\n" alone becomes empty.
    if (text.size() > 1 && text.endsWith("\r\n"))
        return text.left(text.size() - 2);
    return text;
}

QString CutTrailingChar(const QString& text, QChar c)
{
    // The size test also keeps back() off an empty text.
    if (text.size() > 1 && text.back() == c)
        return text.left(text.size() - 1);
    return text;
}

QByteArray CutTrailingCharA(const QByteArray& text, char c)
{
    if (text.size() > 1 && text.back() == c)
        return text.left(text.size() - 1);
    return text;
}

QString Printable(QString text)
{
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    return text;
}

QByteArray Printable(QByteArray text)
{
    // char may be signed, and without the cast bytes from 0x80 up would then be negative and test
    // as below 0x20.
    for (char& c : text)
        if (uchar(c) < 0x20 || uchar(c) == 0x7F)
            c = '?';
    return text;
}

QString PrintableLeft(const QString& text, qsizetype Max)
{
    if (text.size() <= Max)
        return Printable(text);
    // The dots count towards Max: with 8, "abcdefghij" becomes "abcde...".
    qsizetype kept = std::max<qsizetype>(0, Max - 3);
    // Not half of a character outside the basic plane.
    if (kept > 0 && text.at(kept - 1).isHighSurrogate())
        --kept;
    return Printable(text.left(kept)) + QStringLiteral("...");
}

QByteArray PrintableLeft(const QByteArray& text, qsizetype Max)
{
    if (text.size() <= Max)
        return Printable(text);
    return Printable(text.left(std::max<qsizetype>(0, Max - 3))) + "...";
}

namespace {

bool WildcardMatchView(QStringView text, QStringView pattern)
{
    if (pattern == u"?")
        return text.contains(u'?');
    return WildcardMatchUnits(text.utf16(), text.size(), pattern.utf16(), pattern.size(), char16_t(u'*'),
                              char16_t(u'?'));
}

} // namespace

bool WildcardMatch(const QString& text, const QString& pattern)
{
    return WildcardMatchView(text, pattern);
}

namespace {

QString FoldUmlauts(const QString& text)
{
    // Upper-casing first leaves only the capital umlauts to replace.
    QString out = text.toUpper();
    out.replace(u'Ä', QStringLiteral("AE"));
    out.replace(u'Ö', QStringLiteral("OE"));
    out.replace(u'Ü', QStringLiteral("UE"));
    return out;
}

// FoldUmlauts without a new string for the usual text (ASCII and umlauts);
// false for a text with other letters, which need the full upper-casing.
bool FoldPlainText(QStringView text, QVarLengthArray<QChar, 256>& out)
{
    // The result must equal that of FoldUmlauts, since the pattern was folded there. After false,
    // out holds only part of the text.
    out.clear();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(u >= u'a' && u <= u'z' ? QChar(char16_t(u - 32)) : c);
            continue;
        }
        const char* pair = nullptr;
        if (u == u'Ä' || u == u'ä')
            pair = "AE";
        else if (u == u'Ö' || u == u'ö')
            pair = "OE";
        else if (u == u'Ü' || u == u'ü')
            pair = "UE";
        else
            return false;
        out.append(QChar(pair[0]));
        out.append(QChar(pair[1]));
    }
    return true;
}

} // namespace

bool MatchesWildcardText(const QString& text, const QString& pattern)
{
    if (pattern.isEmpty())
        return true;
    return MatchesFoldedWildcard(text, FoldWildcardPattern(pattern));
}

QString FoldWildcardPattern(const QString& pattern)
{
    return FoldUmlauts(pattern);
}

bool MatchesFoldedWildcard(QStringView text, const QString& foldedPattern)
{
    if (foldedPattern.isEmpty())
        return true;
    // Buffer and full live to the end of the function, because folded is only a view into one of
    // them.
    QVarLengthArray<QChar, 256> buffer;
    QString full;
    QStringView folded;
    if (FoldPlainText(text, buffer)) {
        folded = QStringView(buffer.constData(), buffer.size());
    } else {
        full = FoldUmlauts(text.toString());
        folded = full;
    }
    // "*text*", as a search makes it, is a plain search for the text.
    if (foldedPattern.size() >= 2 && foldedPattern.front() == u'*' && foldedPattern.back() == u'*') {
        // The pattern "*öl*" arrives as "*OEL*", and "Rohöl", folded to "ROHOEL", contains "OEL".
        const QStringView inner = QStringView(foldedPattern).mid(1).chopped(1);
        if (!inner.contains(u'*') && !inner.contains(u'?'))
            return folded.contains(inner);
    }
    return WildcardMatchView(folded, foldedPattern);
}

} // namespace StringsAndCharsUtils
