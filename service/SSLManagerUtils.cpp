/*
 * Turns the PEM files of the program folder into one QSslConfiguration, kept in FSslContext.
 * Initialisize reads all the files before it parses any of them, and a check that does not pass
 * ends it through Fail, so the context is set only when everything fits together. Qt parses the
 * certificates and the key for use; OpenSSL is called directly just to prove that key and
 * certificate form a pair.
 */
#include "service/SSLManagerUtils.h"

#include "core/ProtocolUtils.h"
#include "platform/Folders.h"

#include <QFile>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

TSSLManager* SSLManager = nullptr;

namespace {

// Without a ProtocolManager the entry is dropped, so callers need no check of their own.
void Report(TProtocolType Type, const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

// The result is false in every case, so that a caller reports and leaves in one statement.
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
    // The size is checked before anything is read, so an oversized file is not loaded into memory.
    // A file of exactly 1048576 bytes still passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxTlsFileBytes) {
        Error = QStringLiteral("Datei ") + Path + QStringLiteral(" ist nicht lesbar");
        return std::nullopt;
    }
    // An empty file comes back as an empty array, not as nullopt; the parsing in Initialisize then
    // finds nothing in it and fails there.
    return file.readAll();
}

// One overload per OpenSSL type lets TOpenSslOwned pick the matching free function at compile
// time.
struct TOpenSslFree
{
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
template <class T> using TOpenSslOwned = std::unique_ptr<T, TOpenSslFree>;

// Whether the private key of KeyPem belongs to the first certificate of
// CertPem: a server with a key of another certificate listens, but fails every
// handshake.
bool KeyMatchesCertificate(const QByteArray& CertPem, const QByteArray& KeyPem, const char* PassPhrase)
{
    // BIO_new_mem_buf does not copy: both BIOs read straight from the caller's arrays, which must
    // outlive them.
    const TOpenSslOwned<BIO> certBio(BIO_new_mem_buf(CertPem.constData(), int(CertPem.size())));
    const TOpenSslOwned<BIO> keyBio(BIO_new_mem_buf(KeyPem.constData(), int(KeyPem.size())));
    if (!certBio || !keyBio)
        return false;
    // Takes just the first certificate, so the server's own one must stand before any
    // intermediates in the file.
    const TOpenSslOwned<X509> certificate(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    // With no callback given, OpenSSL takes the last argument as the null-terminated pass phrase;
    // a key that is not encrypted ignores it.
    const TOpenSslOwned<EVP_PKEY> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, const_cast<char*>(PassPhrase)));
    const bool matches = certificate && key && X509_check_private_key(certificate.get(), key.get()) == 1;
    // The library keeps its reasons per thread; they belong to this check only.
    ERR_clear_error();
    return matches;
}

} // namespace

bool TSSLManager::Initialisize()
{
    Report(ptSocket, "TSSLManager.InitialisizeServerSocket... create ServerSocket...");
    // A context once built is kept, so files changed on disk afterwards do not affect it.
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
    // QSslKey has to be told the algorithm, so each is tried until one parses. For an EC key the
    // RSA try gives a null key, the second succeeds and DSA is not tried.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(*keyPem, algorithm, QSsl::Pem, QSsl::PrivateKey, KeyPassPhrase);
        if (!key.isNull())
            break;
    }
    if (key.isNull())
        return Fail(QStringLiteral("Datei ") + keyPath +
                    QStringLiteral(" enthält keinen lesbaren Schlüssel"));
    if (!KeyMatchesCertificate(*certPem, *keyPem, KeyPassPhrase))
        return Fail(QStringLiteral("Datei ") + keyPath +
                    QStringLiteral(" enthält einen Schlüssel, der nicht zum Zertifikat in ") + certPath +
                    QStringLiteral(" gehört"));

    // Whatever is not set below, such as the ciphers, keeps Qt's defaults.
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
