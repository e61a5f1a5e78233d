/*
 * Checks the partner message, whose saved record carries a complete Windows version record in its
 * middle. Fields behind that nested record must be read from the right place, changes inside it
 * must reach the message, and FillDefaults must take its time from the clock.
 */
#include "messaging/MessagesUtils.h"

#include "platform/Clock.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using TestSupport::Hex;
using TestSupport::ToHex;

TEST(PartnerMessage, FieldsAfterTheNestedVersionReadBack)
{
    TPartnerMessage sent;
    sent.ComputerName = "PRAXIS-PC";
    sent.WindowsUser = "empfang";
    sent.ComputerDateTime = 45366.5;
    sent.MacAddress = "00AABBCCDDEE";
    sent.Mandant = "Praxis Dr. M\xfcller";
    sent.IdentityID = "1000000042";
    sent.IsViewer = true;
    sent.RemotePort = 15091;
    sent.ArbeitsplatzName = "Empfang";
    sent.Password = "5F9706BFAF87B74CDA08AE7B830DC6D0";
    const QByteArray record = sent.SaveToString();
    // The nested version record: end position, Integer1, nine texts, UBR.
    EXPECT_EQ(record.size(), 4 + 4 + (4 + 9) + (4 + 7) + 8 + 48 + (4 + 12) + (4 + 17) + (4 + 10) + 4 + 4 + 4 +
                                 4 + (4 + 7) + 4 + (4 + 32));

    // The nested record starts behind ComputerName, WindowsUser and the date
    // (position 40); its end position is absolute in the message, not relative
    // to where it starts.
    EXPECT_EQ(ToHex(record.mid(40, 8)), ToHex(Hex("58 00 00 00  00 00 00 00"))); // end 88, Integer1 0

    TPartnerMessage received;
    ASSERT_TRUE(received.LoadFromString(record));
    EXPECT_EQ(received.WindowsVersion->UBR, 0);
    EXPECT_TRUE(received.WindowsVersion->ProductName.isEmpty());
    EXPECT_EQ(received.MacAddress, sent.MacAddress);
    EXPECT_EQ(received.Mandant, sent.Mandant);
    EXPECT_EQ(received.IdentityID, sent.IdentityID);
    EXPECT_TRUE(received.IsViewer);
    EXPECT_FALSE(received.IsService);
    EXPECT_EQ(received.RemotePort, 15091);
    EXPECT_EQ(received.ArbeitsplatzName, sent.ArbeitsplatzName);
    EXPECT_EQ(received.Password, sent.Password);
    // Saving again also covers the fields not compared singly, such as ComputerName and
    // ComputerDateTime.
    EXPECT_EQ(received.SaveToString(), record);
}

// A change raised directly on the nested object must mark the message and notify its listener
// exactly once.
TEST(PartnerMessage, NestedVersionChangesReachTheRecord)
{
    TPartnerMessage message;
    int changes = 0;
    message.OnChange = [&](TPersistent*) { ++changes; };
    message.WindowsVersion->Change();
    EXPECT_TRUE(message.Changed);
    EXPECT_EQ(changes, 1);
}

TEST(PartnerMessage, FillDefaultsDescribesThisMachine)
{
    // The clock must be fixed before FillDefaults reads it. The computer name differs between
    // machines, so it is only checked for being present.
    TScopedFixedClock clock(45366.25);
    TPartnerMessage message;
    message.FillDefaults();
    EXPECT_FALSE(message.ComputerName.isEmpty());
    EXPECT_EQ(message.ComputerDateTime, 45366.25);
    EXPECT_TRUE(message.IdentityID.isEmpty());
}
