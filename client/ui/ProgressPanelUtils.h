#pragma once
// The client's drawn progress bar: a frame and a bar whose width follows
// Progress out of Max - Min. A Progress beyond that range leaves the bar as
// it was; Progress 0 empties it, also for an empty range (a download of size 0).
#include "core/ColorUtilsFMX.h"

#include <QWidget>

#include <cstdint>

class TProgressPanel : public QWidget
{
    Q_OBJECT

public:
    TProgressPanel(QWidget* Parent, int Left, int Top, int Width, int Height, TAlphaColor RectangleColor,
                   TAlphaColor ProgressColor);

    uint32_t Min() const { return FMin; }
    uint32_t Max() const { return FMax; }
    uint32_t Progress() const { return FProgress; }
    void SetMin(uint32_t Value);
    void SetMax(uint32_t Value);
    void SetProgress(uint32_t Value);
    // The width of the bar drawn now.
    int BarWidth() const { return FBarWidth; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void Recalculate();
    uint32_t FMin = 0;
    uint32_t FMax = 0;
    uint32_t FProgress = 0;
    int FBarWidth = 0;
    TAlphaColor FRectangleColor;
    TAlphaColor FProgressColor;
};
