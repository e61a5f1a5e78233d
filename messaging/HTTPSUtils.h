#pragma once
// Fetches one file at a time over HTTPS into a local file and reports the
// progress through events; the client's online update uses it for the version
// text and the installer. The request runs on the event loop: GetFile returns
// at once and the events follow.
//
// What arrives is trusted only as far as it must be, since the downloaded
// installer is run later: the server must prove itself against the system's
// certificate authorities with TLS 1.2 or newer, only an answer "200 OK" is
// saved, and the file appears under its name only when it is complete
// (temporary file beside it, synced, renamed).
#include "core/GlobalDefines.h"
#include "core/LoggerUtils.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <memory>

class QSslError;
namespace FileSystem {
class TAtomicFile;
}

class THTTPSManager : public QObject, private TAllocCounted
{
    Q_OBJECT

public:
    // Position: the body bytes received so far; Size: the length the server
    // announced (-1 when it announced none).
    using TDocEvent = std::function<void(THTTPSManager* Sender, qint64 Position, qint64 Size)>;
    using TRequestDoneEvent = std::function<void(THTTPSManager* Sender)>;
    using TExceptionEvent = std::function<void(THTTPSManager* Sender, const QString& Message)>;

    // A body beyond this size is refused.
    static constexpr qint64 MaxDownloadSize = qint64(1024) * 1024 * 1024;
    // A transfer that receives nothing for this long is given up.
    static constexpr int TransferTimeoutMs = 60000;

    // States of the client as StateToStr names them.
    enum THttpState {
        httpReady = 0,
        httpNotConnected = 1,
        httpConnected = 2,
        httpDnsLookup = 3,
        httpDnsLookupDone = 4,
        httpWaitingHeader = 5,
        httpWaitingBody = 6,
        httpBodyReceived = 7,
        httpWaitingProxyConnect = 8,
        httpClosing = 9,
        httpAborting = 10,
    };
    enum THttpRequest { httpABORT, httpGET, httpPOST, httpPUT, httpHEAD, httpDELETE, httpCLOSE, httpPATCH,
                        httpOPTIONS, httpTRACE };

    // aKeyPath: the folder of the program's key and certificate files; a
    // download presents no client certificate. A manager is freed with
    // deleteLater() (or outside its events), never inside one of its events.
    THTTPSManager(QObject* AOwner, const QString& aKeyPath);
    ~THTTPSManager() override;

    // Starts fetching aURL (an https address) into aLocalFileName and returns
    // false: the outcome arrives through the events. OnBeginDoc, OnDocData and
    // OnEndDoc follow a saved body; OnRequestDone ends every request that was
    // started, also a failed one. A request that cannot be started (not an
    // https address, no file name, another request still running) is
    // reported and raises OnException instead.
    bool GetFile(const QString& aURL, const QString& aLocalFileName);
    // Keeps the address and sets Put; sends nothing.
    bool PutFile(const QString& aURL, const QString& aLocalFileName);
    // Whether a request is running.
    bool Busy() const { return FReply != nullptr; }

    // "Ready", "WaitingHeader", "WaitingBody" ... for the client's state.
    QString StateToStr() const;
    static QString RequestToStr(int RqType);

    // For tests only: the certificate authorities servers are checked against
    // in place of the system's.
    void SetCaCertificatesForTests(const QList<QSslCertificate>& Certificates);

    QString KeyPath;
    QString LocalFileName;
    QString URL;
    TDocEvent OnBeginDoc;
    TDocEvent OnDocData;
    TDocEvent OnEndDoc;
    TRequestDoneEvent OnRequestDone;
    TExceptionEvent OnException;
    bool Get = false;
    bool Put = false;
    TTimeMeasure TimeMeasure;

private:
    void Refuse(const QString& Message);
    void OnEncrypted();
    void OnSslErrors(const QList<QSslError>& Errors);
    void OnReadyRead();
    void OnFinished();
    // The answer is "200 OK": open the target and raise OnBeginDoc once.
    bool BeginBody();
    // Ends the request with an error of our own (file, size), aborting it.
    void Fail(const QString& Text);
    // Runs an event handler; false when the manager was destroyed by it.
    template <class F> bool Raise(F&& Call);

    QNetworkAccessManager FNetwork;
    QPointer<QNetworkReply> FReply;
    std::unique_ptr<FileSystem::TAtomicFile> FFile;
    QList<QSslCertificate> FCaCertificates;
    bool FUseOwnCaCertificates = false;
    THttpState FState = httpReady;
    qint64 FContentLength = -1;
    qint64 FReceived = 0;
    bool FBodyBegun = false;
    bool FFailed = false;
};
