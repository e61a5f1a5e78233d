// The application's font set, the display fonts of the screens and the
// centring of windows.
#include "client/ui/FontsUtils.h"
#include "client/ui/FormManagerUtils.h"
#include "core/TreeLayout.h"
#include "platform/CodePage.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Checks font settings from the stored values to what is drawn: the default table, the limits and
// change marks of a single font item, its text-format word, its use on a painter and the choice in
// the font dialog. One test creates the global font set, follows its changes into the tree layouts
// and frees it again. The remaining tests cover the substitutes for display fonts and the centring
// of windows on the screen.
struct TFontRow
{
    const char* Name;
    // A pointer to member, so that one loop can visit the fonts of a set by table row.
    TFontItem TApplicationFonts::*Font;
    const char* FontName;
    qint32 Size;
    qint32 Weight;
};

TEST(ApplicationFontsTest, InitialisizeGivesTheFontTable)
{
    const TFontRow rows[] = {
        {"FormularLabelControlsFont", &TApplicationFonts::FormularLabelControlsFont, "Verdana", 10, 50},
        {"FormularEditControlsFont", &TApplicationFonts::FormularEditControlsFont, "Verdana", 10, 50},
        {"ToolBarFont", &TApplicationFonts::ToolBarFont, "Verdana", 8, 50},
        {"MultiBarButtonFont", &TApplicationFonts::MultiBarButtonFont, "Verdana", 8, 50},
        {"MultiBarCaptionFont", &TApplicationFonts::MultiBarCaptionFont, "Verdana", 8, 700},
        {"TvHeaderFont", &TApplicationFonts::TvHeaderFont, "Verdana", 10, 50},
        {"TvRowFont", &TApplicationFonts::TvRowFont, "Verdana", 10, 50},
        // 0 is no weight: the button font keeps its 50.
        {"ButtonFont", &TApplicationFonts::ButtonFont, "Verdana", 8, 50},
    };
    TApplicationFonts fonts;
    // The three name and size pairs all say Verdana 10, yet the tool bar, multi-bar and button
    // fonts come out at 8: their size is not taken from these arguments.
    fonts.Initialisize("Verdana", 10, "Verdana", 10, "Verdana", 10);
    for (const TFontRow& row : rows) {
        const TFontItem& font = fonts.*row.Font;
        EXPECT_EQ(font.FontName(), QByteArray(row.FontName)) << row.Name;
        EXPECT_EQ(font.Size(), row.Size) << row.Name;
        EXPECT_EQ(font.Weight(), row.Weight) << row.Name;
        EXPECT_EQ(font.ForeColor(), 0) << row.Name;
        EXPECT_EQ(font.BackColor(), 0xFFFFFF) << row.Name;
    }
    EXPECT_TRUE(fonts.MultiBarCaptionFont.ToFont().bold());
    EXPECT_FALSE(fonts.ButtonFont.ToFont().bold());
    EXPECT_TRUE(fonts.Changed);

    TApplicationFonts defaults;
    // Empty names and zero sizes select the built-in defaults, Calibri 13 for the lists and
    // Verdana 10 for the labels.
    defaults.Initialisize({}, 0, {}, 0, {}, 0);
    EXPECT_EQ(defaults.TvRowFont.DisplayText(), QByteArray("Calibri (13)"));
    EXPECT_EQ(defaults.TvHeaderFont.DisplayText(), QByteArray("Calibri (13)"));
    EXPECT_EQ(defaults.FormularLabelControlsFont.DisplayText(), QByteArray("Verdana (10)"));
    // The new design takes the row font from 13 down to 12.
    defaults.OverwriteWithNewDesign();
    EXPECT_EQ(defaults.TvRowFont.DisplayText(), QByteArray("Calibri (12)"));
}

TEST(FontItemTest, RefusesValuesOutOfRangeAndIsBoldFromOneThreshold)
{
    TFontItem item;
    EXPECT_EQ(item.DisplayText(), QByteArray("Times New Roman (8)"));
    EXPECT_FALSE(item.Changed);
    // A value out of range is ignored, not moved to the nearest limit: after 40 and 2001 the
    // weight is still 50. The style flags take 0 or 1, so 2 and 7 are dropped as well, and a
    // refused value leaves Changed unset.
    item.SetWeight(40);
    item.SetWeight(2001);
    item.SetItalic(2);
    item.SetStrikeOut(7);
    EXPECT_EQ(item.Weight(), 50);
    EXPECT_EQ(item.Italic(), 0);
    EXPECT_FALSE(item.Changed);

    // Bold is one rule for the style and the font alike.
    item.SetStrikeOut(1);
    // 60 lies just above the normal 50 and already counts as bold, far below the 700 used
    // elsewhere.
    item.SetWeight(60);
    EXPECT_TRUE(item.Bold());
    const QFont font = item.ToFont();
    EXPECT_TRUE(font.bold());
    EXPECT_TRUE(font.strikeOut());
    EXPECT_TRUE(item.Changed);

    // Turning bold off resets the weight from 60 to 50, while the strike-out set earlier survives.
    item.SetStyle(false, true, true);
    EXPECT_EQ(item.Weight(), 50);
    EXPECT_EQ(item.Italic(), 1);
    EXPECT_EQ(item.StrikeOut(), 1) << "strike-out is no part of the style";
}

