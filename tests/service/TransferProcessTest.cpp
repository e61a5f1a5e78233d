// Lab orders travel from the practice to the laboratory's information system
// and results back, also when the laboratory dies in the middle.
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "platform/CodePage.h"

#include "tests/support/service/PracticeAndLab.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

using ServiceTestSupport::LongWait;
using ServiceTestSupport::TPracticeAndLab;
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
    ASSERT_TRUE(WaitUntil([this] { return QFileInfo::exists(PDFFolder() + "/A1000.pdf"); }));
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
    Practice.Stop();
    Lab.Stop();
}

TEST_F(TransferTest, EveryOrderArrivesOnceAndIsMarkedSentAlthoughTheLabDiesOnTheWay)
{
    constexpr int Orders = 12;
    for (int i = 0; i < Orders; ++i)
        Order("K" + QByteArray::number(1000 + i));
    // Killed as soon as the first orders arrive: some are acknowledged, some
    // are received but not acknowledged, some not received yet.
    for (int kill = 0; kill < 2; ++kill) {
        const int before = XmlOrders().size();
        ASSERT_TRUE(WaitUntil([&] { return XmlOrders().size() > before || before == Orders; }));
        Lab.Kill();
        ASSERT_TRUE(Lab.Start());
    }
    ASSERT_TRUE(WaitUntil([&] { return SentCount(VersandStatusVersendet) == Orders; }));
    ExpectEachOrderOnceAtTheLab(Orders);
    Practice.Stop();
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

} // namespace
