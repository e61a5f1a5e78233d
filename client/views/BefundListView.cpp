/*
 * Shows a table of result jobs as a searchable list and lets the operator open their files, delete
 * jobs and, in the Befunde kind, have a result fetched again. The kind picks the table, the
 * columns and the event handler's method; the rest is shared. Callbacks given to the model supply
 * the texts, and UpdateView refills the list. The active job is held as an ID in FActiveID and
 * looked up again before use. A change passes the service gate, is then reported to the event
 * handler, and a deletion is carried out in the table last.
 */
#include "client/views/BefundListView.h"

#include "client/model/DeleteQuestions.h"
#include "client/model/TableListModel.h"
#include "client/ui/FMXDefines.h"
#include "client/ui/ImageControlsUtils.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/InfoPanelsUtils.h"
#include "client/ui/ModalQuestions.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/PopupHelperUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/ui/ToolBarUtils.h"
#include "client/views/ServiceGate.h"
#include "core/DateTimeUtils.h"
#include "core/ProtocolUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "platform/CodePage.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>

#include <exception>

namespace {

constexpr TAlphaColor FrameColor = 0xFFF3F3F3;
constexpr TAlphaColor GreyText = 0xFF5C5C5C;
constexpr TAlphaColor NotFiledMark = 0xFFD02020;
constexpr const char* ErneutAbrufenLassenID = "Erneutabrufenlassen";

QIcon ImageListIcon(const char* Name)
{
    const TImageList* images = MyControlsUtils::ImageList();
    return images ? images->Icon(QLatin1String(Name)) : QIcon();
}

// The jobs hold their texts as bytes in the ANSI code page, so they pass through here before they
// are shown, searched or used as a file name.
QString Ansi(const QByteArray& Text)
{
    return CodePage::AnsiToUnicode(Text);
}

QString DateText(double Value)
{
    return DateTimeUtils::DateTimeToText("dd/mm/yyyy hh:nn", Value);
}

} // namespace

TBefundListView::TBefundListView(const TClientParts& Parts, TKind Kind, QWidget* Parent)
    : QWidget(Parent), FParts(Parts), FKind(Kind),
      FTable(Kind == Befunde ? Parts.BefundJobs : Parts.ReceiverBefundJobs)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, MyControlsUtils::ToColor(FrameColor));
    setPalette(palette);
    // Comes before the parts are made, because CreateToolButtons places the note and the bar by
    // the current size: a width of 1200 gives the bar 1200 - 94 - 40 = 1066.
    resize(1200, 600);
    // The order counts: UpdateView uses the search box, the model and the list without testing
    // them, so they must exist by then.
    CreateView();
    CreateToolButtons();
    UpdateView();
}

TBefundListView::~TBefundListView()
{
    // The view frees the bar itself, before the base class destroys the child widgets.
    delete FToolBar;
}

QString TBefundListView::ClassName() const
{
    return FKind == Befunde ? QStringLiteral("TViewBefunde") : QStringLiteral("TViewReceiverBefunde");
}

// In the Befunde list this is false for any job, so the "nicht abgelegt" texts and the mark cannot
// appear there.
bool TBefundListView::NotFiled(const TBefundJob& Job) const
{
    // The service marks a fetched result it could not file (or that came
    // broken) and keeps it without confirming it.
    return FKind == EingehendeBefunde && (Job.IsCorrupted() || !Job.ErrorText().isEmpty());
}

QString TBefundListView::NotFiledText(const TBefundJob& Job)
{
    return Ansi(Job.ErrorText()) +
           QStringLiteral(
               " Das Labor bietet den Befund erneut an; er wird abgelegt, sobald das behoben ist.");
}

