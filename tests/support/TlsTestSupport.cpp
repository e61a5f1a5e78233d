/*
 * Builds a throwaway certificate authority and a server certificate with OpenSSL and hands them
 * over as Qt objects. MakeTestPki draws two keys, has the authority sign itself, then uses that
 * certificate and its key to sign the server's. Each result crosses from OpenSSL to Qt as PEM text
 * in a memory BIO. Failures are reported as GoogleTest failures of the running test, not by
 * exceptions.
 */
#include "tests/support/TlsTestSupport.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace TestSupport {
namespace {

struct TFree
{
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
template <class T> using TOwned = std::unique_ptr<T, TFree>;

TOwned<EVP_PKEY> NewKey()
{
    return TOwned<EVP_PKEY>(EVP_EC_gen("P-256"));
}

// Issuer and Cert go into the context because some values are computed from them: "hash" from
// Cert's public key, "keyid:always" from Issuer's key identifier. The ASSERT leaves only this
// function, so the caller goes on and signs without the extension, in a test already marked
// failed.
void AddExtension(X509* Cert, X509* Issuer, int Nid, const char* Value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, Issuer, Cert, nullptr, nullptr, 0);
    TOwned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, Nid, Value));
    ASSERT_NE(ext, nullptr) << Value;
    // X509_add_ext stores a copy, so ext still frees its own object; -1 appends.
    X509_add_ext(Cert, ext.get(), -1);
}

// A certificate for Key named CommonName, signed by IssuerKey under Issuer
// (itself when Issuer is null).
TOwned<X509> NewCertificate(EVP_PKEY* Key, const QString& CommonName, X509* Issuer, EVP_PKEY* IssuerKey,
                            bool Authority, long Serial)
{
    TOwned<X509> cert(X509_new());
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), Serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), Key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    const QByteArray cn = CommonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.constData()),
                               -1, -1, 0);
    // A self-signed certificate copies its own subject here, so the name must be filled in before.
    X509* issuer = Issuer ? Issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));
    if (Authority) {
        AddExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
    } else {
        AddExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature,keyAgreement");
        AddExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), issuer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        AddExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers all fields set above. X509_sign returns the
    // signature's length, or 0 on failure.
    EXPECT_GT(X509_sign(cert.get(), IssuerKey, EVP_sha256()), 0);
    return cert;
}

QByteArray Pem(X509* Cert)
{
    TOwned<BIO> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), Cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // Copies the bytes, since data points into the BIO's buffer, which is freed on return.
    return QByteArray(data, size);
}

QByteArray Pem(EVP_PKEY* Key)
{
    TOwned<BIO> bio(BIO_new(BIO_s_mem()));
    // Without a cipher the key is written unencrypted, so QSslKey needs no passphrase.
    PEM_write_bio_PrivateKey(bio.get(), Key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

} // namespace

TTestPki MakeTestPki(const QString& CommonName)
{
    TTestPki pki;
    const TOwned<EVP_PKEY> caKey = NewKey();
    const TOwned<EVP_PKEY> serverKey = NewKey();
    // On failure the caller gets a set whose members are all null.
    if (!caKey || !serverKey) {
        ADD_FAILURE() << "no EC key";
        return pki;
    }
    const TOwned<X509> ca = NewCertificate(caKey.get(), CommonName, nullptr, caKey.get(), true, 1);
    const TOwned<X509> server =
        NewCertificate(serverKey.get(), QStringLiteral("127.0.0.1"), ca.get(), caKey.get(), false, 2);
    pki.CaCertificate = QSslCertificate(Pem(ca.get()));
    pki.ServerCertificate = QSslCertificate(Pem(server.get()));
    pki.ServerKey = QSslKey(Pem(serverKey.get()), QSsl::Ec);
    EXPECT_FALSE(pki.CaCertificate.isNull());
    EXPECT_FALSE(pki.ServerCertificate.isNull());
    EXPECT_FALSE(pki.ServerKey.isNull());
    return pki;
}

} // namespace TestSupport
