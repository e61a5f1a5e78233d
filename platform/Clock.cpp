#include "platform/Clock.h"

#include "platform/DateFormat.h"

#include <QDateTime>
#include <cmath>
#include <limits>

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

// The local time's offset from UTC, looked up once per second of UTC: every
// look-up has the C library check the zone settings on disk, which cost more
// than the rest of a busy service's time stamps. Offsets change only at whole
// seconds, so each second's offset is exact.
struct TZoneOffset
{
    qint64 Second = std::numeric_limits<qint64>::min();
    qint64 OffsetMs = 0;
};

qint64 LocalMSecs(qint64 utcMs)
{
    static TZoneOffset cached;
    const qint64 second = utcMs >= 0 ? utcMs / 1000 : -((999 - utcMs) / 1000);
    if (second != cached.Second) {
        cached.OffsetMs =
            qint64(QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime).offsetFromUtc()) * 1000;
        cached.Second = second;
    }
    return utcMs + cached.OffsetMs;
}

} // namespace

double Now()
{
    if (Fixed().Active)
        return Fixed().Value;
    constexpr qint64 MsPerDay = 86400000;
    constexpr qint64 JulianDayOfEpoch = 2440588; // 1 January 1970
    const qint64 local = LocalMSecs(QDateTime::currentMSecsSinceEpoch());
    const qint64 days = local >= 0 ? local / MsPerDay : -((MsPerDay - 1 - local) / MsPerDay);
    return DateFormat::FromQDateTime(QDateTime(QDate::fromJulianDay(JulianDayOfEpoch + days),
                                               QTime::fromMSecsSinceStartOfDay(int(local - days * MsPerDay)),
                                               Qt::UTC));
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