// Gives the first line of a cell and also the texts for the search. Either name of a pair, with or
// without "Receiver", yields the value that fits the view's kind. A property not listed here gives
// an empty text.
QString TBefundListView::CellText(const TBefundJob& Job, const QByteArray& Property) const
{
    const bool own = FKind == Befunde;
    if (Property == "Created")
        return DateText(Job.Created());
    if (Property == "Abruf") {
        // Sent to the practice, which has not yet confirmed that it filed it;
        // the time it was sent shows below.
        if (Job.IsUnbestätigt())
            return QStringLiteral("unbestätigt");
        return DateText(Job.Abruf());
    }
    if (Property == "Eingang") {
        // It came, but is not filed; when it came shows below.
        if (NotFiled(Job))
            return QStringLiteral("nicht abgelegt");
        return DateText(Job.Eingang());
    }
    if (Property == "AuftragsNummerRaw")
        return Ansi(Job.AuftragsNummerRaw());
    if (Property == "DisplayPatient" || Property == "DisplayReceiverPatient")
        return Ansi(own ? Job.DisplayPatient() : Job.DisplayReceiverPatient());
    if (Property == "DisplayMandant" || Property == "DisplayReceiverMandant")
        return Ansi(own ? Job.DisplayMandant() : Job.DisplayReceiverMandant());
    if (Property == "DisplayMandantenBSNR" || Property == "DisplayReceiverMandantenBSNR")
        return Ansi(own ? Job.DisplayMandantenBSNR() : Job.DisplayReceiverMandantenBSNR());
    if (Property == "DisplayBefundJobType")
        return Ansi(Job.DisplayBefundJobType());
    return {};
}

