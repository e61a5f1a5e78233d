// The client's two largest lists at a laboratory's scale: the patients page
// (TPatientenView) and the send jobs page (TSendJobsView), each with its real
// model and list on the offscreen platform, with 10,000 and 100,000 rows.
// Each action is timed against its floor, measured in the same run:
// - search: one text typed at once, and letter by letter (per letter);
//   floor: the same search fields of every row and QString::contains;
// - sort click on a caption (both directions); floor: the column's cell
//   texts of every listed row and std::sort;
// - repaint of one page while scrolling (each run a page not shown before);
//   floor: the same repaint of a list of 2,000 rows;
// - select all (Ctrl+A), with the view's reaction to the selection; no floor.
// - repaint of the shown page after a row changed (a patient edited, an order
//   added by the service), as the main window reacts to a change: the lists'
//   counts cleared, the page refreshed (update_ms), then painted (ms);
//   floor: the same page painted again without a change.
// Every patient has orders, every second order a result.
// kept_mb: the bytes the page keeps of its rows' texts (search and sort).
// Times are CPU seconds of this thread, the best of a few runs, so that a
// busy machine slows a case and its floor alike. Counters: floor_ms and
// of_floor (floor over case; 1.0 would be as fast as the floor).
#include "bench/BenchFloor.h"
#include "bench/BenchRows.h"
#include "bench/ClientBenchMain.h"
#include "client/model/ClientStartUp.h"
#include "client/model/PatientEditUtils.h"
#include "client/model/TableListModel.h"
#include "client/ui/InfoPanelsUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/views/PatientenView.h"
#include "client/views/SendJobsView.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "platform/CodePage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int FloorRepaintRows = 2000;
const QString SearchText = QStringLiteral("muster");

// Surnames of the rows: one in eight holds the search text.
const char* const Surnames[] = {"Mustermann", "Schmidt", "Schneider", "Fischer",
                                "Weber",      "Meyer",   "Wagner",    "Becker"};

// The tables and both pages over them.
struct TLists
{
    explicit TLists(int Rows)
    {
        TPatienten& patienten = *Client.Parts().Patienten;
        TSendJobs& jobs = *Client.Parts().SendJobs;
        patienten.BeginUpdate();
        for (int i = 0; i < Rows; ++i) {
            TPatient& p = *patienten.Add();
            BenchRows::FillPatient(p, i);
            p.SetNachname(QByteArray(Surnames[i % 8]) + "-" + QByteArray::number(i / 8));
        }
        patienten.EndUpdate();
        jobs.BeginUpdate();
        for (int i = 0; i < Rows; ++i) {
            TSendJob& j = *jobs.Add();
            BenchRows::FillSendJob(j, i);
            // Orders of every patient, in the order the patients came.
            j.SetPatientenID(patienten.GetItem((i * 7) % Rows)->ID());
        }
        jobs.EndUpdate();
        // A result for every second order.
        TBefundJobs& befunde = *Client.Parts().ReceiverBefundJobs;
        befunde.BeginUpdate();
        for (int i = 0; i < Rows; i += 2) {
            TBefundJob& b = *befunde.Add();
            b.SetAuftragsnummer(jobs.GetItem(i)->Auftragsnummer());
            b.SetPatientenID(jobs.GetItem(i)->PatientenID());
        }
        befunde.EndUpdate();
        Patienten = std::make_unique<TPatientenView>(Client.Parts());
        SendJobs = std::make_unique<TSendJobsView>(Client.Parts());
        for (QWidget* view :
             {static_cast<QWidget*>(Patienten.get()), static_cast<QWidget*>(SendJobs.get())}) {
            view->resize(1400, 900);
            view->show();
        }
        QApplication::processEvents();
    }

    TClientStartUp Client;
    std::unique_ptr<TPatientenView> Patienten;
    std::unique_ptr<TSendJobsView> SendJobs;
};

// The practice data are globals of the process: one set of lists at a time.
TLists& Lists(int Rows)
{
    static std::unique_ptr<TLists> lists;
    static int rows = -1;
    if (!lists || rows != Rows) {
        lists.reset();
        lists = std::make_unique<TLists>(Rows);
        rows = Rows;
    }
    return *lists;
}

int Runs(int Rows)
{
    return Rows > 20000 ? 3 : 5;
}

// What the views search, for the floor.
QStringList PatientFields(const TVisibleCollectionItem& Row)
{
    return PatientEditUtils::SearchFields(static_cast<const TPatient&>(Row));
}

