// The keyboard commands and row colours of tree lists.
#include "client/ui/TVJobs.h"
#include "client/ui/ClipboardUtils.h"
#include "client/ui/FontsUtils.h"
#include "tests/client/ClientShots.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QIcon>
#include <QItemDelegate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <utility>

using namespace TVJobs;

namespace {

// Rows "Labor Nord" (children "Auftrag 1", "Auftrag 2") and "Labor Süd" (child
// "Auftrag 3"), two columns, the current cell "Auftrag 1".
class TVJobsTest : public ::testing::Test
{
protected:
    // The top rows come first and their children are reached through them, so "Auftrag 1" is row 0
    // below row 0. The tree is expanded after the model is set, because expanding acts on the rows
    // the view has at that moment.
    void SetUp() override
    {
        Model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Status")});
        auto* nord = new QStandardItem(QStringLiteral("Labor Nord"));
        nord->appendRow(
            {new QStandardItem(QStringLiteral("Auftrag 1")), new QStandardItem(QStringLiteral("offen"))});
        nord->appendRow(
            {new QStandardItem(QStringLiteral("Auftrag 2")), new QStandardItem(QStringLiteral("fertig"))});
        auto* sued = new QStandardItem(QStringLiteral("Labor Süd"));
        sued->appendRow(
            {new QStandardItem(QStringLiteral("Auftrag 3")), new QStandardItem(QStringLiteral("offen"))});
        Model.appendRow({nord, new QStandardItem});
        Model.appendRow({sued, new QStandardItem});
        Tree.setModel(&Model);
        // A stretched last section would fill the 320 pixels and spoil the exact widths the tests
        // compare.
        Tree.header()->setStretchLastSection(false);
        Tree.resize(320, 200);
        Tree.setColumnWidth(0, 150);
        Tree.setColumnWidth(1, 100);
        Tree.expandAll();
        Tree.setCurrentIndex(Model.index(0, 0, Model.index(0, 0)));
    }

    // Calls the key handler directly instead of sending the event to the tree. The result
    // therefore tells whether the handler used the key up, and a key it refuses does not go on to
    // the tree's own navigation. Requests to drag a row are noted as the row's text plus the
    // direction.
    bool Press(int Key, Qt::KeyboardModifiers Mods)
    {
        QKeyEvent event(QEvent::KeyPress, Key, Mods);
        return HandleTreeKeyDown(&Tree, &event, [this](QTreeView*, const QModelIndex& Row, bool Up) {
            Dragged.append(Row.data().toString() +
                           (Up ? QStringLiteral(" hoch") : QStringLiteral(" runter")));
        });
    }
    QString Current() const { return Tree.currentIndex().data().toString(); }

