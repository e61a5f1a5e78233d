/*
 * Converts between numbers and text with std::to_chars and std::from_chars, which ignore the
 * process locale. Texts are built with "." and get the settings' separator in the last step.
 * Significant splits a value into rounded digits and a decimal exponent; FormatFixed uses them to
 * find where the precision ends, General to choose the notation. FloatToStrExact checks General's
 * text by reading it back with TryStrToFloat. The parsers trim blanks and give nullopt unless the
 * whole rest of the text is a number in range.
 */
#include "platform/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace NumberFormat {
namespace {

constexpr int kSignificantDigits = 15;
constexpr int kMaxDecimals = 18;

QString NonFinite(double value)
{
    // NaN must be tested first: it compares false with 0 and would come out as "INF".
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// The value rounded to 15 significant digits: the digits (without sign and
// point) and the decimal exponent of the first one.
struct TDecimal
{
    std::string Digits;
    int Exponent = 0;
};

// Lets to_chars round in scientific form and takes the text apart: 1234.5 becomes
// "1.23450000000000e+03", so Digits is "12345" plus ten zeros and Exponent is 3. The magnitude
// must be finite and without a sign, which would shift the positions.
TDecimal Significant(double magnitude, int digits = kSignificantDigits)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, digits - 1);
    const std::string text(buf, r.ptr);
    const auto e = text.find('e');
    TDecimal d;
    // With one digit there is no point, as in "5e+00", so the part after it is left out.
    d.Digits = text.substr(0, 1) + (e > 2 ? text.substr(2, e - 2) : std::string());
    d.Exponent = std::stoi(text.substr(e + 1));
    return d;
}

QString WithSeparator(const std::string& ascii, QChar decimalSeparator)
{
    QString out = QString::fromLatin1(ascii.data(), qsizetype(ascii.size()));
    out.replace(u'.', decimalSeparator);
    return out;
}

} // namespace

QString FormatFixed(double value, int decimals, const TFormatSettings& settings)
{
    if (!std::isfinite(value))
        return NonFinite(value);
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    std::string text;
    const double magnitude = std::fabs(value);
    // The exponent is taken after rounding: 999999999999999.9 rounds to 1E15 and counts as 15, not
    // 14.
    const int exponent = magnitude == 0 ? 0 : Significant(magnitude).Exponent;
    // Decimals that still carry significant digits; the rest are written as zeros.
    const int exactDecimals = std::min(decimals, std::max(0, kSignificantDigits - 1 - exponent));
    if (exponent >= kSignificantDigits) {
        // Integer digits beyond the precision of a double are noise: write zeros.
        const TDecimal d = Significant(magnitude);
        // The 15 digits reach down to 10^14, so 1.5E16 needs 16 - 14 = 2 more zeros.
        text = (value < 0 ? "-" : "") + d.Digits +
               std::string(size_t(d.Exponent - (kSignificantDigits - 1)), '0');
    } else {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, exactDecimals);
        text.assign(buf, r.ptr);
    }
    // 1234567890123.456 with 4 decimals has exponent 12, so 14 - 12 = 2 decimals are exact and two
    // zeros follow: "1234567890123,4600".
    if (decimals > exactDecimals) {
        if (exactDecimals == 0)
            text += '.';
        text.append(size_t(decimals - exactDecimals), '0');
    }
    // A negative value that rounds to zero has no sign.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return WithSeparator(text, settings.DecimalSeparator);
}

