// The online update: versions compared part by part, and the check against a
// real HTTPS server with a certificate of the test's own authority: what is
// newer is installed, what is not, or what came broken, is never started.
#include "client/model/OnlineUpdateCheck.h"
#include "client/model/VersionUtils.h"
#include "core/FolderDefs.h"
#include "core/MemIniFile.h"
#include "messaging/OptionsUtils.h"
#include "platform/Folders.h"
#include "platform/ShellUtils.h"
#include "tests/client/ScriptedQuestions.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TlsTestSupport.h"
#include "tests/support/WaitSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

using TestSupport::WaitUntil;

namespace {

TEST(VersionUtilsTest, VersionsCompareNumberByNumber)
{
    const struct
    {
        const char* Left;
        const char* Right;
        // The sign expected: 1 when Left is newer, 0 when both are equal, -1 when Right is newer.
        int Order;
    } cases[] = {
        {"2.10", "2.9", 1},         {"2.9", "2.10", -1},   {"2.7", "2.7.0", 0}, {"2.7.0.0", "2.7", 0},
        {"1.2.3", "1.2.10", -1},    {"1.2.3", "1.2.3", 0}, {"2,8", "2.7", 1},   {"1.4.2", "1.4", 1},
        {" 3.0\r\n", "2.99.99", 1}, {"10", "9.9", 1},
    };
    for (const auto& c : cases) {
        const auto left = VersionUtils::ParseVersion(QString::fromLatin1(c.Left));
        const auto right = VersionUtils::ParseVersion(QString::fromLatin1(c.Right));
        // Must stop the test here, because the next line dereferences both optionals.
        ASSERT_TRUE(left && right) << c.Left << " / " << c.Right;
        const int order = VersionUtils::CompareVersions(*left, *right);
        // Reduces the result to its sign, so CompareVersions is free to return any positive or
        // negative number: 7 becomes 1 - 0 = 1, and -3 becomes 0 - 1 = -1.
        EXPECT_EQ((order > 0) - (order < 0), c.Order) << c.Left << " against " << c.Right;
    }
    // A comma is accepted as separator and comes out as a dot. The expected question and protocol
    // texts further down rely on this form.
    EXPECT_EQ(VersionUtils::NormalizedVersion(QStringLiteral("2,8")), QStringLiteral("2.8"));
    // Parsing is all or nothing: an empty part, a letter, a sign or a blank between digits refuses
    // the whole text. White space around a version is fine, as " 3.0\r\n" above shows. Nine parts,
    // or a part of ten digits, are refused too.
    for (const char* text : {"", " ", "abc", "2..1", "2.", ".2", "1.2a", "-1", "<html>Not Found</html>",
                             "1.2.3.4.5.6.7.8.9", "1234567890", "1 2"})
        EXPECT_FALSE(VersionUtils::ParseVersion(QString::fromLatin1(text))) << '"' << text << '"';
}

// The download server: a fixed answer per path.
class TDownloadServer : public TestSupport::THttpsTestServer
{
public:
    // An aggregate, so the tests can write {"200 OK", Body} and keep the default for the length.
    // An empty {} is a 200 answer without a body.
    struct TAnswer
    {
        QByteArray Status = "200 OK";
        QByteArray Body;
        // The length announced; -1: the body's.
        qint64 Announced = -1;
    };

    // The handler looks into Answers at each request, so a test may change the answers while the
    // server runs. Answers is constructed after the base class, so the handler must not be called
    // before this constructor is done.
    explicit TDownloadServer(const TestSupport::TTestPki& Pki)
        : THttpsTestServer(Pki, [this](QSslSocket* Socket, const QByteArray& Path) {
              // A path without an entry gets a 404 with an HTML body; value() adds nothing to the
              // table.
              const TAnswer answer = Answers.value(Path, {"404 Not Found", "<html>Not Found</html>"});
              // An Announced above the body's size makes a download that ends too early.
              Send(Socket, answer.Status, answer.Body, answer.Announced);
              return true;
          })
    {
    }