    QStandardItemModel Model;
    QTreeView Tree;
    QStringList Dragged;
};

constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier, Alt = Qt::AltModifier, Shift = Qt::ShiftModifier,
                                Pad = Qt::KeypadModifier;

TEST_F(TVJobsTest, MovesAndFolds)
{
    // From the child "Auftrag 1", Alt+Right goes to the row after its parent, not to the sibling
    // "Auftrag 2".
    EXPECT_TRUE(Press(Qt::Key_Right, Alt));
    EXPECT_EQ(Current(), QStringLiteral("Labor Süd"));
    Tree.setCurrentIndex(Model.index(0, 0, Model.index(1, 0)));
    EXPECT_TRUE(Press(Qt::Key_Left, Alt));
    EXPECT_EQ(Current(), QStringLiteral("Labor Süd"));
    // On the top level there is no parent: nothing moves, the key is used up.
    EXPECT_TRUE(Press(Qt::Key_Right, Alt));
    EXPECT_EQ(Current(), QStringLiteral("Labor Süd"));

    // The current row is "Labor Süd", yet "Labor Nord" folds: the command is not limited to the
    // current branch.
    EXPECT_TRUE(Press(Qt::Key_7, Alt));
    EXPECT_FALSE(Tree.isExpanded(Model.index(0, 0)));
    EXPECT_TRUE(Press(Qt::Key_Asterisk, Alt | Pad));
    EXPECT_TRUE(Tree.isExpanded(Model.index(1, 0)));
    // The plain "+" is no command.
    EXPECT_FALSE(Press(Qt::Key_Plus, Alt));

    // The handler passes the current row to the callback, with Up true for the upper arrow.
    EXPECT_TRUE(Press(Qt::Key_Up, Ctrl | Alt));
    EXPECT_EQ(Dragged, QStringList{QStringLiteral("Labor Süd hoch")});
}

TEST_F(TVJobsTest, WidthsFontAndIndent)
{
    // The width keys act on the column of the current cell, so the cell in column 1 is made
    // current first.
    Tree.setCurrentIndex(Model.index(0, 1, Model.index(0, 0)));
    EXPECT_TRUE(Press(Qt::Key_Right, Ctrl));
    // One press changes a width by 2: 100 becomes 102.
    EXPECT_EQ(Tree.columnWidth(1), 102);
    EXPECT_EQ(Tree.columnWidth(0), 150);
    // With Shift the narrowing also reaches the other column: 150 becomes 148 and 102 goes back to
    // 100.
    EXPECT_TRUE(Press(Qt::Key_Left, Ctrl | Shift));
    EXPECT_EQ(Tree.columnWidth(0), 148);
    EXPECT_EQ(Tree.columnWidth(1), 100);

    const int points = Tree.font().pointSize();
    EXPECT_TRUE(Press(Qt::Key_Plus, Shift | Ctrl | Alt | Pad));
    EXPECT_EQ(Tree.font().pointSize(), points + 1);
    // The header has a font of its own to keep in step, so it is checked separately from the rows.
    EXPECT_EQ(Tree.header()->font().pointSize(), points + 1);
    EXPECT_TRUE(Press(Qt::Key_F, Shift | Ctrl | Alt));
    EXPECT_TRUE(Tree.font().bold());
    const int indent = Tree.indentation();
    EXPECT_TRUE(Press(Qt::Key_Right, Shift | Ctrl | Alt));
    EXPECT_EQ(Tree.indentation(), indent + 1);

    // Without a current cell there is no column to widen, and the key is left to others.
    Tree.setCurrentIndex(QModelIndex());
    EXPECT_FALSE(Press(Qt::Key_Right, Ctrl));
}

TEST_F(TVJobsTest, CopyAndPasteACell)
{
    // Copy and paste do their work and still return false, so the result must not be read as
    // "nothing happened".
    EXPECT_FALSE(Press(Qt::Key_C, Ctrl));
    EXPECT_EQ(ClipboardUtils::ClipboardText(), QStringLiteral("Auftrag 1"));
    ClipboardUtils::SetClipboardText(QStringLiteral("Auftrag 9"));
    EXPECT_FALSE(Press(Qt::Key_Insert, Shift));
    EXPECT_EQ(Current(), QStringLiteral("Auftrag 9"));
    // A cell that is not editable must refuse the paste; the clipboard gets a new text first, so
    // that a wrong paste would show.
    Model.itemFromIndex(Tree.currentIndex())->setEditable(false);
    ClipboardUtils::SetClipboardText(QStringLiteral("nicht"));
    EXPECT_FALSE(Press(Qt::Key_V, Ctrl));
    EXPECT_EQ(Current(), QStringLiteral("Auftrag 9"));
}

TEST_F(TVJobsTest, RowHeightKeysChangeTheDefaultAndSingleRows)
{
    Tree.show();
    // The press raises the default by 1, which is why the height before it is worked out below as
    // the present default less 1.
    ASSERT_TRUE(Press(Qt::Key_Down, Ctrl));
    TRowHeightDelegate* heights = RowHeights(&Tree);
    ASSERT_NE(heights, nullptr);
    const int start = heights->DefaultRowHeight() - 1;
    EXPECT_GT(start, 10);
    // The header follows the default height but stops at 26: a start of 20 gives 21, a start of 30
    // gives 26.
    EXPECT_EQ(Tree.header()->height(), std::min(start + 1, 26));

    // The current row alone, then back with the default.
    const QModelIndex auftrag1 = Tree.currentIndex();
    ASSERT_TRUE(Press(Qt::Key_Down, Ctrl | Shift));
    ASSERT_TRUE(Press(Qt::Key_Down, Ctrl | Shift));
    // The row's own height begins at the default of the moment, start + 1, and grows by 1 with
    // each of the two presses.
    EXPECT_EQ(heights->RowHeight(auftrag1), start + 3);
    EXPECT_EQ(heights->RowHeight(Model.index(0, 0)), start + 1);
    ASSERT_TRUE(Press(Qt::Key_Up, Ctrl));
    EXPECT_EQ(heights->DefaultRowHeight(), start);
    EXPECT_EQ(heights->RowHeight(auftrag1), start + 2) << "a row of its own height moves along";
    // The view puts off its new layout; the pending events have to run before the rows can be
    // measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(Tree.visualRect(auftrag1).height(), start + 2);
    EXPECT_EQ(Tree.visualRect(Model.index(0, 0)).height(), start);

    // The default stops at 10, the key is still used up; single rows stay
    // between 2 and 1000.
    heights->SetDefaultRowHeight(10);
    EXPECT_TRUE(Press(Qt::Key_Up, Ctrl));
    EXPECT_EQ(heights->DefaultRowHeight(), 10);
    heights->SetRowHeight(auftrag1, 2);
    EXPECT_TRUE(Press(Qt::Key_Up, Ctrl | Shift));
    EXPECT_EQ(heights->RowHeight(auftrag1), 2);
    heights->SetRowHeight(auftrag1, 1000);
    EXPECT_TRUE(Press(Qt::Key_Down, Ctrl | Shift));
    EXPECT_EQ(heights->RowHeight(auftrag1), 1000);

    // A tree with a delegate of its own keeps it.
    QTreeView other;
    other.setModel(&Model);
    // The view does not take ownership of a delegate, so this one can live on the stack.
    QItemDelegate custom;
    other.setItemDelegate(&custom);
    EXPECT_EQ(RowHeights(&other), nullptr);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Up, Ctrl);
    // Without row heights to change, the key is not used up.
    EXPECT_FALSE(HandleTreeKeyDown(&other, &key));
}

TEST_F(TVJobsTest, FontDialogKeysForTheRowsAndTheHeader)
{
    QFont offered;
    // Takes the place of the dialog, noting the font it is opened with and answering 15 points. It
    // refers to a local variable and is set for the whole program, so it has to be replaced before
    // the test ends.
    FontsUtils::SetFontChooser([&](QWidget*, const QFont& Initial) -> std::optional<QFont> {
        offered = Initial;
        QFont font(QStringLiteral("Carlito"));
        font.setPointSize(15);
        return font;
    });
    const QFont header = Tree.header()->font();
    EXPECT_TRUE(Press(Qt::Key_S, Ctrl | Shift | Alt));
    EXPECT_EQ(Tree.font().pointSize(), 15);
    // A child widget normally inherits its parent's font, so a new font for the rows could easily
    // slip into the header as well.
    EXPECT_EQ(Tree.header()->font(), header);
    EXPECT_TRUE(Press(Qt::Key_H, Ctrl | Shift | Alt));
    // The dialog for the header starts from the header's font, not from the 15 points the rows
    // have by now.
    EXPECT_EQ(offered, header);
    EXPECT_EQ(Tree.header()->font().pointSize(), 15);
    // Takes the rows off 15 points; otherwise the check after the cancelled dialog could not tell
    // old from new.
    Tree.setFont(QFont());
    // A cancelled dialog changes nothing.
    FontsUtils::SetFontChooser([](QWidget*, const QFont&) -> std::optional<QFont> { return std::nullopt; });
    EXPECT_TRUE(Press(Qt::Key_S, Ctrl | Shift | Alt));
    EXPECT_NE(Tree.font().pointSize(), 15);
    FontsUtils::SetFontChooser({});
}

