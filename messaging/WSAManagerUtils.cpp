#include "messaging/WSAManagerUtils.h"

#include "core/ProtocolUtils.h"
#include "platform/CodePage.h"

#include <QHostAddress>
#include <QNetworkInterface>

TWSAManager* WSAManager = nullptr;

bool TWSAManager::InitialisizeWSA()
{
    if (FIsInitialisize)
        return false;
    FIsInitialisize = true;
    return true;
}

bool TWSAManager::UnInitialisizeWSA()
{
    if (!FIsInitialisize)
        return false;
    FIsInitialisize = false;
    return true;
}

QByteArray TWSAManager::GetLocalIp() const
{
    if (!FIsInitialisize)
        return {};
    const QList<QByteArray> addresses = WSAManagerUtils::LocalIPv4Addresses();
    return addresses.isEmpty() ? QByteArray("127.0.0.1") : addresses.first();
}

QByteArray TWSAManager::GetLocalIps() const
{
    if (!FIsInitialisize) {
        if (ProtocolManager)
            ProtocolManager->SendToMainThread(ptError, "WSA not initialisize!");
        return {};
    }
    QByteArray text = "127.0.0.1;";
    for (const QByteArray& address : WSAManagerUtils::LocalIPv4Addresses())
        text += address + ';';
    return text;
}

namespace WSAManagerUtils {

QList<QByteArray> LocalIPv4Addresses()
{
    QList<QByteArray> addresses;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                addresses.append(CodePage::UnicodeToAnsi(ip.toString()));
        }
    }
    return addresses;
}

} // namespace WSAManagerUtils
