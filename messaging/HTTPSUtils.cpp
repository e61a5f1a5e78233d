/*
 * Downloads one HTTPS resource at a time by steering a Qt network reply through its signals into a
 * temporary file. GetFile checks the request, resets the per-request fields and starts the reply;
 * OnReadyRead then opens the target through BeginBody and appends what arrives. OnFinished settles
 * the outcome, commits or discards the file and returns to the idle state. Fail ends a running
 * request from within by aborting the reply, which leads into OnFinished as well. Since an event
 * handler may destroy the manager, code that goes on after Raise has to look at its result before
 * using members.
 */
#include "messaging/HTTPSUtils.h"

#include "core/FilesAndFoldersUtils.h"
#include "core/ProtocolUtils.h"
#include "platform/FileSystem.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QUrl>

#include <exception>

namespace {

void Report(TProtocolType Type, const QString& Text)
{
    ProtocolManager->SendToMainThread(Type, Text);
}

} // namespace

THTTPSManager::THTTPSManager(QObject* AOwner, const QString& aKeyPath) : QObject(AOwner), KeyPath(aKeyPath) {}

THTTPSManager::~THTTPSManager()
{
    // The signals are cut first because abort() emits finished, which would otherwise run
    // OnFinished and raise events on a manager being destroyed.
    if (FReply) {
        FReply->disconnect(this);
        FReply->abort();
        delete FReply;
    }
    if (FFile)
        FFile->Discard();
}

// The QPointer turns null when a handler destroys this object, so it, and no member, is consulted
// afterwards. A handler that throws is reported and still counts as success if the manager lives
// on.
template <class F> bool THTTPSManager::Raise(F&& Call)
{
    const QPointer<THTTPSManager> alive(this);
    try {
        Call();
    } catch (const std::exception& e) {
        if (alive)
            Report(ptException, QStringLiteral("THTTPSManager... ") + QString::fromUtf8(e.what()));
    } catch (...) {
        if (alive)
            Report(ptException, "THTTPSManager... unknown error");
    }
    return !alive.isNull();
}

// Leaves the request fields alone, so it can also be called while another download runs.
// OnRequestDone is not raised on this path.
void THTTPSManager::Refuse(const QString& Message)
{
    Report(ptException, QStringLiteral("THTTPSManager.GetFile... ") + Message);
    if (OnException)
        Raise([&] { OnException(this, Message); });
}

bool THTTPSManager::GetFile(const QString& aURL, const QString& aLocalFileName)
{
    // Must come before the assignments below: the running request still needs its own URL for
    // messages and its LocalFileName for opening the target.
    if (Busy()) {
        Refuse(QStringLiteral("a download is still running: ") + URL);
        return false;
    }
    URL = aURL;
    LocalFileName = aLocalFileName;
    Report(ptInfo, QStringLiteral("THTTPSManager.GetFile... ") + aURL);
    Get = true;
    TimeMeasure.Start();

    const QUrl url(aURL, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty()) {
        Refuse(QStringLiteral("not an https address: ") + aURL);
        return false;
    }
    if (aLocalFileName.isEmpty()) {
        Refuse(QStringLiteral("no target file for ") + aURL);
        return false;
    }

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setCaCertificates(FUseOwnCaCertificates ? FCaCertificates : QSslConfiguration::systemCaCertificates());
    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    request.setRawHeader("Accept-Language", "en, fr");
    request.setTransferTimeout(TransferTimeoutMs);
    // Redirects are followed only to addresses that are at least as safe.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    // Leftovers of the previous request must be gone before the reply's signals arrive; a stale
    // FBodyBegun, for example, would make BeginBody skip opening the new file.
    FContentLength = -1;
    FReceived = 0;
    FBodyBegun = false;
    FFailed = false;
    FFile.reset();
    FState = httpWaitingHeader;
    FReply = FNetwork.get(request);
    connect(FReply, &QNetworkReply::encrypted, this, &THTTPSManager::OnEncrypted);
    connect(FReply, &QNetworkReply::sslErrors, this, &THTTPSManager::OnSslErrors);
    connect(FReply, &QNetworkReply::readyRead, this, &THTTPSManager::OnReadyRead);
    connect(FReply, &QNetworkReply::finished, this, &THTTPSManager::OnFinished);
    Report(ptInfo, QStringLiteral("SslHttpClientOnCommand GET ") + url.path(QUrl::FullyEncoded));
    return false;
}

