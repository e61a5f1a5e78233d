#pragma once
// The table control of every list view: two-line rows of a table model,
// header captions that sort (the same column again swaps the direction, a new
// column keeps it), movable and resizable columns with one stretching column,
// and the selection and keys of the client's lists, which differ from Qt's:
// - plain click: only this row; Ctrl-click: toggles the row (a deselected row
//   leaves the list without current row); Shift-click: every row from the
//   first other selected row to this one, earlier selections kept;
// - Up/Down move the current row, keeping the selection while Shift, Ctrl or
//   Alt is held; PageUp/PageDown move by the rows that fit, less two, and
//   keep only that row; Enter shows the current row, Delete asks to delete
//   the chosen rows (when any are chosen), Ctrl+A selects all.
// A chosen (selected) row is told apart at a glance: a blue of its own with a
// bar in the client's main colour at its left, where the row under the mouse
// is a faint cyan. A fresh list has nothing chosen.
// The keys are the list's own: they act only while the list has the focus.
#include "client/model/TableListModel.h"
#include "client/ui/ImageControlsUtils.h"
#include "core/ColorUtilsFMX.h"

#include <QByteArrayList>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

class TMultiList : public QTableView
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 42;
    static constexpr int MinimumColumnWidth = 24;
    // The fill of a chosen row where the list is given the lists' usual
    // $FFC0C0C0 (a grey this pale was the hover and first-row grey too), and
    // the bar at its left.
    static constexpr TAlphaColor ChosenColor = 0xFFBCDAF5;
    static constexpr TAlphaColor ChosenBarColor = 0xFF1F497D;
    static constexpr int ChosenBarWidth = 4;

    // The colours of the rows: normal, under the mouse, selected (a selected
    // colour of $FFC0C0C0 is shown as ChosenColor).
    TMultiList(QWidget* Parent, TTableListModel* Model, TAlphaColor StartColor = 0xFFFFFFFF,
               TAlphaColor StopColor = 0xFFF0FFFF, TAlphaColor SelectedColor = 0xFFC0C0C0);

    TTableListModel* ListModel() const { return FModel; }
    TAlphaColor StartColor() const { return FStartColor; }
    TAlphaColor StopColor() const { return FStopColor; }
    TAlphaColor SelectedColor() const { return FSelectedColor; }

    // Sorts by the column (a logical index that stays with the column when it
    // is moved) and refreshes.
    void SetSort(int Column, TSortDirection Direction);
    // A click on a caption: the same column swaps the direction, another one
    // keeps it.
    void SortByCaption(int Column);
    // The sort arrow: the dart pointing down while ascending, up while
    // descending ("DartDown", "DartUp"), right of the sort column's caption
    // text, in the header's unscrolled coordinates; empty without a sort column.
    QString SortImageName() const;
    QRect SortImageRect() const;
    // Refreshes the model; the chosen rows and the current row stay where
    // their rows are still listed (a fresh list has none of either).
    void Refill();

    int CurrentRow() const;
    // Makes the row current and selected (-1: none).
    void SetCurrentRow(int Row);
    // Makes the row current and the only selected one, in view (-1: none).
    void ChooseOnlyRow(int Row);
    QList<int> SelectedRows() const;
    bool IsRowSelected(int Row) const;
    // Adds the rows to the selection as one change.
    void SelectRows(QList<int> Rows);
    void SelectAllRows();
    void ClearSelections();
    // Rows that fit into the viewport, less two, as PageUp and PageDown move.
    int PageRows() const;

    // A disabled row ignores the mouse: no selection, no click, no hover
    // colour. The row is known by its identifier, so a refill keeps the
    // state; a row the model disables counts too.
    void SetRowEnabled(const QByteArray& ID, bool Enabled);
    bool IsRowEnabled(int Row) const;
    // A row's check mark, known by its identifier as the enabled state is.
    // CheckedCount counts the rows shown now that have one.
    void SetRowChecked(const QByteArray& ID, bool Checked);
    bool IsRowChecked(int Row) const;
    int CheckedCount() const;
    // A black line across the middle of the row, 2 pixels in from either
    // side; known by the row's identifier.
    void AddLine(const QByteArray& ID);
    bool HasLine(int Row) const;
    // The first row shown whose text in the first column is Text, ignoring
    // case; -1 when none is.
    int MultiItemOfText(const QString& Text) const;
    // A new row of the list's table at Index (0 to the table's count) with
    // that identifier, shown at once; the list shows it at Index when it
    // lists the table in its own order. An index out of range reports the
    // list-index error and gives nullptr.
    TVisibleCollectionItem* InsertItem(int Index, const QByteArray& ID);

    // The list's own delete icon: once switched on, the icon moves onto the
    // row under the mouse when the mouse is in the row's last 20 pixels
    // between 12 and 26 pixels from its top, DeleteY below the row's top; it
    // shows under the mouse only, and a click on it calls OnDelete with the
    // row's identifier. A refill takes it off.
    void InitialisizeDeleteService(int DeleteY, std::function<void(const QByteArray& ID)> OnDelete);
    TImageEx* DeleteImage() const { return FDeleteImage; }
    // The row the delete icon shows on, -1 when hidden.
    int DeleteRow() const { return FDeleteRow; }

    // The text under the point of the viewport when its cell or second line
    // cuts it off (shown whole as the tooltip there); empty when it fits.
    QString CutText(const QPoint& At) const;
    // The fonts of a row's two lines, and where a cell's first line is drawn
    // (Marked: a state square stands before it).
    static QFont FirstLineFont();
    static QFont SecondLineFont();
    static QRect FirstLineRect(const QRect& Cell, bool Marked);

