/*
 * Checks two digests and the password generator of TSecurityManager. The digests are compared with
 * fixed upper-case hex texts, with inputs chosen to show how bytes above 127 are treated before
 * hashing. Generated passwords are random, so those tests check their length and how many
 * characters of each class they hold, which the helper Count tallies.
 */
#include "core/SecurityUtils.h"

#include <gtest/gtest.h>

// The three inputs with 0xFC, 0x80 and 0xFF must give the very hash of the plain "M?ller", so
// different sources can share one digest. The empty source is hashed like any other and gives the
// MD5 of no data.
TEST(SecurityUtils, IndyHashIsUpperCaseMd5OfSevenBitBytes)
{
    struct Case
    {
        QByteArray source;
        const char* hash;
    };
    const Case cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"The quick brown fox jumps over the lazy dog", "9E107D9D372BB6826BD81D3542A419D6"},
        {"vorplank", "6C02A932C3946726A7C900F90A7167F5"},
        {"pakosintrewold", "05AF1AA1DF382A94DF7DD03956F5E2A6"},
        // Every byte from 128 up hashes as "?": umlaut, euro sign, 0xFF.
        {"M?ller", "9AF2BA3AADE015F131B21D0F8E094CAE"},
        {"M\xFCller", "9AF2BA3AADE015F131B21D0F8E094CAE"},
        {"M\x80ller", "9AF2BA3AADE015F131B21D0F8E094CAE"},
        {"M\xFFller", "9AF2BA3AADE015F131B21D0F8E094CAE"},
    };
    // The source is printed as hex on failure, because bytes above 127 would not show readably as
    // text.
    for (const Case& c : cases)
        EXPECT_EQ(TSecurityManager::CreateIndyHash(c.source), QByteArray(c.hash))
            << c.source.toHex().constData();
}

// Each character takes two bytes before hashing, so "abc" enters SHA-1 as six bytes and its digest
// differs from that of the three plain bytes.
TEST(SecurityUtils, LockBox2HashIsSha1OfTheTextAsUtf16)
{
    struct Case
    {
        QByteArray source;
        const char* hash;
    };
    const Case cases[] = {
        {"abc", "9F04F41A848514162050E3D68C1A7ABB441DC2B5"},
        {"M\xFCller", "D94E91812A6ABEFCC97EE8129410383EB6ABA8F8"},
        // 0x80 is the euro sign U+20AC in the system code page, not U+0080.
        {"\x80", "CB73F8A8DC63786596BE419DB0C652C9B70C9421"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TSecurityManager::CreateLockBox2Hash(c.source), QByteArray(c.hash))
            << c.source.toHex().constData();
}

namespace {

struct PasswordCount
{
    int lower = 0, upper = 0, digits = 0, bang = 0, other = 0;
};

// The ranges cover ASCII only, so an umlaut or a punctuation mark other than "!" lands in "other",
// which the generator must leave at zero.
PasswordCount Count(const QString& password)
{
    PasswordCount n;
    for (QChar c : password) {
        if (c >= u'a' && c <= u'z')
            ++n.lower;
        else if (c >= u'A' && c <= u'Z')
            ++n.upper;
        else if (c >= u'0' && c <= u'9')
            ++n.digits;
        else if (c == u'!')
            ++n.bang;
        else
            ++n.other;
    }
    return n;
}

} // namespace

TEST(SecurityUtils, GeneratePasswordKeepsToItsModes)
{
    // Many draws, so a class that should be missing or capped would show up.
    for (int i = 0; i < 200; ++i) {
        const QString all = TSecurityManager::GeneratePassword(12, {pmLower, pmUpper, pmNumbers, pmExtra});
        const PasswordCount a = Count(all);
        ASSERT_EQ(all.size(), 12) << qPrintable(all);
        // Upper-case letters and "!" appear at most once each, so at least ten of the twelve
        // characters must be lower-case letters or digits.
        EXPECT_LE(a.upper, 1) << qPrintable(all);
        EXPECT_LE(a.bang, 1) << qPrintable(all);
        EXPECT_EQ(a.other, 0) << qPrintable(all);

        const QString digits = TSecurityManager::GeneratePassword(8, {pmNumbers});
        ASSERT_EQ(digits.size(), 8);
        EXPECT_EQ(Count(digits).digits, 8) << qPrintable(digits);
    }
}

// With upper-case letters and "!" capped at one each, {pmUpper, pmExtra} can supply two
// characters: length 10 yields 2, length 1 yields 1. The generator has to return the short text
// rather than go on drawing. An empty set, a zero length and a negative length all give an empty
// password.
TEST(SecurityUtils, GeneratePasswordStopsWhenItsModesCannotFillTheLength)
{
    struct Case
    {
        TPasswordModes mode;
        int length;
        int expected;
    };
    const Case cases[] = {
        {{pmUpper}, 10, 1}, {{pmExtra}, 10, 1}, {{pmUpper, pmExtra}, 10, 2}, {{pmUpper, pmExtra}, 1, 1},
        {{}, 10, 0},        {{pmLower}, 0, 0},  {{pmLower}, -5, 0},
    };
    for (const Case& c : cases) {
        const QString password = TSecurityManager::GeneratePassword(c.length, c.mode);
        EXPECT_EQ(password.size(), c.expected) << int(c.mode.Bits()) << " " << c.length;
        const PasswordCount n = Count(password);
        EXPECT_LE(n.upper, 1);
        EXPECT_LE(n.bang, 1);
    }
}

TEST(SecurityUtils, GeneratedPasswordsDiffer)
{
    // Neither mode in this set is capped, so both passwords can be long enough to make an equal
    // pair by chance negligible.
    const TPasswordModes mode{pmLower, pmNumbers};
    EXPECT_NE(TSecurityManager::GeneratePassword(16, mode), TSecurityManager::GeneratePassword(16, mode));
}
