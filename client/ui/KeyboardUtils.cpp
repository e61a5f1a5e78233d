/*
 * Reads the present state of a key, through Qt for modifiers and through the X11 display for other
 * keys, and moves the pointer.
 */
#include "client/ui/KeyboardUtils.h"

#include "client/ui/DesktopDisplay.h"

#include <QCursor>
#include <QGuiApplication>

#include <utility>

namespace KeyboardUtils {

bool IsKeyDown(Qt::Key Key)
{
    constexpr std::pair<Qt::Key, Qt::KeyboardModifier> modifiers[] = {
        {Qt::Key_Shift, Qt::ShiftModifier},
        {Qt::Key_Control, Qt::ControlModifier},
        {Qt::Key_Alt, Qt::AltModifier},
        {Qt::Key_Meta, Qt::MetaModifier},
    };
    // The state is queried from the window system, since Qt's keyboardModifiers() would only
    // reflect the last event received.
    for (const auto& [key, modifier] : modifiers)
        if (key == Key)
            return QGuiApplication::queryKeyboardModifiers().testFlag(modifier);
    return X11Desktop::IsKeyDown(DesktopDisplay::X11(), X11Desktop::KeySymOfQtKey(Key));
}

void MoveMouseTo(int X, int Y)
{
    QCursor::setPos(X, Y);
}

} // namespace KeyboardUtils
