/*
 * Watches one window through an event filter and carries its input focus across a spell of
 * inactivity. Deactivation records the focused control as a guarded pointer, its object name with
 * its place among the shown controls of that name, and its caret. Activation tries the pointer
 * first, falls back on name and place, and then restores focus and caret.
 */
#include "client/ui/FocusMemory.h"

#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace {

// Returns -1 for a control without a caret, the value at which RestoreMousePos does nothing.
int CaretOf(const QWidget* Control)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(Control))
        return edit->cursorPosition();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(Control))
        return memo->textCursor().position();
    if (auto* memo = qobject_cast<const QTextEdit*>(Control))
        return memo->textCursor().position();
    return -1;
}

// Limits the position to the present text, which may have become shorter. characterCount includes
// the closing paragraph separator, hence the - 1: a caret of 40 in a text of 10 characters (count
// 11) lands at 10, and an empty memo gives 0.
template <class TMemo> void SetMemoCaret(TMemo* Memo, int Position)
{
    QTextCursor cursor = Memo->textCursor();
    cursor.setPosition(std::min(Position, Memo->document()->characterCount() - 1));
    Memo->setTextCursor(cursor);
}

// The window's shown controls of that name: a rebuilt view hides its old
// controls before they go.
QList<QWidget*> ShownNamed(const QWidget* Window, const QString& Name)
{
    QList<QWidget*> named = Window->findChildren<QWidget*>(Name);
    named.removeIf([Window](const QWidget* W) { return !W->isVisibleTo(Window); });
    return named;
}

} // namespace

// The window becomes the QObject parent and deletes this object with itself; the plain FWindow
// pointer relies on that.
TFocusMemory::TFocusMemory(QWidget* Window) : QObject(Window), FWindow(Window)
{
    if (FWindow)
        FWindow->installEventFilter(this);
}

bool TFocusMemory::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FWindow) {
        if (Event->type() == QEvent::WindowDeactivate)
            DoOnDeactivate();
        else if (Event->type() == QEvent::WindowActivate)
            DoOnActivate();
    }
    // The filter only observes: returning true would keep the event from the window.
    return false;
}

void TFocusMemory::DoOnDeactivate()
{
    // Cleared first, so that a window without a focused control does not keep the target of an
    // earlier deactivation.
    FLastFocused = nullptr;
    FName.clear();
    FOrdinal = -1;
    FCaret = -1;
    // focusWidget also answers while the window is losing its activation. A window holding the
    // focus itself is not its own ancestor and is not remembered.
    QWidget* focused = FWindow ? FWindow->focusWidget() : nullptr;
    if (!focused || !FWindow->isAncestorOf(focused))
        return;
    FLastFocused = focused;
    FName = focused->objectName();
    if (!FName.isEmpty())
        FOrdinal = int(ShownNamed(FWindow, FName).indexOf(focused));
    FCaret = CaretOf(focused);
}

QWidget* TFocusMemory::LastFocusedControl() const
{
    if (!FWindow)
        return nullptr;
    // A deleted control has turned the QPointer null and a replaced one is hidden; both cases go
    // on to the search by name.
    if (FLastFocused && FLastFocused->isVisibleTo(FWindow))
        return FLastFocused;
    if (FName.isEmpty() || FOrdinal < 0)
        return nullptr;
    const QList<QWidget*> named = ShownNamed(FWindow, FName);
    // The ordinal counts from 0. With ordinal 1 and one control of that name left, the result is
    // nullptr rather than the wrong neighbour.
    return FOrdinal < named.size() ? named[FOrdinal] : nullptr;
}

void TFocusMemory::DoOnActivate()
{
    QWidget* control = LastFocusedControl();
    if (!control || !control->isVisibleTo(FWindow) || !control->isEnabled())
        return;
    // RestoreMousePos works on FLastFocused, so a control found by name has to be stored before
    // the caret is set.
    FLastFocused = control;
    control->setFocus(Qt::ActiveWindowFocusReason);
    RestoreMousePos();
}

void TFocusMemory::RestoreMousePos()
{
    QWidget* control = FLastFocused;
    if (!control || FCaret < 0)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // A selection that survived the switch stays as it is.
        if (!edit->hasSelectedText())
            edit->setCursorPosition(FCaret);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        // Setting a caret would drop the selection, so a memo that still has one is left alone.
        if (!memo->textCursor().hasSelection())
            SetMemoCaret(memo, FCaret);
    } else if (auto* memo = qobject_cast<QTextEdit*>(control)) {
        if (!memo->textCursor().hasSelection())
            SetMemoCaret(memo, FCaret);
    }
}
