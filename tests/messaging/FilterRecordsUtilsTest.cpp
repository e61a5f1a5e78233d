/*
 * Checks a list of entries that refer to rows owned by a separate table. Sorting looks up a field
 * by name, compares the rows by that field's kind and moves the row references between entries
 * that themselves stay in place. The table's own order and the contents of its rows are not
 * affected. Small demo classes supply a row with text, number, enum and nested table fields, and
 * the fixture puts each row into both the table and the list.
 */
#include "messaging/FilterRecordsUtils.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Sorting follows the declaration order, not the names: DemoVersandNone comes before
// DemoVersandAnstossen, although the alphabet would put it later.
QUORVEX_ENUM(TDemoVersand, DemoVersandNone, DemoVersandAnstossen, DemoVersandImVersand, DemoVersandVersendet);

class TDemoUser : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TDemoUser, TVisibleCollectionItem);

public:
    explicit TDemoUser(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection) {}
};

class TDemoUsers : public TTypedCollection<TDemoUser>
{
    QUORVEX_CLASS(TDemoUsers, TTypedCollection<TDemoUser>);
};

// A row as the list views show them: persisted fields of every sort kind, a
// read-only display field and a nested table.
class TDemoJob : public TVisibleCollectionItem
{
    QUORVEX_CLASS(TDemoJob, TVisibleCollectionItem);

public:
    explicit TDemoJob(TStreamableCollection* Collection) : TVisibleCollectionItem(Collection) {}

    // The prefix is the same for every row, so sorting by this text must give the same order as
    // sorting by Patient.
    QByteArray DisplayPatient() const { return "Patient " + Patient; }

    QByteArray Patient;
    QString Note;
    double Created = 0;
    TDemoVersand VersandStatus = DemoVersandNone;
    qint32 Count = 0;
    // A whole table has no sort order, so sorting by this field must leave the list alone.
    TDemoUsers Users;
};

class TDemoJobs : public TTypedCollection<TDemoJob>
{
    QUORVEX_CLASS(TDemoJobs, TTypedCollection<TDemoJob>);
};

} // namespace

QUORVEX_FIELDS(TDemoUser)
{
    return {};
}
QUORVEX_FIELDS(TDemoUsers)
{
    return {};
}
// The names given here are the ones Sort accepts. "Marked" is missing because the flag is
// inherited and not a member of this class.
QUORVEX_FIELDS(TDemoJob)
{
    return {
        Field("Patient", &TDemoJob::Patient),
        Field("Note", &TDemoJob::Note),
        Field("Created", &TDemoJob::Created),
        Field("VersandStatus", &TDemoJob::VersandStatus),
        Field("Count", &TDemoJob::Count),
        Field("Users", &TDemoJob::Users),
        Field("DisplayPatient", &TDemoJob::DisplayPatient).Public(),
    };
}
QUORVEX_FIELDS(TDemoJobs)
{
    return {};
}

namespace {

// The list is declared after the table and is therefore destroyed first, while the rows its
// entries refer to still exist.
class FilterRecordsTest : public ::testing::Test
{
protected:
    TDemoJobs jobs;
    TFilterRecords list;

    // Adds the row to the table and the list together, so both have the same order until the first
    // sort.
    TDemoJob* Job(const char* patient, double created, TDemoVersand status, bool marked, const QString& note = {})
    {
        TDemoJob* job = jobs.Add();
        job->Patient = patient;
        job->Created = created;
        job->VersandStatus = status;
        job->SetMarked(marked);
        job->Note = note;
        list.AddObject(job);
        return job;
    }

    // Two rows share the day 45000 and differ only in the fraction, so a date sort has to compare
    // the time of day as well. "Adam" and "adam" differ only in case, and exactly two of the four
    // rows are marked.
    void Fill()
    {
        Job("meier", 45000.75, DemoVersandVersendet, true, QStringLiteral("b"));
        Job("Zander", 45000.25, DemoVersandNone, false, QStringLiteral("Ä"));
        Job("Adam", 44999.5, DemoVersandImVersand, true, QStringLiteral("B"));
        Job("adam", 45001.0, DemoVersandAnstossen, false, QStringLiteral("a"));
    }

    // The patients of the rows in list order.
    std::vector<QByteArray> Patients() const
    {
        std::vector<QByteArray> names;
        for (int i = 0; i < list.Count(); ++i)
            names.push_back(static_cast<TDemoJob*>(list.GetItem(i)->VisibleCollectionItem())->Patient);
        return names;
    }
};

TEST_F(FilterRecordsTest, SortsByFieldKind)
{
    Fill();
    const struct {
        const char* field;
        bool ascending;
        std::vector<QByteArray> order;
    } cases[] = {
        // Texts by their bytes: upper-case letters before lower-case ones.
        {"Patient", true, {"Adam", "Zander", "adam", "meier"}},
        {"Patient", false, {"meier", "adam", "Zander", "Adam"}},
        {"DisplayPatient", true, {"Adam", "Zander", "adam", "meier"}}, // a read-only display field
        {"patient", true, {"Adam", "Zander", "adam", "meier"}},         // names ignore case
        {"Note", true, {"Adam", "adam", "meier", "Zander"}},            // B < a < b < Ä in cp1252
        {"Created", true, {"Adam", "Zander", "meier", "adam"}},
        {"Created", false, {"adam", "meier", "Zander", "Adam"}},
        {"VersandStatus", true, {"Zander", "adam", "Adam", "meier"}},
    };
    // The list is not refilled between cases, so each sort starts from the order the previous one
    // left. The keys within a case are all different, which leaves one valid result whatever the
    // start.
    for (const auto& c : cases) {
        list.Sort(c.field, c.ascending);
        EXPECT_EQ(Patients(), c.order) << c.field << (c.ascending ? " ascending" : " descending");
    }
}

TEST_F(FilterRecordsTest, SortsFlagsFalseFirst)
{
    Fill();
    list.Sort("Marked", true);
    // Two rows are unmarked, so positions 0 and 1 must be false and 2 and 3 true. The order within
    // each half is left open.
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.GetItem(i)->VisibleCollectionItem()->Marked(), i >= 2) << i;
}

