/*
 * Checks how the service's command line is parsed, and what its install and uninstall do to the
 * unit file. The parse test is a plain table; the other tests share a fixture with a fake
 * systemctl, captured output and error texts, and the XDG variables. A test sets those variables
 * before it calls the install, because the data and config folders written into the unit come from
 * the environment. It then checks the exit code, the unit text, the recorded calls and the
 * messages. The last test goes on from the written unit to the sandbox that the running service
 * reads out of it.
 */
#include "service/ServiceSwitches.h"

#include "platform/ServiceControl.h"

#include "tests/support/FakeSystemctl.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTextStream>
#include <gtest/gtest.h>

using ServiceSwitches::TSwitch;

// Parse judges the argument list as a whole: no argument at all means Run, and two arguments are
// Invalid even where each of them is a valid switch alone.
TEST(ServiceSwitches, OnlyTheSwitchesAsWrittenAreTaken)
{
    const struct
    {
        QStringList Arguments;
        TSwitch Switch;
    } cases[] = {
        {{}, TSwitch::Run},
        {{"--install"}, TSwitch::Install},
        {{"--uninstall"}, TSwitch::Uninstall},
        {{"--help"}, TSwitch::Help},
        {{"-h"}, TSwitch::Help},
        {{"--version"}, TSwitch::Version},
        // Matched exactly: no other case, prefix or abbreviation.
        {{"-INSTALL"}, TSwitch::Invalid},
        {{"/install"}, TSwitch::Invalid},
        {{"-install"}, TSwitch::Invalid},
        {{"--Install"}, TSwitch::Invalid},
        {{"install"}, TSwitch::Invalid},
        {{"---install"}, TSwitch::Invalid},
        {{"--installs"}, TSwitch::Invalid},
        {{"--inst"}, TSwitch::Invalid},
        {{"--HELP"}, TSwitch::Invalid},
        {{"--version=1"}, TSwitch::Invalid},
        {{"--start"}, TSwitch::Invalid},
        {{"--install", "--uninstall"}, TSwitch::Invalid},
        {{"--help", "--install"}, TSwitch::Invalid},
        {{""}, TSwitch::Invalid},
    };
    // The joined arguments are printed with a failure, since the switch values alone would not
    // tell which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(ServiceSwitches::Parse(c.Arguments), c.Switch) << c.Arguments.join(' ').toStdString();
}

namespace {

class ServiceSwitchesInstall : public ::testing::Test
{
protected:
    // The variables belong to the whole process, so they are read here, before a test body
    // overwrites them.
    ServiceSwitchesInstall() : FDataHome(qgetenv("XDG_DATA_HOME")), FConfigHome(qgetenv("XDG_CONFIG_HOME")) {}
    ~ServiceSwitchesInstall() override
    {
        qputenv("XDG_DATA_HOME", FDataHome);
        qputenv("XDG_CONFIG_HOME", FConfigHome);
    }

    // The default path holds a space, which makes the quoting visible: WorkingDirectory takes the
    // path bare, while ExecStart and ReadWritePaths need it in quotes.
    int Install(const QString& Program = QStringLiteral("/opt/quor vex/QuorvexSrv"))
    {
        return ServiceSwitches::Install(Program, Out, Err);
    }
    QString Unit() const { return Systemctl.Units(QStringLiteral("QuorvexService.service")); }

    // Records the calls of systemctl and useradd in one list, so their order can be checked. A
    // useradd call starts with the program name, a systemctl call with its verb.
    TFakeSystemctl Systemctl;
    QString OutText;
    QString ErrText;
    // The streams keep pointers to the two strings. The strings must stay declared above them, so
    // that they are built first and destroyed last.
    QTextStream Out{&OutText};
    QTextStream Err{&ErrText};

private:
    QByteArray FDataHome;
    QByteArray FConfigHome;
};

} // namespace

