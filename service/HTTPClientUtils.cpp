/*
 * Runs HTTP and HTTPS requests on Qt's event loop and hands each result to a callback. Start
 * cancels the previous request, resets the per-request state, builds the new request and connects
 * the reply's signals; chunks then gather in FBody until Finished works out the result and queues
 * Deliver, which calls one handler. FReply tells which reply is current, and FRequest tells
 * whether a queued result still counts. TSslHTTPClient adds TLS settings and session reuse through
 * the virtual hooks that Start and TakeBody call. TAnyHTTPClient owns one of the two clients,
 * chosen at construction, and forwards to it.
 */
#include "service/HTTPClientUtils.h"

#include "core/DebugUtils.h"
#include "core/ProtocolUtils.h"
#include "platform/CodePage.h"
#include "platform/SystemTicks.h"

#include <QBuffer>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

namespace {

bool DebugSwitch(int Index)
{
    return DebugManager && DebugManager->DisplayMessage(Index);
}

constexpr int DebugSwitchHTTP = 210;

// Drops the text unless the switch is on and a ProtocolManager exists, so callers need no test of
// their own.
void DebugLine(const QByteArray& Text)
{
    if (DebugSwitch(DebugSwitchHTTP) && ProtocolManager)
        ProtocolManager->SendToMainThread(ptSocket, Text);
}

// The reply reads at most this much ahead of us, so the size cap holds.
constexpr qint64 ReadBufferSize = 64 * 1024;

} // namespace

// ---------------------------------------------------------------------------
// THTTPClient

THTTPClient::THTTPClient(const QByteArray& aURLString, QObject* parent)
    : QObject(parent), URLString(aURLString)
{
    FTimer.setSingleShot(true);
    // The flag must be set before abort(), which emits finished() at once: Finished then sees
    // FTimedOut and reports a timeout instead of a cancelled operation.
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (QNetworkReply* reply = FReply.data()) {
            FTimedOut = true;
            reply->abort();
        }
    });
}

THTTPClient::~THTTPClient()
{
    // Cuts a running reply off while the members its slots write to still exist.
    Abort();
}

// Call it before the first request: Start sends Accept-Language only once this has filled
// FAcceptLanguage. Both settings then hold for later requests too.
void THTTPClient::PrepareConnection()
{
    // The page is asked for directly, never through a proxy of the machine.
    FManager.setProxy(QNetworkProxy::NoProxy);
    FAcceptLanguage = "en, fr";
}

void THTTPClient::Get()
{
    Start("GET");
}

void THTTPClient::Post()
{
    Start("POST");
}

void THTTPClient::Put()
{
    Start("PUT");
}

// Gives the whole content of the buffer, wherever its read position stands.
QByteArray THTTPClient::SendBody() const
{
    return SendStream ? SendStream->data() : QByteArray();
}

void THTTPClient::SetSendBody(const QByteArray& Value)
{
    if (!SendStream)
        SendStream = std::make_unique<QBuffer>();
    // QBuffer ignores setData while it is open, and the buffer is still open from the previous
    // call, so it has to be closed first.
    SendStream->close();
    SendStream->setData(Value);
    SendStream->open(QIODevice::ReadWrite);
    SendStream->seek(0);
}

