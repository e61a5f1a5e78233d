/*
 * Builds TLS configurations for both ends of a link out of PEM files in one folder. Each file goes
 * through a size-limited read and is then parsed into certificates or a key, which are set on a
 * shared base configuration. The connecting side takes authorities that were read beforehand,
 * while the serving side reads all its files in one call. A failed read or parse yields an empty
 * optional with the reason in Error; success leaves Error untouched.
 */
#include "platform/SslContext.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace {

// The whole file, or nothing with the reason in Error.
std::optional<QByteArray> ReadPem(const QString& Folder, const char* Name, QString& Error)
{
    QFile file(Folder + u'/' + QString::fromUtf8(Name));
    if (!file.open(QIODevice::ReadOnly)) {
        Error = file.fileName() + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    // Certificates and keys are a few kilobytes; a huge file is no PEM file.
    constexpr qint64 MaxPemBytes = 1024 * 1024;
    if (file.size() > MaxPemBytes) {
        Error = file.fileName() + QStringLiteral(": zu groß");
        return std::nullopt;
    }
    return file.readAll();
}

QSslKey ReadKey(const QByteArray& Pem, const QByteArray& PassPhrase)
{
    // The key's algorithm is not known beforehand, and QSslKey is null when it cannot decode the
    // data as the one given. An EC key fails as Rsa and is returned on the second pass; a wrong
    // pass phrase fails on all four.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa, QSsl::Dh}) {
        QSslKey key(Pem, algorithm, QSsl::Pem, QSsl::PrivateKey, PassPhrase);
        if (!key.isNull())
            return key;
    }
    return {};
}

QSslConfiguration BaseConfiguration()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    // Suits the serving side as it stands; ClientConfiguration must raise it to VerifyPeer.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

} // namespace

namespace SslContext {

std::optional<QList<QSslCertificate>> ReadAuthorities(const QString& Folder, QString& Error)
{
    const std::optional<QByteArray> pem = ReadPem(Folder, CaFileName, Error);
    if (!pem)
        return std::nullopt;
    QList<QSslCertificate> authorities = QSslCertificate::fromData(*pem, QSsl::Pem);
    if (authorities.isEmpty()) {
        Error = QString::fromUtf8(CaFileName) + QStringLiteral(": kein Zertifikat");
        return std::nullopt;
    }
    return authorities;
}

QSslConfiguration ClientConfiguration(const QList<QSslCertificate>& Authorities)
{
    QSslConfiguration tls = BaseConfiguration();
    // Only the site's own authorities count, not the machine's.
    tls.setCaCertificates(Authorities);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return tls;
}

QList<QSslError> IgnorableErrors(const QList<QSslError>& Errors)
{
    QList<QSslError> ignorable;
    // With HostNameMismatch and CertificateExpired in Errors, just the first is returned, so the
    // expiry still counts.
    for (const QSslError& error : Errors)
        if (error.error() == QSslError::HostNameMismatch)
            ignorable.append(error);
    return ignorable;
}

std::optional<QSslConfiguration> ServerConfiguration(const QString& Folder, const QByteArray& PassPhrase,
                                                     QString& Error)
{
    const std::optional<QList<QSslCertificate>> authorities = ReadAuthorities(Folder, Error);
    // Each read runs only if the one before succeeded, so Error keeps the first failure and
    // testing keyPem covers all three files.
    const std::optional<QByteArray> certPem =
        authorities ? ReadPem(Folder, CertFileName, Error) : std::nullopt;
    const std::optional<QByteArray> keyPem = certPem ? ReadPem(Folder, KeyFileName, Error) : std::nullopt;
    if (!keyPem)
        return std::nullopt;
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(*certPem, QSsl::Pem);
    if (certificates.isEmpty()) {
        Error = QString::fromUtf8(CertFileName) + QStringLiteral(": kein Zertifikat");
        return std::nullopt;
    }
    const QSslKey key = ReadKey(*keyPem, PassPhrase);
    if (key.isNull()) {
        Error = QString::fromUtf8(KeyFileName) + QStringLiteral(": kein lesbarer privater Schlüssel");
        return std::nullopt;
    }
    QSslConfiguration tls = BaseConfiguration();
    tls.setCaCertificates(*authorities);
    // The serving side's own certificate must come first in its file; later ones are not used.
    tls.setLocalCertificate(certificates.first());
    tls.setPrivateKey(key);
    return tls;
}

} // namespace SslContext
