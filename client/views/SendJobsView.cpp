#include "client/views/SendJobsView.h"

#include "client/model/DeleteQuestions.h"
#include "client/model/HubSignals.h"
#include "client/model/RowTexts.h"
#include "client/model/RowsByID.h"
#include "client/model/SendJobOrderUtils.h"
#include "client/model/TableListModel.h"
#include "client/model/TextsByValue.h"
#include "client/ui/ComboPanelUtils.h"
#include "client/ui/FMXDefines.h"
#include "client/ui/FillManagerUtils.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/InfoPanelsUtils.h"
#include "client/ui/ListPanelUtils.h"
#include "client/ui/ModalQuestions.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/OpenQuestion.h"
#include "client/ui/PopupHelperUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/ui/ToolBarUtils.h"
#include "client/views/ServiceGate.h"
#include "core/DateTimeUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/OptionsUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

#include <QAction>
#include <QCursor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QListWidgetItem>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <limits>

using namespace SendJobOrderUtils;
using MyControlsUtils::ToColor;

namespace {

const TAlphaColor SecondaryText = ColorUtilsFMX::MakeAlphaColor(92, 92, 92);
const QByteArray DateTimePattern = "dd/mm/yyyy hh:mm";

QIcon IconOf(const char* Name)
{
    const TImageList* images = MyControlsUtils::ImageList();
    return images ? images->Icon(QString::fromLatin1(Name)) : QIcon();
}

const char* MenuIcon(const QString& Entry)
{
    if (Entry == QStringLiteral("Befund manuell abrufen"))
        return "pci_card";
    if (Entry == QStringLiteral("Löschen"))
        return "DeleteMini";
    if (Entry == QStringLiteral("Drucken"))
        return "printer";
    return "mail_out";
}

// The patients by identifier, shared by every orders page while the table
// stays as it is: a page filled anew need not find them again.
TRowsByID& PatientRows()
{
    static TRowsByID rows;
    return rows;
}

} // namespace

TSendJobsView::TSendJobsView(const TClientParts& Parts, QWidget* Parent) : QWidget(Parent), FParts(Parts)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ToColor(FMXDefines::ViewBackgroundColor));
    setPalette(palette);
    CreateView();
    if (FParts.Hubs) {
        // Pushed changes (the service's send state among them) and reloads:
        // the rows are looked up again.
        connect(FParts.Hubs, &THubSignals::UpdateMainViewRequested, this, [this] { ScheduleUpdate(); });
        connect(FParts.Hubs, &THubSignals::TablesLoaded, this, [this] { UpdateView(); });
    }
    UpdateView();
}

TSendJobsView::~TSendJobsView() = default;

