/*
 * Checks the HTTP and HTTPS client against servers started on this machine: what the server
 * receives, which event the client raises, which state it is left in and what it writes to the
 * protocol. A typical test starts a server, points a TAnyHTTPClient at its URL, hooks a TOutcome
 * to the client with Watch, starts a request and runs the event loop until an event has been
 * counted. Handlers must be set before the request starts, and a TProtocolCapture must exist
 * before the lines it is to collect are written. The HTTPS tests that need a trusted server change
 * Qt's process-wide default TLS configuration and put it back before their final checks.
 */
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
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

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
        // Exactly one of the two inner clients exists, so code that reaches for SslHTTPClient or
        // HTTPClient directly has to know which kind the address picked.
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
    // The smart pointers free the key and the certificate on every return path. Both are checked
    // together below, before either is used.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), X509_free);
    if (!pkey || !x509)
        return false;
    // X.509 counts versions from zero, so 2 means a version 3 certificate.
    X509_set_version(x509.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
    // The validity starts an hour in the past and ends a day ahead, both counted from now. The
    // dates are therefore in order when the test runs, and the refusal comes from the missing
    // authority.
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), 24 * 3600);
    X509_set_pubkey(x509.get(), pkey.get());
    // This pointer belongs to the certificate and must not be freed. Entries added through it
    // change the subject name in place.
    X509_NAME* name = X509_get_subject_name(x509.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Issuer equal to subject is what makes the certificate self-signed. The name is copied, so it
    // has to be complete by now.
    X509_set_issuer_name(x509.get(), name);
    // Signing comes last because the signature covers all the fields set above; a later change
    // would make it invalid. The call returns the signature's size, or 0 when it fails.
    if (X509_sign(x509.get(), pkey.get(), EVP_sha256()) == 0)
        return false;
    // Turns an OpenSSL object into PEM text through a memory buffer, the form in which Qt can read
    // it. The data pointer leads into the buffer, so the bytes are copied into the QByteArray
    // before the BIO is freed on return.
    auto pem = [](auto write) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        write(bio.get());
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        return QByteArray(data, int(size));
    };
    // The key is written without a cipher, so no passphrase is needed to read it. The algorithm
    // given to QSslKey has to match the key made above, otherwise the result is null and the
    // function returns false.
    Key = QSslKey(
        pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr); }),
        QSsl::Ec);
    Certificate = QSslCertificate(pem([&](BIO* b) { PEM_write_bio_X509(b, x509.get()); }));
    return !Key.isNull() && !Certificate.isNull();
}

// The client's one event, whichever it is.
struct TOutcome
{
    // Counts events instead of noting that one came, so that a second event for the same request
    // shows up as 2.
    int Events = 0;
    // Stays at -1 until an event comes; 0 then stands for delivered data and any other value is
    // the code the client reported.
    int Error = -1;
    QByteArray Data;
};

// The handlers keep a reference to Outcome, so it has to live for as long as the client may raise
// an event. Calling Watch again replaces both handlers, which lets one client be used with a fresh
// TOutcome for each request.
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
    // The server asks the client for no certificate, so the only verification in this handshake is
    // the client's check of the server.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(config);
    // Port 0 lets the system pick a free port, which is read back with serverPort() for the URL.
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
    // The body has 10 + 3000 + 6 = 3016 bytes and contains line ends, a zero byte and a byte
    // outside ASCII. The length 6 is given because the zero byte would otherwise end the last
    // piece at once. A client that treated the body as text would fail the comparison.
    const QByteArray body = QByteArray("line one\r\n") + QByteArray(3000, 'x') + QByteArray("\0\xFF end", 6);
    TLocalHttpServer server(TLocalHttpServer::Response(200, "OK", body));
    ASSERT_TRUE(server.Listen());
    TAnyHTTPClient client(false, server.Url("/page"));
    TOutcome outcome;
    Watch(client, outcome);
    client.Get();
    // Get returns before the answer is in; the flag stays set until the request has ended.
    EXPECT_TRUE(client.WaitForResponse);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return outcome.Events > 0; }));
    EXPECT_EQ(outcome.Error, 0);
    EXPECT_EQ(outcome.Data, body);
    EXPECT_EQ(client.ActiveClient()->ErrorText, QString());
    EXPECT_EQ(client.ResponseStr(), body);
    EXPECT_EQ(client.StatusCode(), 200);
    EXPECT_EQ(client.ActiveClient()->ByteCount, body.size());
    EXPECT_FALSE(client.WaitForResponse);
    // Keeps the event loop running a little longer, so that a second event for the same answer
    // would still be counted.
    TestSupport::ProcessEventsFor(50);
    EXPECT_EQ(outcome.Events, 1);
}