// Patients by name, city and age; sorted by a main column and secondary ones.
class SortSetsTest : public ::testing::Test
{
protected:
    // Names and places repeat on purpose. Sorting by name leaves ties, the place settles some of
    // them, and the two "Koch Bonn" rows still need the age.
    void SetUp() override
    {
        Model.setHorizontalHeaderLabels(
            {QStringLiteral("Name"), QStringLiteral("Ort"), QStringLiteral("Alter")});
        const struct
        {
            const char* Name;
            const char* Ort;
            int Alter;
        } rows[] = {{"Koch", "Kiel", 40},
                    {"Braun", "Bonn", 30},
                    {"Koch", "Bonn", 50},
                    {"Braun", "Kiel", 20},
                    {"Koch", "Bonn", 35}};
        for (const auto& r : rows) {
            auto* alter = new QStandardItem;
            // Stored as a number so that ages compare by value; as text, 9 would come after 10.
            alter->setData(r.Alter, Qt::DisplayRole);
            Model.appendRow({new QStandardItem(QString::fromUtf8(r.Name)),
                             new QStandardItem(QString::fromUtf8(r.Ort)), alter});
        }
        Tree.setModel(&Model);
        // From here on the tree shows the sort sets' model, with the fixture's model as its
        // source.
        Sets = InstallSortSets(&Tree);
    }

    // Reads through the sort sets, so the lines come in sorted order, each as name, place and age,
    // such as "Koch Kiel 40".
    QStringList Rows() const
    {
        QStringList rows;
        for (int r = 0; r < Sets->rowCount(); ++r)
            rows << Sets->index(r, 0).data().toString() + u' ' + Sets->index(r, 1).data().toString() + u' ' +
                        Sets->index(r, 2).data().toString();
        return rows;
    }

    QStandardItemModel Model;
    QTreeView Tree;
    // Set in SetUp and not deleted by the fixture, which holds no ownership of it.
    TTreeSortSets* Sets = nullptr;
};

