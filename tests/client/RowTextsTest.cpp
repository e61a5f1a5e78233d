// Texts kept by row after a change are the texts made anew for the rows as
// they are now, whichever way the change is followed.
#include "client/model/RowTexts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// Rows as texts, and what changed: every row in Now that is not a copy of an
// old row (-1 in OldOfNew) is made anew.
struct TUpdateCase
{
    const char* Name;
    std::vector<QByteArray> Old;
    std::vector<QByteArray> Now;
    std::vector<int> OldOfNew;
};

void PrintTo(const TUpdateCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class RowTextsUpdateTest : public ::testing::TestWithParam<TUpdateCase>
{
};

TEST_P(RowTextsUpdateTest, KeepsTheTextsAFreshBuildMakes)
{
    const TUpdateCase& c = GetParam();
    TRowTexts kept;
    kept.Build(int(c.Old.size()), [&](int Row, QByteArray& Out) { Out.append(c.Old[size_t(Row)]); });
    std::vector<int> made;
    kept.Update(c.OldOfNew, [&](int Row, QByteArray& Out) {
        made.push_back(Row);
        Out.append(c.Now[size_t(Row)]);
    });
    TRowTexts fresh;
    fresh.Build(int(c.Now.size()), [&](int Row, QByteArray& Out) { Out.append(c.Now[size_t(Row)]); });
    ASSERT_EQ(kept.Count(), fresh.Count());
    for (int r = 0; r < fresh.Count(); ++r)
        EXPECT_EQ(kept.At(r), fresh.At(r)) << "row " << r;
    EXPECT_EQ(kept.Bytes(), fresh.Bytes());
    EXPECT_EQ(kept.Offsets(), fresh.Offsets());
    // Only the rows new or changed are made.
    std::vector<int> remade;
    for (size_t i = 0; i < c.OldOfNew.size(); ++i)
        if (c.OldOfNew[i] < 0)
            remade.push_back(int(i));
    EXPECT_EQ(made, remade);
}

const std::vector<QByteArray> Rows = {"Meier", "Zander", "", "Schmidt", "Aal"};

INSTANTIATE_TEST_SUITE_P(
    Changes, RowTextsUpdateTest,
    ::testing::Values(
        TUpdateCase{"OneLonger", Rows, {"Meier", "Zander-Neu", "", "Schmidt", "Aal"}, {0, -1, 2, 3, 4}},
        TUpdateCase{"OneShorter", Rows, {"Meier", "Z", "", "Schmidt", "Aal"}, {0, -1, 2, 3, 4}},
        TUpdateCase{"OneEmptied", Rows, {"Meier", "Zander", "", "", "Aal"}, {0, 1, 2, -1, 4}},
        TUpdateCase{"EmptyFilled", Rows, {"Meier", "Zander", "Neu", "Schmidt", "Aal"}, {0, 1, -1, 3, 4}},
        TUpdateCase{"FirstAndLast", Rows, {"M", "Zander", "", "Schmidt", "Aalen"}, {-1, 1, 2, 3, -1}},
        TUpdateCase{"SameLength", Rows, {"Meier", "Zander", "", "Schmitt", "Aal"}, {0, 1, 2, -1, 4}},
        TUpdateCase{"Appended", Rows, {"Meier", "Zander", "", "Schmidt", "Aal", "Neu"}, {0, 1, 2, 3, 4, -1}},
        TUpdateCase{"RemovedBetween", Rows, {"Meier", "", "Schmidt", "Aal"}, {0, 2, 3, 4}},
        TUpdateCase{
            "InsertedInFront", Rows, {"Neu", "Meier", "Zander", "", "Schmidt", "Aal"}, {-1, 0, 1, 2, 3, 4}},
        TUpdateCase{"ChangedAndMoved", Rows, {"Zander", "Meier", "X", "Schmidt", "Aal"}, {1, 0, -1, 3, 4}},
        TUpdateCase{"EveryRowChanged", std::vector<QByteArray>(40, "alt"),
                    std::vector<QByteArray>(40, "neu-und-lang"), std::vector<int>(40, -1)}),
    [](const ::testing::TestParamInfo<TUpdateCase>& Info) { return std::string(Info.param.Name); });

} // namespace
