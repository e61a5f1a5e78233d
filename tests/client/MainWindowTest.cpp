// The main window end to end against a real service process: start-up with
// a fresh client, login, the lights, the protocol and service pages, losing
// and finding the service again, a refused password, closing, a second start,
// and one edit window per row.
#include "client/mainwindow/MainFrm.h"

#include "client/mainwindow/MainForm.h"
#include "client/model/AutostartEntry.h"
#include "client/model/HubSignals.h"
#include "client/model/OnlineUpdateCheck.h"
#include "client/model/SendJobOrderUtils.h"
#include "client/ui/ControlCheckerUtils.h"
#include "client/ui/FormQuestions.h"
#include "client/ui/InfoPanelsUtils.h"
#include "client/ui/MainBarUtils.h"
#include "client/ui/ProgressPanelUtils.h"
#include "client/ui/ShowMessageFrm.h"
#include "client/views/ProtocolView.h"
#include "client/views/SendJobsView.h"
#include "client/views/ServiceView.h"
#include "core/FileRegistryUtils.h"
#include "core/GlobalDefines.h"
#include "core/MemIniFile.h"
#include "core/ProtocolUtils.h"
#include "core/SecurityUtils.h"
#include "core/StringsAndCharsUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/FileHandlerViewUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/ShellUtils.h"
#include "platform/SingleInstance.h"
#include "tests/client/ClientServiceFixture.h"
#include "tests/client/ClientShots.h"
#include "tests/client/MainWindowSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/ProtocolCapture.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <thread>

namespace {

using TestSupport::WaitUntil;

const QByteArray Uebersicht("\xc3\x9c"
                            "bersicht");

QStringList ProtocolTexts()
{
    QStringList texts;
    const TProtocolItems& items = ProtocolManager->ProtocolItems();
    for (int i = 0; i < items.Count(); ++i)
        texts << items.Item(i)->Text;
    return texts;
}

QString Light(const TfrmMain& Window)
{
    return Window.MainForm()->ServiceLight()->property("IconName").toString();
}

// The ini-file store of the main window, as the next start reads it.
QString IniText()
{
    QFile file(TFileRegistry::LocalFolder() + QStringLiteral("/frmMain.Ini"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// Makes the widget's window the one that has the keys. An editor counts as
// active while its main window is (Qt asks the transient parent), so
// activateWindow() alone would not move the keys to it.
bool Activate(QWidget* Widget)
{
    QWindow* window = Widget->window()->windowHandle();
    window->requestActivate();
    return WaitUntil([window] { return QGuiApplication::focusWindow() == window; });
}

void ForgetFirstRun()
{
    QFile::remove(TFileRegistry::LocalFolder() + QStringLiteral("/frmMain.Ini"));
    if (RegistriesList) {
        FileRegistryUtils::FreeRegistriesList();
        FileRegistryUtils::CreateRegistriesList();
    }
}

class MainWindowTest : public ClientServiceTest
{
protected:
    void SetUp() override
    {
        MainWindowSupport::PrepareClient();
        ClientServiceTest::SetUp();
        ProtocolManager->ProtocolItems().Clear();
        // Each test starts from its own options, not from what an earlier one saved.
        QFile::remove(TFileHandlerView::GetOptionsBinFile());
    }

    void TearDown() override
    {
        Window.reset();
        ClientServiceTest::TearDown();
    }

    TfrmMain& Start(const TMainWindowSetup& Setup = MainWindowSupport::FastSetup())
    {
        Window = std::make_unique<TfrmMain>(Parts(), Setup);
        QObject::connect(Window.get(), &TfrmMain::Started, [this] { ++Started; });
        QObject::connect(Window.get(), &TfrmMain::Finished, [this] { ++Finished; });
        Window->show();
        EXPECT_TRUE(WaitUntil([&] { return Started == 1; }));
        return *Window;
    }

    std::unique_ptr<TfrmMain> Window;
    int Started = 0;
    int Finished = 0;
};

// A fresh client (no options file, no first-run flag) and a fresh service log
// in with their defaults: the first run used to store a password the service
// does not know.
TEST_F(MainWindowTest, AFreshClientLogsInToAFreshServiceAndShowsItsState)
{
    ForgetFirstRun();
    QFile::remove(TFileHandlerView::GetOptionsBinFile());
    Parts().Options->SetServicePasswort(TSecurityManager::CreateIndyHash("pakosintrewold"));
    TfrmMain& window = Start();
    EXPECT_EQ(Parts().Options->ServicePasswort(), OptionsDefaults::DefaultPasswordHash());
    ASSERT_TRUE(WaitUntil([&] { return Light(window) == QStringLiteral("bullet_ball_green"); },
                          ServiceTestSupport::LongWait));
    ASSERT_TRUE(WaitUntil([&] { return TablesLoaded == 1; }, ServiceTestSupport::LongWait));
    TestSupport::ProcessEventsFor(300);
    EXPECT_EQ(TablesLoaded, 1) << "the tables come once per login";
    EXPECT_TRUE(IniText().contains(QStringLiteral("WasRunning=1"))) << IniText().toStdString();
    // However large the client would like to be, it fits the screen.
    const QRect area = window.screen()->availableGeometry();
    EXPECT_LE(window.width(), area.width());
    EXPECT_TRUE(area.contains(window.geometry().topLeft()));
    EXPECT_TRUE(
        window.windowTitle().startsWith(QStringLiteral("Quorvex  (V ") + window.VersionText() + u')'));
    // The version with every trailing ".0" cut, as the executable's version text gives it.
    EXPECT_EQ(window.VersionText(),
              ShellUtils::VersionText(QUORVEX_VERSION_MAJOR, QUORVEX_VERSION_MINOR, QUORVEX_VERSION_PATCH,
                                      QUORVEX_VERSION_BUILD, true));
    EXPECT_FALSE(window.VersionText().endsWith(QStringLiteral(".0"))) << window.VersionText().toStdString();

    // The protocol page lists the table imports in the order they came.
    TMainForm* form = window.MainForm();
    form->ShowView("Protokoll");
    auto* protocol = qobject_cast<TProtocolView*>(form->ActiveView());
    ASSERT_NE(protocol, nullptr);
    QStringList imports;
    for (int row = 0; row < protocol->Grid()->rowCount(); ++row)
        if (protocol->Grid()->item(row, 2)->text().startsWith(QStringLiteral("Importiere Tabelle ")))
            imports << protocol->Grid()->item(row, 2)->text().mid(19);
    QStringList expected;
    for (const char* name : TServiceConnector::TableNames)
        expected << QString::fromLatin1(name);
    EXPECT_EQ(imports, expected);

    // The service page lists this workstation.
    form->ShowView("Dienst");
    auto* service = qobject_cast<TServiceView*>(form->ActiveView());
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const QLabel* label : service->ConnectionsPage()->findChildren<QLabel*>())
                if (label->text() == QStringLiteral("1000000042"))
                    return true;
            return false;
        },
        ServiceTestSupport::LongWait));
}

