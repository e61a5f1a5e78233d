// The desktop client logging in to a real QuorvexSrv process over TLS on
// loopback, with 10,000 and 100,000 rows in each large table (patients, send
// jobs, receive jobs with their lab orders, both result tables), measured
// from the login until every list page has been shown filled with all the
// rows of its table: the client's start-up object and its main window on the
// offscreen platform, as the operator runs them.
//
// Reported per size: filled_s, from the start of the connection until the
// last list page is filled; tables_s, the client's own moment when the last
// table arrived; and the floor in the same run, alone_s, one bare client
// that logs in and loads every table (best of two), with of_floor its
// seconds over filled_s (1.0 would be the client as fast as its tables
// arriving). Pages are shown one after the other, each painted once.
#include "bench/BenchRows.h"
#include "bench/BenchTableFiles.h"
#include "bench/ClientBenchMain.h"
#include "bench/LoadingClient.h"
#include "client/mainwindow/MainForm.h"
#include "client/mainwindow/MainFrm.h"
#include "client/model/TableListModel.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/FileHandlerViewUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "tests/client/ClientServiceFixture.h"
#include "tests/client/MainWindowSupport.h"
#include "tests/support/service/ServiceInstallation.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int WaitMs = 120000;

// The table a list page shows; nullptr for a page that is no list.
TStreamableCollection* TableOfPage(const TClientParts& Parts, TMainForm::TPageKind Kind)
{
    using K = TMainForm::TPageKind;
    switch (Kind) {
    case K::Uebersicht:
        return Parts.SendJobs;
    case K::EingehendeBefunde:
        return Parts.ReceiverBefundJobs;
    case K::Patienten:
        return Parts.Patienten;
    case K::Teilnehmer:
        return Parts.Teilnehmers;
    case K::Auftraege:
        return Parts.ReceiveJobs;
    case K::Einsender:
        return Parts.ReceiverMandanten;
    case K::Befunde:
        return Parts.BefundJobs;
    case K::EinsenderPatienten:
        return Parts.ReceiverPatienten;
    case K::Verbindungen:
        return Parts.Connections;
    default:
        return nullptr;
    }
}

// Shows every list page in turn and waits until its list holds every row of
// its table; false, told on standard error, when one does not.
bool ShowEveryListPage(TMainForm& Form, const TClientParts& Parts, int Rows)
{
    for (const TMainForm::TPage& page : TMainForm::Pages()) {
        TStreamableCollection* table = TableOfPage(Parts, page.Kind);
        if (!table)
            continue;
        Form.ShowView(page.ID);
        const auto* model = Form.ActiveView() ? Form.ActiveView()->findChild<TTableListModel*>() : nullptr;
        const bool large = table == Parts.SendJobs || table == Parts.ReceiverBefundJobs ||
                           table == Parts.Patienten || table == Parts.ReceiveJobs ||
                           table == Parts.BefundJobs;
        const int expected = large ? Rows : table->Count();
        if (!model || !TestSupport::TurnUntil([&] { return model->rowCount() == expected; }, WaitMs)) {
            std::fprintf(stderr, "page %s: %d rows of %d\n", page.ID.constData(),
                         model ? model->rowCount() : -1, expected);
            return false;
        }
        // Painted once, as the operator sees it.
        Form.ActiveView()->repaint();
    }
    return true;
}

void BM_LoginFillsEveryListPage(benchmark::State& State)
{
    const int rows = int(State.range(0));
    ServiceTestSupport::TInstallation installation;
    if (!BenchTableFiles::WriteTables(installation, rows)) {
        State.SkipWithError("a table file could not be written");
        return;
    }
    QProcess service;
    installation.Start(service);
    if (!installation.WaitForStartUp()) {
        State.SkipWithError("the service did not start");
        return;
    }
    double alone = 1e300;
    double tables = 0;
    double filled = 0;
    for (auto _ : State) {
        // The floor: a bare client loads every table, best of two.
        for (int run = 0; run < 2; ++run) {
            TLoadingClient client(run, installation.ClientPort);
            if (!TestSupport::WaitUntil([&] { return client.Ready(); }, WaitMs)) {
                State.SkipWithError("the bare client did not log in");
                return;
            }
            client.LoadTables();
            if (!TestSupport::WaitUntil([&] { return client.TablesAreLoaded(); }, WaitMs)) {
                State.SkipWithError("the bare client's tables did not arrive");
                return;
            }
            alone = std::min(alone, client.LoadSeconds());
        }

        // Each size starts from its own options, not from the port an earlier one saved.
        QFile::remove(TFileHandlerView::GetOptionsBinFile());
        TScriptedQuestions questions;
        int tablesLoaded = 0;
        std::unique_ptr<TClientStartUp> client = ClientServiceTest::StartClient(
            installation.Pki, installation.ClientPort, questions, tablesLoaded);
        const TClientParts& parts = client->Parts();
        QElapsedTimer timer;
        QObject::connect(parts.Hubs, &THubSignals::TablesLoaded,
                         [&] { tables = timer.nsecsElapsed() / 1e9; });
        {
            // The window starts without the service; the login is timed from
            // the connection's start.
            TfrmMain window(parts, MainWindowSupport::OfflineSetup());
            bool started = false;
            QObject::connect(&window, &TfrmMain::Started, [&] { started = true; });
            window.show();
            if (!TestSupport::WaitUntil([&] { return started; })) {
                State.SkipWithError("the window did not start");
                return;
            }
            timer.start();
            parts.Connector->StartConnectTimer(0, 200);
            const bool ok = TestSupport::TurnUntil([&] { return tablesLoaded > 0; }, WaitMs) &&
                            ShowEveryListPage(*window.MainForm(), parts, rows);
            filled = timer.nsecsElapsed() / 1e9;
            parts.Connector->StopConnectTimer();
            if (!ok) {
                std::fprintf(stderr, "tables loaded: %d after %.1f s\n", tablesLoaded, tables);
                State.SkipWithError("not every list page was filled");
                return;
            }
        }
    }
    service.kill();
    service.waitForFinished();
    State.counters["filled_s"] = filled;
    State.counters["tables_s"] = tables;
    State.counters["alone_s"] = alone;
    State.counters["of_floor"] = alone / filled;
}
BENCHMARK(BM_LoginFillsEveryListPage)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return ClientBenchMain::Run(argc, argv, MainWindowSupport::PrepareClient);
}