void TSendJobsView::CreateView()
{
    FSearch = new MyControlsUtils::TSearchEdit(
        this, SecondaryText, 50, 6, 180, 26, [this] { UpdateView(); }, [this] { UpdateView(); }, true);
    MyControlsUtils::CreateLabel(this, QStringLiteral("Zeitraum"), 256, 6, 200, {}, 16, SecondaryText);
    FZeitraum = new TComboPanel(this, this, 250, 26, 200, 164, 26, {}, 16, true, true, 0xFFFFFFFF, 0xFFF0FFFF,
                                0xFFC0C0C0);
    FZeitraum->Edit()->setReadOnly(true);
    FillManagerUtils::UpdateZeitraumFilterInComboPanel(
        FZeitraum, FParts.Options ? FParts.Options->ActiveTimeFilter() : QByteArray());
    connect(FZeitraum, &TComboPanel::ItemClicked, this, [this](TComboPanel*, QListWidgetItem*) {
        FZeitraum->SetExpanded(false);
        if (FParts.Options)
            FParts.Options->SetActiveTimeFilter(FZeitraum->GetID());
        ScheduleUpdate();
    });

    FModel = new TTableListModel(FParts.SendJobs, this);
    // The state's second line tells why an order waits; the longest such
    // state, a partner out of reach, fits the column (its reason is the
    // line's tooltip).
    const int stateWidth =
        std::max(110, QFontMetrics(TMultiList::SecondLineFont()).horizontalAdvance(PartnerUnreachable) + 12);
    FModel->SetColumns({
        {QStringLiteral("Datum"), QStringLiteral("Datum"), "Created", Qt::AlignLeft, 130},
        {QStringLiteral("Art"), QStringLiteral("Art der Sendung"), "DisplaySendJobType", Qt::AlignLeft, 120},
        {QStringLiteral("Auftragsnummer"), QStringLiteral("Auftragsnummer"), "Auftragsnummer", Qt::AlignLeft,
         130},
        {QStringLiteral("Patient"), QStringLiteral("Patient"), "DisplayPatient", Qt::AlignLeft, 200, true},
        {QStringLiteral("Teilnehmer"), QStringLiteral("Teilnehmer"), "DisplayTeilnehmer", Qt::AlignLeft, 180},
        {QStringLiteral("Mandant"), QStringLiteral("Mandant"), "DisplayMandant", Qt::AlignLeft, 180},
        {QStringLiteral("Sendestatus"), QStringLiteral("Sendestatus"), "DisplayVersandstatus", Qt::AlignLeft,
         stateWidth},
    });
    // The search looks at the patient, then the participant, then the type.
    FModel->SetSearchFields([](const TVisibleCollectionItem& Row) {
        const auto& job = static_cast<const TSendJob&>(Row);
        return QStringList{CodePage::AnsiToUnicode(job.DisplayPatient()),
                           CodePage::AnsiToUnicode(job.DisplayTeilnehmer()),
                           CodePage::AnsiToUnicode(job.DisplaySendJobType())};
    });
    // The same, written straight into the kept texts: the patient's text in
    // pieces, the participant's looked up once for a run of its orders. The
    // patients are found by the shared look-up, so that passes over all
    // orders (search texts, sort keys, pages filled anew) do not each pay
    // the table's own.
    TRowsByID* patients = &PatientRows();
    FModel->SetWriteSearchFields([patients]() -> TTableListModel::TWriteSearchFields {
        return [patients, dates = TTextsByValue<QByteArray>(&TPatient::DisplayDate),
                teilnehmerID = QByteArray(), teilnehmer = QByteArray(), type = TSendJobType(),
                typeText = QByteArray(), known = false](const TVisibleCollectionItem& Row,
                                                        TFoldedSearchTexts::TFieldWriter& Out) mutable {
            const auto& job = static_cast<const TSendJob&>(Row);
            if (const TPatient* patient = patients->RowOf(Patienten, job.PatientenID()))
                patient->AppendDisplayString(Out, dates);
            Out.EndField();
            if (!known || job.TeilnehmerID() != teilnehmerID || job.SendJobType() != type) {
                teilnehmerID = job.TeilnehmerID();
                teilnehmer = job.DisplayTeilnehmer();
                type = job.SendJobType();
                typeText = job.DisplaySendJobType();
                known = true;
            }
            Out.AnsiField(teilnehmer);
            Out.AnsiField(typeText);
        };
    });
    FModel->SetWriteSortKey("DisplayPatient", [patients]() -> TTableListModel::TWriteSortKey {
        return [patients, dates = TTextsByValue<QByteArray>(&TPatient::DisplayDate)](
                   const TVisibleCollectionItem& Row, QByteArray& Out) mutable {
            if (const TPatient* patient =
                    patients->RowOf(Patienten, static_cast<const TSendJob&>(Row).PatientenID())) {
                TRowBytesWriter key(Out);
                patient->AppendDisplayString(key, dates);
            }
        };
    });
    // The shown patient, participant and practice come from their tables.
    FModel->KeepTexts({FParts.Patienten, FParts.Teilnehmers, FParts.Mandanten});
    FModel->SetShownSourceIDs([](const TVisibleCollectionItem& Row, TTableListModel::TShownIDs& IDs) {
        const auto& job = static_cast<const TSendJob&>(Row);
        IDs = {job.PatientenID(), job.TeilnehmerID(), job.MandantenID()};
    });
    // The period and the clock are read once per refresh, not per row.
    FModel->SetRowFilterMaker([this]() -> TTableListModel::TRowFilter {
        const QByteArray zeitraum = FZeitraum->GetID();
        const double now = Clock::Now();
        // A period that keeps even the oldest orders keeps every order.
        if (PassesZeitraum(zeitraum, std::numeric_limits<double>::lowest(), now))
            return {};
        return [zeitraum, now](const TVisibleCollectionItem& Row) {
            return PassesZeitraum(zeitraum, static_cast<const TSendJob&>(Row).Created(), now);
        };
    });
    FModel->SetCellText([](const TVisibleCollectionItem& Row, const TListColumn& Column) {
        if (Column.PropertyName == "Created")
            return DateTimeUtils::DateTimeToText(DateTimePattern,
                                                 static_cast<const TSendJob&>(Row).Created());
        return TTableListModel::PropertyText(Row, Column);
    });
    FModel->SetCellMark([](const TVisibleCollectionItem& Row, const TListColumn& Column) -> quint32 {
        return Column.PropertyName == "DisplayVersandstatus"
                   ? StatusColor(static_cast<const TSendJob&>(Row).VersandStatus())
                   : 0u;
    });
    FModel->SetSecondLine([this](const TVisibleCollectionItem& Row, const TListColumn& Column) {
        // Counted as the row is drawn: the results table keeps its rows by
        // order number, so a count costs a look-up, and a refresh need not
        // empty every job's count (a walk over the whole table).
        const auto& job = static_cast<const TSendJob&>(Row);
        if (Column.PropertyName == "Created") {
            const TBefundJobs* befunde = FParts.ReceiverBefundJobs;
            const int count = befunde ? befunde->AnzahlBefundeOfAuftragsnummer(job.Auftragsnummer()) : 0;
            return count > 0 ? QStringLiteral("Befunde: %1 / %2")
                                   .arg(count)
                                   .arg(CodePage::AnsiToUnicode(
                                       befunde->BefundeStringOfAuftragsnummer(job.Auftragsnummer(), "; ")))
                             : QString();
        }
        if (Column.PropertyName == "DisplayVersandstatus" && !job.Hinweis.isEmpty() &&
            job.VersandStatus() != VersandStatusVersendet)
            return job.Hinweis;
        if (Column.PropertyName == "DisplayVersandstatus" && job.Sendet() > 1.0)
            return DateTimeUtils::DateTimeToText(DateTimePattern, job.Sendet());
        return QString();
    });

    FList = new TMultiList(this, FModel, 0xFFFFFFFF, 0xFFF0FFFF, 0xFFC0C0C0);
    // The page hands the keys to its list.
    setFocusProxy(FList);
    FList->setGeometry(50, 70, 1100, 500);
    FList->SetSort(0, SortDirectionDescending);
    // The send state stands right after the order number: it is what the
    // operator looks for, and at the right end a narrow window scrolled it
    // away. Its reason runs on below the patient and the participant, which
    // have no second line of their own.
    QHeaderView* header = FList->horizontalHeader();
    header->moveSection(header->visualIndex(StateColumn()), header->visualIndex(PatientColumn()));
    connect(FList, &TMultiList::RowClicked, this, [this](int) { EnableToolButtons(); });
    connect(FList, &TMultiList::FocusChanged, this, [this](int) { EnableToolButtons(); });
    connect(FList, &TMultiList::RowDoubleClicked, this, [this](int Row) {
        if (TSendJob* job = JobOfRow(Row); job && MyEventHandler)
            MyEventHandler->EditSendJob(this, job);
    });
    connect(FList, &TMultiList::ShowRequested, this, [this](int Row) {
        if (TSendJob* job = JobOfRow(Row); job && MyEventHandler)
            MyEventHandler->EditSendJob(this, job);
    });
    connect(FList, &TMultiList::DeleteRequested, this, &TSendJobsView::DeleteSelected);
    connect(FList, &TMultiList::RowMouseDown, this,
            [this](int Row, Qt::MouseButton Button, Qt::KeyboardModifiers) {
                if (Button == Qt::RightButton)
                    OpenContextMenu(Row, QCursor::pos());
            });
    connect(FList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { EnableToolButtons(); });

    FList->InitialisizeDeleteService(11, [this](const QByteArray& ID) { DeleteImageClicked(ID); });
    FList->DeleteImage()->setToolTip(QStringLiteral("Auftrag löschen"));

    FPopup = new TPopupHelper(this, 210);
    connect(FPopup, &TPopupHelper::Clicked, this, [this](TPopupHelper*, QAction* Entry) {
        MenuAction(QString::fromUtf8(TPopupHelper::MenuID(Entry)), TPopupHelper::ID(Entry));
    });
    CreateToolButtons();
}

