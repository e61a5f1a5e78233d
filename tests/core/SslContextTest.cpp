/*
 * Runs real TLS handshakes over the loopback address with the settings that SslContext makes. The
 * serving side is built from three PEM files in a folder, the connecting side from a list of
 * trusted authorities. Both ends live in one thread, so the tests wait through WaitUntil instead
 * of blocking. The rest checks reading the authorities file and that errors name the file at
 * fault.
 */
#include "platform/SslContext.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TlsTestSupport.h"

#include <QSslServer>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace TestSupport;

class SslContextFixture : public ::testing::Test
{
protected:
    // The three files of a serving side, the key protected when PassPhrase is given.
    void WriteFiles(const QByteArray& PassPhrase = {})
    {
        // A failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_TRUE(WriteFile(Folder.File(QStringLiteral("cacert.pem")), Pki.CaCertificate.toPem()));
        ASSERT_TRUE(WriteFile(Folder.File(QStringLiteral("01cert.pem")), Pki.ServerCertificate.toPem()));
        ASSERT_TRUE(WriteFile(Folder.File(QStringLiteral("01key.pem")), Pki.ServerKey.toPem(PassPhrase)));
    }

    // Keys and certificates are made anew for each test, as the test framework builds a fresh
    // fixture object every time.
    TTestPki Pki = MakeTestPki();
    TScopedProgramFolder Folder;
};

TEST_F(SslContextFixture, AServerMadeFromTheFilesAcceptsAClientWithoutCertificate)
{
    WriteFiles("lentivor");
    QString error;
    // The result is empty on failure and the reason is in error, so it must be checked before it
    // is dereferenced.
    const std::optional<QSslConfiguration> server =
        SslContext::ServerConfiguration(Folder.Path(), "lentivor", error);
    ASSERT_TRUE(server) << error.toStdString();

    QSslServer listener;
    listener.setSslConfiguration(*server);
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QSslSocket* accepted = nullptr;
    // QSslServer hands out its sockets through a QTcpSocket pointer though they are QSslSocket
    // objects, so the static cast holds. The socket stays owned by the listener.
    QObject::connect(&listener, &QSslServer::pendingConnectionAvailable,
                     [&] { accepted = static_cast<QSslSocket*>(listener.nextPendingConnection()); });

    QSslSocket client;
    client.setSslConfiguration(SslContext::ClientConfiguration({Pki.CaCertificate}));
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener.serverPort());
    // The two ends finish their handshakes at different moments, so both are awaited before either
    // is examined.
    ASSERT_TRUE(WaitUntil([&] { return client.isEncrypted() && accepted && accepted->isEncrypted(); }));
    EXPECT_GE(client.sessionProtocol(), QSsl::TlsV1_2);
    EXPECT_EQ(client.peerCertificate(), Pki.ServerCertificate);
    // The client sent no certificate and was still accepted, so the server does not demand one.
    EXPECT_TRUE(accepted->peerCertificate().isNull());
}

// The connecting side's handshake against a server of this fixture's
// authority, with Authorities trusted and PeerName as the name it expects.
struct THandshake
{
    bool Encrypted = false;
    // Stays empty when the certificate check raises no objection.
    QList<QSslError> Errors;
};

THandshake Handshake(const QSslConfiguration& Server, const QList<QSslCertificate>& Authorities,
                     const QString& PeerName)
{
    QSslServer listener;
    listener.setSslConfiguration(Server);
    EXPECT_TRUE(listener.listen(QHostAddress::LocalHost));
    QSslSocket client;
    client.setSslConfiguration(SslContext::ClientConfiguration(Authorities));
    THandshake result;
    // Qt decides right after this signal whether to go on, so ignoreSslErrors has to be called
    // inside the handler. Only the errors picked by IgnorableErrors are waived; if any other
    // remains, Qt drops the connection.
    QObject::connect(&client, &QSslSocket::sslErrors, [&](const QList<QSslError>& Errors) {
        result.Errors = Errors;
        client.ignoreSslErrors(SslContext::IgnorableErrors(Errors));
    });
    // The connection goes to the loopback address in every case; PeerName only changes the name
    // that the certificate is checked against.
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener.serverPort(), PeerName);
    // A refused handshake ends in the unconnected state, which stops the wait early. The state has
    // already left that value when connectToHostEncrypted returns, so the wait does not end before
    // it began.
    WaitUntil([&] { return client.isEncrypted() || client.state() == QAbstractSocket::UnconnectedState; });
    result.Encrypted = client.isEncrypted();
    return result;
}

