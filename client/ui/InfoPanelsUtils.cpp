/*
 * Shows a model's rows as a list with up to two text lines per cell and turns mouse and keys into
 * choices and signals. The header draws the sort arrow, the delegate fills a cell and draws its
 * first line, and the view then paints second lines, chosen bars and row lines over the finished
 * cells. Choices live in Qt's selection model, where the current row is kept apart from the
 * selected ones. Row marks and remembered choices go by ID, since a refill may move rows. Painting
 * and tooltips share rectangles and fonts, so both agree on which text is cut off.
 */
#include "client/ui/InfoPanelsUtils.h"

#include "client/ui/FontsUtils.h"
#include "client/ui/ImageControlsUtils.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "persistence/StreamClassesCollections.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

using MyControlsUtils::ToColor;

namespace {

// The list's header: Qt's captions, with the list's own sort arrow beside
// the sort column's caption text instead of the style's at the section end.
class TMultiHeader : public QHeaderView
{
public:
    explicit TMultiHeader(TMultiList* List) : QHeaderView(Qt::Horizontal, List), FList(List) {}

protected:
    // Runs after Qt has painted the section, so the arrow lies on top of caption and background;
    // the list supplies the icon's name and place.
    void paintSection(QPainter* Painter, const QRect& Rect, int Logical) const override
    {
        QHeaderView::paintSection(Painter, Rect, Logical);
        const TTableListModel* model = FList->ListModel();
        if (Logical != model->SortColumn())
            return;
        const TImageList* images = MyControlsUtils::ImageList();
        const QIcon icon = images ? images->Icon(FList->SortImageName()) : QIcon();
        if (icon.isNull())
            return;
        Painter->save();
        // The arrow's place depends on the caption's width; the clip keeps it from spilling into
        // the neighbouring section.
        Painter->setClipRect(Rect);
        // SortImageRect counts from the start of the header's content, so the scroll offset is
        // taken off: an arrow at 300 in a header scrolled by 120 is painted at 180.
        icon.paint(Painter, FList->SortImageRect().translated(-offset(), 0));
        Painter->restore();
    }

private:
    TMultiList* FList;
};

} // namespace

