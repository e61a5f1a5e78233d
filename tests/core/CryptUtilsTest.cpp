/*
 * Checks the AES-128 encryption of texts and the DES encryption of streams. Fixed vectors pin the
 * byte layout, round trips cover binary content, and a refusal must leave an empty result or an
 * unchanged stream. The fixture's protocol capture collects the entries written on the way, so
 * tests compare error texts as well as return values. The slice tests take the whole-text
 * functions as their reference: they call Step until it gives a value and only then fetch the
 * output with TakeResult.
 */
#include "core/CryptUtils.h"

#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

using TestSupport::Hex;
using TestSupport::ToHex;

namespace {

// These 32 characters go into the key hash as text; they are not read as hex digits.
const QByteArray kLoginKey = "7C05B1E94AD2386FA0C7E51B29D46F83";
const QByteArray kUmlautKey = "Schl\xFCssel"; // Windows-1252 bytes

class CryptUtilsTest : public ::testing::Test
{
protected:
    // Holds a zero byte and the bytes above 0x7F, which show whether a payload is cut at a
    // terminator or converted as text.
    static QByteArray AllBytes()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        return all;
    }

    // The same seed gives the same bytes in each run, so a failure can be repeated.
    static QByteArray RandomBytes(qsizetype size, quint32 seed)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator random(seed);
        for (char& c : bytes)
            c = char(random.bounded(256));
        return bytes;
    }

    // The test framework builds a new fixture for each test, so entries of one test do not reach
    // the next. Loops inside a test have to call Clear themselves.
    TProtocolCapture FProtocol;
};

// Made with an independent tool: IV 00..0F, key = SHA-256("7C05...6F83")[0..16),
// plain text "Laborauftrag" 00 C4 D6 DC FF.
const QByteArray kFrozenAesPlain = QByteArray("Laborauftrag\x00\xC4\xD6\xDC\xFF", 17);
const QByteArray kFrozenAesIV = Hex("00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f");
// Base64 of the 16-byte IV followed by the cipher text. The 17 bytes of plain text are padded to
// 32, so 48 bytes become 64 characters and no '=' is needed at the end.
const QByteArray kFrozenAesCipher = "AAECAwQFBgcICQoLDA0OD+pel40tosYO6vQ6e7T1q+lMobB8CSJ4ORWEQRQ8YWWP";

} // namespace

// A round trip would still pass if key derivation, padding or the place of the IV changed on both
// sides at once. The fixed vector fails then, in both directions.
TEST_F(CryptUtilsTest, AesLayoutIsFrozen)
{
    QByteArray cipher;
    ASSERT_TRUE(CryptUtils::Detail::EncryptAES128WithIV(kFrozenAesPlain, kLoginKey, kFrozenAesIV, cipher));
    EXPECT_EQ(cipher, kFrozenAesCipher);

    QByteArray plain;
    ASSERT_TRUE(CryptUtils::DecryptAES128String(kFrozenAesCipher, kLoginKey, plain));
    EXPECT_EQ(plain, kFrozenAesPlain);
}

TEST_F(CryptUtilsTest, AesRoundTripsBinaryPayloads)
{
    const QByteArray payloads[] = {
        AllBytes(),
        QByteArray(1, '\0'),
        QByteArray(16, 'x'), // a whole block: padding adds one more
        RandomBytes(1024 * 1024 + 3, 1106),
    };
    for (const QByteArray& payload : payloads) {
        QByteArray cipher, plain;
        ASSERT_TRUE(CryptUtils::EncryptAES128String(payload, kUmlautKey, cipher));
        EXPECT_NE(cipher, payload);
        ASSERT_TRUE(CryptUtils::DecryptAES128String(cipher, kUmlautKey, plain));
        EXPECT_EQ(plain.size(), payload.size());
        EXPECT_TRUE(plain == payload);
    }
}

TEST_F(CryptUtilsTest, AesDrawsAFreshIVForEveryText)
{
    QByteArray first, second, plain;
    ASSERT_TRUE(CryptUtils::EncryptAES128String("Passwort", kLoginKey, first));
    ASSERT_TRUE(CryptUtils::EncryptAES128String("Passwort", kLoginKey, second));
    EXPECT_NE(first, second);
    // The call gets nothing but the text and the key, so the IV has to travel inside the text.
    ASSERT_TRUE(CryptUtils::DecryptAES128String(second, kLoginKey, plain));
    EXPECT_EQ(plain, "Passwort");
}

