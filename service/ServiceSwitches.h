#pragma once
// The service program's command line: without arguments it runs the service
// in the foreground (as systemd starts it); the install and uninstall switches
// write and remove its systemd unit instead, and --help and --version only
// tell.
#include <QString>
#include <QStringList>

class QTextStream;

namespace ServiceSwitches {

enum class TSwitch { Run, Install, Uninstall, Help, Version, Invalid };

// The arguments after the program name: none, or exactly one of "--install",
// "--uninstall", "--help" (or "-h") and "--version", written just so; anything
// else is Invalid.
TSwitch Parse(const QStringList& Arguments);

// Where the service keeps its data when the installing environment names no
// XDG data folder.
inline constexpr const char* DefaultDataRoot = "/var/lib/quorvex";
// The system account the installed service runs as; --install makes it.
inline constexpr const char* ServiceUser = "quorvex";

// The environment the unit gives the service: the XDG data and config folders
// of this process when they are set (absolute), else below DefaultDataRoot.
QStringList UnitEnvironment();

// Makes the service's account and writes the unit of the program (manual
// start, run as that account in its own folder, in systemd's sandbox with its
// program and data folders writable, restarted after a failure and after a
// restart it asked for) and lets systemd read it; where systemd does not run,
// the unit file is written and Out says what to run once it does. The exit
// code: 0, or 1 with the reason in Err.
int Install(const QString& Program, QTextStream& Out, QTextStream& Err);
// Removes the unit again; the same way of reporting.
int Uninstall(QTextStream& Out, QTextStream& Err);

// The usage text, for --help and for Invalid arguments.
QString Usage(const QString& Program);
// The program's name and version, for --version.
QString VersionLine();

} // namespace ServiceSwitches
