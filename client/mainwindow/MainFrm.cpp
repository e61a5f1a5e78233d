/*
 * Takes the main window from construction to the end of the program. The constructor wires timers,
 * hub signals and callbacks; the first show builds the tray and places the window, then starts a
 * single-shot timer whose handler, StartUp, ends the loading state and starts the connector and
 * the periodic timers. What views raise comes in through the hub signals and goes out as editors,
 * messages or calls on the switchboard; protocol entries come in through event(). A close passes
 * closeEvent, which refuses it while loading, turns it into hiding, or hands over to Finish for
 * saving. FFinished records that the final saving was started, so that a later close event is
 * simply accepted.
 */
#include "client/mainwindow/MainFrm.h"

#include "client/editors/EditPatientFrm.h"
#include "client/editors/EditSendJobFrm.h"
#include "client/editors/EditTeilnehmerFrm.h"
#include "client/mainwindow/DrawnIcons.h"
#include "client/mainwindow/ExtraMenuItemsUtils.h"
#include "client/mainwindow/MainForm.h"
#include "client/model/AccessDataUtils.h"
#include "client/model/AutostartEntry.h"
#include "client/model/ClientSwitchboard.h"
#include "client/model/HubSignals.h"
#include "client/model/OnlineUpdateCheck.h"
#include "client/model/SendJobOrderUtils.h"
#include "client/model/Verbindungstest.h"
#include "client/ui/DesktopHooks.h"
#include "client/ui/ModalQuestions.h"
#include "client/ui/TabKeyRouter.h"
#include "client/ui/WidgetPlacement.h"
#include "core/ApplicationUtils.h"
#include "core/FileRegistryUtils.h"
#include "core/FilesAndFoldersUtils.h"
#include "core/FolderDefs.h"
#include "core/GlobalDefines.h"
#include "core/LoggerUtils.h"
#include "core/ProcessUtils.h"
#include "core/ProtocolUtils.h"
#include "core/RunsUtils.h"
#include "messaging/BDTAppManagerUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/FileHandlerViewUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/OptionsUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "messaging/WatchManagerUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "platform/NetworkInfo.h"
#include "platform/ShellUtils.h"
#include "platform/WindowMessages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

// Upper limits for the size FormShow gives the window, and the assumed screen area when Qt reports
// no screen at all.
constexpr int DefaultWidth = 1550;
constexpr int DefaultHeight = 907;

// Texts are dropped silently while no ProtocolManager exists, so callers need no check of their
// own.
void Report(TProtocolType Type, const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

void Trace(const QString& Text)
{
    if (Logger && Logger->Active)
        Logger->WriteWithLevel(Text);
}

// The program's own version with every trailing ".0" cut: "1.2.0.0" gives
// "1.2", "1.0.0.0" gives "1".
QString VersionText()
{
    return ShellUtils::VersionText(quint8(QUORVEX_VERSION_MAJOR), quint8(QUORVEX_VERSION_MINOR),
                                   quint8(QUORVEX_VERSION_PATCH), quint8(QUORVEX_VERSION_BUILD), true);
}

// Without an ApplicationManager the answer is false for every state; closeEvent then never sees a
// loading state that would block it.
bool HasState(TApplicationState State)
{
    return ApplicationManager && ApplicationManager->HasApplicationState({State});
}

// Changes two things here: a close ends the program instead of hiding the window, and the caption
// shows the memory in use.
bool DeveloperMode()
{
    return ApplicationManager && ApplicationManager->IsTeamFeldrumRechner();
}

} // namespace

