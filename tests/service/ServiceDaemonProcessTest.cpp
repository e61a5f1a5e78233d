// The service program as a Linux operator meets it: its command line, what it
// says and which status it ends with when it cannot work, the signals that stop
// it, and a restart script that does not stop it.
#include "messaging/ServiceOptionsUtils.h"
#include "platform/NetworkInfo.h"

#include "tests/support/TestSupport.h"
#include "tests/support/service/ServiceInstallation.h"
#include "tests/support/service/ServiceTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using TestSupport::ReadFile;
using TestSupport::WaitUntil;

using ServiceTestSupport::TInstallation;

namespace {

// Generous: a loaded machine runs the sanitizer build slowly.
constexpr int ProcessBound = 120000;

// The service's messages hold umlauts, as in "ungültige IP-Adresse", so its output has to be
// decoded as UTF-8 before it is compared with the expected texts.
QString Text(const QByteArray& Bytes)
{
    return QString::fromUtf8(Bytes);
}

// ASSERT_TRUE returns from the function it stands in, so a failed write ends only this helper. The
// test is marked as failed, but the caller runs on.
void WriteIni(const TInstallation& Installation, const QByteArray& Ini)
{
    ASSERT_TRUE(TestSupport::WriteFile(Installation.ProgramFile(QStringLiteral("QuorvexSrv.ini")), Ini));
}

QByteArray ClientIni(const QByteArray& IP, const QByteArray& Port)
{
    return "[ServiceSocket]\nIP=" + IP + "\nPort=" + Port + "\n";
}

} // namespace

