// The service program as a process of its own: copied into a program folder of
// its own and run with XDG folders of its own, stopped with SIGTERM, and table
// saves cut short with SIGKILL.
#include "core/MemIniFile.h"
#include "core/ProtocolUtils.h"
#include "core/SecurityUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/TableUtils.h"
#include "platform/FileSystem.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/MyApplicationServiceUtils.h"
#include "service/QuorvexModule.h"

#include "tests/service/ServiceGlobalsSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/service/ServiceInstallation.h"
#include "tests/support/service/ServiceTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <unistd.h>

using TestSupport::ReadFile;
using TestSupport::WaitUntil;

using ServiceTestSupport::FreePort;
using ServiceTestSupport::Stop;
using ServiceTestSupport::TInstallation;

namespace {

// A service process whose client server listens on 127.0.0.1 with a
// certificate of the test authority, and clients logged in to it.
class ServiceOnLoopback : public ::testing::Test
{
protected:
    // Starts the service with its timer periods divided by TimerDivisor.
    void Run(int TimerDivisor = 1)
    {
        Installation.TimerDivisor = TimerDivisor;
        Installation.Start(Service);
    }

    // A client logged in, once the service listens; nullptr when it cannot.
    std::unique_ptr<ServiceTestSupport::TScriptedClient> LoggedIn(const QByteArray& IdentityID,
                                                                  const QByteArray& MacAddress)
    {
        ServiceTestSupport::TPeerProperties properties;
        properties.IdentityID = IdentityID;
        properties.MacAddress = MacAddress;
        return ServiceTestSupport::ReadyClient(Pki, Port, properties, OptionsDefaults::DefaultPasswordHash());
    }

    // Runs the service with an editing and a viewing workstation logged in,
    // and the service's practices as the editor got them.
    void RunWithTwoWorkstations(int TimerDivisor)
    {
        Run(TimerDivisor);
        Editor = LoggedIn("1000000001", "0A0B0C0D0E01");
        ASSERT_TRUE(Editor);
        Viewer = LoggedIn("1000000002", "0A0B0C0D0E02");
        ASSERT_TRUE(Viewer);
        ASSERT_TRUE(LoadPractices(*Editor, Practices));
    }

    // The service's one practice (the first start added it) as a client gets it.
    static bool LoadPractices(ServiceTestSupport::TScriptedClient& Client, TMandanten& Into)
    {
        const int before = Client.CountOf(msTakeTableData);
        Client.Send(MessageTypeServiceCommand, msGetTableData, "Mandanten");
        return Client.WaitFor(msTakeTableData, before + 1) &&
               Into.LoadFromString(Client.Last(msTakeTableData)->Data) && Into.Count() == 1;
    }

    // The practice renamed by Editor; true once Viewer, another workstation,
    // hears of it, that is, once the service has merged it.
    static bool RenamePractice(ServiceTestSupport::TScriptedClient& Editor,
                               ServiceTestSupport::TScriptedClient& Viewer, TMandant& Practice,
                               const QByteArray& Name)
    {
        Practice.SetInstitutionsname(Name);
        const int before = Viewer.CountOf(msBroadCastMandant);
        Editor.Send(MessageTypeServiceCommand, msTakeUpdateMandant, Practice.ID(), Practice.SaveToString(),
                    UpdateActionChange);
        return Viewer.WaitFor(msBroadCastMandant, before + 1) &&
               Viewer.Last(msBroadCastMandant)->Data == Practice.SaveToString();
    }

    // The service's patients as a client gets them.
    static bool LoadPatients(ServiceTestSupport::TScriptedClient& Client, TPatienten& Into)
    {
        const int before = Client.CountOf(msTakeTableData);
        Client.Send(MessageTypeServiceCommand, msGetTableData, "Patienten");
        return Client.WaitFor(msTakeTableData, before + 1) &&
               Into.LoadFromString(Client.Last(msTakeTableData)->Data);
    }

    // Kills the service and starts it again; a client of the editing
    // workstation logged in to it, or nullptr.
    std::unique_ptr<ServiceTestSupport::TScriptedClient> KilledAndStartedAgain()
    {
        ::kill(pid_t(Service.processId()), SIGKILL);
        EXPECT_TRUE(Service.waitForFinished(TestSupport::PatientMs));
        EXPECT_EQ(Service.exitStatus(), QProcess::CrashExit);
        Editor.reset();
        Viewer.reset();
        Installation.Start(Service);
        return LoggedIn("1000000001", "0A0B0C0D0E01");
    }

