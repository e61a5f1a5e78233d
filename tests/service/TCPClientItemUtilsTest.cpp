// What the service sends to one connection: queued in order, handed to the
// socket only as it takes it, and dropped with the connection.
#include "service/TCPClientItemUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceValuesUtils.h"
#include "tests/service/ClientServerFixture.h"

#include <QPointer>

#include <memory>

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
    EXPECT_TRUE(!Connection || Connection->IsClosing());
    EXPECT_EQ(Capture.Texts(ptError)
                  .filter(QStringLiteral("TTCPClientItemEx.SendString... die Gegenstelle nimmt nichts ab"))
                  .size(),
              1);
    EXPECT_TRUE(Member->WaitClosed());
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

} // namespace
