/*
 * Runs import files through the global BDTAppManager and checks what reaches the import patient,
 * the protocol and the folder. The tests write a file into the fixture's temporary folder, start
 * an import and let the event loop run until Importing() turns false; then they compare the
 * patient as text, the protocol entries and the count of new-patient events. An import that gives
 * a patient deletes its file, and one that gives none keeps it. Tests that must act during a wait
 * call ImportBDTFile themselves, since the fixture's Import returns after the end. Two plain tests
 * check the mobile number and file ending rules without a fixture.
 */
#include "messaging/BDTAppManagerUtils.h"

#include "core/GlobalDefines.h"
#include "platform/Clock.h"
#include "tests/messaging/BDTImportTestSupport.h"
#include "tests/messaging/XdtTestSupport.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

using XdtTest::Lines;

namespace {

using TFields = std::initializer_list<std::pair<QByteArray, QByteArray>>;

QByteArray PatientFile(const QByteArray& type, TFields fields)
{
    // A line with id 8000 starts a record, so the fields appended below belong to the record of
    // the wanted type and not to the header 0020 before it.
    QByteArray bytes = Lines({{"8000", "0020"}, {"9218", "02.10"}, {"8000", type}});
    bytes += Lines(fields);
    return bytes;
}

} // namespace

using BDTAppManagerTest = TBDTImportFixture;