void TBefundListView::CreateView()
{
    // Both callbacks lead to UpdateView, which fetches the text from the box itself.
    FSearch = new MyControlsUtils::TSearchEdit(
        this, GreyText, 50, 6, 180, 26, [this] { UpdateView(); }, [this] { UpdateView(); }, true);

    FModel = new TTableListModel(FTable, this);
    // The property names below are the keys by which CellText and the callbacks for second line,
    // mark and icon choose their case. A name changed here alone would leave its cell empty.
    const bool own = FKind == Befunde;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    FModel->SetColumns({
        {QStringLiteral("Datum"), {}, "Created", left, 130},
        {QStringLiteral("Auftragsnummer"), {}, "AuftragsNummerRaw", left, 120},
        {QStringLiteral("Patient"), {}, own ? "DisplayPatient" : "DisplayReceiverPatient", left, 160, true},
        {QStringLiteral("Mandant"), {}, own ? "DisplayMandant" : "DisplayReceiverMandant", left, 190},
        {QStringLiteral("BSNR"), {}, own ? "DisplayMandantenBSNR" : "DisplayReceiverMandantenBSNR", left, 90},
        {QStringLiteral("Befundart"), {}, "DisplayBefundJobType", left, 100},
        {own ? QStringLiteral("Abruf") : QStringLiteral("Eingang"), {}, own ? "Abruf" : "Eingang", left, 130},
    });
    FModel->SetCellText([this](const TVisibleCollectionItem& Row, const TListColumn& Column) {
        const auto* job = dynamic_cast<const TBefundJob*>(&Row);
        return job ? CellText(*job, Column.PropertyName) : QString();
    });
    // The LDT under the patient, the PDF under the practice. Why a result is
    // not filed runs from the row's start when its LDT is missing (the
    // result itself), else in the place of its PDF.
    FModel->SetSecondLine([this](const TVisibleCollectionItem& Row, const TListColumn& Column) {
        const auto* job = dynamic_cast<const TBefundJob*>(&Row);
        if (!job)
            return QString();
        // Where the reason of an unfiled job goes: without an LDT name it stands under the date;
        // with an LDT name but no PDF name it stands under the practice; with both names the two
        // file names are shown.
        const bool notFiled = NotFiled(*job);
        if (Column.PropertyName == "Created")
            return notFiled && job->LDTDateiname().isEmpty() ? NotFiledText(*job) : QString();
        if (Column.PropertyName.endsWith("Patient"))
            return Ansi(job->LDTDateiname());
        // Matches "DisplayMandant" and "DisplayReceiverMandant" but not the BSNR properties, which
        // merely contain the word.
        if (Column.PropertyName.endsWith("Mandant")) {
            if (notFiled && job->PDFDateiname().isEmpty() && !job->LDTDateiname().isEmpty())
                return NotFiledText(*job);
            return Ansi(job->PDFDateiname());
        }
        // The time moves to the second line just when CellText has put a word in its place on the
        // first.
        if (Column.PropertyName == "Abruf" && job->IsUnbestätigt())
            return DateText(job->Gesendet());
        if (Column.PropertyName == "Eingang" && notFiled)
            return DateText(job->Eingang());
        return QString();
    });
    FModel->SetCellMark([this](const TVisibleCollectionItem& Row, const TListColumn& Column) -> quint32 {
        const auto* job = dynamic_cast<const TBefundJob*>(&Row);
        // The same test as in CellText, so the mark and the words "nicht abgelegt" appear
        // together.
        return job && Column.PropertyName == "Eingang" && NotFiled(*job) ? NotFiledMark : 0u;
    });
    FModel->SetSecondLineIcon([](const TVisibleCollectionItem& Row, const TListColumn& Column) {
        const auto* job = dynamic_cast<const TBefundJob*>(&Row);
        if (job && Column.PropertyName.endsWith("Patient") && !job->LDTDateiname().isEmpty())
            return ImageListIcon("paperclip");
        // The test is for the file name, not for the second line: a reason shown in this column
        // stands there without the icon.
        if (job && Column.PropertyName.endsWith("Mandant") && !job->PDFDateiname().isEmpty())
            return ImageListIcon("pdf");
        return QIcon();
    });
    // Patient, practice and BSNR as the columns show them, then the raw
    // order number.
    FModel->SetSearchFields([this](const TVisibleCollectionItem& Row) {
        const auto* job = dynamic_cast<const TBefundJob*>(&Row);
        if (!job)
            return QStringList();
        // The names without "Receiver" serve both kinds, since CellText chooses the value by the
        // kind.
        return QStringList{CellText(*job, "DisplayPatient"), CellText(*job, "DisplayMandant"),
                           CellText(*job, "DisplayMandantenBSNR"), Ansi(job->AuftragsNummerRaw())};
    });

    FList = new TMultiList(this, FModel, 0xFFFFFFFF, 0xFFF0FFFF, 0xFFC0C0C0);
    // The page hands the keys to its list.
    setFocusProxy(FList);
    FList->SetSort(0, SortDirectionAscending);
    // Mouse events go to the viewport, not to the list itself. The filter notes where the click
    // was, which OpenFile needs to choose between LDT and PDF.
    FList->viewport()->installEventFilter(this);
    connect(FList, &TMultiList::RowClicked, this, &TBefundListView::SelectRow);
    connect(FList, &TMultiList::FocusChanged, this, &TBefundListView::SelectRow);
    // Enter only makes the row the active one; it opens nothing.
    connect(FList, &TMultiList::ShowRequested, this, &TBefundListView::SelectRow);
    // The selection can change without a new active row, so the delete button follows it directly.
    // The connection belongs to this selection model: giving the list another model later would
    // need a new one.
    connect(FList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { EnableToolButtons(); });
    connect(FList, &TMultiList::RowDoubleClicked, this, &TBefundListView::OpenFile);
    connect(FList, &TMultiList::DeleteRequested, this, &TBefundListView::DeleteAllSelectedItems);
    connect(FList, &TMultiList::RowMouseDown, this, [this](int Row, Qt::MouseButton Button) {
        if (Button == Qt::RightButton)
            ShowPopup(Row, QCursor::pos());
    });

    // The callback gets the record's ID and not a row number, which a refill could shift.
    FList->InitialisizeDeleteService(12, [this](const QByteArray& ID) { DeleteImageClicked(ID); });
    FList->DeleteImage()->setToolTip(QStringLiteral("Löschen"));
    // Without tracking, Qt reports mouse moves only while a button is held down.
    FList->viewport()->setMouseTracking(true);

    FPopup = new TPopupHelper(this, 210);
    connect(FPopup, &TPopupHelper::Clicked, this,
            [this](TPopupHelper*, QAction* Entry) { PopupClicked(Entry); });
}

QLabel* TBefundListView::NotConnectedNote() const
{
    // There is no gate before CreateToolButtons has run, so callers must expect nullptr.
    return FGate ? FGate->Note() : nullptr;
}