    // The practice's name in the table file; empty when it cannot be read.
    QByteArray SavedPracticeName() const
    {
        TMandanten saved;
        return saved.LoadFromFile(Installation.Database(QStringLiteral("Mandanten.bin"))) &&
                       saved.Count() == 1
                   ? saved.GetItem(0)->Institutionsname()
                   : QByteArray();
    }

    TInstallation Installation;
    const TestSupport::TTestPki& Pki = Installation.Pki;
    const quint16 Port = Installation.ClientPort;
    QProcess Service;
    std::unique_ptr<ServiceTestSupport::TScriptedClient> Editor;
    std::unique_ptr<ServiceTestSupport::TScriptedClient> Viewer;
    TMandanten Practices;
};

} // namespace

TEST(ServiceProcess, RunsStopsAndFindsItsTablesAgain)
{
    // Without an ini file the service listens on the default ports.
    const ServiceTestSupport::TDefaultPortsLock defaultPorts;
    TInstallation installation;
    ASSERT_TRUE(QFile::remove(installation.ProgramFile(QStringLiteral("QuorvexSrv.ini"))));
    // The trace log writes while its trigger file lies beside the program.
    ASSERT_TRUE(TestSupport::WriteFile(installation.ProgramFile(QStringLiteral("QuorvexSrv.exe.log")), ""));
    {
        QProcess service;
        installation.Start(service);
        ASSERT_TRUE(installation.WaitForStartUp());
        Stop(service);
    }

    const TMemIniFile ini(installation.ProgramFile(QStringLiteral("QuorvexSrv_.ini")));
    EXPECT_EQ(ini.Keys(QStringLiteral("ServiceSocket")), QStringList({"IP", "Port"}));
    EXPECT_EQ(ini.Keys(QStringLiteral("WebSocket")), QStringList({"IP", "Port"}));
    EXPECT_FALSE(ini.ReadString(QStringLiteral("ServiceSocket"), QStringLiteral("IP"), QString()).isEmpty());
    EXPECT_EQ(ini.ReadString(QStringLiteral("ServiceSocket"), QStringLiteral("Port"), QString()), "15091");
    EXPECT_EQ(ini.ReadString(QStringLiteral("WebSocket"), QStringLiteral("Port"), QString()), "15092");

    for (const QString& folder : {installation.Database(), installation.Database(QStringLiteral("Export")),
                                  installation.Data() + "/Registry", installation.Data() + "/Protocol",
                                  installation.ProgramFile("Images"), installation.ProgramFile("Import")})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    // A first start changes the practices, the options and the restarter's settings.
    EXPECT_EQ(QDir(installation.Database()).entryList({"*.bin"}, QDir::Files, QDir::Name),
              QStringList({"DailyRestarter.bin", "Mandanten.bin", "ServiceOptions.bin"}));
    const QStringList runs = installation.RunLog();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_TRUE(runs[0].endsWith(";Stop;Quorvex Service"));
    EXPECT_TRUE(runs[1].endsWith(";Run;Quorvex Service"));
    const QStringList logs =
        QDir(installation.Data() + "/Protocol").entryList({"*_QuorvexSrv.exe.log.txt"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QByteArray log = ReadFile(installation.Protocol(logs.first()));
    for (const char* line : {"Start Quorvex Service", "Run Application...", "Initialisierug beendet...",
                             "ServiceStop...", "TLogger.Done..."})
        EXPECT_TRUE(log.contains(line)) << line;

    // A second start loads the same tables: it adds no practice and makes no
    // new identity, so the files stay as they are.
    const QByteArray practices = ReadFile(installation.Database("Mandanten.bin"));
    const QByteArray options = ReadFile(installation.Database("ServiceOptions.bin"));
    QFile::remove(installation.ProgramFile(QStringLiteral("QuorvexSrv_.ini")));
    {
        QProcess service;
        installation.Start(service);
        ASSERT_TRUE(installation.WaitForStartUp());
        Stop(service);
    }
    EXPECT_EQ(ReadFile(installation.Database("Mandanten.bin")), practices);
    EXPECT_EQ(ReadFile(installation.Database("ServiceOptions.bin")), options);
    EXPECT_EQ(installation.RunLog().size(), 4);
}

TEST(ServiceProcess, DamagedOptionsStopTheServiceInsteadOfOpeningItWithTheDefaultPassword)
{
    TInstallation installation;
    ASSERT_TRUE(QDir().mkpath(installation.Database()));
    const QString options = installation.Database(QStringLiteral("ServiceOptions.bin"));
    // The operator's own password and the site's key, then garbage over them.
    {
        TServiceOptions own;
        own.SetServicePasswort(TSecurityManager::CreateIndyHash("Praxis-Passwort"));
        ASSERT_TRUE(own.SaveToFile(options));
    }
    ASSERT_TRUE(TestSupport::WriteFile(options, TestSupport::Hex("ff ff ff ff 03 00 00 00 61 62 63")));
    const auto aside = [&] {
        return QDir(installation.Database())
            .entryList({QStringLiteral("ServiceOptions.bin.unreadable-*")}, QDir::Files);
    };
    // Ends with a failure that names the file, its copy and what to do, on
    // standard error and in the journal; the client server never listens.
    const auto refuses = [&] {
        QProcess service;
        installation.Start(service, QProcess::SeparateChannels);
        ASSERT_TRUE(service.waitForFinished(TestSupport::PatientMs));
        EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(service.exitCode(), 1);
        ASSERT_EQ(aside().size(), 1);
        const QString copy = installation.Database(aside().first());
        const QString error = QString::fromUtf8(service.readAllStandardError());
        const QString journal = QString::fromUtf8(installation.StandardOutput());
        for (const QString& text : {error, journal}) {
            EXPECT_TRUE(text.contains(options)) << text.toStdString();
            EXPECT_TRUE(text.contains(copy)) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("aus einer Sicherung wieder her")))
                << text.toStdString();
        }
        EXPECT_FALSE(journal.contains(QStringLiteral("Client-Server lauscht auf ")));
        EXPECT_FALSE(QFileInfo::exists(options)) << "no default options in place of the operator's";
    };
    refuses();
    // Again at the next start, which finds only the copy.
    refuses();

    // Moved away, the copy no longer holds the service back: a fresh installation.
    ASSERT_TRUE(QFile::rename(installation.Database(aside().first()),
                              installation.Home() + QStringLiteral("/ServiceOptions.bin.damaged")));
    QProcess fresh;
    installation.Start(fresh);
    ASSERT_TRUE(installation.WaitForStartUp());
    Stop(fresh);
    EXPECT_TRUE(QFileInfo::exists(options));
}

