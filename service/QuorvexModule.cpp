/*
 * Runs the service on the event loop: ServiceStart prepares folders, data lock and log, then a
 * one-shot timer loads the data, reads the ini file and starts the servers, and periodic timers do
 * the recurring jobs. Servers and managers are called through the functions in FParts, which may
 * be unset, and call back through the event hub wired here. A restart stops the work, saves and
 * starts a script; if the process is still there after a wait, the service resumes. Once started,
 * it ends through Finish, which emits the exit code.
 */
#include "service/QuorvexModule.h"

#include "core/ApplicationUtils.h"
#include "core/FilesAndFoldersUtils.h"
#include "core/FolderDefs.h"
#include "core/GlobalDefines.h"
#include "core/LoggerUtils.h"
#include "core/MemIniFile.h"
#include "core/ProtocolUtils.h"
#include "core/RunsUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/NetworkInfo.h"
#include "platform/ShellUtils.h"
#include "service/DailyRestarterUtils.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/InternetIPUtils.h"
#include "service/MyApplicationServiceUtils.h"
#include "service/MyEventHandlerServiceUtils.h"
#include "service/ServiceIntervals.h"
#include "service/ServicesUtils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

namespace {

constexpr const char* ProgramName = "Quorvex Service";
// The daily restart at 04:20:01.001.
const double DailyRestartTime = *DateFormat::TryEncodeTime(4, 20, 1, 1);

// Without a logger this does nothing, unlike the direct Logger calls from ServiceStart onwards,
// which need one.
void Log(const QString& Text)
{
    if (Logger)
        Logger->WriteWithLevel(Text);
}

// The entry reaches ThreadWindowHandle as a posted event, so it is printed when events are next
// delivered and not during this call.
void Report(TProtocolType Type, const QString& Text, bool Forced = false)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text, true, Forced);
}

QString ExceptionText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Runs one step of a sequence whose later steps must run whatever this one
// does; an exception is logged after Prefix.
template <class Step> void Guarded(const char* Prefix, Step step)
{
    // Only exceptions derived from std::exception stop here; anything else passes on to the
    // caller.
    try {
        step();
    } catch (const std::exception& e) {
        Log(QString::fromUtf8(Prefix) + ExceptionText(e));
    }
}

QString ProgramFolder()
{
    return ApplicationUtils::GetApplicationFolder();
}

// An empty address with port 0 comes out as ":0", which is what the partner server's warning then
// shows.
QString Endpoint(const QByteArray& IP, qint32 Port)
{
    return CodePage::AnsiToUnicode(IP) + QLatin1Char(':') + QString::number(Port);
}

// The port of an ini key: Default for a missing or empty value, nothing for a
// text that is no whole number from Lowest to 65535.
std::optional<qint32> PortValue(const QString& Text, qint32 Default, qint32 Lowest)
{
    // With Lowest 1, " 8080 " gives 8080, while "0", "80a" and "70000" give nothing. A number too
    // large for 32 bits gives nothing either, because toInt then clears ok. With Lowest 0, "0" is
    // a valid answer.
    const QString text = Text.trimmed();
    if (text.isEmpty())
        return Default;
    bool ok = false;
    const qint32 port = text.toInt(&ok);
    if (!ok || port < Lowest || port > 65535)
        return std::nullopt;
    return port;
}

} // namespace

// Starts an empty list, dropping what an unfinished capture had collected. Capturing only adds a
// copy; the entries are printed to standard output either way.
void TServiceProtocolSink::BeginCapture()
{
    FCaptured.clear();
    FCapturing = true;
}

QStringList TServiceProtocolSink::EndCapture()
{
    // Entries still queued are delivered while FCapturing is set; cleared first, the flag would
    // keep the latest errors out of the list.
    QCoreApplication::sendPostedEvents(this);
    FCapturing = false;
    // The exchange leaves the member empty, so a second call without a new BeginCapture returns
    // nothing.
    return std::exchange(FCaptured, {});
}

bool TServiceProtocolSink::event(QEvent* Event)
{
    // The entry now belongs to this function and is freed on return. Events that carry no entry go
    // on to QObject.
    const std::unique_ptr<TProtocolClass> entry = ProtocolUtils::TakeProtocolEntry(Event);
    if (!entry)
        return QObject::event(Event);
    const QString line = ProtocolUtils::ProtocolLine(entry->ProtocolType, entry->TimeStamp, entry->Text);
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    // Line by line also into a pipe, so that the journal shows each at once.
    std::fflush(stdout);
    // The bare text is kept, without the type and time that ProtocolLine adds, because CannotRun
    // writes it to standard error. Warnings and information are left out.
    if (FCapturing && (entry->ProtocolType == ptError || entry->ProtocolType == ptException))
        FCaptured.append(entry->Text);
    return true;
}

