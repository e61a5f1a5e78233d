/*
 * Builds the client's labels, edits, memos, lines, rectangles and drop-down buttons from code, at
 * positions in pixels. The factories set look and content first and hook up the caller's handlers
 * afterwards, so building a control reports nothing. Text fields rest on TEditEx, which cleans the
 * operator's text, checks whether it can be stored and only then passes it to the handlers; the
 * search and folder fields are put together from such an edit, a label and an action. The setters
 * for code (SetChecked, SetMemoText, SetEditText, SetComboIndex) block signals, so that only the
 * operator's changes are reported. Two variables are shared by all controls: the image list and
 * the drop-down now open.
 */
#include "client/ui/MyControlsUtils.h"

#include "client/model/AccessDataUtils.h"
#include "client/ui/FontsUtils.h"
#include "client/ui/ImageControlsUtils.h"
#include "client/ui/ImageListUtils.h"
#include "client/ui/ModalQuestions.h"
#include "client/ui/ValidationUtils.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace MyControlsUtils {

namespace {

// Borrowed, not owned: the list has to live as long as it is set here. While it is null, IconOr
// takes the style's icons.
const TImageList* Images = nullptr;

// The icon of that name, or the style's own when the file is missing.
QIcon IconOr(QWidget* Widget, const QString& Name, QStyle::StandardPixmap Fallback)
{
    QIcon icon = Images ? Images->Icon(Name) : QIcon();
    return icon.isNull() ? Widget->style()->standardIcon(Fallback) : icon;
}

// Through the palette, not a style sheet: a style sheet set later (under the
// mouse) would take the font back to the default.
void SetTextColor(QWidget* Widget, TAlphaColor Color)
{
    // Colour 0 stands for "none given" throughout these functions: the widget keeps the palette it
    // has.
    if (Color == 0)
        return;
    // Changes a copy of the widget's own palette, so the other colour roles stay as they are.
    QPalette palette = Widget->palette();
    palette.setColor(QPalette::WindowText, ToColor(Color));
    Widget->setPalette(palette);
}

// A label whose text takes the hover colour under the mouse.
class THoverLabel : public QLabel
{
public:
    THoverLabel(QWidget* Parent, TAlphaColor Normal, TAlphaColor Hover)
        : QLabel(Parent), FNormal(Normal), FHover(Hover)
    {
        SetTextColor(this, FNormal);
    }

protected:
    void enterEvent(QEnterEvent* Event) override
    {
        SetTextColor(this, FHover);
        QLabel::enterEvent(Event);
    }
    void leaveEvent(QEvent* Event) override
    {
        SetTextColor(this, FNormal);
        QLabel::leaveEvent(Event);
    }

private:
    TAlphaColor FNormal;
    TAlphaColor FHover;
};

} // namespace

void SetImageList(const TImageList* Value)
{
    Images = Value;
}

const TImageList* ImageList()
{
    return Images;
}

