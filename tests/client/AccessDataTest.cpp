// The access data as the settings page and the participant editor take them:
// passwords shown and stored, ports typed with thousands dots.
#include "client/model/AccessDataUtils.h"
#include "core/CryptUtils.h"
#include "core/SecurityUtils.h"
#include "messaging/Defines.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/WaitSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace AccessDataUtils;

QByteArray Encrypted(const QByteArray& Plain, const QByteArray& Key = Defines::PasswordKey)
{
    QByteArray stored;
    EXPECT_TRUE(CryptUtils::EncryptAES128String(Plain, Key, stored));
    return stored;
}

// What a password field shows: the plain text of a cipher text of the shared
// key, else nothing, and values that plainly are no cipher text leave the
// protocol quiet (a field filled again and again must not flood it).
TEST(AccessDataTest, APasswordFieldShowsThePlainTextOrNothing)
{
    const struct
    {
        const char* Name;
        QByteArray Stored;
        QString Shown;
        bool Quiet;
    } cases[] = {
        {"encrypted", Encrypted("Labor-Geheim"), QStringLiteral("Labor-Geheim"), true},
        {"umlauts in the code page",
         Encrypted("Gr\xFC\xDF"
                   "e"),
         QStringLiteral("Grüße"), true},
        {"empty", {}, {}, true},
        {"plain default of a new participant", "vorplank", {}, true},
        {"a hash text as the service stores its defaults",
         TSecurityManager::CreateIndyHash("irgendwas"),
         {},
         true},
        {"another key's cipher text", Encrypted("fremd", "00112233445566778899AABBCCDDEEFF"), {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TProtocolCapture capture;
        EXPECT_EQ(ShownPassword(c.Stored), c.Shown);
        TestSupport::ProcessEventsFor(0);
        if (c.Quiet) {
            EXPECT_TRUE(capture.Texts(ptError).isEmpty()) << capture.Texts(ptError).join(u'\n').toStdString();
        }
    }
}

TEST(AccessDataTest, ATypedPasswordIsStoredEncryptedAndNothingStaysNothing)
{
    const QByteArray stored = StoredPassword(QStringLiteral("Grüße-1"));
    EXPECT_NE(stored, QByteArray("Gr\xFC\xDF"
                                 "e-1"));
    QByteArray plain;
    ASSERT_TRUE(CryptUtils::DecryptAES128String(stored, Defines::PasswordKey, plain));
    EXPECT_EQ(plain, QByteArray("Gr\xFC\xDF"
                                "e-1"));
    EXPECT_EQ(ShownPassword(stored), QStringLiteral("Grüße-1"));

    TProtocolCapture capture;
    EXPECT_TRUE(StoredPassword(QString()).isEmpty());
    TestSupport::ProcessEventsFor(0);
    EXPECT_TRUE(capture.Texts(ptError).isEmpty());
}

TEST(AccessDataTest, TheServicePasswordIsTheHashOfExactlyWhatWasTyped)
{
    EXPECT_EQ(ServicePasswordHash(QStringLiteral("Neu-123")), TSecurityManager::CreateIndyHash("Neu-123"));
    EXPECT_TRUE(ServicePasswordHash(QString()).isEmpty()); // nothing typed: the stored hash stays
}

TEST(AccessDataTest, PortTextsAndAccessData)
{
    const struct
    {
        const char* Text;
        qint32 Port;
    } ports[] = {{"15092", 15092}, {"15.092", 15092}, {" 8080 ", 8080}, {"", 0}, {"abc", 0}, {"1.2.3.4", 0}};
    for (const auto& p : ports)
        EXPECT_EQ(PortOfText(QString::fromLatin1(p.Text)), p.Port) << p.Text;

    const struct
    {
        const char* IP;
        qint32 Port;
        bool Valid;
    } data[] = {{"127.0.0.1", 15092, true}, {"", 15092, false},       {"  ", 15092, false},
                {"127.0.0.1", 0, false},    {"127.0.0.1", -1, false}, {"127.0.0.1", 70000, false}};
    for (const auto& d : data)
        EXPECT_EQ(ValidAccessData(d.IP, d.Port), d.Valid) << d.IP << ':' << d.Port;
}

} // namespace
