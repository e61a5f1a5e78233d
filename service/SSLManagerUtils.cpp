#include "service/SSLManagerUtils.h"

#include "core/ProtocolUtils.h"
#include "platform/Folders.h"

#include <QFile>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

TSSLManager* SSLManager = nullptr;

namespace {

void Report(TProtocolType Type, const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

bool Fail(const QString& Text)
{
    Report(ptError, QStringLiteral("TSSLManager.Initialisize... ") + Text +
                        QStringLiteral(", der Server wird nicht gestartet!"));
    return false;
}

// The whole file, or nothing with the reason in Error.
std::optional<QByteArray> ReadTlsFile(const QString& Path, QString& Error)
{
    QFile file(Path);
    if (!file.exists()) {
        Error = QStringLiteral("Datei ") + Path + QStringLiteral(" fehlt");
        return std::nullopt;
    }
    // Certificates and keys are small; anything large is not one of them.
    constexpr qint64 MaxTlsFileBytes = 1024 * 1024;
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxTlsFileBytes) {
        Error = QStringLiteral("Datei ") + Path + QStringLiteral(" ist nicht lesbar");
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

bool TSSLManager::Initialisize()
{
    Report(ptSocket, "TSSLManager.InitialisizeServerSocket... create ServerSocket...");
    if (FSslContext)
        return true;
    Report(ptSocket, "Initialisize SslContext");

    const QString folder = Folders::ProgramFolder() + QLatin1Char('/');
    const QString caPath = folder + QLatin1String(CaFileName);
    const QString certPath = folder + QLatin1String(CertFileName);
    const QString keyPath = folder + QLatin1String(KeyFileName);
    QString error;
    const std::optional<QByteArray> caPem = ReadTlsFile(caPath, error);
    if (!caPem)
        return Fail(error);
    const std::optional<QByteArray> certPem = ReadTlsFile(certPath, error);
    if (!certPem)
        return Fail(error);
    const std::optional<QByteArray> keyPem = ReadTlsFile(keyPath, error);
    if (!keyPem)
        return Fail(error);

    const QList<QSslCertificate> caCertificates = QSslCertificate::fromData(*caPem, QSsl::Pem);
    if (caCertificates.isEmpty())
        return Fail(QStringLiteral("Datei ") + caPath + QStringLiteral(" enthält kein Zertifikat"));
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(*certPem, QSsl::Pem);
    if (certificates.isEmpty())
        return Fail(QStringLiteral("Datei ") + certPath + QStringLiteral(" enthält kein Zertifikat"));
    QSslKey key;
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(*keyPem, algorithm, QSsl::Pem, QSsl::PrivateKey, KeyPassPhrase);
        if (!key.isNull())
            break;
    }
    if (key.isNull())
        return Fail(QStringLiteral("Datei ") + keyPath +
                    QStringLiteral(" enthält keinen lesbaren Schlüssel"));

    QSslConfiguration context = QSslConfiguration::defaultConfiguration();
    context.setProtocol(QSsl::TlsV1_2OrLater);
    // Clients are not asked for certificates: they log in with a password.
    context.setPeerVerifyMode(QSslSocket::VerifyNone);
    // The certificate first, then any intermediates the file holds.
    context.setLocalCertificateChain(certificates);
    context.setPrivateKey(key);
    context.setCaCertificates(caCertificates);
    FSslContext = context;
    return true;
}
