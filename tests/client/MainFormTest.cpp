// The main form without a service: the pages the bar offers for each
// combination of the service's options, page switching, and what the shown
// page does when the connection goes or the tables come.
#include "client/mainwindow/MainForm.h"

#include "client/model/HubSignals.h"
#include "client/ui/MainBarUtils.h"
#include "client/ui/ProgressPanelUtils.h"
#include "client/views/ProtocolView.h"
#include "client/views/ServiceView.h"
#include "core/ProtocolUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "tests/client/ClientShots.h"
#include "tests/client/MainWindowSupport.h"
#include "tests/client/ScriptedQuestions.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

// Page IDs are compared as bytes, so the names with umlauts are spelled here as UTF-8 escapes and
// do not depend on the encoding the compiler assumes for the source.
QByteArray Id(const char* Utf8)
{
    return QByteArray(Utf8);
}

// The literal is split because a hex escape takes every hex digit that follows: unsplit, the "be"
// of the name would be read as part of \x9c. In the next constant the letter after \xa4 is a g,
// which ends the escape by itself.
const QByteArray Uebersicht = Id("\xc3\x9c"
                                 "bersicht");
const QByteArray Auftraege = Id("Auftr\xc3\xa4ge");

class MainFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MainWindowSupport::PrepareClient();
        Client.SetQuestions(&Questions);
    }

    // Changes the options object that the forms of this fixture share through Parts(). The tests
    // call it before they make a form, or follow it with the hub's signals as a login would.
    void Site(bool Orders, bool Laboratory)
    {
        Parts().ServiceOptions->SetAufträgeErstellen(Orders);
        Parts().ServiceOptions->SetEingehendeVerbindungenVerwalten(Laboratory);
    }

    const TClientParts& Parts() const { return Client.Parts(); }

    TClientStartUp Client;
    TScriptedQuestions Questions;
};

// Each case compares the static page list with an expected one, then builds a real form under the
// same options and looks for every one of those IDs in its bar.
TEST_F(MainFormTest, TheBarOffersThePagesOfTheServicesOptions)
{
    const QList<QByteArray> always{Id("Einstellungen"), Id("Protokoll"), Id("Dienst")};
    const QList<QByteArray> orders{Uebersicht, Id("EingehendeBefunde"), Id("Patienten"), Id("Teilnehmer")};
    const QList<QByteArray> laboratory{Auftraege, Id("Einsender"), Id("Befunde"), Id("EinsenderPatienten"),
                                       Id("Verbindungen")};
    struct TCase
    {
        bool Orders;
        bool Laboratory;
        QList<QByteArray> Pages;
        QByteArray Header;
    };
    // The order counts as well: the practice's pages come first, then the laboratory's, then those
    // always there. With both options on that makes 4 + 5 + 3 = 12 pages and the overview opens.
    // With both off only the last three remain, so the settings open although the header button
    // still carries the orders' ID.
    const TCase cases[] = {
        {true, false, orders + always, Uebersicht},
        {false, true, laboratory + always, Auftraege},
        {true, true, orders + laboratory + always, Uebersicht},
        {false, false, always, Auftraege},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "orders " << c.Orders << ", laboratory " << c.Laboratory);
        EXPECT_EQ(TMainForm::BarPageIDs(c.Orders, c.Laboratory), c.Pages);
        Site(c.Orders, c.Laboratory);
        // A new form for each case, made after the options are set, so nothing of the case before
        // it remains.
        TMainForm form(Parts());
        form.Initialisize();
        // Fatal, because the lines below dereference the bar.
        ASSERT_NE(form.MainBar(), nullptr);
        EXPECT_EQ(form.MainBar()->HeaderMainButton().ID, c.Header);
        for (const QByteArray& id : c.Pages)
            EXPECT_NE(form.MainBar()->ButtonOfID(id), nullptr) << id.constData();
        // The shut-down button is on the bar but not among the page IDs, so it is looked up
        // separately.
        EXPECT_NE(form.MainBar()->ButtonOfID(TMainForm::ShutDownID), nullptr);
        // The first page of the bar opens.
        EXPECT_EQ(form.ActiveViewID(), c.Pages.first());
        // The form itself is not shown here, so isVisible() would be false in every case.
        // isVisibleTo() tells whether the light would appear once the form does.
        EXPECT_EQ(form.PartnerLight()->isVisibleTo(&form), c.Laboratory);
    }
}