// FOnlineUpdate starts as null because it needs the version text, which is only computed in the
// body. The objects created with this as parent are deleted by the base class destructor, so they
// outlive the unique_ptr members: the switchboard is gone before the main form is.
TfrmMain::TfrmMain(const TClientParts& Parts, const TMainWindowSetup& Setup, QWidget* Parent)
    : QMainWindow(Parent), FParts(Parts), FSetup(Setup),
      FSwitchboard(std::make_unique<TClientSwitchboard>(Parts)),
      FVerbindungstest(std::make_unique<TVerbindungstest>(Parts)), FMainForm(new TMainForm(Parts, this)),
      FTimerIniApplication(new QTimer(this)), FTimerSave(new QTimer(this)),
      FTimerUpdateCaption(new QTimer(this)), FTimerOnlineUpdates(new QTimer(this)), FOnlineUpdate(nullptr),
      FExtraMenuItems(new TExtraMenuItemsManager(this))
{
    setObjectName(QStringLiteral("TfrmMain"));
    TabKeyRouter::Serve(this);
    // The wrong-password beep and the wait cursor of file loads and sorts.
    DesktopHooks::Install();
    // asLoading stays set until StartUp removes it, and closeEvent refuses every close up to then.
    if (ApplicationManager)
        ApplicationManager->SetApplicationStates({asLoading, asFormCreate});
    // The leading :: picks the free function above. Without it the member of the same name would
    // be called and return the still empty FVersionText.
    FVersionText = ::VersionText();
    FOnlineUpdate = new TOnlineUpdateCheck(FParts, FVersionText, this);
    setWindowTitle(QStringLiteral("Quorvex"));
    setWindowIcon(DrawnIcons::TrayIcon(DrawnIcons::TTrayState::Red));
    setMinimumSize(870, 535);
    setCentralWidget(FMainForm);
    // Decides three things later: whether CreateTray makes an icon, whether a close may merely
    // hide the window, and whether StartUp may hide it.
    FTrayAvailable = FSetup.TrayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());

    if (Logger && FolderDefs::IsSet(FolderDefs::ProtocolFolder)) {
        // A new file per start, named by the start time, as the service's:
        // lines go out as they come and nothing is rewritten.
        Logger->SetLogFileMode(LogFileModeFile);
        Logger->CheckActive(ApplicationUtils::GetApplicationFolder() + QStringLiteral("/Quorvex.exe.log"),
                            FolderDefs::ProtocolFolder + QStringLiteral("/Quorvex.exe.log.txt"));
        Logger->WriteEmptyRow();
        Trace(QString(75, QLatin1Char('-')));
        Trace(QStringLiteral("Start Quorvex..."));
    }
    // Entries of every thread arrive here as posted events.
    if (ProtocolManager)
        ProtocolManager->SetMainFormWindow(this);
    WireHubs();
    // Views and editors refuse what needs the service while it is away, so a
    // change that still could not be sent is news the operator must get. It
    // is shown once its sender has returned (a page that goes, a socket
    // handler), each text once, one message at a time.
    connect(FSwitchboard.get(), &TClientSwitchboard::NotSent, this, [this](const QString& Text) {
        // Only texts still waiting are compared. A, B, A before the timer fires gives one message
        // with A and B; an A that comes after that message was shown is told again. Each signal
        // queues its own call of ShowNotSent, and the surplus calls find an empty list and do
        // nothing.
        if (!FNotSentTexts.contains(Text))
            FNotSentTexts << Text;
        QTimer::singleShot(0, this, &TfrmMain::ShowNotSent);
    });

    // Not started here but at the end of FormShow, so StartUp runs only after the window was shown
    // for the first time.
    FTimerIniApplication->setSingleShot(true);
    connect(FTimerIniApplication, &QTimer::timeout, this, &TfrmMain::StartUp);
    FTimerSave->setInterval(FSetup.SaveIntervalMs);
    connect(FTimerSave, &QTimer::timeout, this, &TfrmMain::SaveTimerTick);
    FTimerUpdateCaption->setInterval(FSetup.CaptionIntervalMs);
    connect(FTimerUpdateCaption, &QTimer::timeout, this, &TfrmMain::UpdateCaption);
    // Needs FOnlineUpdate, so it must stay behind the line that creates it.
    WireOnlineUpdate();

    auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refresh, &QShortcut::activated, FMainForm, &TMainForm::RefreshViews);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    connect(FMainForm, &TMainForm::ShutDownRequested, this, [this] { close(); });
    FExtraMenuItems->CreateActions(this);
    if (RunsManager && FolderDefs::IsSet(FolderDefs::ProtocolFolder))
        RunsManager->Run(FolderDefs::ProtocolFolder, QStringLiteral("Quorvex"));
}

// The callbacks in the global handlers hold this window or the connector and would be called on a
// dead object if they stayed. Editors are children, deleted by the base class destructor after the
// members are gone; their destroyed signal would still reach the lambda that erases from FEditors,
// hence the disconnect.
TfrmMain::~TfrmMain()
{
    StopAllTimers();
    DesktopHooks::Remove();
    if (MyEventHandler) {
        // A default-constructed value of the field's own type empties the callback, and the line
        // stays right if that type changes.
        MyEventHandler->OnIsServiceConnected = decltype(MyEventHandler->OnIsServiceConnected){};
        MyEventHandler->OnMainformPosition = decltype(MyEventHandler->OnMainformPosition){};
        MyEventHandler->OnDoMouseMove = decltype(MyEventHandler->OnDoMouseMove){};
    }
    if (SameEventHandler)
        SameEventHandler->OnServiceConnected = decltype(SameEventHandler->OnServiceConnected){};
    if (BDTAppManager)
        BDTAppManager->OnNewBDTPatient = {};
    // Open editors go with the window; their going must not reach the map.
    for (auto& [key, editor] : FEditors)
        if (editor)
            QObject::disconnect(editor, nullptr, this, nullptr);
    FEditors.clear();
}

void TfrmMain::ShowNotSent()
{
    // An open message shows what came meanwhile once the operator closed it.
    if (FShowingNotSent)
        return;
    // Calls that arrive while a message is open return at the check above; their texts are not
    // lost, because the loop below looks at the list again after each message.
    FShowingNotSent = true;
    while (!FNotSentTexts.isEmpty()) {
        const QString text = FNotSentTexts.join(QLatin1Char('\n'));
        // Cleared before the message is shown, not after: texts added while it is open then form
        // the next message instead of being wiped unseen.
        FNotSentTexts.clear();
        FMainForm->ShowMessageEx(text);
    }
    FShowingNotSent = false;
}

