/*
 * Checks how window messages that carry a payload travel as Qt events: a posted one waits for the
 * event loop, a sent one has arrived when the call returns. The receiver notes the number, WParam
 * and payload value of a message, then takes the payload over or leaves it in the event. The count
 * of live payloads is static and shared between tests, so a test that creates tracked payloads has
 * to bring it back to zero.
 */
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

using namespace WindowMessages;

namespace {

// Counts its live instances so that a test sees every payload freed once.
class TTrackedPayload : public TMessagePayload
{
public:
    explicit TTrackedPayload(int value) : Value(value) { ++Alive; }
    ~TTrackedPayload() override { --Alive; }
    int Value;
    static inline int Alive = 0;
};

class TOtherPayload : public TMessagePayload
{
};

// Records what reaches it; takes the payload over when asked to.
class TReceiver : public QObject
{
public:
    bool TakePayloads = true;
    std::vector<quint32> Messages;
    std::vector<qintptr> WParams;
    std::vector<int> Values;
    std::unique_ptr<TTrackedPayload> Kept;

protected:
    bool event(QEvent* e) override
    {
        // Null stands for an event of another kind, which keeps its normal QObject handling.
        TWindowMessageEvent* message = AsWindowMessage(e);
        if (!message)
            return QObject::event(e);
        Messages.push_back(message->Message());
        WParams.push_back(message->WParam());
        // Noted before the payload can be taken out of the event. A message without a tracked
        // payload adds nothing, so Values can be shorter than Messages.
        if (auto* payload = dynamic_cast<TTrackedPayload*>(message->Payload()))
            Values.push_back(payload->Value);
        if (TakePayloads)
            Kept = message->TakePayloadAs<TTrackedPayload>();
        return true;
    }
};

} // namespace

TEST(WindowMessages, ProtocolMessageIsUserEvent1024)
{
    EXPECT_EQ(WM_Protocol, 2024u);
    // QEvent::User is 1000, so 1000 + 1024 = 2024.
    EXPECT_EQ(int(WM_Protocol), int(QEvent::User) + 1024);
    EXPECT_TRUE(IsPostableMessage(WM_Protocol));
    EXPECT_FALSE(IsPostableMessage(15)); // a system message has no event of its own
    // Beyond QEvent::MaxUser, which is 65535.
    EXPECT_FALSE(IsPostableMessage(70000));
}

TEST(WindowMessages, PostedPayloadArrivesOnTheEventLoopAndCanBeTaken)
{
    TReceiver receiver;
    ASSERT_TRUE(PostWindowMessage(&receiver, WM_Protocol, 7, 0, std::make_unique<TTrackedPayload>(5)));
    EXPECT_TRUE(receiver.Messages.empty()); // posted, not sent
    QCoreApplication::sendPostedEvents(&receiver);
    ASSERT_EQ(receiver.Messages.size(), 1u);
    EXPECT_EQ(receiver.Messages[0], WM_Protocol);
    EXPECT_EQ(receiver.WParams[0], 7);
    ASSERT_TRUE(receiver.Kept);
    EXPECT_EQ(receiver.Kept->Value, 5);
    receiver.Kept.reset();
    EXPECT_EQ(TTrackedPayload::Alive, 0);
}

TEST(WindowMessages, PayloadNobodyTakesIsFreedExactlyOnce)
{
    struct Case
    {
        const char* name;
        int how; // 0 delivered but not taken, 1 receiver gone first, 2 no receiver, 3 bad number
    };
    for (const Case& c :
         {Case{"not taken", 0}, Case{"receiver gone", 1}, Case{"no receiver", 2}, Case{"bad number", 3}}) {
        auto receiver = std::make_unique<TReceiver>();
        receiver->TakePayloads = false;
        bool posted = false;
        if (c.how == 2)
            posted = PostWindowMessage(nullptr, WM_Protocol, 0, 0, std::make_unique<TTrackedPayload>(1));
        else
            posted = PostWindowMessage(receiver.get(), c.how == 3 ? 12 : WM_Protocol, 0, 0,
                                       std::make_unique<TTrackedPayload>(1));
        EXPECT_EQ(posted, c.how < 2) << c.name;
        // Qt drops the events still posted to an object when it is destroyed, and the payload has
        // to go with them.
        if (c.how == 1)
            receiver.reset();
        else
            QCoreApplication::sendPostedEvents(receiver.get());
        EXPECT_EQ(TTrackedPayload::Alive, 0) << c.name;
        if (receiver && c.how == 0) {
            EXPECT_EQ(receiver->Values, std::vector<int>{1}) << c.name;
        }
    }
}

TEST(WindowMessages, TakePayloadAsLeavesAPayloadOfAnotherKind)
{
    // The event stays on the stack here, so a failed take can be checked on it without a receiver.
    TWindowMessageEvent event(WM_Protocol, 0, 0, std::make_unique<TOtherPayload>());
    EXPECT_EQ(event.TakePayloadAs<TTrackedPayload>(), nullptr);
    EXPECT_NE(event.Payload(), nullptr);
}

TEST(WindowMessages, SendDeliversAtOnce)
{
    TReceiver receiver;
    EXPECT_TRUE(SendWindowMessage(&receiver, WM_USER + 5, 3, 9, std::make_unique<TTrackedPayload>(8)));
    ASSERT_EQ(receiver.Messages.size(), 1u);
    EXPECT_EQ(receiver.Messages[0], WM_USER + 5);
    EXPECT_EQ(receiver.Values, std::vector<int>{8});
    // Kept would otherwise hold the payload until the receiver goes out of scope, and the count
    // would still be 1.
    receiver.Kept.reset();
    EXPECT_EQ(TTrackedPayload::Alive, 0);
    EXPECT_FALSE(SendWindowMessage(nullptr, WM_Protocol, 0, 0));
}
