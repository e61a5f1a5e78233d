/*
 * Turns a table of field definitions into the edits of a patient window and keeps them in step
 * with one patient row. UpdateView carries data from the row to the controls. A change by the
 * operator runs the other way: the handler asks PatientForChange for the row, writes into it and
 * calls Send, which renews the title and raises the event. FClosing is shared by the handlers,
 * CloseGone and the destructor, and stops whatever arrives once the window is on its way out. The
 * controls must exist before the hub signals are connected, because the slots use them.
 */
#include "client/editors/EditPatientFrm.h"

#include "client/model/HubSignals.h"
#include "client/model/PatientEditUtils.h"
#include "client/ui/ActionUtils.h"
#include "client/ui/ComboPanelUtils.h"
#include "client/ui/ControlCheckerUtils.h"
#include "client/ui/FMXDefines.h"
#include "client/ui/FillManagerUtils.h"
#include "client/ui/FormManagerUtils.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/ListPanelUtils.h"
#include "client/ui/ModalQuestions.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/ui/TabKeyRouter.h"
#include "client/ui/ToolBarUtils.h"
#include "client/ui/ValidationUtils.h"
#include "client/ui/WidgetPlacement.h"
#include "client/views/ServiceGate.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SocketMessagesUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

#include <QCloseEvent>
#include <QLabel>
#include <QScrollArea>

using MyControlsUtils::TEditEx;

namespace {

using TGetter = const QByteArray& (TPatient::*)() const;
using TSetter = void (TPatient::*)(const QByteArray&);

// Get and Set are either both given or both null. CreateView tests only Get, and a null there
// selects the pair of functions for the birth date, so a second row without accessors would edit
// the birth date too.
struct TFieldDef
{
    // Position inside the field area. Rows with the same Y stand side by side, and the next row
    // starts 60 pixels lower: 68, 128, 188, 248.
    int Y;
    const char* Caption;
    int X;
    int Width;
    // The key by which Edit() finds the control, and also its object name. It is UTF-8, which
    // matters for names with an umlaut.
    const char* Property;
    TGetter Get;
    TSetter Set;
};

// The caption-edit rows of the window; the birth date is handled apart.
const TFieldDef FieldDefs[] = {
    {68, "Anrede", 10, 70, "Anrede", &TPatient::Anrede, &TPatient::SetAnrede},
    {68, "Titel", 90, 110, "Titel", &TPatient::Titel, &TPatient::SetTitel},
    {68, "Vorname", 210, 180, "Vorname", &TPatient::Vorname, &TPatient::SetVorname},
    {68, "Nachname", 400, 250, "Nachname", &TPatient::Nachname, &TPatient::SetNachname},
    {68, "Patienten-Nummer", 660, 160, "AISID", &TPatient::AISID, &TPatient::SetAISID},
    {128, "Straße", 10, 200, "Strasse", &TPatient::Strasse, &TPatient::SetStrasse},
    {128, "Plz", 220, 100, "Plz", &TPatient::Plz, &TPatient::SetPlz},
    {128, "Ort", 330, 320, "Ort", &TPatient::Ort, &TPatient::SetOrt},
    {188, "Geb.-Datum", 10, 120, "Geburtsdatum", nullptr, nullptr},
    {188, "Ges.", 140, 50, "Geschlecht", &TPatient::Geschlecht, &TPatient::SetGeschlecht},
    {188, "Vers.-Nummer", 200, 150, "VersichertenNummer", &TPatient::VersichertenNummer,
     &TPatient::SetVersichertenNummer},
    {188, "Krankenkasse", 360, 160, "Krankenkasse", &TPatient::Krankenkasse, &TPatient::SetKrankenkasse},
    {188, "Kost.-Kennung", 530, 120, "Kostenträgerkennung", &TPatient::Kostenträgerkennung,
     &TPatient::SetKostenträgerkennung},
    {248, "Telefon", 10, 180, "Telefon", &TPatient::Telefon, &TPatient::SetTelefon},
    {248, "Mobil", 200, 180, "Mobil", &TPatient::Mobil, &TPatient::SetMobil},
    {248, "E-Mail", 390, 260, "Email", &TPatient::Email, &TPatient::SetEmail},
};

} // namespace

