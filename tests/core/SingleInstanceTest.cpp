/*
 * Checks that a name can be held by one instance at a time, using a lock file in the user's
 * runtime folder. A later start that finds the name taken goes through TShellManager, which asks
 * the holder to show its window and then ends the new process. Message and exit are replaced by
 * callbacks here, so both sides can live in the test process.
 */
#include "platform/SingleInstance.h"
#include "platform/ShellUtils.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// A fresh name per test keeps parallel runs and a running program from holding the same lock.
// Id128 gives 32 hex digits without braces or dashes.
QString UniqueName()
{
    return QStringLiteral("Quorvex-") + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

using TestSupport::WaitUntil;

TEST(SingleInstance, OneHolderPerName)
{
    const QString name = UniqueName();
    TSingleInstance first(name);
    TSingleInstance second(name);
    TSingleInstance other(UniqueName());
    EXPECT_EQ(first.Acquire(), TSingleInstance::TAcquire::Acquired);
    // The lock counts per object, not per process, so a second object in the same process is
    // refused too. It can simply try again after the first releases.
    EXPECT_EQ(second.Acquire(), TSingleInstance::TAcquire::HeldByOther);
    EXPECT_EQ(other.Acquire(), TSingleInstance::TAcquire::Acquired);
    EXPECT_TRUE(first.LockFileName().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1Char('/')));
    first.Release();
    EXPECT_EQ(second.Acquire(), TSingleInstance::TAcquire::Acquired);
}

TEST(SingleInstance, NamesBecomeSafeFileNames)
{
    TSingleInstance instance(QStringLiteral("../../etc/x y"));
    // Slashes and the blank become underscores, dots stay, and an underscore stands in front. The
    // section call takes the text after the last "/", so a slash that survived would cut the name
    // short and fail the comparison.
    EXPECT_EQ(instance.LockFileName().section(QLatin1Char('/'), -1), QStringLiteral("_.._.._etc_x_y.lock"));
    EXPECT_EQ(instance.Acquire(), TSingleInstance::TAcquire::Acquired);
}

TEST(SingleInstance, ALockOfADeadProcessIsTakenOver)
{
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForStarted(TestSupport::PatientMs));
    // The id has to be read while the process is known, as QProcess reports 0 once it has
    // finished. After waitForFinished it belongs to a process that has ended.
    const qint64 pid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(TestSupport::PatientMs));

    const QString name = UniqueName();
    TSingleInstance instance(name);
    QFile stale(instance.LockFileName());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // These are the lines QLockFile writes: process id, program name, host name. The host must be
    // this machine's, since a process id can only be checked where it was given out.
    stale.write(QByteArray::number(pid) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n' +
                QSysInfo::machineHostName().toUtf8() + '\n');
    // Closing writes the buffered lines out before Acquire reads the file.
    stale.close();
    EXPECT_EQ(instance.Acquire(), TSingleInstance::TAcquire::Acquired);
}

TEST(SingleInstance, ASecondStartAsksTheFirstToShowItself)
{
    const QString name = UniqueName();
    TSingleInstance running(name);
    ASSERT_EQ(running.Acquire(), TSingleInstance::TAcquire::Acquired);
    QStringList requests;
    QObject::connect(&running, &TSingleInstance::ShowRequested,
                     [&](const QString& WindowName) { requests.append(WindowName); });

    TShellManager manager;
    QStringList messages;
    QList<int> exits;
    // Without these callbacks the refused start would act on the test program itself; here the
    // texts and exit codes are just collected.
    manager.OnShowMessage = [&](const QString& Text) { messages.append(Text); };
    manager.OnExitProcess = [&](int Code) { exits.append(Code); };
    EXPECT_EQ(manager.DoCreateMutex(name, QStringLiteral("TfrmMain"), true), nullptr);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Diese Applikation kann nur einmal gestartet werden!")});
    EXPECT_EQ(exits, QList<int>{0});
    // The request reaches the holder through its event loop, so it is not there yet when
    // DoCreateMutex returns.
    ASSERT_TRUE(WaitUntil([&] { return requests.size() == 1; }));
    EXPECT_EQ(requests.front(), QStringLiteral("TfrmMain"));

    // Without the message flag: no message, the rest the same.
    EXPECT_EQ(manager.DoCreateMutex(name, QStringLiteral("TfrmMain"), false), nullptr);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(exits, QList<int>({0, 0}));
    ASSERT_TRUE(WaitUntil([&] { return requests.size() == 2; }));

    // Once the first has gone, the next start runs.
    running.Release();
    TSingleInstance* handle = manager.DoCreateMutex(name, QStringLiteral("TfrmMain"), true);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(handle->IsHeld());
    // The handle is taken by reference and set to null, so it cannot be used after its release.
    ShellUtils::ReleaseMutexHandle(handle);
    EXPECT_EQ(handle, nullptr);
}

TEST(SingleInstance, NobodyToAsk)
{
    // Nobody holds a new name, so the request must report failure rather than claim that a window
    // was shown.
    EXPECT_FALSE(TSingleInstance::RequestShow(UniqueName(), QStringLiteral("TfrmMain"), 200));
}