void THTTPClient::Start(const QByteArray& Verb)
{
    // Comes before the resets, so that nothing from the old reply can write into the cleared
    // fields. It also invalidates a result that is queued but not yet delivered.
    Abort();
    ResponseStr.clear();
    ErrorCode = 0;
    ErrorText.clear();
    StatusCode = 0;
    ByteCount = 0;
    FBody.clear();
    FBodyBegun = false;
    FTimedOut = false;
    FTooLarge = false;

    QNetworkRequest req(QUrl(CodePage::AnsiToUnicode(URLString)));
    if (!FAcceptLanguage.isEmpty())
        req.setRawHeader("Accept-Language", FAcceptLanguage);
    // Redirects are followed, except from https down to http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const QString& text : std::as_const(HeaderList)) {
        const QByteArray line = CodePage::UnicodeToAnsi(text);
        // The first colon splits the line: "X-Id: 7" has it at 4 and gives the name "X-Id" and the
        // value "7". A colon at 0 would leave an empty name, so that line is skipped. setRawHeader
        // replaces, so a later line wins over an earlier one of the same name, and over the
        // Accept-Language set above.
        const qsizetype colon = line.indexOf(':');
        // Line breaks would start header lines of their own.
        if (colon > 0 && !line.contains('\r') && !line.contains('\n'))
            req.setRawHeader(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    // Runs after the header lines, so a subclass has the last word on the request.
    ConfigureRequest(req);

    DebugLine("OnCommand... " + Verb + ' ' + URLString);
    QNetworkReply* reply = nullptr;
    if (Verb == "GET") {
        reply = FManager.get(req);
    } else {
        // The body is sent as it is at the start; the stream stays the caller's.
        const QByteArray body = SendBody();
        // A Content-Type line from HeaderList is already in the request here and is kept; the
        // generic type only fills the gap.
        if (!req.header(QNetworkRequest::ContentTypeHeader).isValid())
            req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
        reply = FManager.sendCustomRequest(req, Verb, body);
    }
    reply->setReadBufferSize(ReadBufferSize);
    FReply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { HeadersReceived(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { BodyData(reply); });
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& url) {
        DebugHeaderLines(reply, "hdr>");
        DebugLine("Location changed to \"" + CodePage::UnicodeToAnsi(url.toString()) + '"');
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { Finished(reply); });
    // Comes after the finished connection above, and Qt calls slots in the order they were
    // connected: what a subclass connects to finished runs after Finished.
    Started(reply);
    // Started once per request and not restarted by incoming data, so a slow but steady download
    // also ends at the limit.
    if (Timeout > 0)
        FTimer.start(Timeout);
}

void THTTPClient::Abort()
{
    // A new number makes any end still on its way stale.
    ++FRequest;
    FTimer.stop();
    if (QNetworkReply* reply = FReply.data()) {
        // Cleared and disconnected before abort(), because abort() emits finished() and Finished
        // would otherwise treat the cancelled request as a result.
        FReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void THTTPClient::ConfigureRequest(QNetworkRequest&) {}

QByteArray THTTPClient::DocBeginText(QNetworkReply*) const
{
    return {};
}

void THTTPClient::HeadersReceived(QNetworkReply* Reply)
{
    if (!DebugSwitch(DebugSwitchHTTP))
        return;
    for (const QNetworkReply::RawHeaderPair& header : Reply->rawHeaderPairs()) {
        DebugLine("OnHeaderData... " + header.first + ": " + header.second);
        if (header.first.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
            DebugLine("Cookie: \"" + header.second + '"');
    }
}

void THTTPClient::DebugHeaderLines(QNetworkReply* Reply, const QByteArray& Prefix)
{
    if (!DebugSwitch(DebugSwitchHTTP))
        return;
    for (const QNetworkReply::RawHeaderPair& header : Reply->rawHeaderPairs())
        DebugLine(Prefix + header.first + ": " + header.second);
}

// The clock starts when the first body data is taken, so the timing line leaves out connecting and
// waiting for the server. An empty response gets here through the TakeBody call in Finished.
void THTTPClient::BeginBody()
{
    FBodyBegun = true;
    ByteCount = 0;
    StartTime = SystemTicks::TickCount();
    FBody.clear();
    DebugLine("OnDocBegin...");
}

void THTTPClient::BodyData(QNetworkReply* Reply)
{
    if (Reply != FReply || FTooLarge)
        return;
    // abort() runs Finished before it returns. The reply outlives this call because Finished only
    // schedules its deletion.
    if (!TakeBody(Reply))
        Reply->abort();
}

bool THTTPClient::TakeBody(QNetworkReply* Reply)
{
    if (!FBodyBegun) {
        BeginBody();
        const QByteArray text = DocBeginText(Reply);
        if (!text.isEmpty())
            DebugLine(text);
    }
    const QByteArray chunk = Reply->readAll();
    // Checked before appending, so FBody never exceeds the limit; a body of exactly
    // MaxResponseSize passes. With the default of 4194304 and 4194300 bytes held, a chunk of 4 is
    // taken, while one of 5 is dropped whole and fails the request.
    if (FBody.size() + chunk.size() > MaxResponseSize) {
        FTooLarge = true;
        if (ProtocolManager)
            ProtocolManager->SendToMainThread(ptError, QByteArray(metaObject()->className()) +
                                                           ".Get... response larger than " +
                                                           QByteArray::number(MaxResponseSize) + " bytes");
        return false;
    }
    FBody += chunk;
    ByteCount += chunk.size();
    return true;
}

// The client's own reasons come first, since after its abort the reply itself only says that it
// was cancelled. StatusCode must already be set: a 304 without a transfer error becomes
// ProtocolFailure, and so does a status of 0.
int THTTPClient::ErrorOf(QNetworkReply* Reply) const
{
    if (FTimedOut)
        return ErrorTimeout;
    if (FTooLarge)
        return ErrorResponseTooLarge;
    int error = Reply->error();
    // Anything but a success status is no page, even when the transfer worked
    // (a redirect that was not followed, for one).
    if (error == QNetworkReply::NoError && (StatusCode < 200 || StatusCode > 299))
        error = QNetworkReply::ProtocolFailure;
    return error & 0xFFFF;
}

QString THTTPClient::ErrorTextOf(QNetworkReply* Reply) const
{
    // An abort of our own reads "Operation canceled": say why it was.
    if (FTimedOut)
        return QStringLiteral("no answer within %1 s").arg(Timeout / 1000.0);
    if (FTooLarge)
        return QStringLiteral("response larger than %1 bytes").arg(MaxResponseSize);
    if (Reply->error() == QNetworkReply::NoError)
        return QStringLiteral("HTTP status %1").arg(StatusCode);
    return Reply->errorString();
}

void THTTPClient::Finished(QNetworkReply* Reply)
{
    if (Reply != FReply)
        return;
    FTimer.stop();
    FReply = nullptr;
    Reply->deleteLater();
    // Fetches what arrived since the last readyRead. It can still find the body too large, so
    // FTooLarge is tested again below and the return value is not needed.
    if (!FTimedOut && !FTooLarge)
        TakeBody(Reply);
    // Must precede ErrorOf and ErrorTextOf, which both read StatusCode.
    StatusCode = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const int error = ErrorOf(Reply);
    ErrorCode = error;
    ErrorText = error == 0 ? QString() : ErrorTextOf(Reply);
    if (!FTimedOut && !FTooLarge) {
        DebugLine("OnDocEnd...");
        // Also done for an error status, so the page sent with a 404 can be read here; after a
        // timeout or an oversized body it stays empty, as Start left it.
        ResponseStr = FBody;
    }
    FBody.clear();

    if (error != 0) {
        if (ReportErrors && ProtocolManager)
            ProtocolManager->SendToMainThread(ptError, "Request done, error #" + QByteArray::number(error));
    } else if (DebugSwitch(DebugSwitchHTTP)) {
        DebugLine("Request done, StatusCode #" + QByteArray::number(StatusCode));
        DebugHeaderLines(Reply, "hdr>");
        DebugLine(TimingText(ByteCount, StartTime, SystemTicks::TickCount()));
    }
    // The handlers run from the event loop, outside the reply's own signal, so
    // that they may free this client.
    QMetaObject::invokeMethod(
        this, [this, request = FRequest, error] { Deliver(request, error); }, Qt::QueuedConnection);
}

void THTTPClient::Deliver(quint64 Request, int Error)
{
    // The numbers differ when Abort or a new request came between Finished and this call. If
    // request 5 has finished and Get is called before delivery, FRequest becomes 6 and the result
    // of 5 is dropped.
    if (Request != FRequest)
        return;
    // Copies: the handler may free this client and with it the members.
    if (Error != 0) {
        const TOnGetResponseError handler = OnGetResponseError;
        if (handler)
            handler(this, Error);
    } else {
        const TOnGetResponseData handler = OnGetResponseData;
        const QByteArray data = ResponseStr;
        if (handler)
            handler(this, data);
    }
}

QByteArray THTTPClient::TimingText(qint64 ByteCount, quint32 StartTime, quint32 Now)
{
    const qint64 elapsed = Now >= StartTime ? qint64(Now) - StartTime : qint64(Now) + qint64(~StartTime);
    QByteArray text = "! " + QByteArray::number(ByteCount) + " bytes document received/sent in ";
    if (elapsed < 5000)
        return text + QByteArray::number(elapsed) + " milliseconds";
    // Small counts multiply first to keep precision: 10000 bytes in 8000 ms give 10000000 / 8000 =
    // 1250. From 32768 bytes on the division comes first, so the rate is a multiple of 1000:
    // 100000 bytes in 8000 ms give 12 * 1000 = 12000. elapsed is at least 5000 here, so it can't
    // be zero.
    const qint64 rate = ByteCount < 32768 ? ByteCount * 1000 / elapsed : ByteCount / elapsed * 1000;
    return text + QByteArray::number(elapsed / 1000) + " seconds (" + QByteArray::number(rate) +
           " Bytes/sec)";
}

// ---------------------------------------------------------------------------
// TSslHTTPClient

TSslHTTPClient::TSslHTTPClient(const QByteArray& aURLString, QObject* parent)
    : THTTPClient(aURLString, parent)
{
}

TSslHTTPClient::~TSslHTTPClient() = default;

void TSslHTTPClient::ConfigureRequest(QNetworkRequest& Request)
{
    // The system's certificate authorities decide whom to trust; the host
    // name must match the certificate.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Kept for Started, which runs later in the same Start and must know whether this request
    // carried a ticket.
    FOffered = CacheSession && !FSessionTicket.isEmpty();
    if (CacheSession) {
        // Qt disables session persistence by default, and sessionTicket() would then stay empty,
        // leaving nothing to offer next time.
        config.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
        if (FOffered)
            config.setSessionTicket(FSessionTicket);
    }
    Request.setSslConfiguration(config);
}

void TSslHTTPClient::Started(QNetworkReply* Reply)
{
    if (!CacheSession)
        return;
    // A copy, so the comparison is with the ticket this request offered even if FSessionTicket
    // changes.
    const QByteArray offered = FOffered ? FSessionTicket : QByteArray();
    connect(Reply, &QNetworkReply::encrypted, this, [Reply, offered] {
        // Offering a session is not reusing it: the server decides. A reused
        // session is the one offered; a new handshake makes a new session.
        const bool reused = !offered.isEmpty() && Reply->sslConfiguration().sessionTicket() == offered;
        if (ProtocolManager)
            ProtocolManager->SendToMainThread(ptSocket,
                                              reused ? "! SSL Session reused" : "! New SSL session");
    });
    // The ticket arrives after the handshake (TLS 1.3 sends it later still).
    connect(Reply, &QNetworkReply::finished, this, [this, Reply] {
        const QByteArray ticket = Reply->sslConfiguration().sessionTicket();
        if (!ticket.isEmpty())
            FSessionTicket = ticket;
    });
}

// For the path /a/b.txt the line may read "text/plain => b.txt"; a path that ends in a slash
// leaves the name empty.
QByteArray TSslHTTPClient::DocBeginText(QNetworkReply* Reply) const
{
    return Reply->header(QNetworkRequest::ContentTypeHeader).toByteArray() + " => " +
           CodePage::UnicodeToAnsi(Reply->url().fileName());
}

// ---------------------------------------------------------------------------
// TAnyHTTPClient

TAnyHTTPClient::TAnyHTTPClient(bool ShowProtocol, const QByteArray& aURLString)
    : FIsSSL(aURLString.toUpper().contains("HTTPS"))
{
    Q_UNUSED(ShowProtocol);
    if (FIsSSL) {
        SslHTTPClient = std::make_unique<TSslHTTPClient>(aURLString);
        RouteEvents(SslHTTPClient.get());
    } else {
        HTTPClient = std::make_unique<THTTPClient>(aURLString);
        RouteEvents(HTTPClient.get());
    }
}

TAnyHTTPClient::~TAnyHTTPClient() = default;

// Takes over the client's own handlers, so users set theirs on this object. The flag is cleared
// before the handler runs, so that a handler may call Get again and find it true afterwards. The
// local copy keeps the function alive if the handler frees this object.
void TAnyHTTPClient::RouteEvents(THTTPClient* Client)
{
    Client->OnGetResponseData = [this](QObject* Sender, const QByteArray& Data) {
        WaitForResponse = false;
        const TOnGetResponseData handler = OnGetResponseData;
        if (handler)
            handler(Sender, Data);
    };
    Client->OnGetResponseError = [this](QObject* Sender, int Code) {
        WaitForResponse = false;
        LastResponseError = Code;
        const TOnGetResponseError handler = OnGetResponseError;
        if (handler)
            handler(Sender, Code);
    };
}

// The constructor fills the pointer that FIsSSL selects, which is why the forwarding methods use
// the result without a null test.
THTTPClient* TAnyHTTPClient::ActiveClient() const
{
    if (FIsSSL)
        return SslHTTPClient.get();
    return HTTPClient.get();
}

void TAnyHTTPClient::PrepareConnection()
{
    ActiveClient()->PrepareConnection();
}

// Resets the state before the request starts; a success leaves LastResponseError alone and relies
// on the 0 set here.
THTTPClient* TAnyHTTPClient::Begin()
{
    WaitForResponse = true;
    LastResponseError = 0;
    return ActiveClient();
}

void TAnyHTTPClient::Get()
{
    Begin()->Get();
}

void TAnyHTTPClient::PostASync()
{
    Begin()->Post();
}

void TAnyHTTPClient::PutASync()
{
    Begin()->Put();
}

QByteArray TAnyHTTPClient::SendBody() const
{
    return ActiveClient()->SendBody();
}

void TAnyHTTPClient::SetSendBody(const QByteArray& Value)
{
    ActiveClient()->SetSendBody(Value);
}

// Null until a body has been set. The client keeps ownership.
QBuffer* TAnyHTTPClient::SendStream() const
{
    return ActiveClient()->SendStream.get();
}

// Returns a converted copy; changing it doesn't affect the request. Use SetHeaderList or
// HeaderLines for that.
QList<QByteArray> TAnyHTTPClient::HeaderList() const
{
    QList<QByteArray> lines;
    for (const QString& line : std::as_const(ActiveClient()->HeaderList))
        lines.append(CodePage::UnicodeToAnsi(line));
    return lines;
}

void TAnyHTTPClient::SetHeaderList(const QList<QByteArray>& Lines)
{
    QStringList& held = ActiveClient()->HeaderList;
    held.clear();
    for (const QByteArray& line : Lines)
        held.append(CodePage::AnsiToUnicode(line));
}

// Points into the active client, so it must not be used after this object is gone. Edits count
// from the next request on.
QStringList* TAnyHTTPClient::HeaderLines() const
{
    return &ActiveClient()->HeaderList;
}

void TAnyHTTPClient::Abort()
{
    // A cancelled request raises no event, so the routed handlers won't clear this flag.
    WaitForResponse = false;
    ActiveClient()->Abort();
}

QByteArray TAnyHTTPClient::URL() const
{
    return ActiveClient()->URLString;
}

// Takes effect with the next request. The choice between the two clients was made in the
// constructor and stays, whatever the new address says.
void TAnyHTTPClient::SetURL(const QByteArray& Value)
{
    ActiveClient()->URLString = Value;
}

QByteArray TAnyHTTPClient::ResponseStr() const
{
    return ActiveClient()->ResponseStr;
}

int TAnyHTTPClient::ErrorCode() const
{
    return ActiveClient()->ErrorCode;
}

int TAnyHTTPClient::StatusCode() const
{
    return ActiveClient()->StatusCode;
}

// Start reads the value, so a request under way keeps the timer it was started with.
void TAnyHTTPClient::SetTimeout(int Milliseconds)
{
    ActiveClient()->Timeout = Milliseconds;
}

// HeaderList is given as the live list through HeaderLines, while URL and SendBody go through a
// getter and a setter.
QUORVEX_FIELDS(TAnyHTTPClient)
{
    return {
        Field("URL", &TAnyHTTPClient::URL, &TAnyHTTPClient::SetURL),
        Field("IsSSL", &TAnyHTTPClient::IsSSL),
        Field("SendBody", &TAnyHTTPClient::SendBody, &TAnyHTTPClient::SetSendBody),
        Field("HeaderList", &TAnyHTTPClient::HeaderLines),
        Field("ResponseStr", &TAnyHTTPClient::ResponseStr),
        Field("ErrorCode", &TAnyHTTPClient::ErrorCode),
        Field("StatusCode", &TAnyHTTPClient::StatusCode),
        Event("OnGetResponseData"),
        Event("OnGetResponseError"),
    };
}
