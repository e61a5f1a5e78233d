/*
 * Forwards progress reports to the bar attached to a slot. The public methods only choose the slot
 * and the starting position; Show and Hide do the work, look the bar up anew on each call and do
 * nothing for an empty slot. The manager remembers no running state, so a Change without a Run
 * before it also shows the bar, but does not fit it to its panel.
 */
#include "core/ProgressManagerUtils.h"

#include <algorithm>
#include <exception>

TProgressManager* ProgressManager = nullptr;

void TProgressManager::Show(TProgressSlot Slot, int Min, int Max, int Position, const QString& Hint,
                            bool Start)
{
    TProgressBarLink* bar = Bar(Slot);
    if (!bar)
        return;
    // A failing display must never stop the work it reports on.
    try {
        bar->SetVisible(true);
        // A Max below Min gives an empty range instead of a reversed one: 5 and 3 become 5..5.
        bar->SetRange(Min, std::max(Min, Max));
        bar->SetPosition(Position);
        bar->SetHint(Hint);
        // The form's bar has no status bar panel to take its size from.
        if (Start && Slot != TProgressSlot::Form)
            bar->FitToPanel();
    } catch (const std::exception&) {
    }
}

void TProgressManager::Hide(TProgressSlot Slot)
{
    TProgressBarLink* bar = Bar(Slot);
    if (!bar)
        return;
    try {
        bar->SetVisible(false);
        // Read before the range shrinks to it: a bar with 10..50 ends with the range 10..10 and
        // position 10.
        const int min = bar->Minimum();
        bar->SetRange(min, min);
        bar->SetPosition(min);
        bar->SetHint(QString());
    } catch (const std::exception&) {
    }
}

void TProgressManager::Run(const void*, int Min, int Max, const QString& Hint)
{
    Show(TProgressSlot::Bar1, Min, Max, Min, Hint, true);
}

void TProgressManager::Change(const void*, int Min, int Max, int Position, const QString& Hint)
{
    Show(TProgressSlot::Bar1, Min, Max, Position, Hint, false);
}

void TProgressManager::Stop(const void*)
{
    Hide(TProgressSlot::Bar1);
}

void TProgressManager::Run2(const void*, int Min, int Max, const QString& Hint)
{
    Show(TProgressSlot::Bar2, Min, Max, Min, Hint, true);
}

void TProgressManager::Change2(const void*, int Min, int Max, int Position, const QString& Hint)
{
    Show(TProgressSlot::Bar2, Min, Max, Position, Hint, false);
}

void TProgressManager::Stop2(const void*)
{
    Hide(TProgressSlot::Bar2);
}

void TProgressManager::RunFrm(const void*, int Min, int Max, const QString& Hint)
{
    Show(TProgressSlot::Form, Min, Max, Min, Hint, true);
}

void TProgressManager::ChangeFrm(const void*, int Min, int Max, int Position, const QString& Hint)
{
    Show(TProgressSlot::Form, Min, Max, Position, Hint, false);
}

void TProgressManager::FrmStop(const void*)
{
    Hide(TProgressSlot::Form);
}
