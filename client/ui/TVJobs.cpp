/*
 * Adds keyboard commands, sorting, grouping, type-ahead, a fixed column and row colours to a plain
 * QTreeView through free functions. What a tree has been given hangs on it as child objects and
 * dynamic properties, so the functions need no state but the tree. Proxies are stacked on its
 * model: InstallSortSets puts the sorting on the list, and SetActiveGroupColumn later puts the
 * grouping on top, so a header click re-sorts below and the grouping then rebuilds itself. The
 * tree needs its model before sorting is installed, and each new proxy brings a new selection
 * model.
 */
#include "client/ui/TVJobs.h"

#include "client/ui/ClipboardUtils.h"
#include "client/ui/FontsUtils.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeView>

namespace TVJobs {

namespace {

void WidenColumn(QTreeView* Tree, int Column, int By)
{
    Tree->setColumnWidth(Column, qMax(0, Tree->columnWidth(Column) + By));
}

void ChangeFont(QTreeView* Tree, int PointsBy, bool ToggleBold)
{
    QFont font = Tree->font();
    // A font sized in pixels reports a point size of -1, so neither step passes the test and its
    // size stays; likewise a font of 1 point does not shrink to 0.
    if (PointsBy != 0 && font.pointSize() + PointsBy > 0)
        font.setPointSize(font.pointSize() + PointsBy);
    if (ToggleBold)
        font.setBold(!font.bold());
    Tree->setFont(font);
    Tree->header()->setFont(font);
}

// Ctrl (+ Shift) + Up / Down: the row heights.
bool ChangeRowHeights(QTreeView* Tree, bool Selected, bool Up)
{
    TRowHeightDelegate* heights = RowHeights(Tree);
    if (!heights)
        return false;
    if (!Selected) {
        // Up makes the rows lower and Down makes them higher. With a default of 10 or less Up is
        // still taken as handled, so the tree does not act on it instead.
        if (Up && heights->DefaultRowHeight() <= 10)
            return true;
        heights->SetDefaultRowHeight(heights->DefaultRowHeight() + (Up ? -1 : 1));
        Tree->header()->setFixedHeight(std::min(heights->DefaultRowHeight(), 26));
        return true;
    }
    QModelIndexList rows =
        Tree->selectionModel() ? Tree->selectionModel()->selectedRows() : QModelIndexList();
    // selectedRows names a row only when all its columns are selected, so with none or one listed
    // the current row is meant; it may be invalid, which the loop skips.
    if (rows.size() <= 1)
        rows = {Tree->currentIndex()};
    for (const QModelIndex& row : rows) {
        if (!row.isValid())
            continue;
        const int height = heights->RowHeight(row);
        // Steps of one within 2 to 1000: Up leaves a row at 2 alone, Down one at 1000.
        if (Up ? height > 2 : height < 1000)
            heights->SetRowHeight(row, height + (Up ? -1 : 1));
    }
    return true;
}

// Runs HandleTreeKeyDown before the tree sees a key press. As a child of the tree it is deleted
// with it, and true from the filter keeps the key from the tree.
class TTreeKeys : public QObject
{
public:
    TTreeKeys(QTreeView* Tree, TDragUpDownNode DragUpDownNode)
        : QObject(Tree), FTree(Tree), FDragUpDownNode(std::move(DragUpDownNode))
    {
        Tree->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        return Watched == FTree && Event->type() == QEvent::KeyPress &&
               HandleTreeKeyDown(FTree, static_cast<QKeyEvent*>(Event), FDragUpDownNode);
    }

private:
    QTreeView* FTree;
    TDragUpDownNode FDragUpDownNode;
};

} // namespace

// The result says whether the tree must not see the key any more, which is not the same as whether
// something was done: copy and paste act and still return false, while Ctrl+Alt+G without a
// current cell does nothing and returns true.
bool HandleTreeKeyDown(QTreeView* Tree, QKeyEvent* Event, const TDragUpDownNode& DragUpDownNode)
{
    if (!Tree || !Event)
        return false;
    // The keypad and Meta flags are masked out, so that the exact comparisons below also hold for
    // arrow keys of the number pad.
    const Qt::KeyboardModifiers mods =
        Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool keypad = Event->modifiers() & Qt::KeypadModifier;
    const int key = Event->key();
    const QModelIndex current = Tree->currentIndex();
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier;

    if (mods == alt) {
        if (keypad && (key == Qt::Key_Asterisk || key == Qt::Key_Plus)) {
            Tree->expandAll();
            return true;
        }
        if (key == Qt::Key_7 || (keypad && key == Qt::Key_Slash)) {
            Tree->collapseAll();
            return true;
        }
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            const QModelIndex parent = current.parent();
            if (parent.isValid()) {
                // Left goes up to the parent, Right to the row after the parent. Behind the last
                // parent there is none and the current row stays; for a top-level row nothing
                // happens at all, yet the key counts as handled.
                const QModelIndex target =
                    key == Qt::Key_Left ? parent : parent.siblingAtRow(parent.row() + 1);
                if (target.isValid())
                    Tree->setCurrentIndex(target);
            }
            return true;
        }
    }
    if (mods == (ctrl | alt) && key == Qt::Key_G) {
        if (current.isValid())
            GroupColumnClick(Tree, current.column());
        return true;
    }
    if (mods == (ctrl | alt) && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        if (current.isValid() && DragUpDownNode)
            DragUpDownNode(Tree, current, key == Qt::Key_Up);
        return true;
    }
    if ((mods == ctrl || mods == (ctrl | shift)) && (key == Qt::Key_Right || key == Qt::Key_Left)) {
        if (!current.isValid())
            return false;
        const int by = key == Qt::Key_Right ? 2 : -2;
        if (mods == ctrl)
            WidenColumn(Tree, current.column(), by);
        else
            for (int column = 0; column < Tree->header()->count(); ++column)
                WidenColumn(Tree, column, by);
        return true;
    }
    if ((mods == ctrl && (key == Qt::Key_C || key == Qt::Key_Insert))) {
        if (current.isValid())
            ClipboardUtils::SetClipboardText(current.data().toString());
        return false;
    }
    if ((mods == ctrl && key == Qt::Key_V) || (mods == shift && key == Qt::Key_Insert)) {
        if (current.isValid() && (current.flags() & Qt::ItemIsEditable))
            Tree->model()->setData(current, ClipboardUtils::ClipboardText());
        return false;
    }
    if (mods == (shift | ctrl | alt)) {
        if (keypad && (key == Qt::Key_Plus || key == Qt::Key_Minus)) {
            ChangeFont(Tree, key == Qt::Key_Plus ? 1 : -1, false);
            return true;
        }
        if (key == Qt::Key_F) {
            ChangeFont(Tree, 0, true);
            return true;
        }
        if (key == Qt::Key_Right || key == Qt::Key_Left) {
            Tree->setIndentation(qMax(0, Tree->indentation() + (key == Qt::Key_Right ? 1 : -1)));
            return true;
        }
        if (key == Qt::Key_S || key == Qt::Key_H) {
            QWidget* target = key == Qt::Key_S ? static_cast<QWidget*>(Tree) : Tree->header();
            if (const std::optional<QFont> font = FontsUtils::ChooseFont(Tree, target->font())) {
                // The rows' font is the rows' alone: the header keeps its own.
                if (key == Qt::Key_S) {
                    // Marking all properties as set makes the header's present font its own;
                    // otherwise it would inherit whatever it had not set from the tree's new font.
                    QFont header = Tree->header()->font();
                    header.setResolveMask(QFont::AllPropertiesResolved);
                    Tree->header()->setFont(header);
                }
                target->setFont(*font);
            }
            return true;
        }
    }
    if ((mods == ctrl || mods == (ctrl | shift)) && (key == Qt::Key_Up || key == Qt::Key_Down))
        return ChangeRowHeights(Tree, mods == (ctrl | shift), key == Qt::Key_Up);
    return false;
}

