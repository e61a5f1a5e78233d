#pragma once
// The two lists of laboratory results: the results this site filed for the
// practices that sent the orders (BefundJobs) and the results it fetched for
// its own orders (ReceiverBefundJobs). A row shows the result's LDT and PDF
// file names in its second line; a double click on the row's right half opens
// the PDF, on its left half (or exactly in the middle) the LDT, with the
// desktop's program for the file; a fetched result not filed here says why in
// the place of its file, and opening it says so. Deleting a result removes the
// row at the service and never touches the files. While the client is not
// logged in to its service, deleting and fetching again are refused (a note
// says why); opening the files stays possible.
#include "client/model/ClientStartUp.h"
#include "client/ui/RectangleControlsUtils.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class TBefundJob;
class TBefundJobs;
class TImageEx;
class TMultiList;
class TPopupHelper;
class TServiceGate;
class TTableListModel;
namespace MyControlsUtils {
class TSearchEdit;
}

class TToolBarEx;

class TBefundListView : public QWidget
{
    Q_OBJECT

public:
    enum TKind {
        // The results this site filed for the practices that sent the orders.
        Befunde,
        // The results this site fetched for its own orders.
        EingehendeBefunde,
    };

    TBefundListView(const TClientParts& Parts, TKind Kind, QWidget* Parent = nullptr);
    ~TBefundListView() override;

    // Reads the rows again, keeping the selection and the scroll position.
    void UpdateView();
    // Deletes the selected rows after the operator agreed.
    void DeleteAllSelectedItems();
    // The column layout is not stored.
    void SaveMultiColumns() {}

    TKind Kind() const { return FKind; }
    TMultiList* MultiList() const { return FList; }
    TTableListModel* Model() const { return FModel; }
    MyControlsUtils::TSearchEdit* Search() const { return FSearch; }
    TPopupHelper* PopupHelper() const { return FPopup; }
    TButtonControl* ButtonLoeschen() const { return FButtonLoeschen; }
    // The active row's result job, looked up now; nullptr when none.
    TBefundJob* ActiveBefundJob() const;
    // The x of the last mouse press in a row, in the list's coordinates.
    int MemX() const { return FMemX; }
    // The delete icon shown on the row under the mouse.
    TImageEx* DeleteImage() const;
    // Says when the results are read-only.
    QLabel* NotConnectedNote() const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void CreateView();
    void CreateToolButtons();
    void EnableToolButtons();
    void SelectRow(int Row);
    void OpenFile(int Row);
    void ShowPopup(int Row, const QPoint& GlobalPos);
    void PopupClicked(QAction* Entry);
    void ErneutAbrufenLassen();
    // After a delete: the rows gone from the list, nothing chosen.
    void Deleted();
    void DeleteImageClicked(const QByteArray& ID);
    // The question before the rows go: one result named, several counted.
    QString DeleteQuestion(const QList<QByteArray>& IDs) const;
    // The job's update event of this list.
    void FireUpdate(TBefundJob* Job, bool Delete);
    // What a row shows in a column, and what the search looks at.
    QString CellText(const TBefundJob& Job, const QByteArray& Property) const;
    // A fetched result that came but is not (whole) filed here.
    bool NotFiled(const TBefundJob& Job) const;
    // Why, and that the laboratory offers it again.
    static QString NotFiledText(const TBefundJob& Job);
    QString ClassName() const;

    TClientParts FParts;
    TKind FKind;
    TBefundJobs* FTable;
    TTableListModel* FModel = nullptr;
    TMultiList* FList = nullptr;
    MyControlsUtils::TSearchEdit* FSearch = nullptr;
    TPopupHelper* FPopup = nullptr;
    TToolBarEx* FToolBar = nullptr;
    QPointer<TButtonControl> FButtonLoeschen;
    QPointer<TButtonControl> FButtonDrucken;
    QByteArray FActiveID;
    int FMemX = 0;
    TServiceGate* FGate = nullptr;
};
