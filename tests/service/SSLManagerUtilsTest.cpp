/*
 * Checks how the manager turns three PEM files in the program folder into one TLS configuration.
 * The fixture writes a matching authority, certificate and key, and the tests then spoil or
 * replace single files before calling Initialisize. Success is judged by the context's contents,
 * failure by the absent context together with the one error entry caught by the protocol capture.
 */
#include "service/SSLManagerUtils.h"

#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TlsTestSupport.h"

#include <QFile>
#include <QSslKey>

#include <gtest/gtest.h>

namespace {

class SSLManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Pki = TestSupport::MakeTestPki();
        Write("cacert.pem", Pki.CaCertificate.toPem());
        Write("01cert.pem", Pki.ServerCertificate.toPem());
        Write("01key.pem", Pki.ServerKey.toPem());
    }

    // The assertion ends only this helper: a failed write is recorded as a failure, but the
    // calling test runs on.
    void Write(const char* Name, const QByteArray& Bytes)
    {
        ASSERT_TRUE(TestSupport::WriteFile(Program.File(QString::fromLatin1(Name)), Bytes));
    }

    // Declared before Manager, so the folder is set up first and is destroyed only after the
    // manager.
    TestSupport::TScopedProgramFolder Program;
    TestSupport::TTestPki Pki;
    TSSLManager Manager;
    TProtocolCapture Capture;
};

TEST_F(SSLManagerTest, ReadsTheThreeFilesOfTheProgramFolderOnce)
{
    ASSERT_TRUE(Manager.Initialisize());
    ASSERT_TRUE(Manager.HasContext());
    const QSslConfiguration& context = Manager.SslContext();
    EXPECT_EQ(context.localCertificate(), Pki.ServerCertificate);
    EXPECT_EQ(context.privateKey().toPem(), Pki.ServerKey.toPem());
    EXPECT_TRUE(context.caCertificates().contains(Pki.CaCertificate));
    EXPECT_EQ(context.protocol(), QSsl::TlsV1_2OrLater);
    EXPECT_EQ(context.peerVerifyMode(), QSslSocket::VerifyNone);

    // A second call keeps the context, even when the files have gone.
    QFile::remove(Program.File(QStringLiteral("01key.pem")));
    EXPECT_TRUE(Manager.Initialisize());
    EXPECT_TRUE(Capture.Texts(ptError).isEmpty());
}

TEST_F(SSLManagerTest, KeyProtectedWithThePassPhraseIsRead)
{
    // Replaces the plain key from SetUp. Both sides are compared as unencrypted PEM, so a match
    // shows that the key was decrypted.
    Write("01key.pem", Pki.ServerKey.toPem(TSSLManager::KeyPassPhrase));
    ASSERT_TRUE(Manager.Initialisize());
    EXPECT_EQ(Manager.SslContext().privateKey().toPem(), Pki.ServerKey.toPem());
}

TEST_F(SSLManagerTest, AMissingOrUnreadableFileLeavesNoContext)
{
    // A key that reads well but belongs to another certificate.
    const TestSupport::TTestPki other = TestSupport::MakeTestPki();
    // The last two cases supply readable keys, one plain and one encrypted, so they must get past
    // reading and fail on the comparison with the certificate.
    const struct
    {
        const char* File;
        QByteArray Content; // empty: the file is removed
        const char* Says;
    } cases[] = {
        {"cacert.pem", {}, "fehlt"},
        {"01cert.pem", {}, "fehlt"},
        {"01key.pem", {}, "fehlt"},
        {"cacert.pem", "no certificate here", "enthält kein Zertifikat"},
        {"01cert.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
         "enthält kein Zertifikat"},
        {"01key.pem", "garbage", "enthält keinen lesbaren Schlüssel"},
        {"01key.pem", other.ServerKey.toPem(), "nicht zum Zertifikat in "},
        {"01key.pem", other.ServerKey.toPem(TSSLManager::KeyPassPhrase), "nicht zum Zertifikat in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + c.Says);
        // Writes a fresh, complete set of files, undoing the damage of the case before, so that
        // each case has one fault only.
        SetUp();
        if (c.Content.isEmpty())
            QFile::remove(Program.File(QString::fromLatin1(c.File)));
        else
            Write(c.File, c.Content);
        // Without this, errors would add up over the cases and the second would already count 2.
        Capture.Clear();
        TSSLManager manager;
        EXPECT_FALSE(manager.Initialisize());
        EXPECT_FALSE(manager.HasContext());
        const QStringList errors = Capture.Texts(ptError);
        // Must stop here on a mismatch, since errors[0] is read below.
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("TSSLManager.Initialisize... Datei ")));
        EXPECT_TRUE(errors[0].contains(QString::fromLatin1(c.File)));
        EXPECT_TRUE(errors[0].contains(QString::fromUtf8(c.Says)));
        EXPECT_TRUE(errors[0].endsWith(QStringLiteral("der Server wird nicht gestartet!")));
    }
}

} // namespace
