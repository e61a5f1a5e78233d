// What the service sends to one connection: queued in order, handed to the
// socket only as it takes it, and dropped with the connection.
#include "service/TCPClientItemUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceValuesUtils.h"
#include "persistence/StreamClassesRecordIO.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/service/ClientServerFixture.h"

#include <QHostAddress>
#include <QPointer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>
#include <vector>

using ServiceTestSupport::TScriptedClient;

namespace {

class SendQueueTest : public ClientServerTest
{
protected:
    void SetUp() override
    {
        ClientServerTest::SetUp();
        Member = Settled();
        ASSERT_EQ(Server().Clients().size(), 1);
        Connection = Server().Clients().front();
        // Several send windows of jobs.
        for (int i = 0; i < 1200; ++i)
            SendJobs->Add()->SetFileName(QString(2000, QLatin1Char('a' + i % 26)));
        ASSERT_GT(SendJobs->SaveToString().size(), 4 * TTCPClientItemEx::SendWindow);
    }

    // Member's request, handled at once on its connection (the peer reads
    // nothing meanwhile).
    std::unique_ptr<TSocketMessage> Handle(TMessageCommand Command, const QByteArray& Parameter1 = {})
    {
        auto request = Member->Message(MessageTypeServiceCommand, Command, Parameter1);
        Server().InterpretMessage(Connection, request.get());
        return request;
    }

    qint64 InSocket() const { return Connection->bytesToWrite() + Connection->encryptedBytesToWrite(); }

    // The connection is cut for not reading, with one entry, and the peer
    // sees it closed.
    void ExpectCutForNotReading()
    {
        EXPECT_TRUE(!Connection || Connection->IsClosing());
        EXPECT_EQ(
            Capture.Texts(ptError)
                .filter(QStringLiteral("TTCPClientItemEx.SendString... die Gegenstelle nimmt nichts ab"))
                .size(),
            1);
        EXPECT_TRUE(Member->WaitClosed());
    }

    std::unique_ptr<TScriptedClient> Member;
    QPointer<TTCPClientItemEx> Connection;
};

TEST_F(SendQueueTest, ALargeTableGoesOutAsItIsTakenAndWhatFollowsComesAfterIt)
{
    const QByteArray table = SendJobs->SaveToString();
    const auto request = Handle(msGetTableData, "SendJobs");
    // Only a window of it lies in the socket; the rest waits.
    EXPECT_LE(InSocket(), TTCPClientItemEx::SendWindow + TTCPClientItemEx::SendSlice);
    EXPECT_GT(Connection->PendingBytes(), table.size() - 2 * TTCPClientItemEx::SendWindow);
    Server().SendToAllClientsReceiveManagerConnect(true);
    Handle(msGetServiceValues);
    ASSERT_TRUE(Member->WaitFor(msTakeServiceValues));

    ASSERT_EQ(Member->Received().size(), 3u);
    const TSocketMessage& answer = *Member->Received()[0];
    EXPECT_EQ(answer.Command, msTakeTableData);
    EXPECT_EQ(Member->Received()[1]->Command, msReceiveManagerConnect);
    EXPECT_EQ(Member->Received()[2]->Command, msTakeServiceValues);
    EXPECT_EQ(answer.Data, table);
    EXPECT_EQ(answer.Parameter1, QByteArray("SendJobs"));
    EXPECT_EQ(answer.MessageID, request->MessageID);
    EXPECT_EQ(answer.IdentityID, Member->Properties.IdentityID);
    EXPECT_EQ(answer.MacAdress, Member->Properties.MacAddress);
    EXPECT_EQ(Member->Received()[1]->Counter, answer.Counter + 1);
    EXPECT_EQ(Connection->PendingBytes(), 0);
    // The same bytes as the message streamed whole.
    TSocketMessage whole;
    ASSERT_TRUE(whole.LoadFromString(const_cast<TSocketMessage&>(answer).SaveToString()));
    EXPECT_EQ(whole.Data, table);
}

TEST_F(SendQueueTest, NewsDuringALargeTableKeepTheLinkAPeerThatTakesNothingIsCutOff)
{
    Connection->SocketRW->SetMaxQueuedBytes(64 * 1024);
    Handle(msGetTableData, "SendJobs");
    // Only what waits behind the table counts against the limit.
    Server().SendToAllClientsReceiveManagerConnect(true);
    Handle(msGetTableData, "SendJobs");
    EXPECT_FALSE(Connection->IsClosing());
    EXPECT_TRUE(Capture.Texts(ptError).filter(QStringLiteral("nimmt nichts ab")).isEmpty());

    // A third table behind two that have not gone out is too much.
    Handle(msGetTableData, "SendJobs");
    ExpectCutForNotReading();
}

// Rows holding orders of the largest size, sent back to back to a client
// that has not taken the first yet: besides the one on its way, a largest
// frame and more wait for it; only what passes the limit cuts it off.
TEST_F(SendQueueTest, LargestFramesBackToBackWaitUntilTheLimitIsPassed)
{
    const auto row = std::make_shared<const QByteArray>(qsizetype(SocketEnums::MaxOrderBytes), 'o');
    const auto send = [&] {
        return Connection->SendShared(CreateSocketMessage(MessageTypeServiceCommand, msBroadCastSendJob),
                                      row);
    };
    ASSERT_GT(send(), row->size());
    ASSERT_GT(send(), row->size());
    ASSERT_GT(send(), row->size()) << "one on its way and one largest frame behind it";
    EXPECT_FALSE(Connection->IsClosing());
    EXPECT_GT(Connection->WaitingBytes(), TSocketRW::LargestFrameBytes);
    EXPECT_TRUE(Capture.Texts(ptError).filter(QStringLiteral("nimmt nichts ab")).isEmpty());

    int sent = 3;
    while (sent < 10 && send() > 0)
        ++sent;
    EXPECT_LT(sent, 10) << "a client that takes nothing is cut all the same";
    ExpectCutForNotReading();
}

TEST_F(SendQueueTest, AClientThatLeavesDuringATableFreesWhatWaitedForIt)
{
    Handle(msGetTableData, "SendJobs");
    ASSERT_GT(Connection->PendingBytes(), 0);
    std::weak_ptr<const QByteArray> waiting = Server().SharedTableData("SendJobs");
    ASSERT_FALSE(waiting.expired());
    Member->Socket()->abort();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server().ConnectedCount() == 0; }));
    EXPECT_TRUE(waiting.expired());
}