QLabel* CreateLabel(QWidget* Parent, const QString& Text, int X, int Y, int Width, const QString& FontName,
                    int FontSize, TAlphaColor FontColor, bool Bold, Qt::Alignment Align, bool WordWrap,
                    int Height, TAlphaColor HoverColor)
{
    QLabel* label;
    // A hover label has to receive mouse events to notice the pointer; a plain one lets them
    // through to the widget beneath, so a click on the text acts like a click on its background.
    if (HoverColor != 0) {
        label = new THoverLabel(Parent, FontColor, HoverColor);
    } else {
        label = new QLabel(Parent);
        SetTextColor(label, FontColor);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    label->setFont(FontsUtils::MakeFont(FontName, FontSize, Bold));
    label->setWordWrap(WordWrap);
    // Only the horizontal part of Align counts; the text sits at the top whatever vertical flag is
    // passed.
    label->setAlignment((Align & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    label->setText(Text);
    const int height = Height > 0 ? Height : 24;
    // Measured only now, because sizeHint depends on the font and text set above. A Width of 0 or
    // less asks for this; a Height of 0 or less gives 24.
    const int width = Width > 0 ? Width : label->sizeHint().width();
    label->setGeometry(X, Y, width, height);
    return label;
}

namespace {

// A label with a click handler.
class TClickLabel : public QLabel
{
public:
    TClickLabel(QWidget* Parent, TAlphaColor Normal, TAlphaColor Hover)
        : QLabel(Parent), FNormal(Normal), FHover(Hover)
    {
        SetTextColor(this, FNormal);
        setCursor(Qt::PointingHandCursor);
    }
    std::function<void(QLabel*)> OnClick;

protected:
    void enterEvent(QEnterEvent* Event) override
    {
        // Without a hover colour the label keeps its normal one under the mouse; the hand cursor
        // is then the sign that it can be clicked.
        if (FHover != 0)
            SetTextColor(this, FHover);
        QLabel::enterEvent(Event);
    }
    void leaveEvent(QEvent* Event) override
    {
        SetTextColor(this, FNormal);
        QLabel::leaveEvent(Event);
    }
    void mouseReleaseEvent(QMouseEvent* Event) override
    {
        // The click counts on release and only while the pointer is still over the label, so the
        // operator can drag off it to call the click off.
        if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && OnClick)
            OnClick(this);
    }

private:
    TAlphaColor FNormal;
    TAlphaColor FHover;
};

} // namespace

QLabel* CreateClickLabel(QWidget* Parent, const QString& Text, int X, int Y, int Width,
                         const QString& FontName, int FontSize, TAlphaColor FontColor, TAlphaColor HoverColor,
                         std::function<void(QLabel*)> OnClick, const QString& Hint)
{
    auto* label = new TClickLabel(Parent, FontColor, HoverColor);
    label->setFont(FontsUtils::MakeFont(FontName, FontSize));
    label->setText(Text);
    // Font and text must be set before this line: without a Width the label is made as wide as
    // they need.
    label->setGeometry(X, Y, Width > 0 ? Width : label->sizeHint().width(), 24);
    label->OnClick = std::move(OnClick);
    if (!Hint.isEmpty())
        label->setToolTip(Hint);
    return label;
}

QCheckBox* CreateCheckBox(QWidget* Parent, const QString& Text, int X, int Y, int Width, int Height,
                          bool Checked, const QString& FontName, int FontSize, TAlphaColor FontColor,
                          std::function<void(QCheckBox*)> OnChange, bool Enabled)
{
    auto* box = new QCheckBox(Text, Parent);
    box->setGeometry(X, Y, Width, Height);
    box->setChecked(Checked);
    SetTextColor(box, FontColor);
    box->setFont(FontsUtils::MakeFont(FontName, FontSize));
    // clicked: the operator's toggles (mouse or space), not setChecked.
    QObject::connect(box, &QCheckBox::clicked, box, [box, OnChange] {
        if (OnChange)
            OnChange(box);
    });
    box->setEnabled(Enabled);
    return box;
}

void SetChecked(QCheckBox* CheckBox, bool Checked)
{
    if (!CheckBox)
        return;
    // setChecked does not emit clicked, so OnChange would stay quiet anyway; the blocker also
    // silences toggled for whoever else listens to the box.
    const QSignalBlocker blocker(CheckBox);
    CheckBox->setChecked(Checked);
}

TMemoEx::TMemoEx(QWidget* Parent) : QPlainTextEdit(Parent)
{
    // textChanged comes for changes from code too, which is why SetMemoText blocks it. Changed is
    // set before the handler runs, so the handler already sees it true.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        Changed = true;
        if (OnChangeTracking)
            OnChangeTracking(this);
    });
}

TMemoEx* CreateMemo(QWidget* Parent, const QString& Text, int X, int Y, int Width, int Height,
                    const QString& FontName, int FontSize, TAlphaColor FontColor,
                    std::function<void(TMemoEx*)> OnChangeTracking, bool Rounded, int SidePadding)
{
    // Padding applies only to a memo without rounded corners. The white rectangle then takes the
    // given geometry and the memo fills it less the margins: Width 200, Height 60 and SidePadding
    // 6 leave a memo of 188 by 58 pixels.
    const bool padded = !Rounded && SidePadding >= 1;
    TColorRectangle* padding = nullptr;
    if (padded) {
        padding = CreateColorRectangle(Parent, 0xFFFFFFFF, X, Y, Width, Height);
        auto* layout = new QVBoxLayout(padding);
        layout->setContentsMargins(SidePadding, 1, SidePadding, 1);
    }
    auto* memo = new TMemoEx(padded ? padding : Parent);
    if (padded) {
        padding->layout()->addWidget(memo);
        // The caller's way to the outer rectangle. Its layout sets the memo's geometry, so a
        // padded memo is moved or resized through the rectangle, not directly.
        memo->PaddingRectange = padding;
        // Shown with its rectangle, which the factory shows.
        memo->show();
    } else {
        memo->setGeometry(X, Y, Width, Height);
    }
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // In its padding the memo shows no frame of its own: the white
    // rectangle around it is the frame.
    QString sheet = padded ? QStringLiteral("QPlainTextEdit { background: white; border: none;")
                           : QStringLiteral("QPlainTextEdit { background: white; border: 1px solid #c0c0c0;");
    if (Rounded)
        sheet += QStringLiteral(" border-radius: 5px;");
    if (FontColor != 0)
        sheet += QStringLiteral(" color: %1;").arg(ToColor(FontColor).name(QColor::HexArgb));
    memo->setStyleSheet(sheet + QStringLiteral(" }"));
    memo->setFont(FontsUtils::MakeFont(FontName, FontSize));
    // Sets the first text with signals blocked and before the handler is attached, so a new memo
    // starts with Changed false and reports nothing.
    SetMemoText(memo, Text);
    memo->OnChangeTracking = std::move(OnChangeTracking);
    return memo;
}

void SetMemoText(TMemoEx* Memo, const QString& Text)
{
    if (!Memo)
        return;
    {
        // Without the blocker the constructor's connection would set Changed and call
        // OnChangeTracking for a text that came from code.
        const QSignalBlocker blocker(Memo);
        Memo->setPlainText(Text);
    }
    // Also clears the mark of earlier typing: the new text is the state that later changes are
    // measured against.
    Memo->Changed = false;
}