TEST_F(CryptUtilsTest, AesEmptyTextsAndKeys)
{
    // The preset content tells a result that was cleared from one that was never touched.
    QByteArray result = "stale";
    // An empty text stays empty both ways, so an empty password field stays empty.
    EXPECT_TRUE(CryptUtils::EncryptAES128String("", kLoginKey, result));
    EXPECT_TRUE(result.isEmpty());
    result = "stale";
    EXPECT_TRUE(CryptUtils::DecryptAES128String("", kLoginKey, result));
    EXPECT_TRUE(result.isEmpty());

    // Without a key nothing may come back that a caller could send or store as if
    // it were encrypted.
    result = "stale";
    EXPECT_FALSE(CryptUtils::EncryptAES128String("geheim", "", result));
    EXPECT_TRUE(result.isEmpty());
    result = "stale";
    EXPECT_FALSE(CryptUtils::DecryptAES128String(kFrozenAesCipher, "", result));
    EXPECT_TRUE(result.isEmpty());

    // Four calls leave three entries, in call order: encrypting an empty text succeeds and still
    // writes an entry, while decrypting an empty text writes none.
    EXPECT_EQ(FProtocol.Texts(ptError),
              (QStringList{"EncryptAES128String... Source = empty!", "EncryptAES128String... KeyAES = empty!",
                           "DecryptAES128String... KeyAES = empty!"}));
}

TEST_F(CryptUtilsTest, AesRefusesWhatItCannotDecrypt)
{
    QByteArray flipped = QByteArray::fromBase64(kFrozenAesCipher);
    // One changed bit in the last cipher block garbles the whole block when it is decrypted, and
    // the padding with it. Garbled padding can be valid by chance, but text, key and IV are fixed
    // here, so the outcome is the same in each run.
    flipped[flipped.size() - 1] = char(flipped.back() ^ 0x01);

    struct Case
    {
        const char* name;
        QByteArray source;
        QByteArray key;
    };
    // The lengths matter: the IV alone leaves no block to decrypt, and 33 bytes are an IV and 17
    // more, which is no multiple of 16. "Laborauftrag" happens to be valid Base64, but its 12
    // letters give only 9 bytes, fewer than an IV. The wrong key differs in its last character
    // only.
    const Case cases[] = {
        {"not Base64", "AAEC$$$AwQF", kLoginKey},
        {"Base64 with a line break", kFrozenAesCipher + "\n", kLoginKey},
        {"IV only", kFrozenAesIV.toBase64(), kLoginKey},
        {"not whole blocks", QByteArray(33, 'a').toBase64(), kLoginKey},
        {"wrong key", kFrozenAesCipher, "7C05B1E94AD2386FA0C7E51B29D46F84"},
        {"damaged last block", flipped.toBase64(), kLoginKey},
        {"plain text", "Laborauftrag", kLoginKey},
    };
    for (const Case& c : cases) {
        FProtocol.Clear();
        QByteArray result = "stale";
        EXPECT_FALSE(CryptUtils::DecryptAES128String(c.source, c.key, result)) << c.name;
        EXPECT_TRUE(result.isEmpty()) << c.name;
        const QStringList errors = FProtocol.Texts(ptError);
        // A refusal writes exactly one entry. This has to be an ASSERT, since errors[0] must not
        // be read from an empty list.
        ASSERT_EQ(errors.size(), 1) << c.name;
        EXPECT_TRUE(errors[0].startsWith("DecryptAES128String... ")) << c.name;
    }
}

