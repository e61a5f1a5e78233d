#pragma once
// Tab through a form's inputs (edits, memos, check boxes) along Qt's focus
// chain, skipping what is hidden or disabled, without wrapping around.
class QWidget;

namespace ControlCheckerUtils {

// Moves the focus from the form's focused input to the next one, or with
// Shift or Ctrl to the previous one; Ctrl+Shift does nothing, and so does a
// form without a focused input. At the last (first) input the focus stays.
// True when the focus moved.
bool DoTabKey(QWidget* Form, bool Control, bool Shift, bool Alt);

} // namespace ControlCheckerUtils
