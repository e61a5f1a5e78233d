#pragma once
// Tab through a form's inputs (edits, memos, check boxes) along Qt's focus
// chain, skipping what is hidden or disabled, without wrapping around.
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
