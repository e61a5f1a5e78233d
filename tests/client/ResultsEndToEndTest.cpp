// A result travels from the laboratory's information system to the practice's
// result list: the practice asks for it by hand, opens its LDT and PDF from
// the list, and the laboratory lets it be fetched again.
#include "client/model/ClientStartUp.h"
#include "client/model/ClientSwitchboard.h"
#include "client/model/HubSignals.h"
#include "client/model/TableListModel.h"
#include "client/ui/InfoPanelsUtils.h"
#include "client/ui/PopupHelperUtils.h"
#include "client/views/BefundeView.h"
#include "client/views/EingehendeBefundeView.h"
#include "client/views/ReceiverPatientenView.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/ICSUtils.h"
#include "messaging/OptionsUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/CodePage.h"
#include "platform/Folders.h"
#include "tests/client/ClientShots.h"
#include "tests/client/ScriptedQuestions.h"
#include "tests/messaging/ScriptedPeer.h"
#include "tests/support/service/PracticeAndLab.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using ServiceTestSupport::LongWait;
using TestSupport::WaitUntil;

namespace {

class ResultsEndToEndTest : public ::testing::Test, protected ServiceTestSupport::TPracticeAndLab
{
protected:
    void SetUp() override
    {
        StartPracticeAndLab();
        TrustBothSites();
    }

    // The client trusts both services' authorities.
    void TrustBothSites()
    {
        ASSERT_TRUE(TestSupport::WriteFile(Folders::ProgramFolder() + QStringLiteral("/cacert.pem"),
                                           Pki.CaCertificate.toPem() + LabPki.CaCertificate.toPem()));
    }

    void TearDown() override { Disconnect(); }

    // A client of that site, logged in with every table loaded.
    bool ConnectTo(ServiceTestSupport::TSite& Site)
    {
        Disconnect();
        Client = std::make_unique<TClientStartUp>();
        Client->SetQuestions(&Questions);
        const TClientParts& parts = Client->Parts();
        Switchboard = std::make_unique<TClientSwitchboard>(parts);
        int loaded = 0;
        QObject::connect(parts.Hubs, &THubSignals::TablesLoaded, [&loaded] { ++loaded; });
        parts.Options->SetServiceIP("127.0.0.1");
        parts.Options->SetServicePort(Site.ClientPort);
        parts.Options->SetServicePasswort(OptionsDefaults::DefaultPasswordHash());
        parts.Options->SetIdentityID("1000000042");
        parts.Connector->StartConnectTimer(0, 200);
        return WaitUntil([&] { return loaded > 0; }, LongWait);
    }

    void Disconnect()
    {
        Switchboard.reset();
        if (Client)
            Client->Parts().Connector->StopConnectTimer();
        Client.reset();
    }

    static QPoint At(const TBefundListView& View, int Row, int X)
    {
        return QPoint(X, View.MultiList()->rowViewportPosition(Row) + TMultiList::RowHeight / 2);
    }

