/*
 * Shows one send job with its laboratory order as a form, writes each change into the row and
 * starts the sending. BuildView creates the controls from two static tables, and the flags are
 * read and written through the field information of TLaborauftrag, by name. A change passes
 * ComboChosen, FlagChanged or EditChanged into the row and then Changed, which copies the master
 * data and raises the event. Hub signals come back through UpdateFromRow, which refreshes the
 * controls or closes the window when the row is gone. Whether input is possible depends on both
 * the job's state and the service gate.
 */
#include "client/editors/EditSendJobFrm.h"

#include "client/model/HubSignals.h"
#include "client/model/SendJobOrderUtils.h"
#include "client/ui/ComboPanelUtils.h"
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
#include "client/ui/WidgetPlacement.h"
#include "client/views/ServiceGate.h"
#include "core/DateTimeUtils.h"
#include "core/FileRegistryUtils.h"
#include "messaging/Defines.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidgetItem>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTime>
#include <QTimer>

#include <cmath>

using namespace SendJobOrderUtils;
using MyControlsUtils::TEditEx;

namespace {

// Here "mm" is the month and "nn" the minutes. ParseTime below uses Qt's patterns, in which "mm"
// stands for minutes, so the two kinds must not be mixed.
const QByteArray DateTimePattern = "dd/mm/yyyy hh:nn";
const QString Verdana = QStringLiteral("Verdana");
const QString Calibri = QStringLiteral("Calibri");
const TAlphaColor HeadingBlue = 0xFF0000FF;

// One place of the order form's analysis grid: a heading (no flag) or a
// check box bound to the flag of that name.
struct TGridEntry
{
    // Relative to the order frame, not to the window. The columns of the grid are 200 pixels
    // apart.
    int X;
    int Y;
    const char* Caption;
    // Null makes the entry a heading. Otherwise it must match a field name of TLaborauftrag letter
    // by letter: with an unknown name the box starts unchecked and a click on it writes nothing.
    const char* Flag;
};

// clang-format off
const TGridEntry Grid[] = {
    {10, 106, "Befund eilt", "BefundEilt"},
    {10, 132, "EDTA-Blutbild", nullptr},
    {10, 154, "großes Blutbild", "GroßesBlutbild"},
    {10, 178, "kleines Blutbild", "KleinesBlutbild"},
    {10, 202, "HbA1c", "HbA1c"},
    {10, 226, "Retikulozyten", "Retikulozyten"},
    {10, 250, "Blutsenkung", "Blutsenkung"},
    {10, 276, "Gesundheitsuntersuchungen", nullptr},
    {10, 298, "Harnstreifentest", "Harnstreifentest32880"},
    {10, 322, "NüchternPlamaGlukose", "NüchternPlasmaGlukose32881"},
    {10, 346, "Lipidprofil", "Lipidprofil32882"},
    {210, 108, "Serum / Plasma /Vollblut", nullptr},
    {210, 128, "alkalische Phosphatase", "AlkalischePhosphatase"},
    {210, 152, "Amylase", "Amylase"},
    {210, 176, "ASL", "ASL"},
    {210, 200, "Bilirubin direkt", "BilirubinDirekt"},
    {210, 224, "Bilirubin gesamt", "BilirubinGesamt"},
    {210, 248, "Calcium", "Calcium"},
    {210, 272, "Cholesterin", "Cholesterin"},
    {210, 296, "Chollinesterase", "Chollinesterase"},
    {210, 320, "CK", "CK"},
    {210, 344, "CRP", "CRP"},
    {210, 368, "Eisen", "Eisen"},
    {210, 392, "Eiweiß Elektrophorese", "EiweißElektrophorese"},
    {210, 416, "Eiweiß gesamt", "EiweißGesamt"},
    {410, 128, "Gamma GT", "GammaGT"},
    {410, 152, "Glukose", "Glukose"},
    {410, 176, "GOT/ASAT", "GOTASAT"},
    {410, 200, "GPT/ALAT", "GPTALAT"},
    {410, 224, "Harnsäure", "Harnsäure"},
    {410, 248, "Harnstoff", "Harnstoff"},
    {410, 272, "HDL-Cholesterin", "HDLCholesterin"},
    {410, 296, "IgA", "IgA"},
    {410, 320, "IgG", "IgG"},
    {410, 344, "IgM", "IgM"},
    {410, 368, "Kalium", "Kalium"},
    {410, 392, "Kreatinin", "Kreatinin"},
    {410, 416, "Kreatinin Clearance", "KreatininClearance"},
    {410, 440, "LDH", "LDH"},
    {610, 128, "LDH-Cholesterin", "LDHCholesterin"},
    {610, 152, "Lipase", "Lipase"},
    {610, 176, "Natrium", "Natrium"},
    {610, 200, "OPVorbereitung 32125", "OPVorbereitung32125"},
    {610, 224, "Phosphat anorganisch", "PhosphatAnorganisch"},
    {610, 248, "Transferrin", "Transferrin"},
    {610, 272, "Triglyceride", "Triglyceride"},
    {610, 296, "TSH", "TSH"},
    {610, 324, "Glukose-Profil", nullptr},
    {610, 344, "Glukose 1", "Glukose1"},
    {610, 368, "Glukose 2", "Glukose2"},
    {610, 392, "Glukose 3", "Glukose3"},
    {610, 416, "Glukose 4", "Glukose4"},
    {810, 108, "Urin", nullptr},
    {810, 128, "Status", "Status"},
    {810, 152, "Mikroalbumin", "Mikroalbumin"},
    {810, 176, "Glukose", "GlukoseUrin"},
    {810, 200, "Sediment", "Sediment"},
    {810, 228, "Citrat-Blut", nullptr},
    {810, 248, "Quick", "Quick"},
    {810, 272, "Quick unter Marcumar-Therapie", "QuickUnterMarcumarTherapie"},
    {810, 296, "Thrombinzeit", "Thrombinzeit"},
    {810, 320, "PTT", "PTT"},
    {810, 344, "Sonstiges", "Sonstiges"},
};

// The order flags in the first line of the form.
const TGridEntry Flags[] = {
    {10, 20, "Kurativ", "Kurativ"},
    {110, 20, "Präventiv", "Präventiv"},
    {210, 20, "bei belegärztl. Behandlung", "BeiBelegärtzlicherBehandlung"},
    {430, 20, "Unfall, Unfallfolgen", "UnfallUnfallfolgen"},
};
// clang-format on

int FlagWidth(const char* Flag)
{
    // The widths follow the gaps in the Flags table: 10 + 100 reaches 110, 110 + 100 reaches 210,
    // and 210 + 210 ends at 420, before the accident box at 430.
    const QByteArray f(Flag);
    return f == "Kurativ" || f == "Präventiv" ? 100 : (f == "UnfallUnfallfolgen" ? 200 : 210);
}

// Looks the flag up by name at run time, which lets one handler serve all the check boxes. Callers
// have to check for nullptr.
const TFieldInfo* FlagField(const QByteArray& Flag)
{
    return TLaborauftrag::StaticClassInfo().FindField(Flag, false);
}

// The flag is read as an ordinal number, and anything but 0 counts as set. An unknown name reads
// as not set.
bool FlagValue(const TLaborauftrag& Auftrag, const QByteArray& Flag)
{
    const TFieldInfo* field = FlagField(Flag);
    return field && field->Accessor().GetOrd(Auftrag) != 0;
}

// Gives the object name of a box: "CRP" becomes "ChkCRP".
QString ControlName(const QByteArray& Flag)
{
    // Only the accident box is named shorter than its flag.
    return Flag == "UnfallUnfallfolgen" ? QStringLiteral("ChkUnfall")
                                        : QStringLiteral("Chk") + QString::fromUtf8(Flag);
}

QString AnsiText(const QByteArray& Value)
{
    return CodePage::AnsiToUnicode(Value);
}

// Tries the formats in turn and takes the first that fits, so "7:05" and "07:05:30" are both
// accepted. A text that fits none gives 0, the same value as midnight.
double ParseTime(const QString& Text)
{
    for (const char* format : {"h:mm", "hh:mm", "h:mm:ss", "hh:mm:ss"})
        if (const QTime t = QTime::fromString(Text.trimmed(), QString::fromLatin1(format)); t.isValid())
            return DateFormat::FromQTime(t);
    return 0;
}

QIcon IconOf(const char* Name)
{
    const TImageList* images = MyControlsUtils::ImageList();
    return images ? images->Icon(QString::fromLatin1(Name)) : QIcon();
}

} // namespace