TQuorvexService::TQuorvexService(TServiceParts Parts, QObject* parent)
    : QObject(parent), FParts(std::move(Parts))
{
    // One row per timer ties the member, its interval and its handler together. The connections
    // are made once here; the rest of the class only starts and stops the timers.
    const struct
    {
        QTimer& Timer;
        int Interval;
        void (TQuorvexService::*Tick)();
    } timers[] = {
        {TimerIniApplication, IniApplicationInterval, &TQuorvexService::TimerIniApplicationTimer},
        {TimerSave, SaveInterval, &TQuorvexService::TimerSaveTimer},
        {TimerSaveLogger, SaveLoggerInterval, &TQuorvexService::TimerSaveLoggerTimer},
        {TimerCheckDeadClients, CheckDeadClientsInterval, &TQuorvexService::TimerCheckDeadClientsTimer},
        {TimerCheckbombardement, CheckbombardementInterval, &TQuorvexService::TimerCheckbombardementTimer},
        {TimerBefundAnfrage, BefundAnfrageInterval, &TQuorvexService::TimerBefundAnfrageTimer},
        {TimerRestartWait, RestartWaitInterval, &TQuorvexService::ResumeAfterRestart},
    };
    for (const auto& t : timers) {
        // The flood check's second is the time a peer gets to introduce
        // itself, not a wait of the service: it keeps its length in tests.
        t.Timer.setInterval(&t.Timer == &TimerCheckbombardement ? t.Interval
                                                                : ServiceIntervals::Scaled(t.Interval));
        connect(&t.Timer, &QTimer::timeout, this, t.Tick);
    }
    // This timer runs from construction on. Its tick does nothing while FParts.CheckDeadClients is
    // unset, and the later start() only begins the interval anew.
    TimerCheckDeadClients.start();
}

TQuorvexService::~TQuorvexService()
{
    // The handlers hold this object's address, so they have to go before it does. FEventsWired
    // keeps an object that never came to WireEvents from emptying a hub it did not fill, and the
    // pointer tests allow for globals that are already gone.
    if (FEventsWired && MyEventHandlerService)
        *MyEventHandlerService = TMyEventHandlerService();
    if (FEventsWired && SameEventHandler) {
        SameEventHandler->OnAckLaborauftrag = nullptr;
        SameEventHandler->OnImportBefund = nullptr;
        SameEventHandler->OnCorruptBefund = nullptr;
    }
    if (FEventsWired && DailyRestarter)
        DailyRestarter->OnDoRestartApp = nullptr;
    // The sink is a member and dies with this object. It is signed off only if it is still the
    // registered one, so a successor's sink stays in place.
    if (ProtocolManager && ProtocolManager->ThreadWindowHandle() == &ThreadWindowHandle)
        ProtocolManager->SetThreadWindowHandle(nullptr);
}

void TQuorvexService::ServiceCreate()
{
    Log(QStringLiteral("Quorvex Service wird erzeugt..."));
    if (ApplicationManager)
        ApplicationManager->SetApplicationStates({asLoading, asFormCreate});
}

