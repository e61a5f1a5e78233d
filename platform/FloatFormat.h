#pragma once
// Numbers in a display pattern of the form "#,##0.00": the pattern language of
// user-defined number columns. Separators come from the format settings, never
// from the process locale.
#include "platform/FormatSettings.h"

#include <QString>

namespace FloatFormat {

// The value in the pattern:
//   0      a digit, written also when it is a leading or trailing zero
//   #      a digit, left out when it is a leading or trailing zero
//   .      where the decimal separator goes (the first one counts)
//   ,      anywhere before it: thousands separators in the integer part
//   "..." '...'   literal text; any other character stands for itself
//   ;      separates sections: positive;negative;zero. A negative value in its
//          own section is written without sign, an empty section falls back to
//          the first.
// Text before the first digit placeholder leads the number, text after the
// last one follows it; a section without digit placeholders is its text alone.
// An empty pattern gives the general form of NumberFormat::FloatToStr. Ties in rounding go to the
// even neighbour, as everywhere in the system.
QString FormatFloat(const QString& pattern, double value,
                    const TFormatSettings& settings = FormatSettings::Current());

} // namespace FloatFormat