// The tree owns the filter, so nobody has to delete it. Each call adds another one; a tree with
// SetDefaultEvents and WantOnKeyDown already has these keys and does not need this as well.
void InstallTreeKeys(QTreeView* Tree, TDragUpDownNode DragUpDownNode)
{
    if (Tree)
        new TTreeKeys(Tree, std::move(DragUpDownNode));
}

TRowHeightDelegate::TRowHeightDelegate(QTreeView* Tree) : QStyledItemDelegate(Tree), FTree(Tree)
{
    // Starts at the height Qt gives a row of the tree's font.
    const QModelIndex first = Tree->model() ? Tree->model()->index(0, 0) : QModelIndex();
    QStyleOptionViewItem option;
    option.initFrom(Tree);
    // The base class has to be asked by name: this class's own sizeHint would return the FDefault
    // that is only being worked out here. A tree without a first row takes its font height plus 4.
    FDefault = first.isValid() ? QStyledItemDelegate::sizeHint(option, first).height()
                               : Tree->fontMetrics().height() + 4;
}

void TRowHeightDelegate::SetDefaultRowHeight(int Height)
{
    // Shrinking the default from 20 to 19 takes a row set to 30 down to 29 and leaves one at 2 as
    // it is.
    const int by = Height - FDefault;
    FDefault = Height;
    // Rows of their own height move along, down to 2.
    for (auto it = FRows.begin(); it != FRows.end(); ++it)
        if (by > 0 || it.value() > 2)
            it.value() += by;
    Relayout();
}

// Heights are kept under the persistent index of the row's first column, so all cells of a row
// share one height and it follows the row when sorting moves it. A model reset, as every
// regrouping makes, invalidates these indexes and the rows show the default height again.
int TRowHeightDelegate::RowHeight(const QModelIndex& Index) const
{
    return FRows.value(QPersistentModelIndex(Index.siblingAtColumn(0)), FDefault);
}

void TRowHeightDelegate::SetRowHeight(const QModelIndex& Index, int Height)
{
    FRows.insert(QPersistentModelIndex(Index.siblingAtColumn(0)), Height);
    Relayout();
}

QSize TRowHeightDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const
{
    return QSize(QStyledItemDelegate::sizeHint(Option, Index).width(), RowHeight(Index));
}

void TRowHeightDelegate::Relayout()
{
    // An invalid index is enough: a view lays out all its rows anew on this signal, whichever
    // index it names.
    emit sizeHintChanged(QModelIndex());
}

TRowHeightDelegate* RowHeights(QTreeView* Tree)
{
    if (!Tree)
        return nullptr;
    if (auto* heights = qobject_cast<TRowHeightDelegate*>(Tree->itemDelegate()))
        return heights;
    // Compares the exact class: a plain QStyledItemDelegate may be replaced, but a class derived
    // from it or another delegate belongs to the tree's owner and would lose its drawing.
    if (Tree->itemDelegate() && Tree->itemDelegate()->metaObject() != &QStyledItemDelegate::staticMetaObject)
        return nullptr;
    auto* heights = new TRowHeightDelegate(Tree);
    Tree->setItemDelegate(heights);
    return heights;
}

TTreeSortSets::TTreeSortSets(QObject* Parent) : QSortFilterProxyModel(Parent) {}

void TTreeSortSets::SortByHeaderColumn(int Column)
{
    // Another column takes over the present direction, the same column turns it round: after
    // column 2 descending, a click on 4 sorts 4 descending and a second click sorts it ascending.
    Qt::SortOrder order = sortOrder();
    if (Column == sortColumn())
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    sort(Column, order);
}

