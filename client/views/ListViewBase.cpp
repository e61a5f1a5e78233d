#include "client/views/ListViewBase.h"

#include "client/model/DeleteQuestions.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/InfoPanelsUtils.h"
#include "client/ui/ModalQuestions.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/PopupHelperUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/ui/ToolBarUtils.h"
#include "client/views/ServiceGate.h"
#include "core/DateTimeUtils.h"
#include "persistence/StreamClassesCollections.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>

using MyControlsUtils::ToColor;

namespace {

QIcon IconOfName(const QString& Name)
{
    const TImageList* images = MyControlsUtils::ImageList();
    return images && !Name.isEmpty() ? images->Icon(Name) : QIcon();
}

// The list's place in the frame: margins left 50, top 70, right 50, bottom 50.
constexpr int ListLeft = 50;
constexpr int ListTop = 70;
constexpr int ListRight = 50;
constexpr int ListBottom = 50;
// The search field's right edge.
constexpr int SearchRight = 50 + 180;

} // namespace

TListViewBase::TListViewBase(const TClientParts& Parts, TVisibleCollection* Table, QWidget* Parent)
    : QWidget(Parent), FParts(Parts), FTable(Table)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ToColor(FrameColor));
    setPalette(palette);
    resize(1200, 600);

    FSearch = new MyControlsUtils::TSearchEdit(
        this, LabelColor, 50, 6, 180, 26, [this] { UpdateView(); }, [this] { UpdateView(); }, true);
    FModel = new TTableListModel(Table, this);
    FList = new TMultiList(this, FModel);
    // The page hands the keys to its list.
    setFocusProxy(FList);
    connect(FList, &TMultiList::RowClicked, this, &TListViewBase::SelectRow);
    connect(FList, &TMultiList::FocusChanged, this, &TListViewBase::SelectRow);
    connect(FList, &TMultiList::RowDoubleClicked, this, &TListViewBase::ShowRow);
    connect(FList, &TMultiList::ShowRequested, this, &TListViewBase::ShowRow);
    connect(FList, &TMultiList::DeleteRequested, this, &TListViewBase::DeleteAllSelectedItems);
    connect(FList, &TMultiList::SortChanged, this, [this] { ApplyToolButtons(); });
    // The buttons follow what is shown chosen, however it came to be chosen.
    connect(FList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ApplyToolButtons(); });
    connect(FList, &TMultiList::RowMouseDown, this,
            [this](int Row, Qt::MouseButton Button, Qt::KeyboardModifiers) {
                if (Button == Qt::RightButton)
                    OpenPopup(Row, QCursor::pos());
            });

    // The list's own hover icon: one delete icon for every list.
    FList->InitialisizeDeleteService(12, [this](const QByteArray& ID) {
        if (const int row = FModel->RowOfID(ID); row >= 0)
            DeleteRowAsked(row);
    });
    FList->DeleteImage()->setToolTip(QStringLiteral("Löschen"));

    FPopup = new TPopupHelper(this, 210);
    connect(FPopup, &TPopupHelper::Clicked, this,
            [this](TPopupHelper*, QAction* Entry) { PopupClicked(TPopupHelper::MenuID(Entry)); });

    FGate = new TServiceGate(Parts, this);
    FGate->CreateNote(this, ListLeft, height() - ListBottom + 6, 900, 36);
    connect(FGate, &TServiceGate::Changed, this, [this] { ApplyToolButtons(); });
}

QLabel* TListViewBase::NotConnectedNote() const
{
    return FGate->Note();
}

bool TListViewBase::CheckConnected()
{
    return FGate->Check();
}

TListViewBase::~TListViewBase() = default;

TImageEx* TListViewBase::DeleteIcon() const
{
    return FList->DeleteImage();
}

void TListViewBase::SetColumns(const QList<TListColumn>& Columns, int SortColumn, TSortDirection Direction)
{
    FModel->SetColumns(Columns);
    FModel->SetSort(SortColumn, Direction);
}

void TListViewBase::SetSearchFields(TTableListModel::TSearchFields Fields)
{
    FModel->SetSearchFields(std::move(Fields));
}

void TListViewBase::SetCellText(TTableListModel::TCellText CellText)
{
    FModel->SetCellText(std::move(CellText));
}

void TListViewBase::SetSecondLine(TTableListModel::TCellText SecondLine)
{
    FModel->SetSecondLine(std::move(SecondLine));
}

void TListViewBase::CreateToolButtons(int StartX, const QList<TToolButtonDef>& Buttons)
{
    FToolBar = std::make_unique<TToolBarEx>(
        this, [this](TButtonControl* Button) { ToolButtonClicked(Button->property("caption").toString()); });
    FToolBar->RunX = StartX;
    // In a narrow window the bar gives way to the search, then takes a row
    // of its own over the list.
    FToolBar->MinX = SearchRight + 10;
    FToolBar->WrapX = ListLeft;
    for (const TToolButtonDef& def : Buttons) {
        TButtonControl* button =
            FToolBar->Add(def.Caption, IconOfName(def.IconName), def.RightAlign, {}, def.Width);
        button->setProperty("caption", def.Caption);
        FButtons.append(button);
        if (def.ServiceOwned)
            FServiceButtons.append(button);
    }
    // Sorts by the member's default and fills the list.
    FList->SetSort(FModel->SortColumn(), FModel->SortDirection());
    Arrange();
    ApplyToolButtons();
}

