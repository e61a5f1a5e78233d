/*
 * Converts between day counts held in a double and calendar parts, Qt dates and times, and text.
 * Reading a value goes through Decode, which rounds to the millisecond in one place, so the Qt
 * conversions and the formatter agree on the day and the time. FormatDateTime hands the decoded
 * parts to TPatternWriter, which walks the pattern, calls itself for patterns named inside it and
 * collects the text in Out. In the other direction TScanner takes typed text apart, and
 * TryStrToDate and TryStrToTime sort the numbers into fields that TryEncodeDate and TryEncodeTime
 * check and encode.
 */
#include "platform/DateFormat.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace DateFormat {
namespace {

// Julian day number of day 0 (30 December 1899).
constexpr qint64 kJulianDayOfZero = 2415019;
constexpr qint64 kMinDay = -693593; // 1 January 0001
constexpr qint64 kMaxDay = 2958465; // 31 December 9999

} // namespace

std::optional<TDateTimeParts> Decode(double dateTime)
{
    // Guard before scaling: the product must stay an exact integer in a double.
    if (!std::isfinite(dateTime) || dateTime < double(kMinDay) - 1 || dateTime > double(kMaxDay) + 1)
        return std::nullopt;
    // The whole value is rounded to the millisecond (ties to even), so a time a
    // hair below midnight shows as the next day at 00:00.
    const auto msecs = static_cast<qint64>(std::nearbyint(dateTime * MSecsPerDay));
    // Division and remainder both cut toward zero, which is what the sign rule needs: -1.25 is
    // -108000000 ms, giving day -1 and a remainder of -21600000, whose size is 06:00. Rounding
    // down instead would give day -2.
    const qint64 day = msecs / MSecsPerDay;
    qint64 time = msecs % MSecsPerDay;
    if (time < 0)
        time = -time;
    // The guard above lets a day more through on either side, because -693593.25 is still 1
    // January 0001, 06:00. The exact limit can be checked only on the rounded day: a value just
    // below 2958466 may round up to it and is refused here.
    if (day < kMinDay || day > kMaxDay)
        return std::nullopt;
    const QDate date = QDate::fromJulianDay(kJulianDayOfZero + day);
    TDateTimeParts p;
    p.Year = date.year();
    p.Month = date.month();
    p.Day = date.day();
    p.DayOfWeek = date.dayOfWeek();
    p.Hour = int(time / 3600000);
    p.Minute = int(time / 60000 % 60);
    p.Second = int(time / 1000 % 60);
    p.MilliSecond = int(time % 1000);
    return p;
}

bool IsValid(double dateTime)
{
    return Decode(dateTime).has_value();
}

std::optional<double> TryEncodeDate(int year, int month, int day)
{
    // QDate also accepts years before 1 and after 9999, so the year needs its own check. 1 January
    // 1900 passes and gives 2.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return std::nullopt;
    return double(QDate(year, month, day).toJulianDay() - kJulianDayOfZero);
}

std::optional<double> TryEncodeTime(int hour, int minute, int second, int milliSecond)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || milliSecond < 0 ||
        milliSecond > 999)
        return std::nullopt;
    // At most 86399999, so the int cannot overflow and the result stays below 1. 06:00 is 21600000
    // ms and gives 0.25.
    const int msecs = ((hour * 60 + minute) * 60 + second) * 1000 + milliSecond;
    return double(msecs) / MSecsPerDay;
}

double ComposeDateTime(double date, double time)
{
    // The time moves a negative day further from zero, as Decode expects: day -1 with 0.25 becomes
    // -1.25. Adding would give -0.75, which reads as day 0, 18:00.
    return date < 0 ? date - time : date + time;
}

double FromQDate(const QDate& date)
{
    if (!date.isValid())
        return 0;
    // A valid QDate outside the years 1 to 9999 also ends as 0, which a caller cannot tell from 30
    // December 1899.
    return TryEncodeDate(date.year(), date.month(), date.day()).value_or(0);
}

double FromQTime(const QTime& time)
{
    if (!time.isValid())
        return 0;
    return double(time.msecsSinceStartOfDay()) / MSecsPerDay;
}

double FromQDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return 0;
    // Date and time must be joined by ComposeDateTime, not by a plain sum, for days before day 0.
    return ComposeDateTime(FromQDate(dateTime.date()), FromQTime(dateTime.time()));
}

QDate ToQDate(double dateTime)
{
    const auto p = Decode(dateTime);
    return p ? QDate(p->Year, p->Month, p->Day) : QDate();
}