int TSendJobsView::PatientColumn() const
{
    return FModel->ColumnOfProperty("DisplayPatient");
}

int TSendJobsView::StateColumn() const
{
    return FModel->ColumnOfProperty("DisplayVersandstatus");
}

QLabel* TSendJobsView::NotConnectedNote() const
{
    return FGate ? FGate->Note() : nullptr;
}

void TSendJobsView::CreateToolButtons()
{
    FGate = new TServiceGate(FParts, this);
    FGate->CreateNote(this, 50, height() - 44, 900, 36);
    connect(FGate, &TServiceGate::Changed, this, [this] { EnableToolButtons(); });
    FToolBar = std::make_unique<TToolBarEx>(this, [this](TButtonControl* Button) { ToolBarClick(Button); });
    FToolBar->RunX = 700;
    FToolBar->Y = 6;
    // In a narrow window the bar gives way up to the period, then takes a
    // row of its own over the list.
    FToolBar->MinX = 460;
    FToolBar->WrapX = 50;
    FButtonNeu =
        FToolBar->Add(QStringLiteral("Neu"), IconOf("mail_add"), false, QStringLiteral("Neuer Sendeauftrag"));
    FButtonBearbeiten = FToolBar->Add(QStringLiteral("Bearbeiten"), IconOf("mail"), false);
    FButtonLoeschen = FToolBar->Add(QStringLiteral("Löschen"), IconOf("DeleteMini"), false);
    FButtonDrucken = FToolBar->Add(QStringLiteral("Drucken"), IconOf("printer"), true);
    EnableToolButtons();
}

