// What the main window writes and opens on its own: its trace log, a new file
// per start as the service's, and a result's file the desktop has no program
// for.
#include "client/mainwindow/MainFrm.h"
#include "client/model/ClientStartUp.h"
#include "client/model/HubSignals.h"
#include "core/FolderDefs.h"
#include "core/LoggerUtils.h"
#include "platform/Folders.h"
#include "tests/client/MainWindowSupport.h"
#include "tests/client/ScriptedQuestions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TestSupport::WaitUntil;

// Each test calls Start() itself, after preparing the files that the window has to find at its
// start.
class MainWindowFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MainWindowSupport::PrepareClient();
        Client.SetQuestions(&Questions);
    }

    void TearDown() override
    {
        // The window goes first, so it is no longer there when the logger's mode is changed below.
        Window.reset();
        // The logger is the process's: later tests find it as it was.
        QFile::remove(Trigger());
        // Without a logger there is nothing to put back. The switch file is already removed here,
        // so the check below finds it gone.
        if (Logger) {
            Logger->SetLogFileMode(LogFileModeStringList);
            Logger->CheckActive(Trigger(), QString());
        }
    }

    // The existence of this file is what switches the trace log on. The test below writes it
    // empty.
    static QString Trigger() { return Folders::ProgramFolder() + QStringLiteral("/Quorvex.exe.log"); }

    void Start()
    {
        // The offline setup puts the first connection attempt an hour away, so no service disturbs
        // the test.
        Window = std::make_unique<TfrmMain>(Client.Parts(), MainWindowSupport::OfflineSetup());
        int started = 0;
        // Connected before the window is shown, so that the signal cannot be missed: the setup's
        // start-up delay is 0.
        QObject::connect(Window.get(), &TfrmMain::Started, [&started] { ++started; });
        Window->show();
        ASSERT_TRUE(WaitUntil([&] { return started == 1; }));
    }

    TClientStartUp Client;
    TScriptedQuestions Questions;
    std::unique_ptr<TfrmMain> Window;
};

TEST_F(MainWindowFilesTest, WithItsSwitchFileEachStartWritesANewLogFileNamedByTheStartTime)
{
    // Has to be there before the window starts.
    ASSERT_TRUE(TestSupport::WriteFile(Trigger(), ""));
    const QDir protocol(FolderDefs::ProtocolFolder);
    // Files of earlier runs may lie in the same folder, so only a name missing from this list
    // counts as new.
    const QStringList before = protocol.entryList(QDir::Files);
    Start();
    const QRegularExpression dated(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{2}_Quorvex\\.exe\\.log\\.txt$"));
    QString written;
    // The folder is read again on each try. A matching name is not enough, as the file can exist
    // before its first line is written, so the start line must be in it too.
    ASSERT_TRUE(WaitUntil([&] {
        for (const QString& name : protocol.entryList(QDir::Files))
            if (!before.contains(name) && dated.match(name).hasMatch() &&
                TestSupport::ReadFile(protocol.filePath(name)).contains("Start Quorvex..."))
                written = name;
        return !written.isEmpty();
    })) << protocol.entryList(QDir::Files).join(u' ').toStdString();
    EXPECT_FALSE(QFile::exists(protocol.filePath(QStringLiteral("Quorvex.exe.log.txt"))))
        << "no rolling file that is trimmed and rewritten";
}

TEST_F(MainWindowFilesTest, AFileNoProgramOfTheDesktopOpensSaysSo)
{
    Start();
    // The offscreen desktop has no program for any file.
    const QString pdf = QDir::homePath() + QStringLiteral("/Befund-ohne-Programm.pdf");
    // The file really exists, so what fails is finding a program and not finding the file.
    ASSERT_TRUE(TestSupport::WriteFile(pdf, "%PDF-1.4\n"));
    emit Client.Parts().Hubs->ShellExecuteRequested(pdf, QString());
    // The message may come only after the emit has returned, hence the wait.
    ASSERT_TRUE(WaitUntil([&] { return !Questions.Messages.isEmpty(); }));
    EXPECT_EQ(Questions.Messages, QStringList{TfrmMain::NoProgramText(pdf)});
    // The comparison above uses the window's own text function on both sides, so the wording with
    // the file's extension is checked separately.
    EXPECT_TRUE(Questions.Messages.first().contains(QStringLiteral("kein Programm für .pdf-Dateien")));
}

} // namespace