    TScriptedQuestions Questions;
    std::unique_ptr<TClientStartUp> Client;
    std::unique_ptr<TClientSwitchboard> Switchboard;
};

TEST_F(ResultsEndToEndTest, TheFetchedResultOpensFromThePracticesListAndTheLabLetsItBeFetchedAgain)
{
    Order("A1000");
    ASSERT_TRUE(Practice.Client().WaitFor(msAckLaborauftrag, 1, LongWait));
    ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/A1000-4711.LDT", "01380008220\r\n"));
    ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/A1000-4711.PDF", "%PDF-1.4 result\n"));
    ASSERT_TRUE(WaitUntil([this] { return QDir(VomKIS()).isEmpty(); }, LongWait));

    // The practice asks by hand.
    ASSERT_TRUE(ConnectTo(Practice));
    const TClientParts& parts = Client->Parts();
    TTeilnehmer* lab = parts.Teilnehmers->TeilnehmerOfID(TeilnehmerID);
    ASSERT_NE(lab, nullptr);
    MyEventHandler->BefundeManuellAbfragen(nullptr, lab, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return parts.ReceiverBefundJobs->Count() == 1; }, LongWait));
    EXPECT_EQ(parts.BefundJobs->Count(), 0) << "a fetched result is no result of this site";
    EXPECT_EQ(Switchboard->NotSentCount(), 0);

    {
        // The view goes before the client's tables do.
        TEingehendeBefundeView view(parts);
        view.resize(1300, 400);
        view.show();
        view.UpdateView();
        ASSERT_EQ(view.Model()->rowCount(), 1);
        const QString ldt = LDTFolder() + "/A1000.ldt";
        const QString pdf = PDFFolder() + "/A1000.pdf";
        EXPECT_EQ(view.Model()->index(0, 1).data().toString(), QStringLiteral("A1000"));
        EXPECT_EQ(view.Model()->index(0, 2).data(TTableListModel::SecondLineRole).toString().toStdString(),
                  ldt.toStdString());
        EXPECT_EQ(view.Model()->index(0, 3).data(TTableListModel::SecondLineRole).toString(), pdf);
        EXPECT_TRUE(view.Model()->index(0, 2).data().toString().contains(QStringLiteral("Weiß")));
        ClientShots::Save(view, QStringLiteral("EingehendeBefundeView-fetched"));

        QSignalSpy opened(parts.Hubs, &THubSignals::ShellExecuteRequested);
        QWidget* viewport = view.MultiList()->viewport();
        const int width = viewport->width();
        for (int x : {width - 20, 20}) {
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, At(view, 0, x));
            QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, At(view, 0, x));
        }
        ASSERT_EQ(opened.count(), 2);
        EXPECT_EQ(opened.at(0).at(0).toString(), pdf);
        EXPECT_EQ(opened.at(1).at(0).toString(), ldt);
        ASSERT_TRUE(QFile::remove(pdf));
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, At(view, 0, width - 20));
        EXPECT_EQ(opened.count(), 2);
        EXPECT_EQ(Questions.Messages, QStringList{QStringLiteral("Die Datei ") + pdf +
                                                  QStringLiteral(" kann nicht geöffnet werden!")});
    }

    // The laboratory lets it be fetched again.
    ASSERT_TRUE(Practice.Client().WaitFor(msNewBefundJob, 1, LongWait));
    const int fetched = Practice.Client().CountOf(msNewBefundJob);
    ASSERT_TRUE(ConnectTo(Lab));
    {
        TBefundeView filed(Client->Parts());
        filed.resize(1300, 400);
        filed.show();
        ASSERT_EQ(filed.Model()->rowCount(), 1);
        EXPECT_FALSE(filed.Model()->index(0, 6).data().toString().isEmpty()) << "fetched";
        QTest::mouseClick(filed.MultiList()->viewport(), Qt::RightButton, Qt::NoModifier, At(filed, 0, 40));
        QMenu* menu = filed.PopupHelper()->Menu();
        ASSERT_NE(menu, nullptr);
        QAction* again = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Erneut abrufen lassen"))
                again = a;
        ASSERT_NE(again, nullptr);
        menu->close();
        again->trigger();
        EXPECT_TRUE(filed.Model()->index(0, 6).data().toString().isEmpty());
    }
    ASSERT_TRUE(WaitUntil(
        [this] {
            TBefundJobs jobs;
            return Lab.Load("BefundJobs", jobs) && jobs.Count() == 1 && !jobs.GetItem(0)->IsAbgerufen();
        },
        LongWait));
    Practice.Client().Send(MessageTypeServiceCommand, msBefundeAnfragen, TeilnehmerID);
    ASSERT_TRUE(Practice.Client().WaitFor(msNewBefundJob, fetched + 1, LongWait));
    EXPECT_TRUE(WaitUntil([this] { return QDir(PDFFolder()).entryList(QDir::Files).size() == 1; }))
        << "filed once more";
}

