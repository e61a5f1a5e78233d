#include "service/TCPClientItemUtils.h"

#include "core/ProtocolUtils.h"
#include "core/WMisc.h"

#include <exception>

TTCPClientItemEx::TTCPClientItemEx(QObject* Parent) : TTlsServerClient(Parent), ID(WMisc::NewGUIDText()) {}

TTCPClientItemEx::~TTCPClientItemEx() = default;

QByteArray TTCPClientItemEx::DisplayString() const
{
    return ArbeitsplatzName + ' ' + RemoteIP;
}

qint64 TTCPClientItemEx::SendString(TSocketMessage& SocketMessage)
{
    ++MessageCounter;
    SocketMessage.Counter = MessageCounter;
    try {
        SocketMessage.MacAdress = MacAddress;
        SocketMessage.IdentityID = IdentityID;
        const QByteArray bytes = SocketMessage.SaveToString();
        OutputBytes += bytes.size();
        if (!SocketRW)
            return 0;
        // An empty frame would read as a message that cannot be loaded.
        if (bytes.isEmpty()) {
            ProtocolManager->SendToMainThread(
                ptError, QStringLiteral("TTCPClientItemEx.SendString... Nachricht ") +
                             SocketMessagesUtils::MessageCommandToString(SocketMessage.Command) +
                             QStringLiteral(" konnte nicht geschrieben werden!"));
            return 0;
        }
        return SocketRW->SendString(bytes);
    } catch (const std::exception& e) {
        ProtocolManager->SendToMainThread(ptException, QStringLiteral("TTCPClientItemEx.SendString... ") +
                                                           QString::fromUtf8(e.what()));
    }
    return 0;
}