// A plain click sorts by the column alone, Shift adds or turns round a secondary column, Ctrl
// removes one, and both together switch sorting off. Clicks with Shift or Ctrl on the main column
// reach the last branch and sort by it again with the secondary columns kept, as does Shift while
// nothing is sorted.
void TTreeSortSets::HeaderClick(int Column, Qt::KeyboardModifiers Modifiers)
{
    const bool shift = Modifiers & Qt::ShiftModifier;
    const bool ctrl = Modifiers & Qt::ControlModifier;
    const int main = sortColumn();
    if (!shift && !ctrl) {
        FSubSortColumns.clear();
        SortByHeaderColumn(Column);
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    } else if (shift && ctrl) {
        NoSort();
    } else if (shift && Column != main && main >= 0) {
        // A held column is turned round in place, so its rank stays; a new one goes last and
        // ascending. The main column and its direction are stored with it, for
        // SelectSubSortColumns to restore later.
        auto it = std::find_if(FSubSortColumns.begin(), FSubSortColumns.end(),
                               [Column](const TSubSortColumn& S) { return S.Column == Column; });
        if (it != FSubSortColumns.end())
            it->Order = it->Order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        else
            FSubSortColumns.append({Column, Qt::AscendingOrder, main, sortOrder()});
        // lessThan reads FSubSortColumns, but Qt knows nothing of that list and sorts again only
        // when told.
        invalidate();
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    } else if (ctrl && Column != main) {
        const qsizetype removed =
            FSubSortColumns.removeIf([Column](const TSubSortColumn& S) { return S.Column == Column; });
        if (removed > 0) {
            invalidate();
            emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        }
    } else {
        SortByHeaderColumn(Column);
    }
}

bool TTreeSortSets::SaveSubSortColumns()
{
    if (sortColumn() < 0 || FSubSortColumns.isEmpty())
        return false;
    // Sets are compared by their captions, so two that read alike to the operator count as one and
    // the second is not saved.
    const QString text = SortSubsetString(FSubSortColumns);
    for (const TSubSortColumns& saved : FRegistry)
        if (SortSubsetString(saved) == text)
            return false;
    FRegistry.append(FSubSortColumns);
    return true;
}

bool TTreeSortSets::SelectSubSortColumns(int Index)
{
    if (Index < 0 || Index >= FRegistry.size() || FRegistry[Index].isEmpty())
        return false;
    FSubSortColumns = FRegistry[Index];
    FLastIndex = Index;
    const TSubSortColumn& first = FSubSortColumns.first();
    sort(first.MainColumn, first.MainOrder);
    // sort may do nothing when column and direction are already the current ones, though the
    // secondary columns can be different; invalidate makes the new ones count.
    invalidate();
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    return true;
}

void TTreeSortSets::NoSort()
{
    // Column -1 brings back the order of the source rows. The secondary columns stay in the list:
    // Shift+click on a header then sorts with them again, a plain click clears them.
    sort(-1);
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

QVariant TTreeSortSets::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    // The main column's arrow is the header's own sort indicator, so only secondary columns get an
    // icon here; with sorting off they show none, though they are still held.
    if (Orientation == Qt::Horizontal && Role == Qt::DecorationRole && sortColumn() >= 0)
        for (const TSubSortColumn& sub : FSubSortColumns)
            if (sub.Column == Section)
                return QApplication::style()->standardIcon(
                    sub.Order == Qt::AscendingOrder ? QStyle::SP_ArrowUp : QStyle::SP_ArrowDown);
    return QSortFilterProxyModel::headerData(Section, Orientation, Role);
}

bool TTreeSortSets::DeleteSubSortColumns(int Index)
{
    if (Index < 0 || Index >= FRegistry.size())
        return false;
    FRegistry.removeAt(Index);
    if (FLastIndex >= FRegistry.size())
        FLastIndex = -1;
    return true;
}

QString TTreeSortSets::SortSubsetString(const TSubSortColumns& Columns) const
{
    if (Columns.isEmpty())
        return {};
    auto caption = [this](int Column, Qt::SortOrder Order) {
        return headerData(Column, Qt::Horizontal, Qt::DisplayRole).toString() +
               (Order == Qt::AscendingOrder ? QStringLiteral(" aufsteigend") : QStringLiteral(" absteigend"));
    };
    QStringList parts{caption(Columns.first().MainColumn, Columns.first().MainOrder)};
    for (const TSubSortColumn& c : Columns)
        parts << caption(c.Column, c.Order);
    return parts.join(QStringLiteral(", "));
}

// Unequal cells in the main column decide alone. Otherwise the first secondary column that differs
// decides, and rows equal in all of them count as equal.
bool TTreeSortSets::lessThan(const QModelIndex& Left, const QModelIndex& Right) const
{
    if (QSortFilterProxyModel::lessThan(Left, Right))
        return true;
    if (QSortFilterProxyModel::lessThan(Right, Left))
        return false;
    // Qt asks with the rows swapped when the main column runs downwards; each
    // secondary column keeps its own direction.
    const bool swapped = sortOrder() == Qt::DescendingOrder;
    for (const TSubSortColumn& sub : FSubSortColumns) {
        const QModelIndex l = Left.siblingAtColumn(sub.Column);
        const QModelIndex r = Right.siblingAtColumn(sub.Column);
        const bool less = QSortFilterProxyModel::lessThan(l, r);
        const bool greater = QSortFilterProxyModel::lessThan(r, l);
        if (!less && !greater)
            continue;
        // With an ascending secondary column under a descending main one, Qt asks about (B, A) to
        // learn whether A comes first. Both sides of the comparison are true, so greater is
        // returned: it says that A is less than B, and A does come first.
        return (sub.Order == Qt::AscendingOrder) != swapped ? less : greater;
    }
    return false;
}

TTreeSortSets* InstallSortSets(QTreeView* Tree)
{
    if (!Tree || !Tree->model())
        return nullptr;
    auto* sets = new TTreeSortSets(Tree);
    sets->setSourceModel(Tree->model());
    // The tree's own sorting would answer the header clicks as well and get in the way of
    // HeaderClick.
    Tree->setSortingEnabled(false);
    Tree->setModel(sets);
    QHeaderView* header = Tree->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    auto indicate = [sets, header] {
        header->setSortIndicatorShown(sets->sortColumn() >= 0);
        if (sets->sortColumn() >= 0)
            header->setSortIndicator(sets->sortColumn(), sets->sortOrder());
    };
    QObject::connect(header, &QHeaderView::sectionClicked, sets, [sets, indicate](int Column) {
        sets->HeaderClick(Column, QGuiApplication::keyboardModifiers());
        // The last branch of HeaderClick sorts without emitting headerDataChanged, so the
        // indicator is set here as well; the connection below covers changes from the menu.
        indicate();
    });
    QObject::connect(sets, &QAbstractItemModel::headerDataChanged, header, indicate);
    // The sort entries are part of the column menu.
    InstallColumnsMenu(Tree);
    return sets;
}