TEST(THTTPClient, OversizedBodyIsCutOff)
{
    TLocalHttpServer server(TLocalHttpServer::Response(200, "OK", QByteArray(200000, 'a')));
    ASSERT_TRUE(server.Listen());
    TProtocolCapture protocol;
    TAnyHTTPClient client(false, server.Url());
    // The limit is a property of the inner client and has to be set before the request. The server
    // sends 200000 bytes against the 1000 allowed.
    client.ActiveClient()->MaxResponseSize = 1000;
    TOutcome outcome;
    Watch(client, outcome);
    client.Get();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return outcome.Events > 0; }));
    EXPECT_EQ(outcome.Error, THTTPClient::ErrorResponseTooLarge);
    // Nothing of the part already received is handed out: a cut-off body must not pass for a
    // complete one.
    EXPECT_EQ(client.ResponseStr(), QByteArray());
    // Two lines in this order: first the reason, then the general end of the request with the
    // code, here 299.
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
    // Waits until the server has the request, so that Abort meets one that is really under way and
    // not one still to be sent.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return silent.Requests().size() == 1; }));
    client.Abort();
    // An abort raises neither the data nor the error event. The wait gives a late one time to
    // arrive before the count is checked.
    TestSupport::ProcessEventsFor(100);
    EXPECT_EQ(outcome.Events, 0);

    // A new request replaces one under way: only the new one ends.
    client.Get();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return silent.Requests().size() == 2; }));
    // The address changes while the earlier request is still open; it takes effect with the next
    // Get, whose answer "second" shows which server was asked.
    client.SetURL(answering.Url());
    client.Get();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return outcome.Events > 0; }));
    TestSupport::ProcessEventsFor(50);
    EXPECT_EQ(outcome.Events, 1);
    EXPECT_EQ(outcome.Data, QByteArray("second"));
}

// The client is destroyed inside its own data handler, so after calling the handler the client may
// not touch its own members any more.
TEST(THTTPClient, HandlerMayFreeTheClient)
{
    TLocalHttpServer server(TLocalHttpServer::Response(200, "OK", "bye"));
    ASSERT_TRUE(server.Listen());
    auto client = std::make_unique<TAnyHTTPClient>(false, server.Url());
    QByteArray data;
    client->OnGetResponseData = [&](QObject*, const QByteArray& Data) {
        // The data is copied before the reset because the reference may lead into the client. The
        // reset has to stay the last statement, as it can destroy the handler that is running.
        data = Data;
        client.reset();
    };
    client->Get();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return client == nullptr; }));
    EXPECT_EQ(data, QByteArray("bye"));
    // Lets events that were still queued for the freed client run, so that a late access would
    // happen within this test.
    TestSupport::ProcessEventsFor(50);
}

// The request methods with their body and the caller's header lines, as the
// server receives them.
TEST(TAnyHTTPClient, SendsGetPostAndPutWithBodyAndHeaderLines)
{
    TLocalHttpServer server(TLocalHttpServer::Response(200, "OK", "done"));
    ASSERT_TRUE(server.Listen());
    TAnyHTTPClient client(false, server.Url("/orders"));
    // The entries cover odd spacing, a usual header, a line without a colon and a line with a
    // break inside. The list keeps them as given, while the request carries the first one trimmed
    // to "X-Quorvex-Site: Labor Sued".
    client.SetHeaderList({"X-Quorvex-Site:  Labor Sued ", "Content-Type: text/plain", "no colon here",
                          "X-Split: a\r\nX-Injected: 1"});
    // The header lines are a field of the client, after the body, as the
    // active client holds them.
    const TFieldInfo* field = TAnyHTTPClient::StaticClassInfo().FindField("HeaderList", false);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->Kind, tkClass);
    const TObjectRef lines = field->Accessor().GetObject(client);
    ASSERT_NE(lines.Lines, nullptr);
    EXPECT_EQ(lines.Lines->size(), 4);
    EXPECT_EQ(lines.Lines->first(), QStringLiteral("X-Quorvex-Site:  Labor Sued "));
    QList<QByteArray> order;
    for (const TFieldInfo* f : TAnyHTTPClient::StaticClassInfo().PersistedFields())
        order << f->Name;
    // The position among the persisted fields is checked because HeaderList has to follow directly
    // after SendBody.
    EXPECT_EQ(order.indexOf("HeaderList"), order.indexOf("SendBody") + 1);
    // No stream exists until a body has been set, so callers must expect null here.
    EXPECT_EQ(client.SendStream(), nullptr);
    client.SetSendBody("first body");
    // A second call replaces the body instead of adding to it: the result is "order 4711" alone.
    client.SetSendBody("order 4711");
    ASSERT_NE(client.SendStream(), nullptr);
    EXPECT_EQ(client.SendStream()->pos(), 0) << "rewound";
    EXPECT_EQ(client.SendBody(), QByteArray("order 4711"));

    // One client runs all three requests in turn with the body already set. GET has to leave it
    // out, and PUT has to send it whole although POST has read it before.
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
        // The server collects the requests of all three cases. The count taken here proves that
        // exactly one came in, so that last() below belongs to this case.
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

