#pragma once
// The factories of the client's controls: labels, edits, the search field,
// caption edits and the folder edit, each made with the house defaults
// (fonts, white rounded frames, grey strokes). Sizes are pixels; an empty
// font name means "Calibri".
//
// Edits report only what the operator types: setting a text from code never
// calls a change handler (the editors send every change to the service).
#include "client/ui/SuggestEditUtils.h"
#include "core/ColorUtilsFMX.h"

#include <QColor>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <functional>

class QCheckBox;
class QGraphicsEffect;
class QComboBox;
class QLabel;
class QMouseEvent;
class QPainter;
class QTimer;
class TImageEx;
class TImageList;
class TModalQuestions;

namespace MyControlsUtils {

// The colour of an alpha colour word (both are AARRGGBB).
inline QColor ToColor(TAlphaColor Color)
{
    return QColor::fromRgba(Color);
}

// The icons the factories use ("DeleteSilver", "folder" ...); the host form
// sets it once. Without it icons fall back to the style's own.
void SetImageList(const TImageList* Images);
const TImageList* ImageList();

// A label at X, Y: width 0 sizes it to its text, height 0 makes it 24 high.
// A hover colour (non-zero) colours the text under the mouse; without one the
// label lets the mouse through.
QLabel* CreateLabel(QWidget* Parent, const QString& Text, int X, int Y, int Width, const QString& FontName,
                    int FontSize, TAlphaColor FontColor, bool Bold = false,
                    Qt::Alignment Align = Qt::AlignLeft, bool WordWrap = false, int Height = 0,
                    TAlphaColor HoverColor = 0);

// A label that answers clicks: under the mouse it takes the hover colour.
QLabel* CreateClickLabel(QWidget* Parent, const QString& Text, int X, int Y, int Width,
                         const QString& FontName, int FontSize, TAlphaColor FontColor, TAlphaColor HoverColor,
                         std::function<void(QLabel*)> OnClick, const QString& Hint = {});

// A check box; OnChange follows only the operator's toggles.
QCheckBox* CreateCheckBox(QWidget* Parent, const QString& Text, int X, int Y, int Width, int Height,
                          bool Checked, const QString& FontName, int FontSize, TAlphaColor FontColor,
                          std::function<void(QCheckBox*)> OnChange, bool Enabled = true);
// Sets the check box without calling its change handler.
void SetChecked(QCheckBox* CheckBox, bool Checked);

using TEditHandler = std::function<void(class TEditEx* Sender)>;

// The client's edit: optionally in a white rounded frame, with tag fields.
// OnChangeTracking follows every keystroke of the operator; OnChange comes
// once the operator leaves the edit or presses Enter after changing it, also
// when a validator finds the text incomplete.
class TEditEx : public QLineEdit
{
    Q_OBJECT

public:
    explicit TEditEx(QWidget* Parent = nullptr);

    // The background colour (0: the style's).
    TAlphaColor Color() const { return FColor; }
    void SetColor(TAlphaColor Value);
    // The frame: rounded corners of 5, stroke colour (0: no stroke).
    void SetFrame(bool Rounded, TAlphaColor StrokeColor);

    // The suggestion drop-down: AssignItems gives the edit its suggestions
    // (and the drop-down, on first use); the other three act only on an edit
    // that has one.
    void AssignItems(const QStringList& Items, const QVariantList& Data = {});
    void ForceDropDown();
    void PressEnter();
    TSelectedItem SelectedItem() const;
    // The drop-down, nullptr before AssignItems.
    TSuggestEdit* Suggest() const { return FSuggest; }