// The operator who fetches by hand hears when the fetch has ended and how many
// results came, once their rows are in the list: from the laboratory whatever
// its answer, and from a partner that never reports the end once its link has
// closed.
TEST_F(ResultsEndToEndTest, AFetchByHandTellsTheOperatorWhenItHasEnded)
{
    // A partner of an older kind: it takes the login and closes on the request.
    TScriptedPeer older(LabPki);
    older.ServeHandshake("B-Zugang");
    older.OnMessage = [](TScriptedPeer& Peer, TSocketMessage& Message) {
        if (Message.Command == msBefundeAnfragen)
            Peer.Drop();
    };
    TTeilnehmers partners;
    TTeilnehmer* berg = partners.Add();
    berg->SetInstitution("Labor am Berg");
    berg->SetIP("127.0.0.1");
    berg->SetPort(older.Port());
    berg->SetPasswort("B-Zugang");
    Practice.Update(msTakeUpdateTeilnehmer, *berg);
    // The scripted partner put its own authority in the program folder.
    TrustBothSites();

    ASSERT_TRUE(ConnectTo(Practice));
    const TClientParts& parts = Client->Parts();
    struct THeard
    {
        QString Text;
        int Rows; // the fetched results the list held then
    };
    std::vector<THeard> heard;
    QObject::connect(parts.Hubs, &THubSignals::MessageShown, [&](const QByteArray& Info) {
        heard.push_back({CodePage::AnsiToUnicode(Info), parts.ReceiverBefundJobs->Count()});
    });
    // An order of this practice whose result the laboratory has picked up.
    const auto ordered = [this](const QByteArray& Auftragsnummer, const QByteArray& PDF) {
        const int acknowledged = Practice.Client().CountOf(msAckLaborauftrag);
        Order(Auftragsnummer);
        ASSERT_TRUE(Practice.Client().WaitFor(msAckLaborauftrag, acknowledged + 1, LongWait));
        if (PDF.isNull())
            return;
        const QString name =
            VomKIS() + QLatin1Char('/') + QString::fromLatin1(Auftragsnummer) + QStringLiteral("-4711");
        ASSERT_TRUE(TestSupport::WriteFile(name + ".LDT", "01380008220\r\n"));
        ASSERT_TRUE(TestSupport::WriteFile(name + ".PDF", PDF));
        ASSERT_TRUE(WaitUntil([this] { return QDir(VomKIS()).isEmpty(); }, LongWait));
    };
    // Two results that fill more than half the laboratory's queue for the
    // partner, and a third behind them: on a loaded machine the laboratory
    // takes longer to frame them than the practice's idle limit, before the
    // first byte of its answer goes.
    // (The laboratory stops a partner's answer at half its queue limit.)
    const QByteArray large =
        QByteArray("%PDF-1.4 ").leftJustified(TSocketRW::DefaultQueueLimit / 4 + 1024 * 1024, 'x');
    const struct
    {
        const char* Case;
        std::function<void()> Prepare;
        const QByteArray* Partner;
        QString Text;
        int Rows;
    } cases[] = {
        {"the laboratory does not know the practice yet", [] {}, &TeilnehmerID,
         QStringLiteral("Befundabruf bei Labor am See beendet: 0 Befunde"), 0},
        {"an order without results", [&] { ordered("A1000", {}); }, &TeilnehmerID,
         QStringLiteral("Befundabruf bei Labor am See beendet: 0 Befunde"), 0},
        {"a result", [&] { ordered("A2000", "%PDF-1.4 result\n"); }, &TeilnehmerID,
         QStringLiteral("Befundabruf bei Labor am See beendet: 1 Befund"), 1},
        {"more than the queue takes",
         [&] {
             ordered("A3000", large);
             ordered("A3001", large);
             ordered("A3002", "%PDF-1.4 small\n");
         },
         &TeilnehmerID, QStringLiteral("Befundabruf bei Labor am See beendet: 2 Befunde, weitere folgen"), 3},
        {"the rest with the next fetch", [] {}, &TeilnehmerID,
         QStringLiteral("Befundabruf bei Labor am See beendet: 1 Befund"), 4},
        {"a partner that never reports the end", [] {}, &berg->ID(),
         QStringLiteral("Befundabruf bei Labor am Berg ohne Abschlussmeldung beendet: 0 Befunde erhalten"),
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        c.Prepare();
        heard.clear();
        TTeilnehmer* partner = parts.Teilnehmers->TeilnehmerOfID(*c.Partner);
        ASSERT_NE(partner, nullptr);
        MyEventHandler->BefundeManuellAbfragen(nullptr, partner, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return !heard.empty(); }, LongWait));
        EXPECT_EQ(heard.front().Text, c.Text);
        EXPECT_EQ(heard.front().Rows, c.Rows) << "the results came first";
        TestSupport::ProcessEventsFor(50);
        EXPECT_EQ(heard.size(), 1u);
    }
    EXPECT_EQ(Switchboard->NotSentCount(), 0);
    // The practice's protocol has it too.
    EXPECT_TRUE(WaitUntil([this] {
        return Practice.Installation.StandardOutput().contains(
            "Befundabruf bei Labor am See beendet: 2 Befunde, weitere folgen");
    }));
}