// Which field lands in which patient property, and which wins where two could.
TEST_F(BDTAppManagerTest, FieldPrecedenceOfXdtFiles)
{
    // The expected texts follow the fixed order of PatientText, not the order of the lines in the
    // file. Traced for the first case: 3110 "2" gives Geschlecht=W, 3108 "m" gives
    // VersichertenStatus=1000, 3752 "privat" sets the flag, and 12031970 is shown as 12.03.1970.
    const struct
    {
        const char* name;
        // Raw bytes as they stand in the file, so an umlaut is written as the byte of its
        // character set: \xFC for the system code page, \x81 for code page 437.
        QByteArray file;
        // PatientText leaves empty properties out, so a property missing here must be empty after
        // the import, not merely unchecked.
        QString patient;
    } cases[] = {
        {"GDT with record 6301",
         PatientFile("6301", {{"3101", "Muster"},
                              {"3102", "Erika"},
                              {"3103", "12031970"},
                              {"3110", "2"},
                              {"3108", "m"},
                              {"3752", "privat"}}),
         "Vorname=Erika|Nachname=Muster|Geburtsdatum=12.03.1970|Geschlecht=W|VersichertenStatus=1000|Privat"},
        {"all master data",
         PatientFile("6100", {{"3000", "4711"},
                              {"3104", "Dr."},
                              {"3101", "M\xFCller"},
                              {"3107", "Hauptstr. 1"},
                              {"3619", "e@example.org"},
                              {"3119", "X123"},
                              {"3105", "A999"},
                              {"3110", "1"}}),
         QString::fromUtf8("AISID=4711|Titel=Dr.|Nachname=Müller|Geschlecht=M|Strasse=Hauptstr. 1|"
                           "Email=e@example.org|VersichertenNummer=X123")},
        {"mobile and landline numbers",
         PatientFile("6100", {{"3101", "M"}, {"3626", "0171 1234567"}, {"3618", "030 123456"}}),
         "Nachname=M|Telefon=030 123456|Mobil=0171 1234567"},
        {"3618 wins over 3626 in the same property",
         PatientFile("6100", {{"3101", "M"}, {"3626", "0171 1"}, {"3618", "0172 2"}}),
         "Nachname=M|Mobil=0172 2"},
        {"a blank before the mobile prefix makes a landline number",
         PatientFile("6100", {{"3101", "M"}, {"3626", " 0171 1"}}), "Nachname=M|Telefon= 0171 1"},
        {"3106 gives postcode and town; 3112 and 3113 are ignored",
         PatientFile("6100",
                     {{"3101", "M"}, {"3106", "12345 Musterstadt"}, {"3112", "99999"}, {"3113", "X"}}),
         "Nachname=M|Plz=12345|Ort=Musterstadt"},
        {"3112 and 3113 without 3106",
         PatientFile("6100", {{"3101", "M"}, {"3112", "99999"}, {"3113", "Dorf"}}),
         "Nachname=M|Plz=99999|Ort=Dorf"},
        {"3106 with the town alone takes the postcode from 3112",
         PatientFile("6100", {{"3101", "M"}, {"3106", "Musterstadt"}, {"3112", "99999"}, {"3113", "X"}}),
         "Nachname=M|Plz=99999|Ort=Musterstadt"},
        {"space-only 3106 leaves room for 3112 and 3113",
         PatientFile("6100", {{"3101", "M"}, {"3106", "   "}, {"3112", "99999"}, {"3113", "Dorf"}}),
         "Nachname=M|Plz=99999|Ort=Dorf"},
        {"3105 when 3119 is empty", PatientFile("6100", {{"3101", "M"}, {"3119", ""}, {"3105", "A999"}}),
         "Nachname=M|VersichertenNummer=A999"},
        {"Kasse", PatientFile("6100", {{"3101", "M"}, {"3752", "KASSE"}}), "Nachname=M"},
        {"private by 1", PatientFile("6100", {{"3101", "M"}, {"3752", "1"}}), "Nachname=M|Privat"},
        {"unknown insurance kind", PatientFile("6100", {{"3101", "M"}, {"3752", "ja"}}), "Nachname=M"},
        {"status F", PatientFile("6100", {{"3101", "M"}, {"3108", "f"}}),
         "Nachname=M|VersichertenStatus=3000"},
        {"status 5", PatientFile("6100", {{"3101", "M"}, {"3108", "5"}}),
         "Nachname=M|VersichertenStatus=5000"},
        {"unknown status", PatientFile("6100", {{"3101", "M"}, {"3108", "9"}}), "Nachname=M"},
        {"sex W stays", PatientFile("6100", {{"3101", "M"}, {"3110", "W"}}), "Nachname=M|Geschlecht=W"},
        {"other sex values are kept", PatientFile("6100", {{"3101", "M"}, {"3110", "w"}}),
         "Nachname=M|Geschlecht=w"},
        {"birth date after 2021", PatientFile("6100", {{"3101", "M"}, {"3103", "15032022"}}),
         "Nachname=M|Geburtsdatum=15.03.2022"},
        {"birth date yyyymmdd", PatientFile("6100", {{"3101", "M"}, {"3103", "20230102"}}),
         "Nachname=M|Geburtsdatum=02.01.2023"},
        {"first field of an id", PatientFile("6100", {{"3101", "Erst"}, {"3101", "Zweit"}}), "Nachname=Erst"},
        {"record 6100 before others",
         PatientFile("6302", {{"3101", "A"}}) + Lines({{"8000", "6100"}, {"3101", "B"}}), "Nachname=B"},
        {"record 8218 when there is nothing better", PatientFile("8218", {{"3101", "Ueberweisung"}}),
         "Nachname=Ueberweisung"},
        {"code page 437 by set field",
         Lines({{"8000", "0020"},
                {"9106", "2"},
                {"8000", "6100"},
                {"3101", "M\x81ller"},
                {"3102", "J\x81rgen"}}),
         QString::fromUtf8("Vorname=Jürgen|Nachname=Müller")},
    };
    for (const auto& c : cases) {
        // Old values that the import has to remove: most cases name no town, so an "Ort=Alt" left
        // over would show up in the compared text.
        Patient.SetNachname("Alt");
        Patient.SetOrt("Alt");
        const QString file = Folder.Write("PATIENT.GDT", c.file);
        // Read after the two setters and before the import, so that a later stamp comes from the
        // import. The check allows equality because the clock need not have moved on in between.
        const double before = Clock::Now();
        Import(file);
        EXPECT_EQ(PatientText(Patient), c.patient) << c.name;
        EXPECT_GE(Patient.Modified(), before) << c.name;
        // The next case writes the same file name again, so the file has to be gone here for the
        // check to mean anything in each round.
        EXPECT_FALSE(QFile::exists(file)) << c.name;
    }
    // The counter runs on over all cases. One event per case is expected, so neither a missing nor
    // a doubled event goes unnoticed, though the case concerned is not named.
    EXPECT_EQ(NewPatientEvents, int(std::size(cases)));
}