// The order in here counts: the view is built first, then the signals are connected, and
// UpdateView fills the controls last.
TfrmEditPatient::TfrmEditPatient(const TClientParts& Parts, const QByteArray& RowID, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FParts(Parts), FRowID(RowID),
      FPlacement(std::make_unique<TEditorPlacement>(this, QStringLiteral("frmEditPatient"),
                                                    QSize(DefaultWidth, DefaultHeight)))
{
    // Closing destroys the window, so it has to be created with new, and a pointer to it is void
    // after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmEditPatient"));
    TabKeyRouter::Serve(this);
    FFocusMemory = new TFocusMemory(this);
    setWindowTitle(QStringLiteral("Patient"));
    resize(DefaultWidth, DefaultHeight);
    FormManagerUtils::CenterFormFromScreen(this);
    // Esc closes an open list of the window first, then the window.
    ActionUtils::CreateCloseAction(this, [this](TActionEx*) {
        // The expanded list is looked up for the whole program. Without the ancestor test, Esc in
        // this window would fold a list that is open in another one.
        if (TComboPanel* open = TComboPanel::ExpandedComboPanel(); open && isAncestorOf(open))
            open->SetExpanded(false);
        else
            close();
    });
    CreateView();
    if (THubSignals* hubs = FParts.Hubs) {
        // A reload replaces every row: work on the new one, or close when it is gone.
        connect(hubs, &THubSignals::TablesLoaded, this, [this] { UpdateView(); });
        // Only checks that the row still exists. The fields are not filled again here, so a text
        // being typed is left alone.
        connect(hubs, &THubSignals::UpdateMainViewRequested, this, [this](void*) {
            if (!Patient())
                CloseGone();
        });
        // Reacts only to a deletion that came from elsewhere and concerns this row; a plain update
        // passes without effect.
        connect(hubs, &THubSignals::PatientUpdated, this, [this](void* Sender, TPatient* P, bool Delete) {
            if (Delete && Sender != this && P && P->ID() == FRowID)
                CloseGone();
        });
        // A practice or doctor changed on another workstation.
        connect(hubs, &THubSignals::MandantBroadcast, this, [this](TSocketMessage*) { UpdateView(); });
        connect(hubs, &THubSignals::UserBroadcast, this, [this](TSocketMessage*) { UpdateView(); });
    }
    UpdateView();
}

// The child controls are destroyed by the QWidget base, after the members of this class are gone.
// Each callback that leads back here is therefore cut first.
TfrmEditPatient::~TfrmEditPatient()
{
    // Closing the window moves the focus out of an edit, which reports a
    // finished change: by then this window is no more.
    FClosing = true;
    // Both callbacks lead to EditChanged, so both have to be cleared.
    for (TField& field : FFields)
        field.Edit->OnChange = field.Edit->OnChangeTracking = nullptr;
    FSliderPrivat->OnStateChanged = nullptr;
    // These connections run lambdas with this as context, and Qt would drop them by itself only in
    // the QObject destructor, which comes after the children are deleted.
    disconnect(FComboMandant, nullptr, this, nullptr);
    disconnect(FComboUser, nullptr, this, nullptr);
}

// An empty identifier gives nullptr without a search. The pointer is meant for the current handler
// only: a reload replaces the rows, so it must not be stored.
TPatient* TfrmEditPatient::Patient() const
{
    return FParts.Patienten && !FRowID.isEmpty() ? FParts.Patienten->PatientOfID(FRowID) : nullptr;
}

TEditEx* TfrmEditPatient::Edit(const QByteArray& Property) const
{
    for (const TField& field : FFields)
        if (field.Property == Property)
            return field.Edit;
    return nullptr;
}

// Runs once, from the constructor. The gate is created before the first input because each input
// is handed to it as soon as it exists.
void TfrmEditPatient::CreateView()
{
    auto* toolBarFrame = new QWidget(this);
    FToolBarFrame = toolBarFrame;
    toolBarFrame->setGeometry(0, 0, width(), 72);
    toolBarFrame->setAutoFillBackground(true);
    QPalette toolPalette = toolBarFrame->palette();
    toolPalette.setColor(QPalette::Window, MyControlsUtils::ToColor(FMXDefines::ToolBarColor));
    toolBarFrame->setPalette(toolPalette);
    // The toolbar has a single button, so the callback does not ask which one was pressed.
    FToolBar = std::make_unique<TToolBarEx>(toolBarFrame, [this](TButtonControl*) {
        TComboPanel::ExpandedComboPanel() ? TComboPanel::ExpandedComboPanel()->SetExpanded(false) : void();
        close();
    });
    const TImageList* images = MyControlsUtils::ImageList();
    FToolBar->Add(QStringLiteral("Schließen"), images ? images->Icon(QStringLiteral("exit")) : QIcon(), true);
    FToolBar->OnResize(width() - 94);
    FGate = new TServiceGate(FParts, this);
    FGate->CreateNote(toolBarFrame, 20, 14, 560, 44);

    auto* scroll = new QScrollArea(this);
    FScroll = scroll;
    scroll->setGeometry(0, 72, width(), height() - 72);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAutoFillBackground(true);
    scroll->viewport()->setAutoFillBackground(true);
    // Created without a parent; setWidget below makes the scroll area its owner.
    FContent = new QWidget;
    FContent->setAutoFillBackground(true);
    QPalette palette = FContent->palette();
    palette.setColor(QPalette::Window, MyControlsUtils::ToColor(FMXDefines::ViewBackgroundColor));
    FContent->setPalette(palette);
    scroll->setPalette(palette);
    scroll->viewport()->setPalette(palette);
    // Margins left 10, top 20, right 10, bottom 30 around the fields.
    FContent->setFixedSize(10 + 830 + 10, 20 + 300 + 30);
    scroll->setWidget(FContent);
    // The content keeps its fixed 850 x 350 and scroll bars appear when the window gets smaller.
    // At the default size the area is 877 x 395 (467 less the toolbar's 72), so everything fits.
    scroll->setWidgetResizable(false);
    auto* fields = new QWidget(FContent);
    fields->setGeometry(10, 20, 830, 300);

    const TAlphaColor labelColor = FMXDefines::TextColor;
    MyControlsUtils::CreateLabel(fields, QStringLiteral("Mandant"), 16, 0, 310, QStringLiteral("Verdana"), 14,
                                 labelColor);
    MyControlsUtils::CreateLabel(fields, QStringLiteral("Behandler"), 336, 0, 320, QStringLiteral("Verdana"),
                                 14, labelColor);
    FComboMandant = new TComboPanel(fields, FContent, 10, 18, 310, 27, 27, {}, 16);
    FComboMandant->SetListHeight(100);
    FComboUser = new TComboPanel(fields, FContent, 330, 18, 320, 27, 27, {}, 16);
    FComboUser->SetListHeight(100);
    connect(FComboMandant, &TComboPanel::ItemClicked, this,
            [this](TComboPanel*, QListWidgetItem* Item) { MandantChosen(Item); });
    connect(FComboUser, &TComboPanel::ItemClicked, this,
            [this](TComboPanel*, QListWidgetItem* Item) { UserChosen(Item); });
    FGate->Add(FComboMandant);
    FGate->Add(FComboUser);

    for (const TFieldDef& def : FieldDefs) {
        int x = def.X;
        TField field;
        field.Property = def.Property;
        if (def.Get) {
            // The accessors are copied into locals so that the lambdas hold them by value. The row
            // stores ANSI bytes and the edit shows Unicode, hence the conversion in both
            // directions.
            const TGetter get = def.Get;
            const TSetter set = def.Set;
            field.Read = [get](const TPatient& P) { return CodePage::AnsiToUnicode((P.*get)()); };
            field.Write = [set](TPatient& P, const QString& Text) {
                (P.*set)(CodePage::UnicodeToAnsi(Text));
                // An empty text means "taken". Plain text fields accept whatever is typed; only
                // the birth date can refuse.
                return QString();
            };
        } else {
            field.Read = [](const TPatient& P) { return PatientEditUtils::BirthDateText(P.Geburtsdatum()); };
            // A text that is no birth date (yet) leaves the row's date as it
            // was, and the field says so: the row never holds a date other
            // than the one shown without a word.
            field.Write = [](TPatient& P, const QString& Text) {
                const std::optional<double> date = PatientEditUtils::ReadBirthDate(Text, Clock::Today());
                if (!date)
                    return PatientEditUtils::NoBirthDateHint;
                P.SetGeburtsdatum(*date);
                return QString();
            };
        }
        // Used for both callbacks of the edit, so the same text may arrive twice. EditChanged
        // copes with that because it writes the whole text and not a difference.
        const auto changed = [this](TEditEx* Sender) { EditChanged(Sender); };
        field.Edit = MyControlsUtils::CreateCaptionEdit(
            fields, x, def.Y, def.Width, QString::fromUtf8(def.Caption), {}, labelColor, Qt::AlignLeft, false,
            nullptr, changed, changed, QString::fromUtf8(def.Property));
        // Named, so that the field can carry the mark of a refused text.
        field.Edit->setObjectName(QString::fromUtf8(def.Property));
        FGate->Add(field.Edit);
        FFields.append(field);
    }
    FSliderPrivat = CreateCaptionSwitch(
        fields, QStringLiteral("Privat"), 670, 210, labelColor, false,
        [this](TSwitch* Sender) { PrivatChanged(Sender->IsOn()); }, FMXDefines::SwitchScale);
    FGate->Add(FSliderPrivat);
    // "Privat" stands at the end of the birth date's row.
    ControlCheckerUtils::TabInScreenOrder(FContent);
}

QLabel* TfrmEditPatient::NotConnectedNote() const
{
    return FGate->Note();
}

void TfrmEditPatient::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    // Where the operator left the last patient window.
    FPlacement->Restore();
}

