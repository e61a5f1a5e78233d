#pragma once
// The main of a benchmark program of the desktop client: a widget application
// on the offscreen platform, in a home of the run's own (the client's folders
// as the client tests have them), with the client's base managers.
#include "core/BaseManagers.h"
#include "platform/Folders.h"
#include "platform/MemoryRelease.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>

namespace ClientBenchMain {

// Prepare runs once the application and the managers are there; Finish after
// the benchmarks, while they still are (what the cases made goes there).
inline int Run(int argc, char** argv, const std::function<void()>& Prepare,
               const std::function<void()>& Finish = {})
{
    // As the client's own start does.
    MemoryRelease::KeepFreedMemoryForReuse();
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quorvex-bench-XXXXXX"));
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toLocal8Bit();
    for (const char* sub : {"", "/.local/share", "/.config", "/.cache", "/run"})
        QDir().mkpath(QString::fromLocal8Bit(root + sub));
    QFile::setPermissions(QString::fromLocal8Bit(root + "/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("HOME", root.constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    const QString programFolder = home.path() + QStringLiteral("/program");
    QDir().mkpath(programFolder);
    Folders::OverrideProgramFolder(programFolder);
    CreateBaseManagers();
    if (Prepare)
        Prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (Finish)
        Finish();
    FreeBaseManagers();
    return 0;
}

} // namespace ClientBenchMain
