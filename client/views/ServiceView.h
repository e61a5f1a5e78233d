#pragma once
// The page "Dienst": the state of the own service in two tabs,
// "Arbeitsplätze" (the connected workstations, each of which can be
// disconnected) and "Dienst" (addresses, folders, disk and memory, the
// service's daily protocol and its restart). Opening the page asks the
// service for fresh data; each answer rebuilds its tab.
#include "client/model/ClientStartUp.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class TServiceGate;
class TSocketMessage;
class TTabSheets;

class TServiceView : public QWidget
{
    Q_OBJECT

public:
    // The service tab's width: the page's, from the narrowest that keeps its
    // rows whole up to the one that shows every part side by side.
    static constexpr int MinServerWidth = 480;
    static constexpr int FullServerWidth = 1151;

    // What the daily protocol shows while the service sends none: it writes
    // one only while its switch file lies in its program folder.
    static const QString EmptyProtocolText;
    // The note while the service is away.
    static const QString NotConnectedText;

    explicit TServiceView(const TClientParts& Parts, QWidget* Parent = nullptr);
    ~TServiceView() override;

    // F5: rebuilds the tab shown now.
    void UpdateView();
    void UpdateConnections();
    void UpdateServer();

    TTabSheets* TabSheets() const { return FTabSheets; }
    QWidget* ConnectionsPage() const;
    QWidget* ServerPage() const;
    TButtonControl* RestartButton() const { return FRestartButton; }
    MyControlsUtils::TMemoEx* MemoProtokoll() const { return FMemoProtokoll; }
    // "Dienst neu starten": refused at once without the service, asked
    // otherwise, and carried out only on a page that is still in place and
    // logged in at the answer.
    void RestartServiceAsked();
    // Says that the page is not current while the service is away.
    QLabel* NotConnectedNote() const;
    // The partner links of the laboratory's own system are not shown here.
    void UpdateQIRNConnections(TSocketMessage* Message) { (void)Message; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Asks the service for everything the page shows.
    void AskForData();
    // The width the service tab is laid out for now.
    int ServerWidth() const;
    // A fresh, empty content widget for the tab; ShowContent puts it into
    // the tab's scroll box in place of the old one.
    QWidget* NewContent(int Index, int Width, int Height);
    void ShowContent(int Index, QWidget* Content);

    TClientParts FParts;
    TServiceGate* FGate;
    TTabSheets* FTabSheets = nullptr;
    QScrollArea* FScroll[2] = {nullptr, nullptr};
    int FServerWidth = 0;
    QPointer<TButtonControl> FRestartButton;
    QPointer<MyControlsUtils::TMemoEx> FMemoProtokoll;
};