bool TQuorvexService::ServiceStart()
{
    // Set ahead of everything else, because the send and result managers look at it when they
    // create their timers.
    IsServiceApplication = true;
    IsFirst_UpdateMyInternetIP_Call = true;

    ApplicationManager->SetApplicationStates({asLoading, asFormCreate});
    const QString executable = QCoreApplication::applicationFilePath();
    StartTime = Clock::Now();
    VersionText = ShellUtils::GetFileVersionText(executable, 0, false);
    VersionNumber = ServicesUtils::GetFileVersionNumber();
    FileDate = FilesAndFoldersUtils::GetFileDateTime(executable);
    QCoreApplication::setApplicationName(QStringLiteral("Service"));
    // The sink has to be registered and capturing before CheckFolder runs, or the reasons for a
    // failure would not reach standard error through CannotRun.
    ProtocolManager->SetThreadWindowHandle(&ThreadWindowHandle);
    ThreadWindowHandle.BeginCapture();

    // CheckFolder also fills FolderDefs::DataFolder, from which the path of the lock file is built
    // below.
    if (!MyApplicationServiceManager->CheckFolder())
        return CannotRun(
            QStringLiteral("ServiceStart... Die Ordner des Dienstes fehlen, der Dienst wird beendet!"));
    // Two processes on the same tables would overwrite each other's saves.
    FDataLock = std::make_unique<QLockFile>(FolderDefs::DataFolder + QStringLiteral("/QuorvexService.lock"));
    // Only a dead holder makes the lock stale, never its age.
    FDataLock->setStaleLockTime(0);
    // A wait of 0 makes a second service give up at once. The successful lock is held in FDataLock
    // until Finish releases it after the last save.
    if (!FDataLock->tryLock(0)) {
        FDataLock.reset();
        return CannotRun(QStringLiteral("ServiceStart... Ein anderer Quorvex Service arbeitet bereits mit ") +
                         FolderDefs::DataFolder + QStringLiteral("!"));
    }
    // The start got past its early failures, so the collected texts are dropped; they were already
    // printed to standard output.
    ThreadWindowHandle.EndCapture();

    // File logging begins only now, with the protocol folder known and the data lock held, so a
    // second process that was turned away never comes to this point.
    ActivateLog();
    Logger->WriteEmptyRow();
    Logger->Write(QString(40, QLatin1Char('-')));
    const int logIndex = Logger->EnterMethode(QStringLiteral("Start Quorvex Service"));
    Log(QStringLiteral("ProgramFolder = ") + ProgramFolder());
    Log(QStringLiteral("DatabaseFolder = ") + FolderDefs::DatabaseFolder);

    // The handlers are in place before the timer below can start the servers and managers that
    // raise these events.
    WireEvents();

    RunsManager->Run(FolderDefs::ProtocolFolder, QString::fromUtf8(ProgramName));
    ApplicationManager->ExcludeApplicationState(asFormCreate);
    // Loading waits for the event loop, so true does not mean that the servers listen yet. A
    // failure from here on is told by Stopped with ExitFailed.
    TimerIniApplication.start();
    Logger->LeaveMethode(logIndex);
    return true;
}

// Called at the start and again by ResumeAfterRestart, because DoRestartService closes the log
// before it runs the script.
void TQuorvexService::ActivateLog()
{
    Logger->SetLogFileMode(LogFileModeFile);
    Logger->CheckActive(ProgramFolder() + QStringLiteral("/QuorvexSrv.exe.log"),
                        FolderDefs::ProtocolFolder + QStringLiteral("/QuorvexSrv.exe.log.txt"));
}

// Returns false in each case so that ServiceStart can return the call itself. It closes the
// capture and writes the collected errors, with Why as the latest, to standard error. The caller
// must have called BeginCapture before; without it the list is empty and nothing is written there.
bool TQuorvexService::CannotRun(const QString& Why)
{
    // Forced: a restart in progress would drop it.
    Report(ptError, Why, true);
    for (const QString& text : ThreadWindowHandle.EndCapture())
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
    return false;
}

bool TQuorvexService::StartClientServer()
{
    const QByteArray ip = ServiceOptions->ServiceIP();
    const qint32 port = ServiceOptions->ServicePort();
    // The callers test FParts.StartClientServer first, since calling an empty std::function
    // throws.
    if (!FParts.StartClientServer(ip, port))
        return false;
    Report(ptInfo, QStringLiteral("Client-Server lauscht auf ") + Endpoint(ip, port));
    return true;
}

void TQuorvexService::StartPartnerServer()
{
    const QByteArray ip = ServiceOptions->EingehendeVerbindungenIP();
    const qint32 port = ServiceOptions->EingehendeVerbindungenPort();
    // ReadIniFile stores port 0 both for a partner server that is switched off by its port and for
    // an unusable port. Either way this is a warning only, and the rest of the service goes on.
    if (ip.isEmpty() || port <= 0) {
        Report(ptWarning, QStringLiteral("TQuorvexService.StartPartnerServer... Der Partner-Server hat keine "
                                         "Adresse oder keinen Port (") +
                              Endpoint(ip, port) + QStringLiteral(") und lauscht nicht."));
        return;
    }
    if (FParts.ActivatePartnerServer && FParts.ActivatePartnerServer(ip, port))
        Report(ptInfo, QStringLiteral("Partner-Server lauscht auf ") + Endpoint(ip, port));
}

