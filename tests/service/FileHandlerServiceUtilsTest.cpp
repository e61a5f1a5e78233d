#include "service/FileHandlerServiceUtils.h"

#include "service/MyApplicationServiceUtils.h"

#include "tests/service/ServiceGlobalsSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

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

TEST_F(FileHandlerServiceTest, AFileThatCannotBeReadIsSetAsideAndNothingIsSavedOverIt)
{
    const char* damaged[] = {"Mandanten.bin", "Teilnehmer.bin", "SendJobs.bin", "ServiceOptions.bin",
                             "DailyRestarter.bin"};
    for (const char* name : damaged) {
        SCOPED_TRACE(name);
        const QString file = File(QString::fromLatin1(name));
        // A record that claims far more bytes than the file holds.
        const QByteArray garbage = TestSupport::Hex("ff ff 00 00 01 02 03");
        ASSERT_TRUE(TestSupport::WriteFile(file, garbage));
        TProtocolCapture protocol;
        FileHandlerService->LoadClasses();

        EXPECT_EQ(FileHandlerService->DamagedFiles(), QStringList{file});
        EXPECT_TRUE(SpeicherManager->GlobalApplicationError);
        EXPECT_TRUE(protocol.Texts(ptError).join(u'\n').contains(file));
        const QStringList aside =
            QDir(Database()).entryList({QString::fromLatin1(name) + QStringLiteral(".unreadable-*")});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(TestSupport::ReadFile(File(aside.first())), garbage);
        // The practice table gets no new practice in place of its lost rows.
        EXPECT_EQ(Mandanten->Count(), QByteArray(name) == "Mandanten.bin" ? 0 : 1);

        for (const auto& [table, object] : Tables())
            object->Add();
        FileHandlerService->SaveClasses();
        EXPECT_TRUE(Files().isEmpty());

        QFile::remove(File(aside.first()));
        ServiceTestSupport::TServiceGlobals::Recreate();
        SpeicherManager->GlobalApplicationError = false;
    }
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
