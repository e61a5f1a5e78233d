/*
 * Runs a TQuorvexService through start-up, ini reading, option changes, result requests, the flood
 * check, stop and restart, and judges it by its calls, timers, files and exit code. TRecordedParts
 * hands the module callbacks that write into one ordered list, Calls, which the tests compare as a
 * whole or search. Timer slots are called directly, so no test waits for an interval to pass.
 * Tables, options and managers are globals shared with the module, so a test can change them
 * between two steps. The usual order is ServiceCreate, ServiceStart, TimerIniApplicationTimer, and
 * then the step under test.
 */
#include "service/QuorvexModule.h"

#include "core/LoggerUtils.h"
#include "core/ProtocolRepeats.h"
#include "core/ProtocolUtils.h"
#include "core/RunsUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/NetworkInfo.h"

#include "tests/service/ServiceGlobalsSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using TestSupport::DateTime;

namespace {

// Parts that note every call, with a client server whose connections are a
// list of handshake states.
struct TRecordedParts
{
    // Entries stand in call order. The queries ClientConnectionCount, ClientHandshakeState,
    // PartnerServerListening and TeilnehmerConnected add nothing, so how often the module polls
    // does not disturb a comparison of the whole list.
    QStringList Calls;
    // The position in this list is the connection index the module sees. CloseClientConnection
    // notes the index but removes nothing, so the positions stay as the test set them.
    std::vector<THandshakeState> Connections;
    // Follows the two partner server callbacks, but a test may also set it directly to start from
    // a given state.
    bool PartnerListening = false;
    // The answer of StartClientServer. It is read when the callback runs, so a test can change it
    // after the module was built.
    bool ClientServerListens = true;
    // Read once, while Parts() runs: false leaves TeilnehmerConnected and ConnectTeilnehmer unset,
    // and a later change does not reach a module already built.
    bool TeilnehmerLinks = true;
    // Compared by pointer and not owned here; the rows belong to the table they were added to.
    QList<TTeilnehmer*> Connected;

    // The callbacks capture this, so the object has to stay at its address for as long as a module
    // holds the parts. Assigning a fresh TRecordedParts to the same object resets the state and
    // keeps that address.
    TServiceParts Parts()
    {
        TServiceParts p;
        // A local helper, but the callbacks copy it; it holds nothing except this, so the copies
        // stay valid after Parts() returns.
        const auto note = [this](const QString& call) { Calls.append(call); };
        p.StartClientServer = [this, note](const QByteArray& IP, qint32 Port) {
            note(QStringLiteral("StartClientServer %1:%2").arg(QString::fromLatin1(IP)).arg(Port));
            return ClientServerListens;
        };
        p.DeactivateClientServer = [note] { note(QStringLiteral("DeactivateClientServer")); };
        p.SendShutDownToAnyClients = [note] { note(QStringLiteral("SendShutDownToAnyClients")); };
        p.ClientConnectionCount = [this] { return int(Connections.size()); };
        // at() throws for an index outside the list, negative ones included after the cast, so a
        // loop in the module that runs too far fails the test instead of reading stray memory.
        p.ClientHandshakeState = [this](int Index) { return Connections.at(std::size_t(Index)); };
        p.CloseClientConnection = [note](int Index) { note(QStringLiteral("Close %1").arg(Index)); };
        p.StartSendManager = [note] { note(QStringLiteral("StartSendManager")); };
        p.InitialisizePartnerServer = [note] { note(QStringLiteral("InitialisizePartnerServer")); };
        p.PartnerServerListening = [this] { return PartnerListening; };
        // Sets the flag before it returns, so the next PartnerServerListening query already sees
        // the server on.
        p.ActivatePartnerServer = [this, note](const QByteArray& IP, qint32 Port) {
            note(QStringLiteral("ActivatePartnerServer %1:%2").arg(QString::fromLatin1(IP)).arg(Port));
            PartnerListening = true;
            return true;
        };
        p.DeactivatePartnerServer = [this, note] {
            note(QStringLiteral("DeactivatePartnerServer"));
            PartnerListening = false;
        };
        // Institution and Parameter1 go into the entry to show that sender and message both
        // arrived, as in "AckLaborauftrag Labor 1". The two callbacks below do the same.
        p.AckLaborauftrag = [note](TTeilnehmer* Sender, TSocketMessage* Message) {
            note(QStringLiteral("AckLaborauftrag ") + QString::fromLatin1(Sender->Institution()) + u' ' +
                 QString::fromLatin1(Message->Parameter1));
        };
        p.ImportBefund = [note](TTeilnehmer* Sender, TSocketMessage* Message) {
            note(QStringLiteral("ImportBefund ") + QString::fromLatin1(Sender->Institution()) + u' ' +
                 QString::fromLatin1(Message->Parameter1));
        };
        p.CorruptBefund = [note](TTeilnehmer* Sender, TSocketMessage* Message) {
            note(QStringLiteral("CorruptBefund ") + QString::fromLatin1(Sender->Institution()) + u' ' +
                 QString::fromLatin1(Message->Parameter1));
        };
        p.StartResultManager = [note] { note(QStringLiteral("StartResultManager")); };
        p.StopResultManager = [note] { note(QStringLiteral("StopResultManager")); };
        if (TeilnehmerLinks) {
            p.TeilnehmerConnected = [this](TTeilnehmer* t) { return Connected.contains(t); };
            p.ConnectTeilnehmer = [note](TTeilnehmer* t) {
                note(QStringLiteral("Connect ") + QString::fromLatin1(t->Institution()));
            };
        }
        return p;
    }
};

// Fixed addresses keep the expected call texts the same on every machine. The ports differ from
// the defaults 15091 and 15092, so a file that was read can be told from one that was not.
const char* const LoopbackIni =
    "[ServiceSocket]\nIP=127.0.0.1\nPort=15191\n\n[WebSocket]\nIP=127.0.0.1\nPort=15192\n";

// Gives a test its own program folder, the service globals and a module wired to Recorded. Tests
// that need several modules call TearDown and SetUp themselves or assign a new one to Module.
class QuorvexModuleTest : public ::testing::Test
{
protected:
    void SetUp() override { Module = std::make_unique<TQuorvexService>(Recorded.Parts()); }
    // Destroying the module drops its callbacks into Recorded, which is why the loops below call
    // this before they replace Recorded.
    void TearDown() override { Module.reset(); }