// Runs once, from the constructor. The callbacks in the two event handlers are set even when there
// are no hubs; the signal connections need them and are skipped without.
void TfrmMain::WireHubs()
{
    THubSignals* hubs = FParts.Hubs;
    TServiceConnector* connector = FParts.Connector;
    if (MyEventHandler) {
        // Captures the connector pointer, not the window. A null connector counts as not
        // connected.
        MyEventHandler->OnIsServiceConnected = [connector](void*) {
            return connector && connector->Connected();
        };
        MyEventHandler->OnMainformPosition = [this](void*) { return pos(); };
        MyEventHandler->OnDoMouseMove = [](void*, int X, int Y) { QCursor::setPos(X, Y); };
    }
    if (SameEventHandler)
        SameEventHandler->OnServiceConnected = [connector](void*) {
            return connector && connector->Connected();
        };
    if (!hubs)
        return;
    // Only the row's ID is passed on, here and in the two handlers below, so an open editor's key
    // does not depend on how long the object lives.
    connect(hubs, &THubSignals::EditPatientRequested, this, [this](void*, TPatient* Patient) {
        if (Patient)
            OpenEditor(TEditorKind::Patient, Patient->ID());
    });
    connect(hubs, &THubSignals::EditSendJobRequested, this, [this](void*, TSendJob* SendJob) {
        if (SendJob)
            OpenEditor(TEditorKind::SendJob, SendJob->ID());
    });
    connect(hubs, &THubSignals::EditTeilnehmerRequested, this, [this](void*, TTeilnehmer* Teilnehmer) {
        if (Teilnehmer)
            OpenEditor(TEditorKind::Teilnehmer, Teilnehmer->ID());
    });
    // The folder watch is set up again only when the sender says the change concerns it; other
    // option changes leave it running.
    connect(hubs, &THubSignals::OptionsUpdated, this, [](void*, bool ChangeWatchManager) {
        if (ChangeWatchManager && WatchManager)
            WatchManager->InitialisizeWatch();
    });
    connect(hubs, &THubSignals::ShutDownRequested, this, [this] { close(); });
    connect(hubs, &THubSignals::MainFormSetFocusRequested, this, [this] { activateWindow(); });
    connect(hubs, &THubSignals::ShellExecuteRequested, this, &TfrmMain::ShellExecute);
    connect(hubs, &THubSignals::VerbindungstestRequested, this,
            [this](void*, TTeilnehmer* Teilnehmer) { FVerbindungstest->Start(Teilnehmer); });
    connect(hubs, &THubSignals::VerbindungstestDone, this, [this](TTeilnehmer* Teilnehmer, bool Ok) {
        // A reason is looked up only for a failed test with a known participant; otherwise
        // OutcomeText gets an empty one.
        const QString text = TVerbindungstest::OutcomeText(
            Ok, Teilnehmer && !Ok ? FVerbindungstest->Reason(Teilnehmer->ID()) : QString());
        // Told over the participant's editor that started the test.
        TellOver(Teilnehmer ? EditorOf(TEditorKind::Teilnehmer, Teilnehmer->ID()) : nullptr, text);
    });
    // Asked once the page that raised it has returned.
    connect(hubs, &THubSignals::ServicePasswordChangeRequested, this, &TfrmMain::ChangeServicePassword,
            Qt::QueuedConnection);
    connect(hubs, &THubSignals::ServiceConnectionStateChanged, this, &TfrmMain::ServiceConnectionChanged);
    connect(hubs, &THubSignals::WartenShown, FMainForm, &TMainForm::ShowWarten);
    connect(hubs, &THubSignals::MessageShown, this, [this](const QByteArray& Info) {
        // The service tells the end of a fetch this way: it takes the place
        // of the note that the fetch runs instead of opening over it.
        if (FParts.Questions)
            FParts.Questions->CloseMessage(SendJobOrderUtils::AbrufLaeuft);
        // The operator who waits in an editor (the participant's, after a
        // manual fetch) reads it there, and the editor does not fall behind
        // this window.
        TellOver(EditorInFront(), CodePage::AnsiToUnicode(Info));
    });
}

// Hash is passed on as it came. Without a way to ask, or with an answer other than Yes, nothing
// changes and nothing is told; a refusal by the switchboard is told to the operator.
void TfrmMain::ChangeServicePassword(const QByteArray& Hash)
{
    if (!FParts.Questions ||
        FParts.Questions->ShowYesNo(this, AccessDataUtils::ServicePasswordQuestion) != TModalQuestions::Yes)
        return;
    // Looked at after the answer: the service may have gone meanwhile.
    if (!FSwitchboard->ChangeServicePassword(Hash))
        FMainForm->ShowMessageEx(AccessDataUtils::ServicePasswordNotChanged);
}

