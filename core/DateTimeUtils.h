#pragma once
// Dates typed by operators, date-time display texts, the date and time fields of
// xDT files, and time spans. Values are day counts (day 0 is 30 December 1899,
// the fraction is the time of day).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace DateTimeUtils {

// Time spans in days.
constexpr double OneSecond = 1.0 / 86400;
constexpr double HalfSecond = 0.5 / 86400;
constexpr double ThreeSeconds = 3.0 / 86400;
constexpr double FiveSeconds = 5.0 / 86400;
constexpr double TenSeconds = 10.0 / 86400;
constexpr double ThirtySeconds = 30.0 / 86400;
constexpr double OneMinute = 1.0 / 1440;
constexpr double TwoMinutes = 2.0 / 1440;
constexpr double FiveMinutes = 5.0 / 1440;
constexpr double TenMinutes = 10.0 / 1440;
constexpr double OneHour = 1.0 / 24;
constexpr double TwoHours = 2.0 / 24;
// 23:59:59, the last second of a day.
constexpr double LastSecondOfDay = 86399.0 / 86400;
constexpr double January1st1900 = 2;
constexpr double December31st2199 = 109574;

// Completes a date the operator typed, against today's date: "5" is the 5th of
// this month, "123" 12 March of this year (on a March day), "0512" 5 December of
// this year, "051224" and "05122024" 5 December 2024; a readable date is
// written in the short date form. A text with a letter, or one that cannot be
// read, stays as typed.
QString CompleteDateText(const QString& typed);

// Empty for values of 0.01 or less (no date set) and for values outside the
// calendar; else the value in the pattern (an 8-bit text; "/" and ":" stand for
// the date and time separators), or in the default date-time form when the
// pattern is empty.
QString DateTimeToText(const QByteArray& format, double dateTime);

// The date read in the short date format, or 0.
double TextToDateDef(const QString& text);

// A date from an xDT date field: "ddmmyyyy", "ddmmyy" or with dots. A two-digit
// year above the pivot lies in the 1900s, else in the 2000s. With repair,
// "00000000" is 1 January 1901 and a day or month "00" counts as "01". Texts
// shorter than 6 characters and impossible dates give 0.
double BDTDateToDateTime(const QString& text, int pivot, bool repair);
// The same over the 8-bit text of an xDT value. A value that begins with eight
// digits (or is six or seven digits) and holds no dot, nearly every date in a
// file, is read without making a text for it.
double BDTDateToDateTime(QByteArrayView text, int pivot, bool repair);

// A time of day from an xDT time field: "hhnn" or "hhnnss", ":" "," and "."
// ignored. Any other length gives 0; a part that is no number or out of range
// gives nothing (the caller reports it).
std::optional<double> BDTTimeToDateTime(const QString& text);

// The time between two moments as German text ("1 Tag, 2 Stunden, 5 Minuten");
// with daysOnly whole days counted from the start of the earlier day, or
// "ganztägig" within one day. Empty for two equal moments and for values
// outside the calendar.
QString DurationText(bool daysOnly, double a, double b);

} // namespace DateTimeUtils
