// The option records of the service and the client and the client's options file.
#include "messaging/OptionsUtils.h"
#include "core/FolderDefs.h"
#include "core/WMisc.h"
#include "messaging/FileHandlerViewUtils.h"
#include "messaging/OnlineUpdateUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "platform/Folders.h"
#include "tests/messaging/RecordTestSupport.h"
#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace RecordTestSupport;

namespace {

// The size check adds to the range: toLongLong also accepts a sign or leading zeros, so
// "+1000000042" and "01000000042" both convert to a value in the range but are refused for their
// eleven characters. Text that is no number clears ok, and an empty array fails the same way.
bool IsIdentity(const QByteArray& ID)
{
    bool ok = false;
    const qint64 value = ID.toLongLong(&ok);
    return ok && ID.size() == 10 && value >= 1000000000 && value <= 1102003003;
}

// MD5 of "vorplank".
const QByteArray VorplankHash = "6C02A932C3946726A7C900F90A7167F5";

} // namespace

TEST(Options, IdentitiesAreTenDigitsInTheirRange)
{
    // Identities are drawn at random, so a repeat among 200 draws is allowed; at least 191
    // different ones must come out. An identity that were constant or drawn from a handful of
    // values would fail here although each one passes IsIdentity.
    QSet<QByteArray> seen;
    for (int i = 0; i < 200; ++i) {
        const QByteArray id = OptionsDefaults::NewIdentityID();
        EXPECT_TRUE(IsIdentity(id)) << id.constData();
        seen.insert(id);
    }
    EXPECT_GT(seen.size(), 190);
}

TEST(Options, DefaultPasswordHash)
{
    EXPECT_EQ(OptionsDefaults::DefaultPasswordHash(), VorplankHash);
}

TEST(Options, NewServiceOptions)
{
    TServiceOptions o;
    EXPECT_TRUE(IsIdentity(o.IdentityID()));
    EXPECT_EQ(o.MacAddress(), "");
    EXPECT_EQ(o.ServiceIP(), "127.0.0.1");
    EXPECT_EQ(o.ServicePort(), 15091);
    EXPECT_EQ(o.ServicePasswort(), OptionsDefaults::DefaultPasswordHash());
    EXPECT_EQ(o.EingehendeVerbindungenIP(), "");
    EXPECT_EQ(o.EingehendeVerbindungenPort(), 15092);
    EXPECT_EQ(o.EingehendeVerbindungenPasswort(), OptionsDefaults::DefaultPasswordHash());
    EXPECT_FALSE(o.EingehendeVerbindungenActive());
    EXPECT_EQ(o.EingehendeVerbindungenMaxConnections(), 19);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(o.MeinSchlüssel()).hasMatch());
    EXPECT_FALSE(o.EingehendeVerbindungenVerwalten());
    EXPECT_TRUE(o.AufträgeErstellen());
    // Giving the defaults in the constructor does not count as a change, so a fresh record is not
    // due for saving.
    EXPECT_FALSE(o.Changed);
    // A second record has another key, which shows that the key is made per object and is no
    // shared default like the password hash.
    EXPECT_NE(TServiceOptions().MeinSchlüssel(), o.MeinSchlüssel());

    // A setter given the value already held leaves Changed alone; the next setter brings a
    // different value and raises it.
    o.SetServicePort(15091);
    EXPECT_FALSE(o.Changed);
    o.SetPfadZumKIS(QStringLiteral("/kis/in"));
    EXPECT_TRUE(o.Changed);
}

TEST(Options, ServiceOptionsUpdateProperties)
{
    // The fixed address has to be set before the cache is cleared and before UpdateProperties
    // asks, otherwise an address remembered from an earlier test would be returned.
    WMisc::SetMACAddressQuery([] { return QByteArray::fromHex("0a1b2c3d4e5f"); });
    WMisc::ClearMACAddressCache();
    // The database folder is a global shared by the tests of this program, so it is remembered
    // here and put back at the end. The EXPECT checks in between do not leave the function, so a
    // failing one still reaches the restoring lines.
    const QString previous = FolderDefs::DatabaseFolder;
    FolderDefs::DatabaseFolder = QStringLiteral("/daten/Datenbank");
    TServiceOptions o;
    o.UpdateProperties();
    EXPECT_EQ(o.MacAddress(), "0A1B2C3D4E5F");
    EXPECT_EQ(o.ExePath(), Folders::ProgramFolder().toUtf8());
    EXPECT_EQ(o.DatabasePath(), "/daten/Datenbank");
    EXPECT_TRUE(o.Changed);
    FolderDefs::DatabaseFolder = previous;
    // Dropping the query alone would not be enough: the address it supplied is still cached and
    // would reach later tests.
    WMisc::SetMACAddressQuery(nullptr);
    WMisc::ClearMACAddressCache();
}

