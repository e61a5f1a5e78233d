#pragma once
// Every modal question of the client goes through this interface: yes or no,
// a message, the please-wait note and the choice of a folder. The client uses
// the dialogs; a test answers them itself, so nothing waits on an exec().
// A question runs the event loop: an implementation holds a TOpenQuestion
// while it does and makes its dialog no child of Parent, and the asking code
// trusts nothing it held before the answer (see Confirmed).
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
    // Closes the open message of that text as its Ok would: a note that
    // something is under way, once its end is told. Nothing when none is open.
    virtual void CloseMessage(const QString& Text) = 0;
    // Shows the note until HideWarten; it does not block.
    virtual void ShowWarten(QWidget* Parent, const QString& Text) = 0;
    virtual void HideWarten() = 0;
    // The chosen folder, empty when the operator cancels.
    virtual QString ChooseDirectory(QWidget* Parent, const QString& Title, const QString& StartFolder) = 0;

    // Yes, and Asker is still in place after the answer: neither deleted nor
    // on its way out because the service went or the tables were reloaded
    // meanwhile. Rows are looked up again by identifier after it.
    bool Confirmed(QWidget* Asker, const QString& Text);
    // Shows the message; whether Asker is still in place afterwards.
    bool Acknowledged(QWidget* Asker, const QString& Text);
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
    void CloseMessage(const QString& Text) override;
    void ShowWarten(QWidget* Parent, const QString& Text) override;
    void HideWarten() override;
    QString ChooseDirectory(QWidget* Parent, const QString& Title, const QString& StartFolder) override;

private:
    class TWarten;
    TWarten* FWarten = nullptr;
};
