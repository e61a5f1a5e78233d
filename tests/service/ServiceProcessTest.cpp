// The service program as a process of its own: copied into a program folder of
// its own and run with XDG folders of its own, stopped with SIGTERM, and table
// saves cut short with SIGKILL.
#include "core/MemIniFile.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "platform/FileSystem.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/MyApplicationServiceUtils.h"

#include "tests/service/ServiceGlobalsSupport.h"
#include "tests/service/ServiceInstallation.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/TestSupport.h"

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
        ServiceTestSupport::WriteTlsFiles(Pki, Installation.Program());
        Port = FreePort();
        ASSERT_TRUE(TestSupport::WriteFile(
            Installation.ProgramFile(QStringLiteral("QuorvexSrv.ini")),
            "[ServiceSocket]\nIP=127.0.0.1\nPort=" + QByteArray::number(Port) +
                "\n\n[WebSocket]\nIP=127.0.0.1\nPort=" + QByteArray::number(FreePort()) + "\n"));
        Installation.Start(Service);
    }

    // A client logged in, once the service listens; nullptr when it cannot.
    std::unique_ptr<ServiceTestSupport::TScriptedClient> LoggedIn(const QByteArray& IdentityID,
                                                                  const QByteArray& MacAddress)
    {
        std::unique_ptr<ServiceTestSupport::TScriptedClient> client;
        const bool connected =
            WaitUntil([&] {
                client = std::make_unique<ServiceTestSupport::TScriptedClient>(Pki);
                client->Properties.IdentityID = IdentityID;
                client->Properties.MacAddress = MacAddress;
                QSslSocket* socket = client->Socket();
                socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), Port);
                return WaitUntil([socket] {
                           return socket->isEncrypted() ||
                                  socket->state() == QAbstractSocket::UnconnectedState;
                       }) &&
                       socket->isEncrypted();
            });
        if (!connected || !client->LoginAndOk(OptionsDefaults::DefaultPasswordHash()))
            return nullptr;
        return client;
    }

    TInstallation Installation;
    const TestSupport::TTestPki Pki = TestSupport::MakeTestPki();
    quint16 Port = 0;
    QProcess Service;
};

} // namespace

TEST(ServiceProcess, RunsStopsAndFindsItsTablesAgain)
{
    TInstallation installation;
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

TEST(ServiceProcess, TheRestartScriptStopsTheForegroundServiceForItsStarterToStartAgain)
{
    TInstallation installation;
    const QString script = installation.ProgramFile(QStringLiteral("Restart.cmd"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVEX_SOURCE_DIR "/scripts/Restart.cmd"), script));
    QProcess service;
    installation.Start(service);
    ASSERT_TRUE(installation.WaitForStartUp());

    QProcess restart;
    restart.start(QStringLiteral("/bin/sh"), {script});
    ASSERT_TRUE(restart.waitForFinished(TestSupport::PatientMs));
    EXPECT_EQ(restart.exitCode(), 0);
    ASSERT_TRUE(service.waitForFinished(TestSupport::PatientMs));
    EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(service.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(installation.ProgramFile(QStringLiteral(".restart"))));
    EXPECT_TRUE(installation.RunLog().value(0).endsWith(";Stop;Quorvex Service"));
}

TEST_F(ServiceOnLoopback, AClientChangesARowThatTheServiceSavesAndKeepsOverAStop)
{
    Run(10);
    auto editor = LoggedIn("1000000001", "0A0B0C0D0E01");
    ASSERT_TRUE(editor);
    auto viewer = LoggedIn("1000000002", "0A0B0C0D0E02");
    ASSERT_TRUE(viewer);

    // The first own practice that the first start added.
    editor->Send(MessageTypeServiceCommand, msGetTableData, "Mandanten");
    ASSERT_TRUE(editor->WaitFor(msTakeTableData));
    TMandanten practices;
    ASSERT_TRUE(practices.LoadFromString(editor->Last(msTakeTableData)->Data));
    ASSERT_EQ(practices.Count(), 1);
    TMandant* practice = practices.GetItem(0);

    const auto change = [&](const QByteArray& Name) {
        practice->SetInstitutionsname(Name);
        const int before = viewer->CountOf(msBroadCastMandant);
        editor->Send(MessageTypeServiceCommand, msTakeUpdateMandant, practice->ID(), practice->SaveToString(),
                     UpdateActionChange);
        // The other workstation hears of it once the service has merged it.
        return viewer->WaitFor(msBroadCastMandant, before + 1) &&
               viewer->Last(msBroadCastMandant)->Data == practice->SaveToString();
    };
    const auto savedName = [&] {
        TMandanten saved;
        return saved.LoadFromFile(Installation.Database(QStringLiteral("Mandanten.bin"))) &&
                       saved.Count() == 1
                   ? saved.GetItem(0)->Institutionsname()
                   : QByteArray();
    };

    // The periodic save writes the change.
    ASSERT_TRUE(change("Praxis am Markt"));
    EXPECT_TRUE(WaitUntil([&] { return savedName() == "Praxis am Markt"; }));

    // The stop saves the last change, after telling the clients.
    ASSERT_TRUE(change("Praxis am Dom"));
    Stop(Service);
    EXPECT_TRUE(editor->WaitFor(msServiceShutDown));
    EXPECT_TRUE(viewer->WaitFor(msServiceShutDown));
    EXPECT_EQ(savedName(), "Praxis am Dom");
    EXPECT_TRUE(Installation.RunLog().value(0).endsWith(";Stop;Quorvex Service"));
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
    EXPECT_TRUE(
        WaitUntil([&] {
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

// The child of the SIGKILL test: loads the tables of the database folder it is
// given, then adds rows to every table and saves them, over and over, noting
// after each save how many rows each table holds.
TEST(ServiceKill, DISABLED_SaveLoop)
{
    const QString database = qEnvironmentVariable("QUORVEX_TEST_DATABASE");
    ASSERT_FALSE(database.isEmpty());
    ServiceTestSupport::TServiceGlobals globals;
    FolderDefs::DatabaseFolder = database;
    FileHandlerService->LoadClasses();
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
        FileHandlerService->SaveClasses();
        ASSERT_FALSE(FileHandlerService->IsClassesChanged());
        // Whole or not at all: the kill may come at any moment.
        ASSERT_TRUE(FileSystem::WriteWholeFile(database + QStringLiteral("/saved.txt"), counts));
    }
}

TEST(ServiceKill, EveryTableFileLoadsAfterAKillInTheMiddleOfSaves)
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
        for (int t = 0; t < lastSaved.size(); ++t)
            EXPECT_GE(counts[t], lastSaved[t]);
        lastSaved = counts;
    }
}
