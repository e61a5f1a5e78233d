/*
 * Splits texts into tokens and offers search, replace and character-table routines. TTokenizer
 * keeps a 1-based read position: ReadToken moves it to the next separator, Skip moves it over
 * separators, and a position past lSrcLen means the end. The xDT conversions are table lookups:
 * Tables() builds paired strings once, and TranslateChars swaps characters by equal index in
 * either direction.
 */
#include "core/WStrings.h"

#include "platform/CodePage.h"

#include <limits>

TTokenizer::TTokenizer(const QString& sQuell, int lSkipWeite, const QString& sTrenn)
    : sSource(sQuell), sSeparators(sTrenn.isEmpty() ? DefaultSeparators() : sTrenn),
      lSkipWidth(lSkipWeite <= 0 ? std::numeric_limits<int>::max() : lSkipWeite), lSrcLen(int(sQuell.size()))
{
    Reset();
}

QString TTokenizer::DefaultSeparators()
{
    static const char16_t chars[] = u" \0\t\n\r\x1A\x8D,.;:!?/\\<>()#%+-*";
    // The length is passed because the set holds a NUL character, at which a plain zero-terminated
    // read would stop; the 1 taken off is the literal's own terminator.
    static const QString set(reinterpret_cast<const QChar*>(chars), std::size(chars) - 1);
    return set;
}

void TTokenizer::Skip(int allowance)
{
    const qint64 limit = qint64(lSkipWidth) + allowance;
    qint64 skipped = 0;
    while (lTokenZeiger <= lSrcLen && skipped < limit && IsSeparator(sSource[lTokenZeiger - 1])) {
        ++lTokenZeiger;
        ++skipped;
    }
}

void TTokenizer::Reset()
{
    lTokenZeiger = 1;
    // With skip width 1 the limit becomes 0, so a leading separator stays and ",a" starts with an
    // empty token.
    Skip(-1);
}

QString TTokenizer::ReadToken()
{
    lTokAt = lTokenZeiger;
    while (lTokenZeiger <= lSrcLen && !IsSeparator(sSource[lTokenZeiger - 1]))
        ++lTokenZeiger;
    // Standing on a separator, the loop does not move and the token is empty. With width 1 and a
    // comma as separator, "a,,b" gives "a", "" and "b", while "a," ends after "a" because the skip
    // already passes the end.
    return sSource.mid(lTokAt - 1, lTokenZeiger - lTokAt);
}

QString TTokenizer::TokenNext()
{
    QString token = ReadToken();
    Skip(0);
    return token;
}

int TTokenizer::TokenCount()
{
    const int saved = lTokenZeiger;
    Reset();
    int count = 0;
    // Every step moves on: the skip width is at least 1, so a separator under the
    // read position is always stepped over.
    while (!TokenEnd()) {
        TokenNext();
        ++count;
    }
    lTokenZeiger = saved;
    return count;
}

QString TTokenizer::TokenSep(bool)
{
    return QString();
}

namespace WStrings {

QString Spaces(int count)
{
    return count > 0 ? QString(count, u' ') : QString();
}

QString RepeatText(const QString& pattern, int count)
{
    return count > 0 ? pattern.repeated(count) : QString();
}

QString LeftText(const QString& text, int count)
{
    return count > 0 ? text.left(count) : QString();
}

QString RightText(const QString& text, int count)
{
    return count > 0 ? text.right(count) : QString();
}

QString PadRightChar(const QString& text, int count, QChar c)
{
    if (count <= 0)
        return QString();
    return text.leftJustified(count, c, true);
}

QString ReplaceText(const QString& text, const QString& pattern, const QString& replacement,
                    int firstOccurrence, int maximum)
{
    if (pattern.isEmpty())
        return text;
    // The number of occurrences copied unchanged before replacing starts.
    const int keep = std::max(firstOccurrence, 1) - 1;
    QString out;
    qsizetype from = 0;
    int found = 0;
    int replaced = 0;
    for (;;) {
        if (maximum > 0 && replaced >= maximum)
            break;
        const qsizetype at = text.indexOf(pattern, from);
        if (at < 0)
            break;
        ++found;
        const qsizetype end = at + pattern.size();
        if (found <= keep) {
            // Copies the gap and the occurrence itself. Replacing X by "-" in "aXbXc" from the
            // second occurrence on copies "aX" here, then adds "b" and "-", and the tail "c"
            // completes "aXb-c".
            out += QStringView(text).mid(from, end - from);
        } else {
            out += QStringView(text).mid(from, at - from);
            out += replacement;
            ++replaced;
        }
        from = end;
    }
    if (replaced == 0)
        return text;
    out += QStringView(text).mid(from);
    return out;
}

namespace {

// 0-based index where a search "after position start" begins.
qsizetype SearchStart(int start)
{
    // "After position 3" in 1-based terms is index 3 in 0-based terms, so the number carries over
    // unchanged.
    return start < 0 ? 0 : start;
}

} // namespace

int CountSubText(const QString& pattern, const QString& text, int start)
{
    if (pattern.isEmpty())
        return 0;
    int count = 0;
    // Stepping by the whole pattern keeps matches from overlapping: "aa" is found once in "aaa".
    for (qsizetype at = text.indexOf(pattern, SearchStart(start)); at >= 0;
         at = text.indexOf(pattern, at + pattern.size()))
        ++count;
    return count;
}

int PosOfOccurrence(const QString& pattern, const QString& text, int n, int start)
{
    if (pattern.isEmpty())
        return 0;
    int count = 0;
    qsizetype last = -1;
    for (qsizetype at = text.indexOf(pattern, SearchStart(start)); at >= 0;
         at = text.indexOf(pattern, at + pattern.size())) {
        // The count is at least 1 here, so an n of 0 or less never matches and the loop runs on to
        // the last occurrence.
        if (++count == n)
            return int(at + 1);
        last = at;
    }
    // Without any occurrence, last is still -1 and the result is 0.
    return n <= 0 ? int(last + 1) : 0;
}

QString RemoveChars(const QString& set, const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!set.contains(c))
            out += c;
    return out;
}

