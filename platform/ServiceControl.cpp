/*
 * Controls systemd services by running systemctl and by writing unit files itself. The calls check
 * the machine and service name first, then go through Systemctl, which waits for the program and
 * turns its outcome into a bool and an optional TError. Commands and state queries can go to
 * another machine, whereas unit files and drop-ins are written on this one. systemd notices a
 * changed file after Reload, so WriteUnitFile and RemoveUnitFile need one afterwards; Install,
 * Remove and SetRestartOnFailure include it. RunningSandbox reads such a unit file back, and
 * HiddenFolderReason uses the result to explain why a folder is out of reach.
 */
#include "platform/ServiceControl.h"

#include "platform/FileSystem.h"
#include "platform/SystemUsers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <set>

namespace ServiceControl {

namespace {

QString FUnitFolderOverride;

const QString ServiceSuffix = QStringLiteral(".service");
const QString RestartDropIn = QStringLiteral("restart.conf");

// Time limits of one systemctl run, in milliseconds. Start and stop wait for
// the service's own job, which systemd bounds by 90 s by default.
constexpr int QueryTimeout = 30000;
// For enable, disable and daemon-reload, which change configuration and wait for no service.
constexpr int ConfigTimeout = 60000;
constexpr int JobTimeout = 120000;

// Returns false so that a check can end with "return Fail(...)". The caller may pass null for
// error. Code -1 marks a failure found here, as opposed to an exit code of systemctl.
bool Fail(TError* error, int code, const QString& text)
{
    if (error)
        *error = {code, text};
    return false;
}

// Runs systemctl with the arguments and waits for it; its standard output in
// output. False, with its exit code and message, unless it ended with 0.
bool Systemctl(const QStringList& arguments, int timeout, QString& output, TError* error)
{
    output.clear();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (program.isEmpty())
        return Fail(error, -1, QStringLiteral("systemctl not found: this machine runs no systemd"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The output is parsed by ListServices and QueryState, so colour codes must stay out of it.
    environment.insert(QStringLiteral("SYSTEMD_COLORS"), QStringLiteral("0"));
    environment.insert(QStringLiteral("SYSTEMD_PAGER"), QString());
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(QueryTimeout))
        return Fail(error, -1, QStringLiteral("systemctl could not be started: ") + process.errorString());
    // With its input closed, systemctl reads end of file instead of waiting for an answer nobody
    // gives.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeout)) {
        // The second wait collects the killed process before the QProcess is destroyed. Killing
        // systemctl ends the waiting client, not the job: systemd may still finish a start or stop
        // after this error, so the state has to be queried anew.
        process.kill();
        process.waitForFinished(QueryTimeout);
        return Fail(error, -1,
                    QStringLiteral("systemctl %1 did not end within %2 s")
                        .arg(arguments.value(0))
                        .arg(timeout / 1000));
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return Fail(error, -1, QStringLiteral("systemctl %1 crashed").arg(arguments.value(0)));
    // Set before the exit code is looked at, so a caller gets what was printed even if the run
    // counts as failed.
    output = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitCode() != 0) {
        QString message = QString::fromUtf8(process.readAllStandardError()).trimmed();
        if (message.isEmpty())
            message = QStringLiteral("systemctl %1 ended with exit code %2")
                          .arg(arguments.value(0))
                          .arg(process.exitCode());
        return Fail(error, process.exitCode(), message);
    }
    return true;
}

bool Systemctl(const QStringList& arguments, int timeout, TError* error)
{
    QString output;
    return Systemctl(arguments, timeout, output, error);
}

// The unit name of a valid service name, or a failure.
bool CheckedUnit(const QString& name, QString& unit, TError* error)
{
    if (!IsValidServiceName(name))
        return Fail(error, -1, QStringLiteral("invalid service name \"%1\"").arg(name));
    unit = UnitName(name);
    return true;
}

// The verb first, then the machine when it is another one.
QStringList OnMachine(const QString& machine, QStringList arguments)
{
    // Position 1 lies before the "--" that ends the options; behind it the machine would be read
    // as a unit name. {"start", "--", "abc.service"} for srv1 becomes "start --host=srv1 --
    // abc.service". The list must hold at least the verb.
    if (!machine.isEmpty())
        arguments.insert(1, QStringLiteral("--host=") + machine);
    return arguments;
}

bool CheckedMachine(const QString& machine, TError* error)
{
    return IsValidMachine(machine) || Fail(error, -1, QStringLiteral("invalid machine \"%1\"").arg(machine));
}

// A job or setting verb on one unit of the machine.
bool UnitVerb(const QString& machine, const QString& verb, const QString& name, int timeout, TError* error)
{
    // The order of the chain below matters: CheckedUnit fills unit before the argument list is
    // built from it, and nothing is run when a check fails.
    QString unit;
    return CheckedMachine(machine, error) && CheckedUnit(name, unit, error) &&
           Systemctl(OnMachine(machine, {verb, QStringLiteral("--"), unit}), timeout, error);
}

// The next blank-separated token of line, which is moved past it.
QStringView TakeToken(QStringView& line)
{
    // "cron.service loaded active" gives "cron.service" and leaves "loaded active". At the end of
    // the line the token is empty, so a short line yields empty columns and no error. The views
    // point into the caller's string, which must outlive them.
    line = line.trimmed();
    qsizetype end = 0;
    while (end < line.size() && !line[end].isSpace())
        ++end;
    const QStringView token = line.first(end);
    line = line.sliced(end).trimmed();
    return token;
}

TServiceState StateOf(QStringView activeState)
{
    if (activeState == u"active" || activeState == u"reloading" || activeState == u"refreshing")
        return TServiceState::Running;
    // A failed service has no running process, so it counts as stopped. A word not listed in this
    // function gives Unknown.
    if (activeState == u"inactive" || activeState == u"failed")
        return TServiceState::Stopped;
    if (activeState == u"activating")
        return TServiceState::Starting;
    if (activeState == u"deactivating")
        return TServiceState::Stopping;
    return TServiceState::Unknown;
}

QString WithoutSuffix(QStringView unit)
{
    // Cuts off the length of the suffix without looking, so the unit must be known to end in
    // ".service".
    return unit.chopped(ServiceSuffix.size()).toString();
}

bool IsServiceUnit(QStringView unit)
{
    // Templates ("name@.service") are no services of their own.
    return unit.endsWith(ServiceSuffix) && unit.size() > ServiceSuffix.size() && !unit.endsWith(u"@.service");
}

bool HasControlCharacter(const QString& text)
{
    // A line feed inside a value would end its line in the unit file and begin another setting.
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// A value as systemd reads it: "%" starts a specifier.
QString EscapeSpecifiers(const QString& text)
{
    // "50% load" becomes "50%% load", which systemd reads as one percent sign.
    QString escaped = text;
    return escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// The program as one quoted word of a command line: no splitting at blanks,
// no specifiers, no variables.
QString QuotedCommand(const QString& program)
{
    QString quoted;
    // Backslash and quote get a backslash before them, percent and dollar are doubled: /opt/my
    // app/$x is written as "/opt/my app/$$x".
    for (QChar c : program) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%') || c == QLatin1Char('$'))
            quoted += c;
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A value as one word of a unit file line: quoted, so blanks stay inside it,
// with specifiers escaped. Variables are not expanded in these settings.
QString QuotedWord(const QString& value)
{
    QString quoted;
    // Differs from QuotedCommand in leaving "$" single: these settings expand no variables, so a
    // doubled one would stay doubled in the value.
    for (QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += c;
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Below the folders that ProtectHome hides.
bool IsInHomes(const QString& folder)
{
    // The added slash lets "/home" itself match and keeps "/homework" out.
    const QString clean = QDir::cleanPath(folder) + QLatin1Char('/');
    return clean.startsWith(QLatin1String("/home/")) || clean.startsWith(QLatin1String("/root/")) ||
           clean.startsWith(QLatin1String("/run/user/"));
}

QString UnitFile(const QString& unit)
{
    return UnitFolder() + QLatin1Char('/') + unit;
}

} // namespace

QString UnitFolder()
{
    if (!FUnitFolderOverride.isEmpty())
        return FUnitFolderOverride;
    return QStringLiteral("/etc/systemd/system");
}

// Redirects the files handled here; systemctl goes on using systemd's own folders.
void OverrideUnitFolder(const QString& folder)
{
    FUnitFolderOverride = folder;
}

bool IsValidServiceName(const QString& name)
{
    const QString unit = UnitName(name);
    // The limit of 255 includes the suffix, which leaves 247 characters for the name itself.
    if (unit.size() > 255 || unit.size() <= ServiceSuffix.size())
        return false;
    const QString base = WithoutSuffix(unit);
    // A leading "-" could be taken for an option, and an "@" at the end would name a template
    // instead of a service.
    if (base.startsWith(QLatin1Char('-')) || base.startsWith(QLatin1Char('.')) ||
        base.startsWith(QLatin1Char('@')) || base.endsWith(QLatin1Char('@')))
        return false;
    // "/" is not among the characters, so the path UnitFile builds lies directly in the unit
    // folder.
    return std::all_of(base.begin(), base.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || QStringLiteral(":_.-\\@").contains(c);
    });
}

QString UnitName(const QString& name)
{
    // "abc" and "abc.service" give the same unit, so callers may use either form.
    return name.endsWith(ServiceSuffix) ? name : name + ServiceSuffix;
}

bool ListServices(std::vector<TServiceEntry>& services, TError* error)
{
    return ListServices(QString(), services, error);
}

bool ListServices(const QString& machine, std::vector<TServiceEntry>& services, TError* error)
{
    // Cleared before the checks, so the list is empty after a failure.
    services.clear();
    if (!CheckedMachine(machine, error))
        return false;
    QString loaded;
    // Two queries are needed: this one knows the live state of loaded units, the next also names
    // installed units that systemd has not loaded. Both must succeed before an entry is added.
    if (!Systemctl(OnMachine(machine, {QStringLiteral("list-units"), QStringLiteral("--type=service"),
                                       QStringLiteral("--all"), QStringLiteral("--no-legend"),
                                       QStringLiteral("--plain"), QStringLiteral("--no-pager")}),
                   QueryTimeout, loaded, error))
        return false;
    QString files;
    if (!Systemctl(OnMachine(machine, {QStringLiteral("list-unit-files"), QStringLiteral("--type=service"),
                                       QStringLiteral("--no-legend"), QStringLiteral("--no-pager")}),
                   QueryTimeout, files, error))
        return false;

    // Holds full unit names. The first entry of a name wins, so the live state from the loaded
    // units is not replaced by the Stopped of the second list.
    std::set<QString> seen;
    // UNIT LOAD ACTIVE SUB DESCRIPTION; a failed unit may come with a mark first.
    for (const QString& text : loaded.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QStringView line(text);
        QStringView unit = TakeToken(line);
        if (unit == u"●" || unit == u"*")
            unit = TakeToken(line);
        const QStringView load = TakeToken(line);
        const QStringView active = TakeToken(line);
        TakeToken(line); // sub-state
        // "not-found" units are merely mentioned by other units. The tests run from left to right,
        // so such a name is not put into seen and the second list may still add it.
        if (!IsServiceUnit(unit) || load == u"not-found" || !seen.insert(unit.toString()).second)
            continue;
        const QString name = WithoutSuffix(unit);
        // After four columns the rest of the line is the description, blanks included:
        // "cron.service loaded active running Background jobs" gives cron, "Background jobs" and
        // Running.
        services.push_back({name, line.isEmpty() ? name : line.toString(), StateOf(active)});
    }
    // UNIT-FILE STATE [PRESET]: installed units systemd has not loaded.
    for (const QString& text : files.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QStringView line(text);
        const QStringView unit = TakeToken(line);
        const QStringView state = TakeToken(line);
        // An alias is a second name of another unit, which has its own line.
        if (!IsServiceUnit(unit) || state == u"alias" || !seen.insert(unit.toString()).second)
            continue;
        const QString name = WithoutSuffix(unit);
        services.push_back({name, name, TServiceState::Stopped});
    }
    std::sort(services.begin(), services.end(), [](const TServiceEntry& a, const TServiceEntry& b) {
        // Names that differ in case alone are ordered by the exact comparison, so the order does
        // not depend on systemctl's.
        const int byCase = a.Name.compare(b.Name, Qt::CaseInsensitive);
        return byCase != 0 ? byCase < 0 : a.Name < b.Name;
    });
    return true;
}

bool QueryState(const QString& name, TServiceState& state, TError* error)
{
    return QueryState(QString(), name, state, error);
}

bool QueryState(const QString& machine, const QString& name, TServiceState& state, TError* error)
{
    // Unknown together with a result of true means that systemd has no such unit; false means that
    // the question itself failed. SetRestartOnFailure relies on this difference.
    state = TServiceState::Unknown;
    QString unit;
    if (!CheckedMachine(machine, error) || !CheckedUnit(name, unit, error))
        return false;
    QString output;
    // "show" ends with 0 even for a unit that does not exist, so LoadState has to be asked for as
    // well.
    if (!Systemctl(OnMachine(machine, {QStringLiteral("show"),
                                       QStringLiteral("--property=LoadState,ActiveState,FreezerState"),
                                       QStringLiteral("--"), unit}),
                   QueryTimeout, output, error))
        return false;
    QString loadState;
    QString activeState;
    QString freezerState;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Lines are recognised by name, not by position. The numbers 10, 12 and 13 are the lengths
        // of the prefixes.
        if (line.startsWith(QLatin1String("LoadState=")))
            loadState = line.mid(10).trimmed();
        else if (line.startsWith(QLatin1String("ActiveState=")))
            activeState = line.mid(12).trimmed();
        else if (line.startsWith(QLatin1String("FreezerState=")))
            freezerState = line.mid(13).trimmed();
    }
    if (loadState == QLatin1String("not-found"))
        return true;
    if (activeState.isEmpty())
        return Fail(error, -1, QStringLiteral("systemctl show gave no state for ") + unit);
    state = StateOf(activeState);
    // A frozen service stays "active" for systemd; only the freezer tells.
    if (state == TServiceState::Running) {
        // If the output has no FreezerState line the text is empty, and the service stays Running.
        if (freezerState == QLatin1String("frozen"))
            state = TServiceState::Paused;
        else if (freezerState == QLatin1String("freezing"))
            state = TServiceState::Pausing;
        else if (freezerState == QLatin1String("thawing"))
            state = TServiceState::Continuing;
    }
    return true;
}

// The forms without a machine pass an empty one, for which OnMachine adds no option, so systemctl
// works on this machine.
bool Start(const QString& name, TError* error)
{
    return Start(QString(), name, error);
}

bool Stop(const QString& name, TError* error)
{
    return Stop(QString(), name, error);
}

bool Pause(const QString& name, TError* error)
{
    return Pause(QString(), name, error);
}

bool Continue(const QString& name, TError* error)
{
    return Continue(QString(), name, error);
}

bool Enable(const QString& name, TError* error)
{
    return Enable(QString(), name, error);
}

bool Disable(const QString& name, TError* error)
{
    return Disable(QString(), name, error);
}

bool Start(const QString& machine, const QString& name, TError* error)
{
    // True means that systemd's start job succeeded. For a unit of Type=simple, as WriteUnitFile
    // makes, this says the process was launched, not that it is ready for work.
    return UnitVerb(machine, QStringLiteral("start"), name, JobTimeout, error);
}

bool Stop(const QString& machine, const QString& name, TError* error)
{
    return UnitVerb(machine, QStringLiteral("stop"), name, JobTimeout, error);
}

bool Pause(const QString& machine, const QString& name, TError* error)
{
    // Freezing suspends the service's processes where they stand and does not end them. QueryState
    // then reports Paused until Continue thaws them.
    return UnitVerb(machine, QStringLiteral("freeze"), name, JobTimeout, error);
}

bool Continue(const QString& machine, const QString& name, TError* error)
{
    return UnitVerb(machine, QStringLiteral("thaw"), name, JobTimeout, error);
}

bool Enable(const QString& machine, const QString& name, TError* error)
{
    // Arranges the start at boot and does not start the service now; likewise Disable does not
    // stop a running one.
    return UnitVerb(machine, QStringLiteral("enable"), name, ConfigTimeout, error);
}

bool Disable(const QString& machine, const QString& name, TError* error)
{
    return UnitVerb(machine, QStringLiteral("disable"), name, ConfigTimeout, error);
}

bool IsValidMachine(const QString& machine)
{
    // An empty machine stands for this one.
    if (machine.isEmpty())
        return true;
    if (machine.size() > 255 || machine.startsWith(QLatin1Char('-')))
        return false;
    // Tests one part of the name. The ban on a leading "-" applies to user, host and container
    // alike.
    const auto plain = [](QStringView part, bool allowColons) {
        return !part.isEmpty() && !part.startsWith(u'-') &&
               std::all_of(part.begin(), part.end(), [allowColons](QChar c) {
                   return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                          c == u'.' || c == u'_' || c == u'-' || (allowColons && c == u':');
               });
    };
    QStringView rest(machine);
    // The form is user@host:container with user and container optional: "admin@srv1:box" splits
    // into "admin", "srv1" and "box". A sign without its part, as in "@srv1" or "srv1:", is
    // refused.
    if (const qsizetype at = rest.indexOf(u'@'); at >= 0) {
        if (!plain(rest.first(at), false))
            return false;
        rest = rest.sliced(at + 1);
    }
    QStringView host = rest;
    QStringView container;
    // Brackets enclose an IPv6 address, the one place where colons may be part of the host. In
    // "[::1]:box" the closing bracket is at 4, so the 3 characters from position 1 are tested and
    // ":box" remains.
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0 || !plain(rest.sliced(1, close - 1), true))
            return false;
        host = rest.first(close + 1);
        rest = rest.sliced(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return false;
        container = rest.isEmpty() ? QStringView() : rest.sliced(1);
        return rest.isEmpty() || plain(container, false);
    }
    // Without brackets the first colon ends the host. "a:b:c" is refused because the container
    // "b:c" would contain a colon.
    if (const qsizetype colon = rest.indexOf(u':'); colon >= 0) {
        host = rest.first(colon);
        container = rest.sliced(colon + 1);
        if (!plain(container, false))
            return false;
    }
    return plain(host, false);
}

bool WriteUnitFile(const QString& name, const TUnitSettings& settings, TError* error)
{
    QString unit;
    if (!CheckedUnit(name, unit, error))
        return false;
    // CheckedUnit lets instances through so that they can be controlled, but a file written here
    // describes one plain service. This and the following checks come before the first write, so
    // refused settings leave nothing on disk.
    if (unit.contains(QLatin1Char('@')))
        return Fail(error, -1, QStringLiteral("a service of its own has no \"@\" in its name: ") + name);
    if (!QDir::isAbsolutePath(settings.Program) || HasControlCharacter(settings.Program))
        return Fail(error, -1,
                    QStringLiteral("the program must be given by its absolute path: ") + settings.Program);
    // A backslash at the end of a line continues it, so the description would swallow the "Wants="
    // line after it.
    if (HasControlCharacter(settings.Description) || settings.Description.endsWith(QLatin1Char('\\')))
        return Fail(error, -1, QStringLiteral("the description must be one line: ") + settings.Description);
    // This path is written without quotes and systemd strips blanks at the ends of a value, so a
    // path with outer blanks would arrive as another one.
    if (!settings.WorkingFolder.isEmpty() &&
        (!QDir::isAbsolutePath(settings.WorkingFolder) || HasControlCharacter(settings.WorkingFolder) ||
         settings.WorkingFolder != settings.WorkingFolder.trimmed()))
        return Fail(error, -1,
                    QStringLiteral("the working folder must be an absolute path: ") + settings.WorkingFolder);
    // An index below 1 covers both a missing "=" and an empty variable name, as in "=x".
    for (const QString& assignment : settings.Environment)
        if (assignment.indexOf(QLatin1Char('=')) < 1 || HasControlCharacter(assignment))
            return Fail(error, -1, QStringLiteral("not a variable assignment of one line: ") + assignment);
    for (const QString& folder : settings.WritableFolders)
        if (!QDir::isAbsolutePath(folder) || HasControlCharacter(folder))
            return Fail(error, -1, QStringLiteral("a writable folder must be an absolute path: ") + folder);
    if (!settings.User.isEmpty() && !SystemUsers::IsValidName(settings.User))
        return Fail(error, -1, QStringLiteral("invalid user name: ") + settings.User);
    // systemd takes the state folder relative to /var/lib. ".." is looked for as a whole path
    // component, so "a..b" is allowed.
    if (!settings.StateFolder.isEmpty() &&
        (QDir::isAbsolutePath(settings.StateFolder) || HasControlCharacter(settings.StateFolder) ||
         settings.StateFolder.split(QLatin1Char('/')).contains(QStringLiteral(".."))))
        return Fail(error, -1,
                    QStringLiteral("the state folder must lie below /var/lib: ") + settings.StateFolder);
    const QString fileName = UnitFile(unit);
    if (QFileInfo::exists(fileName))
        return Fail(error, -1, QStringLiteral("the service is installed already: ") + fileName);

    QString service = QStringLiteral("Type=simple\n");
    // The group gets the user's name, so a group of that name must exist or systemd cannot start
    // the service.
    if (!settings.User.isEmpty())
        service += QStringLiteral("User=%1\nGroup=%1\n").arg(settings.User);
    if (!settings.WorkingFolder.isEmpty())
        // Path settings are taken verbatim: quotes would become part of the path.
        service += QStringLiteral("WorkingDirectory=") + EscapeSpecifiers(settings.WorkingFolder) +
                   QLatin1Char('\n');
    for (const QString& assignment : settings.Environment)
        service += QStringLiteral("Environment=") + QuotedWord(assignment) + QLatin1Char('\n');
    service += QStringLiteral("ExecStart=") + QuotedCommand(settings.Program) + QLatin1Char('\n');
    if (settings.RestartOnFailure)
        service += QStringLiteral("Restart=on-failure\n");
    // Lets the program ask for a restart through its exit code. With 3, SuccessExitStatus keeps
    // the exit from counting as a failure, and RestartForceExitStatus restarts the service even if
    // RestartOnFailure is off. 0 leaves both settings out.
    if (settings.RestartExitCode != 0)
        service +=
            QStringLiteral("SuccessExitStatus=%1\nRestartForceExitStatus=%1\n").arg(settings.RestartExitCode);
    if (!settings.StateFolder.isEmpty())
        service += QStringLiteral("StateDirectory=") + QuotedWord(settings.StateFolder) + QLatin1Char('\n');
    if (settings.Sandboxed) {
        // ReadWritePaths cannot open a folder inside homes that are hidden, but it can inside
        // read-only ones. One writable folder there therefore changes ProtectHome from "yes" to
        // "read-only" for the homes as a whole.
        const bool inHome = std::any_of(settings.WritableFolders.begin(), settings.WritableFolders.end(),
                                        [](const QString& folder) { return IsInHomes(folder); });
        service += QStringLiteral("NoNewPrivileges=yes\n"
                                  "PrivateTmp=yes\n"
                                  "ProtectSystem=full\n"
                                  "ProtectHome=%1\n")
                       .arg(inHome ? QStringLiteral("read-only") : QStringLiteral("yes"));
    }
    for (const QString& folder : settings.WritableFolders)
        service +=
            QStringLiteral("ReadWritePaths=") + QuotedWord(QDir::cleanPath(folder)) + QLatin1Char('\n');
    // Both values go into one arg call, which replaces the markers in a single pass. With two
    // calls in a row, a "%2" inside the description would be replaced by the service section.
    const QString text = QStringLiteral("[Unit]\n"
                                        "Description=%1\n"
                                        "Wants=network-online.target\n"
                                        "After=network-online.target\n"
                                        "\n"
                                        "[Service]\n"
                                        "%2"
                                        "\n"
                                        "[Install]\n"
                                        "WantedBy=multi-user.target\n")
                             .arg(EscapeSpecifiers(settings.Description), service);
    QString writeError;
    // The folder has to exist before the file is written. The new unit is neither loaded nor
    // enabled by this.
    if (!FileSystem::MakePath(UnitFolder(), &writeError) ||
        !FileSystem::WriteWholeFile(fileName, text.toUtf8(), &writeError))
        return Fail(error, -1, writeError);
    return true;
}

bool RemoveUnitFile(const QString& name, TError* error)
{
    QString unit;
    if (!CheckedUnit(name, unit, error))
        return false;
    const QString fileName = UnitFile(unit);
    // isFile follows links, so a unit masked by a link to /dev/null counts as not installed.
    if (!QFileInfo(fileName).isFile())
        return Fail(error, -1, QStringLiteral("the service is not installed: no ") + fileName);
    QFile file(fileName);
    if (!file.remove())
        return Fail(error, -1, fileName + QStringLiteral(": ") + file.errorString());
    // Our own drop-in goes with the unit; one an administrator added stays.
    const QString dropInFolder = fileName + QStringLiteral(".d");
    QFile::remove(dropInFolder + QLatin1Char('/') + RestartDropIn);
    // rmdir refuses a folder that still has entries, which is what keeps other drop-ins. The
    // results of these two calls are ignored because there may be no drop-in at all.
    QDir().rmdir(dropInFolder);
    FileSystem::SyncFolder(UnitFolder());
    return true;
}

bool Reload(TError* error)
{
    return Systemctl({QStringLiteral("daemon-reload")}, ConfigTimeout, error);
}

bool Install(const QString& name, const QString& description, const QString& program, TError* error)
{
    TUnitSettings settings;
    settings.Description = description;
    settings.Program = program;
    // Stops at the first step that fails and does not undo the ones before: if the reload or
    // "enable" fails, the unit file stays. The service is not started.
    return WriteUnitFile(name, settings, error) && Reload(error) &&
           Systemctl({QStringLiteral("enable"), QStringLiteral("--"), UnitName(name)}, ConfigTimeout, error);
}

bool Remove(const QString& name, TError* error)
{
    QString unit;
    if (!CheckedUnit(name, unit, error))
        return false;
    if (!QFileInfo(UnitFile(unit)).isFile())
        return Fail(error, -1, QStringLiteral("the service is not installed: no ") + UnitFile(unit));
    // Disable comes first because systemctl needs the unit file to still be there; the reload
    // comes last so that systemd forgets the unit. A running service is not stopped.
    return Disable(name, error) && RemoveUnitFile(name, error) && Reload(error);
}

bool SetRestartOnFailure(const QString& name, int RestartSeconds, TError* error)
{
    QString unit;
    if (!CheckedUnit(name, unit, error))
        return false;
    if (RestartSeconds < 0)
        return Fail(error, -1, QStringLiteral("negative restart delay"));
    TServiceState state = TServiceState::Unknown;
    if (!QueryState(name, state, error))
        return false;
    // QueryState succeeds with Unknown when the unit does not exist. Without this test a drop-in
    // would be written for a service nobody has.
    if (state == TServiceState::Unknown)
        return Fail(error, -1, QStringLiteral("no such service: ") + unit);
    // For abc the drop-in is abc.service.d/restart.conf in the unit folder. systemd reads it after
    // the unit itself, so it overrides the unit's own Restart setting, and it also works for units
    // whose file lies in another folder.
    const QString folder = UnitFile(unit) + QStringLiteral(".d");
    const QString text = QStringLiteral("[Service]\n"
                                        "Restart=on-failure\n"
                                        "RestartSec=%1\n")
                             .arg(RestartSeconds);
    QString writeError;
    if (!FileSystem::MakePath(folder, &writeError) ||
        !FileSystem::WriteWholeFile(folder + QLatin1Char('/') + RestartDropIn, text.toUtf8(), &writeError))
        return Fail(error, -1, writeError);
    // Without the reload systemd would keep using the old restart settings.
    return Systemctl({QStringLiteral("daemon-reload")}, ConfigTimeout, error);
}

namespace {

// A path setting as WriteUnitFile writes it: quoted, with escapes.
QString UnquotedWord(const QString& value)
{
    // Undoes QuotedWord: the outer quotes go, then the first character of each escaped pair is
    // dropped and the second taken as it is. "/srv/a%%b" in quotes gives /srv/a%b.
    QString word = value.trimmed();
    if (word.size() >= 2 && word.startsWith(QLatin1Char('"')) && word.endsWith(QLatin1Char('"')))
        word = word.mid(1, word.size() - 2);
    QString plain;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if ((word[i] == QLatin1Char('\\') || word[i] == QLatin1Char('%')) && i + 1 < word.size())
            ++i;
        plain += word[i];
    }
    return plain;
}

bool IsBelow(const QString& folder, const QString& root)
{
    // The slash on both sides makes a folder count as below itself and keeps "/tmpfiles" from
    // counting as below "/tmp".
    const QString clean = QDir::cleanPath(folder) + QLatin1Char('/');
    return clean.startsWith(QDir::cleanPath(root) + QLatin1Char('/'));
}

} // namespace

bool RunningSandbox(const QString& name, TSandbox& sandbox)
{
    // Reset first, so a result of false leaves a default sandbox and nothing from an earlier call.
    sandbox = {};
    // systemd gives every service it starts an invocation identifier.
    if (qEnvironmentVariableIsEmpty("INVOCATION_ID") || !IsValidServiceName(name))
        return false;
    // Reads the unit's main file as it is now. Drop-ins are not read, and a change made since the
    // service started shows up here although systemd has not applied it yet.
    QFile file(UnitFile(UnitName(name)));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        // Section headers have no "=" and were passed over above, so keys count regardless of
        // their section. For PrivateTmp and ProtectHome the last line wins, while ReadWritePaths
        // lines add up, one folder per line as WriteUnitFile writes them.
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("PrivateTmp"))
            sandbox.PrivateTmp = value == QLatin1String("yes") || value == QLatin1String("true");
        else if (key == QLatin1String("ProtectHome"))
            sandbox.Homes = value == QLatin1String("read-only") ? TSandbox::THomes::ReadOnly
                            : value == QLatin1String("yes") || value == QLatin1String("true") ||
                                    value == QLatin1String("tmpfs")
                                ? TSandbox::THomes::Hidden
                                : TSandbox::THomes::Visible;
        else if (key == QLatin1String("ReadWritePaths"))
            sandbox.WritableFolders << UnquotedWord(value);
    }
    return true;
}