// A result the practice cannot file (a file stands where its LDT folder is
// to be made) stands in its list as not filed: the row names no file of the
// laboratory's machine, says which folder and what is wrong with it, and
// opening it says so; the end of the fetch by hand tells the operator. The
// laboratory offers it again: once the folder can be made, a fetch by hand
// files it once.
TEST_F(ResultsEndToEndTest, AResultThePracticeCannotFileStandsAsNotFiledUntilItsFolderIsBack)
{
    const QString blocked = Ablage.path() + QStringLiteral("/Laborbefunde der Praxis Dr. Mustermann");
    const QString folder = blocked + QStringLiteral("/LDT-Dateien aus dem Labor am See");
    TServiceOptions options;
    ASSERT_TRUE(Practice.LoadOptions(options));
    options.SetLDTAblageFolder(folder);
    Practice.SaveOptions(options);
    ASSERT_TRUE(TestSupport::WriteFile(blocked, "kein Ordner"));
    Order("A4000");
    ASSERT_TRUE(Practice.Client().WaitFor(msAckLaborauftrag, 1, LongWait));
    ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/A4000-X1.LDT", "01380008220\r\n"));
    ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/A4000-X1.PDF", "%PDF-1.4 result\n"));
    ASSERT_TRUE(WaitUntil([this] { return QDir(VomKIS()).isEmpty(); }, LongWait));

    ASSERT_TRUE(ConnectTo(Practice));
    const TClientParts& parts = Client->Parts();
    QStringList heard;
    QObject::connect(parts.Hubs, &THubSignals::MessageShown,
                     [&](const QByteArray& Info) { heard << CodePage::AnsiToUnicode(Info); });
    const auto fetch = [&] {
        heard.clear();
        MyEventHandler->BefundeManuellAbfragen(nullptr, parts.Teilnehmers->TeilnehmerOfID(TeilnehmerID),
                                               nullptr);
        return WaitUntil([&] { return !heard.isEmpty(); }, LongWait);
    };
    ASSERT_TRUE(fetch());
    const QString why = QStringLiteral("LDT-Datei nicht gespeichert! Der Ordner ") + folder +
                        QStringLiteral(" kann nicht angelegt werden, ") + blocked +
                        QStringLiteral(" ist eine Datei, kein Ordner.");
    EXPECT_EQ(heard.first().toStdString(),
              (QStringLiteral("Befundabruf bei Labor am See beendet: 1 Befund. 1 Befund nicht abgelegt: ") +
               why +
               QStringLiteral(" Das Labor bietet ihn erneut an; er wird abgelegt, sobald das behoben ist."))
                  .toStdString());
    ASSERT_EQ(parts.ReceiverBefundJobs->Count(), 1);
    const QString pdf = PDFFolder() + "/A4000.pdf";
    {
        TEingehendeBefundeView view(parts);
        view.resize(1300, 400);
        view.show();
        view.UpdateView();
        ASSERT_EQ(view.Model()->rowCount(), 1);
        const TTableListModel& model = *view.Model();
        const auto line = [&](int Column) {
            return model.index(0, Column).data(TTableListModel::SecondLineRole).toString();
        };
        EXPECT_EQ(line(0), why + QStringLiteral(" Das Labor bietet den Befund erneut an; er wird abgelegt, "
                                                "sobald das behoben ist."));
        EXPECT_TRUE(line(2).isEmpty()) << "no file of the laboratory's machine: " << line(2).toStdString();
        EXPECT_EQ(line(3), pdf);
        EXPECT_EQ(model.index(0, 6).data().toString(), QStringLiteral("nicht abgelegt"));
        EXPECT_FALSE(line(6).isEmpty()) << "when it came";
        ClientShots::Save(view, QStringLiteral("EingehendeBefundeView-not-filed"));

        QSignalSpy opened(parts.Hubs, &THubSignals::ShellExecuteRequested);
        QWidget* viewport = view.MultiList()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, At(view, 0, 20));
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, At(view, 0, 20));
        EXPECT_EQ(opened.count(), 0);
        EXPECT_EQ(Questions.Messages,
                  QStringList{QStringLiteral("Der Befund ist nicht abgelegt: ") + line(0)});
        // Its PDF is filed and opens.
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, At(view, 0, viewport->width() - 20));
        ASSERT_EQ(opened.count(), 1);
        EXPECT_EQ(opened.at(0).at(0).toString(), pdf);
    }

    // The folder can be made again: the operator's fetch right away, over the
    // link that is still open, files the result once. The laboratory offers
    // again what the practice did not confirm by the time it asks again.
    ASSERT_TRUE(QFile::remove(blocked));
    ASSERT_TRUE(fetch());
    EXPECT_EQ(heard.first().toStdString(), "Befundabruf bei Labor am See beendet: 1 Befund");
    ASSERT_TRUE(WaitUntil(
        [&] {
            return parts.ReceiverBefundJobs->Count() == 1 &&
                   !parts.ReceiverBefundJobs->GetItem(0)->LDTDateiname().isEmpty();
        },
        LongWait));
    const TBefundJob* job = parts.ReceiverBefundJobs->GetItem(0);
    EXPECT_EQ(CodePage::AnsiToUnicode(job->LDTDateiname()), folder + "/A4000.ldt");
    EXPECT_FALSE(job->IsCorrupted()) << job->ErrorText().toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("A4000.ldt")});
    EXPECT_EQ(QDir(PDFFolder()).entryList(QDir::Files), QStringList{QStringLiteral("A4000.pdf")});
    // The laboratory has its confirmation and offers it no more.
    EXPECT_TRUE(WaitUntil(
        [this] {
            TBefundJobs jobs;
            return Lab.Load("BefundJobs", jobs) && jobs.Count() == 1 && jobs.GetItem(0)->IsAbgerufen();
        },
        LongWait));
    ASSERT_TRUE(fetch());
    EXPECT_EQ(heard.first().toStdString(), "Befundabruf bei Labor am See beendet: 0 Befunde");
    EXPECT_EQ(parts.ReceiverBefundJobs->Count(), 1);
}

