/*
 * Counts every reported out-of-range list position in an atomic counter, even while no protocol
 * manager exists, and otherwise also sends a ptError entry through SendToMainThread.
 */
#include "core/ListIndexErrors.h"

#include "core/ProtocolUtils.h"

#include <atomic>

namespace ListIndexErrors {

namespace {
std::atomic<quint64> reported{0};
}

void Report(const QByteArray& Where, int Index, int Count)
{
    ++reported;
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(ptError, Where + "... " + Text + " (" + QByteArray::number(Index) +
                                                       "), Count = " + QByteArray::number(Count));
}

quint64 Reported()
{
    return reported.load();
}

} // namespace ListIndexErrors