// The toolbar, the gate and the scroll area come before BuildView, which enables the send button,
// asks the gate and places its content in the scroll area.
TfrmEditSendJob::TfrmEditSendJob(const TClientParts& Parts, const QByteArray& RowID, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FParts(Parts), FRowID(RowID),
      FPlacement(std::make_unique<TEditorPlacement>(this, QStringLiteral("frmEditSendJob"),
                                                    QSize(DefaultWidth, DefaultHeight)))
{
    // The window deletes itself on close, so it must live on the heap.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmEditSendJob"));
    TabKeyRouter::Serve(this);
    FFocusMemory = new TFocusMemory(this);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    resize(DefaultWidth, DefaultHeight);

    // The first Esc folds an open list of this window, the next one closes the window. A list open
    // in another window is not touched.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, [this] {
        if (TComboPanel* open = TComboPanel::ExpandedComboPanel(); open && isAncestorOf(open))
            open->SetExpanded(false);
        else
            close();
    });

    FToolBarRectangle = new QWidget(this);
    FToolBarRectangle->setObjectName(QStringLiteral("ToolBarRectangle"));
    FToolBarRectangle->setAttribute(Qt::WA_StyledBackground);
    FToolBarRectangle->setStyleSheet(
        QStringLiteral("#ToolBarRectangle { background: #f3f3f3; border-bottom: 1px solid #e1e1e1; }"));
    FToolBarRectangle->setGeometry(0, 0, width(), 72);
    FToolBar = std::make_unique<TToolBarEx>(FToolBarRectangle, [this](TButtonControl* Button) {
        // A click on the toolbar folds an open list first, whichever button was pressed.
        if (TComboPanel* open = TComboPanel::ExpandedComboPanel())
            open->SetExpanded(false);
        if (Button == FButtonVersenden)
            Versenden();
        else if (Button == FButtonClose)
            close();
    });
    FButtonVersenden = FToolBar->Add(QStringLiteral("Versenden"), IconOf("mail"), false);
    FButtonClose = FToolBar->Add(QStringLiteral("Schließen"), IconOf("exit"), true);
    FGate = new TServiceGate(FParts, this);
    FGate->CreateNote(FToolBarRectangle, 120, 14, 560, 44);
    // The inputs are not handed to the gate as such, because the job's own state has a say too. A
    // change of the gate therefore leads to a new decision in ApplyEditable.
    connect(FGate, &TServiceGate::Changed, this, [this] {
        if (const TSendJob* job = Job())
            ApplyEditable(*job);
    });

    FScrollBox = new QScrollArea(this);
    FScrollBox->setFrameShape(QFrame::NoFrame);
    FScrollBox->setWidgetResizable(false);
    FScrollBox->viewport()->setAutoFillBackground(true);
    FScrollBox->viewport()->setPalette(palette);

    if (FParts.Hubs) {
        // The service owns the send state and may correct the number: show
        // what the row holds now.
        connect(FParts.Hubs, &THubSignals::UpdateMainViewRequested, this, [this] { UpdateFromRow(); });
        connect(FParts.Hubs, &THubSignals::TablesLoaded, this, [this] { UpdateFromRow(); });
    }
    BuildView();
    UpdateCaption();
}

