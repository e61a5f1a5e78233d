#include "client/ui/ComboPanelUtils.h"

#include <algorithm>

#include "client/ui/FontsUtils.h"
#include "client/ui/ListPanelUtils.h"
#include "client/ui/OrvelControlsUtils.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QSignalBlocker>

namespace {

QPointer<TComboPanel> OpenCombo;

// The arrow of the combo: a small triangle pointing down while the list is
// closed and up while it is open.
class TComboArrow : public QWidget
{
public:
    TComboArrow(TComboPanel* Combo) : QWidget(Combo), FCombo(Combo) { setCursor(Qt::PointingHandCursor); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = isEnabled() ? QColor(0x1F, 0x49, 0x7D) : QColor(0xC0, 0xC0, 0xC0);
        const qreal cx = width() / 2.0;
        const qreal cy = height() / 2.0;
        QPainterPath path;
        if (FCombo->Expanded()) {
            path.moveTo(cx - 5, cy + 3);
            path.lineTo(cx + 5, cy + 3);
            path.lineTo(cx, cy - 3);
        } else {
            path.moveTo(cx - 5, cy - 3);
            path.lineTo(cx + 5, cy - 3);
            path.lineTo(cx, cy + 3);
        }
        path.closeSubpath();
        painter.fillPath(path, colour);
    }
    void mousePressEvent(QMouseEvent*) override { FCombo->SetExpanded(!FCombo->Expanded()); }

private:
    TComboPanel* FCombo;
};

} // namespace

TComboPanel::TComboPanel(QWidget* Parent, QWidget* GlobalParent, int Left, int Top, int Width, int Height,
                         int EditHeight, const QString& FontFamily, int FontSize, bool OhneRahmen,
                         bool Rounded, TAlphaColor StartColor, TAlphaColor StopColor,
                         TAlphaColor SelectedColor)
    : QWidget(Parent), FGlobalParent(GlobalParent ? GlobalParent : Parent), FListHeight(Height),
      FEditHeight(EditHeight), FOhneRahmen(OhneRahmen), FRounded(Rounded)
{
    setGeometry(Left, Top, Width, EditHeight);
    FEdit = new MyControlsUtils::TEditEx(this);
    FEdit->SetFrame(false, 0);
    FEdit->setFont(FontsUtils::MakeFont(FontFamily, FontSize > 0 ? FontSize : 14));
    FEdit->setGeometry(4, 1, Width - 27, EditHeight - 2);
    FEdit->installEventFilter(this);
    FEdit->OnChangeTracking = [this](MyControlsUtils::TEditEx*) { emit EditChanged(this); };
    FArrow = new TComboArrow(this);
    FArrow->setGeometry(Width - 21, (EditHeight - 17) / 2, 17, 17);
    FList = new TListPanel(FGlobalParent, Left, Top, Width, Height, StartColor, StopColor, SelectedColor);
    // The edit keeps the focus while the operator picks a row.
    FList->setFocusPolicy(Qt::NoFocus);
    FList->hide();
    // The list keeps its full size while it opens, so rows, scrolling and
    // clicks are where they will be; only the part that shows grows.
    FListAnimation = new QPropertyAnimation(this, "ListRevealHeight", this);
    FListAnimation->setDuration(300);
    FListAnimation->setEasingCurve(QEasingCurve::Linear);
    connect(FListAnimation, &QPropertyAnimation::finished, this, [this] {
        if (FList)
            FList->clearMask();
    });
    FList->OnClick = [this](QListWidgetItem* Item) {
        if (!NoSVNEBeiClick)
            SetText(TListPanel::Caption(Item));
        emit ItemClicked(this, Item);
    };
}

TComboPanel::~TComboPanel()
{
    if (OpenCombo == this)
        OpenCombo = nullptr;
    // The list lives in the host; it goes with the combo.
    delete FList;
}

TComboPanel* TComboPanel::ExpandedComboPanel()
{
    return OpenCombo;
}

