/*
 * Builds modal dialogs, runs them and turns what the operator did into a modal result or a bool.
 * Each dialog goes through Run, which calls the function given to SetExecDialog or, without one,
 * the dialog's own exec(). Run returns nothing: the answer is read from the dialog object
 * afterwards, so a replacement function has to leave its choice there, as a clicked button or a
 * result. AskBox serves the questions made of standard buttons only, and RunPassword the three
 * password functions.
 */
#include "client/ui/DialogUtils.h"

#include "client/ui/ButtonsEx.h"
#include "client/ui/OpenQuestion.h"
#include "client/ui/PasswordFrm.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace DialogUtils {

namespace {

TExecDialog& Exec()
{
    // Created on first use and shared by all dialogs; while it is empty, Run falls back to exec().
    static TExecDialog exec;
    return exec;
}

void Run(QDialog* Dialog)
{
    // Lives until the dialog has closed, whichever of the two ways it is run.
    const TOpenQuestion open;
    if (Exec())
        Exec()(Dialog);
    else
        Dialog->exec();
}

QString Title()
{
    return QCoreApplication::applicationName();
}

// The modal result of the button the operator pressed; Escape or closing
// the box counts as its escape button.
int AskBox(QWidget* Parent, const QString& Text, QMessageBox::Icon Type, QMessageBox::StandardButtons Buttons,
           QMessageBox::StandardButton Escape)
{
    QMessageBox box(Type, Title(), Text, Buttons, Parent);
    box.setEscapeButton(Escape);
    Run(&box);
    // A box closed without a click answers as its escape button.
    QAbstractButton* clicked = box.clickedButton() ? box.clickedButton() : box.escapeButton();
    // Only the buttons used with modal results are translated; any other one becomes mrNone, which
    // callers have to expect.
    switch (box.standardButton(clicked)) {
    case QMessageBox::Yes:
        return mrYes;
    case QMessageBox::No:
        return mrNo;
    case QMessageBox::Abort:
        return mrAbort;
    case QMessageBox::YesToAll:
        return mrAll;
    case QMessageBox::Ok:
        return mrOk;
    case QMessageBox::Cancel:
        return mrCancel;
    default:
        return mrNone;
    }
}

bool RunPassword(QWidget* Parent, TPasswordMode Mode, const QString& ExistPassword,
                 const QString& Description, bool WritePassword, QString* ReturnPassword)
{
    auto form = std::make_unique<TfrmPassword>(Parent);
    form->PasswordMode = Mode;
    form->ExistPassword = ExistPassword;
    form->Description = Description;
    form->WritePassword = WritePassword;
    // Set for a new password only; the other two modes leave it false.
    form->EgalPasswort = Mode == TPasswordMode::New;
    Run(form.get());
    if (form->result() != QDialog::Accepted)
        return false;
    // Reached only after acceptance, so a cancelled dialog leaves the caller's password text as it
    // was. The edit can still be read because the form lives until this function returns.
    if (ReturnPassword)
        *ReturnPassword = form->Edit1()->text();
    return true;
}

} // namespace

void SetExecDialog(TExecDialog Value)
{
    // Passing an empty function brings back exec().
    Exec() = std::move(Value);
}

