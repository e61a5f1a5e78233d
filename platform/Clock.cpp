#include "platform/Clock.h"

#include "platform/DateFormat.h"

#include <QDateTime>
#include <cmath>

namespace Clock {
namespace {

struct TFixedTime
{
    bool Active = false;
    double Value = 0;
};

TFixedTime& Fixed()
{
    static TFixedTime fixed;
    return fixed;
}

} // namespace

double Now()
{
    if (Fixed().Active)
        return Fixed().Value;
    return DateFormat::FromQDateTime(QDateTime::currentDateTime());
}

double Today()
{
    return std::trunc(Now());
}

void SetFixed(double dateTime)
{
    Fixed() = {true, dateTime};
}

void ClearFixed()
{
    Fixed() = {};
}

bool IsFixed()
{
    return Fixed().Active;
}

} // namespace Clock

TScopedFixedClock::TScopedFixedClock(double dateTime) : FWasFixed(Clock::IsFixed()), FPrevious(Clock::Now())
{
    Clock::SetFixed(dateTime);
}

TScopedFixedClock::~TScopedFixedClock()
{
    if (FWasFixed)
        Clock::SetFixed(FPrevious);
    else
        Clock::ClearFixed();
}
