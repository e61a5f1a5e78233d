#pragma once
// The progress manager's link to a Qt progress bar. An empty range (a
// download of size 0, or a bar put back to its minimum) shows an empty bar,
// never Qt's busy indicator; a position outside the range leaves the bar as
// it was.
#include "core/ProgressManagerUtils.h"

#include <QPointer>
#include <QProgressBar>

class QStatusBar;

class TProgressBarLinkEx : public TProgressBarLink
{
public:
    // Not owned; a bar that goes first leaves the link doing nothing.
    explicit TProgressBarLinkEx(QProgressBar* Bar);

    void SetVisible(bool Visible) override;
    void SetRange(int Min, int Max) override;
    int Minimum() const override;
    void SetPosition(int Position) override;
    void SetHint(const QString& Hint) override;

    // Puts the bar, hidden, into the status bar as its panel PanelIndex (the
    // status bar's widgets counted from the left; beyond the last it goes
    // last), where it takes the panel's place and size. False without bar
    // or status bar.
    bool PlaceInStatusBar(QStatusBar* StatusBar, int PanelIndex);

private:
    QPointer<QProgressBar> FBar;
};
