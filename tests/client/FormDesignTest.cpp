// The house look of dialog forms: their controls' fonts, the bottom button
// bar, the cursor catalogue, and the control-list diagnostic.
#include "client/ui/ActionUtils.h"
#include "client/ui/ButtonsEx.h"
#include "client/ui/ControlCheckerUtils.h"
#include "client/ui/CursorUtils.h"
#include "client/ui/FontsUtils.h"
#include "client/ui/FormManagerUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/ThemeUtils.h"
#include "client/ui/WidgetPlacement.h"
#include "core/FileRegistryUtils.h"
#include "core/FolderDefs.h"
#include "tests/client/ClientShots.h"
#include "tests/client/OwnIniStore.h"
#include "tests/support/CursorFiles.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Exercises the common look and behaviour of forms on widgets built for the purpose: fonts by kind
// of control, the bottom button bar, window placement, stay-on-top style, stepping with Ctrl+Tab
// and stretching. In the bar tests actions are the source of the buttons, and geometry is compared
// with sums from the form's size. Tests that depend on focus or exposure show their windows and
// wait for them first. The cursor tests change application-wide state and put it back, and the
// last test compares a listing of controls in memory with its saved file.
TEST(FormDesignTest, ControlsTakeTheFontOfTheirKindAndTheHelpWindowKeepsItsOwn)
{
    TApplicationFonts fonts;
    // Three different sizes tell the sources apart: label and group box take 11, the edit 9, and
    // the button stays at 8 whatever is passed.
    fonts.Initialisize("Calibri", 13, "Verdana", 11, "Verdana", 9);
    QWidget form;
    auto* label = new QLabel(QStringLiteral("Name"), &form);
    auto* group = new QGroupBox(&form);
    // Placed inside the group box, so it has to get its own 9 rather than inherit the 11 of its
    // parent.
    auto* edit = new QLineEdit(group);
    auto* button = new TBitBtnEx(&form);
    auto* help = new QLineEdit(&form);
    // The object name is what exempts this control from the design and from bold.
    help->setObjectName(QStringLiteral("HelpWindow"));
    // Read before the design is applied, as the reference for an untouched font.
    const QFont helpFont = help->font();
    auto* tree = new QTreeView(&form);
    const QFont treeFont = tree->font();

    FormManagerUtils::SetDefaultFormDesign(&form, fonts);
    EXPECT_EQ(label->font().pointSize(), 11);
    EXPECT_EQ(group->font().pointSize(), 11);
    EXPECT_EQ(edit->font().pointSize(), 9);
    EXPECT_EQ(button->font().pointSize(), 8);
    EXPECT_EQ(help->font(), helpFont);
    EXPECT_EQ(tree->font(), treeFont);

    // Reaches the edit but not the label, and passes over the help window.
    FormManagerUtils::SetControlsBold(&form);
    EXPECT_TRUE(edit->font().bold());
    EXPECT_FALSE(label->font().bold());
    EXPECT_FALSE(help->font().bold());
    // A null form has to be accepted; returning is the whole check.
    FormManagerUtils::SetDefaultFormDesign(nullptr, fonts);
    FormManagerUtils::SetControlsBold(nullptr);
}

class BottomBarTest : public ::testing::Test
{
protected:
    TActionEx* Action(const QString& Name, const QString& Caption, bool Default, int ExtraWidth = 0)
    {
        TActionEx* action =
            ActionUtils::CreateAction(&Form, Caption, Caption, {}, {}, {}, Name, true, Default);
        // A width of 60 ends as 60 - 18 + 8 = 50 on a button without icon, unless the caption
        // needs more. With 0, as for "Neu", the bar uses its own width.
        action->ExtraWidth = ExtraWidth;
        return action;
    }

    // Returns the first button with this caption or null, which the tests use to show that an
    // action got no button.
    QPushButton* Button(QWidget* Bar, const QString& Caption) const
    {
        for (auto* b : Bar->findChildren<QPushButton*>())
            if (b->text() == Caption)
                return b;
        return nullptr;
    }

    QDialog Form;
};