TEST_F(SortSetsTest, ShiftClicksAddSecondaryColumnsWithTheirOwnDirection)
{
    ASSERT_NE(Sets, nullptr);
    ASSERT_EQ(Tree.model(), Sets);
    // One header click and the state expected after it: the rows in order and the number of
    // secondary columns.
    struct TStep
    {
        int Column;
        Qt::KeyboardModifiers Modifiers;
        QStringList Rows;
        int SubColumns;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // Each step goes on from the state the one before left, so steps cannot be moved or dropped
    // singly. In the first one the three "Koch" rows tie and keep the model's order: 40, 50, 35.
    const TStep steps[] = {
        {0, none, {"Braun Bonn 30", "Braun Kiel 20", "Koch Kiel 40", "Koch Bonn 50", "Koch Bonn 35"}, 0},
        {1, Shift, {"Braun Bonn 30", "Braun Kiel 20", "Koch Bonn 50", "Koch Bonn 35", "Koch Kiel 40"}, 1},
        {2, Shift, {"Braun Bonn 30", "Braun Kiel 20", "Koch Bonn 35", "Koch Bonn 50", "Koch Kiel 40"}, 2},
        // Shift again swaps that column's direction only.
        {2, Shift, {"Braun Bonn 30", "Braun Kiel 20", "Koch Bonn 50", "Koch Bonn 35", "Koch Kiel 40"}, 2},
        // The main column downwards: the secondary ones keep their directions.
        {0, Shift, {"Koch Bonn 50", "Koch Bonn 35", "Koch Kiel 40", "Braun Bonn 30", "Braun Kiel 20"}, 2},
        // Ctrl takes a secondary column out; once out, nothing changes.
        {1, Ctrl, {"Koch Bonn 50", "Koch Kiel 40", "Koch Bonn 35", "Braun Bonn 30", "Braun Kiel 20"}, 1},
        {1, Ctrl, {"Koch Bonn 50", "Koch Kiel 40", "Koch Bonn 35", "Braun Bonn 30", "Braun Kiel 20"}, 1},
        // A plain click sorts by that column alone, in the kept direction.
        {2, none, {"Koch Bonn 50", "Koch Kiel 40", "Koch Bonn 35", "Braun Bonn 30", "Braun Kiel 20"}, 0},
        // Shift and Ctrl together: sorting off, the model's order.
        {0,
         Shift | Ctrl,
         {"Koch Kiel 40", "Braun Bonn 30", "Koch Bonn 50", "Braun Kiel 20", "Koch Bonn 35"},
         0},
    };
    int n = 0;
    for (const TStep& step : steps) {
        Sets->HeaderClick(step.Column, step.Modifiers);
        // The number in the message tells which step failed, since all of them share this line.
        EXPECT_EQ(Rows(), step.Rows) << "step " << n;
        EXPECT_EQ(Sets->SubSortColumns().size(), step.SubColumns) << "step " << n;
        ++n;
    }
}

TEST_F(SortSetsTest, KeptSetsAreNamedSelectedAndDeleted)
{
    EXPECT_FALSE(Sets->SaveSubSortColumns()) << "nothing to keep without secondary columns";
    // Three clicks build the set: the name upwards, then the place added upwards and turned
    // downwards by the second Shift click.
    Sets->HeaderClick(0, Qt::NoModifier);
    Sets->HeaderClick(1, Qt::ShiftModifier);
    Sets->HeaderClick(1, Qt::ShiftModifier);
    ASSERT_TRUE(Sets->SaveSubSortColumns());
    EXPECT_FALSE(Sets->SaveSubSortColumns()) << "the same set is kept once";
    EXPECT_EQ(Sets->SortSubsetString(Sets->Registry().at(0)),
              QStringLiteral("Name aufsteigend, Ort absteigend"));
    // A set without columns gives an empty text.
    EXPECT_EQ(Sets->SortSubsetString({}), QString());

    // Sorting by age alone drops the secondary column, so the selection that follows has to bring
    // back the main column, its direction and the place.
    Sets->HeaderClick(2, Qt::NoModifier);
    Sets->HeaderClick(2, Qt::NoModifier);
    ASSERT_TRUE(Sets->SelectSubSortColumns(0));
    EXPECT_EQ(Sets->sortColumn(), 0);
    EXPECT_EQ(Sets->sortOrder(), Qt::AscendingOrder);
    EXPECT_EQ(Sets->LastSubSortColumnsIndex(), 0);
    // Place runs downwards, so Kiel comes before Bonn within each name. The two "Koch Bonn" rows
    // tie and keep the model's order, 50 before 35.
    EXPECT_EQ(Rows(), (QStringList{"Braun Kiel 20", "Braun Bonn 30", "Koch Kiel 40", "Koch Bonn 50",
                                   "Koch Bonn 35"}));
    // One set is kept, so index 1 is out of range and is refused.
    EXPECT_FALSE(Sets->SelectSubSortColumns(1));
    ASSERT_TRUE(Sets->DeleteSubSortColumns(0));
    EXPECT_TRUE(Sets->Registry().isEmpty());
    // Deleting the set in use also forgets it as the last one selected.
    EXPECT_EQ(Sets->LastSubSortColumnsIndex(), -1);
    EXPECT_FALSE(Sets->DeleteSubSortColumns(0));
}

TEST_F(SortSetsTest, TheHeaderMarksSecondaryColumnsAndTheSortMenuActsOnTheSets)
{
    // Refills the menu and returns its texts, with " (aus)" after a disabled entry. The menu shows
    // the state at the time of filling, so it has to be filled again after each change that a test
    // wants to see. Separators are left out of the result but still count in the menu's actions().
    auto menuOf = [&](QMenu& Menu) {
        Menu.clear();
        FillSortMenu(&Menu, Sets);
        QStringList entries;
        for (QAction* a : Menu.actions())
            if (!a->isSeparator())
                entries << a->text() + (a->isEnabled() ? "" : " (aus)");
        return entries;
    };
    QMenu menu;
    EXPECT_EQ(menuOf(menu),
              (QStringList{"Sortierung ausschalten (aus)", "Sortierung merken (aus)",
                           "Gemerkte Sortierung anwenden (aus)", "Gemerkte Sortierung löschen (aus)"}));

    Sets->HeaderClick(0, Qt::NoModifier);
    Sets->HeaderClick(2, Qt::ShiftModifier);
    // The icon marks secondary columns; the main column is shown by the header's sort indicator
    // instead.
    EXPECT_TRUE(Sets->headerData(2, Qt::Horizontal, Qt::DecorationRole).value<QIcon>().isNull() == false);
    EXPECT_FALSE(Sets->headerData(1, Qt::Horizontal, Qt::DecorationRole).isValid());
    EXPECT_EQ(Tree.header()->sortIndicatorSection(), 0);
    Tree.resize(360, 160);
    ClientShots::Save(Tree, QStringLiteral("tree-sort-sets"));

    EXPECT_EQ(menuOf(menu),
              (QStringList{"Sortierung ausschalten", "Sortierung merken",
                           "Gemerkte Sortierung anwenden (aus)", "Gemerkte Sortierung löschen (aus)"}));
    // Position 2, although the entry is second in the list of texts: the separator at position 1
    // counts here.
    menu.actions().at(2)->trigger(); // merken
    ASSERT_EQ(Sets->Registry().size(), 1);
    // The kept set appears in the submenu only after refilling.
    menuOf(menu);
    QMenu* choose = menu.actions().at(3)->menu();
    ASSERT_NE(choose, nullptr);
    ASSERT_EQ(choose->actions().size(), 1);
    EXPECT_EQ(choose->actions().at(0)->text(), QStringLiteral("Name aufsteigend, Alter aufsteigend"));

    menu.actions().at(0)->trigger(); // ausschalten
    EXPECT_EQ(Sets->sortColumn(), -1);
    EXPECT_FALSE(Sets->headerData(2, Qt::Horizontal, Qt::DecorationRole).isValid());
    EXPECT_FALSE(Tree.header()->isSortIndicatorShown());
    // The submenu comes from the last filling and is still valid here, as the menu is not refilled
    // until after the rows are checked.
    choose->actions().at(0)->trigger(); // the kept set again
    EXPECT_EQ(Sets->sortColumn(), 0);
    // Equal names are settled by age upwards: 20 and 30 for Braun, then 35, 40 and 50 for Koch.
    EXPECT_EQ(Rows(), (QStringList{"Braun Kiel 20", "Braun Bonn 30", "Koch Bonn 35", "Koch Kiel 40",
                                   "Koch Bonn 50"}));
    menuOf(menu);
    menu.actions().at(4)->menu()->actions().at(0)->trigger(); // löschen
    EXPECT_TRUE(Sets->Registry().isEmpty());
}

TEST_F(TVJobsTest, InstalledKeysAndRowColours)
{
    InstallTreeKeys(&Tree);
    // Sent to the tree itself this time, to show that the installed keys catch events without a
    // direct call of the handler.
    QKeyEvent event(QEvent::KeyPress, Qt::Key_7, Alt);
    QCoreApplication::sendEvent(&Tree, &event);
    EXPECT_FALSE(Tree.isExpanded(Model.index(0, 0)));
    // Unfolds the tree again so that the picture has enough rows to show both colours.
    Tree.expandAll();

    EXPECT_EQ(AlternateRowColor(1), QColor(255, 255, 240));
    EXPECT_EQ(AlternateRowColor(2), QColor(235, 252, 251));
    SetAlternateRowColors(&Tree, true);
    EXPECT_TRUE(Tree.alternatingRowColors());
    ClientShots::Save(Tree, QStringLiteral("tree-alternate-rows"));
}

} // namespace

