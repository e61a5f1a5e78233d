/*
 * Turns typed or stored text into day counts and day counts back into text. CompleteDateText fills
 * in what an operator left out, while the BDT functions read fields of fixed layout. The byte
 * version of BDTDateToDateTime works out plain digits itself and hands dotted or blank-filled
 * values to the text version, so both must keep the same rules for repair and pivot. Separator and
 * field order come from the current format settings, which the byte version checks before it takes
 * its short way.
 */
#include "core/DateTimeUtils.h"

#include "core/StringsAndCharsUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/NumberFormat.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace DateTimeUtils {
namespace {

// The date written back in the short date form, or nothing when it cannot be read.
std::optional<QString> Normalised(const QString& text)
{
    const auto date = DateFormat::TryStrToDate(text);
    if (!date)
        return std::nullopt;
    return DateFormat::DateToStr(*date);
}

bool IsTwoAsciiDigits(QStringView text)
{
    return text.size() == 2 && text[0].isDigit() && text[1].isDigit() && text[0].unicode() < 0x80 &&
           text[1].unicode() < 0x80;
}

// Day, month and year, "." between them: then the short date form reads back
// "dd.mm.yyyy" as the digits it was made of.
bool ReadsDayMonthYearWithDots(const TFormatSettings& settings)
{
    if (settings.DateSeparator != u'.')
        return false;
    // The first day, month or year letter of the pattern decides: "dd.mm.yyyy" stops at "d" with
    // true, "yyyy.mm.dd" stops at "y" with false; other characters before it are passed over.
    for (const QChar c : settings.ShortDateFormat) {
        switch (c.unicode()) {
        case u'd':
        case u'D':
            return true;
        case u'm':
        case u'M':
        case u'y':
        case u'Y':
            return false;
        default:
            break;
        }
    }
    return false;
}

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

QString CompleteDateText(const QString& typed)
{
    if (StringsAndCharsUtils::HasLetter(typed))
        return typed;
    const QChar sep = FormatSettings::Current().DateSeparator;
    // Today as day, month, year with two-digit day and month.
    const QString today = DateFormat::DateToStr(Clock::Today());
    // The year starts at position 6 as long as today is written like "14.03.2025"; a short date
    // form of another shape would shift this and the mid(3) below.
    const QString year = today.mid(6, 4);
    if (!typed.contains(sep)) {
        switch (typed.size()) {
        case 1:
        case 2:
            // On 14.03.2025 "5" becomes "5.03.2025" and is then read back; "31" in a month of 30
            // days cannot be read, so the typed text is returned.
            return Normalised(typed + sep + today.mid(3)).value_or(typed);
        case 3:
            return typed.left(2) + sep + u'0' + typed[2] + sep + year;
        case 4:
            return typed.left(2) + sep + typed.mid(2, 2) + sep + year;
        case 6:
            // The century is fixed at 20 here, with no pivot: "051285" becomes 05.12.2085.
            return typed.left(2) + sep + typed.mid(2, 2) + sep + QStringLiteral("20") + typed.mid(4, 2);
        case 8:
            return typed.left(2) + sep + typed.mid(2, 2) + sep + typed.mid(4);
        default:
            break;
        }
    }
    return Normalised(typed).value_or(typed);
}

QString DateTimeToText(const QByteArray& format, double dateTime)
{
    // Written as a negated comparison so that NaN, for which > is false, also gives the empty
    // text. 0.01 of a day is 14.4 minutes.
    if (!(dateTime > 0.01))
        return QString();
    if (format.isEmpty())
        return DateFormat::DateTimeToStr(dateTime);
    return DateFormat::FormatDateTime(CodePage::AnsiToUnicode(format), dateTime);
}

double TextToDateDef(const QString& text)
{
    return DateFormat::TryStrToDate(text).value_or(0);
}

double BDTDateToDateTime(const QString& text, int pivot, bool repair)
{
    if (text.size() < 6)
        return 0;
    QString t = text;
    if (!t.contains(u'.')) {
        // The repairs work by position and so have to come before the dots go in; a value that
        // already has dots is not repaired. "00002024" first becomes "01002024", then "01012024".
        if (repair) {
            if (t == u"00000000")
                t = QStringLiteral("01011901");
            if (t.startsWith(u"00"))
                t.replace(0, 2, QStringLiteral("01"));
            if (QStringView(t).mid(2, 2) == u"00")
                t.replace(2, 2, QStringLiteral("01"));
        }
        // The year part takes two to four characters and drops those from the ninth on: "150324"
        // becomes "15.03.24".
        t = t.left(2) + u'.' + t.mid(2, 2) + u'.' + t.mid(4, 4);
    }
    const qsizetype first = t.indexOf(u'.');
    const qsizetype second = first < 0 ? -1 : t.indexOf(u'.', first + 1);
    if (second >= 0) {
        const QString yearText = t.mid(second + 1);
        // With pivot 30, "85" becomes 1985 and "24" becomes 2024; the pivot itself, "30", becomes
        // 2030.
        if (IsTwoAsciiDigits(yearText)) {
            const int yy = yearText.toInt();
            t = t.left(second + 1) + (yy > pivot ? QStringLiteral("19") : QStringLiteral("20")) + yearText;
        }
    }
    return TextToDateDef(t);
}

double BDTDateToDateTime(QByteArrayView text, int pivot, bool repair)
{
    if (text.size() < 6)
        return 0;
    const auto asText = [&] {
        return BDTDateToDateTime(CodePage::AnsiToUnicode(text.toByteArray()), pivot, repair);
    };
    // The direct way below fixes the order day, month, year; under another date form the text
    // version has to read the value by that form.
    if (!ReadsDayMonthYearWithDots(FormatSettings::Current()))
        return asText();
    // Without a dot only the first eight characters become "dd.mm.yyyy", with
    // one the value is read as it stands. The short date form reads nothing
    // but digits, blanks and dots: a value with anything else in those
    // characters, as most damaged ones have, is no date.
    const bool dotted = text.contains('.');
    const qsizetype head = dotted ? text.size() : std::min<qsizetype>(text.size(), 8);
    const auto first = text.begin();
    if (!std::all_of(first, first + head,
                     [dotted](char c) { return IsAsciiDigit(c) || c == ' ' || (dotted && c == '.'); }))
        return 0;
    if (dotted || !std::all_of(first, first + head, IsAsciiDigit))
        return asText();
    const auto number = [&](qsizetype from, qsizetype count) {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    int day = number(0, 2);
    int month = number(2, 2);
    // Here head lies between 6 and 8, so the year has two to four digits; the pivot applies to two
    // digits alone.
    const qsizetype yearDigits = head - 4;
    int year = number(4, yearDigits);
    if (repair) {
        if (text == "00000000")
            day = 1, month = 1, year = 1901;
        day = day == 0 ? 1 : day;
        month = month == 0 ? 1 : month;
    }
    if (yearDigits == 2)
        year += year > pivot ? 1900 : 2000;
    return DateFormat::TryEncodeDate(year, month, day).value_or(0);
}

std::optional<double> BDTTimeToDateTime(const QString& text)
{
    QString t = text;
    t.remove(u':');
    t.remove(u',');
    t.remove(u'.');
    // The length counts after the separators are gone: "12:30:45" leaves six digits, while "8:30"
    // leaves three and so gives 0.
    if (t.size() != 4 && t.size() != 6)
        return 0.0;
    int parts[3] = {0, 0, 0};
    for (qsizetype i = 0; i < t.size(); i += 2) {
        const QStringView part = QStringView(t).mid(i, 2);
        if (!IsTwoAsciiDigits(part))
            return std::nullopt;
        parts[i / 2] = part.toInt();
    }
    return DateFormat::TryEncodeTime(parts[0], parts[1], parts[2]);
}

QString DurationText(bool daysOnly, double a, double b)
{
    // Values outside the calendar (or NaN) have no duration to tell.
    if (!DateFormat::IsValid(a) || !DateFormat::IsValid(b))
        return QString();
    const double later = std::max(a, b);
    const double earlier = std::min(a, b);
    if (daysOnly) {
        // From 18:00 to 06:00 the next day is 1.25 when counted from the start of the earlier day,
        // so it reads "1 Tag" although twelve hours lie between.
        const double days = later - std::trunc(earlier);
        if (std::trunc(days) < 1)
            return QStringLiteral("ganztägig");
        return StringsAndCharsUtils::CountWithNoun(int(NumberFormat::RoundHalfEven(days)),
                                                   QStringLiteral("Tag"), QStringLiteral("Tage"));
    }
    // Split in whole milliseconds, so that binary fractions of a day do not turn
    // exact minutes into 59 seconds.
    const auto msecs = static_cast<qint64>(std::nearbyint((later - earlier) * DateFormat::MSecsPerDay));
    const qint64 days = msecs / DateFormat::MSecsPerDay;
    qint64 hours = msecs / 3600000 % 24;
    qint64 minutes = msecs / 60000 % 60;
    qint64 seconds = msecs / 1000 % 60;
    // Has to come before the rule below, which would turn 59:59 into 60 minutes. 1:59:59 becomes
    // two hours.
    if (minutes == 59 && seconds == 59) {
        minutes = 0;
        seconds = 0;
        ++hours;
    }
    // 59 seconds count as one more minute.
    if (seconds == 59) {
        seconds = 0;
        ++minutes;
    }
    const struct
    {
        qint64 Count;
        const char* Singular;
        const char* Plural;
    } units[] = {{days, "Tag", "Tage"},
                 {hours, "Stunde", "Stunden"},
                 {minutes, "Minute", "Minuten"},
                 {seconds, "Sekunde", "Sekunden"}};
    QStringList parts;
    for (const auto& unit : units)
        if (unit.Count > 0)
            parts << StringsAndCharsUtils::CountWithNoun(int(unit.Count), QString::fromUtf8(unit.Singular),
                                                         QString::fromUtf8(unit.Plural));
    return parts.join(QStringLiteral(", "));
}

} // namespace DateTimeUtils