TfrmEditSendJob::~TfrmEditSendJob() = default;

QLabel* TfrmEditSendJob::NotConnectedNote() const
{
    return FGate->Note();
}

// Both conditions are needed: the job must still be open to changes, and the service must be there
// to hear of them.
bool TfrmEditSendJob::Editable(const TSendJob& Job) const
{
    return CanEdit(Job) && FGate->Open();
}

// Looked up on each use and not kept, since the row can disappear while the window is open.
// Whoever has run the event loop in between has to ask again.
TSendJob* TfrmEditSendJob::Job() const
{
    return FParts.SendJobs ? FParts.SendJobs->SendJobOfID(FRowID) : nullptr;
}

// The message is modal and runs the event loop, so a job pointer fetched before the call must not
// be used after it. Without a question service nothing is shown.
void TfrmEditSendJob::Message(const QString& Text)
{
    if (FParts.Questions)
        FParts.Questions->ShowMessageModal(this, Text);
}

// With the row gone the title is left without a job name.
void TfrmEditSendJob::UpdateCaption()
{
    const TSendJob* job = Job();
    setWindowTitle(QStringLiteral("Sendeauftrag ") + (job ? AnsiText(job->DisplayString()) : QString()));
}

void TfrmEditSendJob::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    // Asked to open for a row that is gone: say so and go.
    if (!Job()) {
        // Put off until the show event is over, because UpdateFromRow opens a message and closes
        // the window. The stored position is not restored for a window that goes at once.
        QTimer::singleShot(0, this, [this] { UpdateFromRow(); });
        return;
    }
    FPlacement->Restore();
}