TEST(Options, NewClientOptions)
{
    // The query must be in place before the record is constructed: unlike the service options,
    // whose address stays empty until UpdateProperties, new client options already hold this
    // machine's address and still count as unchanged.
    WMisc::SetMACAddressQuery([] { return QByteArray::fromHex("0a1b2c3d4e5f"); });
    WMisc::ClearMACAddressCache();
    TOptions o;
    EXPECT_FALSE(o.WantSaveProtocol());
    EXPECT_EQ(o.ServiceIP(), "");
    EXPECT_EQ(o.ServicePort(), 15091);
    EXPECT_EQ(o.ServicePasswort(), VorplankHash);
    EXPECT_TRUE(IsIdentity(o.IdentityID()));
    EXPECT_EQ(o.MacAddress(), "0A1B2C3D4E5F");
    EXPECT_TRUE(o.RunWithWindows());
    EXPECT_FALSE(o.HideAfterRun());
    EXPECT_TRUE(o.OnlineUpdateActive());
    EXPECT_EQ(o.MultiListSelectedColorNormal(), 0xFFE0E0E0u);
    EXPECT_EQ(o.MultiListSelectedColorSmall(), 0xFFE6E6F0u);
    EXPECT_EQ(o.ActiveTimeFilter(), "Gesamter Zeitraum");
    EXPECT_EQ(o.ActiveAuftragsFilter_(), Ansi("Sendeaufträge"));
    EXPECT_FALSE(o.BDTImportFolderÜberwachen());
    EXPECT_FALSE(o.Changed);
    WMisc::SetMACAddressQuery(nullptr);
    WMisc::ClearMACAddressCache();

    TUpdateOptions u;
    EXPECT_TRUE(u.Active());
    // An exact comparison works here because 0.125 is a power of two and has an exact binary form.
    EXPECT_EQ(u.RequestInterval(), 0.125);
    EXPECT_EQ(u.LastInstalledVersion(), 0);
    EXPECT_FALSE(u.Changed);
}

namespace {

// A client with its options and a database folder of its own.
class OptionsFileFixture : public ::testing::Test
{
protected:
    // Folder and address are set before Start because loading the options uses both. Each test
    // body therefore begins with one program start behind it, whose options file is already
    // written.
    void SetUp() override
    {
        FPreviousFolder = FolderDefs::DatabaseFolder;
        FolderDefs::DatabaseFolder = Folder.MakeFolder(QStringLiteral("Database"));
        UseMac("0a1b2c3d4e5f");
        Start();
    }

    void TearDown() override
    {
        // The globals are freed first, while the database folder still names the test's own
        // folder; only then are the shared settings put back.
        FData.reset();
        FolderDefs::DatabaseFolder = FPreviousFolder;
        WMisc::SetMACAddressQuery(nullptr);
        WMisc::ClearMACAddressCache();
    }

    // The bytes are converted once and captured by value, because the query is called long after
    // this function has returned. Options already loaded keep their address; a test calls Start
    // afterwards to see the new one.
    static void UseMac(const char* Hex)
    {
        WMisc::SetMACAddressQuery([bytes = QByteArray::fromHex(Hex)] { return bytes; });
        WMisc::ClearMACAddressCache();
    }

    // A program start: fresh globals, then the options file is loaded.
    void Start()
    {
        // The old globals must be gone before the new ones are made. With the assignment alone,
        // the new object would be constructed first and the old one destroyed after it, taking the
        // globals just created with it.
        FData.reset();
        FData = std::make_unique<TScopedPracticeData>(TProgramKind::Client);
        FileHandlerView->LoadClasses();
    }

    QString OptionsFile() const { return Folder.Path(QStringLiteral("Database/Options.bin")); }

    // Open to the tests, which read, replace and remove the options file directly to set up what
    // the next Start finds.
    TTempFolder Folder;

private:
    QString FPreviousFolder;
    std::unique_ptr<TScopedPracticeData> FData;
};

} // namespace

TEST_F(OptionsFileFixture, FileLivesInTheDatabaseFolder)
{
    EXPECT_EQ(TFileHandlerView::GetOptionsBinFile(), OptionsFile());
}