void TSendJobsView::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    const int barBottom = FToolBar ? FToolBar->OnResize(width() - 94 - 40) : 0;
    const int top = std::max(70, barBottom + 10);
    if (FList)
        FList->setGeometry(50, top, std::max(200, width() - 100), std::max(100, height() - top - 50));
    if (QLabel* note = NotConnectedNote())
        note->setGeometry(50, height() - 44, std::max(200, width() - 100), 40);
}

void TSendJobsView::ScheduleUpdate()
{
    if (FUpdatePending)
        return;
    FUpdatePending = true;
    // The timer's context is the view: a view that goes first cancels it.
    QTimer::singleShot(RefreshDelayMs, this, [this] {
        FUpdatePending = false;
        UpdateView();
    });
}

void TSendJobsView::UpdateView()
{
    if (!FModel)
        return;
    const int scroll = FList->verticalScrollBar()->value();
    FModel->SetSearchText(FSearch->Text());
    // The chosen jobs stay chosen while they are listed; no other job is
    // chosen in the place of one that went.
    FList->Refill();
    FList->verticalScrollBar()->setValue(scroll);
    FList->viewport()->update();
    EnableToolButtons();
}

void TSendJobsView::EnableToolButtons()
{
    if (!FButtonNeu)
        return;
    const int selected = FList ? int(FList->SelectedRows().size()) : 0;
    const bool open = FGate->Open();
    FButtonNeu->setEnabled(open);
    FButtonBearbeiten->setEnabled(selected == 1);
    FButtonLoeschen->setEnabled(open && selected > 0);
    FButtonDrucken->setEnabled(selected > 0);
}

void TSendJobsView::ToolBarClick(TButtonControl* Button)
{
    if (TComboPanel* open = TComboPanel::ExpandedComboPanel())
        open->SetExpanded(false);
    if (Button == FButtonNeu)
        NewOrder();
    else if (Button == FButtonBearbeiten)
        EditCurrent();
    else if (Button == FButtonLoeschen)
        DeleteSelected();
    // "Drucken" prints nothing yet.
}

TSendJob* TSendJobsView::JobOfRow(int Row) const
{
    return static_cast<TSendJob*>(FModel->RowObject(Row));
}

