#pragma once
// The content of the main window: the dark page bar on the left, a header
// strip with the page's caption, the main menu and the two status lights, a
// slim progress bar of long reads, and the page area in which exactly one
// page view lives. A page is built when it is chosen and dropped when another
// is; the bar offers the pages the service's options allow.
#include "client/model/ClientStartUp.h"
#include "client/ui/MainBarUtils.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class TProgressPanel;
class TProtocolItem;

class TMainForm : public QWidget
{
    Q_OBJECT

public:
    enum class TPageKind {
        Uebersicht,
        EingehendeBefunde,
        Patienten,
        Teilnehmer,
        Auftraege,
        Einsender,
        Befunde,
        EinsenderPatienten,
        Verbindungen,
        Einstellungen,
        Protokoll,
        Dienst,
    };
    // Which service option brings a page into the bar.
    enum class TPageGroup { Orders, Laboratory, Always };
    struct TPage
    {
        TPageKind Kind;
        QByteArray ID;
        QString ButtonCaption;
        QString HeaderCaption;
        TPageGroup Group;
        // Refreshed when data changed (UpdateMainView) and by F5 (RefreshViews).
        bool UpdatedByDataChange;
        bool RefreshedByF5;
    };
    static const QList<TPage>& Pages();
    static const TPage* PageOfID(const QByteArray& ID);
    static const QByteArray ShutDownID;
    // The pages of the bar, top down, for these service options.
    static QList<QByteArray> BarPageIDs(bool AuftraegeErstellen, bool EingehendeVerbindungenVerwalten);

    explicit TMainForm(const TClientParts& Parts, QWidget* Parent = nullptr);
    ~TMainForm() override;

    // Builds the bar and opens the first page; clicks on the bar count from now on.
    void Initialisize();
    bool IsInitialisize() const { return FInitialisize; }

    // Shows the page (nothing when it is shown already or unknown).
    void ShowView(const QByteArray& ID);
    QByteArray ActiveViewID() const { return FActiveViewID; }
    QWidget* ActiveView() const { return FActiveView; }
    QString ViewCaption() const;

    // Rebuilds the bar from the current service options.
    void UpdateMainBar();
    // Refreshes the shown page after data changed.
    void UpdateMainView();
    // F5.
    void RefreshViews();

    // The service light and what the shown page does about the state: a
    // login lost sends a list page back to the bar's first page, once; a
    // failed attempt to log in again leaves the page where the operator is.
    void UpdateServiceConnected(bool Connected);
    void UpdateEingehendeVerbindungenConnected(bool Connected);
    // A new protocol entry for the protocol page, when it is shown.
    void AddProtocolItem(const TProtocolItem& Item);

    // The progress bar of a long read or download (Size 0: unknown).
    void ReadBytesStart(quint32 Size);
    void ReadBytesRead(quint32 Position);
    void ReadBytesEnd();

    // The dialogs of the hubs' requests.
    void ShowMessageEx(const QString& Text);
    // Opens the wait note, or closes it when it is open.
    void ShowWarten(const QString& Text);

    TMainBar* MainBar() const { return FMainBar; }
    QLabel* ServiceLight() const { return FServiceLight; }
    QLabel* PartnerLight() const { return FPartnerLight; }
    TProgressPanel* ProgressPanel() const { return FProgress; }

    // Where the lead wires a page's view: the view of that page, or a plain
    // placeholder while the page's view is not part of the client yet.
    struct TCreatedPage
    {
        QWidget* View = nullptr;
        std::function<void()> Update;
    };

signals:
    // The bar's "Beenden".
    void ShutDownRequested();

protected:
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TCreatedPage CreatePage(TPageKind Kind, QWidget* Area);
    void MainBarButtonClicked(TMainButton* Button);
    void OnTablesAreLoaded();
    void OnServiceOptionsLoaded();
    void UpdatePartnerLightVisibility();
    void SetLight(QLabel* Light, const QString& Icon, const QString& Hint);
    void OpenMainMenu();
    void PlaceOverlays();
    QList<QByteArray> BarPageIDs() const;

    TClientParts FParts;
    bool FInitialisize = false;
    bool FWartenShown = false;
    bool FPartnerConnected = false;
    // The login state last reported: a page is left only when it is lost.
    bool FServiceConnected = false;
    QByteArray FActiveViewID;
    QPointer<QWidget> FActiveView;
    std::function<void()> FActiveUpdate;
    QPointer<TMainBar> FMainBar;
    QWidget* FBarHolder;
    QWidget* FPageArea;
    QLabel* FCaption;
    QLabel* FMenuImage;
    QLabel* FServiceLight;
    QLabel* FPartnerLight;
    TProgressPanel* FProgress;
};
