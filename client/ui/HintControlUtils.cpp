/*
 * Shows a hint through a single-shot timer: Popup starts it, its timeout calls Show, and
 * SetVisible(false) or a click takes the hint away. The constructor builds one of two shapes, and
 * the later methods tell them apart by whether FRectangle is set. The hint is a child of Parent,
 * which must not be null because Show converts the mouse position through it.
 */
#include "client/ui/HintControlUtils.h"

#include "client/ui/FontsUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/OrvelControlsUtils.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>

THintControl::THintControl(QWidget* Parent, bool WithRectangle, const QString& FontFamily,
                           TAlphaColor FontColor, int FontSize)
    : QObject(Parent), FParent(Parent)
{
    QWidget* host = Parent;
    if (WithRectangle) {
        FRectangle = new QWidget(Parent);
        FRectangle->setObjectName(QStringLiteral("HintRectangle"));
        FRectangle->setAttribute(Qt::WA_StyledBackground);
        FRectangle->setStyleSheet(QStringLiteral(
            "#HintRectangle { background: white; border: 1px solid #c0c0c0; border-radius: 5px; }"));
        FRectangle->setGeometry(0, 0, 100, 25);
        FRectangle->hide();
        FRectangle->installEventFilter(this);
        host = FRectangle;
    }
    FLabel = new QLabel(QStringLiteral("Hint"), host);
    FLabel->setFont(FontsUtils::MakeFont(FontFamily, FontSize));
    SetColor(FontColor);
    if (WithRectangle) {
        FLabel->move(5, 3);
        FLabel->adjustSize();
    } else {
        FLabel->setGeometry(6, 4, 400, 48);
        FLabel->setWordWrap(true);
        FLabel->adjustSize();
        FLabel->hide();
        FLabel->installEventFilter(this);
    }
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    FTimer->setInterval(DelayMs);
    connect(FTimer, &QTimer::timeout, this, &THintControl::Show);
}

void THintControl::SetText(const QString& Text)
{
    FLabel->setText(Text);
    FLabel->adjustSize();
}

QString THintControl::Text() const
{
    return FLabel->text();
}

void THintControl::SetColor(TAlphaColor Color)
{
    QPalette palette = FLabel->palette();
    palette.setColor(QPalette::WindowText, MyControlsUtils::ToColor(Color));
    FLabel->setPalette(palette);
}

void THintControl::Popup()
{
    // Starting a running timer begins the delay anew: calls at 0 and 300 ms show the hint at 800
    // ms.
    FTimer->start();
}

bool THintControl::Visible() const
{
    // A hint still waiting for its timer counts as not visible.
    return FRectangle ? FRectangle->isVisible() : FLabel->isVisible();
}

void THintControl::SetVisible(bool Value)
{
    if (!Value)
        FTimer->stop();
    (FRectangle ? FRectangle : static_cast<QWidget*>(FLabel))->setVisible(Value);
}

void THintControl::Show()
{
    // The offsets are subtracted, so positive ones move the hint left and up: mouse (200, 100)
    // with offsets 10 and 20 gives (190, 80).
    const QPoint at = FParent->mapFromGlobal(QCursor::pos()) - QPoint(XOffset, YOffset);
    if (FRectangle) {
        // Wide enough for the text on one line with some air to its right.
        const int text = QFontMetrics(FLabel->font()).horizontalAdvance(FLabel->text());
        // A text 80 wide gives 80 + 5 + 50 = 135. Measuring here and not in SetText fits the box
        // to the text current at the time of showing.
        FRectangle->setGeometry(at.x(), at.y(), text + FLabel->x() + int(text / 1.6), FRectangle->height());
        FRectangle->show();
        // Siblings created later would otherwise cover the hint.
        FRectangle->raise();
    } else {
        FLabel->move(at);
        FLabel->show();
        FLabel->raise();
    }
    OrvelControlsUtils::GlobalHelpControl()->PopupOpened();
}

bool THintControl::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::MouseButtonPress && (Watched == FRectangle || Watched == FLabel)) {
        SetVisible(false);
        // The click is used up and does not reach the widgets around the hint.
        return true;
    }
    return false;
}
