// The client's two largest lists at a laboratory's scale: the patients page
// (TPatientenView) and the send jobs page (TSendJobsView), each with its real
// model and list on the offscreen platform, with 10,000 and 100,000 rows.
// Each action is timed against its floor, measured in the same run; a floor
// does the least work the case must do, so no case can beat it:
// - search: one text typed at once, and letter by letter (per letter); when
//   nothing changed before it, right after one row changed (edited, added,
//   removed), and the first one after the page was filled: once the event
//   loop ran until the page made what it keeps of its rows in slices
//   (slice_max_ms: the longest the loop was held up at once, slices_ms: all
//   slices), and at once, before the loop ran ("AtOnce"); floor: one scan of
//   the rows' folded search texts, made before, or the listing of the rows
//   found (a page that searched the same text before need not scan), the
//   lesser;
// - sort click on a caption (both directions), likewise; floor: the listed
//   rows' keys, read before into one buffer, sorted;
// - repaint of one page while scrolling (each run a page not shown before);
//   floor: the same repaint of a list of 2,000 rows (or of the case's list,
//   when that was quicker);
// - select all (Ctrl+A) until the selection is painted; no floor;
// - a change drawn: after a row changed (a patient edited or renamed, an
//   order added by the service or its send state changed), as the main
//   window reacts to a change: the page refreshed (update_ms), then
//   painted: ms is both; floor: the least paint of the page, with or
//   without a change before it; first_ms: the first change on a page filled
//   anew, once the event loop made what it keeps (as after a login).
// Every patient has orders, every second order a result.
// kept_mb: the bytes the page keeps of its rows' texts (search and sort).
// Times are CPU seconds of this thread, the best of a few runs, so that a
// busy machine slows a case and its floor alike. Counters: floor_ms and
// of_floor (floor over case; 1.0 would be as fast as the floor).
#include "bench/BenchFloor.h"
#include "bench/BenchRows.h"
#include "bench/ClientBenchMain.h"
#include "client/model/ClientStartUp.h"
#include "client/model/FoldedSearchTexts.h"
#include "client/model/PatientEditUtils.h"
#include "client/model/RowTexts.h"
#include "client/model/TableListModel.h"
#include "client/ui/InfoPanelsUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/views/PatientenView.h"
#include "client/views/SendJobsView.h"
#include "core/StringsAndCharsUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/FilterRecordsUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "persistence/PropClass.h"
#include "platform/CodePage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// The practice data are globals of the process: one set of lists at a time,
// gone before the application is.
std::unique_ptr<TLists> GLists;
int GListsRows = -1;

