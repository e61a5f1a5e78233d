// The desktop's cursor pictures read from the cursor theme's files.
#include "platform/CursorTheme.h"
#include "tests/support/CursorFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using CursorTheme::ReadCursorFile;

TEST(CursorThemeTest, TheSizeNearestToTheAskedOneIsRead)
{
    const QByteArray file = CursorFiles::Make({{8, 0xFF0000FF}, {16, 0xFF00FF00}, {32, 0xFFFF0000}});
    struct TCase
    {
        int Asked;
        int Size;
        std::uint32_t Colour;
    };
    // 24 is a tie, 8 away from both 16 and 32, and the 16 is taken. 1 and 200 lie outside the
    // sizes in the file and get the nearest end.
    for (const TCase& c : {TCase{32, 32, 0xFFFF0000}, TCase{24, 16, 0xFF00FF00}, TCase{1, 8, 0xFF0000FF},
                           TCase{200, 32, 0xFFFF0000}}) {
        const CursorTheme::TCursorPicture picture = ReadCursorFile(file, c.Asked);
        ASSERT_FALSE(picture.IsNull()) << c.Asked;
        EXPECT_EQ(picture.Width, c.Size) << c.Asked;
        EXPECT_EQ(picture.Height, c.Size) << c.Asked;
        EXPECT_EQ(picture.Pixels.size(), std::size_t(c.Size * c.Size));
        EXPECT_EQ(picture.Pixels.back(), c.Colour) << c.Asked;
        EXPECT_EQ(picture.XHot, 1);
    }
}

TEST(CursorThemeTest, AFileThatIsNoWellFormedCursorFileGivesNoPicture)
{
    const QByteArray good = CursorFiles::Make({{16, 0xFF00FF00}});
    // Overwrites four bytes of the good file, little-endian as the Xcursor format stores its
    // numbers. The header has its own size at 4 and the number of entries at 12. The first entry
    // follows at 16, with the position of its image 8 bytes in. The image starts at 28, with its
    // width 16 bytes in.
    auto with = [&](int Offset, std::uint32_t Value) {
        QByteArray bytes = good;
        qToLittleEndian(Value, bytes.data() + Offset);
        return bytes;
    };
    struct TCase
    {
        const char* What;
        QByteArray Bytes;
    };
    const TCase cases[] = {
        {"empty", QByteArray()},
        {"another magic", QByteArray("Xcux") + good.mid(4)},
        {"cut in the header", good.left(12)},
        {"more entries than bytes", with(12, 100000)},
        {"a header smaller than itself", with(4, 8)},
        {"an image beyond the end", with(16 + 8, 0x7FFFFFF0)},
        {"pixels beyond the end", good.left(good.size() - 4)},
        {"a picture far too wide", with(28 + 16, 70000)},
        {"no picture at all", with(16, 0xFFFE0001)},
    };
    for (const TCase& c : cases)
        EXPECT_TRUE(ReadCursorFile(c.Bytes, 16).IsNull()) << c.What;
    // The unchanged file is read, so each refusal above comes from the damage done to the copy.
    EXPECT_FALSE(ReadCursorFile(good, 16).IsNull());
}

// Sets an environment variable for the lifetime of the object.
class TScopedEnv
{
public:
    // The old value is read in the initialisers, before the body overwrites it. Only the pointer
    // to the name is kept, so the name must outlive the object, as a literal does.
    TScopedEnv(const char* Name, const QByteArray& Value)
        : FName(Name), FOld(qgetenv(Name)), FHad(qEnvironmentVariableIsSet(Name))
    {
        qputenv(Name, Value);
    }
    ~TScopedEnv()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    QByteArray FOld;
    // qgetenv gives an empty array both for an unset variable and for an empty one; this flag
    // tells them apart when the old state is put back.
    bool FHad;
};

TEST(CursorThemeTest, CursorsAreFoundInTheThemeAndTheThemesItInherits)
{
    QTemporaryDir icons, more;
    ASSERT_TRUE(CursorFiles::Write(icons.path(), QStringLiteral("office"), QStringLiteral("xterm"),
                                   CursorFiles::Make({{32, 0xFF111111}})));
    ASSERT_TRUE(CursorFiles::Inherit(icons.path(), QStringLiteral("office"), QStringLiteral("base")));
    ASSERT_TRUE(CursorFiles::Write(more.path(), QStringLiteral("base"), QStringLiteral("left_ptr"),
                                   CursorFiles::Make({{32, 0xFF222222}})));
    ASSERT_TRUE(CursorFiles::Write(more.path(), QStringLiteral("base"), QStringLiteral("broken"), "Xcur"));
    // A theme that inherits itself ends the search instead of looping.
    ASSERT_TRUE(CursorFiles::Inherit(more.path(), QStringLiteral("base"), QStringLiteral("office,base")));
    // The path is a list of folders separated by colons. The theme lies in the first and the one
    // it inherits in the second, so the search for a parent theme has to go through all folders
    // again.
    TScopedEnv path("XCURSOR_PATH", (icons.path() + u':' + more.path()).toLocal8Bit());
    TScopedEnv theme("XCURSOR_THEME", "office");

    struct TCase
    {
        QStringList Names;
        std::uint32_t Colour; // 0: none
    };
    const TCase cases[] = {
        {{QStringLiteral("xterm")}, 0xFF111111},
        {{QStringLiteral("left_ptr")}, 0xFF222222},                           // inherited
        {{QStringLiteral("ibeam"), QStringLiteral("xterm")}, 0xFF111111},     // the first one there
        {{QStringLiteral("broken"), QStringLiteral("left_ptr")}, 0xFF222222}, // a bad file is passed over
        {{QStringLiteral("watch")}, 0},
        {{QStringLiteral("../base/cursors/left_ptr")}, 0}, // names are no paths
        {{}, 0},
    };
    for (const TCase& c : cases) {
        const CursorTheme::TCursorPicture picture = CursorTheme::LoadCursor(c.Names, 32);
        // Colour 0 marks the cases that must find nothing, so one comparison serves both kinds.
        // The pixel is read only when there is a picture.
        EXPECT_EQ(picture.IsNull(), c.Colour == 0) << c.Names.join(u',').toStdString();
        if (!picture.IsNull()) {
            EXPECT_EQ(picture.Pixels[0], c.Colour) << c.Names.join(u',').toStdString();
        }
    }
}

} // namespace
