// The main bar's page buttons and the tool bar of the views.
#include "client/ui/FMXDefines.h"
#include "client/ui/MainBarUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/ui/ToolBarUtils.h"
#include "tests/client/ClientShots.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds a page bar and tool bars as real widgets and checks where buttons land, which fill they
// take, what clicks raise and how the selection moves. The bar tests share a fixture that hangs
// three top buttons, two bottom buttons and two sub-buttons under Results on a shown form.
// InitialisizeButtons lays the bar out and gives it its starting colours, so tests that read
// geometry or fills call it first. The tool bar tests build their own form and bar; there,
// right-aligned buttons start in the common run from the left and move to the right edge with
// OnResize.
class MainBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Form.resize(400, 900);
        Bar = new TMainBar(&Form, 160, FMXDefines::MainBarColor, FMXDefines::MainBarButtonColor,
                           FMXDefines::MainBarMouseOverColor, FMXDefines::MainBarLineColor);
        Bar->setGeometry(0, 0, 160, 900);
        Bar->HeaderMainButton().Caption = QStringLiteral("Quorvex");
        // The header's height fixes where the top run begins: 100 plus 1 pixel puts the first
        // button at y 101, which the geometry checks count on.
        Bar->HeaderMainButton().Height = 100;
        Overview = Bar->AddButton("Overview", QStringLiteral("Übersicht"));
        Results = Bar->AddButton("Results", QStringLiteral("Befunde"));
        Results->Add("ResultsNew", QStringLiteral("Neue Befunde"));
        Results->Add("ResultsAll", QStringLiteral("Alle Befunde"));
        Protocol = Bar->AddButton("Protocol", QStringLiteral("Protokoll"));
        Settings = Bar->AddBottomButton("Settings", QStringLiteral("Einstellungen"));
        Service = Bar->AddBottomButton("Service", QStringLiteral("Dienst"));
        // A widget's isVisible needs its ancestors to be shown as well, so without this call the
        // checks for visible buttons would fail.
        Form.show();
    }

    QWidget Form;
    TMainBar* Bar = nullptr;
    TMainButton* Overview = nullptr;
    TMainButton* Results = nullptr;
    TMainButton* Protocol = nullptr;
    TMainButton* Settings = nullptr;
    TMainButton* Service = nullptr;
};

TEST_F(MainBarTest, TopButtonsGoDownAndBottomButtonsUp)
{
    Bar->InitialisizeButtons();
    EXPECT_EQ(Bar->HeaderMainButton().Control->geometry(), QRect(0, 0, 160, 100));
    // A button takes 50 pixels and the line under it 1, so the tops step by 51: 101, 152, 203.
    EXPECT_EQ(Overview->Control->geometry(), QRect(0, 101, 160, 50));
    EXPECT_EQ(Results->Control->y(), 152);
    EXPECT_EQ(Protocol->Control->geometry(), QRect(0, 203, 160, 50));
    EXPECT_EQ(Overview->Line->geometry(), QRect(0, 151, 160, 1));
    // The bottom run is counted up from the bar's lower edge: 900 - 50 = 850 for the button added
    // first, its line at 849, then 849 - 50 = 799 for the next.
    EXPECT_EQ(Settings->Control->y(), 850);
    EXPECT_EQ(Service->Control->y(), 799);
    EXPECT_EQ(Settings->Line->y(), 849) << "the line of a bottom button lies above it";
    Bar->SetSelectedButton(Results);
    ClientShots::Save(Form, QStringLiteral("main-bar"));

    // Draw has to follow the change of Visible, as it places the buttons anew. Results would start
    // at 152; hidden, it takes up no height of its own but still moves Protocol on by 1 pixel, to
    // 153.
    Results->Visible = false;
    Bar->Draw();
    EXPECT_FALSE(Results->Control->isVisible());
    EXPECT_EQ(Protocol->Control->y(), 153) << "a hidden button still adds its distance";
}

TEST_F(MainBarTest, SearchButtonFindsACaptionDepthFirstIgnoringCase)
{
    // This caption now exists twice, under Overview and under Results. The whole caption has to
    // match: "befunde" passes over this sub-button, though it is reached first, and finds Results.
    TMainButton* deeper = Overview->Add("OverviewAll", QStringLiteral("Alle Befunde"));
    EXPECT_EQ(Bar->SearchButton(QStringLiteral("befunde")), Results);
    EXPECT_EQ(Bar->SearchButton(QStringLiteral("NEUE BEFUNDE")), Results->MainButtons[0].get());
    EXPECT_EQ(Bar->SearchButton(QStringLiteral("alle befunde")), deeper)
        << "a button's sub-buttons come before the next button";
    // The capital Ü has to fold too, so ignoring the case of ASCII letters alone would not be
    // enough.
    EXPECT_EQ(Bar->SearchButton(QStringLiteral("übersicht")), Overview);
    EXPECT_EQ(Bar->SearchButton(QStringLiteral("Einstellungen")), nullptr)
        << "the bottom buttons are not searched";
    // A mere beginning of "Befunde" is no match, and a search without a match gives null.
    EXPECT_EQ(Bar->SearchButton(QStringLiteral("Befund")), nullptr);
}