namespace {

TEST(TreeSearchTest, TypedTextComparesWithTheStartOfTheCellIgnoringCase)
{
    // Result is the sign of the comparison: 0 for a match, 1 when the typed text sorts after the
    // cell and -1 when it sorts before it or the cell is empty.
    struct TCase
    {
        const char* Cell;
        const char* Search;
        int Result;
    };
    const TCase cases[] = {
        {"Müller", "mü", 0}, {"Müller", "MÜLLER", 0}, {"Mü", "Müller", 0}, // over the shorter length
        {"Meier", "mü", 1},  {"Zander", "mü", -1},    {"", "a", -1},       // an empty cell never matches
        {"Adler", "", 0},
    };
    for (const TCase& c : cases) {
        const int result = CompareIncrementalSearch(QString::fromUtf8(c.Cell), QString::fromUtf8(c.Search));
        // Reduces the result to its sign, as the amount carries no meaning: 5 gives 1 - 0 = 1, and
        // -3 gives 0 - 1 = -1.
        EXPECT_EQ((result > 0) - (result < 0), c.Result) << c.Cell << " / " << c.Search;
    }
}

// A flat list of practices: name, place, state; the first cell current.
class TreeDefaultEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Model.setHorizontalHeaderLabels(
            {QStringLiteral("Name"), QStringLiteral("Ort"), QStringLiteral("Status")});
        for (const char* name : {"Adler", "Meier", "Müller", "Zander"})
            Model.appendRow({new QStandardItem(QString::fromUtf8(name)),
                             new QStandardItem(QStringLiteral("Kiel")),
                             new QStandardItem(QStringLiteral("offen"))});
        Tree.setModel(&Model);
        Tree.setRootIsDecorated(false);
        // A double click opens the row's editor window, not the cell.
        Tree.setEditTriggers(QAbstractItemView::NoEditTriggers);
        Tree.resize(320, 200);
        Tree.show();
        Tree.activateWindow();
        // Focus and key handling depend on an active window, and activation comes from the window
        // system with a delay.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Tree));
        Tree.setFocus();
        Tree.setCurrentIndex(Model.index(0, 0));
        // What is typed adds up however slow the machine is.
        Interval = QApplication::keyboardInputInterval();
        QApplication::setKeyboardInputInterval(3600 * 1000);
    }
    // The interval belongs to the whole application, so it is put back for the tests that follow.
    void TearDown() override { QApplication::setKeyboardInputInterval(Interval); }

    // Switches on all the handlers used here and leaves the incremental search to the caller,
    // since typing either searches or edits. Both callbacks merely count, and they refer to the
    // fixture.
    TDefaultEvents Events(bool Search)
    {
        TDefaultEvents events;
        events.OnSetActions = [this](QTreeView*) { ++SetActions; };
        events.OnactEdit = [this](QTreeView*) { ++Edits; };
        events.WantOnDblClick = events.WantOnFocusChanged = events.WantOnKeyDown = events.WantOnKeyPress =
            true;
        events.WantOnKeyUp = events.WantOnMouseUp = true;
        events.WantOnIncrementalSearch = Search;
        return events;
    }
    // Types the text into the tree as the keyboard does, one key per character.
    void Type(const QString& Text)
    {
        for (const QChar c : Text) {
            // Qt's codes for these keys equal the capital letter's character code: "m" gives 77,
            // which is Key_M, and "ü" gives Key_Udiaeresis.
            const int key = c.toUpper().unicode();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&Tree, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&Tree, &release);
        }
    }
    // Finds the open cell editor, or null when there is none. A closed editor can remain a child
    // of the viewport until its deferred deletion, so hidden ones are skipped.
    QLineEdit* Editor() const
    {
        for (QLineEdit* editor : Tree.viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }

    QStandardItemModel Model;
    QTreeView Tree;
    int SetActions = 0;
    int Edits = 0;
    int Interval = 0;
};

TEST_F(TreeDefaultEventsTest, WithIncrementalSearchTypingFindsARowInTheCurrentColumn)
{
    SetDefaultEvents(&Tree, Events(true));
    EXPECT_TRUE(IncrementalSearch(&Tree));
    Type(QStringLiteral("mü"));
    EXPECT_EQ(Tree.currentIndex(), Model.index(2, 0)) << "Meier for m, then Müller for mü";
    // Typing went to the search, so no cell may have been opened for editing.
    EXPECT_EQ(Editor(), nullptr);
    // Adds to the text typed before, as the input interval set in SetUp has not run out.
    Type(QStringLiteral("x"));
    EXPECT_EQ(Tree.currentIndex(), Model.index(2, 0)) << "no row starts with müx";
}

TEST_F(TreeDefaultEventsTest, WithoutIncrementalSearchTypingEditsTheCurrentCell)
{
    // SetUp has switched off the view's own edit triggers, so an editor that opens comes from the
    // handlers installed here.
    SetDefaultEvents(&Tree, Events(false));
    EXPECT_FALSE(IncrementalSearch(&Tree));
    struct TCase
    {
        int Column;
        Qt::Key Key;
        const char* Text;
        bool Edits;
    };
    const TCase cases[] = {
        {0, Qt::Key_K, "k", true},           {2, Qt::Key_O, "O", true},  {0, Qt::Key_Odiaeresis, "ö", true},
        {0, Qt::Key_5, "5", true},           {1, Qt::Key_M, "m", false}, // column 1 is not typed into
        {0, Qt::Key_NumberSign, "#", false},                             // not a character of the set
    };
    for (const TCase& c : cases) {
        // Every case starts again from row 1, in the column the case names.
        Tree.setCurrentIndex(Model.index(1, c.Column));
        QKeyEvent typed(QEvent::KeyPress, c.Key, Qt::NoModifier, QString::fromUtf8(c.Text));
        QApplication::sendEvent(&Tree, &typed);
        QLineEdit* editor = Editor();
        EXPECT_EQ(editor != nullptr, c.Edits) << c.Text;
        if (editor) {
            EXPECT_EQ(editor->text(), QString::fromUtf8(c.Text)) << "the character starts the new text";
            QTest::keyClick(editor, Qt::Key_Escape);
            // An editor is deleted later rather than at once. Without a running event loop that
            // deletion has to be carried out by hand before the next case looks for an editor.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(Editor(), nullptr);
            EXPECT_EQ(Model.index(1, c.Column).data().toString(),
                      c.Column == 0 ? QStringLiteral("Meier") : QStringLiteral("offen"))
                << "Escape keeps the cell as it was";
            // The focus was in the editor; the tree needs it back for the next key.
            Tree.setFocus();
        }
        EXPECT_EQ(Tree.currentIndex(), Model.index(1, c.Column)) << c.Text << ": typing does not search";
    }
}

