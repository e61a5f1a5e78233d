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
        ASSERT_TRUE(WriteFile(Folder.File(QStringLiteral("cacert.pem")), Pki.CaCertificate.toPem()));
        ASSERT_TRUE(WriteFile(Folder.File(QStringLiteral("01cert.pem")), Pki.ServerCertificate.toPem()));
        ASSERT_TRUE(WriteFile(Folder.File(QStringLiteral("01key.pem")), Pki.ServerKey.toPem(PassPhrase)));
    }

    TTestPki Pki = MakeTestPki();
    TScopedProgramFolder Folder;
};

TEST_F(SslContextFixture, AServerMadeFromTheFilesAcceptsAClientWithoutCertificate)
{
    WriteFiles("lentivor");
    QString error;
    const std::optional<QSslConfiguration> server =
        SslContext::ServerConfiguration(Folder.Path(), "lentivor", error);
    ASSERT_TRUE(server) << error.toStdString();

    QSslServer listener;
    listener.setSslConfiguration(*server);
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QSslSocket* accepted = nullptr;
    QObject::connect(&listener, &QSslServer::pendingConnectionAvailable,
                     [&] { accepted = static_cast<QSslSocket*>(listener.nextPendingConnection()); });

    QSslSocket client;
    client.setSslConfiguration(SslContext::ClientConfiguration());
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener.serverPort());
    ASSERT_TRUE(WaitUntil([&] { return client.isEncrypted() && accepted && accepted->isEncrypted(); }));
    EXPECT_GE(client.sessionProtocol(), QSsl::TlsV1_2);
    EXPECT_EQ(client.peerCertificate(), Pki.ServerCertificate);
    EXPECT_TRUE(accepted->peerCertificate().isNull());
}

TEST_F(SslContextFixture, MissingOrUnreadableFilesAreNamed)
{
    struct TCase
    {
        const char* Name;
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
        WriteFiles();
        c.Spoil();
        QString error;
        EXPECT_FALSE(SslContext::ServerConfiguration(Folder.Path(), c.PassPhrase, error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.Named))) << error.toStdString();
    }
}

} // namespace