// Decrypted a slice at a time, a text gives what it gives whole: the same
// bytes, or the same refusal, wherever the slices end.
TEST_F(CryptUtilsTest, AesInSlicesGivesWhatTheWholeTextGives)
{
    QByteArray large;
    ASSERT_TRUE(CryptUtils::EncryptAES128String(RandomBytes(100000 + 7, 4711), kLoginKey, large));
    QByteArray brokenLate = large;
    // '$' is not in the Base64 alphabet. So close to the end, small slices have gone through most
    // of the text before they meet it, and the result must still be the one the whole decryption
    // gives on a refusal.
    brokenLate[brokenLate.size() - 40] = '$';
    // The "==" replaces two characters, so that text keeps its 64 characters and only the
    // misplaced padding is wrong with it.
    const std::pair<const char*, QByteArray> texts[] = {
        {"frozen", kFrozenAesCipher},
        {"large", large},
        {"not Base64 late in the text", brokenLate},
        {"padding in the middle", kFrozenAesCipher.left(20) + "==" + kFrozenAesCipher.mid(22)},
        {"IV only", kFrozenAesIV.toBase64()},
        {"not whole blocks", QByteArray(33, 'a').toBase64()},
        {"empty", {}},
    };
    // The slice sizes include some that are no multiple of a four-character Base64 group (1 and
    // 21), some that are (4, 24 and 1000) and one that is larger than the longest text.
    for (const auto& [name, text] : texts)
        for (const qsizetype slice : {1, 4, 21, 24, 1000, 1 << 20}) {
            SCOPED_TRACE(std::string(name) + ", slices of " + std::to_string(slice));
            FProtocol.Clear();
            QByteArray whole;
            const bool decrypted = CryptUtils::DecryptAES128String(text, kLoginKey, whole);
            const QStringList errors = FProtocol.Texts(ptError);
            FProtocol.Clear();
            CryptUtils::TAES128Decryption sliced(text, kLoginKey);
            std::optional<bool> done;
            // The bound makes a Step that gets nowhere fail the check below instead of looping
            // forever. It allows one step more than the text has characters, so the empty text
            // gets one as well.
            for (qsizetype steps = 0; !done && steps <= text.size(); ++steps)
                done = sliced.Step(slice);
            ASSERT_TRUE(done.has_value());
            EXPECT_EQ(*done, decrypted);
            EXPECT_TRUE(sliced.TakeResult() == whole);
            EXPECT_EQ(FProtocol.Texts(ptError), errors);
        }
}

// Encrypted a slice at a time, a text decrypts to itself and is as long as
// the whole encryption makes it, wherever the slices end; a refusal is the
// whole encryption's, with its entries.
TEST_F(CryptUtilsTest, AesEncryptedInSlicesDecryptsAsTheWholeEncryption)
{
    const struct
    {
        const char* Name;
        QByteArray Text;
        QByteArray Key;
    } cases[] = {
        {"one byte", "x", kLoginKey},
        {"one block", QByteArray(16, 'b'), kLoginKey},
        {"large", RandomBytes(100000 + 7, 4712), kLoginKey},
        {"empty", {}, kLoginKey},
        {"no key", "Befund 4711", {}},
    };
    // 16 is exactly one AES block and 17 runs one byte into the next, so slices end both on block
    // borders and inside blocks.
    for (const auto& c : cases)
        for (const qsizetype slice : {1, 16, 17, 1000, 1 << 20}) {
            SCOPED_TRACE(std::string(c.Name) + ", slices of " + std::to_string(slice));
            FProtocol.Clear();
            QByteArray whole;
            const bool encrypted = CryptUtils::EncryptAES128String(c.Text, c.Key, whole);
            const QStringList errors = FProtocol.Texts(ptError);
            FProtocol.Clear();
            CryptUtils::TAES128Encryption sliced(c.Text, c.Key);
            std::optional<bool> done;
            for (qsizetype steps = 0; !done && steps <= c.Text.size() + 1; ++steps)
                done = sliced.Step(slice);
            ASSERT_TRUE(done.has_value());
            EXPECT_EQ(*done, encrypted);
            EXPECT_EQ(FProtocol.Texts(ptError), errors);
            const QByteArray result = sliced.TakeResult();
            // The two encryptions have different IVs, so their bytes cannot be compared, but their
            // lengths must agree.
            EXPECT_EQ(result.size(), whole.size());
            // A refusal has nothing to decrypt, and an empty text gives two empty results, which
            // would fail the check for different ones.
            if (!encrypted || c.Text.isEmpty())
                continue;
            EXPECT_NE(result, whole) << "each encryption has an IV of its own";
            QByteArray plain;
            ASSERT_TRUE(CryptUtils::DecryptAES128String(result, c.Key, plain));
            EXPECT_TRUE(plain == c.Text);
        }
    // Slices of several pieces, ending inside one.
    const QByteArray large = RandomBytes(3 * 1024 * 1024 + 7, 4713);
    for (const qsizetype slice : {qsizetype(1 << 20) + 5, qsizetype(4) << 20}) {
        SCOPED_TRACE("3 MiB in slices of " + std::to_string(slice));
        CryptUtils::TAES128Encryption sliced(large, kLoginKey);
        std::optional<bool> done;
        // The first slice size needs three slices, as 3 * 1048581 = 3145743 covers the 3145735
        // bytes, and the second needs one, so ten steps are plenty.
        for (int steps = 0; !done && steps < 10; ++steps)
            done = sliced.Step(slice);
        ASSERT_EQ(done, std::optional<bool>(true));
        const QByteArray result = sliced.TakeResult();
        // The IV takes 16 bytes, and the text is filled up to the next block border, with a whole
        // block added if it already ends on one. Base64 then makes four characters of each started
        // group of three bytes: 3145735 bytes become 3145744 with padding, 3145760 with the IV and
        // 4194348 characters.
        EXPECT_EQ(result.size(), (16 + (large.size() / 16 + 1) * 16 + 2) / 3 * 4);
        QByteArray plain;
        ASSERT_TRUE(CryptUtils::DecryptAES128String(result, kLoginKey, plain));
        EXPECT_TRUE(plain == large);
    }
}