// In a .tmp file the lines have no length prefix and no record line: the id comes first, then a
// separator and the value. The surname is taken from 3301 here, while 3101, which gives it in the
// other files, is ignored, and so is the first name in 3102.
TEST_F(BDTAppManagerTest, TmpFilesOfLooseLines)
{
    const struct
    {
        const char* name;
        QByteArray file;
        QString patient;
    } cases[] = {
        {"the usual lines", "3000 4711\r\n3301 Muster\r\n3103 01011980\r\n3101 NichtGelesen\r\n",
         "AISID=4711|Nachname=Muster|Geburtsdatum=01.01.1980"},
        {"address, sex and insurance number",
         "3301 Muster\r\n3106 12345 Musterstadt\r\n3107 Weg 1\r\n3110 2\r\n3105 A1\r\n",
         "Nachname=Muster|Geschlecht=W|Strasse=Weg 1|Plz=12345|Ort=Musterstadt|VersichertenNummer=A1"},
        {"a first name is not read", "3102 Erika\n3301 Muster\n", "Nachname=Muster"},
    };
    // The patient is not reset between the cases. The third file holds just a surname that counts,
    // so its expected text also proves that the address and insurance number of the second case
    // were cleared.
    for (const auto& c : cases) {
        const QString file = Folder.Write("patient.tmp", c.file);
        Import(file);
        EXPECT_EQ(PatientText(Patient), c.patient) << c.name;
        EXPECT_FALSE(QFile::exists(file)) << c.name;
    }
    EXPECT_EQ(NewPatientEvents, 3);
}

TEST_F(BDTAppManagerTest, ProtocolOfASuccessfulImport)
{
    // One patient record with name, first name and birth date, the three values that the last
    // protocol line puts together.
    const QString file = Folder.Write(
        "p.bdt", PatientFile("6100", {{"3101", "Muster"}, {"3102", "Erika"}, {"3103", "12031970"}}));
    Import(file);
    // The whole list is compared, so an additional entry fails as well as a wrong order: the file
    // is reported as deleted before the patient is reported as read.
    EXPECT_EQ(Protocol.Texts(),
              (QStringList{
                  "BDT-Datei " + file + " wird importiert...",
                  QString::fromUtf8("BDT-Datei ") + file + QString::fromUtf8(" wurde gelöscht..."),
                  "Patient Muster, Erika - 12.03.1970 wurde eingelesen...",
              }));
}

// Covers files without any record, with no record of a patient type, and with a patient record
// that lacks a usable name. A surname of blanks counts as none, and a first name, birth date or
// insurance number does not make up for it.
TEST_F(BDTAppManagerTest, FilesThatGiveNoPatient)
{
    const struct
    {
        const char* name;
        // The ending matters: it selects the reading, so the same empty content gives an error as
        // .ldt and none as .tmp.
        QString file;
        QByteArray bytes;
        QString error; // the last protocol entry; empty when there is none
    } cases[] = {
        {"no patient record", "h.bdt", Lines({{"8000", "0020"}, {"9218", "02.10"}}),
         QString::fromUtf8(
             "Keiner der Datensätze 6100, 6301, 6302, 0199 oder 6311, 8218 wurden übermittelt! Abbruch...")},
        {"no record at all", "e.gdt", Lines({{"3101", "Muster"}}), "BDT-Datei ist leer!"},
        {"empty file", "e.ldt", "", "BDT-Datei ist leer!"},
        {"empty TMP file", "e.tmp", "", ""},
        {"a patient record without a name", "n.gdt",
         PatientFile("6100", {{"3102", "Erika"}, {"3103", "12031970"}, {"3119", "X123"}}), "kein Name"},
        {"a name of blanks", "b.bdt", PatientFile("6100", {{"3101", "  "}, {"3103", "        "}}),
         "kein Name"},
        {"loose lines without a name", "n.tmp", "3000 4711\r\n3103 01011980\r\n", "kein Name"},
    };
    for (const auto& c : cases) {
        Patient.SetNachname("Alt");
        // Entries of the case before would otherwise be counted, and could be taken for the last
        // entry of this one.
        Protocol.Clear();
        const QString path = Folder.Write(c.file, c.bytes);
        Import(path);
        EXPECT_EQ(PatientText(Patient), "") << c.name << ": the import patient is cleared";
        EXPECT_TRUE(QFile::exists(path)) << c.name << ": the file is kept";
        // An assertion that ends the test, because back() further down must not be called on an
        // empty list.
        ASSERT_FALSE(Protocol.Entries().empty()) << c.name;
        // The message for a missing name contains the full path, which is known only after the
        // file was written. The table therefore holds the short mark "kein Name", which is
        // replaced by the full text here.
        const QString error = c.error == "kein Name"
                                  ? "BDT-Datei " + path +
                                        QString::fromUtf8(" enthält keinen Patienten mit Namen "
                                                          "und bleibt im Ordner!")
                                  : c.error;
        if (c.error.isEmpty()) {
            // A single entry leaves no room for an error after it, which is how an empty .tmp file
            // differs from the other cases.
            EXPECT_EQ(Protocol.Entries().size(), 1u) << c.name;
        } else {
            EXPECT_EQ(Protocol.Entries().back().Type, ptError) << c.name;
            EXPECT_EQ(Protocol.Entries().back().Text, error) << c.name;
        }
    }
    // An event for a file without a patient would make its receivers read the cleared import
    // patient.
    EXPECT_EQ(NewPatientEvents, 0);
}

