#pragma once
// The delayed hint box: Popup shows the text 500 ms after the last call, at
// the mouse (moved by XOffset and YOffset), in a white rounded box or as a
// bare label; a click on the box hides it.
#include "core/ColorUtilsFMX.h"

#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

class THintControl : public QObject
{
    Q_OBJECT

public:
    static constexpr int DelayMs = 500;

    THintControl(QWidget* Parent, bool WithRectangle, const QString& FontFamily, TAlphaColor FontColor,
                 int FontSize);

    void SetText(const QString& Text);
    QString Text() const;
    void SetColor(TAlphaColor Color);
    // Shows the hint DelayMs after the last call.
    void Popup();
    bool Visible() const;
    // Hiding also drops a pending Popup.
    void SetVisible(bool Value);

    QLabel* Label() const { return FLabel; }
    // The box, nullptr without rectangle.
    QWidget* Rectangle() const { return FRectangle; }
    // Where the hint goes, relative to the mouse.
    int XOffset = 0;
    int YOffset = 0;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Show();

    QWidget* FParent;
    QWidget* FRectangle = nullptr;
    QLabel* FLabel;
    QTimer* FTimer;
};
