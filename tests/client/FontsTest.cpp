// The application's font set, the display fonts of the screens and the
// centring of windows.
#include "client/ui/FontsUtils.h"
#include "client/ui/FormManagerUtils.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct TFontRow
{
    const char* Name;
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
    defaults.Initialisize({}, 0, {}, 0, {}, 0);
    EXPECT_EQ(defaults.TvRowFont.DisplayText(), QByteArray("Calibri (13)"));
    EXPECT_EQ(defaults.TvHeaderFont.DisplayText(), QByteArray("Calibri (13)"));
    EXPECT_EQ(defaults.FormularLabelControlsFont.DisplayText(), QByteArray("Verdana (10)"));
    defaults.OverwriteWithNewDesign();
    EXPECT_EQ(defaults.TvRowFont.DisplayText(), QByteArray("Calibri (12)"));
}

TEST(FontItemTest, RefusesValuesOutOfRangeAndIsBoldFromOneThreshold)
{
    TFontItem item;
    EXPECT_EQ(item.DisplayText(), QByteArray("Times New Roman (8)"));
    EXPECT_FALSE(item.Changed);
    item.SetWeight(40);
    item.SetWeight(2001);
    item.SetItalic(2);
    item.SetStrikeOut(7);
    EXPECT_EQ(item.Weight(), 50);
    EXPECT_EQ(item.Italic(), 0);
    EXPECT_FALSE(item.Changed);

    // Bold is one rule for the style and the font alike.
    item.SetStrikeOut(1);
    item.SetWeight(60);
    EXPECT_TRUE(item.Bold());
    const QFont font = item.ToFont();
    EXPECT_TRUE(font.bold());
    EXPECT_TRUE(font.strikeOut());
    EXPECT_TRUE(item.Changed);

    item.SetStyle(false, true, true);
    EXPECT_EQ(item.Weight(), 50);
    EXPECT_EQ(item.Italic(), 1);
    EXPECT_EQ(item.StrikeOut(), 1) << "strike-out is no part of the style";
}

// "Calibri" and "Verdana" are drawn with installed fonts chosen for them.
TEST(DisplayFontsTest, TheScreensFamiliesComeOutOfInstalledFonts)
{
    FontsUtils::InstallFontSubstitutes();
    for (const FontsUtils::TFontSubstitute& s : FontsUtils::FontSubstitutes) {
        const QFontInfo info(FontsUtils::MakeFont(QString::fromLatin1(s.Family), 14));
        EXPECT_EQ(info.family(), QString::fromLatin1(s.Installed)) << s.Family;
        EXPECT_EQ(info.pixelSize(), 14);
    }
    EXPECT_EQ(QFontInfo(FontsUtils::MakeFont({}, 16)).family(), QStringLiteral("Carlito"));
}

struct TCentreCase
{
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
    const int left = screen.left() + (screen.width() - window.width()) / 2 + GetParam().Offset.x();
    const int top = screen.top() + (screen.height() - window.height()) / 2 + GetParam().Offset.y();
    EXPECT_EQ(window.pos(), QPoint(std::max(left, screen.left()), std::max(top, screen.top())));
    EXPECT_GE(window.x(), screen.left());
    EXPECT_GE(window.y(), screen.top());
}

INSTANTIATE_TEST_SUITE_P(Cases, CentreWindowTest,
                         ::testing::Values(TCentreCase{"Small", {401, 301}, {}},
                                           TCentreCase{"WithOffsets", {400, 300}, {10, -20}},
                                           TCentreCase{"WiderAndHigherThanTheScreen", {9001, 7001}, {}}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(CentreWindowTest, ANullWindowIsLeftAlone)
{
    FormManagerUtils::CenterFormFromScreen(nullptr);
}

} // namespace
