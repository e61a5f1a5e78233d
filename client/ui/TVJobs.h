#pragma once
// The keyboard command set of the client's tree and table lists (expand and
// collapse, moving to the parent, column widths, font, indent, copy and paste
// of a cell, row heights, fonts), their alternating row colours and sorting
// by several columns, for any QTreeView.
#include <QColor>
#include <QModelIndex>

#include <functional>

class QKeyEvent;
class QMenu;
class QTreeView;

#include <QAbstractProxyModel>
#include <QGuiApplication>
#include <QHash>
#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>

namespace TVJobs {

// Asks the list's owner to move a row up or down (Ctrl+Alt+Up / Down).
using TDragUpDownNode = std::function<void(QTreeView* Tree, const QModelIndex& Row, bool Up)>;

// Runs the command of the key and tells whether the key is used up:
//   Alt + keypad * or +             expand all rows
//   Alt + 7 or keypad /             collapse all rows
//   Alt + Left / Right              the current row's parent / the parent's next sibling
//   Ctrl + Alt + Up / Down          DragUpDownNode with the current row
//   Ctrl + Right / Left             the current column 2 pixels wider / narrower
//   Shift + Ctrl + Right / Left     every column 2 pixels wider / narrower
//   Shift + Ctrl + Alt + keypad + / -   font one point larger / smaller (header too)
//   Shift + Ctrl + Alt + F          bold font on / off (header too)
//   Shift + Ctrl + Alt + Right / Left   indent one pixel more / less
//   Shift + Ctrl + Alt + S / H      the font dialog for the rows' / the header's font
//   Ctrl + Up / Down                every row one pixel lower / higher (the default
//                                   height not below 10); the header as high as a
//                                   row, at most 26
//   Shift + Ctrl + Up / Down        the selected rows (or the current one) one pixel
//                                   lower / higher, between 2 and 1000
//   Ctrl + Alt + G                  grouping by the current column on / off
//   Ctrl + C or Ctrl + Insert       the current cell's text to the clipboard (not used up)
//   Ctrl + V or Shift + Insert      the clipboard's text into the current cell when it
//                                   can be edited (not used up)
bool HandleTreeKeyDown(QTreeView* Tree, QKeyEvent* Event, const TDragUpDownNode& DragUpDownNode = {});
// Runs HandleTreeKeyDown for every key pressed in the tree.
void InstallTreeKeys(QTreeView* Tree, TDragUpDownNode DragUpDownNode = {});

// The row heights of a tree: a default height and the heights of single rows,
// kept by row across sorting. It paints as Qt's own delegate does.
class TRowHeightDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TRowHeightDelegate(QTreeView* Tree);
    int DefaultRowHeight() const { return FDefault; }
    void SetDefaultRowHeight(int Height);
    // The row's own height, else the default.
    int RowHeight(const QModelIndex& Index) const;
    void SetRowHeight(const QModelIndex& Index, int Height);
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;

private:
    void Relayout();
    QTreeView* FTree;
    int FDefault;
    QHash<QPersistentModelIndex, int> FRows;
};
// The tree's row heights, put in place of Qt's own delegate on first use;
// nullptr when the tree paints with a delegate of its own.
TRowHeightDelegate* RowHeights(QTreeView* Tree);

// Sorting a tree by a main column and secondary columns, each with its own
// direction, and saved sets of secondary columns. A header click without
// keys sorts by that column alone (the same column again swaps the direction,
// a new one keeps it); Shift-click on another column adds it as secondary
// column or swaps its direction; Ctrl-click takes it out again;
// Shift+Ctrl-click turns sorting off.
struct TSubSortColumn
{
    int Column = -1;
    Qt::SortOrder Order = Qt::AscendingOrder;
    // The main column and its direction when the entry was added.
    int MainColumn = -1;
    Qt::SortOrder MainOrder = Qt::AscendingOrder;
    bool operator==(const TSubSortColumn&) const = default;
};
using TSubSortColumns = QList<TSubSortColumn>;

