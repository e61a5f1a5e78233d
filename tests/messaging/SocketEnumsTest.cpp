/*
 * Pins down how the messaging layer marks the bounds of a message in a byte stream. A length goes
 * in front as decimal digits and a semicolon and is taken off again; a frame of one leading byte
 * 0b and the trailing pair 1c 0d is stripped. Malformed input shows in the results and in a
 * protocol entry, which a fresh capture collects for each case.
 */
#include "messaging/SocketEnums.h"

#include "tests/messaging/MessagingTestSupport.h"

#include <gtest/gtest.h>

TEST(SocketEnums, AddLengthPrefixesTheByteCount)
{
    EXPECT_EQ(SocketEnums::AddLength("hello"), "5;hello");
    EXPECT_EQ(SocketEnums::AddLength(QByteArray()), "0;");
    EXPECT_EQ(SocketEnums::AddLength(QByteArray(134, 'x')), "134;" + QByteArray(134, 'x'));
}

TEST(SocketEnums, ExtractLengthOfString)
{
    // The length is not compared with what follows: 2147483647, the largest qint32, passes with
    // one byte behind it. One more overflows and gives length 0, error 1 and no rest. Empty input
    // is no error.
    const struct
    {
        QByteArray Input;
        qint32 Length;
        qint32 Error;
        QByteArray Rest;
    } cases[] = {
        {"5;hello", 5, 0, "hello"},
        {"5xhello", 5, 0, "hello"}, // the character after the digits goes, whatever it is
        {"134", 134, 0, ""},
        {"0;", 0, 0, ""},
        {"", 0, 0, ""},
        {"x5;", 0, 1, ""},
        {"2147483647;a", 2147483647, 0, "a"},
        {"2147483648;a", 0, 1, ""},
        {"99999999999999999999999;", 0, 1, ""},
    };
    for (const auto& c : cases) {
        TProtocolCapture capture;
        qint32 length = -1;
        qint32 error = -1;
        EXPECT_EQ(SocketEnums::ExtractLengthOfString(c.Input, length, error), c.Rest) << c.Input.constData();
        EXPECT_EQ(length, c.Length) << c.Input.constData();
        EXPECT_EQ(error, c.Error) << c.Input.constData();
        EXPECT_EQ(CountEntries(capture, ptException, QStringLiteral("ExtractLengthOfString... ")), c.Error)
            << c.Input.constData();
    }
}

TEST(SocketEnums, ExcludeFrame)
{
    // Input under three bytes cannot hold a frame and comes back without a complaint. The literals
    // are split after \x0b because a hex escape would swallow the letters abc as further digits.
    const struct
    {
        QByteArray Input;
        QByteArray Output;
        bool Complaint;
    } cases[] = {
        {"\x0b"
         "abc\x1c\x0d",
         "abc", false},
        {"\x0b\x1c\x0d", "", false},
        {"abc\x1c\x0d", "abc\x1c\x0d", true},
        {"\x0b"
         "abc",
         "\x0b"
         "abc",
         true},
        {"ab", "ab", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        TProtocolCapture capture;
        EXPECT_EQ(SocketEnums::ExcludeFrame(c.Input), c.Output) << c.Input.toHex().constData();
        EXPECT_EQ(
            CountEntries(capture, ptError, QStringLiteral("ExcludeFrame... Framezeichen nicht korrekt!")),
            c.Complaint ? 1 : 0);
    }
}
