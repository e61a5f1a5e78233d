#pragma once
// Tab in the client's own windows moves the focus only among the inputs
// (ControlCheckerUtils::IsInput: edits, memos, check boxes and switches) by
// ControlCheckerUtils::DoTabKey: forwards, back with Shift or Ctrl, and not
// past the first or last one. Qt's focus chain would also stop at buttons and
// lists, wrap around at the end, and let a memo swallow the key.
class QWidget;

namespace TabKeyRouter {

// Routes Tab for the window (and everything in it) from now on, until the
// window is destroyed. Dialogs and popups of other windows keep Qt's Tab.
void Serve(QWidget* Window);
bool Serves(const QWidget* Window);

} // namespace TabKeyRouter
