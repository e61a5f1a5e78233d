// Lab orders travel from the practice to the laboratory's information system
// and results back, also when the laboratory dies in the middle.
#include "core/ProtocolUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobStatusUtils.h"
#include "messaging/SocketEnums.h"
#include "persistence/TableJournal.h"
#include "platform/CodePage.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/ServerSocketUtils.h"

#include "tests/messaging/ScriptedPeer.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/service/PracticeAndLab.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

using ServiceTestSupport::LongWait;
using ServiceTestSupport::TPracticeAndLab;
using ServiceTestSupport::TScriptedClient;
using ServiceTestSupport::TSite;
using TestSupport::WaitUntil;

namespace {

class TransferTest : public ::testing::Test, protected TPracticeAndLab
{
protected:
    void SetUp() override { StartPracticeAndLab(); }

    // Every receive job of the laboratory has a send job of its own, and every
    // one of them has its XML order.
    void ExpectEachOrderOnceAtTheLab(int Orders)
    {
        TReceiveJobs received;
        ASSERT_TRUE(Lab.Load("ReceiveJobs", received));
        QSet<QByteArray> sendJobs;
        for (int i = 0; i < received.Count(); ++i) {
            TReceiveJob* job = received.GetItem(i);
            EXPECT_FALSE(sendJobs.contains(job->SendJobID()))
                << "a second receive job for " << job->SendJobID().data();
            sendJobs.insert(job->SendJobID());
            EXPECT_TRUE(
                QFileInfo::exists(ZumKIS() + QLatin1Char('/') + QString::fromLatin1(job->ID()) + ".xml"));
        }
        EXPECT_EQ(sendJobs.size(), Orders);
        EXPECT_EQ(XmlOrders().size(), Orders);
    }

    // The partner delivers the order again to a laboratory started after a
    // kill: it is kept once, with its text, and acknowledged once.
    void ExpectKeptOnceWhenDeliveredAgain(TSocketMessage& Message, const QByteArray& Text)
    {
        auto partner = LabPartner();
        ASSERT_NE(partner, nullptr);
        partner->Send(Message);
        ASSERT_TRUE(partner->WaitFor(msAckLaborauftrag, 1, LongWait));
        ExpectEachOrderOnceAtTheLab(1);
        TReceiveJobs received;
        ASSERT_TRUE(Lab.Load("ReceiveJobs", received));
        ASSERT_EQ(received.Count(), 1);
        EXPECT_EQ(received.GetItem(0)->Laborauftrag()->ZusätzlicheAngabenZuUntersuchung(), Text);
        EXPECT_EQ(partner->CountOf(msAckLaborauftrag), 1);
    }

    // The orders the laboratory has read and staged for its information
    // system but not acknowledged yet.
    QStringList StagedOrders() const
    {
        return QDir(ZumKIS()).entryList({"*.part"}, QDir::Files | QDir::Hidden);
    }

    void MarkOrders(const QByteArray& Prefix, int Orders)
    {
        for (int i = 0; i < Orders; ++i)
            Order(Prefix + QByteArray::number(1000 + i));
    }

    // A journal holds rows of the send jobs (the orders' patients, which a
    // client's change journals, do not count).
    static bool JournalHoldsSendJobs(const QString& Journal)
    {
        TTableJournal journal(Journal);
        std::vector<QByteArray> records;
        EXPECT_TRUE(journal.Read(records));
        for (const QByteArray& record : records) {
            TTableJournal::TParts rows;
            if (TTableJournal::Unpack(record, rows) &&
                std::any_of(rows.begin(), rows.end(),
                            [](const auto& Row) { return Row.first == TFileHandlerService::JournalSendJob; }))
                return true;
        }
        return false;
    }

    // The practice's send jobs table file holds that many jobs.
    bool SavedAtThePractice(int Orders)
    {
        TSendJobs saved;
        return saved.LoadFromFile(Practice.Installation.Database(QStringLiteral("SendJobs.bin"))) &&
               saved.Count() == Orders;
    }

    // Marks Orders orders, kills the site Kills times, each as soon as more of
    // them have reached the information system (and Also holds, when given),
    // starts it again and expects each order once at the laboratory and
    // marked sent at the practice.
    void KillWhileOrdersArrive(TSite& Site, const QByteArray& Prefix, int Orders, int Kills,
                               const std::function<bool()>& Also = {})
    {
        MarkOrders(Prefix, Orders);
        KillAsOrdersArrive(Site, Orders, Kills, Also);
    }

    // The same for orders marked already.
    void KillAsOrdersArrive(TSite& Site, int Orders, int Kills, const std::function<bool()>& Also = {})
    {
        for (int kill = 0; kill < Kills; ++kill) {
            const int before = XmlOrders().size();
            ASSERT_TRUE(WaitUntil(
                [&] {
                    const int filed = XmlOrders().size();
                    return (filed > before && (!Also || Also())) || filed == Orders;
                },
                LongWait));
            Site.Kill();
            ASSERT_TRUE(Site.Start());
        }
        ASSERT_TRUE(WaitUntil([&] { return SentCount(VersandStatusVersendet) == Orders; }, LongWait));
        ExpectEachOrderOnceAtTheLab(Orders);
    }
};

TEST_F(TransferTest, AnOrderReachesTheLabsInformationSystemAndItsResultComesBack)
{
    const QByteArray sendJob = Order("A1000");
    ASSERT_TRUE(WaitUntil([this] { return XmlOrders().size() == 1; }));
    ASSERT_TRUE(Practice.Client().WaitFor(msAckLaborauftrag, 1));
    EXPECT_EQ(Practice.Client().Last(msAckLaborauftrag)->Parameter1, sendJob);
    EXPECT_EQ(SentCount(VersandStatusVersendet), 1);
    const QByteArray xml = TestSupport::ReadFile(ZumKIS() + QLatin1Char('/') + XmlOrders().first());
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"iso-8859-1\""));
    EXPECT_TRUE(xml.contains("A1000"));
    EXPECT_TRUE(xml.contains("J\xFCrgen")) << "names go to the information system in Latin-1";
    // The practice keeps a copy of what it sent.
    EXPECT_TRUE(QFileInfo::exists(Practice.Installation.Database("VonPraxis/") + sendJob + ".bin"));

    // The laboratory's information system files the result of that order.
    ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/A1000-4711.LDT", "01380008220\r\n"));
    ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/A1000-4711.PDF", "%PDF-1.4 result\n"));
    ASSERT_TRUE(WaitUntil([this] { return QDir(VomKIS()).isEmpty(); }));

    Practice.Client().Send(MessageTypeServiceCommand, msBefundeAnfragen, TeilnehmerID);
    // The LDT is filed last, its PDF beside it already.
    ASSERT_TRUE(WaitUntil([this] { return QFileInfo::exists(LDTFolder() + "/A1000.ldt"); }));
    EXPECT_EQ(TestSupport::ReadFile(LDTFolder() + "/A1000.ldt"), "01380008220\r\n");
    EXPECT_EQ(TestSupport::ReadFile(PDFFolder() + "/A1000.pdf"), "%PDF-1.4 result\n");
    ASSERT_TRUE(Practice.Client().WaitFor(msNewBefundJob, 1));

    Practice.Stop();
    Lab.Stop();
}

