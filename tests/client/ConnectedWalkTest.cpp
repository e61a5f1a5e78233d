// The main window of a practice and of a laboratory, each logged in to its
// own service process that holds real data (practices, a participant, a
// patient, orders sent and received, a result filed and fetched): every page
// of the bar is shown, rendered under client-shots/ and checked against what
// the service holds.
#include "client/mainwindow/MainForm.h"
#include "client/mainwindow/MainFrm.h"
#include "client/model/HubSignals.h"
#include "client/model/TableListModel.h"
#include "client/ui/ImageControlsUtils.h"
#include "client/ui/InfoPanelsUtils.h"
#include "client/ui/MainBarUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/ui/TabSheetsUtils.h"
#include "client/views/ProtocolView.h"
#include "client/views/SendJobsView.h"
#include "client/views/ServiceView.h"
#include "client/views/SettingsView.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/FileHandlerViewUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/OptionsUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/ServiceValuesUtils.h"
#include "messaging/TCPClientUtils.h"
#include "messaging/TagesProtokollTbl.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/CodePage.h"
#include "platform/Folders.h"
#include "tests/client/ClientShots.h"
#include "tests/client/MainWindowSupport.h"
#include "tests/client/ScriptedQuestions.h"
#include "tests/support/service/PracticeAndLab.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace {

using ServiceTestSupport::LongWait;
using TestSupport::WaitUntil;

// Open() gives this identity to the client, and CheckService() looks for it among the workstations
// on the service page.
const QByteArray Identity = "1000000042";

