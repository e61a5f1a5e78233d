#pragma once
// Helpers of the service tests: the TLS files of a test certificate authority
// in the program folder, and a scripted peer that speaks the socket protocol
// over real TLS, so the servers can be driven message by message.
#include "messaging/ICSUtils.h"
#include "messaging/SocketMessagesUtils.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TlsTestSupport.h"

#include <QByteArray>
#include <QSslSocket>

#include <memory>
#include <vector>

namespace ServiceTestSupport {

// Writes cacert.pem, 01cert.pem and 01key.pem of the test authority into the
// program folder.
void WriteTlsFiles(const TestSupport::TTestPki& Pki, const QString& ProgramFolder);

// How many events the lines of a service's protocol (its standard output)
// that hold Entry stand for: a count of repeats ("... und N weitere") as the
// events it counts, any other line as one.
int EventsIn(const QByteArray& Protocol, const QByteArray& Entry);
// How many lines of the protocol hold Entry.
int LinesIn(const QByteArray& Protocol, const QByteArray& Entry);

// The properties a desktop client sends.
struct TPeerProperties
{
    QByteArray IdentityID = "1000000001";
    QByteArray MacAddress = "0A0B0C0D0E01";
    QByteArray ArbeitsplatzName = "Empfang";
    QByteArray ComputerName = "PC-EMPFANG";
    // Empty: the user the test runs as.
    QByteArray WindowsUser;
    QByteArray Password;
    QByteArray Mandant; // a partner service's practice
    bool IsViewer = true;
    bool IsService = false;
    // Announced with the login, as a client of this build does.
    bool TakesStatusNews = false;
    // Announced with the login: it takes a new large row's news in parts.
    bool TakesNewsParts = false;
};

class TScriptedClient
{
public:
    explicit TScriptedClient(const TestSupport::TTestPki& Pki);
    ~TScriptedClient();
    TScriptedClient(const TScriptedClient&) = delete;
    TScriptedClient& operator=(const TScriptedClient&) = delete;

    // Connects with TLS; true once the session is encrypted.
    bool Connect(quint16 Port);
    // Connects without starting TLS; true once TCP is up.
    bool ConnectPlain(quint16 Port);

    // A message as a client makes it (IsViewer and IdentityID of the properties).
    std::unique_ptr<TSocketMessage> Message(TMessageType Type, TMessageCommand Command,
                                            const QByteArray& Parameter1 = {}, const QByteArray& Data = {},
                                            TUpdateAction UpdateAction = UpdateActionEmpty) const;
    // Frames and sends it; its framed bytes.
    QByteArray Send(TSocketMessage& Message);
    QByteArray Send(TMessageType Type, TMessageCommand Command, const QByteArray& Parameter1 = {},
                    const QByteArray& Data = {}, TUpdateAction UpdateAction = UpdateActionEmpty);
    // Raw bytes, as they are.
    void SendRaw(const QByteArray& Bytes);

    // Hello, properties and login (without msOk); true when msAckLogin came.
    bool Login(const QByteArray& PasswordHash);
    // Hello, properties, login and a frame larger than a connection may send
    // before its login, all in one write. The service takes that frame only
    // if it accepted the login while reading it, without waiting first; else
    // it closes the connection. True when the login was accepted and the
    // large frame answered.
    bool LoginAtOnce(const QByteArray& PasswordHash);
    // Login and msOk; true when the options arrived.
    bool LoginAndOk(const QByteArray& PasswordHash);

    // Waits until Count messages with the command have arrived in all.
    bool WaitFor(TMessageCommand Command, int Count = 1, int TimeoutMs = TestSupport::PatientMs);
    bool WaitClosed(int TimeoutMs = TestSupport::PatientMs);
    int CountOf(TMessageCommand Command) const;
    // The last message with the command, or nullptr.
    TSocketMessage* Last(TMessageCommand Command) const;
    const std::vector<std::unique_ptr<TSocketMessage>>& Received() const { return FReceived; }
    void ClearReceived() { FReceived.clear(); }
    bool IsConnected() const { return FSocket->state() == QAbstractSocket::ConnectedState; }

    TPeerProperties Properties;
    QSslSocket* Socket() const { return FSocket.get(); }

private:
    // msMyProperties with the properties above.
    std::unique_ptr<TSocketMessage> PropertiesMessage(const QByteArray& PasswordHash) const;
    // msLogin, with the announcement when the properties ask for it.
    std::unique_ptr<TSocketMessage> LoginMessage(const QByteArray& PasswordHash) const;

    std::unique_ptr<QSslSocket> FSocket;
    std::unique_ptr<TSocketRW> FReader;
    std::vector<std::unique_ptr<TSocketMessage>> FReceived;
};

// The news of send job ID the client got: every whole or light one, and the
// first part of each row sent in parts.
int SendJobNews(const TScriptedClient& Client, const QByteArray& ID);
// The record of send job ID a workstation of this build holds after the news
// the client got, Held before them: a whole row replaces it, a status news
// sets what the service set, parts make a row once whole. Empty when it
// holds none.
QByteArray HeldSendJob(const TScriptedClient& Client, const QByteArray& ID, QByteArray Held = {});

// A client with these properties logged in and ready on Port. A connection
// that is refused or cut before its login was answered is tried again: the
// service may not listen yet, and on a loaded machine an introduction can
// come after the service's flood check. Nullptr when a login was answered
// but not accepted.
std::unique_ptr<TScriptedClient> ReadyClient(const TestSupport::TTestPki& Pki, quint16 Port,
                                             const TPeerProperties& Properties,
                                             const QByteArray& PasswordHash);

// A second workstation of the same site, beside the one a test starts with:
// another identity and machine, the default password.
std::unique_ptr<TScriptedClient> SecondWorkstation(const TestSupport::TTestPki& Pki, quint16 Port);

} // namespace ServiceTestSupport
