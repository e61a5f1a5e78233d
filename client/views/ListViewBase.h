#pragma once
// The family of list pages: a search field over a sortable list of one
// table's rows, a tool bar, a right-click menu and a delete icon on the row
// under the mouse. A member gives its columns, search fields, cell and
// second-line texts, tool buttons, menu entries, delete texts and what
// opening or deleting a row does.
//
// The view holds row identifiers only and looks each row up when it acts on
// it, so a table reload (every reconnect) or a delete elsewhere never leaves
// it with a freed row. A deletion raises the member's delete event on the hub
// (which sends it to the service) before the row leaves the local table.
// Delayed refreshes are timers owned by the view: they die with it.
//
// While the client is not logged in to its service, what changes the
// service's rows (new rows, deleting) is refused: its buttons are disabled,
// a note below the list says why, and a delete asked another way (a key, the
// menu, the row's icon) is answered with a message.
#include "client/model/ClientStartUp.h"
#include "client/model/TableListModel.h"
#include "core/ColorUtilsFMX.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QIcon;
class QLabel;
class TButtonControl;
class TImageEx;
class TMultiList;
class TPopupHelper;
class TServiceGate;
class TToolBarEx;
class TVisibleCollection;
class TVisibleCollectionItem;

namespace MyControlsUtils {
class TSearchEdit;
}

class TListViewBase : public QWidget
{
    Q_OBJECT

public:
    // The frame's fill and the grey of the search label.
    static constexpr TAlphaColor FrameColor = 0xFFF3F3F3;
    static constexpr TAlphaColor LabelColor = 0xFF5C5C5C;

    TListViewBase(const TClientParts& Parts, TVisibleCollection* Table, QWidget* Parent = nullptr);
    ~TListViewBase() override;

    // Filters and sorts the table anew, keeping the selection, the active row
    // and the scroll position where their rows are still shown.
    void UpdateView();

    // Sets the search text and filters at once (the field itself filters
    // after the operator pauses).
    void SetSearchText(const QString& Text);
    // A click on the caption of the column: the same column again swaps the
    // direction, another keeps it.
    void ClickColumn(int Column);

    // The active row's identifier (empty: none) and the row, looked up now:
    // always a row shown chosen ("Bearbeiten" opens it), the only one or the
    // one picked last among several.
    QByteArray ActiveID() const;
    TVisibleCollectionItem* ActiveRow() const;
    // Makes the shown row the active one, as a click does.
    void SelectRow(int Row);
    // Double click or Enter on the shown row.
    void ShowRow(int Row);
    // The right-click menu of the shown row; it is opened at GlobalPos unless
    // that is null (then only built). False when the row has no table row.
    bool OpenPopup(int Row, const QPoint& GlobalPos = {});
    // An entry of the right-click menu, by its menu identifier.
    void PopupClicked(const QByteArray& MenuID);
    // A tool button, by its caption.
    void ToolButtonClicked(const QString& Caption);
    // The delete icon on the shown row: the single-delete question.
    void DeleteRowAsked(int Row);
    // Every selected row after the counting question.
    void DeleteAllSelectedItems();
    // The column layout is not stored.
    void SaveMultiColumns() {}

    TMultiList* List() const { return FList; }
    TTableListModel* Model() const { return FModel; }
    MyControlsUtils::TSearchEdit* Search() const { return FSearch; }
    TPopupHelper* PopupHelper() const { return FPopup; }
    TButtonControl* ToolButton(const QString& Caption) const;
    // The list's hover delete icon.
    TImageEx* DeleteIcon() const;
    const TClientParts& Parts() const { return FParts; }
    // Says when the service's rows are read-only.
    QLabel* NotConnectedNote() const;

protected:
    struct TToolButtonDef
    {
        QString Caption;
        QString IconName; // in the image list ("user_add"); empty: none
        int Width = 0;    // 0: the tool bar's default
        bool RightAlign = false;
        // Changes the service's rows: enabled only while logged in.
        bool ServiceOwned = false;
    };
    struct TDeleteTexts
    {
        QString Question; // "Patient wirklich löschen?"
        QString Singular; // "Patient"
        QString Plural;   // "Patienten"
        // The row's name in the question of one row, so that the operator
        // sees a wrong target before saying yes; empty: the plain question.
        std::function<QString(const TVisibleCollectionItem&)> Name = {};
        // A line after the question on what the delete leaves behind of
        // these rows (orders that name a patient); empty: nothing.
        std::function<QString(const QList<const TVisibleCollectionItem*>&)> Leftovers = {};
    };