TEditEx::TEditEx(QWidget* Parent) : QLineEdit(Parent)
{
    // textEdited follows every way the operator changes the text: keys,
    // pasting, dropping, input methods.
    connect(this, &QLineEdit::textEdited, this, [this] {
        // Cleaning comes first, so the check and the handler see the final text. It uses setText,
        // which does not emit textEdited, so this lambda is not entered again.
        TakeOneLine();
        // Set even when the text cannot be stored: FinishEdit holds the report back until the text
        // passes.
        FEdited = true;
        if (!UpdateStorable())
            return;
        if (OnChangeTracking)
            OnChangeTracking(this);
    });
    // A text written from code (the row's, after a reload) takes the mark
    // away; the operator's text was checked as it came (Qt tells textEdited
    // before the textChanged of the same change).
    connect(this, &QLineEdit::textChanged, this, [this] { UpdateStorable(); });
    // One edit can reach FinishEdit several times: through this signal, the Return key and the
    // loss of focus. FEdited lets the first call report and makes the others return.
    connect(this, &QLineEdit::editingFinished, this, &TEditEx::FinishEdit);
    ApplyLook();
}

void TEditEx::TakeOneLine()
{
    // A copy of the text as typed; the loop reads from it while the field itself stays unchanged
    // until setText below.
    const QString typed = text();
    const auto isBreak = [](QChar C) {
        return C == u'\r' || C == u'\n' || C == u'\t' || C == u'\v' || C == u'\f' || C == QChar(0x85) ||
               C == QChar::LineSeparator || C == QChar::ParagraphSeparator;
    };
    const auto isControl = [](QChar C) { return C.category() == QChar::Other_Control; };
    // The usual case leaves here. Calling setText for every key would clear the undo history and
    // the selection.
    if (std::none_of(typed.begin(), typed.end(), [&](QChar C) { return isBreak(C) || isControl(C); }))
        return;
    // A one-line field takes one line: pasted breaks and tabs become single
    // blanks (a CR LF one blank); other control characters show as nothing
    // and so are left out, or they would be stored unseen. The cursor stays
    // after what was pasted.
    QString line;
    line.reserve(typed.size());
    int cursor = cursorPosition();
    // Example: "a", CR, LF, "b" pasted into an empty field leaves the cursor at 4. The CR before
    // the LF is dropped and the cursor goes to 3, the LF becomes a blank, and the result is "a b"
    // with the cursor at its end.
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const bool crlf = typed[i] == u'\r' && i + 1 < typed.size() && typed[i + 1] == u'\n';
        if (crlf || (isControl(typed[i]) && !isBreak(typed[i]))) {
            // cursorPosition() is still the old position here, so it is compared with the old
            // index; only characters dropped before the cursor pull it back.
            if (i < cursorPosition())
                --cursor;
            continue;
        }
        line += isBreak(typed[i]) ? QChar(u' ') : typed[i];
    }
    // setText moves the cursor to the end, so the position is restored after it. Its textChanged
    // already runs the storable check on the cleaned line.
    setText(line);
    setCursorPosition(std::clamp(cursor, 0, int(line.size())));
}

void TEditEx::SetAnsiOnly(bool Value)
{
    FAnsiOnly = Value;
    // Checked directly and not through UpdateStorable, which would skip an unchanged text although
    // the rule has just changed.
    CheckStorable();
}

void TEditEx::SetPortOnly(bool Value)
{
    FPortOnly = Value;
    CheckStorable();
}

bool TEditEx::UpdateStorable()
{
    // The verdict for a text is kept until the text differs, so textChanged and textEdited of the
    // same change cost one check, not two.
    if (text() != FCheckedText)
        CheckStorable();
    return Storable();
}

void TEditEx::CheckStorable()
{
    // Remembered first, since UpdateStorable relies on it to know which text the present hint
    // belongs to.
    FCheckedText = text();
    QString hint;
    // One hint at a time, characters before port: a text with characters that cannot be stored
    // gets that hint even in a port field. An empty hint means the text passes.
    if (const QString chars = FAnsiOnly ? ValidationUtils::NotStorableChars(text()) : QString();
        !chars.isEmpty())
        // A password's characters are not named in its hint.
        hint = ValidationUtils::NotStorableHint(echoMode() == QLineEdit::Normal ? chars : QString());
    else if (FPortOnly && !AccessDataUtils::ReadPort(text()))
        hint = AccessDataUtils::NoPortHint;
    // The same verdict as before leaves the error box alone, so it is not built anew with each
    // key.
    if (hint == FNotStorableHint)
        return;
    // Read before the hint is overwritten, so the box is taken away only when an earlier check had
    // put one there.
    const bool marked = !FNotStorableHint.isEmpty();
    FNotStorableHint = hint;
    if (!hint.isEmpty())
        ValidationUtils::CreateErrorBox(this, hint);
    else if (marked)
        ValidationUtils::DeleteErrorBox(this);
}

