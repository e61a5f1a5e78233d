// The list control: selection with the mouse and keys, paging, sorting by the
// captions, columns, and a table reload while the list shows it.
#include "client/ui/ImageControlsUtils.h"
#include "client/ui/InfoPanelsUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "platform/CodePage.h"
#include "tests/client/ClientShots.h"
#include "tests/support/ListIndexErrorCheck.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr int Rows = 12;

class MultiListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* names[Rows] = {"Schulz", "Becker", "Wagner",  "Hoffmann", "Koch",       "Richter",
                                   "Klein",  "Wolf",   "Neumann", "Braun",    "Zimmermann", "Kr\xFCger"};
        for (int i = 0; i < Rows; ++i) {
            TPatient* p = Patienten.Add();
            p->SetAISID(QByteArray::number(1000 + i));
            p->SetVorname(i % 2 ? "Anna" : "J\xFCrgen");
            p->SetNachname(names[i]);
        }
        Patienten.GetItem(4)->SetUserColor(0xCCFFCC); // a row of its own colour (blue-green-red)
        Model.SetColumns(
            {{QStringLiteral("Pnr"), QStringLiteral("Patientennummer"), "AISID", Qt::AlignLeft, 70},
             {QStringLiteral("Vorname"), {}, "Vorname", Qt::AlignLeft, 140},
             {QStringLiteral("Nachname"), {}, "Nachname", Qt::AlignLeft, 160, true},
             {QStringLiteral("Titel"), {}, "Titel", Qt::AlignLeft, 80}});
        Model.SetSecondLine([](const TVisibleCollectionItem& Row, const TListColumn& Column) {
            return Column.PropertyName == "Vorname" ? QStringLiteral("Aufträge: 0  Befunde: 0 (") +
                                                          CodePage::AnsiToUnicode(Row.ID().left(4)) + u')'
                                                    : QString();
        });
        Frame.resize(800, 560);
        auto* layout = new QVBoxLayout(&Frame);
        Search = new QLineEdit(&Frame);
        List = new TMultiList(&Frame, &Model);
        layout->addWidget(Search);
        layout->addWidget(List);
        Frame.show();
        // The viewport 500 high, as the lists' scroll boxes are.
        List->setFixedHeight(List->height() + 500 - List->viewport()->height());
        QApplication::processEvents();
        List->SetSort(-1, SortDirectionAscending);
        List->setFocus();
    }

    void Click(int Row, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
    {
        List->scrollTo(Model.index(Row, 0));
        QTest::mouseClick(List->viewport(), Qt::LeftButton, Modifiers,
                          QPoint(40, List->rowViewportPosition(Row) + TMultiList::RowHeight / 2));
    }

    void ClickCaption(int Logical)
    {
        QHeaderView* header = List->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(Logical) + 10, header->height() / 2));
    }

    QStringList Nachnamen() const
    {
        QStringList texts;
        for (int r = 0; r < Model.rowCount(); ++r)
            texts << Model.index(r, 2).data().toString();
        return texts;
    }

    TPatienten Patienten;
    TTableListModel Model{&Patienten};
    QWidget Frame;
    QLineEdit* Search = nullptr;
    TMultiList* List = nullptr;
};

struct TClick
{
    int Row;
    Qt::KeyboardModifiers Modifiers = Qt::NoModifier;
};

struct TKey
{
    int Key;
    Qt::KeyboardModifiers Modifiers = Qt::NoModifier;
};

struct TSelectionCase
{
    const char* Name;
    std::vector<TClick> Clicks;
    std::vector<TKey> Keys;
    QList<int> Selected;
    int Current;
};

class MultiListSelectionTest : public MultiListTest, public ::testing::WithParamInterface<TSelectionCase>
{
};

