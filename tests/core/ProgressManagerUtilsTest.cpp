/*
 * Checks how TProgressManager passes progress calls on to the bars attached to it. A fake bar
 * records what it receives and can throw to play a broken one. There is one bar for each slot, and
 * each family of run, change and stop methods drives its own slot. Work that reports progress must
 * carry on when its bar is missing or fails.
 */
#include "core/ProgressManagerUtils.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A bar that remembers what it was told; it can be made to fail.
class TFakeBar : public TProgressBarLink
{
public:
    void SetVisible(bool V) override
    {
        // Only this method looks at Fail; the other setters keep working in a failing bar. The
        // throw comes before the assignment, so Visible keeps its old value.
        if (Fail)
            throw std::runtime_error("bar gone");
        Visible = V;
    }
    void SetRange(int Lo, int Hi) override
    {
        Min = Lo;
        Max = Hi;
    }
    int Minimum() const override { return Min; }
    void SetPosition(int P) override { Position = P; }
    void SetHint(const QString& H) override { Hint = H; }
    // A count, unlike a flag, shows whether a later Change fits the bar again.
    void FitToPanel() override { ++Fits; }

    bool Fail = false;
    bool Visible = false;
    // No test passes a negative range, so -1 means that SetRange was never called.
    int Min = -1;
    int Max = -1;
    int Position = -1;
    int Fits = 0;
    // A start value that is not empty lets an empty hint be told from one that was never set.
    QString Hint = QStringLiteral("unset");
};

} // namespace

TEST(ProgressManager, WithoutABarNothingHappens)
{
    TProgressManager manager;
    manager.Run(nullptr, 0, 10, QStringLiteral("a.bdt"));
    manager.Change(nullptr, 0, 10, 5, QStringLiteral("a.bdt"));
    manager.Stop(nullptr);
    // The calls above must neither crash nor bring a bar into being.
    EXPECT_EQ(manager.Bar(), nullptr);
}

TEST(ProgressManager, DrivesTheAttachedBar)
{
    TProgressManager manager;
    TFakeBar bar;
    // The bar is a local of the test, so the manager must not delete it.
    manager.AttachBar(&bar);

    // The range is reversed on purpose: with minimum 5 and maximum 2, the bar gets 5 to 5 and
    // starts at 5.
    manager.Run(nullptr, 5, 2, QStringLiteral("a.bdt"));
    EXPECT_TRUE(bar.Visible);
    EXPECT_EQ(bar.Min, 5);
    EXPECT_EQ(bar.Max, 5); // raised to the minimum
    EXPECT_EQ(bar.Position, 5);
    EXPECT_EQ(bar.Hint, QStringLiteral("a.bdt"));
    EXPECT_EQ(bar.Fits, 1);

    // Change brings its own maximum, so 300 replaces the 5 left by Run. The bar is not fitted a
    // second time.
    manager.Change(nullptr, 0, 300, 100, QStringLiteral("b.bdt"));
    EXPECT_EQ(bar.Max, 300);
    EXPECT_EQ(bar.Position, 100);
    EXPECT_EQ(bar.Hint, QStringLiteral("b.bdt"));
    EXPECT_EQ(bar.Fits, 1);

    // Stop hides the bar and also clears the range, position and hint, so nothing of b.bdt is left
    // for the next run.
    manager.Stop(nullptr);
    EXPECT_FALSE(bar.Visible);
    EXPECT_EQ(bar.Max, 0);
    EXPECT_EQ(bar.Position, 0);
    EXPECT_EQ(bar.Hint, QString());

    // A failing bar never stops the work that reports to it.
    bar.Fail = true;
    manager.Run(nullptr, 0, 1, QString());
    manager.Stop(nullptr);
    manager.AttachBar(nullptr);
    manager.Run(nullptr, 0, 1, QString());
}

TEST(ProgressManager, EachFamilyDrivesOnlyItsOwnBar)
{
    using TRun = void (TProgressManager::*)(const void*, int, int, const QString&);
    using TChange = void (TProgressManager::*)(const void*, int, int, int, const QString&);
    using TStop = void (TProgressManager::*)(const void*);
    // Pointers to members let one loop body put the three families through the same steps.
    struct TFamily
    {
        const char* Name;
        TProgressSlot Slot;
        TRun Run;
        TChange Change;
        TStop Stop;
        int Fits; // how often Run fits the bar to its panel
    };
    // The form bar is the exception in the last column: its Run does not fit it to a panel.
    const TFamily families[] = {
        {"Run", TProgressSlot::Bar1, &TProgressManager::Run, &TProgressManager::Change,
         &TProgressManager::Stop, 1},
        {"Run2", TProgressSlot::Bar2, &TProgressManager::Run2, &TProgressManager::Change2,
         &TProgressManager::Stop2, 1},
        {"RunFrm", TProgressSlot::Form, &TProgressManager::RunFrm, &TProgressManager::ChangeFrm,
         &TProgressManager::FrmStop, 0},
    };
    // The manager and bars are new in each round, so a bar touched in one round cannot disturb the
    // check in the next.
    for (const TFamily& f : families) {
        TProgressManager manager;
        TFakeBar bars[3];
        manager.AttachBar(&bars[0], TProgressSlot::Bar1);
        manager.AttachBar(&bars[1], TProgressSlot::Bar2);
        manager.AttachBar(&bars[2], TProgressSlot::Form);
        // The index works only while Bar1, Bar2 and Form have the values 0, 1 and 2, matching the
        // order in which the bars are attached above.
        TFakeBar& own = bars[size_t(f.Slot)];

        (manager.*f.Run)(nullptr, 10, 5, QStringLiteral("a.bdt"));
        EXPECT_TRUE(own.Visible) << f.Name;
        EXPECT_EQ(own.Min, 10) << f.Name;
        EXPECT_EQ(own.Max, 10) << f.Name << ": the maximum is raised to the minimum";
        EXPECT_EQ(own.Position, 10) << f.Name;
        EXPECT_EQ(own.Fits, f.Fits) << f.Name;
        (manager.*f.Change)(nullptr, 0, 300, 100, QStringLiteral("b.bdt"));
        EXPECT_EQ(own.Max, 300) << f.Name;
        EXPECT_EQ(own.Position, 100) << f.Name;
        EXPECT_EQ(own.Hint, QStringLiteral("b.bdt")) << f.Name;
        for (const TFakeBar& other : bars)
            if (&other != &own) {
                // A call that went to the wrong slot would show here: Run makes its bar visible
                // and sets the minimum to 10.
                EXPECT_FALSE(other.Visible || other.Min != -1) << f.Name << " touched another bar";
            }
        (manager.*f.Stop)(nullptr);
        EXPECT_FALSE(own.Visible) << f.Name;
        EXPECT_EQ(own.Max, 0) << f.Name;

        // A failing or missing bar never stops the work that reports to it.
        own.Fail = true;
        (manager.*f.Run)(nullptr, 0, 1, QString());
        (manager.*f.Stop)(nullptr);
        // Attaching a null pointer empties this one slot, and the calls below then run without a
        // bar.
        manager.AttachBar(nullptr, f.Slot);
        (manager.*f.Run)(nullptr, 0, 1, QString());
        (manager.*f.Change)(nullptr, 0, 1, 1, QString());
        (manager.*f.Stop)(nullptr);
        EXPECT_EQ(manager.Bar(f.Slot), nullptr);
    }
}