namespace {

// The general form with the given number of significant digits; the choice
// between fixed and exponent notation stays that of 15 digits.
QString General(double value, int digits, const TFormatSettings& settings)
{
    if (!std::isfinite(value))
        return NonFinite(value);
    if (value == 0)
        return QStringLiteral("0");
    TDecimal d = Significant(std::fabs(value), digits);
    // The first digit stays, so 100 is left with "1" and exponent 2.
    while (d.Digits.size() > 1 && d.Digits.back() == '0')
        d.Digits.pop_back();
    const int e = d.Exponent;
    const int n = int(d.Digits.size());
    std::string text = value < 0 ? "-" : "";
    // 0.00001 has exponent -5 and stays fixed; 0.000001 becomes "1E-6" and 10^15 becomes "1E15".
    if (e < -5 || e >= kSignificantDigits) {
        text.append(d.Digits, 0, 1);
        if (n > 1) {
            text += '.';
            text.append(d.Digits, 1);
        }
        text += 'E';
        text += std::to_string(e);
    } else if (e < 0) {
        // 0.05 has exponent -2, so one zero goes between the point and the "5".
        text += "0.";
        text.append(size_t(-e - 1), '0');
        text += d.Digits;
    } else if (n <= e + 1) {
        // 1200 has the digits "12" and exponent 3, so 3 + 1 - 2 = 2 zeros are put back.
        text += d.Digits + std::string(size_t(e + 1 - n), '0');
    } else {
        // 12.5 has the digits "125" and exponent 1, so the point goes after two digits.
        text += d.Digits.substr(0, size_t(e + 1)) + "." + d.Digits.substr(size_t(e + 1));
    }
    return WithSeparator(text, settings.DecimalSeparator);
}

} // namespace

QString FloatToStr(double value, const TFormatSettings& settings)
{
    return General(value, kSignificantDigits, settings);
}

QString FloatToStrExact(double value, const TFormatSettings& settings)
{
    // 17 significant digits always identify a double; fewer are tried first
    // so that ordinary values keep the short form.
    constexpr int kExactDigits = 17;
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0") : QStringLiteral("0");
    // 0.1 is done at 15 digits, while 0.1 + 0.2 goes on to 17 and gives "0,30000000000000004".
    for (int digits = kSignificantDigits;; ++digits) {
        QString text = General(value, digits, settings);
        if (digits == kExactDigits || !std::isfinite(value))
            return text;
        // Reading back can fail: the largest double rounded to 15 digits lies above the range, and
        // the loop then tries more digits.
        const std::optional<double> back = TryStrToFloat(text, settings.DecimalSeparator);
        if (back && std::memcmp(&*back, &value, sizeof value) == 0)
            return text;
    }
}

// Copies the text into the form from_chars reads, checking the grammar on the way. A leading "+"
// is dropped because from_chars refuses it, though it takes one in the exponent.
std::optional<double> TryStrToFloat(const QString& text, QChar decimalSeparator)
{
    const QString t = text.trimmed();
    std::string ascii;
    ascii.reserve(size_t(t.size()));
    qsizetype i = 0;
    auto digits = [&] {
        const qsizetype start = i;
        while (i < t.size() && t[i] >= u'0' && t[i] <= u'9')
            ascii += char(t[i++].unicode());
        return i - start;
    };
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        if (t[i] == u'-')
            ascii += '-';
        ++i;
    }
    qsizetype mantissa = digits();
    if (i < t.size() && t[i] == decimalSeparator) {
        ++i;
        ascii += '.';
        mantissa += digits();
    }
    // Digits on one side of the separator are enough: ",5" and "5," are numbers, "," alone is not.
    if (mantissa == 0)
        return std::nullopt;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        ascii += 'e';
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            ascii += char(t[i++].unicode());
        if (digits() == 0)
            return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;
    double value = 0;
    const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // A value out of range, such as 1E999, is refused and not turned into infinity.
    if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size())
        return std::nullopt;
    return value;
}

std::optional<double> TryStrToFloat(const QString& text, const TFormatSettings& settings)
{
    return TryStrToFloat(text, settings.DecimalSeparator);
}

std::optional<qint64> TryStrToInt64(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        negative = t[i++] == u'-';
    if (i == t.size())
        return std::nullopt;
    // Accumulate negatively so that the smallest value fits.
    qint64 value = 0;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return std::nullopt;
        const int digit = t[i].unicode() - u'0';
        // Tests for overflow before it happens. At -922337203685477580 a further 8 is accepted and
        // gives the smallest value, while a 9 moves the limit to -922337203685477579 and is
        // refused.
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The smallest value has no positive counterpart, so 9223372036854775808 without a minus
        // is refused.
        if (value == kMin)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<qint32> TryStrToInt(const QString& text)
{
    const auto value = TryStrToInt64(text);
    if (!value || *value < std::numeric_limits<qint32>::min() || *value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*value);
}

double RoundHalfEven(double value)
{
    // The default floating-point rounding mode is round-to-nearest-even, and
    // nothing in the system changes it.
    return std::nearbyint(value);
}

} // namespace NumberFormat