    // An edit of an 8-bit field: what the Windows-1252 table cannot hold is
    // marked in the field with its hint, and the change handlers hear nothing
    // of such a text, so the row keeps what it had until the field can be
    // stored as it shows. Caption edits are such edits.
    void SetAnsiOnly(bool Value);
    bool AnsiOnly() const { return FAnsiOnly; }
    // An edit of a port: a text that is no port (AccessDataUtils::ReadPort)
    // is marked and not stored, in the same way. Set it once the edit has its
    // name, which the mark is found by.
    void SetPortOnly(bool Value);
    // Whether the text can be stored as it shows (always, for other edits).
    bool Storable() const { return FNotStorableHint.isEmpty(); }
    // Marks or unmarks the field as its text can be stored or not (after a
    // text written with its signals blocked); true when it can. A text
    // checked already is not checked again.
    bool UpdateStorable();

    TEditHandler OnChange;
    TEditHandler OnChangeTracking;
    QString TagString;
    QString TagString2;
    int Tag = 0;

protected:
    void focusOutEvent(QFocusEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void ApplyLook();
    // Line breaks and tabs the operator pasted become blanks, other control
    // characters are left out.
    void TakeOneLine();
    // OnChange once after the operator changed the text.
    void FinishEdit();
    // Checks the text against the field's rules and sets or takes the mark.
    void CheckStorable();
    TAlphaColor FColor = 0xFFFFFFFF;
    bool FAnsiOnly = false;
    bool FPortOnly = false;
    // The hint of the field's mark (empty when the text can be stored), as
    // found for FCheckedText.
    QString FNotStorableHint;
    QString FCheckedText;
    bool FRounded = false;
    TAlphaColor FStrokeColor = 0;
    bool FEdited = false;
    TSuggestEdit* FSuggest = nullptr;
};

// The client's memo: OnChangeTracking follows the operator's typing; Changed
// tells whether the operator changed it since it was filled.
class TMemoEx : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TMemoEx(QWidget* Parent = nullptr);
    std::function<void(TMemoEx*)> OnChangeTracking;
    bool Changed = false;
    // The white rectangle that holds a padded memo; nullptr for any other.
    QPointer<QWidget> PaddingRectange;
};

// A memo at X, Y: rounded in a grey frame, or square. A square memo with a
// SidePadding of 1 or more lies inside a white rectangle of the given place
// and size, SidePadding pixels in from its left and right and 1 from its top
// and bottom, and moves and sizes with it.
TMemoEx* CreateMemo(QWidget* Parent, const QString& Text, int X, int Y, int Width, int Height,
                    const QString& FontName, int FontSize, TAlphaColor FontColor,
                    std::function<void(TMemoEx*)> OnChangeTracking, bool Rounded = true, int SidePadding = 0);
// Fills the memo without calling its handler; Changed is cleared.
void SetMemoText(TMemoEx* Memo, const QString& Text);

// A bare or framed edit at X, Y in the given font. With FocusShadow a soft
// shadow shows around it while it has the focus.
TEditEx* CreateRoundedEdit(QWidget* Parent, const QString& Text, int X, int Y, int Width, int Height,
                           const QString& FontName, int FontSize, TAlphaColor FontColor, bool Bold,
                           Qt::Alignment Align, TEditHandler OnChange, TEditHandler OnChangeTracking,
                           bool NoStroke = false, bool ReadOnly = false, bool Bordered = true,
                           TAlphaColor StrokeColor = 0xFFC0C0C0, bool FocusShadow = false);

// Where an edit's calendar icon goes: left of the edit, right of it, or
// inside it at its right end.
enum class TIconPosition { None = 0, Left = 1, Right = 2, Inside = 3 };
// An edit at X, Y: with frame in a white rectangle without stroke, else
// bare. With OnIconClick a 16 x 16 calendar icon ("Kalender") is placed at
// IconPosition; it shows only under the mouse, knows the edit as its
// TagControl and IconTagControl2 as its TagControl2.
TEditEx* CreateEdit(QWidget* Parent, const QString& Text, int X, int Y, int Width, int Height,
                    const QString& FontName, int FontSize, TAlphaColor FontColor, bool Bold,
                    Qt::Alignment Align, TEditHandler OnChange, TEditHandler OnChangeTracking,
                    bool WithFrame = false, std::function<void(TImageEx*)> OnIconClick = {},
                    QWidget* IconTagControl2 = nullptr, TIconPosition IconPosition = TIconPosition::Inside,
                    TImageEx** Icon = nullptr);

// A caption ("Verdana" 14 in the label colour) over an edit 27 high at
// (X, Y + 19); X moves on by Width + 10 so caption edits line up side by side.
// The edit holds an 8-bit field (TEditEx::SetAnsiOnly).
TEditEx* CreateCaptionEdit(QWidget* Parent, int& X, int Y, int Width, const QString& Caption,
                           const QString& Text, TAlphaColor LabelColor, Qt::Alignment Align, bool ReadOnly,
                           QLabel** Label, TEditHandler OnChange, TEditHandler OnChangeTracking,
                           const QString& TagString = {}, int Tag = 0, bool NoStroke = false);

// A soft shadow (3 pixels to the lower right, 20 % black) around the
// widget; FocusTriggered shows it only while the widget or FocusSource
// (when given) has the focus.
QGraphicsEffect* AddShadowEffect(QWidget* Widget, bool FocusTriggered, QWidget* FocusSource = nullptr);

// The widget's position in its window.
QPoint GetFormPosition(const QWidget* Control);

// Writes the text (and the enabled state) without calling any change handler;
// an edit without the focus shows the beginning of a long text.
void SetEditText(QLineEdit* Edit, const QString& Text, bool Enabled = true);
// Selects the entry without calling any change handler.
void SetComboIndex(QComboBox* Combo, int Index);

// The search field of every list view: the label "Suchen" over an edit with a
// clear icon ("Suche löschen"). Typing calls OnSearch once after the operator
// paused (SearchDelayMs), however many keys came; the clear icon empties the
// field and calls OnClear.
class TSearchEdit : public QObject
{
    Q_OBJECT

public:
    static constexpr int SearchDelayMs = 250;