TLists& Lists(int Rows)
{
    if (!GLists || GListsRows != Rows) {
        GLists.reset();
        GLists = std::make_unique<TLists>(Rows);
        GListsRows = Rows;
    }
    return *GLists;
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

// The folded search texts of every row, as a page keeps them.
TFoldedSearchTexts FoldedTexts(const TVisibleCollection& Table,
                               QStringList (*Fields)(const TVisibleCollectionItem&))
{
    TFoldedSearchTexts texts;
    texts.Build(Table.Count(), [&](int Row) { return Fields(*Table.GetItem(Row)); });
    return texts;
}

// The least a search must do: one scan of the kept texts.
int ScanFloor(const TFoldedSearchTexts& Texts, const QString& Text)
{
    const TFoldedSearchTexts::TMask mask(StringsAndCharsUtils::FoldWildcardPattern(u'*' + Text + u'*'));
    const std::vector<bool> matching = Texts.MatchingRows(mask);
    return int(std::count(matching.begin(), matching.end(), true));
}

// The least any search lists: the identifiers of the rows found, the rows'
// match flags and identifiers known before (per letter when Typing).
double ListingFloor(const TVisibleCollection& Table, const TFoldedSearchTexts& Texts, bool Typing)
{
    std::vector<QByteArray> ids;
    for (int i = 0; i < Table.Count(); ++i)
        ids.push_back(Table.GetItem(i)->ID());
    const int letters = Typing ? int(SearchText.size()) : 1;
    std::vector<std::vector<bool>> matching;
    for (int n = Typing ? 1 : letters; n <= letters; ++n)
        matching.push_back(
            Texts.MatchingRows(TFoldedSearchTexts::TMask(StringsAndCharsUtils::FoldWildcardPattern(
                u'*' + SearchText.left(Typing ? n : SearchText.size()) + u'*'))));
    double least = 1e9;
    for (int run = 0; run < 3; ++run)
        least = std::min(least, BenchFloor::CpuSeconds([&] {
                                    for (const std::vector<bool>& found : matching) {
                                        QList<QByteArray> listed;
                                        for (size_t i = 0; i < found.size(); ++i)
                                            if (found[i])
                                                listed.append(ids[i]);
                                        benchmark::DoNotOptimize(listed);
                                    }
                                }) / double(matching.size()));
    return least;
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

// What happens to the page before a timed search or sort.
enum class TBefore { Nothing, RowEdited, RowAdded, RowRemoved, PageFilled, PageFilledAtOnce };

// The longest time the event loop was held up at once, and all of it.
struct TSlices
{
    double Longest = 0;
    double Total = 0;
};

// A page filled and shown anew, as the operator meets it: the event loop runs
// until the list has made what it keeps of its rows (or at once: the loop has
// not run).
template <class View> std::unique_ptr<View> FilledPage(TLists& L, TBefore Before, TSlices& Slices)
{
    auto view = std::make_unique<View>(L.Client.Parts());
    view->resize(1400, 900);
    view->show();
    // The page shown and painted.
    QApplication::processEvents();
    if (Before == TBefore::PageFilledAtOnce)
        return view;
    const TTableListModel& model = *view->List()->ListModel();
    const auto start = std::chrono::steady_clock::now();
    double total = 0;
    do {
        const double slice = BenchFloor::CpuSeconds([] { QApplication::processEvents(); });
        Slices.Longest = std::max(Slices.Longest, slice);
        total += slice;
    } while (!model.KeptTextsMade() && std::chrono::steady_clock::now() - start < std::chrono::minutes(1));
    Slices.Total = std::max(Slices.Total, total);
    return view;
}

void SetSliceCounters(benchmark::State& State, TBefore Before, const TSlices& Slices)
{
    if (Before != TBefore::PageFilled)
        return;
    State.counters["slice_max_ms"] = Slices.Longest * 1000;
    State.counters["slices_ms"] = Slices.Total * 1000;
}

// One row of the page's table changed as the service's push would change it.
void ChangeTableRow(TVisibleCollection& Table, TBefore Before, int Run)
{
    switch (Before) {
    case TBefore::RowEdited:
        if (auto* patient = dynamic_cast<TPatient*>(Table.GetItem((Run * 7919 + 13) % Table.Count())))
            patient->SetNachname(Run % 2 ? "Mustermann-Neu" : "Schmidt-Neu");
        else if (auto* job = dynamic_cast<TSendJob*>(Table.GetItem((Run * 7919 + 13) % Table.Count())))
            job->SetAuftragsnummer(QByteArray::number(900000 + Run));
        break;
    case TBefore::RowAdded: {
        TVisibleCollectionItem* row = Table.Add();
        if (auto* patient = dynamic_cast<TPatient*>(row)) {
            BenchRows::FillPatient(*patient, Table.Count());
            patient->SetNachname("Mustermann-Neu");
        } else if (auto* job = dynamic_cast<TSendJob*>(row)) {
            BenchRows::FillSendJob(*job, Table.Count());
        }
        break;
    }
    case TBefore::RowRemoved:
        Table.Delete((Run * 7919 + 13) % Table.Count());
        break;
    case TBefore::Nothing:
    case TBefore::PageFilled:
    case TBefore::PageFilledAtOnce:
        break;
    }
}

template <class View>
void RunSearch(benchmark::State& State, View& (*ViewOf)(TLists&), TVisibleCollection* (*TableOf)(TLists&),
               QStringList (*Fields)(const TVisibleCollectionItem&), bool Typing,
               TBefore Before = TBefore::Nothing)
{
    const int rows = int(State.range(0));
    TLists& lists = Lists(rows);
    TVisibleCollection& table = *TableOf(lists);
    double best = 1e9;
    double floor = 1e9;
    qsizetype kept = 0;
    TSlices slices;
    for (auto _ : State) {
        for (int run = 0; run < Runs(rows); ++run) {
            // A page filled and shown anew keeps nothing of its rows yet.
            std::unique_ptr<View> fresh;
            if (Before == TBefore::PageFilled || Before == TBefore::PageFilledAtOnce)
                fresh = FilledPage<View>(lists, Before, slices);
            View& view = fresh ? *fresh : ViewOf(lists);
            Search(view, {});
            ChangeTableRow(table, Before, run);
            best = std::min(best, Typing ? TypeLetters(view) : SearchOnce(view));
            kept = view.List()->ListModel()->KeptTextsBytes();
        }
        const TFoldedSearchTexts texts = FoldedTexts(table, Fields);
        for (int run = 0; run < Runs(rows); ++run)
            floor = std::min(floor, BenchFloor::CpuSeconds([&] {
                                        if (!Typing) {
                                            benchmark::DoNotOptimize(ScanFloor(texts, SearchText));
                                            return;
                                        }
                                        for (int n = 1; n <= SearchText.size(); ++n)
                                            benchmark::DoNotOptimize(ScanFloor(texts, SearchText.left(n)));
                                    }) / (Typing ? SearchText.size() : 1));
        // A page that searched the same text before need not scan again
        // (the rows that changed since are matched on their own), but it
        // lists the rows found: that alone is a floor too.
        floor = std::min(floor, ListingFloor(table, texts, Typing));
        State.SetIterationTime(best);
    }
    State.counters["ms"] = best * 1000;
    // What the kept texts of the rows cost.
    State.counters["kept_mb"] = double(kept) / 1e6;
    SetSliceCounters(State, Before, slices);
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
TVisibleCollection* PatientenTable(TLists& L)
{
    return L.Client.Parts().Patienten;
}
TVisibleCollection* SendJobsTable(TLists& L)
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

// The floor of a sort: the listed rows' keys of the column, read before into
// memory that stays (texts one after the other in one buffer, as a list
// keeps them: texts each in a block of its own are slower to compare than
// the list's own sort), sorted.
struct TSortFloor
{
    TSortFloor(const TTableListModel& Model, int Column)
    {
        const QByteArray property = Model.Columns()[Column].PropertyName;
        for (int r = 0; r < Model.rowCount(); ++r) {
            const TVisibleCollectionItem* row = Model.RowObject(r);
            if (TFilterRecords::SortKeyKind(*row, property) == TFilterRecords::TSortKeyKind::Text)
                Texts.Extend(Texts.Count() + 1, [&](int, QByteArray& Out) {
                    Out.append(PropManager->GetPropertyStrAll(row, property));
                });
            else
                Numbers.push_back(PropManager->GetPropertyFloatAll(row, property));
        }
        Order.resize(std::max(size_t(Texts.Count()), Numbers.size()));
    }

    double Seconds()
    {
        for (size_t i = 0; i < Order.size(); ++i)
            Order[i] = int(i);
        return BenchFloor::CpuSeconds([&] {
            if (Texts.Count() > 0)
                std::sort(Order.begin(), Order.end(),
                          [&](int A, int B) { return Texts.At(A) < Texts.At(B); });
            else
                std::sort(Order.begin(), Order.end(),
                          [&](int A, int B) { return Numbers[size_t(A)] < Numbers[size_t(B)]; });
        });
    }

    TRowTexts Texts;
    std::vector<double> Numbers;
    std::vector<int> Order;
};

template <class View>
void RunSort(benchmark::State& State, View& (*ViewOf)(TLists&), TVisibleCollection* (*TableOf)(TLists&),
             int Column, TBefore Before = TBefore::Nothing)
{
    const int rows = int(State.range(0));
    TLists& lists = Lists(rows);
    double best = 1e9;
    double floor = 1e9;
    double kept = 0;
    TSlices slices;
    TMultiList* shown = ListOf(ViewOf(lists));
    const int shownColumn = shown->ListModel()->SortColumn();
    const TSortDirection shownDirection = shown->ListModel()->SortDirection();
    for (auto _ : State) {
        // Every click counts: onto the column, then each direction.
        for (int run = 0; run < Runs(rows); ++run) {
            std::unique_ptr<View> fresh;
            if (Before == TBefore::PageFilled || Before == TBefore::PageFilledAtOnce)
                fresh = FilledPage<View>(lists, Before, slices);
            TMultiList* list = ListOf(fresh ? *fresh : ViewOf(lists));
            const int before = list->ListModel()->SortColumn();
            const TSortDirection direction = list->ListModel()->SortDirection();
            ChangeTableRow(*TableOf(lists), Before, run);
            best = std::min(best, BenchFloor::CpuSeconds([&] { list->SortByCaption(Column); }));
            TSortFloor sortFloor(*list->ListModel(), Column);
            floor = std::min(floor, sortFloor.Seconds());
            kept = double(list->ListModel()->KeptTextsBytes()) / 1e6;
            // After a change, each run is a first click onto the column.
            if (Before != TBefore::Nothing)
                list->SetSort(before, direction);
        }
        State.SetIterationTime(best);
    }
    shown->SetSort(shownColumn, shownDirection);
    State.counters["ms"] = best * 1000;
    State.counters["kept_mb"] = kept;
    SetSliceCounters(State, Before, slices);
    BenchFloor::SetCounters(State, floor, best);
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
        // A page's repaint is the same work in either list: the least any
        // of them took is the floor, whichever list it was.
        floor = std::min(floor, best);
        State.SetIterationTime(best);
    }
    State.counters["ms"] = best * 1000;
    State.counters["worst_ms"] = worst * 1000;
    BenchFloor::SetCounters(State, floor, best);
}

enum class TRowChange { PatientEdited, PatientRenamed, OrderAdded, OrderSendState };

// Changes a row as the service's push would.
void ChangeRow(TLists& L, TRowChange Change, int Run)
{
    const TClientParts& parts = L.Client.Parts();
    TPatient* patient = parts.Patienten->GetItem(((Run + 1) * 7919) % parts.Patienten->Count());
    switch (Change) {
    case TRowChange::PatientEdited:
        patient->SetVorname(Run % 2 ? "Johanna" : "Johanna Maria");
        break;
    case TRowChange::PatientRenamed:
        // The orders page shows the patient's name on each of its orders.
        patient->SetNachname(Run % 2 ? "Mustermann-Neu" : "Schmidt-Neu");
        break;
    case TRowChange::OrderAdded: {
        TSendJob& job = *parts.SendJobs->Add();
        BenchRows::FillSendJob(job, parts.SendJobs->Count());
        job.SetPatientenID(parts.Patienten->GetItem((Run + 1) % parts.Patienten->Count())->ID());
        break;
    }
    case TRowChange::OrderSendState: {
        TSendJob* job = parts.SendJobs->GetItem(((Run + 1) * 7919) % parts.SendJobs->Count());
        job->SetVersandStatus(job->VersandStatus() == VersandStatusVersendet ? VersandStatusImVersand
                                                                             : VersandStatusVersendet);
        break;
    }
    }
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
    // The first change a page meets after it was filled and the event loop
    // made what it keeps of its rows, as after a login: on a page of its own.
    double first = 0;
    {
        TSlices slices;
        const std::unique_ptr<View> fresh = FilledPage<View>(lists, TBefore::PageFilled, slices);
        ChangeRow(lists, Change, -1);
        first = BenchFloor::CpuSeconds([&] { fresh->UpdateView(); }) +
                BenchFloor::CpuSeconds([&] { ListOf(*fresh)->viewport()->repaint(); });
    }
    // Untimed on the page of the runs: the first look at a table's counts
    // after start-up gathers them.
    view.UpdateView();
    list->viewport()->repaint();
    for (auto _ : State) {
        for (int run = 0; run < 2 * Runs(rows); ++run) {
            ChangeRow(lists, Change, run);
            // What the operator waits for: the main window's reaction and the paint.
            const double refresh = BenchFloor::CpuSeconds([&] { view.UpdateView(); });
            const double paint = BenchFloor::CpuSeconds([&] { list->viewport()->repaint(); });
            const double seconds = refresh + paint;
            update = std::min(update, refresh);
            best = std::min(best, seconds);
            worst = std::max(worst, seconds);
            // The paint after the change is a paint too: the least of either.
            floor = std::min({floor, paint, BenchFloor::CpuSeconds([&] { list->viewport()->repaint(); })});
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
    State.counters["first_ms"] = first * 1000;
    BenchFloor::SetCounters(State, floor, best);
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
                                list->viewport()->repaint();
                            }));
            if (int(list->SelectedRows().size()) != list->ListModel()->rowCount())
                State.SkipWithError("Ctrl+A did not select every row");
        }
        list->ClearSelections();
        State.SetIterationTime(best);
    }
    State.counters["ms"] = best * 1000;
}

