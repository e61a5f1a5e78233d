#pragma once
// The client's fonts: the families the screens ask for ("Calibri",
// "Verdana") mapped on purpose onto installed fonts of the same metrics, and
// TFontItem, the description of one font of the application's font set.
#include "persistence/StreamClasses.h"

#include <QByteArray>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>

class QPainter;
class QWidget;

namespace FontsUtils {

// The installed family each of the screens' families is drawn with.
struct TFontSubstitute
{
    const char* Family;
    const char* Installed;
};
extern const TFontSubstitute FontSubstitutes[2];

// Maps the screens' families onto the installed ones; a missing installed
// font is reported (texts then fall back to Qt's choice).
void InstallFontSubstitutes();
// A font of the screens: an empty family means "Calibri"; sizes are pixels,
// as the screens were laid out in device-independent pixels.
QFont MakeFont(const QString& Family, int PixelSize, bool Bold = false);

// The font dialog: the chosen font, nothing when the operator cancels. Tests
// put their own chooser in place, so nothing waits on the dialog.
using TFontChooser = std::function<std::optional<QFont>(QWidget* Parent, const QFont& Initial)>;
void SetFontChooser(TFontChooser Chooser);
std::optional<QFont> ChooseFont(QWidget* Parent, const QFont& Initial);

} // namespace FontsUtils

QUORVEX_ENUM(TDrawTextHAllign, dtLeft, dtHCenter, dtRight);
QUORVEX_ENUM(TDrawTextVAllign, dtTop, dtVCenter, dtBottom);
QUORVEX_ENUM(TDrawTextLineStyle, dtSingleLine, dtWordBreak);

// The layout flags of a drawn text. Format is the flag word the font items
// are stored with (the values of the platform's text drawing call); QtFlags
// the same layout for QPainter::drawText.
class TDrawTextFormat : public TStreamableClass
{
    QUORVEX_CLASS(TDrawTextFormat, TStreamableClass);

public:
    static constexpr quint32 FlagHCenter = 0x1;
    static constexpr quint32 FlagRight = 0x2;
    static constexpr quint32 FlagVCenter = 0x4;
    static constexpr quint32 FlagBottom = 0x8;
    static constexpr quint32 FlagWordBreak = 0x10;
    static constexpr quint32 FlagSingleLine = 0x20;
    static constexpr quint32 FlagExpandTabs = 0x40;
    static constexpr quint32 FlagTabStop = 0x80;
    static constexpr quint32 FlagNoClip = 0x100;
    static constexpr quint32 FlagWordEllipsis = 0x40000;

    TDrawTextFormat();

    TDrawTextHAllign HAllign() const { return FHAllign; }
    void SetHAllign(TDrawTextHAllign Value) { SetField(FHAllign, Value); }
    TDrawTextVAllign VAllign() const { return FVAllign; }
    void SetVAllign(TDrawTextVAllign Value) { SetField(FVAllign, Value); }
    TDrawTextLineStyle LineStyle() const { return FLineStyle; }
    void SetLineStyle(TDrawTextLineStyle Value) { SetField(FLineStyle, Value); }
    bool WordEllipsis() const { return FWordEllipsis; }
    void SetWordEllipsis(bool Value) { SetField(FWordEllipsis, Value); }
    bool ExpandTabs() const { return FExpandTabs; }
    void SetExpandTabs(bool Value) { SetField(FExpandTabs, Value); }
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool Value) { SetField(FTabStop, Value); }
    bool NoClip() const { return FNoClip; }
    void SetNoClip(bool Value) { SetField(FNoClip, Value); }

    quint32 Format() const;
    // Decodes a flag word into the fields, without change notification:
    // right wins over centred, bottom over centred, word break over single line.
    void SetFormat(quint32 Value);
    // Alignment and wrapping for QPainter::drawText (ellipsis and tab stops
    // are the caller's: drawText has no flag for them).
    int QtFlags() const;

private:
    TDrawTextHAllign FHAllign = dtLeft;
    TDrawTextVAllign FVAllign = dtTop;
    TDrawTextLineStyle FLineStyle = dtSingleLine;
    bool FWordEllipsis = true;
    bool FExpandTabs = false;
    bool FTabStop = false;
    bool FNoClip = false;
};

class TFontItem : public TStreamableClass
{
    QUORVEX_CLASS(TFontItem, TStreamableClass);

public:
    // The weight from which a font is bold, in every operation alike.
    static constexpr qint32 NormalWeight = 50;
    static constexpr qint32 BoldWeight = 700;
    static bool IsBold(qint32 Weight) { return Weight > NormalWeight; }

    TFontItem();

