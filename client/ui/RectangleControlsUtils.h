#pragma once
// The client's drawn controls: the rectangle button, the on/off switch and
// the collapsible section with its turning arrow.
#include "core/ColorUtilsFMX.h"

#include <QAbstractButton>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>

class QPropertyAnimation;

// A rounded rectangle with a centred caption; under the mouse it takes its
// hover fill. A disabled button is grey ($FFC0C0C0) and ignores clicks;
// enabled again it takes its fill back.
class TButtonControl : public QWidget
{
    Q_OBJECT

public:
    static constexpr TAlphaColor DisabledColor = 0xFFC0C0C0;
    // The caption colour of controls laid over a disabled button (the tool
    // bar's captions): greyed, but readable on the disabled grey.
    static constexpr TAlphaColor DisabledTextColor = 0xFF505050;

    TButtonControl(QWidget* Parent, int Left, int Top, int Width, int Height, const QString& Caption,
                   TAlphaColor FillColor, TAlphaColor FillOverColor, TAlphaColor TextColor,
                   const QString& FontName, int FontSize, bool Bold,
                   std::function<void(TButtonControl*)> OnClick, const QString& Hint = {});

    // The fill shown now.
    TAlphaColor CurrentFill() const;
    QString Caption() const { return FCaption; }
    // As a tab: On draws lines left, top and right (the open bottom joins the
    // page), Off only a line along the bottom.
    void TabEffect(bool On, TAlphaColor LineColor, Qt::PenStyle Dash = Qt::SolidLine);

    std::function<void(TButtonControl*)> OnClick;
    std::function<void(TButtonControl*)> OnDblClick;
    std::function<void(TButtonControl*)> OnRightClick;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void Press(bool Down);
    QString FCaption;
    TAlphaColor FFillColor;
    TAlphaColor FFillOverColor;
    TAlphaColor FTextColor;
    bool FHover = false;
    bool FPressed = false;
    enum class TTab { None, Open, Closed } FTab = TTab::None;
    TAlphaColor FTabColor = 0;
    Qt::PenStyle FTabDash = Qt::SolidLine;
};

// The on/off switch. Toggling by the operator reports the new state; setting
// it from code (SetOn) reports nothing.
class TSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int DefaultWidth = 48;
    static constexpr int DefaultHeight = 24;

    // A scale above 0 divides the default size.
    TSwitch(QWidget* Parent, int X, int Y, bool On, float Scale,
            std::function<void(TSwitch*)> OnStateChanged);
    bool IsOn() const { return isChecked(); }
    void SetOn(bool On);
    QSize sizeHint() const override;

    std::function<void(TSwitch*)> OnStateChanged;

protected:
    void paintEvent(QPaintEvent* Event) override;
};

// A switch with its caption ("Verdana" 14) 54 pixels to its right.
TSwitch* CreateCaptionSwitch(QWidget* Parent, const QString& Caption, int X, int Y, TAlphaColor LabelColor,
                             bool On, std::function<void(TSwitch*)> OnStateChanged, float Scale = 0);

// A header that opens and closes the content panel below it: a click on the
// header or its arrow flips it, the content's height runs to ContentHeight or
// to 0 (0.3 s) and the arrow turns from 0 to 90 degrees or back.
class TFloatRectangle : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal ArrowAngle READ ArrowAngle WRITE SetArrowAngle)

public:
    static constexpr int AnimationMs = 300;

    TFloatRectangle(QWidget* Parent, int X, int Y, int Width, int Height, int ContentHeight,
                    TAlphaColor FillColor, TAlphaColor ContentColor, const QString& Caption,
                    const QString& FontName, int FontSize, TAlphaColor TextColor, bool Bold);

    bool Expanded() const { return FExpanded; }
    // Opens or closes without reporting; not Animated puts the content and
    // the arrow at their end at once (a page rebuilt keeps its open sections
    // and its scroll position without them running open again).
    void SetExpanded(bool Value, bool Animated = true);
    QWidget* Content() const { return FContent; }
    int ContentHeight() const { return FContentHeight; }
    qreal ArrowAngle() const { return FArrowAngle; }
    void SetArrowAngle(qreal Value);

    // A flip by the operator.
    std::function<void(TFloatRectangle*)> OnChangeExpand;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

private:
    QString FCaption;
    TAlphaColor FFillColor;
    TAlphaColor FTextColor;
    int FContentHeight;
    bool FExpanded = false;
    qreal FArrowAngle = 0;
    QWidget* FContent;
    QPropertyAnimation* FContentAnimation;
    QPropertyAnimation* FArrowAnimation;
};

// An arrow that turns: collapsed it points right (0 degrees), opened it
// points down (90 degrees), turning in 0.3 s. A click flips it and reports.
// Its image is the icon of the name, or a drawn triangle without one.
class TDartControlEx : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal Angle READ Angle WRITE SetAngle)

public:
    static constexpr int AnimationMs = 300;

    TDartControlEx(QWidget* Parent, int Left, int Top, int Width, int Height, const QString& IconName,
                   std::function<void(TDartControlEx*)> OnClick);

    bool Collapsed() const { return FCollapsed; }
    // Turns the arrow when the state changes; reports nothing.
    void SetCollapsed(bool Value);
    qreal Angle() const { return FAngle; }
    void SetAngle(qreal Value);

    std::function<void(TDartControlEx*)> OnClick;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    void UpdateDart();
    QPixmap FImage;
    bool FCollapsed = true;
    qreal FAngle = 0;
    QPropertyAnimation* FAnimation;
};
