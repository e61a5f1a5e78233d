#pragma once
// The client's modal questions through its own card forms (yes/no, message,
// wait notice) in the accent colour; the folder choice stays Qt's.
#include "client/ui/ModalQuestions.h"

class TFormQuestions : public TModalQuestions
{
public:
    ~TFormQuestions() override;
    int ShowYesNo(QWidget* Parent, const QString& Text) override;
    void ShowMessageModal(QWidget* Parent, const QString& Text) override;
    void CloseMessage(const QString& Text) override;
    void ShowWarten(QWidget* Parent, const QString& Text) override;
    void HideWarten() override;
    QString ChooseDirectory(QWidget* Parent, const QString& Title, const QString& StartFolder) override;
};
