/*
 * Passes each question on to the matching card form, without keeping any state of its own.
 */
#include "client/ui/FormQuestions.h"

#include "client/ui/FMXDefines.h"
#include "client/ui/OpenQuestion.h"
#include "client/ui/ShowMessageFrm.h"
#include "client/ui/ShowWartenFrm.h"
#include "client/ui/YesNoFrm.h"

#include <QFileDialog>

TFormQuestions::~TFormQuestions()
{
    // The notice is not a member of this object, so it would otherwise outlast it.
    ShowWartenFrm::HideWarten();
}

int TFormQuestions::ShowYesNo(QWidget* Parent, const QString& Text)
{
    return YesNoFrm::ShowYesNo(Text, FMXDefines::AccentColor, Parent);
}

void TFormQuestions::ShowMessageModal(QWidget* Parent, const QString& Text)
{
    ShowMessageFrm::ShowMessageModal(Text, FMXDefines::AccentColor, Parent);
}

void TFormQuestions::CloseMessage(const QString& Text)
{
    ShowMessageFrm::CloseMessage(Text);
}

void TFormQuestions::ShowWarten(QWidget* Parent, const QString& Text)
{
    ShowWartenFrm::ShowWarten(Text, Parent);
}

void TFormQuestions::HideWarten()
{
    ShowWartenFrm::HideWarten();
}

QString TFormQuestions::ChooseDirectory(QWidget* Parent, const QString& Title, const QString& StartFolder)
{
    // Needs a name: a temporary would end before the dialog opens. Cancelling the dialog returns
    // an empty string.
    const TOpenQuestion open;
    return QFileDialog::getExistingDirectory(Parent, Title, StartFolder);
}
