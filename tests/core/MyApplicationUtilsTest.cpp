/*
 * Checks that the folder settings in FolderDefs follow the environment and that CheckFolder
 * creates the data folders on disk. Every test runs in a fresh temporary tree: SetUp points two
 * XDG variables and the program folder into it, and TearDown puts them back. FolderDefs is shared
 * state, so it is reset on both sides of a test. Where a test calls CheckFolder, a protocol
 * capture shows whether the run reported anything.
 */
#include "core/MyApplicationUtils.h"

#include "core/ApplicationUtils.h"
#include "core/FolderDefs.h"
#include "platform/Folders.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/ProtocolCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Points the special folders and the program folder into a fresh tree for one
// test and puts everything back afterwards.
class FolderSetUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old values must be read before the first qputenv below, since TearDown has no other
        // source for them.
        FOldData = qgetenv("XDG_DATA_HOME");
        FOldConfig = qgetenv("XDG_CONFIG_HOME");
        FOldProgram = Folders::ProgramFolder();
        qputenv("XDG_DATA_HOME", tree.MakeFolder("home/.local/share").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", tree.MakeFolder("home/.config").toLocal8Bit());
        Folders::OverrideProgramFolder(tree.MakeFolder("opt/quorvex"));
        // Values left by an earlier test must not survive into the redirected tree.
        FolderDefs::Reset();
    }
    void TearDown() override
    {
        FolderDefs::Reset();
        Folders::OverrideProgramFolder(FOldProgram);
        qputenv("XDG_DATA_HOME", FOldData);
        qputenv("XDG_CONFIG_HOME", FOldConfig);
    }

    TTempFolder tree;

private:
    QByteArray FOldData;
    QByteArray FOldConfig;
    QString FOldProgram;
};

} // namespace

TEST_F(FolderSetUp, SpecialFoldersEndWithASlash)
{
    EXPECT_TRUE(ApplicationUtils::ReadSpecialFolders());
    // Documents and program files both resolve to the XDG data home. The slash is added on the
    // way, as the variable was set without one.
    EXPECT_EQ(FolderDefs::CommonDocumentsFolder, tree.Path("home/.local/share/"));
    EXPECT_EQ(FolderDefs::ProgramFilesFolder, tree.Path("home/.local/share/"));
    EXPECT_EQ(FolderDefs::CommonAppDataFolder, tree.Path("home/.config/"));
}

TEST_F(FolderSetUp, ClientFoldersAreSetAndCreated)
{
    TMyApplicationManager manager;
    TProtocolCapture protocol;
    manager.CheckFolder();

    const QString data = tree.Path("home/.local/share/Quorva/Zeveza");
    EXPECT_EQ(FolderDefs::DataFolder, data);
    // System and Images lie under the program folder, the other four under the data folder.
    EXPECT_EQ(FolderDefs::SystemFolder, tree.Path("opt/quorvex/System"));
    EXPECT_EQ(FolderDefs::ImagesFolder, tree.Path("opt/quorvex/Images"));
    EXPECT_EQ(FolderDefs::DatabaseFolder, data + "/Database");
    EXPECT_EQ(FolderDefs::DownloadsFolder, data + "/Downloads");
    EXPECT_EQ(FolderDefs::RegistryFolder, data + "/Registry");
    EXPECT_EQ(FolderDefs::ProtocolFolder, data + "/Protocol");
    // Only the service has these.
    EXPECT_FALSE(FolderDefs::IsSet(FolderDefs::ImportFolder));
    EXPECT_FALSE(FolderDefs::IsSet(FolderDefs::ExportFolder));

    EXPECT_EQ(tree.Entries("home/.local/share/Quorva/Zeveza"),
              (QStringList{"Database", "Downloads", "Protocol", "Registry"}));
    // The System and Images paths are set, but nothing is created for them on disk.
    EXPECT_TRUE(tree.Entries("opt/quorvex").isEmpty());
    EXPECT_TRUE(protocol.Entries().empty());

    // A second start finds everything in place.
    manager.CheckFolder();
    EXPECT_TRUE(protocol.Entries().empty());
}

TEST_F(FolderSetUp, AFolderThatCannotBeMadeIsReportedAndTheRestGoesOn)
{
    // A plain file takes the name, so no folder called Database can be created.
    tree.Write("home/.local/share/Quorva/Zeveza/Database", "a file in the way");
    TMyApplicationManager manager;
    TProtocolCapture protocol;
    manager.CheckFolder();

    // One failed folder gives one entry. The path stays set all the same, and Database in the
    // listing below is the blocking file.
    ASSERT_EQ(protocol.Entries().size(), 1u);
    EXPECT_EQ(protocol.Entries()[0].Type, ptException);
    EXPECT_EQ(FolderDefs::DatabaseFolder, tree.Path("home/.local/share/Quorva/Zeveza/Database"));
    EXPECT_EQ(tree.Entries("home/.local/share/Quorva/Zeveza"),
              (QStringList{"Database", "Downloads", "Protocol", "Registry"}));
}
