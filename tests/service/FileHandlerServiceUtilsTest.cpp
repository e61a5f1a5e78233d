#include "service/FileHandlerServiceUtils.h"

#include "core/ContentDigest.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/TableUtils.h"
#include "persistence/StreamClassesRecordIO.h"
#include "persistence/TableFileCheck.h"
#include "platform/Clock.h"
#include "service/MyApplicationServiceUtils.h"

#include "tests/service/ServiceGlobalsSupport.h"
#include "tests/support/HeldFolderSync.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using ServiceTestSupport::Tables;

namespace {

const QStringList AllFiles = {
    QStringLiteral("BefundJobs.bin"),         QStringLiteral("Connections.bin"),
    QStringLiteral("DailyRestarter.bin"),     QStringLiteral("Mandanten.bin"),
    QStringLiteral("Patienten.bin"),          QStringLiteral("ReceiveJobs.bin"),
    QStringLiteral("ReceiverBefundJobs.bin"), QStringLiteral("ReceiverMandanten.bin"),
    QStringLiteral("ReceiverPatienten.bin"),  QStringLiteral("SendJobs.bin"),
    QStringLiteral("ServiceOptions.bin"),     QStringLiteral("Teilnehmer.bin"),
};

class FileHandlerServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(MyApplicationServiceManager->CheckFolder()); }

    static QString Database() { return FolderDefs::DatabaseFolder; }
    static QString File(const QString& Name) { return Database() + QLatin1Char('/') + Name; }
    // The table files in the database folder, by name.
    static QStringList Files()
    {
        return QDir(Database()).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    }
    static void RemoveFiles()
    {
        for (const QString& name : Files())
            QFile::remove(File(name));
    }

    ServiceTestSupport::TServiceGlobals Globals;
};

} // namespace

