// The combo panel, the context menu, the tab set and the drawn progress bar.
#include "client/ui/ActionUtils.h"
#include "client/ui/ComboPanelUtils.h"
#include "client/ui/FMXDefines.h"
#include "client/ui/HintControlUtils.h"
#include "client/ui/ListPanelUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/OrvelControlsUtils.h"
#include "client/ui/PopupHelperUtils.h"
#include "client/ui/ProgressPanelUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/ui/TabSheetsUtils.h"
#include "tests/client/ClientShots.h"

#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Fixture with one shown form that the combos are laid on. MakeCombo() creates them as children of
// Form, so they go with it and a test need not delete them. ClickArrow() and ClickRow() send real
// mouse events, which the tests need to tell the operator's choice from a change made by code.
class ComboPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Form.resize(400, 300);
        Form.show();
        // A fatal failure here skips the test body. The form has to be on screen and active first,
        // because setFocus() on an edit gives it the keyboard only in an active window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
        Form.activateWindow();
    }

    // Builds a combo at x 20, 220 wide, with an edit 27 high and a list of at most 120. The rows
    // are 24 high, so five of them fill the list. Each row's ID is its caption in UTF-8, which
    // lets the tests compare GetID() with the caption.
    TComboPanel* MakeCombo(int Top, const QStringList& Captions)
    {
        auto* combo = new TComboPanel(&Form, &Form, 20, Top, 220, 120, 27);
        for (const QString& caption : Captions)
            combo->AddItem(24, caption, caption.toUtf8());
        // Form is already visible, and Qt keeps a child added to a visible parent hidden until it
        // is shown explicitly.
        combo->show();
        return combo;
    }

    // A click on the combo's arrow, as the operator opens the list.
    void ClickArrow(TComboPanel* Combo)
    {
        // Takes the child 12 pixels from the right edge at half height. The two checks make sure
        // that a child lies there and that it is not the edit. They leave only this helper when
        // they fail, so a caller that depends on the open list has to check Expanded() itself.
        QWidget* arrow = Combo->childAt(Combo->width() - 12, Combo->height() / 2);
        ASSERT_NE(arrow, nullptr);
        ASSERT_NE(arrow, Combo->Edit());
        QTest::mouseClick(arrow, Qt::LeftButton);
    }

    void ClickRow(TComboPanel* Combo, int Row)
    {
        TListPanel* list = Combo->ListPanel();
        // visualItemRect() answers in viewport coordinates, so the click must go to the viewport
        // and not to the list. Row has to exist, as the item is not checked for null.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(Row)).center());
    }

    QWidget Form;
};

// Runs a fixed sequence on one combo and checks after each step how many clicks were reported,
// which ID is selected and what the edit shows. The steps build on each other: a row of the table
// is right only with the state the row before it left behind, so inserting or moving one changes
// what the later ones must expect.
TEST_F(ComboPanelTest, OnlyTheOperatorsChoiceIsReported)
{
    TComboPanel* combo =
        MakeCombo(10, {QStringLiteral("Heute"), QStringLiteral("Gestern"), QStringLiteral("Aktuelle Woche")});
    QSignalSpy clicked(combo, &TComboPanel::ItemClicked);
    QSignalSpy edited(combo, &TComboPanel::EditChanged);

    struct TStep
    {
        const char* What;
        std::function<void()> Do;
        int Clicks;
        // Compared with GetID() as a QByteArray. An empty string stands for no selection, since Qt
        // treats null and empty byte arrays as equal.
        const char* ID;
        const char* Text;
    };
    // IDs are compared with case: "gestern" matches no row, which drops the selection and empties
    // the edit. SetText() is the opposite case, as it changes the edit to "frei" but leaves
    // "Aktuelle Woche" selected. ID and text are therefore checked separately in each step.
    const TStep steps[] = {
        {"SetID from code", [&] { combo->SetID("Gestern"); }, 0, "Gestern", "Gestern"},
        {"SetID differing in case", [&] { combo->SetID("gestern"); }, 0, "", ""},
        {"SetSelected from code", [&] { combo->SetSelected(combo->ListPanel()->item(2)); }, 0,
         "Aktuelle Woche", "Aktuelle Woche"},
        {"SetText from code", [&] { combo->SetText(QStringLiteral("frei")); }, 0, "Aktuelle Woche", "frei"},
        {"operator clicks a row",
         [&] {
             // The row can be clicked only while the list is open. The list stays open after the
             // click, and the next step relies on that for its Enter key.
             combo->SetExpanded(true);
             ClickRow(combo, 0);
         },
         1, "Heute", "Heute"},
        {"operator presses Down then Enter",
         [&] {
             // Row 0 is selected from the step before, so Down moves to row 1 and Enter reports
             // "Gestern" as one click.
             combo->Edit()->setFocus();
             QTest::keyClick(combo->Edit(), Qt::Key_Down);
             QTest::keyClick(combo->Edit(), Qt::Key_Return);
         },
         1, "Gestern", "Gestern"},
        {"Down on the last row keeps it",
         [&] {
             // Starting from row 1, the first Down reaches row 2, the last one, and the other
             // three change nothing. The arrow keys move the selection but leave the edit alone,
             // so the ID becomes "Aktuelle Woche" while the text is still the "Gestern" that Enter
             // put there.
             for (int i = 0; i < 4; ++i)
                 QTest::keyClick(combo->Edit(), Qt::Key_Down);
         },
         0, "Aktuelle Woche", "Gestern"},
        {"Up with Shift keeps the selection",
         [&] { QTest::keyClick(combo->Edit(), Qt::Key_Up, Qt::ShiftModifier); }, 0, "Aktuelle Woche",
         "Gestern"},
    };
    for (const TStep& step : steps) {
        // Only the click spy starts anew for each step. The spy for typed text keeps counting, so
        // the check after the loop covers all steps together.
        clicked.clear();
        step.Do();
        EXPECT_EQ(clicked.size(), step.Clicks) << step.What;
        EXPECT_EQ(combo->GetID(), QByteArray(step.ID)) << step.What;
        EXPECT_EQ(combo->Text(), QString::fromUtf8(step.Text)) << step.What;
    }
    EXPECT_EQ(edited.size(), 0) << "no text from code counts as typed";
    // The counterpart to the check above: one typed character gives exactly one signal, which
    // shows that the spy was connected and its zero meant something.
    QTest::keyClicks(combo->Edit(), QStringLiteral("x"));
    EXPECT_EQ(edited.size(), 1);
}

