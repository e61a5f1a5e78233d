// Tab through a form's inputs, and the icon list.
#include "client/ui/ControlCheckerUtils.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A form: edit "a", a button, check box "b", a hidden panel holding edit "x",
// a disabled edit "y", memo "c", edit "d".
class TabWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The widget is already a child of Form when its place is worked out, so the count starts
        // at one: "a" lands at y 10 + 30 * 1 = 40, the button at 70 and "d" at 220.
        auto add = [this](QWidget* W, const char* Name) {
            W->setObjectName(QString::fromLatin1(Name));
            W->setGeometry(10, 10 + 30 * int(Form.children().size()), 120, 24);
            return W;
        };
        add(new QLineEdit(&Form), "a");
        add(new QPushButton(&Form), "button");
        add(new QCheckBox(&Form), "b");
        QWidget* panel = add(new QWidget(&Form), "panel");
        // Made without add, so it takes no row in the form; it is the panel's single edit, which
        // is how the next line finds it again.
        new QLineEdit(panel);
        panel->findChild<QLineEdit*>()->setObjectName(QStringLiteral("x"));
        // Hidden explicitly before Form.show(), because Qt then keeps the panel, and with it the
        // edit inside, hidden when the form appears.
        panel->hide();
        add(new QLineEdit(&Form), "y")->setEnabled(false);
        add(new QPlainTextEdit(&Form), "c");
        add(new QLineEdit(&Form), "d");
        Form.resize(200, 300);
        Form.show();
        Form.activateWindow();
    }

    // A window's focusWidget() is the child that last took setFocus(), whether or not the window
    // is active. With no such child the name is empty.
    QString Focused() const { return Form.focusWidget() ? Form.focusWidget()->objectName() : QString(); }

    QWidget Form;
};

// From and To are object names given in SetUp. Name becomes the end of the test's name, so it must
// be unique in the list and hold letters and digits.
struct TTabCase
{
    const char* Name;
    const char* From;
    bool Control;
    bool Shift;
    const char* To;
};

class TabWalkCasesTest : public TabWalkTest, public ::testing::WithParamInterface<TTabCase>
{
};

TEST_P(TabWalkCasesTest, MovesTheFocusToTheNextInput)
{
    Form.findChild<QWidget*>(QString::fromLatin1(GetParam().From))->setFocus();
    // A start that did not take the focus ends the case here, as the result would then say nothing
    // about Tab.
    ASSERT_EQ(Focused(), QString::fromLatin1(GetParam().From));
    ControlCheckerUtils::DoTabKey(&Form, GetParam().Control, GetParam().Shift, false);
    EXPECT_EQ(Focused(), QString::fromLatin1(GetParam().To));
}

