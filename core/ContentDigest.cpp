/*
 * Feeds bytes into an OpenSSL SHA-256 context and hands out the finished digest. The first failure
 * sticks in FFailed until the next Reset, so callers can go on adding and need only look at the
 * result. Of and OfFile run the whole sequence on an object of their own.
 */
#include "core/ContentDigest.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

struct TContentDigest::TContext
{
    EVP_MD_CTX* Context = EVP_MD_CTX_new();
    ~TContext() { EVP_MD_CTX_free(Context); }
};

TContentDigest::TContentDigest() : FContext(std::make_unique<TContext>())
{
    Reset();
}

TContentDigest::~TContentDigest() = default;

void TContentDigest::Reset()
{
    FFailed = !FContext->Context || EVP_DigestInit_ex(FContext->Context, EVP_sha256(), nullptr) != 1;
    FSize = 0;
}

void TContentDigest::Add(QByteArrayView Data)
{
    // The short-circuit keeps a null or failed context away from OpenSSL; the size is counted even
    // then.
    FFailed = FFailed || EVP_DigestUpdate(FContext->Context, Data.data(), size_t(Data.size())) != 1;
    FSize += Data.size();
}

QByteArray TContentDigest::Result()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Evaluated before Reset, which clears FFailed and prepares the finished context for new data.
    const bool ok =
        !FFailed && EVP_DigestFinal_ex(FContext->Context, digest, &length) == 1 && length == Bytes;
    Reset();
    return ok ? QByteArray(reinterpret_cast<const char*>(digest), int(length)) : QByteArray();
}

QByteArray TContentDigest::Of(QByteArrayView Data)
{
    TContentDigest digest;
    digest.Add(Data);
    return digest.Result();
}

// If the file cannot be opened or read, Digest and Size keep their old values; if hashing fails,
// Size is set and Digest is empty.
bool TContentDigest::OfFile(const QString& FileName, QByteArray& Digest, qint64& Size, QString* ErrorText)
{
    QFile file(FileName);
    // A FIFO or a device would block or never end.
    if (!QFileInfo(FileName).isFile()) {
        if (ErrorText)
            *ErrorText = QStringLiteral("%1 is not a regular file").arg(FileName);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (ErrorText)
            *ErrorText = file.errorString();
        return false;
    }
    TContentDigest digest;
    QByteArray piece(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(piece.data(), piece.size());
        if (n < 0) {
            if (ErrorText)
                *ErrorText = file.errorString();
            return false;
        }
        if (n == 0)
            break;
        digest.Add(QByteArrayView(piece.constData(), n));
    }
    // Must come before Result(), whose Reset puts the count back to 0.
    Size = digest.Size();
    Digest = digest.Result();
    if (Digest.isEmpty() && ErrorText)
        *ErrorText = QStringLiteral("SHA-256 is not available");
    return !Digest.isEmpty();
}
