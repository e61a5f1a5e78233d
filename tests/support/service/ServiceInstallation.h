#pragma once
// The service program as a process of its own, for tests that run it so.
#include "core/ListIndexErrors.h"
#include "tests/support/service/ServiceTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TlsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ServiceTestSupport {

inline quint16 FreePort();

// An installation of the service in a temporary folder: the program folder
// with a copy of the program, its TLS files and an ini file that puts both
// servers on 127.0.0.1 on ports that were free, and a home with the XDG
// folders of the process.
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
        WriteTlsFiles(Pki, Program());
        EXPECT_TRUE(TestSupport::WriteFile(
            ProgramFile(QStringLiteral("QuorvexSrv.ini")),
            "[ServiceSocket]\nIP=127.0.0.1\nPort=" + QByteArray::number(ClientPort) +
                "\n\n[WebSocket]\nIP=127.0.0.1\nPort=" + QByteArray::number(FreePort()) + "\n"));
    }

    ~TInstallation() { ExpectNoListIndexError(); }
    TInstallation(const TInstallation&) = delete;
    TInstallation& operator=(const TInstallation&) = delete;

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
        // A sanitizer build would list the leak suppressions it used after
        // the service's own last words on standard error.
        if (environment.contains(QStringLiteral("LSAN_OPTIONS")))
            environment.insert(QStringLiteral("LSAN_OPTIONS"),
                               environment.value(QStringLiteral("LSAN_OPTIONS")) +
                                   QStringLiteral(":print_suppressions=0"));
        return environment;
    }

    // Starts the program from another working folder than its own. Its
    // standard output (the protocol) goes to StandardOutput(), anew at each
    // start.
    void Start(QProcess& Process, QProcess::ProcessChannelMode Channels = QProcess::ForwardedErrorChannel,
               const QStringList& Arguments = {}) const
    {
        ExpectNoListIndexError();
        Process.setProcessEnvironment(Environment());
        Process.setWorkingDirectory(FRoot.path());
        Process.setProcessChannelMode(Channels);
        Process.setStandardOutputFile(StandardOutputFile());
        Process.start(Executable(), Arguments);
        ASSERT_TRUE(Process.waitForStarted(TestSupport::PatientMs)) << Process.errorString().toStdString();
    }

    QString StandardOutputFile() const { return FRoot.path() + QStringLiteral("/stdout.txt"); }
    QByteArray StandardOutput() const { return TestSupport::ReadFile(StandardOutputFile()); }

    // The service, too, never asks outside a table or list; each start's
    // protocol is looked at before the next start replaces it.
    void ExpectNoListIndexError() const
    {
        const QByteArray protocol = StandardOutput();
        EXPECT_FALSE(protocol.contains(ListIndexErrors::Text)) << protocol.toStdString();
    }

    // Waits until the start-up 3 s after the start has run: the client
    // server listens.
    bool WaitForStartUp() const
    {
        return TestSupport::WaitUntil(
            [this] { return StandardOutput().contains("Client-Server lauscht auf "); });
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

public:
    const TestSupport::TTestPki Pki = TestSupport::MakeTestPki();
    const quint16 ClientPort = FreePort();
};

// Held by a test whose service listens on the default ports of the machine's
// first address (an installation without a usable ini file), so that no two
// such tests run at once.
class TDefaultPortsLock
{
public:
    TDefaultPortsLock() : FLock(QDir::tempPath() + QStringLiteral("/quorvex-test-default-ports.lock"))
    {
        FLock.setStaleLockTime(0);
        EXPECT_TRUE(FLock.tryLock(600000)) << "the default ports stayed taken";
    }

private:
    QLockFile FLock;
};

inline void Stop(QProcess& Process)
{
    Process.terminate();
    ASSERT_TRUE(Process.waitForFinished(TestSupport::PatientMs));
    EXPECT_EQ(Process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Process.exitCode(), 0);
}

// A port that nothing listens on just now. It lies below the range the
// kernel hands out as local ports of outgoing connections: a port from that
// range can be taken by any test's connect() before the service binds it.
// A port no other test process holds: a probe finds it free now, and a lock
// file held until this process ends keeps the other test processes, which
// pick from the same range, off it until the service started here binds it.
inline quint16 FreePort()
{
    static std::mt19937 random(std::random_device{}());
    static const QString folder = QDir::tempPath() + QStringLiteral("/quorvex-test-ports");
    static const bool made = QDir().mkpath(folder);
    std::uniform_int_distribution<int> pick(20000, 32000);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = quint16(pick(random));
        if (made) {
            const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QString::number(port));
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                continue;
            }
            // Left open on purpose: the lock ends with the process.
        }
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

} // namespace ServiceTestSupport
