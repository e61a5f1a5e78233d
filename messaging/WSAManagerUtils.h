#pragma once
// The machine's own network addresses. The socket library needs no start-up
// here; the manager keeps the started flag so that callers see the same
// answers before a start and after a stop.
#include "core/GlobalDefines.h"

#include <QByteArray>
#include <QList>

class TWSAManager : private TAllocCounted
{
public:
    // Started from creation on.
    TWSAManager() = default;

    // False when already started; else starts and gives true.
    bool InitialisizeWSA();
    // False when not started; else stops and gives true.
    bool UnInitialisizeWSA();
    bool IsInitialisize() const { return FIsInitialisize; }

    // The first IPv4 address of this machine as dotted text, "127.0.0.1" when
    // it has none besides the loopback; empty when not started.
    QByteArray GetLocalIp() const;
    // "127.0.0.1;" followed by each IPv4 address of this machine and ";".
    // Not started: a ptError entry and an empty text.
    QByteArray GetLocalIps() const;

private:
    bool FIsInitialisize = true;
};

extern TWSAManager* WSAManager;

namespace WSAManagerUtils {

// The IPv4 addresses of the interfaces that are up, loopback excluded, in the
// system's interface order.
QList<QByteArray> LocalIPv4Addresses();

} // namespace WSAManagerUtils
