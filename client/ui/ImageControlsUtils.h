#pragma once
// Icons on the screens and the captioned rectangles: an icon may be clickable
// and may show only under the mouse (the delete icon of a row).
#include "core/ColorUtilsFMX.h"

#include <QLabel>
#include <QString>

#include <functional>

class QGraphicsOpacityEffect;

// An icon of the image list, 16 x 16 unless sized otherwise. A hover-revealed
// icon is invisible until the mouse is over it.
class TImageEx : public QLabel
{
    Q_OBJECT

public:
    TImageEx(QWidget* Parent, const QString& IconName, int X, int Y, int Width, int Height,
             bool HoverRevealed);

    bool HoverRevealed() const { return FHoverRevealed; }
    // The opacity shown now: 1, or for a hover-revealed icon 1 only under the mouse.
    qreal Opacity() const;

    std::function<void(TImageEx*)> OnClick;
    QString TagString;
    int Tag = 0;

protected:
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    bool FHoverRevealed;
    QGraphicsOpacityEffect* FOpacity = nullptr;
};

// A clickable icon with a hint; Dimmed makes it hover-revealed.
TImageEx* CreateIconImage(QWidget* Parent, const QString& IconName, int X, int Y, int Width, int Height,
                          std::function<void(TImageEx*)> OnClick, bool Dimmed, const QString& Hint);
// The delete icon ("DeleteMini") of a row: shown only under the mouse.
TImageEx* CreateDeleteImage(QWidget* Parent, int X, int Y, std::function<void(TImageEx*)> OnClick,
                            const QString& Hint = {}, const QString& TagString = {}, int Tag = 0);

// A filled rectangle with its caption, 5 pixels in when left-aligned,
// vertically centred.
class TCaptionRectangle : public QLabel
{
    Q_OBJECT

public:
    TCaptionRectangle(QWidget* Parent, int X, int Y, int Width, int Height, TAlphaColor FillColor,
                      const QString& Caption, const QString& FontName, int FontSize, TAlphaColor TextColor,
                      bool Bold, Qt::Alignment Align);
};
