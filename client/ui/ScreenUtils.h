#pragma once
// The active window and a way to set its size by hand.
class QWidget;

namespace ScreenUtils {

QWidget* ActiveForm();
// Lifts the window's size limits and gives it that size.
void SetFormSize(QWidget* Form, int Width, int Height);
// Asks for the active window's new width ("Width") and height ("Height"),
// prefilled with the current ones, and sets them when both are confirmed.
void SetActiveFormPosition();

// Windows inside the main window: this client has none, so there is no child
// to give (nullptr), their count is 0, and a picker never comes from a parent
// form.
QWidget* GetMDIChildren(int Index);
int MDIChildCount();
bool IsPickerFromParent(const QWidget* ParentForm);

} // namespace ScreenUtils