void FillSortMenu(QMenu* Menu, TTreeSortSets* Sets)
{
    if (!Menu || !Sets)
        return;
    QPointer<TTreeSortSets> sets = Sets;
    auto act = [sets](auto Do) {
        return [sets, Do] {
            if (sets)
                Do(sets.data());
        };
    };
    QAction* off = Menu->addAction(QStringLiteral("Sortierung ausschalten"));
    off->setEnabled(Sets->sortColumn() >= 0);
    QObject::connect(off, &QAction::triggered, Menu, act([](TTreeSortSets* S) { S->NoSort(); }));
    Menu->addSeparator();
    QAction* keep = Menu->addAction(QStringLiteral("Sortierung merken"));
    keep->setEnabled(Sets->sortColumn() >= 0 && !Sets->SubSortColumns().isEmpty());
    QObject::connect(keep, &QAction::triggered, Menu, act([](TTreeSortSets* S) { S->SaveSubSortColumns(); }));
    QMenu* choose = Menu->addMenu(QStringLiteral("Gemerkte Sortierung anwenden"));
    QMenu* remove = Menu->addMenu(QStringLiteral("Gemerkte Sortierung löschen"));
    for (int i = 0; i < Sets->Registry().size(); ++i) {
        const QString text = Sets->SortSubsetString(Sets->Registry().at(i));
        QObject::connect(choose->addAction(text), &QAction::triggered, Menu,
                         act([i](TTreeSortSets* S) { S->SelectSubSortColumns(i); }));
        QObject::connect(remove->addAction(text), &QAction::triggered, Menu,
                         act([i](TTreeSortSets* S) { S->DeleteSubSortColumns(i); }));
    }
    choose->setEnabled(!Sets->Registry().isEmpty());
    remove->setEnabled(!Sets->Registry().isEmpty());
}

namespace {

const char* const SearchProperty = "quorvexIncrementalSearch";
const char* const FixedProperty = "quorvexFixedColumn";
const char* const DefaultEventsName = "quorvexDefaultEvents";

// The characters that start editing a cell when typing does not search.
bool StartsEditing(const QString& Text)
{
    if (Text.size() != 1)
        return false;
    const QChar c = Text.at(0);
    if (c == QChar(0x08) || (c >= QLatin1Char('*') && c <= QLatin1Char('9')))
        return true;
    if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')))
        return true;
    return QStringLiteral("ÄÖÜäöü").contains(c);
}

// Turns the tree's events into the owner's handlers, each only where its Want flag is set. A key
// press is offered in a fixed order: first to HandleTreeKeyDown, then as Enter to OnactEdit, then
// as a character to the search or to an editor. Arrow keys and others without a printable text go
// on to the tree.
class TDefaultEventsFilter : public QObject
{
public:
    TDefaultEventsFilter(QTreeView* Tree, const TDefaultEvents& Events)
        : QObject(Tree), FTree(Tree), FViewport(Tree->viewport()), FEvents(Events)
    {
        Tree->installEventFilter(this);
        Tree->viewport()->installEventFilter(this);
        if (FEvents.WantOnDblClick)
            connect(Tree, &QAbstractItemView::doubleClicked, this, [this] { Run(FEvents.OnactEdit); });
        setObjectName(QLatin1String(DefaultEventsName));
        FollowSelectionModel();
    }

    // A new model brings a new selection model: the focus handler moves to it.
    void FollowSelectionModel()
    {
        disconnect(FFocusChanged);
        if (FEvents.WantOnFocusChanged && FTree->selectionModel())
            FFocusChanged = connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
                                    [this] { Run(FEvents.OnSetActions); });
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // Pointers only: while the tree is destroyed its parts still send events.
        if (Watched == FViewport && Event->type() == QEvent::MouseButtonRelease && FEvents.WantOnMouseUp)
            Run(FEvents.OnSetActions);
        if (Watched != FTree)
            return false;
        if (Event->type() == QEvent::KeyRelease && FEvents.WantOnKeyUp)
            Run(FEvents.OnSetActions);
        if (Event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(Event);
        if (FEvents.WantOnKeyDown && HandleTreeKeyDown(FTree, key, FEvents.OnDragUpDownNode))
            return true;
        // Shift alone still counts as typing, or capital letters would neither search nor edit.
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (FEvents.WantOnKeyPress && plain &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            Run(FEvents.OnactEdit);
            return true;
        }
        if (!plain || key->text().isEmpty() ||
            (!key->text().at(0).isPrint() && key->key() != Qt::Key_Backspace))
            return false;
        if (IncrementalSearch(FTree))
            return Search(key->text());
        // Printable characters that do not start editing are swallowed at the end, since the tree
        // would use them for its own type-ahead; Backspace alone is passed on when it starts no
        // editor.
        if (FEvents.WantOnKeyPress && StartsEditing(key->text())) {
            EditWith(key->text());
            return true;
        }
        // Typing does not search while it is off.
        return key->key() != Qt::Key_Backspace;
    }

private:
    void Run(const std::function<void(QTreeView*)>& Handler)
    {
        if (Handler)
            Handler(FTree);
    }

    // Type-ahead in the current column; what was typed within the
    // keyboard input interval adds up.
    bool Search(const QString& Text)
    {
        if (!FTyping.isValid() || FTyping.elapsed() > QApplication::keyboardInputInterval())
            FSearch.clear();
        FTyping.start();
        FSearch += Text;
        QAbstractItemModel* model = FTree->model();
        if (!model)
            return true;
        const QModelIndex current = FTree->currentIndex();
        const int column = current.isValid() ? current.column() : 0;
        const QModelIndex parent = current.isValid() ? current.parent() : FTree->rootIndex();
        const int rows = model->rowCount(parent);
        // A search that grows stays on its row while the row still fits.
        const int from = current.isValid() ? current.row() : 0;
        for (int i = 0; i < rows; ++i) {
            // Searches the current row's siblings from that row on and round past the end: with 5
            // rows and the current one 3, the order is 3, 4, 0, 1, 2. Without rows the loop does
            // not run, so nothing is divided by 0.
            const QModelIndex row = model->index((from + i) % rows, column, parent);
            if (CompareIncrementalSearch(FTree, row, FSearch) == 0) {
                FTree->setCurrentIndex(row);
                break;
            }
        }
        return true;
    }