void TfrmEditPatient::closeEvent(QCloseEvent* Event)
{
    FPlacement->Save();
    QWidget::closeEvent(Event);
}

// FScroll doubles as the sign that the view is built: CreateView sets it after the toolbar and its
// frame, so a resize that comes earlier finds it null and stops.
void TfrmEditPatient::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    if (!FScroll)
        return;
    FToolBarFrame->setGeometry(0, 0, width(), 72);
    FScroll->setGeometry(0, 72, width(), height() - 72);
    FToolBar->OnResize(width() - 94);
}

// The dash has to go before the comma, since the comma only becomes the last character once the
// dash is cut: "Muster, -" turns into "Muster," and then into "Muster".
void TfrmEditPatient::UpdateCaption(const TPatient& Patient)
{
    QString text = CodePage::AnsiToUnicode(Patient.DisplayString()).trimmed();
    // Without a birth date or first name the display string ends in a bare
    // dash or comma.
    if (text.endsWith(u'-'))
        text = text.chopped(1).trimmed();
    if (text.endsWith(u','))
        text.chop(1);
    setWindowTitle(QStringLiteral("Patient ") + text);
}

// The patient refers to practice and doctor by BSNR and LANR, while the list works with row
// identifiers. The practice is found first, then the doctor among that practice's users only.
void TfrmEditPatient::FillUsers(const TPatient& Patient)
{
    const TMandant* mandant =
        FParts.Mandanten ? PatientEditUtils::MandantOfBSNR(*FParts.Mandanten, Patient.BSNR()) : nullptr;
    const TUser* user = mandant ? mandant->Users()->UserOfLANR(Patient.LANR()) : nullptr;
    // An empty LANR counts as "no doctor", even if a user without a LANR exists; the list then
    // gets an empty identifier.
    FillManagerUtils::UpdateUserInCombo(FComboUser, mandant,
                                        user && !Patient.LANR().isEmpty() ? user->ID() : QByteArray());
}

