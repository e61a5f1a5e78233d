/*
 * Hands out the X connection Qt itself uses, or nullptr without a QGuiApplication or on another
 * platform.
 */
#include "client/ui/DesktopDisplay.h"

#include <QGuiApplication>

namespace DesktopDisplay {

X11Desktop::TDisplay X11()
{
#if QT_CONFIG(xcb)
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return x11->display();
#endif
    return nullptr;
}

} // namespace DesktopDisplay