void TfrmEditSendJob::closeEvent(QCloseEvent* Event)
{
    FPlacement->Save();
    QWidget::closeEvent(Event);
}

void TfrmEditSendJob::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    FToolBarRectangle->setGeometry(0, 0, width(), 72);
    if (FToolBar)
        FToolBar->OnResize(width() - 104);
    // Starts 20 pixels below the toolbar and ends 20 above the lower edge: at a height of 600 it
    // begins at 92, is 488 high and ends at 580. The lower limit of 100 keeps the size from
    // turning negative in a tiny window.
    FScrollBox->setGeometry(10, 72 + 20, std::max(100, width() - 20), std::max(100, height() - 72 - 40));
}

// Builds the whole form anew from the row, at the start and again when the job type changes. The
// new content is filled completely before the scroll area gets it.
void TfrmEditSendJob::BuildView()
{
    // Both maps hold plain pointers to the controls that are about to be replaced, so they are
    // emptied before anything new is entered.
    FFlags.clear();
    FEdits.clear();
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, Qt::white);
    content->setPalette(palette);
    // Wide enough for the order frame with 10 pixels on either side (10 + 1071 + 10) and 10 below
    // it.
    content->resize(1091, 166 + 470 + 10);
    // The old controls may be inside one of their own handlers.
    if (QWidget* old = FScrollBox->takeWidget()) {
        // takeWidget hands the old content back to this code, which has to delete it. It is hidden
        // at once because deleteLater waits for the event loop.
        old->hide();
        old->deleteLater();
    }
    FContent = content;
    FAuftragRectangle = nullptr;
    TSendJob* job = Job();
    if (job) {
        BuildHeader(*job);
        BuildOrderSection(*job);
        ApplyEditable(*job);
    }
    FScrollBox->setWidget(content);
}

// Creates the two upper rows: lists that can be changed, and edits that only show what the row
// holds. The lists are filled as far as their tables are there.
void TfrmEditSendJob::BuildHeader(TSendJob& Job)
{
    QWidget* c = FContent;
    const auto label = [&](const QString& Text, int X, int Y) {
        MyControlsUtils::CreateLabel(c, Text, X + 6, Y, 0, Verdana, 14, FMXDefines::TextColor);
    };
    const auto combo = [&](const QString& Caption, int X, int Y, int Width, int ListHeight) {
        // The caption stands 18 pixels above its list. For the second row that is 92 - 18 = 74,
        // the height the read-only edits use for theirs.
        label(Caption, X, Y - 18);
        auto* panel = new TComboPanel(c, c, X, Y, Width, ListHeight, 27, {}, 16, false, true, 0xFFFFFFFF,
                                      0xFFF0FFFF, 0xFFC0C0C0);
        // All the lists share ComboChosen, which tells them apart by the sender's pointer.
        connect(panel, &TComboPanel::ItemClicked, this,
                [this](TComboPanel* Sender, QListWidgetItem*) { ComboChosen(Sender); });
        // Typing into a combo's edit opens its list to choose from.
        connect(panel, &TComboPanel::EditChanged, this,
                [](TComboPanel* Sender) { Sender->SetExpanded(true); });
        return panel;
    };
    const auto readOnly = [&](const QString& Caption, int X, int Width, const QString& Text,
                              Qt::Alignment Align = Qt::AlignLeft) {
        label(Caption, X, 74);
        TEditEx* edit =
            MyControlsUtils::CreateRoundedEdit(c, Text, X, 92, Width, 27, Calibri, 16, 0xFF000000, false,
                                               Align, {}, {}, false, true, true, 0xFFC0C0C0);
        // Puts the caret at the start, so that a text too long for the edit shows its beginning.
        edit->setCursorPosition(0);
        return edit;
    };

    FComboMandant = combo(QStringLiteral("Mandant"), 10, 18, 200, 100);
    FComboUser = combo(QStringLiteral("Behandler"), 220, 18, 200, 100);
    FComboPatient = combo(QStringLiteral("Patient"), 430, 18, 300, 100);
    FComboTeilnehmer = combo(QStringLiteral("Empfänger"), 740, 18, 260, 60);
    if (FParts.Mandanten) {
        // The practice in the job also decides which doctors are offered in the next list.
        FillManagerUtils::UpdateMandantenInCombo(FComboMandant, *FParts.Mandanten, Job.MandantenID());
        FillManagerUtils::UpdateUserInCombo(FComboUser, FParts.Mandanten->MandantOfID(Job.MandantenID()),
                                            Job.UserID());
    }
    if (FParts.Patienten)
        FillManagerUtils::UpdatePatientenInCombo(FComboPatient, *FParts.Patienten, Job.PatientenID());
    if (FParts.Teilnehmers)
        FillManagerUtils::UpdateTeilnehmerInCombo(FComboTeilnehmer, *FParts.Teilnehmers, Job.TeilnehmerID());

    FComboFormularTyp = combo(QStringLiteral("Formular"), 10, 92, 100, 100);
    FillManagerUtils::UpdateLaborFormulareInCombo(FComboFormularTyp, Job.Laborauftrag()->FormularTyp());
    FComboSendJobType = combo(QStringLiteral("Auftragsart"), 120, 92, 200, 100);
    FillManagerUtils::UpdateSendJobTypesInCombo(FComboSendJobType, Job.SendJobType());
    FEditAuftragsnummer =
        readOnly(QStringLiteral("Auftrags-Nummer"), 330, 140, AnsiText(Job.Auftragsnummer()));
    FEditErstellt = readOnly(QStringLiteral("Erstellt am"), 480, 140,
                             DateTimeUtils::DateTimeToText(DateTimePattern, Job.Created()));
    FEditVersendet = readOnly(QStringLiteral("Versendet am"), 630, 140,
                              DateTimeUtils::DateTimeToText(DateTimePattern, Job.Sendet()));
    FEditSendeversuche = readOnly(QStringLiteral("Sendeversuche"), 780, 120,
                                  QString::number(Job.SendAttempts()), Qt::AlignRight);
    // Wide enough for "automatisch" with the edit's rounded margins.
    FEditModus = readOnly(QStringLiteral("Modus"), 910, 100, Defines::CreateModeToString(Job.CreateMode()));
}

