/*
 * Converts between a value kept as text bytes and numbers, booleans, dates and binary data. The
 * setters write their result into fValue, and the getters parse it again on each call, so no typed
 * copy can go stale. Booleans and floating-point numbers follow the configuration from
 * EffectiveOptions, while binary transfer follows a mode held in the value itself. Bad text is
 * handled by type: the integer getters fall back to a default, whereas date and time parsing can
 * throw.
 */
#include "persistence/XMLLibValue.h"

#include "core/BASE64Codec.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/NumberFormat.h"

#include <QIODevice>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace XMLLib {

// Accepts leading spaces, one optional sign and then digits to the end, so a trailing blank makes
// it fail. AValue is written only on success.
bool TextToInt64(const QByteArray& AText, std::int64_t& AValue)
{
    qsizetype i = 0;
    const qsizetype n = AText.size();
    while (i < n && AText[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (AText[i] == '+' || AText[i] == '-'))
        negative = AText[i++] == '-';
    if (i >= n)
        return false;
    // Accumulate as a negative number so that the smallest value fits.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; i < n; ++i) {
        const char c = AText[i];
        if (c < '0' || c > '9')
            return false;
        const int digit = c - '0';
        // Tests before multiplying, because signed overflow is undefined. The division truncates
        // toward zero: after -922337203685477580 the digit 8 still passes and gives exactly kMin,
        // while 9 makes the bound -922337203685477579 and is refused.
        if (value < (kMin + digit) / 10)
            return false;
        value = value * 10 - digit;
    }
    if (!negative) {
        // kMin has no positive counterpart, so 9223372036854775808 without a minus sign is refused
        // rather than negated.
        if (value == kMin)
            return false;
        value = -value;
    }
    AValue = value;
    return true;
}

namespace {

// Digits only; -1 when the text holds anything else.
int Digits(const QByteArray& AText)
{
    if (AText.isEmpty())
        return -1;
    int value = 0;
    for (char c : AText) {
        if (c < '0' || c > '9')
            return -1;
        // Callers pass at most four characters, so this cannot overflow.
        value = value * 10 + (c - '0');
    }
    return value;
}

// Lets a month or day of 0 or -1 through on purpose: TextToDate later turns 0 into 1 and rejects
// -1. A year of -1 already fails here.
bool InRange(int year, int month, int day)
{
    return month <= 12 && day <= 31 && year >= 1001 && year <= 2999;
}

} // namespace

// Picks the layout by length and separator position. Text of no known layout or with non-digits
// gives 0.0, but numbers that reach TryEncodeDate and are turned down there throw.
double TextToDate(const QByteArray& AText)
{
    const QByteArray t = AText.trimmed();
    const qsizetype n = t.size();
    int year = 0;
    int month = 0;
    int day = 0;
    if (n == 10 && t[2] == '.' && t[5] == '.') {
        day = Digits(t.mid(0, 2));
        month = Digits(t.mid(3, 2));
        year = Digits(t.mid(6, 4));
    } else if (n == 6) {
        day = Digits(t.mid(0, 2));
        month = Digits(t.mid(2, 2));
        year = Digits(t.mid(4, 2));
        // Two-digit years pivot at 50: 150349 is 15 March 2049, and 150350 is 15 March 1950. The
        // check keeps the -1 of a failed parse from becoming a plausible year.
        if (year >= 0)
            year += year < 50 ? 2000 : 1900;
        if (!InRange(year, month, day))
            return 0.0;
    } else if (n == 8) {
        year = Digits(t.mid(0, 4));
        month = Digits(t.mid(4, 2));
        day = Digits(t.mid(6, 2));
        // Year first is tried before day first. 15032024 reads as year 1503, month 20, fails and
        // is read again as 15 March 2024. Day-first dates with years from 1300 on always get here,
        // as their century lands in the month place.
        if (!InRange(year, month, day)) {
            day = Digits(t.mid(0, 2));
            month = Digits(t.mid(2, 2));
            year = Digits(t.mid(4, 4));
        }
        if (!InRange(year, month, day))
            return 0.0;
    } else if (n >= 10 && t[4] == '-' && t[7] == '-') {
        year = Digits(t.mid(0, 4));
        month = Digits(t.mid(5, 2));
        day = Digits(t.mid(8, 2));
    } else {
        return 0.0;
    }
    if (year < 0 || month < 0 || day < 0 || year == 0)
        return 0.0;
    // A missing month or day, given as 00, counts as the first: 2024-00-00 becomes 1 January 2024.
    const std::optional<double> date =
        DateFormat::TryEncodeDate(year, month == 0 ? 1 : month, day == 0 ? 1 : day);
    if (!date)
        throw std::invalid_argument("Invalid argument to date encode");
    return *date;
}

