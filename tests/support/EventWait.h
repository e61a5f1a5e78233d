#pragma once
// Lets a test run the event loop while it waits for asynchronous work.
#include <functional>

namespace TestSupport {

// Runs the event loop until Done() holds or Timeout milliseconds passed;
// whether Done() holds then.
bool WaitUntil(const std::function<bool()>& Done, int Timeout = 5000);

// Runs the event loop for Milliseconds.
void RunEvents(int Milliseconds);

} // namespace TestSupport
