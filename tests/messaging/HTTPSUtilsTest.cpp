/*
 * Runs an HTTPS download manager against a TLS server in the same process and checks what a
 * request leaves behind: its callbacks in order, the files in a temporary folder and the protocol
 * entries. The fixture turns the callbacks into a list of events, which Fetch fills by starting a
 * download and running the event loop until the request-done event arrives. Kinds condenses that
 * list into a short string, and Logged searches the captured protocol. The tests cover complete,
 * empty, failed, refused and abandoned downloads.
 */
#include "messaging/HTTPSUtils.h"

#include "tests/support/FileTestSupport.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TlsTestSupport.h"
#include "tests/support/WaitSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>

#include <memory>
#include <vector>

using TestSupport::WaitUntil;

namespace {

// The download server: answers each request by its path.
class TTestHttpsServer : public TestSupport::THttpsTestServer
{
public:
    // Repeats the alphabet, so a lost or shifted byte shows up in a comparison: Body(28) ends in
    // "zab", because i = 26 starts again at 'a'. It is static and public so that a test can build
    // the expected content itself.
    static QByteArray Body(int Size)
    {
        QByteArray body;
        body.reserve(Size);
        for (int i = 0; i < Size; ++i)
            body += char('a' + i % 26);
        return body;
    }

    explicit TTestHttpsServer(const TestSupport::TTestPki& Pki) : THttpsTestServer(Pki, &Answer) {}

    static constexpr int BigSize = 300000;

private:
    // /cut.bin and /stall.bin get the same reply, 1000 bytes out of an announced 100000. The
    // result tells them apart: true lets the connection end, false keeps it open.
    static bool Answer(QSslSocket* Socket, const QByteArray& Path)
    {
        if (Path == "/quorvexinstall.txt")
            Send(Socket, "200 OK", "1,25");
        else if (Path == "/big.bin")
            Send(Socket, "200 OK", Body(BigSize));
        else if (Path == "/empty.txt")
            Send(Socket, "200 OK", QByteArray());
        else if (Path == "/cut.bin")
            // Announces much more than it sends, then goes.
            Send(Socket, "200 OK", Body(1000), 100000);
        else if (Path == "/stall.bin") {
            // Sends a part of the body and then nothing more: the download
            // stays under way for as long as the test needs.
            Send(Socket, "200 OK", Body(1000), 100000);
            return false;
        } else
            Send(Socket, "404 Not Found", "<html>Not Found</html>");
        return true;
    }
};

// One callback of the manager, kept in order of arrival. R and X carry no numbers of their own and
// are stored with zeros.
struct TEvent
{
    char Kind; // B(egin), D(ata), E(nd), R(equest done), X (exception)
    // For D this is the number of bytes received so far, for E it is 0 again.
    qint64 Position;
    qint64 Size;
    // For E: the target file's size when the event came.
    qint64 FileSize = -1;
};

class HTTPSManagerTest : public ::testing::Test
{
protected:
    // Must stay declared before the server, whose initialiser reads it.
    TestSupport::TTestPki pki = TestSupport::MakeTestPki();
    TTestHttpsServer server{pki};
    TTempFolder folder;
    THTTPSManager manager{nullptr, QStringLiteral("/keys")};
    std::vector<TEvent> events;
    TProtocolCapture protocol;

    void SetUp() override
    {
        // Without the test's own authority the handshake with the server fails and no download
        // gets as far as its first byte.
        manager.SetCaCertificatesForTests({pki.CaCertificate});
        manager.OnBeginDoc = [this](THTTPSManager* s, qint64 p, qint64 n) { Record(s, 'B', p, n); };
        manager.OnDocData = [this](THTTPSManager* s, qint64 p, qint64 n) { Record(s, 'D', p, n); };
        // Record has to run first, because events.back() must be the entry just added. The size is
        // taken inside the callback, so it shows the file as it is at that moment and not after
        // the request has ended.
        manager.OnEndDoc = [this](THTTPSManager* s, qint64 p, qint64 n) {
            Record(s, 'E', p, n);
            events.back().FileSize = QFileInfo(manager.LocalFileName).size();
        };
        manager.OnRequestDone = [this](THTTPSManager* s) { Record(s, 'R', 0, 0); };
        manager.OnException = [this](THTTPSManager* s, const QString&) { Record(s, 'X', 0, 0); };
    }