INSTANTIATE_TEST_SUITE_P(Cases, TabWalkCasesTest,
                         ::testing::Values(
                             // Buttons are no inputs; the hidden panel's edit and the disabled one
                             // are skipped.
                             TTabCase{"Forwards", "a", false, false, "b"},
                             TTabCase{"OverHiddenAndDisabled", "b", false, false, "c"},
                             TTabCase{"AtTheEndItStays", "d", false, false, "d"},
                             // Shift+Tab and Ctrl+Tab go back; Ctrl+Shift+Tab does nothing.
                             TTabCase{"ShiftGoesBack", "c", false, true, "b"},
                             TTabCase{"CtrlGoesBack", "d", true, false, "c"},
                             TTabCase{"CtrlShiftStays", "c", true, true, "c"},
                             TTabCase{"AtTheStartItStays", "a", false, true, "a"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(TabWalkTest, WithoutAFocusedControlNothingMovesAndAFocusedButtonPassesOn)
{
    Form.findChild<QWidget*>(QStringLiteral("a"))->setFocus();
    // clearFocus() also empties Form.focusWidget(), so the call below finds a form without a
    // starting point.
    Form.focusWidget()->clearFocus();
    EXPECT_FALSE(ControlCheckerUtils::DoTabKey(&Form, false, false, false));
    EXPECT_FALSE(ControlCheckerUtils::DoTabKey(nullptr, false, false, false));
    Form.findChild<QWidget*>(QStringLiteral("button"))->setFocus();
    EXPECT_TRUE(ControlCheckerUtils::DoTabKey(&Form, false, false, false));
    EXPECT_EQ(Focused(), QStringLiteral("b"));
}

// Built in another order than they stand, one row inside a frame, a switch
// a little lower than the edits of its row: Tab goes row by row, left to
// right, and stops at the switch as at a check box.
TEST(TabInScreenOrderTest, TabFollowsTheScreenAndStopsAtASwitch)
{
    QWidget form;
    form.resize(400, 200);
    const auto add = [](QWidget* W, const char* Name, QRect Place) {
        W->setObjectName(QString::fromLatin1(Name));
        W->setGeometry(Place);
        return W;
    };
    add(new QLineEdit(&form), "row2-right", {200, 60, 100, 27});
    // The frame's corner (190, 0) and the edit's place (10, 10) inside it give (200, 10) in the
    // form. Compared by its own x of 10, the edit would tie with row1-left.
    QWidget* frame = add(new QWidget(&form), "frame", {190, 0, 200, 50});
    add(new QLineEdit(frame), "row1-right", {10, 10, 100, 27});
    // The switch covers y 13 to 28 and the edits beside it 10 to 37, so equal tops cannot be what
    // makes a row.
    add(new TSwitch(&form, 150, 13, false, 1.6f, {}), "switch", {150, 13, 30, 15});
    add(new QLineEdit(&form), "row2-left", {10, 60, 100, 27});
    add(new QLineEdit(&form), "row1-left", {10, 10, 100, 27});
    add(new QCheckBox(&form), "row3", {10, 120, 100, 24});
    form.show();
    form.activateWindow();
    // Called once the last widget has its place. Without it Qt would follow the order of creation
    // and begin with row2-right.
    ControlCheckerUtils::TabInScreenOrder(&form);

    form.findChild<QWidget*>(QStringLiteral("row1-left"))->setFocus();
    QStringList walk{form.focusWidget()->objectName()};
    // DoTabKey answers false when the focus has nowhere to go, which ends the walk at row3;
    // wrapping round to the start would loop for ever.
    while (ControlCheckerUtils::DoTabKey(&form, false, false, false))
        walk << form.focusWidget()->objectName();
    EXPECT_EQ(walk, QStringList({"row1-left", "switch", "row1-right", "row2-left", "row2-right", "row3"}));
    // And back the same way.
    QStringList back;
    // Names are noted after each move, so row3, where the way back starts, is missing here and is
    // appended afterwards.
    while (ControlCheckerUtils::DoTabKey(&form, false, true, false))
        back.prepend(form.focusWidget()->objectName());
    back << walk.last();
    EXPECT_EQ(back, walk);
}

TEST(ImageListTest, IconsComeByNameAndAMissingFileIsReportedOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir().mkpath(folder.path() + QStringLiteral("/16x16")));
    // 32 pixels wide although its folder is 16x16, so the 16 by 16 pixmap checked below has to be
    // scaled down.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(folder.path() + QStringLiteral("/16x16/Kalender.png")));
    // This file exists but cannot be read as an image, a second way to fail besides a missing
    // file.
    ASSERT_TRUE(TestSupport::WriteFile(folder.path() + QStringLiteral("/16x16/kaputt.png"), "no image"));

    TProtocolCapture capture;
    TImageList images(folder.path());
    const QIcon icon = images.Icon(QStringLiteral("Kalender"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(16, 16).size(), QSize(16, 16));
    EXPECT_TRUE(images.Icon(QStringLiteral("Fehlt")).isNull());
    EXPECT_TRUE(images.Icon(QStringLiteral("Fehlt")).isNull());
    EXPECT_TRUE(images.Icon(QStringLiteral("kaputt")).isNull());
    // "Fehlt" was asked for twice and gives one entry, "kaputt" gives the other: 1 + 1 = 2.
    EXPECT_EQ(capture.Texts(ptError).size(), 2) << capture.Texts(ptError).join(u'\n').toStdString();

    // Index 0 shows that the icon fetched by name before does not count in this numbered list.
    EXPECT_EQ(images.AddBitmapToImageList(folder.path() + QStringLiteral("/16x16/Kalender.png")), 0);
    EXPECT_EQ(images.AddBitmapToImageList(folder.path() + QStringLiteral("/nichts.png")), -1);
    EXPECT_EQ(images.Count(), 1);
    // The failed file took no index, and the same picture added again gets an entry of its own: 1,
    // not 0.
    EXPECT_EQ(images.AddBitmapToImageList(folder.path() + QStringLiteral("/16x16/Kalender.png")), 1);
    EXPECT_FALSE(images.IconAt(1).isNull());
    EXPECT_TRUE(images.IconAt(2).isNull());
}

} // namespace
