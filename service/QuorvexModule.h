#pragma once
// The heart of the transfer service: starts the service's parts in a fixed
// order once after start, owns the service's timers (table save, log flush,
// flood check, automatic result requests), answers the service's event hub,
// restarts the service through its script and stops it in a fixed order.
// Everything runs on the main thread's event loop: a stop request from
// outside arrives there as an event too.
#include "messaging/MessagesUtils.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QLockFile;
class TTeilnehmer;
class TSocketMessage;
class TSocketRW;

// The parts of the service that units of their own supply: the program's
// start-up (ServiceManagers) fills in those it has. A part left empty is not
// started, and the step that would use it is passed over.
struct TServiceParts
{
    // Client socket server: create and listen (false, reported, when it
    // cannot); stop listening; tell every client that the service shuts
    // down; the dead-client check.
    std::function<bool(const QByteArray& IP, qint32 Port)> StartClientServer;
    std::function<void()> DeactivateClientServer;
    std::function<void()> SendShutDownToAnyClients;
    std::function<void()> CheckDeadClients;
    // The client server's connections, for the flood check: their number,
    // the handshake state of one and closing one (by index, oldest first).
    std::function<int()> ClientConnectionCount;
    std::function<THandshakeState(int Index)> ClientHandshakeState;
    std::function<void(int Index)> CloseClientConnection;
    // Read progress of a client connection, handed on to its client.
    std::function<void(TSocketRW* Sender, quint32& BufferSize)> ReadBytesStart;
    std::function<void(TSocketRW* Sender, quint32& Position)> ReadBytesRead;
    std::function<void(void* Sender)> ReadBytesEnd;

    // Send manager: its timers; a result request for a participant; what a
    // partner answers on a participant's link (the acknowledgement of an
    // order, a result, a failed result).
    std::function<void()> StartSendManager;
    std::function<void(TTeilnehmer* Teilnehmer, const QByteArray& Auftragsnummer)> BefundeAnfragen;
    std::function<void(TTeilnehmer* Sender, TSocketMessage* SocketMessage)> AckLaborauftrag;
    std::function<void(TTeilnehmer* Sender, TSocketMessage* SocketMessage)> ImportBefund;
    std::function<void(TTeilnehmer* Sender, TSocketMessage* SocketMessage)> CorruptBefund;

    // Partner receive server: create it (not listening); whether it listens;
    // listen (false, reported, when it cannot); stop listening.
    std::function<void()> InitialisizePartnerServer;
    std::function<bool()> PartnerServerListening;
    std::function<bool(const QByteArray& IP, qint32 Port)> ActivatePartnerServer;
    std::function<void()> DeactivatePartnerServer;

    // Result manager: its polling timer; its stop also files the fetched
    // results under way.
    std::function<void()> StartResultManager;
    std::function<void()> StopResultManager;

    // A participant's own outgoing link: whether it is connected; create its
    // socket and connect to its address and port.
    std::function<bool(TTeilnehmer* Teilnehmer)> TeilnehmerConnected;
    std::function<void(TTeilnehmer* Teilnehmer)> ConnectTeilnehmer;
};

// Where the protocol entries for display go: the service has no window, so
// each goes to standard output as one line (type, time, text), which the
// journal keeps under systemd. While a start step that the service cannot run
// without is under way, the texts of error entries are also noted, so that
// the reason can go to standard error when the service gives up.
class TServiceProtocolSink : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts noting the texts of error and exception entries afresh.
    void BeginCapture();
    // The texts noted since BeginCapture, with the entries still on their way
    // delivered first; stops noting.
    QStringList EndCapture();

protected:
    bool event(QEvent* Event) override;

private:
    bool FCapturing = false;
    QStringList FCaptured;
};

