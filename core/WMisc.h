#pragma once
// Identifiers, the machine's MAC address, date arithmetic on day counts (day 0
// is 30 December 1899), file dates and small choose-by-flag helpers.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <functional>

namespace WMisc {

// Monday first; the language manager may replace them with translated words.
extern std::array<QString, 7> ShortDayNames;
extern std::array<QString, 7> LongDayNames;
extern const QString LineBreak;

// A new identifier: a fresh GUID's 16 bytes in memory order (the first three
// fields little-endian) as upper-case hex, the pairs joined by the separator;
// shortForm takes only the last 6 bytes. With the defaults: 32 hex digits.
QByteArray NewGUIDText(const QByteArray& separator = QByteArray(), bool shortForm = false);
// True for exactly 32 hex digits (either case), the form of every row's
// identifier: what a peer sends as one may become a file name only then.
bool IsGUIDText(QByteArrayView text);

// This machine's MAC address as 12 upper-case hex digits, the pairs joined by
// the separator. The first non-empty answer is kept for the rest of the process
// (later calls return it whatever separator they pass); an empty answer (no
// adapter) is not kept, so the next call asks again.
QByteArray GetMACAddress(const QByteArray& separator = QByteArray());

// For tests: where GetMACAddress asks for the 6 address bytes (nullptr: the
// machine's adapters), and forgetting the kept address.
void SetMACAddressQuery(std::function<QByteArray()> query);
void ClearMACAddressCache();

// The text cut into pairs of characters joined by the separator ("A1B2", ":"
// gives "A1:B2"); a last single character is dropped.
QByteArray JoinPairs(const QByteArray& text, const QByteArray& separator);

// The file's last-write time, or 0 when there is no such file.
double FileAgeToDateTime(const QString& fileName);
// Sets an existing file's last-write time; false when it cannot be opened for
// writing or the time cannot be set.
bool SetFileDateTime(const QString& fileName, double dateTime);

// 1 for Monday to 7 for Sunday; 0 for an invalid date.
int IsoDayOfWeek(double date);
// The year; 0 for an invalid date.
int GetYear(double date);
// The Monday of the date's week, the first day of its month, quarter and year,
// all without time of day; 0 for an invalid date.
double FirstDayOfWeek(double date);
double FirstDayOfMonth(double date);
double FirstDayOfQuarter(double date);
double FirstDayOfYear(double date);
// The quarter 1 to 4; a date of exactly 0 means today; 0 for an invalid date.
int QuarterOf(double date);
// The first day of the quarter written as "3/2024" or "2024/3" (any one
// separator character); 0 for anything else.
double QuarterTextToDate(const QByteArray& text);

QString IfThenStr(bool condition, const QString& a, const QString& b);
int IfThenInt(bool condition, int a, int b);
double IfThenFloat(bool condition, double a, double b);

// Lets the event loop handle the pending events once, when an application
// object exists. Prefer a timer: this re-enters the caller's own handlers.
void ProcessMessages();

} // namespace WMisc