// Covers Enter when no row is selected. With a single row the choice is clear and that row is
// reported. With two rows the signal still comes, but carries a null item, so whoever handles
// ItemClicked has to expect null.
TEST_F(ComboPanelTest, EnterWithOneRowChoosesItAndWithSeveralUnselectedReportsNone)
{
    // Keeps the item pointers instead of a count, because the last check has to tell a reported
    // null from no report at all. Both combos record into this list, so the second one continues
    // at index 1.
    QList<QListWidgetItem*> clicked;
    auto record = [&](TComboPanel*, QListWidgetItem* Item) { clicked << Item; };
    TComboPanel* one = MakeCombo(10, {QStringLiteral("10A")});
    QObject::connect(one, &TComboPanel::ItemClicked, record);
    one->Edit()->setFocus();
    QTest::keyClick(one->Edit(), Qt::Key_Return);
    EXPECT_EQ(clicked.size(), 0) << "a closed list chooses nothing";
    // Same key, same combo and still nothing selected: the open list is the only difference from
    // the press before.
    one->SetExpanded(true);
    QTest::keyClick(one->Edit(), Qt::Key_Return);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0], one->ListPanel()->item(0));
    EXPECT_EQ(one->GetID(), QByteArray("10A"));

    TComboPanel* several = MakeCombo(60, {QStringLiteral("A"), QStringLiteral("B")});
    QObject::connect(several, &TComboPanel::ItemClicked, record);
    several->SetExpanded(true);
    several->Edit()->setFocus();
    QTest::keyClick(several->Edit(), Qt::Key_Return);
    // Fatal, because the next line reads index 1.
    ASSERT_EQ(clicked.size(), 2);
    EXPECT_EQ(clicked[1], nullptr);
}

// Covers which list is the expanded one and where it is placed. At most one combo is expanded at a
// time, and ExpandedComboPanel() has to follow each opening, closing and deletion.
TEST_F(ComboPanelTest, OneListIsOpenAndItOpensUpwardsOnlyWhenItWouldNotFit)
{
    // Five rows of 24 fill the list of 120.
    const QStringList five{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                           QStringLiteral("E")};
    TComboPanel* first = MakeCombo(10, five);
    TComboPanel* second = MakeCombo(60, five);
    first->SetExpanded(true);
    EXPECT_EQ(TComboPanel::ExpandedComboPanel(), first);
    // Nothing closes the first combo explicitly; opening the second has to do it.
    second->SetExpanded(true);
    EXPECT_FALSE(first->Expanded());
    EXPECT_FALSE(first->ListPanel()->isVisible());
    EXPECT_EQ(TComboPanel::ExpandedComboPanel(), second);
    // The list begins one pixel below the edit: 60 + 27 + 1 = 88. It takes the combo's left edge
    // and width.
    EXPECT_EQ(second->ListPanel()->geometry(), QRect(20, 60 + 27 + 1, 220, 120));
    second->SetExpanded(false);
    EXPECT_EQ(TComboPanel::ExpandedComboPanel(), nullptr);

    // Form height 300, edit 27, list 120: top 154 fits exactly (154 + 26 + 120 = 300).
    struct TCase
    {
        int Top;
        bool OnlyBottom;
        int ListTop;
    };
    // The limit lies between 154 and 155. At 154 the list opens below, at y 182. At 155 the sum is
    // 155 + 26 + 120 = 301, one more than the form's height, so the list goes up to y 36 and
    // covers 36 to 155, sharing one pixel row with the edit. With ExpandOnlyBottom the same combo
    // opens at 183 although it does not fit.
    for (const TCase& c :
         {TCase{154, false, 154 + 28}, TCase{155, false, 155 - 120 + 1}, TCase{155, true, 155 + 28}}) {
        TComboPanel* combo = MakeCombo(c.Top, five);
        combo->ExpandOnlyBottom = c.OnlyBottom;
        combo->SetExpanded(true);
        EXPECT_EQ(combo->ListPanel()->y(), c.ListTop) << c.Top;
        // Deleted while its list is still open, on purpose: the check after the loop needs a combo
        // that went away without being closed.
        delete combo;
    }
    EXPECT_EQ(TComboPanel::ExpandedComboPanel(), nullptr) << "a deleted combo leaves no open list behind";

    // Fewer rows than the list holds: it opens only as tall as they are, with
    // no empty space below the last one.
    TComboPanel* short_ = MakeCombo(10, {QStringLiteral("Heute"), QStringLiteral("Gestern")});
    short_->SetExpanded(true);
    TListPanel* list = short_->ListPanel();
    EXPECT_LT(list->height(), 120);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 to compare it with a
    // height.
    EXPECT_EQ(list->visualItemRect(list->item(1)).bottom() + 1, list->viewport()->height());
}

