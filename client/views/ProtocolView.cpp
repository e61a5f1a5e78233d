/*
 * Shows protocol entries in a grid of type, time and text. UpdateView refills it from
 * ProtocolManager and AddItem adds a single entry; both go through AppendRow, which stamps the row
 * with the next FSequence number. DropOldestRow and SelectNewest go by that number and not by
 * position, since a click on a header may have reordered the rows. Row heights are fitted when a
 * row is appended and again when the text column changes its width.
 */
#include "client/views/ProtocolView.h"

#include "client/ui/FMXDefines.h"
#include "client/ui/MyControlsUtils.h"
#include "core/ProtocolUtils.h"
#include "platform/DateFormat.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>

namespace {

constexpr int RowHeight = 28;
// Room the cell leaves beside its text.
constexpr int TextMarginX = 12;
// The number sits on the item in column 0 only. Items move with their row when the grid is sorted,
// so the number stays with its entry.
constexpr int SequenceRole = Qt::UserRole + 1;

// The returned item has no owner until setItem hands it to the grid. Leaving out
// Qt::ItemIsEditable keeps the text read-only.
QTableWidgetItem* Cell(const QString& Text, Qt::Alignment Align)
{
    auto* item = new QTableWidgetItem(Text);
    item->setTextAlignment(Align | Qt::AlignVCenter);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

TProtocolView::TProtocolView(const TClientParts& Parts, QWidget* Parent)
    : QWidget(Parent), FParts(Parts), FGrid(new QTableWidget(this))
{
    // Without this a child widget does not paint its own background, and the white set below would
    // not show.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(50, 28, 50, 50);
    layout->addWidget(FGrid);

    FGrid->setColumnCount(3);
    FGrid->setHorizontalHeaderLabels(
        {QStringLiteral("Typ"), QStringLiteral("Datum"), QStringLiteral("Text")});
    FGrid->setFont(QFont(QStringLiteral("Verdana"), 10));
    FGrid->verticalHeader()->hide();
    FGrid->verticalHeader()->setDefaultSectionSize(RowHeight);
    FGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so that the text column keeps its width when the rows first outgrow the page;
    // a bar appearing then would force all rows to be fitted again.
    FGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Wrapped texts make rows of different heights. Scrolling by item would jump over a tall row
    // in one step.
    FGrid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    FGrid->setWordWrap(true);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = FGrid->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->resizeSection(0, 120);
    header->resizeSection(1, 100);
    header->setSectionsClickable(true);
    header->setMinimumHeight(RowHeight);
    header->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: %1; color: white; "
                                         "font-family: Verdana; font-weight: bold; border: none; "
                                         "border-right: 1px solid #808080; padding: 4px; }")
                              .arg(MyControlsUtils::ToColor(FMXDefines::AccentColor).name()));
    // A click on a header sorts by that column once; entries that come later are appended.
    connect(header, &QHeaderView::sectionClicked, this, [this](int Column) {
        const Qt::SortOrder order = FGrid->horizontalHeader()->sortIndicatorOrder();
        FGrid->sortItems(Column, order);
    });
    // Mouse and resize events of the grid's content go to its viewport, so the filter is set there
    // and not on the grid.
    FGrid->viewport()->installEventFilter(this);
    // The text column follows the page's width, and its rows their wrapped texts.
    connect(header, &QHeaderView::sectionResized, this, [this](int Logical) {
        if (Logical == 2)
            FitRowHeights();
    });

    // Comes last because AppendRow measures texts against the font and column widths set above.
    UpdateView();
}

void TProtocolView::FitRowHeight(int Row)
{
    const QTableWidgetItem* item = FGrid->item(Row, 2);
    if (!item)
        return;
    // With a text column of 780 pixels, a text up to 768 wide and without a line break keeps
    // height 28; others ask sizeHintForRow. The cast is there because QTableView makes that method
    // protected, while the base class has it public.
    int height = RowHeight;
    // Most entries are one short line: measured without a layout. The others
    // are measured as the grid wraps them.
    if (QFontMetrics(FGrid->font()).horizontalAdvance(item->text()) > FGrid->columnWidth(2) - TextMarginX ||
        item->text().contains(u'\n'))
        height = std::max(RowHeight, static_cast<QAbstractItemView*>(FGrid)->sizeHintForRow(Row));
    if (FGrid->rowHeight(Row) != height)
        FGrid->setRowHeight(Row, height);
}