    QHash<QByteArray, TAnswer> Answers;
};

// SetUp points the downloads folder and the server address at this test's own folder and server. A
// test then fills the answers with Serve, builds a check with MakeCheck and runs it with
// RunManual; what the operator was asked and told is read from Questions, what was logged from
// Protocol.
class OnlineUpdateCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder is a global of the whole process, so the old value is kept for TearDown;
        // later tests would otherwise use a folder that is gone.
        FOldDownloads = FolderDefs::DownloadsFolder;
        FolderDefs::DownloadsFolder = Folder.MakeFolder(QStringLiteral("Downloads"));
        // The client keeps working with this one object. Tests therefore reset it by assigning {}
        // to it, which leaves its address unchanged.
        Client.SetQuestions(&Questions);
        SetServer(Server.Address());
    }

    void TearDown() override
    {
        // The settings file lies in the program folder and not in the temporary one, so it does
        // not vanish by itself. Left behind, it would give later tests the address of a stopped
        // server.
        QFile::remove(SettingsFile());
        FolderDefs::DownloadsFolder = FOldDownloads;
    }

    static QString SettingsFile()
    {
        return Folders::ProgramFolder() + u'/' + QLatin1String(TOnlineUpdateCheck::SettingsFileName);
    }

    // The ASSERT leaves only this helper; a caller goes on after a failed write, though the test
    // is marked as failed.
    static void SetServer(const QString& Address)
    {
        TMemIniFile ini(SettingsFile());
        ini.WriteString(QStringLiteral("OnlineUpdate"), QStringLiteral("Server"), Address);
        ASSERT_TRUE(ini.UpdateFile());
    }

    // The installer leaves its mark when it runs.
    QByteArray Installer() const { return "#!/bin/sh\necho installed > '" + Mark().toUtf8() + "'\n"; }
    // Exists only once the installer script has really run, which makes it the proof for both
    // outcomes: installed or never started.
    QString Mark() const { return Folder.Path(QStringLiteral("installed.mark")); }

    // Replaces both answers, the version text and the installer, so a second call in the same test
    // offers another version from then on.
    void Serve(const QByteArray& Version, std::optional<TDownloadServer::TAnswer> Setup = std::nullopt)
    {
        Server.Answers["/downloads/quorvexinstall.txt"] = {"200 OK", Version};
        Server.Answers["/downloads/quorvexinstall.exe"] =
            Setup.value_or(TDownloadServer::TAnswer{"200 OK", Installer()});
    }

    // The local version is passed in, which lets each case choose what the online version is
    // compared with.
    std::unique_ptr<TOnlineUpdateCheck> MakeCheck(const QString& LocalVersion)
    {
        auto check = std::make_unique<TOnlineUpdateCheck>(Client.Parts(), LocalVersion);
        // Without the test's own authority the TLS connection to the local server would be
        // refused, as the last test shows.
        check->SetCaCertificatesForTests({Pki.CaCertificate});
        Answer(*check);
        return check;
    }

    // The operator as the main window asks and tells them.
    void Answer(TOnlineUpdateCheck& Check)
    {
        // The answer comes from Questions.YesNo, which a test must fill beforehand; only Yes lets
        // the installation go on.
        Check.CanInstallUpdate = [this](const QString& Version) {
            return Questions.ShowYesNo(nullptr, TOnlineUpdateCheck::InstallQuestion(Version)) ==
                   TModalQuestions::Yes;
        };
        // The lambda holds the fixture's this pointer and the connection lasts as long as Check,
        // so Check must not outlive the fixture. The checks are locals of the test bodies and are
        // gone first.
        QObject::connect(&Check, &TOnlineUpdateCheck::ShowMessage,
                         [this](const QString& Text) { Questions.ShowMessageModal(nullptr, Text); });
    }

    // Runs the operator's check to its end; its result.
    std::optional<TOnlineUpdateCheck::TResult> RunManual(TOnlineUpdateCheck& Check)
    {
        // The spy has to exist before the check starts, or an early Finished would be missed.
        QSignalSpy finished(&Check, &TOnlineUpdateCheck::Finished);
        // An empty result means that the check did not start or did not finish in time. It equals
        // no TResult, so a caller's EXPECT_EQ fails on it.
        if (!Check.CheckManual() || !WaitUntil([&] { return finished.count() > 0; }))
            return std::nullopt;
        return finished.at(0).at(0).value<TOnlineUpdateCheck::TResult>();
    }

    // Must stay declared before Server, which is built from it: members are initialized in the
    // order of their declaration.
    TestSupport::TTestPki Pki = TestSupport::MakeTestPki();
    TDownloadServer Server{Pki};
    TTempFolder Folder;
    TClientStartUp Client;
    TScriptedQuestions Questions;
    TProtocolCapture Protocol;

private:
    QString FOldDownloads;
};

const QString NoUpdates = QStringLiteral("Es liegen keine neuen Updates vor");

