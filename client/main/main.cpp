// The operator's desktop client: one instance per user; a second start brings
// the running one's window up and ends.
#include "client/mainwindow/DrawnIcons.h"
#include "client/mainwindow/MainFrm.h"
#include "client/model/ClientInstance.h"
#include "client/model/ClientStartUp.h"
#include "client/ui/FontsUtils.h"
#include "client/ui/FormQuestions.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "core/BaseManagers.h"
#include "core/FileRegistryUtils.h"
#include "core/FolderDefs.h"
#include "core/MyApplicationUtils.h"
#include "core/RunsUtils.h"
#include "messaging/BDTImportGlobals.h"
#include "platform/MemoryRelease.h"
#include "platform/SingleInstance.h"

#include <QApplication>

namespace {

// Serves both as the application name and as the key of the single instance.
const QString InstanceName = QStringLiteral("Quorvex");
// Handed to Acquire and compared again in ShowRequested, so the two uses must stay the same text.
const QString WindowName = QStringLiteral("TfrmMain");

int RunClient(QApplication& App, TSingleInstance& Instance)
{
    TClientStartUp client;
    CreateBDTImportGlobals();
    TFormQuestions questions;
    client.SetQuestions(&questions);
    TImageList images(FolderDefs::ImagesFolder);
    images.SetDrawIcon([](const QString& Name) { return DrawnIcons::Draw(Name); });
    MyControlsUtils::SetImageList(&images);
    int exitCode = 0;
    {
        // The inner block destroys the window before the image list is withdrawn and the import
        // globals are freed.
        TfrmMain window(client.Parts());
        QObject::connect(&Instance, &TSingleInstance::ShowRequested, &window, [&window](const QString& Name) {
            if (Name == WindowName)
                window.BringToFront();
        });
        // Queued, so quit runs from the event loop after the code that emitted Finished has
        // returned.
        QObject::connect(&window, &TfrmMain::Finished, &App, &QApplication::quit, Qt::QueuedConnection);
        window.show();
        exitCode = App.exec();
    }
    // The image list is a local of this function, so the shared pointer is cleared before the list
    // is destroyed.
    MyControlsUtils::SetImageList(nullptr);
    FreeBDTImportGlobals();
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    MemoryRelease::KeepFreedMemoryForReuse();
    QApplication app(argc, argv);
    QApplication::setApplicationName(InstanceName);
    TSingleInstance instance(InstanceName);
    {
        // Asked before the managers, fonts and registries are created: a start that does not get
        // the instance returns 0 with nothing to tear down.
        TFormQuestions questions;
        if (!ClientInstance::Acquire(instance, WindowName, questions))
            return 0;
    }
    // The window hides to the tray; the program ends through the window's Finished.
    QApplication::setQuitOnLastWindowClosed(false);

    CreateBaseManagers();
    FontsUtils::InstallFontSubstitutes();
    FontsUtils::CreateApplicationFonts();
    BaseManagers::CreateOnce(MyApplicationManager);
    MyApplicationManager->CheckFolder();
    BaseManagers::CreateOnce(RunsManager);
    FileRegistryUtils::CreateRegistriesList();

    const int exitCode = RunClient(app, instance);

    // The registries are made last and freed first, while the base managers are made first and
    // freed last. RunClient has returned by now, so its window and client are already gone.
    FileRegistryUtils::FreeRegistriesList();
    FontsUtils::FreeApplicationFonts();
    BaseManagers::Free(RunsManager);
    BaseManagers::Free(MyApplicationManager);
    FreeBaseManagers();
    return exitCode;
}
