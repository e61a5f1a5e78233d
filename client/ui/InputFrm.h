#pragma once
// The arrow keys of a form with one edit, for a form that moves the caret
// itself instead of leaving the keys to the edit.
#include <Qt>

class QLineEdit;

namespace InputFrm {

// Left moves by -1, Right by +1: with Shift the selection grows or shrinks by
// the step (from its start), else the caret moves and the selection goes.
// Ctrl held, another key or no edit: nothing. True when the key was used.
bool HandleArrowKey(QLineEdit* Edit, int Key, Qt::KeyboardModifiers Modifiers);

} // namespace InputFrm