TEST_F(TransferTest, TwoResultsUnderOneFileNameEachKeepTheirOwnBytesAtTheLabAndAtThePractice)
{
    Order("B2000");
    ASSERT_TRUE(Practice.Client().WaitFor(msAckLaborauftrag, 1, LongWait));

    // The information system files two results under the same names, one
    // after the other.
    const struct
    {
        QByteArray LDT;
        QByteArray PDF;
        const char* AtThePractice;
    } results[] = {
        {"01380008220\r\nerster Befund\r\n", "%PDF-1.4 erster\n", "B2000"},
        {"01380008220\r\nzweiter Befund\r\n", "%PDF-1.4 zweiter\n", "B2000 (2)"},
    };
    for (const auto& r : results) {
        ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/B2000-4711.LDT", r.LDT));
        ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/B2000-4711.PDF", r.PDF));
        ASSERT_TRUE(WaitUntil([this] { return QDir(VomKIS()).isEmpty(); }, LongWait));
    }
    TBefundJobs filed;
    ASSERT_TRUE(Lab.Load("BefundJobs", filed));
    ASSERT_EQ(filed.Count(), 2);
    for (int i = 0; i < filed.Count(); ++i) {
        const TBefundJob* job = filed.GetItem(i);
        EXPECT_EQ(TestSupport::ReadFile(CodePage::AnsiToUnicode(job->LDTDateiname())), results[i].LDT);
        EXPECT_EQ(TestSupport::ReadFile(CodePage::AnsiToUnicode(job->PDFDateiname())), results[i].PDF);
    }

    // Answered to the practice, each is filed there with its own bytes.
    Practice.Client().Send(MessageTypeServiceCommand, msBefundeAnfragen, TeilnehmerID);
    ASSERT_TRUE(Practice.Client().WaitFor(msNewBefundJob, 2, LongWait));
    for (const auto& r : results) {
        const QString name = QString::fromUtf8(r.AtThePractice);
        EXPECT_EQ(TestSupport::ReadFile(LDTFolder() + QLatin1Char('/') + name + ".ldt"), r.LDT);
        EXPECT_EQ(TestSupport::ReadFile(PDFFolder() + QLatin1Char('/') + name + ".pdf"), r.PDF);
    }
    EXPECT_EQ(QDir(LDTFolder()).entryList(QDir::Files).size(), 2);
    // The practice's rows name the files filed there, not the laboratory's.
    TBefundJobs fetched;
    ASSERT_TRUE(Practice.Load("ReceiverBefundJobs", fetched));
    ASSERT_EQ(fetched.Count(), 2);
    QStringList names;
    for (int i = 0; i < fetched.Count(); ++i) {
        const TBefundJob* job = fetched.GetItem(i);
        const QString ldt = CodePage::AnsiToUnicode(job->LDTDateiname());
        names << QFileInfo(ldt).completeBaseName();
        EXPECT_EQ(QFileInfo(ldt).path(), LDTFolder());
        EXPECT_EQ(TestSupport::ReadFile(CodePage::AnsiToUnicode(job->PDFDateiname())),
                  TestSupport::ReadFile(PDFFolder() + QLatin1Char('/') + QFileInfo(ldt).completeBaseName() +
                                        ".pdf"));
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("B2000"), QStringLiteral("B2000 (2)")}));
    Practice.Stop();
    Lab.Stop();
}

// The practice dies while it files a large result: no half file stands under
// the result's name, its start removes what the filing left, and the result
// fetched again is filed once, byte for byte.
TEST_F(TransferTest, ALargeResultThePracticeDiesWhileFilingIsFiledOnceWhenFetchedAgain)
{
    Order("C3000");
    ASSERT_TRUE(Practice.Client().WaitFor(msAckLaborauftrag, 1, LongWait));
    const QByteArray ldt = QByteArray("01380008220\r\n").repeated(80000);
    QByteArray pdf(24 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < pdf.size(); ++i)
        pdf[i] = char(i * 7 + (i >> 12));
    ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/C3000-4711.LDT", ldt));
    ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/C3000-4711.PDF", pdf));
    ASSERT_TRUE(WaitUntil([this] { return QDir(VomKIS()).isEmpty(); }, LongWait));

    const QString ldtFile = LDTFolder() + "/C3000.ldt";
    const QString pdfFile = PDFFolder() + "/C3000.pdf";
    const auto entries = [this] {
        return QDir(LDTFolder()).entryList(QDir::Files | QDir::Hidden) +
               QDir(PDFFolder()).entryList(QDir::Files | QDir::Hidden);
    };
    const auto fetch = [this] {
        auto request = Practice.Client().Message(MessageTypeServiceCommand, msBefundeAnfragen, TeilnehmerID);
        request->Parameter2 = "C3000";
        Practice.Client().Send(*request);
    };
    fetch();
    // Killed once the PDF is on its way to disk.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !QDir(PDFFolder())
                        .entryList({QStringLiteral(".C3000.pdf.*.tmp")}, QDir::Files | QDir::Hidden)
                        .isEmpty() ||
                   QFileInfo::exists(pdfFile);
        },
        LongWait));
    Practice.Kill();
    // Under its name a file is whole or not there.
    if (QFileInfo::exists(pdfFile)) {
        EXPECT_TRUE(TestSupport::ReadFile(pdfFile) == pdf);
    }
    if (QFileInfo::exists(ldtFile)) {
        EXPECT_TRUE(TestSupport::ReadFile(ldtFile) == ldt);
    }

    ASSERT_TRUE(Practice.Start());
    for (const QString& name : entries())
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString() << " left at the start";
    const int news = Practice.Client().CountOf(msNewBefundJob);
    fetch();
    ASSERT_TRUE(Practice.Client().WaitFor(msNewBefundJob, news + 1, LongWait));
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("C3000.ldt"), QStringLiteral("C3000.pdf")}));
    EXPECT_TRUE(TestSupport::ReadFile(ldtFile) == ldt);
    EXPECT_TRUE(TestSupport::ReadFile(pdfFile) == pdf);
    TBefundJobs fetched;
    ASSERT_TRUE(Practice.Load("ReceiverBefundJobs", fetched));
    ASSERT_EQ(fetched.Count(), 1);
    EXPECT_EQ(CodePage::AnsiToUnicode(fetched.GetItem(0)->PDFDateiname()), pdfFile);
    Practice.Stop();
    Lab.Stop();
}

TEST_F(TransferTest, EveryOrderArrivesOnceAndIsMarkedSentAlthoughTheLabDiesOnTheWay)
{
    // Killed as soon as the first orders arrive: some are acknowledged, some
    // are received but not acknowledged, some not received yet.
    KillWhileOrdersArrive(Lab, "K", 12, 2);
    Practice.Stop();
    Lab.Stop();
}

// Orders that arrive together are kept together; the laboratory dies while
// batches are kept: in the middle of one, of its journal append, or between
// the append and the acknowledgements.
TEST_F(TransferTest, OrdersKeptInBatchesArriveOnceAlthoughTheLabDiesWhileKeepingThem)
{
    constexpr int Orders = 60;
    KillWhileOrdersArrive(Lab, "M", Orders, 3);
    if (HasFatalFailure())
        return;
    // After a clean stop the rows are in the table files, not in a journal.
    Lab.Stop();
    EXPECT_FALSE(QFileInfo::exists(Lab.Installation.Database(QStringLiteral("ReceiveJobs.journal"))));
    TReceiveJobs stored;
    ASSERT_TRUE(stored.LoadFromFile(Lab.Installation.Database(QStringLiteral("ReceiveJobs.bin"))));
    EXPECT_EQ(stored.Count(), Orders);
    Practice.Stop();
}

// The laboratory reads the next orders while the kernel syncs a batch: it
// dies while orders of one batch are filed and those of a later one are
// staged, and still keeps each order once, each acknowledged only once kept.
TEST_F(TransferTest, OrdersReadWhileABatchIsSyncedArriveOnceAlthoughTheLabDiesThen)
{
    constexpr int Orders = 400;
    KillWhileOrdersArrive(Lab, "S", Orders, 3, [this] { return !StagedOrders().isEmpty(); });
    Practice.Stop();
    Lab.Stop();
}

// The laboratory dies while a large order is between its steps (the
// sender's rows merged, its XML order and its record still to come): nothing
// of it is kept, and the partner's next delivery of it is kept and
// acknowledged once.
TEST_F(TransferTest, ALargeOrderTheLabDiesWhileReadingIsKeptOnceWhenDeliveredAgain)
{
    Practice.Stop();
    auto partner = LabPartner();
    ASSERT_NE(partner, nullptr);
    const QByteArray text(24 * 1024 * 1024, 'x');
    auto message = OrderMessage(*partner, text);
    ASSERT_NE(message, nullptr);
    partner->Send(*message);
    // The laboratory's workstation hears of the new patient as the order is read.
    ASSERT_TRUE(Lab.Client().WaitFor(msNewReceiverPatient, 1, LongWait));
    ASSERT_EQ(partner->CountOf(msAckLaborauftrag), 0);
    Lab.Kill();

    ASSERT_TRUE(Lab.Start());
    TReceiveJobs received;
    ASSERT_TRUE(Lab.Load("ReceiveJobs", received));
    EXPECT_EQ(received.Count(), 0);
    EXPECT_TRUE(XmlOrders().isEmpty());
    ExpectKeptOnceWhenDeliveredAgain(*message, text);
    Lab.Stop();
}

