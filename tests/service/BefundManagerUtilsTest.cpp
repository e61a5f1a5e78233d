/*
 * Drives the poll passes of a result manager by hand over a throw-away folder tree and checks what
 * ends up in the archive, the quarantine, the result job table and that table's saved file. A test
 * drops files with chosen modification times into the result folder and calls the timer handler:
 * the first pass notes a file, and a later pass that finds it unchanged matches it to an order by
 * name, copies it, saves the job and then deletes the source. The manager, the folder helper and
 * the assertions meet in process-wide state (ServiceOptions, BefundJobs, FolderDefs), so the
 * globals must stand before the folders are set. The last tests cover the file list with its sort
 * and search, the folder listing and the retried delete, without a manager.
 */
#include "service/BefundManagerUtils.h"

#include "core/FolderDefs.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "service/FileHandlerServiceUtils.h"
#include "service/MyEventHandlerServiceUtils.h"
#include "service/ServiceIntervals.h"

#include "tests/service/ClientServerFixture.h"
#include "tests/service/ReadOnlyForTheService.h"
#include "tests/service/ServiceGlobalsSupport.h"
#include "tests/service/ServiceTablesSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// The origin of the modification times given to dropped files. Drop goes back from here, so its
// default of 60 minutes gives 08:00, which the archive tests expect again as addSecs(-3600).
const QDateTime BaseTime(QDate(2026, 1, 10), QTime(9, 0));

// Gives a file a chosen modification time, which the manager's waiting rule and its oldest-first
// order depend on. The assertions end only this helper, not the calling test: after a failure the
// test is marked failed but runs on with the wrong time.
void SetModified(const QString& Path, const QDateTime& Time)
{
    // setFileTime needs an open file. ReadWrite keeps the bytes already there, while opening for
    // writing alone would empty the file.
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << Path.toStdString();
    ASSERT_TRUE(file.setFileTime(Time, QFileDevice::FileModificationTime));
}

// The folders of one site: the information system's result folder and the
// service's database folder, below a throw-away folder.
class TResultFolders
{
public:
    // Points the process-wide settings at the throw-away tree. ServiceOptions is dereferenced
    // here, so whoever uses this class must have the service globals set up before constructing
    // it.
    TResultFolders()
    {
        FolderDefs::DatabaseFolder = Temp.MakeFolder(QStringLiteral("Daten"));
        ServiceOptions->SetPfadVomKIS(Temp.MakeFolder(QStringLiteral("KIS")));
    }

    QString Kis(const QString& Name = {}) const { return Temp.Path(QStringLiteral("KIS/") + Name); }
    // Without a name the result is the folder with a trailing slash.
    // FailedArchiveCopyKeepsTheSourceAndAnnouncesNothing cuts that slash off again to remove a
    // file that stands under the folder's own name.
    QString Archive(const QString& Name = {}) const
    {
        return TBefundManager::ArchiveFolder() + QLatin1Char('/') + Name;
    }
    // Asks the manager for its folder at each call, as Archive does, so the path follows the
    // database folder set at that moment.
    QString Quarantined(const QString& Name = {}) const
    {
        return TBefundManager::QuarantineFolder() + QLatin1Char('/') + Name;
    }

    // A file from the information system, last written MinutesAgo before the
    // base time (so that the order of several files is known).
    QString Drop(const QString& Name, const QByteArray& Bytes, int MinutesAgo = 60) const
    {
        // The write comes first and the time second, because writing stamps the file with the
        // current time. Dropping the same name again stands for a writer that goes on: with other
        // bytes and another MinutesAgo both size and time change.
        const QString path = Temp.Write(QStringLiteral("KIS/") + Name, Bytes);
        SetModified(path, BaseTime.addSecs(-60 * MinutesAgo));
        return path;
    }

    TTempFolder Temp;
};

class BefundManagerTest : public ::testing::Test
{
protected:
    // A new file waits one pass: the second takes it.
    void Passes(int Count = 2)
    {
        // The timer's handler is called directly, so no interval has to elapse and no timer need
        // exist. A small pair is filed within one call; a large one is only begun by it and needs
        // further calls, as ALargePairIsArchivedInStepsWhileThePassesWait shows.
        for (int i = 0; i < Count; ++i)
            Manager.TimerPollBefundeOnTimer();
    }
    // The protocol's error entries that contain the text, compared case-sensitively. Tests count
    // them to prove that something is reported once and not again with each pass.
    QStringList ErrorsContaining(const QString& Text) const { return Protocol.Texts(ptError).filter(Text); }

    // The order of these members matters: they are constructed from top to bottom, so the globals
    // exist when the folders write their paths into them, and the manager is made after both.
    // Destruction runs the other way round.
    ServiceTestSupport::TServiceGlobals Globals;
    TResultFolders Folders;
    TBefundManager Manager;
    TProtocolCapture Protocol;
};

// ---------------------------------------------------------------------------
// Matching a result file to its order by name

struct TNameCase
{
    const char* File;
    const char* JobOrder; // the receive job's order number
    // True if the file is filed under the order, false if it belongs in quarantine. The three
    // expected parts below are compared only for a taken file, so the other cases leave them
    // empty.
    bool Taken;
    const char* Raw = "";
    const char* Order = "";
    const char* MessageID = "";
};

// The case by its file name, control characters as "\xNN".
void PrintTo(const TNameCase& Case, std::ostream* Out)
{
    // GoogleTest finds this function through the parameter's namespace and uses it to print a
    // case; without it a failure would show the struct's raw bytes. The casts to unsigned char
    // matter where char is signed: 0xD0 would be negative and print as ffffffd0. std::dec resets
    // the stream for whatever is printed next.
    for (const char* c = Case.File; *c; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) >= 0x7F)
            *Out << "\\x" << std::hex << int(static_cast<unsigned char>(*c)) << std::dec;
        else
            *Out << *c;
    }
}

// Joins the folder and manager fixture with the table of names. GoogleTest builds a new fixture
// object for each case, so a case starts with its own folders and a manager that has seen no file.
class BefundManagerNameTest : public BefundManagerTest, public ::testing::WithParamInterface<TNameCase>
{
};

TEST_P(BefundManagerNameTest, MatchesByOrderNumberOrQuarantines)
{
    const TNameCase& c = GetParam();
    const QString file = QString::fromUtf8(c.File);
    const QByteArray content = "8000 8220\r\n";
    // The order is in the receive table before the first pass, so a file that goes into quarantine
    // does so because of its name and not because the order came too late.
    TReceiveJob* job = AddReceivedOrder(c.JobOrder);
    Folders.Drop(file, content);

    Passes();

    // Holds for both outcomes: a matched file moves to the archive and an unmatched one to
    // quarantine, so neither is looked at again by later passes.
    EXPECT_FALSE(QFileInfo::exists(Folders.Kis(file))) << "the source stays in the result folder";
    if (c.Taken) {
        ASSERT_EQ(BefundJobs->Count(), 1);
        const TBefundJob* result = BefundJobs->GetItem(0);
        EXPECT_EQ(result->ReceiveJobID(), job->ID());
        EXPECT_EQ(result->AuftragsNummerRaw(), QByteArray(c.Raw));
        EXPECT_EQ(result->Auftragsnummer(), QByteArray(c.Order));
        EXPECT_EQ(result->MessageIDFromKIS(), QByteArray(c.MessageID));
        // The job keeps its file names as 8-bit text, so the expected path goes through the same
        // conversion. That is also why a name the code page cannot express is refused: the job
        // could not lead back to its file.
        EXPECT_EQ(result->LDTDateiname(), CodePage::UnicodeToAnsi(Folders.Archive(file)));
        EXPECT_EQ(TestSupport::ReadFile(Folders.Archive(file)), content);
        EXPECT_TRUE(ErrorsContaining(TBefundManager::QuarantineFolder()).isEmpty());
    } else {
        EXPECT_EQ(BefundJobs->Count(), 0);
        EXPECT_FALSE(QFileInfo::exists(Folders.Archive(file)));
        EXPECT_EQ(TestSupport::ReadFile(Folders.Quarantined(file)), content) << "an unmatched result is kept";
        // One message names the quarantine folder, although the file was seen by two passes.
        EXPECT_EQ(ErrorsContaining(TBefundManager::QuarantineFolder()).size(), 1);
    }
}