// Each case runs the real program in an installation of its own. The refused ones show that a
// switch must match in case and in full, and that two valid switches together are refused as well,
// with both named in the message.
TEST(ServiceCommandLine, HelpAndVersionTellAndEveryOtherSwitchIsRefused)
{
    // This text is compared as a whole, line break included, so anything printed besides the
    // version fails the case.
    const QString version = QStringLiteral("QuorvexSrv %1.%2.%3.%4\n")
                                .arg(QUORVEX_VERSION_MAJOR)
                                .arg(QUORVEX_VERSION_MINOR)
                                .arg(QUORVEX_VERSION_PATCH)
                                .arg(QUORVEX_VERSION_BUILD);
    const struct
    {
        QStringList Arguments;
        int ExitCode;
        const char* Out; // the start of standard output ("": nothing; nullptr: the version)
        const char* Err; // the start of standard error ("": nothing)
    } cases[] = {
        {{"--help"}, 0, "Usage: ", ""},
        {{"-h"}, 0, "Usage: ", ""},
        {{"--version"}, 0, nullptr, ""},
        {{"--Help"}, 2, "", "Unknown argument: --Help\nUsage: "},
        {{"-help"}, 2, "", "Unknown argument: -help\nUsage: "},
        {{"/install"}, 2, "", "Unknown argument: /install\nUsage: "},
        {{"--versions"}, 2, "", "Unknown argument: --versions\nUsage: "},
        {{"--version", "--help"}, 2, "", "Unknown argument: --version --help\nUsage: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.join(u' ').toStdString());
        TInstallation installation;
        QProcess process;
        // Usage text and complaints must land on different streams, so the channels stay apart:
        // standard output is read through the installation below, standard error from the process.
        installation.Start(process, QProcess::SeparateChannels, c.Arguments);
        ASSERT_TRUE(process.waitForFinished(ProcessBound));
        // An exit code means something only after a normal exit, so a crash is ruled out first.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.ExitCode);
        const QString out = Text(installation.StandardOutput());
        const QString err = Text(process.readAllStandardError());
        // Every string starts with the empty string, so startsWith alone would let any output pass
        // where none is expected. An empty Start therefore demands empty output. Start is
        // dereferenced and must not be null, which is why a null Out is handled separately below.
        const auto begins = [](const QString& Whole, const char* Start) {
            return *Start ? Whole.startsWith(QString::fromUtf8(Start)) : Whole.isEmpty();
        };
        if (c.Out)
            EXPECT_TRUE(begins(out, c.Out)) << out.toStdString();
        else
            EXPECT_EQ(out, version);
        EXPECT_TRUE(begins(err, c.Err)) << err.toStdString();
        // Only the two help cases get past this: Out is null for the version and empty for the
        // refused switches.
        if (c.Out && *c.Out) {
            for (const char* word : {"--install", "--uninstall", "--help", "--version"})
                EXPECT_TRUE(out.contains(QString::fromLatin1(word))) << word;
        }
        // It only told: no service ran.
        EXPECT_FALSE(QFileInfo::exists(installation.Data())) << installation.Data().toStdString();
    }
}

// Each case damages one thing in a fresh installation and then starts the service. Whatever the
// cause, the end must be the same: exit status 1, the closing sentence on standard error and a
// stop in the run log. Only the texts in Says tell the causes apart.
TEST(ServiceMisconfigured, WithoutAListeningClientServerItSaysWhyAndEndsWithAFailure)
{
    // A second, independent set of keys. Its server key is well formed, so only a comparison with
    // the installed certificate can show that it is the wrong one.
    const TestSupport::TTestPki other = TestSupport::MakeTestPki();
    // Occupies the client port in the first case. It is captured by reference and has to stay open
    // until the service has ended.
    QTcpServer holder;
    const struct
    {
        const char* Name;
        // An ASSERT inside one of these functions leaves only that function, so after a failed
        // preparation the loop still starts the service, with the failure recorded.
        std::function<void(TInstallation&)> Break;
        QStringList Says;       // each on standard error
        bool PortUsable = true; // false: the service does not try to listen
    } cases[] = {
        {"a taken port",
         [&holder](TInstallation& i) { ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, i.ClientPort)); },
         {"TMessageHandlerService.ActivateSocketServer... "}},
        {"a port that is no number",
         [](TInstallation& i) { WriteIni(i, ClientIni("127.0.0.1", "abc")); },
         {"[ServiceSocket] Port=abc ist keine Portnummer (1 bis 65535)!"},
         false},
        {"port 0",
         [](TInstallation& i) { WriteIni(i, ClientIni("127.0.0.1", "0")); },
         {"[ServiceSocket] Port=0 ist keine Portnummer (1 bis 65535)!"},
         false},
        {"an address that is none",
         [](TInstallation& i) { WriteIni(i, ClientIni("300.1.2.3", QByteArray::number(i.ClientPort))); },
         {"ungültige IP-Adresse \"300.1.2.3\"!"}},
        // A documentation address: no interface of this machine has it.
        {"an address of no interface here",
         [](TInstallation& i) { WriteIni(i, ClientIni("192.0.2.77", QByteArray::number(i.ClientPort))); },
         {"TMessageHandlerService.ActivateSocketServer... "}},
        {"a missing certificate",
         [](TInstallation& i) { ASSERT_TRUE(QFile::remove(i.ProgramFile(QStringLiteral("01cert.pem")))); },
         {"01cert.pem fehlt, der Server wird nicht gestartet!"}},
        {"an unreadable certificate",
         [](TInstallation& i) {
             // A folder under the certificate's name exists but cannot be read as a file. Unlike
             // withdrawn file permissions, this also works when the tests run as root.
             const QString cert = i.ProgramFile(QStringLiteral("01cert.pem"));
             ASSERT_TRUE(QFile::remove(cert));
             ASSERT_TRUE(QDir().mkpath(cert));
         },
         {"01cert.pem ist nicht lesbar, der Server wird nicht gestartet!"}},
        {"a garbage certificate",
         [](TInstallation& i) {
             // The PEM markers are in place but enclose no certificate, so the file can be read
             // and the failure comes from its content.
             ASSERT_TRUE(
                 TestSupport::WriteFile(i.ProgramFile(QStringLiteral("01cert.pem")),
                                        "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"));
         },
         {"01cert.pem enthält kein Zertifikat, der Server wird nicht gestartet!"}},
        {"a garbage key",
         [](TInstallation& i) {
             ASSERT_TRUE(TestSupport::WriteFile(i.ProgramFile(QStringLiteral("01key.pem")), "garbage"));
         },
         {"01key.pem enthält keinen lesbaren Schlüssel"}},
        {"a key of another certificate",
         [&other](TInstallation& i) {
             // The message names both files. It is looked for in two pieces, so what stands
             // between them, before "01cert.pem", is left open.
             ASSERT_TRUE(
                 TestSupport::WriteFile(i.ProgramFile(QStringLiteral("01key.pem")), other.ServerKey.toPem()));
         },
         {"01key.pem enthält einen Schlüssel, der nicht zum Zertifikat in ", "01cert.pem gehört"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TInstallation installation;
        // The damage must be done before the start, because the service meets its settings,
        // certificate files and port while starting up.
        c.Break(installation);
        QProcess service;
        installation.Start(service, QProcess::SeparateChannels);
        ASSERT_TRUE(service.waitForFinished(ProcessBound));
        // Gives the port back once the service has ended. In the cases where the holder did not
        // listen, this does nothing.
        holder.close();
        EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
        // Status 1 stands for a service that could not work, as against 2 for a refused command
        // line.
        EXPECT_EQ(service.exitCode(), 1);
        const QString err = Text(service.readAllStandardError());
        for (const QString& says : c.Says)
            EXPECT_TRUE(err.contains(says)) << err.toStdString();
        // The last occurrence is taken because the closing sentence is what counts. The checks
        // after it look only at the text from there on.
        const qsizetype last = err.lastIndexOf(QStringLiteral("Der Client-Server lauscht nicht"));
        EXPECT_GE(last, 0) << err.toStdString();
        EXPECT_TRUE(err.endsWith(QStringLiteral(", der Dienst wird beendet!\n"))) << err.toStdString();
        // Where it tried to listen, when it did.
        const QRegularExpression where(QStringLiteral("lauscht nicht auf [^ ]+:\\d+, der Dienst"));
        EXPECT_EQ(where.match(err.mid(last)).hasMatch(), c.PortUsable) << err.toStdString();
        // The protocol has it too, and the run log shows the stop.
        EXPECT_TRUE(installation.StandardOutput().contains("Der Client-Server lauscht nicht"));
        // The failure text reads "lauscht nicht auf", so it does not contain this success text and
        // cannot trip the check.
        EXPECT_FALSE(installation.StandardOutput().contains("Client-Server lauscht auf"));
        // value(0) yields an empty string when there is no entry, so an empty run log fails the
        // check instead of reading out of bounds.
        EXPECT_TRUE(installation.RunLog().value(0).endsWith(QStringLiteral(";Stop;Quorvex Service")));
    }
}

// Unlike a bad port or certificate, an unreadable settings file does not end the service: it
// reports the file, goes on with its defaults and listens.
TEST(ServiceMisconfigured, AnUnreadableIniFileIsReportedBeforeTheDefaultsAreTaken)
{
    // Without its settings the service listens on the fixed port 15091 instead of the
    // installation's own. The lock is declared first and so is released last, after the service
    // has gone.
    const ServiceTestSupport::TDefaultPortsLock defaultPorts;
    TInstallation installation;
    const QString ini = installation.ProgramFile(QStringLiteral("QuorvexSrv.ini"));
    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_TRUE(QDir().mkpath(ini));
    QProcess service;
    installation.Start(service);
    ASSERT_TRUE(installation.WaitForStartUp()) << installation.StandardOutput().toStdString();
    // The output is read only after the stop.
    ServiceTestSupport::Stop(service);

    const QString out = Text(installation.StandardOutput());
    // The default address is this machine's own, not loopback, so the expected text has to be put
    // together at run time.
    const QString first = QString::fromLatin1(NetworkInfo::FirstIPv4Address());
    const qsizetype reported = out.indexOf(QStringLiteral("TQuorvexService.ReadIniFile... ") + ini +
                                           QStringLiteral(" ist nicht lesbar ("));
    const qsizetype listens = out.indexOf(QStringLiteral("Client-Server lauscht auf ") + first + ":15091");
    // indexOf returns -1 for a missing text, and -1 would pass as "earlier" in the comparison
    // below. Both texts must therefore be found first.
    ASSERT_GE(reported, 0) << out.toStdString();
    ASSERT_GE(listens, 0) << out.toStdString();
    EXPECT_LT(reported, listens);
}

TEST(ServiceProtocol, EachEntryIsOneLineOnStandardOutputWithTypeAndTime)
{
    TInstallation installation;
    QProcess service;
    installation.Start(service);
    ASSERT_TRUE(installation.WaitForStartUp());
    ServiceTestSupport::Stop(service);

    // Skipping empty parts drops the piece after the final line break, which would not match the
    // pattern.
    const QStringList lines = Text(installation.StandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // Type; date and time; text.
    const QRegularExpression line(QStringLiteral("^[^;]+;[^;]*\\d+:\\d+:\\d+;.+$"));
    // "Information;" followed by a date, "10:15:30;" and a text matches, and the text may itself
    // hold semicolons. An entry broken over two lines would leave a second line without type and
    // time, which fails here.
    for (const QString& l : lines)
        EXPECT_TRUE(line.match(l).hasMatch()) << l.toStdString();
    const QStringList listening = lines.filter(QStringLiteral("Client-Server lauscht auf"));
    // Has to be an ASSERT, as the next checks access the first element.
    ASSERT_EQ(listening.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(listening[0].startsWith(QStringLiteral("Information;"))) << listening[0].toStdString();
    EXPECT_TRUE(listening[0].endsWith(QStringLiteral(";Client-Server lauscht auf 127.0.0.1:") +
                                      QString::number(installation.ClientPort)))
        << listening[0].toStdString();
    // A fresh installation leaves its partner server off.
    EXPECT_EQ(lines.filter(QStringLiteral("Partner-Server ist ausgeschaltet")).size(), 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("Partner-Server lauscht auf")).isEmpty());
}

// By default either signal would simply kill the process. The test shows that the service catches
// both and shuts down in order.
TEST(ServiceStopSignals, HangUpAndInterruptStopTheServiceWithItsFinalSave)
{
    for (const int signal : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        TInstallation installation;
        QProcess service;
        installation.Start(service);
        // A signal sent before the service has set up its handling would end it by the default
        // action, so the start-up must be complete.
        ASSERT_TRUE(installation.WaitForStartUp());
        // Soon after the start-up, long before the first periodic save.
        ASSERT_EQ(::kill(pid_t(service.processId()), signal), 0);
        ASSERT_TRUE(service.waitForFinished(ProcessBound));
        // QProcess reports a process killed by a signal as CrashExit, so a normal exit shows that
        // the signal was handled.
        EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(service.exitCode(), 0);
        // The first start's own practice, options and restarter settings,
        // written by the stop.
        EXPECT_EQ(QDir(installation.Database()).entryList({"*.bin"}, QDir::Files, QDir::Name),
                  QStringList({"DailyRestarter.bin", "Mandanten.bin", "ServiceOptions.bin"}));
        EXPECT_TRUE(installation.RunLog().value(0).endsWith(QStringLiteral(";Stop;Quorvex Service")));
    }
}