// The practice takes a large order in and sends it in steps; it dies once its
// client has heard that the order is taken, and again while the laboratory
// reads the order. After each start the order is there, and it arrives once.
TEST_F(TransferTest, ALargeOrderThePracticeDiesWhileTakingItInAndSendingItArrivesOnce)
{
    const QByteArray text(8 * 1024 * 1024, 'p');
    Lab.Stop();
    Order("L1000", {}, text);
    ASSERT_TRUE(Practice.Client().WaitFor(msBroadCastSendJob, 1, LongWait));
    Practice.Kill();
    ASSERT_TRUE(Practice.Start());
    EXPECT_EQ(SentCount(VersandStatusAnstoßen), 1) << "told, so kept";

    // The practice may get its order in before the laboratory's workstation
    // has logged in, which then hears nothing of it: the patient is there.
    // A site answers a request after the news that came before it.
    ASSERT_TRUE(Lab.Start());
    TPatienten patients;
    ASSERT_TRUE(Lab.Load("ReceiverPatienten", patients));
    ASSERT_TRUE(patients.Count() > 0 || Lab.Client().WaitFor(msNewReceiverPatient, 1, LongWait));
    Practice.Kill();
    ASSERT_TRUE(Practice.Start());
    // Waited for as news: loading the large job again and again would keep
    // the practice busy while it has to log in at the laboratory.
    ASSERT_TRUE(SentCount(VersandStatusVersendet) == 1 ||
                Practice.Client().WaitFor(msAckLaborauftrag, 1, LongWait));
    EXPECT_EQ(SentCount(VersandStatusVersendet), 1);
    ExpectEachOrderOnceAtTheLab(1);
    TReceiveJobs received;
    ASSERT_TRUE(Lab.Load("ReceiveJobs", received));
    ASSERT_EQ(received.Count(), 1);
    EXPECT_EQ(received.GetItem(0)->Laborauftrag()->ZusätzlicheAngabenZuUntersuchung(), text);
    Practice.Stop();
    Lab.Stop();
}

// A large order's news at the practice: a workstation of this build gets the
// whole row once, in parts, as it first hears of it, and afterwards only what
// the service set (the send state, the time it went) without the form; an
// older workstation, here the one that sent the order, gets the whole row
// every time. Both end with the row the practice holds.
TEST_F(TransferTest, ALargeOrdersSendStatesReachAWorkstationOfThisBuildWithoutItsForm)
{
    ServiceTestSupport::TPeerProperties properties;
    properties.IdentityID = "1000000002";
    properties.MacAddress = "0A0B0C0D0E02";
    properties.TakesStatusNews = true;
    auto current = ServiceTestSupport::ReadyClient(Pki, Practice.ClientPort, properties,
                                                   OptionsDefaults::DefaultPasswordHash());
    ASSERT_NE(current, nullptr);
    const QByteArray text(2 * 1024 * 1024, 'p');
    const QByteArray id = Order("L1000", {}, text);
    // Every news, a row in parts counted once by its first part.
    const auto news = [&id](const TScriptedClient& Client) {
        std::vector<const TSocketMessage*> rows;
        for (const auto& message : Client.Received())
            if (message->Command == msBroadCastSendJob && message->Parameter1 == id &&
                (message->Parameter3 != SendJobStatusUtils::PartMark || message->Parameter4 == "0"))
                rows.push_back(message.get());
        return rows;
    };
    TSendJobs held;
    const auto lastState = [&](const TScriptedClient& Client) -> std::optional<TVersandStatus> {
        const std::vector<const TSocketMessage*> rows = news(Client);
        if (rows.empty())
            return std::nullopt;
        if (rows.back()->Parameter3 != SendJobStatusUtils::Mark)
            return std::nullopt;
        std::unique_ptr<TSendJob> row = SendJobStatusUtils::ReadLight(held, id, rows.back()->Data);
        return row ? std::optional(row->VersandStatus()) : std::nullopt;
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            return lastState(*current) == VersandStatusVersendet &&
                   news(Practice.Client()).size() == news(*current).size();
        },
        LongWait));

    const std::vector<const TSocketMessage*> older = news(Practice.Client());
    const std::vector<const TSocketMessage*> light = news(*current);
    ASSERT_GE(light.size(), 3u) << "taken in, going, sent";
    for (size_t i = 0; i < older.size(); ++i) {
        SCOPED_TRACE("news " + std::to_string(i + 1));
        TSendJob whole(nullptr);
        ASSERT_TRUE(whole.LoadFromString(older[i]->Data));
        EXPECT_EQ(whole.Laborauftrag()->ZusätzlicheAngabenZuUntersuchung(), text);
        EXPECT_TRUE(older[i]->Parameter3.isEmpty());
        if (i == 0) {
            EXPECT_EQ(light[i]->Parameter3, SendJobStatusUtils::PartMark)
                << "the first news is the row in parts";
            EXPECT_TRUE(ServiceTestSupport::HeldSendJob(*current, id).size() > 0);
            continue;
        }
        EXPECT_EQ(light[i]->Parameter3, SendJobStatusUtils::Mark);
        EXPECT_LT(light[i]->Data.size(), 64 * 1024);
        std::unique_ptr<TSendJob> status = SendJobStatusUtils::ReadLight(held, id, light[i]->Data);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->VersandStatus(), whole.VersandStatus());
        EXPECT_EQ(status->Sendet(), whole.Sendet());
    }
    TSendJobs practice;
    ASSERT_TRUE(Practice.Load("SendJobs", practice));
    ASSERT_NE(practice.SendJobOfID(id), nullptr);
    const QByteArray record = practice.SendJobOfID(id)->SaveToString();
    EXPECT_TRUE(ServiceTestSupport::HeldSendJob(*current, id) == record);
    EXPECT_TRUE(older.back()->Data == record);
}

// The laboratory dies while the record of a large order goes into its journal
// a slice per turn (or, on a machine that is quick, just after): a record cut
// short is left out at the restart, and the partner's next delivery of the
// order is kept and acknowledged once.
TEST_F(TransferTest, ALargeOrderTheLabDiesWhileJournalingIsKeptOnceWhenDeliveredAgain)
{
    Practice.Stop();
    const QString journal = Lab.Installation.Database(QStringLiteral("ReceiveJobs.journal"));
    auto partner = LabPartner();
    ASSERT_NE(partner, nullptr);
    const QByteArray text(24 * 1024 * 1024, 'j');
    auto message = OrderMessage(*partner, text);
    ASSERT_NE(message, nullptr);
    const qint64 before = QFileInfo(journal).size();
    partner->Send(*message);
    ASSERT_TRUE(WaitUntil(
        [&] { return QFileInfo(journal).size() > before || partner->CountOf(msAckLaborauftrag) > 0; },
        LongWait));
    Lab.Kill();

    ASSERT_TRUE(Lab.Start());
    TReceiveJobs received;
    ASSERT_TRUE(Lab.Load("ReceiveJobs", received));
    EXPECT_LE(received.Count(), 1);
    ExpectKeptOnceWhenDeliveredAgain(*message, text);
    Lab.Stop();
}

// The practice dies while its send passes keep and send orders marked
// together: after its restart each order arrives once all the same.
TEST_F(TransferTest, OrdersSentTogetherArriveOnceAlthoughThePracticeDiesWhileSendingThem)
{
    constexpr int Orders = 120;
    // A client's change is saved shortly after it came, so a kill before that
    // loses it, and on a busy machine the first orders could reach the
    // laboratory earlier: the orders are marked while the laboratory is away
    // and are on disk at the practice before it comes back.
    Lab.Stop();
    MarkOrders("P", Orders);
    ASSERT_TRUE(WaitUntil([&] { return SavedAtThePractice(Orders); }, LongWait));
    ASSERT_TRUE(Lab.Start());
    KillAsOrdersArrive(Practice, Orders, 2);
    Practice.Stop();
    Lab.Stop();
}

