// The look-up of rows by identifier that the orders page shares for its
// patients must answer as the table's own look-up does, whether it still asks
// the table, has made part of its array or all of it, and after every kind of
// change of the table.
#include "client/model/RowsByID.h"
#include "messaging/PatientenTblUtils.h"

#include <QByteArrayList>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Enough rows that a sweep meets the array made in part.
constexpr int Rows = 3000;

class RowsByIDTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Table.BeginUpdate();
        for (int i = 0; i < Rows; ++i) {
            TPatient* patient = Table.Add();
            patient->SetID("Pat-" + QByteArray::number(i) + "-id");
            // Sorting by name moves every row.
            patient->SetNachname(QByteArray::number(Rows - i));
        }
        // Identifiers one letter apart in case from an earlier row (the
        // earlier row is the one found), one empty, one with a letter
        // beyond a to z in either case.
        Table.GetItem(2000)->SetID("PAT-17-ID");
        Table.GetItem(2600)->SetID("pat-1500-id");
        Table.GetItem(300)->SetID({});
        Table.GetItem(301)->SetID("K\xE4se");
        Table.GetItem(302)->SetID("K\xC4SE");
        Table.EndUpdate();
    }

    // Every row's identifier as it is, lowered and raised, and keys no row
    // has; each answer compared with the table's own.
    void ExpectAsTheTable(TRowsByID& ByID, const char* When)
    {
        QByteArrayList keys = {"",         "unbekannt", "Pat-1",   "Pat-1-id-",
                               "pat-17-i", "k\xE4se",   "K\xE4SE", "k\xC4se"};
        for (int i = 0; i < Table.Count(); ++i) {
            const QByteArray& id = Table.GetItem(i)->ID();
            keys << id;
            if (i % 5 == 0)
                keys << id.toLower() << id.toUpper();
        }
        int differing = 0;
        for (const QByteArray& key : keys) {
            const TPatient* expected = Table.ItemOrNone(Table.IndexOfID(key));
            if (ByID.RowOf(&Table, key) != expected && ++differing <= 5)
                ADD_FAILURE() << When << ": key " << key.toStdString();
        }
        EXPECT_EQ(differing, 0) << When;
    }

    TPatienten Table;
};

TEST_F(RowsByIDTest, AnswersAsTheTablesOwnLookUpMadeInPartOrWhole)
{
    TRowsByID byID;
    EXPECT_EQ(byID.RowOf(&Table, Table.GetItem(7)->ID()), Table.GetItem(7));
    EXPECT_EQ(byID.RowsMade(), 0) << "a few look-ups are left to the table";
    EXPECT_EQ(byID.RowOf(&Table, QByteArray()), nullptr);
    EXPECT_EQ(byID.RowOf(static_cast<const TPatienten*>(nullptr), "Pat-1-id"), nullptr);

    // The first look-ups past the table's, each part of the array after the
    // first, and the array whole.
    int partsSeen = 0;
    for (int lookUps = 0; byID.RowsMade() < Table.Count() && lookUps < Rows; ++lookUps) {
        if (byID.RowsMade() > 0 && byID.RowsMade() < Table.Count())
            ++partsSeen;
        const int row = (lookUps * 37) % Table.Count();
        const QByteArray& id = Table.GetItem(row)->ID();
        if (id.isEmpty())
            continue;
        ASSERT_EQ(byID.RowOf(&Table, id), Table.ItemOrNone(Table.IndexOfID(id))) << "row " << row;
    }
    EXPECT_GT(partsSeen, 0);
    ASSERT_EQ(byID.RowsMade(), Table.Count());
    ExpectAsTheTable(byID, "whole");

    TRowsByID partly;
    while (partly.RowsMade() == 0)
        partly.RowOf(&Table, "unbekannt");
    ASSERT_LT(partly.RowsMade(), Table.Count());
    // Rows past the part made are found in the table; every look-up makes a
    // few more.
    ExpectAsTheTable(partly, "made in part");
}

// After each change the array is made anew; until then the table answers.
TEST_F(RowsByIDTest, FollowsEveryChangeOfTheTable)
{
    TRowsByID byID;
    const auto whole = [&] {
        for (int i = 0; byID.RowsMade() < Table.Count() && i < 10 * Rows; ++i)
            byID.RowOf(&Table, "unbekannt");
        ASSERT_EQ(byID.RowsMade(), Table.Count());
    };
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"an identifier changed", [&] { Table.GetItem(20)->SetID("Neu-20"); }},
        {"a later row's identifier given to an earlier one",
         [&] { Table.GetItem(10)->SetID(Table.GetItem(2500)->ID().toLower()); }},
        {"a row added", [&] { Table.Add()->SetID("Neu-am-Ende"); }},
        {"a row added with a known identifier", [&] { Table.Add()->SetID("PAT-3-ID"); }},
        {"a row removed", [&] { Table.Delete(3); }},
        {"the rows sorted", [&] { Table.Sort("Nachname"); }},
        {"every row removed",
         [&] {
             while (Table.Count() > 0)
                 Table.Delete(Table.Count() - 1);
         }},
    };
    for (const auto& [what, change] : changes) {
        if (Table.Count() > 0)
            whole();
        change();
        ExpectAsTheTable(byID, what);
    }

    // Another table under the same look-up.
    TPatienten other;
    TPatient* only = other.Add();
    only->SetID("Pat-1-id");
    EXPECT_EQ(byID.RowOf(&other, "PAT-1-ID"), only);
    EXPECT_EQ(byID.RowOf(&other, "Pat-2-id"), nullptr);
}

} // namespace