// Without an options file the first start makes an identity and writes it at
// once, so an operator who never changes an option keeps it across starts.
TEST_F(OptionsFileFixture, IdentityIsMadeOnceAndKept)
{
    // Nothing has been saved by the test so far, so the file found here and the cleared change
    // flag come from the load in SetUp.
    const QByteArray identity = Options->IdentityID();
    EXPECT_TRUE(IsIdentity(identity));
    EXPECT_TRUE(QFile::exists(OptionsFile()));
    EXPECT_FALSE(FileHandlerView->IsClassesChanged());

    // The second start finds the file and takes the identity from it. No change is pending, as
    // neither a new identity nor another MAC address was needed.
    Start();
    EXPECT_EQ(Options->IdentityID(), identity);
    EXPECT_FALSE(FileHandlerView->IsClassesChanged());
}

TEST_F(OptionsFileFixture, SavedOnlyWhenChanged)
{
    const QByteArray before = Folder.Read(QStringLiteral("Database/Options.bin"));
    // With the file removed, a needless save would show by the file coming back, even if it wrote
    // the same bytes.
    QFile::remove(OptionsFile());
    FileHandlerView->SaveClasses();
    EXPECT_FALSE(QFile::exists(OptionsFile()));

    Options->SetArbeitslplatzName(Ansi("Empfang Süd"));
    EXPECT_TRUE(FileHandlerView->IsClassesChanged());
    FileHandlerView->SaveClasses();
    EXPECT_FALSE(FileHandlerView->IsClassesChanged());
    EXPECT_NE(Folder.Read(QStringLiteral("Database/Options.bin")), before);

    // A restart throws the options in memory away, so the name checked next can only come from the
    // file.
    Start();
    EXPECT_EQ(Options->ArbeitslplatzName(), Ansi("Empfang Süd"));
}

// Options written on another machine take this machine's MAC address and are
// then due for saving.
TEST_F(OptionsFileFixture, ForeignMacAddressIsReplaced)
{
    // SetUp saved the file under the address 0a1b2c3d4e5f, which makes it a file of another
    // machine for this start.
    UseMac("112233445566");
    Start();
    EXPECT_EQ(Options->MacAddress(), "112233445566");
    EXPECT_TRUE(FileHandlerView->IsClassesChanged());
}

// An options file holding an empty identity gets a new one, saved at once.
TEST_F(OptionsFileFixture, EmptyStoredIdentityIsReplacedAndSaved)
{
    Options->SetIdentityID("");
    FileHandlerView->SaveClasses();
    Start();
    const QByteArray identity = Options->IdentityID();
    EXPECT_TRUE(IsIdentity(identity));
    // No SaveClasses runs between the two starts, so an equal identity proves that the load before
    // wrote it.
    Start();
    EXPECT_EQ(Options->IdentityID(), identity);
}

// An unreadable file leaves the defaults; their identity is kept from then on.
TEST_F(OptionsFileFixture, UnreadableFileKeepsTheDefaults)
{
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    // The write replaces the good file that SetUp left.
    Folder.Write(QStringLiteral("Database/Options.bin"), QByteArray("\x40\x00\x00\x00\x01", 5));
    Start();
    EXPECT_EQ(Options->ServicePort(), 15091);
    const QByteArray identity = Options->IdentityID();
    EXPECT_TRUE(IsIdentity(identity));
    Start();
    EXPECT_EQ(Options->IdentityID(), identity);
}

// A failed save keeps the options changed for the next try.
TEST_F(OptionsFileFixture, FailedSaveIsTriedAgain)
{
    Options->SetLocalIP("10.0.0.1");
    // The target lies below a name that the next statement creates as a plain file, so no folder
    // can be made there and the save must fail.
    FolderDefs::DatabaseFolder = Folder.Path(QStringLiteral("missing/deeper"));
    QFile(Folder.Path(QStringLiteral("missing")))
        .open(QIODevice::WriteOnly); // a file where a folder should be
    FileHandlerView->SaveClasses();
    EXPECT_TRUE(FileHandlerView->IsClassesChanged());
    // Only the folder is put right; no setter is called again. The second save writes solely
    // because the failed one left the change flag set.
    FolderDefs::DatabaseFolder = Folder.Path(QStringLiteral("Database"));
    FileHandlerView->SaveClasses();
    EXPECT_FALSE(FileHandlerView->IsClassesChanged());
}
