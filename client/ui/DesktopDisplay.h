#pragma once
// The X display the client shows its windows on, for what only X tells
// (platform/X11Desktop); nullptr under any other platform (offscreen, Wayland).
#include "platform/X11Desktop.h"

namespace DesktopDisplay {

X11Desktop::TDisplay X11();

} // namespace DesktopDisplay
