/*
 * Checks how the system version record is filled from an os-release file and how it is stored as
 * bytes. The fixture writes a file of its own and points OsVersion at it, after which
 * TWindowsManager::GetWindowsVersion reads that file instead of the machine's. The parser is also
 * tested directly on text, without any file.
 */
#include "messaging/WindowsUtils.h"

#include "platform/OsVersion.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using TestSupport::Hex;
using TestSupport::ToHex;

namespace {

// The override belongs to the OsVersion namespace and not to an object, so it would outlast a
// test; TearDown withdraws it before FFolder is destroyed.
class WindowsVersionTest : public ::testing::Test
{
protected:
    void TearDown() override { OsVersion::OverrideOsReleaseFile(QString()); }

    // Has to run before GetWindowsVersion, which reads the file named here.
    void UseOsRelease(const QByteArray& Text)
    {
        OsVersion::OverrideOsReleaseFile(FFolder.Write(QStringLiteral("os-release"), Text));
    }

    TTempFolder FFolder;
};

} // namespace

TEST_F(WindowsVersionTest, EmptyRecordLayout)
{
    TWindowsVersion version;
    // End position, Integer1, nine empty texts, UBR.
    const QByteArray golden = Hex("30 00 00 00 00 00 00 00") + QByteArray(36, '\0') + Hex("00 00 00 00");
    EXPECT_EQ(ToHex(version.SaveToString()), ToHex(golden));
    version.ProductName = "Debian";
    version.UBR = 300;
    const QByteArray filled = version.SaveToString();
    // Debian adds its 6 characters to the 48 bytes. UBR stays at the end as a little-endian
    // number: 300 is 0x12C, stored as 2c 01 00 00.
    EXPECT_EQ(filled.size(), 48 + 6);
    EXPECT_EQ(ToHex(filled.right(4)), ToHex(Hex("2c 01 00 00")));
    TWindowsVersion back;
    ASSERT_TRUE(back.LoadFromString(filled));
    EXPECT_EQ(back.ProductName, "Debian");
    EXPECT_EQ(back.UBR, 300);
}

TEST_F(WindowsVersionTest, FilledFromTheSystemDescription)
{
    // Double quotes, single quotes and bare values are mixed on purpose; the quotes must not end
    // up in the fields.
    UseOsRelease("# comment\n"
                 "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                 "NAME=\"Debian GNU/Linux\"\n"
                 "VERSION_ID=\"12\"\n"
                 "VERSION_CODENAME=bookworm\n"
                 "VARIANT_ID='workstation'\n"
                 "ID=debian\n");
    TWindowsManager manager;
    TWindowsVersion version;
    // Leftovers from an earlier use: the description has nothing for these two fields, so a
    // successful call has to reset them.
    version.CSDVersion = "old";
    version.UBR = 5;
    ASSERT_TRUE(manager.GetWindowsVersion(version));
    EXPECT_EQ(version.ProductName, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(version.CurrentVersion, "12");
    EXPECT_EQ(version.ReleaseId, "bookworm");
    EXPECT_EQ(version.EditionId, "workstation");
    EXPECT_FALSE(version.CurrentBuildNumber.isEmpty()); // the kernel release
    EXPECT_TRUE(version.CSDVersion.isEmpty());
    EXPECT_EQ(version.UBR, 0);
}

TEST_F(WindowsVersionTest, MissingValuesGiveEmptyFields)
{
    // A file with few entries still counts as success; the call fails when the file itself is
    // absent, as in the next test.
    UseOsRelease("NAME=Plain\n");
    TWindowsManager manager;
    TWindowsVersion version;
    ASSERT_TRUE(manager.GetWindowsVersion(version));
    EXPECT_TRUE(version.ReleaseId.isEmpty());
    EXPECT_EQ(version.ProductName, "Plain"); // no PRETTY_NAME: the plain name
}

TEST_F(WindowsVersionTest, NoSystemDescriptionLeavesTheRecordAlone)
{
    OsVersion::OverrideOsReleaseFile(FFolder.Path(QStringLiteral("missing")));
    TWindowsManager manager;
    TWindowsVersion version;
    version.ProductName = "kept";
    EXPECT_FALSE(manager.GetWindowsVersion(version));
    EXPECT_EQ(version.ProductName, "kept");
}

TEST(OsVersion, ParsesQuotesEscapesAndOddLines)
{
    OsVersion::TOsVersion version;
    OsVersion::ParseOsRelease("PRETTY_NAME=\"A \\\"quoted\\\" \\\\ name\"\n"
                              "  ID = ignored\n"
                              "=novalue\n"
                              "VERSION_ID='1.2'\n"
                              "BUILD_ID=rolling\r\n"
                              "VERSION_CODENAME=\"open\n",
                              version);
    EXPECT_EQ(version.PrettyName, QStringLiteral("A \"quoted\" \\ name"));
    EXPECT_TRUE(version.Id.isEmpty());
    EXPECT_EQ(version.VersionId, QStringLiteral("1.2"));
    EXPECT_EQ(version.BuildId, QStringLiteral("rolling"));
    EXPECT_EQ(version.VersionCodename, QStringLiteral("\"open"));
}