TEST_F(ServiceSwitchesInstall, WritesAUnitThatRunsAsItsOwnUserInASandboxAndRestartsAfterAFailure)
{
    qputenv("XDG_DATA_HOME", "/srv/quorvex data");
    // Without this variable the config folder is derived from the data folder: "/srv/quorvex data"
    // gives "/srv/quorvex data/config".
    qunsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(Install(), 0) << ErrText.toStdString();
    // The whole text is compared, so the order of the lines counts too. Exit code 3 is listed
    // twice for a reason: SuccessExitStatus makes it a clean end, after which Restart=on-failure
    // would leave the service stopped, and RestartForceExitStatus restarts it all the same.
    EXPECT_EQ(QString::fromUtf8(TestSupport::ReadFile(Unit())),
              QStringLiteral("[Unit]\n"
                             "Description=Quorvex Service\n"
                             "Wants=network-online.target\n"
                             "After=network-online.target\n"
                             "\n"
                             "[Service]\n"
                             "Type=simple\n"
                             "User=quorvex\n"
                             "Group=quorvex\n"
                             "WorkingDirectory=/opt/quor vex\n"
                             "Environment=\"XDG_DATA_HOME=/srv/quorvex data\"\n"
                             "Environment=\"XDG_CONFIG_HOME=/srv/quorvex data/config\"\n"
                             "Environment=\"GLIBC_TUNABLES=glibc.malloc.hugetlb=1\"\n"
                             "ExecStart=\"/opt/quor vex/QuorvexSrv\"\n"
                             "Restart=on-failure\n"
                             "SuccessExitStatus=3\n"
                             "RestartForceExitStatus=3\n"
                             "NoNewPrivileges=yes\n"
                             "PrivateTmp=yes\n"
                             "ProtectSystem=full\n"
                             "ProtectHome=yes\n"
                             "ReadWritePaths=\"/opt/quor vex\"\n"
                             "ReadWritePaths=\"/srv/quorvex data\"\n"
                             "\n"
                             "[Install]\n"
                             "WantedBy=multi-user.target\n"));
    // Its user made first, with the data folder as its home; read by
    // systemd, and not enabled: it starts by hand.
    const QStringList calls = Systemctl.Calls();
    // An assertion that ends the test, because the lines below index into the list.
    ASSERT_EQ(calls.size(), 2);
    // The call is checked from both ends, which leaves the path of the shell open. The record
    // joins the arguments with spaces, so the data folder shows without quotes.
    EXPECT_TRUE(
        calls[0].startsWith(QStringLiteral("useradd --system --user-group --no-create-home --home-dir "
                                           "/srv/quorvex data --shell ")));
    // The "--" ends the options, so what follows can only be read as the user name.
    EXPECT_TRUE(calls[0].endsWith(QStringLiteral(" -- quorvex")));
    EXPECT_EQ(calls[1], QStringLiteral("daemon-reload"));
    EXPECT_TRUE(OutText.contains(QStringLiteral("systemctl start QuorvexService.service")));
    // Its data folder outside /var/lib is the operator's to give it.
    EXPECT_TRUE(OutText.contains(QStringLiteral("chown -R quorvex:quorvex '/srv/quorvex data'")));

    // Installed already: refused, the unit stays.
    EXPECT_EQ(Install(QStringLiteral("/elsewhere/QuorvexSrv")), 1);
    EXPECT_TRUE(ErrText.contains(QStringLiteral("installed already")));
    // The refused install named another program, so the old path in the unit proves that nothing
    // was overwritten.
    EXPECT_TRUE(TestSupport::ReadFile(Unit()).contains("/opt/quor vex/QuorvexSrv"));

    Systemctl.ClearCalls();
    ASSERT_EQ(ServiceSwitches::Uninstall(Out, Err), 0);
    EXPECT_FALSE(QFileInfo::exists(Unit()));
    // The list is exact: the service is disabled first, and the reload at the end lets systemd
    // forget the removed unit.
    EXPECT_EQ(Systemctl.Calls(), QStringList({QStringLiteral("disable -- QuorvexService.service"),
                                              QStringLiteral("daemon-reload")}));
    // No unit is left to remove, so a repeated uninstall ends with 1.
    EXPECT_EQ(ServiceSwitches::Uninstall(Out, Err), 1);
}

TEST_F(ServiceSwitchesInstall, WithoutSystemdTheUnitIsWrittenAndTheNextStepsAreTold)
{
    qunsetenv("XDG_DATA_HOME");
    // A relative path is not taken over: the unit below gets the config folder derived from the
    // default data folder.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    // A failed reload does not fail the install. The exit code stays 0, and the error text goes to
    // the normal output together with the commands still to be run.
    Systemctl.Answer(QStringLiteral("daemon-reload"), "", 1, "System has not been booted with systemd\n");
    Systemctl.Answer(QStringLiteral("disable"), "", 1, "System has not been booted with systemd\n");
    ASSERT_EQ(Install(), 0);
    const QByteArray unit = TestSupport::ReadFile(Unit());
    EXPECT_TRUE(unit.contains("Environment=\"XDG_DATA_HOME=/var/lib/quorvex\"\n"
                              "Environment=\"XDG_CONFIG_HOME=/var/lib/quorvex/config\"\n"));
    // systemd makes the data folder below /var/lib and gives it to the user.
    EXPECT_TRUE(unit.contains("StateDirectory=\"quorvex\"\n"));
    // StateDirectory already makes the folder writable and sets its owner, so neither a
    // ReadWritePaths line nor the chown hint is needed.
    EXPECT_FALSE(unit.contains("ReadWritePaths=\"/var/lib"));
    EXPECT_FALSE(OutText.contains(QStringLiteral("chown")));
    EXPECT_TRUE(OutText.contains(QStringLiteral("System has not been booted with systemd")));
    EXPECT_TRUE(OutText.contains(
        QStringLiteral("systemctl daemon-reload && systemctl start QuorvexService.service")));

    // Here the failed disable does not hold up the removal of the unit.
    ASSERT_EQ(ServiceSwitches::Uninstall(Out, Err), 0);
    EXPECT_FALSE(QFileInfo::exists(Unit()));
}