void TBefundListView::CreateToolButtons()
{
    FGate = new TServiceGate(FParts, this);
    FGate->CreateNote(this, 50, height() - 44, 900, 36);
    // The delete button depends on whether the gate is open, so its state is worked out again when
    // the gate changes.
    connect(FGate, &TServiceGate::Changed, this, [this] { EnableToolButtons(); });
    // The buttons do not exist yet at this point. That is fine, because the callback reads the
    // member when it is called and not when it is created.
    FToolBar = new TToolBarEx(this, [this](TButtonControl* Button) {
        if (Button == FButtonLoeschen)
            DeleteAllSelectedItems();
        // "Drucken" prints nothing.
    });
    FToolBar->RunX = 280;
    // In a narrow window the bar gives way to the search, then takes a row
    // of its own over the list.
    FToolBar->MinX = 240;
    FToolBar->WrapX = 50;
    FButtonLoeschen = FToolBar->Add(QStringLiteral("Löschen"), ImageListIcon("DeleteMini"), false);
    FButtonDrucken = FToolBar->Add(QStringLiteral("Drucken"), ImageListIcon("printer"), true);
    // The same width formula as in resizeEvent; change both together.
    FToolBar->OnResize(width() - 94 - 40);
    EnableToolButtons();
}

void TBefundListView::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    const int barBottom = FToolBar ? FToolBar->OnResize(width() - 94 - 40) : 0;
    // The list starts at 70 or 10 below the bar, whichever is lower on the page: a bar ending at
    // 40 gives 70, one ending at 80 gives 90. At 1200 x 600 with top 70 the list becomes 1100 x
    // 480. The lower limit of 100 keeps its size positive in a tiny window.
    const int top = std::max(70, barBottom + 10);
    if (FList)
        FList->setGeometry(50, top, std::max(width() - 100, 100), std::max(height() - top - 50, 100));
    if (QLabel* note = NotConnectedNote())
        note->setGeometry(50, height() - 44, std::max(width() - 100, 100), 40);
}

// Looks the job up in the table at each call, so a job that was deleted or reloaded meanwhile
// gives nullptr or the current object, not a stale pointer. Do not keep the result across a
// question or an event loop.
TBefundJob* TBefundListView::ActiveBefundJob() const
{
    return FActiveID.isEmpty() ? nullptr : FTable->BefundJobOfID(FActiveID);
}

// Signals connected while the view is being built lead here, so each part is tested before it is
// used.
void TBefundListView::EnableToolButtons()
{
    // "Löschen" deletes what is chosen, as the Delete key does.
    if (FButtonLoeschen)
        FButtonLoeschen->setEnabled(FList && FList->selectionModel()->hasSelection() && FGate &&
                                    FGate->Open());
}

void TBefundListView::UpdateView()
{
    try {
        // Refilling may move the list, so the scroll position is taken before and set again after
        // it.
        const int scroll = FList->verticalScrollBar()->value();
        FModel->SetSearchText(FSearch->Text());
        // The chosen rows stay chosen while listed; none is chosen in the
        // place of one that went.
        FList->Refill();
        FList->verticalScrollBar()->setValue(scroll);
        // The active job survives only if the table still holds it, the model gives it a row and
        // that row is selected. Otherwise the ID is cleared, so that a later command cannot act on
        // a job that is no longer shown as chosen.
        if (const int active = FModel->RowOfID(FActiveID);
            !ActiveBefundJob() || active < 0 || !FList->IsRowSelected(active))
            FActiveID.clear();
        EnableToolButtons();
    } catch (const std::exception& e) {
        // The search box calls UpdateView from Qt's event handling, through which exceptions must
        // not pass. A failure is therefore logged, and the steps after the throw are left out.
        ProtocolManager->SendToMainThread(ptException, ClassName() + QStringLiteral(".UpdateListe... ") +
                                                           QString::fromLocal8Bit(e.what()));
    }
}

void TBefundListView::SelectRow(int Row)
{
    // On return FActiveID is either empty or names a job the table holds: an ID it does not know
    // is dropped at once.
    FActiveID = FModel->IDOfRow(Row);
    if (!ActiveBefundJob())
        FActiveID.clear();
    EnableToolButtons();
}