// The list is placed at its full size at once and uncovered by a mask that grows from the top, so
// the rows do not move while it opens. Closing has no animation.
TEST_F(ComboPanelTest, TheListGrowsOpenInAThirdOfASecondAndClosesAtOnce)
{
    const QStringList five{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                           QStringLiteral("E")};
    TComboPanel* combo = MakeCombo(10, five);
    TListPanel* list = combo->ListPanel();
    QPropertyAnimation* animation = combo->ListAnimation();
    combo->SetExpanded(true);
    // No events are processed between SetExpanded() and these checks, so they see the animation
    // right at its start.
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation->duration(), 300);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::Linear);
    EXPECT_EQ(animation->startValue().toInt(), 0);
    EXPECT_EQ(animation->endValue().toInt(), 120);
    EXPECT_EQ(list->geometry(), QRect(20, 10 + 27 + 1, 220, 120)) << "rows sit where they will stay";
    EXPECT_LT(list->mask().boundingRect().height(), 120) << "only the top shows at first";

    // The spy can be connected after the start without missing the signal, because the animation
    // advances only once the event loop runs, which first happens in wait().
    QSignalSpy finished(animation, &QPropertyAnimation::finished);
    // Allows far more than the 300 ms of the animation, so a slow machine does not fail the test.
    // wait() returns as soon as the signal comes.
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(combo->ListRevealHeight(), 120);
    // An empty region means that the widget has no mask, not that nothing of it shows.
    EXPECT_TRUE(list->mask().isEmpty()) << "the open list shows whole";

    // Closed while it opens: gone at once, and a new opening starts from 0.
    combo->SetExpanded(false);
    // Opened and closed again without an event loop in between, so the close meets an animation
    // that is still running.
    combo->SetExpanded(true);
    combo->SetExpanded(false);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
    EXPECT_FALSE(list->isVisible());
    // The mask has to go when the opening is cut short too, otherwise the list would keep the
    // clipping of the moment it was closed.
    EXPECT_TRUE(list->mask().isEmpty());
}

