/*
 * Checks how dotted texts are read as addresses or object IDs, and how a TWSAManager lists the
 * machine's addresses and converts between texts, names and 32-bit addresses. The dotted checks
 * are called without an object and give both a verdict and a normalised text. A manager runs from
 * its creation on, and its address lists are empty once it is stopped, so the tests that need one
 * create their own. Several outputs start with a marker value, which shows whether the call really
 * wrote them.
 */
#include "messaging/TCPIPUtils.h"
#include "messaging/WSAManagerUtils.h"
#include "tests/messaging/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cerrno>
#include <cstring>

namespace {

// One row for both dotted-text tests. Normalised is the expected output in either outcome: leading
// zeros dropped for an accepted text, the input unchanged for a refused one.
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
        // The marker must be gone even for a refused text; the empty input has to leave an empty
        // result.
        QByteArray normalised = "left over";
        EXPECT_EQ(TCPIPUtils::IsValidIPAddress(c.Text, normalised), c.Valid);
        EXPECT_EQ(normalised, QByteArray(c.Normalised));
    }
}

TEST(TCPIPUtils, IsValidObjectIDWantsExactlySixParts)
{
    // Unlike the address check, a surplus part refuses the text here. Each part still has the
    // octet range: 255 passes and 256 does not.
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
    // The list ends with a separator; without cutting it off, split would give an empty last part,
    // which is no valid address.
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
    // Starting and stopping return true only when they change the state, so the second stop is
    // false.
    EXPECT_TRUE(manager.UnInitialisizeWSA());
    EXPECT_FALSE(manager.UnInitialisizeWSA());
    EXPECT_EQ(manager.GetLocalIp(), QByteArray());
    EXPECT_EQ(manager.GetLocalIps(), QByteArray());
    // One entry is expected for the two queries together, not one for each.
    EXPECT_EQ(CountEntries(capture, ptError, QStringLiteral("WSA not initialisize!")), 1);
    EXPECT_TRUE(manager.InitialisizeWSA());
    EXPECT_TRUE(manager.GetLocalIps().startsWith("127.0.0.1;"));
}

// Only loopback names and texts that need no look-up: the tests reach no
// name server.
TEST(WSAManagerUtils, AddressTextsConvertToTheSocketAddressForm)
{
    TWSAManager manager;
    struct Case
    {
        const char* Ip;
        quint32 InAddr; // network byte order as an integer read on this machine
    };
    const Case cases[] = {
        {"127.0.0.1", qToBigEndian(quint32(0x7F000001))},
        {"10.1.2.3", qToBigEndian(quint32(0x0A010203))},
        {"300.1.1.1", 0xFFFFFFFFu},
        {"1.2.3", qToBigEndian(quint32(0x01020003))}, // the short form the socket library reads too
        {"1.2.3.x", 0xFFFFFFFFu},
        {"::1", 0xFFFFFFFFu},
        {"", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ip);
        // 7 is not an expected result in the table, so an output left untouched fails.
        quint32 inAddr = 7;
        EXPECT_EQ(manager.MakeIpToInAddr(c.Ip, inAddr), c.InAddr);
        EXPECT_EQ(inAddr, c.InAddr);
    }
    // The first byte in memory is the first number of the text.
    quint32 inAddr = 0;
    manager.MakeIpToInAddr("192.168.1.20", inAddr);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&inAddr)[0], 192);
}

TEST(WSAManagerUtils, LoopbackNamesAndAddressesResolve)
{
    TWSAManager manager;
    EXPECT_EQ(manager.GetRemoteIp("localhost"), QByteArray("127.0.0.1"));
    EXPECT_EQ(manager.GetRemoteIp("127.0.0.1"), QByteArray("127.0.0.1"));
    EXPECT_EQ(manager.GetRemoteIp(""), QByteArray());

    quint32 inAddr = 7;
    // The return value is a status here, 0 or -1, and the address comes only through the output. A
    // failure sets that to 0, not to all bits set as MakeIpToInAddr does.
    EXPECT_EQ(manager.MakeNameToIp("localhost", inAddr), 0);
    EXPECT_EQ(inAddr, qToBigEndian(quint32(0x7F000001)));
    inAddr = 7;
    EXPECT_EQ(manager.MakeNameToIp("", inAddr), -1);
    EXPECT_EQ(inAddr, 0u);

    // The name depends on the machine's own configuration, so only its presence is checked.
    EXPECT_FALSE(manager.MakeIpToName("127.0.0.1").isEmpty());
    EXPECT_EQ(manager.MakeIpToName("127.0.0.300"), QByteArray());
    EXPECT_EQ(manager.MakeIpToName("localhost"), QByteArray()) << "a name is no address";
}

TEST(WSAManagerUtils, LastErrorIsTheSystemsCodeWithItsText)
{
    errno = ECONNREFUSED;
    EXPECT_EQ(TWSAManager::WSAGetLastError(), ECONNREFUSED);
    // Set again because the calls since the first assignment may have changed errno.
    errno = ECONNREFUSED;
    EXPECT_EQ(TWSAManager::WSAGetLastErrorText(),
              QByteArray::number(ECONNREFUSED) + ": " + QByteArray(std::strerror(ECONNREFUSED)));
}

} // namespace
