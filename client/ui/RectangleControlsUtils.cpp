/*
 * Draws and runs a button, an on/off switch, a collapsible section header and a turning arrow,
 * painted by hand with QPainter. A left click settles the state first and then calls the
 * std::function the owner has set, if there is one; painting only reads the state. The arrows are
 * turned by property animations that write the angle through a Qt property, whose setter repaints.
 * Setting the switch, the section or the arrow from code skips the callback.
 */
#include "client/ui/RectangleControlsUtils.h"

#include "client/ui/FontsUtils.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/MyControlsUtils.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

using MyControlsUtils::ToColor;

TButtonControl::TButtonControl(QWidget* Parent, int Left, int Top, int Width, int Height,
                               const QString& Caption, TAlphaColor FillColor, TAlphaColor FillOverColor,
                               TAlphaColor TextColor, const QString& FontName, int FontSize, bool Bold,
                               std::function<void(TButtonControl*)> Click, const QString& Hint)
    : QWidget(Parent), OnClick(std::move(Click)), FCaption(Caption), FFillColor(FillColor),
      FFillOverColor(FillOverColor), FTextColor(TextColor)
{
    setGeometry(Left, Top, Width, Height);
    setFont(FontsUtils::MakeFont(FontName, FontSize, Bold));
    setCursor(Qt::PointingHandCursor);
    if (!Hint.isEmpty())
        setToolTip(Hint);
}

TAlphaColor TButtonControl::CurrentFill() const
{
    if (!isEnabled())
        return DisabledColor;
    return FHover ? FFillOverColor : FFillColor;
}

void TButtonControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pressed button sits one pixel lower and to the right.
    const QRectF area =
        QRectF(rect()).adjusted(FPressed ? 1 : 0, FPressed ? 1 : 0, FPressed ? 0 : -1, FPressed ? 0 : -1);
    // The area keeps its size in both states: in a button of 100 by 30 it is 99 by 29, starting at
    // (0, 0), or at (1, 1) when pressed.
    QPainterPath path;
    path.addRoundedRect(area, 5, 5);
    painter.fillPath(path, ToColor(CurrentFill()));
    painter.setPen(ToColor(FTextColor));
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, FCaption);
    if (FTab == TTab::None)
        return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(ToColor(FTabColor), 1, FTabDash));
    const int right = width() - 1;
    const int bottom = height() - 1;
    if (FTab == TTab::Open) {
        painter.drawLine(0, 0, 0, bottom);
        painter.drawLine(0, 0, right, 0);
        painter.drawLine(right, 0, right, bottom);
    } else {
        painter.drawLine(0, bottom, right, bottom);
    }
}

void TButtonControl::TabEffect(bool On, TAlphaColor LineColor, Qt::PenStyle Dash)
{
    FTab = On ? TTab::Open : TTab::Closed;
    FTabColor = LineColor;
    FTabDash = Dash;
    update();
}

void TButtonControl::Press(bool Down)
{
    if (FPressed == Down)
        return;
    FPressed = Down;
    update();
}

void TButtonControl::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton)
        Press(true);
    else if (Event->button() == Qt::RightButton && OnRightClick)
        OnRightClick(this);
}

void TButtonControl::mouseReleaseEvent(QMouseEvent* Event)
{
    // Read before Press(false) clears it: only a release that follows a left press on this button
    // counts as a click. Letting go outside the rectangle cancels it, and the callback runs last,
    // with the pressed state already cleared.
    const bool wasPressed = FPressed;
    Press(false);
    if (Event->button() == Qt::LeftButton && wasPressed && rect().contains(Event->position().toPoint()) &&
        isEnabled() && OnClick)
        OnClick(this);
}

// Qt sends press, release, double click, release. This handler does not set FPressed, so the
// second release finds it false and OnClick runs once for the pair, before OnDblClick.
void TButtonControl::mouseDoubleClickEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton && isEnabled() && OnDblClick)
        OnDblClick(this);
}

void TButtonControl::enterEvent(QEnterEvent*)
{
    FHover = true;
    update();
}

void TButtonControl::leaveEvent(QEvent*)
{
    FHover = false;
    Press(false);
    // Asked for here as well, since Press(false) does nothing when the button was not down and the
    // hover fill must go either way.
    update();
}