// What waits for a message to have been written runs once its last byte went
// out, in order, before what follows it has gone; a peer that reads little
// and leaves never has it run, and what it held is freed with the connection.
TEST_F(SendQueueTest, WhatWaitsForAMessageRunsOnceItWasWrittenAndNeverWhenThePeerLeavesFirst)
{
    struct TRun
    {
        int Message;
        qint64 Pending; // queued then and not handed to the socket yet
        qint64 InSocket;
    };
    std::vector<TRun> runs;
    const auto whenWritten = [&](int Message) {
        Connection->WhenWritten([&, Message] {
            runs.push_back({Message, Connection->PendingBytes(), InSocket()});
        });
    };
    Handle(msGetTableData, "SendJobs");
    whenWritten(1);
    Handle(msGetTableData, "SendJobs");
    whenWritten(2);
    EXPECT_TRUE(runs.empty()) << "nothing has gone out yet";
    ASSERT_TRUE(Member->WaitFor(msTakeTableData, 2));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return runs.size() == 2; }));
    EXPECT_EQ(runs[0].Message, 1);
    EXPECT_EQ(runs[1].Message, 2);
    EXPECT_GT(runs[0].Pending, 0) << "the first ran before the second had gone";
    EXPECT_EQ(runs[1].Pending, 0);
    EXPECT_EQ(runs[1].InSocket, 0);

    // A peer that takes nothing and leaves.
    Handle(msGetTableData, "SendJobs");
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> alive = held;
    Connection->WhenWritten([&runs, held = std::move(held)] { runs.push_back({3, 0, 0}); });
    Member->Socket()->abort();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server().ConnectedCount() == 0; }));
    TestSupport::ProcessEventsFor(20);
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_TRUE(alive.expired()) << "what it held went with the connection";
}