// Overwrites the text of every field, including one whose last input was refused, so the error
// marks are removed along with it.
void TfrmEditPatient::UpdateView()
{
    const TPatient* patient = Patient();
    if (!patient) {
        CloseGone();
        return;
    }
    UpdateCaption(*patient);
    if (FParts.Mandanten) {
        const TMandant* mandant = PatientEditUtils::MandantOfBSNR(*FParts.Mandanten, patient->BSNR());
        FillManagerUtils::UpdateMandantenInCombo(FComboMandant, *FParts.Mandanten,
                                                 mandant ? mandant->ID() : QByteArray());
    }
    FillUsers(*patient);
    // The fields show what the row holds: after a reload that is the
    // service's state, also where typing could not be sent (the operator was
    // told so).
    for (const TField& field : FFields) {
        MyControlsUtils::SetEditText(field.Edit, field.Read(*patient));
        ValidationUtils::DeleteErrorBox(field.Edit);
    }
    FSliderPrivat->SetOn(patient->Privat());
    // Focus is set only while no control of the window has it. A reload in the middle of typing
    // would otherwise move the caret to the first field.
    if (TEditEx* anrede = Edit("Anrede"); anrede && !focusWidget())
        anrede->setFocus();
}

// The nullptr has two meanings: with the gate closed nothing is said and the window stays, with
// the row gone the message appears and the window closes. Callers simply stop in both cases.
TPatient* TfrmEditPatient::PatientForChange()
{
    // The controls are read-only then; what still arrives (the edit that
    // lost the focus as it became read-only) was sent as it was typed.
    if (!FGate->Open())
        return nullptr;
    TPatient* patient = Patient();
    if (!patient)
        CloseGone();
    return patient;
}

