/*
 * Builds the settings page from eight collapsible sections and writes changes to the practice
 * table, the workstation's options or the service's options. UpdateView commits unfinished text,
 * drops the old page and runs the Build functions, which also fill FCommits, FRefresh and
 * FServiceOwned for their controls. Practice and doctor fields are stored as they are typed, while
 * fields given to CommitOnFinish wait in FPendingEdits. Hub signals drive the rest: a login change
 * enables or greys out controls, loaded options refresh fields in place, and a broadcast updates
 * its fields or schedules a rebuild. Handlers keep row IDs, not pointers, because a reload
 * replaces the rows.
 */
#include "client/views/SettingsView.h"

#include "client/model/AccessDataUtils.h"
#include "client/model/HubSignals.h"
#include "client/model/RowFields.h"
#include "client/ui/FMXDefines.h"
#include "client/ui/ImageControlsUtils.h"
#include "client/ui/ModalQuestions.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "core/ComputerUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/OptionsUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/SocketMessagesUtils.h"
#include "platform/CodePage.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

using MyControlsUtils::TEditEx;
using MyControlsUtils::TFolderEdit;

namespace {

constexpr TAlphaColor LabelColor = FMXDefines::TextColor; // RGB 92, 92, 92
constexpr TAlphaColor PlusColor = 0xFF808080;
constexpr TAlphaColor SectionTextColor = 0xFF3C3C3C;
constexpr int RowHeight = 56;
constexpr int SwitchCaptionX = 56;
constexpr int ExtrasSwitchX = 380;
constexpr float SettingsSwitchScale = 1.8f;

const QString Verdana = QStringLiteral("Verdana");

// On Linux a network share is a mounted folder, not a UNC path. Short
// enough to show whole in the empty field.
const QString NetworkFolderPrompt =
    QStringLiteral("Eingehängter Pfad, z. B. /mnt/labor; der Dienst braucht Rechte darauf");

// The practice table and part of the options hold ANSI bytes: A turns them into text for a field,
// and B turns typed text back before a setter takes it. Folder paths are QString on both sides and
// go past this pair.
QString A(const QByteArray& Bytes)
{
    return CodePage::AnsiToUnicode(Bytes);
}

QByteArray B(const QString& Text)
{
    return CodePage::UnicodeToAnsi(Text);
}

// BuildMandanten goes back to the left edge whenever the line number changes, so the fields of one
// line must stand together. It reserves three lines, so a fourth needs more room there.
// OnMandantBroadcast looks for the tag EditBSNR to tell whether a practice is on the page; with
// another tag here, each broadcast would end in a rebuild.
const TRowField<TMandant> MandantFields[] = {
    {"EditPraxisBezeichnung", "Bezeichnung Ihrer Institution", 0, 0, 400, &TMandant::Institutionsname,
     &TMandant::SetInstitutionsname},
    {"EditBSNR", "BSNR/IK", 0, 0, 400, &TMandant::BSNR, &TMandant::SetBSNR},
    {"EditStrasse", "Straße", 1, 0, 400, &TMandant::Strasse, &TMandant::SetStrasse},
    {"EditPlz", "Plz", 1, 0, 100, &TMandant::Plz, &TMandant::SetPlz},
    {"EditOrt", "Ort", 1, 0, 290, &TMandant::Ort, &TMandant::SetOrt},
    {"EditTelefon", "Telefon", 2, 0, 400, &TMandant::Telefon, &TMandant::SetTelefon},
    {"EditEmail", "Email-Adresse", 2, 0, 400, &TMandant::Email, &TMandant::SetEmail},
};

// BuildMandanten puts these side by side in one row and does not read their line number. The tag
// UserLANR does for OnUserBroadcast what EditBSNR does for practices.
const TRowField<TUser> UserFields[] = {
    {"UserAnrede", "Anrede", 0, 0, 70, &TUser::Anrede, &TUser::SetAnrede},
    {"UserTitel", "Titel", 0, 0, 100, &TUser::Titel, &TUser::SetTitel},
    {"UserVorname", "Vorname", 0, 0, 150, &TUser::Vorname, &TUser::SetVorname},
    {"UserNachname", "Nachname", 0, 0, 150, &TUser::Nachname, &TUser::SetNachname},
    {"UserLANR", "LANR", 0, 0, 100, &TUser::LANR, &TUser::SetLANR},
};

// Joins tag and row ID to the object name of one field, such as EditBSNR:17 for the ID 17. The
// broadcast handlers build the same name to find the field again with findChild.
QString FieldName(const char* Tag, const QByteArray& ID)
{
    return QString::fromLatin1(Tag) + QLatin1Char(':') + QString::fromLatin1(ID);
}

// X goes by reference into CreateCaptionEdit, so that successive calls with one variable lay
// fields side by side; the builders set it back to 20 where a new row starts.
TEditEx* CaptionEdit(QWidget* Panel, int& X, int Y, int Width, const QString& Caption, const QString& Text,
                     const QString& Name, bool ReadOnly = false)
{
    TEditEx* edit = MyControlsUtils::CreateCaptionEdit(Panel, X, Y, Width, Caption, Text, LabelColor,
                                                       Qt::AlignLeft, ReadOnly, nullptr, nullptr, nullptr);
    edit->setObjectName(Name);
    return edit;
}

TSwitch* SwitchRow(QWidget* Panel, int Y, const QString& Caption, bool On, const QString& Name,
                   std::function<void(TSwitch*)> OnChange)
{
    // The caption begins at 20 + 56 = 76, which leaves the space before it to the enlarged switch.
    auto* sw = new TSwitch(Panel, 20, Y, On, SettingsSwitchScale, std::move(OnChange));
    sw->setObjectName(Name);
    MyControlsUtils::CreateLabel(Panel, Caption, 20 + SwitchCaptionX, Y - 4, 300, Verdana, 14, LabelColor);
    return sw;
}

// A label at the left with its switch at x 380 (sections 7 and 8).
TSwitch* LabelSwitch(QWidget* Panel, int Y, const QString& Caption, bool On, const QString& Name,
                     std::function<void(TSwitch*)> OnChange)
{
    MyControlsUtils::CreateLabel(Panel, Caption, 20, Y - 4, 340, Verdana, 14, LabelColor);
    auto* sw = new TSwitch(Panel, ExtrasSwitchX, Y, On, SettingsSwitchScale, std::move(OnChange));
    sw->setObjectName(Name);
    return sw;
}

} // namespace

