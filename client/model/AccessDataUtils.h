#pragma once
// The access data the operator types on the settings page and in the
// participant editor: passwords as the fields show and store them, port
// texts, and whether an address can be tried at all.
#include <QByteArray>
#include <QString>

namespace AccessDataUtils {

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

// An address and a port (1 to 65535) a link can be tried with.
bool ValidAccessData(const QByteArray& IP, qint32 Port);

} // namespace AccessDataUtils
