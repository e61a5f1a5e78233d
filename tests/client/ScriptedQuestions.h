#pragma once
// Modal questions answered by the test: each answer is taken from the queue
// and every question is written down. As a real question does, each one runs
// an event loop until it is answered; WhileOpen, when set, runs inside that
// loop once (for the next question only), so that a test delivers what the
// service does while the question is open: the connection goes, every table
// is reloaded, a row is deleted elsewhere.
#include "client/ui/ModalQuestions.h"
#include "client/ui/OpenQuestion.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

class TScriptedQuestions : public TModalQuestions
{
public:
    int ShowYesNo(QWidget*, const QString& Text) override
    {
        Asked << Text;
        RunOpen(Text);
        if (YesNo.empty())
            return No;
        const int answer = YesNo.front();
        YesNo.pop_front();
        return answer;
    }
    void ShowMessageModal(QWidget*, const QString& Text) override
    {
        Messages << Text;
        RunOpen(Text);
    }
    // Ends the open message's loop, as the form's Ok does, and writes it down.
    void CloseMessage(const QString& Text) override
    {
        for (const TOpen& open : FOpen)
            if (open.Text == Text && open.Loop) {
                Closed << Text;
                open.Loop->quit();
            }
    }
    void ShowWarten(QWidget*, const QString& Text) override { Warten << Text; }
    void HideWarten() override { ++WartenHidden; }
    QString ChooseDirectory(QWidget*, const QString& Title, const QString& StartFolder) override
    {
        Asked << Title + QStringLiteral(" @ ") + StartFolder;
        RunOpen(Title);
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
    // Messages closed by the program, not by the operator.
    QStringList Closed;
    QStringList Warten;
    int WartenHidden = 0;
    // Gets the text of the question it runs in.
    std::function<void(const QString& Text)> WhileOpen;

private:
    struct TOpen
    {
        QString Text;
        QEventLoop* Loop;
    };

    void RunOpen(const QString& Text)
    {
        const TOpenQuestion open;
        QEventLoop loop;
        FOpen.push_back({Text, &loop});
        // Taken first: a question asked inside it runs without it.
        QTimer::singleShot(0, &loop, [&loop, Text, event = std::exchange(WhileOpen, nullptr)] {
            if (event)
                event(Text);
            // The operator answers a turn later: what the event left for the
            // loop (deferred deletes, queued signals) is handled first.
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        });
        loop.exec();
        FOpen.pop_back();
    }

    std::vector<TOpen> FOpen;
};
