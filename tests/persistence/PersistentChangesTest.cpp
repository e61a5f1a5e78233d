#include "persistence/PersistentChanges.h"
#include "tests/persistence/DemoClasses.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A table of two patients, the first with a visit, as each case starts.
void Fill(TDemoPatients& Table)
{
    TDemoPatient* first = Table.Add();
    first->SetName("Huber");
    first->Address->SetStreet(QStringLiteral("Hauptstr. 1"));
    first->VisitList->Add()->Reason = "Kontrolle";
    Table.Add()->SetName("Abel");
}

struct TChangeCase
{
    const char* Name;
    std::function<void(TDemoPatients&)> Change;
    // The table's own count moves too: the service leaves a table unsaved
    // while its count shows nothing but journaled changes. A nested table's
    // bracket holds the notice back from its row, as it does the row's flag.
    bool TableCountMoves = true;
};

} // namespace

// Bytes made from a table are used again while the count stands still, so
// whatever changes a table's bytes must move it, wherever the change is made
// and whether or not an update bracket holds back its notice.
TEST(PersistentChanges, EveryChangeOfATablesBytesMovesTheCount)
{
    const TChangeCase cases[] = {
        {"a field", [](TDemoPatients& T) { T.GetItem(0)->SetName("Maier"); }},
        {"a field within the row's bracket",
         [](TDemoPatients& T) {
             T.GetItem(0)->BeginUpdate();
             T.GetItem(0)->SetName("Maier");
             T.GetItem(0)->EndUpdate();
         }},
        {"a field within the table's bracket",
         [](TDemoPatients& T) {
             T.BeginUpdate();
             T.GetItem(1)->SetName("Maier");
             T.EndUpdate();
         }},
        {"a nested record", [](TDemoPatients& T) { T.GetItem(0)->Address->SetStreet(QStringLiteral("x")); }},
        {"a nested record assigned",
         [](TDemoPatients& T) {
             TDemoAddress other;
             other.SetStreet(QStringLiteral("Ring 2"));
             T.GetItem(0)->Address->Assign(&other);
         }},
        {"a nested table within its bracket",
         [](TDemoPatients& T) {
             T.GetItem(0)->VisitList->BeginUpdate();
             T.GetItem(0)->VisitList->GetItem(0)->SetMarked(true);
         },
         false},
        {"a row added", [](TDemoPatients& T) { T.Add(); }},
        {"a row deleted", [](TDemoPatients& T) { T.Delete(0); }},
        {"the rows cleared quietly", [](TDemoPatients& T) { T.Clear(); }},
        {"the rows sorted", [](TDemoPatients& T) { T.Sort("Name"); }},
        {"a row assigned from another", [](TDemoPatients& T) { T.GetItem(1)->Assign(T.GetItem(0)); }},
        {"a row read from bytes",
         [](TDemoPatients& T) { T.GetItem(1)->LoadFromString(T.GetItem(0)->SaveToString()); }},
        {"the table read from bytes",
         [](TDemoPatients& T) {
             TDemoPatients other;
             other.Add()->SetName("Neu");
             T.LoadFromString(other.SaveToString());
         }},
        {"the table assigned",
         [](TDemoPatients& T) {
             TDemoPatients other;
             other.Add()->SetName("Neu");
             T.Assign(&other);
         }},
    };
    for (const TChangeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDemoPatients table;
        Fill(table);
        const QByteArray before = table.SaveToString();
        const quint64 count = PersistentChanges::Count();
        const quint64 tableCount = table.ChangeCount();
        c.Change(table);
        ASSERT_NE(table.SaveToString(), before) << "the case changes nothing";
        EXPECT_GT(PersistentChanges::Count(), count);
        if (c.TableCountMoves) {
            EXPECT_GT(table.ChangeCount(), tableCount);
        }
    }
}

TEST(PersistentChanges, ReadingATableLeavesTheCount)
{
    TDemoPatients table;
    Fill(table);
    const quint64 count = PersistentChanges::Count();
    const quint64 tableCount = table.ChangeCount();
    const QByteArray bytes = table.SaveToString();
    EXPECT_GT(table.Size(), 0);
    EXPECT_EQ(table.IndexOfID(table.GetItem(1)->ID()), 1);
    EXPECT_EQ(table.GetItem(0)->Name(), "Huber");
    EXPECT_EQ(PersistentChanges::Count(), count);
    EXPECT_EQ(table.ChangeCount(), tableCount);
    EXPECT_EQ(table.SaveToString(), bytes);
}
