// The streamed tables that clients loading at the same time share: streamed
// once while the table stands still, whatever else the service does
// meanwhile, and anew as soon as anything in the table changed.
#include "service/SharedTableBytes.h"

#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/SocketMessagesUtils.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A table that counts how often it is streamed.
template <class Table> class TCounting : public Table
{
public:
    // The override counts only because the streaming code reaches it through a virtual call on the
    // table pointer. A test's own calls to SaveToString are counted too, so the expected numbers
    // have to include them.
    QByteArray SaveToString() override
    {
        ++Streamed;
        return Table::SaveToString();
    }
    int Streamed = 0;
};

// Fills three rows, job0 to job2, each with a nested lab order. The change cases rely on this:
// they touch rows 0 and 1 and delete row 2, so fewer rows would break them.
void FillJobs(TSendJobs& Jobs)
{
    for (int i = 0; i < 3; ++i) {
        TSendJob* job = Jobs.Add();
        job->SetFileName(QStringLiteral("job%1").arg(i));
        job->Laborauftrag()->SetNachname("Huber");
    }
}

TEST(SharedTableBytes, AnUnchangedTableIsStreamedOnceWhateverElseChanges)
{
    TCounting<TSendJobs> jobs;
    FillJobs(jobs);
    TPatienten other;
    TSharedTableBytes shared;
    // Held until the end of the test: bytes that nobody holds are streamed anew, and the counter
    // would then not stay at zero.
    const std::shared_ptr<const QByteArray> first = shared.Get("SendJobs", &jobs);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, jobs.SaveToString());
    // The first Get and the comparison have both streamed the table, so counting starts again from
    // here.
    jobs.Streamed = 0;
    // What happens between two clients' requests: messages read and made,
    // other tables changed.
    const std::function<void()> meanwhile[] = {
        [] {
            TSocketMessage message;
            message.LoadFromString(
                CreateSocketMessage(MessageTypeServiceCommand, msGetTableData, "SendJobs")->SaveToString());
        },
        [&other] { other.Add()->SetNachname("Abel"); },
        [] {
            // A job without an owner belongs to no table, so changing its lab order must leave the
            // shared bytes valid.
            TSendJob loose(nullptr);
            loose.Laborauftrag()->SetNachname("Maier");
        },
    };
    for (const auto& happen : meanwhile) {
        happen();
        // Compares the addresses, not the contents: a second copy with equal bytes would fail
        // here.
        EXPECT_EQ(shared.Get("SendJobs", &jobs).get(), first.get());
    }
    EXPECT_EQ(jobs.Streamed, 0);
}

TEST(SharedTableBytes, AnyChangeOfTheTableIsStreamedAnew)
{
    const struct
    {
        const char* Name;
        std::function<void(TSendJobs&)> Change;
    } cases[] = {
        {"a field", [](TSendJobs& T) { T.GetItem(0)->SetFileName(QStringLiteral("renamed")); }},
        {"a field within the row's bracket",
         [](TSendJobs& T) {
             // Same change as in the case before, but made between BeginUpdate and EndUpdate.
             T.GetItem(0)->BeginUpdate();
             T.GetItem(0)->SetFileName(QStringLiteral("renamed"));
             T.GetItem(0)->EndUpdate();
         }},
        {"the nested lab order", [](TSendJobs& T) { T.GetItem(1)->Laborauftrag()->SetNachname("Maier"); }},
        {"a row added within the table's bracket",
         [](TSendJobs& T) {
             T.BeginUpdate();
             T.Add();
             T.EndUpdate();
         }},
        {"a row deleted", [](TSendJobs& T) { T.Delete(2); }},
        {"the rows cleared quietly", [](TSendJobs& T) { T.Clear(); }},
        {"the table read from bytes",
         [](TSendJobs& T) {
             TSendJobs other;
             other.Add()->SetFileName(QStringLiteral("other"));
             T.LoadFromString(other.SaveToString());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCounting<TSendJobs> jobs;
        FillJobs(jobs);
        TSharedTableBytes shared;
        // Must stay held across the change. If it were released, the next Get would stream anew in
        // any case, and a missed change would go unnoticed.
        const std::shared_ptr<const QByteArray> before = shared.Get("SendJobs", &jobs);
        c.Change(jobs);
        const QByteArray now = jobs.SaveToString();
        // Guards the case itself: if the change left the bytes as they were, stale bytes would
        // pass the comparison below.
        ASSERT_NE(now, *before) << "the case changes nothing";
        const std::shared_ptr<const QByteArray> after = shared.Get("SendJobs", &jobs);
        EXPECT_EQ(*after, now);
    }
}

TEST(SharedTableBytes, AChangeInsideANestedTablesBracketIsStreamedAnew)
{
    // The practice does not hear of its doctors' table changing inside that
    // table's bracket, so its own counts stand still.
    TCounting<TMandanten> practices;
    practices.Add()->Users()->Add()->SetNachname("Huber");
    TSharedTableBytes shared;
    const std::shared_ptr<const QByteArray> before = shared.Get("Mandanten", &practices);
    TUsers* doctors = practices.GetItem(0)->Users();
    doctors->BeginUpdate();
    doctors->GetItem(0)->SetNachname("Maier");
    doctors->EndUpdate();
    EXPECT_EQ(*shared.Get("Mandanten", &practices), practices.SaveToString());
    // The old bytes are still held and differ, so the match above cannot come from handing them
    // out again.
    EXPECT_NE(*before, practices.SaveToString());
}

TEST(SharedTableBytes, BytesNobodyHoldsAreStreamedAnewAndTablesAreKeptApart)
{
    TCounting<TSendJobs> jobs;
    FillJobs(jobs);
    TCounting<TSendJobs> received;
    received.Add()->SetFileName(QStringLiteral("received"));
    TSharedTableBytes shared;
    std::shared_ptr<const QByteArray> held = shared.Get("SendJobs", &jobs);
    // Stays held to the end, so that the later request under this name with the other table meets
    // bytes still in use.
    const std::shared_ptr<const QByteArray> other = shared.Get("ReceiveJobs", &received);
    EXPECT_NE(*held, *other);
    EXPECT_EQ(jobs.Streamed, 1);
    held.reset();
    EXPECT_EQ(*shared.Get("SendJobs", &jobs), jobs.SaveToString());
    // Three in all: the first Get, the Get after the release, and the direct SaveToString it is
    // compared with.
    EXPECT_EQ(jobs.Streamed, 3);
    // Another table under the same name is its own.
    EXPECT_EQ(*shared.Get("ReceiveJobs", &jobs), jobs.SaveToString());
    // No table: nothing to send.
    const std::shared_ptr<const QByteArray> none = shared.Get("SendJobs", nullptr);
    // Without a table the pointer is still set and leads to empty bytes, so a caller can
    // dereference it.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
}

} // namespace
