#include "client/ui/FontsUtils.h"

#include "core/ProtocolUtils.h"

#include <QFontDatabase>

namespace FontsUtils {

// Carlito is metrically compatible with Calibri; DejaVu Sans comes from the
// same design as Verdana and keeps its wide, open letters.
const TFontSubstitute FontSubstitutes[2] = {{"Calibri", "Carlito"}, {"Verdana", "DejaVu Sans"}};

void InstallFontSubstitutes()
{
    const QStringList installed = QFontDatabase::families();
    for (const TFontSubstitute& s : FontSubstitutes) {
        const QString family = QString::fromLatin1(s.Family);
        const QString font = QString::fromLatin1(s.Installed);
        if (installed.contains(family))
            continue;
        if (!installed.contains(font) && ProtocolManager)
            ProtocolManager->SendToMainThread(
                ptError, QStringLiteral("FontsUtils.InstallFontSubstitutes... Schrift ") + font +
                             QStringLiteral(" für ") + family + QStringLiteral(" ist nicht installiert!"));
        QFont::insertSubstitution(family, font);
    }
}

QFont MakeFont(const QString& Family, int PixelSize, bool Bold)
{
    QFont font(Family.isEmpty() ? QStringLiteral("Calibri") : Family);
    font.setPixelSize(qMax(1, PixelSize));
    font.setBold(Bold);
    return font;
}

} // namespace FontsUtils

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
    Changed = false;
}

void TFontItem::SetWeight(qint32 Value)
{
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

void TFontItem::SetStyle(bool Bold, bool Italic, bool UnderLine)
{
    FItalic = Italic ? 1 : 0;
    FUnderLine = UnderLine ? 1 : 0;
    FWeight = Bold ? BoldWeight : NormalWeight;
}

QFont TFontItem::ToFont() const
{
    QFont font(QString::fromLatin1(FFontName));
    font.setPointSize(qMax(1, FSize));
    font.setItalic(FItalic != 0);
    font.setUnderline(FUnderLine != 0);
    font.setStrikeOut(FStrikeOut != 0);
    font.setBold(Bold());
    return font;
}

QByteArray TFontItem::DisplayText() const
{
    return FFontName + " (" + QByteArray::number(FSize) + ")";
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

void TApplicationFonts::SetFontItem(TFontItem& Item, const QByteArray& Name, qint32 Size, qint32 Weight)
{
    Item.SetForeColor(0);
    Item.SetBackColor(0xFFFFFF);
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

void TApplicationFonts::OverwriteWithNewDesign()
{
    SetFontItem(TvRowFont, "Calibri", 12, TFontItem::NormalWeight);
    SetFontItem(TvHeaderFont, "Calibri", 12, TFontItem::NormalWeight);
}
