#pragma once
// The progress manager's link to a Qt progress bar. An empty range (a
// download of size 0, or a bar put back to its minimum) shows an empty bar,
// never Qt's busy indicator; a position outside the range leaves the bar as
// it was.
#include "core/ProgressManagerUtils.h"

#include <QPointer>
#include <QProgressBar>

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

private:
    QPointer<QProgressBar> FBar;
};
