/*
 * Turns stored font descriptions into what the client draws with: Qt fonts, painter settings,
 * drawing flags and the list fonts of the tree layouts. Changes travel upwards through OnChange,
 * from a layout format to its font item, from the item to the font set, and from there to
 * HandTreeFonts, which renews the copies the trees use. Code that writes the fields directly skips
 * this chain unless it calls Change itself. A successful MakeFont has to be paired with
 * DestroyFont while the painter still exists, and ApplicationFonts is null outside the span
 * between its create and free functions.
 */
#include "client/ui/FontsUtils.h"

#include "core/ProtocolUtils.h"
#include "core/TreeLayout.h"
#include "platform/CodePage.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QPainter>

#include <cmath>
#include <utility>

namespace FontsUtils {

// Carlito is metrically compatible with Calibri; DejaVu Sans comes from the
// same design as Verdana and keeps its wide, open letters.
const TFontSubstitute FontSubstitutes[2] = {{"Calibri", "Carlito"}, {"Verdana", "DejaVu Sans"}};

void InstallFontSubstitutes()
{
    // The font database needs the application object, so this has to run after QApplication is
    // constructed.
    const QStringList installed = QFontDatabase::families();
    for (const TFontSubstitute& s : FontSubstitutes) {
        const QString family = QString::fromLatin1(s.Family);
        const QString font = QString::fromLatin1(s.Installed);
        // A family that is really installed is used as it is; the mapping only fills a gap.
        if (installed.contains(family))
            continue;
        if (!installed.contains(font) && ProtocolManager)
            ProtocolManager->SendToMainThread(
                ptError, QStringLiteral("FontsUtils.InstallFontSubstitutes... Schrift ") + font +
                             QStringLiteral(" für ") + family + QStringLiteral(" ist nicht installiert!"));
        // Registered even if the substitute was just reported missing. Without a ProtocolManager
        // the same happens without a report.
        QFont::insertSubstitution(family, font);
    }
}

QFont MakeFont(const QString& Family, int PixelSize, bool Bold)
{
    QFont font(Family.isEmpty() ? QStringLiteral("Calibri") : Family);
    // Qt refuses pixel sizes of 0 or less, so a size computed down to nothing becomes 1.
    font.setPixelSize(qMax(1, PixelSize));
    font.setBold(Bold);
    return font;
}

namespace {

TFontChooser& Chooser()
{
    // Created on first use, so a chooser can be set at any point of the start-up without depending
    // on the order of static objects.
    static TFontChooser chooser;
    return chooser;
}

} // namespace

// An empty function brings Qt's dialog back, because ChooseFont tests whether a chooser is set.
void SetFontChooser(TFontChooser Value)
{
    Chooser() = std::move(Value);
}

std::optional<QFont> ChooseFont(QWidget* Parent, const QFont& Initial)
{
    if (Chooser())
        return Chooser()(Parent, Initial);
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, Initial, Parent);
    return ok ? std::optional<QFont>(font) : std::nullopt;
}

} // namespace FontsUtils

// Ties each property name to its getter and setter. Format has no field of its own: it is the
// seven others packed into one word, and setting it overwrites them.
QUORVEX_FIELDS(TDrawTextFormat)
{
    return {
        Field("HAllign", &TDrawTextFormat::HAllign, &TDrawTextFormat::SetHAllign),
        Field("VAllign", &TDrawTextFormat::VAllign, &TDrawTextFormat::SetVAllign),
        Field("LineStyle", &TDrawTextFormat::LineStyle, &TDrawTextFormat::SetLineStyle),
        Field("WordEllipsis", &TDrawTextFormat::WordEllipsis, &TDrawTextFormat::SetWordEllipsis),
        Field("ExpandTabs", &TDrawTextFormat::ExpandTabs, &TDrawTextFormat::SetExpandTabs),
        Field("TabStop", &TDrawTextFormat::TabStop, &TDrawTextFormat::SetTabStop),
        Field("NoClip", &TDrawTextFormat::NoClip, &TDrawTextFormat::SetNoClip),
        Field("Format", &TDrawTextFormat::Format, &TDrawTextFormat::SetFormat),
    };
}