    void EditWith(const QString& Text)
    {
        const QModelIndex current = FTree->currentIndex();
        if (!current.isValid() || current.column() == 1 || !(current.flags() & Qt::ItemIsEditable))
            return;
        FTree->edit(current);
        // The view puts its editor into the viewport; the typed character replaces the cell's text
        // there, and Backspace empties it. An editor without a line edit opens unchanged.
        for (QLineEdit* editor : FTree->viewport()->findChildren<QLineEdit*>())
            if (editor->isVisibleTo(FTree->viewport())) {
                editor->setText(Text.at(0) == QChar(0x08) ? QString() : Text);
                break;
            }
    }

    QTreeView* FTree;
    QWidget* FViewport;
    TDefaultEvents FEvents;
    QString FSearch;
    QElapsedTimer FTyping;
    QMetaObject::Connection FFocusChanged;
};

TDefaultEventsFilter* DefaultEventsOf(const QTreeView* Tree)
{
    auto* found = Tree->findChild<QObject*>(QLatin1String(DefaultEventsName), Qt::FindDirectChildrenOnly);
    // The class has no meta-object of its own, so the object found by name is checked with
    // dynamic_cast; null for a tree that SetDefaultEvents was not called for.
    return dynamic_cast<TDefaultEventsFilter*>(found);
}

// The fixed column: a second view of the same rows showing only that
// column, laid over the tree's left edge and scrolled with it.
class TFixedColumnView : public QTreeView
{
public:
    TFixedColumnView(QTreeView* Tree, int Column)
        : QTreeView(Tree), FTree(Tree), FTreeViewport(Tree->viewport()), FColumn(Column)
    {
        // The order counts: a view takes a selection model only if it belongs to its own model,
        // and setModel would replace it with a new one. Sharing it shows the same selection in
        // both views.
        setModel(Tree->model());
        setSelectionModel(Tree->selectionModel());
        setItemDelegate(Tree->itemDelegate());
        setFont(Tree->font());
        setPalette(Tree->palette());
        setAlternatingRowColors(Tree->alternatingRowColors());
        setRootIsDecorated(Tree->rootIsDecorated());
        setIndentation(Tree->indentation());
        setUniformRowHeights(Tree->uniformRowHeights());
        setFocusPolicy(Qt::NoFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(Tree->verticalScrollMode());
        header()->setSectionsMovable(false);
        for (int c = 0; c < Tree->header()->count(); ++c)
            setColumnHidden(c, c != Column);
        setColumnWidth(Column, Tree->columnWidth(Column));
        connect(Tree->header(), &QHeaderView::sectionResized, this, [this](int Section, int, int Size) {
            if (Section == FColumn) {
                setColumnWidth(FColumn, Size);
                Place();
            }
        });
        // The two bars set each other; this ends by itself, as a bar given the value it already
        // has sends no signal.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, Tree->verticalScrollBar(),
                &QScrollBar::setValue);
        connect(Tree->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(),
                &QScrollBar::setValue);
        // Laid out later than the tree, it catches up with the tree's place.
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
                [this] { verticalScrollBar()->setValue(FTree->verticalScrollBar()->value()); });
        // A regrouped model comes back expanded in the tree, which tells no one.
        connect(model(), &QAbstractItemModel::modelReset, this, &TFixedColumnView::FollowExpansion);
        FollowExpansion();
        connect(Tree, &QTreeView::expanded, this, [this](const QModelIndex& I) { expand(I); });
        connect(Tree, &QTreeView::collapsed, this, [this](const QModelIndex& I) { collapse(I); });
        connect(this, &QTreeView::clicked, Tree, [Tree](const QModelIndex& I) {
            Tree->setFocus();
            Tree->setCurrentIndex(I);
        });
        Tree->viewport()->installEventFilter(this);
        Place();
        show();
    }
    int Column() const { return FColumn; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Watched == FTreeViewport && Event->type() == QEvent::Resize)
            Place();
        return QTreeView::eventFilter(Watched, Event);
    }

private:
    // Looks at the top rows only, which is enough for groups, the one level that TTreeGrouping
    // makes. Runs after each reset of the model, once the view has dropped what it had expanded.
    void FollowExpansion()
    {
        const QAbstractItemModel* rows = model();
        for (int row = 0; rows && row < rows->rowCount(); ++row) {
            const QModelIndex top = rows->index(row, 0);
            setExpanded(top, FTree->isExpanded(top));
        }
    }

    void Place()
    {
        const int frame = FTree->frameWidth();
        const int headerHeight = FTree->header()->isHidden() ? 0 : FTree->header()->height();
        header()->setFixedHeight(headerHeight);
        header()->setVisible(headerHeight > 0);
        // The view starts inside the tree's frame and reaches from the top of the header to the
        // bottom of the viewport, so the horizontal scroll bar below stays free. A hidden header
        // counts as 0 high.
        setGeometry(frame, frame, FTree->columnWidth(FColumn), FTree->viewport()->height() + headerHeight);
    }

    QTreeView* FTree;
    QWidget* FTreeViewport;
    int FColumn;
};