// The client writes session lines to the protocol only with CacheSession switched on, and the line
// has to tell what the server did, not what the client offered.
TEST(TSslHTTPClient, LogsSessionsOnlyWhenCachingThemAndReuseOnlyWhenTheServerReusedOne)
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

    // Runs one request to its end. The outcome lives only during the call, so the client must not
    // be left with a request under way, and the next call hooks up a new one.
    auto fetch = [&](TAnyHTTPClient& Client) {
        TOutcome outcome;
        Watch(Client, outcome);
        Client.Get();
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return outcome.Events > 0; }));
        EXPECT_EQ(outcome.Error, 0);
    };
    const QByteArray url = server.Url("/ip").toLatin1();
    {
        // This capture and its client end with the block, so the count of two lines below takes in
        // only the caching client.
        TProtocolCapture protocol;
        TAnyHTTPClient plain(false, url);
        fetch(plain);
        EXPECT_TRUE(protocol.Texts(ptSocket).isEmpty());
    }
    TProtocolCapture protocol;
    TAnyHTTPClient client(false, url);
    // Has to be set before the first request, since that request's session is the one the second
    // can offer.
    client.SslHTTPClient->CacheSession = true;
    fetch(client);
    fetch(client);
    // Put back before the first ASSERT, which would leave the test at once when it fails and skip
    // the restoring.
    QSslConfiguration::setDefaultConfiguration(saved);
    // The test server keeps no sessions: the second request offers the first
    // one's session, and the server makes a new one all the same.
    ASSERT_EQ(protocol.Texts(ptSocket).size(), 2);
    EXPECT_EQ(protocol.Texts(ptSocket).at(0), QStringLiteral("! New SSL session"));
    EXPECT_EQ(protocol.Texts(ptSocket).at(1), QStringLiteral("! New SSL session"))
        << "a session offered is not a session reused";
}

namespace {

// An HTTPS server that keeps its sessions, as a server of its own TLS library
// does (one context for every connection; TLS 1.2, whose session tickets the
// client may offer again): it answers Connections requests with "page" and
// tells for each whether it took up the session the client offered.
class TResumingServer
{
public:
    // Loads the certificate and key, opens a listening socket on the loopback address and starts
    // the serving thread. Failures are gathered in FReady instead of thrown, so a caller has to
    // check Ready() before using Url().
    TResumingServer(const TestSupport::TTestPki& Pki, int Connections)
        : FContext(SSL_CTX_new(TLS_server_method()))
    {
        SSL_CTX_set_max_proto_version(FContext, TLS1_2_VERSION);
        const QByteArray cert = Pki.ServerCertificate.toPem();
        const QByteArray key = Pki.ServerKey.toPem();
        // The BIOs read straight from cert and key without copying, so both arrays must outlive
        // them.
        BIO* certBio = BIO_new_mem_buf(cert.constData(), int(cert.size()));
        BIO* keyBio = BIO_new_mem_buf(key.constData(), int(key.size()));
        X509* x509 = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
        EVP_PKEY* pkey = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        // The && order keeps a null certificate or key away from the context. The context takes
        // its own references, which is why both can be freed right below.
        FReady = x509 && pkey && SSL_CTX_use_certificate(FContext, x509) == 1 &&
                 SSL_CTX_use_PrivateKey(FContext, pkey) == 1;
        X509_free(x509);
        EVP_PKEY_free(pkey);
        BIO_free(certBio);
        BIO_free(keyBio);
        FListener = socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and bind picks a free one; getsockname then writes the real
        // port back into the same structure.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        FReady = FReady && FListener >= 0 &&
                 bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                 listen(FListener, 4) == 0 &&
                 getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        FPort = ntohs(address.sin_port);
        // Started last, once the context, socket and port that the thread works with are set up.
        // The thread holds this, so the object must stay where it is.
        if (FReady)
            FThread = std::thread([this, Connections] { Serve(Connections); });
    }
    // Joins before closing the socket and freeing the context, because the thread uses both until
    // it ends. If fewer clients come than announced, the join waits until poll gives up, up to 120
    // seconds.
    ~TResumingServer()
    {
        if (FThread.joinable())
            FThread.join();
        if (FListener >= 0)
            close(FListener);
        SSL_CTX_free(FContext);
    }
    bool Ready() const { return FReady; }
    QByteArray Url() const { return "https://127.0.0.1:" + QByteArray::number(FPort) + "/ip"; }
    // Whether each connection so far reused a session, in order.
    std::vector<bool> Reused() const
    {
        std::vector<bool> reused;
        for (int i = 0; i < FServed.load(); ++i)
            reused.push_back(FReused[size_t(i)]);
        return reused;
    }

private:
    void Serve(int Connections)
    {
        // Serves one connection after the other, and never more than the 8 entries FReused has
        // room for, whatever number was asked for.
        for (int i = 0; i < Connections && i < int(FReused.size()); ++i) {
            // A client that never comes does not hold the test up forever.
            pollfd waiting{FListener, POLLIN, 0};
            // The limit is in milliseconds. Both a timeout (0) and an error (-1) end the thread,
            // which leaves FServed below the number asked for.
            if (poll(&waiting, 1, 120000) != 1)
                return;
            const int connection = accept(FListener, nullptr, nullptr);
            if (connection < 0)
                return;
            SSL* ssl = SSL_new(FContext);
            SSL_set_fd(ssl, connection);
            // A failed handshake still counts as a served connection further down; its entry then
            // stays false.
            if (SSL_accept(ssl) == 1) {
                QByteArray request;
                char buffer[1024];
                // The header may arrive in several pieces, so reading goes on until the blank line
                // that ends it, or until the client closes or an error comes. No body is expected.
                while (!request.contains("\r\n\r\n")) {
                    const int read = SSL_read(ssl, buffer, int(sizeof(buffer)));
                    if (read <= 0)
                        break;
                    request.append(buffer, read);
                }
                // The content length 4 matches "page" and has to change with it.
                const QByteArray answer =
                    "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\npage";
                SSL_write(ssl, answer.constData(), int(answer.size()));
                FReused[size_t(i)] = SSL_session_reused(ssl) == 1;
                // Sends the TLS closing message, so the client can tell an intended end from a
                // broken connection.
                SSL_shutdown(ssl);
            }
            // SSL_set_fd leaves the socket with the caller, so freeing the SSL object does not
            // close it and a close of its own is needed.
            SSL_free(ssl);
            close(connection);
            FServed = i + 1;
        }
    }