TEST_F(BottomBarTest, ClosingButtonsLineUpFromTheRightAndTheOthersFromTheLeft)
{
    Form.resize(500, 300);
    auto* body = new QWidget(&Form);
    int closed = 0;
    TActionEx* close = ActionUtils::CreateCloseAction(&Form, [&](TActionEx*) { ++closed; });
    close->setText(QStringLiteral("Schließen"));
    TActionEx* take = Action(QStringLiteral("actTake"), QStringLiteral("Übernehmen"), true);
    TActionEx* print = Action(QStringLiteral("actPrint"), QStringLiteral("Neu"), true);
    TActionEx* wide =
        Action(QStringLiteral("actExport"), QStringLiteral("Exportieren nach Excel und Word"), true);
    TActionEx* hidden = Action(QStringLiteral("actImport"), QStringLiteral("Importieren"), false);
    // Set against the action's default of not being shown; the bar built with true as last
    // argument has to reset it.
    hidden->ShowInBottomBar = true;
    TActionEx* tagged = Action(QStringLiteral("actExtra"), QStringLiteral("Extra"), true, 60);
    // With this tag the action lines up on the right, next to the closing buttons, although it
    // comes last in the list.
    tagged->Tag = 99;

    // The final true returns the actions to their defaults before the buttons are made; the next
    // test passes false, and there the flags set by hand count.
    QWidget* bar = FormManagerUtils::CreateFormControlCenterGroupBox(
        &Form, {close, take, print, nullptr, wide, hidden, tagged}, body, nullptr, {}, true);
    // A hidden widget gets its resize events when it is shown, so the geometry is read after that.
    Form.show();
    ASSERT_NE(bar, nullptr);
    // The bar keeps 12 from either side. Its top is at 300 - 51 = 249 and it is 41 high, so it
    // ends at 290, 10 above the lower edge.
    EXPECT_EQ(bar->geometry(), QRect(12, 300 - 51, 500 - 24, 41));
    // The body is 229 high and ends at 241, which leaves 8 down to the bar at 249.
    EXPECT_EQ(body->geometry(), QRect(12, 12, 476, 300 - 12 - 12 - 47));
    EXPECT_EQ(Button(bar, QStringLiteral("Importieren")), nullptr) << "not shown by default";
    EXPECT_FALSE(hidden->ShowInBottomBar);

    QPushButton* closeButton = Button(bar, QStringLiteral("Schließen"));
    QPushButton* takeButton = Button(bar, QStringLiteral("Übernehmen"));
    QPushButton* extraButton = Button(bar, QStringLiteral("Extra"));
    QPushButton* printButton = Button(bar, QStringLiteral("Neu"));
    QPushButton* wideButton = Button(bar, QStringLiteral("Exportieren nach Excel und Word"));
    ASSERT_TRUE(closeButton && takeButton && extraButton && printButton && wideButton);
    // From the right edge leftwards, 8 wider, 4 apart; without icon 18
    // narrower; never narrower than the caption.
    const QFontMetrics metrics(Form.font());
    // The caption's own width plus 33 is the lower limit, so the expected values hold whatever
    // font the machine provides.
    auto fit = [&](int Width, const QString& Caption) {
        return std::max(Width, metrics.horizontalAdvance(Caption) + 33);
    };
    // QRect's right() is the last pixel inside, hence the + 1 to get the edge.
    EXPECT_EQ(closeButton->geometry().right() + 1, bar->width() - 8);
    EXPECT_EQ(closeButton->width(), fit(96 - 18 + 8, close->text()));
    EXPECT_EQ(takeButton->geometry().right() + 1 + 4, closeButton->x());
    EXPECT_EQ(extraButton->width(), fit(60 - 18 + 8, tagged->text()));
    EXPECT_EQ(extraButton->geometry().right() + 1 + 4, takeButton->x());
    // From the left edge rightwards; a gap of 8 for the empty entry; a long
    // caption widens its button.
    EXPECT_EQ(printButton->x(), 8);
    EXPECT_EQ(printButton->width(), 78);
    // The left margin 8, the button's 78, the usual 4 and the 8 of the empty entry put this button
    // at 98.
    EXPECT_EQ(wideButton->x(), 8 + 78 + 4 + 8);
    EXPECT_EQ(wideButton->width(), metrics.horizontalAdvance(wide->text()) + 33);

    // Resized, the bar follows the form's lower edge and the right-hand
    // buttons its right edge.
    Form.resize(600, 320);
    // Now 320 - 51 = 269 from the top and 576 wide; no rebuild was asked for, so the bar has to
    // react to the resize itself.
    EXPECT_EQ(bar->geometry(), QRect(12, 320 - 51, 600 - 24, 41));
    EXPECT_EQ(closeButton->geometry().right() + 1, bar->width() - 8);

    // The buttons follow their actions.
    take->setEnabled(false);
    // The action was disabled after its button had been made, so the button must listen for
    // changes.
    EXPECT_FALSE(takeButton->isEnabled());
    // Clicks the real button, so the count proves the whole path from button through action to
    // callback.
    QTest::mouseClick(closeButton, Qt::LeftButton);
    EXPECT_EQ(closed, 1);
    ClientShots::Save(Form, QStringLiteral("dialog-bottom-bar"));
}