QStringList SendJobFields(const TVisibleCollectionItem& Row)
{
    const auto& job = static_cast<const TSendJob&>(Row);
    return {CodePage::AnsiToUnicode(job.DisplayPatient()), CodePage::AnsiToUnicode(job.DisplayTeilnehmer()),
            CodePage::AnsiToUnicode(job.DisplaySendJobType())};
}

int ContainsFloor(const TVisibleCollection& Table, const QString& Text,
                  QStringList (*Fields)(const TVisibleCollectionItem&))
{
    int found = 0;
    for (int i = 0; i < Table.Count(); ++i)
        for (const QString& field : Fields(*Table.GetItem(i)))
            if (field.contains(Text, Qt::CaseInsensitive)) {
                ++found;
                break;
            }
    return found;
}

// The search typed into a page's search field.
void Search(TPatientenView& View, const QString& Text)
{
    View.SetSearchText(Text);
}

void Search(TSendJobsView& View, const QString& Text)
{
    MyControlsUtils::SetEditText(View.Search()->Edit(), Text);
    View.UpdateView();
}

template <class View> double SearchOnce(View& V)
{
    Search(V, {});
    const double seconds = BenchFloor::CpuSeconds([&] { Search(V, SearchText); });
    Search(V, {});
    return seconds;
}

template <class View> double TypeLetters(View& V)
{
    Search(V, {});
    const double seconds = BenchFloor::CpuSeconds([&] {
        for (int n = 1; n <= SearchText.size(); ++n)
            Search(V, SearchText.left(n));
    });
    Search(V, {});
    return seconds / SearchText.size();
}

template <class View>
void RunSearch(benchmark::State& State, View& (*ViewOf)(TLists&),
               const TVisibleCollection* (*TableOf)(TLists&),
               QStringList (*Fields)(const TVisibleCollectionItem&), bool Typing)
{
    const int rows = int(State.range(0));
    TLists& lists = Lists(rows);
    View& view = ViewOf(lists);
    const TVisibleCollection& table = *TableOf(lists);
    double best = 1e9;
    double floor = 1e9;
    for (auto _ : State) {
        for (int run = 0; run < Runs(rows); ++run) {
            best = std::min(best, Typing ? TypeLetters(view) : SearchOnce(view));
            floor = std::min(
                floor, BenchFloor::CpuSeconds([&] {
                           if (!Typing) {
                               benchmark::DoNotOptimize(ContainsFloor(table, SearchText, Fields));
                               return;
                           }
                           for (int n = 1; n <= SearchText.size(); ++n)
                               benchmark::DoNotOptimize(ContainsFloor(table, SearchText.left(n), Fields));
                       }) / (Typing ? SearchText.size() : 1));
        }
        State.SetIterationTime(best);
    }
    State.counters["ms"] = best * 1000;
    // What the kept texts of the rows cost.
    State.counters["kept_mb"] = double(view.List()->ListModel()->KeptTextsBytes()) / 1e6;
    BenchFloor::SetCounters(State, floor, best);
}

TPatientenView& PatientenOf(TLists& L)
{
    return *L.Patienten;
}
TSendJobsView& SendJobsOf(TLists& L)
{
    return *L.SendJobs;
}
const TVisibleCollection* PatientenTable(TLists& L)
{
    return L.Client.Parts().Patienten;
}
const TVisibleCollection* SendJobsTable(TLists& L)
{
    return L.Client.Parts().SendJobs;
}

TMultiList* ListOf(TPatientenView& V)
{
    return V.List();
}
TMultiList* ListOf(TSendJobsView& V)
{
    return V.List();
}

void BM_PatientsSearch(benchmark::State& State)
{
    RunSearch<TPatientenView>(State, PatientenOf, PatientenTable, PatientFields, false);
}
void BM_PatientsTyping(benchmark::State& State)
{
    RunSearch<TPatientenView>(State, PatientenOf, PatientenTable, PatientFields, true);
}
void BM_SendJobsSearch(benchmark::State& State)
{
    RunSearch<TSendJobsView>(State, SendJobsOf, SendJobsTable, SendJobFields, false);
}
void BM_SendJobsTyping(benchmark::State& State)
{
    RunSearch<TSendJobsView>(State, SendJobsOf, SendJobsTable, SendJobFields, true);
}

