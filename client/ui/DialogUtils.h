#pragma once
// The dialog manager: yes/no questions, a question with "Alle" and "Abbrechen",
// a text input, the save-changes question, warnings and the password dialog,
// each answered with the modal results of the client's buttons (mrYes, mrNo
// ...). Every dialog runs through one exec function, which a test replaces so
// nothing waits on the dialog.
#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QLineEdit;
class QWidget;

namespace DialogUtils {

// Runs the dialog and returns when it is closed; the default is exec().
using TExecDialog = std::function<void(QDialog* Dialog)>;
void SetExecDialog(TExecDialog Exec);

// mrYes or mrNo.
int JaNeinBox(QWidget* Parent, const QString& Text, QMessageBox::Icon Type = QMessageBox::Question);
// mrYes, mrNo, mrAbort ("Abbrechen") or mrAll ("Alle").
int JaNeinAlleAbbrechenBox(QWidget* Parent, const QString& Text,
                           QMessageBox::Icon Type = QMessageBox::Question);
// Whether the operator confirmed; Text holds the start text and the answer.
bool InputQueryBox(QWidget* Parent, const QString& Caption, const QString& Prompt, QString& Text);
// The arrow keys of a form with one edit: Left steps back one character,
// Right forward one; with Shift the selection grows or shrinks by that step
// from where it starts, without Shift the caret moves by it. With Ctrl, and
// for any other key, nothing happens. True when the key moved something.
bool HandleArrowKey(QLineEdit* Edit, int Key, Qt::KeyboardModifiers Modifiers);
// "Sollen die Änderungen gespeichert werden?": mrYes, mrNo or mrCancel.
int AenderungenSpeichernDialog(QWidget* Parent);
void ShowNoDragAndDrop(QWidget* Parent);
void ShowWarning(QWidget* Parent, const QString& Text);

// A new password, typed twice (ExistPassword in both edits at the start).
bool GetPasswort(QWidget* Parent, const QString& ExistPassword, QString& ReturnPassword,
                 const QString& Description);
// The existing password typed again; an empty password needs no dialog.
bool CheckPasswort(QWidget* Parent, const QString& Password, const QString& Description);
// Any password of at least 8 characters.
bool TryPasswort(QWidget* Parent, QString& ReturnPassword, const QString& Description);

} // namespace DialogUtils