double TextToTime(const QByteArray& AText)
{
    const QByteArray t = AText.trimmed();
    if (t.isEmpty())
        return 0.0;
    int hour = -1;
    int minute = -1;
    int second = 0;
    // Any other layout leaves hour at -1, which leads to the exception below. In the longer form
    // whatever follows the seconds is ignored, so 10:30:45.5 gives second 45.
    if (t.size() == 5 && t[2] == ':') {
        hour = Digits(t.mid(0, 2));
        minute = Digits(t.mid(3, 2));
    } else if (t.size() >= 8 && t[2] == ':' && (t[5] == ':' || t[5] == '.')) {
        hour = Digits(t.mid(0, 2));
        minute = Digits(t.mid(3, 2));
        second = Digits(t.mid(6, 2));
    }
    const std::optional<double> time =
        hour < 0 || minute < 0 || second < 0 ? std::nullopt : DateFormat::TryEncodeTime(hour, minute, second);
    if (!time)
        throw std::runtime_error(QStringLiteral("'%1' ist kein gültiges XML-Zeitformat")
                                     .arg(CodePage::AnsiToUnicode(t))
                                     .toStdString());
    return *time;
}

} // namespace XMLLib

TXMLValue::TXMLValue(const QByteArray& AValue, bool AUseCDATA) : fValue(AValue), fUseCDATA(AUseCDATA) {}

const TXMLLibConfig& TXMLValue::EffectiveOptions() const
{
    return fOptions ? *fOptions : TXMLLibConfig::Defaults();
}

bool TXMLValue::NeedsCDATA() const
{
    return fValue.contains('\t') || fValue.contains('\n') || fValue.contains('\r');
}

// Copies text, CDATA flag and binary mode, but not fOptions: the target keeps converting by its
// own configuration.
void TXMLValue::Assign(const TXMLValue* AValue)
{
    if (!AValue) {
        Clear();
        fBinaryValueMode = EffectiveOptions().DefaultBinaryValueMode;
        return;
    }
    fValue = AValue->fValue;
    fUseCDATA = AValue->fUseCDATA;
    fBinaryValueMode = AValue->fBinaryValueMode;
}

void TXMLValue::Clear()
{
    fValue.clear();
    fUseCDATA = false;
}

void TXMLValue::SetOptions(TXMLLibConfig* AOptions)
{
    if (!AOptions)
        return;
    // The configuration is referenced, not copied, so it must outlive its use here. The binary
    // mode is taken over once, and a later change of the default does not reach this value.
    fOptions = AOptions;
    fBinaryValueMode = AOptions->DefaultBinaryValueMode;
}

void TXMLValue::SetAsInteger(std::int32_t AValue)
{
    fValue = QByteArray::number(AValue);
}