QList<TListViewBase::TToolButtonDef> TListViewBase::DeleteAndPrintButtons()
{
    return {{QStringLiteral("Löschen"), QStringLiteral("DeleteMini"), 0, false, true},
            {QStringLiteral("Drucken"), QStringLiteral("printer"), 0, true}};
}

QString TListViewBase::DateTimeCell(double Value)
{
    return DateTimeUtils::DateTimeToText("dd/mm/yyyy hh:nn", Value);
}

TButtonControl* TListViewBase::ToolButton(const QString& Caption) const
{
    for (TButtonControl* button : FButtons)
        if (button->property("caption").toString() == Caption)
            return button;
    return nullptr;
}

void TListViewBase::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    Arrange();
}

void TListViewBase::Arrange()
{
    // The right-aligned buttons end where the list ends.
    const int barBottom = FToolBar ? FToolBar->OnResize(width() - ListRight - FToolBar->ButtonWidth) : 0;
    const int top = std::max(ListTop, barBottom + 10);
    FList->setGeometry(ListLeft, top, std::max(width() - ListLeft - ListRight, 100),
                       std::max(height() - top - ListBottom, 60));
    if (QLabel* note = FGate ? FGate->Note() : nullptr)
        note->setGeometry(ListLeft, height() - ListBottom + 6, std::max(width() - ListLeft - ListRight, 100),
                          ListBottom - 10);
}

TVisibleCollectionItem* TListViewBase::RowOfID(const QByteArray& ID) const
{
    return FTable && !ID.isEmpty() ? FTable->ItemOfID(ID) : nullptr;
}

QByteArray TListViewBase::ActiveID() const
{
    // The active row is always one shown chosen: the only chosen row, or
    // among several the one the operator last picked.
    const QList<int> rows = FList->SelectedRows();
    if (rows.size() == 1)
        return RowOfID(FModel->IDOfRow(rows.first())) ? FModel->IDOfRow(rows.first()) : QByteArray();
    if (const int active = FModel->RowOfID(FActiveID);
        !FActiveID.isEmpty() && active >= 0 && FList->IsRowSelected(active) && RowOfID(FActiveID))
        return FActiveID;
    return {};
}

TVisibleCollectionItem* TListViewBase::ActiveRow() const
{
    return RowOfID(ActiveID());
}

void TListViewBase::SetActiveID(const QByteArray& ID)
{
    FActiveID = ID;
    ApplyToolButtons();
}

void TListViewBase::ChooseNewRow(const QByteArray& ID)
{
    UpdateView();
    if (FModel->RowOfID(ID) < 0 && !FSearch->Text().isEmpty()) {
        MyControlsUtils::SetEditText(FSearch->Edit(), QString());
        UpdateView();
    }
    FList->ChooseOnlyRow(FModel->RowOfID(ID));
    SetActiveID(RowOfID(ID) ? ID : QByteArray());
}

void TListViewBase::Later(int Ms, std::function<void()> Callback)
{
    QTimer::singleShot(Ms, this, std::move(Callback));
}

QIcon TListViewBase::Icon(const QString& Name)
{
    return IconOfName(Name);
}

void TListViewBase::EnableToolButtons()
{
    if (TButtonControl* button = ToolButton(QStringLiteral("Bearbeiten")))
        button->setEnabled(ActiveRow() != nullptr);
    // "Löschen" deletes what is chosen, as the Delete key does.
    if (TButtonControl* button = ToolButton(QStringLiteral("Löschen")))
        button->setEnabled(FList->selectionModel()->hasSelection());
}

void TListViewBase::ApplyToolButtons()
{
    EnableToolButtons();
    if (!FGate->Open())
        for (TButtonControl* button : std::as_const(FServiceButtons))
            button->setEnabled(false);
}

QByteArrayList TListViewBase::SelectedIDs() const
{
    QByteArrayList ids;
    for (int row : FList->SelectedRows())
        ids.append(FModel->IDOfRow(row));
    return ids;
}

void TListViewBase::UpdateView()
{
    if (QCoreApplication::closingDown())
        return;
    const int scroll = FList->verticalScrollBar()->value();
    FModel->SetSearchText(FSearch->Text());
    // The chosen rows and the current row follow their rows; a row gone
    // takes its choice along, and no other row is chosen in its place.
    FList->Refill();
    FList->verticalScrollBar()->setValue(scroll);
    ApplyToolButtons();
}