// The waits are timers: the event loop runs on, and a file that turns up
// within the wait is imported.
TEST_F(BDTAppManagerTest, MissingFileIsLookedForOnceMore)
{
    // Path of a file that does not exist yet; it is written after the import has started.
    const QString late = Folder.Path("late.bdt");
    // Called directly because Import would run the wait to its end before the file could be
    // written.
    BDTAppManager->ImportBDTFile(Folder.Path(), late);
    EXPECT_TRUE(BDTAppManager->Importing());
    // Looked for and not found; it turns up right after, so that it is
    // there when the wait is up however slowly the loop runs.
    Folder.Write("late.bdt", PatientFile("6100", {{"3101", "Spaet"}}));
    ASSERT_TRUE(TestSupport::WaitUntil([] { return !BDTAppManager->Importing(); }));
    EXPECT_EQ(Patient.Nachname(), "Spaet");

    // Removes the entries of the late file, so that index 1 below is the second entry of the
    // import of never.bdt.
    Protocol.Clear();
    Import(Folder.Path("never.bdt"));
    // value() gives an empty text when there is no second entry, so a missing message fails the
    // comparison instead of ending the program.
    EXPECT_EQ(Protocol.Texts().value(1), "BDT-Importdatei " + Folder.Path("never.bdt") + " existiert nicht!");
    EXPECT_EQ(Protocol.Entries().back().Type, ptError);
    // The late file gave the one event; the file that never came must not add another.
    EXPECT_EQ(NewPatientEvents, 1);
}

TEST_F(BDTAppManagerTest, UnreadableFileIsTriedFiveTimesAndKept)
{
    // A folder with an import ending exists under the path but cannot be read as a file, so this
    // gets past the check for a missing file and fails in the loader.
    const QString path = Folder.MakeFolder("folder.bdt");
    Import(path);
    // Each failed load leaves one entry that starts with the loader's name, so the number of such
    // entries is the number of tries.
    int loaderReports = 0;
    for (const auto& entry : Protocol.Entries())
        loaderReports += entry.Text.startsWith("TBDTDatei.LoadBDTFile... ");
    EXPECT_EQ(loaderReports, TBDTAppManager::LoadTries);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(NewPatientEvents, 0);
}

