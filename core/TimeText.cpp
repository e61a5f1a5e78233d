/*
 * Turns the local clock into a day count from 30 December 1899, with the time as a fraction of a
 * day, and such a count into text. A fixed value, once set, replaces the clock in Now until it is
 * cleared; Format works only on the number it is given.
 */
#include "core/TimeText.h"

#include <QDateTime>

#include <cmath>
#include <optional>

namespace TimeText {

namespace {
std::optional<double> fixedNow;
const QDate Origin(1899, 12, 30);
} // namespace

double Now()
{
    if (fixedNow)
        return *fixedNow;
    // Date and time come from one reading, so midnight cannot fall between them.
    const QDateTime now = QDateTime::currentDateTime();
    return double(Origin.daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

void SetFixed(double dateTime)
{
    fixedNow = dateTime;
}

void ClearFixed()
{
    fixedNow.reset();
}

QString Format(const QString& pattern, double dateTime)
{
    // floor keeps the fraction from going negative: -0.25 is 18:00 on 29 December 1899.
    double days = std::floor(dateTime);
    qint64 ms = std::llround((dateTime - days) * 86400000.0);
    // Rounding can reach a full day, which QTime cannot hold: 1.9999999999 becomes day 2 at 00:00.
    if (ms >= 86400000) {
        days += 1;
        ms -= 86400000;
    }
    const QDate date = Origin.addDays(qint64(days));
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms));
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    QString out;
    // The branches advance i themselves. "mm" is the month and "nn" the minute: 2.5 in "dd.mm.yyyy
    // hh:nn" gives "01.01.1900 12:00".
    for (int i = 0; i < pattern.size();) {
        const QStringView rest = QStringView(pattern).mid(i);
        if (rest.startsWith(u"yyyy")) {
            out += QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
            i += 4;
        } else if (rest.startsWith(u"zzz")) {
            out += QStringLiteral("%1").arg(time.msec(), 3, 10, QLatin1Char('0'));
            i += 3;
        } else if (rest.startsWith(u"mm")) {
            out += two(date.month());
            i += 2;
        } else if (rest.startsWith(u"dd")) {
            out += two(date.day());
            i += 2;
        } else if (rest.startsWith(u"hh")) {
            out += two(time.hour());
            i += 2;
        } else if (rest.startsWith(u"nn")) {
            out += two(time.minute());
            i += 2;
        } else if (rest.startsWith(u"ss")) {
            out += two(time.second());
            i += 2;
        } else {
            out += pattern.at(i);
            ++i;
        }
    }
    return out;
}

} // namespace TimeText
