#include "platform/NetworkInfo.h"

#include <QNetworkInterface>

namespace NetworkInfo {

QByteArray FirstHardwareAddress()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& adapter : interfaces) {
        if (adapter.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        // Qt writes the address as "AA:BB:CC:DD:EE:FF".
        const QByteArray address = QByteArray::fromHex(adapter.hardwareAddress().toLatin1());
        if (address.size() == 6 && address.count('\0') != 6)
            return address;
    }
    return QByteArray();
}

} // namespace NetworkInfo