void TQuorvexService::WireEvents()
{
    // Set before the first handler is stored, so that the destructor clears whatever has been
    // wired.
    FEventsWired = true;
    TMyEventHandlerService& hub = *MyEventHandlerService;
    // FParts is looked at when the event is raised, not when it is wired, so an unset part simply
    // answers false or does nothing.
    hub.OnGetReceiveManagerConnectionState = [this](void*) {
        return FParts.PartnerServerListening && FParts.PartnerServerListening();
    };
    hub.OnBefundeAnfragen = [this](void*, TTeilnehmer* Teilnehmer, const QByteArray& Auftragsnummer) {
        if (FParts.BefundeAnfragen)
            FParts.BefundeAnfragen(Teilnehmer, Auftragsnummer);
    };
    hub.OnUpdateServiceOptions = [this](void*) { OnUpdateServiceOptions(); };
    hub.OnCheckbombardement = [this](void*) {
        // Each raise begins the interval afresh, so the check runs one full interval after the
        // latest raise and not once per raise.
        TimerCheckbombardement.stop();
        TimerCheckbombardement.start();
    };
    hub.OnReadBytesStart = [this](TSocketRW* Sender, quint32& BufferSize) {
        if (FParts.ReadBytesStart)
            FParts.ReadBytesStart(Sender, BufferSize);
    };
    hub.OnReadBytesRead = [this](TSocketRW* Sender, quint32& Position) {
        if (FParts.ReadBytesRead)
            FParts.ReadBytesRead(Sender, Position);
    };
    hub.OnReadBytesEnd = [this](void* Sender) {
        if (FParts.ReadBytesEnd)
            FParts.ReadBytesEnd(Sender);
    };
    hub.OnRestartService = [this](void*) { DoRestartService(QByteArray()); };

    if (!SameEventHandler)
        return;
    // Only a participant's link raises these, with itself as Sender.
    SameEventHandler->OnAckLaborauftrag = [this](void* Sender, TSocketMessage* SocketMessage) {
        // A static_cast from void* checks nothing: a raiser has to pass a pointer that began as a
        // TTeilnehmer*.
        if (FParts.AckLaborauftrag)
            FParts.AckLaborauftrag(static_cast<TTeilnehmer*>(Sender), SocketMessage);
    };
    SameEventHandler->OnImportBefund = [this](void* Sender, TSocketMessage* SocketMessage) {
        if (FParts.ImportBefund)
            FParts.ImportBefund(static_cast<TTeilnehmer*>(Sender), SocketMessage);
    };
    SameEventHandler->OnCorruptBefund = [this](void* Sender, TSocketMessage* SocketMessage) {
        if (FParts.CorruptBefund)
            FParts.CorruptBefund(static_cast<TTeilnehmer*>(Sender), SocketMessage);
    };
}

void TQuorvexService::ServiceExecute()
{
    Log(QStringLiteral("Quorvex Service OnExecute..."));
}