// The texts a widget shows: its visible labels and edits.
QStringList VisibleTexts(const QWidget* Page)
{
    // isVisible() is false when any ancestor is hidden, so texts on a tab that is not open are
    // left out. A label that is merely scrolled out of sight still counts.
    QStringList texts;
    for (const QLabel* label : Page->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            texts << label->text();
    for (const QLineEdit* edit : Page->findChildren<QLineEdit*>())
        if (edit->isVisible() && !edit->text().isEmpty())
            texts << edit->text();
    return texts;
}

// Every cell and second line of a list.
QString ListText(const QAbstractItemModel& Model)
{
    // The separator keeps neighbouring cells apart, so a search cannot match across the end of one
    // and the start of the next.
    QStringList cells;
    for (int row = 0; row < Model.rowCount(); ++row)
        for (int column = 0; column < Model.columnCount(); ++column) {
            const QModelIndex index = Model.index(row, column);
            cells << index.data().toString() << index.data(TTableListModel::SecondLineRole).toString();
        }
    return cells.join(u'|');
}

// SetUp() brings both services to a known state, Open() logs a new client in to one of them, and
// Walk() goes through the pages of its bar. The Check methods compare a page with what the service
// itself answers to the scripted client, so expected values come from the service and not from the
// window under test. Open() can be called again for the other site.
class ConnectedWalkTest : public ::testing::Test, protected ServiceTestSupport::TPracticeAndLab
{
protected:
    void SetUp() override
    {
        MainWindowSupport::PrepareClient();
        // Both services keep a trace log, which is their daily protocol.
        for (ServiceTestSupport::TSite* site : {&Practice, &Lab})
            ASSERT_TRUE(TestSupport::WriteFile(site->Installation.ProgramFile("QuorvexSrv.exe.log"), {}));
        StartPracticeAndLab();
        // The client connects first to the practice's service and later to the laboratory's, so
        // its one file holds the authority certificates of both.
        ASSERT_TRUE(TestSupport::WriteFile(Folders::ProgramFolder() + QStringLiteral("/cacert.pem"),
                                           Pki.CaCertificate.toPem() + LabPki.CaCertificate.toPem()));

        // Two orders reach the laboratory; a result for the first is filed
        // there and fetched by the practice.
        Order("A1000");
        Order("A1001");
        // Both orders have to be acknowledged before the result is filed, since the result belongs
        // to the first of them.
        ASSERT_TRUE(Practice.Client().WaitFor(msAckLaborauftrag, 2, LongWait));
        ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/A1000-4711.LDT", "01380008220\r\n"));
        ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/A1000-4711.PDF", "%PDF-1.4 result\n"));
        // The empty folder is the sign that both files of the result, LDT and PDF, have been taken
        // in. Only then does the practice ask for results.
        ASSERT_TRUE(WaitUntil([this] { return QDir(VomKIS()).isEmpty(); }, LongWait));
        Practice.Client().Send(MessageTypeServiceCommand, msBefundeAnfragen, TeilnehmerID);
        ASSERT_TRUE(Practice.Client().WaitFor(msNewBefundJob, 1, LongWait));

        // The laboratory only takes orders.
        TServiceOptions options;
        ASSERT_TRUE(Lab.LoadOptions(options));
        // These two options decide which pages the laboratory's bar has, see BarPageIDs() in
        // Walk().
        options.SetAufträgeErstellen(false);
        options.SetEingehendeVerbindungenVerwalten(true);
        Lab.SaveOptions(options);
        // Saving goes through the service, so the options are read back until the change shows.
        // Each try loads into a new object, so nothing is left over from the try before.
        ASSERT_TRUE(WaitUntil(
            [this] {
                TServiceOptions saved;
                return Lab.LoadOptions(saved) && saved.EingehendeVerbindungenVerwalten();
            },
            LongWait));
    }

    void TearDown() override
    {
        // The window works with the parts of the client, so it has to go first. Open() keeps the
        // same order.
        Window.reset();
        Client.reset();
    }

    // The main window of a fresh client of the site, logged in with every
    // table loaded.
    void Open(ServiceTestSupport::TSite& Site)
    {
        Window.reset();
        Client.reset();
        // Removes the options the previous client may have saved, so that the laboratory's client
        // does not start with the practice's settings.
        QFile::remove(TFileHandlerView::GetOptionsBinFile());
        Client = std::make_unique<TClientStartUp>();
        Client->SetQuestions(&Questions);
        const TClientParts& parts = Client->Parts();
        int loaded = 0;
        QObject::connect(parts.Hubs, &THubSignals::TablesLoaded, [&loaded] { ++loaded; });
        // The connection, the identity and the time filter are set before the window exists, so
        // that it starts with them.
        parts.Options->SetServiceIP("127.0.0.1");
        parts.Options->SetServicePort(Site.ClientPort);
        parts.Options->SetServicePasswort(OptionsDefaults::DefaultPasswordHash());
        parts.Options->SetIdentityID(Identity);
        // The filter for the whole period, so that the row counts in CheckList() can equal those
        // of the service's tables.
        parts.Options->SetActiveTimeFilter("Gesamter Zeitraum");
        Window = std::make_unique<TfrmMain>(parts, MainWindowSupport::FastSetup());
        Window->show();
        // This is the wide size that CheckNarrow() and CheckSettingsNote() return to after their
        // narrow ones.
        Window->resize(1550, 907);
        // A window without its tables would show empty lists, so the checks must not begin before
        // the first TablesLoaded.
        ASSERT_TRUE(WaitUntil([&] { return loaded > 0; }, LongWait));
        TestSupport::ProcessEventsFor(200);
    }

    TMainForm& Form() { return *Window->MainForm(); }

    void Shot(const char* Site, const QString& Name)
    {
        // Both values go into one arg() call, which fills them in a single pass, so a percent sign
        // in Name is not taken for a placeholder. Spaces become underscores for the file name.
        ClientShots::Save(*Window, QStringLiteral("ConnectedWalk-%1-%2")
                                       .arg(QString::fromLatin1(Site), QString(Name).replace(u' ', u'_')));
    }

    // A list page shows every row of the service's table, and Text in one of them.
    template <class Table>
    void CheckList(ServiceTestSupport::TSite& Site, const char* TableName, const QString& Text)
    {
        Table table;
        // Loads the table from the service itself, apart from the client. A failure leaves only
        // this helper, and the walk goes on with the next page.
        ASSERT_TRUE(Site.Load(TableName, table));
        // Without this, an empty page would pass the row count against an empty table.
        EXPECT_GT(table.Count(), 0) << TableName;
        const QList<TMultiList*> lists = Form().ActiveView()->findChildren<TMultiList*>();
        ASSERT_FALSE(lists.isEmpty()) << TableName;
        TMultiList* list = lists.first();
        EXPECT_TRUE(list->isVisible());
        ASSERT_NE(list->model(), nullptr);
        EXPECT_EQ(list->model()->rowCount(), table.Count()) << TableName;
        const QString shown = ListText(*list->model());
        EXPECT_TRUE(shown.contains(Text)) << TableName << ": " << shown.toStdString();
    }

    // The service page: this workstation among the service's, then the
    // service's figures and daily protocol.
    void CheckService(ServiceTestSupport::TSite& Site, const char* SiteName)
    {
        auto* view = qobject_cast<TServiceView*>(Form().ActiveView());
        ASSERT_NE(view, nullptr);
        const QString identity = QString::fromLatin1(Identity);
        // The page asks the service for its workstations and fills when the answer comes, so the
        // identity has to be waited for.
        ASSERT_TRUE(
            WaitUntil([&] { return VisibleTexts(view->ConnectionsPage()).contains(identity); }, LongWait))
            << VisibleTexts(view->ConnectionsPage()).join(u'|').toStdString();
        TTCPClients clients;
        TSocketMessage* list = Site.Ask(msGetClientList, msTakeClientList);
        ASSERT_TRUE(list && clients.LoadFromString(list->Data));
        // The scripted client's list counts the same workstations as the page's.
        EXPECT_TRUE(WaitUntil(
            [&] {
                // Each workstation on the page has one visible icon, so the icons are counted and
                // compared with the service's list.
                int icons = 0;
                for (const TImageEx* icon : view->ConnectionsPage()->findChildren<TImageEx*>())
                    icons += icon->isVisible() ? 1 : 0;
                return icons == clients.Count();
            },
            LongWait))
            << clients.Count();
        for (int i = 0; i < clients.Count(); ++i)
            EXPECT_TRUE(VisibleTexts(view->ConnectionsPage())
                            .contains(CodePage::AnsiToUnicode(clients.GetItem(i)->IdentityID)));
        Shot(SiteName, QStringLiteral("Dienst-Arbeitsplaetze"));

        // The second tab holds the server page.
        view->TabSheets()->SetTabIndex(1);
        TServiceOptions options;
        ASSERT_TRUE(Site.LoadOptions(options));
        const QStringList wanted{QStringLiteral("Dienst neu starten"), QString::number(Site.ClientPort),
                                 CodePage::AnsiToUnicode(options.ServiceIP()),
                                 CodePage::AnsiToUnicode(options.ExePath()),
                                 CodePage::AnsiToUnicode(options.DatabasePath())};
        EXPECT_TRUE(WaitUntil(
            [&] {
                // The caption of the restart button is added by hand from the button itself. The
                // button may not exist yet while the page is waiting for its answer; then an empty
                // string stands in and the loop tries again.
                const QStringList shown =
                    VisibleTexts(view->ServerPage()) +
                    QStringList{view->RestartButton() && view->RestartButton()->isVisible()
                                    ? view->RestartButton()->Caption()
                                    : QString()};
                // contains() on a string list compares whole strings, so each value needs a label
                // or edit of its own. An empty wanted text counts as missing, so an option the
                // service left empty cannot pass unnoticed.
                for (const QString& text : wanted)
                    if (text.isEmpty() || !shown.contains(text))
                        return false;
                return true;
            },
            LongWait))
            << VisibleTexts(view->ServerPage()).join(u'|').toStdString();
        TServiceValues values;
        TSocketMessage* answer = Site.Ask(msGetServiceValues, msTakeServiceValues);
        ASSERT_TRUE(answer && values.LoadFromString(answer->Data));
        EXPECT_GT(values.DiskSize, 0);
        EXPECT_TRUE(VisibleTexts(view->ServerPage()).contains(QString::number(values.ClientsConnected)));
        // The daily protocol as the service had it when the page asked; it
        // only grows.
        ASSERT_NE(view->MemoProtokoll(), nullptr);
        EXPECT_TRUE(WaitUntil([&] { return !view->MemoProtokoll()->toPlainText().isEmpty(); }, LongWait));
        EXPECT_TRUE(view->MemoProtokoll()->isVisible());
        TTagesProtokoll protocol;
        answer = Site.Ask(msGetTagesProtokoll, msTakeTagesProtokoll);
        ASSERT_TRUE(answer && protocol.LoadFromString(answer->Data));
        QString firstLine;
        // Takes the first line that is not blank: firstLine stays empty after a blank line, so the
        // next one is tried.
        for (const QString& line : view->MemoProtokoll()->toPlainText().split(u'\n'))
            if (firstLine.isEmpty())
                firstLine = line.trimmed();
        // Every string contains the empty one, so without this check the next would pass even if
        // no line had been found.
        EXPECT_FALSE(firstLine.isEmpty());
        // The page asked earlier than this test did, so the two texts may differ at the end. Only
        // the page's first line is looked up in the newer protocol.
        EXPECT_TRUE(CodePage::AnsiToUnicode(protocol.Text).contains(firstLine)) << firstLine.toStdString();
        Shot(SiteName, QStringLiteral("Dienst-Dienst"));
    }

    // The settings page with its own practices and incoming connections
    // open, showing the service's practice or key.
    void CheckSettings(const QString& Text)
    {
        auto* view = qobject_cast<TSettingsView*>(Form().ActiveView());
        ASSERT_NE(view, nullptr);
        const TSettingsView::TSection open[] = {TSettingsView::SectionMandanten,
                                                TSettingsView::SectionEingehendeVerbindungen};
        for (const TSettingsView::TSection section : open)
            view->SetSectionExpanded(section, true);
        // The shot shows them whole, not while they run open.
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            // A section is fully open once its content is as high as ContentHeight(). Both have to
            // get there, as they grow over time.
            return std::all_of(std::begin(open), std::end(open), [&](TSettingsView::TSection S) {
                return view->Section(S)->Content()->height() == view->Section(S)->ContentHeight();
            });
        }));
        EXPECT_TRUE(VisibleTexts(view).contains(Text)) << VisibleTexts(view).join(u'|').toStdString();
    }

    void CheckProtocol()
    {
        auto* view = qobject_cast<TProtocolView*>(Form().ActiveView());
        ASSERT_NE(view, nullptr);
        QStringList texts;
        // Column 2 holds the text of an entry. item() returns null for a cell that was never
        // filled, and such rows are skipped.
        for (int row = 0; row < view->Grid()->rowCount(); ++row)
            if (const QTableWidgetItem* item = view->Grid()->item(row, 2))
                texts << item->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("Importiere Tabelle Connections"))) << texts.size();
    }

    // Where W lies in the viewport of the scroll box it is in, with the box
    // scrolled to its left or right end.
    static QRect InScrollViewport(QWidget* W, bool Right = false)
    {
        // Climbs from the widget to the nearest scroll area above it. Without one the result is an
        // empty rectangle.
        QWidget* parent = W->parentWidget();
        while (parent && !qobject_cast<QScrollArea*>(parent))
            parent = parent->parentWidget();
        auto* scroll = qobject_cast<QScrollArea*>(parent);
        if (!scroll)
            return {};
        QScrollBar* bar = scroll->horizontalScrollBar();
        // Moves the page as a side effect and does not move it back, so a caller that cares about
        // the position has to set it again.
        bar->setValue(Right ? bar->maximum() : bar->minimum());
        // Measured from the viewport's corner, so x is negative when the widget begins left of
        // what is in view.
        return QRect(W->mapTo(scroll->viewport(), QPoint()), W->size());
    }

    // The pages that reflow keep what they hold in view across: the
    // service's restart button, the settings' section bars.
    void CheckReflow(QWidget* View)
    {
        if (auto* service = qobject_cast<TServiceView*>(View)) {
            TButtonControl* restart = service->RestartButton();
            ASSERT_TRUE(restart && restart->isVisible());
            TestSupport::ProcessEventsFor(20);
            const QRect place = InScrollViewport(restart);
            // The widget two levels above the button is the viewport of the scroll box, whose area
            // the button must not leave.
            EXPECT_TRUE(restart->parentWidget()->parentWidget()->rect().contains(place))
                << "the restart button needs sideways scrolling";
        }
        if (auto* settings = qobject_cast<TSettingsView*>(View))
            for (const bool right : {true, false})
                for (int i = 0; i < TSettingsView::SectionCount; ++i) {
                    TFloatRectangle* bar = settings->Section(TSettingsView::TSection(i));
                    ASSERT_NE(bar, nullptr);
                    const QRect place = InScrollViewport(bar, right);
                    const int shown = bar->parentWidget()->parentWidget()->width();
                    // right() is the last column inside the rectangle, so it has to be less than
                    // the width, not equal to it.
                    EXPECT_TRUE(place.left() >= 0 && place.right() < shown)
                        << bar->objectName().toStdString() << " runs past the edge, scrolled "
                        << (right ? "right" : "left");
                }
    }

    // A narrow window, and the client's own minimum, and a screen's smaller
    // one where it is less.
    QList<QSize> NarrowSizes() const
    {
        QList<QSize> sizes{QSize(1300, 800), QSize(1100, 700), QSize(870, 535)};
        // The minimum size is added only when it is not one of the three already, so no size is
        // run twice.
        if (!sizes.contains(Window->minimumSize()))
            sizes << Window->minimumSize();
        return sizes;
    }

    void ResizeTo(const QSize& Size)
    {
        Window->resize(Size);
        TestSupport::ProcessEventsFor(50);
        // Qt does not make a window smaller than its minimum size, so a size that was refused is
        // caught here instead of being tested under the wrong name. The check leaves only this
        // helper, which is why the callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(Window->size(), Size);
    }

    // In a narrow window, down to its minimum size, the page's tool buttons
    // are all in view and lie on nothing else of the page, and the list's
    // columns keep their widths (the list scrolls instead).
    void CheckNarrow(const char* SiteName, const QString& Caption)
    {
        const QSize wide = Window->size();
        for (const QSize& size : NarrowSizes()) {
            SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
            ASSERT_NO_FATAL_FAILURE(ResizeTo(size));
            QWidget* view = Form().ActiveView();
            ASSERT_NE(view, nullptr);
            EXPECT_TRUE(Window->rect().contains(QRect(view->mapTo(Window.get(), QPoint()), view->size())));
            QList<QWidget*> parts;
            QList<TButtonControl*> buttons;
            // Only direct children: their geometries share the view's coordinates and can be
            // compared. A nested widget has the coordinates of its own parent and would give false
            // overlaps.
            for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!child->isVisible())
                    continue;
                parts << child;
                auto* button = qobject_cast<TButtonControl*>(child);
                // A button counts as a tool button when it has a label named "caption". Other
                // visible children are only things a button must not cover.
                if (button && button->findChild<QLabel*>(QStringLiteral("caption")))
                    buttons << button;
            }
            for (const TButtonControl* button : std::as_const(buttons)) {
                const QString caption = button->findChild<QLabel*>(QStringLiteral("caption"))->text();
                EXPECT_TRUE(view->rect().contains(button->geometry())) << caption.toStdString();
                for (const QWidget* other : std::as_const(parts))
                    if (other != button) {
                        EXPECT_FALSE(button->geometry().intersects(other->geometry()))
                            << caption.toStdString() << " lies on " << other->metaObject()->className() << " "
                            << other->objectName().toStdString();
                    }
            }
            for (const TMultiList* list : view->findChildren<TMultiList*>()) {
                const QList<TListColumn>& columns = list->ListModel()->Columns();
                // The actual width may be more than the column asks for, but not less.
                for (int i = 0; i < columns.size(); ++i)
                    EXPECT_GE(list->horizontalHeader()->sectionSize(i), columns[i].Width)
                        << columns[i].Caption.toStdString();
            }
            CheckReflow(view);
            // The overview's send state is in view whole in the windows
            // operators use (it used to be cut at 1300 and gone at 1100).
            if (auto* orders = qobject_cast<TSendJobsView*>(view); orders && size.width() >= 1100) {
                const TMultiList* list = orders->List();
                // The position is counted from the left edge of the viewport, so x below 0 means
                // the column starts out of view, and x plus its width tells where it ends.
                const int x = list->columnViewportPosition(orders->StateColumn());
                EXPECT_TRUE(x >= 0 &&
                            x + list->columnWidth(orders->StateColumn()) <= list->viewport()->width())
                    << "the state column at " << x;
            }
            // The bar's buttons, "Beenden" at the bottom among them.
            TMainBar* bar = Form().MainBar();
            // The same options that Walk() uses give the pages of the bar. The button for shutting
            // down is no page, so its ID is added separately.
            QList<QByteArray> ids =
                TMainForm::BarPageIDs(Client->Parts().ServiceOptions->AufträgeErstellen(),
                                      Client->Parts().ServiceOptions->EingehendeVerbindungenVerwalten());
            ids << TMainForm::ShutDownID;
            QList<QRect> places;
            for (const QByteArray& id : std::as_const(ids)) {
                const TMainButton* button = bar->ButtonOfID(id);
                ASSERT_TRUE(button && button->Control);
                const QRect place = button->Control->geometry();
                EXPECT_TRUE(button->Control->isVisible() && bar->rect().contains(place)) << id.toStdString();
                // Compares a button with those placed before it, which covers each pair once.
                for (const QRect& other : std::as_const(places))
                    EXPECT_FALSE(place.intersects(other)) << id.toStdString();
                places << place;
            }
            Shot(SiteName, QStringLiteral("%1-%2x%3").arg(Caption).arg(size.width()).arg(size.height()));
            ShootFolderFields(SiteName, view, size);
        }
        // Back to the full size, so that the check of the next page starts from the same window.
        Window->resize(wide);
        TestSupport::ProcessEventsFor(50);
    }

    // The settings page scrolled to its first folder field, whose hint an
    // empty field shows (it used to be cut); its section is opened for the
    // shot and closed again.
    void ShootFolderFields(const char* SiteName, QWidget* View, const QSize& Size)
    {
        // CheckNarrow() calls this for each page. On other pages the cast gives null and nothing
        // happens.
        auto* settings = qobject_cast<TSettingsView*>(View);
        auto* scroll = settings ? settings->findChild<QScrollArea*>() : nullptr;
        if (!scroll)
            return;
        // An empty field shows the hint; a site that filled all shows a filled one.
        QList<QLineEdit*> fields;
        // Empty fields are put in front and filled ones at the end. With a filled A, then an empty
        // B and an empty C, the list becomes C, B, A, so the first entry is an empty field
        // whenever there is one.
        for (QLineEdit* edit : settings->findChildren<QLineEdit*>())
            if (edit->objectName().startsWith(QStringLiteral("FolderEdit")) && edit->isVisible() &&
                !edit->placeholderText().isEmpty())
                fields.insert(edit->text().isEmpty() ? 0 : fields.size(), edit);
        for (QLineEdit* edit : std::as_const(fields)) {
            int section = 0;
            // Looks for the section whose content holds the field. The index is tested first, so
            // Section() is not asked for a number past the last one.
            while (section < TSettingsView::SectionCount &&
                   !settings->Section(TSettingsView::TSection(section))->Content()->isAncestorOf(edit))
                ++section;
            ASSERT_LT(section, TSettingsView::SectionCount);
            const auto which = TSettingsView::TSection(section);
            const bool wasOpen = settings->SectionExpanded(which);
            settings->SetSectionExpanded(which, true);
            TFloatRectangle* bar = settings->Section(which);
            // The section has to reach its full height before the page scrolls, otherwise the
            // position would be worked out from a layout that is still changing.
            ASSERT_TRUE(
                TestSupport::WaitUntil([&] { return bar->Content()->height() == bar->ContentHeight(); }));
            TestSupport::ProcessEventsFor(20);
            scroll->ensureWidgetVisible(edit, 20, 60);
            TestSupport::ProcessEventsFor(20);
            // An empty visible region would mean the field is clipped away completely and the shot
            // does not show it.
            EXPECT_FALSE(edit->visibleRegion().isEmpty());
            Shot(SiteName, QStringLiteral("Einstellungen-Ordner-%1x%2").arg(Size.width()).arg(Size.height()));
            settings->SetSectionExpanded(which, wasOpen);
            // A section that was open before needs no waiting. One that was closed has to be down
            // to height 0 again, so that the next size starts from the same page.
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return wasOpen || bar->Content()->height() == 0; }));
            scroll->verticalScrollBar()->setValue(0);
            scroll->horizontalScrollBar()->setValue(0);
            // One field is enough for the shot, so the loop ends with its first round.
            return;
        }
    }

    // The settings page without its service: the note that says why half of
    // it is greyed out is whole and in view at every size, wherever the
    // operator scrolled the page to, and the sections begin below it.
    void CheckSettingsNote(const char* SiteName)
    {
        auto* view = qobject_cast<TSettingsView*>(Form().ActiveView());
        ASSERT_NE(view, nullptr);
        auto* scroll = view->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        QLabel* note = view->NotConnectedNote();
        ASSERT_NE(note, nullptr);
        // With all sections open the page is as tall as it gets, which gives the scroll bars below
        // their widest range.
        for (int i = 0; i < TSettingsView::SectionCount; ++i)
            view->SetSectionExpanded(TSettingsView::TSection(i), true);
        const QSize wide = Window->size();
        for (const QSize& size : QList<QSize>{wide} + NarrowSizes()) {
            SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
            ASSERT_NO_FATAL_FAILURE(ResizeTo(size));
            // "top" comes last, so that the shot after the loop shows the beginning of the page.
            const struct
            {
                const char* Name;
                bool Right;
                bool Down;
            } places[] = {{"bottom right", true, true}, {"bottom", false, true}, {"top", false, false}};
            for (const auto& place : places) {
                SCOPED_TRACE(place.Name);
                for (const auto& [bar, at] : {std::pair{scroll->horizontalScrollBar(), place.Right},
                                              std::pair{scroll->verticalScrollBar(), place.Down}})
                    bar->setValue(at ? bar->maximum() : bar->minimum());
                TestSupport::ProcessEventsFor(20);
                ASSERT_TRUE(note->isVisible());
                // In the view's coordinates, so that it can be compared with the view's area and
                // with the place of the scroll box below.
                const QRect shown(note->mapTo(view, QPoint()), note->size());
                EXPECT_TRUE(view->rect().contains(shown));
                EXPECT_TRUE(
                    Window->rect().contains(QRect(note->mapTo(Window.get(), QPoint()), note->size())));
                // heightForWidth() gives the height the wrapped text needs at the present width.
                // Less than that would cut off its last lines.
                EXPECT_GE(note->height(), note->heightForWidth(note->width())) << "the note is cut";
                EXPECT_FALSE(shown.intersects(scroll->geometry())) << "the sections lie on the note";
            }
            Shot(SiteName,
                 QStringLiteral("Einstellungen-ohne-Dienst-%1x%2").arg(size.width()).arg(size.height()));
        }
        Window->resize(wide);
        TestSupport::ProcessEventsFor(50);
    }

    // Shows every page of the bar in order, each checked by its entry.
    void Walk(const char* SiteName, const std::map<QByteArray, std::function<void()>>& Checks)
    {
        const TServiceOptions* options = Client->Parts().ServiceOptions;
        const QList<QByteArray> ids =
            TMainForm::BarPageIDs(options->AufträgeErstellen(), options->EingehendeVerbindungenVerwalten());
        QList<QByteArray> checked;
        for (const auto& [id, check] : Checks)
            checked << id;
        std::sort(checked.begin(), checked.end());
        QList<QByteArray> bar = ids;
        std::sort(bar.begin(), bar.end());
        // Works in both directions: it fails for a page of the bar without a check and for a check
        // whose page the bar does not have. Both lists are sorted, as the order of the bar does
        // not matter here.
        EXPECT_EQ(bar, checked) << "a check for every page of the bar";
        for (const QByteArray& id : ids) {
            SCOPED_TRACE(id.toStdString());
            TMainButton* button = Form().MainBar()->ButtonOfID(id);
            ASSERT_NE(button, nullptr);
            // Marks the button in the bar, as a click would leave it; the page itself is shown by
            // the next call.
            Form().MainBar()->SetSelectedButton(button);
            Form().ShowView(id);
            ASSERT_EQ(Form().ActiveViewID(), id);
            TestSupport::ProcessEventsFor(100);
            // A page without a check is still shown, shot and tested in the narrow sizes. Its
            // absence was already reported above.
            if (const auto found = Checks.find(id); found != Checks.end())
                found->second();
            // CheckService() takes two shots of its own, one for each tab of the page.
            if (id != "Dienst")
                Shot(SiteName, TMainForm::PageOfID(id)->HeaderCaption);
            CheckNarrow(SiteName, TMainForm::PageOfID(id)->HeaderCaption);
        }
        // The walk should raise no messages. The list belongs to the fixture and is kept across
        // Open(), so the second walk also covers what came after the first.
        EXPECT_TRUE(Questions.Messages.isEmpty()) << Questions.Messages.join(u'|').toStdString();
    }

    // Declared before Client, which is given a pointer to it, and therefore destroyed after it.
    TScriptedQuestions Questions;
    std::unique_ptr<TClientStartUp> Client;
    std::unique_ptr<TfrmMain> Window;
};

