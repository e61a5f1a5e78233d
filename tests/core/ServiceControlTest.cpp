// Pausing and continuing services and reaching those of another machine,
// as the calls of systemctl show them.
#include "platform/ServiceControl.h"
#include "tests/support/FakeSystemctl.h"

#include <gtest/gtest.h>

namespace {

// The unit name is completed only where needed: "quorvex" and "quorvex.service" both reach
// systemctl as "quorvex.service". The "--" ends the options, so a unit name can never be read as
// one.
TEST(ServiceControl, PauseAndContinueFreezeAndThawTheService)
{
    // The fake has to exist before the first ServiceControl call, since the test reads the
    // recorded calls back from it.
    TFakeSystemctl systemctl;
    ServiceControl::TError error;
    EXPECT_TRUE(ServiceControl::Pause(QStringLiteral("quorvex"), &error));
    EXPECT_TRUE(ServiceControl::Continue(QStringLiteral("quorvex.service"), &error));
    // The whole list is compared, so an extra call, such as a state query before freezing, would
    // fail here.
    EXPECT_EQ(systemctl.Calls(), QStringList({"freeze -- quorvex.service", "thaw -- quorvex.service"}));

    // A service that does not run cannot be frozen: systemctl's word comes back.
    systemctl.Answer("freeze", "", 1, "Failed to freeze unit quorvex.service: Unit is not active\n");
    EXPECT_FALSE(ServiceControl::Pause(QStringLiteral("quorvex"), &error));
    // The code is the exit status of systemctl, and the text is its error output without the final
    // line break.
    EXPECT_EQ(error.Code, 1);
    EXPECT_EQ(error.Text, QStringLiteral("Failed to freeze unit quorvex.service: Unit is not active"));
}

// ActiveState decides first and FreezerState only refines an active service: the failed one counts
// as Stopped although its freezer still says frozen. Without a freezer line an active service is
// Running.
TEST(ServiceControl, TheFreezerTellsAPausedServiceFromARunningOne)
{
    const struct
    {
        const char* Show;
        ServiceControl::TServiceState State;
    } cases[] = {
        {"LoadState=loaded\nActiveState=active\nFreezerState=frozen\n",
         ServiceControl::TServiceState::Paused},
        {"LoadState=loaded\nActiveState=active\nFreezerState=freezing\n",
         ServiceControl::TServiceState::Pausing},
        {"LoadState=loaded\nActiveState=active\nFreezerState=thawing\n",
         ServiceControl::TServiceState::Continuing},
        {"LoadState=loaded\nActiveState=active\nFreezerState=running\n",
         ServiceControl::TServiceState::Running},
        // An older systemd names no freezer state.
        {"LoadState=loaded\nActiveState=active\n", ServiceControl::TServiceState::Running},
        {"LoadState=loaded\nActiveState=failed\nFreezerState=frozen\n",
         ServiceControl::TServiceState::Stopped},
    };
    TFakeSystemctl systemctl;
    for (const auto& c : cases) {
        systemctl.Answer("show", c.Show);
        // The state starts as Unknown in every pass, so a query that left it untouched could not
        // pass on the value of the row before.
        ServiceControl::TServiceState state = ServiceControl::TServiceState::Unknown;
        EXPECT_TRUE(ServiceControl::QueryState(QStringLiteral("quorvex"), state)) << c.Show;
        EXPECT_EQ(state, c.State) << c.Show;
    }
}

// The argument order is verb, host, further options, "--", unit. Each function taking a machine is
// called once with a host, and the recorded command lines are then compared in order.
TEST(ServiceControl, AnotherMachineIsReachedWithItsHostAfterTheVerb)
{
    TFakeSystemctl systemctl;
    const QString machine = QStringLiteral("admin@labor.example.org");
    ServiceControl::TServiceState state = ServiceControl::TServiceState::Unknown;
    systemctl.AnswerState("active");
    EXPECT_TRUE(ServiceControl::QueryState(machine, QStringLiteral("quorvex"), state));
    EXPECT_EQ(state, ServiceControl::TServiceState::Running);
    EXPECT_TRUE(ServiceControl::Start(machine, QStringLiteral("quorvex")));
    // The brackets keep the colons of the IPv6 address apart from the one before "box", and the
    // whole text is passed on unchanged.
    EXPECT_TRUE(ServiceControl::Stop(QStringLiteral("[fd00::1]:box"), QStringLiteral("quorvex")));
    EXPECT_TRUE(ServiceControl::Pause(QStringLiteral("labor"), QStringLiteral("quorvex")));
    EXPECT_TRUE(ServiceControl::Continue(QStringLiteral("labor"), QStringLiteral("quorvex")));
    EXPECT_TRUE(ServiceControl::Enable(QStringLiteral("labor"), QStringLiteral("quorvex")));
    EXPECT_TRUE(ServiceControl::Disable(QStringLiteral("labor"), QStringLiteral("quorvex")));
    std::vector<ServiceControl::TServiceEntry> services;
    // Listing takes two calls, because list-units shows the units systemd has in memory and
    // list-unit-files the installed ones, which need not be loaded.
    EXPECT_TRUE(ServiceControl::ListServices(QStringLiteral("labor"), services));
    // This machine: no host.
    EXPECT_TRUE(ServiceControl::Start(QString(), QStringLiteral("quorvex")));
    // The nine calls above make ten entries, as ListServices accounts for two. The last entry
    // shows that an empty machine leaves out the --host option altogether.
    EXPECT_EQ(systemctl.Calls(),
              QStringList({
                  "show --host=admin@labor.example.org --property=LoadState,ActiveState,FreezerState -- "
                  "quorvex.service",
                  "start --host=admin@labor.example.org -- quorvex.service",
                  "stop --host=[fd00::1]:box -- quorvex.service",
                  "freeze --host=labor -- quorvex.service",
                  "thaw --host=labor -- quorvex.service",
                  "enable --host=labor -- quorvex.service",
                  "disable --host=labor -- quorvex.service",
                  "list-units --host=labor --type=service --all --no-legend --plain --no-pager",
                  "list-unit-files --host=labor --type=service --no-legend --no-pager",
                  "start -- quorvex.service",
              }));

    // What ssh says when the machine cannot be reached comes back as the error.
    systemctl.Answer("start", "", 1, "ssh: Could not resolve hostname labor: Name or service not known\n");
    ServiceControl::TError error;
    // The failure of ssh arrives through systemctl's own exit status and error output, so it takes
    // the same way as a local failure.
    EXPECT_FALSE(ServiceControl::Start(QStringLiteral("labor"), QStringLiteral("quorvex"), &error));
    EXPECT_TRUE(error.Text.startsWith(QStringLiteral("ssh: Could not resolve hostname")));
}

// A machine name ends up in an argument of systemctl, which passes it on to ssh. It must therefore
// not begin with a dash, even after "user@", nor hold blanks, line breaks, ";" or "/". A second
// "@", an empty part beside "@" or ":", and an unclosed or wrongly continued bracket are refused
// too.
TEST(ServiceControl, MachineNamesThatCouldBeOptionsOrWordsAreRefused)
{
    for (const char* machine : {"-oProxyCommand=touch /tmp/x", "--help", "two words", "host;reboot", "a@b@c",
                                "host:", "@host", "[fd00::1", "[fd00::1]x", "host/x", "h\nx", "user@-host"}) {
        EXPECT_FALSE(ServiceControl::IsValidMachine(QString::fromLatin1(machine))) << machine;
    }
    // The empty name is valid and means this machine. User, bracketed address and container may be
    // combined, as in the last entry.
    for (const char* machine : {"", "labor", "labor.example.org", "admin@labor", "labor:container",
                                "192.168.1.20", "[fd00::1]", "admin@[fd00::1]:box"}) {
        EXPECT_TRUE(ServiceControl::IsValidMachine(QString::fromLatin1(machine))) << machine;
    }

    TFakeSystemctl systemctl;
    ServiceControl::TError error;
    std::vector<ServiceControl::TServiceEntry> services;
    ServiceControl::TServiceState state = ServiceControl::TServiceState::Unknown;
    const QString bad = QStringLiteral("-oProxyCommand=sh");
    EXPECT_FALSE(ServiceControl::Start(bad, QStringLiteral("quorvex"), &error));
    // The refused name is quoted in the error, so the user sees which entry to correct.
    EXPECT_EQ(error.Text, QStringLiteral("invalid machine \"-oProxyCommand=sh\""));
    EXPECT_FALSE(ServiceControl::Pause(bad, QStringLiteral("quorvex")));
    EXPECT_FALSE(ServiceControl::QueryState(bad, QStringLiteral("quorvex"), state));
    EXPECT_FALSE(ServiceControl::ListServices(bad, services));
    // No call was recorded, so the name is checked before systemctl is started, by the listing and
    // the state query as well.
    EXPECT_TRUE(systemctl.Calls().isEmpty());
}

} // namespace