TEST_F(OnlineUpdateCheckTest, ANewerVersionIsInstalledAndEndsTheClientAnOlderOrEqualOneIsNot)
{
    const struct
    {
        const char* Local;
        const char* Online;
        bool Newer;
    } cases[] = {
        {"2.9", "2.10", true},     {"2.10", "2.9", false},         {"1.4.2", "1.4.10", true},
        {"1.4.2", "1.4.2", false}, {"1.4.2", "1.4", false},        {"2.7", "2,8", true},
        {"1.4.2", "2", true},      {"1.4.10", "1.4.9\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Local) + " local, online " + c.Online);
        // The mark of an earlier case would otherwise pass for this one's.
        QFile::remove(Mark());
        Questions = {};
        // Yes is ready in every case, so where nothing is installed the version comparison decided
        // it, not a refusal by the operator.
        Questions.YesNo = {TModalQuestions::Yes};
        Serve(c.Online);
        auto check = MakeCheck(QString::fromLatin1(c.Local));
        QSignalSpy end(check.get(), &TOnlineUpdateCheck::EndClientRequested);
        QSignalSpy progress(check.get(), &TOnlineUpdateCheck::DownloadEnded);
        const auto result = RunManual(*check);
        ASSERT_TRUE(result);
        if (c.Newer) {
            EXPECT_EQ(*result, TOnlineUpdateCheck::InstallerStarted);
            // Exactly one question, and it names the version in normalized form: "2,8" online is
            // offered as "Version 2.8".
            ASSERT_EQ(Questions.Asked.size(), 1);
            EXPECT_TRUE(Questions.Asked.first().endsWith(
                QStringLiteral("Version ") + VersionUtils::NormalizedVersion(QString::fromLatin1(c.Online))));
            EXPECT_EQ(end.count(), 1);
            EXPECT_EQ(progress.count(), 2) << "version text and installer";
            // The installer is a process of its own and may write its mark after Finished has
            // come, hence the wait.
            EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(Mark()); })) << "the installer ran";
            EXPECT_TRUE(Questions.Messages.isEmpty());
        } else {
            EXPECT_EQ(*result, TOnlineUpdateCheck::NoUpdate);
            EXPECT_TRUE(Questions.Asked.isEmpty());
            EXPECT_EQ(Questions.Messages, QStringList{NoUpdates});
            EXPECT_EQ(end.count(), 0);
            EXPECT_TRUE(Protocol.Texts(ptInfo).contains(QStringLiteral("Keine neuen Updates vorhanden...")));
        }
        // Logged in both outcomes. For the case "2.7" with "2,8" the line ends in "2.7 /
        // Online-Version  = 2.8": the local version as it was passed in, the online one
        // normalized.
        EXPECT_TRUE(Protocol.Texts(ptInfo).contains(
            QStringLiteral("Lokale Version = ") + QString::fromLatin1(c.Local) +
            QStringLiteral(" / Online-Version  = ") +
            VersionUtils::NormalizedVersion(QString::fromLatin1(c.Online))));
    }
    // Each case begins by removing the mark, and the last one compares 1.4.10 with the older
    // 1.4.9, so no mark may be there now.
    EXPECT_FALSE(QFileInfo::exists(Mark())) << "the last case offers nothing";
}

