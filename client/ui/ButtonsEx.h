#pragma once
// A push button with a kind (OK, Abbrechen, Ja, ...) that sets its caption,
// icon, default and cancel role and the result it ends a dialog with, and a
// glyph strip of up to four state images (up, disabled, down, exclusive).
// A help button ("Hilfe") shows the help text ("What's This") of the first
// widget from the button up its parents that has one.
#include <QImage>
#include <QPushButton>

class TImageList;

enum TBitBtnKind {
    bkCustom,
    bkOK,
    bkCancel,
    bkHelp,
    bkYes,
    bkNo,
    bkClose,
    bkAbort,
    bkRetry,
    bkIgnore,
    bkAll
};

// The results a button ends its dialog with.
enum TModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 12
};

class TBitBtnEx : public QPushButton
{
public:
    explicit TBitBtnEx(QWidget* Parent = nullptr);

    // The help text a help button in this place shows; empty when no widget
    // up the parent chain has one.
    static QString HelpTextOf(const QWidget* From);

    // bkCustom as soon as the role, result or glyph no longer match the kind.
    TBitBtnKind Kind() const;
    void SetKind(TBitBtnKind Kind);

    // Escape in the button's window clicks a cancel button.
    bool Cancel() const { return FCancel; }
    void SetCancel(bool Value) { FCancel = Value; }
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int Value) { FModalResult = Value; }

    // The strip holds NumGlyphs square images side by side.
    const QImage& Glyph() const { return FGlyph; }
    void SetGlyph(const QImage& Strip);
    int NumGlyphs() const { return FNumGlyphs; }
    // 1 to 4; larger values become 4, values below 1 are refused.
    void SetNumGlyphs(int Value);

    // The image of the button's action: its list and index. A new index
    // draws the list's image as glyph when the glyph came from the list or
    // there is none; an index outside the list clears it. A glyph set by
    // hand (SetGlyph) stays.
    void SetActionImageIndex(const TImageList* List, int Index);
    const TImageList* ImageList() const { return FImageList; }
    int ImageIndex() const { return FImageIndex; }

protected:
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ApplyGlyph();
    void Clicked();

    TBitBtnKind FKind = bkCustom;
    bool FCancel = false;
    int FModalResult = mrNone;
    QImage FGlyph;
    int FNumGlyphs = 1;
    bool FModifiedGlyph = false;
    bool FGlyphFromList = false;
    const TImageList* FImageList = nullptr;
    int FImageIndex = -1;
    QObject* FWatchedWindow = nullptr;
};