QString KeepChars(const QString& set, const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (set.contains(c))
            out += c;
    return out;
}

QString TranslateChars(const QString& fromTable, const QString& text, const QString& toTable, bool firstMatch)
{
    if (fromTable.isEmpty() || text.isEmpty() || toTable.isEmpty())
        return text;
    // Padding keeps to[j] in range: for fromTable "abc", the toTable "xy" becomes "xyy".
    const QString to = toTable.leftJustified(fromTable.size(), toTable.back());
    QString out = text;
    for (QChar& c : out) {
        for (qsizetype j = 0; j < fromTable.size(); ++j) {
            if (c == fromTable[j]) {
                c = to[j];
                // Without the break the new character is compared with the rest of the table: from
                // "ab" to "bc" turns 'a' into 'b' and then into 'c'.
                if (firstMatch)
                    break;
            }
        }
    }
    return out;
}

namespace {

// The conversions work on the characters the code page's bytes stand for: the
// same mapping as translating the bytes, but characters the code page cannot
// hold pass through instead of turning into '?'.
struct TCharTables
{
    QString SevenBit;
    QString Umlauts;
    QString Dos;
    QString Ansi;
};

const TCharTables& Tables()
{
    static const TCharTables tables = [] {
        TCharTables t;
        // The DIN 66003 umlaut substitutes; ^ _ and ` stand for themselves.
        t.SevenBit = QStringLiteral("[\\]^_`{|}~");
        t.Umlauts = QStringLiteral("ÄÖÜ^_`äöüß");
        // The code page 437 positions that differ from the program's code page,
        // read as the program's code page, and the characters they show.
        QByteArray dos("\x15", 1);
        // TranslateChars pairs the tables by index, so these bytes must stay in the order of the
        // characters in t.Ansi: 1 + 27 + 1 + 9 + 6 + 3 = 47 on both sides.
        for (int b = 0x80; b <= 0x9A; ++b)
            dos += char(b);
        dos += '\x9C';
        for (int b = 0xA0; b <= 0xA8; ++b)
            dos += char(b);
        for (int b = 0xAA; b <= 0xAF; ++b)
            dos += char(b);
        dos += "\xE1\xE6\xF8";
        t.Dos = CodePage::AnsiToUnicode(dos);
        t.Ansi = QStringLiteral("§ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ£áíóúñÑªº¿¬½¼¡«»ßµ°");
        return t;
    }();
    return tables;
}

} // namespace

QString CharCodeToText(const QString& text, TCharCode charCode)
{
    switch (charCode) {
    case ccASCII7:
        return TranslateChars(Tables().SevenBit, text, Tables().Umlauts, true);
    case ccASCII8:
        // One replacement per character is essential here, since results also occur as sources:
        // byte 0xA0 becomes 'á', which is itself the reading of byte 0xE1 and would go on to 'ß'.
        return TranslateChars(Tables().Dos, text, Tables().Ansi, true);
    default:
        return text;
    }
}

QString TextToCharCode(const QString& text, TCharCode charCode)
{
    switch (charCode) {
    case ccASCII7:
        return TranslateChars(Tables().Umlauts, text, Tables().SevenBit, true);
    case ccASCII8:
        return TranslateChars(Tables().Ansi, text, Tables().Dos, true);
    default:
        return text;
    }
}

bool CharInSet(QChar c, const QString& set)
{
    return set.contains(c);
}

} // namespace WStrings