int TSendJobsView::MultiItemOfReceiveJob(const TReceiveJob* ReceiveJob) const
{
    if (!ReceiveJob)
        return -1;
    const int row = FModel->RowOfID(ReceiveJob->ID());
    // Compared by identity: a send job may carry the same identifier.
    return row >= 0 && static_cast<const TVisibleCollectionItem*>(JobOfRow(row)) == ReceiveJob ? row : -1;
}

void TSendJobsView::Message(const QString& Text)
{
    if (FParts.Questions)
        FParts.Questions->ShowMessageModal(this, Text);
}

bool TSendJobsView::CheckConnected()
{
    if (FParts.Connector && FParts.Connector->LoggedIn())
        return true;
    Message(NichtVerbunden);
    return false;
}

QByteArray TSendJobsView::NewOrder()
{
    if (!FParts.SendJobs || !FParts.Mandanten || !FParts.Teilnehmers)
        return {};
    // An order the service never heard of would be gone at the next reload,
    // together with the order number drawn for it.
    if (!CheckConnected())
        return {};
    TSendJob* job = FParts.SendJobs->Add();
    const QByteArray id = job->ID();
    if (TMandant* drawn = PrepareNewOrder(*job, *FParts.Mandanten, *FParts.Teilnehmers);
        drawn && MyEventHandler)
        MyEventHandler->UpdateMandantenAuftragsnummer(this, drawn);
    const TPatient* import = FParts.BDTPatient;
    const QPointer<TSendJobsView> self(this);
    if (import && !import->IsEmpty() && FParts.Patienten && FParts.Questions &&
        FParts.Questions->Confirmed(this, TakeOverQuestion(*import))) {
        // The question ran the event loop: a reload may have replaced the job.
        job = FParts.SendJobs->SendJobOfID(id);
        if (!job)
            return {};
        const TTakeOver taken = TakeOverPatient(*FParts.Patienten, *import, *job);
        if (taken.Patient && MyEventHandler)
            MyEventHandler->UpdatePatient(this, taken.Patient, false);
    }
    job = FParts.SendJobs->SendJobOfID(id);
    if (!job)
        return {};
    // The drawn order reaches the service even when the page was replaced
    // while the question was open; only a page in place opens its editor.
    const bool gone = TOpenQuestion::Gone(self);
    if (MyEventHandler) {
        MyEventHandler->UpdateSendJob(self.data(), job, false);
        if (!gone)
            MyEventHandler->EditSendJob(this, job);
    }
    if (gone)
        return id;
    // The new order alone is chosen: "Löschen" must not take the rows that
    // were chosen before along with it, nor instead of it.
    UpdateView();
    if (FModel->RowOfID(id) < 0 && !FSearch->Text().isEmpty()) {
        MyControlsUtils::SetEditText(FSearch->Edit(), QString());
        UpdateView();
    }
    FList->ChooseOnlyRow(FModel->RowOfID(id));
    EnableToolButtons();
    return id;
}

void TSendJobsView::EditCurrent()
{
    // The one chosen job, as "Bearbeiten" is enabled for; none otherwise.
    const QList<int> selected = FList->SelectedRows();
    const int row = selected.size() == 1 ? selected.first() : -1;
    if (TSendJob* job = JobOfRow(row); job && MyEventHandler)
        MyEventHandler->EditSendJob(this, job);
}

void TSendJobsView::OpenContextMenu(int Row, const QPoint& GlobalPos)
{
    TSendJob* job = JobOfRow(Row);
    if (!job)
        return;
    // A right click on a row outside a multiple selection takes that row alone.
    if (FList->SelectedRows().size() <= 1 || !FList->IsRowSelected(Row)) {
        FList->ClearSelections();
        FList->SetCurrentRow(Row);
    }
    const int selected = int(FList->SelectedRows().size());
    const bool hasTeilnehmer = FParts.Teilnehmers && FParts.Teilnehmers->TeilnehmerOfID(job->TeilnehmerID());
    FPopup->CreatePopupForm();
    for (const QString& entry : MenuEntries(job->VersandStatus(), selected, hasTeilnehmer)) {
        if (entry == QStringLiteral("-"))
            FPopup->CreateMenuItem(entry, {}, "0");
        else
            FPopup->CreateMenuItem(entry, job->ID(), entry.toUtf8(), IconOf(MenuIcon(entry)));
    }
    FPopup->Show(GlobalPos);
}