TFixedColumnView* FixedView(const QTreeView* Tree)
{
    return Tree ? Tree->findChild<TFixedColumnView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

void SetDefaultEvents(QTreeView* Tree, const TDefaultEvents& Events)
{
    if (!Tree)
        return;
    SetIncrementalSearch(Tree, Events.WantOnIncrementalSearch);
    if (Events.WantOnBeforeItemErase)
        SetAlternateRowColors(Tree, true);
    if (Events.WantOnHeaderClick) {
        // Sorting comes before the filter below: it puts a new model into the tree, and with it a
        // new selection model, which the filter connects to when it is made.
        InstallSortSets(Tree);
        QHeaderView* header = Tree->header();
        QObject::connect(header, &QHeaderView::sectionDoubleClicked, Tree, [Tree, header](int Column) {
            AutoFitHeaderColumn(Tree, Column, header->mapFromGlobal(QCursor::pos()).x());
        });
    }
    new TDefaultEventsFilter(Tree, Events);
}

bool IncrementalSearch(const QTreeView* Tree)
{
    return Tree && Tree->property(SearchProperty).toBool();
}

void SetIncrementalSearch(QTreeView* Tree, bool On)
{
    if (Tree)
        Tree->setProperty(SearchProperty, On);
}

int CompareIncrementalSearch(const QString& CellText, const QString& SearchText)
{
    if (CellText.isEmpty())
        return -1;
    // Only the shorter of the two lengths is compared: "ber" fits the cell "Berlin", and the
    // search "Berlin" also fits a cell "Ber". An empty cell fits no search.
    const qsizetype length = std::min(CellText.size(), SearchText.size());
    return QStringView(SearchText)
        .left(length)
        .compare(QStringView(CellText).left(length), Qt::CaseInsensitive);
}

namespace {

const char* const VisibleOnlyProperty = "quorvexSearchVisibleOnly";
const char* const ColumnsMenuProperty = "quorvexColumnsMenu";

// What a tree keeps of its grouping beyond the model: the owner's handler.
class TGroupState : public QObject
{
public:
    using QObject::QObject;
    TFillTv OnFillTv;
};

TGroupState* GroupState(QTreeView* Tree)
{
    // Without a meta-object of its own it is found by its class, not by
    // qobject_cast.
    for (QObject* child : Tree->children())
        if (auto* state = dynamic_cast<TGroupState*>(child))
            return state;
    return new TGroupState(Tree);
}

// The first model of the tree's chain of proxies that is of class T.
template <class T> T* InChain(const QTreeView* Tree)
{
    // With grouping on top of sorting the walk goes from TTreeGrouping to its source,
    // TTreeSortSets, so the sort menu finds its sets either way. Null when no model of the chain
    // fits.
    QAbstractItemModel* model = Tree ? Tree->model() : nullptr;
    while (model) {
        if (auto* found = qobject_cast<T*>(model))
            return found;
        auto* proxy = qobject_cast<QAbstractProxyModel*>(model);
        model = proxy ? proxy->sourceModel() : nullptr;
    }
    return nullptr;
}

// The rows of the list, not counting group rows.
int ListRows(const QTreeView* Tree)
{
    // A grouped model counts groups at its top level: 50 rows in 3 groups would give 3, so the
    // model below is asked for its 50.
    if (auto* grouping = qobject_cast<TTreeGrouping*>(Tree->model()))
        return grouping->sourceModel() ? grouping->sourceModel()->rowCount() : 0;
    return Tree->model() ? Tree->model()->rowCount() : 0;
}

} // namespace

void SetSearchVisibleOnly(QTreeView* Tree, bool On)
{
    if (Tree)
        Tree->setProperty(VisibleOnlyProperty, On);
}

bool SearchVisibleOnly(const QTreeView* Tree)
{
    return Tree && Tree->property(VisibleOnlyProperty).toBool();
}

int CompareIncrementalSearch(const QTreeView* Tree, const QModelIndex& Row, const QString& SearchText)
{
    if (SearchVisibleOnly(Tree) && Row.parent().isValid())
        return -1;
    return CompareIncrementalSearch(Row.data().toString(), SearchText);
}

void AutoFitHeaderColumn(QTreeView* Tree, int Column, int X, Qt::KeyboardModifiers Modifiers)
{
    if (!Tree || Column < 0 || Column >= Tree->header()->count())
        return;
    QHeaderView* header = Tree->header();
    if (Modifiers & Qt::ControlModifier) {
        for (int column = 0; column < header->count(); ++column)
            if (!header->isSectionHidden(column))
                Tree->resizeColumnToContents(column);
        return;
    }
    int target = Column;
    // For a column from 100 to 180 the limit is 170: at 175 the column itself is fitted, at 105 or
    // 140 the nearest visible column before it. Before the first one there is none and nothing
    // happens.
    const int rightEdge = header->sectionViewportPosition(Column) + header->sectionSize(Column);
    // A double click on a column's left edge is meant for the column before.
    if (X < rightEdge - 10) {
        target = -1;
        for (int visual = header->visualIndex(Column) - 1; visual >= 0 && target < 0; --visual)
            if (!header->isSectionHidden(header->logicalIndex(visual)))
                target = header->logicalIndex(visual);
        if (target < 0)
            return;
    }
    Tree->resizeColumnToContents(target);
}

// ---------------------------------------------------------------------------
// Grouping

TTreeGrouping::TTreeGrouping(QObject* Parent) : QAbstractProxyModel(Parent) {}

void TTreeGrouping::setSourceModel(QAbstractItemModel* Source)
{
    if (sourceModel())
        sourceModel()->disconnect(this);
    beginResetModel();
    QAbstractProxyModel::setSourceModel(Source);
    endResetModel();
    if (!Source)
        return;
    // Lists are refilled far more often than their rows are single-edited:
    // every change regroups.
    connect(Source, &QAbstractItemModel::modelReset, this, &TTreeGrouping::Rebuild);
    connect(Source, &QAbstractItemModel::layoutChanged, this, &TTreeGrouping::Rebuild);
    connect(Source, &QAbstractItemModel::rowsInserted, this, &TTreeGrouping::Rebuild);
    connect(Source, &QAbstractItemModel::rowsRemoved, this, &TTreeGrouping::Rebuild);
    connect(Source, &QAbstractItemModel::rowsMoved, this, &TTreeGrouping::Rebuild);
    connect(Source, &QAbstractItemModel::columnsInserted, this, &TTreeGrouping::Rebuild);
    connect(Source, &QAbstractItemModel::columnsRemoved, this, &TTreeGrouping::Rebuild);
    // Passed through unmapped, since the columns are the same on both sides; it is how the arrows
    // of secondary columns get redrawn while the grouping lies on top.
    connect(Source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    connect(Source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& From, const QModelIndex& To, const QList<int>& Roles) {
                // A change in the grouping column may move rows to other groups, which takes a
                // rebuild. Others are reported row by row, because neighbouring source rows can
                // lie in different groups.
                if (Grouped() && From.column() <= FColumn && To.column() >= FColumn) {
                    Rebuild();
                    return;
                }
                for (int row = From.row(); row <= To.row(); ++row)
                    emit dataChanged(mapFromSource(sourceModel()->index(row, From.column())),
                                     mapFromSource(sourceModel()->index(row, To.column())), Roles);
            });
    Rebuild();
}

void TTreeGrouping::SetGroupColumn(int Column)
{
    FColumn = Column < 0 ? -1 : Column;
    Rebuild();
}

// Groups stand in the order in which their texts first appear, so sorting in the source decides
// it. Texts B, A, B give group 0 "B" with rows 0 and 2, group 1 "A" with row 1, and the places
// (0,0), (1,0), (0,1). Both tables are replaced between beginResetModel and endResetModel, which
// makes the views drop their indexes.
void TTreeGrouping::Rebuild()
{
    beginResetModel();
    FGroups.clear();
    FPlaceOfRow.clear();
    if (Grouped() && FColumn < sourceModel()->columnCount()) {
        QHash<QString, int> groupOfText;
        const int rows = sourceModel()->rowCount();
        FPlaceOfRow.reserve(rows);
        for (int row = 0; row < rows; ++row) {
            const QString text = sourceModel()->index(row, FColumn).data().toString();
            auto found = groupOfText.constFind(text);
            if (found == groupOfText.constEnd()) {
                found = groupOfText.insert(text, int(FGroups.size()));
                FGroups.append({text, {}});
            }
            // Taken only after the append, which can move the groups to other memory.
            TGroup& group = FGroups[*found];
            FPlaceOfRow.append({*found, int(group.Rows.size())});
            group.Rows.append(row);
        }
    } else if (FColumn >= 0) {
        FColumn = -1;
    }
    endResetModel();
}

// The internal id tells the levels apart: 0 for a top row, otherwise the number of the group plus
// 1. The third row of group 1 is thus row 2 with id 2. Only column 0 of a group row has rows below
// it.
QModelIndex TTreeGrouping::index(int Row, int Column, const QModelIndex& Parent) const
{
    if (Row < 0 || Column < 0 || Column >= columnCount())
        return {};
    if (!Parent.isValid())
        return Row < rowCount() ? createIndex(Row, Column, quintptr(0)) : QModelIndex();
    if (Grouped() && Parent.internalId() == 0 && Parent.column() == 0 && Parent.row() < FGroups.size() &&
        Row < FGroups[Parent.row()].Rows.size())
        return createIndex(Row, Column, quintptr(Parent.row() + 1));
    return {};
}

QModelIndex TTreeGrouping::parent(const QModelIndex& Child) const
{
    if (!Child.isValid() || Child.internalId() == 0)
        return {};
    // Reverses index: id 2 belongs to group row 1. The parent is in column 0, the one that has
    // children.
    return createIndex(int(Child.internalId() - 1), 0, quintptr(0));
}

int TTreeGrouping::rowCount(const QModelIndex& Parent) const
{
    if (!sourceModel())
        return 0;
    if (!Parent.isValid())
        return Grouped() ? int(FGroups.size()) : sourceModel()->rowCount();
    if (Grouped() && Parent.internalId() == 0 && Parent.column() == 0 && Parent.row() < FGroups.size())
        return int(FGroups[Parent.row()].Rows.size());
    return 0;
}

int TTreeGrouping::columnCount(const QModelIndex&) const
{
    return sourceModel() ? sourceModel()->columnCount() : 0;
}

QVariant TTreeGrouping::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid())
        return {};
    // Ungrouped rows have id 0 too, so the id marks a group row only together with Grouped.
    if (Grouped() && Index.internalId() == 0) {
        if (Index.column() != 0 || Index.row() >= FGroups.size())
            return {};
        const TGroup& group = FGroups[Index.row()];
        if (Role == Qt::DisplayRole)
            return group.Text + QStringLiteral(" (") + QString::number(group.Rows.size()) + QLatin1Char(')');
        if (Role == Qt::FontRole) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    }
    return mapToSource(Index).data(Role);
}

