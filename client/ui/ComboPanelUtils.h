#pragma once
// The client's combo box: an edit line with an arrow over a drop-down list of
// rows known by identifier. The list lives in a host widget (usually the
// view's base) so it can reach beyond the combo's own parent; near the host's
// bottom it opens upwards unless ExpandOnlyBottom is set. At most one combo
// list is open: opening one closes the other.
//
// Only the operator's choices are reported: a click on a row, or Enter with
// exactly one row (which selects it) or a selected row. Selecting from code
// (SetID, SetSelected) reports nothing.
#include "client/ui/MyControlsUtils.h"
#include "core/ColorUtilsFMX.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>

class QListWidgetItem;
class QPropertyAnimation;
class TListPanel;

class TComboPanel : public QWidget
{
    Q_OBJECT
    // How much of the open list shows, from its top; the opening animation
    // drives it.
    Q_PROPERTY(int ListRevealHeight READ ListRevealHeight WRITE SetListRevealHeight)

public:
    TComboPanel(QWidget* Parent, QWidget* GlobalParent, int Left, int Top, int Width, int Height,
                int EditHeight, const QString& FontFamily = {}, int FontSize = 0, bool OhneRahmen = false,
                bool Rounded = true, TAlphaColor StartColor = 0xFFFFFFFF, TAlphaColor StopColor = 0xFFF0FFFF,
                TAlphaColor SelectedColor = 0xFFC0C0C0);
    ~TComboPanel() override;

    MyControlsUtils::TEditEx* Edit() const { return FEdit; }
    TListPanel* ListPanel() const { return FList; }

    // A row at the end; its caption is what the edit shows once it is chosen.
    QListWidgetItem* AddItem(int Height, const QString& Caption, const QByteArray& ID);
    // A row whose label shows SelectedValue at (LabelX, LabelY) in "Verdana"
    // 14; a click shows Caption in the edit. A selected row is selected at
    // once and the edit shows SelectedValue.
    QListWidgetItem* AddItemEx(int Height, int LabelX, int LabelY, int LabelWidth, bool Selected,
                               const QString& Caption, const QString& SelectedValue, const QByteArray& ID,
                               int Tag);
    void Clear();
    int Count() const;

    // The selected row's identifier; empty without selection.
    QByteArray GetID() const;
    // Selects the row whose identifier equals ID exactly and shows its
    // caption; with no such row nothing is selected and the edit is emptied.
    // The enabled state stays as the caller set it (a refill must not
    // enable a combo its form disabled); the second form also sets it.
    void SetID(const QByteArray& ID);
    void SetID(const QByteArray& ID, bool Enabled);
    QListWidgetItem* Selected() const;
    // Selects the row (nullptr: none) and shows its caption.
    void SetSelected(QListWidgetItem* Item);
    // The edit's text, written without reporting a change.
    void SetText(const QString& Text);
    QString Text() const;

    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool Value);
    // Hidden, the combo closes its list; shown, it opens the list at once
    // below the edit, after closing every other popup.
    bool Visible_() const;
    void SetVisible_(bool Value);
    // The height of the open list.
    int ListHeight() const { return FListHeight; }
    // The list opens by growing from its top to its full height in 0.3 s.
    QPropertyAnimation* ListAnimation() const { return FListAnimation; }
    int ListRevealHeight() const { return FListRevealHeight; }
    void SetListRevealHeight(int Height);
    void SetListHeight(int Height) { FListHeight = Height; }

    // The combo whose list is open, or nullptr.
    static TComboPanel* ExpandedComboPanel();

    bool ExpandOnlyBottom = false;
    // Leaving the edit keeps the list open.
    bool HasCheckBoxes = false;
    // A click on a row leaves the edit's text as it is.
    bool NoSVNEBeiClick = false;

signals:
    // The operator chose a row (nullptr: Enter without a row to choose).
    void ItemClicked(TComboPanel* Sender, QListWidgetItem* Item);
    // The operator changed the edit's text.
    void EditChanged(TComboPanel* Sender);
    void ExpandedChanged(TComboPanel* Sender);
    void EnterPressed(TComboPanel* Sender);

protected:
    void paintEvent(QPaintEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    // Scrolls the edit to the start of its text; a text that does not fit
    // is its hint.
    void ShowStart();
    void PlaceList();
    void Open();
    void KeyUpDown(bool Down, Qt::KeyboardModifiers Modifiers);
    void Choose(QListWidgetItem* Item);

    QPointer<QWidget> FGlobalParent;
    MyControlsUtils::TEditEx* FEdit;
    QWidget* FArrow;
    QPointer<TListPanel> FList;
    int FListHeight;
    QPropertyAnimation* FListAnimation;
    int FListRevealHeight = 0;
    int FEditHeight;
    bool FOhneRahmen;
    bool FRounded;
    bool FExpanded = false;
};