void TfrmMain::ServiceConnectionChanged()
{
    TServiceConnector* connector = FParts.Connector;
    if (!connector || !FParts.Options)
        return;
    if (connector->LoggedIn()) {
        // A successful login forgets the refused password, so the same one is reported again if
        // the service refuses it later on.
        FRefusedPasswordShown.clear();
        return;
    }
    // Said once per refused password; it comes from the socket's handler,
    // so the message waits until that has returned.
    const QByteArray refused = FParts.Options->ServicePasswort();
    if (!connector->PasswordRefused() || refused == FRefusedPasswordShown)
        return;
    // Remembered before the message is queued, not when it is shown: a second state change in
    // between finds the same password and queues no second message.
    FRefusedPasswordShown = refused;
    QTimer::singleShot(0, this,
                       [this] { FMainForm->ShowMessageEx(AccessDataUtils::ServicePasswordRefused); });
}

// Qt sends a show event each time the window comes back from the tray. The counter lets FormShow
// run for the first one only; a repeat would add a second tray icon and start StartUp again.
void TfrmMain::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    if (FFormShowCounter++ == 0)
        FormShow();
}

// Order matters: the tray actions must exist before UpdateTrayActions, and the saved placement
// must be loaded before the bounds are worked out from geometry(). StartUp is only scheduled here,
// so the window can appear before the slower work begins.
void TfrmMain::FormShow()
{
    if (ApplicationManager)
        ApplicationManager->IncludeApplicationState(asFormShow);
    CreateTray();
    // The registry below gets a plain pointer to this object. FPlacement is declared before
    // FFileRegistry in the class, so it is destroyed after it; keep that order.
    FPlacement = std::make_unique<TWidgetPlacement>(this, QStringLiteral("frmMain"));
    FFileRegistry = std::make_unique<TFileRegistry>(FPlacement.get(), true, true);
    FFileRegistry->Open();
    FFileRegistry->LoadWindow();
    // Only the position and state survive a restart; the size is the client's
    // own, but never more than the screen has room for.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, DefaultWidth, DefaultHeight);
    // On a work area of 1366 x 728 this gives 1366 x 728; on 1920 x 1040 the full 1550 x 907.
    const QSize size(std::min(DefaultWidth, area.width()), std::min(DefaultHeight, area.height()));
    // Lowers the minimum of 870 x 535 on a smaller screen; Qt would otherwise enlarge the window
    // beyond the area again.
    setMinimumSize(std::min(minimumWidth(), area.width()), std::min(minimumHeight(), area.height()));
    QRect bounds(FFileRegistry->WindowPosExist() ? geometry().topLeft() : QPoint(), size);
    if (!FFileRegistry->WindowPosExist())
        bounds.moveCenter(area.center());
    // QRect::right() is the last column inside, hence the + 1. With an area from 0 to 1919 and a
    // width of 1550 the largest left edge is 1919 - 1550 + 1 = 370, so a saved 600 becomes 370.
    // std::clamp needs its upper limit not below the lower one, which holds because the size was
    // cut to the area before.
    bounds.moveLeft(std::clamp(bounds.left(), area.left(), area.right() - bounds.width() + 1));
    bounds.moveTop(std::clamp(bounds.top(), area.top(), area.bottom() - bounds.height() + 1));
    // A window restored as maximized keeps that state; setting a geometry would work against it.
    if (!isMaximized())
        setGeometry(bounds);
    UpdateTrayActions();
    UpdateCaption();
    if (ApplicationManager)
        ApplicationManager->ExcludeApplicationState(asFormShow);
    FTimerIniApplication->start(FSetup.StartUpDelayMs);
}

// The menu and its actions are built even without a tray, so TrayMenu() is valid after the first
// show. FTrayIcon stays null in that case, and the other methods test for it.
void TfrmMain::CreateTray()
{
    FTrayMenu = new QMenu(this);
    FActShowForm = FTrayMenu->addAction(QStringLiteral("Anzeigen"), this, &TfrmMain::BringToFront);
    FActHideForm = FTrayMenu->addAction(QStringLiteral("Verbergen"), this, [this] { hide(); });
    FTrayMenu->addSeparator();
    FTrayMenu->addAction(QStringLiteral("Info"));
    FTrayMenu->addSeparator();
    FTrayMenu->addAction(QStringLiteral("Abbrechen"));
    FTrayMenu->addSeparator();
    FActShutDown = FTrayMenu->addAction(QStringLiteral("Beenden"), this, &TfrmMain::ShutDown);
    if (!FTrayAvailable)
        return;
    FTrayIcon = new QSystemTrayIcon(DrawnIcons::TrayIcon(DrawnIcons::TTrayState::Yellow), this);
    FTrayIcon->setToolTip(QStringLiteral("Quorvex"));
    FTrayIcon->setContextMenu(FTrayMenu);
    // Opens the menu on a plain click or double click too; the context click is already served by
    // setContextMenu.
    connect(FTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
        if (Reason == QSystemTrayIcon::Trigger || Reason == QSystemTrayIcon::DoubleClick)
            FTrayMenu->popup(QCursor::pos() - QPoint(20, 0));
    });
    FTrayIcon->show();
}

