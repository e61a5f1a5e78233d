/*
 * Builds a card with two buttons and turns a key into the dialog result Yes or No, which ShowYesNo
 * passes on to its caller.
 */
#include "client/ui/YesNoFrm.h"

#include <QKeyEvent>

TfrmYesNo::TfrmYesNo(QWidget* Parent, const QString& Text, TAlphaColor ButtonColor) : TCardForm(Parent, Text)
{
    // Centres the pair of buttons: what the two widths and the gap leave of the card is split
    // evenly.
    const int left = (Card()->width() - 2 * ButtonWidth - ButtonGap) / 2;
    ButtonYes = AddButton(left, QStringLiteral("Ja"), ButtonColor, Yes);
    ButtonNo = AddButton(left + ButtonWidth + ButtonGap, QStringLiteral("Nein"), ButtonColor, No);
}

void TfrmYesNo::keyPressEvent(QKeyEvent* Event)
{
    const QString typed = Event->text();
    // Letters are compared by the typed text, hence both cases.
    if (Event->key() == Qt::Key_Escape || typed == QLatin1String("n") || typed == QLatin1String("N"))
        done(No);
    else if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter || typed == QLatin1String(" ") ||
             typed == QLatin1String("j") || typed == QLatin1String("J"))
        done(Yes);
    // Every other key leaves the question open.
}

namespace YesNoFrm {

int ShowYesNo(const QString& Text, TAlphaColor ButtonColor, QWidget* Parent)
{
    TfrmYesNo form(nullptr, Text, ButtonColor);
    return form.ExecFor(Parent) == TfrmYesNo::Yes ? TfrmYesNo::Yes : TfrmYesNo::No;
}

} // namespace YesNoFrm