// A name that does not match the certificate is tolerated, as the "partner.example" row shows, but
// a chain that leads to none of the given authorities is not. Further authorities in the list do
// no harm.
TEST_F(SslContextFixture, TheConnectingSideTrustsOnlyAChainToItsAuthoritiesWhateverTheName)
{
    WriteFiles();
    QString error;
    const std::optional<QSslConfiguration> server = SslContext::ServerConfiguration(Folder.Path(), {}, error);
    ASSERT_TRUE(server) << error.toStdString();
    const TTestPki other = MakeTestPki(QStringLiteral("Other Site CA"));

    const struct
    {
        const char* Name;
        QList<QSslCertificate> Authorities;
        QString PeerName;
        bool Encrypted;
    } cases[] = {
        {"own authority", {Pki.CaCertificate}, {}, true},
        {"own authority among others", {other.CaCertificate, Pki.CaCertificate}, {}, true},
        {"another name in the certificate", {Pki.CaCertificate}, QStringLiteral("partner.example"), true},
        {"only a foreign authority", {other.CaCertificate}, {}, false},
        {"the server's own certificate is no authority", {other.ServerCertificate}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const THandshake result = Handshake(*server, c.Authorities, c.PeerName);
        EXPECT_EQ(result.Encrypted, c.Encrypted);
        if (!c.Encrypted) {
            // The reported error shows that the certificate check refused the server, and not that
            // the connection failed for some other reason.
            EXPECT_FALSE(result.Errors.isEmpty());
        }
    }
}

TEST_F(SslContextFixture, TheAuthoritiesFileMayHoldSeveralCertificates)
{
    const TTestPki other = MakeTestPki(QStringLiteral("Other Site CA"));
    ASSERT_TRUE(WriteFile(Folder.File(QStringLiteral("cacert.pem")),
                          Pki.CaCertificate.toPem() + other.CaCertificate.toPem()));
    QString error;
    const std::optional<QList<QSslCertificate>> authorities =
        SslContext::ReadAuthorities(Folder.Path(), error);
    ASSERT_TRUE(authorities) << error.toStdString();
    // All certificates of the file are returned, in the order in which they stand there.
    EXPECT_EQ(*authorities, (QList<QSslCertificate>{Pki.CaCertificate, other.CaCertificate}));

    ASSERT_TRUE(WriteFile(Folder.File(QStringLiteral("cacert.pem")), "no certificate"));
    // A file without a certificate is a failure, not an empty list, so a broken file cannot pass
    // for a list without entries.
    EXPECT_FALSE(SslContext::ReadAuthorities(Folder.Path(), error));
    EXPECT_TRUE(error.contains(QStringLiteral("cacert.pem"))) << error.toStdString();
}

TEST_F(SslContextFixture, MissingOrUnreadableFilesAreNamed)
{
    struct TCase
    {
        const char* Name;
        // Damages one file after all three were written properly, so the error can only stem from
        // that file.
        std::function<void()> Spoil;
        QByteArray PassPhrase;
        const char* Named;
    };
    const TCase cases[] = {
        {"no authority", [&] { QFile::remove(Folder.File(QStringLiteral("cacert.pem"))); }, {}, "cacert.pem"},
        {"no certificate",
         [&] { WriteFile(Folder.File(QStringLiteral("01cert.pem")), "nonsense"); },
         {},
         "01cert.pem"},
        {"no key", [&] { QFile::remove(Folder.File(QStringLiteral("01key.pem"))); }, {}, "01key.pem"},
        {"wrong pass phrase",
         [&] { WriteFile(Folder.File(QStringLiteral("01key.pem")), Pki.ServerKey.toPem("x")); }, "y",
         "01key.pem"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every pass restores all three files first, which keeps the rows independent of their
        // order.
        WriteFiles();
        c.Spoil();
        QString error;
        // In the last row the key is protected with "x" but opened with "y". The file itself is
        // sound, yet the error must still name it, since that is where the user has to look.
        EXPECT_FALSE(SslContext::ServerConfiguration(Folder.Path(), c.PassPhrase, error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.Named))) << error.toStdString();
    }
}

} // namespace
