#pragma once
// The client's yes/no question. Keys: Escape, "n" and "N" answer no; Enter,
// Space, "j" and "J" answer yes; any other key is ignored.
#include "client/ui/CardFormUtils.h"

class TfrmYesNo : public TCardForm
{
    Q_OBJECT

public:
    // The framework's answers.
    static constexpr int Yes = 6;
    static constexpr int No = 7;
    static constexpr TAlphaColor DefaultButtonColor = 0xFF1FA49C;

    TfrmYesNo(QWidget* Parent, const QString& Text, TAlphaColor ButtonColor = DefaultButtonColor);

    TButtonControl* ButtonYes = nullptr;
    TButtonControl* ButtonNo = nullptr;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
};

namespace YesNoFrm {

// Asks modally; Yes (6) or No (7). Closing the window otherwise counts as no.
// The question is not Parent's child: Parent may go while it is open.
int ShowYesNo(const QString& Text, TAlphaColor ButtonColor, QWidget* Parent);

} // namespace YesNoFrm