TEST_P(MultiListSelectionTest, ClicksAndKeysLeaveTheseRowsSelected)
{
    QSignalSpy focus(List, &TMultiList::FocusChanged);
    for (const TClick& click : GetParam().Clicks)
        Click(click.Row, click.Modifiers);
    for (const TKey& key : GetParam().Keys)
        QTest::keyClick(List, Qt::Key(key.Key), key.Modifiers);
    EXPECT_EQ(List->SelectedRows(), GetParam().Selected);
    EXPECT_EQ(List->CurrentRow(), GetParam().Current);
    // Every arrow and page key reports the current row, also when it stays.
    int moves = 0;
    for (const TKey& key : GetParam().Keys)
        moves += key.Key != Qt::Key_A ? 1 : 0;
    EXPECT_EQ(focus.count(), moves);
}

const Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiListSelectionTest,
    ::testing::Values(
        // A fresh list has nothing chosen and no current row: no key and
        // no button acts on a row nobody picked.
        TSelectionCase{"Refill", {}, {}, {}, -1}, TSelectionCase{"PlainClick", {{3}}, {}, {3}, 3},
        TSelectionCase{"ShiftFromTheSelectedRow", {{2}, {5, Shift}}, {}, {2, 3, 4, 5}, 5},
        TSelectionCase{"PlainClickAfterShift", {{2}, {5, Shift}, {3}}, {}, {3}, 3},
        // Shift starts at the first other selected row; earlier selections stay.
        TSelectionCase{"ShiftKeepsEarlierSelections", {{6}, {2, Ctrl}, {4, Shift}}, {}, {2, 3, 4, 6}, 4},
        TSelectionCase{"ShiftFromAboveAfterCtrl", {{1}, {4, Ctrl}, {6, Shift}}, {}, {1, 2, 3, 4, 5, 6}, 6},
        TSelectionCase{"ShiftWithNothingElseSelected", {{2}, {2, Ctrl}, {4, Shift}}, {}, {4}, 4},
        TSelectionCase{"CtrlAdds", {{1}, {3, Ctrl}}, {}, {1, 3}, 3},
        TSelectionCase{"CtrlOnTheOnlySelectedRow", {{3}, {3, Ctrl}}, {}, {}, -1},
        // The first arrow key in a fresh list chooses its first row.
        TSelectionCase{"Down", {}, {{Qt::Key_Down}}, {0}, 0},
        TSelectionCase{"DownTwice", {}, {{Qt::Key_Down}, {Qt::Key_Down}}, {1}, 1},
        TSelectionCase{"DownWithShiftAdds", {{0}}, {{Qt::Key_Down, Shift}}, {0, 1}, 1},
        TSelectionCase{"UpWithCtrlAdds", {{3}}, {{Qt::Key_Up, Ctrl}}, {2, 3}, 2},
        TSelectionCase{"UpOnTheFirstRow", {{0}}, {{Qt::Key_Up}}, {0}, 0},
        TSelectionCase{"DownOnTheLastRow", {{11}}, {{Qt::Key_Down}}, {11}, 11},
        TSelectionCase{"DownWithoutCurrentRow", {{3}, {3, Ctrl}}, {{Qt::Key_Down}}, {0}, 0},
        // 500 / 42 rounds to 12, less two: ten rows a page.
        TSelectionCase{"PageDown", {{1}, {2, Ctrl}}, {{Qt::Key_PageDown}}, {11}, 11},
        TSelectionCase{"PageDownFromTheTop", {{0}}, {{Qt::Key_PageDown}}, {10}, 10},
        TSelectionCase{
            "PageDownAndUp", {{0}}, {{Qt::Key_PageDown}, {Qt::Key_PageDown}, {Qt::Key_PageUp}}, {1}, 1},
        // Without current row paging starts at the first row, with rows 30
        // high: 17 less two, so to the last row.
        TSelectionCase{"PageDownWithoutCurrentRow", {{3}, {3, Ctrl}}, {{Qt::Key_PageDown}}, {11}, 11},
        TSelectionCase{"PageUpWithoutCurrentRow", {{3}, {3, Ctrl}}, {{Qt::Key_PageUp}}, {0}, 0},
        TSelectionCase{"CtrlA", {{5}}, {{Qt::Key_A, Ctrl}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 5}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Ctrl+A and a restored selection are one change each: a view reacting to
// every change (its buttons count the selected rows) would otherwise react
// once per row. Rows taken out of a whole selection stay out.
TEST_F(MultiListTest, SelectingManyRowsIsOneChange)
{
    QSignalSpy changes(List->selectionModel(), &QItemSelectionModel::selectionChanged);
    QTest::keyClick(List, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(List->SelectedRows().size(), Model.rowCount());
    Click(3, Qt::ControlModifier);
    Click(7, Qt::ControlModifier);
    EXPECT_EQ(List->SelectedRows(), QList<int>({0, 1, 2, 4, 5, 6, 8, 9, 10, 11}));

    List->ClearSelections();
    changes.clear();
    List->SelectRows({9, 2, 3, 4, 11, 3});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(List->SelectedRows(), QList<int>({2, 3, 4, 9, 11}));
    for (int row = 0; row < Model.rowCount(); ++row)
        EXPECT_EQ(List->IsRowSelected(row), QList<int>({2, 3, 4, 9, 11}).contains(row)) << row;
}

TEST_F(MultiListTest, EnterShowsTheCurrentRowAndDeleteAsksOnlyWhenThereAreRows)
{
    QSignalSpy show(List, &TMultiList::ShowRequested);
    QSignalSpy remove(List, &TMultiList::DeleteRequested);
    Click(4);
    QTest::keyClick(List, Qt::Key_Return);
    ASSERT_EQ(show.count(), 1);
    EXPECT_EQ(show.at(0).at(0).toInt(), 4);
    QTest::keyClick(List, Qt::Key_Delete);
    EXPECT_EQ(remove.count(), 1);

    // The keys are the list's: a Delete or Enter typed in the search field
    // deletes and opens nothing.
    Search->setFocus();
    QTest::keyClick(Search, Qt::Key_Delete);
    QTest::keyClick(Search, Qt::Key_Return);
    EXPECT_EQ(remove.count(), 1);
    EXPECT_EQ(show.count(), 1);

    Patienten.Clear();
    List->Refill();
    List->setFocus();
    QTest::keyClick(List, Qt::Key_Delete);
    QTest::keyClick(List, Qt::Key_Return);
    EXPECT_EQ(remove.count(), 1);
    EXPECT_EQ(show.count(), 1);
}

// The Delete key used to ask about the first row of a fresh list, which
// nobody had chosen: it asks only while rows are chosen.
TEST_F(MultiListTest, DeleteAsksOnlyAboutChosenRows)
{
    QSignalSpy remove(List, &TMultiList::DeleteRequested);
    QTest::keyClick(List, Qt::Key_Delete);
    EXPECT_EQ(remove.count(), 0) << "a fresh list";
    Click(2);
    Click(2, Qt::ControlModifier);
    QTest::keyClick(List, Qt::Key_Delete);
    EXPECT_EQ(remove.count(), 0) << "the only chosen row taken out again";
    Click(5);
    QTest::keyClick(List, Qt::Key_Delete);
    EXPECT_EQ(remove.count(), 1);
}

// A caption click sorts anew: the chosen rows and the current row stay with
// their rows, wherever the sort puts them.
TEST_F(MultiListTest, ASortKeepsTheChosenRowsChosen)
{
    Click(2);
    Click(7, Qt::ControlModifier);
    const QByteArray second = Model.IDOfRow(2);
    const QByteArray current = Model.IDOfRow(7);
    ClickCaption(2);
    ClickCaption(2);
    QList<int> chosen{Model.RowOfID(second), Model.RowOfID(current)};
    std::sort(chosen.begin(), chosen.end());
    EXPECT_EQ(List->SelectedRows(), chosen);
    EXPECT_EQ(Model.IDOfRow(List->CurrentRow()), current);
}

// A chosen row used to be the same faint grey as the row under the mouse:
// it is told apart from that row and from a row not chosen at a glance.
TEST_F(MultiListTest, AChosenRowLooksUnlikeTheHoveredAndThePlainRows)
{
    Click(1);
    const QPoint over(200, List->rowViewportPosition(3) + 30);
    QMouseEvent move(QEvent::MouseMove, over, List->viewport()->mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(List->viewport(), &move);
    const QImage shot = List->viewport()->grab().toImage();
    const auto at = [&](int X, int Row) { return shot.pixelColor(X, List->rowViewportPosition(Row) + 36); };
    const int x = List->columnViewportPosition(3) + 40; // the empty title column
    const QColor chosen = at(x, 1);
    const QColor hovered = at(x, 3);
    const QColor plain = at(x, 2);
    EXPECT_EQ(chosen, MyControlsUtils::ToColor(TMultiList::ChosenColor));
    // Apart by more than a shade: at least a sixth of the scale on one channel.
    const auto apart = [](const QColor& A, const QColor& B) {
        return std::max({std::abs(A.red() - B.red()), std::abs(A.green() - B.green()),
                         std::abs(A.blue() - B.blue())}) >= 40;
    };
    EXPECT_TRUE(apart(chosen, hovered)) << hovered.name().toStdString();
    EXPECT_TRUE(apart(chosen, plain)) << plain.name().toStdString();
    // The bar at its left marks it without the colours too.
    EXPECT_EQ(at(1, 1), MyControlsUtils::ToColor(TMultiList::ChosenBarColor));
    EXPECT_NE(at(1, 3), MyControlsUtils::ToColor(TMultiList::ChosenBarColor));
}

TEST_F(MultiListTest, ADisabledRowIgnoresTheMouseAndKeepsItsStateThroughARefill)
{
    QSignalSpy clicked(List, &TMultiList::RowClicked);
    QSignalSpy doubled(List, &TMultiList::RowDoubleClicked);
    QSignalSpy pressed(List, &TMultiList::RowMouseDown);
    Click(1);
    const QByteArray id = Model.index(3, 0).data(TTableListModel::IDRole).toByteArray();
    List->SetRowEnabled(id, false);
    EXPECT_FALSE(List->IsRowEnabled(3));
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
          Qt::KeyboardModifiers(Qt::ShiftModifier)})
        Click(3, modifiers);
    QTest::mouseDClick(List->viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(40, List->rowViewportPosition(3) + TMultiList::RowHeight / 2));
    EXPECT_EQ(List->SelectedRows(), QList<int>{1});
    EXPECT_EQ(List->CurrentRow(), 1);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(doubled.count(), 0);

    // Sorted anew the row sits elsewhere and is still disabled.
    List->SetSort(2, SortDirectionAscending);
    int moved = -1;
    for (int r = 0; r < Model.rowCount(); ++r)
        if (Model.index(r, 0).data(TTableListModel::IDRole).toByteArray() == id)
            moved = r;
    ASSERT_GE(moved, 0);
    EXPECT_FALSE(List->IsRowEnabled(moved));
    List->SetRowEnabled(id, true);
    Click(moved);
    EXPECT_EQ(List->SelectedRows(), QList<int>{moved});
}

TEST_F(MultiListTest, RowsAreCheckedLinedFoundAndInsertedByIdentifier)
{
    auto idOf = [&](int Row) { return Model.IDOfRow(Row); };
    List->SetRowChecked(idOf(1), true);
    List->SetRowChecked(idOf(3), true);
    List->SetRowChecked(idOf(5), true);
    List->SetRowChecked(idOf(5), false);
    EXPECT_EQ(List->CheckedCount(), 2);
    EXPECT_TRUE(List->IsRowChecked(3));
    EXPECT_FALSE(List->IsRowChecked(5));
    // Only the rows shown count; a row found again keeps its mark.
    const QByteArray hidden = idOf(3);
    Model.SetRowFilter([&](const TVisibleCollectionItem& Row) { return Row.ID() != hidden; });
    Model.Refresh();
    EXPECT_EQ(List->CheckedCount(), 1);
    Model.SetRowFilter({});
    Model.Refresh();
    EXPECT_EQ(List->CheckedCount(), 2);

    // The first column's text, ignoring case.
    EXPECT_EQ(List->MultiItemOfText(QStringLiteral("1003")), 3);
    EXPECT_EQ(List->MultiItemOfText(QStringLiteral("Becker")), -1) << "the first column only";

    // The line runs across the middle of its row only.
    List->AddLine(idOf(2));
    EXPECT_TRUE(List->HasLine(2));
    EXPECT_FALSE(List->HasLine(1));
    const QImage shot = List->viewport()->grab().toImage();
    const int x = List->columnViewportPosition(3) + 20; // the empty title column
    auto middle = [&](int Row) { return List->rowViewportPosition(Row) + List->rowHeight(Row) / 2; };
    EXPECT_EQ(shot.pixelColor(x, middle(2)), QColor(Qt::black));
    EXPECT_NE(shot.pixelColor(x, middle(1)), QColor(Qt::black));

    // A new row of the table at a place, shown there at once.
    TVisibleCollectionItem* row = List->InsertItem(2, "NEU");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Patienten.Count(), Rows + 1);
    EXPECT_EQ(idOf(2), QByteArray("NEU"));
    EXPECT_TRUE(List->HasLine(3)) << "the line stays with its row";
    {
        ListIndexErrorCheck::TExpected declared(1);
        EXPECT_EQ(List->InsertItem(Rows + 5, "WEIT"), nullptr);
    }
    EXPECT_EQ(Patienten.Count(), Rows + 1);
}

TEST_F(MultiListTest, TheListsDeleteIconFollowsTheMouseAtTheRowsEndAndDeletesThatRow)
{
    QByteArrayList deleted;
    List->InitialisizeDeleteService(13, [&](const QByteArray& ID) { deleted << ID; });
    ASSERT_NE(List->DeleteImage(), nullptr);
    EXPECT_TRUE(List->DeleteImage()->HoverRevealed());
    const int right = List->viewport()->width() - 10;
    struct TMove
    {
        int X;
        int Row;
        int YInRow;
        int IconRow; // where the icon is afterwards
    };
    const TMove moves[] = {
        {right, 2, 20, 2}, // at the row's end, at the icon's height
        {40, 5, 20, 2},    // elsewhere in a row: it stays
        {right, 5, 5, 2},  // above the icon's height: it stays
        {right, 5, 27, 2}, // below it: it stays
        {right, 5, 26, 5}, // the lowest point that moves it
    };
    for (const TMove& m : moves) {
        const QPoint at(m.X, List->rowViewportPosition(m.Row) + m.YInRow);
        QMouseEvent move(QEvent::MouseMove, at, List->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(List->viewport(), &move);
        EXPECT_EQ(List->DeleteRow(), m.IconRow) << m.Row << " " << m.YInRow;
    }
    EXPECT_EQ(List->DeleteImage()->y(), List->rowViewportPosition(5) + 13);
    QTest::mouseClick(List->DeleteImage(), Qt::LeftButton);
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted.first(), Model.index(5, 0).data(TTableListModel::IDRole).toByteArray());

    // A refill takes the icon off: no click can reach a row that went away.
    List->Refill();
    EXPECT_EQ(List->DeleteRow(), -1);
    EXPECT_FALSE(List->DeleteImage()->isVisible());
}

struct TSortCase
{
    const char* Name;
    std::vector<int> Captions; // logical columns clicked in order
    bool MoveNachnameFirst;
    int Column;
    TSortDirection Direction;
    const char* First;
};

class MultiListSortTest : public MultiListTest, public ::testing::WithParamInterface<TSortCase>
{
};

TEST_P(MultiListSortTest, ACaptionClickSwapsTheSameColumnAndKeepsTheDirectionForAnother)
{
    List->SetSort(2, SortDirectionAscending);
    if (GetParam().MoveNachnameFirst)
        List->horizontalHeader()->moveSection(2, 0);
    for (int column : GetParam().Captions)
        ClickCaption(column);
    EXPECT_EQ(Model.SortColumn(), GetParam().Column);
    EXPECT_EQ(Model.SortDirection(), GetParam().Direction);
    EXPECT_EQ(List->horizontalHeader()->sortIndicatorSection(), GetParam().Column);
    // Ascending: the dart pointing down (the first row is the smallest).
    EXPECT_EQ(List->SortImageName(), GetParam().Direction == SortDirectionAscending
                                         ? QStringLiteral("DartDown")
                                         : QStringLiteral("DartUp"));
    EXPECT_EQ(Model.index(0, 2).data().toString(), QString::fromUtf8(GetParam().First));
    EXPECT_EQ(List->CurrentRow(), -1) << "sorting chooses no row";
    EXPECT_TRUE(List->SelectedRows().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiListSortTest,
    ::testing::Values(TSortCase{"NoClick", {}, false, 2, SortDirectionAscending, "Becker"},
                      TSortCase{"SameColumn", {2}, false, 2, SortDirectionDescending, "Zimmermann"},
                      TSortCase{"SameColumnTwice", {2, 2}, false, 2, SortDirectionAscending, "Becker"},
                      TSortCase{"OtherColumn", {0}, false, 0, SortDirectionAscending, "Schulz"},
                      TSortCase{
                          "OtherColumnKeepsDescending", {2, 0}, false, 0, SortDirectionDescending, "Krüger"},
                      // The sort column stays with its column when it moves.
                      TSortCase{"MovedColumn", {2}, true, 2, SortDirectionDescending, "Zimmermann"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The arrow stands right of the sort column's caption text, inside the
// column, and is painted there; without a sort column there is none.
TEST_F(MultiListTest, TheSortArrowIsPaintedBesideTheSortColumnsCaption)
{
    QHeaderView* header = List->horizontalHeader();
    const auto arrowPixels = [&](const QRect& Rect) {
        const QImage image = header->grab(Rect).toImage();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 160;
        return dark;
    };
    List->SetSort(-1, SortDirectionAscending);
    EXPECT_TRUE(List->SortImageName().isEmpty());
    EXPECT_TRUE(List->SortImageRect().isNull());

    List->SetSort(2, SortDirectionAscending);
    const QRect arrow = List->SortImageRect();
    const QString caption = Model.headerData(2, Qt::Horizontal).toString();
    EXPECT_GE(arrow.left(), header->sectionPosition(2) + header->fontMetrics().horizontalAdvance(caption));
    EXPECT_LE(arrow.right(), header->sectionPosition(2) + header->sectionSize(2));
    EXPECT_GT(arrowPixels(arrow), 4) << "the dart is drawn";
    List->SetSort(-1, SortDirectionAscending);
    EXPECT_EQ(arrowPixels(arrow), 0) << "and gone without a sort column";
}

TEST_F(MultiListTest, OneColumnStretchesAndNoneGetsNarrowerThanItsMinimum)
{
    QHeaderView* header = List->horizontalHeader();
    const auto others = [&] {
        return header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(3);
    };
    // Wide, the auto-size column takes the rest; narrow, it keeps its own
    // width and the list scrolls: it used to shrink to a few pixels ("M…").
    for (const int frame : {800, 300, 900}) {
        SCOPED_TRACE(frame);
        Frame.resize(frame, Frame.height());
        QApplication::processEvents();
        EXPECT_EQ(header->sectionSize(2), std::max(160, List->viewport()->width() - others()));
        EXPECT_EQ(List->horizontalScrollBar()->isVisible(), frame == 300);
    }
    EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(header->sectionSize(0), 70);
    EXPECT_TRUE(header->sectionsMovable());
    QSignalSpy changed(List, &TMultiList::ColumnsChanged);
    header->resizeSection(1, 3);
    EXPECT_GE(header->sectionSize(1), TMultiList::MinimumColumnWidth);
    header->moveSection(0, 3);
    EXPECT_GE(changed.count(), 2);
    // A refill (every search and table change) keeps what the operator set.
    header->resizeSection(1, 200);
    List->Refill();
    EXPECT_EQ(header->sectionSize(1), 200);
    EXPECT_EQ(header->visualIndex(0), 3);
}

// Every reconnect reloads the table while its list is shown.
TEST_F(MultiListTest, AReloadWhileTheListIsShownTouchesNoFreedRow)
{
    List->SetSort(2, SortDirectionAscending);
    Click(3);
    (void)List->grab();
    TPatienten service;
    service.Assign(&Patienten);
    for (int i = 0; i < 6; ++i)
        service.Delete(0);
    ASSERT_TRUE(Patienten.LoadFromString(service.SaveToString()));
    // Painted, hovered and keyed before the view refills.
    (void)List->grab();
    QTest::mouseMove(List->viewport(), QPoint(40, 60));
    QTest::keyClick(List, Qt::Key_Down);
    (void)List->grab();
    List->Refill();
    EXPECT_EQ(Model.rowCount(), 6);
    // The chosen row went with the reload; no other is chosen in its place.
    EXPECT_TRUE(List->SelectedRows().isEmpty());
    EXPECT_EQ(List->CurrentRow(), -1);
}

// A text its column cuts off shows whole as the tooltip where it is drawn;
// one that fits shows none.
TEST_F(MultiListTest, ACutTextShowsWholeAsItsTooltip)
{
    const QString title = QStringLiteral("Prof. Dr. med. habil.");
    const QString hint = QStringLiteral("Partner nicht erreichbar: Verbindung abgelehnt");
    Patienten.GetItem(0)->SetTitel(CodePage::UnicodeToAnsi(title));
    Patienten.GetItem(1)->SetTitel("Dr.");
    // The last column's second line ends at the list's edge.
    Model.SetSecondLine([&](const TVisibleCollectionItem& Row, const TListColumn& Column) {
        return Column.PropertyName == "Titel" && Row.ID() == Patienten.GetItem(0)->ID() ? hint : QString();
    });
    List->Refill();
    const int titel = List->columnViewportPosition(3) + 20;
    const struct
    {
        const char* Case;
        int Row;
        int X;
        int DY; // from the row's top: 10 the first line, 30 the second
        QString Tip;
    } cases[] = {
        // Those without a tooltip first: a hidden tooltip fades out.
        {"a short title", 1, titel, 10, QString()},
        {"a first name that fits", 0, List->columnViewportPosition(1) + 10, 10, QString()},
        {"no second line", 1, titel, 30, QString()},
        {"a title wider than its column", 0, titel, 10, title},
        {"a second line cut at the list's edge", 0, titel, 30, hint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const QPoint at(c.X, List->rowViewportPosition(c.Row) + c.DY);
        EXPECT_EQ(List->CutText(at), c.Tip);
        QHelpEvent help(QEvent::ToolTip, at, List->viewport()->mapToGlobal(at));
        QApplication::sendEvent(List->viewport(), &help);
        if (c.Tip.isEmpty()) {
            EXPECT_FALSE(QToolTip::isVisible());
        } else {
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(QToolTip::text(), c.Tip);
        }
    }
    QToolTip::hideText();
}

TEST_F(MultiListTest, Screen)
{
    List->SetSort(2, SortDirectionAscending);
    Click(1);
    Click(3, Ctrl);
    QTest::mouseMove(List->viewport(), QPoint(40, List->rowViewportPosition(6) + 10));
    ClientShots::Save(Frame, QStringLiteral("MultiList"));
}

} // namespace