TEST_F(MainWindowTest, ALaterStartLeavesTheStoredPasswordAlone)
{
    Start(MainWindowSupport::OfflineSetup()); // the first run, if it was not yet
    Window.reset();
    const QByteArray typed = TSecurityManager::CreateIndyHash("getippt");
    // Typed on the settings page, which saves the options.
    Parts().Options->SetServicePasswort(typed);
    FileHandlerView->SaveClasses();
    Started = 0;
    Start(MainWindowSupport::OfflineSetup());
    EXPECT_EQ(Parts().Options->ServicePasswort(), typed);
}

TEST_F(MainWindowTest, WithoutTheServiceTheLightTurnsRedListPagesGoAndTheClientComesBack)
{
    TfrmMain& window = Start();
    ASSERT_TRUE(WaitUntil([&] { return TablesLoaded == 1; }, ServiceTestSupport::LongWait));
    TMainForm* form = window.MainForm();
    form->ShowView("Teilnehmer");

    Site.Stop();
    ASSERT_TRUE(WaitUntil([&] { return Light(window) == QStringLiteral("bullet_ball_red"); },
                          ServiceTestSupport::LongWait));
    EXPECT_EQ(form->ActiveViewID(), Uebersicht);

    // Each failed attempt to come back reports the state again; it used to
    // throw the operator back to the overview every time. The page is left
    // once, when the login is lost.
    form->ShowView("Teilnehmer");
    int reports = 0;
    const QMetaObject::Connection counting =
        QObject::connect(Parts().Hubs, &THubSignals::ServiceConnectionStateChanged, form, [&] { ++reports; });
    const bool reported = WaitUntil([&] { return reports >= 2; }, ServiceTestSupport::LongWait);
    QObject::disconnect(counting);
    ASSERT_TRUE(reported);
    EXPECT_EQ(form->ActiveViewID(), QByteArray("Teilnehmer")) << "a failed attempt changes nothing";
    form->ShowView("Protokoll");

    ASSERT_TRUE(Site.Start());
    ASSERT_TRUE(WaitUntil([&] { return TablesLoaded == 2; }, ServiceTestSupport::LongWait));
    EXPECT_EQ(Light(window), QStringLiteral("bullet_ball_green"));
    EXPECT_EQ(form->ActiveViewID(), QByteArray("Protokoll")) << "the protocol stays";
}

// A refused password used to be retried every 10 s for ever.
TEST_F(MainWindowTest, ARefusedPasswordStopsTheRetriesAndSaysSo)
{
    Window = std::make_unique<TfrmMain>(Parts(), MainWindowSupport::FastSetup(100));
    // After the first-run step, before the first connection attempt.
    QObject::connect(Window.get(), &TfrmMain::Started, [this] {
        Parts().Options->SetServicePasswort(TSecurityManager::CreateIndyHash("falsch"));
    });
    Window->show();
    const QString refused = QStringLiteral("Das Service-Passwort ist falsch!");
    ASSERT_TRUE(WaitUntil([&] { return ProtocolTexts().contains(refused); }, ServiceTestSupport::LongWait));
    ASSERT_TRUE(WaitUntil([&] {
        return ProtocolTexts().size() > ProtocolTexts().indexOf(refused) + 1 &&
               Parts().Connector->PasswordRefused() && !Parts().Connector->Connected();
    }));
    TestSupport::ProcessEventsFor(1000); // ten retry periods
    EXPECT_EQ(ProtocolTexts().count(refused), 1);
    EXPECT_EQ(ProtocolTexts().count(
                  QStringLiteral("Das Service-Passwort ist falsch! Keine weiteren "
                                 "Verbindungsversuche, bis es in den Einstellungen ge\u00e4ndert ist.")),
              1);
    EXPECT_EQ(Light(*Window), QStringLiteral("bullet_ball_red"));
    EXPECT_EQ(Window->MainForm()->ServiceLight()->toolTip(), refused);

    Parts().Options->SetServicePasswort(OptionsDefaults::DefaultPasswordHash());
    EXPECT_TRUE(WaitUntil([&] { return TablesLoaded == 1; }, ServiceTestSupport::LongWait));
}

TEST_F(MainWindowTest, ProtocolEntriesOfAnotherThreadArriveInOrder)
{
    TfrmMain& window = Start(MainWindowSupport::OfflineSetup());
    QCoreApplication::sendPostedEvents(&window); // the start-up's own entries
    window.MainForm()->ShowView("Protokoll");
    auto* protocol = qobject_cast<TProtocolView*>(window.MainForm()->ActiveView());
    ASSERT_NE(protocol, nullptr);
    const int before = protocol->Grid()->rowCount();
    constexpr int count = 200;
    std::thread worker([] {
        for (int i = 0; i < count; ++i)
            ProtocolManager->SendToMainThread(ptInfo, QStringLiteral("Thread %1").arg(i));
    });
    worker.join();
    ASSERT_TRUE(WaitUntil([&] { return protocol->Grid()->rowCount() == before + count; }));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(protocol->Grid()->item(before + i, 2)->text(), QStringLiteral("Thread %1").arg(i));
    EXPECT_EQ(protocol->Grid()->currentRow(), before + count - 1);
}

