#pragma once
// Timer periods of the service. Tests that run whole service processes
// shorten every period at once through the environment variable
// QUORVEX_TEST_TIMER_DIVISOR (a whole number from 1 to 1000); installations
// never set it, so they run with the given periods.
namespace ServiceIntervals {

// DefaultMs divided by the divisor, never below 1 ms.
int Scaled(int DefaultMs);

} // namespace ServiceIntervals
