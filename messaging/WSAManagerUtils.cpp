/*
 * Answers questions about IPv4 addresses: the machine's own, and translations between host names
 * and addresses through Qt's resolver. Look-ups by name go through FirstIPv4, which tries
 * ParseIPv4 before it asks the resolver; methods that accept dotted text only call ParseIPv4
 * alone. The started flag gates just GetLocalIp and GetLocalIps, while the other look-ups answer
 * whatever its state. Resolver calls are synchronous, so the calling thread waits for the answer.
 */
#include "messaging/WSAManagerUtils.h"

#include "core/ProtocolUtils.h"
#include "platform/CodePage.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QtEndian>

#include <cerrno>
#include <optional>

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
    // An empty result means not started, because a machine without a usable interface still gets
    // the loopback text.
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
    // Each address brings its own semicolon: two interface addresses give three semicolons in all,
    // and splitting the text at ';' leaves an empty fourth part.
    for (const QByteArray& address : WSAManagerUtils::LocalIPv4Addresses())
        text += address + ';';
    return text;
}

namespace {

std::optional<QHostAddress> ParseIPv4(const QByteArray& Ip)
{
    QHostAddress address;
    // setAddress also accepts IPv6 text, hence the separate protocol test.
    if (Ip.isEmpty() || !address.setAddress(QString::fromLatin1(Ip)) ||
        address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return address;
}

// The first IPv4 address the resolver gives for a name; a dotted text is its
// own answer without a look-up.
std::optional<QHostAddress> FirstIPv4(const QByteArray& Name)
{
    if (Name.isEmpty())
        return std::nullopt;
    if (const auto address = ParseIPv4(Name))
        return address;
    const QHostInfo info = QHostInfo::fromName(CodePage::AnsiToUnicode(Name));
    for (const QHostAddress& address : info.addresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    return std::nullopt;
}

} // namespace

QByteArray TWSAManager::GetRemoteIp(const QByteArray& Name) const
{
    const auto address = FirstIPv4(Name);
    return address ? address->toString().toLatin1() : QByteArray();
}

quint32 TWSAManager::MakeIpToInAddr(const QByteArray& Ip, quint32& InAddr) const
{
    const auto address = ParseIPv4(Ip);
    InAddr = address ? qToBigEndian(address->toIPv4Address()) : 0xFFFFFFFFu;
    return InAddr;
}

int TWSAManager::MakeNameToIp(const QByteArray& Name, quint32& InAddr) const
{
    const auto address = FirstIPv4(Name);
    InAddr = address ? qToBigEndian(address->toIPv4Address()) : 0;
    return address ? 0 : -1;
}

QByteArray TWSAManager::MakeIpToName(const QByteArray& Ip) const
{
    const auto address = ParseIPv4(Ip);
    if (!address)
        return {};
    // Given an address as text, fromName does the reverse look-up.
    const QHostInfo info = QHostInfo::fromName(address->toString());
    // Without a name the resolver answers with the address itself.
    if (info.error() != QHostInfo::NoError || info.hostName().isEmpty() ||
        QHostAddress(info.hostName()) == *address)
        return {};
    return CodePage::UnicodeToAnsi(info.hostName());
}

int TWSAManager::WSAGetLastError()
{
    return errno;
}

QByteArray TWSAManager::WSAGetLastErrorText()
{
    // Taken before any text is built, because later calls may change errno; number and text then
    // describe the same error.
    const int code = WSAGetLastError();
    return QByteArray::number(code) + ": " + CodePage::UnicodeToAnsi(qt_error_string(code));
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
            // An interface may carry several addresses, and each IPv4 one is added. The loopback
            // test here catches such addresses on interfaces not flagged as loopback.
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                addresses.append(CodePage::UnicodeToAnsi(ip.toString()));
        }
    }
    return addresses;
}

} // namespace WSAManagerUtils