void TEditEx::FinishEdit()
{
    // A text that cannot be stored is not finished: the operator mends it.
    if (!FEdited || !Storable())
        return;
    // Cleared before the handler runs: if the handler moves the focus or opens a dialog, the
    // FinishEdit this causes returns at once instead of reporting twice.
    FEdited = false;
    if (OnChange)
        OnChange(this);
}

// Qt finishes an edit only when its validator accepts the text; a rule's
// validator (ValidationUtils::AttachRule) does not while the text breaks the
// rule. The operator's text still counts: it is reported, and the rule marks
// the field.
void TEditEx::focusOutEvent(QFocusEvent* Event)
{
    // The base class may emit editingFinished and so report the edit already; the call below then
    // finds FEdited false and does nothing.
    QLineEdit::focusOutEvent(Event);
    // Focus that goes to the edit's own drop-down does not end the edit.
    const QWidget* popup = QApplication::activePopupWidget();
    // The reason alone does not tell whose popup it is. Only a popup whose parent is this edit
    // keeps the edit open; any other ends it.
    if (Event->reason() != Qt::PopupFocusReason || !popup || popup->parentWidget() != this)
        FinishEdit();
    // A field left for another shows the beginning of a long text, as every
    // field not entered does; leaving the window keeps the caret for the return.
    if (Event->reason() != Qt::ActiveWindowFocusReason && Event->reason() != Qt::PopupFocusReason)
        setCursorPosition(0);
}

void TEditEx::keyPressEvent(QKeyEvent* Event)
{
    // Qt first: it emits editingFinished for an accepted text. The call after it covers a text the
    // validator refuses, for which Qt stays silent.
    QLineEdit::keyPressEvent(Event);
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter)
        FinishEdit();
}

void TEditEx::SetColor(TAlphaColor Value)
{
    FColor = Value;
    ApplyLook();
}

void TEditEx::SetFrame(bool Rounded, TAlphaColor StrokeColor)
{
    FRounded = Rounded;
    FStrokeColor = StrokeColor;
    ApplyLook();
}

void TEditEx::AssignItems(const QStringList& Items, const QVariantList& Data)
{
    // Made with the first list of items. Until then ForceDropDown and PressEnter do nothing and
    // SelectedItem returns an empty TSelectedItem.
    if (!FSuggest)
        FSuggest = new TSuggestEdit(this);
    FSuggest->AssignItems(Items, Data);
}

void TEditEx::ForceDropDown()
{
    if (FSuggest)
        FSuggest->ForceDropDown();
}

void TEditEx::PressEnter()
{
    if (FSuggest)
        FSuggest->PressEnter();
}

TSelectedItem TEditEx::SelectedItem() const
{
    return FSuggest ? FSuggest->SelectedItem() : TSelectedItem();
}

void TEditEx::ApplyLook()
{
    // setStyleSheet replaces the whole sheet, so each change of colour or frame builds it again
    // from FColor, FStrokeColor and FRounded. A colour of 0 leaves out the background or, for the
    // stroke, the border.
    QString sheet = QStringLiteral("QLineEdit { padding: 0 4px;");
    if (FColor != 0)
        sheet += QStringLiteral(" background: %1;").arg(ToColor(FColor).name(QColor::HexArgb));
    if (FStrokeColor != 0)
        sheet += QStringLiteral(" border: 1px solid %1;").arg(ToColor(FStrokeColor).name(QColor::HexArgb));
    else
        sheet += QStringLiteral(" border: none;");
    if (FRounded)
        sheet += QStringLiteral(" border-radius: 5px;");
    sheet += QStringLiteral(" }");
    // A field the operator cannot change must look so, whatever its colour.
    sheet += QStringLiteral(" QLineEdit:disabled { background: #EEEEEE; color: #808080; }");
    setStyleSheet(sheet);
}