signals:
    void RowClicked(int Row);
    void RowDoubleClicked(int Row);
    void RowMouseDown(int Row, Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers);
    // Enter on the current row.
    void ShowRequested(int Row);
    // The current row moved by a key (-1: none).
    void FocusChanged(int Row);
    void DeleteRequested();
    // A column was moved or resized.
    void ColumnsChanged();
    void SortChanged(int Column, TSortDirection Direction);

protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    bool viewportEvent(QEvent* Event) override;

private:
    // The chosen rows and the current row by identifier, and the same put
    // back after the model was refreshed (rows no longer listed are left out).
    struct TChosen
    {
        QByteArray Current;
        QByteArrayList Selected;
    };
    TChosen Chosen() const;
    void RestoreChosen(const TChosen& Chosen);
    // Row states kept by identifier, so that a refill keeps them.
    void MarkRow(QSet<QByteArray>& IDs, const QByteArray& ID, bool Marked);
    bool RowMarked(const QSet<QByteArray>& IDs, int Row) const;
    void PlaceDeleteImage(int Row, const QPoint& At);
    // Where the second line of the cell is drawn, its icon left of it.
    QRect SecondLineRect(int Row, int Column) const;
    void SelectRow(int Row, bool Selected);
    void MoveCurrent(int Row);
    void Page(int Direction);
    void ApplyColumns();
    // The auto-size column takes what the others leave of the width, but
    // never less than its own width: a narrow list scrolls instead.
    void FitAutoColumn();
    friend class TMultiItemDelegate;
    int HoverRow() const { return FHoverRow; }

    TTableListModel* FModel;
    TAlphaColor FStartColor;
    TAlphaColor FStopColor;
    TAlphaColor FSelectedColor;
    int FHoverRow = -1;
    QByteArrayList FAppliedColumns;
    int FAutoColumn = -1;
    int FAutoColumnWidth = 0;
    QSet<QByteArray> FDisabledIDs;
    QSet<QByteArray> FCheckedIDs;
    QSet<QByteArray> FLinedIDs;
    QPointer<TImageEx> FDeleteImage;
    int FDeleteY = 0;
    int FDeleteRow = -1;
    std::function<void(const QByteArray& ID)> FOnDelete;
};

// Paints a row's cells in "Calibri" 16 black over the row's colour; the list
// draws the grey second lines ("Calibri" 12) over them.
class TMultiItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TMultiItemDelegate(TMultiList* List);
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override;

private:
    TMultiList* FList;
};