// A result the laboratory lets be fetched again is still the practice's one
// row: the practice's client, logged in while it comes again, shows it once,
// as the service holds it, and the operator's delete leaves none anywhere.
TEST_F(ResultsEndToEndTest, AResultFetchedAgainShowsOnceAndItsDeleteLeavesNone)
{
    Order("A3000");
    ASSERT_TRUE(Practice.Client().WaitFor(msAckLaborauftrag, 1, LongWait));
    ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/A3000-4713.LDT", "01380008220\r\n"));
    ASSERT_TRUE(WaitUntil([this] { return QDir(VomKIS()).isEmpty(); }, LongWait));
    ASSERT_TRUE(ConnectTo(Practice));
    const TClientParts& parts = Client->Parts();
    const auto fetch = [&] {
        MyEventHandler->BefundeManuellAbfragen(nullptr, parts.Teilnehmers->TeilnehmerOfID(TeilnehmerID),
                                               nullptr);
    };
    fetch();
    ASSERT_TRUE(WaitUntil([&] { return parts.ReceiverBefundJobs->Count() == 1; }, LongWait));

    // The laboratory's "Erneut abrufen lassen": its row with the fetch time reset.
    TBefundJobs filed;
    ASSERT_TRUE(Lab.Load("BefundJobs", filed));
    ASSERT_EQ(filed.Count(), 1);
    filed.GetItem(0)->SetAbruf(0);
    Lab.Update(msTakeUpdateBefundJob, *filed.GetItem(0));
    ASSERT_TRUE(WaitUntil(
        [this] {
            TBefundJobs jobs;
            return Lab.Load("BefundJobs", jobs) && jobs.Count() == 1 && !jobs.GetItem(0)->IsAbgerufen();
        },
        LongWait));

    const int pushed = Practice.Client().CountOf(msNewBefundJob);
    fetch();
    ASSERT_TRUE(Practice.Client().WaitFor(msNewBefundJob, pushed + 1, LongWait));
    // An answer asked for afterwards on the client's own link comes after the
    // pushed row did.
    QSignalSpy values(parts.Hubs, &THubSignals::ServiceValuesLoaded);
    ASSERT_TRUE(parts.Connector->GetServiceValues());
    ASSERT_TRUE(WaitUntil([&] { return values.count() > 0; }, LongWait));
    TBefundJobs service;
    ASSERT_TRUE(Practice.Load("ReceiverBefundJobs", service));
    ASSERT_EQ(service.Count(), 1);
    ASSERT_EQ(parts.ReceiverBefundJobs->Count(), 1) << "one row, as the service holds";
    EXPECT_EQ(parts.ReceiverBefundJobs->GetItem(0)->Eingang(), service.GetItem(0)->Eingang());

    {
        TEingehendeBefundeView view(parts);
        view.resize(1300, 400);
        view.show();
        view.UpdateView();
        ASSERT_EQ(view.Model()->rowCount(), 1);
        view.MultiList()->SetCurrentRow(0);
        Questions.YesNo = {TModalQuestions::Yes};
        view.DeleteAllSelectedItems();
    }
    EXPECT_EQ(parts.ReceiverBefundJobs->Count(), 0);
    EXPECT_TRUE(WaitUntil(
        [this] {
            TBefundJobs jobs;
            return Practice.Load("ReceiverBefundJobs", jobs) && jobs.Count() == 0;
        },
        LongWait));
}