TDrawTextFormat::TDrawTextFormat()
{
    Changed = false;
}

// Left and top have no bit and show as the absence of the others. A new object gives 0x40020:
// single line (0x20) and word ellipsis (0x40000).
quint32 TDrawTextFormat::Format() const
{
    quint32 flags = 0;
    if (FHAllign == dtRight)
        flags |= FlagRight;
    else if (FHAllign == dtHCenter)
        flags |= FlagHCenter;
    if (FVAllign == dtBottom)
        flags |= FlagBottom;
    else if (FVAllign == dtVCenter)
        flags |= FlagVCenter;
    flags |= FLineStyle == dtWordBreak ? FlagWordBreak : FlagSingleLine;
    if (FWordEllipsis)
        flags |= FlagWordEllipsis;
    if (FExpandTabs)
        flags |= FlagExpandTabs;
    if (FTabStop)
        flags |= FlagTabStop;
    if (FNoClip)
        flags |= FlagNoClip;
    return flags;
}

// The order of the tests makes the precedence, since a later match overwrites an earlier one: 0x3
// carries both horizontal bits and ends as dtRight. The word 0x25 gives centred both ways on a
// single line, with the ellipsis off.
void TDrawTextFormat::SetFormat(quint32 Value)
{
    FHAllign = dtLeft;
    if (Value & FlagHCenter)
        FHAllign = dtHCenter;
    if (Value & FlagRight)
        FHAllign = dtRight;
    FVAllign = dtTop;
    if (Value & FlagVCenter)
        FVAllign = dtVCenter;
    if (Value & FlagBottom)
        FVAllign = dtBottom;
    // The line style is not reset first, unlike the alignments: a word with neither bit, such as
    // 0x1, keeps the current style.
    if (Value & FlagSingleLine)
        FLineStyle = dtSingleLine;
    if (Value & FlagWordBreak)
        FLineStyle = dtWordBreak;
    FWordEllipsis = Value & FlagWordEllipsis;
    FExpandTabs = Value & FlagExpandTabs;
    FTabStop = Value & FlagTabStop;
    FNoClip = Value & FlagNoClip;
}

int TDrawTextFormat::QtFlags() const
{
    int flags = FHAllign == dtRight     ? Qt::AlignRight
                : FHAllign == dtHCenter ? Qt::AlignHCenter
                                        : Qt::AlignLeft;
    flags |= FVAllign == dtBottom ? Qt::AlignBottom : FVAllign == dtVCenter ? Qt::AlignVCenter : Qt::AlignTop;
    // With TextSingleLine Qt treats line breaks in the text as spaces, so only dtWordBreak can
    // yield several lines.
    flags |= FLineStyle == dtWordBreak ? Qt::TextWordWrap : Qt::TextSingleLine;
    if (FExpandTabs)
        flags |= Qt::TextExpandTabs;
    if (FNoClip)
        flags |= Qt::TextDontClip;
    return flags;
}

QUORVEX_FIELDS(TFontItem)
{
    return {
        Field("ForeColor", &TFontItem::ForeColor, &TFontItem::SetForeColor),
        Field("BackColor", &TFontItem::BackColor, &TFontItem::SetBackColor),
        Field("Size", &TFontItem::Size, &TFontItem::SetSize),
        Field("Weight", &TFontItem::Weight, &TFontItem::SetWeight),
        Field("Escapement", &TFontItem::Escapement, &TFontItem::SetEscapement),
        Field("Italic", &TFontItem::Italic, &TFontItem::SetItalic),
        Field("UnderLine", &TFontItem::UnderLine, &TFontItem::SetUnderLine),
        Field("StrikeOut", &TFontItem::StrikeOut, &TFontItem::SetStrikeOut),
        Field("FontName", &TFontItem::FontName, &TFontItem::SetFontName),
        Field("Transparent", &TFontItem::Transparent, &TFontItem::SetTransparent),
        Field("TextCharacterExtra", &TFontItem::TextCharacterExtra, &TFontItem::SetTextCharacterExtra),
    };
}

