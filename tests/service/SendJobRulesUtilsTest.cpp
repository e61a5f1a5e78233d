// What the service keeps of the send jobs that workstations write back: the
// send state moves only by the operator's actions, and no two jobs carry one
// order number.
#include "service/SendJobRulesUtils.h"

#include "messaging/MandantenTblUtils.h"
#include "messaging/SocketMessagesUtils.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr TVersandStatus None = VersandStatusNone;
constexpr TVersandStatus Marked = VersandStatusAnstoßen;
constexpr TVersandStatus Sending = VersandStatusImVersand;
constexpr TVersandStatus Sent = VersandStatusVersendet;

const QByteArray BSNR = "381234500";

class SendJobKeeperTest : public ::testing::Test
{
protected:
    SendJobKeeperTest()
    {
        Practice = Mandanten.Add();
        Practice->SetBSNR(BSNR);
        Practice->SetLaufendeAuftragsNummer(4);
    }

    // A workstation's copy of a new job of the practice.
    static std::unique_ptr<TSendJob> NewCopy(const QByteArray& Auftragsnummer, TMandant* Mandant)
    {
        auto job = std::make_unique<TSendJob>(nullptr);
        job->SetMandantenID(Mandant->ID());
        job->SetAuftragsnummer(Auftragsnummer);
        job->Laborauftrag()->SetAuftragsnummer(Auftragsnummer);
        return job;
    }

    TSendJobKeeper::TResult Write(TSendJob& Copy, const QByteArray& Workstation = "W1",
                                  std::optional<TVersandStatus> Action = std::nullopt)
    {
        TSocketMessage message;
        message.Command = msTakeUpdateSendJob;
        message.Parameter1 = Copy.ID();
        message.Data = Copy.SaveToString();
        message.IdentityID = Workstation;
        if (Action)
            message.Parameter2 = QByteArray::number(int(*Action));
        return Keeper.TakeUpdate(Jobs, &Mandanten, message);
    }

    // A workstation draws the next number from its copy of the counter and
    // reports it, as the client does; the number drawn.
    QByteArray Draw(qint32& CopyOfCounter, const QByteArray& Workstation)
    {
        ++CopyOfCounter;
        Keeper.TakeRunningNumber(*Practice, CopyOfCounter, Workstation);
        return BSNR + QByteArray::number(CopyOfCounter);
    }

    QSet<QByteArray> Numbers() const
    {
        QSet<QByteArray> numbers;
        for (int i = 0; i < Jobs.Count(); ++i)
            numbers.insert(Jobs.GetItem(i)->Auftragsnummer());
        return numbers;
    }

    TMandanten Mandanten;
    TMandant* Practice = nullptr;
    TSendJobs Jobs;
    TSendJobKeeper Keeper;
};