    SSL_CTX* FContext;
    int FListener = -1;
    int FPort = 0;
    bool FReady = false;
    // Sized once and never grown; its size is also the upper limit for the connections in Serve.
    std::vector<bool> FReused = std::vector<bool>(8, false);
    // Written by the serving thread and read by the test's thread, hence atomic.
    std::atomic<int> FServed = 0;
    // Stays without a running thread when the setup fails, which the destructor tells by
    // joinable().
    std::thread FThread;
};

} // namespace

// The counterpart to the test above with a server that does take sessions up: the first request
// makes a session, the second one resumes it, and the protocol has to agree with what the server
// saw.
TEST(TSslHTTPClient, LogsAReusedSessionWhenTheServerTookItUp)
{
    const TestSupport::TTestPki pki = TestSupport::MakeTestPki();
    TResumingServer server(pki, 2);
    ASSERT_TRUE(server.Ready());
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.addCaCertificate(pki.CaCertificate);
    QSslConfiguration::setDefaultConfiguration(trusting);

    TProtocolCapture protocol;
    {
        // Both requests go through the same client, because the session to offer again comes from
        // its first request.
        TAnyHTTPClient client(false, server.Url());
        client.SslHTTPClient->CacheSession = true;
        for (int i = 0; i < 2; ++i) {
            TOutcome outcome;
            Watch(client, outcome);
            client.Get();
            // EXPECT and not ASSERT: a failure here must not leave the test before the default
            // configuration has been put back.
            EXPECT_TRUE(TestSupport::WaitUntil([&] { return outcome.Events > 0; }));
            EXPECT_EQ(outcome.Error, 0);
            EXPECT_EQ(outcome.Data, QByteArray("page"));
        }
    }
    QSslConfiguration::setDefaultConfiguration(saved);
    // The server counts a connection once it has closed it.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return server.Reused().size() == 2; }));
    // The first connection had no session to offer, so only the second can be a reuse.
    ASSERT_EQ(server.Reused(), std::vector<bool>({false, true})) << "the server took up the second";
    ASSERT_EQ(protocol.Texts(ptSocket).size(), 2);
    EXPECT_EQ(protocol.Texts(ptSocket).at(0), QStringLiteral("! New SSL session"));
    EXPECT_EQ(protocol.Texts(ptSocket).at(1), QStringLiteral("! SSL Session reused"));
}

TEST(THTTPClient, TimingText)
{
    // Up to 4999 milliseconds the text gives milliseconds alone; from 5000 on it gives seconds and
    // a rate. 32767 bytes in 5 seconds give 6553, the quotient 6553.4 cut off. One byte more is
    // past the border to the coarser way, which yields whole thousands: 32768 / 5 is 6553.6, but
    // the text says 6000. For 1000000 bytes in 8 seconds nothing is lost, as 125000 is a whole
    // thousand.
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