// News holding a large row reach every client from one copy of its bytes,
// queued once for all.
TEST_F(ClientServerTest, ALargeRowForEveryClientIsWrittenAndHeldOnce)
{
    std::vector<std::unique_ptr<TScriptedClient>> peers;
    for (int i = 0; i < 3; ++i)
        peers.push_back(Ready(QByteArray::number(1000000001 + i), "0A0B0C0D0E0" + QByteArray::number(i)));
    TSendJob job(nullptr);
    job.Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(QByteArray(1024 * 1024, 'x'));
    const QByteArray row = job.SaveToString();
    const qint64 queued = TTCPClientItemEx::TotalQueued();
    const qint64 before = StreamClassesRecordIO::TRecordWriter::BytesWritten();
    Server().SendToAllClientsSendJob(&job);
    EXPECT_LT(StreamClassesRecordIO::TRecordWriter::BytesWritten() - before, row.size() * 3 / 2);
    EXPECT_LT(TTCPClientItemEx::TotalQueued() - queued, row.size() * 3 / 2);
    for (const auto& peer : peers) {
        ASSERT_TRUE(peer->WaitFor(msBroadCastSendJob));
        const TSocketMessage& news = *peer->Last(msBroadCastSendJob);
        EXPECT_EQ(news.Data, row);
        EXPECT_EQ(news.Parameter1, job.ID());
        EXPECT_EQ(news.IdentityID, peer->Properties.IdentityID);
    }
}

// A connection of the service's kind to a plain listener of the test, which
// sees what the connection sends as it is on the wire.
class TWirePair
{
public:
    bool Start()
    {
        if (!FListener.listen(QHostAddress::LocalHost))
            return false;
        Connection->connectToHost(QHostAddress::LocalHost, FListener.serverPort());
        if (!TestSupport::WaitUntil([&] {
                return FListener.hasPendingConnections() &&
                       Connection->state() == QAbstractSocket::ConnectedState;
            }))
            return false;
        Peer = FListener.nextPendingConnection();
        Connection->MacAddress = "0A0B0C0D0E0F";
        Connection->IdentityID = "1000000042";
        Connection->SocketRW = std::make_unique<TSocketRW>(Connection.get(), Connection.get());
        Connection->SocketRW->SetLoggedIn();
        return true;
    }
    // The bytes that arrive until Count have come in all.
    QByteArray Read(qint64 Count)
    {
        QByteArray bytes;
        TestSupport::WaitUntil([&] {
            bytes += Peer->readAll();
            return bytes.size() >= Count;
        });
        return bytes;
    }

private:
    QTcpServer FListener; // owns the peer's socket

public:
    std::unique_ptr<TTCPClientItemEx> Connection = std::make_unique<TTCPClientItemEx>();
    QTcpSocket* Peer = nullptr;
};

// A result sent with its LDT and PDF held apart is on the wire byte for byte
// the frame of the message streamed whole, as partners have always read it.
TEST(SendParts, AMessageSentInPiecesIsOnTheWireAsItsWholeFrame)
{
    std::vector<std::pair<TResultFilesCase, QByteArray>> cases;
    for (TResultFilesCase& c : ResultFilesCases(3 * TTCPClientItemEx::SendWindow + 5))
        cases.emplace_back(std::move(c), QByteArray());
    // The message's own Parameter4 goes out where its part has no bytes.
    cases.push_back({{"a part without bytes", "8000", {}, false}, "eigenes PDF"});
    TWirePair pair;
    ASSERT_TRUE(pair.Start());
    for (const auto& [c, ownPDF] : cases) {
        SCOPED_TRACE(c.Name);
        auto message = ResultMessage(c.EveryField);
        message->Parameter4 = ownPDF;
        const qint64 sent = pair.Connection->SendParts(
            *message, {{&TSocketMessage::Parameter3, std::make_shared<const QByteArray>(c.LDT)},
                       {&TSocketMessage::Parameter4, std::make_shared<const QByteArray>(c.PDF)}});
        TSocketMessage whole;
        ASSERT_TRUE(whole.LoadFromString(message->SaveToString()));
        // A part without bytes leaves the field as the message holds it.
        if (!c.LDT.isEmpty())
            whole.Parameter3 = c.LDT;
        if (!c.PDF.isEmpty())
            whole.Parameter4 = c.PDF;
        const QByteArray payload = whole.SaveToString();
        const QByteArray frame = QByteArray::number(payload.size()) + ';' + payload;
        EXPECT_EQ(sent, frame.size());
        const QByteArray wire = pair.Read(frame.size());
        ASSERT_EQ(wire.size(), frame.size());
        EXPECT_TRUE(wire == frame);
    }
    EXPECT_EQ(pair.Connection->PendingBytes(), 0);
}

