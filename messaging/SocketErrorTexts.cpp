/*
 * Translates Qt's socket error codes into fixed German texts through a single switch. It looks
 * only at the code, so the details in a socket's own errorString() are not part of the result.
 * Nothing is stored or reported here; the caller gets a text that is never empty and can be put
 * into a longer message.
 */
#include "messaging/SocketErrorTexts.h"

namespace SocketErrorTexts {

QString German(QAbstractSocket::SocketError Error)
{
    using E = QAbstractSocket::SocketError;
    // There is no default branch, so a compiler that checks switches over enums can point out an
    // enumerator without a text. Keep it that way when adding cases.
    switch (Error) {
    case E::ConnectionRefusedError:
        return QStringLiteral("Verbindung abgelehnt");
    // Qt also raises this code when the peer ends a session normally, so the text names the event
    // and does not call it a failure.
    case E::RemoteHostClosedError:
        return QStringLiteral("Verbindung von der Gegenstelle geschlossen");
    case E::HostNotFoundError:
        return QStringLiteral("Adresse nicht gefunden");
    case E::SocketAccessError:
        return QStringLiteral("Keine Berechtigung für die Verbindung");
    case E::SocketResourceError:
        return QStringLiteral("Zu wenig Systemressourcen für die Verbindung");
    case E::SocketTimeoutError:
        return QStringLiteral("Zeitüberschreitung");
    case E::DatagramTooLargeError:
        return QStringLiteral("Datagramm zu groß");
    case E::NetworkError:
        return QStringLiteral("Netzwerkfehler");
    case E::AddressInUseError:
        return QStringLiteral("Adresse wird bereits verwendet");
    case E::SocketAddressNotAvailableError:
        return QStringLiteral("Adresse auf diesem Rechner nicht verfügbar");
    case E::UnsupportedSocketOperationError:
        return QStringLiteral("Vom Betriebssystem nicht unterstützte Verbindungsart");
    case E::UnfinishedSocketOperationError:
        return QStringLiteral("Vorgang noch nicht abgeschlossen");
    case E::ProxyAuthenticationRequiredError:
        return QStringLiteral("Proxy verlangt eine Anmeldung");
    case E::SslHandshakeFailedError:
        return QStringLiteral("TLS-Handshake fehlgeschlagen");
    case E::ProxyConnectionRefusedError:
        return QStringLiteral("Proxy hat die Verbindung abgelehnt");
    case E::ProxyConnectionClosedError:
        return QStringLiteral("Proxy hat die Verbindung unerwartet geschlossen");
    // Kept apart from the plain timeout above, so that the operator can tell a silent proxy from a
    // silent partner.
    case E::ProxyConnectionTimeoutError:
        return QStringLiteral("Zeitüberschreitung beim Proxy");
    case E::ProxyNotFoundError:
        return QStringLiteral("Proxy nicht gefunden");
    case E::ProxyProtocolError:
        return QStringLiteral("Fehler im Proxy-Protokoll");
    case E::OperationError:
        return QStringLiteral("Vorgang in diesem Zustand der Verbindung nicht möglich");
    case E::SslInternalError:
        return QStringLiteral("Interner TLS-Fehler");
    case E::SslInvalidUserDataError:
        return QStringLiteral("Ungültige TLS-Daten");
    case E::TemporaryError:
        return QStringLiteral("Vorübergehender Fehler");
    // Leaves the switch for the shared text below, which also serves a number cast to the enum
    // that matches no case.
    case E::UnknownSocketError:
        break;
    }
    return QStringLiteral("Unbekannter Fehler");
}

} // namespace SocketErrorTexts
