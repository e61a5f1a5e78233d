// Brightness steps of colours, the display constants and the palette.
#include "client/model/ColorRowsUtils.h"
#include "client/ui/FMXDefines.h"

#include <gtest/gtest.h>

namespace {

struct TAdjustCase
{
    TAlphaColor Color;
    int Percent;
    bool Strict;
    bool Clamp;
    TAlphaColor Expected;
};

class AdjustColorTest : public ::testing::TestWithParam<TAdjustCase>
{
};

TEST_P(AdjustColorTest, GivesTheChannelsScaledAndRoundedHalfToEven)
{
    const TAdjustCase& c = GetParam();
    EXPECT_EQ(ColorUtilsFMX::AdjustColor(c.Color, c.Percent, c.Strict, c.Clamp), c.Expected)
        << std::hex << c.Color << " by " << std::dec << c.Percent;
}

INSTANTIATE_TEST_SUITE_P(Cases, AdjustColorTest,
                         ::testing::Values(
                             // 162.5 becomes 162: halves go to the even neighbour.
                             TAdjustCase{0xFF1F497D, 30, true, true, 0xFF285FA2},
                             // 12.5 to 12, 37.5 to 38.
                             TAdjustCase{0xFF0A1E00, 25, false, false, 0xFF0C2600},
                             // 260 is out of range: strict leaves the colour as it was ...
                             TAdjustCase{0xFFC8C8C8, 30, true, false, 0xFFC8C8C8},
                             TAdjustCase{0xFFC8C8C8, 30, true, true, 0xFFC8C8C8},
                             // ... clamping limits it, and without either only the low 8 bits stay.
                             TAdjustCase{0xFFC8C8C8, 30, false, true, 0xFFFFFFFF},
                             TAdjustCase{0xFFC8C8C8, 30, false, false, 0xFF040404},
                             // Darker, below zero in the three modes.
                             TAdjustCase{0xFF646464, -50, true, true, 0xFF323232},
                             TAdjustCase{0xFF646464, -150, true, false, 0xFF646464},
                             TAdjustCase{0xFF646464, -150, false, true, 0xFF000000},
                             TAdjustCase{0xFF646464, -150, false, false, 0xFFCECECE},
                             // The result is opaque whatever the alpha was.
                             TAdjustCase{0x801F497D, 30, true, true, 0xFF285FA2},
                             TAdjustCase{0x00000000, 50, true, true, 0xFF000000}),
                         [](const auto& Info) { return std::to_string(Info.index); });

TEST(DisplayConstantsTest, TheLightAccentIsTheAccentThirtyPercentBrighter)
{
    EXPECT_EQ(FMXDefines::AccentColor, 0xFF1F497Du);
    EXPECT_EQ(FMXDefines::AccentColorLight, 0xFF285FA2u);
    EXPECT_EQ(FMXDefines::ButtonFillColor, FMXDefines::AccentColor);
    EXPECT_EQ(FMXDefines::ButtonFillOverColor, FMXDefines::AccentColorLight);
}

TEST(ColorRowsTest, ThePaletteHasEightRowsOfTwelveFromItsRuns)
{
    TColorRows rows;
    rows.Initialisize();
    rows.Initialisize(); // a second build starts afresh
    ASSERT_EQ(rows.Count(), 8);
    for (int r = 0; r < rows.Count(); ++r)
        EXPECT_EQ(rows.GetItem(r)->ColorItems()->Count(), 12) << "row " << r + 1;
    auto color = [&](int Row, int Item) { return rows.GetItem(Row)->ColorItems()->GetItem(Item)->Color(); };
    EXPECT_EQ(color(0, 0), 0xFF000000u);
    EXPECT_EQ(color(0, 11), 0xFF4C6800u);
    // Row 2 by 12 %: 18, 42, 72 become 20.16, 47.04, 80.64.
    EXPECT_EQ(color(1, 0), 0xFF122A48u);
    EXPECT_EQ(color(1, 1), 0xFF142F51u);
    // Row 3's second run starts afresh at its own colour.
    EXPECT_EQ(color(2, 6), 0xFF640000u);
    // Row 5 steps from grey 40 by 16 % each, rounding every step: 46, 53, ... 200.
    EXPECT_EQ(color(4, 1), 0xFF2E2E2Eu);
    EXPECT_EQ(color(4, 11), 0xFFC8C8C8u);
    // Row 6's first run clamps red at 255 (138 * 1.25^4 = 337).
    EXPECT_EQ(color(5, 5) >> 16 & 0xFF, 0xFFu);

    EXPECT_EQ(rows.ColorItemOfColor(0xFF640000), rows.GetItem(2)->ColorItems()->GetItem(6));
    EXPECT_EQ(rows.ColorItemOfColor(0xFF123456), nullptr);
    // The last row is full: a new item opens a ninth row.
    TColorItem* added = rows.AddColorItem();
    EXPECT_EQ(rows.Count(), 9);
    EXPECT_EQ(added->Parent(), rows.GetItem(8)->ColorItems());
}

} // namespace
