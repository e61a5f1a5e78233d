#pragma once
// The page "Einstellungen": the site's own practices and doctors, the
// workstation, the connection to the own service, the practice software's and
// the information system's folders, the incoming connections, updates and
// extras, in eight sections that open and close. There is no save button: the
// client's options are written into Options at once (the main window's save
// timer stores them; the service's port and password once their field is
// finished), practices and doctors are sent as the operator types, and the
// service's options are sent whole when the operator finishes a field. A port
// field marks a text that is no port and stores nothing while the mark stands.
//
// While the client is not logged in to its service, everything the service
// owns (practices, doctors, the service's options) is read-only and a note at
// the top says why: a change the service cannot hear is refused, not kept.
// The service password typed while logged in is every workstation's: the
// page hands it on (ServicePasswordChangeRequested) for the operator to be
// asked before it changes; typed while not logged in it is this
// workstation's own at once, as after a change made at another one.
#include "client/model/ClientStartUp.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QScrollArea;
class QTimer;
class TFloatRectangle;
class TServiceOptions;
class TSocketMessage;
class TSwitch;

namespace MyControlsUtils {
class TEditEx;
class TFolderEdit;
} // namespace MyControlsUtils

class TSettingsView : public QWidget
{
    Q_OBJECT

public:
    enum TSection {
        SectionMandanten,
        SectionArbeitsplatz,
        SectionPraxisServer,
        SectionBDTImport,
        SectionEingehendeVerbindungen,
        SectionKISSchnittstelle,
        SectionOnlineUpdates,
        SectionExtras,
        SectionCount
    };
    // The width the rows of a section need; a narrower page scrolls sideways.
    static constexpr int ContentWidth = 880;
    // How long an add, a delete or a broadcast waits before the page is built anew.
    static constexpr int RebuildDelayMs = 200;

    explicit TSettingsView(const TClientParts& Parts, QWidget* Parent = nullptr);
    // Sends what the operator typed and has not finished yet.
    ~TSettingsView() override;

    // Builds the whole page anew from the tables and options; open sections
    // stay open, the scroll position stays.
    void UpdateView();
    // Enables what the service owns only while Connected.
    void UpdateServiceConnected(bool Connected);

    TFloatRectangle* Section(TSection Which) const { return FSections[Which]; }
    // Opens or closes a section as the operator's click does.
    void SetSectionExpanded(TSection Which, bool Expanded);
    bool SectionExpanded(TSection Which) const { return FExpanded[Which]; }
    // The note shown while the service is not connected.
    QLabel* NotConnectedNote() const { return FNote; }

protected:
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct TPending;

    bool Connected() const;
    void ScheduleRebuild();
    void Relayout();
    // Section builders: each fills Panel and returns the bottom of its last row.
    int BuildMandanten(QWidget* Panel);
    int BuildArbeitsplatz(QWidget* Panel);
    int BuildPraxisServer(QWidget* Panel);
    int BuildBDTImport(QWidget* Panel);
    int BuildEingehendeVerbindungen(QWidget* Panel);
    int BuildKISSchnittstelle(QWidget* Panel);
    int BuildOnlineUpdates(QWidget* Panel);
    int BuildExtras(QWidget* Panel);
    // The note at the top while not logged in, the scrolled page below it.
    void PlaceNote();
    void AddSection(TSection Which, const QString& Caption, int (TSettingsView::*Build)(QWidget*), int Extra);

    // The edit's value goes to its object when the operator finishes the
    // field (leaves it or presses Enter), or when the page goes first.
    void CommitOnFinish(MyControlsUtils::TEditEx* Edit, std::function<void(const QString&)> Commit);
    void CommitPending();
    // Controls of the service's options: shown from and stored into
    // ServiceOptions, sent whole, read-only while not connected.
    MyControlsUtils::TEditEx* ServiceEdit(QWidget* Panel, int& X, int Y, int Width, const QString& Caption,
                                          const QString& Name, std::function<QString()> Show,
                                          std::function<void(const QString&)> Store);
    MyControlsUtils::TFolderEdit* ServiceFolder(QWidget* Panel, int Y, const QString& Caption,
                                                const QString& Name,
                                                const QString& (TServiceOptions::*Get)() const,
                                                void (TServiceOptions::*Set)(const QString&));
    TSwitch* ServiceSwitch(QWidget* Panel, int Y, const QString& Caption, const QString& Name,
                           const bool& (TServiceOptions::*Get)() const,
                           void (TServiceOptions::*Set)(const bool&), bool ChangesMainBar);
    // Service options changed: the whole record goes to the service.
    void SendServiceOptions();
    // Shows the current values again, except in fields the operator is in.
    void RefreshFields();
    void OnMandantBroadcast(TSocketMessage* Message);
    void OnUserBroadcast(TSocketMessage* Message);

    void AddMandant();
    void AddUser(const QByteArray& MandantID);
    // By value: the delete icon that hands the identifier in may be rebuilt
    // while the question is open.
    void DeleteMandant(QByteArray MandantID);
    void DeleteUser(QByteArray UserID);

    TClientParts FParts;
    QScrollArea* FScrollArea;
    QPointer<QWidget> FPage;
    QLabel* FNote = nullptr;
    TFloatRectangle* FSections[SectionCount] = {};
    bool FExpanded[SectionCount] = {};
    // What each section's content holds besides the page (the service's parts).
    QList<QPointer<QWidget>> FServiceOwned;
    QHash<MyControlsUtils::TEditEx*, std::function<void(const QString&)>> FCommits;
    QList<QPointer<MyControlsUtils::TEditEx>> FPendingEdits;
    std::vector<std::function<void()>> FRefresh;
    QTimer* FRebuildTimer;
};
