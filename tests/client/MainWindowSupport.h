#pragma once
// What the main window's tests share: the client's folders below the test's
// home, the drawn icons in an images folder of the test's own, and timers
// short enough for a test.
#include "client/mainwindow/DrawnIcons.h"
#include "client/mainwindow/MainFrm.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "core/BaseManagers.h"
#include "core/FileRegistryUtils.h"
#include "core/FolderDefs.h"
#include "core/MyApplicationUtils.h"
#include "core/RunsUtils.h"

#include <QDir>

#include <gtest/gtest.h>

namespace MainWindowSupport {

// Once per test program: the folders the client writes into, the ini-file
// store, and the icons.
inline void PrepareClient()
{
    static const bool done = [] {
        BaseManagers::CreateOnce(MyApplicationManager);
        MyApplicationManager->CheckFolder();
        BaseManagers::CreateOnce(RunsManager);
        if (!RegistriesList)
            FileRegistryUtils::CreateRegistriesList();
        const QString images = QDir::homePath() + QStringLiteral("/images");
        EXPECT_EQ(DrawnIcons::WriteIconFiles(images), DrawnIcons::Names().size());
        static TImageList list(images);
        MyControlsUtils::SetImageList(&list);
        return true;
    }();
    (void)done;
}

// Start-up at once; the service is tried soon and often, without a tray.
inline TMainWindowSetup FastSetup(int ConnectIntervalMs = 300)
{
    TMainWindowSetup setup;
    setup.TrayAvailable = false;
    setup.StartUpDelayMs = 0;
    setup.FirstConnectMs = 0;
    setup.ConnectIntervalMs = ConnectIntervalMs;
    return setup;
}

// A window that never reaches a service while the test runs.
inline TMainWindowSetup OfflineSetup()
{
    TMainWindowSetup setup = FastSetup();
    setup.FirstConnectMs = 3600000;
    return setup;
}

} // namespace MainWindowSupport