void TProtocolView::FitRowHeights()
{
    // Remembered so that the delayed check in eventFilter can skip a width already handled through
    // sectionResized. The initial -1 matches no real width.
    FFittedWidth = FGrid->columnWidth(2);
    FGrid->setUpdatesEnabled(false);
    for (int row = 0; row < FGrid->rowCount(); ++row)
        FitRowHeight(row);
    FGrid->setUpdatesEnabled(true);
}

void TProtocolView::UpdateView()
{
    FGrid->setUpdatesEnabled(false);
    FGrid->setRowCount(0);
    if (ProtocolManager) {
        const TProtocolItems& items = ProtocolManager->ProtocolItems();
        // Starts so that at most MaxRows entries remain: 5200 entries begin at index 200, 40
        // entries at 0. FSequence is not reset by a refill, as only the order of the numbers
        // counts.
        for (int i = std::max(0, items.Count() - MaxRows); i < items.Count(); ++i)
            AppendRow(*items.Item(i));
    }
    FGrid->setUpdatesEnabled(true);
    SelectNewest();
}

void TProtocolView::AddItem(const TProtocolItem& Item)
{
    // Room is made before appending: at 5000 rows one goes, leaving 4999, and the new one makes
    // 5000 again.
    while (FGrid->rowCount() >= MaxRows)
        DropOldestRow();
    AppendRow(Item);
    SelectNewest();
}

void TProtocolView::AppendRow(const TProtocolItem& Item)
{
    const int row = FGrid->rowCount();
    // The cells are set by a fixed row number, so automatic sorting must stay off in the grid;
    // otherwise the row could move between two setItem calls.
    FGrid->insertRow(row);
    QTableWidgetItem* type = Cell(ProtocolUtils::ProtocolTypToString(Item.ProtocolType), Qt::AlignLeft);
    // Counted up first, so FSequence always equals the number of the row appended last, which is
    // what SelectNewest looks for.
    type->setData(SequenceRole, ++FSequence);
    FGrid->setItem(row, 0, type);
    FGrid->setItem(
        row, 1,
        Cell(DateFormat::FormatDateTime(QStringLiteral("hh:nn:ss"), Item.TimeStamp), Qt::AlignHCenter));
    FGrid->setItem(row, 2, Cell(Item.Text, Qt::AlignLeft));
    FitRowHeight(row);
}

void TProtocolView::DropOldestRow()
{
    int oldest = 0;
    qint64 lowest = std::numeric_limits<qint64>::max();
    for (int row = 0; row < FGrid->rowCount(); ++row) {
        // Relies on AppendRow having set column 0 in every row. With the numbers 7, 5, 6 from top
        // to bottom, row 1 is removed.
        const qint64 sequence = FGrid->item(row, 0)->data(SequenceRole).toLongLong();
        if (sequence < lowest) {
            lowest = sequence;
            oldest = row;
        }
    }
    FGrid->removeRow(oldest);
}

void TProtocolView::SelectNewest()
{
    // Searched from the end, where the newest row stands unless the grid was sorted since. An
    // empty grid selects nothing.
    for (int row = FGrid->rowCount() - 1; row >= 0; --row)
        if (FGrid->item(row, 0)->data(SequenceRole).toLongLong() == FSequence) {
            FGrid->setCurrentCell(row, 0);
            FGrid->scrollToItem(FGrid->item(row, 0));
            return;
        }
}

bool TProtocolView::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FGrid->viewport() && Event->type() == QEvent::Resize) {
        // The header stretches the text column after the grid's resize, not
        // always with a signal: looked at once the resize is done.
        QTimer::singleShot(0, this, [this] {
            if (FGrid->columnWidth(2) != FFittedWidth)
                FitRowHeights();
        });
    }
    if (Watched == FGrid->viewport() && Event->type() == QEvent::MouseButtonPress) {
        // A right click selects the row under the pointer; a left click is the grid's own.
        auto* mouse = static_cast<QMouseEvent*>(Event);
        if (mouse->button() == Qt::RightButton) {
            // The position is relative to the viewport, as indexAt expects. A click below the last
            // row gives an invalid index and leaves the selection alone.
            const QModelIndex index = FGrid->indexAt(mouse->position().toPoint());
            if (index.isValid())
                FGrid->setCurrentCell(index.row(), index.column());
        }
    }
    // Both events are only observed; the grid still gets them.
    return QWidget::eventFilter(Watched, Event);
}
