/*
 * Reads a service's printed protocol, puts a test authority's certificates on disk, and plays a
 * socket peer that a test drives step by step. A scripted client frames and writes messages, while
 * its reader parses what comes back and appends it to one list in order of arrival. Nearly every
 * wait and check, from login to the replay of send job news, counts or walks that list, so
 * messages left from an earlier step still count until the list is cleared. The expected order is
 * connect, log in, confirm with msOk, then exchange messages; the ready-made clients at the end
 * run that order and retry it.
 */
#include "tests/support/service/ServiceTestSupport.h"

#include "messaging/MessagesUtils.h"
#include "messaging/SendJobStatusUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "tests/support/ProtocolCapture.h"

#include <QSslConfiguration>

#include <gtest/gtest.h>

namespace ServiceTestSupport {

int EventsIn(const QByteArray& Protocol, const QByteArray& Entry)
{
    int events = 0;
    // Trimming drops a trailing carriage return, so protocols with either kind of line ending are
    // read alike.
    for (const QByteArray& line : Protocol.split('\n'))
        if (line.contains(Entry))
            events += TProtocolCapture::Events(QString::fromLatin1(line.trimmed()));
    return events;
}

int LinesIn(const QByteArray& Protocol, const QByteArray& Entry)
{
    int lines = 0;
    // The bool adds 0 or 1, so a line that holds Entry twice still counts once.
    for (const QByteArray& line : Protocol.split('\n'))
        lines += line.contains(Entry);
    return lines;
}

void WriteTlsFiles(const TestSupport::TTestPki& Pki, const QString& ProgramFolder)
{
    // ASSERT_TRUE leaves only this function, which is why it returns void: the first failed write
    // skips the remaining files, but the calling test runs on unless it checks for a fatal failure
    // itself.
    ASSERT_TRUE(
        TestSupport::WriteFile(ProgramFolder + QStringLiteral("/cacert.pem"), Pki.CaCertificate.toPem()));
    ASSERT_TRUE(
        TestSupport::WriteFile(ProgramFolder + QStringLiteral("/01cert.pem"), Pki.ServerCertificate.toPem()));
    ASSERT_TRUE(TestSupport::WriteFile(ProgramFolder + QStringLiteral("/01key.pem"), Pki.ServerKey.toPem()));
}

// The reader works on the raw socket pointer. FSocket is declared before FReader, so it is built
// first and destroyed last; keep that order.
TScriptedClient::TScriptedClient(const TestSupport::TTestPki& Pki) : FSocket(std::make_unique<QSslSocket>())
{
    QSslConfiguration tls = FSocket->sslConfiguration();
    // This replaces the CA list of the socket, so the server's certificate has to chain to the
    // test authority.
    tls.setCaCertificates({Pki.CaCertificate});
    FSocket->setSslConfiguration(tls);
    FReader = std::make_unique<TSocketRW>(FSocket.get(), this);
    // Whole tables arrive after the login.
    FReader->SetLoggedIn();
    // A payload that does not parse fails the test but is still stored, as EXPECT_TRUE does not
    // stop the handler.
    FReader->OnReadSocketReady = [this](TSocketRW*, QByteArray& Payload) {
        auto message = std::make_unique<TSocketMessage>();
        EXPECT_TRUE(message->LoadFromString(Payload));
        FReceived.push_back(std::move(message));
    };
    QObject::connect(FSocket.get(), &QIODevice::readyRead, FSocket.get(), [this] { FReader->ReadString(); });
}

TScriptedClient::~TScriptedClient()
{
    // The readyRead handler uses members of this object. Cutting the signals before the abort
    // keeps it from running while the client is being torn down.
    FSocket->disconnect();
    FSocket->abort();
}

bool TScriptedClient::Connect(quint16 Port)
{
    FSocket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), Port);
    // A refused connection ends the wait at once.
    return TestSupport::WaitUntil([this] {
               // The wait ends on success and on refusal alike, so the encryption state is asked
               // again afterwards to tell them apart.
               return FSocket->isEncrypted() || FSocket->state() == QAbstractSocket::UnconnectedState;
           }) &&
           FSocket->isEncrypted();
}

bool TScriptedClient::ConnectPlain(quint16 Port)
{
    FSocket->connectToHost(QStringLiteral("127.0.0.1"), Port);
    return TestSupport::WaitUntil([this] { return FSocket->state() == QAbstractSocket::ConnectedState; });
}

std::unique_ptr<TSocketMessage> TScriptedClient::Message(TMessageType Type, TMessageCommand Command,
                                                         const QByteArray& Parameter1, const QByteArray& Data,
                                                         TUpdateAction UpdateAction) const
{
    std::unique_ptr<TSocketMessage> message =
        CreateSocketMessage(Type, Command, Parameter1, {}, {}, {}, Data, UpdateAction);
    // The sender fields are read from Properties at call time; changing Properties later affects
    // only messages made after that.
    message->IdentityID = Properties.IdentityID;
    message->IsViewer = Properties.IsViewer;
    message->IsService = Properties.IsService;
    message->ViewID = "VIEW-" + message->MessageID.left(8);
    return message;
}

