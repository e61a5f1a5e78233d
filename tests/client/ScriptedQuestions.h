#pragma once
// Modal questions answered by the test: each answer is taken from the queue
// and every question is written down.
#include "client/ui/ModalQuestions.h"

#include <QStringList>

#include <deque>

class TScriptedQuestions : public TModalQuestions
{
public:
    int ShowYesNo(QWidget*, const QString& Text) override
    {
        Asked << Text;
        if (YesNo.empty())
            return No;
        const int answer = YesNo.front();
        YesNo.pop_front();
        return answer;
    }
    void ShowMessageModal(QWidget*, const QString& Text) override { Messages << Text; }
    void ShowWarten(QWidget*, const QString& Text) override { Warten << Text; }
    void HideWarten() override { ++WartenHidden; }
    QString ChooseDirectory(QWidget*, const QString& Title, const QString& StartFolder) override
    {
        Asked << Title + QStringLiteral(" @ ") + StartFolder;
        if (Directories.empty())
            return {};
        const QString answer = Directories.front();
        Directories.pop_front();
        return answer;
    }

    std::deque<int> YesNo;
    std::deque<QString> Directories;
    QStringList Asked;
    QStringList Messages;
    QStringList Warten;
    int WartenHidden = 0;
};