// Bold counts 1, italic 2 and underline 4, so weight 700 with italic and underline gives 1 + 2 + 4
// = 7. Weight 51 is enough for the bold bit.
TEST(FontItemTest, StyleBitsFollowWeightItalicAndUnderline)
{
    struct Case
    {
        qint32 Weight;
        quint8 Italic, UnderLine, StrikeOut;
        qint32 Style;
    };
    const Case cases[] = {
        {50, 0, 0, 0, 0}, {51, 0, 0, 0, 1},  {700, 0, 0, 0, 1}, {50, 1, 0, 0, 2},
        {50, 0, 1, 0, 4}, {700, 1, 1, 0, 7}, {50, 0, 0, 1, 0}, // strike-out has no bit
    };
    for (const Case& c : cases) {
        TFontItem item;
        item.SetWeight(c.Weight);
        item.SetItalic(c.Italic);
        item.SetUnderLine(c.UnderLine);
        item.SetStrikeOut(c.StrikeOut);
        EXPECT_EQ(item.Style(), c.Style)
            << c.Weight << " " << int(c.Italic) << int(c.UnderLine) << int(c.StrikeOut);
    }
}

TEST(ApplicationFontsTest, TheListFontsAreTheDefaultsOfEveryTreeLayout)
{
    // Creating the font set also provides the tree layouts with their fonts; both pointers are
    // null again after the set is freed.
    FontsUtils::CreateApplicationFonts();
    ASSERT_NE(ApplicationFonts, nullptr);
    const TreeLayout::TApplicationTreeFonts* fonts = TreeLayout::ApplicationTreeFonts();
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(fonts->TvRowFont.Name, CodePage::AnsiToUnicode(ApplicationFonts->TvRowFont.FontName()));
    EXPECT_EQ(fonts->TvRowFont.Size, ApplicationFonts->TvRowFont.Size());
    EXPECT_EQ(fonts->TvHeaderFont.Name, CodePage::AnsiToUnicode(ApplicationFonts->TvHeaderFont.FontName()));
    EXPECT_EQ(fonts->TvHeaderFont.Style, ApplicationFonts->TvHeaderFont.Style());

    // A later change of the fonts reaches the layouts.
    ApplicationFonts->TvRowFont.SetFontName("Arial");
    ApplicationFonts->TvRowFont.SetItalic(1);
    // The layout fonts are fetched anew after each change, so the checks do not depend on the
    // earlier pointer still being current.
    EXPECT_EQ(TreeLayout::ApplicationTreeFonts()->TvRowFont.Name, QStringLiteral("Arial"));
    EXPECT_EQ(TreeLayout::ApplicationTreeFonts()->TvRowFont.Style & TFontItem::StyleItalic,
              TFontItem::StyleItalic);
    // Blue-green-red in the item, opaque alpha-red-green-blue in the layout.
    const struct
    {
        // The lowest byte is red here: 0x336699 holds red 0x99, green 0x66 and blue 0x33, which
        // becomes 0xFF996633 with the opaque alpha in front.
        qint32 ForeColor;
        std::uint32_t TreeColor;
    } colours[] = {{0x0000FF, 0xFFFF0000}, {0xFF0000, 0xFF0000FF}, {0x336699, 0xFF996633}, {0, 0xFF000000}};
    for (const auto& c : colours) {
        ApplicationFonts->TvHeaderFont.SetForeColor(c.ForeColor);
        EXPECT_EQ(TreeLayout::ApplicationTreeFonts()->TvHeaderFont.Color, c.TreeColor) << c.ForeColor;
    }
    // Replaces the "Arial" set above, and the layouts have to follow this bulk change like a
    // single one.
    ApplicationFonts->OverwriteWithNewDesign();
    EXPECT_EQ(TreeLayout::ApplicationTreeFonts()->TvRowFont.Name,
              CodePage::AnsiToUnicode(ApplicationFonts->TvRowFont.FontName()));

    // The set is global, so it is released here instead of staying behind for later tests.
    FontsUtils::FreeApplicationFonts();
    EXPECT_EQ(ApplicationFonts, nullptr);
    EXPECT_EQ(TreeLayout::ApplicationTreeFonts(), nullptr);
}