TEST_F(MainBarTest, SubButtonsOpenInPlaceAndTheArrowLeadsBack)
{
    Bar->InitialisizeButtons();
    QSignalSpy executed(Bar, &TMainBar::Executed);
    QSignalSpy back(Bar, &TMainBar::DartExecuted);
    // A button with sub-buttons opens its level instead of reporting a page, hence no Executed
    // signal here.
    QTest::mouseClick(Results->Control, Qt::LeftButton);
    EXPECT_EQ(executed.size(), 0);
    EXPECT_EQ(Bar->MenuLevel(), 1);
    TMainButton* fresh = Results->MainButtons[0].get();
    // On level 1 the buttons move in by 20 pixels and shrink from 160 to 140, so the right edge
    // stays at 160. The first sub-button takes over y 101 from the first top button.
    EXPECT_EQ(fresh->Control->geometry(), QRect(20, 101, 140, 50));
    EXPECT_FALSE(Overview->Control->isVisible());
    EXPECT_TRUE(Bar->Dart()->isVisible());
    EXPECT_EQ(Settings->Control->geometry(), QRect(20, 850, 140, 50)) << "bottom buttons follow the level";

    QTest::mouseClick(fresh->Control, Qt::LeftButton);
    ASSERT_EQ(executed.size(), 1);
    // The signal carries the button as its second argument, so a receiver can tell which page was
    // chosen.
    EXPECT_EQ(executed[0][1].value<TMainButton*>(), fresh);

    QTest::mouseClick(Bar->Dart(), Qt::LeftButton);
    EXPECT_EQ(back.size(), 1);
    EXPECT_EQ(Bar->MenuLevel(), 0);
    EXPECT_TRUE(Overview->Control->isVisible());
    // The same step back is now taken on level 0, with a selection in place: it raises no further
    // DartExecuted, so the count stays at 1.
    Bar->SetSelectedButton(Overview);
    Bar->SwitchToFirstLevel();
    EXPECT_EQ(back.size(), 1) << "at the top level the arrow only clears the selection";
    EXPECT_EQ(Bar->SelectedButton(), nullptr);
}

TEST_F(MainBarTest, TheSelectedButtonKeepsTheMouseOverColourAndTheOthersTakeTheBarColour)
{
    // Without a page ID no button is marked, and the buttons checked start in the button colour
    // rather than the bar's.
    Bar->InitialisizeButtons();
    for (TMainButton* button : {&Bar->HeaderMainButton(), Overview, Results, Settings})
        EXPECT_EQ(button->Control->CurrentFill(), FMXDefines::MainBarButtonColor)
            << "a fresh bar: " << button->Caption.toStdString();

    // Two selections in a row are needed to tell three states apart: selected now, selected just
    // before, and not selected since the bar was laid out.
    Bar->SetSelectedButton(Overview);
    Bar->SetSelectedButton(Protocol);
    struct TCase
    {
        TMainButton* Button;
        TAlphaColor Fill;
    };
    for (const TCase& c :
         {TCase{Protocol, FMXDefines::MainBarMouseOverColor},
          TCase{Overview, FMXDefines::MainBarButtonColor}, // selected before: fades back
          TCase{Results, FMXDefines::MainBarColor}, TCase{Settings, FMXDefines::MainBarColor},
          TCase{Results->MainButtons[0].get(), FMXDefines::MainBarColor},
          TCase{&Bar->HeaderMainButton(), FMXDefines::MainBarButtonColor}})
        EXPECT_EQ(c.Button->Control->CurrentFill(), c.Fill) << c.Button->Caption.toStdString();
    EXPECT_FALSE(Overview->Active);

    // The mouse passing over a button in the bar's colour leaves it in the
    // button colour; over the selected one it changes nothing.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    // sendEvent delivers at once and does not depend on where the real mouse pointer is, so the
    // fill can be read on the next line.
    QApplication::sendEvent(Results->Control, &enter);
    EXPECT_EQ(Results->Control->CurrentFill(), FMXDefines::MainBarMouseOverColor);
    QApplication::sendEvent(Results->Control, &leave);
    EXPECT_EQ(Results->Control->CurrentFill(), FMXDefines::MainBarButtonColor);
    QApplication::sendEvent(Protocol->Control, &enter);
    QApplication::sendEvent(Protocol->Control, &leave);
    EXPECT_EQ(Protocol->Control->CurrentFill(), FMXDefines::MainBarMouseOverColor);

    // A rebuilt bar marks the page shown, also one on a sub-level; IDs ignore case.
    Bar->InitialisizeButtons("protocol");
    EXPECT_EQ(Bar->SelectedButton(), Protocol);
    EXPECT_EQ(Protocol->Control->CurrentFill(), FMXDefines::MainBarMouseOverColor);
    EXPECT_EQ(Overview->Control->CurrentFill(), FMXDefines::MainBarColor);
    // The page sits under Results, so marking it must also open level 1; otherwise its button
    // would be active but out of sight.
    Bar->InitialisizeButtons("ResultsAll");
    EXPECT_EQ(Bar->MenuLevel(), 1);
    EXPECT_TRUE(Results->MainButtons[1]->Control->isVisible());
    EXPECT_TRUE(Results->MainButtons[1]->Active);
    // An ID that no button has clears the earlier selection instead of keeping it.
    Bar->InitialisizeButtons("NoSuchPage");
    EXPECT_EQ(Bar->SelectedButton(), nullptr);
}