TEST_F(ComboPanelTest, EscapeClosesAnOpenListBeforeTheWindow)
{
    int closed = 0;
    // The handler counts instead of closing the form, so the test can see whether Escape got as
    // far as the form's close action.
    ActionUtils::CreateCloseAction(&Form, [&](TActionEx*) { ++closed; });
    TComboPanel* combo = MakeCombo(10, {QStringLiteral("A")});
    combo->SetExpanded(true);
    combo->Edit()->setFocus();
    // The same key in the same edit does two different things: the first press is used up by the
    // open list, and only the second, with the list closed, reaches the close action.
    QTest::keyClick(combo->Edit(), Qt::Key_Escape);
    EXPECT_FALSE(combo->Expanded());
    EXPECT_EQ(closed, 0);
    QTest::keyClick(combo->Edit(), Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
}

// Goes through places where a click or Escape can land while the list is open. Presses outside the
// combo within its form close it, whichever widget receives them. Its own edit, its own list and
// another window leave it open.
TEST_F(ComboPanelTest, AListOpenedByItsArrowClosesOnAClickOutsideItAndOnEscape)
{
    QLabel* label =
        MyControlsUtils::CreateLabel(&Form, QStringLiteral("Zeitraum"), 260, 10, 100, {}, 14, 0xFF000000);
    auto* other = new QLineEdit(&Form);
    other->setGeometry(260, 40, 120, 24);
    auto* jobs = new QTreeWidget(&Form);
    jobs->setGeometry(260, 80, 130, 150);
    for (const char* job : {"381234500101", "381234500102"})
        new QTreeWidgetItem(jobs, {QString::fromLatin1(job)});
    other->show();
    jobs->show();
    TComboPanel* combo = MakeCombo(10, {QStringLiteral("Heute"), QStringLiteral("Gestern")});

    // One place to press, with the state expected afterwards. StaysOpen is compared with both
    // Expanded() and the visibility of the list, so the two cannot drift apart.
    struct TCase
    {
        const char* Where;
        std::function<void()> Do;
        bool StaysOpen;
    };
    const TCase cases[] = {
        {"a label", [&] { QTest::mouseClick(&Form, Qt::LeftButton, {}, label->geometry().center()); }, false},
        {"another edit", [&] { QTest::mouseClick(other, Qt::LeftButton); }, false},
        {"a row of another list",
         [&] {
             QTest::mouseClick(jobs->viewport(), Qt::LeftButton, {},
                               jobs->visualItemRect(jobs->topLevelItem(1)).center());
         },
         false},
        {"the empty form", [&] { QTest::mouseClick(&Form, Qt::LeftButton, {}, QPoint(390, 290)); }, false},
        {"Escape in another edit",
         [&] {
             other->setFocus();
             QTest::keyClick(other, Qt::Key_Escape);
         },
         false},
        {"Escape in another window",
         [&] {
             // An edit without a parent is a window of its own, so this Escape belongs to another
             // window and must not touch the form's combo.
             QLineEdit question;
             question.show();
             QTest::keyClick(&question, Qt::Key_Escape);
         },
         true},
        {"a row of its own list", [&] { ClickRow(combo, 1); }, true},
        {"its own edit", [&] { QTest::mouseClick(combo->Edit(), Qt::LeftButton); }, true},
    };
    for (const TCase& c : cases) {
        // Opens by the arrow and not by SetExpanded(), so that the cases start from what the
        // operator does.
        ClickArrow(combo);
        ASSERT_TRUE(combo->Expanded()) << c.Where;
        c.Do();
        EXPECT_EQ(combo->Expanded(), c.StaysOpen) << c.Where;
        EXPECT_EQ(combo->ListPanel()->isVisible(), c.StaysOpen) << c.Where;
        // Needed for the cases that leave the list open, so that the next arrow click meets a
        // closed combo.
        combo->SetExpanded(false);
    }
    EXPECT_EQ(combo->GetID(), QByteArray("Gestern")) << "the row click still chose its row";
}

// Rows from AddItemEx() have two texts, a caption and a value, and the edit shows one or the
// other: the value when the row is added as selected, the caption once the operator clicks a row.
TEST_F(ComboPanelTest, RowsWithTheirOwnLabelShowTheValueAndChooseTheCaption)
{
    auto* combo = new TComboPanel(&Form, &Form, 20, 10, 220, 120, 27);
    combo->show();
    // In order: row height 24, label at (10, 3), 180, the selected flag, caption, value, ID and
    // tag. The second row differs by its flag, which is what makes it Selected() without any
    // click.
    combo->AddItemEx(24, 10, 3, 180, false, QStringLiteral("Heute"), QStringLiteral("heute (9.12.)"), "1", 7);
    QListWidgetItem* selected = combo->AddItemEx(24, 10, 3, 180, true, QStringLiteral("Gestern"),
                                                 QStringLiteral("gestern (8.12.)"), "2", 8);
    EXPECT_EQ(combo->Selected(), selected);
    EXPECT_EQ(combo->Text(), QStringLiteral("gestern (8.12.)")) << "a selected row shows its value";
    EXPECT_EQ(selected->data(TListPanel::TagRole).toInt(), 8);
    // The value is drawn by a QLabel inside the row's own widget, so the test has to look for it
    // there and not in the item's text.
    QLabel* label = combo->ListPanel()->itemWidget(selected)->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("gestern (8.12.)"));
    EXPECT_EQ(label->pos(), QPoint(10, 3));

    QSignalSpy clicked(combo, &TComboPanel::ItemClicked);
    combo->SetExpanded(true);
    ClickRow(combo, 0);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(combo->Text(), QStringLiteral("Heute")) << "a click shows the row's caption";
    EXPECT_EQ(combo->GetID(), QByteArray("1"));
}