// Options written before they had a check value load and get one; once they
// have one, a single altered bit (a password hash that still reads as one)
// stops the service as damaged options do.
TEST(ServiceProcess, OptionsGetACheckValueAndAnAlteredBitStopsTheService)
{
    TInstallation installation;
    ASSERT_TRUE(QDir().mkpath(installation.Database()));
    const QString options = installation.Database(QStringLiteral("ServiceOptions.bin"));
    const QString check = options + QStringLiteral(".sum");
    const QByteArray hash = TSecurityManager::CreateIndyHash("Praxis-Passwort");
    {
        TServiceOptions own;
        own.SetServicePasswort(hash);
        ASSERT_TRUE(own.SaveToFile(options));
    }
    ASSERT_FALSE(QFileInfo::exists(check));
    {
        QProcess service;
        installation.Start(service);
        ASSERT_TRUE(installation.WaitForStartUp());
        Stop(service);
    }
    ASSERT_TRUE(QFileInfo::exists(check)) << "an installation's older options get their check";
    {
        TServiceOptions kept;
        ASSERT_TRUE(kept.LoadFromFile(options));
        EXPECT_EQ(kept.ServicePasswort(), hash);
    }

    QByteArray bytes = ReadFile(options);
    const qsizetype at = bytes.indexOf(hash);
    ASSERT_GE(at, 0);
    bytes[at + 3] = char(bytes[at + 3] ^ 0x01);
    {
        TServiceOptions altered;
        ASSERT_TRUE(altered.LoadFromString(bytes)) << "the flip reads as valid options";
    }
    ASSERT_TRUE(TestSupport::WriteFile(options, bytes));
    QProcess service;
    installation.Start(service, QProcess::SeparateChannels);
    ASSERT_TRUE(service.waitForFinished(TestSupport::PatientMs));
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 1);
    const QString error = QString::fromUtf8(service.readAllStandardError());
    EXPECT_TRUE(error.contains(options)) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("aus einer Sicherung wieder her"))) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(options)) << "no default options in place of the operator's";
    const QStringList aside =
        QDir(installation.Database())
            .entryList({QStringLiteral("ServiceOptions.bin.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(ReadFile(installation.Database(aside.first())), bytes);
    EXPECT_FALSE(QFileInfo::exists(check)) << "a copy put back from a backup is not held to it";
}

TEST(ServiceProcess, ASecondServiceOnTheSameDataRefusesToStart)
{
    TInstallation installation;
    QProcess first;
    installation.Start(first);
    ASSERT_TRUE(installation.WaitForStartUp());
    QProcess second;
    installation.Start(second, QProcess::SeparateChannels);
    ASSERT_TRUE(second.waitForFinished(TestSupport::PatientMs));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("Ein anderer Quorvex Service arbeitet bereits mit "));
    Stop(first);
    EXPECT_EQ(installation.RunLog().size(), 2);
}

TEST(ServiceProcess, ARestartStopsTheServiceWithTheCodeOnWhichItsStarterStartsItAgain)
{
    TInstallation installation;
    const QString script = installation.ProgramFile(QStringLiteral("Restart.cmd"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEX_SOURCE_DIR "/scripts/Restart.cmd"), script));
    QProcess service;
    installation.Start(service);
    auto client = ServiceTestSupport::ReadyClient(installation.Pki, installation.ClientPort, {},
                                                  OptionsDefaults::DefaultPasswordHash());
    ASSERT_TRUE(client);
    client->Send(MessageTypeServiceCommand, msRestartService);
    // The client reads on meanwhile: the service tells it that it stops.
    ASSERT_TRUE(client->WaitFor(msServiceShutDown));
    ASSERT_TRUE(service.waitForFinished(TestSupport::PatientMs));
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), TQuorvexService::ExitRestart);
    EXPECT_TRUE(installation.RunLog().value(0).endsWith(";Stop;Quorvex Service"));
}

