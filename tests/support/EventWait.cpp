/*
 * Waits in nested event loops, so that the calling thread's timers, sockets and queued calls go on
 * meanwhile.
 */
#include "tests/support/EventWait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace TestSupport {

bool WaitUntil(const std::function<bool()>& Done, int Timeout)
{
    QElapsedTimer clock;
    clock.start();
    while (!Done() && clock.elapsed() < Timeout) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Asked again, since the last slice may have met the condition as time ran out.
    return Done();
}

void RunEvents(int Milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(Milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace TestSupport