int JaNeinBox(QWidget* Parent, const QString& Text, QMessageBox::Icon Type)
{
    return AskBox(Parent, Text, Type, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
}

int JaNeinAlleAbbrechenBox(QWidget* Parent, const QString& Text, QMessageBox::Icon Type)
{
    QMessageBox box(Type, Title(), Text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Abort, Parent);
    // Only the caption changes; the button is still the standard Abort one, so the switch below
    // recognises it.
    box.button(QMessageBox::Abort)->setText(QStringLiteral("Abbrechen"));
    // "Alle" answers yes for this and every following question.
    QPushButton* all = box.addButton(QStringLiteral("Alle"), QMessageBox::YesRole);
    box.setEscapeButton(QMessageBox::Abort);
    Run(&box);
    // "Alle" is not a standard button, so standardButton would not know it and the switch would
    // answer mrAbort. It has to be compared by its pointer first.
    if (box.clickedButton() == all)
        return mrAll;
    switch (box.standardButton(box.clickedButton() ? box.clickedButton() : box.escapeButton())) {
    case QMessageBox::Yes:
        return mrYes;
    case QMessageBox::No:
        return mrNo;
    default:
        return mrAbort;
    }
}

bool InputQueryBox(QWidget* Parent, const QString& Caption, const QString& Prompt, QString& Text)
{
    QInputDialog dialog(Parent);
    dialog.setWindowTitle(Caption);
    dialog.setLabelText(Prompt);
    dialog.setTextValue(Text);
    Run(&dialog);
    if (dialog.result() != QDialog::Accepted)
        return false;
    // Text is overwritten only after confirmation; on cancel the caller keeps the start text.
    Text = dialog.textValue();
    return true;
}

bool HandleArrowKey(QLineEdit* Edit, int Key, Qt::KeyboardModifiers Modifiers)
{
    if (!Edit || (Modifiers & Qt::ControlModifier))
        return false;
    const int step = Key == Qt::Key_Left ? -1 : Key == Qt::Key_Right ? 1 : 0;
    if (step == 0)
        return false;
    const int size = int(Edit->text().size());
    // With a selection, both branches count from its left end and not from the caret.
    const int start = Edit->hasSelectedText() ? Edit->selectionStart() : Edit->cursorPosition();
    if (Modifiers & Qt::ShiftModifier) {
        // The start stays fixed and only the length changes, limited to the rest of the text. In
        // "abcdef" with "c" selected, start is 2 and length 1: Shift+Right gives 2 and selects
        // "cd", Shift+Left gives 0, which removes the selection and leaves the caret at 2. Without
        // a selection Shift+Left is held at 0 too.
        const int length = qBound(0, int(Edit->selectedText().size()) + step, size - start);
        if (length == 0)
            Edit->setCursorPosition(start);
        else
            Edit->setSelection(start, length);
    } else {
        // A selection is given up here: with "cd" selected in "abcdef", Right puts the caret at 3,
        // one past the selection's start. The bounds keep it between 0 and the text's length.
        Edit->setCursorPosition(qBound(0, start + step, size));
    }
    return true;
}

int AenderungenSpeichernDialog(QWidget* Parent)
{
    const int answer =
        AskBox(Parent, QStringLiteral("Sollen die Änderungen gespeichert werden?"), QMessageBox::Warning,
               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    // Anything but the three offered buttons counts as cancel, so callers have no fourth answer to
    // handle.
    return answer == mrNone ? mrCancel : answer;
}

void ShowNoDragAndDrop(QWidget* Parent)
{
    AskBox(Parent, QStringLiteral("Ziehen und Ablegen ist hier nicht möglich."), QMessageBox::NoIcon,
           QMessageBox::Ok, QMessageBox::Ok);
}

void ShowWarning(QWidget* Parent, const QString& Text)
{
    AskBox(Parent, Text, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
}

bool GetPasswort(QWidget* Parent, const QString& ExistPassword, QString& ReturnPassword,
                 const QString& Description)
{
    return RunPassword(Parent, TPasswordMode::New, ExistPassword, Description, true, &ReturnPassword);
}

bool CheckPasswort(QWidget* Parent, const QString& Password, const QString& Description)
{
    if (Password.isEmpty())
        return true;
    // The caller learns only whether the dialog was accepted; the typed text is not handed back.
    return RunPassword(Parent, TPasswordMode::Exist, Password, Description, false, nullptr);
}

bool TryPasswort(QWidget* Parent, QString& ReturnPassword, const QString& Description)
{
    return RunPassword(Parent, TPasswordMode::Try, {}, Description, false, &ReturnPassword);
}

} // namespace DialogUtils
