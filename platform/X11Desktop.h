#pragma once
// What an X11 display tells beyond Qt: the state of every key, the desktop's
// top-level windows with their class names, and the current mouse cursor's
// picture and name (XFixes).
//
// The X libraries (libX11, libXfixes) are loaded when first needed, so
// neither program needs them to start and the service never loads them.
// Where there is no X display (the offscreen platform, Wayland without X, no
// libraries) every answer is "none": false, an empty list, no cursor.
#include <QString>

#include <cstdint>
#include <vector>

namespace X11Desktop {

// An Xlib display connection (Display*), as Qt's X11 connection hands it out
// or OpenDisplay opens it; nullptr stands for none.
using TDisplay = void*;

// A connection of our own to the display of that name (empty: $DISPLAY);
// nullptr when there is none. Closed with CloseDisplay.
TDisplay OpenDisplay(const QString& Name = {});
void CloseDisplay(TDisplay Display);

// The X key symbol (XK_...) of a Qt key: letters, digits and the other
// Latin-1 keys, function keys, cursor, editing and lock keys; 0 for a key
// without one.
std::uint32_t KeySymOfQtKey(int Key);

// Whether a key that produces the key symbol is held down now (XQueryKeymap).
// False without display, for KeySym 0 and for a symbol no key of the
// keyboard produces.
bool IsKeyDown(TDisplay Display, std::uint32_t KeySym);

struct TTopLevelWindow
{
    std::uint64_t Handle = 0;
    // WM_CLASS: the class name and the instance name; empty when unset.
    QString ClassName;
    QString InstanceName;
};

// The desktop's top-level windows: the window manager's list
// (_NET_CLIENT_LIST) in its order, or, without a window manager, the root
// window's mapped children bottom up. False (and an empty list) without display.
bool ListTopLevelWindows(TDisplay Display, std::vector<TTopLevelWindow>& Windows);

struct TCursorImage
{
    // Changes whenever the pointer shows another cursor; 0 for none.
    std::uint64_t Serial = 0;
    // The cursor's name when whoever set it gave one ("left_ptr", "watch").
    QString Name;
    int Width = 0;
    int Height = 0;
    int XHot = 0;
    int YHot = 0;
    // Premultiplied ARGB, row by row.
    std::vector<std::uint32_t> Pixels;
};

// The cursor the pointer shows now. False without display or XFixes.
bool CurrentCursor(TDisplay Display, TCursorImage& Cursor);

} // namespace X11Desktop