TEST_F(MainWindowTest, ClosingWithoutATrayQuitsAndKeepsTheOptionsAndThePosition)
{
    TMainWindowSetup setup = MainWindowSupport::OfflineSetup();
    setup.StartUpDelayMs = 3600000;
    Window = std::make_unique<TfrmMain>(Parts(), setup);
    QObject::connect(Window.get(), &TfrmMain::Finished, [this] { ++Finished; });
    Window->show();
    // Still loading: the close is refused.
    EXPECT_FALSE(Window->close());
    EXPECT_TRUE(Window->isVisible());
    Window.reset();

    // Hidden after the start only where a tray brings the window back.
    Parts().Options->SetHideAfterRun(true);
    TfrmMain& window = Start(MainWindowSupport::OfflineSetup());
    EXPECT_TRUE(window.isVisible());
    QFile::remove(TFileHandlerView::GetOptionsBinFile());
    Parts().Options->SetArbeitslplatzName("Empfang 3");
    Parts().Options->SetWantSaveProtocol(true);
    window.move(40, 30);
    EXPECT_TRUE(window.close());
    EXPECT_EQ(Finished, 1);
    EXPECT_TRUE(QFile::exists(TFileHandlerView::GetOptionsBinFile()));
    const QString ini = IniText();
    EXPECT_TRUE(ini.contains(QStringLiteral("[WindowPos]"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("Left="))) << ini.toStdString();
    const QStringList saved = QDir(FolderDefs::ProtocolFolder).entryList({QStringLiteral("Protocol_*.txt")});
    EXPECT_FALSE(saved.isEmpty());
}

TEST_F(MainWindowTest, WithATrayClosingHidesAndTheTraysBeendenQuits)
{
    TMainWindowSetup setup = MainWindowSupport::OfflineSetup();
    setup.TrayAvailable = true;
    Parts().Options->SetHideAfterRun(true);
    TfrmMain& window = Start(setup);
    EXPECT_FALSE(window.isVisible());
    window.BringToFront();
    QStringList entries;
    for (const QAction* action : window.TrayMenu()->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(entries,
              (QStringList{QStringLiteral("Anzeigen"), QStringLiteral("Verbergen"), QStringLiteral("-"),
                           QStringLiteral("Info"), QStringLiteral("-"), QStringLiteral("Abbrechen"),
                           QStringLiteral("-"), QStringLiteral("Beenden")}));
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(Finished, 0);
    emit Parts().Hubs->ShutDownRequested(nullptr); // the bar's "Beenden" hides as well
    EXPECT_EQ(Finished, 0);
    window.BringToFront();
    EXPECT_TRUE(window.isVisible());
    window.ShutDown();
    EXPECT_EQ(Finished, 1);
}

TEST_F(MainWindowTest, ASecondStartBringsTheFirstWindowUpAndEnds)
{
    TfrmMain& window = Start(MainWindowSupport::OfflineSetup());
    TSingleInstance instance(QStringLiteral("Quorvex"));
    ASSERT_EQ(instance.Acquire(), TSingleInstance::TAcquire::Acquired);
    QObject::connect(&instance, &TSingleInstance::ShowRequested, &window, [&window](const QString& Name) {
        if (Name == QStringLiteral("TfrmMain"))
            window.BringToFront();
    });
    window.hide();

    QProcess second;
    second.start(QStringLiteral(QUORVEX_CLIENT_PROGRAM), {});
    // The second start brings the first up, then tells the operator in a
    // window of its own (ClientInstanceTest), which waits for the operator.
    EXPECT_TRUE(WaitUntil([&] { return window.isVisible(); }, ServiceTestSupport::LongWait));
    QByteArray told;
    EXPECT_TRUE(WaitUntil(
        [&] {
            told += second.readAllStandardError();
            return told.contains("Diese Applikation kann nur einmal gestartet werden!");
        },
        ServiceTestSupport::LongWait));
    second.kill();
    second.waitForFinished(TestSupport::PatientMs);
}

TEST_F(MainWindowTest, WhatThePartnerLinksAndViewsAskToShowReachesTheDialogs)
{
    Start(MainWindowSupport::OfflineSetup());
    emit Parts().Hubs->VerbindungstestDone(nullptr, true);
    emit Parts().Hubs->VerbindungstestDone(nullptr, false);
    emit Parts().Hubs->MessageShown("Befund \xfc"
                                    "bernommen"); // Windows-1252
    emit Parts().Hubs->WartenShown(QStringLiteral("Bitte warten"));
    emit Parts().Hubs->WartenShown(QString());
    EXPECT_EQ(Questions.Messages, (QStringList{QStringLiteral("Der Verbindungstest war erfolgreich"),
                                               QStringLiteral("Der Verbindungstest ist fehlgeschlagen"),
                                               QStringLiteral("Befund \u00fcbernommen")}));
    EXPECT_EQ(Questions.Warten, QStringList{QStringLiteral("Bitte warten")});
    EXPECT_EQ(Questions.WartenHidden, 1);
    // A file that cannot be opened: the system says why.
    emit Parts().Hubs->ShellExecuteRequested(QStringLiteral("/nicht/da/Befund.pdf"), QString());
    ASSERT_EQ(Questions.Messages.size(), 4);
    EXPECT_FALSE(Questions.Messages.last().isEmpty());
    EXPECT_TRUE(MyEventHandler->IsServiceConnected(nullptr) == Parts().Connector->Connected());
}

// "Abruf läuft" used to stay open behind the message of the fetch's end.
TEST_F(MainWindowTest, TheEndOfAFetchTakesThePlaceOfTheNoteThatItRuns)
{
    Start(MainWindowSupport::OfflineSetup());
    const QString end = QStringLiteral("Befundabruf bei Labor am See beendet: 1 Befund");
    Questions.WhileOpen = [&](const QString&) { emit Parts().Hubs->MessageShown(end.toLatin1()); };
    Questions.ShowMessageModal(Window.get(), SendJobOrderUtils::AbrufLaeuft);
    EXPECT_EQ(Questions.Closed, QStringList{SendJobOrderUtils::AbrufLaeuft});
    EXPECT_EQ(Questions.Messages, (QStringList{SendJobOrderUtils::AbrufLaeuft, end}));
    // Without the note open a message closes nothing.
    emit Parts().Hubs->MessageShown("Befund \xfc"
                                    "bernommen");
    EXPECT_EQ(Questions.Closed.size(), 1);
    EXPECT_EQ(Questions.Messages.size(), 3);
}

TEST_F(MainWindowTest, OneEditWindowPerRowBroughtToTheFrontWhenOpen)
{
    TfrmMain& window = Start(MainWindowSupport::OfflineSetup());
    int made = 0;
    window.SetEditorFactory([&made](TfrmMain::TEditorKind, const QByteArray& RowID, QWidget* Parent) {
        ++made;
        auto* editor = new QWidget(Parent); // a plain child: the window makes it a window
        editor->setWindowTitle(QString::fromLatin1(RowID));
        return editor;
    });
    TPatient* first = Parts().Patienten->Add();
    first->SetID("P1");
    TPatient* second = Parts().Patienten->Add();
    second->SetID("P2");
    MyEventHandler->EditPatient(nullptr, first);
    MyEventHandler->EditPatient(nullptr, first);
    EXPECT_EQ(made, 1);
    MyEventHandler->EditPatient(nullptr, second);
    EXPECT_EQ(made, 2);
    QWidget* editor = window.EditorOf(TfrmMain::TEditorKind::Patient, "P1");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isWindow());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(window.EditorOf(TfrmMain::TEditorKind::SendJob, "P1"), nullptr) << "the kinds are apart";

    // A closed window goes; the next edit of its row opens a new one.
    editor->close();
    ASSERT_TRUE(WaitUntil([&] { return window.EditorOf(TfrmMain::TEditorKind::Patient, "P1") == nullptr; }));
    MyEventHandler->EditPatient(nullptr, first);
    EXPECT_EQ(made, 3);
}

// The client's own card forms answer its questions over the real window: the
// offline "Neu" of the overview says why nothing was made, modal and over the
// window, and a key closes it.
TEST_F(MainWindowTest, TheCardFormsAskOverTheWindow)
{
    // The pages take the questions when they are made.
    TFormQuestions cards;
    Client->SetQuestions(&cards);
    TfrmMain& window = Start(MainWindowSupport::OfflineSetup());
    window.resize(1200, 800);
    auto* view = qobject_cast<TSendJobsView*>(window.MainForm()->ActiveView());
    ASSERT_NE(view, nullptr);
    QString shown;
    bool centred = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(
            WaitUntil([] { return qobject_cast<TfrmShowMessage*>(QApplication::activeModalWidget()); }));
        QWidget* dialog = QApplication::activeModalWidget();
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            shown += label->text();
        centred = window.frameGeometry().contains(dialog->frameGeometry().center());
        ClientShots::Save(*dialog, QStringLiteral("MainWindow-Message"));
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_TRUE(view->NewOrder().isEmpty());
    Window.reset();
    Client->SetQuestions(&Questions);
    EXPECT_TRUE(shown.contains(QStringLiteral("Keine Verbindung zum Dienst"))) << shown.toStdString();
    EXPECT_TRUE(centred);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Both edit windows keep their place in the ini-file store, each its own.
TEST_F(MainWindowTest, EditWindowsOpenWhereTheOperatorLeftThem)
{
    TfrmMain& window = Start(MainWindowSupport::OfflineSetup());
    const struct
    {
        TfrmMain::TEditorKind Kind;
        QByteArray RowID;
        QPoint Place;
    } cases[] = {
        {TfrmMain::TEditorKind::Patient, Parts().Patienten->Add()->ID(), QPoint(77, 66)},
        {TfrmMain::TEditorKind::SendJob, Parts().SendJobs->Add()->ID(), QPoint(123, 45)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.RowID.toStdString());
        window.OpenEditor(c.Kind, c.RowID);
        QPointer<QWidget> editor = window.EditorOf(c.Kind, c.RowID);
        ASSERT_FALSE(editor.isNull());
        ASSERT_TRUE(WaitUntil([&] { return editor->isVisible(); }));
        editor->setGeometry(QRect(c.Place, editor->size()));
        editor->close();
        ASSERT_TRUE(WaitUntil([&] { return editor.isNull(); }));
    }
    for (const auto& c : cases) {
        window.OpenEditor(c.Kind, c.RowID);
        QWidget* editor = window.EditorOf(c.Kind, c.RowID);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return editor->isVisible(); }));
        EXPECT_EQ(editor->geometry().topLeft(), c.Place) << c.RowID.toStdString();
        // Still open when the program quits: the place is kept as well (the
        // ini files used to be written before the open editors closed).
        editor->setGeometry(QRect(c.Place + QPoint(14, 9), editor->size()));
    }
    EXPECT_TRUE(window.close());
    for (const QString& name : {QStringLiteral("frmEditPatient"), QStringLiteral("frmEditSendJob")}) {
        const QString ini = QString::fromLatin1(
            TestSupport::ReadFile(TFileRegistry::LocalFolder() + u'/' + name + QStringLiteral(".Ini")));
        const QPoint place = name == QStringLiteral("frmEditPatient") ? cases[0].Place : cases[1].Place;
        EXPECT_TRUE(ini.contains(QStringLiteral("Left=%1").arg(place.x() + 14))) << ini.toStdString();
        EXPECT_TRUE(ini.contains(QStringLiteral("Top=%1").arg(place.y() + 9))) << ini.toStdString();
    }
}