class TTreeSortSets : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TTreeSortSets(QObject* Parent = nullptr);

    const TSubSortColumns& SubSortColumns() const { return FSubSortColumns; }
    const QList<TSubSortColumns>& Registry() const { return FRegistry; }
    int LastSubSortColumnsIndex() const { return FLastIndex; }

    void HeaderClick(int Column, Qt::KeyboardModifiers Modifiers);
    // The same column swaps the direction, a new one keeps it.
    void SortByHeaderColumn(int Column);
    // Keeps the current secondary columns as a set, unless a set with the
    // same text is kept already; false when there is nothing to keep.
    bool SaveSubSortColumns();
    // Sorts by a kept set (main column and direction as when it was made).
    bool SelectSubSortColumns(int Index);
    bool DeleteSubSortColumns(int Index);
    // "Name aufsteigend, Datum absteigend": the main column, then each
    // secondary column, with their directions.
    QString SortSubsetString(const TSubSortColumns& Columns) const;
    // Turns sorting off: the model's own order.
    void NoSort();

    // The header's arrows of the secondary columns (the main column has the
    // header's own sort indicator).
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

protected:
    bool lessThan(const QModelIndex& Left, const QModelIndex& Right) const override;

private:
    TSubSortColumns FSubSortColumns;
    QList<TSubSortColumns> FRegistry;
    int FLastIndex = -1;
};
// Puts sort sets between the tree and its model and lets the header clicks
// drive them; a right click on the header opens the sort menu.
TTreeSortSets* InstallSortSets(QTreeView* Tree);
// The sort menu: "Sortierung ausschalten", "Sortierung merken", and the kept
// sets to sort by ("Gemerkte Sortierung anwenden") or to delete ("Gemerkte
// Sortierung löschen"), each entry enabled only when it can act.
void FillSortMenu(QMenu* Menu, TTreeSortSets* Sets);

// The default handlers of a tree. Each switch hangs one handler on the tree:
//   DblClick          a double click runs OnactEdit
//   FocusChanged      a new current row runs OnSetActions
//   IncrementalSearch typing searches the current column for a row whose text
//                     starts with what was typed (ignoring case); without it
//                     typing edits the current cell (see KeyPress)
//   KeyDown           the key commands of HandleTreeKeyDown
//   KeyPress          Enter runs OnactEdit; without incremental search a
//                     letter, digit, umlaut, "*" to "9" or Backspace starts
//                     editing the current cell with that character, except in
//                     column 1
//   KeyUp, MouseUp    run OnSetActions (the tool bar follows the selection)
//   BeforeItemErase   alternating row colours
//   HeaderClick       sorting by header clicks with secondary columns and the
//                     sort menu on a right click (InstallSortSets)
struct TDefaultEvents
{
    std::function<void(QTreeView*)> OnSetActions;
    std::function<void(QTreeView*)> OnactEdit;
    TDragUpDownNode OnDragUpDownNode;
    bool WantOnBeforeItemErase = false;
    bool WantOnDblClick = false;
    bool WantOnFocusChanged = false;
    bool WantOnHeaderClick = false;
    bool WantOnIncrementalSearch = false;
    bool WantOnKeyDown = false;
    bool WantOnKeyPress = false;
    bool WantOnKeyUp = false;
    bool WantOnMouseUp = false;
};
// Nothing without a tree.
void SetDefaultEvents(QTreeView* Tree, const TDefaultEvents& Events);
// Whether typing searches (true) or edits the current cell (false): the
// column menu's "direct input" switch.
bool IncrementalSearch(const QTreeView* Tree);
void SetIncrementalSearch(QTreeView* Tree, bool On);
// How what was typed compares with a cell's text: -1 for an empty cell,
// otherwise the comparison of the typed text with the cell's, ignoring case,
// over the length of the shorter of the two (0: the cell starts with the
// typed text; below 0: the typed text sorts before it).
int CompareIncrementalSearch(const QString& CellText, const QString& SearchText);