QListWidgetItem* TComboPanel::AddItem(int Height, const QString& Caption, const QByteArray& ID)
{
    return FList->AddItem(Height, Caption, ID);
}

void TComboPanel::Clear()
{
    FList->clear();
}

int TComboPanel::Count() const
{
    return FList->count();
}

QByteArray TComboPanel::GetID() const
{
    return FList->GetID();
}

void TComboPanel::SetID(const QByteArray& ID)
{
    QListWidgetItem* found = nullptr;
    for (int i = 0; i < FList->count() && !found; ++i)
        if (!ID.isEmpty() && FList->item(i)->data(TListPanel::IDRole).toByteArray() == ID)
            found = FList->item(i);
    SetSelected(found);
}

void TComboPanel::SetID(const QByteArray& ID, bool Enabled)
{
    SetID(ID);
    setEnabled(Enabled);
}

QListWidgetItem* TComboPanel::Selected() const
{
    const QList<QListWidgetItem*> selected = FList->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void TComboPanel::SetSelected(QListWidgetItem* Item)
{
    const QSignalBlocker blocker(FList);
    FList->clearSelection();
    if (Item) {
        FList->setCurrentItem(Item);
        Item->setSelected(true);
    }
    SetText(TListPanel::Caption(Item));
    FList->viewport()->update();
}

void TComboPanel::SetText(const QString& Text)
{
    MyControlsUtils::SetEditText(FEdit, Text);
    ShowStart();
}

void TComboPanel::ShowStart()
{
    // An edit shows the end of a text longer than itself, where its cursor
    // is: a doctor's title or a practice's kind would be cut off. The start
    // is shown instead, and the whole text is the hint.
    FEdit->setCursorPosition(0);
    const int room =
        FEdit->contentsRect().width() - FEdit->textMargins().left() - FEdit->textMargins().right();
    const QString text = FEdit->text();
    FEdit->setToolTip(QFontMetrics(FEdit->font()).horizontalAdvance(text) > room - 4 ? text : QString());
}

QString TComboPanel::Text() const
{
    return FEdit->text();
}

void TComboPanel::PlaceList()
{
    QWidget* host = FGlobalParent ? FGlobalParent.data() : parentWidget();
    const QPoint at = mapTo(host->window(), QPoint(0, 0)) - host->mapTo(host->window(), QPoint(0, 0));
    // A list never opens taller than its rows: the space below the last row
    // would read as an empty entry.
    const int chrome = FList->height() - FList->viewport()->height();
    const int height =
        FList->count() > 0 ? std::min(FListHeight, FList->ItemsHeight() + chrome) : FListHeight;
    int top = at.y() + FEditHeight + 1;
    if (at.y() + FEditHeight - 1 + height > host->height() && !ExpandOnlyBottom)
        top = at.y() - height + 1;
    FList->setGeometry(at.x(), top, width(), height);
}

void TComboPanel::SetExpanded(bool Value)
{
    if (Value == FExpanded)
        return;
    FExpanded = Value;
    if (Value) {
        // Another open list, a menu or the hint go first.
        OrvelControlsUtils::CloseAllPopups();
        Open();
    } else {
        // A closed list goes at once: it must not cover what lies below it.
        FListAnimation->stop();
        FList->clearMask();
        FList->hide();
        if (OpenCombo == this)
            OpenCombo = nullptr;
    }
    FArrow->update();
    emit ExpandedChanged(this);
}

void TComboPanel::Open()
{
    OpenCombo = this;
    // Shown first: the list's frame is known only once it is shown.
    FList->show();
    PlaceList();
    FList->raise();
    if (QListWidgetItem* item = Selected())
        FList->scrollToItem(item);
    FListAnimation->stop();
    FListAnimation->setStartValue(0);
    FListAnimation->setEndValue(FList->height());
    SetListRevealHeight(0);
    FListAnimation->start();
    OrvelControlsUtils::GlobalHelpControl()->PopupOpened();
}

void TComboPanel::SetListRevealHeight(int Height)
{
    FListRevealHeight = Height;
    if (FList && FList->isVisible())
        FList->setMask(QRegion(0, 0, FList->width(), std::max(Height, 1)));
}

bool TComboPanel::Visible_() const
{
    return !isHidden();
}

void TComboPanel::SetVisible_(bool Value)
{
    if (!Value) {
        SetExpanded(false);
        hide();
        return;
    }
    OrvelControlsUtils::CloseAllPopups();
    show();
    // Open at once, below the edit even where it would not fit.
    const bool onlyBottom = ExpandOnlyBottom;
    ExpandOnlyBottom = true;
    FExpanded = true;
    Open();
    ExpandOnlyBottom = onlyBottom;
    FArrow->update();
    emit ExpandedChanged(this);
}

QListWidgetItem* TComboPanel::AddItemEx(int Height, int LabelX, int LabelY, int LabelWidth, bool Selected,
                                        const QString& Caption, const QString& SelectedValue,
                                        const QByteArray& ID, int Tag)
{
    QListWidgetItem* item = FList->AddItem(Height, Caption, ID);
    item->setData(TListPanel::CaptionRole, Caption);
    item->setData(TListPanel::TagRole, Tag);
    QLabel* label =
        FList->AddRowLabel(item, SelectedValue, LabelX, LabelY, LabelWidth, QStringLiteral("Verdana"), 14);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    if (Selected) {
        const QSignalBlocker blocker(FList);
        FList->clearSelection();
        FList->setCurrentItem(item);
        item->setSelected(true);
        SetText(SelectedValue);
    }
    return item;
}

void TComboPanel::Choose(QListWidgetItem* Item)
{
    if (Item)
        SetText(TListPanel::Caption(Item));
    emit ItemClicked(this, Item);
}

void TComboPanel::KeyUpDown(bool Down, Qt::KeyboardModifiers Modifiers)
{
    QListWidgetItem* selected = Selected();
    int row = selected ? FList->row(selected) : -1;
    if (!selected) {
        row = FList->count() > 0 ? 0 : -1;
    } else if ((Down && row < FList->count() - 1) || (!Down && row > 0)) {
        // With a modifier held the old selection stays; single selection
        // allows one row, so the new row is only made current then.
        row += Down ? 1 : -1;
        if (Modifiers != Qt::NoModifier) {
            FList->setCurrentRow(row, QItemSelectionModel::NoUpdate);
            FList->scrollToItem(FList->item(row));
            return;
        }
    }
    if (row < 0)
        return;
    const QSignalBlocker blocker(FList);
    FList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    FList->scrollToItem(FList->item(row));
    FList->viewport()->update();
}

bool TComboPanel::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched != FEdit)
        return QWidget::eventFilter(Watched, Event);
    switch (Event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(Event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit EnterPressed(this);
            if (FExpanded) {
                if (FList->count() == 1)
                    SetSelected(FList->item(0));
                Choose(Selected());
            }
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (FExpanded)
                KeyUpDown(key->key() == Qt::Key_Down, key->modifiers());
            return true;
        case Qt::Key_Escape:
            if (FExpanded) {
                SetExpanded(false);
                return true;
            }
            break;
        default:
            break;
        }
        break;
    }
    case QEvent::ShortcutOverride:
        // Escape closes an open list before it closes the window.
        if (FExpanded && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
            Event->accept();
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        SetExpanded(!FExpanded);
        return true;
    case QEvent::FocusOut: {
        if (!HasCheckBoxes && FExpanded)
            SetExpanded(false);
        // Left for another control, not only for another window: the
        // operator comes back to where the cursor was otherwise.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(Event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            ShowStart();
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(Watched, Event);
}

void TComboPanel::changeEvent(QEvent* Event)
{
    if (Event->type() == QEvent::EnabledChange && !isEnabled())
        SetExpanded(false);
    QWidget::changeEvent(Event);
}

void TComboPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const qreal radius = FRounded ? 5 : 0;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, Qt::white);
    if (!FOhneRahmen) {
        painter.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1));
        painter.drawPath(path);
    }
}
