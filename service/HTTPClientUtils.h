#pragma once
// The service's HTTP and HTTPS clients. A request runs on the event loop and
// returns at once; it ends in exactly one of the two response events, later,
// on the same thread. Nothing waits for the network, so a start-up that asks
// for a page goes on at once and works offline.
#include "core/GlobalDefines.h"
#include "persistence/StreamClasses.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QBuffer;
class QNetworkReply;
class QNetworkRequest;

// Sender is the client (THTTPClient or TSslHTTPClient) that ran the request.
using TOnGetResponseData = std::function<void(QObject* Sender, const QByteArray& Data)>;
using TOnGetResponseError = std::function<void(QObject* Sender, int ErrorCode)>;

class THTTPClient : public QObject, private TAllocCounted
{
    Q_OBJECT

public:
    // Whole request, connection to last byte.
    static constexpr int DefaultTimeout = 30000;
    // A body above this is cut off and the request fails: nothing the service
    // fetches comes near it.
    static constexpr qint64 DefaultMaxResponseSize = qint64(4) * 1024 * 1024;
    // Error codes are those of QNetworkReply::NetworkError; these two name the
    // ends that the client itself decides.
    static constexpr int ErrorTimeout = 4;            // QNetworkReply::TimeoutError
    static constexpr int ErrorResponseTooLarge = 299; // QNetworkReply::UnknownContentError

    explicit THTTPClient(const QByteArray& aURLString, QObject* parent = nullptr);
    ~THTTPClient() override;

    // Settings of the next requests: no proxy, Accept-Language "en, fr".
    virtual void PrepareConnection();
    // Starts a GET of URLString; a request still under way is cancelled first
    // (without an event). Returns at once.
    void Get();
    // The same with the request body (SendStream's content, none without one).
    void Post();
    void Put();
    // Cancels the request under way; no event follows.
    void Abort();
    bool Busy() const { return !FReply.isNull(); }

    // The debug timing line: ByteCount bytes since StartTime (tick counts,
    // also across a wrap of the counter).
    static QByteArray TimingText(qint64 ByteCount, quint32 StartTime, quint32 Now);

    QByteArray URLString;
    // Extra request header lines ("Name: value", 8-bit text); a line without
    // a colon is not sent.
    QStringList HeaderList;
    // The request body of POST and PUT; none until a body is given.
    std::unique_ptr<QBuffer> SendStream;
    // The body as text; writing makes the stream when there is none, replaces
    // its content and rewinds it.
    QByteArray SendBody() const;
    void SetSendBody(const QByteArray& Value);
    // Body of the last response that ended without error.
    QByteArray ResponseStr;
    // Body bytes of the current response and the tick count when it began.
    qint64 ByteCount = 0;
    quint32 StartTime = 0;
    // Code of the last request, 0 = none, and what failed in words.
    int ErrorCode = 0;
    QString ErrorText;
    // Off: a failed request sends no "Request done, error #" entry; the user
    // of the client reports it in its own words.
    bool ReportErrors = true;
    // HTTP status of the last response; 0 when none arrived.
    int StatusCode = 0;
    // Milliseconds for a whole request; 0 or less = no limit.
    int Timeout = DefaultTimeout;
    qint64 MaxResponseSize = DefaultMaxResponseSize;

    // Called from the event loop, never from inside Get(); a handler may free
    // the client.
    TOnGetResponseData OnGetResponseData;
    TOnGetResponseError OnGetResponseError;

protected:
    // Lets a subclass add its own settings (TLS) to each request.
    virtual void ConfigureRequest(QNetworkRequest& Request);
    // The "body begins" debug line.
    virtual QByteArray DocBeginText(QNetworkReply* Reply) const;

