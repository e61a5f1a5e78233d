// The service page: it asks for fresh data when it opens, lists the connected
// workstations (each can be disconnected), shows the service's figures and
// restarts the service only after the operator said yes.
#include "client/views/ServiceView.h"

#include "client/model/HubSignals.h"
#include "client/ui/ImageControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/ui/TabSheetsUtils.h"
#include "client/views/ServiceGate.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/ServiceValuesUtils.h"
#include "messaging/TCPClientUtils.h"
#include "messaging/TagesProtokollTbl.h"
#include "platform/DateFormat.h"
#include "tests/client/ClientShots.h"
#include "tests/client/MainWindowSupport.h"
#include "tests/client/ScriptedQuestions.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ServiceViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MainWindowSupport::PrepareClient();
        Client.SetQuestions(&Questions);
    }

    TTCPClient* Workstation(const char* Name, const char* Identity)
    {
        TTCPClient* client = Parts().TCPClients->Add();
        client->ArbeitsplatzName = Name;
        client->IdentityID = Identity;
        client->RemoteIP = "192.168.1.20";
        client->ComputerName = "EMPFANG-PC";
        client->ConnectBeginn = *DateFormat::TryEncodeDate(2024, 3, 5) + *DateFormat::TryEncodeTime(14, 7, 0);
        client->InputBytes = 2048;
        client->OutputBytes = 1536000;
        return client;
    }

    static QStringList Texts(QWidget* Page)
    {
        QStringList texts;
        for (const QLabel* label : Page->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
        return texts;
    }

    const TClientParts& Parts() const { return Client.Parts(); }

    TClientStartUp Client;
    TScriptedQuestions Questions;
};

TEST_F(ServiceViewTest, OpeningAsksForTheServicesDataAndAnEmptyListShowsOnlyItsHeader)
{
    QSignalSpy options(Parts().Hubs, &THubSignals::GetServiceOptionsRequested);
    QSignalSpy values(Parts().Hubs, &THubSignals::GetServiceValuesRequested);
    QSignalSpy clients(Parts().Hubs, &THubSignals::GetClientListRequested);
    QSignalSpy protocol(Parts().Hubs, &THubSignals::GetTagesProtokollRequested);
    TServiceView view(Parts());
    EXPECT_EQ(options.count(), 1);
    EXPECT_EQ(values.count(), 1);
    EXPECT_EQ(clients.count(), 1);
    EXPECT_EQ(protocol.count(), 1);
    EXPECT_EQ(Texts(view.ConnectionsPage()),
              (QStringList{QStringLiteral("Aktive Arbeitspl\u00e4tze"), QStringLiteral("Arbeitsplatz-Name"),
                           QStringLiteral("IP-Adresse"), QStringLiteral("Computername"),
                           QStringLiteral("Verbunden"), QStringLiteral("Read"), QStringLiteral("Write"),
                           QStringLiteral("Identity-ID")}));
    EXPECT_TRUE(view.ConnectionsPage()->findChildren<TImageEx*>().isEmpty());
}

