#pragma once
// Progress of long reads (the xDT parser reports every 100 lines). The reports
// reach a progress bar only when one is attached; without one they do nothing,
// so code below the user interface can report freely.
//
// Three bars can be attached: the first (Run, Change, Stop, where reports go
// by default), a second one (Run2, Change2, Stop2) and the bar of a form
// (RunFrm, ChangeFrm, FrmStop). A form's bar sits on no status bar panel, so it
// is never fitted to one.
#include "core/GlobalDefines.h"

#include <QString>

#include <array>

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

enum class TProgressSlot { Bar1, Bar2, Form };

class TProgressManager : private TAllocCounted
{
public:
    // Not owned: the bar's owner detaches it (nullptr) before it goes.
    void AttachBar(TProgressBarLink* Bar, TProgressSlot Slot = TProgressSlot::Bar1)
    {
        FBars[size_t(Slot)] = Bar;
    }
    TProgressBarLink* Bar(TProgressSlot Slot = TProgressSlot::Bar1) const { return FBars[size_t(Slot)]; }

    // Shows the bar with the range Min..Max (Max raised to Min when smaller)
    // at Min. Sender is not used.
    void Run(const void* Sender, int Min, int Max, const QString& Hint);
    void Change(const void* Sender, int Min, int Max, int Position, const QString& Hint);
    // Hides the bar and puts it back to its minimum.
    void Stop(const void* Sender);

    // The same for the second bar and for the form's bar.
    void Run2(const void* Sender, int Min, int Max, const QString& Hint);
    void Change2(const void* Sender, int Min, int Max, int Position, const QString& Hint);
    void Stop2(const void* Sender);
    void RunFrm(const void* Sender, int Min, int Max, const QString& Hint);
    void ChangeFrm(const void* Sender, int Min, int Max, int Position, const QString& Hint);
    void FrmStop(const void* Sender);

private:
    void Show(TProgressSlot Slot, int Min, int Max, int Position, const QString& Hint, bool Start);
    void Hide(TProgressSlot Slot);

    std::array<TProgressBarLink*, 3> FBars{};
};

extern TProgressManager* ProgressManager;
