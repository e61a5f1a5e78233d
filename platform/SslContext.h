#pragma once
// The TLS settings of the two sides of a link. Both speak TLS 1.2 or newer
// with the TLS library's default ciphers. Neither side asks the other for a
// certificate or verifies one: the links authenticate with their login, and
// installations carry certificates of their own making.
#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

#include <optional>

namespace SslContext {

// The files of the serving side, in the program folder.
inline constexpr const char* CaFileName = "cacert.pem";
inline constexpr const char* CertFileName = "01cert.pem";
inline constexpr const char* KeyFileName = "01key.pem";

// The connecting side: no certificate of its own.
QSslConfiguration ClientConfiguration();

// The serving side: the certificate authorities of CaFileName, the
// certificate of CertFileName and the private key of KeyFileName, all in
// Folder (the key may be protected by PassPhrase). Nothing when a file is
// missing or cannot be read; Error then names the file and why.
std::optional<QSslConfiguration> ServerConfiguration(const QString& Folder, const QByteArray& PassPhrase,
                                                     QString& Error);

} // namespace SslContext
