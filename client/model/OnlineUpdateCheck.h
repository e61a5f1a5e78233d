#pragma once
// The client's online update: fetches the version text from the download
// server over verified HTTPS, compares it part by part with the running
// version and, when it is newer and the operator agrees, fetches the
// installer and starts it. The owner (the main window) calls CheckAutomatic
// once after start-up and CheckManual for the operator's button, asks the
// operator through CanInstallUpdate, shows ShowMessage and the download's
// progress from the signals, and ends the client on EndClientRequested.
//
// What came from the server is started only when it is a complete, non-empty
// file that is no error page; everything else ends the check with a protocol
// entry, and with a message when the operator asked for the check.
#include "client/model/ClientStartUp.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <functional>

class THTTPSManager;

class TOnlineUpdateCheck : public QObject
{
    Q_OBJECT

public:
    enum TResult { NoUpdate, Declined, InstallerStarted, Failed, NoAddress };
    Q_ENUM(TResult)

    // Below the server's address; fixed.
    static constexpr const char* VersionPath = "/downloads/quorvexinstall.txt";
    static constexpr const char* InstallerPath = "/downloads/quorvexinstall.exe";
    // Local names in the downloads folder.
    static constexpr const char* VersionFileName = "quorvexinstall.txt";
    static constexpr const char* InstallerFileName = "quorvexinstall.exe";
    // The installation's setting of the server's address: this file in the
    // program folder, its section and key.
    static constexpr const char* SettingsFileName = "Quorvex.ini";
    static constexpr const char* SettingsSection = "OnlineUpdate";
    static constexpr const char* SettingsKey = "Server";
    // A version text longer than this is no version text.
    static constexpr int MaxVersionTextSize = 256;

    // LocalVersion: the running program's version ("2.7", "1.4.2").
    TOnlineUpdateCheck(const TClientParts& Parts, const QString& LocalVersion, QObject* Parent = nullptr);
    ~TOnlineUpdateCheck() override;

    // The automatic check at start: nothing (false) unless the option
    // OnlineUpdateActive is set and no check runs. Shows no message unless a
    // newer version is offered.
    bool CheckAutomatic();
    // The operator's check: nothing (false) while a check runs.
    bool CheckManual();
    bool Running() const { return FRunning; }

    // The download server's address ("https://host[:port]"), read from the
    // settings file at each check; empty when none is set.
    static QString ConfiguredServer();

    // The question to the operator (InstallQuestion(Version)); true: install.
    // Unset, nothing is installed.
    std::function<bool(const QString& Version)> CanInstallUpdate;
    static QString InstallQuestion(const QString& Version);
    // Starts the installer; a result above ShellUtils::MaxExecuteError means
    // started. Default: ShellUtils::ExecuteFile.
    std::function<int(const QString& Installer)> StartInstaller;

    // For tests only: the authorities the server is checked against.
    void SetCaCertificatesForTests(const QList<QSslCertificate>& Certificates);

signals:
    // The download's progress: Size as the server announced it (-1: unknown).
    void DownloadStarted(qint64 Size);
    void DownloadProgress(qint64 Position);
    void DownloadEnded();
    // A message for the operator (only for the operator's check, and for a
    // failure after the operator agreed to install).
    void ShowMessage(const QString& Text);
    // Every check that started ends with this, once.
    void Finished(TOnlineUpdateCheck::TResult Result);
    // The installer runs: the client must end now.
    void EndClientRequested();

private:
    bool Start(bool Manual);
    void Fetch(const char* Path, const char* FileName);
    void RequestDone();
    void VersionDone();
    void InstallerDone();
    // Ends the check; Message goes to the operator when the check is theirs.
    void Finish(TResult Result, const QString& Message = {});
    void Fail(const QString& LogText, const QString& Message);
    QString DownloadFile(const char* FileName) const;

    TClientParts FParts;
    QString FLocalVersion;
    QString FServer;
    QPointer<THTTPSManager> FManager;
    QList<QSslCertificate> FCaCertificates;
    bool FUseOwnCaCertificates = false;
    bool FRunning = false;
    bool FManual = false;
    bool FSaved = false;
    QString FOfferedVersion;
};
