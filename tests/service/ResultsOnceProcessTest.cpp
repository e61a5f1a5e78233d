// Results reach the practice exactly once, also when the practice dies while
// it files them: the laboratory counts a result as fetched only once the
// practice has confirmed it, and the practice confirms only what it keeps.
#include "messaging/BefundJobsTblUtils.h"
#include "platform/CodePage.h"

#include "tests/support/service/PracticeAndLab.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

#include <vector>

using ServiceTestSupport::LongWait;
using ServiceTestSupport::TPracticeAndLab;
using TestSupport::WaitUntil;

namespace {

struct TResult
{
    QByteArray Auftragsnummer;
    QByteArray LDT;
    QByteArray PDF; // empty: the result has none
};

class ResultsOnceTest : public ::testing::Test, protected TPracticeAndLab
{
protected:
    ResultsOnceTest() = default;
    explicit ResultsOnceTest(int PracticeDivisor) : TPracticeAndLab(PracticeDivisor) {}

    void SetUp() override { StartPracticeAndLab(); }

    // The orders of the results go to the laboratory, its information
    // system files the results, in this order, and the laboratory takes them.
    void ResultsAtTheLab(const std::vector<TResult>& Results)
    {
        for (const TResult& r : Results)
            Order(r.Auftragsnummer);
        ASSERT_TRUE(Practice.Client().WaitFor(msAckLaborauftrag, int(Results.size()), LongWait));
        for (const TResult& r : Results) {
            const QString name = VomKIS() + QLatin1Char('/') + QString::fromLatin1(r.Auftragsnummer) + "-K1";
            if (!r.PDF.isEmpty()) {
                ASSERT_TRUE(TestSupport::WriteFile(name + ".PDF", r.PDF));
            }
            ASSERT_TRUE(TestSupport::WriteFile(name + ".LDT", r.LDT));
            // One by one, so the laboratory answers them in this order.
            ASSERT_TRUE(WaitUntil([this] { return QDir(VomKIS()).isEmpty(); }, LongWait));
        }
    }

    // The practice asks the laboratory for its results every few seconds
    // (the operator's switch on the participant), also after a restart.
    void FetchAutomatically()
    {
        TTeilnehmers teilnehmers;
        ASSERT_TRUE(Practice.Load("Teilnehmer", teilnehmers));
        TTeilnehmer* lab = teilnehmers.TeilnehmerOfID(TeilnehmerID);
        ASSERT_NE(lab, nullptr);
        ASSERT_TRUE(lab->BefundAnfrageActiv()) << "switched on by the orders sent";
        lab->SetBefundeAnfragen(true);
        Practice.Update(msTakeUpdateTeilnehmer, *lab);
        const QString saved = Practice.Installation.Database(QStringLiteral("Teilnehmer.bin"));
        ASSERT_TRUE(WaitUntil(
            [&] {
                TTeilnehmers onDisk;
                const TTeilnehmer* row =
                    onDisk.LoadFromFile(saved) ? onDisk.TeilnehmerOfID(TeilnehmerID) : nullptr;
                return row && row->BefundeAnfragen();
            },
            LongWait));
    }

    void FetchByHand() { Practice.Client().Send(MessageTypeServiceCommand, msBefundeAnfragen, TeilnehmerID); }