void TButtonControl::changeEvent(QEvent* Event)
{
    if (Event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(Event);
}

TSwitch::TSwitch(QWidget* Parent, int X, int Y, bool On, float Scale, std::function<void(TSwitch*)> Changed)
    : QAbstractButton(Parent)
{
    setCheckable(true);
    setChecked(On);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab and switched with the space bar, as a check box is.
    setFocusPolicy(Qt::StrongFocus);
    const QSize size = sizeHint();
    // A Scale of 2 turns 48 by 24 into 24 by 12; 0 or less keeps the default size, which also
    // avoids dividing by zero.
    const QSize scaled =
        Scale > 0 ? QSize(qRound(size.width() / Scale), qRound(size.height() / Scale)) : size;
    setGeometry(X, Y, scaled.width(), scaled.height());
    // Only a toggle by the operator is reported: clicked, not toggled.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (OnStateChanged)
            OnStateChanged(this);
    });
    // The connected lambda reads this member at the time of the click, so the owner may replace
    // the callback later without connecting again.
    OnStateChanged = std::move(Changed);
}

void TSwitch::SetOn(bool On)
{
    // setChecked emits toggled but not clicked, and only clicked is connected to the callback.
    setChecked(On);
}

QSize TSwitch::sizeHint() const
{
    return {DefaultWidth, DefaultHeight};
}

void TSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor on = isEnabled() ? ToColor(0xFF1F497D) : ToColor(0xFFC0C0C0);
    // With the focus a ring around a slightly smaller track shows where the
    // keyboard is.
    const qreal inset = hasFocus() ? 2.5 : 1;
    const QRectF track = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const qreal radius = track.height() / 2;
    if (hasFocus()) {
        const QRectF ring = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(ToColor(0xFF1F497D), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(IsOn() ? on : ToColor(0xFFE1E1E1));
    painter.drawRoundedRect(track, radius, radius);
    // The knob keeps 2 pixels from the track. At 48 by 24 without focus the track is 46 by 22 from
    // x 1 and the knob 18 wide, at x 3 when off and 27 when on.
    const qreal knob = track.height() - 4;
    const qreal x = IsOn() ? track.right() - knob - 2 : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

TSwitch* CreateCaptionSwitch(QWidget* Parent, const QString& Caption, int X, int Y, TAlphaColor LabelColor,
                             bool On, std::function<void(TSwitch*)> OnStateChanged, float Scale)
{
    auto* sw = new TSwitch(Parent, X, Y, On, Scale, std::move(OnStateChanged));
    MyControlsUtils::CreateLabel(Parent, Caption, X + 54, Y, 0, QStringLiteral("Verdana"), 14, LabelColor);
    return sw;
}

TFloatRectangle::TFloatRectangle(QWidget* Parent, int X, int Y, int Width, int Height, int ContentHeight,
                                 TAlphaColor FillColor, TAlphaColor ContentColor, const QString& Caption,
                                 const QString& FontName, int FontSize, TAlphaColor TextColor, bool Bold)
    : QWidget(Parent), FCaption(Caption), FFillColor(FillColor), FTextColor(TextColor),
      FContentHeight(ContentHeight)
{
    setGeometry(X, Y, Width, Height);
    setFont(FontsUtils::MakeFont(FontName, FontSize, Bold));
    setCursor(Qt::PointingHandCursor);
    // The content is a sibling of the header under Parent, so it can reach below the header. It
    // starts 2 pixels under it with height 0: a header at Y 10 and 30 high puts it at 42. Whoever
    // moves the header must move the content too.
    FContent = new QWidget(Parent);
    FContent->setAutoFillBackground(true);
    QPalette palette = FContent->palette();
    palette.setColor(QPalette::Window, ToColor(ContentColor));
    FContent->setPalette(palette);
    FContent->setGeometry(X, Y + Height + 2, Width, 0);
    FContent->setMaximumHeight(0);
    FContentAnimation = new QPropertyAnimation(FContent, "maximumHeight", this);
    FContentAnimation->setDuration(AnimationMs);
    // Raising the maximum height only permits growth; the resize at each step makes the panel
    // really follow it.
    connect(FContentAnimation, &QPropertyAnimation::valueChanged, this,
            [this](const QVariant& Value) { FContent->resize(FContent->width(), Value.toInt()); });
    FArrowAnimation = new QPropertyAnimation(this, "ArrowAngle", this);
    FArrowAnimation->setDuration(AnimationMs);
}

void TFloatRectangle::SetExpanded(bool Value, bool Animated)
{
    if (FExpanded == Value)
        return;
    FExpanded = Value;
    // A run still under way would overwrite the values set below, so both are stopped first.
    for (QPropertyAnimation* animation : {FContentAnimation, FArrowAnimation})
        animation->stop();
    if (!Animated) {
        const int height = FExpanded ? FContentHeight : 0;
        FContent->setMaximumHeight(height);
        FContent->resize(FContent->width(), height);
        SetArrowAngle(FExpanded ? 90.0 : 0.0);
        return;
    }
    // FExpanded already holds the new state here and picks the direction: opening a section of 200
    // runs the height from 0 to 200 and the arrow from 0 to 90 degrees.
    FContentAnimation->setStartValue(FExpanded ? 0 : FContentHeight);
    FContentAnimation->setEndValue(FExpanded ? FContentHeight : 0);
    FArrowAnimation->setStartValue(FExpanded ? 0.0 : 90.0);
    FArrowAnimation->setEndValue(FExpanded ? 90.0 : 0.0);
    FContentAnimation->start();
    FArrowAnimation->start();
}

void TFloatRectangle::SetArrowAngle(qreal Value)
{
    FArrowAngle = Value;
    update();
}

void TFloatRectangle::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton)
        return;
    // Acts on the press, not the release. The callback sees the new state in Expanded(), while the
    // content has only begun to move.
    SetExpanded(!FExpanded);
    if (OnChangeExpand)
        OnChangeExpand(this);
}