// SetVisible_() does more than show or hide: turning it on also expands the list, which closes
// another open combo, and turning it off closes the combo's own list.
TEST_F(ComboPanelTest, ShowingTheComboOpensItsListBelowAndHidingItClosesIt)
{
    const QStringList rows{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    TComboPanel* other = MakeCombo(10, rows);
    // Near the form's bottom: the list would open upwards when expanded.
    TComboPanel* combo = MakeCombo(250, rows);
    other->SetExpanded(true);
    combo->SetVisible_(false);
    EXPECT_FALSE(combo->Visible_());
    EXPECT_TRUE(other->Expanded()) << "hiding a closed combo closes nothing else";

    combo->SetVisible_(true);
    EXPECT_TRUE(combo->Visible_());
    EXPECT_FALSE(other->Expanded());
    EXPECT_TRUE(combo->Expanded());
    EXPECT_EQ(TComboPanel::ExpandedComboPanel(), combo);
    // Three rows of 24 need 72, and below the edit only 300 - 278 = 22 are left. An ordinary
    // opening would go upwards here, so y 278 shows that showing the combo takes no account of the
    // space.
    EXPECT_EQ(combo->ListPanel()->y(), 250 + 27 + 1) << "opened below the edit";
    EXPECT_TRUE(combo->ListPanel()->isVisible());
    OrvelControlsUtils::CloseAllPopups();
    EXPECT_FALSE(combo->ListPanel()->isVisible()) << "a list opened by showing closes as any other";

    // Expanded again first, because CloseAllPopups() has just closed the list and hiding has to be
    // seen closing an open one.
    combo->SetExpanded(true);
    combo->SetVisible_(false);
    EXPECT_FALSE(combo->ListPanel()->isVisible());
    EXPECT_EQ(TComboPanel::ExpandedComboPanel(), nullptr);
}

TEST_F(ComboPanelTest, ShotOfAnOpenCombo)
{
    TComboPanel* combo = MakeCombo(10, {QStringLiteral("Heute"), QStringLiteral("Gestern"),
                                        QStringLiteral("Aktuelle Woche"), QStringLiteral("Aktueller Monat")});
    combo->SetID("Gestern");
    combo->SetExpanded(true);
    QWidget background(&Form);
    background.lower();
    ClientShots::Save(Form, QStringLiteral("combo-popup"));
}

// Follows a menu from its building through clicks and a sub-menu to its replacement. Sub-menus are
// not filled in advance: SubMenuEntered hands the handler an inner helper to fill when the
// sub-menu opens.
TEST(PopupHelperTest, MenuTreesCarryIdentifiersSeparatorsAndSubMenus)
{
    QObject owner;
    TPopupHelper helper(&owner);
    QList<std::pair<QByteArray, TPopupHelper*>> clicks;
    int entered = 0;
    // Connected to the outer helper only. Clicks in the sub-menu arrive through it as well, with
    // the inner helper as Sender, which is how the two are told apart.
    QObject::connect(&helper, &TPopupHelper::Clicked, [&](TPopupHelper* Sender, QAction* Entry) {
        clicks << std::pair{TPopupHelper::MenuID(Entry), Sender};
    });
    QObject::connect(&helper, &TPopupHelper::SubMenuEntered,
                     [&](TPopupHelper*, TPopupHelper* Sub, QAction* Parent) {
                         ++entered;
                         EXPECT_EQ(TPopupHelper::ID(Parent), QByteArray("export"));
                         Sub->CreateMenuItem(QStringLiteral("Als PDF"), "pdf", "mnuExportPdf");
                         Sub->CreateMenuItem(QStringLiteral("-"), {}, {});
                         Sub->CreateMenuItem(QStringLiteral("Als LDT"), "ldt", "mnuExportLdt");
                     });
    // Has to come before the entries, since it starts a new menu and drops those of an old one.
    helper.CreatePopupForm();
    QAction* show = helper.CreateMenuItem(QStringLiteral("Anzeigen"), "1", "mnuShow");
    // The caption "-" makes a separator. It returns null, so the result of CreateMenuItem() must
    // not be used unchecked where captions may vary.
    EXPECT_EQ(helper.CreateMenuItem(QStringLiteral("-"), {}, {}), nullptr);
    QAction* exportEntry =
        helper.CreateMenuItem(QStringLiteral("Exportieren"), "export", "mnuExport", {}, true);
    QAction* remove = helper.CreateMenuItem(QStringLiteral("Löschen"), "2", "MNUDELETE");

    const QList<QAction*> entries = helper.Menu()->actions();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_TRUE(entries[1]->isSeparator());
    EXPECT_TRUE(TPopupHelper::IsMenu(remove, "mnuDelete")) << "menu identifiers ignore case";
    // The whole identifier has to match; a common beginning is not enough. An empty identifier, as
    // in the next check, matches nothing either.
    EXPECT_FALSE(TPopupHelper::IsMenu(remove, "mnuDel"));
    EXPECT_FALSE(TPopupHelper::IsMenu(show, {}));

    show->trigger();
    exportEntry->trigger();
    ASSERT_EQ(clicks.size(), 1) << "an entry with a sub-menu does nothing when clicked";
    EXPECT_EQ(clicks[0].first, QByteArray("mnuShow"));
    EXPECT_EQ(clicks[0].second, &helper);

    TPopupHelper* sub = helper.SubPopupHelper(exportEntry);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->SubInfoItem(), exportEntry);
    EXPECT_EQ(sub->ParentPopupHelper(), &helper);
    helper.Show(QPoint(100, 100));
    // Opened twice with no close in between, and each opening asks for the entries again. Without
    // clearing, the second would leave 6 actions instead of 3.
    sub->Menu()->popup(QPoint(300, 120));
    sub->Menu()->popup(QPoint(300, 120));
    EXPECT_EQ(entered, 2);
    const QList<QAction*> subEntries = sub->Menu()->actions();
    ASSERT_EQ(subEntries.size(), 3) << "each opening fills the sub-menu anew";
    EXPECT_TRUE(subEntries[1]->isSeparator());
    ClientShots::Save(*helper.Menu(), QStringLiteral("context-menu"));
    // These actions were read after the second opening. Index 2 is "Als LDT", as the separator
    // takes index 1.
    subEntries[2]->trigger();
    ASSERT_EQ(clicks.size(), 2);
    EXPECT_EQ(clicks[1].first, QByteArray("mnuExportLdt"));
    EXPECT_EQ(clicks[1].second, sub) << "a click in the sub-menu reports its helper";
    sub->Menu()->close();
    helper.Menu()->close();

    // A new menu drops the old entries and their sub-menus.
    QPointer<TPopupHelper> old = sub;
    // The QPointer turns null when its object is deleted, so it shows that the inner helper is
    // really gone and not just unlinked.
    helper.CreatePopupForm();
    EXPECT_TRUE(helper.Menu()->actions().isEmpty());
    EXPECT_TRUE(old.isNull());
}

