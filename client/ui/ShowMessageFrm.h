#pragma once
// The client's message with an Ok button. Enter or Escape close it when they
// are pressed: a release alone (of the Enter that answered the dialog before)
// does not, so no message is dismissed unseen.
#include "client/ui/CardFormUtils.h"

class TfrmShowMessage : public TCardForm
{
    Q_OBJECT

public:
    static constexpr int Ok = 1;

    TfrmShowMessage(QWidget* Parent, const QString& Text, TAlphaColor ButtonColor);

    TButtonControl* ButtonOk = nullptr;
    // Nothing: no timer is bound to it, the message comes to the front as
    // every modal window does.
    void TimerBringToFrontTimer() {}

protected:
    void keyPressEvent(QKeyEvent* Event) override;
};

namespace ShowMessageFrm {

// Returns when the operator closed the message.
void ShowMessageModal(const QString& Text, TAlphaColor ButtonColor, QWidget* Parent);
// Closes every open message of that text as its Ok does.
void CloseMessage(const QString& Text);

} // namespace ShowMessageFrm