TEST_F(FilterRecordsTest, UnknownOrObjectFieldsLeaveTheOrder)
{
    Fill();
    const std::vector<QByteArray> before = Patients();
    // One field that exists but cannot be sorted, one unknown name and one empty name.
    for (const char* field : {"Users", "NoSuchField", ""}) {
        list.Sort(field, true);
        EXPECT_EQ(Patients(), before) << field;
    }
    TFilterRecords empty;
    empty.Sort("Patient", true);
    EXPECT_EQ(empty.Count(), 0);
}

TEST_F(FilterRecordsTest, EntriesStayAndPointToMovedRows)
{
    Fill();
    // Remembers the entry objects by position. After the sort the same objects must stand at the
    // same positions, but entry 0, which referred to meier, now refers to Adam. Code that keeps an
    // entry pointer across a sort may therefore find another row behind it.
    std::vector<TFilterRecord*> entries;
    for (int i = 0; i < list.Count(); ++i)
        entries.push_back(list.GetItem(i));
    TDemoJob* zander = static_cast<TDemoJob*>(jobs.GetItem(1));
    list.Sort("Patient", true);
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.GetItem(i), entries[std::size_t(i)]);
        EXPECT_EQ(list.GetItem(i)->Collection(), &list);
    }
    EXPECT_EQ(list.FilterRecordOfObject(zander), list.GetItem(1));
    EXPECT_EQ(list.FilterRecordOfObject(nullptr), nullptr);
    // The table's own order is untouched.
    EXPECT_EQ(static_cast<TDemoJob*>(jobs.GetItem(0))->Patient, QByteArray("meier"));
}

TEST_F(FilterRecordsTest, OrdersLikeAReferenceSort)
{
    // Many equal keys and runs stress the partitioning's pivot tracking.
    QRandomGenerator random(4711);
    for (int n : {1, 2, 3, 17, 500}) {
        // The list goes first, so that no entry is left referring to a row the table has dropped.
        list.Clear();
        jobs.Clear();
        std::vector<qint32> values;
        for (int i = 0; i < n; ++i) {
            TDemoJob* job = jobs.Add();
            // The random part runs from -20 to 19, and every third value is multiplied by a
            // million. With n = 500 that leaves 333 rows sharing at most 40 values, so many keys
            // are equal, while the largest values still fit into 32 bits.
            job->Count = qint32(random.bounded(-20, 20)) * (i % 3 == 0 ? 1000000 : 1);
            values.push_back(job->Count);
            list.AddObject(job);
        }
        // The descending pass starts from the ascending result and so has to reverse a sorted
        // list.
        for (bool ascending : {true, false}) {
            list.Sort("Count", ascending);
            std::vector<qint32> sorted;
            std::vector<const TVisibleCollectionItem*> rows;
            for (int i = 0; i < list.Count(); ++i) {
                rows.push_back(list.GetItem(i)->VisibleCollectionItem());
                sorted.push_back(static_cast<const TDemoJob*>(rows.back())->Count);
            }
            std::vector<qint32> expected = values;
            if (ascending)
                std::sort(expected.begin(), expected.end());
            else
                std::sort(expected.begin(), expected.end(), std::greater<>());
            // Only the keys are compared, so rows with equal keys may come in either order.
            EXPECT_EQ(sorted, expected) << n;
            // Every row is still listed exactly once.
            std::sort(rows.begin(), rows.end());
            // Sorting by address puts a row that is listed twice next to itself. As the count
            // already matches, finding no such pair means that no row was lost either.
            EXPECT_EQ(std::adjacent_find(rows.begin(), rows.end()), rows.end()) << n;
        }
    }
}

TEST_F(FilterRecordsTest, InsertAndCopyEntries)
{
    TDemoJob* a = jobs.Add();
    TDemoJob* b = jobs.Add();
    TDemoJob* c = jobs.Add();
    list.AddObject(a);
    list.AddObject(c);
    // Inserting at 1 into a, c moves c to position 2 and gives a, b, c.
    TFilterRecord* inserted = list.InsertObject(1, b);
    EXPECT_EQ(inserted->Parent(), &list);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetItem(1), inserted);
    EXPECT_EQ(list.GetItem(0)->VisibleCollectionItem(), a);
    EXPECT_EQ(list.GetItem(1)->VisibleCollectionItem(), b);
    EXPECT_EQ(list.GetItem(2)->VisibleCollectionItem(), c);
    list.InsertObject(99, a); // past the end: appended
    EXPECT_EQ(list.GetItem(3)->VisibleCollectionItem(), a);

    // Copying an entry copies the reference and never writes into the rows.
    a->Patient = "A";
    c->Patient = "C";
    // Entry 0 now refers to c as well, so the list reads c, b, c, a and one row may appear more
    // than once. Had the copy gone through to the row, a's Patient would now be "C".
    list.SetItem(0, list.GetItem(2));
    EXPECT_EQ(list.GetItem(0)->VisibleCollectionItem(), c);
    EXPECT_EQ(a->Patient, QByteArray("A"));
    EXPECT_EQ(c->Patient, QByteArray("C"));

    // Clearing the list leaves the rows to their table.
    list.Clear();
    EXPECT_EQ(jobs.Count(), 3);
}

} // namespace
