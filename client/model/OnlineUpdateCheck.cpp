/*
 * Runs an update check as a chain of asynchronous steps on one HTTPS manager. Start prepares the
 * downloads folder and requests the version text, RequestDone hands each finished request to
 * VersionDone or InstallerDone, and VersionDone requests the installer once the operator has
 * agreed. FRunning keeps a second check out, FManual decides whether a closing message is shown,
 * and FSaved tells whether the current request reached its end event. Finish is the common exit:
 * it resets this state and lets go of the manager before it reports the result.
 */
#include "client/model/OnlineUpdateCheck.h"

#include "client/model/VersionUtils.h"
#include "core/FolderDefs.h"
#include "core/MemIniFile.h"
#include "core/ProtocolUtils.h"
#include "messaging/HTTPSUtils.h"
#include "messaging/OptionsUtils.h"
#include "platform/Folders.h"
#include "platform/ShellUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

const QString NoUpdatesText = QStringLiteral("Es liegen keine neuen Updates vor");
const QString StartErrorText = QStringLiteral("Fehler beim Starten des Updates!");

void Log(TProtocolType Type, const QString& Text)
{
    ProtocolManager->SendToMainThread(Type, QStringLiteral("TOnlineUpdateCheck... ") + Text);
}

// The first bytes of a downloaded file, enough to tell a version text or an
// error page; empty when the file cannot be read.
QByteArray Head(const QString& FileName, qint64 Size)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(Size);
}

// A server that cannot find the file may still answer "200 OK" with a page
// that says so.
bool IsErrorPage(const QByteArray& Head)
{
    // Upper case makes the match independent of the page's spelling. "NOT FOUND" counts anywhere
    // in the bytes passed in, the two tags only at the start after white space: "\n<html>" is an
    // error page, "2.7" is not.
    const QByteArray upper = Head.toUpper();
    const QByteArray start = upper.trimmed();
    return upper.contains("NOT FOUND") || start.startsWith("<!DOCTYPE HTML") || start.startsWith("<HTML");
}

} // namespace

TOnlineUpdateCheck::TOnlineUpdateCheck(const TClientParts& Parts, const QString& LocalVersion,
                                       QObject* Parent)
    : QObject(Parent), FParts(Parts), FLocalVersion(LocalVersion)
{
    // Set at construction, so that a function the owner assigns later stays in force for the
    // checks that follow.
    StartInstaller = [](const QString& Installer) {
        return ShellUtils::ExecuteFile(0, Installer, QString());
    };
}

TOnlineUpdateCheck::~TOnlineUpdateCheck()
{
    // Deleted while the members its callbacks use still exist. After Finish the pointer is null
    // and this does nothing.
    delete FManager;
}

QString TOnlineUpdateCheck::InstallQuestion(const QString& Version)
{
    return QStringLiteral("Es ist ein neues Update für Quorvex vorhanden.\n"
                          "Möchten Sie jetzt die Installation durchführen?\nVersion ") +
           Version;
}

QString TOnlineUpdateCheck::ConfiguredServer()
{
    const TMemIniFile ini(Folders::ProgramFolder() + u'/' + QLatin1String(SettingsFileName));
    QString server =
        ini.ReadString(QLatin1String(SettingsSection), QLatin1String(SettingsKey), QString()).trimmed();
    while (server.endsWith(u'/'))
        server.chop(1);
    return server;
}

void TOnlineUpdateCheck::SetCaCertificatesForTests(const QList<QSslCertificate>& Certificates)
{
    FCaCertificates = Certificates;
    // Kept apart from the list, so that even an empty list is handed to the manager. It takes
    // effect at the next Start, which creates the manager.
    FUseOwnCaCertificates = true;
}

bool TOnlineUpdateCheck::CheckAutomatic()
{
    // Missing options count as switched off. On false no signal follows, as no check began.
    if (FRunning || !FParts.Options || !FParts.Options->OnlineUpdateActive())
        return false;
    return Start(false);
}

bool TOnlineUpdateCheck::CheckManual()
{
    if (FRunning)
        return false;
    return Start(true);
}

QString TOnlineUpdateCheck::DownloadFile(const char* FileName) const
{
    return FolderDefs::DownloadsFolder + u'/' + QLatin1String(FileName);
}

