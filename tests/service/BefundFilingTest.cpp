// A fetched result's files go into the result folders under the lowest number
// where each is free or holds its bytes, a slice per step, and never stand
// half written under their final name.
#include "service/BefundFiling.h"

#include "core/FilesAndFoldersUtils.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

class BefundFilingTest : public ::testing::Test
{
protected:
    QString LDTFolder() const { return Root.path() + QStringLiteral("/ldt"); }
    QString PDFFolder() const { return Root.path() + QStringLiteral("/pdf"); }

    void SetUp() override
    {
        ASSERT_TRUE(Root.isValid());
        ASSERT_TRUE(QDir().mkpath(LDTFolder()) && QDir().mkpath(PDFFolder()));
    }

    std::unique_ptr<TBefundFiling> Filing(const QByteArray& LDT, const QByteArray& PDF) const
    {
        std::vector<TBefundFiling::TFile> files;
        files.push_back({QStringLiteral("LDT"), LDTFolder(), QStringLiteral("A1000.ldt"), LDT, {}, {}});
        files.push_back({QStringLiteral("PDF"), PDFFolder(), QStringLiteral("A1000.pdf"), PDF, {}, {}});
        return std::make_unique<TBefundFiling>(std::move(files), 9999);
    }

    // Every step taken as an event loop takes them; Between runs before each
    // further one. The steps taken.
    static int StepThrough(TBefundFiling& Filing, const std::function<void()>& Between = {})
    {
        int steps = 0;
        while (!Filing.Step()) {
            ++steps;
            if (Filing.Waits())
                std::this_thread::yield();
            if (Between)
                Between();
        }
        return steps + 1;
    }

