/*
 * Checks FloatFormat::FormatFloat with one table of patterns, values and expected texts. Patterns
 * use a point for decimals and a comma for grouping, while the results carry the German signs.
 */
#include "platform/FloatFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(FloatFormat, Patterns)
{
    // Up to three sections, split by semicolons, serve positive, negative and zero values.
    // Rounding can add a group: 999.5 lies between 999 and the even 1000 and becomes "1.000".
    const struct {
        const char* pattern;
        double value;
        const char* text;
    } cases[] = {
        {"0.00", 2.5, "2,50"},
        {"0.00", -2.5, "-2,50"},
        {"#,##0.00", 1234567.891, "1.234.567,89"},
        {"#,##0", 999.5, "1.000"},
        {"#,##0", 12, "12"},
        {"0", 2.5, "2"},          // ties go to the even neighbour
        {"0", 3.5, "4"},
        {"#.##", 0.5, ",5"},
        {"#.##", 2, "2"},
        {"0.0#", 1.2, "1,2"},
        {"0.0#", 1.234, "1,23"},
        {"000", 7, "007"},
        {"0.00 €", 12.5, "12,50 €"},
        {"\"Nr. \"0", 42, "Nr. 42"},
        {"'#'0", 5, "#5"},
        {"0.00;(0.00)", -3, "(3,00)"},
        {"0.00;(0.00);'null'", 0, "null"},
        {"0.00;;'null'", -1, "-1,00"}, // an empty negative section falls back
        {"0.0", -0.01, "0,0"},        // rounds to zero: no sign
        {"", 1.5, "1,5"},             // the general form
        {"Summe", 1.5, "Summe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatFormat::FormatFloat(QString::fromUtf8(c.pattern), c.value), QString::fromUtf8(c.text))
            << c.pattern << " " << c.value;
}

} // namespace
