/*
 * Holds the message record to its exact byte layout and checks the ways of writing and reading it.
 * CreateSocketMessage builds a message, SaveToString streams it into a record that begins with its
 * own length, and LoadFromString reads it back. The other paths are measured against that pair:
 * SaveAroundData and SaveAroundParts must give the same bytes around fields left out,
 * LoadFromPayload must read the same message, and LoadHead and the head skimmer must recover the
 * leading fields from part of a record. Command numbers and names are fixed as well, because the
 * numbers travel in the record.
 */
#include "messaging/SocketMessagesUtils.h"

#include "messaging/Defines.h"
#include "messaging/SocketEnums.h"
#include "platform/Clock.h"
#include "tests/messaging/MessagingTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <algorithm>
#include <vector>

using TestSupport::Hex;
using TestSupport::ToHex;

namespace {

// 15.03.2024 10:30:00, a day count that is exact in binary.
constexpr double kFixedDate = 45366.4375;
// kFixedDate as the record stores it: the eight bytes of the double 0x40E626CE00000000, lowest
// byte first. The fraction 0.4375 is 10.5 / 24, half past ten.
const char* const kFixedDateHex = "00 00 00 00 ce 26 e6 40";
const QByteArray kMessageID = "0123456789ABCDEF0123456789ABCDEF";
const QByteArray kIdentity = "1000000042";

// A client's first Hello, as the service connector stamps it.
std::unique_ptr<TSocketMessage> ClientHello()
{
    // The message takes its time when it is constructed, so the clock has to be fixed before the
    // next line and may run again once this function returns. The identifier, new for each
    // message, is overwritten below for the same reason: the golden bytes need both to be
    // constant.
    TScopedFixedClock clock(kFixedDate);
    auto hello = CreateSocketMessage(MessageTypeHandshake, msHello);
    hello->MessageID = kMessageID;
    hello->IdentityID = kIdentity;
    hello->IsViewer = true;
    hello->Counter = 1;
    return hello;
}

} // namespace

