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
    void FitToPanel() override { ++Fits; }

    bool Fail = false;
    bool Visible = false;
    int Min = -1;
    int Max = -1;
    int Position = -1;
    int Fits = 0;
    QString Hint = QStringLiteral("unset");
};

} // namespace

TEST(ProgressManager, WithoutABarNothingHappens)
{
    TProgressManager manager;
    manager.Run(nullptr, 0, 10, QStringLiteral("a.bdt"));
    manager.Change(nullptr, 0, 10, 5, QStringLiteral("a.bdt"));
    manager.Stop(nullptr);
    EXPECT_EQ(manager.Bar(), nullptr);
}

TEST(ProgressManager, DrivesTheAttachedBar)
{
    TProgressManager manager;
    TFakeBar bar;
    manager.AttachBar(&bar);

    manager.Run(nullptr, 5, 2, QStringLiteral("a.bdt"));
    EXPECT_TRUE(bar.Visible);
    EXPECT_EQ(bar.Min, 5);
    EXPECT_EQ(bar.Max, 5); // raised to the minimum
    EXPECT_EQ(bar.Position, 5);
    EXPECT_EQ(bar.Hint, QStringLiteral("a.bdt"));
    EXPECT_EQ(bar.Fits, 1);

    manager.Change(nullptr, 0, 300, 100, QStringLiteral("b.bdt"));
    EXPECT_EQ(bar.Max, 300);
    EXPECT_EQ(bar.Position, 100);
    EXPECT_EQ(bar.Hint, QStringLiteral("b.bdt"));
    EXPECT_EQ(bar.Fits, 1);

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
