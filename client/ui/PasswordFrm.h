#pragma once
// The password dialog "Passwort erforderlich": a new password typed twice
// (empty, or at least 8 characters, both equal), the existing password
// typed again, or any password of at least 8 characters to try. Enter takes
// the password when it may be taken; Esc cancels.
#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class TActionEx;

enum class TPasswordMode { New, Exist, Try };

class TfrmPassword : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MinimumLength = 8;

    explicit TfrmPassword(QWidget* Parent = nullptr);

    TPasswordMode PasswordMode = TPasswordMode::New;
    QString Description;
    QString ExistPassword;
    // Follows what is typed into the first edit.
    QString ReturnPassword;
    // Both edits start with ExistPassword.
    bool WritePassword = false;
    bool EgalPasswort = false;

    // Whether the password typed so far may be taken in this mode.
    bool CanTake() const;

    QLineEdit* Edit1() const { return FEdit1; }
    QLineEdit* Edit2() const { return FEdit2; }
    QLabel* Label1() const { return FLabel1; }
    TActionEx* TakeAction() const { return FTake; }
    TActionEx* CancelAction() const { return FCancel; }

protected:
    void showEvent(QShowEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void EditChanged();

    QGroupBox* FGroupBox;
    QLabel* FLabel1;
    QLineEdit* FEdit1;
    QLabel* FLabel2;
    QLineEdit* FEdit2;
    TActionEx* FTake;
    TActionEx* FCancel;
};
