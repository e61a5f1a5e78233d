/*
 * Puts one centred button on a card form and ends it with the result Ok: the constructor hands
 * that code to the button, while the key handler and CloseMessage pass it to done.
 */
#include "client/ui/ShowMessageFrm.h"

#include <QApplication>
#include <QKeyEvent>

TfrmShowMessage::TfrmShowMessage(QWidget* Parent, const QString& Text, TAlphaColor ButtonColor)
    : TCardForm(Parent, Text)
{
    ButtonOk = AddButton((Card()->width() - ButtonWidth) / 2, QStringLiteral("Ok"), ButtonColor, Ok);
}

void TfrmShowMessage::keyPressEvent(QKeyEvent* Event)
{
    // Other keys end here unused, since the base class handler is not called.
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter || Event->key() == Qt::Key_Escape)
        done(Ok);
}

namespace ShowMessageFrm {

void ShowMessageModal(const QString& Text, TAlphaColor ButtonColor, QWidget* Parent)
{
    TfrmShowMessage form(nullptr, Text, ButtonColor);
    form.ExecFor(Parent);
}

void CloseMessage(const QString& Text)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TfrmShowMessage*>(window);
            form && form->isVisible() && form->Text() == Text)
            form->done(TfrmShowMessage::Ok);
}

} // namespace ShowMessageFrm