// The same bytes in several pieces and frames, whole or in slices, take
// memory once, and count so towards the total of all queues; what waits for
// a connection that goes is freed with it, frames behind the rest too.
TEST(SendParts, SharedBytesCountOnceTowardsTheTotalAndGoWithTheConnection)
{
    TWirePair pair;
    ASSERT_TRUE(pair.Start());
    const qint64 before = TTCPClientItemEx::TotalQueued();
    auto bytes = std::make_shared<const QByteArray>(4 * TTCPClientItemEx::SendWindow, 'b');
    const std::weak_ptr<const QByteArray> held = bytes;
    // The peer reads nothing meanwhile.
    const auto message = CreateSocketMessage(MessageTypeServiceCommand, msBefund);
    EXPECT_GT(pair.Connection->SendParts(
                  *message, {{&TSocketMessage::Parameter3, bytes}, {&TSocketMessage::Parameter4, bytes}}),
              2 * bytes->size());
    EXPECT_GT(pair.Connection->SendShared(*message, bytes), bytes->size());
    // Slices of them sent behind the rest, too.
    for (qint64 from = 0; from < bytes->size(); from += TTCPClientItemEx::SendWindow)
        EXPECT_GT(pair.Connection->SendBehind(
                      *message, {{&TSocketMessage::Data, bytes, from, TTCPClientItemEx::SendWindow}}, "A"),
                  TTCPClientItemEx::SendWindow);
    EXPECT_GT(pair.Connection->PendingBytes(), 3 * bytes->size());
    const qint64 charged = TTCPClientItemEx::TotalQueued() - before;
    EXPECT_GE(charged, bytes->size());
    EXPECT_LT(charged, bytes->size() + 64 * 1024);
    bytes.reset();
    EXPECT_FALSE(held.expired());

    pair.Connection.reset();
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(TTCPClientItemEx::TotalQueued(), before);
}

// The messages of a plain frame stream, in order; nullptr for one that
// cannot be read.
std::vector<std::unique_ptr<TSocketMessage>> Messages(const QByteArray& Wire)
{
    std::vector<std::unique_ptr<TSocketMessage>> messages;
    qsizetype at = 0;
    while (at < Wire.size()) {
        const qsizetype semicolon = Wire.indexOf(';', at);
        const qsizetype size = semicolon < 0 ? -1 : Wire.mid(at, semicolon - at).toLongLong();
        if (size <= 0 || semicolon + 1 + size > Wire.size())
            break;
        auto message = std::make_unique<TSocketMessage>();
        if (!message->LoadFromString(Wire.mid(semicolon + 1, size)))
            message.reset();
        messages.push_back(std::move(message));
        at = semicolon + 1 + size;
    }
    return messages;
}

// Frames sent behind go out only when nothing else waits: what is sent
// after them passes all but the one on its way. Those of a tag not begun can
// be dropped; the total and the pending count come back to where they were.
TEST(SendBehind, WhatIsSentLaterPassesThePartsNotBegunAndDroppedOnesNeverGo)
{
    TWirePair pair;
    ASSERT_TRUE(pair.Start());
    const qint64 before = TTCPClientItemEx::TotalQueued();
    constexpr qint64 Part = TTCPClientItemEx::SendWindow;
    auto bytes = std::make_shared<const QByteArray>(4 * Part, 'r');
    const auto behind = [&](const QByteArray& Tag, qint64 From) {
        auto part = CreateSocketMessage(MessageTypeServiceCommand, msBroadCastSendJob, Tag, {}, "Part",
                                        QByteArray::number(From));
        return pair.Connection->SendBehind(*part, {{&TSocketMessage::Data, bytes, From, Part}}, Tag);
    };
    // The peer reads nothing meanwhile: the first part fills the window.
    for (qint64 from = 0; from < bytes->size(); from += Part)
        ASSERT_GT(behind("A", from), Part);
    ASSERT_GT(behind("B", 0), Part);
    EXPECT_TRUE(pair.Connection->HasBehind("A"));
    EXPECT_GT(pair.Connection->PendingBytes(), 4 * Part);
    const auto answer = CreateSocketMessage(MessageTypeServiceCommand, msTakeServiceValues, "Antwort");
    ASSERT_GT(pair.Connection->SendString(*answer), 0);
    EXPECT_TRUE(pair.Connection->DropBehind("A"));
    EXPECT_FALSE(pair.Connection->HasBehind("A"));
    EXPECT_FALSE(pair.Connection->DropBehind("A"));

    QByteArray wire;
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        wire += pair.Peer->readAll();
        return Messages(wire).size() == 3 && pair.Connection->PendingBytes() == 0;
    }));
    const auto messages = Messages(wire);
    std::vector<std::pair<QByteArray, QByteArray>> order;
    for (const auto& message : messages) {
        ASSERT_NE(message, nullptr);
        order.emplace_back(message->Parameter1, message->Parameter4);
        if (message->Command == msBroadCastSendJob) {
            EXPECT_TRUE(message->Data == bytes->mid(message->Parameter4.toLongLong(), Part));
        }
    }
    const std::vector<std::pair<QByteArray, QByteArray>> expected{{"A", "0"}, {"Antwort", ""}, {"B", "0"}};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(pair.Connection->PendingBytes(), 0);
    EXPECT_EQ(TTCPClientItemEx::TotalQueued(), before);
}