TEST_F(ServiceViewTest, TheWorkstationsTabListsEachClientAndDisconnectsTheOneClicked)
{
    Workstation("Empfang", "1000000042");
    Workstation("Labor 2", "1000000043");
    TServiceView view(Parts());
    view.resize(1300, 700);
    const QStringList texts = Texts(view.ConnectionsPage());
    for (const char* text :
         {"Empfang", "Labor 2", "192.168.1.20", "EMPFANG-PC", "05.03.2024 14:07", "1000000042"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    ClientShots::Save(view, QStringLiteral("ServiceView-Arbeitsplaetze"));

    // The list may have been replaced since it was drawn: the click finds the
    // workstation by its identity.
    std::vector<TTCPClient*> disconnected;
    QObject::connect(Parts().Hubs, &THubSignals::DisconnectClientRequested,
                     [&](void*, TTCPClient* Client) { disconnected.push_back(Client); });
    Parts().TCPClients->Clear();
    TTCPClient* second = Workstation("Labor 2", "1000000043");
    const QList<TImageEx*> icons = view.ConnectionsPage()->findChildren<TImageEx*>();
    ASSERT_EQ(icons.size(), 2);
    TImageEx* icon = icons.at(1)->TagString == QStringLiteral("1000000043") ? icons.at(1) : icons.at(0);
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Verbindung trennen"));
    QTest::mouseClick(icon, Qt::LeftButton);
    EXPECT_EQ(disconnected, std::vector<TTCPClient*>{second});
    // Nothing is removed here: the service's new list does that.
    EXPECT_EQ(view.ConnectionsPage()->findChildren<TImageEx*>().size(), 2);

    // A name too long for its column shows whole under the mouse.
    Workstation("Anmeldung im Erdgeschoss links neben dem Aufzug", "1000000044");
    view.UpdateConnections();
    for (const QLabel* label : view.ConnectionsPage()->findChildren<QLabel*>())
        if (!qobject_cast<const TImageEx*>(label)) {
            EXPECT_EQ(label->toolTip(),
                      label->text().startsWith(QStringLiteral("Anmeldung im")) ? label->text() : QString())
                << label->text().toStdString();
        }
}

TEST_F(ServiceViewTest, TheServiceTabShowsTheFiguresAndRefusesARestartWithoutTheService)
{
    Parts().ServiceOptions->SetServiceIP("192.168.1.10");
    Parts().ServiceOptions->SetServicePort(15091);
    Parts().ServiceOptions->SetExePath("/opt/quorvex");
    Parts().ServiceOptions->SetDatabasePath("/var/lib/quorvex/Database");
    Parts().ServiceOptions->SetInternetIP("203.0.113.7");
    Parts().ServiceValues->ClientsConnected = 2;
    Parts().ServiceValues->DiskSize = 50LL * 1024 * 1024 * 1024;
    Parts().ServiceValues->MemorySize = 64 * 1024 * 1024;
    Parts().TagesProtokoll->Text = "Dienst gestartet\r\nClient-Server lauscht";
    TServiceView view(Parts());
    view.resize(1300, 760);
    view.TabSheets()->SetTabIndex(1);
    const QStringList texts = Texts(view.ServerPage());
    for (const char* text : {"IP-Adresse:", "192.168.1.10", "Port:", "15091", "Verzeichnis des Dienstes:",
                             "/opt/quorvex", "/var/lib/quorvex/Database", "Internet-IP:", "203.0.113.7",
                             "Verbundene Arbeitspl\xc3\xa4tze:", "2", "Tagesprotokoll:"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    ASSERT_NE(view.MemoProtokoll(), nullptr);
    EXPECT_TRUE(view.MemoProtokoll()->toPlainText().startsWith(QStringLiteral("Dienst gestartet")));
    ClientShots::Save(view, QStringLiteral("ServiceView-Dienst"));

    // Without the service a restart could not reach it: the operator is told
    // at once instead of being asked for nothing (the questions with a
    // service are asked in the open-question tests).
    QSignalSpy restart(Parts().Hubs, &THubSignals::RestartServiceRequested);
    Questions.YesNo = {TModalQuestions::Yes};
    ASSERT_NE(view.RestartButton(), nullptr);
    QTest::mouseClick(view.RestartButton(), Qt::LeftButton);
    EXPECT_EQ(restart.count(), 0);
    EXPECT_TRUE(Questions.Asked.isEmpty());
    EXPECT_EQ(Questions.Messages, QStringList{TServiceGate::RefusedText});

    // The answers of the service rebuild the tab with what they bring.
    Parts().ServiceValues->ClientsConnected = 5;
    emit Parts().Hubs->ServiceValuesLoaded();
    EXPECT_TRUE(Texts(view.ServerPage()).contains(QStringLiteral("5")));
}

// "Dienst neu starten" used to be reachable only by scrolling sideways at
// 1300 pixels and less: the tab follows the page's width, the figures at the
// right move nearer or below the folders, and nothing lies on the button.
TEST_F(ServiceViewTest, TheServiceTabFitsThePagesWidthWithTheRestartButtonInView)
{
    Parts().ServiceOptions->SetExePath("/opt/quorvex/a/rather/long/folder/name/of/the/service/program");
    TServiceView view(Parts());
    view.resize(1350, 700);
    view.show();
    view.TabSheets()->SetTabIndex(1);
    for (const int width : {1350, 1100, 900, 600}) {
        SCOPED_TRACE(width);
        view.resize(width, 700);
        QApplication::processEvents();
        TButtonControl* restart = view.RestartButton();
        ASSERT_NE(restart, nullptr);
        QWidget* page = view.ServerPage();
        auto* viewport = page->parentWidget();
        EXPECT_TRUE(viewport->rect().contains(QRect(restart->mapTo(viewport, QPoint()), restart->size())));
        EXPECT_LE(page->width(), viewport->width()) << "no sideways scrolling";
        for (const QLabel* label : page->findChildren<QLabel*>())
            if (label->parentWidget() == page && !label->text().isEmpty()) {
                EXPECT_FALSE(label->geometry().intersects(restart->geometry()))
                    << label->text().toStdString();
            }
        ASSERT_NE(view.MemoProtokoll(), nullptr);
        EXPECT_FALSE(view.MemoProtokoll()->geometry().intersects(restart->geometry()));
        // A folder cut by its width shows whole under the mouse.
        for (const QLabel* label : page->findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("/opt/quorvex/")) &&
                label->fontMetrics().horizontalAdvance(label->text()) > label->width()) {
                EXPECT_EQ(label->toolTip(), label->text());
            }
    }
    ClientShots::Save(view, QStringLiteral("ServiceView-Dienst-narrow"));
}

// The answers come while the page is shown: what they bring is shown too, on
// both tabs, not only held by hidden widgets.
TEST_F(ServiceViewTest, AnswersThatArriveWhileThePageIsShownAreVisible)
{
    TServiceView view(Parts());
    view.resize(1300, 760);
    view.show();
    Workstation("Empfang", "1000000042");
    emit Parts().Hubs->ClientListLoaded();
    const auto visible = [](QWidget* Page, const QString& Text) {
        for (const QLabel* label : Page->findChildren<QLabel*>())
            if (label->text() == Text)
                return label->isVisible();
        return false;
    };
    EXPECT_TRUE(visible(view.ConnectionsPage(), QStringLiteral("1000000042")));
    EXPECT_TRUE(visible(view.ConnectionsPage(), QStringLiteral("Aktive Arbeitspl\u00e4tze")));

    view.TabSheets()->SetTabIndex(1);
    Parts().ServiceOptions->SetServicePort(15091);
    Parts().TagesProtokoll->Text = "Dienst gestartet";
    emit Parts().Hubs->ServiceOptionsLoaded();
    emit Parts().Hubs->TagesProtokollLoaded();
    EXPECT_TRUE(visible(view.ServerPage(), QStringLiteral("15091")));
    ASSERT_NE(view.RestartButton(), nullptr);
    EXPECT_TRUE(view.RestartButton()->isVisible());
    ASSERT_NE(view.MemoProtokoll(), nullptr);
    EXPECT_TRUE(view.MemoProtokoll()->isVisible());
    EXPECT_EQ(view.MemoProtokoll()->toPlainText(), QStringLiteral("Dienst gestartet"));

    // A service that writes no protocol: the page says why it is empty.
    Parts().TagesProtokoll->Text.clear();
    emit Parts().Hubs->TagesProtokollLoaded();
    ASSERT_NE(view.MemoProtokoll(), nullptr);
    EXPECT_EQ(view.MemoProtokoll()->toPlainText(), TServiceView::EmptyProtocolText);
}

} // namespace

#include "tests/client/ClientServiceFixture.h"

namespace {

// The page used to keep listing the workstations it last heard of while the
// service was away, with nothing to say that the list was old.
TEST_F(ClientServiceTest, TheWorkstationsListGoesWithTheServiceAndComesBackWithIt)
{
    MainWindowSupport::PrepareClient();
    ASSERT_TRUE(Connect());
    TServiceView view(Parts());
    view.resize(1300, 700);
    view.show();
    const auto rows = [&] { return view.ConnectionsPage()->findChildren<TImageEx*>().size(); };
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return rows() > 0; }, ServiceTestSupport::LongWait));
    ASSERT_NE(view.NotConnectedNote(), nullptr);
    EXPECT_FALSE(view.NotConnectedNote()->isVisibleTo(&view));

    Site.Stop();
    ASSERT_TRUE(
        TestSupport::WaitUntil([&] { return !Parts().Connector->LoggedIn(); }, ServiceTestSupport::LongWait));
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(view.NotConnectedNote()->isVisibleTo(&view));
    EXPECT_EQ(view.NotConnectedNote()->text(), TServiceView::NotConnectedText);
    ClientShots::Save(view, QStringLiteral("ServiceView-ohne-Dienst"));

    ASSERT_TRUE(Site.Start());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Parts().Connector->LoggedIn() && rows() > 0; },
                                       ServiceTestSupport::LongWait));
    EXPECT_FALSE(view.NotConnectedNote()->isVisibleTo(&view));
}

} // namespace
