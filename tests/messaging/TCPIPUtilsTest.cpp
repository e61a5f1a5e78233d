#include "messaging/TCPIPUtils.h"
#include "messaging/WSAManagerUtils.h"
#include "tests/messaging/MessagingTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct TDottedCase
{
    const char* Text;
    bool Valid;
    const char* Normalised;
};

TEST(TCPIPUtils, IsValidIPAddressReadsTheFirstFourPartsAsOctets)
{
    const TDottedCase cases[] = {
        {"192.168.1.20", true, "192.168.1.20"},
        {"010.1.1.1", true, "10.1.1.1"},
        {"0.0.0.0", true, "0.0.0.0"},
        {"255.255.255.255", true, "255.255.255.255"},
        {"1.2.3.4.5", true, "1.2.3.4"}, // the fifth part is not looked at
        {"1.2.3.4.x", true, "1.2.3.4"},
        {"00000000001.2.3.4", true, "1.2.3.4"},
        {"1.2.3", false, "1.2.3"},
        {"256.1.1.1", false, "256.1.1.1"},
        {"1.2.3.99999999999999999999", false, "1.2.3.99999999999999999999"},
        {"1..3.4", false, "1..3.4"},
        {"1.2.3.4a", false, "1.2.3.4a"},
        {"-1.2.3.4", false, "-1.2.3.4"},
        {" 1.2.3.4", false, " 1.2.3.4"},
        {"", false, ""},
        {"localhost", false, "localhost"},
    };
    for (const TDottedCase& c : cases) {
        SCOPED_TRACE(c.Text);
        QByteArray normalised = "left over";
        EXPECT_EQ(TCPIPUtils::IsValidIPAddress(c.Text, normalised), c.Valid);
        EXPECT_EQ(normalised, QByteArray(c.Normalised));
    }
}

TEST(TCPIPUtils, IsValidObjectIDWantsExactlySixParts)
{
    const TDottedCase cases[] = {
        {"1.2.3.4.5.6", true, "1.2.3.4.5.6"},      {"01.002.3.4.5.255", true, "1.2.3.4.5.255"},
        {"1.2.3.4.5.6.7", false, "1.2.3.4.5.6.7"}, {"1.2.3.4.5", false, "1.2.3.4.5"},
        {"1.2.3.4.5.256", false, "1.2.3.4.5.256"},
    };
    for (const TDottedCase& c : cases) {
        SCOPED_TRACE(c.Text);
        QByteArray normalised;
        EXPECT_EQ(TCPIPUtils::IsValidObjectID(c.Text, normalised), c.Valid);
        EXPECT_EQ(normalised, QByteArray(c.Normalised));
    }
}

TEST(WSAManagerUtils, LocalAddressesListTheLoopbackFirstAndOnlyValidAddresses)
{
    TWSAManager manager;
    const QByteArray ips = manager.GetLocalIps();
    ASSERT_TRUE(ips.startsWith("127.0.0.1;")) << ips.constData();
    ASSERT_TRUE(ips.endsWith(';'));
    QList<QByteArray> parts = ips.chopped(1).split(';');
    for (const QByteArray& part : parts) {
        QByteArray normalised;
        EXPECT_TRUE(TCPIPUtils::IsValidIPAddress(part, normalised)) << part.constData();
        EXPECT_EQ(normalised, part);
    }
    const QByteArray ip = manager.GetLocalIp();
    parts.removeFirst();
    EXPECT_EQ(ip, parts.isEmpty() ? QByteArray("127.0.0.1") : parts.first());
}

TEST(WSAManagerUtils, AStoppedManagerAnswersNothing)
{
    TProtocolCapture capture;
    TWSAManager manager;
    EXPECT_FALSE(manager.InitialisizeWSA()); // started from creation on
    EXPECT_TRUE(manager.UnInitialisizeWSA());
    EXPECT_FALSE(manager.UnInitialisizeWSA());
    EXPECT_EQ(manager.GetLocalIp(), QByteArray());
    EXPECT_EQ(manager.GetLocalIps(), QByteArray());
    EXPECT_EQ(CountEntries(capture, ptError, QStringLiteral("WSA not initialisize!")), 1);
    EXPECT_TRUE(manager.InitialisizeWSA());
    EXPECT_TRUE(manager.GetLocalIps().startsWith("127.0.0.1;"));
}

} // namespace