TSettingsView::TSettingsView(const TClientParts& Parts, QWidget* Parent) : QWidget(Parent), FParts(Parts)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    FScrollArea = new QScrollArea(this);
    FScrollArea->setFrameShape(QFrame::NoFrame);
    FScrollArea->setWidgetResizable(false);
    FScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The section bars follow a sideways scroll, so that they stay in view.
    connect(FScrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { Relayout(); });
    // The note stays above the scrolled sections: the page is wider than a
    // narrow window and long once its sections are open, and the note says
    // why half of it is greyed out wherever the operator scrolled to.
    FNote = MyControlsUtils::CreateLabel(
        this,
        QStringLiteral("Keine Verbindung zum Dienst: Praxen, Ärzte und die Einstellungen des Dienstes "
                       "können erst geändert werden, wenn der Dienst verbunden ist."),
        20, 8, 860, Verdana, 13, 0xFFC00000, false, Qt::AlignLeft, true, 40);
    FNote->setObjectName(QStringLiteral("NotConnectedNote"));
    FRebuildTimer = new QTimer(this);
    FRebuildTimer->setSingleShot(true);
    FRebuildTimer->setInterval(RebuildDelayMs);
    connect(FRebuildTimer, &QTimer::timeout, this, &TSettingsView::UpdateView);
    if (THubSignals* hubs = FParts.Hubs) {
        connect(hubs, &THubSignals::ServiceConnectionStateChanged, this,
                [this] { UpdateServiceConnected(Connected()); });
        // Every reload replaces the rows: the page is built on the new ones.
        connect(hubs, &THubSignals::TablesLoaded, this, &TSettingsView::UpdateView);
        connect(hubs, &THubSignals::ServiceOptionsLoaded, this, &TSettingsView::RefreshFields);
        connect(hubs, &THubSignals::MandantBroadcast, this, &TSettingsView::OnMandantBroadcast);
        connect(hubs, &THubSignals::UserBroadcast, this, &TSettingsView::OnUserBroadcast);
    }
    // Runs last: it stops the timer and ends by showing or hiding the note, so both must exist by
    // now.
    UpdateView();
}

TSettingsView::~TSettingsView()
{
    // Text typed but not yet finished is stored here. This body runs before QWidget deletes its
    // children, so the fields can still be read.
    CommitPending();
}

bool TSettingsView::Connected() const
{
    return FParts.Connector && FParts.Connector->LoggedIn();
}

void TSettingsView::ScheduleRebuild()
{
    // Starting a running timer begins the delay anew, so several changes in quick succession end
    // in one rebuild. The delay also lets the handler of a plus sign or a delete image return
    // before its control is replaced.
    FRebuildTimer->start();
}

void TSettingsView::UpdateView()
{
    // The rebuild that follows covers whatever a scheduled one was waiting for.
    FRebuildTimer->stop();
    // Has to come before FCommits is cleared, since the commit of each field is looked up there,
    // and before the old page goes, whose fields hold the typed text.
    CommitPending();
    const int scroll = FScrollArea->verticalScrollBar()->value();
    if (QWidget* old = FScrollArea->takeWidget()) {
        // A control of this page may still be in its handler, so the page is hidden at once but
        // deleted later, from the event loop.
        old->hide();
        old->deleteLater();
    }
    FCommits.clear();
    FPendingEdits.clear();
    FRefresh.clear();
    FServiceOwned.clear();
    // Taken by reference, so that the array itself is cleared. The old sections go with the old
    // page, and Relayout skips a null entry.
    for (TFloatRectangle*& section : FSections)
        section = nullptr;

    FPage = new QWidget;
    FPage->setAutoFillBackground(true);
    FPage->setPalette(palette());

    AddSection(SectionMandanten, QStringLiteral("Stammdaten Ihrer Institution"),
               &TSettingsView::BuildMandanten, 0);
    AddSection(SectionArbeitsplatz, QStringLiteral("Arbeitsplatz"), &TSettingsView::BuildArbeitsplatz, 0);
    AddSection(SectionPraxisServer, QStringLiteral("Praxis-Dienst (Quorvex)"),
               &TSettingsView::BuildPraxisServer, 0);
    AddSection(SectionBDTImport, QStringLiteral("Einstellungen vom PVS"), &TSettingsView::BuildBDTImport, 0);
    AddSection(SectionEingehendeVerbindungen, QStringLiteral("Eingehende Verbindung für Auftragseingänge"),
               &TSettingsView::BuildEingehendeVerbindungen, 0);
    AddSection(SectionKISSchnittstelle, QStringLiteral("KIS-Schnittstelle"),
               &TSettingsView::BuildKISSchnittstelle, 0);
    AddSection(SectionOnlineUpdates, QStringLiteral("Online-Updates"), &TSettingsView::BuildOnlineUpdates,
               40);
    AddSection(SectionExtras, QStringLiteral("Extras"), &TSettingsView::BuildExtras, 40);

    FScrollArea->setWidget(FPage);
    Relayout();
    // FExpanded belongs to the view and outlives the page, so sections that were open are opened
    // again on the new one.
    for (int i = 0; i < SectionCount; ++i)
        if (FExpanded[i])
            FSections[i]->SetExpanded(true, false);
    // The page is not shown yet, so the sections' resizes reach no filter.
    Relayout();
    // The builders enter controls in FServiceOwned without setting their state for the login; this
    // call does that, and it makes room for the note if it has to show.
    UpdateServiceConnected(Connected());
    // Qt does not show a widget by itself when it is put into a scroll area that is visible
    // already.
    FPage->show();
    // Comes last because the bar clamps the value to its range, which follows the page's height:
    // set before the layout, the operator's place could be lost.
    FScrollArea->verticalScrollBar()->setValue(scroll);
}