// The taken cases show how a name is split. The raw number runs to the first "-", the order number
// ends at the raw number's first "_", and the message ID lies between the first and the second
// "-". So 4711__a_b-Z.Ldt gives 4711__a_b, 4711 and Z.Ldt. With a second "-" the extension falls
// away, as in 4711-K12-7.ldt, which gives K12; without one it stays, as in K12.LDT.
INSTANTIATE_TEST_SUITE_P(
    Names, BefundManagerNameTest,
    ::testing::Values(TNameCase{"4711-K12.LDT", "4711", true, "4711", "4711", "K12.LDT"},
                      TNameCase{"4711_2-X.LDT", "4711", true, "4711_2", "4711", "X.LDT"},
                      TNameCase{"4711-K12-7.ldt", "4711", true, "4711", "4711", "K12"},
                      TNameCase{"4711__a_b-Z.Ldt", "4711", true, "4711__a_b", "4711", "Z.Ldt"},
                      // No "-": the raw order number keeps the extension.
                      TNameCase{"4711.LDT", "4711", false},
                      // Exact and case-sensitive.
                      TNameCase{"ab12-X.LDT", "AB12", false}, TNameCase{"47110-X.LDT", "4711", false},
                      TNameCase{"471-X.LDT", "4711", false},
                      // An empty order number matches no order, not even one without number.
                      TNameCase{"-X.LDT", "", false}, TNameCase{"_1-X.LDT", "", false},
                      // Names that could not safely become file names again.
                      TNameCase{"47\\11-X.LDT", "47\\11", false},
                      TNameCase{"47\x01"
                                "1-X.LDT",
                                "47\x01"
                                "1",
                                false},
                      TNameCase{"4711..-X.LDT", "4711..", false},
                      // Windows-1252 has no Cyrillic: the 8-bit fields could not name the file.
                      TNameCase{"4711-\xD0\x96.LDT", "4711", false}));

TEST_F(BefundManagerTest, ResultJobTakesTheOrderAndTheFileNameAndIsSavedBeforeTheSourceGoes)
{
    // Time stands still for this test. Otherwise the comparison of Created with Clock::Now()
    // further down would depend on how long the passes take.
    const TScopedFixedClock clock(TestSupport::DateTime(2026, 1, 10, 9, 30));
    TReceiveJob* job = AddReceivedOrder("4711", '3');
    // A second order that must not be chosen: the fields compared below have to come from the
    // order 4711.
    AddReceivedOrder("4712", '4');
    const QString ldt = Folders.Drop(QStringLiteral("4711_3-K12-9.LDT"), "LDT\r\n");
    Folders.Drop(QStringLiteral("4711_3-K12-9.PDF"), "%PDF-1.4");

    Passes();

    ASSERT_EQ(BefundJobs->Count(), 1);
    const TBefundJob* result = BefundJobs->GetItem(0);
    EXPECT_EQ(result->MandantenID(), job->MandantenID());
    EXPECT_EQ(result->BSNR(), job->BSNR());
    EXPECT_EQ(result->UserID(), job->UserID());
    EXPECT_EQ(result->PatientenID(), job->PatientenID());
    EXPECT_EQ(result->SendJobID(), job->SendJobID());
    EXPECT_EQ(result->ReceiveJobID(), job->ID());
    EXPECT_EQ(result->BefundJobType(), BefundJobTypeLaborBefund);
    EXPECT_EQ(result->AuftragsNummerRaw(), "4711_3");
    EXPECT_EQ(result->Auftragsnummer(), "4711");
    EXPECT_EQ(result->MessageIDFromKIS(), "K12");
    EXPECT_EQ(result->LDTDateiname(),
              CodePage::UnicodeToAnsi(Folders.Archive(QStringLiteral("4711_3-K12-9.LDT"))));
    EXPECT_EQ(result->PDFDateiname(),
              CodePage::UnicodeToAnsi(Folders.Archive(QStringLiteral("4711_3-K12-9.PDF"))));
    EXPECT_EQ(result->Created(), Clock::Now());
    EXPECT_EQ(result->Abruf(), 0.0);
    EXPECT_FALSE(result->IsAbgerufen());

    // The archive copy is whole and keeps the source's time.
    EXPECT_EQ(TestSupport::ReadFile(Folders.Archive(QStringLiteral("4711_3-K12-9.PDF"))), "%PDF-1.4");
    // The default age of 60 minutes gives 08:00. A copy that took the time of copying instead of
    // the source's would fail here.
    EXPECT_EQ(QFileInfo(Folders.Archive(QStringLiteral("4711_3-K12-9.LDT"))).lastModified(),
              BaseTime.addSecs(-3600));
    // Hidden entries are listed as well, here and for the archive, so a temporary file left under
    // a hidden name would be noticed.
    EXPECT_EQ(QDir(Folders.Kis()).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(QDir(Folders.Archive()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("4711_3-K12-9.LDT"), QStringLiteral("4711_3-K12-9.PDF")}));
    EXPECT_FALSE(QFileInfo::exists(ldt));

    // On disk before the source went: a crash now loses nothing.
    TBefundJobs saved;
    // Read into a table of its own, so the check sees what reached the disk and not what
    // BefundJobs holds in memory.
    ASSERT_TRUE(saved.LoadFromFile(FileHandlerService->GetBefundJobsBinFile()));
    ASSERT_EQ(saved.Count(), 1);
    EXPECT_EQ(saved.GetItem(0)->ID(), result->ID());
    EXPECT_TRUE(Protocol.Texts(ptError).isEmpty()) << Protocol.Texts(ptError).join('\n').toStdString();
}