TEST_F(MainFormTest, APageIsBuiltOnEntryDroppedOnLeaveAndLeavingTheSettingsSaysSo)
{
    TMainForm form(Parts());
    form.Initialisize();
    QSignalSpy changeOptions(Parts().Hubs, &THubSignals::ChangeOptionsRequested);

    form.ShowView("Protokoll");
    // A QPointer becomes null when its widget is destroyed, which is how the check further down
    // can tell that the page is gone.
    QPointer<QWidget> protocol = form.ActiveView();
    ASSERT_TRUE(qobject_cast<TProtocolView*>(protocol.data()));
    EXPECT_EQ(form.ViewCaption(), QStringLiteral("Ereignis-Protokoll"));
    form.ShowView("protokoll"); // the shown page, in other letters: nothing at all
    EXPECT_EQ(form.ActiveView(), protocol.data());

    form.ShowView("Einstellungen");
    // Entering the settings signals nothing. The count goes to 1 when the service page replaces
    // them, and stays 1 when the service page is left in turn.
    EXPECT_EQ(changeOptions.count(), 0);
    // Deferred deletes wait for an event loop, and this test runs none, so they are delivered by
    // hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(protocol.isNull()) << "the left page is dropped";
    form.ShowView("Dienst");
    EXPECT_EQ(changeOptions.count(), 1);
    form.ShowView("Protokoll");
    EXPECT_EQ(changeOptions.count(), 1);

    QSignalSpy shutDown(&form, &TMainForm::ShutDownRequested);
    // Emits what the bar sends for a pressed button. The form has to turn it into its own
    // shut-down signal and leave the shown page where it is, since this button has no page.
    emit form.MainBar()->Executed(form.MainBar(), form.MainBar()->ButtonOfID(TMainForm::ShutDownID));
    EXPECT_EQ(shutDown.count(), 1);
    EXPECT_EQ(form.ActiveViewID(), Id("Protokoll"));
}

// Only the change from connected to disconnected leaves a list page. True then false goes to the
// overview, another false changes nothing, and a further true then false goes there again.
TEST_F(MainFormTest, ALostConnectionLeavesListPagesButNotTheProtocol)
{
    TMainForm form(Parts());
    form.Initialisize();
    form.UpdateServiceConnected(true);
    EXPECT_EQ(form.ServiceLight()->property("IconName").toString(), QStringLiteral("bullet_ball_green"));
    EXPECT_EQ(form.ServiceLight()->toolTip(), QStringLiteral("mit Service verbunden"));

    form.ShowView("Teilnehmer");
    form.UpdateServiceConnected(false);
    EXPECT_EQ(form.ActiveViewID(), Uebersicht);
    // The page and the marked button are separate state, so both are checked after the form has
    // switched by itself.
    EXPECT_EQ(form.MainBar()->SelectedButton(), form.MainBar()->ButtonOfID(Uebersicht));
    EXPECT_EQ(form.ServiceLight()->property("IconName").toString(), QStringLiteral("bullet_ball_red"));
    EXPECT_EQ(form.ServiceLight()->toolTip(), QStringLiteral("keine Verbindung zum Service"));

    // A failed attempt to log in again reports the state once more: it used
    // to throw the operator back each time (about every 30 s).
    form.ShowView("Teilnehmer");
    form.UpdateServiceConnected(false);
    form.UpdateServiceConnected(false);
    EXPECT_EQ(form.ActiveViewID(), Id("Teilnehmer"));
    // Logged in again and lost again: left again, once.
    form.UpdateServiceConnected(true);
    form.UpdateServiceConnected(false);
    EXPECT_EQ(form.ActiveViewID(), Uebersicht);

    form.UpdateServiceConnected(true);
    form.ShowView("Protokoll");
    form.UpdateServiceConnected(false);
    // This is again a real loss of the connection, true then false, yet the protocol page stays.
    EXPECT_EQ(form.ActiveViewID(), Id("Protokoll"));
}

// A client that never logged in has no login to lose: its attempts leave
// the operator where he is.
TEST_F(MainFormTest, AttemptsBeforeTheFirstLoginLeaveNoPage)
{
    TMainForm form(Parts());
    form.Initialisize();
    form.ShowView("Teilnehmer");
    form.UpdateServiceConnected(false);
    EXPECT_EQ(form.ActiveViewID(), Id("Teilnehmer"));
    // The report still reaches the light: only the page change depends on an earlier login.
    EXPECT_EQ(form.ServiceLight()->property("IconName").toString(), QStringLiteral("bullet_ball_red"));
}