// Draws the heading and the frame for each job type, but fills the frame only for a laboratory
// order.
void TfrmEditSendJob::BuildOrderSection(TSendJob& Job)
{
    FSectionHeading = MyControlsUtils::CreateLabel(FContent, AnsiText(SendJobTypeToString(Job.SendJobType())),
                                                   16, 148, 200, Verdana, 14, FMXDefines::TextColor);
    auto* frame = new QWidget(FContent);
    frame->setObjectName(QStringLiteral("AuftragRectangle"));
    frame->setGeometry(10, 166, 1071, 470);
    frame->setStyleSheet(QStringLiteral(
        "#AuftragRectangle { background: white; border: 1px solid #c0c0c0; border-radius: 5px; }"));
    FAuftragRectangle = frame;
    // For other types the frame stays empty, and so do FFlags and FEdits. UpdateFromRow relies on
    // this: its loop over the flags does nothing then, and EditOf gives nullptr, which is skipped
    // there.
    if (Job.SendJobType() != SendJobTypeLaborauftrag)
        return;
    const TLaborauftrag& auftrag = *Job.Laborauftrag();
    // Creates one check box and enters it in FFlags. The order is captured by reference, but only
    // to read the first state; the click handler holds nothing but the window, so it does not
    // depend on a row that may be gone by then.
    const auto box = [&](const TGridEntry& e, int Width) {
        QCheckBox* b = MyControlsUtils::CreateCheckBox(
            frame, QString::fromUtf8(e.Caption), e.X, e.Y, Width, 26, FlagValue(auftrag, e.Flag), Verdana, 14,
            0xFF000000, [this](QCheckBox* Sender) { FlagChanged(Sender); });
        b->setObjectName(ControlName(e.Flag));
        // FlagChanged reads the flag's name from this property, since the object name may be a
        // shortened one.
        b->setProperty("Flag", QByteArray(e.Flag));
        FFlags.insert(QByteArray(e.Flag), b);
    };
    for (const TGridEntry& e : Flags)
        box(e, FlagWidth(e.Flag));

    struct TField
    {
        const char* Caption;
        const char* Property;
        int Width;
        QString Text;
    };
    const TField fields[] = {
        {"Knappschaftskennz.", "KnappschaftsKennziffer", 200, AnsiText(auftrag.KnappschaftsKennziffer())},
        {"SSW", "SSW", 70, AnsiText(auftrag.SSW())},
        {"Zusätzliche Angaben zur Untersuchung", "ZusätzlicheAngabenZuUntersuchung", 300,
         AnsiText(auftrag.ZusätzlicheAngabenZuUntersuchung())},
        {"Abnahmedatum", "AbnahmeDatum", 120, DateTimeUtils::DateTimeToText({}, auftrag.AbnahmeDatum())},
        {"Abnahmezeit", "AbnahmeZeit", 120,
         DateFormat::FormatDateTime(QStringLiteral("hh:nn"), auftrag.AbnahmeZeit())},
    };
    int x = 10;
    for (const TField& f : fields) {
        TEditEx* edit = MyControlsUtils::CreateCaptionEdit(
            frame, x, 56, f.Width, QString::fromUtf8(f.Caption), f.Text, FMXDefines::TextColor, Qt::AlignLeft,
            false, nullptr, [this](TEditEx* Sender) { EditChanged(Sender); },
            [this](TEditEx* Sender) { EditChanged(Sender); }, QString::fromUtf8(f.Property));
        // Named, so that the field can carry a mark.
        edit->setObjectName(QStringLiteral("Edit") + QString::fromUtf8(f.Property));
        // The key is the property name, by which EditOf finds the edit again. EditChanged compares
        // the same name when it picks the setter.
        FEdits.insert(QByteArray(f.Property), edit);
    }

    for (const TGridEntry& e : Grid) {
        // The last column may use the frame's width: its longest caption
        // needs it in the substitute fonts.
        if (e.Flag) {
            // The last column starts at 810, and 810 + 255 = 1065 still lies inside the frame's
            // 1071. The other columns have just the 200 pixels to the next one.
            box(e, e.X == 810 ? 255 : 200);
        } else {
            QLabel* heading = MyControlsUtils::CreateLabel(frame, QString::fromUtf8(e.Caption), e.X, e.Y, 200,
                                                           Verdana, 14, HeadingBlue);
            // A heading stays inside its column: the substitute font runs
            // wider than the one the layout was made for.
            QFont font = heading->font();
            // Shrinks pixel by pixel until the text needs at most 196 of the label's 200, but not
            // below 10. From 14 that makes four steps at most, so the loop ends even for a caption
            // that never fits.
            while (font.pixelSize() > 10 && QFontMetrics(font).horizontalAdvance(heading->text()) > 196) {
                font.setPixelSize(font.pixelSize() - 1);
                heading->setFont(font);
            }
        }
    }
}