// The practice keeps the sending state of the orders of a part in its
// journal, not in its table file; it dies as soon as the laboratory has the
// first of them: after its restart the journal (or the table file, when the
// save timer was quicker) brings the state back, the orders go again as the
// same orders, and each arrives once.
TEST_F(TransferTest, OrdersJournaledAtThePracticeArriveOnceAlthoughItDiesAsTheFirstArrive)
{
    constexpr int Orders = 80;
    const QString journal = Practice.Installation.Database(QStringLiteral("ReceiveJobs.journal"));
    // Marked while the laboratory is away, and on disk before it comes back.
    Lab.Stop();
    MarkOrders("J", Orders);
    ASSERT_TRUE(WaitUntil([&] { return SavedAtThePractice(Orders); }, LongWait));
    ASSERT_FALSE(JournalHoldsSendJobs(journal));
    ASSERT_TRUE(Lab.Start());
    ASSERT_TRUE(WaitUntil([&] { return !XmlOrders().isEmpty(); }, LongWait));
    Practice.Kill();
    ASSERT_TRUE(Practice.Start());
    ASSERT_TRUE(WaitUntil([&] { return SentCount(VersandStatusVersendet) == Orders; }, LongWait));
    ExpectEachOrderOnceAtTheLab(Orders);
    // A clean stop leaves the rows in the table file, not in a journal.
    Practice.Stop();
    EXPECT_FALSE(QFileInfo::exists(journal));
    Lab.Stop();
}

TEST_F(TransferTest, AnOrderUnderAWrongKeyIsNeitherReceivedNorMarkedSent)
{
    TTeilnehmers teilnehmers;
    TTeilnehmer* wrong = teilnehmers.Add();
    wrong->SetIP("127.0.0.1");
    wrong->SetPort(Lab.PartnerPort);
    wrong->SetPasswort(LabPassword);
    wrong->SetSchlüssel("00000000000000000000000000000000");
    Practice.Update(msTakeUpdateTeilnehmer, *wrong);
    Order("W1", wrong->ID());
    // An order behind it, to the right key, still gets through.
    Order("R1");
    ASSERT_TRUE(WaitUntil([this] { return SentCount(VersandStatusVersendet) == 1; }));
    ASSERT_TRUE(WaitUntil([this] { return SentCount(VersandStatusImVersand) == 1; }));
    ExpectEachOrderOnceAtTheLab(1);
    Practice.Stop();
    Lab.Stop();
}

// The laboratory alone, with a partner's service that sends it orders.
class LabAloneTest : public ::testing::Test, protected TPracticeAndLab
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(ZumKIS()) && QDir().mkpath(VomKIS()));
        ASSERT_TRUE(Lab.Start());
        ConfigureLab();
    }
};

// A received order's news hold the order, tens of MB. A workstation of this
// build gets them in parts, and what it asks for meanwhile is answered before
// they are through; an older workstation gets them whole. Both end with the
// row the laboratory holds.
TEST_F(LabAloneTest, ALargeOrdersNewsGoInPartsThatAWorkstationsAnswerPasses)
{
    ServiceTestSupport::TPeerProperties properties;
    properties.IdentityID = "1000000002";
    properties.MacAddress = "0A0B0C0D0E02";
    properties.TakesStatusNews = true;
    properties.TakesNewsParts = true;
    auto current = ServiceTestSupport::ReadyClient(LabPki, Lab.ClientPort, properties,
                                                   OptionsDefaults::DefaultPasswordHash());
    auto older =
        ServiceTestSupport::ReadyClient(LabPki, Lab.ClientPort, {}, OptionsDefaults::DefaultPasswordHash());
    auto partner = LabPartner();
    ASSERT_TRUE(current && older && partner);
    const QByteArray text(16 * 1024 * 1024, 'z');
    auto order = OrderMessage(*partner, text);
    ASSERT_NE(order, nullptr);
    partner->Send(*order);
    order.reset();

    // The positions of the parts of the job's news and of the answer.
    const auto index = [&](const std::function<bool(const TSocketMessage&)>& Is, bool Last) {
        const auto& received = current->Received();
        int found = -1;
        for (size_t i = 0; i < received.size() && (Last || found < 0); ++i)
            if (Is(*received[i]))
                found = int(i);
        return found;
    };
    const auto isPart = [](const TSocketMessage& Message) {
        return Message.Command == msNewReceiveJob && Message.Parameter3 == SendJobStatusUtils::PartMark;
    };
    ASSERT_TRUE(WaitUntil([&] { return index(isPart, false) >= 0; }, 4 * LongWait));
    current->Send(MessageTypeServiceCommand, msGetServiceValues);
    ASSERT_TRUE(current->WaitFor(msTakeServiceValues, 1, LongWait));
    QByteArray record;
    std::optional<qint64> total;
    ASSERT_TRUE(WaitUntil(
        [&] {
            record.clear();
            for (const auto& message : current->Received())
                if (isPart(*message)) {
                    record += message->Data;
                    total = message->Parameter5.toLongLong();
                }
            return total && record.size() >= *total;
        },
        4 * LongWait));
    const int answer =
        index([](const TSocketMessage& Message) { return Message.Command == msTakeServiceValues; }, false);
    EXPECT_LT(answer, index(isPart, true)) << "the answer waited for the whole news";
    EXPECT_GT(index(isPart, true) - index(isPart, false), 8) << "in parts of at most a MiB";

    ASSERT_TRUE(older->WaitFor(msNewReceiveJob, 1, 4 * LongWait));
    EXPECT_TRUE(older->Last(msNewReceiveJob)->Parameter3.isEmpty());
    EXPECT_TRUE(older->Last(msNewReceiveJob)->Data == record) << "the same row, whole";
    TReceiveJobs held;
    bool added = false;
    ASSERT_TRUE(held.MergeBytes(record, added));
    ASSERT_EQ(held.Count(), 1);
    EXPECT_TRUE(held.GetItem(0)->Laborauftrag()->ZusätzlicheAngabenZuUntersuchung() == text);
    ASSERT_TRUE(partner->WaitFor(msAckLaborauftrag, 1, LongWait));
}

// One size limit for an order at both sites. A row larger than it is refused
// at the client port with a protocol entry for the client. An order that
// passes there but would be larger once encrypted is not sent: it becomes a
// draft again, with the reason in the practice's protocol, and no later pass
// offers it; the laboratory files nothing of it.
TEST_F(TransferTest, AnOrderBeyondTheSizeLimitBecomesADraftAndIsNotOfferedAgain)
{
    const int entries = Practice.Client().CountOf(msProtocol);
    const QByteArray refusedAtThePort = Order("L0", {}, QByteArray(70 * 1000 * 1000, 'x'));
    ASSERT_TRUE(Practice.Client().WaitFor(msProtocol, entries + 1, LongWait));
    EXPECT_TRUE(Practice.Client().Last(msProtocol)->Parameter3.contains("Grenze"));
    EXPECT_EQ(Practice.Client().Last(msProtocol)->Parameter1, QByteArray::number(int(ptError)));
    const QByteArray tooLarge = Order("L1", {}, QByteArray(55 * 1000 * 1000, 'x'));
    // The practice's protocol entries that name the order as a draft again.
    const auto refusals = [&] {
        int count = 0;
        for (const QByteArray& line : Practice.Installation.StandardOutput().split('\n'))
            count += line.contains(tooLarge) && line.contains("wieder ein Entwurf") ? 1 : 0;
        return count;
    };
    const auto protocol = [&] { return Practice.Installation.StandardOutput().right(20000).toStdString(); };
    ASSERT_TRUE(WaitUntil([&] { return refusals() > 0; }, LongWait)) << protocol();
    // Several send passes later it has not been tried again.
    TestSupport::ProcessEventsFor(3000);
    EXPECT_EQ(refusals(), 1) << protocol();
    // A draft that no pass offers is what the practice reads back at its
    // next start (the client's connection carries this large row, so the
    // table is asked for only now).
    Practice.Stop();
    ASSERT_TRUE(Practice.Start());
    TSendJobs saved;
    ASSERT_TRUE(Practice.Load("SendJobs", saved));
    EXPECT_EQ(saved.SendJobOfID(refusedAtThePort), nullptr);
    const TSendJob* job = saved.SendJobOfID(tooLarge);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->VersandStatus(), VersandStatusNone);
    const qint32 attempts = job->SendAttempts();
    TestSupport::ProcessEventsFor(3000);
    ASSERT_TRUE(Practice.Load("SendJobs", saved));
    ASSERT_NE(saved.SendJobOfID(tooLarge), nullptr);
    EXPECT_EQ(saved.SendJobOfID(tooLarge)->VersandStatus(), VersandStatusNone);
    EXPECT_EQ(saved.SendJobOfID(tooLarge)->SendAttempts(), attempts);
    EXPECT_TRUE(XmlOrders().isEmpty());
    EXPECT_TRUE(StagedOrders().isEmpty());
    Practice.Kill();
    Lab.Kill();
}

