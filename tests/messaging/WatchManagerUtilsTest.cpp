/*
 * Drives the import folder watch with real files and a running event loop. A file event stores the
 * path in WatchManager->ActiveImportFileName and starts the poll timer; when that fires, the
 * pending file is read, Patient is filled, NewPatientEvents rises and the file is removed. The
 * tests follow these stages through the timers, the file system and the messages collected in
 * Protocol. Options have to be set before InitialisizeWatch, which is what applies them to the
 * watch.
 */
#include "messaging/WatchManagerUtils.h"

#include "core/GlobalDefines.h"
#include "tests/messaging/BDTImportTestSupport.h"
#include "tests/messaging/XdtTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

using TestSupport::ProcessEventsFor;
using TestSupport::WaitUntil;
using XdtTest::Lines;

namespace {

// Lines of 13, 15 and 14 bytes, 42 in total. The first is 01380006100 plus CR LF: 3 length digits,
// 4 for the id, 4 for the value and 2 for the line end give 13.
const QByteArray MusterFile = Lines({{"8000", "6100"}, {"3101", "Muster"}, {"3102", "Erika"}});

} // namespace

// SetUp turns the options on but does not start the watch, so a test can still change them and
// then call Start or InitialisizeWatch itself.
class WatchManagerTest : public TBDTImportFixture
{
protected:
    void SetUp() override
    {
        TBDTImportFixture::SetUp();
        ImportFolder = Folder.MakeFolder("import");
        ClientOptions.SetBDTImportFolder(ImportFolder);
        ClientOptions.SetBDTImportFolderÜberwachen(true);
        WatchManager->InitialisizeTimer();
    }
    // The debounce shortened so that a test need not wait two seconds per file.
    void Start(int PollMs = 150)
    {
        // The interval is set before the watch starts, so the first file event already finds the
        // short one. Protocol is cleared last to drop the message about the watched folder; tests
        // that look at the first entry or count imports rely on an empty log here.
        WatchManager->TimerPollPatientenwechsel()->setInterval(PollMs);
        WatchManager->InitialisizeWatch();
        ASSERT_TRUE(WatchManager->DirectoryWatchPatientenwechsel()->Running());
        Protocol.Clear();
    }
    bool WaitForPatient()
    {
        // NewPatientEvents has to be 0 before the file is dropped, otherwise an earlier patient
        // satisfies the condition at once.
        return WaitUntil([this] { return NewPatientEvents > 0; });
    }
    // Counts the import messages since the last Protocol.Clear(), so a file that was read twice
    // shows up as 2.
    int Imports() const
    {
        int count = 0;
        for (const QString& text : Protocol.Texts())
            count += text.endsWith(" wird importiert...");
        return count;
    }

    QString ImportFolder;
};

TEST_F(WatchManagerTest, WatchFollowsTheOptions)
{
    // State after InitialisizeTimer alone: the clean-up timer already runs once an hour (3600000
    // ms), while the poll timer has its 2000 ms but waits for a file.
    EXPECT_TRUE(WatchManager->TimerDeleteFiles()->isActive());
    EXPECT_EQ(WatchManager->TimerDeleteFiles()->interval(), 3600000);
    EXPECT_FALSE(WatchManager->TimerPollPatientenwechsel()->isActive());
    EXPECT_EQ(WatchManager->TimerPollPatientenwechsel()->interval(), 2000);

    // With no folder set, no watch object is created and nothing is logged, although watching is
    // switched on.
    ClientOptions.SetBDTImportFolder(QString());
    WatchManager->InitialisizeWatch();
    EXPECT_EQ(WatchManager->DirectoryWatchPatientenwechsel(), nullptr);
    EXPECT_TRUE(Protocol.Entries().empty());

    ClientOptions.SetBDTImportFolder(ImportFolder);
    WatchManager->InitialisizeWatch();
    TDirectoryWatch* watch = WatchManager->DirectoryWatchPatientenwechsel();
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->Running());
    EXPECT_EQ(Protocol.Texts(), QStringList{QString::fromUtf8("Verzeichnis ") + ImportFolder +
                                            QString::fromUtf8(" wird überwacht...")});

    Protocol.Clear();
    ClientOptions.SetBDTImportFolderÜberwachen(false);
    WatchManager->InitialisizeWatch();
    // Switching off stops the watch but keeps the object, so the pointer taken above stays usable
    // and is compared again below.
    EXPECT_FALSE(watch->Running());
    EXPECT_EQ(Protocol.Texts(), QStringList{QString::fromUtf8("Verzeichnis ") + ImportFolder +
                                            QString::fromUtf8(" wird nicht überwacht...")});

    // Switched on again on another folder: the same watch, restarted there.
    const QString other = Folder.MakeFolder("other");
    ClientOptions.SetBDTImportFolder(other);
    ClientOptions.SetBDTImportFolderÜberwachen(true);
    WatchManager->InitialisizeWatch();
    EXPECT_EQ(WatchManager->DirectoryWatchPatientenwechsel(), watch);
    EXPECT_TRUE(watch->Running());
    EXPECT_EQ(watch->Directory(), other);

    Protocol.Clear();
    // A folder that does not exist stops the running watch and is logged as ptException. A folder
    // that vanishes while being watched is logged as ptError instead, see
    // RemovedImportFolderIsReported.
    ClientOptions.SetBDTImportFolder(Folder.Path("missing"));
    WatchManager->InitialisizeWatch();
    EXPECT_FALSE(watch->Running());
    ASSERT_EQ(Protocol.Entries().size(), 1u);
    EXPECT_EQ(Protocol.Entries()[0].Type, ptException);
    EXPECT_TRUE(Protocol.Entries()[0].Text.startsWith("CheckFolderMonitoring... "))
        << Protocol.Texts()[0].toStdString();
}