void TQuorvexService::TimerIniApplicationTimer()
{
    // Makes the timer a one-shot, since a QTimer repeats by default and the whole start sequence
    // would run again.
    TimerIniApplication.stop();
    const int logIndex = Logger->EnterMethode(QStringLiteral("Run Application..."));
    // What the load reports goes to standard error too when the service gives up.
    ThreadWindowHandle.BeginCapture();
    // The load comes before ReadIniFile, which writes its addresses and ports into ServiceOptions.
    // In the other order loaded options could replace the values of the ini file.
    FileHandlerService->LoadClasses();
    if (FileHandlerService->OptionsUnreadable()) {
        // The method is left before Finish is called, because Finish may close the log.
        Logger->LeaveMethode(logIndex);
        CannotRun(QStringLiteral("TQuorvexService.TimerIniApplicationTimer... ") +
                  FileHandlerService->OptionsUnreadableText());
        Finish(ExitFailed);
        return;
    }
    // The service's description lives in its installed unit; there is nothing
    // to write at start.
    bool iniUsable = true;
    // If ReadIniFile throws, the address lookup below it is skipped as well, and iniUsable keeps
    // its true, so the start goes on with what ServiceOptions holds by then.
    Guarded("TQuorvexService.TimerIniApplicationTimer... ", [this, &iniUsable] {
        iniUsable = ReadIniFile();
        InternetIPUtils::GetInternetIPAddress(this, QByteArray(), false, [](const QByteArray& Address) {
            if (ServiceOptions)
                ServiceOptions->SetInternetIP(Address);
            Log(QStringLiteral("Router-IP = ") + CodePage::AnsiToUnicode(Address));
        });
    });
    Log(QStringLiteral("DatabaseFolder = ") + FolderDefs::DatabaseFolder);
    Log(QStringLiteral("RegistryFolder = ") + FolderDefs::RegistryFolder);
    Log(QStringLiteral("ProtocolFolder = ") + FolderDefs::ProtocolFolder);
    Log(QStringLiteral("IP = ") + CodePage::AnsiToUnicode(ServiceOptions->ServiceIP()));
    Log(QStringLiteral("Port = ") + QString::number(ServiceOptions->ServicePort()));

    const auto absent = [](const char* Part) {
        Log(QString::fromUtf8(Part) +
            QStringLiteral(" ist in diesem Programm nicht enthalten und wird nicht gestartet."));
    };
    // Without its client server the service does nothing: it ends with a
    // failure, so that the operator (and a supervisor that restarts failed
    // services) sees it.
    const auto cannotListen = [&](const QString& Where) {
        Logger->LeaveMethode(logIndex);
        CannotRun(
            QStringLiteral("TQuorvexService.TimerIniApplicationTimer... Der Client-Server lauscht nicht") +
            Where + QStringLiteral(", der Dienst wird beendet!"));
        Finish(ExitFailed);
    };
    // False comes only from an unusable port of the client server. An unusable partner port leaves
    // the service running without that server.
    if (!iniUsable) {
        cannotListen(QString());
        return;
    }
    // A part that is not there is logged and passed over, but a client server that is there and
    // cannot listen ends the service.
    if (FParts.StartClientServer) {
        if (!StartClientServer()) {
            cannotListen(QStringLiteral(" auf ") +
                         Endpoint(ServiceOptions->ServiceIP(), ServiceOptions->ServicePort()));
            return;
        }
    } else {
        absent("Client-Server");
    }
    // From here on no failure of the start ends the service, so the collected errors are no longer
    // needed for standard error.
    ThreadWindowHandle.EndCapture();
    if (FParts.StartSendManager)
        FParts.StartSendManager();
    else
        absent("SendManager");
    if (FParts.InitialisizePartnerServer) {
        FParts.InitialisizePartnerServer();
        // Until this is set, OnUpdateServiceOptions ignores changes. None gets lost by that, as
        // the option is read right here.
        FPartnerServerCreated = true;
        if (ServiceOptions->EingehendeVerbindungenActive())
            StartPartnerServer();
        else
            Report(ptInfo, QStringLiteral("Partner-Server ist ausgeschaltet (einzuschalten im Client)"));
    } else {
        absent("Partner-Server");
    }
    if (FParts.StartResultManager)
        FParts.StartResultManager();
    else
        absent("BefundManager");

    DailyRestarter->SetRestartTime(DailyRestartTime);
    DailyRestarter->SetProtocolFileName(
        CodePage::UnicodeToAnsi(FolderDefs::ProtocolFolder + QStringLiteral("/DailyRestart.txt")));
    DailyRestarter->OnDoRestartApp = [this](TDailyRestarter*) { OnDailyRestart(); };
    DailyRestarter->SetActive(true);
    DailyRestarter->Run();

    TimerSave.start();
    TimerSaveLogger.start();
    TimerCheckDeadClients.start();
    // The first round has an interval of its own; the tick then switches to BefundAnfrageInterval
    // for the rounds that follow.
    TimerBefundAnfrage.setInterval(ServiceIntervals::Scaled(BefundAnfrageFirstInterval));
    TimerBefundAnfrage.start();

    ApplicationManager->ExcludeApplicationState(asLoading);
    Logger->LeaveMethode(logIndex);
    Log(QStringLiteral("Initialisierug beendet..."));
    // Writes the start sequence out at once and does not leave it to the first tick of
    // TimerSaveLogger.
    if (Logger->Active)
        Logger->SaveToFile();
}

