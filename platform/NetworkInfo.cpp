/*
 * Asks Qt for the machine's network adapters and returns the first hardware address or IPv4
 * address that passes the filters.
 */
#include "platform/NetworkInfo.h"

#include <QNetworkInterface>

namespace NetworkInfo {

QByteArray FirstHardwareAddress()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& adapter : interfaces) {
        // An adapter that is down still counts here, unlike in FirstIPv4Address.
        if (adapter.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        // Qt writes the address as "AA:BB:CC:DD:EE:FF".
        const QByteArray address = QByteArray::fromHex(adapter.hardwareAddress().toLatin1());
        // fromHex skips the colons, so a usual address gives 6 bytes. Adapters with no address or
        // one of another length fail the size test, and six zero bytes fail the count.
        if (address.size() == 6 && address.count('\0') != 6)
            return address;
    }
    return QByteArray();
}

QByteArray FirstIPv4Address()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& adapter : interfaces) {
        const auto flags = adapter.flags();
        if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp))
            continue;
        const auto entries = adapter.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString().toLatin1();
    }
    return QByteArrayLiteral("127.0.0.1");
}

} // namespace NetworkInfo