// The icons of the shot, drawn here.
QIcon DrawnIcon(QColor Colour)
{
    QPixmap pixmap(16, 16);
    // A new QPixmap has undefined content, so it is cleared before the painter draws on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    return QIcon(pixmap);
}

TEST(ToolBarTest, ButtonsLineUpFromTheLeftAndRightAlignedOnesByWidth)
{
    QWidget form;
    form.resize(700, 72);
    form.setAutoFillBackground(true);
    QPalette palette = form.palette();
    palette.setColor(QPalette::Window, QColor(0xE1, 0xE1, 0xE1));
    form.setPalette(palette);
    QList<TButtonControl*> clicked;
    // The callback keeps a reference to the list, which is declared before the bar and so outlives
    // it.
    TToolBarEx bar(&form, [&](TButtonControl* Button) { clicked << Button; });
    TButtonControl* neu = bar.Add(QStringLiteral("Neu"), DrawnIcon(QColor(0x1F, 0xA4, 0x9C)), false);
    TButtonControl* edit = bar.Add(QStringLiteral("Bearbeiten"), DrawnIcon(QColor(0x1F, 0x49, 0x7D)), false);
    TButtonControl* del = bar.Add(QStringLiteral("Löschen"), DrawnIcon(QColor(0xC0, 0x30, 0x30)), false);
    // The default button is 84 wide and the gap is 10, so the left edges run 10, 104, 198 and the
    // next free one is 292.
    EXPECT_EQ(neu->geometry(), QRect(10, 12, 84, 48));
    EXPECT_EQ(edit->x(), 104);
    EXPECT_EQ(del->x(), 198);
    TButtonControl* wide =
        bar.Add(QStringLiteral("Verbindung testen"), DrawnIcon(Qt::darkGray), true, {}, 140);
    TButtonControl* refresh =
        bar.Add(QStringLiteral("Aktualisieren"), DrawnIcon(Qt::darkGreen), true, {}, 110);
    EXPECT_EQ(wide->width(), 140);
    // Before the first OnResize a right-aligned button is placed in the same run as the others, so
    // wide starts at 292 and refresh at 442.
    EXPECT_EQ(refresh->x(), 292 + 150) << "an extra width moves the next button by it and the gap";

    // The argument is the left edge of the last right-aligned button, not the width of the bar:
    // 580 + 110 = 690 leaves 10 pixels of the 700 free.
    bar.OnResize(580);
    EXPECT_EQ(refresh->x(), 580) << "the last one added is rightmost";
    EXPECT_EQ(wide->x(), 580 - 10 - 140) << "laid out by width, not at a fixed step";
    EXPECT_EQ(neu->x(), 10) << "left-aligned buttons stay";
    form.show();
    QTest::mouseClick(wide, Qt::LeftButton);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0], wide);
    // The labels are found by their object names, so renaming them in the button breaks this
    // lookup; the assertion guards the use of the pointer below.
    auto* caption = edit->findChild<QLabel*>(QStringLiteral("caption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_GT(caption->y(), edit->findChild<QLabel*>(QStringLiteral("icon"))->y() + 15)
        << "text under the icon";
    del->setEnabled(false);
    ClientShots::Save(form, QStringLiteral("tool-bar"));

    // Two right-aligned buttons of the default width: 500 and 406.
    QWidget other;
    TToolBarEx plain(&other, {});
    TButtonControl* first = plain.Add(QStringLiteral("A"), {}, true);
    TButtonControl* second = plain.Add(QStringLiteral("B"), {}, true);
    plain.OnResize(500);
    // The last one added takes the given edge, the one before it 500 - 10 - 84 = 406.
    EXPECT_EQ(second->x(), 500);
    EXPECT_EQ(first->x(), 406);
}

// A view that adds a button after it was first sized: the button joins the
// left-hand run, not the right edge where the right-aligned ones sit.
TEST(ToolBarTest, AButtonAddedAfterAResizeJoinsTheLeftRun)
{
    struct TCase
    {
        const char* Name;
        int RightAligned;
    };
    // Both cases are needed because right-aligned buttons advance the run when added, although
    // they leave it later.
    const TCase cases[] = {{"without right-aligned buttons", 0}, {"with two right-aligned buttons", 2}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget form;
        form.resize(700, 72);
        TToolBarEx bar(&form, {});
        TButtonControl* neu = bar.Add(QStringLiteral("Neu"), {}, false);
        QList<TButtonControl*> right;
        for (int i = 0; i < c.RightAligned; ++i)
            right << bar.Add(QStringLiteral("Rechts"), {}, true);
        // RunX is where the next button goes. With the default width it is 104 after one button
        // and 292 after three, so the right-aligned ones leave a gap behind once they have moved.
        const int run = bar.RunX;
        bar.OnResize(580);
        // If OnResize moved RunX along with the right-aligned buttons, the next left-aligned one
        // would land at the right edge.
        EXPECT_EQ(bar.RunX, run);
        TButtonControl* later = bar.Add(QStringLiteral("Später"), {}, false);
        EXPECT_EQ(neu->x(), 10);
        EXPECT_EQ(later->x(), run);
        for (TButtonControl* r : right)
            EXPECT_FALSE(later->geometry().intersects(r->geometry()));
        bar.OnResize(620);
        EXPECT_EQ(later->x(), run) << "a left-aligned button stays where it was added";
        // last() must not be called on an empty list, which is what the first case has.
        if (!right.isEmpty()) {
            EXPECT_EQ(right.last()->x(), 620);
        }
    }
}

// A disabled tool button is faded, and its caption stays readable against
// its fill: the operator still sees what the button would do.
TEST(ToolBarTest, ADisabledButtonShowsItsCaptionGreyedButReadable)
{
    QWidget form;
    form.resize(200, 72);
    form.setAutoFillBackground(true);
    QPalette palette = form.palette();
    palette.setColor(QPalette::Window, QColor(0xF3, 0xF3, 0xF3));
    form.setPalette(palette);
    TToolBarEx bar(&form, {});
    // Both buttons have the same caption and icon, so their contrasts differ by the enabled state
    // alone.
    TButtonControl* enabled = bar.Add(QStringLiteral("Löschen"), DrawnIcon(Qt::red), false);
    TButtonControl* disabled = bar.Add(QStringLiteral("Löschen"), DrawnIcon(Qt::red), false);
    disabled->setEnabled(false);
    form.show();
    // The darkest caption pixel against the button's fill beside it.
    const auto contrast = [&form](TButtonControl* Button) {
        // The form is grabbed rather than the button, so that the background behind the button is
        // in the picture. The image starts at the button's corner, which lets the caption's
        // position inside the button serve as pixel coordinates.
        const QImage image = form.grab(Button->geometry()).toImage();
        const QRect caption = Button->findChild<QLabel*>(QStringLiteral("caption"))->geometry();
        int darkest = 255;
        // The loops also stop at the edge of the image, since reading a pixel outside it is not
        // valid.
        for (int y = caption.top(); y <= caption.bottom() && y < image.height(); ++y)
            for (int x = caption.left(); x <= caption.right() && x < image.width(); ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        // Column 3 at half height lies on the fill, left of the text. With a fill of 200 and a
        // darkest pixel of 80 the result would be 120; text lighter than its fill would give a
        // negative one.
        return qGray(image.pixel(3, Button->height() / 2)) - darkest;
    };
    EXPECT_GE(contrast(disabled), 90) << "a greyed caption, not grey on grey";
    EXPECT_LT(contrast(disabled), contrast(enabled)) << "but greyed";
    const QImage image = form.grab(disabled->geometry()).toImage();
    EXPECT_EQ(image.pixelColor(3, disabled->height() / 2),
              MyControlsUtils::ToColor(TButtonControl::DisabledColor))
        << "the fill is the solid disabled grey";
}

} // namespace
