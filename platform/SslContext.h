#pragma once
// The TLS settings of the two sides of a link. Both speak TLS 1.2 or newer
// with the TLS library's default ciphers. The connecting side verifies the
// serving side's certificate chain against the certificate authorities of its
// installation, so that a password goes only to a server the site trusts; the
// serving side asks for no certificate (its peers log in with a password).
// Partners are reached by address, and installations carry certificates of
// their own making: the name in the certificate is not checked, the chain is.
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>

#include <optional>

namespace SslContext {

// The files of the serving side, in the program folder.
inline constexpr const char* CaFileName = "cacert.pem";
inline constexpr const char* CertFileName = "01cert.pem";
inline constexpr const char* KeyFileName = "01key.pem";

// The certificate authorities in CaFileName of Folder (one or several, PEM).
// Nothing when the file is missing, cannot be read or holds no certificate;
// Error then names the file and why.
std::optional<QList<QSslCertificate>> ReadAuthorities(const QString& Folder, QString& Error);

// The connecting side: no certificate of its own; the peer's chain must lead
// to one of Authorities.
QSslConfiguration ClientConfiguration(const QList<QSslCertificate>& Authorities);

// Of the errors of a connecting side's handshake, those it disregards: a name
// in the certificate that differs from the address connected to. Any other
// error ends the handshake.
QList<QSslError> IgnorableErrors(const QList<QSslError>& Errors);

// The serving side: the certificate authorities of CaFileName, the
// certificate of CertFileName and the private key of KeyFileName, all in
// Folder (the key may be protected by PassPhrase). Nothing when a file is
// missing or cannot be read; Error then names the file and why.
std::optional<QSslConfiguration> ServerConfiguration(const QString& Folder, const QByteArray& PassPhrase,
                                                     QString& Error);

} // namespace SslContext