// A laboratory's client that is logged in while its service picks a result
// up shows it at once where the next table load would: in the laboratory's own
// result list, with its patient, practice and BSNR, and counted for the
// sender's patient.
TEST_F(ResultsEndToEndTest, AResultTheLaboratoryPicksUpShowsInItsOwnListAtOnce)
{
    Order("A2000");
    ASSERT_TRUE(Practice.Client().WaitFor(msAckLaborauftrag, 1, LongWait));
    ASSERT_TRUE(ConnectTo(Lab));
    const TClientParts& parts = Client->Parts();
    ASSERT_EQ(parts.BefundJobs->Count(), 0);
    ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/A2000-4712.LDT", "01380008220\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return parts.BefundJobs->Count() == 1; }, LongWait));
    EXPECT_EQ(parts.ReceiverBefundJobs->Count(), 0);

    TBefundeView filed(parts);
    filed.resize(1300, 400);
    filed.show();
    filed.UpdateView();
    ASSERT_EQ(filed.Model()->rowCount(), 1);
    EXPECT_EQ(filed.Model()->index(0, 1).data().toString(), QStringLiteral("A2000"));
    EXPECT_TRUE(filed.Model()->index(0, 2).data().toString().contains(QStringLiteral("Wei\u00df")));
    EXPECT_TRUE(
        filed.Model()->index(0, 3).data().toString().contains(QStringLiteral("Praxis Dr. Mustermann")));
    EXPECT_EQ(filed.Model()->index(0, 4).data().toString(), QStringLiteral("381234500"));
    ClientShots::Save(filed, QStringLiteral("BefundeView-picked-up"));

    TReceiverPatientenView patients(parts);
    patients.UpdateView();
    ASSERT_EQ(patients.Model()->rowCount(), 1);
    QStringList lines;
    for (int column = 0; column < patients.Model()->columnCount(); ++column)
        lines << patients.Model()->index(0, column).data(TTableListModel::SecondLineRole).toString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Befunde: 1"))) << lines.join(u'|').toStdString();
}