// Compares pixels of the painted menu. Both entries have the same caption and differ in the indent
// flag, so the distance between their first dark pixels is the indent itself.
TEST(PopupHelperTest, AnIndentedEntryShowsItsCaptionFurtherRight)
{
    QObject owner;
    TPopupHelper helper(&owner);
    helper.CreatePopupForm();
    QAction* plain = helper.CreateMenuItem(QStringLiteral("Anzeigen"), "1", "mnuShow");
    QAction* indented = helper.CreateMenuItem(QStringLiteral("Anzeigen"), "2", "mnuShow", {}, false, true);
    TPopupMenuEx* menu = helper.Menu();
    // The menu is never opened here, so it has to get its size before it is painted and its rows
    // are measured.
    menu->adjustSize();
    const QImage shot = menu->grab().toImage();
    // The left end of the caption: the first dark pixel right of the icon column.
    auto captionLeft = [&](QAction* Entry) {
        const QRect row = menu->actionGeometry(Entry);
        // Runs column by column, so the first hit is the leftmost dark pixel of the row. It starts
        // 21 pixels in, past the icon column.
        for (int x = row.left() + 21; x < row.right(); ++x)
            for (int y = row.top(); y <= row.bottom(); ++y)
                if (qGray(shot.pixel(x, y)) < 128)
                    return x;
        // No dark pixel found. The check for more than 0 below catches this, so a blank row is not
        // measured as a caption.
        return -1;
    };
    ASSERT_GT(captionLeft(plain), 0);
    EXPECT_EQ(captionLeft(indented), captionLeft(plain) + TPopupHelper::IndentWidth);
    EXPECT_EQ(TPopupMenuEx::IndentOf(plain), 0);
    EXPECT_EQ(TPopupMenuEx::IndentOf(indented), TPopupHelper::IndentWidth);
}

