#pragma once
// Dates and times as day counts (day 0 is 30 December 1899, the fraction is the
// time of day; a negative day carries its time of day as a positive fraction
// below it, so -1.25 is 29 December 1899, 06:00), their conversion to and from
// Qt's types, and the date-time pattern language of the system's texts.
#include "platform/FormatSettings.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

namespace DateFormat {

constexpr int MSecsPerDay = 24 * 60 * 60 * 1000;
// 1 January 0001 and the last millisecond of 31 December 9999.
constexpr double MinDateTime = -693593.0;
constexpr double MaxDateTime = 2958465.99999999;

struct TDateTimeParts
{
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int MilliSecond = 0;
    int DayOfWeek = 0; // 1 Monday .. 7 Sunday
};

// The parts of a day count, rounded to the millisecond; nothing for values
// outside the years 1 to 9999 and for NaN or infinity.
std::optional<TDateTimeParts> Decode(double dateTime);
bool IsValid(double dateTime);

std::optional<double> TryEncodeDate(int year, int month, int day);
// Hours 0-23, minutes and seconds 0-59, milliseconds 0-999.
std::optional<double> TryEncodeTime(int hour, int minute, int second, int milliSecond = 0);
// A day and a time of day into one value (see the sign rule above).
double ComposeDateTime(double date, double time);

// Qt's types; an invalid QDate gives 0, an invalid QTime 0, a value out of
// range an invalid Qt value. QDateTime is read as its local wall-clock time.
double FromQDate(const QDate& date);
double FromQTime(const QTime& time);
double FromQDateTime(const QDateTime& dateTime);
QDate ToQDate(double dateTime);
QTime ToQTime(double dateTime);
QDateTime ToQDateTime(double dateTime);

// The value in the pattern language:
//   d dd        day without / with leading zero     ddd dddd  short / long day name
//   ddddd       the short date pattern              dddddd    the long date pattern
//   m mm        month (minutes right after h or hh)  mmm mmmm  short / long month name
//   yy yyyy     two- / four-digit year
//   h hh  n nn  s ss   hour, minute, second without / with leading zero
//   z zzz       milliseconds without / with leading zeros
//   t tt        the short / long time pattern
//   c           short date, then a blank and the long time unless it is midnight
//   am/pm a/p   12-hour clock with the marker as written; ampm: the settings' markers
//   /  :        the settings' date and time separators
//   '...' "..." literal text; every other character stands for itself.
// An empty pattern is "c". A value outside the valid range gives an empty text.
QString FormatDateTime(const QString& format, double dateTime,
                       const TFormatSettings& settings = FormatSettings::Current());

// "c", the short date pattern and the long time pattern.
QString DateTimeToStr(double dateTime, const TFormatSettings& settings = FormatSettings::Current());
QString DateToStr(double dateTime, const TFormatSettings& settings = FormatSettings::Current());
QString TimeToStr(double dateTime, const TFormatSettings& settings = FormatSettings::Current());

// A date typed in the order of the short date pattern: numbers of up to four
// digits joined by the date separator, blanks allowed around them. Two numbers
// are day and month of the current year; a year of one or two digits falls into
// the settings' two-digit year window around the current year.
std::optional<double> TryStrToDate(const QString& text,
                                   const TFormatSettings& settings = FormatSettings::Current());

// A time of day "h:n", "h:n:s" or "h:n:s,zzz" with the settings' time and
// decimal separators.
std::optional<double> TryStrToTime(const QString& text,
                                   const TFormatSettings& settings = FormatSettings::Current());

} // namespace DateFormat