// A SelectedColor of 0xFFC0C0C0 is replaced by ChosenColor; another value is used as given. The
// model must exist already, as its columns are applied before the constructor ends.
TMultiList::TMultiList(QWidget* Parent, TTableListModel* Model, TAlphaColor StartColor, TAlphaColor StopColor,
                       TAlphaColor SelectedColor)
    : QTableView(Parent), FModel(Model), FStartColor(StartColor), FStopColor(StopColor),
      FSelectedColor(SelectedColor == 0xFFC0C0C0 ? ChosenColor : SelectedColor)
{
    // Comes before the model is set and before the header is configured below: replacing the
    // header later would lose its settings and connections.
    setHorizontalHeader(new TMultiHeader(this));
    setModel(Model);
    setItemDelegate(new TMultiItemDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The mouse handlers below do not call Qt's, so this mode's toggling by plain click does not
    // happen; they decide what a click selects.
    setSelectionMode(QAbstractItemView::MultiSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setWordWrap(false);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setStyleSheet(
        QStringLiteral("QTableView { border: 1px solid #c0c0c0; border-radius: 5px; background: white; }"));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    QHeaderView* header = horizontalHeader();
    header->setFont(FontsUtils::MakeFont(QStringLiteral("Calibri"), 16));
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(MinimumColumnWidth);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSortIndicatorShown(false);
    header->setFixedHeight(30);
    connect(header, &QHeaderView::sectionClicked, this, &TMultiList::SortByCaption);
    connect(header, &QHeaderView::sectionMoved, this, [this] { emit ColumnsChanged(); });
    // Keeps the minimum width, then lets the auto column take up the change.
    connect(header, &QHeaderView::sectionResized, this, [this](int Logical, int, int NewSize) {
        QHeaderView* header = horizontalHeader();
        // Sizes set in code are held to the minimum too, as drags are.
        if (NewSize < MinimumColumnWidth && !header->isSectionHidden(Logical)) {
            // This resize raises the signal again with the minimum width, and that second call
            // does the fitting and reporting; hence the return.
            header->resizeSection(Logical, MinimumColumnWidth);
            return;
        }
        // The auto column's own resize stops here. Otherwise fitting it would call the fitting
        // again and report a column change that nobody made.
        if (Logical != FAutoColumn) {
            FitAutoColumn();
            emit ColumnsChanged();
        }
    });
    // Connected after setModel, so the view and its header have already dealt with the reset when
    // ApplyColumns sizes the sections. Hover row and delete icon go by row number, which a reset
    // makes meaningless; the marks go by ID and stay.
    connect(Model, &QAbstractItemModel::modelReset, this, [this] {
        FHoverRow = -1;
        PlaceDeleteImage(-1, {});
        ApplyColumns();
    });
    // The model was set before the reset signal was connected, so the first columns are applied by
    // hand.
    ApplyColumns();
}

// Compares the property names in order with those applied last; a column added, removed or moved
// in the model makes the widths of the whole list start afresh.
void TMultiList::ApplyColumns()
{
    // A refill keeps the operator's column widths; only new columns take theirs.
    QByteArrayList names;
    for (const TListColumn& column : FModel->Columns())
        names.append(column.PropertyName);
    if (names == FAppliedColumns)
        return;
    FAppliedColumns = names;
    QHeaderView* header = horizontalHeader();
    const QList<TListColumn>& columns = FModel->Columns();
    // With no auto column known, FitAutoColumn returns at once while the columns before it are
    // being sized.
    FAutoColumn = -1;
    for (int i = 0; i < columns.size(); ++i) {
        // The first auto-size column takes what the others leave.
        if (columns[i].AutoSize && FAutoColumn < 0) {
            FAutoColumn = i;
            // Kept as the lower limit for FitAutoColumn; the section itself gets its size there.
            // Further auto-size columns are treated as ordinary ones with their own width.
            FAutoColumnWidth = std::max(columns[i].Width, MinimumColumnWidth);
            header->setSectionResizeMode(i, QHeaderView::Fixed);
        } else {
            header->setSectionResizeMode(i, QHeaderView::Interactive);
            header->resizeSection(i, std::max(columns[i].Width, MinimumColumnWidth));
        }
    }
    // Needed even after the loop's resizes, since a section that already has its width sends no
    // signal and would leave the auto column unfitted.
    FitAutoColumn();
}

// Gives the auto column the viewport's width less the visible other columns, but not less than its
// own width. With 500 pixels of others and an own width of 200, a viewport of 800 gives 300; one
// of 600 would leave 100, so it stays at 200 and the list scrolls.
void TMultiList::FitAutoColumn()
{
    QHeaderView* header = horizontalHeader();
    if (FAutoColumn < 0 || FAutoColumn >= header->count())
        return;
    int others = 0;
    for (int i = 0; i < header->count(); ++i)
        if (i != FAutoColumn && !header->isSectionHidden(i))
            others += header->sectionSize(i);
    const int width = std::max(FAutoColumnWidth, viewport()->width() - others);
    if (header->sectionSize(FAutoColumn) != width)
        header->resizeSection(FAutoColumn, width);
}

bool TMultiList::viewportEvent(QEvent* Event)
{
    if (Event->type() == QEvent::Resize)
        FitAutoColumn();
    if (Event->type() == QEvent::ToolTip) {
        // A text cut off by its column shows whole under the mouse.
        auto* help = static_cast<QHelpEvent*>(Event);
        if (const QString text = CutText(help->pos()); !text.isEmpty())
            QToolTip::showText(help->globalPos(), text, viewport());
        else
            QToolTip::hideText();
        // Handled here in both cases, so Qt's own tooltip for the cell does not appear.
        return true;
    }
    return QTableView::viewportEvent(Event);
}

// Sorts by the column and keeps the choice through Refill. The signal comes last, so a handler
// finds the rows and the choice already in their new places. A negative column leaves the header's
// indicator untouched.
void TMultiList::SetSort(int Column, TSortDirection Direction)
{
    FModel->SetSort(Column, Direction);
    QHeaderView* header = horizontalHeader();
    if (Column >= 0)
        header->setSortIndicator(Column, Direction == SortDirectionAscending ? Qt::AscendingOrder
                                                                             : Qt::DescendingOrder);
    Refill();
    emit SortChanged(Column, Direction);
}

QString TMultiList::SortImageName() const
{
    if (FModel->SortColumn() < 0)
        return {};
    return FModel->SortDirection() == SortDirectionAscending ? QStringLiteral("DartDown")
                                                             : QStringLiteral("DartUp");
}

// Places the arrow in unscrolled header coordinates; an empty rectangle stands for no visible sort
// column.
QRect TMultiList::SortImageRect() const
{
    const int column = FModel->SortColumn();
    const QHeaderView* header = horizontalHeader();
    if (column < 0 || column >= FModel->columnCount() || header->isSectionHidden(column))
        return {};
    const QString caption = FModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    // A one-letter caption keeps its arrow closer.
    const int gap = caption.size() == 1 ? 9 : 16;
    const int left = header->sectionPosition(column);
    // The arrow follows the caption but stays inside the section. With the section at 200 and a
    // caption 50 wide, a gap of 16 gives 266; a section 70 wide limits that to 254.
    const int x = std::min(left + header->fontMetrics().horizontalAdvance(caption) + gap,
                           left + header->sectionSize(column) - 16);
    return {x, (header->height() - 16) / 2, 16, 16};
}

// A second click on the sort column turns the direction round; a click on another column keeps the
// present direction, so after a descending sort the new column is descending too.
void TMultiList::SortByCaption(int Column)
{
    TSortDirection direction = FModel->SortDirection();
    if (Column == FModel->SortColumn())
        direction = direction == SortDirectionAscending ? SortDirectionDescending : SortDirectionAscending;
    SetSort(Column, direction);
}

// The IDs must be read before Refresh, as the row numbers may mean other rows afterwards.
void TMultiList::Refill()
{
    // What the operator chose stays chosen, wherever the refill puts it; a
    // fresh list has nothing chosen and no current row, so that no button
    // or key acts on a row nobody picked.
    const TChosen chosen = Chosen();
    FModel->Refresh();
    RestoreChosen(chosen);
}

TMultiList::TChosen TMultiList::Chosen() const
{
    TChosen chosen;
    chosen.Current = FModel->IDOfRow(CurrentRow());
    for (int row : SelectedRows())
        chosen.Selected.append(FModel->IDOfRow(row));
    return chosen;
}

// Looks the IDs up again in the refilled model. An ID that is empty or no longer found is dropped,
// so a vanished current row leaves the list without one.
void TMultiList::RestoreChosen(const TChosen& Chosen)
{
    ClearSelections();
    const int current = Chosen.Current.isEmpty() ? -1 : FModel->RowOfID(Chosen.Current);
    // NoUpdate moves the current row without touching the selection, which is set separately
    // below.
    selectionModel()->setCurrentIndex(current >= 0 ? FModel->index(current, 0) : QModelIndex(),
                                      QItemSelectionModel::NoUpdate);
    QList<int> rows;
    for (const QByteArray& id : Chosen.Selected)
        if (const int row = id.isEmpty() ? -1 : FModel->RowOfID(id); row >= 0)
            rows << row;
    SelectRows(rows);
}

int TMultiList::CurrentRow() const
{
    const QModelIndex current = selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Makes the row current and adds it to the selection; rows chosen before stay chosen. A row
// outside the table removes the current row and leaves the selection as it is.
void TMultiList::SetCurrentRow(int Row)
{
    if (Row < 0 || Row >= FModel->rowCount()) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    selectionModel()->setCurrentIndex(FModel->index(Row, 0), QItemSelectionModel::NoUpdate);
    SelectRow(Row, true);
}

// For a row outside the table this clears both the selection and the current row, and does not
// scroll.
void TMultiList::ChooseOnlyRow(int Row)
{
    ClearSelections();
    SetCurrentRow(Row);
    if (Row >= 0 && Row < FModel->rowCount())
        scrollTo(FModel->index(Row, 0));
}

QList<int> TMultiList::SelectedRows() const
{
    // Read from the selection's ranges: a whole-row range names its rows
    // without asking the model about every cell of them.
    QList<int> rows;
    const int lastColumn = FModel->columnCount() - 1;
    const QItemSelection selection = selectionModel()->selection();
    for (const QItemSelectionRange& range : selection) {
        // A range narrower than the table does not prove that its rows are chosen; those rows are
        // checked one by one.
        const bool wholeRows = range.left() <= 0 && range.right() >= lastColumn;
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (wholeRows || IsRowSelected(row))
                rows.append(row);
    }
    // Ranges come in no set order, and two part ranges can name the same row; sorting first is
    // what lets unique remove the repeats. Ranges 5 to 7 and 2 to 3 give 2, 3, 5, 6, 7.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

bool TMultiList::IsRowSelected(int Row) const
{
    return selectionModel()->isRowSelected(Row, QModelIndex());
}

// The index names column 0 only; the Rows flag widens the change to the whole row.
void TMultiList::SelectRow(int Row, bool Selected)
{
    selectionModel()->select(FModel->index(Row, 0),
                             (Selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                 QItemSelectionModel::Rows);
}

// Adds the rows to the selection in one change. It works on its own copy, so the sorting does not
// reach the caller's list.
void TMultiList::SelectRows(QList<int> Rows)
{
    std::sort(Rows.begin(), Rows.end());
    QItemSelection selection;
    for (qsizetype i = 0; i < Rows.size();) {
        // A run of adjacent rows is one range.
        qsizetype last = i;
        // The comparison also takes in repeated rows: 4, 5, 5, 6, 9 becomes the ranges 4 to 6 and
        // 9 to 9.
        while (last + 1 < Rows.size() && Rows[last + 1] <= Rows[last] + 1)
            ++last;
        const QModelIndex top = FModel->index(Rows[i], 0);
        const QModelIndex bottom = FModel->index(Rows[last], 0);
        // A run whose first or last row lies outside the table is left out whole.
        if (top.isValid() && bottom.isValid())
            selection.select(top, bottom);
        i = last + 1;
    }
    if (!selection.isEmpty())
        selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TMultiList::SelectAllRows()
{
    // One selection of every row: the list reacts to one change, not to one per row.
    const int rows = FModel->rowCount();
    if (rows <= 0)
        return;
    selectionModel()->select(QItemSelection(FModel->index(0, 0), FModel->index(rows - 1, 0)),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TMultiList::ClearSelections()
{
    selectionModel()->clearSelection();
}

// Shared by the disabled, checked and lined sets. The sets are not part of the model, so no model
// signal would repaint the rows; the update here does it. An ID without a row at present may be
// marked too.
void TMultiList::MarkRow(QSet<QByteArray>& IDs, const QByteArray& ID, bool Marked)
{
    if (Marked)
        IDs.insert(ID);
    else
        IDs.remove(ID);
    viewport()->update();
}

// A null ID stands for no row and counts as unmarked.
bool TMultiList::RowMarked(const QSet<QByteArray>& IDs, int Row) const
{
    const QByteArray id = FModel->IDOfRow(Row);
    return !id.isNull() && IDs.contains(id);
}

// The set holds the disabled IDs, so a row nobody mentioned is enabled.
void TMultiList::SetRowEnabled(const QByteArray& ID, bool Enabled)
{
    MarkRow(FDisabledIDs, ID, !Enabled);
}

// A row can be disabled by the model's flags or by SetRowEnabled; either is enough. A row outside
// the table counts as disabled.
bool TMultiList::IsRowEnabled(int Row) const
{
    const QModelIndex index = FModel->index(Row, 0);
    if (!index.isValid())
        return false;
    if (!(index.flags() & Qt::ItemIsEnabled))
        return false;
    // The empty test spares reading the ID, as this runs on each mouse move over a row.
    return FDisabledIDs.isEmpty() ||
           !FDisabledIDs.contains(index.data(TTableListModel::IDRole).toByteArray());
}

void TMultiList::SetRowChecked(const QByteArray& ID, bool Checked)
{
    MarkRow(FCheckedIDs, ID, Checked);
}

bool TMultiList::IsRowChecked(int Row) const
{
    return RowMarked(FCheckedIDs, Row);
}

// Counts the checked IDs that have a row now: of three checked IDs with one gone from the model,
// the result is 2.
int TMultiList::CheckedCount() const
{
    int count = 0;
    for (const QByteArray& id : FCheckedIDs)
        count += FModel->RowOfID(id) >= 0 ? 1 : 0;
    return count;
}

void TMultiList::AddLine(const QByteArray& ID)
{
    MarkRow(FLinedIDs, ID, true);
}

bool TMultiList::HasLine(int Row) const
{
    return RowMarked(FLinedIDs, Row);
}

// Compares the whole text of column 0 in each row, ignoring case; the first match wins, -1 stands
// for none.
int TMultiList::MultiItemOfText(const QString& Text) const
{
    for (int row = 0; row < FModel->rowCount(); ++row)
        if (FModel->index(row, 0).data().toString().compare(Text, Qt::CaseInsensitive) == 0)
            return row;
    return -1;
}

// Gives nullptr when the model has no table or the insertion yields no row. The ID is set before
// the refresh, so the model meets the new row with its ID in place.
TVisibleCollectionItem* TMultiList::InsertItem(int Index, const QByteArray& ID)
{
    TVisibleCollection* table = FModel->Table();
    TVisibleCollectionItem* row = table ? table->Insert(Index) : nullptr;
    if (!row)
        return nullptr;
    row->SetID(ID);
    FModel->Refresh();
    return row;
}

// May be called again: offset and callback are replaced while the icon is made once. Its click
// handler reads FOnDelete when clicked, so the latest callback is the one that runs.
void TMultiList::InitialisizeDeleteService(int DeleteY, std::function<void(const QByteArray& ID)> OnDelete)
{
    FDeleteY = DeleteY;
    FOnDelete = std::move(OnDelete);
    if (!FDeleteImage)
        FDeleteImage = CreateDeleteImage(viewport(), 1, 1, [this](TImageEx* Image) {
            if (FOnDelete && !Image->TagString.isEmpty())
                FOnDelete(Image->TagString.toUtf8());
        });
    PlaceDeleteImage(-1, {});
}

// Ties the delete icon to a row; a negative row hides it and forgets the ID, in which case the
// position is not used.
void TMultiList::PlaceDeleteImage(int Row, const QPoint& At)
{
    if (!FDeleteImage)
        return;
    if (Row >= 0) {
        // The icon follows the mouse only near the row's right end, at the
        // icon's height; elsewhere it stays where it is.
        const int y = At.y() - rowViewportPosition(Row);
        // In a viewport 400 wide the mouse must be at x 380 or more and 12 to 26 pixels below the
        // row's top. The row that has the icon already needs no work.
        if (At.x() < viewport()->width() - 20 || y <= 11 || y > 26 || Row == FDeleteRow)
            return;
    }
    FDeleteRow = Row;
    if (Row < 0) {
        FDeleteImage->hide();
        FDeleteImage->TagString.clear();
        return;
    }
    // The icon carries the row's ID, not its number, so a click names the right row. The ID goes
    // to text and back as UTF-8 and must be valid UTF-8 to come out unchanged.
    FDeleteImage->TagString =
        QString::fromUtf8(FModel->index(Row, 0).data(TTableListModel::IDRole).toByteArray());
    FDeleteImage->move(viewport()->width() - 20, rowViewportPosition(Row) + FDeleteY);
    FDeleteImage->show();
    FDeleteImage->raise();
}

// Replaces Qt's selection by mouse. The left button changes the choice; other buttons leave it
// alone and are just reported. The signal comes last, so its handler sees the new choice.
void TMultiList::mousePressEvent(QMouseEvent* Event)
{
    setFocus(Qt::MouseFocusReason);
    const int row = rowAt(int(Event->position().y()));
    if (row < 0 || !IsRowEnabled(row))
        return;
    const Qt::KeyboardModifiers modifiers = Event->modifiers();
    if (Event->button() == Qt::LeftButton) {
        if (modifiers & Qt::ShiftModifier) {
            const QList<int> selected = SelectedRows();
            // SelectedRows is sorted, so the range starts from the lowest chosen row other than
            // the clicked one. With 2 and 8 chosen, Shift and a click on 5 adds 2 to 5, and 8
            // stays chosen.
            const auto other =
                std::find_if(selected.begin(), selected.end(), [row](int r) { return r != row; });
            if (other != selected.end())
                for (int r = std::min(*other, row); r <= std::max(*other, row); ++r)
                    SelectRow(r, true);
            SetCurrentRow(row);
        } else if (modifiers & Qt::ControlModifier) {
            const bool select = !IsRowSelected(row);
            SelectRow(row, select);
            // SetCurrentRow selects the row it is given, so a row just deselected must not be
            // passed: it would be chosen again.
            SetCurrentRow(select ? row : -1);
        } else {
            ClearSelections();
            SetCurrentRow(row);
        }
    }
    emit RowMouseDown(row, Event->button(), modifiers);
}

void TMultiList::mouseReleaseEvent(QMouseEvent* Event)
{
    const int row = rowAt(int(Event->position().y()));
    if (Event->button() == Qt::LeftButton && row >= 0 && IsRowEnabled(row))
        emit RowClicked(row);
}

// A disabled row counts as no row, so it gets no hover colour and the delete icon is hidden over
// it. Qt's handler is not called, so dragging does not select.
void TMultiList::mouseMoveEvent(QMouseEvent* Event)
{
    int row = rowAt(int(Event->position().y()));
    if (row >= 0 && !IsRowEnabled(row))
        row = -1;
    if (row != FHoverRow) {
        FHoverRow = row;
        viewport()->update();
    }
    PlaceDeleteImage(row, Event->position().toPoint());
}

void TMultiList::leaveEvent(QEvent* Event)
{
    FHoverRow = -1;
    viewport()->update();
    QTableView::leaveEvent(Event);
}

void TMultiList::mouseDoubleClickEvent(QMouseEvent* Event)
{
    const int row = rowAt(int(Event->position().y()));
    if (Event->button() == Qt::LeftButton && row >= 0 && IsRowEnabled(row))
        emit RowDoubleClicked(row);
}

// Moves without a range check, unlike SetCurrentRow: the caller must pass an existing row. The
// selection is added to, not replaced.
void TMultiList::MoveCurrent(int Row)
{
    selectionModel()->setCurrentIndex(FModel->index(Row, 0), QItemSelectionModel::NoUpdate);
    SelectRow(Row, true);
}

// A page is the rows that fit, less two. A viewport of 400 with rows of 50 gives 8 - 2 = 6; 425 is
// 8.5 rows, rounds to 8 and gives 6 as well. A low viewport can give 0 or less, which Page checks
// for.
int TMultiList::PageRows() const
{
    const int current = CurrentRow();
    const double height = current >= 0 ? rowHeight(current) : 30;
    // Halves go to the even neighbour.
    return int(std::nearbyint(viewport()->height() / height)) - 2;
}

void TMultiList::Page(int Direction)
{
    const int rows = FModel->rowCount();
    if (rows == 0)
        return;
    const int page = PageRows();
    // Without a current row the paging starts at the first row.
    int row = CurrentRow() >= 0 ? CurrentRow() : 0;
    // The clamp stops at the ends: from row 17 of 20, a page of 6 down would be 23 and becomes 19.
    // Without a usable page size the present row is simply chosen again.
    if (page > 0)
        row = std::clamp(row + Direction * page, 0, rows - 1);
    ChooseOnlyRow(row);
}

QFont TMultiList::FirstLineFont()
{
    return FontsUtils::MakeFont(QStringLiteral("Calibri"), 16);
}

QFont TMultiList::SecondLineFont()
{
    return FontsUtils::MakeFont(QStringLiteral("Calibri"), 12);
}

// Used by the delegate for drawing and by CutText for measuring, so a change here moves both. A
// marked cell at (100, 50), 120 wide, gives x 124, y 53 and width 90.
QRect TMultiList::FirstLineRect(const QRect& Cell, bool Marked)
{
    // A state square stands before the text.
    const int mark = Marked ? 20 : 0;
    return {Cell.left() + 4 + mark, Cell.top() + 3, Cell.width() - 10 - mark, 19};
}

QRect TMultiList::SecondLineRect(int Row, int Column) const
{
    // A line runs on from its column across the row, over the cells to its
    // right, and ends where the next second line to its right begins.
    const int columns = FModel->columnCount();
    int right = viewport()->width() - 4;
    // Goes by position on screen, not by column number, because the operator can move the
    // sections. With a viewport of 600 and the next second line at 250, a line from column
    // position 0 spans 4 to 246, 242 wide.
    for (int next = 0; next < columns; ++next) {
        const int x = columnViewportPosition(next);
        if (x > columnViewportPosition(Column) && x - 4 < right &&
            !FModel->index(Row, next).data(TTableListModel::SecondLineRole).toString().isEmpty())
            right = x - 4;
    }
    int left = columnViewportPosition(Column) + 4;
    // An icon takes the first 20 pixels; paintEvent steps back by the same 20 to draw it, so the
    // two must change together.
    if (!FModel->index(Row, Column).data(TTableListModel::SecondLineIconRole).value<QIcon>().isNull())
        left += 20;
    return {left, rowViewportPosition(Row) + 23, right - left, 15};
}

// Gives the text under the point when it does not fit its rectangle, and an empty string when it
// fits or there is none.
QString TMultiList::CutText(const QPoint& At) const
{
    const QModelIndex at = indexAt(At);
    if (!at.isValid())
        return {};
    const int row = at.row();
    // A second line may run over the cells to its right: the one under the
    // mouse is the last that begins left of it.
    if (At.y() >= rowViewportPosition(row) + 23) {
        for (int column = FModel->columnCount() - 1; column >= 0; --column) {
            const QString text = FModel->index(row, column).data(TTableListModel::SecondLineRole).toString();
            if (text.isEmpty())
                continue;
            const QRect line = SecondLineRect(row, column);
            // Left of its column or past its end, the mouse is not on this line; another column's
            // line may still be there.
            if (At.x() < columnViewportPosition(column) || At.x() > line.right())
                continue;
            return QFontMetrics(SecondLineFont()).horizontalAdvance(text) > line.width() ? text : QString();
        }
        return {};
    }
    const QString text = at.data(Qt::DisplayRole).toString();
    const QVariant mark = at.data(Qt::DecorationRole);
    // The same test for a colour mark as in the delegate; otherwise the measured width would
    // differ from the drawn one by 20 pixels.
    const QRect first = FirstLineRect(visualRect(at), mark.isValid() && mark.canConvert<QColor>());
    return QFontMetrics(FirstLineFont()).horizontalAdvance(text) > first.width() ? text : QString();
}

void TMultiList::paintEvent(QPaintEvent* Event)
{
    // Must come first: it paints the cells, whose backgrounds would cover what is drawn below.
    QTableView::paintEvent(Event);
    // Second lines run on from their column across the row, over the cells
    // to their right, so they are drawn after all cells.
    QPainter painter(viewport());
    painter.setFont(SecondLineFont());
    painter.setPen(ToColor(0xFF5C5C5C));
    // rowAt gives -1 where there is no row. At the top that becomes 0; at the bottom it means the
    // rows end early, so the last row is taken. An empty table gives 0 to -1, and the loops do not
    // run.
    const int first = std::max(rowAt(0), 0);
    const int last = rowAt(viewport()->height()) < 0 ? FModel->rowCount() - 1 : rowAt(viewport()->height());
    for (int row = first; row <= last && row < FModel->rowCount(); ++row) {
        for (int column = 0; column < FModel->columnCount(); ++column) {
            const QModelIndex index = FModel->index(row, column);
            const QString text = index.data(TTableListModel::SecondLineRole).toString();
            if (text.isEmpty())
                continue;
            const QRect line = SecondLineRect(row, column);
            const QIcon icon = index.data(TTableListModel::SecondLineIconRole).value<QIcon>();
            if (!icon.isNull())
                icon.paint(&painter, QRect(line.left() - 20, line.top(), 16, 16));
            painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             painter.fontMetrics().elidedText(text, Qt::ElideRight, line.width()));
        }
    }
    // The bar that marks a chosen row, at the viewport's left whatever is scrolled.
    for (int row = first; row <= last && row < FModel->rowCount(); ++row)
        if (IsRowSelected(row))
            painter.fillRect(QRect(0, rowViewportPosition(row), ChosenBarWidth, rowHeight(row) - 1),
                             ToColor(ChosenBarColor));
    // Ends the painting for a list without row lines, so further drawing meant for other lists
    // belongs above it.
    if (FLinedIDs.isEmpty())
        return;
    painter.setPen(Qt::black);
    for (int row = first; row <= last && row < FModel->rowCount(); ++row)
        if (HasLine(row)) {
            const int y = rowViewportPosition(row) + rowHeight(row) / 2;
            // The line scrolls with the columns, unlike the chosen bar: columns 500 wide in total,
            // scrolled by 100, give a line from -98 to 397.
            const int left = -horizontalOffset() + 2;
            painter.drawLine(left, y, left + horizontalHeader()->length() - 5, y);
        }
}

void TMultiList::keyPressEvent(QKeyEvent* Event)
{
    const int rows = FModel->rowCount();
    const int current = CurrentRow();
    // Without the keypad flag, the keypad's keys match the same modifier tests as the others.
    const Qt::KeyboardModifiers modifiers = Event->modifiers() & ~Qt::KeypadModifier;
    switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current >= 0)
            emit ShowRequested(current);
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int step = Event->key() == Qt::Key_Up ? -1 : 1;
        if (current >= 0) {
            const int next = current + step;
            if (next >= 0 && next < rows) {
                // With a modifier held, the old choice stays and the next row joins it: from row
                // 3, Shift and Down leaves 3 and 4 chosen. Going back up does not deselect 4, as
                // MoveCurrent only adds.
                if (!(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
                    ClearSelections();
                MoveCurrent(next);
            }
        } else if (rows > 0) {
            // Without a current row, Up and Down both begin at the first row.
            MoveCurrent(0);
        }
        if (CurrentRow() >= 0)
            scrollTo(FModel->index(CurrentRow(), 0));
        // Sent even when the current row is already at the end of the list and did not move.
        emit FocusChanged(CurrentRow());
        return;
    }
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
        Page(Event->key() == Qt::Key_PageDown ? 1 : -1);
        emit FocusChanged(CurrentRow());
        return;
    case Qt::Key_A:
        // Needs Ctrl alone; with a further modifier the key goes on to the parents.
        if (modifiers == Qt::ControlModifier) {
            SelectAllRows();
            return;
        }
        break;
    case Qt::Key_Delete:
        // Only what is shown chosen is deleted: nothing chosen, nothing asked.
        if (rows > 0 && selectionModel()->hasSelection())
            emit DeleteRequested();
        return;
    default:
        break;
    }
    // Other keys are not the list's: they go on to its parents (Tab moves on).
    QWidget::keyPressEvent(Event);
}

void TMultiList::focusInEvent(QFocusEvent* Event)
{
    // Qt makes the first row current when a list without one gets the
    // focus: then Enter would open a row nobody chose, and the first arrow
    // key would pass over it.
    const bool hadCurrent = selectionModel()->currentIndex().isValid();
    QTableView::focusInEvent(Event);
    if (!hadCurrent && selectionModel()->currentIndex().isValid())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

TMultiItemDelegate::TMultiItemDelegate(TMultiList* List) : QStyledItemDelegate(List), FList(List) {}

// Draws the background, the state square and the first line of one cell; the second line is left
// to the view's paintEvent, since it may cross cells.
void TMultiItemDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                               const QModelIndex& Index) const
{
    const int row = Index.row();
    TAlphaColor fill = FList->StartColor();
    QColor background;
    // The order ranks the colours: chosen, hovered, the row's own, then the start colour. For the
    // row's own colour, 0x0000FF is red and 0xFF0000 blue; 0 means it has none, so pure black
    // cannot be given this way.
    if (FList->IsRowSelected(row)) {
        background = ToColor(FList->SelectedColor());
    } else if (row == FList->HoverRow()) {
        background = ToColor(FList->StopColor());
    } else if (const int user = Index.data(TTableListModel::UserColorRole).toInt(); user != 0) {
        // The row's own colour is a blue-green-red word.
        background = QColor(user & 0xFF, (user >> 8) & 0xFF, (user >> 16) & 0xFF);
    } else {
        background = ToColor(fill);
    }
    // The painter is used for further cells, so pen, brush, font and antialiasing are put back at
    // the end.
    Painter->save();
    Painter->fillRect(Option.rect, background);
    // The line under every row.
    Painter->setPen(ToColor(ColorUtilsFMX::MakeAlphaColor(240, 240, 240)));
    // Takes the cell's bottom pixel row, which the chosen bar leaves free by being one pixel
    // shorter than the row.
    Painter->drawLine(Option.rect.bottomLeft(), Option.rect.bottomRight());
    // The model decides the horizontal alignment alone; the text is centred vertically in its line
    // whatever the model says.
    const Qt::Alignment align =
        Qt::Alignment(Index.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask;
    const QVariant mark = Index.data(Qt::DecorationRole);
    // A decoration that is not a colour gets no square and no indent.
    const bool marked = mark.canConvert<QColor>() && mark.isValid();
    const QRect first = TMultiList::FirstLineRect(Option.rect, marked);
    if (marked) {
        // A state square before the text.
        Painter->setRenderHint(QPainter::Antialiasing, true);
        Painter->setPen(Qt::NoPen);
        Painter->setBrush(mark.value<QColor>());
        Painter->drawRoundedRect(QRectF(Option.rect.left() + 4, Option.rect.top() + 4, 14, 14), 2, 2);
    }
    Painter->setFont(TMultiList::FirstLineFont());
    Painter->setPen(Qt::black);
    const QString text = Index.data(Qt::DisplayRole).toString();
    Painter->drawText(first, align | Qt::AlignVCenter | Qt::TextSingleLine,
                      Painter->fontMetrics().elidedText(text, Qt::ElideRight, first.width()));
    Painter->restore();
}