void TSettingsView::AddSection(TSection Which, const QString& Caption, int (TSettingsView::*Build)(QWidget*),
                               int Extra)
{
    // The content is built first, so the section knows its height.
    auto* panel = new QWidget;
    // The builder returns the lower edge of its last row. The 46 of the section for the own
    // service becomes a height of 46 + 30 = 76, and the 72 of the updates, with 40 extra, becomes
    // 142.
    const int bottom = (this->*Build)(panel);
    const int height = bottom + 30 + Extra;
    panel->resize(900, height);
    auto* section = new TFloatRectangle(FPage, 20, 0, 860, 24, height, FMXDefines::FloatRectangleColor,
                                        0xFFFFFFFF, Caption, Verdana, 14, SectionTextColor, false);
    section->setObjectName(QStringLiteral("Section%1").arg(int(Which) + 1));
    // Qt hides a widget when its parent changes, so show() has to follow.
    panel->setParent(section->Content());
    panel->move(0, 0);
    panel->show();
    section->Content()->installEventFilter(this);
    // Keeps the state in the view, where UpdateView finds it when it builds the section again.
    section->OnChangeExpand = [this, Which](TFloatRectangle* S) { FExpanded[Which] = S->Expanded(); };
    FSections[Which] = section;
}

void TSettingsView::SetSectionExpanded(TSection Which, bool Expanded)
{
    // Recorded even when the section does not exist at the moment: the next UpdateView then opens
    // it.
    FExpanded[Which] = Expanded;
    if (FSections[Which])
        FSections[Which]->SetExpanded(Expanded);
}

// Stacks the sections by the height their contents have now: with 300 pixels of content the first
// bar lies at 20, its content at 46 and the next bar at 356. Setting a content's size can lead
// back here through eventFilter. The nested pass sets the same sizes, for which Qt sends no
// further resize event, so it ends there.
void TSettingsView::Relayout()
{
    if (!FPage)
        return;
    // The rows of the sections need their width, and a narrow window
    // scrolls sideways to them; the bars span only what is in view, wherever
    // it was scrolled to, so that their captions and ends are seen.
    const int shown = std::max(1, FScrollArea->viewport()->width() - 40);
    const int width = std::max(ContentWidth, shown);
    // The bars move with the sideways scroll, but no further than the page reaches: if width is
    // 200 more than shown, a scroll of 120 gives 140, and one beyond 200 stays at 220. In a window
    // that is wide enough, width equals shown and left is 20.
    const int left = 20 + std::min(FScrollArea->horizontalScrollBar()->value(), width - shown);
    int y = 20;
    for (TFloatRectangle* section : FSections) {
        if (!section)
            continue;
        section->setGeometry(left, y, shown, 24);
        QWidget* content = section->Content();
        content->setGeometry(20, y + 26, width, content->height());
        y += 26 + content->height() + 10;
    }
    // The bottom spacer.
    FPage->resize(width + 40, y + 80);
}

void TSettingsView::PlaceNote()
{
    int top = 0;
    // isHidden() asks for the note's own state. isVisible() would be false as long as the window
    // is not shown, and the note would get no room.
    if (!FNote->isHidden()) {
        const int width = std::max(1, this->width() - 40);
        FNote->setGeometry(20, 8, width, FNote->heightForWidth(width));
        // The bottom() of a QRect is its last pixel row: a note 40 high at 8 ends at 47, so the
        // sections start at 56, 8 pixels below it.
        top = FNote->geometry().bottom() + 9;
    }
    FScrollArea->setGeometry(0, top, width(), std::max(0, height() - top));
}

void TSettingsView::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    // The height of the wrapped note depends on the new width and decides where the scroll area
    // starts, so it is placed before the sections are laid out.
    PlaceNote();
    Relayout();
}

bool TSettingsView::eventFilter(QObject* Watched, QEvent* Event)
{
    // A section opening or closing moves every section below it.
    if (Event->type() == QEvent::Resize)
        Relayout();
    // The event is only watched here, so the content still gets it.
    return QWidget::eventFilter(Watched, Event);
}

void TSettingsView::UpdateServiceConnected(bool Connected)
{
    // The list holds what the builders entered. Controls for the workstation's own options are not
    // in it and stay usable without the service.
    for (const QPointer<QWidget>& control : std::as_const(FServiceOwned))
        if (control)
            control->setEnabled(Connected);
    // PlaceNote reads whether the note is hidden, so that is set first. Relayout follows because
    // the scroll area may have a new size.
    FNote->setVisible(!Connected);
    PlaceNote();
    Relayout();
}

// ---------------------------------------------------------------------------
// Committing and refreshing

void TSettingsView::CommitOnFinish(TEditEx* Edit, std::function<void(const QString&)> Commit)
{
    // Registers a field whose text is stored when it is finished, not with each key.
    // OnChangeTracking enters the field in FPendingEdits once, and OnChange takes it out and runs
    // the commit. CommitPending steps in for a field that is still unfinished when the page is
    // rebuilt or closed.
    FCommits.insert(Edit, Commit);
    Edit->OnChangeTracking = [this](TEditEx* E) {
        if (!FPendingEdits.contains(E))
            FPendingEdits << E;
    };
    Edit->OnChange = [this](TEditEx* E) {
        FPendingEdits.removeAll(E);
        // value() returns a copy of the function, which stays alive even if the commit leads to a
        // rebuild that clears FCommits.
        if (const auto commit = FCommits.value(E))
            commit(E->text());
    };
}

void TSettingsView::CommitPending()
{
    // The loop works on a copy and the member is emptied first: a commit may change the list on
    // its way, and a nested call finds nothing to store twice.
    const QList<QPointer<TEditEx>> pending = FPendingEdits;
    FPendingEdits.clear();
    // A text the table cannot hold is not stored (its field says so).
    for (const QPointer<TEditEx>& edit : pending)
        if (edit && edit->Storable())
            if (const auto commit = FCommits.value(edit.data()))
                commit(edit->text());
}

void TSettingsView::SendServiceOptions()
{
    if (MyEventHandler)
        MyEventHandler->UpdateServiceOptions(this);
}