TEST_F(FileHandlerServiceTest, AFirstStartHasOnePracticeAndSavesOnlyWhatChanged)
{
    FileHandlerService->LoadClasses();
    EXPECT_TRUE(FileHandlerService->DamagedFiles().isEmpty());
    EXPECT_EQ(Mandanten->Count(), 1);
    EXPECT_EQ(ServiceOptions->MacAddress(), WMisc::GetMACAddress());
    EXPECT_FALSE(ServiceOptions->MacAddress().isEmpty());
    EXPECT_TRUE(FileHandlerService->IsClassesChanged());

    FileHandlerService->SaveClasses();
    EXPECT_EQ(Files(), QStringList({QStringLiteral("Mandanten.bin"), QStringLiteral("ServiceOptions.bin")}));
    EXPECT_FALSE(FileHandlerService->IsClassesChanged());

    // Nothing changed since: no file is written again.
    RemoveFiles();
    FileHandlerService->SaveClasses();
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(FileHandlerServiceTest, TheTwelveObjectsComeBackAsTheyWereSaved)
{
    FileHandlerService->LoadClasses();
    QByteArrayList ids;
    for (const auto& [name, table] : Tables()) {
        auto* row = static_cast<TIDCollectionItem*>(table->Add());
        ids.append(row->ID());
    }
    // A connection that ended: one left open is ended at the next start.
    Connections->GetItem(0)->SetConnectEnd(TestSupport::DateTime(2024, 3, 5, 4, 0, 0));
    ServiceOptions->SetPfadVomKIS(QStringLiteral("/srv/kis/befunde"));
    const QByteArray identity = ServiceOptions->IdentityID();
    DailyRestarter->SetLastRestart(TestSupport::DateTime(2024, 3, 5, 4, 20, 30));
    FileHandlerService->SaveClasses();
    EXPECT_EQ(Files(), AllFiles);

    ServiceTestSupport::TServiceGlobals::Recreate();
    FileHandlerService->LoadClasses();
    EXPECT_TRUE(FileHandlerService->DamagedFiles().isEmpty());
    int i = 0;
    for (const auto& [name, table] : Tables()) {
        // The practice table also holds the practice of the first start.
        const int count = name == QLatin1String("Mandanten.bin") ? 2 : 1;
        ASSERT_EQ(table->Count(), count) << name.toStdString();
        EXPECT_EQ(static_cast<TIDCollectionItem*>(table->GetItem(count - 1))->ID(), ids[i++])
            << name.toStdString();
    }
    EXPECT_EQ(ServiceOptions->PfadVomKIS(), QStringLiteral("/srv/kis/befunde"));
    EXPECT_EQ(ServiceOptions->IdentityID(), identity);
    EXPECT_EQ(DailyRestarter->LastRestart(), TestSupport::DateTime(2024, 3, 5, 4, 20, 30));
    EXPECT_FALSE(FileHandlerService->IsClassesChanged());
}

// A partner connection the last run did not see end (the service stopped or
// died while it was open) is ended at the next start, and saved so; one that
// ended keeps its end.
TEST_F(FileHandlerServiceTest, AConnectionTheLastRunLeftOpenIsEndedAtTheNextStart)
{
    FileHandlerService->LoadClasses();
    const double begin = TestSupport::DateTime(2024, 3, 5, 8, 0, 0);
    const double ended = TestSupport::DateTime(2024, 3, 5, 9, 0, 0);
    TConnection* closed = Connections->Add();
    closed->SetConnectBegin(begin);
    closed->SetConnectEnd(ended);
    TConnection* open = Connections->Add();
    open->SetConnectBegin(begin);
    const QByteArray openID = open->ID();
    const QByteArray closedID = closed->ID();
    FileHandlerService->SaveClasses();

    ServiceTestSupport::TServiceGlobals::Recreate();
    const double start = Clock::Now();
    FileHandlerService->LoadClasses();
    ASSERT_EQ(Connections->Count(), 2);
    EXPECT_EQ(Connections->ConnectionOfID(closedID)->ConnectEnd(), ended);
    EXPECT_GE(Connections->ConnectionOfID(openID)->ConnectEnd(), start);
    EXPECT_TRUE(FileHandlerService->IsClassesChanged());
    FileHandlerService->SaveClasses();

    ServiceTestSupport::TServiceGlobals::Recreate();
    FileHandlerService->LoadClasses();
    EXPECT_GE(Connections->ConnectionOfID(openID)->ConnectEnd(), start);
    EXPECT_FALSE(FileHandlerService->IsClassesChanged());
}

// The identity and the own key of a first start are kept from then on, also
// where no MAC address marks the options changed.
TEST_F(FileHandlerServiceTest, AFirstStartKeepsItsIdentityAndKeyWithoutAMacAddress)
{
    WMisc::SetMACAddressQuery([] { return QByteArray(); });
    WMisc::ClearMACAddressCache();
    FileHandlerService->LoadClasses();
    const QByteArray identity = ServiceOptions->IdentityID();
    const QString key = ServiceOptions->MeinSchlüssel();
    EXPECT_TRUE(ServiceOptions->Changed);
    FileHandlerService->SaveClasses();
    ServiceTestSupport::TServiceGlobals::Recreate();
    FileHandlerService->LoadClasses();
    WMisc::SetMACAddressQuery(nullptr);
    WMisc::ClearMACAddressCache();
    EXPECT_EQ(ServiceOptions->IdentityID(), identity);
    EXPECT_EQ(ServiceOptions->MeinSchlüssel(), key);
    EXPECT_FALSE(ServiceOptions->Changed);
}

TEST_F(FileHandlerServiceTest, AMovedInstallationTakesTheNewMachinesAddress)
{
    ServiceOptions->SetMacAddress("AABBCCDDEEFF");
    ASSERT_TRUE(ServiceOptions->SaveToFile(File(QStringLiteral("ServiceOptions.bin"))));
    ServiceTestSupport::TServiceGlobals::Recreate();
    FileHandlerService->LoadClasses();
    EXPECT_EQ(ServiceOptions->MacAddress(), WMisc::GetMACAddress());
    EXPECT_TRUE(ServiceOptions->Changed);
}

TEST_F(FileHandlerServiceTest, ADamagedFileCostsOnlyItsOwnDataAndIsReportedAtEveryStart)
{
    // Written once, cut short: what a crash of an unsafe writer would leave.
    FileHandlerService->LoadClasses();
    Teilnehmers->Add();
    FileHandlerService->SaveClasses();
    const QByteArray whole = TestSupport::ReadFile(File(QStringLiteral("Teilnehmer.bin")));
    ASSERT_GT(whole.size(), 20);
    RemoveFiles();
    ServiceTestSupport::TServiceGlobals::Recreate();

    struct Case
    {
        const char* file;
        QByteArray bytes;
    };
    const Case cases[] = {
        // An end position that cannot be right: before the record's own four bytes.
        {"ServiceOptions.bin", TestSupport::Hex("ff ff ff ff 01 02 03 04 05 06 07 08 09 0a 0b 0c")},
        {"DailyRestarter.bin", TestSupport::Hex("00 00 00 00 01 02 03")},
        {"Mandanten.bin", TestSupport::Hex("ff ff 00 00 01 02 03")},
        {"SendJobs.bin", TestSupport::Hex("01 00 00 00  ff ff ff ff 01 02 03 04")},
        {"Teilnehmer.bin", whole.left(whole.size() - 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = File(QString::fromLatin1(c.file));
        ASSERT_TRUE(TestSupport::WriteFile(file, c.bytes));
        TProtocolCapture protocol;
        FileHandlerService->LoadClasses();

        EXPECT_EQ(FileHandlerService->DamagedFiles(), QStringList{file});
        EXPECT_FALSE(SpeicherManager->GlobalApplicationError);
        const QStringList aside = FileHandlerService->SetAsideFiles();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(aside.first().startsWith(file + QStringLiteral(".unreadable-")));
        EXPECT_EQ(TestSupport::ReadFile(aside.first()), c.bytes);
        const QString told = TFileHandlerService::SetAsideText(aside.first());
        EXPECT_TRUE(told.contains(file) && told.contains(aside.first()));
        EXPECT_EQ(protocol.Texts(ptError).filter(told).size(), 1);
        // The practice table gets no new practice in place of its lost rows.
        EXPECT_EQ(Mandanten->Count(), QByteArray(c.file) == "Mandanten.bin" ? 0 : 1);

        // Every table is saved, the damaged one afresh; the kept file stays as it was.
        for (const auto& [table, object] : Tables())
            object->Add();
        ServiceOptions->Change();
        DailyRestarter->Change();
        FileHandlerService->SaveClasses();
        EXPECT_EQ(Files(), AllFiles);
        EXPECT_FALSE(FileHandlerService->IsClassesChanged());
        EXPECT_EQ(TestSupport::ReadFile(aside.first()), c.bytes);

        // The next start loads the new file and says again what lies aside.
        ServiceTestSupport::TServiceGlobals::Recreate();
        protocol.Clear();
        FileHandlerService->LoadClasses();
        EXPECT_TRUE(FileHandlerService->DamagedFiles().isEmpty());
        EXPECT_EQ(FileHandlerService->SetAsideFiles(), aside);
        EXPECT_EQ(protocol.Texts(ptError).filter(told).size(), 1);

        // Until the operator removes it.
        ASSERT_TRUE(QFile::remove(aside.first()));
        RemoveFiles();
        ServiceTestSupport::TServiceGlobals::Recreate();
        protocol.Clear();
        FileHandlerService->LoadClasses();
        EXPECT_TRUE(FileHandlerService->SetAsideFiles().isEmpty());
        EXPECT_TRUE(protocol.Texts(ptError).isEmpty());
        ServiceTestSupport::TServiceGlobals::Recreate();
    }
}

TEST_F(FileHandlerServiceTest, UnreadableOptionsAreToldAndNeitherReplacedNorMarkedForSaving)
{
    const QString options = File(QStringLiteral("ServiceOptions.bin"));
    const QByteArray garbage = TestSupport::Hex("ff ff ff ff 01 02 03 04 05 06 07 08");
    const auto setAside = [&] {
        return QDir(Database()).entryList({QStringLiteral("ServiceOptions.bin.unreadable-*")}, QDir::Files);
    };
    const struct
    {
        const char* Case;
        std::function<void()> Prepare;
        bool Unreadable;
    } cases[] = {
        {"a fresh installation", [] {}, false},
        {"garbage in the file", [&] { ASSERT_TRUE(TestSupport::WriteFile(options, garbage)); }, true},
        // The next start, after the last one set the file aside.
        {"only the set-aside copy",
         [&] {
             ASSERT_TRUE(TestSupport::WriteFile(options, garbage));
             FileHandlerService->LoadClasses();
             ASSERT_FALSE(QFileInfo::exists(options));
             ServiceTestSupport::TServiceGlobals::Recreate();
         },
         true},
        // The operator restored the file from a backup.
        {"a restored file beside the copy",
         [&] {
             ASSERT_TRUE(TestSupport::WriteFile(options + QStringLiteral(".unreadable-20240305"), garbage));
             TServiceOptions restored;
             ASSERT_TRUE(restored.SaveToFile(options));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        for (const QString& name : QDir(Database()).entryList(QDir::Files))
            QFile::remove(File(name));
        ServiceTestSupport::TServiceGlobals::Recreate();
        c.Prepare();
        FileHandlerService->LoadClasses();
        EXPECT_EQ(FileHandlerService->OptionsUnreadable(), c.Unreadable);
        if (!c.Unreadable)
            continue;
        EXPECT_FALSE(ServiceOptions->Changed);
        const QString told = FileHandlerService->OptionsUnreadableText();
        ASSERT_EQ(setAside().size(), 1);
        EXPECT_TRUE(told.contains(options)) << told.toStdString();
        EXPECT_TRUE(told.contains(File(setAside().first()))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("aus einer Sicherung wieder her"))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("neue Installation"))) << told.toStdString();
        // A save writes no options in place of the operator's.
        FileHandlerService->SaveClasses();
        EXPECT_FALSE(QFileInfo::exists(options));
    }
    for (const QString& name : QDir(Database()).entryList(QDir::Files))
        QFile::remove(File(name));
}

TEST_F(FileHandlerServiceTest, LeftoversOfInterruptedSavesHandOversAndFilingsAreTidiedAtStart)
{
    const QString kis = QDir::cleanPath(Database() + QStringLiteral("/../KIS"));
    const QString ldt = QDir::cleanPath(Database() + QStringLiteral("/../Ablage/LDT"));
    const QString pdf = QDir::cleanPath(Database() + QStringLiteral("/../Ablage/PDF"));
    ASSERT_TRUE(QDir().mkpath(kis) && QDir().mkpath(ldt) && QDir().mkpath(pdf));
    ASSERT_TRUE(QDir().mkpath(Database() + QStringLiteral("/VonPraxis")));
    const QString stored = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    const QString waiting = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");
    FileHandlerService->LoadClasses();
    ServiceOptions->SetPfadZumKIS(kis);
    ServiceOptions->SetLDTAblageFolder(ldt);
    ServiceOptions->SetPDFAblageFolder(pdf);
    ReceiveJobs->Add()->SetID(stored.toLatin1());
    FileHandlerService->SaveClasses();
    ServiceTestSupport::TServiceGlobals::Recreate();

    struct Case
    {
        QString file;
        bool kept;
    };
    const Case cases[] = {
        {Database() + QStringLiteral("/.SendJobs.bin.k2x9q0m1.tmp"), false},
        {Database() + QStringLiteral("/VonPraxis/.") + stored + QStringLiteral(".bin.3hz81.tmp"), false},
        {kis + QStringLiteral("/.") + stored + QStringLiteral(".xml.1a2b3c.tmp"), false},
        {kis + QStringLiteral("/..") + waiting + QStringLiteral(".part.zz9.tmp"), false},
        // Not of the service's own pattern.
        {Database() + QStringLiteral("/SendJobs.bin.tmp"), true},
        {Database() + QStringLiteral("/.SendJobs.bin.K2X9.tmp"), true},
        {kis + QStringLiteral("/.befund.txt.1a2b3c.tmp"), true},
        {kis + QStringLiteral("/") + waiting + QStringLiteral(".xml"), true},
        // Staged for an order whose receive job is not stored: it was never
        // acknowledged, and its redelivery stages it anew.
        {kis + QStringLiteral("/.") + waiting + QStringLiteral(".part"), false},
        // A fetched result cut off while it was filed; the practice's
        // software's own files in the result folders stay.
        {ldt + QStringLiteral("/.A1000 (2).ldt.q81x.tmp"), false},
        {pdf + QStringLiteral("/.A1000.PDF.7y2.tmp"), false},
        {pdf + QStringLiteral("/.A1000.ldt.7y2.tmp"), true},
        {ldt + QStringLiteral("/.A1000.ldt.tmp"), true},
        {pdf + QStringLiteral("/.archiv.dat.7y2.tmp"), true},
        {pdf + QStringLiteral("/A1000.pdf"), true},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(TestSupport::WriteFile(c.file, c.file.toUtf8()));
    // A result with a long name, cut off while it was filed: its temporary
    // name is the one a write of it makes.
    QString longResult;
    {
        FileSystem::TAtomicFile writing(pdf + QLatin1Char('/') + QString(90, QLatin1Char('x')) +
                                        QStringLiteral(".pdf"));
        ASSERT_TRUE(writing.Open());
        const QStringList temporary =
            QDir(pdf).entryList({QStringLiteral(".x*")}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(temporary.size(), 1);
        longResult = pdf + QLatin1Char('/') + temporary.first();
    }
    ASSERT_TRUE(TestSupport::WriteFile(longResult, "%PDF"));
    // Staged for a stored receive job: only its hand-over was left.
    const QByteArray order = "<order/>";
    ASSERT_TRUE(TestSupport::WriteFile(kis + QStringLiteral("/.") + stored + QStringLiteral(".part"), order));

    FileHandlerService->LoadClasses();
    for (const Case& c : cases) {
        EXPECT_EQ(QFileInfo::exists(c.file), c.kept) << c.file.toStdString();
        if (c.kept) {
            EXPECT_EQ(TestSupport::ReadFile(c.file), c.file.toUtf8()) << c.file.toStdString();
        }
    }
    EXPECT_FALSE(QFileInfo::exists(longResult)) << longResult.toStdString();
    EXPECT_FALSE(QFileInfo::exists(kis + QStringLiteral("/.") + stored + QStringLiteral(".part")));
    EXPECT_EQ(TestSupport::ReadFile(kis + QStringLiteral("/") + stored + QStringLiteral(".xml")), order);
    EXPECT_EQ(ReceiveJobs->Count(), 1);
}

// One folder for both kinds of result: the leftovers of either go, the
// practice software's own files stay.
TEST_F(FileHandlerServiceTest, LeftoversInOneFolderForBothKindsOfResultAreTidiedAtStart)
{
    const QString results = QDir::cleanPath(Database() + QStringLiteral("/../Ablage"));
    ASSERT_TRUE(QDir().mkpath(results));
    FileHandlerService->LoadClasses();
    ServiceOptions->SetLDTAblageFolder(results);
    ServiceOptions->SetPDFAblageFolder(results + QLatin1Char('/'));
    FileHandlerService->SaveClasses();
    ServiceTestSupport::TServiceGlobals::Recreate();

    const struct
    {
        const char* name;
        bool kept;
    } cases[] = {{".A1000.ldt.q81x.tmp", false},
                 {".A1000.PDF.7y2.tmp", false},
                 {".befund.txt.1a2b3c.tmp", true},
                 {"A1000.pdf", true}};
    for (const auto& c : cases)
        ASSERT_TRUE(TestSupport::WriteFile(results + QLatin1Char('/') + QLatin1String(c.name), c.name));
    FileHandlerService->LoadClasses();
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(results + QLatin1Char('/') + QLatin1String(c.name)), c.kept) << c.name;
}

TEST_F(FileHandlerServiceTest, ATableThatCouldNotBeSavedIsSavedAtTheNextCall)
{
    FileHandlerService->LoadClasses();
    Patienten->Add();
    // A folder in the file's place: the new file cannot be put there.
    ASSERT_TRUE(QDir().mkpath(File(QStringLiteral("Patienten.bin"))));
    FileHandlerService->SaveClasses();
    EXPECT_TRUE(Patienten->Changed);
    EXPECT_TRUE(QFileInfo(File(QStringLiteral("Mandanten.bin"))).isFile());
    EXPECT_TRUE(QFileInfo(File(QStringLiteral("ServiceOptions.bin"))).isFile());

    ASSERT_TRUE(QDir(File(QStringLiteral("Patienten.bin"))).removeRecursively());
    FileHandlerService->SaveClasses();
    EXPECT_FALSE(Patienten->Changed);
    EXPECT_TRUE(QFileInfo(File(QStringLiteral("Patienten.bin"))).isFile());
}

namespace {

// The receive journal is taken in at start record by record, each whole or
// not at all, a row journaled twice stays one row, and the journal is gone
// once the tables are saved.
TEST_F(FileHandlerServiceTest, TheReceiveJournalIsTakenInWholeRecordsOnceAndThenRemoved)
{
    TReceiveJob first(nullptr);
    first.SetAuftragsnummer("1");
    TReceiveJob second(nullptr);
    second.SetAuftragsnummer("2");
    TPatient patient(nullptr);
    patient.SetNachname("Meier");
    using Journal = TFileHandlerService;
    TTableJournal journal(FileHandlerService->GetReceiveJournalFile());
    ASSERT_TRUE(journal.Append(TTableJournal::Pack({{Journal::JournalReceiveJob, first.SaveToString()}})));
    // Its checksum holds, but one of its rows does not read.
    ASSERT_TRUE(journal.Append(TTableJournal::Pack({{Journal::JournalReceiveJob, second.SaveToString()},
                                                    {Journal::JournalReceiverPatient, "kein Datensatz"}})));
    ASSERT_TRUE(
        journal.Append(TTableJournal::Pack({{Journal::JournalReceiveJob, second.SaveToString()}, {9, {}}})));
    first.SetAuftragsnummer("1-neu");
    ASSERT_TRUE(journal.Append(TTableJournal::Pack({{Journal::JournalReceiverPatient, patient.SaveToString()},
                                                    {Journal::JournalReceiveJob, first.SaveToString()}})));

    TProtocolCapture protocol;
    FileHandlerService->LoadClasses();
    ASSERT_EQ(ReceiveJobs->Count(), 1);
    EXPECT_EQ(ReceiveJobs->GetItem(0)->ID(), first.ID());
    EXPECT_EQ(ReceiveJobs->GetItem(0)->Auftragsnummer(), QByteArray("1-neu")) << "the later record counts";
    ASSERT_EQ(ReceiverPatienten->Count(), 1);
    EXPECT_EQ(ReceiverPatienten->GetItem(0)->Nachname(), QByteArray("Meier"));
    EXPECT_EQ(protocol.Texts(ptError).filter(QStringLiteral("nicht lesbar und wird übergangen")).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(FileHandlerService->GetReceiveJournalFile()));
    TReceiveJobs saved;
    ASSERT_TRUE(saved.LoadFromFile(File(QStringLiteral("ReceiveJobs.bin"))));
    EXPECT_EQ(saved.Count(), 1);
    EXPECT_FALSE(ReceiveJobs->Changed);
}

// A journal whose last record was cut short or damaged gives the records
// before it, and the protocol says how much was left out.
TEST_F(FileHandlerServiceTest, AJournalsTornOrDamagedTailIsLeftOutAndReported)
{
    const struct
    {
        const char* Name;
        std::function<void(QByteArray&)> Spoil;
    } cases[] = {
        {"cut short", [](QByteArray& Bytes) { Bytes.chop(3); }},
        {"damaged", [](QByteArray& Bytes) { Bytes[Bytes.size() - 1] = char(Bytes.back() ^ 0x20); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(FileHandlerService->GetReceiveJournalFile());
        QFile::remove(File(QStringLiteral("Patienten.bin")));
        Patienten->Clear();
        std::vector<QByteArray> ids;
        {
            TTableJournal journal(FileHandlerService->GetReceiveJournalFile());
            for (int i = 0; i < 3; ++i) {
                TPatient patient(nullptr);
                patient.SetNachname("Teil-" + QByteArray::number(i));
                ids.push_back(patient.ID());
                ASSERT_TRUE(journal.Append(
                    TTableJournal::Pack({{TFileHandlerService::JournalPatient, patient.SaveToString()}})));
            }
        }
        QByteArray bytes;
        ASSERT_TRUE(FileSystem::ReadWholeFile(FileHandlerService->GetReceiveJournalFile(), bytes));
        c.Spoil(bytes);
        ASSERT_TRUE(TestSupport::WriteFile(FileHandlerService->GetReceiveJournalFile(), bytes));

        TProtocolCapture protocol;
        FileHandlerService->LoadClasses();
        ASSERT_EQ(Patienten->Count(), 2);
        EXPECT_NE(Patienten->PatientOfID(ids[0]), nullptr);
        EXPECT_NE(Patienten->PatientOfID(ids[1]), nullptr);
        EXPECT_EQ(protocol.Texts(ptWarning).filter(QStringLiteral("am Ende sind unvollständig")).size(), 1);
        TPatienten saved;
        ASSERT_TRUE(saved.LoadFromFile(File(QStringLiteral("Patienten.bin"))));
        EXPECT_EQ(saved.Count(), 2);
        EXPECT_FALSE(QFileInfo::exists(FileHandlerService->GetReceiveJournalFile()));
    }
}

} // namespace

namespace {

using TestSupport::TurnUntil;

// The temporary files of unfinished writes of the database file Name.
int Unfinished(const QString& Name)
{
    int count = 0;
    for (const QString& entry : QDir(FolderDefs::DatabaseFolder).entryList(QDir::Files | QDir::Hidden))
        count += FileSystem::TemporaryTarget(entry) == Name;
    return count;
}

// The size of the temporary file of an unfinished save; -1 for none.
qint64 UnfinishedBytes(const QString& Name)
{
    for (const QFileInfo& entry : QDir(FolderDefs::DatabaseFolder).entryInfoList(QDir::Files | QDir::Hidden))
        if (FileSystem::TemporaryTarget(entry.fileName()) == Name)
            return entry.size();
    return -1;
}

// The save in slices of the save timer, a few bytes a turn.
class SlicedSaveTest : public FileHandlerServiceTest
{
protected:
    void SetUp() override
    {
        FileHandlerServiceTest::SetUp();
        FileHandlerService->LoadClasses();
        FileHandlerService->SetSaveSliceBytes(64);
    }

    static void AddRows(TStreamableCollection* Table, int Count)
    {
        for (int i = 0; i < Count; ++i)
            Table->Add();
    }
    // Starts a save and runs it until the table's file is being written.
    static bool StartAndWaitUntilWriting(const QString& Name)
    {
        FileHandlerService->StartSaveClasses();
        return TurnUntil([&Name] { return Unfinished(Name) > 0; });
    }
    // Starts a save and runs it until the table is being staged.
    static bool StartAndWaitUntilStaging(const TStreamableCollection* Table)
    {
        FileHandlerService->StartSaveClasses();
        return TurnUntil([Table] { return FileHandlerService->SavingTable() == Table; });
    }
    static bool RunToItsEnd()
    {
        return TurnUntil([] { return !FileHandlerService->IsSaving(); });
    }
    template <class Table> static int SavedRows(const QString& Name)
    {
        Table saved;
        return saved.LoadFromFile(File(Name)) ? saved.Count() : -1;
    }
};

} // namespace

TEST_F(SlicedSaveTest, WritesTheFilesASaveInOneGoWrites)
{
    for (const auto& [name, table] : Tables())
        AddRows(table, 20);
    DailyRestarter->SetLastRestart(TestSupport::DateTime(2024, 3, 5, 4, 20, 30));
    FileHandlerService->StartSaveClasses();
    EXPECT_TRUE(FileHandlerService->IsSaving());
    EXPECT_TRUE(Files().isEmpty()) << "the save goes on after the call";
    ASSERT_TRUE(RunToItsEnd());
    EXPECT_FALSE(FileHandlerService->IsClassesChanged());
    ASSERT_EQ(Files(), AllFiles);
    QHash<QString, QByteArray> sliced;
    for (const QString& name : AllFiles)
        sliced[name] = TestSupport::ReadFile(File(name));

    for (const auto& [name, table] : Tables())
        table->Change();
    ServiceOptions->Change();
    DailyRestarter->Change();
    FileHandlerService->SaveClasses();
    for (const QString& name : AllFiles)
        EXPECT_EQ(TestSupport::ReadFile(File(name)), sliced[name]) << name.toStdString();
    // Each file, the options and the restarter's settings too, beside its
    // check, and nothing else left behind.
    EXPECT_EQ(QDir(Database()).entryList(QDir::Files | QDir::Hidden).size(), 2 * AllFiles.size());
    for (const QString& name : AllFiles)
        EXPECT_TRUE(QFileInfo::exists(TableFileCheck::CheckFileOf(File(name)))) << name.toStdString();
}

TEST_F(SlicedSaveTest, AChangeAfterTheSnapshotIsSavedByTheNextSave)
{
    AddRows(SendJobs, 100);
    ASSERT_TRUE(StartAndWaitUntilWriting(QStringLiteral("SendJobs.bin")));
    SendJobs->Add();
    SendJobs->GetItem(0)->SetAuftragsnummer("4711");
    EXPECT_TRUE(FileHandlerService->IsClassesChanged());
    ASSERT_TRUE(RunToItsEnd());
    // The file holds the snapshot; the table stays changed.
    EXPECT_EQ(SavedRows<TSendJobs>(QStringLiteral("SendJobs.bin")), 100);
    EXPECT_TRUE(SendJobs->Changed);
    EXPECT_TRUE(FileHandlerService->IsClassesChanged());

    FileHandlerService->StartSaveClasses();
    ASSERT_TRUE(RunToItsEnd());
    TSendJobs saved;
    ASSERT_TRUE(saved.LoadFromFile(File(QStringLiteral("SendJobs.bin"))));
    EXPECT_EQ(saved.Count(), 101);
    EXPECT_EQ(saved.GetItem(0)->Auftragsnummer(), QByteArray("4711"));
    EXPECT_FALSE(FileHandlerService->IsClassesChanged());
}

// Asked again while a save is under way (the timer's next tick, a client's
// change), the table being written is not staged a second time; the save
// asked for follows and takes what changed meanwhile.
TEST_F(SlicedSaveTest, ASaveAskedForWhileOneIsUnderWayFollowsIt)
{
    AddRows(SendJobs, 100);
    ASSERT_TRUE(StartAndWaitUntilWriting(QStringLiteral("SendJobs.bin")));
    SendJobs->Add();
    FileHandlerService->StartSaveClasses();
    int most = 0;
    ASSERT_TRUE(TurnUntil([&most] {
        most = std::max(most, Unfinished(QStringLiteral("SendJobs.bin")));
        return !FileHandlerService->IsSaving();
    }));
    EXPECT_EQ(most, 1);
    EXPECT_EQ(SavedRows<TSendJobs>(QStringLiteral("SendJobs.bin")), 101);
    EXPECT_FALSE(FileHandlerService->IsClassesChanged());
}

// The send pass saves its table itself, in one go, before orders leave: an
// older snapshot, or one staged partly before that save, must not take that
// file's place, whether the save came while the table was staged or written.
TEST_F(SlicedSaveTest, ATableSavedMeanwhileIsNotPutBackToTheSnapshot)
{
    for (const bool written : {false, true}) {
        AddRows(SendJobs, 100);
        ASSERT_TRUE(written ? StartAndWaitUntilWriting(QStringLiteral("SendJobs.bin"))
                            : StartAndWaitUntilStaging(SendJobs));
        // A row staged already changes; the count stays.
        SendJobs->GetItem(0)->SetAuftragsnummer(written ? "written" : "staged");
        ASSERT_TRUE(SendJobs->SaveToFile(FileHandlerService->GetSendJobsBinFile()));
        const QByteArray saved = TestSupport::ReadFile(File(QStringLiteral("SendJobs.bin")));
        ASSERT_TRUE(RunToItsEnd());
        EXPECT_EQ(TestSupport::ReadFile(File(QStringLiteral("SendJobs.bin"))), saved) << written;
        EXPECT_EQ(Unfinished(QStringLiteral("SendJobs.bin")), 0);
        EXPECT_FALSE(FileHandlerService->IsClassesChanged());
    }
}

// A save in one go (a stop, a restart, the result manager before it removes
// its sources) finishes the one under way and saves everything else at once,
// whether the table under way is still staged, being written, or written
// whole and waiting for its sync.
TEST_F(SlicedSaveTest, ASaveInOneGoFinishesTheOneUnderWay)
{
    enum TMoment { Staging, Writing, Written };
    for (const TMoment moment : {Staging, Writing, Written}) {
        const bool written = moment != Staging;
        AddRows(SendJobs, 100);
        AddRows(ReceiveJobs, 100);
        const qint64 bytes = SendJobs->SaveToString().size();
        ASSERT_TRUE(written ? StartAndWaitUntilWriting(QStringLiteral("SendJobs.bin"))
                            : StartAndWaitUntilStaging(SendJobs));
        if (moment == Written) {
            ASSERT_TRUE(
                TurnUntil([bytes] { return UnfinishedBytes(QStringLiteral("SendJobs.bin")) >= bytes; }));
        }
        SendJobs->Add();
        FileHandlerService->SaveClasses();
        EXPECT_FALSE(FileHandlerService->IsSaving());
        EXPECT_FALSE(FileHandlerService->IsClassesChanged());
        EXPECT_EQ(SavedRows<TSendJobs>(QStringLiteral("SendJobs.bin")), SendJobs->Count()) << written;
        EXPECT_EQ(SavedRows<TReceiveJobs>(QStringLiteral("ReceiveJobs.bin")), ReceiveJobs->Count());
        EXPECT_EQ(Unfinished(QStringLiteral("SendJobs.bin")), 0);
    }
}

// The check of a file finished at once, part of it still to be written,
// sums every byte: the table loads at the next start, not set aside.
TEST_F(SlicedSaveTest, AFileFinishedAtOnceIsCheckedWhole)
{
    AddRows(SendJobs, 100);
    const QString file = File(QStringLiteral("SendJobs.bin"));
    ASSERT_TRUE(StartAndWaitUntilWriting(QStringLiteral("SendJobs.bin")));
    ASSERT_LT(UnfinishedBytes(QStringLiteral("SendJobs.bin")), SendJobs->SaveToString().size());
    FileHandlerService->SaveClasses();
    TableFileCheck::TCheck check;
    ASSERT_EQ(TableFileCheck::Read(file, check), TableFileCheck::TReadResult::Read);
    EXPECT_EQ(check.Written, TableFileCheck::SumOf(TestSupport::ReadFile(file)));
    const QByteArray saved = SendJobs->SaveToString();
    ServiceTestSupport::RestartFromFiles();
    EXPECT_TRUE(FileHandlerService->DamagedFiles().isEmpty());
    EXPECT_EQ(SendJobs->SaveToString(), saved);
}

// Rows are staged over several turns; a change in between (here one that
// moves rows) may make the rows staged so far wrong, so the table is staged
// anew and the file is what the table held after the change.
TEST_F(SlicedSaveTest, ATableThatChangesWhileItIsStagedIsStagedAnew)
{
    AddRows(SendJobs, 100);
    ASSERT_TRUE(StartAndWaitUntilStaging(SendJobs));
    QCoreApplication::processEvents();
    ASSERT_EQ(Unfinished(QStringLiteral("SendJobs.bin")), 0) << "still staging";
    const QByteArray moved = SendJobs->GetItem(51)->ID();
    SendJobs->Delete(50);
    SendJobs->GetItem(0)->SetAuftragsnummer("4711");
    ASSERT_TRUE(RunToItsEnd());
    EXPECT_FALSE(SendJobs->Changed);
    TSendJobs saved;
    ASSERT_TRUE(saved.LoadFromFile(File(QStringLiteral("SendJobs.bin"))));
    ASSERT_EQ(saved.Count(), 99);
    EXPECT_EQ(saved.GetItem(0)->Auftragsnummer(), QByteArray("4711"));
    EXPECT_EQ(saved.GetItem(50)->ID(), moved);
    for (int i = 0; i < saved.Count(); ++i)
        EXPECT_EQ(saved.GetItem(i)->ID(), SendJobs->GetItem(i)->ID()) << i;
}

// A table that changes at every turn is staged in one turn after a few fresh
// starts: its save ends all the same, with a state the table had.
TEST_F(SlicedSaveTest, ATableThatChangesAllTheTimeIsSavedAllTheSame)
{
    AddRows(SendJobs, 100);
    FileHandlerService->StartSaveClasses();
    QByteArrayList numbers;
    ASSERT_TRUE(TurnUntil([&numbers] {
        if (FileHandlerService->SavingTable() == SendJobs) {
            numbers.append(QByteArray::number(numbers.size()));
            SendJobs->GetItem(99)->SetAuftragsnummer(numbers.last());
        }
        return !FileHandlerService->IsSaving();
    }));
    TSendJobs saved;
    ASSERT_TRUE(saved.LoadFromFile(File(QStringLiteral("SendJobs.bin"))));
    ASSERT_EQ(saved.Count(), 100);
    EXPECT_TRUE(numbers.contains(saved.GetItem(99)->Auftragsnummer()));
    EXPECT_TRUE(SendJobs->Changed) << "changed after its snapshot";
}

// A large order's row is written once: the stagings of its table that start
// anew as the table changes meanwhile, and the next save, copy it instead.
TEST_F(SlicedSaveTest, ALargeRowIsWrittenOnceHoweverOftenItsTableIsStaged)
{
    // Each turn stages the large row, or the rest of the rows.
    FileHandlerService->SetSaveSliceBytes(256 * 1024);
    AddRows(SendJobs, 100);
    SendJobs->GetItem(0)->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(QByteArray(1024 * 1024, 'x'));
    const qint64 large = SendJobs->GetItem(0)->SaveToString().size();
    const qint64 before = StreamClassesRecordIO::TRecordWriter::BytesWritten();
    // A row behind it changes at every turn of the first save.
    int turns = 0;
    FileHandlerService->StartSaveClasses();
    ASSERT_TRUE(TurnUntil([&turns] {
        if (FileHandlerService->SavingTable() == SendJobs)
            SendJobs->GetItem(99)->SetAuftragsnummer(QByteArray::number(++turns));
        return !FileHandlerService->IsSaving();
    }));
    ASSERT_TRUE(SendJobs->Changed);
    FileHandlerService->StartSaveClasses();
    ASSERT_TRUE(RunToItsEnd());
    EXPECT_LT(StreamClassesRecordIO::TRecordWriter::BytesWritten() - before, 2 * large);
    EXPECT_EQ(TestSupport::ReadFile(File(QStringLiteral("SendJobs.bin"))), SendJobs->SaveToString());
    EXPECT_FALSE(FileHandlerService->IsClassesChanged());
}

TEST_F(SlicedSaveTest, ATableWhoseFileCannotBeWrittenStaysChangedForTheNextSave)
{
    // A folder in the file's place, there before the save or put there while
    // the slices are written.
    for (const bool whileWriting : {false, true}) {
        AddRows(Patienten, 50);
        const QString file = File(QStringLiteral("Patienten.bin"));
        TProtocolCapture protocol;
        if (whileWriting) {
            ASSERT_TRUE(StartAndWaitUntilWriting(QStringLiteral("Patienten.bin")));
            ASSERT_TRUE(QFile::remove(file));
            ASSERT_TRUE(QDir().mkpath(file));
        } else {
            ASSERT_TRUE(QDir().mkpath(file));
            FileHandlerService->StartSaveClasses();
        }
        ASSERT_TRUE(RunToItsEnd());
        EXPECT_TRUE(Patienten->Changed) << whileWriting;
        EXPECT_EQ(protocol.Texts(ptException).filter(QStringLiteral("TPatienten.SaveToFile... ")).size(), 1)
            << protocol.Texts().join(u'\n').toStdString();
        EXPECT_TRUE(QFileInfo(File(QStringLiteral("Mandanten.bin"))).isFile()) << "the others are saved";
        EXPECT_EQ(Unfinished(QStringLiteral("Patienten.bin")), 0);

        ASSERT_TRUE(QDir(file).removeRecursively());
        FileHandlerService->StartSaveClasses();
        ASSERT_TRUE(RunToItsEnd());
        EXPECT_FALSE(Patienten->Changed);
        EXPECT_EQ(SavedRows<TPatienten>(QStringLiteral("Patienten.bin")), Patienten->Count());
    }
}

// The journal goes only once the received tables are on disk from a snapshot
// that holds every row it holds.
TEST_F(SlicedSaveTest, TheReceiveJournalStaysUntilASnapshotWithItsRowsIsOnDisk)
{
    AddRows(ReceiveJobs, 100);
    ASSERT_TRUE(StartAndWaitUntilWriting(QStringLiteral("ReceiveJobs.bin")));
    TReceiveJob* row = ReceiveJobs->Add();
    ASSERT_TRUE(
        FileHandlerService->JournalReceived({{TFileHandlerService::JournalReceiveJob, row->SaveToString()}}));
    ASSERT_TRUE(RunToItsEnd());
    EXPECT_TRUE(QFileInfo::exists(FileHandlerService->GetReceiveJournalFile()));
    EXPECT_EQ(SavedRows<TReceiveJobs>(QStringLiteral("ReceiveJobs.bin")), 100);

    FileHandlerService->StartSaveClasses();
    ASSERT_TRUE(RunToItsEnd());
    EXPECT_FALSE(QFileInfo::exists(FileHandlerService->GetReceiveJournalFile()));
    EXPECT_EQ(SavedRows<TReceiveJobs>(QStringLiteral("ReceiveJobs.bin")), 101);
}

namespace {

// The received tables left to the journal while only journaled rows changed
// them, and what makes the save timer write them after all.
class ReceiveJournalGrowthTest : public SlicedSaveTest
{
protected:
    using Service = TFileHandlerService;

    // A new job kept as the receive manager keeps it: added, then journaled.
    static TReceiveJob* Received(const QByteArray& Auftragsnummer)
    {
        TReceiveJob* row = ServiceTestSupport::JournaledJob(Auftragsnummer);
        EXPECT_NE(row, nullptr);
        return row;
    }
    static bool TimerSave()
    {
        FileHandlerService->StartSaveClasses();
        return RunToItsEnd();
    }
    static bool JournalExists() { return QFileInfo::exists(FileHandlerService->GetReceiveJournalFile()); }
    static int Records()
    {
        std::vector<QByteArray> records;
        TTableJournal journal(FileHandlerService->GetReceiveJournalFile());
        return journal.Read(records) ? int(records.size()) : -1;
    }
    static int SavedJobs() { return SavedRows<TReceiveJobs>(QStringLiteral("ReceiveJobs.bin")); }
    static void Restart() { ServiceTestSupport::RestartFromFiles(); }
    static auto WithNumber(const QByteArray& Auftragsnummer)
    {
        return [Auftragsnummer](const TReceiveJob& Job) { return Job.Auftragsnummer() == Auftragsnummer; };
    }
    static TReceiveJob* JobOf(const QByteArray& Auftragsnummer)
    {
        return TableUtils::FirstRow(*ReceiveJobs, WithNumber(Auftragsnummer));
    }
    static int CountOf(const QByteArray& Auftragsnummer)
    {
        return TableUtils::CountRows(*ReceiveJobs, WithNumber(Auftragsnummer));
    }
    static void ReceivedPatient(const QByteArray& Nachname)
    {
        EXPECT_NE(ServiceTestSupport::JournaledPatient(Nachname), nullptr);
    }
    static int PatientsNamed(const QByteArray& Nachname)
    {
        return TableUtils::CountRows(*ReceiverPatienten,
                                     [&Nachname](const TPatient& Row) { return Row.Nachname() == Nachname; });
    }
};

} // namespace

// Journaled rows are durable already: the timer leaves their tables (while it
// saves the others) until the journal is large against their files, then
// takes the journal into them once.
TEST_F(ReceiveJournalGrowthTest, JournaledRowsWaitUntilTheJournalIsLargeAndAreThenSavedOnce)
{
    for (int i = 0; i < 3; ++i) {
        Received("A" + QByteArray::number(i));
        Patienten->Add();
        ASSERT_TRUE(TimerSave());
        EXPECT_EQ(SavedRows<TPatienten>(QStringLiteral("Patienten.bin")), i + 1) << "other tables as before";
        EXPECT_EQ(SavedJobs(), -1) << i;
        EXPECT_EQ(Records(), i + 1);
        EXPECT_TRUE(ReceiveJobs->Changed);
    }

    // A crash now: the grown journal brings each row back once.
    Restart();
    ASSERT_EQ(ReceiveJobs->Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CountOf("A" + QByteArray::number(i)), 1) << i;
    EXPECT_FALSE(JournalExists());
    EXPECT_EQ(SavedJobs(), 3);

    // Past the least size, half the tables' files: more than one row's
    // record, less than two.
    FileHandlerService->SetMinJournalBytes(1);
    Received("B0");
    ASSERT_TRUE(TimerSave());
    EXPECT_TRUE(JournalExists());
    EXPECT_EQ(SavedJobs(), 3);
    Received("B1");
    ASSERT_TRUE(TimerSave());
    EXPECT_FALSE(JournalExists());
    EXPECT_EQ(SavedJobs(), 5);
    EXPECT_FALSE(ReceiveJobs->Changed);

    // A stop saves them whatever the journal's size.
    Received("C");
    ASSERT_TRUE(TimerSave());
    ASSERT_TRUE(JournalExists());
    FileHandlerService->SaveClasses();
    EXPECT_FALSE(JournalExists());
    EXPECT_EQ(SavedJobs(), 6);
    Restart();
    EXPECT_EQ(ReceiveJobs->Count(), 6);
}

// The send pass journals the send jobs it marks as the receive manager
// journals received rows: the send jobs changed otherwise are saved by the
// timer on their own, while the received rows wait with the journal, and a
// crash brings back the rows of every table the journal holds.
TEST_F(ReceiveJournalGrowthTest, SendJobsChangedOtherwiseAreSavedWhileJournaledReceivedRowsWait)
{
    const auto sendJobs = [] { return SavedRows<TSendJobs>(QStringLiteral("SendJobs.bin")); };
    const auto sending = [](const QByteArray& Auftragsnummer) {
        return ServiceTestSupport::Journaled(SendJobs, Service::JournalSendJob, [&](TSendJob& Row) {
            Row.SetAuftragsnummer(Auftragsnummer);
            Row.SetVersandStatus(VersandStatusImVersand);
        });
    };
    Received("A");
    ASSERT_NE(sending("S"), nullptr);
    ASSERT_TRUE(TimerSave());
    EXPECT_EQ(SavedJobs(), -1);
    EXPECT_EQ(sendJobs(), -1);

    Restart();
    EXPECT_EQ(CountOf("A"), 1);
    ASSERT_EQ(SendJobs->Count(), 1);
    EXPECT_EQ(SendJobs->GetItem(0)->Auftragsnummer(), QByteArray("S"));
    EXPECT_EQ(SendJobs->GetItem(0)->VersandStatus(), VersandStatusImVersand);
    EXPECT_FALSE(JournalExists());

    // A job a client added is saved; the received job journaled meanwhile
    // waits, and is not lost.
    Received("B");
    SendJobs->Add()->SetAuftragsnummer("T");
    ASSERT_TRUE(TimerSave());
    EXPECT_EQ(sendJobs(), 2);
    EXPECT_EQ(SavedJobs(), 1);
    EXPECT_TRUE(JournalExists());
    Restart();
    EXPECT_EQ(CountOf("B"), 1);
    EXPECT_EQ(SendJobs->Count(), 2);
}

// A replay puts back the journaled state of a row: a change the journal does
// not hold is saved by the timer as before, and the journal goes with it, so
// that the change outlives a crash after that save.
TEST_F(ReceiveJournalGrowthTest, AChangeTheJournalDoesNotHoldIsSavedAndOutlivesACrash)
{
    struct TCase
    {
        const char* Name;
        std::function<void()> Change;
        // Whether the job "A" is there after the restart.
        bool Kept;
    };
    const TCase cases[] = {
        {"the journaled row edited", [] { JobOf("A")->SetBSNR("999999999"); }, true},
        {"the journaled row deleted", [] { ReceiveJobs->DeleteItem(JobOf("A")->ID()); }, false},
        {"a row added by hand", [] { ReceiveJobs->Add()->SetAuftragsnummer("Hand"); }, true},
        {"the journaled row edited, then another row journaled",
         [] {
             JobOf("A")->SetBSNR("999999999");
             Received("B");
         },
         true},
        {"rows whose journaling failed",
         [] {
             const Service::TReceivedCounts before = FileHandlerService->ReceivedChangeCounts();
             ReceiveJobs->Add()->SetAuftragsnummer("Hand");
             FileHandlerService->ChangedForJournal(before);
             FileHandlerService->ChangesNotJournaled();
         },
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Received("A");
        ASSERT_TRUE(TimerSave());
        ASSERT_TRUE(JournalExists());
        const QByteArray before = ReceiveJobs->SaveToString();
        c.Change();
        ASSERT_NE(ReceiveJobs->SaveToString(), before);
        const QByteArray changed = ReceiveJobs->SaveToString();
        ASSERT_TRUE(TimerSave());
        EXPECT_FALSE(JournalExists());
        EXPECT_FALSE(ReceiveJobs->Changed);

        Restart();
        EXPECT_EQ(ReceiveJobs->SaveToString(), changed);
        EXPECT_EQ(JobOf("A") != nullptr, c.Kept);

        ReceiveJobs->ClearAndChange();
        FileHandlerService->SaveClasses();
        ASSERT_FALSE(JournalExists());
        Restart();
    }
}

// Journaled while the table with a change the journal does not hold is
// written, a row keeps the journal; the next save, though only journaled rows
// changed since, still saves and removes it, as its older rows would put back
// what that change replaced.
TEST_F(ReceiveJournalGrowthTest, AJournalWithRowsOlderThanASavedChangeGoesWithTheNextSave)
{
    AddRows(ReceiveJobs, 100);
    FileHandlerService->SaveClasses();
    Received("A");
    ASSERT_TRUE(TimerSave());
    JobOf("A")->SetBSNR("999999999");
    ASSERT_TRUE(StartAndWaitUntilWriting(QStringLiteral("ReceiveJobs.bin")));
    Received("B");
    ASSERT_TRUE(RunToItsEnd());
    ASSERT_TRUE(JournalExists()) << "B is not in the file";

    ASSERT_TRUE(TimerSave());
    EXPECT_FALSE(JournalExists());
    Restart();
    ASSERT_NE(JobOf("A"), nullptr);
    EXPECT_EQ(JobOf("A")->BSNR(), QByteArray("999999999"));
    EXPECT_EQ(CountOf("B"), 1);
    EXPECT_EQ(ReceiveJobs->Count(), 102);
}

// A received table saved with a change the journal does not hold (a job
// deleted, a job edited) while the journal still has the older rows: a crash
// before the journal goes leaves the change as saved, and the rows the table
// files do not hold yet (of a table not saved, or journaled after the
// snapshot) come back from the journal all the same.
TEST_F(ReceiveJournalGrowthTest, ACrashAfterASaveAndBeforeTheJournalGoesKeepsWhatWasSaved)
{
    const struct
    {
        const char* Name;
        // Saves the jobs with the change; the journal must stay.
        std::function<void()> Save;
        // Journaled after the jobs' snapshot.
        bool Later;
    } cases[] = {
        {"by the timer, in slices",
         [] {
             ASSERT_TRUE(StartAndWaitUntilWriting(QStringLiteral("ReceiveJobs.bin")));
             ReceivedPatient("Neu");
             Received("C");
             ASSERT_TRUE(RunToItsEnd());
         },
         true},
        {"in one go, with the patients' file blocked",
         [] {
             const QString blocked = File(QStringLiteral("ReceiverPatienten.bin"));
             QFile::remove(blocked);
             ASSERT_TRUE(QDir().mkpath(blocked));
             FileHandlerService->SaveClasses();
             ASSERT_TRUE(QDir(blocked).removeRecursively());
             EXPECT_TRUE(ReceiverPatienten->Changed);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        AddRows(ReceiveJobs, 100);
        FileHandlerService->SaveClasses();
        ASSERT_FALSE(JournalExists());
        Received("A");
        Received("B");
        ReceivedPatient("Alt");
        ASSERT_TRUE(TimerSave());
        ASSERT_EQ(SavedJobs(), 100) << "journaled rows wait for the journal to grow";

        ReceiveJobs->DeleteItem(JobOf("A")->ID());
        JobOf("B")->SetBSNR("999999999");
        c.Save();
        ASSERT_TRUE(JournalExists());
        ASSERT_EQ(SavedJobs(), 101);

        Restart();
        EXPECT_EQ(CountOf("A"), 0) << "a deleted job stays deleted";
        ASSERT_EQ(CountOf("B"), 1);
        EXPECT_EQ(JobOf("B")->BSNR(), QByteArray("999999999")) << "the newer row stays";
        EXPECT_EQ(PatientsNamed("Alt"), 1);
        EXPECT_EQ(PatientsNamed("Neu"), c.Later ? 1 : 0);
        EXPECT_EQ(CountOf("C"), c.Later ? 1 : 0);
        EXPECT_EQ(ReceiveJobs->Count(), c.Later ? 102 : 101);
        EXPECT_FALSE(JournalExists()) << "taken in and saved at the start";

        // Once more after that start: the same, from the files alone.
        const QByteArray jobs = ReceiveJobs->SaveToString();
        Restart();
        EXPECT_EQ(ReceiveJobs->SaveToString(), jobs);

        ReceiveJobs->ClearAndChange();
        ReceiverPatienten->ClearAndChange();
        FileHandlerService->SaveClasses();
        Restart();
    }
}

// A table holding a large row goes to its file a slice per turn, within the
// row too, and the file is the one a save in one go writes. A crash between
// any two turns leaves the old file or the new one whole, and no row lost:
// one received while the file is written is in the journal.
TEST_F(ReceiveJournalGrowthTest, ALargeRowIsSavedInSlicesAndACrashBetweenThemLosesNoRow)
{
    constexpr qint64 Slice = 64 * 1024;
    FileHandlerService->SetSaveSliceBytes(Slice);
    AddRows(ReceiveJobs, 40);
    TReceiveJob* large = ReceiveJobs->GetItem(20);
    large->SetAuftragsnummer("Gross");
    large->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(QByteArray(16 * Slice, 'x'));
    FileHandlerService->SaveClasses();
    const QByteArray before = ReceiveJobs->SaveToString();
    ReceiveJobs->GetItem(0)->SetAuftragsnummer("Neuer Stand");
    const QByteArray snapshot = ReceiveJobs->SaveToString();

    struct TCrash
    {
        QHash<QString, QByteArray> Files;
        bool Received;
    };
    std::vector<TCrash> crashes;
    ServiceTestSupport::THeldSave held;
    FileHandlerService->StartSaveClasses();
    const QString name = QStringLiteral("ReceiveJobs.bin");
    qint64 written = 0;
    qint64 mostInATurn = 0;
    bool received = false;
    while (held.Held()) {
        if (const qint64 now = UnfinishedBytes(name); now >= 0) {
            mostInATurn = std::max(mostInATurn, now - written);
            written = now;
        }
        if (!received && written > 4 * Slice) {
            Received("Empfangen");
            received = true;
        }
        crashes.push_back({ServiceTestSupport::DatabaseFiles(), received});
        held.Release();
    }
    ASSERT_FALSE(FileHandlerService->IsSaving());
    EXPECT_EQ(TestSupport::ReadFile(File(name)), snapshot);
    EXPECT_LE(mostInATurn, Slice);
    ASSERT_GT(crashes.size(), 16u) << "the large row took a turn per slice";

    int old = 0;
    int fresh = 0;
    for (size_t i = 0; i < crashes.size(); ++i) {
        SCOPED_TRACE("a crash after step " + std::to_string(i + 1));
        ASSERT_TRUE(ServiceTestSupport::PutBackDatabase(crashes[i].Files));
        Restart();
        EXPECT_TRUE(FileHandlerService->DamagedFiles().isEmpty());
        ASSERT_EQ(CountOf("Empfangen"), crashes[i].Received ? 1 : 0);
        if (crashes[i].Received)
            ReceiveJobs->DeleteItem(JobOf("Empfangen")->ID());
        const QByteArray loaded = ReceiveJobs->SaveToString();
        EXPECT_TRUE(loaded == before || loaded == snapshot);
        old += loaded == before;
        fresh += loaded == snapshot;
    }
    EXPECT_GT(old, 0);
    EXPECT_GT(fresh, 0);
}

// Which journaled rows of a table a note of its file leaves out: only those
// before a note that names the file on disk, byte for byte.
TEST_F(ReceiveJournalGrowthTest, ANoteLeavesOutOnlyRowsItsFileOnDiskHolds)
{
    using TNote = TTableJournal::TSavedFile;
    const struct
    {
        const char* Name;
        std::function<void(TNote&)> Change;
        // Whether the job "A" from before the note comes back.
        bool Back;
    } cases[] = {
        {"the file noted", [](TNote&) {}, false},
        {"another digest", [](TNote& n) { n.Digest[5] = char(n.Digest[5] ^ 1); }, true},
        {"another size", [](TNote& n) { ++n.Size; }, true},
        {"another table's file", [](TNote& n) { n.Table = Service::JournalReceiverPatient; }, true},
        {"records it does not follow", [](TNote& n) { n.Records = 2; }, true},
        {"the note torn at the end", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ReceiveJobs->Add()->SetAuftragsnummer("Z");
        FileHandlerService->SaveClasses();
        ASSERT_FALSE(JournalExists());
        const QString jobsFile = File(QStringLiteral("ReceiveJobs.bin"));
        TNote note;
        note.Table = Service::JournalReceiveJob;
        note.Records = 1;
        ASSERT_TRUE(TContentDigest::OfFile(jobsFile, note.Digest, note.Size));

        TReceiveJob a(nullptr);
        a.SetAuftragsnummer("A");
        TReceiveJob d(nullptr);
        d.SetAuftragsnummer("D");
        {
            TTableJournal journal(FileHandlerService->GetReceiveJournalFile());
            ASSERT_TRUE(
                journal.Append(TTableJournal::Pack({{Service::JournalReceiveJob, a.SaveToString()}})));
            if (c.Change) {
                c.Change(note);
                ASSERT_TRUE(journal.Append(TTableJournal::PackSavedFile(note)));
                ASSERT_TRUE(
                    journal.Append(TTableJournal::Pack({{Service::JournalReceiveJob, d.SaveToString()}})));
            } else {
                ASSERT_TRUE(
                    journal.Append(TTableJournal::Pack({{Service::JournalReceiveJob, d.SaveToString()}})));
                note.Records = 2;
                ASSERT_TRUE(journal.Append(TTableJournal::PackSavedFile(note)));
            }
        }
        if (!c.Change) {
            QFile journal(FileHandlerService->GetReceiveJournalFile());
            ASSERT_TRUE(journal.resize(journal.size() - 1));
        }

        TProtocolCapture protocol;
        Restart();
        EXPECT_EQ(CountOf("A"), c.Back ? 1 : 0);
        EXPECT_EQ(CountOf("D"), 1) << "rows after a note come back";
        EXPECT_EQ(CountOf("Z"), 1);
        EXPECT_TRUE(protocol.Texts(ptError).filter(QStringLiteral("nicht lesbar")).isEmpty())
            << "a note is no damaged record";
        EXPECT_FALSE(JournalExists());

        ReceiveJobs->ClearAndChange();
        FileHandlerService->SaveClasses();
        Restart();
    }
}

namespace {

// Where each row's record starts in the bytes of a table file, by the end
// positions the rows carry.
std::vector<qint64> RowStarts(const QByteArray& Bytes)
{
    std::vector<qint64> starts;
    const qint32 count = qFromLittleEndian<qint32>(Bytes.constData());
    qint64 at = 4;
    for (qint32 i = 0; i < count; ++i) {
        starts.push_back(at);
        at = qFromLittleEndian<qint32>(Bytes.constData() + at);
    }
    return starts;
}

void PutInt(QByteArray& Bytes, qint64 At, qint32 Value)
{
    qToLittleEndian<qint32>(Value, Bytes.data() + At);
}

// The rows of a send-jobs table as their records, by identifier.
QHash<QByteArray, QByteArray> RowsOf(const TSendJobs& Jobs)
{
    QHash<QByteArray, QByteArray> rows;
    for (int i = 0; i < Jobs.Count(); ++i)
        rows.insert(Jobs.GetItem(i)->ID(), Jobs.GetItem(i)->SaveToString());
    return rows;
}

} // namespace

// Damage in the middle of a table costs only the rows it hit: the rows
// before it, and those after it that the record lengths (or the table's
// check file) still frame, are served and saved anew at once; the damaged
// file lies aside as it was, and the protocol tells how many rows were kept
// and lost.
TEST_F(FileHandlerServiceTest, ADamagedTableKeepsItsIntactRows)
{
    const QString file = File(QStringLiteral("SendJobs.bin"));
    const struct
    {
        const char* Case;
        bool WithCheck;
        // Damages the bytes of row 50, which starts at At.
        std::function<void(QByteArray& Bytes, qint64 At, const QByteArray& ID)> Damage;
        int Kept;
    } cases[] = {
        {"an older file, a row that cannot be read", false,
         [](QByteArray& Bytes, qint64 At, const QByteArray& ID) {
             PutInt(Bytes, Bytes.indexOf(ID, At) - 4, 0x7fffffff);
         },
         99},
        {"an older file, a row's end position broken", false,
         [](QByteArray& Bytes, qint64 At, const QByteArray&) { PutInt(Bytes, At, -1); }, 50},
        {"a checked file, a flipped byte that reads well", true,
         [](QByteArray& Bytes, qint64 At, const QByteArray& ID) { Bytes[Bytes.indexOf(ID, At) + 5] ^= 0x01; },
         99},
        {"a checked file, a row's end position broken", true,
         [](QByteArray& Bytes, qint64 At, const QByteArray&) { PutInt(Bytes, At, -1); }, 99},
        {"a checked file cut short", true,
         [](QByteArray& Bytes, qint64 At, const QByteArray&) { Bytes.truncate(At + 10); }, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        for (const QString& name : QDir(Database()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(File(name));
        ServiceTestSupport::TServiceGlobals::Recreate();
        FileHandlerService->LoadClasses();
        for (int i = 0; i < 100; ++i)
            SendJobs->Add()->SetAuftragsnummer("A-" + QByteArray::number(i));
        FileHandlerService->SaveClasses();
        const QHash<QByteArray, QByteArray> original = RowsOf(*SendJobs);
        const QByteArray damagedID = SendJobs->GetItem(50)->ID();
        QByteArray bytes = TestSupport::ReadFile(file);
        ASSERT_TRUE(QFileInfo::exists(TableFileCheck::CheckFileOf(file)));
        if (!c.WithCheck) {
            ASSERT_TRUE(QFile::remove(TableFileCheck::CheckFileOf(file)));
        }
        c.Damage(bytes, RowStarts(bytes).at(50), damagedID);
        ASSERT_TRUE(TestSupport::WriteFile(file, bytes));

        ServiceTestSupport::TServiceGlobals::Recreate();
        TProtocolCapture protocol;
        FileHandlerService->LoadClasses();
        EXPECT_EQ(FileHandlerService->DamagedFiles(), QStringList{file});
        ASSERT_EQ(SendJobs->Count(), c.Kept);
        for (const auto& [id, row] : RowsOf(*SendJobs).asKeyValueRange())
            EXPECT_EQ(row, original.value(id)) << "a row is served only as it was saved";
        EXPECT_EQ(SendJobs->SendJobOfID(damagedID), nullptr);
        EXPECT_EQ(
            protocol.Texts(ptError)
                .filter(
                    QStringLiteral("%1 Zeilen übernommen, %2 Zeilen verloren.").arg(c.Kept).arg(100 - c.Kept))
                .size(),
            1)
            << protocol.Texts(ptError).join(QLatin1Char('\n')).toStdString();
        const QStringList aside = FileHandlerService->SetAsideFiles();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(TestSupport::ReadFile(aside.first()), bytes);

        // The kept rows are in a new file already, which the next start loads.
        EXPECT_FALSE(SendJobs->Changed);
        ServiceTestSupport::TServiceGlobals::Recreate();
        FileHandlerService->LoadClasses();
        EXPECT_TRUE(FileHandlerService->DamagedFiles().isEmpty());
        EXPECT_EQ(SendJobs->Count(), c.Kept);
        EXPECT_EQ(FileHandlerService->SetAsideFiles(), aside);
    }
}

// With a check file, any flipped bit of a table is found, and no row that it
// altered is served: every row loaded is one that was saved.
TEST_F(FileHandlerServiceTest, EveryFlippedBitOfACheckedTableIsFound)
{
    const QString file = File(QStringLiteral("Patienten.bin"));
    const QString check = TableFileCheck::CheckFileOf(file);
    FileHandlerService->LoadClasses();
    QHash<QByteArray, QByteArray> original;
    for (int i = 0; i < 20; ++i) {
        TPatient* patient = Patienten->Add();
        patient->SetNachname("Huber-" + QByteArray::number(i));
        patient->SetVersichertenNummer("A" + QByteArray::number(123456789 + i));
        original.insert(patient->ID(), patient->SaveToString());
    }
    FileHandlerService->SaveClasses();
    const QByteArray saved = TestSupport::ReadFile(file);
    const QByteArray savedCheck = TestSupport::ReadFile(check);
    ASSERT_FALSE(savedCheck.isEmpty());
    const qint64 bits = saved.size() * 8;
    for (qint64 bit = 3; bit < bits; bit += bits / 61) {
        SCOPED_TRACE(bit);
        for (const QString& name : QDir(Database()).entryList({QStringLiteral("*.unreadable-*")}))
            QFile::remove(File(name));
        QByteArray flipped = saved;
        flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << (bit % 8)));
        ASSERT_TRUE(TestSupport::WriteFile(file, flipped));
        ASSERT_TRUE(TestSupport::WriteFile(check, savedCheck));
        ServiceTestSupport::TServiceGlobals::Recreate();
        FileHandlerService->LoadClasses();
        EXPECT_EQ(FileHandlerService->DamagedFiles(), QStringList{file});
        EXPECT_GE(Patienten->Count(), 19);
        for (int i = 0; i < Patienten->Count(); ++i)
            EXPECT_EQ(Patienten->GetItem(i)->SaveToString(), original.value(Patienten->GetItem(i)->ID()));
    }
}

// The check names the table file of the last save and the one it replaced,
// so that whatever a crash between the two renames left loads as it is; a
// table that is neither is damaged. A table without a check, or with one
// that cannot be read, loads as before and gets one at its next save.
TEST_F(FileHandlerServiceTest, TheCheckNamesTheTableOnDiskWhateverACrashLeft)
{
    const QString file = File(QStringLiteral("Connections.bin"));
    const QString check = TableFileCheck::CheckFileOf(file);
    FileHandlerService->LoadClasses();
    Connections->Add();
    FileHandlerService->SaveClasses();
    const QByteArray first = TestSupport::ReadFile(file);
    const QByteArray firstCheck = TestSupport::ReadFile(check);
    Connections->Add();
    FileHandlerService->SaveClasses();
    const QByteArray second = TestSupport::ReadFile(file);
    const QByteArray secondCheck = TestSupport::ReadFile(check);
    QByteArray neither = second;
    neither[neither.size() - 2] = char(neither[neither.size() - 2] ^ 0x20);
    TConnections another;
    for (int i = 0; i < 3; ++i)
        another.Add();

    const struct
    {
        const char* Case;
        QByteArray Table;
        QByteArray Check; // null: no check file
        int Rows;
        bool Damaged;
    } cases[] = {
        {"as saved", second, secondCheck, 2, false},
        {"the check renamed, the table not yet", first, secondCheck, 1, false},
        {"neither renamed yet", first, firstCheck, 1, false},
        {"a table the check does not name", neither, secondCheck, 1, true},
        // Set aside all the same, but none of its rows is taken for a damaged one.
        {"another table, put back without its check", another.SaveToString(), secondCheck, 3, true},
        {"a table written before checks", second, QByteArray(), 2, false},
        {"a damaged check", second, secondCheck.left(secondCheck.size() - 1), 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        for (const QString& name : QDir(Database()).entryList({QStringLiteral("*.unreadable-*")}))
            QFile::remove(File(name));
        ASSERT_TRUE(TestSupport::WriteFile(file, c.Table));
        QFile::remove(check);
        if (!c.Check.isNull()) {
            ASSERT_TRUE(TestSupport::WriteFile(check, c.Check));
        }
        ServiceTestSupport::TServiceGlobals::Recreate();
        TProtocolCapture protocol;
        FileHandlerService->LoadClasses();
        EXPECT_EQ(FileHandlerService->DamagedFiles().contains(file), c.Damaged);
        EXPECT_EQ(Connections->Count(), c.Rows);
        EXPECT_EQ(protocol.Texts(ptWarning).filter(QStringLiteral("wird ungeprüft geladen")).size(),
                  QByteArray(c.Case) == "a damaged check" ? 1 : 0);

        // The next save writes a check that names the file on disk as the one
        // replaced: the table as it was, or the kept rows of a damaged one.
        const QByteArray onDisk = TestSupport::ReadFile(file);
        if (!c.Damaged) {
            EXPECT_EQ(onDisk, c.Table);
        }
        Connections->Add();
        FileHandlerService->SaveClasses();
        TableFileCheck::TCheck written;
        ASSERT_EQ(TableFileCheck::Read(file, written), TableFileCheck::TReadResult::Read);
        EXPECT_EQ(written.Written, TableFileCheck::SumOf(TestSupport::ReadFile(file)));
        EXPECT_EQ(written.Replaced, TableFileCheck::SumOf(onDisk));
        EXPECT_EQ(int(written.Rows.size()), c.Rows + 1);
    }
}

namespace {

// Runs of a client's changes made durable while the event loop goes on.
class ClientRunsTest : public ReceiveJournalGrowthTest
{
protected:
    // Patients merged as a client's changes are: each row merged, its record
    // taken for the journal; Meanwhile runs amid the rows.
    static Service::TClientChanges ClientRun(const std::vector<QByteArray>& Names,
                                             const std::function<void()>& Meanwhile = {})
    {
        QByteArrayList records;
        for (const QByteArray& name : Names) {
            TPatient patient(nullptr);
            patient.SetNachname(name);
            records.append(patient.SaveToString());
        }
        return RunOf(records, Meanwhile);
    }
    // The same for the patients' records.
    static Service::TClientChanges RunOf(const QByteArrayList& Records,
                                         const std::function<void()>& Meanwhile = {})
    {
        std::vector<TChange> changes;
        for (const QByteArray& record : Records)
            changes.push_back({record, {}});
        return RunOfChanges(changes, Meanwhile);
    }
    // A client's change of the patients: a record merged, or the row of the
    // identifier Deleted deleted.
    struct TChange
    {
        QByteArray Record;
        QByteArray Deleted;
    };
    static TChange Merged(const QByteArray& Record) { return {Record, {}}; }
    static TChange Deleted(const QByteArray& ID) { return {{}, ID}; }
    // The changes as the message handler notes them for the journal.
    static Service::TClientChanges RunOfChanges(const std::vector<TChange>& Changes,
                                                const std::function<void()>& Meanwhile = {})
    {
        Service::TClientChanges run;
        run.Before = FileHandlerService->ChangeCounts();
        run.JournaledBefore = FileHandlerService->ReceivedChangeCounts();
        for (const TChange& change : Changes) {
            const quint64 before = Patienten->ChangeCount();
            const bool deleting = !change.Deleted.isEmpty();
            if (deleting) {
                Patienten->DeleteItem(change.Deleted);
                run.Rows.push_back(TTableJournal::DeletionPart(Service::JournalPatient, change.Deleted));
            } else {
                bool added = false;
                EXPECT_TRUE(Patienten->MergeBytes(change.Record, added));
                run.Rows.emplace_back(Service::JournalPatient, change.Record);
            }
            run.RowChanges[Service::JournalPatient - 1] += Patienten->ChangeCount() - before;
            FileHandlerService->RowOnItsWay(Service::JournalPatient, before, Patienten->ChangeCount(),
                                            deleting);
            if (Meanwhile && &change == &Changes.front())
                Meanwhile();
        }
        run.After = FileHandlerService->ChangeCounts();
        run.JournaledAfter = FileHandlerService->ReceivedChangeCounts();
        return run;
    }
    // The surname of the patient of that identifier in the table file; empty
    // when the file holds no such patient.
    static QByteArray InFile(const QByteArray& ID)
    {
        TPatienten saved;
        EXPECT_TRUE(saved.LoadFromFile(File(QStringLiteral("Patienten.bin"))));
        const TPatient* row = saved.PatientOfID(ID);
        return row ? row->Nachname() : QByteArray();
    }
    // The result of the runs' append, once its sync is through.
    static std::optional<bool> Durable()
    {
        std::optional<bool> durable;
        TurnUntil([&durable] {
            durable = FileHandlerService->ClientChangesDurable(false);
            return durable.has_value();
        });
        return durable;
    }
    static QByteArray PatientsFile() { return TestSupport::ReadFile(File(QStringLiteral("Patienten.bin"))); }
    static int PatientsAfterACrash(const QByteArray& Nachname)
    {
        Patienten->Clear();
        Restart();
        return TableUtils::CountRows(*Patienten,
                                     [&Nachname](const TPatient& Row) { return Row.Nachname() == Nachname; });
    }
};

} // namespace

// Runs of merged rows go to the journal in one append whose sync the caller
// waits for in turns of the event loop; their table file is not rewritten,
// not even by the timer, and the rows outlive a crash.
TEST_F(ClientRunsTest, RunsOfMergedRowsAreJournaledInOneAppendAndOutliveACrash)
{
    FileHandlerService->SaveClasses();
    const QByteArray file = PatientsFile();
    const std::vector<Service::TClientChanges> runs = {ClientRun({"A", "B"}), ClientRun({"C"})};
    const quint64 made = FileHandlerService->DurableRuns();
    ASSERT_TRUE(FileHandlerService->StartMakeDurable(runs));
    EXPECT_EQ(Durable(), std::optional<bool>(true));
    EXPECT_EQ(FileHandlerService->DurableRuns() - made, 2u);
    EXPECT_EQ(Records(), 1);
    ASSERT_TRUE(TimerSave());
    EXPECT_EQ(PatientsFile(), file) << "every change of the patients is journaled";
    for (const QByteArray name : {"A", "B", "C"})
        EXPECT_EQ(PatientsAfterACrash(name), 1) << name.constData();
}

// A run that changed more than merged rows, or whose table holds an unsaved
// change from before it, or that would take the place of an append whose
// result is not taken yet, is not started: nothing is appended, and the
// changes are made durable at once as before.
TEST_F(ClientRunsTest, ARunThatIsNotOnlyRowsOfCoveredTablesIsLeftToBeMadeDurableAtOnce)
{
    struct TCase
    {
        const char* Name;
        std::function<void()> Before;
        std::function<void()> Meanwhile;
        bool RowsOnly;
        std::function<void()> After;
    };
    const TCase cases[] = {
        {"a change besides the rows", {}, {}, false, {}},
        {"a practice changed amid the rows",
         {},
         [] { Mandanten->GetItem(0)->SetInstitutionsname("Neu"); },
         true,
         {}},
        {"the patients changed before, not by a row", [] { Patienten->Add(); }, {}, true, {}},
        {"a receive's append not yet taken",
         [] {
             TReceiveJob job(nullptr);
             ASSERT_TRUE(FileHandlerService->StartJournalReceived(
                 {{Service::JournalReceiveJob, job.SaveToString()}}));
         },
         {},
         true,
         [] { EXPECT_EQ(FileHandlerService->ReceivedJournaled(true), std::optional<bool>(true)); }},
        {"runs still in their append",
         [] { ASSERT_TRUE(FileHandlerService->StartMakeDurable({ClientRun({"Vorher"})})); },
         {},
         true,
         [] { EXPECT_EQ(Durable(), std::optional<bool>(true)); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FileHandlerService->SaveClasses();
        ASSERT_FALSE(JournalExists());
        if (c.Before)
            c.Before();
        const int records = Records();
        Service::TClientChanges run = ClientRun({c.Name}, c.Meanwhile);
        run.RowsOnly = c.RowsOnly;
        EXPECT_FALSE(FileHandlerService->StartMakeDurable({run}));
        if (c.After)
            c.After();
        EXPECT_EQ(Records(), records) << "nothing appended for the run";
        EXPECT_TRUE(FileHandlerService->MakeDurable(run));
        EXPECT_EQ(PatientsAfterACrash(c.Name), 1);
    }
}

// The timer leaves a table whose every unsaved change is a client's row on
// its way to the journal; a change besides it is saved as before.
TEST_F(ClientRunsTest, TheTimerLeavesATableWhoseChangesAreRowsOnTheirWay)
{
    const struct
    {
        const char* Name;
        bool ChangeBesides;
    } cases[] = {{"rows only", false}, {"a change besides", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FileHandlerService->SaveClasses();
        const QByteArray file = PatientsFile();
        const Service::TClientChanges run = ClientRun({"Unterwegs"});
        if (c.ChangeBesides)
            Patienten->GetItem(0)->SetVorname("Anders");
        ASSERT_TRUE(TimerSave());
        EXPECT_EQ(PatientsFile() != file, c.ChangeBesides);
        EXPECT_TRUE(FileHandlerService->MakeDurable(run));
    }
}

// A journaled table that takes a client's rows while it is staged goes on
// being staged, however often: its file holds the rows of the snapshot, the
// journal the rows merged since, so that after a crash none is lost and a row
// changed after it was staged has its change.
TEST_F(ClientRunsTest, ATableTakingClientRowsWhileItIsStagedIsNotStagedAnew)
{
    AddRows(Patienten, 200);
    FileHandlerService->SaveClasses();
    // A change the journal does not hold: the timer saves the table.
    Patienten->GetItem(0)->SetVorname("Anders");
    TPatient changed(nullptr);
    ASSERT_TRUE(changed.LoadFromString(Patienten->GetItem(1)->SaveToString()));
    changed.SetNachname("Neu");
    ASSERT_TRUE(StartAndWaitUntilStaging(Patienten));
    constexpr int Turns = 5;
    int merged = 0;
    ASSERT_TRUE(TurnUntil([&] {
        if (FileHandlerService->SavingTable() == Patienten && merged < Turns) {
            const QByteArray name = "Flut-" + QByteArray::number(merged++);
            EXPECT_TRUE(FileHandlerService->MakeDurable(merged == 2 ? RunOf({changed.SaveToString()})
                                                                    : ClientRun({name})));
        }
        return !FileHandlerService->IsSaving();
    }));
    ASSERT_EQ(merged, Turns);
    EXPECT_EQ(SavedRows<TPatienten>(QStringLiteral("Patienten.bin")), 200) << "the snapshot's rows";

    Patienten->Clear();
    Restart();
    EXPECT_EQ(Patienten->Count(), 200 + Turns - 1);
    ASSERT_NE(Patienten->PatientOfID(changed.ID()), nullptr);
    EXPECT_EQ(Patienten->PatientOfID(changed.ID())->Nachname(), QByteArray("Neu"));
    EXPECT_EQ(Patienten->GetItem(0)->Vorname(), QByteArray("Anders"));
}

// A client's deletion is journaled like a merged row: the table file is not
// rewritten for it, it outlives a crash, and it is folded into the table
// file by the start that replays it and by the next save. The row may have
// been journaled or saved before, added in the same run, or added again
// with its identifier after it was deleted.
TEST_F(ClientRunsTest, DeletionsAreJournaledOutliveACrashAndFoldIntoTheTableFile)
{
    TPatient row(nullptr);
    row.SetNachname("Erst");
    const QByteArray id = row.ID();
    const QByteArray first = row.SaveToString();
    row.SetNachname("Wieder");
    const QByteArray again = row.SaveToString();
    const struct
    {
        const char* Name;
        bool SavedBefore;
        std::vector<std::vector<TChange>> Runs;
        QByteArray Left; // the row's surname in the end; empty: deleted
    } cases[] = {
        {"a row journaled before", false, {{Merged(first)}, {Deleted(id)}}, {}},
        {"a row saved before", true, {{Deleted(id)}}, {}},
        {"a row added and deleted in one run", false, {{Merged(first), Deleted(id)}}, {}},
        {"a row deleted and added again", true, {{Deleted(id), Merged(again)}}, "Wieder"},
        {"a row deleted in one run, added again in the next",
         true,
         {{Deleted(id)}, {Merged(again)}},
         "Wieder"},
    };
    for (const auto& c : cases)
        for (const bool crash : {true, false}) {
            SCOPED_TRACE(c.Name);
            SCOPED_TRACE(crash ? "a crash, and the start after it" : "the next save");
            Patienten->Clear();
            TPatient* bystander = Patienten->Add();
            bystander->SetNachname("Bleibt");
            const QByteArray bystanderID = bystander->ID();
            if (c.SavedBefore) {
                bool added = false;
                ASSERT_TRUE(Patienten->MergeBytes(first, added));
            }
            FileHandlerService->SaveClasses();
            ASSERT_FALSE(JournalExists());
            const QByteArray file = PatientsFile();
            for (const std::vector<TChange>& changes : c.Runs) {
                ASSERT_TRUE(FileHandlerService->StartMakeDurable({RunOfChanges(changes)}));
                ASSERT_EQ(Durable(), std::optional<bool>(true));
            }
            ASSERT_TRUE(TimerSave());
            EXPECT_EQ(PatientsFile(), file) << "journaled: the table file is not rewritten";
            if (crash) {
                Patienten->Clear();
                Restart();
            } else {
                FileHandlerService->SaveClasses();
            }
            EXPECT_FALSE(JournalExists()) << "taken into the table file";
            EXPECT_EQ(InFile(id), c.Left);
            EXPECT_EQ(InFile(bystanderID), QByteArray("Bleibt"));
            const TPatient* left = Patienten->PatientOfID(id);
            EXPECT_EQ(left ? left->Nachname() : QByteArray(), c.Left);
            EXPECT_EQ(Patienten->Count(), c.Left.isEmpty() ? 1 : 2);
        }
}

// A deletion while its table is staged moves the rows behind it to places
// already staged: the staging starts anew instead of going on, so that no
// row is left out of the file (with rows added meanwhile, the row count
// alone does not tell).
TEST_F(ClientRunsTest, ADeletionWhileItsTableIsStagedLeavesNoRowOutOfTheFile)
{
    AddRows(Patienten, 200);
    FileHandlerService->SaveClasses();
    // A change the journal does not hold: the timer saves the table.
    Patienten->GetItem(199)->SetVorname("Anders");
    // The first row, staged by the time the rows behind it move up.
    const QByteArray deleted = Patienten->GetItem(0)->ID();
    ASSERT_TRUE(StartAndWaitUntilStaging(Patienten));
    bool done = false;
    int turns = 0;
    ASSERT_TRUE(TurnUntil([&] {
        if (!done && FileHandlerService->SavingTable() == Patienten && ++turns == 3) {
            TPatient added(nullptr);
            added.SetNachname("Dazu");
            EXPECT_TRUE(FileHandlerService->MakeDurable(
                RunOfChanges({Deleted(deleted), Merged(added.SaveToString())})));
            done = true;
        }
        return !FileHandlerService->IsSaving();
    }));
    ASSERT_TRUE(done);
    std::vector<QByteArray> ids;
    for (int i = 0; i < Patienten->Count(); ++i)
        ids.push_back(Patienten->GetItem(i)->ID());

    Patienten->Clear();
    Restart();
    ASSERT_EQ(Patienten->Count(), int(ids.size()));
    for (const QByteArray& id : ids)
        EXPECT_NE(Patienten->PatientOfID(id), nullptr) << id.constData();
    EXPECT_EQ(Patienten->PatientOfID(deleted), nullptr);
}

// The first append to a journal that the last save removed makes the new
// file's name durable too: the runs in it are through, and their news may
// go, only once the folder's sync is.
TEST_F(ClientRunsTest, TheFirstRunInANewJournalIsThroughOnlyOnceItsNameIsDurable)
{
    FileHandlerService->SaveClasses();
    ASSERT_FALSE(JournalExists());
    THeldFolderSync held;
    ASSERT_TRUE(FileHandlerService->StartMakeDurable({ClientRun({"Erster"})}));
    ASSERT_TRUE(TurnUntil([&] {
        EXPECT_FALSE(FileHandlerService->ClientChangesDurable(false).has_value());
        return held.Asked > 0;
    }));
    EXPECT_FALSE(FileHandlerService->ClientChangesDurable(false).has_value());
    held.Hold = false;
    EXPECT_EQ(Durable(), std::optional<bool>(true));
    EXPECT_EQ(PatientsAfterACrash("Erster"), 1);
}

// A journal's deletions are taken in as its rows are: in the order written,
// a whole record or nothing of it. A deletion cut short or damaged at the
// end is left out with the tail and the records before it are kept; one
// that names no table or no row is passed over as unreadable with its
// record; one of a row that is not there changes nothing.
TEST_F(FileHandlerServiceTest, AJournalsDeletionsAreTakenInWholeRecordsAndATornOneIsLeftOut)
{
    using Journal = TFileHandlerService;
    TPatient a(nullptr);
    a.SetNachname("A");
    TPatient b(nullptr);
    b.SetNachname("B");
    TPatient c(nullptr);
    c.SetNachname("C");
    const QByteArray rows = TTableJournal::Pack(
        {{Journal::JournalPatient, a.SaveToString()}, {Journal::JournalPatient, b.SaveToString()}});
    const QByteArray deleteA =
        TTableJournal::Pack({TTableJournal::DeletionPart(Journal::JournalPatient, a.ID())});
    const auto cutShort = [](QByteArray& Bytes) { Bytes.chop(3); };
    const auto damaged = [](QByteArray& Bytes) { Bytes[Bytes.size() - 1] = char(Bytes.back() ^ 0x20); };
    const struct
    {
        const char* Name;
        std::vector<QByteArray> Records;
        std::function<void(QByteArray&)> Spoil;
        std::vector<const char*> Left;
        int Unreadable;
        int Torn;
    } cases[] = {
        {"a deletion", {rows, deleteA}, {}, {"B"}, 0, 0},
        {"a deletion cut short", {rows, deleteA}, cutShort, {"A", "B"}, 0, 1},
        {"a deletion damaged", {rows, deleteA}, damaged, {"A", "B"}, 0, 1},
        {"a deletion, then the row again", {rows, deleteA, rows}, {}, {"A", "B"}, 0, 0},
        {"a deletion of no table",
         {rows, TTableJournal::Pack(
                    {{Journal::JournalPatient, c.SaveToString()}, TTableJournal::DeletionPart(9, a.ID())})},
         {},
         {"A", "B"},
         1,
         0},
        {"a deletion of no row",
         {rows, TTableJournal::Pack({{Journal::JournalPatient | TTableJournal::DeletionFlag, {}}})},
         {},
         {"A", "B"},
         1,
         0},
        {"a deletion of a row that is not there",
         {rows, TTableJournal::Pack({TTableJournal::DeletionPart(Journal::JournalPatient, c.ID())})},
         {},
         {"A", "B"},
         0,
         0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        QFile::remove(FileHandlerService->GetReceiveJournalFile());
        QFile::remove(File(QStringLiteral("Patienten.bin")));
        Patienten->Clear();
        {
            TTableJournal journal(FileHandlerService->GetReceiveJournalFile());
            for (const QByteArray& record : k.Records)
                ASSERT_TRUE(journal.Append(record));
        }
        if (k.Spoil) {
            QByteArray bytes;
            ASSERT_TRUE(FileSystem::ReadWholeFile(FileHandlerService->GetReceiveJournalFile(), bytes));
            k.Spoil(bytes);
            ASSERT_TRUE(TestSupport::WriteFile(FileHandlerService->GetReceiveJournalFile(), bytes));
        }

        TProtocolCapture protocol;
        FileHandlerService->LoadClasses();
        QByteArrayList left;
        for (int i = 0; i < Patienten->Count(); ++i)
            left << Patienten->GetItem(i)->Nachname();
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, QByteArrayList(k.Left.begin(), k.Left.end()));
        EXPECT_EQ(protocol.Texts(ptError).filter(QStringLiteral("nicht lesbar und wird übergangen")).size(),
                  k.Unreadable);
        EXPECT_EQ(protocol.Texts(ptWarning).filter(QStringLiteral("am Ende sind unvollständig")).size(),
                  k.Torn);
        TPatienten saved;
        ASSERT_TRUE(saved.LoadFromFile(File(QStringLiteral("Patienten.bin"))));
        EXPECT_EQ(saved.Count(), int(k.Left.size())) << "folded into the table file";
        EXPECT_FALSE(QFileInfo::exists(FileHandlerService->GetReceiveJournalFile()));
    }
}