// The smallest record: each text shrinks to its four-byte length of zero. The sum is 4 + 4 + 4 for
// the leading integers, 8 for the date, 4 for the type, 12 for three texts, 4 for the command, 28
// for seven texts, 8 for CRC and ViewID and 16 for the last four integers, 92 in all or 5c in the
// first byte.
TEST(SocketMessage, RecordWithEmptyStringsIs92Bytes)
{
    TScopedFixedClock clock(kFixedDate);
    TSocketMessage message;
    // The constructor has already filled in an identifier of 32 characters, which would make the
    // record 124 bytes long.
    message.MessageID.clear();
    const QByteArray golden = Hex("5c 00 00 00  00 00 00 00  00 00 00 00") + Hex(kFixedDateHex) +
                              Hex("00 00 00 00"                         // MessageType
                                  "00 00 00 00 00 00 00 00 00 00 00 00" // MessageID, MacAdress, IdentityID
                                  "00 00 00 00"                         // Command
                                  "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                  "00 00 00 00 00 00 00 00 00 00 00 00" // Parameter1-5, Data, Error
                                  "00 00 00 00 00 00 00 00"             // CRC, ViewID
                                  "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    ASSERT_EQ(golden.size(), 92);
    EXPECT_EQ(ToHex(message.SaveToString()), ToHex(golden));
}

// The 92 bytes of the empty record plus 32 for MessageID and 10 for IdentityID make 134, or 86 in
// the first byte. The command 15 is 21, msHello. In the last row the 01 is IsViewer and the 03 is
// UpdateActionEmpty, which CreateSocketMessage sets when no action is given. Later tests patch
// this record by offset: MessageID's length lies at 24 and the command at 78.
TEST(SocketMessage, ClientHelloGoldenBytesAndFrame)
{
    const QByteArray golden = Hex("86 00 00 00  00 00 00 00  01 00 00 00") + Hex(kFixedDateHex) +
                              Hex("01 00 00 00  20 00 00 00") + kMessageID + Hex("00 00 00 00  0a 00 00 00") +
                              kIdentity +
                              Hex("15 00 00 00"
                                  "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                  "00 00 00 00 00 00 00 00 00 00 00 00"
                                  "00 00 00 00  00 00 00 00"
                                  "01 00 00 00  00 00 00 00  03 00 00 00  00 00 00 00");
    ASSERT_EQ(golden.size(), 134);
    const QByteArray record = ClientHello()->SaveToString();
    EXPECT_EQ(ToHex(record), ToHex(golden));
    EXPECT_EQ(SocketEnums::AddLength(record), "134;" + golden);
}

TEST(SocketMessage, EveryFieldSurvivesTheRecord)
{
    // The size 7 is given because Data begins with a zero byte, at which a plain C string would
    // end. Parameter5 is the last argument, though it stands before Data in the record.
    auto sent = CreateSocketMessage(MessageTypeServiceCommand, msTakeUpdateUser, "p1", "p2", "p3", "p4",
                                    QByteArray("\x00\xff data", 7), UpdateActionDelete, "p5");
    sent->Counter = -7;
    sent->DateTime = 45000.123456789;
    sent->MacAdress = "00AABBCCDDEE";
    sent->IdentityID = "1102003003";
    sent->Error = "e";
    sent->CRC = 99;
    sent->ViewID = "view";
    sent->IsService = true;
    sent->OriginalMessageCommand = msBroadCastReceiverMandant;
    const QByteArray record = sent->SaveToString();

    TSocketMessage received;
    ASSERT_TRUE(received.LoadFromString(record));
    // Streaming the received message again covers the fields that have no check of their own, such
    // as Counter, CRC and MacAdress: one that was lost would come back with its default and change
    // the bytes.
    EXPECT_EQ(received.SaveToString(), record);
    EXPECT_EQ(received.Parameter5, "p5");
    EXPECT_EQ(received.Data, QByteArray("\x00\xff data", 7));
    EXPECT_EQ(received.UpdateAction, UpdateActionDelete);
    EXPECT_EQ(received.OriginalMessageCommand, msBroadCastReceiverMandant);
    EXPECT_FALSE(received.Changed); // a message is never a changed object
}

// The size a message will have, and what its first bytes tell when the rest
// is not kept: the fields before the parameters, and the parameters that
// lie whole in them.
TEST(SocketMessage, SizeWithoutStreamingAndTheFieldsOfItsHead)
{
    // Layout of this record: 82 bytes up to the command, Parameter1 up to 386, Parameter2 up to
    // 392, Parameter3 up to 398, Parameter4 up to 902, Parameter5 up to 938, then Data's length
    // and its 2000 bytes up to 2942, and 32 bytes after Data. That gives 2974 in all, and the cuts
    // below are chosen against these offsets.
    auto sent = CreateSocketMessage(MessageTypeServiceCommand, msLaborauftrag, QByteArray(300, 'm'), "p2",
                                    "p3", QByteArray(500, 'p'), QByteArray(2000, 'd'), UpdateActionEmpty,
                                    "0123456789ABCDEF0123456789ABCDEF");
    sent->Counter = 12;
    sent->IdentityID = "1102003003";
    sent->ViewID = "view";
    const QByteArray record = sent->SaveToString();
    EXPECT_EQ(sent->StreamedSize(), record.size());

    // 20 bytes end before the message type, so there is no head to read. Cutting 2000 leaves 974
    // bytes, which end inside Data with all parameters whole. Cutting 2050 leaves 924, which end
    // after 18 of Parameter5's 32 characters, so it stays empty. 400 bytes end within the length
    // of Parameter4, so that one and Parameter5 stay empty.
    const struct
    {
        qsizetype Bytes;
        bool Read;
        QByteArray Parameter4;
        QByteArray Parameter5;
    } cases[] = {
        {20, false, {}, {}},
        {record.size() - 2000, true, QByteArray(500, 'p'), "0123456789ABCDEF0123456789ABCDEF"},
        {record.size() - 2050, true, QByteArray(500, 'p'), {}},
        {400, true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bytes);
        TSocketMessage head;
        ASSERT_EQ(head.LoadHead(record.left(c.Bytes)), c.Read);
        if (!c.Read)
            continue;
        EXPECT_EQ(head.Counter, 12);
        EXPECT_EQ(head.MessageID, sent->MessageID);
        EXPECT_EQ(head.IdentityID, "1102003003");
        EXPECT_EQ(head.Command, msLaborauftrag);
        EXPECT_EQ(head.MessageType, MessageTypeServiceCommand);
        EXPECT_EQ(head.Parameter4, c.Parameter4);
        EXPECT_EQ(head.Parameter5, c.Parameter5);
    }
}

// The head of a message that is passed over unkept, read as its bytes come
// in pieces of any size: a parameter behind a large one is read, the large
// one is left empty, and nothing after the head is taken.
TEST(SocketMessage, TheHeadSkimmerReadsTheParametersBehindALargeOne)
{
    auto sent = CreateSocketMessage(MessageTypeServiceCommand, msLaborauftrag, "praxis", "arzt", "labor",
                                    QByteArray(100000, 'p'), QByteArray(3000, 'd'), UpdateActionEmpty,
                                    "0123456789ABCDEF0123456789ABCDEF");
    sent->Counter = 7;
    const QByteArray record = sent->SaveToString();
    // The pieces run from single bytes, which split each length field, to the whole record at
    // once. In the last case the 50000 bytes end inside the 100000 of Parameter4, so the skimmer
    // is still waiting for the rest and Done stays false.
    const struct
    {
        qsizetype Piece;
        qsizetype Given; // of the record
        bool Done;
    } cases[] = {
        {1, record.size(), true},     {7, record.size(), true},
        {65536, record.size(), true}, {record.size(), record.size(), true},
        {4096, 50000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Piece) + "/" + std::to_string(c.Given));
        TSocketMessageHeadSkimmer skimmer(4096);
        qsizetype taken = 0;
        // The last piece is cut to what is left: with pieces of 4096 and 50000 bytes given, twelve
        // full pieces make 49152 and the thirteenth has 848.
        for (qsizetype at = 0; at < c.Given; at += c.Piece)
            taken += skimmer.Add(record.constData() + at, std::min(c.Piece, c.Given - at));
        EXPECT_EQ(skimmer.Done(), c.Done);
        TSocketMessage head;
        // What the skimmer has kept must be readable by LoadHead at this point even when it is not
        // done, as in the case of 50000 bytes.
        ASSERT_TRUE(head.LoadHead(skimmer.Head()));
        EXPECT_EQ(head.Counter, 7);
        EXPECT_EQ(head.MessageID, sent->MessageID);
        EXPECT_EQ(head.Command, msLaborauftrag);
        EXPECT_EQ(head.Parameter3, "labor");
        EXPECT_TRUE(head.Parameter4.isEmpty());
        if (!c.Done)
            continue;
        // Add counts the bytes it has passed over as well as those it kept, so the total is an
        // offset in the full record: the end of Parameter5, whose text is 32 characters long.
        EXPECT_EQ(head.Parameter5, "0123456789ABCDEF0123456789ABCDEF");
        // Data and what follows it are not taken.
        EXPECT_EQ(taken, record.indexOf("0123456789ABCDEF0123456789ABCDEF") + 32);
        // The 100000 bytes of Parameter4 are not stored in the head, which is what keeps it this
        // small.
        EXPECT_LT(skimmer.Head().size(), 1024);
    }
    // Bytes that are no message end it without reading past them.
    TSocketMessageHeadSkimmer garbage(4096);
    // Read as a length, four bytes of ff are -1. The skimmer must stop there and report itself
    // done, leaving bytes untaken, instead of waiting for more.
    const QByteArray bytes(64, '\xff');
    EXPECT_LT(garbage.Add(bytes.constData(), bytes.size()), bytes.size());
    EXPECT_TRUE(garbage.Done());
}