// Every case at one size before the next size: the lists are made once per size.
void RegisterAll()
{
    using TCase = std::pair<const char*, void (*)(benchmark::State&)>;
    const TCase cases[] = {
        {"PatientsSearch",
         [](benchmark::State& S) {
             RunSearch<TPatientenView>(S, PatientenOf, PatientenTable, PatientFields, false);
         }},
        {"PatientsFirstSearch",
         [](benchmark::State& S) {
             RunSearch<TPatientenView>(S, PatientenOf, PatientenTable, PatientFields, false,
                                       TBefore::PageFilled);
         }},
        {"PatientsFirstSearchAtOnce",
         [](benchmark::State& S) {
             RunSearch<TPatientenView>(S, PatientenOf, PatientenTable, PatientFields, false,
                                       TBefore::PageFilledAtOnce);
         }},
        {"PatientsSearchAfterEdit",
         [](benchmark::State& S) {
             RunSearch<TPatientenView>(S, PatientenOf, PatientenTable, PatientFields, false,
                                       TBefore::RowEdited);
         }},
        {"PatientsSearchAfterAdd",
         [](benchmark::State& S) {
             RunSearch<TPatientenView>(S, PatientenOf, PatientenTable, PatientFields, false,
                                       TBefore::RowAdded);
         }},
        {"PatientsSearchAfterRemove",
         [](benchmark::State& S) {
             RunSearch<TPatientenView>(S, PatientenOf, PatientenTable, PatientFields, false,
                                       TBefore::RowRemoved);
         }},
        {"PatientsTyping",
         [](benchmark::State& S) {
             RunSearch<TPatientenView>(S, PatientenOf, PatientenTable, PatientFields, true);
         }},
        {"SendJobsSearch",
         [](benchmark::State& S) {
             RunSearch<TSendJobsView>(S, SendJobsOf, SendJobsTable, SendJobFields, false);
         }},
        {"SendJobsFirstSearch",
         [](benchmark::State& S) {
             RunSearch<TSendJobsView>(S, SendJobsOf, SendJobsTable, SendJobFields, false,
                                      TBefore::PageFilled);
         }},
        {"SendJobsFirstSearchAtOnce",
         [](benchmark::State& S) {
             RunSearch<TSendJobsView>(S, SendJobsOf, SendJobsTable, SendJobFields, false,
                                      TBefore::PageFilledAtOnce);
         }},
        {"SendJobsSearchAfterEdit",
         [](benchmark::State& S) {
             RunSearch<TSendJobsView>(S, SendJobsOf, SendJobsTable, SendJobFields, false, TBefore::RowEdited);
         }},
        {"SendJobsSearchAfterAdd",
         [](benchmark::State& S) {
             RunSearch<TSendJobsView>(S, SendJobsOf, SendJobsTable, SendJobFields, false, TBefore::RowAdded);
         }},
        {"SendJobsSearchAfterRemove",
         [](benchmark::State& S) {
             RunSearch<TSendJobsView>(S, SendJobsOf, SendJobsTable, SendJobFields, false,
                                      TBefore::RowRemoved);
         }},
        {"SendJobsTyping",
         [](benchmark::State& S) {
             RunSearch<TSendJobsView>(S, SendJobsOf, SendJobsTable, SendJobFields, true);
         }},
        {"PatientsSortByName",
         [](benchmark::State& S) { RunSort<TPatientenView>(S, PatientenOf, PatientenTable, 3); }},
        {"PatientsSortByNameAfterEdit",
         [](benchmark::State& S) {
             RunSort<TPatientenView>(S, PatientenOf, PatientenTable, 3, TBefore::RowEdited);
         }},
        {"PatientsSortByBirthDate",
         [](benchmark::State& S) { RunSort<TPatientenView>(S, PatientenOf, PatientenTable, 4); }},
        {"SendJobsSortByPatient",
         [](benchmark::State& S) { RunSort<TSendJobsView>(S, SendJobsOf, SendJobsTable, 3); }},
        {"SendJobsFirstSortByPatient",
         [](benchmark::State& S) {
             RunSort<TSendJobsView>(S, SendJobsOf, SendJobsTable, 3, TBefore::PageFilled);
         }},
        {"SendJobsFirstSortByPatientAtOnce",
         [](benchmark::State& S) {
             RunSort<TSendJobsView>(S, SendJobsOf, SendJobsTable, 3, TBefore::PageFilledAtOnce);
         }},
        {"SendJobsSortByPatientAfterEdit",
         [](benchmark::State& S) {
             RunSort<TSendJobsView>(S, SendJobsOf, SendJobsTable, 3, TBefore::RowEdited);
         }},
        {"PatientsSelectAll", [](benchmark::State& S) { RunSelectAll<TPatientenView>(S, PatientenOf); }},
        {"SendJobsSelectAll", [](benchmark::State& S) { RunSelectAll<TSendJobsView>(S, SendJobsOf); }},
        {"PatientsRepaint", [](benchmark::State& S) { RunRepaint<TPatientenView>(S, PatientenOf); }},
        {"SendJobsRepaint", [](benchmark::State& S) { RunRepaint<TSendJobsView>(S, SendJobsOf); }},
        {"PatientsRepaintAfterEdit",
         [](benchmark::State& S) {
             RunRepaintAfterChange<TPatientenView>(S, PatientenOf, TRowChange::PatientEdited);
         }},
        {"PatientsRepaintAfterNewOrder",
         [](benchmark::State& S) {
             RunRepaintAfterChange<TPatientenView>(S, PatientenOf, TRowChange::OrderAdded);
         }},
        {"SendJobsRepaintAfterNewOrder",
         [](benchmark::State& S) {
             RunRepaintAfterChange<TSendJobsView>(S, SendJobsOf, TRowChange::OrderAdded);
         }},
        {"SendJobsRepaintAfterSendState",
         [](benchmark::State& S) {
             RunRepaintAfterChange<TSendJobsView>(S, SendJobsOf, TRowChange::OrderSendState);
         }},
        {"SendJobsRepaintAfterPatientRenamed",
         [](benchmark::State& S) {
             RunRepaintAfterChange<TSendJobsView>(S, SendJobsOf, TRowChange::PatientRenamed);
         }},
    };
    for (const int rows : {10000, 100000})
        for (const auto& [name, run] : cases)
            benchmark::RegisterBenchmark(name, run)->Arg(rows)->Iterations(1)->UseManualTime()->Unit(
                benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    return ClientBenchMain::Run(argc, argv, RegisterAll, [] { GLists.reset(); });
}
