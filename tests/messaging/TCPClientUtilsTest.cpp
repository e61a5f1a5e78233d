/*
 * Exercises the client table through its rows: Add creates a row whose parent is the table,
 * identities find rows again, incomplete rows are swept out, and the whole list survives a round
 * trip through its string form.
 */
#include "messaging/TCPClientUtils.h"
#include "tests/messaging/RecordTestSupport.h"

#include <gtest/gtest.h>

using namespace RecordTestSupport;

TEST(TCPClients, FieldsArePlainValues)
{
    TTCPClients table;
    TTCPClient* c = table.Add();
    EXPECT_EQ(c->Parent(), &table);
    // Cleared after Add, so the checks below see only what the two assignments do.
    table.Changed = false;
    c->RemotePort = 5555;
    c->HandshakeState = HandshakeStateOk;
    EXPECT_FALSE(table.Changed);
    EXPECT_FALSE(c->Changed());
}

TEST(TCPClients, LookupByIdentityIsExact)
{
    TTCPClients table;
    table.Add()->IdentityID = "1000000001";
    table.Add()->IdentityID = "1000000002";
    EXPECT_EQ(table.TTCPClientOfIdentityID("1000000002"), table.GetItem(1));
    // This key is the first nine digits of both stored identities, so a prefix match would return
    // a row here.
    EXPECT_EQ(table.TTCPClientOfIdentityID("100000000"), nullptr);
}

TEST(TCPClients, CheckValideClientsRemovesIncompleteRowsInOrder)
{
    TTCPClients table;
    const auto add = [&](const char* Identity, const char* Name) {
        TTCPClient* c = table.Add();
        c->IdentityID = Identity;
        c->ArbeitsplatzName = Name;
    };
    add("1", "Empfang");
    add("", "Labor");
    add("3", "Arzt");
    // Two incomplete rows in succession: a forward sweep that steps on after a deletion would miss
    // the second, which has moved up into the freed index.
    add("4", "");
    add("5", "");
    table.CheckValideClients();
    ASSERT_EQ(table.Count(), 2);
    EXPECT_EQ(table.GetItem(0)->IdentityID, "1");
    EXPECT_EQ(table.GetItem(1)->IdentityID, "3");
}

TEST(TCPClients, TheListTravelsAsItsStringForm)
{
    TTCPClients table;
    for (int i = 0; i < 2; ++i)
        FillAllFields(*table.Add(), i);
    TTCPClients back;
    ASSERT_TRUE(back.LoadFromString(table.SaveToString()));
    ASSERT_EQ(back.Count(), 2);
    for (int i = 0; i < 2; ++i)
        ExpectSameFields(*table.GetItem(i), *back.GetItem(i));
}