// A large pair is copied a slice per turn: meanwhile the passes wait, no copy
// stands under its name half written, and the sources stay; once filed it is
// as a small pair is.
TEST_F(BefundManagerTest, ALargePairIsArchivedInStepsWhileThePassesWait)
{
    TReceiveJob* job = AddReceivedOrder("4711", '3');
    // Three full slices and 77 bytes, so the copy needs at least four slices, the last of them a
    // short one. The fill repeats every 256 bytes within a block of 4096 and shifts by one from
    // block to block: byte 0 is 0 and byte 4096 is 1. A slice left out, doubled or misplaced
    // therefore changes the content.
    QByteArray pdf(3 * TBefundManager::ArchiveSliceBytes + 77, Qt::Uninitialized);
    for (qsizetype i = 0; i < pdf.size(); ++i)
        pdf[i] = char(i * 7 + (i >> 12));
    const QString ldtSource = Folders.Drop(QStringLiteral("4711-K12.LDT"), "LDT\r\n");
    const QString pdfSource = Folders.Drop(QStringLiteral("4711-K12.PDF"), pdf);
    // A later small result waits for the next pass.
    AddReceivedOrder("4712", '4');
    // Written at 08:30 against 08:00 for the large pair, so the pair comes first in the
    // oldest-first order and this file has to wait behind it.
    Folders.Drop(QStringLiteral("4712-K13.LDT"), "LDT 2\r\n", 30);

    Passes();
    // The second pass has begun the pair but not finished it. If it were finished already, the
    // loop below would not run and the test would prove nothing about the steps.
    ASSERT_TRUE(Manager.IsArchiving());
    const auto archived = [this] { return QDir(Folders.Archive()).entryList(QDir::Files); };
    bool half = false;
    int turns = 0;
    while (Manager.IsArchiving()) {
        // A bound so that a copy that never ends fails the test instead of hanging it.
        ASSERT_LT(++turns, 100000);
        Manager.TimerPollBefundeOnTimer();
        // Looked at after each turn and kept once true, so a half-written PDF seen at one moment
        // is not forgotten by the end. A missing file is fine here; one under the final name with
        // other bytes is not.
        half = half || (QFileInfo::exists(Folders.Archive(QStringLiteral("4711-K12.PDF"))) &&
                        TestSupport::ReadFile(Folders.Archive(QStringLiteral("4711-K12.PDF"))) != pdf);
        // Asked again because the turn just taken may have finished the pair, after which the job
        // exists and the sources are gone. Up to then the reverse has to hold, so that an abort at
        // this point would lose nothing.
        if (Manager.IsArchiving()) {
            EXPECT_EQ(BefundJobs->Count(), 0);
            EXPECT_TRUE(QFileInfo::exists(ldtSource) && QFileInfo::exists(pdfSource));
        }
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(half);
    // The PDF alone takes four slices, so more than four turns show that a turn copies no more
    // than a part of the pair.
    EXPECT_GT(turns, 4);
    ASSERT_EQ(BefundJobs->Count(), 1);
    EXPECT_EQ(BefundJobs->GetItem(0)->ReceiveJobID(), job->ID());
    EXPECT_EQ(BefundJobs->GetItem(0)->PDFDateiname(),
              CodePage::UnicodeToAnsi(Folders.Archive(QStringLiteral("4711-K12.PDF"))));
    EXPECT_TRUE(TestSupport::ReadFile(Folders.Archive(QStringLiteral("4711-K12.PDF"))) == pdf);
    EXPECT_EQ(QFileInfo(Folders.Archive(QStringLiteral("4711-K12.PDF"))).lastModified(),
              BaseTime.addSecs(-3600));
    EXPECT_FALSE(QFileInfo::exists(ldtSource) || QFileInfo::exists(pdfSource));
    EXPECT_EQ(archived(), (QStringList{QStringLiteral("4711-K12.LDT"), QStringLiteral("4711-K12.PDF")}));

    // Only now do the passes get to the small result. The archive then holds three files: the pair
    // and this single LDT.
    Passes();
    EXPECT_EQ(BefundJobs->Count(), 2);
    EXPECT_EQ(QDir(Folders.Archive()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    EXPECT_TRUE(Protocol.Texts(ptError).isEmpty()) << Protocol.Texts(ptError).join('\n').toStdString();
}

// The service stops while a large pair is archived: the pair is archived at
// once, before the last save, and its sources go only with its result job.
TEST_F(BefundManagerTest, APairBeingArchivedWhenTheServiceStopsIsArchivedWhole)
{
    AddReceivedOrder("4711", '3');
    const QByteArray pdf(3 * TBefundManager::ArchiveSliceBytes + 77, 'p');
    const QString ldtSource = Folders.Drop(QStringLiteral("4711-K12.LDT"), "LDT\r\n");
    const QString pdfSource = Folders.Drop(QStringLiteral("4711-K12.PDF"), pdf);
    Passes();
    ASSERT_TRUE(Manager.IsArchiving());
    // The timer is stopped first, then the copy under way is finished within one call, with no
    // further pass. Afterwards the same must hold as for a pair filed in turns: job there, PDF
    // whole, sources gone.
    Manager.StopTimer();
    Manager.FinishArchiving();
    EXPECT_FALSE(Manager.IsArchiving());
    ASSERT_EQ(BefundJobs->Count(), 1);
    EXPECT_TRUE(TestSupport::ReadFile(Folders.Archive(QStringLiteral("4711-K12.PDF"))) == pdf);
    EXPECT_FALSE(QFileInfo::exists(ldtSource) || QFileInfo::exists(pdfSource));
    EXPECT_TRUE(Protocol.Texts(ptError).isEmpty()) << Protocol.Texts(ptError).join('\n').toStdString();
}

TEST_F(BefundManagerTest, AnInformationSystemFolderItMayNotWriteIsReportedOnceAndItsFilesStay)
{
    const TOpenFolders open;
    const QString kis = open.Folder(QStringLiteral("KIS"));
    // Takes the place of the result folder the fixture has set. The manager reads the option anew,
    // so a change after its construction still counts.
    ServiceOptions->SetPfadVomKIS(kis);
    AddReceivedOrder("4711");
    const QString ldt = kis + QStringLiteral("/4711-K1.LDT");
    ASSERT_TRUE(TestSupport::WriteFile(ldt, "LDT\r\n"));
    SetModified(ldt, BaseTime);
    {
        // The folder is read-only as long as this object lives. The inner block ends that before
        // the last passes, which then have to take the very same file.
        const TReadOnlyForTheService readOnly(kis);
        Passes(4);
    }
    EXPECT_TRUE(QFileInfo::exists(ldt));
    EXPECT_EQ(BefundJobs->Count(), 0);
    const QStringList reported = Protocol.Texts(ptError);
    // Four passes and one message: the file would be ready from the second pass on, and the passes
    // after it must not report the folder again.
    ASSERT_EQ(reported.size(), 1) << reported.join('\n').toStdString();
    EXPECT_TRUE(reported.first().contains(QStringLiteral("der Ordner ") + kis))
        << reported.first().toStdString();
    EXPECT_TRUE(reported.first().contains(QStringLiteral("nicht beschreibbar")));

    // Given to the service, it is taken.
    Passes();
    EXPECT_EQ(BefundJobs->Count(), 1);
    EXPECT_FALSE(QFileInfo::exists(ldt));
}

TEST_F(BefundManagerTest, PDFGoesWithItsLDTInEitherCase)
{
    struct TCase
    {
        const char* Pdf;
        bool Taken;
    };
    // The extension may be written in any case, but the name before it must be the LDT's own.
    // 4711-K1 is merely a prefix of 4711-K12, and the base name of 4711-K12.LDT.PDF is
    // 4711-K12.LDT, so neither belongs to this result.
    const TCase cases[] = {
        {"4711-K12.PDF", true}, {"4711-K12.pdf", true},      {"4711-K12.Pdf", true},
        {"4711-K1.PDF", false}, {"4711-K12.LDT.PDF", false},
    };
    AddReceivedOrder("4711");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Pdf);
        const QString pdf = QString::fromUtf8(c.Pdf);
        // Each round drops an LDT of the same name and bytes. With the last round's job still in
        // the table it would count as filed already and no new job would come.
        BefundJobs->Clear();
        Folders.Drop(QStringLiteral("4711-K12.LDT"), "LDT\r\n");
        Folders.Drop(pdf, "PDF");

        Passes();

        ASSERT_EQ(BefundJobs->Count(), 1);
        EXPECT_FALSE(QFileInfo::exists(Folders.Kis(QStringLiteral("4711-K12.LDT"))));
        if (c.Taken) {
            EXPECT_EQ(BefundJobs->GetItem(0)->PDFDateiname(), CodePage::UnicodeToAnsi(Folders.Archive(pdf)));
            EXPECT_EQ(TestSupport::ReadFile(Folders.Archive(pdf)), "PDF");
            EXPECT_FALSE(QFileInfo::exists(Folders.Kis(pdf)));
        } else {
            EXPECT_TRUE(BefundJobs->GetItem(0)->PDFDateiname().isEmpty());
            EXPECT_TRUE(QFileInfo::exists(Folders.Kis(pdf))) << "another result's PDF stays";
            // A PDF that was not taken is cleared away by hand, and the archive is emptied after
            // each round, so the next spelling starts without leftovers and its copies get their
            // plain names.
            QFile::remove(Folders.Kis(pdf));
        }
        QDir(Folders.Archive()).removeRecursively();
    }
}

// The order exists, so these files do not stay for want of one: they stay because a PDF does not
// start a result by itself and the other names do not end in .LDT. The folder 4711-Sub.LDT has a
// fitting name but is no file.
TEST_F(BefundManagerTest, OtherFilesAndLonePDFsStay)
{
    AddReceivedOrder("4711");
    const QStringList names = {QStringLiteral("4711-K12.PDF"), QStringLiteral("notes.txt"),
                               QStringLiteral("4711-K12.xml"), QStringLiteral("4711-K12")};
    for (const QString& name : names)
        Folders.Drop(name, "data");
    Folders.Temp.MakeFolder(QStringLiteral("KIS/4711-Sub.LDT"));

    Passes(3);

    EXPECT_EQ(BefundJobs->Count(), 0);
    for (const QString& name : names)
        EXPECT_EQ(TestSupport::ReadFile(Folders.Kis(name)), "data") << name.toStdString();
    EXPECT_TRUE(QFileInfo(Folders.Kis(QStringLiteral("4711-Sub.LDT"))).isDir());
    // The archive folder is made by a pass even when nothing is filed, while the quarantine folder
    // is not made before something has to go there.
    EXPECT_TRUE(QFileInfo(Folders.Archive()).isDir());
    EXPECT_FALSE(QFileInfo::exists(Folders.Quarantined()));
}

TEST_F(BefundManagerTest, TwoResultsOfOneOrderOldestFirst)
{
    // The names are chosen against the times: A is from 08:50 and B from 07:30. Filing in the
    // order of the names would put A first and fail.
    AddReceivedOrder("4711");
    Folders.Drop(QStringLiteral("4711-A.LDT"), "newer\r\n", 10);
    Folders.Drop(QStringLiteral("4711-B.LDT"), "older\r\n", 90);

    Passes();

    ASSERT_EQ(BefundJobs->Count(), 2);
    EXPECT_EQ(BefundJobs->GetItem(0)->MessageIDFromKIS(), "B.LDT");
    EXPECT_EQ(BefundJobs->GetItem(1)->MessageIDFromKIS(), "A.LDT");
}

// ---------------------------------------------------------------------------
// Files still being written

TEST_F(BefundManagerTest, FileIsTakenOnlyAfterAPassWithoutChange)
{
    AddReceivedOrder("4711");
    const QString ldt = Folders.Drop(QStringLiteral("4711-K12.LDT"), "part\r\n");

    // A file is taken when a pass finds it with the size and time that the pass before noted. Here
    // the first pass notes it, the second sees another size and time, the third sees another time,
    // and the fourth finds no change and files it.
    Passes(1);
    EXPECT_EQ(BefundJobs->Count(), 0) << "a new file waits one pass";
    EXPECT_TRUE(QFileInfo::exists(ldt));

    // Still being written: waits again.
    Folders.Drop(QStringLiteral("4711-K12.LDT"), "part and the rest\r\n", 59);
    Passes(1);
    EXPECT_EQ(BefundJobs->Count(), 0);

    // Only the time changed: waits as well.
    SetModified(ldt, BaseTime);
    // The size is as before, so comparing sizes alone would take the file here, although its
    // writer has just touched it.
    Passes(1);
    EXPECT_EQ(BefundJobs->Count(), 0);

    Passes(1);
    ASSERT_EQ(BefundJobs->Count(), 1);
    EXPECT_EQ(TestSupport::ReadFile(Folders.Archive(QStringLiteral("4711-K12.LDT"))),
              "part and the rest\r\n");
    EXPECT_FALSE(QFileInfo::exists(ldt));
}

TEST_F(BefundManagerTest, EmptyFileIsDeletedOnlyWhenItStaysEmpty)
{
    AddReceivedOrder("4711");
    // The empty-file rule does not ask for a name or an extension: this one could not be a result
    // at all and is cleared away all the same.
    const QString stays = Folders.Drop(QStringLiteral("leer.txt"), "");
    const QString grows = Folders.Drop(QStringLiteral("4711-K12.LDT"), "");

    Passes(1);
    EXPECT_TRUE(QFileInfo::exists(stays));
    EXPECT_TRUE(QFileInfo::exists(grows));

    Folders.Drop(QStringLiteral("4711-K12.LDT"), "written now\r\n", 30);
    // The second pass sees both files again. One is still empty and is deleted; the other has
    // bytes now, counts as changed and waits. Deleting on the first sight of an empty file would
    // have destroyed a result whose writer had only just opened it.
    Passes(1);
    EXPECT_FALSE(QFileInfo::exists(stays));
    EXPECT_EQ(TestSupport::ReadFile(grows), "written now\r\n") << "a file being written is not deleted";

    Passes(1);
    ASSERT_EQ(BefundJobs->Count(), 1);
    EXPECT_EQ(TestSupport::ReadFile(Folders.Archive(QStringLiteral("4711-K12.LDT"))), "written now\r\n");
}

TEST_F(BefundManagerTest, PDFStillBeingWrittenHoldsItsLDTBack)
{
    AddReceivedOrder("4711");
    Folders.Drop(QStringLiteral("4711-K12.LDT"), "LDT\r\n");
    Passes(1);
    Folders.Drop(QStringLiteral("4711-K12.PDF"), "%PDF");

    // The LDT has stood still since the first pass and would be ready now. The PDF is new in this
    // pass, and filing the LDT alone would leave it behind without its result, so both wait one
    // pass more.
    Passes(1);
    EXPECT_EQ(BefundJobs->Count(), 0);
    EXPECT_TRUE(QFileInfo::exists(Folders.Kis(QStringLiteral("4711-K12.LDT"))));

    Passes(1);
    ASSERT_EQ(BefundJobs->Count(), 1);
    EXPECT_EQ(TestSupport::ReadFile(Folders.Archive(QStringLiteral("4711-K12.PDF"))), "%PDF");
}

// ---------------------------------------------------------------------------
// Nothing lost when something fails

TEST_F(BefundManagerTest, UnmatchedResultGoesWithItsPDFIntoQuarantineBesideEarlierOnes)
{
    AddReceivedOrder("4711");
    Folders.Temp.Write(QStringLiteral("Daten/BefundeOhneAuftrag/9999-K1.LDT"), "earlier");
    Folders.Drop(QStringLiteral("9999-K1.LDT"), "LDT\r\n");
    Folders.Drop(QStringLiteral("9999-K1.pdf"), "PDF");

    Passes();

    EXPECT_EQ(BefundJobs->Count(), 0);
    EXPECT_EQ(QDir(Folders.Kis()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The earlier file keeps its name and bytes, and the new LDT goes beside it as number 2. The
    // PDF finds its own name free and keeps it: unlike in the archive, the two halves of a pair
    // need not carry the same number here.
    EXPECT_EQ(TestSupport::ReadFile(Folders.Quarantined(QStringLiteral("9999-K1.LDT"))), "earlier");
    EXPECT_EQ(TestSupport::ReadFile(Folders.Quarantined(QStringLiteral("9999-K1 (2).LDT"))), "LDT\r\n");
    EXPECT_EQ(TestSupport::ReadFile(Folders.Quarantined(QStringLiteral("9999-K1.pdf"))), "PDF");
    const QStringList errors = Protocol.Texts(ptError);
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    // One message for the pair, and it names both where the file came from and the numbered name
    // it got, so that someone can find it again.
    EXPECT_TRUE(errors[0].contains(Folders.Kis(QStringLiteral("9999-K1.LDT"))));
    EXPECT_TRUE(errors[0].contains(Folders.Quarantined(QStringLiteral("9999-K1 (2).LDT"))));
}

TEST_F(BefundManagerTest, FailedArchiveCopyKeepsTheSourceAndAnnouncesNothing)
{
    AddReceivedOrder("4711");
    // The archive folder cannot be made while a file holds its name.
    Folders.Temp.Write(QStringLiteral("Daten/ZurPraxis"), "in the way");
    const QString ldt = Folders.Drop(QStringLiteral("4711-K12.LDT"), "LDT\r\n");

    Passes();
    EXPECT_EQ(BefundJobs->Count(), 0);
    EXPECT_EQ(TestSupport::ReadFile(ldt), "LDT\r\n");
    EXPECT_EQ(ErrorsContaining(QStringLiteral("kann nicht archiviert werden!")).size(), 1);

    // Retried once the archive can be written, and filed once.
    QFile::remove(Folders.Archive().chopped(1));
    // The archive folder can be made again now that the file in its place is gone. One pass is
    // enough, because the source was noted earlier and has not changed since the failed attempt.
    Passes(1);
    ASSERT_EQ(BefundJobs->Count(), 1);
    EXPECT_EQ(TestSupport::ReadFile(Folders.Archive(QStringLiteral("4711-K12.LDT"))), "LDT\r\n");
    EXPECT_FALSE(QFileInfo::exists(ldt));
    Passes(1);
    EXPECT_EQ(BefundJobs->Count(), 1);
}

TEST_F(BefundManagerTest, ANameTakenInTheArchiveIsPassedByForThePairAndReplacesNothing)
{
    AddReceivedOrder("4711");
    // A folder of the PDF's name, and a link that points out of the archive.
    Folders.Temp.MakeFolder(QStringLiteral("Daten/ZurPraxis/4711-K12.PDF"));
    // The link leads to nothing, so a plain test for existence, which follows links, would call
    // the name free. It has to count as taken, because a copy written through it would end outside
    // the archive.
    ASSERT_TRUE(QFile::link(Folders.Temp.Path(QStringLiteral("nowhere/x")),
                            Folders.Archive(QStringLiteral("4711-K12 (2).LDT"))));
    Folders.Drop(QStringLiteral("4711-K12.LDT"), "LDT\r\n");
    Folders.Drop(QStringLiteral("4711-K12.PDF"), "PDF");

    Passes();

    ASSERT_EQ(BefundJobs->Count(), 1);
    const TBefundJob* result = BefundJobs->GetItem(0);
    // The number has to be free for both halves: the folder blocks number 1 for the PDF and the
    // link blocks number 2 for the LDT. So both get number 3, although the LDT could have had
    // number 1 for itself.
    EXPECT_EQ(result->LDTDateiname(),
              CodePage::UnicodeToAnsi(Folders.Archive(QStringLiteral("4711-K12 (3).LDT"))));
    EXPECT_EQ(result->PDFDateiname(),
              CodePage::UnicodeToAnsi(Folders.Archive(QStringLiteral("4711-K12 (3).PDF"))));
    EXPECT_EQ(TestSupport::ReadFile(Folders.Archive(QStringLiteral("4711-K12 (3).PDF"))), "PDF");
    EXPECT_TRUE(QFileInfo(Folders.Archive(QStringLiteral("4711-K12.PDF"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(Folders.Temp.Path(QStringLiteral("nowhere"))));
    EXPECT_TRUE(QDir(Folders.Kis()).isEmpty());
}

TEST_F(BefundManagerTest, UnsavedResultKeepsItsSourcesAndIsNotFiledTwice)
{
    AddReceivedOrder("4711");
    const QString ldt = Folders.Drop(QStringLiteral("4711-K12.LDT"), "LDT\r\n");
    const QString pdf = Folders.Drop(QStringLiteral("4711-K12.PDF"), "PDF");
    // Saving is refused while the global error flag is set.
    SpeicherManager->GlobalApplicationError = true;

    // The first pass notes the pair, the second files it and fails to save, and the third tries
    // the save again. That makes two messages but still one job, and the sources stay because the
    // job is not on disk yet.
    Passes(3);
    EXPECT_EQ(BefundJobs->Count(), 1);
    EXPECT_TRUE(QFileInfo::exists(ldt));
    EXPECT_TRUE(QFileInfo::exists(pdf));
    EXPECT_EQ(ErrorsContaining(QStringLiteral("nicht gespeichert")).size(), 2);

    SpeicherManager->GlobalApplicationError = false;
    // With saving allowed again, one pass saves the job that is already in the table and deletes
    // the sources. It does not archive the pair a second time.
    Passes(1);
    EXPECT_EQ(BefundJobs->Count(), 1);
    EXPECT_FALSE(QFileInfo::exists(ldt));
    EXPECT_FALSE(QFileInfo::exists(pdf));
    TBefundJobs saved;
    ASSERT_TRUE(saved.LoadFromFile(FileHandlerService->GetBefundJobsBinFile()));
    EXPECT_EQ(saved.Count(), 1);
}

TEST_F(BefundManagerTest, AResultLeftBehindByAnEarlierRunIsNotFiledAgainButANewOneUnderItsNameIs)
{
    AddReceivedOrder("4711");
    const QString ldt = Folders.Drop(QStringLiteral("4711-K12.LDT"), "LDT\r\n");
    Passes(2);
    ASSERT_EQ(BefundJobs->Count(), 1);
    ASSERT_FALSE(QFileInfo::exists(ldt));

    // The run that filed it died before it could delete the source: a new
    // manager, which has seen nothing yet, finds the same file again.
    Folders.Drop(QStringLiteral("4711-K12.LDT"), "LDT\r\n");
    {
        // Its memory of files seen is empty, as after a restart. The job table and the archive are
        // the only things that can tell it the result is already filed.
        TBefundManager restarted;
        restarted.TimerPollBefundeOnTimer();
        restarted.TimerPollBefundeOnTimer();
    }
    // The same bytes lie in the archive and a job names them, so the source is deleted without a
    // new job. Had it merely been left in place, each later start would find it again.
    EXPECT_EQ(BefundJobs->Count(), 1);
    EXPECT_FALSE(QFileInfo::exists(ldt));

    // Other bytes under the same name are another result: archived beside
    // the first, its PDF numbered alike, each result job naming its own bytes.
    Folders.Drop(QStringLiteral("4711-K12.LDT"), "LDT korrigiert\r\n");
    Folders.Drop(QStringLiteral("4711-K12.PDF"), "PDF korrigiert");
    Passes(2);
    // The name alone does not make a result known: the bytes differ, so a second job comes. The
    // PDF gets number 2 although its plain name was free, so that the pair stays recognisable by
    // its names.
    ASSERT_EQ(BefundJobs->Count(), 2);
    const TBefundJob* first = BefundJobs->GetItem(0);
    const TBefundJob* second = BefundJobs->GetItem(1);
    EXPECT_EQ(first->LDTDateiname(),
              CodePage::UnicodeToAnsi(Folders.Archive(QStringLiteral("4711-K12.LDT"))));
    EXPECT_EQ(TestSupport::ReadFile(CodePage::AnsiToUnicode(first->LDTDateiname())), "LDT\r\n");
    EXPECT_EQ(second->LDTDateiname(),
              CodePage::UnicodeToAnsi(Folders.Archive(QStringLiteral("4711-K12 (2).LDT"))));
    EXPECT_EQ(TestSupport::ReadFile(CodePage::AnsiToUnicode(second->LDTDateiname())), "LDT korrigiert\r\n");
    EXPECT_EQ(second->PDFDateiname(),
              CodePage::UnicodeToAnsi(Folders.Archive(QStringLiteral("4711-K12 (2).PDF"))));
    EXPECT_EQ(TestSupport::ReadFile(CodePage::AnsiToUnicode(second->PDFDateiname())), "PDF korrigiert");
    EXPECT_TRUE(QDir(Folders.Kis()).isEmpty());

    // The second one left behind by a run that died is not filed again either.
    Folders.Drop(QStringLiteral("4711-K12.LDT"), "LDT korrigiert\r\n");
    {
        // This time the LDT returns without its PDF and equals the copy with number 2, not the
        // first one. It still has to be recognised, so the search goes on past the first number.
        TBefundManager restarted;
        restarted.TimerPollBefundeOnTimer();
        restarted.TimerPollBefundeOnTimer();
    }
    EXPECT_EQ(BefundJobs->Count(), 2);
    EXPECT_TRUE(QDir(Folders.Kis()).isEmpty());
    // Three files: the first LDT, and the second LDT with its PDF, both under number 2. Neither
    // restart has added one.
    EXPECT_EQ(QDir(Folders.Archive()).entryList(QDir::Files).size(), 3);
}

// The laboratory died after it had archived a result and before it saved the
// result's job: the archive holds a copy that no job names, the source is
// still in the result folder. At the next start the result is filed under
// that copy, not archived a second time beside it.
TEST_F(BefundManagerTest, ACopyLeftByARunKilledBeforeItsJobWasSavedIsUsedAgain)
{
    // Each case lays out what the dead run left behind and says whether the new run may build on
    // it. XYZ and FDP are as long as LDT and PDF, so a comparison by size alone would reuse the
    // wrong copy. In the last case the LDT copy would fit, but its PDF does not, and the pair has
    // to move to number 2 together.
    const struct
    {
        const char* name;
        bool pdf;             // the result has a PDF
        bool pdfArchived;     // and its copy was made before the run died
        const char* leftover; // the bytes of the LDT copy left behind
        bool reused;
        const char* pdfLeftover = "PDF"; // the bytes of its PDF copy
    } cases[] = {
        {"killed after both copies", true, true, "LDT\r\n", true},
        {"killed between the copies", true, false, "LDT\r\n", true},
        {"killed after the copy, no PDF", false, false, "LDT\r\n", true},
        // Not of this result: a copy with other bytes, whose job was removed,
        // stays as it is and the result is archived beside it.
        {"other bytes", false, false, "anderer Befund\r\n", false},
        {"other bytes of the same size", false, false, "XYZ\r\n", false},
        {"its PDF's copy has other bytes of the same size", true, true, "LDT\r\n", false, "FDP"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case gets an order and a name of its own, 4711 to 4716, so the copies and jobs of
        // the cases before it can stay without being mistaken for its own.
        const QByteArray order = QByteArray::number(4711 + int(i));
        AddReceivedOrder(order, char('1' + i));
        const QString name = QString::fromLatin1(order) + QStringLiteral("-K12");
        Folders.Temp.Write(QStringLiteral("Daten/ZurPraxis/") + name + QStringLiteral(".LDT"), c.leftover);
        if (c.pdfArchived)
            Folders.Temp.Write(QStringLiteral("Daten/ZurPraxis/") + name + QStringLiteral(".PDF"),
                               c.pdfLeftover);
        const QString ldt = Folders.Drop(name + QStringLiteral(".LDT"), "LDT\r\n");
        if (c.pdf)
            Folders.Drop(name + QStringLiteral(".PDF"), "PDF");
        // The notice about a reused copy is counted per case further down, so the entries of
        // earlier cases have to go.
        Protocol.Clear();

        TBefundManager restarted;
        restarted.TimerPollBefundeOnTimer();
        restarted.TimerPollBefundeOnTimer();

        ASSERT_EQ(BefundJobs->Count(), int(i) + 1);
        const TBefundJob* result = BefundJobs->GetItem(int(i));
        const QString ldtCopy =
            Folders.Archive(name + (c.reused ? QStringLiteral(".LDT") : QStringLiteral(" (2).LDT")));
        EXPECT_EQ(CodePage::AnsiToUnicode(result->LDTDateiname()), ldtCopy);
        EXPECT_EQ(TestSupport::ReadFile(ldtCopy), "LDT\r\n");
        // Builds the names that must be in the archive for this order: the copy left behind stays
        // in each case, used or not, and the numbered ones come on top. Over the six cases that is
        // 2, 2, 1, 2, 2 and 4 files, the 13 checked at the end.
        QStringList archived{name + QStringLiteral(".LDT")};
        if (!c.reused)
            archived << name + QStringLiteral(" (2).LDT");
        if (c.pdf) {
            const QString pdfCopy = name + (c.reused ? QStringLiteral(".PDF") : QStringLiteral(" (2).PDF"));
            EXPECT_EQ(CodePage::AnsiToUnicode(result->PDFDateiname()), Folders.Archive(pdfCopy));
            EXPECT_EQ(TestSupport::ReadFile(Folders.Archive(pdfCopy)), "PDF");
            archived << pdfCopy;
        }
        if (c.pdfArchived && !c.reused)
            archived << name + QStringLiteral(".PDF");
        // The folder is listed sorted by name while the expected names were collected in the order
        // of the cases' logic, so they are sorted before the two lists are compared.
        archived.sort();
        EXPECT_EQ(QDir(Folders.Archive())
                      .entryList({name + QLatin1Char('*')}, QDir::Files | QDir::Hidden, QDir::Name),
                  archived);
        EXPECT_TRUE(QDir(Folders.Kis()).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(ldt));
        TBefundJobs saved;
        ASSERT_TRUE(saved.LoadFromFile(FileHandlerService->GetBefundJobsBinFile()));
        EXPECT_EQ(saved.Count(), int(i) + 1);
        // Using a copy again is noted once, as information and not as an error. A result archived
        // beside a foreign copy leaves no such note.
        EXPECT_EQ(Protocol.Texts(ptInfo).filter(QStringLiteral("wird verwendet")).size(), c.reused ? 1 : 0);
        EXPECT_TRUE(Protocol.Texts(ptError).isEmpty()) << Protocol.Texts(ptError).join('\n').toStdString();
    }
    // Nothing in the archive but what a job names, and the copies of other bytes.
    EXPECT_EQ(QDir(Folders.Archive()).entryList(QDir::Files | QDir::Hidden).size(), 13);
}

// Every xDT line ends with a line end: a file whose last line has none was
// cut while it was written (its writer died, its disk filled) and is not
// taken. It waits, told once and not with every pass, and goes once whole.
// Any kind of line end counts, and so do DOS end-of-file marks after it, as
// far as the last 64 bytes.
TEST_F(BefundManagerTest, ACutResultWaitsToldOnceAndGoesOnceItIsWhole)
{
    // Five whole and five cut files. At the limit, a line end followed by 63 marks still lies
    // within the last 64 bytes and counts; with 64 marks the window holds nothing but marks and
    // the file waits.
    const struct
    {
        const char* name;
        QByteArray bytes;
        bool whole;
    } cases[] = {
        {"CR LF", "01380008220\r\n0143101Name\r\n", true},
        {"LF", "01380008220\n", true},
        {"CR", "01380008220\r", true},
        {"end-of-file mark", "01380008220\r\n\x1A", true},
        {"a line end, then marks up to the last 64 bytes", "01380008220\r\n" + QByteArray(63, '\x1A'), true},
        {"cut in a line", "01380008220\r\n0143101Na", false},
        {"cut, then an end-of-file mark", "01380008220\r\n01431\x1A\x1A", false},
        {"one line without its end", "01380008220", false},
        // Nothing but marks in the last 64 bytes: no line end is looked for
        // further back.
        {"a line end, then more marks than the last 64 bytes", "01380008220\r\n" + QByteArray(64, '\x1A'),
         false},
        {"only end-of-file marks", QByteArray(200, '\x1A'), false},
    };
    QStringList cut;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QByteArray order = QByteArray::number(4711 + int(i));
        // One distinct character per order, taken from the string by index. Its 15 characters
        // bound the number of cases this table can hold.
        AddReceivedOrder(order, "123456789ABCDEF"[i]);
        const QString name = QString::fromLatin1(order) + QStringLiteral("-K1");
        Folders.Drop(name + QStringLiteral(".LDT"), cases[i].bytes);
        Folders.Drop(name + QStringLiteral(".PDF"), "PDF");
        if (!cases[i].whole)
            cut << name;
    }

    // Two passes would be enough to take the whole files. The three more give the manager the
    // chance to report a waiting file again, which the count below rules out.
    Passes(5);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString name = QString::number(4711 + int(i)) + QStringLiteral("-K1");
        EXPECT_EQ(QFileInfo::exists(Folders.Kis(name + QStringLiteral(".LDT"))), !cases[i].whole)
            << cases[i].name;
        // The PDF is complete in each case, but it waits with a cut LDT. Taken alone it would be
        // parted from its result.
        EXPECT_EQ(QFileInfo::exists(Folders.Kis(name + QStringLiteral(".PDF"))), !cases[i].whole)
            << cases[i].name;
    }
    const int whole = int(std::size(cases)) - int(cut.size());
    EXPECT_EQ(BefundJobs->Count(), whole);
    const QStringList told = ErrorsContaining(QStringLiteral(" endet mitten in einer Zeile"));
    ASSERT_EQ(told.size(), cut.size()) << told.join('\n').toStdString();
    for (const QString& name : cut)
        EXPECT_EQ(told.filter(Folders.Kis(name + QStringLiteral(".LDT"))).size(), 1);

    // The writer finishes the first: it goes with its PDF once it stands still.
    Folders.Drop(cut[0] + QStringLiteral(".LDT"), "01380008220\r\n0143101Name\r\n", 30);
    // The file has changed, so it waits one pass like a new one, even though it is whole now. The
    // next pass files it with the PDF that has been lying there all along.
    Passes(1);
    EXPECT_EQ(BefundJobs->Count(), whole);
    Passes(1);
    ASSERT_EQ(BefundJobs->Count(), whole + 1);
    EXPECT_EQ(TestSupport::ReadFile(Folders.Archive(cut[0] + QStringLiteral(".LDT"))),
              "01380008220\r\n0143101Name\r\n");
    EXPECT_EQ(TestSupport::ReadFile(Folders.Archive(cut[0] + QStringLiteral(".PDF"))), "PDF");
    EXPECT_FALSE(QFileInfo::exists(Folders.Kis(cut[0] + QStringLiteral(".LDT"))));
    // Still one message for each cut file: neither the extra passes nor the file's completion have
    // added another.
    EXPECT_EQ(ErrorsContaining(QStringLiteral(" endet mitten in einer Zeile")).size(), cut.size());
}

TEST_F(BefundManagerTest, NoPassWithoutResultFolderOrWhileShuttingDown)
{
    AddReceivedOrder("4711");
    Folders.Drop(QStringLiteral("4711-K12.LDT"), "LDT\r\n");

    struct TCase
    {
        const char* Name;
        std::function<void()> Set;
    };
    // Kept because two of the settings overwrite the option. Each round first puts back the folder
    // and the application states, so that just one obstacle is in force at a time.
    const QString kis = ServiceOptions->PfadVomKIS();
    const TCase settings[] = {
        {"empty", [] { ServiceOptions->SetPfadVomKIS(QString()); }},
        {"missing", [&] { ServiceOptions->SetPfadVomKIS(Folders.Temp.Path(QStringLiteral("fehlt"))); }},
        {"shutting down", [] { ApplicationManager->IncludeApplicationState(asRestart); }},
    };
    for (const TCase& c : settings) {
        SCOPED_TRACE(c.Name);
        ServiceOptions->SetPfadVomKIS(kis);
        ApplicationManager->SetApplicationStates({});
        c.Set();
        Passes(3);
        EXPECT_EQ(BefundJobs->Count(), 0);
        // A pass that may run makes this folder even when it files nothing, so its absence shows
        // that the pass ended before doing any work.
        EXPECT_FALSE(QFileInfo::exists(Folders.Archive())) << "the archive is not even made";
    }
}

TEST_F(BefundManagerTest, TimerOnlyInTheServiceAndRunningAfterEachPass)
{
    // Called twice: while IsServiceApplication is not set the call makes no timer and the pointer
    // stays null; once it is set the same call makes and starts one.
    Manager.InitialisizeTimer();
    EXPECT_EQ(Manager.TimerPollBefunde(), nullptr);

    IsServiceApplication = true;
    Manager.InitialisizeTimer();
    ASSERT_NE(Manager.TimerPollBefunde(), nullptr);
    EXPECT_TRUE(Manager.TimerPollBefunde()->isActive());
    EXPECT_EQ(Manager.TimerPollBefunde()->interval(), ServiceIntervals::Scaled(22000));

    // Checked after a pass, so that a handler which halts its timer for the time of its work also
    // has to start it again.
    Passes(1);
    EXPECT_TRUE(Manager.TimerPollBefunde()->isActive());

    Manager.StopTimer();
    EXPECT_FALSE(Manager.TimerPollBefunde()->isActive());
    // The handler is called once more after the stop, as a late timer event would do. It must not
    // start the timer again, or the passes would go on while the service shuts down.
    Passes(1);
    EXPECT_FALSE(Manager.TimerPollBefunde()->isActive()) << "a stopped timer stays stopped";
}

// ---------------------------------------------------------------------------
// Clients hear of the new result

class BefundManagerClientsTest : public ClientServerTest
{
protected:
    // The test has pointed the process-wide database folder into its throw-away tree, which is
    // gone by now. The base class is taken down first and the folders are reset last, so that
    // later tests do not start with the dead path.
    void TearDown() override
    {
        ClientServerTest::TearDown();
        FolderDefs::Reset();
    }
};

TEST_F(BefundManagerClientsTest, EveryClientIsToldOfTheNewResult)
{
    // The client is ready before the result is filed, so the message has someone to go to. The
    // folders follow afterwards because they write into ServiceOptions.
    auto client = Ready();
    TResultFolders folders;
    AddReceivedOrder("4711");
    folders.Drop(QStringLiteral("4711-K12.LDT"), "LDT\r\n");
    TBefundManager manager;

    manager.TimerPollBefundeOnTimer();
    manager.TimerPollBefundeOnTimer();

    ASSERT_EQ(BefundJobs->Count(), 1);
    // Asserted, because Last is dereferenced right after it and needs a message that has arrived.
    ASSERT_TRUE(client->WaitFor(msNewBefundJob));
    EXPECT_EQ(client->Last(msNewBefundJob)->Parameter1, BefundJobs->GetItem(0)->ID());
    // The clients file it where the table load puts it: the site's own results.
    EXPECT_EQ(client->Last(msNewBefundJob)->Parameter2, "BefundJobs");
    EXPECT_EQ(client->CountOf(msNewBefundJob), 1);
}

// ---------------------------------------------------------------------------
// File lists

class FilenameItemsTest : public ::testing::Test
{
protected:
    // The list makes the item, and the pointer returned refers to the one inside the list. It is
    // not a copy, so a test can watch it change through the list.
    TFilenameItem* Add(const QString& Name, qint32 Size, double DateTime, qint32 Attr)
    {
        TFilenameItem* item = List.Add();
        item->SetName(Name);
        item->SetPath(QStringLiteral("/data/KIS/"));
        item->SetSize(Size);
        item->SetDateTime(DateTime);
        item->SetAttr(Attr);
        return item;
    }
    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < List.Count(); ++i)
            names.append(List.Items(i)->Name());
        return names;
    }

    TFilenameItems List;
};

TEST_F(FilenameItemsTest, SortsAscendingByEachKey)
{
    // The values are picked so that each of the four keys gives a different order. A sort by the
    // wrong property therefore cannot pass by chance.
    Add(QStringLiteral("b"), 30, 3.0, 33);
    Add(QStringLiteral("_x"), 10, 2.0, 1);
    Add(QStringLiteral("a1"), 20, 4.0, 32);
    Add(QStringLiteral("A"), 40, 1.0, 0);
    struct TCase
    {
        TFilenameItemsSortItem Key;
        QStringList Expected;
    };
    // Letters are upper-cased before the codes are compared: "_" then comes
    // after every letter.
    const TCase cases[] = {
        {fisiName, {"A", "a1", "b", "_x"}},
        {fisiDateTime, {"A", "_x", "b", "a1"}},
        {fisiSize, {"_x", "a1", "b", "A"}},
        {fisiAttr, {"A", "_x", "a1", "b"}},
    };
    // Each sort starts from the order the one before it left, not from the order of adding.
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.Key));
        List.Sort(c.Key);
        EXPECT_EQ(Names(), c.Expected);
    }
    // Every property moves with its item.
    List.Sort(fisiSize);
    // By size "_x" is first with 10, so its own time 2.0 and attribute 1 have to stand there too.
    // Sorting the names or sizes alone would leave another item's values at this place.
    EXPECT_EQ(List.Items(0)->DateTime(), 2.0);
    EXPECT_EQ(List.Items(0)->Attr(), 1);
    EXPECT_EQ(List.Items(0)->Collection(), &List);
}