// A staged order document whose order was never kept (a crash, a batch that
// could not be stored) does not outlive the next start.
TEST_F(TransferTest, AStagedOrderThatWasNeverKeptIsRemovedAtStart)
{
    const QString stale = ZumKIS() + QStringLiteral("/.0123456789ABCDEF0123456789ABCDEF.part");
    ASSERT_TRUE(TestSupport::WriteFile(stale, QByteArray(1024, 'z')));
    const QString foreign = ZumKIS() + QStringLiteral("/.fremd.part");
    ASSERT_TRUE(TestSupport::WriteFile(foreign, "des KIS"));
    Lab.Stop();
    ASSERT_TRUE(Lab.Start());
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(foreign)) << "not a name of the service's own";
    Practice.Stop();
    Lab.Stop();
}

// A second workstation of the practice, logged in to its service.
class WorkstationsTest : public TransferTest
{
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        SecondClient = ServiceTestSupport::SecondWorkstation(Pki, Practice.ClientPort);
        ASSERT_TRUE(SecondClient);
    }

    // A lab order of the practice, not marked yet.
    std::unique_ptr<TSendJob> NewJob(const QByteArray& Auftragsnummer)
    {
        auto job = std::make_unique<TSendJob>(nullptr);
        job->SetTeilnehmerID(TeilnehmerID);
        job->SetMandantenID(MandantenID);
        job->SetBSNR(Bsnr);
        job->SetUserID(UserID);
        job->SetPatientenID(PatientenID);
        job->SetSendJobType(SendJobTypeLaborauftrag);
        job->SetAuftragsnummer(Auftragsnummer);
        job->Laborauftrag()->SetAuftragsnummer(Auftragsnummer);
        return job;
    }

    static void WriteBack(TScriptedClient& Client, TSendJob& Job)
    {
        Client.Send(MessageTypeServiceCommand, msTakeUpdateSendJob, Job.ID(), Job.SaveToString(),
                    UpdateActionChange);
    }

    // The send states of the job in the service's rows that reached the client.
    static QList<TVersandStatus> StatesSeen(const TScriptedClient& Client, const QByteArray& ID)
    {
        QList<TVersandStatus> states;
        for (const auto& message : Client.Received()) {
            TSendJob row(nullptr);
            if (message->Command == msBroadCastSendJob && message->Parameter1 == ID &&
                row.LoadFromString(message->Data))
                states.append(row.VersandStatus());
        }
        return states;
    }

    const QByteArray Bsnr = "381234500";
    std::unique_ptr<TScriptedClient> SecondClient;
    TScriptedClient& Second() { return *SecondClient; }
};

TEST_F(WorkstationsTest, OrdersCreatedAtOnceOnTwoWorkstationsGetDistinctNumbers)
{
    TScriptedClient* workstations[] = {&Practice.Client(), &Second()};
    // Each workstation's copy of the practice's running number, equal at the start.
    qint32 copies[] = {0, 0};
    std::map<QByteArray, QByteArray> drawn; // by job: the number its workstation drew
    constexpr int Rounds = 6;
    for (int round = 0; round < Rounds; ++round) {
        // A workstation takes what the service told it so far, as the client does.
        for (int w = 0; w < 2; ++w)
            if (const TSocketMessage* counter = workstations[w]->Last(msBroadCastMandantenAuftragsnummer))
                copies[w] = std::max(copies[w], counter->Parameter2.toInt());
        std::unique_ptr<TSendJob> jobs[2];
        for (int w = 0; w < 2; ++w) {
            ++copies[w];
            auto report =
                workstations[w]->Message(MessageTypeServiceCommand, msTakeUpdateMandantenAuftragsnummer,
                                         MandantenID, {}, UpdateActionChange);
            report->Parameter2 = QByteArray::number(copies[w]);
            workstations[w]->Send(*report);
            jobs[w] = NewJob(Bsnr + QByteArray::number(copies[w]));
            drawn[jobs[w]->ID()] = jobs[w]->Auftragsnummer();
        }
        for (int w = 0; w < 2; ++w)
            WriteBack(*workstations[w], *jobs[w]);
    }

    TSendJobs stored;
    ASSERT_TRUE(WaitUntil([&] { return Practice.Load("SendJobs", stored) && stored.Count() == 2 * Rounds; }));
    QSet<QByteArray> numbers;
    qint64 highest = 0;
    for (int i = 0; i < stored.Count(); ++i) {
        const TSendJob* job = stored.GetItem(i);
        numbers.insert(job->Auftragsnummer());
        EXPECT_EQ(job->Laborauftrag()->Auftragsnummer(), job->Auftragsnummer());
        ASSERT_TRUE(job->Auftragsnummer().startsWith(Bsnr)) << job->Auftragsnummer().data();
        highest = std::max(highest, job->Auftragsnummer().mid(Bsnr.size()).toLongLong());
        // A job given another number reaches both workstations.
        if (job->Auftragsnummer() != drawn[job->ID()]) {
            for (TScriptedClient* workstation : workstations)
                EXPECT_TRUE(WaitUntil([&] { return !StatesSeen(*workstation, job->ID()).isEmpty(); }));
        }
    }
    EXPECT_EQ(numbers.size(), 2 * Rounds) << "every order number once";
    TMandanten mandanten;
    ASSERT_TRUE(Practice.Load("Mandanten", mandanten));
    EXPECT_EQ(mandanten.MandantOfID(MandantenID)->LaufendeAuftragsNummer(), highest);
    // What the workstations heard of the counter never went back.
    for (TScriptedClient* workstation : workstations) {
        qint32 last = 0;
        for (const auto& message : workstation->Received())
            if (message->Command == msBroadCastMandantenAuftragsnummer) {
                EXPECT_GE(message->Parameter2.toInt(), last);
                last = message->Parameter2.toInt();
            }
    }
    Practice.Stop();
    Lab.Stop();
}

TEST_F(WorkstationsTest, AStaleRowWrittenBackNeitherSendsAJobAgainNorClearsIt)
{
    auto job = NewJob(Bsnr + "1");
    Practice.SendJobAction(*job, VersandStatusAnstoßen);
    // The second workstation's editor still holds the job as marked and
    // writes it back, again and again, while it goes and after it went.
    auto stale = std::make_unique<TSendJob>(nullptr);
    stale->Assign(job.get());
    stale->SetVersandStatus(VersandStatusAnstoßen);
    stale->Laborauftrag()->SetCRP(true);
    ASSERT_TRUE(WaitUntil([&] {
        WriteBack(Second(), *stale);
        return SentCount(VersandStatusVersendet) == 1;
    }));
    for (TVersandStatus old : {VersandStatusAnstoßen, VersandStatusNone}) {
        stale->SetVersandStatus(old);
        WriteBack(Second(), *stale);
    }
    // An order behind them shows the send passes went by.
    Order("Z1");
    ASSERT_TRUE(WaitUntil([&] { return SentCount(VersandStatusVersendet) == 2; }));
    ExpectEachOrderOnceAtTheLab(2);
    // Both workstations saw the job go and arrive.
    for (TScriptedClient* workstation : {&Practice.Client(), &Second()})
        EXPECT_TRUE(WaitUntil([&] {
            const QList<TVersandStatus> states = StatesSeen(*workstation, job->ID());
            return states.contains(VersandStatusImVersand) && states.endsWith(VersandStatusVersendet);
        }));

    // "Noch mal versenden" from the other workstation: a new order, the same number.
    Practice.SendJobAction(*stale, VersandStatusAnstoßen, &Second());
    ASSERT_TRUE(WaitUntil([&] { return XmlOrders().size() == 3 && SentCount(VersandStatusVersendet) == 2; }));
    TReceiveJobs received;
    ASSERT_TRUE(Lab.Load("ReceiveJobs", received));
    QSet<QByteArray> messageIDs;
    for (int i = 0; i < received.Count(); ++i)
        if (received.GetItem(i)->SendJobID() == job->ID()) {
            messageIDs.insert(received.GetItem(i)->MessageID());
            EXPECT_EQ(received.GetItem(i)->Auftragsnummer(), Bsnr + "1");
        }
    EXPECT_EQ(messageIDs.size(), 2);
    Practice.Stop();
    Lab.Stop();
}

