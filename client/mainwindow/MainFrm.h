#pragma once
// The client's main window: runs the start-up sequence, shows the main form,
// owns the long-lived timers (connecting to the service, saving the options,
// the caption), lives in the tray, receives protocol entries from any thread,
// opens one edit window per row and hands what views raise to the service
// connector (through its switchboard) or to the main form.
#include "client/model/ClientStartUp.h"

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class TClientSwitchboard;
class TExtraMenuItemsManager;
class TVerbindungstest;
class TFileRegistry;
class TAutostartEntry;
class TMainForm;
class TOnlineUpdateCheck;
class TWidgetPlacement;

// What differs between the program and a test of the window.
struct TMainWindowSetup
{
    // Whether a tray exists; unset: ask the desktop.
    std::optional<bool> TrayAvailable;
    int StartUpDelayMs = 1000;
    int FirstConnectMs = 2000;
    int ConnectIntervalMs = 10000;
    int SaveIntervalMs = 30000;
    int CaptionIntervalMs = 5000;
    // The automatic update check, once, this long after the start-up sequence.
    int OnlineUpdateDelayMs = 10000;
    // Ends the program after an update's installer started; unset: leaves
    // the event loop with the code.
    std::function<void(int ExitCode)> ExitProgram;
    // The program the log-in autostart entry starts; empty: this one.
    QString ExePath;
};

class TfrmMain : public QMainWindow
{
    Q_OBJECT

public:
    enum class TEditorKind { Patient, SendJob, Teilnehmer };
    using TEditorFactory =
        std::function<QWidget*(TEditorKind Kind, const QByteArray& RowID, QWidget* Parent)>;

    explicit TfrmMain(const TClientParts& Parts, const TMainWindowSetup& Setup = {},
                      QWidget* Parent = nullptr);
    ~TfrmMain() override;

    // The message of a document no program of this desktop opens.
    static QString NoProgramText(const QString& FileName);

    TMainForm* MainForm() const { return FMainForm; }
    TClientSwitchboard* Switchboard() const { return FSwitchboard.get(); }
    bool TrayAvailable() const { return FTrayAvailable; }
    QMenu* TrayMenu() const { return FTrayMenu; }
    QString VersionText() const { return FVersionText; }
    TOnlineUpdateCheck* OnlineUpdate() const { return FOnlineUpdate; }
    // "Ansicht" and "Export" of the window.
    TExtraMenuItemsManager* ExtraMenuItems() const { return FExtraMenuItems; }

    // The tray's "Beenden": the next close ends the program.
    void ShutDown();
    // Shows the window and brings it to the front (the tray's "Anzeigen", a second start).
    void BringToFront();
    void UpdateCaption();

    // Opens the editor of the row, or brings its open editor to the front.
    void OpenEditor(TEditorKind Kind, const QByteArray& RowID);
    QWidget* EditorOf(TEditorKind Kind, const QByteArray& RowID) const;
    // Tests put a stand-in editor here; nullptr: the client's editors.
    void SetEditorFactory(TEditorFactory Factory) { FEditorFactory = std::move(Factory); }

signals:
    // The start-up sequence has run.
    void Started();
    // The window closed for good: the program ends.
    void Finished();

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool event(QEvent* Event) override;

private:
    void FormShow();
    void StartUp();
    void CreateTray();
    void WireHubs();
    void SaveTimerTick();
    void ShowNotSent();
    // The operator's new service password: asked, then the site's.
    void ChangeServicePassword(const QByteArray& Hash);
    // Tells the operator where to type the site's password when the service refused this one.
    void ServiceConnectionChanged();
    void UpdateTrayActions();
    void StopAllTimers();
    bool CloseForGood();
    void Finish();
    QWidget* CreateEditor(TEditorKind Kind, const QByteArray& RowID);
    // Shows the editor in front of this window, with the keys.
    void RaiseEditor(QWidget* Editor);
    // The editor that has the keys now, nullptr when none has.
    QWidget* EditorInFront() const;
    // Tells the text over the editor (when it is shown), which stays in front
    // afterwards; without one over this window.
    void TellOver(QWidget* Editor, const QString& Text);
    void ShellExecute(const QString& FileName, const QString& Parameter);
    void WireOnlineUpdate();
    void EndForUpdate();

    TClientParts FParts;
    TMainWindowSetup FSetup;
    std::unique_ptr<TClientSwitchboard> FSwitchboard;
    std::unique_ptr<TVerbindungstest> FVerbindungstest;
    TMainForm* FMainForm;
    std::unique_ptr<TWidgetPlacement> FPlacement;
    std::unique_ptr<TFileRegistry> FFileRegistry;
    QString FVersionText;
    bool FTrayAvailable = false;
    bool FWantShutDown = false;
    bool FFinished = false;
    bool FShowingNotSent = false;
    QStringList FNotSentTexts;
    QByteArray FRefusedPasswordShown;
    int FFormShowCounter = 0;
    QSystemTrayIcon* FTrayIcon = nullptr;
    QMenu* FTrayMenu = nullptr;
    QAction* FActShowForm = nullptr;
    QAction* FActHideForm = nullptr;
    QAction* FActShutDown = nullptr;
    QTimer* FTimerIniApplication;
    QTimer* FTimerSave;
    QTimer* FTimerUpdateCaption;
    QTimer* FTimerOnlineUpdates;
    TOnlineUpdateCheck* FOnlineUpdate;
    TExtraMenuItemsManager* FExtraMenuItems;
    TAutostartEntry* FAutostart = nullptr;
    std::map<std::pair<TEditorKind, QByteArray>, QPointer<QWidget>> FEditors;
    TEditorFactory FEditorFactory;
};
