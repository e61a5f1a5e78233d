#include "client/ui/CardFormUtils.h"

#include "client/ui/FontsUtils.h"
#include "client/ui/FormManagerUtils.h"
#include "client/ui/OpenQuestion.h"
#include "client/ui/RectangleControlsUtils.h"

#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <algorithm>

namespace {

class TCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The stroke of 5 lies on the edge, half of it inside.
        path.addRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 15, 15);
        painter.fillPath(path, Qt::white);
        painter.setPen(QPen(QColor(0xD3, 0xD3, 0xD3), 5));
        painter.drawPath(path);
    }
};

} // namespace

TCardForm::TCardForm(QWidget* Parent, const QString& Text) : QDialog(Parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QCoreApplication::applicationName());
    FCard = new TCard(this);
    auto* shadow = new QGraphicsDropShadowEffect(FCard);
    // Distance 4 towards the lower right, soft, 60 % black.
    shadow->setOffset(2.8, 2.8);
    shadow->setBlurRadius(12);
    shadow->setColor(QColor(0, 0, 0, 153));
    FCard->setGraphicsEffect(shadow);
    FLabel = new QLabel(Text, FCard);
    FLabel->setFont(FontsUtils::MakeFont(QStringLiteral("Verdana"), 14));
    FLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FLabel->setWordWrap(true);
    // The text's room: 353 x 91 on the usual form; a longer text widens the
    // form up to its widest, then makes it as tall as the text needs.
    constexpr int labelMargin = FormWidth - 353;
    constexpr int labelHeight = 91;
    int width = FormWidth;
    while (width < MaxFormWidth && FLabel->heightForWidth(width - labelMargin) > labelHeight)
        width = std::min(MaxFormWidth, width + 50);
    // A grown text keeps a gap above the buttons, as a short one has.
    const int needed = FLabel->heightForWidth(width - labelMargin);
    const int height = FormHeight + (needed > labelHeight ? needed - labelHeight + 14 : 0);
    setFixedSize(width, height);
    FCard->setGeometry(10, 10, width - 20, height - 20);
    FLabel->setGeometry((FCard->width() - (width - labelMargin)) / 2, 40, width - labelMargin,
                        height - FormHeight + labelHeight);
    FButtonsTop = ButtonTop + height - FormHeight;
}

QString TCardForm::Text() const
{
    return FLabel->text();
}

TButtonControl* TCardForm::AddButton(int Left, const QString& Caption, TAlphaColor Color, int Result)
{
    return new TButtonControl(FCard, Left, FButtonsTop, ButtonWidth, ButtonHeight, Caption, Color, 0xFF808080,
                              0xFFFFFFFF, QStringLiteral("Verdana"), 13, false,
                              [this, Result](TButtonControl*) { done(Result); });
}

int TCardForm::ExecFor(QWidget* Asker)
{
    // Stacked over the asker's window without being its child.
    if (QWidget* window = Asker ? Asker->window() : nullptr; window && window->windowHandle()) {
        winId();
        windowHandle()->setTransientParent(window->windowHandle());
    }
    const TOpenQuestion open;
    return exec();
}

void TCardForm::showEvent(QShowEvent* Event)
{
    FormManagerUtils::CenterFormFromScreen(this);
    QDialog::showEvent(Event);
}
