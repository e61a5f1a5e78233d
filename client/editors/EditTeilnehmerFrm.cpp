/*
 * Edits one TTeilnehmer row, its persons and its access data in a window that keeps the row's ID
 * and looks the row up whenever it needs it. UpdateView builds the whole page from the row; from
 * then on the fields write through member pointers into the row, and Changed reports it to
 * MyEventHandler. The password is the exception: typing only sets FPasswordPending, and
 * CommitPassword must run before the field, the row ID or the window goes. Adding or deleting a
 * person starts a timer that ends in UpdateView. A lookup that finds no row mostly leads to
 * RowGone, which tells the operator and closes the window.
 */
#include "client/editors/EditTeilnehmerFrm.h"

#include "client/model/AccessDataUtils.h"
#include "client/model/HubSignals.h"
#include "client/model/RowFields.h"
#include "client/ui/ActionUtils.h"
#include "client/ui/ControlCheckerUtils.h"
#include "client/ui/FMXDefines.h"
#include "client/ui/ImageControlsUtils.h"
#include "client/ui/ModalQuestions.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/ui/TabKeyRouter.h"
#include "client/ui/ToolBarUtils.h"
#include "client/ui/WidgetPlacement.h"
#include "client/views/ServiceGate.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/CodePage.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using MyControlsUtils::TEditEx;

namespace {

constexpr TAlphaColor LabelColor = FMXDefines::TextColor;
const QString Verdana = QStringLiteral("Verdana");

// Turns the ANSI bytes a row holds into text for the controls; B is the way back, so what goes
// into a setter has to pass through B.
QString A(const QByteArray& Bytes)
{
    return CodePage::AnsiToUnicode(Bytes);
}

QByteArray B(const QString& Text)
{
    return CodePage::UnicodeToAnsi(Text);
}

// Line is the caption's y.
const TRowField<TTeilnehmer> TeilnehmerFields[] = {
    {"EditInstitution", "Institution", 0, 20, 390, &TTeilnehmer::Institution, &TTeilnehmer::SetInstitution},
    {"EditBSNR", "BSNR/IK", 0, 420, 100, &TTeilnehmer::BSNR, &TTeilnehmer::SetBSNR},
    {"EditStrasse", "Straße", 56, 20, 500, &TTeilnehmer::Strasse, &TTeilnehmer::SetStrasse},
    {"EditPlz", "Plz", 112, 20, 100, &TTeilnehmer::Plz, &TTeilnehmer::SetPlz},
    {"EditOrt", "Ort", 112, 130, 390, &TTeilnehmer::Ort, &TTeilnehmer::SetOrt},
    {"EditTelefon", "Telefon", 168, 20, 500, &TTeilnehmer::Telefon, &TTeilnehmer::SetTelefon},
    {"EditFax", "Fax", 224, 20, 500, &TTeilnehmer::Fax, &TTeilnehmer::SetFax},
    {"EditEmail", "E-Mail", 280, 20, 500, &TTeilnehmer::Email, &TTeilnehmer::SetEmail},
    {"EditSchluessel", "Schlüssel des Teilnehmers für den Austausch von Daten", 336, 20, 500,
     &TTeilnehmer::Schlüssel, &TTeilnehmer::SetSchlüssel},
    // The note has no place in the left block: it stands below the access data.
    {"EditVermerk", "Vermerk", 336, 540, 200, &TTeilnehmer::Vermerk, &TTeilnehmer::SetVermerk},
};

// Line is 0 throughout because UpdateView sets the y of a person's fields from the person's
// position in the list. X and Width leave gaps of 10: Anrede covers 20 to 90 and Titel starts at
// 100.
const TRowField<TPerson> PersonFields[] = {
    {"PersonAnrede", "Anrede", 0, 20, 70, &TPerson::Anrede, &TPerson::SetAnrede},
    {"PersonTitel", "Titel", 0, 100, 100, &TPerson::Title, &TPerson::SetTitle},
    {"PersonVorname", "Vorname", 0, 210, 150, &TPerson::Vorname, &TPerson::SetVorname},
    {"PersonNachname", "Nachname", 0, 370, 150, &TPerson::Nachname, &TPerson::SetNachname},
    {"PersonLANR", "LANR", 0, 530, 100, &TPerson::LANR, &TPerson::SetLANR},
};

// The first person's captions stand at y 466 and each further person 56 lower, so the third stands
// at 466 + 2 * 56 = 578.
constexpr int FirstPersonY = 466;
constexpr int PersonRowHeight = 56;

// The object name given here is how a field is found again: UpdateView looks up EditInstitution by
// it to set the focus.
TEditEx* CaptionEdit(QWidget* Parent, int X, int Y, int Width, const QString& Caption, const QString& Text,
                     const QString& Name)
{
    int x = X;
    TEditEx* edit = MyControlsUtils::CreateCaptionEdit(Parent, x, Y, Width, Caption, Text, LabelColor,
                                                       Qt::AlignLeft, false, nullptr, nullptr, nullptr);
    edit->setObjectName(Name);
    return edit;
}

// OnClick is copied into the button's own handler, so the caller may pass a temporary lambda;
// whatever that lambda captures has to stay valid as long as the button.
TButtonControl* Button(QWidget* Parent, int X, int Y, int Width, const QString& Caption, const QString& Name,
                       std::function<void()> OnClick)
{
    auto* button = new TButtonControl(Parent, X, Y, Width, 32, Caption, FMXDefines::ButtonFillColor,
                                      FMXDefines::ButtonFillOverColor, 0xFFFFFFFF, Verdana, 13, false,
                                      [OnClick](TButtonControl*) { OnClick(); });
    button->setObjectName(Name);
    return button;
}

} // namespace