// A laboratory in a process of its own against hostile peers on loopback.
// Its timers run 200 times faster, so that its delays for wrong passwords
// (and nothing else of interest here) are short; the login time of a
// connection keeps its length.
class HostilePeerTest : public ::testing::Test
{
protected:
    static constexpr int Divisor = 200;

    void SetUp() override
    {
        ASSERT_TRUE(Lab.Start());
        TServiceOptions options;
        ASSERT_TRUE(Lab.LoadOptions(options));
        options.SetEingehendeVerbindungenActive(true);
        ASSERT_TRUE(CryptUtils::EncryptAES128String(TSecurityManager::CreateIndyHash("Labor-Passwort"),
                                                    Defines::PasswordKey, LabPassword));
        options.SetEingehendeVerbindungenPasswort(LabPassword);
        Lab.SaveOptions(options);
        ASSERT_TRUE(WaitUntil([this] { return Partner()->Login(LabPassword); }, LongWait));
    }

    // A partner's service connected to the laboratory, not logged in.
    std::unique_ptr<TScriptedClient> Partner(const QByteArray& MacAddress = "0A0B0C0D0E77")
    {
        auto partner = std::make_unique<TScriptedClient>(Pki);
        partner->Properties.IsService = true;
        partner->Properties.IsViewer = false;
        partner->Properties.MacAddress = MacAddress;
        partner->Connect(Lab.PartnerPort);
        return partner;
    }

    // A partner's login, tried again while the service cuts the connection
    // before it answered the login: on a loaded machine the introduction can
    // come after the flood check. The connection that got an answer.
    std::unique_ptr<TScriptedClient> Answered(const QByteArray& MacAddress, const QByteArray& Password)
    {
        std::unique_ptr<TScriptedClient> partner;
        EXPECT_TRUE(WaitUntil(
            [&] {
                partner = Partner(MacAddress);
                partner->Login(Password);
                return partner->CountOf(msAckLogin) + partner->CountOf(msBadPassword) > 0;
            },
            LongWait));
        return partner;
    }

    // Hello and properties, without waiting for the answers.
    static void Introduce(TScriptedClient& Peer)
    {
        Peer.Send(MessageTypeHandshake, msHello);
        TPartnerMessage properties;
        properties.FillDefaults();
        properties.IsService = Peer.Properties.IsService;
        properties.IsViewer = Peer.Properties.IsViewer;
        Peer.Send(MessageTypeHandshake, msMyProperties, {}, properties.SaveToString());
    }

    TestSupport::TTestPki Pki = TestSupport::MakeTestPki();
    TSite Lab{Pki, Divisor};
    QByteArray LabPassword;
};

// A logged-in partner's order beyond the size limit is answered from its
// length prefix and first bytes, before the rest is even sent: refused for
// good, with the message it answers and the send job it names. The bytes
// that follow are passed over, and the connection serves on.
TEST_F(HostilePeerTest, AnOrderBeyondTheSizeLimitIsRefusedFromItsLengthAndTheConnectionGoesOn)
{
    auto partner = Answered("0A0B0C0D0E03", LabPassword);
    ASSERT_EQ(partner->CountOf(msAckLogin), 1);
    const QByteArray sendJob = "0123456789ABCDEF0123456789ABCDEF";
    auto order = partner->Message(MessageTypeServiceCommand, msLaborauftrag, "Praxis");
    order->Parameter5 = sendJob;
    const QByteArray head = order->SaveToString() + QByteArray(8192, 'd');
    const qint64 announced = qint64(SocketEnums::MaxOrderBytes) + 1;
    partner->SendRaw(SocketEnums::LengthPrefix(announced) + head);
    ASSERT_TRUE(partner->WaitFor(msBadLaborauftrag, 1, LongWait));
    const TSocketMessage* refusal = partner->Last(msBadLaborauftrag);
    EXPECT_EQ(refusal->MessageID, order->MessageID);
    EXPECT_EQ(refusal->Parameter1, sendJob);
    EXPECT_EQ(refusal->Parameter2, QByteArray::number(announced));
    EXPECT_TRUE(refusal->Parameter3.contains(QByteArray::number(SocketEnums::MaxOrderBytes)));
    // The rest of the frame, in pieces; then the connection answers again.
    const QByteArray piece(1024 * 1024, 'r');
    for (qint64 left = announced - head.size(); left > 0; left -= piece.size())
        partner->SendRaw(piece.left(qsizetype(std::min<qint64>(left, piece.size()))));
    partner->Send(MessageTypeHandshake, msHello);
    ASSERT_TRUE(partner->WaitFor(msAckHello, 2, LongWait));
    EXPECT_TRUE(partner->IsConnected());
    TReceiveJobs received;
    ASSERT_TRUE(Lab.Load("ReceiveJobs", received));
    EXPECT_EQ(received.Count(), 0);
}

// The refusal names the order also when its send job comes behind a large
// field (the encrypted patient), and a frame beyond any limit a frame may
// have is refused in the same words instead of being cut unanswered.
TEST_F(HostilePeerTest, EveryOrderTooLargeIsRefusedWithTheSendJobItNames)
{
    const struct
    {
        const char* Name;
        qint64 Announced;
        qsizetype Patient;
    } cases[] = {
        {"over the order limit, a large patient first", qint64(SocketEnums::MaxOrderBytes) + 1,
         2 * 1024 * 1024},
        {"over every frame limit", qint64(TSocketRW::DefaultFrameLimit) + 1024, 16 * 1024},
        {"beyond 4 GiB", qint64(5) * 1024 * 1024 * 1024, 16 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto partner = Answered("0A0B0C0D0E03", LabPassword);
        ASSERT_EQ(partner->CountOf(msAckLogin), 1);
        const QByteArray sendJob = "0123456789ABCDEF0123456789ABCDEF";
        auto order = partner->Message(MessageTypeServiceCommand, msLaborauftrag, "Praxis");
        order->Parameter4 = QByteArray(c.Patient, 'p');
        order->Parameter5 = sendJob;
        partner->SendRaw(SocketEnums::LengthPrefix(c.Announced) + order->SaveToString());
        ASSERT_TRUE(partner->WaitFor(msBadLaborauftrag, 1, LongWait));
        const TSocketMessage* refusal = partner->Last(msBadLaborauftrag);
        EXPECT_EQ(refusal->MessageID, order->MessageID);
        EXPECT_EQ(refusal->Parameter1, sendJob);
        EXPECT_EQ(refusal->Parameter2, QByteArray::number(c.Announced));
        EXPECT_TRUE(refusal->Parameter3.contains(QByteArray::number(SocketEnums::MaxOrderBytes)));
    }
}

TEST_F(HostilePeerTest, FortyConnectionsThatHoldLockNeitherAClientNorAPartnerOut)
{
    std::vector<std::unique_ptr<TScriptedClient>> holders;
    for (int i = 0; i < 40; ++i) {
        auto holder = std::make_unique<TScriptedClient>(Pki);
        holder->Properties.MacAddress = "0A0B0C0D0F" + QByteArray::number(10 + i);
        holder->Properties.IsService = i % 2 == 1;
        holder->Properties.IsViewer = i % 2 == 0;
        if (holder->Connect(i % 2 == 0 ? Lab.ClientPort : Lab.PartnerPort))
            Introduce(*holder);
        holders.push_back(std::move(holder));
    }
    // Each holder has been introduced, or pushed out by a newer one.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return std::all_of(holders.begin(), holders.end(), [](const auto& Holder) {
                return Holder->CountOf(msAckMyProperties) == 1 || !Holder->IsConnected();
            });
        },
        LongWait));

    // One attempt each, introduced in the write that follows TLS, while the
    // newest holders still have their login time: a service that kept them
    // out until then would refuse it.
    TScriptedClient client(Pki);
    ASSERT_TRUE(client.Connect(Lab.ClientPort));
    EXPECT_TRUE(client.LoginAtOnce(OptionsDefaults::DefaultPasswordHash()));
    EXPECT_TRUE(Partner("0A0B0C0D0E01")->LoginAtOnce(LabPassword));
    // The holders are gone once their login time is up.
    for (auto& holder : holders)
        EXPECT_TRUE(holder->WaitClosed(LongWait));
}