void TSettingsView::RefreshFields()
{
    // The entries for editable fields pass over one that has the focus or waits in FPendingEdits,
    // so a reload of the options does not overwrite what the operator is typing.
    for (const std::function<void()>& refresh : FRefresh)
        refresh();
}

TEditEx* TSettingsView::ServiceEdit(QWidget* Panel, int& X, int Y, int Width, const QString& Caption,
                                    const QString& Name, std::function<QString()> Show,
                                    std::function<void(const QString&)> Store)
{
    // Show and Store run only when ServiceOptions exists, here and in the refresh below, so the
    // functions that callers pass may use the pointer without a test of their own.
    TEditEx* edit =
        CaptionEdit(Panel, X, Y, Width, Caption, FParts.ServiceOptions ? Show() : QString(), Name);
    CommitOnFinish(edit, [this, Store](const QString& Text) {
        if (!FParts.ServiceOptions)
            return;
        // SendServiceOptions is given no value, so the setter must have run before it.
        Store(Text);
        SendServiceOptions();
    });
    FServiceOwned << edit;
    // The entry stays in FRefresh until the next UpdateView and must not keep a bare pointer to a
    // field that may go earlier.
    FRefresh.push_back([this, edit = QPointer<TEditEx>(edit), Show] {
        if (edit && FParts.ServiceOptions && !edit->hasFocus() && !FPendingEdits.contains(edit))
            MyControlsUtils::SetEditText(edit, Show(), edit->isEnabled());
    });
    return edit;
}

TFolderEdit* TSettingsView::ServiceFolder(QWidget* Panel, int Y, const QString& Caption, const QString& Name,
                                          const QString& (TServiceOptions::*Get)() const,
                                          void (TServiceOptions::*Set)(const QString&))
{
    TServiceOptions* o = FParts.ServiceOptions;
    auto* folder = new TFolderEdit(Panel, *FParts.Questions, 20, Y, 600, 27, Caption,
                                   o ? (o->*Get)() : QString(), LabelColor, nullptr);
    TEditEx* edit = folder->Edit();
    edit->setObjectName(Name);
    edit->setPlaceholderText(NetworkFolderPrompt);
    // Used for finished text and for the folder dialog alike. The text is trimmed, so that spaces
    // around a pasted path do not become part of the folder's name.
    const auto commit = [this, Set](const QString& Text) {
        if (!FParts.ServiceOptions)
            return;
        (FParts.ServiceOptions->*Set)(Text.trimmed());
        SendServiceOptions();
    };
    CommitOnFinish(edit, commit);
    // A folder chosen in the dialog is finished at once.
    connect(folder->FolderAction(), &QAction::triggered, this, [this, edit, commit] {
        // Taken off the waiting list first, or CommitPending would store the same text again at
        // the next rebuild.
        FPendingEdits.removeAll(edit);
        commit(edit->text());
    });
    FServiceOwned << edit;
    FRefresh.push_back([this, edit = QPointer<TEditEx>(edit), Get] {
        if (edit && FParts.ServiceOptions && !edit->hasFocus() && !FPendingEdits.contains(edit))
            MyControlsUtils::SetEditText(edit, (FParts.ServiceOptions->*Get)(), edit->isEnabled());
    });
    return folder;
}

TSwitch* TSettingsView::ServiceSwitch(QWidget* Panel, int Y, const QString& Caption, const QString& Name,
                                      const bool& (TServiceOptions::*Get)() const,
                                      void (TServiceOptions::*Set)(const bool&), bool ChangesMainBar)
{
    // Without service options the switch is built as off; a later refresh sets it once they are
    // there.
    TServiceOptions* o = FParts.ServiceOptions;
    TSwitch* sw =
        SwitchRow(Panel, Y, Caption, o && (o->*Get)(), Name, [this, Set, ChangesMainBar](TSwitch* S) {
            if (!FParts.ServiceOptions)
                return;
            (FParts.ServiceOptions->*Set)(S->IsOn());
            SendServiceOptions();
            // Comes after the setter, so that the main bar is updated on the new value. The two
            // switches of the workstation section ask for this.
            if (ChangesMainBar && MyEventHandler)
                MyEventHandler->UpdateMainBar(this);
        });
    FServiceOwned << sw;
    FRefresh.push_back([this, sw = QPointer<TSwitch>(sw), Get] {
        if (sw && FParts.ServiceOptions)
            sw->SetOn((FParts.ServiceOptions->*Get)());
    });
    return sw;
}

// ---------------------------------------------------------------------------
// 1. Practices and doctors

