#pragma once
// Every modal question of the client goes through this interface: yes or no,
// a message, the please-wait note and the choice of a folder. The client uses
// the dialogs; a test answers them itself, so nothing waits on an exec().
#include <QString>

class QWidget;

class TModalQuestions
{
public:
    // The answers of ShowYesNo.
    static constexpr int Yes = 6;
    static constexpr int No = 7;

    virtual ~TModalQuestions() = default;
    virtual int ShowYesNo(QWidget* Parent, const QString& Text) = 0;
    virtual void ShowMessageModal(QWidget* Parent, const QString& Text) = 0;
    // Shows the note until HideWarten; it does not block.
    virtual void ShowWarten(QWidget* Parent, const QString& Text) = 0;
    virtual void HideWarten() = 0;
    // The chosen folder, empty when the operator cancels.
    virtual QString ChooseDirectory(QWidget* Parent, const QString& Title, const QString& StartFolder) = 0;
};

// The client's answers: Qt's own dialogs until the client's dialog forms
// replace them.
class TDialogQuestions : public TModalQuestions
{
public:
    TDialogQuestions();
    ~TDialogQuestions() override;
    int ShowYesNo(QWidget* Parent, const QString& Text) override;
    void ShowMessageModal(QWidget* Parent, const QString& Text) override;
    void ShowWarten(QWidget* Parent, const QString& Text) override;
    void HideWarten() override;
    QString ChooseDirectory(QWidget* Parent, const QString& Title, const QString& StartFolder) override;

private:
    class TWarten;
    TWarten* FWarten = nullptr;
};