// Builds the lasting frame (tool bar, gate, scroll area, timer, hub connections) once; everything
// that depends on the row is left to UpdateView, which comes last because it uses all of these.
TfrmEditTeilnehmer::TfrmEditTeilnehmer(const TClientParts& Parts, const QByteArray& RowID, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FParts(Parts), FRowID(RowID)
{
    // close() also destroys the window, so callers must not keep a bare pointer to it beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmEditTeilnehmer"));
    TabKeyRouter::Serve(this);
    FFocusMemory = new TFocusMemory(this);
    ActionUtils::CreateCloseAction(this, [this](TActionEx*) { close(); });
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setFixedHeight(72);
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, MyControlsUtils::ToColor(FMXDefines::ToolBarColor));
    bar->setPalette(barPalette);
    FToolBar = std::make_unique<TToolBarEx>(bar, [this](TButtonControl*) { close(); });
    FToolBar->Add(QStringLiteral("Schließen"), QIcon(), true)->setObjectName(QStringLiteral("ButtonClose"));
    FToolBar->OnResize(DefaultWidth - 10 - FToolBar->ButtonWidth);
    FGate = new TServiceGate(FParts, this);
    FGate->CreateNote(bar, 20, 14, 560, 44);
    layout->addWidget(bar);
    auto* margins = new QVBoxLayout;
    margins->setContentsMargins(10, 20, 10, 30);
    FScrollArea = new QScrollArea(this);
    FScrollArea->setFrameShape(QFrame::NoFrame);
    FScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    margins->addWidget(FScrollArea);
    layout->addLayout(margins);

    // Single shot, and start() on a running timer begins the delay anew, so several persons added
    // or deleted in quick succession end in one rebuild.
    FRebuildTimer = new QTimer(this);
    FRebuildTimer->setSingleShot(true);
    FRebuildTimer->setInterval(RebuildDelayMs);
    connect(FRebuildTimer, &QTimer::timeout, this, &TfrmEditTeilnehmer::UpdateView);

    if (THubSignals* hubs = FParts.Hubs) {
        connect(hubs, &THubSignals::TablesLoaded, this, &TfrmEditTeilnehmer::UpdateView);
        // Deleted here by a view: the row goes right after the hub heard of it.
        connect(hubs, &THubSignals::TeilnehmerUpdated, this, [this](void*, TTeilnehmer* T, bool Delete) {
            // While the signal is delivered the row can still be found, so the check waits for the
            // next turn of the event loop. Only the ID is compared here and T is not captured, as
            // it may be gone by then. With this as the context object, the call is dropped if the
            // window is destroyed first.
            if (Delete && T && T->ID() == FRowID)
                QTimer::singleShot(0, this, [this] {
                    if (!Teilnehmer())
                        RowGone();
                });
        });
        // Only checks that the row still exists; the fields are not refreshed, so typing is not
        // disturbed.
        connect(hubs, &THubSignals::UpdateMainViewRequested, this, [this] {
            if (!Teilnehmer())
                RowGone();
        });
    }
    // Only a stored position survives: the window always opens 797 x 710.
    FPlacement = std::make_unique<TEditorPlacement>(this, objectName(), QSize(DefaultWidth, DefaultHeight),
                                                    TEditorPlacement::TSize::AlwaysDefault);
    // The placement has to exist before UpdateView runs: if the row is already missing, UpdateView
    // closes the window and closeEvent uses FPlacement.
    FPlacement->Restore();
    UpdateView();
}

