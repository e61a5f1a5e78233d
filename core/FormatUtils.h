#pragma once
// Numbers to and from the texts operators type and read: decimal comma or
// point, thousands separators and a leading currency word are tolerated. The
// separators are those of the format settings in force (German).
#include <QString>

namespace FormatUtils {

QString IntToText(int value);

// The text without its first two "." (thousands dots) as a decimal integer;
// the default when the rest is not one (blanks around it are allowed).
int TextToIntDef(const QString& text, int defaultValue);

// Keeps only the characters * + , - . / and digits; when the text holds the
// decimal separator, thousands separators followed by at least three characters
// are removed; then "," counts as the decimal point. "1.234,56" gives 1234.56,
// "12,5" and "12.5" give 12.5; anything unreadable gives the default.
double TextToFloatDef(const QString& text, double defaultValue);

// The value with that many decimals and the decimal separator; with cut (and
// digits above 0) trailing zeros and then a trailing separator are removed.
// The width has no effect.
QString FloatToTextDigits(int width, int digits, bool cut, double value);

// An amount text ("SFR. 1.250,50", "12,50 €") to a number; the default when it
// holds no number. A calculation such as "10+5" gives 0.
double CurrencyTextToFloat(const QString& text, double defaultValue);

QString CommasToPoints(const QString& text);
int CountChar(QChar c, const QString& text, bool ignoreCase);

} // namespace FormatUtils
