/*
 * Puts shell scripts ahead of the real programs on PATH and talks to them through files in one
 * temporary folder. A script appends its arguments to "calls", then looks for files named after
 * the verb for its output, error text and exit code. The test process therefore only writes and
 * reads files, and the tree must outlive each process started through PATH.
 */
#include "tests/support/FakeSystemctl.h"

#include "platform/ServiceControl.h"

#include <QFile>

TFakeSystemctl::TFakeSystemctl() : FOldPath(qgetenv("PATH"))
{
    // The arguments end with a blank and the call with a line feed, so "start x" is noted as
    // "start x " on a line of its own.
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "d='%1'\n"
                                          "printf '%s ' \"$@\" >> \"$d/calls\"\n"
                                          "printf '\\n' >> \"$d/calls\"\n"
                                          "v=$1\n"
                                          "if [ -f \"$d/$v.out\" ]; then cat \"$d/$v.out\"; fi\n"
                                          "if [ -f \"$d/$v.err\" ]; then cat \"$d/$v.err\" >&2; fi\n"
                                          "if [ -f \"$d/$v.rc\" ]; then exit \"$(cat \"$d/$v.rc\")\"; fi\n"
                                          "exit 0\n")
                               .arg(FTree.MakeFolder("answers"));
    const QString program = FTree.Write("bin/systemctl", script.toUtf8());
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Accounts are made by useradd, noted among the calls with its name and
    // answered like a verb of that name.
    const QString userAdd = FTree.Write(
        "bin/useradd", QString(script)
                           .replace(QStringLiteral("v=$1\n"), QStringLiteral("v=useradd\n"))
                           .replace(QStringLiteral("printf '%s '"),
                                    QStringLiteral("printf 'useradd ' >> \"$d/calls\"\nprintf '%s '"))
                           .toUtf8());
    QFile::setPermissions(userAdd, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The old PATH stays behind the new folder because the scripts themselves need cat from it.
    qputenv("PATH", (FTree.Path("bin") + ':').toLocal8Bit() + FOldPath);
    ServiceControl::OverrideUnitFolder(FTree.MakeFolder("units"));
}

TFakeSystemctl::~TFakeSystemctl()
{
    qputenv("PATH", FOldPath);
    ServiceControl::OverrideUnitFolder(QString());
}
