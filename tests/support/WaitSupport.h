#pragma once
// Lets a test run the event loop until something has happened.
#include <functional>

namespace TestSupport {

// How long a test waits for something that must happen before it calls it
// missing: every wait, blocking or not, for a signal, a socket, a file or a
// process. Generous on purpose: a wait ends as soon as its condition holds, so
// the bound costs nothing when all is well, while a sanitizer build on a
// loaded two-core machine runs many times slower than on a developer's desk.
inline constexpr int PatientMs = 300000;

// Processes events until Done() holds or TimeoutMs have passed; whether Done()
// held in the end. Sleeps while no event is pending, so that the process
// waited for gets the CPU, and looks at Done() after every pass of the loop.
bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = PatientMs);

// Like WaitUntil, but leaves the objects whose deletion was posted alone: for
// a state that lasts only a few turns of the loop.
bool TurnUntil(const std::function<bool()>& Done, int TimeoutMs = PatientMs);

// Processes events for about Ms milliseconds. Only for showing that something
// does NOT happen; to wait for something, use WaitUntil.
void ProcessEventsFor(int Ms);

} // namespace TestSupport