void TListViewBase::SetSearchText(const QString& Text)
{
    MyControlsUtils::SetEditText(FSearch->Edit(), Text);
    UpdateView();
}

void TListViewBase::ClickColumn(int Column)
{
    FList->SortByCaption(Column);
}

void TListViewBase::SelectRow(int Row)
{
    // Keys go to the list from now on, not to a field that had the focus.
    if (QWidget* focus = QApplication::focusWidget(); focus && focus != FList && isAncestorOf(focus))
        FList->setFocus();
    SetActiveID(RowOfID(FModel->IDOfRow(Row)) ? FModel->IDOfRow(Row) : QByteArray());
}

void TListViewBase::ShowRow(int Row)
{
    SelectRow(Row);
    ShowItem(ActiveRow());
}

bool TListViewBase::OpenPopup(int Row, const QPoint& GlobalPos)
{
    const QByteArray id = FModel->IDOfRow(Row);
    // A selection of several rows stays; otherwise the menu is this row's.
    if (FList->SelectedRows().size() <= 1) {
        FList->ClearSelections();
        FList->SetCurrentRow(Row);
    }
    TVisibleCollectionItem* row = RowOfID(id);
    if (!row)
        return false;
    const bool single = FList->SelectedRows().size() <= 1;
    if (single)
        SetActiveID(id);
    FPopup->CreatePopupForm();
    if (single) {
        AddSingleRowEntries(row);
    }
    FPopup->CreateMenuItem(QStringLiteral("Löschen"), id, "Löschen", IconOfName(QStringLiteral("DeleteMini")))
        ->setEnabled(FGate->Open());
    FPopup->CreateMenuItem(QStringLiteral("Drucken"), id, "Drucken", IconOfName(QStringLiteral("printer")));
    if (!GlobalPos.isNull())
        FPopup->Show(GlobalPos);
    return true;
}

void TListViewBase::PopupClicked(const QByteArray& MenuID)
{
    ToolButtonClicked(QString::fromUtf8(MenuID));
}

void TListViewBase::ToolButtonClicked(const QString& Caption)
{
    if (MemberAction(Caption))
        return;
    if (Caption.compare(QStringLiteral("Löschen"), Qt::CaseInsensitive) == 0)
        DeleteAllSelectedItems();
    // "Drucken" prints nothing yet.
}

void TListViewBase::DeleteRowAsked(int Row)
{
    const QByteArray id = FModel->IDOfRow(Row);
    if (!RowOfID(id))
        return;
    // The icon's row alone is chosen while the question names it.
    FList->ChooseOnlyRow(Row);
    SetActiveID(id);
    if (!CheckConnected())
        return;
    if (!FGate->Confirmed(this, DeleteQuestion({id}, FDeleteTexts.Question)))
        return;
    DeleteIDs({id});
}

void TListViewBase::DeleteAllSelectedItems()
{
    const QByteArrayList ids = SelectedIDs();
    // Nothing chosen, nothing to ask about.
    if (ids.isEmpty() || !CheckConnected())
        return;
    if (!FGate->Confirmed(this,
                          DeleteQuestion(ids, DeleteQuestions::Counted(int(ids.size()), FDeleteTexts.Singular,
                                                                       FDeleteTexts.Plural))))
        return;
    DeleteIDs(ids);
}

QString TListViewBase::DeleteQuestion(const QByteArrayList& IDs, const QString& Unnamed) const
{
    QList<const TVisibleCollectionItem*> rows;
    for (const QByteArray& id : IDs)
        if (const TVisibleCollectionItem* row = RowOfID(id))
            rows << row;
    QString question = Unnamed;
    if (IDs.size() == 1 && rows.size() == 1 && FDeleteTexts.Name)
        if (const QString name = FDeleteTexts.Name(*rows.first()); !name.isEmpty())
            question = DeleteQuestions::Named(FDeleteTexts.Singular, name);
    if (FDeleteTexts.Leftovers)
        if (const QString leftovers = FDeleteTexts.Leftovers(rows); !leftovers.isEmpty())
            question += QStringLiteral("\r\n") + leftovers;
    return question;
}

void TListViewBase::DeleteIDs(const QByteArrayList& IDs)
{
    // The question ran the event loop: the service may have gone meanwhile,
    // and a row deleted only here would come back with the next load.
    if (!CheckConnected())
        return;
    for (const QByteArray& id : IDs) {
        // Looked up again: the question ran the event loop, a reload may have come.
        TVisibleCollectionItem* row = RowOfID(id);
        if (!row)
            continue;
        RaiseDelete(row);
        // The event's handlers may have removed it already.
        if (RowOfID(id))
            FTable->DeleteItem(id);
    }
    FActiveID.clear();
    // The rows leave the list at once, so nothing shows or hands out a freed
    // row; and nothing is chosen until the operator chooses again (the
    // buttons follow the selection).
    UpdateView();
    FList->ChooseOnlyRow(-1);
}