namespace {

// Text, font, colour and alignment of a new edit.
void SetUpEdit(TEditEx* Edit, const QString& Text, const QString& FontName, int FontSize,
               TAlphaColor FontColor, bool Bold, Qt::Alignment Align)
{
    Edit->setText(Text);
    // A long value shows its beginning.
    Edit->setCursorPosition(0);
    Edit->setFont(FontsUtils::MakeFont(FontName, FontSize, Bold));
    if (FontColor != 0) {
        QPalette palette = Edit->palette();
        palette.setColor(QPalette::Text, ToColor(FontColor));
        Edit->setPalette(palette);
    }
    // As with labels only the horizontal part of Align is used, here with the text centred
    // vertically.
    Edit->setAlignment((Align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
}

// Shows its effect only while the watched widget has the focus.
class TFocusEffect : public QObject
{
public:
    // A child of the effect, so both go together. When the effect is deleted, Qt also drops the
    // event filter from the source.
    TFocusEffect(QWidget* Source, QGraphicsEffect* Effect) : QObject(Effect), FEffect(Effect)
    {
        // The filter hears only later focus changes, so the present state has to be taken over
        // here.
        Effect->setEnabled(Source->hasFocus());
        Source->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::FocusIn || Event->type() == QEvent::FocusOut)
            FEffect->setEnabled(Event->type() == QEvent::FocusIn);
        // Only watches: the source still gets its focus events.
        return false;
    }

private:
    QGraphicsEffect* FEffect;
};

} // namespace

QGraphicsEffect* AddShadowEffect(QWidget* Widget, bool FocusTriggered, QWidget* FocusSource)
{
    if (!Widget)
        return nullptr;
    auto* shadow = new QGraphicsDropShadowEffect(Widget);
    shadow->setOffset(3, 3);
    shadow->setBlurRadius(8);
    shadow->setColor(QColor(0, 0, 0, 51));
    // The widget takes ownership of the shadow and deletes the effect it had before, as a widget
    // carries one graphics effect at a time.
    Widget->setGraphicsEffect(shadow);
    // With a FocusSource the shadow of one widget can follow the focus of another, such as a frame
    // that lights up for the edit inside it.
    if (FocusTriggered)
        new TFocusEffect(FocusSource ? FocusSource : Widget, shadow);
    return shadow;
}

QPoint GetFormPosition(const QWidget* Control)
{
    // The control's top left corner in the coordinates of its window; (0, 0) without a control.
    return Control ? Control->mapTo(Control->window(), QPoint(0, 0)) : QPoint();
}

TEditEx* CreateRoundedEdit(QWidget* Parent, const QString& Text, int X, int Y, int Width, int Height,
                           const QString& FontName, int FontSize, TAlphaColor FontColor, bool Bold,
                           Qt::Alignment Align, TEditHandler OnChange, TEditHandler OnChangeTracking,
                           bool NoStroke, bool ReadOnly, bool Bordered, TAlphaColor StrokeColor,
                           bool FocusShadow)
{
    auto* edit = new TEditEx(Parent);
    edit->setGeometry(X, Y, Width, Height);
    // NoStroke gives round corners without a border, Bordered round corners with StrokeColor. With
    // neither, the corners are square and StrokeColor still draws the border.
    edit->SetFrame(Bordered || NoStroke, NoStroke ? 0 : StrokeColor);
    edit->setReadOnly(ReadOnly);
    SetUpEdit(edit, Text, FontName, FontSize, FontColor, Bold, Align);
    if (FocusShadow)
        AddShadowEffect(edit, true);
    // Handlers last: building the edit reports nothing.
    edit->OnChange = std::move(OnChange);
    edit->OnChangeTracking = std::move(OnChangeTracking);
    return edit;
}

TEditEx* CreateEdit(QWidget* Parent, const QString& Text, int X, int Y, int Width, int Height,
                    const QString& FontName, int FontSize, TAlphaColor FontColor, bool Bold,
                    Qt::Alignment Align, TEditHandler OnChange, TEditHandler OnChangeTracking, bool WithFrame,
                    std::function<void(TImageEx*)> OnIconClick, QWidget* IconTagControl2,
                    TIconPosition IconPosition, TImageEx** Icon)
{
    TEditEx* edit;
    // With a frame the white rectangle takes the place in Parent and the edit fills it from its
    // own (0, 0). Parent of the edit is then the rectangle, which matters to callers that move or
    // hide the field.
    if (WithFrame) {
        TColorRectangle* frame = CreateColorRectangle(Parent, 0xFFFFFFFF, X, Y, Width, Height);
        edit = new TEditEx(frame);
        edit->setGeometry(frame->rect());
    } else {
        edit = new TEditEx(Parent);
        edit->setGeometry(X, Y, Width, Height);
    }
    edit->SetFrame(false, 0);
    SetUpEdit(edit, Text, FontName, FontSize, FontColor, Bold, Align);
    edit->show();
    TImageEx* icon = nullptr;
    // An icon needs both a handler and a position; otherwise none is made and *Icon becomes
    // nullptr.
    if (OnIconClick && IconPosition != TIconPosition::None) {
        QWidget* host = IconPosition == TIconPosition::Inside ? static_cast<QWidget*>(edit) : Parent;
        // Left and Right are in Parent's coordinates, Inside in the edit's own. For X 100, Y 10,
        // Width 80 and Height 27 the icon stands at (82, 15) on the left, (184, 15) on the right,
        // or at (63, 5) within the edit.
        const QPoint at = IconPosition == TIconPosition::Left ? QPoint(X - 18, Y + 5)
                          : IconPosition == TIconPosition::Right
                              ? QPoint(X + Width + 4, Y + 5)
                              : QPoint(edit->width() - 17, (edit->height() - 16) / 2);
        icon = CreateIconImage(host, QStringLiteral("Kalender"), at.x(), at.y(), 16, 16,
                               std::move(OnIconClick), true, {});
        // The click handler gets only the icon; through these two it finds the edit and the
        // caller's second control.
        icon->TagControl = edit;
        icon->TagControl2 = IconTagControl2;
        icon->show();
        // Keeps the text from running beneath the 16-pixel icon at the right end.
        if (IconPosition == TIconPosition::Inside)
            edit->setTextMargins(0, 0, 18, 0);
    }
    if (Icon)
        *Icon = icon;
    edit->OnChange = std::move(OnChange);
    edit->OnChangeTracking = std::move(OnChangeTracking);
    return edit;
}

TEditEx* CreateCaptionEdit(QWidget* Parent, int& X, int Y, int Width, const QString& Caption,
                           const QString& Text, TAlphaColor LabelColor, Qt::Alignment Align, bool ReadOnly,
                           QLabel** Label, TEditHandler OnChange, TEditHandler OnChangeTracking,
                           const QString& TagString, int Tag, bool NoStroke)
{
    // The caption stands 19 pixels above the edit and starts 7 further right.
    QLabel* label =
        CreateLabel(Parent, Caption, X + 7, Y, Width + 10, QStringLiteral("Verdana"), 14, LabelColor);
    TEditEx* edit = CreateRoundedEdit(Parent, Text, X, Y + 19, Width, 27, QStringLiteral("Verdana"), 14,
                                      0xFF000000, false, Align, std::move(OnChange),
                                      std::move(OnChangeTracking), NoStroke, ReadOnly, true, 0xFFC0C0C0);
    edit->TagString = TagString;
    edit->Tag = Tag;
    // Switched on after the text is set, and checked at once, so a first text that cannot be
    // stored is marked from the start. The check itself calls neither handler.
    edit->SetAnsiOnly(true);
    if (Label)
        *Label = label;
    // X is the caller's running position in a row of fields: with X 10 and Width 100 it comes back
    // as 120, 10 pixels past this edit.
    X += Width + 10;
    return edit;
}

void SetEditText(QLineEdit* Edit, const QString& Text, bool Enabled)
{
    if (!Edit)
        return;
    {
        const QSignalBlocker blocker(Edit);
        Edit->setText(Text);
        // A field the operator is in does not jump back to its beginning; others show the start of
        // the new text.
        if (!Edit->hasFocus())
            Edit->setCursorPosition(0);
        Edit->setEnabled(Enabled);
    }
    // Blocked signals did not tell a field whether the new text can be stored.
    if (auto* edit = qobject_cast<TEditEx*>(Edit))
        edit->UpdateStorable();
}

void SetComboIndex(QComboBox* Combo, int Index)
{
    if (!Combo)
        return;
    // Keeps currentIndexChanged from listeners, who would take the choice for the operator's.
    // Index -1 shows no entry.
    const QSignalBlocker blocker(Combo);
    Combo->setCurrentIndex(Index);
}

TSearchEdit::TSearchEdit(QWidget* Parent, TAlphaColor LabelColor, int X, int Y, int Width, int Height,
                         std::function<void()> OnSearch, std::function<void()> OnClear, bool NoStroke)
    : QObject(Parent)
{
    FLabel = CreateLabel(Parent, QStringLiteral("Suchen"), X + 7, Y, Width, QStringLiteral("Calibri"), 16,
                         LabelColor);
    FEdit = CreateRoundedEdit(Parent, {}, X, Y + 20, Width, Height, QStringLiteral("Calibri"), 16, 0xFF000000,
                              false, Qt::AlignLeft, nullptr, nullptr, NoStroke, false, true, 0xFFC0C0C0);
    // One search per pause in typing, not one per key and change event.
    FDelay = new QTimer(this);
    // Single shot together with start() below: each change restarts the running timer, so three
    // quick letters give one search, SearchDelayMs after the last.
    FDelay->setSingleShot(true);
    FDelay->setInterval(SearchDelayMs);
    connect(FDelay, &QTimer::timeout, this, [OnSearch] {
        if (OnSearch)
            OnSearch();
    });
    // OnChangeTracking follows the operator's typing only, so a text set through SetEditText
    // starts no search.
    FEdit->OnChangeTracking = [this](TEditEx*) { FDelay->start(); };
    FClear = FEdit->addAction(IconOr(FEdit, QStringLiteral("DeleteSilver"), QStyle::SP_LineEditClearButton),
                              QLineEdit::TrailingPosition);
    FClear->setToolTip(QStringLiteral("Suche löschen"));
    connect(FClear, &QAction::triggered, this, [this, OnClear] {
        // Stopped first, or a search still pending from typing would run after the field was
        // cleared. SetEditText reports nothing, so OnClear is the one call the owner gets.
        FDelay->stop();
        SetEditText(FEdit, {});
        if (OnClear)
            OnClear();
    });
}

QString TSearchEdit::Text() const
{
    return FEdit->text();
}

TFolderEdit::TFolderEdit(QWidget* Parent, TModalQuestions& Questions, int X, int Y, int Width, int Height,
                         const QString& Caption, const QString& FolderName, TAlphaColor LabelColor,
                         TEditHandler OnChange)
    : QObject(Parent), FQuestions(Questions), FFolderName(FolderName), FOnChange(OnChange)
{
    FLabel = CreateLabel(Parent, Caption, X + 7, Y, Width, QStringLiteral("Verdana"), 14, LabelColor);
    // Typing reports each change once; a chosen folder once more after it is set.
    FEdit = CreateRoundedEdit(Parent, FolderName, X, Y + 18, Width, Height, QStringLiteral("Verdana"), 14,
                              0xFF000000, false, Qt::AlignLeft, nullptr, OnChange, false, false, true,
                              0xFFC0C0C0);
    FChoose = FEdit->addAction(IconOr(FEdit, QStringLiteral("folder"), QStyle::SP_DirIcon),
                               QLineEdit::TrailingPosition);
    connect(FChoose, &QAction::triggered, this, &TFolderEdit::ChooseFolder);
    connect(FEdit, &QLineEdit::textEdited, this, [this](const QString& Text) { FFolderName = Text; });
}

void TFolderEdit::ChooseFolder()
{
    // The dialog starts at the folder last typed or chosen. An empty answer means cancelled and
    // leaves name, field and owner untouched.
    const QString chosen =
        FQuestions.ChooseDirectory(FEdit->window(), QStringLiteral("Verzeichnis auswählen"), FFolderName);
    if (chosen.isEmpty())
        return;
    FFolderName = chosen;
    // Signals are blocked in here, so the handler is called by hand below and a chosen folder is
    // reported once.
    SetEditText(FEdit, chosen, true);
    if (FOnChange)
        FOnChange(FEdit);
}

TLine::TLine(QWidget* Parent, TAlphaColor Color, Qt::PenStyle Dash, double Thickness)
    : QWidget(Parent), FColor(Color), FDash(Dash), FThickness(Thickness)
{
    // A line is decoration: clicks on it go to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QPen pen(ToColor(FColor), FThickness, FDash);
    // Flat ends keep the dashes at their pattern's length; Qt's default square cap would lengthen
    // each by the pen width and narrow the gaps.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    const QRectF area = rect();
    // The shape decides the direction: an area at least as wide as high gets a horizontal line
    // through its middle, a taller one a vertical line.
    if (area.width() >= area.height())
        painter.drawLine(QPointF(area.left(), area.center().y()),
                         QPointF(area.right() + 1, area.center().y()));
    else
        painter.drawLine(QPointF(area.center().x(), area.top()),
                         QPointF(area.center().x(), area.bottom() + 1));
}

TLine* CreateLine(QWidget* Parent, TAlphaColor Color, int X, int Y, int Width, int Height, Qt::PenStyle Dash,
                  double Thickness)
{
    auto* line = new TLine(Parent, Color, Dash, Thickness);
    line->setGeometry(X, Y, Width, Height);
    line->show();
    return line;
}

TScrollBox::TScrollBox(QWidget* Parent) : QScrollArea(Parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area owns this content widget. Controls that shall scroll go under widget(), not
    // under the box itself.
    setWidget(new QWidget);
}

void TScrollBox::mousePressEvent(QMouseEvent* Event)
{
    if (OnMouseDown)
        OnMouseDown(this, Event);
    QScrollArea::mousePressEvent(Event);
}

TScrollBox* CreateScrollBox(QWidget* Parent, int X, int Y, int Width, int Height,
                            std::function<void(TScrollBox*, QMouseEvent*)> OnMouseDown)
{
    auto* box = new TScrollBox(Parent);
    box->setGeometry(X, Y, Width, Height);
    // The content does not follow the box's size later, as widgetResizable stays off. The caller
    // resizes widget() to fit what it holds, and scroll bars appear once it outgrows the viewport.
    box->widget()->resize(box->viewport()->size());
    box->OnMouseDown = std::move(OnMouseDown);
    box->show();
    return box;
}

TColorRectangle::TColorRectangle(QWidget* Parent, TAlphaColor FillColor)
    : QWidget(Parent), FFillColor(FillColor)
{
}

void TColorRectangle::SetFillColor(TAlphaColor Value)
{
    if (Value == FFillColor)
        return;
    FFillColor = Value;
    update();
}

void TColorRectangle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ToColor(FFillColor));
    // OnPaint draws over the fill with the same painter, so it must leave that painter open.
    if (OnPaint)
        OnPaint(this, painter);
}