    QStringList Filed(const QString& Folder) const
    {
        return QDir(Folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Every result is there once at the practice, byte for byte, with its
    // row naming its files, and fetched at the laboratory.
    bool AllFetched(int Results)
    {
        TBefundJobs rows;
        TBefundJobs lab;
        if (!Practice.Load("ReceiverBefundJobs", rows) || rows.Count() < Results ||
            !Lab.Load("BefundJobs", lab) || lab.Count() != Results)
            return false;
        for (int i = 0; i < lab.Count(); ++i)
            if (!lab.GetItem(i)->IsAbgerufen())
                return false;
        return true;
    }

    void ExpectEachResultOnce(const std::vector<TResult>& Results)
    {
        QStringList ldts;
        QStringList pdfs;
        for (const TResult& r : Results) {
            ldts << QString::fromLatin1(r.Auftragsnummer) + ".ldt";
            if (!r.PDF.isEmpty())
                pdfs << QString::fromLatin1(r.Auftragsnummer) + ".pdf";
        }
        ldts.sort();
        pdfs.sort();
        EXPECT_EQ(Filed(LDTFolder()), ldts);
        EXPECT_EQ(Filed(PDFFolder()), pdfs);
        TBefundJobs rows;
        ASSERT_TRUE(Practice.Load("ReceiverBefundJobs", rows));
        ASSERT_EQ(rows.Count(), int(Results.size()));
        QSet<QByteArray> ids;
        for (const TResult& r : Results) {
            SCOPED_TRACE(r.Auftragsnummer.toStdString());
            const TBefundJob* row = nullptr;
            for (int i = 0; i < rows.Count(); ++i)
                if (rows.GetItem(i)->AuftragsNummerRaw() == r.Auftragsnummer)
                    row = rows.GetItem(i);
            ASSERT_NE(row, nullptr);
            ids.insert(row->ID());
            EXPECT_FALSE(row->IsCorrupted()) << row->ErrorText().toStdString();
            const QString ldt =
                LDTFolder() + QLatin1Char('/') + QString::fromLatin1(r.Auftragsnummer) + ".ldt";
            EXPECT_EQ(CodePage::AnsiToUnicode(row->LDTDateiname()), ldt);
            EXPECT_TRUE(TestSupport::ReadFile(ldt) == r.LDT);
            if (r.PDF.isEmpty())
                continue;
            const QString pdf =
                PDFFolder() + QLatin1Char('/') + QString::fromLatin1(r.Auftragsnummer) + ".pdf";
            EXPECT_EQ(CodePage::AnsiToUnicode(row->PDFDateiname()), pdf);
            EXPECT_TRUE(TestSupport::ReadFile(pdf) == r.PDF);
        }
        EXPECT_EQ(ids.size(), rows.Count());
    }

    // Kills the practice once Now holds, starts it again and lets its
    // automatic fetch bring every result.
    void KillThenFetchAutomatically(const std::vector<TResult>& Results, const std::function<bool()>& Now)
    {
        FetchAutomatically();
        FetchByHand();
        ASSERT_TRUE(WaitUntil(Now, LongWait));
        Practice.Kill();
        ASSERT_TRUE(Practice.Start());
        ASSERT_TRUE(WaitUntil([&] { return AllFetched(int(Results.size())); }, LongWait));
        ExpectEachResultOnce(Results);
    }
};

QByteArray Bytes(qsizetype Size, int Seed)
{
    QByteArray bytes(Size, Qt::Uninitialized);
    for (qsizetype i = 0; i < Size; ++i)
        bytes[i] = char(i * Seed + (i >> 12));
    return bytes;
}

// The practice dies as soon as the first result's files appear in its
// folder: no row of it is kept yet, and the results behind it are on their
// way or not sent. After its start the automatic fetch brings each once.
TEST_F(ResultsOnceTest, ThePracticeDiesRightAfterAResultsFilesAppearAndTheAutomaticFetchBringsEachOnce)
{
    std::vector<TResult> results;
    for (int i = 0; i < 6; ++i) {
        const QByteArray number = "R" + QByteArray::number(1000 + i);
        results.push_back({number, "01380008220\r\n0148000" + number + "\r\n",
                           i == 3 ? QByteArray() : "%PDF-1.4 " + number + "\n"});
    }
    ResultsAtTheLab(results);
    KillThenFetchAutomatically(results,
                               [this] { return !(Filed(LDTFolder()) + Filed(PDFFolder())).isEmpty(); });
    Practice.Stop();
    Lab.Stop();
}

// A large result is filed in steps while the results behind it wait at the
// practice; the practice dies in the middle of that filing. None of them was
// confirmed, so the automatic fetch after the start brings each once.
TEST_F(ResultsOnceTest, ThePracticeDiesWhileALargeResultIsFiledInStepsAndNoneBehindItIsLost)
{
    std::vector<TResult> results{
        {"G1000", QByteArray("01380008220\r\n").repeated(80000), Bytes(24 << 20, 7)}};
    for (int i = 1; i <= 4; ++i) {
        const QByteArray number = "H" + QByteArray::number(1000 + i);
        results.push_back({number, "01380008220\r\n0148000" + number + "\r\n", "%PDF-1.4 " + number + "\n"});
    }
    ResultsAtTheLab(results);
    KillThenFetchAutomatically(results, [this] {
        return !QDir(PDFFolder())
                    .entryList({QStringLiteral(".G1000.pdf.*")}, QDir::Files | QDir::Hidden)
                    .isEmpty() ||
               QFileInfo::exists(PDFFolder() + "/G1000.pdf");
    });
    Practice.Stop();
    Lab.Stop();
}

// The laboratory died after it had archived a result and before it saved the
// result's job: the archive holds a copy that nothing names, and the source
// is still in the information system's folder. After its start the result
// is filed under that copy, with no second copy beside it, and reaches the
// practice once.
TEST_F(ResultsOnceTest, TheLaboratoryDiesBetweenArchivingAResultAndSavingItsJobAndLeavesNoSecondCopy)
{
    const std::vector<TResult> results{{"L1000", "01380008220\r\n0148000L1000\r\n", "%PDF-1.4 L1000\n"}};
    for (const TResult& r : results)
        Order(r.Auftragsnummer);
    ASSERT_TRUE(Practice.Client().WaitFor(msAckLaborauftrag, 1, LongWait));
    Lab.Stop();
    // What the run left: the copies in the archive, the sources still there.
    for (const QString& folder : {Lab.Installation.Database(QStringLiteral("ZurPraxis")), VomKIS()}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(TestSupport::WriteFile(folder + "/L1000-K1.LDT", results[0].LDT));
        ASSERT_TRUE(TestSupport::WriteFile(folder + "/L1000-K1.PDF", results[0].PDF));
    }
    ASSERT_TRUE(Lab.Start());
    ASSERT_TRUE(WaitUntil([this] { return QDir(VomKIS()).isEmpty(); }, LongWait));
    FetchByHand();
    ASSERT_TRUE(WaitUntil([this] { return AllFetched(1); }, LongWait));
    ExpectEachResultOnce(results);
    EXPECT_EQ(
        QDir(Lab.Installation.Database(QStringLiteral("ZurPraxis"))).entryList(QDir::Files | QDir::Hidden),
        (QStringList{"L1000-K1.LDT", "L1000-K1.PDF"}));
    Practice.Stop();
    Lab.Stop();
}

// Results that reach the practice together are filed one after the other;
// the practice dies while it files them. Each result filed before the last
// one whose files appeared was confirmed on its way, and the laboratory takes
// what came before the link went: after the start only the others come
// again, each once.
TEST_F(ResultsOnceTest,
       ThePracticeDiesWhileFilingResultsThatCameTogetherAndTheLabHasTheConfirmationsSentBefore)
{
    std::vector<TResult> results;
    for (int i = 0; i < 12; ++i) {
        const QByteArray number = "S" + QByteArray::number(1000 + i);
        results.push_back({number, "01380008220\r\n0148000" + number + "\r\n",
                           "%PDF-1.4 " + number + "\n" + Bytes(20000, i + 3)});
    }
    for (const TResult& r : results)
        Order(r.Auftragsnummer);
    ASSERT_TRUE(Practice.Client().WaitFor(msAckLaborauftrag, int(results.size()), LongWait));
    for (const TResult& r : results) {
        const QString name = VomKIS() + QLatin1Char('/') + QString::fromLatin1(r.Auftragsnummer) + "-K1";
        ASSERT_TRUE(TestSupport::WriteFile(name + ".PDF", r.PDF));
        ASSERT_TRUE(TestSupport::WriteFile(name + ".LDT", r.LDT));
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            TBefundJobs lab;
            return QDir(VomKIS()).isEmpty() && Lab.Load("BefundJobs", lab) &&
                   lab.Count() == int(results.size());
        },
        LongWait));