TEST_F(BottomBarTest, TheBarsMenuTogglesTheActionsThatMayShowAndARebuildReusesTheBar)
{
    Form.resize(400, 200);
    TActionEx* a = Action(QStringLiteral("actNew"), QStringLiteral("Neu"), false);
    a->ShowInBottomBar = true;
    TActionEx* b = Action(QStringLiteral("actEdit"), QStringLiteral("Bearbeiten"), false);
    // Keeps the action out of the bar's menu, while its button appears because ShowInBottomBar is
    // set.
    b->CanShowInBottomBar = false;
    b->ShowInBottomBar = true;
    QList<TActionEx*> toggled;
    auto onMenu = [&](TActionEx* Action) { toggled << Action; };
    // Without a list every action of the form takes part.
    QWidget* bar =
        FormManagerUtils::CreateFormControlCenterGroupBox(&Form, {}, nullptr, nullptr, onMenu, false);
    EXPECT_NE(Button(bar, QStringLiteral("Neu")), nullptr);
    EXPECT_NE(Button(bar, QStringLiteral("Bearbeiten")), nullptr);

    auto* menu = bar->findChild<QMenu*>(QStringLiteral("PopupMenuBottomBar"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    QMenu* entries = menu->actions().at(0)->menu();
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->actions().size(), 1) << "only actions that may show are offered";
    EXPECT_TRUE(entries->actions().at(0)->isChecked());
    entries->actions().at(0)->trigger();
    menu->actions().at(1)->trigger();
    // An entry of the sub-menu hands over its action, and the menu's second entry hands over null,
    // so a handler must expect null.
    EXPECT_EQ(toggled, (QList<TActionEx*>{a, nullptr}));

    // The menu's callback here just records, so the test changes the flag itself before
    // rebuilding.
    a->ShowInBottomBar = false;
    QWidget* again =
        FormManagerUtils::CreateFormControlCenterGroupBox(&Form, {a, b}, nullptr, bar, {}, false);
    // The old bar goes in as the fourth argument and comes back emptied and refilled: of its two
    // buttons "Bearbeiten" is left.
    EXPECT_EQ(again, bar);
    EXPECT_EQ(Button(bar, QStringLiteral("Neu")), nullptr);
    EXPECT_EQ(bar->findChildren<QPushButton*>().size(), 1);
    // The rebuild passes no callback, so the earlier menu has to be gone as well.
    EXPECT_EQ(bar->findChild<QMenu*>(), nullptr);
    EXPECT_EQ(FormManagerUtils::CreateFormControlCenterGroupBox(nullptr, {a}), nullptr);
}

TEST(FormPlacementTest, WindowsCentreOverTheMainFormMovedByTheOffsets)
{
    // Hidden windows take their places at once; shown ones when the window
    // system confirms them.
    QWidget main;
    main.setGeometry(100, 80, 800, 600);
    // Being a child of main gives the third case, which passes no main form, a parent window to
    // centre over.
    QDialog editor(&main);
    editor.resize(300, 200);

    struct TCase
    {
        const char* What;
        std::function<void(int, int)> Center;
        // The rectangle whose centre is the target, before X and Y are added.
        QRect Area;
        int X;
        int Y;
    };
    const TCase cases[] = {
        {"over the frame", [&](int X, int Y) { FormManagerUtils::CenterForm(&editor, &main, X, Y); },
         main.frameGeometry(), 0, 0},
        {"over the frame, moved", [&](int X, int Y) { FormManagerUtils::CenterForm(&editor, &main, X, Y); },
         main.frameGeometry(), 30, -20},
        {"over the parent window",
         [&](int X, int Y) { FormManagerUtils::CenterForm(&editor, nullptr, X, Y); }, main.frameGeometry(), 0,
         0},
        {"over the client area",
         [&](int X, int Y) { FormManagerUtils::CenterFormFromMainForm(&editor, &main, X, Y); },
         QRect(main.mapToGlobal(QPoint(0, 0)), main.size()), 10, 10},
    };
    for (const TCase& c : cases) {
        // Moves the window away first, so a case cannot pass on the position its predecessor left.
        editor.move(0, 0);
        c.Center(c.X, c.Y);
        // The distance between both centres should equal the offset. Centres are whole numbers, so
        // one pixel of rounding is allowed: for 30 and -20 the results 29 to 31 and -21 to -19
        // pass.
        const QPoint offset = editor.frameGeometry().center() - c.Area.center();
        EXPECT_LE(std::abs(offset.x() - c.X), 1) << c.What;
        EXPECT_LE(std::abs(offset.y() - c.Y), 1) << c.What;
    }

    // Without any main form the screen serves.
    QDialog alone;
    alone.resize(300, 200);
    FormManagerUtils::CenterForm(&alone, nullptr);
    // A second dialog of the same size, centred on the screen directly, supplies the expected
    // position.
    QDialog reference;
    reference.resize(300, 200);
    FormManagerUtils::CenterFormFromScreen(&reference);
    EXPECT_EQ(alone.pos(), reference.pos());
    FormManagerUtils::CenterForm(nullptr, &main);
}

TEST(FormPlacementTest, FindFormFindsAWindowOfTheClassOrDerivedFromIt)
{
    EXPECT_EQ(FormManagerUtils::FindForm<QProgressDialog>(), nullptr);
    QDialog dialog;
    EXPECT_EQ(FormManagerUtils::FindForm<QDialog>(), &dialog);
    EXPECT_EQ(FormManagerUtils::FindForm<QProgressDialog>(), nullptr);
    QProgressDialog progress;
    // Asking for the derived class must pass over the plain dialog, which exists as well.
    EXPECT_EQ(FormManagerUtils::FindForm<QProgressDialog>(), &progress);
    QDialog* any = FormManagerUtils::FindForm<QDialog>();
    // The order in which windows are searched is left open, so either one is accepted.
    EXPECT_TRUE(any == &dialog || any == &progress) << "a derived window is of the class too";
    EXPECT_EQ(FormManagerUtils::FindForm<QMessageBox>(), nullptr);
    QWidget child(&dialog);
    EXPECT_NE(FormManagerUtils::FindForm<QWidget>(), &child) << "only windows count";
}

TEST(FormStyleTest, StayOnTopComesFromTheIniFileTogglesInPlaceAndMDIIsNeverAvailable)
{
    // The ini-file store the client has from its start.
    const TOwnIniStore ownStore;
    QWidget form;
    // The name is also what the placement below is created with, so the stored value and the form
    // have to meet under it.
    form.setObjectName(QStringLiteral("frmStayOnTopTest"));
    form.setGeometry(100, 100, 300, 200);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    FormManagerUtils::CheckStayOnTopMode(&form, true);
    EXPECT_EQ(FormManagerUtils::FormStyle(&form), FormManagerUtils::TFormStyle::Normal)
        << "no key, no change";
    TWidgetPlacement placement(&form, form.objectName());
    TFileRegistry store(&placement, true, false, {}, -1, true, true);
    // Opened on the form's own placement, so the value written next is the one CheckStayOnTopMode
    // reads.
    ASSERT_TRUE(store.Open());
    store.WriteBool(QStringLiteral("StayOnTop"), true);
    FormManagerUtils::CheckStayOnTopMode(&form, true);
    EXPECT_EQ(FormManagerUtils::FormStyle(&form), FormManagerUtils::TFormStyle::StayOnTop);
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::Tool));
    // Qt hides a widget when its window flags change, so the switch has to show the form again and
    // keep its size.
    EXPECT_TRUE(form.isVisible()) << "a shown window stays shown";
    EXPECT_EQ(form.size(), QSize(300, 200));

    FormManagerUtils::ToggleWindowFormStyle(&form);
    EXPECT_EQ(FormManagerUtils::FormStyle(&form), FormManagerUtils::TFormStyle::Normal);
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(form.size(), QSize(300, 200));
    EXPECT_TRUE(form.isVisible());
    // MDI alone is asked for here, and the form stays a normal window.
    FormManagerUtils::CheckStayOnTopModeEx(&form, false, true);
    EXPECT_EQ(FormManagerUtils::FormStyle(&form), FormManagerUtils::TFormStyle::Normal)
        << "no MDI child here: the window stays a window";
    // The refusal also leaves the style alone, although stay-on-top is passed in.
    EXPECT_FALSE(FormManagerUtils::CheckCanMDI(&form, FormManagerUtils::TFormStyle::StayOnTop));
    EXPECT_EQ(FormManagerUtils::FormStyle(&form), FormManagerUtils::TFormStyle::Normal);
    // With both requested, stay-on-top takes effect and the MDI wish is dropped.
    FormManagerUtils::CheckStayOnTopModeEx(&form, true, true);
    EXPECT_EQ(FormManagerUtils::FormStyle(&form), FormManagerUtils::TFormStyle::StayOnTop);

    FormManagerUtils::SetMDIMainFormColor(&form, QColor(0x1F, 0x49, 0x7D));
    // grab() renders the form into an image, so the colour is checked as painted and not just as
    // stored.
    EXPECT_EQ(form.grab().toImage().pixelColor(5, 5), QColor(0x1F, 0x49, 0x7D));
    FormManagerUtils::ToggleWindowFormStyle(nullptr);
    FormManagerUtils::CheckStayOnTopMode(nullptr, true);
}

