#include "service/ServiceSwitches.h"

#include "platform/ServiceControl.h"
#include "platform/ShellUtils.h"
#include "platform/SystemUsers.h"
#include "service/QuorvexModule.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace ServiceSwitches {

namespace {

QString Unit()
{
    return ServiceControl::UnitName(QString::fromUtf8(TQuorvexService::ServiceName));
}

QString Variable(const char* Name)
{
    return QDir::cleanPath(qEnvironmentVariable(Name));
}

} // namespace

TSwitch Parse(const QStringList& Arguments)
{
    if (Arguments.isEmpty())
        return TSwitch::Run;
    if (Arguments.size() > 1)
        return TSwitch::Invalid;
    const struct
    {
        const char* Word;
        TSwitch Switch;
    } switches[] = {
        {"--install", TSwitch::Install}, {"--uninstall", TSwitch::Uninstall}, {"--help", TSwitch::Help},
        {"-h", TSwitch::Help},           {"--version", TSwitch::Version},
    };
    for (const auto& s : switches)
        if (Arguments.first() == QLatin1String(s.Word))
            return s.Switch;
    return TSwitch::Invalid;
}

namespace {

QString DataFolder()
{
    const QString data = Variable("XDG_DATA_HOME");
    return QDir::isAbsolutePath(data) ? data : QString::fromUtf8(DefaultDataRoot);
}

QString ConfigFolder()
{
    const QString config = Variable("XDG_CONFIG_HOME");
    return QDir::isAbsolutePath(config) ? config : DataFolder() + QStringLiteral("/config");
}

bool IsBelow(const QString& Folder, const QString& Root)
{
    return Folder.startsWith(Root + QLatin1Char('/'));
}

} // namespace

QStringList UnitEnvironment()
{
    const QString data = DataFolder();
    const QString config = ConfigFolder();
    // The service loads its tables into fresh memory at every start, and on a
    // virtual machine each first touch of a small page costs more than
    // reading it: the C library is asked to back its heap with large pages
    // (a hint, ignored where the system or an older library has none).
    return {QStringLiteral("XDG_DATA_HOME=") + data, QStringLiteral("XDG_CONFIG_HOME=") + config,
            QStringLiteral("GLIBC_TUNABLES=glibc.malloc.hugetlb=1")};
}

int Install(const QString& Program, QTextStream& Out, QTextStream& Err)
{
    ServiceControl::TUnitSettings settings;
    settings.Description = QString::fromUtf8(TQuorvexService::DisplayName);
    settings.Program = QFileInfo(Program).absoluteFilePath();
    settings.WorkingFolder = QFileInfo(settings.Program).absolutePath();
    settings.Environment = UnitEnvironment();
    settings.RestartOnFailure = true;
    settings.RestartExitCode = TQuorvexService::ExitRestart;
    // Not root: a client chooses the folders the service reads and deletes
    // files in. It writes into its program folder (its log, the ini file of
    // defaults) and its data folder, which systemd gives it below /var/lib.
    settings.User = QString::fromUtf8(ServiceUser);
    settings.Sandboxed = true;
    settings.WritableFolders = {settings.WorkingFolder};
    const QString data = DataFolder();
    const QString varLib = QStringLiteral("/var/lib");
    if (IsBelow(data, varLib))
        settings.StateFolder = data.mid(varLib.size() + 1);
    else
        settings.WritableFolders.append(data);
    if (!IsBelow(ConfigFolder(), data))
        settings.WritableFolders.append(ConfigFolder());
    QString userError;
    if (!SystemUsers::EnsureSystemUser(settings.User, data, settings.Description, &userError)) {
        Err << "The service could not be installed: " << userError << Qt::endl;
        return TQuorvexService::ExitFailed;
    }
    ServiceControl::TError error;
    if (!ServiceControl::WriteUnitFile(Unit(), settings, &error)) {
        Err << "The service could not be installed: " << error.Text << Qt::endl;
        return TQuorvexService::ExitFailed;
    }
    const QString file = ServiceControl::UnitFolder() + QLatin1Char('/') + Unit();
    Out << "Installed " << Unit() << " (" << file << "), started by hand, run as the user " << settings.User
        << "." << Qt::endl;
    if (settings.StateFolder.isEmpty())
        Out << "Give it its data folder: install -d '" << data << "' && chown -R " << settings.User << ':'
            << settings.User << " '" << data << "'" << Qt::endl;
    Out << "It may write only where that user may: give it the folders of the information system and the "
           "result folders the clients set."
        << Qt::endl;
    if (ServiceControl::Reload(&error)) {
        Out << "Start it with: systemctl start " << Unit() << Qt::endl;
    } else {
        Out << "systemd did not read it (" << error.Text << ")." << Qt::endl
            << "Once systemd runs: systemctl daemon-reload && systemctl start " << Unit() << Qt::endl;
    }
    return TQuorvexService::ExitOk;
}

int Uninstall(QTextStream& Out, QTextStream& Err)
{
    ServiceControl::TError error;
    // An administrator may have enabled it; without systemd there is nothing
    // to disable, so a failure here is no reason to stop.
    ServiceControl::TError ignored;
    ServiceControl::Disable(Unit(), &ignored);
    if (!ServiceControl::RemoveUnitFile(Unit(), &error)) {
        Err << "The service could not be uninstalled: " << error.Text << Qt::endl;
        return TQuorvexService::ExitFailed;
    }
    Out << "Removed " << Unit() << ". A running service goes on until it is stopped (systemctl stop "
        << Unit() << ")." << Qt::endl;
    if (!ServiceControl::Reload(&error))
        Out << "systemd did not take note (" << error.Text << "). Once systemd runs: systemctl daemon-reload"
            << Qt::endl;
    return TQuorvexService::ExitOk;
}

QString Usage(const QString& Program)
{
    return QStringLiteral("Usage: %1             run the service in the foreground\n"
                          "       %1 --install   install it as the systemd service %2\n"
                          "       %1 --uninstall remove that service again\n"
                          "       %1 --help      show this text\n"
                          "       %1 --version   show the version\n")
        .arg(Program, Unit());
}

QString VersionLine()
{
    return QStringLiteral("QuorvexSrv ") +
           ShellUtils::VersionText(QUORVEX_VERSION_MAJOR, QUORVEX_VERSION_MINOR, QUORVEX_VERSION_PATCH,
                                   QUORVEX_VERSION_BUILD, false) +
           QLatin1Char('\n');
}

} // namespace ServiceSwitches