void TFloatRectangle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(path, ToColor(FFillColor));
    painter.setPen(ToColor(FTextColor));
    painter.drawText(rect().adjusted(10, 0, -30, 0), Qt::AlignLeft | Qt::AlignVCenter, FCaption);
    // The arrow points right when closed and down when open.
    painter.translate(width() - 17, height() / 2.0);
    // The origin now lies at the arrow's centre, so it turns on the spot: at 90 degrees the tip at
    // (4, 0) comes to (0, 4), below the centre, as y grows downwards.
    painter.rotate(FArrowAngle);
    painter.setBrush(ToColor(0xFF1F497D));
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(QPolygonF({QPointF(-3, -5), QPointF(4, 0), QPointF(-3, 5)}));
}

TDartControlEx::TDartControlEx(QWidget* Parent, int Left, int Top, int Width, int Height,
                               const QString& IconName, std::function<void(TDartControlEx*)> Click)
    : QWidget(Parent), OnClick(std::move(Click))
{
    setGeometry(Left, Top, Width, Height);
    setCursor(Qt::PointingHandCursor);
    if (const TImageList* images = IconName.isEmpty() ? nullptr : MyControlsUtils::ImageList())
        FImage = images->Icon(IconName).pixmap(16, 16);
    FAnimation = new QPropertyAnimation(this, "Angle", this);
    FAnimation->setDuration(AnimationMs);
}

void TDartControlEx::SetCollapsed(bool Value)
{
    if (Value == FCollapsed)
        return;
    FCollapsed = Value;
    UpdateDart();
}

// FCollapsed must hold the new state before this is called, because both ends of the turn are read
// from it: collapsing runs from 90 to 0 degrees, opening from 0 to 90.
void TDartControlEx::UpdateDart()
{
    FAnimation->stop();
    FAnimation->setStartValue(FCollapsed ? 90.0 : 0.0);
    FAnimation->setEndValue(FCollapsed ? 0.0 : 90.0);
    FAnimation->start();
}

void TDartControlEx::SetAngle(qreal Value)
{
    FAngle = Value;
    update();
}

void TDartControlEx::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton || !rect().contains(Event->position().toPoint()))
        return;
    FCollapsed = !FCollapsed;
    UpdateDart();
    if (OnClick)
        OnClick(this);
}

void TDartControlEx::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(FAngle);
    if (!FImage.isNull()) {
        // Drawn from minus half its size, the image has its middle on the origin and turns about
        // it.
        painter.drawPixmap(QPointF(-FImage.width() / 2.0, -FImage.height() / 2.0), FImage);
        return;
    }
    painter.setBrush(ToColor(0xFF1F497D));
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(QPolygonF({QPointF(-3, -5), QPointF(4, 0), QPointF(-3, 5)}));
}