// Written is the word put in and Read the word built again from the fields; they differ where
// flags exclude each other or a default is filled in.
struct TFormatCase
{
    quint32 Written;
    TDrawTextHAllign HAllign;
    TDrawTextVAllign VAllign;
    TDrawTextLineStyle LineStyle;
    bool WordEllipsis;
    quint32 Read;
    int QtFlags;
};

TEST(DrawTextFormatTest, TheFlagWordDecodesIntoTheFieldsAndBack)
{
    // 0x3F sets competing flags together and reads back as 0x1A: the losing bits 0x01, 0x04 and
    // 0x20 are gone. 0x140 names no line style, so one line is assumed and its bit 0x20 is added,
    // giving 0x160.
    const TFormatCase cases[] = {
        {0x11, dtHCenter, dtTop, dtWordBreak, false, 0x11,
         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap},
        // Right wins over centred, bottom over centred, word break over one line.
        {0x3F, dtRight, dtBottom, dtWordBreak, false, 0x1A,
         Qt::AlignRight | Qt::AlignBottom | Qt::TextWordWrap},
        {0x40025, dtHCenter, dtVCenter, dtSingleLine, true, 0x40025,
         Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine},
        {0x140, dtLeft, dtTop, dtSingleLine, false, 0x160,
         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextExpandTabs | Qt::TextDontClip},
    };
    for (const TFormatCase& c : cases) {
        TDrawTextFormat format;
        format.SetFormat(c.Written);
        EXPECT_EQ(format.HAllign(), c.HAllign) << c.Written;
        EXPECT_EQ(format.VAllign(), c.VAllign) << c.Written;
        EXPECT_EQ(format.LineStyle(), c.LineStyle) << c.Written;
        EXPECT_EQ(format.WordEllipsis(), c.WordEllipsis) << c.Written;
        EXPECT_EQ(format.Format(), c.Read) << c.Written;
        EXPECT_EQ(format.QtFlags(), c.QtFlags) << c.Written;
        EXPECT_FALSE(format.Changed) << "decoding the word notifies nobody";
    }
    TDrawTextFormat fresh;
    // 0x40000 is the word ellipsis and 0x20 the single line; left and top contribute no bits.
    EXPECT_EQ(fresh.Format(), 0x40020u) << "left, top, one line, word ellipsis";

    // A flag set on its own marks the font item that holds the format.
    TFontItem item;
    item.Format.SetNoClip(true);
    EXPECT_TRUE(item.Changed);
}

TEST(FontItemTest, MakeFontSelectsTheFontAtMostTwiceAndDestroyFontPutsBackWhatItFound)
{
    QImage image(40, 40, QImage::Format_ARGB32);
    QPainter painter(&image);
    // Kept to compare with the font after the last DestroyFont.
    const QFont before = painter.font();
    TFontItem item;
    item.SetFontName("Verdana");
    item.SetSize(12);
    item.SetWeight(700);
    item.SetForeColor(0x0000FF); // red, as blue-green-red
    item.SetTransparent(false);

    // The second argument scales the size: 12 * 2.0 = 24 pixels.
    ASSERT_TRUE(item.MakeFont(&painter, 2.0));
    EXPECT_EQ(painter.font().pixelSize(), 24);
    EXPECT_TRUE(painter.font().bold());
    EXPECT_EQ(painter.pen().color(), QColor(255, 0, 0));
    EXPECT_EQ(painter.backgroundMode(), Qt::OpaqueMode);

    item.SetSize(10);
    // The second, nested call. With the print switch on, 10 * 1.5 gives 15 pixels.
    ASSERT_TRUE(item.MakeFont(&painter, 1.0, 1.0, true, 1.5));
    EXPECT_EQ(painter.font().pixelSize(), 15) << "for the printer the size is scaled by PrintFac";
    // The refused call is not counted, so it needs no DestroyFont of its own.
    EXPECT_FALSE(item.MakeFont(&painter)) << "a third nested call changes nothing";
    EXPECT_EQ(painter.font().pixelSize(), 15);
    EXPECT_EQ(item.MakeFontCounter(), 2);

    // Calls are undone in reverse order: the first DestroyFont brings back the 24 pixels of the
    // outer MakeFont, the second the painter's original font. A surplus call leaves the counter at
    // 0 instead of taking it below.
    item.DestroyFont();
    EXPECT_EQ(painter.font().pixelSize(), 24);
    item.DestroyFont();
    EXPECT_EQ(painter.font(), before);
    item.DestroyFont();
    EXPECT_EQ(item.MakeFontCounter(), 0);
    painter.end();
}