// The first four cases break at the version text. The others serve a proper "9.9", so that the
// operator agrees and the installer download itself is what breaks.
TEST_F(OnlineUpdateCheckTest, BrokenDownloadsAreNeverStartedAndTheOperatorHearsWhy)
{
    const struct
    {
        const char* What;
        // Null means that no version text is served at all, giving a 404. The blank " " is not
        // null and is served with status 200.
        QByteArray Version;
        TDownloadServer::TAnswer Setup;
        // Only the beginning of the message, since details may follow it. An HTML page in place of
        // a version ends like an equal version, while a blank text is called invalid.
        const char* Message;
    } cases[] = {
        {"version text missing", {}, {}, "Die Versionsinformation des Updates konnte nicht geladen werden!"},
        {"version text an error page",
         "<html><body>Not Found</body></html>",
         {},
         "Es liegen keine neuen Updates vor"},
        {"version text empty", " ", {}, "Die Versionsinformation des Updates ist ungültig!"},
        {"version text garbage", "<!DOCTYPE html><p>Wartung</p>", {}, "Es liegen keine neuen Updates vor"},
        {"installer missing",
         "9.9",
         {"404 Not Found", "<html>Not Found</html>"},
         "Fehler beim Starten des Updates!"},
        {"installer an error page",
         "9.9",
         {"200 OK", "<html>404 Not Found</html>"},
         "Fehler beim Starten des Updates!"},
        {"installer empty", "9.9", {"200 OK", ""}, "Fehler beim Starten des Updates!"},
        {"installer cut off",
         "9.9",
         {"200 OK", "#!/bin/sh\necho installed > ", 100000},
         "Fehler beim Starten des Updates!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Questions = {};
        Questions.YesNo = {TModalQuestions::Yes};
        // The error check at the end of the loop must see this case's entries only.
        Protocol.Clear();
        if (c.Version.isNull())
            Server.Answers.remove("/downloads/quorvexinstall.txt");
        else
            Server.Answers["/downloads/quorvexinstall.txt"] = {"200 OK", c.Version};
        Server.Answers["/downloads/quorvexinstall.exe"] = c.Setup;
        // A stale installer of an earlier check must not pass for this one's.
        ASSERT_TRUE(TestSupport::WriteFile(FolderDefs::DownloadsFolder + "/quorvexinstall.exe", Installer()));
        auto check = MakeCheck(QStringLiteral("1.0.0"));
        QSignalSpy end(check.get(), &TOnlineUpdateCheck::EndClientRequested);
        const auto result = RunManual(*check);
        ASSERT_TRUE(result);
        // The cases end in different results, so only the one that none may have is ruled out
        // here.
        EXPECT_NE(*result, TOnlineUpdateCheck::InstallerStarted);
        EXPECT_EQ(end.count(), 0);
        ASSERT_EQ(Questions.Messages.size(), 1);
        EXPECT_TRUE(Questions.Messages.first().startsWith(QString::fromUtf8(c.Message)))
            << Questions.Messages.first().toStdString();
        // The stale file must be gone even where the version text already ended the check. In the
        // cut-off case, 27 bytes sent of 100000 announced, no partial file may stay either.
        EXPECT_FALSE(QFileInfo::exists(FolderDefs::DownloadsFolder + "/quorvexinstall.exe"));
        // Only a Failed result has to leave an error in the protocol; NoUpdate need not.
        if (*result == TOnlineUpdateCheck::Failed) {
            EXPECT_FALSE(Protocol.Texts(ptError).isEmpty());
        }
    }
    // Both the stale installer and the served one would have left the mark, so its absence covers
    // all cases together.
    EXPECT_FALSE(QFileInfo::exists(Mark()));
}

TEST_F(OnlineUpdateCheckTest, AnInstallerThatCannotStartIsReportedAndTheClientGoesOn)
{
    Serve("9.9");
    Questions.YesNo = {TModalQuestions::Yes};
    auto check = MakeCheck(QStringLiteral("1.0"));
    QString started;
    // Stands in for the real start and reports a denied one. The download before it still runs for
    // real, so the path handed over can be checked.
    check->StartInstaller = [&](const QString& Installer) {
        started = Installer;
        return ShellUtils::ExecuteAccessDenied;
    };
    QSignalSpy end(check.get(), &TOnlineUpdateCheck::EndClientRequested);
    EXPECT_EQ(RunManual(*check), TOnlineUpdateCheck::Failed);
    EXPECT_EQ(started, FolderDefs::DownloadsFolder + "/quorvexinstall.exe");
    // The downloaded file needs its execute permission, or the script could not be started
    // directly.
    EXPECT_TRUE(QFileInfo(started).isExecutable());
    // No request to end: without a running installer the client has to stay open.
    EXPECT_EQ(end.count(), 0);
    ASSERT_EQ(Questions.Messages.size(), 1);
    EXPECT_TRUE(Questions.Messages.first().startsWith(QStringLiteral("Fehler beim Starten des Updates!\n")));
    EXPECT_EQ(Protocol.Texts(ptError).filter(QStringLiteral("Update V9.9 nicht gestartet")).size(), 1);
}

TEST_F(OnlineUpdateCheckTest, TheAutomaticCheckRunsOnlyWhenActiveAndSaysNothingUnlessItOffersAnUpdate)
{
    // The same version as the local one, so the first automatic run ends with NoUpdate.
    Serve("1.0");
    auto check = MakeCheck(QStringLiteral("1.0"));
    const QString old = FolderDefs::DownloadsFolder + "/quorvex.exe";
    ASSERT_TRUE(TestSupport::WriteFile(old, "old"));
    Client.Parts().Options->SetOnlineUpdateActive(false);
    EXPECT_FALSE(check->CheckAutomatic());
    EXPECT_TRUE(Server.Paths.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(old)) << "an inactive check deletes nothing";

    Client.Parts().Options->SetOnlineUpdateActive(true);
    QSignalSpy finished(check.get(), &TOnlineUpdateCheck::Finished);
    ASSERT_TRUE(check->CheckAutomatic());
    EXPECT_TRUE(check->Running());
    // The refused call must not disturb the running check: below there is one Finished and one
    // request at the server.
    EXPECT_FALSE(check->CheckManual()) << "a second check while one runs does nothing";
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.at(0).at(0).value<TOnlineUpdateCheck::TResult>(), TOnlineUpdateCheck::NoUpdate);
    EXPECT_TRUE(Questions.Messages.isEmpty());
    // The active check removes the old program file, although it finds no update.
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(Server.Paths, QList<QByteArray>{"/downloads/quorvexinstall.txt"});

    // Declined: the installer is not even fetched.
    Serve("2.0");
    Questions.YesNo = {TModalQuestions::No};
    // The spy still holds the first run's signal; without clearing, the wait for a count of 1
    // would be over at once.
    finished.clear();
    ASSERT_TRUE(check->CheckAutomatic());
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.at(0).at(0).value<TOnlineUpdateCheck::TResult>(), TOnlineUpdateCheck::Declined);
    EXPECT_EQ(Questions.Asked.size(), 1);
    // Server.Paths covers both runs of this test, so the installer was requested in neither.
    EXPECT_EQ(Server.Paths.count("/downloads/quorvexinstall.exe"), 0);
    EXPECT_TRUE(Questions.Messages.isEmpty());
}