TFontItem::TFontItem()
{
    // A change of a layout flag is a change of the font item.
    Format.OnChange = [this](TPersistent* Sender) { OnChanged(Sender); };
    Changed = false;
}

void TFontItem::SetWeight(qint32 Value)
{
    // TApplicationFonts relies on this refusal: it passes 0 for ButtonFont to leave the weight
    // alone. Clamping to 50 instead would reset that font.
    if (Value >= 50 && Value <= 2000)
        SetField(FWeight, Value);
}

void TFontItem::SetItalic(quint8 Value)
{
    if (Value <= 1)
        SetField(FItalic, Value);
}

void TFontItem::SetUnderLine(quint8 Value)
{
    if (Value <= 1)
        SetField(FUnderLine, Value);
}

void TFontItem::SetStrikeOut(quint8 Value)
{
    if (Value <= 1)
        SetField(FStrikeOut, Value);
}

// Replaces the weight by one of two values, so intermediate ones are lost: 400 counts as bold,
// being above 50, and becomes 700 when it is passed back as bold.
void TFontItem::SetStyle(bool Bold, bool Italic, bool UnderLine)
{
    FItalic = Italic ? 1 : 0;
    FUnderLine = UnderLine ? 1 : 0;
    FWeight = Bold ? BoldWeight : NormalWeight;
}

// Takes the size as points, whereas MakeFont below uses the same number as pixels, so the two
// results differ in height. The weight is reduced to bold or not bold.
QFont TFontItem::ToFont() const
{
    QFont font(CodePage::AnsiToUnicode(FFontName));
    font.setPointSize(qMax(1, FSize));
    font.setItalic(FItalic != 0);
    font.setUnderline(FUnderLine != 0);
    font.setStrikeOut(FStrikeOut != 0);
    font.setBold(Bold());
    return font;
}

bool TFontItem::OpenDialog(QWidget* Parent)
{
    const std::optional<QFont> font = FontsUtils::ChooseFont(Parent, ToFont());
    if (!font)
        return false;
    FFontName = CodePage::UnicodeToAnsi(font->family());
    // Qt reports -1 for a font whose size was set in pixels; the former size then stays.
    if (font->pointSize() > 0)
        FSize = font->pointSize();
    FItalic = font->italic() ? 1 : 0;
    FUnderLine = font->underline() ? 1 : 0;
    FStrikeOut = font->strikeOut() ? 1 : 0;
    FWeight = font->bold() ? BoldWeight : NormalWeight;
    // The fields above were written directly, so this one call reports the whole choice as a
    // single change.
    Change();
    return true;
}

namespace {

// A colour word of the font items: blue, green and red from the top down.
QColor FromColorRef(qint32 Value)
{
    // The lowest byte is red: 0x0000FF is pure red and 0xFF0000 pure blue.
    return QColor(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF);
}

} // namespace

// Saves the painter's state before changing it, so whatever the caller sets on the painter before
// DestroyFont is undone as well. The checks come before the save: a call that returns false has
// stored nothing and must not be followed by its own DestroyFont, which would unwind the outer
// call. A nested call has to use the same painter, as there is only one FPainter.
bool TFontItem::MakeFont(QPainter* Painter, double XStretch, double YStretch, bool ToPrinter, double PrintFac)
{
    Q_UNUSED(YStretch);
    if (!Painter)
        return false;
    if (FMakeFontCounter >= 2) {
        QApplication::beep();
        return false;
    }
    // Each call keeps what it found, so nested calls unwind in order.
    if (FMakeFontCounter == 1 && FPainter != Painter)
        return false;
    ++FMakeFontCounter;
    FPainter = Painter;
    Painter->save();
    // Rounded here and again after the stretch: size 9 with PrintFac 1.5 gives 14, and XStretch
    // 1.5 then gives 21 pixels, where a single rounding would give 20.
    const int size = ToPrinter ? int(std::lround(FSize * PrintFac)) : FSize;
    // An escapement of 900 turns the painter by -90 degrees on the screen and by +90 for the
    // printer. The turn is about the painter's current origin, so the caller's coordinates turn
    // with it.
    const int escapement = ToPrinter ? -FEscapement : FEscapement;
    QFont font(CodePage::AnsiToUnicode(FFontName));
    font.setPixelSize(qMax(1, int(std::lround(size * XStretch))));
    // SetWeight admits values up to 2000, but Qt's scale ends at 1000, so 2000 is drawn as 1000.
    font.setWeight(QFont::Weight(qBound(1, int(FWeight), 1000)));
    font.setItalic(FItalic != 0);
    font.setUnderline(FUnderLine != 0);
    font.setStrikeOut(FStrikeOut != 0);
    Painter->setFont(font);
    Painter->setPen(FromColorRef(FForeColor));
    Painter->setBackground(FromColorRef(FBackColor));
    Painter->setBackgroundMode(FTransparent ? Qt::TransparentMode : Qt::OpaqueMode);
    // Tenths of a degree, counter-clockwise; the painter turns clockwise.
    if (escapement != 0)
        Painter->rotate(-escapement / 10.0);
    return true;
}