// A fixed first column: the first visible column stays in place while the
// other columns scroll sideways under it. Off, every column scrolls.
void SetFixedColumn(bool Fixed, QTreeView* Tree);
bool FixedColumn(const QTreeView* Tree);
// The view that shows the fixed column over the tree; nullptr while off.
QTreeView* FixedColumnView(const QTreeView* Tree);

// Typing searches only the top-level rows when on (a row below another row
// never matches).
void SetSearchVisibleOnly(QTreeView* Tree, bool On);
bool SearchVisibleOnly(const QTreeView* Tree);
// CompareIncrementalSearch of the row's text, and -1 for a row that the
// tree's search mode leaves out.
int CompareIncrementalSearch(const QTreeView* Tree, const QModelIndex& Row, const QString& SearchText);

// Fits a column to its widest content, as a double click on the header's
// edge does: a click more than 10 pixels left of the column's right edge
// (X in the header's coordinates) fits the column before it instead; with
// Ctrl every column is fitted. Nothing for a column the header does not have.
void AutoFitHeaderColumn(QTreeView* Tree, int Column, int X,
                         Qt::KeyboardModifiers Modifiers = QGuiApplication::keyboardModifiers());

// Grouping the rows by the text of one column: a group row per distinct
// text (in the order the texts first come), with the rows of that text below
// it. Column -1 shows the rows as they are.
class TTreeGrouping : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit TTreeGrouping(QObject* Parent = nullptr);

    int GroupColumn() const { return FColumn; }
    void SetGroupColumn(int Column);

    void setSourceModel(QAbstractItemModel* Source) override;
    QModelIndex index(int Row, int Column, const QModelIndex& Parent = {}) const override;
    QModelIndex parent(const QModelIndex& Child) const override;
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    QModelIndex mapToSource(const QModelIndex& Proxy) const override;
    QModelIndex mapFromSource(const QModelIndex& Source) const override;

private:
    void Rebuild();
    bool Grouped() const { return FColumn >= 0 && sourceModel(); }

    struct TGroup
    {
        QString Text;
        QList<int> Rows; // the source's top-level rows
    };
    int FColumn = -1;
    QList<TGroup> FGroups;
    // Source row -> its group and place in it.
    QList<QPair<int, int>> FPlaceOfRow;
};

// The group column of the tree (-1: none) and what the tree's owner does
// when it changes (fill the list anew, for one).
using TFillTv = std::function<void(QTreeView* Tree, int Column)>;
int ActiveGroupColumn(const QTreeView* Tree);
// Groups the tree's rows by Column (-1: no grouping); the grouping sits
// between the tree and its model from the first call on. Runs the tree's
// OnFillTv with the column.
void SetActiveGroupColumn(QTreeView* Tree, int Column);
void SetOnFillTv(QTreeView* Tree, TFillTv OnFillTv);
// The column menu's group entry: grouping by Column, or none when the tree
// is grouped by it already.
void GroupColumnClick(QTreeView* Tree, int Column);

// The header's column menu for the column under the mouse: a sub-menu
// "Spalten ein-/ausblenden" with every column to show or hide (the last
// shown one cannot go), "Nach dieser Spalte gruppieren (Strg+Alt+G)"
// (checked while the tree is grouped by it; enabled for a tree of more than
// one row, or to switch the grouping off), then the sort entries of
// FillSortMenu when the tree sorts with sort sets.
void FillColumnsMenu(QMenu* Menu, QTreeView* Tree, int Column);
// The column menu on a right click on the header.
void InstallColumnsMenu(QTreeView* Tree);

// The colour of a row: odd rows RGB 255, 255, 240, even rows 235, 252, 251.
QColor AlternateRowColor(int Row);
// Turns the alternating row colours on or off.
void SetAlternateRowColors(QTreeView* Tree, bool On);

} // namespace TVJobs