    // Construction steps for the member's constructor, in this order; the
    // last one fills the list.
    void SetColumns(const QList<TListColumn>& Columns, int SortColumn, TSortDirection Direction);
    void SetSearchFields(TTableListModel::TSearchFields Fields);
    void SetCellText(TTableListModel::TCellText CellText);
    void SetSecondLine(TTableListModel::TCellText SecondLine);
    void SetDeleteTexts(const TDeleteTexts& Texts) { FDeleteTexts = Texts; }
    void CreateToolButtons(int StartX, const QList<TToolButtonDef>& Buttons);

    // "Löschen" and the right-aligned "Drucken", the tool bar of the lists
    // without editor.
    static QList<TToolButtonDef> DeleteAndPrintButtons();
    // A moment as "dd.mm.yyyy hh:nn", empty for no moment.
    static QString DateTimeCell(double Value);

    void SetActiveID(const QByteArray& ID);
    // A row the member just added: shown (the search gives way when it hides
    // it), current and the only chosen row, so that "Bearbeiten" and
    // "Löschen" act on it and on nothing else.
    void ChooseNewRow(const QByteArray& ID);
    // The table row with this identifier, nullptr when it is gone.
    TVisibleCollectionItem* RowOfID(const QByteArray& ID) const;
    // True while the service hears of changes; otherwise the operator is
    // told that the action was refused.
    bool CheckConnected();
    // Runs Callback after Ms unless the view is gone by then.
    void Later(int Ms, std::function<void()> Callback);

    // The client's icon of that name, null when there is none.
    static QIcon Icon(const QString& Name);

    // The member's enabled states; the default enables "Bearbeiten" while
    // there is an active row, "Löschen" while a row is chosen, and leaves the
    // rest enabled.
    // The service's buttons are disabled after it while not logged in.
    virtual void EnableToolButtons();
    // Double click or Enter with the active row (nullptr when its table row is gone).
    virtual void ShowItem(TVisibleCollectionItem* Row) { (void)Row; }
    // Entries before "Löschen" and "Drucken" for exactly one selected row.
    virtual void AddSingleRowEntries(TVisibleCollectionItem* Row) { (void)Row; }
    // A menu entry or tool button of the member; false: not the member's.
    virtual bool MemberAction(const QString& Caption)
    {
        (void)Caption;
        return false;
    }
    // The member's delete: raise the delete event on the hub (which sends it
    // to the service), then the caller removes the row from the table.
    virtual void RaiseDelete(TVisibleCollectionItem* Row) = 0;

    void resizeEvent(QResizeEvent* Event) override;

private:
    void ApplyToolButtons();
    // The tool bar, the list under it and the note under the list.
    void Arrange();
    void DeleteIDs(const QByteArrayList& IDs);
    // The question of deleting these rows: one row by its name (else
    // Unnamed), several counted, and what the delete leaves behind.
    QString DeleteQuestion(const QByteArrayList& IDs, const QString& Unnamed) const;
    QByteArrayList SelectedIDs() const;

    TClientParts FParts;
    TVisibleCollection* FTable;
    TTableListModel* FModel;
    TMultiList* FList;
    MyControlsUtils::TSearchEdit* FSearch;
    std::unique_ptr<TToolBarEx> FToolBar;
    QList<TButtonControl*> FButtons;
    TPopupHelper* FPopup;
    QByteArray FActiveID;
    TDeleteTexts FDeleteTexts;
    TServiceGate* FGate = nullptr;
    QList<TButtonControl*> FServiceButtons;
};