// Logged-in clients that ask and never read, each within its own limit:
// together they may hold no more than the total, and the one that lets most
// pile up goes first.
TEST_F(ClientServerTest, PeersThatNeverReadAreCutTogetherLargestFirstWhenTheTotalIsReached)
{
    const qint64 limit = TTCPClientItemEx::TotalQueueLimit;
    const auto restore = qScopeGuard([limit] { TTCPClientItemEx::TotalQueueLimit = limit; });
    TTCPClientItemEx::TotalQueueLimit = 8 * TTCPClientItemEx::SendWindow;
    std::vector<std::unique_ptr<TScriptedClient>> peers;
    std::vector<QPointer<TTCPClientItemEx>> connections;
    for (int i = 0; i < 4; ++i) {
        peers.push_back(Ready(QByteArray::number(1000000001 + i), "0A0B0C0D0E0" + QByteArray::number(i)));
        connections.emplace_back(ServerSide(*peers.back()));
        ASSERT_NE(connections.back(), nullptr);
    }
    // Each answer carries the question's large view identifier back. The
    // third peer asks twice as often as the others.
    const auto ask = [&](int Peer) {
        auto request = peers[Peer]->Message(MessageTypeServiceCommand, msGetServiceValues);
        request->ViewID = QByteArray(48 * 1024, 'v');
        Server().InterpretMessage(connections[Peer], request.get());
    };
    const auto cut = [&] {
        return std::count_if(connections.begin(), connections.end(),
                             [](const QPointer<TTCPClientItemEx>& C) { return !C || C->IsClosing(); });
    };
    qint64 peak = 0;
    for (int round = 0; round < 400 && cut() == 0; ++round)
        for (int peer : {0, 1, 2, 2, 3}) {
            if (connections[peer] && !connections[peer]->IsClosing())
                ask(peer);
            peak = std::max(peak, TTCPClientItemEx::TotalQueued());
        }
    ASSERT_EQ(cut(), 1);
    EXPECT_TRUE(!connections[2] || connections[2]->IsClosing());
    for (int peer : {0, 1, 3})
        EXPECT_LT(connections[peer]->WaitingBytes(), connections[peer]->SocketRW->MaxQueuedBytes());
    EXPECT_LE(peak, TTCPClientItemEx::TotalQueueLimit + 64 * 1024);
    EXPECT_EQ(Capture.Texts(ptError)
                  .filter(QStringLiteral("TTCPClientItemEx.SendString... alle Verbindungen zusammen halten"))
                  .size(),
              1);
    // What waited for it is gone at once; the others go on, and are cut in
    // turn while they go on asking.
    EXPECT_LT(TTCPClientItemEx::TotalQueued(), TTCPClientItemEx::TotalQueueLimit * 4 / 5);
    for (int round = 0; round < 1000 && cut() < 4; ++round)
        for (int peer : {0, 1, 3})
            if (connections[peer] && !connections[peer]->IsClosing())
                ask(peer);
    EXPECT_GE(cut(), 3);
    EXPECT_TRUE(peers[2]->WaitClosed());
    peers.clear();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Server().ConnectedCount() == 0; }));
    EXPECT_EQ(TTCPClientItemEx::TotalQueued(), 0);
}

} // namespace