// A program part without a protocol (a tool, a fuzz target) gets the refusal
// as the result alone.
TEST_F(CryptUtilsTest, RefusalsWithoutAProtocolAreOnlyTheResult)
{
    {
        // Puts the global protocol aside for this block. The destructor gives it back even when
        // the ASSERT below leaves the test early; otherwise later code would run without one.
        struct TNoProtocol
        {
            TProtocolManager* Kept = std::exchange(ProtocolManager, nullptr);
            ~TNoProtocol() { ProtocolManager = Kept; }
        } noProtocol;
        QByteArray result;
        EXPECT_TRUE(CryptUtils::EncryptAES128String("", kLoginKey, result));
        EXPECT_FALSE(CryptUtils::EncryptAES128String("geheim", "", result));
        EXPECT_FALSE(CryptUtils::DecryptAES128String("AAEC$$$AwQF", kLoginKey, result));
        QBuffer buffer;
        buffer.setData("Befund 4711");
        ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
        EXPECT_FALSE(CryptUtils::CryptStreamDES(buffer, "richtig", false));
    }
    EXPECT_TRUE(FProtocol.Entries().empty());
}

TEST_F(CryptUtilsTest, DesLayoutIsFrozen)
{
    // Made with an independent tool: DES-CBC, key "abc" filled up with blanks.
    QByteArray cipher;
    // Unlike the AES texts this is raw bytes, not Base64: the 8-byte IV, then the cipher text. The
    // 8 bytes of plain text fill a block, so padding adds another and the output has 24 bytes.
    ASSERT_TRUE(CryptUtils::Detail::EncryptDESWithIV(QByteArray("Befund\x00\xFC", 8), "abc",
                                                     Hex("01 23 45 67 89 ab cd ef"), cipher));
    EXPECT_EQ(ToHex(cipher),
              ToHex(Hex("01 23 45 67 89 ab cd ef e2 6d 32 e1 e5 fc e5 c0 36 f6 69 82 c3 3e d8 90")));
}

