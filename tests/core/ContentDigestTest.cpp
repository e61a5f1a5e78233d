/*
 * Checks the SHA-256 digests of TContentDigest for data given at once, added in pieces and read
 * from a file. The in-memory results are held against known values first, so the file test can
 * take Of as its reference. A path that cannot be read as a file must give an error text and leave
 * the caller's digest as it was.
 */
#include "core/ContentDigest.h"

#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Known SHA-256 values, of the whole data and of it added in pieces.
TEST(ContentDigest, GivesTheKnownDigestsWholeAndInPieces)
{
    const struct
    {
        QByteArray Data;
        const char* Hex;
    } cases[] = {
        {QByteArray(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {QByteArray(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // One object serves all the cases, so state left over from one would spoil the next digest.
    // The million bytes go in as 129 pieces: 128 of 7777 bytes and a last one of 4544.
    TContentDigest pieces;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hex);
        EXPECT_EQ(TContentDigest::Of(c.Data).toHex(), QByteArray(c.Hex));
        // Uneven pieces, and the object starts over after each result.
        for (qsizetype at = 0; at < c.Data.size(); at += 7777)
            pieces.Add(QByteArrayView(c.Data).sliced(at, std::min<qsizetype>(7777, c.Data.size() - at)));
        EXPECT_EQ(pieces.Size(), c.Data.size());
        EXPECT_EQ(pieces.Result().toHex(), QByteArray(c.Hex));
        EXPECT_EQ(pieces.Size(), 0);
    }
}

TEST(ContentDigest, OfAFileIsTheDigestOfItsBytesAndRefusesWhatIsNoFile)
{
    TTempFolder tree;
    QByteArray bytes(3 * 1024 * 1024 + 5, '\0');
    // Without the i / 4096 term the bytes would repeat every 256 positions; with it neighbouring
    // 4096-byte blocks differ, so swapping two of them changes the digest.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 4096);
    const struct
    {
        const char* Name;
        QByteArray Bytes;
    } files[] = {{"empty", QByteArray()}, {"short", "abc"}, {"several pieces", bytes}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.Name);
        QByteArray digest;
        qint64 size = -1;
        ASSERT_TRUE(TContentDigest::OfFile(tree.Write(QString::fromLatin1(f.Name), f.Bytes), digest, size));
        EXPECT_EQ(size, f.Bytes.size());
        EXPECT_EQ(digest, TContentDigest::Of(f.Bytes));
    }

    for (const QString& name :
         {tree.Path(QStringLiteral("missing")), tree.MakeFolder(QStringLiteral("folder"))}) {
        QByteArray digest("kept");
        qint64 size = 7;
        QString error;
        EXPECT_FALSE(TContentDigest::OfFile(name, digest, size, &error)) << name.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(digest, QByteArray("kept"));
    }
}

} // namespace
