#include "service/HTTPClientUtils.h"

#include "tests/support/HttpsTestServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>

TEST(TAnyHTTPClient, PicksTLSWhenTheAddressSaysHttps)
{
    const struct
    {
        const char* URL;
        bool IsSSL;
    } cases[] = {
        {"https://example.org/", true}, {"HTTPS://example.org/", true},
        {"hTTps://example.org/", true}, {"http://example.org/?via=https", true},
        {"http://example.org/", false}, {"", false},
    };
    for (const auto& c : cases) {
        TAnyHTTPClient client(false, c.URL);
        EXPECT_EQ(client.IsSSL(), c.IsSSL) << c.URL;
        EXPECT_EQ(client.SslHTTPClient != nullptr, c.IsSSL) << c.URL;
        EXPECT_EQ(client.HTTPClient != nullptr, !c.IsSSL) << c.URL;
        EXPECT_EQ(client.URL(), QByteArray(c.URL));
    }
}

namespace {

// A key and a certificate that signs itself, made for one test: no authority
// of the machine vouches for it.
bool MakeSelfSignedCertificate(QSslKey& Key, QSslCertificate& Certificate)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), X509_free);
    if (!pkey || !x509)
        return false;
    X509_set_version(x509.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), 24 * 3600);
    X509_set_pubkey(x509.get(), pkey.get());
    X509_NAME* name = X509_get_subject_name(x509.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(x509.get(), name);
    if (X509_sign(x509.get(), pkey.get(), EVP_sha256()) == 0)
        return false;
    auto pem = [](auto write) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        write(bio.get());
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        return QByteArray(data, int(size));
    };
    Key = QSslKey(
        pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr); }),
        QSsl::Ec);
    Certificate = QSslCertificate(pem([&](BIO* b) { PEM_write_bio_X509(b, x509.get()); }));
    return !Key.isNull() && !Certificate.isNull();
}

// The client's one event, whichever it is.
struct TOutcome
{
    int Events = 0;
    int Error = -1;
    QByteArray Data;
};

void Watch(TAnyHTTPClient& Client, TOutcome& Outcome)
{
    Client.OnGetResponseData = [&Outcome](QObject*, const QByteArray& Data) {
        ++Outcome.Events;
        Outcome.Error = 0;
        Outcome.Data = Data;
    };
    Client.OnGetResponseError = [&Outcome](QObject*, int Code) {
        ++Outcome.Events;
        Outcome.Error = Code;
    };
}

} // namespace

TEST(TSslHTTPClient, RefusesAServerNoAuthorityVouchesFor)
{
    QSslKey key;
    QSslCertificate certificate;
    ASSERT_TRUE(MakeSelfSignedCertificate(key, certificate));
    QSslServer server;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPrivateKey(key);
    config.setLocalCertificate(certificate);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(config);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));

    // Lower-case "https" is enough for TLS; the handshake fails on the
    // certificate, so no page is taken.
    TProtocolCapture protocol;
    TAnyHTTPClient client(false, "https://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/");
    TOutcome outcome;
    Watch(client, outcome);
    client.PrepareConnection();
    client.Get();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return outcome.Events > 0; }));
    EXPECT_EQ(outcome.Error, 6); // QNetworkReply::SslHandshakeFailedError
    EXPECT_EQ(client.LastResponseError, 6);
    EXPECT_FALSE(client.WaitForResponse);
    EXPECT_EQ(protocol.Texts(ptError), QStringList{"Request done, error #6"});
}

TEST(THTTPClient, DeliversTheBodyOnce)
{
    const QByteArray body = QByteArray("line one\r\n") + QByteArray(3000, 'x') + QByteArray("\0\xFF end", 6);
    TLocalHttpServer server(TLocalHttpServer::Response(200, "OK", body));
    ASSERT_TRUE(server.Listen());
    TAnyHTTPClient client(false, server.Url("/page"));
    TOutcome outcome;
    Watch(client, outcome);
    client.Get();
    EXPECT_TRUE(client.WaitForResponse);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return outcome.Events > 0; }));
    EXPECT_EQ(outcome.Error, 0);
    EXPECT_EQ(outcome.Data, body);
    EXPECT_EQ(client.ActiveClient()->ErrorText, QString());
    EXPECT_EQ(client.ResponseStr(), body);
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.ActiveClient()->ByteCount, body.size());
    EXPECT_FALSE(client.WaitForResponse);
    TestSupport::ProcessEventsFor(50);
    EXPECT_EQ(outcome.Events, 1);
}