QByteArray TScriptedClient::Send(TSocketMessage& Message)
{
    const QByteArray payload = Message.SaveToString();
    EXPECT_FALSE(payload.isEmpty());
    // A frame is the payload's length in bytes as decimal text, a semicolon, then the payload:
    // five bytes "hello" go out as "5;hello".
    const QByteArray frame = QByteArray::number(payload.size()) + ';' + payload;
    SendRaw(frame);
    return frame;
}

QByteArray TScriptedClient::Send(TMessageType Type, TMessageCommand Command, const QByteArray& Parameter1,
                                 const QByteArray& Data, TUpdateAction UpdateAction)
{
    return Send(*Message(Type, Command, Parameter1, Data, UpdateAction));
}

void TScriptedClient::SendRaw(const QByteArray& Bytes)
{
    FSocket->write(Bytes);
}

bool TScriptedClient::Login(const QByteArray& PasswordHash)
{
    // A connection that was refused or is closed gets no answer: callers that
    // retry until the service listens must not wait out the whole bound.
    const auto answered = [this](TMessageCommand Command) {
        // Answers are counted over everything received, so a second login on the same client needs
        // ClearReceived first, or the old acknowledgements satisfy the waits at once.
        return TestSupport::WaitUntil([&] {
                   return CountOf(Command) > 0 || FSocket->state() == QAbstractSocket::UnconnectedState;
               }) &&
               CountOf(Command) > 0;
    };
    if (FSocket->state() == QAbstractSocket::UnconnectedState)
        return false;
    Send(MessageTypeHandshake, msHello);
    if (!answered(msAckHello))
        return false;
    Send(*PropertiesMessage(PasswordHash));
    if (!answered(msAckMyProperties))
        return false;
    Send(*LoginMessage(PasswordHash));
    return TestSupport::WaitUntil([this] {
               // A rejected password also ends the wait, but only msAckLogin makes the result
               // true.
               return CountOf(msAckLogin) + CountOf(msBadPassword) > 0 ||
                      FSocket->state() == QAbstractSocket::UnconnectedState;
           }) &&
           CountOf(msAckLogin) > 0;
}

std::unique_ptr<TSocketMessage> TScriptedClient::LoginMessage(const QByteArray& PasswordHash) const
{
    auto message = Message(MessageTypeHandshake, msLogin, PasswordHash);
    if (Properties.TakesStatusNews)
        message->Parameter2 = SendJobStatusUtils::Announcement;
    if (Properties.TakesNewsParts)
        message->Parameter3 = SendJobStatusUtils::NewsPartsAnnouncement;
    return message;
}

std::unique_ptr<TSocketMessage> TScriptedClient::PropertiesMessage(const QByteArray& PasswordHash) const
{
    TPartnerMessage properties;
    properties.FillDefaults();
    properties.IdentityID = Properties.IdentityID;
    properties.MacAddress = Properties.MacAddress;
    properties.ArbeitsplatzName = Properties.ArbeitsplatzName;
    properties.ComputerName = Properties.ComputerName;
    // Left empty, the value set by FillDefaults stands.
    if (!Properties.WindowsUser.isEmpty())
        properties.WindowsUser = Properties.WindowsUser;
    properties.Mandant = Properties.Mandant;
    properties.IsViewer = Properties.IsViewer;
    properties.IsService = Properties.IsService;
    // A set Properties.Password goes into the properties alone, while the login message still
    // carries PasswordHash, so a test can make the two differ.
    properties.Password = Properties.Password.isEmpty() ? PasswordHash : Properties.Password;
    return Message(MessageTypeHandshake, msMyProperties, {}, properties.SaveToString());
}

bool TScriptedClient::LoginAtOnce(const QByteArray& PasswordHash)
{
    if (FSocket->state() == QAbstractSocket::UnconnectedState)
        return false;
    QByteArray burst;
    const auto frame = [&burst](TSocketMessage& Message) {
        const QByteArray payload = Message.SaveToString();
        burst += QByteArray::number(payload.size()) + ';' + payload;
    };
    frame(*Message(MessageTypeHandshake, msHello));
    frame(*PropertiesMessage(PasswordHash));
    frame(*LoginMessage(PasswordHash));
    // Beyond what a connection may send before its login.
    frame(*Message(MessageTypeHandshake, msHello, {}, QByteArray(int(TSocketRW::LoginFrameLimit) + 1, 'x')));
    SendRaw(burst);
    // The wait's own result is ignored because the counts below decide. Two msAckHello are needed,
    // one for the opening hello and one for the oversized one; the exact counts also require that
    // none were received before.
    TestSupport::WaitUntil(
        [this] { return CountOf(msAckHello) == 2 || FSocket->state() == QAbstractSocket::UnconnectedState; });
    return CountOf(msAckLogin) == 1 && CountOf(msAckHello) == 2 && CountOf(msBadPassword) == 0;
}