bool TBefundListView::eventFilter(QObject* Watched, QEvent* Event)
{
    // The filter sees the event before the list does, so FMemX is set when the list reports the
    // double click. Qt sends the second press of a double click as MouseButtonDblClick, hence both
    // types. The event itself is passed on.
    if (FList && Watched == FList->viewport() &&
        (Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::MouseButtonDblClick))
        FMemX = int(static_cast<QMouseEvent*>(Event)->position().x());
    return QWidget::eventFilter(Watched, Event);
}

TImageEx* TBefundListView::DeleteImage() const
{
    return FList->DeleteImage();
}

void TBefundListView::DeleteImageClicked(const QByteArray& ID)
{
    // Without a questions object nothing can be confirmed, so nothing is deleted.
    if (!FTable->BefundJobOfID(ID) || !FParts.Questions)
        return;
    // The row becomes the only selected one, so the marked row is the one the question is about.
    FList->ClearSelections();
    FList->SetCurrentRow(FModel->RowOfID(ID));
    if (!FGate->Check())
        return;
    // Carried out only while the page and the service's login stayed.
    if (!FGate->Confirmed(this, DeleteQuestion({ID})))
        return;
    // Looked up again: the question ran the event loop, a reload may have come.
    TBefundJob* job = FTable->BefundJobOfID(ID);
    if (!job)
        return;
    FireUpdate(job, true);
    // Asked by ID once more, since the handler has run in between and the job may have gone; the
    // pointer is not used after the report.
    if (FTable->BefundJobOfID(ID))
        FTable->DeleteItem(ID);
    Deleted();
}

// The half of the row that was clicked decides the file: in a viewport 1000 wide, x = 500 means
// the LDT and x = 501 the PDF. SelectRow runs first, because the job is then taken from FActiveID.
void TBefundListView::OpenFile(int Row)
{
    SelectRow(Row);
    const TBefundJob* job = ActiveBefundJob();
    if (!job)
        return;
    // Exactly the middle counts as the left half.
    const bool pdf = FMemX > FList->viewport()->width() / 2.0;
    const QString name = Ansi(pdf ? job->PDFDateiname() : job->LDTDateiname());
    // Comes before the plain test for an empty name, which would end the method without telling
    // the operator the reason.
    if (name.isEmpty() && NotFiled(*job) && FParts.Questions) {
        // The LDT is the result: without it nothing of it is here.
        const QString what = pdf && !job->LDTDateiname().isEmpty()
                                 ? QStringLiteral("Die PDF-Datei des Befunds ist nicht abgelegt: ")
                                 : QStringLiteral("Der Befund ist nicht abgelegt: ");
        FParts.Questions->ShowMessageModal(this, what + NotFiledText(*job));
        return;
    }
    if (name.isEmpty())
        return;
    // The name is only what the job recorded; the file may have been moved or removed since, so
    // the disk is asked at the moment of opening.
    if (QFileInfo(name).exists()) {
        if (MyEventHandler)
            MyEventHandler->ShellExecute(name, QString());
    } else if (FParts.Questions) {
        FParts.Questions->ShowMessageModal(this, QStringLiteral("Die Datei ") + name +
                                                     QStringLiteral(" kann nicht geöffnet werden!"));
    }
}

void TBefundListView::ShowPopup(int Row, const QPoint& GlobalPos)
{
    // With no row or one row selected, the right click moves the selection to the clicked row. A
    // selection of several rows is kept, so that "Löschen" in the menu applies to all of them.
    if (FList->SelectedRows().size() <= 1) {
        FList->ClearSelections();
        FList->SetCurrentRow(Row);
    }
    // Read after the selection may have changed above; the count decides below which entries are
    // offered.
    const QList<int> selected = FList->SelectedRows();
    const TBefundJob* job = FTable->BefundJobOfID(FModel->IDOfRow(Row));
    if (!job)
        return;
    if (selected.size() <= 1)
        SelectRow(Row);
    FPopup->CreatePopupForm();
    // Fetching again works on the active job alone, so it is offered for a single row, and only
    // where the practice has already fetched the result.
    if (FKind == Befunde && selected.size() == 1 && job->IsAbgerufen()) {
        FPopup
            ->CreateMenuItem(QStringLiteral("Erneut abrufen lassen"), job->ID(), ErneutAbrufenLassenID,
                             ImageListIcon("pci_card"))
            ->setEnabled(FGate->Open());
        FPopup->CreateMenuItem(QStringLiteral("-"), job->ID(), "0");
    }
    // The enabled state is that of the moment the menu opens. The gate can close while it is
    // shown, so the commands check it again themselves.
    FPopup->CreateMenuItem(QStringLiteral("Löschen"), job->ID(), "Löschen", ImageListIcon("DeleteMini"))
        ->setEnabled(FGate->Open());
    FPopup->CreateMenuItem(QStringLiteral("Drucken"), job->ID(), "Drucken", ImageListIcon("printer"));
    FPopup->Show(GlobalPos);
}

