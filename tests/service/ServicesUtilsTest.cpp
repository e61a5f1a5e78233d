/*
 * Checks how the service manager turns its calls into systemctl commands and unit files, and how
 * it reads the answers back. A test usually gives the fake systemctl its answers first, then calls
 * the manager and compares the result with the recorded commands, the files in the fake's folder
 * tree and the errors caught by the protocol capture. An answer stays in force until another
 * replaces it, and the recorded calls add up until they are cleared, so the order of these steps
 * matters. The packing of version numbers stands apart and needs none of this.
 */
#include "service/ServicesUtils.h"

#include "platform/ServiceControl.h"
#include "tests/support/FakeSystemctl.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

// Major, minor, release and build take one byte each, from the highest to the lowest. A part above
// 255 keeps only its low eight bits and does not spill into its neighbour: build 300 becomes 300 -
// 256 = 44, and 256, 257, 258, 259 become the bytes 0, 1, 2, 3.
TEST(GetFileVersionNumber, PacksEightBitsPerPart)
{
    const struct
    {
        quint32 Major, Minor, Release, Build;
        quint32 Packed;
    } cases[] = {
        {2, 3, 0, 15, 2u * (1u << 24) + 3u * (1u << 16) + 15u},
        {2, 3, 0, 300, 2u * (1u << 24) + 3u * (1u << 16) + 44u},
        {1, 0, 0, 0, 0x01000000u},
        {0, 0, 1, 0, 0x00000100u},
        {255, 255, 255, 255, 0xFFFFFFFFu},
        {256, 257, 258, 259, 0x00010203u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServicesUtils::PackFileVersion(c.Major, c.Minor, c.Release, c.Build), c.Packed)
            << c.Major << '.' << c.Minor << '.' << c.Release << '.' << c.Build;
}

namespace {

// The query behind every status: one call fetches all three properties. LoadState tells whether
// the unit exists, ActiveState how it runs, and FreezerState whether it is paused. The suffix
// .service is added to a name given without it.
const QString ShowCall = "show --property=LoadState,ActiveState,FreezerState -- quorvex.service";

} // namespace

// Several states of systemd share one status: a reloading service still counts as running, and a
// failed one as stopped. IsRunning is strict and holds for the running status alone, so a service
// that is still starting is not running.
TEST(TServicesManager, StatusFollowsTheActiveState)
{
    const struct
    {
        const char* ActiveState;
        quint32 Status;
    } cases[] = {
        {"active", ServiceStatusRunning},          {"reloading", ServiceStatusRunning},
        {"activating", ServiceStatusStartPending}, {"deactivating", ServiceStatusStopPending},
        {"inactive", ServiceStatusStopped},        {"failed", ServiceStatusStopped},
    };
    TFakeSystemctl systemctl;
    TServicesManager manager;
    TProtocolCapture protocol;
    for (const auto& c : cases) {
        systemctl.AnswerState(c.ActiveState);
        systemctl.ClearCalls();
        EXPECT_EQ(manager.GetStatus("quorvex"), c.Status) << c.ActiveState;
        EXPECT_EQ(manager.IsRunning("quorvex.service"), c.Status == ServiceStatusRunning) << c.ActiveState;
        // Both calls ask systemctl afresh, as no state is cached, and the name with its suffix
        // leads to the same command as the name without it.
        EXPECT_EQ(systemctl.Calls(), QStringList({ShowCall, ShowCall}));
    }
    // None of these states is an error of the query, so even a failed service leaves no entry.
    EXPECT_TRUE(protocol.Texts().isEmpty()) << protocol.Texts().join('|').toStdString();
}

// systemd pauses a service by freezing it; it stays "active" meanwhile.
TEST(TServicesManager, APausedServiceIsNoRunningOne)
{
    // The freezer state refines the status only while the unit is active: the last row is frozen
    // but inactive, and counts as stopped.
    const struct
    {
        const char* ActiveState;
        const char* FreezerState;
        quint32 Status;
        const char* Shown;
    } cases[] = {
        {"active", "frozen", ServiceStatusPaused, "pausiert"},
        {"active", "freezing", ServiceStatusPausePending, ""},
        {"active", "thawing", ServiceStatusContinuePending, "wird fortgesetzt"},
        {"active", "running", ServiceStatusRunning, "gestartet"},
        {"inactive", "frozen", ServiceStatusStopped, "gestoppt"},
    };
    TFakeSystemctl systemctl;
    TServicesManager manager;
    for (const auto& c : cases) {
        // Written out as the Property=value lines of systemctl show, so that the freezer state can
        // vary apart from the active state.
        systemctl.Answer("show", QByteArray("LoadState=loaded\nActiveState=") + c.ActiveState +
                                     "\nFreezerState=" + c.FreezerState + "\n");
        const quint32 status = manager.GetStatus("quorvex");
        EXPECT_EQ(status, c.Status) << c.FreezerState;
        EXPECT_EQ(manager.IsRunning("quorvex"), c.Status == ServiceStatusRunning) << c.FreezerState;
        TServiceItems items;
        TServiceItem* item = items.AddItem("Quorvex Service", "quorvex");
        // The shown text follows from the status stored in the item, which is therefore set by
        // hand from the query above.
        item->Status = status;
        EXPECT_EQ(item->DisplayState(), QByteArray(c.Shown)) << c.FreezerState;
    }
}

TEST(TServicesManager, MissingServiceHasNoStatusAndNoReport)
{
    TFakeSystemctl systemctl;
    // For an unknown unit systemctl show still succeeds and calls it inactive. Only the load state
    // not-found separates a missing service from a stopped one.
    systemctl.AnswerState("inactive", "not-found");
    TServicesManager manager;
    TProtocolCapture protocol;
    EXPECT_EQ(manager.GetStatus("quorvex"), ServiceStatusNone);
    EXPECT_TRUE(protocol.Texts().isEmpty()) << protocol.Texts().join('|').toStdString();
}

TEST(TServicesManager, FailuresOfSystemctlAreReported)
{
    TFakeSystemctl systemctl;
    systemctl.Answer("show", "", 1, "Failed to connect to bus: No such file or directory\n");
    TServicesManager manager;
    TProtocolCapture protocol;
    // The same status as for a missing service; only the entry in the protocol tells a failed
    // query apart.
    EXPECT_EQ(manager.GetStatus("quorvex"), ServiceStatusNone);
    // The entry holds the exit code, here 1, and the error text without its line break.
    EXPECT_EQ(
        protocol.Texts(ptError),
        QStringList{"TServicesManager.GetStatus... 1 Failed to connect to bus: No such file or directory"});
}

TEST(TServicesManager, MachineWithoutSystemctl)
{
    TTempFolder empty;
    const QByteArray oldPath = qgetenv("PATH");
    // The search path leads to an empty folder only, so no systemctl can be found. No fake is set
    // up in this test.
    qputenv("PATH", empty.Path().toLocal8Bit());
    TServicesManager manager;
    TProtocolCapture protocol;
    const quint32 status = manager.GetStatus("quorvex");
    // Put back right after the call, before any check, so the changed path covers nothing but the
    // query.
    qputenv("PATH", oldPath);
    EXPECT_EQ(status, ServiceStatusNone);
    // The program never ran and has no exit code; -1 stands in its place.
    EXPECT_EQ(
        protocol.Texts(ptError),
        QStringList{"TServicesManager.GetStatus... -1 systemctl not found: this machine runs no systemd"});
}

// A name becomes part of a command line and of a file name, so it is checked before either is
// used. Slashes could lead out of the unit folder, a leading dash would look like an option, and
// an "@" needs text on both sides.
TEST(TServicesManager, NamesThatAreNoServiceNamesAreRefused)
{
    TFakeSystemctl systemctl;
    TServicesManager manager;
    for (const char* name :
         {"", "../etc/passwd", "a/b", "-H", ".hidden", "x@", "@x", "two words", "tab\tname"}) {
        // A new capture for each name, so the count below starts from zero.
        TProtocolCapture protocol;
        EXPECT_EQ(manager.GetStatus(name), ServiceStatusNone) << name;
        EXPECT_FALSE(manager.Start(name)) << name;
        EXPECT_FALSE(manager.RegisterService("/usr/bin/true", "x", name)) << name;
        // Three calls and three entries: each refused call reports exactly once.
        EXPECT_EQ(protocol.Texts(ptError).size(), 3) << name;
        EXPECT_TRUE(
            protocol.Texts(ptError).value(0).endsWith(QString("invalid service name \"%1\"").arg(name)))
            << protocol.Texts(ptError).value(0).toStdString();
    }
    // Checked after the loop, so it holds for all the names together: no command ran and no unit
    // was written.
    EXPECT_TRUE(systemctl.Calls().isEmpty());
    EXPECT_TRUE(systemctl.Tree().Entries("units").isEmpty());
}

// The exit code of systemctl is not enough for success. After the command the manager asks for the
// state, and Start needs a running service, Stop a stopped one.
TEST(TServicesManager, StartAndStopWaitForTheState)
{
    TFakeSystemctl systemctl;
    TServicesManager manager;
    TProtocolCapture protocol;

    systemctl.AnswerState("active");
    EXPECT_TRUE(manager.Start("quorvex"));
    EXPECT_EQ(systemctl.Calls(), QStringList({"start -- quorvex.service", ShowCall}));
    // A service that ends at once did not start.
    systemctl.AnswerState("failed");
    EXPECT_FALSE(manager.Start("quorvex"));

    systemctl.ClearCalls();
    systemctl.AnswerState("inactive");
    EXPECT_TRUE(manager.Stop("quorvex"));
    EXPECT_EQ(systemctl.Calls(), QStringList({"stop -- quorvex.service", ShowCall}));
    systemctl.AnswerState("deactivating");
    // The stop command itself succeeded, but the service is still on its way down, so the result
    // is false.
    EXPECT_FALSE(manager.Stop("quorvex"));
    // A state other than the wanted one is told by the result alone; the protocol gets an entry
    // when systemctl itself fails.
    EXPECT_TRUE(protocol.Texts().isEmpty()) << protocol.Texts().join('|').toStdString();

    systemctl.Answer("start", "", 5, "Failed to start quorvex.service: Unit quorvex.service not found.\n");
    // Fails without an error text, so the entry names the exit code instead of quoting systemctl.
    systemctl.Answer("stop", "", 1, "");
    EXPECT_FALSE(manager.Start("quorvex"));
    EXPECT_FALSE(manager.Stop("quorvex"));
    EXPECT_EQ(protocol.Texts(ptError),
              QStringList({"ServicesManager.Start Service quorvex: Failed to start quorvex.service: Unit "
                           "quorvex.service not found.",
                           "ServicesManager.Stop Service quorvex: systemctl stop ended with exit code 1"}));
}

namespace {

// The columns are unit, load state, active state, sub state and description, and the description
// may hold spaces. The mark in front of broken.service must be skipped, ghost.service is not found
// and drops out, and plain.service has no description, so its name serves as one. The literal is
// split after \xBC because the "c" that follows is a hex digit and would be read as part of the
// escape.
const QByteArray ListUnits =
    "cron.service loaded active running Regular background program processing daemon\n"
    "\xE2\x97\x8F broken.service loaded failed failed Br\xC3\xBC"
    "che im Dienst\n"
    "ghost.service not-found inactive dead ghost.service\n"
    "getty@tty1.service loaded activating start Getty on tty1\n"
    "quorvex.service loaded deactivating stop-sigterm Quorvex Service\n"
    "plain.service loaded active running\n";
// Adds what is installed but not loaded, here zz-late. The cron service is known from the first
// list and must not appear twice; the template getty@ without an instance and the alias are left
// out.
const QByteArray ListUnitFiles = "cron.service enabled enabled\n"
                                 "getty@.service enabled enabled\n"
                                 "zz-late.service disabled enabled\n"
                                 "dbus-org.freedesktop.timesync1.service alias -\n";

} // namespace

TEST(TServicesManager, ListsLoadedAndInstalledServices)
{
    TFakeSystemctl systemctl;
    systemctl.Answer("list-units", ListUnits);
    systemctl.Answer("list-unit-files", ListUnitFiles);
    TServicesManager manager;
    TProtocolCapture protocol;

    // Each entry is the display name, a semicolon and the service name. They are sorted by display
    // name without regard to case, which puts "plain" before "Quorvex". Five loaded services and
    // one that is only installed make six.
    EXPECT_EQ(manager.EnumServices(),
              QStringList({QString::fromUtf8("Br\xC3\xBC"
                                             "che im Dienst;broken"),
                           "Getty on tty1;getty@tty1", "plain;plain", "Quorvex Service;quorvex",
                           "Regular background program processing daemon;cron", "zz-late;zz-late"}));
    EXPECT_EQ(systemctl.Calls(),
              QStringList({"list-units --type=service --all --no-legend --plain --no-pager",
                           "list-unit-files --type=service --no-legend --no-pager"}));

    // 8-bit texts in the items, with their states.
    EXPECT_EQ(manager.DisplayServicesList(),
              QByteArray("Br\xFC"
                         "che im Dienst;broken;gestoppt\r\n"
                         "Regular background program processing daemon;cron;gestartet\r\n"
                         "Getty on tty1;getty@tty1;wird gestartet\r\n"
                         "plain;plain;gestartet\r\n"
                         "Quorvex Service;quorvex;wird gestoppt\r\n"
                         "zz-late;zz-late;gestoppt\r\n"));
    // The lookup ignores case and accepts the name with or without its suffix.
    EXPECT_TRUE(manager.LocalServiceExist("Quorvex.service"));
    EXPECT_FALSE(manager.LocalServiceExist("ghost"));

    EXPECT_TRUE(manager.ServiceExist("CRON"));
    EXPECT_TRUE(manager.ServiceExist("zz-late.service"));
    EXPECT_FALSE(manager.ServiceExist("ghost"));
    // A template is no service; only an instance such as getty@tty1 is listed.
    EXPECT_FALSE(manager.ServiceExist("getty@"));

    EXPECT_TRUE(manager.ReadLocalServices());
    ASSERT_EQ(manager.ServiceItems->Count(), 6);
    // The items are in the order of the service names, not of the display names, so "broken" comes
    // first.
    EXPECT_EQ(manager.ServiceItems->GetItem(0)->ServiceName, QByteArray("broken"));
    // ReadLocalServices fills in the names but no states: the status stays None although the
    // listing calls this service failed.
    EXPECT_EQ(manager.ServiceItems->GetItem(0)->Status, ServiceStatusNone);
    EXPECT_TRUE(protocol.Texts().isEmpty()) << protocol.Texts().join('|').toStdString();
}

TEST(TServicesManager, FailedListingLeavesNothing)
{
    TFakeSystemctl systemctl;
    systemctl.Answer("list-units", ListUnits);
    systemctl.Answer("list-unit-files", ListUnitFiles);
    TServicesManager manager;
    // Fills the items first, so the failure below has something to clear.
    ASSERT_TRUE(manager.EnumServicesEx());
    ASSERT_EQ(manager.ServiceItems->Count(), 6);

    // Only the second of the two commands fails. The units from the first one must not remain as
    // half a list.
    systemctl.Answer("list-unit-files", "", 1, "Failed to list unit files: Access denied\n");
    TProtocolCapture protocol;
    EXPECT_TRUE(manager.EnumServices().isEmpty());
    EXPECT_FALSE(manager.EnumServicesEx());
    EXPECT_EQ(manager.ServiceItems->Count(), 0);
    EXPECT_FALSE(manager.ReadLocalServices());
    EXPECT_EQ(manager.DisplayServicesList(), QByteArray());
    // Four failed calls, four entries. The last one comes from DisplayServicesList, which fetches
    // its list through EnumServicesEx and so reports under that name.
    EXPECT_EQ(protocol.Texts(ptError),
              QStringList({"TServicesManager.EnumServices... Failed to list unit files: Access denied",
                           "TServicesManager.EnumServicesEx... Failed to list unit files: Access denied",
                           "TServicesManager.ReadLocalServices... Failed to list unit files: Access denied",
                           "TServicesManager.EnumServicesEx... Failed to list unit files: Access denied"}));
}

TEST(TServicesManager, InstallsAndRemovesItsUnit)
{
    TFakeSystemctl systemctl;
    TServicesManager manager;
    TProtocolCapture protocol;
    ASSERT_TRUE(
        manager.InstallLocalService("/opt/Quorvex 2/bin/Srv\"$HOME%i\\", "quorvex", "Quorvex Service 100%"));
    EXPECT_EQ(systemctl.Tree().Read("units/quorvex.service"),
              QByteArray("[Unit]\n"
                         "Description=Quorvex Service 100%%\n"
                         "Wants=network-online.target\n"
                         "After=network-online.target\n"
                         "\n"
                         "[Service]\n"
                         "Type=simple\n"
                         "ExecStart=\"/opt/Quorvex 2/bin/Srv\\\"$$HOME%%i\\\\\"\n"
                         "\n"
                         "[Install]\n"
                         "WantedBy=multi-user.target\n"));
    // The reload comes before the enable, so that systemd knows the new unit. The two list
    // commands then read the services again.
    EXPECT_EQ(systemctl.Calls(),
              QStringList({"daemon-reload", "enable -- quorvex.service",
                           "list-units --type=service --all --no-legend --plain --no-pager",
                           "list-unit-files --type=service --no-legend --no-pager"}));
    EXPECT_TRUE(protocol.Texts().isEmpty()) << protocol.Texts().join('|').toStdString();

    // Installed already: the unit stays as it is.
    systemctl.ClearCalls();
    // The name with its suffix leads to the same unit file, and the refusal comes before any
    // command.
    EXPECT_FALSE(manager.InstallLocalService("/usr/bin/other", "quorvex.service", "Other"));
    EXPECT_TRUE(systemctl.Tree().Read("units/quorvex.service").contains("Srv"));
    EXPECT_TRUE(systemctl.Calls().isEmpty());
    EXPECT_EQ(protocol.Texts(ptError),
              QStringList{"TServicesManager.RegisterService... the service is installed already: " +
                          systemctl.Units("quorvex.service")});

    // The drop-in for restarts goes with the unit.
    protocol.Clear();
    // The drop-in is written only for a service that systemctl knows, so the fake needs a state to
    // answer with.
    systemctl.AnswerState("inactive");
    ASSERT_TRUE(manager.ChangeServiceConfig2("quorvex"));
    // A file of its own next to the unit, which systemd merges into it; the unit itself is not
    // rewritten.
    EXPECT_EQ(systemctl.Tree().Read("units/quorvex.service.d/restart.conf"),
              QByteArray("[Service]\nRestart=on-failure\nRestartSec=5\n"));
    systemctl.ClearCalls();
    ASSERT_TRUE(manager.UninstallLocalService("quorvex"));
    EXPECT_EQ(systemctl.Calls(),
              QStringList({"disable -- quorvex.service", "daemon-reload",
                           "list-units --type=service --all --no-legend --plain --no-pager",
                           "list-unit-files --type=service --no-legend --no-pager"}));
    // The folder of the drop-in is gone as well. Left behind, it would apply again to a later unit
    // of the same name.
    EXPECT_TRUE(systemctl.Tree().Entries("units").isEmpty());

    // Not installed (any more).
    systemctl.ClearCalls();
    EXPECT_FALSE(manager.UninstallLocalService("quorvex"));
    EXPECT_TRUE(systemctl.Calls().isEmpty());
    // The protocol was cleared before the drop-in was written, so this single entry also shows
    // that the steps since then reported nothing.
    EXPECT_EQ(protocol.Texts(ptError),
              QStringList{"TServicesManager.UnregisterService... the service is not installed: no " +
                          systemctl.Units("quorvex.service")});
}

// Refused in turn: a program without an absolute path, a line break in the program, a line break
// in the description that would add a directive, a backslash at the end that would join the next
// line to this one, and a name with an instance part.
TEST(TServicesManager, RefusesUnitsThatWouldNotDoWhatIsAsked)
{
    TFakeSystemctl systemctl;
    TServicesManager manager;
    TProtocolCapture protocol;
    EXPECT_FALSE(manager.RegisterService("QuorvexSrv", "Quorvex", "quorvex"));
    EXPECT_FALSE(manager.RegisterService("/usr/bin/x\n/usr/bin/y", "Quorvex", "quorvex"));
    EXPECT_FALSE(manager.RegisterService("/usr/bin/x", "Quorvex\nExecStartPre=/bin/evil", "quorvex"));
    EXPECT_FALSE(manager.RegisterService("/usr/bin/x", "ends in \\", "quorvex"));
    EXPECT_FALSE(manager.RegisterService("/usr/bin/x", "Instance", "name@one"));
    // One entry for each of the five calls, and the checks below show that they left neither a
    // file nor a command.
    EXPECT_EQ(protocol.Texts(ptError).size(), 5);
    EXPECT_TRUE(systemctl.Tree().Entries("units").isEmpty());
    EXPECT_TRUE(systemctl.Calls().isEmpty());
}

TEST(TServicesManager, FailedDisableKeepsTheUnit)
{
    TFakeSystemctl systemctl;
    TServicesManager manager;
    ASSERT_TRUE(manager.RegisterService("/usr/bin/quorvexsrv", "Quorvex", "quorvex"));
    // Set after the registration, so only the removal meets the failure.
    systemctl.Answer("disable", "", 1, "Access denied\n");
    TProtocolCapture protocol;
    EXPECT_FALSE(manager.UnregisterService("quorvex"));
    // The file is removed only after a successful disable. Otherwise the links that enable the
    // service could stay behind and point to nothing.
    EXPECT_TRUE(systemctl.Tree().Exists("units/quorvex.service"));
    EXPECT_EQ(protocol.Texts(ptError), QStringList{"TServicesManager.UnregisterService... Access denied"});
}

TEST(TServicesManager, ReconfiguresOnlyExistingServices)
{
    TFakeSystemctl systemctl;
    TServicesManager manager;
    TProtocolCapture protocol;
    EXPECT_TRUE(manager.ChangeServiceConfig("quorvex"));
    // One command and no query of the state before it: whether the unit exists is left to
    // systemctl.
    EXPECT_EQ(systemctl.Calls(), QStringList{"enable -- quorvex.service"});

    systemctl.AnswerState("inactive", "not-found");
    EXPECT_FALSE(manager.ChangeServiceConfig2("quorvex"));
    // The existence check comes before the folder is made, so a missing service leaves no empty
    // drop-in folder.
    EXPECT_FALSE(systemctl.Tree().Exists("units/quorvex.service.d"));
    EXPECT_EQ(protocol.Texts(ptError),
              QStringList{"ServicesManager.ChangeServiceConfig... no such service: quorvex.service"});
}
