#pragma once
// The keyboard's modifier state and the mouse pointer, for the few places
// that ask the hardware instead of an event.
#include <Qt>

namespace KeyboardUtils {

// Whether the key is held down now: Shift, Ctrl, Alt and the Windows key
// (Qt::Key_Meta) everywhere, any other key where the client shows on an X
// display; elsewhere (offscreen, Wayland) any other key reads as up.
bool IsKeyDown(Qt::Key Key);

// Moves the mouse pointer to the screen point (X, Y).
void MoveMouseTo(int X, int Y);

} // namespace KeyboardUtils
