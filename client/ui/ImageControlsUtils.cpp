/*
 * Creates clickable or plain image labels and coloured caption boxes. The Create functions all
 * build a TImageEx and differ in the picture's source, an icon by name or a file through
 * SetImageFile, and in how it reacts to the mouse. The opacity effect has two uses: hover-revealed
 * images switch it between 0 and 1 as the mouse enters and leaves, while other images get it with
 * their first SetOpacity. The widgets are children of Parent, which deletes them.
 */
#include "client/ui/ImageControlsUtils.h"

#include "client/ui/FontsUtils.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/MyControlsUtils.h"

#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>

TImageEx::TImageEx(QWidget* Parent, const QString& IconName, int X, int Y, int Width, int Height,
                   bool HoverRevealed)
    : QLabel(Parent), FHoverRevealed(HoverRevealed)
{
    setGeometry(X, Y, Width, Height);
    setAlignment(Qt::AlignCenter);
    // An empty name does not ask for the image list. A missing list or icon leaves the label empty
    // without an error.
    if (const TImageList* images = IconName.isEmpty() ? nullptr : MyControlsUtils::ImageList()) {
        const QIcon icon = images->Icon(IconName);
        if (!icon.isNull())
            setPixmap(icon.pixmap(Width, Height));
    }
    if (FHoverRevealed) {
        FOpacity = new QGraphicsOpacityEffect(this);
        // The effect changes only the painting, so the invisible image still gets the enter event
        // that reveals it.
        FOpacity->setOpacity(0);
        setGraphicsEffect(FOpacity);
    }
}

qreal TImageEx::Opacity() const
{
    return FOpacity ? FOpacity->opacity() : 1.0;
}

void TImageEx::SetOpacity(qreal Value)
{
    // Enter and leave events own the opacity of such an image and would overwrite the value.
    if (FHoverRevealed)
        return;
    if (!FOpacity) {
        FOpacity = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(FOpacity);
    }
    FOpacity->setOpacity(Value);
}

void TImageEx::SetImageFile(const QString& FileName)
{
    // A missing file and one that is not a readable picture both clear the label.
    const QPixmap pixmap = QFileInfo(FileName).isFile() ? QPixmap(FileName) : QPixmap();
    if (pixmap.isNull())
        clear();
    else
        setPixmap(pixmap.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TImageEx::enterEvent(QEnterEvent* Event)
{
    if (FOpacity && FHoverRevealed)
        FOpacity->setOpacity(1);
    QLabel::enterEvent(Event);
}

void TImageEx::leaveEvent(QEvent* Event)
{
    if (FOpacity && FHoverRevealed)
        FOpacity->setOpacity(0);
    QLabel::leaveEvent(Event);
}

void TImageEx::mouseReleaseEvent(QMouseEvent* Event)
{
    // The release goes to the pressed label even when the mouse has left it, so the rect test lets
    // the user cancel a click by moving away.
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

TImageEx* CreateImage(QWidget* Parent, const QString& FileName, int X, int Y, int Width, int Height,
                      qreal Opacity)
{
    auto* image = new TImageEx(Parent, {}, X, Y, Width, Height, false);
    // Clicks go to the widget beneath, as if the picture were not there.
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Full opacity needs no effect, so none is created.
    if (Opacity < 1)
        image->SetOpacity(Opacity);
    image->SetImageFile(FileName);
    return image;
}

TImageEx* CreateImageEx(QWidget* Parent, const QString& FileName, int X, int Y, int Width, int Height,
                        qreal Opacity)
{
    // Opacity is only compared with 1 here: 0.9 and 0.2 both give an image that is invisible until
    // the mouse is over it.
    auto* image = new TImageEx(Parent, {}, X, Y, Width, Height, Opacity < 1);
    image->SetImageFile(FileName);
    return image;
}

TImageEx* CreateMenuImage(QWidget* Parent, int X, int Y, int Width, int Height,
                          std::function<void(TImageEx*)> OnClick, const QString& Hint)
{
    return CreateIconImage(Parent, QStringLiteral("Menu"), X, Y, Width, Height, std::move(OnClick), false,
                           Hint);
}

TImageEx* CreateDartUpImage(QWidget* Parent, int X, int Y, int Width, int Height)
{
    return new TImageEx(Parent, QStringLiteral("DartUp"), X, Y, Width, Height, false);
}

TImageEx* CreateDartDownImage(QWidget* Parent, int X, int Y, int Width, int Height)
{
    return new TImageEx(Parent, QStringLiteral("DartDown"), X, Y, Width, Height, false);
}

TCaptionRectangle::TCaptionRectangle(QWidget* Parent, int X, int Y, int Width, int Height,
                                     TAlphaColor FillColor, const QString& Caption, const QString& FontName,
                                     int FontSize, TAlphaColor TextColor, bool Bold, Qt::Alignment Align)
    : QLabel(Caption, Parent)
{
    setGeometry(X, Y, Width, Height);
    setFont(FontsUtils::MakeFont(FontName, FontSize, Bold));
    // The vertical part of Align is dropped, since the caption is centred vertically in any case.
    const Qt::Alignment horizontal = Align & Qt::AlignHorizontal_Mask;
    setAlignment(horizontal | Qt::AlignVCenter);
    // Only a left-aligned caption needs distance from the box's edge.
    setIndent(horizontal & Qt::AlignLeft ? 5 : 0);
    // Without this the label would not paint FillColor behind its text.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, MyControlsUtils::ToColor(FillColor));
    palette.setColor(QPalette::WindowText, MyControlsUtils::ToColor(TextColor));
    setPalette(palette);
}