    void Record(THTTPSManager* Sender, char Kind, qint64 Position, qint64 Size)
    {
        EXPECT_EQ(Sender, &manager);
        events.push_back({Kind, Position, Size});
    }

    // Fetches the path into the file and waits for the end of the request.
    void Fetch(const char* Path, const QString& Target)
    {
        // An R left over from an earlier fetch would end the wait below at once.
        events.clear();
        // The result is false for a request that did start as well as for one that could not, so
        // Busy is what shows that it is under way.
        EXPECT_FALSE(manager.GetFile(server.Url(Path), Target));
        EXPECT_TRUE(manager.Busy());
        // A timeout leaves only this function; the calling test carries on with its own checks.
        ASSERT_TRUE(WaitUntil([&] { return !events.empty() && events.back().Kind == 'R'; }));
        EXPECT_FALSE(manager.Busy());
    }

    // A run of D events counts once, since the number of pieces depends on how the network
    // delivers the data: B, D, D, D, E, R becomes "BDER".
    std::string Kinds() const
    {
        std::string kinds;
        for (const TEvent& e : events)
            if (kinds.empty() || e.Kind != 'D' || kinds.back() != 'D')
                kinds += e.Kind;
        return kinds;
    }

    // Compares only the beginning of an entry, so a caller can leave out a changing tail such as
    // the port number.
    bool Logged(TProtocolType Type, const QString& Text) const
    {
        for (const auto& e : protocol.Entries())
            if (e.Type == Type && e.Text.startsWith(Text))
                return true;
        return false;
    }
};

TEST_F(HTTPSManagerTest, DownloadsIntoTheFileWithProgress)
{
    const QString target = folder.Path(QStringLiteral("quorvexinstall.exe"));
    Fetch("/big.bin", target);
    EXPECT_EQ(Kinds(), "BDER");
    EXPECT_EQ(events.front().Position, 0);
    EXPECT_EQ(events.front().Size, TTestHttpsServer::BigSize);
    // Starting from 0 with a strict comparison, every report has to move forward, and the last one
    // has to reach the full size.
    qint64 last = 0;
    for (const TEvent& e : events)
        if (e.Kind == 'D') {
            EXPECT_GT(e.Position, last);
            EXPECT_EQ(e.Size, TTestHttpsServer::BigSize);
            last = e.Position;
        }
    EXPECT_EQ(last, TTestHttpsServer::BigSize);
    // The file is complete when OnEndDoc comes.
    const TEvent& end = events[events.size() - 2];
    // The sequence ends in E and R, so the E event is the last but one.
    EXPECT_EQ(end.Position, 0);
    EXPECT_EQ(end.Size, TTestHttpsServer::BigSize);
    EXPECT_EQ(end.FileSize, TTestHttpsServer::BigSize);
    EXPECT_EQ(folder.Read(QStringLiteral("quorvexinstall.exe")), TTestHttpsServer::Body(TTestHttpsServer::BigSize));
    // The target is the only entry, so no partial or temporary file may remain beside it.
    EXPECT_EQ(folder.Entries(), QStringList{QStringLiteral("quorvexinstall.exe")});
    EXPECT_TRUE(Logged(ptInfo, QStringLiteral("THTTPSManager.GetFile... https://127.0.0.1:")));
    EXPECT_TRUE(Logged(ptInfo, QStringLiteral("SslHttpClientOnSslHandshakeDone, error #0")));
    // 300000 / 1024 is 292.968..., and the expected text cuts it off after two digits, where
    // rounding would give 292,97.
    EXPECT_TRUE(Logged(ptInfo, QStringLiteral("SslHttpClientOnDocBegin 292,96 KB")));
    EXPECT_TRUE(Logged(ptInfo, QStringLiteral("SslHttpClientOnDocEnd... ")));
    EXPECT_TRUE(Logged(ptInfo, QStringLiteral("SslHttpClientOnRequestDone Request = httpGET")));
    // An empty prefix fits any text, so this asks for no error entry at all.
    EXPECT_FALSE(Logged(ptError, QString()));
    EXPECT_EQ(manager.StateToStr(), QStringLiteral("Ready"));
}

// The same manager serves three requests in a row. Its public fields describe the latest one, and
// files from earlier requests keep their content.
TEST_F(HTTPSManagerTest, ASecondDownloadLeavesTheFirstFile)
{
    Fetch("/quorvexinstall.txt", folder.Path(QStringLiteral("quorvexinstall.txt")));
    Fetch("/big.bin", folder.Path(QStringLiteral("second.bin")));
    EXPECT_EQ(folder.Read(QStringLiteral("quorvexinstall.txt")), QByteArray("1,25"));
    EXPECT_EQ(folder.Read(QStringLiteral("second.bin")).size(), TTestHttpsServer::BigSize);
    EXPECT_EQ(manager.LocalFileName, folder.Path(QStringLiteral("second.bin")));
    EXPECT_TRUE(manager.URL.endsWith(QStringLiteral("/big.bin")));
    EXPECT_TRUE(manager.Get);

    Fetch("/empty.txt", folder.Path(QStringLiteral("empty.txt")));
    // An empty body brings no progress event, yet the file is still created.
    EXPECT_EQ(Kinds(), "BER");
    EXPECT_TRUE(folder.Exists(QStringLiteral("empty.txt")));
    EXPECT_EQ(folder.Read(QStringLiteral("empty.txt")), QByteArray());
}

// Requests that fail keep an older file of the same name as it was and leave
// nothing else behind.
TEST_F(HTTPSManagerTest, FailedRequestsWriteNoFile)
{
    const QString target = folder.Write(QStringLiteral("quorvexinstall.exe"), "old installer");
    // A second authority which the manager was not given, so the certificate of wrongServer cannot
    // be traced to a known one.
    const TestSupport::TTestPki stranger = TestSupport::MakeTestPki(QStringLiteral("Other CA"));
    TTestHttpsServer wrongServer(stranger);

    const struct {
        const char* name;
        std::function<void()> fetch;
        QString error;
    } cases[] = {
        {"not found", [&] { Fetch("/missing.exe", target); },
         QStringLiteral("SslHttpClientOnRequestDone Request done, error #404")},
        {"cut connection", [&] { Fetch("/cut.bin", target); },
         QStringLiteral("SslHttpClientOnRequestDone Request done, error #")},
        {"certificate of another authority",
         [&] {
             // Fetch always asks the fixture's server, so this case repeats its steps with the
             // other one.
             events.clear();
             manager.GetFile(wrongServer.Url("/big.bin"), target);
             ASSERT_TRUE(WaitUntil([&] { return !events.empty() && events.back().Kind == 'R'; }));
         },
         QStringLiteral("SslHttpClientOnRequestDone Request done, error #6")},
    };
    for (const auto& c : cases) {
        protocol.Clear();
        c.fetch();
        // A failed request still ends in R. The whole sequence is not compared, because a cut
        // transfer may report a beginning and some data before it fails.
        EXPECT_EQ(Kinds().back(), 'R') << c.name;
        EXPECT_EQ(Kinds().find('E'), std::string::npos) << c.name;
        EXPECT_TRUE(Logged(ptError, c.error)) << c.name;
        // The cut transfer delivers part of a body, and even that must not touch the old content.
        EXPECT_EQ(folder.Read(QStringLiteral("quorvexinstall.exe")), QByteArray("old installer")) << c.name;
        EXPECT_EQ(folder.Entries(), QStringList{QStringLiteral("quorvexinstall.exe")}) << c.name;
    }
    // The connection is refused during the handshake, before the server sees any request.
    EXPECT_EQ(wrongServer.Requests, 0);
}

TEST_F(HTTPSManagerTest, ServersAreCheckedAgainstTheSystemAuthorities)
{
    // Without the test's authority the test server is a stranger.
    THTTPSManager plain(nullptr, QString());
    bool done = false;
    plain.OnRequestDone = [&](THTTPSManager*) { done = true; };
    plain.GetFile(server.Url("/quorvexinstall.txt"), folder.Path(QStringLiteral("v.txt")));
    ASSERT_TRUE(WaitUntil([&] { return done; }));
    EXPECT_FALSE(folder.Exists(QStringLiteral("v.txt")));
    EXPECT_TRUE(Logged(ptError, QStringLiteral("SslHttpClientOnRequestDone Request done, error #6")));
    EXPECT_EQ(server.Requests, 0);
}

TEST_F(HTTPSManagerTest, RequestsThatCannotStart)
{
    // In turn: a scheme other than https, an address without scheme and host, one without a host,
    // and a good address without a target file.
    const struct {
        QString url;
        QString target;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1/quorvexinstall.exe"), folder.Path(QStringLiteral("a"))},
        {QStringLiteral("quorvexinstall.exe"), folder.Path(QStringLiteral("a"))},
        {QStringLiteral("https://"), folder.Path(QStringLiteral("a"))},
        {server.Url("/big.bin"), QString()},
    };
    for (const auto& c : cases) {
        events.clear();
        protocol.Clear();
        EXPECT_FALSE(manager.GetFile(c.url, c.target));
        // No event loop runs between the call and this check, so the exception must be reported
        // before GetFile returns.
        EXPECT_EQ(Kinds(), "X") << c.url.toStdString();
        EXPECT_FALSE(manager.Busy());
        EXPECT_TRUE(Logged(ptException, QStringLiteral("THTTPSManager.GetFile... "))) << c.url.toStdString();
    }
    // One request at a time: a second one is refused and the first goes on.
    events.clear();
    manager.GetFile(server.Url("/quorvexinstall.txt"), folder.Path(QStringLiteral("v.txt")));
    // Called before the event loop has run again, so the first request is still busy. For the same
    // reason the X of this refusal comes ahead of all events of the first download.
    manager.GetFile(server.Url("/big.bin"), folder.Path(QStringLiteral("big.bin")));
    ASSERT_TRUE(WaitUntil([&] { return !events.empty() && events.back().Kind == 'R'; }));
    EXPECT_EQ(Kinds().front(), 'X');
    EXPECT_EQ(folder.Read(QStringLiteral("v.txt")), QByteArray("1,25"));
    EXPECT_FALSE(folder.Exists(QStringLiteral("big.bin")));
    EXPECT_EQ(folder.Entries(), QStringList{QStringLiteral("v.txt")});
}

TEST_F(HTTPSManagerTest, ManagerGoneWhileDownloading)
{
    auto own = std::make_unique<THTTPSManager>(nullptr, QString());
    own->SetCaCertificatesForTests({pki.CaCertificate});
    bool began = false;
    own->OnBeginDoc = [&](THTTPSManager*, qint64, qint64) { began = true; };
    own->GetFile(server.Url("/stall.bin"), folder.Path(QStringLiteral("big.bin")));
    ASSERT_TRUE(WaitUntil([&] { return began; }));
    // Destroys the manager in the middle of a body that never completes.
    own.reset();
    // Gives late network events the chance to arrive, which must not reach the destroyed manager.
    TestSupport::ProcessEventsFor(100);
    EXPECT_EQ(folder.Entries(), QStringList());
}

TEST(HTTPSManager, Names)
{
    THTTPSManager manager(nullptr, QString());
    EXPECT_EQ(manager.StateToStr(), QStringLiteral("Ready"));
    // The valid numbers run from 1 to 9; the neighbours outside give an empty text instead of
    // reading past the names.
    EXPECT_EQ(THTTPSManager::RequestToStr(1), QStringLiteral("httpGET"));
    EXPECT_EQ(THTTPSManager::RequestToStr(9), QStringLiteral("httpTRACE"));
    EXPECT_EQ(THTTPSManager::RequestToStr(10), QString());
    EXPECT_EQ(THTTPSManager::RequestToStr(-1), QString());
    EXPECT_FALSE(manager.PutFile(QStringLiteral("https://x/y"), QStringLiteral("y")));
    EXPECT_TRUE(manager.Put);
    EXPECT_FALSE(manager.Busy());
}

} // namespace
