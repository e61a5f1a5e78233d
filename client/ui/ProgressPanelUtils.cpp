/*
 * Draws a progress bar as two filled rectangles. Each setter stores its value and recomputes the
 * bar's width, which painting then only reads; a resize recomputes it too, because the width is
 * kept in pixels.
 */
#include "client/ui/ProgressPanelUtils.h"

#include "client/ui/MyControlsUtils.h"

#include <QPainter>

TProgressPanel::TProgressPanel(QWidget* Parent, int Left, int Top, int Width, int Height,
                               TAlphaColor RectangleColor, TAlphaColor ProgressColor)
    : QWidget(Parent), FRectangleColor(RectangleColor), FProgressColor(ProgressColor)
{
    setGeometry(Left, Top, Width, Height);
}

void TProgressPanel::SetMin(uint32_t Value)
{
    FMin = Value;
    Recalculate();
}

void TProgressPanel::SetMax(uint32_t Value)
{
    FMax = Value;
    Recalculate();
}

void TProgressPanel::SetProgress(uint32_t Value)
{
    FProgress = Value;
    Recalculate();
}

void TProgressPanel::Recalculate()
{
    // Unsigned, as the counts of a download are; a Max below Min wraps round
    // to a huge range, as it always did.
    const uint32_t range = FMax - FMin;
    if (range < FProgress)
        return;
    // Progress is measured from 0, not from Min. The percentage is cut to a whole number before
    // the width is applied: 1 of 3 at 200 pixels gives 33, then 66 pixels. 64 bits keep the
    // products from overflowing.
    if (FProgress == 0)
        FBarWidth = 0;
    else if (range == 0)
        return;
    else
        FBarWidth = int(uint64_t(FProgress) * 100 / range * uint64_t(width()) / 100);
    update();
}

void TProgressPanel::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    Recalculate();
}

void TProgressPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), MyControlsUtils::ToColor(FRectangleColor));
    painter.fillRect(QRect(0, 0, FBarWidth, height()), MyControlsUtils::ToColor(FProgressColor));
}