std::int32_t TXMLValue::AsIntegerDefault(std::int32_t ADefault) const
{
    std::int64_t v = 0;
    if (!XMLLib::TextToInt64(fValue, v) || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return ADefault;
    return std::int32_t(v);
}

void TXMLValue::SetAsInt64(std::int64_t AValue)
{
    fValue = QByteArray::number(qint64(AValue));
}

std::int64_t TXMLValue::AsInt64Default(std::int64_t ADefaultValue) const
{
    std::int64_t v = 0;
    return XMLLib::TextToInt64(fValue, v) ? v : ADefaultValue;
}

std::uint32_t TXMLValue::AsLongWord() const
{
    std::int64_t v = 0;
    // Keeps the low 32 bits without a range check, unlike AsIntegerDefault: -1 gives 4294967295.
    return XMLLib::TextToInt64(fValue, v) ? std::uint32_t(std::uint64_t(v)) : 0;
}

void TXMLValue::SetAsLongWord(std::uint32_t AValue)
{
    fValue = QByteArray::number(AValue);
}

bool TXMLValue::AsBoolean() const
{
    const QString text = CodePage::AnsiToUnicode(fValue);
    // In each pair, index 0 is the false text and index 1 the true one; the first match in list
    // order decides. Text matching no pair counts as true only if it is a non-zero 32-bit integer.
    for (const TBoolEvaluationPair& pair : EffectiveOptions().BooleanEvaluationStrings) {
        if (text.compare(pair[1], Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(pair[0], Qt::CaseInsensitive) == 0)
            return false;
    }
    return AsIntegerDefault(0) != 0;
}

void TXMLValue::SetAsBoolean(bool AValue)
{
    const TXMLLibConfig& options = EffectiveOptions();
    const std::int32_t index = options.BooleanEvaluationStringIndex;
    if (index >= 0 && std::size_t(index) < options.BooleanEvaluationStrings.size())
        fValue =
            CodePage::UnicodeToAnsi(options.BooleanEvaluationStrings[std::size_t(index)][AValue ? 1 : 0]);
    else
        fValue = AValue ? "1" : "0";
}

double TXMLValue::AsDouble() const
{
    return TryAsDouble().value_or(0.0);
}

std::optional<double> TXMLValue::TryAsDouble() const
{
    const TXMLLibConfig& options = EffectiveOptions();
    QString text = CodePage::AnsiToUnicode(fValue);
    // Lenient mode maps both point and comma to the configured separator, so 1.5 and 1,5 read
    // alike. Neither can then group thousands: 1.234,5 ends up with two decimal separators.
    if (!options.UseStrictFormatSettings) {
        const QChar separator = options.FormatSettings.DecimalSeparator;
        text.replace(u'.', separator);
        text.replace(u',', separator);
    }
    return NumberFormat::TryStrToFloat(text, options.FormatSettings);
}

void TXMLValue::SetAsDouble(double AValue)
{
    fValue = CodePage::UnicodeToAnsi(NumberFormat::FloatToStr(AValue, EffectiveOptions().FormatSettings));
}

double TXMLValue::AsDateTime() const
{
    const double date = XMLLib::TextToDate(fValue);
    // The date takes the first ten characters, so 2024-03-15T10:30 leaves T10:30. For shorter text
    // mid returns nothing and the date stands alone.
    const QByteArray rest = fValue.trimmed().mid(10).trimmed();
    if (rest.isEmpty())
        return date;
    if (rest[0] != 'T')
        throw std::runtime_error(QStringLiteral("'%1' ist kein gültiges XML-Zeit-Format")
                                     .arg(CodePage::AnsiToUnicode(rest))
                                     .toStdString());
    return DateFormat::ComposeDateTime(date, XMLLib::TextToTime(rest.mid(1)));
}

void TXMLValue::SetAsDateTime(double AValue)
{
    if (!DateFormat::IsValid(AValue))
        return;
    double whole = 0;
    const double fraction = std::modf(AValue, &whole);
    QString text;
    // A part that is zero is left out: whole days give a date only, and a bare fraction gives a
    // time only. If both are zero, fValue stays as it was.
    if (whole != 0)
        text = DateFormat::FormatDateTime(QStringLiteral("yyyy-mm-dd"), AValue);
    if (fraction != 0) {
        if (!text.isEmpty())
            text += u'T';
        text += DateFormat::FormatDateTime(QStringLiteral("hh:nn:ss"), AValue);
    }
    if (!text.isEmpty())
        fValue = CodePage::UnicodeToAnsi(text);
}

QByteArray TXMLValue::AsBinary() const
{
    return BASE64Codec::Base64DecodeStr(fValue);
}

void TXMLValue::SetAsBinary(const QByteArray& AValue)
{
    fValue = BASE64Codec::Base64EncodeStr(AValue);
}

bool TXMLValue::SetBinaryValue(QIODevice* AValueData)
{
    if (!AValueData)
        return false;
    // Only the bytes from the current position on are taken; the caller must rewind the device to
    // store all of it.
    const qint64 n = AValueData->size() - AValueData->pos();
    if (n < 1) {
        fValue.clear();
        return true;
    }
    // Checked before reading, so a refused mode leaves the device position alone.
    if (fBinaryValueMode != bvmHex && fBinaryValueMode != bvmBASE64)
        return false;
    const QByteArray bytes = AValueData->read(n);
    fValue = fBinaryValueMode == bvmHex ? bytes.toHex().toUpper() : BASE64Codec::Base64EncodeStr(bytes);
    return true;
}

bool TXMLValue::GetBinaryValue(QIODevice* AValueData) const
{
    if (!AValueData)
        return false;
    if (fValue.isEmpty())
        return true;
    QByteArray bytes;
    if (fBinaryValueMode == bvmHex) {
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            return -1;
        };
        bytes.reserve(fValue.size() / 2);
        // Each pair of digits makes one byte, 4A giving 4 * 16 + 10 = 74. An odd last digit is
        // dropped, and the first bad pair ends decoding, with the bytes before it still written.
        for (qsizetype i = 0; i + 1 < fValue.size(); i += 2) {
            const int hi = nibble(fValue[i]);
            const int lo = nibble(fValue[i + 1]);
            if (hi < 0 || lo < 0)
                break;
            bytes.append(char(hi * 16 + lo));
        }
    } else if (fBinaryValueMode == bvmBASE64) {
        bytes = BASE64Codec::Base64DecodeStr(fValue);
    } else {
        return false;
    }
    // A short write counts as failure, though part of the data may already be in the device.
    return AValueData->write(bytes) == bytes.size();
}