// Services of one program folder with data folders of their own: the restart
// script stops the one it is given, and nothing else.
TEST(ServiceProcess, TheRestartScriptStopsOnlyTheServiceItIsGiven)
{
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    const QString folder = QFileInfo(program.path()).canonicalFilePath();
    const QString script = folder + QStringLiteral("/Restart.cmd");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEX_SOURCE_DIR "/scripts/Restart.cmd"), script));
    // Stand-ins that run this folder's program, and one that runs another.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), folder + QStringLiteral("/QuorvexSrv")));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), folder + QStringLiteral("/Other")));
    for (const char* name : {"/QuorvexSrv", "/Other"})
        ASSERT_TRUE(QFile::setPermissions(folder + QLatin1String(name), QFile::ReadOwner | QFile::ExeOwner));
    QProcess services[2];
    QProcess other;
    for (QProcess& p : services) {
        p.start(folder + QStringLiteral("/QuorvexSrv"), {QStringLiteral("600")});
        ASSERT_TRUE(p.waitForStarted());
    }
    other.start(folder + QStringLiteral("/Other"), {QStringLiteral("600")});
    ASSERT_TRUE(other.waitForStarted());
    const auto restart = [&](const QStringList& Arguments) {
        QProcess p;
        p.start(QStringLiteral("/bin/sh"), QStringList{script} + Arguments);
        EXPECT_TRUE(p.waitForFinished(TestSupport::PatientMs));
        return p.exitCode();
    };
    const auto running = [](QProcess& p) { return !p.waitForFinished(200); };

    const struct
    {
        const char* Name;
        QStringList Arguments;
        int ExitCode;
    } refused[] = {
        {"no process named", {}, 2},
        {"two processes",
         {QString::number(services[0].processId()), QString::number(services[1].processId())},
         2},
        {"no process id", {QStringLiteral("-1")}, 2},
        {"another program", {QString::number(other.processId())}, 1},
        {"this test", {QString::number(QCoreApplication::applicationPid())}, 1},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.Name);
        EXPECT_EQ(restart(r.Arguments), r.ExitCode);
    }
    EXPECT_TRUE(running(services[0]));
    EXPECT_TRUE(running(services[1]));
    EXPECT_TRUE(running(other));

    EXPECT_EQ(restart({QString::number(services[1].processId())}), 0);
    ASSERT_TRUE(services[1].waitForFinished(TestSupport::PatientMs));
    EXPECT_EQ(services[1].exitStatus(), QProcess::CrashExit) << "ended by SIGTERM";
    EXPECT_TRUE(running(services[0]));
    EXPECT_TRUE(running(other));
    for (QProcess* p : {&services[0], &other}) {
        p->kill();
        p->waitForFinished();
    }
}

TEST_F(ServiceOnLoopback, AClientChangesARowThatTheServiceSavesAndKeepsOverAStop)
{
    ASSERT_NO_FATAL_FAILURE(RunWithTwoWorkstations(10));
    TMandant* practice = Practices.GetItem(0);

    // The change is written soon after it came.
    ASSERT_TRUE(RenamePractice(*Editor, *Viewer, *practice, "Praxis am Markt"));
    EXPECT_TRUE(WaitUntil([&] { return SavedPracticeName() == "Praxis am Markt"; }));

    // The stop saves the last change, after telling the clients.
    ASSERT_TRUE(RenamePractice(*Editor, *Viewer, *practice, "Praxis am Dom"));
    Stop(Service);
    EXPECT_TRUE(Editor->WaitFor(msServiceShutDown));
    EXPECT_TRUE(Viewer->WaitFor(msServiceShutDown));
    EXPECT_EQ(SavedPracticeName(), "Praxis am Dom");
    EXPECT_TRUE(Installation.RunLog().value(0).endsWith(";Stop;Quorvex Service"));
}

