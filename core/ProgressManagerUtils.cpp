#include "core/ProgressManagerUtils.h"

#include <algorithm>
#include <exception>

TProgressManager* ProgressManager = nullptr;

void TProgressManager::Show(int Min, int Max, int Position, const QString& Hint, bool Fit)
{
    if (!FBar)
        return;
    // A failing display must never stop the work it reports on.
    try {
        FBar->SetVisible(true);
        FBar->SetRange(Min, std::max(Min, Max));
        FBar->SetPosition(Position);
        FBar->SetHint(Hint);
        if (Fit)
            FBar->FitToPanel();
    } catch (const std::exception&) {
    }
}

void TProgressManager::Run(const void*, int Min, int Max, const QString& Hint)
{
    Show(Min, Max, Min, Hint, true);
}

void TProgressManager::Change(const void*, int Min, int Max, int Position, const QString& Hint)
{
    Show(Min, Max, Position, Hint, false);
}

void TProgressManager::Stop(const void*)
{
    if (!FBar)
        return;
    try {
        FBar->SetVisible(false);
        const int min = FBar->Minimum();
        FBar->SetRange(min, min);
        FBar->SetPosition(min);
        FBar->SetHint(QString());
    } catch (const std::exception&) {
    }
}
