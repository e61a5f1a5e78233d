#include "client/ui/FormManagerUtils.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace FormManagerUtils {

void CenterFormFromScreen(QWidget* Form, int XOffset, int YOffset)
{
    if (!Form)
        return;
    QScreen* screen = Form->screen() ? Form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // Integer halves truncate towards zero, as the window sizes are whole pixels.
    const int left = area.left() + (area.width() - Form->width()) / 2 + XOffset;
    const int top = area.top() + (area.height() - Form->height()) / 2 + YOffset;
    Form->move(std::max(left, area.left()), std::max(top, area.top()));
}

} // namespace FormManagerUtils
