#pragma once
// The please-wait notice: shown without waiting, at most one at a time.
// ShowWarten shows it (a second call only changes the text), HideWarten hides
// it; ToggleWarten keeps the hub's one call that opens and closes it.
#include "client/ui/CardFormUtils.h"

class TfrmShowWarten : public TCardForm
{
    Q_OBJECT

public:
    TfrmShowWarten(QWidget* Parent, const QString& Text);
};

namespace ShowWartenFrm {

void ShowWarten(const QString& Text, QWidget* Parent);
void HideWarten();
void ToggleWarten(const QString& Text, QWidget* Parent);
// The notice while it is shown, else nullptr.
TfrmShowWarten* Warten();

} // namespace ShowWartenFrm