bool TScriptedClient::LoginAndOk(const QByteArray& PasswordHash)
{
    if (!Login(PasswordHash))
        return false;
    Send(MessageTypeHandshake, msOk);
    return WaitFor(msTakeServiceOptions);
}

bool TScriptedClient::WaitFor(TMessageCommand Command, int Count, int TimeoutMs)
{
    // Count is a total, not a number of new arrivals: to wait for a second message after one has
    // come, pass 2 or clear the list first.
    return TestSupport::WaitUntil([&] { return CountOf(Command) >= Count; }, TimeoutMs);
}

bool TScriptedClient::WaitClosed(int TimeoutMs)
{
    return TestSupport::WaitUntil([this] { return FSocket->state() == QAbstractSocket::UnconnectedState; },
                                  TimeoutMs);
}

int TScriptedClient::CountOf(TMessageCommand Command) const
{
    int count = 0;
    for (const auto& message : FReceived)
        count += message->Command == Command ? 1 : 0;
    return count;
}

TSocketMessage* TScriptedClient::Last(TMessageCommand Command) const
{
    // Searched from the newest back. The list keeps ownership, so the pointer is valid until
    // ClearReceived or the client's end; further arrivals do not move the message.
    for (auto it = FReceived.rbegin(); it != FReceived.rend(); ++it)
        if ((*it)->Command == Command)
            return it->get();
    return nullptr;
}

int SendJobNews(const TScriptedClient& Client, const QByteArray& ID)
{
    // A row sent in parts "0", "1" and "2" followed by one light news gives 2, since just part "0"
    // is counted.
    int count = 0;
    for (const auto& message : Client.Received())
        if (message->Command == msBroadCastSendJob && message->Parameter1 == ID &&
            (message->Parameter3 != SendJobStatusUtils::PartMark || message->Parameter4 == "0"))
            ++count;
    return count;
}

QByteArray HeldSendJob(const TScriptedClient& Client, const QByteArray& ID, QByteArray Held)
{
    // Replays the news in order of arrival, because each status news builds on the record held at
    // that moment.
    TSendJobs jobs;
    SendJobStatusUtils::TRowParts parts;
    for (const auto& message : Client.Received()) {
        if (message->Command != msBroadCastSendJob || message->Parameter1 != ID)
            continue;
        if (message->Parameter3 == SendJobStatusUtils::PartMark) {
            QString why;
            const auto taken = parts.Take(ID, message->Parameter4, message->Parameter5, message->Data, why);
            // A refused part fails the test, but the replay goes on with Held unchanged.
            EXPECT_NE(taken, SendJobStatusUtils::TRowParts::TTaken::Refused) << why.toStdString();
            if (taken == SendJobStatusUtils::TRowParts::TTaken::Whole)
                Held = parts.TakeRecord();
            continue;
        }
        // A whole or light news ends a row still being collected, so its earlier parts cannot mix
        // with later ones.
        parts.Drop(ID);
        if (message->Parameter3 != SendJobStatusUtils::Mark) {
            Held = message->Data;
            continue;
        }
        TSendJob row(nullptr);
        std::unique_ptr<TSendJob> told = SendJobStatusUtils::ReadLight(jobs, ID, message->Data);
        // A status news needs a record to apply to. With nothing held, or if either side cannot be
        // read, Held stays as it was.
        if (Held.isEmpty() || !told || !row.LoadFromString(Held))
            continue;
        SendJobStatusUtils::TakeStatus(row, *told);
        Held = row.SaveToString();
    }
    return Held;
}

std::unique_ptr<TScriptedClient> ReadyClient(const TestSupport::TTestPki& Pki, quint16 Port,
                                             const TPeerProperties& Properties,
                                             const QByteArray& PasswordHash)
{
    std::unique_ptr<TScriptedClient> client;
    bool ready = false;
    // Each attempt starts with a fresh client, and replacing the old one aborts its socket.
    // Properties must be set before the login, which sends them.
    TestSupport::WaitUntil([&] {
        client = std::make_unique<TScriptedClient>(Pki);
        client->Properties = Properties;
        if (!client->Connect(Port))
            return false;
        ready = client->LoginAndOk(PasswordHash);
        // Any answer to the login stops the retries: a bad password gives a count of 1 and ends
        // here with ready false, whereas a refused connection returned false above and is tried
        // again.
        return ready || client->CountOf(msAckLogin) + client->CountOf(msBadPassword) > 0;
    });
    // The last failed attempt is still held here, also when time ran out, so it is dropped to give
    // the caller nullptr.
    if (!ready)
        client.reset();
    return client;
}

std::unique_ptr<TScriptedClient> SecondWorkstation(const TestSupport::TTestPki& Pki, quint16 Port)
{
    // Only the identity and MAC address differ from the defaults; workstation and computer name
    // stay the same as the first client's default ones.
    TPeerProperties properties;
    properties.IdentityID = "1000000002";
    properties.MacAddress = "0A0B0C0D0E02";
    return ReadyClient(Pki, Port, properties, OptionsDefaults::DefaultPasswordHash());
}

} // namespace ServiceTestSupport
