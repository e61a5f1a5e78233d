#pragma once
// The edit window of one participant: its address, exchange key, note and
// result-poll switch, its persons, and its access data (address, port,
// password) with the connection test and the manual result request. Every
// change is written into the row at once and announced on the hub, which
// sends it to the service; the password only when the operator finishes it.
//
// The window holds the participant's ID, never the row: it looks the row up
// at every use, builds itself anew on a reload, and closes with a message
// when the row is gone. While the client is not logged in to its service the
// fields are read-only and a note says why: a change the service cannot hear
// is refused, not kept.
#include "client/model/ClientStartUp.h"
#include "client/ui/FocusMemory.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class QTimer;
class TButtonControl;
class TPerson;
class TServiceGate;
class TSwitch;
class TTeilnehmer;
class TToolBarEx;
class TEditorPlacement;

namespace MyControlsUtils {
class TEditEx;
}

class TfrmEditTeilnehmer : public QWidget
{
    Q_OBJECT

public:
    static constexpr int DefaultWidth = 797;
    static constexpr int DefaultHeight = 710;
    static constexpr int RebuildDelayMs = 200;

    TfrmEditTeilnehmer(const TClientParts& Parts, const QByteArray& RowID, QWidget* Parent = nullptr);
    ~TfrmEditTeilnehmer() override;

    QByteArray RowID() const { return FRowID; }
    // The focused input and its caret come back when the window is
    // activated again (also into rebuilt fields).
    void DoOnActivate() { FFocusMemory->DoOnActivate(); }
    void DoOnDeactivate() { FFocusMemory->DoOnDeactivate(); }
    // Builds the fields anew from the row (after a reload, an added or deleted person).
    void UpdateView();
    // Shows and edits another participant from now on; the caption stays.
    // False, changing nothing, for an identifier of no participant.
    bool SwapKontakt(const QByteArray& TeilnehmerID);

    // The access-data frame, for the screens.
    QWidget* Content() const { return FContent; }

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    TTeilnehmer* Teilnehmer() const;
    // The row is gone: says so and closes.
    void RowGone();
    void Changed(TTeilnehmer* Teilnehmer);
    void CommitPassword();
    // The buttons of the access data: "Ungültige Zugangsdaten!" without an
    // address and a port, else the message and then the start.
    void WithAccessData(const QString& Message, const std::function<void(TTeilnehmer*)>& Start);
    void Verbindungstest();
    void BefundeAbfragen();
    void AddPerson();
    // By value: the delete icon that hands it in is rebuilt by a reload.
    void DeletePerson(QByteArray PersonID);

    TClientParts FParts;
    QByteArray FRowID;
    TFocusMemory* FFocusMemory = nullptr;
    std::unique_ptr<TToolBarEx> FToolBar;
    std::unique_ptr<TEditorPlacement> FPlacement;
    QScrollArea* FScrollArea;
    QPointer<QWidget> FContent;
    QPointer<MyControlsUtils::TEditEx> FPassword;
    // Address, port and password, as the buttons try them.
    QList<QPointer<MyControlsUtils::TEditEx>> FAccessEdits;
    bool FPasswordPending = false;
    TServiceGate* FGate = nullptr;
    QTimer* FRebuildTimer;
    bool FClosing = false;
};