namespace {
// The one drop-down open at a time. As a QPointer it turns null by itself when the button is
// deleted.
QPointer<TDropDownButton> ShownDropDown;
}

TDropDownButton::TDropDownButton(QWidget* Parent, QWidget* Popup, TDropDownDirection Direction)
    : QWidget(Parent), FPopup(Popup), FDirection(Direction)
{
    resize(16, 16);
    if (FPopup)
        FPopup->hide();
}

TDropDownButton::~TDropDownButton()
{
    if (ShownDropDown == this)
        ShownDropDown = nullptr;
}

TDropDownButton* TDropDownButton::Shown()
{
    return ShownDropDown;
}

void TDropDownButton::ShowDropDown(QWidget* Anchor, bool AtMouse)
{
    // The other one has to be closed before the variable is overwritten; afterwards it could no
    // longer be reached from here.
    if (ShownDropDown && ShownDropDown != this)
        ShownDropDown->HideDropDown();
    FPressed = true;
    update();
    ShownDropDown = this;
    // Without a popup the button still looks pressed and counts as the one shown, so a second
    // click or HideShownDropDown resets it.
    if (!FPopup)
        return;
    // move() expects coordinates of the popup's parent, so both ways below compute a point in the
    // window and map it into that parent. For this the parent has to lie in the same window as the
    // button or anchor.
    QWidget* room = FPopup->parentWidget();
    QPoint at;
    if (AtMouse) {
        // The popup's top edge comes 24 pixels above the pointer.
        at = window()->mapFromGlobal(QCursor::pos()) - QPoint(0, 24);
        if (room)
            at = room->mapFrom(window(), at);
    } else {
        const QWidget* anchor = Anchor ? Anchor : this;
        // Counted from the anchor's top: below a button of the initial 16 pixels this leaves a gap
        // of 5.
        at = anchor->mapTo(anchor->window(), QPoint(0, 21));
        if (room)
            at = room->mapFrom(anchor->window(), at);
    }
    FPopup->move(at);
    // A popup that is a child widget would otherwise lie beneath siblings stacked above it.
    FPopup->raise();
    FPopup->show();
}