// Gives nullptr for an unknown flag, and for every flag while the job is no laboratory order.
QCheckBox* TfrmEditSendJob::CheckBoxOf(const QByteArray& Flag) const
{
    return FFlags.value(Flag, nullptr);
}

TEditEx* TfrmEditSendJob::EditOf(const QByteArray& Property) const
{
    return FEdits.value(Property, nullptr);
}

// Called after each build, when the gate changes and when the row was refreshed. The read-only
// edits need no switching.
void TfrmEditSendJob::ApplyEditable(const TSendJob& Job)
{
    // A job on its way belongs to the service until it is sent; without the
    // service no change would reach it.
    const bool editable = Editable(Job);
    for (TComboPanel* combo :
         {FComboMandant, FComboUser, FComboPatient, FComboTeilnehmer, FComboSendJobType, FComboFormularTyp})
        if (combo)
            combo->setEnabled(editable);
    if (FAuftragRectangle)
        FAuftragRectangle->setEnabled(editable);
    if (FButtonVersenden)
        FButtonVersenden->setEnabled(editable);
}

// Brings the controls up to date without disturbing the operator: a focused edit and an open list
// are left as they are.
void TfrmEditSendJob::UpdateFromRow()
{
    if (FGone)
        return;
    TSendJob* job = Job();
    if (!job) {
        // Set before the message, because its event loop may deliver further hub signals. Each of
        // them would find the row missing and report it once more.
        FGone = true;
        Message(QStringLiteral("Der Auftrag wurde gelöscht!"));
        close();
        return;
    }
    // Skips a missing edit, one that has the focus and one that already shows the text. Typing is
    // thus not overwritten, and the caret does not jump for nothing.
    const auto set = [](TEditEx* Edit, const QString& Text) {
        if (Edit && !Edit->hasFocus() && Edit->text() != Text)
            MyControlsUtils::SetEditText(Edit, Text);
    };
    set(FEditAuftragsnummer, AnsiText(job->Auftragsnummer()));
    set(FEditVersendet, DateTimeUtils::DateTimeToText(DateTimePattern, job->Sendet()));
    set(FEditSendeversuche, QString::number(job->SendAttempts()));
    // A changed type rebuilds the form section; flags and fields follow the row.
    if (FComboSendJobType && FComboSendJobType->GetID() != QByteArray::number(int(job->SendJobType()))) {
        // The list's identifier is the type as a decimal number. After the operator's own choice
        // it already equals the row's type, so only a change from outside leads here.
        BuildView();
    } else {
        for (auto it = FFlags.cbegin(); it != FFlags.cend(); ++it)
            MyControlsUtils::SetChecked(it.value(), FlagValue(*job->Laborauftrag(), it.key()));
        const TLaborauftrag& a = *job->Laborauftrag();
        set(EditOf("KnappschaftsKennziffer"), AnsiText(a.KnappschaftsKennziffer()));
        set(EditOf("SSW"), AnsiText(a.SSW()));
        set(EditOf("ZusätzlicheAngabenZuUntersuchung"), AnsiText(a.ZusätzlicheAngabenZuUntersuchung()));
        // Sets a selection only when it differs and the list is closed; otherwise the entry would
        // change under the operator's hand.
        const auto selectIfIdle = [](TComboPanel* Combo, const QByteArray& ID) {
            if (Combo && !Combo->Expanded() && Combo->GetID() != ID)
                Combo->SetID(ID);
        };
        selectIfIdle(FComboMandant, job->MandantenID());
        selectIfIdle(FComboUser, job->UserID());
        selectIfIdle(FComboPatient, job->PatientenID());
        selectIfIdle(FComboTeilnehmer, job->TeilnehmerID());
        ApplyEditable(*job);
    }
    UpdateCaption();
}

