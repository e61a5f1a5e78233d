/*
 * Tests the search for an IPv4 address in a text and the HTTP lookup that fetches a page and takes
 * the address from it. The search is checked with a table of texts, the lookup against a local web
 * server or a closed port. A lookup starts with a context object and a callback; events then run
 * until the callback has come, and the delivered address, the request and the protocol lines are
 * compared. The protocol capture is created before the lookup starts, so that it sees the first
 * lines too.
 */
#include "service/InternetIPUtils.h"

#include "core/DebugUtils.h"

#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitSupport.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include <memory>
#include <optional>

namespace {

struct TExtractCase
{
    const char* Text;
    const char* Address; // empty: none found
};

} // namespace

TEST(ExtractIPAddress, FirstValidDottedQuad)
{
    const TExtractCase cases[] = {
        {"<body>084.123.005.006</body>", "84.123.5.6"},
        {"Version 2.10.300.4 <b>203.0.113.7</b>", "203.0.113.7"},
        {"1.2.3.4.5 10.0.0.1</p>", "10.0.0.1"},
        {"12.34.56.78 then 1.1.1.1 ", "12.34.56.78"},
        {"ip=0000000084.0.0.1;", "84.0.0.1"},
        {"a1.2.3.4b", "1.2.3.4"},
        {"255.255.255.255 ", "255.255.255.255"},
        {"0.0.0.0 ", "0.0.0.0"},
        // An address that ends the text, as plain-text pages give it.
        {"203.0.113.7", "203.0.113.7"},
        {"Your address: 198.51.100.23\n", "198.51.100.23"},
        {"198.51.100.23", "198.51.100.23"},
        // None.
        {"256.0.0.1 ", ""},
        {"300.1.1.1<br>", ""},
        {"99999999999999999999.1.1.1 ", ""},
        {"1.2.3</p>", ""},
        {"1..2.3</p>", ""},
        {"1.2.3.</p>", ""},
        {"no digits here", ""},
        {"7", ""},
        {"", ""},
        // A dot after the fourth number makes a longer run, not an address.
        {"Your address is 203.0.113.7.", ""},
        {"1.2.3.4.5", ""},
    };
    for (const TExtractCase& c : cases) {
        // The old content shows that a failed search empties the output instead of leaving it
        // alone.
        QByteArray address = "stale";
        const bool found = InternetIPUtils::ExtractIPAddress(c.Text, address);
        EXPECT_EQ(address, QByteArray(c.Address)) << c.Text;
        EXPECT_EQ(found, *c.Address != 0) << c.Text;
    }
}

namespace {

// One lookup and what it delivered.
class TLookup
{
public:
    explicit TLookup(const QByteArray& URL, int Timeout = TestSupport::PatientMs)
    {
        // The callback holds a pointer to this object, so the object must stay where it is until
        // the call has come or FContext is gone.
        InternetIPUtils::GetInternetIP(
            &FContext, URL, false,
            [this](bool Found, const QByteArray& Address) {
                ++Calls;
                // The parameters hide the fields of the same name, hence the explicit this.
                this->Found = Found;
                this->Address = Address;
            },
            Timeout);
        // A callback made inside GetInternetIP has already been counted here; one made later from
        // the event loop has not.
        CalledAtOnce = Calls > 0;
    }
    bool Wait()
    {
        return TestSupport::WaitUntil([this] { return Calls > 0; });
    }

    int Calls = 0;
    bool CalledAtOnce = false;
    bool Found = false;
    // Differs from the empty address that a failed lookup delivers, so a missing call cannot pass
    // for one.
    QByteArray Address = "unset";

private:
    // Declared last and therefore destroyed first, while the fields the callback writes to still
    // exist.
    QObject FContext;
};

} // namespace

