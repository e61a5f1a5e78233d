#pragma once
// Progress of long reads (the xDT parser reports every 100 lines). The reports
// reach a progress bar only when one is attached; without one they do nothing,
// so code below the user interface can report freely.
#include "core/GlobalDefines.h"

#include <QString>

// What the manager drives: a progress bar of the user interface, adapted by
// the program that shows one.
class TProgressBarLink
{
public:
    virtual ~TProgressBarLink() = default;
    virtual void SetVisible(bool Visible) = 0;
    virtual void SetRange(int Min, int Max) = 0;
    virtual int Minimum() const = 0;
    virtual void SetPosition(int Position) = 0;
    virtual void SetHint(const QString& Hint) = 0;
    // A bar that sits on a status bar takes its panel's size.
    virtual void FitToPanel() {}
};

class TProgressManager : private TAllocCounted
{
public:
    // Not owned: the bar's owner detaches it (nullptr) before it goes.
    void AttachBar(TProgressBarLink* Bar) { FBar = Bar; }
    TProgressBarLink* Bar() const { return FBar; }

    // Shows the bar with the range Min..Max (Max raised to Min when smaller)
    // at Min. Sender is not used.
    void Run(const void* Sender, int Min, int Max, const QString& Hint);
    void Change(const void* Sender, int Min, int Max, int Position, const QString& Hint);
    // Hides the bar and puts it back to its minimum.
    void Stop(const void* Sender);

private:
    void Show(int Min, int Max, int Position, const QString& Hint, bool Fit);

    TProgressBarLink* FBar = nullptr;
};

extern TProgressManager* ProgressManager;
