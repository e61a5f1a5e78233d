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

namespace {

constexpr const char* ProgramName = "Quorvex Service";
// The daily restart at 04:20:01.001.
const double DailyRestartTime = *DateFormat::TryEncodeTime(4, 20, 1, 1);

void Log(const QString& Text)
{
    if (Logger)
        Logger->WriteWithLevel(Text);
}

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

qint32 PortValue(const QString& Text, qint32 Default)
{
    bool ok = false;
    const qint32 port = Text.trimmed().toInt(&ok);
    return ok ? port : Default;
}

} // namespace

bool TServiceProtocolSink::event(QEvent* Event)
{
    const std::unique_ptr<TProtocolClass> entry = ProtocolUtils::TakeProtocolEntry(Event);
    if (!entry)
        return QObject::event(Event);
    if (entry->ProtocolType == ptWarning || entry->ProtocolType == ptError ||
        entry->ProtocolType == ptException)
        std::fprintf(stderr, "%s: %s\n",
                     ProtocolUtils::ProtocolTypToString(entry->ProtocolType).toUtf8().constData(),
                     entry->Text.toUtf8().constData());
    return true;
}

TQuorvexService::TQuorvexService(TServiceParts Parts, QObject* parent)
    : QObject(parent), FParts(std::move(Parts))
{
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
    };
    for (const auto& t : timers) {
        // The flood check's second is the time a peer gets to introduce
        // itself, not a wait of the service: it keeps its length in tests.
        t.Timer.setInterval(&t.Timer == &TimerCheckbombardement ? t.Interval
                                                                : ServiceIntervals::Scaled(t.Interval));
        connect(&t.Timer, &QTimer::timeout, this, t.Tick);
    }
    TimerCheckDeadClients.start();
}

TQuorvexService::~TQuorvexService()
{
    if (FEventsWired && MyEventHandlerService)
        *MyEventHandlerService = TMyEventHandlerService();
    if (FEventsWired && SameEventHandler) {
        SameEventHandler->OnAckLaborauftrag = nullptr;
        SameEventHandler->OnImportBefund = nullptr;
        SameEventHandler->OnCorruptBefund = nullptr;
    }
    if (FEventsWired && DailyRestarter)
        DailyRestarter->OnDoRestartApp = nullptr;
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
    IsServiceApplication = true;
    IsFirst_UpdateMyInternetIP_Call = true;

    ApplicationManager->SetApplicationStates({asLoading, asFormCreate});
    const QString executable = QCoreApplication::applicationFilePath();
    StartTime = Clock::Now();
    VersionText = ShellUtils::GetFileVersionText(executable, 0, false);
    VersionNumber = ServicesUtils::GetFileVersionNumber();
    FileDate = FilesAndFoldersUtils::GetFileDateTime(executable);
    QCoreApplication::setApplicationName(QStringLiteral("Service"));
    ProtocolManager->SetThreadWindowHandle(&ThreadWindowHandle);

    if (!MyApplicationServiceManager->CheckFolder())
        return false;
    // Two processes on the same tables would overwrite each other's saves.
    FDataLock = std::make_unique<QLockFile>(FolderDefs::DataFolder + QStringLiteral("/QuorvexService.lock"));
    // Only a dead holder makes the lock stale, never its age.
    FDataLock->setStaleLockTime(0);
    if (!FDataLock->tryLock(0)) {
        Report(ptError, QStringLiteral("ServiceStart... Ein anderer Quorvex Service arbeitet bereits mit ") +
                            FolderDefs::DataFolder + QStringLiteral("!"));
        FDataLock.reset();
        return false;
    }

    Logger->SetLogFileMode(LogFileModeFile);
    Logger->CheckActive(ProgramFolder() + QStringLiteral("/QuorvexSrv.exe.log"),
                        FolderDefs::ProtocolFolder + QStringLiteral("/QuorvexSrv.exe.log.txt"));
    Logger->WriteEmptyRow();
    Logger->Write(QString(40, QLatin1Char('-')));
    const int logIndex = Logger->EnterMethode(QStringLiteral("Start Quorvex Service"));
    Log(QStringLiteral("ProgramFolder = ") + ProgramFolder());
    Log(QStringLiteral("DatabaseFolder = ") + FolderDefs::DatabaseFolder);

    WireEvents();

    RunsManager->Run(FolderDefs::ProtocolFolder, QString::fromUtf8(ProgramName));
    ApplicationManager->ExcludeApplicationState(asFormCreate);
    TimerIniApplication.start();
    Logger->LeaveMethode(logIndex);
    return true;
}

