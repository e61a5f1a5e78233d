/*
 * Builds, lays out and colours a vertical bar of page buttons from trees of TMainButton data. The
 * owner fills the trees first; InitialisizeButtons then gives each node its control and line, and
 * Arrange passes over nodes that have no control yet. A press travels from a control to Clicked,
 * which either opens the button's sub-buttons or emits Executed, and the arrow leads back through
 * SwitchToFirstLevel. FParentMainButton decides which list Draw lays out, null meaning the top
 * level. Colour rests on Fill and Active: SetSelectedButton writes both, a control resets Fill
 * when the mouse leaves, and CurrentFill reads them.
 */
#include "client/ui/MainBarUtils.h"

#include "client/ui/FontsUtils.h"
#include "client/ui/MyControlsUtils.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <functional>

using MyControlsUtils::ToColor;

namespace {

// The arrow back: a white triangle pointing left, grey under the mouse.
class TMainDart : public QWidget
{
public:
    TMainDart(TMainBar* Bar) : QWidget(Bar), FBar(Bar)
    {
        // The height of 100 is only a starting place: Arrange and Clicked move the arrow
        // vertically and keep this x.
        setGeometry(1, 100, 14, 14);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.moveTo(0, 7);
        path.lineTo(10, 1);
        path.lineTo(10, 13);
        path.closeSubpath();
        painter.fillPath(path, FHover ? QColor(0xA9, 0xA9, 0xA9) : Qt::white);
    }
    void mousePressEvent(QMouseEvent*) override { FBar->SwitchToFirstLevel(); }
    void enterEvent(QEnterEvent*) override
    {
        FHover = true;
        update();
    }
    void leaveEvent(QEvent*) override
    {
        FHover = false;
        update();
    }

private:
    TMainBar* FBar;
    bool FHover = false;
};

// Depth first: a button before its sub-buttons, those before the next button.
TMainButton* Find(const std::vector<std::unique_ptr<TMainButton>>& Buttons,
                  const std::function<bool(const TMainButton&)>& Match)
{
    for (const auto& button : Buttons) {
        if (Match(*button))
            return button.get();
        if (TMainButton* found = Find(button->MainButtons, Match))
            return found;
    }
    return nullptr;
}

TMainButton* Find(const std::vector<std::unique_ptr<TMainButton>>& Buttons, const QByteArray& ID)
{
    return Find(Buttons, [&ID](const TMainButton& B) { return B.ID.compare(ID, Qt::CaseInsensitive) == 0; });
}

} // namespace

TMainButton* AppendMainButton(std::vector<std::unique_ptr<TMainButton>>& Buttons, const QByteArray& ID,
                              const QString& Caption, int Height, TMainButton* Parent)
{
    auto button = std::make_unique<TMainButton>();
    button->ID = ID;
    button->Caption = Caption;
    button->Height = Height;
    button->Parent = Parent;
    Buttons.push_back(std::move(button));
    // The vector holds pointers, so the returned address stays valid when later additions make the
    // vector grow. It ends when the button is removed from its list.
    return Buttons.back().get();
}

TMainButton* TMainButton::Add(const QByteArray& NewID, const QString& NewCaption, int NewHeight)
{
    return AppendMainButton(MainButtons, NewID, NewCaption, NewHeight, this);
}

TMainButtonControl::TMainButtonControl(TMainBar* Bar, TMainButton* Button)
    : QWidget(Bar), FBar(Bar), FButton(Button)
{
    setCursor(Qt::PointingHandCursor);
    // The hint is read once, here, so a later change to it shows only after InitialisizeButtons
    // has built a new control. The caption is read again at each painting.
    if (!Button->Hint.isEmpty())
        setToolTip(Button->Hint);
}

TAlphaColor TMainButtonControl::CurrentFill() const
{
    // The selected button keeps its highlight even when disabled; hovering counts only while the
    // control is enabled.
    return FButton->Active || (FHover && isEnabled()) ? FBar->MouseOverColor : FButton->Fill;
}

void TMainButtonControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ToColor(CurrentFill()));
    painter.setFont(FontsUtils::MakeFont(FBar->FontName, FBar->FontSize));
    painter.setPen(ToColor(isEnabled() ? FBar->FontColor : 0xFFC0C0C0));
    painter.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextWordWrap, FButton->Caption);
}

void TMainButtonControl::mousePressEvent(QMouseEvent*)
{
    FBar->Clicked(FButton);
}

void TMainButtonControl::enterEvent(QEnterEvent*)
{
    FHover = true;
    update();
}

void TMainButtonControl::leaveEvent(QEvent*)
{
    FHover = false;
    // This replaces the bar colour that SetSelectedButton may have put into Fill. The selected
    // button still looks selected, because CurrentFill tests Active before it looks at Fill.
    FButton->Fill = FBar->ButtonColor;
    update();
}