// Returns false only when the client server's port is present but not usable. A missing or
// unreadable file still counts as usable, because the defaults take its place.
bool TQuorvexService::ReadIniFile()
{
    const QString folder = ProgramFolder();
    const QByteArray localIP = NetworkInfo::FirstIPv4Address();
    const QString local = QString::fromLatin1(localIP);
    const QString iniName = folder + QLatin1Char('/') + QString::fromUtf8(IniFileName);
    const auto useDefaults = [&] {
        ServiceOptions->SetServiceIP(localIP);
        ServiceOptions->SetServicePort(OptionsDefaults::ServicePort);
        ServiceOptions->SetEingehendeVerbindungenIP(localIP);
        ServiceOptions->SetEingehendeVerbindungenPort(OptionsDefaults::PartnerPort);
    };
    if (!QFileInfo::exists(iniName)) {
        Log(QStringLiteral("Schreibe Ini-Datei: ") + QString::fromUtf8(DefaultIniFileName));
        TMemIniFile ini(folder + QLatin1Char('/') + QString::fromUtf8(DefaultIniFileName));
        // Drops what an earlier run left in the template, so that it holds just the four values
        // below with the current address.
        ini.Clear();
        ini.WriteString(QStringLiteral("ServiceSocket"), QStringLiteral("IP"), local);
        ini.WriteString(QStringLiteral("ServiceSocket"), QStringLiteral("Port"),
                        QString::number(OptionsDefaults::ServicePort));
        ini.WriteString(QStringLiteral("WebSocket"), QStringLiteral("IP"), local);
        ini.WriteString(QStringLiteral("WebSocket"), QStringLiteral("Port"),
                        QString::number(OptionsDefaults::PartnerPort));
        QString error;
        // A template that cannot be written is reported and nothing more, since this run takes its
        // values from useDefaults and not from the file.
        if (!ini.UpdateFile(&error))
            Report(ptError, QStringLiteral("TQuorvexService.ReadIniFile... ") + error);
        useDefaults();
        return true;
    }
    const TMemIniFile ini(iniName);
    if (!ini.ReadError().isEmpty()) {
        Report(ptError, QStringLiteral("TQuorvexService.ReadIniFile... ") + iniName +
                            QStringLiteral(" ist nicht lesbar (") + ini.ReadError() +
                            QStringLiteral("), die Server nehmen die erste Adresse des Rechners (") + local +
                            QStringLiteral(") und die Ports ") +
                            QString::number(OptionsDefaults::ServicePort) + QStringLiteral(" und ") +
                            QString::number(OptionsDefaults::PartnerPort) + QLatin1Char('.'));
        useDefaults();
        return true;
    }
    const auto address = [&](const QString& Section) {
        // ReadString supplies the local address when the key is missing; the test below covers a
        // key that is there but has no value.
        const QString ip = ini.ReadString(Section, QStringLiteral("IP"), local);
        return CodePage::UnicodeToAnsi(ip.isEmpty() ? local : ip);
    };
    // A port that is no port is reported; the server it belongs to does not
    // listen on some other port instead.
    const auto port = [&](const char* Section, qint32 Default, qint32 Lowest) {
        const QString section = QString::fromUtf8(Section);
        const QString text = ini.ReadString(section, QStringLiteral("Port"), QString());
        const std::optional<qint32> value = PortValue(text, Default, Lowest);
        if (!value)
            Report(ptError, QStringLiteral("TQuorvexService.ReadIniFile... ") + iniName +
                                QStringLiteral(": [") + section + QStringLiteral("] Port=") + text +
                                QStringLiteral(" ist keine Portnummer (") + QString::number(Lowest) +
                                QStringLiteral(" bis 65535)!"));
        return value;
    };
    ServiceOptions->SetServiceIP(address(QStringLiteral("ServiceSocket")));
    const std::optional<qint32> servicePort = port("ServiceSocket", OptionsDefaults::ServicePort, 1);
    // An unusable port is stored as 0 and the reading goes on, so that errors in both sections are
    // reported in the same run.
    ServiceOptions->SetServicePort(servicePort.value_or(0));
    ServiceOptions->SetEingehendeVerbindungenIP(address(QStringLiteral("WebSocket")));
    // 0 keeps the partner server off.
    ServiceOptions->SetEingehendeVerbindungenPort(
        port("WebSocket", OptionsDefaults::PartnerPort, 0).value_or(0));
    // [ServiceSocket] Port=0 lies below its lowest value 1 and gives false. [WebSocket] Port=0 is
    // accepted without a report, and Port=abc there is reported and stored as 0; neither changes
    // this result.
    return servicePort.has_value();
}

// Whatever is stopped here and is to survive a failed restart has to be started again in
// ResumeAfterRestart. TimerSaveLogger is not among the timers stopped, so it is not started again
// there either.
void TQuorvexService::DisableAllTimer()
{
    TimerIniApplication.stop();
    TimerSave.stop();
    TimerCheckDeadClients.stop();
    TimerBefundAnfrage.stop();
    if (FParts.StopResultManager)
        FParts.StopResultManager();
}

void TQuorvexService::SendShutDownToAnyClients()
{
    if (FParts.SendShutDownToAnyClients)
        FParts.SendShutDownToAnyClients();
}

void TQuorvexService::TimerSaveTimer()
{
    // Stopped during the call and started after it, so that the next interval counts from the end
    // of this one. Guarded keeps an exception from skipping the start below.
    TimerSave.stop();
    // In slices across turns of the event loop: a save of large tables in one
    // go would stop the service for as long as the disk takes.
    Guarded("TQuorvexService.TimerSaveTimer... ", [] { FileHandlerService->StartSaveClasses(); });
    TimerSave.start();
}

void TQuorvexService::TimerSaveLoggerTimer()
{
    if (Logger->Active)
        Logger->SaveToFile();
}

void TQuorvexService::TimerCheckDeadClientsTimer()
{
    if (FParts.CheckDeadClients)
        FParts.CheckDeadClients();
}