TEST_F(FilenameItemsTest, FindsByFullOrShortNameIgnoringCase)
{
    Add(QStringLiteral("4711-K12.LDT"), 1, 1.0, 32);
    Add(QStringLiteral("4711-K12.PDF"), 1, 1.0, 32);
    // The two searches do not stand in for each other: the short one finds nothing for a full
    // path, the full one nothing for a bare name, and a name without its extension is no match.
    // Not found is -1.
    EXPECT_EQ(List.IndexOfShortName(QStringLiteral("4711-k12.pdf")), 1);
    EXPECT_EQ(List.IndexOfShortName(QStringLiteral("/data/KIS/4711-K12.PDF")), -1);
    EXPECT_EQ(List.IndexOfName(QStringLiteral("/DATA/kis/4711-K12.ldt")), 0);
    EXPECT_EQ(List.IndexOfName(QStringLiteral("4711-K12.LDT")), -1);
    EXPECT_EQ(List.IndexOfShortName(QStringLiteral("4711-K12")), -1);
}

TEST_F(FilenameItemsTest, ItemShowsItsValuesAndTakesOverAnother)
{
    const double time = TestSupport::DateTime(2026, 1, 10, 9, 30, 15);
    TFilenameItem* item = Add(QStringLiteral("4711-K12.LDT"), 1234, time, 33);
    EXPECT_EQ(item->FullName(), QStringLiteral("/data/KIS/4711-K12.LDT"));
    // The text is name, size, time and attribute with "|" between them; the folder is not part of
    // it.
    EXPECT_EQ(item->DisplayValues(),
              QStringLiteral("4711-K12.LDT|1234|") + DateFormat::DateTimeToStr(time) + QStringLiteral("|33"));

    TFilenameItem other;
    other.SetName(QStringLiteral("x.PDF"));
    other.SetPath(QStringLiteral("/tmp"));
    other.SetSize(7);
    other.SetDateTime(2.5);
    other.SetAttr(1);
    // The values go into the item that is already in the list, so the pointer taken earlier stays
    // valid and the item still belongs to the list afterwards.
    List.SetItems(0, other);
    // The folder was set without a trailing slash, unlike in Add. The full name has exactly one
    // separator in both cases.
    EXPECT_EQ(item->FullName(), QStringLiteral("/tmp/x.PDF"));
    EXPECT_EQ(item->DisplayValues().section('|', 1, 1), QStringLiteral("7"));
    EXPECT_EQ(item->Collection(), &List);
}