TMainBar::TMainBar(QWidget* Parent, int Width, TAlphaColor BarColor, TAlphaColor NewButtonColor,
                   TAlphaColor NewMouseOverColor, TAlphaColor NewLineColor)
    : QWidget(Parent), Color(BarColor), ButtonColor(NewButtonColor), MouseOverColor(NewMouseOverColor),
      LineColor(NewLineColor), ButtonWidth(Width)
{
    setFixedWidth(Width);
    FDart = new TMainDart(this);
    FDart->hide();
}

TMainBar::~TMainBar() = default;

TMainButton* TMainBar::AddButton(const QByteArray& ID, const QString& Caption, int Height)
{
    return AppendMainButton(FMainButtons, ID, Caption, Height);
}

TMainButton* TMainBar::AddBottomButton(const QByteArray& ID, const QString& Caption, int Height)
{
    return AppendMainButton(FBottomButtons, ID, Caption, Height);
}

void TMainBar::Initialise(TMainButton& Button)
{
    // A rebuild replaces the old widgets. On the first run both guarded pointers are null and the
    // deletes do nothing.
    delete Button.Control;
    delete Button.Line;
    Button.Fill = ButtonColor;
    Button.Control = new TMainButtonControl(this, &Button);
    Button.Control->hide();
    auto* line = new QWidget(this);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, ToColor(LineColor));
    line->setPalette(palette);
    line->hide();
    Button.Line = line;
    for (const auto& sub : Button.MainButtons)
        Initialise(*sub);
}

void TMainBar::InitialisizeButtons(const QByteArray& ShownID)
{
    Initialise(FHeader);
    for (const auto& button : FMainButtons)
        Initialise(*button);
    for (const auto& button : FBottomButtons)
        Initialise(*button);
    // The controls just built are younger siblings of the arrow and would lie above it, so it has
    // to be raised again after each build.
    FDart->raise();
    FMenuLevel = 0;
    FParentMainButton = nullptr;
    // The page shown stays marked after a rebuild, at its own level.
    TMainButton* shown = ShownID.isEmpty() ? nullptr : ButtonOfID(ShownID);
    // A sub-button can only be seen while its parent is open, so that level is set before Draw
    // lays out the buttons.
    if (shown && shown->Parent && shown->Parent != &FHeader) {
        FMenuLevel = 1;
        FParentMainButton = shown->Parent;
    }
    Draw();
    // A fresh bar shows every button in the button colour until a page is
    // marked.
    if (shown)
        SetSelectedButton(shown);
    else
        FSelected = nullptr;
}

TMainButton* TMainBar::ButtonOfID(const QByteArray& ID)
{
    if (TMainButton* found = Find(FMainButtons, ID))
        return found;
    return Find(FBottomButtons, ID);
}

TMainButton* TMainBar::SearchButton(const QString& Caption) const
{
    // Only the upper buttons are searched; unlike ButtonOfID, this never looks at the bottom ones.
    return Find(FMainButtons, [&Caption](const TMainButton& B) {
        return B.Caption.compare(Caption, Qt::CaseInsensitive) == 0;
    });
}

void TMainBar::HideAll(TMainButton& Button)
{
    if (Button.Control)
        Button.Control->hide();
    if (Button.Line)
        Button.Line->hide();
    for (const auto& sub : Button.MainButtons)
        HideAll(*sub);
}

