/*
 * Renders a double through a display pattern such as "#,##0.00;(0.00)". The pattern is cut into
 * sections, the value's sign picks one, and that section is parsed into a prefix, a suffix and
 * digit counts. The absolute value is then rounded to fixed decimals and trimmed, padded and
 * grouped as text, with any minus sign put back last.
 */
#include "platform/FloatFormat.h"

#include "platform/NumberFormat.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace FloatFormat {
namespace {

// Splits at ";" outside quotes.
QStringList Sections(const QString& pattern)
{
    // Starts with one empty section, so last() below is valid from the first character on.
    QStringList sections(QString{});
    QChar quote;
    for (const QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'')
            quote = c;
        else if (c == u';') {
            sections << QString();
            continue;
        }
        // Quotes stay in the section, since Parse needs them to tell literal text from
        // placeholders.
        sections.last() += c;
    }
    return sections;
}

struct TPattern
{
    QString Prefix;
    QString Suffix;
    int IntegerZeros = 0;  // '0' before the decimal point
    bool Thousands = false;
    int MinDecimals = 0;   // up to the last '0' after the point
    int MaxDecimals = 0;   // every placeholder after the point
    bool HasDigits = false;
};

// The first placeholder turns the text collected so far into the prefix, later ones drop it, and
// what remains at the end is the suffix: a0b0c gives prefix a and suffix c, and b is lost.
TPattern Parse(const QString& section)
{
    TPattern p;
    bool afterPoint = false;
    QString literal;     // text since the last placeholder
    QChar quote;
    for (const QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                literal += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            continue;
        }
        if (c == u'0' || c == u'#') {
            if (!p.HasDigits)
                p.Prefix = literal;
            literal.clear();
            p.HasDigits = true;
            if (afterPoint) {
                ++p.MaxDecimals;
                // A '0' also makes each '#' before it mandatory: ".0#" gives one to two decimals,
                // ".#0" exactly two.
                if (c == u'0')
                    p.MinDecimals = p.MaxDecimals;
            } else if (c == u'0')
                ++p.IntegerZeros;
            continue;
        }
        // After leading text a point with no digit before it is literal, so "No.0" has the prefix
        // "No.".
        if (c == u'.' && !afterPoint && (p.HasDigits || literal.isEmpty())) {
            if (!p.HasDigits) {
                p.Prefix = literal;
                literal.clear();
            }
            afterPoint = true;
            p.HasDigits = true;
            continue;
        }
        if (c == u',' && !afterPoint && p.HasDigits) {
            p.Thousands = true;
            continue;
        }
        literal += c;
    }
    if (p.HasDigits)
        p.Suffix = literal;
    else
        p.Prefix = literal;
    return p;
}

} // namespace

QString FormatFloat(const QString& pattern, double value, const TFormatSettings& settings)
{
    if (std::isnan(value) || std::isinf(value))
        return NumberFormat::FloatToStr(value, settings);
    const QStringList sections = Sections(pattern);
    QString section = sections.value(0);
    bool ownSign = false;
    if (value < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
        section = sections[1];
        ownSign = true;
    } else if (value == 0 && sections.size() > 2 && !sections[2].isEmpty())
        section = sections[2];

    if (pattern.isEmpty())
        return NumberFormat::FloatToStr(value, settings);
    const TPattern p = Parse(section);
    if (!p.HasDigits)
        return p.Prefix;

    QString digits = NumberFormat::FormatFixed(std::fabs(value), qMin(p.MaxDecimals, 18), settings);
    QString integer = digits;
    QString fraction;
    const qsizetype point = digits.indexOf(settings.DecimalSeparator);
    if (point >= 0) {
        integer = digits.left(point);
        fraction = digits.mid(point + 1);
    }
    while (fraction.size() > p.MinDecimals && fraction.endsWith(u'0'))
        fraction.chop(1);
    // Without a '0' before the point a lone zero is dropped: 0.5 in "#.00" has an empty integer
    // part.
    if (integer == QLatin1String("0") && p.IntegerZeros == 0)
        integer.clear();
    // Padding comes before grouping so that the added zeros are grouped too: 12 in "0,000" becomes
    // 0012, then 0 and 012 around the separator.
    if (integer.size() < p.IntegerZeros)
        integer = QString(p.IntegerZeros - integer.size(), u'0') + integer;
    if (p.Thousands)
        for (qsizetype at = integer.size() - 3; at > 0; at -= 3)
            integer.insert(at, settings.ThousandSeparator);

    // The integer part may already hold thousands separators, so anything that is not a digit
    // counts as zero here.
    auto isZeroDigit = [](QChar c) { return !c.isDigit() || c == u'0'; };
    const bool allZero = std::all_of(integer.begin(), integer.end(), isZeroDigit) &&
                         std::all_of(fraction.begin(), fraction.end(), isZeroDigit);
    QString text = p.Prefix + integer;
    if (!fraction.isEmpty())
        text += settings.DecimalSeparator + fraction;
    text += p.Suffix;
    // A value that rounds to zero carries no minus sign.
    if (value < 0 && !ownSign && !allZero)
        text.prepend(u'-');
    return text;
}

} // namespace FloatFormat