TEST_F(TreeDefaultEventsTest, EnterAndDoubleClickEditTheRowKeysAndClicksUpdateTheActions)
{
    SetDefaultEvents(&Tree, Events(true));
    QTest::keyClick(&Tree, Qt::Key_Return);
    EXPECT_EQ(Edits, 1);
    const QPoint cell = Tree.visualRect(Model.index(1, 0)).center();
    // The single click does not edit: click and double click together raise the count by one.
    QTest::mouseClick(Tree.viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(Tree.viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(Edits, 2);

    // The keys and clicks so far may have counted too, so the counter starts afresh.
    SetActions = 0;
    Tree.setCurrentIndex(Model.index(3, 0));
    EXPECT_EQ(SetActions, 1) << "a new current row";
    // A release without a press leaves the current row alone, so the one more call comes from the
    // key-up handler.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(&Tree, &release);
    EXPECT_EQ(SetActions, 2);
    QTest::mouseRelease(Tree.viewport(), Qt::LeftButton, {}, cell);
    // A lower bound, because the test does not fix how often a mouse release calls the handler.
    EXPECT_GE(SetActions, 3);

    const int width = Tree.columnWidth(0);
    QTest::keyClick(&Tree, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(Tree.columnWidth(0), width + 2) << "the key commands";
    // A null tree has to be tolerated; the call just has to return.
    SetDefaultEvents(nullptr, Events(true));
}

TEST(TreeFixedColumnTest, TheFirstVisibleColumnStaysWhileTheOthersScrollSideways)
{
    QStandardItemModel model;
    model.setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Ort"), QStringLiteral("Status"), QStringLiteral("Datum")});
    // Thirty rows and four columns of 150 overflow the 320 by 200 view in both directions, so both
    // scroll bars have a range to move in.
    for (int r = 0; r < 30; ++r)
        model.appendRow(
            {new QStandardItem(QStringLiteral("Praxis %1").arg(r)), new QStandardItem(QStringLiteral("Kiel")),
             new QStandardItem(QStringLiteral("offen")), new QStandardItem(QStringLiteral("09.12.2026"))});
    QTreeView tree;
    tree.setModel(&model);
    tree.setRootIsDecorated(false);
    tree.header()->setStretchLastSection(false);
    for (int c = 0; c < 4; ++c)
        tree.setColumnWidth(c, 150);
    tree.resize(320, 200);
    tree.show();
    // The positions and widths checked below need a window that is really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));

    EXPECT_FALSE(FixedColumn(&tree));
    SetFixedColumn(true, &tree);
    EXPECT_TRUE(FixedColumn(&tree));
    // The fixed column is a second tree view lying over the first, with all but one column hidden.
    QTreeView* fixed = FixedColumnView(&tree);
    ASSERT_NE(fixed, nullptr);
    EXPECT_TRUE(fixed->isVisible());
    EXPECT_FALSE(fixed->isColumnHidden(0));
    EXPECT_TRUE(fixed->isColumnHidden(1));
    EXPECT_EQ(fixed->width(), 150);
    // It begins right inside the tree's frame and is as wide as the column it covers.
    EXPECT_EQ(fixed->x(), tree.frameWidth());

    tree.horizontalScrollBar()->setValue(tree.horizontalScrollBar()->maximum());
    tree.verticalScrollBar()->setValue(10);
    QCoreApplication::processEvents();
    EXPECT_EQ(fixed->x(), tree.frameWidth()) << "the fixed column does not scroll sideways";
    EXPECT_EQ(fixed->verticalScrollBar()->value(), 10) << "but down with the rows";
    // Compares the rows at the same height in both views; if they scrolled apart, the names would
    // stand beside the wrong data.
    EXPECT_EQ(fixed->indexAt(QPoint(10, 5)).row(), tree.indexAt(QPoint(200, 5)).row());
    ClientShots::Save(tree, QStringLiteral("tree-fixed-column"));

    // A new width of the covered column has to reach the second view, or it would overlap the next
    // column.
    tree.header()->resizeSection(0, 120);
    EXPECT_EQ(fixed->width(), 120);

    // The first visible column is the one that stays.
    tree.setColumnHidden(0, true);
    SetFixedColumn(true, &tree);
    // Fetched again, so that the test does not count on the earlier view outliving the second
    // call.
    fixed = FixedColumnView(&tree);
    ASSERT_NE(fixed, nullptr);
    EXPECT_FALSE(fixed->isColumnHidden(1));
    EXPECT_TRUE(fixed->isColumnHidden(0));

    SetFixedColumn(false, &tree);
    EXPECT_EQ(FixedColumnView(&tree), nullptr);
    EXPECT_FALSE(FixedColumn(&tree));
}

} // namespace

namespace {

// A flat list: name, place, status.
class TreeColumnsTest : public ::testing::Test
{
protected:
    // "Kiel" occurs twice and not in neighbouring rows, so grouping by place has to gather rows
    // from apart.
    void SetUp() override
    {
        Model.setHorizontalHeaderLabels(
            {QStringLiteral("Name"), QStringLiteral("Ort"), QStringLiteral("Status")});
        for (const auto& [name, place] : {std::pair{"Adler", "Kiel"}, std::pair{"Meier", "Bonn"},
                                          std::pair{"Müller", "Kiel"}, std::pair{"Zander", "Ulm"}})
            Model.appendRow({new QStandardItem(QString::fromUtf8(name)),
                             new QStandardItem(QString::fromUtf8(place)),
                             new QStandardItem(QStringLiteral("offen"))});
        Tree.setModel(&Model);
        Tree.header()->setStretchLastSection(false);
        Tree.resize(400, 240);
    }
    // Top-level texts of column 0, with each group's rows after its group row.
    QStringList Shown() const
    {
        QStringList texts;
        // Asks the tree for its model, because grouping puts another one in place of the
        // fixture's. Ungrouped rows have no children, so the same loop serves both states.
        const QAbstractItemModel* model = Tree.model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex top = model->index(row, 0);
            texts << top.data().toString();
            for (int child = 0; child < model->rowCount(top); ++child)
                texts << QStringLiteral("  ") + model->index(child, 0, top).data().toString();
        }
        return texts;
    }
    // Looks an entry up by its exact text and returns null when it is missing, so the tests do not
    // depend on positions in the menu.
    QAction* Entry(QMenu& Menu, const QString& Text)
    {
        for (QAction* action : Menu.actions())
            if (action->text() == Text)
                return action;
        return nullptr;
    }

    QStandardItemModel Model;
    QTreeView Tree;
};

} // namespace

TEST_F(TreeColumnsTest, GroupingByAColumnPutsTheRowsUnderTheirTextAndFollowsTheModel)
{
    // Collects the column of every call, to be compared as a whole at the end.
    QList<int> filled;
    SetOnFillTv(&Tree, [&](QTreeView* T, int Column) {
        EXPECT_EQ(T, &Tree);
        filled << Column;
    });
    EXPECT_EQ(ActiveGroupColumn(&Tree), -1);
    GroupColumnClick(&Tree, 1);
    EXPECT_EQ(ActiveGroupColumn(&Tree), 1);
    // Groups stand in the order in which their texts first occur, not by alphabet, and each
    // carries its number of rows.
    EXPECT_EQ(Shown(),
              QStringList({"Kiel (2)", "  Adler", "  Müller", "Bonn (1)", "  Meier", "Ulm (1)", "  Zander"}));
    EXPECT_TRUE(Tree.isExpanded(Tree.model()->index(0, 0)));

    // A row of the group maps to its model row, and an edit goes through.
    const QModelIndex mueller = Tree.model()->index(1, 2, Tree.model()->index(0, 0));
    ASSERT_TRUE(Tree.model()->setData(mueller, QStringLiteral("fertig")));
    // Row 1 of the "Kiel" group is "Müller", which is row 2 of the model.
    EXPECT_EQ(Model.item(2, 2)->text(), QStringLiteral("fertig"));
    EXPECT_FALSE(Tree.model()->flags(Tree.model()->index(0, 0)) & Qt::ItemIsSelectable) << "a group row";

    // The model changes: the groups follow.
    Model.item(3, 1)->setText(QStringLiteral("Bonn"));
    // "Zander" was the last row in "Ulm" and has moved to "Bonn"; the new row opens "Ulm" again,
    // at the end.
    Model.appendRow({new QStandardItem(QStringLiteral("Neu")), new QStandardItem(QStringLiteral("Ulm")),
                     new QStandardItem});
    EXPECT_EQ(Shown(), QStringList({"Kiel (2)", "  Adler", "  Müller", "Bonn (2)", "  Meier", "  Zander",
                                    "Ulm (1)", "  Neu"}));

    // Another column regroups; the same column again switches it off.
    GroupColumnClick(&Tree, 2);
    // The new row has no status, so its group has an empty text and shows just " (1)".
    EXPECT_EQ(Shown(), QStringList({"offen (3)", "  Adler", "  Meier", "  Zander", "fertig (1)", "  Müller",
                                    " (1)", "  Neu"}));
    GroupColumnClick(&Tree, 2);
    EXPECT_EQ(ActiveGroupColumn(&Tree), -1);
    EXPECT_EQ(Shown(), QStringList({"Adler", "Meier", "Müller", "Zander", "Neu"}));
    // One call for each click, with -1 for switching off; the edits of the model in between add
    // none.
    EXPECT_EQ(filled, QList<int>({1, 2, -1}));
}

TEST_F(TreeColumnsTest, TheColumnMenuShowsAndHidesColumnsAndGroups)
{
    QMenu menu;
    FillColumnsMenu(&menu, &Tree, 1);
    QAction* columnsEntry = Entry(menu, QStringLiteral("Spalten ein-/ausblenden"));
    ASSERT_NE(columnsEntry, nullptr);
    ASSERT_NE(columnsEntry->menu(), nullptr);
    // One checkable entry for each column, in the header's order and checked while the column is
    // shown.
    const QList<QAction*> columns = columnsEntry->menu()->actions();
    ASSERT_EQ(columns.size(), 3);
    EXPECT_EQ(columns[1]->text(), QStringLiteral("Ort"));
    EXPECT_TRUE(columns[1]->isChecked());
    columns[1]->trigger();
    EXPECT_TRUE(Tree.header()->isSectionHidden(1));
    columns[2]->trigger();
    EXPECT_TRUE(Tree.header()->isSectionHidden(2));

    // The last column shown cannot go.
    QMenu again;
    // Filled anew because the entries take their state when the menu is built.
    FillColumnsMenu(&again, &Tree, 0);
    const QList<QAction*> now = Entry(again, QStringLiteral("Spalten ein-/ausblenden"))->menu()->actions();
    EXPECT_FALSE(now[0]->isEnabled());
    EXPECT_TRUE(now[1]->isEnabled());
    now[1]->trigger();
    EXPECT_FALSE(Tree.header()->isSectionHidden(1));

    QAction* group = Entry(menu, QStringLiteral("Nach dieser Spalte gruppieren (Strg+Alt+G)"));
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isEnabled());
    EXPECT_FALSE(group->isChecked());
    // The first menu was filled for column 1 and keeps that column, although another menu has
    // since been filled for column 0.
    group->trigger();
    EXPECT_EQ(ActiveGroupColumn(&Tree), 1);
    QMenu grouped;
    FillColumnsMenu(&grouped, &Tree, 1);
    EXPECT_TRUE(Entry(grouped, QStringLiteral("Nach dieser Spalte gruppieren (Strg+Alt+G)"))->isChecked());

    // A list of one row has nothing to group.
    QStandardItemModel one;
    one.appendRow(new QStandardItem(QStringLiteral("allein")));
    QTreeView single;
    single.setModel(&one);
    QMenu lone;
    FillColumnsMenu(&lone, &single, 0);
    EXPECT_FALSE(Entry(lone, QStringLiteral("Nach dieser Spalte gruppieren (Strg+Alt+G)"))->isEnabled());

    // With sort sets the sort entries follow.
    QTreeView sorted;
    QStandardItemModel rows;
    rows.appendRow(new QStandardItem(QStringLiteral("a")));
    sorted.setModel(&rows);
    // Has to come before the menu is filled, as the sort entries appear only for a tree with sort
    // sets.
    InstallSortSets(&sorted);
    QMenu withSort;
    FillColumnsMenu(&withSort, &sorted, 0);
    EXPECT_NE(Entry(withSort, QStringLiteral("Sortierung ausschalten")), nullptr);
}