void TQuorvexService::TimerCheckbombardementTimer()
{
    // Runs once per series of raises; the hub's OnCheckbombardement starts the timer again.
    TimerCheckbombardement.stop();
    if (!FParts.ClientConnectionCount || !FParts.ClientHandshakeState || !FParts.CloseClientConnection)
        return;
    try {
        // Counts down because closing a connection may take it out of the list and move the later
        // ones forward. With three connections the order is 2, 1, 0, so closing 1 does not touch
        // the index still to come.
        for (int i = FParts.ClientConnectionCount() - 1; i >= 0; --i) {
            if (FParts.ClientHandshakeState(i) >= HandshakeStateSendMyProperties)
                continue;
            Log(QStringLiteral(
                "TQuorvexService.TimerCheckbombardementTimer... MessageHandlerService close at "
                "Bombardement!"));
            FParts.CloseClientConnection(i);
        }
    } catch (const std::exception& e) {
        Log(QStringLiteral("TQuorvexService.TimerCheckbombardementTimer... ") + ExceptionText(e));
    }
}

void TQuorvexService::TimerBefundAnfrageTimer()
{
    TimerBefundAnfrage.stop();
    TimerBefundAnfrage.setInterval(ServiceIntervals::Scaled(BefundAnfrageInterval));
    // Both functions are needed: one to skip participants already connected, the other to open the
    // link.
    if (ServiceOptions->AufträgeErstellen() && FParts.TeilnehmerConnected && FParts.ConnectTeilnehmer) {
        try {
            for (int i = 0; i < Teilnehmers->Count(); ++i) {
                TTeilnehmer* teilnehmer = Teilnehmers->GetItem(i);
                // The tests run from left to right, so BefundeAnfragen() is asked only for a
                // participant whose requests are active and who is not connected.
                if (!teilnehmer->BefundAnfrageActiv() || FParts.TeilnehmerConnected(teilnehmer) ||
                    !teilnehmer->BefundeAnfragen())
                    continue;
                Log(QStringLiteral(
                    "TQuorvexService.TimerBefundAnfrageTimer... automatische Befundanfrage..."));
                // Set before connecting, so that the link already knows its purpose when it opens.
                teilnehmer->SetConnectionType(ConnectionTypeBefundeAnfragen);
                FParts.ConnectTeilnehmer(teilnehmer);
            }
        } catch (const std::exception& e) {
            // An exception ends this round for the remaining participants too; the timer is
            // started again below, so the next round tries them anew.
            Log(QStringLiteral("TQuorvexService.TimerBefundAnfrageTimer... ") + ExceptionText(e));
        }
    }
    TimerBefundAnfrage.start();
}

QString TQuorvexService::RestartScript() const
{
    return ProgramFolder() + QLatin1Char('/') + QString::fromUtf8(RestartScriptName);
}

// False means that the script is missing and nothing was stopped. True means that the script was
// started, or that the service has finished because it could not be.
bool TQuorvexService::DoRestartService(const QByteArray& Reason)
{
    Log(QStringLiteral("DoRestartService..."));
    const QString script = RestartScript();
    // Tested before anything is shut down, so that the caller can simply carry on. A folder of
    // that name does not count as the script.
    if (!QFileInfo(script).isFile()) {
        // Forced: the daily restart has already put the application into its
        // restarting state, in which ordinary entries are dropped.
        Report(ptError, QStringLiteral("Datei ") + script + QStringLiteral(" existiert nicht!"), true);
        return false;
    }
    Log(CodePage::AnsiToUnicode(Reason));
    DisableAllTimer();
    ApplicationManager->IncludeApplicationState(asRestart);
    // The client server closes before the save, so that clients cannot change the tables after
    // they have been written.
    if (FParts.DeactivateClientServer)
        FParts.DeactivateClientServer();
    // Saved in one call and not in slices like TimerSaveTimer, because the process may be ended as
    // soon as the script runs.
    FileHandlerService->SaveClasses();
    if (Logger->Active) {
        Log(QStringLiteral("Dienst wird neu gestartet..."));
        Logger->Done();
    }
    // Other services may run from the same program folder: the script stops
    // this one only.
    if (ShellUtils::ExecuteScript(script, {QString::number(QCoreApplication::applicationPid())}) >
        ShellUtils::MaxExecuteError) {
        // The script is now expected to end this process. If ServiceStop comes while this timer
        // runs, the exit code is ExitRestart; if the timer fires first, ResumeAfterRestart takes
        // the service up again.
        TimerRestartWait.start();
        return true;
    }
    Report(ptError,
           QStringLiteral("DoRestartService... ") + script + QStringLiteral(": ") +
               ShellUtils::LastSystemErrorText(),
           true);
    // The server is closed and the timers are stopped by now, so the service ends with a failure.
    // The true below keeps OnDailyRestart from setting the restarter going again.
    Finish(ExitFailed);
    return true;
}

