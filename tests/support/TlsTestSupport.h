#pragma once
// Certificates made for a test: a certificate authority of its own and a server
// certificate it signed for 127.0.0.1 and "localhost", so that TLS code can be
// tested against a real server on the loopback interface.
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace TestSupport {

struct TTestPki
{
    QSslCertificate CaCertificate;
    QSslCertificate ServerCertificate;
    QSslKey ServerKey;
};

// A fresh authority named CommonName and a server certificate signed by it,
// valid from an hour ago for a day (EC P-256 keys, SHA-256 signatures).
TTestPki MakeTestPki(const QString& CommonName = QStringLiteral("Quorvex Test CA"));

} // namespace TestSupport
