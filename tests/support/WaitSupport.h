#pragma once
// Lets a test run the event loop until something has happened.
#include <functional>

namespace TestSupport {

// Processes events until Done() holds or TimeoutMs have passed; whether Done()
// held in the end.
bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = 10000);

// Processes events for about Ms milliseconds.
void ProcessEventsFor(int Ms);

} // namespace TestSupport