// Called after each change of the loading state. Hiding and ending are disabled while loading, in
// line with closeEvent, which would refuse to end then. Once a shutdown is wanted, actions and
// icon stay as they are.
void TfrmMain::UpdateTrayActions()
{
    if (ApplicationManager && ApplicationManager->WantShutDown())
        return;
    const bool loading = HasState(asLoading);
    if (FActHideForm)
        FActHideForm->setEnabled(!loading);
    if (FActShutDown)
        FActShutDown->setEnabled(!loading);
    // Yellow while the client starts, red once it runs.
    if (FTrayIcon)
        FTrayIcon->setIcon(
            DrawnIcons::TrayIcon(loading ? DrawnIcons::TTrayState::Yellow : DrawnIcons::TTrayState::Red));
}

// Runs once, from the single-shot timer. The order is deliberate: classes and options first, then
// what reads them (autostart, main form, folder watch), then the connector, and the periodic
// timers last. An exception in the first block skips only the rest of that block; the start goes
// on.
void TfrmMain::StartUp()
{
    try {
        Report(ptInfo, QStringLiteral("ApplicationPath = ") + ApplicationUtils::GetApplicationFolder());
        Report(ptInfo, QStringLiteral("ProgramData = ") + FolderDefs::DataFolder);
        if (FileHandlerView)
            FileHandlerView->LoadClasses();
        if (TOptions* options = FParts.Options) {
            // A folder already set in the options is left alone; the default applies only when
            // none is set and the data folder is known.
            if (options->BDTImportFolder().isEmpty() && FolderDefs::IsSet(FolderDefs::DataFolder)) {
                options->SetBDTImportFolder(FolderDefs::DataFolder + QStringLiteral("/BDTImport"));
                FilesAndFoldersUtils::ForceFolder(options->BDTImportFolder());
            }
            options->SetLocalIP(NetworkInfo::FirstIPv4Address());
        }
    } catch (const std::exception& e) {
        Report(ptException, QStringLiteral("TimerIniApplicationTimer... ") + QString::fromUtf8(e.what()));
    }
    // Whatever failed above, the loading state ends: else no close would ever be allowed.
    if (ApplicationManager)
        ApplicationManager->ExcludeApplicationState(asLoading);
    Report(ptInfo, QStringLiteral("Initialisierung beendet..."));
    UpdateTrayActions();
    // After the options are read: the entry follows RunWithWindows from now on.
    FAutostart = new TAutostartEntry(
        FParts, FSetup.ExePath.isEmpty() ? QCoreApplication::applicationFilePath() : FSetup.ExePath, this);
    FAutostart->Apply();

    FMainForm->Initialisize();
    if (ApplicationManager)
        ApplicationManager->IncludeApplicationState(asInitialisize);
    // The caption shows the current patient, so it is rebuilt at once instead of at the next tick
    // of the caption timer.
    if (BDTAppManager)
        BDTAppManager->OnNewBDTPatient = [this](TPersistent*) { UpdateCaption(); };
    if (WatchManager) {
        WatchManager->InitialisizeTimer();
        WatchManager->InitialisizeWatch();
    }
    // First run of this account: the password the service holds from its own
    // first start, so that a new installation logs in without a typed one.
    if (FFileRegistry && !FFileRegistry->ReadBool(QStringLiteral("WasRunning"), false)) {
        // Has to happen before the connector is started below, so that the first login already
        // uses this password.
        if (FParts.Options)
            FParts.Options->SetServicePasswort(OptionsDefaults::DefaultPasswordHash());
        FFileRegistry->WriteBool(QStringLiteral("WasRunning"), true);
        // Written to disk right away. If the program ended abnormally before Finish with the mark
        // unsaved, the next start would count as the first one again and overwrite a password set
        // since.
        TFileRegistry::SaveRegistriesList();
    }
    if (TServiceConnector* connector = FParts.Connector) {
        connector->InitialisizeSocket();
        connector->StartConnectTimer(FSetup.FirstConnectMs, FSetup.ConnectIntervalMs);
    }
    FTimerUpdateCaption->start();
    FTimerSave->start();
    // Fires once per start; WireOnlineUpdate makes this timer single-shot.
    FTimerOnlineUpdates->start(FSetup.OnlineUpdateDelayMs);
    // Hidden only where the tray can bring the window back.
    if (FParts.Options && FParts.Options->HideAfterRun() && FTrayAvailable)
        hide();
    UpdateCaption();
    emit Started();
}