TEST(GetFilenameItemsTest, ListsTheFilesOfTheFolderMatchingTheMask)
{
    TTempFolder temp;
    const QString folder = temp.MakeFolder(QStringLiteral("KIS"));
    SetModified(temp.Write(QStringLiteral("KIS/b.LDT"), "abc"), BaseTime);
    temp.Write(QStringLiteral("KIS/A.pdf"), "x");
    temp.MakeFolder(QStringLiteral("KIS/sub.LDT"));

    TFilenameItems* list = nullptr;
    // A null list is filled with a new one even though the last argument is false. The count is 2
    // because the subfolder does not appear, although its name looks like a file's.
    ASSERT_EQ(GetFilenameItems(list, folder, QString(), false), 2);
    // The caller owns what the function hands out, so the new list goes into a smart pointer at
    // once while the raw pointer is passed on to the next calls.
    const std::unique_ptr<TFilenameItems> first(list);
    // The place is looked up by name, so the test does not depend on the order in which the folder
    // is listed.
    const int b = list->IndexOfShortName(QStringLiteral("b.LDT"));
    ASSERT_GE(b, 0);
    EXPECT_EQ(list->Items(b)->Path(), folder + QLatin1Char('/'));
    EXPECT_EQ(list->Items(b)->FullName(), folder + QStringLiteral("/b.LDT"));
    EXPECT_EQ(list->Items(b)->Size(), 3);
    EXPECT_EQ(list->Items(b)->DateTime(), DateFormat::FromQDateTime(BaseTime));
    EXPECT_EQ(list->Items(b)->Attr() & 0x20, 0x20);
    EXPECT_EQ(list->Items(b)->Collection(), list);

    // The same list again, emptied first.
    EXPECT_EQ(GetFilenameItems(list, folder + QLatin1Char('/'), QStringLiteral("*.ldt"), false), 1);
    // With false and a list at hand that same list is used again: the two old entries are gone and
    // the mask leaves one. The mask *.ldt finds b.LDT, so case does not count, and a trailing
    // slash on the folder is accepted.
    EXPECT_EQ(list, first.get());
    EXPECT_EQ(list->Items(0)->Name(), QStringLiteral("b.LDT"));

    // A new list; the old one is left to its owner as it was.
    EXPECT_EQ(GetFilenameItems(list, folder, QStringLiteral("*.*"), true), 2);
    // With true the pointer is overwritten with a new list and the former one is not freed.
    // Without the first smart pointer it would be lost here.
    const std::unique_ptr<TFilenameItems> second(list);
    EXPECT_NE(list, first.get());
    EXPECT_EQ(first->Count(), 1);

    // No folder: an empty list.
    EXPECT_EQ(GetFilenameItems(list, QString(), QString(), false), 0);
    EXPECT_EQ(list, second.get());
    EXPECT_EQ(list->Count(), 0);
    // A folder that does not exist gives an empty result just as an empty folder name does, and is
    // no error to the caller.
    EXPECT_EQ(GetFilenameItems(list, temp.Path(QStringLiteral("fehlt")), QString(), false), 0);
}