void TfrmEditPatient::CloseGone()
{
    if (FClosing)
        return;
    // Set before the message, because the modal dialog runs the event loop. A hub signal arriving
    // meanwhile would otherwise open a second message.
    FClosing = true;
    if (FParts.Questions)
        FParts.Questions->ShowMessageModal(
            this, QStringLiteral("Der Patient ist nicht mehr vorhanden. Das Fenster wird geschlossen."));
    close();
}

// Call it after the row has been written: the title is built from the row. The window passes
// itself as the sender of the event.
void TfrmEditPatient::Send(TPatient* Patient)
{
    UpdateCaption(*Patient);
    if (MyEventHandler)
        MyEventHandler->UpdatePatient(this, Patient, false);
}

// Finds the field by its edit and writes the text into the row. A refused text ends here with an
// error mark: the row keeps its old value and nothing is sent.
void TfrmEditPatient::EditChanged(TEditEx* Sender)
{
    if (FClosing)
        return;
    TPatient* patient = PatientForChange();
    if (!patient)
        return;
    for (const TField& field : FFields) {
        if (field.Edit != Sender)
            continue;
        if (const QString refused = field.Write(*patient, Sender->text()); !refused.isEmpty()) {
            ValidationUtils::CreateErrorBox(Sender, refused);
            return;
        }
        ValidationUtils::DeleteErrorBox(Sender);
    }
    Send(patient);
}

void TfrmEditPatient::PrivatChanged(bool On)
{
    if (FClosing)
        return;
    if (TPatient* patient = PatientForChange()) {
        patient->SetPrivat(On);
        Send(patient);
    }
}

// The item carries the practice's identifier, and the practice is looked up before the patient. A
// click that leads to no practice thus ends without touching the row.
void TfrmEditPatient::MandantChosen(QListWidgetItem* Item)
{
    FComboMandant->SetExpanded(false);
    if (!Item || FClosing || !FParts.Mandanten)
        return;
    const TMandant* mandant = FParts.Mandanten->MandantOfID(Item->data(TListPanel::IDRole).toByteArray());
    if (!mandant)
        return;
    TPatient* patient = PatientForChange();
    if (!patient)
        return;
    // The doctor's LANR stays; the list shows the new practice's doctors.
    patient->SetBSNR(mandant->BSNR());
    Send(patient);
    FComboMandant->SetText(CodePage::AnsiToUnicode(mandant->DisplayString()));
    // Has to follow SetBSNR, since FillUsers reads the practice from the row. If the new practice
    // has no doctor with the patient's LANR, none is selected.
    FillUsers(*patient);
}

// The doctor is searched by identifier over all practices, but the patient stores only the LANR.
// The list's contents stay valid, so just the shown text is renewed.
void TfrmEditPatient::UserChosen(QListWidgetItem* Item)
{
    FComboUser->SetExpanded(false);
    if (!Item || FClosing || !FParts.Mandanten)
        return;
    const TUser* user = FParts.Mandanten->UserOfID(Item->data(TListPanel::IDRole).toByteArray());
    if (!user)
        return;
    TPatient* patient = PatientForChange();
    if (!patient)
        return;
    patient->SetLANR(user->LANR());
    Send(patient);
    FComboUser->SetText(CodePage::AnsiToUnicode(user->DisplayString()));
}