// Takes over the choice from any of the lists. The row is looked up afresh and must be editable at
// this moment, as the gate or the job may have changed while the list was open.
void TfrmEditSendJob::ComboChosen(TComboPanel* Combo)
{
    Combo->SetExpanded(false);
    TSendJob* job = Job();
    if (!job || !Editable(*job) || !Combo->Selected())
        return;
    const QByteArray id = Combo->GetID();
    if (Combo == FComboMandant) {
        TMandant* mandant = FParts.Mandanten ? FParts.Mandanten->MandantOfID(id) : nullptr;
        if (mandant && ChoosePractice(*job, *mandant)) {
            // The practice is announced here, before Changed raises the event for the job at the
            // end.
            if (MyEventHandler)
                MyEventHandler->UpdateMandantenAuftragsnummer(this, mandant);
            // The doctors of the new practice, none chosen yet.
            FillManagerUtils::UpdateUserInCombo(FComboUser, mandant, job->UserID());
            // The number is read from the job again, since it may be another one after the change
            // of practice.
            MyControlsUtils::SetEditText(FEditAuftragsnummer, AnsiText(job->Auftragsnummer()));
        }
    } else if (Combo == FComboUser) {
        if (TUser* user = FParts.Mandanten ? FParts.Mandanten->UserOfID(id) : nullptr) {
            // The job keeps the doctor twice, as row identifier and as LANR, and both have to
            // change together.
            job->SetUserID(user->ID());
            job->SetLANR(user->LANR());
        }
    } else if (Combo == FComboPatient) {
        if (TPatient* patient = FParts.Patienten ? FParts.Patienten->PatientOfID(id) : nullptr)
            job->SetPatientenID(patient->ID());
    } else if (Combo == FComboTeilnehmer) {
        if (TTeilnehmer* teilnehmer = FParts.Teilnehmers ? FParts.Teilnehmers->TeilnehmerOfID(id) : nullptr)
            job->SetTeilnehmerID(teilnehmer->ID());
    } else if (Combo == FComboSendJobType) {
        bool ok = false;
        const int type = id.toInt(&ok);
        // The text is checked for being a number within the known range before the cast, so no
        // value outside it gets into the row as a job type.
        if (ok && type >= SendJobTypeLaborauftrag && type <= SendJobTypeBefundAnfrage) {
            job->SetSendJobType(TSendJobType(type));
            // Rebuilt once this click is over: the section appears or goes.
            QTimer::singleShot(0, this, [this] { BuildView(); });
        }
    }
    Changed(*job);
    UpdateCaption();
}

// Serves all the check boxes: the name stored in the box leads to the field, which is written as 1
// or 0.
void TfrmEditSendJob::FlagChanged(QCheckBox* Box)
{
    TSendJob* job = Job();
    if (!job || !Editable(*job))
        return;
    if (const TFieldInfo* field = FlagField(Box->property("Flag").toByteArray()))
        field->Accessor().SetOrd(*job->Laborauftrag(), Box->isChecked() ? 1 : 0);
    Changed(*job);
}

