/*
 * Asks for a password and enables the take action while the input satisfies the chosen mode. The
 * caller sets the mode, texts and existing password before showing the dialog, since showEvent()
 * applies them. Each edit change then runs EditChanged(), which stores the input and asks
 * CanTake() again.
 */
#include "client/ui/PasswordFrm.h"

#include "client/ui/ActionUtils.h"
#include "client/ui/FontsUtils.h"
#include "client/ui/FormManagerUtils.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

TfrmPassword::TfrmPassword(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(QStringLiteral("Passwort erforderlich"));
    setFont(FontsUtils::MakeFont(QStringLiteral("Verdana"), 13));
    resize(345, 235);
    FGroupBox = new QGroupBox(this);
    FGroupBox->setGeometry(8, 8, 327, 139);
    FLabel1 = new QLabel(QStringLiteral("Bitte Passwort eingeben:"), FGroupBox);
    FLabel1->setGeometry(8, 16, 311, 18);
    FEdit1 = new QLineEdit(FGroupBox);
    FEdit1->setGeometry(8, 36, 311, 24);
    FLabel2 = new QLabel(QStringLiteral("Passwort wiederholen:"), FGroupBox);
    FLabel2->setGeometry(8, 80, 311, 18);
    FEdit2 = new QLineEdit(FGroupBox);
    FEdit2->setGeometry(8, 100, 311, 24);
    for (QLineEdit* edit : {FEdit1, FEdit2}) {
        edit->setEchoMode(QLineEdit::Password);
        connect(edit, &QLineEdit::textChanged, this, &TfrmPassword::EditChanged);
    }
    FCancel = ActionUtils::CreateReadyAction(
        ActionUtils::TReadyAction::Cancel, this, [this](TActionEx*) { reject(); },
        QStringLiteral("Abbrechen"));
    FTake = ActionUtils::CreateReadyAction(
        ActionUtils::TReadyAction::Take, this, [this](TActionEx*) { accept(); },
        QStringLiteral("Übernehmen"));
    // The bar lays the group box out above it.
    FormManagerUtils::CreateFormControlCenterGroupBox(this, {FCancel, FTake}, FGroupBox, nullptr, {}, true);
}

// In mode New two empty edits pass, "abc" typed twice fails on its length, and two different texts
// of 8 characters fail on the comparison. Exist compares exactly, including case, and applies no
// minimum length.
bool TfrmPassword::CanTake() const
{
    const QString typed = FEdit1->text();
    switch (PasswordMode) {
    case TPasswordMode::New:
        return (typed.isEmpty() || typed.size() >= MinimumLength) && typed == FEdit2->text();
    case TPasswordMode::Exist:
        return typed == ExistPassword;
    case TPasswordMode::Try:
        return typed.size() >= MinimumLength;
    }
    return false;
}

void TfrmPassword::showEvent(QShowEvent* Event)
{
    // Setting a different text emits textChanged, so EditChanged() also copies the prefilled
    // password into ReturnPassword.
    if (WritePassword) {
        FEdit1->setText(ExistPassword);
        FEdit2->setText(ExistPassword);
    }
    FLabel1->setText(Description.isEmpty() ? QStringLiteral("Bitte Passwort eingeben:") : Description);
    const bool repeat = PasswordMode == TPasswordMode::New;
    FLabel2->setVisible(repeat);
    FEdit2->setVisible(repeat);
    // Without the second label and edit the dialog is 58 pixels lower.
    resize(width(), repeat ? 235 : 177);
    // Needed even after the prefill: textChanged is not emitted when the text stays the same, and
    // the mode may have changed since the last check.
    FTake->setEnabled(CanTake());
    FEdit1->setFocus();
    QDialog::showEvent(Event);
}

// Runs for both edits, because a change in the second can make the pair match or differ.
// ReturnPassword is also set for input that may not be taken and keeps its value after a cancel,
// so the dialog result decides whether it counts.
void TfrmPassword::EditChanged()
{
    ReturnPassword = FEdit1->text();
    FTake->setEnabled(CanTake());
}

void TfrmPassword::keyPressEvent(QKeyEvent* Event)
{
    // Enter never reaches a default button: it takes the password or nothing.
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
        // accept() is called directly here, bypassing the action, so its enabled state has to be
        // checked first.
        if (FTake->isEnabled())
            accept();
        return;
    }
    QDialog::keyPressEvent(Event);
}