TEST_F(ServiceSwitchesInstall, ValuesThatWouldBreakTheUnitAreRefused)
{
    // The line break would end the Environment line, and the rest would become a directive of its
    // own.
    qputenv("XDG_DATA_HOME", "/srv/a\nExecStartPre=/bin/evil");
    EXPECT_EQ(Install(), 1);
    EXPECT_FALSE(QFileInfo::exists(Unit()));
    qputenv("XDG_DATA_HOME", "/srv/100%");
    // This succeeds only because the refused attempt left no unit; otherwise it would end as
    // installed already.
    ASSERT_EQ(Install(), 0);
    // "%" would start a specifier.
    EXPECT_TRUE(TestSupport::ReadFile(Unit()).contains("XDG_DATA_HOME=/srv/100%%"));
}

TEST_F(ServiceSwitchesInstall, WithoutItsUserNoUnitIsWritten)
{
    qunsetenv("XDG_DATA_HOME");
    // The user is made before the unit is written, so this failure, unlike that of a reload, ends
    // the install with 1.
    Systemctl.Answer(QStringLiteral("useradd"), "", 1, "useradd: Permission denied.\n");
    EXPECT_EQ(Install(), 1);
    EXPECT_TRUE(ErrText.contains(QStringLiteral("useradd: Permission denied."))) << ErrText.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Unit()));
}

TEST_F(ServiceSwitchesInstall, FoldersInAHomeStayWritableThroughAReadOnlyHome)
{
    qputenv("XDG_DATA_HOME", "/home/praxis/quorvex");
    ASSERT_EQ(Install(QStringLiteral("/home/praxis/quorvex-bin/QuorvexSrv")), 0) << ErrText.toStdString();
    const QByteArray unit = TestSupport::ReadFile(Unit());
    // ProtectHome=yes would hide /home from the service altogether. With folders below it the unit
    // uses read-only and opens the program folder and the data folder again, in this order.
    EXPECT_TRUE(unit.contains("ProtectHome=read-only\n"
                              "ReadWritePaths=\"/home/praxis/quorvex-bin\"\n"
                              "ReadWritePaths=\"/home/praxis/quorvex\"\n"));
}

// The service started by systemd reads its sandbox from the unit that the
// install wrote; started by hand (no invocation of systemd) it has none.
TEST_F(ServiceSwitchesInstall, TheRunningServiceKnowsTheSandboxItsUnitGivesIt)
{
    // The program stays below /opt; the data folder alone is enough to turn ProtectHome to
    // read-only.
    qputenv("XDG_DATA_HOME", "/home/praxis/quor vex");
    qunsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(Install(), 0) << ErrText.toStdString();
    const QByteArray invocation = qgetenv("INVOCATION_ID");
    // Runs even if a failed assertion leaves the test early. An empty saved value is taken as not
    // set, so the variable is then removed.
    const auto restore = qScopeGuard([&] {
        if (invocation.isEmpty())
            qunsetenv("INVOCATION_ID");
        else
            qputenv("INVOCATION_ID", invocation);
    });
    ServiceControl::TSandbox sandbox;
    qunsetenv("INVOCATION_ID");
    EXPECT_FALSE(ServiceControl::RunningSandbox(QStringLiteral("QuorvexService"), sandbox));
    // Without a sandbox no folder counts as hidden, not even one below /tmp.
    EXPECT_TRUE(ServiceControl::HiddenFolderReason(sandbox, QStringLiteral("/tmp/kis")).isEmpty());

    // The unit has been there since the install above, so this variable alone makes the difference
    // to the call before.
    qputenv("INVOCATION_ID", "0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(ServiceControl::RunningSandbox(QStringLiteral("QuorvexService"), sandbox));
    EXPECT_TRUE(sandbox.PrivateTmp);
    EXPECT_EQ(sandbox.Homes, ServiceControl::TSandbox::THomes::ReadOnly);
    // The folders come in the order of the ReadWritePaths lines, without their quotes and with
    // their spaces kept.
    EXPECT_EQ(sandbox.WritableFolders,
              QStringList({QStringLiteral("/opt/quor vex"), QStringLiteral("/home/praxis/quor vex")}));
    // PrivateTmp gives the service a /tmp of its own, so a folder there is not the one that others
    // see. The next path lies in the read-only home.
    EXPECT_FALSE(ServiceControl::HiddenFolderReason(sandbox, QStringLiteral("/tmp/kis")).isEmpty());
    EXPECT_FALSE(ServiceControl::HiddenFolderReason(sandbox, QStringLiteral("/home/praxis/kis")).isEmpty());
    // Below a writable folder, which outweighs the read-only home around it.
    EXPECT_TRUE(
        ServiceControl::HiddenFolderReason(sandbox, QStringLiteral("/home/praxis/quor vex/kis")).isEmpty());
    EXPECT_TRUE(ServiceControl::HiddenFolderReason(sandbox, QStringLiteral("/srv/kis")).isEmpty());
    ASSERT_EQ(ServiceSwitches::Uninstall(Out, Err), 0);
    EXPECT_FALSE(ServiceControl::RunningSandbox(QStringLiteral("QuorvexService"), sandbox)) << "no unit";
}