// Esc closes every edit window, as its close button does.
TEST_F(MainWindowTest, EscClosesEveryEditWindow)
{
    TfrmMain& window = Start(MainWindowSupport::OfflineSetup());
    const struct
    {
        TfrmMain::TEditorKind Kind;
        QByteArray RowID;
    } cases[] = {
        {TfrmMain::TEditorKind::Patient, Parts().Patienten->Add()->ID()},
        {TfrmMain::TEditorKind::SendJob, Parts().SendJobs->Add()->ID()},
        {TfrmMain::TEditorKind::Teilnehmer, Parts().Teilnehmers->Add()->ID()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Kind));
        window.OpenEditor(c.Kind, c.RowID);
        QPointer<QWidget> editor = window.EditorOf(c.Kind, c.RowID);
        ASSERT_FALSE(editor.isNull());
        ASSERT_TRUE(Activate(editor));
        // Through the window, as the operator's key arrives.
        QTest::keyClick(editor->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(WaitUntil([&] { return editor.isNull(); }));
    }
}

// What the operator waits for in a participant's editor is told over it, and
// the editor stays in front of the main window: the connection test's outcome
// and the end message of a manual fetch used to open over the main window,
// which then covered the editor (it looked closed). With the main window in
// front, the end of a fetch is told there.
TEST_F(MainWindowTest, OutcomesAreToldOverTheEditorThatWaitsWhichStaysInFront)
{
    TFormQuestions cards;
    Client->SetQuestions(&cards);
    TfrmMain& window = Start(MainWindowSupport::OfflineSetup());
    TTeilnehmer* lab = Parts().Teilnehmers->Add();
    window.OpenEditor(TfrmMain::TEditorKind::Teilnehmer, lab->ID());
    QPointer<QWidget> editor = window.EditorOf(TfrmMain::TEditorKind::Teilnehmer, lab->ID());
    ASSERT_FALSE(editor.isNull());
    const QByteArray end = "Befundabruf Labor am See beendet: 1 Befund";
    const struct
    {
        const char* Name;
        bool EditorInFront;
        std::function<void()> Raise;
        QString Text;
    } cases[] = {
        {"connection test", true, [&] { emit Parts().Hubs->VerbindungstestDone(lab, true); },
         QStringLiteral("Der Verbindungstest war erfolgreich")},
        {"end of a fetch", true, [&] { emit Parts().Hubs->MessageShown(end); }, QString::fromLatin1(end)},
        {"end of a fetch, main window in front", false, [&] { emit Parts().Hubs->MessageShown(end); },
         QString::fromLatin1(end)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget* front = c.EditorInFront ? editor.data() : &window;
        ASSERT_TRUE(Activate(front));
        QWindow* over = nullptr;
        QString shown;
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(
                WaitUntil([] { return qobject_cast<TfrmShowMessage*>(QApplication::activeModalWidget()); }));
            auto* dialog = qobject_cast<TfrmShowMessage*>(QApplication::activeModalWidget());
            over = dialog->windowHandle()->transientParent();
            shown = dialog->Text();
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        c.Raise();
        EXPECT_EQ(shown, c.Text);
        ASSERT_FALSE(editor.isNull());
        EXPECT_EQ(over, front->windowHandle());
        if (c.EditorInFront) {
            EXPECT_TRUE(WaitUntil([&] { return QGuiApplication::focusWindow() == editor->windowHandle(); }));
        }
    }
    Window.reset();
    Client->SetQuestions(&Questions);
}

// The end of a fetch told over the participant's editor while another
// workstation deletes the participant: the editor closes under the message,
// and nothing touches it once the operator has answered.
TEST_F(MainWindowTest, AnEditorThatClosesUnderTheEndOfAFetchIsLeftAlone)
{
    TfrmMain& window = Start();
    ASSERT_TRUE(WaitUntil([&] { return TablesLoaded == 1; }, ServiceTestSupport::LongWait));
    TTeilnehmer* lab = Parts().Teilnehmers->Add();
    lab->SetInstitution("Labor am See");
    MyEventHandler->UpdateTeilnehmer(nullptr, lab, false);
    const QByteArray id = lab->ID();
    ASSERT_TRUE(WaitUntil(
        [&] {
            TTeilnehmers table;
            return Site.Load("Teilnehmer", table) && table.TeilnehmerOfID(id);
        },
        ServiceTestSupport::LongWait));
    window.OpenEditor(TfrmMain::TEditorKind::Teilnehmer, id);
    QPointer<QWidget> editor = window.EditorOf(TfrmMain::TEditorKind::Teilnehmer, id);
    ASSERT_FALSE(editor.isNull());
    ASSERT_TRUE(Activate(editor));
    Questions.WhileOpen = [&](const QString&) {
        Site.Client().Send(MessageTypeServiceCommand, msTakeUpdateTeilnehmer, id, {}, UpdateActionDelete);
        EXPECT_NE(Site.Ask(msGetTableData, msTakeTableData, "Teilnehmer"), nullptr);
        // The tables come anew without the participant: its editor closes,
        // and goes once the question is answered.
        Parts().Connector->StopConnectTimer();
        Parts().Connector->DoDisconnect();
        EXPECT_TRUE(Connect());
        EXPECT_TRUE(WaitUntil([&] { return !editor || !editor->isVisible(); }));
    };
    const QByteArray end = "Befundabruf bei Labor am See beendet: 1 Befund";
    emit Parts().Hubs->MessageShown(end);
    // The end first; the editor's own word that its participant is gone after it.
    ASSERT_EQ(Questions.Messages.size(), 2) << Questions.Messages.join(u'|').toStdString();
    EXPECT_EQ(Questions.Messages[0], QString::fromLatin1(end));
    EXPECT_TRUE(Questions.Messages[1].startsWith(QStringLiteral("Der Teilnehmer wurde gelöscht")));
    EXPECT_TRUE(WaitUntil([&] { return editor.isNull(); }));
    EXPECT_EQ(window.EditorOf(TfrmMain::TEditorKind::Teilnehmer, id), nullptr);
    TestSupport::ProcessEventsFor(100);
}

// A laboratory's bar has no overview: without its service a list page gives
// way to the bar's first page, which the bar marks (it used to switch to the
// practice's overview while the bar still marked the orders).
TEST_F(MainWindowTest, ALaboratoryWithoutItsServiceStaysOnAPageOfItsBar)
{
    TServiceOptions options;
    ASSERT_TRUE(Site.LoadOptions(options));
    options.SetAufträgeErstellen(false);
    options.SetEingehendeVerbindungenVerwalten(true);
    Site.SaveOptions(options);
    ASSERT_TRUE(WaitUntil(
        [&] {
            TServiceOptions saved;
            return Site.LoadOptions(saved) && !saved.AufträgeErstellen();
        },
        ServiceTestSupport::LongWait));
    TfrmMain& window = Start();
    ASSERT_TRUE(WaitUntil([&] { return TablesLoaded == 1; }, ServiceTestSupport::LongWait));
    TMainForm* form = window.MainForm();
    const QByteArray auftraege("Auftr\xc3\xa4ge");
    ASSERT_TRUE(WaitUntil([&] { return form->ActiveViewID() == auftraege; }));
    form->MainBar()->SetSelectedButton(form->MainBar()->ButtonOfID("Einsender"));
    form->ShowView("Einsender");

    Site.Stop();
    ASSERT_TRUE(WaitUntil([&] { return Light(window) == QStringLiteral("bullet_ball_red"); },
                          ServiceTestSupport::LongWait));
    EXPECT_EQ(form->ActiveViewID(), auftraege);
    ASSERT_NE(form->MainBar()->SelectedButton(), nullptr);
    EXPECT_EQ(form->MainBar()->SelectedButton()->ID, auftraege);
    EXPECT_TRUE(form->MainBar()->ButtonOfID(form->ActiveViewID()) != nullptr) << "a page of the bar";
}

// The wrong-password beep and the wait cursor of file loads and sorts reach
// the desktop while the window lives (nothing installed them), and nothing
// of them stays after it.
TEST_F(MainWindowTest, TheWindowSoundsTheBeepAndShowsTheWaitCursor)
{
    Start(MainWindowSupport::OfflineSetup());
    const std::function<void()> beep = StringsAndCharsUtils::SetBeepHandler({});
    EXPECT_TRUE(bool(beep));
    StringsAndCharsUtils::SetBeepHandler(beep);
    GlobalDefines::HourGlassOn();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // A load inside a load: the outer one's cursor stays until it ends.
    GlobalDefines::HourGlassOn();
    GlobalDefines::HourGlassOff();
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    GlobalDefines::HourGlassOff();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    Window.reset();
    EXPECT_FALSE(bool(StringsAndCharsUtils::SetBeepHandler({})));
    GlobalDefines::HourGlassOn();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    GlobalDefines::HourGlassOff();
}

// A few rows of every table the pages list, for the screens.
void AddSampleRows(const TClientParts& P)
{
    TMandant* practice = P.Mandanten->Add();
    practice->SetBSNR("381234500");
    practice->SetInstitutionsname("Praxis Dr. Mustermann");
    TUser* doctor = practice->Users()->Add();
    doctor->SetLANR("123456701");
    doctor->SetNachname("Mustermann");
    TMandant* sender = P.ReceiverMandanten->Add();
    sender->SetBSNR("381234500");
    sender->SetInstitutionsname("Praxis Dr. Mustermann");
    TTeilnehmer* lab = P.Teilnehmers->Add();
    lab->SetInstitution("Labor am See");
    lab->SetOrt("Kiel");
    lab->SetIP("192.168.1.20");
    lab->SetPort(5001);
    TConnection* connection = P.Connections->Add();
    connection->SetMandant("Praxis Dr. Mustermann");
    connection->SetIP("192.168.1.10");
    connection->SetPort(5001);
    connection->SetConnectBegin(Clock::Now() - 0.01);
    connection->SetConnectEnd(Clock::Now());
    const struct
    {
        const char* Vorname;
        const char* Nachname;
        TVersandStatus Status;
    } rows[] = {{"Erika", "Muster", VersandStatusNone},
                {"J\xFCrgen", "Wei\xDF", VersandStatusAnstoßen},
                {"Anna", "Schmidt", VersandStatusImVersand},
                {"Paul", "Becker", VersandStatusVersendet}};
    int n = 0;
    for (const auto& r : rows) {
        const QByteArray nummer = "38123450010" + QByteArray::number(++n);
        for (TPatienten* table : {P.Patienten, P.ReceiverPatienten}) {
            TPatient* patient = table->Add();
            patient->SetID("P" + QByteArray::number(n));
            patient->SetVorname(r.Vorname);
            patient->SetNachname(r.Nachname);
            patient->SetGeburtsdatum(20000 + 977 * n);
            patient->SetVersichertenNummer("X12345678" + QByteArray::number(n));
        }
        TSendJob* job = P.SendJobs->Add();
        job->SetMandantenID(practice->ID());
        job->SetUserID(doctor->ID());
        job->SetTeilnehmerID(lab->ID());
        job->SetPatientenID("P" + QByteArray::number(n));
        job->SetSendJobType(SendJobTypeLaborauftrag);
        job->SetAuftragsnummer(nummer);
        job->SetVersandStatus(r.Status);
        if (r.Status == VersandStatusVersendet)
            job->SetSendet(Clock::Now());
        TReceiveJob* received = P.ReceiveJobs->Add();
        received->SetMandantenID(sender->ID());
        received->SetPatientenID("P" + QByteArray::number(n));
        received->SetBSNR("381234500");
        received->SetAuftragsnummer(nummer);
        received->SetReceived(Clock::Now());
        if (n > 2)
            continue;
        for (TBefundJobs* table : {P.BefundJobs, P.ReceiverBefundJobs}) {
            TBefundJob* result = table->Add();
            result->SetMandantenID(table == P.BefundJobs ? practice->ID() : sender->ID());
            result->SetPatientenID("P" + QByteArray::number(n));
            result->SetSendJobID(job->ID());
            result->SetBSNR("381234500");
            result->SetAuftragsnummer(nummer);
            result->SetAuftragsNummerRaw(nummer);
            result->SetLDTDateiname("/var/lib/quorvex/ldt/" + nummer + ".ldt");
            result->SetPDFDateiname("/var/lib/quorvex/pdf/" + nummer + ".pdf");
            result->SetEingang(Clock::Now());
            result->SetAbruf(Clock::Now());
        }
    }
}

// A shown list page has the keys at once: Down moves to the next row and
// Enter opens its editor, without a click into the list first.
TEST_F(MainWindowTest, AShownListTakesTheKeysAtOnce)
{
    AddSampleRows(Parts());
    TfrmMain& window = Start(MainWindowSupport::OfflineSetup());
    ASSERT_TRUE(Activate(&window));
    const struct
    {
        QByteArray Page;
        TfrmMain::TEditorKind Kind;
    } cases[] = {{"Patienten", TfrmMain::TEditorKind::Patient}, {Uebersicht, TfrmMain::TEditorKind::SendJob}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Page.toStdString());
        window.MainForm()->ShowView(c.Page);
        ASSERT_EQ(window.MainForm()->ActiveViewID(), c.Page);
        auto* list = window.MainForm()->ActiveView()->findChild<TMultiList*>();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(window.focusWidget(), list);
        // A fresh page has nothing chosen; the first key chooses the first row.
        ASSERT_EQ(list->CurrentRow(), -1);
        QTest::keyClick(window.windowHandle(), Qt::Key_Down);
        ASSERT_EQ(list->CurrentRow(), 0);
        QTest::keyClick(window.windowHandle(), Qt::Key_Down);
        ASSERT_EQ(list->CurrentRow(), 1);
        const QByteArray id = list->ListModel()->IDOfRow(1);
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        QPointer<QWidget> editor = window.EditorOf(c.Kind, id);
        ASSERT_FALSE(editor.isNull());
        editor->close();
        ASSERT_TRUE(WaitUntil([&] { return editor.isNull(); }));
        ASSERT_TRUE(Activate(&window));
    }
}