int TSettingsView::BuildMandanten(QWidget* Panel)
{
    // Below, y is where the next element goes and bottom is the lower edge of the last one, which
    // AddSection turns into the height. Without a table, or with an empty one, the plus sign alone
    // gives 24.
    QLabel* plus = MyControlsUtils::CreateClickLabel(
        Panel, QStringLiteral("+"), 20, 0, 20, Verdana, 16, PlusColor, FMXDefines::AccentColor,
        [this](QLabel*) { AddMandant(); }, QStringLiteral("Neue Institution anlegen"));
    plus->setObjectName(QStringLiteral("LabelMandantPlus"));
    FServiceOwned << plus;
    int bottom = 24;
    int y = 30;
    TMandanten* table = FParts.Mandanten;
    for (int i = 0; table && i < table->Count(); ++i) {
        const TMandant* mandant = table->GetItem(i);
        // The handlers below capture this ID and not the row: a reload replaces the rows, and a
        // captured pointer would then point to one that is gone.
        const QByteArray id = mandant->ID();
        if (i > 0) {
            auto* line = new QFrame(Panel);
            line->setGeometry(20, y, 810, 1);
            line->setStyleSheet(QStringLiteral("background-color: #1F497D;"));
            y += 11;
        }
        TImageEx* remove = CreateDeleteImage(
            Panel, 0, y + 25, [this, id](TImageEx*) { DeleteMandant(id); }, QStringLiteral("Praxis löschen"),
            QString::fromLatin1(id));
        remove->setObjectName(FieldName("DeleteMandant", id));
        FServiceOwned << remove;
        int line = -1;
        int x = 20;
        for (const TRowField<TMandant>& f : MandantFields) {
            // A new line number sends x back to the left edge; within one line CaptionEdit moves
            // it on from field to field.
            if (f.Line != line) {
                line = f.Line;
                x = 20;
            }
            TEditEx* edit = CaptionEdit(Panel, x, y + line * RowHeight, f.Width, QString::fromUtf8(f.Caption),
                                        A((mandant->*f.Get)()), FieldName(f.Tag, id));
            edit->TagString = QString::fromLatin1(f.Tag);
            edit->TagString2 = QString::fromLatin1(id);
            // Rows go to the service as the operator types, as every editor's do.
            edit->OnChangeTracking = [this, id, f](TEditEx* E) {
                // Looked up again at each change of the text: when the practice has gone from the
                // table meanwhile, the result is null and the text is not stored.
                TMandant* m = FParts.Mandanten ? FParts.Mandanten->MandantOfID(id) : nullptr;
                if (!m)
                    return;
                (m->*f.Set)(B(E->text()));
                if (MyEventHandler)
                    MyEventHandler->UpdateMandant(this, m, false);
            };
            FServiceOwned << edit;
        }
        // Steps over the three lines of fields: the first practice starts at 30, so its plus sign
        // for doctors lies at 30 + 168 = 198. That makes bottom 222, and the first doctor's row
        // starts at 224.
        y += 3 * RowHeight;
        QLabel* userPlus = MyControlsUtils::CreateClickLabel(
            Panel, QStringLiteral("+"), 20, y, 20, Verdana, 16, PlusColor, FMXDefines::AccentColor,
            [this, id](QLabel*) { AddUser(id); }, QStringLiteral("Neuen Arzt anlegen"));
        userPlus->setObjectName(FieldName("LabelUserPlus", id));
        FServiceOwned << userPlus;
        bottom = y + 24;
        y += 26;
        for (int u = 0; u < mandant->Users()->Count(); ++u) {
            const TUser* user = mandant->Users()->GetItem(u);
            const QByteArray userID = user->ID();
            TImageEx* removeUser = CreateDeleteImage(
                Panel, 0, y + 25, [this, userID](TImageEx*) { DeleteUser(userID); },
                QStringLiteral("Arzt löschen"), QString::fromLatin1(userID));
            removeUser->setObjectName(FieldName("DeleteUser", userID));
            FServiceOwned << removeUser;
            int x = 20;
            for (const TRowField<TUser>& f : UserFields) {
                TEditEx* edit = CaptionEdit(Panel, x, y, f.Width, QString::fromUtf8(f.Caption),
                                            A((user->*f.Get)()), FieldName(f.Tag, userID));
                edit->TagString = QString::fromLatin1(f.Tag);
                edit->TagString2 = QString::fromLatin1(userID);
                edit->OnChangeTracking = [this, userID, f](TEditEx* E) {
                    TUser* doctor = FParts.Mandanten ? FParts.Mandanten->UserOfID(userID) : nullptr;
                    if (!doctor)
                        return;
                    (doctor->*f.Set)(B(E->text()));
                    if (MyEventHandler)
                        MyEventHandler->UpdateUser(this, doctor, false);
                };
                FServiceOwned << edit;
            }
            // A doctor's row counts as 46 high: with one doctor at 224 bottom is 270, and with a
            // second at 280 it is 326.
            bottom = y + 46;
            y += RowHeight;
        }
        // Counted from bottom, not from y, so that the gap between practices is the same with and
        // without doctors. After one practice with one doctor the dividing line lies at 290, and
        // the next practice starts at 301.
        y = bottom + 20;
    }
    return bottom;
}

void TSettingsView::AddMandant()
{
    // Without a login nothing is added, since a row the service does not hear of would be gone at
    // the next reload.
    if (!FParts.Mandanten || !Connected())
        return;
    TMandant* mandant = FParts.Mandanten->Add();
    // The event handler is given the new row itself, so the table has to create it first. The page
    // shows it after the scheduled rebuild.
    if (MyEventHandler)
        MyEventHandler->AddMandant(this, mandant);
    ScheduleRebuild();
}

void TSettingsView::AddUser(const QByteArray& MandantID)
{
    // The ID comes from the page, which may still show a practice that the table no longer has.
    TMandant* mandant = FParts.Mandanten ? FParts.Mandanten->MandantOfID(MandantID) : nullptr;
    if (!mandant || !Connected())
        return;
    TUser* user = mandant->Users()->Add();
    if (MyEventHandler)
        MyEventHandler->AddUser(this, user);
    ScheduleRebuild();
}

// The ID is taken by value: it comes from the handler of a delete image, and a rebuild while the
// question is open may delete that image together with the ID its handler captured.
void TSettingsView::DeleteMandant(QByteArray MandantID)
{
    if (!FParts.Mandanten || !FParts.Questions)
        return;
    if (!FParts.Questions->Confirmed(this, QStringLiteral("Praxis wirklich löschen?")))
        return;
    // Looked up after the question: the practice may have gone meanwhile.
    TMandant* mandant = FParts.Mandanten->MandantOfID(MandantID);
    if (!mandant)
        return;
    // The service hears of it before the row goes here.
    if (MyEventHandler)
        MyEventHandler->UpdateMandant(this, mandant, true);
    FParts.Mandanten->DeleteItem(MandantID);
    ScheduleRebuild();
}

void TSettingsView::DeleteUser(QByteArray UserID)
{
    if (!FParts.Mandanten || !FParts.Questions)
        return;
    if (!FParts.Questions->Confirmed(this, QStringLiteral("Arzt wirklich löschen?")))
        return;
    // Looked up after the question, as in DeleteMandant. The row is removed through its Parent(),
    // so a doctor without one is left alone, and the service is told while the row still exists.
    TUser* user = FParts.Mandanten->UserOfID(UserID);
    if (!user || !user->Parent())
        return;
    if (MyEventHandler)
        MyEventHandler->UpdateUser(this, user, true);
    user->Parent()->DeleteItem(UserID);
    ScheduleRebuild();
}

