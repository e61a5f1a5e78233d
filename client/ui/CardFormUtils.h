#pragma once
// The look the client's question, message and wait forms share: a borderless,
// transparent window (426 x 190) with a white rounded card and a shadow, the
// text centred at the top of the card in "Verdana" 14, the buttons centred
// below it. A text too long for that grows the form, wider first, then
// taller, so that every word of a question is seen before it is answered.
#include "core/ColorUtilsFMX.h"

#include <QDialog>
#include <QString>

class QLabel;
class TButtonControl;

class TCardForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int FormWidth = 426;
    static constexpr int FormHeight = 190;
    // The widest form a long text gets.
    static constexpr int MaxFormWidth = 626;
    static constexpr int ButtonWidth = 120;
    static constexpr int ButtonHeight = 26;
    // Buttons sit inside the card, 12 above its lower stroke (of a form of
    // the usual size; ButtonsTop() of this one).
    static constexpr int ButtonTop = 132;
    static constexpr int ButtonGap = 20;

    TCardForm(QWidget* Parent, const QString& Text);

    QWidget* Card() const { return FCard; }
    QLabel* Label() const { return FLabel; }
    QString Text() const;
    int ButtonsTop() const { return FButtonsTop; }

    // A dialog button on the card: white caption in "Verdana" 13, grey under
    // the mouse.
    TButtonControl* AddButton(int Left, const QString& Caption, TAlphaColor Color, int Result);

    // Runs the form modally over Asker's window; the modal result. The form
    // is made without a parent for this: the asker may be deleted while the
    // question is open, and must not take the question with it.
    int ExecFor(QWidget* Asker);

protected:
    // The cards show in the middle of the screen, whatever window asks (the
    // main window may be hidden in the tray).
    void showEvent(QShowEvent* Event) override;

private:
    QWidget* FCard;
    QLabel* FLabel;
    int FButtonsTop = ButtonTop;
};