// While the laboratory's client runs, its list follows a result's fetch: sent
// to a practice that has not confirmed it yet, it says so; confirmed, the
// "Abruf" column shows the time and the menu lets it be fetched again.
TEST_F(ResultsEndToEndTest, TheLabsFetchColumnAndMenuFollowTheConfirmationWhileTheClientRuns)
{
    Order("A3000");
    ASSERT_TRUE(Practice.Client().WaitFor(msAckLaborauftrag, 1, LongWait));
    ASSERT_TRUE(TestSupport::WriteFile(VomKIS() + "/A3000-4713.LDT", "01380008220\r\n"));
    ASSERT_TRUE(WaitUntil([this] { return QDir(VomKIS()).isEmpty(); }, LongWait));
    // The practice's service is away; a partner in its place that confirms
    // only when told.
    Practice.Stop();
    ASSERT_TRUE(ConnectTo(Lab));
    const TClientParts& parts = Client->Parts();
    ASSERT_EQ(parts.BefundJobs->Count(), 1);
    TBefundeView filed(parts);
    filed.resize(1300, 400);
    filed.show();
    filed.UpdateView();
    ASSERT_EQ(filed.Model()->rowCount(), 1);
    const auto abruf = [&filed] { return filed.Model()->index(0, 6).data().toString(); };
    const auto menuOffers = [&filed](const QString& Text) {
        QTest::mouseClick(filed.MultiList()->viewport(), Qt::RightButton, Qt::NoModifier, At(filed, 0, 40));
        QMenu* menu = filed.PopupHelper()->Menu();
        bool offered = false;
        for (QAction* a : menu ? menu->actions() : QList<QAction*>{})
            offered = offered || a->text() == Text;
        if (menu)
            menu->close();
        return offered;
    };
    EXPECT_TRUE(abruf().isEmpty());
    EXPECT_FALSE(menuOffers(QStringLiteral("Erneut abrufen lassen")));

    auto partner = LabPartner();
    ASSERT_NE(partner, nullptr);
    auto request = partner->Message(MessageTypeServiceCommand, msBefundeAnfragen, MandantenID);
    request->Parameter2 = "381234500";
    partner->Send(*request);
    ASSERT_TRUE(partner->WaitFor(msBefund, 1, LongWait));
    ASSERT_TRUE(WaitUntil([&] { return abruf() == QStringLiteral("unbestätigt"); }, LongWait))
        << abruf().toStdString();
    // Below it, when it was sent.
    EXPECT_FALSE(filed.Model()->index(0, 6).data(TTableListModel::SecondLineRole).toString().isEmpty());
    ClientShots::Save(filed, QStringLiteral("BefundeView-unconfirmed"));
    EXPECT_FALSE(menuOffers(QStringLiteral("Erneut abrufen lassen")));

    partner->Send(MessageTypeServiceCommand, msBefundErhalten, partner->Last(msBefund)->Parameter1);
    ASSERT_TRUE(WaitUntil([&] { return !abruf().isEmpty() && !abruf().startsWith(QStringLiteral("unbest")); },
                          LongWait))
        << abruf().toStdString();
    ClientShots::Save(filed, QStringLiteral("BefundeView-confirmed"));
    EXPECT_TRUE(menuOffers(QStringLiteral("Erneut abrufen lassen")));
}

} // namespace