void TSettingsView::OnMandantBroadcast(TSocketMessage* Message)
{
    if (!Message)
        return;
    // Parameter1 carries the practice's ID. A deletion, an ID the table does not know and a
    // practice without fields on the page all lead to a rebuild; what is left is a change to a
    // practice already shown.
    TMandant* mandant = FParts.Mandanten ? FParts.Mandanten->MandantOfID(Message->Parameter1) : nullptr;
    // A practice added or deleted at another workstation changes the rows of
    // the section: it is built anew on the table as it is now.
    if (Message->UpdateAction == UpdateActionDelete || !mandant ||
        !FPage->findChild<TEditEx*>(FieldName("EditBSNR", mandant->ID()))) {
        ScheduleRebuild();
        return;
    }
    // Changed in place, which keeps the focus and the scroll position. The field that has the
    // focus is passed over, so that a change from another workstation does not replace what is
    // being typed here.
    for (const TRowField<TMandant>& f : MandantFields)
        if (auto* edit = FPage->findChild<TEditEx*>(FieldName(f.Tag, mandant->ID()));
            edit && !edit->hasFocus())
            MyControlsUtils::SetEditText(edit, A((mandant->*f.Get)()), edit->isEnabled());
}

void TSettingsView::OnUserBroadcast(TSocketMessage* Message)
{
    if (!Message)
        return;
    // The doctor's ID comes in Parameter2, not in Parameter1 as the practice's does. The field
    // UserLANR stands for the whole row: if it is missing, the doctor is not on the page yet.
    TUser* user = FParts.Mandanten ? FParts.Mandanten->UserOfID(Message->Parameter2) : nullptr;
    if (Message->UpdateAction == UpdateActionDelete || !user ||
        !FPage->findChild<TEditEx*>(FieldName("UserLANR", user->ID()))) {
        ScheduleRebuild();
        return;
    }
    for (const TRowField<TUser>& f : UserFields)
        if (auto* edit = FPage->findChild<TEditEx*>(FieldName(f.Tag, user->ID())); edit && !edit->hasFocus())
            MyControlsUtils::SetEditText(edit, A((user->*f.Get)()), edit->isEnabled());
}

// ---------------------------------------------------------------------------
// 2. Workstation

int TSettingsView::BuildArbeitsplatz(QWidget* Panel)
{
    // This section mixes two owners: the name is one of the workstation's own options and stays
    // editable without the service, while the two switches belong to the service's options and are
    // greyed out with them.
    TOptions* options = FParts.Options;
    TServiceOptions* service = FParts.ServiceOptions;
    int x = 20;
    CaptionEdit(Panel, x, 0, 200, QStringLiteral("Lokale IP-Adresse"),
                options ? A(options->LocalIP()) : QString(), QStringLiteral("EditLokaleIPAdresse"), true);
    TEditEx* internet = CaptionEdit(Panel, x, 0, 200, QStringLiteral("IP-Adresse im Internet"),
                                    service ? A(service->InternetIP()) : QString(),
                                    QStringLiteral("EditIPAdresseImInternet"), true);
    // This address comes from the service's options and may arrive after the page was built, hence
    // the refresh. The field is read-only, so neither focus nor waiting text has to be tested.
    FRefresh.push_back([this, edit = QPointer<TEditEx>(internet)] {
        if (edit && FParts.ServiceOptions)
            MyControlsUtils::SetEditText(edit, A(FParts.ServiceOptions->InternetIP()), edit->isEnabled());
    });
    CaptionEdit(Panel, x, 0, 200, QStringLiteral("Computername"), ComputerUtils::GetComputerNameCached(true),
                QStringLiteral("EditComputername"), true);
    CaptionEdit(Panel, x, 0, 200, QStringLiteral("Benutzername"), ComputerUtils::GetWindowsUserName(),
                QStringLiteral("EditBenutzer"), true);
    x = 20;
    TEditEx* name = CaptionEdit(Panel, x, RowHeight, 200, QStringLiteral("Arbeitsplatz-Name"),
                                options ? A(options->ArbeitslplatzName()) : QString(),
                                QStringLiteral("EditArbeitsplatzName"));
    // Stored with each change in the workstation's own options; no message is sent from here.
    name->OnChangeTracking = [this](TEditEx* E) {
        if (FParts.Options)
            FParts.Options->SetArbeitslplatzName(B(E->text()));
    };
    CaptionEdit(Panel, x, RowHeight, 200, QStringLiteral("Arbeitsplatz-ID"),
                options ? A(options->IdentityID()) : QString(), QStringLiteral("EditIdentityID"), true);

    ServiceSwitch(Panel, 2 * RowHeight + 8, QStringLiteral("Aufttragserstellung verwalten "),
                  QStringLiteral("SliderAuftraegeVerwalten"), &TServiceOptions::AufträgeErstellen,
                  &TServiceOptions::SetAufträgeErstellen, true);
    ServiceSwitch(Panel, 2 * RowHeight + 48, QStringLiteral("Befunde verwalten"),
                  QStringLiteral("SliderEingehendeVerbindungenVerwalten"),
                  &TServiceOptions::EingehendeVerbindungenVerwalten,
                  &TServiceOptions::SetEingehendeVerbindungenVerwalten, true);
    // The last switch lies at 160, so this gives 180, from which AddSection makes a height of 210.
    return 2 * RowHeight + 48 + 20;
}

// ---------------------------------------------------------------------------
// 3. The own service