TEST(THTTPClient, OversizedBodyIsCutOff)
{
    TLocalHttpServer server(TLocalHttpServer::Response(200, "OK", QByteArray(200000, 'a')));
    ASSERT_TRUE(server.Listen());
    TProtocolCapture protocol;
    TAnyHTTPClient client(false, server.Url());
    client.ActiveClient()->MaxResponseSize = 1000;
    TOutcome outcome;
    Watch(client, outcome);
    client.Get();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return outcome.Events > 0; }));
    EXPECT_EQ(outcome.Error, THTTPClient::ErrorResponseTooLarge);
    EXPECT_EQ(client.ResponseStr(), QByteArray());
    EXPECT_EQ(protocol.Texts(ptError), (QStringList{"THTTPClient.Get... response larger than 1000 bytes",
                                                    "Request done, error #299"}));
    EXPECT_EQ(client.ActiveClient()->ErrorText, QStringLiteral("response larger than 1000 bytes"));
}

TEST(THTTPClient, CancelledOrReplacedRequestsStaySilent)
{
    TLocalHttpServer silent;
    ASSERT_TRUE(silent.Listen());
    TLocalHttpServer answering(TLocalHttpServer::Response(200, "OK", "second"));
    ASSERT_TRUE(answering.Listen());

    TAnyHTTPClient client(false, silent.Url());
    TOutcome outcome;
    Watch(client, outcome);
    client.Get();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return silent.Requests().size() == 1; }));
    client.Abort();
    TestSupport::ProcessEventsFor(100);
    EXPECT_EQ(outcome.Events, 0);

    // A new request replaces one under way: only the new one ends.
    client.Get();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return silent.Requests().size() == 2; }));
    client.SetURL(answering.Url());
    client.Get();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return outcome.Events > 0; }));
    TestSupport::ProcessEventsFor(50);
    EXPECT_EQ(outcome.Events, 1);
    EXPECT_EQ(outcome.Data, QByteArray("second"));
}

TEST(THTTPClient, HandlerMayFreeTheClient)
{
    TLocalHttpServer server(TLocalHttpServer::Response(200, "OK", "bye"));
    ASSERT_TRUE(server.Listen());
    auto client = std::make_unique<TAnyHTTPClient>(false, server.Url());
    QByteArray data;
    client->OnGetResponseData = [&](QObject*, const QByteArray& Data) {
        data = Data;
        client.reset();
    };
    client->Get();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return client == nullptr; }));
    EXPECT_EQ(data, QByteArray("bye"));
    TestSupport::ProcessEventsFor(50);
}