// Classes are written only when something changed, so an idle client does not rewrite them at
// every tick. An abnormal end loses about one interval of changes, 30 seconds by default.
void TfrmMain::SaveTimerTick()
{
    if (FileHandlerView && FileHandlerView->IsClassesChanged())
        FileHandlerView->SaveClasses();
    if (Logger && Logger->Active)
        Logger->SaveToFile();
}

// Builds the whole title anew each time, so it can be called at any moment. With version 1.2 it
// starts as "Quorvex  (V 1.2) ", followed by the first Mandant's display text, the memory size in
// developer mode and the current patient, each only if present.
void TfrmMain::UpdateCaption()
{
    QString caption = QStringLiteral("Quorvex  (V ") + FVersionText + QStringLiteral(")");
    caption +=
        QLatin1Char(' ') +
        (FParts.Mandanten ? CodePage::AnsiToUnicode(FParts.Mandanten->DisplayFirstMandant()) : QString());
    if (DeveloperMode())
        caption += QStringLiteral(" (Speicher: ") +
                   FilesAndFoldersUtils::ByteSizeToText(ProcessUtils::GetProcessMemorySize()) +
                   QLatin1Char(')');
    if (BDTPatient)
        caption += QLatin1Char(' ') + CodePage::AnsiToUnicode(BDTPatient->DisplayString());
    setWindowTitle(caption);
}

// Reached from Finish, EndForUpdate and the destructor, so it may run more than once; stopping an
// idle QTimer does nothing. Since the destructor calls it, the connector must outlive this window.
void TfrmMain::StopAllTimers()
{
    FTimerIniApplication->stop();
    FTimerSave->stop();
    FTimerUpdateCaption->stop();
    FTimerOnlineUpdates->stop();
    if (FParts.Connector)
        FParts.Connector->StopConnectTimer();
}

void TfrmMain::ShutDown()
{
    // Stays set once requested: if closeEvent refuses because the client is still loading, the
    // next ordinary close ends the program. close() also delivers its event to a hidden window, so
    // this works from the tray.
    FWantShutDown = true;
    close();
}

void TfrmMain::BringToFront()
{
    // Also leaves the minimized and the maximized state, so the window comes back in its normal
    // size.
    showNormal();
    raise();
    activateWindow();
}

bool TfrmMain::CloseForGood()
{
    // Without a tray a hidden window could not be reached again.
    return FWantShutDown || DeveloperMode() || !FTrayAvailable;
}

// Four cases, tested in this order: already finished, accept at once; still loading, refuse; not
// meant for good, hide instead; else accept and save through Finish.
void TfrmMain::closeEvent(QCloseEvent* Event)
{
    if (FFinished) {
        Event->accept();
        return;
    }
    if (HasState(asLoading)) {
        Trace(QStringLiteral(
            "FormCloseQuery... Applikation befindet sich im Ladezustand und kann nicht beendet "
            "werden!"));
        Event->ignore();
        return;
    }
    if (!CloseForGood()) {
        Event->ignore();
        hide();
        return;
    }
    Event->accept();
    Finish();
}

// The one place for an ordinary end of the program. Its order counts: editors close and the
// window's place is taken over before the registries are written, and the log is saved near the
// end so that it holds the lines of the steps before.
void TfrmMain::Finish()
{
    // Set first: a close event that arrives while the steps below run is accepted by closeEvent
    // and does not start a second Finish.
    FFinished = true;
    StopAllTimers();
    // Closed first: an editor keeps its place when it closes, and the ini
    // files are written below.
    for (auto& [key, editor] : FEditors)
        if (editor)
            editor->close();
    if (FTrayIcon)
        FTrayIcon->hide();
    if (FileHandlerView)
        FileHandlerView->SaveClasses();
    try {
        if (ApplicationManager)
            ApplicationManager->IncludeApplicationState(asClosing);
        Trace(QStringLiteral("Ini-Datei wird gespeichert..."));
        if (FFileRegistry)
            FFileRegistry->SaveWindow();
    } catch (const std::exception& e) {
        Report(ptException, QStringLiteral("FormCloseQuery... ") + QString::fromUtf8(e.what()));
    }
    // Outside the try block, so the registries are written even when saving the window's place
    // failed.
    TFileRegistry::SaveRegistriesList();

    if (ApplicationManager)
        ApplicationManager->IncludeApplicationState(asFormClose);
    if (RunsManager && FolderDefs::IsSet(FolderDefs::ProtocolFolder))
        RunsManager->Stop(FolderDefs::ProtocolFolder);
    // Needs the operator's option, a ProtocolManager and a protocol folder. The file name carries
    // no seconds, so two saves within the same minute get the same name.
    if (FParts.Options && FParts.Options->WantSaveProtocol() && ProtocolManager &&
        FolderDefs::IsSet(FolderDefs::ProtocolFolder))
        ProtocolManager->SaveProtocol(
            FolderDefs::ProtocolFolder + QStringLiteral("/Protocol_") +
            DateFormat::FormatDateTime(QStringLiteral("yyyy_mm_dd-hh_nn"), Clock::Now()) +
            QStringLiteral(".txt"));
    if (Logger && Logger->Active) {
        Logger->Done();
        Logger->SaveToFile();
    }
    emit Finished();
}

