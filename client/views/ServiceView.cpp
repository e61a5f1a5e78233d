#include "client/views/ServiceView.h"

#include "client/model/HubSignals.h"
#include "client/ui/FMXDefines.h"
#include "client/ui/ImageControlsUtils.h"
#include "client/ui/ModalQuestions.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/ui/TabSheetsUtils.h"
#include "client/views/ServiceGate.h"
#include "core/FilesAndFoldersUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/ServiceValuesUtils.h"
#include "messaging/TCPClientUtils.h"
#include "messaging/TagesProtokollTbl.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString Font = QStringLiteral("Verdana");
constexpr int FontSize = 14;
const TAlphaColor LabelColor = ColorUtilsFMX::MakeAlphaColor(92, 92, 92, 255);
constexpr TAlphaColor Black = 0xFF000000;
const TAlphaColor CaptionFill = ColorUtilsFMX::MakeAlphaColor(225, 225, 225, 255);

QString Text(const QByteArray& Ansi)
{
    return CodePage::AnsiToUnicode(Ansi);
}

void Line(QWidget* Parent, int X, int Y, int Width)
{
    auto* line = new QFrame(Parent);
    line->setGeometry(X, Y, Width, 1);
    line->setStyleSheet(QStringLiteral("background-color: black; border: none;"));
}

void Caption(QWidget* Parent, const QString& Text, int Width)
{
    auto* caption = new TCaptionRectangle(Parent, 0, 10, Width, 26, CaptionFill, Text, Font, FontSize, Black,
                                          false, Qt::AlignCenter);
    // Inside the scroll box the fill is drawn through the style sheet.
    caption->setStyleSheet(QStringLiteral("background-color: %1; color: black;")
                               .arg(MyControlsUtils::ToColor(CaptionFill).name()));
}

QLabel* Label(QWidget* Parent, const QString& Text, int X, int Y, int Width, TAlphaColor Color = LabelColor,
              Qt::Alignment Align = Qt::AlignLeft)
{
    return MyControlsUtils::CreateLabel(Parent, Text, X, Y, Width, Font, FontSize, Color, false, Align);
}

// A value cut off by its width shows whole under the mouse.
void HintWhenCut(QLabel* Label)
{
    if (Label->fontMetrics().horizontalAdvance(Label->text()) <= Label->width())
        return;
    Label->setToolTip(Label->text());
    Label->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

} // namespace

const QString TServiceView::NotConnectedText =
    QStringLiteral("Keine Verbindung zum Dienst: welche Arbeitsplätze verbunden sind und was der Dienst "
                   "meldet, zeigt diese Seite erst wieder, wenn der Dienst verbunden ist.");

const QString TServiceView::EmptyProtocolText = QStringLiteral(
    "Das Tagesprotokoll ist leer: der Dienst schreibt es nur, solange die Datei \"QuorvexSrv.exe.log\" "
    "in seinem Verzeichnis liegt (siehe \"Verzeichnis des Dienstes\"). Legen Sie diese Datei dort an, "
    "um das Protokoll einzuschalten.");

TServiceView::TServiceView(const TClientParts& Parts, QWidget* Parent)
    : QWidget(Parent), FParts(Parts), FGate(new TServiceGate(Parts, this))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The tab buttons sit at the right edge, in a strip just as wide as they are.
    auto* strip = new QWidget(this);
    strip->setFixedHeight(28);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 50, 0);
    stripLayout->addStretch(1);
    auto* buttons = new QWidget(strip);
    buttons->setFixedSize(100 + 80 + 4, 28);
    stripLayout->addWidget(buttons);
    auto* pages = new QWidget(this);
    layout->addWidget(strip);
    layout->addWidget(pages, 1);

    FTabSheets = new TTabSheets(buttons, pages);
    FTabSheets->ButtonAlign = TTabSheets::TButtonAlign::Right;
    FTabSheets->ButtonWidth = 80;
    FTabSheets->RightDistance = 0;
    FTabSheets->Add(QStringLiteral("Arbeitspl\u00e4tze"), 100);
    FTabSheets->Add(QStringLiteral("Dienst"), 80);
    FTabSheets->InitialisizeTabButtons();
    for (int i = 0; i < 2; ++i) {
        QWidget* page = FTabSheets->Sheet(i)->Page;
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(50, 20, 50, 60);
        FScroll[i] = new QScrollArea(page);
        FScroll[i]->setFrameShape(QFrame::NoFrame);
        FScroll[i]->setWidgetResizable(false);
        FScroll[i]->setBackgroundRole(QPalette::Base);
        pageLayout->addWidget(FScroll[i]);
    }
    connect(FTabSheets, &TTabSheets::Changed, this, [this] { UpdateView(); });
    FScroll[1]->installEventFilter(this);

    // Without the service nothing here is current: the note says so, and the
    // workstations it listed last are no longer shown as connected.
    QLabel* note = FGate->CreateNote(this, 0, 0, 900, 40);
    note->setText(NotConnectedText);
    note->setContentsMargins(50, 0, 50, 0);
    layout->addWidget(note);
    connect(FGate, &TServiceGate::Changed, this, [this](bool Open) {
        if (!Open && FParts.TCPClients)
            FParts.TCPClients->Clear();
        UpdateConnections();
        if (Open)
            AskForData();
    });

    if (THubSignals* hubs = FParts.Hubs) {
        connect(hubs, &THubSignals::ClientListLoaded, this, &TServiceView::UpdateConnections);
        connect(hubs, &THubSignals::ServiceOptionsLoaded, this, &TServiceView::UpdateServer);
        connect(hubs, &THubSignals::ServiceValuesLoaded, this, &TServiceView::UpdateServer);
        connect(hubs, &THubSignals::TagesProtokollLoaded, this, &TServiceView::UpdateServer);
    }
    UpdateConnections();
    UpdateServer();
    AskForData();
}

