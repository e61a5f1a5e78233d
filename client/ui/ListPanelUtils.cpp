/*
 * Builds drop-down rows as list items that carry their identifier in a data role, painted by a
 * delegate that takes its colours from the panel. Clicks on enabled rows go out through OnClick,
 * while GetID and SetID translate between selection and identifier. AddRowLabel replaces a row's
 * drawn text with a widget and keeps the text in a role of its own, where Caption finds it.
 */
#include "client/ui/ListPanelUtils.h"

#include "client/ui/FontsUtils.h"
#include "client/ui/MyControlsUtils.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace {

class TInfoItemDelegate : public QStyledItemDelegate
{
public:
    explicit TInfoItemDelegate(TListPanel* Panel) : QStyledItemDelegate(Panel), FPanel(Panel) {}

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        // Selection is tested first, so a selected row keeps its colour under the mouse; a
        // disabled row gets no hover colour.
        TAlphaColor fill = FPanel->StartColor();
        if (Option.state & QStyle::State_Selected)
            fill = FPanel->SelectedColor();
        else if ((Option.state & QStyle::State_MouseOver) && (Option.state & QStyle::State_Enabled))
            fill = FPanel->StopColor();
        Painter->save();
        Painter->fillRect(Option.rect, MyControlsUtils::ToColor(fill));
        Painter->setFont(Option.font);
        Painter->setPen(Option.state & QStyle::State_Enabled ? Qt::black : Qt::gray);
        Painter->drawText(Option.rect.adjusted(8, 0, -4, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Index.data().toString());
        Painter->restore();
    }

private:
    TListPanel* FPanel;
};

} // namespace

TListPanel::TListPanel(QWidget* Parent, int Left, int Top, int Width, int Height, TAlphaColor StartColor,
                       TAlphaColor StopColor, TAlphaColor SelectedColor)
    : QListWidget(Parent), FStartColor(StartColor), FStopColor(StopColor),
      FSelectedColor(SelectedColor == 0xFFC0C0C0 ? 0xFFF0F0F0 : SelectedColor)
{
    setGeometry(Left, Top, Width, Height);
    // The view does not own its delegate; the panel frees it as its parent.
    setItemDelegate(new TInfoItemDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    setFont(FontsUtils::MakeFont(QStringLiteral("Calibri"), 14));
    setStyleSheet(
        QStringLiteral("QListWidget { border: 1px solid #c0c0c0; border-radius: 5px; background: white; "
                       "padding: 4px; }"));
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* Item) {
        // A disabled row takes no click.
        if (OnClick && (Item->flags() & Qt::ItemIsEnabled))
            OnClick(Item);
    });
}

QListWidgetItem* TListPanel::AddItem(int Height, const QString& Caption, const QByteArray& ID, bool Enabled)
{
    auto* item = new QListWidgetItem(Caption, this);
    item->setData(IDRole, ID);
    // The 10 pixels match the style sheet's border and padding on both sides, 2 * (1 + 4). The
    // width is read once, so a later resize of the panel leaves the hint as it was.
    item->setSizeHint(QSize(width() - 10, Height));
    if (!Enabled)
        item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    return item;
}

QByteArray TListPanel::GetID() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? QByteArray() : selected.first()->data(IDRole).toByteArray();
}

void TListPanel::SetID(const QByteArray& ID)
{
    // An empty identifier would otherwise match the first row added without one.
    if (ID.isEmpty())
        return;
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(IDRole).toByteArray().compare(ID, Qt::CaseInsensitive) == 0) {
            // The first match wins when identifiers repeat.
            setCurrentRow(i);
            return;
        }
}

int TListPanel::ItemsHeight() const
{
    int height = 0;
    // A hidden row counts as 1 pixel: heights 24, 24 (hidden) and 30 give 55.
    for (int i = 0; i < count(); ++i)
        height += item(i)->isHidden() ? 1 : item(i)->sizeHint().height();
    return height;
}

QLabel* TListPanel::AddRowLabel(QListWidgetItem* Item, const QString& Text, int X, int Y, int Width,
                                const QString& FontFamily, int FontSize, const QString& ImageFileName)
{
    if (!Item)
        return nullptr;
    auto* row = new QWidget;
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* label = new QLabel(Text, row);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setFont(FontsUtils::MakeFont(FontFamily, FontSize > 0 ? FontSize : 14));
    // The height comes from the size hint, so the font must be set before.
    label->setGeometry(X, Y, Width, label->sizeHint().height());
    if (!ImageFileName.isEmpty()) {
        auto* image = new QLabel(row);
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
        image->setGeometry(2, 4, 16, 16);
        // A missing file leaves the place empty.
        const QPixmap pixmap(ImageFileName);
        if (!pixmap.isNull())
            image->setPixmap(pixmap.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // The row's own text would show through the label.
    if (!Item->data(CaptionRole).isValid())
        Item->setData(CaptionRole, Item->text());
    // On a second call the text is already empty; the check above keeps the caption stored by the
    // first.
    Item->setText({});
    // The list takes ownership of the row widget here. Another call for the same item replaces and
    // deletes it, along with the label returned earlier.
    setItemWidget(Item, row);
    return label;
}

QString TListPanel::Caption(const QListWidgetItem* Item)
{
    if (!Item)
        return {};
    const QVariant caption = Item->data(CaptionRole);
    // Validity is tested rather than emptiness, so a caption stored as empty still counts.
    return caption.isValid() ? caption.toString() : Item->text();
}
