// The transfer service: runs in the foreground until SIGTERM, SIGINT or SIGHUP
// asks it to stop, or installs and removes its systemd unit.
#include "core/BaseManagers.h"
#include "messaging/PracticeDataGlobals.h"
#include "platform/StopSignals.h"
#include "service/QuorvexModule.h"
#include "service/ServiceManagers.h"
#include "service/ServiceSwitches.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>

namespace {

int RunService(QCoreApplication& app)
{
    int exitCode = TQuorvexService::ExitFailed;
    TStopSignals stopSignals;
    TQuorvexService module(ServiceParts());
    QObject::connect(&stopSignals, &TStopSignals::StopRequested, &module, &TQuorvexService::ServiceStop);
    QObject::connect(&module, &TQuorvexService::Stopped, &app, [&app, &exitCode](int code) {
        exitCode = code;
        app.exit(code);
    });
    module.ServiceCreate();
    if (!module.ServiceStart()) {
        // Delivers the report of why.
        QCoreApplication::sendPostedEvents();
        return TQuorvexService::ExitFailed;
    }
    module.ServiceExecute();
    app.exec();
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    // The protocol goes to standard output: a reader that went away (a pipe
    // closed, a terminal gone) must not end the service before its last save.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList arguments = app.arguments();
    const QString program = arguments.isEmpty() ? QStringLiteral("QuorvexSrv") : arguments.takeFirst();
    switch (ServiceSwitches::Parse(arguments)) {
    case ServiceSwitches::TSwitch::Install:
        return ServiceSwitches::Install(QCoreApplication::applicationFilePath(), out, err);
    case ServiceSwitches::TSwitch::Uninstall:
        return ServiceSwitches::Uninstall(out, err);
    case ServiceSwitches::TSwitch::Help:
        out << ServiceSwitches::Usage(program);
        return TQuorvexService::ExitOk;
    case ServiceSwitches::TSwitch::Version:
        out << ServiceSwitches::VersionLine();
        return TQuorvexService::ExitOk;
    case ServiceSwitches::TSwitch::Invalid:
        err << "Unknown argument: " << arguments.join(QLatin1Char(' ')) << Qt::endl
            << ServiceSwitches::Usage(program);
        return 2;
    case ServiceSwitches::TSwitch::Run:
        break;
    }

    CreateBaseManagers();
    CreatePracticeDataGlobals(TProgramKind::Service);
    CreateServiceManagers();
    const int exitCode = RunService(app);
    FreeServiceManagers();
    FreePracticeDataGlobals();
    FreeBaseManagers();
    return exitCode;
}