TEST(GetInternetIP, TakesTheAddressFromThePage)
{
    TLocalHttpServer server(TLocalHttpServer::Response(
        200, "OK", "<html><body>Current IP Address: 203.0.113.7</body></html>\r\n"));
    ASSERT_TRUE(server.Listen());
    TProtocolCapture protocol;
    TLookup lookup(server.Url("/ip"));
    EXPECT_FALSE(lookup.CalledAtOnce);
    ASSERT_TRUE(lookup.Wait());
    EXPECT_TRUE(lookup.Found);
    EXPECT_EQ(lookup.Address, QByteArray("203.0.113.7"));
    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_TRUE(server.Requests()[0].startsWith("GET /ip HTTP/1.1\r\n")) << server.Requests()[0].constData();
    // The line break in front pins the name to the start of a header line.
    EXPECT_TRUE(server.Requests()[0].contains("\r\nAccept-Language: en, fr"))
        << server.Requests()[0].constData();
    EXPECT_TRUE(protocol.Texts().isEmpty()) << protocol.Texts().join('|').toStdString();
    // Events run on for a while, so that a second callback would show up in the count.
    TestSupport::ProcessEventsFor(50);
    EXPECT_EQ(lookup.Calls, 1);
}

TEST(GetInternetIP, PageWithoutAddressGivesEmpty)
{
    TLocalHttpServer server(
        TLocalHttpServer::Response(200, "OK", "version 1.2.3 of the page, 300.1.1.1 </p>"));
    ASSERT_TRUE(server.Listen());
    TProtocolCapture protocol;
    QByteArray address = "unset";
    int calls = 0;
    QObject context;
    // This variant passes no found flag; the empty address alone tells of the failure.
    InternetIPUtils::GetInternetIPAddress(&context, server.Url(), false, [&](const QByteArray& Address) {
        ++calls;
        address = Address;
    });
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return calls > 0; }));
    EXPECT_EQ(address, QByteArray());
    EXPECT_TRUE(protocol.Texts().isEmpty()) << protocol.Texts().join('|').toStdString();
}

TEST(GetInternetIP, DebugSwitchesAddDiagnostics)
{
    TLocalHttpServer server(TLocalHttpServer::Response(200, "OK", "no address here"));
    ASSERT_TRUE(server.Listen());
    ASSERT_NE(DebugManager, nullptr);
    DebugManager->LoadIDs("201,210");
    TProtocolCapture protocol;
    TLookup lookup(server.Url("/ip"));
    const bool done = lookup.Wait();
    // The debug switches are global. They are cleared before the first check that can leave the
    // test after the wait, so that later tests do not run with them.
    DebugManager->Clear();
    ASSERT_TRUE(done);
    EXPECT_EQ(protocol.Texts(ptError), QStringList{"IP-Adresse konnte nicht ermittelt werden!"});
    const QStringList lines = protocol.Texts(ptSocket);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "OnCommand... GET " + server.Url("/ip"));
    const qsizetype begin = lines.indexOf("OnDocBegin...");
    const qsizetype end = lines.indexOf("OnDocEnd...");
    const qsizetype done200 = lines.indexOf("Request done, StatusCode #200");
    // indexOf gives -1 for a missing line, and the command line holds index 0. The chain of
    // comparisons therefore proves that all three lines are there as well as their order.
    EXPECT_TRUE(begin > 0 && end > begin && done200 > end) << lines.join('|').toStdString();
    // The body "no address here" has 15 bytes.
    EXPECT_TRUE(lines.contains("OnHeaderData... Content-Length: 15")) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.indexOf("hdr>Content-Length: 15") > done200) << lines.join('|').toStdString();
    // Only the start is compared, because the duration that follows differs from run to run.
    EXPECT_TRUE(lines.last().startsWith("! 15 bytes document received/sent in "))
        << lines.last().toStdString();
}