void TQuorvexService::WireEvents()
{
    FEventsWired = true;
    TMyEventHandlerService& hub = *MyEventHandlerService;
    hub.OnGetReceiveManagerConnectionState = [this](void*) {
        return FParts.PartnerServerListening && FParts.PartnerServerListening();
    };
    hub.OnBefundeAnfragen = [this](void*, TTeilnehmer* Teilnehmer, const QByteArray& Auftragsnummer) {
        if (FParts.BefundeAnfragen)
            FParts.BefundeAnfragen(Teilnehmer, Auftragsnummer);
    };
    hub.OnUpdateServiceOptions = [this](void*) { OnUpdateServiceOptions(); };
    hub.OnCheckbombardement = [this](void*) {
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
        if (FParts.AckLaborauftrag)
            FParts.AckLaborauftrag(static_cast<TTeilnehmer*>(Sender), SocketMessage);
    };
    SameEventHandler->OnImportBefund = [this](TSocketMessage* SocketMessage) {
        if (FParts.ImportBefund)
            FParts.ImportBefund(SocketMessage);
    };
    SameEventHandler->OnCorruptBefund = [this](TSocketMessage* SocketMessage) {
        if (FParts.CorruptBefund)
            FParts.CorruptBefund(SocketMessage);
    };
}

void TQuorvexService::ServiceExecute()
{
    Log(QStringLiteral("Quorvex Service OnExecute..."));
}