TEST_F(HostilePeerTest, APeerThatNeverReadsIsDisconnectedAndTheClientIsServedMeanwhile)
{
    auto flooder = Partner("0A0B0C0D0E02");
    // It reads nothing from now on.
    QObject::disconnect(flooder->Socket(), &QIODevice::readyRead, nullptr, nullptr);
    flooder->Socket()->setReadBufferSize(1);
    TPartnerMessage properties;
    properties.FillDefaults();
    auto message = flooder->Message(MessageTypeHandshake, msMyProperties, {}, properties.SaveToString());
    // Each answer carries the request's view identifier back: large ones
    // fill what the service lets wait for it after a few dozen answers.
    message->ViewID = QByteArray(48 * 1024, 'v');
    const QByteArray frame = flooder->Send(*message);
    ASSERT_LT(frame.size(), qsizetype(TSocketRW::LoginFrameLimit));

    // The client asks while the flood goes on.
    Lab.Client().Send(MessageTypeServiceCommand, msGetServiceValues);
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (!flooder->IsConnected())
                return true;
            if (flooder->Socket()->bytesToWrite() < 4 * frame.size())
                flooder->SendRaw(frame);
            return false;
        },
        LongWait));
    EXPECT_TRUE(Lab.Client().WaitFor(msTakeServiceValues, 1, LongWait));

    // The service closed it because it did not read, with at most its limit
    // and one answer waiting.
    const QByteArray notReading = "die Gegenstelle nimmt nichts ab (";
    ASSERT_TRUE(WaitUntil([&] { return Lab.Installation.StandardOutput().contains(notReading); }, LongWait))
        << Lab.Installation.StandardOutput().right(2000).toStdString();
    const QByteArray out = Lab.Installation.StandardOutput();
    const qsizetype at = out.indexOf(notReading) + notReading.size();
    bool number = false;
    const qint64 waiting = out.mid(at, out.indexOf(' ', at) - at).toLongLong(&number);
    ASSERT_TRUE(number) << out.mid(at, 40).toStdString();
    EXPECT_GT(waiting, TSocketRW::LoginQueueLimit);
    EXPECT_LE(waiting, TSocketRW::LoginQueueLimit + 2 * frame.size());

    // Served again, and a partner still gets in.
    Lab.Client().Send(MessageTypeServiceCommand, msGetServiceValues);
    EXPECT_TRUE(Lab.Client().WaitFor(msTakeServiceValues, 2, LongWait));
    EXPECT_EQ(Answered("0A0B0C0D0E05", LabPassword)->CountOf(msAckLogin), 1);
}

TEST_F(HostilePeerTest, TheMemoryOfAClientThatNeverReadsGoesBackOnceItIsCut)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps what is freed";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator keeps what is freed";
#endif
#endif
    constexpr qint64 MarginKB = 50 * 1024;
    const qint64 pid = Lab.ProcessId();
    const qint64 before = ProcessStatus::StatusKB(pid, "VmRSS");
    ASSERT_GT(before, 0);
    ASSERT_TRUE(ProcessStatus::ResetPeak(pid));
    TScriptedClient peer(Pki);
    peer.Properties.MacAddress = "0A0B0C0D0E06";
    ASSERT_TRUE(peer.Connect(Lab.ClientPort));
    ASSERT_TRUE(peer.LoginAndOk(OptionsDefaults::DefaultPasswordHash()));
    // From now on it reads nothing and asks for every table again and again.
    QObject::disconnect(peer.Socket(), &QIODevice::readyRead, nullptr, nullptr);
    peer.Socket()->setReadBufferSize(1);
    QByteArray requests;
    for (const char* table :
         {"Mandanten", "ReceiverMandanten", "Teilnehmer", "Patienten", "ReceiverPatienten", "SendJobs",
          "ReceiveJobs", "BefundJobs", "ReceiverBefundJobs", "Connections"}) {
        const QByteArray payload =
            peer.Message(MessageTypeServiceCommand, msGetTableData, table)->SaveToString();
        requests += QByteArray::number(payload.size()) + ';' + payload;
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (!peer.IsConnected())
                return true;
            if (peer.Socket()->bytesToWrite() < 4 * requests.size())
                peer.SendRaw(requests);
            return false;
        },
        LongWait));
    const qint64 peak = ProcessStatus::StatusKB(pid, "VmHWM");
    ASSERT_GT(peak, before + MarginKB) << "the client did not cost what it should show";
    EXPECT_TRUE(
        WaitUntil([&] { return ProcessStatus::StatusKB(pid, "VmRSS") < before + MarginKB; }, LongWait))
        << "before " << before / 1024 << " MB, peak " << peak / 1024 << " MB, now "
        << ProcessStatus::StatusKB(pid, "VmRSS") / 1024 << " MB";
}

TEST_F(HostilePeerTest, TwoHundredWrongPasswordsTakeTheThrottledTimeAndTheRightOneWorksAtOnce)
{
    QByteArray wrong;
    ASSERT_TRUE(CryptUtils::EncryptAES128String(TSecurityManager::CreateIndyHash("geraten"),
                                                Defines::PasswordKey, wrong));
    // The delays as the laboratory scales them: from 500 ms doubling up to 4 s.
    qint64 throttledMs = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= 200; ++i) {
        // A try cut before its check may still have counted: the delays
        // then only grow, and the bound below stays a lower one.
        auto guess = Answered("0A0B0C0D0E03", wrong);
        ASSERT_EQ(guess->CountOf(msAckLogin), 0) << i;
        ASSERT_EQ(guess->CountOf(msBadPassword), 1) << i;
        EXPECT_TRUE(guess->WaitClosed(LongWait)) << i;
        throttledMs +=
            std::min(std::max(1, TServerSocketBase::LoginDelayBaseMs / Divisor) << std::min(i - 1, 10),
                     std::max(1, TServerSocketBase::LoginDelayMaxMs / Divisor));
    }
    // A lower bound only: the refusals cannot come sooner on any machine.
    EXPECT_GE(clock.elapsed(), throttledMs);

    // With no refusal pending, the failures before it do not hold the right
    // password up: it is accepted before the frame behind it is read.
    EXPECT_TRUE(Partner("0A0B0C0D0E04")->LoginAtOnce(LabPassword));
}

TEST_F(HostilePeerTest, AThousandConnectAndCloseCyclesLeaveTheConnectionsTableAndTheClientsAlone)
{
    const QByteArray connected = "TReceiveManager.OnWSocketServerClientConnect... ";
    const QByteArray disconnected = "TReceiveManager.OnWSocketServerClientDisconnect... ";
    const int before = Lab.Client().CountOf(msConnection);
    const QByteArray earlier = Lab.Installation.StandardOutput();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 1000; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), Lab.PartnerPort);
        ASSERT_TRUE(probe.waitForConnected(LongWait)) << i;
        probe.abort();
    }
    // The service has seen every one of them go.
    const auto flood = [&] { return Lab.Installation.StandardOutput().mid(earlier.size()); };
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ServiceTestSupport::EventsIn(flood(), connected) >= 1000 &&
                   ServiceTestSupport::EventsIn(flood(), disconnected) >= 1000;
        },
        LongWait))
        << ServiceTestSupport::EventsIn(flood(), connected) << " connected, "
        << ServiceTestSupport::EventsIn(flood(), disconnected) << " gone";
    // Each kind of line from the one address is written once and then
    // counted, a line a second at most: a few lines, not four per connection.
    constexpr int Kinds = 8;
    EXPECT_LE(ServiceTestSupport::LinesIn(flood(), "TReceiveManager."), Kinds * (3 + clock.elapsed() / 1000))
        << clock.elapsed() << " ms";
    TConnections connections;
    ASSERT_TRUE(Lab.Load("Connections", connections));
    // Only the partner that logged in at the start.
    EXPECT_EQ(connections.Count(), 1);
    EXPECT_LE(Lab.Client().CountOf(msConnection) - before, 2);
}

