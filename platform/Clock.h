#pragma once
// The local wall-clock time as a day count: day 0 is 30 December 1899, the
// fraction is the time of day. Tests can stop the clock at a chosen moment so
// that everything that depends on "now" or "today" is repeatable.

namespace Clock {

// The local date and time, to the millisecond.
double Now();

// Today's local date, without time of day.
double Today();

// For tests: Now() returns this value until ClearFixed().
void SetFixed(double dateTime);
void ClearFixed();
bool IsFixed();

} // namespace Clock

// For tests: the clock stands at the given moment for the lifetime of the object.
class TScopedFixedClock
{
public:
    explicit TScopedFixedClock(double dateTime);
    ~TScopedFixedClock();
    TScopedFixedClock(const TScopedFixedClock&) = delete;
    TScopedFixedClock& operator=(const TScopedFixedClock&) = delete;

private:
    bool FWasFixed;
    double FPrevious;
};
