/*
 * Adds drawn buttons at a running x position and lines them up again for a given width. Add
 * remembers each button with the x it was created at; OnResize first measures the left run and the
 * right-aligned group, then decides on a shift and a row, and only then moves the buttons. The
 * page calls OnResize with the left edge of the rightmost button and uses the returned bottom for
 * what lies below.
 */
#include "client/ui/ToolBarUtils.h"

#include "client/ui/FontsUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"

#include <QLabel>

#include <algorithm>
#include <limits>

TToolBarEx::TToolBarEx(QWidget* Parent, TOnClick OnClick) : FParent(Parent), FOnClick(std::move(OnClick)) {}

TButtonControl* TToolBarEx::Add(const QString& Caption, const QIcon& Icon, bool RightAlign,
                                const QString& Hint, int ExtraWidth)
{
    const int width = ExtraWidth > 1 ? ExtraWidth : ButtonWidth;
    // The caption is a label of its own so it can sit under the icon.
    auto* button = new TButtonControl(FParent, RunX, Y, width, ButtonHeight, {}, FrameColor, FrameColorOver,
                                      0xFF000000, FontName, FontSize, false, FOnClick, Hint);
    auto* caption = new QLabel(Caption, button);
    caption->setFont(FontsUtils::MakeFont(FontName, FontSize));
    caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    caption->setGeometry(0, 24, width, ButtonHeight - 24);
    // Without this the label would take the mouse events meant for the button beneath it.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    caption->setObjectName(QStringLiteral("caption"));
    // Greyed, still readable, while the button is disabled.
    QPalette palette = caption->palette();
    palette.setColor(QPalette::Disabled, QPalette::WindowText,
                     MyControlsUtils::ToColor(TButtonControl::DisabledTextColor));
    caption->setPalette(palette);
    if (!Icon.isNull()) {
        auto* image = new QLabel(button);
        image->setPixmap(Icon.pixmap(16, 16));
        image->setGeometry((width - 16) / 2, 5, 16, 16);
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
        image->setObjectName(QStringLiteral("icon"));
    }
    button->show();
    FButtons.append({button, RightAlign, RunX});
    // The default step of 94 is the width 84 plus the gap of 10; a button 120 wide moves RunX on
    // by 130.
    RunX += ExtraWidth > 1 ? ExtraWidth + Gap : DeltaX;
    return button;
}

int TToolBarEx::OnResize(int RightBegin)
{
    // The right-aligned ones from RightBegin leftwards, the left run where it
    // was added; both on the first row until they meet.
    int rightLeft = RightBegin;
    bool last = true;
    // Starting values the wrong way round: with no left-aligned button they stay so, and "both"
    // below is false.
    int leftLeft = std::numeric_limits<int>::max();
    int leftRight = std::numeric_limits<int>::min();
    for (auto it = FButtons.rbegin(); it != FButtons.rend(); ++it) {
        if (!it->Button)
            continue;
        if (!it->RightAlign) {
            leftLeft = std::min(leftLeft, it->HomeX);
            leftRight = std::max(leftRight, it->HomeX + it->Button->width());
            continue;
        }
        if (!last)
            rightLeft -= it->Button->width() + Gap;
        last = false;
    }
    const bool both = !last && leftLeft <= leftRight;
    int shift = 0;
    int row = Y;
    // Example: the left run spans 10 to 282 and the right group starts at 250, so the shift is 250
    // - 10 - 282 = -42. With MinX 0 it may only be -10; if WrapX is 20, the bar instead goes to y
    // 12 + 48 + 10 = 70 with a shift of 10.
    if (both && leftRight + Gap > rightLeft) {
        shift = rightLeft - Gap - leftRight;
        const int minX = MinX >= 0 ? MinX : leftLeft;
        if (leftLeft + shift < minX) {
            shift = minX - leftLeft;
            if (WrapX >= 0) {
                row = Y + ButtonHeight + Gap;
                shift = WrapX - leftLeft;
            }
        }
    }
    int left = RightBegin;
    last = true;
    for (auto it = FButtons.rbegin(); it != FButtons.rend(); ++it) {
        if (!it->Button)
            continue;
        if (!it->RightAlign) {
            // Counted from HomeX, not from the present place, so repeated calls do not add up and
            // a wider window brings the run back.
            it->Button->move(it->HomeX + shift, row);
            continue;
        }
        if (!last)
            left -= it->Button->width() + Gap;
        it->Button->move(left, row);
        last = false;
    }
    return row + ButtonHeight;
}

void TToolBarEx::Reset()
{
    // Only the layout values go back; buttons added before stay in the list and OnResize still
    // moves them.
    RunX = 10;
    Y = 12;
    DeltaX = 94;
}