bool TOnlineUpdateCheck::Start(bool Manual)
{
    // Set before the early exits below, which go through Finish and clear it again. They return
    // true because the check did start; Finished has then already been emitted when Start returns,
    // so slots must be connected before the call.
    FRunning = true;
    FManual = Manual;
    FOfferedVersion.clear();
    // Read once per check, so that the version text and the installer come from the same address
    // even if the settings change in between.
    FServer = ConfiguredServer();
    if (FServer.isEmpty()) {
        // An installation without a download server is no fault of each
        // start: only the operator's own check makes it an error.
        Log(Manual ? ptError : ptInfo,
            QStringLiteral("keine Adresse des Download-Servers eingerichtet (%1, [%2] %3)")
                .arg(QLatin1String(SettingsFileName), QLatin1String(SettingsSection),
                     QLatin1String(SettingsKey)));
        Finish(NoAddress, QStringLiteral("Für das Online-Update ist kein Download-Server eingerichtet."));
        return true;
    }
    // mkpath also succeeds when the folder already exists.
    if (!FolderDefs::IsSet(FolderDefs::DownloadsFolder) || !QDir().mkpath(FolderDefs::DownloadsFolder)) {
        Fail(QStringLiteral("kein Download-Ordner: ") + FolderDefs::DownloadsFolder,
             QStringLiteral("Der Download-Ordner kann nicht angelegt werden!"));
        return true;
    }
    // Files of earlier checks go first, so that nothing old can pass for
    // what this check fetches.
    for (const char* name : {"quorvex.txt", "quorvex.exe", VersionFileName, InstallerFileName})
        QFile::remove(DownloadFile(name));

    FManager = new THTTPSManager(this, Folders::ProgramFolder());
    if (FUseOwnCaCertificates)
        FManager->SetCaCertificatesForTests(FCaCertificates);
    FManager->OnBeginDoc = [this](THTTPSManager*, qint64, qint64 Size) { emit DownloadStarted(Size); };
    FManager->OnDocData = [this](THTTPSManager*, qint64 Position, qint64) {
        emit DownloadProgress(Position);
    };
    FManager->OnEndDoc = [this](THTTPSManager*, qint64, qint64) {
        FSaved = true;
        emit DownloadEnded();
    };
    // The next step runs outside the manager's own event, where it may start
    // the next request or free the manager.
    FManager->OnRequestDone = [this](THTTPSManager*) {
        QTimer::singleShot(0, this, &TOnlineUpdateCheck::RequestDone);
    };
    FManager->OnException = [this](THTTPSManager*, const QString& Message) {
        // Message is captured by value because the call runs after the event that supplied the
        // reference has returned. With this object as context, Qt drops the call if the object is
        // destroyed first.
        QTimer::singleShot(0, this, [this, Message] {
            Fail(QStringLiteral("Download nicht möglich: ") + Message,
                 QStringLiteral("Der Download-Server ist nicht erreichbar.\n") + Message);
        });
    };
    Fetch(VersionPath, VersionFileName);
    return true;
}

void TOnlineUpdateCheck::Fetch(const char* Path, const char* FileName)
{
    // Cleared for each request, so that the finished version text cannot count as a finished
    // installer.
    FSaved = false;
    FManager->GetFile(FServer + QLatin1String(Path), DownloadFile(FileName));
}

void TOnlineUpdateCheck::RequestDone()
{
    // A queued call can arrive after Finish has ended the check; there is no manager left to ask
    // then.
    if (!FManager || !FRunning)
        return;
    // The local file name tells which step has finished, so the names passed to Fetch must match
    // the ones compared here.
    const QString file = QFileInfo(FManager->LocalFileName).fileName();
    if (file.compare(QLatin1String(VersionFileName), Qt::CaseInsensitive) == 0)
        VersionDone();
    else if (file.compare(QLatin1String(InstallerFileName), Qt::CaseInsensitive) == 0)
        InstallerDone();
    else
        Finish(Failed);
}

