#include "client/ui/ImageControlsUtils.h"

#include "client/ui/FontsUtils.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/MyControlsUtils.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>

TImageEx::TImageEx(QWidget* Parent, const QString& IconName, int X, int Y, int Width, int Height,
                   bool HoverRevealed)
    : QLabel(Parent), FHoverRevealed(HoverRevealed)
{
    setGeometry(X, Y, Width, Height);
    setAlignment(Qt::AlignCenter);
    if (const TImageList* images = MyControlsUtils::ImageList()) {
        const QIcon icon = images->Icon(IconName);
        if (!icon.isNull())
            setPixmap(icon.pixmap(Width, Height));
    }
    if (FHoverRevealed) {
        FOpacity = new QGraphicsOpacityEffect(this);
        FOpacity->setOpacity(0);
        setGraphicsEffect(FOpacity);
    }
}

qreal TImageEx::Opacity() const
{
    return FOpacity ? FOpacity->opacity() : 1.0;
}

void TImageEx::enterEvent(QEnterEvent* Event)
{
    if (FOpacity)
        FOpacity->setOpacity(1);
    QLabel::enterEvent(Event);
}

void TImageEx::leaveEvent(QEvent* Event)
{
    if (FOpacity)
        FOpacity->setOpacity(0);
    QLabel::leaveEvent(Event);
}

void TImageEx::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && OnClick)
        OnClick(this);
}

TImageEx* CreateIconImage(QWidget* Parent, const QString& IconName, int X, int Y, int Width, int Height,
                          std::function<void(TImageEx*)> OnClick, bool Dimmed, const QString& Hint)
{
    auto* image = new TImageEx(Parent, IconName, X, Y, Width, Height, Dimmed);
    image->OnClick = std::move(OnClick);
    if (!Hint.isEmpty())
        image->setToolTip(Hint);
    image->setCursor(Qt::PointingHandCursor);
    return image;
}

TImageEx* CreateDeleteImage(QWidget* Parent, int X, int Y, std::function<void(TImageEx*)> OnClick,
                            const QString& Hint, const QString& TagString, int Tag)
{
    TImageEx* image =
        CreateIconImage(Parent, QStringLiteral("DeleteMini"), X, Y, 16, 16, std::move(OnClick), true, Hint);
    image->TagString = TagString;
    image->Tag = Tag;
    return image;
}

TCaptionRectangle::TCaptionRectangle(QWidget* Parent, int X, int Y, int Width, int Height,
                                     TAlphaColor FillColor, const QString& Caption, const QString& FontName,
                                     int FontSize, TAlphaColor TextColor, bool Bold, Qt::Alignment Align)
    : QLabel(Caption, Parent)
{
    setGeometry(X, Y, Width, Height);
    setFont(FontsUtils::MakeFont(FontName, FontSize, Bold));
    const Qt::Alignment horizontal = Align & Qt::AlignHorizontal_Mask;
    setAlignment(horizontal | Qt::AlignVCenter);
    setIndent(horizontal & Qt::AlignLeft ? 5 : 0);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, MyControlsUtils::ToColor(FillColor));
    palette.setColor(QPalette::WindowText, MyControlsUtils::ToColor(TextColor));
    setPalette(palette);
}