    static QStringList Entries(const QString& Folder)
    {
        return QDir(Folder).entryList(
            QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir Root;
};

// A large PDF of varied bytes, of several slices and a part.
QByteArray LargePDF()
{
    QByteArray pdf(3 * TBefundFiling::SliceBytes + 4321, Qt::Uninitialized);
    for (qsizetype i = 0; i < pdf.size(); ++i)
        pdf[i] = char(i * 7 + (i >> 13));
    return pdf;
}

TEST_F(BefundFilingTest, EachResultGoesUnderTheLowestNumberWhereItsFilesAreFreeOrHoldItsBytes)
{
    const QByteArray ldt = "01380008220\r\n";
    const QByteArray pdf = "%PDF-1.4 befund";
    const QByteArray other = "%PDF-1.4 anders";
    struct TThere
    {
        const char* Path; // below the root; a name ending in "/" is a folder
        QByteArray Bytes;
    };
    const struct
    {
        const char* Name;
        std::vector<TThere> There;
        const char* Stem; // the names the result's files get
        bool LDTWritten;
        bool PDFWritten;
    } cases[] = {
        {"nothing there", {}, "A1000", true, true},
        {"fetched before", {{"ldt/A1000.ldt", ldt}, {"pdf/A1000.pdf", pdf}}, "A1000", false, false},
        {"its LDT there, another PDF of the same size",
         {{"ldt/A1000.ldt", ldt}, {"pdf/A1000.pdf", other}},
         "A1000 (2)",
         true,
         true},
        {"another result's PDF only", {{"pdf/A1000.pdf", pdf + "x"}}, "A1000 (2)", true, true},
        {"a folder under the LDT's name", {{"ldt/A1000.ldt/", {}}}, "A1000 (2)", true, true},
        {"the first two numbers taken, the third fetched before",
         {{"ldt/A1000.ldt", "x"},
          {"ldt/A1000 (2).ldt", ldt},
          {"pdf/A1000 (2).pdf", other},
          {"ldt/A1000 (3).ldt", ldt},
          {"pdf/A1000 (3).pdf", pdf}},
         "A1000 (3)",
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(LDTFolder()).removeRecursively();
        QDir(PDFFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(LDTFolder()) && QDir().mkpath(PDFFolder()));
        for (const TThere& there : c.There) {
            const QString path = Root.path() + QLatin1Char('/') + QString::fromUtf8(there.Path);
            if (path.endsWith(QLatin1Char('/')))
                ASSERT_TRUE(QDir().mkpath(path));
            else
                ASSERT_TRUE(TestSupport::WriteFile(path, there.Bytes));
        }
        const QString ldtPath = LDTFolder() + QLatin1Char('/') + QString::fromUtf8(c.Stem) + ".ldt";
        const QString pdfPath = PDFFolder() + QLatin1Char('/') + QString::fromUtf8(c.Stem) + ".pdf";
        const FileSystem::TFileIdentity ldtBefore = FileSystem::FileIdentity(ldtPath);
        const FileSystem::TFileIdentity pdfBefore = FileSystem::FileIdentity(pdfPath);
        const QStringList before = Entries(LDTFolder()) + Entries(PDFFolder());

        auto filing = Filing(ldt, pdf);
        StepThrough(*filing);
        ASSERT_EQ(filing->Files().size(), 2u);
        EXPECT_EQ(filing->Files()[0].Target, ldtPath) << filing->Files()[0].Error.toStdString();
        EXPECT_EQ(filing->Files()[1].Target, pdfPath) << filing->Files()[1].Error.toStdString();
        EXPECT_EQ(TestSupport::ReadFile(ldtPath), ldt);
        EXPECT_EQ(TestSupport::ReadFile(pdfPath), pdf);
        // What was there stays as it was; a file holding the bytes is not
        // written again.
        for (const TThere& there : c.There)
            if (!QByteArray(there.Path).endsWith('/')) {
                EXPECT_EQ(
                    TestSupport::ReadFile(Root.path() + QLatin1Char('/') + QString::fromUtf8(there.Path)),
                    there.Bytes);
            }
        EXPECT_EQ(FileSystem::FileIdentity(ldtPath) != ldtBefore, c.LDTWritten);
        EXPECT_EQ(FileSystem::FileIdentity(pdfPath) != pdfBefore, c.PDFWritten);
        EXPECT_EQ((Entries(LDTFolder()) + Entries(PDFFolder())).size(),
                  before.size() + int(c.LDTWritten) + int(c.PDFWritten));
    }
}

TEST_F(BefundFilingTest, ALargeFileIsWrittenASlicePerStepAndNamedOnlyOnceWhole)
{
    const QByteArray pdf = LargePDF();
    const QString target = PDFFolder() + QStringLiteral("/A1000.pdf");
    auto filing = Filing("LDT", pdf);
    // Under its name it is whole from the first moment.
    bool half = false;
    const int steps = StepThrough(
        *filing, [&] { half = half || (QFileInfo::exists(target) && TestSupport::ReadFile(target) != pdf); });
    EXPECT_FALSE(half);
    EXPECT_GT(steps, 4);
    EXPECT_EQ(filing->Files()[1].Target, target);
    EXPECT_TRUE(TestSupport::ReadFile(target) == pdf);
    EXPECT_EQ(Entries(PDFFolder()), QStringList{QStringLiteral("A1000.pdf")});

    // Fetched again, its bytes are compared a slice per step, not written.
    const FileSystem::TFileIdentity written = FileSystem::FileIdentity(target);
    auto again = Filing("LDT", pdf);
    EXPECT_GT(StepThrough(*again), 3);
    EXPECT_EQ(again->Files()[1].Target, target);
    EXPECT_EQ(FileSystem::FileIdentity(target), written);

    // A PDF that differs only in its last slice is another result's.
    QByteArray changed = pdf;
    changed[changed.size() - 1] = char(changed.back() + 1);
    auto another = Filing("LDT", changed);
    StepThrough(*another);
    EXPECT_EQ(another->Files()[1].Target, PDFFolder() + QStringLiteral("/A1000 (2).pdf"));
    EXPECT_TRUE(TestSupport::ReadFile(target) == pdf);
    EXPECT_TRUE(TestSupport::ReadFile(PDFFolder() + QStringLiteral("/A1000 (2).pdf")) == changed);
}

TEST_F(BefundFilingTest, AFileThatTakesTheNameMeanwhileIsKeptAndACutOffFilingLeavesNothing)
{
    const QByteArray pdf = LargePDF();
    const QString target = PDFFolder() + QStringLiteral("/A1000.pdf");
    auto filing = Filing("LDT", pdf);
    bool planted = false;
    StepThrough(*filing, [&] {
        if (!planted && QFileInfo::exists(LDTFolder() + QStringLiteral("/A1000.ldt")))
            planted = TestSupport::WriteFile(target, "someone else's");
    });
    ASSERT_TRUE(planted);
    EXPECT_TRUE(filing->Files()[1].Target.isEmpty());
    EXPECT_TRUE(
        filing->Files()[1].Error.contains(QStringLiteral("inzwischen von einer anderen Datei belegt")))
        << filing->Files()[1].Error.toStdString();
    EXPECT_EQ(TestSupport::ReadFile(target), "someone else's");
    EXPECT_EQ(Entries(PDFFolder()), QStringList{QStringLiteral("A1000.pdf")});

    // Cut off halfway (the service stopped without finishing it): neither a
    // temporary file nor a final name is left.
    QFile::remove(target);
    QFile::remove(LDTFolder() + QStringLiteral("/A1000.ldt"));
    auto cut = Filing("LDT", pdf);
    for (int i = 0; i < 100000 && Entries(PDFFolder()).isEmpty(); ++i) {
        ASSERT_FALSE(cut->Step());
        std::this_thread::yield();
    }
    ASSERT_EQ(Entries(PDFFolder()).size(), 1) << "the temporary file while it is written";
    EXPECT_FALSE(QFileInfo::exists(target));
    cut.reset();
    EXPECT_TRUE(Entries(PDFFolder()).isEmpty());
}

// A file compared in slices that is replaced meanwhile (the information
// system took it and put another there) is not compared on at the next
// number: the file there is compared from its first byte.
TEST_F(BefundFilingTest, AComparisonCutShortByAReplacedFileStartsAfreshAtTheNextNumber)
{
    const QByteArray pdf = LargePDF();
    const QString first = PDFFolder() + QStringLiteral("/A1000.pdf");
    const QString second = PDFFolder() + QStringLiteral("/") +
                           FilesAndFoldersUtils::NumberedFileName(QStringLiteral("A1000.pdf"), 2);
    QByteArray otherStart = pdf;
    otherStart[0] = char(otherStart[0] ^ 1);
    ASSERT_TRUE(TestSupport::WriteFile(first, pdf));
    ASSERT_TRUE(TestSupport::WriteFile(second, otherStart));
    auto filing = Filing("LDT", pdf);
    ASSERT_FALSE(filing->Step()) << "the comparison takes several steps";
    // Another file under the name: the comparison's open file still reads the old bytes.
    ASSERT_TRUE(QFile::remove(first));
    ASSERT_TRUE(TestSupport::WriteFile(first, "replaced"));
    StepThrough(*filing);
    const QString target = filing->Files()[1].Target;
    ASSERT_FALSE(target.isEmpty()) << filing->Files()[1].Error.toStdString();
    EXPECT_NE(target, second);
    EXPECT_TRUE(TestSupport::ReadFile(target) == pdf);
    EXPECT_TRUE(TestSupport::ReadFile(second) == otherStart);
}

} // namespace