void TOnlineUpdateCheck::VersionDone()
{
    const QString fileName = DownloadFile(VersionFileName);
    if (!FSaved || !QFileInfo::exists(fileName)) {
        Fail(QStringLiteral("Versionsinformation nicht geladen: ") + FManager->URL,
             QStringLiteral("Die Versionsinformation des Updates konnte nicht geladen werden!"));
        return;
    }
    const qint64 size = QFileInfo(fileName).size();
    const QByteArray text = Head(fileName, MaxVersionTextSize + 1);
    // Tested before size and syntax: an error page, even one longer than the limit, means that no
    // update is offered and not that the version text is invalid.
    if (IsErrorPage(text)) {
        Finish(NoUpdate, NoUpdatesText);
        return;
    }
    // The size is that of the whole file, since text holds at most 257 bytes of it. A file of 300
    // bytes is refused without parsing its beginning.
    const std::optional<QList<int>> online =
        size <= MaxVersionTextSize ? VersionUtils::ParseVersion(QString::fromLatin1(text)) : std::nullopt;
    if (!online) {
        Fail(QStringLiteral("ungültige Versionsinformation: ") +
                 QString::fromLatin1(text.left(40)).simplified(),
             QStringLiteral("Die Versionsinformation des Updates ist ungültig!"));
        return;
    }
    const QString onlineText = VersionUtils::NormalizedVersion(QString::fromLatin1(text));
    // An unreadable local version becomes an empty list and does not end the check.
    const QList<int> local = VersionUtils::ParseVersion(FLocalVersion).value_or(QList<int>{});
    ProtocolManager->SendToMainThread(ptInfo, QStringLiteral("Lokale Version = ") + FLocalVersion +
                                                  QStringLiteral(" / Online-Version  = ") + onlineText);
    // Equal versions end here too: local 2.7 against online 2.7 is no update.
    if (VersionUtils::CompareVersions(local, *online) >= 0) {
        ProtocolManager->SendToMainThread(ptInfo, "Keine neuen Updates vorhanden...");
        Finish(NoUpdate, NoUpdatesText);
        return;
    }
    // FRunning stays set while the question is open, so a further check is turned away meanwhile.
    if (!CanInstallUpdate || !CanInstallUpdate(onlineText)) {
        Finish(Declined);
        return;
    }
    // Kept in a member because InstallerDone needs it in a later event.
    FOfferedVersion = onlineText;
    ProtocolManager->SendToMainThread(ptInfo, QStringLiteral("Update V") + onlineText +
                                                  QStringLiteral(" wird geladen..."));
    // An offered update is the operator's business from here on: every
    // failure is shown.
    FManual = true;
    Fetch(InstallerPath, InstallerFileName);
}

void TOnlineUpdateCheck::InstallerDone()
{
    const QString installer = DownloadFile(InstallerFileName);
    // Refusing removes the file first, so that a rejected download does not stay behind in the
    // folder.
    const auto refuse = [&](const QString& Reason) {
        QFile::remove(installer);
        Fail(QStringLiteral("Update V") + FOfferedVersion + QStringLiteral(" nicht gestartet: ") + Reason,
             StartErrorText + u'\n' + Reason);
    };
    if (!FSaved || !QFileInfo::exists(installer)) {
        refuse(QStringLiteral("Das Installationsprogramm konnte nicht vollständig geladen werden."));
        return;
    }
    if (QFileInfo(installer).size() == 0) {
        refuse(QStringLiteral("Das Installationsprogramm ist leer."));
        return;
    }
    // Only the first 4096 bytes count, so the same words deeper inside a real program do not
    // matter.
    if (IsErrorPage(Head(installer, 4096))) {
        refuse(QStringLiteral(
            "Der Download-Server hat eine Fehlerseite statt des Installationsprogramms geliefert."));
        return;
    }
    // On Unix-like systems a downloaded file normally lacks the execute permission, without which
    // it could not be started.
    QFile::setPermissions(installer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const int started = StartInstaller ? StartInstaller(installer) : ShellUtils::ExecuteFileNotFound;
    if (started < ShellUtils::MaxExecuteError) {
        Fail(QStringLiteral("Update V") + FOfferedVersion + QStringLiteral(" nicht gestartet: ") +
                 ShellUtils::LastSystemErrorText(),
             StartErrorText + u'\n' + ShellUtils::LastSystemErrorText());
        return;
    }
    ProtocolManager->SendToMainThread(ptInfo, "Programm wird neu gestartet...");
    // The check is closed and Finished emitted before the client is asked to end.
    Finish(InstallerStarted);
    emit EndClientRequested();
}

void TOnlineUpdateCheck::Fail(const QString& LogText, const QString& Message)
{
    // The log entry is written for automatic checks too; only the message depends on FManual.
    Log(ptError, LogText);
    Finish(Failed, Message);
}

void TOnlineUpdateCheck::Finish(TResult Result, const QString& Message)
{
    // Deletion is left to the event loop, while the pointer is cleared at once, so that
    // RequestDone calls still queued return early.
    if (FManager)
        FManager->deleteLater();
    FManager = nullptr;
    FRunning = false;
    // Worked out before FManual is reset. All state is cleared before the signals go out, so a
    // slot may start the next check.
    const bool show = FManual && !Message.isEmpty();
    FManual = false;
    if (show)
        emit ShowMessage(Message);
    emit Finished(Result);
}