TEST(SocketMessage, CreateSocketMessageTakesItsArgumentsInOrder)
{
    // Data and the action come before the fifth parameter in the argument list, so a call that
    // lists the parameters one after another would put the fifth text into Data. Each argument has
    // a value of its own here, so two that were swapped would show.
    auto message = CreateSocketMessage(MessageTypeServiceCommand, msBefund, "1", "2", "3", "4", "data",
                                       UpdateActionClear, "5");
    EXPECT_EQ(message->MessageType, MessageTypeServiceCommand);
    EXPECT_EQ(message->Command, msBefund);
    const QByteArray fields[] = {message->Parameter1, message->Parameter2, message->Parameter3,
                                 message->Parameter4, message->Parameter5, message->Data};
    const QByteArray expected[] = {"1", "2", "3", "4", "5", "data"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(fields[i], expected[i]) << i;
    EXPECT_EQ(message->UpdateAction, UpdateActionClear);

    // Omitted arguments: empty texts, no row.
    auto bare = CreateSocketMessage(MessageTypeHandshake, msOk);
    EXPECT_TRUE(bare->Parameter1.isEmpty() && bare->Data.isEmpty() && bare->Parameter5.isEmpty());
    // This differs from a message constructed directly, which starts with UpdateActionChange. The
    // constant there is stored as 0 and this one as 3, so the two ways of making a message give
    // different records.
    EXPECT_EQ(bare->UpdateAction, UpdateActionEmpty);
    EXPECT_EQ(bare->MessageID.size(), 32);
    EXPECT_NE(bare->MessageID, message->MessageID);
    EXPECT_FALSE(bare->Changed);
}

// A message is stamped on construction, before anyone fills it in. Code that needs a certain time
// or identifier has to assign them afterwards, as ClientHello does.
TEST(SocketMessage, ConstructorStampsTimeAndIdentifier)
{
    TScopedFixedClock clock(kFixedDate);
    TSocketMessage message;
    EXPECT_EQ(message.DateTime, kFixedDate);
    EXPECT_EQ(message.MessageID.size(), 32);
    EXPECT_EQ(message.MessageID, message.MessageID.toUpper());
    EXPECT_EQ(message.UpdateAction, UpdateActionChange);
    EXPECT_EQ(message.Command, msNone);
    EXPECT_FALSE(message.Changed);
}

TEST(SocketMessage, AShorterRecordLeavesTheLaterFieldsAtTheirDefaults)
{
    // An older peer's record that ends after Command.
    auto sent = ClientHello();
    // The command occupies the bytes 78 to 81, so 82 bytes are a record that ends right behind it.
    QByteArray record = sent->SaveToString().left(82);
    // Hex 52 is 82. The record's own length has to shrink with it; left at 134 it would reach
    // beyond the bytes present and the record would be refused instead of read as a short one.
    record.replace(0, 4, Hex("52 00 00 00"));
    TSocketMessage received;
    ASSERT_TRUE(received.LoadFromString(record));
    EXPECT_EQ(received.Command, msHello);
    EXPECT_EQ(received.IdentityID, kIdentity);
    // The sender had set IsViewer to true, so false here is the receiver's default and not a value
    // from the record. UpdateAction likewise keeps what the constructor gave it.
    EXPECT_FALSE(received.IsViewer);
    EXPECT_EQ(received.UpdateAction, UpdateActionChange);
}

TEST(SocketMessage, BadRecordsAreRefusedWhole)
{
    TProtocolCapture capture;
    const QByteArray good = ClientHello()->SaveToString();
    QByteArray badCommand = good;
    // Commands run from 0 to 92, so hex 5d is the first number past the end.
    badCommand.replace(78, 4, Hex("5d 00 00 00")); // command 93 does not exist
    QByteArray badLength = good;
    badLength.replace(24, 4, Hex("ff ff ff 7f")); // MessageID longer than the record
    // The cut at 50 bytes falls inside MessageID, which lies from 28 to 59. For each of the four
    // records a field set beforehand must keep its value, so a caller that gets false still has
    // the message it had before.
    for (const QByteArray& bad : {badCommand, badLength, good.left(50), QByteArray()}) {
        TSocketMessage received;
        received.MessageID = "kept";
        EXPECT_FALSE(received.LoadFromString(bad));
        EXPECT_EQ(received.MessageID, "kept");
    }
}

TEST(SocketMessage, CommandNumbersAreWireValues)
{
    // The null pointer carries just the enum type, which picks the right overload. The 93 commands
    // are the numbers 0 to 92, so a command added at the end changes this count, while one put in
    // between also shifts the numbers listed below.
    const TEnumInfo& commands = QuorvexEnumInfo(static_cast<TMessageCommand*>(nullptr));
    EXPECT_EQ(commands.Count(), 93);
    const struct
    {
        TMessageCommand Command;
        int Number;
    } fixed[] = {
        {msLaborauftrag, 1},
        {msHello, 21},
        {msOk, 28},
        {msTakeTableData, 31},
        {msProtocol, 36},
        {msTakeUpdateMandant, 49},
        {msClientShutDown, 60},
        {msReadBytesStart, 70},
        {msBroadCastMandant, 78},
        {msKeepAlive, 86},
        {msBroadCastReceiverMandant, 88},
        {msBroadCastSendJob, 89},
        {msBroadCastMandantenAuftragsnummer, 90},
        {msBefundeAnfragenEnde, 91},
        {msBefundErhalten, 92},
    };
    for (const auto& c : fixed)
        EXPECT_EQ(int(c.Command), c.Number) << c.Number;
}

// The whole command set as it travels: the position in this list is the
// number in Command and OriginalMessageCommand.
TEST(SocketMessage, EveryCommandKeepsItsNumberAndName)
{
    // The comment is the number of the line's first command.
    const QList<QByteArray> names =
        QByteArray("msNone msLaborauftrag msAckLaborauftrag msBadLaborauftrag msTakeReceiverListe "  // 0
                   "msNewReceiveJob msReceiveManagerConnect msConnection msBefundeAnfragen "         // 5
                   "msNewReceiverPatient msNewReceiverMandant msNewReceiverUser msNewBefundJob "     // 9
                   "msGetClientList msTakeClientList msCorruptBefund msBefund msGetServiceOptions "  // 13
                   "msTakeServiceOptions msGetServiceValues msTakeServiceValues msHello msAckHello " // 18
                   "msMyProperties msAckMyProperties msLogin msAckLogin msBadPassword msOk msStop "  // 23
                   "msGetTableData msTakeTableData msLoadBlob msSaveBlob msUnLoadBlob "              // 30
                   "msPushTableData msProtocol msTakeOptions msTakeUpdateSendJob "                   // 35
                   "msTakeUpdateQuartalBlob msTakeUpdatePatient msTakeUpdateReceiverPatient "        // 39
                   "msTakeUpdateReceiverBefundJob msTakeUpdateAbrechnungsPraxis "                    // 42
                   "msTakeUpdateAbrechnungsArzt msTakeUpdateAbrechnungsPatient msTakeUpdateZiffer "  // 44
                   "msTakeUpdateDiagnose msTakeUpdateVertretung msTakeUpdateMandant "                // 47
                   "msTakeUpdateUser msTakeUpdateTeilnehmer msTakeUpdatePerson "                     // 50
                   "msTakeUpdateConnection msTakeUpdateReceiveJob msTakeUpdateBefundJob "            // 53
                   "msGetTagesProtokoll msTakeTagesProtokoll msRestartService msServiceShutDown "    // 56
                   "msClientShutDown msInfoFromReceiver_weg msDeleteTCPClient msSaveLogger "         // 60
                   "msDisconnectClientFromService msTakeClientListQIRN msGetClientListQIRN "         // 64
                   "msTakeAbrechnungsQuartalFromPraxis msDownloadTeilnehmerverzeichnis "             // 67
                   "msDownloadICD10Catalog msReadBytesStart msReadBytesRead msReadBytesEnd "         // 69
                   "msTakeUpdateMandantenAuftragsnummer msBroadCastAbrechnungsPatient "              // 73
                   "msBroadCastAbrechnungsPraxis msBroadCastAbrechnungsArzt "                        // 75
                   "msBroadCastAbrechnungsVertretung msBroadCastMandant msBroadCastUser "            // 77
                   "msTakeAddMandant msTakeAddUser msTakeAddQuartalsPraxis msTakeAddQuartalsArzt "   // 80
                   "msTakeAddQuartalsPatient msTakeAddQuartalsVertretung msKeepAlive "               // 84
                   "msTakeUpdateReceiverMandant msBroadCastReceiverMandant msBroadCastSendJob "      // 87
                   "msBroadCastMandantenAuftragsnummer msBefundeAnfragenEnde msBefundErhalten")      // 90
            .split(' ');
    const TEnumInfo& commands = QuorvexEnumInfo(static_cast<TMessageCommand*>(nullptr));
    // This has to be fatal: the loop runs to commands.Count() and would read past the end of names
    // if the list were shorter.
    ASSERT_EQ(commands.Count(), names.size());
    for (int i = 0; i < commands.Count(); ++i) {
        EXPECT_EQ(commands.Names.at(i), names.at(i)) << i;
        const QString logged = SocketMessagesUtils::MessageCommandToString(i);
        const QString name = QString::fromLatin1(names.at(i));
        // The log drops "ms" only from 77 to 86 and prints nothing for msNone.
        EXPECT_EQ(logged, i == 0 ? QString() : (i >= 77 && i <= 86 ? name.mid(2) : name)) << i;
    }
}

TEST(SocketMessage, LogTextsOfCommandsAndTypes)
{
    using SocketMessagesUtils::MessageCommandToString;
    using SocketMessagesUtils::MessageTypeToString;
    // The values sit on both sides of each change in the wording: 76 and 77, 86 and 87, and 92 and
    // 93 at the end of the range. A number outside the range gives a text with the number in it,
    // so a log line can still be written for it.
    const struct
    {
        int Value;
        const char* Text;
    } commands[] = {
        {0, ""},
        {1, "msLaborauftrag"},
        {66, "msGetClientListQIRN"},
        {76, "msBroadCastAbrechnungsArzt"},
        {77, "BroadCastAbrechnungsVertretung"},
        {80, "TakeAddMandant"},
        {86, "KeepAlive"},
        {87, "msTakeUpdateReceiverMandant"},
        {88, "msBroadCastReceiverMandant"},
        {89, "msBroadCastSendJob"},
        {90, "msBroadCastMandantenAuftragsnummer"},
        {91, "msBefundeAnfragenEnde"},
        {92, "msBefundErhalten"},
        {93, "unknown Value 93"},
        {-1, "unknown Value -1"},
    };
    for (const auto& c : commands)
        EXPECT_EQ(MessageCommandToString(c.Value), QString::fromUtf8(c.Text)) << c.Value;

    EXPECT_EQ(MessageTypeToString(0), QStringLiteral("Unknown"));
    EXPECT_EQ(MessageTypeToString(1), QStringLiteral("Handshake"));
    EXPECT_EQ(MessageTypeToString(2), QStringLiteral("ServiceCommand"));
    EXPECT_EQ(MessageTypeToString(3), QStringLiteral("unknown MessageType"));
}

TEST(SocketMessage, CreateModeTextsAndSharedKey)
{
    EXPECT_EQ(Defines::CreateModeToString(CreateModeAutomatic), QStringLiteral("automatisch"));
    EXPECT_EQ(Defines::CreateModeToString(CreateModeManuel), QStringLiteral("manuell"));
    // A mode without a text of its own gives a question mark.
    EXPECT_EQ(Defines::CreateModeToString(2), QStringLiteral("?"));
    EXPECT_EQ(QByteArray(Defines::PasswordKey), "7C6E53F47D2C8DC4758BFD0E30A2E790");
}

TEST(SocketMessage, PiecesAroundDataAreTheWholeRecordWithTheDataBetweenThem)
{
    // The first case in numbers: the hello of 134 bytes grows by one byte each for Parameter5,
    // Error and Data to 137. The head is 107 bytes and ends with Data's length, Data is one byte,
    // and the tail is the remaining 29.
    const struct
    {
        const char* Name;
        QByteArray Data;
        QByteArray Parameter;
        QByteArray ViewID;
    } cases[] = {
        {"one byte", "x", {}, {}},
        {"text in every field around", "Zeile\r\n\xE4\xF6\xFC", "SendJobs", "VIEW-7"},
        {"bytes of every value", QByteArray(300, '\0') + QByteArray("\xFF\x01\x80", 3), "P", {}},
        {"a large table", QByteArray(3 * 1024 * 1024 + 17, 'T'), "ReceiveJobs", "V"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto message = ClientHello();
        message->Command = msTakeTableData;
        message->Parameter1 = c.Parameter;
        message->Parameter3 = c.Parameter + c.Parameter;
        message->Parameter5 = "5";
        message->ViewID = c.ViewID;
        message->Error = "E";
        // SaveAroundData works from the size it is given, so this text must not show up in either
        // piece and must still be in the message afterwards.
        message->Data = "left out";
        QByteArray head;
        QByteArray tail;
        // The head already holds the record's total length and Data's length, both counting bytes
        // that are not in it. Exactly as many bytes as announced must therefore be sent between
        // head and tail, or the receiver reads the following fields from the wrong place.
        ASSERT_TRUE(message->SaveAroundData(c.Data.size(), head, tail));
        EXPECT_EQ(message->Data, QByteArray("left out"));
        message->Data = c.Data;
        const QByteArray whole = message->SaveToString();
        ASSERT_EQ(head.size() + c.Data.size() + tail.size(), whole.size());
        EXPECT_EQ(head + c.Data + tail, whole);
        TSocketMessage read;
        ASSERT_TRUE(read.LoadFromString(head + c.Data + tail));
        EXPECT_EQ(read.Data, c.Data);
        EXPECT_EQ(read.ViewID, c.ViewID);
    }
}

// A result's LDT and PDF sent apart from its record: the pieces around them
// and the two between are the record streamed whole, whatever the two hold
// and whatever the other fields hold.
TEST(SocketMessage, PiecesAroundSeveralFieldsAreTheWholeRecordWithTheFieldsBetweenThem)
{
    for (const TResultFilesCase& c : ResultFilesCases(5 * 1024 * 1024 + 3)) {
        SCOPED_TRACE(c.Name);
        auto message = ResultMessage(c.EveryField);
        std::vector<QByteArray> around;
        // Each part names a field and the size it will have. The pieces are one more than the
        // parts: the first ends with the length of Parameter3, the second is just the four-byte
        // length of Parameter4, as the two fields are neighbours, and the third is everything
        // after Parameter4.
        ASSERT_TRUE(message->SaveAroundParts(
            {{&TSocketMessage::Parameter3, c.LDT.size()}, {&TSocketMessage::Parameter4, c.PDF.size()}},
            around));
        ASSERT_EQ(around.size(), 3u);
        EXPECT_EQ(message->Parameter3, QByteArray("left out"));
        const QByteArray pieces = around[0] + c.LDT + around[1] + c.PDF + around[2];
        message->Parameter3 = c.LDT;
        message->Parameter4 = c.PDF;
        const QByteArray whole = message->SaveToString();
        ASSERT_EQ(pieces.size(), whole.size());
        // Compared inside EXPECT_TRUE, a mismatch prints no contents; EXPECT_EQ would write out
        // both records, which can be megabytes long.
        EXPECT_TRUE(pieces == whole);
        TSocketMessage read;
        ASSERT_TRUE(read.LoadFromString(pieces));
        EXPECT_TRUE(read.Parameter3 == c.LDT);
        EXPECT_TRUE(read.Parameter4 == c.PDF);
        EXPECT_EQ(read.Data, QByteArray("result job row"));
    }
}

// Fields named out of their record order or twice cannot be sent apart; the
// caller then streams the message whole. The fields keep their values.
TEST(SocketMessage, PartsOutOfOrderOrNamedTwiceAreRefused)
{
    auto message = ClientHello();
    message->Parameter3 = "drei";
    message->Parameter4 = "vier";
    using P = TSocketMessage::TPartSize;
    // Parts need not be neighbours, and their sizes need not match what the fields hold now:
    // Parameter3 is announced with 5 bytes while it holds the four of drei. Lengths in the record
    // are signed 32-bit numbers, so 2^31 is one more than fits.
    const struct
    {
        const char* Name;
        std::vector<P> Parts;
        bool Streams;
    } cases[] = {
        {"no parts", {}, true},
        {"in record order", {P{&TSocketMessage::Parameter3, 5}, P{&TSocketMessage::Data, 7}}, true},
        {"out of order", {P{&TSocketMessage::Parameter4, 1}, P{&TSocketMessage::Parameter3, 1}}, false},
        {"twice", {P{&TSocketMessage::Parameter3, 1}, P{&TSocketMessage::Parameter3, 1}}, false},
        {"a negative size", {P{&TSocketMessage::Parameter3, -1}}, false},
        {"beyond a record's largest size", {P{&TSocketMessage::Data, qint64(1) << 31}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<QByteArray> around;
        EXPECT_EQ(message->SaveAroundParts(c.Parts, around), c.Streams);
        if (c.Streams) {
            EXPECT_EQ(around.size(), c.Parts.size() + 1);
        }
        EXPECT_EQ(message->Parameter3, QByteArray("drei"));
        EXPECT_EQ(message->Parameter4, QByteArray("vier"));
    }
    std::vector<QByteArray> whole;
    ASSERT_TRUE(message->SaveAroundParts({}, whole));
    // With no parts there is nothing to leave out, and the single piece is the complete record.
    EXPECT_EQ(whole.front(), message->SaveToString());
}

// A received frame handed over reads as the same message as its copy read the
// ordinary way, whatever its shape; its large parameters and a large Data
// keep the frame's bytes, and stay intact when one of them is changed.
TEST(SocketMessage, AHandedOverFrameReadsAsItsCopy)
{
    // TakenDataSize is the smallest size at which a field keeps the frame's bytes: ldt has exactly
    // that size and is taken, while the case below with one byte less is copied.
    const QByteArray large(TSocketMessage::TakenDataSize + 1000, 'd');
    const QByteArray ldt(TSocketMessage::TakenDataSize, '3');
    const QByteArray pdf(3 * TSocketMessage::TakenDataSize, '4');
    const auto frame = [](const QByteArray& Data, const QByteArray& ViewID, const QByteArray& P3 = {},
                          const QByteArray& P4 = "p4") {
        auto message =
            CreateSocketMessage(MessageTypeServiceCommand, msTakeTableData, "SendJobs", "p2", P3, P4, Data);
        message->ViewID = ViewID;
        message->Error = "E";
        message->OriginalMessageCommand = msGetTableData;
        return message->SaveToString();
    };
    const QByteArray whole = frame(large, "view");
    // Offsets into `whole`: its record end, Data's length and its first byte.
    const qsizetype dataAt = whole.indexOf(large) - 4;
    ASSERT_GT(dataAt, 0);
    // Bytes is passed by value, so each patched case gets its own buffer and whole stays as it was
    // for the cases after it.
    const auto withInt = [](QByteArray Bytes, qsizetype At, qint32 Value) {
        qToLittleEndian<qint32>(Value, Bytes.data() + At);
        return Bytes;
    };
    using TField = QByteArray TSocketMessage::*;
    // The refused cases include damage behind Data: the last four bytes are
    // OriginalMessageCommand, and 1000 is no command. Such a frame must be turned down before its
    // buffer is taken over. A record end set to dataAt is valid, though: the record then stops
    // before Data, which stays empty, and the remaining bytes are ignored.
    const struct
    {
        const char* Name;
        QByteArray Payload;
        bool Reads;
        std::vector<TField> Taken;
    } cases[] = {
        {"large Data", whole, true, {&TSocketMessage::Data}},
        {"large Data and a large ViewID after it",
         frame(large, QByteArray(100000, 'v')),
         true,
         {&TSocketMessage::Data}},
        {"a result's LDT and PDF",
         frame("job", "v", ldt, pdf),
         true,
         {&TSocketMessage::Parameter3, &TSocketMessage::Parameter4}},
        {"a large PDF, a small LDT and a large Data",
         frame(large, "v", "ldt", pdf),
         true,
         {&TSocketMessage::Parameter4, &TSocketMessage::Data}},
        {"Data just below the size taken",
         frame(large.first(TSocketMessage::TakenDataSize - 1), "v"),
         true,
         {}},
        {"no Data", frame({}, "v"), true, {}},
        {"bytes after the record are not the message's", whole + "trailing", true, {&TSocketMessage::Data}},
        {"a record that ends before Data", withInt(whole, 0, qint32(dataAt)), true, {}},
        {"cut inside Data", whole.first(dataAt + 100), false, {}},
        {"record end beyond the bytes", withInt(whole, 0, qint32(whole.size() + 1)), false, {}},
        {"Data's length beyond the record", withInt(whole, dataAt, qint32(whole.size())), false, {}},
        {"Data's length negative", withInt(whole, dataAt, -1), false, {}},
        {"a field after Data out of range", withInt(whole, whole.size() - 4, 1000), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSocketMessage copied;
        TSocketMessage handed;
        // Each constructor stamps its own identifier and time. They are made equal so that a
        // difference further down can come from the reading alone.
        handed.MessageID = copied.MessageID;
        handed.DateTime = copied.DateTime;
        const bool copiedReads = copied.LoadFromString(c.Payload);
        QByteArray payload = c.Payload;
        // The copy would otherwise share its memory with c.Payload. With a buffer of its own, the
        // address range noted next belongs to this frame alone, and it has to be noted now because
        // a successful call may empty payload.
        payload.detach();
        const char* const bytes = payload.constData();
        const char* const bytesEnd = bytes + payload.size();
        ASSERT_EQ(copiedReads, c.Reads);
        ASSERT_EQ(handed.LoadFromPayload(payload), c.Reads);
        if (!c.Reads) {
            // After a refusal the caller still owns the complete frame and can go on using it.
            EXPECT_EQ(payload, c.Payload);
            continue;
        }
        EXPECT_EQ(ToHex(handed.SaveToString()), ToHex(copied.SaveToString()));
        for (TField field :
             {&TSocketMessage::Parameter3, &TSocketMessage::Parameter4, &TSocketMessage::Data}) {
            const char* at = (handed.*field).constData();
            // A field whose first byte lies in the old frame has kept that memory; a copied field
            // has an address elsewhere.
            const bool inFrame = at >= bytes && at < bytesEnd;
            EXPECT_EQ(inFrame, std::find(c.Taken.begin(), c.Taken.end(), field) != c.Taken.end());
        }
        // The frame is given up exactly when a field has taken it over. If nothing was large
        // enough, the caller keeps its bytes although the message was read.
        EXPECT_EQ(payload.isEmpty(), !c.Taken.empty());
        if (c.Taken.size() < 2)
            continue;
        // Fields that share the frame's memory are each changed alone.
        const QByteArray before = handed.*c.Taken.back();
        (handed.*c.Taken.front()).append("more");
        (handed.*c.Taken.front()).data()[0] = 'x';
        EXPECT_EQ(handed.*c.Taken.back(), before);
        // The copy named before may share its memory with the field it was taken from, so a write
        // into that memory could change both alike. The message read the ordinary way has bytes of
        // its own and would show it.
        EXPECT_EQ(handed.*c.Taken.back(), copied.*c.Taken.back());
        EXPECT_EQ((handed.*c.Taken.front()).size(), (copied.*c.Taken.front()).size() + 4);
    }
}