// Stores a password that was typed but not finished when the window goes. The edit can still be
// read here, because QWidget deletes its children only after this body has run.
TfrmEditTeilnehmer::~TfrmEditTeilnehmer()
{
    CommitPassword();
}

void TfrmEditTeilnehmer::closeEvent(QCloseEvent* Event)
{
    FPlacement->Save();
    QWidget::closeEvent(Event);
}

// Gives nullptr when there is no table or the row is gone. Use the result at once and look it up
// again after anything that runs the event loop, such as a question to the operator.
TTeilnehmer* TfrmEditTeilnehmer::Teilnehmer() const
{
    return FParts.Teilnehmers ? FParts.Teilnehmers->TeilnehmerOfID(FRowID) : nullptr;
}

// Safe to reach repeatedly: the first call sets FClosing before the message opens, since hub
// signals can arrive while the modal message waits and would otherwise open a second one. The
// pending password is dropped because there is no row left to take it.
void TfrmEditTeilnehmer::RowGone()
{
    if (FClosing)
        return;
    FClosing = true;
    FPasswordPending = false;
    if (FParts.Questions)
        FParts.Questions->ShowMessageModal(
            this, QStringLiteral("Der Teilnehmer wurde gelöscht, das Fenster wird geschlossen."));
    close();
}

void TfrmEditTeilnehmer::Changed(TTeilnehmer* T)
{
    if (MyEventHandler)
        MyEventHandler->UpdateTeilnehmer(this, T, false);
}

// Points the open window at another participant. An unknown ID returns false before anything has
// changed. UpdateView puts the new institution into the title, so the caption from before is saved
// and set again; it stays until the institution is edited or the view is rebuilt.
bool TfrmEditTeilnehmer::SwapKontakt(const QByteArray& TeilnehmerID)
{
    if (!FParts.Teilnehmers || !FParts.Teilnehmers->TeilnehmerOfID(TeilnehmerID))
        return false;
    // A password being typed belongs to the participant shown so far.
    CommitPassword();
    const QString caption = windowTitle();
    FRowID = TeilnehmerID;
    UpdateView();
    setWindowTitle(caption);
    return true;
}