    // Every reply of this client, once it is under way (the TLS client
    // watches its handshake here).
    virtual void Started(QNetworkReply*) {}

private:
    void Start(const QByteArray& Verb);
    void HeadersReceived(QNetworkReply* Reply);
    void BodyData(QNetworkReply* Reply);
    // Appends what arrived; false (and reported) when the body grew too large.
    bool TakeBody(QNetworkReply* Reply);
    void BeginBody();
    void Finished(QNetworkReply* Reply);
    void Deliver(quint64 Request, int Error);
    int ErrorOf(QNetworkReply* Reply) const;
    QString ErrorTextOf(QNetworkReply* Reply) const;
    void DebugHeaderLines(QNetworkReply* Reply, const QByteArray& Prefix);

    QNetworkAccessManager FManager;
    QPointer<QNetworkReply> FReply;
    QTimer FTimer;
    QByteArray FBody;
    QByteArray FAcceptLanguage;
    // Numbers the requests, so that the end of a cancelled or replaced
    // request is never delivered.
    quint64 FRequest = 0;
    bool FBodyBegun = false;
    bool FTimedOut = false;
    bool FTooLarge = false;
};

// The HTTPS client: the server must show a certificate that the system's
// certificate authorities vouch for, and speak TLS 1.2 or newer.
class TSslHTTPClient : public THTTPClient
{
    Q_OBJECT

public:
    explicit TSslHTTPClient(const QByteArray& aURLString, QObject* parent = nullptr);
    ~TSslHTTPClient() override;

    // With it, a later request offers the TLS session of the one before, and
    // each handshake is logged as "! SSL Session reused" (the server took up
    // the session offered) or "! New SSL session" (none was offered, or the
    // server made a new one).
    bool CacheSession = false;

protected:
    void ConfigureRequest(QNetworkRequest& Request) override;
    QByteArray DocBeginText(QNetworkReply* Reply) const override;
    void Started(QNetworkReply* Reply) override;

private:
    QByteArray FSessionTicket;
    bool FOffered = false;
};

// Picks the HTTP or the HTTPS client by the address it is made for.
class TAnyHTTPClient : public TStreamableClass
{
    QUORVEX_CLASS(TAnyHTTPClient, TStreamableClass);

public:
    // ShowProtocol is accepted and ignored. IsSSL when the address holds
    // "HTTPS" anywhere, in any case.
    TAnyHTTPClient(bool ShowProtocol, const QByteArray& aURLString);
    ~TAnyHTTPClient() override;

    void PrepareConnection();
    // Start a GET, POST or PUT of URL and return at once; the response events
    // tell the end. Get is GetASync: no request of the service waits.
    void Get();
    void GetASync() { Get(); }
    void PostASync();
    void PutASync();
    // Cancels the request under way; no event follows.
    void Abort();

    QByteArray URL() const;
    void SetURL(const QByteArray& Value);
    bool IsSSL() const { return FIsSSL; }
    QByteArray ResponseStr() const;
    int ErrorCode() const;
    int StatusCode() const;
    // Milliseconds for a whole request; 0 or less = no limit.
    void SetTimeout(int Milliseconds);
    // The active client's request body and header lines.
    QByteArray SendBody() const;
    void SetSendBody(const QByteArray& Value);
    QBuffer* SendStream() const;
    QList<QByteArray> HeaderList() const;
    void SetHeaderList(const QList<QByteArray>& Lines);
    // The active client's header lines themselves, as the field list gives them.
    QStringList* HeaderLines() const;

    // The client in use.
    THTTPClient* ActiveClient() const;

    // True from Get until the request ended.
    bool WaitForResponse = false;
    // Error code of the last request, 0 = none.
    int LastResponseError = 0;

    // WaitForResponse and LastResponseError are set before a handler runs; a
    // handler may free this object.
    TOnGetResponseData OnGetResponseData;
    TOnGetResponseError OnGetResponseError;

    std::unique_ptr<TSslHTTPClient> SslHTTPClient;
    std::unique_ptr<THTTPClient> HTTPClient;

private:
    // Marks a request under way; the client to start it on.
    THTTPClient* Begin();
    void RouteEvents(THTTPClient* Client);

    bool FIsSSL = false;
};
