#pragma once
// The window in which the operator edits one own patient: practice and
// doctor, name, address, birth date, insurance and contact data. There is no
// save button: every change goes into the patient and is raised as
// UpdatePatient on the hub, which sends it to the service.
//
// The window keeps the patient's identifier and looks the row up on every
// use: after a table reload (a reconnect, a service restart) it works on the
// reloaded row; when the row is gone it says so and closes. While the client
// is not logged in to its service the fields are read-only and a note says
// why: typing the service cannot hear would be gone at the next reload.
#include "client/model/ClientStartUp.h"
#include "client/ui/FocusMemory.h"

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidgetItem;
class TComboPanel;
class TEditorPlacement;
class TPatient;
class TServiceGate;
class TSwitch;
class TToolBarEx;

namespace MyControlsUtils {
class TEditEx;
}

class TfrmEditPatient : public QWidget
{
    Q_OBJECT

public:
    static constexpr int DefaultWidth = 877;
    static constexpr int DefaultHeight = 467;

    TfrmEditPatient(const TClientParts& Parts, const QByteArray& RowID, QWidget* Parent = nullptr);
    ~TfrmEditPatient() override;

    QByteArray RowID() const { return FRowID; }
    // The focused input and its caret come back when the window is
    // activated again (also into rebuilt fields).
    void DoOnActivate() { FFocusMemory->DoOnActivate(); }
    void DoOnDeactivate() { FFocusMemory->DoOnDeactivate(); }
    // The patient, looked up now; nullptr when it is gone.
    TPatient* Patient() const;

    // Shows the patient's fields again (after a reload or a practice change).
    void UpdateView();

    // The edit of a property ("Nachname", "Geburtsdatum" ...), nullptr for none.
    MyControlsUtils::TEditEx* Edit(const QByteArray& Property) const;
    TComboPanel* ComboMandant() const { return FComboMandant; }
    TComboPanel* ComboUser() const { return FComboUser; }
    TSwitch* SliderPrivat() const { return FSliderPrivat; }
    // Says when the fields are read-only.
    QLabel* NotConnectedNote() const;

    // A choice in the practice or doctor list, as the operator's click.
    void MandantChosen(QListWidgetItem* Item);
    void UserChosen(QListWidgetItem* Item);

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    struct TField
    {
        QByteArray Property;
        MyControlsUtils::TEditEx* Edit = nullptr;
        std::function<QString(const TPatient&)> Read;
        // Writes the text into the row; the hint why it was refused, empty when taken.
        std::function<QString(TPatient&, const QString&)> Write;
    };

    void CreateView();
    void EditChanged(MyControlsUtils::TEditEx* Sender);
    void PrivatChanged(bool On);
    void FillUsers(const TPatient& Patient);
    void UpdateCaption(const TPatient& Patient);
    // The patient for a change; when it is gone, the window says so, closes
    // and nullptr comes back.
    TPatient* PatientForChange();
    void CloseGone();
    void Send(TPatient* Patient);

    TClientParts FParts;
    QByteArray FRowID;
    TFocusMemory* FFocusMemory = nullptr;
    std::unique_ptr<TEditorPlacement> FPlacement;
    QWidget* FContent = nullptr;
    QWidget* FToolBarFrame = nullptr;
    class QScrollArea* FScroll = nullptr;
    std::unique_ptr<TToolBarEx> FToolBar;
    TComboPanel* FComboMandant = nullptr;
    TComboPanel* FComboUser = nullptr;
    TSwitch* FSliderPrivat = nullptr;
    QList<TField> FFields;
    TServiceGate* FGate = nullptr;
    bool FClosing = false;
};
