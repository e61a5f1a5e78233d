#include "client/ui/ToolBarUtils.h"

#include "client/ui/FontsUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"

#include <QLabel>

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
    FButtons.append({button, RightAlign});
    RunX += ExtraWidth > 1 ? ExtraWidth + Gap : DeltaX;
    return button;
}

void TToolBarEx::OnResize(int RightBegin)
{
    int left = RightBegin;
    bool last = true;
    for (auto it = FButtons.rbegin(); it != FButtons.rend(); ++it) {
        if (!it->RightAlign || !it->Button)
            continue;
        if (!last)
            left -= it->Button->width() + Gap;
        it->Button->move(left, it->Button->y());
        last = false;
    }
}

void TToolBarEx::Reset()
{
    RunX = 10;
    Y = 12;
    DeltaX = 94;
}
