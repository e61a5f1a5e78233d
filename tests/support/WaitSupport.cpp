#include "tests/support/WaitSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace TestSupport {

namespace {

// Qt's timed processEvents() drops WaitForMoreEvents and returns at once when
// nothing is pending, so a loop around it spins on a core the service or peer
// being waited for needs. A wait blocks in the event dispatcher instead, and a
// timer of its own wakes it this often to look at the deadline again.
constexpr int LookAgainMs = 10;

// Passes of the event loop, each blocking until something happens, until
// Done() holds or TimeoutMs have passed; whether Done() held in the end.
bool PassUntil(const std::function<bool()>& Done, int TimeoutMs, bool DeleteLater)
{
    QDeadlineTimer deadline(TimeoutMs);
    QTimer wake;
    wake.start(std::clamp(TimeoutMs, 1, LookAgainMs));
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (DeleteLater)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace

bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs)
{
    return PassUntil(Done, TimeoutMs, true);
}

bool TurnUntil(const std::function<bool()>& Done, int TimeoutMs)
{
    return PassUntil(Done, TimeoutMs, false);
}

void ProcessEventsFor(int Ms)
{
    PassUntil([] { return false; }, Ms, false);
}

} // namespace TestSupport