int TSettingsView::BuildPraxisServer(QWidget* Panel)
{
    // None of these three fields is entered in FServiceOwned: address, port and password are what
    // a login needs, so they must stay editable while there is none.
    TOptions* options = FParts.Options;
    int x = 20;
    TEditEx* ip = CaptionEdit(Panel, x, 0, 200, QStringLiteral("IP des Quorva Dienst"),
                              options ? A(options->ServiceIP()) : QString(), QStringLiteral("EditServiceIP"));
    ip->OnChangeTracking = [this](TEditEx* E) {
        if (FParts.Options)
            FParts.Options->SetServiceIP(B(E->text().trimmed()));
    };
    TEditEx* port = CaptionEdit(Panel, x, 0, 100, QStringLiteral("Port"),
                                options ? QString::number(options->ServicePort()) : QString(),
                                QStringLiteral("EditServicePort"));
    // Taken once finished: typed key by key, "70000" passes through the port
    // 7000, which the operator never meant and the connector would try.
    port->SetPortOnly(true);
    CommitOnFinish(port, [this](const QString& Text) {
        // ReadPort gives no value for a text that is no port, and the port stored before stays.
        if (const std::optional<qint32> typed = AccessDataUtils::ReadPort(Text); typed && FParts.Options)
            FParts.Options->SetServicePort(*typed);
    });
    // The stored hash is never shown: a field that showed it would hash the
    // hash with what is typed. Empty means unchanged.
    TEditEx* password = CaptionEdit(Panel, x, 0, 310, QStringLiteral("Passwort für Dienstanmeldung"),
                                    QString(), QStringLiteral("EditServicePasswort"));
    password->setEchoMode(QLineEdit::Password);
    password->setPlaceholderText(QStringLiteral("unverändert"));
    CommitOnFinish(password, [this](const QString& Text) {
        // An empty hash means nothing was typed, and one equal to the stored hash means nothing
        // changed; both end here, so that the operator is not asked about a password that stays
        // the same.
        const QByteArray hash = AccessDataUtils::ServicePasswordHash(Text);
        if (hash.isEmpty() || !FParts.Options || hash == FParts.Options->ServicePasswort())
            return;
        // The service logs every workstation of the site in with its one
        // password: while logged in a new one is the site's, and changes only
        // once the operator agreed (the main window asks, after this page
        // has finished whatever it was doing).
        if (Connected()) {
            if (FParts.Hubs)
                emit FParts.Hubs->ServicePasswordChangeRequested(hash);
            return;
        }
        // Not logged in: the password this workstation logs in with, such as
        // the one the site was given at another workstation.
        FParts.Options->SetServicePasswort(hash);
    });
    return 46;
}

// ---------------------------------------------------------------------------
// 4. The practice software

int TSettingsView::BuildBDTImport(QWidget* Panel)
{
    // The import folder and its switch belong to the workstation's own options and stay usable
    // without the service. The two folders below them are the service's and follow the login.
    TOptions* options = FParts.Options;
    auto* bdt =
        new TFolderEdit(Panel, *FParts.Questions, 20, 0, 600, 27,
                        QStringLiteral("Import-Verzeichnis der BDT-Dateien vom PVS für Patientenwechsel"),
                        options ? options->BDTImportFolder() : QString(), LabelColor, nullptr);
    bdt->Edit()->setObjectName(QStringLiteral("FolderEditBDTImportFolder"));
    const auto commitBdt = [this](const QString& Text) {
        if (!FParts.Options)
            return;
        FParts.Options->SetBDTImportFolder(Text.trimmed());
        // The main window restarts the folder watch on the new folder.
        if (MyEventHandler)
            MyEventHandler->UpdateOptions(this, true);
    };
    // Stored once finished and not with each key, or the folder watch would be restarted on
    // half-typed paths.
    CommitOnFinish(bdt->Edit(), commitBdt);
    connect(bdt->FolderAction(), &QAction::triggered, this, [this, bdt, commitBdt] {
        // A chosen folder is finished at once.
        FPendingEdits.removeAll(bdt->Edit());
        commitBdt(bdt->Edit()->text());
    });
    // Reports through UpdateOptions just as the folder does, so that the main window hears of the
    // switch as well as of the path.
    SwitchRow(Panel, 56, QStringLiteral("Import-Verzeichnis überwachen"),
              options && options->BDTImportFolderÜberwachen(),
              QStringLiteral("SliderBDTImportFolderUeberwachen"), [this](TSwitch* S) {
                  if (!FParts.Options)
                      return;
                  FParts.Options->SetBDTImportFolderÜberwachen(S->IsOn());
                  if (MyEventHandler)
                      MyEventHandler->UpdateOptions(this, true);
              });
    ServiceFolder(Panel, 112, QStringLiteral("Ablageort der LDT-Befunde für das PVS"),
                  QStringLiteral("FolderEditLDTAblageFolder"), &TServiceOptions::LDTAblageFolder,
                  &TServiceOptions::SetLDTAblageFolder);
    ServiceFolder(Panel, 168, QStringLiteral("Ablageort der PDF-Befunde für das PVS"),
                  QStringLiteral("FolderEditPDFAblageFolder"), &TServiceOptions::PDFAblageFolder,
                  &TServiceOptions::SetPDFAblageFolder);
    return 168 + 45;
}

// ---------------------------------------------------------------------------
// 5. Incoming connections