QString HiddenFolderReason(const TSandbox& sandbox, const QString& folder)
{
    if (folder.trimmed().isEmpty())
        return {};
    // Tested before the homes and without regard to the writable folders, because a private /tmp
    // is a different folder and not a protected one.
    if (sandbox.PrivateTmp &&
        (IsBelow(folder, QStringLiteral("/tmp")) || IsBelow(folder, QStringLiteral("/var/tmp"))))
        return QStringLiteral("der Dienst läuft mit einem eigenen /tmp und /var/tmp (systemd PrivateTmp), "
                              "die kein anderes Programm sieht");
    // A writable folder lifts the protection for itself and what lies below. With read-only homes
    // and /home/data writable, /home/data/in gives no reason, while /home/other is reported as
    // write-protected.
    if (sandbox.Homes == TSandbox::THomes::Visible || !IsInHomes(folder) ||
        std::any_of(sandbox.WritableFolders.begin(), sandbox.WritableFolders.end(),
                    [&folder](const QString& writable) { return IsBelow(folder, writable); }))
        return {};
    return sandbox.Homes == TSandbox::THomes::Hidden
               ? QStringLiteral("die Home-Ordner sind für den Dienst verborgen (systemd ProtectHome)")
               : QStringLiteral("die Home-Ordner sind für den Dienst schreibgeschützt (systemd ProtectHome)");
}

} // namespace ServiceControl