// Only WM_Protocol is handled here; other window messages and all other events go to QMainWindow.
// An exception must not escape into Qt's event loop, so it is reported instead, and the message
// counts as handled either way.
bool TfrmMain::event(QEvent* Event)
{
    if (WindowMessages::TWindowMessageEvent* message = WindowMessages::AsWindowMessage(Event)) {
        if (message->Message() != WindowMessages::WM_Protocol)
            return QMainWindow::event(Event);
        try {
            // Ownership of the entry passes from the message to this pointer, so it is freed even
            // when there is no ProtocolManager to take it.
            std::unique_ptr<TProtocolClass> entry = message->TakePayloadAs<TProtocolClass>();
            if (entry && ProtocolManager) {
                TProtocolItem* item = ProtocolManager->AddItem(entry);
                // During a shutdown the entry is still added to the protocol, and so can reach a
                // saved protocol file, but it is no longer shown.
                if (item && !(ApplicationManager && ApplicationManager->WantShutDown()))
                    FMainForm->AddProtocolItem(*item);
            }
        } catch (const std::exception& e) {
            Report(ptException, QStringLiteral("WM_Protocol... ") + QString::fromUtf8(e.what()));
        }
        return true;
    }
    return QMainWindow::event(Event);
}

QWidget* TfrmMain::EditorOf(TEditorKind Kind, const QByteArray& RowID) const
{
    // find() does not insert, unlike operator[], so asking for an editor leaves no empty entry
    // behind. The result is also null when the entry exists but its widget has already been
    // deleted.
    const auto found = FEditors.find({Kind, RowID});
    return found == FEditors.end() ? nullptr : found->second.data();
}

// The key is kind plus row ID, so a patient and a send job with equal IDs get separate editors,
// while a second request for the same row only raises the first one.
void TfrmMain::OpenEditor(TEditorKind Kind, const QByteArray& RowID)
{
    if (QWidget* open = EditorOf(Kind, RowID)) {
        RaiseEditor(open);
        return;
    }
    QWidget* editor = CreateEditor(Kind, RowID);
    if (!editor)
        return;
    // An editor is a window of its own, also when its class forgot to say so.
    if (!editor->isWindow())
        editor->setWindowFlags(editor->windowFlags() | Qt::Window);
    // Qt deletes such a widget later from the event loop, not inside close(). Finish relies on
    // this: it closes editors while walking through FEditors, and their entries are erased only
    // afterwards.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    FEditors[{Kind, RowID}] = editor;
    // Kind and RowID are captured by copy, since the caller's reference is gone by the time the
    // editor closes.
    connect(editor, &QObject::destroyed, this, [this, Kind, RowID] { FEditors.erase({Kind, RowID}); });
    editor->show();
}

void TfrmMain::RaiseEditor(QWidget* Editor)
{
    // Comes first because a widget that was never shown may have no window handle to activate yet.
    Editor->show();
    Editor->raise();
    // Not activateWindow(): an editor counts as active while this window is
    // (its transient parent), so that would leave the keys here.
    if (QWindow* window = Editor->windowHandle())
        window->requestActivate();
}

// Compares native windows, not widgets. When another program has the focus, Qt reports no focus
// window and the result is null, so TellOver falls back to the main form.
QWidget* TfrmMain::EditorInFront() const
{
    const QWindow* focus = QGuiApplication::focusWindow();
    for (const auto& [key, editor] : FEditors)
        if (editor && focus && editor->windowHandle() == focus)
            return editor;
    return nullptr;
}

void TfrmMain::TellOver(QWidget* Editor, const QString& Text)
{
    // Turns null by itself if the editor is deleted while the message is open, which makes the
    // check after the message possible. A missing or hidden editor, or missing Questions, sends
    // the text to the main form.
    const QPointer<QWidget> editor = Editor;
    if (!editor || !editor->isVisible() || !FParts.Questions) {
        FMainForm->ShowMessageEx(Text);
        return;
    }
    FParts.Questions->ShowMessageModal(editor, Text);
    // The message ran the event loop: the editor may have closed meanwhile.
    if (editor)
        RaiseEditor(editor);
}

QWidget* TfrmMain::CreateEditor(TEditorKind Kind, const QByteArray& RowID)
{
    // A factory that is set replaces the client's editors entirely; if it returns null, OpenEditor
    // opens nothing and adds no entry.
    if (FEditorFactory)
        return FEditorFactory(Kind, RowID, this);
    // The client's editors, each a window of its row.
    switch (Kind) {
    case TEditorKind::Patient:
        return new TfrmEditPatient(FParts, RowID, this);
    case TEditorKind::SendJob:
        return new TfrmEditSendJob(FParts, RowID, this);
    case TEditorKind::Teilnehmer:
        return new TfrmEditTeilnehmer(FParts, RowID, this);
    }
    return nullptr;
}