bool THTTPSManager::PutFile(const QString& aURL, const QString&)
{
    URL = aURL;
    Put = true;
    return false;
}

// Takes effect with the next GetFile. The separate flag means that even an empty list replaces the
// system's authorities.
void THTTPSManager::SetCaCertificatesForTests(const QList<QSslCertificate>& Certificates)
{
    FCaCertificates = Certificates;
    FUseOwnCaCertificates = true;
}

QString THTTPSManager::StateToStr() const
{
    // Indexed by THttpState, so the order must follow the enum: httpWaitingHeader is 5 and gives
    // "WaitingHeader". A value outside the table gives a null string.
    static const char* const names[] = {"Ready",       "NotConnected",  "Connected",    "DnsLookup",
                                        "DnsLookupDone", "WaitingHeader", "WaitingBody",  "BodyReceived",
                                        "WaitingProxyConnect", "Closing", "Aborting"};
    const int state = int(FState);
    return state >= 0 && state < int(std::size(names)) ? QString::fromLatin1(names[state]) : QString();
}

QString THTTPSManager::RequestToStr(int RqType)
{
    // Same order as THttpRequest; httpGET is 1 and gives "httpGET".
    static const char* const names[] = {"httpABORT", "httpGET",    "httpPOST",    "httpPUT",   "httpHEAD",
                                        "httpDELETE", "httpCLOSE", "httpPATCH", "httpOPTIONS", "httpTRACE"};
    return RqType >= 0 && RqType < int(std::size(names)) ? QString::fromLatin1(names[RqType]) : QString();
}

void THTTPSManager::OnEncrypted()
{
    Report(ptInfo, "SslHttpClientOnSslHandshakeDone, error #0");
}

void THTTPSManager::OnSslErrors(const QList<QSslError>& Errors)
{
    // Nothing is ignored: the connection ends with these errors.
    QStringList texts;
    for (const QSslError& e : Errors)
        texts << e.errorString();
    Report(ptInfo, QStringLiteral("SslHttpClientOnSslHandshakeDone, error #%1")
                       .arg(Errors.isEmpty() ? -1 : int(Errors.first().error())));
    Report(ptError, QStringLiteral("THTTPSManager.GetFile... %1: %2").arg(URL, texts.join(QStringLiteral("; "))));
}

// False means either that the request failed or that the OnBeginDoc handler destroyed the manager,
// so a caller must check that it still exists before touching members.
bool THTTPSManager::BeginBody()
{
    if (FBodyBegun)
        return true;
    FBodyBegun = true;
    FState = httpWaitingBody;
    const QVariant length = FReply->header(QNetworkRequest::ContentLengthHeader);
    FContentLength = length.isValid() ? length.toLongLong() : -1;
    // An unannounced length is -1 and passes here; OnReadyRead then counts the bytes as they come.
    // A length of exactly MaxDownloadSize is still accepted.
    if (FContentLength > MaxDownloadSize) {
        Fail(QStringLiteral("SslHttpClientOnDocBegin %1 is larger than %2 allowed")
                 .arg(FilesAndFoldersUtils::ByteSizeToText(FContentLength),
                      FilesAndFoldersUtils::ByteSizeToText(MaxDownloadSize)));
        return false;
    }
    FFile = std::make_unique<FileSystem::TAtomicFile>(LocalFileName);
    if (!FFile->Open()) {
        Fail(QStringLiteral("SslHttpClientOnDocBegin... ") + FFile->ErrorText());
        return false;
    }
    Report(ptInfo, QStringLiteral("SslHttpClientOnDocBegin ") + FilesAndFoldersUtils::ByteSizeToText(FContentLength));
    if (OnBeginDoc)
        return Raise([&] { OnBeginDoc(this, 0, FContentLength); });
    return true;
}

// FFailed is set before abort() because abort() can emit finished at once: OnFinished then runs
// inside this call, reads the flag, drops FFile and raises OnRequestDone. Callers therefore return
// straight after Fail without using members.
void THTTPSManager::Fail(const QString& Text)
{
    Report(ptException, Text);
    FFailed = true;
    if (FFile)
        FFile->Discard();
    if (FReply)
        FReply->abort(); // finishes the request
}

