/*
 * Runs the main window as a state machine around one active page. A static page table drives the
 * bar, the captions and the refresh rules; hub signals and bar clicks end in ShowView, which swaps
 * the view, or in an update function kept for the shown page. The constructor builds the frame and
 * connects the hubs, while Initialisize fills the bar, opens the first page and only then lets
 * clicks through. FActiveViewID ties page, bar selection and refresh together, so it has to hold
 * the table's spelling of an ID.
 */
#include "client/mainwindow/MainForm.h"

#include "client/model/HubSignals.h"
#include "client/ui/FMXDefines.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/MainBarUtils.h"
#include "client/ui/ModalQuestions.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/OpenQuestion.h"
#include "client/ui/ProgressPanelUtils.h"
#include "client/views/BefundeView.h"
#include "client/views/ConnectionsView.h"
#include "client/views/EingehendeBefundeView.h"
#include "client/views/PatientenView.h"
#include "client/views/ProtocolView.h"
#include "client/views/ReceiveJobsView.h"
#include "client/views/ReceiverMandantenView.h"
#include "client/views/ReceiverPatientenView.h"
#include "client/views/SendJobsView.h"
#include "client/views/ServiceView.h"
#include "client/views/SettingsView.h"
#include "client/views/TeilnehmerView.h"
#include "core/ProtocolUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/ServiceOptionsUtils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

const TAlphaColor BaseColor = ColorUtilsFMX::MakeAlphaColor(240, 240, 240, 255);
const TAlphaColor HeaderColor = ColorUtilsFMX::MakeAlphaColor(243, 243, 243, 255);
// Used for the fixed width of the bar holder, for the bar itself and as the offset of the progress
// bar, which is placed by hand; the three have to agree.
constexpr int BarWidth = 200;

void Fill(QWidget* Widget, TAlphaColor Color)
{
    // A child widget does not paint its own background by default; without this flag the palette
    // colour set below would not show.
    Widget->setAutoFillBackground(true);
    QPalette palette = Widget->palette();
    palette.setColor(QPalette::Window, MyControlsUtils::ToColor(Color));
    Widget->setPalette(palette);
}

// Gives a null pixmap when there is no image list, which leaves a label or a menu entry without a
// picture.
QPixmap Icon(const QString& Name)
{
    const TImageList* images = MyControlsUtils::ImageList();
    return images ? images->Icon(Name).pixmap(16, 16) : QPixmap();
}

// A view with the pages' UpdateView().
template <class TView> TMainForm::TCreatedPage Page(TView* View)
{
    // The update function can outlive its view, because a view is deleted later than it is
    // replaced. The weak pointer turns a late call into a no-op.
    return {View, [View = QPointer<TView>(View)] {
                if (View)
                    View->UpdateView();
            }};
}

} // namespace

const QByteArray TMainForm::ShutDownID = QByteArrayLiteral("Beenden");

