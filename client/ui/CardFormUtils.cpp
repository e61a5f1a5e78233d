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
    setFixedSize(FormWidth, FormHeight);
    FCard = new TCard(this);
    FCard->setGeometry(10, 10, FormWidth - 20, FormHeight - 20);
    auto* shadow = new QGraphicsDropShadowEffect(FCard);
    // Distance 4 towards the lower right, soft, 60 % black.
    shadow->setOffset(2.8, 2.8);
    shadow->setBlurRadius(12);
    shadow->setColor(QColor(0, 0, 0, 153));
    FCard->setGraphicsEffect(shadow);
    FLabel = new QLabel(Text, FCard);
    FLabel->setGeometry((FCard->width() - 353) / 2, 40, 353, 91);
    FLabel->setFont(FontsUtils::MakeFont(QStringLiteral("Verdana"), 14));
    FLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FLabel->setWordWrap(true);
}

QString TCardForm::Text() const
{
    return FLabel->text();
}

TButtonControl* TCardForm::AddButton(int Left, const QString& Caption, TAlphaColor Color, int Result)
{
    return new TButtonControl(FCard, Left, ButtonTop, ButtonWidth, ButtonHeight, Caption, Color, 0xFF808080,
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
