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

} // namespace ScreenUtils
