// Test entry point: every test executable runs inside a Qt application object on
// the main thread (the programs' one event loop) and in a private, throw-away
// home so that no test touches the real user's folders.
#include <gtest/gtest.h>

#include "core/BaseManagers.h"
#include "platform/Folders.h"
#include "tests/support/ListIndexErrorCheck.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#ifdef QUORVEX_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quorvex-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toLocal8Bit();
    const struct { const char* name; const char* sub; } dirs[] = {
        {"HOME", ""},
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_STATE_HOME", "/.local/state"},
        {"XDG_RUNTIME_DIR", "/run"},
    };
    for (const auto& d : dirs) {
        const QByteArray path = root + d.sub;
        QDir().mkpath(QString::fromLocal8Bit(path));
        setenv(d.name, path.constData(), 1);
    }
    QFile::setPermissions(QString::fromLocal8Bit(root + "/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_DATA_DIRS", (root + "/.local/share-system").constData(), 1);
    setenv("XDG_CONFIG_DIRS", (root + "/.config-system").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    TestApplication app(argc, argv);
    // Trigger and marker files of the tests go to a program folder of their
    // own, never beside the test binary.
    const QString programFolder = home.path() + QStringLiteral("/program");
    QDir().mkpath(programFolder);
    Folders::OverrideProgramFolder(programFolder);
    CreateBaseManagers();

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ListIndexErrorCheck::TListener);
    const int result = RUN_ALL_TESTS();
    FreeBaseManagers();
    return result;
}
