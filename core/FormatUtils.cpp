/*
 * Turns numbers into text and typed text back into numbers. The readers first strip or rewrite
 * separators and leave the final parse to NumberFormat. CurrencyTextToFloat goes furthest: it cuts
 * currency marks, treats the pieces between operators one by one and hands the result to
 * TextToFloatDef.
 */
#include "core/FormatUtils.h"

#include "platform/FormatSettings.h"
#include "platform/NumberFormat.h"

namespace FormatUtils {

QString IntToText(int value)
{
    return QString::number(value);
}

int TextToIntDef(const QString& text, int defaultValue)
{
    QString t = text;
    // Two passes read "1.234.567" as 1234567; a third dot stays in the text and leads to the
    // default.
    for (int pass = 0; pass < 2; ++pass) {
        const qsizetype dot = t.indexOf(u'.');
        if (dot < 0)
            break;
        t.remove(dot, 1);
    }
    return NumberFormat::TryStrToInt(t).value_or(defaultValue);
}

double TextToFloatDef(const QString& text, double defaultValue)
{
    const TFormatSettings& s = FormatSettings::Current();
    QString t;
    t.reserve(text.size());
    for (const QChar c : text)
        if (c >= u'*' && c <= u'9')
            t += c;
    // With German separators "1.234,56" loses its dot and gives 1234.56, while "1.234", having no
    // comma, keeps it and is read as 1.234.
    if (t.contains(s.DecimalSeparator)) {
        // A separator with fewer than three characters behind it stays and is found again on the
        // next pass, so the limit is what ends the loop.
        for (int pass = 0; pass < 99; ++pass) {
            const qsizetype at = t.indexOf(s.ThousandSeparator);
            if (at < 0)
                break;
            if (t.size() - at - 1 >= 3)
                t.remove(at, 1);
        }
    }
    return NumberFormat::TryStrToFloat(CommasToPoints(t), u'.').value_or(defaultValue);
}

QString FloatToTextDigits(int, int digits, bool cut, double value)
{
    const QChar decimal = FormatSettings::Current().DecimalSeparator;
    QString text = NumberFormat::FormatFixed(value, digits);
    // Zeros are cut only behind a separator, or 100 without decimals would shrink to "1". "3,00"
    // becomes "3," and then "3".
    if (digits > 0 && cut && text.contains(decimal)) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(decimal))
            text.chop(1);
    }
    return text;
}

namespace {

bool IsOperator(QChar c)
{
    return c == u'*' || c == u'+' || c == u'-' || c == u'/';
}

// A leading currency word, as the operators of the system's countries type it.
QString WithoutCurrencyWord(const QString& text)
{
    const QString upper = text.toUpper();
    for (const QString& word : {QStringLiteral("SFR."), QStringLiteral("SFR"), QStringLiteral("-SFR."),
                                QStringLiteral("-SFR"), QStringLiteral("ÖS")})
        if (upper.startsWith(word))
            return text.mid(word.size());
    return text;
}

// Within one number between operators: "," becomes "." when the group is a plain
// number, and a repeated thousands separator loses its first occurrence.
QString NormaliseGroup(QString group, const TFormatSettings& s)
{
    bool plain = true;
    for (const QChar c : group)
        if (!(c.isDigit() || c == u' ' || c == u'(' || c == u')' || c == s.DecimalSeparator ||
              c == s.ThousandSeparator))
            plain = false;
    // A group with other characters, such as "12,50 EUR", keeps its comma; TextToFloatDef turns it
    // into a point later.
    if (plain)
        group.replace(u',', u'.');
    if (group.count(s.ThousandSeparator) > 1)
        group.remove(group.indexOf(s.ThousandSeparator), 1);
    return group;
}

} // namespace

double CurrencyTextToFloat(const QString& text, double defaultValue)
{
    const TFormatSettings& s = FormatSettings::Current();
    QString t = WithoutCurrencyWord(text);
    if (!s.CurrencyString.isEmpty())
        t.remove(s.CurrencyString);
    // Dots go before commas become points, so the two cannot be confused: "1.250,50" becomes
    // "1250,50" and then "1250.50".
    t.remove(u'.');
    t = t.trimmed();
    if (t.isEmpty())
        return defaultValue;

    QString joined;
    QString group;
    for (const QChar c : t) {
        if (IsOperator(c)) {
            joined += NormaliseGroup(group, s) + c;
            group.clear();
        } else {
            group += c;
        }
    }
    joined += NormaliseGroup(group, s);

    QString kept;
    for (const QChar c : joined)
        if ((c >= u'0' && c <= u'9') || IsOperator(c) || c == s.DecimalSeparator || c == s.ThousandSeparator)
            kept += c;
    if (kept.isEmpty())
        return defaultValue;
    // Text that still has characters here but is no number gives 0, not the default.
    return TextToFloatDef(kept, 0);
}

QString CommasToPoints(const QString& text)
{
    QString out = text;
    out.replace(u',', u'.');
    return out;
}

int CountChar(QChar c, const QString& text, bool ignoreCase)
{
    return int(text.count(c, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive));
}

} // namespace FormatUtils
