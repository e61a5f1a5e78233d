/*
 * A push button with ready-made kinds, images cut from a strip and an Escape key that works across
 * its window. SetKind copies a row of the kind table into the button; Kind and Clicked compare the
 * button with that row again and treat a changed one as bkCustom. The ways of setting an image
 * meet in ApplyGlyph, which builds the icon from FGlyph and FNumGlyphs. Escape arrives through an
 * event filter on the window, and a click then shows help, closes the window or ends the dialog.
 */
#include "client/ui/ButtonsEx.h"

#include "client/ui/ImageListUtils.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPixmap>
#include <QStyle>
#include <QWhatsThis>

namespace {

struct TKindData
{
    bool Default;
    bool Cancel;
    int ModalResult;
    const char16_t* Caption;
    QStyle::StandardPixmap Icon;
};

// The kind's value is the index, so the rows must keep the order of TBitBtnKind and a new kind
// needs its row.
const TKindData& KindData(TBitBtnKind Kind)
{
    static const TKindData kinds[] = {
        {false, false, mrNone, u"", QStyle::SP_CustomBase},
        {true, false, mrOk, u"OK", QStyle::SP_DialogOkButton},
        {false, true, mrCancel, u"Abbrechen", QStyle::SP_DialogCancelButton},
        {false, false, mrNone, u"&Hilfe", QStyle::SP_DialogHelpButton},
        {true, false, mrYes, u"&Ja", QStyle::SP_DialogYesButton},
        {false, true, mrNo, u"&Nein", QStyle::SP_DialogNoButton},
        {false, false, mrNone, u"&Schließen", QStyle::SP_DialogCloseButton},
        {false, false, mrAbort, u"Abbrechen", QStyle::SP_DialogAbortButton},
        {false, false, mrRetry, u"&Wiederholen", QStyle::SP_DialogRetryButton},
        {false, false, mrIgnore, u"&Ignorieren", QStyle::SP_DialogIgnoreButton},
        {false, false, mrAll, u"&Alle", QStyle::SP_DialogYesToAllButton},
    };
    return kinds[Kind];
}

} // namespace

TBitBtnEx::TBitBtnEx(QWidget* Parent) : QPushButton(Parent)
{
    // Connected in the constructor, so Clicked runs before handlers that are connected to the
    // button later.
    connect(this, &QPushButton::clicked, this, &TBitBtnEx::Clicked);
}

TBitBtnKind TBitBtnEx::Kind() const
{
    if (FKind == bkCustom || FModifiedGlyph)
        return bkCustom;
    const TKindData& kind = KindData(FKind);
    // The caption is not compared: a button with a new text keeps its kind, one with another modal
    // result becomes bkCustom.
    if (isDefault() != kind.Default || FCancel != kind.Cancel || FModalResult != kind.ModalResult)
        return bkCustom;
    return FKind;
}

void TBitBtnEx::SetKind(TBitBtnKind Kind)
{
    FKind = Kind;
    // bkCustom leaves caption, icon, result and flags as they are.
    if (Kind == bkCustom)
        return;
    const TKindData& kind = KindData(Kind);
    setDefault(kind.Default);
    FCancel = kind.Cancel;
    FModalResult = kind.ModalResult;
    setText(QString::fromUtf16(kind.Caption));
    // An empty FGlyph counts as no glyph of its own, so a later SetActionImageIndex may still
    // replace the standard icon.
    FGlyph = QImage();
    FNumGlyphs = 1;
    setIcon(style()->standardIcon(kind.Icon, nullptr, this));
    FModifiedGlyph = false;
}

void TBitBtnEx::SetGlyph(const QImage& Strip)
{
    FGlyph = Strip;
    // Whole multiples of the height are strips; more than four images are one
    // wide image; anything else keeps the count it had.
    if (!Strip.isNull() && Strip.height() > 0 && Strip.width() % Strip.height() == 0) {
        // A strip of 64 x 16 gives 4 images; 96 x 16 would give 6 and is taken as one. 40 x 16
        // does not divide evenly and never gets here.
        const int count = Strip.width() / Strip.height();
        FNumGlyphs = count <= 4 ? count : 1;
    }
    FModifiedGlyph = true;
    FGlyphFromList = false;
    ApplyGlyph();
}

