#include "client/ui/ProgressBarLinkUtils.h"

#include <QStatusBar>

#include <algorithm>
#include <climits>

TProgressBarLinkEx::TProgressBarLinkEx(QProgressBar* Bar) : FBar(Bar) {}

void TProgressBarLinkEx::SetVisible(bool Visible)
{
    if (FBar)
        FBar->setVisible(Visible);
}

void TProgressBarLinkEx::SetRange(int Min, int Max)
{
    if (!FBar)
        return;
    // Qt draws a busy indicator for a range of zero width; one step more
    // draws the same empty bar at Min.
    if (Max <= Min)
        FBar->setRange(Min, Min == INT_MAX ? Min : Min + 1);
    else
        FBar->setRange(Min, Max);
}

int TProgressBarLinkEx::Minimum() const
{
    return FBar ? FBar->minimum() : 0;
}

void TProgressBarLinkEx::SetPosition(int Position)
{
    // Qt ignores a value outside the range.
    if (FBar)
        FBar->setValue(Position);
}

void TProgressBarLinkEx::SetHint(const QString& Hint)
{
    if (FBar)
        FBar->setToolTip(Hint);
}

bool TProgressBarLinkEx::PlaceInStatusBar(QStatusBar* StatusBar, int PanelIndex)
{
    if (!FBar || !StatusBar)
        return false;
    FBar->hide();
    StatusBar->removeWidget(FBar);
    // An index beyond the last panel appends.
    StatusBar->insertWidget(std::max(PanelIndex, 0), FBar, 1);
    FBar->hide();
    return true;
}
