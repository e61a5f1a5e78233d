/*
 * Asks the operator through Qt's own dialogs and tells the asking code whether it may go on.
 * Confirmed and Acknowledged guard the asker with a QPointer, run the virtual question and then
 * test the asker again. The please-wait note does not block; FWarten remembers it until it is
 * gone.
 */
#include "client/ui/ModalQuestions.h"

#include "client/ui/OpenQuestion.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>

class TDialogQuestions::TWarten
{
public:
    QPointer<QWidget> Note;
};

bool TModalQuestions::Confirmed(QWidget* Asker, const QString& Text)
{
    // Taken before the question, since its event loop can delete the asker. Without an asker the
    // answer alone decides.
    const QPointer<QWidget> asker(Asker);
    return ShowYesNo(Asker, Text) == Yes && (!Asker || !TOpenQuestion::Gone(asker));
}

bool TModalQuestions::Acknowledged(QWidget* Asker, const QString& Text)
{
    const QPointer<QWidget> asker(Asker);
    ShowMessageModal(Asker, Text);
    return !Asker || !TOpenQuestion::Gone(asker);
}

TDialogQuestions::TDialogQuestions() : FWarten(new TWarten) {}

TDialogQuestions::~TDialogQuestions()
{
    // Must come before the delete: HideWarten reads FWarten.
    HideWarten();
    delete FWarten;
}

int TDialogQuestions::ShowYesNo(QWidget* Parent, const QString& Text)
{
    // Not the asker's child: the asker may go while the question is open.
    (void)Parent;
    const TOpenQuestion open;
    const auto answer = QMessageBox::question(nullptr, QStringLiteral("Quorvex"), Text,
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes ? Yes : No;
}

void TDialogQuestions::ShowMessageModal(QWidget* Parent, const QString& Text)
{
    (void)Parent;
    const TOpenQuestion open;
    QMessageBox::information(nullptr, QStringLiteral("Quorvex"), Text);
}

void TDialogQuestions::CloseMessage(const QString& Text)
{
    // done() ends the box's own event loop, so the ShowMessageModal that opened it returns. The
    // text must match exactly.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible() && box->text() == Text)
            box->done(QMessageBox::Ok);
}

void TDialogQuestions::ShowWarten(QWidget* Parent, const QString& Text)
{
    // One note at a time: the former is closed, and WA_DeleteOnClose then deletes it, which
    // empties the QPointer.
    HideWarten();
    auto* note = new QWidget(Parent, Qt::Tool | Qt::FramelessWindowHint);
    note->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(note);
    layout->addWidget(new QLabel(Text, note));
    note->show();
    FWarten->Note = note;
}

void TDialogQuestions::HideWarten()
{
    if (FWarten && FWarten->Note)
        FWarten->Note->close();
}

QString TDialogQuestions::ChooseDirectory(QWidget* Parent, const QString& Title, const QString& StartFolder)
{
    const TOpenQuestion open;
    return QFileDialog::getExistingDirectory(Parent, Title, StartFolder);
}