int TSettingsView::BuildEingehendeVerbindungen(QWidget* Panel)
{
    int x = 20;
    // The functions passed here use ServiceOptions without a test, which holds because ServiceEdit
    // calls them only when it exists.
    ServiceEdit(
        Panel, x, 0, 200, QStringLiteral("IP-Adresse"), QStringLiteral("EditEingehendeVerbindungenIP"),
        [this] { return A(FParts.ServiceOptions->EingehendeVerbindungenIP()); },
        [this](const QString& Text) {
            FParts.ServiceOptions->SetEingehendeVerbindungenIP(B(Text.trimmed()));
        });
    // A stored 0 keeps the partner server off: a text that is no port stays
    // in its marked field and is not sent.
    TEditEx* port = ServiceEdit(
        Panel, x, 0, 100, QStringLiteral("Port"), QStringLiteral("EditEingehendeVerbindungenPort"),
        [this] { return QString::number(FParts.ServiceOptions->EingehendeVerbindungenPort()); },
        [this](const QString& Text) {
            // ServiceEdit sends the options after this in either case; with a text that is no port
            // they carry the one stored before.
            if (const std::optional<qint32> typed = AccessDataUtils::ReadPort(Text))
                FParts.ServiceOptions->SetEingehendeVerbindungenPort(*typed);
        });
    port->SetPortOnly(true);
    TEditEx* password = ServiceEdit(
        Panel, x, 0, 310, QStringLiteral("Passwort für Eingehende verbindungen"),
        QStringLiteral("EditEingehendeVerbindungenPasswort"),
        [this] {
            // The text shown here goes back through StoredPassword when the operator edits it, so
            // a change to one of the two functions has to fit the other. The field for the
            // service's login differs: it starts empty and keeps a hash.
            return AccessDataUtils::ShownPassword(FParts.ServiceOptions->EingehendeVerbindungenPasswort());
        },
        [this](const QString& Text) {
            FParts.ServiceOptions->SetEingehendeVerbindungenPasswort(AccessDataUtils::StoredPassword(Text));
        });
    password->setEchoMode(QLineEdit::Password);
    ServiceSwitch(Panel, RowHeight + 8, QStringLiteral("Eingehende Verbindungen aktivieren"),
                  QStringLiteral("SliderEingehendeVerbindungenActive"),
                  &TServiceOptions::EingehendeVerbindungenActive,
                  &TServiceOptions::SetEingehendeVerbindungenActive, false);
    // ServiceEdit moved x along the first row; the key starts a row of its own.
    x = 20;
    ServiceEdit(
        Panel, x, RowHeight + 40, 330, QStringLiteral("Schlüssel für eingehende Daten"),
        QStringLiteral("EditMeinSchluessel"), [this] { return FParts.ServiceOptions->MeinSchlüssel(); },
        [this](const QString& Text) { FParts.ServiceOptions->SetMeinSchlüssel(Text.trimmed()); });
    // This is 152, below the key's field at 96. The second folder lies at 208 and sets the end of
    // the section at 208 + 45 = 253.
    const int y = 2 * RowHeight + 40;
    ServiceFolder(Panel, y, QStringLiteral("Ablageort für eingehende LDT-Dateien"),
                  QStringLiteral("FolderEditAblageOrtLDT"), &TServiceOptions::AblageOrtLDT,
                  &TServiceOptions::SetAblageOrtLDT);
    ServiceFolder(Panel, y + RowHeight, QStringLiteral("Ablageort für eingehende PDF-Dateien (Barcode)"),
                  QStringLiteral("FolderEditAblageOrtPDF"), &TServiceOptions::AblageOrtPDF,
                  &TServiceOptions::SetAblageOrtPDF);
    return y + RowHeight + 45;
}

// ---------------------------------------------------------------------------
// 6. The information system

int TSettingsView::BuildKISSchnittstelle(QWidget* Panel)
{
    ServiceFolder(Panel, 0, QStringLiteral("Verzeichnis zum KIS für Aufträge"),
                  QStringLiteral("FolderEditPfadZumKIS"), &TServiceOptions::PfadZumKIS,
                  &TServiceOptions::SetPfadZumKIS);
    ServiceFolder(Panel, RowHeight, QStringLiteral("Verzeichnis vom KIS für Befunde"),
                  QStringLiteral("FolderEditPfadVomKIS"), &TServiceOptions::PfadVomKIS,
                  &TServiceOptions::SetPfadVomKIS);
    // Gives 56 + 45 = 101, with the same 45 for a last folder row as in the two sections before,
    // and AddSection makes a height of 131 from it.
    return RowHeight + 45;
}

// ---------------------------------------------------------------------------
// 7. Updates and 8. extras

int TSettingsView::BuildOnlineUpdates(QWidget* Panel)
{
    TOptions* options = FParts.Options;
    // One of the workstation's own options: it is stored at once, sends no message and works
    // without the service.
    LabelSwitch(Panel, 4, QStringLiteral("Online-Updates aktivieren"),
                options && options->OnlineUpdateActive(), QStringLiteral("SliderOnlineUpdatesAktivieren"),
                [this](TSwitch* S) {
                    if (FParts.Options)
                        FParts.Options->SetOnlineUpdateActive(S->IsOn());
                });
    auto* button = new TButtonControl(Panel, 20, 40, 200, 32, QStringLiteral("Auf neue Updates prüfen"),
                                      FMXDefines::ButtonFillColor, FMXDefines::ButtonFillOverColor,
                                      0xFFFFFFFF, Verdana, 13, false, [this](TButtonControl*) {
                                          // Asks for the check at once, whatever the switch above
                                          // says.
                                          if (MyEventHandler)
                                              MyEventHandler->AufNeueUpdatesPrüfen(this);
                                      });
    button->setObjectName(QStringLiteral("ButtonAufNeueUpdatesPruefen"));
    // The button's lower edge, 40 + 32.
    return 72;
}

int TSettingsView::BuildExtras(QWidget* Panel)
{
    TOptions* options = FParts.Options;
    // Binds a switch to its getter and setter, so that a further option of the workstation takes
    // one more row in the table and no code of its own.
    struct TExtra
    {
        const char* Caption;
        const char* Name;
        const bool& (TOptions::*Get)() const;
        void (TOptions::*Set)(const bool&);
    };
    // Autostart on Linux is the desktop session's autostart entry of the user.
    const TExtra extras[] = {
        {"Ereignis-Protokoll speichern", "SliderEreignisProtokollSpeichern", &TOptions::WantSaveProtocol,
         &TOptions::SetWantSaveProtocol},
        {"Beim Anmelden starten", "SliderAutostart", &TOptions::RunWithWindows, &TOptions::SetRunWithWindows},
        {"App nach Start verbergen", "SliderHideAfterRun", &TOptions::HideAfterRun,
         &TOptions::SetHideAfterRun},
    };
    int y = 4;
    for (const TExtra& e : extras) {
        // The handler captures e by value: the table is local to this function, and a reference to
        // it would be invalid by the time the switch is used.
        LabelSwitch(Panel, y, QString::fromUtf8(e.Caption), options && (options->*e.Get)(),
                    QString::fromLatin1(e.Name), [this, e](TSwitch* S) {
                        if (FParts.Options)
                            (FParts.Options->*e.Set)(S->IsOn());
                    });
        y += 40;
    }
    // After three switches y is 124 and the last one lies at 84, so the section ends at 108, 24
    // below it. A further row in the table moves this end by 40.
    return y - 16;
}