// A client's change is on disk before the service tells anyone of it, or
// answers the client's next request: killed right after that, the service
// has it at its next start.
TEST_F(ServiceOnLoopback, AClientsChangeSurvivesAKillRightAfterItWasHeardOf)
{
    // As installed: the periodic save only every 30 s.
    ASSERT_NO_FATAL_FAILURE(RunWithTwoWorkstations(1));
    TPatienten patients;
    TPatient* patient = patients.Add();
    patient->SetNachname("Huber");
    Editor->Send(MessageTypeServiceCommand, msTakeUpdatePatient, patient->ID(), patient->SaveToString(),
                 UpdateActionChange);
    TMandanten asked;
    ASSERT_TRUE(LoadPractices(*Editor, asked));
    ASSERT_TRUE(RenamePractice(*Editor, *Viewer, *Practices.GetItem(0), "Praxis am Hafen"));

    // The next start has both.
    auto after = KilledAndStartedAgain();
    ASSERT_TRUE(after);
    TMandanten loaded;
    ASSERT_TRUE(LoadPractices(*after, loaded));
    EXPECT_EQ(loaded.GetItem(0)->Institutionsname(), QByteArray("Praxis am Hafen"));
    TPatienten loadedPatients;
    ASSERT_TRUE(LoadPatients(*after, loadedPatients));
    ASSERT_EQ(loadedPatients.Count(), 1);
    EXPECT_EQ(loadedPatients.GetItem(0)->Nachname(), QByteArray("Huber"));
    Stop(Service);
}

// So is a client's deletion: answered, it is in the journal, and a kill right
// after leaves the row deleted at the next start, whether the row was in
// the journal or in its table file.
TEST_F(ServiceOnLoopback, AClientsDeletionSurvivesAKillRightAfterItWasAnswered)
{
    ASSERT_NO_FATAL_FAILURE(RunWithTwoWorkstations(1));
    TPatienten patients;
    for (const char* name : {"Journal", "Datei", "Bleibt"}) {
        TPatient* patient = patients.Add();
        patient->SetNachname(name);
        Editor->Send(MessageTypeServiceCommand, msTakeUpdatePatient, patient->ID(), patient->SaveToString(),
                     UpdateActionChange);
    }
    TPatienten loaded;
    ASSERT_TRUE(LoadPatients(*Editor, loaded));
    ASSERT_EQ(loaded.Count(), 3);
    // "Datei" into the table file: a stop saves the tables and the journal goes.
    Stop(Service);
    ASSERT_FALSE(QFileInfo::exists(Installation.Database(QStringLiteral("ReceiveJobs.journal"))));
    ASSERT_NO_FATAL_FAILURE(RunWithTwoWorkstations(1));
    patients.GetItem(0)->SetVorname("Neu");
    Editor->Send(MessageTypeServiceCommand, msTakeUpdatePatient, patients.GetItem(0)->ID(),
                 patients.GetItem(0)->SaveToString(), UpdateActionChange);
    for (int i = 0; i < 2; ++i)
        Editor->Send(MessageTypeServiceCommand, msTakeUpdatePatient, patients.GetItem(i)->ID(), {},
                     UpdateActionDelete);
    TPatienten answered;
    ASSERT_TRUE(LoadPatients(*Editor, answered));
    ASSERT_EQ(answered.Count(), 1);

    auto after = KilledAndStartedAgain();
    ASSERT_TRUE(after);
    TPatienten afterKill;
    ASSERT_TRUE(LoadPatients(*after, afterKill));
    ASSERT_EQ(afterKill.Count(), 1);
    EXPECT_EQ(afterKill.GetItem(0)->Nachname(), QByteArray("Bleibt"));
    Stop(Service);
}

TEST_F(ServiceOnLoopback, AFloodOfSilentConnectionsIsClosedAndLoggedInClientsStay)
{
    Run();
    auto member = LoggedIn("1000000001", "0A0B0C0D0E01");
    ASSERT_TRUE(member);

    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < 5; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->connectToHost(QHostAddress::LocalHost, Port);
    }
    // About a second after the last of them, none is left.
    EXPECT_TRUE(WaitUntil([&] {
        return std::all_of(flood.begin(), flood.end(), [](const auto& socket) {
            return socket->state() == QAbstractSocket::UnconnectedState;
        });
    }));
    member->ClearReceived();
    member->Send(MessageTypeServiceCommand, msGetClientList);
    ASSERT_TRUE(member->WaitFor(msTakeClientList));
    EXPECT_TRUE(member->IsConnected());
    Stop(Service);
}