TEST_F(TreeColumnsTest, CtrlAltGGroupsByTheCurrentColumn)
{
    // The key has no column of its own to name, so it takes that of the current cell.
    Tree.setCurrentIndex(Model.index(0, 1));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(HandleTreeKeyDown(&Tree, &key));
    EXPECT_EQ(ActiveGroupColumn(&Tree), 1);
}

TEST_F(TreeColumnsTest, GroupingKeepsTheFocusHandlerAndTheFixedColumnOnTheGroupedRows)
{
    int setActions = 0;
    TDefaultEvents events;
    events.OnSetActions = [&](QTreeView*) { ++setActions; };
    events.WantOnFocusChanged = true;
    SetDefaultEvents(&Tree, events);
    // Handler and fixed column are set up before grouping, so both have to be carried over when
    // the tree gets another model.
    SetFixedColumn(true, &Tree);
    GroupColumnClick(&Tree, 1);

    // The grouped model has a selection model of its own.
    const QModelIndex kiel = Tree.model()->index(0, 0);
    // Row 1 of the "Kiel" group. The count of 1 also shows that the grouping itself did not call
    // the handler.
    Tree.setCurrentIndex(Tree.model()->index(1, 0, kiel));
    EXPECT_EQ(setActions, 1) << "the focus handler follows the new selection model";

    QTreeView* fixed = FixedColumnView(&Tree);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->model(), Tree.model());
    // With a shared selection model, a selected row is marked across both views.
    EXPECT_EQ(fixed->selectionModel(), Tree.selectionModel());
    EXPECT_EQ(fixed->model()->rowCount(), 3) << "the three group rows, not the four ungrouped ones";
    // Each view keeps its own record of expanded rows, so sharing the model does not open the
    // groups in the second one.
    EXPECT_TRUE(fixed->isExpanded(kiel));

    // Regrouping keeps both on the rows shown.
    GroupColumnClick(&Tree, 1);
    Tree.setCurrentIndex(Tree.model()->index(2, 0));
    EXPECT_EQ(setActions, 2);
    ASSERT_NE(FixedColumnView(&Tree), nullptr);
    // The second click on the same column ended the grouping, so the four plain rows are back.
    EXPECT_EQ(FixedColumnView(&Tree)->model()->rowCount(), 4);
    EXPECT_EQ(FixedColumnView(&Tree)->selectionModel(), Tree.selectionModel());
}