QTime ToQTime(double dateTime)
{
    const auto p = Decode(dateTime);
    return p ? QTime(p->Hour, p->Minute, p->Second, p->MilliSecond) : QTime();
}

QDateTime ToQDateTime(double dateTime)
{
    const auto p = Decode(dateTime);
    if (!p)
        return QDateTime();
    return QDateTime(QDate(p->Year, p->Month, p->Day), QTime(p->Hour, p->Minute, p->Second, p->MilliSecond));
}

namespace {

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t AsciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

// Whether the text at pos starts with the (upper-case ASCII) word, ignoring case.
bool StartsWithNoCase(QStringView text, qsizetype pos, QStringView word)
{
    // Keeps the index below inside the text when the pattern ends in the middle of a word.
    if (pos + word.size() > text.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i)
        if (AsciiUpper(text[pos + i].unicode()) != word[i].unicode())
            return false;
    return true;
}

// Holds references to the parts and settings, so both must outlive the writer. Nested calls of
// Write share Out and FTwelveHours.
class TPatternWriter
{
public:
    TPatternWriter(const TDateTimeParts& parts, const TFormatSettings& settings) : P(parts), S(settings) {}

    // Patterns named inside patterns (c, t, ddddd ...) are expanded two levels deep
    // at most, so settings that name themselves cannot recurse forever.
    void Write(QStringView format, int level)
    {
        if (level > 2)
            return;
        char16_t lastToken = 0;
        qsizetype i = 0;
        while (i < format.size()) {
            const char16_t starter = format[i].unicode();
            char16_t token = AsciiUpper(starter);
            if (IsAsciiLetter(token)) {
                // Only letters change lastToken, so the separator in "h:mm" does not hide the hour
                // and mm means minutes. The token is then remembered as N, so a further m is a
                // month again. Each nested pattern starts without a last letter.
                if (token == u'M' && lastToken == u'H')
                    token = u'N';
                lastToken = token;
            }
            ++i;
            // How often the starter character repeats, itself included.
            auto count = [&] {
                // Compares the exact character, so a change of case ends the run: "dD" is two
                // single tokens. The call also moves i past the run, so a case that uses it must
                // call it exactly once.
                int n = 1;
                while (i < format.size() && format[i].unicode() == starter) {
                    ++i;
                    ++n;
                }
                return n;
            };
            switch (token) {
            case u'Y':
                // One or two letters give two digits (2005 as "05"), three or more give four.
                if (count() <= 2)
                    Number(P.Year % 100, 2);
                else
                    Number(P.Year, 4);
                break;
            case u'M': {
                const int n = count();
                if (n <= 2)
                    Number(P.Month, n);
                else
                    Out += n == 3 ? S.ShortMonthNames[P.Month - 1] : S.LongMonthNames[P.Month - 1];
                break;
            }
            case u'D': {
                const int n = count();
                if (n <= 2)
                    Number(P.Day, n);
                else if (n == 3)
                    Out += S.ShortDayNames[P.DayOfWeek % 7];
                else if (n == 4)
                    Out += S.LongDayNames[P.DayOfWeek % 7];
                else
                    Write(n == 5 ? S.ShortDateFormat : S.LongDateFormat, level + 1);
                break;
            }
            case u'H': {
                const int n = count();
                // i already stands behind the run of h, so the search does not meet this hour's
                // own letters.
                if (AmPmFollows(format, i))
                    FTwelveHours = true;
                int hour = P.Hour;
                if (FTwelveHours) {
                    // On the 12-hour clock 00 shows as 12, 12 stays 12 and 13 becomes 1.
                    if (hour == 0)
                        hour = 12;
                    else if (hour > 12)
                        hour -= 12;
                }
                Number(hour, std::min(n, 2));
                break;
            }
            case u'N':
                Number(P.Minute, std::min(count(), 2));
                break;
            case u'S':
                Number(P.Second, std::min(count(), 2));
                break;
            case u'Z':
                // The count is a minimum width: 7 ms is "7" for z and "007" for zzz, and 123 ms is
                // "123" for both.
                Number(P.MilliSecond, std::min(count(), 3));
                break;
            case u'T':
                Write(count() == 1 ? S.ShortTimeFormat : S.LongTimeFormat, level + 1);
                break;
            case u'C':
                // Called only to skip the rest of the run, so "cc" writes the value once.
                count();
                Write(S.ShortDateFormat, level + 1);
                // Milliseconds are not looked at: half a second past midnight still shows as the
                // date alone.
                if (P.Hour != 0 || P.Minute != 0 || P.Second != 0) {
                    Out += u' ';
                    Write(S.LongTimeFormat, level + 1);
                }
                break;
            case u'A':
                // i is already past the "a", and AmPm expects the marker's first character.
                i = AmPm(format, i - 1);
                break;
            case u'/':
                if (!S.DateSeparator.isNull())
                    Out += S.DateSeparator;
                break;
            case u':':
                if (!S.TimeSeparator.isNull())
                    Out += S.TimeSeparator;
                break;
            case u'\'':
            case u'"': {
                // The text runs to the next quote of the same kind, so the other kind can stand
                // inside it. Without a closing quote it runs to the end of the pattern.
                const qsizetype start = i;
                while (i < format.size() && format[i].unicode() != starter)
                    ++i;
                Out += format.mid(start, i - start);
                if (i < format.size())
                    ++i;
                break;
            }
            default:
                // Writes the character as it stands in the pattern, not its upper-case form in
                // token.
                Out += QChar(starter);
                break;
            }
        }
    }