void TServiceView::AskForData()
{
    // The answers arrive later and rebuild the tabs.
    if (MyEventHandler) {
        MyEventHandler->GetServiceOptions(this);
        MyEventHandler->GetServiceValues(this);
        MyEventHandler->GetClientList(this);
        MyEventHandler->GetTagesProtokoll(this);
    }
}

QLabel* TServiceView::NotConnectedNote() const
{
    return FGate->Note();
}

TServiceView::~TServiceView() = default;

QWidget* TServiceView::ConnectionsPage() const
{
    return FScroll[0]->widget();
}

QWidget* TServiceView::ServerPage() const
{
    return FScroll[1]->widget();
}

void TServiceView::UpdateView()
{
    if (FTabSheets->TabIndex() == 0)
        UpdateConnections();
    else if (FTabSheets->TabIndex() == 1)
        UpdateServer();
}

QWidget* TServiceView::NewContent(int Index, int Width, int Height)
{
    // Filled before it goes into the scroll box: children added to a widget
    // that is shown already stay hidden, and the page would stay white.
    auto* content = new QWidget;
    content->setObjectName(Index == 0 ? QStringLiteral("Arbeitsplaetze") : QStringLiteral("Dienst"));
    content->setFixedSize(Width, Height);
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, Qt::white);
    content->setPalette(palette);
    return content;
}

void TServiceView::ShowContent(int Index, QWidget* Content)
{
    // The old content may hold the control whose handler runs now (a reload
    // while the restart question is open): it goes once that has returned.
    if (QWidget* old = FScroll[Index]->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    FScroll[Index]->setWidget(Content);
}

void TServiceView::UpdateConnections()
{
    // The last column ends where the lines end: an identity has ten digits.
    constexpr int LineWidth = 1010;
    const int count = FParts.TCPClients ? FParts.TCPClients->Count() : 0;
    QWidget* content = NewContent(0, LineWidth + 10, 90 + 32 * count + 20);
    Caption(content, QStringLiteral("Aktive Arbeitspl\u00e4tze"), LineWidth);

    struct TColumn
    {
        const char* Header;
        int Width;
        bool Right;
    };
    static const TColumn columns[] = {
        {"Arbeitsplatz-Name", 180, false}, {"IP-Adresse", 120, false}, {"Computername", 160, false},
        {"Verbunden", 150, false},         {"Read", 80, true},         {"Write", 80, true},
        {"Identity-ID", 120, true}};
    int top = 46;
    int x = 20;
    std::vector<int> lefts;
    for (const TColumn& column : columns) {
        lefts.push_back(x);
        Label(content, QString::fromUtf8(column.Header), x, top, column.Width, LabelColor,
              column.Right ? Qt::AlignRight : Qt::AlignLeft);
        x += column.Width + 10;
    }
    Line(content, 0, top + 24, LineWidth);

    for (int i = 0; i < count; ++i) {
        const TTCPClient* client = FParts.TCPClients->GetItem(i);
        top += 32;
        const QByteArray identity = client->IdentityID;
        // The row's identity, not the row: the list is replaced whenever the service sends it.
        CreateDeleteImage(
            content, 0, top + 4,
            [this, identity](TImageEx*) {
                TTCPClient* target =
                    FParts.TCPClients ? FParts.TCPClients->TTCPClientOfIdentityID(identity) : nullptr;
                if (target && MyEventHandler)
                    MyEventHandler->DisconnectClient(this, target);
            },
            QStringLiteral("Verbindung trennen"), Text(identity));
        const QString values[] = {
            Text(client->ArbeitsplatzName),
            Text(client->RemoteIP),
            Text(client->ComputerName),
            DateFormat::FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), client->ConnectBeginn),
            FilesAndFoldersUtils::ByteSizeToText(client->OutputBytes),
            FilesAndFoldersUtils::ByteSizeToText(client->InputBytes),
            Text(client->IdentityID)};
        for (std::size_t c = 0; c < std::size(columns); ++c)
            HintWhenCut(Label(content, values[c], lefts[c], top, columns[c].Width, Black,
                              columns[c].Right ? Qt::AlignRight : Qt::AlignLeft));
        Line(content, 0, top + 26, LineWidth);
    }
    ShowContent(0, content);
}