TEST_F(BDTAppManagerTest, UndeletableFileIsReportedAndStillImported)
{
    // The superuser is not bound by the folder's permissions, so the deletion would succeed and
    // the expected message would not come.
    if (geteuid() == 0)
        GTEST_SKIP() << "root deletes from read-only folders";
    const QString path = Folder.Write("ro/p.bdt", PatientFile("6100", {{"3101", "Muster"}}));
    // Removing a file needs write permission on its folder, not on the file. Read and execute
    // stay, so the import can still open p.bdt.
    QFile::setPermissions(Folder.Path("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    Import(path);
    // Given back before the checks, so that the folder's content can be removed again whatever
    // their outcome.
    QFile::setPermissions(Folder.Path("ro"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(Protocol.Texts().contains("BDT-Datei " + path + " kann nicht gelöscht werden!"));
    EXPECT_EQ(Patient.Nachname(), "Muster");
    EXPECT_EQ(NewPatientEvents, 1);
}

// While an import waits between its tries, a second file waits for its turn
// instead of writing the import patient at the same time.
TEST_F(BDTAppManagerTest, OneImportAtATime)
{
    QStringList order;
    // Replaces the fixture's handler, so NewPatientEvents does not count in this test. The name is
    // read at the moment of the event and shows which file the patient was filled from.
    BDTAppManager->OnNewBDTPatient = [&](TPersistent*) {
        order << "event " + CodePage::AnsiToUnicode(Patient.Nachname());
    };
    const QString missing = Folder.Path("missing.bdt");
    const QString second = Folder.Write("second.bdt", PatientFile("6100", {{"3101", "Zweiter"}}));
    const QString third = Folder.Write("third.bdt", PatientFile("6100", {{"3101", "Dritter"}}));

    // The missing file keeps the manager waiting, which leaves time to hand in two more files.
    BDTAppManager->ImportBDTFile(Folder.Path(), missing);
    BDTAppManager->ImportBDTFile(Folder.Path(), second);
    EXPECT_TRUE(QFile::exists(second)) << "not read while the first import waits";
    EXPECT_EQ(Patient.Nachname(), "");
    // Takes the place of second.bdt in the queue, which holds a single file.
    BDTAppManager->ImportBDTFile(Folder.Path(), third);
    // Waits for an event as well as for the idle state, since the end of the first import alone
    // does not mean that the queued one has run.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !order.isEmpty() && !BDTAppManager->Importing(); }));
    // Lets the loop run a little longer, so that a wrongly kept second.bdt would still be imported
    // and be seen in the checks below.
    TestSupport::ProcessEventsFor(100);

    // Only the latest queued file follows; the other stays in the folder.
    EXPECT_EQ(order, QStringList{"event Dritter"});
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_FALSE(QFile::exists(third));
    const QStringList texts = Protocol.Texts();
    const qsizetype missingError = texts.indexOf("BDT-Importdatei " + missing + " existiert nicht!");
    const qsizetype thirdStart = texts.indexOf("BDT-Datei " + third + " wird importiert...");
    // indexOf gives -1 for a missing text, and the start of the third import would then count as
    // later than an error that was never reported. This check excludes that.
    ASSERT_GE(missingError, 0) << texts.join('|').toStdString();
    EXPECT_GT(thirdStart, missingError) << texts.join('|').toStdString();
    EXPECT_FALSE(texts.contains("BDT-Datei " + second + " wird importiert..."));
}

// The file turns up during the wait and would be imported, as in the test of the missing file, if
// the closing state did not end the import first.
TEST_F(BDTAppManagerTest, ClosingProgramStopsAWaitingImport)
{
    BDTAppManager->ImportBDTFile(Folder.Path(), Folder.Path("late.bdt"));
    const QString late = Folder.Write("late.bdt", PatientFile("6100", {{"3101", "Spaet"}}));
    ApplicationManager->IncludeApplicationState(asClosing);
    // Kept in a variable instead of asserted here: leaving the test at this point would keep
    // asClosing set in the global ApplicationManager for the tests that follow.
    const bool ended = TestSupport::WaitUntil([] { return !BDTAppManager->Importing(); });
    ApplicationManager->ExcludeApplicationState(asClosing);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(QFile::exists(late));
    EXPECT_EQ(Patient.Nachname(), "");
    EXPECT_EQ(NewPatientEvents, 0);
}

TEST(BDTAppManager, MobileNumbers)
{
    // The prefix alone decides: "0136" counts without any further digit, and one more leading zero
    // is accepted, as in "00152 1". "0159" is mobile and "0150 1" is not, so the fourth digit
    // matters too. A country code, a leading blank or a prefix cut off after "017" gives false.
    const std::pair<QByteArray, bool> cases[] = {
        {"0171 1234567", true}, {"01761234567", true}, {"0136", true},    {"00152 1", true},
        {"00177", true},        {"0159", true},        {"0150 1", false}, {"030 1234", false},
        {"+49 171", false},     {" 0171", false},      {"", false},       {"017", false},
    };
    for (const auto& [number, mobile] : cases)
        EXPECT_EQ(TBDTAppManager::IsHandyNummer(number), mobile) << number.toStdString();
}

TEST(BDTAppManager, ImportFileKinds)
{
    // Upper and lower case are treated alike, and a folder in front of the name does no harm.
    for (const char* name : {"a.bdt", "A.GDT", "x/y.Ldt", "p.inf", "p.TMP"})
        EXPECT_TRUE(BDTAppManagerUtils::IsImportFile(name)) << name;
    // Only the last ending counts, so "a.bdt.bak" is refused, and "bdt" without a dot is a name
    // without an ending.
    for (const char* name : {"a.txt", "bdt", "a.bdt.bak", "a.xdt", ""})
        EXPECT_FALSE(BDTAppManagerUtils::IsImportFile(name)) << name;
}