void TBitBtnEx::SetActionImageIndex(const TImageList* List, int Index)
{
    if (!List)
        return;
    // An image given with SetGlyph stays in place; the list and index are still remembered. An
    // image that came from a list may be replaced by the next one.
    const bool ownGlyph = !FGlyph.isNull() && !FGlyphFromList;
    FImageList = List;
    FImageIndex = Index;
    if (ownGlyph)
        return;
    const QImage image = List->ImageAt(Index);
    FGlyph = image;
    FNumGlyphs = 1;
    FGlyphFromList = !image.isNull();
    ApplyGlyph();
}

void TBitBtnEx::SetNumGlyphs(int Value)
{
    if (Value < 1)
        return;
    // The count stays between 1 and 4, so 7 becomes 4. ApplyGlyph divides by it and relies on it
    // not being zero.
    FNumGlyphs = qMin(Value, 4);
    ApplyGlyph();
}

void TBitBtnEx::ApplyGlyph()
{
    if (FGlyph.isNull()) {
        setIcon(QIcon());
        return;
    }
    // A 48 x 16 strip with 3 images gives a width of 16, and part(2) starts at x = 32. A fourth
    // image is accepted but not used for the icon.
    const int width = FGlyph.width() / FNumGlyphs;
    auto part = [&](int Index) {
        return QPixmap::fromImage(FGlyph.copy(Index * width, 0, width, FGlyph.height()));
    };
    QIcon icon;
    icon.addPixmap(part(0), QIcon::Normal);
    // Without its own disabled image Qt greys the up image.
    if (FNumGlyphs >= 2)
        icon.addPixmap(part(1), QIcon::Disabled);
    if (FNumGlyphs >= 3)
        icon.addPixmap(part(2), QIcon::Active);
    setIcon(icon);
    setIconSize(QSize(width, FGlyph.height()));
}

bool TBitBtnEx::event(QEvent* Event)
{
    // Escape reaches the window when no control of it takes the key; the
    // window is watched from the time the button is shown in it.
    if ((Event->type() == QEvent::Show || Event->type() == QEvent::ParentChange) &&
        FWatchedWindow != window()) {
        // The filter leaves the old window first, so a button that has moved no longer answers
        // Escape there.
        if (FWatchedWindow)
            FWatchedWindow->removeEventFilter(this);
        FWatchedWindow = window();
        if (FWatchedWindow != this)
            FWatchedWindow->installEventFilter(this);
    }
    return QPushButton::event(Event);
}

bool TBitBtnEx::eventFilter(QObject* Watched, QEvent* Event)
{
    // FCancel is read at each key press, so changing it needs no new filter. Returning true ends
    // the event here, and the dialog's own Escape handling does not run on top of the click.
    if (Watched == FWatchedWindow && FCancel && Event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent*>(Event)->modifiers() == Qt::NoModifier && isVisible() && isEnabled()) {
        click();
        return true;
    }
    return QPushButton::eventFilter(Watched, Event);
}

QString TBitBtnEx::HelpTextOf(const QWidget* From)
{
    // The nearest text wins, starting with the widget itself. The walk goes on past a dialog to
    // its parent widget.
    for (const QWidget* w = From; w; w = w->parentWidget())
        if (!w->whatsThis().isEmpty())
            return w->whatsThis();
    return {};
}

void TBitBtnEx::Clicked()
{
    // The default role moves with the focus between a dialog's buttons, so it
    // does not decide what a click does.
    const TKindData& data = KindData(FKind);
    const TBitBtnKind kind =
        FKind == bkCustom || FModifiedGlyph || FCancel != data.Cancel || FModalResult != data.ModalResult
            ? bkCustom
            : FKind;
    if (kind == bkHelp) {
        const QString help = HelpTextOf(this);
        if (!help.isEmpty())
            QWhatsThis::showText(mapToGlobal(rect().bottomLeft()), help, this);
        return;
    }
    // A kind's click ends its window: Schließen closes it, a result ends a dialog.
    if (kind == bkClose) {
        window()->close();
        return;
    }
    // A bkCustom button with a result gets here too. In a window that is not a QDialog the result
    // has no effect.
    if (FModalResult != mrNone)
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->done(FModalResult);
}