// Undoes the latest MakeFont; without an open one it does nothing. The painter is forgotten only
// at count 0, because an outer call still needs it for its own restore.
void TFontItem::DestroyFont()
{
    if (FMakeFontCounter <= 0 || !FPainter)
        return;
    --FMakeFontCounter;
    FPainter->restore();
    if (FMakeFontCounter == 0)
        FPainter = nullptr;
}

QByteArray TFontItem::DisplayText() const
{
    return FFontName + " (" + QByteArray::number(FSize) + ")";
}

// Bold and underlined gives 1 | 4 = 5. ToTreeFont passes these bits on to the tree layouts
// unchanged.
qint32 TFontItem::Style() const
{
    return (Bold() ? StyleBold : 0) | (FItalic ? StyleItalic : 0) | (FUnderLine ? StyleUnderline : 0);
}

QUORVEX_FIELDS(TApplicationFonts)
{
    return {};
}

TApplicationFonts::TApplicationFonts()
{
    // A change of any font marks the set.
    for (TFontItem* item :
         {&FormularLabelControlsFont, &FormularEditControlsFont, &ToolBarFont, &MultiBarButtonFont,
          &MultiBarCaptionFont, &TvHeaderFont, &TvRowFont, &ButtonFont})
        item->OnChange = [this](TPersistent* Sender) { OnChanged(Sender); };
    Changed = false;
}

TApplicationFonts::~TApplicationFonts() = default;

// Works through the setters, so changes are reported on the way. Transparent, TextCharacterExtra
// and the layout Format are not touched and keep their values.
void TApplicationFonts::SetFontItem(TFontItem& Item, const QByteArray& Name, qint32 Size, qint32 Weight)
{
    Item.SetForeColor(0);
    Item.SetBackColor(0xFFFFFF);
    // Only a negative size is replaced here; Initialisize has already exchanged zeros for its
    // defaults.
    Item.SetSize(Size < 0 ? 8 : Size);
    Item.SetEscapement(0);
    Item.SetItalic(0);
    Item.SetUnderLine(0);
    Item.SetStrikeOut(0);
    Item.SetWeight(Weight);
    Item.SetFontName(Name);
}