// The request methods with their body and the caller's header lines, as the
// server receives them.
TEST(TAnyHTTPClient, SendsGetPostAndPutWithBodyAndHeaderLines)
{
    TLocalHttpServer server(TLocalHttpServer::Response(200, "OK", "done"));
    ASSERT_TRUE(server.Listen());
    TAnyHTTPClient client(false, server.Url("/orders"));
    client.SetHeaderList({"X-Quorvex-Site:  Labor Sued ", "Content-Type: text/plain", "no colon here",
                          "X-Split: a\r\nX-Injected: 1"});
    EXPECT_EQ(client.SendStream(), nullptr);
    client.SetSendBody("first body");
    client.SetSendBody("order 4711");
    ASSERT_NE(client.SendStream(), nullptr);
    EXPECT_EQ(client.SendStream()->pos(), 0) << "rewound";
    EXPECT_EQ(client.SendBody(), QByteArray("order 4711"));

    const struct
    {
        const char* Method;
        std::function<void()> Start;
        QByteArray Body;
    } cases[] = {
        {"GET", [&] { client.GetASync(); }, ""},
        {"POST", [&] { client.PostASync(); }, "order 4711"},
        {"PUT", [&] { client.PutASync(); }, "order 4711"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Method);
        TOutcome outcome;
        Watch(client, outcome);
        const qsizetype before = server.Requests().size();
        c.Start();
        EXPECT_TRUE(client.WaitForResponse);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return outcome.Events > 0; }));
        EXPECT_EQ(outcome.Error, 0);
        EXPECT_EQ(outcome.Data, QByteArray("done"));
        ASSERT_EQ(server.Requests().size(), before + 1);
        const QByteArray head = server.Requests().last();
        EXPECT_TRUE(head.startsWith(QByteArray(c.Method) + " /orders HTTP/1.1")) << head.constData();
        EXPECT_TRUE(head.contains("X-Quorvex-Site: Labor Sued")) << head.constData();
        EXPECT_FALSE(head.contains("X-Injected")) << "a line break is no header of its own";
        EXPECT_EQ(server.Bodies().last(), c.Body);
    }
    EXPECT_EQ(client.SendBody(), QByteArray("order 4711")) << "the body stays for the next request";
}

TEST(TSslHTTPClient, LogsNewAndReusedSessionsOnlyWhenCachingSessions)
{
    const TestSupport::TTestPki pki = TestSupport::MakeTestPki();
    TestSupport::THttpsTestServer server(pki, [](QSslSocket* Socket, const QByteArray&) {
        TestSupport::THttpsTestServer::Send(Socket, "200 OK", "page");
        return true;
    });
    // The test's authority for this test only.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.addCaCertificate(pki.CaCertificate);
    QSslConfiguration::setDefaultConfiguration(trusting);

    auto fetch = [&](TAnyHTTPClient& Client) {
        TOutcome outcome;
        Watch(Client, outcome);
        Client.Get();
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return outcome.Events > 0; }));
        EXPECT_EQ(outcome.Error, 0);
    };
    const QByteArray url = server.Url("/ip").toLatin1();
    {
        TProtocolCapture protocol;
        TAnyHTTPClient plain(false, url);
        fetch(plain);
        EXPECT_TRUE(protocol.Texts(ptSocket).isEmpty());
    }
    TProtocolCapture protocol;
    TAnyHTTPClient client(false, url);
    client.SslHTTPClient->CacheSession = true;
    fetch(client);
    fetch(client);
    QSslConfiguration::setDefaultConfiguration(saved);
    ASSERT_EQ(protocol.Texts(ptSocket).size(), 2);
    EXPECT_EQ(protocol.Texts(ptSocket).at(0), QStringLiteral("! New SSL session"));
    EXPECT_EQ(protocol.Texts(ptSocket).at(1), QStringLiteral("! SSL Session reused"));
}

TEST(THTTPClient, TimingText)
{
    const struct
    {
        qint64 Bytes;
        quint32 Start;
        quint32 Now;
        const char* Text;
    } cases[] = {
        {1234, 1000, 2000, "! 1234 bytes document received/sent in 1000 milliseconds"},
        {0, 1000, 1000, "! 0 bytes document received/sent in 0 milliseconds"},
        {10, 0, 4999, "! 10 bytes document received/sent in 4999 milliseconds"},
        // Across the wrap of the tick counter.
        {10, 0xFFFFFF00u, 100, "! 10 bytes document received/sent in 355 milliseconds"},
        // From five seconds: whole seconds and a rate, worked out two ways.
        {10000, 0, 8000, "! 10000 bytes document received/sent in 8 seconds (1250 Bytes/sec)"},
        {32767, 0, 5000, "! 32767 bytes document received/sent in 5 seconds (6553 Bytes/sec)"},
        {1000000, 0, 8000, "! 1000000 bytes document received/sent in 8 seconds (125000 Bytes/sec)"},
        {32768, 0, 5000, "! 32768 bytes document received/sent in 5 seconds (6000 Bytes/sec)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(THTTPClient::TimingText(c.Bytes, c.Start, c.Now), QByteArray(c.Text));
}