void THTTPSManager::OnReadyRead()
{
    if (!FReply || FFailed)
        return;
    const int status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        // An error page is not kept; it is read only to be dropped.
        FReply->readAll();
        return;
    }
    const QPointer<THTTPSManager> alive(this);
    if (!BeginBody() || !alive || !FReply || FFailed)
        return;
    const QByteArray data = FReply->readAll();
    // Checked before writing, so the chunk that would cross the limit is not stored: 1073741000
    // bytes received plus 1000 new ones exceed 1073741824 and end the request.
    if (FReceived + data.size() > MaxDownloadSize) {
        Fail(QStringLiteral("SslHttpClientOnDocData... the body is larger than ") +
             FilesAndFoldersUtils::ByteSizeToText(MaxDownloadSize));
        return;
    }
    if (!FFile->Write(data)) {
        Fail(QStringLiteral("SslHttpClientOnDocData... ") + FFile->ErrorText());
        return;
    }
    FReceived += data.size();
    if (OnDocData)
        Raise([&] { OnDocData(this, FReceived, FContentLength); });
}

void THTTPSManager::OnFinished()
{
    QNetworkReply* reply = FReply;
    if (!reply)
        return;
    // The reply is still emitting its signal here, so its deletion is left to the event loop.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    // An answer other than "200 OK" is named by its status; a request that got
    // no answer by the network error.
    int errorCode = 0;
    // The order decides which cause is named. Our own Fail comes first, since the status may well
    // be 200 then; a 404 answer gives 404; a 200 answer cut off midway has no telling status and
    // gives the network error.
    if (FFailed)
        errorCode = int(QNetworkReply::OperationCanceledError);
    else if (status != 0 && status != 200)
        errorCode = status;
    else if (error != QNetworkReply::NoError)
        errorCode = int(error);
    else if (status != 200)
        errorCode = int(QNetworkReply::ProtocolFailure);

    if (errorCode == 0) {
        // A body may be empty, and then no data ever arrived.
        const QPointer<THTTPSManager> alive(this);
        // Creates the target for an empty body too, so OnBeginDoc still precedes OnEndDoc.
        if (!FBodyBegun && !BeginBody()) {
            if (!alive)
                return;
            errorCode = int(QNetworkReply::OperationCanceledError);
        } else {
            FState = httpBodyReceived;
            // Picks up bytes still buffered in the reply; they have to be written before Commit
            // gives the file its final name.
            const QByteArray rest = reply->readAll();
            const bool written = rest.isEmpty() || FFile->Write(rest);
            if (written && FFile->Commit()) {
                Report(ptInfo, QStringLiteral("SslHttpClientOnDocEnd... ") + TimeMeasure.GetTimeStr() +
                                   QStringLiteral(" s."));
                // FReply is still set during OnEndDoc, so a GetFile called from that handler is
                // refused as busy.
                if (OnEndDoc && !Raise([&] { OnEndDoc(this, 0, FContentLength); }))
                    return;
            } else {
                Report(ptException, QStringLiteral("SslHttpClientOnDocEnd... ") + FFile->ErrorText());
                FFile->Discard();
                errorCode = int(QNetworkReply::UnknownContentError);
            }
        }
    } else {
        if (FFile)
            FFile->Discard();
        // The error text is added only for network failures. Qt also sets an error for statuses
        // such as 404, and Fail has already reported its own reason.
        if (error != QNetworkReply::NoError && !FFailed && (status == 0 || status == 200))
            Report(ptError, QStringLiteral("THTTPSManager.GetFile... %1: %2").arg(URL, reply->errorString()));
    }
    // Everything is back to idle before OnRequestDone, so its handler finds Busy() false and can
    // start the next download, whose fields nothing here overwrites afterwards.
    FFile.reset();
    FReply = nullptr;
    FState = httpReady;
    if (errorCode != 0)
        Report(ptError, QStringLiteral("SslHttpClientOnRequestDone Request done, error #%1").arg(errorCode));
    Report(ptInfo, QStringLiteral("SslHttpClientOnRequestDone Request = ") + RequestToStr(httpGET));
    if (OnRequestDone)
        Raise([&] { OnRequestDone(this); });
}