namespace {

// A failed lookup is one warning that says in words what failed, and no
// error: a site without internet is no fault of the service.
void ExpectOneWarning(const TProtocolCapture& Protocol, const QString& Words)
{
    EXPECT_EQ(Protocol.Texts(ptError), QStringList());
    const QStringList warnings = Protocol.Texts(ptWarning);
    // A failed ASSERT leaves only this helper, which is enough to keep warnings[0] from being read
    // in an empty list.
    ASSERT_EQ(warnings.size(), 1) << warnings.join(u'|').toStdString();
    EXPECT_TRUE(
        warnings[0].startsWith(QStringLiteral("GetInternetIP... IP-Adresse im Internet nicht ermittelt: ")))
        << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(Words)) << warnings[0].toStdString();
}

} // namespace

TEST(GetInternetIP, FailedRequestsGiveNoAddress)
{
    struct TCase
    {
        const char* Name;
        QByteArray Response; // empty: the server never answers
        // In milliseconds: the 200 of the last case appears in the warning as 0.2 s.
        int Timeout;
        const char* Words; // what the warning says failed
    };
    // The error pages hold an address that must not be taken.
    const TCase cases[] = {
        {"not found", TLocalHttpServer::Response(404, "Not Found", "<p>203.0.113.7</p>"),
         TestSupport::PatientMs, "Not Found"},
        {"server error", TLocalHttpServer::Response(500, "Internal Server Error", "<p>203.0.113.7</p>"),
         TestSupport::PatientMs, "Internal Server Error"},
        {"no answer in time", QByteArray(), 200, "no answer within 0.2 s"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLocalHttpServer server(c.Response);
        ASSERT_TRUE(server.Listen());
        TProtocolCapture protocol;
        TLookup lookup(server.Url(), c.Timeout);
        ASSERT_TRUE(lookup.Wait());
        EXPECT_FALSE(lookup.Found);
        EXPECT_EQ(lookup.Address, QByteArray());
        ExpectOneWarning(protocol, QString::fromUtf8(c.Words));
    }
}

TEST(GetInternetIP, UnreachableServerGivesNoAddress)
{
    // A port that was just free and is closed again refuses the connection.
    QTcpServer closed;
    // Port 0 lets the system pick a free port, which is read before the socket is closed.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    TProtocolCapture protocol;
    TLookup lookup("http://127.0.0.1:" + QByteArray::number(port) + "/");
    ASSERT_TRUE(lookup.Wait());
    EXPECT_FALSE(lookup.Found);
    EXPECT_EQ(lookup.Address, QByteArray());
    ExpectOneWarning(protocol, QStringLiteral("Connection refused"));
}

TEST(GetInternetIP, ContextGoneMeansNoCall)
{
    TLocalHttpServer server; // never answers
    ASSERT_TRUE(server.Listen());
    // Lives outside the block, so a callback that came after the context's end would still have a
    // valid counter to raise.
    int calls = 0;
    {
        QObject context;
        InternetIPUtils::GetInternetIP(&context, server.Url(), false,
                                       [&](bool, const QByteArray&) { ++calls; });
        // The request must have reached the server first; otherwise the context could go before
        // the lookup was really under way.
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return server.Requests().size() == 1; }));
    }
    TestSupport::ProcessEventsFor(100);
    EXPECT_EQ(calls, 0);
}

TEST(GetInternetIP, CallerMayFreeItsContextInTheCall)
{
    TLocalHttpServer server(TLocalHttpServer::Response(200, "OK", "203.0.113.9"));
    ASSERT_TRUE(server.Listen());
    auto context = std::make_unique<QObject>();
    std::optional<QByteArray> address;
    InternetIPUtils::GetInternetIPAddress(context.get(), server.Url(), false, [&](const QByteArray& Address) {
        // The address is copied first and the reset comes last, so nothing that goes away with the
        // context is used after it.
        address = Address;
        context.reset();
    });
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return address.has_value(); }));
    EXPECT_EQ(*address, QByteArray("203.0.113.9"));
    // Gives work still queued after the callback the chance to run, now that the context no longer
    // exists.
    TestSupport::ProcessEventsFor(50);
}
