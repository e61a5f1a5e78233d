#pragma once
// Tab through a form's inputs (edits, memos, check boxes, switches) along
// Qt's focus chain, skipping what is hidden or disabled, without wrapping
// around.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTimer;
class QWidget;

namespace ControlCheckerUtils {

// Moves the focus from the form's focused input to the next one, or with
// Shift or Ctrl to the previous one; Ctrl+Shift does nothing, and so does a
// form without a focused input. At the last (first) input the focus stays.
// True when the focus moved.
bool DoTabKey(QWidget* Form, bool Control, bool Shift, bool Alt);

// Whether Tab stops at the widget: an edit, a memo, a check box or a switch.
bool IsInput(const QWidget* Widget);

// Puts the inputs under Root into the focus chain in the order they stand on
// the screen: row by row from the top, left to right within a row. An input
// whose middle lies within the height of a row's first input stands in that
// row. Call it again after the inputs were built anew.
void TabInScreenOrder(QWidget* Root);

} // namespace ControlCheckerUtils

// A diagnostic switch: while Active, every 3 seconds the control tree under
// ParentFMX is written to SaveFolder + "/Controls.txt", one line per
// control: indentation by depth, class name, the running count of children,
// the control's own number of children and its text (a label's or an
// edit's text, "Width = " and the width of a line).
class TControlChecker : public QObject
{
    Q_OBJECT

public:
    static constexpr int IntervalMs = 3000;

    explicit TControlChecker(QObject* Parent = nullptr);

    bool Active() const { return FActive; }
    void SetActive(bool Value);

    QPointer<QWidget> ParentFMX;
    // The program folder's "Temp", made when the switch goes on.
    QString SaveFolder;

    // Describes the tree anew and returns the running count.
    int GetControlsCount();
    const QStringList& List() const { return FList; }
    void Clear() { FList.clear(); }
    // Describes the tree and writes the file; false when it cannot be written.
    bool SaveList();

private:
    void Walk(QWidget* Parent, int Level, int& Count);

    bool FActive = false;
    QTimer* FTimer = nullptr;
    QStringList FList;
};