// The edit's tag says which property it stands for; the setter is chosen by comparing its UTF-8
// bytes. Texts are stored in ANSI, date and time as numbers.
void TfrmEditSendJob::EditChanged(TEditEx* Edit)
{
    TSendJob* job = Job();
    if (!job || !Editable(*job))
        return;
    TLaborauftrag& a = *job->Laborauftrag();
    const QByteArray property = Edit->TagString.toUtf8();
    const QString text = Edit->text();
    if (property == "KnappschaftsKennziffer")
        a.SetKnappschaftsKennziffer(CodePage::UnicodeToAnsi(text));
    else if (property == "SSW")
        a.SetSSW(CodePage::UnicodeToAnsi(text));
    else if (property == "ZusätzlicheAngabenZuUntersuchung")
        a.SetZusätzlicheAngabenZuUntersuchung(CodePage::UnicodeToAnsi(text));
    else if (property == "AbnahmeDatum")
        a.SetAbnahmeDatum(DateTimeUtils::TextToDateDef(text));
    else if (property == "AbnahmeZeit")
        a.SetAbnahmeZeit(ParseTime(text));
    Changed(*job);
}

// The last step of each change. The copy comes first, so that the job goes out with an order that
// matches its current patient and number.
void TfrmEditSendJob::Changed(TSendJob& Job)
{
    CopyStammdatenToLaborauftrag(Job);
    if (MyEventHandler)
        MyEventHandler->UpdateSendJob(this, &Job, false);
}

// The order holds its own copy of the patient's data, so it has to be renewed whenever the job
// changes and once more before sending. Number and date are set in any case; without a patient the
// method stops there and the patient fields keep their contents.
void TfrmEditSendJob::CopyStammdatenToLaborauftrag(TSendJob& Job)
{
    TLaborauftrag& a = *Job.Laborauftrag();
    a.SetAuftragsnummer(Job.Auftragsnummer());
    // Keeps the day and drops the time of day: 45000.75 becomes 45000.
    a.SetAuftragsdatum(std::floor(Job.Created()));
    const TPatient* p = FParts.Patienten ? FParts.Patienten->PatientOfID(Job.PatientenID()) : nullptr;
    if (!p)
        return;
    a.SetKrankenkasse(p->Krankenkasse());
    a.SetKostenträgerkennung(p->Kostenträgerkennung());
    a.SetTitel(p->Titel());
    a.SetNachname(p->Nachname());
    a.SetVorname(p->Vorname());
    a.SetGeburtsdatum(p->Geburtsdatum());
    a.SetGeschlecht(p->Geschlecht());
    a.SetStrasse(p->Strasse());
    a.SetPlz(p->Plz());
    a.SetOrt(p->Ort());
    a.SetVersichertenNummer(p->VersichertenNummer());
    a.SetBSNR(p->BSNR());
    a.SetLANR(p->LANR());
}

// The checks run from the job itself to the connection, and each one that fails ends the method
// before anything is sent. CanEdit is asked here instead of Editable, so that a missing connection
// gets its own message further down.
void TfrmEditSendJob::Versenden()
{
    TSendJob* job = Job();
    if (!job || !CanEdit(*job))
        return;
    // An empty text means that nothing speaks against sending; otherwise it is the reason to show.
    if (const QString refusal = SendRefusal(*job); !refusal.isEmpty()) {
        Message(refusal);
        return;
    }
    // A value up to 1.0, such as 0, counts as "not sent yet" and passes without a question. For a
    // later date the operator has to confirm.
    if (job->Sendet() > 1.0) {
        const QString question = QStringLiteral("Dieser Auftrag wurde bereits am \r\n") +
                                 DateTimeUtils::DateTimeToText(DateTimePattern, job->Sendet()) +
                                 QStringLiteral("\r\nversendet\r\nJetzt nochmal versenden?");
        // Without a question service there is no consent, so a job already sent is not sent again.
        if (!FParts.Questions || !FParts.Questions->Confirmed(this, question))
            return;
        // The question ran the event loop: the row may have gone or moved on.
        job = Job();
        if (!job || !CanEdit(*job))
            return;
    }
    // Asked after the question, because the connection may have been lost while it was open.
    if (!FParts.Connector || !FParts.Connector->LoggedIn()) {
        Message(NichtVerbunden);
        return;
    }
    // Patient data may have been edited since the last change to this job, so the order gets the
    // present state before it leaves.
    CopyStammdatenToLaborauftrag(*job);
    if (MyEventHandler)
        MyEventHandler->SendJobAction(this, job, VersandStatusAnstoßen);
    Message(QStringLiteral("Der Versand wurde beauftragt"));
    close();
}