// The order of the rows is the order of the bar. The last two values of a row decide whether
// UpdateMainView and RefreshViews touch the page: "Verbindungen" follows data changes but not F5,
// "Dienst" the reverse, and "Protokoll" neither. Code below dereferences PageOfID for some fixed
// IDs, so renaming one of those rows means changing these places too.
const QList<TMainForm::TPage>& TMainForm::Pages()
{
    using K = TPageKind;
    using G = TPageGroup;
    // IDs are UTF-8 bytes. The first one is split into two literals because a hex escape takes all
    // hex digits that follow, and the "be" of "bersicht" would be swallowed; in "Auftr\xc3\xa4ge"
    // the "g" ends the escape by itself.
    static const QList<TPage> pages = {
        {K::Uebersicht,
         "\xc3\x9c"
         "bersicht",
         QStringLiteral("\u00dcbersicht"), QStringLiteral("\u00dcbersicht"), G::Orders, true, true},
        {K::EingehendeBefunde, "EingehendeBefunde", QStringLiteral("Befunde"), QStringLiteral("Befunde"),
         G::Orders, true, true},
        {K::Patienten, "Patienten", QStringLiteral("Patienten"), QStringLiteral("Patienten"), G::Orders, true,
         true},
        {K::Teilnehmer, "Teilnehmer", QStringLiteral("Teilnehmer"), QStringLiteral("Teilnehmer"), G::Orders,
         true, true},
        {K::Auftraege, "Auftr\xc3\xa4ge", QStringLiteral("Auftr\u00e4ge"), QStringLiteral("Auftr\u00e4ge"),
         G::Laboratory, true, true},
        {K::Einsender, "Einsender", QStringLiteral("Einsender"), QStringLiteral("Einsender"), G::Laboratory,
         true, true},
        {K::Befunde, "Befunde", QStringLiteral("Befunde"), QStringLiteral("Befunde"), G::Laboratory, true,
         true},
        {K::EinsenderPatienten, "EinsenderPatienten", QStringLiteral("Patienten der\nEinsender"),
         QStringLiteral("Patienten der Einsender"), G::Laboratory, true, true},
        {K::Verbindungen, "Verbindungen", QStringLiteral("Verbindungen"), QStringLiteral("Verbindungen"),
         G::Laboratory, true, false},
        {K::Einstellungen, "Einstellungen", QStringLiteral("Einstellungen"), QStringLiteral("Einstellungen"),
         G::Always, true, true},
        {K::Protokoll, "Protokoll", QStringLiteral("Protokoll"), QStringLiteral("Ereignis-Protokoll"),
         G::Always, false, false},
        {K::Dienst, "Dienst", QStringLiteral("Dienst"), QStringLiteral("Dienst"), G::Always, false, true},
    };
    return pages;
}

const TMainForm::TPage* TMainForm::PageOfID(const QByteArray& ID)
{
    // Both sides are decoded first, since a case-insensitive comparison of raw bytes would not
    // fold the umlauts. The result points into the static table and stays valid; an unknown or
    // empty ID gives nullptr.
    for (const TPage& page : Pages())
        if (QString::fromUtf8(page.ID).compare(QString::fromUtf8(ID), Qt::CaseInsensitive) == 0)
            return &page;
    return nullptr;
}

// Filters the table and keeps its order. With orders only, this gives the four order pages and the
// three permanent ones, 7 in all; with the laboratory only 8, with both 12, and with neither just
// the 3 permanent pages, so the list is never empty.
QList<QByteArray> TMainForm::BarPageIDs(bool AuftraegeErstellen, bool EingehendeVerbindungenVerwalten)
{
    QList<QByteArray> ids;
    for (const TPage& page : Pages())
        if ((page.Group == TPageGroup::Orders && AuftraegeErstellen) ||
            (page.Group == TPageGroup::Laboratory && EingehendeVerbindungenVerwalten) ||
            page.Group == TPageGroup::Always)
            ids << page.ID;
    return ids;
}

QList<QByteArray> TMainForm::BarPageIDs() const
{
    const TServiceOptions* options = FParts.ServiceOptions;
    // Without options the client acts as one that creates orders and has no laboratory pages: the
    // 7-page bar. UpdateMainBar repeats this default for the header button, so change both
    // together.
    return BarPageIDs(!options || options->AufträgeErstellen(),
                      options && options->EingehendeVerbindungenVerwalten());
}