// Tab walks a page's edits, memos and check boxes forwards and Shift+Tab
// back; lists, buttons and switches are passed over, and at the last input
// the focus stays instead of wrapping around to the first.
TEST_F(MainWindowTest, TabWalksThePagesInputsOnlyAndStopsAtTheLast)
{
    AddSampleRows(Parts());
    TfrmMain& window = Start(MainWindowSupport::OfflineSetup());
    ASSERT_TRUE(Activate(&window));
    // Edits, memos, check boxes and the switches of the settings page.
    const auto isInput = [](const QWidget* W) { return ControlCheckerUtils::IsInput(W); };
    for (const QByteArray& page : {QByteArray("Patienten"), QByteArray("Einstellungen")}) {
        SCOPED_TRACE(page.toStdString());
        window.MainForm()->ShowView(page);
        QLineEdit* first = nullptr;
        for (QLineEdit* edit : window.MainForm()->ActiveView()->findChildren<QLineEdit*>())
            if (edit->isVisibleTo(&window) && edit->isEnabled() && edit->focusPolicy() != Qt::NoFocus) {
                first = edit;
                break;
            }
        ASSERT_NE(first, nullptr);
        first->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(window.focusWidget(), first);
        QList<QWidget*> visited{first};
        for (int i = 0; i < 200; ++i) {
            QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
            QWidget* now = window.focusWidget();
            ASSERT_TRUE(now && isInput(now)) << (now ? now->metaObject()->className() : "none");
            if (now == visited.last())
                break;
            ASSERT_FALSE(visited.contains(now)) << "wrapped around";
            visited << now;
        }
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        EXPECT_EQ(window.focusWidget(), visited.last());
        if (visited.size() > 1) {
            QTest::keyClick(window.windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(window.focusWidget(), visited[visited.size() - 2]);
        }
    }
}

// Screens of every page of the bar, for a practice and for a laboratory.
TEST_F(MainWindowTest, ShotsOfEveryPageOfBothSites)
{
    struct TCase
    {
        const char* Site;
        bool Orders;
        bool Laboratory;
    };
    AddSampleRows(Parts());
    for (const TCase& c : {TCase{"Praxis", true, false}, TCase{"Labor", false, true}}) {
        Parts().ServiceOptions->SetAufträgeErstellen(c.Orders);
        Parts().ServiceOptions->SetEingehendeVerbindungenVerwalten(c.Laboratory);
        Window.reset();
        Started = 0;
        TfrmMain& window = Start(MainWindowSupport::OfflineSetup());
        window.resize(1550, 907);
        window.MainForm()->UpdateEingehendeVerbindungenConnected(true);
        // Every icon a page asks for is one of the client's drawn icons.
        TProtocolCapture capture;
        for (const QByteArray& id : TMainForm::BarPageIDs(c.Orders, c.Laboratory)) {
            window.MainForm()->ShowView(id);
            window.MainForm()->MainBar()->SetSelectedButton(window.MainForm()->MainBar()->ButtonOfID(id));
            ClientShots::Save(window,
                              QStringLiteral("MainWindow-%1-%2")
                                  .arg(QString::fromLatin1(c.Site),
                                       QString(TMainForm::PageOfID(id)->HeaderCaption).replace(u' ', u'_')));
        }
        QCoreApplication::processEvents();
        for (const QString& error : capture.Texts(ptError))
            EXPECT_FALSE(error.contains(QStringLiteral("Bilddatei"))) << error.toStdString();
    }
}

// Where the desktop's default program would be asked to open a file.
class TOpenedUrls : public QObject
{
    Q_OBJECT

public:
    TOpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~TOpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> Urls;

public slots:
    void Open(const QUrl& Url) { Urls << Url; }
};

// A result's file goes to the desktop's default program for its type, never
// run itself, even when it came marked executable.
TEST_F(MainWindowTest, AResultsFileOpensWithTheDesktopsProgramAndIsNeverRun)
{
    Start(MainWindowSupport::OfflineSetup());
    TOpenedUrls opened;
    const QString pdf = QDir::homePath() + QStringLiteral("/Befund.pdf");
    const QString mark = QDir::homePath() + QStringLiteral("/ran.mark");
    ASSERT_TRUE(TestSupport::WriteFile(pdf, "#!/bin/sh\ntouch '" + mark.toUtf8() + "'\n"));
    QFile::setPermissions(pdf, QFile::permissions(pdf) | QFile::ExeOwner);
    emit Parts().Hubs->ShellExecuteRequested(pdf, QString());
    EXPECT_EQ(opened.Urls, QList<QUrl>{QUrl::fromLocalFile(pdf)});
    TestSupport::ProcessEventsFor(200);
    EXPECT_FALSE(QFileInfo::exists(mark));
    EXPECT_TRUE(Questions.Messages.isEmpty());
}

// The download server of the update: the version text and the installer.
class TUpdateServer : public TestSupport::THttpsTestServer
{
public:
    explicit TUpdateServer(const TestSupport::TTestPki& Pki)
        : THttpsTestServer(Pki, [this](QSslSocket* Socket, const QByteArray& Path) {
              ++Requests;
              if (Path == "/downloads/quorvexinstall.txt")
                  Send(Socket, "200 OK", Version, -1);
              else if (Path == "/downloads/quorvexinstall.exe")
                  Send(Socket, "200 OK", Installer, -1);
              else
                  Send(Socket, "404 Not Found", "<html>Not Found</html>", -1);
              return true;
          })
    {
    }

    QByteArray Version;
    QByteArray Installer;
    int Requests = 0;
};

class MainWindowUpdateTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        FolderDefs::DownloadsFolder = QDir::homePath() + QStringLiteral("/Downloads");
        TMemIniFile ini(SettingsFile());
        ini.WriteString(QStringLiteral("OnlineUpdate"), QStringLiteral("Server"), Server.Address());
        ASSERT_TRUE(ini.UpdateFile());
        Server.Installer = "#!/bin/sh\necho installed > '" + Mark().toUtf8() + "'\n";
        QFile::remove(Mark());
    }

    void TearDown() override
    {
        QFile::remove(SettingsFile());
        MainWindowTest::TearDown();
    }

    static QString SettingsFile()
    {
        return Folders::ProgramFolder() + u'/' + QLatin1String(TOnlineUpdateCheck::SettingsFileName);
    }
    static QString Mark() { return QDir::homePath() + QStringLiteral("/installed.mark"); }

    // The window with the update check trusting the test's server; the
    // program's end is recorded instead of done.
    TfrmMain& StartWithUpdates(TMainWindowSetup Setup)
    {
        Setup.ExitProgram = [this](int Code) { ExitCodes << Code; };
        Window = std::make_unique<TfrmMain>(Parts(), Setup);
        Window->OnlineUpdate()->SetCaCertificatesForTests({Pki.CaCertificate});
        QObject::connect(Window.get(), &TfrmMain::Started, [this] { ++Started; });
        Window->show();
        EXPECT_TRUE(WaitUntil([&] { return Started == 1; }));
        return *Window;
    }

    TUpdateServer Server{Pki};
    QList<int> ExitCodes;
};

