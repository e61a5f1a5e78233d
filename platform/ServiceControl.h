#pragma once
// System services of this machine through systemd's `systemctl`: list them,
// ask a service's state, start, stop, pause and continue it, install a unit
// file for a program and remove it again; the same control of the services of
// another machine, which systemctl reaches over ssh. Every call runs
// `systemctl` (found on PATH) and waits for it, bounded by a time limit;
// nothing goes through a shell.
//
// Service names are given without or with the ".service" suffix; names that
// are no plain unit name (path separators, options, templates) are refused.
#include <QString>
#include <QStringList>

#include <vector>

namespace ServiceControl {

// How far a service is, from systemd's ActiveState.
enum class TServiceState {
    Unknown,  // no such service (or no state could be read)
    Stopped,  // inactive or failed
    Starting, // activating
    Stopping, // deactivating
    Running,  // active, reloading
    // Paused: systemd froze the service's processes where they were (they
    // do not learn of it) and thaws them to continue.
    Pausing,    // freezing
    Paused,     // frozen
    Continuing, // thawing
};

struct TServiceEntry
{
    QString Name;        // without ".service"
    QString Description; // the unit's description; the name when it has none
    TServiceState State = TServiceState::Unknown;
};

// What went wrong: systemctl's exit code (-1 when it did not run to its end)
// and its message, or ours.
struct TError
{
    int Code = 0;
    QString Text;
};

// Where installed unit files go: "/etc/systemd/system" unless overridden.
QString UnitFolder();
// While not empty, units are written to and removed from this folder (tests).
void OverrideUnitFolder(const QString& folder);

// "name" or "name.service" with only letters, digits and ":_.-\\", at most
// 255 characters with the suffix, not starting with "-" or ".".
bool IsValidServiceName(const QString& name);
// The unit name ("name.service") of a valid service name.
QString UnitName(const QString& name);

// Every service systemd knows: loaded units in every state, and installed
// unit files it has not loaded (stopped). Sorted by name. The listing tells
// no paused service from a running one: QueryState does.
bool ListServices(std::vector<TServiceEntry>& services, TError* error = nullptr);

// The state of one service; Unknown without an error for a service that does
// not exist.
bool QueryState(const QString& name, TServiceState& state, TError* error = nullptr);

// systemctl start / stop, which wait until the service's job is done.
bool Start(const QString& name, TError* error = nullptr);
bool Stop(const QString& name, TError* error = nullptr);

// Pauses a running service (systemctl freeze) and lets a paused one go on
// (systemctl thaw). Failing for a service that does not run, or where the
// system cannot freeze services (no cgroup v2 freezer).
bool Pause(const QString& name, TError* error = nullptr);
bool Continue(const QString& name, TError* error = nullptr);

// Another machine, as systemctl's --host names it: "[user@]host[:container]"
// with letters, digits and "._-" in each part, host possibly a bracketed IPv6
// address; not starting with "-". An empty text is this machine.
bool IsValidMachine(const QString& machine);

// The calls above on the machine (this one when empty). systemctl reaches
// another machine over ssh, which must log in there without asking (a key);
// what fails on the way comes back as the error. An invalid machine name is
// refused without running anything.
bool ListServices(const QString& machine, std::vector<TServiceEntry>& services, TError* error = nullptr);
bool QueryState(const QString& machine, const QString& name, TServiceState& state, TError* error = nullptr);
bool Start(const QString& machine, const QString& name, TError* error = nullptr);
bool Stop(const QString& machine, const QString& name, TError* error = nullptr);
bool Pause(const QString& machine, const QString& name, TError* error = nullptr);
bool Continue(const QString& machine, const QString& name, TError* error = nullptr);
bool Enable(const QString& machine, const QString& name, TError* error = nullptr);
bool Disable(const QString& machine, const QString& name, TError* error = nullptr);

// Starts the service with the machine from now on (systemctl enable).
bool Enable(const QString& name, TError* error = nullptr);

// Writes the unit file of a program that runs in the foreground as root, starts
// with the machine once the network is up, and enables it. program must be an
// absolute path; description and program must not hold line breaks.
bool Install(const QString& name, const QString& description, const QString& program,
             TError* error = nullptr);

// What a unit file of a program says.
struct TUnitSettings
{
    QString Description; // one line
    QString Program;     // absolute path, run without arguments
    // Empty: systemd's default (the root folder).
    QString WorkingFolder;
    // "NAME=value" each, put into the program's environment.
    QStringList Environment;
    // systemd starts the program again after it failed.
    bool RestartOnFailure = false;
    // Not 0: an exit code that ends a run well and after which systemd starts
    // the program again (a restart it asked for).
    int RestartExitCode = 0;
    // Empty: root. Else the account (and its group of the same name) the
    // program runs as.
    QString User;
    // Relative to /var/lib: a folder systemd makes and gives to User.
    QString StateFolder;
    // Absolute paths the program writes to although the sandbox protects them.
    QStringList WritableFolders;
    // No new privileges, a /tmp of its own, /usr, /boot and /etc read-only,
    // the home folders hidden (read-only when a writable folder lies in one).
    bool Sandboxed = false;
};

// No longer starts the service with the machine (systemctl disable).
bool Disable(const QString& name, TError* error = nullptr);

// Writes the unit file of a program that runs in the foreground, after the
// network is up, as root or the settings' user. It can be enabled later but is not; systemd is not asked
// (so this works where systemd does not run): the caller reloads it. Refuses
// an installed service and values that would not stay one line.
bool WriteUnitFile(const QString& name, const TUnitSettings& settings, TError* error = nullptr);

// Removes the unit file and its drop-in of restart.conf, without asking systemd.
// Fails for a service that has no unit file there.
bool RemoveUnitFile(const QString& name, TError* error = nullptr);

// Lets systemd read the unit files anew (systemctl daemon-reload).
bool Reload(TError* error = nullptr);

// Disables the service and removes its unit file (and its drop-in folder) from
// the unit folder; a running service goes on until it is stopped. Fails for a
// service that has no unit file there.
bool Remove(const QString& name, TError* error = nullptr);

// Lets systemd restart the service RestartSeconds after it failed (a drop-in
// file beside the unit file).
bool SetRestartOnFailure(const QString& name, int RestartSeconds, TError* error = nullptr);

// What systemd's sandbox of an installed unit keeps from its program, as its
// unit file says.
struct TSandbox
{
    // A /tmp and /var/tmp of its own, which no other program sees.
    bool PrivateTmp = false;
    enum class THomes { Visible, ReadOnly, Hidden };
    THomes Homes = THomes::Visible;
    // Written to although the sandbox protects them.
    QStringList WritableFolders;
};
// The sandbox of the unit when systemd started this process as a service
// (INVOCATION_ID set) and that unit's file lies in the unit folder; false,
// and no sandbox, otherwise (run by hand, in a test).
bool RunningSandbox(const QString& name, TSandbox& sandbox);
// Why a folder that the program shares with other programs cannot be used in
// that sandbox (a /tmp of its own, home folders hidden or read-only); empty
// when it can.
QString HiddenFolderReason(const TSandbox& sandbox, const QString& folder);

} // namespace ServiceControl
