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

    // The first IPv4 address of a host name (or dotted text) as dotted text;
    // empty when the name is unknown.
    QByteArray GetRemoteIp(const QByteArray& Name) const;
    // The address of a dotted IPv4 text in network byte order, as the socket
    // address record holds it, stored into InAddr and returned; 0xFFFFFFFF for
    // a text that is no such address.
    quint32 MakeIpToInAddr(const QByteArray& Ip, quint32& InAddr) const;
    // 0 with the first IPv4 address of the host in InAddr (network byte
    // order); -1 with InAddr 0 when the name is unknown.
    int MakeNameToIp(const QByteArray& Name, quint32& InAddr) const;
    // The host name of a dotted IPv4 address; empty when the text is no such
    // address or the address has no name.
    QByteArray MakeIpToName(const QByteArray& Ip) const;
    // The system's last error code of this thread (sockets report theirs
    // there), and that code in decimal, ": " and the system's text for it.
    static int WSAGetLastError();
    static QByteArray WSAGetLastErrorText();

private:
    bool FIsInitialisize = true;
};

extern TWSAManager* WSAManager;

namespace WSAManagerUtils {

// The IPv4 addresses of the interfaces that are up, loopback excluded, in the
// system's interface order.
QList<QByteArray> LocalIPv4Addresses();

} // namespace WSAManagerUtils
