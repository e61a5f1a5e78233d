/*
 * Divides timer periods by an environment divisor that is read once, at the first call, and then
 * kept for the process.
 */
#include "service/ServiceIntervals.h"

#include <QtGlobal>

#include <algorithm>

namespace ServiceIntervals {

namespace {

int Divisor()
{
    static const int divisor = [] {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue("QUORVEX_TEST_TIMER_DIVISOR", &ok);
        return ok && value >= 1 && value <= 1000 ? value : 1;
    }();
    return divisor;
}

} // namespace

int Scaled(int DefaultMs)
{
    // 500 / 1000 truncates to 0, which max lifts to 1.
    return std::max(1, DefaultMs / Divisor());
}

} // namespace ServiceIntervals
