#pragma once
// The start page "Übersicht": the practice's own lab orders with their send
// state, searched and filtered by period, and the operator's actions on them
// (new order with the practice software's patient, edit, send, stop, send
// again, fetch results, delete). Rows are held by identifier and looked up on
// every use, so a reload of the tables never leaves the view with a freed job.
// While the client is not logged in to its service, "Neu" and "Löschen" are
// disabled, a note says why, and every action that would change a job is
// answered with the failure instead.
#include "client/model/ClientStartUp.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QWidget>

#include <memory>

class QAction;
class QLabel;
class TButtonControl;
class TComboPanel;
class TImageEx;
class TMultiList;
class TPopupHelper;
class TReceiveJob;
class TSendJob;
class TServiceGate;
class TTableListModel;
class TToolBarEx;

namespace MyControlsUtils {
class TSearchEdit;
}

class TSendJobsView : public QWidget
{
    Q_OBJECT

public:
    // Deferred refreshes after a change of the period or the rows.
    static constexpr int RefreshDelayMs = 200;
    // The model's columns of the patient and the send state; the state is
    // shown before the patient.
    int PatientColumn() const;
    int StateColumn() const;

    explicit TSendJobsView(const TClientParts& Parts, QWidget* Parent = nullptr);
    ~TSendJobsView() override;

    // Filters and sorts the rows anew, keeping selection, current row and
    // scroll position where their jobs are still listed.
    void UpdateView();

    // "Neu": a new order (with the practice software's patient when the
    // operator takes it over), sent to the service, its editor opened.
    // Returns the new job's identifier.
    QByteArray NewOrder();
    // "Bearbeiten": the editor of the one chosen job; nothing when not
    // exactly one is chosen.
    void EditCurrent();
    // The context menu's action of that entry for the job.
    void MenuAction(const QString& Entry, const QByteArray& SendJobID);
    // Asks and deletes the selected jobs.
    void DeleteSelected();
    // The small delete icon that the mouse finds at a row's right end.
    TImageEx* DeleteImage() const;
    // The context menu for the row, as a right click opens it.
    void OpenContextMenu(int Row, const QPoint& GlobalPos);
    // The shown row of that very job, -1 for none: the page lists send jobs,
    // so a received order is never among them.
    int MultiItemOfReceiveJob(const TReceiveJob* ReceiveJob) const;

    TMultiList* List() const { return FList; }
    TTableListModel* Model() const { return FModel; }
    TComboPanel* ZeitraumCombo() const { return FZeitraum; }
    MyControlsUtils::TSearchEdit* Search() const { return FSearch; }
    TPopupHelper* PopupHelper() const { return FPopup; }
    TButtonControl* ButtonNeu() const { return FButtonNeu; }
    TButtonControl* ButtonBearbeiten() const { return FButtonBearbeiten; }
    TButtonControl* ButtonLoeschen() const { return FButtonLoeschen; }
    TButtonControl* ButtonDrucken() const { return FButtonDrucken; }
    // Says when the jobs are read-only.
    QLabel* NotConnectedNote() const;

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    void CreateView();
    void CreateToolButtons();
    void EnableToolButtons();
    void ToolBarClick(TButtonControl* Button);
    void ScheduleUpdate();
    TSendJob* JobOfRow(int Row) const;
    // Shows the failure and returns false when the service would not hear of
    // the change.
    bool CheckConnected();
    // Asks Question and deletes the jobs: at the service first, then here.
    void DeleteJobs(const QByteArrayList& IDs, const QString& Question);
    void DeleteImageClicked(const QByteArray& ID);
    // One job by its number and patient, several counted.
    QString DeleteQuestion(const QByteArrayList& IDs) const;
    void Message(const QString& Text);

    TClientParts FParts;
    TTableListModel* FModel = nullptr;
    TMultiList* FList = nullptr;
    MyControlsUtils::TSearchEdit* FSearch = nullptr;
    TComboPanel* FZeitraum = nullptr;
    TPopupHelper* FPopup = nullptr;
    std::unique_ptr<TToolBarEx> FToolBar;
    TButtonControl* FButtonNeu = nullptr;
    TButtonControl* FButtonBearbeiten = nullptr;
    TButtonControl* FButtonLoeschen = nullptr;
    TButtonControl* FButtonDrucken = nullptr;
    bool FUpdatePending = false;
    TServiceGate* FGate = nullptr;
};
