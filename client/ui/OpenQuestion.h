#pragma once
// A modal question runs the event loop while the code that asked waits on the
// stack of a page, an editor or the control that was clicked. Meanwhile the
// service may go, reload every table or delete the row, and whatever reacts
// to that replaces widgets with deleteLater(). While a question is open those
// deletions wait until the last question is answered, so nothing on the
// asking code's stack is freed under it; the asking code then learns whether
// its widget is on its way out and leaves it alone.
class QObject;

class TOpenQuestion
{
public:
    // Held by whoever runs a question's event loop, for as long as it runs.
    TOpenQuestion();
    ~TOpenQuestion();
    TOpenQuestion(const TOpenQuestion&) = delete;
    TOpenQuestion& operator=(const TOpenQuestion&) = delete;

    // How many questions are open now (nested questions count each).
    static int Count();
    // After the answer, with the asker held by a QPointer: whether it, or a
    // widget it lives in, is deleted or was to be deleted while it asked.
    static bool Gone(const QObject* Asker);
};