TEST_F(OnlineUpdateCheckTest, WithoutAnAddressOrATrustedServerTheCheckSaysSo)
{
    // SetUp has written an address, which has to go for this case.
    QFile::remove(SettingsFile());
    auto check = MakeCheck(QStringLiteral("1.0"));
    // The check at every start: no error, no message.
    Client.Parts().Options->SetOnlineUpdateActive(true);
    QSignalSpy finished(check.get(), &TOnlineUpdateCheck::Finished);
    ASSERT_TRUE(check->CheckAutomatic());
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.at(0).at(0).value<TOnlineUpdateCheck::TResult>(), TOnlineUpdateCheck::NoAddress);
    EXPECT_TRUE(Protocol.Texts(ptError).isEmpty()) << Protocol.Texts(ptError).join(u'\n').toStdString();
    EXPECT_TRUE(Questions.Messages.isEmpty());

    // The operator's own check says so.
    EXPECT_EQ(RunManual(*check), TOnlineUpdateCheck::NoAddress);
    EXPECT_EQ(Questions.Messages,
              QStringList{QStringLiteral("Für das Online-Update ist kein Download-Server eingerichtet.")});
    // The automatic run before left no error, so this single entry naming the settings file comes
    // from the operator's own check.
    EXPECT_EQ(Protocol.Texts(ptError).filter(QStringLiteral("Quorvex.ini")).size(), 1);
    EXPECT_TRUE(Server.Paths.isEmpty());

    // Only HTTPS: a plain address is refused before anything is sent. A
    // downloads folder that is not there yet is made.
    SetServer(QStringLiteral("http://127.0.0.1:1"));
    ASSERT_TRUE(QDir(FolderDefs::DownloadsFolder).removeRecursively());
    Questions = {};
    // The same check object now fails instead of reporting NoAddress, so the address is read anew
    // for each check.
    EXPECT_EQ(RunManual(*check), TOnlineUpdateCheck::Failed);
    EXPECT_TRUE(QDir(FolderDefs::DownloadsFolder).exists());
    ASSERT_EQ(Questions.Messages.size(), 1);
    EXPECT_TRUE(
        Questions.Messages.first().startsWith(QStringLiteral("Der Download-Server ist nicht erreichbar.")));

    // A server whose certificate no known authority signed is not believed.
    SetServer(Server.Address() + QStringLiteral("/"));
    Serve("9.9");
    Questions = {};
    // Built by hand because MakeCheck would make it trust the server's authority.
    TOnlineUpdateCheck untrusting(Client.Parts(), QStringLiteral("1.0"));
    // A second, unrelated authority: the server's certificate is sound in itself, but nothing this
    // check knows has signed it.
    untrusting.SetCaCertificatesForTests(
        {TestSupport::MakeTestPki(QStringLiteral("Other CA")).CaCertificate});
    Answer(untrusting);
    EXPECT_EQ(RunManual(untrusting), TOnlineUpdateCheck::Failed);
    EXPECT_EQ(Questions.Messages.size(), 1);
    // The connection already fails at the version text, so there is no version to offer, although
    // 9.9 would be newer than 1.0.
    EXPECT_TRUE(Questions.Asked.isEmpty());
}

} // namespace