// A laboratory-only site used to be sent to its orders after every reconnect.
TEST_F(MainFormTest, ALaboratorySiteKeepsThePageTheOperatorIsOnAfterTheTablesCameAgain)
{
    TMainForm form(Parts());
    form.Initialisize();
    EXPECT_EQ(form.ActiveViewID(), Uebersicht) << "the options' defaults before the first login";

    // The login brings the laboratory's options, then the tables.
    Site(false, true);
    // The form already exists, so it learns of the changed options through these signals, sent in
    // the order of a login: options first, then tables.
    emit Parts().Hubs->ServiceOptionsLoaded();
    emit Parts().Hubs->TablesLoaded();
    // The overview is not on a laboratory's bar, so the form moves to the first page that is. In
    // the second round below, the shown page is on the bar and therefore stays.
    EXPECT_EQ(form.ActiveViewID(), Auftraege);
    EXPECT_EQ(form.MainBar()->SelectedButton(), form.MainBar()->ButtonOfID(Auftraege));

    form.ShowView("Einsender");
    emit Parts().Hubs->ServiceOptionsLoaded();
    emit Parts().Hubs->TablesLoaded();
    EXPECT_EQ(form.ActiveViewID(), Id("Einsender"));
    EXPECT_EQ(form.MainBar()->SelectedButton(), form.MainBar()->ButtonOfID("Einsender"));
}

// F5 rebuilds the service page's tab; a data change does not touch it, and
// neither touches the protocol.
TEST_F(MainFormTest, RefreshAndDataChangesReachOnlyThePagesThatTakeThem)
{
    TMainForm form(Parts());
    form.Initialisize();
    form.ShowView("Dienst");
    auto* service = qobject_cast<TServiceView*>(form.ActiveView());
    ASSERT_NE(service, nullptr);
    // Held as a QPointer because the refresh may destroy the tab. A plain address could be reused
    // by the new tab and make the two look equal.
    QPointer<QWidget> tab = service->ConnectionsPage();
    form.UpdateMainView();
    EXPECT_EQ(service->ConnectionsPage(), tab.data());
    form.RefreshViews();
    EXPECT_NE(service->ConnectionsPage(), tab.data());

    form.ShowView("Protokoll");
    auto* protocol = qobject_cast<TProtocolView*>(form.ActiveView());
    ASSERT_NE(protocol, nullptr);
    const int rows = protocol->Grid()->rowCount();
    // Goes straight into the list, which adds no row to the open grid. A page rebuilt from the
    // list would show the extra entry, so an unchanged row count proves that neither call rebuilt
    // it.
    ProtocolManager->ProtocolItems().AddItem(ptInfo, QStringLiteral("nur in der Liste"));
    form.RefreshViews();
    form.UpdateMainView();
    EXPECT_EQ(protocol->Grid()->rowCount(), rows);
}

TEST_F(MainFormTest, TheProgressBarFollowsALongReadAndStays)
{
    TMainForm form(Parts());
    form.Initialisize();
    // Announces 1000 bytes and reports 250 of them. The end puts the progress back to 0 but does
    // not hide the panel.
    emit Parts().Hubs->ReadBytesStarted(1000);
    emit Parts().Hubs->ReadBytesProgressed(250);
    EXPECT_TRUE(form.ProgressPanel()->isVisibleTo(&form));
    EXPECT_EQ(form.ProgressPanel()->Max(), 1000u);
    EXPECT_EQ(form.ProgressPanel()->Progress(), 250u);
    emit Parts().Hubs->ReadBytesEnded();
    EXPECT_EQ(form.ProgressPanel()->Progress(), 0u);
    EXPECT_TRUE(form.ProgressPanel()->isVisibleTo(&form));
}

TEST_F(MainFormTest, WaitNoteOpensAndClosesAndMessagesGoToTheQuestions)
{
    TMainForm form(Parts());
    form.ShowWarten(QStringLiteral("Bitte warten"));
    // An empty text closes the note instead of opening another: the texts recorded stay at one and
    // the hidden count becomes 1.
    form.ShowWarten(QString());
    EXPECT_EQ(Questions.Warten, QStringList{QStringLiteral("Bitte warten")});
    EXPECT_EQ(Questions.WartenHidden, 1);
    form.ShowMessageEx(QStringLiteral("Der Verbindungstest war erfolgreich"));
    EXPECT_EQ(Questions.Messages, QStringList{QStringLiteral("Der Verbindungstest war erfolgreich")});
}

} // namespace