    qint32 ForeColor() const { return FForeColor; }
    void SetForeColor(qint32 Value) { SetField(FForeColor, Value); }
    qint32 BackColor() const { return FBackColor; }
    void SetBackColor(qint32 Value) { SetField(FBackColor, Value); }
    qint32 Size() const { return FSize; }
    void SetSize(qint32 Value) { SetField(FSize, Value); }
    // 50 to 2000; other values are refused silently.
    qint32 Weight() const { return FWeight; }
    void SetWeight(qint32 Value);
    qint32 Escapement() const { return FEscapement; }
    void SetEscapement(qint32 Value) { SetField(FEscapement, Value); }
    // 0 or 1; other values are refused silently.
    quint8 Italic() const { return FItalic; }
    void SetItalic(quint8 Value);
    quint8 UnderLine() const { return FUnderLine; }
    void SetUnderLine(quint8 Value);
    quint8 StrikeOut() const { return FStrikeOut; }
    void SetStrikeOut(quint8 Value);
    const QByteArray& FontName() const { return FFontName; }
    void SetFontName(const QByteArray& Value) { SetField(FFontName, Value); }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value) { SetField(FTransparent, Value); }
    qint32 TextCharacterExtra() const { return FTextCharacterExtra; }
    void SetTextCharacterExtra(qint32 Value) { SetField(FTextCharacterExtra, Value); }

    bool Bold() const { return IsBold(FWeight); }
    // The style as bits: 1 bold, 2 italic, 4 underline (strike-out is not one).
    static constexpr qint32 StyleBold = 1;
    static constexpr qint32 StyleItalic = 2;
    static constexpr qint32 StyleUnderline = 4;
    qint32 Style() const;
    // Italic, underline and bold as one write (strike-out stays); no change
    // notification.
    void SetStyle(bool Bold, bool Italic, bool UnderLine);
    // The Qt font of this description (size in points).
    QFont ToFont() const;
    // The font dialog with this font; the operator's choice is taken (name,
    // size, italic, underline, strike-out, bold as weight 700 else 50) and
    // reported as a change. False when cancelled. The colour stays: Qt's
    // font dialog has none.
    bool OpenDialog(QWidget* Parent = nullptr);

    // Selects this font into the painter for drawing: the pixel height
    // Size x XStretch (Size x PrintFac with ToPrinter, the angle then
    // mirrored), the text and background colours, an opaque background
    // unless Transparent. At most two nested calls: a third beeps and does
    // nothing (false). DestroyFont puts back what the matching MakeFont found.
    bool MakeFont(QPainter* Painter, double XStretch = 1.0, double YStretch = 1.0, bool ToPrinter = false,
                  double PrintFac = 1.0);
    void DestroyFont();
    int MakeFontCounter() const { return FMakeFontCounter; }

    TDrawTextFormat Format;
    // Name and size, e.g. "Times New Roman (8)".
    QByteArray DisplayText() const;

private:
    qint32 FForeColor = 0;
    qint32 FBackColor = 0xFFFFFF;
    qint32 FSize = 8;
    qint32 FWeight = NormalWeight;
    qint32 FEscapement = 0;
    quint8 FItalic = 0;
    quint8 FUnderLine = 0;
    quint8 FStrikeOut = 0;
    QByteArray FFontName = "Times New Roman";
    bool FTransparent = true;
    qint32 FTextCharacterExtra = 0;
    QPainter* FPainter = nullptr;
    int FMakeFontCounter = 0;
};

// The application's eight named fonts.
class TApplicationFonts : public TStreamableClass
{
    QUORVEX_CLASS(TApplicationFonts, TStreamableClass);

public:
    TApplicationFonts();
    ~TApplicationFonts() override;

    // Empty names and zero sizes take their defaults ("Calibri" 13 for lists,
    // "Verdana" 10 for labels and edits); the main window passes "Verdana"
    // 10 for all three.
    void Initialisize(const QByteArray& ListFontName, qint32 ListFontSize,
                      const QByteArray& FormularLabelFontName, qint32 FormularLabelFontSize,
                      const QByteArray& FormularEditControlsFontName, qint32 FormularEditControlsFontSize);
    // The list fonts in the newer look: "Calibri" 12.
    void OverwriteWithNewDesign();

    // The family and size of the platform's default font in the tool and bar fonts.
    static constexpr const char* DefaultFontName = "Verdana";
    static constexpr qint32 DefaultFontSize = 8;

    TFontItem FormularLabelControlsFont;
    TFontItem FormularEditControlsFont;
    TFontItem ToolBarFont;
    TFontItem MultiBarButtonFont;
    TFontItem MultiBarCaptionFont;
    TFontItem TvHeaderFont;
    TFontItem TvRowFont;
    TFontItem ButtonFont;

private:
    void SetFontItem(TFontItem& Item, const QByteArray& Name, qint32 Size, qint32 Weight);
};

// The client's fonts, from CreateApplicationFonts until FreeApplicationFonts.
extern TApplicationFonts* ApplicationFonts;

namespace FontsUtils {

// The client's fonts in the main window's design ("Verdana" 10), with their
// list fonts handed to the tree layouts as the defaults of every list; they
// follow each later change of the fonts. Free takes them back first.
void CreateApplicationFonts();
void FreeApplicationFonts();

} // namespace FontsUtils