    QString Out;

private:
    // Pads with zeros but never cuts: a value with more digits than asked for is written whole.
    void Number(int value, int digits) { Out += QString::number(value).rightJustified(digits, u'0'); }

    // An hour shows on the 12-hour clock when the next "a" or "h" after it (outside
    // quotes) begins an am/pm marker.
    static bool AmPmFollows(QStringView format, qsizetype pos)
    {
        bool quoted = false;
        for (; pos < format.size(); ++pos) {
            const char16_t c = AsciiUpper(format[pos].unicode());
            if (c == u'\'' || c == u'"')
                quoted = !quoted;
            else if (!quoted && c == u'H')
                return false;
            else if (!quoted && c == u'A')
                return StartsWithNoCase(format, pos, u"AM/PM") || StartsWithNoCase(format, pos, u"A/P") ||
                       StartsWithNoCase(format, pos, u"AMPM");
        }
        return false;
    }

    // Writes the marker that starts at pos and returns the position after it.
    qsizetype AmPm(QStringView format, qsizetype pos)
    {
        const bool pm = P.Hour >= 12;
        if (StartsWithNoCase(format, pos, u"AM/PM")) {
            // Copies the half that applies out of the pattern, which keeps its case: "am/pm" at
            // 15:00 writes "pm". Noon counts as PM, midnight as AM.
            Out += format.mid(pos + (pm ? 3 : 0), 2);
            FTwelveHours = true;
            return pos + 5;
        }
        if (StartsWithNoCase(format, pos, u"A/P")) {
            Out += format.mid(pos + (pm ? 2 : 0), 1);
            FTwelveHours = true;
            return pos + 3;
        }
        if (StartsWithNoCase(format, pos, u"AMPM")) {
            Out += pm ? S.TimePMString : S.TimeAMString;
            FTwelveHours = true;
            return pos + 4;
        }
        // An "a" that begins no marker is literal text.
        Out += format[pos];
        return pos + 1;
    }

    const TDateTimeParts& P;
    const TFormatSettings& S;
    // Once set it stays set, so hours written after a marker or a 12-hour hour, also in nested
    // patterns, use the 12-hour clock.
    bool FTwelveHours = false;
};

} // namespace

QString FormatDateTime(const QString& format, double dateTime, const TFormatSettings& settings)
{
    const auto parts = Decode(dateTime);
    if (!parts)
        return QString();
    TPatternWriter writer(*parts, settings);
    writer.Write(format.isEmpty() ? QStringView(u"c") : QStringView(format), 0);
    return writer.Out;
}

QString DateTimeToStr(double dateTime, const TFormatSettings& settings)
{
    return FormatDateTime(QStringLiteral("c"), dateTime, settings);
}

QString DateToStr(double dateTime, const TFormatSettings& settings)
{
    return FormatDateTime(settings.ShortDateFormat, dateTime, settings);
}

QString TimeToStr(double dateTime, const TFormatSettings& settings)
{
    return FormatDateTime(settings.LongTimeFormat, dateTime, settings);
}

namespace {

// Reads typed numbers and separators, skipping blanks before each.
class TScanner
{
public:
    explicit TScanner(QStringView text) : T(text) {}

    void SkipBlanks()
    {
        while (Pos < T.size() && T[Pos] == u' ')
            ++Pos;
    }

    // A number of 1 to maxDigits ASCII digits; digitCount tells how many there were.
    bool Number(int maxDigits, int& value, int& digitCount)
    {
        SkipBlanks();
        value = 0;
        digitCount = 0;
        while (Pos < T.size() && T[Pos] >= u'0' && T[Pos] <= u'9') {
            // Stopping at the limit also keeps value within an int. The digits before it are
            // already consumed, so a caller has to give up after a failure.
            if (++digitCount > maxDigits)
                return false;
            value = value * 10 + (T[Pos].unicode() - u'0');
            ++Pos;
        }
        return digitCount > 0;
    }