void TSendJobsView::MenuAction(const QString& Entry, const QByteArray& SendJobID)
{
    TSendJob* job = FParts.SendJobs ? FParts.SendJobs->SendJobOfID(SendJobID) : nullptr;
    const auto is = [&](const char* Name) {
        return Entry.compare(QString::fromUtf8(Name), Qt::CaseInsensitive) == 0;
    };
    if (is("Löschen")) {
        DeleteSelected();
        return;
    }
    if (!job || !MyEventHandler)
        return;
    if (is("Versand stoppen")) {
        if (CheckConnected())
            MyEventHandler->SendJobAction(this, job, VersandStatusNone);
    } else if (is("Noch mal versenden")) {
        if (CheckConnected()) {
            MyEventHandler->SendJobAction(this, job, VersandStatusAnstoßen);
            Message(VersandBeauftragt);
        }
    } else if (is("Versenden")) {
        if (const QString refusal = SendRefusal(*job); !refusal.isEmpty())
            Message(refusal);
        else if (CheckConnected())
            MyEventHandler->SendJobAction(this, job, VersandStatusAnstoßen);
    } else if (is("Befund manuell abrufen")) {
        TTeilnehmer* teilnehmer =
            FParts.Teilnehmers ? FParts.Teilnehmers->TeilnehmerOfID(job->TeilnehmerID()) : nullptr;
        if (teilnehmer && CheckConnected()) {
            MyEventHandler->BefundeManuellAbfragen(this, teilnehmer, job);
            Message(AbrufLaeuft);
        }
    } else if (is("Bearbeiten")) {
        MyEventHandler->EditSendJob(this, job);
    }
    FList->viewport()->update();
}

TImageEx* TSendJobsView::DeleteImage() const
{
    return FList->DeleteImage();
}

void TSendJobsView::DeleteImageClicked(const QByteArray& ID)
{
    const int row = FModel->RowOfID(ID);
    if (row < 0)
        return;
    FList->ChooseOnlyRow(row);
    DeleteJobs({ID}, DeleteQuestion({ID}));
}

void TSendJobsView::DeleteSelected()
{
    QByteArrayList ids;
    for (int row : FList->SelectedRows())
        ids << FModel->IDOfRow(row);
    if (ids.isEmpty())
        return;
    DeleteJobs(ids, DeleteQuestion(ids));
}

QString TSendJobsView::DeleteQuestion(const QByteArrayList& IDs) const
{
    if (IDs.size() == 1)
        if (const TSendJob* job = FParts.SendJobs ? FParts.SendJobs->SendJobOfID(IDs.first()) : nullptr)
            if (const QString name = DeleteQuestions::SendJobName(*job); !name.isEmpty())
                return DeleteQuestions::Named(QStringLiteral("Auftrag"), name);
    return DeleteQuestions::Counted(int(IDs.size()), QStringLiteral("Auftrag"), QStringLiteral("Aufträge"));
}

void TSendJobsView::DeleteJobs(const QByteArrayList& IDs, const QString& Question)
{
    if (!FParts.Questions || !FParts.SendJobs)
        return;
    // Refused before the question, in the words of every list: a yes would
    // only be refused after it.
    if (!FGate->Check())
        return;
    const QPointer<TSendJobsView> self(this);
    const bool yes = FGate->Confirmed(this, Question);
    // Rows are looked up again below; a page replaced meanwhile does nothing.
    if (TOpenQuestion::Gone(self))
        return;
    if (yes) {
        for (const QByteArray& id : IDs) {
            TSendJob* job = FParts.SendJobs->SendJobOfID(id);
            if (!job)
                continue;
            if (MyEventHandler)
                MyEventHandler->UpdateSendJob(this, job, true);
            FParts.SendJobs->DeleteItem(id);
        }
    }
    // The rows go at once, so that none of them names a freed job.
    UpdateView();
    // After a delete nothing is chosen until the operator chooses again (the
    // buttons follow the selection).
    if (yes)
        FList->ChooseOnlyRow(-1);
}