void TQuorvexService::ResumeAfterRestart()
{
    TimerRestartWait.stop();
    if (FStopping)
        return;
    // Both states go before the report below, which is not forced and would be dropped while a
    // restart is in progress.
    ApplicationManager->ExcludeApplicationState(asRestart);
    ApplicationManager->ExcludeApplicationState(asExitProcess);
    ActivateLog();
    Report(ptWarning, QStringLiteral("TQuorvexService.ResumeAfterRestart... ") + RestartScript() +
                          QStringLiteral(" hat den Dienst nicht neu gestartet, der Dienst arbeitet weiter."));
    ThreadWindowHandle.BeginCapture();
    // Only what DoRestartService stopped is started again; the send manager and the partner server
    // were left running.
    if (FParts.StartClientServer && !StartClientServer()) {
        CannotRun(
            QStringLiteral("TQuorvexService.ResumeAfterRestart... Der Client-Server lauscht nicht auf ") +
            Endpoint(ServiceOptions->ServiceIP(), ServiceOptions->ServicePort()) +
            QStringLiteral(", der Dienst wird beendet!"));
        Finish(ExitFailed);
        return;
    }
    ThreadWindowHandle.EndCapture();
    if (FParts.StartResultManager)
        FParts.StartResultManager();
    // The daily restarter stopped its timer when it decided; it has noted
    // today's restart, so it tries again tomorrow.
    DailyRestarter->Run();
    TimerSave.start();
    TimerCheckDeadClients.start();
    TimerBefundAnfrage.start();
}

void TQuorvexService::OnDailyRestart()
{
    // True leaves nothing to do: either the script is at work or Finish has already run.
    if (DoRestartService(QByteArrayLiteral("OnDailyRestart...")))
        return;
    // Without its script the service goes on as before: the restarter's
    // states would stop the protocol and every periodic job, so they go
    // again, and the restarter tries again tomorrow (its last restart is today).
    ApplicationManager->ExcludeApplicationState(asRestart);
    ApplicationManager->ExcludeApplicationState(asExitProcess);
    DailyRestarter->Run();
}

void TQuorvexService::OnUpdateServiceOptions()
{
    Log(QStringLiteral("TQuorvexService.OnUpdateServiceOptions..."));
    if (!FPartnerServerCreated)
        return;
    // Compares the option with what the server really does and acts only on a difference, so a
    // server that already listens keeps its connections when other options change.
    const bool listening = FParts.PartnerServerListening && FParts.PartnerServerListening();
    if (!ServiceOptions->EingehendeVerbindungenActive()) {
        if (listening && FParts.DeactivatePartnerServer)
            FParts.DeactivatePartnerServer();
        return;
    }
    if (!listening)
        StartPartnerServer();
}

void TQuorvexService::ServiceStop()
{
    // Keeps a stop that arrives during or after Finish from emitting Stopped a second time.
    if (FStopping)
        return;
    // The timer has to be asked before Finish, which stops it. While it runs, the stop is taken as
    // the work of the restart script.
    Finish(TimerRestartWait.isActive() ? ExitRestart : ExitOk);
}

void TQuorvexService::Finish(int ExitCode)
{
    // Set before anything else, so that a ServiceStop or ResumeAfterRestart called while the steps
    // below run returns at once.
    FStopping = true;
    TimerRestartWait.stop();
    try {
        const int logIndex = Logger->EnterMethode(QStringLiteral("ServiceStop..."));
        RunsManager->Stop(FolderDefs::ProtocolFolder);
        // Each step is guarded on its own, so that a failure in one does not keep the tables from
        // being saved. The order matters: jobs stop, clients are told while their connections
        // still exist, the server closes, and only then is the data written.
        Guarded("ServiceStop... DisableAllTimer... ", [this] { DisableAllTimer(); });
        Guarded("ServiceStop... SendShutDownToAnyClients... ", [this] { SendShutDownToAnyClients(); });
        Guarded("ServiceStop... MessageHandler.DeactivateServerSocket... ", [this] {
            if (FParts.DeactivateClientServer)
                FParts.DeactivateClientServer();
        });
        Guarded("ServiceStop... SaveChangedValues... ", [] { FileHandlerService->SaveClasses(); });
        DailyRestarter->Stop();
        // The counts of repeats still waiting go into the log before it closes.
        ProtocolManager->FlushRepeats();
        Logger->LeaveMethode(logIndex);
        if (Logger->Active)
            Logger->Done();
    } catch (const std::exception& e) {
        Log(QStringLiteral("ServiceStop... ") + ExceptionText(e));
    }
    // Released only after the last save. A new service that got the lock earlier could load tables
    // that are still about to change.
    FDataLock.reset();
    // The entries of the stop sequence, a failed last save among them, are
    // shown before the event loop ends.
    QCoreApplication::sendPostedEvents(&ThreadWindowHandle);
    // Comes last, with data, log and lock done with, so a receiver may end the event loop right
    // away.
    emit Stopped(ExitCode);
}