// Discards the page and builds a new one from the row's current values. A rebuild still waiting on
// the timer is cancelled, as this call already does its work.
void TfrmEditTeilnehmer::UpdateView()
{
    FRebuildTimer->stop();
    TTeilnehmer* t = Teilnehmer();
    if (!t) {
        RowGone();
        return;
    }
    // Has to come before the old page is removed, while FPassword still refers to the field
    // holding the typed text.
    CommitPassword();
    // takeWidget hands ownership of the old page to this code, so it has to be deleted here.
    // deleteLater lets a handler of one of its controls that may still be running return first;
    // hide takes the page off the screen until then.
    if (QWidget* old = FScrollArea->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // The gate has to forget the old page's controls before the new ones are added below.
    FGate->Clear();
    setWindowTitle(QStringLiteral("Teilnehmer ") + A(t->Institution()));

    FContent = new QWidget;
    QWidget* page = FContent;
    page->setAutoFillBackground(true);
    page->setPalette(palette());
    const QByteArray id = FRowID;

    // One edit per table entry, filled through the entry's getter. The handler copies the entry
    // and looks the row up on every change, so it holds no row pointer that a reload could leave
    // dangling.
    for (const TRowField<TTeilnehmer>& f : TeilnehmerFields) {
        TEditEx* edit = CaptionEdit(page, f.X, f.Line, f.Width, QString::fromUtf8(f.Caption),
                                    A((t->*f.Get)()), QString::fromLatin1(f.Tag));
        edit->TagString = QString::fromLatin1(f.Tag);
        edit->OnChangeTracking = [this, f](TEditEx* E) {
            TTeilnehmer* row = Teilnehmer();
            if (!row) {
                RowGone();
                return;
            }
            (row->*f.Set)(B(E->text()));
            // The setter pointer tells which field this is; only the institution is part of the
            // window title.
            if (f.Set == &TTeilnehmer::SetInstitution)
                setWindowTitle(QStringLiteral("Teilnehmer ") + E->text());
            Changed(row);
        };
        FGate->Add(edit);
    }

    TSwitch* befunde = CreateCaptionSwitch(
        page, QStringLiteral("Befunde abfragen"), 20, 400, LabelColor, t->BefundeAnfragen(),
        [this](TSwitch* S) {
            TTeilnehmer* row = Teilnehmer();
            if (!row) {
                RowGone();
                return;
            }
            row->SetBefundeAnfragen(S->IsOn());
            Changed(row);
        },
        1.8f);
    befunde->setObjectName(QStringLiteral("SliderBefundeAnfragen"));
    FGate->Add(befunde);
    FGate->Add(Button(page, 219, 394, 190, QStringLiteral("Befunde manuell abfragen"),
                      QStringLiteral("ButtonBefundeAbfragen"), [this] { BefundeAbfragen(); }));

    QLabel* plus = MyControlsUtils::CreateClickLabel(
        page, QStringLiteral("+"), 27, 440, 40, Verdana, 16, 0xFF808080, FMXDefines::AccentColor,
        [this](QLabel*) { AddPerson(); }, QStringLiteral("Neue Person anlegen"));
    plus->setObjectName(QStringLiteral("LabelPersonPlus"));
    QFont bold = plus->font();
    bold.setBold(true);
    plus->setFont(bold);
    FGate->Add(plus);

    int y = FirstPersonY;
    for (int i = 0; i < t->Personen()->Count(); ++i) {
        const TPerson* person = t->Personen()->GetItem(i);
        // The handlers below capture this ID rather than the person pointer, because the person
        // may be deleted or reloaded while its fields are still on screen.
        const QByteArray personID = person->ID();
        for (const TRowField<TPerson>& f : PersonFields) {
            // The person's ID after the colon keeps object names distinct, since the same five
            // tags recur for each person.
            TEditEx* edit =
                CaptionEdit(page, f.X, y, f.Width, QString::fromUtf8(f.Caption), A((person->*f.Get)()),
                            QString::fromLatin1(f.Tag) + QLatin1Char(':') + QString::fromLatin1(personID));
            edit->TagString = QString::fromLatin1(f.Tag);
            edit->TagString2 = QString::fromLatin1(personID);
            edit->OnChangeTracking = [this, f, personID](TEditEx* E) {
                TTeilnehmer* row = Teilnehmer();
                TPerson* p = row ? TableUtils::RowOfID(*row->Personen(), personID) : nullptr;
                if (!row) {
                    RowGone();
                    return;
                }
                // A missing participant closes the window, but a missing person only makes the
                // input void; the participant's other fields stay usable.
                if (!p)
                    return;
                (p->*f.Set)(B(E->text()));
                // A person's change is reported twice: once for the person and once, through
                // Changed, for the participant that owns it.
                if (MyEventHandler)
                    MyEventHandler->UpdatePerson(this, row, p, false);
                Changed(row);
            };
            FGate->Add(edit);
        }
        TImageEx* remove = CreateDeleteImage(
            page, 0, y + 25, [this, personID](TImageEx*) { DeletePerson(personID); },
            QStringLiteral("Person löschen"), QString::fromLatin1(personID));
        remove->setObjectName(QStringLiteral("DeletePerson:") + QString::fromLatin1(personID));
        FGate->Add(remove);
        y += PersonRowHeight;
    }

    // The access data.
    MyControlsUtils::CreateLabel(page, QStringLiteral("Zugangsdaten"), 546, 0, 200, Verdana, 14,
                                 FMXDefines::TextColor);
    auto* frame = new QFrame(page);
    frame->setObjectName(QStringLiteral("ZugangsdatenRectangle"));
    frame->setGeometry(540, 20, 200, 306);
    frame->setStyleSheet(QStringLiteral("QFrame#ZugangsdatenRectangle { background: white; border: 1px solid "
                                        "#C0C0C0; border-radius: 5px; }"));
    TEditEx* ip =
        CaptionEdit(frame, 20, 36, 160, QStringLiteral("IP-Adresse"), A(t->IP()), QStringLiteral("EditIP"));
    ip->OnChangeTracking = [this](TEditEx* E) {
        if (TTeilnehmer* row = Teilnehmer()) {
            // Blanks around the address, as pasting may bring along, are left out of the row but
            // stay visible in the field.
            row->SetIP(B(E->text().trimmed()));
            Changed(row);
        } else {
            RowGone();
        }
    };
    TEditEx* port = CaptionEdit(frame, 20, 92, 90, QStringLiteral("Port"), QString::number(t->Port()),
                                QStringLiteral("EditPort"));
    // A text that is no port is marked, as a birth date that does not exist
    // is, and the row keeps the port it had.
    port->SetPortOnly(true);
    port->OnChangeTracking = [this](TEditEx* E) {
        TTeilnehmer* row = Teilnehmer();
        if (!row) {
            RowGone();
            return;
        }
        // ReadPort gives no value for text that is not a port; then neither the row is written nor
        // a change reported.
        if (const std::optional<qint32> typed = AccessDataUtils::ReadPort(E->text())) {
            row->SetPort(*typed);
            Changed(row);
        }
    };
    // A stored value that is no password of the shared key (the plain default
    // of a new participant) shows as empty; what is typed is stored encrypted
    // once the operator finishes the field.
    FPassword = CaptionEdit(frame, 20, 148, 160, QStringLiteral("Passwort"),
                            AccessDataUtils::ShownPassword(t->Passwort()), QStringLiteral("EditPasswort"));
    FPassword->setEchoMode(QLineEdit::Password);
    // Typing only marks the password as pending, so half-typed passwords are not encrypted and
    // sent on with every key.
    FPassword->OnChangeTracking = [this](TEditEx*) { FPasswordPending = true; };
    FPassword->OnChange = [this](TEditEx*) { CommitPassword(); };
    FGate->Add(ip);
    FGate->Add(port);
    FGate->Add(FPassword.data());
    // WithAccessData asks these three whether their text could be stored. The list is replaced on
    // each rebuild and its QPointers turn null when an old edit is deleted.
    FAccessEdits = {ip, port, FPassword};
    // The test runs from this client, not through the service.
    Button(frame, 20, 214, 160, QStringLiteral("Verbindungstest"), QStringLiteral("ButtonVerbindungstest"),
           [this] { Verbindungstest(); });

    // The height follows the persons: without any it is 466 + 40 = 506, with two it is 578 + 40 =
    // 618.
    page->resize(750, std::max(y, FirstPersonY) + 40);
    FScrollArea->setWidget(page);
    // The access data stand beside the address rows and are built after
    // them; Tab follows the screen, not the building.
    ControlCheckerUtils::TabInScreenOrder(page);
    // Comes after the last Add so that the gate's state reaches all the controls of the new page.
    FGate->Apply();
    if (auto* institution = page->findChild<TEditEx*>(QStringLiteral("EditInstitution")))
        institution->setFocus();
}

// Does nothing unless typing is pending and the field still exists. A missing row ends it silently
// instead of through RowGone, because the destructor calls this too and must not open a message
// there.
void TfrmEditTeilnehmer::CommitPassword()
{
    // A password with a character the table cannot hold stays marked in its
    // field and is not stored.
    if (!FPasswordPending || !FPassword || !FPassword->Storable())
        return;
    // Cleared before Changed is called, so that a rebuild set off by that report does not store
    // the same password a second time.
    FPasswordPending = false;
    TTeilnehmer* row = Teilnehmer();
    if (!row)
        return;
    row->SetPasswort(AccessDataUtils::StoredPassword(FPassword->text()));
    Changed(row);
}

// Shared course of both connection actions: commit the password, check the access data, have
// Message acknowledged, then call Start with the row. Start is not called if the operator declines
// or the row has gone meanwhile.
void TfrmEditTeilnehmer::WithAccessData(const QString& Message,
                                        const std::function<void(TTeilnehmer*)>& Start)
{
    TTeilnehmer* row = Teilnehmer();
    if (!row) {
        RowGone();
        return;
    }
    // What was typed counts, finished or not. A field the row did not take
    // (no port, a character the table cannot hold) shows nothing to try.
    CommitPassword();
    // The row alone would not reveal a rejected entry: with a bad port typed it still holds the
    // previous valid one, and the action would run with data the operator no longer sees. Edits
    // already deleted are skipped.
    const bool notTaken = std::any_of(FAccessEdits.begin(), FAccessEdits.end(),
                                      [](const QPointer<TEditEx>& E) { return E && !E->Storable(); });
    if (notTaken || !AccessDataUtils::ValidAccessData(row->IP(), row->Port())) {
        FParts.Questions->ShowMessageModal(this, QStringLiteral("Ungültige Zugangsdaten!"));
        return;
    }
    // Looked up again: the message waited for the operator.
    if (!FParts.Questions->Acknowledged(this, Message))
        return;
    // MyEventHandler is tested here for both callers, whose Start functions use it without a check
    // of their own.
    if (TTeilnehmer* again = Teilnehmer(); again && MyEventHandler)
        Start(again);
}

void TfrmEditTeilnehmer::Verbindungstest()
{
    WithAccessData(QStringLiteral("Verbindungstest wird gestartet..."),
                   [this](TTeilnehmer* T) { MyEventHandler->VerbindungstestTeilnehmer(this, T); });
}

// Takes the same path as Verbindungstest, but its button is under the gate, so it depends on the
// service as the fields do.
void TfrmEditTeilnehmer::BefundeAbfragen()
{
    WithAccessData(QStringLiteral("Anfrage läuft..."),
                   [this](TTeilnehmer* T) { MyEventHandler->BefundeManuellAbfragen(this, T, nullptr); });
}

// The new person is in the row and reported at once; its fields appear only when the timer fires
// and UpdateView reads the list again.
void TfrmEditTeilnehmer::AddPerson()
{
    TTeilnehmer* row = Teilnehmer();
    if (!row) {
        RowGone();
        return;
    }
    TPerson* person = row->Personen()->Add();
    if (MyEventHandler)
        MyEventHandler->UpdatePerson(this, row, person, false);
    FRebuildTimer->start();
}

// PersonID is taken by value on purpose: the caller's copy lives in the delete image's handler,
// and a reload while the question is open can destroy that image together with its handler.
void TfrmEditTeilnehmer::DeletePerson(QByteArray PersonID)
{
    if (!FParts.Questions->Confirmed(this, QStringLiteral("Person wirklich löschen?")))
        return;
    TTeilnehmer* row = Teilnehmer();
    if (!row) {
        RowGone();
        return;
    }
    // Row and person are looked up only after the answer, since either may have gone while the
    // question was open. A person already deleted needs no further work.
    TPerson* person = TableUtils::RowOfID(*row->Personen(), PersonID);
    if (!person)
        return;
    // The service hears of it before the person goes here.
    if (MyEventHandler)
        MyEventHandler->UpdatePerson(this, row, person, true);
    row->Personen()->DeleteItem(PersonID);
    FRebuildTimer->start();
}