void TMainBar::Arrange(const std::vector<std::unique_ptr<TMainButton>>& Buttons)
{
    // The whole upper tree is hidden first, since the list shown before may belong to another
    // level. What belongs to Buttons is shown again below.
    for (const auto& button : FMainButtons)
        HideAll(*button);
    const bool sub = FParentMainButton != nullptr;
    // With a ButtonWidth of 120, sub-buttons are 100 wide and start 20 further right, so the right
    // edge stays the same at both levels.
    const int width = sub ? ButtonWidth - 20 : ButtonWidth;
    const int x = ButtonLeftOffset + (sub ? 20 : 0);
    // In a low window the upper buttons give up height evenly, so that none
    // of them goes under the bottom ones.
    const bool header = FHeader.Visible && FHeader.Control;
    int upper = header ? FHeader.Height : 0;
    // A hidden button still adds its ButtonDistance, just as the placing loop below moves y on by
    // that distance for it.
    for (const auto& button : Buttons)
        upper += (button->Visible && button->Control ? button->Height : 0) + ButtonDistance;
    int lower = 0;
    for (const auto& button : FBottomButtons)
        lower += (button->Visible && button->Control ? button->Height : 0) + ButtonDistance;
    const int room = height() - lower;
    const auto fit = [&](int Height) {
        // Heights shrink by room / upper but not below half. With upper 400 and room 300, a button
        // of 50 gets 50 * 300 / 400 = 37; with room 100 the quotient is 12 and the half, 25, wins.
        // The test for upper > 0 keeps the division from meeting zero when room is negative.
        return upper > room && upper > 0 ? std::max(Height / 2, Height * room / upper) : Height;
    };
    int y = ButtonDistance;
    if (header) {
        const int h = fit(FHeader.Height);
        FHeader.Control->setGeometry(x, 0, width, h);
        FHeader.Control->show();
        FHeader.Line->setGeometry(x, h, width, 1);
        FHeader.Line->show();
        y = h + ButtonDistance;
    }
    for (const auto& button : Buttons) {
        if (button->Visible && button->Control) {
            const int h = fit(button->Height);
            button->Control->setGeometry(x, y, width, h);
            button->Control->show();
            // The line takes the pixel row just below the button, which is the gap left by a
            // ButtonDistance of 1. A distance of 0 would put the next button on that row.
            button->Line->setGeometry(x, y + h, width, 1);
            button->Line->show();
            y += h;
        }
        y += ButtonDistance;
    }
    int bottom = height();
    for (const auto& button : FBottomButtons) {
        if (!button->Visible || !button->Control) {
            bottom += ButtonDistance;
            if (button->Control)
                button->Control->hide();
            continue;
        }
        // Bottom buttons keep their full height; only the upper ones go through fit. In a bar 600
        // high, a first button of 50 starts at 550 with its line at 549, and with a distance of 1
        // the next one starts at 499.
        button->Control->setGeometry(x, bottom - button->Height, width, button->Height);
        button->Control->show();
        button->Line->setGeometry(x, bottom - button->Height - 1, width, 1);
        button->Line->show();
        bottom -= button->Height + ButtonDistance;
    }
    FDart->setVisible(sub && isEnabled());
    // The opened button's control is hidden by now but keeps its last position, so the arrow can
    // still be centred on it: y 51 and height 50 give 51 + 25 - 7 = 69 for the 14 high arrow.
    if (sub && FParentMainButton->Control)
        FDart->move(FDart->x(),
                    FParentMainButton->Control->y() + FParentMainButton->Height / 2 - FDart->height() / 2);
}

void TMainBar::Draw()
{
    Arrange(FParentMainButton ? FParentMainButton->MainButtons : FMainButtons);
}

void TMainBar::Clicked(TMainButton* Button)
{
    // The header emits Executed even if it has sub-buttons. Opening a level emits nothing, and a
    // click marks no button by itself: that is left to SetSelectedButton.
    if (Button != &FHeader && !Button->MainButtons.empty()) {
        // The arrow sits where the opened button was.
        const int middle = Button->Control ? Button->Control->y() + Button->Height / 2 : 100;
        ++FMenuLevel;
        FParentMainButton = Button;
        Draw();
        FDart->move(FDart->x(), middle - FDart->height() / 2);
        return;
    }
    emit Executed(this, Button);
}

void TMainBar::SetSelectedButton(TMainButton* Button)
{
    // The button selected until now fades back to the button colour; every
    // other one takes the bar's colour.
    auto clear = [this](auto& self, TMainButton& Item) -> void {
        // Fill has to be chosen before Active is cleared, because Active still tells which button
        // was selected until now.
        Item.Fill = Item.Active ? ButtonColor : Color;
        Item.Active = false;
        if (Item.Control)
            Item.Control->update();
        for (const auto& sub : Item.MainButtons)
            self(self, *sub);
    };
    // The header stands outside both lists, so the walk below does not reach it; it goes back to
    // the button colour rather than the bar's.
    FHeader.Active = false;
    FHeader.Fill = ButtonColor;
    if (FHeader.Control)
        FHeader.Control->update();
    for (const auto& button : FMainButtons)
        clear(clear, *button);
    for (const auto& button : FBottomButtons)
        clear(clear, *button);
    FSelected = Button;
    if (Button) {
        // This comes after the clearing, so selecting the same button again leaves it selected,
        // and null leaves none.
        Button->Active = true;
        if (Button->Control)
            Button->Control->update();
    }
}

TMainButton* TMainBar::SelectedButton() const
{
    return FSelected;
}

void TMainBar::SwitchToFirstLevel()
{
    // The selection is cleared before the level is tested, so this happens at the top level too,
    // where neither a new layout nor DartExecuted follows.
    SetSelectedButton(nullptr);
    if (FMenuLevel <= 0)
        return;
    --FMenuLevel;
    FParentMainButton = nullptr;
    Draw();
    emit DartExecuted(this);
}

void TMainBar::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    // Button heights and the places of the bottom buttons depend on the bar's height, so each
    // resize needs a full layout.
    Draw();
}

void TMainBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ToColor(Color));
}