Qt::ItemFlags TTreeGrouping::flags(const QModelIndex& Index) const
{
    // Group rows can be opened and closed but neither selected nor edited.
    if (Grouped() && Index.isValid() && Index.internalId() == 0)
        return Qt::ItemIsEnabled;
    return QAbstractProxyModel::flags(Index);
}

QVariant TTreeGrouping::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    // Asked by section and not through a row, since row 0 may be a group, which has no counterpart
    // in the source.
    return sourceModel() ? sourceModel()->headerData(Section, Orientation, Role) : QVariant();
}

QModelIndex TTreeGrouping::mapToSource(const QModelIndex& Proxy) const
{
    if (!Proxy.isValid() || !sourceModel())
        return {};
    if (!Grouped())
        return sourceModel()->index(Proxy.row(), Proxy.column());
    if (Proxy.internalId() == 0)
        return {};
    const qsizetype group = qsizetype(Proxy.internalId() - 1);
    if (group >= FGroups.size() || Proxy.row() >= FGroups[group].Rows.size())
        return {};
    return sourceModel()->index(FGroups[group].Rows[Proxy.row()], Proxy.column());
}

// With the texts B, A, B source row 2 has the place (0,1) and becomes row 1 with id 1. A source
// row added since the last Rebuild has no place yet and gives an invalid index, as do rows below
// the source's top level.
QModelIndex TTreeGrouping::mapFromSource(const QModelIndex& Source) const
{
    if (!Source.isValid() || Source.parent().isValid())
        return {};
    if (!Grouped())
        return createIndex(Source.row(), Source.column(), quintptr(0));
    if (Source.row() >= FPlaceOfRow.size())
        return {};
    const QPair<int, int> place = FPlaceOfRow[Source.row()];
    return createIndex(place.second, Source.column(), quintptr(place.first + 1));
}

int ActiveGroupColumn(const QTreeView* Tree)
{
    // Looks at the tree's outermost model only, so the grouping has to stay on top of the proxies.
    const auto* grouping = Tree ? qobject_cast<const TTreeGrouping*>(Tree->model()) : nullptr;
    return grouping ? grouping->GroupColumn() : -1;
}

