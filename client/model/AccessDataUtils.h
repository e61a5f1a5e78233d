#pragma once
// The access data the operator types on the settings page and in the
// participant editor: passwords as the fields show and store them, port
// texts, and whether an address can be tried at all.
#include <QByteArray>
#include <QString>

#include <optional>

namespace AccessDataUtils {

// The service logs every workstation of the site in with one password. A
// new one typed while logged in becomes the site's only after this question.
inline const QString ServicePasswordQuestion = QStringLiteral(
    "Das Passwort für die Dienstanmeldung gilt für alle Arbeitsplätze dieses Standorts.\r\n"
    "Wird es geändert, weist der Dienst jeden anderen Arbeitsplatz bei seiner nächsten Anmeldung ab, "
    "bis dort unter „Einstellungen“, „Praxis-Dienst (Quorvex)“, „Passwort für Dienstanmeldung“ das neue "
    "Passwort eingegeben ist.\r\n"
    "Passwort für alle Arbeitsplätze ändern?");
// The change could not reach the service; nothing was changed.
inline const QString ServicePasswordNotChanged =
    QStringLiteral("Keine Verbindung zum Dienst: das Passwort für die Dienstanmeldung wurde nicht geändert!");
// The service refused this workstation's password: the site's was changed
// (a new installation holds the service's first one).
inline const QString ServicePasswordRefused = QStringLiteral(
    "Der Dienst hat die Anmeldung dieses Arbeitsplatzes abgewiesen: das Passwort für die Dienstanmeldung "
    "wurde geändert.\r\n"
    "Bitte geben Sie das neue Passwort unter „Einstellungen“, Abschnitt „Praxis-Dienst (Quorvex)“, Feld "
    "„Passwort für Dienstanmeldung“ ein.");

// What a password field shows of a stored password that is kept encrypted
// under the shared key: its plain text, or empty when the stored value is no
// cipher text of that key (a plain default, a damaged value). A value that
// plainly is no cipher text is passed over without a protocol entry, so a
// field that is filled again and again does not flood the protocol.
QString ShownPassword(const QByteArray& Stored);

// The stored form of a typed password: encrypted under the shared key; an
// empty text stores an empty value.
QByteArray StoredPassword(const QString& Typed);

// The service login's form of a typed password: its hash. Empty for an empty
// text, which means the operator typed nothing and the stored hash stays.
QByteArray ServicePasswordHash(const QString& Typed);

// A port as typed: thousands dots ("15.092") are taken out, up to two; a
// text that is no number gives 0.
qint32 PortOfText(const QString& Text);

// A typed port of the participant editor: digits, thousands dots taken out
// as PortOfText does, 1 to 65535; nothing for a text that is no port.
std::optional<qint32> ReadPort(const QString& Text);
// The hint of a port field whose text is no port.
inline const QString NoPortHint =
    QStringLiteral("Kein gültiger Port (1 bis 65535): die Eingabe wird nicht gespeichert.");

// An address and a port (1 to 65535) a link can be tried with.
bool ValidAccessData(const QByteArray& IP, qint32 Port);

} // namespace AccessDataUtils