TEST_F(ServiceOnLoopback, ARestartScriptThatDoesNotStopTheServiceLeavesItWorkingAgain)
{
    // A script that starts, but stops nothing.
    ASSERT_TRUE(TestSupport::WriteFile(Installation.ProgramFile(QStringLiteral("Restart.cmd")), "exit 0\n"));
    // The wait for the script's stop shrinks to 3 s.
    Run(60);
    auto client = LoggedIn("1000000001", "0A0B0C0D0E01");
    ASSERT_TRUE(client);
    client->Send(MessageTypeServiceCommand, msRestartService);

    // The client server closed for the restart listens again once the
    // process was left running, and the protocol says so.
    ASSERT_TRUE(WaitUntil(
        [&] { return Installation.StandardOutput().count("Client-Server lauscht auf 127.0.0.1:") == 2; },
        60000))
        << Installation.StandardOutput().toStdString();
    EXPECT_TRUE(Installation.StandardOutput().contains("der Dienst arbeitet weiter."));
    auto again = LoggedIn("1000000002", "0A0B0C0D0E02");
    ASSERT_TRUE(again);
    again->Send(MessageTypeServiceCommand, msGetClientList);
    EXPECT_TRUE(again->WaitFor(msTakeClientList));
    Stop(Service);
    EXPECT_EQ(Service.exitCode(), 0);
}

TEST_F(ServiceOnLoopback, DamagedFilesAreSetAsideWhileTheServiceTalksAndSavesTheRest)
{
    // A garbage table and a table cut short.
    QByteArray truncated;
    {
        TPatienten patients;
        patients.Add()->SetNachname("Huber");
        patients.Add()->SetNachname("Maier");
        truncated = patients.SaveToString();
        ASSERT_GT(truncated.size(), 10);
        truncated.chop(7);
    }
    const std::pair<QString, QByteArray> damaged[] = {
        {QStringLiteral("SendJobs.bin"), TestSupport::Hex("02 00 00 00 00 00 00 00 13 37 13 37 13 37 13 37")},
        {QStringLiteral("Patienten.bin"), truncated},
    };
    ASSERT_TRUE(QDir().mkpath(Installation.Database()));
    for (const auto& [name, bytes] : damaged)
        ASSERT_TRUE(TestSupport::WriteFile(Installation.Database(name), bytes));
    const auto aside = [&](const QString& Name) {
        return QDir(Installation.Database()).entryList({Name + QStringLiteral(".unreadable-*")}, QDir::Files);
    };
    // The protocol entries a client got at its login, one per set-aside file.
    const auto told = [](ServiceTestSupport::TScriptedClient& Client, const QString& Name) {
        int count = 0;
        for (const auto& message : Client.Received())
            if (message->Command == msProtocol && message->Parameter1 == QByteArray::number(int(ptError)) &&
                message->Parameter3.contains(Name.toLatin1() + ".unreadable-"))
                ++count;
        return count;
    };

    // Each damaged file lies aside as it was, and the client was told of it.
    const auto setAsideAndTold = [&](ServiceTestSupport::TScriptedClient& Client) {
        ASSERT_TRUE(Client.WaitFor(msProtocol, 2));
        for (const auto& [name, bytes] : damaged) {
            EXPECT_EQ(told(Client, name), 1) << name.toStdString();
            ASSERT_EQ(aside(name).size(), 1) << name.toStdString();
            EXPECT_EQ(ReadFile(Installation.Database(aside(name).first())), bytes) << name.toStdString();
        }
    };

    Run(10);
    // Answers Hello and logs the client in: the options streamed to it.
    auto client = LoggedIn("1000000001", "0A0B0C0D0E01");
    ASSERT_TRUE(client);
    setAsideAndTold(*client);

    // Sends the other tables and saves a change of one of them.
    TMandanten practices;
    ASSERT_TRUE(LoadPractices(*client, practices));
    TMandant* practice = practices.GetItem(0);
    practice->SetInstitutionsname("Praxis am Markt");
    client->Send(MessageTypeServiceCommand, msTakeUpdateMandant, practice->ID(), practice->SaveToString(),
                 UpdateActionChange);
    EXPECT_TRUE(WaitUntil([&] { return SavedPracticeName() == "Praxis am Markt"; }));
    Stop(Service);

    // The next start says so again, and the damaged files are still as they were.
    client.reset();
    QProcess second;
    Installation.Start(second);
    auto again = LoggedIn("1000000001", "0A0B0C0D0E01");
    ASSERT_TRUE(again);
    setAsideAndTold(*again);
    Stop(second);
}