    TSearchEdit(QWidget* Parent, TAlphaColor LabelColor, int X, int Y, int Width, int Height,
                std::function<void()> OnSearch, std::function<void()> OnClear, bool NoStroke = false);

    TEditEx* Edit() const { return FEdit; }
    QLabel* Label() const { return FLabel; }
    QAction* ClearAction() const { return FClear; }
    QString Text() const;

private:
    TEditEx* FEdit;
    QLabel* FLabel;
    QAction* FClear;
    QTimer* FDelay;
};

// A caption over a framed edit with a folder icon; the icon opens the folder
// choice "Verzeichnis auswählen" at the current folder. A chosen folder is
// written into the edit and then reported once through OnChange.
class TFolderEdit : public QObject
{
    Q_OBJECT

public:
    TFolderEdit(QWidget* Parent, TModalQuestions& Questions, int X, int Y, int Width, int Height,
                const QString& Caption, const QString& FolderName, TAlphaColor LabelColor,
                TEditHandler OnChange);

    TEditEx* Edit() const { return FEdit; }
    QLabel* Label() const { return FLabel; }
    QAction* FolderAction() const { return FChoose; }
    QString FolderName() const { return FFolderName; }
    void ChooseFolder();

private:
    TModalQuestions& FQuestions;
    TEditEx* FEdit;
    QLabel* FLabel;
    QAction* FChoose;
    QString FFolderName;
    TEditHandler FOnChange;
};

// The way a drop-down button's popup opens; its arrow, drawn pointing left,
// turns by 0, 90, 180 or 270 degrees to point that way.
enum class TDropDownDirection { Left = 0, Top = 1, Right = 2, Bottom = 3 };

// A small framed arrow button that shows a popup and hides it again (a click
// does one or the other). While its popup shows it is pressed: white, with a
// black arrow and a black frame; otherwise the arrow is grey on nothing.
class TDropDownButton : public QWidget
{
    Q_OBJECT

public:
    TDropDownButton(QWidget* Parent, QWidget* Popup, TDropDownDirection Direction);
    ~TDropDownButton() override;