void SetActiveGroupColumn(QTreeView* Tree, int Column)
{
    if (!Tree || !Tree->model())
        return;
    auto* grouping = qobject_cast<TTreeGrouping*>(Tree->model());
    if (!grouping) {
        // Without a grouping there is nothing to switch off. Once made, the proxy stays in place
        // and passes the rows through flat when the column is -1.
        if (Column < 0)
            return;
        grouping = new TTreeGrouping(Tree);
        grouping->setSourceModel(Tree->model());
        Tree->setModel(grouping);
        QPointer<QTreeView> tree = Tree;
        // Connected after setModel, so the tree has handled the reset itself, closing everything,
        // before this opens the groups.
        QObject::connect(grouping, &QAbstractItemModel::modelReset, Tree, [tree] {
            if (tree)
                tree->expandAll();
        });
    }
    grouping->SetGroupColumn(Column);
    // Read back from the model, as Rebuild drops a column the source does not have.
    Tree->setRootIsDecorated(grouping->GroupColumn() >= 0);
    if (TDefaultEventsFilter* events = DefaultEventsOf(Tree))
        events->FollowSelectionModel();
    // The fixed column is built anew over the grouped rows and their selection.
    if (FixedView(Tree))
        SetFixedColumn(true, Tree);
    // Called on a copy, so the handler may set another one while it runs; it comes last and sees
    // the tree fully rebuilt.
    const TFillTv handler = GroupState(Tree)->OnFillTv;
    if (handler)
        handler(Tree, grouping->GroupColumn());
}

void SetOnFillTv(QTreeView* Tree, TFillTv OnFillTv)
{
    if (Tree)
        GroupState(Tree)->OnFillTv = std::move(OnFillTv);
}

void GroupColumnClick(QTreeView* Tree, int Column)
{
    if (Tree)
        SetActiveGroupColumn(Tree, ActiveGroupColumn(Tree) == Column ? -1 : Column);
}

void FillColumnsMenu(QMenu* Menu, QTreeView* Tree, int Column)
{
    if (!Menu || !Tree || !Tree->model())
        return;
    QPointer<QTreeView> tree = Tree;
    QHeaderView* header = Tree->header();
    QMenu* columns = Menu->addMenu(QStringLiteral("Spalten ein-/ausblenden"));
    int shown = 0;
    for (int visual = 0; visual < header->count(); ++visual)
        shown += header->isSectionHidden(header->logicalIndex(visual)) ? 0 : 1;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        QAction* entry = columns->addAction(Tree->model()->headerData(logical, Qt::Horizontal).toString());
        entry->setCheckable(true);
        entry->setChecked(!header->isSectionHidden(logical));
        // A list without any column could not be brought back by its header.
        entry->setEnabled(header->isSectionHidden(logical) || shown > 1);
        QObject::connect(entry, &QAction::toggled, Menu, [tree, logical](bool Shown) {
            if (tree)
                tree->header()->setSectionHidden(logical, !Shown);
        });
    }
    if (Column >= 0 && Column < header->count()) {
        QAction* group = Menu->addAction(QStringLiteral("Nach dieser Spalte gruppieren (Strg+Alt+G)"));
        group->setStatusTip(
            QStringLiteral("Zeigt die Zeilen unter ihrem Text in dieser Spalte zusammengefasst"));
        group->setCheckable(true);
        const bool grouped = ActiveGroupColumn(Tree) == Column;
        group->setChecked(grouped);
        group->setEnabled(grouped || ListRows(Tree) > 1);
        QObject::connect(group, &QAction::triggered, Menu, [tree, Column] {
            if (tree)
                GroupColumnClick(tree, Column);
        });
    }
    if (TTreeSortSets* sets = InChain<TTreeSortSets>(Tree)) {
        Menu->addSeparator();
        FillSortMenu(Menu, sets);
    }
}

void InstallColumnsMenu(QTreeView* Tree)
{
    // The mark allows repeated calls, from InstallSortSets and from an owner, without a second
    // menu opening on one click.
    if (!Tree || Tree->property(ColumnsMenuProperty).toBool())
        return;
    Tree->setProperty(ColumnsMenuProperty, true);
    QHeaderView* header = Tree->header();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(header, &QWidget::customContextMenuRequested, Tree, [Tree, header](const QPoint& At) {
        // Built anew for each click and deleted on closing, so checks and stored positions fit the
        // present state.
        auto* menu = new QMenu(header);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        FillColumnsMenu(menu, Tree, header->logicalIndexAt(At));
        menu->popup(header->mapToGlobal(At));
    });
}

// Builds the view from the tree's present model, selection model and delegate, so
// SetActiveGroupColumn calls this again after changing them. The first visible column in screen
// order is fixed. The wish is kept as a property even if there is no model or visible column and
// so no view.
void SetFixedColumn(bool Fixed, QTreeView* Tree)
{
    if (!Tree)
        return;
    Tree->setProperty(FixedProperty, Fixed);
    delete FixedView(Tree);
    if (Fixed && Tree->model()) {
        QHeaderView* header = Tree->header();
        for (int visual = 0; visual < header->count(); ++visual) {
            const int column = header->logicalIndex(visual);
            if (!header->isSectionHidden(column)) {
                new TFixedColumnView(Tree, column);
                break;
            }
        }
    }
    Tree->viewport()->update();
}

bool FixedColumn(const QTreeView* Tree)
{
    return Tree && Tree->property(FixedProperty).toBool();
}

QTreeView* FixedColumnView(const QTreeView* Tree)
{
    return FixedView(Tree);
}

QColor AlternateRowColor(int Row)
{
    return Row % 2 ? QColor(255, 255, 240) : QColor(235, 252, 251);
}

void SetAlternateRowColors(QTreeView* Tree, bool On)
{
    if (!Tree)
        return;
    Tree->setAlternatingRowColors(On);
    if (On) {
        QPalette palette = Tree->palette();
        palette.setColor(QPalette::Base, AlternateRowColor(0));
        palette.setColor(QPalette::AlternateBase, AlternateRowColor(1));
        Tree->setPalette(palette);
    } else {
        // An empty palette drops all the tree's own colours, not only these two, and lets it
        // inherit again.
        Tree->setPalette(QPalette());
    }
}

} // namespace TVJobs
