#pragma once
// Placement of the main window and the edit windows.
class QWidget;

namespace FormManagerUtils {

// Centres the window on its screen (the primary screen before it is shown),
// moved by the offsets; a window larger than the screen keeps its top-left
// corner on the screen instead of going off its left or top edge.
void CenterFormFromScreen(QWidget* Form, int XOffset = 0, int YOffset = 0);

} // namespace FormManagerUtils