// The road of a patient: practice software drops a file, the patient arrives,
// the file is gone.
TEST_F(WatchManagerTest, DroppedFilesBecomeThePatient)
{
    // Each case brings the same content into the folder by a different route, because a write in
    // place and a rename reach the watch as different events. The returned path is the final name,
    // which the loop looks for in the log and on disk.
    const struct
    {
        const char* name;
        std::function<QString(const TTempFolder&, const QString&)> drop; // gives the file the import reads
    } cases[] = {
        {"written in place", [](const TTempFolder& folder,
                                const QString&) { return folder.Write("import/PATIENT.BDT", MusterFile); }},
        {"written elsewhere and moved in",
         [](const TTempFolder& folder, const QString& importFolder) {
             const QString outside = folder.Write("outside/PATIENT.GDT", MusterFile);
             const QString target = importFolder + "/PATIENT.GDT";
             // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda has
             // to return the path.
             EXPECT_TRUE(QFile::rename(outside, target));
             return target;
         }},
        {"written under a temporary name and renamed",
         [](const TTempFolder& folder, const QString& importFolder) {
             const QString temporary = folder.Write("import/PATIENT.$$$", MusterFile);
             // The lower-case ending is deliberate: patient.gdt has to be taken just as
             // PATIENT.GDT is in the case before.
             const QString target = importFolder + "/patient.gdt";
             EXPECT_TRUE(QFile::rename(temporary, target));
             return target;
         }},
        {"a TMP file renamed to its final name",
         [](const TTempFolder& folder, const QString& importFolder) {
             const QString temporary = folder.Write("import/x.tmp", MusterFile);
             const QString target = importFolder + "/x.ldt";
             EXPECT_TRUE(QFile::rename(temporary, target));
             return target;
         }},
    };
    Start();
    for (const auto& c : cases) {
        // The reset comes before the drop. An old event count would end the wait early, an old
        // surname would pass the check without an import, and old messages would raise Imports()
        // above 1.
        NewPatientEvents = 0;
        Patient.SetNachname("");
        Protocol.Clear();
        const QString file = c.drop(Folder, ImportFolder);
        ASSERT_TRUE(WaitForPatient()) << c.name << ": " << Protocol.Texts().join('|').toStdString();
        EXPECT_EQ(Patient.Nachname(), "Muster") << c.name;
        EXPECT_EQ(Patient.Vorname(), "Erika") << c.name;
        EXPECT_FALSE(QFile::exists(file)) << c.name;
        EXPECT_EQ(Imports(), 1) << c.name << ": " << Protocol.Texts().join('|').toStdString();
        EXPECT_TRUE(Protocol.Texts().contains("TJobManager.PollPatientenwechsel... Lese BDT-Datei " + file))
            << c.name;
    }
}

// A file written in three steps within a second is read once, two seconds
// after the last step.
TEST_F(WatchManagerTest, BurstOfChangesGivesOneImportAfterTheQuietTime)
{
    // Uses the real interval instead of the short one, as the length of the quiet time is what is
    // measured here.
    Start(TWatchManager::PollInterval);
    const QString file = ImportFolder + "/PATIENT.GDT";
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    QElapsedTimer sinceLastWrite;
    // The cuts fall inside the data: the first 10 bytes end within the value of 8000, the next 10
    // end right after the id 3101, and the name Muster arrives with the last 22. An import after
    // the first or second step would therefore miss the surname.
    for (const QByteArray& part : {MusterFile.left(10), MusterFile.mid(10, 10), MusterFile.mid(20)}) {
        out.write(part);
        out.flush();
        sinceLastWrite.start();
        ProcessEventsFor(300);
    }
    out.close();
    // Measured again from the close, the last thing done to the file. If the timer ran from the
    // first write and was not restarted, the import would come about 1100 ms after this point
    // (2000 less three pauses of 300) and miss the limit of 1900 ms below.
    sinceLastWrite.start();
    ASSERT_TRUE(WaitForPatient());
    // Qt's coarse timers may fire up to 5% early.
    EXPECT_GE(sinceLastWrite.elapsed(), TWatchManager::PollInterval * 95 / 100);
    EXPECT_EQ(Patient.Nachname(), "Muster");
    ProcessEventsFor(300);
    EXPECT_EQ(Imports(), 1);
}

