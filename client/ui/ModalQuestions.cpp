#include "client/ui/ModalQuestions.h"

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

TDialogQuestions::TDialogQuestions() : FWarten(new TWarten) {}

TDialogQuestions::~TDialogQuestions()
{
    HideWarten();
    delete FWarten;
}

int TDialogQuestions::ShowYesNo(QWidget* Parent, const QString& Text)
{
    const auto answer = QMessageBox::question(Parent, QStringLiteral("Quorvex"), Text,
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes ? Yes : No;
}

void TDialogQuestions::ShowMessageModal(QWidget* Parent, const QString& Text)
{
    QMessageBox::information(Parent, QStringLiteral("Quorvex"), Text);
}

void TDialogQuestions::ShowWarten(QWidget* Parent, const QString& Text)
{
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
    return QFileDialog::getExistingDirectory(Parent, Title, StartFolder);
}
