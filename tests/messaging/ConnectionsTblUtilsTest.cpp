/*
 * Checks a connection table from the outside: what a row holds right after Add, how rows are found
 * by identifier and by the partner server's key, and how changes spread. A setter that alters a
 * value marks both the row and its table as changed, and a row saved elsewhere is merged into the
 * row with the same identifier.
 */
#include "messaging/ConnectionsTblUtils.h"
#include "platform/Clock.h"
#include "tests/messaging/RecordTestSupport.h"

#include <gtest/gtest.h>

using namespace RecordTestSupport;
using TestSupport::DateTime;

TEST(Connections, NewRowIsStampedAndUnchanged)
{
    // Fixed before Add, because the new row takes its creation time from the clock.
    TScopedFixedClock clock(DateTime(2024, 5, 6, 7, 8, 9));
    TConnections table;
    TConnection* c = table.Add();
    EXPECT_EQ(c->Created(), DateTime(2024, 5, 6, 7, 8, 9));
    EXPECT_EQ(c->Port(), 0);
    EXPECT_FALSE(c->Changed());
    EXPECT_EQ(c->Parent(), &table);
}

// Identifiers ignore case; the partner server's key matches exactly and never
// for an empty key, even with a row whose key is empty.
TEST(Connections, Lookups)
{
    TConnections table;
    table.Add();
    table.Add()->SetTCPClientItemExID("ab12");
    table.Add()->SetTCPClientItemExID("AB12");
    // Turns a found row into text that the case table can hold: row 2 reads "#2", and a failed
    // lookup has no index and reads "none".
    const auto row = [&](const TConnection* found) {
        const int index = table.IndexOf(found);
        return index >= 0 ? '#' + QByteArray::number(index) : QByteArray("none");
    };
    const TLookupOps ops = {
        {"ConnectionOfID", [&](const QByteArray& k) { return row(table.ConnectionOfID(k)); }},
        {"ConnectionOfTCPClientItemExID",
         [&](const QByteArray& k) { return row(table.ConnectionOfTCPClientItemExID(k)); }},
    };
    // Row 2's identifier is only known at run time, so the cases write "@2l" for its lower-case
    // form and the last argument of RunLookupCases swaps it in.
    const QByteArray id = table.GetItem(2)->ID().toLower();
    RunLookupCases(ops,
                   {
                       {"ConnectionOfID", "@2l", "#2"},
                       {"ConnectionOfID", "", "none"},
                       {"ConnectionOfTCPClientItemExID", "AB12", "#2"},
                       {"ConnectionOfTCPClientItemExID", "ab12", "#1"},
                       {"ConnectionOfTCPClientItemExID", "ab1", "none"},
                       {"ConnectionOfTCPClientItemExID", "", "none"},
                   },
                   [&](const char* k) { return QByteArray(k) == "@2l" ? id : QByteArray(k); });
}

TEST(Connections, SettersAndMerge)
{
    TConnections table;
    TConnection* c = table.Add();
    // Reset so that the next check shows that setting the 0 already held is no change.
    table.Changed = false;
    c->SetConnectEnd(0);
    EXPECT_FALSE(table.Changed);
    c->SetConnectEnd(45000.5);
    EXPECT_TRUE(c->Changed());
    EXPECT_TRUE(table.Changed);

    TConnection pushed(nullptr);
    pushed.SetID(c->ID());
    pushed.SetMandant(Ansi("Praxis Müller"));
    // Starts as the opposite of the expected result, so MergeBytes has to write it.
    bool added = true;
    ASSERT_TRUE(table.MergeBytes(pushed.SaveToString(), added));
    EXPECT_FALSE(added);
    EXPECT_EQ(c->Mandant(), Ansi("Praxis Müller"));
}