// A fake laboratory that the practice is sent to: with a certificate of its
// own making it gets no login, with one of the trusted set it gets no result
// filed that it sends before the login.
TEST_F(TransferTest, AFakeLabGetsNoLoginAndPlantsNoResult)
{
    const TestSupport::TTestPki foreign = TestSupport::MakeTestPki(QStringLiteral("Fremde CA"));
    for (const TestSupport::TTestPki* pki :
         std::initializer_list<const TestSupport::TTestPki*>{&foreign, &Pki}) {
        SCOPED_TRACE(pki == &Pki ? "trusted certificate" : "certificate of its own");
        TScriptedPeer fake(*pki);
        fake.OnMessage = [&](TScriptedPeer& Peer, TSocketMessage& Message) {
            if (Message.Command != msHello)
                return;
            TBefundJobs jobs;
            TBefundJob* job = jobs.Add();
            job->SetBSNR("381234500");
            job->SetAuftragsNummerRaw("F1");
            Peer.Send(MessageTypeServiceCommand, msBefund, job->ID(), "F1", "01380008220\r\n", "%PDF-1.4",
                      job->SaveToString());
            Peer.Send(MessageTypeServiceCommand, msCorruptBefund, job->ID(), "F1", "kaputt", {},
                      job->SaveToString());
            Peer.Send(MessageTypeHandshake, msAckHello);
            Peer.Send(MessageTypeHandshake, msAckLogin);
        };
        TTeilnehmers teilnehmers;
        TTeilnehmer* lab = teilnehmers.Add();
        lab->SetIP("127.0.0.1");
        lab->SetPort(fake.Port());
        lab->SetPasswort(LabPassword);
        lab->SetSchlüssel(LabKey);
        Practice.Update(msTakeUpdateTeilnehmer, *lab);
        const QByteArray job = Order("F1", lab->ID());
        // The practice tries again and again; it has given up three tries,
        // so it has handled all that came on them.
        ASSERT_TRUE(WaitUntil([&] { return fake.ClosedConnections() >= 3; }, LongWait));
        EXPECT_TRUE(fake.Messages(msLogin).empty());
        EXPECT_TRUE(fake.Messages(msLaborauftrag).empty());
        if (pki == &foreign) {
            EXPECT_TRUE(fake.Received().empty()) << "not even Hello";
        }
        TBefundJobs filed;
        ASSERT_TRUE(Practice.Load("ReceiverBefundJobs", filed));
        EXPECT_EQ(filed.Count(), 0);
        EXPECT_FALSE(QFileInfo::exists(LDTFolder() + "/F1.ldt"));
        // The order goes, so that it holds up no other.
        Practice.Client().Send(MessageTypeServiceCommand, msTakeUpdateSendJob, job, {}, UpdateActionDelete);
    }
    Practice.Stop();
    Lab.Stop();
}

// The practice sends orders to two laboratories: the first a service like its
// own, the second one that answers a result request with what is not its own.
TEST_F(TransferTest, ASecondLabNeitherOverwritesNorPlantsResults)
{
    const QByteArray toA = Order("A1000");
    ASSERT_TRUE(Practice.Client().WaitFor(msAckLaborauftrag, 1, LongWait));
    ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/A1000-4711.LDT", "01380008220\r\nBefund A\r\n"));
    ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/A1000-4711.PDF", "%PDF-1.4 A\n"));
    ASSERT_TRUE(WaitUntil([this] { return QDir(VomKIS()).isEmpty(); }, LongWait));
    Practice.Client().Send(MessageTypeServiceCommand, msBefundeAnfragen, TeilnehmerID);
    ASSERT_TRUE(WaitUntil([this] { return QFileInfo::exists(PDFFolder() + "/A1000.pdf"); }, LongWait));
    TBefundJobs fetched;
    ASSERT_TRUE(Practice.Load("ReceiverBefundJobs", fetched));
    ASSERT_EQ(fetched.Count(), 1);
    const QByteArray resultOfA = fetched.GetItem(0)->ID();
    const QByteArray fileOfA = fetched.GetItem(0)->LDTDateiname();

    // The second laboratory, trusted by certificate and password.
    TScriptedPeer labB(LabPki);
    labB.ServeHandshake("B-Zugang");
    TTeilnehmers teilnehmers;
    TTeilnehmer* b = teilnehmers.Add();
    b->SetInstitution("Labor am Berg");
    b->SetIP("127.0.0.1");
    b->SetPort(labB.Port());
    b->SetPasswort("B-Zugang");
    b->SetSchlüssel("00112233445566778899AABBCCDDEEFF");
    Practice.Update(msTakeUpdateTeilnehmer, *b);
    const QByteArray freshID = "5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A";
    const QByteArray genuineID = "6B6B6B6B6B6B6B6B6B6B6B6B6B6B6B6B";
    QByteArray toB;
    bool answered = false;
    labB.OnMessage = [&](TScriptedPeer& Peer, TSocketMessage& Message) {
        if (Message.Command == msLaborauftrag)
            Peer.Send(MessageTypeServiceCommand, msAckLaborauftrag, Message.Parameter5);
        if (Message.Command != msBefundeAnfragen || answered)
            return;
        answered = true;
        const auto result = [&](TMessageCommand Command, const QByteArray& ID, const QByteArray& SendJobID,
                                const QByteArray& Auftragsnummer, const QByteArray& BSNR,
                                const QByteArray& LDT) {
            TBefundJob job(nullptr);
            job.SetID(ID);
            job.SetSendJobID(SendJobID);
            job.SetAuftragsnummer(Auftragsnummer);
            job.SetAuftragsNummerRaw(Auftragsnummer);
            job.SetBSNR(BSNR);
            Peer.Send(MessageTypeServiceCommand, Command, ID, Auftragsnummer, LDT, "%PDF-1.4 " + LDT,
                      job.SaveToString());
        };
        // The first laboratory's result identifier, for its own order.
        result(msBefund, resultOfA, toB, "B1000", "381234500", "ueberschrieben");
        result(msCorruptBefund, resultOfA, toB, "B1000", "381234500", "kaputt");
        // An order sent to the first laboratory, named by its job and by its number.
        result(msBefund, freshID, toA, "A1000", "381234500", "untergeschoben");
        result(msBefund, freshID, toB, "A1000", "381234500", "untergeschoben");
        // A practice that is not this site's.
        result(msBefund, "7C7C7C7C7C7C7C7C7C7C7C7C7C7C7C7C", toB, "B1000", "999999900", "fremd");
        // And the result it owes.
        result(msBefund, genuineID, toB, "B1000", "381234500", "Befund B");
    };
    toB = Order("B1000", b->ID());
    ASSERT_TRUE(WaitUntil([this] { return SentCount(VersandStatusVersendet) == 2; }, LongWait));

    Practice.Client().Send(MessageTypeServiceCommand, msBefundeAnfragen, b->ID());
    ASSERT_TRUE(WaitUntil(
        [&] { return Practice.Load("ReceiverBefundJobs", fetched) && fetched.BefundJobOfID(genuineID); },
        LongWait));
    const TBefundJob* ofA = fetched.BefundJobOfID(resultOfA);
    ASSERT_NE(ofA, nullptr);
    EXPECT_EQ(ofA->SendJobID(), toA);
    EXPECT_EQ(ofA->LDTDateiname(), fileOfA);
    EXPECT_FALSE(ofA->IsCorrupted());
    EXPECT_EQ(fetched.BefundJobOfID(freshID), nullptr);
    const TBefundJob* foreign = fetched.BefundJobOfID("7C7C7C7C7C7C7C7C7C7C7C7C7C7C7C7C");
    ASSERT_NE(foreign, nullptr);
    EXPECT_TRUE(foreign->IsCorrupted());
    EXPECT_EQ(fetched.Count(), 3);
    // Only the two genuine results have files, each its own.
    EXPECT_EQ(QDir(LDTFolder()).entryList(QDir::Files), (QStringList{"A1000.ldt", "B1000.ldt"}));
    EXPECT_EQ(QDir(PDFFolder()).entryList(QDir::Files), (QStringList{"A1000.pdf", "B1000.pdf"}));
    EXPECT_EQ(TestSupport::ReadFile(LDTFolder() + "/A1000.ldt"), "01380008220\r\nBefund A\r\n");
    EXPECT_EQ(TestSupport::ReadFile(LDTFolder() + "/B1000.ldt"), "Befund B");
    // Each refusal is in the protocol.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QByteArray protocol = Practice.Installation.StandardOutput();
            return ServiceTestSupport::EventsIn(protocol, "wird abgewiesen") == 4 &&
                   protocol.contains("es wird keine Datei gespeichert");
        },
        LongWait))
        << Practice.Installation.StandardOutput().toStdString();
    Practice.Stop();
    Lab.Stop();
}

} // namespace