namespace {

// The database folder a kill test's child is given, made the service's own
// (with the globals the caller made) and loaded; empty when none was given.
QString LoadGivenDatabase()
{
    const QString database = qEnvironmentVariable("QUORVEX_TEST_DATABASE");
    if (database.isEmpty())
        return {};
    FolderDefs::DatabaseFolder = database;
    FileHandlerService->LoadClasses();
    return database;
}

} // namespace

// The child of the SIGKILL test: loads the tables of the database folder it is
// given, then adds rows to every table and saves them (in slices when
// QUORVEX_TEST_SLICED is set), over and over, noting after each save how many
// rows each table holds.
TEST(ServiceKill, DISABLED_SaveLoop)
{
    ServiceTestSupport::TServiceGlobals globals;
    const QString database = LoadGivenDatabase();
    ASSERT_FALSE(database.isEmpty());
    ASSERT_TRUE(FileHandlerService->DamagedFiles().isEmpty());
    for (int round = 0; round < 1000; ++round) {
        QByteArray counts;
        for (const auto& [name, table] : ServiceTestSupport::Tables()) {
            for (int i = 0; i < 50; ++i)
                table->Add();
            counts += QByteArray::number(table->Count()) + ' ';
        }
        ServiceOptions->SetInternetIP(QByteArray::number(round));
        DailyRestarter->SetLastRestart(round);
        if (qEnvironmentVariableIsSet("QUORVEX_TEST_SLICED")) {
            // The save timer's save, a few hundred bytes a turn of the event loop.
            FileHandlerService->SetSaveSliceBytes(512);
            FileHandlerService->StartSaveClasses();
            ASSERT_TRUE(TestSupport::TurnUntil([] { return !FileHandlerService->IsSaving(); }));
        } else {
            FileHandlerService->SaveClasses();
        }
        ASSERT_FALSE(FileHandlerService->IsClassesChanged());
        // Whole or not at all: the kill may come at any moment.
        ASSERT_TRUE(FileSystem::WriteWholeFile(database + QStringLiteral("/saved.txt"), counts));
    }
}

namespace {

// Kills the child of DISABLED_SaveLoop at random moments of its saves, made
// in one go or in slices.
void KillDuringSaves(bool Sliced)
{
    QTemporaryDir database;
    QTemporaryDir temp;
    ASSERT_TRUE(database.isValid() && temp.isValid());
    const QString saved = database.filePath(QStringLiteral("saved.txt"));
    QList<int> lastSaved;
    for (int kill = 0; kill < 8; ++kill) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORVEX_TEST_DATABASE"), database.path());
        if (Sliced)
            environment.insert(QStringLiteral("QUORVEX_TEST_SLICED"), QStringLiteral("1"));
        // A killed child cannot remove its temporary home: it goes with ours.
        environment.insert(QStringLiteral("TMPDIR"), temp.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QFile::remove(saved);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ServiceKill.DISABLED_SaveLoop"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForStarted(TestSupport::PatientMs));
        // Once it saves, a moment later, at whatever step it then is.
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(saved); }));
        TestSupport::ProcessEventsFor(int(QRandomGenerator::global()->bounded(20, 400)));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(TestSupport::PatientMs));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child ended before it was killed";

        QList<int> counts;
        for (const QByteArray& count : ReadFile(saved).split(' '))
            if (!count.isEmpty())
                counts.append(count.toInt());
        ASSERT_EQ(counts.size(), 10);

        ServiceTestSupport::TServiceGlobals globals;
        FolderDefs::DatabaseFolder = database.path();
        FileHandlerService->LoadClasses();
        EXPECT_TRUE(FileHandlerService->DamagedFiles().isEmpty()) << kill;
        int i = 0;
        for (const auto& [name, table] : ServiceTestSupport::Tables()) {
            // What the last finished save held is there, perhaps with one more save.
            EXPECT_GE(table->Count(), counts[i]) << name.toStdString();
            EXPECT_LE(table->Count(), counts[i] + 50) << name.toStdString();
            ++i;
        }
        EXPECT_TRUE(QDir(database.path()).entryList({"*.unreadable-*"}).isEmpty());
        // What the kill cut short was tidied up by the load.
        EXPECT_TRUE(QDir(database.path()).entryList({".*.tmp"}, QDir::Files | QDir::Hidden).isEmpty())
            << kill;
        for (int t = 0; t < lastSaved.size(); ++t)
            EXPECT_GE(counts[t], lastSaved[t]);
        lastSaved = counts;
    }
}

} // namespace