void TApplicationFonts::Initialisize(const QByteArray& ListFontName, qint32 ListFontSize,
                                     const QByteArray& FormularLabelFontName, qint32 FormularLabelFontSize,
                                     const QByteArray& FormularEditControlsFontName,
                                     qint32 FormularEditControlsFontSize)
{
    // Name and size are defaulted independently: "Arial" with size 0 gives "Arial" 13 for both
    // list fonts.
    const QByteArray listName = ListFontName.isEmpty() ? QByteArray("Calibri") : ListFontName;
    const qint32 listSize = ListFontSize == 0 ? 13 : ListFontSize;
    const QByteArray labelName =
        FormularLabelFontName.isEmpty() ? QByteArray("Verdana") : FormularLabelFontName;
    const qint32 labelSize = FormularLabelFontSize == 0 ? 10 : FormularLabelFontSize;
    const QByteArray editName =
        FormularEditControlsFontName.isEmpty() ? QByteArray("Verdana") : FormularEditControlsFontName;
    const qint32 editSize = FormularEditControlsFontSize == 0 ? 10 : FormularEditControlsFontSize;

    SetFontItem(FormularLabelControlsFont, labelName, labelSize, TFontItem::NormalWeight);
    SetFontItem(FormularEditControlsFont, editName, editSize, TFontItem::NormalWeight);
    SetFontItem(ToolBarFont, DefaultFontName, DefaultFontSize, TFontItem::NormalWeight);
    SetFontItem(MultiBarButtonFont, DefaultFontName, DefaultFontSize, TFontItem::NormalWeight);
    SetFontItem(MultiBarCaptionFont, DefaultFontName, DefaultFontSize, TFontItem::BoldWeight);
    SetFontItem(TvHeaderFont, listName, listSize, TFontItem::NormalWeight);
    SetFontItem(TvRowFont, listName, listSize, TFontItem::NormalWeight);
    // The button font keeps its weight: 0 is no weight the setter takes.
    SetFontItem(ButtonFont, DefaultFontName, DefaultFontSize, 0);
}

// Label, edit, bar and button fonts stay as they are. On the set made by CreateApplicationFonts,
// these changes also reach the tree layouts through OnChange.
void TApplicationFonts::OverwriteWithNewDesign()
{
    SetFontItem(TvRowFont, "Calibri", 12, TFontItem::NormalWeight);
    SetFontItem(TvHeaderFont, "Calibri", 12, TFontItem::NormalWeight);
}

// Owns the set. It is null before creation and after release, so code that may run then has to
// test it, as HandTreeFonts does.
TApplicationFonts* ApplicationFonts = nullptr;

namespace FontsUtils {

namespace {

// Makes an independent copy, so a later change of the item shows only after another hand-over. A
// ForeColor of 0x0000FF (red) becomes 0xFFFF0000 with full alpha. Strike-out is not carried over,
// as Style has no bit for it.
TTreeFont ToTreeFont(const TFontItem& Item)
{
    TTreeFont font;
    font.Name = CodePage::AnsiToUnicode(Item.FontName());
    font.Size = Item.Size();
    font.Style = Item.Style();
    // The item's word is blue-green-red, the tree's alpha-red-green-blue.
    font.Color = FromColorRef(Item.ForeColor()).rgba();
    return font;
}

TreeLayout::TApplicationTreeFonts& TreeFonts()
{
    // Static because the tree layouts are given its address, which has to outlive every single
    // hand-over.
    static TreeLayout::TApplicationTreeFonts fonts;
    return fonts;
}

void HandTreeFonts()
{
    if (!ApplicationFonts)
        return;
    TreeFonts().TvRowFont = ToTreeFont(ApplicationFonts->TvRowFont);
    TreeFonts().TvHeaderFont = ToTreeFont(ApplicationFonts->TvHeaderFont);
    TreeLayout::SetApplicationTreeFonts(&TreeFonts());
}

} // namespace

void CreateApplicationFonts()
{
    // Makes a repeated call replace the set instead of leaking the old one.
    FreeApplicationFonts();
    ApplicationFonts = new TApplicationFonts;
    ApplicationFonts->Initialisize("Verdana", 10, "Verdana", 10, "Verdana", 10);
    // Connected only after Initialisize, so its many setter calls do not each trigger a hand-over;
    // the call below does it once.
    ApplicationFonts->OnChange = [](TPersistent*) { HandTreeFonts(); };
    HandTreeFonts();
}

void FreeApplicationFonts()
{
    if (!ApplicationFonts)
        return;
    // The tree layouts have to let go of the fonts before the set behind them is deleted.
    TreeLayout::SetApplicationTreeFonts(nullptr);
    // The global is null before the destructor starts, so code reached from there does not find a
    // half-destroyed set.
    delete std::exchange(ApplicationFonts, nullptr);
}

} // namespace FontsUtils