// Once after the start, when the option says so: a newer version is offered,
// loaded with the progress bar, started, and the client ends with code 0 after
// saving its options.
TEST_F(MainWindowUpdateTest, TheAutomaticCheckInstallsANewerVersionAndEndsTheClient)
{
    Server.Version = "99.1.2";
    Parts().Options->SetOnlineUpdateActive(true);
    Questions.YesNo = {TModalQuestions::Yes};
    TMainWindowSetup setup = MainWindowSupport::OfflineSetup();
    setup.OnlineUpdateDelayMs = 0;
    TfrmMain& window = StartWithUpdates(setup);
    ASSERT_TRUE(WaitUntil([&] { return !ExitCodes.isEmpty(); }, ServiceTestSupport::LongWait));
    EXPECT_EQ(ExitCodes, QList<int>{0});
    EXPECT_EQ(Questions.Asked, QStringList{TOnlineUpdateCheck::InstallQuestion(QStringLiteral("99.1.2"))});
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(Mark()); })) << "the installer ran";
    EXPECT_TRUE(QFile::exists(TFileHandlerView::GetOptionsBinFile())) << "the options were saved";
    EXPECT_EQ(qsizetype(window.MainForm()->ProgressPanel()->Max()), Server.Installer.size());
    // Nothing asks the operator whether to close: the window just goes.
    EXPECT_TRUE(window.close());
}