TEST(TryDeleteFileTest, RetriesTenTimesAndReportsEachAttempt)
{
    TTempFolder temp;
    struct TCase
    {
        const char* Name;
        QString File;
        bool Deleted;
        int Entries;
    };
    // Eleven entries are ten attempts and the final message. A missing file counts as not deleted
    // and goes through all the attempts, as a folder does, while an empty name is turned down at
    // once without an entry.
    const TCase cases[] = {
        {"existing", temp.Write(QStringLiteral("a.LDT"), "x"), true, 0},
        {"missing", temp.Path(QStringLiteral("fehlt.LDT")), false, 11},
        {"a folder", temp.MakeFolder(QStringLiteral("Ordner")), false, 11},
        {"no name", QString(), false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A capture of its own for each case, so the counts do not add up over the loop.
        TProtocolCapture protocol;
        EXPECT_EQ(TryDeleteFile(c.File), c.Deleted);
        const QStringList errors = protocol.Texts(ptError);
        ASSERT_EQ(errors.size(), c.Entries);
        // As many entries in all as there are errors, so nothing of another kind was written
        // either.
        EXPECT_EQ(protocol.Texts().size(), c.Entries);
        if (c.Entries == 0)
            continue;
        // The attempts are numbered from 1 in the text, so index 0 carries (1) and index 9 carries
        // (10). The entry at index 10 is the one that gives up.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(errors[i], QStringLiteral("TryDeleteFile... Datei ") + c.File +
                                     QStringLiteral(" lässt sich z. Z. nicht löschen! (%1)").arg(i + 1));
        EXPECT_EQ(errors[10], QStringLiteral("TryDeleteFile... Datei ") + c.File +
                                  QStringLiteral(" kann nicht gelöscht werden!"));
    }
    EXPECT_FALSE(QFileInfo::exists(temp.Path(QStringLiteral("a.LDT"))));
    EXPECT_TRUE(QFileInfo(temp.Path(QStringLiteral("Ordner"))).isDir());
}

} // namespace