    // Consumes the character only when it matches, so a caller can use it to test for an optional
    // separator.
    bool Char(QChar c)
    {
        SkipBlanks();
        if (Pos < T.size() && T[Pos] == c) {
            ++Pos;
            return true;
        }
        return false;
    }

    bool AtEnd()
    {
        SkipBlanks();
        return Pos >= T.size();
    }

private:
    QStringView T;
    qsizetype Pos = 0;
};

enum class TDateOrder { DMY, MDY, YMD };

TDateOrder DateOrderOf(const QString& shortDateFormat)
{
    // The first d, m or y decides: "dd.mm.yyyy" is DMY and "yyyy-mm-dd" is YMD.
    for (const QChar c : shortDateFormat) {
        switch (AsciiUpper(c.unicode())) {
        case u'D':
            return TDateOrder::DMY;
        case u'M':
            return TDateOrder::MDY;
        case u'Y':
            return TDateOrder::YMD;
        default:
            break;
        }
    }
    return TDateOrder::MDY;
}

int CurrentYear()
{
    const auto today = Decode(Clock::Today());
    return today ? today->Year : 2000;
}

int ExpandTwoDigitYear(int year, int window)
{
    // The window starts this many years before the current one. With 2024 and a window of 50 it
    // begins in 1974: 74 becomes 1974, while 73 gives 1973, lies before the start and moves to
    // 2073. A window of 0 keeps the current century.
    const int centuryBase = CurrentYear() - window;
    year += centuryBase / 100 * 100;
    if (window > 0 && year < centuryBase)
        year += 100;
    return year;
}

} // namespace

std::optional<double> TryStrToDate(const QString& text, const TFormatSettings& settings)
{
    TScanner scan(text);
    int n1 = 0, n2 = 0, n3 = 0, len1 = 0, len2 = 0, len3 = 0;
    if (!scan.Number(4, n1, len1) || !scan.Char(settings.DateSeparator) || !scan.Number(4, n2, len2))
        return std::nullopt;
    const TDateOrder order = DateOrderOf(settings.ShortDateFormat);
    int year = 0, month = 0, day = 0;
    bool withYear = false;
    if (scan.Char(settings.DateSeparator))
        withYear = !scan.AtEnd(); // "5.3." is day and month with a closing separator
    if (withYear) {
        if (!scan.Number(4, n3, len3))
            return std::nullopt;
        int yearDigits = 0;
        switch (order) {
        case TDateOrder::DMY:
            day = n1, month = n2, year = n3, yearDigits = len3;
            break;
        case TDateOrder::MDY:
            month = n1, day = n2, year = n3, yearDigits = len3;
            break;
        case TDateOrder::YMD:
            year = n1, month = n2, day = n3, yearDigits = len1;
            break;
        }
        // The digits typed count, not just the value: "0050" is the year 50, while "50" goes
        // through the window.
        if (year <= 99 && yearDigits <= 2)
            year = ExpandTwoDigitYear(year, settings.TwoDigitYearCenturyWindow);
    } else {
        // Without a year, 29 February is accepted only when the current year is a leap year.
        year = CurrentYear();
        if (order == TDateOrder::DMY)
            day = n1, month = n2;
        else
            month = n1, day = n2;
    }
    // Text left after the last number makes the whole input invalid; trailing blanks do not.
    if (!scan.AtEnd())
        return std::nullopt;
    // The scanner limits only the number of digits, so a month of 13 or a day of 31 in April is
    // refused here.
    return TryEncodeDate(year, month, day);
}

std::optional<double> TryStrToTime(const QString& text, const TFormatSettings& settings)
{
    TScanner scan(text);
    int hour = 0, minute = 0, second = 0, msec = 0, len = 0;
    if (!scan.Number(2, hour, len) || !scan.Char(settings.TimeSeparator) || !scan.Number(2, minute, len))
        return std::nullopt;
    if (scan.Char(settings.TimeSeparator)) {
        // Unlike in a date, a closing separator is not accepted: "12:30:" fails for want of
        // seconds.
        if (!scan.Number(2, second, len))
            return std::nullopt;
        if (scan.Char(settings.DecimalSeparator)) {
            if (!scan.Number(3, msec, len))
                return std::nullopt;
            // ",5" is half a second, not five milliseconds.
            for (; len < 3; ++len)
                msec *= 10;
        }
    }
    if (!scan.AtEnd())
        return std::nullopt;
    return TryEncodeTime(hour, minute, second, msec);
}

} // namespace DateFormat