TEST_F(MainWindowUpdateTest, TheOperatorsCheckSaysWhenThereIsNothingNewAndTheAutomaticOneWaitsForTheOption)
{
    Server.Version = "0.0.1";
    Parts().Options->SetOnlineUpdateActive(false);
    TMainWindowSetup setup = MainWindowSupport::OfflineSetup();
    setup.OnlineUpdateDelayMs = 0;
    StartWithUpdates(setup);
    TestSupport::ProcessEventsFor(300);
    EXPECT_EQ(Server.Requests, 0) << "the option is off";

    // The settings page's button; a second press while it runs does nothing.
    emit Parts().Hubs->AufNeueUpdatesPruefenRequested(nullptr);
    emit Parts().Hubs->AufNeueUpdatesPruefenRequested(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !Questions.Messages.isEmpty(); }, ServiceTestSupport::LongWait));
    EXPECT_EQ(Questions.Messages, QStringList{QStringLiteral("Es liegen keine neuen Updates vor")});
    EXPECT_EQ(Server.Requests, 1);
    EXPECT_TRUE(Questions.Asked.isEmpty());
    EXPECT_TRUE(ExitCodes.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Mark()));
}

// The log-in autostart entry is made at start for this program when the
// option is set, and goes when the settings switch it off.
TEST_F(MainWindowTest, TheAutostartEntryFollowsTheOptionFromTheStartOn)
{
    const QString entry = TAutostartEntry::EntryPath();
    QFile::remove(entry);
    Parts().Options->SetRunWithWindows(true);
    TMainWindowSetup setup = MainWindowSupport::OfflineSetup();
    setup.ExePath = QStringLiteral("/opt/quorvex/Quorvex");
    Start(setup);
    ASSERT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(TestSupport::ReadFile(entry).contains("Exec=/opt/quorvex/Quorvex\n"));
    Parts().Options->SetRunWithWindows(false);
    MyEventHandler->UpdateOptions(nullptr, false);
    EXPECT_FALSE(QFileInfo::exists(entry));
}

} // namespace

#include "MainWindowTest.moc"