TEST(FontItemTest, TheFontDialogsChoiceIsTakenAndACancelChangesNothing)
{
    TFontItem item;
    QFont offered;
    // The chooser takes the place of the dialog, so no window opens. It records the font offered,
    // and an empty result means the operator cancelled.
    FontsUtils::SetFontChooser([&](QWidget*, const QFont& Initial) -> std::optional<QFont> {
        offered = Initial;
        return std::nullopt;
    });
    EXPECT_FALSE(item.OpenDialog());
    EXPECT_EQ(offered.family(), QStringLiteral("Times New Roman"));
    EXPECT_FALSE(item.Changed);

    // Also replaces the first chooser, which refers to the local variable offered.
    FontsUtils::SetFontChooser([](QWidget*, const QFont&) -> std::optional<QFont> {
        QFont font(QStringLiteral("Calibri"), 14);
        font.setBold(true);
        font.setUnderline(true);
        return font;
    });
    EXPECT_TRUE(item.OpenDialog());
    // The chooser is set for the whole program, so it is taken out again once the dialog has been
    // answered.
    FontsUtils::SetFontChooser({});
    EXPECT_EQ(item.DisplayText(), QByteArray("Calibri (14)"));
    EXPECT_EQ(item.Weight(), 700);
    EXPECT_EQ(item.UnderLine(), 1);
    EXPECT_EQ(item.Italic(), 0);
    EXPECT_TRUE(item.Changed);
}

// "Calibri" and "Verdana" are drawn with installed fonts chosen for them.
TEST(DisplayFontsTest, TheScreensFamiliesComeOutOfInstalledFonts)
{
    // The substitutes must be registered before the fonts are looked up below.
    FontsUtils::InstallFontSubstitutes();
    for (const FontsUtils::TFontSubstitute& s : FontsUtils::FontSubstitutes) {
        // QFontInfo reports the font really used for drawing, while QFont would just repeat the
        // family asked for.
        const QFontInfo info(FontsUtils::MakeFont(QString::fromLatin1(s.Family), 14));
        EXPECT_EQ(info.family(), QString::fromLatin1(s.Installed)) << s.Family;
        EXPECT_EQ(info.pixelSize(), 14);
    }
    EXPECT_EQ(QFontInfo(FontsUtils::MakeFont({}, 16)).family(), QStringLiteral("Carlito"));
}

struct TCentreCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* Name;
    QSize Window;
    QPoint Offset;
};

class CentreWindowTest : public ::testing::TestWithParam<TCentreCase>
{
};

TEST_P(CentreWindowTest, CentresOnTheScreenAndNeverOffItsTopLeft)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QWidget window;
    window.resize(GetParam().Window);
    FormManagerUtils::CenterFormFromScreen(&window, GetParam().Offset.x(), GetParam().Offset.y());
    // The same sum as the code under test is expected to make. On a screen 1000 wide starting at
    // 0, a window of 9001 would land at (1000 - 9001) / 2 = -4000.
    const int left = screen.left() + (screen.width() - window.width()) / 2 + GetParam().Offset.x();
    const int top = screen.top() + (screen.height() - window.height()) / 2 + GetParam().Offset.y();
    // The limit is applied after the offset, so the -4000 of such a wide window becomes 0 and its
    // top left corner stays reachable.
    EXPECT_EQ(window.pos(), QPoint(std::max(left, screen.left()), std::max(top, screen.top())));
    EXPECT_GE(window.x(), screen.left());
    EXPECT_GE(window.y(), screen.top());
}

// The odd sizes leave a remainder when halved on a screen of even size, which pins the rounding.
INSTANTIATE_TEST_SUITE_P(Cases, CentreWindowTest,
                         ::testing::Values(TCentreCase{"Small", {401, 301}, {}},
                                           TCentreCase{"WithOffsets", {400, 300}, {10, -20}},
                                           TCentreCase{"WiderAndHigherThanTheScreen", {9001, 7001}, {}}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Passing means returning without a crash. The parameterised tests run under the prefix "Cases/",
// so this plain test can share their suite name.
TEST(CentreWindowTest, ANullWindowIsLeftAlone)
{
    FormManagerUtils::CenterFormFromScreen(nullptr);
}

} // namespace