TEST_F(WatchManagerTest, OtherFilesStartNoImportAndLeaveAPendingOneAlone)
{
    Start();
    Folder.Write("import/PATIENT.TXT", "x");
    // 400 ms is well beyond the 150 ms poll interval, so a poll started by the TXT file would have
    // shown up by now.
    ProcessEventsFor(400);
    EXPECT_TRUE(WatchManager->ActiveImportFileName.isEmpty());
    EXPECT_FALSE(Protocol.Texts().join('|').contains("Lese BDT-Datei"))
        << Protocol.Texts().join('|').toStdString();

    // Practice software that drops its lock file right after the patient file.
    const QString lock = Folder.Write("import/PATIENT.LCK", "x");
    const QString file = Folder.Write("import/PATIENT.GDT", MusterFile);
    // Removing the pending file clears ActiveImportFileName, as the next test shows. Removing a
    // different file, or adding notes.txt, must leave the pending name in place, or the patient
    // would never arrive.
    ASSERT_TRUE(QFile::remove(lock));
    Folder.Write("import/notes.txt", "x");
    ASSERT_TRUE(WaitForPatient()) << Protocol.Texts().join('|').toStdString();
    EXPECT_FALSE(QFile::exists(file));
}

// A pending file that goes away before its turn leaves nothing to read: the
// poll runs with no file name and imports nothing.
TEST_F(WatchManagerTest, PendingFileThatGoesAwayIsNotRead)
{
    // A quiet time no machine outlasts, so the poll cannot come before the
    // removal is seen; then the pending poll is let run at once.
    Start(TestSupport::PatientMs);
    const QString file = Folder.Write("import/PATIENT.GDT", MusterFile);
    // The file has to be seen as pending before it is removed; otherwise the name would be empty
    // from the start and the next wait would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return WatchManager->ActiveImportFileName == file; }));
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(WaitUntil([] { return WatchManager->ActiveImportFileName.isEmpty(); }));
    ASSERT_TRUE(WatchManager->TimerPollPatientenwechsel()->isActive());
    // start(1) replaces the long interval with 1 ms and restarts the timer. The removal cleared
    // the name but left the timer running.
    WatchManager->TimerPollPatientenwechsel()->start(1);
    // contains() on a string list compares whole entries, so this matches just the message that
    // ends after the blank, with no file name behind it.
    ASSERT_TRUE(WaitUntil(
        [this] { return Protocol.Texts().contains("TJobManager.PollPatientenwechsel... Lese BDT-Datei "); }));
    ProcessEventsFor(200);
    EXPECT_EQ(Imports(), 0);
}

TEST_F(WatchManagerTest, NothingIsReadWhileTheProgramCloses)
{
    Start();
    const QString file = Folder.Write("import/PATIENT.BDT", MusterFile);
    ASSERT_TRUE(WaitUntil([] { return WatchManager->TimerPollPatientenwechsel()->isActive(); }));
    // The state is set once the timer is running, so it is the poll itself, not the file event,
    // that has to respect it. The 150 ms from Start leave time for this.
    ApplicationManager->IncludeApplicationState(asClosing);
    // The poll has come (its timer stops as it fires) while the program closes.
    ASSERT_TRUE(WaitUntil([] { return !WatchManager->TimerPollPatientenwechsel()->isActive(); }));
    // The state is taken back before the checks, since ApplicationManager is shared and a closing
    // state would carry over into later code.
    ApplicationManager->ExcludeApplicationState(asClosing);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(NewPatientEvents, 0);
    EXPECT_EQ(Patient.Nachname(), "");
}

TEST_F(WatchManagerTest, RemovedImportFolderIsReported)
{
    Start();
    ASSERT_TRUE(QDir(ImportFolder).removeRecursively());
    // Start emptied the log, so the first entry to appear is the report of the lost folder.
    ASSERT_TRUE(WaitUntil([this] { return !Protocol.Entries().empty(); }));
    EXPECT_EQ(Protocol.Entries()[0].Type, ptError);
    EXPECT_TRUE(Protocol.Entries()[0].Text.startsWith("CheckFolderMonitoring... "))
        << Protocol.Texts()[0].toStdString();
    EXPECT_FALSE(WatchManager->DirectoryWatchPatientenwechsel()->Running());
}