int TServiceView::ServerWidth() const
{
    // The scroll box's width less its vertical bar, which the protocol's
    // height may bring: a page that fits never needs sideways scrolling.
    const QScrollArea* scroll = FScroll[1];
    const int shown = scroll->width() - scroll->verticalScrollBar()->sizeHint().width();
    return std::clamp(shown, MinServerWidth, FullServerWidth);
}

void TServiceView::UpdateServer()
{
    const int lineWidth = ServerWidth() - 10;
    // The addresses and figures at the right stand at 800 when the page is
    // wide enough, nearer when it is narrower, and below the folders when
    // they no longer fit beside them; the line, the protocol and the restart
    // button always end inside the page.
    constexpr int RightWidth = 341;
    constexpr int LeftWidth = 720;
    int rightX = std::min(800, lineWidth - RightWidth);
    int rightDY = 0;
    int belowDY = 0;
    if (rightX < LeftWidth) {
        rightX = 0;
        rightDY = 168;
        belowDY = 104;
    }
    QWidget* content = NewContent(1, lineWidth + 10, 252 + belowDY + 400 + 20);
    Caption(content, QStringLiteral("Dienst"), lineWidth);
    const TServiceOptions* options = FParts.ServiceOptions;
    const TServiceValues* values = FParts.ServiceValues;

    struct TRow
    {
        int Top;
        const char* Caption;
        QString Value;
        int Width;
    };
    const TRow rows[] = {
        {56, "IP-Adresse:", options ? Text(options->ServiceIP()) : QString(), 200},
        {80, "Port:", options ? QString::number(options->ServicePort()) : QString(), 200},
        {110, "Verzeichnis des Dienstes:", options ? Text(options->ExePath()) : QString(), 500},
        {134, "Verzeichnis der Datenbank:", options ? Text(options->DatabasePath()) : QString(), 500},
        {158, "Freier Festplatten-Speicher:",
         values ? FilesAndFoldersUtils::ByteSizeToText(values->DiskSize) : QString(), 420},
        {182, "Aloz. RAM-Speicher:",
         values ? FilesAndFoldersUtils::ByteSizeToText(values->MemorySize) : QString(), 420},
    };
    for (const TRow& row : rows) {
        Label(content, QString::fromUtf8(row.Caption), 0, row.Top, 200);
        HintWhenCut(Label(content, row.Value, 210, row.Top, std::min(row.Width, lineWidth - 210)));
    }
    Label(content, QStringLiteral("Internet-IP:"), rightX, 44 + rightDY, 200);
    Label(content, options ? Text(options->InternetIP()) : QString(), rightX + 130, 44 + rightDY, 130,
          LabelColor, Qt::AlignRight);
    Label(content, QStringLiteral("Verbundene Arbeitspl\u00e4tze:"), rightX, 68 + rightDY, 200);
    Label(content, values ? QString::number(values->ClientsConnected) : QString(), rightX + 130, 68 + rightDY,
          130, LabelColor, Qt::AlignRight);

    Line(content, 0, 212 + belowDY, lineWidth);
    Label(content, QStringLiteral("Tagesprotokoll:"), 0, 228 + belowDY, 200);
    const QString protocol = FParts.TagesProtokoll ? Text(FParts.TagesProtokoll->Text) : QString();
    FMemoProtokoll =
        MyControlsUtils::CreateMemo(content, protocol.trimmed().isEmpty() ? EmptyProtocolText : protocol, 0,
                                    252 + belowDY, lineWidth, 400, Font, FontSize, Black, nullptr, false);
    FMemoProtokoll->setReadOnly(true);

    FRestartButton = new TButtonControl(content, rightX + RightWidth - 170, 108 + rightDY, 170, 27,
                                        QStringLiteral("Dienst neu starten"), FMXDefines::AccentColor,
                                        FMXDefines::AccentColorLight, 0xFFFFFFFF, Font, FontSize, false,
                                        [this](TButtonControl*) { RestartServiceAsked(); });
    FServerWidth = lineWidth + 10;
    ShowContent(1, content);
}

bool TServiceView::eventFilter(QObject* Watched, QEvent* Event)
{
    // The service tab is laid out for the page's width: a new width lays it out anew.
    if (Watched == FScroll[1] && Event->type() == QEvent::Resize && ServerWidth() != FServerWidth)
        UpdateServer();
    return QWidget::eventFilter(Watched, Event);
}

void TServiceView::RestartServiceAsked()
{
    // A reload while the question is open rebuilds the button and its
    // handler; the page itself may go with a lost connection, and the gate
    // then tells the operator that the yes was not carried out.
    if (!FGate->Check() || !FGate->Confirmed(this, QStringLiteral("Dienst jetzt neu starten?")))
        return;
    if (MyEventHandler)
        MyEventHandler->RestartService(this);
}
