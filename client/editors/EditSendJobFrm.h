#pragma once
// The edit window of one send job and its lab order form: practice, doctor,
// patient, recipient, form and order type, the order's flags, sampling data
// and analyses. There is no save button: every change goes into the job and
// to the service at once. "Versenden" asks the service to send the job.
//
// The window holds the job's identifier, never the job: it looks the row up
// on every use, shows the row's current values after every pushed change or
// reload (the service owns the send state and may correct the order number),
// closes with a message when the row is gone, and is read-only while the
// job is being sent and while the client is not logged in to its service
// (then a note says why).
#include "client/model/ClientStartUp.h"
#include "client/ui/FocusMemory.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QScrollArea;
class TButtonControl;
class TComboPanel;
class TEditorPlacement;
class TLaborauftrag;
class TSendJob;
class TServiceGate;
class TToolBarEx;

namespace MyControlsUtils {
class TEditEx;
}

class TfrmEditSendJob : public QWidget
{
    Q_OBJECT

public:
    TfrmEditSendJob(const TClientParts& Parts, const QByteArray& RowID, QWidget* Parent = nullptr);
    ~TfrmEditSendJob() override;

    QByteArray RowID() const { return FRowID; }
    // The focused input and its caret come back when the window is
    // activated again (also into rebuilt fields).
    void DoOnActivate() { FFocusMemory->DoOnActivate(); }
    void DoOnDeactivate() { FFocusMemory->DoOnDeactivate(); }

    // "Versenden": recipient, then patient checked; a job sent before asks
    // once more; the service is asked to send it, then the window closes.
    void Versenden();
    // Shows the row's current values (nothing the operator is typing is
    // overwritten); closes with a message when the row is gone.
    void UpdateFromRow();

    TComboPanel* ComboMandant() const { return FComboMandant; }
    TComboPanel* ComboUser() const { return FComboUser; }
    TComboPanel* ComboPatient() const { return FComboPatient; }
    TComboPanel* ComboTeilnehmer() const { return FComboTeilnehmer; }
    TComboPanel* ComboSendJobType() const { return FComboSendJobType; }
    TComboPanel* ComboFormularTyp() const { return FComboFormularTyp; }
    MyControlsUtils::TEditEx* EditAuftragsnummer() const { return FEditAuftragsnummer; }
    MyControlsUtils::TEditEx* EditVersendet() const { return FEditVersendet; }
    // The check box of a flag of the order form ("Glukose", "GlukoseUrin" ...),
    // nullptr while the order section is not shown.
    QCheckBox* CheckBoxOf(const QByteArray& Flag) const;
    // The editable edit of a property of the order form ("SSW", "AbnahmeDatum" ...).
    MyControlsUtils::TEditEx* EditOf(const QByteArray& Property) const;
    TButtonControl* ButtonVersenden() const { return FButtonVersenden; }
    QWidget* Content() const { return FContent; }
    // Says when the job is read-only for want of the service.
    QLabel* NotConnectedNote() const;

    // The window's size when no position was stored.
    static constexpr int DefaultWidth = 1126;
    static constexpr int DefaultHeight = 799;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    TSendJob* Job() const;
    void BuildView();
    void BuildHeader(TSendJob& Job);
    void BuildOrderSection(TSendJob& Job);
    void ComboChosen(TComboPanel* Combo);
    void FlagChanged(QCheckBox* Box);
    void EditChanged(MyControlsUtils::TEditEx* Edit);
    // Writes the patient's and the job's data into the order form and sends
    // the job.
    void Changed(TSendJob& Job);
    void CopyStammdatenToLaborauftrag(TSendJob& Job);
    void UpdateCaption();
    void ApplyEditable(const TSendJob& Job);
    // The job may be changed now: it is not on its way and the service hears of it.
    bool Editable(const TSendJob& Job) const;
    void Message(const QString& Text);

    TClientParts FParts;
    QByteArray FRowID;
    TFocusMemory* FFocusMemory = nullptr;
    bool FGone = false;
    std::unique_ptr<TEditorPlacement> FPlacement;
    QWidget* FToolBarRectangle = nullptr;
    std::unique_ptr<TToolBarEx> FToolBar;
    TButtonControl* FButtonVersenden = nullptr;
    TButtonControl* FButtonClose = nullptr;
    TServiceGate* FGate = nullptr;
    QScrollArea* FScrollBox = nullptr;
    QPointer<QWidget> FContent;
    QPointer<QWidget> FAuftragRectangle;
    QLabel* FSectionHeading = nullptr;
    TComboPanel* FComboMandant = nullptr;
    TComboPanel* FComboUser = nullptr;
    TComboPanel* FComboPatient = nullptr;
    TComboPanel* FComboTeilnehmer = nullptr;
    TComboPanel* FComboSendJobType = nullptr;
    TComboPanel* FComboFormularTyp = nullptr;
    MyControlsUtils::TEditEx* FEditAuftragsnummer = nullptr;
    MyControlsUtils::TEditEx* FEditErstellt = nullptr;
    MyControlsUtils::TEditEx* FEditVersendet = nullptr;
    MyControlsUtils::TEditEx* FEditSendeversuche = nullptr;
    MyControlsUtils::TEditEx* FEditModus = nullptr;
    QHash<QByteArray, QCheckBox*> FFlags;
    QHash<QByteArray, MyControlsUtils::TEditEx*> FEdits;
};
