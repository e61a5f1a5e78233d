/*
 * Applies Left and Right to a line edit by working out the new caret or selection from its start
 * and keeping it within the text.
 */
#include "client/ui/InputFrm.h"

#include <QLineEdit>

#include <algorithm>

namespace InputFrm {

bool HandleArrowKey(QLineEdit* Edit, int Key, Qt::KeyboardModifiers Modifiers)
{
    if (!Edit || Modifiers.testFlag(Qt::ControlModifier))
        return false;
    int step = 0;
    if (Key == Qt::Key_Left)
        step = -1;
    else if (Key == Qt::Key_Right)
        step = 1;
    else
        return false;
    const int length = int(Edit->text().size());
    const int start = Edit->hasSelectedText() ? Edit->selectionStart() : Edit->cursorPosition();
    if (Modifiers.testFlag(Qt::ShiftModifier)) {
        // In a text of 6 with the selection starting at 2, Right stops at 4 selected characters
        // and Left at none.
        const int selected = std::clamp(int(Edit->selectedText().size()) + step, 0, length - start);
        Edit->setSelection(start, selected);
        if (selected == 0)
            Edit->setCursorPosition(start);
    } else {
        // With 2 to 5 selected, Right puts the caret at 3, one step from the start.
        Edit->setCursorPosition(std::clamp(start + step, 0, length));
    }
    return true;
}

} // namespace InputFrm