void TQuorvexService::TimerIniApplicationTimer()
{
    TimerIniApplication.stop();
    const int logIndex = Logger->EnterMethode(QStringLiteral("Run Application..."));
    FileHandlerService->LoadClasses();
    // The service's description lives in its installed unit; there is nothing
    // to write at start.
    Guarded("TQuorvexService.TimerIniApplicationTimer... ", [this] {
        ReadIniFile();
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
    if (FParts.StartClientServer)
        FParts.StartClientServer(ServiceOptions->ServiceIP(), ServiceOptions->ServicePort());
    else
        absent("Client-Server");
    if (FParts.StartSendManager)
        FParts.StartSendManager();
    else
        absent("SendManager");
    if (FParts.InitialisizePartnerServer) {
        FParts.InitialisizePartnerServer();
        FPartnerServerCreated = true;
        const QByteArray ip = ServiceOptions->EingehendeVerbindungenIP();
        const qint32 port = ServiceOptions->EingehendeVerbindungenPort();
        if (!ip.isEmpty() && port > 0 && ServiceOptions->EingehendeVerbindungenActive() &&
            FParts.ActivatePartnerServer)
            FParts.ActivatePartnerServer(ip, port);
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
    TimerBefundAnfrage.setInterval(ServiceIntervals::Scaled(BefundAnfrageFirstInterval));
    TimerBefundAnfrage.start();

    ApplicationManager->ExcludeApplicationState(asLoading);
    Logger->LeaveMethode(logIndex);
    Log(QStringLiteral("Initialisierug beendet..."));
    if (Logger->Active)
        Logger->SaveToFile();
}

void TQuorvexService::ReadIniFile()
{
    const QString folder = ProgramFolder();
    const QByteArray localIP = NetworkInfo::FirstIPv4Address();
    const QString local = QString::fromLatin1(localIP);
    const QString iniName = folder + QLatin1Char('/') + QString::fromUtf8(IniFileName);
    if (!QFileInfo::exists(iniName)) {
        Log(QStringLiteral("Schreibe Ini-Datei: ") + QString::fromUtf8(DefaultIniFileName));
        TMemIniFile ini(folder + QLatin1Char('/') + QString::fromUtf8(DefaultIniFileName));
        ini.Clear();
        ini.WriteString(QStringLiteral("ServiceSocket"), QStringLiteral("IP"), local);
        ini.WriteString(QStringLiteral("ServiceSocket"), QStringLiteral("Port"),
                        QString::number(OptionsDefaults::ServicePort));
        ini.WriteString(QStringLiteral("WebSocket"), QStringLiteral("IP"), local);
        ini.WriteString(QStringLiteral("WebSocket"), QStringLiteral("Port"),
                        QString::number(OptionsDefaults::PartnerPort));
        QString error;
        if (!ini.UpdateFile(&error))
            Report(ptError, QStringLiteral("TQuorvexService.ReadIniFile... ") + error);
        ServiceOptions->SetServiceIP(localIP);
        ServiceOptions->SetServicePort(OptionsDefaults::ServicePort);
        ServiceOptions->SetEingehendeVerbindungenIP(localIP);
        ServiceOptions->SetEingehendeVerbindungenPort(OptionsDefaults::PartnerPort);
        return;
    }
    const TMemIniFile ini(iniName);
    if (!ini.ReadError().isEmpty())
        Report(ptError, QStringLiteral("TQuorvexService.ReadIniFile... ") + ini.ReadError());
    const auto address = [&](const QString& Section) {
        const QString ip = ini.ReadString(Section, QStringLiteral("IP"), local);
        return CodePage::UnicodeToAnsi(ip.isEmpty() ? local : ip);
    };
    ServiceOptions->SetServiceIP(address(QStringLiteral("ServiceSocket")));
    ServiceOptions->SetServicePort(
        PortValue(ini.ReadString(QStringLiteral("ServiceSocket"), QStringLiteral("Port"), QString()),
                  OptionsDefaults::ServicePort));
    ServiceOptions->SetEingehendeVerbindungenIP(address(QStringLiteral("WebSocket")));
    ServiceOptions->SetEingehendeVerbindungenPort(
        PortValue(ini.ReadString(QStringLiteral("WebSocket"), QStringLiteral("Port"), QString()),
                  OptionsDefaults::PartnerPort));
}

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
    TimerSave.stop();
    Guarded("TQuorvexService.TimerSaveTimer... ", [] { FileHandlerService->SaveClasses(); });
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
    TimerCheckbombardement.stop();
    if (!FParts.ClientConnectionCount || !FParts.ClientHandshakeState || !FParts.CloseClientConnection)
        return;
    try {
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
    if (ServiceOptions->AufträgeErstellen() && FParts.TeilnehmerConnected && FParts.ConnectTeilnehmer) {
        try {
            for (int i = 0; i < Teilnehmers->Count(); ++i) {
                TTeilnehmer* teilnehmer = Teilnehmers->GetItem(i);
                if (!teilnehmer->BefundAnfrageActiv() || FParts.TeilnehmerConnected(teilnehmer) ||
                    !teilnehmer->BefundeAnfragen())
                    continue;
                Log(QStringLiteral(
                    "TQuorvexService.TimerBefundAnfrageTimer... automatische Befundanfrage..."));
                teilnehmer->SetConnectionType(ConnectionTypeBefundeAnfragen);
                FParts.ConnectTeilnehmer(teilnehmer);
            }
        } catch (const std::exception& e) {
            Log(QStringLiteral("TQuorvexService.TimerBefundAnfrageTimer... ") + ExceptionText(e));
        }
    }
    TimerBefundAnfrage.start();
}

QString TQuorvexService::RestartScript() const
{
    return ProgramFolder() + QLatin1Char('/') + QString::fromUtf8(RestartScriptName);
}

bool TQuorvexService::DoRestartService(const QByteArray& Reason)
{
    Log(QStringLiteral("DoRestartService..."));
    const QString script = RestartScript();
    if (!QFileInfo(script).isFile()) {
        // Forced: the daily restart has already put the application into its
        // restarting state, in which ordinary entries are dropped.
        Report(ptError, QStringLiteral("Datei ") + script + QStringLiteral(" existiert nicht!"), true);
        return false;
    }
    Log(CodePage::AnsiToUnicode(Reason));
    DisableAllTimer();
    ApplicationManager->IncludeApplicationState(asRestart);
    if (FParts.DeactivateClientServer)
        FParts.DeactivateClientServer();
    FileHandlerService->SaveClasses();
    if (Logger->Active) {
        Log(QStringLiteral("Dienst wird neu gestartet..."));
        Logger->Done();
    }
    if (ShellUtils::ExecuteScript(script) > ShellUtils::MaxExecuteError)
        return true;
    Report(ptError,
           QStringLiteral("DoRestartService... ") + script + QStringLiteral(": ") +
               ShellUtils::LastSystemErrorText(),
           true);
    Finish(ExitFailed);
    return true;
}

void TQuorvexService::OnDailyRestart()
{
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
    const bool listening = FParts.PartnerServerListening && FParts.PartnerServerListening();
    if (!ServiceOptions->EingehendeVerbindungenActive()) {
        if (listening && FParts.DeactivatePartnerServer)
            FParts.DeactivatePartnerServer();
        return;
    }
    if (!listening && FParts.ActivatePartnerServer)
        FParts.ActivatePartnerServer(ServiceOptions->EingehendeVerbindungenIP(),
                                     ServiceOptions->EingehendeVerbindungenPort());
}

void TQuorvexService::ServiceStop()
{
    if (FStopping)
        return;
    Finish(ExitOk);
}

void TQuorvexService::Finish(int ExitCode)
{
    FStopping = true;
    try {
        const int logIndex = Logger->EnterMethode(QStringLiteral("ServiceStop..."));
        RunsManager->Stop(FolderDefs::ProtocolFolder);
        Guarded("ServiceStop... DisableAllTimer... ", [this] { DisableAllTimer(); });
        Guarded("ServiceStop... SendShutDownToAnyClients... ", [this] { SendShutDownToAnyClients(); });
        Guarded("ServiceStop... MessageHandler.DeactivateServerSocket... ", [this] {
            if (FParts.DeactivateClientServer)
                FParts.DeactivateClientServer();
        });
        Guarded("ServiceStop... SaveChangedValues... ", [] { FileHandlerService->SaveClasses(); });
        DailyRestarter->Stop();
        Logger->LeaveMethode(logIndex);
        if (Logger->Active)
            Logger->Done();
    } catch (const std::exception& e) {
        Log(QStringLiteral("ServiceStop... ") + ExceptionText(e));
    }
    FDataLock.reset();
    emit Stopped(ExitCode);
}