void TBefundListView::PopupClicked(QAction* Entry)
{
    // The entry only tells which command was chosen. What it acts on comes from the active job or
    // the list's selection as ShowPopup left them, not from the ID stored in the entry.
    if (TPopupHelper::IsMenu(Entry, ErneutAbrufenLassenID))
        ErneutAbrufenLassen();
    else if (TPopupHelper::IsMenu(Entry, "Löschen"))
        DeleteAllSelectedItems();
}

void TBefundListView::ErneutAbrufenLassen()
{
    TBefundJob* job = ActiveBefundJob();
    if (!job || !FGate->Check())
        return;
    // The service hands a result whose fetch time is reset to its practice's
    // next request.
    job->SetAbruf(0);
    // Both times are reset in the job before FireUpdate, because the handler is given the job
    // itself and must find the new values in it.
    job->SetGesendet(0);
    FireUpdate(job, false);
    // No row came or went, so a repaint is requested instead of a refill.
    FList->viewport()->update();
}

// Reports the job by the method that belongs to the view's kind. The job must still be alive, so a
// deletion is reported before the table drops it.
void TBefundListView::FireUpdate(TBefundJob* Job, bool Delete)
{
    if (!MyEventHandler)
        return;
    if (FKind == Befunde)
        MyEventHandler->UpdateBefundJob(this, Job, Delete);
    else
        MyEventHandler->UpdateReceiverBefundJob(this, Job, Delete);
}

QString TBefundListView::DeleteQuestion(const QList<QByteArray>& IDs) const
{
    // A single job that has a name is asked about by that name. Several jobs, or one without a
    // name or no longer in the table, are asked about by number: three IDs give the counted
    // question with 3.
    const TBefundJob* job = IDs.size() == 1 ? FTable->BefundJobOfID(IDs.first()) : nullptr;
    if (const QString name = job ? DeleteQuestions::BefundJobName(*job, FKind == Befunde) : QString();
        !name.isEmpty())
        return DeleteQuestions::Named(QStringLiteral("Befund"), name);
    return DeleteQuestions::Counted(int(IDs.size()), QStringLiteral("Befund"), QStringLiteral("Befunde"));
}

void TBefundListView::DeleteAllSelectedItems()
{
    // The rows are turned into IDs before the question is asked: its event loop may let a reload
    // through, after which the row numbers could mean other jobs.
    QList<QByteArray> ids;
    for (int row : FList->SelectedRows())
        ids << FModel->IDOfRow(row);
    if (!FGate->Check() || ids.isEmpty() || !FParts.Questions)
        return;
    if (!FGate->Confirmed(this, DeleteQuestion(ids)))
        return;
    // The service hears of each deletion first; the LDT and PDF files stay.
    for (const QByteArray& id : ids) {
        TBefundJob* job = FTable->BefundJobOfID(id);
        // A job that went while the question was open is passed over, and the rest are still
        // deleted.
        if (!job)
            continue;
        FireUpdate(job, true);
        FTable->DeleteItem(id);
    }
    Deleted();
}

void TBefundListView::Deleted()
{
    // The rows go at once, so that none names a freed result, and nothing is
    // chosen until the operator chooses again (the buttons follow the
    // selection).
    FActiveID.clear();
    UpdateView();
    // Comes after the refill, which keeps chosen rows chosen while they are listed; -1 stands for
    // no row.
    FList->ChooseOnlyRow(-1);
}