void TDropDownButton::HideDropDown()
{
    FPressed = false;
    update();
    // Let go before the popup hides, so code that reacts to the hiding finds no drop-down open.
    // The test spares the entry of another button.
    if (ShownDropDown == this)
        ShownDropDown = nullptr;
    if (FPopup)
        FPopup->hide();
}

void TDropDownButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (FPressed) {
        painter.fillRect(rect(), Qt::white);
        painter.setPen(QPen(Qt::black, 0));
        // An outline reaches one pixel past its rectangle's size: 15 by 15 here covers the 16 by
        // 16 button exactly.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    // Switched on after the frame, whose straight lines stay sharp, and before the slanted arrow.
    painter.setRenderHint(QPainter::Antialiasing);
    // The arrow points left and turns about the middle.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(ArrowAngle());
    // A 16-pixel button gives 4, so the arrow runs from -4 to 4 both ways about the middle and
    // fits at each angle.
    const qreal half = qMin(width(), height()) / 4.0;
    QPainterPath arrow;
    arrow.moveTo(-half, 0);
    arrow.lineTo(half, -half);
    arrow.lineTo(half, half);
    arrow.closeSubpath();
    painter.fillPath(arrow, FPressed ? QColor(Qt::black) : ToColor(0xFF808080));
}