TEST(FormStyleTest, CtrlTabStepsThroughTabPagesAndElseThroughStayOnTopWindows)
{
    QWidget window;
    window.resize(300, 200);
    auto* tabs = new QTabWidget(&window);
    QLineEdit* edit = nullptr;
    for (int i = 0; i < 3; ++i) {
        auto* page = new QWidget;
        // The first page's field is kept in edit; it takes the focus from which the stepping
        // starts.
        auto* field = new QLineEdit(page);
        if (!edit)
            edit = field;
        tabs->addTab(page, QStringLiteral("Seite %1").arg(i + 1));
    }
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    int changes = 0;
    QObject::connect(tabs, &QTabWidget::currentChanged, [&] { ++changes; });
    struct TCase
    {
        Qt::KeyboardModifiers Modifiers;
        int From;
        int To;
    };
    // Without Shift the step goes forward and wraps from page 2 to 0; with Shift it goes back and
    // wraps from 0 to 2.
    for (const TCase& c : {TCase{Qt::NoModifier, 0, 1}, TCase{Qt::NoModifier, 2, 0},
                           TCase{Qt::ShiftModifier, 0, 2}, TCase{Qt::ShiftModifier, 2, 1}}) {
        tabs->setCurrentIndex(c.From);
        edit->setFocus();
        EXPECT_TRUE(FormManagerUtils::HandleStrgTab(c.Modifiers));
        EXPECT_EQ(tabs->currentIndex(), c.To) << c.From << " with " << int(c.Modifiers);
    }
    // The setCurrentIndex calls in the loop are counted too, so this is a lower limit and not an
    // exact number.
    EXPECT_GE(changes, 4) << "the page change is announced";

    // A single page is no place to step; a normal window is not stepped away from.
    while (tabs->count() > 1)
        delete tabs->widget(1);
    // The pages were deleted from index 1 upwards, so the one left is the first, which holds edit.
    tabs->setCurrentIndex(0);
    edit->setFocus();
    // With one page and a normal window there is nothing to step to, and false reports the key as
    // not handled.
    EXPECT_FALSE(FormManagerUtils::HandleStrgTab(Qt::NoModifier));

    QWidget other;
    other.resize(200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    FormManagerUtils::SetFormStyle(&window, FormManagerUtils::TFormStyle::StayOnTop);
    // The style change alters the window flags, so the window has to be activated and waited for
    // again before the key is handled.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(FormManagerUtils::HandleStrgTab(Qt::NoModifier));
    // Activation is up to the window system and arrives later, so the condition is polled for up
    // to ten seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }, 10000))
        << "the next window of the application is activated";
}

TEST(FormStyleTest, ControlsStretchToTheirParentsWidth)
{
    QWidget parent;
    parent.resize(400, 300);
    struct TCase
    {
        bool Grafic;
        int Left;
        int Width;
        int Border;
        int Stretched;
    };
    // The parent is 400 wide. Away from the edge the result is 400 - 30 - 10 = 360. At left 20 the
    // limit is 400 - 52 = 348: a width of 300 keeps the border, 400 - 20 - 30 = 350, while 349
    // takes the left margin twice, 400 - 20 - 20 = 360. For graphic controls at left 15 the change
    // falls between 358 and 359: 400 - 15 - 30 = 355 against 400 - 15 - 15 = 370.
    const TCase cases[] = {
        {false, 30, 100, 10, 360}, // away from the left edge
        {false, 20, 300, 30, 350}, // near the edge, narrower than the parent less 52
        {false, 20, 349, 30, 360}, // near the edge and filling it: the same margin on both sides
        {true, 16, 100, 30, 354},  {true, 15, 358, 30, 355}, {true, 15, 359, 30, 370},
    };
    for (const TCase& c : cases) {
        QWidget control(&parent);
        control.setGeometry(c.Left, 10, c.Width, 20);
        if (c.Grafic)
            FormManagerUtils::StretchGraficControls({&control}, c.Border);
        else
            FormManagerUtils::StretchControls({&control}, c.Border);
        EXPECT_EQ(control.width(), c.Stretched) << c.Left << " " << c.Width;
        EXPECT_EQ(control.x(), c.Left);
    }
    // A control without parent ends the work.
    QWidget orphan;
    QWidget after(&parent);
    after.setGeometry(30, 10, 100, 20);
    // The parentless control comes first, and the one after it is not reached: it keeps 100
    // instead of 400 - 30 - 10 = 360.
    FormManagerUtils::StretchControls({&orphan, &after}, 10);
    EXPECT_EQ(after.width(), 100);
}

TEST(CursorCatalogueTest, NamesAndNumbersMapOntoQtShapes)
{
    struct TCase
    {
        const char* Name;
        int Number;
        Qt::CursorShape Shape;
    };
    // Both name families are matched without regard to case and lead to the same numbers. An
    // unknown name, an empty one or a bare prefix falls back to 0, the arrow.
    const TCase cases[] = {
        {"crHourGlass", -11, Qt::WaitCursor},
        {"CRIBEAM", -4, Qt::IBeamCursor},
        {"crsizeall", -22, Qt::SizeAllCursor},
        {"crHandPoint", -21, Qt::PointingHandCursor},
        {"crNone", -1, Qt::BlankCursor},
        {"OCR_WAIT", -11, Qt::WaitCursor},
        {"ocr_ibeam", -4, Qt::IBeamCursor},
        {"OCR_SIZEALL", -22, Qt::SizeAllCursor},
        {"OCR_NO", -1, Qt::BlankCursor},
        {"OCR_APPSTARTING", -19, Qt::BusyCursor},
        {"OCR_", 0, Qt::ArrowCursor},
        {"Sanduhr", 0, Qt::ArrowCursor},
        {"", 0, Qt::ArrowCursor},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(CursorUtils::CursorNameToVclCursor(QString::fromLatin1(c.Name)), c.Number) << c.Name;
        EXPECT_EQ(CursorUtils::VclCursorToShape(c.Number), c.Shape) << c.Name;
    }
    EXPECT_EQ(CursorUtils::ShapeToVclCursor(Qt::WaitCursor), -11);
    // A shape outside the catalogue also yields 0, so 0 alone does not prove that the cursor is
    // the arrow.
    EXPECT_EQ(CursorUtils::ShapeToVclCursor(Qt::OpenHandCursor), 0);

    EXPECT_EQ(CursorUtils::GetCursorNumber(), 32512);
    EXPECT_EQ(CursorUtils::GetCursorName(), QStringLiteral("OCR_NORMAL"));
    // Override cursors form a stack for the whole application. The later calls change the top
    // entry instead of adding one, so a single restore at the end is enough.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    EXPECT_EQ(CursorUtils::GetCursorName(), QStringLiteral("OCR_WAIT"));
    QGuiApplication::changeOverrideCursor(Qt::ForbiddenCursor);
    EXPECT_EQ(CursorUtils::GetCursorName(), QStringLiteral("OCR_NO")) << "the slashed circle, not no cursor";
    QGuiApplication::changeOverrideCursor(Qt::OpenHandCursor);
    EXPECT_EQ(CursorUtils::GetCursorNumber(), 0);
    // The reading side reports a shape it does not know as such, where the mapping above falls
    // back to the arrow.
    EXPECT_EQ(CursorUtils::GetCursorName(), QStringLiteral("Unknown Cursor"));
    QGuiApplication::restoreOverrideCursor();

    ThemeUtils::Initialisize();
    EXPECT_TRUE(ThemeUtils::ThemesInUse());
}

TEST(CursorCatalogueTest, TheCataloguesPicturesComeFromTheCursorThemeAndTellForeignPicturesApart)
{
    QTemporaryDir icons;
    // The theme is written for this test: left_ptr in two sizes of different colour, so the colour
    // shows which was chosen, and further down a "text" picture smaller than the catalogue's 32.
    ASSERT_TRUE(CursorFiles::Write(icons.path(), QStringLiteral("test"), QStringLiteral("left_ptr"),
                                   CursorFiles::Make({{24, 0xFF0000FF}, {32, 0xFF000080}})));
    ASSERT_TRUE(CursorFiles::Write(icons.path(), QStringLiteral("test"), QStringLiteral("text"),
                                   CursorFiles::Make({{16, 0xFF008000}})));
    // The environment belongs to the whole process, so both values are saved before they are
    // replaced.
    const QByteArray oldPath = qgetenv("XCURSOR_PATH"), oldTheme = qgetenv("XCURSOR_THEME");
    qputenv("XCURSOR_PATH", icons.path().toLocal8Bit());
    qputenv("XCURSOR_THEME", "test");
    TCursorManager manager;
    EXPECT_TRUE(manager.CursorItems().empty());
    // Reads the theme during this call, so the environment can be put back straight after it.
    manager.LoadVclCursors();
    qputenv("XCURSOR_PATH", oldPath);
    qputenv("XCURSOR_THEME", oldTheme);
    // Writing back an empty value would leave the variable set but empty, so it is removed
    // instead.
    if (oldPath.isEmpty())
        qunsetenv("XCURSOR_PATH");
    if (oldTheme.isEmpty())
        qunsetenv("XCURSOR_THEME");

    const auto& items = manager.CursorItems();
    ASSERT_EQ(items.size(), 23u);
    struct TCase
    {
        int Index;
        const char* Name;
        int Number;
        // This point lies inside a 16 wide picture and the other one outside it, so together they
        // show both the picture and the white it was placed on.
        QRgb Inside;  // at (4, 4)
        QRgb Outside; // at (20, 20)
    };
    const TCase cases[] = {
        {0, "crDefault", 0, 0xFF000080, 0xFF000080},      // the 32 picture of left_ptr
        {4, "crIBeam", -4, 0xFF008000, 0xFFFFFFFF},       // "text", 16 wide, on white
        {1, "crNone", -1, 0xFFFFFFFF, 0xFFFFFFFF},        // no picture
        {11, "crHourGlass", -11, 0xFFFFFFFF, 0xFFFFFFFF}, // not in the theme
        {22, "crSizeAll", -22, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const TCase& c : cases) {
        const TCursorManager::TCursorItem& item = items[size_t(c.Index)];
        EXPECT_EQ(item.VclName, QString::fromLatin1(c.Name));
        EXPECT_EQ(item.VclCursor, c.Number) << c.Name;
        // Fatal, because the pixels read next would lie outside a smaller bitmap.
        ASSERT_EQ(item.Bitmap.size(), QSize(32, 32)) << c.Name;
        EXPECT_EQ(item.Bitmap.pixel(4, 4), c.Inside) << c.Name;
        EXPECT_EQ(item.Bitmap.pixel(20, 20), c.Outside) << c.Name;
    }

    QImage foreign = items[4].Bitmap.copy();
    foreign.setPixel(31, 5, 0xFF123456); // the last column is not compared
    // A match returns the item's index and also stores the foreign handle in that item.
    EXPECT_EQ(manager.IndexOfForeignBitmap(0x4711, foreign), 4);
    EXPECT_EQ(manager.CursorItems()[4].ForeignHandle, 0x4711u);
    // Column 30 is still compared, so the same change one pixel further left breaks the match.
    foreign.setPixel(30, 5, 0xFF123456);
    EXPECT_EQ(manager.IndexOfForeignBitmap(0x4712, foreign), -1);
    EXPECT_EQ(manager.IndexOfForeignBitmap(1, items[1].Bitmap), 1) << "the first of the white ones";
    EXPECT_EQ(manager.IndexOfForeignBitmap(1, QImage()), -1);
    // A picture of another size matches nothing, even when it is cut from a catalogue bitmap.
    EXPECT_EQ(manager.IndexOfForeignBitmap(1, items[0].Bitmap.copy(0, 0, 32, 16)), -1);

    // Offscreen the display shows no cursor: no handle, and none is found.
    QString name = QStringLiteral("old");
    QImage picture(2, 2, QImage::Format_ARGB32);
    EXPECT_EQ(manager.GetCursorHandle(&name, &picture), 0u);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(picture.isNull());
    // The items hold 0 as their handle while none is known, so a search for 0 must be refused
    // rather than hit the first of them.
    EXPECT_EQ(manager.IndexOfWindowsCursorHandle(0), -1);
    EXPECT_EQ(manager.IndexOfWindowsCursorHandle(0x4711), -1);
    for (const TCursorManager::TCursorItem& item : manager.CursorItems())
        EXPECT_EQ(item.WindowsHandle, 0u) << item.VclName.toStdString();
}

TEST(ControlListTest, TheDiagnosticDescribesTheTreeAndWritesItOnlyWhileActive)
{
    QTemporaryDir folder;
    QWidget root;
    auto* panel = new QWidget(&root);
    new QLabel(QStringLiteral("Name"), panel);
    auto* edit = new QLineEdit(panel);
    edit->setText(QStringLiteral("Müller"));
    MyControlsUtils::CreateLine(&root, 0xFFC0C0C0, 0, 0, 120, 1);

    TControlChecker checker;
    checker.ParentFMX = &root;
    checker.SaveFolder = folder.path() + QStringLiteral("/Temp");
    // Counts the direct children, the panel and the line; the label and the edit inside the panel
    // are not included.
    EXPECT_EQ(checker.GetControlsCount(), 2);
    // One leading blank marks one level of depth, and the third field is the number of children.
    // The line has no text, so its width is given, with a decimal comma.
    EXPECT_EQ(checker.List(),
              (QStringList{QStringLiteral("QWidget / 2 / 2 / "), QStringLiteral(" QLabel / 2 / 0 / Name"),
                           QStringLiteral(" QLineEdit / 2 / 0 / Müller"),
                           QStringLiteral("MyControlsUtils::TLine / 2 / 0 / Width = 120,0")}));

    const QString file = checker.SaveFolder + QStringLiteral("/Controls.txt");
    // Switching the checker on creates the folder, which did not exist before, and has to come
    // before SaveList.
    checker.SetActive(true);
    EXPECT_TRUE(QDir(checker.SaveFolder).exists());
    ASSERT_TRUE(checker.SaveList());
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file is written in the single-byte code page, so the umlaut is the one byte 0xFC, and
    // the last entry ends with a line break too.
    EXPECT_EQ(saved.readAll(),
              QByteArray("QWidget / 2 / 2 / \n QLabel / 2 / 0 / Name\n QLineEdit / 2 / 0 / M\xFCller\n"
                         "MyControlsUtils::TLine / 2 / 0 / Width = 120,0\n"));
    checker.SetActive(false);
    EXPECT_FALSE(checker.Active());
}

} // namespace