    QString ProgramFile(const char* Name) const { return Program.File(QString::fromLatin1(Name)); }

    // Start handler and the start-up 3 s later, as the service runs them.
    void Start(const char* Ini = LoopbackIni)
    {
        // Null writes no ini file. The ASSERT macros return from the function they stand in, which
        // is why this helper returns void.
        if (Ini) {
            ASSERT_TRUE(TestSupport::WriteFile(ProgramFile("QuorvexSrv.ini"), Ini));
        }
        Module->ServiceCreate();
        ASSERT_TRUE(Module->ServiceStart());
        // ServiceStart merely arms the timer; calling its slot on the next line does the real
        // start-up without the 3 s wait.
        ASSERT_TRUE(Module->TimerIniApplication.isActive());
        Module->TimerIniApplicationTimer();
        // Drops the calls of the start-up, so that a test compares just those it causes itself.
        Recorded.Calls.clear();
        // The service drops the entries it would show; the tests look at them.
        ProtocolManager->SetThreadWindowHandle(nullptr);
    }

    // The lines of the runs file, newest first: after a start and a stop, entry 0 ends in
    // ";Stop;Quorvex Service" and the size is 2. Empty pieces are skipped, so a closing line break
    // does not count as an entry.
    static QStringList RunLog()
    {
        return QString::fromLatin1(TestSupport::ReadFile(RunsManager->FileName()))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    // Members are destroyed in reverse order: Module, Recorded, Globals, Program. Module has to
    // stay last, because its callbacks point into Recorded and it works on the globals and the
    // folder.
    TestSupport::TScopedProgramFolder Program;
    ServiceTestSupport::TServiceGlobals Globals;
    TRecordedParts Recorded;
    std::unique_ptr<TQuorvexService> Module;
};

} // namespace

// Checks the start in two halves. After ServiceStart the state, the folders and the run entry are
// there but no part was called for; the timer slot then loads the tables and starts the parts.
TEST_F(QuorvexModuleTest, StartsItsPartsInOrderAfterTheTablesAreLoaded)
{
    ASSERT_TRUE(TestSupport::WriteFile(ProgramFile("QuorvexSrv.ini"), LoopbackIni));
    Module->ServiceCreate();
    ASSERT_TRUE(Module->ServiceStart());
    EXPECT_TRUE(IsServiceApplication);
    EXPECT_TRUE(ApplicationManager->HasApplicationState({asLoading}));
    EXPECT_FALSE(ApplicationManager->HasApplicationState({asFormCreate}));
    EXPECT_EQ(Module->TimerIniApplication.interval(), 3000);
    EXPECT_TRUE(RunLog().value(0).endsWith(QStringLiteral(";Run;Quorvex Service")));
    // Still 0 here and 1 after the slot below, which shows that the tables are filled by the slot
    // and not by ServiceStart.
    EXPECT_EQ(Mandanten->Count(), 0);
    for (const QString& folder :
         {FolderDefs::DatabaseFolder, FolderDefs::RegistryFolder, FolderDefs::ProtocolFolder,
          FolderDefs::ExportFolder, FolderDefs::ImagesFolder, FolderDefs::ImportFolder})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    EXPECT_EQ(FolderDefs::DataFolder,
              ServiceTestSupport::TServiceGlobals::DataRoot() + QStringLiteral("/Zeveza"));
    EXPECT_EQ(FolderDefs::ImportFolder, Program.Path() + QStringLiteral("/Import"));

    // Set between ServiceStart and the slot, so the value has to survive the loading of the
    // tables; otherwise ActivatePartnerServer would be missing from the expected list.
    ServiceOptions->SetEingehendeVerbindungenActive(true);
    Module->TimerIniApplicationTimer();
    EXPECT_FALSE(Module->TimerIniApplication.isActive());
    EXPECT_EQ(Mandanten->Count(), 1);
    EXPECT_EQ(Recorded.Calls, QStringList({"StartClientServer 127.0.0.1:15191", "StartSendManager",
                                           "InitialisizePartnerServer",
                                           "ActivatePartnerServer 127.0.0.1:15192", "StartResultManager"}));
    EXPECT_TRUE(DailyRestarter->Running());
    EXPECT_EQ(DailyRestarter->RestartTime(), *DateFormat::TryEncodeTime(4, 20, 1, 1));
    EXPECT_EQ(DailyRestarter->ProtocolFileName(),
              CodePage::UnicodeToAnsi(FolderDefs::ProtocolFolder + QStringLiteral("/DailyRestart.txt")));
    // The rows hold references because a QTimer cannot be copied.
    const struct
    {
        const QTimer& Timer;
        int Interval;
    } timers[] = {{Module->TimerSave, 30000},
                  {Module->TimerSaveLogger, 10000},
                  {Module->TimerCheckDeadClients, 30000},
                  {Module->TimerBefundAnfrage, 10000}};
    for (const auto& t : timers) {
        EXPECT_TRUE(t.Timer.isActive());
        EXPECT_EQ(t.Timer.interval(), t.Interval);
    }
    // Stays idle after the start-up; Checkbombardement arms it when it is needed.
    EXPECT_FALSE(Module->TimerCheckbombardement.isActive());
    EXPECT_FALSE(ApplicationManager->HasApplicationState({asLoading}));
}

// The partner server is activated if the option is on and the port is above 0. Port=-4 counts as
// no port, so it behaves like 0.
TEST_F(QuorvexModuleTest, ThePartnerServerListensOnlyWhenSwitchedOnWithAnAddressAndAPort)
{
    const struct
    {
        const char* Ini;
        bool Active;
        bool Listens;
    } cases[] = {
        {LoopbackIni, true, true},
        {LoopbackIni, false, false},
        {"[WebSocket]\nIP=127.0.0.1\nPort=0\n", true, false},
        {"[WebSocket]\nIP=127.0.0.1\nPort=-4\n", true, false},
    };
    for (const auto& c : cases) {
        ServiceOptions->SetEingehendeVerbindungenActive(c.Active);
        ASSERT_TRUE(TestSupport::WriteFile(ProgramFile("QuorvexSrv.ini"), c.Ini));
        Recorded.Calls.clear();
        // The new module is built first, then the assignment destroys the old one. The old one is
        // thus gone before ServiceStart, which refuses to run while another service works on the
        // same data folder.
        Module = std::make_unique<TQuorvexService>(Recorded.Parts());
        ASSERT_TRUE(Module->ServiceStart());
        Module->TimerIniApplicationTimer();
        // filter() looks for a part of the text and minds the case, so "DeactivatePartnerServer"
        // with its small "a" is not counted here.
        EXPECT_EQ(Recorded.Calls.filter(QStringLiteral("ActivatePartnerServer")).size(), c.Listens ? 1 : 0)
            << c.Ini;
        // The partner server is prepared in all rows, whether or not it goes on to listen.
        EXPECT_TRUE(Recorded.Calls.contains(QStringLiteral("InitialisizePartnerServer")));
    }
}

// A missing or blank key takes the default, so "Port= " gives 15092 for the partner. A port that
// is present but not valid becomes 0 and is reported: Port=65536 for the clients gives port 0, one
// error entry and the result false. For the partner server 0 is a valid value that raises no
// error.
TEST_F(QuorvexModuleTest, TheIniFileOrItsDefaults)
{
    // Taken from the same function that supplies the default address, so the expected values
    // follow the network of the machine running the test.
    const QByteArray local = NetworkInfo::FirstIPv4Address();
    // A marker that is compared by pointer further down; its text is never used as ini content or
    // as a name.
    const char* const Folder = "a folder";
    const struct
    {
        const char* Name;
        const char* Ini; // nullptr: no file; Folder: a folder of that name
        QByteArray ServiceIP;
        qint32 ServicePort;
        QByteArray PartnerIP;
        qint32 PartnerPort;
        // What ReadIniFile has to return. It is false just in the rows with a bad client port; a
        // bad partner port or an unreadable file still leaves a usable configuration.
        bool Usable;
        const char* Reported; // the error entry; nullptr: none
    } cases[] = {
        {"no file", nullptr, local, 15091, local, 15092, true, nullptr},
        {"all keys", "[ServiceSocket]\nIP=10.1.2.3\nPort=16000\n[WebSocket]\nIP=10.1.2.4\nPort=16001\n",
         "10.1.2.3", 16000, "10.1.2.4", 16001, true, nullptr},
        {"empty addresses", "[ServiceSocket]\nIP=\nPort=16000\n[WebSocket]\nIP=\nPort=16001\n", local, 16000,
         local, 16001, true, nullptr},
        {"no ports", "[ServiceSocket]\nIP=10.1.2.3\n[WebSocket]\nIP=10.1.2.4\n", "10.1.2.3", 15091,
         "10.1.2.4", 15092, true, nullptr},
        {"empty ports", "[ServiceSocket]\nPort=\n[WebSocket]\nPort= \n", local, 15091, local, 15092, true,
         nullptr},
        {"empty file", "", local, 15091, local, 15092, true, nullptr},
        // A port that is no port is reported, never replaced by another.
        {"client port no number", "[ServiceSocket]\nPort=15x\n", local, 0, local, 15092, false,
         "[ServiceSocket] Port=15x ist keine Portnummer (1 bis 65535)!"},
        {"client port abc", "[ServiceSocket]\nPort=abc\n", local, 0, local, 15092, false,
         "[ServiceSocket] Port=abc ist keine Portnummer (1 bis 65535)!"},
        {"client port 0", "[ServiceSocket]\nPort=0\n", local, 0, local, 15092, false,
         "[ServiceSocket] Port=0 ist keine Portnummer (1 bis 65535)!"},
        {"client port too large", "[ServiceSocket]\nPort=65536\n", local, 0, local, 15092, false,
         "[ServiceSocket] Port=65536 ist keine Portnummer (1 bis 65535)!"},
        {"partner port no number", "[WebSocket]\nPort=abc\n", local, 15091, local, 0, true,
         "[WebSocket] Port=abc ist keine Portnummer (0 bis 65535)!"},
        {"partner port -4", "[WebSocket]\nPort=-4\n", local, 15091, local, 0, true,
         "[WebSocket] Port=-4 ist keine Portnummer (0 bis 65535)!"},
        // 0 keeps the partner server off.
        {"partner port 0", "[WebSocket]\nPort=0\n", local, 15091, local, 0, true, nullptr},
        {"unreadable file", Folder, local, 15091, local, 15092, true, " ist nicht lesbar ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The row before may have left a file or a folder under this name. QFile::remove does not
        // delete a folder, so both ways are tried. The underscore file goes too, or the one
        // written by the "no file" row would fail the check at the end of the rows after it.
        QFile::remove(ProgramFile("QuorvexSrv.ini"));
        QDir(ProgramFile("QuorvexSrv.ini")).removeRecursively();
        QFile::remove(ProgramFile("QuorvexSrv_.ini"));
        if (c.Ini == Folder)
            ASSERT_TRUE(QDir().mkpath(ProgramFile("QuorvexSrv.ini")));
        else if (c.Ini) {
            ASSERT_TRUE(TestSupport::WriteFile(ProgramFile("QuorvexSrv.ini"), c.Ini));
        }
        // No row expects "x", so a correct address afterwards must have been written by this
        // ReadIniFile and cannot be left from the row before.
        ServiceOptions->SetServiceIP("x");
        ServiceOptions->SetEingehendeVerbindungenIP("x");
        // Created anew for each row, before the call, so that the errors counted below belong to
        // this row alone.
        TProtocolCapture capture;
        EXPECT_EQ(Module->ReadIniFile(), c.Usable);
        EXPECT_EQ(ServiceOptions->ServiceIP(), c.ServiceIP);
        EXPECT_EQ(ServiceOptions->ServicePort(), c.ServicePort);
        EXPECT_EQ(ServiceOptions->EingehendeVerbindungenIP(), c.PartnerIP);
        EXPECT_EQ(ServiceOptions->EingehendeVerbindungenPort(), c.PartnerPort);
        const QStringList errors = capture.Texts(ptError);
        if (c.Reported) {
            // An ASSERT, because errors[0] on an empty list would end the whole test program.
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors[0].startsWith(QStringLiteral("TQuorvexService.ReadIniFile... ") +
                                             ProgramFile("QuorvexSrv.ini")))
                << errors[0].toStdString();
            // Looks for a part of the text, since the row for the unreadable file gives only a
            // piece of the message that ends at the opening bracket.
            EXPECT_TRUE(errors[0].contains(QString::fromUtf8(c.Reported))) << errors[0].toStdString();
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        }
        // Only a missing file leaves the defaults in the underscore file, which is never read.
        if (c.Ini)
            EXPECT_FALSE(QFileInfo::exists(ProgramFile("QuorvexSrv_.ini")));
        else
            EXPECT_EQ(TestSupport::ReadFile(ProgramFile("QuorvexSrv_.ini")),
                      "[ServiceSocket]\nIP=" + local + "\nPort=15091\n\n[WebSocket]\nIP=" + local +
                          "\nPort=15092\n");
    }
}

// Two ways to the same end: the client server refuses to listen, or the ini file gives it no
// usable port. Either way the start-up slot itself runs the stop sequence and reports ExitFailed.
TEST_F(QuorvexModuleTest, WithoutItsClientServerTheServiceEndsWithAFailure)
{
    const struct
    {
        const char* Name;
        const char* Ini;
        // The answer of StartClientServer. It is true in the second row, so that failure can come
        // only from the port in the ini file.
        bool Listens;
    } cases[] = {
        {"the client server cannot listen", LoopbackIni, false},
        {"the client port is no port", "[ServiceSocket]\nIP=127.0.0.1\nPort=abc\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The old module must go before Recorded is replaced, and SetUp must come after it,
        // because it builds the new module from Recorded.
        TearDown();
        Recorded = TRecordedParts();
        // Has to follow the assignment above, which sets the flag back to true.
        Recorded.ClientServerListens = c.Listens;
        SetUp();
        ASSERT_TRUE(TestSupport::WriteFile(ProgramFile("QuorvexSrv.ini"), c.Ini));
        QList<int> stopped;
        QObject::connect(Module.get(), &TQuorvexService::Stopped,
                         [&stopped](int code) { stopped.append(code); });
        Module->ServiceCreate();
        ASSERT_TRUE(Module->ServiceStart());
        Module->TimerIniApplicationTimer();
        // The signal has arrived by the time the slot returns, without a turn of the event loop.
        // The comparison also shows that it came exactly once.
        EXPECT_EQ(stopped, QList<int>{TQuorvexService::ExitFailed});
        // Nothing else is started, and the stop sequence ran.
        EXPECT_TRUE(Recorded.Calls.filter(QStringLiteral("StartSendManager")).isEmpty());
        EXPECT_TRUE(Recorded.Calls.filter(QStringLiteral("StartResultManager")).isEmpty());
        EXPECT_FALSE(Module->TimerSave.isActive());
        EXPECT_FALSE(DailyRestarter->Running());
        // The runs file is kept from row to row, so just the newest entry is looked at and not the
        // number of lines.
        EXPECT_TRUE(RunLog().value(0).endsWith(QStringLiteral(";Stop;Quorvex Service")));
        ProtocolManager->SetThreadWindowHandle(nullptr);
    }
}

TEST_F(QuorvexModuleTest, StopsInOrderAndSavesTheTables)
{
    // The trace log is kept in a file.
    ASSERT_TRUE(TestSupport::WriteFile(ProgramFile("QuorvexSrv.exe.log"), {}));
    Start();
    QList<int> stopped;
    QObject::connect(Module.get(), &TQuorvexService::Stopped, [&stopped](int code) { stopped.append(code); });
    // Repeats counted from a peer whose window has not ended yet.
    TProtocolCapture capture;
    // 24 * 60 * 60 * 1000 = 86,400,000 ms, a window that cannot run out during the test. The count
    // of repeats can then be written only because the service stops.
    ProtocolManager->Repeats().Window = 24 * 60 * 60 * 1000;
    {
        // The source applies to the three entries sent inside this block. The first goes out as it
        // is and the other two are counted, which gives "und 2 weitere".
        const TProtocolSource peer("10.0.0.1");
        for (int i = 0; i < 3; ++i)
            ProtocolManager->SendToMainThread(ptWarning, "TSomething.Flood... wieder");
    }
    Module->ServiceStop();
    // ProtocolManager is global, so the wide window is taken back as soon as the stop is done.
    ProtocolManager->Repeats().Window = TProtocolRepeats::WindowMs;
    // Their count is written, and into the log before it closes.
    EXPECT_TRUE(capture.Texts(ptWarning).contains(QStringLiteral("TSomething.Flood... wieder und 2 weitere")))
        << capture.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(TestSupport::ReadFile(Logger->FileName).contains("TSomething.Flood... wieder und 2 weitere"))
        << Logger->FileName.toStdString();
    // The order matters: the clients can be told of the shutdown only while their server is still
    // active, so SendShutDownToAnyClients comes before DeactivateClientServer.
    EXPECT_EQ(Recorded.Calls,
              QStringList({"StopResultManager", "SendShutDownToAnyClients", "DeactivateClientServer"}));
    for (const char* name : {"Mandanten.bin", "ServiceOptions.bin", "DailyRestarter.bin"})
        EXPECT_TRUE(QFileInfo::exists(FolderDefs::DatabaseFolder + QLatin1Char('/') + QLatin1String(name)))
            << name;
    EXPECT_FALSE(FileHandlerService->IsClassesChanged());
    EXPECT_FALSE(DailyRestarter->Running());
    for (const QTimer* timer :
         {&Module->TimerSave, &Module->TimerCheckDeadClients, &Module->TimerBefundAnfrage})
        EXPECT_FALSE(timer->isActive());
    const QStringList runs = RunLog();
    // One line from Start and one from the stop. It is an ASSERT because runs[0] is read next.
    ASSERT_EQ(runs.size(), 2);
    EXPECT_TRUE(runs[0].endsWith(QStringLiteral(";Stop;Quorvex Service")));
    EXPECT_EQ(stopped, QList<int>{TQuorvexService::ExitOk});

    // A second stop request while stopping changes nothing.
    Module->ServiceStop();
    EXPECT_EQ(stopped.size(), 1);
    EXPECT_EQ(RunLog().size(), 2);
}

// A missing Restart.cmd has to be noticed before anything is shut down: one error entry is the
// whole effect, no part is called and the timers keep running.
TEST_F(QuorvexModuleTest, ARestartWithoutItsScriptLeavesTheServiceRunning)
{
    Start();
    TProtocolCapture protocol;
    MyEventHandlerService->RestartService();
    EXPECT_EQ(protocol.Texts(ptError), QStringList{QStringLiteral("Datei ") + Program.Path() +
                                                   QStringLiteral("/Restart.cmd existiert nicht!")});
    EXPECT_FALSE(ApplicationManager->WantShutDown());
    EXPECT_TRUE(Recorded.Calls.isEmpty());
    for (const QTimer* timer :
         {&Module->TimerSave, &Module->TimerCheckDeadClients, &Module->TimerBefundAnfrage})
        EXPECT_TRUE(timer->isActive());
}

TEST_F(QuorvexModuleTest, ADailyRestartWithoutItsScriptKeepsTheProtocolAndTheTimersGoing)
{
    Start();
    // 10:00 lies after the restart time of 4:20, so the first CheckRestart finds a restart due.
    // LastRestart is set although the script is missing, and with the clock held on that day the
    // second call below has nothing to do.
    TScopedFixedClock clock(DateTime(2024, 3, 5, 10));
    DailyRestarter->CheckRestart();
    EXPECT_EQ(DailyRestarter->LastRestart(), DateTime(2024, 3, 5, 10));
    EXPECT_FALSE(ApplicationManager->HasApplicationState({asRestart}));
    EXPECT_FALSE(ApplicationManager->HasApplicationState({asExitProcess}));
    EXPECT_TRUE(DailyRestarter->Running());
    EXPECT_TRUE(Module->TimerSave.isActive());
    // Created after the first CheckRestart, so the error of that attempt is not in it and the last
    // check of the test speaks for the second call alone.
    TProtocolCapture protocol;
    ProtocolManager->SendToMainThread(ptInfo, "still reported");
    EXPECT_EQ(protocol.Texts(), QStringList{QStringLiteral("still reported")});
    // It tries again tomorrow, not every minute of today.
    DailyRestarter->CheckRestart();
    EXPECT_TRUE(protocol.Texts(ptError).isEmpty());
}

// Follows a restart from the saved tables to the script's own output and on to the exit code.
// DoRestartService starts the script and returns while this process still runs; the ServiceStop at
// the end plays the part of the script stopping the service.
TEST_F(QuorvexModuleTest, ARestartSavesTheTablesAndRunsTheScript)
{
    Start();
    // The script writes to the relative name "ran", so the file turns up here only if the script
    // was started in the program folder.
    const QString marker = Program.File(QStringLiteral("ran"));
    ASSERT_TRUE(
        TestSupport::WriteFile(ProgramFile("Restart.cmd"), "echo \"$PWD\" > ran\necho \"$@\" >> ran\n"));
    QList<int> stopped;
    QObject::connect(Module.get(), &TQuorvexService::Stopped, [&stopped](int code) { stopped.append(code); });
    // Leaves an unsaved change, so that IsClassesChanged() being false further down proves a save
    // and not just an untouched table.
    Mandanten->Add();
    EXPECT_TRUE(Module->DoRestartService("reason"));
    EXPECT_TRUE(ApplicationManager->HasApplicationState({asRestart}));
    // Unlike a plain stop, a restart does not send SendShutDownToAnyClients.
    EXPECT_EQ(Recorded.Calls, QStringList({"StopResultManager", "DeactivateClientServer"}));
    EXPECT_FALSE(FileHandlerService->IsClassesChanged());
    EXPECT_FALSE(Module->TimerSave.isActive());
    EXPECT_FALSE(Module->TimerBefundAnfrage.isActive());
    // The script is a process of its own and may still be writing, so the test waits for both
    // lines: the working folder and the arguments. The folder is then compared in its canonical
    // form, because the shell may report a path with links resolved.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return TestSupport::ReadFile(marker).count('\n') == 2; }));
    // It runs in the program folder, told which process to stop: other
    // services may run from the same folder.
    EXPECT_EQ(TestSupport::ReadFile(marker),
              QFileInfo(Program.Path()).canonicalFilePath().toLocal8Bit() + '\n' +
                  QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    // The stop it asked for ends it so that its starter starts it again.
    Module->ServiceStop();
    // The same ServiceStop gives ExitOk after a normal run; after DoRestartService it gives
    // ExitRestart.
    EXPECT_EQ(stopped, QList<int>{TQuorvexService::ExitRestart});
}

// Covers a script that ends without stopping the service. ResumeAfterRestart has to undo the
// restart states, start the client server again and bring back timers and restarter, or end with
// ExitFailed if that server does not listen.
TEST_F(QuorvexModuleTest, AProcessThatTheRestartScriptLeftRunningTakesUpItsWorkAgain)
{
    const struct
    {
        const char* Name;
        bool Listens;
        // Any negative value would do, since the checks below only ask whether it is below 0.
        int ExitCode; // -1: it runs on
    } cases[] = {
        {"the client server listens again", true, -1},
        {"the client server cannot listen again", false, TQuorvexService::ExitFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        Recorded = TRecordedParts();
        SetUp();
        Start();
        QList<int> stopped;
        QObject::connect(Module.get(), &TQuorvexService::Stopped,
                         [&stopped](int code) { stopped.append(code); });
        ASSERT_TRUE(TestSupport::WriteFile(ProgramFile("Restart.cmd"), "exit 0\n"));
        // As the daily restarter decides.
        ApplicationManager->IncludeApplicationState(asExitProcess);
        // CheckRestart is not called here, so both states are set and the restarter is stopped by
        // hand. Were they to stay set, the service would go on as if it were shutting down, which
        // the WantShutDown check below rules out.
        ApplicationManager->IncludeApplicationState(asRestart);
        DailyRestarter->Stop();
        ASSERT_TRUE(Module->DoRestartService("OnDailyRestart..."));
        EXPECT_TRUE(Module->TimerRestartWait.isActive());
        EXPECT_EQ(Module->TimerRestartWait.interval(), TQuorvexService::RestartWaitInterval);

        Recorded.Calls.clear();
        // Changed only now, because the first start needs a client server that listens. The
        // callback reads the flag at the time of the call, so the module already built sees the
        // new answer.
        Recorded.ClientServerListens = c.Listens;
        TProtocolCapture capture;
        Module->ResumeAfterRestart();
        EXPECT_FALSE(Module->TimerRestartWait.isActive());
        EXPECT_TRUE(capture.Texts(ptWarning).filter(QStringLiteral("der Dienst arbeitet weiter.")).size() ==
                    1)
            << capture.Texts().join(u'\n').toStdString();
        // The client server comes first in both rows, with the address and port of the ini file;
        // the other parts depend on its success.
        EXPECT_EQ(Recorded.Calls.value(0), QStringLiteral("StartClientServer 127.0.0.1:15191"));
        if (c.ExitCode < 0) {
            EXPECT_TRUE(stopped.isEmpty());
            EXPECT_FALSE(ApplicationManager->WantShutDown());
            for (const QTimer* timer :
                 {&Module->TimerSave, &Module->TimerCheckDeadClients, &Module->TimerBefundAnfrage})
                EXPECT_TRUE(timer->isActive());
            EXPECT_TRUE(DailyRestarter->Running());
            EXPECT_TRUE(Recorded.Calls.contains(QStringLiteral("StartResultManager")));
        } else {
            EXPECT_EQ(stopped, QList<int>{c.ExitCode});
            EXPECT_FALSE(Module->TimerSave.isActive());
        }
    }
}

// Checkbombardement arms a 1 s timer and closes nothing itself. The slot then looks at the
// connections once and stops the timer.
TEST_F(QuorvexModuleTest, TheFloodCheckClosesClientsThatDidNotSendTheirProperties)
{
    Start();
    // Indexes 0 to 4. Those at 1 (Ok) and 3 (SendMyProperties) are kept; 0, 2 and 4 are closed.
    // The slot goes from the highest index down, so that closing one does not move those still to
    // be looked at.
    Recorded.Connections = {HandshakeStateNone, HandshakeStateOk, HandshakeStateSendHello,
                            HandshakeStateSendMyProperties, HandshakeStateAckHello};
    MyEventHandlerService->Checkbombardement(nullptr);
    EXPECT_TRUE(Module->TimerCheckbombardement.isActive());
    EXPECT_EQ(Module->TimerCheckbombardement.interval(), 1000);
    Module->TimerCheckbombardementTimer();
    EXPECT_EQ(Recorded.Calls, QStringList({"Close 4", "Close 2", "Close 0"}));
    EXPECT_FALSE(Module->TimerCheckbombardement.isActive());
}

// The partner server is touched only if the option and its present state differ. If both are on,
// it keeps running and no call is made, even though address and port are set again.
TEST_F(QuorvexModuleTest, ChangedOptionsStartOrStopThePartnerServer)
{
    const struct
    {
        const char* Name;
        bool Listening;
        bool Active;
        const char* Call; // nullptr: none
    } cases[] = {
        {"switched on", false, true, "ActivatePartnerServer 10.0.0.9:17000"},
        {"switched off", true, false, "DeactivatePartnerServer"},
        {"on and listening: address kept", true, true, nullptr},
        {"off and not listening", false, false, nullptr},
    };
    Start("[WebSocket]\nIP=\n");
    for (const auto& c : cases) {
        Recorded.Calls.clear();
        // Sets the state directly, so a row does not depend on what the rows before it did.
        Recorded.PartnerListening = c.Listening;
        ServiceOptions->SetEingehendeVerbindungenIP("10.0.0.9");
        ServiceOptions->SetEingehendeVerbindungenPort(17000);
        ServiceOptions->SetEingehendeVerbindungenActive(c.Active);
        MyEventHandlerService->UpdateServiceOptions(nullptr);
        EXPECT_EQ(Recorded.Calls, c.Call ? QStringList{QString::fromLatin1(c.Call)} : QStringList())
            << c.Name;
        // Read after the update: the row "switched on" began with false and must now report true,
        // "switched off" the other way round.
        EXPECT_EQ(MyEventHandlerService->GetReceiveManagerConnectionState(nullptr),
                  Recorded.PartnerListening);
    }
}

// A participant is asked if both of its flags are set and it is not connected yet. Of the five
// rows the first and the last meet this, and they are connected in table order.
TEST_F(QuorvexModuleTest, ResultsAreRequestedAutomaticallyFromParticipantsThatWantIt)
{
    const struct
    {
        const char* Name;
        bool AnfrageActiv;
        bool Anfragen;
        bool Connected;
    } participants[] = {
        {"asked", true, true, false},
        {"no order sent", false, true, false},
        {"does not want it", true, false, false},
        {"connected already", true, true, true},
        {"asked too", true, true, false},
    };
    Start();
    for (const auto& p : participants) {
        // The rows are added in order to a table that is still empty, so GetItem(0) is "asked" and
        // GetItem(1) is "no order sent".
        TTeilnehmer* t = Teilnehmers->Add();
        t->SetInstitution(p.Name);
        t->SetBefundAnfrageActiv(p.AnfrageActiv);
        t->SetBefundeAnfragen(p.Anfragen);
        if (p.Connected)
            Recorded.Connected.append(t);
    }
    Module->TimerBefundAnfrageTimer();
    EXPECT_EQ(Recorded.Calls, QStringList({"Connect asked", "Connect asked too"}));
    EXPECT_EQ(Teilnehmers->GetItem(0)->ConnectionType(), ConnectionTypeBefundeAnfragen);
    EXPECT_EQ(Teilnehmers->GetItem(1)->ConnectionType(), ConnectionTypeNone);
    EXPECT_TRUE(Module->TimerBefundAnfrage.isActive());
    // The first tick comes after 10 s; the slot then stretches the interval to 360000 ms, which is
    // 6 minutes.
    EXPECT_EQ(Module->TimerBefundAnfrage.interval(), 360000);

    // Without orders to create the timer goes on ticking and asks nobody.
    Recorded.Calls.clear();
    ServiceOptions->SetAufträgeErstellen(false);
    Module->TimerBefundAnfrageTimer();
    EXPECT_TRUE(Recorded.Calls.isEmpty());
    EXPECT_TRUE(Module->TimerBefundAnfrage.isActive());
}

TEST_F(QuorvexModuleTest, APartnersAnswersOnAParticipantsLinkReachTheSendManager)
{
    Start();
    TTeilnehmer* lab = Teilnehmers->Add();
    lab->SetInstitution("Labor");
    TSocketMessage message;
    message.Parameter1 = "1";
    // Each of the three calls gets its own Parameter1, so an answer that reached the wrong
    // callback or carried an old message would show in the list. The message lies on the stack and
    // is reused, so its text has to be read during the call.
    SameEventHandler->AckLaborauftrag(lab, &message);
    message.Parameter1 = "2";
    SameEventHandler->ImportBefund(lab, &message);
    message.Parameter1 = "3";
    SameEventHandler->CorruptBefund(lab, &message);
    EXPECT_EQ(Recorded.Calls,
              QStringList({"AckLaborauftrag Labor 1", "ImportBefund Labor 2", "CorruptBefund Labor 3"}));

    // A module that is gone answers nothing more.
    Module.reset();
    // SameEventHandler lives on after the module, so what the module hooked into it must have been
    // taken out again. Recorded is still there and would show any call that got through.
    Recorded.Calls.clear();
    SameEventHandler->AckLaborauftrag(lab, &message);
    SameEventHandler->ImportBefund(lab, &message);
    SameEventHandler->CorruptBefund(lab, &message);
    EXPECT_TRUE(Recorded.Calls.isEmpty());
}

// A default TServiceParts has no callback set, so every use of one in the module has to check for
// it first. The steps below go through start-up, result requests, flood check, option change and
// stop in that state.
TEST_F(QuorvexModuleTest, PartsThatAreMissingAreNotStarted)
{
    Module = std::make_unique<TQuorvexService>(TServiceParts());
    ASSERT_TRUE(TestSupport::WriteFile(ProgramFile("QuorvexSrv.ini"), LoopbackIni));
    ASSERT_TRUE(Module->ServiceStart());
    Module->TimerIniApplicationTimer();
    Teilnehmers->Add()->SetBefundAnfrageActiv(true);
    Module->TimerBefundAnfrageTimer();
    MyEventHandlerService->Checkbombardement(nullptr);
    Module->TimerCheckbombardementTimer();
    MyEventHandlerService->UpdateServiceOptions(nullptr);
    EXPECT_FALSE(MyEventHandlerService->GetReceiveManagerConnectionState(nullptr));
    // Connected after the start-up. Since a stopped service sends no second signal, a count of 1
    // after ServiceStop also proves that the missing client server did not end the start-up as a
    // failure.
    int stopped = 0;
    QObject::connect(Module.get(), &TQuorvexService::Stopped, [&stopped] { ++stopped; });
    Module->ServiceStop();
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(QFileInfo::exists(FolderDefs::DatabaseFolder + QStringLiteral("/Mandanten.bin")));
}

TEST_F(QuorvexModuleTest, OneServiceProcessPerDataFolder)
{
    ASSERT_TRUE(Module->ServiceStart());
    // The second module lives in the same process and is refused all the same, so the lock on the
    // data folder holds between objects and not just between processes.
    TQuorvexService second{TServiceParts()};
    // Why goes to standard error.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(second.ServiceStart());
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_FALSE(second.TimerIniApplication.isActive());
    // The single line is from the first module; a refused start must not leave a run entry.
    EXPECT_EQ(RunLog().size(), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("Ein anderer Quorvex Service arbeitet bereits")))
        << err.toStdString();
}

namespace {

// The save timer's save is under way, a few bytes a turn, with rows added to
// the table being written and to one not reached yet when the service stops
// or restarts: every row is on disk once it has done so.
class SaveUnderWayTest : public QuorvexModuleTest
{
protected:
    void StartAndChangeDuringTheTimersSave()
    {
        Start();
        // 100 rows in each table against slices of 64 bytes, so the save needs many turns and can
        // be caught half way.
        for (int i = 0; i < 100; ++i) {
            SendJobs->Add();
            ReceiveJobs->Add();
        }
        FileHandlerService->SetSaveSliceBytes(64);
        // Stopped first, so that the timer being active after the slot shows that the slot itself
        // started it again.
        Module->TimerSave.stop();
        Module->TimerSaveTimer();
        EXPECT_TRUE(Module->TimerSave.isActive());
        const QDir database(FolderDefs::DatabaseFolder);
        // Turns the event loop until the temporary file of SendJobs appears, which means that this
        // table is being written. Its name begins with a dot, so the listing needs QDir::Hidden to
        // find it.
        ASSERT_TRUE(TestSupport::TurnUntil([&database] {
            return !database.entryList({QStringLiteral(".SendJobs.bin.*.tmp")}, QDir::Files | QDir::Hidden)
                        .isEmpty();
        }));
        ASSERT_TRUE(FileHandlerService->IsSaving());
        // Both tables now have 101 rows. A stop that merely finished the save with what was there
        // when it began would leave 100 on disk.
        SendJobs->Add();
        ReceiveJobs->Add();
    }

    // Loads both files into fresh tables and compares the counts with the global ones, so the
    // result rests on what is on disk and not on the flags alone.
    static void ExpectEverythingOnDisk()
    {
        EXPECT_FALSE(FileHandlerService->IsSaving());
        EXPECT_FALSE(FileHandlerService->IsClassesChanged());
        TSendJobs send;
        ASSERT_TRUE(send.LoadFromFile(FileHandlerService->GetSendJobsBinFile()));
        EXPECT_EQ(send.Count(), SendJobs->Count());
        TReceiveJobs receive;
        ASSERT_TRUE(receive.LoadFromFile(FileHandlerService->GetReceiveJobsBinFile()));
        EXPECT_EQ(receive.Count(), ReceiveJobs->Count());
        // A temporary file left over would mean that a save was broken off or not cleaned up.
        EXPECT_TRUE(QDir(FolderDefs::DatabaseFolder)
                        .entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden)
                        .isEmpty());
    }
};

} // namespace

// No event loop turns between ServiceStop and the check, so the stop has to finish the save itself
// before it returns.
TEST_F(SaveUnderWayTest, AStopLosesNothing)
{
    StartAndChangeDuringTheTimersSave();
    Module->ServiceStop();
    ExpectEverythingOnDisk();
}

TEST_F(SaveUnderWayTest, ARestartLosesNothing)
{
    StartAndChangeDuringTheTimersSave();
    // The script has to exist, or DoRestartService would leave the service running; it does
    // nothing, so the process stays alive to check the files.
    ASSERT_TRUE(TestSupport::WriteFile(ProgramFile("Restart.cmd"), "exit 0\n"));
    ASSERT_TRUE(Module->DoRestartService("OnDailyRestart..."));
    ExpectEverythingOnDisk();
}