// Checks height, position and scrolling for few, exactly enough and too many rows, then a click on
// a row.
TEST(FMXPopupMenuTest, TheMenuOpensAtTheMouseAsTallAsItsRowsUpToItsMost)
{
    QWidget form;
    form.resize(600, 700);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TFMXPopupMenu menu(&form, true);
    menu.OffsetX = 5;
    menu.OffsetY = -3;
    QList<QByteArray> clicked;
    struct TCase
    {
        int Rows;
        int Height;
    };
    // A row takes 30 and the list 8 more: 3 rows give 98 and 16 give 488. With 20 rows it stays at
    // 488 and scrolls.
    for (const TCase& c : {TCase{3, 3 * 30 + 8}, TCase{16, 16 * 30 + 8}, TCase{20, 16 * 30 + 8}}) {
        menu.Clear();
        for (int i = 0; i < c.Rows; ++i)
            menu.AddItem(
                23, 5, QStringLiteral("Eintrag %1").arg(i), QByteArray::number(i), i,
                [&](QListWidgetItem* Item) { clicked << Item->data(TListPanel::IDRole).toByteArray(); });
        // Popup() takes its place from the mouse, so the pointer is set first. With the offsets 5
        // and -3 the point (40, 50) becomes (45, 47).
        QCursor::setPos(form.mapToGlobal(QPoint(40, 50)));
        menu.Popup();
        EXPECT_TRUE(menu.Visible());
        EXPECT_EQ(menu.ListPanel()->height(), c.Height) << c.Rows;
        EXPECT_EQ(menu.ListPanel()->pos(), QPoint(45, 47)) << "at the mouse, moved by the offsets";
        // The range of the scroll bar is known only after the list has laid out its rows, which
        // needs the event loop.
        QCoreApplication::processEvents();
        EXPECT_EQ(menu.ListPanel()->verticalScrollBar()->maximum() > 0, c.Rows > 16)
            << c.Rows << ": only rows beyond the most scroll";
        menu.SetVisible(false);
    }
    // Hiding the menu keeps its rows, so the 20 of the last case are still there for the second
    // opening.
    EXPECT_EQ(menu.Count(), 20);

    QCursor::setPos(form.mapToGlobal(QPoint(40, 50)));
    menu.Popup();
    TListPanel* list = menu.ListPanel();
    QListWidgetItem* row = list->item(2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
    EXPECT_EQ(clicked, QList<QByteArray>({"2"}));
    EXPECT_EQ(row->data(TListPanel::TagRole).toInt(), 2);
    QLabel* label = list->itemWidget(row)->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Eintrag 2"));
    EXPECT_EQ(label->width(), 120 - 24);
    menu.SetVisible(false);

    TFMXPopupMenu shown(&form, true);
    shown.ListPanel()->resize(180, 80);
    for (const char* entry : {"Einstellungen", "Protokoll", "Beenden"})
        shown.AddItem(23, 5, QString::fromLatin1(entry), entry, 0, {});
    shown.Popup();
    ClientShots::Save(form, QStringLiteral("fmx-popup-menu"));
}

// CloseAllPopups() and AnyPopupOpen() work on the menus and the hint set in the globals and on the
// expanded combo, so the test first puts its own objects into those globals.
TEST(FMXPopupMenuTest, ClosingAllPopupsClosesMenusTheHintAndTheOpenCombo)
{
    QWidget form;
    form.resize(500, 400);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TFMXPopupMenu menu(&form, false);
    TFMXPopupMenu menu2(&form, false);
    menu.AddItemSmall(QStringLiteral("Beenden"), "quit", 0, {});
    THintControl hint(&form, true, {}, 0xFF000000, 14);
    TComboPanel combo(&form, &form, 20, 300, 200, 80, 27);
    combo.AddItem(24, QStringLiteral("A"), "A");
    combo.show();
    OrvelControlsUtils::GlobalFMXPopupMenu = &menu;
    OrvelControlsUtils::GlobalFMXPopupMenu2 = &menu2;
    OrvelControlsUtils::GlobalHintControl = &hint;

    struct TCase
    {
        const char* What;
        std::function<void()> Open;
        std::function<bool()> IsOpen;
    };
    const TCase cases[] = {
        {"main menu", [&] { menu.Popup(); }, [&] { return menu.Visible(); }},
        {"second menu", [&] { menu2.SetVisible(true); }, [&] { return menu2.Visible(); }},
        {"hint", [&] { hint.SetVisible(true); }, [&] { return hint.Visible(); }},
        {"combo", [&] { combo.SetExpanded(true); }, [&] { return combo.Expanded(); }},
    };
    // Opens one popup at a time, so that AnyPopupOpen() can be true only because of that one.
    for (const TCase& c : cases) {
        c.Open();
        ASSERT_TRUE(c.IsOpen()) << c.What;
        EXPECT_TRUE(OrvelControlsUtils::AnyPopupOpen()) << c.What;
        OrvelControlsUtils::CloseAllPopups();
        EXPECT_FALSE(c.IsOpen()) << c.What;
        EXPECT_FALSE(OrvelControlsUtils::AnyPopupOpen()) << c.What;
    }

    // Opening the combo closes the menu; a press on a watched background
    // closes the combo.
    menu.Popup();
    combo.SetExpanded(true);
    EXPECT_FALSE(menu.Visible());
    hint.Popup();
    OrvelControlsUtils::CloseAllPopups();
    // Waits past the delay of the hint. Checking at once would prove nothing, as a pending hint is
    // not visible yet anyway.
    QTest::qWait(THintControl::DelayMs + 100);
    EXPECT_FALSE(hint.Visible()) << "closing drops a pending hint";

    QWidget background(&form);
    background.setGeometry(250, 0, 250, 400);
    background.show();
    OrvelControlsUtils::GlobalHelpControl()->Watch(&background);
    combo.SetExpanded(true);
    QTest::mouseClick(&background, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_FALSE(combo.Expanded());

    // The globals point to objects on this test's stack, so they have to be cleared before those
    // go and a later test uses them.
    OrvelControlsUtils::GlobalFMXPopupMenu = nullptr;
    OrvelControlsUtils::GlobalFMXPopupMenu2 = nullptr;
    OrvelControlsUtils::GlobalHintControl = nullptr;
}

TEST(TabSheetsTest, InitialisingSelectsTheFirstTabAndAClickOnTheActiveTabIsAChange)
{
    QWidget form;
    form.resize(500, 300);
    auto* buttons = new QWidget(&form);
    buttons->setGeometry(0, 0, 500, 40);
    auto* pages = new QWidget(&form);
    pages->setGeometry(0, 40, 500, 260);
    TTabSheets tabs(buttons, pages);
    EXPECT_EQ(tabs.LastVisibleTabSheet(), nullptr);
    tabs.Add(QStringLiteral("Dienst"), 120);
    TTabSheet* second = tabs.Add(QStringLiteral("Protokoll"), 140);
    TTabSheet* third = tabs.Add(QStringLiteral("Verbindungen"), 150);
    // Connected before the tabs are initialised, so that the change caused by selecting the first
    // tab is counted too.
    QSignalSpy changed(&tabs, &TTabSheets::Changed);
    tabs.InitialisizeTabButtons();
    form.show();
    EXPECT_EQ(tabs.TabIndex(), 0);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(tabs.Sheet(0)->Page->isVisible());
    // The first tab's width of 120 plus one gives x 121, and 16 + 24 = 40 puts the button on the
    // bottom edge of the strip.
    EXPECT_EQ(second->TabButton->geometry(), QRect(121, 16, 140, 24));
    EXPECT_EQ(tabs.LastVisibleTabSheet(), third);

    QTest::mouseClick(second->TabButton, Qt::LeftButton);
    EXPECT_EQ(tabs.TabIndex(), 1);
    EXPECT_EQ(changed.size(), 2) << "one change per click";
    QTest::mouseClick(second->TabButton, Qt::LeftButton);
    EXPECT_EQ(changed.size(), 3) << "the active tab again is a change";
    EXPECT_TRUE(second->Page->isVisible());
    EXPECT_FALSE(tabs.Sheet(0)->Page->isVisible());

    // One below and one above the valid indexes 0 to 2. Both are ignored: the tab stays and no
    // change is reported.
    for (const int index : {-1, 3}) {
        tabs.SetTabIndex(index);
        EXPECT_EQ(tabs.TabIndex(), 1);
    }
    EXPECT_EQ(changed.size(), 3);

    // Right-aligned: the last tab rightmost, RightDistance from the edge.
    tabs.ButtonAlign = TTabSheets::TButtonAlign::Right;
    tabs.SetTabVisible(third, false);
    EXPECT_EQ(tabs.LastVisibleTabSheet(), second);
    // From the right edge: 500 - 60 - 140 = 300 for the second tab and 300 - 120 = 180 for the
    // first. The hidden third tab takes no space.
    EXPECT_EQ(second->TabButton->x(), 500 - 60 - 140);
    EXPECT_EQ(tabs.Sheet(0)->TabButton->x(), 500 - 60 - 140 - 120);

    // Hiding the set hides every button; showing it again shows only the
    // tabs that may show, the active one open. The pages stay.
    tabs.SetVisible(false);
    EXPECT_FALSE(second->TabButton->isVisible());
    EXPECT_FALSE(tabs.Sheet(0)->TabButton->isVisible());
    // Visible() tells whether the tab may show, not whether its button is on screen now. That is
    // how the set knows what to bring back when it is shown again.
    EXPECT_TRUE(second->Visible());
    tabs.SetVisible(true);
    EXPECT_TRUE(second->TabButton->isVisible());
    EXPECT_TRUE(tabs.Sheet(0)->TabButton->isVisible());
    EXPECT_FALSE(third->TabButton->isVisible());
    second->SetVisible(false);
    EXPECT_FALSE(second->Visible());
    // A sheet that was never added to a set has no button or page yet, and Visible() must still
    // give an answer.
    TTabSheet unbuilt;
    EXPECT_FALSE(unbuilt.Visible());
}

TEST(TabSheetsTest, PagesWithAScrollBoxCloseAnOpenPopupOnAPress)
{
    QWidget form;
    form.resize(500, 300);
    auto* buttons = new QWidget(&form);
    buttons->setGeometry(0, 0, 500, 40);
    auto* pages = new QWidget(&form);
    pages->setGeometry(0, 40, 500, 260);
    TTabSheets tabs(buttons, pages);
    // Set before Add() and the initialisation, so that the page is made with its scroll box.
    tabs.WithScrollBox = true;
    TTabSheet* sheet = tabs.Add(QStringLiteral("Dienst"), 120);
    tabs.InitialisizeTabButtons();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_NE(sheet->ScrollBox, nullptr);
    EXPECT_EQ(sheet->ScrollBox->geometry(), QRect(100, 100, 500 - 150, 260 - 100));

    TComboPanel combo(&form, &form, 10, 45, 200, 80, 27);
    combo.AddItem(24, QStringLiteral("A"), "A");
    combo.show();
    combo.SetExpanded(true);
    // Aimed at the scroll box's viewport, at about (120, 160) in the form. The combo's list starts
    // at y 73 and is at most 80 high, so the press lands below it.
    QTest::mouseClick(sheet->ScrollBox->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(combo.Expanded());
}

// The steps share one panel, because a value out of range leaves the bar as the step before set
// it. Reordering them changes the expected widths.
TEST(ProgressPanelTest, TheBarFollowsProgressWithinItsRangeOnly)
{
    QWidget form;
    TProgressPanel panel(&form, 0, 0, 300, 12, 0xFFE1E1E1, 0xFF1F497D);
    struct TStep
    {
        uint32_t Min;
        uint32_t Max;
        uint32_t Progress;
        int Width;
    };
    // The share is cut to a whole percent before it is applied to the width: 1 of 3 is 33 %, which
    // gives 99 of 300 and not 100. With an empty range no share can be computed, and the bar is
    // empty.
    const TStep steps[] = {
        {0, 200, 50, 75},                  // 25 % of 300
        {0, 200, 250, 75},                 // beyond the range: as it was
        {0, 200, 200, 300},                // full
        {0, 200, 0, 0},                    // empty
        {0, 0, 0, 0},                      // a download of size 0: empty
        {0, 0, 1, 0},                      // beyond an empty range: as it was
        {10, 10, 0, 0},     {0, 3, 1, 99}, // whole percent first: 33 % of 300
    };
    for (const TStep& s : steps) {
        // The range goes first, as SetProgress() judges the value against it.
        panel.SetMin(s.Min);
        panel.SetMax(s.Max);
        panel.SetProgress(s.Progress);
        EXPECT_EQ(panel.BarWidth(), s.Width) << s.Min << ".." << s.Max << " at " << s.Progress;
    }
}

} // namespace
