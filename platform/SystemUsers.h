#pragma once
// The system accounts a service runs as: look one up and create it with the
// system's `useradd` (found on PATH or in the usual sbin folders; nothing
// goes through a shell).
#include <QString>

namespace SystemUsers {

// A name useradd and systemd take as it is: at most 32 lower-case letters,
// digits, "_" and "-", not starting with "-" or a digit.
bool IsValidName(const QString& name);

// Whether the system knows an account of that name.
bool Exists(const QString& name);

// Creates a system account of that name with a group of the same name, the
// home folder given (not created), no login shell and no password, unless it
// exists already. False with the reason in errorText when it cannot be made
// (not run as root, no useradd, an invalid name).
bool EnsureSystemUser(const QString& name, const QString& home, const QString& comment,
                      QString* errorText = nullptr);

} // namespace SystemUsers