void TDropDownButton::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton || !rect().contains(Event->position().toPoint()))
        return;
    // FPressed makes the button a toggle: a second click on it closes what the first opened.
    if (FPressed)
        HideDropDown();
    else
        ShowDropDown();
}

void HideShownDropDown()
{
    if (ShownDropDown)
        ShownDropDown->HideDropDown();
}

TColorRectangle* CreateColorRectangle(QWidget* Parent, TAlphaColor FillColor, int X, int Y, int Width,
                                      int Height, std::function<void(TColorRectangle*, QPainter&)> OnPaint)
{
    auto* rectangle = new TColorRectangle(Parent, FillColor);
    rectangle->setGeometry(X, Y, Width, Height);
    // Set before show(), so the first painting already includes the caller's drawing.
    rectangle->OnPaint = std::move(OnPaint);
    rectangle->show();
    return rectangle;
}

TButtonRectangle::TButtonRectangle(QWidget* Parent, TAlphaColor FillColor, TAlphaColor StrokeColor,
                                   Qt::PenStyle Stroke)
    : TColorRectangle(Parent, FillColor), FStrokeColor(StrokeColor), FStroke(Stroke)
{
    setCursor(Qt::PointingHandCursor);
}

void TButtonRectangle::paintEvent(QPaintEvent* Event)
{
    // Fill and OnPaint come first and that painter is finished on return; two painters may not be
    // active on one widget. The border is then drawn over both.
    TColorRectangle::paintEvent(Event);
    if (FStroke == Qt::NoPen)
        return;
    QPainter painter(this);
    painter.setPen(QPen(ToColor(FStrokeColor), 1, FStroke));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TButtonRectangle::mouseReleaseEvent(QMouseEvent* Event)
{
    // As with the click label, the release must come inside the rectangle; the button may have no
    // handler.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && OnClick)
        OnClick(this);
}

TButtonRectangle* CreateButtonRectangle(QWidget* Parent, TAlphaColor FillColor, int X, int Y, int Width,
                                        int Height, TAlphaColor StrokeColor, Qt::PenStyle Stroke, bool Shadow,
                                        std::function<void(TButtonRectangle*)> OnClick)
{
    auto* rectangle = new TButtonRectangle(Parent, FillColor, StrokeColor, Stroke);
    rectangle->setGeometry(X, Y, Width, Height);
    rectangle->OnClick = std::move(OnClick);
    // Not tied to the focus, so the shadow shows all the time.
    if (Shadow)
        AddShadowEffect(rectangle, false);
    rectangle->show();
    return rectangle;
}

} // namespace MyControlsUtils