TMainForm::TMainForm(const TClientParts& Parts, QWidget* Parent) : QWidget(Parent), FParts(Parts)
{
    Fill(this, HeaderColor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FBarHolder = new QWidget(this);
    FBarHolder->setFixedWidth(BarWidth);
    Fill(FBarHolder, ColorUtilsFMX::MakeAlphaColor(30, 30, 30, 255));
    new QVBoxLayout(FBarHolder);
    FBarHolder->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FBarHolder);

    auto* right = new QWidget(this);
    Fill(right, 0xFFFFFFFF);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    layout->addWidget(right, 1);

    auto* header = new QWidget(right);
    header->setFixedHeight(60);
    Fill(header, HeaderColor);
    rightLayout->addWidget(header);
    FCaption = MyControlsUtils::CreateLabel(
        header, QStringLiteral("\u00dcberblick"), 50, 17, 400, QStringLiteral("Calibri"), 22,
        ColorUtilsFMX::MakeAlphaColor(128, 128, 128, 255), false, Qt::AlignLeft, false, 30);
    auto* headerLine = new QWidget(right);
    headerLine->setFixedHeight(1);
    Fill(headerLine, ColorUtilsFMX::MakeAlphaColor(192, 192, 192, 255));
    rightLayout->addWidget(headerLine);

    // A label has no click signal; the event filter installed here is what opens the menu on a
    // mouse release.
    FMenuImage = new QLabel(header);
    FMenuImage->setToolTip(QStringLiteral("Hauptmen\u00fc"));
    FMenuImage->setCursor(Qt::PointingHandCursor);
    FMenuImage->resize(16, 16);
    FMenuImage->installEventFilter(this);

    FPageArea = new QWidget(right);
    Fill(FPageArea, 0xFFFFFFFF);
    auto* pageLayout = new QVBoxLayout(FPageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(FPageArea, 1);

    // Both lights are children of the form and in no layout, so they float over the header and
    // need PlaceOverlays to get their position.
    FServiceLight = new QLabel(this);
    FServiceLight->resize(16, 16);
    FPartnerLight = new QLabel(this);
    FPartnerLight->resize(16, 16);
    SetLight(FServiceLight, QStringLiteral("bullet_ball_red"),
             QStringLiteral("keine Verbindung zum Service"));
    SetLight(FPartnerLight, QStringLiteral("bullet_ball_grey"),
             QStringLiteral("keine eingehende Verbindung ge\u00f6ffnet"));
    UpdatePartnerLightVisibility();

    // Its frame is the header's colour: the bar stays, blending in, once a read is over.
    FProgress = new TProgressPanel(this, BarWidth + 10, 2, 200, 14, HeaderColor, FMXDefines::AccentColor);
    FProgress->SetMax(100);

    // The form is the receiver or context of these connections, so Qt drops them when it is
    // destroyed. Without hubs the form works, but only direct calls change it.
    if (THubSignals* hubs = FParts.Hubs) {
        connect(hubs, &THubSignals::TablesLoaded, this, &TMainForm::OnTablesAreLoaded);
        connect(hubs, &THubSignals::ServiceOptionsLoaded, this, &TMainForm::OnServiceOptionsLoaded);
        connect(hubs, &THubSignals::UpdateMainBarRequested, this, [this] { UpdateMainBar(); });
        connect(hubs, &THubSignals::UpdateMainViewRequested, this, [this] { UpdateMainView(); });
        connect(hubs, &THubSignals::NewReceiveJob, this, [this] { UpdateMainView(); });
        // The state is read from the connector when the signal arrives, and a missing connector
        // counts as not connected.
        connect(hubs, &THubSignals::ServiceConnectionStateChanged, this,
                [this] { UpdateServiceConnected(FParts.Connector && FParts.Connector->RealConnected); });
        connect(hubs, &THubSignals::ReceiveManagerConnectedChanged, this,
                &TMainForm::UpdateEingehendeVerbindungenConnected);
        connect(hubs, &THubSignals::ReadBytesStarted, this, &TMainForm::ReadBytesStart);
        connect(hubs, &THubSignals::ReadBytesProgressed, this, &TMainForm::ReadBytesRead);
        connect(hubs, &THubSignals::ReadBytesEnded, this, &TMainForm::ReadBytesEnd);
    }
    PlaceOverlays();
}

TMainForm::~TMainForm() = default;

// The order matters. The bar is built while no page is active, so the selection is set after
// ShowView has stored the ID. FInitialisize comes last, because until then MainBarButtonClicked
// ignores clicks and a lost login does not switch the page.
void TMainForm::Initialisize()
{
    FMenuImage->setPixmap(Icon(QStringLiteral("MainMenu")));
    SetLight(FServiceLight, QStringLiteral("bullet_ball_red"), FServiceLight->toolTip());
    Fill(this, BaseColor);
    UpdateMainBar();
    const QList<QByteArray> ids = BarPageIDs();
    ShowView(ids.isEmpty() ? QByteArray() : ids.first());
    if (FMainBar)
        FMainBar->SetSelectedButton(FMainBar->ButtonOfID(FActiveViewID));
    FProgress->show();
    FInitialisize = true;
}

QString TMainForm::ViewCaption() const
{
    return FCaption->text();
}

// Maps a table row to its view and wraps it with Page, so that the caller gets the widget and its
// update function as a pair. A new page needs an enum value, a table row and a case here.
TMainForm::TCreatedPage TMainForm::CreatePage(TPageKind Kind, QWidget* Area)
{
    // Each page's view is built here.
    switch (Kind) {
    case TPageKind::Uebersicht:
        return Page(new TSendJobsView(FParts, Area));
    case TPageKind::EingehendeBefunde:
        return Page(new TEingehendeBefundeView(FParts, Area));
    case TPageKind::Patienten:
        return Page(new TPatientenView(FParts, Area));
    case TPageKind::Teilnehmer:
        return Page(new TTeilnehmerView(FParts, Area));
    case TPageKind::Auftraege:
        return Page(new TReceiveJobsView(FParts, Area));
    case TPageKind::Einsender:
        return Page(new TReceiverMandantenView(FParts, Area));
    case TPageKind::Befunde:
        return Page(new TBefundeView(FParts, Area));
    case TPageKind::EinsenderPatienten:
        return Page(new TReceiverPatientenView(FParts, Area));
    case TPageKind::Verbindungen:
        return Page(new TConnectionsView(FParts, Area));
    case TPageKind::Einstellungen:
        return Page(new TSettingsView(FParts, Area));
    case TPageKind::Protokoll:
        return Page(new TProtocolView(FParts, Area));
    case TPageKind::Dienst:
        return Page(new TServiceView(FParts, Area));
    }
    // Reached only by a value outside the enum; ShowView copes with the empty result by showing no
    // view.
    return {};
}

// Replaces the active page. Asking for the page already shown returns early and keeps its view
// with whatever was entered there; an ID that is not in the table empties the area and the
// caption.
void TMainForm::ShowView(const QByteArray& ID)
{
    if (!FActiveViewID.isEmpty() &&
        QString::fromUtf8(ID).compare(QString::fromUtf8(FActiveViewID), Qt::CaseInsensitive) == 0)
        return;
    const TPage* page = PageOfID(ID);
    // Leaving the settings page reports changed options. This happens before the old view is
    // hidden or dropped, so the view still exists during the call.
    if (FActiveViewID == PageOfID("Einstellungen")->ID && MyEventHandler)
        MyEventHandler->ChangeOptions(this);
    // The old page may be the one whose handler asked for the switch, or one
    // with a question open: it goes once that handler has returned and every
    // question is answered (deferred deletes wait for open questions).
    if (FActiveView) {
        // Hidden at once, because the old view remains in the layout until its deferred delete and
        // a hidden widget takes no space there.
        FActiveView->hide();
        FActiveView->deleteLater();
    }
    // Cleared before the new view is built, so a refresh request that comes in between finds no
    // function to call.
    FActiveView = nullptr;
    FActiveUpdate = nullptr;
    FActiveViewID = ID;
    if (!page) {
        FCaption->clear();
        return;
    }
    const TCreatedPage created = CreatePage(page->Kind, FPageArea);
    FActiveView = created.View;
    FActiveUpdate = created.Update;
    if (FActiveView) {
        FPageArea->layout()->addWidget(FActiveView);
        FActiveView->show();
        // A list takes the keys at once: Down, Enter and Delete need no click first.
        if (FActiveView->focusProxy())
            FActiveView->setFocus(Qt::OtherFocusReason);
    }
    FCaption->setText(page->HeaderCaption);
}

// Builds a new bar instead of changing the old one, so captions, buttons and header target follow
// the current options. It runs at start, when the options are loaded and when the hubs ask for it.
void TMainForm::UpdateMainBar()
{
    if (FMainBar) {
        // The old bar is hidden to free its place in the layout, and deleted later, so a rebuild
        // can be asked for while one of its handlers is still running.
        FMainBar->hide();
        FMainBar->deleteLater();
    }
    const TServiceOptions* options = FParts.ServiceOptions;
    const bool orders = !options || options->AufträgeErstellen();
    auto* bar = new TMainBar(FBarHolder, BarWidth, ColorUtilsFMX::MakeAlphaColor(30, 30, 30, 255),
                             ColorUtilsFMX::MakeAlphaColor(40, 40, 40, 255),
                             ColorUtilsFMX::MakeAlphaColor(87, 76, 84, 255),
                             ColorUtilsFMX::MakeAlphaColor(92, 92, 92, 255));
    FMainBar = bar;
    bar->FontName = QStringLiteral("Verdana");
    bar->FontSize = 13;
    TMainButton& header = bar->HeaderMainButton();
    header.Caption = QStringLiteral("Quorva\nZeveza");
    header.Height = 100;
    // The header button opens the overview where orders are created, otherwise the laboratory's
    // orders. The ID literal is split for the same reason as in the page table.
    header.ID = orders ? PageOfID("\xc3\x9c"
                                  "bersicht")
                             ->ID
                       : PageOfID("Auftr\xc3\xa4ge")->ID;
    for (const QByteArray& id : BarPageIDs())
        bar->AddButton(id, PageOfID(id)->ButtonCaption, 50);
    bar->AddBottomButton(ShutDownID, QStringLiteral("Beenden"), 50);
    // The shown page keeps its button selected when the bar is rebuilt.
    bar->InitialisizeButtons(FActiveViewID);
    // Connected after the buttons are set up, so nothing the bar does during its setup reaches
    // MainBarButtonClicked.
    connect(bar, &TMainBar::Executed, this,
            [this](TMainBar*, TMainButton* Button) { MainBarButtonClicked(Button); });
    FBarHolder->layout()->addWidget(bar);
    bar->show();
    // New options can switch the laboratory part on or off, and the partner light depends on it.
    UpdatePartnerLightVisibility();
    PlaceOverlays();
}

void TMainForm::MainBarButtonClicked(TMainButton* Button)
{
    if (!Button || !FInitialisize)
        return;
    // Tested before the page lookup: "Beenden" is a button of the bar but not a page, and would
    // otherwise be dropped as unknown.
    if (QString::fromUtf8(Button->ID).compare(QString::fromUtf8(ShutDownID), Qt::CaseInsensitive) == 0) {
        emit ShutDownRequested();
        return;
    }
    if (!PageOfID(Button->ID))
        return;
    if (FMainBar)
        FMainBar->SetSelectedButton(Button);
    // Passes the table's ID rather than the button's. ShowView stores what it gets, and later
    // checks compare it byte by byte, so another spelling would make a valid page look foreign to
    // the bar.
    ShowView(PageOfID(Button->ID)->ID);
}

// Acts on the shown page alone; pages not shown have no view that could be out of date. An empty
// or unknown active ID finds no row and does nothing.
void TMainForm::UpdateMainView()
{
    const TPage* page = PageOfID(FActiveViewID);
    if (page && page->UpdatedByDataChange && FActiveUpdate)
        FActiveUpdate();
}

// The same path as UpdateMainView, but governed by the F5 column of the table. The main menu's
// "Aktualisieren" comes here too.
void TMainForm::RefreshViews()
{
    const TPage* page = PageOfID(FActiveViewID);
    if (page && page->RefreshedByF5 && FActiveUpdate)
        FActiveUpdate();
}

void TMainForm::OnTablesAreLoaded()
{
    // A page the bar no longer offers (the options came with the login) gives
    // way to the bar's first page; any other page stays where the operator is.
    const QList<QByteArray> ids = BarPageIDs();
    if (!ids.contains(FActiveViewID) && !ids.isEmpty()) {
        ShowView(ids.first());
        if (FMainBar)
            FMainBar->SetSelectedButton(FMainBar->ButtonOfID(FActiveViewID));
        return;
    }
    UpdateMainView();
}

void TMainForm::OnServiceOptionsLoaded()
{
    UpdateMainBar();
}

void TMainForm::SetLight(QLabel* Light, const QString& IconName, const QString& Hint)
{
    Light->setPixmap(Icon(IconName));
    Light->setToolTip(Hint);
    // A pixmap cannot be asked for its name, so the property keeps the light's current state
    // readable.
    Light->setProperty("IconName", IconName);
}

// Sets both lights and decides whether the shown page may stay. For the reports true, false, false
// the login is lost only at the second one; the third finds FServiceConnected already false and
// just renews the lights and hints.
void TMainForm::UpdateServiceConnected(bool Connected)
{
    // The page is left when the login is lost, not at every failed attempt
    // to get it back (each one reports the state again).
    const bool lost = FServiceConnected && !Connected;
    FServiceConnected = Connected;
    FServiceLight->show();
    if (Connected) {
        SetLight(FServiceLight, QStringLiteral("bullet_ball_green"), QStringLiteral("mit Service verbunden"));
        // The service tells the partner server's state right after the login.
        if (!FPartnerConnected)
            UpdateEingehendeVerbindungenConnected(false);
        return;
    }
    QString hint = QStringLiteral("keine Verbindung zum Service");
    // A refused password is named first; the hint about the second login appears only when the
    // password was not refused.
    if (FParts.Connector && FParts.Connector->PasswordRefused())
        hint = QStringLiteral("Das Service-Passwort ist falsch!");
    else if (FParts.Connector && FParts.Connector->PushedOut())
        hint = QStringLiteral("Derselbe Arbeitsplatz ist ein zweites Mal angemeldet: keine weiteren "
                              "Verbindungsversuche bis zum Neustart");
    SetLight(FServiceLight, QStringLiteral("bullet_ball_red"), hint);
    // Whether the service's partner server still listens is not known
    // without the service: the last word it said is no longer true.
    FPartnerConnected = false;
    SetLight(FPartnerLight, QStringLiteral("bullet_ball_grey"), hint);
    if (!lost)
        return;
    // The bar's first page (a practice's overview, a laboratory's orders),
    // the settings and the protocol stay.
    const QList<QByteArray> ids = BarPageIDs();
    const QByteArray home = ids.isEmpty() ? QByteArray() : ids.first();
    const QByteArray shown = FActiveViewID;
    for (const QByteArray& stays : {home, PageOfID("Einstellungen")->ID, PageOfID("Protokoll")->ID})
        if (shown == stays)
            return;
    // Before Initialisize has finished, no page is switched; it opens the first one itself.
    if (!FInitialisize || home.isEmpty())
        return;
    // The page behind an open question stays where the operator answers
    // it: its gate refuses what the answer would change without the service.
    if (TOpenQuestion::Count() > 0)
        return;
    // A list without its service shows rows that may be gone: back to the
    // bar's first page, a page of this bar.
    ShowView(home);
    if (FMainBar)
        FMainBar->SetSelectedButton(FMainBar->ButtonOfID(home));
}

// Called by the hub signal and by UpdateServiceConnected after a login. The state is remembered so
// that a later login report does not turn an open partner light grey.
void TMainForm::UpdateEingehendeVerbindungenConnected(bool Connected)
{
    FPartnerConnected = Connected;
    if (Connected)
        SetLight(FPartnerLight, QStringLiteral("bullet_ball_green"),
                 QStringLiteral("Eingehende Verbindungen sind ge\u00f6ffnet"));
    else
        SetLight(FPartnerLight, QStringLiteral("bullet_ball_grey"),
                 QStringLiteral("keine eingehende Verbindung ge\u00f6ffnet"));
    UpdatePartnerLightVisibility();
}

void TMainForm::UpdatePartnerLightVisibility()
{
    // The light belongs to the laboratory part and stays hidden until options are there that
    // switch incoming connections on.
    FPartnerLight->setVisible(FParts.ServiceOptions &&
                              FParts.ServiceOptions->EingehendeVerbindungenVerwalten());
}

void TMainForm::AddProtocolItem(const TProtocolItem& Item)
{
    // The cast fails for any other page and for no page; the entry is then dropped here, as the
    // form keeps no list of its own.
    if (auto* view = qobject_cast<TProtocolView*>(FActiveView.data()))
        view->AddItem(Item);
}

void TMainForm::ShowMessageEx(const QString& Text)
{
    if (FParts.Questions)
        FParts.Questions->ShowMessageModal(this, Text);
}

// Each call toggles: the first opens the note with Text, the next closes it and ignores Text.
// Calls have to come in pairs. Without a question service the flag stays as it is, so it cannot
// get out of step.
void TMainForm::ShowWarten(const QString& Text)
{
    if (!FParts.Questions)
        return;
    if (FWartenShown)
        FParts.Questions->HideWarten();
    else
        FParts.Questions->ShowWarten(this, Text);
    FWartenShown = !FWartenShown;
}

void TMainForm::ReadBytesStart(quint32 Size)
{
    // Moves the bar from the 210 pixels of the constructor to 220 and keeps its height in the
    // window.
    FProgress->move(BarWidth + 20, FProgress->y());
    // The position is reset before the new maximum is set, so the end of an earlier read is not
    // measured against the new size.
    FProgress->SetProgress(0);
    FProgress->SetMax(Size);
    FProgress->show();
}

void TMainForm::ReadBytesRead(quint32 Position)
{
    FProgress->SetProgress(Position);
}

void TMainForm::ReadBytesEnd()
{
    // The bar stays, empty, blending into the page.
    FProgress->SetProgress(0);
}

void TMainForm::OpenMainMenu()
{
    QMenu menu(this);
    menu.addAction(QIcon(Icon(QStringLiteral("Refresh"))), QStringLiteral("Aktualisieren (F5)"), this,
                   [this] { RefreshViews(); });
    menu.addAction(QIcon(Icon(QStringLiteral("PDF"))), QStringLiteral("Drucken"));
    menu.addAction(QIcon(Icon(QStringLiteral("information"))), QStringLiteral("Info"));
    // The point is relative to the icon: 180 pixels to its left and 20 below its top edge, just
    // under the 16 pixel image. The call returns only when the menu is closed, which is why the
    // menu can live on the stack.
    menu.exec(FMenuImage->mapToGlobal(QPoint(-180, 20)));
}

// Places the widgets that no layout manages, so it has to run again whenever the width changes. At
// a form width of 1000 the service light starts at 900 and the partner light at 878, which leaves
// 6 pixels between the two.
void TMainForm::PlaceOverlays()
{
    FServiceLight->move(width() - 100, 10);
    FPartnerLight->move(width() - 122, 10);
    // Relative to the header, not the form: in a header 800 wide the icon starts at 733 and ends
    // 51 pixels before the right edge.
    FMenuImage->move(FMenuImage->parentWidget()->width() - 51 - 16, 22);
    // The lights and the progress bar are siblings of the layout's widgets and overlap them;
    // raising keeps them on top.
    FServiceLight->raise();
    FPartnerLight->raise();
    FProgress->raise();
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // Reacts to the release of any mouse button on the icon and consumes the event; whatever else
    // the filter sees goes on to the base class.
    if (Watched == FMenuImage && Event->type() == QEvent::MouseButtonRelease) {
        OpenMainMenu();
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

void TMainForm::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    PlaceOverlays();
}
