#pragma once
// An editor window's focused input and its caret, kept while the operator
// works in another window and given back when the editor is activated again.
// A window that rebuilt its fields meanwhile (after a reload) gets the focus
// into the new input of the same name and place.
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

class TFocusMemory : public QObject
{
    Q_OBJECT

public:
    // Follows the window's activation from now on.
    explicit TFocusMemory(QWidget* Window);

    // Remembers the focused control and, for an edit or memo, its caret.
    void DoOnDeactivate();
    // Focuses the remembered control again and puts its caret back.
    void DoOnActivate();
    // The caret of the remembered edit or memo back where it was.
    void RestoreMousePos();

    // The remembered control, nullptr when none (or it is gone without a successor).
    QWidget* LastFocusedControl() const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QWidget* FWindow;
    QPointer<QWidget> FLastFocused;
    // Finds a rebuilt control: its object name and how many before it in the
    // window carry that name.
    QString FName;
    int FOrdinal = -1;
    // -1: no caret remembered.
    int FCaret = -1;
};