QString TfrmMain::NoProgramText(const QString& FileName)
{
    // suffix() gives the part after the last dot: "Befund.PDF" leads to ".pdf-Dateien", "a.tar.gz"
    // to ".gz-Dateien", and a name without a dot to "diese Art Datei".
    const QString suffix = QFileInfo(FileName).suffix().toLower();
    return QStringLiteral("Die Datei ") + FileName +
           QStringLiteral(" kann nicht angezeigt werden: auf diesem Rechner ist kein Programm für ") +
           (suffix.isEmpty() ? QStringLiteral("diese Art Datei")
                             : QStringLiteral(".") + suffix + QStringLiteral("-Dateien")) +
           QStringLiteral(" eingerichtet.");
}

// An existing file without a parameter is opened by the desktop. The rest, such as a call with a
// parameter, a folder or a web address, goes through ExecuteFile.
void TfrmMain::ShellExecute(const QString& FileName, const QString& Parameter)
{
    // A document (a result's LDT or PDF) goes to the desktop's default program
    // for its type; it is never run itself, even when it came marked executable.
    const QFileInfo info(FileName);
    if (Parameter.isEmpty() && info.isFile()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())))
            FMainForm->ShowMessageEx(NoProgramText(FileName));
        return;
    }
    // Results up to MaxExecuteError mean failure. The error text is fetched directly afterwards,
    // because another system call in between could replace the last error.
    if (ShellUtils::ExecuteFile(0, FileName, Parameter) <= ShellUtils::MaxExecuteError)
        FMainForm->ShowMessageEx(ShellUtils::LastSystemErrorText());
}

void TfrmMain::WireOnlineUpdate()
{
    FTimerOnlineUpdates->setSingleShot(true);
    connect(FTimerOnlineUpdates, &QTimer::timeout, FOnlineUpdate, &TOnlineUpdateCheck::CheckAutomatic);
    if (FParts.Hubs)
        connect(FParts.Hubs, &THubSignals::AufNeueUpdatesPruefenRequested, FOnlineUpdate,
                &TOnlineUpdateCheck::CheckManual);
    // Without Questions nobody can agree, so the answer is no and the update is not installed.
    FOnlineUpdate->CanInstallUpdate = [this](const QString& Version) {
        return FParts.Questions &&
               FParts.Questions->ShowYesNo(this, TOnlineUpdateCheck::InstallQuestion(Version)) ==
                   TModalQuestions::Yes;
    };
    connect(FOnlineUpdate, &TOnlineUpdateCheck::ShowMessage, FMainForm, &TMainForm::ShowMessageEx);
    // The progress display takes 32 bits, so the size is limited first: -1 becomes 0 and
    // 5368709120 (5 GiB) becomes 4294967295. A bare cast would turn the latter into 1073741824, a
    // quarter of the maximum. The position below is limited the same way, so both stay comparable.
    connect(FOnlineUpdate, &TOnlineUpdateCheck::DownloadStarted, FMainForm, [this](qint64 Size) {
        FMainForm->ReadBytesStart(
            static_cast<quint32>(std::clamp<qint64>(Size, 0, std::numeric_limits<quint32>::max())));
    });
    connect(FOnlineUpdate, &TOnlineUpdateCheck::DownloadProgress, FMainForm, [this](qint64 Position) {
        FMainForm->ReadBytesRead(
            static_cast<quint32>(std::clamp<qint64>(Position, 0, std::numeric_limits<quint32>::max())));
    });
    connect(FOnlineUpdate, &TOnlineUpdateCheck::DownloadEnded, FMainForm, &TMainForm::ReadBytesEnd);
    // Queued, so the update check has returned from its own code before the program is taken down.
    connect(FOnlineUpdate, &TOnlineUpdateCheck::EndClientRequested, this, &TfrmMain::EndForUpdate,
            Qt::QueuedConnection);
}

// Takes the place of closeEvent and Finish on this path and does its own saving, without calling
// close().
void TfrmMain::EndForUpdate()
{
    // The installer runs and replaces this program: no close question, no
    // hiding to the tray, but nothing the operator set may be lost.
    StopAllTimers();
    if (FParts.Connector)
        FParts.Connector->DoDisconnect();
    if (FileHandlerView)
        FileHandlerView->SaveClasses();
    Trace(QStringLiteral("Programm wird neu gestartet..."));
    if (Logger && Logger->Active) {
        Logger->Done();
        Logger->SaveToFile();
    }
    // From here on closeEvent accepts any close at once, so one that arrives while the program
    // ends neither hides the window nor runs Finish.
    FFinished = true;
    if (FTrayIcon)
        FTrayIcon->hide();
    if (FSetup.ExitProgram)
        FSetup.ExitProgram(0);
    else
        QCoreApplication::exit(0);
}