    // Shows the popup 21 pixels below the anchor's top (the button itself
    // without an anchor), or with AtMouse where the mouse is in the window,
    // 24 pixels higher. Another drop-down shown before is hidden first.
    void ShowDropDown(QWidget* Anchor = nullptr, bool AtMouse = false);
    void HideDropDown();
    bool Pressed() const { return FPressed; }
    int ArrowAngle() const { return 90 * int(FDirection); }
    QWidget* Popup() const { return FPopup; }
    // The drop-down whose popup shows now, nullptr when none does.
    static TDropDownButton* Shown();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    QPointer<QWidget> FPopup;
    TDropDownDirection FDirection;
    bool FPressed = false;
};
// The close-all step: hides the drop-down shown now; nothing when none is.
void HideShownDropDown();

// A line across its rectangle (along the longer side) in the colour, dash
// and thickness given; it takes no mouse.
class TLine : public QWidget
{
    Q_OBJECT

public:
    TLine(QWidget* Parent, TAlphaColor Color, Qt::PenStyle Dash, double Thickness);
    TAlphaColor Color() const { return FColor; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    TAlphaColor FColor;
    Qt::PenStyle FDash;
    double FThickness;
};
TLine* CreateLine(QWidget* Parent, TAlphaColor Color, int X, int Y, int Width, int Height,
                  Qt::PenStyle Dash = Qt::SolidLine, double Thickness = 1.0);

// A scroll box: controls go on its content widget, which its user sizes to
// them; scroll bars show when the content is larger than the box.
// OnMouseDown follows presses on the box's free area.
class TScrollBox : public QScrollArea
{
    Q_OBJECT

public:
    explicit TScrollBox(QWidget* Parent);
    // Where the controls of the box go.
    QWidget* Content() const { return widget(); }
    std::function<void(TScrollBox*, QMouseEvent*)> OnMouseDown;

protected:
    void mousePressEvent(QMouseEvent* Event) override;
};
TScrollBox* CreateScrollBox(QWidget* Parent, int X, int Y, int Width, int Height,
                            std::function<void(TScrollBox*, QMouseEvent*)> OnMouseDown = {});

// A filled rectangle without stroke; its children are clipped to it. OnPaint
// draws over the fill.
class TColorRectangle : public QWidget
{
    Q_OBJECT

public:
    TColorRectangle(QWidget* Parent, TAlphaColor FillColor);
    TAlphaColor FillColor() const { return FFillColor; }
    void SetFillColor(TAlphaColor Value);
    std::function<void(TColorRectangle*, QPainter&)> OnPaint;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    TAlphaColor FFillColor;
};
TColorRectangle* CreateColorRectangle(QWidget* Parent, TAlphaColor FillColor, int X, int Y, int Width,
                                      int Height,
                                      std::function<void(TColorRectangle*, QPainter&)> OnPaint = {});

// A filled rectangle with a stroke (Qt::NoPen: none) that answers clicks;
// with Shadow a soft shadow lies under it.
class TButtonRectangle : public TColorRectangle
{
    Q_OBJECT

public:
    TButtonRectangle(QWidget* Parent, TAlphaColor FillColor, TAlphaColor StrokeColor, Qt::PenStyle Stroke);
    TAlphaColor StrokeColor() const { return FStrokeColor; }
    Qt::PenStyle Stroke() const { return FStroke; }
    std::function<void(TButtonRectangle*)> OnClick;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    TAlphaColor FStrokeColor;
    Qt::PenStyle FStroke;
};
TButtonRectangle* CreateButtonRectangle(QWidget* Parent, TAlphaColor FillColor, int X, int Y, int Width,
                                        int Height, TAlphaColor StrokeColor, Qt::PenStyle Stroke, bool Shadow,
                                        std::function<void(TButtonRectangle*)> OnClick);

} // namespace MyControlsUtils