TEST(ServiceKill, EveryTableFileLoadsAfterAKillInTheMiddleOfSaves)
{
    KillDuringSaves(false);
}

// The previous file of a table stays whole until its new one is complete.
TEST(ServiceKill, EveryTableFileLoadsAfterAKillInTheMiddleOfSavesInSlices)
{
    KillDuringSaves(true);
}

// The child of the journal kill test: in the database folder it is given,
// saves the received jobs with a job deleted and a job edited since they were
// journaled, while a patient journaled meanwhile keeps the journal; says so
// in a file, then waits to be killed.
TEST(ServiceKill, DISABLED_JournalKeptAfterASave)
{
    ServiceTestSupport::TServiceGlobals globals;
    const QString database = LoadGivenDatabase();
    ASSERT_FALSE(database.isEmpty());
    for (int i = 0; i < 100; ++i)
        ReceiveJobs->Add();
    FileHandlerService->SaveClasses();
    ASSERT_TRUE(ServiceTestSupport::JournaledJob("A") && ServiceTestSupport::JournaledJob("B"));
    ASSERT_TRUE(ServiceTestSupport::JournaledPatient("Alt"));
    const auto timerSave = [](const std::function<bool()>& Until) {
        FileHandlerService->StartSaveClasses();
        return TestSupport::TurnUntil(Until);
    };
    ASSERT_TRUE(timerSave([] { return !FileHandlerService->IsSaving(); }));

    const auto job = [](const QByteArray& Auftragsnummer) {
        return TableUtils::FirstRow(
            *ReceiveJobs, [&](const TReceiveJob& Row) { return Row.Auftragsnummer() == Auftragsnummer; });
    };
    ReceiveJobs->DeleteItem(job("A")->ID());
    job("B")->SetBSNR("999999999");
    FileHandlerService->SetSaveSliceBytes(64);
    ASSERT_TRUE(timerSave([] { return FileHandlerService->SavingTable() == ReceiveJobs; }));
    ASSERT_TRUE(ServiceTestSupport::JournaledPatient("Neu"));
    ASSERT_TRUE(TestSupport::TurnUntil([] { return !FileHandlerService->IsSaving(); }));
    ASSERT_TRUE(QFileInfo::exists(FileHandlerService->GetReceiveJournalFile()));
    ASSERT_TRUE(FileSystem::WriteWholeFile(database + QStringLiteral("/saved.txt"), "saved"));
    for (;;)
        ::pause();
}

// Killed after that save, before the journal went: the start after it keeps
// what the save wrote and takes the journal's later rows.
TEST(ServiceKill, ASaveBeforeTheJournalGoesOutlivesAKill)
{
    QTemporaryDir database;
    QTemporaryDir temp;
    ASSERT_TRUE(database.isValid() && temp.isValid());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEX_TEST_DATABASE"), database.path());
    environment.insert(QStringLiteral("TMPDIR"), temp.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ServiceKill.DISABLED_JournalKeptAfterASave"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(TestSupport::PatientMs));
    const QString saved = database.filePath(QStringLiteral("saved.txt"));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(saved) || child.state() == QProcess::NotRunning; }));
    ASSERT_TRUE(QFileInfo::exists(saved)) << "the child failed before its save";
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(TestSupport::PatientMs));

    ServiceTestSupport::TServiceGlobals globals;
    FolderDefs::DatabaseFolder = database.path();
    FileHandlerService->LoadClasses();
    const auto jobs = [](const QByteArray& Auftragsnummer, const QByteArray& BSNR) {
        return TableUtils::CountRows(*ReceiveJobs, [&](const TReceiveJob& Row) {
            return Row.Auftragsnummer() == Auftragsnummer && (BSNR.isNull() || Row.BSNR() == BSNR);
        });
    };
    EXPECT_EQ(jobs("A", {}), 0) << "a deleted job stays deleted";
    EXPECT_EQ(jobs("B", {}), 1);
    EXPECT_EQ(jobs("B", "999999999"), 1) << "the newer row stays";
    EXPECT_EQ(ReceiveJobs->Count(), 101);
    for (const QByteArray name : {"Alt", "Neu"})
        EXPECT_EQ(TableUtils::CountRows(*ReceiverPatienten,
                                        [&](const TPatient& Row) { return Row.Nachname() == name; }),
                  1)
            << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(FileHandlerService->GetReceiveJournalFile()));
}