    const auto filedLDTs = [this] { return int(QDir(LDTFolder()).entryList({"*.ldt"}, QDir::Files).size()); };
    FetchByHand();
    ASSERT_TRUE(WaitUntil([&] { return filedLDTs() >= 4; }, LongWait));
    const int filed = filedLDTs();
    const size_t heard = Lab.Client().Received().size();
    Practice.Kill();
    ASSERT_TRUE(WaitUntil([&] { return LinkEndedAtTheLab(heard); }, LongWait));
    EXPECT_GE(FetchedAtTheLab(), filed - 1) << filed << " results filed when the practice died";

    ASSERT_TRUE(Practice.Start());
    FetchByHand();
    ASSERT_TRUE(WaitUntil([&] { return AllFetched(int(results.size())); }, LongWait));
    ExpectEachResultOnce(results);
    Practice.Stop();
    Lab.Stop();
}

// A result the practice cannot file (a file stands where its LDT folder
// belongs) is not confirmed; once the folder can be made, the operator's
// fetch right away, over the link that is still open, files it once, and the
// laboratory counts it fetched.
class ResultsOnceOverAnOpenLinkTest : public ResultsOnceTest
{
protected:
    // The practice keeps its idle link for the real idle limit.
    ResultsOnceOverAnOpenLinkTest() : ResultsOnceTest(1) {}
};

TEST_F(ResultsOnceOverAnOpenLinkTest, AResultNotFiledIsFiledOnceByTheNextFetchOnceItsFolderIsBack)
{
    const std::vector<TResult> results = {{"N1000", "01380008220\r\n0148000N1000\r\n", "%PDF-1.4 N1000\n"}};
    ASSERT_TRUE(TestSupport::WriteFile(LDTFolder(), "kein Ordner"));
    ResultsAtTheLab(results);
    const size_t heard = Lab.Client().Received().size();
    // The fetch's end as the operator who asked hears it.
    const auto fetched = [this] {
        const int ends = Practice.Client().CountOf(msBefundeAnfragenEnde);
        FetchByHand();
        return Practice.Client().WaitFor(msBefundeAnfragenEnde, ends + 1, LongWait)
                   ? CodePage::AnsiToUnicode(Practice.Client().Last(msBefundeAnfragenEnde)->Data)
                   : QString();
    };

    EXPECT_TRUE(fetched().startsWith(
        QStringLiteral("Befundabruf bei Labor am See beendet: 1 Befund. 1 Befund nicht abgelegt: ")));
    TBefundJobs rows;
    ASSERT_TRUE(Practice.Load("ReceiverBefundJobs", rows));
    ASSERT_EQ(rows.Count(), 1);
    EXPECT_TRUE(rows.GetItem(0)->IsCorrupted());
    EXPECT_TRUE(rows.GetItem(0)->LDTDateiname().isEmpty());
    EXPECT_EQ(FetchedAtTheLab(), 0);

    ASSERT_TRUE(QFile::remove(LDTFolder()));
    EXPECT_EQ(fetched(), QStringLiteral("Befundabruf bei Labor am See beendet: 1 Befund"));
    ASSERT_TRUE(WaitUntil([&] { return AllFetched(int(results.size())); }, LongWait));
    ExpectEachResultOnce(results);
    EXPECT_FALSE(LinkEndedAtTheLab(heard)) << "both fetches went over the same link";
}

} // namespace