TEST_F(TreeColumnsTest, AutoFitFitsTheClickedOrTheColumnBeforeOrAllWithCtrl)
{
    // Long texts in columns 0 and 1 make a fitted width clearly larger than 100, while 40 marks a
    // column left untouched.
    Model.item(1, 0)->setText(QStringLiteral("Ein sehr langer Name, der nicht in die Spalte passt"));
    Model.item(1, 1)->setText(QStringLiteral("Ein sehr langer Ort, der auch nicht passt"));
    for (int column = 0; column < 3; ++column)
        Tree.setColumnWidth(column, 40);
    QHeaderView* header = Tree.header();
    // Right edge in the header's visible coordinates: with all widths at 40, column 1 starts at 40
    // and ends at 80, so the first click falls on 78.
    auto rightEdge = [&](int Column) {
        return header->sectionViewportPosition(Column) + header->sectionSize(Column);
    };

    // On the right edge of column 1: column 1.
    AutoFitHeaderColumn(&Tree, 1, rightEdge(1) - 2, Qt::NoModifier);
    EXPECT_GT(Tree.columnWidth(1), 100);
    EXPECT_EQ(Tree.columnWidth(0), 40);
    // Near the left edge of column 1: the column before it.
    Tree.setColumnWidth(1, 40);
    // The click is 2 pixels inside column 1, but it belongs to the border shared with column 0.
    AutoFitHeaderColumn(&Tree, 1, header->sectionViewportPosition(1) + 2, Qt::NoModifier);
    EXPECT_GT(Tree.columnWidth(0), 100);
    EXPECT_EQ(Tree.columnWidth(1), 40);
    // With Ctrl: every column.
    Tree.setColumnWidth(0, 40);
    AutoFitHeaderColumn(&Tree, 2, rightEdge(2), Qt::ControlModifier);
    EXPECT_GT(Tree.columnWidth(0), 100);
    EXPECT_GT(Tree.columnWidth(1), 100);
    // A column the header does not have changes nothing.
    Tree.setColumnWidth(0, 40);
    // Ctrl would fit every column, but the unknown column is turned down first. A null tree is
    // accepted as well.
    AutoFitHeaderColumn(&Tree, 7, 0, Qt::ControlModifier);
    AutoFitHeaderColumn(nullptr, 0, 0);
    EXPECT_EQ(Tree.columnWidth(0), 40);
}

TEST_F(TVJobsTest, VisibleOnlySearchLeavesOutRowsBelowOthers)
{
    const QModelIndex nord = Model.index(0, 0);
    const QModelIndex auftrag = Model.index(0, 0, nord);
    // Without the setting, a row below another matches like any other.
    EXPECT_EQ(CompareIncrementalSearch(&Tree, auftrag, QStringLiteral("auf")), 0);
    SetSearchVisibleOnly(&Tree, true);
    EXPECT_TRUE(SearchVisibleOnly(&Tree));
    // SetUp has expanded the tree, so "Auftrag 1" is not folded away; it is left out because it
    // has a parent.
    EXPECT_EQ(CompareIncrementalSearch(&Tree, auftrag, QStringLiteral("auf")), -1);
    EXPECT_EQ(CompareIncrementalSearch(&Tree, nord, QStringLiteral("labor")), 0);
}
