#pragma once
// The service program as a process of its own, for tests that run it so.
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace ServiceTestSupport {

// An installation of the service in a temporary folder: the program folder
// with a copy of the program, and a home with the XDG folders of the process.
class TInstallation
{
public:
    TInstallation()
    {
        EXPECT_TRUE(FRoot.isValid());
        QDir().mkpath(Program());
        for (const char* sub : {"/.local/share", "/.config", "/.cache", "/run"})
            QDir().mkpath(Home() + QLatin1String(sub));
        QFile::setPermissions(Home() + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_TRUE(QFile::copy(QStringLiteral(QUORVEX_SERVICE_PROGRAM), Executable()));
    }

    QString Program() const { return FRoot.path() + QStringLiteral("/opt/quorvex"); }
    QString Executable() const { return Program() + QStringLiteral("/QuorvexSrv"); }
    QString Home() const { return FRoot.path() + QStringLiteral("/home"); }
    QString Data() const { return Home() + QStringLiteral("/.local/share/Quorva/Zeveza"); }
    QString Database(const QString& Name = QString()) const
    {
        return Data() + QStringLiteral("/Database") + (Name.isEmpty() ? QString() : QLatin1Char('/') + Name);
    }
    QString Protocol(const QString& Name) const { return Data() + QStringLiteral("/Protocol/") + Name; }
    QString ProgramFile(const QString& Name) const { return Program() + QLatin1Char('/') + Name; }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (TimerDivisor > 1)
            environment.insert(QStringLiteral("QUORVEX_TEST_TIMER_DIVISOR"), QString::number(TimerDivisor));
        const struct
        {
            const char* Name;
            const char* Sub;
        } variables[] = {{"HOME", ""},
                         {"XDG_DATA_HOME", "/.local/share"},
                         {"XDG_CONFIG_HOME", "/.config"},
                         {"XDG_CACHE_HOME", "/.cache"},
                         {"XDG_RUNTIME_DIR", "/run"}};
        for (const auto& v : variables)
            environment.insert(QString::fromLatin1(v.Name), Home() + QLatin1String(v.Sub));
        return environment;
    }

    // Starts the program from another working folder than its own.
    void Start(QProcess& Process,
               QProcess::ProcessChannelMode Channels = QProcess::ForwardedErrorChannel) const
    {
        Process.setProcessEnvironment(Environment());
        Process.setWorkingDirectory(FRoot.path());
        Process.setProcessChannelMode(Channels);
        Process.start(Executable(), {});
        ASSERT_TRUE(Process.waitForStarted(TestSupport::PatientMs)) << Process.errorString().toStdString();
    }

    // Waits until the start-up 3 s after the start has run: it writes the
    // defaults of the missing ini file.
    bool WaitForStartUp() const
    {
        return TestSupport::WaitUntil(
            [this] { return QFileInfo::exists(ProgramFile(QStringLiteral("QuorvexSrv_.ini"))); });
    }

    QStringList RunLog() const
    {
        return QString::fromLatin1(TestSupport::ReadFile(Protocol(QStringLiteral("Runs.txt"))))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    // Divides every timer period of the process (1: as installed).
    int TimerDivisor = 1;

private:
    QTemporaryDir FRoot;
};

inline void Stop(QProcess& Process)
{
    Process.terminate();
    ASSERT_TRUE(Process.waitForFinished(TestSupport::PatientMs));
    EXPECT_EQ(Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Process.exitCode(), 0);
}

// A port that nothing listens on just now.
inline quint16 FreePort()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

} // namespace ServiceTestSupport