TEST_F(CryptUtilsTest, DesRoundTripCutsTheStreamToTheOutput)
{
    const QByteArray payload = RandomBytes(100'000, 1107);
    QBuffer buffer;
    buffer.setData(payload);
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    // The position is moved off the start to show that the whole content is encrypted wherever the
    // stream stands, and that the call leaves it at 0.
    buffer.seek(500);

    ASSERT_TRUE(CryptUtils::CryptStreamDES(buffer, kUmlautKey, true));
    EXPECT_EQ(buffer.pos(), 0);
    EXPECT_GT(buffer.size(), payload.size());
    EXPECT_NE(buffer.data().left(100), payload.left(100));

    // Decrypting makes the content shorter; nothing of the cipher text may remain.
    ASSERT_TRUE(CryptUtils::CryptStreamDES(buffer, kUmlautKey, false));
    EXPECT_EQ(buffer.pos(), 0);
    EXPECT_EQ(buffer.size(), payload.size());
    EXPECT_TRUE(buffer.data() == payload);
    // Reads on from where the call left the stream, so this gives the whole payload only if the
    // position is really 0.
    EXPECT_TRUE(buffer.readAll() == payload);
}

TEST_F(CryptUtilsTest, DesRoundTripInAFile)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("Options record");
    ASSERT_TRUE(CryptUtils::CryptStreamDES(file, "key", true));
    ASSERT_TRUE(CryptUtils::CryptStreamDES(file, "key", false));
    // The 14 bytes are padded to 16 and get an 8-byte IV, so the file grows to 24 bytes in between
    // and must be cut back.
    EXPECT_EQ(file.size(), 14);
    EXPECT_EQ(file.readAll(), "Options record");
}

TEST_F(CryptUtilsTest, DesKeyIsCutOrFilledToEightCharacters)
{
    struct Case
    {
        QByteArray encryptKey, decryptKey;
    };
    // Each pair encrypts with one key and decrypts with the other, which works only if both come
    // down to the same eight characters: "abc" gets five blanks, "abcdefghij" loses its last two.
    const Case cases[] = {
        {"abc", "abc     "},
        {"abcdefghij", "abcdefgh"},
        {"abcdefgh", "abcdefghXYZ"},
    };
    for (const Case& c : cases) {
        QBuffer buffer;
        buffer.setData("Befund 4711");
        ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
        ASSERT_TRUE(CryptUtils::CryptStreamDES(buffer, c.encryptKey, true));
        ASSERT_TRUE(CryptUtils::CryptStreamDES(buffer, c.decryptKey, false)) << c.encryptKey.constData();
        EXPECT_EQ(buffer.data(), "Befund 4711");
    }
}

TEST_F(CryptUtilsTest, DesFailureLeavesTheStreamAlone)
{
    // A fixed IV keeps the wrong-key case from passing the padding check by chance.
    QByteArray cipher;
    ASSERT_TRUE(CryptUtils::Detail::EncryptDESWithIV("Befund 4711", "richtig", Hex("00 11 22 33 44 55 66 77"),
                                                     cipher));
    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));

    struct Case
    {
        const char* name;
        QByteArray content;
        QByteArray key;
        bool encrypt;
    };
    // The cipher text has 24 bytes: the IV and two blocks. Cut by 3 it no longer ends on a block
    // border, and its first 8 bytes are an IV without data. The 11 bytes of plain text would leave
    // 3 after the IV, again no whole block.
    const Case cases[] = {
        {"wrong key", cipher, "falsch", false},
        {"empty key", cipher, "", false},
        {"empty key encrypting", "Befund", "", true},
        {"cut cipher text", cipher.left(cipher.size() - 3), "richtig", false},
        {"IV only", cipher.left(8), "richtig", false},
        {"plain text", "Befund 4711", "richtig", false},
    };
    for (const Case& c : cases) {
        FProtocol.Clear();
        // QBuffer ignores setData while it is open, so the content is replaced through buffer()
        // and the position is set back by hand.
        buffer.buffer() = c.content;
        buffer.seek(0);
        EXPECT_FALSE(CryptUtils::CryptStreamDES(buffer, c.key, c.encrypt)) << c.name;
        EXPECT_EQ(buffer.data(), c.content) << c.name;
        const QStringList errors = FProtocol.Texts(ptError);
        ASSERT_EQ(errors.size(), 1) << c.name;
        EXPECT_TRUE(errors[0].startsWith("CryptStreamDES... ")) << c.name;
    }

    // Key and cipher text are the right ones here, so only the missing write access can cause the
    // refusal.
    QBuffer readOnly;
    readOnly.setData(cipher);
    ASSERT_TRUE(readOnly.open(QIODevice::ReadOnly));
    EXPECT_FALSE(CryptUtils::CryptStreamDES(readOnly, "richtig", false));
    EXPECT_EQ(readOnly.data(), cipher);
}