class TQuorvexService : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* ServiceName = "QuorvexService";
    static constexpr const char* DisplayName = "Quorvex Service";
    static constexpr const char* IniFileName = "QuorvexSrv.ini";
    static constexpr const char* DefaultIniFileName = "QuorvexSrv_.ini";
    static constexpr const char* RestartScriptName = "Restart.cmd";

    static constexpr int IniApplicationInterval = 3000;
    static constexpr int SaveInterval = 30000;
    static constexpr int SaveLoggerInterval = 10000;
    static constexpr int CheckDeadClientsInterval = 30000;
    static constexpr int CheckbombardementInterval = 1000;
    static constexpr int BefundAnfrageFirstInterval = 10000;
    static constexpr int BefundAnfrageInterval = 360000;
    // How long the restart script has to stop the process before the service
    // takes up its work again: longer than systemd's usual 90 s for a stop.
    static constexpr int RestartWaitInterval = 180000;

    // Exit codes of the program.
    static constexpr int ExitOk = 0;
    static constexpr int ExitFailed = 1;
    // Stopped for the restart it asked for: its starter (the unit, the run
    // script) starts it again.
    static constexpr int ExitRestart = 3;

    explicit TQuorvexService(TServiceParts Parts, QObject* parent = nullptr);
    ~TQuorvexService() override;

    // The service's events, in the order they come.
    void ServiceCreate();
    // Folders, log, event wiring, run log; arms the start-up 3 s later. False
    // (reported) when the service cannot have its folders or another service
    // process works on the same data folder; nothing is started then, and the
    // report waits among the posted events.
    bool ServiceStart();
    // The event loop is about to run; writes its log line.
    void ServiceExecute();
    // The stop sequence; then Stopped(ExitOk), or Stopped(ExitRestart) while
    // the restart script is awaited. Runs once, later calls do nothing.
    void ServiceStop();

    // Restarts the service through "Restart.cmd" of the program folder, which
    // is given this process's identifier and stops this process only; the
    // stop then ends the program with ExitRestart. False, and nothing changed, when the script is
    // missing. When the script cannot be started, the service stops with
    // ExitFailed, so that a supervisor that restarts failed services (the
    // installed unit does) brings it back. When the process still runs
    // RestartWaitInterval after the script was started, the service takes up
    // its work again (ResumeAfterRestart).
    bool DoRestartService(const QByteArray& Reason);
    // The restart script did not stop the process: the client server listens
    // again, the log, the timers and the daily restarter run again, and the
    // protocol says so. Stops with ExitFailed when the client server cannot
    // listen again.
    void ResumeAfterRestart();
    // Stops the start-up, save, dead-client and result-request timers and the
    // result manager's timer. The log flush, the flood check, the send
    // manager and the partner server go on.
    void DisableAllTimer();
    void SendShutDownToAnyClients();
    // Starts or stops the partner server after a client changed the options.
    void OnUpdateServiceOptions();

    // Timer ticks.
    void TimerIniApplicationTimer();
    void TimerSaveTimer();
    void TimerSaveLoggerTimer();
    void TimerCheckDeadClientsTimer();
    void TimerCheckbombardementTimer();
    void TimerBefundAnfrageTimer();

    // Reads "QuorvexSrv.ini" of the program folder into the service options,
    // or, when it is missing, writes the defaults to "QuorvexSrv_.ini". A
    // file that cannot be read is reported, and the defaults are taken. A
    // port text that is no port number is reported and not replaced: false
    // for the client server's port (1 to 65535), which then is 0; a partner
    // port (0 to 65535, 0: off) becomes 0 and the partner server stays off.
    bool ReadIniFile();

    QString RestartScript() const;

    QTimer TimerIniApplication;
    QTimer TimerSave;
    QTimer TimerSaveLogger;
    QTimer TimerCheckDeadClients;
    QTimer TimerCheckbombardement;
    QTimer TimerBefundAnfrage;
    // Armed when the restart script was started; see ResumeAfterRestart.
    QTimer TimerRestartWait;
    // Takes the protocol entries posted for display.
    TServiceProtocolSink ThreadWindowHandle;
    bool IsFirst_UpdateMyInternetIP_Call = false;

    // The program as it was started.
    double StartTime = 0;
    QString VersionText;
    quint32 VersionNumber = 0;
    double FileDate = 0;

signals:
    // The service has stopped; the program ends with this exit code.
    void Stopped(int ExitCode);

private:
    void OnDailyRestart();
    void WireEvents();
    void ActivateLog();
    // Starts the client server on the options' address and port and says
    // where it listens; false when it cannot listen.
    bool StartClientServer();
    // Starts the partner server on the options' address and port when both
    // are usable, and says where it listens.
    void StartPartnerServer();
    // Reports Why, writes the error entries since the last BeginCapture (Why
    // among them) to standard error, and returns false.
    bool CannotRun(const QString& Why);
    void Finish(int ExitCode);

    TServiceParts FParts;
    std::unique_ptr<QLockFile> FDataLock;
    bool FEventsWired = false;
    bool FPartnerServerCreated = false;
    bool FStopping = false;
};
