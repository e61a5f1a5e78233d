#pragma once
// Icons on the screens and the captioned rectangles: an icon may be clickable
// and may show only under the mouse (the delete icon of a row).
#include "core/ColorUtilsFMX.h"

#include <QLabel>
#include <QPointer>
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
    // A fixed opacity (for an icon that is not hover-revealed).
    void SetOpacity(qreal Value);
    // Shows the image of the file, scaled to the icon's size; a missing or
    // unreadable file leaves the icon empty.
    void SetImageFile(const QString& FileName);

    std::function<void(TImageEx*)> OnClick;
    QString TagString;
    int Tag = 0;
    // The controls the icon acts on (an edit's calendar icon: the edit).
    QPointer<QWidget> TagControl;
    QPointer<QWidget> TagControl2;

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

// An image of the file (a full path) at X, Y: it takes no mouse, and an
// opacity below 1 dims it. A missing file leaves it empty.
TImageEx* CreateImage(QWidget* Parent, const QString& FileName, int X, int Y, int Width, int Height,
                      qreal Opacity = 1);
// The same, but taking the mouse; an opacity below 1 makes it hover-revealed.
TImageEx* CreateImageEx(QWidget* Parent, const QString& FileName, int X, int Y, int Width, int Height,
                        qreal Opacity = 1);
// The menu icon ("Menu"), fully visible, with a hint.
TImageEx* CreateMenuImage(QWidget* Parent, int X, int Y, int Width, int Height,
                          std::function<void(TImageEx*)> OnClick, const QString& Hint = {});
// The sort arrows of a list header ("DartUp", "DartDown"): fully visible,
// without hint or handler.
TImageEx* CreateDartUpImage(QWidget* Parent, int X, int Y, int Width, int Height);
TImageEx* CreateDartDownImage(QWidget* Parent, int X, int Y, int Width, int Height);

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