// Walks the practice first and the laboratory second. The last part goes on with the laboratory's
// window, takes its service away and looks at the settings page once more.
TEST_F(ConnectedWalkTest, EveryPageOfBothSitesShowsWhatItsServiceHolds)
{
    const QString patient = QStringLiteral("Wei\u00df");
    {
        SCOPED_TRACE("Praxis");
        Open(Practice);
        // The first key is split into two literals because a hex escape takes in as many hex
        // digits as follow, and the "be" of the name would be read as part of it.
        Walk("Praxis",
             {{"\xc3\x9c"
               "bersicht",
               [&] { CheckList<TSendJobs>(Practice, "SendJobs", QStringLiteral("A1001")); }},
              {"EingehendeBefunde",
               [&] { CheckList<TBefundJobs>(Practice, "ReceiverBefundJobs", QStringLiteral("A1000")); }},
              {"Patienten", [&] { CheckList<TPatienten>(Practice, "Patienten", patient); }},
              {"Teilnehmer",
               [&] { CheckList<TTeilnehmers>(Practice, "Teilnehmer", QStringLiteral("Labor am See")); }},
              {"Einstellungen", [&] { CheckSettings(QStringLiteral("Praxis Dr. Mustermann")); }},
              {"Protokoll", [&] { CheckProtocol(); }},
              {"Dienst", [&] { CheckService(Practice, "Praxis"); }}});
    }
    {
        SCOPED_TRACE("Labor");
        // Replaces the practice's window and client, and leaves the window that the part without a
        // service uses below.
        Open(Lab);
        // No split is needed in this key, since the "g" after the escape is not a hex digit.
        Walk("Labor",
             {{"Auftr\xc3\xa4ge",
               [&] { CheckList<TReceiveJobs>(Lab, "ReceiveJobs", QStringLiteral("A1001")); }},
              {"Einsender",
               [&] {
                   CheckList<TMandanten>(Lab, "ReceiverMandanten", QStringLiteral("Praxis Dr. Mustermann"));
               }},
              {"Befunde",
               [&] {
                   // Two texts are looked for in the same list, so its rows are counted twice and
                   // each text is reported on its own.
                   CheckList<TBefundJobs>(Lab, "BefundJobs", patient);
                   CheckList<TBefundJobs>(Lab, "BefundJobs", QStringLiteral("381234500"));
               }},
              {"EinsenderPatienten",
               [&] { CheckList<TPatienten>(Lab, "ReceiverPatienten", QStringLiteral("Befunde: 1")); }},
              {"Verbindungen",
               [&] { CheckList<TConnections>(Lab, "Connections", QStringLiteral("127.0.0.1")); }},
              {"Einstellungen", [&] { CheckSettings(QString::fromLatin1(LabKey)); }},
              {"Protokoll", [&] { CheckProtocol(); }},
              {"Dienst", [&] { CheckService(Lab, "Labor"); }}});
    }
    {
        SCOPED_TRACE("Labor ohne Dienst");
        Form().MainBar()->SetSelectedButton(Form().MainBar()->ButtonOfID("Einstellungen"));
        // The page is opened while the service still runs, because the test is about a page that
        // loses its service, not one that is opened without it.
        Form().ShowView("Einstellungen");
        Lab.Stop();
        // The client notices the end of the service only after a while, and the note belongs to
        // the state in which it is no longer logged in.
        ASSERT_TRUE(WaitUntil([&] { return !Client->Parts().Connector->LoggedIn(); }, LongWait));
        ASSERT_EQ(Form().ActiveViewID(), "Einstellungen") << "the settings stay without the service";
        CheckSettingsNote("Labor");
    }
}

} // namespace