// The floor of a sort: the column's texts of the listed rows, sorted.
double SortFloor(const TTableListModel& Model, int Column)
{
    return BenchFloor::CpuSeconds([&] {
        QStringList texts;
        texts.reserve(Model.rowCount());
        for (int r = 0; r < Model.rowCount(); ++r)
            texts.append(Model.index(r, Column).data().toString());
        std::sort(texts.begin(), texts.end(),
                  [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
        benchmark::DoNotOptimize(texts);
    });
}

template <class View> void RunSort(benchmark::State& State, View& (*ViewOf)(TLists&), int Column)
{
    const int rows = int(State.range(0));
    View& view = ViewOf(Lists(rows));
    TMultiList* list = ListOf(view);
    const int before = list->ListModel()->SortColumn();
    const TSortDirection direction = list->ListModel()->SortDirection();
    double best = 1e9;
    double floor = 1e9;
    for (auto _ : State) {
        // Every click counts: onto the column, then each direction.
        for (int run = 0; run < Runs(rows); ++run) {
            best = std::min(best, BenchFloor::CpuSeconds([&] { list->SortByCaption(Column); }));
            floor = std::min(floor, SortFloor(*list->ListModel(), Column));
        }
        State.SetIterationTime(best);
    }
    const double kept = double(list->ListModel()->KeptTextsBytes()) / 1e6;
    list->SetSort(before, direction);
    State.counters["ms"] = best * 1000;
    State.counters["kept_mb"] = kept;
    BenchFloor::SetCounters(State, floor, best);
}

void BM_PatientsSortByName(benchmark::State& State)
{
    RunSort<TPatientenView>(State, PatientenOf, 3);
}
void BM_PatientsSortByBirthDate(benchmark::State& State)
{
    RunSort<TPatientenView>(State, PatientenOf, 4);
}
void BM_SendJobsSortByPatient(benchmark::State& State)
{
    RunSort<TSendJobsView>(State, SendJobsOf, 3);
}

// One page painted after a scroll to a part of the list not shown before.
template <class View> double Repaint(View& V, int Page)
{
    TMultiList* list = ListOf(V);
    QScrollBar* bar = list->verticalScrollBar();
    const int pages = std::max(1, bar->maximum() / std::max(1, bar->pageStep()));
    bar->setValue(std::min(bar->maximum(), (Page * 7919 % pages) * bar->pageStep()));
    return BenchFloor::CpuSeconds([&] { list->viewport()->repaint(); });
}

template <class View> void RunRepaint(benchmark::State& State, View& (*ViewOf)(TLists&))
{
    const int rows = int(State.range(0));
    static int page = 0;
    double best = 1e9;
    double worst = 0;
    double floor = 1e9;
    for (auto _ : State) {
        View& small = ViewOf(Lists(FloorRepaintRows));
        for (int run = 0; run < 10; ++run)
            floor = std::min(floor, Repaint(small, ++page));
        View& view = ViewOf(Lists(rows));
        for (int run = 0; run < 10; ++run) {
            const double seconds = Repaint(view, ++page);
            best = std::min(best, seconds);
            worst = std::max(worst, seconds);
        }
        State.SetIterationTime(best);
    }
    State.counters["ms"] = best * 1000;
    State.counters["worst_ms"] = worst * 1000;
    BenchFloor::SetCounters(State, floor, best);
}

void BM_PatientsRepaint(benchmark::State& State)
{
    RunRepaint<TPatientenView>(State, PatientenOf);
}
void BM_SendJobsRepaint(benchmark::State& State)
{
    RunRepaint<TSendJobsView>(State, SendJobsOf);
}

enum class TRowChange { PatientEdited, OrderAdded };

// Changes a row as the service's push would, and clears what the main window
// clears before it refreshes the page.
void ChangeRow(TLists& L, TRowChange Change, int Run)
{
    const TClientParts& parts = L.Client.Parts();
    if (Change == TRowChange::PatientEdited) {
        TPatient* patient = parts.Patienten->GetItem(((Run + 1) * 7919) % parts.Patienten->Count());
        patient->SetVorname(Run % 2 ? "Johanna" : "Johanna Maria");
    } else {
        TSendJob& job = *parts.SendJobs->Add();
        BenchRows::FillSendJob(job, parts.SendJobs->Count());
        job.SetPatientenID(parts.Patienten->GetItem((Run + 1) % parts.Patienten->Count())->ID());
    }
    parts.Patienten->ClearCache();
    parts.SendJobs->ClearCache();
}

template <class View>
void RunRepaintAfterChange(benchmark::State& State, View& (*ViewOf)(TLists&), TRowChange Change)
{
    const int rows = int(State.range(0));
    TLists& lists = Lists(rows);
    View& view = ViewOf(lists);
    TMultiList* list = ListOf(view);
    list->verticalScrollBar()->setValue(0);
    const int jobs = lists.Client.Parts().SendJobs->Count();
    double best = 1e9;
    double worst = 0;
    double update = 1e9;
    double floor = 1e9;
    // Once untimed: the first look at a table's counts after start-up gathers them.
    ChangeRow(lists, Change, -1);
    view.UpdateView();
    list->viewport()->repaint();
    for (auto _ : State) {
        for (int run = 0; run < 2 * Runs(rows); ++run) {
            ChangeRow(lists, Change, run);
            update = std::min(update, BenchFloor::CpuSeconds([&] { view.UpdateView(); }));
            const double seconds = BenchFloor::CpuSeconds([&] { list->viewport()->repaint(); });
            best = std::min(best, seconds);
            worst = std::max(worst, seconds);
            floor = std::min(floor, BenchFloor::CpuSeconds([&] { list->viewport()->repaint(); }));
        }
        State.SetIterationTime(best);
    }
    // The orders added go again, so that the next cases see the table as made.
    TSendJobs& table = *lists.Client.Parts().SendJobs;
    while (table.Count() > jobs)
        table.Delete(table.Count() - 1);
    view.UpdateView();
    State.counters["ms"] = best * 1000;
    State.counters["worst_ms"] = worst * 1000;
    State.counters["update_ms"] = update * 1000;
    BenchFloor::SetCounters(State, floor, best);
}

void BM_PatientsRepaintAfterEdit(benchmark::State& State)
{
    RunRepaintAfterChange<TPatientenView>(State, PatientenOf, TRowChange::PatientEdited);
}
void BM_PatientsRepaintAfterNewOrder(benchmark::State& State)
{
    RunRepaintAfterChange<TPatientenView>(State, PatientenOf, TRowChange::OrderAdded);
}
void BM_SendJobsRepaintAfterNewOrder(benchmark::State& State)
{
    RunRepaintAfterChange<TSendJobsView>(State, SendJobsOf, TRowChange::OrderAdded);
}

template <class View> void RunSelectAll(benchmark::State& State, View& (*ViewOf)(TLists&))
{
    const int rows = int(State.range(0));
    TMultiList* list = ListOf(ViewOf(Lists(rows)));
    list->setFocus();
    double best = 1e9;
    for (auto _ : State) {
        for (int run = 0; run < Runs(rows); ++run) {
            list->ClearSelections();
            best = std::min(best, BenchFloor::CpuSeconds([&] {
                                QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier,
                                                QStringLiteral("a"));
                                QApplication::sendEvent(list, &press);
                            }));
            if (int(list->SelectedRows().size()) != list->ListModel()->rowCount())
                State.SkipWithError("Ctrl+A did not select every row");
        }
        list->ClearSelections();
        State.SetIterationTime(best);
    }
    State.counters["ms"] = best * 1000;
}

void BM_PatientsSelectAll(benchmark::State& State)
{
    RunSelectAll<TPatientenView>(State, PatientenOf);
}
void BM_SendJobsSelectAll(benchmark::State& State)
{
    RunSelectAll<TSendJobsView>(State, SendJobsOf);
}

// Every case at one size before the next size: the lists are made once per size.
void RegisterAll()
{
    using TCase = std::pair<const char*, void (*)(benchmark::State&)>;
    const TCase cases[] = {
        {"PatientsSearch", BM_PatientsSearch},
        {"PatientsTyping", BM_PatientsTyping},
        {"SendJobsSearch", BM_SendJobsSearch},
        {"SendJobsTyping", BM_SendJobsTyping},
        {"PatientsSortByName", BM_PatientsSortByName},
        {"PatientsSortByBirthDate", BM_PatientsSortByBirthDate},
        {"SendJobsSortByPatient", BM_SendJobsSortByPatient},
        {"PatientsSelectAll", BM_PatientsSelectAll},
        {"SendJobsSelectAll", BM_SendJobsSelectAll},
        {"PatientsRepaint", BM_PatientsRepaint},
        {"SendJobsRepaint", BM_SendJobsRepaint},
        {"PatientsRepaintAfterEdit", BM_PatientsRepaintAfterEdit},
        {"PatientsRepaintAfterNewOrder", BM_PatientsRepaintAfterNewOrder},
        {"SendJobsRepaintAfterNewOrder", BM_SendJobsRepaintAfterNewOrder},
    };
    for (const int rows : {10000, 100000})
        for (const auto& [name, run] : cases)
            benchmark::RegisterBenchmark(name, run)->Arg(rows)->Iterations(1)->UseManualTime()->Unit(
                benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    return ClientBenchMain::Run(argc, argv, RegisterAll);
}