// Rows written back and the operator's actions, against every state the
// service may hold.
TEST_F(SendJobKeeperTest, OnlyTheOperatorsActionsMoveTheSendState)
{
    const struct
    {
        const char* Name;
        std::optional<TVersandStatus> Stored; // none: new to the service
        TVersandStatus Copy;                  // the state on the written row
        std::optional<TVersandStatus> Action; // none: a plain row
        TVersandStatus Expected;
        bool TellClients;
    } cases[] = {
        {"an edited draft", None, None, std::nullopt, None, false},
        {"a stale copy marks no draft", None, Marked, std::nullopt, None, true},
        {"a stale copy stops no sending", Marked, None, std::nullopt, Marked, true},
        {"a stale copy re-arms no sent job", Sent, Marked, std::nullopt, Sent, true},
        {"a stale copy clears no sent job", Sent, None, std::nullopt, Sent, true},
        {"a stale copy re-arms no job being sent", Sending, Marked, std::nullopt, Sending, true},
        {"Versenden", None, Marked, Marked, Marked, true},
        {"Versenden twice", Marked, Marked, Marked, Marked, false},
        {"Versand stoppen", Marked, None, None, None, true},
        {"Noch mal versenden", Sent, Marked, Marked, Marked, true},
        {"no stop while being sent", Sending, None, None, Sending, true},
        {"no new sending while being sent", Sending, Marked, Marked, Sending, true},
        {"no stop of a sent job", Sent, None, None, Sent, true},
        {"no client marks a job sent", None, Sent, Sent, None, true},
        {"a new job is a draft", std::nullopt, Sent, std::nullopt, None, true},
        {"a new job sent at once", std::nullopt, Marked, Marked, Marked, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Jobs.Clear();
        auto copy = NewCopy({}, Practice);
        copy->SetLANR("111111100");
        if (c.Stored) {
            TSendJob* stored = Jobs.Add();
            stored->Assign(copy.get());
            stored->SetVersandStatus(*c.Stored);
            stored->SetSendet(45000.5);
            stored->SetSendAttempts(3);
            stored->SetMessageID("00000000000000000000000000000001");
        }
        copy->SetLANR("222222200");
        copy->SetVersandStatus(c.Copy);
        copy->SetSendet(0);
        copy->SetSendAttempts(0);

        const TSendJobKeeper::TResult result = Write(*copy, "W1", c.Action);
        ASSERT_NE(result.Job, nullptr);
        EXPECT_EQ(Jobs.Count(), 1);
        EXPECT_EQ(result.Job->VersandStatus(), c.Expected);
        EXPECT_EQ(result.TellClients, c.TellClients);
        if (!c.Stored)
            continue;
        // What the service owns stays its own; a job being sent takes nothing.
        EXPECT_EQ(result.Job->Sendet(), 45000.5);
        EXPECT_EQ(result.Job->SendAttempts(), 3);
        EXPECT_EQ(result.Job->MessageID(), "00000000000000000000000000000001");
        EXPECT_EQ(result.Job->LANR(), *c.Stored == Sending ? "111111100" : "222222200");
    }
}

TEST_F(SendJobKeeperTest, AnUnreadableRowOrAnUnknownActionChangesNoState)
{
    // Not a record, and a record that ends before the job's identifier.
    for (const QByteArray& data : {QByteArray("not a record"), QByteArray::fromHex("0800000000000000")}) {
        TSocketMessage broken;
        broken.Command = msTakeUpdateSendJob;
        broken.Data = data;
        EXPECT_EQ(Keeper.TakeUpdate(Jobs, &Mandanten, broken).Job, nullptr) << data.toHex().data();
        EXPECT_EQ(Jobs.Count(), 0);
        EXPECT_FALSE(Jobs.Changed);
    }

    TSendJob* stored = Jobs.Add();
    auto copy = NewCopy({}, Practice);
    stored->Assign(copy.get());
    copy->SetVersandStatus(Marked);
    for (const QByteArray marker : {"7", "x", "11", "-1"}) {
        TSocketMessage message;
        message.Data = copy->SaveToString();
        message.Parameter2 = marker;
        EXPECT_EQ(Keeper.TakeUpdate(Jobs, &Mandanten, message).Job->VersandStatus(), None) << marker.data();
    }
}

// Two workstations with the same copy of the practice's counter create
// orders at the same moment, their messages arriving in either order.
TEST_F(SendJobKeeperTest, TwoWorkstationsDrawingAtOnceGetDistinctNumbers)
{
    for (bool firstJobFirst : {true, false}) {
        SCOPED_TRACE(firstJobFirst ? "first job first" : "second job first");
        Jobs.Clear();
        Practice->SetLaufendeAuftragsNummer(4);
        qint32 first = 4;
        qint32 second = 4;
        const QByteArray a = Draw(first, "W1");
        const QByteArray b = Draw(second, "W2");
        ASSERT_EQ(a, b);
        auto jobA = NewCopy(a, Practice);
        auto jobB = NewCopy(b, Practice);
        TSendJobKeeper::TResult resultA;
        TSendJobKeeper::TResult resultB;
        if (firstJobFirst) {
            resultA = Write(*jobA, "W1");
            resultB = Write(*jobB, "W2");
        } else {
            resultB = Write(*jobB, "W2");
            resultA = Write(*jobA, "W1");
        }
        // The second workstation drew from a copy behind: its job is the one
        // renumbered, whichever came first.
        EXPECT_EQ(resultA.Job->Auftragsnummer(), BSNR + "5");
        EXPECT_EQ(resultB.Job->Auftragsnummer(), BSNR + "6");
        EXPECT_EQ(resultB.Job->Laborauftrag()->Auftragsnummer(), BSNR + "6");
        EXPECT_TRUE(resultB.TellClients);
        EXPECT_EQ(resultB.Counter, Practice);
        EXPECT_FALSE(resultA.TellClients);
        EXPECT_EQ(Practice->LaufendeAuftragsNummer(), 6);

        // Its editor writes the job back with the number it drew: the job
        // keeps the one the service gave it.
        jobB->SetLANR("123456701");
        const TSendJobKeeper::TResult again = Write(*jobB, "W2");
        EXPECT_EQ(again.Job->Auftragsnummer(), BSNR + "6");
        EXPECT_EQ(again.Job->LANR(), "123456701");
        EXPECT_TRUE(again.TellClients);
        EXPECT_EQ(Practice->LaufendeAuftragsNummer(), 6);
        EXPECT_EQ(Numbers().size(), 2);
    }
}

TEST_F(SendJobKeeperTest, NumbersAlreadyGivenAreReplacedByTheNextFreeOne)
{
    // Jobs of a client that reports no draws, and one with a number of its own.
    auto seven = NewCopy(BSNR + "7", Practice);
    EXPECT_EQ(Write(*seven).Counter, Practice);
    EXPECT_EQ(Practice->LaufendeAuftragsNummer(), 7) << "a number above the counter moves it on";
    auto free = NewCopy("A1000", Practice);
    EXPECT_EQ(Write(*free).Job->Auftragsnummer(), "A1000");
    auto eight = NewCopy(BSNR + "8", Practice);
    Jobs.Add()->Assign(eight.get()); // came with the table, above the counter

    // The same numbers again from other jobs: each gets the next number no
    // job carries.
    for (const QByteArray& taken : {BSNR + "7", QByteArray("A1000")}) {
        auto copy = NewCopy(taken, Practice);
        const TSendJobKeeper::TResult result = Write(*copy, "W2");
        EXPECT_NE(result.Job->Auftragsnummer(), taken);
        EXPECT_TRUE(result.TellClients);
    }
    EXPECT_EQ(Numbers(), (QSet<QByteArray>{BSNR + "7", "A1000", BSNR + "8", BSNR + "9", BSNR + "10"}));
    EXPECT_EQ(Practice->LaufendeAuftragsNummer(), 10);

    // A job without a number stays without one.
    auto draft = NewCopy({}, Practice);
    EXPECT_TRUE(Write(*draft).Job->Auftragsnummer().isEmpty());
    // A job of an unknown practice cannot be given another number: it keeps
    // its own, reported.
    TMandanten others;
    auto stranger = NewCopy(BSNR + "7", others.Add());
    EXPECT_EQ(Write(*stranger).Job->Auftragsnummer(), BSNR + "7");
}

TEST_F(SendJobKeeperTest, ANumberDrawnFromACopyBehindIsNotGivenAgainAfterItsJobWasDeleted)
{
    qint32 first = 4;
    const QByteArray a = Draw(first, "W1");
    auto jobA = NewCopy(a, Practice);
    Write(*jobA, "W1");
    Jobs.DeleteItem(jobA->ID());

    qint32 behind = 4;
    const QByteArray b = Draw(behind, "W2");
    auto jobB = NewCopy(b, Practice);
    EXPECT_EQ(Write(*jobB, "W2").Job->Auftragsnummer(), BSNR + "6");
}

TEST_F(SendJobKeeperTest, TheCounterNeverGoesBack)
{
    const struct
    {
        qint64 Reported;
        bool Behind;
        qint32 Counter;
    } reports[] = {{9, false, 9},
                   {7, true, 9},
                   {9, true, 9},
                   {0, true, 9},
                   {-3, true, 9},
                   {10, false, 10},
                   {qint64(1) << 40, true, 10}};
    for (const auto& r : reports) {
        SCOPED_TRACE(r.Reported);
        EXPECT_EQ(Keeper.TakeRunningNumber(*Practice, r.Reported, "W1"), r.Behind);
        EXPECT_EQ(Practice->LaufendeAuftragsNummer(), r.Counter);
    }
}

TEST_F(SendJobKeeperTest, ANewPracticeBringsANumberOfItsOwn)
{
    TMandant* other = Mandanten.Add();
    other->SetBSNR("999999900");
    auto job = NewCopy(BSNR + "5", Practice);
    Write(*job);
    // The editor picks the other practice and draws there: accepted.
    job->SetMandantenID(other->ID());
    job->SetAuftragsnummer("9999999001");
    EXPECT_EQ(Write(*job).Job->Auftragsnummer(), "9999999001");
    EXPECT_EQ(other->LaufendeAuftragsNummer(), 1);
    // And back, with a number another job of the first practice has.
    auto taken = NewCopy(BSNR + "6", Practice);
    Write(*taken);
    job->SetMandantenID(Practice->ID());
    job->SetAuftragsnummer(BSNR + "6");
    EXPECT_EQ(Write(*job).Job->Auftragsnummer(), BSNR + "7");
}

TEST(SendJobRules, RunningNumbersOfOrderNumbers)
{
    const struct
    {
        QByteArray Auftragsnummer;
        std::optional<qint64> Running;
    } cases[] = {
        {BSNR + "7", 7},
        {BSNR + "0042", 42},
        {BSNR + "2147483648", 2147483648LL},
        {BSNR + "12345678901", {}},
        {BSNR, {}},
        {"A1000", {}},
        {BSNR + "7a", {}},
        {BSNR + " 7", {}},
        {"38123450", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SendJobRules::RunningNumber(c.Auftragsnummer, BSNR), c.Running) << c.Auftragsnummer.data();
}

} // namespace
