#pragma once
// Numbers to and from text with the settings' decimal separator, independent of
// the process locale. Ties in rounding go to the even neighbour.
#include "platform/FormatSettings.h"

#include <QString>
#include <optional>

namespace NumberFormat {

// The value with the given number of decimals (0 to 18), no thousands
// separators: 0.05 with 2 decimals is "0,05". Digits beyond the 15 significant
// digits a double holds are written as zeros. NaN and infinity give "NAN",
// "INF" and "-INF".
QString FormatFixed(double value, int decimals, const TFormatSettings& settings = FormatSettings::Current());

// The shortest general form with at most 15 significant digits: fixed notation
// for values from 0.00001 up to 15 integer digits, else "1,5E20" or "1E-6".
QString FloatToStr(double value, const TFormatSettings& settings = FormatSettings::Current());
// The same form with as many significant digits (up to 17) as it takes to read
// back exactly the same double; "0" and "-0" keep the sign of zero.
QString FloatToStrExact(double value, const TFormatSettings& settings = FormatSettings::Current());

// A number written with an optional sign, digits, the decimal separator and an
// optional exponent ("E" or "e", optional sign, digits); blanks around it are
// allowed, thousands separators are not.
std::optional<double> TryStrToFloat(const QString& text, QChar decimalSeparator);
std::optional<double> TryStrToFloat(const QString& text,
                                    const TFormatSettings& settings = FormatSettings::Current());

// A decimal integer with an optional sign; blanks around it are allowed.
std::optional<qint32> TryStrToInt(const QString& text);
std::optional<qint64> TryStrToInt64(const QString& text);

// The nearest whole number; halves go to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);

} // namespace NumberFormat
