// The birth date the patient editor reads from what the operator typed.
#include "client/model/PatientEditUtils.h"
#include "platform/DateFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(PatientEditUtilsTest, ABirthDateIsADayOfTheCalendarNotAfterTodayAndATwoDigitYearIsNeverInTheFuture)
{
    const double today = DateFormat::FromQDate(QDate(2026, 12, 14));
    struct TCase
    {
        const char* Typed;
        QDate Expected; // invalid: refused
    };
    const TCase cases[] = {
        {"14.03.1961", QDate(1961, 3, 14)},
        {" 14.03.1961 ", QDate(1961, 3, 14)},
        {"1.2.60", QDate(1960, 2, 1)},
        {"1.2.26", QDate(2026, 2, 1)},
        {"14.12.26", QDate(2026, 12, 14)},
        {"15.12.26", QDate(1926, 12, 15)},
        {"1.2.6", QDate(2006, 2, 1)},
        // 29 February 2000 is after today in no case, 1900 had none.
        {"29.02.00", QDate(2000, 2, 29)},
        {"31.02.2020", {}},
        {"30.02.60", {}},
        {"1.2.2060", {}},
        {"15.12.2026", {}},
        {"14.03.196", {}},
        {"31.12.1899", {}},
        {"14.0", {}},
        {"14.3.x", {}},
        {"Montag", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        const std::optional<double> read = PatientEditUtils::ReadBirthDate(QString::fromUtf8(c.Typed), today);
        if (!c.Expected.isValid()) {
            EXPECT_FALSE(read.has_value());
            continue;
        }
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(DateFormat::ToQDate(*read), c.Expected);
    }
    // A field emptied holds no date.
    EXPECT_EQ(PatientEditUtils::ReadBirthDate(QStringLiteral("  "), today), 0.0);

    // A day of 1900 that 2000 has is refused, not moved to another day.
    const double before2000 = DateFormat::FromQDate(QDate(1999, 12, 31));
    EXPECT_FALSE(PatientEditUtils::ReadBirthDate(QStringLiteral("29.02.00"), before2000).has_value());
}

} // namespace
